import copy
import pickle
import random

import pytest

import quorbel_plexanth
from quorbel_plexanth import _vko

from mdg_model import Model

MDG = _vko.MultiDiGraph
NodeNotFound = _vko.NodeNotFound


def out_list(G, data=False, keys=False, default=None):
    return G._native_edge_view_list(data, keys, default)


# ---------------------------------------------------------------------------
# Oracle: a plain model of keyed arcs (mdg_model.Model)


@pytest.mark.parametrize("seed", range(6))
def test_oracle_random_operations(seed):
    rnd = random.Random(seed)
    G, M = MDG(), Model()
    nodes = list(range(7)) + ["a", "b"]
    for _ in range(250):
        op = rnd.random()
        u, v = rnd.choice(nodes), rnd.choice(nodes)
        if op < 0.6:
            # Odd seeds keep every display key an int equal to its internal key.
            key = rnd.choice([None, None] if seed % 2 else [None, None, 0, 1, 3, "k"])
            attr = rnd.choice([{}, {"w": rnd.randint(-5, 9)}, {"w": rnd.choice([0.1, 0.2, 0.7, 1e16])}])
            assert G.add_edge(u, v, key, **attr) == M.add_edge(u, v, key, **attr)
        elif op < 0.85 and M.succ.get(u, {}).get(v):
            key = rnd.choice([None, rnd.choice(list(M.succ[u][v]))])
            G.remove_edge(u, v, key)
            M.remove_edge(u, v, key)
        else:
            G.add_node(u)
            M.add_node(u)
    arcs = M.arcs()
    assert out_list(G) == [(u, v) for u, v, _ in arcs]
    assert out_list(G, keys=True) == arcs
    assert G._native_mdg_in_edges_no_data(True) == M.in_arcs()
    assert [t[:3] for t in out_list(G, True, True)] == arcs
    assert [t[3] for t in out_list(G, True, True)] == [M.succ[u][v][k] for u, v, k in arcs]
    assert out_list(G, "w", True, "-") == [(u, v, k, M.succ[u][v][k].get("w", "-")) for u, v, k in arcs]
    assert G.number_of_edges() == len(arcs) and G.size() == float(len(arcs))
    assert G._native_in_degree_pairs() == [(n, M.in_degree(n)) for n in M.succ]
    assert G._native_out_degree_pairs() == [(n, M.out_degree(n)) for n in M.succ]
    assert G._native_degree_pairs_subset(nodes) == [
        (n, M.in_degree(n) + M.out_degree(n)) for n in nodes if n in M.succ
    ]
    for u in nodes:
        for v in nodes:
            kd = M.succ.get(u, {}).get(v, {})
            assert G.has_edge(u, v) == bool(kd)
            assert [G.has_edge(u, v, k) for k in (0, 1, 3, "k", -1)] == [k in kd for k in (0, 1, 3, "k", -1)]
    for n in M.succ:
        assert G.successors(n) == list(M.succ[n])
        assert G.predecessors(n) == list(M.pred[n])
        for v, kd in M.succ[n].items():
            assert G.number_of_edges(n, v) == len(kd)
            assert G.get_edge_data(n, v) == kd
    total = dict(G._native_weighted_degree("w"))
    outs = dict(G._native_weighted_out_degree("w"))
    ins = dict(G._native_weighted_in_degree("w"))
    for n in M.succ:
        o, i = sum(M.weights(n, True, "w")), sum(M.weights(n, False, "w"))
        assert (outs[n], ins[n], total[n]) == (o, i, o + i)
        assert type(total[n]) is type(o + i)


# ---------------------------------------------------------------------------
# Queries


def test_basic_queries_and_texts():
    G = MDG()
    assert len(G) == 0 and not G
    assert str(G) == "MultiDiGraph with 0 nodes and 0 edges" and repr(G) == "MultiDiGraph(nodes=0, edges=0)"
    G.add_edge("u", "v")
    G.add_edge("u", "v")
    G.graph["name"] = "g"
    assert repr(G) == "MultiDiGraph(name='g', nodes=2, edges=2)"
    G.graph["name"] = 5
    with pytest.raises(TypeError):
        repr(G)
    assert G.number_of_edges("u", "v") == 2 and G.number_of_edges("v", "u") == 0
    assert G.number_of_edges("u") == 2 and G.number_of_edges([1], "v") == 0
    assert G.number_of_edges_between("u", "v") == 2
    assert G.has_edge("u", "v", 1) and not G.has_edge("u", "v", 2) and not G.has_edge("v", "u")
    assert G.order() == 2 and list(G) == ["u", "v"]


def test_membership_and_unhashables():
    G = MDG()
    G.add_node(1)
    assert all(x in G and G.has_node(x) for x in (True, 1, 1.0))
    assert [1] not in G and not G.has_node([1])
    with pytest.raises(TypeError):
        MDG().has_edge([1], 2)
    assert not G.has_edge(5, [1])
    with pytest.raises(TypeError):
        G.has_edge(1, [1])
    with pytest.raises(TypeError):
        G.has_edge(1, 7, [1])


def test_display_key_has_edge():
    G = MDG()
    G.add_edge("u", "v", "a")
    assert G.has_edge("u", "v", "a") and not G.has_edge("u", "v", 0)


def test_neighbour_lists_and_errors():
    G = MDG()
    G.add_edge("u", "v")
    G.add_edge("u", "v")
    G.add_edge("u", "w")
    G.add_edge("s", "s")
    assert G.successors("u") == ["v", "w"] == G.neighbors("u")
    assert G.predecessors("v") == ["u"]
    assert G.successors("s") == ["s"] == G.predecessors("s")
    with pytest.raises(NodeNotFound, match=r"^The node 'x' is not in the graph\.$"):
        G.successors("x")
    with pytest.raises(NodeNotFound, match=r"The node \[1\] is not in the graph\."):
        G.predecessors([1])


def test_node_collections_and_nbunch_present():
    G = MDG()
    G.add_nodes_from([3, "a"])
    t = G._native_node_keys()
    assert t == (3, "a") and G._native_node_keys() is t
    s1, s2 = G._native_node_key_set(), G._native_node_key_set()
    assert s1 == s2 == {3, "a"} and s1 is not s2
    assert G._nbunch_present([3, "a", 3, "zz"]) == [3, "a", 3]
    assert G._nbunch_present([3, [1]]) is None
    with pytest.raises(TypeError):
        G._nbunch_present(5)
    G.add_node(9)
    assert G._native_node_keys() == (3, "a", 9)
    assert G._vko_node_key_dict() is G._vko_node_key_dict()


# ---------------------------------------------------------------------------
# Edge data and key dicts


def test_keydict_identity_and_growth():
    G = MDG()
    G.add_edge(1, 2, w=1)
    kd = G.get_edge_data(1, 2)
    assert kd == {0: {"w": 1}} and G.get_edge_data(1, 2) is kd
    d = G.get_edge_data(1, 2, 0)
    assert d is kd[0] and G.get_edge_data(1, 2, 1.0) is None and G.get_edge_data(1, 2, True) is None
    G.add_edge(1, 2, "x")
    assert list(kd) == [0, "x"] and G.get_edge_data(1, 2) is kd
    kd["junk"] = {}
    assert G.get_edge_data(1, 2) is not kd
    assert G.get_edge_data(2, 1) is None and G.get_edge_data(1, 9, default=5) == 5
    with pytest.raises(TypeError):
        G.get_edge_data([1], 2)


def test_edge_key_set_marks_nothing():
    G = MDG()
    G.add_edge(1, 2, w=3)
    G.add_edge(1, 2, "k")
    assert G._native_edge_key_set(1, 2) == {0, "k"} and G._native_edge_key_set(2, 1) == set()
    assert G._weighted_size_fast("w") == 4.0


def test_stored_attributes_are_shown():
    G = MDG([(1, 2, {"w": 4})])
    assert G.get_edge_data(1, 2) == {0: {"w": 4}}
    assert G.adjacency()[1][2][0] == {"w": 4}
    assert G._native_predecessor_row_dict(2) == {1: {0: {"w": 4}}}


# ---------------------------------------------------------------------------
# Edge lists


def test_out_versus_in_order():
    G = MDG()
    G.add_nodes_from([1, 2])
    G.add_edge(2, 1)
    G.add_edge(1, 2)
    assert out_list(G) == [(1, 2), (2, 1)]
    assert G._native_mdg_in_edges_no_data(False) == [(2, 1), (1, 2)]


def test_edge_list_caches_and_marking():
    G = MDG()
    G.add_edge("a", "b", w=1)
    G.add_edge("b", "a")
    G.add_edge("a", "c")
    G.add_edge("a", "b")
    assert out_list(G, keys=True) == [("a", "b", 0), ("a", "b", 1), ("a", "c", 0), ("b", "a", 0)]
    first, second = out_list(G, True, True), out_list(G, True, True)
    assert all(x is y for x, y in zip(first, second))
    assert first[0][3] is G.get_edge_data("a", "b", 0)
    first[0][3]["w"] = 7
    assert out_list(G, "w", False, 0)[0] == ("a", "b", 7)
    a, b = out_list(G, "w", False, 0), out_list(G, "w", False, 0)
    assert a == b
    G.add_edge("c", "a")
    assert len(out_list(G, True, True)) == 5


def test_in_edge_natives():
    G = MDG([(2, 1, {"w": 2}), (2, 1, {"w": 3})]).reverse()  # no live dicts
    view = G._native_mdg_in_edges_data_key("w", None, False)
    assert type(view) is quorbel_plexanth._InMultiEdgeDataView
    assert view == [(1, 2, 2), (1, 2, 3)]
    G.get_edge_data(1, 2, 0)["m"] = {"x": 1}
    assert G._native_mdg_in_edges_data_key("m", None, False) == [(1, 2, {"x": 1}), (1, 2, None)]
    assert G._native_mdg_in_edges_data_key("w", 0, True) == [(1, 2, 0, 2), (1, 2, 1, 3)]
    data = G._native_mdg_in_edges_with_data(True)
    assert data[0][3] is G.get_edge_data(1, 2, 0)
    assert type(G._native_mdg_in_edges_data_key("w", 0, False)) is list
    assert G._native_mdg_in_edges_data_key(None, "d", False) == [(1, 2, "d"), (1, 2, "d")]
    with pytest.raises(TypeError):
        G._native_mdg_in_edges_no_data(None)


def test_nbunch_lists():
    G = MDG()
    G.add_edge(0, 1)
    G.add_edge(0, 1)
    G.add_edge(2, 1)
    G.add_edge(3, 3, w=5)
    assert G._native_mdg_out_edges_nbunch_no_data([0], True) == [(0, 1, 0), (0, 1, 1)]
    assert G._native_mdg_in_edges_nbunch_no_data([1.0, 1, "zz"], False) == [(0, 1.0), (0, 1.0), (2, 1.0)]
    assert G._native_mdg_in_edges_nbunch_data_key([3], "w", 0, True) == [(3, 3, 0, 5)]
    assert G._native_mdg_out_edges_nbunch_data([3], False) == [(3, 3, {"w": 5})]
    with pytest.raises(TypeError, match=r"Node \[1\] in sequence nbunch is not a valid node\."):
        G._native_mdg_out_edges_nbunch_no_data([0, [1]], False)


def test_selfloops():
    G = MDG()
    G.add_nodes_from("abc")
    G.add_edge("c", "c")
    G.add_edge("c", "c")
    G.add_edge("a", "a", w=1)
    assert G._native_selfloop_nodes() == ["a", "c"]
    assert list(G._native_selfloop_edges(False, True)) == [("a", "a", 0), ("c", "c", 0), ("c", "c", 1)]
    t = list(G._native_selfloop_edges("w"))
    assert t == [("a", "a", 1), ("c", "c", None), ("c", "c", None)] and t[0][0] is t[0][1]
    assert list(MDG()._native_selfloop_edges(True)) == []


# ---------------------------------------------------------------------------
# Adjacency natives


def test_adjacency_lines_and_counts():
    G = MDG()
    G.add_nodes_from([1, 2, 3])
    G.add_edge(1, 2)
    G.add_edge(1, 2)
    G.add_edge(2, 2)
    assert G._native_generate_adjlist_lines(" ") == ["1 2 2", "2 2", "3"]
    assert [G.number_of_edges_between(*p) for p in [(1, 2), (2, 1), (1, None), (9, 1)]] == [2, 0, 3, 0]
    with pytest.raises(TypeError):
        G._native_generate_adjlist_lines(5)


def test_adjacency_snapshots_and_cache():
    G = MDG()
    G.add_edge("a", "b")
    G.add_edge("a", "b")
    G.add_edge("c", "b")
    adj = G.adjacency()
    assert adj == {"a": {"b": {0: {}, 1: {}}}, "b": {}, "c": {"b": {0: {}}}} == G.adj == G.succ
    assert G.pred == {"a": {}, "b": {"a": {0: {}, 1: {}}, "c": {0: {}}}, "c": {}}
    assert G.adj["a"]["b"][1] is adj["a"]["b"][1] and G.adj is not G.adj
    assert G._native_predecessor_row_dict("b") == {"a": {0: {}, 1: {}}, "c": {0: {}}}
    assert G._native_predecessor_keys_bulk() == [("a", []), ("b", ["a", "c"]), ("c", [])]
    c1, c2 = G.adjacency_dict_cached(), G.adjacency_dict_cached()
    assert c1 is c2 and c1["a"] is c2["a"]
    G.rebuild_adjacency_cache()
    assert G.adjacency_dict_cached() is not c1
    G.add_edge("b", "c")
    assert G.adjacency_dict_cached()["b"] == {"c": {0: {}}}
    with pytest.raises(KeyError):
        G._native_successor_row_dict("zz")
    assert not G._native_has_succ_py_keys()
    calls = []

    def cell(g, u, v):
        calls.append((u, v))
        return (u, v)

    cache = {}
    r1 = G._native_to_dict_of_dicts_live(cell, cache)
    r2 = G._native_to_dict_of_dicts_live(cell, cache)
    assert r1 == r2 and len(calls) == 3


# ---------------------------------------------------------------------------
# Degrees


def test_degree_examples():
    G = MDG()
    for k in range(3):
        G.add_edge("u", "v", k)
    G.add_edge("u", "w")
    G.add_edge("s", "s")
    assert G._native_out_degree("u") == 4 and G._native_in_degree("v") == 3
    assert G._native_degree_pairs_subset(["u", "v", "zz", "v"]) == [("u", 4), ("v", 3), ("v", 3)]
    assert G._native_in_degree_pairs_subset(["s"]) == [("s", 1)] == G._native_out_degree_pairs_subset(["s"])
    assert G._native_degree_pairs_subset(["s"]) == [("s", 2)]
    assert G._native_out_degree([1]) == 0
    with pytest.raises(TypeError, match=r"Node \[1\] in sequence nbunch is not a valid node\."):
        G._native_degree_pairs_subset([[1]])
    with pytest.raises(TypeError):
        G._native_degree_pairs_subset(5)


@pytest.mark.parametrize(
    "out_w, in_w",
    [
        ([1, 2], [3]),
        ([0.1, 0.2, 0.3], []),
        ([1e16, 1.0], [-1e16]),
        ([1, 2.5], [True]),
        ([True, 2], [0.5]),
        ([2**62, 2**62], [2**62]),
        ([], []),
    ],
)
def test_weighted_degree_matches_sum(out_w, in_w):
    G = MDG()
    G.add_node("x")
    for i, w in enumerate(out_w):
        G.add_edge("x", f"o{i}", w=w)
    for i, w in enumerate(in_w):
        G.add_edge(f"i{i}", "x", w=w)
    o, i = sum(out_w), sum(in_w)
    got = (
        dict(G._native_weighted_out_degree("w"))["x"],
        dict(G._native_weighted_in_degree("w"))["x"],
        dict(G._native_weighted_degree("w"))["x"],
    )
    assert got == (o, i, o + i) and tuple(map(type, got)) == (type(o), type(i), type(o + i))
    assert G._native_weighted_degree_subset(iter(["x", "zz", "x"]), "w") == [("x", o + i), ("x", o + i)]
    assert G.native_weighted_directional_degree("w", True) == G._native_weighted_out_degree("w")


def test_weighted_degree_live_dicts_and_errors():
    G = MDG()
    G.add_edge(1, 2, w=2)
    G.add_edge(1, 1, w=5)
    G.get_edge_data(1, 2, 0)["w"] = 2.5
    assert dict(G._native_weighted_out_degree("w"))[1] == 7.5
    assert dict(G._native_weighted_degree("w"))[1] == 12.5
    G.add_edge(1, 3, w="s")
    with pytest.raises(TypeError):
        G._native_weighted_degree("w")
    with pytest.raises(TypeError):
        G._native_weighted_degree(5)


def test_size_and_weighted_size_fast():
    G = MDG()
    G.add_edge(1, 2, w=1)
    G.add_edge(1, 2, w=2)
    G.add_edge(2, 3)
    assert G.size() == 3.0 and G.size("w") == 4.0 and G._weighted_size_fast("w") == 4.0
    G.get_edge_data(1, 2, 1)["w"] = 2.5
    assert G._weighted_size_fast("w") is None and G.size("w") == 4.5
    H = MDG()
    H.add_edge(1, 2, w=2**53)
    H.add_edge(1, 2, w=1)
    assert H._weighted_size_fast("w") == 9007199254740992.0
    H.add_edge(2, 1, w=True)
    assert H._weighted_size_fast("w") is None
    with pytest.raises(TypeError):
        G.size(5)


# ---------------------------------------------------------------------------
# Copies, pickling, reverse


def reordered_graph():
    G = MDG()
    G.add_nodes_from([0, 1, 2])
    G.add_edge(2, 1, "x", c=[1])
    G.add_edge(0, 1, w=1)
    G.graph["g"] = [0]
    return G


@pytest.mark.parametrize(
    "make, pred_order, shares_graph",
    [
        (lambda G: G.copy(), [0, 2], False),
        (lambda G: copy.copy(G), [2, 0], True),
        (lambda G: copy.deepcopy(G), [0, 2], False),
        (lambda G: G._native_copy(), [0, 2], False),
        (lambda G: G.to_directed(), [0, 2], False),
    ],
)
def test_copy_variants(make, pred_order, shares_graph):
    G = reordered_graph()
    d = G.get_edge_data(2, 1, "x")
    H = make(G)
    assert type(H) is MDG
    assert H.predecessors(1) == pred_order
    assert (H.graph is G.graph) == shares_graph and H.graph == G.graph and H.graph["g"] is G.graph["g"]
    h = H.get_edge_data(2, 1, "x")
    assert h == d and h is not d and h["c"] is d["c"]
    assert out_list(H, keys=True) == out_list(G, keys=True)
    assert H.decision_records() == []


def test_native_deepcopy_and_dirty_copies():
    G = reordered_graph()
    G.get_edge_data(2, 1, "x")["c"].append(2)
    H = G._native_deepcopy()
    assert H.get_edge_data(2, 1, "x") == {"c": [1, 2]} and H.get_edge_data(2, 1, "x")["c"] is not [1, 2]
    G.get_edge_data(0, 1, 0)["w"] = 9
    C = G.copy()
    assert C._weighted_size_fast("w") is None
    assert C.size("w") == 10.0


def test_copy_of_subclass_is_plain():
    class Sub(MDG):
        pass

    S = Sub()
    S.add_edge(1, 2)
    assert type(S.copy()) is MDG and type(S.reverse()) is MDG and type(S.subgraph([1])) is MDG


def test_pickle_round_trip():
    G = MDG()
    G.add_nodes_from(["c", 1])
    G.add_edge(1, "c", "a", w=1)
    G.add_edge(1, "c", (1, 2))
    G.add_edge("c", 1)
    G.add_edge(2, 1, w=2.5)
    G.add_edge(1.0, 2)
    G.graph["name"] = "p"
    H = pickle.loads(pickle.dumps(G))
    assert list(H) == list(G)
    assert out_list(H, True, True) == out_list(G, True, True)
    assert H._native_mdg_in_edges_no_data(True) == G._native_mdg_in_edges_no_data(True)
    for n in G:
        assert H.successors(n) == G.successors(n) and H.predecessors(n) == G.predecessors(n)
    assert H.graph == G.graph and H.mode == G.mode
    state = G.__getstate__()
    assert state["graph"] is G.graph and "succ_py_keys" not in MDG().__getstate__()
    E = MDG()
    E.__setstate__({"runtime_policy": state["runtime_policy"], "edges": [(5, 6, "k", {})]})
    assert out_list(E, keys=True) == [(5, 6, "k")]
    with pytest.raises(ValueError, match="missing runtime_policy in graph state"):
        E.__setstate__({})
    assert list(E) == [5, 6]


def test_setstate_on_used_graph_resets():
    G = MDG()
    G.add_edge(1, 2)
    kd = G.get_edge_data(1, 2)
    G.__setstate__(MDG([(3, 4)]).__getstate__())
    assert list(G) == [3, 4] and kd == {} and G.get_edge_data(1, 2) is None


def test_reverse():
    G = MDG()
    G.add_nodes_from([0, 1, 2])
    G.add_edge(2, 1, "p", w=1)
    G.add_edge(2, 1, "q", l=[1])
    G.add_edge(0, 1)
    G.get_edge_data(0, 1, 0)["w"] = 5
    R = G.reverse()
    assert R._weighted_size_fast("w") == 7.0
    assert R.successors(1) == [0, 2]
    assert R.get_edge_data(1, 2) == {"p": {"w": 1}, "q": {"l": [1]}}
    assert R.get_edge_data(1, 2, "q")["l"] is G.get_edge_data(2, 1, "q")["l"]
    assert R.decision_records() == G.decision_records()


# ---------------------------------------------------------------------------
# Subgraphs, conversions, set operations


def test_subgraphs():
    G = MDG()
    G.add_edge(1, 2, "x", w=1)
    G.add_edge(1, 2, "y")
    G.add_edge(2, 3)
    S = G.subgraph([True, 2, 2, [9], "zz"])
    assert list(S) == [1, 2] and out_list(S, keys=True) == [(1, 2, "x"), (1, 2, "y")]
    assert S.get_edge_data(1, 2, "x") == {"w": 1} and S.graph == G.graph and S.graph is not G.graph
    with pytest.raises(TypeError):
        G.subgraph(5)
    E = G.edge_subgraph([(2, 3), (1, 2, "x"), (3, 1)])
    assert list(E) == [2, 3, 1] and out_list(E, keys=True) == [(2, 3, 0), (1, 2, "x")]
    assert out_list(G.edge_subgraph([(1, 2, "nope", 5)]), keys=True) == [(1, 2, "x"), (1, 2, "y")]
    with pytest.raises(TypeError, match="each edge must be a tuple"):
        G.edge_subgraph([[1, 2]])
    with pytest.raises(IndexError):
        G.edge_subgraph([(1,)])
    B = MDG([(1, 2, {"w": 3})])
    assert B.subgraph([1, 2]).get_edge_data(1, 2) == {0: {"w": 3}}


def test_to_undirected_merges():
    G = MDG()
    G.add_nodes_from("ab")
    G.add_edge("a", "b", "x", w=1)
    G.add_edge("b", "a", "y", c=2)
    U = G.to_undirected()
    assert type(U) is _vko.MultiGraph
    assert U.number_of_edges() == 1 and U.get_edge_data("a", "b") == {"y": {"w": 1, "c": 2}}
    D = G._native_to_undirected_deepcopy()
    assert D.get_edge_data("a", "b") == {"x": {"w": 1}, "y": {"c": 2}}
    G2 = MDG()
    G2.add_edge("a", "b", 1)
    G2.add_edge("b", "a", 1.0)
    assert list(G2._native_to_undirected_deepcopy().get_edge_data("a", "b")) == [1.0]


def test_to_directed_deepcopy_renumbers():
    G = MDG()
    for k in range(6):
        G.add_edge("a", "b", k, v=[k])
    for k in (0, 1, 2, 4):
        G.remove_edge("a", "b", k)
    D = G._native_to_directed_deepcopy()
    assert out_list(D, keys=True) == [("a", "b", 3), ("a", "b", 5)]
    assert D.get_edge_data("a", "b", 3) == {"v": [3]} and D.get_edge_data("a", "b", 3)["v"] is not G.get_edge_data(
        "a", "b", 3
    )["v"]
    assert D.get_edge_data("a", "b", 3) is not None and D._native_edge_key_set("a", "b") == {3, 5}


def test_set_operations():
    G = MDG()
    for k in range(3):
        G.add_edge("a", "b")
    H = MDG()
    H.add_nodes_from(["a", "b"])
    for k in range(3):
        H.add_edge("a", "b")
    H.add_edge("b", "a")
    H.remove_edge("a", "b", 0)
    H.remove_edge("a", "b", 2)
    assert out_list(G._native_difference(H), keys=True) == [("a", "b", 0), ("a", "b", 2)]
    assert out_list(G._native_symmetric_difference(H), keys=True) == [("a", "b", 0), ("a", "b", 2), ("b", "a", 0)]
    assert out_list(G._native_difference(G)) == [] and list(G._native_difference(G)) == ["a", "b"]
    H.add_edge("a", "b", "s")
    assert G._native_difference(H) is None and G._native_difference(_vko.MultiGraph()) is None
    U = G._native_disjoint_union(H)
    assert list(U) == [0, 1, 2, 3] and (2, 3, "s") in out_list(U, keys=True)
    with pytest.raises(TypeError):
        G._native_disjoint_union(_vko.MultiGraph())


def test_direction_iterators():
    G = MDG()
    G.add_edge("u", "v")
    it = G._native_neighbors_iter("u")
    assert next(it) == "v"
    it2 = G._native_neighbors_iter("u")
    G.add_edge("u", "v")
    assert list(it2) == ["v"]
    it3 = G._native_neighbors_iter("u")
    G.add_edge("u", "w")
    with pytest.raises(RuntimeError, match="dictionary changed size during iteration"):
        list(it3)
    assert list(G._native_predecessors_iter("v")) == ["u"]
    with pytest.raises(_vko.PlexanthError, match=r"^The node x is not in the digraph\.$"):
        G._native_neighbors_iter("x")
    with pytest.raises(TypeError):
        G._native_neighbors_iter([1])
    G.add_edge(1, 2)
    assert list(G._native_neighbors_iter(True)) == list(G._native_neighbors_iter(1.0)) == [2]


@pytest.mark.parametrize("deep", [False, True])
def test_multigraph_to_directed(deep):
    M = _vko.MultiGraph()
    M.add_nodes_from(["b", "a"])
    M.add_edge("a", "b", l=[1])
    M.add_edge("a", "b", "x")
    M.add_edge("a", "a")
    D = M._native_to_directed_deepcopy() if deep else M.to_directed()
    assert type(D) is MDG and list(D) == ["b", "a"]
    assert sorted(map(repr, out_list(D, keys=True))) == sorted(
        map(repr, [("b", "a", 0), ("b", "a", "x"), ("a", "b", 0), ("a", "b", "x"), ("a", "a", 0)])
    )
    ab, ba = D.get_edge_data("a", "b", 0), D.get_edge_data("b", "a", 0)
    assert ab == ba == {"l": [1]}
    assert (ab is ba) is (not deep) and (ab["l"] is M.get_edge_data("a", "b", 0)["l"]) is (not deep)


@pytest.mark.parametrize(
    "call, exc",
    [
        (lambda G: G._native_edge_view_list(True, None, None), TypeError),
        (lambda G: G._native_mdg_in_edges_with_data(1), TypeError),
        (lambda G: G._native_mdg_out_edges_nbunch_data([1], "yes"), TypeError),
        (lambda G: G.size(5), TypeError),
        (lambda G: G._weighted_size_fast(None), TypeError),
        (lambda G: G._native_weighted_degree(5), TypeError),
        (lambda G: G.native_weighted_directional_degree("w", None), TypeError),
        (lambda G: G._native_weighted_in_degree_subset(5, "w"), TypeError),
        (lambda G: G.__setstate__(5), TypeError),
        (lambda G: G.__setstate__({"mode": "x", "runtime_policy": "{}"}), ValueError),
        (lambda G: G.__setstate__({"mode": 3}), TypeError),
        (lambda G: G.subgraph(5), TypeError),
        (lambda G: G.edge_subgraph([[1, 2]]), TypeError),
        (lambda G: G._native_generate_adjlist_lines(None), TypeError),
        (lambda G: G._native_to_dict_of_dicts_live(tuple, []), TypeError),
        (lambda G: G._native_disjoint_union(5), TypeError),
        (lambda G: G.get_edge_data(1, 2, {}), TypeError),
    ],
)
def test_bad_input_changes_nothing(call, exc):
    G = MDG()
    G.add_edge(1, 2, w=1)
    G.add_edge(1, 2, "k")
    before = (list(G), out_list(G, keys=True), G.graph.copy(), G.decision_records())
    with pytest.raises(exc):
        call(G)
    assert (list(G), out_list(G, keys=True), G.graph.copy(), G.decision_records()) == before


# ---------------------------------------------------------------------------
# Weighted degrees of graphs whose arcs carry no attribute, or got one late


def _set_live_weight(G):
    G.get_edge_data(1, 2)[0]["w"] = 2.5


def _replace_by_sync(G):
    G.get_edge_data(2, 3)[0]["w"] = 4
    G._native_sync_attrs_to_inner() if hasattr(G, "_native_sync_attrs_to_inner") else None


@pytest.mark.parametrize(
    "change",
    [
        lambda G: None,
        lambda G: G.add_edge(3, 1, w=7),
        _set_live_weight,
        lambda G: out_list(G, True, True)[0][3].update(x=3),
        lambda G: (out_list(G, True), G.get_edge_data(3, 3)[0].update(w=-2)),
        _replace_by_sync,
        lambda G: (G.add_edge(3, 1, w=7), G.remove_edge(3, 1)),
        lambda G: (G.add_edge(3, 1, w=0.1), G.clear_edges(), G.add_edges_from([(1, 2), (1, 2), (2, 1)])),
    ],
    ids=["plain", "attr-insert", "live-dict", "live-other-attr", "live-dicts-one-weight", "synced", "attr-removed", "cleared"],
)
@pytest.mark.parametrize("derive", [lambda G: G, lambda G: G.copy(), lambda G: G.reverse(),
                                    lambda G: pickle.loads(pickle.dumps(G))], ids=["self", "copy", "reverse", "pickle"])
def test_weighted_degrees_match_sum_whatever_the_attribute_history(change, derive):
    G = MDG([(1, 2), (1, 2), (2, 3), (3, 3), (2, 1)])
    G.add_node(9)
    change(G)
    H = derive(G)
    arcs_out = out_list(H, True)
    arcs_in = H._native_mdg_in_edges_with_data(False)
    for name, out in (("_native_weighted_out_degree", True), ("_native_weighted_in_degree", False)):
        got = dict(getattr(H, name)("w"))
        for n in H:
            side = [d for u, v, d in (arcs_out if out else arcs_in) if (u if out else v) == n]
            want = sum(d.get("w", 1) for d in side)
            assert got[n] == want and type(got[n]) is type(want), (name, n)
    total = dict(H._native_weighted_degree("w"))
    outs, ins = dict(H._native_weighted_out_degree("w")), dict(H._native_weighted_in_degree("w"))
    assert total == {n: outs[n] + ins[n] for n in H}


@pytest.mark.parametrize("method", ["copy", "__deepcopy__", "__copy__", "_native_copy", "to_directed"])
def test_copy_of_handed_out_dicts_keeps_data_and_independence(method):
    G = MDG([(1, 2), (1, 2), (2, 3), (3, 1)])
    out_list(G, True, True)  # every arc gets its live dict
    G.get_edge_data(1, 2)[1]["c"] = "x"
    H = getattr(G, method)()
    assert out_list(H, True, True) == out_list(G, True, True)
    H.get_edge_data(2, 3)[0]["w"] = 5
    assert G.get_edge_data(2, 3)[0] == {}
    assert dict(H._native_weighted_out_degree("w"))[2] == 5
    assert dict(G._native_weighted_out_degree("w"))[2] == 1
    assert pickle.loads(pickle.dumps(H)).get_edge_data(2, 3) == {0: {"w": 5}}
