"""Stoer-Wagner minimum cuts and the phase record: worked values, the weight
rules of each function, refusals, then seeded weighted graphs against the
brute-force minimum cut."""
import itertools
import math
import random

import pytest

import quorbel_plexanth._vko as vko
from plexanth.exception import PlexanthError

MAX = 1.7976931348623157e308


def build(cls, edges, nodes=()):
    g = cls()
    g.add_nodes_from(nodes)
    for e in edges:
        if len(e) == 3:
            g.add_edge(e[0], e[1], weight=e[2])
        else:
            g.add_edge(*e)
    return g


# ---- stoer_wagner ----


@pytest.mark.parametrize(
    "cls, edges, nodes, want",
    [
        (vko.Graph, [("a", "b", 3)], (), (3.0, (["b"], ["a"]))),
        (vko.Graph, [], ("a", "b"), (0.0, (["b"], ["a"]))),
        (vko.Graph, [("a", "b", 2), ("c", "d", 5)], (), (0.0, (["c", "d"], ["a", "b"]))),  # not connected
        (vko.Graph, [("a", "b", 3), ("a", "a", 100), ("b", "b", -4)], (), (3.0, (["b"], ["a"]))),  # self-loops
        # the best cut starts unset: the first phase records its cut
        (vko.Graph, [("a", "b", MAX)], (), (MAX, (["b"], ["a"]))),
        (vko.DiGraph, [("a", "b"), ("b", "a")], (), (1.0, (["b"], ["a"]))),
        (vko.MultiGraph, [("a", "b", 2), ("a", "b", 7)], (), (2.0, (["b"], ["a"]))),
        # a path of equal weights: every phase cuts 1.0, the first one decides
        (vko.Graph, [(0, 1), (1, 2), (2, 3)], (), (1.0, ([3], [0, 1, 2]))),
    ],
)
def test_stoer_wagner_worked(cls, edges, nodes, want):
    assert vko.stoer_wagner(build(cls, edges, nodes)) == want


@pytest.mark.parametrize(
    "w, counts",
    [(-5, 1.0), ("2.5", 2.5), ("x", 1.0), (None, 1.0), (math.inf, 1.0), (math.nan, 1.0), (True, 1.0),
     (0, 0.0), (4, 4.0), ({"a": 1}, 1.0)],
)
def test_stoer_wagner_weight_rule(w, counts):
    # a - b carries w, b - c weighs 10: the cut is the a - b edge unless w is heavier
    g = vko.Graph()
    if w is None:
        g.add_edge("a", "b")
    else:
        g.add_edge("a", "b", weight=w)
    g.add_edge("b", "c", weight=10)
    value, (first, second) = vko.stoer_wagner(g)
    assert value == counts
    assert sorted(first + second) == ["a", "b", "c"]


def test_stoer_wagner_weight_name():
    g = build(vko.Graph, [])
    g.add_edge("a", "b", cost=5)
    g.add_edge("b", "c", cost=1)
    assert vko.stoer_wagner(g, weight="cost")[0] == 1.0
    assert vko.stoer_wagner(g)[0] == 1.0  # no "weight": every edge 1.0


@pytest.mark.parametrize(
    "args, exc, text",
    [
        ((build(vko.Graph, []),), PlexanthError, "stoer_wagner requires a connected graph with >= 2 nodes"),
        ((build(vko.Graph, [], ("a",)),), PlexanthError, "stoer_wagner requires a connected graph with >= 2 nodes"),
        ((build(vko.Graph, [("a", "b")]), None), TypeError, "weight"),
        (({},), TypeError, "expected Graph, DiGraph, MultiGraph, or MultiDiGraph"),
    ],
)
def test_stoer_wagner_refusals(args, exc, text):
    with pytest.raises(exc) as info:
        vko.stoer_wagner(*args)
    assert text in str(info.value)


def brute_min_cut(n, weights, nodes=None):
    nodes = list(range(n)) if nodes is None else nodes
    best = math.inf
    for mask in range(1, 2 ** (len(nodes) - 1)):
        side = {v for i, v in enumerate(nodes) if mask >> i & 1}
        best = min(best, sum(w for (u, v), w in weights.items() if (u in side) != (v in side)))
    return best


def random_weighted(rng, n):
    weights = {}
    for u, v in itertools.combinations(range(n), 2):
        if rng.random() < 0.5:
            weights[(u, v)] = rng.choice([1, 2, 3, 0.5, 7])
    g = vko.Graph()
    g.add_nodes_from(rng.sample(range(n), n))  # node order differs from labels
    for (u, v), w in weights.items():
        g.add_edge(u, v, weight=w)
    return g, weights


def test_stoer_wagner_seeded_against_brute_force():
    rng = random.Random(113)
    for _ in range(40):
        n = rng.randint(2, 9)
        g, weights = random_weighted(rng, n)
        value, (first, second) = vko.stoer_wagner(g)
        assert value == brute_min_cut(n, weights)
        assert sorted(first + second) == list(range(n)) and first and second
        side = set(first)
        assert sum(w for (u, v), w in weights.items() if (u in side) != (v in side)) == value
        assert vko.stoer_wagner(g) == (value, (first, second))  # reproducible


# ---- stoer_wagner_phases ----


@pytest.mark.parametrize(
    "edges, nodes, want",
    [
        ([("a", "b", 2)], (), (2.0, [("a", "b")], 0, ["a", "b"])),
        ([("a", "b", 1), ("b", "c", 1), ("a", "c", 1)], (), (2.0, [("b", "c"), ("a", "b")], 0, ["a", "b", "c"])),
        ([("a", "b", 1), ("b", "c", 1), ("a", "a", -1)], (), (1.0, [("b", "c"), ("a", "b")], 0, ["a", "b", "c"])),
        ([("a", "b", 1), ("b", "c", 2)], ("z",), (1.0, [("b", "c"), ("a", "b")], 1, ["a", "b", "c"])),  # z left out
        ([("a", "b", "2.5"), ("b", "c", "x")], (), (1.0, [("b", "c"), ("a", "b")], 0, ["a", "b", "c"])),
        ([("a", "b", math.inf)], (), (math.inf, [("a", "b")], 0, ["a", "b"])),
    ],
)
def test_phases_worked(edges, nodes, want):
    g = build(vko.Graph, edges, nodes)
    assert vko.stoer_wagner_phases(g) == want


def test_phases_show_row_objects_for_every_class():
    for cls in (vko.Graph, vko.DiGraph, vko.MultiGraph, vko.MultiDiGraph):
        g = build(cls, [(1, 2, 3), (2, 3, 1)])
        value, contractions, best, nodes = vko.stoer_wagner_phases(g)
        assert value == 1.0 and nodes == [1, 2, 3] and all(type(x) is int for x in nodes)
        assert [x for pair in contractions for x in pair] == [2, 3, 1, 2]


@pytest.mark.parametrize(
    "edges, nodes, text",
    [
        ([("a", "b", 1), ("b", "c", -1)], (), "graph has a negative-weighted edge."),
        ([], tuple("abcde"), "graph has less than two nodes."),
        ([("a", "a", 3)], ("b",), "graph has less than two nodes."),
        ([("a", "b", 1), ("c", "d", 1)], (), "graph is not connected."),
        ([("a", "b", 1), ("b", "c", math.nan)], (), "graph has a NaN-weighted edge."),
        # the edge walk meets the NaN pair first
        ([("a", "b", math.nan), ("b", "c", -1)], (), "graph has a NaN-weighted edge."),
    ],
)
def test_phases_refusals_change_nothing(edges, nodes, text):
    g = build(vko.Graph, edges, nodes)
    before = (list(g.nodes), [(u, v, dict(d)) for u, v, d in g.edges(data=True)])
    with pytest.raises(PlexanthError) as info:
        vko.stoer_wagner_phases(g)
    assert str(info.value) == text
    assert (list(g.nodes), [(u, v, dict(d)) for u, v, d in g.edges(data=True)]) == before


def test_phases_argument_refusals():
    with pytest.raises(TypeError, match="weight"):
        vko.stoer_wagner_phases(build(vko.Graph, [("a", "b")]), weight=1)
    with pytest.raises(TypeError, match="expected Graph"):
        vko.stoer_wagner_phases([])


def test_phases_seeded_value_is_the_minimum_cut():
    rng = random.Random(114)
    checked = 0
    for _ in range(40):
        n = rng.randint(2, 9)
        g, weights = random_weighted(rng, n)
        try:
            value, contractions, best, nodes = vko.stoer_wagner_phases(g)
        except PlexanthError as e:
            assert str(e) in ("graph is not connected.", "graph has less than two nodes.")
            continue
        checked += 1
        assert sorted(nodes) == sorted({x for e in weights for x in e})
        assert len(contractions) == len(nodes) - 1
        # isolated nodes take no part
        assert value == brute_min_cut(n, weights, nodes)
        if len(nodes) == n:
            assert value == vko.stoer_wagner(g)[0]
        # best_phase: the earliest phase whose cut is the value, so rebuilding
        # the merged group of its first node crosses exactly that weight
        groups = {x: {x} for x in nodes}
        for i, (u, v) in enumerate(contractions):
            if i == best:
                side = groups[v]
                assert sum(w for (a, b), w in weights.items() if (a in side) != (b in side)) == value
            groups[u] |= groups.pop(v)
    assert checked > 10
