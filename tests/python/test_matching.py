"""Matchings, edge and vertex covers and dominating sets: the documented cases
and texts, weights read as Python shows them, refusals that leave the graph
as it was, then oracles on seeded random graphs (exhaustive search, scipy's
bipartite matching, Python models of the greedy rules)."""
import itertools
import random

import numpy as np
import pytest
from scipy.sparse import csr_matrix
from scipy.sparse.csgraph import maximum_bipartite_matching

import quorbel_plexanth._vko as vko
from plexanth.exception import PlexanthError, PlexanthNotImplemented

cgse = vko.cgse
CLASSES = (vko.Graph, vko.DiGraph, vko.MultiGraph, vko.MultiDiGraph)
NOT_DIRECTED = "not implemented for directed type"


def graph(edges=(), nodes=(), cls=vko.Graph):
    g = cls()
    g.add_nodes_from(nodes)
    g.add_edges_from(edges)
    return g


def weighted(edges, cls=vko.Graph):
    g = cls()
    for u, v, w in edges:
        g.add_edge(u, v, weight=w)
    return g


def state(g):
    return (list(g.nodes(data=True)), sorted(map(repr, g.edges(data=True))))


PATH3 = graph([(1, 2), (2, 3)])

# ---------------------------------------------------------------------------
# The three matching tests


@pytest.mark.parametrize("g, matching, fn, expected", [
    (PATH3, {1: 2, 2: 1}, vko.is_matching, True),
    (PATH3, [(1, 2), (2, 3)], vko.is_matching, False),
    (PATH3, [[1, 2]], vko.is_matching, True),
    (PATH3, [(1, 2), (2, 1)], vko.is_matching, False),
    (PATH3, [(1, 2, "ignored")], vko.is_matching, True),
    (graph([(1, 1), (1, 2)]), [(1, 1)], vko.is_matching, False),
    (graph(), [], vko.is_matching, True),
    (graph(), [], vko.is_perfect_matching, True),
    (graph(nodes=[1, 2]), [], vko.is_maximal_matching, True),
    (graph([(1, 1)]), [], vko.is_maximal_matching, True),
    (PATH3, [], vko.is_maximal_matching, False),
    (PATH3, [(2, 3)], vko.is_maximal_matching, True),
    (graph([(1, 2), (2, 3), (3, 4)]), [(2, 3)], vko.is_maximal_matching, True),
    (graph([(1, 2), (2, 3), (3, 4)]), [(1, 2)], vko.is_maximal_matching, False),
    (graph([(1, 2), (2, 3), (3, 4)]), [(1, 2), (3, 4)], vko.is_perfect_matching, True),
    (graph([(1, 2)], nodes=[5]), [(1, 2)], vko.is_perfect_matching, False),
    (PATH3, [(1, 3)], vko.is_matching, False),
    (graph([(1, 2)], cls=vko.MultiGraph), [(2, 1)], vko.is_perfect_matching, True),
])
def test_matching_tests(g, matching, fn, expected):
    assert fn(g, matching) is expected


@pytest.mark.parametrize("g, matching, error, text", [
    (PATH3, [(1, 9)], PlexanthError, "matching contains edge (1, 9) with node not in G"),
    (PATH3, [("a", "z")], PlexanthError, "matching contains edge (str:1:a, str:1:z) with node not in G"),
    (PATH3, {1: 2, 2: 1, 3: None}, PlexanthError, "matching contains edge (3, None) with node not in G"),
    (PATH3, [(1,)], IndexError, None),
    (PATH3, 5, TypeError, None),
    (graph([(1, 2)], cls=vko.DiGraph), 5, PlexanthNotImplemented, NOT_DIRECTED),
    (graph([(1, 2)], cls=vko.MultiDiGraph), [(1, 9)], PlexanthNotImplemented, NOT_DIRECTED),
])
@pytest.mark.parametrize("fn", [vko.is_matching, vko.is_maximal_matching, vko.is_perfect_matching])
def test_matching_test_refusals(fn, g, matching, error, text):
    before = state(g)
    with pytest.raises(error) as info:
        fn(g, matching)
    if text is not None:
        assert str(info.value) == text
    assert state(g) == before


def test_mates_dict_that_changes_while_read():
    class Shrinking:
        def __init__(self, mates):
            self.mates = mates

        def __hash__(self):
            self.mates.clear()
            return 7

        def __eq__(self, other):
            return self is other

    mates = {}
    mates[1] = Shrinking(mates)
    mates[2] = 3
    g = graph([(1, 2)])
    with pytest.raises((PlexanthError, RuntimeError)):
        vko.is_matching(g, mates)


# ---------------------------------------------------------------------------
# Greedy maximal matching


@pytest.mark.parametrize("g, expected", [
    (graph([(1, 2), (2, 3), (3, 4)]), {(1, 2), (3, 4)}),
    (graph([("c", "x"), ("c", "y")]), {("c", "x")}),
    (graph([(1, 1), (2, 2)]), set()),
    (graph([("b", "a")]), {("b", "a")}),
    (graph([(2, 10)]), {(2, 10)}),
    (graph([(1, 2), (2, 3)], cls=vko.DiGraph), {(1, 2)}),
    (graph([(1, 2), (1, 2), (2, 3), (3, 4)], cls=vko.MultiDiGraph), {(1, 2), (3, 4)}),
    (graph(), set()),
])
def test_maximal_matching(g, expected):
    assert vko.maximal_matching(g) == expected


# ---------------------------------------------------------------------------
# Weighted matchings


@pytest.mark.parametrize("g, kwargs, fn, expected", [
    (graph([(2, 10)]), {}, vko.max_weight_matching, {(10, 2)}),
    (graph([(9, 10)]), {}, vko.min_weight_matching, {(10, 9)}),
    (graph([("b", "a")]), {}, vko.max_weight_matching, {("a", "b")}),
    (graph(nodes=[1, 2]), {}, vko.max_weight_matching, set()),
    (graph(nodes=[1, 2]), {}, vko.min_weight_matching, set()),
    (graph([(1, 1)]), {}, vko.min_weight_matching, set()),
    # A heavy middle edge beats both ends unless cardinality counts first.
    (weighted([(1, 2, 1), (2, 3, 5), (3, 4, 1)]), {}, vko.max_weight_matching, {(2, 3)}),
    (weighted([(1, 2, 1), (2, 3, 5), (3, 4, 1)]), {"maxcardinality": True}, vko.max_weight_matching,
     {(1, 2), (3, 4)}),
    (weighted([(1, 2, 1), (2, 3, 5), (3, 4, 1)]), {}, vko.min_weight_matching, {(1, 2), (3, 4)}),
    (weighted([(1, 2, 5), (2, 3, 1), (1, 3, 5), (3, 4, 5)]), {}, vko.min_weight_matching, {(1, 2), (3, 4)}),
    # The weight rule: text parsed, unreadable values and non-finite ones 1.0, bools 1 / 0.
    (weighted([(1, 2, "2.5"), (2, 3, 2), (3, 4, 0.1)]), {}, vko.max_weight_matching, {(1, 2), (3, 4)}),
    (weighted([(1, 2, "abc"), (2, 3, 1.5), (3, 4, 0.1)]), {}, vko.max_weight_matching, {(2, 3)}),
    (weighted([(1, 2, float("inf")), (2, 3, 1.5), (3, 4, 0.1)]), {}, vko.max_weight_matching, {(2, 3)}),
    (weighted([(1, 2, True), (2, 3, False), (3, 4, True)]), {}, vko.max_weight_matching, {(1, 2), (3, 4)}),
    # One transformed weight overflows: every integer weight becomes 0, cardinality still counts.
    (weighted([(1, 2, 1e308), (3, 4, -1e308)]), {}, vko.min_weight_matching, {(1, 2), (3, 4)}),
    (weighted([(1, 2, 1), (2, 3, 9), (3, 4, 1)]), {"weight": "other"}, vko.max_weight_matching, {(1, 2), (3, 4)}),
    (graph([(1, 2), (2, 3), (3, 4)], cls=vko.DiGraph), {}, vko.max_weight_matching, {(1, 2), (3, 4)}),
    (graph([(1, 2), (2, 3), (3, 4)], cls=vko.MultiDiGraph), {}, vko.min_weight_matching, {(1, 2), (3, 4)}),
])
def test_weighted_matchings(g, kwargs, fn, expected):
    assert fn(g, **kwargs) == expected


def test_weights_past_32_bits_are_scaled_not_clamped():
    path = [("a", "b", 3e9), ("b", "c", 1e10), ("c", "d", 3e9)]
    assert vko.max_weight_matching(weighted(path)) == {("b", "c")}
    assert vko.max_weight_matching(weighted(path), maxcardinality=True) == {("a", "b"), ("c", "d")}


@pytest.mark.parametrize("edges, fn, expected", [
    ([("a", "b", 1), ("a", "b", 10), ("b", "c", 5)], vko.max_weight_matching, {("a", "b")}),
    ([("a", "b", 10), ("a", "b", 1), ("b", "c", 5)], vko.min_weight_matching, {("a", "b")}),
    ([("a", "b", 10), ("a", "b", 1), ("b", "c", 5)], vko.max_weight_matching, {("a", "b")}),
])
def test_multigraph_pairs_weigh_their_best_parallel_edge(edges, fn, expected):
    assert fn(weighted(edges, vko.MultiGraph)) == expected


def test_weighted_functions_read_edited_weights():
    g = weighted([(1, 2, 1), (2, 3, 5), (3, 4, 1)])
    assert vko.max_weight_matching(g) == {(2, 3)}
    g[2][3]["weight"] = 0.5
    assert vko.max_weight_matching(g) == {(1, 2), (3, 4)}
    g[1][2]["weight"] = 9
    g[3][4]["weight"] = 9
    assert vko.min_weight_matching(g) == {(1, 2), (3, 4)}
    m = weighted([("a", "b", 1), ("b", "c", 5)], vko.MultiGraph)
    m["a"]["b"][0]["weight"] = 50
    assert vko.max_weight_matching(m) == {("a", "b")}
    # The edge cover's matching weighs by "weight" among maximum-cardinality matchings.
    square = weighted([(1, 2, 1), (2, 3, 5), (3, 4, 1), (4, 1, 5)])
    assert vko.min_edge_cover(square) == {(2, 3), (1, 4)}
    square[2][3]["weight"] = 0
    square[1][4]["weight"] = 0
    assert vko.min_edge_cover(square) == {(1, 2), (3, 4)}


@pytest.mark.parametrize("kwargs", [{"maxcardinality": 1}, {"weight": None}, {"weight": 3}])
def test_weighted_argument_refusals(kwargs):
    g = weighted([(1, 2, 1)])
    before = state(g)
    with pytest.raises(TypeError):
        vko.max_weight_matching(g, **kwargs)
    with pytest.raises(TypeError):
        vko.max_weight_matching("not a graph", **kwargs)
    assert state(g) == before


def test_weighted_matching_witnesses():
    g = weighted([(1, 2, 1), (2, 3, 5), (3, 4, 1)], vko.Graph)
    g.add_node(9)
    for fn, pairs in ((vko.max_weight_matching, 1), (vko.min_weight_matching, 2)):
        result, witnesses = cgse.collect_witnesses(lambda: fn(g))
        assert len(witnesses) == 1
        assert (witnesses[0].n, witnesses[0].m, witnesses[0].observed_count) == (5, 3, pairs)
    _, witnesses = cgse.collect_witnesses(lambda: vko.max_weight_matching(graph(nodes=[1])))
    assert [(w.n, w.m, w.observed_count) for w in witnesses] == [(1, 0, 0)]
    _, witnesses = cgse.collect_witnesses(lambda: vko.min_edge_cover(graph([(1, 2), (2, 3)])))
    assert [(w.n, w.m, w.observed_count) for w in witnesses] == [(3, 2, 1)]
    assert cgse.collect_witnesses(lambda: vko.maximal_matching(g))[1] == []


# ---------------------------------------------------------------------------
# Hopcroft-Karp


def indexed(edges, n):
    g = graph(nodes=range(n))
    g.add_edges_from(edges)
    return g


K22 = [(0, 2), (0, 3), (1, 2), (1, 3)]


@pytest.mark.parametrize("g, left, right, expected", [
    (indexed(K22, 4), [0, 1], [2, 3], [(0, 2), (1, 3), (2, 0), (3, 1)]),
    (indexed(K22, 4), [1, 0], [2, 3], [(1, 2), (0, 3), (2, 1), (3, 0)]),
    (indexed([(0, 1), (1, 2), (2, 3)], 4), [0, 2], [1, 3], [(0, 1), (2, 3), (1, 0), (3, 2)]),
    (indexed(K22, 5), [], [2, 3], []),
    (indexed([(0, 2)], 4), [0, 1], [2, 3], [(0, 2), (2, 0)]),
    (graph(K22 + K22, nodes=range(4), cls=vko.MultiGraph), [0, 1], [2, 3], [(0, 2), (1, 3), (2, 0), (3, 1)]),
])
def test_hopcroft_karp_orders(g, left, right, expected):
    assert list(vko.bipartite_hopcroft_karp_matching(g, left, right).items()) == expected


def test_hopcroft_karp_long_augmenting_path():
    # Each row lists its left neighbour first and the left side goes right to left, so the first
    # phase leaves node 0 free and the second augments along the whole path.
    k = 50_000
    g = indexed([(i, i + 1) for i in range(2 * k - 1)], 2 * k)
    mates = vko.bipartite_hopcroft_karp_matching(g, list(range(2 * k - 2, -1, -2)), list(range(1, 2 * k, 2)))
    assert len(mates) == 2 * k and mates[0] == 1 and mates[2 * k - 2] == 2 * k - 1


@pytest.mark.parametrize("g, left, right, error, text", [
    (indexed(K22, 4), [0, 9], [2, 3], IndexError, "node index 9 out of range"),
    (indexed(K22, 4), [0, 1], [4], IndexError, "node index 4 out of range"),
    (indexed(K22, 4), "01", [2, 3], TypeError, None),
    ("not a graph", "01", [2, 3], TypeError, "left"),
    (indexed(K22, 4), [-1], [2, 3], OverflowError, None),
    (graph(K22, nodes=range(4), cls=vko.DiGraph), [0, 1], [2, 3], PlexanthNotImplemented, NOT_DIRECTED),
])
def test_hopcroft_karp_refusals(g, left, right, error, text):
    with pytest.raises(error) as info:
        vko.bipartite_hopcroft_karp_matching(g, left, right)
    if text is not None:
        assert text in str(info.value)


# ---------------------------------------------------------------------------
# Edge covers


@pytest.mark.parametrize("g, edges, expected", [
    (graph(), [(1, 2)], True),
    (PATH3, [(1, 2), (2, 3)], True),
    (PATH3, [(1, 2)], False),
    (PATH3, [(1, 3)], False),
    (PATH3, [(1, 2, {}), (2, 3)], True),
    (PATH3, [(1, 2), (2, 3), (3, 2)], True),
    (PATH3, [], False),
    (graph([(1, 1), (2, 3)]), [(1, 1), (2, 3)], True),
    (PATH3, [(1, 2), (9, 3)], False),
])
def test_is_edge_cover(g, edges, expected):
    assert vko.is_edge_cover(g, edges) is expected


@pytest.mark.parametrize("g, edges, error", [
    (graph(), [[1, 2]], TypeError),
    (PATH3, [[1, 2]], TypeError),
    (PATH3, [(1,)], IndexError),
    (PATH3, 5, TypeError),
    (graph([(1, 2)], cls=vko.DiGraph), 5, PlexanthNotImplemented),
])
def test_is_edge_cover_refusals(g, edges, error):
    with pytest.raises(error):
        vko.is_edge_cover(g, edges)


@pytest.mark.parametrize("g, expected", [
    (graph([(1, 2), (2, 3), (3, 4)]), {(1, 2), (3, 4)}),
    (PATH3, {(1, 2), (2, 3)}),
    (graph([(2, 10)]), {(10, 2)}),
    (graph([(10, 2)]), {(10, 2)}),
    (graph(), set()),
    (graph([("v", "v"), ("x", "y")]), {("v", "v"), ("x", "y")}),
    (graph([(1, 2), (2, 3)], cls=vko.DiGraph), {(1, 2), (2, 3)}),
])
def test_min_edge_cover(g, expected):
    assert vko.min_edge_cover(g) == expected


def test_min_edge_cover_refuses_an_isolated_node():
    g = graph([(1, 2)], nodes=[3])
    before = state(g)
    with pytest.raises(PlexanthError) as info:
        vko.min_edge_cover(g)
    assert str(info.value) == "Graph has a node with no edge incident on it, so no edge cover exists."
    assert state(g) == before


# ---------------------------------------------------------------------------
# Vertex cover and dominating sets


def with_node_weights(edges, weights):
    g = graph(edges)
    for n, w in weights.items():
        g.nodes[n]["w"] = w
    return g


@pytest.mark.parametrize("g, weight, expected", [
    (graph([("a", "b")]), None, {"a"}),
    (with_node_weights([("a", "b")], {"a": 5, "b": 2}), "w", {"b"}),
    (with_node_weights([("a", "b")], {"a": 3, "b": 2}), "w", {"b"}),
    (graph([("a", "b"), ("a", "c"), ("b", "c")]), None, {"a", "b"}),
    (graph([("a", "b")], cls=vko.DiGraph), None, {"a"}),
    (graph([(1, 1)], nodes=[2]), None, {1}),
])
def test_min_weighted_vertex_cover(g, weight, expected):
    assert vko.min_weighted_vertex_cover(g, weight) == expected


def test_vertex_cover_reads_edited_node_weights():
    g = with_node_weights([("a", "b")], {"a": 1, "b": 2})
    assert vko.min_weighted_vertex_cover(g, "w") == {"a"}
    g.nodes["a"]["w"] = 7
    assert vko.min_weighted_vertex_cover(g, weight="w") == {"b"}
    with pytest.raises(TypeError):
        vko.min_weighted_vertex_cover(g, 3)


@pytest.mark.parametrize("g, fn, expected", [
    (graph([(1, 2), (2, 3), (3, 4), (4, 5)]), vko.dominating_set, [2, 4]),
    (graph([(1, 2), (2, 3), (3, 4)]), vko.dominating_set, [2, 4]),
    (graph([(0, 1), (0, 2), (0, 3)]), vko.dominating_set, [0]),
    (graph(nodes=[9, 10]), vko.dominating_set, [10, 9]),
    (graph(), vko.dominating_set, []),
    (graph(list(zip("abcd", "bcde"))), vko.connected_dominating_set_accel, ["b", "c", "d"]),
    (graph(), vko.connected_dominating_set_accel, []),
    (graph([(1, 2), (2, 3)], cls=vko.DiGraph), vko.connected_dominating_set_accel, [2]),
])
def test_dominating_sets(g, fn, expected):
    assert fn(g) == expected


@pytest.mark.parametrize("g, nbunch, expected", [
    (PATH3, [2], True),
    (PATH3, [1], False),
    (PATH3, [], False),
    (PATH3, ["x"], False),
    (graph(), ["x"], True),
    (graph([(1, 1)], nodes=[2]), [2], False),
])
def test_is_dominating_set(g, nbunch, expected):
    assert vko.is_dominating_set(g, nbunch) is expected


@pytest.mark.parametrize("call", [
    lambda g: vko.dominating_set(g),
    lambda g: vko.is_dominating_set(g, [1]),
    lambda g: vko.is_edge_cover(g, [(1, 2)]),
])
def test_domination_refuses_directed(call):
    with pytest.raises(PlexanthNotImplemented, match=NOT_DIRECTED):
        call(graph([(1, 2)], cls=vko.DiGraph))


# ---------------------------------------------------------------------------
# Oracles on seeded random graphs


def random_graph(rng, n, m, weights=None):
    g = graph(nodes=range(n))
    for _ in range(m):
        u, v = rng.randrange(n), rng.randrange(n)
        if u != v:
            if weights:
                g.add_edge(u, v, weight=rng.randint(*weights))
            else:
                g.add_edge(u, v)
    return g


def all_matchings(edges):
    """(cardinality, weight) of every matching, by exhaustive search."""
    out = []

    def go(k, used, count, weight):
        if k == len(edges):
            out.append((count, weight))
            return
        go(k + 1, used, count, weight)
        u, v, w = edges[k]
        if u not in used and v not in used:
            go(k + 1, used | {u, v}, count + 1, weight + w)

    go(0, frozenset(), 0, 0)
    return out


def weight_of(g, matching):
    return sum(g[u][v].get("weight", 1) for u, v in matching)


def assert_matching(g, matching):
    seen = set()
    for u, v in matching:
        assert g.has_edge(u, v) and u not in seen and v not in seen and u != v
        seen |= {u, v}


@pytest.mark.parametrize("seed", range(25))
def test_weighted_matchings_against_exhaustive_search(seed):
    rng = random.Random(seed)
    g = random_graph(rng, rng.randint(3, 9), rng.randint(3, 14), weights=(-3, 20) if seed % 4 == 0 else (1, 20))
    edges = [(u, v, d.get("weight", 1)) for u, v, d in g.edges(data=True)]
    every = all_matchings(edges)
    best_weight = max(w for _, w in every)
    nu = max(c for c, _ in every)
    best_card = max(w for c, w in every if c == nu)
    least_card = min(w for c, w in every if c == nu)
    for result, count, weight in (
        (vko.max_weight_matching(g), None, best_weight),
        (vko.max_weight_matching(g, True), nu, best_card),
        (vko.min_weight_matching(g), nu, least_card),
    ):
        assert_matching(g, result)
        assert weight_of(g, result) == weight
        if count is not None:
            assert len(result) == count
    if all(d > 0 for d in dict(g.degree()).values()):
        cover = vko.min_edge_cover(g)
        assert vko.is_edge_cover(g, list(cover))
        assert len(cover) == g.number_of_nodes() - nu
    assert vko.is_maximal_matching(g, vko.maximal_matching(g))


@pytest.mark.parametrize("seed", range(6))
def test_large_weights_against_exhaustive_search(seed):
    rng = random.Random(100 + seed)
    g = graph(nodes=range(8))
    for _ in range(12):
        u, v = rng.sample(range(8), 2)
        g.add_edge(u, v, weight=rng.uniform(1e9, 1e11))
    edges = [(u, v, d["weight"]) for u, v, d in g.edges(data=True)]
    best = max(w for _, w in all_matchings(edges))
    assert weight_of(g, vko.max_weight_matching(g)) == pytest.approx(best, rel=1e-6)


@pytest.mark.parametrize("seed", range(10))
def test_hopcroft_karp_size_against_scipy(seed):
    rng = random.Random(seed)
    a, b = rng.randint(1, 30), rng.randint(1, 30)
    g = graph(nodes=range(a + b))
    pairs = {(rng.randrange(a), a + rng.randrange(b)) for _ in range(rng.randint(0, 3 * (a + b)))}
    g.add_edges_from(pairs)
    mates = vko.bipartite_hopcroft_karp_matching(g, list(range(a)), list(range(a, a + b)))
    for u, v in mates.items():
        assert mates[v] == u and g.has_edge(u, v)
    rows, cols = zip(*pairs) if pairs else ((), ())
    m = csr_matrix((np.ones(len(rows)), (np.array(rows, dtype=int), np.array(cols, dtype=int) - a)), shape=(a, b))
    expected = int((maximum_bipartite_matching(m, perm_type="column") >= 0).sum())
    assert len(mates) == 2 * expected


def model_maximal_matching(g):
    order = list(g)
    index = {n: i for i, n in enumerate(order)}
    matched, out = set(), set()
    for u in order:
        if u in matched:
            continue
        for v in g[u]:
            if index[v] > index[u] and v not in matched:
                matched |= {u, v}
                out.add((u, v))
                break
    return out


def model_dominating_set(g):
    dominated, out = set(), []
    while len(dominated) < len(g):
        best, gain = None, 0
        for u in g:
            if u in dominated:
                continue
            here = 1 + sum(1 for v in g[u] if v not in dominated)
            if here > gain:
                best, gain = u, here
        out.append(best)
        dominated |= {best} | set(g[best])
    return sorted(out, key=str)


def model_vertex_cover(g, costs):
    order = list(g)
    index = {n: i for i, n in enumerate(order)}
    cost, cover = dict(costs), set()
    for j in order:
        for k in g[j]:
            if j in cover:
                break
            if index[k] < index[j] or k in cover:
                continue
            if cost[j] <= cost[k]:
                cover.add(j)
                cost[k] -= cost[j]
            else:
                cover.add(k)
                cost[j] -= cost[k]
    return cover


def model_connected_dominating_set(g):
    order = list(g)
    if not order:
        return []
    start = max(reversed(order), key=lambda u: len(g[u]))
    start = [u for u in order if len(g[u]) == len(g[start])][-1]
    members, s = [start], {start} | set(g[start])
    while len(s) < len(g):
        best, gain = None, 0
        for d in members:
            for w in g[d]:
                if w in members:
                    continue
                here = sum(1 for x in g[w] if x not in s) + (w not in s)
                if here > gain:
                    best, gain = w, here
        if best is None:
            break
        members.append(best)
        s |= {best} | set(g[best])
    return sorted(members, key=str)


@pytest.mark.parametrize("seed", range(20))
def test_greedy_rules_against_models(seed):
    rng = random.Random(seed)
    n = rng.randint(1, 40)
    g = random_graph(rng, n, rng.randint(0, 3 * n))
    for _ in range(rng.randint(0, 2)):
        u = rng.randrange(n)
        g.add_edge(u, u)
    keyed = sorted(g, key=str)  # integer keys sort by their decimal text
    assert vko.maximal_matching(g) == model_maximal_matching(g)
    ds = vko.dominating_set(g)
    assert ds == model_dominating_set(g) and ds == sorted(ds, key=lambda x: keyed.index(x))
    assert vko.is_dominating_set(g, ds)
    costs = {u: rng.randint(1, 9) for u in g}
    for u, c in costs.items():
        g.nodes[u]["c"] = c
    cover = vko.min_weighted_vertex_cover(g, "c")
    assert cover == model_vertex_cover(g, costs)
    assert all(u in cover or v in cover for u, v in g.edges())
    cds = vko.connected_dominating_set_accel(g)
    assert cds == model_connected_dominating_set(g)
