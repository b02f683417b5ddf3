"""Graph copies, deep copies, pickling state and the relabelled copy."""
import copy
import pickle

import pytest

import quorbel_plexanth._vko as vko

Graph = vko.Graph


def rows(g):
    return {n: nbrs for n, nbrs in g.adjacency()}


def triangle_out_of_order():
    # rows: 0: [2, 1], 1: [2, 0], 2: [0, 1]
    g = Graph()
    g.add_nodes_from([0, 1, 2])
    g.add_edges_from([(0, 2), (1, 2), (0, 1)])
    return g


# ---- copies ------------------------------------------------------------------------


@pytest.mark.parametrize(
    "make,expected_rows",
    [
        (lambda g: g.copy(), {0: [2, 1], 1: [0, 2], 2: [0, 1]}),
        (lambda g: g._native_copy(), {0: [2, 1], 1: [0, 2], 2: [0, 1]}),
        (lambda g: g.to_undirected(), {0: [2, 1], 1: [0, 2], 2: [0, 1]}),
        (lambda g: copy.deepcopy(g), {0: [2, 1], 1: [0, 2], 2: [0, 1]}),
        (lambda g: copy.copy(g), {0: [2, 1], 1: [2, 0], 2: [0, 1]}),
        (lambda g: g._native_deepcopy(), {0: [2, 1], 1: [2, 0], 2: [0, 1]}),
    ],
)
def test_copy_row_orders(make, expected_rows):
    g = triangle_out_of_order()
    assert rows(g) == {0: [2, 1], 1: [2, 0], 2: [0, 1]}
    c = make(g)
    assert type(c) is Graph
    assert list(c) == [0, 1, 2]
    assert rows(c) == expected_rows


def test_self_loop_keeps_its_place_in_copy_walk_order():
    g = Graph()
    g.add_nodes_from([0, 1])
    g.add_edges_from([(1, 1), (0, 1)])
    assert rows(g.copy()) == {0: [1], 1: [0, 1]}


def test_copy_shares_values_not_dicts():
    g = Graph()
    shared = [1]
    g.add_edge(1, 2, data=shared)
    g.add_node(1, tag=shared)
    g.graph["k"] = shared
    for c, graph_shared in ((g.copy(), False), (copy.copy(g), True), (copy.deepcopy(g), False)):
        assert (c.graph is g.graph) is graph_shared
        assert c.graph == g.graph
        d = c.get_edge_data(1, 2)
        assert d == {"data": [1]} and d is not g.get_edge_data(1, 2)
        assert d["data"] is shared
        assert c.__getstate__()["nodes"][0][1]["tag"] is shared


def test_native_deepcopy():
    g = Graph()
    shared = [1]
    g.add_edge(1, 2, data=shared, w=1)
    g.add_edge(2, 3, data=shared)
    g.add_edge(3, 4, w=2.5, name="x")
    g.add_node(1, tag=shared)
    for memo in (None, {}):
        c = g._native_deepcopy(memo) if memo is not None else g._native_deepcopy()
        a, b = c.get_edge_data(1, 2), c.get_edge_data(2, 3)
        assert a["data"] == [1] and a["data"] is not shared
        assert a["data"] is b["data"]
        assert c.get_edge_data(3, 4) == {"w": 2.5, "name": "x"}
        assert c.graph is g.graph


def test_copy_display_objects_and_display_keys():
    g = Graph()
    g.add_node(1)
    g.add_node(0)
    g.add_edge(0, 1.0)  # later node, earlier node: shows 1.0 in 0's row
    g.add_node("a")
    g.add_edge(1, True)  # self-loop under another object
    assert g.neighbors(0) == [1.0]
    c = g.copy()
    assert c.neighbors(0) == [1]
    assert not c._native_has_adj_py_keys() or c.neighbors(1) != []
    cc = copy.copy(g)
    assert cc.neighbors(0) == [1.0]
    assert list(c) == list(cc) == [1, 0, "a"]


def test_copy_of_dirty_graph_carries_live_values():
    g = Graph()
    g.add_edge(1, 2, w=1)
    g.get_edge_data(1, 2)["w"] = 5
    c = g.copy()
    assert c._weighted_size_fast("w") == 5.0
    assert c._native_weighted_degree_int_values("w") == [5, 5]
    shallow = copy.copy(g)
    assert shallow._weighted_size_fast("w") is None  # carried as dirty
    shallow._vko_sync_edge_attrs_to_inner()
    assert shallow._weighted_size_fast("w") == 5.0


@pytest.mark.parametrize("attributed", [False, True])
@pytest.mark.parametrize("dirty", [False, True])
def test_copy_after_handed_out_dicts(dirty, attributed):
    # Dicts handed out before the copy, empty and not: the copy's dicts are its
    # own (equal, independent, each the same object on every access), and its
    # state is that of a copy made before any dict was handed out.
    def build():
        g = Graph()
        g.add_edges_from([(0, 1), (1, 2), (2, 0), (2, 3)])
        g.add_edge(3, 4, **({"w": 1} if attributed else {}))
        return g

    g = build()
    untouched = build().copy()
    held = {e: g[e[0]][e[1]] for e in g.edges}
    if dirty:
        held[(2, 3)]["x"] = 7
        held[(2, 3)].pop("x")
    c = g.copy()
    assert pickle.dumps(c) == pickle.dumps(untouched)
    held[(0, 1)]["k"] = 0  # written after the copy: the copy does not see it
    assert c[0][1] == {}
    held[(0, 1)].pop("k")
    for (u, v), d in held.items():
        assert c[u][v] == d and c[u][v] is not d and c[u][v] is c.get_edge_data(v, u)
    held[(0, 1)]["k"] = 1
    c[1][2]["k"] = 2
    assert c[0][1] == {} and g[1][2] == {} and g[0][1] == {"k": 1}


def test_copy_of_subclass_and_empty_graph():
    class Sub(Graph):
        pass

    s = Sub()
    s.add_edge(1, 2)
    assert type(s.copy()) is Graph
    assert type(copy.copy(s)) is Graph
    e = Graph()
    assert e.copy().graph == {} and e.copy().graph is not e.graph
    assert copy.copy(e).graph is e.graph


def test_copy_is_independent():
    g = Graph()
    g.add_edge(1, 2)
    c = g.copy()
    assert c.decision_records() == []  # a fresh ledger
    c.add_edge(2, 3)
    assert g.number_of_edges() == 1 and 3 not in g


# ---- pickling ----------------------------------------------------------------------


def sample_graph():
    g = Graph()
    g.add_node(1.0)
    g.add_node("x", color="red")
    g.add_edges_from([(1, "x"), ("x", "y"), (1, "y")], w=2)
    g.add_edge("y", "y", w=0.5)
    g.remove_edge(1, "x")
    g.add_edge(1, "x", back=True)  # row orders now differ from the edge order
    g.add_node(0)
    g.add_edge(0, True)  # 1 shows as True in 0's row
    g.graph["name"] = "sample"
    return g


def test_state_layout():
    g = sample_graph()
    state = g.__getstate__()
    assert list(state) == ["mode", "runtime_policy", "nodes", "edges", "graph", "adj_rows", "adj_py_keys"]
    assert state["mode"] == "strict"
    assert state["graph"] is g.graph
    assert [n for n, _ in state["nodes"]] == list(g)
    assert state["adj_rows"][0] == ("1", ['str:1:y', 'str:1:x', '0'])
    assert ("0", "1", True) in state["adj_py_keys"]
    assert all(type(k[2]) is int for k in state["adj_py_keys"] if k[0] != "0")  # 1 under its float display
    assert "adj_py_keys" not in Graph().__getstate__()


def test_pickle_round_trip():
    g = sample_graph()
    h = pickle.loads(pickle.dumps(g))
    assert type(h) is Graph
    assert h == g
    assert list(h) == list(g) and type(list(h)[0]) is float
    assert rows(h) == rows(g)
    assert h.neighbors(0) == [True]
    assert h.get_edge_data("y", "y") == {"w": 0.5}
    assert h.graph == g.graph and h.graph is not g.graph
    assert h.mode == "strict"
    records = g.decision_records()
    assert h.decision_records()[: len(records)] == records


def test_lazy_int_range_nodes():
    g = Graph()
    g._fast_add_int_nodes_range_stop(4)
    g.add_edge(0, 3)
    # no display object is held while every node is a plain int of the lazy range
    assert g._native_adjlist_canonical_body_safe() is True
    assert copy.copy(g)._native_adjlist_canonical_body_safe() is True  # range carried
    for c in (g.copy(), pickle.loads(pickle.dumps(g)), g._native_relabel_copy({})):
        assert list(c) == [0, 1, 2, 3] and all(type(n) is int for n in c)
        assert c._native_adjlist_canonical_body_safe() is False  # objects made for every node
        assert c == g


@pytest.mark.parametrize(
    "state,error,text",
    [
        (5, TypeError, "state"),
        ({"mode": "Hardened"}, ValueError, "unknown compatibility mode `Hardened` in graph state"),
        ({"mode": None}, TypeError, None),
        ({}, ValueError, "missing runtime_policy in graph state"),
        ({"runtime_policy": "{"}, ValueError, "failed to deserialize runtime policy"),
    ],
)
def test_setstate_refusals_leave_the_graph_alone(state, error, text):
    g = Graph()
    g.add_edge(1, 2)
    with pytest.raises(error, match=text):
        g.__setstate__(state)
    assert list(g) == [1, 2]


def test_setstate_mode_mismatch():
    hardened = Graph()
    vko.set_thread_compatibility_mode("hardened")
    try:
        hardened = Graph()
    finally:
        vko.set_thread_compatibility_mode(None)
    policy = hardened.__getstate__()["runtime_policy"]
    if hardened.mode != "hardened":
        pytest.skip("graphs do not take the thread mode")
    with pytest.raises(ValueError, match=r"^runtime policy mode `hardened` does not match graph mode `strict`$"):
        Graph().__setstate__({"runtime_policy": policy})


def test_setstate_minimal_and_partial_states():
    policy = Graph().__getstate__()["runtime_policy"]
    g = Graph()
    g.__setstate__({"runtime_policy": policy})
    assert len(g) == 0 and g.mode == "strict"
    g.__setstate__({"runtime_policy": policy, "edges": [(1, 2, {})]})
    assert list(g) == [1, 2]
    with pytest.raises(ValueError, match="None cannot be a node"):
        Graph().__setstate__({"runtime_policy": policy, "edges": [(1, None, {})]})
    with pytest.raises(IndexError):
        Graph().__setstate__({"runtime_policy": policy, "nodes": [(1,)]})
    with pytest.raises(TypeError):
        Graph().__setstate__({"runtime_policy": policy, "nodes": [[1, {}]]})
    with pytest.raises(TypeError):
        Graph().__setstate__({"runtime_policy": policy, "graph": []})


def test_setstate_on_a_graph_in_use_resets_it():
    g = Graph()
    g.add_edges_from([("old", "gone"), ("old", "also")])
    it = iter(g)
    row = g._native_adjacency_row_dict("old")
    keys = g._native_node_keys()
    seqs = (g.nodes_seq, g.edges_seq)
    state = sample_graph().__getstate__()
    g.__setstate__(state)
    assert list(g) == list(sample_graph())
    assert "old" not in g and "gone" not in g
    assert g._native_node_keys() != keys
    assert g.nodes_seq > seqs[0] and g.edges_seq > seqs[1]
    assert "old" not in g._vko_node_key_dict()
    with pytest.raises(RuntimeError):
        next(it)
    assert row == {"gone": {}, "also": {}}


# ---- relabelled copy -------------------------------------------------------------


def test_relabel_copy():
    g = Graph()
    g.add_edges_from([("a", "b"), ("b", "c"), ("c", "a")])
    g.add_node("b", color="blue")
    g.graph["k"] = 1
    h = g._native_relabel_copy({"a": 1, "zz": 9})
    assert list(h) == [1, "b", "c"]
    assert rows(g)["c"] == ["b", "a"]
    assert rows(h) == {1: ["b", "c"], "b": [1, "c"], "c": [1, "b"]}  # the edge walk's order
    assert h.graph == {"k": 1} and h.graph is not g.graph
    assert h.__getstate__()["nodes"][1][1] == {"color": "blue"}
    assert g._native_relabel_copy({}) == g.copy()
    swapped = g._native_relabel_copy({"a": "b", "b": "a"})
    assert list(swapped) == ["b", "a", "c"]


@pytest.mark.parametrize("mapping", [{1: None}, {1: 2}, {1: True, 2: 1.0}])
def test_relabel_copy_declines_merges(mapping):
    g = Graph()
    g.add_edges_from([(1, 2), (2, 3)])
    assert g._native_relabel_copy(mapping) is None


def test_relabel_copy_keys_and_errors():
    g = Graph()
    g.add_edge(1, 2)
    assert list(g._native_relabel_copy({1.0: "one"})) == ["one", 2]
    with pytest.raises(TypeError, match="mapping"):
        g._native_relabel_copy(lambda n: n)
    with pytest.raises(TypeError, match="unhashable"):
        g._native_relabel_copy({1: [1]})
    d = Graph()
    d.add_node(1)
    d.add_edge(0, 1.0)
    assert d._native_relabel_copy({}) is None


def test_relabel_copy_carries_live_values():
    g = Graph()
    g.add_node(1, c=1)
    g.add_edge(1, 2, w=1)
    g.get_edge_data(1, 2)["w"] = 7
    h = g._native_relabel_copy({1: "one"})
    assert h._weighted_size_fast("w") is None
    h._vko_sync_edge_attrs_to_inner()
    assert h._weighted_size_fast("w") == 7.0
    assert h.get_edge_data("one", 2) == {"w": 7}
