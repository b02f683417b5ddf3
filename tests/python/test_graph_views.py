"""Live views of Graph: G.nodes, G.edges, G.degree, G.adj and G[u]."""
import gc
import pickle
import random

import pytest

import quorbel_plexanth as qp
import quorbel_plexanth._vko as vko
from graph_helpers import model_edges, sentinel_ref
from plexanth.exception import NodeNotFound, PlexanthError


@pytest.fixture
def g12():
    G = vko.Graph()
    G.add_edge(1, 2)
    return G


def small():
    G = vko.Graph()
    G.add_nodes_from([1, 2, 3])
    G.add_edge(3, 1, w=7)
    G.add_edge(1, 2)
    return G


# ---------------------------------------------------------------- registration

def test_classes_are_module_attributes_and_not_abc_registered():
    import collections.abc as abc
    for name in ("NodeView", "EdgeView", "DegreeView", "AdjacencyView", "AtlasView", "NodeIterator"):
        assert hasattr(vko, name)
    assert not isinstance(vko.Graph().nodes, abc.Set)
    assert not isinstance(vko.Graph().adj, abc.Mapping)
    for cls in (vko.NodeView, vko.EdgeView, vko.DegreeView):
        with pytest.raises(TypeError):
            cls()


def test_import_and_iterators_raise_no_warning():
    import subprocess
    import sys
    code = "import quorbel_plexanth as q; G = q.Graph([(1, 2)]); list(G.nodes(data=True)); list(G.degree)"
    r = subprocess.run([sys.executable, "-W", "error", "-c", code], capture_output=True, text=True)
    assert r.returncode == 0, r.stderr


# ---------------------------------------------------------------- NodeView

@pytest.mark.parametrize("nodes, text", [
    ([1, "a"], "NodeView(('1', 'str:1:a'))"),
    ([5], "NodeView(('5'))"),
    ([], "NodeView(())"),
])
def test_node_view_repr(nodes, text):
    G = vko.Graph()
    G.add_nodes_from(nodes)
    assert repr(G.nodes) == text
    assert str(G.nodes) == text


def test_node_view_basics():
    G = small()
    G.add_node(4, color="red")
    v = G.nodes
    assert len(v) == 4 and bool(v) and not bool(vko.Graph().nodes)
    assert list(v) == [1, 2, 3, 4]
    assert v[4] is G.nodes[4] and v[4] == {"color": "red"}
    assert (True in v, 1.0 in v, "1" in v) == (True, True, False)
    assert v[True] is v[1]
    assert v.get(True) is v[1]
    assert v.get(9) is None and v.get(9, 0) == 0 and v.get([1]) is None
    with pytest.raises(TypeError):
        v[[1]]
    with pytest.raises(TypeError):
        [1] in v
    assert v.keys() == [1, 2, 3, 4]
    assert v.values() == [{}, {}, {}, {"color": "red"}]
    assert list(v.items()) == list(zip([1, 2, 3, 4], v.values()))
    assert G.nodes != G.nodes and v == v


def test_node_view_missing_lookups():
    G = vko.Graph()
    v = G.nodes
    for _ in range(2):
        with pytest.raises(KeyError) as e:
            v["x"]
        assert e.value.args == ("x",)
    G.add_node("x")
    assert v["x"] == {}
    for i in range(9):
        with pytest.raises(KeyError):
            v[100 + i]


@pytest.mark.parametrize("call, expected", [
    (lambda v: list(v(data=True)), [(1, {}), (2, {"c": 1})]),
    (lambda v: list(v(data="c")), [(1, None), (2, 1)]),
    (lambda v: list(v(data="c", default=0)), [(1, 0), (2, 1)]),
    (lambda v: list(v(True)), [(1, {}), (2, {"c": 1})]),
    (lambda v: list(v(data=False)), [1, 2]),
    (lambda v: list(v.data()), [(1, {}), (2, {"c": 1})]),
    (lambda v: list(v.data(False)), [(1, {}), (2, {"c": 1})]),
    (lambda v: list(v.data("c", 5)), [(1, 5), (2, 1)]),
    (lambda v: list(v(data="")), [(1, None), (2, None)]),
])
def test_node_view_data_selections(call, expected):
    G = vko.Graph()
    G.add_node(1)
    G.add_node(2, c=1)
    assert call(G.nodes) == expected


@pytest.mark.parametrize("bad", [1, 0, 5, 1.5, [True]])
def test_data_must_be_bool_or_str(bad):
    with pytest.raises(TypeError, match="data must be True, False, or a string attribute name"):
        vko.Graph().nodes(data=bad)
    with pytest.raises(TypeError, match="data must be True, False, or a string attribute name"):
        vko.Graph().edges(data=bad)


def test_node_items_reuse_one_dict_per_node_set():
    G = small()
    a, b = G.nodes.items(), G.nodes.items()
    assert list(a) == list(b)
    G.add_edge(1, 2, w=1)
    assert G.nodes.items() == a
    G.add_node(9)
    assert len(G.nodes.items()) == 4 and len(a) == 3


def test_node_view_live_dicts():
    G = small()
    d = G.nodes[1]
    d["x"] = 1
    assert list(G.nodes(data="x")) == [(1, 1), (2, None), (3, None)]
    assert dict(G.nodes(data=True))[1] is d


@pytest.mark.parametrize("change, text", [
    (lambda G: G.add_node(99), "dictionary changed size during iteration"),
    (lambda G: (G.add_node(99), G.remove_node(3)), "dictionary keys changed during iteration"),
])
@pytest.mark.parametrize("make", [
    lambda G: iter(G.nodes(data=True)),
    lambda G: iter(G.edges(data="w")),
    lambda G: iter(G.edges),
])
def test_guard_texts(make, change, text):
    G = small()
    G.add_edges_from([(2, 3), (3, 4)])
    it = make(G)
    next(it)
    change(G)
    with pytest.raises(RuntimeError, match=text):
        next(it)
    with pytest.raises(RuntimeError, match=text):
        next(it)


def test_guard_ignores_edges_and_attrs_and_exhaustion():
    G = small()
    it = iter(G.nodes(data=True))
    next(it)
    G.add_edge(2, 3)
    G.nodes[1]["y"] = 2
    assert [n for n, _ in it] == [2, 3]
    G.add_node(50)
    with pytest.raises(StopIteration):
        next(it)


def test_plain_node_iteration_uses_dict_guard():
    G = small()
    it = iter(G.nodes)
    next(it)
    G.add_node(42)
    with pytest.raises(RuntimeError, match="dictionary changed size during iteration"):
        next(it)


# ---------------------------------------------------------------- set operators

@pytest.mark.parametrize("expr, expected", [
    (lambda G: G.nodes | [1], {1}),
    (lambda G: G.nodes & [1], set()),
    (lambda G: G.nodes - [1], set()),
    (lambda G: G.edges ^ [], set()),
    (lambda G: [1, 2] - G.nodes, {1, 2}),
])
def test_set_ops_empty_graph(expr, expected):
    r = expr(vko.Graph())
    assert type(r) is set and r == expected


def test_set_ops_with_nodes_and_edges(g12):
    G = g12
    assert G.nodes | {5} == {1, 2, 5}
    r = G.nodes & [1.0]
    assert r == {1} and type(next(iter(r))) is int
    r = {1.0} & G.nodes
    assert type(next(iter(r))) is int
    r = {1.0} | G.nodes
    assert {type(x) for x in r} == {int}
    assert [1.0] - G.nodes == set()
    assert G.nodes(data=True) & {1} == {1}
    assert G.edges | set() == {(1, 2)}
    assert G.edges & {(2, 1)} == set()
    assert G.edges - {(2, 1)} == {(1, 2)}
    assert {(2, 1)} - G.edges == {(2, 1)}
    assert G.edges(data=True) | set() == {(1, 2)}
    assert G.nodes ^ G.nodes == set() and G.edges - G.edges == set()
    assert "ab" | G.nodes == {1, 2, "a", "b"}
    assert G.nodes | (x for x in [5, 6]) == {1, 2, 5, 6}


def test_set_ops_xor_and_errors():
    G = vko.Graph()
    G.add_nodes_from([4, 5])
    assert [3, 3, 4] ^ G.nodes == {5, 3}
    for expr in (lambda: G.nodes | 5, lambda: 5 | G.nodes, lambda: G.edges - None, lambda: None - G.edges):
        with pytest.raises(TypeError):
            expr()
    with pytest.raises(TypeError):
        G.nodes | [[1]]

    def gen():
        yield 1
        raise ValueError("boom")
    with pytest.raises(ValueError, match="boom"):
        G.nodes & gen()


def test_set_op_reentrant_mutation_fails_cleanly():
    G = small()

    def gen():
        yield 1
        G.add_node(77)
    with pytest.raises(RuntimeError, match="Already borrowed"):
        G.nodes | gen()
    assert 77 not in G and len(G) == 3


class Sneaky:
    """A node whose equality test changes the graph it is looked up in."""

    def __init__(self, graph):
        self.graph = graph

    def __hash__(self):
        return hash(1)

    def __eq__(self, other):
        self.graph.add_node("sneaky")
        return False


def test_reentrant_key_code_meets_the_borrow():
    G = small()
    with pytest.raises(RuntimeError, match="Already borrowed"):
        G.nodes & [Sneaky(G)]
    assert "sneaky" not in G and len(G) == 3


# ---------------------------------------------------------------- EdgeView

def test_edge_view_order_len_repr():
    G = small()
    assert list(G.edges) == [(1, 3), (1, 2)]
    assert repr(G.edges) == "EdgeView(2 edges)" == str(G.edges)
    E = vko.Graph()
    assert (len(E.edges), bool(E.edges), repr(E.edges), list(E.edges(data=True))) == (0, False, "EdgeView(0 edges)", [])
    G.add_edge(5, 5)
    assert list(G.edges)[-1] == (5, 5) and len(G.edges) == 3
    assert G.edges is not G.edges and G.edges() is not G.edges()


@pytest.mark.parametrize("kwargs, expected", [
    (dict(nbunch=[2]), [(1, 2)]),
    (dict(nbunch=[]), []),
    (dict(nbunch=[7]), []),
    (dict(nbunch=[2, 1]), [(1, 2)]),
    (dict(nbunch=[2], data="w", default=0), [(1, 2, 0)]),
])
def test_edge_view_nbunch(g12, kwargs, expected):
    assert g12.edges(**kwargs) == expected


def test_edge_view_nbunch_errors_and_order(g12):
    with pytest.raises(TypeError):
        g12.edges(nbunch=2)
    with pytest.raises(TypeError, match="not iterable"):
        g12.edges(nbunch=5, data=5)
    G = small()
    assert G.edges(nbunch=[3]) == [(1, 3)]


def test_edge_view_data_values():
    G = vko.Graph()
    G.add_edge(1, 2)
    G.add_edge(2, 3, w=None)
    assert list(G.edges(data="w", default=0)) == [(1, 2, 0), (2, 3, None)]
    (u, v, d), _ = list(G.edges(data=True))
    assert d is G[u][v] is G.edges[u, v]
    d["w"] = 4
    assert G.edges[1, 2]["w"] == 4
    G.edges[2, 3]["w"] = 5
    G._vko_sync_attrs_to_inner()
    assert G.size(weight="w") == 9


def test_all_data_cache_reuse_and_guard():
    G = small()
    first = next(iter(G.edges(data=True)))
    assert next(iter(G.edges(data=True))) is first
    G.add_edge(2, 3)
    assert next(iter(G.edges(data=True))) is not first
    assert len(list(G.edges(data=True))) == 3
    it = iter(G.edges(data=True))
    next(it)
    G.add_edge(1, 99)
    with pytest.raises(RuntimeError, match="dictionary changed size during iteration"):
        next(it)


def test_snapshot_not_affected_by_later_edits():
    G = vko.Graph()
    G.add_edge(1, 2, w=1)
    it = iter(G.edges(data="w"))
    G[1][2]["w"] = 9
    assert next(it) == (1, 2, 1)


# ---------------------------------------------------------------- item access / membership

@pytest.mark.parametrize("key, exc, text", [
    ((1, 3), KeyError, "The edge (1, 3) is not in the graph."),
    ([1, 3], KeyError, "The edge [1, 3] is not in the graph."),
    (slice(0, 2), PlexanthError, r"EdgeView does not support slicing, try list\(G.edges\)\[0:2:None\]"),
    (5, TypeError, "cannot unpack non-iterable int object"),
    ((1,), ValueError, r"not enough values to unpack \(expected 2, got 1\)"),
    ((x for x in [1, 2, 3]), ValueError, r"too many values to unpack \(expected 2"),
    (([1], 2), TypeError, "unhashable"),
    ((9, [1]), KeyError, "The edge"),
    ((1, [1]), TypeError, "unhashable"),
])
def test_edge_item_errors(g12, key, exc, text):
    with pytest.raises(exc, match=text if exc is not KeyError else None) as e:
        g12.edges[key]
    if exc is KeyError:
        assert e.value.args[0] == text if text.endswith(".") else text in e.value.args[0]


def test_edge_item_access(g12):
    G = g12
    d = G.edges[1, 2]
    assert d is G.edges[2, 1] is G[1][2] is G.edges(data=True)[1, 2]
    G.add_edge("a", "b")
    assert G.edges["ab"] is G["a"]["b"]


@pytest.mark.parametrize("spec, expected", [
    ((1, 2), True), ((2, 1), True), ((1, 2, {"w": 3}), True), ((1,), False), ((), False),
    ([1, 2], True), ([1, 2, 3], True), ("a", False), ((1.0, 2), True), ((True, 2), True),
    ((9, [1]), False), ((1, 3), False),
])
def test_edge_membership(g12, spec, expected):
    assert (spec in g12.edges) is expected
    assert (spec in g12.edges(data="w")) is expected


@pytest.mark.parametrize("spec", [5, None, ([1], 2), (1, [1])])
def test_edge_membership_errors(g12, spec):
    with pytest.raises(TypeError):
        spec in g12.edges


def test_item_access_through_adjacency_override():
    class Sub(vko.Graph):
        pass

    G = Sub()
    G.add_edge(1, 2)
    G._vko_register_gc_dict(G.__dict__)
    G._vko_set_private_adj_override()
    G.__dict__["_vko_private_adj_override"] = {1: {2: {"x": 1}}, 3: None}
    assert G.edges[1, 2] == {"x": 1}
    for key in [(1, 5), (3, 1), (9, 9)]:
        with pytest.raises(KeyError, match="is not in the graph"):
            G.edges[key]
    assert list(G.edges) == [(1, 2)]


def test_dict_membership_follows_dict_slicing(g12):
    import sys
    if sys.version_info < (3, 12):
        with pytest.raises(TypeError, match="slice"):
            {1: 2} in g12.edges
    else:
        assert ({1: 2} in g12.edges) is False


def test_contains_edge_spec(g12):
    assert g12.edges.contains_edge_spec((1, 2)) and not g12.edges.contains_edge_spec(edge=(1, 5))


# ---------------------------------------------------------------- DegreeView

def test_degree_view():
    G = vko.Graph()
    assert (len(G.degree), bool(G.degree), list(G.degree), repr(G.degree)) == (0, False, [], "DegreeView({})")
    G.add_edges_from([(1, 2), (2, 3), (1, 1)])
    assert repr(G.degree) == "DegreeView({1: 3, 2: 2, 3: 1})"
    assert G.degree[1] == 3 and G.degree[True] == 3 and G.degree[1.0] == 3
    v = G.degree
    assert v() is v and v(weight="w") is v
    assert v(2) == 2 and v([3, 1, 3]) == [(3, 1), (1, 3), (3, 1)]
    with pytest.raises(NodeNotFound, match="The node '1' is not in the graph."):
        G.degree["1"]
    with pytest.raises(NodeNotFound, match="The node 9 is not in the graph."):
        v(9)
    with pytest.raises(NodeNotFound, match=r"The node 9 is not in the graph."):
        v([1, 9])
    with pytest.raises(NodeNotFound, match=r"The node 5 is not in the graph."):
        v(5.0 if False else 5)
    with pytest.raises(NodeNotFound, match="The node \\[1\\] is not in the graph."):
        G.degree[[1]]
    with pytest.raises(TypeError):
        v(1, 2, 3)
    it = iter(G.degree)
    G.add_node(9)
    assert list(it) == [(1, 3), (2, 2), (3, 1)]


# ---------------------------------------------------------------- AdjacencyView / AtlasView

def test_adjacency_view():
    G = vko.Graph()
    assert repr(G.adj) == "AdjacencyView(0 nodes)" and not G.adj
    G.add_edges_from([(1, 2), (2, 3)])
    assert G.adj is G.adj and repr(G.adj) == "AdjacencyView(3 nodes)" and len(G.adj) == 3
    assert list(G.adj) == [1, 2, 3]
    assert (True in G.adj, "1" in G.adj, [1] in G.adj, 7 in G.adj) == (True, False, False, False)
    with pytest.raises(KeyError) as e:
        G.adj[7]
    assert e.value.args == (7,)
    it = iter(G.adj)
    G.add_node(9)
    assert list(it) == [1, 2, 3]
    other = vko.AdjacencyView(G)
    assert other is not G.adj and list(other[2]) == [1, 3]
    with pytest.raises(TypeError, match="graph"):
        vko.AdjacencyView(5)
    long_name = "x" * 200
    G.add_node(long_name)
    assert long_name in G.adj


def test_atlas_view_mapping(g12):
    G = g12
    a = G[1]
    assert a == {2: {}} and a == G[1] and a != {3: {}}
    with pytest.raises(TypeError):
        a < a
    with pytest.raises(TypeError):
        hash(a)
    assert repr(a) == "AtlasView({2: {}})" and str(a) == "{2: {}}"
    assert G[1][2] is G.edges[1, 2]
    assert a.get(9) is None and a.get(9, 0) == 0
    with pytest.raises(TypeError):
        a.get([1])
    with pytest.raises(TypeError, match="'AtlasView' object does not support item assignment"):
        a[3] = {}
    with pytest.raises(NotImplementedError, match="can't delete item"):
        del a[2]
    c = a.copy()
    assert c[2] == a[2] and c[2] is not a[2]
    assert list(a.keys()) == [2] and list(a.items()) == [(2, {})] and list(a.values()) == [{}]
    with pytest.raises(KeyError):
        vko.AtlasView(G, 9)
    with pytest.raises(TypeError, match="graph"):
        vko.AtlasView(5, 1)
    assert vko.AtlasView(G, 1) == a


def test_atlas_view_self_loop_and_edits():
    G = vko.Graph()
    G.add_edge(1, 1)
    G.add_edge(1, 2)
    assert len(G[1]) == 2 and list(G[1]) == [1, 2]
    G[1][2]["w"] = 6
    G._vko_sync_attrs_to_inner()
    assert G.size(weight="w") == 7  # the self-loop weighs 1


def test_atlas_view_pinned_and_unpinned():
    G = vko.Graph()
    G.add_edge(1, 2)
    a = G[1]
    list(a)
    G.add_edge(1, 3)
    assert 3 in a and len(a) == 2
    G.remove_edge(1, 2)
    assert list(a) == [3]
    G.clear()
    assert list(a) == [3]
    H = vko.Graph()
    H.add_edge(1, 2)
    b = H[1]
    H.remove_node(1)
    assert len(b) == 0 and 2 not in b
    with pytest.raises(KeyError) as e:
        b[2]
    assert e.value.args == (2,)
    with pytest.raises(KeyError) as e:
        list(b)
    assert e.value.args == ("1",)


@pytest.mark.parametrize("nodes", [(0, 1, 2, 3), (-5, 2**63 - 1, -2**63, 10**12)])
def test_int_row_views_come_and_go(nodes):
    # A G[u] view is made and dropped per G[u][v] (its memory kept for the next one);
    # an int row node's key is written only once a read needs it (a stale index).
    a, b, c, d = nodes
    G = vko.Graph([(a, b), (b, c), (c, a), (d, d), (d, a)])
    held = {u: G[u] for u in G}
    for gone in (None, c):
        unpinned = {u: G[u] for u in G}
        if gone is not None:
            G.remove_node(gone)
            del held[gone]
            assert len(unpinned[gone]) == 0 and b not in unpinned[gone]
            with pytest.raises(KeyError) as e:
                list(unpinned[gone])
            assert e.value.args == (str(gone),)
        for u, v in list(G.edges()):
            assert G[u][v] is G.get_edge_data(u, v) is G[v][u]
        for views in (unpinned, held):
            for u, row in views.items():
                if u == gone:
                    continue
                assert len(row) == len(G.adj[u]) and all(v in row for v in G.adj[u])
                assert [row[v] is G[u][v] for v in G.adj[u]] == [True] * len(G.adj[u])
                assert list(row) == list(G.adj[u])
                with pytest.raises(KeyError) as e:
                    row["absent"]
                assert e.value.args == ("absent",)


def test_atlas_view_subclass_instances_stay_their_own():
    class Row(vko.AtlasView):
        pass

    G = vko.Graph([(1, 2), (2, 3)])
    mine = [Row(G, 2) for _ in range(20)]
    for _ in range(3):
        views = [G[u] for u in (1, 2, 3) for _ in range(10)]
        assert {type(r) for r in views} == {vko.AtlasView}
        del views
    assert all(type(r) is Row and dict(r) == {1: {}, 3: {}} for r in mine)
    del mine
    gc.collect()
    assert type(G[1]) is vko.AtlasView and dict(G[1]) == {2: {}}


def test_atlas_view_pickles(g12):
    g12[1][2]["w"] = 1
    data = pickle.dumps(g12[1])
    assert b"_reconstruct_atlas_view" in data
    back = pickle.loads(data)
    assert dict(back) == {2: {"w": 1}}
    with pytest.raises(TypeError):
        back[3] = 1
    assert g12[1].__reduce__()[0] is qp._reconstruct_atlas_view


# ---------------------------------------------------------------- collection

def test_views_of_collected_graph_are_freed():
    G = vko.Graph()
    G.add_edge(1, 2)
    adj = G.adj
    adj[1]
    G.graph["self"] = G.adj
    views = [G.nodes, G.edges, G.degree, G[1], iter(G.nodes(data=True))]
    G.graph["views"] = views
    ref = sentinel_ref(G)
    del G, adj, views
    gc.collect()
    assert ref() is None


def test_cycle_through_adj_is_collected():
    G = vko.Graph()
    G.add_edge(1, 2)
    view = vko.AdjacencyView(G)
    G.graph["adj"] = view
    G.graph["row"] = G.adj[1]
    list(G.graph["row"])
    ref = sentinel_ref(G)
    del G, view
    gc.collect()
    assert ref() is None


# ---------------------------------------------------------------- oracle

def model_graph(seed, kind):
    rng = random.Random(seed)
    n = rng.randrange(1, 25)
    names = list(range(n)) if kind == "int" else [f"n{i}" for i in range(n)]
    rng.shuffle(names)
    G = vko.Graph()
    adj = {}
    for _ in range(rng.randrange(0, 60)):
        op = rng.random()
        u, v = rng.choice(names), rng.choice(names)
        if op < 0.7:
            G.add_edge(u, v, w=rng.randrange(5))
            adj.setdefault(u, {})
            adj.setdefault(v, {})
            if v not in adj[u]:
                adj[u][v] = {}
                adj[v][u] = adj[u][v]
            adj[u][v]["w"] = G[u][v]["w"]
        elif op < 0.8:
            G.add_node(u)
            adj.setdefault(u, {})
        elif op < 0.9 and u in adj and v in adj[u]:
            G.remove_edge(u, v)
            del adj[u][v]
            adj[v].pop(u, None)
        elif u in adj:
            G.remove_node(u)
            for x in adj.pop(u):
                if x != u:
                    del adj[x][u]
    return G, adj


@pytest.mark.parametrize("seed", range(30))
@pytest.mark.parametrize("kind", ["int", "str"])
def test_views_match_dict_of_dicts_model(seed, kind):
    G, adj = model_graph(seed, kind)
    assert list(G.nodes) == list(adj)
    edges = model_edges(adj)
    assert list(G.edges) == edges
    assert [(u, v, d["w"]) for u, v, d in G.edges(data=True)] == [(u, v, adj[u][v]["w"]) for u, v in edges]
    assert list(G.edges(data="w")) == [(u, v, adj[u][v]["w"]) for u, v in edges]
    assert list(G.degree) == [(u, len(r) + (u in r)) for u, r in adj.items()]
    for u, row in adj.items():
        assert G[u] == row and list(G.adj[u]) == list(row) and len(G[u]) == len(row)
        for v in row:
            assert (u, v) in G.edges and G.edges[u, v] is G[u][v]
    assert len(G.edges) == len(edges)
    rng = random.Random(seed)
    bunch = rng.sample(list(adj), min(3, len(adj)))
    keep = set(bunch)
    assert G.edges(nbunch=bunch) == [(u, v) for u, v in edges if u in keep or v in keep]
    assert G.degree(bunch) == [(u, len(adj[u]) + (u in adj[u])) for u in bunch]
    assert G.nodes | bunch == set(adj) and G.nodes - bunch == set(adj) - keep


@pytest.mark.parametrize("seed", range(12))
def test_edge_view_nbunch_is_the_whole_listing_filtered(seed):
    # Seeded graphs with self-loops, removed nodes and mixed node types: a
    # bunch's listing is the whole listing's edges that touch the bunch, in
    # the same order and orientation, with the same data.
    rng = random.Random(seed)
    nodes = list(range(30)) + ["a", "b", (1, 2)]
    G = vko.Graph()
    for _ in range(80):
        G.add_edge(rng.choice(nodes), rng.choice(nodes), w=rng.randrange(9))
    for x in rng.sample(nodes, 4):
        if x in G:
            G.remove_node(x)
    present = list(G)
    for size in (1, 2, 5, len(present)):
        bunch = rng.sample(present, min(size, len(present))) + ["absent"]
        inside = set(bunch)
        for kwargs in ({}, {"data": True}, {"data": "w"}, {"data": "z", "default": 0}):
            whole = list(G.edges(**kwargs))
            expected = [e for e in whole if e[0] in inside or e[1] in inside]
            assert list(G.edges(nbunch=bunch, **kwargs)) == expected, (bunch, kwargs)
    # Live dicts handed out through a bunch listing reach the store readers.
    u, v, d = list(G.edges(nbunch=[present[0]], data=True))[0]
    d["w"] = 1000
    assert G.size(weight="w") == sum(x for _, _, x in G.edges(data="w"))
    assert G.get_edge_data(u, v)["w"] == 1000


def mixed_store_graph(live):
    """Edges whose attributes live only in the store (compact single weights,
    a map of several entries, none at all) or in the weight column under two
    names; with `live`, one edge's dict has been handed out and edited."""
    G = qp.Graph()
    G.add_edges_from([(0, 1, {"w": 1.5}), (1, 2, {"w": 7}), (2, 0, {"w": True})])
    G.add_edges_from([(2, 3, {"w": "x", "tag": [1]}), (3, 4)])
    G.add_weighted_edges_from([(4, 5, 0.25), (5, 0, 3)], weight="w")
    G.add_weighted_edges_from([(5, 6, 9)], weight="other")
    G.remove_edge(1, 2)
    G.add_edge(2, 1, w=-2.0)
    if live:
        G[0][1]["w"] = 8
        G[4][5]["extra"] = 1
    return G


@pytest.mark.parametrize("live", [False, True])
@pytest.mark.parametrize("name, default", [("w", None), ("tag", 0), ("other", "d"), ("absent", None)])
def test_named_data_listing_reads_every_place_an_edge_keeps_its_value(live, name, default):
    G = mixed_store_graph(live)
    got = list(G.edges(data=name, default=default))
    want = [(u, v, d.get(name, default)) for u, v, d in mixed_store_graph(live).edges(data=True)]
    assert [(u, v) for u, v, _ in got] == [(u, v) for u, v, _ in want]
    assert [repr(x) for _, _, x in got] == [repr(x) for _, _, x in want]
    assert [type(x) for _, _, x in got] == [type(x) for _, _, x in want]
