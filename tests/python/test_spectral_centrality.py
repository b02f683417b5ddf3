"""Katz and eigenvector centrality: worked values, argument errors and
refusals, oracles from numpy on seeded graphs, and a Python replay of the
canonical-order iterations that must agree bit for bit."""
import math
import random

import numpy as np
import pytest

import quorbel_plexanth as qp
import quorbel_plexanth._vko as vko
from graph_helpers import canonical_key
from plexanth.exception import PlexanthNotImplemented, PowerIterationFailedConvergence

CLASSES = [qp.Graph, qp.DiGraph, qp.MultiGraph, qp.MultiDiGraph]


def build(cls, nodes=(), edges=()):
    g = cls()
    g.add_nodes_from(nodes)
    g.add_edges_from(edges)
    return g


def complete(n):
    return [(i, j) for i in range(n) for j in range(i + 1, n)]


# ---- worked values ----

@pytest.mark.parametrize(
    "cls, nodes, edges, expected",
    [
        (qp.Graph, [], [], {}),
        (qp.Graph, ["solo"], [], {"solo": 1.0}),
        (qp.Graph, [], [(7, 7)], {7: 1.0}),
        (qp.Graph, [1, 2], [], {1: 1 / math.sqrt(2), 2: 1 / math.sqrt(2)}),
        (qp.DiGraph, [], [("a", "b")], {"a": 1 / math.sqrt(2.21), "b": 1.1 / math.sqrt(2.21)}),
        (qp.MultiDiGraph, [], [("a", "b"), ("a", "b")], {"a": 1 / math.sqrt(2.21), "b": 1.1 / math.sqrt(2.21)}),
    ],
)
def test_katz_worked_values(cls, nodes, edges, expected):
    got = vko.katz_centrality(build(cls, nodes, edges))
    assert list(got) == list(expected)
    for k, v in expected.items():
        assert got[k] == pytest.approx(v, rel=1e-12)


def test_katz_complete_graphs():
    got = vko.katz_centrality(build(qp.Graph, edges=complete(10)))
    assert all(v == pytest.approx(1 / math.sqrt(10), rel=1e-12) for v in got.values())
    for n in (11, 12):
        with pytest.raises(PowerIterationFailedConvergence) as info:
            vko.katz_centrality(build(qp.Graph, edges=complete(n)))
        assert str(info.value) == "power iteration failed to converge within 1000 iterations"


def test_katz_multigraph_counts_parallel_edges_once():
    edges = [(0, 1), (1, 2), (2, 0), (2, 3)]
    simple = vko.katz_centrality(build(qp.Graph, edges=edges))
    assert vko.katz_centrality(build(qp.MultiGraph, edges=edges + edges[:2])) == simple
    both = edges + [(v, u) for u, v in edges]
    assert vko.katz_centrality(build(qp.DiGraph, edges=both)) == simple


@pytest.mark.parametrize(
    "cls, edges, max_iter, expected",
    [
        (qp.DiGraph, [(0, 1), (1, 2), (2, 0)], 100, {n: 1 / math.sqrt(3) for n in range(3)}),
        (qp.Graph, [], 100, None),
        (qp.Graph, [], 0, None),
    ],
)
def test_eigenvector_worked_values(cls, edges, max_iter, expected):
    got = vko.eigenvector_centrality(build(cls, edges=edges), max_iter)
    if expected is None:
        assert got == {}
    else:
        for k, v in expected.items():
            assert got[k] == pytest.approx(v, rel=1e-12)


def test_eigenvector_isolated_single_and_limits():
    assert vko.eigenvector_centrality(build(qp.Graph, nodes=range(4))) == {0: 0.5, 1: 0.5, 2: 0.5, 3: 0.5}
    assert vko.eigenvector_centrality(build(qp.Graph, nodes=["x"]), max_iter=0) == {"x": 1.0}
    for max_iter, graph in [(100, build(qp.DiGraph, edges=[(0, 1), (0, 2)])), (0, build(qp.Graph, edges=[(0, 1)]))]:
        with pytest.raises(PowerIterationFailedConvergence) as info:
            vko.eigenvector_centrality(graph, max_iter)
        assert str(info.value) == "power iteration failed to converge within %d iterations" % max_iter
    assert vko.eigenvector_centrality(build(qp.Graph, edges=[(0, 1)]), tol=1) == vko.eigenvector_centrality(
        build(qp.Graph, edges=[(0, 1)]), tol=1.0)
    edges = [(0, 1), (1, 2), (2, 0), (1, 0)]
    assert vko.eigenvector_centrality(build(qp.MultiDiGraph, edges=edges + edges)) == vko.eigenvector_centrality(
        build(qp.DiGraph, edges=edges))


# ---- argument errors and refusals: raised before the graph is read ----

@pytest.mark.parametrize(
    "kwargs, error, text",
    [
        ({"nstart": {}}, PlexanthNotImplemented,
         "quorbel_plexanth currently only supports nstart=None and weight=None for eigenvector_centrality"),
        ({"weight": "weight"}, PlexanthNotImplemented,
         "quorbel_plexanth currently only supports nstart=None and weight=None for eigenvector_centrality"),
        ({"weight": 5}, TypeError, "argument 'weight'"),
        ({"max_iter": -1}, OverflowError, None),
        ({"max_iter": None}, TypeError, None),
        ({"max_iter": 1.5}, TypeError, None),
        ({"tol": "x"}, TypeError, "argument 'tol'"),
    ],
)
def test_eigenvector_argument_errors(kwargs, error, text):
    for target in ("not a graph", build(qp.Graph, edges=[(0, 1)])):
        with pytest.raises(error) as info:
            vko.eigenvector_centrality(target, **kwargs)
        if text:
            assert text in str(info.value)


@pytest.mark.parametrize("fn", [vko.katz_centrality, vko.eigenvector_centrality])
def test_not_a_graph(fn):
    with pytest.raises(TypeError, match="expected Graph, DiGraph, MultiGraph, or MultiDiGraph"):
        fn([1, 2])


def test_failed_calls_leave_graph_unchanged():
    g = build(qp.Graph, edges=complete(12))
    before = (list(g.nodes), list(g.edges))
    with pytest.raises(PowerIterationFailedConvergence):
        vko.katz_centrality(g)
    with pytest.raises(PlexanthNotImplemented):
        vko.eigenvector_centrality(g, weight="w")
    assert (list(g.nodes), list(g.edges)) == before
    g.add_edge(100, 101)  # still mutable: no borrow left behind


# ---- numpy oracles on seeded graphs ----

def seeded(cls, seed, n=30, p=0.12):
    rnd = random.Random(seed)
    g = cls()
    g.add_nodes_from(range(n))
    g.add_edges_from((u, v) for u in range(n) for v in range(n) if u != v and rnd.random() < p)
    return g


def adjacency(g):
    nodes = list(g.nodes)
    index = {v: i for i, v in enumerate(nodes)}
    a = np.zeros((len(nodes), len(nodes)))
    for u, v in g.edges():
        a[index[u], index[v]] = 1.0
        if not g.is_directed():
            a[index[v], index[u]] = 1.0
    return nodes, a


@pytest.mark.parametrize("cls", [qp.Graph, qp.DiGraph])
@pytest.mark.parametrize("seed", range(4))
def test_katz_matches_linear_solve(cls, seed):
    g = seeded(cls, seed)
    nodes, a = adjacency(g)
    x = np.linalg.solve(np.eye(len(nodes)) - 0.1 * a.T, np.ones(len(nodes)))
    x /= np.linalg.norm(x)
    got = vko.katz_centrality(g)
    assert np.allclose([got[v] for v in nodes], x, rtol=0, atol=1e-6)


@pytest.mark.parametrize("seed", range(4))
def test_eigenvector_matches_eig(seed):
    g = seeded(qp.Graph, seed, p=0.2)
    nodes, a = adjacency(g)
    w, vecs = np.linalg.eig(a + np.eye(len(nodes)))
    x = np.abs(np.real(vecs[:, np.argmax(np.real(w))]))
    x /= np.linalg.norm(x)
    got = vko.eigenvector_centrality(g, max_iter=5000, tol=1e-14)
    assert np.allclose([got[v] for v in nodes], x, rtol=0, atol=1e-9)


# ---- Python replay in canonical key order, bit for bit ----

def canonical_rows(g):
    order = sorted(g.nodes, key=canonical_key)
    pos = {v: i for i, v in enumerate(order)}
    rows = [[pos[w] for w in (g.successors(v) if g.is_directed() else g.neighbors(v))] for v in order]
    return order, rows


def replay_katz(g):
    order, rows = canonical_rows(g)
    n = len(order)
    x = [0.0] * n
    for _ in range(1000):
        nxt = [0.0] * n
        for c in range(n):
            for k in sorted(rows[c]):
                nxt[k] += x[c]
        nxt = [v * 0.1 + 1.0 for v in nxt]
        err = -0.0
        for i in range(n):
            err += abs(nxt[i] - x[i])
        x = nxt
        if n * 1e-6 > err:
            break
    s = -0.0
    for v in x:
        s += v * v
    norm = math.sqrt(s) if s > 0 else 1.0
    return {order[i]: x[i] / norm for i in range(n)}


def replay_eigenvector(g, max_iter, tol):
    order, rows = canonical_rows(g)
    n = len(order)
    x = [1.0 / n] * n
    for _ in range(max_iter):
        s = list(x)
        for m in range(n):
            for j in rows[m]:
                s[j] += x[m]
        q = -0.0
        for v in s:
            q += v * v
        norm = math.sqrt(q) if q > 0 else 1.0
        s = [v / norm for v in s]
        err = -0.0
        for i in range(n):
            err += abs(s[i] - x[i])
        x = s
        if tol * n > err:
            break
    return {order[i]: x[i] for i in range(n)}


@pytest.mark.parametrize("cls", [qp.Graph, qp.DiGraph])
@pytest.mark.parametrize("seed", range(3))
def test_replay_bit_for_bit_with_mixed_keys(cls, seed):
    rnd = random.Random(seed)
    nodes = [i * 7 % 23 if i % 2 else "n%d" % i for i in range(24)] + ["é", "10", 10**20]
    rnd.shuffle(nodes)
    g = cls()
    g.add_nodes_from(nodes)
    g.add_edges_from((rnd.choice(nodes), rnd.choice(nodes)) for _ in range(50))
    katz = vko.katz_centrality(g)
    assert list(katz) == list(g.nodes)
    assert katz == replay_katz(g)
    assert vko.eigenvector_centrality(g, 300, 1e-9) == replay_eigenvector(g, 300, 1e-9)
