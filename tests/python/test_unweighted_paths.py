"""Unweighted shortest paths and the path utilities beside them: the
documented examples and texts, errors in check order, display objects, and
oracles on seeded random graphs (scipy for lengths, brute force for path
enumerations)."""
import itertools
import logging
import math
import random
import subprocess
import sys

import numpy as np
import pytest
from scipy.sparse import csr_matrix
from scipy.sparse.csgraph import dijkstra as sp_dijkstra
from scipy.sparse.csgraph import shortest_path as sp_shortest_path

import quorbel_plexanth._vko as vko
from plexanth.exception import (NodeNotFound, PlexanthError, PlexanthNoPath,
                                PlexanthNotImplemented, PlexanthUnbounded)

from graph_helpers import build_weighted as build

CLASSES = [vko.Graph, vko.DiGraph]


def square(cls=vko.Graph):
    return build(cls, [(0, 1), (0, 2), (1, 3), (2, 3)])


class Built:
    """A graph with the edges it was built from (last weight of a pair wins)."""

    def __init__(self, cls, n, edges):
        self.g = cls()
        self.g.add_nodes_from(range(n))
        self.n = n
        self.directed = cls is vko.DiGraph
        self.weights = {}
        for u, v, *w in edges:
            if w:
                self.g.add_edge(u, v, weight=w[0])
            else:
                self.g.add_edge(u, v)
            pair = (u, v) if self.directed or u <= v else (v, u)
            self.weights[pair] = w[0] if w else 1

    def arcs(self):
        out = set()
        for u, v in self.weights:
            out.add((u, v))
            if not self.directed:
                out.add((v, u))
        return out

    def weight_matrix(self):
        w = np.full((self.n, self.n), np.inf)
        for (u, v), x in self.weights.items():
            w[u, v] = x
            if not self.directed:
                w[v, u] = x
        return w

    def hops(self):
        w = self.weight_matrix()
        return sp_shortest_path(csr_matrix(np.where(np.isinf(w), 0, 1.0)), directed=self.directed, unweighted=True)

    def dijkstra(self):
        w = self.weight_matrix()
        return sp_dijkstra(csr_matrix(np.where(np.isinf(w), 0, w)), directed=self.directed)


def random_graph(cls, seed, n=25, m=45, weighted=False):
    rng = random.Random(seed)
    edges = []
    for _ in range(m):
        u, v = rng.randrange(n), rng.randrange(n)
        edges.append((u, v, rng.randint(1, 5)) if weighted else (u, v))
    return Built(cls, n, edges)


def is_walk(path, edges):
    return all((a, b) in edges for a, b in zip(path, path[1:]))


# ---------------------------------------------------------------- documented examples

def test_documented_examples():
    g = square()
    assert vko.bidirectional_shortest_path(g, 0, 3) == [0, 1, 3]
    assert vko.shortest_path(g, 0, 3) == [0, 1, 3]
    assert list(vko.all_pairs_shortest_path(g)[0].items()) == [(0, [0]), (1, [0, 1]), (2, [0, 2]), (3, [0, 1, 3])]
    assert vko.predecessor(g, 0) == {0: [], 1: [0], 2: [0], 3: [1, 2]}
    assert vko.predecessor(g, 0, cutoff=1) == {0: [], 1: [0], 2: [0]}
    assert vko.all_shortest_paths(g, 0, 3) == [[0, 1, 3], [0, 2, 3]]
    path = build(vko.Graph, [(i, i + 1) for i in range(4)])
    assert vko.bidirectional_shortest_path(path, 0, 4) == [0, 1, 2, 3, 4]

    d = build(vko.DiGraph, [("a", "b"), ("b", "c")])
    st = vko.single_target_shortest_path(d, "c")
    assert list(st.items()) == [("c", ["c"]), ("b", ["b", "c"]), ("a", ["a", "b", "c"])]
    assert list(vko.shortest_path(d, target="c").items()) == list(st.items())
    assert list(vko.single_target_shortest_path_length(d, "c").items()) == [("c", 0), ("b", 1), ("a", 2)]


def test_length_matrix_bytes():
    g = build(vko.Graph, [("a", "b")], nodes=["a", "b", "c"])
    buf = vko.shortest_path_length_matrix(g, ["c", "a"])
    assert isinstance(buf, bytes) and len(buf) == 24
    assert np.frombuffer(buf, dtype=np.int32).tolist() == [-1, -1, 0, 0, 1, -1]
    twice = np.frombuffer(vko.shortest_path_length_matrix(g, ["a", "a"]), dtype=np.int32).reshape(2, 3)
    assert twice[0].tolist() == twice[1].tolist()
    p = build(vko.Graph, [("a", "b"), ("b", "c")])
    assert np.frombuffer(vko.shortest_path_length_matrix(p, ["a"], cutoff=1), dtype=np.int32).tolist() == [0, 1, -1]
    d = build(vko.DiGraph, [("a", "b")])
    assert np.frombuffer(vko.shortest_path_length_matrix(d, ["b"]), dtype=np.int32).tolist() == [-1, 0]
    assert vko.shortest_path_length_matrix(g, []) == b""
    with pytest.raises(NodeNotFound, match="^Source str:1:z is not in G$"):
        vko.shortest_path_length_matrix(g, ["a", "z"])
    with pytest.raises(TypeError):
        vko.shortest_path_length_matrix(g, 5)


def test_astar_and_path_utilities_examples():
    g = build(vko.Graph, [("s", "a", 1), ("s", "b", 1), ("a", "t", 1), ("b", "t", 1)])
    assert vko.astar_path(g, "s", "t") == ["s", "a", "t"]
    assert vko.astar_path(g, "s", "t", None) == ["s", "a", "t"]
    assert vko.astar_path(g, "s", "t", lambda u, v: 0) == ["s", "a", "t"]
    assert vko.astar_path_length(g, "s", "t") == (2.0, True)
    assert vko.astar_path_length(g, "s", "s") == (0.0, True)
    calls = []
    assert vko.astar_path(g, "s", "s", lambda u, v: calls.append(u) or 0) == ["s"]
    assert calls == []
    h = build(vko.Graph, [("s", "a", 1), ("a", "t", 2.5)])
    assert vko.astar_path_length(h, "s", "t") == (3.5, False)

    k = build(vko.Graph, [(0, 9), (0, 10), (9, 3), (10, 3)])
    assert vko.shortest_simple_paths(k, 0, 3) == [[0, 10, 3], [0, 9, 3]]

    w = build(vko.Graph, [(0, 1, 2), (1, 2, 3)])
    assert vko.path_weight(w, [0, 1, 2]) == 5.0 and isinstance(vko.path_weight(w, [0, 1, 2]), float)
    assert vko.path_weight_accel(w, [0, 1, 2], "weight") == 5
    assert type(vko.path_weight_accel(w, [0, 1, 2], "weight")) is int
    w.add_edge(2, 3, weight=0.5)
    assert vko.path_weight_accel(w, [1, 2, 3], "weight") == 3.5
    assert vko.path_weight(w, [7]) == 0.0 and vko.path_weight(w, []) == 0.0
    neg = build(vko.DiGraph, [(0, 1, -2), (1, 2, 3)])
    assert vko.path_weight(neg, [0, 1, 2]) == 1.0 and vko.path_weight_accel(neg, [0, 1, 2], "weight") == 1
    with pytest.raises(PlexanthNoPath):
        vko.path_weight(neg, [1, 0])

    c = build(vko.Graph, [("a", "b"), ("b", "c"), ("c", "d")])
    assert vko.voronoi_cells_accel(c, ["a", "d"]) == {"a": ["a", "b"], "d": ["c", "d"]}
    assert vko.voronoi_cells_accel(c, ["d", "a"]) == {"a": ["a", "b"], "d": ["c", "d"]}
    assert vko.voronoi_cells_accel(c, ["a", "c"])["a"] == ["a", "b"]
    assert vko.voronoi_cells_accel(c, []) == {"unreachable": ["a", "b", "c", "d"]}
    assert vko.voronoi_cells_accel(c, ["a", "zz"])["zz"] == []
    assert vko.voronoi_cells_accel(build(vko.DiGraph, [("b", "a")]), ["a"]) == {"a": ["b", "a"]}


def test_weighted_ties_and_negative_cycles():
    # 0.1 + 0.2 against 0.3: within the tolerance both paths are shortest.
    g = build(vko.Graph, [(0, 1, 0.1), (1, 3, 0.2), (0, 3, 0.3)])
    assert sorted(vko.all_shortest_paths(g, 0, 3, weight="weight")) == [[0, 1, 3], [0, 3]]
    neg = build(vko.DiGraph, [(0, 1, 1), (1, 2, -3), (2, 1, 1), (0, 3, 1)])
    with pytest.raises(PlexanthUnbounded, match="^Negative cycle detected.$"):
        vko.all_shortest_paths(neg, 0, 3, weight="weight", method="bellman-ford")
    with pytest.raises(PlexanthUnbounded, match="^Negative cost cycle detected.$"):
        vko.shortest_path(neg, 0, 3, weight="weight", method="bellman-ford")
    with pytest.raises(PlexanthUnbounded, match="^Negative cost cycle detected.$"):
        vko.shortest_path(neg, 0, weight="weight", method="bellman-ford")
    # Without a weight the method is never looked at.
    assert vko.all_shortest_paths(neg, 0, 3, method="bellman-ford") == [[0, 3]]
    assert vko.shortest_path(neg, 0, 3, method="nothing") == [0, 3]


# ---------------------------------------------------------------- error texts in check order

ERRORS = [
    # (call, exception, message regex)
    (lambda g: vko.shortest_path(g, 7, 8), NodeNotFound, r"^Source 7 is not in G$"),
    (lambda g: vko.shortest_path(g, 0, 8), NodeNotFound, r"^Target 8 is not in G$"),
    (lambda g: vko.shortest_path(g, 0, 4, weight="w", method="Dijkstra"), PlexanthError,
     r"^Unknown method: 'Dijkstra'. Supported: 'dijkstra', 'bellman-ford'.$"),
    (lambda g: vko.shortest_path(g, 0, weight="w", method="bellman_ford"), PlexanthError,
     r"^Method bellman_ford not supported for shortest_path.$"),
    (lambda g: vko.shortest_path(g, target=0, weight="w", method="x"), PlexanthError,
     r"^Method x not supported for shortest_path.$"),
    (lambda g: vko.shortest_path(g, weight="w", method="x"), PlexanthError,
     r"^Method x not supported for shortest_path.$"),
    (lambda g: vko.shortest_path(g, 0, 4, method=None), TypeError, r"^argument 'method'"),
    (lambda g: vko.shortest_path(g, 0, 4, weight=3), TypeError, r"^argument 'weight'"),
    (lambda g: vko.shortest_path(g, 0, 4), PlexanthNoPath, r"^No path between 0 and 4.$"),
    (lambda g: vko.shortest_path(g, "a", "b"), NodeNotFound, r"^Source 'a' is not in G$"),
    (lambda g: vko.shortest_path_length(g, 99, 0), NodeNotFound, r"^Source 99 is not in G$"),
    (lambda g: vko.shortest_path_length(g, 0, 4), PlexanthNoPath, r"^No path between 0 and 4.$"),
    (lambda g: vko.shortest_path_length(g, 0, 4, 3), TypeError, r"^argument 'weight'"),
    (lambda g: vko.shortest_path_length(g, 0, None), NodeNotFound, r"^Target None is not in G$"),
    (lambda g: vko.single_source_shortest_path(g, 0, "x"), TypeError, r"^argument 'cutoff': "),
    (lambda g: vko.single_source_shortest_path_length(g, 0, -1), OverflowError, None),
    (lambda g: vko.single_target_shortest_path(g, 9), NodeNotFound, r"^Target '9' is not in G$"),
    (lambda g: vko.single_target_shortest_path_length(g, "q"), NodeNotFound, r"^Target 'str:1:q' is not in G$"),
    (lambda g: vko.all_pairs_shortest_path_length(g, 1.5), TypeError, r"^argument 'cutoff': "),
    (lambda g: vko.bidirectional_shortest_path(g, 7, 8), NodeNotFound, r"^Source 7 is not in G$"),
    (lambda g: vko.bidirectional_shortest_path(g, 0, 4), PlexanthNoPath, r"^No path between 0 and 4.$"),
    (lambda g: vko.astar_path(g, 7, 8), NodeNotFound, r"^Source 7 is not in G$"),
    (lambda g: vko.astar_path(g, 0, 4), ValueError, r"^No path between 0 and 4.$"),
    (lambda g: vko.astar_path(g, 0, 1, lambda u, v: "x"), TypeError, "must be real number"),
    (lambda g: vko.astar_path(g, 0, 1, weight=None), TypeError, r"^argument 'weight'"),
    (lambda g: vko.all_shortest_paths(g, 7, 8), NodeNotFound, r"^Source 7 not in G$"),
    (lambda g: vko.all_shortest_paths(g, 7, 8, weight="w"), NodeNotFound, r"^Node 7 is not found in the graph$"),
    (lambda g: vko.all_shortest_paths(g, 7, 8, weight="w", method="unweighted"), NodeNotFound,
     r"^Source 7 not in G$"),
    (lambda g: vko.all_shortest_paths(g, 0, 8), PlexanthNoPath, r"^Target 8 cannot be reached from given sources$"),
    (lambda g: vko.all_shortest_paths(g, 0, 4), PlexanthNoPath, r"^Target 4 cannot be reached from given sources$"),
    (lambda g: vko.all_simple_paths(g, 0, 1, -1), OverflowError, None),
    (lambda g: vko.path_weight(g, [0, 4]), PlexanthNoPath, r"^path contains edges not in graph$"),
    (lambda g: vko.path_weight(g, [0, 1], weight=None), TypeError, r"^argument 'weight'"),
    (lambda g: vko.path_weight(g, "01"), TypeError, r"^argument 'path'"),
    (lambda g: vko.path_weight_accel(g, [0, 1], None), TypeError, r"^argument 'weight'"),
    (lambda g: vko.is_simple_path(g, "01"), TypeError, r"^argument 'path'"),
    (lambda g: vko.voronoi_cells_accel(g, "01"), TypeError, r"^argument 'center_nodes'"),
    (lambda g: vko.shortest_simple_paths(g, 0, 9), NodeNotFound, r"^Target 9 is not in G$"),
    (lambda g: vko.shortest_path([], 0, 1), TypeError, r"^expected Graph, DiGraph, MultiGraph, or MultiDiGraph$"),
]


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize("call,exc,text", ERRORS)
def test_errors(cls, call, exc, text):
    g = build(cls, [(0, 1), (1, 2), (2, 3)], nodes=[4])
    before = (g.number_of_nodes(), g.number_of_edges())
    with pytest.raises(exc, match=text):
        call(g)
    assert (g.number_of_nodes(), g.number_of_edges()) == before and g.has_edge(0, 1)


def test_class_refusals_and_string_keys():
    d = build(vko.DiGraph, [(0, 1)])
    for call in (lambda: vko.predecessor(d, 99), lambda: vko.is_path(d)):
        with pytest.raises(PlexanthNotImplemented, match="^not implemented for directed type$"):
            call()
    g = build(vko.Graph, [("a", "b")], nodes=["c"])
    with pytest.raises(PlexanthNoPath, match="^No path between str:1:a and str:1:c.$"):
        vko.shortest_path(g, "a", "c")
    with pytest.raises(NodeNotFound, match="^Source 'str:1:z' is not in G$"):
        vko.predecessor(g, "z")
    with pytest.raises(PlexanthNoPath, match="^No path between str:1:b and str:1:a.$"):
        vko.bidirectional_shortest_path(build(vko.DiGraph, [("a", "b")]), "b", "a")


def test_unhashable_and_lazy_path_inputs():
    g = build(vko.Graph, [(0, 1), (1, 2)])
    assert vko.path_exists_accel(g, [[]]) is True
    assert vko.path_exists_accel(g, [[], 1]) is False
    assert vko.path_exists_accel(g, 5) is False
    assert vko.path_exists_accel(g, iter([0, 1, 2])) is True
    assert vko.path_exists_accel(g, (x for x in [0, 2])) is False

    def boom():
        yield 0
        raise ValueError("boom")
    with pytest.raises(ValueError, match="boom"):
        vko.path_exists_accel(g, boom())
    d = build(vko.DiGraph, [(0, 1)])
    assert vko.path_exists_accel(d, [0, 1]) is True and vko.path_exists_accel(d, [1, 0]) is False
    assert vko.path_weight_accel(g, [0], "weight") is None
    assert vko.path_weight_accel(g, (x for x in [0, 1]), "weight") is None
    s = build(vko.Graph, [("a", "b", 1)])
    assert vko.path_weight_accel(s, ["a", "b"], "weight") is None
    big = build(vko.Graph, [(0, 1, 2 ** 62), (1, 2, 2 ** 62)])
    assert vko.path_weight_accel(big, [0, 1, 2], "weight") is None
    flag = vko.Graph()
    flag.add_edge(0, 1, weight=True)
    assert vko.path_weight_accel(flag, [0, 1], "weight") is None
    assert vko.is_simple_path(g, []) is False
    assert vko.is_simple_path(g, [0]) is True
    assert vko.is_simple_path(g, [0, 1, 0]) is False
    assert vko.is_simple_path(d, [1, 0]) is False


# ---------------------------------------------------------------- cutoffs, display objects, shapes

@pytest.mark.parametrize("cls", CLASSES)
def test_cutoffs(cls):
    g = build(cls, [(0, 1), (1, 2), (2, 3)])
    assert vko.single_source_shortest_path(g, 0, 0) == {0: [0]}
    assert vko.single_source_shortest_path_length(g, 0, 0) == {0: 0}
    assert vko.single_target_shortest_path(g, 3, 0) == {3: [3]}
    assert vko.single_target_shortest_path_length(g, 3, 0) == {3: 0}
    assert vko.single_source_shortest_path(g, 0, 1) == {0: [0], 1: [0, 1]}
    assert vko.single_source_shortest_path_length(g, 0, 1) == {0: 0, 1: 1}
    assert vko.all_pairs_shortest_path_length(g, 0) == {n: {n: 0} for n in range(4)}
    assert vko.all_pairs_shortest_path(g, 0) == {n: {n: [n]} for n in range(4)}
    assert vko.all_simple_paths(g, 0, 2, 1) == []
    assert vko.all_simple_paths(g, 0, 3, 0) == []
    assert vko.all_simple_paths(g, 0, 0) == [[0]]
    assert vko.all_simple_paths(g, 0, 99) == []


@pytest.mark.parametrize("cls", CLASSES)
def test_display_objects(cls):
    g = cls()
    g.add_node(1)
    g.add_edge(0, 1)
    g.add_edge(1, 2)
    for result in (vko.bidirectional_shortest_path(g, 1.0, 2), vko.single_source_shortest_path(g, 1.0)[1.0]):
        assert type(result[0]) is float
    assert type(vko.shortest_path(g, 1.0, 2)[0]) is int
    sp = vko.shortest_path(g, 1.0)
    key = next(iter(sp))
    assert type(key) is float and type(sp[key][0]) is float
    d = vko.single_source_shortest_path_length(g, 1.0)
    assert type(next(iter(d))) is float
    assert vko.single_source_shortest_path(g, 99) == {} and vko.single_source_shortest_path_length(g, 99) == {}
    assert vko.bidirectional_shortest_path(g, 1.0, 1.0) == [1.0]
    h = cls()
    h.add_node(1)
    h.add_edge(0, 1.0)
    paths = vko.single_source_shortest_path(h, 0)
    assert [type(x) for x in paths[1]] == [int, float]
    assert [type(x) for x in vko.single_source_shortest_path_length(h, 0)] == [int, float]
    assert [type(x) for x in vko.single_source_shortest_path_length(h, 1)] == ([int, int] if cls is vko.Graph else [int])
    seen = []
    vko.astar_path(build(cls, [(0, 1)]), 0, 1.0, lambda u, v: seen.append(v) or 0)
    assert seen and all(type(v) is float for v in seen)


@pytest.mark.parametrize("cls", CLASSES)
def test_dispatcher_shapes(cls):
    g = build(cls, [(0, 1), (1, 2)], nodes=[5])
    everything = vko.shortest_path(g)
    assert list(everything) == [5, 0, 1, 2]
    assert everything[5] == {5: [5]}
    assert vko.shortest_path(vko.Graph()) == {}
    assert vko.shortest_path(vko.Graph(), weight="w", method="zzz") == {}
    for t, path in vko.shortest_path(g, target=2).items():
        assert path[0] == t and path[-1] == 2
    for t, path in vko.shortest_path(g, target=2, weight="weight").items():
        assert path[0] == t and path[-1] == 2
    assert vko.shortest_path_length(g, 0, 0) == 0
    assert vko.shortest_path_length(g, 0, 0, "weight") == 0.0
    assert vko.shortest_path_length(g, 0, 2, "nothing") == 2.0


def test_weighted_length_reads_strings():
    g = vko.Graph()
    g.add_edge("a", "b", weight="2.5")
    g.add_edge("b", "c", weight="x")
    assert vko.shortest_path_length(g, "a", "c", "weight") == 3.5


def test_info_record_in_fresh_interpreter():
    code = (
        "import logging, quorbel_plexanth._vko as v\n"
        "logging.basicConfig(level=logging.INFO, format='%(name)s %(levelname)s %(message)s')\n"
        "g = v.Graph(); g.add_edge(0, 1)\n"
        "try:\n    v.shortest_path(g, 0, 99)\nexcept Exception:\n    pass\n"
        "d = v.DiGraph(); d.add_edge(0, 1); d.add_edge(1, 2)\n"
        "v.shortest_path(d, 0, 2)\n"
        "v.shortest_path_length(g, 0, 1)\n"
    )
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    lines = [ln for ln in out.stderr.splitlines() if "shortest_path" in ln]
    assert lines == ["quorbel_plexanth INFO shortest_path: nodes=2 edges=1",
                     "quorbel_plexanth INFO shortest_path: directed nodes=3 edges=2"]


def test_serial_and_parallel_all_pairs_agree():
    g = build(vko.Graph, [(i, (i + 1) % 1000) for i in range(1000)])
    full = vko.all_pairs_shortest_path_length(g)
    assert all(len(inner) == 1000 for inner in full.values())
    assert full[0][500] == 500 and full[3][999] == 4
    sources = list(range(0, 1000, 7))
    mat = np.frombuffer(vko.shortest_path_length_matrix(g, sources), dtype=np.int32).reshape(len(sources), 1000)
    few = np.frombuffer(vko.shortest_path_length_matrix(g, sources[:3]), dtype=np.int32).reshape(3, 1000)
    assert (mat[:3] == few).all()
    for r, s in enumerate(sources[:10]):
        assert mat[r].tolist() == [full[s][t] for t in range(1000)]


# ---------------------------------------------------------------- oracles

SEEDS = range(6)


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize("seed", SEEDS)
def test_lengths_against_scipy(cls, seed):
    b = random_graph(cls, seed)
    g, dist, edges, n = b.g, b.hops(), b.arcs(), b.n
    expect = lambda s, t: -1 if math.isinf(dist[s, t]) else int(dist[s, t])
    mat = np.frombuffer(vko.shortest_path_length_matrix(g, range(n)), dtype=np.int32).reshape(n, n)
    assert mat.tolist() == [[expect(s, t) for t in range(n)] for s in range(n)]
    apl = vko.all_pairs_shortest_path_length(g)
    aps = vko.all_pairs_shortest_path(g)
    for s in range(n):
        reach = {t: expect(s, t) for t in range(n) if expect(s, t) >= 0}
        assert vko.single_source_shortest_path_length(g, s) == reach
        assert apl[s] == reach
        ssp = vko.single_source_shortest_path(g, s)
        assert set(ssp) == set(reach)
        for t, path in ssp.items():
            assert path[0] == s and path[-1] == t and len(path) - 1 == reach[t] and is_walk(path, edges)
            assert aps[s][t] == path or len(aps[s][t]) == len(path)
        to = {u: expect(u, s) for u in range(n) if expect(u, s) >= 0}
        assert vko.single_target_shortest_path_length(g, s) == to
        for u, path in vko.single_target_shortest_path(g, s).items():
            assert path[0] == u and path[-1] == s and len(path) - 1 == to[u] and is_walk(path, edges)
    rng = random.Random(seed)
    for _ in range(40):
        s, t = rng.randrange(n), rng.randrange(n)
        if expect(s, t) < 0:
            for call in (vko.shortest_path, vko.bidirectional_shortest_path, vko.shortest_path_length):
                with pytest.raises(PlexanthNoPath):
                    call(g, s, t)
            continue
        assert vko.shortest_path_length(g, s, t) == expect(s, t)
        for path in (vko.shortest_path(g, s, t), vko.bidirectional_shortest_path(g, s, t)):
            assert path[0] == s and path[-1] == t and len(path) - 1 == expect(s, t) and is_walk(path, edges)


def path_cost(w, path):
    return sum(w[a, b] for a, b in zip(path, path[1:]))


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize("seed", SEEDS)
def test_weighted_paths_against_scipy(cls, seed):
    b = random_graph(cls, seed, n=12, m=22, weighted=True)
    g, w, dist, n = b.g, b.weight_matrix(), b.dijkstra(), b.n
    for s, t in itertools.product(range(n), repeat=2):
        if math.isinf(dist[s, t]):
            with pytest.raises(ValueError):
                vko.astar_path(g, s, t)
            continue
        length, integral = vko.astar_path_length(g, s, t)
        assert length == dist[s, t] and integral is True
        assert path_cost(w, vko.astar_path(g, s, t)) == dist[s, t]
        assert path_cost(w, vko.shortest_path(g, s, t, weight="weight")) == dist[s, t]
        assert path_cost(w, vko.shortest_path(g, s, t, weight="weight", method="bellman-ford")) == dist[s, t]
        assert vko.shortest_path_length(g, s, t, "weight") == dist[s, t]
        assert vko.path_weight(g, vko.astar_path(g, s, t)) == dist[s, t]


def brute_simple_paths(n, edges, s, t, cutoff=None):
    out = []

    def walk(path):
        u = path[-1]
        if u == t:
            out.append(list(path))
            return
        if cutoff is not None and len(path) - 1 >= cutoff:
            return
        for v in range(n):
            if (u, v) in edges and v not in path:
                path.append(v)
                walk(path)
                path.pop()
    walk([s])
    return out


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize("seed", SEEDS)
def test_enumerations_against_brute_force(cls, seed):
    b = random_graph(cls, seed, n=8, m=14)
    g, edges, dist = b.g, b.arcs(), b.hops()
    key = lambda p: [str(x).encode() for x in p]
    for s, t in itertools.product(range(8), repeat=2):
        if s == t:
            continue
        brute = brute_simple_paths(8, edges, s, t)
        assert vko.all_simple_paths(g, s, t) == sorted(brute, key=key)
        assert vko.all_simple_paths(g, s, t, 2) == sorted(brute_simple_paths(8, edges, s, t, 2), key=key)
        if math.isinf(dist[s, t]):
            assert vko.shortest_simple_paths(g, s, t) == []
            continue
        shortest = [p for p in brute if len(p) - 1 == dist[s, t]]
        got = vko.all_shortest_paths(g, s, t)
        assert sorted(got) == sorted(shortest) and len(got) == len(shortest)
        yen = vko.shortest_simple_paths(g, s, t)
        assert sorted(map(tuple, yen)) == sorted(map(tuple, brute))
        assert [len(p) for p in yen] == sorted(len(p) for p in brute)
        for p in yen:
            assert vko.is_simple_path(g, p) and vko.path_exists_accel(g, p)


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize("seed", SEEDS)
def test_weighted_all_shortest_and_predecessor(cls, seed):
    b = random_graph(cls, seed, n=8, m=14, weighted=True)
    g, w, edges, dist, directed = b.g, b.weight_matrix(), b.arcs(), b.dijkstra(), b.directed
    for s, t in itertools.product(range(8), repeat=2):
        if s == t or math.isinf(dist[s, t]):
            continue
        brute = [p for p in brute_simple_paths(8, edges, s, t) if path_cost(w, p) == dist[s, t]]
        for method in ("dijkstra", "bellman-ford"):
            got = vko.all_shortest_paths(g, s, t, weight="weight", method=method)
            assert sorted(got) == sorted(brute)
    if not directed:
        hops = b.hops()
        for s in range(8):
            pred = vko.predecessor(g, s)
            assert set(pred) == {t for t in range(8) if not math.isinf(hops[s, t])}
            for t, ps in pred.items():
                assert sorted(ps) == sorted(u for u in range(8) if (u, t) in edges and hops[s, u] == hops[s, t] - 1)


@pytest.mark.parametrize("seed", SEEDS)
def test_voronoi_against_distances(seed):
    b = random_graph(vko.Graph, seed, n=20, m=22)
    g, dist = b.g, b.hops()
    centers = [0, 5, 11]
    cells = vko.voronoi_cells_accel(g, centers)
    owner = {v: c for c, members in cells.items() for v in members}
    assert sorted(owner) == list(range(20))
    for v, c in owner.items():
        best = min(dist[x, v] for x in centers)
        if c == "unreachable":
            assert math.isinf(best)
        else:
            assert dist[c, v] == best


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize("seed", SEEDS)
def test_all_pairs_all_shortest_paths(cls, seed):
    b = random_graph(cls, seed, n=8, m=12)
    got = vko.all_pairs_all_shortest_paths_accel(b.g)
    assert sorted(got) == list(range(8))
    dist = b.hops()
    for s in range(8):
        reach = {t for t in range(8) if t != s and not math.isinf(dist[s, t])}
        assert set(got[s]) == reach
        for t in reach:
            assert got[s][t] == vko.all_shortest_paths(b.g, s, t)
    sq = square()
    sq.add_node(9)
    res = vko.all_pairs_all_shortest_paths_accel(sq)
    assert res[0][3] == [[0, 1, 3], [0, 2, 3]] and 0 not in res[0] and res[9] == {}


def test_length_matrix_too_large_is_memory_error():
    # 100,000 nodes x 100,000 sources of 4 bytes is more than the machine holds:
    # refused before any search.
    g = vko.Graph()
    g.add_nodes_from(range(100_000))
    with pytest.raises(MemoryError):
        vko.shortest_path_length_matrix(g, [0] * 100_000)
    assert g.number_of_nodes() == 100_000


def test_heuristic_errors_stop_the_search_and_nearest_sources():
    g = build(vko.Graph, [(0, 1, 1), (1, 2, 1), (2, 3, 5)])
    calls = []

    def failing(u, v):
        calls.append(u)
        raise KeyError("stop")
    with pytest.raises(KeyError, match="stop"):
        vko.astar_path(g, 0, 3, failing)
    assert calls == [0]
    assert vko.astar_path(g, 0, 3, lambda u, v: abs(v - u)) == [0, 1, 2, 3]
    assert vko.astar_path_length(g, 0, 3, lambda u, v: 0) == (7.0, True)
    # Nearest source by weight, in the order the search settles the nodes.
    assert vko.multi_source_nearest_source(g, [0, 3]) == [(0, 0), (3, 3), (1, 0), (2, 0)]
    assert vko.multi_source_nearest_source(g, iter([3])) == [(3, 3), (2, 3), (1, 3), (0, 3)]
