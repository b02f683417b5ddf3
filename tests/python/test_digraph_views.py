"""Live views of DiGraph: D.nodes, D.edges, the degree views, D.adj / D.succ / D.pred,
D[u], and the guarded edge iterators."""
import collections.abc as abc
import gc
import inspect
import pickle
import random
import subprocess
import sys

import pytest

import quorbel_plexanth._vko as vko
from graph_helpers import sentinel_ref
from plexanth.exception import NodeNotFound

DiGraph = vko.DiGraph
CHANGED_SIZE = "dictionary changed size during iteration"
KEYS_CHANGED = "dictionary keys changed during iteration"


def d12():
    D = DiGraph()
    D.add_edge(1, 2)
    return D


def stored_out(D, name):
    """Out-degree sums of attribute `name` read from the store (after a sync)."""
    D._vko_sync_attrs_to_inner()
    return D.weighted_degree_float_store_values(name, True, False)


# ---------------------------------------------------------------- registration

def test_directed_classes_follow_digraph_in_all():
    names = vko.__all__
    start = names.index("DiGraph")
    assert names[start + 1] == "MultiDiGraph"
    names = [n for n in names if not n.startswith("MultiDi")]
    assert names[start:start + 9] == [
        "DiGraph", "DiNodeView", "DiEdgeView", "DiDegreeView", "DiAdjacencyView", "DiAtlasView",
        "DiViewIterator", "DiGraphGuardedEdgeListIter", "DiGraphGuardedEdgeStreamIter"]


def test_view_classes_not_constructible_nor_abc_registered():
    D = d12()
    for view in (D.nodes, D.edges, D.degree, D.adj, D[1]):
        assert not isinstance(view, (abc.Set, abc.Mapping, abc.Sequence))
    for cls in (vko.DiNodeView, vko.DiEdgeView, vko.DiDegreeView, vko.DiAtlasView):
        with pytest.raises(TypeError):
            cls()
    for view in (D.nodes, D.edges, D.adj):
        assert repr(view).startswith(f"<quorbel_plexanth.{type(view).__name__} object at ")


def test_import_and_iterators_raise_no_warning():
    code = ("import quorbel_plexanth as q; D = q.DiGraph([(1, 2)]); list(D.nodes(data=True)); "
            "list(D.in_degree); list(D.edges); list(D._native_guarded_edge_stream_iter())")
    r = subprocess.run([sys.executable, "-W", "error", "-c", code], capture_output=True, text=True)
    assert r.returncode == 0, r.stderr


def test_each_access_makes_a_new_view():
    D = d12()
    for name in ("nodes", "edges", "degree", "in_degree", "out_degree", "adj", "succ", "pred"):
        assert getattr(D, name) is not getattr(D, name)
    assert D[1] is not D[1]


# ---------------------------------------------------------------- DiNodeView

def test_node_view_basics():
    D = DiGraph()
    assert len(D.nodes) == 0 and not D.nodes
    D.add_nodes_from([1, "a"])
    assert len(D.nodes) == 2 and D.nodes
    assert list(D.nodes) == [1, "a"] and D.nodes.keys() == [1, "a"]
    for present in (1, True, 1.0, "a"):
        assert present in D.nodes
    for absent in ("1", 2, "b"):
        assert absent not in D.nodes
    with pytest.raises(TypeError):
        [1] in D.nodes
    assert D.nodes[True] is D.nodes[1]
    with pytest.raises(TypeError):
        D.nodes[[1]]
    assert D.nodes.get([1]) is None and D.nodes.get(9, 5) == 5
    for _ in range(2):
        with pytest.raises(KeyError) as e:
            D.nodes["x"]
        assert e.value.args == ("x",)


def test_node_view_exact_str_membership_follows_removal():
    D = DiGraph()
    D.add_node("a")
    assert "a" in D.nodes
    D.remove_node("a")
    assert "a" not in D.nodes
    D.add_node("a")
    assert "a" in D.nodes


@pytest.mark.parametrize("call, want", [
    (lambda v: v(data=True), [(1, {"c": 1}), (2, {})]),
    (lambda v: v(data="c"), [(1, 1), (2, None)]),
    (lambda v: v(data="c", default=0), [(1, 1), (2, 0)]),
    (lambda v: v("c", 0), [(1, 1), (2, 0)]),
    (lambda v: v(data=False), [1, 2]),
    (lambda v: v.data(), [(1, {"c": 1}), (2, {})]),
    (lambda v: v.data("c", 7), [(1, 1), (2, 7)]),
])
def test_node_view_data_selections(call, want):
    D = DiGraph()
    D.add_node(1, c=1)
    D.add_node(2)
    assert list(call(D.nodes)) == want


@pytest.mark.parametrize("data", [5, 1, 0, 1.0])
def test_node_view_rejects_bad_data(data):
    with pytest.raises(TypeError, match="data must be True, False, or a string attribute name"):
        d12().nodes(data=data)


def stored_node_attrs_graph():
    """A DiGraph whose node attributes live in the store only (no live dict yet)."""
    D = DiGraph()
    D.add_node(1, c=1)
    D.add_node(2)
    return D.copy()


@pytest.mark.parametrize("call, want", [
    (lambda v: v(data="c"), [(1, 1), (2, None)]),
    (lambda v: v(data="c", default=0), [(1, 1), (2, 0)]),
    (lambda v: v.data("x", 5), [(1, 5), (2, 5)]),
])
def test_attribute_selection_reads_stored_node_attributes(call, want):
    D = stored_node_attrs_graph()
    assert list(call(D.nodes)) == want
    assert D.nodes[1] == {"c": 1}
    assert list(call(D.nodes)) == want


@pytest.mark.parametrize("read", [
    lambda D: D.nodes.values()[0],
    lambda D: list(D.nodes(data=True))[0][1],
    lambda D: dict(D.nodes.items())[1],
    lambda D: D.nodes[1],
    lambda D: D.nodes.get(1),
])
def test_node_dicts_handed_out_are_live_and_recorded(read):
    D = stored_node_attrs_graph()
    d = read(D)
    assert d == {"c": 1}
    assert d is D.nodes[1] is D.nodes.values()[0] is list(D.nodes(data=True))[0][1]
    d["c"] = 2
    assert list(D.nodes(data="c")) == [(1, 2), (2, None)]


def test_node_view_items_is_an_items_view():
    D = d12()
    items = D.nodes.items()
    assert isinstance(items, abc.ItemsView) and list(items) == [(1, {}), (2, {})]


@pytest.mark.parametrize("view", [lambda D: D.nodes(data=True), lambda D: D.nodes(data="c"), lambda D: D.nodes])
def test_node_iteration_guard(view):
    D = d12()
    it = iter(view(D))
    next(it)
    D.add_edge(2, 1)  # edges alone never trip the guard
    D.nodes[1]["c"] = 1
    next(it)
    with pytest.raises(StopIteration):
        next(it)
    D.add_node(3)
    it = iter(view(D))
    next(it)
    D.add_node(4)
    with pytest.raises(RuntimeError, match=CHANGED_SIZE):
        next(it)


@pytest.mark.parametrize("view", [lambda D: D.nodes(data=True), lambda D: D.nodes(data="c")])
def test_guarded_node_iterator_texts(view):
    D = DiGraph()
    D.add_nodes_from([1, 2, 3, 4])
    it = iter(view(D))
    next(it)
    D.add_node(5)
    for _ in range(3):  # raises again while items remain
        with pytest.raises(RuntimeError, match=CHANGED_SIZE):
            next(it)
    with pytest.raises(StopIteration):
        next(it)
    it = iter(view(D))
    next(it)
    D.add_node(6)
    D.remove_node(1)
    with pytest.raises(RuntimeError, match=KEYS_CHANGED):
        next(it)


@pytest.mark.parametrize("make", [
    lambda D: iter(D.nodes(data=True)), lambda D: iter(D.edges), lambda D: iter(D.edges(data="w")),
    lambda D: D._native_guarded_edge_stream_iter(), lambda D: D._native_guarded_edge_list_iter([1]),
])
def test_exhausted_iterators_never_raise(make):
    D = d12()
    it = make(D)
    D[1][2]["w"] = 1  # attribute edits never trip a guard
    list(it)
    D.add_node(9)
    D.add_edge(9, 1)
    with pytest.raises(StopIteration):
        next(it)


# ---------------------------------------------------------------- set operators

def test_node_view_set_operators():
    D = DiGraph()
    D.add_nodes_from([1, 4])
    assert D.nodes | [5] == {1, 4, 5}
    r = D.nodes & [1.0]
    assert r == {1} and type(next(iter(r))) is int
    assert D.nodes - [1] == {4}
    assert D.nodes ^ [3, 3, 4] == {1, 3}
    assert D.nodes(data=True) & {1} == {1}
    assert D.nodes | (x for x in [5, 6]) == {1, 4, 5, 6}
    assert D.nodes ^ D.nodes == set()
    assert type(D.nodes | set()) is set


@pytest.mark.parametrize("expr", [
    lambda D: {1} | D.nodes, lambda D: [1] - D.nodes, lambda D: {1} & D.nodes, lambda D: {1} ^ D.nodes,
    lambda D: D.nodes | 5, lambda D: D.edges | set(), lambda D: D.edges - set(),
])
def test_set_operator_type_errors(expr):
    with pytest.raises(TypeError):
        expr(d12())


def test_set_operator_propagates_iteration_error():
    def gen():
        yield 1
        raise ValueError("boom")
    with pytest.raises(ValueError, match="boom"):
        d12().nodes | gen()


class Mutator:
    """An element whose hash mutates the graph it is compared against."""

    def __init__(self, D):
        self.D = D

    def __hash__(self):
        self.D.add_node("intruder")
        return 1

    def __repr__(self):
        self.D.add_node("intruder")
        return "M"


def test_reentrant_use_fails_without_change():
    D = d12()
    with pytest.raises(BaseException, match="Already"):
        D.nodes | D.edges  # D.edges needs the graph exclusively while D.nodes reads it
    with pytest.raises(RuntimeError, match="Already"):
        D.nodes | [Mutator(D)]
    assert list(D.nodes) == [1, 2] and list(D.edges) == [(1, 2)]
    for call in (lambda: D.in_degree(Mutator(D) for _ in range(1)), lambda: D.edges(nbunch=[Mutator(D)]),
                 lambda: D[1][Mutator(D)], lambda: Mutator(D) in D[1]):
        with pytest.raises(RuntimeError, match="Already"):
            call()
    assert list(D.nodes) == [1, 2] and list(D.edges) == [(1, 2)]


# ---------------------------------------------------------------- DiEdgeView

def test_edge_view_membership_and_order():
    D = d12()
    D.add_edge(2, 1)
    assert list(D.edges) == [(1, 2), (2, 1)]
    assert len(D.edges) == 2 and D.edges
    for e, want in [((2, 1), True), ((1, 3), False), ((1,), False), ((), False), ((1, 2, "x"), True),
                    ((True, 2.0), True), (([1], 2), False)]:
        assert (e in D.edges) is want, e
    with pytest.raises(TypeError, match=r"edge must be a \(u, v\) tuple"):
        [1, 2] in D.edges


def test_edge_view_item_access():
    D = d12()
    d = D.edges[1, 2]
    assert D.edges[1, 2] is d is D[1][2] is D.succ[1][2] is D.pred[2][1]
    with pytest.raises(KeyError) as e:
        D.edges[2, 3]
    assert e.value.args == ("(2, 3)",)
    D.add_edge("a", "c")
    with pytest.raises(KeyError) as e:
        D.edges["a", "b"]
    assert e.value.args == ("(str:1:a, str:1:b)",)
    with pytest.raises(TypeError, match=r"edge key must be a \(u, v\) tuple"):
        D.edges[[1, 2]]
    with pytest.raises(IndexError):
        D.edges[(1,)]


def test_edge_view_empty():
    D = DiGraph()
    assert len(D.edges) == 0 and not D.edges
    assert list(D.edges) == [] and list(D.edges(data=True)) == []


@pytest.mark.parametrize("call, want", [
    (lambda v: v(data="weight"), [(1, 2, 3), (2, 3, None)]),
    (lambda v: v(data="weight", default=0), [(1, 2, 3), (2, 3, 0)]),
    (lambda v: v("weight", None, 0), [(1, 2, 3), (2, 3, 0)]),
    (lambda v: v(data=False, default=0), [(1, 2), (2, 3)]),
    (lambda v: v(True), [(1, 2, {"weight": 3}), (2, 3, {})]),
])
def test_edge_view_data_selections(call, want):
    D = DiGraph()
    D.add_edge(1, 2, weight=3)
    D.add_edge(2, 3)
    assert list(call(D.edges)) == want


def test_edge_view_all_data_hands_out_live_dicts():
    D = DiGraph([(1, 2, {"w": 1.0}), (2, 1, {"w": 2.0})])  # stored only
    (u, v, d), _ = list(D.edges(data=True))
    assert d is D.edges[u, v] is D[u][v]
    d["w"] = 5.0
    del d, _  # a dict Python still holds keeps the store unread
    assert stored_out(D, "w") == [5.0, 2.0]


def test_edge_view_call_with_nbunch():
    D = DiGraph([(1, 2), (2, 3), (3, 1), (1, 3)])  # no live dict yet
    assert D.edges(nbunch=[3, 1]) == [(1, 2), (1, 3), (3, 1)]
    assert D.edges(nbunch=[]) == [] and D.edges(nbunch=[99]) == []
    assert D.edges(nbunch="ab") == []
    got = D.edges(nbunch=[3], data=True)
    assert got == [(3, 1, {})] and got[0][2] is D[3][1]
    assert D.edges(nbunch=[1], data="w", default=0) == [(1, 2, 0), (1, 3, 0)]
    assert isinstance(D.edges(nbunch=[1]), list)
    with pytest.raises(TypeError):
        D.edges(nbunch=1)
    with pytest.raises(TypeError, match="not iterable"):
        D.edges(nbunch=5, data=5)
    with pytest.raises(TypeError, match="data must be True"):
        D.edges(data=5)
    with pytest.raises(TypeError, match="data must be True"):
        D.edges(nbunch=[1], data=5)


def test_edge_view_iteration_guard():
    D = d12()
    D.add_node(3)
    it = iter(D.edges)
    assert type(it) is vko.DiViewIterator
    D.add_edge(2, 3)  # nodes unchanged: the snapshot runs on
    assert list(it) == [(1, 2)]
    it = iter(D.edges(data="w"))
    D.add_node(4)
    with pytest.raises(RuntimeError, match=CHANGED_SIZE):
        next(it)


def test_edge_snapshots_follow_changes():
    D = d12()
    first = list(D.edges(data=True))
    assert list(D.edges) == [(1, 2)] and list(D.edges(data=True)) == first
    assert next(iter(D.edges(data=True))) is next(iter(D.edges(data=True)))
    D.add_edge(2, 3)
    assert list(D.edges) == [(1, 2), (2, 3)]
    D.remove_edge(1, 2)
    assert list(D.edges) == [(2, 3)] and list(D.edges(data=True)) == [(2, 3, {})]
    D.remove_node(3)
    assert list(D.edges) == [] and list(D.edges(data=True)) == []


def test_edge_view_names_both_endpoints_by_display_object():
    D = DiGraph()
    D.add_node(2)
    D.add_edge(1, 2.0)  # the successor row shows 2.0
    assert [type(k) for k in D[1]] == [float]
    for _ in range(2):
        D._native_edges_with_data()
        (u, v, d), = list(D.edges(data=True))
        assert (u, v) == (1, 2) and type(v) is int and d is D[1][2]
        assert [type(v) for _, v in D.edges] == [int]


# ---------------------------------------------------------------- guarded iterators

def chain():
    D = DiGraph()
    D.add_nodes_from([1, 2, 3, 4])
    D.add_edge(1, 2)
    D.add_edge(3, 4)
    return D


def test_stream_iterator_walks_rows_and_skips_empty_ones():
    D = chain()
    it = D._native_guarded_edge_stream_iter()
    assert type(it) is vko.DiGraphGuardedEdgeStreamIter and iter(it) is it
    assert list(it) == [(1, 2), (3, 4)]
    assert list(DiGraph()._native_guarded_edge_stream_iter()) == []


@pytest.mark.parametrize("change", [
    lambda D: D.add_node(9), lambda D: D.add_edge(4, 1), lambda D: D.remove_edge(3, 4),
    lambda D: (D.remove_edge(1, 2), D.add_edge(1, 2)),
])
def test_stream_iterator_guard(change):
    D = chain()
    it = D._native_guarded_edge_stream_iter()
    next(it)
    change(D)
    for _ in range(2):
        with pytest.raises(RuntimeError, match=CHANGED_SIZE):
            next(it)


def test_stream_iterator_refused_with_row_display_keys():
    D = DiGraph()
    D.add_node(2)
    D.add_edge(1, 2.0)
    assert D._native_guarded_edge_stream_iter() is None


def test_list_iterator():
    D = d12()
    items = [(1, 2), (2, 1), (2, 2)]
    it = D._native_guarded_edge_list_iter(items)
    assert type(it) is vko.DiGraphGuardedEdgeListIter and iter(it) is it
    assert next(it) == (1, 2)
    del items[1:]
    with pytest.raises(IndexError):
        next(it)
    assert list(D._native_guarded_edge_list_iter(("a", "b"))) == ["a", "b"]
    assert list(D._native_guarded_edge_list_iter([])) == []
    with pytest.raises(TypeError):
        D._native_guarded_edge_list_iter(iter([1]))
    it = D._native_guarded_edge_list_iter([1, 2])
    next(it)
    D.add_edge(2, 1)
    with pytest.raises(RuntimeError, match=CHANGED_SIZE):
        next(it)


# ---------------------------------------------------------------- degree views

def test_degree_view_reprs_and_self_loop():
    D = d12()
    assert repr(D.in_degree) == "InDegreeView({1: 0, 2: 1})"
    assert repr(D.out_degree) == "OutDegreeView({1: 1, 2: 0})"
    assert str(D.degree) == repr(D.degree) == "DiDegreeView({1: 1, 2: 1})"
    assert repr(DiGraph().degree) == "DiDegreeView({})"
    D.add_edge(1, 1)
    assert (D.in_degree[1], D.out_degree[1], D.degree[1]) == (1, 2, 3)
    assert list(D.degree) == [(1, 3), (2, 1)]
    assert list(D.in_degree) == [(1, 1), (2, 1)] and list(D.out_degree) == [(1, 2), (2, 0)]
    assert len(D.degree) == 2 and D.degree and not DiGraph().in_degree


def test_degree_view_calls():
    D = d12()
    for view in (D.degree, D.in_degree, D.out_degree):
        assert view() is view and view(None, "weight") is view
    assert D.in_degree(2) == 1 and type(D.in_degree(True)) is int
    assert D.out_degree(1, "w") == D.out_degree[1]
    assert D.degree([1, 1, 2]) == [(1, 1), (1, 1), (2, 1)]
    assert D.degree([]) == []
    pair = D.in_degree([True])[0]
    assert pair == (1, 0) and type(pair[0]) is int
    assert (1, 1) in D.degree and 1 not in D.degree


@pytest.mark.parametrize("call, shown", [
    (lambda D: D.degree[[1, 2]], "[1, 2]"),
    (lambda D: D.in_degree[7], "7"),
    (lambda D: D.out_degree["1"], "'1'"),
    (lambda D: D.degree(42), "42"),
    (lambda D: D.degree("ab"), "'a'"),
    (lambda D: D.in_degree([1, 9]), "9"),
])
def test_degree_view_missing_nodes(call, shown):
    with pytest.raises(NodeNotFound) as e:
        call(d12())
    assert str(e.value) == f"The node {shown} is not in the graph."


def test_degree_iterator_is_an_unguarded_snapshot():
    D = d12()
    it = iter(D.in_degree)
    assert type(it) is vko.DiViewIterator
    D.add_node(9)
    D.add_edge(2, 1)
    assert list(it) == [(1, 0), (2, 1)]


# ---------------------------------------------------------------- adjacency views

def test_adjacency_views():
    D = d12()
    assert list(D.pred[2]) == [1] and list(D.adj[2]) == [] and len(D.pred) == 2
    assert list(D.adj[1]) == list(D.succ[1]) == [2]
    assert list(D.adj) == [1, 2] and len(D.succ) == 2 and D.adj and not DiGraph().pred
    assert True in D.adj and 7 not in D.adj and [1] not in D.adj and "1" not in D.pred
    with pytest.raises(KeyError) as e:
        D.adj[7]
    assert e.value.args == (7,)
    it = iter(D.succ)
    assert type(it) is vko.NodeIterator
    D.add_node(9)
    assert list(it) == [1, 2]


def test_adjacency_view_constructor_and_subclass():
    D = d12()
    view = vko.DiAdjacencyView(D)
    assert list(view[1]) == [2] and len(view) == 2
    assert list(vko.DiAdjacencyView(graph=D)) == [1, 2]
    for bad, text in [(vko.Graph(), "'Graph' object is not an instance of 'DiGraph'"),
                      (None, "'None' is not an instance of 'DiGraph'")]:
        with pytest.raises(TypeError) as e:
            vko.DiAdjacencyView(bad)
        assert str(e.value) == f"argument 'graph': {text}"
    with pytest.raises(TypeError):
        vko.DiAdjacencyView()
    assert str(inspect.signature(vko.DiAdjacencyView)) == "(graph)"

    class Sub(vko.DiAdjacencyView):
        pass
    assert len(Sub(D)) == 2


# ---------------------------------------------------------------- DiAtlasView

def test_atlas_view_rows():
    D = d12()
    assert 2 in D[1] and 1 in D.pred[2] and 1 not in D[2] and [2] not in D[1]
    assert D.pred[2][1] is D[1][2]
    with pytest.raises(KeyError) as e:
        D[2][1]
    assert e.value.args == (1,)
    with pytest.raises(KeyError):
        D[1][[2]]
    assert D[1].get([2]) is None and D[1].get(5, "x") == "x" and D[1].get(2) is D[1][2]
    assert D[1].items() == [(2, D[1][2])] and D[1].values()[0] is D[1][2]
    keys = D[1].keys()
    with pytest.raises(TypeError):
        len(keys)
    assert list(keys) == [2] and list(keys) == []
    assert repr(D[1]) == "AtlasView({2: {}})" and repr(D.pred[1]) == "AtlasView({})"
    assert str(D[1]) == "{2: {}}"
    assert D[1] == {2: {}} and D[1] == D[1] and not (D[1] != {2: {}}) and D[1] != {}
    with pytest.raises(TypeError):
        D[1] < D[1]
    with pytest.raises(TypeError):
        hash(D[1])
    with pytest.raises(TypeError):
        D[1][3] = {}
    with pytest.raises(KeyError) as e:
        D[3]
    assert e.value.args == (3,)


def test_atlas_view_copy_is_detached():
    D = d12()
    D[1][2]["w"] = 1
    c = D[1].copy()
    assert c == {2: {"w": 1}} and c[2] is not D[1][2]
    c[2]["w"] = 9
    assert D[1][2]["w"] == 1


def test_atlas_view_self_loop_counts_once_per_row():
    D = DiGraph()
    D.add_edge(1, 1)
    D.add_edge(1, 2)
    assert 1 in D[1] and 1 in D.pred[1]
    assert len(D[1]) == 2 and len(D.pred[1]) == 1


def test_atlas_view_after_removals():
    D = d12()
    D.add_edge(1, 3)
    row, pred = D[1], D.pred[3]
    assert list(row) == [2, 3]
    D.remove_edge(1, 2)
    assert list(row) == [3] and len(row) == 1 and 2 not in row
    D.add_edge(1, 4)
    assert list(row) == [3, 4] and row.items()[1][1] is D[1][4]
    D.remove_node(1)
    assert len(row) == 0 and not row and list(row) == [] and row.items() == [] and row.values() == []
    assert row == {} and repr(row) == "AtlasView({})" and row.copy() == {}
    with pytest.raises(KeyError):
        row[3]
    assert len(pred) == 0 and list(pred) == []
    D.add_edge(1, 3)  # the node returns: the view reads the new row
    assert list(row) == [3] and list(pred) == [1]


class Grab:
    """Takes hold of the row dict an AtlasView compares with it."""

    def __init__(self):
        self.seen = []

    def __eq__(self, other):
        self.seen.append(other)
        return True


@pytest.mark.parametrize("take", [
    lambda D: D[1].items()[0][1],
    lambda D: D[1].values()[0],
    lambda D: D.pred[2].values()[0],
    lambda D: (lambda g: (D[1] == g, g.seen[0][2])[1])(Grab()),
    lambda D: D[1][2],
    lambda D: D.edges[1, 2],
])
def test_row_dicts_handed_out_reach_the_store(take):
    D = DiGraph([(1, 2, {"w": 1.0})])  # stored only
    d = take(D)
    assert d is D[1][2]
    d["w"] = 7.0
    del d  # a dict Python still holds keeps the store unread
    assert stored_out(D, "w") == [7.0, 0]


def test_atlas_view_pickling():
    D = d12()
    D[1][2]["w"] = 3
    with pytest.raises(TypeError):
        pickle.dumps(D[1])
    back = pickle.loads(pickle.dumps(D))
    assert back[1] == {2: {"w": 3}} and back.edges[1, 2] == {"w": 3}
    assert pickle.loads(pickle.dumps(dict(D[1]))) == {2: {"w": 3}}


# ---------------------------------------------------------------- collection

def test_views_of_collected_graph_are_freed():
    D = d12()
    views = [D.nodes, D.nodes(data="c", default=[]), D.edges(data="w", default=[]), D.degree, D.pred,
             D.adj, D[1], D.pred[2], iter(D.edges), iter(D.nodes(data=True)),
             D._native_guarded_edge_stream_iter(), D._native_guarded_edge_list_iter([])]
    D.graph["views"] = views
    ref = sentinel_ref(D)
    del D, views
    gc.collect()
    assert ref() is None


def test_cycles_through_adj_and_rows_are_freed():
    D = d12()
    D.graph["adj"] = D.adj
    D.graph["pred"] = vko.DiAdjacencyView(D)
    D.graph["row"] = D.adj[1]
    list(D.graph["row"])  # the graph now holds the live row dict too
    D[1][2]["back"] = D.succ
    ref = sentinel_ref(D)
    del D
    gc.collect()
    assert ref() is None


# ---------------------------------------------------------------- oracle

def random_pair(seed, kind):
    """A DiGraph and a plain dict-of-dicts model after the same random mutations."""
    rng = random.Random(seed)
    names = list(range(30)) if kind == "int" else [f"n{i}" for i in range(30)]
    rng.shuffle(names)
    D = DiGraph()
    succ, pred = {}, {}

    def add_node(n):
        succ.setdefault(n, {})
        pred.setdefault(n, {})

    for _ in range(rng.randrange(1, 120)):
        op = rng.random()
        u, v = rng.choice(names), rng.choice(names)
        if op < 0.6:
            D.add_edge(u, v, w=rng.randrange(5))
            add_node(u)
            add_node(v)
            succ[u][v] = True
            pred[v][u] = True
        elif op < 0.7:
            D.add_node(u)
            add_node(u)
        elif op < 0.85:
            if v in succ.get(u, {}):
                D.remove_edge(u, v)
                del succ[u][v], pred[v][u]
        elif u in succ:
            D.remove_node(u)
            for x in succ.pop(u):
                if x != u:
                    del pred[x][u]
            for x in pred.pop(u):
                if x != u:
                    del succ[x][u]
        if rng.random() < 0.2 and succ:  # cached rows must follow later changes
            list(D[rng.choice(list(succ))])
            list(D.pred[rng.choice(list(succ))])
    return D, succ, pred


@pytest.mark.parametrize("seed", range(12))
@pytest.mark.parametrize("kind", ["int", "str"])
def test_views_match_dict_model(seed, kind):
    D, succ, pred = random_pair(seed, kind)
    assert list(D.nodes) == list(succ)
    assert list(D.edges) == [(u, v) for u in succ for v in succ[u]]
    assert [(u, v) for u, v, _ in D.edges(data=True)] == list(D.edges)
    assert list(D.in_degree) == [(n, len(pred[n])) for n in pred]
    assert list(D.out_degree) == [(n, len(succ[n])) for n in succ]
    assert list(D.degree) == [(n, len(succ[n]) + len(pred[n])) for n in succ]
    for n in succ:
        assert list(D[n]) == list(succ[n]) == list(D.succ[n]) == [v for v, _ in D.adj[n].items()]
        assert list(D.pred[n]) == list(pred[n])
        assert len(D[n]) == len(succ[n]) and len(D.pred[n]) == len(pred[n])
        assert D.in_degree[n] == len(pred[n]) and D.out_degree[n] == len(succ[n])
    some = list(succ)[::3]
    assert D.edges(nbunch=some) == [(u, v) for u in succ if u in some for v in succ[u]]
    for u in succ:
        for v in succ[u]:
            assert (u, v) in D.edges and u in D.pred[v]
            assert D.edges[u, v] is D[u][v] is D.pred[v][u]


def _atlas_nodes(kind, rng):
    ints = list(range(24))
    if kind == "int":
        return ints
    if kind == "str":
        return [f"s{i}" for i in ints]
    return [rng.choice([i, f"s{i}", (i, "t")]) for i in ints]


@pytest.mark.parametrize("kind", ["int", "str", "mixed"])
@pytest.mark.parametrize("seed", [1, 2, 3])
@pytest.mark.parametrize("batch_built", [False, True])
def test_row_item_lookups_track_a_dict_model(kind, seed, batch_built):
    """D[u][v] (repeated, so cached routes answer too) is the one live dict that
    get_edge_data, succ and pred hand out, shows the model's attributes, and
    raises KeyError for non-edges, across random changes."""
    rng = random.Random(seed)
    nodes = _atlas_nodes(kind, rng)
    model = {n: {} for n in nodes}
    D = DiGraph()
    D.add_nodes_from(nodes)
    first = [(rng.choice(nodes), rng.choice(nodes)) for _ in range(60)]
    if batch_built:
        D.add_edges_from(first)
    else:
        for u, v in first:
            D.add_edge(u, v)
    for u, v in first:
        model[u][v] = {}

    def check():
        present = list(model)
        for _ in range(3):
            for u in rng.sample(present, min(len(present), 10)):
                row = D[u]
                for v, want in model[u].items():
                    d = row[v]
                    assert d == want
                    assert D[u][v] is d and D.get_edge_data(u, v) is d
                    assert D.succ[u][v] is d and D.pred[v][u] is d
                for v in rng.sample(present, 4):
                    if v not in model[u]:
                        with pytest.raises(KeyError):
                            D[u][v]

    for step in range(40):
        op = rng.randrange(8)
        u, v = rng.choice(nodes), rng.choice(nodes)
        if op == 0 and u in model:
            D.add_edge(u, v, w=step)
            model.setdefault(v, {})
            model[u].setdefault(v, {})["w"] = step
        elif op == 1 and u in model and v in model[u]:
            D.remove_edge(u, v)
            del model[u][v]
        elif op == 2 and u in model and len(model) > 8:
            D.remove_node(u)
            del model[u]
            for row in model.values():
                row.pop(u, None)
        elif op == 3:
            pairs = [(rng.choice(nodes), rng.choice(nodes)) for _ in range(5)]
            D.add_edges_from(pairs)
            for a, b in pairs:
                model.setdefault(a, {})
                model.setdefault(b, {})
                model[a].setdefault(b, {})
        elif op == 4 and u in model and model[u]:
            v = rng.choice(list(model[u]))
            D[u][v]["c"] = step
            model[u][v]["c"] = step
        elif op == 5:
            D.add_edges_from([(u, v, {"a": step})])
            model.setdefault(u, {})
            model.setdefault(v, {})
            model[u].setdefault(v, {})["a"] = step
        elif op == 6 and step % 13 == 0:
            D.clear_edges()
            for row in model.values():
                row.clear()
        elif op == 7:
            D.add_node(f"extra{step}")
            model.setdefault(f"extra{step}", {})
        check()
    assert sorted(map(repr, D.edges)) == sorted(repr((a, b)) for a in model for b in model[a])
