"""Copies of graphs whose edge dicts were all handed out and then some of them
filled (or filled and emptied again): every pattern of filled dicts (none,
all, single ones at either end and where the 64-dict read-ahead stops, runs,
scattered ones) gives a copy whose every edge dict equals its source's, is its
own object, and whose pickled bytes are those of a copy of the same graph
filled through fresh dicts."""
import pickle

import pytest

import quorbel_plexanth._vko as vko

CLASSES = (vko.Graph, vko.DiGraph, vko.MultiGraph, vko.MultiDiGraph)
EDGES = 150
PATTERNS = {
    "none": lambda n: [], "all": lambda n: range(n), "first": lambda n: [0], "last": lambda n: [n - 1],
    "read_ahead_edges": lambda n: [n - 66, n - 65, n - 64, n - 63], "first_run": lambda n: range(70),
    "last_run": lambda n: range(n - 70, n), "every_third": lambda n: range(1, n, 3),
    "all_but_first": lambda n: range(1, n),
}


def build(cls):
    g = cls()
    for i in range(EDGES):
        g.add_edge(i % 37, (i * 7 + 3) % 41)
    return g


def edge_dicts(g):
    if g.is_multigraph():
        return [(u, v, k, d) for u, v, k, d in g.edges(keys=True, data=True)]
    return [(u, v, None, d) for u, v, d in g.edges(data=True)]


def edge_dict(g, u, v, k):
    return g[u][v][k] if g.is_multigraph() else g[u][v]


@pytest.mark.parametrize("emptied", [False, True], ids=["filled", "filled_then_emptied"])
@pytest.mark.parametrize("pattern", sorted(PATTERNS))
@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
def test_copy_reads_runs_of_empty_and_filled_dicts(cls, pattern, emptied):
    g = build(cls)
    listed = edge_dicts(g)
    filled = set(PATTERNS[pattern](len(listed)))
    for i, (_, _, _, d) in enumerate(listed):
        if i in filled:
            d["w"] = i
            if emptied:
                d.clear()
    fresh = build(cls)
    for i, (u, v, k, _) in enumerate(listed):
        if i in filled and not emptied:
            edge_dict(fresh, u, v, k)["w"] = i
    expected = pickle.dumps(fresh.copy(), 4)
    for _ in range(2):
        c = g.copy()
        assert pickle.dumps(c, 4) == expected
        for u, v, k, d in listed:
            mine = edge_dict(c, u, v, k)
            assert mine == d and mine is not d
        u, v, k, d = listed[0]
        d["late"] = 1
        assert "late" not in edge_dict(c, u, v, k)
        del d["late"]
