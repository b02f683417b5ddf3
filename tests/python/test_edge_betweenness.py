"""Edge betweenness, load, percolation and group betweenness: worked values,
pair-counting oracles on seeded graphs around the serial/parallel
boundaries, path counts past 2^64, equal bits for one core and all cores,
the argument contract, and calls that fail leaving the graph as it was."""
import math
import random
from collections import deque
from fractions import Fraction

import numpy as np
import pytest

import quorbel_plexanth._vko as vko
from log_helpers import logged_records_text
from plexanth.exception import PlexanthNotImplemented

from graph_helpers import build_weighted as build
from test_betweenness import pinned_runs, search, seeded

CLASSES = (vko.Graph, vko.DiGraph, vko.MultiGraph, vko.MultiDiGraph)
W = "weight"

edge_bc = vko.edge_betweenness_centrality
edge_bc_w = vko.edge_betweenness_centrality_weighted
subset = vko.edge_betweenness_centrality_subset_accel
subset_w = vko.edge_betweenness_centrality_subset_weighted_accel


def assert_same(got, want):
    """Same keys in the same order, values equal to the last bits but one
    (NaN equal to NaN, -0.0 told from 0.0)."""
    assert list(got) == list(want)
    for k, x in want.items():
        y = got[k]
        if isinstance(x, float) and math.isnan(x):
            assert math.isnan(y), k
        else:
            assert y == pytest.approx(x, rel=1e-15, abs=0), k
            assert math.copysign(1.0, y) == math.copysign(1.0, x), k


# ---- worked values ----

SQUARE = [("a", "b"), ("b", "c"), ("c", "d"), ("d", "a")]
PATH = [("a", "b"), ("b", "c")]
UNIT_PATH = [("a", "b", 1), ("b", "c", 1)]
# s-a, s-b, a-c, b-c, s-f, f-g, c-e, g-e, e-t: e has the predecessors c (two
# paths) and g (one path) and splits its dependency equally.
SHARES = [("s", "a"), ("s", "b"), ("a", "c"), ("b", "c"), ("s", "f"), ("f", "g"), ("c", "e"), ("g", "e"), ("e", "t")]

EDGE_WORKED = [
    # name, call, class, edges, expected
    ("single edge", edge_bc, vko.Graph, [("a", "b")], {("a", "b"): 1.0}),
    ("path", edge_bc, vko.Graph, PATH, {("a", "b"): 2 / 3, ("b", "c"): 2 / 3}),
    ("byte-order key", edge_bc, vko.Graph, [(9, 10)], {(10, 9): 1.0}),
    ("int before str", edge_bc, vko.Graph, [("a", 1)], {(1, "a"): 1.0}),
    ("one-node self-loop", edge_bc, vko.Graph, [("u", "u")], {("u", "u"): 0.0}),
    ("self-loop beside a path", edge_bc, vko.Graph, PATH + [("b", "b")],
     {("a", "b"): 2 / 3, ("b", "b"): 0.0, ("b", "c"): 2 / 3}),
    ("cycle", edge_bc, vko.Graph, SQUARE,
     {("a", "b"): 1 / 3, ("a", "d"): 1 / 3, ("b", "c"): 1 / 3, ("c", "d"): 1 / 3}),
    ("arcs both ways", edge_bc, vko.DiGraph, [("b", "a"), ("a", "b")], {("a", "b"): 0.5, ("b", "a"): 0.5}),
    ("directed path", edge_bc, vko.DiGraph, PATH, {("a", "b"): 1 / 3, ("b", "c"): 1 / 3}),
    ("parallel edges once", edge_bc, vko.MultiGraph, [("a", "b")] * 3, {("a", "b"): 1.0}),
    ("tuple nodes", edge_bc, vko.Graph, [((1, 2), (3,))], {((1, 2), (3,)): 1.0}),
    ("weighted path", lambda g: edge_bc_w(g, W), vko.Graph, UNIT_PATH, {("a", "b"): 2 / 3, ("b", "c"): 2 / 3}),
    ("weighted triangle", lambda g: edge_bc_w(g, W), vko.Graph, [("a", "b", 1), ("b", "c", 1), ("a", "c", 3)],
     {("a", "b"): 2 / 3, ("a", "c"): 0.0, ("b", "c"): 2 / 3}),
    ("weighted byte order", lambda g: edge_bc_w(g, W), vko.Graph, [(2, 10, 1)], {(10, 2): 1.0}),
    ("weighted arcs", lambda g: edge_bc_w(g, W), vko.DiGraph, [("b", "a", 1), ("a", "b", 1)],
     {("a", "b"): 0.5, ("b", "a"): 0.5}),
    ("first parallel edge weighs", lambda g: edge_bc_w(g, W), vko.MultiGraph,
     [("a", "b", 5), ("a", "b", 1), ("b", "c", 1), ("a", "c", 3)],
     {("a", "b"): 0.0, ("a", "c"): 2 / 3, ("b", "c"): 2 / 3}),
    # 2.5 on a-b, 1.0 for True and for the text that does not parse: a-b is
    # longer than a-c-b.
    ("weight texts", lambda g: edge_bc_w(g, W), vko.Graph, [("a", "b", "2.5"), ("b", "c", True), ("a", "c", "x")],
     {("a", "b"): 0.0, ("a", "c"): 2 / 3, ("b", "c"): 2 / 3}),
    # subsets
    ("subset path", lambda g: subset(g, ["a"], ["c"]), vko.Graph, PATH, {("a", "b"): 0.5, ("b", "c"): 0.5}),
    ("subset path normalized", lambda g: subset(g, ["a"], ["c"], normalized=True), vko.Graph, PATH,
     {("a", "b"): 1 / 6, ("b", "c"): 1 / 6}),
    ("subset every node", lambda g: subset(g, list("abc"), list("abc")), vko.Graph, PATH,
     {("a", "b"): 2.0, ("b", "c"): 2.0}),
    ("subset every node normalized", lambda g: subset(g, list("abc"), list("abc"), normalized=True), vko.Graph,
     PATH, {("a", "b"): 2 / 3, ("b", "c"): 2 / 3}),
    ("subset repeated source", lambda g: subset(g, ("a", "a"), ["c"]), vko.Graph, PATH,
     {("a", "b"): 1.0, ("b", "c"): 1.0}),
    ("subset directed", lambda g: subset(g, ["a"], ["c"]), vko.DiGraph, [("a", "b"), ("b", "c"), ("b", "a")],
     {("a", "b"): 1.0, ("b", "a"): 0.0, ("b", "c"): 1.0}),
    ("subset directed normalized", lambda g: subset(g, ["a"], ["c"], normalized=True), vko.DiGraph,
     [("a", "b"), ("b", "c"), ("b", "a")], {("a", "b"): 1 / 6, ("b", "a"): 0.0, ("b", "c"): 1 / 6}),
    ("subset no node names", lambda g: subset(g, ["zz", 7], ["c"]), vko.Graph, PATH,
     {("a", "b"): 0.0, ("b", "c"): 0.0}),
    ("subset no targets", lambda g: subset(g, ["a"], []), vko.Graph, PATH, {("a", "b"): 0.0, ("b", "c"): 0.0}),
    ("subset equal shares", lambda g: subset(g, ["s"], ["t"]), vko.Graph, SHARES,
     {("a", "c"): 0.125, ("a", "s"): 0.125, ("b", "c"): 0.125, ("b", "s"): 0.125, ("c", "e"): 0.25,
      ("e", "g"): 0.25, ("e", "t"): 0.5, ("f", "g"): 0.25, ("f", "s"): 0.25}),
    ("subset weighted equal shares", lambda g: subset_w(g, ["s"], ["t"], W), vko.Graph, SHARES,
     {("a", "c"): 0.125, ("a", "s"): 0.125, ("b", "c"): 0.125, ("b", "s"): 0.125, ("c", "e"): 0.25,
      ("e", "g"): 0.25, ("e", "t"): 0.5, ("f", "g"): 0.25, ("f", "s"): 0.25}),
    ("subset row order", lambda g: subset(g, [2], [3]), vko.Graph, [(2, 10), (2, 3)], {(10, 2): 0.0, (2, 3): 0.5}),
    ("subset weighted square", lambda g: subset_w(g, ["s"], ["t"], W), vko.Graph,
     [("s", "a", 1), ("s", "b", 1), ("a", "t", 1), ("b", "t", 1)],
     {("a", "s"): 0.25, ("a", "t"): 0.25, ("b", "s"): 0.25, ("b", "t"): 0.25}),
    ("subset zero weight", lambda g: subset_w(g, ["s"], ["b"], W), vko.Graph, [("s", "a", 1), ("a", "b", 0)],
     {("a", "b"): 1.5, ("a", "s"): 0.5}),
    ("subset self-loop", lambda g: subset(g, ["a"], ["a"], normalized=True), vko.Graph, [("a", "a")],
     {("a", "a"): 0.0}),
    ("subset zero-weight self-loop", lambda g: subset_w(g, ["a"], ["a"], W, normalized=True), vko.Graph,
     [("a", "a", 0)], {("a", "a"): 1.0}),
    ("subset zero-weight self-loop raw", lambda g: subset_w(g, ["a"], ["a"], W), vko.Graph, [("a", "a", 0)],
     {("a", "a"): 0.5}),
]


@pytest.mark.parametrize("name,call,cls,edges,want", EDGE_WORKED, ids=[w[0] for w in EDGE_WORKED])
def test_edge_worked_values(name, call, cls, edges, want):
    assert_same(call(build(cls, edges)), want)


def test_zero_weight_edge_credited_from_both_ends():
    # a-b weighs 0: from every source each of a and b becomes the other's
    # predecessor, so the edge carries credit from both ends.
    g = build(vko.Graph, [("s", "a", 1), ("a", "b", 0)])
    got = edge_bc_w(g, W)
    assert got[("a", "b")] > 0.0


NODE_WORKED = [
    # name, call, class, edges, expected
    ("load path", lambda g: vko.load_centrality(g), vko.Graph, PATH, {"a": 0.0, "b": 1.0, "c": 0.0}),
    ("load path raw", lambda g: vko.load_centrality(g, normalized=False), vko.Graph, PATH,
     {"a": 0.0, "b": 2.0, "c": 0.0}),
    ("load cycle", lambda g: vko.load_centrality(g), vko.Graph, SQUARE, dict.fromkeys("abcd", 1 / 6)),
    ("load directed path", lambda g: vko.load_centrality(g), vko.DiGraph, PATH, {"a": 0.0, "b": 0.5, "c": 0.0}),
    ("load two nodes", lambda g: vko.load_centrality(g), vko.Graph, [("a", "b")], {"a": 0.0, "b": 0.0}),
    ("load self-loops and parallels", lambda g: vko.load_centrality(g), vko.MultiGraph,
     PATH + [("b", "b"), ("a", "b"), ("d", "d")], {"a": 0.0, "b": 1 / 3, "c": 0.0, "d": 0.0}),
    ("weighted load path", lambda g: vko.load_centrality_weighted(g, W, [0, 1, 2], True), vko.Graph, UNIT_PATH,
     {"a": 0.0, "b": 1.0, "c": 0.0}),
    ("weighted load path raw", lambda g: vko.load_centrality_weighted(g, W, [0, 1, 2], False), vko.Graph,
     UNIT_PATH, {"a": 0.0, "b": 2.0, "c": 0.0}),
    ("weighted load zero weights", lambda g: vko.load_centrality_weighted(g, W, [0, 1, 2], True), vko.Graph,
     [("a", "b", 0), ("b", "c", 0)], {"a": 0.0, "b": 0.0, "c": 0.0}),
    ("weighted load source heads the list", lambda g: vko.load_centrality_weighted(g, W, [0, 1, 2], False),
     vko.Graph, [("s", "v", 2), ("s", "a", 1), ("a", "v", 1)], {"s": 0.0, "v": 0.0, "a": 0.0}),
    ("weighted load directed", lambda g: vko.load_centrality_weighted(g, W, [0, 1, 2], True), vko.DiGraph,
     UNIT_PATH, {"a": 0.0, "b": 0.5, "c": 0.0}),
    # percolation
    ("percolation equal states", lambda g: vko.percolation_centrality_weighted(g, W, [1.0, 1.0, 1.0]), vko.Graph,
     UNIT_PATH, {"a": 0.0, "b": 1.0, "c": 0.0}),
    ("percolation one percolated end", lambda g: vko.percolation_centrality_weighted(g, W, [1.0, 0.0, 0.0]),
     vko.Graph, UNIT_PATH, {"a": math.nan, "b": 1.0, "c": 0.0}),
    ("percolation percolated middle", lambda g: vko.percolation_centrality_weighted(g, W, [0.0, 1.0, 0.0]),
     vko.Graph, UNIT_PATH, {"a": 0.0, "b": math.nan, "c": 0.0}),
    ("percolation extra states count in the total", lambda g: vko.percolation_centrality_weighted(g, W, [1, 1, 1, 1]),
     vko.Graph, UNIT_PATH, {"a": 0.0, "b": 2 / 3, "c": 0.0}),
    ("percolation one node", lambda g: vko.percolation_centrality_weighted(g, W, [1.0]), vko.Graph, [("a", "a")],
     {"a": -0.0}),
    ("percolation two nodes", lambda g: vko.percolation_centrality_weighted(g, W, [1.0, 2.0]), vko.DiGraph,
     [("a", "b")], {"a": math.nan, "b": math.nan}),
    ("percolation directed", lambda g: vko.percolation_centrality_weighted(g, W, [1.0, 1.0, 1.0]), vko.DiGraph,
     UNIT_PATH, {"a": 0.0, "b": 0.5, "c": 0.0}),
]


@pytest.mark.parametrize("name,call,cls,edges,want", NODE_WORKED, ids=[w[0] for w in NODE_WORKED])
def test_node_worked_values(name, call, cls, edges, want):
    assert_same(call(build(cls, edges)), want)


def test_weighted_load_equal_distances_pass_by_value_rank():
    # From s, x and y sit at distance 2 behind m and, over the zero-weight
    # x-y, each is the other's predecessor: the one of larger value rank
    # passes its load first, and so hands on less in the end.
    g = build(vko.Graph, [("s", "m", 1), ("m", "x", 1), ("m", "y", 1), ("x", "y", 0)])
    y_first = vko.load_centrality_weighted(g, W, [0, 1, 2, 3], False)
    x_first = vko.load_centrality_weighted(g, W, [0, 1, 3, 2], False)
    assert y_first["x"] != y_first["y"]
    assert y_first["x"] == pytest.approx(x_first["y"], rel=1e-15)
    assert y_first["y"] == pytest.approx(x_first["x"], rel=1e-15)


GROUP = [
    # name, class, edges, group, expected
    ("path", vko.Graph, PATH, ["b"], 1.0),
    ("square", vko.Graph, SQUARE, ["b"], 1 / 6),
    ("repeated member", vko.Graph, PATH, ["b", "b"], 1.0),
    ("members not nodes", vko.Graph, PATH, ["zz"], 0.0),
    ("empty group", vko.Graph, PATH, [], 0.0),
    ("all but one", vko.Graph, PATH, ["a", "b"], 0.0),
    ("multigraph", vko.MultiGraph, PATH + PATH, ("b",), 1.0),
]


@pytest.mark.parametrize("name,cls,edges,group,want", GROUP, ids=[g[0] for g in GROUP])
def test_group_worked_values(name, cls, edges, group, want):
    assert vko.group_betweenness_centrality_accel(build(cls, edges), group) == pytest.approx(want, rel=1e-15)


@pytest.mark.parametrize("cls", [vko.DiGraph, vko.MultiDiGraph])
def test_group_declines_directed_graphs(cls):
    # Only a->c passes b here; the undirected projection would count c->a too.
    assert vko.group_betweenness_centrality_accel(build(cls, PATH), ["b"]) is None


@pytest.mark.parametrize("cls", CLASSES)
def test_empty_and_one_node(cls):
    assert edge_bc(cls()) == {}
    assert edge_bc_w(cls(), W) == {}
    assert subset(cls(), ["a"], ["b"]) == {}
    assert subset_w(cls(), ["a"], ["b"], W) == {}
    assert vko.load_centrality(cls()) == {}
    assert vko.load_centrality_weighted(cls(), W, [], True) == {}
    assert vko.percolation_centrality_weighted(cls(), W, []) == {}
    one = build(cls, nodes=["a"])
    assert edge_bc(one) == {}
    assert vko.load_centrality(one) == {"a": 0.0}
    assert vko.load_centrality_weighted(one, W, [0], True) == {"a": 0.0}
    assert vko.group_betweenness_centrality_accel(one, ["a"]) in (0.0, None)
    assert subset(build(cls, nodes="ab"), ["a"], ["b"]) == {}


# ---- oracles ----

def matrices(g, directed, weighted):
    nodes = list(g.nodes)
    index = {v: i for i, v in enumerate(nodes)}
    adj = {u: [] for u in nodes}
    arcs = []
    for u, v, d in g.edges(data=True):
        if u == v:
            continue
        wt = d.get(W, 1) if weighted else 1
        adj[u].append((v, wt))
        arcs.append((index[u], index[v], wt))
        if not directed:
            adj[v].append((u, wt))
            arcs.append((index[v], index[u], wt))
    n = len(nodes)
    dist = np.full((n, n), np.inf)
    sigma = np.zeros((n, n))
    for i, s in enumerate(nodes):
        ds, ss = search(adj, s, True)  # Dijkstra counts; unweighted edges weigh 1
        cols = [index[t] for t in ds]
        dist[i, cols] = [ds[t] for t in ds]
        sigma[i, cols] = [ss[t] for t in ds]
    return nodes, dist, sigma, arcs


def edge_key(u, v, directed):
    return (u, v) if directed else frozenset((u, v))


def edge_oracle(g, directed, weighted, only=None):
    """score(u->v) = sum over ordered pairs s != t, t reachable from s, with
    d(s,u) + w(u,v) + d(v,t) = d(s,t), of sigma_su sigma_vt / sigma_st; an
    undirected edge adds both orientations; scaled by 1 / (n (n - 1)).
    `only`: the keys of the edges to score (all when None)."""
    nodes, dist, sigma, arcs = matrices(g, directed, weighted)
    if only is not None:
        arcs = [a for a in arcs if edge_key(nodes[a[0]], nodes[a[1]], directed) in only]
    n = len(nodes)
    u = np.array([a[0] for a in arcs], dtype=int)
    v = np.array([a[1] for a in arcs], dtype=int)
    wt = np.array([a[2] for a in arcs], dtype=float)
    arc_total = np.zeros(len(arcs))
    for s in range(n):
        pair = np.isfinite(dist[s])
        pair[s] = False
        # rows: arcs, columns: targets t
        on = (dist[s, u][:, None] + wt[:, None] + dist[v] == dist[s][None, :]) & pair[None, :]
        with np.errstate(divide="ignore", invalid="ignore"):
            share = sigma[s, u][:, None] * sigma[v] / sigma[s][None, :]
        arc_total += np.where(on, share, 0.0).sum(axis=1)
    scores = {}
    for (a, b, _), x in zip(arcs, arc_total):
        key = edge_key(nodes[a], nodes[b], directed)
        scores[key] = scores.get(key, 0.0) + x
    scale = 1.0 / (n * (n - 1))
    return {k: x * scale for k, x in scores.items()}


def assert_matches_oracle(got, want, directed, only=None):
    keyed = {edge_key(*k, directed): x for k, x in got.items()}
    for k, x in keyed.items():
        if only is None or k in only:
            assert x == pytest.approx(want.get(k, 0.0), rel=1e-9, abs=1e-12), k


def edge_call(g, weighted, subset_all):
    nodes = list(g.nodes)
    if subset_all:
        return subset_w(g, nodes, nodes, W, normalized=True) if weighted else subset(g, nodes, nodes, normalized=True)
    return edge_bc_w(g, W) if weighted else edge_bc(g)


KINDS = ["undirected", "directed", "weighted", "weighted directed"]


@pytest.mark.parametrize("subset_all", [False, True], ids=["all sources", "subset of every node"])
@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("seed", [1, 2])
def test_edge_oracle_small(kind, seed, subset_all):
    directed, weighted = "directed" in kind, "weighted" in kind
    g = seeded(30, 70, seed, vko.DiGraph if directed else vko.Graph, weighted)
    got = edge_call(g, weighted, subset_all)
    keys = [(u, v) for u, v in g.edges]
    assert len(got) == len(keys)
    assert_matches_oracle(got, edge_oracle(g, directed, weighted), directed)


# Around the serial/parallel boundaries (weighted 400, unweighted 500).
@pytest.mark.parametrize("kind,n", [("weighted", 399), ("weighted directed", 400), ("undirected", 499),
                                    ("undirected", 500), ("directed", 500)])
def test_edge_oracle_at_boundaries(kind, n):
    directed, weighted = "directed" in kind, "weighted" in kind
    g = seeded(n, int(1.5 * n), n, vko.DiGraph if directed else vko.Graph, weighted)
    # The oracle costs edges x nodes^2: score a seeded sample of 80 edges.
    only = {edge_key(u, v, directed) for u, v in random.Random(n).sample(list(g.edges), 80)}
    got = edge_call(g, weighted, False)
    assert len(got) == g.number_of_edges()
    assert_matches_oracle(got, edge_oracle(g, directed, weighted, only), directed, only)


def test_edge_rows_sorted_by_key_bytes():
    g = seeded(40, 90, 3)
    keys = list(edge_bc(g))

    def text(x):
        return str(x).encode()  # integer nodes: their decimal text is their key

    assert keys == sorted(keys, key=lambda k: (text(k[0]), text(k[1])))
    assert all(text(u) <= text(v) for u, v in keys)


def random_tree(n, seed, weighted):
    rng = random.Random(seed)
    g = vko.Graph()
    g.add_nodes_from(range(n))
    for v in range(1, n):
        u = rng.randrange(v)
        g.add_edge(v, u, **({W: rng.randint(1, 3)} if weighted else {}))
    return g


# On a tree every pair has one shortest path, so load is betweenness.
@pytest.mark.parametrize("n", [60, 499, 500])
def test_load_is_betweenness_on_trees(n):
    g = random_tree(n, n, False)
    want = vko.betweenness_centrality(g)
    # A weight attribute no edge has weighs 1.0.
    for got in (vko.load_centrality(g), vko.load_centrality_weighted(g, "missing", list(range(n)), True)):
        assert list(got) == list(want)
        for v in want:
            assert got[v] == pytest.approx(want[v], rel=1e-9, abs=1e-12), v


@pytest.mark.parametrize("n", [60, 399, 400])
def test_weighted_load_and_percolation_on_weighted_trees(n):
    g = random_tree(n, n, True)
    want = vko.betweenness_centrality(g, weight=W)
    load = vko.load_centrality_weighted(g, W, list(range(n)), True)
    # Equal states weigh every dependency by 1 / (n - 1); with the scale
    # 1 / (n - 2) that is betweenness normalised over (n - 1)(n - 2).
    perc = vko.percolation_centrality_weighted(g, W, [1.0] * n)
    for got in (load, perc):
        for v in want:
            assert got[v] == pytest.approx(want[v], rel=1e-9, abs=1e-12), v


def chain_of_diamonds(k):
    """v0 - (a_i | b_i) - v(i+1) for i < k: 2^k shortest v0-vk paths."""
    g = vko.Graph()
    for i in range(k):
        for mid in (f"a{i}", f"b{i}"):
            g.add_edge(f"v{i}", mid)
            g.add_edge(mid, f"v{i + 1}")
    return g


def exact_group_betweenness(g, group):
    """The definition with Python integers: pairs of non-members, the share
    of shortest paths with a member inside."""
    nodes = list(g.nodes)
    adj = {v: list(g.neighbors(v)) for v in nodes}
    members = set(group)
    total = Fraction(0)
    most = 0
    for s in nodes:
        if s in members:
            continue
        dist, every, avoid = {s: 0}, {s: 1}, {s: 1}
        queue = deque([s])
        while queue:
            t = queue.popleft()
            for v in adj[t]:
                if v not in dist:
                    dist[v] = dist[t] + 1
                    every[v] = avoid[v] = 0
                    queue.append(v)
                if dist[v] == dist[t] + 1:
                    every[v] += every[t]
                    if t not in members:
                        avoid[v] += avoid[t]
        most = max(most, max(every.values()))
        for t in dist:
            if t != s and t not in members:
                total += Fraction(every[t] - avoid[t], every[t])
    rest = len(nodes) - len(members)
    return float(total / (rest * (rest - 1))), most


def test_group_counts_past_two_to_the_64():
    g = chain_of_diamonds(70)
    group = [f"a{i}" for i in range(0, 70, 9)] + ["v40"]
    want, most_paths = exact_group_betweenness(g, group)
    assert most_paths >= 2 ** 70
    assert vko.group_betweenness_centrality_accel(g, group) == pytest.approx(want, rel=1e-9)


# ---- one core and all cores ----

PIN = """\
import json, os, sys
os.sched_setaffinity(0, {cpus})
import quorbel_plexanth._vko as vko
sys.path.insert(0, {here!r})
from test_betweenness import seeded
out = []
for n, directed, weighted in {plans}:
    g = seeded(n, 3 * n, n, vko.DiGraph if directed else vko.Graph, weighted)
    if weighted:
        out.append([x.hex() for x in vko.edge_betweenness_centrality_weighted(g, "weight").values()])
        out.append([x.hex() for x in vko.load_centrality_weighted(g, "weight", list(range(n)), True).values()])
        states = [float(i % 7) for i in range(n)]
        out.append([x.hex() for x in vko.percolation_centrality_weighted(g, "weight", states).values()])
    else:
        out.append([x.hex() for x in vko.edge_betweenness_centrality(g).values()])
        out.append([x.hex() for x in vko.load_centrality(g).values()])
print(json.dumps(out))
"""


def test_bits_pinned_to_one_core_and_all_cores():
    # 2800 nodes: over 8192 edges, whose rows the pool folds in chunks.
    plans = [(600, False, False), (600, True, False), (450, False, True), (450, True, True), (2800, False, False)]
    one, every = pinned_runs(PIN, plans)
    assert one == every


# ---- the argument contract ----

LOAD_REFUSAL = ("quorbel_plexanth currently only supports default parameters for load_centrality "
                "(v, cutoff, weight unsupported)")


@pytest.mark.parametrize("kwargs", [{"cutoff": 2}, {"v": "a"}, {"weight": "w"}, {"v": 0, "cutoff": 0}])
def test_load_refuses_non_defaults_before_the_graph(kwargs):
    with pytest.raises(PlexanthNotImplemented) as err:
        vko.load_centrality(42, **kwargs)
    assert str(err.value) == LOAD_REFUSAL


@pytest.mark.parametrize("kwargs,error,name", [
    # an out-of-range cutoff names the argument too, before the graph is looked at
    ({"cutoff": -1}, OverflowError, "^argument 'cutoff': .*negative"),
    ({"cutoff": 2**64}, OverflowError, "^argument 'cutoff': "),
    ({"cutoff": 1.5}, TypeError, "cutoff"),
    ({"normalized": None}, TypeError, "normalized"),
    ({"normalized": 1}, TypeError, "normalized"),
    ({"weight": 3}, TypeError, "weight"),
])
def test_load_argument_conversion(kwargs, error, name):
    for g in (build(vko.Graph, PATH), 42):
        with pytest.raises(error, match=name):
            vko.load_centrality(g, **kwargs)


def test_load_defaults_given_explicitly():
    g = build(vko.Graph, PATH)
    assert vko.load_centrality(g, None, None, True, None) == vko.load_centrality(g)


@pytest.mark.parametrize("call,name", [
    (lambda g: edge_bc_w(g, None), "weight"),
    (lambda g: edge_bc_w(g, 1), "weight"),
    (lambda g: subset(g, "a", ["b"]), "sources"),
    (lambda g: subset(g, {"a"}, ["b"]), "sources"),
    (lambda g: subset(g, ["a"], iter(["b"])), "targets"),
    (lambda g: subset(g, ["a"], ["b"], normalized=None), "normalized"),
    (lambda g: subset_w(g, ["a"], ["b"], None), "weight"),
    (lambda g: vko.percolation_centrality_weighted(g, W, "abc"), "states"),
    (lambda g: vko.percolation_centrality_weighted(g, W, [1.0, "x", 1.0]), "states"),
    (lambda g: vko.load_centrality_weighted(g, W, [0, -1, 2], True), "negative"),
    (lambda g: vko.load_centrality_weighted(g, W, [0, "1", 2], True), "value_rank"),
    (lambda g: vko.load_centrality_weighted(g, W, [0, 1, 2], None), "normalized"),
    (lambda g: vko.group_betweenness_centrality_accel(g, "ab"), "group"),
])
def test_argument_errors(call, name):
    with pytest.raises((TypeError, OverflowError), match=name):
        call(build(vko.Graph, PATH))


@pytest.mark.parametrize("call", [
    lambda x: edge_bc(x),
    lambda x: edge_bc_w(x, W),
    lambda x: subset(x, ["a"], ["b"]),
    lambda x: subset_w(x, ["a"], ["b"], W),
    lambda x: vko.load_centrality(x),
    lambda x: vko.load_centrality_weighted(x, W, [0], True),
    lambda x: vko.percolation_centrality_weighted(x, W, [1.0]),
    lambda x: vko.group_betweenness_centrality_accel(x, ["a"]),
])
def test_not_a_graph(call):
    with pytest.raises(TypeError, match="expected Graph, DiGraph, MultiGraph, or MultiDiGraph"):
        call({"a": 1})


def snapshot(g):
    return list(g.nodes(data=True)), list(g.edges(data=True))


BAD_KEY = "\ud800"  # no UTF-8 form, so no node key


@pytest.mark.parametrize("cls", CLASSES)
def test_short_lists_and_bad_input_change_nothing(cls):
    g = build(cls, [("a", "b", 2), ("b", "c", 3)])
    before = snapshot(g)
    for call, error in [
        (lambda: vko.percolation_centrality_weighted(g, W, [1.0, 1.0]), ValueError),
        (lambda: vko.percolation_centrality_weighted(g, W, []), ValueError),
        (lambda: vko.load_centrality_weighted(g, W, [0, 1], True), ValueError),
        (lambda: subset(g, ["a", BAD_KEY], ["c"]), Exception),
        (lambda: subset_w(g, ["a"], [BAD_KEY], W), Exception),
    ] + ([] if g.is_directed() else [(lambda: vko.group_betweenness_centrality_accel(g, [BAD_KEY]), Exception)]):
        with pytest.raises(error):
            call()
        assert snapshot(g) == before
    fresh = build(cls, [("a", "b", 2), ("b", "c", 3)])
    assert edge_bc_w(g, W) == edge_bc_w(fresh, W)


def test_short_lists_name_the_counts():
    g = build(vko.Graph, PATH)
    with pytest.raises(ValueError, match="states holds 2 entries but the graph has 3 nodes"):
        vko.percolation_centrality_weighted(g, W, [1.0, 1.0])
    with pytest.raises(ValueError, match="value_rank holds 0 entries but the graph has 3 nodes"):
        vko.load_centrality_weighted(g, W, [], True)


@pytest.mark.parametrize("cls", CLASSES)
def test_edited_weight_is_seen(cls):
    g = build(cls, [("a", "b", 1), ("b", "c", 1), ("a", "c", 1)])
    assert edge_bc_w(g, W)[("a", "c")] > 0.0
    data = g.get_edge_data("a", "c")
    (data[0] if cls in (vko.MultiGraph, vko.MultiDiGraph) else data)[W] = 5
    assert edge_bc_w(g, W)[("a", "c")] == 0.0
    assert vko.load_centrality_weighted(g, W, [0, 1, 2], False)["b"] > 0.0
    assert vko.percolation_centrality_weighted(g, W, [1.0, 1.0, 1.0])["b"] > 0.0


def test_info_record():
    text = logged_records_text("""
        g = vko.MultiGraph()
        g.add_edges_from([(1, 2), (2, 3), (1, 2)])
        vko.load_centrality(g)
        vko.edge_betweenness_centrality(g)
    """)
    assert text == "[('quorbel_plexanth', 'INFO', 'load_centrality: nodes=3')]"
