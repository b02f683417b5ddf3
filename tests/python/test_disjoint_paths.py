"""Edge- and node-disjoint paths, all-pairs and approximate node
connectivity: worked values, reproducible orders, argument errors in their
order, then properties on seeded graphs with scipy's maximum flow and brute
force node cuts as oracles."""
import itertools
import random

import numpy as np
import pytest
from scipy.sparse import csr_matrix
from scipy.sparse.csgraph import maximum_flow as sp_maximum_flow

import quorbel_plexanth._vko as vko
from plexanth.exception import NodeNotFound, PlexanthError, PlexanthNotImplemented


def build(cls, edges, nodes=()):
    g = cls()
    g.add_nodes_from(nodes)
    g.add_edges_from(edges)
    return g


CYCLE4 = [("s", "a"), ("a", "t"), ("t", "b"), ("b", "s")]
# the first augmenting path s, x, y, t must be pushed back over y - x
PUSH_BACK = [("s", "x"), ("x", "y"), ("y", "t"), ("s", "p"), ("p", "q"), ("q", "y"), ("x", "r"), ("r", "u"), ("u", "t")]
# every route passes c
THROUGH_C = [("s", "a"), ("s", "b"), ("a", "c"), ("b", "c"), ("c", "d"), ("c", "e"), ("d", "t"), ("e", "t")]
K4 = list(itertools.combinations(range(4), 2))
# exact 2; the first bidirectional search takes s, a, b, t and leaves no route
GREEDY_TRAP = [("s", "a"), ("a", "b"), ("a", "d"), ("d", "t"), ("s", "c"), ("c", "b"), ("b", "t")]


# ---- worked values (the orders are fixed: rows in row order, flow lists in arc order) ----


@pytest.mark.parametrize(
    "cls, edges, s, t, paths",
    [
        (vko.Graph, CYCLE4, "s", "t", [["s", "a", "t"], ["s", "b", "t"]]),
        (vko.Graph, PUSH_BACK, "s", "t", [["s", "x", "r", "u", "t"], ["s", "p", "q", "y", "t"]]),
        (vko.Graph, [(1, 2), (3, 4)], 1, 4, []),
        (vko.Graph, [("s", "t")], "s", "t", [["s", "t"]]),
        (vko.Graph, [("s", "s"), ("s", "t"), ("t", "t")], "s", "t", [["s", "t"]]),  # self-loops add nothing
        (vko.DiGraph, [("t", "s")], "s", "t", []),
        (vko.DiGraph, [("s", "a"), ("a", "s"), ("a", "t")], "s", "t", [["s", "a", "t"]]),
        # parallel edges are distinct edges
        (vko.MultiGraph, [("s", "t")] * 3, "s", "t", [["s", "t"]] * 3),
        (vko.MultiDiGraph, [("s", "t")] * 3, "s", "t", [["s", "t"]] * 3),
        (vko.MultiDiGraph, [("t", "s")] * 2, "s", "t", []),
        (vko.MultiGraph, [("s", "a"), ("s", "a"), ("a", "t"), ("a", "t"), ("a", "t")], "s", "t", [["s", "a", "t"]] * 2),
    ],
)
def test_edge_disjoint_worked(cls, edges, s, t, paths):
    g = build(cls, edges)
    assert vko.edge_disjoint_paths_accel(g, s, t) == paths
    assert vko.edge_disjoint_paths_accel(g, s, t) == paths  # reproducible


@pytest.mark.parametrize(
    "cls, edges, s, t, paths",
    [
        (vko.Graph, [("s", "t"), ("s", "a"), ("a", "t")], "s", "t", [["s", "t"], ["s", "a", "t"]]),
        (vko.Graph, THROUGH_C, "s", "t", [["s", "a", "c", "d", "t"]]),
        (vko.Graph, K4, 0, 1, [[0, 1], [0, 2, 1], [0, 3, 1]]),
        (vko.Graph, CYCLE4, "s", "t", [["s", "a", "t"], ["s", "b", "t"]]),
        (vko.DiGraph, [("s", "a"), ("a", "t"), ("t", "s")], "s", "t", [["s", "a", "t"]]),
        # the direct edge counts once, however many parallel edges make it
        (vko.MultiGraph, [("s", "t")] * 3 + [("s", "a"), ("a", "t")], "s", "t", [["s", "t"], ["s", "a", "t"]]),
        (vko.MultiDiGraph, [("s", "t")] * 2, "s", "t", [["s", "t"]]),
    ],
)
def test_node_disjoint_worked(cls, edges, s, t, paths):
    g = build(cls, edges)
    assert vko.node_disjoint_paths_accel(g, s, t) == paths


@pytest.mark.parametrize("fn", [vko.edge_disjoint_paths_accel, vko.node_disjoint_paths_accel])
@pytest.mark.parametrize(
    "s, t",
    [(1, 1.0), (1, True), ("z", 1), (1, "z"), ("z", "y")],  # equal keys, missing nodes: no path, no error
)
def test_paths_empty_without_error(fn, s, t):
    g = build(vko.Graph, [(1, 2), (2, 3), (1, 3)])
    assert fn(g, s, t) == []
    assert fn(source=2, target=3, g=g)  # keywords


@pytest.mark.parametrize("fn", [vko.edge_disjoint_paths_accel, vko.node_disjoint_paths_accel])
def test_paths_show_caller_objects(fn):
    g = build(vko.Graph, [((0, 0), 5), (5, "t"), ((0, 0), 7), (7, "t")])
    paths = fn(g, (0, 0), "t")
    assert sorted(p[1] for p in paths) == [5, 7]
    assert all(type(p[0]) is tuple and type(p[1]) is int for p in paths)


@pytest.mark.parametrize("fn", [vko.edge_disjoint_paths_accel, vko.node_disjoint_paths_accel])
def test_paths_refusals_change_nothing(fn):
    g = build(vko.Graph, CYCLE4)
    before = list(g.edges)
    with pytest.raises(TypeError):
        fn({}, "s", "t")
    with pytest.raises(TypeError):
        fn(g, "s")
    assert list(g.edges) == before


# ---- properties on seeded graphs ----


def random_edges(rng, n, m, directed, multi):
    pairs = [(u, v) for u in range(n) for v in range(n) if u != v and (directed or u < v)]
    edges = [rng.choice(pairs) for _ in range(m)] if multi else rng.sample(pairs, min(m, len(pairs)))
    if rng.random() < 0.3:
        edges.append((0, 0))
    return edges


def multiplicity(edges, directed):
    count = {}
    for u, v in edges:
        if u == v:
            continue
        key = (u, v) if directed else frozenset((u, v))
        count[key] = count.get(key, 0) + 1
    return count


def scipy_flow(n, caps, directed, s, t):
    rows, cols, data = [], [], []
    for key, c in caps.items():
        u, v = tuple(key) if directed else sorted(key)
        rows.append(u), cols.append(v), data.append(c)
        if not directed:
            rows.append(v), cols.append(u), data.append(c)
    m = csr_matrix((np.array(data, dtype=np.int32), (rows, cols)), shape=(n, n))
    return sp_maximum_flow(m, s, t).flow_value


def brute_node_connectivity(n, edges, directed, s, t):
    arcs = set()
    for u, v in edges:
        if u != v:
            arcs.add((u, v))
            if not directed:
                arcs.add((v, u))
    direct = (s, t) in arcs
    arcs.discard((s, t))

    def connected(removed):
        seen, stack = {s}, [s]
        while stack:
            x = stack.pop()
            for a, b in arcs:
                if a == x and b not in seen and b not in removed:
                    seen.add(b)
                    stack.append(b)
        return t in seen

    inner = [v for v in range(n) if v not in (s, t)]
    for k in range(len(inner) + 1):
        if any(not connected(set(c)) for c in itertools.combinations(inner, k)):
            return k + direct
    raise AssertionError("unreachable")


CLASSES = [(vko.Graph, False, False), (vko.DiGraph, True, False), (vko.MultiGraph, False, True),
           (vko.MultiDiGraph, True, True)]


def check_walks(paths, s, t, arcs_ok):
    for p in paths:
        assert p[0] == s and p[-1] == t
        assert len(set(p)) == len(p)
        assert all(arcs_ok(u, v) for u, v in zip(p, p[1:]))


@pytest.mark.parametrize("cls, directed, multi", CLASSES)
def test_edge_disjoint_properties(cls, directed, multi):
    rng = random.Random(64)
    for _ in range(25):
        n = rng.randint(2, 8)
        edges = random_edges(rng, n, rng.randint(0, 16), directed, multi)
        g = build(cls, edges, nodes=range(n))
        caps = multiplicity(edges, directed)
        s, t = rng.sample(range(n), 2)
        paths = vko.edge_disjoint_paths_accel(g, s, t)
        key = (lambda u, v: (u, v)) if directed else (lambda u, v: frozenset((u, v)))
        check_walks(paths, s, t, lambda u, v: key(u, v) in caps)
        used = {}
        for p in paths:
            for u, v in zip(p, p[1:]):
                used[key(u, v)] = used.get(key(u, v), 0) + 1
        assert all(c <= caps[k] for k, c in used.items())  # no edge used twice
        assert len(paths) == scipy_flow(n, caps, directed, s, t)


@pytest.mark.parametrize("cls, directed, multi", CLASSES)
def test_node_disjoint_properties(cls, directed, multi):
    rng = random.Random(65)
    for _ in range(25):
        n = rng.randint(2, 8)
        edges = random_edges(rng, n, rng.randint(0, 16), directed, multi)
        g = build(cls, edges, nodes=range(n))
        caps = multiplicity(edges, directed)
        s, t = rng.sample(range(n), 2)
        paths = vko.node_disjoint_paths_accel(g, s, t)
        key = (lambda u, v: (u, v)) if directed else (lambda u, v: frozenset((u, v)))
        check_walks(paths, s, t, lambda u, v: key(u, v) in caps)
        inner = [v for p in paths for v in p[1:-1]]
        assert len(inner) == len(set(inner))
        assert sum(len(p) == 2 for p in paths) <= 1
        assert len(paths) == brute_node_connectivity(n, edges, directed, s, t)


# ---- all pairs ----


def test_all_pairs_path_of_three_in_computation_order():
    g = build(vko.Graph, [("a", "b"), ("b", "c")])
    got = vko.all_pairs_node_connectivity_accel(g)
    assert list(got.items()) == [(("a", "b"), 1), (("b", "a"), 1), (("a", "c"), 1), (("c", "a"), 1),
                                 (("b", "c"), 1), (("c", "b"), 1)]


@pytest.mark.parametrize(
    "g, nbunch, want",
    [
        (build(vko.Graph, [], nodes=["x"]), None, {}),
        (build(vko.DiGraph, [("a", "b")]), None, {("a", "b"): 1, ("b", "a"): 1}),  # directions ignored
        (build(vko.MultiGraph, [("a", "b")] * 3), None, {("a", "b"): 1, ("b", "a"): 1}),
        (build(vko.Graph, GREEDY_TRAP), ["s", "t"], {("s", "t"): 1, ("t", "s"): 1}),  # approximate
        (build(vko.Graph, GREEDY_TRAP), ("s",), {}),
        (build(vko.Graph, GREEDY_TRAP), [], {}),
        (build(vko.Graph, GREEDY_TRAP), ["s", "s"], {("s", "s"): 0}),
    ],
)
def test_all_pairs_cases(g, nbunch, want):
    assert vko.all_pairs_node_connectivity_accel(g, nbunch) == want


def test_all_pairs_exact_beats_the_approximation():
    g = build(vko.Graph, GREEDY_TRAP)
    assert vko.all_pairs_node_connectivity_accel(g)[("s", "t")] == 2
    assert vko.all_pairs_node_connectivity_accel(g, nbunch=["s", "t"])[("t", "s")] == 1


@pytest.mark.parametrize(
    "nbunch, exc, text",
    [
        (["s", "z", "y"], NodeNotFound, "Node 'str:1:z' is not in G"),
        ("st", TypeError, "nbunch"),
        ({"s", "t"}, TypeError, "nbunch"),
        (iter(["s", "t"]), TypeError, "nbunch"),
    ],
)
def test_all_pairs_refusals(nbunch, exc, text):
    g = build(vko.Graph, GREEDY_TRAP)
    before = list(g.edges)
    with pytest.raises(exc) as info:
        vko.all_pairs_node_connectivity_accel(g, nbunch)
    if text:
        assert text in str(info.value)
    assert list(g.edges) == before


def test_all_pairs_seeded_against_brute_force():
    rng = random.Random(66)
    for _ in range(12):
        n = rng.randint(2, 7)
        edges = random_edges(rng, n, rng.randint(0, 14), False, False)
        g = build(vko.Graph, edges, nodes=range(n))
        exact = vko.all_pairs_node_connectivity_accel(g)
        approx = vko.all_pairs_node_connectivity_accel(g, list(range(n)))
        assert len(exact) == n * (n - 1) == len(approx)
        for (u, v), k in exact.items():
            assert k == brute_node_connectivity(n, edges, False, u, v)
            assert approx[(u, v)] <= k


# ---- the approximation of one pair ----


@pytest.mark.parametrize(
    "edges, nodes, s, t, cutoff, want",
    [
        ([(0, 1), (1, 2), (2, 3), (3, 0)], (), 0, 2, None, 2),
        ([(0, 1), (1, 2), (2, 3), (3, 0)], (), 0, 2, 1, 1),
        ([(0, 1), (1, 2), (2, 3), (3, 0)], (), 0, 2, 0, 0),
        ([("s", "t"), ("s", "a"), ("a", "t")], (), "s", "t", None, 2),  # the direct edge once
        (GREEDY_TRAP, (), "s", "t", None, 1),
        ([(0, 1)], (9,), 0, 9, None, 0),  # isolated target
    ],
)
def test_approx_local_worked(edges, nodes, s, t, cutoff, want):
    g = build(vko.Graph, edges, nodes)
    got = vko.approx_local_node_connectivity_undirected_accel(g, s, t, cutoff)
    assert type(got) is int and got == want


@pytest.mark.parametrize(
    "cls, s, t, exc, text",
    [
        (vko.DiGraph, "z", "y", PlexanthNotImplemented, "not implemented for directed or multigraph type"),
        (vko.MultiGraph, "s", "t", PlexanthNotImplemented, "not implemented for directed or multigraph type"),
        (vko.MultiDiGraph, "s", "t", PlexanthNotImplemented, "not implemented for directed or multigraph type"),
        (vko.Graph, "z", "y", PlexanthError, "Node str:1:z is not in the graph."),  # the source first
        (vko.Graph, "s", "y", PlexanthError, "Node str:1:y is not in the graph."),
        (vko.Graph, 1, 1.0, PlexanthError, "source and target have to be different nodes."),
    ],
)
def test_approx_local_refusals(cls, s, t, exc, text):
    g = build(cls, [("s", "t"), (1, "s")])
    with pytest.raises(exc) as info:
        vko.approx_local_node_connectivity_undirected_accel(g, s, t)
    assert str(info.value) == text


@pytest.mark.parametrize("cutoff", [-1, 2**64, "1", 1.5])
def test_approx_local_bad_cutoff(cutoff):
    g = build(vko.Graph, [("s", "t")])
    with pytest.raises((TypeError, OverflowError)):
        vko.approx_local_node_connectivity_undirected_accel(g, "s", "t", cutoff)
