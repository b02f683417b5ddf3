"""MultiGraph edge and degree listings on seeded random graphs, against a walk
over the row views (nodes in node order, rows in row order, each pair once
from the endpoint met first) and a plain model of the degrees."""
import random

import pytest

import quorbel_plexanth as qp


def _node_pool(kind, rng):
    if kind == "int":
        return list(range(12))
    if kind == "str":
        return [f"n{i}" for i in rng.sample(range(100), 12)]
    # Mixed: 1, 1.0 and True name one node, so a row may show another object
    # than the node's own.
    return [0, 1, 2, "1", "a", (1, 2), 2.5, 1.0, True, "b", 10, 9]


def _random_graph(seed, kind, built):
    rng = random.Random(seed)
    pool = _node_pool(kind, rng)
    pairs = [(rng.choice(pool), rng.choice(pool)) for _ in range(rng.randint(0, 30))]
    pairs += pairs[: len(pairs) // 3]  # parallel edges
    if built == "batch":
        G = qp.MultiGraph(pairs)
    elif built == "rows":
        G = qp.MultiGraph()
        G.add_edges_from([(u, v, rng.choice(["k", 7, 0]), {"w": i}) if i % 3 == 0 else (u, v) for i, (u, v) in
                          enumerate(pairs)])
    else:
        G = qp.MultiGraph()
        for u, v in pairs:
            key = rng.choice([None, None, "a", 5, 0])
            G.add_edge(u, v, key=key, **({"w": rng.randint(0, 9)} if rng.random() < 0.4 else {}))
    for _ in range(rng.randint(0, 6)):
        op = rng.random()
        edges = list(G.edges(keys=True))
        if op < 0.4 and edges:
            G.remove_edge(*rng.choice(edges))
        elif op < 0.55 and len(G):
            G.remove_node(rng.choice(list(G)))
        elif op < 0.75:
            u = rng.choice(pool)
            G.add_edge(u, u)  # a self-loop
        elif op < 0.9 and edges:
            u, v, k = rng.choice(edges)
            G[u][v][k]["live"] = op  # a live dict changed from Python
        else:
            G.add_edge(rng.choice(pool), rng.choice(pool))
    return G


def _walk(G):
    """(u, v, key, dict) of every edge through the row views."""
    pos = {n: i for i, n in enumerate(G)}
    out = []
    for u in G:
        for v, keydict in G[u].items():
            if pos[v] < pos[u]:
                continue
            for k, d in keydict.items():
                out.append((u, v, k, d))
    return out


def _same(a, b):
    """Equal tuples holding the same objects (node, key and dict identity)."""
    return len(a) == len(b) and all(len(x) == len(y) and all(p is q for p, q in zip(x, y)) for x, y in zip(a, b))


CASES = [(seed, kind, built) for seed in range(14) for kind in ("int", "str", "mixed")
         for built in ("batch", "rows", "items")]


@pytest.mark.parametrize("seed, kind, built", CASES)
def test_edge_listings_follow_the_row_walk(seed, kind, built):
    G = _random_graph(seed, kind, built)
    for data_first in (False, True):
        if data_first:
            list(G.edges(data=True))  # every live dict made before the key listings
        walk = _walk(G)
        quads = G._native_edge_view_list(True, True, None)
        assert _same(quads, walk)
        assert _same(G._native_edge_view_list(False, True, None), [w[:3] for w in walk])
        assert _same(G._native_edge_view_list(False, False, None), [w[:2] for w in walk])
        assert _same(list(G.edges(keys=True, data=True)), walk)
        assert _same(list(G.edges(data=True)), [(u, v, d) for u, v, _, d in walk])
        assert _same(list(G.edges), [w[:2] for w in walk])
        assert G._native_edge_view_list("w", True, -1) == [(u, v, k, d.get("w", -1)) for u, v, k, d in walk]
        # The nbunch walk over every node gives the same edges while rows show
        # each node's own object.
        by_nbunch = G._native_mg_edges_nbunch_data(list(G), True)
        if by_nbunch is not None:
            assert _same(by_nbunch, walk)


@pytest.mark.parametrize("seed, kind, built", CASES[::3])
def test_listings_follow_changes(seed, kind, built):
    G = _random_graph(seed, kind, built)
    rng = random.Random(seed)
    nodes = list(G) or [0]
    for step in range(6):
        before = G._native_edge_view_list(True, True, None)
        degrees = list(G.degree)
        assert degrees == [(n, sum(len(kd) * (2 if v == n else 1) for v, kd in G[n].items())) for n in G]
        assert all(a is n for (a, _), n in zip(degrees, G))
        if step % 3 == 0:
            G.add_edge(rng.choice(nodes), rng.choice(nodes), key=step)
        elif step % 3 == 1 and before:
            u, v, k, _ = rng.choice(before)
            G.remove_edge(u, v, k)
        else:
            G.add_node(("new", step))
        assert _same(G._native_edge_view_list(True, True, None), _walk(G))
        assert list(G.degree) == [(n, G.degree[n]) for n in G]
    G.clear_edges()
    assert G._native_edge_view_list(True, True, None) == [] and all(d == 0 for _, d in G.degree)


def test_degree_listing_on_an_empty_graph_and_after_clear():
    G = qp.MultiGraph([(1, 2), (1, 2), (2, 2)])
    assert list(G.degree) == [(1, 2), (2, 4)]
    assert list(G.degree) == [(1, 2), (2, 4)]
    G.clear()
    assert list(G.degree) == [] and list(qp.MultiGraph().degree) == []


def test_listings_after_state_restore_and_copy():
    G = qp.MultiGraph([(1, 2), (1, 2), (2, 3)])
    H = qp.MultiGraph([("a", "a"), ("a", "b")])
    assert list(G.degree) == [(1, 2), (2, 3), (3, 1)] and G._native_edge_view_list(False, True, None)
    G.__setstate__(H.__getstate__())  # a used graph takes another state
    assert list(G.degree) == [("a", 3), ("b", 1)]
    assert G._native_edge_view_list(False, True, None) == [("a", "a", 0), ("a", "b", 0)]
    C = G.copy()
    C.add_edge("b", "c")
    assert list(C.degree) == [("a", 3), ("b", 2), ("c", 1)] and list(G.degree) == [("a", 3), ("b", 1)]
    assert _same(C._native_edge_view_list(True, True, None), _walk(C))


@pytest.mark.parametrize("seed", range(20))
def test_display_objects_in_node_order_after_removals(seed):
    # A dict keeps the object a key first entered with, as the graph keeps a
    # node's display object; 1, 1.0 and True name one node.
    rng = random.Random(seed)
    pool = [0, 1, 1.0, True, 2, 2.0, "a", "b", (1,), 3, 4, 5]
    G = qp.MultiGraph()
    model = {}
    for _ in range(40):
        x, y = rng.choice(pool), rng.choice(pool)
        if rng.random() < 0.3 and x in model:
            G.remove_node(x)
            del model[x]
        else:
            G.add_edge(x, y)
            model.setdefault(x, None)
            model.setdefault(y, None)
        nodes = list(model)
        degrees = list(G.degree)
        assert len(degrees) == len(nodes) and all(n is m for (n, _), m in zip(degrees, nodes))
        for u, v in G._native_edge_view_list(False, False, None):
            assert any(u is m for m in nodes)
