"""Weighted shortest paths: Dijkstra, Bellman-Ford, negative cycles, Johnson
and Floyd-Warshall, over Graph and DiGraph."""
import math
import pickle
import random

import numpy as np
import pytest
from scipy.sparse import csr_matrix
from scipy.sparse import csgraph

import quorbel_plexanth._vko as vko
from plexanth.exception import (NodeNotFound, PlexanthError, PlexanthNoPath,
                                PlexanthNotImplemented, PlexanthUnbounded)

CLASSES = [vko.Graph, vko.DiGraph]


def build(cls, edges):
    g = cls()
    for u, v, w in edges:
        if w is None:
            g.add_edge(u, v)
        else:
            g.add_edge(u, v, weight=w)
    return g


def snapshot(g):
    return vko.all_pairs_dijkstra(g), g._vko_edge_attr_dict_fast(0, 1)


def path_weight(g, path, weights):
    total = 0
    for u, v in zip(path, path[1:]):
        total += weights[(u, v)]
    return total


# ---- worked examples ----

def test_triangle_tie_keeps_direct_edge():
    g = build(vko.Graph, [("a", "b", 1), ("b", "c", 1), ("a", "c", 2)])
    assert vko.dijkstra_path(g, "a", "c") == ["a", "c"]


def test_bidirectional_path_graph():
    g = build(vko.Graph, [("s", "x", 1), ("x", "t", 1)])
    assert vko.bidirectional_dijkstra(g, "s", "t") == (2.0, True, ["s", "x", "t"])


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize("weights, expected", [
    ((1, 3), (4, int)),
    ((1, 3.0), (4.0, float)),
    ((None, 3), (4, int)),
])
def test_path_length_int_and_float(cls, weights, expected):
    g = build(cls, [(0, 1, weights[0]), (1, 2, weights[1])])
    value = vko.dijkstra_path_length(g, 0, 2)
    assert value == expected[0] and type(value) is expected[1]
    dist = vko.single_source_dijkstra_path_length(g, 0)
    assert type(dist[2]) is expected[1]
    assert type(vko.single_source_dijkstra(g, 0)[0][2]) is expected[1]
    assert type(vko.all_pairs_dijkstra_path_length(g)[0][2]) is expected[1]
    # multi-source distances are always floats
    assert type(vko.multi_source_dijkstra_path_length(g, [0])[2]) is float
    # bidirectional: float distance, flag for integer weights
    d, flag, path = vko.bidirectional_dijkstra(g, 0, 2)
    assert (type(d), flag, path) == (float, expected[1] is int, [0, 1, 2])


def test_all_pairs_dijkstra_int_rule():
    # One float weight anywhere makes every non-zero distance a float.
    g = build(vko.Graph, [(0, 1, 1), (1, 2, 2), (3, 4, 2.0), (4, 5, 0)])
    res = vko.all_pairs_dijkstra(g)
    assert res[0][0] == {0: 0, 1: 1.0, 2: 3.0}
    assert [type(x) for x in res[0][0].values()] == [int, float, float]
    assert res[4][0][5] == 0 and type(res[4][0][5]) is int
    assert res[0][1] == {0: [0], 1: [0, 1], 2: [0, 1, 2]}
    lengths = vko.all_pairs_dijkstra_path_length(g)
    assert type(lengths[0][2]) is int and type(lengths[3][4]) is float


def test_cutoff_keeps_equal_distance():
    g = build(vko.Graph, [("a", "b", 2), ("a", "c", 2.5)])
    for cutoff in (2, 2.0):
        assert vko.single_source_dijkstra_path_length(g, "a", cutoff=cutoff) == {"a": 0, "b": 2}


def test_single_target_directed_and_undirected():
    d = build(vko.DiGraph, [("a", "b", 1), ("b", "c", 2), ("c", "d", 1)])
    assert vko.single_target_dijkstra_path_length(d, "c") == {"c": 0, "b": 2, "a": 3}
    g = build(vko.Graph, [("a", "b", 1), ("b", "c", 2)])
    assert vko.single_target_dijkstra_path_length(g, "c") == vko.single_source_dijkstra_path_length(g, "c")


def test_predecessor_lists_all_equal_paths():
    g = build(vko.Graph, [("s", "a", 1), ("s", "b", 1), ("a", "t", 1), ("b", "t", 1)])
    pred, dist = vko.dijkstra_predecessor_and_distance(g, "s")
    assert pred == {"s": [], "a": ["s"], "b": ["s"], "t": ["a", "b"]}
    assert dist == {"s": 0, "a": 1, "b": 1, "t": 2}


def test_multi_source():
    g = build(vko.Graph, [(0, 1, 1), (1, 2, 1), (2, 3, 1)])
    dist, paths = vko.multi_source_dijkstra(g, [0, 3])
    assert dist == {0: 0.0, 3: 0.0, 1: 1.0, 2: 1.0}
    assert paths == {0: [0], 3: [3], 1: [0, 1], 2: [3, 2]}
    assert vko.multi_source_dijkstra(g, []) == ({}, {})
    assert vko.multi_source_dijkstra_path_length(g, []) == {}
    with pytest.raises(NodeNotFound, match="Source '9' is not in G"):
        vko.multi_source_dijkstra(g, [0, 9])


def test_display_objects_come_back():
    g = vko.Graph()
    g.add_edge(1, 2, weight=1)
    dist, paths = vko.single_source_dijkstra(g, 1.0)
    first = next(iter(dist))
    assert type(first) is float and paths[2][0] is first
    first = next(iter(vko.multi_source_dijkstra_path_length(g, [1.0, 1])))
    assert type(first) is float
    first = next(iter(vko.single_source_bellman_ford_path_length(g, 1.0)))
    assert type(first) is float


@pytest.mark.parametrize("cls", CLASSES)
def test_live_weight_edit_is_seen(cls):
    g = build(cls, [("a", "b", 1), ("b", "c", 1), ("a", "c", 5)])
    g._vko_edge_attr_dict_fast("a", "b")["weight"] = 10
    assert vko.dijkstra_path(g, "a", "c") == ["a", "c"]
    assert vko.dijkstra_path_length(g, "a", "c") == 5
    assert vko.bidirectional_dijkstra(g, "a", "c")[2] == ["a", "c"]
    assert vko.single_source_dijkstra_path_length(g, "a")["b"] == (6 if cls is vko.Graph else 10)
    assert vko.bellman_ford_path_length(g, "a", "c") == 5.0


# ---- errors ----

@pytest.mark.parametrize("call, exc, text", [
    (lambda g: vko.dijkstra_path(g, 7, 8), NodeNotFound, "Source 7 is not in G"),
    (lambda g: vko.dijkstra_path(g, 0, 8), NodeNotFound, "Target 8 is not in G"),
    (lambda g: vko.dijkstra_path_length(g, "x", 0), NodeNotFound, "Source 'x' is not in G"),
    (lambda g: vko.bidirectional_dijkstra(g, 0, 7), NodeNotFound, "Target '7' is not in G"),
    (lambda g: vko.single_source_dijkstra(g, 7), NodeNotFound, "Source '7' is not in G"),
    (lambda g: vko.single_target_dijkstra_path_length(g, 7), NodeNotFound, "Target '7' is not in G"),
    (lambda g: vko.dijkstra_path(g, 0, 5), PlexanthNoPath, "No path between 0 and 5."),
    (lambda g: vko.dijkstra_path_length(g, 0, 5), PlexanthNoPath, "No path between 0 and 5."),
    (lambda g: vko.bidirectional_dijkstra(g, 0, 5), PlexanthNoPath, "No path between 0 and 5."),
    (lambda g: vko.dijkstra_path_to_target(g, 0, 5, "weight"), PlexanthNoPath, "No path to 5."),
    (lambda g: vko.bellman_ford_path(g, 0, 5), PlexanthNoPath, "No path between 0 and 5."),
    (lambda g: vko.bellman_ford_path(g, 7, 0), NodeNotFound, "Source 7 is not in G"),
    (lambda g: vko.single_source_bellman_ford(g, 7), NodeNotFound, "Source '7' is not in G"),
    (lambda g: vko.dijkstra_path(g, 0, 1, None), TypeError, "weight"),
    (lambda g: vko.single_source_dijkstra(g, 0, weight=None), TypeError, "weight"),
    (lambda g: vko.all_pairs_dijkstra(g, len), TypeError, "weight"),
    (lambda g: vko.bellman_ford_path(g, 0, 1, weight=3), TypeError, "weight"),
    (lambda g: vko.floyd_warshall_dense(g, None), TypeError, "weight"),
    (lambda g: vko.dijkstra_path(object(), 0, 1), TypeError,
     "expected Graph, DiGraph, MultiGraph, or MultiDiGraph"),
])
@pytest.mark.parametrize("cls", CLASSES)
def test_error_texts(cls, call, exc, text):
    g = build(cls, [(0, 1, 1)])
    g.add_node(5)
    before = snapshot(g)
    with pytest.raises(exc, match=text.replace(".", r"\.").replace("(", r"\(")):
        call(g)
    assert snapshot(g) == before


def test_bidirectional_str_texts():
    g = vko.Graph()
    g.add_edge("a", "b")
    g.add_node("z")
    with pytest.raises(PlexanthNoPath, match=r"^No path between a and z\.$"):
        vko.bidirectional_dijkstra(g, "a", "z")
    with pytest.raises(PlexanthNoPath, match=r"^No path between str:1:a and str:1:z\.$"):
        vko.dijkstra_path(g, "a", "z")


# ---- Bellman-Ford and negative cycles ----

def test_bellman_ford_negative_edge():
    edges = [("a", "b", 1), ("b", "c", -1)]
    g = build(vko.Graph, edges)
    for call in (vko.single_source_bellman_ford, vko.single_source_bellman_ford_path,
                 vko.single_source_bellman_ford_path_length):
        with pytest.raises(PlexanthUnbounded, match=r"^Negative cycle detected\.$"):
            call(g, "a")
    for call in (vko.bellman_ford_path, vko.bellman_ford_path_length):
        with pytest.raises(PlexanthUnbounded, match=r"^Negative cost cycle detected\.$"):
            call(g, "a", "c")
    with pytest.raises(PlexanthUnbounded, match=r"^Negative cycle detected\.$"):
        vko.all_pairs_bellman_ford_path_length(g)
    d = build(vko.DiGraph, edges)
    assert vko.bellman_ford_path(d, "a", "c") == ["a", "b", "c"]
    assert vko.bellman_ford_path_length(d, "a", "c") == 0.0
    dist, paths = vko.single_source_bellman_ford(d, "a")
    assert dist == {"a": 0.0, "b": 1.0, "c": 0.0} and paths["c"] == ["a", "b", "c"]
    assert vko.bellman_ford_path_length(d, "a", "a") == 0.0
    assert vko.bellman_ford_path(d, "a", "a") == ["a"]


def test_negative_cycles():
    g = build(vko.Graph, [("a", "b", -1)])
    assert vko.find_negative_cycle(g, "a") == ["b", "a", "b"]
    assert vko.negative_edge_cycle(g) is True
    for w in (0, -0.0, None):
        assert vko.negative_edge_cycle(build(vko.Graph, [("a", "b", w)])) is False
    with pytest.raises(PlexanthError, match=r"^No negative cycle found\.$"):
        vko.find_negative_cycle(build(vko.Graph, [("a", "b", 2)]), "a")
    with pytest.raises(PlexanthError, match=r"^No negative cycle found\.$"):
        vko.find_negative_cycle(g, "zz")
    with pytest.raises(PlexanthNotImplemented, match="not implemented for directed type"):
        vko.negative_edge_cycle(vko.DiGraph())
    with pytest.raises(PlexanthNotImplemented, match="not implemented for directed type"):
        vko.find_negative_cycle(vko.DiGraph(), "a")


def test_find_negative_cycle_off_the_chain():
    # The first violating arc after the passes leads to the source, which has
    # no predecessor: the answer must still be a closed negative cycle.
    weights = {("s", "a"): 1, ("a", "b"): -1}
    g = build(vko.Graph, [(u, v, w) for (u, v), w in weights.items()])
    cycle = vko.find_negative_cycle(g, "s")
    assert cycle[0] == cycle[-1] and len(cycle) >= 3
    sym = {**weights, **{(v, u): w for (u, v), w in weights.items()}}
    assert all(p in sym for p in zip(cycle, cycle[1:]))
    assert path_weight(g, cycle, sym) < 0


def test_johnson_and_floyd_warshall_texts():
    with pytest.raises(PlexanthNotImplemented, match="not implemented for undirected type"):
        vko.johnson_path_directed(vko.Graph())
    with pytest.raises(PlexanthNotImplemented, match="not implemented for directed type"):
        vko.floyd_warshall(vko.DiGraph())
    d = vko.DiGraph()
    d.add_edge("a", "a", weight=-1)
    with pytest.raises(PlexanthUnbounded, match=r"^Negative cycle detected\.$"):
        vko.johnson_path_directed(d)
    assert vko.johnson_path_directed(vko.DiGraph()) == {}


def test_floyd_warshall_examples():
    g = build(vko.Graph, [("a", "b", 1), ("b", "c", 2)])
    g.add_node("z")
    pred, dist = vko.floyd_warshall_predecessor_and_distance(g)
    assert dist["a"]["c"] == 3.0 and pred["a"]["c"] == "b"
    assert dist["a"]["z"] == math.inf and pred["z"] == {}
    assert vko.floyd_warshall(vko.Graph()) == {}
    d = build(vko.DiGraph, [("a", "b", 2)])
    assert vko.floyd_warshall_dense(d, "weight") == (2, [0.0, 2.0, math.inf, 0.0])
    assert vko.floyd_warshall_dense(vko.Graph(), "weight") == (0, [])


@pytest.mark.parametrize("value, expected", [
    (True, 1.0), (float("nan"), math.inf), (float("inf"), math.inf), (-1, -1.0), (2.5, 2.5)])
def test_floyd_warshall_dense_weights(value, expected):
    d = build(vko.DiGraph, [("a", "b", value)])
    assert vko.floyd_warshall_dense(d, "weight")[1][1] == expected


def test_floyd_warshall_dense_str_weight_raises():
    d = build(vko.DiGraph, [("a", "b", "3")])
    with pytest.raises(TypeError):
        vko.floyd_warshall_dense(d, "weight")


# ---- oracle on seeded random graphs ----

def random_graph(cls, seed, n=30, m=80, low=1, high=10, as_float=False):
    rng = random.Random(seed)
    g = cls()
    g.add_nodes_from(range(n))
    weights = {}
    for _ in range(m):
        u, v = rng.randrange(n), rng.randrange(n)
        if u == v or (u, v) in weights:
            continue
        w = rng.uniform(low, high) if as_float else rng.randint(low, high)
        g.add_edge(u, v, weight=w)
        weights[(u, v)] = w
        if cls is vko.Graph:
            weights[(v, u)] = w
    return g, weights


def matrix(n, weights):
    rows, cols, data = [], [], []
    for (u, v), w in weights.items():
        rows.append(u)
        cols.append(v)
        data.append(w)
    return csr_matrix((data, (rows, cols)), shape=(n, n))


def check_paths(paths, dist_row, weights):
    for t, p in paths.items():
        assert math.isclose(path_weight(None, p, weights), dist_row[t], abs_tol=1e-9)


def weights_homed(cls, seed, home, reorder, n=40, m=160):
    """A graph of distinct float weights held where `home` says: the stored maps
    of a graph made from attributed edges, the weight column that
    add_weighted_edges_from fills, or live edge dicts (every third edge's dict
    handed out, a few of them edited). With `reorder`, a third of the edges
    are removed and put back shuffled, so the rows no longer list edges in
    the order the edges are stored. Returns the graph and {(u, v): weight}."""
    rng = random.Random(seed)
    triples = {}
    while len(triples) < m:
        u, v = rng.randrange(n), rng.randrange(n)
        if u != v and (u, v) not in triples and (cls is vko.DiGraph or (v, u) not in triples):
            triples[(u, v)] = rng.uniform(0.5, 10)
    if home == "stored":
        g = cls([(u, v, {"weight": w}) for (u, v), w in triples.items()])
    else:
        g = cls()
        g.add_weighted_edges_from((u, v, w) for (u, v), w in triples.items())
    if reorder:
        gone = rng.sample(sorted(triples), m // 3)
        for u, v in gone:
            g.remove_edge(u, v)
        rng.shuffle(gone)
        for u, v in gone:
            g.add_edge(u, v, weight=triples[(u, v)])
    if home == "live":
        for k, (u, v) in enumerate(sorted(triples)):
            if k % 3 == 0:
                if k % 9 == 0:
                    triples[(u, v)] = g[u][v]["weight"] = rng.uniform(0.5, 10)
                assert g[u][v]["weight"] == triples[(u, v)]
    weights = dict(triples)
    if cls is vko.Graph:
        weights.update({(v, u): w for (u, v), w in triples.items()})
    return g, weights


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize("home", ["stored", "column", "live"])
@pytest.mark.parametrize("reorder", [False, True])
def test_dijkstra_path_weighs_every_edge_by_its_own_weight(cls, home, reorder):
    # The first search on a graph reads every edge's weight by the edge's
    # storage position: a weight read for the wrong edge makes some path
    # cost more than the true distance.
    g, weights = weights_homed(cls, 7, home, reorder)
    ref = csgraph.dijkstra(matrix(40, weights), directed=True)
    for s in range(0, 40, 3):
        for t in range(40):
            if not np.isfinite(ref[s, t]):
                continue
            path = vko.dijkstra_path(g, s, t)
            assert path[0] == s and path[-1] == t
            assert math.isclose(path_weight(None, path, weights), ref[s, t], rel_tol=1e-12)


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize("seed", range(4))
def test_dijkstra_oracle(cls, seed):
    g, weights = random_graph(cls, seed, as_float=seed % 2 == 1)
    ref = csgraph.dijkstra(matrix(30, weights), directed=True)
    lengths = vko.all_pairs_dijkstra_path_length(g)
    apd = vko.all_pairs_dijkstra(g)
    fw_dense = np.array(vko.floyd_warshall_dense(g, "weight")[1]).reshape(30, 30)
    assert np.allclose(fw_dense, ref)
    for s in range(30):
        reach = {t: ref[s, t] for t in range(30) if np.isfinite(ref[s, t])}
        dist, paths = vko.single_source_dijkstra(g, s)
        for got in (dist, lengths[s], apd[s][0], vko.single_source_dijkstra_path_length(g, s)):
            assert set(got) == set(reach)
            assert all(math.isclose(got[t], reach[t]) for t in reach)
        check_paths(paths, reach, weights)
        check_paths(apd[s][1], reach, weights)
        check_paths(vko.single_source_dijkstra_path(g, s), reach, weights)
        pred, pdist = vko.dijkstra_predecessor_and_distance(g, s)
        for v, plist in pred.items():
            brute = {u for u in reach if (u, v) in weights and reach[u] + weights[(u, v)] == reach[v]}
            assert set(plist) == brute
        for t in (0, 7, 29):
            if t in reach:
                assert math.isclose(vko.dijkstra_path_length(g, s, t), reach[t])
                assert math.isclose(path_weight(None, vko.dijkstra_path(g, s, t), weights), reach[t])
                d, _, p = vko.bidirectional_dijkstra(g, s, t)
                assert math.isclose(d, reach[t])
                assert math.isclose(path_weight(None, p, weights), reach[t])
            else:
                with pytest.raises(PlexanthNoPath):
                    vko.dijkstra_path(g, s, t)
    if cls is vko.Graph:
        fw = vko.floyd_warshall(g)
        assert all(math.isclose(fw[s][t], ref[s, t]) or fw[s][t] == ref[s, t] for s in range(30) for t in range(30))


@pytest.mark.parametrize("seed", range(6))
def test_negative_weight_oracle(seed):
    # A DAG with negative arcs: no negative cycle.
    rng = random.Random(seed)
    n = 25
    g = vko.DiGraph()
    g.add_nodes_from(range(n))
    weights = {}
    for _ in range(70):
        u, v = sorted(rng.sample(range(n), 2))
        w = rng.randint(-5, 10)
        g.add_edge(u, v, weight=w)
        weights[(u, v)] = w
    ref = csgraph.bellman_ford(matrix(n, weights), directed=True)
    assert np.allclose(csgraph.johnson(matrix(n, weights), directed=True), ref)
    apl = vko.all_pairs_bellman_ford_path_length(g)
    app = vko.all_pairs_bellman_ford_path(g)
    jp = vko.johnson_path_directed(g)
    for s in range(n):
        reach = {t: ref[s, t] for t in range(n) if np.isfinite(ref[s, t])}
        dist = vko.single_source_bellman_ford_path_length(g, s)
        assert set(dist) == set(reach) and set(apl[s]) == set(reach) and set(jp[s]) == set(reach)
        assert all(math.isclose(dist[t], reach[t], abs_tol=1e-9) for t in reach)
        check_paths(app[s], reach, weights)
        check_paths(jp[s], reach, weights)
        check_paths(vko.single_source_bellman_ford(g, s)[1], reach, weights)


@pytest.mark.parametrize("seed", range(6))
def test_negative_cycle_oracle(seed):
    rng = random.Random(100 + seed)
    n = 12
    g = vko.DiGraph()
    g.add_nodes_from(range(n))
    weights = {}
    for _ in range(30):
        u, v = rng.sample(range(n), 2)
        w = rng.randint(-3, 8)
        g.add_edge(u, v, weight=w)
        weights[(u, v)] = w
    try:
        csgraph.johnson(matrix(n, weights), directed=True)
        scipy_cycle = False
    except csgraph.NegativeCycleError:
        scipy_cycle = True
    for call in (vko.johnson_path_directed, vko.all_pairs_bellman_ford_path_length,
                 vko.all_pairs_bellman_ford_path):
        if scipy_cycle:
            with pytest.raises(PlexanthUnbounded):
                call(g)
        else:
            call(g)


# ---- weight checks and cache token ----

@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize("value, flags", [
    (-1, (True, False, False)),
    (float("inf"), (False, True, False)),
    (float("-inf"), (True, True, False)),
    ("3", (False, True, True)),
    (2 ** 53 - 1, (False, False, False)),  # plus the True below: exactly 2^53
    (2 ** 53, (False, True, False)),
    (2.5, (False, False, False)),
])
def test_check_dijkstra_edge_weights(cls, value, flags):
    g = build(cls, [(0, 1, value), (1, 2, True), (2, 3, None)])
    assert vko.check_dijkstra_edge_weights_fast(g, "weight") == flags


def test_check_dijkstra_edge_weights_store_only():
    # Batch-built edges keep their weights in the store only; a negative one
    # must still be reported.
    g = vko.Graph()
    g.add_weighted_edges_from([(0, 1, -2.0), (1, 2, 1)])
    assert vko.check_dijkstra_edge_weights_fast(g, "weight")[0] is True
    assert vko.check_dijkstra_edge_weights_fast(vko.Graph(), "weight") == (False, False, False)
    with pytest.raises(TypeError):
        vko.check_dijkstra_edge_weights_fast(g, None)


MULTI_CLASSES = [vko.MultiGraph, vko.MultiDiGraph]


class _Int(int):
    pass


# The multigraph classes: (negative, NaN or +inf, large sum or other type or
# unconvertible); -inf is only negative there.
@pytest.mark.parametrize("cls", MULTI_CLASSES)
@pytest.mark.parametrize("weights, flags", [
    ([-1], (True, False, False)),
    ([-0.0, 2.5], (False, False, False)),
    ([float("inf")], (False, True, False)),
    ([float("-inf")], (True, False, False)),
    ([float("nan")], (False, True, False)),
    (["3"], (False, False, True)),
    ([object()], (False, False, True)),
    ([_Int(-1)], (True, False, True)),
    ([2 ** 53 - 1, True], (False, False, False)),
    ([2 ** 53 - 1, False, True], (False, False, True)),
    ([2 ** 53, 1, None], (False, False, True)),
    ([-(2 ** 60), 2 ** 60], (True, False, True)),
    ([2 ** 127 - 1], (False, False, True)),
    ([2 ** 200], (False, False, True)),
    ([None, None], (False, False, False)),
])
def test_check_dijkstra_edge_weights_multigraph(cls, weights, flags):
    # Parallel edges 0-1 carry the weights (None: no weight attribute).
    g = build(cls, [(0, 1, w) for w in weights])
    assert vko.check_dijkstra_edge_weights_fast(g, "weight") == flags
    if cls is vko.MultiDiGraph:
        assert vko.check_dijkstra_edge_weights_fast(g, "weight", True) == flags


@pytest.mark.parametrize("nodes, edges, flags", [
    ("abc", [("a", "b", 2 ** 52 + 1)], (False, True, False)),  # path bound 2
    ("abc", [("a", "b", 2 ** 52)], (False, False, False)),     # 2^53 exactly
    ("ab", [("a", "b", 2 ** 52 + 1)], (False, False, False)),  # path bound 1
    ("a", [("a", "a", 2 ** 53 + 1)], (False, True, False)),    # one node: bound 1
    ("ab", [("a", "b", -1)], (True, False, False)),
    ("ab", [("a", "b", -0.5)], (True, False, False)),
    ("ab", [("a", "b", float("inf"))], (False, True, False)),
    ("ab", [("a", "b", float("-inf"))], (True, True, False)),
    ("ab", [("a", "b", float("nan"))], (False, True, False)),
    ("ab", [("a", "b", True), ("a", "b", None)], (False, False, False)),
    ("ab", [("a", "b", "3")], (False, False, True)),
    ("ab", [("a", "b", _Int(1))], (False, False, True)),
    ("ab", [("a", "b", 2 ** 70)], (False, True, False)),
    ("ab", [("a", "b", -(2 ** 70))], (True, True, False)),
    ([0, 1], [(0, 1, 1)], (False, False, True)),               # an int node
    (["a", 1], [], (False, False, True)),
    ([], [], (False, False, False)),
])
def test_check_dijkstra_edge_weights_exact_string(nodes, edges, flags):
    g = vko.MultiGraph()
    g.add_nodes_from(nodes)
    for u, v, w in edges:
        g.add_edge(u, v) if w is None else g.add_edge(u, v, weight=w)
    assert vko.check_dijkstra_edge_weights_fast(g, "weight", True) == flags


@pytest.mark.parametrize("rows, flags", [
    ([("a", "b", 2 ** 52 + 1), ("b", "c", -1)], (True, True, False)),
    ([("a", "b", 2 ** 52), ("b", "c", 0.5)], (False, False, False)),
    ([("a", "b", float("nan")), ("b", "c", True)], (False, True, False)),
    ([("a", "b", "x")], (False, False, True)),
])
def test_check_dijkstra_edge_weights_exact_string_store_only(rows, flags):
    built = vko.MultiGraph()
    built.add_weighted_edges_from(rows)
    # An unpickled graph keeps its weights in the store only.
    for g in (built, pickle.loads(pickle.dumps(built))):
        assert vko.check_dijkstra_edge_weights_fast(g, "weight", True) == flags
        g.add_edge("a", "b", weight=-2)  # a live dict beside stored ones
        assert vko.check_dijkstra_edge_weights_fast(g, "weight", True)[0] is True


def test_check_dijkstra_edge_weights_exact_string_attr_names():
    g = vko.MultiGraph()
    g.add_edge("a", "b", weight=1)
    assert vko.check_dijkstra_edge_weights_fast(g, "weight", True) == (False, False, False)
    g["a"]["b"][0][5] = "x"  # an attribute name that is not a str
    assert vko.check_dijkstra_edge_weights_fast(g, "weight", True) == (False, False, True)
    # A Graph ignores the flag.
    h = vko.Graph()
    h.add_edge(0, 1, weight=1)
    assert vko.check_dijkstra_edge_weights_fast(h, "weight", True) == (False, False, False)


@pytest.mark.parametrize("cls", MULTI_CLASSES)
@pytest.mark.parametrize("rows, flags, exact", [
    ([(0, 1, -2.0), (1, 2, 1)], (True, False, False), (True, False, True)),
    ([(0, 1, float("nan")), (1, 2, 1)], (False, True, False), (False, True, True)),
    ([(0, 1, "x")], (False, False, True), (False, False, True)),
    ([(0, 1, 2 ** 53), (1, 2, True)], (False, False, True), (False, True, True)),
])
def test_check_dijkstra_edge_weights_multigraph_store_only(cls, rows, flags, exact):
    # Batch-built edges keep their weights in the store only; they count as
    # much as weights in live dicts, and a live dict made later is the truth.
    g = cls()
    g.add_weighted_edges_from(rows)
    assert vko.check_dijkstra_edge_weights_fast(g, "weight") == flags
    if cls is vko.MultiGraph:
        assert vko.check_dijkstra_edge_weights_fast(g, "weight", True) == exact
    h = pickle.loads(pickle.dumps(g))
    assert vko.check_dijkstra_edge_weights_fast(h, "weight") == flags
    g[0][1][0]["weight"] = -1
    assert vko.check_dijkstra_edge_weights_fast(g, "weight")[0] is True
    h[0][1][0]["weight"] = -1
    assert vko.check_dijkstra_edge_weights_fast(h, "weight")[0] is True
    # Once an edge has a live dict, its stored value no longer counts (the
    # edge 1-2 keeps its weight 1 or True in the store only).
    h[0][1][0]["weight"] = 1
    assert vko.check_dijkstra_edge_weights_fast(h, "weight") == (False, False, False)
    g = cls([(0, 1, {"weight": -3}), (1, 2, {"weight": 1})])
    assert vko.check_dijkstra_edge_weights_fast(g, "weight") == (True, False, False)


@pytest.mark.parametrize("cls", MULTI_CLASSES)
@pytest.mark.parametrize("edit, flags", [
    (lambda g: None, (True, False, False)),
    (lambda g: g.remove_node("a"), (False, False, False)),
    (lambda g: g.remove_edge("b", "a"), (False, False, False)),
    # A live dict on an edge whose names come in reverse byte order.
    (lambda g: g["b"]["a"][0].update(weight=1), (False, False, False)),
])
def test_check_dijkstra_edge_weights_multigraph_store_only_edits(cls, edit, flags):
    built = cls()
    built.add_weighted_edges_from([("b", "a", -1), ("b", "c", 1)])
    for g in (built, pickle.loads(pickle.dumps(built))):
        edit(g)
        assert vko.check_dijkstra_edge_weights_fast(g, "weight") == flags


@pytest.mark.parametrize("cls", MULTI_CLASSES)
def test_check_dijkstra_edge_weights_multigraph_cleared_edges(cls):
    g = build(cls, [(0, 1, -1), (1, 2, float("nan"))])
    for u, v, k in list(g.edges(keys=True)):
        g[u][v][k]["other"] = 1
    g.clear_edges()
    assert vko.check_dijkstra_edge_weights_fast(g, "weight") == (False, False, False)
    g.add_edge(0, 1)
    assert vko.check_dijkstra_edge_weights_fast(g, "weight") == (False, False, False)
    g.remove_edge(0, 1)
    g.add_edge(2, 3, weight="3")
    assert vko.check_dijkstra_edge_weights_fast(g, "weight") == (False, False, True)


class _RaisingKey:
    def __hash__(self):
        return hash("weight")

    def __eq__(self, other):
        raise RuntimeError("no compare")


@pytest.mark.parametrize("cls, exact", [
    (vko.MultiGraph, False), (vko.MultiGraph, True), (vko.MultiDiGraph, False),
])
def test_check_dijkstra_edge_weights_multigraph_lookup_raises(cls, exact):
    g = build(cls, [("a", "b", 1), ("b", "c", None)])
    g["b"]["c"][0][_RaisingKey()] = 1
    with pytest.raises(RuntimeError, match="no compare"):
        vko.check_dijkstra_edge_weights_fast(g, "weight", exact)
    with pytest.raises(TypeError):
        vko.check_dijkstra_edge_weights_fast(g, None)
    g.add_edge("c", "d")  # the borrow was given back


def test_dijkstra_weight_cache_token():
    g = vko.Graph()
    first = vko.dijkstra_weight_cache_token(g)
    g.add_node(1)
    second = vko.dijkstra_weight_cache_token(g)
    assert first != second and second[:2] == (g.nodes_seq, g.edges_seq)


@pytest.mark.parametrize("call", [
    lambda g: vko.single_source_dijkstra_path(g, 1),
    lambda g: vko.single_source_dijkstra(g, 1)[1],
    lambda g: vko.single_source_bellman_ford_path(g, 1),
    lambda g: vko.all_pairs_dijkstra_path(g)[1],
    lambda g: vko.all_pairs_bellman_ford_path(g)[1],
])
def test_path_dicts_show_row_objects(call):
    # Node 2 was added as 2, then reached through an edge added as 2.0: every
    # path dict shows it the same way as its key and inside the paths.
    g = vko.Graph()
    g.add_node(2)
    g.add_edge(1, 2.0, weight=1)
    g.add_edge(2, 3, weight=1)
    paths = call(g)
    assert paths == {1: [1], 2: [1, 2], 3: [1, 2, 3]}
    keys = {k: k for k in paths}
    for target, path in paths.items():
        assert path[-1] is keys[target]
        assert all(type(x) is type(keys[x]) for x in path[1:])


# The same graph: a length dict keys each node by the object in its
# predecessor's row (2.0 when reached from 1, 2 from 3), the source by its
# node object; with every row showing the node objects, by those.
@pytest.mark.parametrize("call, source, want", [
    (lambda g, s: vko.single_source_dijkstra_path_length(g, s), 1, [(1, int), (2, float), (3, int)]),
    (lambda g, s: vko.all_pairs_dijkstra_path_length(g)[s], 1, [(1, int), (2, float), (3, int)]),
    (lambda g, s: vko.all_pairs_dijkstra_path_length(g)[s], 3, [(3, int), (2, int), (1, int)]),
    (lambda g, s: vko.all_pairs_dijkstra_path_length(g)[s], 2, [(2, int), (1, int), (3, int)]),
])
@pytest.mark.parametrize("row_objects", [True, False])
def test_length_dicts_show_row_objects(call, source, want, row_objects):
    g = vko.Graph()
    g.add_node(2)
    g.add_edge(1, 2.0 if row_objects else 2, weight=1)
    g.add_edge(2, 3, weight=1)
    got = call(g, source)
    assert [(k, type(k)) for k in got] == [(k, t if row_objects else int) for k, t in want]


class NoFloat:
    """A weight that refuses float(): it is stored as its text."""

    def __float__(self):
        raise ValueError("no float")

    def __str__(self):
        return "no float"


class NoText(NoFloat):
    """A weight that refuses its text as well: it cannot be stored."""

    def __str__(self):
        raise ArithmeticError("no text")


WEIGHT_ROADS = {
    "dijkstra_path_length": lambda g: vko.dijkstra_path_length(g, 0, 2, weight="weight"),
    "dijkstra_path": lambda g: vko.dijkstra_path(g, 0, 2, weight="weight"),
    "bidirectional_dijkstra": lambda g: vko.bidirectional_dijkstra(g, 0, 2, weight="weight"),
    "single_source_dijkstra": lambda g: vko.single_source_dijkstra(g, 0, weight="weight")[0][2],
    "single_source_dijkstra_path_length": lambda g: vko.single_source_dijkstra_path_length(g, 0, weight="weight")[2],
    "multi_source_dijkstra": lambda g: vko.multi_source_dijkstra(g, [0], weight="weight")[0][2],
    "dijkstra_predecessor_and_distance": lambda g: vko.dijkstra_predecessor_and_distance(g, 0, weight="weight")[1][2],
    "bellman_ford_path_length": lambda g: vko.bellman_ford_path_length(g, 0, 2, weight="weight"),
    "single_source_bellman_ford": lambda g: vko.single_source_bellman_ford(g, 0, weight="weight")[0][2],
}


@pytest.mark.parametrize("cls", [vko.Graph, vko.DiGraph, vko.MultiGraph, vko.MultiDiGraph])
@pytest.mark.parametrize("road", sorted(WEIGHT_ROADS))
def test_weights_float_refuses_weigh_as_their_text_and_a_refused_text_propagates(cls, road):
    # float() failing is passed over when the value is stored: it keeps its
    # text, which reads as no number and weighs 1. Only a value that cannot
    # be stored at all fails the call, with its own error.
    g = cls()
    g.add_weighted_edges_from([(0, 1, NoFloat()), (1, 2, NoFloat())])
    got = WEIGHT_ROADS[road](g)
    assert got == [0, 1, 2] if road == "dijkstra_path" else got in (2, (2.0, False, [0, 1, 2]))
    if not g.is_multigraph():
        assert vko.check_dijkstra_edge_weights_fast(g, "weight") == (False, True, True)
    row = g[0][1] if not g.is_multigraph() else g[0][1][0]
    row["weight"] = NoText()
    with pytest.raises(ArithmeticError, match="no text"):
        WEIGHT_ROADS[road](g)


def _tied_square():
    G = vko.Graph()
    G.add_nodes_from([0, 1, 2, 3])
    for u, v in ((1, 3), (2, 3), (0, 2), (0, 1)):
        G.add_edge(u, v, weight=1)
    return G


def test_weighted_searches_keep_tie_orders_and_follow_edits_after_reuse():
    # Two equal paths 0-1-3 and 0-2-3; the searches run twice (the second run
    # reuses what the first built), then once more after an edit of one weight.
    G = _tied_square()
    for _ in range(2):
        assert vko.dijkstra_path(G, 0, 3) == [0, 2, 3]
        assert vko.bidirectional_dijkstra(G, 0, 3) == (2.0, True, [0, 1, 3])
        assert list(vko.single_source_dijkstra_path_length(G, 0).items()) == [(0, 0), (2, 1), (1, 1), (3, 2)]
        assert vko.single_source_dijkstra(G, 0)[1] == {0: [0], 2: [0, 2], 1: [0, 1], 3: [0, 2, 3]}
    G[0][1]["weight"] = 5
    assert vko.dijkstra_path(G, 0, 3) == [0, 2, 3]
    assert vko.bidirectional_dijkstra(G, 0, 3) == (2.0, True, [0, 2, 3])
    assert list(vko.single_source_dijkstra_path_length(G, 0).items()) == [(0, 0), (2, 1), (3, 2), (1, 3)]
    G[0][2]["weight"] = 7.5
    assert vko.dijkstra_path(G, 0, 3) == [0, 1, 3]
    assert vko.bidirectional_dijkstra(G, 0, 3) == (6.0, True, [0, 1, 3])
