"""Reaching, VoteRank, group and dispersion centralities: the worked values
on every class, texts and argument errors in check order, and a failed call
leaving the graph as it was."""
import math
import os

import pytest

import quorbel_plexanth._vko as vko
from plexanth.exception import NodeNotFound, PlexanthNotImplemented

CLASSES = (vko.Graph, vko.DiGraph, vko.MultiGraph, vko.MultiDiGraph)


def graph(edges=(), nodes=(), cls=vko.Graph):
    g = cls()
    g.add_nodes_from(nodes)
    g.add_edges_from(edges)
    return g


def state(g):
    return list(g.nodes), list(g.edges)


# ---- reaching ---------------------------------------------------------------

@pytest.mark.parametrize("cls", [vko.DiGraph, vko.MultiDiGraph])
def test_reaching_directed_path(cls):
    g = graph([("a", "b"), ("a", "b"), ("b", "c")], cls=cls)
    assert [vko.local_reaching_centrality(g, v) for v in "abc"] == [1.0, 0.5, 0.0]
    assert vko.global_reaching_centrality(g) == 0.75


@pytest.mark.parametrize("cls", [vko.Graph, vko.MultiGraph])
def test_reaching_undirected(cls):
    g = graph([(1, 2), (2, 3)], cls=cls)
    assert vko.local_reaching_centrality(g, True) == 1.0  # True names node 1
    assert vko.global_reaching_centrality(g) == 0.0
    assert vko.local_reaching_centrality(graph([(5, 5)], [6], cls), 5) == 0.0
    assert vko.global_reaching_centrality(graph(nodes=[1], cls=cls)) == 0.0


def test_reaching_errors():
    g = graph([("a", "b")])
    with pytest.raises(NodeNotFound) as e:
        vko.local_reaching_centrality(g, "z")
    assert str(e.value) == "Node 'z' is not in G"
    with pytest.raises(NodeNotFound):
        vko.local_reaching_centrality(vko.Graph(), 1)
    assert vko.global_reaching_centrality(vko.DiGraph()) == 0.0
    with pytest.raises(TypeError, match="expected Graph"):
        vko.global_reaching_centrality(None)


# ---- VoteRank ----------------------------------------------------------------

@pytest.mark.parametrize("cls, edges, count, want", [
    (vko.Graph, [("a", "b"), ("b", "c")], None, ["b"]),
    (vko.MultiGraph, [("a", "b"), ("a", "b"), ("b", "c")], None, ["b"]),
    (vko.DiGraph, [("a", "b"), ("a", "c"), ("b", "c")], None, ["c", "b"]),
    (vko.MultiDiGraph, [("a", "b"), ("a", "c"), ("b", "c")], 5, ["c", "b"]),
    (vko.DiGraph, [("a", "b"), ("a", "c"), ("b", "c")], 1, ["c"]),
    (vko.Graph, [(2, 10)], None, [10]),
    (vko.Graph, [("u", "u")], None, ["u"]),
    (vko.Graph, [("a", "b")], 0, []),
    (vko.Graph, [], None, []),
])
def test_voterank_values(cls, edges, count, want):
    assert vko.voterank(graph(edges, cls=cls), count) == want


def test_voterank_errors():
    g = graph([("a", "b")])
    with pytest.raises(OverflowError):
        vko.voterank(g, number_of_nodes=-1)
    with pytest.raises(OverflowError):
        vko.voterank(g, 2 ** 64)
    with pytest.raises(TypeError, match="argument 'number_of_nodes': "):
        vko.voterank(g, 1.5)
    with pytest.raises(OverflowError):  # the count is checked before the graph
        vko.voterank(None, -1)
    assert vko.voterank(graph(nodes=["x", "y"]), number_of_nodes=3) == []
    assert state(g) == (["a", "b"], [("a", "b")])


# ---- group centralities --------------------------------------------------------

P4 = [("a", "b"), ("b", "c"), ("c", "d")]
P3 = [("a", "b"), ("b", "c")]


@pytest.mark.parametrize("edges, group, degree, closeness", [
    (P4, ["a"], 1 / 3, 0.5),
    (P4, ["a", "d"], 1.0, 1.0),
    ([("c", i) for i in range(5)], ["c"], 1.0, 1.0),
    (P3, ["a", "a"], 1.0, 2 / 3),
    (P3, ["a", "x"], 1.0, 1 / 3),
    (P3, ["a", "b", "c"], 0.0, 1.0),
    (P3, [], 0.0, 0.0),
    (P3, ["a", "x", "y", "z"], 0.0, None),
])
def test_group_table(edges, group, degree, closeness):
    g = graph(edges)
    assert vko.group_degree_centrality(g, group) == degree
    assert vko.group_degree_centrality(g, iter(group)) == vko.group_degree_centrality(g, group)
    got = vko.group_closeness_centrality_accel(g, group)
    assert got == closeness if closeness is not None else got is None
    assert vko.group_closeness_centrality_accel(g, tuple(group)) == got
    assert vko.group_closeness_centrality_accel(graph(edges, cls=vko.MultiGraph), group) == got


def test_group_directed_and_reach():
    d = graph([("a", "b"), ("c", "b")], cls=vko.DiGraph)
    assert vko.group_in_degree_centrality(d, ["b"]) == 1.0
    assert vko.group_out_degree_centrality(d, ["b"]) == 0.0
    md = graph([("a", "b"), ("a", "b"), ("c", "b")], cls=vko.MultiDiGraph)
    assert vko.group_in_degree_centrality(md, {"b"}) == 1.0
    chain = graph([("a", "b"), ("b", "c")], cls=vko.DiGraph)
    assert vko.group_closeness_centrality_accel(chain, ["c"]) == 2 / 3
    assert vko.group_closeness_centrality_accel(graph([("a", "b")], ["c"]), ["a"]) == 2.0
    assert vko.group_closeness_centrality_accel(graph(nodes=["a", "b"]), ["a"]) == 0.0


def test_group_errors():
    g, d = graph(P3), graph(P3, cls=vko.DiGraph)
    for cls in (vko.DiGraph, vko.MultiDiGraph):
        with pytest.raises(PlexanthNotImplemented, match="^not implemented for directed type$"):
            vko.group_degree_centrality(graph(P3, cls=cls), 5)  # before s is read
    for fn, name in ((vko.group_in_degree_centrality, "group_in_degree_centrality"),
                     (vko.group_out_degree_centrality, "group_out_degree_centrality")):
        with pytest.raises(PlexanthNotImplemented) as e:
            fn(g, 5)
        assert str(e.value) == name + " is not defined for undirected graphs."
    with pytest.raises(TypeError, match="not iterable"):
        vko.group_in_degree_centrality(d, 5)
    for bad in ({"a"}, (x for x in "a"), "ab"):
        with pytest.raises(TypeError, match="group"):
            vko.group_closeness_centrality_accel(None, bad)  # the group is checked first
    assert state(g) == (["a", "b", "c"], P3)


# ---- dispersion ----------------------------------------------------------------

KITE = [("u", "v"), ("u", "s"), ("u", "t"), ("v", "s"), ("v", "t")]


@pytest.mark.parametrize("edges, u, v, args, want", [
    ([("x", "y"), ("y", "z"), ("z", "x")], "x", "y", (1, 0, 0), 0.0),
    ([("x", "y"), ("y", "z"), ("z", "x")], "x", "y", (1, 1, 1), 0.5),
    (KITE, "u", "v", (1, 0, 0), 0.5),
    (KITE + [("s", "t")], "u", "v", (1, 0, 0), 0.0),
    (KITE + [("u", "w"), ("w", "s"), ("w", "t")], "u", "v", (1, 0, 0), 0.0),
    ([("a", "b")], "a", "b", (0, 0, 0), 1.0),
    ([("a", "b")], "a", "b", (1, 0, 0), 0.0),
    (KITE, "u", "v", (1, 0, -2), 1.0),
])
def test_dispersion_values(edges, u, v, args, want):
    for cls in CLASSES:
        g = graph(edges, cls=cls)
        assert vko.dispersion_full_accel(g, *args)[u][v] == want
        node = vko.dispersion_node_accel(g, u, *args)
        assert node[v] == want
        assert list(node.items()) == list(vko.dispersion_full_accel(g, *args)[u].items())


def test_dispersion_shapes_and_errors():
    g = graph(nodes=[1, 2])
    assert vko.dispersion_full_accel(g, 1, 0, 0) == {1: {}, 2: {}}
    assert vko.dispersion_node_accel(g, 1, 1, 0, 0) == {}
    assert vko.dispersion_node_accel(g, 9, 1, 0, 0) is None
    cyc = graph([("a", "b"), ("b", "c"), ("c", "a")], cls=vko.DiGraph)
    tri = graph([("a", "b"), ("b", "c"), ("c", "a")])
    assert vko.dispersion_full_accel(cyc, 1, 1, 1) == vko.dispersion_full_accel(tri, 1, 1, 1)
    for pos, name in ((1, "alpha"), (2, "b"), (3, "c")):
        args = [1.0, 1.0, 1.0]
        args[pos - 1] = "x"
        with pytest.raises(TypeError, match="argument '%s'" % name):
            vko.dispersion_full_accel(None, *args)  # numbers before the graph


def test_dispersion_matrix_too_large_is_memory_error():
    # The whole-graph form needs n * ceil(n / 64) words: more than the machine
    # holds raises MemoryError, the node form and the graph are unaffected.
    mem = os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE")
    n = int(math.isqrt(8 * mem) * 1.1) + 64
    g = graph([(0, 1)], range(n))
    with pytest.raises(MemoryError):
        vko.dispersion_full_accel(g, 1, 0, 0)
    assert vko.dispersion_node_accel(g, 0, 1, 0, 0) == {1: 0.0}
    assert g.number_of_nodes() == n and g.number_of_edges() == 1
