"""Weight probes, exporters and attribute extractors on Graph."""
import math

import pytest

import quorbel_plexanth._vko as vko


def weighted(*values, name="w"):
    g = vko.Graph()
    for i, v in enumerate(values):
        g.add_edge(i, i + 100, **({name: v} if v is not ... else {}))
    return g


@pytest.mark.parametrize(
    "value, negative, nonfinite, nonnumeric, negatively",
    [
        (-0.0, False, False, False, False),
        (-5e-324, True, False, False, True),
        ("-2", True, False, True, True),
        (-math.inf, False, True, False, True),
        ("-inf", False, True, True, True),
        ({"a": 1}, False, True, True, False),
        ("abc", False, True, True, False),
        ("nan", False, True, True, False),
        ("1e400", False, True, True, False),
        (5.0, False, False, False, False),
        ("1.5", False, False, True, False),
        (True, False, False, False, False),
        (-3, True, False, False, True),
    ],
)
def test_store_probes(value, negative, nonfinite, nonnumeric, negatively):
    g = weighted(1.0, value)
    assert vko.graph_has_negative_edge_weight(g, "w") is negative
    assert vko.graph_has_nonfinite_edge_weight(g, "w") is nonfinite
    assert vko.graph_has_nonnumeric_edge_weight(g, "w") is nonnumeric
    assert vko.is_negatively_weighted(g, "w") is negatively
    assert vko.graph_has_nonfinite_edge_weight_multigraph(g, "w") is None


def test_probes_pass_over_edges_without_the_attribute():
    g = weighted(..., ...)
    for probe in (vko.graph_has_negative_edge_weight, vko.graph_has_nonfinite_edge_weight,
                  vko.graph_has_nonnumeric_edge_weight):
        assert probe(g, "w") is False
    assert vko.graph_edge_weights_all_int(g, "w") is True
    assert vko.graph_edge_weights_all_int(weighted(True), "w") is False
    assert vko.graph_edge_weights_all_int(weighted(1, 2), "w") is True


def test_is_weighted():
    assert vko.is_weighted(vko.Graph()) is False
    g = vko.Graph()
    g.add_edge(1, 2)
    assert vko.is_weighted(g) is False
    assert vko.is_weighted(weighted(1, 2, name="weight")) is True
    assert vko.is_weighted(weighted(1, ..., name="weight")) is False
    with pytest.raises(TypeError):
        vko.is_weighted(g, None)


@pytest.mark.parametrize("value, nonunit", [(1, False), (1.0, False), (True, False), ("1", True), (2, True)])
def test_explicit_nonunit_weight_from_store_and_live_dicts(value, nonunit):
    g = weighted(1, value)
    # From the store (no dict handed out) ...
    assert vko.graph_has_explicit_nonunit_weight_fast(g, "w") is nonunit
    # ... and from a live dict edited since.
    g._vko_edge_attr_dict_fast(0, 100)["w"] = 7
    assert vko.graph_has_explicit_nonunit_weight_fast(g, "w") is True


def test_explicit_nonunit_comparison_errors():
    class BadNe:
        def __ne__(self, other):
            raise ValueError("no comparison")

    class BadBool:
        def __ne__(self, other):
            return self

        def __bool__(self):
            raise ValueError("no truth")

    g = vko.Graph()
    g.add_edge(1, 2)
    d = g._vko_edge_attr_dict_fast(1, 2)
    d["w"] = BadNe()
    assert vko.graph_has_explicit_nonunit_weight_fast(g, "w") is True
    d["w"] = BadBool()
    with pytest.raises(ValueError, match="no truth"):
        vko.graph_has_explicit_nonunit_weight_fast(g, "w")


def test_mirror_probes():
    g = vko.Graph()
    g.add_edge(1, 2)
    assert vko.graph_has_none_edge_attr_key(g) is False
    assert vko.graph_has_edge_attr(g, "w") is False
    assert vko.graph_has_any_edge_attrs(g) is False
    assert vko.graph_has_any_attrs(g) is False
    g._vko_edge_attr_dict_fast(1, 2)[None] = 5
    assert vko.graph_has_none_edge_attr_key(g) is True
    assert vko.graph_has_any_edge_attrs(g) is True
    h = vko.Graph()
    h.add_edge(1, 2, w=3)
    assert vko.graph_has_edge_attr(h, "w") is True
    h2 = vko.Graph()
    h2.add_node(1, colour="red")
    assert vko.graph_has_any_attrs(h2) is True
    assert vko.graph_has_any_edge_attrs(h2) is False


def test_generate_edgelist():
    g = vko.Graph()
    g.add_edge(0, 1, weight=1.0, color="red")
    assert vko.generate_edgelist_accel(g) == ["0 1 color=red;weight=1"]
    assert vko.generate_edgelist_accel(g, ",") == ["0,1,color=red;weight=1"]
    assert vko.generate_edgelist_accel(g, delimiter="::") == ["0::1::color=red;weight=1"]
    g.add_edge("a", 0)
    assert vko.generate_edgelist_accel(g)[1] == "0 str:1:a"
    with pytest.raises(TypeError):
        vko.generate_edgelist_accel(g, 3)


def test_graph_info():
    assert vko.graph_info_accel(vko.Graph()) == (
        "Type: Graph\nNumber of nodes: 0\nNumber of edges: 0\nAverage degree: 0.0000")
    g = vko.Graph([(1, 2), (2, 3)])
    assert vko.graph_info_accel(g).endswith("Average degree: 1.3333")


def test_adjacency_with_live_dicts():
    g = vko.Graph()
    g.add_edge("a", "b", w=1)
    g.add_edge("c", "c")
    live = g._vko_edge_attr_dict_fast("a", "b")
    adj = vko.vko_to_pz_adjacency(g)
    assert [(u, [v for v, _ in row]) for u, row in adj] == [("a", ["b"]), ("b", ["a"]), ("c", ["c"])]
    assert adj[0][1][0][1] is live and adj[1][1][0][1] is live
    assert adj[2][1][0][1] == {}


def test_dict_of_lists_and_attribute_extractors():
    g = vko.Graph()
    g.add_node(3, size=3)
    g.add_node(4, size=4)
    g.add_node(5)
    g.add_edge(3, 4, w=1.5)
    g.add_edge(4, 5, w=True)
    g.add_edge(5, 3)
    assert vko.to_dict_of_lists_accel(g) == {3: [4, 5], 4: [3, 5], 5: [4, 3]}
    assert vko.get_node_attributes_accel(g, "size") == {3: "3", 4: "4"}
    assert vko.get_edge_attributes_accel(g, "w") == {(3, 4): "1.5", (4, 5): "true"}
    native = vko.get_edge_attributes_native(g, "w")
    assert native == {(3, 4): 1.5, (4, 5): True} and type(native[(4, 5)]) is bool
    g.add_edge(3, 3, w="heavy")
    assert vko.get_edge_attributes_native(g, "w") is None


def test_native_attributes_decline_while_edges_are_dirty():
    g = vko.Graph()
    g.add_edge(1, 2, w=1)
    g._vko_edge_attr_dict_fast(1, 2)["w"] = 2
    assert vko.get_edge_attributes_native(g, "w") is None
    g._vko_sync_edge_attrs_to_inner()
    assert vko.get_edge_attributes_native(g, "w") == {(1, 2): 2}


def test_non_graph_arguments():
    for fn in (vko.to_dict_of_lists_accel, vko.graph_info_accel, vko.vko_to_pz_adjacency):
        with pytest.raises(TypeError, match="expected Graph, DiGraph, MultiGraph, or MultiDiGraph"):
            fn({})
