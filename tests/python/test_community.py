"""Modularity, Louvain, greedy modularity and label propagation: the
documented cases as tables, the weight reader shared by the three weighted
functions, argument order and refusals with the graph left as it was, then
oracles on seeded weighted graphs (a numpy modularity sum, and Python models
of Louvain, greedy agglomeration and label propagation)."""
import heapq
import math
import random

import numpy as np
import pytest

import quorbel_plexanth._vko as vko
from graph_helpers import canonical_key
from plexanth.algorithms.community.quality import NotAPartition

CLASSES = (vko.Graph, vko.DiGraph, vko.MultiGraph, vko.MultiDiGraph)


def graph(edges=(), nodes=(), cls=vko.Graph):
    g = cls()
    g.add_nodes_from(nodes)
    g.add_edges_from(edges)
    return g


def state(g):
    return list(g.nodes(data=True)), list(map(repr, g.edges(data=True)))


PATH4 = graph([(0, 1), (1, 2), (2, 3)])
TWO_TRIANGLES = graph([(0, 1), (1, 2), (0, 2), (3, 4), (4, 5), (3, 5)])


# ---- modularity ----


@pytest.mark.parametrize(
    "g, parts, kw, want",
    [
        (graph(), [], {}, 0.0),
        (graph(nodes=[1, 2, 3]), [[1], [2, 3]], {}, 0.0),
        (PATH4, [{0, 1}, {2, 3}], {}, 1 / 6),
        (PATH4, [{0, 1}, {2, 3}], {"resolution": 0}, 2 / 3),
        (PATH4, [{0, 1, 2, 3}], {}, 0.0),
        (PATH4, [{0, 1}, set(), {2, 3}], {}, 1 / 6),
        # a self-loop is one entry of its node's row: its weight counts once
        # in the degree and is A(u, u): k = (2, 1), T = 3, (1 - 4/3 - 1/3) / 3
        (graph([(0, 1), (0, 0)]), [{0}, {1}], {}, -2 / 9),
        (graph([(0, 1), (0, 0)]), [{0, 1}], {}, 0.0),
        (graph([(0, 0), (1, 1)]), [{0}, {1}], {}, 0.5),
        (graph([(0, 1)], cls=vko.DiGraph), [{0}, {1}], {}, -0.5),
        (graph([(0, 1, {"weight": 0}), (1, 2, {"weight": 0})]), [{0}, {1, 2}], {}, 0.0),
    ],
)
def test_modularity_values(g, parts, kw, want):
    assert vko.modularity(g, parts, **kw) == pytest.approx(want, abs=1e-12)


@pytest.mark.parametrize(
    "g, parts",
    [
        (graph(), [[1]]),
        (PATH4, [{0, 1}, {2}]),  # a node in no community
        (PATH4, [[0, 1, 1], [2, 3]]),  # listed twice in one community
        (PATH4, [[0, 1], [1, 2, 3]]),  # listed in two
        (PATH4, [[0, 1], [2, 3, 7]]),  # a member that is not a node
    ],
)
def test_modularity_refuses_non_partitions(g, parts):
    before = state(g)
    with pytest.raises(NotAPartition) as e:
        vko.modularity(g, parts)
    assert str(e.value) == f"{parts} is not a valid partition of the graph {type(g).__name__} with " \
                           f"{g.number_of_nodes()} nodes and {g.number_of_edges()} edges"
    assert state(g) == before


def test_modularity_message_names_class_and_caller_objects():
    g = graph([(0, 1), (1, 2), (2, 3)], cls=vko.MultiDiGraph)
    with pytest.raises(NotAPartition, match=r"^\[\{0, 1\}, \{2\}\] is not a valid partition of the graph "
                                            r"MultiDiGraph with 4 nodes and 3 edges$"):
        vko.modularity(g, [{0, 1}, {2}])


# ---- the shared weight reader ----

# (stored weight, the number it counts as)
WEIGHTS = [(-3, 1.0), (float("nan"), 1.0), (float("inf"), 1.0), (-float("inf"), 1.0), ({"a": 1}, 1.0),
           ("abc", 1.0), ("2.5", 2.5), (True, 1.0), (False, 0.0), (0, 0.0), (7, 7.0), (0.25, 0.25)]


def weighted_path(w):
    return graph([(0, 1, {"weight": 3.0}), (1, 2, {"weight": w}), (2, 3, {"weight": 1.0}), (3, 0)])


@pytest.mark.parametrize("stored, counted", WEIGHTS, ids=repr)
def test_weight_reader_is_shared(stored, counted):
    g, h = weighted_path(stored), weighted_path(counted)
    parts = [{0, 1}, {2, 3}]
    assert vko.modularity(g, parts) == vko.modularity(h, parts)
    for seed in (None, 3):
        assert vko.louvain_communities(g, seed=seed) == vko.louvain_communities(h, seed=seed)
    assert vko.greedy_modularity_communities(g) == vko.greedy_modularity_communities(h)


def test_weights_are_read_after_pending_edits():
    g = graph([(1, 2), (2, 3), (3, 4)])
    first = vko.modularity(g, [[1, 2], [3, 4]])
    g[2][3]["weight"] = 40
    assert vko.modularity(g, [[1, 2], [3, 4]]) != first
    h = graph([(1, 2), (2, 3, {"weight": 40}), (3, 4)])
    assert vko.modularity(g, [[1, 2], [3, 4]]) == vko.modularity(h, [[1, 2], [3, 4]])
    assert vko.louvain_communities(g) == vko.louvain_communities(h)
    assert vko.greedy_modularity_communities(g) == vko.greedy_modularity_communities(h)


@pytest.mark.parametrize("edit", [
    lambda g: g.add_edge(2, 3, weight=40),
    lambda g: g.add_edges_from([(2, 3, {"weight": 40})]),
    lambda g: g.edges[2, 3].update(weight=40),
    lambda g: (g.remove_edge(2, 3), g.add_edge(2, 3, weight=40)),
])
def test_modularity_sees_weight_edits_between_calls(edit):
    # The weighted rows of one call must not answer the next after an edit.
    g = graph([(1, 2), (2, 3), (3, 4), (4, 1)])
    parts = [[1, 2], [3, 4]]
    first = vko.modularity(g, parts)
    edit(g)
    want = vko.modularity(graph([(1, 2), (2, 3, {"weight": 40}), (3, 4), (4, 1)]), parts)
    assert want != first
    assert vko.modularity(g, parts) == want


def test_modularity_members_found_alike_by_key_and_by_lookup_table():
    # Enough lookups build the graph's node tables for exact ints and strs;
    # the answers and refusals must not change once they answer.
    r = random.Random(7)
    nodes = list(range(300)) + [f"s{i}" for i in range(100)]
    r.shuffle(nodes)
    edges = [(nodes[i], nodes[r.randrange(i)]) for i in range(1, len(nodes))]
    g, fresh = graph(edges, nodes), lambda: graph(edges, nodes)
    parts = [nodes[i::5] for i in range(5)]
    want = vko.modularity(fresh(), parts)
    bad = [parts[:4] + [parts[4] + [extra]] for extra in (10**6, 2**70, "zz", 1.0, True, -1)]
    bad.append(parts[:4] + [parts[4][1:]])
    for _ in range(4):
        assert vko.modularity(g, parts) == want
        for b in bad:
            with pytest.raises(NotAPartition):
                vko.modularity(g, b)
    # int subclasses and equal-valued objects go by their keys
    assert vko.modularity(graph([(True, 2)]), [[True], [2]]) == vko.modularity(graph([(1, 2)]), [[1], [2]])


def test_multigraph_projections():
    # Louvain keeps the least parallel weight, greedy the first edge's.
    m = graph([(0, 1, {"weight": 50}), (0, 1, {"weight": 1}), (1, 2), (2, 3), (3, 0, {"weight": 2})],
              cls=vko.MultiGraph)
    least = graph([(0, 1, {"weight": 1}), (1, 2), (2, 3), (3, 0, {"weight": 2})])
    first = graph([(0, 1, {"weight": 50}), (1, 2), (2, 3), (3, 0, {"weight": 2})])
    assert vko.louvain_communities(m) == vko.louvain_communities(least)
    assert vko.greedy_modularity_communities(m) == vko.greedy_modularity_communities(first)
    assert vko.modularity(m, [{0, 1}, {2, 3}]) == vko.modularity(first, [{0, 1}, {2, 3}])


# ---- documented cases of the three finders ----


# Keys alike in their first eight bytes (every str key starts "str:"), keys
# that are another's prefix or differ past it, bytes past 0x7f.
MEMBER_NAMES = [
    ["node_with_a_long_prefix_%d" % i for i in (3, 12, 1, 27, 100, 2, 11)],
    ["a", "a\x00", "a\x00b", "", "\x00", "é", "ÿ", "\U0001f600", "Z", "z"],
    ["abcdefgh", "abcdefgh\x00", "abcdefghi", "abcdefgg\xff", "abcdefgi", "abcdefg"],
    [10, 9, -1, 100, 1000000000, 123456789, 12345678, 123456780, "9", "10"],
]


@pytest.mark.parametrize("names", MEMBER_NAMES)
@pytest.mark.parametrize("finder", [vko.louvain_communities, vko.greedy_modularity_communities,
                                    vko.label_propagation_communities])
def test_members_in_key_byte_order(names, finder):
    # A complete graph is one community, its members in key byte order.
    g = vko.Graph()
    g.add_nodes_from(names)
    g.add_edges_from((u, v) for i, u in enumerate(names) for v in names[i + 1:])
    assert finder(g) == [sorted(names, key=canonical_key)]


def test_louvain_cases():
    assert vko.louvain_communities(graph()) == []
    assert vko.louvain_communities(graph(nodes=[3, 1, 2])) == [[3], [1], [2]]
    assert vko.louvain_communities(graph([(0, 1, {"weight": 0}), (1, 2, {"weight": 0})])) == [[0], [1], [2]]
    assert vko.louvain_communities(graph([(0, 0), (1, 1)])) == [[0], [1]]
    assert vko.louvain_communities(TWO_TRIANGLES) == [[0, 1, 2], [3, 4, 5]]
    assert vko.louvain_communities(graph([(9, 10)])) == [[10, 9]]
    d = graph([(0, 1), (1, 2), (2, 0), (3, 4), (4, 5), (5, 3)], cls=vko.DiGraph)
    assert vko.louvain_communities(d) == [[0, 1, 2], [3, 4, 5]]


def test_greedy_cases():
    assert vko.greedy_modularity_communities(graph()) == []
    assert vko.greedy_modularity_communities(graph(nodes=[2, 1])) == [[2], [1]]
    assert vko.greedy_modularity_communities(graph([(0, 1), (2, 3)])) == [[0, 1], [2, 3]]
    assert vko.greedy_modularity_communities(graph([(0, 1), (1, 2)])) == [[0, 1, 2]]
    assert vko.greedy_modularity_communities(graph([(0, 1), (1, 2)]), resolution=50) == [[0], [1], [2]]
    assert vko.greedy_modularity_communities(graph([(1, 2), (2, 10)])) == [[1, 10, 2]]
    # equal sizes come by earliest node in node order, not by key
    assert vko.greedy_modularity_communities(graph([("b", "c"), ("a", "d")])) == [["b", "c"], ["a", "d"]]
    # the empty weight name reads no attribute
    g = graph([(0, 1, {"": 100}), (1, 2), (2, 3)])
    assert vko.greedy_modularity_communities(g, weight="") == vko.greedy_modularity_communities(
        graph([(0, 1), (1, 2), (2, 3)]), weight="")


@pytest.mark.parametrize(
    "edges, resolution, expected",
    [
        # a gain of exactly zero, of either sign, still merges
        ([(0, 1, {"weight": 0.0}), (2, 3)], 1.0, [[0, 1], [2, 3]]),
        ([(0, 1, {"weight": -0.0}), (2, 3)], 1.0, [[0, 1], [2, 3]]),
        ([(0, 1, {"weight": 0}), (1, 2, {"weight": 0}), (3, 4)], 0.0, [[0, 1, 2], [3, 4]]),
        # every later gain negative: the merges stop with gains still listed
        ([(0, 1), (1, 2), (2, 0), (2, 3), (3, 4), (4, 5), (5, 3)], 1.0, [[0, 1, 2], [3, 4, 5]]),
        ([(0, 1), (1, 2), (2, 0), (2, 3), (3, 4), (4, 5), (5, 3)], 0.0, [[0, 1, 2, 3, 4, 5]]),
    ],
)
def test_greedy_zero_and_negative_gains(edges, resolution, expected):
    g = graph(edges)
    assert vko.greedy_modularity_communities(g, resolution=resolution) == expected
    assert expected == greedy_model(g, resolution)


def test_label_propagation_cases():
    assert vko.label_propagation_communities(graph()) == []
    assert vko.label_propagation_communities(graph([(0, 1)])) == [[0, 1]]
    assert vko.label_propagation_communities(TWO_TRIANGLES) == [[0, 1, 2], [3, 4, 5]]
    assert vko.label_propagation_communities(graph(nodes=[9, 10])) == [[10], [9]]
    d = graph([(0, 1), (1, 2), (2, 0), (3, 4)], cls=vko.DiGraph)
    assert vko.label_propagation_communities(d) == [[0, 1, 2], [3, 4]]


def test_louvain_max_level_and_threshold():
    g = ring_of_cliques(6, 4)
    one = vko.louvain_communities(g, max_level=1)
    assert len(one) >= len(vko.louvain_communities(g))
    assert vko.louvain_communities(g, threshold=1e9) == one


# ---- arguments: conversion order, refusals, the graph unchanged ----


def failing(members):
    yield from members
    raise ValueError("community ends badly")


@pytest.mark.parametrize(
    "call, exc, text",
    [
        (lambda g: vko.modularity("x", [], resolution="r"), TypeError, "argument 'resolution'"),
        (lambda g: vko.modularity("x", [], weight=None), TypeError, "argument 'weight'"),
        (lambda g: vko.modularity("x", 5), TypeError, "expected Graph, DiGraph, MultiGraph, or MultiDiGraph"),
        (lambda g: vko.modularity(g, 5), TypeError, "not iterable"),
        (lambda g: vko.modularity(g, [5]), TypeError, "not iterable"),
        (lambda g: vko.modularity(g, [[0], failing([1, [2], "x"])]), ValueError, "community ends badly"),
        (lambda g: vko.modularity(g, [failing([0, 1, 2]), 5]), ValueError, "community ends badly"),
        (lambda g: vko.louvain_communities("x", weight=None, resolution="r"), TypeError, "argument 'weight'"),
        (lambda g: vko.louvain_communities("x", resolution=None), TypeError, "argument 'resolution'"),
        (lambda g: vko.louvain_communities("x", threshold=None), TypeError, "argument 'threshold'"),
        (lambda g: vko.louvain_communities("x", max_level="a", seed="s"), TypeError, "argument 'max_level'"),
        (lambda g: vko.louvain_communities("x", seed=random.Random(1)), TypeError, "argument 'seed'"),
        (lambda g: vko.louvain_communities(g, max_level=0, seed=-1), OverflowError, ""),
        (lambda g: vko.louvain_communities("x", max_level=0), TypeError, "expected Graph"),
        (lambda g: vko.louvain_communities(g, max_level=0), ValueError,
         "max_level argument must be a positive integer or None"),
        (lambda g: vko.louvain_communities(g, max_level=-4), ValueError,
         "max_level argument must be a positive integer or None"),
        (lambda g: vko.greedy_modularity_communities("x", resolution="r", weight=None), TypeError,
         "argument 'resolution'"),
        (lambda g: vko.greedy_modularity_communities("x", weight=3), TypeError, "argument 'weight'"),
        (lambda g: vko.label_propagation_communities(None), TypeError, "expected Graph"),
    ],
)
def test_argument_order_and_refusals(call, exc, text):
    g = graph([(0, 1, {"weight": 2}), (1, 2)])
    before = state(g)
    with pytest.raises(exc) as e:
        call(g)
    assert text in str(e.value)
    assert state(g) == before


@pytest.mark.parametrize("cls", CLASSES)
def test_classes_answer_in_node_objects(cls):
    g = graph([("a", "b"), ("b", "c"), ("c", "a"), ("x", "y")], cls=cls)
    assert sorted(map(sorted, vko.louvain_communities(g))) == [["a", "b", "c"], ["x", "y"]]
    assert sorted(map(sorted, vko.greedy_modularity_communities(g))) == [["a", "b", "c"], ["x", "y"]]
    assert vko.label_propagation_communities(g) == [["a", "b", "c"], ["x", "y"]]
    assert vko.modularity(g, [["a", "b", "c"], ["x", "y"]]) > 0


# ---- oracles ----


def ring_of_cliques(k, size):
    g = vko.Graph()
    for c in range(k):
        base = c * size
        g.add_edges_from((base + i, base + j) for i in range(size) for j in range(i + 1, size))
        g.add_edge(base, ((c + 1) % k) * size + 1)
    return g


def seeded_graph(seed, n=24, p=0.18, loops=True):
    r = random.Random(seed)
    nodes = list(range(n))
    r.shuffle(nodes)
    g = vko.Graph()
    g.add_nodes_from(nodes)
    for i in range(n):
        for j in range(i, n):
            if (i != j or loops) and r.random() < (p if i != j else 0.05):
                w = r.choice([1, 2, 3, 0.5, 4.25, 0, -1])
                g.add_edge(nodes[i], nodes[j], weight=w)
    return g


def weight_of(d):
    w = d.get("weight", 1.0)
    return 1.0 if (w < 0 or not math.isfinite(w)) else float(w)


def key_sorted(c):
    return sorted(c, key=str)


@pytest.mark.parametrize("seed", range(8))
def test_modularity_matches_numpy_sum(seed):
    g = seeded_graph(seed)
    r = random.Random(seed)
    nodes = list(g.nodes)
    idx = {v: i for i, v in enumerate(nodes)}
    labels = np.array([r.randrange(4) for _ in nodes])
    parts = [[v for v in nodes if labels[idx[v]] == c] for c in range(4)]
    u, v, w = zip(*((idx[a], idx[b], weight_of(d)) for a, b, d in g.edges(data=True)))
    u, v, w = np.array(u), np.array(v), np.array(w)
    # k(u): a self-loop counts once; S: twice the weight inside a community
    # between two members, once a member's self-loop.
    loop = u == v
    k = np.bincount(u, w, len(nodes)) + np.bincount(v, np.where(loop, 0.0, w), len(nodes))
    total = k.sum()
    for gamma in (0.0, 0.5, 1.0, 2.0):
        inner = labels[u] == labels[v]
        S = np.bincount(labels[u][inner], np.where(loop, w, 2 * w)[inner], 4)
        K = np.bincount(labels, k, 4)
        want = (S / total - gamma * (K / total) ** 2).sum()
        assert vko.modularity(g, parts, resolution=gamma) == pytest.approx(want, abs=1e-12)


def modularity_in_order(g, parts, resolution):
    """The pair sum as the definition orders it, in the interpreter's floats:
    k(u) the weights of u's edges (a self-loop once), A(u, v) the edge's
    weight, each community's members u then v in the order given."""
    k = {v: 0.0 for v in g}
    a = {}
    for x, y, d in g.edges(data=True):
        w = weight_of(d)
        k[x] += w
        if x != y:
            k[y] += w
        a[x, y] = a[y, x] = w
    return pair_sum(parts, k, a, sum(k.values()), resolution)


def pair_sum(parts, k, a, total, resolution):
    acc = 0.0
    for members in parts:
        for u in members:
            for v in members:
                acc = acc + (a.get((u, v), 0.0) - ((k[u] * resolution) * k[v]) / total)
    return acc / total


@pytest.mark.parametrize("seed", range(6))
@pytest.mark.parametrize("blocks", [1, 3, 7])
def test_modularity_sums_pairs_in_the_given_order(seed, blocks):
    # Weights whose degree sums are exact, self-loops, communities of odd and
    # even sizes (and an empty one) in a shuffled member order: the value is
    # the interpreter's own pair sum to the last bit.
    g = seeded_graph(seed, n=40, p=0.3)
    r = random.Random(seed)
    nodes = list(g)
    r.shuffle(nodes)
    parts = [nodes[c::blocks] for c in range(blocks)] + [[]]
    for gamma in (1.0, 0.0, 0.7, 2.5):
        assert vko.modularity(g, parts, resolution=gamma).hex() == modularity_in_order(g, parts, gamma).hex()


@pytest.mark.parametrize("cls", [vko.Graph, vko.DiGraph, vko.MultiGraph, vko.MultiDiGraph])
@pytest.mark.parametrize("seed", range(4))
def test_modularity_without_edge_attributes_every_class(cls, seed):
    # No edge carries an attribute, so every weight is 1.0: any class, its
    # edges both ways, repeated and looped, gives the interpreter's own pair
    # sum over its undirected simple edges; an attribute on one edge (not the
    # weight) changes nothing.
    r = random.Random(seed)
    n = 30
    edges = [(r.randrange(n), r.randrange(n)) for _ in range(70)]
    g, simple = cls(), vko.Graph()
    for h in (g, simple):
        h.add_nodes_from(r.sample(range(n), n) if h is g else range(n))
        h.add_edges_from(edges)
    nodes = list(range(n))
    r.shuffle(nodes)
    parts = [nodes[c::4] for c in range(4)]
    want = [modularity_in_order(simple, parts, gamma).hex() for gamma in (1.0, 0.3)]
    assert [vko.modularity(g, parts, resolution=gamma).hex() for gamma in (1.0, 0.3)] == want
    g.add_edge(*edges[0], colour="red")
    assert [vko.modularity(g, parts, resolution=gamma).hex() for gamma in (1.0, 0.3)] == want


def modularity_in_row_order(g, parts, resolution):
    """modularity_in_order with k(u) added up in u's neighbour order from
    -0.0, and the total over the nodes in node order: with weights whose sums
    round, the bits depend on these orders."""
    k = {}
    for u in g:
        s = -0.0
        for d in g.adj[u].values():
            s = s + weight_of(d)
        k[u] = s
    total = -0.0
    for u in g:
        total = total + k[u]
    if total == 0.0:
        return 0.0
    a = {}
    for x, y, d in g.edges(data=True):
        a[x, y] = a[y, x] = weight_of(d)
    return pair_sum(parts, k, a, total, resolution)


def shuffle_storage(g, r):
    # Edges removed and put back the other way round: their rows keep their
    # places while the edges move in storage.
    edges = list(g.edges(data=True))
    for x, y, d in r.sample(edges, len(edges) // 3):
        g.remove_edge(x, y)
        g.add_edge(y, x, **d)


def drop_edges(g, r):
    g.remove_edges_from(r.sample(list(g.edges), g.number_of_edges() // 4))


def drop_nodes(g, r):
    g.remove_nodes_from(r.sample(list(g), 5))


def edit_weights(g, r):
    for x, y in r.sample(list(g.edges), 10):
        g[x][y]["weight"] = r.random() * 3


@pytest.mark.parametrize("change", [None, shuffle_storage, drop_edges, drop_nodes, edit_weights])
@pytest.mark.parametrize("seed", range(4))
def test_modularity_weights_summed_in_row_order(change, seed):
    # Float weights whose sums round, self-loops, an isolated node: the
    # degrees and the total are added up in row and node order, before and
    # after changes that move edges in storage, and on repeated calls.
    r = random.Random(seed)
    g = vko.Graph()
    g.add_nodes_from(r.sample(range(60), 60))
    for _ in range(260):
        x, y = r.randrange(59), r.randrange(59)
        if x != y or r.random() < 0.3:
            g.add_edge(x, y, weight=r.random())
    first = True
    for _ in range(2):
        nodes = list(g)
        r.shuffle(nodes)
        parts = [nodes[c::5] for c in range(5)]
        for gamma in (1.0, 0.7):
            want = modularity_in_row_order(g, parts, gamma).hex()
            assert vko.modularity(g, parts, resolution=gamma).hex() == want
            assert vko.modularity(g, parts, resolution=gamma).hex() == want
        if first and change:
            change(g, r)
        first = False


@pytest.mark.parametrize("change", [None, shuffle_storage, drop_nodes])
def test_modularity_weights_summed_in_row_order_on_a_large_graph(change):
    # Past the size from which the degrees are summed on the worker pool (the
    # nodes in bands, each band's rows fed from their own list): the same
    # bits as one walk in row order, on a graph made in one batch and after
    # changes that put rows out of storage order.
    r = random.Random(11)
    n = 5000
    rows = [(r.randrange(n), r.randrange(n), {"weight": r.random() * 3}) for _ in range(90000)]
    rows += [(x, x, {"weight": 0.25}) for x in range(0, n, 97)]
    g = vko.Graph(rows)
    if change:
        change(g, r)
    nodes = list(g)
    r.shuffle(nodes)
    parts = [nodes[c::150] for c in range(150)]
    want = modularity_in_row_order(g, parts, 1.0).hex()
    assert vko.modularity(g, parts).hex() == want
    assert vko.modularity(g, parts).hex() == want


def large_weighted_graph():
    r = random.Random(5)
    return vko.Graph((r.randrange(4000), r.randrange(4000), {"weight": r.random()}) for _ in range(80000))


def reading_calls_graph(g, parts):
    # The graph read by the caller's own code while its communities are read.
    for i, c in enumerate(parts):
        assert g.degree(c[0]) >= 0
        if i == 1:
            assert vko.modularity(g, parts) <= 1
        yield c


def reading_edits_graph(g, parts):
    yield parts[0]
    g.add_edge("new", "node")


def reading_fails(g, parts):
    yield parts[0]
    raise ValueError("community ends badly")


@pytest.mark.parametrize(
    "reader, exc",
    [(reading_calls_graph, None), (reading_edits_graph, RuntimeError), (reading_fails, ValueError)],
)
def test_modularity_communities_read_while_degrees_are_summed(reader, exc):
    # On a graph large enough for its weighted degrees to be summed while the
    # communities are read: the caller's code run by the reading may call on
    # the graph, edits are refused, and a failed read leaves the next call's
    # answer as a fresh graph's.
    g, plain = large_weighted_graph(), large_weighted_graph()
    nodes = list(g)
    parts = [nodes[c::40] for c in range(40)]
    want = vko.modularity(plain, parts).hex()
    before = state(g)
    if exc is None:
        assert vko.modularity(g, reader(g, parts)).hex() == want
    else:
        with pytest.raises(exc):
            vko.modularity(g, reader(g, parts))
    assert state(g) == before
    assert vko.modularity(g, parts).hex() == want


# -- Louvain model --


def level_stats(n, edges):
    deg, total, nbrs = [0.0] * n, 0.0, [[] for _ in range(n)]
    for a, b, w in edges:
        if a == b:
            deg[a] += w * 2
        else:
            deg[a] += w
            deg[b] += w
            nbrs[a].append((b, w))
            nbrs[b].append((a, w))
        total += w
    return deg, total, nbrs


def level_modularity(n, edges, comms, gamma):
    deg, m, _ = level_stats(n, edges)
    if m == 0:
        return 0.0
    of = {v: i for i, c in enumerate(comms) for v in c}
    K = [sum(deg[v] for v in c) for c in comms]
    L = [0.0] * len(comms)
    for a, b, w in edges:
        if a in of and of.get(a) == of.get(b):
            L[of[a]] += w
    q = -0.0
    for i in range(len(comms)):
        q += L[i] / m - ((K[i] / (m * 2)) * (K[i] / (m * 2))) * gamma
    return q


def louvain_model(g, resolution=1.0, threshold=1e-7, max_level=None, seed=None):
    nodes = list(g.nodes)
    if not nodes:
        return []
    idx = {v: i for i, v in enumerate(nodes)}
    n = len(nodes)
    members = [[i] for i in range(n)]
    edges = [(min(idx[a], idx[b]), max(idx[a], idx[b]), weight_of(d)) for a, b, d in g.edges(data=True)]
    names = lambda part: [key_sorted(nodes[i] for i in c) for c in part]  # noqa: E731
    if not edges:
        return names(members)
    mod = level_modularity(n, edges, members, resolution)
    rng = random.Random(seed) if seed is not None else None
    levels = 0
    while True:
        ln = len(members)
        deg, m, nbrs = level_stats(ln, edges)
        improvement = False
        if ln and m != 0:
            node2com = list(range(ln))
            cdeg = list(deg)
            order = list(range(ln))
            if rng and ln >= 2:
                rng.shuffle(order)
            seen = set()
            while tuple(node2com) not in seen:
                seen.add(tuple(node2com))
                moves = 0
                for u in order:
                    c0, d = node2com[u], deg[u]
                    links = {}
                    for v, w in nbrs[u]:
                        c = node2com[v]
                        links[c] = links[c] + w if c in links else w
                    cdeg[c0] -= d
                    remove = ((cdeg[c0] * resolution) * d) / ((m + m) * m) - links.get(c0, 0) / m
                    best_gain, best = 0.0, c0
                    for c, wc in links.items():
                        gain = (wc / m + remove) - ((cdeg[c] * resolution) * d) / ((m + m) * m)
                        if gain > best_gain:
                            best_gain, best = gain, c
                    cdeg[best] = d + cdeg[best]
                    if best != c0:
                        node2com[u] = best
                        moves += 1
                        improvement = True
                if not moves:
                    break
            groups = {}
            for i in range(ln):
                groups.setdefault(node2com[i], []).append(i)
            inner = [groups[c] for c in sorted(groups)]
        else:
            inner = [[i] for i in range(ln)]
        part = [sorted(x for i in c for x in members[i]) for c in inner]
        levels += 1
        if max_level is not None and levels >= max_level:
            return names(part)
        new_mod = level_modularity(ln, edges, inner, resolution)
        if not improvement or new_mod - mod <= threshold:
            return names(part)
        where = {i: k for k, c in enumerate(inner) for i in c}
        agg, at = [], {}
        for a, b, w in edges:
            a, b = sorted((where[a], where[b]))
            if (a, b) in at:
                agg[at[(a, b)]][2] += w
            else:
                at[(a, b)] = len(agg)
                agg.append([a, b, w])
        edges, members, mod = [tuple(e) for e in agg], part, new_mod


LOUVAIN_ARGS = [{}, {"seed": 0}, {"seed": 5}, {"seed": 2**32 + 5}, {"seed": 2**64 - 1},
                {"resolution": 0.4, "seed": 1}, {"resolution": 2.5}, {"threshold": 0.05, "seed": 7},
                {"max_level": 1, "seed": 3}, {"max_level": 2}]


@pytest.mark.parametrize("seed", range(6))
def test_louvain_matches_model(seed):
    g = seeded_graph(seed, n=40, p=0.1)
    for kw in LOUVAIN_ARGS:
        got = vko.louvain_communities(g, **kw)
        assert got == louvain_model(g, **kw), kw
        assert sorted(v for c in got for v in c) == sorted(g.nodes)
    rc = ring_of_cliques(8, 5)
    for kw in LOUVAIN_ARGS:
        assert vko.louvain_communities(rc, **kw) == louvain_model(rc, **kw), kw



WEIGHT_SETS = [[1], [0.1, 0.7, 1 / 3], [1, 5], [1e-3, 1e3, 2.5]]
# A node of weight 1e-20 moves without changing any total's bits.
TINY_WEIGHT_SETS = [[1e-20, 1], [1e-20, 1e-20, 1], [1e-18, 3, 1e-20]]
# Every weight drawn from [0, 1): totals change in their last bits on most visits.
UNIFORM_WEIGHTS = [[None]]


def stay_put_graph(seed, weight_sets):
    """A sparse seeded graph with few distinct weights: local moving runs
    many passes in which most nodes stay put while totals of the communities
    they meet keep changing (fractional weights change a total in its last
    bit when a node leaves and rejoins it)."""
    r = random.Random(seed)
    n = r.choice([12, 20, 40, 80])
    weights = r.choice(weight_sets)
    g = vko.Graph()
    g.add_nodes_from(range(n))
    for i in range(1, n):
        g.add_edge(i, r.randrange(i), weight=r.choice(weights) or r.random())
    for _ in range(r.randrange(0, 3 * n)):
        g.add_edge(r.randrange(n), r.randrange(n), weight=r.choice(weights) or r.random())
    kw = r.choice([{}, {"seed": seed}, {"resolution": r.choice([0.3, 1.6, 3.0])}, {"seed": seed, "resolution": 2.2}])
    return g, kw


@pytest.mark.parametrize("seed, weight_sets", [(75, WEIGHT_SETS), (91, WEIGHT_SETS), (223, WEIGHT_SETS),
                                               (322, WEIGHT_SETS), (5, WEIGHT_SETS), (83, TINY_WEIGHT_SETS),
                                               (4, UNIFORM_WEIGHTS), (12, UNIFORM_WEIGHTS), (30, UNIFORM_WEIGHTS)])
def test_louvain_matches_model_over_many_passes(seed, weight_sets):
    g, kw = stay_put_graph(seed, weight_sets)
    assert vko.louvain_communities(g, **kw) == louvain_model(g, **kw), kw


@pytest.mark.parametrize("seed, kw", [(1, {"seed": 3}), (2, {}), (3, {"seed": 8, "resolution": 1.7}),
                                      (27, {})])
def test_louvain_matches_model_with_hundreds_of_communities(seed, kw):
    # 700 nodes, unit weights: community numbers far apart share bits of any
    # fixed-size fold, and many passes leave most nodes where they are.
    r = random.Random(seed)
    n = 700
    g = vko.Graph()
    g.add_nodes_from(r.sample(range(n), n))
    for i in range(1, n):
        g.add_edge(i, r.randrange(i))
    for _ in range(2 * n):
        g.add_edge(r.randrange(n), r.randrange(n))
    assert vko.louvain_communities(g, **kw) == louvain_model(g, **kw)


def test_louvain_stops_when_an_assignment_comes_back():
    # Local moving returns to an assignment met at the start of an earlier
    # pass (found by search with the model): the level ends there.
    g = vko.Graph()
    g.add_nodes_from(range(5))
    g.add_weighted_edges_from([(0, 2, 0.7), (1, 2, 0.001), (2, 3, 4.25)])
    kw = {"resolution": 2.0, "seed": 3}
    assert vko.louvain_communities(g, **kw) == louvain_model(g, **kw) == [[0, 2], [1], [3], [4]]


# -- greedy model --


def greedy_model(g, resolution=1.0):
    nodes = list(g.nodes)
    n = len(nodes)
    if not n:
        return []
    idx = {v: i for i, v in enumerate(nodes)}
    edges = [(idx[a], idx[b], weight_of(d)) for a, b, d in g.edges(data=True)]
    m = 0.0
    for *_, w in edges:
        m += w
    if m == 0.0:
        return [[v] for v in nodes]
    a = [0.0] * n
    for u, v, w in edges:
        if u == v:
            a[u] += 2 * w
        else:
            a[u] += w
            a[v] += w
    a = [x / (m + m) for x in a]
    g2 = resolution + resolution
    rows = [{} for _ in range(n)]
    for u, v, w in edges:
        if u != v:
            dq = w / m - (a[u] * g2) * a[v]
            rows[u][v] = rows[u].get(v, 0.0) + dq
            rows[v][u] = rows[v].get(u, 0.0) + dq
    heap = [(-dq, c, d) for c in range(n) for d, dq in rows[c].items() if c < d]
    heapq.heapify(heap)
    alive, into = [True] * n, list(range(n))
    while heap:
        ndq, i, j = heapq.heappop(heap)
        dq = -ndq
        if not (alive[i] and alive[j]):
            continue
        if abs(rows[i].get(j, -math.inf) - dq) > 1e-12:
            continue
        if dq < 0:
            break
        alive[i] = False
        into[i] = j
        ai, aj = a[i], a[j]
        a[j] = ai + aj
        si = {k for k in rows[i] if k != j and alive[k]}
        sj = {k for k in rows[j] if k != i and alive[k]}
        row_i, rows[i] = rows[i], {}
        for k in si | sj:
            if k in si and k in sj:
                new = rows[j][k] + row_i[k]
            elif k in si:
                new = row_i[k] - a[k] * (aj * g2)
            else:
                new = rows[j][k] - a[k] * (ai * g2)
            rows[j][k] = rows[k][j] = new
            rows[k].pop(i, None)
            heapq.heappush(heap, (-new, min(j, k), max(j, k)))
        rows[j].pop(i, None)
    def root(v):
        while into[v] != v:
            v = into[v]
        return v

    label = [root(v) for v in range(n)]
    comms = [[nodes[v] for v in range(n) if label[v] == c] for c in range(n) if alive[c]]
    comms.sort(key=lambda c: (-len(c), idx[c[0]]))
    return [key_sorted(c) for c in comms]


@pytest.mark.parametrize("seed, n, p, gamma", [(11, 400, 0.02, 1.0), (12, 1200, 0.005, 1.0), (13, 1200, 0.005, 0.3)])
def test_greedy_matches_model_past_heap_thinning(seed, n, p, gamma):
    # Enough merges that the candidate heap is thinned of dead entries, the
    # larger graphs many times over.
    g = seeded_graph(seed, n=n, p=p, loops=False)
    assert g.number_of_edges() > 1000
    assert vko.greedy_modularity_communities(g, resolution=gamma) == greedy_model(g, gamma)


@pytest.mark.parametrize("seed", range(8))
def test_greedy_matches_model(seed):
    g = seeded_graph(seed, n=36, p=0.12)
    for gamma in (0.0, 0.5, 1.0, 3.0):
        got = vko.greedy_modularity_communities(g, resolution=gamma)
        assert got == greedy_model(g, gamma), gamma
        assert sorted(v for c in got for v in c) == sorted(g.nodes)


# -- label propagation model --


def label_propagation_model(g, sweeps=None):
    nodes = list(g.nodes)
    n = len(nodes)
    idx = {v: i for i, v in enumerate(nodes)}
    rows = [[idx[v] for v in g[u]] for u in nodes]
    colour = []
    for h in range(n):
        used = {colour[v] for v in rows[h] if v < h}
        colour.append(next(c for c in range(n + 1) if c not in used))
    classes = [[h for h in range(n) if colour[h] == c] for c in range(max(colour, default=-1) + 1)]
    label = list(range(n))
    for sweep in range(100):
        changed = False
        for cls in classes:
            for u in cls:
                if not rows[u]:
                    continue
                counts = {}
                for v in rows[u]:
                    counts[label[v]] = counts.get(label[v], 0) + 1
                top = max(counts.values())
                if counts.get(label[u], 0) != top:
                    label[u] = min(lb for lb, c in counts.items() if c == top)
                    changed = True
        if not changed:
            break
    if sweeps is not None:
        sweeps.append(sweep + 1)
    groups = {}
    for i in range(n):
        groups.setdefault(label[i], []).append(nodes[i])
    return sorted((key_sorted(c) for c in groups.values()), key=lambda c: str(c[0]))


def label_propagation_sweeps(g):
    sweeps = []
    label_propagation_model(g, sweeps)
    return sweeps[0]


@pytest.mark.parametrize("seed", range(8))
def test_label_propagation_matches_model(seed):
    g = seeded_graph(seed, n=50, p=0.08)
    got = vko.label_propagation_communities(g)
    assert got == label_propagation_model(g)
    assert sorted(v for c in got for v in c) == sorted(g.nodes)



def tree_plus_edges(seed, n, loops=()):
    # A random tree on shuffled names plus n random edges (and the given self-loops).
    r = random.Random(seed)
    names = list(range(n))
    r.shuffle(names)
    edges = [(names[r.randrange(i)], names[i]) for i in range(1, n)]
    edges += [(names[r.randrange(n)], names[r.randrange(n)]) for _ in range(n)]
    return graph(edges + [(v, v) for v in loops])


@pytest.mark.parametrize("seed, n, loops, sweeps", [
    (118, 400, (), 24), (108, 100, (), 12), (11, 200, (), 11), (108, 100, (3, 50, 97), None),
])
def test_label_propagation_matches_model_over_many_sweeps(seed, n, loops, sweeps):
    # Labels travel a few hops a sweep: most nodes are met again with no
    # neighbour changed since their last visit, while some far ends still move.
    g = tree_plus_edges(seed, n, loops)
    assert sweeps is None or label_propagation_sweeps(g) == sweeps
    assert vko.label_propagation_communities(g) == label_propagation_model(g)
