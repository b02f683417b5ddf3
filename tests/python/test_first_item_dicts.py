"""First G[u][v] (G[u][v][k] on a multigraph) of edges whose attributes sit in
the store only: the dict made shows the stored attributes, is the edge's live
dict from then on (the same object by every road, also after other edges
change and the by-index caches are dropped), and an edit reaches the store.
Seeded random graphs of int and str nodes, built by the constructor so that no
dict exists before the first look-up."""
import pickle
import random

import pytest

from quorbel_plexanth import _vko

CLASSES = [_vko.Graph, _vko.DiGraph, _vko.MultiGraph, _vko.MultiDiGraph]
NODES = {"int": lambda i: i, "str": lambda i: f"n{i}"}


def build(cls, kind, seed, n=60, m=200):
    rng = random.Random(seed)
    node = NODES[kind]
    rows = []
    for _ in range(m):
        u, v = node(rng.randrange(n)), node(rng.randrange(n))
        attrs = rng.choice([{}, {"weight": rng.random()}, {"w": rng.randrange(9), "a": "x"}])
        rows.append((u, v, attrs))
    return cls(rows), rows


def item(G, u, v):
    return G[u][v][0] if G.is_multigraph() else G[u][v]


def expected(cls, rows):
    """Each (u, v) pair's attributes, listed by another graph of the same rows."""
    H = cls(rows)
    if H.is_multigraph():
        return {(u, v): dict(d) for u, v, k, d in H.edges(keys=True, data=True) if k == 0}
    return {(u, v): dict(d) for u, v, d in H.edges(data=True)}


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("kind", sorted(NODES))
@pytest.mark.parametrize("seed", [1, 2])
def test_first_item_dict_is_the_stored_one_and_stays_live(cls, kind, seed):
    G, rows = build(cls, kind, seed)
    want = expected(cls, rows)
    pairs = list(want)
    random.Random(seed).shuffle(pairs)
    got = {}
    for u, v in pairs:
        d = item(G, u, v)
        assert d == want[(u, v)], (u, v)
        assert item(G, u, v) is d
        if not G.is_directed():
            assert item(G, v, u) is d
        got[(u, v)] = d
    # Another edge changes: the caches by index are dropped, the dicts stay the edges' own.
    first = pairs[0]
    kept = {p: d for p, d in got.items() if p != first and (G.is_directed() or p[::-1] != first)}
    G.remove_edge(*first)
    G.add_edge(*first)
    for (u, v), d in kept.items():
        assert item(G, u, v) is d
        d["mark"] = (u, v)
    # The edits reach the store: a copy and a pickled graph show them in dicts of their own.
    for H in (G.copy(), pickle.loads(pickle.dumps(G))):
        for (u, v), d in kept.items():
            assert item(H, u, v) == d
            assert item(H, u, v) is not d


def test_graph_dict_edited_after_a_sync_by_position_reaches_weighted_size():
    # Enough live dicts for the sync to write them by storage position; after
    # it, an edge handed out before and edited again must count as changed.
    G = _vko.Graph([(i, i + 1, {"weight": 1}) for i in range(100)])
    for i in range(80):
        G[i][i + 1]
    G._vko_sync_edge_attrs_to_inner()
    G[90][91]  # the graph is dirty again, with this edge exposed
    G[0][1]["weight"] = 1000
    assert G._weighted_size_fast("weight") == G.size(weight="weight") == 1099
    assert dict(G._native_weighted_degree("weight"))[0] == 1000
