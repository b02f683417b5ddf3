"""copy() of every class against a rebuild by hand: a new graph of the same
class given the nodes with their data, then every edge, one at a time, in the
source's edge order. Seeded random graphs: int, str and mixed nodes,
self-loops, parallel edges, removals in between, batch-built and built item by
item, with and without live dicts (some edited after they were handed out)."""
import gc
import pickle
import random

import pytest

import quorbel_plexanth._vko as vko

CLASSES = [vko.Graph, vko.DiGraph, vko.MultiGraph, vko.MultiDiGraph]
POOLS = {
    "int": list(range(14)),
    "str": [f"n{i}" for i in range(14)],
    "mixed": [0, 1, 2.5, "x", "y", (1, 2), 7, 3.0, -3, "0"],
}


def random_graph(cls, pool, seed, batch, live):
    rng = random.Random(seed)
    g = cls()
    multi = g.is_multigraph()
    if batch:
        pairs = [(rng.choice(pool), rng.choice(pool)) for _ in range(40)]
        g.add_edges_from(pairs)
        g.add_edges_from([(u, v, {"w": i}) for i, (u, v) in enumerate(pairs[:8])])
    for step in range(60):
        u, v = rng.choice(pool), rng.choice(pool)
        op = rng.randrange(10)
        if op < 5:
            attrs = {"w": step} if op == 0 else {}
            if multi and op == 1:
                g.add_edge(u, v, key=rng.choice(["k", 0, 1, 2.0]), **attrs)
            else:
                g.add_edge(u, v, **attrs)
        elif op == 5:
            g.add_node(u, c=step)
        elif op == 6 and g.has_node(u):
            g.remove_node(u)
        elif op == 7 and g.has_edge(u, v):
            g.remove_edge(u, v)
        elif op >= 8 and live and g.has_edge(u, v):
            d = g[u][v]
            if multi:
                d = d[next(iter(d))]
            if op == 9:
                d["w"] = -step
            elif rng.random() < 0.3:
                d.clear()
        if live and op == 5:
            if rng.random() < 0.3:
                g.nodes[u].clear()
            else:
                g.nodes[u]["seen"] = True
    return g


def snapshot(g):
    """Everything a copy shows: node objects and data, rows in order (both
    sides for directed classes), edge order with key objects and data."""
    multi, directed = g.is_multigraph(), g.is_directed()
    nodes = [(n, type(n), dict(d)) for n, d in g.nodes(data=True)]
    out = {"nodes": nodes, "graph": dict(g.graph)}
    sides = {"succ": g.succ, "pred": g.pred} if directed else {"adj": g.adj}
    for name, side in sides.items():
        rows = []
        for n in g:
            row = []
            for nbr, val in side[n].items():
                if multi:
                    row.append((nbr, type(nbr), [(k, type(k), dict(d)) for k, d in val.items()]))
                else:
                    row.append((nbr, type(nbr), dict(val)))
            rows.append(row)
        out[name] = rows
    if multi:
        out["edges"] = [(u, v, k, type(k), dict(d)) for u, v, k, d in g.edges(keys=True, data=True)]
    else:
        out["edges"] = [(u, v, dict(d)) for u, v, d in g.edges(data=True)]
    return out


def rebuilt(g):
    h = type(g)()
    h.graph.update(g.graph)
    for n, d in g.nodes(data=True):
        h.add_node(n, **d)
    if g.is_multigraph():
        for u, v, k, d in g.edges(keys=True, data=True):
            h.add_edge(u, v, key=k, **d)
    else:
        for u, v, d in g.edges(data=True):
            h.add_edge(u, v, **d)
    return h


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("kind", sorted(POOLS))
@pytest.mark.parametrize("batch", [False, True], ids=["per-item", "batch"])
@pytest.mark.parametrize("live", [False, True], ids=["store-only", "live-dicts"])
def test_copy_equals_rebuild(cls, kind, batch, live):
    for seed in range(6):
        g = random_graph(cls, POOLS[kind], seed, batch, live)
        g.graph["name"] = "g"
        before = snapshot(g)
        c = g.copy()
        assert snapshot(c) == snapshot(rebuilt(g)), seed
        assert snapshot(g) == before
        # A second copy of the same source (its caches now warm) is the same.
        assert snapshot(g.copy()) == snapshot(c)
        # Node objects are the source's own; dicts are new ones.
        assert all(a is b for a, b in zip(c, g))
        assert c.graph is not g.graph
        for (n, d), (_, dc) in zip(g.nodes(data=True), c.nodes(data=True)):
            assert d is not dc
        edges = list(g.edges(keys=True, data=True) if g.is_multigraph() else g.edges(data=True))
        copied = list(c.edges(keys=True, data=True) if c.is_multigraph() else c.edges(data=True))
        for e, ec in zip(edges, copied):
            assert e[-1] is not ec[-1]
            e[-1]["mark"] = seed
            assert "mark" not in ec[-1]
        # The copy answers later edits as a graph of its own.
        if len(c):
            n = next(iter(c))
            c.add_edge(n, "fresh")
            assert not g.has_node("fresh")


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("batch", [False, True], ids=["per-item", "batch"])
@pytest.mark.parametrize("live", [False, True], ids=["store-only", "live-dicts"])
def test_copy_state_and_records(cls, batch, live):
    # After removals and re-adds: copying leaves the source's pickled state
    # and records as they were; the copy starts without records; copies of
    # the source, and copies of the copy, pickle to the same bytes; the
    # copy's state restores to what the copy shows.
    for kind in sorted(POOLS):
        for seed in range(6):
            g = random_graph(cls, POOLS[kind], seed, batch, live)
            state, records = pickle.dumps(g), vko.decision_records(g)
            c = g.copy()
            copied = pickle.dumps(c)
            assert (pickle.dumps(g), vko.decision_records(g)) == (state, records), (kind, seed)
            assert vko.decision_records(c) == [], (kind, seed)
            assert pickle.dumps(g.copy()) == copied, (kind, seed)
            again = c.copy()
            assert (pickle.dumps(again), vko.decision_records(again)) == (copied, []), (kind, seed)
            assert snapshot(pickle.loads(copied)) == snapshot(c), (kind, seed)
            # Each side's later edits (parallel keys added, merged and
            # removed) leave the other side's state as it was.
            edit_edges(c)
            assert pickle.dumps(g) == state, (kind, seed)
            edit_edges(g)
            assert pickle.dumps(again) == copied, (kind, seed)


def edit_edges(g):
    multi = g.is_multigraph()
    for i, e in enumerate(list(g.edges(keys=True) if multi else g.edges())):
        if i % 3 == 0:
            g.remove_edge(*e)
        elif multi:
            g.add_edge(e[0], e[1], key=e[2], z=i)
            g.add_edge(e[0], e[1], key=f"k{i}")
        else:
            g.add_edge(e[0], e[1], z=i)


def edge_dict(g, u, v, k=None):
    return g[u][v][k] if g.is_multigraph() else g[u][v]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("method", ["copy", "_native_copy", "__deepcopy__", "__copy__"])
@pytest.mark.parametrize("edited", ["handed-out", "edited", "synced"])
def test_copy_of_many_live_dicts(cls, method, edited):
    """Every edge dict handed out (scalar-only, holding a list, empty, keys out
    of order), some edited before the copy, then (synced) a weighted search
    that takes the edits into the store: the copy shows what a rebuild shows,
    its dicts are new ones holding the source's value objects, its store
    answers as the source's does, and the collector's state is kept."""
    rng = random.Random(5)
    g = cls()
    for i in range(300):
        attrs = ({"w": i}, {"w": float(i), "tag": [i]}, {}, {"b": "x", "a": i})[i % 4]
        g.add_edge(rng.randrange(40), rng.randrange(40), **attrs)
    handed = [e[-1] for e in (g.edges(keys=True, data=True) if g.is_multigraph() else g.edges(data=True))]
    if edited != "handed-out":
        for i, d in enumerate(handed):
            if i % 7 == 0:
                d["w"] = 1000 + i
            elif i % 11 == 0:
                d.clear()
    if edited == "synced":
        vko.single_source_dijkstra_path_length(g, next(iter(g)), weight="w")
    before = snapshot(g)
    for enabled in (True, False):
        (gc.enable if enabled else gc.disable)()
        try:
            c = getattr(g, method)({}) if method == "__deepcopy__" else getattr(g, method)()
            assert gc.isenabled() is enabled
        finally:
            gc.enable()
        assert snapshot(g) == before
        assert snapshot(c) == (before if method == "__copy__" else snapshot(rebuilt(g)))
        for e in g.edges(keys=True, data=True) if g.is_multigraph() else g.edges(data=True):
            d, dc = e[-1], edge_dict(c, *e[:-1])
            assert dc == d and dc is not d
            if "tag" in d:
                assert dc["tag"] is d["tag"]
        assert c.size(weight="w") == g.size(weight="w")
        source = next(iter(g))
        assert vko.single_source_dijkstra_path_length(c, source, weight="w") == \
            vko.single_source_dijkstra_path_length(g, source, weight="w")


def scattered(cls, seed, n, m):
    """A graph of m random edges on n nodes, its edges in a shuffled order,
    and the allocator left handing out memory that dicts freed in a shuffled
    order left: the dicts made next lie scattered."""
    rng = random.Random(seed)
    g = cls()
    g.add_nodes_from(range(n))
    for _ in range(m):
        g.add_edge(rng.randrange(n), rng.randrange(n))
    junk = [{"x": i} for i in range(5000)]
    rng.shuffle(junk)
    del junk[:]
    edges = list(g.edges(keys=True) if g.is_multigraph() else g.edges())
    rng.shuffle(edges)
    return g, edges, rng


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("empty_every", [0, 3, 2], ids=["all-filled", "third-empty", "half-empty"])
def test_copy_of_live_dicts_made_in_scattered_memory(cls, empty_every):
    """Edge dicts first handed out in a shuffled edge order into memory that
    freed dicts left in a shuffled order, some left empty (a copy may pass
    those over and make them from its store): the copies (taken in memory
    order) are still filed under their own edges, in the source's order."""
    g, edges, _ = scattered(cls, 9, 60, 400)
    handed = [edge_dict(g, *e) for e in edges]
    addresses = [id(d) for d in handed]
    assert sum(a > b for a, b in zip(addresses, addresses[1:])) * 8 > len(handed)
    for i, d in enumerate(handed):
        if empty_every and i % empty_every == 0:
            continue
        d["w"] = i
        if i % 5 == 1:
            d["t"] = [i]
    for method in ("copy", "__copy__"):
        c = getattr(g, method)()
        assert snapshot(c) == (snapshot(g) if method == "__copy__" else snapshot(rebuilt(g)))
        for e, d in zip(edges, handed):
            dc = edge_dict(c, *e)
            assert dc == d and dc is not d
            assert all(dc[k] is d[k] for k in d)


class Held:
    pass


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
def test_dropping_a_graph_of_scattered_live_dicts_frees_each_once(cls):
    """A graph (and its copy) whose many live dicts lie scattered in memory
    drops them in memory order: a dict held elsewhere stays whole, every
    other dict goes with its values."""
    import weakref

    g, edges, rng = scattered(cls, 4, 300, 900)
    values = []
    for e in edges:
        values.append(Held())
        edge_dict(g, *e)["v"] = values[-1]
    nodes = list(g)
    rng.shuffle(nodes)
    for n in nodes:
        values.append(Held())
        g.nodes[n]["v"] = values[-1]
    refs = [weakref.ref(v) for v in values]
    kept = [edge_dict(g, *e) for e in edges[::10]] + [g.nodes[n] for n in nodes[::10]]
    c = g.copy()
    del values, g
    gc.collect()
    assert all(r() is not None for r in refs)  # the copy holds them too
    del c
    gc.collect()
    alive = {id(r()) for r in refs if r() is not None}
    assert alive == {id(d["v"]) for d in kept}
    assert all(type(d["v"]) is Held for d in kept)


def hand_out_all(g):
    return [e[-1] for e in (g.edges(keys=True, data=True) if g.is_multigraph() else g.edges(data=True))]


def some_edge(g, i):
    edges = list(g.edges(keys=True) if g.is_multigraph() else g.edges())
    return edges[i % len(edges)]


# Edits made between runs of copies of one source. A copy may keep answers
# for the next copy of an unchanged source (whether any edge stores
# attributes, rows put in copy order); each edit must leave no answer of the
# source's earlier state in use.
EDITS = {
    "stored attr, then its live dict emptied": lambda g, rng: (
        edge_dict(g, *some_edge(g, 3)).update(w=rng.random()),
        vko.single_source_dijkstra_path_length(g, next(iter(g)), weight="w"),
        edge_dict(g, *some_edge(g, 3)).clear()),
    "live dict written": lambda g, rng: edge_dict(g, *some_edge(g, 5)).update(x=[1]),
    "live dicts synced into the store": lambda g, rng: (
        [d.update(w=2) for d in hand_out_all(g)[::2]],
        vko.single_source_dijkstra_path_length(g, next(iter(g)), weight="w")),
    "self-loop added": lambda g, rng: (lambda n: g.add_edge(n, n))(rng.choice(list(g))),
    "edge added among old nodes": lambda g, rng: g.add_edge(rng.choice(list(g)), rng.choice(list(g))),
    "edge removed": lambda g, rng: g.remove_edge(*some_edge(g, 7)),
    "node removed": lambda g, rng: g.remove_node(list(g)[len(g) // 3]),
    "node added with data": lambda g, rng: g.add_node(("new", rng.random()), c=1),
    "state restored in place": lambda g, rng: g.__setstate__(pickle.loads(pickle.dumps(g)).__getstate__()),
    "rows restored in another order": lambda g, rng: g.__setstate__(shuffled_state(g, rng)),
}


def shuffled_state(g, rng):
    # The same graph, its nodes and edges saved in another order (rows come
    # back in another order, the revision may come back where it was).
    h = type(g)()
    nodes = list(g.nodes(data=True))
    rng.shuffle(nodes)
    h.add_nodes_from(nodes)
    edges = list(g.edges(keys=True, data=True) if g.is_multigraph() else g.edges(data=True))
    rng.shuffle(edges)
    for e in edges:
        if g.is_multigraph():
            h.add_edge(e[0], e[1], key=e[2], **e[3])
        else:
            h.add_edge(e[0], e[1], **e[2])
    return h.__getstate__()


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("kind", sorted(POOLS))
def test_repeated_copies_across_edits(cls, kind):
    """Runs of three copies of one source with an edit between runs (a table
    of edits, on seeded graphs with self-loops, removals and dicts handed out
    empty or written): every copy shows what a rebuild shows, pickles as the
    first copy of its run does, holds the source's node and key objects and
    dicts of its own; editing a copy leaves the next copies of the source
    as they were."""
    for seed in range(3):
        rng = random.Random(seed)
        g = random_graph(cls, POOLS[kind], seed, True, True)
        g.add_edge(*[rng.choice(list(g))] * 2)
        handed = hand_out_all(g)
        for i, d in enumerate(handed):
            if i % 4 == 1:
                d["w"] = i
        for name, edit in EDITS.items():
            edit(g, rng)
            want = snapshot(rebuilt(g))
            copies = [g.copy() for _ in range(3)]
            first = pickle.dumps(copies[0])
            for c in copies:
                assert snapshot(c) == want, (seed, name)
                assert pickle.dumps(c) == first, (seed, name)
                assert all(a is b for a, b in zip(c, g))
                if g.is_multigraph():
                    keys = [k for *_, k in g.edges(keys=True)]
                    assert all(a is b for a, b in zip(keys, (k for *_, k in c.edges(keys=True))))
            for e, d in zip(list(g.edges(keys=True) if g.is_multigraph() else g.edges()), hand_out_all(g)):
                dc = edge_dict(copies[1], *e)
                assert dc == d and dc is not d, (seed, name)
                assert all(dc[k] is d[k] for k in d if not isinstance(d[k], (int, float, str)))
            # The last copy took what the source kept for copies: its edits
            # stay its own.
            edit_edges(copies[2])
            n = next(iter(copies[2]))
            copies[2].add_edge(n, "late")
            assert snapshot(g.copy()) == want, (seed, name)
            assert pickle.dumps(g.copy()) == first, (seed, name)


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
def test_emptied_live_dict_over_stored_attrs_after_copies(cls):
    """Every edge dict handed out empty and the source copied (so copies
    pass the empty dicts over); then an edge takes a stored attribute and
    its live dict is emptied: the next copies show it empty, not the stored
    value."""
    g = cls()
    g.add_edges_from([(i, (i * 7) % 30) for i in range(60)])
    handed = hand_out_all(g)
    assert all(d == {} for d in handed)
    for _ in range(3):
        g.copy()
    e = some_edge(g, 11)
    g.add_edge(e[0], e[1], **({"key": e[2]} if g.is_multigraph() else {}), w=5)
    assert edge_dict(g, *e) == {"w": 5}
    edge_dict(g, *e).clear()
    for _ in range(3):
        c = g.copy()
        assert edge_dict(c, *e) == {}
        assert snapshot(c) == snapshot(rebuilt(g))
        assert c.size(weight="w") == g.size(weight="w") == g.size()
