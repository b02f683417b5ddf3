"""Graph transforms: power, ego graph, quotient graph, node identification,
SNAP aggregation, dedensification and the double edge swap count.

Results come back bare: every node reads back as the str of its key (an int
node 3 as "3"). Orders are checked against Python models that walk the
graph's rows as the kernels do; sets against (A + I)^k reachability and
scipy hop distances.
"""
import random

import numpy as np
import pytest
from scipy.sparse import csr_matrix
from scipy.sparse.csgraph import shortest_path

import quorbel_plexanth._vko as vko
from plexanth.exception import PlexanthError

NOT_A_GRAPH = "expected Graph, DiGraph, MultiGraph, or MultiDiGraph"
REFUSED = "^operation `add_edge` failed closed: incompatible edge metadata$"


def graph(edges=(), nodes=(), cls=vko.Graph):
    g = cls()
    g.add_nodes_from(nodes)
    g.add_edges_from(edges)
    return g


def seeded(seed, n=14, m=22, loops=False):
    rng = random.Random(seed)
    g = vko.Graph()
    g.add_nodes_from(rng.sample(range(n), n))  # a node order unlike the values
    while g.number_of_edges() < m:
        u, v = rng.randrange(n), rng.randrange(n)
        if u != v or loops:
            g.add_edge(u, v, w=rng.randrange(100))
    return g


def state(g):
    return (list(g.nodes(data=True)), list(g.edges(data=True)), dict(g.graph), len(vko.decision_records(g)))


def build(nodes, edges):
    """A Graph filled in the given order: the order a kernel inserts in."""
    m = vko.Graph()
    m.add_nodes_from(nodes)
    m.add_edges_from(edges)
    return m


def view(r):
    return list(r.nodes()), list(r.edges())


def rows(g):
    return {u: list(g[u]) for u in g}


def ball(g, source, k):
    """Breadth-first discovery order within k hops, rows in order."""
    depth, order = {source: 0}, [source]
    for x in order:
        if depth[x] >= k:
            break
        for w in g[x]:
            if w not in depth:
                depth[w] = depth[x] + 1
                order.append(w)
    return order


def adjacency(g):
    nodes = list(g)
    at = {u: i for i, u in enumerate(nodes)}
    a = np.zeros((len(nodes), len(nodes)), dtype=np.int64)
    for u, v in g.edges():
        a[at[u], at[v]] = a[at[v], at[u]] = 1
    return nodes, a


# ---- power ----


@pytest.mark.parametrize("k,edges", [
    (0, []),
    (1, [(0, 1), (1, 2), (2, 3)]),
    (2, [(0, 1), (0, 2), (1, 2), (1, 3), (2, 3)]),
    (3, [(0, 1), (0, 2), (0, 3), (1, 2), (1, 3), (2, 3)]),
])
def test_power_of_a_path(k, edges):
    r = vko.power_accel(graph([(0, 1), (1, 2), (2, 3)]), k)
    assert type(r) is vko.Graph
    assert view(r) == (["0", "1", "2", "3"], [(str(u), str(v)) for u, v in edges])


@pytest.mark.parametrize("seed", range(5))
@pytest.mark.parametrize("k", [1, 2, 3])
def test_power_is_a_plus_i_to_the_k_in_discovery_order(seed, k):
    g = seeded(seed, loops=True)
    r = vko.power_accel(g, k)
    nodes, a = adjacency(g)
    reach = np.linalg.matrix_power(a + np.eye(len(nodes), dtype=np.int64), k) > 0
    want = {frozenset((str(nodes[i]), str(nodes[j]))) for i in range(len(nodes)) for j in range(i) if reach[i, j]}
    assert {frozenset(e) for e in r.edges()} == want
    assert all(u != v for u, v in r.edges())
    at = {u: i for i, u in enumerate(g)}
    pairs = [(f, w) for f in g for w in ball(g, f, k)[1:] if at[w] > at[f]]
    assert view(r) == view(build([str(u) for u in g], [(str(u), str(v)) for u, v in pairs]))


# ---- ego graph ----


def test_ego_graph_worked_values():
    path = graph([(0, 1), (1, 2), (2, 3)])
    r = vko.ego_graph_accel(path, 1)
    assert list(r.nodes()) == ["1", "0", "2"]
    assert {frozenset(e) for e in r.edges()} == {frozenset(("0", "1")), frozenset(("1", "2"))}
    loop = graph([(0, 0), (0, 1), (1, 2)])
    assert view(vko.ego_graph_accel(loop, 0, radius=0)) == (["0"], [("0", "0")])
    assert {frozenset(e) for e in vko.ego_graph_accel(loop, 0).edges()} == {frozenset(("0",)), frozenset(("0", "1"))}
    assert view(vko.ego_graph_accel(path, 9)) == ([], [])
    assert view(vko.ego_graph_accel(vko.Graph(), 0)) == ([], [])


@pytest.mark.parametrize("seed", range(5))
@pytest.mark.parametrize("radius", [0, 1, 2, 4])
def test_ego_graph_is_the_hop_ball_with_its_edges(seed, radius):
    g = seeded(seed, loops=True)
    center = list(g)[3]
    nodes, a = adjacency(g)
    dist = shortest_path(csr_matrix(a), unweighted=True, indices=nodes.index(center))
    r = vko.ego_graph_accel(g, center, radius)
    assert list(r.nodes()) == [str(u) for u in ball(g, center, radius)]
    assert {str(nodes[i]) for i in range(len(nodes)) if dist[i] <= radius} == set(r.nodes())
    inside = {u for u in g if str(u) in set(r.nodes())}
    want = {frozenset((str(u), str(v))): d for u, v, d in g.edges(data=True) if u in inside and v in inside}
    assert {frozenset(map(str, (u, v))): d for u, v, d in r.edges(data=True)} == want
    assert all(d == {} for _, d in r.nodes(data=True))


def test_ego_graph_of_a_digraph_goes_either_way_whatever_undirected_says():
    d = graph([(0, 1), (2, 0), (3, 2)], cls=vko.DiGraph)
    for undirected in (False, True):
        r = vko.ego_graph_accel(d, 0, radius=1, undirected=undirected)
        assert type(r) is vko.Graph and set(r.nodes()) == {"0", "1", "2"}


def test_ego_graph_reads_edge_edits_python_shows():
    g = graph()
    g.add_edge(0, 1, w=1)
    g.get_edge_data(0, 1)["w"] = 5
    assert list(vko.ego_graph_accel(g, 0).edges(data=True)) == [("0", "1", {"w": 5})]


# ---- quotient graph ----


@pytest.mark.parametrize("partition,nodes,edges", [
    ([[0, 1], [2, 3]], ["0", "1"], [("0", "1")]),
    ([[0], [1], [2], [3]], ["0", "1", "2", "3"], [("0", "1"), ("1", "2"), ("2", "3")]),
    ([], [], []),
    ([[0, 1], [], [2, 3]], ["0", "1", "2"], [("0", "2")]),
    ([[0, 1], [1, 2, 3]], ["0", "1"], [("0", "1")]),  # 1 counts for the later block
    ([[0], [2, 3]], ["0", "1"], []),  # 1 in no block: its edges leave no trace
    ([(0, 9), (3, 2)], ["0", "1"], []),  # 9 is no node; 0 and 2-3 are not adjacent
    (((0, 1), [2, "x", 3]), ["0", "1"], [("0", "1")]),
])
def test_quotient_graph_worked_values(partition, nodes, edges):
    r = vko.quotient_graph_accel(graph([(0, 1), (1, 2), (2, 3)]), partition)
    assert view(r) == (nodes, edges)


@pytest.mark.parametrize("seed", range(5))
def test_quotient_graph_pairs_in_first_seen_order(seed):
    g = seeded(seed, loops=True)
    rng = random.Random(seed)
    nodes = list(g)
    partition = [nodes[i:i + 3] for i in range(0, len(nodes), 3)]
    rng.shuffle(partition)
    block = {u: b for b, items in enumerate(partition) for u in items}
    pairs = []
    for u, v in g.edges():
        a, b = sorted((block[u], block[v]))
        if a != b and (a, b) not in pairs:
            pairs.append((a, b))
    r = vko.quotient_graph_accel(g, partition)
    assert view(r) == view(build([str(b) for b in range(len(partition))], [(str(a), str(b)) for a, b in pairs]))


@pytest.mark.parametrize("partition", ["01", ["01"], [{0, 1}], [frozenset([0])], {(0,)}, [iter([0])], [0]])
def test_quotient_graph_refuses_shapes_before_looking_at_g(partition):
    with pytest.raises(TypeError, match="^argument 'partition': "):
        vko.quotient_graph_accel("not a graph", partition)


# ---- node identification ----


def test_identified_nodes_worked_values():
    assert view(vko.identified_nodes_accel(graph([(0, 1), (1, 2)]), 0, 1)) == (["0", "2"], [("0", "2")])
    tri = graph()
    tri.add_edge(0, 1, w=1)
    tri.add_edge(1, 2, w=2)
    tri.add_edge(0, 2, w=3)
    assert list(vko.identified_nodes_accel(tri, 0, 1).edges(data=True)) == [("0", "2", {"w": 3})]
    loops = graph([(0, 1), (2, 2), (1, 3)])
    assert view(vko.identified_nodes_accel(loops, 0, 1)) == (["0", "2", "3"], [("0", "3")])


def test_identified_nodes_keeps_u_attributes_and_loses_v_attributes():
    g = graph([(0, 1), (1, 2)])
    g.add_node(0, a=1)
    g.add_node(1, b=2)
    assert list(vko.identified_nodes_accel(g, 0, 1).nodes(data=True)) == [("0", {"a": 1}), ("2", {})]


@pytest.mark.parametrize("u,v,nodes,edges", [
    (0, 9, ["0", "1", "2", "3"], [("0", "1"), ("1", "2")]),  # v missing: the view without loops
    (9, 1, ["0", "2", "3", "9"], [("0", "9"), ("2", "9")]),  # u missing: appended with v's first edge
    (9, 3, ["0", "1", "2"], [("0", "1"), ("1", "2")]),  # v has only a loop: u never appears
])
def test_identified_nodes_with_a_missing_end(u, v, nodes, edges):
    g = graph([(0, 1), (1, 2), (3, 3)])
    r = vko.identified_nodes_accel(g, u, v)
    assert list(r.nodes()) == nodes
    assert {frozenset(e) for e in r.edges()} == {frozenset(e) for e in edges}


def test_identified_nodes_reads_pending_node_and_edge_edits():
    g = graph()
    g.add_node(0, c=1)
    g.add_edge(0, 2, w=1)
    g.add_edge(1, 2)
    g.nodes[0]["c"] = 7
    g[0][2]["w"] = 9
    r = vko.identified_nodes_accel(g, 0, 1)
    assert list(r.nodes(data=True))[0] == ("0", {"c": 7})
    assert list(r.edges(data=True)) == [("0", "2", {"w": 9})]


def test_identified_nodes_raises_on_an_edge_the_store_refuses():
    g = graph([(0, 1), (1, 2)])
    g[1][2]["__vko_incompatible_x"] = 1
    before = state(g)
    with pytest.raises(PlexanthError, match=REFUSED):
        vko.identified_nodes_accel(g, 0, 1)
    assert state(g)[:3] == before[:3]


# ---- SNAP aggregation ----


def snap_model(g, names):
    """The id counter of the grouping, pass by pass, on Python dicts."""
    nodes = list(g)
    n = len(nodes)
    if n == 0:
        return [], []

    def text(value):
        if value is None:
            return ""
        if isinstance(value, bool):
            return "true" if value else "false"
        if isinstance(value, float) and value.is_integer():
            return str(int(value))
        return str(value)

    first = {}
    ids = {u: first.setdefault(tuple(text(g.nodes[u].get(a)) for a in names), len(first)) for u in nodes}
    counter, groups = len(first), len(first)
    for r in range(n):
        base, seen = counter, {}
        new = {u: base + seen.setdefault((ids[u], tuple(sorted({ids[w] for w in g[u]}))), len(seen)) for u in nodes}
        counter += len(seen)
        ids = new
        if len(seen) == groups:
            ids = {u: i + groups * (n - 1 - r) for u, i in ids.items()}
            break
        groups = len(seen)
    order = list(dict.fromkeys(ids[u] for u in nodes))
    pairs = list(dict.fromkeys(tuple(sorted((ids[u], ids[v]))) for u, v in g.edges() if ids[u] != ids[v]))
    name = "Supernode-{}".format
    return [name(i) for i in order], [(name(a), name(b)) for a, b in pairs]


def test_snap_worked_ids():
    assert view(vko.snap_aggregation_accel(vko.Graph(), ["c"])) == ([], [])
    assert view(vko.snap_aggregation_accel(graph(nodes=["a"]), [])) == (["Supernode-1"], [])
    assert view(vko.snap_aggregation_accel(graph([("a", "b"), ("b", "c")]), [])) == (["Supernode-3"], [])
    g = graph()
    g.add_node("a", c=1)
    g.add_node("b", c=2)
    g.add_edge("a", "b")
    assert view(vko.snap_aggregation_accel(g, ("c",))) == (["Supernode-4", "Supernode-5"],
                                                          [("Supernode-4", "Supernode-5")])


@pytest.mark.parametrize("x,y", [(None, ""), (1, 1.0), (True, "true"), (False, "false")])
def test_snap_text_forms_that_group_together(x, y):
    g = graph([(0, 1), (1, 2), (2, 3)])
    if x is not None:
        g.nodes[0]["c"] = x
    g.nodes[3]["c"] = y
    g.nodes[1]["c"] = g.nodes[2]["c"] = "m"
    r = vko.snap_aggregation_accel(g, ["c"])
    assert len(r) == 2  # ends {0, 3}, middles {1, 2}


@pytest.mark.parametrize("seed", range(6))
def test_snap_matches_the_refinement_model(seed):
    g = seeded(seed, loops=seed % 2 == 1)
    rng = random.Random(seed)
    for u in g:
        if rng.random() < 0.7:
            g.nodes[u]["c"] = rng.choice([1, 2, "x"])
    r = vko.snap_aggregation_accel(g, ["c"])
    assert view(r) == snap_model(g, ["c"])


def test_snap_of_a_digraph_is_its_undirected_view():
    d = graph([("a", "b"), ("b", "a"), ("b", "c")], cls=vko.DiGraph)
    d.nodes["b"]["c"] = 1
    r = vko.snap_aggregation_accel(d, ["c"])
    assert type(r) is vko.Graph
    assert (len(r), r.number_of_edges()) == (2, 1)  # {a, c} and {b}, the two arcs a-b as one superedge


def test_snap_reads_node_edits_python_shows():
    g = graph()
    g.add_node("a", c=1)
    g.add_node("b", c=1)
    g.nodes["b"]["c"] = 2
    assert len(vko.snap_aggregation_accel(g, ["c"])) == 2


@pytest.mark.parametrize("names", ["c", [1], None])
def test_snap_refuses_attribute_names_before_g(names):
    with pytest.raises(TypeError, match="^argument 'node_attributes': "):
        vko.snap_aggregation_accel("not a graph", names)


# ---- dedensification ----


def dedensify_model(g, t):
    nodes = list(g)
    deg = {u: len(g[u]) for u in nodes}
    high = {u for u in nodes if deg[u] >= t}
    m = build([str(u) for u in nodes], [(str(u), str(v)) for u, v in g.edges()])
    made = []
    for h in nodes:
        if h not in high:
            continue
        groups = {}
        for x in g[h]:
            if x in high:
                continue
            sig = tuple(sorted((str(y) for y in g[x] if y != h and y in high and y in g[h]), key=str.encode))
            groups.setdefault(sig, []).append(x)
        for members in groups.values():
            if len(members) < 3:
                continue
            c = "_compressor_%d" % len(made)
            m.add_node(c)
            m.add_edge(c, str(h))
            for x in members:
                m.remove_edge(str(x), str(h))
                m.add_edge(str(x), c)
            made.append(c)
    return view(m), made


def test_dedensify_worked_values():
    star = graph([("h", "x1"), ("h", "x2"), ("h", "x3")])
    r, made = vko.dedensify_accel(star, 3)
    assert made == ["_compressor_0"]
    assert view(r) == (["str:1:h", "str:2:x1", "str:2:x2", "str:2:x3", "_compressor_0"],
                       [("str:1:h", "_compressor_0"), ("str:2:x1", "_compressor_0"),
                        ("str:2:x2", "_compressor_0"), ("str:2:x3", "_compressor_0")])
    two = graph([(0, 1), (0, 2)])
    assert vko.dedensify_accel(two, 2)[1] == []


@pytest.mark.parametrize("t", [0, 1])
def test_dedensify_low_thresholds_give_a_bare_copy(t):
    g = seeded(1)
    r, made = vko.dedensify_accel(g, t)
    assert made == [] and view(r) == view(build([str(u) for u in g], [(str(u), str(v)) for u, v in g.edges()]))
    assert all(d == {} for _, _, d in r.edges(data=True))


@pytest.mark.parametrize("seed", range(6))
@pytest.mark.parametrize("t", [3, 4, 5])
def test_dedensify_matches_the_model(seed, t):
    g = seeded(seed, n=16, m=40)
    before = state(g)
    r, made = vko.dedensify_accel(g, t, prefix="p", copy=False)
    assert (view(r), made) == dedensify_model(g, t)
    assert state(g) == before


@pytest.mark.parametrize("args,name", [((-1,), None), (("3",), "threshold"), ((3, 5), "prefix"),
                                       ((3, None, 1), "copy")])
def test_dedensify_argument_checks_come_before_g(args, name):
    if name is None:
        with pytest.raises(OverflowError):
            vko.dedensify_accel("not a graph", *args)
    else:
        with pytest.raises(TypeError, match="^argument '%s': " % name):
            vko.dedensify_accel("not a graph", *args)


# ---- double edge swap ----


def swap_model(g, nswap, max_tries, seed):
    """The procedure as stated: the edge list rebuilt from a model graph per try."""
    m = build(list(g), list(g.edges()))
    if m.number_of_edges() < 2:
        return 0
    budget = min(nswap * max_tries, 2**64 - 1)
    state_, swaps, tries = (seed + 1) % 2**64, 0, 0
    while swaps < nswap and tries < budget:
        edges = list(m.edges())
        tries += 1
        draws = []
        for _ in range(2):
            state_ = (state_ * 6364136223846793005 + 1442695040888963407) % 2**64
            draws.append((state_ >> 33) % len(edges))
        i1, i2 = draws
        if i1 == i2:
            continue
        (a, b), (c, d) = edges[i1], edges[i2]
        if len({a, b, c, d}) < 4 or m.has_edge(a, c) or m.has_edge(b, d):
            continue
        m.remove_edge(a, b)
        m.remove_edge(c, d)
        m.add_edge(a, c)
        m.add_edge(b, d)
        swaps += 1
    return swaps


@pytest.mark.parametrize("nswap,max_tries,seed,want", [
    (1, 1, 0, 1), (1, 1, 1, 0), (1, 3, 1, 0), (1, 1, 2, 0), (1, 2, 2, 1), (2, 2, 0, 2),
    (0, 5, 0, 0), (5, 0, 0, 0),
])
def test_double_edge_swap_worked_counts(nswap, max_tries, seed, want):
    g = graph([(0, 1), (2, 3)])
    before = state(g)
    assert vko.double_edge_swap_accel(g, nswap, max_tries, seed) == want
    assert state(g) == before


@pytest.mark.parametrize("g", [graph(), graph([(0, 1)]), graph([(0, 1), (1, 2), (0, 2)]),
                               graph([(0, i) for i in range(1, 7)])])
def test_double_edge_swap_without_a_possible_swap(g):
    assert vko.double_edge_swap_accel(g, 3, 10, 5) == 0


def test_double_edge_swap_seed_forms_and_a_saturating_budget():
    g = graph([(0, 1), (2, 3)])
    assert vko.double_edge_swap_accel(g, 1, 1) == vko.double_edge_swap_accel(g, 1, 1, None) == 1
    assert vko.double_edge_swap_accel(g, 1, 5, 2**64 - 1) == swap_model(g, 1, 5, 2**64 - 1)
    assert vko.double_edge_swap_accel(seeded(3), 3, 2**63, 1) == 3  # the product saturates


@pytest.mark.parametrize("seed", range(8))
def test_double_edge_swap_counts_match_the_lcg_model(seed):
    g = seeded(seed, n=10, m=14 + seed, loops=seed % 3 == 0)
    for nswap, tries in [(1, 3), (5, 2), (20, 10)]:
        assert vko.double_edge_swap_accel(g, nswap, tries, seed) == swap_model(g, nswap, tries, seed)


@pytest.mark.parametrize("cls", [vko.DiGraph, vko.MultiGraph, vko.MultiDiGraph])
def test_double_edge_swap_needs_a_graph(cls):
    with pytest.raises(PlexanthError, match="^double_edge_swap requires undirected Graph$"):
        vko.double_edge_swap_accel(graph([(0, 1), (2, 3)], cls=cls))
    with pytest.raises(TypeError, match="^%s$" % NOT_A_GRAPH):
        vko.double_edge_swap_accel([])


@pytest.mark.parametrize("kw,error,name", [({"nswap": None}, TypeError, "nswap"), ({"nswap": -1}, OverflowError, None),
                                           ({"max_tries": None}, TypeError, "max_tries"),
                                           ({"seed": 1.5}, TypeError, "seed")])
def test_double_edge_swap_argument_checks_come_before_g(kw, error, name):
    with pytest.raises(error, match="^argument '%s': " % name if name else None):
        vko.double_edge_swap_accel("not a graph", **kw)


# ---- shared argument rules ----


@pytest.mark.parametrize("call,name", [
    (lambda g: vko.power_accel(g, "2"), "k"),
    (lambda g: vko.ego_graph_accel(g, 0, radius="1"), "radius"),
    (lambda g: vko.ego_graph_accel(g, 0, undirected=1), "undirected"),
])
def test_argument_errors_come_before_the_graph_check(call, name):
    with pytest.raises(TypeError, match="^argument '%s': " % name):
        call("not a graph")


@pytest.mark.parametrize("call", [
    lambda g: vko.power_accel(g, 2),
    lambda g: vko.ego_graph_accel(g, 0),
    lambda g: vko.quotient_graph_accel(g, [[0]]),
    lambda g: vko.identified_nodes_accel(g, 0, 1),
    lambda g: vko.snap_aggregation_accel(g, []),
    lambda g: vko.dedensify_accel(g, 2),
])
def test_graph_checks_and_every_class_accepted(call):
    with pytest.raises(TypeError, match="^%s$" % NOT_A_GRAPH):
        call([])
    for cls in (vko.Graph, vko.DiGraph, vko.MultiGraph, vko.MultiDiGraph):
        g = graph([(0, 1), (1, 2), (1, 0)], cls=cls)
        before = state(g)
        r = call(g)
        r = r[0] if isinstance(r, tuple) else r
        assert type(r) is vko.Graph
        assert state(g) == before


@pytest.mark.parametrize("call,added", [
    (lambda g: vko.power_accel(g, 2), 4 + 1),  # a record per node, one summary for the batch
    (lambda g: vko.ego_graph_accel(g, 1), 3 + 1),
    (lambda g: vko.quotient_graph_accel(g, [[0, 1], [2, 3]]), 2 + 1),
    (lambda g: vko.identified_nodes_accel(g, 0, 1), 3 + 2),  # a record per node and per edge
    (lambda g: vko.identified_nodes_accel(g, 9, 1), 3 + 1 + 2),  # u made by its first edge: one more
    (lambda g: vko.snap_aggregation_accel(g, []), 1),  # no attributes: one group, one supernode
    (lambda g: vko.dedensify_accel(g, 9)[0], 4 + 3),
])
def test_result_ledgers_continue_the_input(call, added):
    g = graph([(0, 1), (1, 2), (2, 3)])
    records = vko.decision_records(g)
    r = call(g)
    assert vko.decision_records(r)[:len(records)] == records
    assert len(vko.decision_records(r)) - len(records) == added
