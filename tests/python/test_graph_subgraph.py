"""Graph subgraphs and the native set operations."""
import pytest

import plexanth.exception as pe
import quorbel_plexanth._vko as vko

Graph = vko.Graph


def rows(g):
    return {n: nbrs for n, nbrs in g.adjacency()}


def edges(g):
    return [(u, v) for u, v, _ in g.__getstate__()["edges"]]


def abc():
    # rows: a: [b, c], b: [a, c], c: [b, a]
    g = Graph()
    g.add_edges_from([("a", "b"), ("b", "c"), ("a", "c")])
    return g


# ---- subgraphs ---------------------------------------------------------------------


def test_subgraph_keeps_existing_nodes_once():
    g = abc()
    g.add_node("d", tag=1)
    g.graph["k"] = [1]
    s = g.subgraph(["c", "x", "a", "c", "d", [5]])
    assert sorted(s, key=str) == ["a", "c", "d"]
    assert edges(s) == [("a", "c")]
    assert s.graph == g.graph and s.graph is not g.graph
    assert s.graph["k"] is g.graph["k"]
    s.add_node("new")
    assert "new" not in g
    empty = g.subgraph([])
    assert len(empty) == 0 and empty.graph == g.graph


def test_subgraph_attributes():
    g = Graph()
    g.add_edge(1, 2, w=1)
    g.add_node(1, c="x")
    g.get_edge_data(1, 2)["w"] = 9  # live value, not yet in the store
    s = g.subgraph([1, 2])
    assert s.get_edge_data(1, 2) == {"w": 9} and s.get_edge_data(1, 2) is not g.get_edge_data(1, 2)
    assert s._weighted_size_fast("w") == 9.0
    assert s.__getstate__()["nodes"][0][1] == {"c": "x"}
    assert type(s) is Graph
    assert s.decision_records()[: len(g.decision_records())] == g.decision_records()


def test_subgraph_keeps_store_only_attributes():
    g = Graph()
    g.add_edges_from([(1, 2, {"w": 3})])
    g.add_nodes_from([(1, {"c": 5})])
    for s in (g.subgraph([1, 2]), g.edge_subgraph([(1, 2)]), g._native_induced_subgraph_copy([2, 1])):
        assert s.get_edge_data(1, 2) == {"w": 3}
        assert dict(s.__getstate__()["nodes"])[1] == {"c": 5}


def test_induced_subgraph_copy_orders():
    g = abc()
    s = g._native_induced_subgraph_copy(["c", "a", "b"])
    assert list(s) == ["c", "a", "b"]
    assert rows(s) == {"c": ["b", "a"], "a": ["c", "b"], "b": ["c", "a"]}
    assert edges(s) == [("c", "b"), ("c", "a"), ("a", "b")]
    assert s.decision_records() == g.decision_records()


@pytest.mark.parametrize(
    "order,text",
    [
        (["a", "zz"], "induced subgraph order contains a node absent from the graph"),
        (["a", "b", "a"], "induced subgraph order lists a node more than once"),
    ],
)
def test_induced_subgraph_copy_refusals(order, text):
    with pytest.raises(ValueError, match=text):
        abc()._native_induced_subgraph_copy(order)


def test_edge_subgraph():
    g = abc()
    g.add_node("lone")
    s = g.edge_subgraph([("c", "b", "key"), ("a", "zz"), ("b", "a"), ("c", "b")])
    assert sorted(s) == ["a", "b", "c"]
    assert len(edges(s)) == 2
    assert rows(s)["b"] == ["c", "a"]  # rows in the order the edges were listed
    with pytest.raises(TypeError, match=r"^each edge must be a \(u, v\) tuple$"):
        g.edge_subgraph([["a", "b"]])
    with pytest.raises(IndexError):
        g.edge_subgraph([("a",)])
    with pytest.raises(TypeError):
        g.edge_subgraph(5)


def test_subgraph_display_keys():
    g = Graph()
    g.add_node(1)
    g.add_node(0)
    g.add_edge(0, 1.0)  # shown in 0's row, 0 being the later node
    g.add_edge(1, 2.0)  # 2 is new: shown as 2.0, its own display object
    s = g.subgraph([0, 1, 2])
    assert s.neighbors(0) == [1]
    t = g._native_induced_subgraph_copy([0, 1])
    assert t.neighbors(0) == [1.0]


def test_subgraph_reports_store_refusals():
    g = Graph()
    g.add_edge(1, 2)
    g.get_edge_data(1, 2)["__vko_incompatible_x"] = 1
    text = r"^operation `add_edge` failed closed: incompatible edge metadata$"
    with pytest.raises(pe.PlexanthError, match=text):
        g.subgraph([1, 2])
    with pytest.raises(pe.PlexanthError, match=text):
        g.edge_subgraph([(1, 2)])


# ---- set operations ----------------------------------------------------------------


def test_nodes_disjoint():
    g = abc()
    assert g._native_nodes_disjoint(g) is False
    assert Graph()._native_nodes_disjoint(Graph()) is True
    one, true = Graph(), Graph()
    one.add_node(1)
    true.add_node(True)
    assert one._native_nodes_disjoint(true) is False
    with pytest.raises(TypeError, match="other"):
        g._native_nodes_disjoint(5)


def test_difference():
    g = abc()
    d = g._native_difference(g.copy())
    assert list(d) == ["a", "b", "c"] and edges(d) == []
    assert d.nodes_seq == 3 and d.edges_seq == 0
    h = Graph()
    h.add_nodes_from(["a", "b", "c"])
    h.add_edge("a", "b")
    d = g._native_difference(h)
    assert edges(d) == [("a", "c"), ("b", "c")]
    assert rows(d) == {"a": ["c"], "b": ["c"], "c": ["a", "b"]}
    assert d.graph == {}


@pytest.mark.parametrize("method", ["_native_difference", "_native_symmetric_difference"])
def test_difference_gates(method):
    g = abc()
    h = Graph()
    h.add_node("zz")
    assert getattr(g, method)(h) is None
    assert getattr(g, method)(5) is None
    smaller = Graph()
    smaller.add_node("a")
    assert getattr(g, method)(smaller) is not None
    d = Graph()
    d.add_node(1)
    d.add_edge(0, 1.0)
    assert getattr(d, method)(d.copy()) is None
    assert getattr(d.copy(), method)(d) is None


def test_symmetric_difference():
    g = abc()
    bare = Graph()
    bare.add_nodes_from(["a", "b", "c"])
    assert edges(g._native_symmetric_difference(bare)) == [("a", "b"), ("a", "c"), ("b", "c")]
    assert edges(g._native_symmetric_difference(g)) == []
    h = Graph()
    h.add_nodes_from(["c", "b"])
    h.add_edges_from([("c", "b"), ("b", "b")])
    s = g._native_symmetric_difference(h)
    assert edges(s) == [("a", "b"), ("a", "c"), ("b", "b")]
    assert s.edges_seq == 3


def test_disjoint_union():
    g = Graph()
    g.add_edges_from([("x", "y")])
    g.graph.update(a=1, b=1)
    h = Graph()
    h.add_edges_from([(1, 2), (2, 3)], w=4)
    h.graph.update(b=2)
    u = g._native_disjoint_union(h)
    assert list(u) == [0, 1, 2, 3, 4] and all(type(n) is int for n in u)
    assert edges(u) == [(0, 1), (2, 3), (3, 4)]
    assert u.get_edge_data(3, 4) == {"w": 4}
    assert u.graph == {"a": 1, "b": 2}
    c = Graph()
    c.add_nodes_from(["a", "b", "c"])
    c.add_edges_from([("b", "c"), ("a", "c")])
    assert rows(c)["c"] == ["b", "a"]
    assert rows(c._native_disjoint_union(Graph()))[2] == [0, 1]


def test_compose_orders_and_display_objects():
    g = Graph()
    g.add_nodes_from(["a", "b", "c"])
    g.add_edges_from([("b", "c"), ("a", "c")])
    assert rows(g)["c"] == ["b", "a"]
    assert rows(g._native_compose(Graph()))["c"] == ["a", "b"]  # the edge walk's order
    bare = Graph()
    bare.add_nodes_from(["a"])
    assert rows(g._native_difference(bare))["c"] == ["a", "b"]
    one = Graph()
    one.add_edge("x", 1)
    other = Graph()
    other.add_edge("y", 1.0)
    c = one._native_compose(other)
    assert list(c) == ["x", 1, "y"]
    assert c.neighbors("y") == [1.0]
    assert type(list(c)[1]) is int


@pytest.mark.parametrize("live", ["none", "both", "g", "h"])
def test_compose_shared_edge_precedence(live):
    g, h = Graph(), Graph()
    g.add_edges_from([(1, 2, {"w": 1, "g": 0})])
    h.add_edges_from([(1, 2, {"w": 2, "h": 0})])
    if live in ("both", "g"):
        g.get_edge_data(1, 2)
    if live in ("both", "h"):
        h.get_edge_data(1, 2)
    c = g._native_compose(h)
    d = c.get_edge_data(1, 2)
    assert d == {"w": 2, "g": 0, "h": 0}
    assert d is not g.get_edge_data(1, 2) and d is not h.get_edge_data(1, 2)
    assert c._weighted_size_fast("w") == 2.0


def test_compose_carries_unsynchronised_edits():
    g = Graph()
    g.add_edge(1, 2, w=1)
    g.add_node(1, c=1)
    g.get_edge_data(1, 2)["w"] = 5
    h = Graph()
    h.add_edge(2, 3, w=1)
    c = g._native_compose(h)
    assert c._weighted_size_fast("w") == 6.0
    assert c.get_edge_data(1, 2) == {"w": 5}
    u = g._native_disjoint_union(h)
    assert u._weighted_size_fast("w") == 6.0


def test_compose_node_attributes():
    g, h = Graph(), Graph()
    g.add_node("n", a=1, b=1)
    h.add_node("n", b=2)
    h.add_node("only_h", z=0)
    c = g._native_compose(h)
    nodes = dict(c.__getstate__()["nodes"])
    assert nodes["n"] == {"a": 1, "b": 2}
    assert nodes["only_h"] == {"z": 0}
    assert c.graph == {} and type(c) is Graph
    with pytest.raises(TypeError, match="other"):
        g._native_compose(5)
