"""Current-flow betweenness and closeness, the pseudo-peripheral start node
and second-order centrality: worked values, oracles from numpy on seeded
weighted graphs (on both sides of the threaded-solver switch at 24 nodes),
the same dicts whatever the CPU affinity, argument errors and refused
orderings that leave the graph as it was."""
import itertools
import math
import os
import random

import numpy as np
import pytest

import quorbel_plexanth as qp
import quorbel_plexanth._vko as vko

CLASSES = [qp.Graph, qp.DiGraph, qp.MultiGraph, qp.MultiDiGraph]
INF = math.inf


def build(cls=qp.Graph, nodes=(), edges=()):
    g = cls()
    g.add_nodes_from(nodes)
    g.add_edges_from(edges)
    return g


def path(*names):
    return list(zip(names, names[1:]))


STAR = [("x", "y1"), ("x", "y2"), ("x", "y3")]
TWO_PARTS = [("a", "b"), ("b", "c"), ("d", "e"), ("e", "f")]


def cfb(g, normalized=True):
    return vko.current_flow_betweenness_centrality_accel(g, normalized)


def cfb_ordered(g, normalized=True, ordering=None):
    return vko.current_flow_betweenness_centrality_pz_ordered_accel(g, ordering or list(g), normalized)


def ecfb(g, normalized=True):
    return vko.edge_current_flow_betweenness_centrality_accel(g, normalized)


def ecfb_ordered(g, normalized=True, ordering=None):
    return vko.edge_current_flow_betweenness_centrality_pz_ordered_accel(g, ordering or list(g), normalized)


def closeness(g, ordering=None):
    return vko.current_flow_closeness_centrality_accel(g, list(g) if ordering is None else ordering)


def approx_dict(got, expected, rel=1e-12):
    if isinstance(expected, list):  # the order matters too
        assert list(got) == [k for k, _ in expected]
    else:
        assert set(got) == set(expected)
    for k, v in dict(expected).items():
        assert got[k] == pytest.approx(v, rel=rel, abs=1e-12), k


# ---- worked values ----

@pytest.mark.parametrize(
    "measure, nodes, edges, expected",
    [
        (cfb, [], STAR, {"x": 1.0, "y1": 0.0, "y2": 0.0, "y3": 0.0}),
        (cfb_ordered, [], STAR, {"x": 1.0, "y1": 0.0, "y2": 0.0, "y3": 0.0}),
        (cfb, [], path("a", "b", "c"), {"a": 0.0, "b": 1.0, "c": 0.0}),
        (cfb_ordered, [], path("a", "b", "c"), {"a": 0.0, "b": 1.0, "c": 0.0}),
        (cfb, [], [("a", "b")], {"a": 0.0, "b": 0.0}),
        (cfb_ordered, [], [("a", "b")], {"a": 0.0, "b": 0.0}),
        (cfb, [], TWO_PARTS, dict.fromkeys("abcdef", 0.0)),
        (cfb, ["p", "q", "r"], [], dict.fromkeys("pqr", 0.0)),
        (ecfb, [], path("a", "b", "c"), {("a", "b"): 2 / 3, ("b", "c"): 2 / 3}),
        (lambda g: ecfb(g, False), [], path("a", "b", "c"), {("a", "b"): 2.0, ("b", "c"): 2.0}),
        (ecfb_ordered, [], path("a", "b", "c"), {("a", "b"): 1.0, ("b", "c"): 1.0}),
        (lambda g: ecfb_ordered(g, False), [], path("a", "b", "c"), {("a", "b"): 1.0, ("b", "c"): 1.0}),
        (ecfb, [], STAR, {("x", y): 0.5 for y in ("y1", "y2", "y3")}),
        (ecfb_ordered, [], STAR, {("x", y): 0.5 for y in ("y1", "y2", "y3")}),
        (ecfb, [], [("a", "b")], {("a", "b"): 1.0}),
        (ecfb_ordered, [], [("a", "b")], {("a", "b"): INF}),
        (lambda g: ecfb_ordered(g, False), [], [("a", "b")], {("a", "b"): 0.5}),
        (ecfb, ["solo"], [], {}),
        (ecfb, [], TWO_PARTS, {}),
        (closeness, [], path("a", "b", "c"), [("a", 1 / 3), ("b", 1 / 2), ("c", 1 / 3)]),
        (closeness, [], STAR, [("x", 1 / 3), ("y1", 1 / 5), ("y2", 1 / 5), ("y3", 1 / 5)]),
        (closeness, ["solo"], [], [("solo", INF)]),
        (closeness, [], [], []),
    ],
)
def test_worked_values(measure, nodes, edges, expected):
    approx_dict(measure(build(qp.Graph, nodes, edges)), expected)


def test_plain_edge_keys_in_byte_order_ordered_keys_in_ordering_order():
    g = build(edges=[("z", "a")])
    assert list(ecfb(g)) == [("a", "z")]
    assert list(ecfb_ordered(g, ordering=["z", "a"])) == [("z", "a")]
    assert list(ecfb_ordered(g, ordering=["a", "z"])) == [("a", "z")]


def test_closeness_in_ordering_order():
    g = build(edges=STAR)
    assert list(closeness(g, ["y2", "x", "y3", "y1"])) == ["y2", "x", "y3", "y1"]
    approx_dict(closeness(g, ["y2", "x", "y3", "y1"]), {"x": 1 / 3, "y1": 0.2, "y2": 0.2, "y3": 0.2})


@pytest.mark.parametrize(
    "nodes, edges, expected",
    [
        (["solo"], [], "solo"),
        ([], path("a", "b", "c", "d"), "d"),
        (["b", "a", "c"], [("b", "a"), ("b", "c")], "c"),
        (["u", "p", "q"], [("p", "q")], "u"),  # only the first node's component
    ],
)
def test_pseudo_peripheral_node(nodes, edges, expected):
    assert vko.current_flow_pseudo_peripheral_node_accel(build(qp.Graph, nodes, edges)) == expected


S14, S2 = math.sqrt(14), math.sqrt(2)


@pytest.mark.parametrize(
    "nodes, edges, expected",
    [
        ([], [], {}),
        (["solo"], [], {"solo": 0.0}),
        ([], [("solo", "solo")], {"solo": 0.0}),
        ([], path("a", "b", "c"), {"a": S14, "b": S2, "c": S14}),
        ([], path(0, 1, 2, 3, 0), dict.fromkeys(range(4), math.sqrt(8))),
        ([], [(i, j) for i in range(4) for j in range(i + 1, 4)], dict.fromkeys(range(4), math.sqrt(6))),
    ],
)
def test_second_order_worked_values(nodes, edges, expected):
    approx_dict(vko.second_order_centrality_accel(build(qp.Graph, nodes, edges)), expected, rel=1e-9)


@pytest.mark.parametrize(
    "nodes, edges",
    [([], [("a", "b"), ("c", "d")]), (["p", "q", "r"], []), (["p", "q"], []), ([], [("a", "b"), ("c", "c")])],
)
def test_second_order_declines_disconnected_graphs(nodes, edges):
    assert vko.second_order_centrality_accel(build(qp.Graph, nodes, edges)) is None


# ---- refusals and texts ----

@pytest.mark.parametrize(
    "call",
    [
        lambda g: closeness(g),
        lambda g: cfb_ordered(g),
        lambda g: ecfb_ordered(g),
    ],
)
@pytest.mark.parametrize("nodes, edges", [([], TWO_PARTS), (["p", "q", "r"], [])])
def test_ordered_solvers_refuse_a_singular_grounded_laplacian(call, nodes, edges):
    with pytest.raises(RuntimeError, match="^singular grounded Laplacian$"):
        call(build(qp.Graph, nodes, edges))


def test_pseudo_peripheral_node_of_empty_graph():
    with pytest.raises(RuntimeError, match="^empty graph has no pseudo-peripheral node$"):
        vko.current_flow_pseudo_peripheral_node_accel(qp.Graph())


@pytest.mark.parametrize(
    "fn",
    [vko.current_flow_betweenness_centrality_accel, vko.edge_current_flow_betweenness_centrality_accel],
)
def test_direct_solvers_refuse_weight_none(fn):
    g = build(edges=STAR)
    with pytest.raises(TypeError, match="weight"):
        fn(g, True, None)
    with pytest.raises(TypeError, match="weight"):
        fn(g, weight=None)
    with pytest.raises(TypeError, match="normalized"):
        fn(g, 1)


ORDERED = [
    lambda g, o: vko.current_flow_closeness_centrality_accel(g, o),
    lambda g, o: vko.current_flow_betweenness_centrality_pz_ordered_accel(g, o),
    lambda g, o: vko.edge_current_flow_betweenness_centrality_pz_ordered_accel(g, o),
]


@pytest.mark.parametrize("call", ORDERED)
@pytest.mark.parametrize(
    "ordering",
    [
        ["x", "y1", "y2"],  # misses a node
        ["x", "y1", "y2", "y3", "y3"],  # repeats one
        ["x", "y1", "y2", "y3", "ghost"],  # adds one
        ["x", "y1", "y2", "ghost"],  # swaps one for another
        [],
    ],
)
def test_ordered_solvers_refuse_a_bad_ordering(call, ordering):
    g = build(edges=STAR)
    g["x"]["y1"]["weight"] = 2.0
    before = (list(g.nodes(data=True)), list(g.edges(data=True)))
    with pytest.raises(ValueError, match="ordering"):
        call(g, ordering)
    assert (list(g.nodes(data=True)), list(g.edges(data=True))) == before
    assert call(g, ["x", "y1", "y2", "y3"])  # and the graph still serves


@pytest.mark.parametrize("call", ORDERED)
def test_ordering_iteration_errors_pass_through(call):
    g = build(edges=STAR)

    def failing():
        yield "x"
        raise KeyError("boom")

    with pytest.raises(TypeError):
        call(g, 5)
    with pytest.raises(ValueError, match="ordering"):  # an endless iterator is cut off
        call(g, itertools.cycle(["x", "y1", "y2", "y3"]))
    with pytest.raises(KeyError, match="boom"):
        call(g, failing())
    # a string is iterated character by character
    h = build(edges=path("a", "b", "c"))
    assert list(call(h, "abc")) == list(call(h, ["a", "b", "c"]))


@pytest.mark.parametrize(
    "fn",
    [
        vko.current_flow_betweenness_centrality_accel,
        vko.edge_current_flow_betweenness_centrality_accel,
        vko.current_flow_pseudo_peripheral_node_accel,
        vko.second_order_centrality_accel,
    ],
)
def test_non_graph_argument(fn):
    with pytest.raises(TypeError, match="^expected Graph, DiGraph, MultiGraph, or MultiDiGraph$"):
        fn({"a": "b"})


# ---- graph classes ----

@pytest.mark.parametrize("cls", CLASSES)
def test_every_class_measured_on_its_simple_undirected_store(cls):
    edges = [(1, 2, 1.5), (2, 3, 0.5), (3, 1, 2.0), (3, 4, 1.0)]
    ref = qp.Graph()
    ref.add_weighted_edges_from(edges)
    g = cls()
    g.add_weighted_edges_from(edges)
    if g.is_multigraph():
        g.add_edge(1, 2, weight=99.0)  # a later parallel edge is not read
    if g.is_directed():
        g.add_edge(2, 1, weight=1.5)
    order = [1, 2, 3, 4]
    assert cfb(g) == cfb(ref)
    assert ecfb(g) == ecfb(ref)
    assert all(type(u) is int and type(v) is int for u, v in ecfb(g))
    for call in ORDERED:
        assert call(g, order) == call(ref, order)
    for call in ORDERED:
        assert vko.current_flow_betweenness_centrality_pz_ordered_accel(g, order, True, "weight") == (
            vko.current_flow_betweenness_centrality_pz_ordered_accel(ref, order, True, "weight"))
    assert vko.second_order_centrality_accel(g) == vko.second_order_centrality_accel(ref)
    assert vko.current_flow_pseudo_peripheral_node_accel(g) == vko.current_flow_pseudo_peripheral_node_accel(ref)


@pytest.fixture(scope="module")
def long_path():
    g = qp.Graph()
    g.add_edges_from((i, i + 1) for i in range(99_999))
    return g


@pytest.mark.parametrize("call", [cfb, ecfb, cfb_ordered, closeness, vko.second_order_centrality_accel,
                                  vko.communicability_betweenness_centrality_accel,
                                  vko.subgraph_centrality_expdiag_accel],
                         ids=["plain", "edge", "ordered", "closeness", "second order", "communicability",
                              "subgraph"])
def test_matrices_past_this_machines_memory_raise_memory_error(long_path, call):
    # 10^5 nodes: the n^2 matrices would need hundreds of GiB.
    with pytest.raises(MemoryError):
        call(long_path)
    assert long_path.number_of_edges() == 99_999


def test_weights_edited_through_live_dicts_are_read():
    g = build(edges=path("a", "b", "c", "d", "a"))
    before = cfb(g)
    g["a"]["b"]["weight"] = 5.0
    edited = qp.Graph()
    edited.add_edges_from(path("a", "b", "c", "d", "a"))
    edited.add_edge("a", "b", weight=5.0)
    assert cfb(g) == cfb(edited) != before
    assert ecfb(g) == ecfb(edited)


# ---- oracles ----

def seeded_graph(n, seed, extra=2.0):
    """A connected graph: a random tree plus about extra * n more edges, weights 0.5 to 3."""
    rnd = random.Random(seed)
    g = qp.Graph()
    g.add_nodes_from(rnd.sample(range(n), n))
    for i in range(1, n):
        g.add_edge(i, rnd.randrange(i), weight=rnd.uniform(0.5, 3.0))
    for _ in range(int(extra * n)):
        u, v = rnd.sample(range(n), 2)
        g.add_edge(u, v, weight=rnd.uniform(0.5, 3.0))
    return g


def laplacian_oracle(g):
    nodes = list(g)
    idx = {v: i for i, v in enumerate(nodes)}
    n = len(nodes)
    edges = [(idx[u], idx[v], w) for u, v, w in g.edges(data="weight")]
    lap = np.zeros((n, n))
    for i, j, w in edges:
        lap[i, j] -= w
        lap[j, i] -= w
        lap[i, i] += w
        lap[j, j] += w
    c = np.linalg.pinv(lap)
    ei = np.array([i for i, _, _ in edges])
    ej = np.array([j for _, j, _ in edges])
    ew = np.array([w for _, _, w in edges])
    node = np.zeros(n)
    edge = np.zeros(len(edges))
    for s in range(n):
        p = c[:, s:s + 1] - c[:, s + 1:]  # potentials for every target t > s
        cur = np.abs(p[ei] - p[ej]) * ew[:, None]  # currents w * dp, edge by target
        thr = np.zeros_like(p)
        np.add.at(thr, ei, cur)
        np.add.at(thr, ej, cur)
        thr[s] = 0.0
        thr[np.arange(s + 1, n), np.arange(n - s - 1)] = 0.0
        node += thr.sum(axis=1) / 2
        edge += cur.sum(axis=1)
    node *= 2 / ((n - 1) * (n - 2))
    resistance = np.diag(c)[:, None] + np.diag(c)[None, :] - 2 * c
    return {
        "nodes": nodes,
        "node": dict(zip(nodes, node)),
        "edge": {(nodes[i], nodes[j]): x for (i, j, _), x in zip(edges, edge)},
        "closeness": dict(zip(nodes, 1 / resistance.sum(axis=1))),
    }


def second_order_oracle(g):
    nodes = list(g)
    n = len(nodes)
    a = np.zeros((n, n))
    idx = {v: i for i, v in enumerate(nodes)}
    for u, v in g.edges():
        a[idx[u], idx[v]] = a[idx[v], idx[u]] = 1.0
    deg = a.sum(axis=1)
    dmax = deg.max()
    p = (a + np.diag(dmax - deg)) / dmax
    z = np.linalg.inv(np.eye(n) - p + np.ones((n, n)) / n)
    return dict(zip(nodes, np.sqrt(2 * n * n * np.diag(z) - n * (n + 1))))


def close(got, expected, rel=1e-9):
    assert set(got) == set(expected)
    scale = max(abs(v) for v in expected.values())
    for k, v in expected.items():
        assert abs(got[k] - v) <= rel * scale, (k, got[k], v)


def undirected_get(d, u, v):
    return d[(u, v)] if (u, v) in d else d[(v, u)]


@pytest.mark.parametrize("n, seed", [(12, 1), (23, 2), (30, 3)])
def test_current_flow_against_the_pseudo_inverse(n, seed):
    g = seeded_graph(n, seed)
    o = laplacian_oracle(g)
    ordering = list(g)
    random.Random(seed).shuffle(ordering)
    close(cfb(g), o["node"])
    close(vko.current_flow_betweenness_centrality_pz_ordered_accel(g, ordering, True, "weight"), o["node"])
    plain_edges = ecfb(g, False)
    close({e: undirected_get(plain_edges, *e) for e in o["edge"]}, o["edge"])
    ordered_edges = vko.edge_current_flow_betweenness_centrality_pz_ordered_accel(g, ordering, False, "weight")
    close({e: undirected_get(ordered_edges, *e) for e in o["edge"]}, {e: x / 2 for e, x in o["edge"].items()})
    got = vko.current_flow_closeness_centrality_accel(g, ordering, "weight")
    assert list(got) == ordering
    close(got, o["closeness"])
    # Scaling every conductance scales every potential inversely: nothing changes.
    doubled = qp.Graph()
    doubled.add_nodes_from(g)
    doubled.add_weighted_edges_from((u, v, 2 * w) for u, v, w in g.edges(data="weight"))
    close(cfb(doubled), o["node"])
    close(vko.current_flow_betweenness_centrality_pz_ordered_accel(doubled, ordering, True, "weight"), o["node"])
    close({e: undirected_get(ecfb(doubled, False), *e) for e in o["edge"]}, o["edge"])
    close(vko.current_flow_closeness_centrality_accel(doubled, ordering, "weight"),
          {v: 2 * x for v, x in o["closeness"].items()})


@pytest.mark.parametrize("n, seed", [(5, 4), (12, 5), (30, 6)])
def test_second_order_against_the_fundamental_matrix(n, seed):
    g = seeded_graph(n, seed, extra=1.0)
    close(vko.second_order_centrality_accel(g), second_order_oracle(g))


@pytest.mark.skipif(not hasattr(os, "sched_setaffinity"), reason="needs CPU affinity")
def test_same_dicts_on_one_core_and_on_all():
    g = seeded_graph(40, 7)
    allowed = os.sched_getaffinity(0)
    try:
        os.sched_setaffinity(0, {min(allowed)})
        one = (cfb(g), cfb(g, False), ecfb(g))
    finally:
        os.sched_setaffinity(0, allowed)
    assert (cfb(g), cfb(g, False), ecfb(g)) == one


def two_components(n, seed):
    g = seeded_graph(n, seed)
    g.add_weighted_edges_from((u + n, v + n, w) for u, v, w in seeded_graph(n, seed + 1).edges(data="weight"))
    return g


# From 128 nodes the inverse's rows are eliminated by a team of threads; the
# singular case must end the team as cleanly as the last column does.
@pytest.mark.skipif(not hasattr(os, "sched_setaffinity"), reason="needs CPU affinity")
@pytest.mark.parametrize("make", [lambda: seeded_graph(200, 8), lambda: seeded_graph(128, 9, extra=0.5),
                                  lambda: two_components(100, 10), lambda: qp.empty_graph(200)],
                         ids=["200", "128", "two components", "singular"])
def test_team_inverse_same_bits_on_one_core_and_on_all(make):
    g = make()
    allowed = os.sched_getaffinity(0)
    try:
        os.sched_setaffinity(0, {min(allowed)})
        one = [{v: x.hex() for v, x in cfb(g, normalized).items()} for normalized in (True, False)]
    finally:
        os.sched_setaffinity(0, allowed)
    assert [{v: x.hex() for v, x in cfb(g, normalized).items()} for normalized in (True, False)] == one


# ---- communicability betweenness ----

def cbc(g, normalized=True):
    return vko.communicability_betweenness_centrality_accel(g, normalized)


@pytest.mark.parametrize(
    "normalized, nodes, edges, expected",
    [
        (True, [], path("a", "b", "c"), {"a": 0.1411, "b": 1.0, "c": 0.1411}),
        (False, [], path("a", "b", "c"), {"a": 0.1411, "b": 1.0, "c": 0.1411}),
        (True, [], STAR, {"x": 1.0, "y1": 0.1152, "y2": 0.1152, "y3": 0.1152}),
        (True, [], path("a", "b", "c", "a"), dict.fromkeys("abc", 0.4979)),
        (True, [], [], {}),
        (True, ["solo"], [], {"solo": 0.0}),
        (False, [], [("a", "b")], {"a": 0.0, "b": 0.0}),
    ],
)
def test_communicability_worked_values(normalized, nodes, edges, expected):
    approx_dict(cbc(build(qp.Graph, nodes, edges), normalized), expected, rel=5e-4)  # values given to 4 places


def communicability_oracle(g, normalized=True):
    from scipy.linalg import expm

    nodes = list(g)
    n = len(nodes)
    idx = {v: i for i, v in enumerate(nodes)}
    a = np.zeros((n, n))
    for u, v in g.edges():
        a[idx[u], idx[v]] = a[idx[v], idx[u]] = 1.0
    e = expm(a)
    upper = np.triu(np.ones((n, n), dtype=bool), 1)
    out = {}
    for r, v in enumerate(nodes):
        cut = a.copy()
        cut[r, :] = cut[:, r] = 0.0
        keep = upper & (e > 1e-15)
        keep[r, :] = keep[:, r] = False
        out[v] = ((e - expm(cut))[keep] / e[keep]).sum()
        if normalized:
            out[v] /= (n - 1) * (n - 2) / 2
    return out


@pytest.mark.parametrize("n, seed", [(9, 8), (26, 9)])
def test_communicability_against_expm(n, seed):
    g = seeded_graph(n, seed, extra=0.5)
    g.add_edges_from([(n, n + 1), (n + 1, n + 2)])  # a second component: its pairs never mix
    close(cbc(g), communicability_oracle(g))
    close(cbc(g, False), communicability_oracle(g, False))


@pytest.mark.parametrize("cls", CLASSES)
def test_communicability_on_every_class(cls):
    ref = build(qp.Graph, edges=path(1, 2, 3, 4, 2))
    g = build(cls, edges=path(1, 2, 3, 4, 2))
    if g.is_directed():
        g.add_edge(2, 1)
    if g.is_multigraph():
        g.add_edge(1, 2)
    assert cbc(g) == cbc(ref)
    with pytest.raises(TypeError, match="normalized"):
        cbc(g, 1)


@pytest.mark.skipif(not hasattr(os, "sched_setaffinity"), reason="needs CPU affinity")
def test_communicability_same_on_one_core_and_on_all():
    g = seeded_graph(30, 10, extra=0.5)
    allowed = os.sched_getaffinity(0)
    try:
        os.sched_setaffinity(0, {min(allowed)})
        one = cbc(g)
    finally:
        os.sched_setaffinity(0, allowed)
    assert cbc(g) == one


# ---- subgraph centrality: the diagonal of exp(A) ----

def test_subgraph_centrality_worked_values():
    g = build(qp.Graph, nodes=["i"], edges=[("u", "v"), ("s", "s")])
    got = vko.subgraph_centrality_expdiag_accel(g)
    assert list(got) == ["i", "u", "v", "s"]  # node order
    # The isolated node beside edges: b0 * (1 / b0) of the Pade solve, one bit under 1.0.
    approx_dict(got, {"i": 1.0, "u": math.cosh(1), "v": math.cosh(1), "s": math.e}, rel=1e-15)
    assert vko.subgraph_centrality_expdiag_accel(qp.MultiGraph()) == {}


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize("n", [1, 2, 5])
def test_subgraph_centrality_without_edges_is_exactly_one(cls, n):
    # exp of the zero matrix is the identity
    got = vko.subgraph_centrality_expdiag_accel(build(cls, nodes=list(range(n))))
    assert got == {i: 1.0 for i in range(n)}


@pytest.mark.parametrize("cls", CLASSES)
def test_subgraph_centrality_against_expm(cls):
    from scipy.linalg import expm

    ref = seeded_graph(30, 11, extra=1.0)
    g = build(cls, list(ref), list(ref.edges()))
    if g.is_directed():
        g.add_edges_from((v, u) for u, v in ref.edges())
    nodes = list(ref)
    idx = {v: i for i, v in enumerate(nodes)}
    a = np.zeros((len(nodes), len(nodes)))
    for u, v in ref.edges():
        a[idx[u], idx[v]] = a[idx[v], idx[u]] = 1.0
    want = dict(zip(nodes, np.diag(expm(a)).tolist()))
    close(vko.subgraph_centrality_expdiag_accel(g), want)
