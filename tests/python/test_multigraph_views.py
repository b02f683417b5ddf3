"""Row views G[u] and key-dict views G[u][v] of MultiGraph."""
import copy
import pickle
import random

import pytest

import quorbel_plexanth as qp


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


@pytest.mark.parametrize("view", [lambda G: G[1], lambda G: G[1][2]])
def test_ordering_and_hashing_refused(g, view):
    v = view(g)
    for op in ("__lt__", "__le__", "__gt__", "__ge__"):
        assert getattr(v, op)({}) is NotImplemented
    with pytest.raises(TypeError):
        v < {}
    with pytest.raises(TypeError):
        hash(v)
    with pytest.raises(TypeError):
        {}[v] = 1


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


@pytest.mark.parametrize("call, exc", [
    (lambda N: N["zz"], KeyError),
    (lambda N: N[[1]], TypeError),
    (lambda N: [1] in N, TypeError),
    (lambda N: {3} - N, TypeError),
    (lambda N: {3} | N, TypeError),
])
def test_node_view_errors(call, exc):
    G = qp.MultiGraph()
    G.add_node(1)
    with pytest.raises(exc):
        call(G.nodes)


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
    (lambda E: E(keys=1), "keys"),
    (lambda E: E(nbunch=[9]), None),
])
def test_edge_view_errors(call, text):
    G = qp.MultiGraph()
    G.add_edge(9, 10)
    with pytest.raises(TypeError) as info:
        call(G.edges)
    if text:
        assert text in str(info.value)


def test_edge_view_iterator_guard():
    G = qp.MultiGraph()
    G.add_edge(1, 2)
    G.add_edge(2, 3)
    it = iter(G.edges)
    G.add_edge(1, 2)
    assert next(it) == (1, 2)
    G.add_node(7)
    with pytest.raises(RuntimeError):
        next(it)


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
