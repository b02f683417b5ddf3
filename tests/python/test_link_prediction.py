"""Link predictors, their integer ingredients, the community-aware predictors,
SimRank and the least-cost edit-distance mappings: worked values, refusals in
the order they are checked, then independent oracles on seeded graphs with
self-loops."""
import itertools
import math
import random

import numpy as np
import pytest

import quorbel_plexanth._vko as vko
from plexanth.exception import NodeNotFound, PlexanthNotImplemented

SCORERS = (vko.jaccard_coefficient, vko.adamic_adar_index, vko.resource_allocation_index,
           vko.preferential_attachment)
COUNTERS = (vko.link_pred_jaccard_counts, vko.link_pred_common_neighbor_degrees)
COMMUNITY = (vko.cn_soundarajan_hopcroft_accel, vko.ra_index_soundarajan_hopcroft_accel)
PREDICTORS = SCORERS + COUNTERS + COMMUNITY


def graph(edges=(), nodes=(), cls=None):
    g = (cls or vko.Graph)()
    g.add_nodes_from(nodes)
    g.add_edges_from(edges)
    return g


def bits(x):
    return math.copysign(1.0, x), x


def same_rows(got, want):
    """Equal tuples with floats equal bit for bit (the sign of zero included)."""
    assert len(got) == len(want)
    for g, w in zip(got, want):
        assert g[:2] == w[:2] and [type(x) for x in g] == [type(x) for x in w], (g, w)
        assert bits(g[2]) == bits(w[2]), (g, w)


PATH = [("a", "b"), ("b", "c")]


# ---------------------------------------------------------------------------
# Worked values

# (edges, nodes, ebunch, [jaccard, adamic-adar, resource allocation, preferential attachment])
WORKED = [
    # a - b - c: the pair (a, c) is the only non-adjacent one
    (PATH, (), None, [1.0, 1 / math.log(2), 0.5, 1.0]),
    # two isolated nodes
    ((), (1, 2), [(1, 2)], [0.0, -0.0, -0.0, 0.0]),
    # a self-pair: every neighbour is common; b's only neighbour is a (0.0 in AA)
    ([("a", "b"), ("a", "c"), ("c", "d")], (), [("a", "a")], [1.0, 1 / math.log(2), 1.5, 4.0]),
    # u - u, u - v: u is a common neighbour of (u, v) and of (v, u); u has PA degree 3
    ([("u", "u"), ("u", "v")], (), [("u", "v"), ("v", "u")], [0.5, 1 / math.log(2), 0.5, 3.0]),
]


@pytest.mark.parametrize("edges,nodes,ebunch,scores", WORKED)
def test_worked_scores(edges, nodes, ebunch, scores):
    g = graph(edges, nodes)
    for f, s in zip(SCORERS, scores):
        got = f(g, ebunch)
        pairs = ebunch or [("a", "c")]
        same_rows(got, [(u, v, s) for u, v in pairs])


def test_scores_without_ebunch_list_non_adjacent_pairs_in_node_order():
    g = graph([(3, 1), (1, 2)], nodes=[5], cls=None)
    assert [r[:2] for r in vko.jaccard_coefficient(g)] == [(5, 3), (5, 1), (5, 2), (3, 2)]
    for f in SCORERS:
        assert f(graph()) == [] and f(graph([(1, 2), (2, 3), (1, 3)])) == []
        assert f(g, []) == []


def test_repeated_pairs_keep_their_orientation_and_score():
    g = graph(PATH + [("c", "d"), ("a", "d")])
    ebunch = [("a", "c"), ("c", "a")] * 5
    for f in SCORERS:
        rows = f(g, ebunch)
        assert [r[:2] for r in rows] == ebunch
        assert len({bits(r[2]) for r in rows}) == 1
        assert rows[0] == f(g, [("a", "c")])[0]


def test_results_show_the_graphs_own_node_objects():
    g = graph([(1, 2), (2, 3)])
    for f in SCORERS + COMMUNITY:
        (u, v, *_), = f(g, [(1.0, 3)])
        assert type(u) is int and (u, v) == (1, 3)
    assert vko.preferential_attachment(graph([(1, 2), (1, 3), (2, 4)]), [(1, 2)]) == [(1, 2, 4.0)]


def test_ebunch_items_are_any_iterable_of_two_nodes():
    g = graph(PATH)
    want = vko.jaccard_coefficient(g, [("a", "c")])
    assert vko.jaccard_coefficient(g, [["a", "c"]]) == want
    assert vko.jaccard_coefficient(g, ["ac"]) == want
    assert vko.jaccard_coefficient(g, iter([("a", "c")])) == want


def test_count_functions():
    # u - u, u - v: inter counts u, common leaves it out, union is the union of the rows
    loop = graph([("u", "u"), ("u", "v")])
    assert vko.link_pred_jaccard_counts(loop, [("u", "v")]) == [("u", "v", 0, 2)]
    assert vko.jaccard_coefficient(loop, [("u", "v")]) == [("u", "v", 0.5)]
    # w holds u, v and itself: degree 4; u and v are left out though in both rows
    tri = graph([("u", "w"), ("v", "w"), ("w", "w"), ("u", "v"), ("u", "u"), ("v", "v"), ("u", "x"), ("v", "x")])
    assert vko.link_pred_common_neighbor_degrees(tri, [("u", "v")]) == [("u", "v", [4, 2])]
    assert vko.link_pred_jaccard_counts(tri, [("u", "v"), ("x", "x")]) == [("u", "v", 2, 4), ("x", "x", 2, 2)]
    assert vko.link_pred_jaccard_counts(graph([(1, 2)]), [(1.0, 2)]) == [(1, 2, 0, 2)]


# ---------------------------------------------------------------------------
# Community-aware predictors

# (communities of a, b, c on the path a - b - c, CN score, RA score of (a, c))
COMMUNITY_TABLE = [
    ((0, 0, 0), 2.0, 0.5),
    ((0, 1, 0), 1.0, -0.0),
    ((0, 0, 1), 1.0, 0.0),
    ((1, "1", "1"), 2.0, 0.5),  # the Int 1 and the String "1" are one community
    ((None, 0, 0), 1.0, 0.0),  # a has no community
    ((None, None, None), 1.0, 0.0),
    ((True, "true", True), 2.0, 0.5),
    ((1.5, "1.5", 1.5), 2.0, 0.5),
]


@pytest.mark.parametrize("labels,cn,ra", COMMUNITY_TABLE)
def test_community_table(labels, cn, ra):
    g = graph(PATH)
    for node, label in zip("abc", labels):
        if label is not None:
            g.nodes[node]["community"] = label  # edited through the live dict
    same_rows(vko.cn_soundarajan_hopcroft_accel(g, [("a", "c")]), [("a", "c", cn)])
    same_rows(vko.ra_index_soundarajan_hopcroft_accel(g, [("a", "c")]), [("a", "c", ra)])


def test_community_argument_names_the_attribute_and_self_loops_count_twice():
    g = graph(PATH + [("b", "b")])
    g.add_nodes_from("abc", group="x")
    assert vko.cn_soundarajan_hopcroft_accel(g, [("a", "c")]) == [("a", "c", 1.0)]  # no "community"
    assert vko.cn_soundarajan_hopcroft_accel(g, [("a", "c")], "group") == [("a", "c", 2.0)]
    # b has row length 3 (a, c, b) and degree 4
    assert vko.ra_index_soundarajan_hopcroft_accel(g, [("a", "c")], community="group") == [("a", "c", 0.25)]
    assert vko.resource_allocation_index(g, [("a", "c")]) == [("a", "c", 1 / 3)]


# ---------------------------------------------------------------------------
# Refusals, in the order they are checked; nothing is left changed

def snapshot(g):
    return list(g.nodes(data=True)), list(g.edges(data=True))


def test_class_refusals_come_before_ebunch_is_read():
    for f in PREDICTORS:
        args = (5,) if f in COUNTERS else (5,)
        with pytest.raises(PlexanthNotImplemented, match=r"^not implemented for multigraph type$"):
            f(vko.MultiDiGraph(), *args)
        with pytest.raises(PlexanthNotImplemented, match=r"^not implemented for multigraph type$"):
            f(vko.MultiGraph(), *args)
        with pytest.raises(PlexanthNotImplemented, match=r"^not implemented for directed type$"):
            f(vko.DiGraph(), *args)
        with pytest.raises(TypeError, match=r"^expected Graph, DiGraph, MultiGraph, or MultiDiGraph$"):
            f(object(), [])


@pytest.mark.parametrize("f", PREDICTORS)
def test_bad_pairs_raise_and_change_nothing(f):
    g = graph(PATH)
    g.nodes["a"]["community"] = 1
    before = snapshot(g)
    with pytest.raises(ValueError, match=r"^ebunch must contain 2-tuples$"):
        f(g, [("a", "c"), ("a", "b", "c")])
    with pytest.raises(ValueError, match=r"^ebunch must contain 2-tuples$"):
        f(g, ["a"])
    with pytest.raises(TypeError, match="not iterable"):
        f(g, [5])
    with pytest.raises(NodeNotFound, match=r"^Node str:1:z not in G\.$"):
        f(g, [("a", "c"), ("z", "y")])
    with pytest.raises(NodeNotFound, match=r"^Node 7 not in G\.$"):
        f(g, [("a", 7)])
    assert snapshot(g) == before


def test_listing_more_pairs_than_memory_holds_raises_memory_error():
    g = graph(nodes=range(200_000))  # 2 * 10^10 non-adjacent pairs
    for f in SCORERS + COMMUNITY:
        with pytest.raises(MemoryError):
            f(g)
    assert g.number_of_nodes() == 200_000 and g.number_of_edges() == 0


def test_none_is_absent_only_where_the_default_is_none():
    g = graph(PATH)
    for f in COUNTERS:
        with pytest.raises(TypeError, match="'NoneType' object is not iterable"):
            f(g, None)
        with pytest.raises(TypeError):
            f(g)
    for f in COMMUNITY:
        with pytest.raises(TypeError, match=r"^argument 'community'"):
            f(vko.DiGraph(), None, None)  # the community argument is converted first
        assert f(g, None, "community") == f(g)
    for f in SCORERS:
        assert f(g, None) == f(g) == f(g=g, ebunch=None)


# ---------------------------------------------------------------------------
# Oracles on seeded graphs with self-loops

def random_graph(seed, n=14, m=30, loops=4):
    rng = random.Random(seed)
    edges = [(rng.randrange(n), rng.randrange(n)) for _ in range(m)]
    edges += [(x, x) for x in rng.sample(range(n), loops)]
    g = graph(edges, nodes=range(n))
    adj = {u: set() for u in range(n)}
    for u, v in edges:
        adj[u].add(v)
        adj[v].add(u)
    pairs = [(rng.randrange(n), rng.randrange(n)) for _ in range(40)]
    pairs += pairs[:10]
    return g, adj, pairs, rng


def sorted_sum(terms):
    s = -0.0
    for t in sorted(terms):
        s += t
    return s


def pa_degree(adj, x):
    return len(adj[x]) + (x in adj[x])


@pytest.mark.parametrize("seed", range(4))
def test_scores_against_set_oracles(seed):
    g, adj, pairs, rng = random_graph(seed)
    for x in range(len(adj)):
        if rng.random() < 0.7:
            g.nodes[x]["community"] = rng.choice([0, 1, "1"])
    comm = {x: d.get("community") for x, d in g.nodes(data=True)}
    label = {x: None if c is None else str(c) for x, c in comm.items()}

    def oracle(u, v):
        cn = adj[u] & adj[v]
        union = adj[u] | adj[v]
        same = label[u] is not None and label[u] == label[v]
        in_comm = [w for w in cn if same and label[w] == label[u]]
        return [
            len(cn) / len(union) if union else 0.0,
            sorted_sum(1 / math.log(len(adj[w])) if len(adj[w]) >= 2 else 0.0 for w in cn),
            sorted_sum(1 / len(adj[w]) for w in cn),
            float(pa_degree(adj, u) * pa_degree(adj, v)),
            float(len(cn) + len(in_comm)),
            sorted_sum(1 / pa_degree(adj, w) for w in in_comm) if same else 0.0,
        ]

    for ebunch in (pairs, None):
        want = [oracle(u, v) for u, v in (ebunch or [(u, v) for u, v in itertools.combinations(range(len(adj)), 2)
                                                         if v not in adj[u]])]
        for k, f in enumerate(SCORERS + COMMUNITY):
            got = f(g, ebunch)
            same_rows(got, [(u, v, w[k]) for (u, v, _), w in zip(got, want)])
            if ebunch:
                assert [r[:2] for r in got] == ebunch
    counts = vko.link_pred_jaccard_counts(g, pairs)
    degrees = vko.link_pred_common_neighbor_degrees(g, pairs)
    for (u, v), c, d in zip(pairs, counts, degrees):
        common = (adj[u] & adj[v]) - {u, v}
        assert c == (u, v, len(common), len(adj[u] | adj[v]))
        assert sorted(d[2]) == sorted(pa_degree(adj, w) for w in common)


# ---------------------------------------------------------------------------
# SimRank

def simrank_replay(rows, c=0.9, max_iterations=100, tolerance=1e-4):
    """The iteration replayed with numpy, sums in the same order."""
    n = len(rows)
    s = np.eye(n)
    if max_iterations == 0:
        return s
    for t in itertools.count(1):
        nxt = np.eye(n)
        for u in range(n):
            for k in range(u + 1, n):
                if rows[u] and rows[k]:
                    total = 0.0
                    for a in rows[u]:
                        for b in rows[k]:
                            total += s[a, b]
                    nxt[u, k] = nxt[k, u] = c / (len(rows[k]) * len(rows[u])) * total
        if np.abs(s - nxt).max(initial=0.0) < tolerance or t == max_iterations:
            return nxt
        s = nxt


def as_matrix(result, nodes):
    return np.array([[result[u][v] for v in nodes] for u in nodes])


SIMRANK_CASES = [
    # (class, edges, kwargs, {(u, v): value})
    (vko.Graph, PATH, {}, {("a", "c"): 0.9, ("a", "b"): 0.0, ("b", "c"): 0.0}),
    (vko.DiGraph, [("a", "b"), ("a", "c")], {}, {("b", "c"): 0.9, ("a", "b"): 0.0}),
    (vko.DiGraph, [("b", "a"), ("c", "a")], {}, {("b", "c"): 0.0}),
    (vko.Graph, PATH + [("a", "c")], {"max_iterations": 1}, {("a", "b"): 0.225, ("b", "c"): 0.225}),
    (vko.Graph, PATH + [("c", "d"), ("d", "a")], {}, {("a", "c"): pytest.approx(0.8181, abs=1e-4),
                                                       ("a", "b"): 0.0}),
    (vko.Graph, PATH, {"max_iterations": 0}, {("a", "c"): 0.0, ("a", "a"): 1.0}),
    (vko.MultiGraph, PATH + PATH, {}, {("a", "c"): 0.9}),
    (vko.MultiDiGraph, [("a", "b"), ("a", "b"), ("a", "c")], {}, {("b", "c"): 0.9}),
]


@pytest.mark.parametrize("cls,edges,kwargs,values", SIMRANK_CASES)
def test_simrank_worked_values(cls, edges, kwargs, values):
    g = graph(edges, cls=cls)
    full = vko.simrank_similarity_accel(g, **kwargs)
    assert set(full) == set(g.nodes) and all(set(row) == set(g.nodes) for row in full.values())
    for (u, v), want in values.items():
        assert full[u][v] == want
        assert vko.simrank_similarity_accel(g, u, v, **kwargs) == want
    assert vko.simrank_similarity_accel(g, "a", "zz") == 0.0
    assert vko.simrank_similarity_accel(g, source="a", **kwargs) == full


def test_simrank_edges_of_the_argument_space():
    assert vko.simrank_similarity_accel(graph()) == {}
    assert vko.simrank_similarity_accel(graph(), 1, 2) == 0.0
    g = graph(PATH, nodes=["z"])
    assert vko.simrank_similarity_accel(g)["z"] == {"a": 0.0, "b": 0.0, "c": 0.0, "z": 1.0}
    assert vko.simrank_similarity_accel(g, "a", "a") == 1.0
    for bad in ({"importance_factor": None}, {"max_iterations": None}, {"tolerance": "x"}, {"max_iterations": 1.5}):
        with pytest.raises(TypeError, match=rf"^argument '{next(iter(bad))}'"):
            vko.simrank_similarity_accel(object(), **bad)
    with pytest.raises(OverflowError):
        vko.simrank_similarity_accel(g, max_iterations=-1)
    with pytest.raises(TypeError, match=r"^expected Graph"):
        vko.simrank_similarity_accel(object())


def test_simrank_too_large_for_memory_raises_memory_error():
    g = graph(nodes=range(100_000))
    with pytest.raises(MemoryError):
        vko.simrank_similarity_accel(g)
    assert g.number_of_nodes() == 100_000


@pytest.mark.parametrize("seed", range(3))
def test_simrank_against_numpy_replay(seed):
    g, adj, _, _ = random_graph(seed, n=9, m=12, loops=2)
    rows = [list(g.neighbors(u)) for u in g.nodes]
    index = {u: i for i, u in enumerate(g.nodes)}
    rows = [[index[x] for x in r] for r in rows]
    for kwargs in ({}, {"importance_factor": 0.6, "tolerance": -1.0, "max_iterations": 7}):
        want = simrank_replay(rows, kwargs.get("importance_factor", 0.9), kwargs.get("max_iterations", 100),
                              kwargs.get("tolerance", 1e-4))
        got = as_matrix(vko.simrank_similarity_accel(g, **kwargs), list(g.nodes))
        np.testing.assert_allclose(got, want, rtol=1e-12, atol=0)
    d = graph([(u, v) for u, v in g.edges], nodes=g.nodes, cls=vko.DiGraph)
    pred = [[index[x] for x in d.predecessors(u)] for u in d.nodes]
    np.testing.assert_allclose(as_matrix(vko.simrank_similarity_accel(d), list(d.nodes)), simrank_replay(pred),
                               rtol=1e-12, atol=0)


# ---------------------------------------------------------------------------
# Edit-distance mappings

GED = vko.graph_edit_distance_common_accel

GED_CASES = [
    # (class, (nodes1, edges1), (nodes2, edges2), kwargs, answer)
    (vko.Graph, ((), ()), ((), ()), {}, ([{}], 0.0)),
    (vko.Graph, ((), ()), (("x", "y"), [("x", "y")]), {}, ([{}], 3.0)),
    (vko.Graph, (("a", "b"), [("a", "b")]), (("x", "y"), [("x", "y")]), {},
     ([{"a": "x", "b": "y"}, {"a": "y", "b": "x"}], 0.0)),
    (vko.DiGraph, (("a", "b"), [("a", "b")]), (("x", "y"), [("x", "y")]), {}, ([{"a": "x", "b": "y"}], 0.0)),
    (vko.Graph, (("a", "b"), [("a", "b")]), (("x", "y"), [("x", "y")]), {"upper_bound": -1.0}, None),
    (vko.Graph, (("a", "b"), [("a", "b")]), (("x",), []), {"upper_bound": 2.0}, ([{"a": "x"}, {"b": "x"}], 2.0)),
    (vko.Graph, (("a",), [("a", "a")]), (("x",), [("x", "x")]), {}, ([{"a": "x"}], 2.0)),
    (vko.Graph, (("u",), ()), (("v",), ()), {"upper_bound": float("nan")}, ([{"u": "v"}], 0.0)),
]


@pytest.mark.parametrize("cls,one,two,kwargs,answer", GED_CASES)
def test_edit_distance_worked_examples(cls, one, two, kwargs, answer):
    assert GED(graph(one[1], one[0], cls=cls), graph(two[1], two[0], cls=cls), **kwargs) == answer


def test_edit_distance_declines_what_it_does_not_serve():
    g = graph(PATH)
    for other in (graph(PATH, cls=vko.DiGraph), graph(PATH, cls=vko.MultiGraph)):
        assert GED(g, other) is None and GED(other, g) is None
    m = graph(PATH, cls=vko.MultiDiGraph)
    assert GED(m, m) is None
    nine = graph(nodes=range(9))
    assert GED(nine, nine) is None  # about 1.8 * 10^7 mappings
    assert GED(graph(nodes=range(8)), graph(nodes=range(9))) is None  # 9! least-cost mappings
    maps, cost = GED(graph(nodes=range(7)), graph(nodes=range(7)))
    assert (len(maps), cost) == (5040, 0.0)
    with pytest.raises(TypeError, match=r"^argument 'upper_bound'"):
        GED(g, g, upper_bound="x")
    with pytest.raises(TypeError, match=r"^expected Graph"):
        GED(g, 5)


def ged_oracle(n1, e1, n2, e2, directed):
    """Least cost and mappings by enumerating every injective partial mapping."""
    def has(edges, a, b):
        return (a, b) in edges or (not directed and (b, a) in edges)

    best, found = math.inf, []
    slots = [None] + list(range(len(n2)))
    for images in itertools.product(slots, repeat=len(n1)):
        used = [x for x in images if x is not None]
        if len(used) != len(set(used)):
            continue
        mapped = [i for i, x in enumerate(images) if x is not None]
        pairs = itertools.permutations(mapped, 2) if directed else itertools.combinations(mapped, 2)
        f = sum(1 for i, j in pairs if has(e1, i, j) and has(e2, images[i], images[j]))
        cost = float(len(e1) + len(e2) - 2 * f) + float(len(n1) + len(n2) - 2 * len(mapped))
        if cost < best:
            best, found = cost, []
        if cost == best:
            found.append({n1[i]: n2[images[i]] for i in mapped})
    key = lambda d: [n2.index(d[u]) if u in d else len(n2) for u in n1]
    return sorted(found, key=key), best


@pytest.mark.parametrize("seed", range(6))
def test_edit_distance_against_enumeration(seed):
    rng = random.Random(seed)
    directed = seed % 2 == 1
    cls = vko.DiGraph if directed else vko.Graph
    sizes = [rng.randrange(5), rng.randrange(5)]
    parts = []
    for k, n in enumerate(sizes):
        nodes = [f"{'pq'[k]}{i}" for i in range(n)]
        edges = {(rng.randrange(n), rng.randrange(n)) for _ in range(rng.randrange(2 * n + 1))} if n else set()
        if not directed:
            edges = {(min(e), max(e)) for e in edges}
        parts.append((nodes, edges))
    (n1, e1), (n2, e2) = parts
    g1 = graph([(n1[a], n1[b]) for a, b in e1], n1, cls=cls)
    g2 = graph([(n2[a], n2[b]) for a, b in e2], n2, cls=cls)
    maps, cost = GED(g1, g2)
    want_maps, want_cost = ged_oracle(n1, e1, n2, e2, directed)
    assert (maps, cost) == (want_maps, want_cost)
