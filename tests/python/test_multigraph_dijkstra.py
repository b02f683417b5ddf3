"""Dijkstra straight on the multigraph classes: the MultiDiGraph fast paths
(single pair and single source, None where they cannot answer) and the
MultiGraph searches behind bidirectional_dijkstra and dijkstra_path_to_target."""
import math
import random
import threading

import numpy as np
import pytest
from scipy.sparse import csgraph, csr_matrix

import quorbel_plexanth._vko as vko
from plexanth.exception import NodeNotFound, PlexanthNoPath

PAIR_FUNCTIONS = [vko.multidigraph_dijkstra_path_target, vko.multidigraph_dijkstra_path_length_target]
SOURCE_FUNCTIONS = [vko.multidigraph_single_source_dijkstra_path_length, vko.multidigraph_single_source_dijkstra]


def build(cls, edges, nodes=()):
    g = cls()
    g.add_nodes_from(nodes)
    for u, v, *w in edges:
        if w:
            g.add_edge(u, v, weight=w[0])
        else:
            g.add_edge(u, v)
    return g


def state(g):
    """What a read-only call must leave as it was."""
    return g.nodes_seq, g.edges_seq, g.number_of_nodes(), g.number_of_edges()


def typed(x):
    return type(x), x


# ---- parallel-edge rules ----

@pytest.mark.parametrize("weights, length, all_int", [
    ((3, 1, 1), 1, True),
    ((2, 2.0), 2, True),         # the first of equal weights stays
    ((2.0, 2), 2.0, False),
    ((True, 5), 1, True),
    ((None, 4), 1, True),        # no attribute counts 1
])
def test_least_parallel_weight(weights, length, all_int):
    edges = [("u", "v") + (() if w is None else (w,)) for w in weights]
    d = build(vko.MultiDiGraph, edges)
    assert typed(vko.multidigraph_dijkstra_path_length_target(d, "u", "v")) == typed(length)
    assert typed(vko.multidigraph_single_source_dijkstra_path_length(d, "u")["v"]) == typed(length)
    m = build(vko.MultiGraph, edges)
    assert vko.bidirectional_dijkstra(m, "v", "u") == (float(length), all_int, ["v", "u"])
    assert vko.dijkstra_path_to_target(m, "u", "v", "weight") == (float(length), all_int, ["u", "v"])


@pytest.mark.parametrize("weights", [(5, -2), (5, "abc"), ("3",), (float("nan"),), (float("inf"), 1)])
def test_weights_dijkstra_cannot_use(weights):
    # MultiDiGraph: refused, the fast paths answer None. MultiGraph: the
    # general reading selects the edge, priced 1.0 when unusable.
    edges = [("u", "v", w) for w in weights]
    d = build(vko.MultiDiGraph, edges)
    before = state(d)
    for f in PAIR_FUNCTIONS:
        assert f(d, "u", "v") is None
    for f in SOURCE_FUNCTIONS:
        assert f(d, "u") is None
    assert state(d) == before
    m = build(vko.MultiGraph, edges)
    dist, all_int, path = vko.bidirectional_dijkstra(m, "u", "v")
    assert path == ["u", "v"] and not all_int
    assert dist == (3.0 if weights == ("3",) else 1.0)


# ---- MultiDiGraph single pair ----

def test_single_pair_examples():
    g = build(vko.MultiDiGraph, [("a", "b", 5), ("a", "b", 2), ("b", "c", 1)])
    assert vko.multidigraph_dijkstra_path_target(g, "a", "c") == ["a", "b", "c"]
    assert typed(vko.multidigraph_dijkstra_path_length_target(g, "a", "c")) == typed(3)
    g.add_edge("a", "b", weight=2.0)  # a later equal weight does not replace the first
    assert typed(vko.multidigraph_dijkstra_path_length_target(g, "a", "c")) == typed(3)
    h = build(vko.MultiDiGraph, [("a", "b", 5), ("a", "b", 2.0), ("b", "c", 1)])
    assert typed(vko.multidigraph_dijkstra_path_length_target(h, "a", "c")) == typed(3.0)
    lone = build(vko.MultiDiGraph, [], nodes=["s"])
    assert vko.multidigraph_dijkstra_path_target(lone, "s", "s") == ["s"]
    assert typed(vko.multidigraph_dijkstra_path_length_target(lone, "s", "s")) == typed(0)


@pytest.mark.parametrize("f", PAIR_FUNCTIONS)
def test_single_pair_negative_weights(f):
    reached = build(vko.MultiDiGraph, [("a", "b", 1), ("b", "c", -1)])
    assert f(reached, "a", "c") is None
    # out of reach of the search: no snapshot, but the store search answers
    beside = build(vko.MultiDiGraph, [("a", "b", 2), ("c", "a", -1)])
    assert f(beside, "a", "b") in (["a", "b"], 2)
    # the target's own out-arcs are never read
    past = build(vko.MultiDiGraph, [("a", "b", 1), ("b", "c", -1)])
    assert f(past, "a", "b") in (["a", "b"], 1)


@pytest.mark.parametrize("f", PAIR_FUNCTIONS)
@pytest.mark.parametrize("edges, nodes, s, t, text", [
    ([(1, 2, 1)], [4], 1, 4, "No path between 1 and 4."),
    ([("a", "b", 1)], ["c"], "a", "c", "No path between str:1:a and str:1:c."),
    ([("a", "b", 1)], [], "x", "b", "No path between str:1:x and str:1:b."),  # not a node: no NodeNotFound
    ([("a", "b", 1)], [], "b", "a", "No path between str:1:b and str:1:a."),
])
def test_single_pair_no_path(f, edges, nodes, s, t, text):
    g = build(vko.MultiDiGraph, edges, nodes)
    with pytest.raises(PlexanthNoPath) as e:
        f(g, s, t)
    assert str(e.value) == text


# ---- MultiDiGraph single source ----

SOURCE_EDGES = [("a", "b", 1), ("a", "b", 3), ("b", "c", 2.5), ("a", "c", 10)]


@pytest.mark.parametrize("cutoff, dist", [
    (None, {"a": 0, "b": 1, "c": 3.5}),
    (3, {"a": 0, "b": 1}),
    (3.5, {"a": 0, "b": 1, "c": 3.5}),
    (float("nan"), {"a": 0, "b": 1, "c": 3.5}),
    (-1, {"a": 0}),
])
def test_single_source_cutoffs(cutoff, dist):
    g = build(vko.MultiDiGraph, SOURCE_EDGES)
    lengths = vko.multidigraph_single_source_dijkstra_path_length(g, "a", cutoff=cutoff)
    both = vko.multidigraph_single_source_dijkstra(g, "a", "weight", cutoff)
    assert isinstance(both, tuple)
    for got in (lengths, both[0]):
        assert list(got.items()) == list(dist.items())
        assert [type(x) for x in got.values()] == [type(x) for x in dist.values()]
    paths = {"a": ["a"], "b": ["a", "b"], "c": ["a", "b", "c"]}
    assert list(both[1].items()) == [(k, paths[k]) for k in dist]


def test_single_source_edges_and_objects():
    lone = build(vko.MultiDiGraph, [("x", "s", 1)])
    assert vko.multidigraph_single_source_dijkstra(lone, "s") == ({"s": 0}, {"s": ["s"]})
    # a node shows under the object its predecessor's successor row holds
    g = vko.MultiDiGraph()
    g.add_node(1)
    g.add_edge(0, 1.0, weight=1)
    dist, paths = vko.multidigraph_single_source_dijkstra(g, 0)
    assert [typed(k) for k in dist] == [typed(0), typed(1.0)]
    assert [typed(k) for k in paths] == [typed(0), typed(1.0)]
    assert [typed(x) for x in paths[1]] == [typed(0), typed(1.0)]
    # the source shows as the caller's own object
    src = 0.0
    dist, paths = vko.multidigraph_single_source_dijkstra(g, src)
    assert next(iter(dist)) is src and paths[0][0] is src
    # each path list is its own object
    paths[1.0].append("x")
    assert paths[0] == [src]


def test_single_source_negative_weights():
    reached = build(vko.MultiDiGraph, [("a", "b", 1), ("b", "c", -1)])
    for f in SOURCE_FUNCTIONS:
        assert f(reached, "a") is None
        assert f(reached, "a", cutoff=1.5) is None  # priced before the cutoff test
        assert f(reached, "a", cutoff=0.5) is not None  # b never finalized
    beside = build(vko.MultiDiGraph, [("a", "b", 2), ("c", "a", -1)])
    assert vko.multidigraph_single_source_dijkstra_path_length(beside, "a") == {"a": 0, "b": 2}


# ---- errors, other classes ----

def graphs_of_each_class():
    return [build(cls, [(0, 1, 1)]) for cls in (vko.Graph, vko.DiGraph, vko.MultiGraph, vko.MultiDiGraph)]


@pytest.mark.parametrize("g", graphs_of_each_class(), ids=lambda g: type(g).__name__)
def test_other_classes_answer_none(g):
    before = state(g)
    if isinstance(g, vko.MultiDiGraph):
        assert vko.multidigraph_dijkstra_path_target(g, 0, 1) == [0, 1]
        return
    for f in PAIR_FUNCTIONS:
        assert f(g, 0, 1) is None
        assert f(g, 0, 99) is None  # the class is checked before any node
    for f in SOURCE_FUNCTIONS:
        assert f(g, 0) is None
    assert state(g) == before


@pytest.mark.parametrize("g", graphs_of_each_class(), ids=lambda g: type(g).__name__)
@pytest.mark.parametrize("call, exc, text", [
    (lambda g: vko.multidigraph_single_source_dijkstra(g, "x"), NodeNotFound, "Source 'str:1:x' is not in G"),
    (lambda g: vko.multidigraph_single_source_dijkstra_path_length(g, 7), NodeNotFound, "Source '7' is not in G"),
    (lambda g: vko.multidigraph_dijkstra_path_target(g, 0, 1, None), TypeError, "argument 'weight'"),
    (lambda g: vko.multidigraph_dijkstra_path_length_target(g, 0, 1, weight=3), TypeError, "argument 'weight'"),
    (lambda g: vko.multidigraph_single_source_dijkstra(g, 0, None), TypeError, "argument 'weight'"),
    (lambda g: vko.multidigraph_single_source_dijkstra_path_length(g, 0, cutoff="x"), TypeError,
     "argument 'cutoff'"),
    (lambda g: vko.multidigraph_dijkstra_path_target(g), TypeError, "target"),
    (lambda g: vko.multidigraph_dijkstra_path_target(object(), 0, 1), TypeError,
     "expected Graph, DiGraph, MultiGraph, or MultiDiGraph"),
    (lambda g: vko.multidigraph_single_source_dijkstra([], 0), TypeError,
     "expected Graph, DiGraph, MultiGraph, or MultiDiGraph"),
])
def test_error_texts(g, call, exc, text):
    before = state(g)
    with pytest.raises(exc) as e:
        call(g)
    assert text in str(e.value)
    assert state(g) == before


def test_module_entries():
    names = vko.__all__
    at = names.index("dijkstra_path_to_target")
    assert names[at + 1:at + 5] == ["multidigraph_dijkstra_path_target", "multidigraph_dijkstra_path_length_target",
                                    "multidigraph_single_source_dijkstra_path_length",
                                    "multidigraph_single_source_dijkstra"]
    assert vko.multidigraph_dijkstra_path_target.__doc__ is None
    assert vko.multidigraph_single_source_dijkstra.__doc__.startswith(
        "Return both weighted distances and paths from one MultiDiGraph source.")


# ---- the snapshot follows the graph ----

def test_answers_follow_changes_and_graphs():
    g = build(vko.MultiDiGraph, [("a", "b", 4), ("b", "c", 4)])
    h = build(vko.MultiDiGraph, [("a", "b", 1), ("b", "c", 1)])
    for _ in range(2):  # alternating graphs evict each other's snapshot
        assert vko.multidigraph_dijkstra_path_length_target(g, "a", "c") == 8
        assert vko.multidigraph_dijkstra_path_length_target(h, "a", "c") == 2
    g.add_edge("a", "c", weight=3)
    assert vko.multidigraph_dijkstra_path_target(g, "a", "c") == ["a", "c"]
    g.add_edge("a", "c", cost=1)
    assert vko.multidigraph_dijkstra_path_length_target(g, "a", "c", "cost") == 1
    assert vko.multidigraph_dijkstra_path_length_target(g, "a", "c") == 1  # the new edge weighs 1
    g.add_edge("c", "d", weight=-1)  # now refused, whichever way the question goes
    assert vko.multidigraph_single_source_dijkstra_path_length(g, "a") is None
    assert vko.multidigraph_dijkstra_path_length_target(g, "a", "c") == 1


def test_live_edge_dicts_and_removals():
    g = build(vko.MultiDiGraph, [("a", "b", 5), ("a", "b", 2), ("b", "c", 1)])
    assert vko.multidigraph_dijkstra_path_length_target(g, "a", "c") == 3  # snapshot cached
    g.get_edge_data("a", "b", 1)["weight"] = 7
    assert vko.multidigraph_dijkstra_path_length_target(g, "a", "c") == 6
    g.get_edge_data("a", "b", 0)["weight"] = 0.5
    assert vko.multidigraph_single_source_dijkstra(g, "a") == (
        {"a": 0, "b": 0.5, "c": 1.5}, {"a": ["a"], "b": ["a", "b"], "c": ["a", "b", "c"]})
    g.get_edge_data("b", "c", 0)["weight"] = -3
    assert vko.multidigraph_dijkstra_path_target(g, "a", "c") is None
    assert vko.multidigraph_dijkstra_path_target(g, "a", "b") == ["a", "b"]
    g.remove_edge("b", "c")
    assert vko.multidigraph_single_source_dijkstra_path_length(g, "a") == {"a": 0, "b": 0.5}
    g.remove_node("b")
    with pytest.raises(PlexanthNoPath):
        vko.multidigraph_dijkstra_path_length_target(g, "a", "c")


def test_threads_share_the_graph():
    g = build(vko.MultiDiGraph, [(i, i + 1, 1 + i % 3) for i in range(300)] + [(i, i + 1, 9) for i in range(300)])
    want = vko.multidigraph_single_source_dijkstra_path_length(g, 0)
    out, errors = [], []

    def work():
        try:
            for s in range(0, 300, 30):
                out.append(vko.multidigraph_single_source_dijkstra_path_length(g, s) ==
                           {k: v - want[s] for k, v in want.items() if k >= s})
                out.append(vko.multidigraph_dijkstra_path_length_target(g, s, 300) == want[300] - want[s])
        except Exception as e:  # pragma: no cover - reported below
            errors.append(e)

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors and all(out) and len(out) == 80


# ---- MultiGraph single pair ----

SQUARE = [("a", "b", 4), ("a", "b", 1), ("a", "c", 2), ("c", "b", 2)]


@pytest.mark.parametrize("edges, s, t, want", [
    (SQUARE, "a", "b", (1.0, True, ["a", "b"])),
    ([("a", "b", 4), ("a", "b", 1.0), ("a", "c", 2), ("c", "b", 2)], "a", "b", (1.0, False, ["a", "b"])),
    ([("a", "b", 3), ("a", "b", -2)], "a", "b", (1.0, False, ["a", "b"])),
    ([("a", "b"), ("b", "c", 2)], "a", "c", (3.0, True, ["a", "b", "c"])),
    (SQUARE, "c", "c", (0.0, True, ["c"])),
])
def test_multigraph_single_pair(edges, s, t, want):
    g = build(vko.MultiGraph, edges)
    before = state(g)
    assert vko.bidirectional_dijkstra(g, s, t) == want
    assert vko.dijkstra_path_to_target(g, s, t, "weight") == want
    assert state(g) == before


def test_multigraph_single_pair_errors():
    g = build(vko.MultiGraph, [("a", "b", 1)], nodes=["z"])
    with pytest.raises(PlexanthNoPath, match=r"^No path between a and z\.$"):
        vko.bidirectional_dijkstra(g, "a", "z")
    with pytest.raises(NodeNotFound, match=r"^Target 'str:1:q' is not in G$"):
        vko.bidirectional_dijkstra(g, "a", "q")
    for t in ("z", "q"):  # not checked: an unknown node has no path either
        with pytest.raises(PlexanthNoPath, match=r"^No path to str:1:%s\.$" % t):
            vko.dijkstra_path_to_target(g, "a", t, "weight")
    with pytest.raises(TypeError, match="weight"):
        vko.dijkstra_path_to_target(g, "a", "b", None)


def test_multigraph_sees_changes():
    g = build(vko.MultiGraph, [("a", "b", 5), ("b", "c", 5)])
    assert vko.bidirectional_dijkstra(g, "a", "c")[0] == 10.0
    g.add_edge("c", "a", weight=2)
    assert vko.bidirectional_dijkstra(g, "a", "c") == (2.0, True, ["a", "c"])
    assert vko.dijkstra_path_to_target(g, "a", "c", "weight") == (2.0, True, ["a", "c"])


# ---- oracle: the least-weight simple projection ----

def random_multigraph(cls, seed, n=30, m=90, as_float=False):
    """Random weighted edges plus parallel duplicates with other weights, and
    the least weight per pair (ordered for MultiDiGraph)."""
    rng = random.Random(seed)
    g = cls()
    g.add_nodes_from(range(n))
    least = {}
    for i in range(m + m // 3):
        if i < m:
            u, v = rng.randrange(n), rng.randrange(n)
        else:
            u, v = rng.choice(sorted(least))
        w = rng.uniform(0, 10) if as_float else rng.randint(0, 10)
        g.add_edge(u, v, weight=w)
        key = (u, v) if cls is vko.MultiDiGraph else (min(u, v), max(u, v))
        least[key] = min(least.get(key, math.inf), w)
    return g, least


def reference(n, least, directed):
    rows, cols, data = [], [], []
    for (u, v), w in least.items():
        if u == v:
            continue
        rows.append(u)
        cols.append(v)
        # csgraph drops explicit zeros: a tiny stand-in keeps the edge
        data.append(w if w > 0 else 1e-300)
    return csgraph.dijkstra(csr_matrix((data, (rows, cols)), shape=(n, n)), directed=directed)


def path_cost(least, path, directed):
    return sum(least[(u, v) if directed else (min(u, v), max(u, v))] for u, v in zip(path, path[1:]))


@pytest.mark.parametrize("seed", range(4))
def test_multidigraph_oracle(seed):
    g, least = random_multigraph(vko.MultiDiGraph, seed, as_float=seed % 2 == 1)
    ref = reference(30, least, True)
    for s in range(0, 30, 3):
        reach = {t: ref[s, t] for t in range(30) if np.isfinite(ref[s, t])}
        dist, paths = vko.multidigraph_single_source_dijkstra(g, s)
        assert dist == vko.multidigraph_single_source_dijkstra_path_length(g, s)
        assert set(dist) == set(reach)
        for t, d in dist.items():
            assert math.isclose(d, reach[t], abs_tol=1e-9)
            assert math.isclose(path_cost(least, paths[t], True), d, abs_tol=1e-9)
        assert list(dist.values()) == sorted(dist.values())  # finalize order
        for t in (0, 7, 29):
            if t in reach:
                assert math.isclose(vko.multidigraph_dijkstra_path_length_target(g, s, t), reach[t], abs_tol=1e-9)
                path = vko.multidigraph_dijkstra_path_target(g, s, t)
                assert math.isclose(path_cost(least, path, True), reach[t], abs_tol=1e-9)
            else:
                with pytest.raises(PlexanthNoPath):
                    vko.multidigraph_dijkstra_path_length_target(g, s, t)


@pytest.mark.parametrize("seed", range(4))
def test_multigraph_oracle(seed):
    g, least = random_multigraph(vko.MultiGraph, seed, as_float=seed % 2 == 1)
    ref = reference(30, least, False)
    for s in range(0, 30, 5):
        for t in range(30):
            if np.isfinite(ref[s, t]):
                for d, _, path in (vko.bidirectional_dijkstra(g, s, t), vko.dijkstra_path_to_target(g, s, t, "weight")):
                    assert math.isclose(d, ref[s, t], abs_tol=1e-9)
                    assert math.isclose(path_cost(least, path, False), d, abs_tol=1e-9)
            else:
                with pytest.raises(PlexanthNoPath):
                    vko.bidirectional_dijkstra(g, s, t)
