"""copy() rows in copy-walk order, by road: graphs straight from the
constructor (their rows transposed into walk order in one pass), nodes added
before their edges in another order (rows out of walk order), after removals,
with key dicts or rows handed out, after clear_edges, copies of copies. Each
copy is held against the rule (a node's earlier neighbours in node order first,
then its other entries as they stand) and against a rebuild by hand; the first,
second and third copy of one source agree. The MultiDiGraph's stochastic copy
shows the same rows and keys."""
import copy
import pickle
import random

import pytest

import quorbel_plexanth._vko as vko

from test_copy_rebuild_model import rebuilt, snapshot

CLASSES = [vko.Graph, vko.DiGraph, vko.MultiGraph, vko.MultiDiGraph]


def pairs(seed, n, m, names=int):
    rng = random.Random(seed)
    out = [(names(rng.randrange(n)), names(rng.randrange(n))) for _ in range(m)]
    return out + out[: m // 4]  # parallel edges for the multigraph classes


def listed(row, nbrs, keys):
    """The neighbours `nbrs` of `row`, in that order; with `keys`, each with
    its pair's keys as they stand."""
    return [(v, list(row[v])) for v in nbrs] if keys else list(nbrs)


def walk_rows(g, keys=False):
    """The rows a copy of `g` shows, by the rule: for an undirected class each
    node's neighbours before it in node order, ascending, then the rest as they
    stand; for a directed class the successor rows as they stand and each
    predecessor row in node order. With `keys` (multigraph classes), each
    neighbour with its pair's keys."""
    pos = {n: i for i, n in enumerate(g)}
    if g.is_directed():
        return {"succ": [listed(g.succ[n], g.succ[n], keys) for n in g],
                "pred": [listed(g.pred[n], sorted(g.pred[n], key=pos.__getitem__), keys) for n in g]}
    out = []
    for n in g:
        row = g.adj[n]
        out.append(listed(row, sorted((v for v in row if pos[v] < pos[n]), key=pos.__getitem__)
                          + [v for v in row if pos[v] >= pos[n]], keys))
    return {"adj": out}


def shown_rows(g, keys=False):
    sides = {"succ": g.succ, "pred": g.pred} if g.is_directed() else {"adj": g.adj}
    return {name: [listed(side[n], side[n], keys) for n in g] for name, side in sides.items()}


def data_of(g, u, v, key):
    return g[u][v] if key is None else g[u][v][key]


def hand_out_and_write(g):
    # Edge dicts (key dicts for the multigraph classes) taken, held, and
    # written through before the copy (for a key dict, into its first key's
    # data).
    held = []
    for i, (u, v) in enumerate(dict.fromkeys(list(g.edges())[::3])):
        d = g[u][v]
        key = next(iter(d)) if g.is_multigraph() else None
        (d if key is None else d[key])["held"] = i
        held.append((u, v, key, d))
    return held


def edges_out_of_node_order(cls, seed, names, n=30, m=120):
    """Nodes added first in one order, edges then in another, so rows (the
    predecessor rows of a directed class) are out of walk order: self-loops,
    parallel edges with own keys in the multigraph classes, weights of each
    kind."""
    rng = random.Random(seed)
    g = cls()
    order = list(range(n))
    rng.shuffle(order)
    g.add_nodes_from(names(i) for i in order)
    for i in range(m):
        u, v = names(rng.randrange(n)), names(rng.randrange(n))
        w = rng.choice([{"w": rng.random()}, {"w": 2}, {"w": True}, {}])
        if g.is_multigraph():
            w["key"] = rng.choice([None, None, "k", i])
        g.add_edge(u, v, **w)
        if i % 9 == 0:
            g.add_edge(u, u, w=1.5)
    return g


MIXED = [lambda i: i, lambda i: f"s{i}", lambda i: (i, "t"), lambda i: float(i) + 0.5]


def mixed_name(i):
    return MIXED[i % 4](i)


def str_name(i):
    return f"n{i}"


def removed_then_readded(cls):
    # Node 3 comes back last in node order; its own row (sources 30, 3, 2)
    # is out of walk order, with a self-loop and a parallel edge.
    g = cls(pairs(6, 40, 160))
    g.remove_node(3)
    g.add_edges_from([(3, 5), (3, 11), (30, 3), (3, 3), (2, 3), (30, 3)])
    return g


def out_of_order_with_removals(cls):
    g = edges_out_of_node_order(cls, 4, int)
    g.remove_nodes_from([0, 4, 17])
    g.remove_edges_from(list(g.edges(keys=True) if g.is_multigraph() else g.edges())[::7])
    return g


ROADS = {
    "built from int pairs": lambda cls: cls(pairs(1, 40, 160)),
    "built from str pairs": lambda cls: cls(pairs(2, 30, 120, names=lambda i: f"n{i}")),
    "built with self-loops": lambda cls: cls(pairs(3, 12, 40) + [(i, i) for i in range(0, 12, 3)]),
    "built large": lambda cls: cls(pairs(4, 400, 3000)),
    "node removed after the build": lambda cls: (lambda g: (g.remove_nodes_from([0, 7, 19]), g)[1])(
        cls(pairs(5, 40, 160))),
    "node removed, then re-added": removed_then_readded,
    "edges removed after the build": lambda cls: (lambda g: (
        g.remove_edges_from(list(g.edges())[::5]), g)[1])(cls(pairs(7, 40, 160))),
    "clear_edges, then edges added": lambda cls: (lambda g: (
        g.clear_edges(), g.add_edges_from(pairs(9, 40, 60)), g)[2])(cls(pairs(8, 40, 160))),
    "copy of a copy": lambda cls: cls(pairs(10, 40, 160)).copy(),
    "nodes first, int": lambda cls: edges_out_of_node_order(cls, 1, int),
    "nodes first, str": lambda cls: edges_out_of_node_order(cls, 2, str_name),
    "nodes first, mixed kinds": lambda cls: edges_out_of_node_order(cls, 3, mixed_name),
    "nodes first, then nodes and edges removed": out_of_order_with_removals,
    "nodes first, large": lambda cls: edges_out_of_node_order(cls, 6, int, n=2000, m=20000),
}


def plain_copy(g):
    return g.copy()


def stochastic_copy(g):
    return vko.stochastic_graph_copy_multidigraph(g, "w")


# Every class by copy(); the MultiDiGraph also by the stochastic copy, which
# walks the same rows (its edge data differ from the source's).
COPIES = [(cls, plain_copy) for cls in CLASSES] + [(vko.MultiDiGraph, stochastic_copy)]


@pytest.mark.parametrize("cls,make", COPIES, ids=lambda x: x.__name__)
@pytest.mark.parametrize("road", list(ROADS))
@pytest.mark.parametrize("handed_out", [False, True], ids=["", "views-held"])
def test_copy_rows_follow_the_walk(cls, make, road, handed_out):
    g = ROADS[road](cls)
    held = hand_out_and_write(g) if handed_out else []
    before = snapshot(g)
    keys = g.is_multigraph()
    want_rows = walk_rows(g, keys)
    want = snapshot(rebuilt(g))

    def check(c, road=make):
        assert list(c) == list(g)
        assert shown_rows(c, keys) == want_rows
        if road is plain_copy:
            assert snapshot(c) == want

    # The first copy at a revision builds the rows, the second keeps them,
    # the third is served what was kept; for the MultiDiGraph the other
    # copy road in between shares them.
    copies = [make(g), make(g)]
    if cls is vko.MultiDiGraph:
        for other in (stochastic_copy, plain_copy):
            check(other(g), other)
    copies.append(make(g))
    first = pickle.dumps(copies[0])
    for c in copies:
        check(c)
        assert pickle.dumps(c) == first
        assert vko.decision_records(c) == []
    # The source as it was. The copies show what was written through the
    # held dicts, in dicts of their own: the source edited afterwards
    # leaves them as they were.
    assert snapshot(g) == before
    for i, (u, v, key, d) in enumerate(held):
        for c in copies:
            assert c[u][v] is not g[u][v]
            assert data_of(c, u, v, key) is not data_of(g, u, v, key)
            assert data_of(c, u, v, key)["held"] == i
        (d if key is None else d[key])["held"] = "edited"
        assert data_of(g, u, v, key)["held"] == "edited"
        assert all(data_of(c, u, v, key)["held"] == i for c in copies)
    # Copies of the copy keep its rows; a copy edited leaves the others alone.
    assert shown_rows(copies[0].copy(), keys) == want_rows
    n = next(iter(copies[1]))
    copies[1].add_edge(n, "late")
    check(copies[2])
    assert shown_rows(make(g), keys) == want_rows


@pytest.mark.parametrize("road", [r for r in ROADS if r.startswith("nodes first")] + ["node removed, then re-added"])
def test_roads_put_predecessor_rows_out_of_walk_order(road):
    g = ROADS[road](vko.MultiDiGraph)
    assert shown_rows(g)["pred"] != walk_rows(g)["pred"]


# ---- MultiDiGraph copies whose predecessor rows nobody has read yet ----------
# A copy takes its source's predecessor rows as they stand and puts them in
# walk order when they are first read or changed; edits on either side before
# that, copies of such a copy and copies served from a sibling's rows show the
# rows of a model built by the walk and then edited the same way.

from mdg_model import Model  # noqa: E402


def walked_model(g):
    """A model of a copy of `g`: its nodes in order, then its arcs in edge
    order (each predecessor row then lists its sources in node order)."""
    m = Model()
    for n in g:
        m.add_node(n)
    for u, v, k in g.edges(keys=True):
        m.add_edge(u, v, key=k)
    return m


def model_rows(m):
    return {side: [[(v, list(kd)) for v, kd in rows[n].items()] for n in m.succ]
            for side, rows in (("succ", m.succ), ("pred", m.pred))}


def lying_model(g):
    """A model of `g` itself: its rows in the order they stand (a source whose
    copies wait on its rows keeps that order through its own edits)."""
    m = Model()
    for n in g:
        m.add_node(n)
    for u in g:
        for v, kd in g.succ[u].items():
            m.succ[u][v] = {k: dict(d) for k, d in kd.items()}
    for v in g:
        for u in g.pred[v]:
            m.pred[v][u] = m.succ[u][v]
    return m


def remove_nodes(x, names):
    if isinstance(x, Model):
        for n in names:
            x.remove_node(n)
    else:
        x.remove_nodes_from(names)


def clear_edges(x):
    if isinstance(x, Model):
        for n in x.succ:
            x.succ[n], x.pred[n] = {}, {}
    else:
        x.clear_edges()


# Each edit takes the graph or its model, the node list and the arc list of
# the graph as copied.
EDITS = {
    "none": lambda x, ns, arcs: None,
    "arc from the last node to the first": lambda x, ns, arcs: x.add_edge(ns[-1], ns[0]),
    "parallel arc": lambda x, ns, arcs: x.add_edge(arcs[len(arcs) // 2][0], arcs[len(arcs) // 2][1]),
    "self-loop": lambda x, ns, arcs: x.add_edge(ns[5], ns[5], key="loop"),
    "arc to a new node": lambda x, ns, arcs: x.add_edge(ns[3], "late"),
    "node added": lambda x, ns, arcs: x.add_node("late"),
    "arc removed": lambda x, ns, arcs: x.remove_edge(*arcs[len(arcs) // 3]),
    "node removed": lambda x, ns, arcs: x.remove_node(ns[2]),
    "nodes removed": lambda x, ns, arcs: remove_nodes(x, [ns[1], ns[4], ns[-1]]),
    "edges cleared": lambda x, ns, arcs: clear_edges(x),
    "edges cleared, then arcs in out of node order": lambda x, ns, arcs: (
        clear_edges(x), x.add_edge(ns[-1], ns[0]), x.add_edge(ns[3], ns[0])),
}


def third_copy_after_second_read(g, kept):
    kept.append(("walk", g.copy()))
    second = g.copy()
    shown_rows(second)  # its rows built: the next copy shares them
    kept.append(("walk", second))
    return g.copy()


# Each road makes the copy under test from the source; copies it makes beside
# it go into `kept`, each with the rows it must keep showing whichever graph
# is edited: those of a copy ("walk") or those of the source as it was
# ("verbatim", copy.copy).
UNREAD_COPIES = {
    "copy": lambda g, kept: plain_copy(g),
    "stochastic copy": lambda g, kept: stochastic_copy(g),
    "copy of an unread copy": lambda g, kept: (kept.append(("walk", g.copy())), kept[-1][1].copy())[1],
    "stochastic copy of an unread copy": lambda g, kept: stochastic_copy(g.copy()),
    "second copy": lambda g, kept: (kept.append(("walk", g.copy())), g.copy())[1],
    "third copy, the second read": third_copy_after_second_read,
    "copy beside a verbatim copy": lambda g, kept: (kept.append(("verbatim", copy.copy(g))), g.copy())[1],
}

UNREAD_ROADS = [r for r in ROADS if r.startswith("nodes first") and "large" not in r] + [
    "node removed, then re-added"]


@pytest.mark.parametrize("road", UNREAD_ROADS)
@pytest.mark.parametrize("make", list(UNREAD_COPIES))
@pytest.mark.parametrize("edit", list(EDITS))
@pytest.mark.parametrize("side", ["copy", "source"])
def test_unread_predecessor_rows_follow_the_walk(road, make, edit, side):
    g = ROADS[road](vko.MultiDiGraph)
    before = snapshot(g)
    nodes, arcs = list(g), list(g.edges(keys=True))
    want = walked_model(g)
    source_want = lying_model(g)
    rows_of = {"walk": model_rows(want), "verbatim": shown_rows(g, keys=True)}
    kept = []
    c = UNREAD_COPIES[make](g, kept)
    assert c is not None
    edited = c if side == "copy" else g
    EDITS[edit](edited, nodes, arcs)
    EDITS[edit](want if side == "copy" else source_want, nodes, arcs)
    assert list(c) == list(want.succ)
    assert shown_rows(c, keys=True) == model_rows(want)
    assert [list(c.predecessors(n)) for n in c] == [list(want.pred[n]) for n in want.pred]
    for kind, other in kept:
        assert shown_rows(other, keys=True) == rows_of[kind], kind
    # The source unchanged by the copy and its edits, or showing its own
    # rows edited where they stood; a copy made now follows the source's
    # rows as they stand.
    if side == "copy":
        assert snapshot(g) == before
    else:
        assert shown_rows(g, keys=True) == model_rows(source_want)
    assert shown_rows(g.copy(), keys=True) == model_rows(walked_model(g))
