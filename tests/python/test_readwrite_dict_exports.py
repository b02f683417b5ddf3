"""Nested-dict exports of simple graphs: adjacency_dict_shared,
to_dict_of_dicts_undirected, to_dict_of_lists_undirected, to_edgelist_simple."""
import gc
import io
import random

import pytest

import quorbel_plexanth._vko as vko

EXPORTS = [vko.adjacency_dict_shared, vko.to_dict_of_dicts_undirected,
           vko.to_dict_of_lists_undirected, vko.to_edgelist_simple]


def triangle():
    g = vko.Graph()
    g.add_nodes_from([1, 2, 3])
    g.add_edge(2, 1)
    g.add_edge(3, 2, w=1)
    return g


def test_shared_dict_stays_until_a_counter_moves():
    g = triangle()
    a, b = vko.adjacency_dict_shared(g), vko.adjacency_dict_shared(g)
    assert a is b and all(a[n] is b[n] for n in a)
    assert a == {1: {2: {}}, 2: {1: {}, 3: {"w": 1}}, 3: {2: {"w": 1}}}
    g[1][2]["x"] = 5                       # a live edit moves no counter
    assert vko.adjacency_dict_shared(g) is a and a[2][1] == {"x": 5}
    g.add_edge(1, 3)
    c = vko.adjacency_dict_shared(g)
    assert c is not a and 3 in c[1] and 3 not in a[1]
    g.add_node(9)
    assert vko.adjacency_dict_shared(g)[9] == {}


def test_copies_are_independent_but_hold_the_live_dicts():
    g = triangle()
    d1, d2 = vko.to_dict_of_dicts_undirected(g), vko.to_dict_of_dicts_undirected(g)
    assert d1 is not d2 and d1[2] is not d2[2]
    assert d1[2][3] is g[2][3] is d2[3][2]
    del d1[2][3]
    assert 3 in g[2] and 3 in vko.to_dict_of_dicts_undirected(g)[2]
    shared = vko.adjacency_dict_shared(g)
    assert shared[2] is not d2[2]


@pytest.mark.parametrize("make, shared, lists, edges", [
    (lambda: vko.Graph(), {}, {}, []),
    (lambda: vko.Graph([("a", "a")]), {"a": {"a": {}}}, {"a": ["a"]}, [("a", "a", {})]),
    (lambda: _with_isolated(), {"x": {}, "a": {"b": {}}, "b": {"a": {}}}, {"x": [], "a": ["b"], "b": ["a"]},
     [("a", "b", {})]),
    (lambda: vko.DiGraph([("b", "a"), ("a", "b")]), {"b": {"a": {}}, "a": {"b": {}}}, {"b": ["a"], "a": ["b"]},
     [("b", "a", {}), ("a", "b", {})]),
])
def test_small_shapes(make, shared, lists, edges):
    g = make()
    assert vko.adjacency_dict_shared(g) == shared
    assert vko.to_dict_of_dicts_undirected(g) == shared
    assert vko.to_dict_of_lists_undirected(g) == lists
    assert vko.to_edgelist_simple(g) == edges


def _with_isolated():
    g = vko.Graph()
    g.add_node("x")
    g.add_edge("a", "b")
    return g


def test_one_dict_per_undirected_edge_two_per_arc_pair():
    g = vko.Graph([("u", "v")])
    d = vko.adjacency_dict_shared(g)
    assert d["u"]["v"] is d["v"]["u"]
    dg = vko.DiGraph([("u", "v"), ("v", "u")])
    d = vko.adjacency_dict_shared(dg)
    assert d["u"]["v"] is not d["v"]["u"]
    assert d["u"]["v"] is dg["u"]["v"] and d["v"]["u"] is dg["v"]["u"]


def test_edgelist_order_and_orientation():
    g = vko.Graph()
    g.add_nodes_from([1, 2, 3])
    g.add_edge(2, 1)
    g.add_edge(3, 2)
    live = g[1][2]
    out = vko.to_edgelist_simple(g)
    assert [(u, v) for u, v, _ in out] == [(1, 2), (2, 3)]
    assert out[0][2] is live


# The weight column and the store: every path gives the dict G[u][v] gives.
@pytest.mark.parametrize("export, pick", [
    (vko.adjacency_dict_shared, lambda r: r[1][2]),
    (vko.to_dict_of_dicts_undirected, lambda r: r[1][2]),
    (vko.to_edgelist_simple, lambda r: r[0][2]),
])
def test_weights_kept_outside_the_dicts_are_shown(export, pick):
    g = vko.Graph()
    g.add_weighted_edges_from([(1, 2, 0.5)])
    d = pick(export(g))
    assert d == {"weight": 0.5} and d is g[1][2]
    dg = vko.DiGraph()
    dg.add_weighted_edges_from([(1, 2, 0.5)])
    d = pick(export(dg))
    assert d == {"weight": 0.5} and d is dg[1][2]


@pytest.mark.parametrize("make", [
    lambda: vko.Graph([(1, 2, {"a": 1})]).copy(),
    lambda: vko.DiGraph([(1, 2, {"a": 1})]).copy(),
    lambda: vko.read_edgelist(io.StringIO("1 2 a=1\n")),
])
def test_first_export_makes_the_dict_the_graph_shows_later(make):
    g = make()
    first = next(iter(vko.adjacency_dict_shared(g).values()))
    d = next(iter(first.values()))
    assert d == {"a": 1} and d is g[next(iter(g))][next(iter(first))]


def test_edits_through_an_export_reach_the_store():
    g = vko.Graph()
    g.add_edge("a", "b", weight=1)
    g.add_edge("b", "c", weight=1)
    g.add_edge("a", "c", weight=5)
    vko.adjacency_dict_shared(g)["a"]["c"]["weight"] = 1.5
    assert vko.dijkstra_path_length(g, "a", "c") == 1.5
    dg = vko.DiGraph([("a", "c")])
    vko.to_edgelist_simple(dg)[0][2]["weight"] = 3
    assert vko.dijkstra_path_length(dg, "a", "c") == 3


@pytest.mark.parametrize("cls", [vko.MultiGraph, vko.MultiDiGraph])
def test_multigraphs_get_none(cls):
    g = cls([(1, 2)])
    assert [f(g) for f in EXPORTS] == [None] * 4


def test_non_graphs():
    assert vko.adjacency_dict_shared(3) is None
    for f in EXPORTS[1:]:
        with pytest.raises(TypeError, match="^expected Graph, DiGraph, MultiGraph, or MultiDiGraph$"):
            f(3)
    with pytest.raises(TypeError):
        vko.to_edgelist_simple()


def test_subclass_is_served():
    class G(vko.Graph):
        pass
    g = G([(1, 2)])
    assert vko.adjacency_dict_shared(g) == {1: {2: {}}, 2: {1: {}}}


def test_cache_is_collected_with_its_graph():
    g = vko.Graph([(1, 2)])
    d = vko.adjacency_dict_shared(g)
    d[1][2]["self"] = g                 # a cycle through the cache
    del g, d
    assert gc.collect() >= 1


# ---- against the classes' own views on seeded random graphs ----

@pytest.mark.parametrize("seed", range(6))
@pytest.mark.parametrize("directed", [False, True])
def test_exports_match_views(seed, directed):
    rng = random.Random(seed)
    g = vko.DiGraph() if directed else vko.Graph()
    g.add_nodes_from(rng.sample(range(40), 12))
    for _ in range(30):
        u, v = rng.randrange(40), rng.randrange(40)
        if rng.random() < 0.5:
            g.add_edge(u, v, weight=rng.random())
        else:
            g.add_edge(u, v)
    if rng.random() < 0.5:
        g.add_weighted_edges_from([(rng.randrange(40), rng.randrange(40), 1.0)])
    if not directed and g.number_of_edges():
        g.remove_edge(*next(iter(g.edges())))
    shared = vko.adjacency_dict_shared(g)
    copied = vko.to_dict_of_dicts_undirected(g)
    lists = vko.to_dict_of_lists_undirected(g)
    assert list(shared) == list(g) == list(copied) == list(lists)
    for u in g:
        assert list(shared[u]) == list(g[u]) == list(copied[u]) == lists[u]
        assert all(shared[u][v] is g[u][v] and copied[u][v] is g[u][v] for v in g[u])
    triples = vko.to_edgelist_simple(g)
    assert [(u, v) for u, v, _ in triples] == list(g.edges())
    assert all(d is g[u][v] for u, v, d in triples)


# ---- node-link and adjacency-data records ----

def nl(g, name="id", source="source", target="target"):
    return vko.node_link_data_simple(g, name, source, target)


def test_records_of_a_path():
    g = vko.Graph()
    g.add_nodes_from("abc")
    g.add_edge("b", "a", w=1)
    g.add_edge("c", "b")
    nodes, edges = nl(g)
    assert nodes == [{"id": "a"}, {"id": "b"}, {"id": "c"}]
    assert edges == [{"w": 1, "source": "a", "target": "b"}, {"source": "b", "target": "c"}]
    nodes, rows = vko.adjacency_data_simple(g, "id")
    assert nodes == [{"id": "a"}, {"id": "b"}, {"id": "c"}]
    assert rows == [[{"w": 1, "id": "b"}], [{"w": 1, "id": "a"}, {"id": "c"}], [{"id": "b"}]]
    assert rows[0][0] is not rows[1][0]


def test_records_share_values_and_keep_key_places():
    g = vko.Graph()
    tags = ["t"]
    g.add_node("a", id=0, tags=tags, z=1)
    g.add_edge("a", "a", source="old", data=tags)
    (rec,), (edge,) = nl(g)
    assert list(rec) == ["id", "tags", "z"] and rec["id"] == "a" and rec["tags"] is tags
    assert g.nodes["a"]["id"] == 0
    assert list(edge) == ["source", "data", "target"] and edge["source"] == "a" and edge["data"] is tags
    assert g["a"]["a"]["source"] == "old"
    # one key when source and target are the same text, bound to the target
    (_,), (edge,) = nl(g, source="k", target="k")
    assert edge["k"] == "a" and list(edge).count("k") == 1
    (_,), (row,) = vko.adjacency_data_simple(g, "id")
    assert row == [{"source": "old", "data": tags, "id": "a"}]   # self-loop once


def test_digraph_records_follow_insertion_order():
    g = vko.DiGraph()
    g.add_edge("b", "a", x=1)
    g.add_edge("a", "b")
    nodes, edges = nl(g, source="s", target="t")
    assert nodes == [{"id": "b"}, {"id": "a"}]
    assert edges == [{"x": 1, "s": "b", "t": "a"}, {"s": "a", "t": "b"}]
    assert vko.adjacency_data_simple(g, "n")[1] == [[{"x": 1, "n": "a"}], [{"n": "b"}]]


def test_records_show_attributes_kept_outside_the_dicts():
    g = vko.Graph()
    g.add_weighted_edges_from([(1, 2, 0.5)])
    assert nl(g)[1] == [{"weight": 0.5, "source": 1, "target": 2}]
    h = vko.Graph([(1, 2, {"a": 1})]).copy()
    h.nodes[1]["k"] = 2
    assert nl(h.copy()) == ([{"k": 2, "id": 1}, {"id": 2}], [{"a": 1, "source": 1, "target": 2}])


def test_records_refusals():
    assert nl(vko.Graph()) == ([], [])
    assert vko.adjacency_data_simple(vko.DiGraph(), "id") == ([], [])
    for cls in (vko.MultiGraph, vko.MultiDiGraph):
        assert nl(cls([(1, 2)])) is None and vko.adjacency_data_simple(cls([(1, 2)]), "id") is None
    with pytest.raises(TypeError, match="^expected Graph, DiGraph, MultiGraph, or MultiDiGraph$"):
        nl(5)
    for args, name in [((5, 1, "s", "t"), "name"), ((5, "n", 1, "t"), "source"), ((5, "n", "s", 1), "target")]:
        with pytest.raises(TypeError, match=f"'{name}'"):
            vko.node_link_data_simple(*args)
    with pytest.raises(TypeError, match="'id_'"):
        vko.adjacency_data_simple(vko.Graph(), 3)


def test_a_changed_shared_row_does_not_change_other_exports():
    g = triangle()
    live = g[2][3]
    shared = vko.adjacency_dict_shared(g)
    shared[2][3] = {"not": "live"}
    del shared[1][2]
    assert vko.to_edgelist_simple(g) == [(1, 2, {}), (2, 3, {"w": 1})]
    assert vko.to_edgelist_simple(g)[1][2] is live
    assert vko.node_link_data_simple(g, "id", "s", "t")[1][1] == {"w": 1, "s": 2, "t": 3}
    assert vko.to_dict_of_lists_undirected(g) == {1: [2], 2: [1, 3], 3: [2]}


def _relabel_weight(g):
    g[2][1]["w"] = 9


@pytest.mark.parametrize("edit", [
    lambda g: g.add_edge(3, 1),
    lambda g: g.remove_edge(2, 1),
    lambda g: g.remove_node(2),
    lambda g: g.add_node(4),
    lambda g: g.add_weighted_edges_from([(1, 3, 0.5)]),
    _relabel_weight,
    lambda g: vko.adjacency_dict_shared(g)[2].pop(1),
], ids=["add edge", "remove edge", "remove node", "add node", "weighted edge", "dict edited", "shared row edited"])
@pytest.mark.parametrize("cls", [vko.Graph, vko.DiGraph])
def test_a_repeated_edgelist_follows_every_edit(cls, edit):
    # The first call's walk is kept for the next ones: each edit must show.
    g = cls()
    g.add_nodes_from([1, 2, 3])
    g.add_edge(2, 1)
    g.add_edge(3, 2, w=1)
    vko.to_edgelist_simple(g)
    edit(g)
    for _ in range(2):
        triples = vko.to_edgelist_simple(g)
        assert [(u, v) for u, v, _ in triples] == list(g.edges())
        assert all(d is g[u][v] for u, v, d in triples)


def test_exports_while_another_call_holds_the_graph():
    """A node whose hash runs an export while the graph is held for reading
    (here: by the graph's own membership test) takes the uncached road."""
    seen = {}

    class Probe:
        def __init__(self, g):
            self.g = g

        def __hash__(self):
            g = self.g
            if g is not None and "ran" not in seen:
                seen["ran"] = True
                seen["dod"] = vko.to_dict_of_dicts_undirected(g)
                seen["edges"] = vko.to_edgelist_simple(g)
                seen["lists"] = vko.to_dict_of_lists_undirected(g)
                seen["shared"] = vko.adjacency_dict_shared(g)
            return 7

        def __eq__(self, other):
            return self is other

    g = vko.Graph()
    g.add_weighted_edges_from([("a", "b", 2.0)])
    probe = Probe(None)
    g.add_node(probe)
    probe.g = g
    seen.clear()
    assert probe in g
    assert seen["dod"] == {"a": {"b": {"weight": 2.0}}, "b": {"a": {"weight": 2.0}}, probe: {}}
    assert seen["edges"] == [("a", "b", {"weight": 2.0})]
    assert seen["lists"] == {"a": ["b"], "b": ["a"], probe: []}
    assert seen["shared"] is None       # not waited for
    assert g["a"]["b"] == {"weight": 2.0} and vko.adjacency_dict_shared(g)["a"]["b"] is g["a"]["b"]
