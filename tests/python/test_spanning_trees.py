"""Spanning trees: Kruskal forests and edge lists, Prim's edge order and
spanning-tree / arborescence counts. Worked values, Python models of the
Kruskal and Prim orders on seeded graphs, scipy's minimum spanning tree for
total weights, brute-force enumeration for counts, multigraph bundles,
argument errors and refusals that leave the graph as it was."""
import heapq
import itertools
import math
import random
import struct

import numpy as np
import pytest
import scipy.sparse
import scipy.sparse.csgraph

import quorbel_plexanth as qp
import quorbel_plexanth._vko as vko
from plexanth.exception import PlexanthAlgorithmError, PlexanthError, PlexanthNotImplemented, PlexanthPointlessConcept

NAN = float("nan")
INF = math.inf


def build(cls=qp.Graph, nodes=(), edges=()):
    g = cls()
    g.add_nodes_from(nodes)
    for e in edges:
        if len(e) == 3:
            g.add_edge(e[0], e[1], **e[2])
        else:
            g.add_edge(*e)
    return g


def random_graph(seed, n=9, p=0.4, weights=(1, 2, 3, 4)):
    rng = random.Random(seed)
    g = qp.Graph()
    g.add_nodes_from(range(n))
    for u, v in itertools.combinations(range(n), 2):
        if rng.random() < p:
            g.add_edge(u, v, weight=rng.choice(weights))
    return g


def snapshot(g):
    return (list(g.nodes(data=True)), sorted(map(repr, g.edges(data=True))), dict(g.graph))


# ---- Python models of the kernels' orders ----

def kruskal_model(g, weight="weight", maximum=False):
    index = {u: i for i, u in enumerate(g)}
    cands = []
    for u in g:
        for v, d in g.adj[u].items():
            if index[v] > index[u]:
                w = d.get(weight, 1.0)
                w = 1.0 if not math.isfinite(float(w)) else float(w)
                cands.append((w, u, v))
    cands.sort(key=lambda c: -c[0] if maximum else c[0])
    parent = {u: u for u in g}

    def find(x):
        while parent[x] != x:
            x = parent[x]
        return x

    out = []
    for w, u, v in cands:
        ru, rv = find(u), find(v)
        if ru != rv:
            parent[rv] = ru
            out.append((u, v))
    return out


def total_order(x):
    bits = struct.unpack("<q", struct.pack("<d", x))[0]
    return bits ^ 0x7FFFFFFFFFFFFFFF if bits < 0 else bits


def prim_model(g, starts, weight="weight", minimum=True):
    nodes = list(g)
    sign = 1.0 if minimum else -1.0
    seen, out, counter = set(), [], itertools.count()
    for s in starts:
        if s >= len(nodes) or nodes[s] in seen:
            continue
        heap = []

        def push(u):
            for v, d in g.adj[u].items():
                if v not in seen:
                    heapq.heappush(heap, (total_order(float(d.get(weight, 1.0)) * sign), next(counter), u, v))

        seen.add(nodes[s])
        push(nodes[s])
        while heap and len(seen) < len(nodes):
            _, _, u, v = heapq.heappop(heap)
            if v in seen:
                continue
            seen.add(v)
            out.append((u, v))
            push(v)
    return out


def spanning_trees_brute(g):
    nodes = list(g)
    edges = [(u, v) for u, v in g.edges() if u != v]
    trees = []
    for combo in itertools.combinations(range(len(edges)), len(nodes) - 1):
        parent = {u: u for u in nodes}

        def find(x):
            while parent[x] != x:
                x = parent[x]
            return x

        ok = True
        for k in combo:
            ru, rv = find(edges[k][0]), find(edges[k][1])
            if ru == rv:
                ok = False
                break
            parent[rv] = ru
        if ok:
            trees.append([edges[k] for k in combo])
    return trees


# ---- Kruskal ----

TIE_TRIANGLE = [("a", "b", {"weight": 1}), ("b", "c", {"weight": 1}), ("a", "c", {"weight": 1})]


@pytest.mark.parametrize(
    "edges, fn, expected",
    [
        # equal weights: gathering order (a-b, a-c, b-c) both ways
        (TIE_TRIANGLE, vko.minimum_spanning_edges, [("a", "b"), ("a", "c")]),
        (TIE_TRIANGLE, vko.maximum_spanning_edges, [("a", "b"), ("a", "c")]),
        ([("a", "b", {"weight": 3}), ("b", "c", {"weight": 1}), ("a", "c", {"weight": 2})],
         vko.minimum_spanning_edges, [("b", "c"), ("a", "c")]),
        ([("a", "b", {"weight": 3}), ("b", "c", {"weight": 1}), ("a", "c", {"weight": 2})],
         vko.maximum_spanning_edges, [("a", "b"), ("a", "c")]),
        # forest of two components, a self-loop never taken
        ([("a", "b"), ("c", "d"), ("c", "c")], vko.minimum_spanning_edges, [("a", "b"), ("c", "d")]),
        # text weights read as numbers, a text that does not parse counts 1.0
        ([("a", "b", {"weight": "2.5e1"}), ("b", "c", {"weight": "x"}), ("a", "c", {"weight": 3})],
         vko.minimum_spanning_edges, [("b", "c"), ("a", "c")]),
    ],
)
def test_kruskal_edges_worked(edges, fn, expected):
    g = build(edges=edges)
    assert fn(g, data=False) == expected


def test_kruskal_orders_match_model_and_scipy_total():
    for seed in range(12):
        g = random_graph(seed)
        for maximum, fn in ((False, vko.minimum_spanning_edges), (True, vko.maximum_spanning_edges)):
            assert fn(g, data=False) == kruskal_model(g, maximum=maximum), seed
        n = g.number_of_nodes()
        m = scipy.sparse.lil_matrix((n, n))
        for u, v, w in g.edges(data="weight"):
            m[u, v] = w
        expected = scipy.sparse.csgraph.minimum_spanning_tree(m.tocsr()).sum()
        got = sum(d["weight"] for _, _, d in vko.minimum_spanning_edges(g))
        assert got == pytest.approx(expected)
        t = vko.minimum_spanning_tree(g)
        assert sum(w for _, _, w in t.edges(data="weight")) == pytest.approx(expected)



@pytest.mark.parametrize(
    "extra",
    [
        [],
        # nodes past the int range that a range of adds made: objects of their own
        [("x", 3), (-4, 2), (10**20, 1)],
        [(True, 5), (2.5, 0)],
    ],
)
@pytest.mark.parametrize("fn", [vko.minimum_spanning_edges, vko.maximum_spanning_edges])
def test_edge_ends_of_range_nodes_are_the_nodes_the_graph_shows(extra, fn):
    # Nodes added as a range show as ints of their value; nodes given as
    # objects show as those objects, in the tuples as in the graph.
    g = random_graph(3, n=30, p=0.3)
    g.add_weighted_edges_from((u, v, 0.5) for u, v in extra)
    got = fn(g)
    assert [(u, v) for u, v, _ in got] == fn(g, data=False) == kruskal_model(g, maximum=fn is vko.maximum_spanning_edges)
    shown = {repr(n): n for n in g}
    for u, v, d in got:
        for end in (u, v):
            assert type(end) is type(shown[repr(end)]) and end == shown[repr(end)]
            if type(end) is not int:
                assert end is shown[repr(end)]
        assert d == g.edges[u, v]


def reshuffled_graph(seed):
    """A seeded graph whose rows no longer follow the order in which its
    edges are stored: edges removed and added back with new weights, a node
    removed, weights of the add_weighted_edges_from kind and live edits."""
    rng = random.Random(seed)
    g = qp.Graph()
    g.add_nodes_from(range(12))
    pairs = [(u, v) for u, v in itertools.combinations(range(12), 2) if rng.random() < 0.4]
    g.add_weighted_edges_from((u, v, rng.choice((1, 2, 2.5, 3.0, INF))) for u, v in pairs)
    for u, v in rng.sample(pairs, len(pairs) // 3):
        g.remove_edge(u, v)
        g.add_edge(v, u, weight=rng.choice((0.5, 2, 4)))
    g.remove_node(rng.randrange(12))
    for u, v, d in list(g.edges(data=True))[::4]:
        d["weight"] = rng.choice((-1, 7, 2.5))
    g.add_edge(3, 3, weight=0.1)
    return g


def test_orders_match_models_when_rows_leave_storage_order():
    for seed in range(10):
        g = reshuffled_graph(seed)
        for maximum, fn in ((False, vko.minimum_spanning_edges), (True, vko.maximum_spanning_edges)):
            assert fn(g, data=False) == kruskal_model(g, maximum=maximum), seed
        starts = list(range(g.number_of_nodes()))
        random.Random(seed).shuffle(starts)
        for minimum in (True, False):
            got = vko.prim_spanning_edges(g, "weight", minimum, starts, False)
            assert got == prim_model(g, starts, minimum=minimum), seed


def test_kruskal_tree_nodes_ints_and_dicts():
    g = qp.Graph()
    g.add_nodes_from(range(4))
    g.add_edge(0, 1, weight=2)
    g.add_edge(1, 2, weight=1, color="red")
    g.add_edge(0, 2, weight=5)
    g.graph["name"] = "g"
    g.nodes[0]["x"] = 1
    t = vko.minimum_spanning_tree(g)
    assert list(t.nodes) == [0, 1, 2, 3] and all(type(u) is int for u in t)
    assert sorted(t.edges(data=True)) == [(0, 1, {"weight": 2}), (1, 2, {"weight": 1, "color": "red"})]
    assert t.graph == {} and t.nodes[0] == {}
    t.edges[1, 2]["color"] = "blue"
    assert g.edges[1, 2]["color"] == "red"
    # an edited live dict is what the tree reads and carries
    g.edges[0, 2]["weight"] = 0
    assert sorted(vko.minimum_spanning_tree(g).edges(data="weight")) == [(0, 2, 0), (1, 2, 1)]


@pytest.mark.parametrize("fn", [vko.minimum_spanning_tree, vko.maximum_spanning_tree])
def test_tree_nodes_are_the_graphs_objects_after_removals(fn):
    # The tree takes the graph's display objects whole: nodes of every kind,
    # in node order, after removals moved entries, and independent of them.
    key = ("t", 1)
    g = qp.Graph()
    for node in (5, "a", key, 2.5, 7, frozenset({1})):
        g.add_node(node)
    g.add_weighted_edges_from([(5, "a", 1), ("a", key, 2), (key, 2.5, 3), (7, 5, 4)])
    g.remove_node(frozenset({1}))
    g.remove_node(7)
    g.add_edge(9, key, weight=0.5)
    t = fn(g)
    assert list(t) == list(g) and all(x is y for x, y in zip(t, g))
    assert t.has_node(key) and key in t[9] and not t.has_node(7)
    t.add_node(("new",))
    t.remove_node(5)
    assert list(g) == [5, "a", key, 2.5, 9] and ("new",) not in g


class Heavy(float):
    """A weight of a float subclass: the tree must carry the object itself."""


def dict_kinds_graph():
    """Edges whose dicts live in each place a Graph keeps them: the weight
    column (add_weighted_edges_from), a live dict edited by Python, a store
    map never handed out, and a column entry of another name."""
    g = qp.Graph()
    g.add_weighted_edges_from([(0, 1, 3), (1, 2, Heavy(1.5)), (2, 3, 2.0)])
    g.add_weighted_edges_from([(3, 4, 9)], weight="cost")
    g.add_edges_from([(4, 5, {"weight": 0.5, "tag": "s"}), (5, 0, {"weight": 8})])
    g.edges[0, 1]["note"] = [1]
    return g


@pytest.mark.parametrize(
    "call, same_objects",
    [
        (lambda g: list(vko.minimum_spanning_edges(g)), True),
        (lambda g: list(vko.maximum_spanning_edges(g)), True),
        # a tree may keep an exact int or float weight as the store holds it
        (lambda g: list(vko.minimum_spanning_tree(g).edges(data=True)), False),
        (lambda g: list(vko.maximum_spanning_tree(g).edges(data=True)), False),
    ],
)
def test_result_dicts_are_copies_of_the_shown_dicts(call, same_objects):
    g = dict_kinds_graph()
    got = call(g)
    assert len(got) == 5
    for u, v, d in got:
        shown = g.edges[u, v]
        assert d == shown and d is not shown, (u, v)
        assert [type(x) for x in d.values()] == [type(x) for x in shown.values()], (u, v)
        for key in d:
            if same_objects or type(d[key]) not in (int, float):
                assert d[key] is shown[key], (u, v, key)
        d["added"] = 1
        assert "added" not in g.edges[u, v]



def records(g):
    return [{k: v for k, v in r.items() if k != "ts_unix_ms"} for r in g.decision_records()]


def weighted_source():
    g = qp.Graph()
    g.add_nodes_from(["z", 3, "a"])
    g.add_weighted_edges_from([(3, "a", 2.0), ("a", 7, 1), (7, 3, 0.5), ("z", 7, 4.0)])
    g.add_edges_from([("a", "b", {"weight": 3}), ("b", 3, {"weight": 0.25})])
    return g


def multigraph_source():
    g = qp.MultiGraph()
    g.add_nodes_from(["z", 3, "a"])
    g.add_edges_from([(3, "a", {"weight": 2.0}), ("a", 7, {"weight": 1}), (7, 3), ("z", 7, {"weight": 4.0}),
                      ("a", 7, {"weight": 0.5})])
    return g


@pytest.mark.parametrize("source, carries_weight", [(weighted_source, True), (multigraph_source, False)])
@pytest.mark.parametrize("maximum", [False, True])
def test_tree_records_are_those_of_single_insertions(source, carries_weight, maximum):
    # The tree files one add_node record per node in node order, then one
    # add_edge record per edge in acceptance order, as a Graph built by
    # add_node and add_edge calls files them (an edge kept lazily carries the
    # source's stored map, any other an empty one).
    g = source()
    tree = (vko.maximum_spanning_tree if maximum else vko.minimum_spanning_tree)(g)
    order = (vko.maximum_spanning_edges if maximum else vko.minimum_spanning_edges)(g)
    oracle = qp.Graph()
    for node in g:
        oracle.add_node(node)
    for u, v, d in order:
        oracle.add_edge(u, v, **({"weight": d["weight"]} if carries_weight else {}))
    assert records(tree) == records(oracle)
    assert sorted(map(repr, tree.edges(data="weight"))) == sorted(repr((u, v, d.get("weight"))) for u, v, d in order)


# Sources whose every edge keeps its stored map in the tree, one per form the
# store keeps maps in: one number under one name (float, int, bool, some
# edges without it), a number beside a text, and maps of two numbers.
def stored_map_rows(rng, k):
    w = rng.random()
    return [
        {"weight": w},
        {"weight": rng.randint(-3, 3)},
        {"weight": rng.random() < 0.5} if k % 3 else {},
        {"weight": w, "label": f"e{k}"} if k % 2 else {"weight": w},
        {"weight": w, "other": float(k)},
    ]


@pytest.mark.parametrize("form", range(5))
@pytest.mark.parametrize("fn", [vko.minimum_spanning_tree, vko.maximum_spanning_tree])
def test_tree_edges_keep_the_stored_maps_of_every_form(form, fn):
    rng = random.Random(form)
    g = qp.Graph()
    g.add_nodes_from(range(40))
    for k in range(120):
        u, v = rng.randrange(40), rng.randrange(40)
        g.add_edge(u, v, **stored_map_rows(rng, k)[form])
    shown = {frozenset((u, v)): d for u, v, d in g.edges(data=True)}
    tree = fn(g)
    got = list(tree.edges(data=True))
    assert len(got) == len(list(fn(g).edges))
    for u, v, d in got:
        want = shown[frozenset((u, v))]
        assert d == want and [type(x) for x in d.values()] == [type(x) for x in want.values()], (u, v)
    # The tree's store takes further edges of another shape as any store does.
    tree.add_edge("x", 0, tag="new", weight=[1])
    tree.edges[u, v]["extra"] = 2
    assert tree.edges["x", 0] == {"tag": "new", "weight": [1]}
    assert tree.edges[u, v] == {**want, "extra": 2}
    assert shown[frozenset((u, v))] == want and "extra" not in g.edges[u, v]


@pytest.mark.parametrize("cls", [qp.DiGraph, qp.MultiDiGraph])
def test_directed_trees_read_undirected_edges_refuse(cls):
    g = build(cls, edges=[("a", "b", {"weight": 1}), ("b", "c", {"weight": 2})])
    assert sorted(vko.minimum_spanning_tree(g).edges()) == [("a", "b"), ("b", "c")]
    with pytest.raises(PlexanthNotImplemented, match="^not implemented for directed type$"):
        vko.minimum_spanning_edges(g)


def test_nan_weights():
    g = build(edges=[("a", "b", {"weight": 1}), (1, 2, {"weight": NAN}), ("b", "c", {"weight": "nan"})])
    before = snapshot(g)
    with pytest.raises(ValueError) as e:
        vko.minimum_spanning_edges(g)
    # the first in reference order: b's row holds b-c before node 1's row
    assert str(e.value) == "NaN found as an edge weight. Edge ('b', 'c', {'weight': 'nan'})"
    g.remove_edge("b", "c")
    with pytest.raises(ValueError) as e:
        vko.minimum_spanning_edges(g)
    assert str(e.value) == "NaN found as an edge weight. Edge (1, 2, {'weight': nan})"
    g.add_edge("b", "c", weight="nan")
    before = snapshot(g)
    assert vko.maximum_spanning_edges(g, ignore_nan=True, data=False) == [("a", "b")]
    # the tree functions read NaN as 1.0
    assert sorted(map(repr, vko.minimum_spanning_tree(g).edges())) == sorted(["(1, 2)", "('a', 'b')", "('b', 'c')"])
    assert snapshot(g) == before
    loop = build(edges=[("a", "a", {"weight": NAN}), ("a", "b")])
    with pytest.raises(ValueError, match=r"Edge \('a', 'a'"):
        vko.minimum_spanning_edges(loop)


@pytest.mark.parametrize(
    "call, exc, text",
    [
        (lambda: vko.minimum_spanning_edges(None, algorithm="prim"), ValueError,
         "Only 'kruskal' is currently supported for spanning edge generation; got 'prim'."),
        (lambda: vko.maximum_spanning_edges(5), TypeError, "expected Graph, DiGraph, MultiGraph, or MultiDiGraph"),
        (lambda: vko.minimum_spanning_tree(qp.Graph(), weight=None), TypeError, "weight"),
        (lambda: vko.minimum_spanning_edges(qp.Graph(), data=1), TypeError, "data"),
    ],
)
def test_kruskal_argument_errors(call, exc, text):
    with pytest.raises(exc, match=text.replace("(", r"\(").replace(")", r"\)").replace(".", r"\.")):
        call()


def test_empty_graphs():
    assert vko.minimum_spanning_edges(qp.Graph()) == []
    assert list(vko.minimum_spanning_tree(qp.Graph()).nodes) == []
    g = build(nodes="xyz")
    assert list(vko.maximum_spanning_tree(g).nodes) == ["x", "y", "z"]


# ---- multigraph bundles ----

def test_multigraph_bundles_take_least_or_greatest():
    m = qp.MultiGraph()
    m.add_edge("a", "b", weight=5)
    m.add_edge("a", "b", weight=1)
    m.add_edge("b", "c", weight=3)
    m.add_edge("a", "c", weight=2)
    # a-b weighs 1 as a bundle: the minimum forest is a-b, a-c
    assert vko.minimum_spanning_edges(m, data=False) == [("a", "b"), ("a", "c")]
    assert sorted(vko.minimum_spanning_tree(m).edges()) == [("a", "b"), ("a", "c")]
    # ... and 5 for the maximum
    assert vko.maximum_spanning_edges(m, data=False) == [("a", "b"), ("b", "c")]
    assert vko.prim_spanning_edges(m, "weight", True, [2], False) == [("c", "a"), ("a", "b")]
    # a NaN on a later parallel edge is seen too
    m.add_edge("b", "c", weight=NAN)
    with pytest.raises(ValueError, match="NaN found"):
        vko.minimum_spanning_edges(m)
    assert vko.minimum_spanning_edges(m, data=False, ignore_nan=True) == [("a", "b"), ("a", "c")]


def bundle_pair(weights):
    """a-b as parallel edges of the given weights (None: no weight), each
    tagged with its place in the bundle."""
    m = qp.MultiGraph()
    for i, w in enumerate(weights):
        attrs = {"tag": i} if w is None else {"weight": w, "tag": i}
        m.add_edge("a", "b", **attrs)
    return m


# (bundle weights, function, keyword arguments, tag of the edge whose dict shows)
CHOSEN_CASES = [
    ([5, 1], "minimum", {}, 1),
    ([5, 1], "maximum", {}, 0),
    ([1, 5], "minimum", {}, 0),
    ([2, 2], "minimum", {}, 0),
    ([2, 2], "maximum", {}, 0),
    ([3, 1, 1], "minimum", {}, 1),
    ([1, 3, 3], "maximum", {}, 1),
    ([4, None], "minimum", {}, 1),
    ([0.5, None], "maximum", {}, 1),
    ([NAN, 4, 2], "minimum", {"ignore_nan": True}, 2),
    ([NAN, 4, 2], "maximum", {"ignore_nan": True}, 1),
]


@pytest.mark.parametrize("weights, kind, kwargs, tag", CHOSEN_CASES)
def test_multigraph_results_carry_the_chosen_parallel_edge(weights, kind, kwargs, tag):
    m = bundle_pair(weights)
    [(u, v, d)] = getattr(vko, kind + "_spanning_edges")(m, **kwargs)
    assert d["tag"] == tag
    if not kwargs:
        t = getattr(vko, kind + "_spanning_tree")(m)
        assert t["a"]["b"]["tag"] == tag
        t["a"]["b"]["tag"] = "changed"
    assert [d["tag"] for _, _, d in m.edges(data=True)] == list(range(len(weights)))


def test_multigraph_chosen_edge_sees_live_edits_and_nan_dict():
    m = bundle_pair([5, 1])
    m["a"]["b"][1]["weight"] = 9  # edited through the live dict: now the heavier
    [(_, _, d)] = vko.minimum_spanning_edges(m)
    assert d == {"weight": 5, "tag": 0}
    assert dict(vko.maximum_spanning_tree(m)["a"]["b"]) == {"weight": 9, "tag": 1}
    # the tree functions read NaN as 1.0, lighter than 5 and 9
    m.add_edge("a", "b", weight=NAN, tag=2)
    assert vko.minimum_spanning_tree(m)["a"]["b"]["tag"] == 2
    # the NaN text shows the NaN edge's own dict
    with pytest.raises(ValueError) as e:
        vko.minimum_spanning_edges(m)
    assert str(e.value) == "NaN found as an edge weight. Edge ('a', 'b', {'weight': nan, 'tag': 2})"


# ---- Prim ----

@pytest.mark.parametrize(
    "minimum, starts, expected",
    [
        (True, [1], [("b", "c"), ("b", "a")]),
        (False, [1], [("b", "a"), ("b", "c")]),
        (True, [], []),
        (True, [3, 7, 0, 0], [("a", "b"), ("b", "c")]),
    ],
)
def test_prim_path_worked(minimum, starts, expected):
    g = build(edges=[("a", "b", {"weight": 2}), ("b", "c", {"weight": 1})])
    assert vko.prim_spanning_edges(g, "weight", minimum, starts, False) == expected


def test_prim_matches_model():
    for seed in range(12):
        g = random_graph(seed, weights=(1, 2, 2.5, -1, 0.0, -0.0, INF))
        starts = list(range(g.number_of_nodes()))
        random.Random(seed).shuffle(starts)
        for minimum in (True, False):
            got = vko.prim_spanning_edges(g, "weight", minimum, starts, False)
            assert got == prim_model(g, starts, minimum=minimum), seed


@pytest.mark.parametrize("n, p, weights", [
    (60, 0.1, (1, 2)),          # many ties: a node's first edge is often bettered only by the counter
    (80, 0.03, (1, 2, 3)),      # sparse: several components, each started afresh
    (40, 0.5, (5, 4, 3, 2, 1)),  # dense: most offers improve on the one before
])
def test_prim_matches_model_on_larger_graphs(n, p, weights):
    for seed in range(4):
        g = random_graph(seed, n=n, p=p, weights=weights)
        starts = list(range(n))
        random.Random(seed).shuffle(starts)
        for minimum in (True, False):
            got = vko.prim_spanning_edges(g, "weight", minimum, starts, False)
            assert got == prim_model(g, starts, minimum=minimum), seed


def test_prim_nan_and_refusals():
    g = build(edges=[("a", "b", {"weight": NAN}), ("b", "c", {"weight": 1}), ("a", "c", {"weight": 2})])
    assert vko.prim_spanning_edges(g, "weight", True, [0], False) is None
    assert vko.prim_spanning_edges(g, "weight", True, [0], True) == [("a", "c"), ("c", "b")]
    with pytest.raises(OverflowError):
        vko.prim_spanning_edges(g, "weight", True, [-1], False)
    with pytest.raises(PlexanthNotImplemented, match="directed"):
        vko.prim_spanning_edges(qp.DiGraph(), "weight", True, [0], False)


# ---- counts ----

@pytest.mark.parametrize(
    "nodes, edges, weight, expected",
    [
        (["a"], [], None, 1.0),
        (["a"], [("a", "a")], None, 1.0),
        (["a", "b"], [], None, 0.0),
        ([], [("a", "b"), ("b", "c"), ("a", "c"), ("a", "a")], None, 3.0),
        ([], [(i, j) for i in range(4) for j in range(i + 1, 4)], None, 16.0),
        ([], [(0, 1, {"w": 2}), (1, 2, {"w": 3}), (0, 2, {"w": 5})], "w", 31.0),
        ([], [(0, 1, {"w": 0.5}), (1, 2, {"w": 0.5}), (0, 2, {"w": 0.5})], "w", 0.75),
        ([], [(0, 1, {"w": 2.5})], "w", 2.5),
        ([], [(0, 1, {"w": False})], "w", 0.0),
        ([], [(0, 1, {"w": "abc"}), (1, 2, {"w": INF}), (0, 2, {"w": NAN})], "w", 3.0),
    ],
)
def test_counts_worked(nodes, edges, weight, expected):
    g = build(nodes=nodes, edges=edges)
    got = vko.number_of_spanning_trees(g, weight=weight, root="not a node")
    assert type(got) is float and got == expected


def test_counts_match_brute_force():
    for seed in range(8):
        g = random_graph(seed, n=6, p=0.6)
        trees = spanning_trees_brute(g)
        assert vko.number_of_spanning_trees(g) == pytest.approx(len(trees))
        weighted = sum(math.prod(g.edges[u, v]["weight"] for u, v in t) for t in trees)
        assert vko.number_of_spanning_trees(g, weight="weight") == pytest.approx(weighted)


def test_counts_of_multigraphs_and_arborescences():
    m = qp.MultiGraph()
    m.add_edge("a", "b", w=2)
    m.add_edge("a", "b", w=3)
    assert vko.number_of_spanning_trees(m) == 2.0
    assert vko.number_of_spanning_trees(m, weight="w") == 5.0
    d = build(qp.DiGraph, edges=[("r", "a"), ("r", "b"), ("a", "b"), ("b", "b")])
    assert vko.number_of_spanning_trees(d, root="r") == 2.0
    assert vko.number_of_spanning_trees(d, root="a") == 0.0
    md = qp.MultiDiGraph()
    md.add_edges_from([("r", "a"), ("r", "a")])
    assert vko.number_of_spanning_trees(md, root="r") == 2.0


@pytest.mark.parametrize(
    "call, exc, text",
    [
        (lambda: vko.number_of_spanning_trees(qp.DiGraph()), PlexanthPointlessConcept,
         "Graph G must contain at least one node."),
        (lambda: vko.number_of_spanning_trees(qp.MultiGraph(), root=1), PlexanthPointlessConcept,
         "Graph G must contain at least one node."),
        (lambda: vko.number_of_spanning_trees(build(qp.DiGraph, nodes="a")), PlexanthError,
         "Input `root` must be provided when G is directed"),
        (lambda: vko.number_of_spanning_trees(build(qp.DiGraph, nodes="a"), root="z"), PlexanthError,
         "The node root is not in the graph G."),
        (lambda: vko.number_of_spanning_trees(build(nodes="a"), weight=3), TypeError, "weight"),
    ],
)
def test_count_errors(call, exc, text):
    with pytest.raises(exc) as e:
        call()
    assert text in str(e.value)


# ---- partitions and the ordered iterator ----

@pytest.mark.parametrize(
    "marks, minimum, expected",
    [
        ({}, True, [("a", "b"), ("b", "c")]),
        ({}, False, [("a", "c"), ("b", "c")]),
        ({("a", "c"): "EdgePartition.INCLUDED"}, True, [("a", "b"), ("a", "c")]),
        ({("a", "b"): "EXCLUDED"}, True, [("a", "c"), ("b", "c")]),
        # other spellings and non-text values leave the edge open
        ({("a", "b"): "Excluded ", ("b", "c"): True, ("a", "c"): "INCLUDED".lower().title()[:-1]}, True,
         [("a", "b"), ("b", "c")]),
        # three included edges closing a cycle: the last in scan order is dropped
        ({("a", "b"): "included", ("b", "c"): "included", ("a", "c"): "included"}, True, [("a", "b"), ("a", "c")]),
    ],
)
def test_partition_marks(marks, minimum, expected):
    g = build(edges=[("a", "b", {"weight": 1}), ("b", "c", {"weight": 2}), ("a", "c", {"weight": 3})])
    for (u, v), mark in marks.items():
        g.edges[u, v]["partition"] = mark
    g.add_node("z", k=[1])
    g.graph["g"] = 1
    t = vko.partition_spanning_tree(g, minimum=minimum)
    assert sorted(t.edges()) == expected
    assert list(t.nodes) == ["a", "b", "c", "z"] and t.nodes["z"]["k"] is g.nodes["z"]["k"] and t.graph == {"g": 1}
    t.nodes["z"]["new"] = 1
    assert "new" not in g.nodes["z"]


def test_partition_nan_and_refusals():
    g = build(edges=[("a", "b", {"weight": NAN, "partition": "excluded"}), ("b", "c")])
    before = snapshot(g)
    with pytest.raises(ValueError, match=r"^NaN found as an edge weight\. Edge \('a', 'b', \{'weight': nan"):
        vko.partition_spanning_tree(g)
    assert sorted(vko.partition_spanning_tree(g, ignore_nan=True).edges()) == [("b", "c")]
    for cls, text in ((qp.MultiGraph, "multigraph"), (qp.DiGraph, "directed")):
        with pytest.raises(PlexanthNotImplemented, match=f"^not implemented for {text} type$"):
            vko.partition_spanning_tree(cls())
        with pytest.raises(PlexanthNotImplemented, match=f"^not implemented for {text} type$"):
            vko.spanning_tree_iterator_accel(cls())
    assert snapshot(g) == before


def tree_weight(t, g):
    return sum(g.edges[u, v].get("weight", 1) for u, v in t.edges())


@pytest.mark.parametrize("minimum", [True, False])
def test_iterator_triangle_and_brute_force(minimum):
    g = build(edges=[("a", "b", {"weight": 1}), ("b", "c", {"weight": 2}), ("a", "c", {"weight": 3})])
    got = [sorted(t.edges()) for t in vko.spanning_tree_iterator_accel(g, minimum=minimum)]
    expected = [[("a", "b"), ("b", "c")], [("a", "b"), ("a", "c")], [("a", "c"), ("b", "c")]]
    assert got == (expected if minimum else expected[::-1])
    assert len(list(vko.spanning_tree_iterator_accel(g, minimum=minimum, max_count=2))) == 2
    for seed in range(5):
        g = random_graph(seed, n=6, p=0.6)
        if vko.number_of_spanning_trees(g) == 0:
            continue
        trees = list(vko.spanning_tree_iterator_accel(g, minimum=minimum, max_count=10**6))
        brute = spanning_trees_brute(g)
        assert len(trees) == len(brute)
        assert len({frozenset(map(frozenset, t.edges())) for t in trees}) == len(brute)
        weights = [tree_weight(t, g) for t in trees]
        assert weights == sorted(weights, reverse=not minimum)
        assert all(list(t.nodes) == list(g.nodes) for t in trees)


def test_iterator_edge_cases():
    one = build(nodes=["x"])
    assert [list(t.nodes) for t in vko.spanning_tree_iterator_accel(one)] == [["x"]]
    assert [list(t.nodes) for t in vko.spanning_tree_iterator_accel(qp.Graph())] == [[]]
    it = vko.spanning_tree_iterator_accel(one, max_count=0)
    assert list(it) == [] and iter(it) is it
    with pytest.raises(StopIteration):
        next(it)
    split = build(edges=[("a", "b", {"weight": 2}), ("c", "d")])
    assert [sorted(t.edges()) for t in vko.spanning_tree_iterator_accel(split)] == [[("a", "b"), ("c", "d")]]
    nan = build(edges=[("a", "b", {"weight": NAN}), ("b", "c")])
    assert list(vko.spanning_tree_iterator_accel(nan)) == []
    with pytest.raises(TypeError, match="weight"):
        vko.spanning_tree_iterator_accel(one, weight=None)
    # pending live-dict edits are read; later dict changes show in later trees
    g = build(edges=[("a", "b", {"weight": 1}), ("b", "c", {"weight": 2}), ("a", "c", {"weight": 3})])
    g.edges["a", "c"]["weight"] = 0
    it = vko.spanning_tree_iterator_accel(g)
    first = next(it)
    assert sorted(first.edges()) == [("a", "b"), ("a", "c")]
    g.edges["b", "c"]["note"] = "x"
    assert next(it).edges["b", "c"] == {"weight": 2, "note": "x"}


# ---- multigraph_minimum_spanning_tree ----

def mg_tree_edges(t):
    return sorted((tuple(sorted((u, v), key=repr)), repr(k), d) for u, v, k, d in t.edges(keys=True, data=True))


# (edges as (u, v, key, attrs), weight name, expected tree edges as (u, v, key))
MG_TREE_CASES = [
    # the lighter parallel edge; ties go to the first in store order
    ([("a", "b", "x", {"weight": 3}), ("a", "b", "y", {"weight": 1})], "weight", [("a", "b", "y")]),
    ([("a", "b", "x", {"weight": 2}), ("a", "b", "y", {"weight": 2})], "weight", [("a", "b", "x")]),
    # self-loops never; a missing weight is 1.0, True 1.0, False 0.0
    ([("a", "a", 0, {"weight": -5}), ("a", "b", 0, {}), ("a", "b", 1, {"weight": 1.5})], "weight", [("a", "b", 0)]),
    ([("a", "b", 0, {"weight": True}), ("a", "b", 1, {"weight": False})], "weight", [("a", "b", 1)]),
    ([("a", "b", 0, {"weight": 2}), ("a", "b", 1, {"weight": True})], "weight", [("a", "b", 1)]),
    # a forest over two components; another weight name
    ([("a", "b", 0, {"c": 4}), ("c", "d", 0, {"c": 1}), ("c", "d", 1, {"c": 0})], "c", [("a", "b", 0), ("c", "d", 1)]),
    # int keys given by the caller and auto keys
    ([(1, 2, 7, {"weight": 9}), (1, 2, None, {"weight": 1}), (2, 3, None, {})], "weight", [(1, 2, 1), (2, 3, 0)]),
    ([(1, 2, 7, {"weight": 1}), (1, 2, None, {"weight": 9})], "weight", [(1, 2, 7)]),
]


@pytest.mark.parametrize("edges, weight, expected", MG_TREE_CASES)
def test_multigraph_tree_worked(edges, weight, expected):
    m = qp.MultiGraph()
    m.add_node("iso")
    for u, v, k, d in edges:
        m.add_edge(u, v, key=k, **d)
    before = snapshot(m)
    t = vko.multigraph_minimum_spanning_tree(m, weight)
    assert type(t) is qp.MultiGraph
    assert list(t.nodes) == list(m.nodes)
    got = sorted((tuple(sorted((u, v), key=repr)), k) for u, v, k in t.edges(keys=True))
    assert got == sorted((tuple(sorted((u, v), key=repr)), k) for u, v, k in expected)
    for u, v, k, d in t.edges(keys=True, data=True):
        assert d == m[u][v][k]
    assert snapshot(m) == before


def test_multigraph_tree_keeps_keys_and_copies_dicts():
    m = qp.MultiGraph(name="m")
    m.add_node("a", color="red")
    k = ("tuple", "key")
    m.add_edge("a", "b", key=k, weight=1, tag=[1])
    m.add_edge("a", "b", key="heavy", weight=5)
    t = vko.multigraph_minimum_spanning_tree(m)
    [(u, v, key, d)] = t.edges(keys=True, data=True)
    assert key is k and d == {"weight": 1, "tag": [1]}
    assert t.graph == {"name": "m"} and t.nodes["a"] == {"color": "red"}
    # new dicts holding the same values
    t.graph["x"] = 1
    t.nodes["a"]["x"] = 1
    d["x"] = 1
    assert m.graph == {"name": "m"} and m.nodes["a"] == {"color": "red"} and "x" not in m["a"]["b"][k]
    assert d["tag"] is m["a"]["b"][k]["tag"]
    # pending edits of live dicts are read
    m["a"]["b"][k]["weight"] = 10
    assert [key for _, _, key in vko.multigraph_minimum_spanning_tree(m).edges(keys=True)] == ["heavy"]


def test_multigraph_tree_matches_kruskal_model_and_scipy():
    for seed in range(20):
        rng = random.Random(seed)
        m = qp.MultiGraph()
        n = 8
        m.add_nodes_from(range(n))
        for _ in range(20):
            u, v = rng.randrange(n), rng.randrange(n)
            m.add_edge(u, v, weight=rng.choice([1, 2, 3, 2.5]))
        # a stable sort keeps the store's edge order among equal weights
        order = sorted(((u, v, k, d["weight"]) for u, v, k, d in m.edges(keys=True, data=True)), key=lambda e: e[3])
        parent = list(range(n))

        def find(x):
            while parent[x] != x:
                x = parent[x]
            return x

        model = []
        for u, v, k, w in order:
            ru, rv = find(u), find(v)
            if ru != rv:
                parent[ru] = rv
                model.append((min(u, v), max(u, v), k))
        t = vko.multigraph_minimum_spanning_tree(m)
        assert sorted((min(u, v), max(u, v), k) for u, v, k in t.edges(keys=True)) == sorted(model)
        dense = np.zeros((n, n))
        for u, v, d in m.edges(data=True):
            w = d["weight"]
            if u != v and (dense[u, v] == 0 or w < dense[u, v]):
                dense[u, v] = dense[v, u] = w
        total = scipy.sparse.csgraph.minimum_spanning_tree(dense).sum()
        assert sum(d["weight"] for _, _, d in t.edges(data=True)) == pytest.approx(total)


def not_served_cases():
    row_keys = qp.MultiGraph()
    row_keys.add_node(1)
    row_keys.add_edge(2, 1.0)  # node 2's row shows 1.0, node 1 shows as 1
    cases = [qp.Graph([("a", "b")]), qp.DiGraph([("a", "b")]), qp.MultiDiGraph([("a", "b")]), row_keys]
    for bad in ("2", {"x": 1}, NAN, INF, -INF):
        m = qp.MultiGraph()
        m.add_edge("a", "b", weight=1)
        m.add_edge("b", "c", weight=bad)
        cases.append(m)
    return cases


@pytest.mark.parametrize("g", not_served_cases(), ids=repr)
def test_multigraph_tree_not_served(g):
    before = snapshot(g)
    assert vko.multigraph_minimum_spanning_tree(g) is None
    assert snapshot(g) == before


@pytest.mark.parametrize(
    "call, exc, text",
    [
        (lambda: vko.multigraph_minimum_spanning_tree(qp.MultiGraph(), weight=None), TypeError, "weight"),
        (lambda: vko.multigraph_minimum_spanning_tree(qp.MultiGraph(), 3), TypeError, "weight"),
        (lambda: vko.multigraph_minimum_spanning_tree(5), TypeError, "expected Graph, DiGraph, MultiGraph, or MultiDiGraph"),
    ],
)
def test_multigraph_tree_argument_errors(call, exc, text):
    with pytest.raises(exc, match=text):
        call()


def test_multigraph_tree_empty_and_edgeless():
    assert list(vko.multigraph_minimum_spanning_tree(qp.MultiGraph()).nodes) == []
    m = qp.MultiGraph()
    m.add_nodes_from([3, "x"])
    m.add_edge("x", "x")
    t = vko.multigraph_minimum_spanning_tree(m)
    assert list(t.nodes) == [3, "x"] and list(t.edges) == []


# ---- random_spanning_tree ----

class Draws:
    """Stands in for the module `random`: records the calls, keeps or sets
    the shuffled order, hands out the given samples."""

    def __init__(self, samples, order=None):
        self.samples = list(samples)
        self.order = order
        self.calls = []
        self.listed = None

    def shuffle(self, items):
        self.calls.append(("shuffle", len(items)))
        self.listed = list(items)
        if self.order is not None:
            items[:] = [self.listed[i] for i in self.order]

    def uniform(self, a, b):
        self.calls.append(("uniform", a, b))
        return self.samples.pop(0)


@pytest.fixture
def draws(monkeypatch):
    def install(samples, order=None):
        d = Draws(samples, order)
        monkeypatch.setattr(random, "shuffle", d.shuffle)
        monkeypatch.setattr(random, "uniform", d.uniform)
        return d
    return install


def tree_pairs(t):
    return sorted(tuple(sorted(e, key=repr)) for e in t.edges())


TRIANGLE = [("a", "b"), ("a", "c"), ("b", "c")]

# (edges, multiplicative, samples, expected tree edges)
RANDOM_TREE_CASES = [
    (TRIANGLE, True, [0.9, 0.5, 0.5], [("a", "c"), ("b", "c")]),  # 0.9 > 2/3 rejects a-b
    (TRIANGLE, True, [0.5, 0.5, 0.9], [("a", "b"), ("a", "c")]),  # a sample equal to the threshold 0.5 accepts
    (TRIANGLE, True, [0.5, 0.6, 0.9], [("a", "b"), ("b", "c")]),  # b-c then has threshold 1.0
    (TRIANGLE, False, [0.9, 0.5, 0.5], [("a", "c"), ("b", "c")]),
    ([("a", "b"), ("b", "c")], True, [0.5, 0.5], [("a", "b"), ("b", "c")]),
    ([("a", "b"), ("b", "c")], False, [1.0, 1.0], [("a", "b"), ("b", "c")]),
]


@pytest.mark.parametrize("edges, multiplicative, samples, expected", RANDOM_TREE_CASES)
def test_random_tree_thresholds(draws, edges, multiplicative, samples, expected):
    g = build(edges=edges)
    d = draws(samples)
    t = vko.random_spanning_tree(g, multiplicative=multiplicative)
    assert tree_pairs(t) == expected
    # one shuffle, then one uniform(0.0, 1.0) per edge, whatever the kernel reads
    assert d.calls == [("shuffle", len(edges))] + [("uniform", 0.0, 1.0)] * len(edges)
    assert all(type(a) is str and type(b) is str for a, b in d.listed)



def seeded_graph(n, p, seed, weighted):
    """A path through every node with random chords."""
    rng = random.Random(seed)
    g = qp.Graph()
    g.add_nodes_from(range(n))
    for u in range(n):
        for v in range(u + 1, n):
            if v == u + 1 or rng.random() < p:
                g.add_edge(u, v, **({"weight": 1} if weighted else {}))
    return g


@pytest.mark.parametrize("n, p, seeds", [(5, 0.7, 30), (9, 0.45, 20), (14, 0.3, 8), (40, 0.15, 3)])
def test_random_tree_sum_without_weight(n, p, seeds):
    """Without a weight every tree weighs n - 1: the sum draw takes the
    same trees as the sum draw with every weight named and 1 (the full
    recount, up to 14 nodes) and as the product draw, seed for seed."""
    plain = seeded_graph(n, p, n, False)
    ones = seeded_graph(n, p, n, True)
    trees = set()
    for seed in range(seeds):
        drawn = tree_pairs(vko.random_spanning_tree(plain, None, False, seed))
        assert len(drawn) == n - 1
        if n <= 14:
            assert drawn == tree_pairs(vko.random_spanning_tree(ones, "weight", False, seed))
        assert drawn == tree_pairs(vko.random_spanning_tree(plain, None, True, seed))
        trees.add(tuple(drawn))
    assert len(trees) > 1

@pytest.mark.parametrize(
    "nodes, edges, exc, text, uniforms",
    [
        ((), [("a", "b"), ("c", "d")], ZeroDivisionError, "division by zero", 2),
        ("ab", [], PlexanthAlgorithmError, "failed to assemble a spanning tree", 0),
    ],
)
@pytest.mark.parametrize("multiplicative", [True, False])
def test_random_tree_kernel_errors(draws, nodes, edges, exc, text, uniforms, multiplicative):
    g = build(nodes=nodes, edges=edges)
    before = snapshot(g)
    d = draws([0.5] * len(edges))
    with pytest.raises(exc, match=text) as e:
        vko.random_spanning_tree(g, multiplicative=multiplicative)
    assert d.calls == [("shuffle", len(edges))] + [("uniform", 0.0, 1.0)] * uniforms
    assert snapshot(g) == before


def test_random_tree_small_graphs(draws):
    d = draws([0.3])
    g = build(edges=[("a", "a")])
    t = vko.random_spanning_tree(g)
    assert list(t.nodes) == ["a"] and list(t.edges) == []
    assert d.calls == [("shuffle", 1), ("uniform", 0.0, 1.0)]
    assert list(vko.random_spanning_tree(qp.Graph()).nodes) == []


def test_random_tree_carries_dicts_and_seeds(draws):
    g = build(nodes=[("x")], edges=[(1, 2, {"weight": 2, "tag": [1]}), (2, "x", {"weight": 3})])
    g.graph["name"] = "g"
    g.nodes[1]["color"] = "red"
    t = vko.random_spanning_tree(g, weight="weight", seed=7)
    assert list(t.nodes) == ["x", 1, 2] and t.graph == {"name": "g"} and t.nodes[1] == {"color": "red"}
    assert t[1][2] == {"weight": 2, "tag": [1]} and t[1][2]["tag"] is g[1][2]["tag"]
    t[1][2]["new"] = 1
    t.nodes[1]["new"] = 1
    assert "new" not in g[1][2] and "new" not in g.nodes[1]
    # the seed's draws, also through the module's generator
    tri = build(edges=[(i, j) for i in range(5) for j in range(i + 1, 5)])
    by_seed = [tree_pairs(vko.random_spanning_tree(tri, seed=s)) for s in range(6)]
    assert by_seed == [tree_pairs(vko.random_spanning_tree(tri, seed=s)) for s in range(6)]
    assert len(set(map(tuple, by_seed))) > 1
    r = random.Random(3)
    draws([])
    random.shuffle, random.uniform = r.shuffle, r.uniform  # put back by the fixture
    assert tree_pairs(vko.random_spanning_tree(tri)) == by_seed[3]
    assert tree_pairs(vko.random_spanning_tree(tri, seed=2**64 - 1))


def exact_det(rows):
    from fractions import Fraction
    a = [[Fraction(x) for x in r] for r in rows]
    n, det = len(a), Fraction(1)
    for c in range(n):
        p = next((r for r in range(c, n) if a[r][c] != 0), None)
        if p is None:
            return Fraction(0)
        if p != c:
            a[c], a[p] = a[p], a[c]
            det = -det
        det *= a[c][c]
        for r in range(c + 1, n):
            f = a[r][c] / a[c][c]
            a[r] = [x - f * y for x, y in zip(a[r], a[c])]
    return det


def model_count(nodes, entries, weighted):
    """Spanning trees of a multigraph {(a, b): [weight total, multiplicity]}."""
    nodes = list(nodes)
    if len(nodes) <= 1:
        return len(nodes)
    row = {x: i for i, x in enumerate(nodes)}
    lap = [[0] * len(nodes) for _ in nodes]
    for (a, b), (w, m) in entries.items():
        c = w if weighted else m
        i, j = row[a], row[b]
        lap[i][i] += c
        lap[j][j] += c
        lap[i][j] -= c
        lap[j][i] -= c
    return exact_det([r[1:] for r in lap[1:]])


def model_contract(nodes, entries, u, v):
    nodes = [x for x in nodes if x != v]
    out = {}
    for (a, b), (w, m) in entries.items():
        a, b = (u if a == v else a), (u if b == v else b)
        if a != b:
            k = tuple(sorted((a, b)))
            e = out.setdefault(k, [0, 0])
            e[0] += w
            e[1] += m
    return nodes, out


def model_total(nodes, entries, multiplicative):
    if multiplicative:
        return model_count(nodes, entries, True)
    if sum(m for _, m in entries.values()) == 1:
        return next(iter(entries.values()))[0]
    return sum(w * model_count(*model_contract(nodes, entries, a, b), False) for (a, b), (w, m) in entries.items())


def model_draw(nodes, weights, candidates, samples, multiplicative):
    """The edge-by-edge draw in exact arithmetic; weights by sorted key pair."""
    available, chosen, chosen_weight = set(weights), [], 0
    for (u, v), z in zip(candidates, samples):
        parent = {}

        def rep(x):
            while x in parent:
                x = parent[x]
            return x

        for a, b in chosen:
            ra, rb = rep(a), rep(b)
            if ra != rb:
                parent[rb] = ra
        reps = list(dict.fromkeys(rep(x) for x in nodes))
        entries = {}
        for (a, b) in weights:
            if (a, b) in available and rep(a) != rep(b):
                e = entries.setdefault(tuple(sorted((rep(a), rep(b)))), [0, 0])
                e[0] += weights[(a, b)]
                e[1] += 1
        total = model_total(reps, entries, multiplicative)
        key = tuple(sorted((u, v)))
        w = weights[key]
        ru, rv = rep(u), rep(v)
        threshold = 0
        if ru != rv and tuple(sorted((ru, rv))) in entries:
            cn, ce = model_contract(reps, entries, ru, rv)
            total_e = model_total(cn, ce, multiplicative)
            if multiplicative:
                threshold = total_e * w / total
            else:
                a, b = model_count(reps, entries, False), model_count(cn, ce, False)
                threshold = (total_e + (chosen_weight + w) * b) / (total + a * chosen_weight)
        if z > threshold:
            available.discard(key)
            continue
        chosen.append(key)
        if len(chosen) == len(nodes) - 1:
            return sorted(chosen)
        chosen_weight += w
    raise AssertionError("no tree")


@pytest.mark.parametrize("multiplicative", [True, False])
def test_random_tree_matches_exact_model(draws, multiplicative):
    for seed in range(12):
        rng = random.Random(seed)
        n = rng.randint(3, 6)
        g = qp.Graph()
        g.add_nodes_from(range(n))
        for i in range(1, n):
            g.add_edge(rng.randrange(i), i, weight=rng.choice([1, 2, 3]))
        for _ in range(n):
            u, v = rng.sample(range(n), 2)
            g.add_edge(u, v, weight=rng.choice([1, 2, 3]))
        samples = [rng.random() for _ in range(g.number_of_edges())]
        order = list(range(g.number_of_edges()))
        rng.shuffle(order)
        d = draws(samples, order)
        t = vko.random_spanning_tree(g, weight="weight", multiplicative=multiplicative)
        # the listed keys follow the graph's edge order: map them back to nodes
        node_of = {}
        for (a, b), (u, v) in zip(d.listed, g.edges()):
            node_of[a], node_of[b] = u, v
        weights = {tuple(sorted((a, b))): g[node_of[a]][node_of[b]]["weight"] for a, b in d.listed}
        keys = sorted(node_of, key=lambda k: node_of[k])
        expected = model_draw(keys, weights, [d.listed[i] for i in order], samples, multiplicative)
        assert tree_pairs(t) == sorted(tuple(sorted((node_of[a], node_of[b]), key=repr)) for a, b in expected)


def test_random_tree_refusals(draws):
    g = build(edges=[("a", "b", {"weight": 1}), ("b", "c")])  # b-c has no weight anywhere
    before = snapshot(g)
    with pytest.raises(KeyError) as e:
        vko.random_spanning_tree(g, weight="weight")
    assert e.value.args == ("weight",)
    g["b"]["c"]["weight"] = 2  # a pending edit of the live dict is seen
    d = draws([0.0, 0.0])
    assert tree_pairs(vko.random_spanning_tree(g, weight="weight")) == [("a", "b"), ("b", "c")]
    del g["b"]["c"]["weight"]
    before = snapshot(g)
    for cls, text in ((qp.MultiGraph, "not implemented for multigraph type"),
                      (qp.DiGraph, "not implemented for directed type"),
                      (qp.MultiDiGraph, "not implemented for directed type")):
        with pytest.raises(PlexanthNotImplemented, match=text):
            vko.random_spanning_tree(cls([("a", "b")]))
    for kwargs, exc in (({"seed": -1}, OverflowError), ({"seed": 2**64}, OverflowError), ({"seed": "1"}, TypeError),
                        ({"weight": 3}, TypeError), ({"multiplicative": 1}, TypeError)):
        with pytest.raises((exc, TypeError, ValueError)):
            vko.random_spanning_tree(g, **kwargs)
    with pytest.raises(TypeError, match="expected Graph, DiGraph, MultiGraph, or MultiDiGraph"):
        vko.random_spanning_tree(None)
    # a shuffle that breaks the list is refused
    random.shuffle = lambda items: items.append("x")  # put back by the fixture
    with pytest.raises(TypeError):
        vko.random_spanning_tree(g)
    assert snapshot(g) == before
