"""PageRank, HITS and the Google matrix: worked values, refusals in their
order, a Python replay of the canonical-order iterations that must agree bit
for bit, numpy oracles, multigraph pair sums, the log record, live edge
dicts, and failed calls that leave the graph as it was."""
import math
import random

import numpy as np
import pytest

import quorbel_plexanth as qp
import quorbel_plexanth._vko as vko
from graph_helpers import build_weighted, canonical_key
from log_helpers import logged_records_text
from plexanth.exception import PlexanthNotImplemented, PowerIterationFailedConvergence

CLASSES = [qp.Graph, qp.DiGraph, qp.MultiGraph, qp.MultiDiGraph]
NOT_SUPPORTED = "quorbel_plexanth pagerank does not yet support personalization, nstart, or dangling"
NEGATIVE = "quorbel_plexanth pagerank fast-path requires non-negative edge weights"
HITS_DEFAULTS = "quorbel_plexanth currently only supports default parameters for hits"


def not_converged(n):
    return "power iteration failed to converge within %d iterations" % n


def assert_scores(got, expected):
    assert list(got) == list(expected)
    for k, v in expected.items():
        assert got[k] == v if isinstance(v, float) else got[k] == pytest.approx(v[0], abs=v[1]), k


# ---- PageRank worked values ----

PATH = [("a", "b"), ("b", "c")]


@pytest.mark.parametrize(
    "cls, edges, nodes, kwargs, expected",
    [
        (qp.DiGraph, [("a", "b")], (), {}, {"a": 0.35087736193586194, "b": 0.649122638064138}),
        (qp.DiGraph, [("a", "b", 0)], (), {}, {"a": 0.5, "b": 0.5}),  # a dangling as well
        (qp.DiGraph, [("a", "b", -0.0)], (), {}, {"a": 0.5, "b": 0.5}),
        (qp.Graph, [], ["x"], {}, {"x": 1.0}),
        (qp.Graph, [("x", "x")], (), {}, {"x": 1.0}),
        (qp.DiGraph, [("x", "x", 3)], (), {}, {"x": 1.0}),
        (qp.Graph, [("a", "b"), ("b", "c"), ("c", "a")], (), {}, {k: (1 / 3, 1e-12) for k in "abc"}),
        (qp.Graph, PATH, (), {}, {"a": (0.257, 1e-3), "b": (0.486, 1e-3), "c": (0.257, 1e-3)}),
        (qp.Graph, [("a", "b", -1)], (), {"weight": None}, {"a": 0.5, "b": 0.5}),
        (qp.MultiGraph, [], (), {"max_iter": 0}, {}),
    ],
)
def test_pagerank_worked_values(cls, edges, nodes, kwargs, expected):
    assert_scores(vko.pagerank(build_weighted(cls, edges, nodes), **kwargs), expected)


def test_pagerank_path_and_triangle_symmetry():
    path = vko.pagerank(build_weighted(qp.Graph, PATH))
    assert path["a"] == path["c"]
    tri = vko.pagerank(build_weighted(qp.Graph, [("a", "b"), ("b", "c"), ("c", "a")]))
    assert len(set(tri.values())) == 1


@pytest.mark.parametrize("cls", CLASSES)
def test_pagerank_empty_graph_even_without_rounds(cls):
    assert vko.pagerank(cls(), max_iter=0) == {}


# ---- PageRank refusals, in their order ----

@pytest.mark.parametrize(
    "g, kwargs, error, text",
    [
        (5, {"nstart": {}}, PlexanthNotImplemented, NOT_SUPPORTED),
        (5, {"personalization": {}, "max_iter": -1}, PlexanthNotImplemented, NOT_SUPPORTED),
        (5, {"dangling": {"a": 1}}, PlexanthNotImplemented, NOT_SUPPORTED),
        (5, {"max_iter": -1}, PowerIterationFailedConvergence, not_converged(-1)),
        (5, {}, TypeError, "expected Graph, DiGraph, MultiGraph, or MultiDiGraph"),
        ("path", {"max_iter": 0}, PowerIterationFailedConvergence, not_converged(0)),
        ("path", {"max_iter": 1}, PowerIterationFailedConvergence, not_converged(1)),
        ("path", {"tol": -1.0, "max_iter": 3}, PowerIterationFailedConvergence, not_converged(3)),
        ("path", {"alpha": float("nan")}, PowerIterationFailedConvergence, not_converged(100)),
        ("negative", {}, PlexanthNotImplemented, NEGATIVE),
        ("negative", {"weight": "w"}, None, None),  # no edge carries w: all weigh 1
        # Conversion errors name the first failing argument in signature order.
        ("path", {"alpha": None, "max_iter": None}, TypeError, "argument 'alpha'"),
        ("path", {"max_iter": 1.5, "weight": 3}, TypeError, "argument 'max_iter'"),
        ("path", {"max_iter": None}, TypeError, "argument 'max_iter'"),
        ("path", {"tol": "x"}, TypeError, "argument 'tol'"),
        ("path", {"weight": 3}, TypeError, "argument 'weight'"),
    ],
)
def test_pagerank_refusals(g, kwargs, error, text):
    graphs = {"path": build_weighted(qp.Graph, PATH), "negative": build_weighted(qp.DiGraph, [("a", "b", -1)])}
    g = graphs.get(g, g)
    if error is None:
        assert vko.pagerank(g, **kwargs) == vko.pagerank(build_weighted(qp.DiGraph, [("a", "b")]))
        return
    with pytest.raises(error) as info:
        vko.pagerank(g, **kwargs)
    assert text in str(info.value)


def test_pagerank_explicit_none_is_the_default():
    g = build_weighted(qp.DiGraph, [("a", "b"), ("b", "c"), ("c", "a"), ("c", "b")])
    assert vko.pagerank(g, 0.85, None, 100, 1.0e-6, None, "weight", None) == vko.pagerank(g)


# ---- HITS worked values and refusals ----

@pytest.mark.parametrize(
    "cls, edges, nodes, hubs, authorities",
    [
        (qp.Graph, [], (), {}, {}),
        (qp.MultiDiGraph, [], (), {}, {}),
        (qp.Graph, [("x", "x")], (), {"x": 1.0}, {"x": 1.0}),
        (qp.DiGraph, [], ["q"], {"q": 1.0}, {"q": 1.0}),
        (qp.Graph, PATH, (), {k: 1 / 3 for k in "abc"}, {"a": 0.25, "b": 0.5, "c": 0.25}),
        (qp.DiGraph, [("a", "b")], (), {"a": 1.0, "b": 0.0}, {"a": 0.0, "b": 1.0}),
        (qp.DiGraph, [], ["b", "a"], {"b": 1 / 2, "a": 1 / 2}, {"b": 1 / 2, "a": 1 / 2}),
        (qp.Graph, [], "abc", {k: 1 / 3 for k in "abc"}, {k: 1 / 3 for k in "abc"}),
        (qp.DiGraph, [("a", "b"), ("a", "c"), ("b", "c")], (),
         {"a": (0.618, 1e-3), "b": (0.382, 1e-3), "c": 0.0}, {"a": 0.0, "b": (0.382, 1e-3), "c": (0.618, 1e-3)}),
    ],
)
def test_hits_worked_values(cls, edges, nodes, hubs, authorities):
    got = vko.hits(build_weighted(cls, edges, nodes))
    assert type(got) is tuple and len(got) == 2
    assert_scores(got[0], hubs)
    assert_scores(got[1], authorities)


def test_hits_directed_edge_in_other_node_order():
    g = build_weighted(qp.DiGraph, [("a", "b")], nodes=["b", "a"])
    assert vko.hits(g) == ({"b": 0.0, "a": 1.0}, {"b": 1.0, "a": 0.0})


@pytest.mark.parametrize(
    "g, kwargs, error, text",
    [
        (5, {"max_iter": 50}, PlexanthNotImplemented, HITS_DEFAULTS),
        ("path", {"max_iter": 99}, PlexanthNotImplemented, HITS_DEFAULTS),
        ("path", {"tol": 1e-6}, PlexanthNotImplemented, HITS_DEFAULTS),
        ("path", {"nstart": {}}, PlexanthNotImplemented, HITS_DEFAULTS),
        ("path", {"normalized": False}, PlexanthNotImplemented, HITS_DEFAULTS),
        (5, {}, TypeError, "expected Graph, DiGraph, MultiGraph, or MultiDiGraph"),
        ("path", {"max_iter": None}, TypeError, "argument 'max_iter'"),
        ("path", {"max_iter": -1}, OverflowError, ""),
        ("path", {"normalized": None}, TypeError, "argument 'normalized'"),
        ("path", {"normalized": 1}, TypeError, "argument 'normalized'"),
        ("path", {"tol": None}, TypeError, "argument 'tol'"),
    ],
)
def test_hits_refusals(g, kwargs, error, text):
    g = build_weighted(qp.Graph, PATH) if g == "path" else g
    with pytest.raises(error) as info:
        vko.hits(g, **kwargs)
    assert text in str(info.value)


def test_hits_explicit_defaults_accepted():
    g = build_weighted(qp.Graph, PATH)
    assert vko.hits(g, 100, 1.0e-8, None, True) == vko.hits(g)
    assert vko.hits(g, tol=1.0e-8 + 1e-17) == vko.hits(g)


@pytest.mark.parametrize("multi, simple", [(qp.MultiGraph, qp.Graph), (qp.MultiDiGraph, qp.DiGraph)])
def test_hits_parallel_edges_count_once(multi, simple):
    edges = [(0, 1), (1, 2), (2, 0), (2, 3), (3, 3)]
    assert vko.hits(build_weighted(multi, edges + edges[:3])) == vko.hits(build_weighted(simple, edges))


# ---- Google matrix ----

@pytest.mark.parametrize(
    "cls, edges, nodes, kwargs, rows",
    [
        (qp.Graph, [], (), {}, []),
        (qp.DiGraph, [], ["a"], {}, [[1.0]]),
        (qp.Graph, PATH, (), {}, [[0.05, 0.9, 0.05], [0.475, 0.05, 0.475], [0.05, 0.9, 0.05]]),
        (qp.DiGraph, PATH, (), {}, [[0.05, 0.9, 0.05], [0.05, 0.05, 0.9], [1 / 3] * 3]),
        # An undirected self-loop counts twice, a directed one once.
        (qp.Graph, [("a", "a"), ("a", "b")], (), {},
         [[0.6416666666666666, 0.35833333333333334], [0.925, 0.07500000000000001]]),
        (qp.DiGraph, [("a", "a"), ("a", "b")], (), {}, [[0.5, 0.5], [0.5, 0.5]]),
        (qp.DiGraph, [("a", "b")], (), {}, [[0.07500000000000001, 0.925], [0.5, 0.5]]),
        # A row whose weights sum to zero or less is a row without edges.
        (qp.DiGraph, [("a", "b", -2)], (), {}, [[0.5, 0.5], [0.5, 0.5]]),
        (qp.DiGraph, [("a", "b", 3)], (), {"alpha": 1.0}, [[0.0, 1.0], [0.5, 0.5]]),
        (qp.DiGraph, [("a", "b", 3)], (), {"alpha": 0.0}, [[0.5, 0.5], [0.5, 0.5]]),
        # A multigraph pair weighs what its first parallel edge weighs.
        (qp.MultiGraph, [("a", "b", 5), ("a", "b", 1), ("b", "c", 1)], (), {"alpha": 1.0},
         [[0.0, 1.0, 0.0], [5 / 6, 0.0, 1 / 6], [0.0, 1.0, 0.0]]),
        (qp.Graph, [("a", "b", 5), ("b", "c", 1)], (), {"alpha": 1.0},
         [[0.0, 1.0, 0.0], [5 / 6, 0.0, 1 / 6], [0.0, 1.0, 0.0]]),
    ],
)
def test_google_matrix_worked_values(cls, edges, nodes, kwargs, rows):
    got = vko.google_matrix_accel(build_weighted(cls, edges, nodes), **kwargs)
    assert type(got) is list and all(type(r) is list for r in got)
    assert got == rows


@pytest.mark.parametrize("value, weight", [(True, 1.0), (False, 0.0), ("2.5", 2.5), ("heavy", 1.0), (None, 1.0)])
def test_google_matrix_weight_values(value, weight):
    g = qp.DiGraph()
    g.add_edge("a", "c", weight=1.0)
    if value is None:
        g.add_edge("a", "b")
    else:
        g.add_edge("a", "b", weight=value)
    got = vko.google_matrix_accel(g, alpha=1.0)  # nodes a, c, b
    assert got[0] == [0.0, 1.0 / (1.0 + weight), weight / (1.0 + weight)]


def test_google_matrix_non_finite_weights_kept():
    g = qp.DiGraph()
    g.add_edge("a", "b", weight=math.inf)
    g.add_edge("a", "c", weight=1.0)
    g.add_edge("b", "c", weight=math.nan)
    got = vko.google_matrix_accel(g, alpha=1.0)
    assert math.isnan(got[0][1]) and got[0][2] == 0.0  # inf / inf and 1 / inf
    assert got[1] == [1 / 3] * 3  # a NaN sum: uniform


@pytest.mark.parametrize("kwargs, text", [({"weight": None}, "argument 'weight'"), ({"alpha": "x"}, "argument 'alpha'"),
                                          ({"alpha": None, "weight": 1}, "argument 'alpha'")])
def test_google_matrix_conversion_errors(kwargs, text):
    with pytest.raises(TypeError, match=text):
        vko.google_matrix_accel(build_weighted(qp.Graph, PATH), **kwargs)


def dense_transition(g, loop_twice, weight="weight"):
    nodes = list(g.nodes)
    index = {v: i for i, v in enumerate(nodes)}
    a = np.zeros((len(nodes), len(nodes)))
    for u, v, d in g.edges(data=True):
        w = float(d.get(weight, 1.0))
        a[index[u], index[v]] += w
        if not g.is_directed() and (u != v or loop_twice):
            a[index[v], index[u]] += w
    sums = a.sum(axis=1)
    p = np.where(sums[:, None] > 0, a / np.where(sums > 0, sums, 1.0)[:, None], 1.0 / len(nodes))
    return nodes, p


def seeded(cls, seed, n=25, p=0.1, weighted=True):
    rnd = random.Random(seed)
    g = cls()
    nodes = [i if i % 3 else "s%d" % i for i in range(n)]
    rnd.shuffle(nodes)
    g.add_nodes_from(nodes)
    for u in nodes:
        for v in nodes:
            if rnd.random() < p:
                if weighted:
                    g.add_edge(u, v, weight=rnd.choice([0, 0.5, 1, 2, 3.25]))
                else:
                    g.add_edge(u, v)
    return g


@pytest.mark.parametrize("cls", [qp.Graph, qp.DiGraph])
@pytest.mark.parametrize("seed", range(3))
def test_google_matrix_and_pagerank_match_numpy(cls, seed):
    g = seeded(cls, seed)
    nodes, p = dense_transition(g, loop_twice=True)
    got = np.array(vko.google_matrix_accel(g))
    n = len(nodes)
    assert np.allclose(got, p * 0.85 + 0.15 / n, rtol=0, atol=1e-14)
    # PageRank solves x = G^T x with sum(x) = 1; its undirected self-loop is
    # one entry of the node's row.
    nodes, p = dense_transition(g, loop_twice=False)
    x = np.linalg.solve(np.eye(n) - 0.85 * p.T, np.full(n, 0.15 / n))
    pr = vko.pagerank(g)
    assert np.allclose([pr[v] for v in nodes], x, rtol=0, atol=1e-5)


# ---- Python replay in canonical key order, bit for bit ----

def canonical_rows(g):
    order = sorted(g.nodes, key=canonical_key)
    rows = [sorted(g.successors(v) if g.is_directed() else g.neighbors(v), key=canonical_key) for v in order]
    return order, {v: i for i, v in enumerate(order)}, rows


def replay_pagerank(g, weight="weight", alpha=0.85, tol=1.0e-6, max_iter=100):
    order, pos, nbrs = canonical_rows(g)
    n = len(order)
    rows, out_weight = [], []
    for v, row in zip(order, nbrs):
        if weight is None:
            rows.append([(pos[u], 1.0 / len(row)) for u in row])
            out_weight.append(float(len(row)))
            continue
        entries = [(pos[u], float(g[v][u].get(weight, 1.0))) for u in row]
        s = 0.0
        for _, w in entries:
            s += w
        rows.append([(k, w / s) for k, w in entries] if s > 0.0 else entries)
        out_weight.append(s)
    x = [1.0 / n] * n
    for _ in range(max_iter):
        d = 0.0
        for i in range(n):
            if out_weight[i] == 0.0:
                d += x[i]
        base = (d * alpha) / n + (1.0 - alpha) / n
        nxt = [base] * n
        for j in range(n):
            c = x[j] * alpha
            for k, w in rows[j]:
                nxt[k] = w * c + nxt[k]
        err = 0.0
        for i in range(n):
            err += abs(nxt[i] - x[i])
        x = nxt
        if tol * n > err:
            return {v: x[pos[v]] for v in g.nodes}
    raise AssertionError("replay did not converge")


def scale_by_sum(v, fallback=None):
    s = 0.0
    for a in v:
        s += a
    if s > 0:
        return [a / s for a in v]
    return v if fallback is None else [fallback] * len(v)


def replay_hits(g):
    order, pos, nbrs = canonical_rows(g)
    n = len(order)
    rows = [[pos[u] for u in row] for row in nbrs]
    hub = [1.0 / n] * n
    for _ in range(100):
        auth = [0.0] * n
        for j in range(n):
            for i in rows[j]:
                auth[i] += hub[j]
        auth = scale_by_sum([a if math.isfinite(a) else 0.0 for a in auth])
        nxt = []
        for row in rows:
            t = 0.0
            for i in row:
                t += auth[i]
            nxt.append(t if math.isfinite(t) else 0.0)
        nxt = scale_by_sum(nxt)
        err = 0.0
        for k in range(n):
            err += abs(nxt[k] - hub[k])
        hub = nxt
        if err < 1e-8:
            break
    hub, auth = scale_by_sum(hub, 1.0 / n), scale_by_sum(auth, 1.0 / n)
    return {v: hub[pos[v]] for v in g.nodes}, {v: auth[pos[v]] for v in g.nodes}


def mixed_graph(cls, seed, reverse=False):
    rnd = random.Random(seed)
    nodes = [i * 7 % 23 if i % 2 else "n%d" % i for i in range(24)] + ["é", "10", 10**20, 1, 2]
    pairs = {}
    for _ in range(60):
        u, v = rnd.choice(nodes), rnd.choice(nodes)
        pairs.setdefault((u, v) if cls in (qp.DiGraph, qp.MultiDiGraph) else frozenset((u, v)), (u, v, rnd.choice([0, 0.25, 1, 3])))
    edges = list(pairs.values())
    rnd.shuffle(nodes)
    if reverse:
        nodes, edges = nodes[::-1], edges[::-1]
    g = cls()
    g.add_nodes_from(nodes)
    for u, v, w in edges:
        g.add_edge(u, v, weight=w)
    return g


@pytest.mark.parametrize("cls", [qp.Graph, qp.DiGraph])
@pytest.mark.parametrize("seed", range(3))
def test_replay_bit_for_bit_with_mixed_keys(cls, seed):
    g, other = mixed_graph(cls, seed), mixed_graph(cls, seed, reverse=True)
    for weight in ("weight", None):
        got = vko.pagerank(g, weight=weight)
        assert list(got) == list(g.nodes)
        assert got == replay_pagerank(g, weight)
        assert vko.pagerank(other, weight=weight) == got  # another insertion order, the same bits
    hubs, auths = vko.hits(g)
    assert (hubs, auths) == replay_hits(g)
    assert vko.hits(other) == (hubs, auths)


# ---- multigraphs: the pair sums ----

@pytest.mark.parametrize(
    "multi, simple, multi_edges, simple_edges, weight",
    [
        (qp.MultiGraph, qp.Graph, [("a", "b", 2), ("b", "a", 3), ("b", "c", 1)], [("a", "b", 5), ("b", "c", 1)],
         "weight"),
        (qp.MultiDiGraph, qp.DiGraph, [("a", "b", 2), ("a", "b", 3), ("b", "c", 1)], [("a", "b", 5), ("b", "c", 1)],
         "weight"),
        # -1 and 2 sum to 1: the pair is accepted.
        (qp.MultiGraph, qp.Graph, [("a", "b", -1), ("a", "b", 2), ("b", "c", 1)], [("a", "b", 1), ("b", "c", 1)],
         "weight"),
        # Without a weight name a pair weighs its number of parallel edges.
        (qp.MultiDiGraph, qp.DiGraph, [("a", "b", 7), ("a", "b", 7), ("b", "c", 7)], [("a", "b", 2), ("b", "c", 1)],
         None),
        # A text that does not parse counts 1.0.
        (qp.MultiGraph, qp.Graph, [("a", "b", "heavy"), ("a", "b", 1), ("b", "c", 1)], [("a", "b", 2), ("b", "c", 1)],
         "weight"),
    ],
)
def test_multigraph_pair_sums(multi, simple, multi_edges, simple_edges, weight):
    got = vko.pagerank(build_weighted(multi, multi_edges), weight=weight)
    assert got == vko.pagerank(build_weighted(simple, simple_edges))


def test_multigraph_negative_pair_sum_refused():
    g = build_weighted(qp.MultiDiGraph, [("a", "b", -3), ("a", "b", 2)])
    with pytest.raises(PlexanthNotImplemented, match=NEGATIVE):
        vko.pagerank(g)
    with pytest.raises(PlexanthNotImplemented, match=NEGATIVE):
        vko.pagerank(build_weighted(qp.Graph, [("a", "b", -1)]))


@pytest.mark.parametrize("weight", ["weight", None])
def test_digraph_and_its_multidigraph_agree(weight):
    g = seeded(qp.DiGraph, 7)
    m = qp.MultiDiGraph()
    m.add_nodes_from(g.nodes)
    m.add_edges_from(g.edges(data=True))
    assert vko.pagerank(m, weight=weight) == vko.pagerank(g, weight=weight)


def pair_sum_digraph(m, weight="weight"):
    """The DiGraph of a MultiDiGraph's pairs, each weighing 0.0 plus its edges' weights in key order
    (1.0 each without `weight`)."""
    g = qp.DiGraph()
    g.add_nodes_from(m)
    for u in m:
        for v, keyed in m.succ[u].items():
            total = 0.0
            for attrs in keyed.values():
                total += float(attrs.get(weight, 1.0)) if weight else 1.0
            g.add_edge(u, v, weight=total)
    return g


@pytest.mark.parametrize("weighted", [True, False])
@pytest.mark.parametrize("edit", ["none", "remove_edges", "remove_node", "remove_node_then_add", "reweigh_by_add_edge",
                                  "reweigh_by_dict", "first_attribute"])
def test_multidigraph_pair_sums_after_edits(edit, weighted):
    # Pair ends come from the store's pair index while it is exact (edge
    # removals move pairs within it) and from the node names once a node
    # removal has dropped it; edges without attributes are counted on the
    # store's compressed rows of the current revision. The rows are kept for
    # later calls on the unchanged graph. Every way gives the sums of the
    # pairs as they stand, also after a call before the edit.
    rnd = random.Random(11)
    m = qp.MultiDiGraph()
    m.add_nodes_from(rnd.sample(range(60), 60))
    attrs = (lambda: {"weight": rnd.choice([0.5, 1, 2.25, 3])}) if weighted else dict
    for _ in range(400):
        m.add_edge(rnd.randrange(60), rnd.randrange(60), **attrs())
    vko.pagerank(m)
    if edit == "remove_edges":
        for u, v in list(m.edges())[::7]:
            m.remove_edge(u, v)
    elif edit.startswith("remove_node"):
        m.remove_node(5)
        if edit == "remove_node_then_add":
            m.add_edge(7, 8, **attrs())
            m.add_edge(8, 100, **attrs())
    elif edit == "reweigh_by_add_edge":
        for u, v, k in list(m.edges(keys=True))[::5]:
            m.add_edge(u, v, key=k, weight=7.5)
    elif edit == "reweigh_by_dict":
        for u, v, k in list(m.edges(keys=True))[::5]:
            m[u][v][k]["weight"] = 7.5
    elif edit == "first_attribute":
        u, v, k = next(iter(m.edges(keys=True)))
        m[u][v][k]["weight"] = 40
    assert vko.pagerank(m) == vko.pagerank(pair_sum_digraph(m))
    assert vko.pagerank(m, weight=None) == vko.pagerank(pair_sum_digraph(m, None))


def test_multigraph_keeps_its_node_order():
    m = build_weighted(qp.MultiGraph, [("z", "a"), ("z", "a"), ("m", "z")])
    assert list(vko.pagerank(m)) == ["z", "a", "m"]


# ---- the log record, live dicts, failed calls ----

def test_one_info_record_per_call():
    text = logged_records_text("""
        g = vko.DiGraph(); g.add_edge(1, 2); g.add_node(3)
        m = vko.MultiGraph(); m.add_edge(1, 2); m.add_edge(1, 2)
        vko.pagerank(g); vko.pagerank(g, weight=None); vko.pagerank(m)
        try:
            vko.pagerank(g, max_iter=0)
        except Exception:
            pass
        vko.hits(g)
        """, logger="_vko.algorithms")
    expected = [("_vko.algorithms", "INFO", "pagerank: nodes=%d" % n) for n in (3, 3, 2, 3)]
    assert text == repr(expected)


@pytest.mark.parametrize("cls", CLASSES)
def test_edited_edge_dict_is_seen(cls):
    g = build_weighted(cls, [("a", "b", 1), ("a", "c", 1), ("b", "c", 1), ("c", "a", 1)])
    before = vko.pagerank(g)
    data = g.get_edge_data("a", "b")
    (data[0] if g.is_multigraph() else data)["weight"] = 6
    expected = build_weighted(cls, [("a", "b", 6), ("a", "c", 1), ("b", "c", 1), ("c", "a", 1)])
    assert vko.pagerank(g) == vko.pagerank(expected) != before
    assert vko.google_matrix_accel(g) == vko.google_matrix_accel(expected)


def snapshot(g):
    return list(g.nodes(data=True)), list(g.edges(data=True))


@pytest.mark.parametrize("cls", CLASSES)
def test_failed_calls_leave_the_graph_as_it_was(cls):
    g = build_weighted(cls, [("a", "b", -1), ("b", "c", 2), ("b", "c", 3)])
    before = snapshot(g)
    calls = [
        lambda: vko.pagerank(g, max_iter=0),
        lambda: vko.pagerank(g, nstart={"a": 1}),
        lambda: vko.pagerank(g, weight=4),
        lambda: vko.hits(g, normalized=False),
        lambda: vko.google_matrix_accel(g, weight=None),
    ]
    if not g.is_multigraph():
        calls.append(lambda: vko.pagerank(g))  # a negative weight
    for call in calls:
        with pytest.raises(Exception):
            call()
    assert snapshot(g) == before
    g.add_edge("c", "d")  # no borrow left behind
