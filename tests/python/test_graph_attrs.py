"""Graph: live edge dicts, attribute synchronisation and the bulk setters."""
import pytest

from graph_helpers import edge_dict
import quorbel_plexanth._vko as vko

Graph = vko.Graph


def triangle():
    # 1 - 2 - 3 - 1
    return Graph([(1, 2), (2, 3), (3, 1)])


# ---------------------------------------------------------------------------
# _vko_edge_attr_dict_fast


@pytest.mark.parametrize("u, v", [(1, 2), (2, 1), (True, 2), (1.0, 2.0), (2, True)])
def test_edge_dict_is_one_object_for_equal_keys(u, v):
    g = triangle()
    assert edge_dict(g, u, v) is edge_dict(g, 1, 2)


@pytest.mark.parametrize("u, v", [(1, 9), (9, 1), ("1", 2), (9, 10)])
def test_edge_dict_absent(u, v):
    g = triangle()
    g.add_node(9)
    assert edge_dict(g, u, v) is None


def test_edge_dict_reads_stored_attributes_sorted():
    g = Graph([(1, 2)])
    g.add_edges_from([(2, 3, {"b": 1, "a": None})])
    assert edge_dict(g, 2, 3) == {"b": 1, "a": None}


def test_edge_dict_survives_counter_moves():
    g = triangle()
    d = edge_dict(g, "x", "y")
    assert d is None
    d = edge_dict(g, 1, 2)
    g.add_node(7)
    g.add_edge(7, 1)
    assert edge_dict(g, 2, 1) is d


def test_edge_dict_unhashable_node_is_just_absent():
    assert triangle()._vko_edge_attr_dict_fast([1], 2) is None


# ---------------------------------------------------------------------------
# Synchronisation


def test_sync_accepts_edited_dicts():
    g = triangle()
    edge_dict(g, 1, 2)["w"] = 5
    assert g._vko_sync_edge_attrs_to_inner() is None
    assert g._vko_sync_edge_attrs_to_inner() is None
    assert g._vko_sync_attrs_to_inner() is None


class BadStr:
    def __str__(self):
        raise ArithmeticError("no text")


def test_sync_conversion_error_keeps_edges_dirty():
    g = triangle()
    d = edge_dict(g, 1, 2)
    d["w"] = BadStr()
    with pytest.raises(ArithmeticError):
        g._vko_sync_attrs_to_inner()
    with pytest.raises(ArithmeticError):
        g._vko_sync_edge_attrs_to_inner()
    d["w"] = 1
    g._vko_sync_edge_attrs_to_inner()


def test_node_conversion_error_is_raised_by_the_full_sync_only():
    g = triangle()
    g.add_node(1, bad=0)
    g._native_set_node_attribute_scalar({1: BadStr()}, "bad")
    g._vko_sync_edge_attrs_to_inner()
    with pytest.raises(ArithmeticError):
        g._vko_sync_attrs_to_inner()


# ---------------------------------------------------------------------------
# Bulk setters


def test_edge_scalar_setter_passes_over_unusable_keys():
    g = Graph([(1, 2)])
    g._native_set_edge_attribute_scalar({(1, 2): 5, (2, 9): 6, 3: 7, (1, 2, 3): 8}, "w")
    assert edge_dict(g, 1, 2) == {"w": 5}


def test_edge_scalar_setter_reversed_key_and_string_key():
    g = Graph([(1, 2), ("a", "b")])
    g._native_set_edge_attribute_scalar({(2, 1): 1, "ab": 2}, "w")
    assert edge_dict(g, 1, 2) == {"w": 1}
    assert edge_dict(g, "a", "b") == {"w": 2}


def test_edge_dict_setter_updates_existing_dict():
    g = Graph()
    g.add_edge(1, 2, keep=0)
    d = edge_dict(g, 1, 2)
    g._native_set_edge_attributes_dict({(1, 2): {"a": 1, "b": 2}})
    assert edge_dict(g, 1, 2) is d
    assert d == {"keep": 0, "a": 1, "b": 2}
    with pytest.raises((TypeError, ValueError)):
        g._native_set_edge_attributes_dict({(1, 2): 5})


def test_broadcast_edge_attribute_shares_the_value_object():
    g = triangle()
    value = [1]
    g._native_broadcast_edge_attribute("w", value)
    for u, v in [(1, 2), (2, 3), (3, 1)]:
        assert edge_dict(g, u, v)["w"] is value
    g._native_broadcast_edge_attribute("w", 0)
    assert edge_dict(g, 3, 2) == {"w": 0}


@pytest.mark.parametrize(
    "call",
    [
        lambda g: g._native_broadcast_node_attribute("c", 1),
        lambda g: g._native_broadcast_edge_attribute("c", 1),
        lambda g: g._native_set_node_attribute_scalar({1: "x"}, "c"),
        lambda g: g._native_set_edge_attribute_scalar({(1, 2): "x"}, "c"),
        lambda g: g._native_set_node_attributes_dict({1: {"c": 1}}),
        lambda g: g._native_set_edge_attributes_dict({(1, 2): {"c": 1}}),
    ],
)
def test_setters_on_an_empty_graph_do_nothing(call):
    g = Graph()
    assert call(g) is None
    assert (g.nodes_seq, g.edges_seq) == (0, 0)


@pytest.mark.parametrize(
    "call, argument, text",
    [
        (lambda g: g._native_set_node_attribute_scalar([1], "c"), "values", "'list' object cannot be converted to 'PyDict'"),
        (lambda g: g._native_set_edge_attribute_scalar({}, 5), "name", "'int' object is not an instance of 'str'"),
        (lambda g: g._native_set_edge_attributes_dict((1,)), "values", "'tuple' object cannot be converted to 'PyDict'"),
        (lambda g: g._native_broadcast_node_attribute(None, 1), "name", "'None' is not an instance of 'str'"),
    ],
)
def test_setter_argument_errors(call, argument, text):
    g = triangle()
    with pytest.raises(TypeError) as info:
        call(g)
    assert str(info.value) == f"argument '{argument}': {text}"


def test_setter_error_keeps_earlier_entries():
    g = triangle()

    class Exploding:
        def __hash__(self):
            return 1

        def __eq__(self, other):
            return False

        def __len__(self):
            return 2

        def __getitem__(self, i):
            raise LookupError("no item")

    values = {(1, 2): "x", Exploding(): "y"}
    with pytest.raises(LookupError):
        g._native_set_edge_attribute_scalar(values, "w")
    assert edge_dict(g, 1, 2) == {"w": "x"}


def test_setter_values_changed_during_walk():
    g = triangle()
    values = {}

    class Grower:
        def __hash__(self):
            return 3

        def __eq__(self, other):
            return self is other

        def __repr__(self):
            values["late"] = 1
            return "Grower()"

    values[Grower()] = 1
    with pytest.raises(BaseException, match="dictionary changed size during iteration"):
        g._native_set_node_attribute_scalar(values, "c")
