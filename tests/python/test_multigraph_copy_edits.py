"""MultiGraph copies and their sources edited in turn: a copy shares its
store with its source until one side writes, so each graph is checked against
its own history replayed on graphs that share nothing when written (every
copy in the replay outlives its source at once). Compared: the keys add_edge
returns, key dicts handed out earlier and read again, edge lists with keys and
data, degrees, rows, decision records and pickled bytes."""
import pickle
import random
import re

import pytest

import quorbel_plexanth._vko as vko

POOLS = {
    "int": list(range(9)),
    "mixed": [0, 1, 2, "a", "b", 2.5, (1, 2)],
}


def untimed(text):
    return re.sub(rb'"ts_unix_ms":\d+', b"", text) if isinstance(text, bytes) else re.sub(r'"ts_unix_ms":\d+', "", text)


def snapshot(g):
    """What a caller sees of the graph; the records' times left out (the
    pickled state holds the records as text)."""
    return {
        "nodes": [(n, type(n), dict(d)) for n, d in g.nodes(data=True)],
        "rows": [[(v, [(k, dict(d)) for k, d in kd.items()]) for v, kd in g.adj[n].items()] for n in g],
        "edges": [(u, v, k, type(k), dict(d)) for u, v, k, d in g.edges(keys=True, data=True)],
        "degree": list(g.degree),
        "records": [{k: v for k, v in r.items() if k != "ts_unix_ms"} for r in vko.decision_records(g)],
        "state": untimed(pickle.dumps(g, 4)),
    }


def random_op(rng, pool):
    u, v = rng.choice(pool), rng.choice(pool)
    op = rng.randrange(9)
    if op <= 1:
        return ("add", u, v, None, {"w": rng.randrange(3)} if op else {})
    if op == 2:
        return ("add", u, v, rng.choice([0, 1, 3, "k"]), {})
    if op == 3:
        return ("remove_edge", u, v)
    if op == 4:
        return ("remove_node", u)
    if op == 5:
        return ("node", u, rng.randrange(3))
    if op == 6:
        return ("keydict", u, v, rng.randrange(3))
    if op == 7:
        return ("batch", [(u, v), (v, rng.choice(pool)), (u, u)])
    return ("clear",) if rng.random() < 0.1 else ("node", v, -1)


def apply(g, op):
    """Runs one edit; returns what a caller sees of it."""
    kind = op[0]
    if kind == "add":
        _, u, v, key, attrs = op
        return g.add_edge(u, v, key, **attrs)
    if kind == "remove_edge":
        if g.has_edge(op[1], op[2]):
            g.remove_edge(op[1], op[2])
            return True
        return False
    if kind == "remove_node":
        if op[1] in g:
            g.remove_node(op[1])
            return True
        return False
    if kind == "node":
        g.add_node(op[1], c=op[2])
        return None
    if kind == "keydict":
        # A key dict handed out and one of its live dicts written through.
        _, u, v, x = op
        if not g.has_edge(u, v):
            return None
        kd = g[u][v]
        first = next(iter(kd))
        kd[first]["x"] = x
        return sorted(map(repr, kd))
    if kind == "batch":
        return g.add_edges_from(op[1])
    g.clear_edges()
    return None


def replay(pool_graph, history):
    g = pool_graph()
    for step in history:
        if step == "copy":
            g = g.copy()  # the source goes at once: the copy shares with nothing
        else:
            apply(g, step)
    return g


def base(pool):
    def make():
        g = vko.MultiGraph([(pool[i], pool[(i * 3 + 1) % len(pool)]) for i in range(len(pool))] * 2)
        g.add_edge(pool[0], pool[1], "k", w=1)
        return g
    return make


@pytest.mark.parametrize("kind", sorted(POOLS))
@pytest.mark.parametrize("seed", range(4))
def test_copies_and_sources_edited_in_turn(kind, seed):
    rng = random.Random(seed * 31 + len(kind))
    pool = POOLS[kind]
    make = base(pool)
    graphs = [(make(), [])]
    held = []  # [owner, key dict handed out, its content when last read]
    for step in range(100):
        i = rng.randrange(len(graphs))
        g, history = graphs[i]
        if rng.random() < 0.15 and len(graphs) < 5:
            graphs.append((g.copy(), history + ["copy"]))
            continue
        op = random_op(rng, pool)
        if op[0] == "keydict" and g.has_edge(op[1], op[2]):
            kd = g[op[1]][op[2]]
            held.append([g, kd, None])
        model = replay(make, history)
        seen = apply(g, op)
        history.append(op)
        assert seen == apply(model, op), step
        assert snapshot(g) == snapshot(model), step
        # Key dicts handed out by the other graphs saw nothing of the edit.
        for h in held:
            content = {k: dict(d) for k, d in h[1].items()}
            if h[0] is not g and h[2] is not None:
                assert content == h[2], step
            h[2] = content
        if step % 10 == 9:
            for other, other_history in graphs:
                assert snapshot(other) == snapshot(replay(make, other_history)), step


def test_copy_then_first_write_leaves_source():
    g = vko.MultiGraph([(i, (i * 7 + 1) % 50) for i in range(200)] * 2)
    state = untimed(pickle.dumps(g, 4))
    for write in [lambda h: h.add_edge(0, 1), lambda h: h.add_edge(0, 1, 0, w=2),
                  lambda h: h.remove_edge(0, 1), lambda h: h.remove_node(3),
                  lambda h: h.add_node(999), lambda h: h.clear_edges(),
                  lambda h: h.add_edges_from([(5, 6), (5, 6, "k")]),
                  lambda h: h.nodes[0].update(z=1)]:
        h = g.copy()
        copied = untimed(pickle.dumps(h, 4))
        write(h)
        assert untimed(pickle.dumps(g, 4)) == state
        k = g.copy()
        write(k)
        assert untimed(pickle.dumps(h, 4)) == untimed(pickle.dumps(k, 4))
        assert untimed(pickle.dumps(g.copy(), 4)) == copied


KEY_WRITES = [
    ("remove keyed edges", lambda h: (h.remove_edge(0, 1, ("t", 1)), h.remove_edge(1, 2))),
    ("remove, then add into the freed ids",
     lambda h: (h.remove_edge(0, 1, ("t", 1)), h.add_edge(0, 1, ("u", 2)), h.add_edge(3, 4, 2.5))),
    ("equal key given again", lambda h: h.add_edge(0, 1, True, w=3)),
    ("remove a node", lambda h: (h.remove_node(1), h.add_edge(5, 6, "n"))),
    ("clear, then add", lambda h: (h.clear_edges(), h.add_edge(0, 1, "c"), h.add_edge(0, 1))),
]


@pytest.mark.parametrize("writer", ["source", "copy"])
@pytest.mark.parametrize("name,write", KEY_WRITES, ids=[w[0] for w in KEY_WRITES])
def test_key_objects_survive_writes_on_the_other_side(writer, name, write):
    """A copy made after removals shares the freed ids with its source: the
    side that writes hands them out again, and the other side keeps its key
    objects (the very objects) and hands out the same ids for itself."""
    def make():
        g = vko.MultiGraph()
        for u, v, k in [(0, 1, ("t", 1)), (0, 1, 1.0), (1, 2, "x"), (2, 2, None), (1, 2, "y"), (3, 4, "z")]:
            g.add_edge(u, v, k)
        g.remove_edge(1, 2, "y")
        g.remove_edge(3, 4, "z")
        return g
    g = make()
    h = g.copy()
    written, other = (g, h) if writer == "source" else (h, g)
    keys_before = [k for _, _, k in other.edges(keys=True)]
    state_before = untimed(pickle.dumps(other, 4))
    write(written)
    assert untimed(pickle.dumps(other, 4)) == state_before
    assert all(a is b for a, b in zip(keys_before, [k for _, _, k in other.edges(keys=True)]))
    # The other side hands out the same keys as a graph that shares nothing.
    alone = make()
    for x in (other, alone):
        x.add_edge(3, 4, ("v", 3))
        x.add_edge(1, 2)
        x.add_edge(0, 1, 1)
    assert [(u, v, k, type(k)) for u, v, k in other.edges(keys=True)] == \
        [(u, v, k, type(k)) for u, v, k in alone.edges(keys=True)]
    # The written side shows what the same write on a graph of its own shows.
    fresh = make()
    write(fresh)
    assert [(u, v, k, type(k), d) for u, v, k, d in written.edges(keys=True, data=True)] == \
        [(u, v, k, type(k), d) for u, v, k, d in fresh.edges(keys=True, data=True)]
