"""Graph read side: container protocol, text forms, equality, membership, counts, node
listings, adjacency rows, neighbour iteration, edge data and edge listings."""
import pytest

import plexanth.exception as pe
import quorbel_plexanth._vko as vko

Graph = vko.Graph


def path(*nodes):
    g = Graph()
    for u, v in zip(nodes, nodes[1:]):
        g.add_edge(u, v)
    return g


class Unhashable:
    __hash__ = None


# ---- container protocol and text forms ------------------------------------------------


def test_empty_graph():
    g = Graph()
    assert len(g) == 0
    assert not g
    assert list(g) == []
    assert str(g) == "Graph with 0 nodes and 0 edges"
    assert repr(g) == "Graph(nodes=0, edges=0)"
    assert g.adjacency() == []
    assert g.order() == g.number_of_nodes() == g.number_of_edges() == 0


@pytest.mark.parametrize(
    "name,expected",
    [
        (None, "Graph(nodes=2, edges=1)"),
        ("", "Graph(nodes=2, edges=1)"),
        ("road's", "Graph(name='road's', nodes=2, edges=1)"),
    ],
)
def test_repr(name, expected):
    g = path("a", "b")
    if name is not None:
        g.graph["name"] = name
    assert repr(g) == expected
    assert str(g) == "Graph with 2 nodes and 1 edges"


def test_repr_of_non_str_name_is_a_type_error():
    g = Graph()
    g.graph["name"] = 5
    with pytest.raises(TypeError):
        repr(g)


def test_iteration_is_live_over_the_node_mirror():
    g = path(1, 2)
    it = iter(g)
    assert next(it) == 1
    g.add_node(3)
    with pytest.raises(RuntimeError, match="changed size during iteration"):
        next(it)


@pytest.mark.parametrize(
    "probe,expected",
    [(1, True), (True, True), (1.0, True), ("1", False), ([1], False), ((1,), False), (7, False)],
)
def test_membership_tiers(probe, expected):
    g = Graph()
    g.add_node(1)
    g.add_node("x")
    assert (probe in g) is expected
    assert g.has_node(probe) is expected


def test_membership_of_int_nodes_at_their_own_index():
    g = Graph()
    for n in range(5):
        g.add_node(n)
    assert all(n in g for n in range(5))
    assert 5 not in g and -1 not in g and 2**70 not in g


def test_private_node_override():
    class Sub(Graph):
        pass

    g = Sub()
    for n in range(5):
        g.add_node(n)
    g._vko_register_gc_dict(g.__dict__)
    g._vko_set_private_node_override()
    g.__dict__["_vko_private_node_override"] = {0: None, 1: None, 2: None}
    assert len(g) == 3
    assert list(g) == [0, 1, 2]
    assert 4 not in g and g.has_node(4)
    assert [] not in g  # TypeError of the container answers False
    assert g.order() == 5 and bool(g)
    assert str(g) == "Graph with 5 nodes and 0 edges"


# ---- equality -----------------------------------------------------------------------


def test_equality():
    a, b = path(1, 2, 3), path(1, 2, 3)
    assert a == b and not (a != b)
    c = Graph()
    c.add_nodes_from([2, 1, 3])
    c.add_edges_from([(1, 2), (2, 3)])
    assert a != c  # same nodes, other order
    assert a != 5 and (a == 5) is False
    with pytest.raises(TypeError):
        a < b


@pytest.mark.parametrize(
    "edit,equal",
    [
        (lambda g: None, True),
        (lambda g: g.get_edge_data(1, 2), True),
        (lambda g: g.add_node(1, color="red"), False),
        (lambda g: g.get_edge_data(1, 2).update(w=1), False),
        (lambda g: g.graph.update(name="x"), False),
    ],
)
def test_equality_with_live_dicts_on_one_side(edit, equal):
    a, b = path(1, 2), path(1, 2)
    edit(a)
    assert (a == b) is equal
    assert (b == a) is equal


def test_equality_compares_stored_values_by_kind():
    a, b = Graph(), Graph()
    a.add_edges_from([(1, 2, {"w": 1})])
    b.add_edges_from([(1, 2, {"w": 1.0})])
    assert (a == b) is (a.get_edge_data(1, 2) == b.get_edge_data(1, 2))


# ---- counts, neighbours, edges --------------------------------------------------------


def test_counts():
    g = path(1, 2, 3, 4)
    assert g.number_of_edges() == 3
    assert g.size() == 3.0
    assert g.number_of_edges_between(1) == 3
    assert g.number_of_edges_between(1, None) == 3
    assert g.number_of_edges_between(1, 2) == 1
    assert g.number_of_edges_between(1, 3) == 0
    assert g.number_of_edges_between(1, 99) == 0
    assert g.is_directed() is False and g.is_multigraph() is False


@pytest.mark.parametrize(
    "u,v,expected",
    [(1, 2, True), (2, 1, True), (1, 3, False), ("a", 1, True), (1.0, 2, True), (5, [1], False), (9, 9, False)],
)
def test_has_edge(u, v, expected):
    g = path("a", 1, 2, 3)
    assert g.has_edge(u, v) is expected


def test_has_edge_with_unhashable_node():
    g = path(1, 2)
    with pytest.raises(TypeError):
        g.has_edge([1], 2)
    with pytest.raises(TypeError):
        g.has_edge(1, Unhashable())


def test_neighbors_and_adjacency():
    g = path(3, 1, 2)
    g.add_edge(1, 1)
    assert g.neighbors(1) == [3, 2, 1]
    assert g.adjacency() == [(3, [1]), (1, [3, 2, 1]), (2, [1])]
    with pytest.raises(pe.NodeNotFound, match=r"^The node 'a' is not in the graph\.$"):
        g.neighbors("a")


def test_display_keys_in_rows():
    g = Graph()
    g.add_node(1)
    g.add_edge(0, 1.0)
    assert g._native_has_adj_py_keys()
    assert g.neighbors(0) == [1.0]
    assert g.neighbors(1) == [0]
    assert list(g) == [1, 0]


def test_modes_and_decision_records():
    g = path(1, 2)
    assert g.mode == g.compatibility_mode == "strict"
    recs = g.decision_records()
    assert recs and recs == g.decision_records()
    assert g.drain_decision_records() == recs
    assert g.decision_records() == []


# ---- node listings ----------------------------------------------------------------


def test_native_node_keys():
    g = Graph()
    for n in ("a", 1, (1, 2)):
        g.add_node(n)
    keys = g._native_node_keys()
    assert keys == ("a", 1, (1, 2))
    assert g._native_node_keys() is keys
    g.add_node("b")
    assert g._native_node_keys() == ("a", 1, (1, 2), "b")
    assert list(g._vko_native_node_iter()) == ["a", 1, (1, 2), "b"]
    assert list(g._vko_node_key_dict()) == ["a", 1, (1, 2), "b"]


@pytest.mark.parametrize(
    "nbunch,expected",
    [(["a", "x", 1, "a"], ["a", 1, "a"]), (["a", [1]], None), ([1.0], [1.0]), ([], [])],
)
def test_nbunch_present(nbunch, expected):
    g = Graph()
    g.add_node("a")
    g.add_node(1)
    got = g._nbunch_present(nbunch)
    assert got == expected
    if got:
        assert [type(x) for x in got] == [type(x) for x in expected]  # the caller's objects


# ---- adjacency rows and edge data ---------------------------------------------------


def test_adjacency_row_dict_is_live_and_marks_dirty():
    g = path("u", "v")
    g.add_node("lone")
    assert g._native_adjacency_row_dict("lone") == {}
    row = g._native_adjacency_row_dict("u")
    assert row is g._native_adjacency_row_dict("u")
    assert row["v"] is g.get_edge_data("u", "v") is g.get_edge_data("v", "u")
    g.add_edge("u", "w")
    assert list(row) == ["v", "w"]
    g.remove_edge("u", "w")
    assert list(row) == ["v"]
    g.clear_edges()
    assert row == {}
    with pytest.raises(KeyError) as info:
        g._native_adjacency_row_dict("zz")
    assert info.value.args == ("zz",)


def test_adjacency_dict_uses_own_node_objects():
    g = Graph()
    g.add_node(1)
    g.add_edge(0, 1.0, w=3)
    assert g._native_adjacency_row_dict(0) == {1.0: {"w": 3}}
    d = g._native_adjacency_dict()
    assert d == {1: {0: {"w": 3}}, 0: {1: {"w": 3}}}
    assert list(d[0]) == [1] and type(list(d[0])[0]) is int
    assert g._native_adjacency_keys() == g.adjacency() == [(1, [0]), (0, [1.0])]


def test_neighbors_iter():
    g = path(1, 2, 3)
    g.add_edge(2, 2)
    assert list(g._native_neighbors_iter(2)) == [1, 3, 2]
    assert list(g._native_neighbors_iter(n=3)) == [2]
    with pytest.raises(pe.PlexanthError, match=r"^The node 9 is not in the graph\.$"):
        g._native_neighbors_iter(9)
    with pytest.raises(TypeError):
        g._native_neighbors_iter([1])
    it = g._native_neighbors_iter(1)
    next(it)
    g.add_edge(1, 5)
    with pytest.raises(RuntimeError):
        next(it)


def test_get_edge_data():
    g = path("a", "b", "c")
    sentinel = object()
    assert g.get_edge_data("a", "x") is None
    assert g.get_edge_data("a", "x", sentinel) is sentinel
    assert g.get_edge_data("a", "c", sentinel) is sentinel
    with pytest.raises(TypeError):
        g.get_edge_data("a", [1])
    d = g.get_edge_data("a", "b")
    d["weight"] = 7
    assert g.get_edge_data("b", "a") is d
    assert g.size("weight") == 8.0


# ---- edge listings ----------------------------------------------------------------


@pytest.mark.parametrize(
    "nbunch,expected",
    [
        ([2, 1], [(2, 1), (2, 3)]),
        ([1, 1], [(1, 2), (1, 2)]),
        ([5], [(5, 5)]),
        (["x", (9,), 3], [(3, 2)]),
        ([], []),
    ],
)
def test_edges_nbunch(nbunch, expected):
    g = path(1, 2, 3)
    g.add_edge(5, 5)
    got = vko.edges_nbunch_data(g, nbunch, False)
    assert got == [(u, v, None) for u, v in expected]
    assert vko.edges_nbunch_count(g, nbunch) == len(expected)


def test_edges_nbunch_data_dicts():
    g = path(1, 2, 3)
    g.add_edge(2, 3, w=4)
    live = g.get_edge_data(1, 2)
    got = vko.edges_nbunch_data(g, [2], True)
    assert got == [(2, 1, {}), (2, 3, {"w": 4})]
    assert got[0][2] is live


def test_edges_nbunch_data_marks_handed_out_live_dicts():
    g = path(1, 2)
    g.add_edge(1, 2, w=2)
    g.get_edge_data(1, 2)
    g._vko_sync_edge_attrs_to_inner()
    assert g._weighted_size_fast("w") == 2.0
    (_, _, d), = vko.edges_nbunch_data(g, [1], True)
    d["w"] = 10
    assert g._weighted_size_fast("w") == 10.0


def test_edges_nbunch_arguments():
    g = path(1, 2)
    assert vko.edges_nbunch_data(5, [1], True) is None
    with pytest.raises(TypeError, match="expected Graph, DiGraph, MultiGraph, or MultiDiGraph"):
        vko.edges_nbunch_count(5, [1])
    with pytest.raises(TypeError, match="nbunch"):
        vko.edges_nbunch_data(g, "12", True)
    with pytest.raises(TypeError, match="nbunch"):
        vko.edges_nbunch_count(g, {1})
    with pytest.raises(TypeError):
        vko.edges_nbunch_data(g, [[1]], True)


def test_common_neighbors():
    g = path(1, 2, 3)
    g.add_edges_from([(1, 4), (4, 3), (1, 1), (3, 3)])
    assert g._native_common_neighbors(1, 3) == {2, 4}
    with pytest.raises(pe.PlexanthError, match=r"^u is not in the graph\.$"):
        g._native_common_neighbors("x", "y")
    with pytest.raises(pe.PlexanthError, match=r"^v is not in the graph\.$"):
        g._native_common_neighbors(1, "y")
    g.add_edge(7, 1.0)
    assert g._native_common_neighbors(1, 3) is None


def test_adjlist_lines():
    g = Graph()
    g.add_edges_from([(1, 2), (2, 3), (3, 1)])
    g.add_node("lone")
    g.add_edge(2, 2)
    assert g._native_generate_adjlist_lines(" ") == ["1 2 3", "2 3 2", "3", "lone"]
    assert g._native_generate_adjlist_lines("") == ["123", "232", "3", "lone"]
    assert g._native_adjlist_canonical_body_safe() is False
    assert Graph()._native_adjlist_canonical_body_safe() is True


def test_selfloop_edges():
    g = path(1, 2, 5)
    g.add_edge(5, 5, w=1)
    g.add_edge(1, 1)
    assert g._native_selfloop_edges("weight") is None
    assert g._native_selfloop_edges(1) is None
    assert list(g._native_selfloop_edges(False)) == [(1, 1), (5, 5)]
    g._vko_sync_edge_attrs_to_inner()
    it = g._native_selfloop_edges(True)
    assert g._weighted_size_fast("w") is None  # handing out data marks every edge
    g.remove_edge(1, 1)
    (a, b, d1), (c, e, d5) = list(it)
    assert (a, b, c, e) == (1, 1, 5, 5)
    assert d5 is g.get_edge_data(5, 5) and d5 == {"w": 1}
    plain = path(1, 2)
    plain._native_selfloop_edges(True)
    assert plain._weighted_size_fast("w") is None


@pytest.mark.parametrize(
    "call,error,text",
    [
        (lambda g: g.neighbors("a"), pe.NodeNotFound, r"^The node 'a' is not in the graph\.$"),
        (lambda g: g.neighbors(9), pe.NodeNotFound, r"^The node 9 is not in the graph\.$"),
        (lambda g: g._native_neighbors_iter("a"), pe.PlexanthError, r"^The node a is not in the graph\.$"),
        (lambda g: g._native_common_neighbors("a", 1), pe.PlexanthError, r"^u is not in the graph\.$"),
        (lambda g: g._native_common_neighbors(1, "a"), pe.PlexanthError, r"^v is not in the graph\.$"),
        (lambda g: g._native_adjacency_row_dict("a"), KeyError, r"^'a'$"),
    ],
)
def test_missing_node_messages(call, error, text):
    with pytest.raises(error, match=text) as info:
        call(path(1, 2))
    assert type(info.value) is error


def test_neighbors_iter_follows_a_private_adjacency_override():
    class Sub(Graph):
        @property
        def adj(self):
            return {1: {"override": {}}}

    g = Sub()
    g.add_edge(1, 2)
    assert list(g._native_neighbors_iter(1)) == [2]
    g._vko_register_gc_dict(g.__dict__)
    g._vko_set_private_adj_override()
    assert list(g._native_neighbors_iter(1)) == ["override"]
    with pytest.raises(pe.PlexanthError, match=r"^The node 2 is not in the graph\.$"):
        g._native_neighbors_iter(2)
