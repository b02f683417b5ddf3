"""Live views of MultiDiGraph: successor and predecessor rows, key dicts,
edge view calls with nbunch and attribute data, the guarded edge-list
iterator, the three degree views, registration, and a model oracle. What the
two multigraph classes share is tested in test_multigraph_views.py."""
import pickle
import random

import pytest

import quorbel_plexanth as qp
import quorbel_plexanth._vko as vko
from graph_helpers import DEGREE_NODE_POOLS, arc_model_step


@pytest.fixture
def g():
    G = qp.MultiDiGraph()
    G.add_edge(1, 2)
    G.add_edge(1, 2, key="x", w=3)
    G.add_edge(2, 1)
    G.add_edge(1, 1)
    G.add_node(7)
    return G


# ----------------------------------------------------------------------------- rows and key dicts

def test_successor_row(g):
    row = g[1]
    assert type(row).__name__ == "MultiDiAtlasView"
    assert list(row) == [2, 1] and list(row.keys()) == [2, 1] and len(row) == 2
    assert 2 in row and 1 in row and 7 not in row and "2" not in row and 2.0 in row
    expect = {2: {0: {}, "x": {"w": 3}}, 1: {0: {}}}
    assert row == expect and not (row != expect)
    assert str(row) == str(expect)
    assert repr(row) == "AdjacencyView(" + repr(expect) + ")"
    assert repr(g[7]) == "AdjacencyView({})" and not g[7] and len(g[7]) == 0
    assert [k for k, _ in row.items()] == [2, 1] and row.values()[0] == expect[2]
    assert row.get(7) is None and row.get(7, "d") == "d" and row.get([1]) is None
    assert g._native_successor_row(1) == row
    assert 1 in g[2] and 2 not in g[7]


def test_predecessor_row_holds_source_target_cells(g):
    pred = g._native_predecessor_row(2)
    assert type(pred).__name__ == "MultiDiAtlasView"
    assert list(pred) == [1] and 2 not in pred
    cell = pred[1]
    assert type(cell).__name__ == "MultiDiKeyDictView"
    assert cell == {0: {}, "x": {"w": 3}} and cell["x"] is g[1][2]["x"]
    assert g._native_predecessor_row(1) == {2: {0: {}}, 1: {0: {}}}


def test_key_dict_view(g):
    kd = g[1][2]
    assert type(kd).__name__ == "MultiDiKeyDictView"
    assert list(kd) == [0, "x"] and len(kd) == 2 and kd
    assert repr(kd) == "AtlasView(" + repr({0: {}, "x": {"w": 3}}) + ")"
    assert str(kd) == str({0: {}, "x": {"w": 3}})
    assert [x in kd for x in (0, 0.0, False, "x", 1, "y")] == [True, True, True, True, False, False]
    assert kd.get("y") is None and kd.get("y", 5) == 5 and kd.get("x") == {"w": 3}
    assert kd.items() == [(0, {}), ("x", {"w": 3})] and kd.values() == [{}, {"w": 3}]
    assert kd.items()[1][1] is kd["x"] is g.get_edge_data(1, 2)["x"]
    assert kd[0] is g.get_edge_data(1, 2, 0)
    assert g[2][1] == {0: {}} and g[2][1] != kd
    c = kd.copy()
    c["x"]["w"] = 99
    assert kd["x"] == {"w": 3}
    rc = g[1].copy()
    assert rc == {2: {0: {}, "x": {"w": 3}}, 1: {0: {}}}
    rc[2]["x"]["w"] = 0
    assert g[1][2]["x"]["w"] == 3


@pytest.mark.parametrize("call, arg", [
    (lambda G: G[9], 9),
    (lambda G: G[1][7], 7),
    (lambda G: G[2][2], 2),
    (lambda G: G[1][2][5], 5),
    (lambda G: G[1][2]["y"], "y"),
    (lambda G: G[1][[2]], [2]),
    (lambda G: G._native_predecessor_row(9), 9),
])
def test_missing_lookups(g, call, arg):
    with pytest.raises(KeyError) as info:
        call(g)
    assert info.value.args == (arg,)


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
    assert len(row) == 0 and list(row) == [] and repr(row) == "AdjacencyView({})" and row.copy() == {}
    with pytest.raises(KeyError):
        row[3]
    g.add_edge(1, 5, key="n")
    assert list(row) == [5] and row[5]["n"] == {}


def test_row_key_override_shows_in_rows(g):
    G = qp.MultiDiGraph()
    G.add_edge(1, 2)
    G.add_edge(1, 2.0)
    G.add_node(3)
    G.add_edge(3, True)
    assert list(G[3]) == [True] and G[3][1] == {0: {}} and 1.0 in G[3]


# ----------------------------------------------------------------------------- edge views

def test_edge_view_calls(g):
    E = g.edges
    assert type(E).__name__ == "MultiDiGraphEdgeView" and len(E) == 4
    assert type(g._native_edge_view()).__name__ == "MultiDiGraphEdgeView"
    assert list(E) == list(E()) == list(E(data=None)) == [(1, 2), (1, 2), (1, 1), (2, 1)]
    assert list(E(keys=True)) == [(1, 2, 0), (1, 2, "x"), (1, 1, 0), (2, 1, 0)]
    assert list(E(data=True)) == list(E(data=True, default=7)) == [(1, 2, {}), (1, 2, {"w": 3}), (1, 1, {}), (2, 1, {})]
    quads = list(E(data=True, keys=True))
    assert quads[1] == (1, 2, "x", {"w": 3}) and quads[1][3] is g[1][2]["x"]
    assert list(E(data="w")) == [(1, 2, None), (1, 2, 3), (1, 1, None), (2, 1, None)]
    assert list(E(data="w", default=0, keys=True))[:2] == [(1, 2, 0, 0), (1, 2, "x", 3)]
    assert list(E(nbunch=2)) == list(E(2)) == [(2, 1)]
    assert list(E(nbunch=[2, 9, 2, 1.0], keys=True)) == [(2, 1, 0), (1, 2, 0), (1, 2, "x"), (1, 1, 0)]
    assert list(E([7])) == [] and list(E(nbunch=(), data=True)) == []
    quads[1][3]["w"] = 4
    assert pickle.loads(pickle.dumps(g)).get_edge_data(1, 2, "x") == {"w": 4}
    assert list(qp.MultiDiGraph().edges(data=True)) == [] and len(qp.MultiDiGraph().edges) == 0


def test_edge_view_row_key_override():
    G = qp.MultiDiGraph()
    G.add_node(1)
    G.add_edge(2, 1.0)
    assert list(G.edges) == [(2, 1.0)] and list(G.edges(nbunch=[2], keys=True)) == [(2, 1.0, 0)]


@pytest.mark.parametrize("kwargs, exc, text", [
    (dict(nbunch=5), vko.PlexanthError, "Node 5 is not in the graph."),
    (dict(nbunch=[[1]]), vko.PlexanthError, "Node [1] in sequence nbunch is not a valid node."),
    (dict(nbunch=[1, [1]]), vko.PlexanthError, "Node [1] in sequence nbunch is not a valid node."),
    (dict(data=3), TypeError, "data must be True, False, or a string attribute name"),
    (dict(nbunch=5, data=3), vko.PlexanthError, "Node 5 is not in the graph."),
    (dict(keys=None), TypeError, "keys"),
    (dict(keys=1), TypeError, "keys"),
    (dict(bogus=1), TypeError, "bogus"),
])
def test_edge_view_call_errors(g, kwargs, exc, text):
    with pytest.raises(exc) as info:
        g.edges(**kwargs)
    assert text in str(info.value)


def test_edge_view_nbunch_iterator_error_propagates(g):
    def gen():
        yield 1
        raise ValueError("boom")
    with pytest.raises(ValueError, match="boom"):
        g.edges(nbunch=gen())


@pytest.mark.parametrize("cls, edge, expect", [
    (qp.MultiDiGraph, ("a", "b"), True), (qp.MultiDiGraph, ("b", "a"), False),
    (qp.MultiGraph, ("b", "a"), True),
    (qp.MultiDiGraph, ("a", "b", 0), True), (qp.MultiDiGraph, ("a", "b", 0.0), True),
    (qp.MultiDiGraph, ("a", "b", False), True), (qp.MultiDiGraph, ("a", "b", 1), False),
    (qp.MultiDiGraph, ("a", "b", "x"), True), (qp.MultiDiGraph, ("a", "b", "y"), False),
    (qp.MultiDiGraph, ("a", "b", 0, "ignored"), True), (qp.MultiDiGraph, ("a",), False),
    (qp.MultiDiGraph, (), False), (qp.MultiDiGraph, ("a", "z"), False),
    (qp.MultiGraph, ("b", "a", "x"), True), (qp.MultiGraph, ("b", "a", 2), False),
])
def test_edge_membership(cls, edge, expect):
    G = cls()
    G.add_edge("a", "b")
    G.add_edge("a", "b", key="x")
    assert (edge in G.edges) is expect


def test_guarded_edge_list_iterator():
    G = qp.MultiDiGraph()
    G.add_edge(1, 2)
    items = [(1, 2), (2, 3), (3, 4)]
    it = G._native_guarded_edge_list_iter(items)
    assert type(it).__name__ == "MultiDiGraphGuardedEdgeListIter" and iter(it) is it
    assert next(it) == (1, 2)
    G.add_edge(1, 2)
    G.remove_edge(1, 2)  # counts equal again, counters moved
    for _ in range(2):
        with pytest.raises(RuntimeError, match="dictionary changed size during iteration"):
            next(it)
    it = G._native_guarded_edge_list_iter(items)
    assert list(it) == items
    G.add_node(9)
    with pytest.raises(StopIteration):
        next(it)
    it = G._native_guarded_edge_list_iter(items)
    items.clear()
    with pytest.raises(IndexError):
        next(it)
    with pytest.raises(TypeError):
        G._native_guarded_edge_list_iter(iter([1]))


# ----------------------------------------------------------------------------- degree views

def test_degree_views():
    G = qp.MultiDiGraph()
    G.add_edge("a", "b")
    G.add_edge("a", "b")
    G.add_edge("c", "a")
    G.add_edge("d", "d")
    G.add_node("e")
    assert type(G.degree).__name__ == "MultiDiGraphDegreeView"
    assert (G.out_degree["a"], G.in_degree["a"], G.degree["a"]) == (2, 1, 3)
    assert (G.out_degree["d"], G.in_degree["d"], G.degree["d"]) == (1, 1, 2)
    assert list(G.degree) == [("a", 3), ("b", 2), ("c", 1), ("d", 2), ("e", 0)]
    assert list(G.in_degree) == [("a", 1), ("b", 2), ("c", 0), ("d", 1), ("e", 0)]
    assert list(G.out_degree) == [("a", 2), ("b", 0), ("c", 1), ("d", 1), ("e", 0)]
    assert len(G.degree) == len(G.in_degree) == 5
    it = iter(G.out_degree)
    G.add_node("z")
    assert len(list(it)) == 5
    for view in (G.degree, G.in_degree, G.out_degree):
        for bad in (["a"], "x", 9):
            with pytest.raises(KeyError) as info:
                view[bad]
            assert info.value.args == (bad,)


def test_registration_order():
    names = list(vko.__all__)
    i = names.index("DiGraph")
    assert names[i:i + 17] == [
        "DiGraph", "MultiDiGraph", "DiNodeView", "DiEdgeView", "DiDegreeView", "DiAdjacencyView",
        "MultiDiAdjacencyLenView", "DiAtlasView", "DiViewIterator", "DiGraphGuardedEdgeListIter",
        "DiGraphGuardedEdgeStreamIter", "MultiDiGraphNodeView", "MultiDiGraphEdgeView", "MultiDiGraphDegreeView",
        "MultiDiGraphGuardedEdgeListIter", "MultiDiAtlasView", "MultiDiKeyDictView"]
    for name in names[i + 2:i + 17]:
        assert getattr(vko, name).__module__ == "quorbel_plexanth"


# ----------------------------------------------------------------------------- oracle

def _random_multidigraph(seed):
    """A MultiDiGraph and its model {u: {v: {key: attrs}}} after random adds and removes."""
    rng = random.Random(seed)
    G = qp.MultiDiGraph()
    model = {}
    for n in range(rng.randint(1, 8)):
        G.add_node(n)
        model[n] = {}
    nodes = list(model)
    for _ in range(rng.randint(0, 30)):
        u, v = rng.choice(nodes), rng.choice(nodes)
        if rng.random() < 0.2 and model[u].get(v):
            k = rng.choice(list(model[u][v]))
            G.remove_edge(u, v, key=k)
            del model[u][v][k]
            if not model[u][v]:
                del model[u][v]
            continue
        key = rng.choice([None, "a", "b", 5])
        attrs = {"w": rng.randint(0, 9)} if rng.random() < 0.5 else {}
        k = G.add_edge(u, v, key=key, **attrs)
        model[u].setdefault(v, {}).setdefault(k, {}).update(attrs)
    return G, model


def _pred(model):
    pred = {n: {} for n in model}
    for u, row in model.items():
        for v, keys in row.items():
            pred[v][u] = keys
    return pred


@pytest.mark.parametrize("seed", range(30))
def test_oracle(seed):
    G, model = _random_multidigraph(seed)
    pred = _pred(model)
    triples = [(u, v, k) for u, row in model.items() for v, keys in row.items() for k in keys]
    assert sorted(map(repr, G.edges(keys=True))) == sorted(map(repr, triples))
    assert len(G.edges) == len(triples)
    # out-edges grouped by source in node order
    assert [u for u, _, _ in G.edges(keys=True)] == sorted((u for u, _, _ in triples), key=list(model).index)
    for u, v, k, d in G.edges(keys=True, data=True):
        assert d is G[u][v][k] and d == model[u][v][k] and (u, v, k) in G.edges
    for u, v, x in G.edges(data="w", default=-1):
        assert x in [a.get("w", -1) for a in model[u][v].values()]
    for u in model:
        assert G[u] == model[u] and G._native_predecessor_row(u) == pred[u]
        assert len(G[u]) == len(model[u]) and set(G[u]) == set(model[u])
        for v, keys in model[u].items():
            kd = G[u][v]
            assert kd == keys and len(kd) == len(keys) and set(kd) == set(keys)
            assert G.get_edge_data(u, v) == keys
        for w in model:
            assert (w in G[u]) == (w in model[u])
            assert (u, w) in G.edges or w not in model[u]
        nb = [e for e in triples if e[0] == u]
        assert sorted(map(repr, G.edges(nbunch=[u], keys=True))) == sorted(map(repr, nb))
        outd = sum(len(k) for k in model[u].values())
        ind = sum(len(k) for k in pred[u].values())
        assert (G.out_degree[u], G.in_degree[u], G.degree[u]) == (outd, ind, outd + ind)
    assert list(G.degree) == [(u, G.degree[u]) for u in model]


# ---- degree listings against a keyed-arc model through edits -------------------------

@pytest.mark.parametrize("kind", sorted(DEGREE_NODE_POOLS))
@pytest.mark.parametrize("batch", [False, True], ids=["per_item", "batch"])
@pytest.mark.parametrize("seed", [5, 17])
def test_degree_listings_match_model_through_edits(kind, batch, seed):
    rng = random.Random(seed)
    G, arcs, nodes = vko.MultiDiGraph(), [], {}
    pick = DEGREE_NODE_POOLS[kind]
    for step in range(150):
        arc_model_step(G, arcs, nodes, rng, pick, batch)
        if step % 7:
            continue
        order = list(nodes)
        assert list(G) == order
        out = [(n, sum(1 for a in arcs if a[0] == n)) for n in order]
        inn = [(n, sum(1 for a in arcs if a[1] == n)) for n in order]
        both = [(n, o + i) for (n, o), (_, i) in zip(out, inn)]
        for _ in range(2):  # a second read answers from what the first one kept
            assert list(G.out_degree) == out
            assert list(G.in_degree) == inn
            assert list(G.degree) == both
            assert [G.degree[n] for n in order] == [d for _, d in both]
        weight_of = {(u, v, k): d.get("weight", 1) for u, v, k, d in G.edges(keys=True, data=True)}
        w_out = [(n, sum(weight_of[a] for a in arcs if a[0] == n)) for n in order]
        w_in = [(n, sum(weight_of[a] for a in arcs if a[1] == n)) for n in order]
        assert G._native_weighted_out_degree("weight") == w_out
        assert G._native_weighted_in_degree("weight") == w_in
        assert G._native_weighted_out_degree("absent") == out
        assert G._native_weighted_degree("absent") == both


# ----------------------------------------------------------------------------- edge membership model

def _membership_model_step(G, kds, pair_of, rng, pool):
    """One random edit of G mirrored in `kds` {pair: {key: None}} (pair_of orients a pair)."""
    op = rng.random()
    u, v = rng.choice(pool), rng.choice(pool)
    if op < 0.45:
        key = rng.choice([None, None, 0, 1, 3, "k"])
        got = G.add_edge(u, v, key=key)
        kds.setdefault(pair_of(u, v), {})[got] = None
    elif op < 0.55:
        rows = [(u, v, k) for u, v in [(rng.choice(pool), rng.choice(pool)) for _ in range(4)] for k in (0, 7)]
        G.add_edges_from(rows)
        for a, b, k in rows:
            kds.setdefault(pair_of(a, b), {})[k] = None
    elif op < 0.75:
        kd = kds.get(pair_of(u, v))
        if kd:
            k = rng.choice(list(kd))
            G.remove_edge(u, v, key=k)
            del kd[k]
            if not kd:
                del kds[pair_of(u, v)]
    elif op < 0.83:
        if u in G:
            G.remove_node(u)
            for p in [p for p in kds if u in p]:
                del kds[p]
    elif op < 0.86:
        G.remove_nodes_from([u, v, "absent"])
        for p in [p for p in kds if u in p or v in p]:
            del kds[p]
    elif op < 0.88:
        G.clear_edges()
        kds.clear()
    elif op < 0.94:
        G = G.copy() if rng.random() < 0.5 else pickle.loads(pickle.dumps(G))
    else:
        G.add_node(u)
    return G


@pytest.mark.parametrize("directed", [True, False])
@pytest.mark.parametrize("seed", range(6))
def test_edge_membership_model(directed, seed):
    """(u, v) and (u, v, k) in G.edges, has_edge(u, v, k) and G[u][v][k] after random edits
    of every kind, against a dict model: int and str endpoints, keys given and chosen."""
    rng = random.Random(seed)
    pool = list(range(8)) + ["a", "b", "c", "d"]
    probe_nodes = pool + [99, "zz"]
    if directed:
        G, pair_of = qp.MultiDiGraph(), (lambda u, v: (u, v))
    else:
        G, pair_of = qp.MultiGraph(), (lambda u, v: frozenset((u, v)))
    kds = {}
    for step in range(60):
        G = _membership_model_step(G, kds, pair_of, rng, pool)
        # The first hand-out since the edit (the index-keyed dicts were dropped), then
        # the same dict again: both live, identical, and marked for the next sync.
        held = [(*(p if directed else (tuple(p) * 2)[:2]), k) for p, kd in kds.items() for k in kd
                if isinstance(k, int)]
        if held:
            u, v, k = rng.choice(held)
            # Each hand-out marks the dict for the next sync, whether it is made (by node
            # indices or names) or found again: the store (read by dijkstra after a sync)
            # sees an edit made through it. Only this arc carries the attribute name.
            G.copy()  # a sync
            d = G.get_edge_data(u, v, k)
            if u != v:
                d["z%d" % step] = 0
                assert vko.dijkstra_path_length(G, u, v, weight="z%d" % step) == 0
            assert d is G.get_edge_data(u, v, k)
            if u != v:
                d["y%d" % step] = 0
                assert vko.dijkstra_path_length(G, u, v, weight="y%d" % step) == 0
            d["w"] = step
            assert G.copy().get_edge_data(u, v, k)["w"] == step
            assert pickle.loads(pickle.dumps(G))[u][v][k]["w"] == step
        E = G.edges
        for _ in range(3):  # repeated: the node tables behind the index answers get built
            for u in probe_nodes:
                for v in probe_nodes:
                    kd = kds.get(pair_of(u, v), {})
                    assert ((u, v) in E) is bool(kd), (step, u, v)
                    for k in (0, 1, 3, 7, "k", 2**70, -1):
                        assert ((u, v, k) in E) is (k in kd), (step, u, v, k)
                    for k in (0, 1, 7):
                        assert G.has_edge(u, v, k) is (k in kd), (step, u, v, k)
                        if kd:
                            assert (k in G[u][v]) is (k in kd), (step, u, v, k)
                            assert len(G[u][v]) == len(kd)
                        if k in kd:
                            assert G[u][v][k] is G.get_edge_data(u, v, k)
                        else:
                            assert G.get_edge_data(u, v, k, default="none") == "none"
