"""Row views G[u] and key-dict views G[u][v] of MultiGraph."""
import copy
import pickle
import random

import pytest

import quorbel_plexanth as qp

BOTH = [qp.MultiGraph, qp.MultiDiGraph]


@pytest.fixture
def g():
    G = qp.MultiGraph()
    G.add_edge(1, 2)
    G.add_edge(1, 2, key="x", w=3)
    G.add_edge(1, 1)
    G.add_node(7)
    return G


def test_row_view_mapping(g):
    row = g[1]
    assert type(row).__name__ == "MultiAtlasView"
    assert list(row) == [2, 1] and list(row.keys()) == [2, 1]
    assert len(row) == 2 and bool(row) and not g[7]
    assert 2 in row and 1 in row and 7 not in row and "2" not in row
    assert row == {2: {0: {}, "x": {"w": 3}}, 1: {0: {}}}
    assert str(row) == str({2: {0: {}, "x": {"w": 3}}, 1: {0: {}}})
    assert repr(row) == "AdjacencyView(" + repr({2: {0: {}, "x": {"w": 3}}, 1: {0: {}}}) + ")"
    assert repr(g[7]) == "AdjacencyView({})"
    assert [k for k, _ in row.items()] == [2, 1]
    assert [v == w for (_, v), w in zip(row.items(), row.values())] == [True, True]
    assert row.get(7) is None and row.get(7, "d") == "d"
    assert g._native_adjacency_row(1) == row


@pytest.mark.parametrize("call, exc, arg", [
    (lambda G: G[9], KeyError, 9),
    (lambda G: G[1][7], KeyError, 7),
    (lambda G: G[1][9], KeyError, 9),
    (lambda G: G[1][2][5], KeyError, 5),
    (lambda G: G[1][2]["y"], KeyError, "y"),
])
def test_missing_lookups(g, call, exc, arg):
    with pytest.raises(exc) as info:
        call(g)
    assert info.value.args == (arg,)


def test_unhashable_membership_raises(g):
    with pytest.raises(TypeError):
        [1] in g[1]


def test_keydict_view(g):
    kd = g[1][2]
    assert type(kd).__name__ == "MultiKeyDictView"
    assert list(kd) == [0, "x"] and list(kd.keys()) == [0, "x"] and len(kd) == 2
    assert kd == {0: {}, "x": {"w": 3}} and not (kd != {0: {}, "x": {"w": 3}})
    assert repr(kd) == "AtlasView(" + repr({0: {}, "x": {"w": 3}}) + ")"
    assert str(kd) == str({0: {}, "x": {"w": 3}})
    assert 0 in kd and 0.0 in kd and False in kd and "x" in kd and 1 not in kd
    assert kd.get("y") is None and kd.get("y", 5) == 5 and kd.get("x") == {"w": 3}
    assert kd.items() == [(0, {}), ("x", {"w": 3})] and kd.values() == [{}, {"w": 3}]
    assert g[2][1] == kd


def test_keydict_identity_with_get_edge_data(g):
    kd = g[1][2]
    assert kd[0] is g.get_edge_data(1, 2, 0)
    assert kd["x"] is g.get_edge_data(1, 2)["x"]
    assert kd.items()[1][1] is kd["x"] and kd.values()[0] is kd[0]
    kd[0]["c"] = 1
    assert g.get_edge_data(2, 1, 0) == {"c": 1}
    assert g[2][1][0]["c"] == 1
    h = pickle.loads(pickle.dumps(g))
    assert h.get_edge_data(1, 2, 0) == {"c": 1}


def test_copy_is_detached(g):
    c = g[1][2].copy()
    assert c == {0: {}, "x": {"w": 3}}
    c["x"]["w"] = 99
    assert g[1][2]["x"] == {"w": 3}
    rc = g[1].copy()
    assert rc == {2: {0: {}, "x": {"w": 3}}, 1: {0: {}}}
    rc[2]["x"]["w"] = 0
    assert g[1][2]["x"]["w"] == 3


def test_views_are_live(g):
    row, kd = g[1], g[1][2]
    it = iter(kd)
    g.add_edge(1, 2, key="z")
    g.add_edge(1, 3)
    assert list(kd) == [0, "x", "z"] and list(row) == [2, 1, 3]
    assert list(it) == [0, "x"]
    for k in (0, "x", "z"):
        g.remove_edge(1, 2, key=k)
    assert len(kd) == 0 and not kd and repr(kd) == "AtlasView({})"
    with pytest.raises(KeyError):
        kd[0]
    assert 2 not in row
    g.remove_node(1)
    assert len(row) == 0 and list(row) == [] and repr(row) == "AdjacencyView({})"


def test_key_equivalence_one_one_float_true():
    G = qp.MultiGraph()
    G.add_edge("a", "b", key=1)
    kd = G["a"]["b"]
    assert kd[1] is kd[1.0] is kd[True]
    assert list(kd) == [1]


def test_string_key_only(g):
    G = qp.MultiGraph()
    G.add_edge(1, 2, key="s")
    kd = G[1][2]
    assert list(kd) == ["s"] and kd["s"] == {}
    with pytest.raises(KeyError):
        kd[0]


def _random_multigraph(seed):
    rng = random.Random(seed)
    G = qp.MultiGraph()
    model = {}  # node -> {nbr: {key: attrs}}
    for n in range(rng.randint(1, 8)):
        G.add_node(n)
        model[n] = {}
    nodes = list(model)
    for _ in range(rng.randint(0, 25)):
        u, v = rng.choice(nodes), rng.choice(nodes)
        if rng.random() < 0.2 and model[u].get(v):
            k = rng.choice(list(model[u][v]))
            G.remove_edge(u, v, key=k)
            del model[u][v][k]  # one dict shared by both rows
            if not model[u][v]:
                del model[u][v]
                if u != v:
                    del model[v][u]
            continue
        key = rng.choice([None, "a", "b", 5])
        attrs = {"w": rng.randint(0, 9)} if rng.random() < 0.5 else {}
        k = G.add_edge(u, v, key=key, **attrs)
        d = model[u].setdefault(v, {})
        model[v].setdefault(u, d)
        d.setdefault(k, {}).update(attrs)
    return G, model


@pytest.mark.parametrize("seed", range(30))
def test_oracle_rows_and_keydicts(seed):
    G, model = _random_multigraph(seed)
    for u, row in model.items():
        view = G[u]
        assert len(view) == len(row)
        assert sorted(map(repr, view)) == sorted(map(repr, row))
        assert view == row
        for v, keys in row.items():
            kd = view[v]
            assert len(kd) == len(keys) and set(kd) == set(keys)
            assert kd == keys
            for k, attrs in keys.items():
                assert kd[k] == attrs and kd[k] is G.get_edge_data(u, v, k)
        for w in model:
            assert (w in view) == (w in row)


def test_node_view():
    G = qp.MultiGraph()
    G.add_node(1, c=2)
    G.add_edge(1, 2)
    G.add_node("a")
    N = G.nodes
    assert type(N).__name__ == "MultiGraphNodeView"
    assert list(N) == [1, 2, "a"] and len(N) == 3 and N.keys() == [1, 2, "a"]
    assert [x in N for x in (1, True, 1.0, "1", "a", 9)] == [True, True, True, False, True, False]
    assert N[1] is N[1.0] is N.get(1) and N[1] == {"c": 2}
    assert N.get([1]) is None and N.get(9, "d") == "d"
    assert list(N.items()) == [(1, {"c": 2}), (2, {}), ("a", {})]
    assert N.values() == [{"c": 2}, {}, {}]
    assert list(N.data("c", 0)) == [(1, 2), (2, 0), ("a", 0)]
    assert list(N.data()) == list(N.data(False)) == [(1, {"c": 2}), (2, {}), ("a", {})]
    assert list(N(data=True)) == [(1, {"c": 2}), (2, {}), ("a", {})]
    N[2]["w"] = 5
    assert G.nodes.get(2) == {"w": 5} and list(N.data("w"))[1] == (2, 5)
    assert N != G.nodes and not qp.MultiGraph().nodes


def test_node_view_set_ops_and_guard():
    G = qp.MultiGraph()
    G.add_nodes_from([1, 2, 3])
    N = G.nodes
    assert N | {5} == {1, 2, 3, 5} and N & {1, 9} == {1}
    assert N - {1} == {2, 3} and N ^ {1, 9} == {2, 3, 9}
    it = iter(N)
    next(it)
    G.add_node(2)
    next(it)
    G.add_node(9)
    with pytest.raises(RuntimeError):
        next(it)


@pytest.mark.parametrize("seed", range(10))
def test_oracle_nodes(seed):
    G, model = _random_multigraph(seed)
    assert list(G.nodes) == list(model) and len(G.nodes) == len(model)
    assert all(n in G.nodes for n in model)


def test_degree_view():
    G = qp.MultiGraph()
    G.add_edge(1, 2)
    G.add_edge(1, 2)
    G.add_edge(1, 1)
    G.add_node(3)
    D = G.degree
    assert type(D).__name__ == "MultiGraphDegreeView"
    assert len(D) == 3 and list(D) == [(1, 4), (2, 2), (3, 0)]
    assert D[1] == D[1.0] == D[True] == 4 and D[3] == 0
    it = iter(D)
    G.add_edge(3, 3)
    assert list(it) == [(1, 4), (2, 2), (3, 0)] and D[3] == 2
    for bad in ([1], 9, "1"):
        with pytest.raises(KeyError) as info:
            D[bad]
        assert info.value.args == (bad,)


def test_adjacency_len_view():
    G = qp.MultiGraph()
    A = qp.MultiAdjacencyLenView(G)
    assert len(A) == 0 and not A
    G.add_edge(1, 2)
    assert len(A) == 2 and A
    assert len(qp.MultiAdjacencyLenView(graph=G)) == 2
    for bad in (1, qp.Graph()):
        with pytest.raises(TypeError):
            qp.MultiAdjacencyLenView(bad)


@pytest.mark.parametrize("seed", range(30))
def test_oracle_degrees(seed):
    G, model = _random_multigraph(seed)
    expect = [(u, sum(len(keys) * (2 if v == u else 1) for v, keys in row.items())) for u, row in model.items()]
    assert list(G.degree) == expect
    assert [G.degree[u] for u in model] == [d for _, d in expect]


def test_edge_view_calls():
    G = qp.MultiGraph()
    G.add_edge(9, 10)
    G.add_edge(9, 10, key="x", w=1)
    G.add_edge(1, 1)
    E = G.edges
    assert type(E).__name__ == "MultiGraphEdgeView" and len(E) == 3
    assert list(E) == list(E()) == [(9, 10), (9, 10), (1, 1)]
    assert list(E(keys=True)) == [(9, 10, 0), (9, 10, "x"), (1, 1, 0)]
    assert list(E(data=True)) == list(E(True, default=7)) == [(9, 10, {}), (9, 10, {"w": 1}), (1, 1, {})]
    quads = list(E(data=True, keys=True))
    assert quads == [(9, 10, 0, {}), (9, 10, "x", {"w": 1}), (1, 1, 0, {})]
    assert quads[1][3] is G[9][10]["x"]
    quads[1][3]["w"] = 2
    assert G.get_edge_data(10, 9, "x") == {"w": 2}
    assert list(qp.MultiGraph().edges(data=True)) == [] and len(qp.MultiGraph().edges) == 0


@pytest.mark.parametrize("edge, expect", [
    ((9, 10), True), ((10, 9), True), ((9, 10, 0), True), ((10, 9, "x"), True),
    ((9, 10, 0.0), True), ((9, 10, False), True), ((9, 10, 1), False), ((9, 10, "y"), False),
    ((9,), False), ((), False), ((9, 1), False), ((1, 1, 0), True), ((5, 6), False),
])
def test_edge_view_membership(edge, expect):
    G = qp.MultiGraph()
    G.add_edge(9, 10)
    G.add_edge(9, 10, key="x")
    G.add_edge(1, 1)
    assert (edge in G.edges) is expect


@pytest.mark.parametrize("call, text", [
    (lambda E: [9, 10] in E, "edge must be a tuple"),
    (lambda E: 9 in E, "edge must be a tuple"),
    (lambda E: E(data="w"), "data"),
    (lambda E: E(data=None), "data"),
    (lambda E: E(keys=1), "keys"),
    (lambda E: E(keys=None), "keys"),
    (lambda E: E(nbunch=[9]), None),
])
def test_edge_view_errors(call, text):
    G = qp.MultiGraph()
    G.add_edge(9, 10)
    with pytest.raises(TypeError) as info:
        call(G.edges)
    if text:
        assert text in str(info.value)


@pytest.mark.parametrize("seed", range(30))
def test_oracle_edges(seed):
    G, model = _random_multigraph(seed)
    pos = {n: i for i, n in enumerate(model)}
    expect = sorted((min(pos[u], pos[v]), max(pos[u], pos[v]), repr(k))
                    for u, row in model.items() for v, keys in row.items() for k in keys if pos[u] <= pos[v])
    got = list(G.edges(keys=True))
    assert len(G.edges) == len(got) == len(expect)
    assert sorted((pos[u], pos[v], repr(k)) for u, v, k in got) == expect
    # each edge is listed from the endpoint the walk meets first
    assert all(pos[u] <= pos[v] for u, v, _ in got)
    assert [pos[u] for u, _, _ in got] == sorted(pos[u] for u, _, _ in got)
    for u, v, k, d in G.edges(keys=True, data=True):
        assert d is G[u][v][k] and d == model[u][v][k]
        assert (u, v, k) in G.edges and (v, u, k) in G.edges


def test_adj_is_a_fresh_nested_dict_of_live_dicts():
    G = qp.MultiGraph()
    G.add_edge(1, 2, w=1)
    G.add_edge(1, 1)
    a = G.adj
    assert type(a) is dict and a == {1: {2: {0: {"w": 1}}, 1: {0: {}}}, 2: {1: {0: {"w": 1}}}}
    assert a is not G.adj and a[1][2][0] is G[1][2][0] is a[2][1][0]
    a[1][2][0]["w"] = 5
    assert pickle.loads(pickle.dumps(G)).get_edge_data(1, 2, 0) == {"w": 5}


# ----------------------------------------------------------------------------- both multigraph classes

@pytest.mark.parametrize("cls", BOTH)
@pytest.mark.parametrize("view", [lambda G: G[1], lambda G: G[1][2]])
def test_ordering_and_hashing_refused(cls, view):
    G = cls()
    G.add_edge(1, 2)
    v = view(G)
    assert v == ({0: {}} if len(v) == 1 and 0 in v else {2: {0: {}}})
    for op in ("__lt__", "__le__", "__gt__", "__ge__"):
        assert getattr(v, op)({}) is NotImplemented
    with pytest.raises(TypeError):
        v < {}
    with pytest.raises(TypeError):
        hash(v)
    with pytest.raises(TypeError):
        [1] in G[1]


@pytest.mark.parametrize("cls", BOTH)
def test_index_hints_follow_node_and_edge_changes(cls):
    G = cls()
    G.add_edge(1, 2, w=1)
    row = G[1]
    kd = row[2]
    d = kd[0]
    assert kd[0] is d and G.get_edge_data(1, 2, 0) is d
    G.add_node(99)  # nodes_seq moves: hints are stale, lookups stay right
    assert kd[0] is d and 2 in row and 99 not in row
    G.remove_edge(1, 2, key=0)
    with pytest.raises(KeyError):
        kd[0]
    G.add_edge(1, 2, key=0, w=9)
    kd2 = G[1][2]
    assert kd2[0] == {"w": 9} and kd2[0] is not d and kd2[0] is G.get_edge_data(1, 2, 0)
    G.remove_node(2)
    G.add_edge(1, 3)
    assert list(G[1]) == [3] and 3 in row and 2 not in row
    with pytest.raises(KeyError):
        kd2[0]
    assert G[1][3][0] is G.get_edge_data(1, 3, 0)


@pytest.mark.parametrize("cls", BOTH)
def test_key_dict_item_reaches_the_store(cls):
    G = cls()
    G.add_edge("a", "b")
    G["a"]["b"][0]["w"] = 4
    assert pickle.loads(pickle.dumps(G)).get_edge_data("a", "b", 0) == {"w": 4}
    kd = G["a"]["b"]
    kd.items()[0][1]["w"] = 5
    assert pickle.loads(pickle.dumps(G)).get_edge_data("a", "b", 0) == {"w": 5}


@pytest.mark.parametrize("cls", BOTH)
def test_stored_attributes_show_in_every_view(cls):
    G = cls()
    G.add_node(1, c=2)
    G.add_edge(1, 2, w=5)
    G.add_edge(1, 2, key="x", w=6)
    H = pickle.loads(pickle.dumps(G))
    expect = {0: {"w": 5}, "x": {"w": 6}}
    assert str(H[1][2]) == str(expect) and repr(H[1]) == "AdjacencyView(" + repr({2: expect}) + ")"
    H = pickle.loads(pickle.dumps(G))
    assert H[1][2].items() == list(expect.items()) and H[1][2].values() == list(expect.values())
    H = pickle.loads(pickle.dumps(G))
    assert H.nodes.get(1) == {"c": 2} and H.nodes.data("c") == [(1, 2), (2, None)]
    assert H.nodes(True) == [(1, {"c": 2}), (2, {})] and H.nodes.get(1) is H.nodes[1]
    H.nodes.get(1)["c"] = 3
    assert pickle.loads(pickle.dumps(H)).nodes[1] == {"c": 3}


@pytest.mark.parametrize("cls", BOTH)
def test_live_key_dicts(cls):
    G = cls()
    G.add_edge(1, 2)
    G.add_edge(1, 3)
    d = G.get_edge_data(1, 2)
    other = G.get_edge_data(1, 3)
    assert d is G.get_edge_data(1, 2) and d[0] is G[1][2][0]
    assert (G.get_edge_data(2, 1) is d) is (cls is qp.MultiGraph)
    G.add_edge(1, 2, key="k", w=1)
    assert list(d) == [0, "k"] and d["k"] is G[1][2]["k"] and G.get_edge_data(1, 2) is d
    G.remove_edge(1, 2, key=0)
    assert list(d) == ["k"]
    G.remove_edge(1, 2, key="k")
    assert d == {} and G.get_edge_data(1, 2) is None
    G.add_edge(1, 2)
    d = G.get_edge_data(1, 2)
    d["hand"] = {}
    d2 = G.get_edge_data(1, 2)
    assert d2 is not d and list(d2) == [0]
    G.add_edge(1, 2, key=1)
    assert list(d2) == [0, 1] and "hand" in d and 1 not in d
    G.remove_node(1)
    assert d2 == {} and other == {}
    G.add_edge(5, 6)
    d = G.get_edge_data(5, 6)
    G.clear()
    assert d == {}


@pytest.mark.parametrize("cls", BOTH)
def test_node_view_calls(cls):
    G = cls()
    G.add_node(1, c=2)
    G.add_edge(1, 2)
    G.add_node("a")
    N = G.nodes
    assert type(N).__name__ == cls.__name__ + "NodeView"
    assert N() == [1, 2, "a"] and N(False) == N.keys() == [1, 2, "a"] and list(N) == [1, 2, "a"]
    assert N(True) == N(data=True, default=5) == [(1, {"c": 2}), (2, {}), ("a", {})]
    assert N(True)[0][1] is N[1] is N.get(1) is N[1.0] is N[True]
    assert N.data() == N.data(None) == N.data(False) == N.data(3) == N(True)
    assert N.data("c", 0) == [(1, 2), (2, 0), ("a", 0)] and N.data("c") == [(1, 2), (2, None), ("a", None)]
    assert N.values() == [{"c": 2}, {}, {}] and list(N.items()) == N(True)
    before = N.items()
    assert type(before).__name__ == "dict_items"
    G.add_node(5)
    assert list(N.items())[-1] == (5, {}) and len(before) == 3
    assert [x in N for x in (1, True, 1.0, "1", "a", 9)] == [True, True, True, False, True, False]
    assert N.get([1]) is None and N.get(9, "d") == "d"
    N[2]["w"] = 5
    assert G.nodes.get(2) == {"w": 5} and N.data("w")[1] == (2, 5)
    assert N != G.nodes and bool(N) and not cls().nodes and len(N) == 4
    E = cls().nodes
    assert E() == [] and E(True) == [] and E.data() == [] and E.values() == [] and list(E.items()) == []


@pytest.mark.parametrize("cls", BOTH)
@pytest.mark.parametrize("call, exc, text", [
    (lambda N: N(None), TypeError, "data"),
    (lambda N: N(data=1), TypeError, "data"),
    (lambda N: N(data="c"), TypeError, "data"),
    (lambda N: N(True, 1, 2), TypeError, None),
    (lambda N: N["zz"], KeyError, None),
    (lambda N: N[[1]], TypeError, None),
    (lambda N: [1] in N, TypeError, None),
    (lambda N: {3} - N, TypeError, None),
    (lambda N: [3] | N, TypeError, None),
    (lambda N: N - 3, TypeError, None),
    (lambda N: N | [[1]], TypeError, None),
])
def test_node_view_errors(cls, call, exc, text):
    G = cls()
    G.add_node(1)
    with pytest.raises(exc) as info:
        call(G.nodes)
    if text:
        assert text in str(info.value)
    if exc is KeyError:
        assert info.value.args == ("zz",)


@pytest.mark.parametrize("cls", BOTH)
def test_node_view_docstrings(cls):
    N = type(cls().nodes)
    assert N.keys.__doc__ == "Return a list of node keys (like dict.keys())."
    assert N.items.__doc__.startswith("Return (node, attrs) pairs (like dict.items()).")
    assert N.values.__doc__ == "Return a list of attr dicts (like dict.values())."
    assert N.data.__doc__ == "Return a view iterating over (node, data) pairs."


@pytest.mark.parametrize("cls", BOTH)
def test_node_view_iteration_guard(cls):
    G = cls()
    G.add_nodes_from([1, 2, 3])
    it = iter(G.nodes)
    next(it)
    G.add_node(2)
    assert next(it) == 2
    G.add_node(9)
    with pytest.raises(RuntimeError):
        next(it)


@pytest.mark.parametrize("cls", BOTH)
@pytest.mark.parametrize("nodes, op, other, expect", [
    ([1, 2], "&", {1.0}, {1}),
    ([1, 2], "|", {1.0}, {1, 2}),
    ([1, 2], "^", {1.0, 3}, {2, 3}),
    ([1, 2], "-", [True], {2}),
    (["a"], "-", "ab", set()),
    (["a"], "&", "ab", {"a"}),
    ([], "|", [2, 2], {2}),
    ([], "&", [1], set()),
    ([], "-", [1], set()),
    ([], "^", [3, 3], {3}),
    ([1, 2], "&", {1: 0, 5: 0}, {1}),
])
def test_node_view_set_operators(cls, nodes, op, other, expect):
    G = cls()
    G.add_nodes_from(nodes)
    N = G.nodes
    got = {"&": N & other, "|": N | other, "^": N ^ other, "-": N - other}[op]
    assert type(got) is set and got == expect
    if op in "&|" and expect:
        assert all(type(x) is type(y) for x in got for y in nodes if x == y)


@pytest.mark.parametrize("cls", BOTH)
def test_node_view_set_operators_between_views(cls):
    G = cls()
    G.add_nodes_from([1, 2, 3])
    H = qp.MultiDiGraph() if cls is qp.MultiGraph else qp.MultiGraph()
    H.add_nodes_from([3, 4])
    assert G.nodes - G.nodes == set()
    assert G.nodes & H.nodes == {3} and G.nodes | H.nodes == {1, 2, 3, 4}
    assert G.nodes ^ H.nodes == {1, 2, 4} and G.nodes - H.nodes == {1, 2}
    N = G.nodes
    N -= {1}
    assert N == {2, 3} and 1 in G


@pytest.mark.parametrize("cls", BOTH)
@pytest.mark.parametrize("bad", [["a", "b"], "ab", 1, None])
def test_edge_membership_needs_a_tuple(cls, bad):
    G = cls()
    G.add_edge("a", "b")
    with pytest.raises(TypeError, match="edge must be a tuple"):
        bad in G.edges


@pytest.mark.parametrize("cls", BOTH)
def test_edge_view_iterator_guard(cls):
    G = cls()
    G.add_edge(1, 2)
    G.add_edge(2, 3)
    it = iter(G.edges)
    G.add_edge(1, 2)
    assert next(it) == (1, 2)
    G.add_node(7)
    with pytest.raises(RuntimeError, match="dictionary changed size during iteration"):
        next(it)


@pytest.mark.parametrize("cls, view_cls, others", [
    (qp.MultiGraph, qp.MultiAdjacencyLenView, (qp.Graph, qp.DiGraph, qp.MultiDiGraph)),
    (qp.MultiDiGraph, qp.MultiDiAdjacencyLenView, (qp.Graph, qp.DiGraph, qp.MultiGraph)),
])
def test_adjacency_len_views(cls, view_cls, others):
    G = cls()
    A = view_cls(G)
    assert len(A) == 0 and not A
    G.add_edge(1, 2)
    assert len(A) == 2 and A and len(view_cls(graph=G)) == 2
    for other in others:
        with pytest.raises(TypeError, match="graph"):
            view_cls(other())
    with pytest.raises(TypeError):
        view_cls()
