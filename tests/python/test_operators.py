"""Graph operators: the five set operations, the full join, complement and
the two line graphs.

Orders are checked against small models that insert the kernels' nodes and
edges into a plain Graph in the kernels' order and read them back through the
same edge walk; edge sets against Python set algebra, complements against
1 - A - I, line graphs against incidence products.
"""
import gc
import random

import numpy as np
import pytest

import quorbel_plexanth._vko as vko
from plexanth.exception import PlexanthError

from graph_helpers import memory_limit_sweep, progress_beside

SET_OPS = ["union", "compose", "difference", "intersection", "symmetric_difference"]
NOT_A_GRAPH = "expected Graph, DiGraph, MultiGraph, or MultiDiGraph"


def graph(edges=(), nodes=(), cls=vko.Graph):
    g = cls()
    g.add_nodes_from(nodes)
    g.add_edges_from(edges)
    return g


def seeded(seed, n=12, m=20, loops=False, cls=vko.Graph):
    rng = random.Random(seed)
    g = cls()
    g.add_nodes_from(rng.sample(range(n), n))  # a node order unlike the values
    while g.number_of_edges() < m:
        u, v = rng.randrange(n), rng.randrange(n)
        if u != v or loops:
            g.add_edge(u, v)
    return g


def seeded_pair(seed, cls_g=vko.Graph, cls_h=vko.Graph):
    # Overlapping but unequal node sets, about half the edges shared.
    g = seeded(seed, cls=cls_g)
    h = seeded(seed + 1000, n=15, m=10, cls=cls_h)
    h.add_edges_from(list(g.edges())[::2])
    return g, h


def state(g):
    return (list(g.nodes(data=True)), list(g.edges(data=True)), dict(g.graph), len(vko.decision_records(g)))


def untimed(records):
    return [{k: v for k, v in r.items() if k != "ts_unix_ms"} for r in records]


def eset(edges):
    return {frozenset(e) for e in edges}


def build(nodes, edges):
    """A Graph filled in the given order: the order a kernel inserts in."""
    m = vko.Graph()
    m.add_nodes_from(nodes)
    m.add_edges_from(edges)
    return m


def model(op, g, h):
    """Nodes and edges of each set operation, in the kernel's insertion order."""
    gn, hn = list(g), list(h)
    ge, he = list(g.edges()), list(h.edges())
    gs, hs = eset(ge), eset(he)
    g_only = [n for n in hn if n not in set(gn)]
    if op == "union":
        return gn + g_only, ge + [e for e in he if frozenset(e) not in gs]
    if op == "compose":
        return hn + [n for n in gn if n not in set(hn)], he + ge
    if op == "difference":
        return gn, [e for e in ge if frozenset(e) not in hs]
    if op == "intersection":
        return [n for n in gn if n in set(hn)], [e for e in ge if frozenset(e) in hs]
    return gn + g_only, [e for e in ge if frozenset(e) not in hs] + [e for e in he if frozenset(e) not in gs]


# ---- binary set operators ----


@pytest.mark.parametrize("op", SET_OPS)
@pytest.mark.parametrize("seed", range(6))
def test_set_operator_orders_follow_the_kernel_model(op, seed):
    g, h = seeded_pair(seed)
    r = getattr(vko, op)(g, h)
    m = build(*model(op, g, h))
    assert type(r) is vko.Graph
    assert list(r) == list(m)
    assert list(r.edges()) == list(m.edges())


@pytest.mark.parametrize("op", SET_OPS)
@pytest.mark.parametrize("sizes", [(12, 20, 15, 10), (6, 4, 3000, 6000), (3000, 6000, 8, 5)])
def test_orders_with_loops_and_removed_nodes_follow_the_kernel_model(op, sizes):
    # Lookups in the other graph read its rows, or its edge map where the walk
    # is small next to it: both roads, with loops at a shared node and nodes
    # removed just before the call.
    n1, m1, n2, m2 = sizes
    for seed in range(3):
        g = seeded(seed, n=n1, m=m1, loops=True)
        h = seeded(seed + 1000, n=n2, m=m2, loops=True)
        h.add_edges_from(list(g.edges())[::2])
        g.add_edge(0, 0)
        h.add_edge(0, 0)
        g.remove_node(1)
        h.remove_node(2)
        r = getattr(vko, op)(g, h)
        m = build(*model(op, g, h))
        assert list(r) == list(m)
        assert list(r.edges()) == list(m.edges())


SET_ALGEBRA = {
    "union": lambda a, b: a | b,
    "compose": lambda a, b: a | b,
    "difference": lambda a, b: a - b,
    "intersection": lambda a, b: a & b,
    "symmetric_difference": lambda a, b: a ^ b,
}


@pytest.mark.parametrize("op", SET_OPS)
@pytest.mark.parametrize("classes", [(vko.Graph, vko.DiGraph), (vko.MultiGraph, vko.MultiDiGraph),
                                     (vko.DiGraph, vko.MultiGraph)])
def test_edge_sets_are_the_set_algebra_of_the_undirected_views(op, classes):
    for seed in range(3):
        g, h = seeded_pair(seed, *classes)
        r = getattr(vko, op)(g, h)
        assert type(r) is vko.Graph
        assert eset(r.edges()) == SET_ALGEBRA[op](eset(g.edges()), eset(h.edges()))
        nodes = {"intersection": set(g) & set(h), "difference": set(g)}.get(op, set(g) | set(h))
        assert set(r) == nodes


@pytest.mark.parametrize("op,nodes,edges", [
    ("union", [0, 1, 2, 3], [(0, 1), (1, 2), (2, 3)]),
    ("compose", [1, 2, 3, 0], [(1, 2), (1, 0), (2, 3)]),
    ("difference", [0, 1, 2], [(0, 1)]),
    ("intersection", [1, 2], [(1, 2)]),
    ("symmetric_difference", [0, 1, 2, 3], [(0, 1), (2, 3)]),
])
def test_worked_values(op, nodes, edges):
    r = getattr(vko, op)(graph([(0, 1), (1, 2)]), graph([(1, 2), (2, 3)]))
    assert list(r) == nodes and list(r.edges()) == edges


@pytest.mark.parametrize("op,edges", [("union", 1), ("compose", 1), ("intersection", 1),
                                      ("difference", 0), ("symmetric_difference", 0)])
def test_a_graph_with_itself(op, edges):
    g = graph([(3, 1), (1, 2), (2, 3)], nodes=[5])
    r = getattr(vko, op)(g, g)
    assert list(r) == list(g)
    assert list(r.edges()) == (list(g.edges()) if edges else [])


def test_disjoint_and_empty_arguments():
    g, h = graph([(0, 1)]), graph([(2, 3)])
    assert list(vko.union(g, h)) == [0, 1, 2, 3]
    assert list(vko.symmetric_difference(g, h)) == [0, 1, 2, 3]
    assert list(vko.compose(g, h)) == [2, 3, 0, 1]
    assert vko.intersection(g, h).number_of_nodes() == 0
    for op in SET_OPS:
        r = getattr(vko, op)(vko.Graph(), vko.Graph())
        assert (r.number_of_nodes(), r.number_of_edges()) == (0, 0)


def test_difference_keeps_edges_at_nodes_h_lacks():
    r = vko.difference(graph([(0, 1), (1, 2), (2, 9)]), graph([(1, 2)]))
    assert list(r.edges()) == [(0, 1), (2, 9)]


def test_directed_and_multigraph_arguments_give_one_undirected_edge():
    d = graph([("a", "b"), ("b", "a")], cls=vko.DiGraph)
    m = graph([("a", "b")] * 3, cls=vko.MultiGraph)
    for r in (vko.union(d, vko.Graph()), vko.union(vko.Graph(), m), vko.union(d, graph([("b", "c")]))):
        assert type(r) is vko.Graph
        assert eset(r.edges()) & {frozenset("ab")} == {frozenset("ab")}
        assert r.number_of_edges() in (1, 2)


@pytest.mark.parametrize("op", ["union", "compose", "intersection", "symmetric_difference"])
def test_shared_nodes_show_g_objects_and_h_only_nodes_h_objects(op):
    g = graph([(True, "x")])
    h = graph([(1, 2.0)])
    r = getattr(vko, op)(g, h)
    shown = list(r)
    assert any(n is True for n in shown) and not any(type(n) is int and n == 1 for n in shown)
    if op != "intersection":
        assert any(type(n) is float and n == 2.0 for n in shown)


@pytest.mark.parametrize("cls", [vko.Graph, vko.DiGraph, vko.MultiGraph, vko.MultiDiGraph])
@pytest.mark.parametrize("op", SET_OPS)
def test_every_node_shown_by_the_object_its_first_holder_keeps(op, cls):
    # Tuple nodes: each graph keeps its own (equal, not identical) objects.
    # G's nodes in an order unlike H's, some missing from H, so that results
    # take G's nodes both in a run and with gaps.
    g_nodes = [(k,) for k in (5, 0, 7, 3, 9, 1, 8)]
    h_nodes = [(k,) for k in (1, 2, 3, 4, 5, 6)]
    g = graph([(g_nodes[i], g_nodes[i + 1]) for i in range(0, 6, 2)], nodes=g_nodes, cls=cls)
    h = graph([(h_nodes[i], h_nodes[i + 1]) for i in range(0, 5)], nodes=h_nodes, cls=cls)
    own = {n: n for n in h_nodes}
    own.update({n: n for n in g_nodes})
    r = getattr(vko, op)(g, h)
    assert list(r) and all(n is own[n] for n in r)
    assert all(n is own[n] for e in r.edges() for n in e)


@pytest.mark.parametrize("cls", [vko.Graph, vko.DiGraph])
@pytest.mark.parametrize("op", SET_OPS)
def test_node_objects_follow_the_first_graph_after_its_edits(op, cls):
    # Removals and re-adds just before the call shift G's node positions; the
    # object shown must still be the one G holds now. Both a large result
    # (most of G) and a small one (two of G's nodes) are taken.
    for keep in (40, 2):
        g_nodes = [(k,) for k in range(60)]
        g = graph([(g_nodes[i], g_nodes[i + 1]) for i in range(59)], nodes=g_nodes, cls=cls)
        g.remove_nodes_from([g_nodes[3], g_nodes[17]])
        again = (3,)
        g.add_node(again)
        list(g)  # the node objects cached before the last edit
        g.remove_node(g_nodes[30])
        h_nodes = [(k,) for k in range(keep)] + [again]
        h = graph([(h_nodes[i], h_nodes[i + 1]) for i in range(len(h_nodes) - 1)], nodes=h_nodes, cls=cls)
        if op in ("difference", "symmetric_difference"):
            h.add_nodes_from(tuple(n) for n in g)  # equal node sets, H's own objects
        own = {n: n for n in h}
        own.update({n: n for n in g})
        r = getattr(vko, op)(g, h)
        assert all(n is own[n] for n in r), keep


@pytest.mark.parametrize("op", SET_OPS)
def test_results_carry_no_attributes_and_leave_inputs_unchanged(op):
    g = graph([(0, 1), (1, 2)])
    g.add_edge(0, 1, w=3)
    g.nodes[0]["c"] = "red"
    g.graph["name"] = "g"
    h = graph([(1, 2), (2, 3)])
    h.add_edge(1, 2, w=7)
    before = state(g), state(h)
    r = getattr(vko, op)(g, h)
    assert all(d == {} for _, d in r.nodes(data=True))
    assert all(d == {} for *_, d in r.edges(data=True))
    assert r.graph == {}
    assert (state(g), state(h)) == before


@pytest.mark.parametrize("op", SET_OPS)
def test_result_ledger_continues_g_with_one_record_per_node_and_edge(op):
    g, h = seeded_pair(3)
    records = vko.decision_records(g)
    r = getattr(vko, op)(g, h)
    got = vko.decision_records(r)
    assert got[:len(records)] == records
    tail = [x["operation"] for x in got[len(records):]]
    assert tail == ["add_node"] * r.number_of_nodes() + ["add_edge"] * r.number_of_edges()
    # Each record as the single insertion of that node or edge files it.
    m = vko.Graph()
    for n in r:
        m.add_node(n)
    for u, v in r.edges():
        m.add_edge(u, v)
    assert untimed(got[len(records):]) == untimed(vko.decision_records(m))


@pytest.mark.parametrize("op", SET_OPS)
def test_result_edge_dicts_are_live_and_kept(op):
    g, h = seeded_pair(5)
    h.add_edge(0, 0)
    r = getattr(vko, op)(g, h)
    edges = list(r.edges())
    dicts = [r[u][v] for u, v in edges]
    assert all(d == {} for d in dicts)
    assert all(r.get_edge_data(u, v) is d for (u, v), d in zip(edges, dicts))
    for k, (u, v) in enumerate(edges):
        r[u][v]["w"] = k
    assert [d["w"] for *_, d in r.edges(data=True)] == list(range(len(edges)))
    assert [w for *_, w in r.edges(data="w")] == list(range(len(edges)))
    copied = r.copy()
    assert [d for *_, d in copied.edges(data=True)] == [{"w": k} for k in range(len(edges))]


@pytest.mark.parametrize("fn", SET_OPS + ["full_join_accel"])
def test_texts_examine_the_first_argument_first(fn):
    f = getattr(vko, fn)
    g = graph([(0, 1)])
    before = state(g)
    for args in [(1, "x"), (None, g), (g, 1), (g, vko.Graph), (1, g)]:
        with pytest.raises(TypeError, match=f"^{NOT_A_GRAPH}$"):
            f(*args)
    with pytest.raises(TypeError):
        f(g)
    assert state(g) == before
    g.add_edge(5, 6)  # the borrow was given back


def _dict_holds_refused_attribute(g):
    # A live edge dict holding the reserved name: it can reach no store (a
    # sync refuses it), so the stores hold only what add_edge admitted.
    g[0][1]["__vko_incompatible_x"] = 1


@pytest.mark.parametrize("op,bad_in_g", [
    ("union", True), ("union", False), ("difference", True), ("intersection", True),
    ("symmetric_difference", True), ("symmetric_difference", False),
])
def test_an_edge_whose_dict_holds_a_refused_name_is_not_dropped(op, bad_in_g):
    # The set operations carry no edge attributes: the edge stays, and the
    # name is refused only where a dict would take it into a store.
    def pair():
        bad, other = graph([(0, 1)]), graph([(5, 6)])
        if op == "intersection":
            other.add_edge(0, 1)
        return bad, other

    bad, other = pair()
    _dict_holds_refused_attribute(bad)
    g, h = (bad, other) if bad_in_g else (other, bad)
    before = state(g), state(h)
    clean_bad, clean_other = pair()
    want = getattr(vko, op)(*((clean_bad, clean_other) if bad_in_g else (clean_other, clean_bad)))
    got = getattr(vko, op)(g, h)
    assert list(got.edges(data=True)) == list(want.edges(data=True))
    assert (state(g), state(h)) == before
    with pytest.raises(PlexanthError, match="^operation `add_edge` failed closed: incompatible edge metadata$"):
        bad._vko_sync_attrs_to_inner()


# ---- full join ----


def test_full_join_worked_value():
    r = vko.full_join_accel(graph([(0, 1)]), graph(nodes=[2, 3]))
    assert type(r) is vko.Graph
    assert list(r) == ["0", "1", "2", "3"]
    assert list(r.edges()) == [("0", "1"), ("0", "2"), ("0", "3"), ("1", "2"), ("1", "3")]


def test_full_join_str_nodes_read_back_as_key_texts():
    assert list(vko.full_join_accel(graph(nodes=["a"]), vko.Graph())) == ["str:1:a"]


def test_full_join_order_model_and_shared_nodes():
    for seed in range(4):
        g, h = seeded_pair(seed)
        r = vko.full_join_accel(g, h)
        nodes = list(g) + [n for n in h if n not in set(g)]
        edges = list(g.edges()) + list(h.edges()) + [(u, v) for u in g for v in h]
        m = build(nodes, edges)
        assert list(r) == [str(n) for n in m]
        assert list(r.edges()) == [(str(u), str(v)) for u, v in m.edges()]


def test_full_join_keeps_edge_attributes_h_winning_and_reads_pending_edits():
    g = graph()
    g.add_edge(0, 1, w=1, k="g")
    g.get_edge_data(0, 1)["w"] = 5  # not yet in the store
    h = graph()
    h.add_edge(1, 0, k="h")
    h.add_edge(1, 2, z=3)
    g.nodes[0]["c"] = 1
    g.graph["name"] = "g"
    r = vko.full_join_accel(g, h)
    data = {frozenset((u, v)): d for u, v, d in r.edges(data=True)}
    assert data[frozenset(("0", "1"))] == {"w": 5, "k": "h"}
    assert data[frozenset(("1", "2"))] == {"z": 3}
    assert data[frozenset(("0", "0"))] == {}  # the join pair of a shared node
    assert all(d == {} for _, d in r.nodes(data=True)) and r.graph == {}
    assert g.get_edge_data(0, 1) == {"w": 5, "k": "g"}


def test_full_join_with_an_empty_side_and_its_ledger():
    g = graph([(0, 1)])
    records = vko.decision_records(g)
    r = vko.full_join_accel(g, vko.Graph())
    assert list(r.edges()) == [("0", "1")]
    got = vko.decision_records(r)
    assert got[:len(records)] == records
    assert [x["operation"] for x in got[len(records):]] == ["add_node", "add_node", "extend_edges_unrecorded"]
    assert list(vko.full_join_accel(vko.Graph(), graph(nodes=[4]))) == ["4"]


# ---- complement ----


def adjacency(g, directed):
    idx = {n: i for i, n in enumerate(g)}
    a = np.zeros((len(idx), len(idx)), dtype=int)
    for u, v in g.edges():
        a[idx[u], idx[v]] = 1
        if not directed:
            a[idx[v], idx[u]] = 1
    return a


@pytest.mark.parametrize("cls", [vko.Graph, vko.DiGraph])
@pytest.mark.parametrize("seed", range(5))
def test_complement_is_one_minus_a_minus_i_in_the_kernel_order(cls, seed):
    g = seeded(seed, n=9, m=15, loops=True, cls=cls)
    directed = cls is vko.DiGraph
    r = vko.complement(g)
    assert type(r) is cls and list(r) == list(g)
    a = adjacency(g, directed)
    np.fill_diagonal(a, 0)
    want = 1 - a - np.eye(len(a), dtype=int)
    assert (adjacency(r, directed) == want).all()
    nodes = list(g)
    n = len(nodes)
    pairs = [(nodes[i], nodes[j]) for i in range(n) for j in (range(n) if directed else range(i + 1, n))
             if i != j and not want[i, j] == 0]
    m = cls()
    m.add_nodes_from(nodes)
    m.add_edges_from(pairs)
    assert list(r.edges()) == list(m.edges())


def test_complement_worked_values_and_ledger():
    d = graph([("a", "b")], cls=vko.DiGraph)
    assert list(vko.complement(d).edges()) == [("b", "a")]
    assert list(vko.complement(vko.Graph())) == []
    one = vko.complement(graph(nodes=[7]))
    assert list(one) == [7] and one.number_of_edges() == 0
    k4 = graph([(i, j) for i in range(4) for j in range(i + 1, 4)])
    k4.add_edge(2, 2)
    k4.nodes[1]["c"] = 1
    records = vko.decision_records(k4)
    r = vko.complement(k4)
    assert r.number_of_edges() == 0 and all(d == {} for _, d in r.nodes(data=True))
    assert vko.decision_records(r)[:len(records)] == records
    assert [x["operation"] for x in vko.decision_records(r)[len(records):]] == ["add_node"] * 4
    g = graph([(0, 1)], nodes=[2])
    tail = vko.decision_records(vko.complement(g))[len(vko.decision_records(g)):]
    assert [x["operation"] for x in tail] == ["add_node"] * 3 + ["extend_edges_unrecorded"]
    assert tail[-1]["evidence"][0]["signal"] == "batch_edge_count"
    assert tail[-1]["evidence"][0]["observed_value"] == "2"


def test_complement_twice_and_node_objects():
    g = seeded(7, n=8, m=10)
    assert eset(vko.complement(vko.complement(g)).edges()) == eset(g.edges())
    key = (1, "t")
    h = graph([(key, 2.5)], nodes=[3])
    r = vko.complement(h)
    assert [type(n) for n in r] == [int, tuple, float] and list(r)[1] is key


@pytest.mark.parametrize("bad", [vko.MultiGraph(), vko.MultiDiGraph(), 1, None, "g"])
def test_complement_refuses_anything_but_the_simple_classes(bad):
    with pytest.raises(TypeError, match="^expected Graph or DiGraph$"):
        vko.complement(bad)


# ---- line graphs ----


def lg_name(a, b, directed=False):
    ka, kb = str(a), str(b)
    if not directed and kb.encode() < ka.encode():
        ka, kb = kb, ka
    return f'("{ka}", "{kb}")'


# The last sizes give some thousand line-graph edges, which go into the store on a second thread
# while the node strs are made.
@pytest.mark.parametrize("seed,n,m", [(s, 10, 18) for s in range(6)] + [(s, 10, 40) for s in range(3)]
                         + [(0, 40, 300)])
def test_line_graph_kernel_order_and_incidence_product(seed, n, m):
    g = seeded(seed, n=n, m=m, loops=True)
    edges = list(g.edges())
    r = vko.line_graph(g)
    names = [lg_name(u, v) for u, v in edges]
    assert list(r) == names
    pairs = [(names[i], names[j]) for i in range(len(edges)) for j in range(i + 1, len(edges))
             if set(edges[i]) & set(edges[j])]
    model = build(names, pairs)
    assert list(r.edges()) == list(model.edges())
    assert [list(r.adj[n]) for n in r] == [list(model.adj[n]) for n in model]
    idx = {n: i for i, n in enumerate(g)}
    b = np.zeros((len(idx), len(edges)), dtype=int)
    for p, (u, v) in enumerate(edges):
        b[idx[u], p] = b[idx[v], p] = 1
    want = (b.T @ b) > 0
    np.fill_diagonal(want, False)
    assert (adjacency(r, False).astype(bool) == want).all()


@pytest.mark.parametrize("seed,n,m", [(s, 8, 16) for s in range(4)] + [(s, 8, 40) for s in range(2)]
                         + [(0, 30, 400)])
def test_directed_line_graph_is_the_in_out_incidence_product(seed, n, m):
    g = seeded(seed, n=n, m=m, loops=True, cls=vko.DiGraph)
    arcs = list(g.edges())
    idx = {n: i for i, n in enumerate(g)}
    b_in = np.zeros((len(idx), len(arcs)), dtype=int)
    b_out = np.zeros_like(b_in)
    for p, (u, v) in enumerate(arcs):
        b_out[idx[u], p] = 1
        b_in[idx[v], p] = 1
    want = (b_in.T @ b_out).astype(bool)
    for fast in (False, True):
        r = vko.line_graph_fast(g) if fast else vko.line_graph(g)
        assert type(r) is vko.DiGraph
        assert list(r) == (arcs if fast else [lg_name(u, v, True) for u, v in arcs])
        assert (adjacency(r, True).astype(bool) == want).all()
        # Arcs by their first arc's position, then the shared node's row order.
        pos = {n: i for i, n in enumerate(r)}
        assert [(pos[x], pos[y]) for x, y in r.edges()] == sorted(
            [(pos[x], pos[y]) for x, y in r.edges()], key=lambda e: e[0])
        rows = [[[pos[y] for y in view[x]] for x in r] for view in (r.succ, r.pred)]
        if fast:
            assert rows == text_rows  # both kinds of names, one structure in one order
        text_rows = rows


@pytest.mark.parametrize("edges,nodes,n_edges", [
    ([], [], 0),
    ([("a", "b"), ("b", "c")], 2, 1),
    ([(0, 1), (1, 2), (2, 0)], 3, 3),
    ([("c", x) for x in "wxyz"], 4, 6),
    ([("a", "a"), ("a", "b"), ("a", "c")], 3, 3),
])
@pytest.mark.parametrize("fn", ["line_graph", "line_graph_fast"])
def test_line_graph_worked_values(edges, nodes, n_edges, fn):
    g = graph(edges, nodes=[9])
    r = getattr(vko, fn)(g)
    assert (r.number_of_nodes(), r.number_of_edges()) == (nodes or 0, n_edges)
    assert not any(u == v for u, v in r.edges())


def test_line_graph_names():
    assert list(vko.line_graph(graph([(9, 10)]))) == ['("10", "9")']
    assert list(vko.line_graph(graph([("a", "b")]))) == ['("str:1:a", "str:1:b")']
    assert list(vko.line_graph(graph([('q"\\', "t\tn")]))) == ['("str:3:q\\"\\\\", "str:3:t\\tn")']
    assert list(vko.line_graph(graph([(3, 3)]))) == ['("3", "3")']


def test_line_graph_names_of_differing_lengths_in_one_graph():
    # Names are made one after another: a short name after a long one, escapes between them.
    edges = [("a" * 40, "b"), ("b", 'c"\\'), ('c"\\', "d" * 25), ("d" * 25, 7), (7, 7)]
    alone = [list(vko.line_graph(graph([e])))[0] for e in edges]
    assert list(vko.line_graph(graph(edges))) == alone


def test_line_graph_multigraphs_attributes_and_fresh_ledger():
    m = graph([("a", "b")] * 3 + [("b", "c")], cls=vko.MultiGraph)
    m.add_edge("a", "b", w=1)
    assert list(vko.line_graph(m)) == ['("str:1:a", "str:1:b")', '("str:1:b", "str:1:c")']
    md = graph([(1, 2), (1, 2), (2, 1)], cls=vko.MultiDiGraph)
    r = vko.line_graph(md)
    assert type(r) is vko.DiGraph and list(r.edges()) == [('("1", "2")', '("2", "1")'), ('("2", "1")', '("1", "2")')]
    for res in (vko.line_graph(m), r):
        assert vko.decision_records(res) == []
        assert all(d == {} for _, d in res.nodes(data=True)) and res.graph == {}


@pytest.mark.parametrize("seed,n,m", [(s, 10, 18) for s in range(6)] + [(0, 40, 300)])
def test_line_graph_fast_order_model(seed, n, m):
    g = seeded(seed, n=n, m=m, loops=True)
    edges = list(g.edges())
    r = vko.line_graph_fast(g)
    assert list(r) == edges and all(type(n) is tuple for n in r)
    inc = {n: [] for n in g}
    for p, (u, v) in enumerate(edges):
        inc[u].append(p)
        if v != u:
            inc[v].append(p)
    pairs = [(edges[a], edges[b]) for n in g for i, a in enumerate(inc[n]) for b in inc[n][i + 1:]]
    m = vko.Graph()
    m.add_nodes_from(edges)
    m.add_edges_from(pairs)
    assert list(r.edges()) == list(m.edges())


def test_line_graph_fast_shapes_objects_and_ledger():
    assert vko.line_graph_fast(graph([(0, 1)], cls=vko.MultiGraph)) is None
    g = graph([(2, 1), (2, 3)])
    assert list(vko.line_graph_fast(g)) == [(2, 1), (2, 3)]
    md = graph([(1, 2), (1, 2)], cls=vko.MultiDiGraph)
    r = vko.line_graph_fast(md)
    assert type(r) is vko.DiGraph and list(r) == [(1, 2)]
    key = ("k",)
    h = graph([(key, 1.5)])
    (node,) = list(vko.line_graph_fast(h))
    assert node[0] is key and type(node[1]) is float
    records = vko.decision_records(g)
    tail = vko.decision_records(vko.line_graph_fast(g))[len(records):]
    assert [x["operation"] for x in tail] == ["extend_nodes_with_attrs_unrecorded", "extend_edges_unrecorded"]
    d = graph([(1, 2), (2, 3)], cls=vko.DiGraph)
    tail = vko.decision_records(vko.line_graph_fast(d))[len(vko.decision_records(d)):]
    assert [x["operation"] for x in tail] == ["extend_nodes_unrecorded", "extend_edges_unrecorded"]
    e = graph(nodes=[1, 2])
    assert vko.decision_records(vko.line_graph_fast(e)) == vko.decision_records(e)


class Held:
    """A node object the collector must keep watching (it can sit in a cycle)."""


@pytest.mark.parametrize("cls", [vko.Graph, vko.DiGraph])
@pytest.mark.parametrize("ends", [
    (0, 1, 2),                  # exact ints: keys spelled from their decimals
    (True, 2, -7),              # a bool writes its key as an int but does not read it back
    (1 << 70, -(1 << 63), 5),   # past and at the edge of 64 bits
    ("a", 1, "b"),
    ((1, 2), 0, 2.5),
    (Held(), 3, "c"),
])
def test_line_graph_fast_tuple_nodes_found_by_their_tuples(cls, ends):
    a, b, c = ends
    r = vko.line_graph_fast(graph([(a, b), (b, c)], cls=cls))
    assert list(r) == [(a, b), (b, c)] and list(r.edges()) == [((a, b), (b, c))]
    assert all(x is y for node, want in zip(r, [(a, b), (b, c)]) for x, y in zip(node, want))
    assert (a, b) in r and (b, c) in r and (c, a) not in r and r.has_edge((a, b), (b, c))
    assert list(r.neighbors((a, b))) == [(b, c)] and r.nodes[(b, c)] == {}
    # A tuple that could hold a cycle stays in the collector's watch.
    assert all(gc.is_tracked(node) for node in r if any(isinstance(x, (Held, tuple)) for x in node))


@pytest.mark.parametrize("cls", [vko.Graph, vko.DiGraph])
def test_line_graph_fast_lets_other_threads_run(cls):
    # Two hubs of 1500 edges each: about 2.2 million line-graph edges, built
    # while a second thread counts.
    g = graph([(h, i) for h in (0, 1) for i in range(2, 1502)] + [(i, 0) for i in range(2, 1502)], cls=cls)
    r, progressed = progress_beside(lambda: vko.line_graph_fast(g))
    assert progressed > 1
    assert r.number_of_nodes() == g.number_of_edges()
    assert list(r.edges()) == list(vko.line_graph_fast(g).edges())


@pytest.mark.parametrize("fn", ["line_graph", "line_graph_fast"])
def test_line_graph_texts_and_inputs_unchanged(fn):
    with pytest.raises(TypeError, match=f"^{NOT_A_GRAPH}$"):
        getattr(vko, fn)(3)
    g = graph([(0, 1), (1, 2)])
    g.add_edge(0, 1, w=2)
    before = state(g)
    getattr(vko, fn)(g)
    assert state(g) == before


@pytest.mark.parametrize("fn", ["line_graph", "line_graph_fast"])
def test_line_graph_out_of_memory_raises_memory_error(fn):
    # A line graph large enough to build its edges beside its names, under a
    # sweep of address-space limits a quarter MiB apart just above what the
    # process holds: each call gives a graph or MemoryError, and the process
    # lives on.
    setup = """
rng = random.Random(1)
big = vko.DiGraph()
for _ in range(40000):
    big.add_edge(rng.randrange(2000), rng.randrange(2000))
"""
    lines = memory_limit_sweep(setup, f"vko.{fn}(big)", 160)
    sizes = {x for x in lines if x != "MemoryError"}
    assert len(sizes) <= 1
