"""Closeness, harmonic and degree centralities: worked values, exact bits
against scipy's hop distances on seeded graphs with several components, the
same dicts on one core and on all cores, and argument errors."""
import math
import os
import random
import subprocess
import sys

import numpy as np
import pytest
from scipy.sparse import csr_matrix
from scipy.sparse.csgraph import shortest_path

import quorbel_plexanth._vko as vko
from plexanth.exception import PlexanthNotImplemented

CLASSES = (vko.Graph, vko.DiGraph, vko.MultiGraph, vko.MultiDiGraph)
ARMS = ("auto", "persource", "chunked")


def graph(edges=(), nodes=(), cls=vko.Graph):
    g = cls()
    g.add_nodes_from(nodes)
    g.add_edges_from(edges)
    return g


def bits(d):
    return [(k, v.hex()) for k, v in d.items()]


# ---- worked values -----------------------------------------------------------

@pytest.mark.parametrize("cls, edges, nodes, closeness, harmonic", [
    (vko.Graph, [("a", "b"), ("b", "c")], (),
     {"a": 0.6666666666666666, "b": 1.0, "c": 0.6666666666666666}, {"a": 1.5, "b": 2.0, "c": 1.5}),
    (vko.DiGraph, [("a", "b"), ("b", "c")], (),
     {"a": 0.0, "b": 0.5, "c": 0.6666666666666666}, {"a": 0.0, "b": 1.0, "c": 1.5}),
    (vko.Graph, [("a", "b"), ("c", "d"), ("d", "e")], (),
     {"a": 0.25, "b": 0.25, "c": 0.3333333333333333, "d": 0.5, "e": 0.3333333333333333},
     {"a": 1.0, "b": 1.0, "c": 1.5, "d": 2.0, "e": 1.5}),
    (vko.MultiGraph, [("a", "b"), ("a", "b"), ("b", "c")], (),
     {"a": 0.6666666666666666, "b": 1.0, "c": 0.6666666666666666}, {"a": 1.5, "b": 2.0, "c": 1.5}),
    (vko.MultiDiGraph, [("a", "b"), ("a", "b"), ("b", "c")], (),
     {"a": 0.0, "b": 0.5, "c": 0.6666666666666666}, {"a": 0.0, "b": 1.0, "c": 1.5}),
    (vko.Graph, [], (3, 1, 2), {3: 0.0, 1: 0.0, 2: 0.0}, {3: 0.0, 1: 0.0, 2: 0.0}),
    (vko.DiGraph, [], ("x",), {"x": 0.0}, {"x": 0.0}),
    (vko.MultiGraph, [], (), {}, {}),
])
def test_closeness_and_harmonic_values(cls, edges, nodes, closeness, harmonic):
    g = graph(edges, nodes, cls)
    got_c, got_h = vko.closeness_centrality(g), vko.harmonic_centrality(g)
    assert got_c == closeness and got_h == harmonic
    # node insertion order, never set order
    assert list(got_c) == list(g) == list(got_h)


def test_arm_functions_count_rows():
    g = graph([("a", "b"), ("b", "c")])
    for arm in ARMS:
        assert vko._closeness_centrality_arm(g, arm) == 3
        assert vko._harmonic_centrality_arm(g, arm) == 3
    assert vko._harmonic_centrality_arm(graph([(1, 2), (1, 2), (3, 3)], cls=vko.MultiGraph), "auto") == 3
    assert vko._closeness_centrality_arm(vko.Graph(), "chunked") == 0


@pytest.mark.parametrize("fn", [vko._closeness_centrality_arm, vko._harmonic_centrality_arm])
def test_arm_errors(fn):
    g = graph([("a", "b")])
    with pytest.raises(ValueError, match='unknown arm "fast"; expected auto|persource|chunked'):
        fn(g, "fast")
    with pytest.raises(TypeError, match="arm"):
        fn(g, 1)
    for cls in (vko.DiGraph, vko.MultiDiGraph):
        with pytest.raises(PlexanthNotImplemented, match="not implemented for directed type"):
            fn(graph([("a", "b")], cls=cls), "fast")
    with pytest.raises(TypeError, match="expected Graph, DiGraph, MultiGraph, or MultiDiGraph"):
        fn({}, "auto")
    assert list(g.edges) == [("a", "b")]


# ---- oracle: scipy's hop distances ------------------------------------------

def seeded(n, seed, cls):
    """n nodes in shuffled insertion order, about n edges, several components."""
    rng = random.Random(seed)
    nodes = list(range(n))
    rng.shuffle(nodes)
    edges = [(rng.randrange(n // 2), rng.randrange(n // 2)) for _ in range(n // 2)]
    edges += [(n // 2 + rng.randrange(n // 3), n // 2 + rng.randrange(n // 3)) for _ in range(n // 3)]
    return graph(edges, nodes, cls)


def hop_matrix(g):
    nodes = list(g)
    pos = {v: i for i, v in enumerate(nodes)}
    rows, cols = [], []
    for u, v in g.edges():
        rows.append(pos[u]); cols.append(pos[v])
    m = csr_matrix((np.ones(len(rows)), (rows, cols)), shape=(len(nodes), len(nodes)))
    return nodes, shortest_path(m, directed=g.is_directed(), unweighted=True)


@pytest.mark.parametrize("n", [60, 700])
@pytest.mark.parametrize("cls", [vko.Graph, vko.DiGraph])
def test_oracle_bits(n, cls):
    g = seeded(n, n + 7, cls)
    nodes, dist = hop_matrix(g)
    pos = {v: i for i, v in enumerate(nodes)}
    want_c, want_h = {}, {}
    for j, v in enumerate(nodes):
        col = dist[:, j]  # distances from every node towards v
        reach = col[np.isfinite(col)]
        r, total = len(reach), int(reach.sum())
        want_c[v] = 0.0 if r < 2 or total == 0 else ((r - 1) / total) * ((r - 1) / (n - 1))
        h = 0.0
        for s in set(nodes):
            d = col[pos[s]]
            if d > 0 and np.isfinite(d):
                h += 1.0 / int(d)
        want_h[v] = h
    assert bits(vko.closeness_centrality(g)) == bits(want_c)
    assert bits(vko.harmonic_centrality(g)) == bits(want_h)


def harmonic_by_set_order(g):
    """Sum of 1.0 / d(s, v) over s in set(nodes) order, one term at a time."""
    nodes, dist = hop_matrix(g)
    pos = {v: i for i, v in enumerate(nodes)}
    order = [pos[s] for s in set(nodes)]
    # The columns as lists of Python floats, rows in that order (read a
    # number at a time, numpy's scalars cost most of the run).
    cols = dist[order].T.tolist()
    want = {}
    for v, col in zip(nodes, cols):
        h = 0.0
        for d in col:
            if d > 0 and math.isfinite(d):
                h += 1.0 / int(d)
        want[v] = h
    return want


def path_with_isolated(length, isolated, cls):
    """A path of `length` nodes (longest distance length - 1), then isolated nodes."""
    return graph([(i, i + 1) for i in range(length - 1)], range(length + isolated), cls)


def components_loops_isolated(n, cls):
    """Shuffled nodes, three random components, self-loops, a tail of isolated nodes."""
    rng = random.Random(n)
    nodes = list(range(n))
    rng.shuffle(nodes)
    third = n // 3
    edges = []
    for lo in (0, third, 2 * third):
        edges += [(lo + rng.randrange(third - 40), lo + rng.randrange(third - 40)) for _ in range(third)]
    edges += [(v, v) for v in range(0, n, 17)]
    return graph(edges, nodes, cls)


# Every node a source and 500 nodes or more: the targets go in bit-parallel
# batches (several of them here) whose depths fit a byte; a longest distance
# past 254 takes one search per node instead. Both must give the set-order bits.
@pytest.mark.parametrize("make", [
    lambda cls: components_loops_isolated(1400, cls),
    lambda cls: seeded(2100, 11, cls),
    lambda cls: path_with_isolated(255, 300, cls),   # longest distance 254
    lambda cls: path_with_isolated(256, 300, cls),   # longest distance 255
    lambda cls: path_with_isolated(700, 0, cls),
], ids=["components", "seeded", "depth254", "depth255", "long-path"])
@pytest.mark.parametrize("cls", [vko.Graph, vko.DiGraph])
def test_harmonic_every_source_bits(make, cls):
    g = make(cls)
    assert bits(vko.harmonic_centrality(g)) == bits(harmonic_by_set_order(g))


PINNED = """
import os, random, sys
os.sched_setaffinity(0, {0})
sys.path[:0] = %r
import quorbel_plexanth._vko as vko
from test_closeness_centrality import seeded, bits
for cls in (vko.Graph, vko.DiGraph):
    g = seeded(1500, 3, cls)
    print(bits(vko.closeness_centrality(g)), bits(vko.harmonic_centrality(g)))
"""


@pytest.mark.skipif(not hasattr(os, "sched_setaffinity"), reason="needs CPU affinity")
def test_one_core_and_all_cores_give_the_same_dicts():
    here = [os.path.dirname(os.path.abspath(__file__))] + sys.path
    out = subprocess.run([sys.executable, "-c", PINNED % (here,)], capture_output=True, text=True,
                         check=True).stdout.splitlines()
    for line, cls in zip(out, (vko.Graph, vko.DiGraph)):
        g = seeded(1500, 3, cls)
        assert line == str(bits(vko.closeness_centrality(g))) + " " + str(bits(vko.harmonic_centrality(g)))
    assert len(out) == 2


# ---- degree -------------------------------------------------------------------

def test_degree_values():
    path = graph([("a", "b"), ("b", "c")])
    assert vko.degree_centrality(path) == {"a": 0.5, "b": 1.0, "c": 0.5}
    loop = graph([("a", "b"), ("a", "a")])
    assert vko.degree_centrality(loop) == {"a": 3.0, "b": 1.0}
    d = graph([("a", "b"), ("a", "c"), ("a", "a")], cls=vko.DiGraph)
    assert vko.degree_centrality(d)["a"] == 2.0
    assert vko.in_degree_centrality(d)["a"] == 0.5
    assert vko.out_degree_centrality(d)["a"] == 1.5
    assert vko.degree_centrality(graph([("a", "b")] * 3, cls=vko.MultiGraph)) == {"a": 1.0, "b": 1.0}
    md = graph([("a", "b")] * 2, cls=vko.MultiDiGraph)
    assert vko.in_degree_centrality(md) == {"a": 0.0, "b": 1.0}
    for cls in CLASSES:
        assert vko.degree_centrality(cls()) == {}
        one = graph([(1, 1)], cls=cls)
        assert vko.degree_centrality(one) == {1: 1.0}
        assert type(next(iter(vko.degree_centrality(one)))) is int


@pytest.mark.parametrize("cls", CLASSES)
def test_degree_multiply_and_divide(cls):
    # n = 6, a node of degree 3: the total paths multiply by 1/5, the
    # in/out paths divide by 5.
    g = graph([(0, 1), (0, 2), (0, 3)], range(6), cls)
    assert vko.degree_centrality(g)[0] == 0.6000000000000001
    if g.is_directed():
        assert vko.out_degree_centrality(g)[0] == 0.6
        rev = graph([(1, 0), (2, 0), (3, 0)], range(6), cls)
        assert vko.in_degree_centrality(rev)[0] == 0.6
        assert vko.in_degree_centrality_kernel_ab(rev) == vko.in_degree_centrality(rev)
        assert bits(vko.degree_centrality_directed_kernel_ab(g)) == bits(vko.degree_centrality(g))


@pytest.mark.parametrize("fn, text", [
    (vko.in_degree_centrality, "in_degree_centrality is not defined for undirected graphs."),
    (vko.in_degree_centrality_kernel_ab, "in_degree_centrality is not defined for undirected graphs."),
    (vko.out_degree_centrality, "out_degree_centrality is not defined for undirected graphs."),
    (vko.degree_centrality_directed_kernel_ab, "degree_centrality_directed_kernel_ab requires a directed graph."),
])
def test_degree_directed_only_texts(fn, text):
    for cls in (vko.Graph, vko.MultiGraph):
        with pytest.raises(PlexanthNotImplemented) as e:
            fn(graph([(1, 2)], cls=cls))
        assert str(e.value) == text


def test_graph_argument_errors():
    for fn in (vko.closeness_centrality, vko.harmonic_centrality, vko.degree_centrality):
        with pytest.raises(TypeError, match="expected Graph, DiGraph, MultiGraph, or MultiDiGraph"):
            fn([1, 2])
