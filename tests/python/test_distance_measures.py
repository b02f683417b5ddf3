"""Distance measures: the documented examples and texts, errors in check
order, and an oracle on seeded random graphs against
scipy.sparse.csgraph.shortest_path."""
import math
import random

import numpy as np
import pytest
from scipy.sparse import csr_matrix
from scipy.sparse.csgraph import shortest_path

import quorbel_plexanth._vko as vko
from log_helpers import logged_records_text
from plexanth.exception import (NodeNotFound, PlexanthError, PlexanthNoPath,
                                PlexanthNotImplemented, PlexanthPointlessConcept,
                                PlexanthUnbounded)

ARMS = ("auto", "persource", "chunked")
MEASURES = (vko.eccentricity, vko.diameter, vko.radius, vko.center, vko.periphery)


def graph(edges=(), nodes=(), cls=None):
    g = (cls or vko.Graph)()
    g.add_nodes_from(nodes)
    g.add_edges_from(edges)
    return g


def digraph(edges=(), nodes=()):
    return graph(edges, nodes, vko.DiGraph)


# ---- documented examples -------------------------------------------------

def test_eccentricity_family_examples():
    path = graph([(10, 5), (5, 2)])
    assert vko.eccentricity(path) == {10: 2, 5: 1, 2: 2}
    assert list(vko.eccentricity(path)) == [10, 5, 2]
    assert vko.periphery(path) == [10, 2]  # key text "10" sorts before "2"
    assert vko.center(path) == [5]
    assert (vko.diameter(path), vko.radius(path)) == (2, 1)

    cycle = graph([(2, 10), (10, 3), (3, 4), (4, 2)])
    assert vko.center(cycle) == [10, 2, 3, 4]
    assert vko.periphery(cycle) == [10, 2, 3, 4]
    assert vko.barycenter(cycle) == [2, 10, 3, 4]

    abcd = graph([("a", "b"), ("b", "c"), ("c", "d")])
    assert vko.center(abcd) == ["b", "c"]
    assert vko.periphery(abcd) == ["a", "d"]
    assert vko.barycenter(abcd) == ["b", "c"]

    one = graph(nodes=["x"])
    assert vko.eccentricity(one) == {"x": 0}
    assert [f(one) for f in (vko.diameter, vko.radius, vko.center, vko.periphery, vko.barycenter)] == [
        0, 0, ["x"], ["x"], ["x"]]


def test_caller_objects_come_back():
    a, b = (1, "t"), frozenset([3])
    g = graph([(a, b)])
    assert vko.center(g)[0] in (a, b) and vko.barycenter(g) == [a, b]
    assert set(map(id, vko.eccentricity(g))) == {id(a), id(b)}


def test_eccentricity_family_errors_in_order():
    for f in MEASURES + (vko.barycenter,):
        with pytest.raises(PlexanthNotImplemented, match="^not implemented for directed type$"):
            f(digraph())
        with pytest.raises(PlexanthPointlessConcept, match=r"^G has no nodes\.$"):
            f(graph())
    split = graph([(1, 2), (3, 4)], nodes=[5])
    for f in MEASURES:
        with pytest.raises(PlexanthError, match="^Found infinite path length because the graph is not connected$"):
            f(split)
    with pytest.raises(PlexanthNoPath) as err:
        vko.barycenter(split)
    assert str(err.value) == ("Input graph Graph with 5 nodes and 2 edges is disconnected, "
                              "so every induced subgraph has infinite barycentricity.")
    with pytest.raises(TypeError):
        vko.diameter(object())
    assert (list(split.nodes), list(split.edges)) == ([5, 1, 2, 3, 4], [(1, 2), (3, 4)])


def test_distance_measures_arm():
    split = graph([(1, 2), (2, 3), (4, 5)])
    assert [vko._distance_measures_arm(split, arm) for arm in ARMS] == [2, 2, 2]
    assert vko._distance_measures_arm(graph(), "auto") == 0
    with pytest.raises(ValueError) as err:
        vko._distance_measures_arm(split, 'Auto"\t\\')
    assert str(err.value) == r'unknown arm "Auto\"\t\\"; expected auto|persource|chunked'
    # the class is checked before the arm; the arm must be a str
    with pytest.raises(PlexanthNotImplemented):
        vko._distance_measures_arm(digraph(), "bogus")
    with pytest.raises(TypeError, match="arm"):
        vko._distance_measures_arm(split, 1)


# ---- Wiener-type indices and vitality ------------------------------------

def test_wiener_family_path_and_edges():
    abc = graph([("a", "b"), ("b", "c")])
    assert (vko.wiener_index(abc), vko.hyper_wiener_index_accel(abc), vko.schultz_index_accel(abc),
            vko.gutman_index_accel(abc), vko.harmonic_diameter_accel(abc)) == (4.0, 10.0, 10.0, 6.0, 1.2)
    assert vko.hyper_wiener_index_weighted_accel(abc, "weight") == 10.0
    for g in (graph(), graph(nodes=[1])):
        assert [f(g) for f in (vko.wiener_index, vko.hyper_wiener_index_accel, vko.schultz_index_accel,
                               vko.gutman_index_accel, vko.harmonic_diameter_accel)] == [0.0] * 5
    two = graph(nodes=[1, 2])
    assert vko.wiener_index(two) == math.inf and vko.harmonic_diameter_accel(two) == math.inf
    for f in (vko.hyper_wiener_index_accel, vko.schultz_index_accel, vko.gutman_index_accel):
        with pytest.raises(PlexanthError, match="^Graph is not connected$"):
            f(two)
    assert vko.wiener_index(digraph([("a", "b"), ("b", "c")])) == math.inf
    cyc = digraph([("a", "b"), ("b", "c"), ("c", "a")])
    assert vko.wiener_index(cyc) == 9.0
    assert vko.wiener_index(cyc, weight="weight") == 9.0
    assert vko.hyper_wiener_index_accel(cyc) == 6.0  # its undirected copy: a triangle


def test_weighted_wiener_reads_current_weights():
    g = graph()
    g.add_edge("a", "b", w=2.0)
    g.add_edge("b", "c", w=3.0)
    assert vko.wiener_index(g, "w") == 2.0 + 5.0 + 3.0
    g["a"]["b"]["w"] = 10.0  # an edit made through the live dict
    assert vko.wiener_index(g, "w") == 10.0 + 13.0 + 3.0
    assert vko.hyper_wiener_index_weighted_accel(g, "w") == 110.0 + 182.0 + 12.0
    assert vko.average_shortest_path_length(g, "w") == 2 * (10.0 + 13.0 + 3.0) / 6


def test_closeness_vitality():
    abc = graph([("a", "b"), ("b", "c")])
    assert vko.closeness_vitality(abc) == {"a": 3.0, "b": -math.inf, "c": 3.0}
    assert vko.closeness_vitality(abc, "a") == 3.0
    assert vko.closeness_vitality(graph()) == {}
    assert vko.closeness_vitality(graph(nodes=[7]), 7) == 0.0
    assert vko.closeness_vitality(graph(nodes=[1, 2])) == {1: math.inf, 2: math.inf}
    tri = graph([(1, 2), (2, 3), (3, 1)])
    assert vko.closeness_vitality(tri, node=2) == 2.0
    assert vko.closeness_vitality(digraph([(1, 2), (2, 3)])) == {1: 3.0, 2: -math.inf, 3: 3.0}
    with pytest.raises(NodeNotFound, match="^node 7 not in graph$"):
        vko.closeness_vitality(abc, 7)
    with pytest.raises(NodeNotFound, match="^node 7 not in graph$"):
        vko.closeness_vitality(tri, "7")  # the str "7" is not the int node 7
    with pytest.raises(PlexanthNotImplemented, match="only supports unweighted closeness_vitality$"):
        vko.closeness_vitality(abc, weight="w", wiener_index=3.0)
    with pytest.raises(PlexanthNotImplemented, match="precomputed wiener_index parameter$"):
        vko.closeness_vitality(abc, wiener_index=3)
    with pytest.raises(TypeError, match="wiener_index"):
        vko.closeness_vitality(abc, wiener_index="x")


# ---- average shortest path length ------------------------------------------

def test_average_shortest_path_length_examples():
    path = graph([(1, 2), (2, 3)])
    assert vko.average_shortest_path_length(path) == 1.3333333333333333
    wpath = graph()
    wpath.add_edge(1, 2, weight=1.0)
    wpath.add_edge(2, 3, weight=3.0)
    for method in (None, "dijkstra", "bellman-ford"):
        assert vko.average_shortest_path_length(wpath, "weight", method) == 2.6666666666666665
    assert vko.average_shortest_path_length(wpath, "weight", "unweighted") == 1.3333333333333333
    assert vko.average_shortest_path_length(wpath, method="bellman-ford") == 1.3333333333333333
    one = vko.average_shortest_path_length(graph(nodes=[1]))
    assert one == 0.0 and type(one) is float
    assert vko.average_shortest_path_length(digraph([(1, 2), (2, 3), (3, 1)])) == 1.5
    for arm in ARMS:
        assert vko._average_shortest_path_length_arm(graph(nodes=[1, 2]), arm) == math.inf
    assert vko._average_shortest_path_length_arm(graph(), "auto") == 0.0


def test_average_shortest_path_length_errors():
    with pytest.raises(PlexanthPointlessConcept, match="^the null graph has no paths"):
        vko.average_shortest_path_length(graph(), method="astar")
    with pytest.raises(ValueError, match="^method not supported: astar$"):
        vko.average_shortest_path_length(graph(nodes=[1]), method="astar")
    for weight in (None, "weight"):
        with pytest.raises(PlexanthError, match=r"^Graph is not connected\.$"):
            vko.average_shortest_path_length(graph([(1, 2), (3, 4)]), weight)
        with pytest.raises(PlexanthError, match=r"^Graph is not strongly connected\.$"):
            vko.average_shortest_path_length(digraph([(1, 2)]), weight)
    neg = digraph()
    neg.add_edge(1, 2, weight=-1.0)
    neg.add_edge(2, 1, weight=-1.0)
    neg.add_node(3)  # also not strongly connected: the cycle is met first
    with pytest.raises(PlexanthUnbounded, match=r"^Negative cycle detected\.$"):
        vko.average_shortest_path_length(neg, "weight", "bellman-ford")
    with pytest.raises(PlexanthNotImplemented):
        vko._average_shortest_path_length_arm(digraph([(1, 2)]), "auto")
    with pytest.raises(ValueError, match="^unknown arm"):
        vko._average_shortest_path_length_arm(graph(), "Auto")
    with pytest.raises(TypeError, match="weight"):
        vko.average_shortest_path_length(graph(nodes=[1]), weight=3)


# ---- efficiency ------------------------------------------------------------

def test_efficiency():
    p = graph([(1, 2), (2, 3), (3, 4)], nodes=[9])
    assert (vko.efficiency(p, 1, 2), vko.efficiency(p, 1, 4), vko.efficiency(p, 1, 9)) == (
        1.0, 0.3333333333333333, 0.0)
    assert vko.global_efficiency(graph([(1, 2), (2, 3)])) == 0.8333333333333334
    assert vko.global_efficiency(graph(nodes=[1, 2])) == 0.0
    assert vko.global_efficiency(graph()) == 0.0
    assert vko.local_efficiency(graph([(0, 1), (1, 2), (2, 0), (2, 3)])) == 0.5833333333333334
    assert vko.local_efficiency(graph([(0, 1), (1, 2), (2, 0)])) == 1.0
    assert vko.local_efficiency(graph([(0, 1), (0, 2), (0, 3)])) == 0.0
    # the directed classes are measured on their undirected form
    assert vko.global_efficiency(digraph([(1, 2), (3, 2)])) == 0.8333333333333334
    for u, v, exc in ((1, 1, ZeroDivisionError), (1, 1.0, ZeroDivisionError),
                      (5, 6, NodeNotFound), (1, 6, NodeNotFound)):
        with pytest.raises(exc) as err:
            vko.efficiency(p, u, v)
        if exc is ZeroDivisionError:
            assert str(err.value) == "division by zero"
    with pytest.raises(NodeNotFound, match="^Node 5 is not in G$"):
        vko.efficiency(p, 5, 1)
    with pytest.raises(NodeNotFound, match="^Node 6 is not in G$"):
        vko.efficiency(p, 1, 6)
    with pytest.raises(PlexanthNotImplemented):
        vko.efficiency(digraph([(1, 2)]), 1, 2)


# ---- oracle ----------------------------------------------------------------

def random_edges(n, m, seed):
    rng = random.Random(seed)
    return [(rng.randrange(n), rng.randrange(n)) for _ in range(m)]


def hops(n, edges, directed=False):
    rows, cols = [], []
    for u, v in edges:
        rows.append(u)
        cols.append(v)
    mat = csr_matrix((np.ones(len(rows)), (rows, cols)), shape=(n, n))
    return shortest_path(mat, directed=directed, unweighted=True)


@pytest.mark.parametrize("n,m,seed,ring", [(20, 30, 1, False), (20, 12, 2, True), (150, 400, 3, True),
                                           (499, 1200, 4, True), (640, 1500, 5, True),
                                           (1200, 3000, 6, True), (1200, 900, 7, False)])
def test_oracle_random_graphs(n, m, seed, ring):
    # `ring` threads a path through every node, so the graph is connected
    edges = random_edges(n, m, seed) + ([(i, i + 1) for i in range(n - 1)] if ring else [])
    g = graph(edges, nodes=range(n))
    d = hops(n, edges)
    finite = np.isfinite(d)
    connected = bool(finite.all())
    off = ~np.eye(n, dtype=bool)
    if connected:
        ecc = d.max(axis=1)
        assert vko.eccentricity(g) == {i: int(ecc[i]) for i in range(n)}
        assert vko.diameter(g) == int(ecc.max())
        total = int(d[off].sum())
        assert vko.average_shortest_path_length(g) == total / (n * (n - 1))
        assert vko.wiener_index(g) == float(total // 2)
    else:
        with pytest.raises(PlexanthError):
            vko.diameter(g)
    within = np.where(finite, d, 0).max()
    assert {vko._distance_measures_arm(g, arm) for arm in ARMS} == {int(within)}
    arms = {vko._average_shortest_path_length_arm(g, arm) for arm in ARMS}
    assert len(arms) == 1
    # global efficiency: per source by ascending distance, in source order
    c = 0.0
    for s in range(n):
        for dist in sorted(d[s][off[s] & finite[s]]):
            c += 1.0 / dist
    assert vko.global_efficiency(g) == c / (n * (n - 1))


@pytest.mark.parametrize("n,m,seed,ring", [(30, 90, 8, False), (30, 60, 8, True), (600, 2400, 9, True)])
def test_oracle_random_digraphs(n, m, seed, ring):
    edges = random_edges(n, m, seed) + ([(i, (i + 1) % n) for i in range(n)] if ring else [])
    g = digraph(edges, nodes=range(n))
    d = hops(n, edges, directed=True)
    off = ~np.eye(n, dtype=bool)
    if np.isfinite(d).all():
        assert vko.average_shortest_path_length(g) == int(d[off].sum()) / (n * (n - 1))
        assert vko.wiener_index(g) == float(d[off].sum())
    else:
        with pytest.raises(PlexanthError, match="strongly"):
            vko.average_shortest_path_length(g)
        assert vko.wiener_index(g) == math.inf


def test_closeness_vitality_logs_node_count():
    # The log bridge reads the admitted level when the module loads: a fresh interpreter.
    text = logged_records_text("""
        g = vko.Graph()
        g.add_nodes_from([1, 2, 3])
        records.clear()
        vko.closeness_vitality(g)
        vko.closeness_vitality(g, 2)
    """)
    assert text == repr([("quorbel_plexanth", "INFO", "closeness_vitality: nodes=3")] * 2)
