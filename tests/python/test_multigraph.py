import random

import pytest

from quorbel_plexanth import _vko

from mdg_model import drop_key, file_key

M = _vko.MultiGraph
PlexanthError = _vko.PlexanthError


# ---------------------------------------------------------------------------
# Key choice and key equivalence


@pytest.mark.parametrize(
    "steps, expected",
    [
        ([("add",), ("add",)], [0, 1]),
        ([("add",), ("add",), ("rm", 0), ("add",)], [0, 1, 2]),
        ([("add", "a"), ("add",)], ["a", 1]),
        ([("add", 5), ("add",), ("add", 5)], [5, 1, 5]),
        ([("add", "x"), ("add", 1), ("add",)], ["x", 1, 2]),
    ],
)
def test_add_edge_key_choice(steps, expected):
    G = M()
    got = []
    for step in steps:
        if step[0] == "add":
            got.append(G.add_edge(1, 2, *step[1:]))
        else:
            G.remove_edge(1, 2, key=step[1])
    assert got == expected


def test_existing_key_updates_edge_and_keeps_display_key():
    G = M()
    assert G.add_edge(1, 2) == 0
    assert G.add_edge(1, 2) == 1
    r = G.add_edge(1, 2, key=True, w=1)
    assert r is True
    assert G.number_of_edges(1, 2) == 2
    d = G.get_edge_data(1, 2)
    assert list(d) == [0, 1] and type(list(d)[1]) is int
    assert d[1] == {"w": 1}


@pytest.mark.parametrize("key, found", [(1, True), (1.0, True), (True, True), ("1", False), (2, False)])
def test_key_equivalence(key, found):
    G = M()
    G.add_edge("a", "b")
    G.add_edge("a", "b")
    assert G.has_edge("a", "b", key=key) is found
    assert G.has_edge("b", "a", key=key) is found
    assert (G.get_edge_data("a", "b", key=key) is not None) is found


def test_has_edge_with_display_keys():
    G = M()
    G.add_edge(1, 2, key="k")
    G.add_edge(2, 3)
    assert G.has_edge(2, 1, key="k")
    assert not G.has_edge(1, 2, key=0)
    assert G.has_edge(3, 2, key=0)
    assert G.has_edge(1, 2) and not G.has_edge(1, 3)
    assert not G.has_edge(9, 1)
    assert G._native_has_edge_uncached_string_control(2, 1)
    assert not G._native_has_edge_uncached_string_control(1, 3)


# ---------------------------------------------------------------------------
# add_edge errors and partial effects


def test_add_edge_none_and_unhashable():
    G = M()
    with pytest.raises(ValueError, match="None cannot be a node"):
        G.add_edge(None, 1)
    assert len(G) == 0
    with pytest.raises(ValueError, match="None cannot be a node"):
        G.add_edge(1, None)
    assert list(G) == [1]
    with pytest.raises(TypeError):
        G.add_edge(1, [], key=0)
    with pytest.raises(TypeError):
        G.add_edge(5, 6, key=[])
    assert list(G) == [1, 5, 6]
    assert G.number_of_edges() == 0


def test_display_objects():
    G = M()
    G.add_node(1)
    G.add_edge(True, 2)
    G.add_edge(1.0, 3)
    assert list(G) == [1, 2, 3]
    assert type(list(G)[0]) is int
    assert G._native_has_adj_py_keys()


def test_add_node_attrs_merge():
    G = M()
    G.add_node("n", x=1)
    G.add_node("n", w=2)
    assert G.nodes_seq == 2
    assert len(G) == 1


# ---------------------------------------------------------------------------
# Removal texts and counters


def test_remove_edge_last_key_and_texts():
    G = M()
    for _ in range(3):
        G.add_edge(1, 2)
    G.remove_edge(1, 2)
    assert G._native_edge_key_set(1, 2) == {0, 1}
    assert G.add_edge(1, 2) == 2
    with pytest.raises(PlexanthError, match="^The edge 1-2 is not in the graph$"):
        G.remove_edge(1, 2, key="x")
    with pytest.raises(PlexanthError, match="^The edge 'a'-'b' is not in the graph$"):
        G.remove_edge("a", "b")
    G.remove_edge(1, 2, key=1.0)
    assert G._native_edge_key_set(2, 1) == {0, 2}


def test_counter_steps():
    G = M()
    G.add_edge(1, 2)
    G.add_edge(1, 2)
    assert (G.nodes_seq, G.edges_seq) == (1, 2)
    G.remove_edges_from([(1, 2), (1, 2), (3, 4, "k")])
    assert G.edges_seq == 5
    assert G.number_of_edges() == 0
    n = G.nodes_seq
    G.remove_nodes_from([])
    G.remove_nodes_from(["missing"])
    assert G.nodes_seq == n + 2
    G.add_edge(1, 1)
    e = G.edges_seq
    G.remove_node(1)
    assert G.edges_seq == e + 1
    with pytest.raises(PlexanthError, match=r"^The node 1 is not in the graph\.$"):
        G.remove_node(1)


def test_remove_edges_from_items():
    G = M()
    G.add_edge(1, 2)
    with pytest.raises(TypeError, match="each edge must be a tuple"):
        G.remove_edges_from([[1, 2]])
    G.remove_edges_from([(1, 2, {"w": 1})])
    assert G.number_of_edges() == 1


def test_remove_nodes_from_equal_keys():
    G = M([(1, 2), (2, 3)])
    G.remove_nodes_from([1, 1.0, True])
    assert list(G) == [2, 3]
    assert G.number_of_edges() == 1


def test_clear_keeps_old_graph_dict_and_empties_mirror():
    G = M(name="x")
    G.add_edge(1, 2)
    old = G.graph
    mirror = G._vko_node_key_dict()
    G.clear()
    assert old == {"name": "x"} and G.graph == {} and G.graph is not old
    assert mirror == {} and G._vko_node_key_dict() is mirror


# ---------------------------------------------------------------------------
# Live key dicts


def test_keydict_identity_and_liveness():
    G = M()
    G.add_edge(1, 2)
    G.add_edge(1, 2)
    d = G.get_edge_data(1, 2)
    assert d is G.get_edge_data(2, 1)
    G.add_edge(2, 1, w=1)
    assert d == {0: {}, 1: {}, 2: {"w": 1}}
    assert d[2] is G.get_edge_data(1, 2, key=2)
    G.remove_edge(1, 2, key=0)
    assert list(d) == [1, 2]
    assert G.get_edge_data(1, 2) is d
    G.remove_edge(1, 2)
    G.remove_edge(1, 2)
    assert d == {}
    assert G.get_edge_data(1, 2, default="none") == "none"


def test_keydict_changed_by_user_is_replaced():
    G = M()
    G.add_edge(1, 2)
    d = G.get_edge_data(1, 2)
    d["extra"] = {}
    d2 = G.get_edge_data(1, 2)
    assert d2 is not d and list(d2) == [0]
    G.add_edge(1, 2)
    assert list(d2) == [0, 1] and "extra" in d and 1 not in d


def test_keydicts_emptied_by_node_removal_and_clearing():
    G = M([(1, 2), (2, 3), (3, 4)])
    d12, d23, d34 = G.get_edge_data(1, 2), G.get_edge_data(2, 3), G.get_edge_data(3, 4)
    G.remove_node(2)
    assert d12 == {} and d23 == {} and list(d34) == [0]
    G.clear_edges()
    assert d34 == {}
    assert G.add_edge(3, 4) == 0
    d = G.get_edge_data(3, 4)
    G.clear()
    assert d == {}


def test_keydict_of_existing_store_attributes():
    G = M([(1, 2, "a", {"w": 1})])
    assert G.get_edge_data(1, 2) == {"a": {"w": 1}}
    assert G.get_edge_data(1, 2, key="a") == {"w": 1}


# ---------------------------------------------------------------------------
# Constructor


@pytest.mark.parametrize(
    "data, keys",
    [
        ([(1, 2), (1, 2), (2, 3)], {(1, 2): [0, 1], (2, 3): [0]}),
        ([(1, 2, "a"), (1, 2), (1, 2, "a", {"w": 1})], {(1, 2): ["a", 1]}),
        ([(1, 2, 5)], {(1, 2): [5]}),
        ([(1, 2, "")], {(1, 2): [0]}),
        ([(1, 2, "", {})], {(1, 2): [""]}),
        ([(1, "a", "k")], {(1, "a"): ["k"]}),
        ([(1, 2, [("w", 3)])], {(1, 2): [0]}),
        ([[1, 2], [2, 3, "k"]], {(1, 2): [0], (2, 3): ["k"]}),
        (iter([(1, 2), (1, 2)]), {(1, 2): [0, 1]}),
    ],
)
def test_constructor_rows(data, keys):
    G = M(data)
    for (u, v), ks in keys.items():
        assert list(G.get_edge_data(u, v)) == ks


def test_constructor_data_rows():
    G = M([(1, 2, [("w", 3)]), (1, 2, "a", {"w": 1})])
    assert G.get_edge_data(1, 2) == {0: {"w": 3}, "a": {"w": 1}}


@pytest.mark.parametrize("data", [[(1,)], [(1, 2, 3, 4, 5)], [(None, 1)], "ab", [(1, 2, [1])], [(1, 2, [], {})]])
def test_constructor_invalid(data):
    with pytest.raises(PlexanthError, match="^Input is not a valid edge list$"):
        M(data)


@pytest.mark.parametrize("data", [None, 5, {1: {2: {}}}])
def test_constructor_empty(data):
    G = M(data, name="x")
    assert len(G) == 0 and G.graph == {"name": "x"}


def test_constructor_from_graph_takes_mode():
    g = _vko.Graph([(1, 2)])
    G = M(g)
    assert len(G) == 0 and G.mode == g.mode


# ---------------------------------------------------------------------------
# Bulk adders


def test_add_edges_from_rows_and_errors():
    G = M()
    G.add_edges_from([(1, 2), (1, 2, {"w": 1}), (1, 2, "k"), (1, 2, "k", {"x": 1})], c=0)
    assert G.get_edge_data(1, 2) == {0: {"c": 0}, 1: {"c": 0, "w": 1}, "k": {"c": 0, "x": 1}}
    with pytest.raises(TypeError, match=r"each edge must be a tuple \(u, v\), \(u, v, data\), or \(u, v, key, data\)"):
        G.add_edges_from([[1, 2]])
    with pytest.raises(ValueError, match="edge tuple must have 2, 3, or 4 elements"):
        G.add_edges_from([(1,)])


def test_add_nodes_from():
    G = M()
    G.add_nodes_from([1, (2, {"a": 1}), (3, 4)], c=1)
    assert list(G) == [1, 2, (3, 4)] or list(G) == [1, 2, 3]


# ---------------------------------------------------------------------------
# Oracle: a dict-of-dicts-of-dicts model under seeded random operations


class Model:
    def __init__(self):
        self.adj = {}

    def add_node(self, n):
        self.adj.setdefault(n, {})

    def add_edge(self, u, v, key=None, **attr):
        self.add_node(u)
        self.add_node(v)
        kd = self.adj[u].get(v)
        if kd is None:
            kd = {}
            self.adj[u][v] = kd
            self.adj[v][u] = kd
        return file_key(kd, key, attr)

    def remove_edge(self, u, v, key=None):
        kd = self.adj[u][v]
        drop_key(kd, key)
        if not kd:
            del self.adj[u][v]
            if u != v:
                del self.adj[v][u]

    def remove_node(self, n):
        for nbr in list(self.adj[n]):
            if nbr != n:
                del self.adj[nbr][n]
        del self.adj[n]

    def edge_count(self):
        seen = set()
        total = 0
        for u, row in self.adj.items():
            for v, kd in row.items():
                if (v, u) in seen:
                    continue
                seen.add((u, v))
                total += len(kd)
        return total


@pytest.mark.parametrize("seed", range(6))
def test_oracle_random_operations(seed):
    rng = random.Random(seed)
    G, D = M(), Model()
    nodes = list(range(6)) + ["a", "b"]
    for _ in range(400):
        op = rng.random()
        u, v = rng.choice(nodes), rng.choice(nodes)
        if op < 0.45:
            key = rng.choice([None, None, 0, 1, "k", 7])
            attr = {"w": rng.randint(0, 3)} if rng.random() < 0.5 else {}
            assert G.add_edge(u, v, key, **attr) == D.add_edge(u, v, key, **attr)
        elif op < 0.7:
            key = rng.choice([None, 0, 1, "k"])
            present = u in D.adj and v in D.adj[u] and (key is None or key in D.adj[u][v])
            if present:
                G.remove_edge(u, v, key)
                D.remove_edge(u, v, key)
            else:
                with pytest.raises(PlexanthError):
                    G.remove_edge(u, v, key)
        elif op < 0.78:
            if u in D.adj:
                G.remove_node(u)
                D.remove_node(u)
        elif op < 0.8:
            G.add_node(u)
            D.add_node(u)
        else:
            expected = D.adj.get(u, {}).get(v)
            got = G.get_edge_data(u, v)
            assert got == expected
            if expected is not None:
                assert list(got) == list(expected)
        assert list(G) == list(D.adj)
        assert G.number_of_edges() == D.edge_count()
    for u in D.adj:
        assert G.neighbors(u) == list(D.adj[u])
        for v in D.adj[u]:
            assert G.number_of_edges(u, v) == len(D.adj[u][v])
            assert G._native_edge_key_set(u, v) == set(D.adj[u][v])


# ---------------------------------------------------------------------------
# Edge lists, degree subsets


@pytest.fixture
def g4():
    G = M()
    G.add_edge(1, 2)
    G.add_edge(1, 2)
    G.add_edge(2, 3)
    G.add_edge(3, 3)
    return G


def test_edge_view_lists(g4):
    assert g4._native_edge_view_list(False, False, None) == [(1, 2), (1, 2), (2, 3), (3, 3)]
    assert g4._native_edge_view_list(False, True, None) == [(1, 2, 0), (1, 2, 1), (2, 3, 0), (3, 3, 0)]
    rows = g4._native_edge_view_list(True, True, None)
    assert rows[0][3] is g4.get_edge_data(1, 2, key=0)
    g4.add_edge(2, 3, key=0, w=5)
    assert g4._native_edge_view_list("w", False, 0) == [(1, 2, 0), (1, 2, 0), (2, 3, 5), (3, 3, 0)]


def test_edge_view_list_walk_orientation():
    G = M()
    G.add_node(3)
    G.add_node(1)
    G.add_edge(1, 3)
    assert G._native_edge_view_list(False, False, None) == [(3, 1)]


def test_nbunch_edges_and_degrees(g4):
    assert g4._native_mg_edges_nbunch_no_data([2, 1], False) == [(2, 1), (2, 1), (2, 3)]
    assert g4._native_mg_edges_nbunch_no_data([2, 2], False) == [(2, 1), (2, 1), (2, 3)]
    assert g4._native_mg_edges_nbunch_no_data([9], False) == []
    assert g4._native_mg_edges_nbunch_no_data([1.0], True)[0] == (1.0, 2, 0)
    with pytest.raises(TypeError, match=r"^Node \[1\] in sequence nbunch is not a valid node\.$"):
        g4._native_mg_edges_nbunch_no_data([[1]], False)
    data = g4._native_mg_edges_nbunch_data([3], True)
    assert data == [(3, 2, 0, {}), (3, 3, 0, {})]
    assert data[0][3] is g4.get_edge_data(2, 3, key=0)
    assert g4._native_degree_pairs_subset([3, 3, 9]) == [(3, 3), (3, 3)]
    g4.add_edge(1, True)
    assert g4._native_mg_edges_nbunch_no_data([1], False) is None


# ---------------------------------------------------------------------------
# Copies and pickling


def _abc_graph():
    G = M(name="g")
    for n in "abc":
        G.add_node(n)
    G.add_edge("c", "b")
    G.add_edge("c", "a", key="x", w=1)
    return G


@pytest.mark.parametrize(
    "how, row_c, shares_graph",
    [
        (lambda G: G.copy(), ["a", "b"], False),
        (lambda G: G.__copy__(), ["b", "a"], True),
        (lambda G: G._native_copy(), ["a", "b"], False),
        (lambda G: G._native_deepcopy(), ["b", "a"], True),
        (lambda G: __import__("copy").deepcopy(G), ["a", "b"], False),
    ],
)
def test_copies(how, row_c, shares_graph):
    G = _abc_graph()
    live = G.get_edge_data("a", "c", key="x")
    H = how(G)
    assert type(H) is M
    assert H.neighbors("c") == row_c
    assert (H.graph is G.graph) is shares_graph and H.graph == G.graph
    assert (H.nodes_seq, H.edges_seq) == (0, 0)
    h_live = H.get_edge_data("a", "c", key="x")
    assert h_live == live and h_live is not live
    assert H._native_edge_key_set("a", "c") == {"x"}


def _ops(G):
    return [(r["operation"], {e["signal"]: e["observed_value"] for e in r["evidence"]}) for r in G.decision_records()]


def test_native_copy_files_insertion_records():
    G = _abc_graph()
    G.add_node("d", color=1)
    G.add_edge("a", "d")
    G.drain_decision_records()
    H = G._native_copy()
    ops = _ops(H)
    assert [op for op, _ in ops] == ["add_node"] * 4 + ["extend_keyed_edges_with_attrs_unrecorded"]
    assert [ev["attrs_count"] for _, ev in ops[:4]] == ["0", "0", "0", "1"]
    assert ops[4][1]["batch_edge_count"] == "3"
    assert all(r["mode"] == G.mode for r in H.decision_records())
    assert G.decision_records() == []
    # the clones start with an empty ledger
    for other in (G.copy(), G.__copy__(), G._native_deepcopy()):
        assert other.decision_records() == []


def test_native_copy_of_empty_graph_files_nothing():
    G = M(name="e")
    H = G._native_copy()
    assert H.decision_records() == [] and H.graph == G.graph and H.graph is not G.graph
    assert (H.nodes_seq, H.edges_seq) == (0, 0)


def test_native_copy_pushes_dirty_live_edge_dicts():
    G = M()
    G.add_edge(1, 2, w=1)
    G.get_edge_data(1, 2, key=0)["w"] = 5
    G._native_mg_edges_nbunch_data([1], False)  # hands out live dicts: marks dirty
    H = G._native_copy()
    assert H.get_edge_data(1, 2, key=0) == {"w": 5}
    assert H.__getstate__()["edges"] == [(1, 2, 0, {"w": 5})]
    assert _ops(H)[-1][0] == "extend_keyed_edges_with_attrs_unrecorded"


def test_native_copy_names_every_edge_key():
    G = M()
    G.add_edge("a", "b", key="x")
    G.add_edge("a", "b")
    G.add_edge("b", "c")
    H = G._native_copy()
    assert H._native_edge_key_set("a", "b") == {"x", 1}
    assert H._native_edge_view_list(True, False, None) == G._native_edge_view_list(True, False, None)


def test_copy_of_subclass_is_plain():
    class Sub(M):
        pass

    s = Sub()
    s.add_edge(1, 2)
    assert type(s.copy()) is M


def test_absorb_copy_drops_own_graph_dict():
    G = _abc_graph()
    A = M(name="y")
    A._vko_absorb_copy(G)
    assert A.graph == {"name": "g"} and A.number_of_edges() == 2


def test_pickle_round_trip_keeps_display_keys_and_rows():
    import pickle

    G = M(name="g")
    G.add_edge("b", "a")
    G.add_edge("a", "b", key="x", w=1)
    G.add_edge("a", "b")
    G.remove_edge("a", "b", key=0)
    G.add_edge(1, True)
    state = G.__getstate__()
    assert state["graph"] is G.graph
    assert state["adj_py_keys"] == [("1", "1", True)]
    H = pickle.loads(pickle.dumps(G))
    assert H._native_edge_view_list(True, True, None) == G._native_edge_view_list(True, True, None)
    assert H.neighbors("a") == G.neighbors("a") and H.graph == {"name": "g"}
    assert H.__getstate__()["adj_py_keys"] == [("1", "1", True)]


def test_setstate_on_used_graph_resets():
    G = M([(1, 2)])
    kd = G.get_edge_data(1, 2)
    G.__setstate__(M([("a", "b")]).__getstate__())
    assert kd == {} and list(G) == ["a", "b"]


def test_setstate_rows_in_another_order_than_the_edge_list():
    # The edges come out in the order the restored rows show, not in the
    # order the state listed them (the one they were placed in).
    G = M([(0, 1), (0, 2), (0, 3), (2, 3), (1, 1), (0, 2)])
    state = G.__getstate__()
    state["adj_rows"] = [(u, row[::-1]) for u, row in state["adj_rows"]]
    H = M()
    H.__setstate__(state)
    seen = set()
    shown = []
    for u, row in H.adj.items():
        shown += [(u, v, k) for v, keyed in row.items() if v not in seen for k in keyed]
        seen.add(u)
    assert [v for v in H.adj[0]] == [3, 2, 1]
    assert list(H.edges(keys=True)) == shown == [(0, 3, 0), (0, 2, 0), (0, 2, 1), (0, 1, 0), (1, 1, 0), (2, 3, 0)]
    assert list(H.copy().edges(keys=True)) == shown  # a copy walks them so too


def test_pickle_empty_state_keys():
    state = M().__getstate__()
    assert list(state) == ["mode", "runtime_policy", "nodes", "edges", "graph", "adj_rows"]


# ---------------------------------------------------------------------------
# Weighted degrees and size follow the interpreter's sum


def _reference_degree(edges, node):
    # Neighbours in row order (first edge to each), each pair's edges in key order.
    rows = {}
    for u, v, w in edges:
        if node in (u, v):
            rows.setdefault(v if u == node else u, []).append(w)
    main = [w for ws in rows.values() for w in ws]
    loops = rows.get(node, [])
    return sum(main) + sum(loops) if loops else sum(main)


@pytest.mark.parametrize(
    "weights",
    [[0.1] * 10, [1, 2, 3], [1, 0.5, 2**60, 3], [2**70, 1], [0.1, 1, 0.2, 0.3]],
)
def test_weighted_degree_matches_sum(weights):
    G = M()
    edges = []
    for i, w in enumerate(weights):
        u, v = (1, 2) if i % 3 else (2, 2)
        G.add_edge(u, v, w=w)
        edges.append((u, v, w))
    G.add_edge(2, 3)
    edges.append((2, 3, 1))
    got = dict(G._native_weighted_degree("w"))
    for n in (1, 2, 3):
        expected = _reference_degree(edges, n)
        assert got[n] == expected and type(got[n]) is type(expected)
    sub = G._native_weighted_degree_subset(iter([3, 2, 9, 3]), "w")
    assert [n for n, _ in sub] == [3, 2, 3]
    assert G.size("w") == sum(got.values()) / 2
    assert G.size() == float(len(edges))


def test_weighted_degree_live_dict_and_errors():
    G = M([(1, 2, {"w": 1})])
    G.get_edge_data(1, 2, key=0)["w"] = 0.25
    assert G._native_weighted_degree("w") == [(1, 0.25), (2, 0.25)]
    G.add_edge(1, 2, w="x")
    with pytest.raises(TypeError):
        G._native_weighted_degree("w")
    H = M([(1, 2, {"w": 2}), (2, 2, {"w": 3})])
    assert H._weighted_size_fast("w") == 5.0


def test_selfloops():
    G = M([(1, 1), (1, 1, {"w": 3}), (2, 3)])
    assert G._native_selfloop_nodes() == [1]
    assert list(G._native_selfloop_edges(False, True)) == [(1, 1, 0), (1, 1, 1)]
    assert list(G._native_selfloop_edges("w", default=7)) == [(1, 1, 7), (1, 1, 3)]
    loops = list(G._native_selfloop_edges(True))
    assert loops[1][2] is G.get_edge_data(1, 1, key=1)
    with pytest.raises(TypeError):
        G._native_selfloop_edges(False, None)
    assert M([(1, 2)])._native_selfloop_nodes() == []


# ---------------------------------------------------------------------------
# Subgraphs


def test_subgraph_keeps_parallel_edges_keys_and_store_attributes():
    G = M([(1, 2), (1, 2, "x", {"w": 1}), (2, 3), (3, 3)], name="g")
    G.add_edges_from([(3, 4), (4, 1)], c=1)
    S = G.subgraph([3, 4, "zz", [1]])
    assert type(S) is M and S.graph == {"name": "g"} and S.graph is not G.graph
    assert sorted(S._native_edge_view_list(True, True, None), key=repr) == sorted(
        [(3, 3, 0, {}), (3, 4, 0, {"c": 1})], key=repr
    )
    S2 = G.subgraph([1, 2])
    assert S2._native_edge_key_set(1, 2) == {0, "x"}
    assert S2.get_edge_data(1, 2, key="x") == {"w": 1}
    with pytest.raises(TypeError):
        G.subgraph(5)


@pytest.mark.parametrize(
    "edges, order, count",
    [
        ([("c", "d", 0), ("a", "c", 0)], ["c", "d", "a"], 2),
        ([("b", "a", 0)], ["b", "a"], 1),
        ([("a", "b")], ["a", "b"], 2),
        ([("a", "b", "k")], ["a", "b"], 1),
        ([("a", "b", "nope"), ("a", "b")], ["a", "b"], 2),
        ([("a", "z")], [], 0),
    ],
)
def test_edge_subgraph(edges, order, count):
    G = M()
    for n in "abcd":
        G.add_node(n)
    G.add_edge("a", "b")
    G.add_edge("a", "b", key="k")
    G.add_edge("c", "d")
    G.add_edge("a", "c")
    E = G.edge_subgraph(edges)
    assert list(E) == order and E.number_of_edges() == count


def test_edge_subgraph_errors():
    G = M([(1, 2)])
    with pytest.raises(TypeError, match="each edge must be a tuple"):
        G.edge_subgraph([[1, 2]])
    with pytest.raises(IndexError):
        G.edge_subgraph([(1,)])


# ---------------------------------------------------------------------------
# Conversions and set operations


def test_to_undirected_deepcopy_keeps_store_attributes():
    shared = [1]
    G = M([(1, 2, "x", {"l": shared}), (2, 2)], name="g")
    G.add_edges_from([(2, 3)], c=1)
    H = G._native_to_undirected_deepcopy()
    assert H._native_edge_view_list(True, True, None) == [(1, 2, "x", {"l": [1]}), (2, 2, 0, {}), (2, 3, 0, {"c": 1})]
    assert H.get_edge_data(1, 2, "x")["l"] is not shared
    T = G.to_undirected()
    assert T is not G and T._native_edge_view_list(True, True, None) == G._native_edge_view_list(True, True, None)


def _pair_with_keys(keys):
    G = M()
    top = max(keys) + 1
    for _ in range(top):
        G.add_edge(1, 2)
    for k in range(top):
        if k not in keys:
            G.remove_edge(1, 2, key=k)
    return G


def test_differences():
    G, H = _pair_with_keys({0, 1}), _pair_with_keys({1, 2})
    assert G._native_difference(H)._native_edge_view_list(False, True, None) == [(1, 2, 0)]
    assert G._native_symmetric_difference(H)._native_edge_view_list(False, True, None) == [(1, 2, 0), (1, 2, 2)]
    R = M([(2, 1)])
    assert G._native_difference(R)._native_edge_view_list(False, True, None) == [(1, 2, 1)]
    assert G._native_symmetric_difference(M([(1, 9)])) is None


@pytest.mark.parametrize(
    "h",
    [
        _vko.Graph([(1, 2)]),
        M([(1, 2, "s")]),
        M([(1, True)]),
    ],
)
def test_differences_decline(h):
    G = M([(1, 2)])
    assert G._native_difference(h) is None
    assert G._native_symmetric_difference(h) is None


def test_disjoint_union():
    A = M([("a", "b", "x")], n=1)
    B = M([("a", "a")], n=2)
    U = A._native_disjoint_union(B)
    assert list(U) == [0, 1, 2]
    assert U._native_edge_view_list(False, True, None) == [(0, 1, "x"), (2, 2, 0)]
    assert U.graph == {"n": 2} and (U.nodes_seq, U.edges_seq) == (3, 2)
    D = A._native_disjoint_union(A)
    assert len(D) == 4 and D.number_of_edges() == 2


def test_adjacency_and_adjlist_lines(g4):
    assert g4._native_generate_adjlist_lines(" ") == ["1 2 2", "2 3", "3 3"]
    assert list(g4._native_neighbors_iter(2)) == [1, 3]
    A = g4.adjacency()
    assert A[1][2][0] is g4.adjacency()[2][1][0] is g4.get_edge_data(1, 2, key=0)
    assert list(A) == [1, 2, 3] and list(A[3][3]) == [0]
    assert M([("a", "b")])._native_generate_adjlist_lines(",") == ["a,b", "b"]
    assert M()._native_generate_adjlist_lines(" ") == []
    with pytest.raises(PlexanthError, match=r"^The node 9 is not in the graph\.$"):
        g4._native_neighbors_iter(9)


@pytest.mark.parametrize(
    "data, counters",
    [
        ([(1, 2), (1, 2), (2, 3)], (1, 1)),
        ([(1, 2, "a"), (1, 2), (1, 2, "a", {"w": 1})], (1, 1)),
        ((), (0, 0)),
        ([(1, 2, 5)], (1, 1)),
        ([(1, True)], (1, 1)),
    ],
)
def test_constructor_counters(data, counters):
    G = M(data)
    assert (G.nodes_seq, G.edges_seq) == counters


def test_exact_int_stage_keys_and_flag():
    G = M([(1, 2, "a"), (1, 2), (1, 2, "a", {"w": 1})])
    assert G.get_edge_data(1, 2) == {"a": {"w": 1}, 1: {}}
    assert G.add_edge(1, 2) == 2
    H = M([(10, 2), (2, 10), (2, 3)])
    assert list(H) == [10, 2, 3]
    assert H._native_edge_view_list(False, True, None) == [(10, 2, 0), (10, 2, 1), (2, 3, 0)]
    assert H.add_edge(2, 10) == 2


def test_edge_list_caches_follow_mutation(g4):
    a = g4._native_edge_view_list(True, True, None)
    b = g4._native_edge_view_list(True, True, None)
    assert a is not b and all(x is y for x, y in zip(a, b))
    assert g4._native_edge_view_list(True, False, None)[0] == (1, 2, {})
    k1 = g4._native_edge_view_list(False, True, None)
    g4.add_edge(1, 3, key="z")
    k2 = g4._native_edge_view_list(False, True, None)
    assert len(k2) == len(k1) + 1 and (1, 3, "z") in k2
    g4.remove_edge(1, 2, key=0)
    assert (1, 2, 0) not in g4._native_edge_view_list(False, True, None)


def test_nbunch_present_and_decision_records():
    G = M([(1, 2)])
    assert G._nbunch_present([1, 9, 2, 1]) == [1, 2, 1]
    assert G._nbunch_present([[1]]) is None
    assert G.decision_records() == _vko.decision_records(G)
    drained = G.drain_decision_records()
    assert drained and G.decision_records() == []


def test_multigraph_absorb_graph():
    g = _vko.Graph([(1, 2), (2, 3)], name="g")
    g.add_edge(1, 2, w=1)
    g.add_node(3, c=2)
    mg = M(name="x")
    assert _vko.multigraph_absorb_graph(mg, g) is True
    assert mg._native_edge_view_list(True, True, None) == [(1, 2, 0, {"w": 1}), (2, 3, 0, {})]
    assert mg.graph == {"name": "g"} and (mg.nodes_seq, mg.edges_seq) == (1, 1)
    assert mg.__getstate__()["nodes"][2] == (3, {"c": 2})
    assert _vko.multigraph_absorb_graph(M(), _vko.DiGraph([(1, 2)])) is False
    assert _vko.multigraph_absorb_graph(g, g) is False


@pytest.mark.parametrize("key, found", [(1, True), (1.0, True), (True, True), ("1", False), (-1, False)])
def test_key_equivalence_with_remapped_keys(key, found):
    G = M()
    G.add_edge("a", "b", key="s")  # a str key: lookups go through lookup strings
    G.add_edge("a", "b", key=1)
    assert G.has_edge("a", "b", key=key) is found
    if found:
        G.remove_edge("b", "a", key=key)
        assert G._native_edge_key_set("a", "b") == {"s"}


def test_named_edge_list_reuses_tuples_while_unchanged():
    G = M()
    G.add_edges_from([(1, 2), (2, 3)], w=3)  # attributes in the store only
    G.add_edge(3, 4, key=0)
    first = G._native_edge_view_list("w", False, 0)
    assert first == [(1, 2, 3), (2, 3, 3), (3, 4, 0)]
    again = G._native_edge_view_list("w", False, 0)
    assert again == first and again is not first and all(a is b for a, b in zip(again, first))
    assert G._native_edge_view_list("w", False, 0.0)[0] is first[0]  # defaults compare equal
    for other in [("w", False, None), ("w", True, 0), ("x", False, 0)]:
        assert G._native_edge_view_list(*other)[0] is not first[0]
    G.add_edge(4, 5, key=0)
    assert G._native_edge_view_list("w", False, 0) == first + [(4, 5, 0)]


@pytest.mark.parametrize(
    "change",
    [
        lambda G: G.get_edge_data(1, 2, key=0).__setitem__("w", 9),
        lambda G: G._native_set_edge_attribute_scalar_multi({(1, 2, 0): 9}, "w"),
    ],
)
def test_named_edge_list_sees_attribute_writes(change):
    G = M()
    G.add_edges_from([(1, 2)], w=3)
    assert G._native_edge_view_list("w", False, None) == [(1, 2, 3)]
    change(G)
    assert G._native_edge_view_list("w", False, None) == [(1, 2, 9)]
    G._vko_sync_attrs_to_inner()
    assert G._native_edge_view_list("w", False, None) == [(1, 2, 9)]
    G.get_edge_data(1, 2, key=0)["w"] = 10  # a live dict held across the sync
    G._vko_sync_attrs_to_inner()
    assert G._native_edge_view_list("w", False, None) == [(1, 2, 10)]


def test_named_edge_list_sees_nested_value_writes():
    G = M()
    G.add_edges_from([(1, 2)], m={"a": 1})
    assert G._native_edge_view_list("m", False, None) == [(1, 2, {"a": 1})]
    nested = G._native_mg_edges_nbunch_data_key([1], "m", None, False)[0][2]
    nested["a"] = 5
    assert G._native_edge_view_list("m", False, None) == [(1, 2, {"a": 5})]


def test_neighbor_rows_follow_edits():
    G = M()
    for e in [("a", "b"), ("a", "b"), ("a", "c"), ("c", "c")]:
        G.add_edge(*e)
    nbrs = lambda n: list(G._native_neighbors_iter(n))
    assert (nbrs("a"), nbrs("c")) == (["b", "c"], ["a", "c"])
    G.add_edge("a", "d")
    assert nbrs("a") == ["b", "c", "d"] and nbrs("d") == ["a"]
    G.remove_edge("a", "b")
    assert nbrs("a") == ["b", "c", "d"]  # a parallel edge is left
    G.remove_edge("a", "b")
    assert nbrs("a") == ["c", "d"] and nbrs("b") == []
    G.remove_edge("c", "c")
    assert nbrs("c") == ["a"]
    G.remove_node("d")
    assert nbrs("a") == ["c"]
    G.add_edges_from([("a", "e"), ("e", "a")])
    assert nbrs("a") == ["c", "e"] and nbrs("e") == ["a"]
    G.clear_edges()
    assert nbrs("a") == [] and nbrs("e") == []
    G.add_edge("e", "a")
    assert nbrs("a") == ["e"]
    G.clear()
    with pytest.raises(PlexanthError, match=r"^The node a is not in the graph\.$"):
        G._native_neighbors_iter("a")


def test_neighbor_row_shows_override_object():
    G = M()
    G.add_node(1)
    G.add_edge(2, 1.0)
    assert [type(x) for x in G._native_neighbors_iter(2)] == [float]
    G.remove_edge(2, 1)
    assert list(G._native_neighbors_iter(2)) == []


@pytest.mark.parametrize(
    "mutate",
    [
        lambda G: G.add_edge(1, 9),
        lambda G: G.remove_edge(1, 3),
        lambda G: G.clear_edges(),
        lambda G: G.remove_node(3),
    ],
)
def test_neighbor_iteration_sees_mutation(mutate):
    G = M([(1, 2), (1, 3)])
    it = G._native_neighbors_iter(1)
    assert next(it) == 2
    mutate(G)
    with pytest.raises(RuntimeError, match="dictionary changed size during iteration"):
        next(it)


@pytest.mark.parametrize(
    "cls, listing, rows",
    [
        (M, "neighbors", "adj"),
        (_vko.MultiDiGraph, "successors", "succ"),
        (_vko.MultiDiGraph, "predecessors", "pred"),
    ],
)
def test_neighbour_lists_show_the_current_node_objects(cls, listing, rows):
    # Repeated calls read the node objects by position once that pays; each
    # round checks order and identity against the row views, after node
    # objects were removed and replaced by equal ones.
    a, b, c, d = (("a",), ("b",), ("c",), ("d",))
    G = cls([(a, b), (a, c), (b, c), (c, a), (a, b)])
    own = {n: n for n in (a, b, c)}

    def check():
        for _ in range(3):
            for n in own:
                got = getattr(G, listing)(n)
                assert got == list(getattr(G, rows)[n])
                assert all(x is own[x] for x in got)

    check()
    G.remove_node(b)
    del own[b]
    check()
    b2 = tuple(["b"])
    G.add_edges_from([(c, b2), (b2, a), (d, a)])
    own.update({b2: b2, d: d})
    assert [x for x in G.nodes if x == b][0] is b2
    check()


def test_neighbor_iteration_errors():
    G = M([(1, 2)])
    with pytest.raises(TypeError):
        G._native_neighbors_iter([1])
    with pytest.raises(PlexanthError, match=r"^The node x is not in the graph\.$"):
        G._native_neighbors_iter("x")


def test_private_override_adj_may_mutate_the_graph():
    class Sub(M):
        @property
        def adj(self):
            self.add_edge(1, 7)  # needs the exclusive borrow
            return {1: {5: {}}}

    s = Sub([(1, 2)])
    s._vko_set_private_adj_override()
    assert list(s._native_neighbors_iter(1)) == [5]
    assert s.has_edge(1, 7)


def test_private_adjacency_override_and_name():
    class Sub(M):
        @property
        def adj(self):
            return {1: {5: {}, 6: {}}}

    s = Sub([(1, 2)])
    s._vko_set_private_adj_override()
    assert list(s._native_neighbors_iter(1)) == [5, 6]
    with pytest.raises(PlexanthError, match=r"^The node 2 is not in the graph\.$"):
        s._native_neighbors_iter(2)
    s.name = "q"
    assert s.graph == {"name": "q"} and s.name == "q"
    with pytest.raises(TypeError):
        s.name = 5


def test_integer_weight_building_blocks():
    big = 2**62
    G = M([(1, 2, {"w": 3}), (2, 2, {"w": big}), (2, 2, {"w": big})])
    G.add_edge(2, 3)
    total = 3 + big + big + 1 + (big + big)
    assert G.multigraph_py_int_weight("1", "2", 0, "w") == 3
    assert G.multigraph_py_int_weight("2", "3", 0, "w") == 1
    assert G.weighted_degree_py_int_row("2", "w") == total
    assert G.weighted_degree_store_int_node("9", "w") == 0
    assert G.native_weighted_total_degree_store_int("w") is None  # beyond 64 bits
    assert G.weighted_degree_subset_py_int_impl([1, 3], "w") == [(1, 3), (3, 1)]
    assert dict(G._native_weighted_degree("w"))[2] == total
    G.add_edge(1, 3, w=0.5)
    assert G.multigraph_py_int_weight("1", "3", 0, "w") is None


def test_adjacency_dict_cached(g4):
    a = g4.adjacency_dict_cached()
    assert a is g4._native_adjacency_dict() and a == g4.adjacency()
    assert a[1][2][0] is g4.get_edge_data(1, 2, key=0)
    g4.add_edge(1, 3)
    b = g4.adjacency_dict_cached()
    assert b is not a and 3 in b[1]
    H = M([(1, 2)])
    H.rebuild_adjacency_cache()
    assert H.adjacency_dict_cached() == {1: {2: {0: {}}}, 2: {1: {0: {}}}}


def test_to_dict_of_dicts_live_reuses_views():
    G = M([(1, 2), (2, 3)])
    cache = {}
    made = []

    def view(g, u, v):
        made.append((u, v))
        return (u, v)

    a = G._native_to_dict_of_dicts_live(view, cache)
    b = G._native_to_dict_of_dicts_live(view, cache)
    assert a == {1: {2: (1, 2)}, 2: {1: (2, 1), 3: (2, 3)}, 3: {2: (3, 2)}}
    assert a is not b and a[1][2] is b[1][2] and len(made) == 4
    with pytest.raises(TypeError):
        G._native_to_dict_of_dicts_live(view, [])


def _random_multigraph(seed, names, batch, live):
    rng = random.Random(seed)
    pool = [names(i) for i in range(25)]
    rows = []
    for _ in range(300):
        u = rng.choice(pool)
        v = u if rng.random() < 0.1 else rng.choice(pool)
        r = rng.random()
        if r < 0.3:
            rows.append((u, v, rng.choice(["a", 0, 1, 2.5])))
        elif r < 0.5:
            rows.append((u, v, {"w": rng.randrange(9)}))
        else:
            rows.append((u, v))
    G = _vko.MultiGraph()
    if batch:
        G.add_edges_from(rows)
    else:
        for row in rows:
            d = row[2] if len(row) == 3 and isinstance(row[2], dict) else {}
            key = row[2] if len(row) == 3 and not isinstance(row[2], dict) else None
            G.add_edge(row[0], row[1], key, **d)
    for _ in range(40):
        edges = list(G.edges(keys=True))
        if rng.random() < 0.8 and edges:
            G.remove_edge(*rng.choice(edges))
        elif len(G):
            G.remove_node(rng.choice(list(G)))
    if live:
        # Live dicts on some edges and nodes, one of them edited.
        for u, v, k in list(G.edges(keys=True))[::7]:
            G[u][v][k]["live"] = k
        for n in list(G)[::5]:
            G.nodes[n]["c"] = 1
    return G


@pytest.mark.parametrize("names", [lambda i: i, lambda i: f"n{i}", lambda i: i if i % 2 else f"s{i}"],
                         ids=["int", "str", "mixed"])
@pytest.mark.parametrize("batch", [True, False], ids=["batch", "per-item"])
@pytest.mark.parametrize("live", [True, False], ids=["live", "store-only"])
@pytest.mark.parametrize("seed", [1, 2, 3])
def test_copy_rows_follow_the_copy_walk(names, batch, live, seed):
    G = _random_multigraph(seed, names, batch, live)
    # The copy lists what rebuilding by walking G's rows gives: each node's
    # earlier neighbours in node order, then its other neighbours in G's order.
    model = {n: {} for n in G}
    for u in G:
        for v, keydict in G[u].items():
            for k, d in keydict.items():
                model[u].setdefault(v, {})[k] = d
                model[v].setdefault(u, {})[k] = d
    for H in (G.copy(), G.to_undirected(), G._native_copy()):
        assert list(H) == list(G)
        assert dict(H.nodes(data=True)) == dict(G.nodes(data=True))
        for u in G:
            assert list(H[u]) == list(model[u])
            for v in model[u]:
                assert list(H[u][v]) == list(model[u][v])
                assert H[u][v] == model[u][v]
        assert H.number_of_edges() == G.number_of_edges()
