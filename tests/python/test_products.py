"""Graph products: the text-named tensor and Cartesian kernels, the four
tuple-node fast paths, the keyed Cartesian product of two multigraphs, the
corona, rooted and modular products and the Mycielski step.

Orders are checked against small models that insert the expected nodes and
edges into a plain graph in the expected order (rows then read back in
insertion order); edge sets against numpy Kronecker and block matrices.
"""
import os
import random
import tempfile

import numpy as np
import pytest

import quorbel_plexanth._vko as vko
from plexanth.exception import PlexanthError

from graph_helpers import memory_limit_sweep

NOT_A_GRAPH = "expected Graph, DiGraph, MultiGraph, or MultiDiGraph"
FAST = {
    "cartesian": vko.cartesian_product_fast,
    "tensor": vko.tensor_product_fast,
    "strong": vko.strong_product_fast,
    "lexicographic": vko.lexicographic_product_fast,
}


def graph(edges=(), nodes=(), cls=vko.Graph):
    g = cls()
    g.add_nodes_from(nodes)
    g.add_edges_from(edges)
    return g


def seeded(seed, n=6, m=8, loops=True, cls=vko.Graph):
    rng = random.Random(seed)
    g = cls()
    g.add_nodes_from(rng.sample(range(n), n))  # a node order unlike the values
    for _ in range(m):
        u, v = rng.randrange(n), rng.randrange(n)
        if u != v or loops:
            g.add_edge(u, v)
    return g


def rows(g):
    """Every row in insertion order (and the predecessor rows of a directed
    graph whose nodes can be looked up)."""
    if g.is_multigraph():
        out = [(n, list(g[n])) for n in g]
    else:
        out = [(n, list(nbrs)) for n, nbrs in g.adjacency()]
    if g.is_directed():
        out += [(n, list(g.predecessors(n))) for n in g if n in g]
    return out


def same(got, model, preds=True):
    assert type(got) is type(model)
    assert list(got.nodes()) == list(model.nodes())
    assert list(got.edges()) == list(model.edges())
    assert rows(got) == rows(model) if preds else list(got.adjacency()) == list(model.adjacency())


def build(nodes, edges, cls=vko.Graph):
    m = cls()
    for n in nodes:
        m.add_node(n)
    for u, v in edges:
        m.add_edge(u, v)
    return m


def state(g):
    return (list(g.nodes(data=True)), list(g.edges(data=True)), dict(g.graph), rows(g),
            len(vko.decision_records(g)))


def edge_list(g):
    """Reference edge order as index pairs of the simple view."""
    idx = {n: i for i, n in enumerate(g)}
    return [(idx[u], idx[v]) for u, v in g.edges()]


def matrix(g, nodes):
    idx = {n: i for i, n in enumerate(nodes)}
    a = np.zeros((len(nodes), len(nodes)), dtype=int)
    for u, v in g.edges():
        a[idx[u], idx[v]] = 1
        if not g.is_directed():
            a[idx[v], idx[u]] = 1
    return a


# ---- text-named kernels ---------------------------------------------------

def quoted(key):
    out = ['"']
    for ch in key:
        out.append({'"': '\\"', "\\": "\\\\", "\t": "\\t", "\r": "\\r", "\n": "\\n", "\0": "\\0"}.get(ch, ch))
    return "".join(out) + '"'


def name(a, b):
    return "(" + quoted(a) + ", " + quoted(b) + ")"


def named_model(kind, g, h, keys_g, keys_h):
    """The reference walk of the text-named kernels."""
    nodes = [name(a, b) for a in keys_g for b in keys_h]
    eg = [(keys_g[u], keys_g[v]) for u, v in edge_list(g)]
    eh = [(keys_h[x], keys_h[y]) for x, y in edge_list(h)]
    edges = []
    if kind == "tensor":
        for u, v in eg:
            for x, y in eh:
                edges.append((name(u, x), name(v, y)))
                if x != y and not g.is_directed():
                    edges.append((name(u, y), name(v, x)))
    else:
        edges += [(name(a, x), name(a, y)) for a in keys_g for x, y in eh]
        edges += [(name(u, b), name(v, b)) for b in keys_h for u, v in eg]
    return build(nodes, edges, vko.DiGraph if g.is_directed() else vko.Graph)


# Factor sizes ((n, m) of G, of H); the last gives some thousand product edges, which go into the
# store on a second thread while the node strs are made.
NAMED_SIZES = [((6, 8), (4, 5))] * 4 + [((60, 400), (10, 20))]


@pytest.mark.parametrize("kind", ["tensor", "cartesian"])
@pytest.mark.parametrize("directed", [False, True])
@pytest.mark.parametrize("seed, sizes", enumerate(NAMED_SIZES))
def test_named_kernels_follow_the_reference_walk(kind, directed, seed, sizes):
    cls = vko.DiGraph if directed else vko.Graph
    (ng, mg), (nh, mh) = sizes
    g, h = seeded(seed, n=ng, m=mg, cls=cls), seeded(seed + 50, n=nh, m=mh, cls=cls)
    got = getattr(vko, kind + "_product")(g, h)
    same(got, named_model(kind, g, h, [str(n) for n in g], [str(n) for n in h]), preds=False)
    assert vko.decision_records(got) == []
    assert all(type(n) is str for n in got)


@pytest.mark.parametrize("kind, g_edges, h_edges, expected", [
    # an H loop with a G edge: one straight edge, no crossed twin
    ("tensor", [(0, 1)], [(7, 7)], {('("0", "7")', '("1", "7")')}),
    # a G loop with an H loop: a loop at the pair
    ("tensor", [(0, 0)], [(7, 7)], {('("0", "7")', '("0", "7")')}),
    # a G loop with an H edge: straight and crossed are one undirected edge
    ("tensor", [(0, 0)], [(7, 8)], {('("0", "7")', '("0", "8")')}),
    # Cartesian: a G loop at u gives a loop at (u, y) for every H node y
    ("cartesian", [(0, 0)], [(7, 8)],
     {('("0", "7")', '("0", "8")'), ('("0", "7")', '("0", "7")'), ('("0", "8")', '("0", "8")')}),
])
def test_named_kernel_loop_cases(kind, g_edges, h_edges, expected):
    got = getattr(vko, kind + "_product")(graph(g_edges), graph(h_edges))
    assert {frozenset(e) for e in got.edges()} == {frozenset(e) for e in expected}


def test_named_kernel_directed_tensor_has_no_crossed_edges():
    got = vko.tensor_product(graph([(0, 1)], cls=vko.DiGraph), graph([(7, 8)], cls=vko.DiGraph))
    assert list(got.edges()) == [('("0", "7")', '("1", "8")')]


def test_named_kernel_names_escape_quotes_and_backslashes():
    got = vko.cartesian_product(graph(nodes=['a"b', "c\\d", "t\tn\n"]), graph(nodes=[1]))
    assert list(got) == ['("str:3:a\\"b", "1")', '("str:3:c\\\\d", "1")', '("str:4:t\\tn\\n", "1")']


@pytest.mark.parametrize("fn", ["tensor_product", "cartesian_product"])
def test_named_kernel_texts_and_multigraph_operands(fn):
    f = getattr(vko, fn)
    g, d = graph([(0, 1)]), graph([(0, 1)], cls=vko.DiGraph)
    before = state(g), state(d)
    for a, b in [(g, d), (d, g), (graph(cls=vko.MultiDiGraph), graph(cls=vko.MultiGraph))]:
        with pytest.raises(PlexanthError) as e:
            f(a, b)
        assert str(e.value) == (f"{fn} requires both graphs to be of the same type "
                                "(both directed or both undirected)")
    assert (state(g), state(d)) == before
    with pytest.raises(TypeError, match=NOT_A_GRAPH):
        f(3, d)  # g is looked at before h
    m = graph([(0, 1), (0, 1)], cls=vko.MultiGraph)
    res = f(m, graph([("x", "y"), ("x", "y")], cls=vko.MultiGraph))
    assert type(res) is vko.Graph
    assert res.number_of_edges() == (2 if fn == "tensor_product" else 4)
    assert type(f(graph(cls=vko.MultiDiGraph), graph([(0, 1)], cls=vko.DiGraph))) is vko.DiGraph
    empty = f(graph(), graph([(0, 1)]))
    assert (empty.number_of_nodes(), empty.number_of_edges()) == (0, 0)


# ---- fast paths -------------------------------------------------------------

def fast_model(kind, g, h):
    """The passes of the fast paths in their nesting, as tuple-node edges."""
    gn, hn = list(g), list(h)
    eg = [(gn[u], gn[v]) for u, v in edge_list(g)]
    eh = [(hn[x], hn[y]) for x, y in edge_list(h)]
    node_by_h_edge = [((a, x), (a, y)) for a in gn for x, y in eh]
    g_edge_by_node = [((u, b), (v, b)) for u, v in eg for b in hn]
    if g.is_directed():
        by_edges = [((i, j), (a, e)) for i in gn for j in hn for a in g.successors(i) for e in h.successors(j)]
    else:
        by_edges = [((u, x), (v, y)) for u, v in eg for x, y in eh] + \
                   [((v, x), (u, y)) for u, v in eg for x, y in eh]
    edges = {
        "cartesian": g_edge_by_node + node_by_h_edge,
        "tensor": by_edges,
        "strong": node_by_h_edge + g_edge_by_node + by_edges,
        "lexicographic": [((u, b), (v, c)) for u, v in eg for b in hn for c in hn] + node_by_h_edge,
    }[kind]
    return build([(a, b) for a in gn for b in hn], edges, vko.DiGraph if g.is_directed() else vko.Graph)


def kronecker(kind, a, b):
    i_a, i_b = np.eye(len(a), dtype=int), np.eye(len(b), dtype=int)
    cart = np.kron(a, i_b) + np.kron(i_a, b)
    return {
        "cartesian": cart,
        "tensor": np.kron(a, b),
        "strong": cart + np.kron(a, b),
        "lexicographic": np.kron(a, np.ones_like(b)) + np.kron(i_a, b),
    }[kind] > 0


@pytest.mark.parametrize("kind", list(FAST))
@pytest.mark.parametrize("directed", [False, True])
@pytest.mark.parametrize("seed, sizes", enumerate([((6, 8), (4, 6))] * 5 + [((60, 400), (10, 20)), ((150, 900), (10, 20))]))
def test_fast_products_follow_the_passes_and_equal_the_kronecker_forms(kind, directed, seed, sizes):
    cls = vko.DiGraph if directed else vko.Graph
    (ng, mg), (nh, mh) = sizes
    g, h = seeded(seed, n=ng, m=mg, cls=cls), seeded(seed + 70, n=nh, m=mh, cls=cls)
    got = FAST[kind](g, h)
    same(got, fast_model(kind, g, h))
    nodes = [(a, b) for a in g for b in h]
    assert (matrix(got, nodes) > 0).tolist() == kronecker(kind, matrix(g, list(g)), matrix(h, list(h))).tolist()


@pytest.mark.parametrize("kind", list(FAST))
@pytest.mark.parametrize("g_loop, h_loop", [(False, False), (True, False), (False, True), (True, True)])
def test_directed_products_with_loops_in_either_factor(kind, g_loop, h_loop):
    # A self-loop is where the passes may meet: where none can meet, the product arcs go into the
    # new store whole; where some may, through the batch that drops repeats.
    g = graph([(0, 1), (1, 2), (2, 0), (1, 0)] + [(1, 1)] * g_loop, cls=vko.DiGraph)
    h = graph([(10, 11), (11, 12)] + [(11, 11)] * h_loop, cls=vko.DiGraph)
    got = FAST[kind](g, h)
    same(got, fast_model(kind, g, h))
    keys = [str(n) for n in g], [str(n) for n in h]
    for named in ("tensor", "cartesian"):
        same(getattr(vko, named + "_product")(g, h), named_model(named, g, h, *keys), preds=False)


def test_fast_cartesian_worked_order_and_ledger():
    p = graph([(0, 1)])
    records = vko.decision_records(p)
    got = vko.cartesian_product_fast(p, p)
    assert list(got) == [(0, 0), (0, 1), (1, 0), (1, 1)]
    # edges inserted ((0,0),(1,0)), ((0,1),(1,1)), ((0,0),(0,1)), ((1,0),(1,1))
    assert rows(got) == [((0, 0), [(1, 0), (0, 1)]), ((0, 1), [(1, 1), (0, 0)]),
                         ((1, 0), [(0, 0), (1, 1)]), ((1, 1), [(0, 1), (1, 0)])]
    tail = vko.decision_records(got)
    assert tail[:len(records)] == records
    assert [r["operation"] for r in tail[len(records):]] == ["extend_nodes_unrecorded", "extend_edges_unrecorded"]
    empty = vko.cartesian_product_fast(p, graph())
    assert vko.decision_records(empty) == records
    assert (type(empty), empty.number_of_nodes()) == (vko.Graph, 0)


def test_fast_lexicographic_loop_rows_and_strong_without_duplicates():
    h = graph(nodes=["x", "y"])
    got = vko.lexicographic_product_fast(graph([("u", "u")]), h)
    assert {frozenset(e) for e in got.edges()} == {frozenset([("u", "x")]), frozenset([("u", "y")]),
                                                   frozenset([("u", "x"), ("u", "y")])}
    strong = vko.strong_product_fast(graph([(0, 1)]), graph([("x", "y")]))
    assert strong.number_of_edges() == 6 and len(list(strong.edges())) == 6


@pytest.mark.parametrize("kind", list(FAST))
def test_fast_products_decline_mixed_directedness_and_take_multigraphs_simply(kind):
    g, d = graph([(0, 1)]), graph([(0, 1)], cls=vko.DiGraph)
    before = state(g), state(d)
    assert FAST[kind](g, d) is None and FAST[kind](graph(cls=vko.MultiDiGraph), g) is None
    assert (state(g), state(d)) == before
    with pytest.raises(TypeError, match=NOT_A_GRAPH):
        FAST[kind](g, "h")
    m = graph([(0, 1), (0, 1)], cls=vko.MultiGraph)
    res = FAST[kind](m, graph([(0, 1)]))
    assert type(res) is vko.Graph
    same(res, FAST[kind](graph([(0, 1)]), graph([(0, 1)])))
    if kind != "cartesian":
        assert type(FAST[kind](m, m)) is vko.Graph


@pytest.mark.parametrize("g_nodes, h_nodes", [
    ([True, 2**63 - 1, -2**63, -5, 0], [False, 7]),     # keys from the items' values, bools as 0 / 1
    ([2**63, -2**63 - 1, 3], [2**64, 0]),                # past 64 bits: keys from the tuples' reprs
    ([1, "1", 2.5, (1, 2)], [0, "a"]),                   # mixed items
    (list(range(300)), [True, 5, -1, 2**63 - 1]),       # large enough for the store's second thread
    (list(range(300)), [True, 5, -1, 2**70]),            # as large, one past 64 bits: keys from the tuples
])
def test_fast_tuple_keys_whatever_the_items(g_nodes, h_nodes):
    # The product's nodes are the pairs of the factors' objects, each found again under an equal tuple.
    g = graph(list(zip(g_nodes, g_nodes[1:])), nodes=g_nodes)
    h = graph(list(zip(h_nodes, h_nodes[1:])), nodes=h_nodes)
    for kind, fn in FAST.items():
        got = fn(g, h)
        same(got, fast_model(kind, g, h))
        pairs = [(a, b) for a in g_nodes for b in h_nodes]
        assert [tuple(map(type, n)) for n in got] == [tuple(map(type, p)) for p in pairs]
        assert all(got.has_node(p) and got.has_node(tuple(int(x) if type(x) is bool else x for x in p))
                   for p in pairs)


def test_fast_tuples_hold_the_factors_own_objects():
    a, b = (1, 2), "x"
    g = vko.Graph()
    g.add_node(a)
    got = vko.tensor_product_fast(g, graph(nodes=[b]))
    (node,) = list(got)
    assert node == (a, b) and node[0] is a and node[1] is b


class LateRepr:
    broken = False

    def __repr__(self):
        if LateRepr.broken:
            raise ValueError("repr failed")
        return "LateRepr()"


@pytest.mark.parametrize("fn", [*FAST.values(), vko.modular_product_fast, vko.corona_product_fast])
def test_a_raising_repr_inside_the_node_table_propagates(fn):
    g = graph([(LateRepr(), 1)])
    h = graph([("x", "y")])
    LateRepr.broken = True
    try:
        before = state(h)
        with pytest.raises(ValueError, match="repr failed"):
            fn(g, h)
        assert state(h) == before
    finally:
        LateRepr.broken = False


def test_colliding_tuple_keys_merge():
    class Same:
        def __repr__(self):
            return "S"
    g = graph([(Same(), Same())])  # two nodes whose tuples share their keys
    got = vko.cartesian_product_fast(g, graph(nodes=["x"]))
    assert got.number_of_nodes() == 1


# ---- keyed Cartesian product of multigraphs --------------------------------

def test_keyed_cartesian_worked_value_and_declines():
    g = graph([(0, 1), (0, 1)], cls=vko.MultiGraph)
    got = vko.cartesian_product_fast(g, graph(nodes=["a"], cls=vko.MultiGraph))
    assert type(got) is vko.MultiGraph
    assert list(got) == [(0, "a"), (1, "a")]
    assert list(got.edges(keys=True)) == [((0, "a"), (1, "a"), 0), ((0, "a"), (1, "a"), 1)]
    str_key = vko.MultiGraph()
    str_key.add_edge(0, 1, key="k")
    shown = vko.MultiGraph()
    shown.add_node(1)
    shown.add_edge(0, 1.0)  # row 0 shows 1.0, not the node object 1
    for bad in (str_key, shown):
        before = state(bad), state(g)
        assert vko.cartesian_product_fast(g, bad) is None and vko.cartesian_product_fast(bad, g) is None
        assert (state(bad), state(g)) == before


@pytest.mark.parametrize("cls", [vko.MultiGraph, vko.MultiDiGraph])
@pytest.mark.parametrize("seed", range(3))
def test_keyed_cartesian_order_model(cls, seed):
    g = seeded(seed, n=4, m=7, cls=cls)
    h = seeded(seed + 9, n=3, m=4, cls=cls)
    h.add_edge(0, 1)
    h.add_edge(0, 1)
    g.add_node("solo")
    got = vko.cartesian_product_fast(g, h)
    model = cls()
    for n in [(a, b) for a in g for b in h]:
        model.add_node(n)
    for u, v, k in g.edges(keys=True):
        for b in h:
            model.add_edge((u, b), (v, b), key=k)
    for x, y, k in h.edges(keys=True):
        for a in g:
            model.add_edge((a, x), (a, y), key=k)
    assert type(got) is cls
    assert list(got) == list(model)
    assert list(got.edges(keys=True)) == list(model.edges(keys=True))
    assert rows(got) == rows(model)
    records = vko.decision_records(g)
    assert vko.decision_records(got)[:len(records)] == records


def test_keyed_cartesian_shared_loop_key_gives_one_loop_and_no_attributes():
    g = vko.MultiGraph()
    g.add_edge("u", "u", key=0, w=1)
    h = vko.MultiGraph()
    h.add_edge("x", "x", key=0)
    got = vko.cartesian_product_fast(g, h)
    assert list(got.edges(keys=True, data=True)) == [(("u", "x"), ("u", "x"), 0, {})]
    empty = vko.cartesian_product_fast(vko.MultiDiGraph(), graph([(0, 1)], cls=vko.MultiDiGraph))
    assert type(empty) is vko.MultiDiGraph and empty.number_of_nodes() == 0


# ---- corona, rooted, modular, Mycielski -------------------------------------

def test_corona_and_rooted_worked_values():
    got = vko.corona_product_fast(graph([("a", "b")]), graph(nodes=["x"]))
    assert list(got) == ["a", "b", ("a", "x"), ("b", "x")]
    assert rows(got) == [("a", ["b", ("a", "x")]), ("b", ["a", ("b", "x")]),
                         (("a", "x"), ["a"]), (("b", "x"), ["b"])]
    got = vko.rooted_product_fast(graph([(0, 1)]), graph([("x", "y")]), "x")
    assert list(got) == [(0, "x"), (0, "y"), (1, "x"), (1, "y")]
    assert list(got[(0, "x")]) == [(0, "y"), (1, "x")]
    assert vko.decision_records(got)[-2:][0]["operation"] == "extend_nodes_unrecorded"


def test_corona_and_rooted_shapes_and_declines():
    g, h = graph([(0, 1), (1, 1)]), graph([("x", "y"), ("y", "y")])
    m, d = graph([(0, 1)], cls=vko.MultiGraph), graph([(0, 1)], cls=vko.DiGraph)
    before = [state(x) for x in (g, h, m, d)]
    for a, b in [(m, h), (g, m), (d, h), (g, vko.MultiDiGraph())]:
        assert vko.corona_product_fast(a, b) is None
    assert vko.rooted_product_fast(g, d, "nowhere") is None  # directed before root
    assert vko.rooted_product_fast(g, h, "z") is None
    assert vko.rooted_product_fast(g, vko.Graph(), 0) is None
    assert [state(x) for x in (g, h, m, d)] == before
    with pytest.raises(TypeError, match=NOT_A_GRAPH):
        vko.corona_product_fast(g, None)
    mm = graph([(0, 1), (0, 1)], cls=vko.MultiGraph)
    same(vko.rooted_product_fast(mm, h, "x"), vko.rooted_product_fast(graph([(0, 1)]), h, "x"))
    assert list(vko.corona_product_fast(g, vko.Graph()).edges()) == [(0, 1)]
    assert vko.corona_product_fast(vko.Graph(), h).number_of_nodes() == 0
    assert vko.rooted_product_fast(vko.Graph(), h, "x").number_of_nodes() == 0


@pytest.mark.parametrize("seed", range(4))
def test_corona_and_rooted_block_matrices(seed):
    g, h = seeded(seed, loops=False), seeded(seed + 3, n=4, m=4, loops=False)
    a, b = matrix(g, list(g)), matrix(h, list(h))
    ng, nh = len(a), len(b)
    tuples = [(x, y) for x in g for y in h]
    r = list(h).index(list(h)[seed % nh])
    e_rr = np.zeros((nh, nh), dtype=int)
    e_rr[r, r] = 1
    rooted = vko.rooted_product_fast(g, h, list(h)[r])
    assert (matrix(rooted, tuples) == np.kron(np.eye(ng, dtype=int), b) + np.kron(a, e_rr)).all()
    corona = vko.corona_product_fast(g, h)
    join = np.kron(np.eye(ng, dtype=int), np.ones((1, nh), dtype=int))
    block = np.block([[a, join], [join.T, np.kron(np.eye(ng, dtype=int), b)]])
    assert (matrix(corona, list(g) + tuples) == block).all()
    model = build(list(g) + tuples,
                  [(u, v) for u, v in g.edges() if u != v] +
                  [e for k in g for e in [((k, x), (k, y)) for x, y in h.edges() if x != y] + [(k, (k, y)) for y in h]])
    same(corona, model)


def test_modular_worked_values():
    for g, h in [(graph([("a", "b")]), graph([("x", "y")])),
                 (graph(nodes=["a", "b"]), graph(nodes=["x", "y"]))]:
        got = vko.modular_product_fast(g, h)
        assert list(got) == [("a", "x"), ("a", "y"), ("b", "x"), ("b", "y")]
        assert list(got.edges()) == [(("a", "x"), ("b", "y")), (("a", "y"), ("b", "x"))]
    assert vko.modular_product_fast(graph(nodes=[1]), graph([(0, 1)])).number_of_edges() == 0
    assert vko.modular_product_fast(vko.Graph(), graph([(0, 1)])).number_of_nodes() == 0
    d = graph([(0, 1)], cls=vko.DiGraph)
    before = state(d)
    assert vko.modular_product_fast(graph([(0, 1)]), d) is None
    assert vko.modular_product_fast(vko.MultiDiGraph(), graph()) is None
    assert state(d) == before


@pytest.mark.parametrize("seed", range(4))
def test_modular_is_a_kron_b_plus_complements(seed):
    g, h = seeded(seed, n=5, m=6), seeded(seed + 1, n=4, m=4)
    a, b = matrix(g, list(g)), matrix(h, list(h))
    np.fill_diagonal(a, 0)  # loops have no influence
    np.fill_diagonal(b, 0)
    na, nb = 1 - a - np.eye(len(a), dtype=int), 1 - b - np.eye(len(b), dtype=int)
    got = vko.modular_product_fast(g, h)
    assert (matrix(got, [(x, y) for x in g for y in h]) == np.kron(a, b) + np.kron(na, nb)).all()
    mg = vko.MultiGraph()
    mg.add_nodes_from(g)
    mg.add_edges_from(list(g.edges()) * 2)
    same(vko.modular_product_fast(mg, h), got)


def test_mycielski_worked_values_and_declines():
    cases = [(vko.Graph(), [0], []), (graph(nodes=[0]), [0, 1, 2], [(1, 2)]),
             (graph([(0, 1)]), [0, 1, 2, 3, 4], [(0, 1), (0, 3), (1, 2), (2, 4), (3, 4)])]
    for m, nodes, edges in cases:
        got = vko.mycielskian_step_fast(m)
        assert list(got) == nodes and list(got.edges()) == edges
    assert list(vko.mycielskian_step_fast(graph([(0, 1)]))[0]) == [1, 3]  # (0,1) then (0,3)
    labelled = graph([("q", "p")])
    got = vko.mycielskian_step_fast(labelled)
    assert list(got.edges()) == [(0, 1), (0, 3), (1, 2), (2, 4), (3, 4)] and all(type(n) is int for n in got)
    for bad in (graph(cls=vko.DiGraph), graph(cls=vko.MultiGraph), "m", None):
        assert vko.mycielskian_step_fast(bad) is None


@pytest.mark.parametrize("seed", range(4))
def test_mycielski_block_matrix(seed):
    m = seeded(seed, n=7, m=10, loops=False)
    a = matrix(m, list(m))
    n = len(a)
    ones = np.ones((n, 1), dtype=int)
    zero = np.zeros((n, n), dtype=int)
    block = np.block([[a, a, np.zeros((n, 1), dtype=int)], [a, zero, ones],
                      [np.zeros((1, n), dtype=int), ones.T, np.zeros((1, 1), dtype=int)]])
    got = vko.mycielskian_step_fast(m)
    assert (matrix(got, list(range(2 * n + 1))) == block).all()


PAIR_NAME = '("str:3:éx", "str:3:üy")'


def edge_list_text(g):
    return "".join(f"{u} {v}\n" for u, v in g.edges())


def read_edge_list_file(g):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "edges.txt")
        with open(path, "w", encoding="utf-8") as f:
            f.write(edge_list_text(g))
        return vko.read_edgelist(path)


@pytest.mark.parametrize("make, name", [
    (vko.line_graph, PAIR_NAME),
    (lambda g: vko.line_graph(vko.DiGraph(g.edges())), PAIR_NAME),
    (lambda g: vko.cartesian_product(g, g), PAIR_NAME),
    (lambda g: vko.tensor_product(g, g), PAIR_NAME),
    (lambda g: vko.parse_edgelist_simple_text(edge_list_text(g), "data_false"), "üy"),
    (read_edge_list_file, "üy"),
], ids=["line_graph", "line_graph_directed", "cartesian", "tensor", "edgelist_text", "edgelist_file"])
def test_non_ascii_str_nodes_are_found_while_allocations_fail(make, name):
    # A node shown as a str of non-ASCII text, never looked at before, is looked up by an equal str
    # while Python's allocator refuses a call: it is removed (or MemoryError, the graph kept), never
    # a lost error, and an equal str added afterwards shows as itself.
    testcapi = pytest.importorskip("_testcapi")
    if not hasattr(testcapi, "set_nomemory"):
        pytest.skip("_testcapi has no set_nomemory")
    r = make(vko.Graph([("éx", "üy"), ("üy", "öz"), ("öz", "a")]))
    vko.Graph().add_node(name)  # its own key made before the allocator fails
    testcapi.set_nomemory(0, 1)
    try:
        r.remove_node(name)
        removed = True
    except MemoryError:
        removed = False
    finally:
        testcapi.remove_mem_hooks()
    assert (name in r) is not removed
    if not removed:
        r.remove_node(name)
    again = "".join(list(name))  # equal, a new object
    r.add_node(again)
    assert [n for n in r if n == again][0] is again


@pytest.mark.parametrize("fn", ["cartesian_product_fast", "cartesian_product"])
@pytest.mark.parametrize("directed", [False, True])
def test_products_out_of_memory_raise_memory_error(fn, directed):
    # A product large enough to have its store made beside its tuples or names, under a sweep of
    # address-space limits a quarter MiB apart just above what the process holds (with a limit set
    # no second thread is started, so the store is made on the caller's): each call gives a graph
    # or MemoryError, and the process lives on.
    cls = "vko.DiGraph" if directed else "vko.Graph"
    setup = f"""
rng = random.Random(2)
g = {cls}()
for _ in range(3000):
    g.add_edge(rng.randrange(800), rng.randrange(800))
h = {cls}()
h.add_edges_from((i, (i + 1) % 10) for i in range(10))
"""
    lines = memory_limit_sweep(setup, f"vko.{fn}(g, h)", 80)
    sizes = {x for x in lines if x != "MemoryError"}
    assert len(sizes) == 1 and "MemoryError" in lines
