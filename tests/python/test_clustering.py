"""Triangle counts, local clustering, averages, transitivity, the sampled
average clustering and triangle listing: worked examples and refusals in
their order, then oracles on seeded graphs with self-loops and shuffled
insertion (scipy's (A.A)oA for the counts, the closed formulas for the
coefficients, Python's random.Random for the sampled estimate, brute force
for the triangle sets)."""
import itertools
import json
import math
import os
import random
import subprocess
import sys

import numpy as np
import pytest
from scipy.sparse import csr_matrix

import quorbel_plexanth._vko as vko
from plexanth.exception import PlexanthNotImplemented

CLASSES = [vko.Graph, vko.DiGraph, vko.MultiGraph, vko.MultiDiGraph]


def build(cls, edges, nodes=()):
    g = cls()
    g.add_nodes_from(nodes)
    g.add_edges_from(edges)
    return g


def seeded_graph(n, seed, cls=vko.Graph):
    """n nodes inserted in shuffled order, ~3n random edges, a few self-loops."""
    rnd = random.Random(seed)
    nodes = list(range(n))
    rnd.shuffle(nodes)
    edges = [(rnd.randrange(n), rnd.randrange(n)) for _ in range(3 * n)]
    edges += [(v, v) for v in rnd.sample(range(n), max(1, n // 10))]
    return build(cls, edges, nodes)


def rows_of(g):
    nodes = list(g)
    pos = {v: i for i, v in enumerate(nodes)}
    return nodes, pos, [[pos[w] for w in g.adj[v]] for v in nodes]


# ---- worked values -------------------------------------------------------------------------

def test_self_loop_triangle_and_float_zeros():
    g = build(vko.Graph, [("a", "b"), ("b", "c"), ("c", "a"), ("a", "a"), ("c", "d")], ["e"])
    assert vko.triangles(g) == {"a": 1, "b": 1, "c": 1, "d": 0, "e": 0}
    c = vko.clustering(g)
    assert c == {"a": 1.0, "b": 1.0, "c": 1 / 3, "d": 0.0, "e": 0.0}
    assert all(type(x) is float for x in c.values())
    assert vko.clustering_accel(g) == c
    assert vko.transitivity(g) == 6 / 10


@pytest.mark.parametrize("fn", [vko.triangles, vko.clustering, vko.clustering_accel, vko.all_triangles])
def test_empty_graph(fn):
    assert not fn(vko.Graph())


def test_multigraph_counts_each_triangle_once():
    m = build(vko.MultiGraph, [(1, 2), (1, 2), (2, 3), (3, 1), (3, 1), (1, 1)])
    assert vko.triangles(m) == {1: 1, 2: 1, 3: 1}
    assert vko.clustering_accel(m) == {1: 1.0, 2: 1.0, 3: 1.0}
    assert vko.all_triangles(m) == [(1, 2, 3)]
    assert vko.transitivity_accel(m) == 1.0


REFUSALS = [  # (function, class, exception, text)
    (vko.triangles, vko.DiGraph, PlexanthNotImplemented, "not implemented for directed type"),
    (vko.triangles, vko.MultiDiGraph, PlexanthNotImplemented, "not implemented for directed type"),
    (vko.clustering, vko.MultiGraph, PlexanthNotImplemented, "not implemented for multigraph type"),
    (vko.clustering, vko.MultiDiGraph, PlexanthNotImplemented, "not implemented for multigraph type"),
    (vko.average_clustering, vko.MultiGraph, PlexanthNotImplemented, "not implemented for multigraph type"),
    (vko.average_clustering, vko.MultiDiGraph, PlexanthNotImplemented, "not implemented for multigraph type"),
    (vko.average_clustering, vko.Graph, ZeroDivisionError, "division by zero"),
    (vko.average_clustering, vko.DiGraph, ZeroDivisionError, "division by zero"),
    (vko.transitivity, vko.DiGraph, PlexanthNotImplemented, "not implemented for directed type"),
    (vko.transitivity, vko.MultiDiGraph, PlexanthNotImplemented, "not implemented for directed type"),
    (vko.transitivity, vko.MultiGraph, PlexanthNotImplemented, "not implemented for multigraph type"),
    (vko.all_triangles, vko.DiGraph, PlexanthNotImplemented, "not implemented for directed type"),
    (vko.all_triangles, vko.MultiDiGraph, PlexanthNotImplemented, "not implemented for directed type"),
    (lambda g: vko.approx_average_clustering(g, 5, 1), vko.DiGraph, PlexanthNotImplemented,
     "not implemented for directed type"),
]


@pytest.mark.parametrize("fn, cls, exc, text", REFUSALS)
def test_class_refusals(fn, cls, exc, text):
    with pytest.raises(exc) as info:
        fn(cls())
    assert str(info.value) == text


@pytest.mark.parametrize("fn", [vko.triangles, vko.clustering, vko.transitivity, vko.all_triangles,
                                vko.clustering_accel, vko.average_clustering_accel, vko.transitivity_accel])
def test_not_a_graph(fn):
    with pytest.raises(TypeError, match="^expected Graph, DiGraph, MultiGraph, or MultiDiGraph$"):
        fn({1: {2: {}}})


@pytest.mark.parametrize("cls", CLASSES)
def test_accel_variants_take_every_class(cls):
    g = build(cls, [(1, 2), (2, 3), (3, 1), (3, 4)])
    assert vko.clustering_accel(g) == {1: 1.0, 2: 1.0, 3: 1 / 3, 4: 0.0}
    assert vko.average_clustering_accel(g) == (1.0 + 1.0 + 1 / 3 + 0.0) / 4
    assert vko.transitivity_accel(g) == 0.6
    assert vko.average_clustering_accel(cls()) == 0.0


TRANSITIVITY_ROWS = [  # (edges, value)
    ([(1, 1), (2, 3)], 0.0),
    ([(1, 2), (2, 3), (3, 1)], 1.0),
    ([(0, 1), (0, 2), (0, 3)], 0.0),
    ([(1, 2), (2, 3), (3, 1), (3, 4)], 0.6),
]


@pytest.mark.parametrize("edges, value", TRANSITIVITY_ROWS)
def test_transitivity_rows(edges, value):
    assert vko.transitivity(build(vko.Graph, edges)) == value


def test_directed_clustering_examples():
    cyc = build(vko.DiGraph, [("a", "b"), ("b", "c"), ("c", "a")])
    assert vko.clustering(cyc) == {"a": 0.5, "b": 0.5, "c": 0.5}
    assert vko.average_clustering(cyc) == 0.5
    assert vko.clustering(build(vko.DiGraph, [("a", "b"), ("b", "a")])) == {"a": 0.0, "b": 0.0}
    assert vko.clustering(build(vko.DiGraph, [("a", "a")])) == {"a": 0.0}


def test_triangle_tuples_in_key_order():
    assert vko.all_triangles(build(vko.Graph, [(10, 2), (2, 3), (3, 10)])) == [(10, 2, 3)]
    assert vko.all_triangles(build(vko.Graph, [("c", "b"), ("b", "a"), ("a", "c")])) == [("a", "b", "c")]
    assert vko.all_triangles(build(vko.Graph, [("a", 2), (2, 1), (1, "a")])) == [(1, 2, "a")]
    assert vko.all_triangles(build(vko.Graph, [(1, 1), (1, 2)])) == []


# ---- approx_average_clustering -------------------------------------------------------------

def model_approx(g, trials, seed):
    """The estimate drawn with CPython's own generator over the stored rows."""
    nodes, _, rows = rows_of(g)
    rnd = random.Random(seed)
    n = len(nodes)
    picks = [int(rnd.random() * n) for _ in range(trials)]
    closed = 0
    for x in picks:
        if x >= len(rows) or len(rows[x]) <= 1:
            continue
        u, v = rnd.sample(rows[x], 2)
        closed += u in rows[v]
    return closed / trials


@pytest.mark.parametrize("seed", [0, 1, 12345, 2**32 - 1, 2**32, 2**63 + 17, 2**64 - 1])
def test_approx_matches_python_random(seed):
    g = seeded_graph(60, seed % 1000)
    assert vko.approx_average_clustering(g, 500, seed) == model_approx(g, 500, seed)


@pytest.mark.parametrize("row_len", [21, 22])
def test_approx_both_sampling_forms(row_len):
    # A hub whose row has exactly 21 or 22 entries, some of them adjacent.
    edges = [(0, i) for i in range(1, row_len + 1)] + [(i, i + 1) for i in range(1, row_len, 2)]
    g = build(vko.Graph, edges)
    for seed in (3, 2**40 + 5):
        assert vko.approx_average_clustering(g, 300, seed) == model_approx(g, 300, seed)


def test_approx_zero_trials_and_empty_graph():
    assert math.isnan(vko.approx_average_clustering(build(vko.Graph, [(1, 2)]), 0, 1))
    assert vko.approx_average_clustering(vko.Graph(), 7, 3) == 0.0


APPROX_ARG_ERRORS = [  # (args, exception, text fragment); trials before seed before the graph
    ((None, -1, -1), OverflowError, None),
    ((None, 5, -1), OverflowError, None),
    ((None, 2**64, 0), OverflowError, None),
    ((None, "5", "x"), TypeError, "argument 'trials'"),
    ((None, 5, 1.5), TypeError, "argument 'seed'"),
    (("notagraph", 5, 1), TypeError, "expected Graph"),
]


@pytest.mark.parametrize("args, exc, text", APPROX_ARG_ERRORS)
def test_approx_argument_order(args, exc, text):
    g = build(vko.Graph, [(1, 2), (2, 3), (3, 1)])
    before = sorted(g.edges())
    with pytest.raises(exc) as info:
        vko.approx_average_clustering(args[0] if args[0] is not None else g, args[1], args[2])
    if text:
        assert text in str(info.value)
    assert sorted(g.edges()) == before


# ---- oracles -------------------------------------------------------------------------------

def oracle(g):
    """Counts from (A.A)oA, reduced degrees, coefficients, average and transitivity."""
    nodes, _, rows = rows_of(g)
    n = len(nodes)
    r = [i for i, row in enumerate(rows) for j in row if j != i]
    c = [j for i, row in enumerate(rows) for j in row if j != i]
    a = csr_matrix((np.ones(len(r), dtype=np.int64), (r, c)), shape=(n, n))
    t = np.asarray((a @ a).multiply(a).sum(axis=1)).ravel() // 2
    d = [sum(1 for j in row if j != i) for i, row in enumerate(rows)]
    coef = [0.0 if d[i] < 2 else float(t[i]) / float(d[i] * (d[i] - 1) // 2) for i in range(n)]
    avg = -0.0
    for x in coef:
        avg += x
    s2 = sum(k * (k - 1) for k in d)
    ts = float(sum(int(x) for x in t))
    trans = 0.0 if s2 == 0 else (ts + ts) / float(s2)
    return nodes, [int(x) for x in t], coef, avg / n, trans


@pytest.mark.parametrize("n", [30, 499, 500, 1300])
def test_counts_and_coefficients_against_oracle(n):
    g = seeded_graph(n, n)
    nodes, counts, coef, avg, trans = oracle(g)
    tri = vko.triangles(g)
    assert list(tri) == nodes and list(tri.values()) == counts
    cl = vko.clustering(g)
    assert list(cl) == nodes and list(cl.values()) == coef
    assert vko.clustering_accel(g) == cl
    assert vko.average_clustering(g) == avg == vko.average_clustering_accel(g)
    assert vko.transitivity(g) == trans == vko.transitivity_accel(g)


@pytest.mark.parametrize("a, b", [(3, 3 + 0j), (True, 1 + 0j), (0.0, complex(-0.0, 0.0))])
def test_nodes_one_dict_key_apart(a, b):
    """a and b are two nodes but one dict key: b's value replaces a's under
    a's key. a alone scores 1.0 among the nodes before b, and the nodes after
    b score 1.0 again."""
    def edges(b):
        return [(a, "x"), ("x", "y"), ("y", a), ("x", "x2"), ("y", "y2"), (b, "p"), (b, "r"),
                ("s", "t"), ("t", "u"), ("u", "s")]
    g = build(vko.Graph, edges(b))
    apart = build(vko.Graph, edges("b"))
    assert len(g) == len(apart)
    for _ in range(3):
        for fn in (vko.clustering, vko.triangles):
            got = fn(g)
            want = dict(zip(g, fn(apart).values()))
            assert [(repr(k), repr(v)) for k, v in got.items()] == [(repr(k), repr(v)) for k, v in want.items()]


@pytest.mark.parametrize("n", [30, 499, 500])
def test_multigraph_counts_against_simple_graph(n):
    m = seeded_graph(n, n + 7, vko.MultiGraph)
    m.add_edges_from(list(m.edges())[: n // 3])  # parallel copies
    simple = build(vko.Graph, m.edges(), list(m))
    assert vko.triangles(m) == vko.triangles(simple)
    assert vko.clustering_accel(m) == vko.clustering(simple)


def directed_oracle(g):
    out = {}
    for u in g:
        p = {w for w in g.pred[u] if w != u}
        s = {w for w in g.succ[u] if w != u}
        d = len(p) + len(s)
        denom = d * (d - 1) - 2 * len(p & s)
        if denom == 0:
            out[u] = 0.0
            continue
        t = 0
        for w in list(p) + list(s):
            wp = {x for x in g.pred[w] if x != w}
            ws = {x for x in g.succ[w] if x != w}
            t += len(p & wp) + len(s & wp) + len(p & ws) + len(s & ws)
        out[u] = float(t) / (2.0 * float(denom))
    return out


@pytest.mark.parametrize("n", [30, 300])
def test_directed_clustering_against_sets(n):
    g = seeded_graph(n, n + 1, vko.DiGraph)
    expect = directed_oracle(g)
    got = vko.clustering(g)
    assert list(got) == list(g) and got == expect
    total = 0.0
    for x in got.values():
        total += x
    assert vko.average_clustering(g) == total / n


@pytest.mark.parametrize("n, labels", [(30, False), (120, True), (120, "long")])
def test_all_triangles_against_brute_force(n, labels):
    g = seeded_graph(n, n + 3)
    if labels == "long":  # names that agree on far more than their first eight bytes
        name = {0: "x\0", 1: "shared-prefix-", 2: "shared-prefix-\0"}
        g = build(vko.Graph, [(name[u % 3] + str(u), name[v % 3] + str(v)) for u, v in g.edges()], [])
    elif labels:  # mixed int and str nodes to exercise the byte order of keys
        g = build(vko.Graph, [(u if u % 3 else f"s{u}", v if v % 3 else f"s{v}") for u, v in g.edges()], [])
    key = vko.all_triangles(build(vko.Graph, [(1, 2), (2, 3), (3, 1)]))  # warm
    assert key == [(1, 2, 3)]
    nodes = list(g)
    pos = {v: i for i, v in enumerate(nodes)}

    def sort_key(v):  # keys: an int's decimal text; "str:{byte count}:{text}" after every int
        return (0, str(v)) if isinstance(v, int) else (1, f"{len(v.encode())}:{v}")

    adj = {v: set(g.adj[v]) - {v} for v in nodes}
    expect = set()
    for a, b, c in itertools.combinations(nodes, 3):
        if b in adj[a] and c in adj[a] and c in adj[b]:
            expect.add(tuple(sorted((a, b, c), key=sort_key)))
    got = vko.all_triangles(g)
    assert len(got) == len(set(got)) and set(got) == expect
    assert all(list(t) == sorted(t, key=sort_key) for t in got)
    firsts = [pos[t[0]] for t in got]
    assert firsts == sorted(firsts)


# ---- worker counts ---------------------------------------------------------------------------

PINNED = """\
import json, os, sys
os.sched_setaffinity(0, {cpus})
sys.path.insert(0, {here!r})
import quorbel_plexanth._vko as vko
from test_clustering import seeded_graph
out = []
for n in (500, 1300, 4000):
    g = seeded_graph(n, n + 1)
    out.append(list(vko.triangles(g).items()))
    out.append([(k, x.hex()) for k, x in vko.clustering(g).items()])
    out.append([vko.average_clustering(g).hex(), vko.transitivity(g).hex()])
print(json.dumps(out))
"""


@pytest.mark.skipif(not hasattr(os, "sched_setaffinity"), reason="needs CPU affinity")
def test_results_identical_on_1_2_4_8_cores():
    # The census runs in one chunk per worker from 500 nodes on; the integer
    # fold makes every worker count give the same counts and the same bits.
    here = os.path.dirname(os.path.abspath(__file__))
    allowed = sorted(os.sched_getaffinity(0))
    runs = {}
    for k in (1, 2, 4, 8):
        if k > len(allowed):
            continue
        code = PINNED.format(cpus=set(allowed[:k]), here=here)
        out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
        runs[k] = json.loads(out.stdout)
    assert all(r == runs[1] for r in runs.values())
