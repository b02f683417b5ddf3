"""Node and edge connectivity and minimum node cuts: worked values, argument
errors in their order, then brute force on tiny seeded graphs (node sets
removed, edge sets removed) and scipy's maximum flow as oracles."""
import itertools
import random

import numpy as np
import pytest
from scipy.sparse import csr_matrix
from scipy.sparse.csgraph import maximum_flow as sp_maximum_flow

import quorbel_plexanth._vko as vko
from plexanth.exception import PlexanthError, PlexanthNotImplemented


def build(cls, edges, nodes=(), **attrs):
    g = cls()
    g.add_nodes_from(nodes)
    g.add_edges_from(edges, **attrs)
    return g


K4 = [(0, 1), (0, 2), (0, 3), (1, 2), (1, 3), (2, 3)]
# two triangles joined by the bridge 2 - 3: degree 2 everywhere but a cut edge
TRIANGLES_BRIDGED = [(0, 1), (1, 2), (2, 0), (3, 4), (4, 5), (5, 3), (2, 3)]
# two K5 (0-4, 5-9) joined by two disjoint edges: degree 4, two edges or nodes separate
K5_TWICE = [(u, v) for part in (range(5), range(5, 10)) for u, v in itertools.combinations(part, 2)] + [(0, 5), (1, 6)]
# s-a-b-t and s-c-b, a-d-t: a shortest first path s,a,b,t would block both
GREEDY_TRAP = [("s", "a"), ("a", "b"), ("b", "t"), ("s", "c"), ("c", "b"), ("a", "d"), ("d", "t")]


# ---- worked values ----


@pytest.mark.parametrize(
    "cls, edges, s, t, value",
    [
        (vko.Graph, [(1, 2), (2, 3)], 1, 3, 1),
        (vko.Graph, K4, 0, 1, 3),  # the edge once plus two paths
        (vko.Graph, [("s", "t"), ("s", "a"), ("a", "t")], "s", "t", 2),
        (vko.Graph, GREEDY_TRAP, "s", "t", 2),
        (vko.DiGraph, [(1, 2), (2, 3), (3, 1)], 1, 3, 1),
        (vko.DiGraph, [("s", "t"), ("s", "a"), ("a", "t"), ("s", "b"), ("b", "t")], "s", "t", 3),
        (vko.DiGraph, [("s", "a"), ("s", "c"), ("a", "b"), ("a", "d"), ("b", "t"), ("c", "b"), ("d", "t")],
         "s", "t", 2),
        (vko.Graph, [(1, 2), (3, 4)], 1, 4, 0),
    ],
)
def test_local_node_connectivity(cls, edges, s, t, value):
    g = build(cls, edges)
    got = vko.node_connectivity(g, s, t)
    assert type(got) is int and got == value


@pytest.mark.parametrize(
    "cls, edges, s, t, cut",
    [
        (vko.Graph, [(1, 2), (2, 3)], 1, 3, [2]),
        (vko.Graph, [("s", "a"), ("a", "b"), ("b", "t")], "s", "t", ["b"]),  # nearest t
        (vko.DiGraph, [(1, 2), (2, 3), (3, 1)], 1, 3, [2]),  # 3 -> 1 is no adjacency
        (vko.Graph, [("s", 9), ("s", 10), (9, "t"), (10, "t")], "s", "t", [10, 9]),  # key order
        (vko.Graph, [(1, 2), (3, 4)], 1, 4, []),
    ],
)
def test_local_node_cut(cls, edges, s, t, cut):
    assert vko.minimum_node_cut(build(cls, edges), s, t) == cut


@pytest.mark.parametrize(
    "cls, edges, nodes, value, cut",
    [
        (vko.Graph, [], (), 0, None),
        (vko.Graph, [], (1,), 0, None),
        (vko.Graph, [(1, 2), (3, 4)], (), 0, None),
        (vko.Graph, K4, (), 3, [1, 2, 3]),
        (vko.Graph, [("a", "b"), ("b", "c")], (), 1, ["b"]),
        (vko.Graph, [(0, 1), (1, 2), (2, 3), (3, 0)], (), 2, None),
        (vko.Graph, [(0, 1), (0, 2), (0, 3)], (), 1, [0]),
        (vko.DiGraph, [(0, 1), (0, 2), (1, 0), (1, 2), (2, 0)], (), 1, [0]),
        (vko.DiGraph, [("a", "b")], (), 0, None),
        (vko.Graph, TRIANGLES_BRIDGED, (), 1, [2]),
        (vko.Graph, K5_TWICE, (), 2, [0, 6]),  # cuts nearest 5..9 from node 2: [0, 6] smallest
        (vko.DiGraph, [(u, v) for u in range(4) for v in range(4) if u != v], (), 3, [0, 1, 2]),
    ],
)
def test_global_node_connectivity(cls, edges, nodes, value, cut):
    g = build(cls, edges, nodes)
    assert vko.node_connectivity(g) == value
    assert vko.global_node_connectivity(g) == value
    if cut is not None:
        assert vko.minimum_node_cut(g) == cut


@pytest.mark.parametrize(
    "cls, edges, nodes, value",
    [
        (vko.Graph, [], (), 0.0),
        (vko.Graph, [], (1,), 0.0),
        (vko.Graph, [(1, 2)], (), 1.0),
        (vko.Graph, [(1, 2), (2, 3), (3, 1)], (), 2.0),
        (vko.Graph, [("a", "b"), ("b", "c")], (), 1.0),
        (vko.DiGraph, [("a", "b")], (), 0.5),
    ],
)
def test_average_node_connectivity(cls, edges, nodes, value):
    got = vko.average_node_connectivity(build(cls, edges, nodes))
    assert type(got) is float and got == value


def test_multigraphs_use_the_simple_projection_for_nodes():
    m = build(vko.MultiGraph, [(0, 1), (0, 1), (1, 2)])
    assert vko.node_connectivity(m) == 1 and vko.node_connectivity(m, 0, 2) == 1
    assert vko.average_node_connectivity(m) == 1.0
    md = build(vko.MultiDiGraph, [(0, 1), (0, 1), (1, 0)])
    assert vko.node_connectivity(md) == 1 and vko.global_node_connectivity(md) == 1


@pytest.mark.parametrize(
    "cls, edges, attrs, s, t, value",
    [
        (vko.Graph, [(0, 1), (1, 2), (2, 3), (3, 0)], {}, None, None, 2.0),
        (vko.Graph, [(0, 1), (1, 2), (2, 3), (3, 0)], {}, 0, 2, 2.0),
        (vko.Graph, [(0, 1), (1, 2), (2, 3), (3, 0)], {"capacity": 5}, None, None, 10.0),
        (vko.Graph, [(0, 1), (1, 2), (2, 3), (3, 0)], {"capacity": 5}, 0, 2, 10.0),
        (vko.DiGraph, [(0, 1), (1, 2), (2, 0)], {"capacity": 5}, None, None, 5.0),
        (vko.DiGraph, [(0, 1), (1, 2), (2, 0)], {}, None, None, 1.0),
        (vko.Graph, [("a", "b"), ("b", "c"), ("c", "d"), ("d", "e")], {}, None, None, 1.0),
        (vko.Graph, K4, {}, None, None, 3.0),
        (vko.Graph, [("a", "b")], {"capacity": 3}, "a", "b", 3.0),
        (vko.MultiGraph, [("a", "b"), ("a", "b")], {}, "a", "b", 2.0),
        (vko.MultiGraph, [("a", "b"), ("a", "b")], {}, None, None, 2.0),
        (vko.Graph, TRIANGLES_BRIDGED, {}, None, None, 1.0),
        (vko.Graph, TRIANGLES_BRIDGED, {"weight": 7}, None, None, 1.0),  # other attributes change nothing
        (vko.Graph, K5_TWICE, {}, None, None, 2.0),
        (vko.Graph, K5_TWICE, {"weight": 7}, None, None, 2.0),
        (vko.Graph, K5_TWICE, {}, 2, 7, 2.0),  # plain edges count one each...
        (vko.Graph, K5_TWICE, {"weight": 7}, 2, 7, 2.0),  # ...as do edges with other attributes
        (vko.DiGraph, [(0, 1), (1, 2), (0, 2), (2, 0)], {}, 0, 2, 2.0),
        (vko.DiGraph, [(0, 1), (1, 2), (0, 2), (2, 0)], {}, 2, 0, 1.0),
        (vko.Graph, [], {}, None, None, 0.0),
        (vko.Graph, [(1, 2), (3, 4)], {}, None, None, 0.0),
    ],
)
def test_edge_connectivity(cls, edges, attrs, s, t, value):
    got = vko.edge_connectivity(build(cls, edges, **attrs), s, t)
    assert type(got) is float and got == value


def test_zero_capacity_edge_counts_nothing():
    g = build(vko.Graph, [("a", "b")])
    g.add_edge("b", "c", capacity=0)
    assert vko.edge_connectivity(g) == 0.0


@pytest.mark.parametrize(
    "edges, attrs, k, expected",
    [
        ([(0, 1), (1, 2), (2, 3), (3, 0)], {}, 2, True),
        ([(0, 1), (1, 2), (2, 3), (3, 0)], {}, 3, False),
        ([(0, 1), (1, 2), (2, 3), (3, 0)], {"weight": 0.5}, 2, True),  # edges count, not weights
        ([(1, 2), (3, 4)], {}, 1, False),
        ([], {}, 0, True),
        ([(1, 2), (3, 4)], {}, 0, True),
    ],
)
def test_is_k_edge_connected(edges, attrs, k, expected):
    assert vko.is_k_edge_connected(build(vko.Graph, edges, **attrs), k) is expected


def test_is_k_edge_connected_counts_parallel_edges():
    m = build(vko.MultiGraph, [(0, 1), (0, 1), (1, 2), (1, 2), (2, 0)])
    assert vko.is_k_edge_connected(m, 3) is True
    assert vko.is_k_edge_connected(m, 4) is False


# ---- argument errors, in their order; nothing changes ----

def _f():
    pass


@pytest.mark.parametrize(
    "call, exc, text",
    [
        (lambda g: vko.node_connectivity(g, 1), PlexanthError, "Both s and t must be specified, or neither."),
        (lambda g: vko.node_connectivity(42, 1), TypeError, "expected Graph, DiGraph, MultiGraph, or MultiDiGraph"),
        (lambda g: vko.minimum_node_cut(42, 1), PlexanthError, "Both s and t must be specified, or neither."),
        (lambda g: vko.minimum_node_cut(g, 1, flow_func=_f), PlexanthError,
         "Both s and t must be specified, or neither."),
        (lambda g: vko.minimum_node_cut(42, 1, 2, flow_func=_f), PlexanthNotImplemented,
         "quorbel_plexanth currently only supports the default flow_func for minimum_node_cut"),
        (lambda g: vko.minimum_node_cut(g, flow_func=_f), PlexanthNotImplemented,
         "quorbel_plexanth currently only supports the default flow_func for minimum_node_cut"),
        (lambda g: vko.node_connectivity(g, 1, 1.0), PlexanthError, "source and sink are the same node"),
        (lambda g: vko.node_connectivity(g, True, 1), PlexanthError, "source and sink are the same node"),
        (lambda g: vko.minimum_node_cut(g, "x", 1), PlexanthError, "node str:1:x not in graph"),
        (lambda g: vko.node_connectivity(g, 1, "x"), PlexanthError, "node str:1:x not in graph"),
        (lambda g: vko.minimum_node_cut(g, 1, 2), PlexanthError, "s and t are adjacent: no node cut separates them"),
        (lambda g: vko.minimum_node_cut(vko.Graph()), PlexanthError, "Input graph is not connected"),
        (lambda g: vko.minimum_node_cut(vko.MultiGraph(), "x", 1), PlexanthNotImplemented,
         "not implemented for multigraph type"),
        (lambda g: vko.edge_connectivity(g, 1, cutoff=1), PlexanthError, "Both s and t must be specified, or neither."),
        (lambda g: vko.edge_connectivity(g, cutoff=1), PlexanthNotImplemented,
         "quorbel_plexanth currently does not support the cutoff parameter for edge_connectivity"),
        (lambda g: vko.edge_connectivity(42, cutoff="x"), TypeError, "cutoff"),
        (lambda g: vko.edge_connectivity(g, 1, 1), PlexanthError, "source and sink are the same node"),
        (lambda g: vko.edge_connectivity(g, 1, 9), PlexanthError, "node 9 not in graph"),
        (lambda g: vko.is_k_edge_connected(g, -1), OverflowError, ""),
        (lambda g: vko.is_k_edge_connected(vko.DiGraph(), 1), PlexanthNotImplemented,
         "is_k_edge_connected is not implemented for directed graphs."),
        (lambda g: vko.global_node_connectivity("g"), TypeError, "expected Graph, DiGraph, MultiGraph, or MultiDiGraph"),
        (lambda g: vko.average_node_connectivity(None), TypeError,
         "expected Graph, DiGraph, MultiGraph, or MultiDiGraph"),
    ],
)
def test_refusals_change_nothing(call, exc, text):
    g = build(vko.Graph, [(1, 2), (2, 3)], capacity=2)
    before = (list(g.nodes()), list(g.edges(data=True)))
    with pytest.raises(exc) as info:
        call(g)
    assert text in str(info.value)
    assert (list(g.nodes()), list(g.edges(data=True))) == before


def test_edge_connectivity_sees_capacity_edits():
    g = build(vko.Graph, [(1, 2)])
    assert vko.edge_connectivity(g, 1, 2) == 1.0
    g[1][2]["capacity"] = 4
    assert vko.edge_connectivity(g, 1, 2) == 4.0


# ---- oracles on tiny seeded graphs ----


def random_graph(cls, rng, n, p):
    g = cls()
    g.add_nodes_from(range(n))
    pairs = itertools.permutations(range(n), 2) if cls is vko.DiGraph else itertools.combinations(range(n), 2)
    g.add_edges_from(e for e in pairs if rng.random() < p)
    return g


def reach(adj, s, removed):
    seen, stack = {s}, [s]
    while stack:
        u = stack.pop()
        for w in adj[u]:
            if w not in seen and w not in removed:
                seen.add(w)
                stack.append(w)
    return seen


def brute_local(g, s, t):
    """Fewest nodes separating s from t in g minus the arc s -> t, plus that arc."""
    adj = {u: set(g.adj[u]) - {u} for u in g}
    direct = t in adj[s]
    adj[s].discard(t)
    if not g.is_directed() and direct:
        adj[t].discard(s)
    others = [v for v in g if v not in (s, t)]
    for k in range(len(others) + 1):
        for cut in itertools.combinations(others, k):
            if t not in reach(adj, s, set(cut)):
                return k + direct
    raise AssertionError("unreachable")


def brute_global(g):
    nodes = list(g)
    n = len(nodes)
    adj = {u: set(g.adj[u]) - {u} for u in g}
    radj = {u: set() for u in g}
    for u in g:
        for w in adj[u]:
            radj[w].add(u)

    def disconnected(removed):
        rest = [v for v in nodes if v not in removed]
        if len(rest) < 2:
            return False
        if len(reach(adj, rest[0], removed)) < len(rest):
            return True
        return g.is_directed() and len(reach(radj, rest[0], removed)) < len(rest)

    for k in range(n - 1):
        cuts = [set(c) for c in itertools.combinations(nodes, k) if disconnected(set(c))]
        if cuts:
            return k, cuts
    return n - 1, None


def scipy_flow(g, s, t, cap):
    nodes = list(g)
    index = {v: i for i, v in enumerate(nodes)}
    rows, cols, data = [], [], []
    for u, v, d in g.edges(data=True):
        for a, b in [(u, v)] + ([] if g.is_directed() else [(v, u)]):
            rows.append(index[a])
            cols.append(index[b])
            data.append(d.get(cap, 1))
    m = csr_matrix((np.array(data, dtype=np.int32), (rows, cols)), shape=(len(nodes), len(nodes)))
    return sp_maximum_flow(m, index[s], index[t]).flow_value


@pytest.mark.parametrize("cls", [vko.Graph, vko.DiGraph])
@pytest.mark.parametrize("seed", range(6))
def test_node_connectivity_against_brute_force(cls, seed):
    rng = random.Random(seed)
    g = random_graph(cls, rng, rng.randint(2, 7), rng.choice([0.3, 0.5, 0.8]))
    nodes = list(g)
    local = {}
    for s, t in itertools.permutations(nodes, 2):
        local[s, t] = brute_local(g, s, t)
        assert vko.node_connectivity(g, s, t) == local[s, t], (s, t)
        if t not in g.adj[s]:
            cut = vko.minimum_node_cut(g, s, t)
            assert len(cut) == local[s, t] and s not in cut and t not in cut
            adj = {u: set(g.adj[u]) for u in g}
            assert t not in reach(adj, s, set(cut))
    value, cuts = brute_global(g)
    assert min(local.values()) == value
    assert vko.node_connectivity(g) == value == vko.global_node_connectivity(g)
    pairs = list(itertools.permutations(nodes, 2) if g.is_directed() else itertools.combinations(nodes, 2))
    assert vko.average_node_connectivity(g) == pytest.approx(sum(local[p] for p in pairs) / len(pairs))
    connected = len(reach({u: set(g.adj[u]) | set(g.pred[u] if g.is_directed() else ()) for u in g},
                          nodes[0], set())) == len(nodes)
    if connected and cuts is not None:
        assert set(vko.minimum_node_cut(g)) in cuts


@pytest.mark.parametrize("cls", [vko.Graph, vko.DiGraph])
@pytest.mark.parametrize("seed, density", [(0, 0.15), (1, 0.15), (2, 0.15), (3, 0.06), (4, 0.35)])
def test_unit_edge_connectivity_of_larger_graphs_against_scipy(cls, seed, density):
    # Flows that must take earlier paths back (an undirected edge used both
    # ways, antiparallel arcs), on nodes stored out of name order, with
    # self-loops (they carry no path) and a node with no edge. The count of
    # edge-disjoint paths, found on a network of its own, must agree.
    rng = random.Random(200 + seed)
    names = list(range(40))
    rng.shuffle(names)
    g = cls()
    g.add_nodes_from(names)
    pairs = itertools.permutations(names, 2) if cls is vko.DiGraph else itertools.combinations(names, 2)
    g.add_edges_from(e for e in pairs if rng.random() < density)
    g.add_edges_from((v, v) for v in rng.sample(names, 5))
    g.add_node("lone")
    plain = cls(e for e in g.edges() if e[0] != e[1])
    plain.add_nodes_from(g)
    terminals = [rng.sample(names, 2) for _ in range(12)] + [[names[0], "lone"], ["lone", names[1]]]
    for s, t in terminals:
        value = vko.edge_connectivity(g, s, t)
        assert value == scipy_flow(plain, s, t, "capacity"), (s, t)
        assert value == len(vko.edge_disjoint_paths_accel(g, s, t)), (s, t)


@pytest.mark.parametrize("cls", [vko.Graph, vko.DiGraph])
@pytest.mark.parametrize("seed", range(6))
def test_edge_connectivity_against_brute_force_and_scipy(cls, seed):
    rng = random.Random(100 + seed)
    g = random_graph(cls, rng, rng.randint(2, 6), 0.6)
    weighted = seed % 2 == 1
    if weighted:
        for u, v in g.edges():
            g[u][v]["capacity"] = rng.randint(1, 4)
    edges = list(g.edges(data="capacity", default=1))
    nodes = list(g)
    for s, t in itertools.permutations(nodes, 2):
        assert vko.edge_connectivity(g, s, t) == scipy_flow(g, s, t, "capacity")

    def cut_value(side):
        total = 0
        for u, v, c in edges:
            if (u in side) != (v in side) and (not g.is_directed() or u in side):
                total += c
        return total

    best = min(cut_value(set(side)) for k in range(1, len(nodes))
               for side in itertools.combinations(nodes, k))
    assert vko.edge_connectivity(g) == float(best)
    if not g.is_directed() and not weighted:
        assert vko.is_k_edge_connected(g, best) and not vko.is_k_edge_connected(g, best + 1)
