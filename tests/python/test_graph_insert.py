"""Graph: the object, single insertion and the constructor, seen from Python.

Queries and views live elsewhere; these tests observe the graph through its
counters, its live attribute dicts (`_vko_edge_attr_dict_fast`), the errors of
removal (a probe on a copy), and the graph attribute dict.
"""
import pytest

from graph_helpers import has_edge, has_node, seqs
import quorbel_plexanth._vko as vko
from plexanth.exception import PlexanthError

Graph = vko.Graph


# ---------------------------------------------------------------------------
# add_node


def test_add_node_counts_every_call_and_keeps_one_node_per_key():
    g = Graph()
    g.add_node(1)
    g.add_node(1.0)
    g.add_node(True)
    assert seqs(g) == (3, 0)
    assert has_node(g, 1) and has_node(g, 1.0)
    assert not has_node(g, "1")


@pytest.mark.parametrize("node", [None, "a", (1, 2), frozenset({3})])
def test_add_node_accepts_none(node):
    # add_node does not reject None (unhashable nodes: test_graph_hostile).
    g = Graph()
    g.add_node(node)
    assert g.nodes_seq == 1


def test_add_node_attribute_conversion_error_adds_nothing_to_the_store():
    g = Graph()
    with pytest.raises(UnicodeEncodeError):
        g.add_node(1, bad="\ud800")
    assert not has_node(g, 1)
    assert g.nodes_seq == 0


def test_add_node_attributes_merge_into_one_live_dict():
    g = Graph()
    g.add_edge(1, 2)
    g.add_node(1, color="red")
    g.add_node(1, size=3)
    g._vko_sync_attrs_to_inner()
    h = Graph()
    h._vko_absorb_copy(g)
    h._native_set_node_attribute_scalar({1: "x"}, "tag")
    assert seqs(h) == (0, 0)


# ---------------------------------------------------------------------------
# add_edge: order of effects and errors


@pytest.mark.parametrize(
    "u, v, exc, text, u_added",
    [
        (None, 1, ValueError, "None cannot be a node", False),
        (1, None, ValueError, "None cannot be a node", True),
        ([1], 2, TypeError, "unhashable type: 'list'", False),
        (1, [2], TypeError, "unhashable type: 'list'", True),
        ({1: 2}, 2, TypeError, "unhashable type: 'dict'", False),
    ],
)
def test_add_edge_endpoint_errors(u, v, exc, text, u_added):
    g = Graph()
    with pytest.raises(exc, match=text):
        g.add_edge(u, v)
    assert g.edges_seq == 0
    if u_added:
        assert has_node(g, u)
        assert g.nodes_seq == 1
    else:
        assert g.nodes_seq == 0


@pytest.mark.parametrize(
    "attrs", [{"__vko_incompatible": 1}, {"w": 1, "__vko_incompatible_x": "y"}]
)
def test_refused_edge_leaves_the_graph_as_it_was(attrs):
    g = Graph()
    g.add_node(0)
    before = seqs(g)
    with pytest.raises(PlexanthError) as info:
        g.add_edge(1, 2, **attrs)
    assert str(info.value) == "operation `add_edge` failed closed: incompatible edge metadata"
    assert seqs(g) == before
    assert not has_node(g, 1) and not has_node(g, 2)
    # A later edge between the same nodes starts clean: no leftover live dict.
    g.add_edge(1, 2)
    assert g._vko_edge_attr_dict_fast(1, 2) == {}


def test_refused_edge_on_existing_edge_keeps_its_dict():
    g = Graph()
    g.add_edge(1, 2, w=1)
    d = g._vko_edge_attr_dict_fast(1, 2)
    with pytest.raises(PlexanthError):
        g.add_edge(2, 1, __vko_incompatible=1)
    assert g._vko_edge_attr_dict_fast(1, 2) is d
    assert d == {"w": 1}


def test_edge_attribute_conversion_error_leaves_the_graph_as_it_was():
    g = Graph()
    with pytest.raises(UnicodeEncodeError):
        g.add_edge(1, 2, bad="\ud800")
    assert seqs(g) == (0, 0)
    assert not has_node(g, 1)


def test_add_edge_counters():
    g = Graph()
    g.add_edge(1, 2, weight=3)
    d = g._vko_edge_attr_dict_fast(1, 2)
    g.add_edge(2, 1, color="red")
    assert seqs(g) == (1, 2)
    assert g._vko_edge_attr_dict_fast(2, 1) is d
    assert d == {"weight": 3, "color": "red"}


def test_self_loop_adds_one_node():
    g = Graph()
    g.add_edge(1, 1)
    assert seqs(g) == (1, 1)
    assert has_edge(g, 1, 1)


@pytest.mark.parametrize("u, v", [(1, 2.0), (True, 2), (1.0, 2.0)])
def test_equal_keyed_objects_name_one_edge(u, v):
    g = Graph()
    g.add_edge(1, 2, w=1)
    g.add_edge(u, v, x=2)
    assert g._vko_edge_attr_dict_fast(1, 2) == {"w": 1, "x": 2}
    assert g.nodes_seq == 1


# add_edge forms endpoint keys in a buffer of its own (ints, short strs) or
# as text (the rest): either way an endpoint names the node add_node named.
@pytest.mark.parametrize("node", [
    7, -7, 2**63 - 1, -(2**63), 2**80, True, 3.0, 2.5, "a", "é" * 60, "x" * 200, "", (1, "t"), frozenset({4}),
])
def test_add_edge_endpoint_names_the_node_add_node_named(node):
    g = Graph()
    g.add_node(node)
    g.add_node("other")
    g.add_edge(node, "other")
    g.add_edge("other", node)
    g.add_edge(node, node)
    assert len(g) == 2 and g.nodes_seq == 2
    assert list(g)[0] is node
    assert has_edge(g, node, "other") and has_edge(g, node, node)


def test_live_dict_holds_callers_objects_and_store_holds_converted_values():
    g = Graph()
    data = [1, 2]
    g.add_edge(1, 2, data=data)
    assert g._vko_edge_attr_dict_fast(1, 2)["data"] is data
    # A copy of the store without live dicts reads the stored form back.
    h = Graph([(1, 2)])
    h.add_edge(1, 2, data=data, n=None, t=True)
    h._vko_sync_attrs_to_inner()
    fresh = Graph()
    fresh._vko_absorb_copy(h)
    assert fresh._vko_edge_attr_dict_fast(1, 2)["data"] is data


def test_keyword_names_are_allowed_as_attributes():
    g = Graph()
    g.add_edge(u_of_edge=1, v_of_edge=2, weight=1)
    g.add_node(node_for_adding=3, size=2)
    assert has_edge(g, 1, 2) and has_node(g, 3)


@pytest.mark.parametrize("call", [lambda g: g.add_node(), lambda g: g.add_edge(1)])
def test_missing_arguments(call):
    with pytest.raises(TypeError):
        call(Graph())


# ---------------------------------------------------------------------------
# Callbacks that touch the graph while it is being mutated


class Meddler:
    def __init__(self, graph):
        self.graph = graph
        self.errors = []

    def meddle(self):
        try:
            self.graph.add_node("intruder")
        except RuntimeError as e:
            self.errors.append(str(e))

    def __hash__(self):
        self.meddle()
        return 7

    def __eq__(self, other):
        return self is other

    def __repr__(self):
        self.meddle()
        return "Meddler()"


@pytest.mark.parametrize(
    "mutate",
    [
        lambda g, m: g.add_node(m),
        lambda g, m: g.add_edge(m, 1),
        lambda g, m: g.add_nodes_from([m]),
        lambda g, m: g.add_edges_from([(1, m)]),
        lambda g, m: g.remove_nodes_from([m]),
    ],
)
def test_reentrant_mutation_is_refused(mutate):
    g = Graph()
    m = Meddler(g)
    mutate(g, m)
    assert m.errors and all(e == "Already borrowed" for e in m.errors)
    assert not has_node(g, "intruder")


def test_generator_mutating_its_graph_is_refused():
    g = Graph()
    seen = []

    def edges():
        yield (1, 2)
        try:
            g.add_edge(3, 4)
        except RuntimeError as e:
            seen.append(str(e))
        yield (2, 3)

    g.add_edges_from(edges())
    assert seen == ["Already borrowed"]
    assert has_edge(g, 2, 3) and not has_node(g, 4)


# ---------------------------------------------------------------------------
# Constructor


def test_empty_constructor():
    g = Graph()
    assert g.graph == {}
    assert seqs(g) == (0, 0)
    assert g.name == ""


def test_graph_attributes_hold_exactly_the_keywords():
    g = Graph(None, name="n", color=1)
    assert g.graph == {"name": "n", "color": 1}
    assert list(g.graph) == ["name", "color"]


@pytest.mark.parametrize(
    "data",
    [
        [(1, 2), (2, 3)],
        ((1, 2), (2, 3)),
        iter([(1, 2), (2, 3)]),
        (e for e in [(1, 2), (2, 3)]),
        [(1, 2, {}), (3, 2)],
    ],
    ids=["list", "tuple", "iterator", "generator", "mixed"],
)
def test_constructor_edge_lists(data):
    g = Graph(data)
    assert has_edge(g, 1, 2) and has_edge(g, 2, 3)
    assert not has_edge(g, 1, 3)


def test_constructor_repeated_rows_merge_into_one_live_dict():
    g = Graph([(1, 2), (2, 1, {"w": 1}), (1, 2, {"x": 2})])
    d = g._vko_edge_attr_dict_fast(1, 2)
    assert d == {"w": 1, "x": 2}
    g._vko_sync_attrs_to_inner()


def test_constructor_keeps_no_caller_dict():
    row = {"w": 1}
    g = Graph([(1, 2, row)])
    d = g._vko_edge_attr_dict_fast(1, 2)
    assert d == row and d is not row
    row["w"] = 5
    assert d == {"w": 1}


@pytest.mark.parametrize("data", [5, iter([]), [], 3.5])
def test_constructor_inputs_without_nodes(data):
    g = Graph(data)
    assert seqs(g) == (0, 0)


def test_constructor_dict_input_adds_its_keys_as_nodes():
    g = Graph({1: [2], 3: [4]})
    assert has_node(g, 1) and has_node(g, 3)
    assert not has_node(g, 2)


def test_constructor_odd_tuples_become_nodes():
    g = Graph([(1, 2), (1, 2, 3, 4), (5, 6, 7), (8, 9)])
    assert has_node(g, (1, 2, 3, 4)) and has_node(g, (5, 6, 7))
    assert has_edge(g, 8, 9) and has_edge(g, 1, 2)


def test_constructor_from_graph_gives_an_empty_graph():
    src = Graph([(1, 2)])
    g = Graph(src)
    assert seqs(g) == (0, 0)
    assert not has_node(g, 1)


@pytest.mark.parametrize(
    "row, exc",
    [((None, 1), ValueError), (([1], 2), TypeError), ((1, [2]), TypeError)],
)
def test_constructor_bad_endpoints_fail_like_add_edge(row, exc):
    with pytest.raises(exc):
        Graph([(1, 2), row])


def test_constructor_iterator_error_propagates():
    def rows():
        yield (1, 2)
        raise KeyError("boom")

    with pytest.raises(KeyError):
        Graph(rows())


def test_subclass_constructor():
    class G(Graph):
        pass

    g = G([(1, 2)], name="s")
    assert type(g) is G and g.name == "s"
    assert has_edge(g, 1, 2)


def test_constructor_generator_of_exact_int_rows():
    rows = [(i, i + 1, {"w": i}) for i in range(10)]
    g = Graph(r for r in rows)
    for i in range(10):
        assert g._vko_edge_attr_dict_fast(i + 1, i) == {"w": i}


def test_constructor_generator_drops_rows_before_its_first_bad_row():
    g = Graph(r for r in [(1, 2), (1, 2, 3, 4, 5), (3, 4)])
    assert has_edge(g, 3, 4)
    assert not has_node(g, 1)


def test_constructor_generator_with_two_bad_rows():
    with pytest.raises(PlexanthError, match="Input is not a valid edge list"):
        Graph(r for r in [(1, 2), (1,), (3, 4), (None, 5)])


def test_constructor_mode_follows_the_thread_setting():
    vko.set_thread_compatibility_mode("hardened")
    try:
        g = Graph([(1, 2)])
    finally:
        vko.set_thread_compatibility_mode(None)
    assert all(r["mode"] == "hardened" for r in vko.decision_records(g))
    h = Graph(g)
    h.add_node(3)
    assert vko.decision_records(h)[-1]["mode"] == "hardened"
    assert vko.decision_records(Graph([(1, 2)]))[-1]["mode"] == "strict"


# ---------------------------------------------------------------------------
# Display objects as the read side shows them


def typed(objs):
    return [(type(o).__name__, o) for o in objs]


@pytest.mark.parametrize(
    "build, nodes",
    [
        (lambda g: [g.add_node(1), g.add_node(1.0), g.add_node(True)], [("int", 1)]),
        (lambda g: [g.add_node(True), g.add_node(1)], [("bool", True)]),
        (lambda g: [g.add_edge(2.0, 3), g.add_edge(2, 3.0)], [("float", 2.0), ("int", 3)]),
        (lambda g: [g.add_node(None)], [("NoneType", None)]),
    ],
)
def test_first_object_displays_the_node(build, nodes):
    g = Graph()
    build(g)
    assert typed(g) == nodes


def test_adjacency_override_for_an_equal_keyed_neighbour():
    g = Graph()
    g.add_node(1)
    assert not g._native_has_adj_py_keys()
    g.add_edge(0, 1.0)
    assert typed(g) == [("int", 1), ("int", 0)]
    assert typed(g.neighbors(0)) == [("float", 1.0)]
    assert typed(g.neighbors(1)) == [("int", 0)]
    assert g._native_has_adj_py_keys()


def test_constructor_walk_node_order_follows_input():
    g = Graph([(1, 2), (3, 4, 5, 6), (5, 6, {}), "x", (2, 7, {"w": 1})])
    assert list(g) == [1, 2, (3, 4, 5, 6), 5, 6, "x", 7]


def test_another_thread_is_refused_while_a_call_runs():
    import threading

    g = Graph()
    inside, release = threading.Event(), threading.Event()

    class Slow:
        def __repr__(self):
            inside.set()
            release.wait(10)
            return "Slow()"

    worker = threading.Thread(target=g.add_node, args=(Slow(),))
    worker.start()
    assert inside.wait(10)
    try:
        with pytest.raises(RuntimeError, match="Already borrowed"):
            g.add_edge(1, 2)
        with pytest.raises(RuntimeError, match="Already mutably borrowed"):
            g.nodes_seq
    finally:
        release.set()
        worker.join(10)
    assert g.nodes_seq == 1
    g.add_edge(1, 2)
    assert has_edge(g, 1, 2)
