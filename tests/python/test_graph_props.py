"""Graph: name and graph properties, _vko_absorb_copy, instance-dict
registration, override flags and the garbage collector."""
import gc
import weakref

import pytest

from graph_helpers import has_node
import quorbel_plexanth._vko as vko

Graph = vko.Graph


# ---------------------------------------------------------------------------
# name and graph


def test_name_reads_and_writes_the_graph_dict():
    g = Graph()
    assert g.name == ""
    g.graph["name"] = "x"
    assert g.name == "x"
    g.name = "y"
    assert g.graph["name"] == "y"


@pytest.mark.parametrize("value", [5, None, b"x"])
def test_name_setter_refuses_non_str(value):
    g = Graph()
    with pytest.raises(TypeError, match="argument 'value'"):
        g.name = value
    assert "name" not in g.graph


def test_name_getter_refuses_non_str_entry():
    g = Graph()
    g.graph["name"] = 5
    with pytest.raises(TypeError):
        g.name


def test_name_cannot_be_deleted():
    with pytest.raises(AttributeError):
        del Graph().name


def test_graph_is_one_dict_and_read_only():
    g = Graph(a=1)
    assert g.graph is g.graph
    with pytest.raises(AttributeError):
        g.graph = {}


# ---------------------------------------------------------------------------
# _vko_absorb_copy


def test_absorb_copy_takes_over_a_copy():
    src = Graph([(1, 2), (2, 3)], name="src")
    src.add_node(4, c=1)
    d = src._vko_edge_attr_dict_fast(1, 2)
    d["w"] = [1]
    g = Graph([("old", "edge")])
    g._vko_absorb_copy(src)
    assert g.graph == {"name": "src"} and g.graph is not src.graph
    copied = g._vko_edge_attr_dict_fast(1, 2)
    assert copied == {"w": [1]} and copied is not d
    assert copied["w"] is d["w"]
    assert has_node(g, 4) and not has_node(g, "old")
    assert (g.nodes_seq, g.edges_seq) == (0, 0)
    # The copy is independent of its source.
    g.add_edge(9, 10)
    assert not has_node(src, 9)


@pytest.mark.parametrize("other", [None, 5, {"a": 1}])
def test_absorb_copy_refuses_other_types(other):
    g = Graph([(1, 2)])
    with pytest.raises(TypeError, match="argument 'other'"):
        g._vko_absorb_copy(other)
    assert has_node(g, 1)


def test_absorb_copy_of_itself_is_refused():
    g = Graph([(1, 2)])
    with pytest.raises(TypeError, match="argument 'other'"):
        g._vko_absorb_copy(g)
    assert has_node(g, 1)


# ---------------------------------------------------------------------------
# Registration and override flags


class Sub(Graph):
    pass


def test_register_gc_dict_refuses_non_dicts():
    g = Sub()
    with pytest.raises(TypeError, match="argument 'dict'"):
        g._vko_register_gc_dict([1])


def test_register_gc_dict_first_wins_and_flags_set():
    g = Sub()
    assert g._vko_register_gc_dict(g.__dict__) is None
    assert g._vko_register_gc_dict({}) is None
    assert g._vko_set_private_node_override() is None
    assert g._vko_set_private_adj_override() is None


# ---------------------------------------------------------------------------
# Garbage collection


class Owner:
    def __init__(self, graph):
        self.graph = graph


def make_cycles(kind):
    g = Sub() if kind != "plain" else Graph()
    if kind == "plain":
        g.graph["self"] = g
    elif kind == "registered":
        g._vko_register_gc_dict(g.__dict__)
        g.me = g
    elif kind == "edge":
        g._vko_register_gc_dict(g.__dict__)
        g.add_edge(1, 2, back=g)
    elif kind == "node":
        # A graph is unhashable, so the cycle runs through a node that holds it.
        g.add_node(Owner(g))
        g.add_node(1, owner=g)
    return weakref.ref(g) if kind != "plain" else None, g


@pytest.mark.parametrize("kind", ["registered", "edge", "node"])
def test_cycles_through_subclass_instances_are_collected(kind):
    ref, g = make_cycles(kind)
    del g
    gc.collect()
    assert ref() is None


def test_cycle_through_graph_dict_is_collected():
    class Marker:
        pass

    marker = Marker()
    ref = weakref.ref(marker)
    g = Graph()
    g.graph["self"] = g
    g.graph["marker"] = marker
    del g, marker
    gc.collect()
    assert ref() is None


def test_many_collected_cycles_leave_no_graphs_behind():
    gc.collect()
    base = sum(1 for o in gc.get_objects() if isinstance(o, Graph))
    for i in range(100_000):
        g = Sub([(i, i + 1)])
        g._vko_register_gc_dict(g.__dict__)
        g.me = g
        g.add_edge(i, "x", back=g)
        del g
        if i % 10_000 == 0:
            gc.collect()
    gc.collect()
    assert sum(1 for o in gc.get_objects() if isinstance(o, Graph)) == base


def test_collector_during_mutation_is_harmless():
    g = Sub()
    g._vko_register_gc_dict(g.__dict__)
    g.me = g

    class Collects:
        def __hash__(self):
            gc.collect()
            return 11

        def __eq__(self, other):
            return self is other

    g.add_edge(Collects(), 1)
    ref = weakref.ref(g)
    del g
    gc.collect()
    assert ref() is None


def test_traverse_visits_the_registered_dict_once_per_reference():
    g = Sub()
    d = g.__dict__
    before = gc.get_referents(g).count(d)
    refs_before = __import__("sys").getrefcount(d)
    g._vko_register_gc_dict(d)
    g._vko_register_gc_dict(d)
    assert gc.get_referents(g).count(d) == before + 1
    assert __import__("sys").getrefcount(d) == refs_before + 1


def test_traverse_visits_owned_attribute_dicts():
    g = Graph()
    value = object()
    g.add_edge(1, 2, v=value)
    d = g._vko_edge_attr_dict_fast(1, 2)
    assert d in gc.get_referents(g)
    assert g.graph in gc.get_referents(g)


def test_graph_stays_usable_when_a_finaliser_reaches_it_after_collection():
    survivors = []

    class Finaliser:
        def __init__(self, g):
            self.g = g

        def __del__(self):
            survivors.append(self.g)

    g = Sub([(1, 2)])
    g._vko_register_gc_dict(g.__dict__)
    g.keeper = Finaliser(g)
    g.add_edge(1, 2, w=1)
    g._vko_edge_attr_dict_fast(1, 2)
    del g
    gc.collect()
    for h in survivors:
        # Whatever the collector cleared, the object answers without crashing.
        h._vko_edge_attr_dict_fast(1, 2)
        h.add_edge(3, 4)
        h._vko_sync_attrs_to_inner()
        h.name = "again"
    survivors.clear()
    gc.collect()


def test_released_graphs_release_every_object_they_held():
    import sys

    node, value, key = object(), object(), ("k", object())
    counts = [sys.getrefcount(o) for o in (node, value, key)]
    for i in range(20_000):
        g = Graph([(node, i, {"v": value})], name=value)
        g.add_node(key, v=value)
        g.add_edge(key, node, w=value)
        d = g._vko_edge_attr_dict_fast(node, i)
        g._native_broadcast_edge_attribute("b", value)
        g._vko_sync_attrs_to_inner()
        h = Graph()
        h._vko_absorb_copy(g)
        h.remove_node(node)
        g.clear()
        del g, h, d
    assert [sys.getrefcount(o) for o in (node, value, key)] == counts


# ---------------------------------------------------------------------------
# subclasses that hand their arguments on to the base __init__


@pytest.mark.parametrize("base", [vko.Graph, vko.DiGraph, vko.MultiGraph, vko.MultiDiGraph])
def test_subclass_init_may_call_the_base_init(base):
    class Named(base):
        def __init__(self, incoming_graph_data=None, **attr):
            super().__init__(incoming_graph_data, **attr)
            self.extra = "kept"

    g = Named([(1, 2), (2, 3)], name="n", colour="red")
    assert type(g) is Named and g.extra == "kept"
    assert list(g.edges) == [(1, 2), (2, 3)]
    assert g.graph == {"name": "n", "colour": "red"}
    # The base __init__ runs after construction and changes nothing.
    base.__init__(g, [(7, 8)], name="other")
    assert list(g.edges) == [(1, 2), (2, 3)] and g.graph["name"] == "n"
