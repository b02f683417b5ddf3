"""Neighbour degree, degree connectivity, square clustering, generalized
degree, regularity tests, intersection arrays, rich club, s-metric and the
degree histogram: worked examples, class handling and refusals in their
order, then oracles on seeded graphs with self-loops and shuffled insertion
(exact ratios, set-based squares and triangles, scipy distances for the
regularity definitions)."""
import itertools
import random
from collections import Counter
from fractions import Fraction

import numpy as np
import pytest
from scipy.sparse import csr_matrix
from scipy.sparse.csgraph import shortest_path

import quorbel_plexanth._vko as vko
from plexanth.exception import PlexanthNotImplemented, PlexanthPointlessConcept

CLASSES = [vko.Graph, vko.DiGraph, vko.MultiGraph, vko.MultiDiGraph]


def build(cls, edges, nodes=()):
    g = cls()
    g.add_nodes_from(nodes)
    g.add_edges_from(edges)
    return g


def seeded_graph(n, seed, loops=True, p=3):
    """n nodes inserted in shuffled order, ~p*n random edges, a few self-loops."""
    rnd = random.Random(seed)
    nodes = list(range(n))
    rnd.shuffle(nodes)
    edges = [(rnd.randrange(n), rnd.randrange(n)) for _ in range(p * n)]
    edges = [(u, v) for u, v in edges if u != v]
    if loops:
        edges += [(v, v) for v in rnd.sample(range(n), max(1, n // 10))]
    return build(vko.Graph, edges, nodes)


def nbrs(g):
    """{node: set of neighbours}, a self-loop listing the node itself."""
    return {v: set(g.adj[v]) for v in g}


def degree(N, v):
    return len(N[v]) + (v in N[v])


# ---- named graphs -----------------------------------------------------------------------

def cycle(n):
    return [(i, (i + 1) % n) for i in range(n)]


def complete(n):
    return list(itertools.combinations(range(n), 2))


def circulant(n, jumps):
    return [(i, (i + j) % n) for i in range(n) for j in jumps]


PETERSEN = cycle(5) + [(5 + i, 5 + (i + 2) % 5) for i in range(5)] + [(i, i + 5) for i in range(5)]
CUBE = [(a, b) for a in range(8) for b in range(8) if a < b and bin(a ^ b).count("1") == 1]
K33 = [(a, b) for a in range(3) for b in range(3, 6)]
ROOK3 = [(a, b) for a, b in complete(9) if a // 3 == b // 3 or a % 3 == b % 3]
TWO_TRIANGLES = [(0, 1), (1, 2), (2, 0), (3, 4), (4, 5), (5, 3)]


# ---- worked values ----------------------------------------------------------------------

def test_neighbor_degree_examples():
    path = build(vko.Graph, [("a", "b"), ("b", "c")], ["z"])
    assert vko.average_neighbor_degree(path) == {"a": 2.0, "b": 1.0, "c": 2.0, "z": 0.0}
    assert vko.average_degree_connectivity(path) == {0: 0.0, 1: 2.0, 2: 1.0}
    # A self-loop counts twice in degrees: a has degree 3, x degree 2.
    loop = build(vko.Graph, [("a", "a"), ("a", "x"), ("x", "y")])
    assert vko.average_neighbor_degree(loop)["a"] == (3 + 2) / 3
    # u->v with v->u is one undirected edge.
    d = build(vko.DiGraph, [("a", "b"), ("b", "a")])
    assert vko.average_neighbor_degree(d) == {"a": 1.0, "b": 1.0}
    # Parallel edges count once.
    m = build(vko.MultiGraph, [("a", "b"), ("a", "b"), ("b", "c")])
    assert vko.average_degree_connectivity(m) == {1: 2.0, 2: 1.0}
    assert vko.average_neighbor_degree(m) == {"a": 2.0, "b": 1.0, "c": 2.0}
    for fn in (vko.average_neighbor_degree, vko.average_degree_connectivity):
        assert fn(vko.Graph()) == {}


SQUARE_ROWS = [  # (edges, pairwise scores, fast values as (type, value))
    (cycle(4), [1.0] * 4, [(float, 1.0)] * 4),
    (complete(4), [1.0] * 4, [(float, 1.0)] * 4),
    (cycle(3), [0.0] * 3, [(int, 0)] * 3),
    ([(0, 1), (0, 2), (0, 3)], [0.0] * 4, [(int, 0)] * 4),
    ([(0, 1), (1, 2), (2, 3)], [0.0] * 4, [(int, 0), (float, 0.0), (float, 0.0), (int, 0)]),
]


@pytest.mark.parametrize("edges, pairwise, fast", SQUARE_ROWS)
def test_square_examples(edges, pairwise, fast):
    g = build(vko.Graph, edges)
    nodes = sorted(g)
    for fn in (vko.square_clustering, vko.square_clustering_accel):
        got = fn(g)
        assert [got[v] for v in nodes] == pairwise
        assert all(type(x) is float for x in got.values())
    got = vko.square_clustering_fast(g)
    assert [(type(got[v]), got[v]) for v in nodes] == fast
    # Self-loops leave the fast values unchanged.
    g.add_edges_from((v, v) for v in nodes)
    again = vko.square_clustering_fast(g)
    assert [(type(again[v]), again[v]) for v in nodes] == fast


def test_square_orders_and_subset_keys():
    g = build(vko.Graph, [], [2, 10, 1, "s"])
    assert list(vko.square_clustering(g)) == [1, 10, 2, "s"]
    assert list(vko.square_clustering_accel(g)) == [1, 10, 2, "s"]
    assert list(vko.square_clustering_fast(g)) == [2, 10, 1, "s"]
    c4 = build(vko.Graph, cycle(4))
    got = vko.square_clustering_fast_subset(c4, [1.0, "missing", 3, 1])
    assert list(got) == [1.0, 3] and type(next(iter(got))) is float
    assert got == {1: 1.0, 3: 1.0}
    for fn in (vko.square_clustering, vko.square_clustering_accel, vko.square_clustering_fast):
        assert fn(vko.Graph()) == {}
    assert vko.square_clustering_fast_subset(vko.Graph(), [1]) == {}
    d = build(vko.DiGraph, [("a", "b"), ("b", "a")])
    assert vko.square_clustering_fast(d) == {"a": 0, "b": 0}


GENERALIZED_ROWS = [  # (edges, extra nodes, expected)
    ([], [], {}),
    ([], ["z"], {"z": {}}),
    (cycle(3), [], {0: {1: 2}, 1: {1: 2}, 2: {1: 2}}),
    (complete(4), [], {v: {2: 3} for v in range(4)}),
    ([("a", "b"), ("b", "c")], [], {"a": {0: 1}, "b": {0: 2}, "c": {0: 1}}),
    ([("a", "b"), ("b", "c"), ("c", "a"), ("a", "d")], [],
     {"a": {1: 2, 0: 1}, "b": {1: 2}, "c": {1: 2}, "d": {0: 1}}),
]


@pytest.mark.parametrize("edges, nodes, expected", GENERALIZED_ROWS)
def test_generalized_degree_examples(edges, nodes, expected):
    assert vko.generalized_degree_accel(build(vko.Graph, edges, nodes)) == expected


def test_generalized_degree_subset_and_directed():
    g = build(vko.Graph, cycle(3))
    got = vko.generalized_degree_accel_subset(g, ["x", 2.0, 0])
    assert list(got) == ["x", 2.0, 0] and type(list(got)[1]) is float
    assert got == {"x": {}, 2: {1: 2}, 0: {1: 2}}
    d = build(vko.DiGraph, [("a", "b"), ("b", "c"), ("c", "a")])
    assert vko.generalized_degree_accel(d) == {v: {1: 2} for v in "abc"}


IS_REGULAR_ROWS = [  # (class, edges, nodes, answer)
    (vko.Graph, [], ["a"], True),
    (vko.Graph, [("a", "a")], ["b"], False),
    (vko.MultiGraph, [("a", "b"), ("a", "b"), ("b", "c"), ("c", "a")], [], True),
    (vko.DiGraph, [("a", "b"), ("b", "c"), ("c", "a")], [], True),
    (vko.DiGraph, [("a", "b"), ("b", "c")], [], False),
    (vko.MultiDiGraph, [("a", "b"), ("b", "c")], [], False),
    (vko.MultiDiGraph, [("a", "b"), ("b", "c"), ("c", "a")], [], True),
]


@pytest.mark.parametrize("cls, edges, nodes, answer", IS_REGULAR_ROWS)
def test_is_regular_rows(cls, edges, nodes, answer):
    assert vko.is_regular(build(cls, edges, nodes)) is answer


@pytest.mark.parametrize("cls", CLASSES)
def test_is_regular_without_nodes(cls):
    with pytest.raises(PlexanthPointlessConcept, match="^Graph has no nodes.$"):
        vko.is_regular(cls())


K_REGULAR_ROWS = [  # (edges, nodes, k, answer)
    ([], [], -1, True),
    ([], ["a"], -1, False),
    ([], [], 0, True),
    ([], [], 5, True),
    ([("a", "a")], [], 2, True),
    ([("a", "a")], [], 1, False),
    (cycle(4), [], 2, True),
    (cycle(4), [], 3, False),
]


@pytest.mark.parametrize("edges, nodes, k, answer", K_REGULAR_ROWS)
def test_is_k_regular_rows(edges, nodes, k, answer):
    assert vko.is_k_regular(build(vko.Graph, edges, nodes), k) is answer


PARAM_ROWS = [  # (edges, nodes, global parameters, distance regular, strongly regular)
    ([], [], ([], []), False, True),
    ([], ["a"], ([0], [0]), True, True),
    ([], ["a", "b"], None, False, True),
    (complete(2), [], ([1, 0], [0, 1]), True, True),
    (complete(5), [], ([4, 0], [0, 1]), True, True),
    (cycle(4), [], ([2, 1, 0], [0, 1, 2]), True, True),
    (cycle(5), [], ([2, 1, 0], [0, 1, 1]), True, True),
    (cycle(6), [], ([2, 1, 1, 0], [0, 1, 1, 2]), True, False),
    (PETERSEN, [], ([3, 2, 0], [0, 1, 1]), True, True),
    ([("a", "b"), ("b", "c")], [], None, False, False),
    (TWO_TRIANGLES, [], None, False, True),
]


@pytest.mark.parametrize("edges, nodes, params, dr, sr", PARAM_ROWS)
def test_regularity_rows(edges, nodes, params, dr, sr):
    g = build(vko.Graph, edges, nodes)
    assert vko.global_parameters_accel(g) == (None if params is None else tuple(params))
    assert vko.is_distance_regular(g) is dr
    assert vko.is_strongly_regular_accel(g) is sr


def test_regularity_classes():
    # Directed graphs go through the undirected projection where they are taken.
    d = build(vko.DiGraph, cycle(4))
    assert vko.global_parameters_accel(d) == ([2, 1, 0], [0, 1, 2])
    assert vko.is_strongly_regular_accel(build(vko.MultiDiGraph, cycle(5))) is True
    m = build(vko.MultiGraph, cycle(4) + cycle(4))
    assert vko.is_distance_regular(m) is True and vko.is_k_regular(m, 2) is True


RICH_CLUB_ROWS = [  # (class, edges, nodes, expected)
    (vko.Graph, [], [], {}),
    (vko.Graph, [], ["a", "b"], {}),
    (vko.Graph, [("a", "a")], [], {}),
    (vko.Graph, cycle(3), [], {0: 1.0, 1: 1.0}),
    (vko.Graph, [(0, 1), (0, 2), (0, 3)], [], {0: 0.5}),
    (vko.Graph, [(0, 1), (1, 2), (2, 3)], [], {0: 0.5, 1: 1.0}),
    (vko.MultiGraph, [(0, 1), (1, 2), (2, 3), (2, 3)], [], {0: 0.5, 1: 1.0}),
]


@pytest.mark.parametrize("cls, edges, nodes, expected", RICH_CLUB_ROWS)
def test_rich_club_rows(cls, edges, nodes, expected):
    got = vko.rich_club_coefficient(build(cls, edges, nodes))
    assert got == expected and list(got) == sorted(got)


S_METRIC_ROWS = [  # (class, edges, nodes, value)
    (vko.Graph, [("a", "b"), ("b", "c")], [], 4.0),
    (vko.Graph, cycle(3), [], 12.0),
    (vko.Graph, [("a", "a")], [], 4.0),
    (vko.Graph, [], [], 0.0),
    (vko.MultiGraph, [("a", "b"), ("a", "b")], [], 1.0),
]


@pytest.mark.parametrize("cls, edges, nodes, value", S_METRIC_ROWS)
def test_s_metric_rows(cls, edges, nodes, value):
    got = vko.s_metric(build(cls, edges, nodes))
    assert type(got) is float and got == value


HISTOGRAM_ROWS = [  # (class, edges, nodes, answer)
    (vko.Graph, [("a", "b"), ("b", "c")], [], [0, 2, 1]),
    (vko.Graph, [("a", "a")], [], [0, 0, 1]),
    (vko.Graph, [], [], []),
    (vko.DiGraph, [("a", "b")], [], None),
    (vko.MultiGraph, [("a", "b")], [], None),
    (vko.MultiDiGraph, [("a", "b")], [], None),
]


@pytest.mark.parametrize("cls, edges, nodes, answer", HISTOGRAM_ROWS)
def test_degree_histogram_rows(cls, edges, nodes, answer):
    assert vko.degree_histogram(build(cls, edges, nodes)) == answer


def test_degree_histogram_of_other_objects():
    assert vko.degree_histogram(g=None) is None
    assert vko.degree_histogram([1, 2]) is None


# ---- refusals and argument order ----------------------------------------------------------

DIRECTED_REFUSED = [vko.average_degree_connectivity, vko.is_distance_regular, vko.rich_club_coefficient,
                    vko.s_metric, lambda g: vko.is_k_regular(g, 1)]


@pytest.mark.parametrize("cls", [vko.DiGraph, vko.MultiDiGraph])
@pytest.mark.parametrize("fn", DIRECTED_REFUSED)
def test_directed_refusals(fn, cls):
    g = build(cls, [("a", "b")])
    with pytest.raises(PlexanthNotImplemented, match="^not implemented for directed type$"):
        fn(g)
    assert sorted(g.edges()) == [("a", "b")]


ALL_FUNCTIONS = [vko.average_neighbor_degree, vko.average_degree_connectivity, vko.square_clustering,
                 vko.square_clustering_accel, vko.square_clustering_fast,
                 lambda g: vko.square_clustering_fast_subset(g, []), vko.generalized_degree_accel,
                 lambda g: vko.generalized_degree_accel_subset(g, []), vko.is_regular,
                 lambda g: vko.is_k_regular(g, 1), vko.is_distance_regular, vko.is_strongly_regular_accel,
                 vko.global_parameters_accel, vko.rich_club_coefficient, vko.s_metric]


@pytest.mark.parametrize("fn", ALL_FUNCTIONS)
def test_not_a_graph(fn):
    with pytest.raises(TypeError, match="^expected Graph, DiGraph, MultiGraph, or MultiDiGraph$"):
        fn({1: 2})


def test_k_converted_before_graph():
    with pytest.raises(TypeError, match="argument 'k'"):
        vko.is_k_regular("not a graph", "2")
    with pytest.raises(OverflowError):
        vko.is_k_regular(vko.Graph(), 2**63)
    assert vko.is_k_regular(k=2, g=build(vko.Graph, cycle(5))) is True


class Boom(Exception):
    pass


def failing_nodes():
    yield 0
    raise Boom


class Unhashable:
    __hash__ = None


@pytest.mark.parametrize("fn", [vko.square_clustering_fast_subset, vko.generalized_degree_accel_subset])
def test_subset_bad_input_changes_nothing(fn):
    g = build(vko.Graph, cycle(4))
    with pytest.raises(Boom):
        fn(g, failing_nodes())
    with pytest.raises(TypeError):
        fn(g, 5)
    if fn is vko.generalized_degree_accel_subset:  # kept as a key: the insertion fails
        with pytest.raises(TypeError):
            fn(g, [0, Unhashable()])
    else:  # not a node: dropped
        assert fn(g, [Unhashable(), 0]) == {0: 1.0}
    assert sorted(g.edges()) == sorted(build(vko.Graph, cycle(4)).edges())
    assert fn(nodes=[0], g=g) == {0: 1.0 if fn is vko.square_clustering_fast_subset else {0: 2}}


# ---- oracles on seeded graphs -------------------------------------------------------------

@pytest.mark.parametrize("n, seed", [(25, 1), (80, 2), (200, 3)])
def test_neighbor_degree_and_connectivity_exact(n, seed):
    g = seeded_graph(n, seed)
    N = nbrs(g)
    want = {}
    by_k = {}
    for v in g:
        k = degree(N, v)
        s = sum(degree(N, w) for w in N[v])
        want[v] = float(Fraction(s, k)) if k else 0.0
        tot, cnt = by_k.get(k, (0, 0))
        by_k[k] = (tot + s, cnt + 1)
    got = vko.average_neighbor_degree(g)
    assert list(got) == list(g) and got == want
    conn = {k: float(Fraction(s, k * c)) if k else 0.0 for k, (s, c) in by_k.items()}
    assert vko.average_degree_connectivity(g) == conn


def brute_squares(N, u):
    """(squares, potential) of u by sets, for a graph without self-loops."""
    sq = pot = 0
    for v, w in itertools.combinations(sorted(N[u]), 2):
        common = (N[v] & N[w]) - {u}
        q = len(common)
        sq += q
        pot += q + len(N[w] - {u, v} - common) + len(N[v] - {u, w} - common)
    return sq, pot


@pytest.mark.parametrize("n, seed, p", [(20, 4, 2), (60, 5, 3), (150, 6, 2)])
def test_squares_against_sets(n, seed, p):
    g = seeded_graph(n, seed, loops=False, p=p)
    N = nbrs(g)
    want = {u: brute_squares(N, u) for u in g}
    pairwise = vko.square_clustering(g)
    fast = vko.square_clustering_fast(g)
    for u, (sq, pot) in want.items():
        assert pairwise[u] == (sq / pot if pot else 0.0)
        assert fast[u] == (sq / pot if pot > 0 else 0)
        assert type(fast[u]) is (float if pot > 0 else int)
    assert list(pairwise) == sorted(g, key=str)  # non-negative ints: decimal text order
    sub = [v for v in list(g)[::3]] + [n + 5]
    assert vko.square_clustering_fast_subset(g, sub) == {v: fast[v] for v in sub if v in N}
    g.add_edges_from((v, v) for v in list(g)[::4])
    assert vko.square_clustering_fast(g) == fast


@pytest.mark.parametrize("n, seed", [(30, 7), (120, 8)])
def test_generalized_degree_against_sets(n, seed):
    g = seeded_graph(n, seed)
    N = nbrs(g)
    want = {u: dict(Counter(len((N[v] & N[u]) - {u}) for v in N[u])) for u in g}
    assert vko.generalized_degree_accel(g) == want
    sub = list(g)[::5] + ["absent"]
    got = vko.generalized_degree_accel_subset(g, sub)
    assert list(got) == sub and got == {u: want.get(u, {}) for u in sub}


@pytest.mark.parametrize("n, seed, p", [(30, 9, 1), (100, 10, 3), (60, 11, 6)])
def test_rich_club_and_s_metric_by_definition(n, seed, p):
    g = seeded_graph(n, seed, p=p)
    N = nbrs(g)
    deg = {v: degree(N, v) for v in g}
    edges = {frozenset((u, v)) for u in g for v in N[u] if u != v}
    want = {}
    for d in range(max(deg.values()) + 1):
        rich = {v for v in g if deg[v] > d}
        if len(rich) < 2 or not edges:
            break
        m = sum(1 for e in edges if e <= rich)
        want[d] = 2 * m / (len(rich) * (len(rich) - 1))
    assert vko.rich_club_coefficient(g) == want
    pairs = edges | {frozenset((v,)) for v in g if v in N[v]}
    exact = sum(deg[min(e)] * deg[max(e)] for e in pairs)
    assert vko.s_metric(g) == float(exact)
    hist = Counter(deg.values())
    assert vko.degree_histogram(g) == [hist.get(k, 0) for k in range(max(deg.values()) + 1)]


def definition_parameters(g):
    """Intersection array by scipy distances, None when the definition fails."""
    nodes = list(g)
    n = len(nodes)
    pos = {v: i for i, v in enumerate(nodes)}
    r, c = zip(*[(pos[u], pos[v]) for u in g for v in g.adj[u]]) if g.number_of_edges() else ((), ())
    dist = shortest_path(csr_matrix((np.ones(len(r)), (r, c)), shape=(n, n)), unweighted=True)
    if np.isinf(dist).any():
        return None
    D = int(dist.max())
    A = np.zeros((n, n), dtype=bool)
    A[list(r), list(c)] = True
    b, cc = [], []
    for i in range(D + 1):
        ups, downs = set(), set()
        for x, y in zip(*np.nonzero(dist == i)):
            ups.add(int((A[y] & (dist[x] == i + 1)).sum()))
            downs.add(int((A[y] & (dist[x] == i - 1)).sum()))
        if len(ups) > 1 or len(downs) > 1:
            return None
        b.append(ups.pop())
        cc.append(downs.pop())
    return b, cc


def definition_strongly_regular(g):
    nodes = list(g)
    N = nbrs(g)
    if len({len(N[v]) for v in nodes}) > 1:
        return False
    lam, mu = set(), set()
    for u, v in itertools.combinations(nodes, 2):
        (lam if v in N[u] else mu).add(len(N[u] & N[v]))
    return len(lam) <= 1 and len(mu) <= 1


def random_graph(n, seed):
    rnd = random.Random(seed)
    return [(u, v) for u, v in complete(n) if rnd.random() < 0.4]


DEFINITION_GRAPHS = [PETERSEN, CUBE, K33, ROOK3, TWO_TRIANGLES, circulant(8, [1, 2]), circulant(9, [1, 3]),
                     circulant(10, [1, 4]), circulant(13, [1, 3, 4]), cycle(7), cycle(8), complete(6),
                     random_graph(9, 1), random_graph(12, 2), random_graph(7, 3), CUBE + [(0, 7)]]


@pytest.mark.parametrize("edges", DEFINITION_GRAPHS)
def test_regularity_against_definition(edges):
    rnd = random.Random(len(edges))
    nodes = sorted({v for e in edges for v in e})
    rnd.shuffle(nodes)
    g = build(vko.Graph, edges, nodes)
    want = definition_parameters(g)
    assert vko.global_parameters_accel(g) == (None if want is None else tuple(want))
    assert vko.is_distance_regular(g) is (want is not None)
    assert vko.is_strongly_regular_accel(g) is definition_strongly_regular(g)
    degs = {len(g.adj[v]) for v in g}
    assert vko.is_regular(g) is (len(degs) == 1)
    assert vko.is_k_regular(g, len(g.adj[nodes[0]])) is (len(degs) == 1)
