"""Graph products that carry the factors' edge attributes.

Cartesian, lexicographic and corona copy one factor edge's map into the
result's store; strong and tensor give every product edge its own dict in the
edge mirror, pairing a G value with an H value on the edge-by-edge layer.
Results are checked against models that insert the expected edges, with their
data, into a plain graph in the expected order.
"""
import random

import pytest

import quorbel_plexanth._vko as vko

NOT_A_GRAPH = "expected Graph, DiGraph, MultiGraph, or MultiDiGraph"
STORE = {
    "cartesian": vko.cartesian_product_edge_attrs_fast,
    "lexicographic": vko.lexicographic_product_edge_attrs_fast,
}
MIRROR = {
    "strong": vko.strong_product_edge_attrs_fast,
    "tensor": vko.tensor_product_edge_attrs_fast,
}
ALL = {**STORE, **MIRROR, "corona": vko.corona_product_edge_attrs_fast}


def graph(edges=(), nodes=(), cls=vko.Graph):
    g = cls()
    for n in nodes:
        g.add_node(n)
    for e in edges:
        g.add_edge(*e[:2], **(e[2] if len(e) > 2 else {}))
    return g


def bare(g):
    """A copy of g's store without any live dict (its nodes read back as key texts)."""
    return vko.identified_nodes_accel(g, "__absent_u", "__absent_v")


def seeded(seed, n=5, m=7, cls=vko.Graph, name="w"):
    rng = random.Random(seed)
    g = cls()
    g.add_nodes_from(rng.sample(range(n), n))
    for _ in range(m):
        u, v = rng.randrange(n), rng.randrange(n)
        g.add_edge(u, v, **({name: rng.randrange(-3, 9)} if rng.random() < 0.8 else {}))
    return g


def edge_data(g):
    """g's edges with their data; the dicts handed out here are pushed back
    into the store, so that g stays readable from its store."""
    out = [(u, v, dict(d)) for u, v, d in g.edges(data=True)]
    g._vko_sync_edge_attrs_to_inner()
    return out


def state(g):
    return (type(g), list(g.nodes(data=True)), list(g.edges(data=True)), dict(g.graph),
            [(n, list(r)) for n, r in g.adjacency()], len(vko.decision_records(g)))


def same(got, model):
    assert type(got) is type(model)
    assert list(got.nodes()) == list(model.nodes())
    assert list(got.edges(data=True)) == list(model.edges(data=True))
    assert [(n, list(r)) for n, r in got.adjacency()] == [(n, list(r)) for n, r in model.adjacency()]


def store_model(kind, g, h):
    """The insertion walk of the store-carrying members; a repeated pair merges."""
    m = type(g)()
    eg, eh = edge_data(g), edge_data(h)
    if kind == "corona":
        m.add_nodes_from(g)
    for p in [(a, b) for a in g for b in h]:
        m.add_node(p)
    if kind == "cartesian":
        for a in g:
            for x, y, d in eh:
                m.add_edge((a, x), (a, y), **d)
        for u, v, d in eg:
            for b in h:
                m.add_edge((u, b), (v, b), **d)
    elif kind == "lexicographic":
        for u, v, d in eg:
            for b in h:
                for c in h:
                    m.add_edge((u, b), (v, c), **d)
        for x, y, d in eh:
            for a in g:
                m.add_edge((a, x), (a, y), **d)
    else:
        m.add_edges_from((u, v) for u, v in g.edges() if u != v)
        for k in g:
            for x, y, d in eh:
                if x != y:
                    m.add_edge((k, x), (k, y), **d)
            for b in h:
                m.add_edge(k, (k, b))
    return m


def mirror_model(kind, g, h):
    """{edge: data} of the strong/tensor listings, the later listing winning."""
    eg, eh = edge_data(g), edge_data(h)
    names = {k for *_, d in eg + eh for k in d}
    assert len(names) <= 1
    name = names.pop() if names else None

    def single(d):
        return {name: d[name]} if name in d else {}

    def paired(a, b):
        return {name: (a.get(name), b.get(name))} if name in a or name in b else {}

    out = {}

    def put(p, q, d):
        out[(p, q) if g.is_directed() else frozenset((p, q))] = d

    if kind == "strong":
        for a in g:
            for x, y, d in eh:
                put((a, x), (a, y), single(d))
        for u, v, d in eg:
            for b in h:
                put((u, b), (v, b), single(d))
    for u, v, d in eg:
        for x, y, e in eh:
            put((u, x), (v, y), paired(d, e))
            if not g.is_directed():
                put((v, x), (u, y), paired(d, e))
    return out


def mirror_data(r):
    return {(u, v) if r.is_directed() else frozenset((u, v)): d for u, v, d in r.edges(data=True)}


# ---- worked examples ---------------------------------------------------------

PATH_W1 = [("a", "b", {"w": 1})]
PATH_W2 = [("x", "y", {"w": 2})]


@pytest.mark.parametrize("kind, nodes, edges", [
    ("cartesian", [("a", "x"), ("a", "y"), ("b", "x"), ("b", "y")],
     [(("a", "x"), ("a", "y"), {"w": 2}), (("b", "x"), ("b", "y"), {"w": 2}),
      (("a", "x"), ("b", "x"), {"w": 1}), (("a", "y"), ("b", "y"), {"w": 1})]),
    ("lexicographic", [("a", "x"), ("a", "y"), ("b", "x"), ("b", "y")],
     [(("a", "x"), ("b", "x"), {"w": 1}), (("a", "x"), ("b", "y"), {"w": 1}),
      (("a", "y"), ("b", "x"), {"w": 1}), (("a", "y"), ("b", "y"), {"w": 1}),
      (("a", "x"), ("a", "y"), {"w": 2}), (("b", "x"), ("b", "y"), {"w": 2})]),
])
def test_store_members_insert_in_their_layer_order(kind, nodes, edges):
    got = STORE[kind](graph(PATH_W1), graph(PATH_W2))
    same(got, graph(edges, nodes))
    assert got.graph == {} and all(d == {} for _, d in got.nodes(data=True))


def test_corona_copies_h_maps_and_drops_g_maps():
    h = bare(graph([("x", "y", {"c": 3})]))
    x, y = list(h)
    got = vko.corona_product_edge_attrs_fast(graph(PATH_W1), h)
    model = graph([("a", "b"), (("a", x), ("a", y), {"c": 3}), ("a", ("a", x)), ("a", ("a", y)),
                   (("b", x), ("b", y), {"c": 3}), ("b", ("b", x)), ("b", ("b", y))],
                  ["a", "b", ("a", x), ("a", y), ("b", x), ("b", y)])
    same(got, model)


@pytest.mark.parametrize("kind, expected", [
    ("tensor", {frozenset({("a", "x"), ("b", "y")}): {"w": (1, 2)},
                frozenset({("a", "y"), ("b", "x")}): {"w": (1, 2)}}),
    ("strong", {frozenset({("a", "x"), ("b", "y")}): {"w": (1, 2)},
                frozenset({("a", "y"), ("b", "x")}): {"w": (1, 2)},
                frozenset({("a", "x"), ("a", "y")}): {"w": 2}, frozenset({("b", "x"), ("b", "y")}): {"w": 2},
                frozenset({("a", "x"), ("b", "x")}): {"w": 1}, frozenset({("a", "y"), ("b", "y")}): {"w": 1}}),
])
def test_mirror_members_pair_values(kind, expected):
    got = MIRROR[kind](graph(PATH_W1), graph(PATH_W2))
    assert mirror_data(got) == expected
    assert list(got.edges()) == list(getattr(vko, kind + "_product_fast")(graph(PATH_W1), graph(PATH_W2)).edges())
    dicts = [d for *_, d in got.edges(data=True)]
    assert len({id(d) for d in dicts}) == len(dicts)


@pytest.mark.parametrize("h_edges, expected", [
    ([("x", "y")], {"w": (1, None)}),            # H edge without the name
    ([("x", "y", {"w": 2})], {"w": (1, 2)}),
])
def test_tensor_pairs_none_for_the_side_without_the_name(h_edges, expected):
    got = vko.tensor_product_edge_attrs_fast(graph(PATH_W1), graph(h_edges))
    assert [d for *_, d in got.edges(data=True)] == [expected, expected]


def test_mirror_members_give_empty_dicts_without_attributes():
    for f in MIRROR.values():
        got = f(graph([(0, 1), (1, 2)]), graph([(5, 6)]))
        dicts = [d for *_, d in got.edges(data=True)]
        assert dicts and all(d == {} for d in dicts)
        assert len({id(d) for d in dicts}) == len(dicts)


def test_directed_members():
    g, h = graph([("a", "b", {"w": 1})], cls=vko.DiGraph), graph([("x", "y", {"w": 2})], cls=vko.DiGraph)
    got = vko.tensor_product_edge_attrs_fast(g, h)
    assert type(got) is vko.DiGraph
    assert list(got.edges(data=True)) == [(("a", "x"), ("b", "y"), {"w": (1, 2)})]
    for kind, f in STORE.items():
        same(f(g, h), store_model(kind, g, h))
    assert vko.corona_product_edge_attrs_fast(g, h) is None


def test_strong_g_loop_keeps_the_paired_dict():
    g = graph([("u", "u", {"w": 1})])
    got = vko.strong_product_edge_attrs_fast(g, graph([("x", "y", {"w": 2})]))
    assert got[("u", "x")][("u", "y")] == {"w": (1, 2)}


# ---- self-loops and merges ---------------------------------------------------

def test_cartesian_loop_at_both_factors_merges_g_over_h():
    g = graph([("u", "u", {"w": 5, "a": 1})])
    h = graph([("x", "x", {"w": 2, "b": 3})])
    got = vko.cartesian_product_edge_attrs_fast(g, h)
    assert list(got.edges(data=True)) == [(("u", "x"), ("u", "x"), {"a": 1, "b": 3, "w": 5})]


def test_lexicographic_g_loop_joins_every_row_pair_and_h_wins():
    g = graph([("u", "u", {"w": 1, "a": 1})])
    h = graph([("x", "y", {"w": 2})])
    got = vko.lexicographic_product_edge_attrs_fast(g, h)
    assert mirror_data(got) == {
        frozenset({("u", "x")}): {"w": 1, "a": 1},
        frozenset({("u", "y")}): {"w": 1, "a": 1},
        frozenset({("u", "x"), ("u", "y")}): {"w": 2, "a": 1},
    }


def test_corona_has_no_self_loop():
    got = vko.corona_product_edge_attrs_fast(graph([(0, 0), (0, 1)]), graph([(7, 7), (7, 8)]))
    assert not any(u == v for u, v in got.edges())


@pytest.mark.parametrize("directed", [False, True])
@pytest.mark.parametrize("seed", range(3))
def test_seeded_factors_follow_the_models(seed, directed):
    cls = vko.DiGraph if directed else vko.Graph
    g, h = seeded(seed, cls=cls), seeded(seed + 40, n=3, m=4, cls=cls)
    for kind, f in STORE.items():
        same(f(g, h), store_model(kind, g, h))
    for kind, f in MIRROR.items():
        got = f(g, h)
        assert mirror_data(got) == mirror_model(kind, g, h)
        assert list(got.edges()) == list(getattr(vko, kind + "_product_fast")(g, h).edges())
    if not directed:
        hb = bare(h)
        same(vko.corona_product_edge_attrs_fast(g, hb), store_model("corona", g, hb))


# ---- value kinds -------------------------------------------------------------

def test_values_keep_their_kinds():
    h = bare(graph([("x", "y", {"v": {"k": 1}}), ("y", "z", {"v": True}), ("z", "x", {"v": 1.5})]))
    for kind, f in ALL.items():
        got = f(graph([(0, 1)]), h)
        values = [d["v"] for *_, d in got.edges(data=True) if "v" in d]
        values = [v[1] if isinstance(v, tuple) else v for v in values]  # (None, H value) pairs
        assert {type(v) for v in values} == {dict, bool, float}, kind
        maps = [v for v in values if isinstance(v, dict)]
        assert all(v == {"k": 1} for v in maps)
        if kind in MIRROR:
            assert len({id(v) for v in maps}) == len(maps)


def named_path(values, name="w", start=0):
    """A path whose i-th edge carries {name: values[i]} (no attribute for None)."""
    return graph([(start + i, start + i + 1, {} if x is None else {name: x}) for i, x in enumerate(values)])


def typed_edges(g):
    """The edges with their data as text: True and 1, or -0.0 and 0.0, differ."""
    return [repr(e) for e in g.edges(data=True)]


@pytest.mark.parametrize("g_side, h_side", [
    (([1, 2.5, True, None], "w"), ([False, -7, -0.0], "w")),   # kinds mixed under one name
    (([None, None, None], "w"), ([3, None, 2**62], "w")),      # one factor without attributes
    (([None, None], "w"), ([None, None], "w")),                # none at all
    (([1, 2], "w"), ([3.5, None], "v")),                       # two names
    (([1, "x"], "w"), ([3.5, 4], "w")),                        # a value kept as a map (bare factors)
])
def test_factor_values_keep_kind_value_and_order(g_side, h_side):
    def pair():  # fresh: the models hand out the factors' dicts
        return bare(named_path(*g_side)), bare(named_path(*h_side, start=10))

    for kind, f in {**STORE, "corona": vko.corona_product_edge_attrs_fast}.items():
        got, model = f(*pair()), store_model(kind, *pair())
        same(got, model)
        assert typed_edges(got) == typed_edges(model), kind
    # Later edits of one product edge's data leave the others as they were.
    e = next(iter(got.edges()))
    got.edges[e]["w"] = "changed"
    assert typed_edges(got)[1:] == typed_edges(model)[1:]


def test_empty_factor():
    g, empty = graph(PATH_W1), vko.Graph()
    for kind, f in {**STORE, **MIRROR}.items():
        assert len(f(g, empty)) == 0 and len(f(empty, g)) == 0
    got = vko.corona_product_edge_attrs_fast(g, empty)
    assert list(got.nodes()) == ["a", "b"] and list(got.edges(data=True)) == [("a", "b", {})]


# ---- gates -------------------------------------------------------------------

def handed_out(g):
    g.get_edge_data(*next(iter(g.edges())))
    return g


@pytest.mark.parametrize("make_h, served", [
    (lambda: graph([("x", "y", {"w": 2}), ("y", "z", {"w": True}), ("z", "x", {"w": 0.5})]),
     {"cartesian", "lexicographic", "strong", "tensor"}),
    (lambda: graph([("x", "y", {"w": "2"})]), set()),
    (lambda: graph([("x", "y", {"w": {"k": 1}})]), set()),
    (lambda: handed_out(graph([("x", "y", {"w": 2})])), set()),
    (lambda: bare(graph([("x", "y", {"w": "2"})])), set(ALL)),
    (lambda: bare(graph([("x", "y", {"w": {"k": 1}})])), set(ALL)),
    (lambda: graph([("x", "y")]), set(ALL)),          # attribute-free insertions make no dict
])
def test_readability_gates(make_h, served):
    for kind, f in ALL.items():
        g, h = graph([(0, 1)]), make_h()
        got = f(g, h)
        assert (got is not None) == (kind in served), kind
        if got is None:
            assert f(g, h) is None
            assert (state(g), state(h)) == (state(graph([(0, 1)])), state(make_h()))
        if kind != "corona":  # G is gated the same way, except by the corona product
            assert (f(make_h(), graph([(0, 1)])) is not None) == (kind in served), kind


def test_corona_serves_any_g():
    g = handed_out(graph([(0, 1, {"w": "text"})]))
    assert vko.corona_product_edge_attrs_fast(g, graph([("x", "y")])) is not None


def test_mirror_members_decline_two_names():
    def pair():
        return graph([(0, 1, {"w": 1})]), graph([("x", "y", {"c": 2})])

    g, h = pair()
    for f in MIRROR.values():
        assert f(g, h) is None
        assert f(graph([(0, 1, {"w": 1, "c": 2})]), graph([("x", "y")])) is None
    assert (state(g), state(h)) == tuple(map(state, pair()))
    assert vko.cartesian_product_edge_attrs_fast(*pair()) is not None  # the store members take any names


@pytest.mark.parametrize("g_cls, h_cls", [
    (vko.Graph, vko.DiGraph), (vko.DiGraph, vko.Graph), (vko.MultiGraph, vko.MultiGraph),
    (vko.MultiDiGraph, vko.MultiDiGraph), (vko.Graph, vko.MultiGraph),
])
def test_class_pairs_not_served(g_cls, h_cls):
    for f in ALL.values():
        assert f(graph([(0, 1)], cls=g_cls), graph([(2, 3)], cls=h_cls)) is None


def test_not_a_graph_g_first():
    for f in ALL.values():
        with pytest.raises(TypeError, match=NOT_A_GRAPH):
            f(1, graph([(0, 1)]))
        with pytest.raises(TypeError, match=NOT_A_GRAPH):
            f(graph([(0, 1)]), [1])
        with pytest.raises(TypeError):
            f(graph([(0, 1)]))


def test_raising_repr_propagates():
    class Bad:
        fail = False

        def __repr__(self):
            if Bad.fail:
                raise ZeroDivisionError("no repr")
            return "Bad()"

    g = vko.Graph()
    g.add_edge(Bad(), 1)
    Bad.fail = True
    try:
        for f in ALL.values():
            with pytest.raises(ZeroDivisionError):
                f(g, graph([(2, 3)]))
    finally:
        Bad.fail = False


def test_result_takes_g_ledger_and_the_same_graph_twice():
    g = graph([(0, 1, {"w": 1}), (1, 2, {"w": 2})])
    got = vko.cartesian_product_edge_attrs_fast(g, g)
    assert len(vko.decision_records(got)) >= len(vko.decision_records(g))
    assert got[(0, 0)][(0, 1)] == {"w": 1}
    assert vko.strong_product_edge_attrs_fast(g, g)[(0, 0)][(1, 1)] == {"w": (1, 1)}


@pytest.mark.parametrize("g_edges", [[(0, 1, {"w": 1}), (1, 2)], [(0, 1, {"w": 1}), (2, 2, {"w": 2})]])
def test_store_members_file_one_node_and_one_edge_summary(g_edges):
    for f in STORE.values():
        g, h = graph(g_edges), graph([(5, 6, {"w": 3})])
        got = f(g, h)
        tail = vko.decision_records(got)[len(vko.decision_records(g)):]
        assert [(r["operation"], r["evidence"][0]["observed_value"]) for r in tail] == [
            ("extend_nodes_unrecorded", str(len(got))), ("extend_edges_unrecorded", str(got.number_of_edges()))]
