"""Node betweenness: worked values, a pair-counting oracle on seeded graphs
around the serial/parallel and fold boundaries, equal bits for one core and
all cores, the argument contract in check order, live weights, and calls that
fail leaving the graph as it was."""
import heapq
import json
import math
import os
import random
import subprocess
import sys
import textwrap
from collections import deque

import numpy as np
import pytest

import quorbel_plexanth._vko as vko
from log_helpers import logged_records_text
from plexanth.exception import PlexanthNotImplemented

from graph_helpers import build_weighted as build

CLASSES = (vko.Graph, vko.DiGraph, vko.MultiGraph, vko.MultiDiGraph)


def seeded(n, m, seed, cls=vko.Graph, weighted=False):
    rng = random.Random(seed)
    g = cls()
    g.add_nodes_from(range(n))
    for _ in range(m):
        u, v = rng.randrange(n), rng.randrange(n)
        if weighted:
            g.add_edge(u, v, weight=rng.randint(1, 3))
        else:
            g.add_edge(u, v)
    return g


# ---- the pair-counting oracle ----

def search(adj, s, weighted):
    """Distances and shortest-path counts from s (sigma[s] = 1)."""
    dist, sigma = {s: 0}, {s: 1}
    if not weighted:
        queue = deque([s])
        while queue:
            v = queue.popleft()
            for w, _ in adj[v]:
                if w not in dist:
                    dist[w] = dist[v] + 1
                    sigma[w] = 0
                    queue.append(w)
                if dist[w] == dist[v] + 1:
                    sigma[w] += sigma[v]
        return dist, sigma
    done, heap = set(), [(0, s)]
    while heap:
        d, v = heapq.heappop(heap)
        if v in done:
            continue
        done.add(v)
        for w, wt in adj[v]:
            nd = d + wt
            if w not in dist or nd < dist[w]:
                dist[w], sigma[w] = nd, sigma[v]
                heapq.heappush(heap, (nd, w))
            elif nd == dist[w] and w not in done:
                sigma[w] += sigma[v]
    return dist, sigma


def oracle(g, directed, weighted, normalized, endpoints):
    """score(v) = sum over ordered pairs s != t of sigma_sv sigma_vt / sigma_st
    where v lies on a shortest s-t path (v an endpoint counts with endpoints)."""
    nodes = list(g.nodes)
    adj = {u: [] for u in nodes}
    for u, v, d in g.edges(data=True):
        wt = d.get("weight", 1) if weighted else 1
        if u == v:
            continue
        adj[u].append((v, wt))
        if not directed:
            adj[v].append((u, wt))
    runs = [search(adj, s, weighted) for s in nodes]
    # dist[s, t] (inf where t is out of reach) and sigma[s, t] as matrices,
    # so that the sum over (s, t, v) runs a source at a time.
    index = {v: i for i, v in enumerate(nodes)}
    n = len(nodes)
    dist = np.full((n, n), np.inf)
    sigma = np.zeros((n, n))
    for i, (ds, ss) in enumerate(runs):
        cols = [index[t] for t in ds]
        dist[i, cols] = [ds[t] for t in ds]
        sigma[i, cols] = [ss[t] for t in ds]
    reach = np.isfinite(dist)
    total = np.zeros(n)
    for s in range(n):
        targets = reach[s].copy()
        targets[s] = False
        if endpoints:
            total[s] += targets.sum()
            total[targets] += 1
        # v on a shortest s-t path: ds[v] + dv[t] == ds[t], v not s or t
        on = (dist[s][:, None] + dist == dist[s][None, :]) & reach
        on &= targets[:, None] & targets[None, :]
        np.fill_diagonal(on, False)
        with np.errstate(divide="ignore", invalid="ignore"):
            share = sigma[s][:, None] * sigma / sigma[s][None, :]
        total += np.where(on, share, 0.0).sum(axis=1)
    total = dict(zip(nodes, total.tolist()))
    k = n if endpoints else n - 1
    scale = 1.0
    if k >= 2:
        scale = 1.0 / (k * (k - 1)) if normalized else (1.0 if directed else 0.5)
    return {v: x * scale for v, x in total.items()}


def assert_close(got, want):
    assert list(got) == list(want)
    for v in want:
        assert got[v] == pytest.approx(want[v], rel=1e-9, abs=1e-12), v


WORKED = [
    # name, class, edges, kwargs, expected
    ("path", vko.Graph, [("a", "b"), ("b", "c")], {}, {"a": 0.0, "b": 1.0, "c": 0.0}),
    ("path raw", vko.Graph, [("a", "b"), ("b", "c")], {"normalized": False}, {"a": 0.0, "b": 1.0, "c": 0.0}),
    ("star", vko.Graph, [("c", "l1"), ("c", "l2"), ("c", "l3")], {},
     {"c": 1.0, "l1": 0.0, "l2": 0.0, "l3": 0.0}),
    ("star raw", vko.Graph, [("c", "l1"), ("c", "l2"), ("c", "l3")], {"normalized": False},
     {"c": 3.0, "l1": 0.0, "l2": 0.0, "l3": 0.0}),
    ("two nodes", vko.Graph, [("a", "b")], {}, {"a": 0.0, "b": 0.0}),
    ("two nodes endpoints", vko.Graph, [("a", "b")], {"endpoints": True}, {"a": 1.0, "b": 1.0}),
    ("two nodes endpoints raw", vko.Graph, [("a", "b")], {"endpoints": True, "normalized": False},
     {"a": 1.0, "b": 1.0}),
    ("directed path", vko.DiGraph, [("a", "b"), ("b", "c")], {}, {"a": 0.0, "b": 0.5, "c": 0.0}),
    ("directed endpoints", vko.DiGraph, [("a", "b"), ("b", "c")], {"endpoints": True},
     {"a": 1 / 3, "b": 1 / 2, "c": 1 / 3}),
    ("directed arc endpoints", vko.DiGraph, [("a", "b")], {"endpoints": True}, {"a": 0.5, "b": 0.5}),
    ("unit square", vko.Graph, [("a", "b", 1), ("b", "c", 1), ("c", "d", 1), ("d", "a", 1)],
     {"weight": "weight"}, dict.fromkeys("abcd", 1 / 6)),
    ("weighted path endpoints", vko.Graph, [("a", "b", 1), ("b", "c", 1)],
     {"weight": "weight", "endpoints": True}, {"a": 2 / 3, "b": 1.0, "c": 2 / 3}),
    ("first parallel edge weighs", vko.MultiGraph,
     [("a", "b", 5), ("a", "b", 1), ("a", "c", 1), ("c", "b", 1)], {"weight": "weight", "normalized": False},
     {"a": 0.0, "b": 0.0, "c": 1.0}),
    ("isolated node", vko.Graph, [("a", "b"), ("b", "c"), ("d", "d")], {"normalized": False},
     {"a": 0.0, "b": 1.0, "c": 0.0, "d": 0.0}),
]


@pytest.mark.parametrize("name,cls,edges,kwargs,want", WORKED, ids=[w[0] for w in WORKED])
def test_worked_values(name, cls, edges, kwargs, want):
    got = vko.betweenness_centrality(build(cls, edges), **kwargs)
    assert list(got) == list(want)
    assert got == pytest.approx(want, rel=1e-15)


@pytest.mark.parametrize("cls", CLASSES)
def test_empty_graph(cls):
    assert vko.betweenness_centrality(cls()) == {}
    assert vko.betweenness_centrality(cls(), weight="weight") == {}
    assert vko.betweenness_centrality_sampled_accel(cls(), ["a"]) == {}
    assert vko.betweenness_centrality_subset_accel(cls(), ["a"], ["b"]) == {}


CASES = [(n, e) for n in (False, True) for e in (False, True)]


@pytest.mark.parametrize("normalized,endpoints", CASES)
@pytest.mark.parametrize("kind", ["undirected", "directed", "weighted", "weighted directed"])
@pytest.mark.parametrize("seed", [1, 2])
def test_oracle_small(kind, seed, normalized, endpoints):
    directed, weighted = "directed" in kind, "weighted" in kind
    g = seeded(30, 60, seed, vko.DiGraph if directed else vko.Graph, weighted)
    kw = {"weight": "weight"} if weighted else {}
    got = vko.betweenness_centrality(g, normalized=normalized, endpoints=endpoints, **kw)
    assert_close(got, oracle(g, directed, weighted, normalized, endpoints))


# Around the serial/parallel boundaries (weighted 400, unweighted 500).
@pytest.mark.parametrize("kind,n", [("weighted", 399), ("weighted", 400), ("undirected", 499),
                                    ("undirected", 500), ("directed", 499), ("directed", 500)])
def test_oracle_at_boundaries(kind, n):
    directed, weighted = kind == "directed", kind == "weighted"
    g = seeded(n, int(1.5 * n), n, vko.DiGraph if directed else vko.Graph, weighted)
    kw = {"weight": "weight"} if weighted else {}
    got = vko.betweenness_centrality(g, normalized=True, endpoints=False, **kw)
    assert_close(got, oracle(g, directed, weighted, True, False))


@pytest.mark.parametrize("n", [8191, 8192])
def test_fold_boundary_matches_sum_of_single_sources(n):
    # The sampled driver with every node once folds serially in node order:
    # the same sums, bit for bit, as the full driver's chunked fold.
    g = seeded(n, 2 * n, 7)
    full = vko.betweenness_centrality(g, normalized=False)
    sampled = vko.betweenness_centrality_sampled_accel(g, list(g.nodes), normalized=False)
    # full: sums * 0.5; sampled with k = n: sources * (n-1) / (2(n-1)) = 0.5.
    assert full == sampled


PIN = """\
import json, os, random, sys
os.sched_setaffinity(0, {cpus})
import quorbel_plexanth._vko as vko
sys.path.insert(0, {here!r})
from test_betweenness import seeded
out = []
for n, directed, weighted in {plans}:
    g = seeded(n, 3 * n, n, vko.DiGraph if directed else vko.Graph, weighted)
    kw = {{"weight": "weight"}} if weighted else {{}}
    out.append([x.hex() for x in vko.betweenness_centrality(g, endpoints=True, **kw).values()])
    out.append([x.hex() for x in vko.betweenness_centrality_sampled_accel(g, list(range(0, n, 3))).values()])
print(json.dumps(out))
"""


def pinned_runs(template, plans):
    """The JSON printed by `template` (formatted with cpus, here and plans) in
    a child pinned to one core, then in one on every core."""
    here = os.path.dirname(os.path.abspath(__file__))
    runs = []
    for cpus in ({0}, set(os.sched_getaffinity(0))):
        code = template.format(cpus=cpus, here=here, plans=plans)
        out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
        runs.append(json.loads(out.stdout))
    return runs


def test_bits_pinned_to_one_core_and_all_cores():
    plans = [(600, False, False), (600, True, False), (450, False, True), (450, True, True)]
    one, every = pinned_runs(PIN, plans)
    assert one == every


# ---- sampled ----

SAMPLED = [
    # class, sources, kwargs, expected
    (vko.Graph, ["a", "b", "c"], {"normalized": False}, {"a": 0.0, "b": 1.0, "c": 0.0}),
    (vko.Graph, ["a", "b", "c"], {}, {"a": 0.0, "b": 1.0, "c": 0.0}),
    (vko.Graph, ["a", "b", "c"], {"endpoints": True}, {"a": 2 / 3, "b": 1.0, "c": 2 / 3}),
    (vko.DiGraph, ["a"], {"normalized": False}, {"a": math.nan, "b": 2.0, "c": 0.0}),
    (vko.DiGraph, ["a", "zz"], {"normalized": False}, {"a": math.nan, "b": 2.0, "c": 0.0}),
    (vko.DiGraph, ["a", "b", "c"], {"normalized": False, "endpoints": True}, {"a": 2.0, "b": 3.0, "c": 2.0}),
]


@pytest.mark.parametrize("cls,sources,kwargs,want", SAMPLED)
def test_sampled_factors(cls, sources, kwargs, want):
    got = vko.betweenness_centrality_sampled_accel(build(cls, [("a", "b"), ("b", "c")]), sources, **kwargs)
    assert list(got) == list(want)
    for v, x in want.items():
        assert (math.isnan(got[v]) and math.isnan(x)) or got[v] == pytest.approx(x, rel=1e-15), v


@pytest.mark.parametrize("sources", [[], ["zz"], ("x", "y")])
@pytest.mark.parametrize("cls", CLASSES)
def test_sampled_without_a_resolved_source_is_none(cls, sources):
    assert vko.betweenness_centrality_sampled_accel(build(cls, [("a", "b")]), sources) is None


def test_sampled_repeated_source_counts_twice():
    g = build(vko.DiGraph, [("a", "b"), ("b", "c"), ("c", "d")])
    once = vko.betweenness_centrality_sampled_accel(g, ["a", "b"], normalized=False)
    twice = vko.betweenness_centrality_sampled_accel(g, ["a", "a", "b"], normalized=False)
    # sums: a twice over k = 3 against once over k = 2.
    assert twice["c"] == pytest.approx(3.0 * (2 + 1) / 3)
    assert once["c"] == pytest.approx(3.0 * 2 / 2)


# ---- subsets ----

SUBSET = [
    # class, sources, targets, kwargs, expected
    (vko.Graph, ["a"], ["c"], {}, {"a": 0.0, "b": 0.5, "c": 0.0}),
    (vko.Graph, ["a"], ["c"], {"normalized": True}, {"a": 0.0, "b": 0.5, "c": 0.0}),
    (vko.Graph, ["a", "a"], ["c"], {}, {"a": 0.0, "b": 1.0, "c": 0.0}),
    (vko.Graph, ["a", "zz"], ["c", "c", "zz"], {}, {"a": 0.0, "b": 0.5, "c": 0.0}),
    (vko.Graph, [], ["c"], {}, {"a": 0.0, "b": 0.0, "c": 0.0}),
    (vko.Graph, ["a"], ["a"], {}, {"a": 0.0, "b": 0.0, "c": 0.0}),
    (vko.DiGraph, ["a"], ["c"], {}, {"a": 0.0, "b": 1.0, "c": 0.0}),
    (vko.DiGraph, ["a"], ["c"], {"normalized": True}, {"a": 0.0, "b": 0.5, "c": 0.0}),
    (vko.DiGraph, ["a", "a"], ["c"], {}, {"a": 0.0, "b": 2.0, "c": 0.0}),
    (vko.MultiGraph, ["a"], ["c"], {}, {"a": 0.0, "b": 0.5, "c": 0.0}),
    (vko.MultiDiGraph, ["c"], ["a"], {}, {"a": 0.0, "b": 0.0, "c": 0.0}),
]


@pytest.mark.parametrize("cls,sources,targets,kwargs,want", SUBSET)
@pytest.mark.parametrize("weighted", [False, True])
def test_subset_paths(cls, sources, targets, kwargs, want, weighted):
    g = build(cls, [("a", "b", 1), ("b", "c", 1), ("a", "b", 7)] if cls.__name__.startswith("Multi")
              else [("a", "b", 1), ("b", "c", 1)])
    if weighted:
        got = vko.betweenness_centrality_subset_weighted_accel(g, sources, targets, "weight", **kwargs)
    else:
        got = vko.betweenness_centrality_subset_accel(g, sources, targets, **kwargs)
    assert got == want and list(got) == list(want)


def test_subset_two_nodes_normalized_unscaled():
    g = build(vko.Graph, [("a", "b"), ("b", "c")])
    g2 = build(vko.Graph, [("a", "b")])
    assert vko.betweenness_centrality_subset_accel(g2, ["a"], ["b"], normalized=True) == {"a": 0.0, "b": 0.0}
    assert vko.betweenness_centrality_subset_accel(g, ["a", "c"], ["a", "c"], normalized=False)["b"] == 1.0


@pytest.mark.parametrize("directed", [False, True])
def test_subset_all_pairs_matches_full(directed):
    g = seeded(40, 80, 3, vko.DiGraph if directed else vko.Graph, weighted=True)
    nodes = list(g.nodes)
    for weighted in (False, True):
        if weighted:
            sub = vko.betweenness_centrality_subset_weighted_accel(g, nodes, nodes, "weight", normalized=True)
            full = vko.betweenness_centrality(g, weight="weight")
        else:
            sub = vko.betweenness_centrality_subset_accel(g, nodes, nodes, normalized=True)
            full = vko.betweenness_centrality(g)
        assert_close(sub, full)


# ---- the argument contract ----

def test_k_and_seed_refused_first():
    text = "quorbel_plexanth currently only supports k=None and seed=None for betweenness_centrality"
    for kw in ({"k": 2}, {"seed": 1}, {"k": 0, "seed": None}):
        with pytest.raises(PlexanthNotImplemented, match=text):
            vko.betweenness_centrality(42, **kw)
    assert vko.betweenness_centrality(build(vko.Graph, [("a", "b")]), k=None, seed=None) == {"a": 0.0, "b": 0.0}


@pytest.mark.parametrize("call,name", [
    (lambda g: vko.betweenness_centrality(g, normalized=1), "normalized"),
    (lambda g: vko.betweenness_centrality(g, endpoints=None), "endpoints"),
    (lambda g: vko.betweenness_centrality(g, weight=5), "weight"),
    (lambda g: vko.betweenness_centrality(g, normalized=1, k=2), "normalized"),
    (lambda g: vko.betweenness_centrality_sampled_accel(g, "ab"), "sources"),
    (lambda g: vko.betweenness_centrality_sampled_accel(g, {"a"}), "sources"),
    (lambda g: vko.betweenness_centrality_sampled_accel(g, ["a"], endpoints=0), "endpoints"),
    (lambda g: vko.betweenness_centrality_subset_accel(g, "ab", ["a"]), "sources"),
    (lambda g: vko.betweenness_centrality_subset_accel(g, ["a"], {"b"}), "targets"),
    (lambda g: vko.betweenness_centrality_subset_accel(g, ["a"], ["b"], normalized=0), "normalized"),
    (lambda g: vko.betweenness_centrality_subset_weighted_accel(g, ["a"], ["b"], 5), "weight"),
    (lambda g: vko.betweenness_centrality_subset_weighted_accel(g, ["a"], ["b"], None), "weight"),
])
def test_argument_errors(call, name):
    g = build(vko.Graph, [("a", "b")])
    with pytest.raises(TypeError, match=name):
        call(g)


@pytest.mark.parametrize("call", [
    lambda x: vko.betweenness_centrality(x),
    lambda x: vko.betweenness_centrality_sampled_accel(x, ["a"]),
    lambda x: vko.betweenness_centrality_subset_accel(x, ["a"], ["b"]),
    lambda x: vko.betweenness_centrality_subset_weighted_accel(x, ["a"], ["b"], "w"),
])
def test_not_a_graph(call):
    with pytest.raises(TypeError, match="expected Graph, DiGraph, MultiGraph, or MultiDiGraph"):
        call({"a": 1})


@pytest.mark.parametrize("cls", CLASSES)
def test_edited_weight_is_seen(cls):
    g = build(cls, [("a", "b", 1), ("b", "c", 1), ("a", "c", 1)])
    assert vko.betweenness_centrality(g, weight="weight", normalized=False)["b"] == 0.0
    data = g.get_edge_data("a", "c")
    (data[0] if cls in (vko.MultiGraph, vko.MultiDiGraph) else data)["weight"] = 5
    assert vko.betweenness_centrality(g, weight="weight", normalized=False)["b"] == 1.0
    assert vko.betweenness_centrality_subset_weighted_accel(g, ["a"], ["c"], "weight")["b"] > 0.0


def snapshot(g):
    return list(g.nodes(data=True)), list(g.edges(data=True))


# A text without a UTF-8 form has no node key.
BAD_KEY = "\ud800"


@pytest.mark.parametrize("cls", CLASSES)
def test_bad_input_changes_nothing(cls):
    g = build(cls, [("a", "b", 2), ("b", "c", 3)])
    before = snapshot(g)
    calls = [
        lambda: vko.betweenness_centrality(g, k=3),
        lambda: vko.betweenness_centrality(g, weight=[1]),
        lambda: vko.betweenness_centrality_sampled_accel(g, [BAD_KEY]),
        lambda: vko.betweenness_centrality_subset_accel(g, ["a"], [BAD_KEY]),
        lambda: vko.betweenness_centrality_subset_weighted_accel(g, ["a", BAD_KEY], ["a"], "weight"),
    ]
    for call in calls:
        with pytest.raises(Exception):
            call()
        assert snapshot(g) == before
    fresh = build(cls, [("a", "b", 2), ("b", "c", 3)])
    assert vko.betweenness_centrality(g, weight="weight") == vko.betweenness_centrality(fresh, weight="weight")


def test_info_record():
    text = logged_records_text("""
        g = vko.DiGraph()
        g.add_edges_from([(1, 2), (2, 3)])
        vko.betweenness_centrality(g)
        vko.betweenness_centrality_sampled_accel(g, [1])
    """)
    assert text == "[('quorbel_plexanth', 'INFO', 'betweenness_centrality: nodes=3')]"


def test_perf_spans_line():
    code = textwrap.dedent("""
        import quorbel_plexanth._vko as vko
        g = vko.Graph(); g.add_nodes_from([1, 2])
        vko.betweenness_centrality(g)
        vko.betweenness_centrality(vko.Graph())
    """)
    env = dict(os.environ, PERF_SPANS="")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True, env=env)
    lines = out.stderr.splitlines()
    assert len(lines) == 1
    assert lines[0].startswith('{"perf.profile.span_summary":true,"algo":"brandes_betweenness","n":2,'
                               '"edges_scanned":0,"bfs_phase_ms":')
    record = json.loads(lines[0])
    assert set(record) == {"perf.profile.span_summary", "algo", "n", "edges_scanned", "bfs_phase_ms",
                           "accum_phase_ms", "alloc_phase_ms"}


def test_python_thread_progresses_during_a_call():
    import threading
    import time
    g = seeded(3000, 9000, 5)
    ticks = []
    stop = threading.Event()

    def tick():
        while not stop.is_set():
            ticks.append(time.perf_counter())
            time.sleep(0.001)

    t = threading.Thread(target=tick)
    t.start()
    try:
        start = time.perf_counter()
        vko.betweenness_centrality(g)
        end = time.perf_counter()
    finally:
        stop.set()
        t.join()
    assert any(start < x < end for x in ticks)
