"""Basic node and edge functions, degree-sequence tests, bipartite tests,
tournaments and the native greedy tour: the documented cases, then
independent oracles on seeded random graphs."""
import random
from collections import deque

import pytest

import quorbel_plexanth._vko as vko
from plexanth.exception import PlexanthError, PlexanthNotImplemented


def graph(edges=(), nodes=()):
    g = vko.Graph()
    g.add_nodes_from(nodes)
    g.add_edges_from(edges)
    return g


def canonical(node):
    """The canonical key of an int or str node (enough for these tests)."""
    if isinstance(node, str):
        return "str:%d:%s" % (len(node.encode()), node)
    return str(node)


def by_key(nodes):
    return sorted(nodes, key=lambda n: canonical(n).encode())


# ---- documented cases ----

@pytest.mark.parametrize(
    "edges, nodes, expected",
    [
        ([], [], 0.0),
        ([], ["a"], 0.0),
        ([("a", "b"), ("a", "a")], [], 2.0),
        ([("a", "b")], ["c"], 2 / 6),
    ],
)
def test_density(edges, nodes, expected):
    assert vko.density(graph(edges, nodes)) == expected


def test_density_formula_is_computed_like_the_interpreter():
    g = graph([(i, (i * 7) % 13) for i in range(13)])
    n, m = 13, g.number_of_edges()
    assert vko.density(g) == (m * 2.0) / float(n * (n - 1))


def test_is_empty():
    assert vko.is_empty(graph(nodes=[1, 2]))
    assert vko.is_empty(graph())
    assert not vko.is_empty(graph([(1, 1)]))


def test_isolates_and_counts():
    g = graph([(1, 2), (4, 4)], nodes=[3, 1, 2])
    assert vko.isolates(g) == [3]
    assert vko.number_of_isolates(g) == 1
    assert vko.is_isolate(g, 3) and not vko.is_isolate(g, 4) and not vko.is_isolate(g, 1)


def test_non_edges_example():
    g = graph([("b", "c")], nodes=["a", "b", "c"])
    assert vko.non_edges(g) == [("a", "b"), ("a", "c")]


def test_non_neighbors_examples():
    g = graph(nodes=[1, 2, 10])
    assert vko.non_neighbors(g, 5) == [1, 10, 2]
    g.add_edge(1, 2)
    assert vko.non_neighbors(g, 1) == [10]


def test_common_neighbors_examples():
    for order in ([("x", "b"), ("y", "b"), ("x", "a"), ("y", "a")], [("y", "a"), ("x", "a"), ("y", "b"), ("x", "b")]):
        g = graph(order)
        assert vko.common_neighbors(g, "x", "y") == ["a", "b"]
    g.add_edge("x", "x")
    g.add_edge("x", "y")
    assert vko.common_neighbors(g, "x", "y") == ["a", "b", "x"]
    assert vko.common_neighbors(g, "a", "a") == ["x", "y"]


def test_selfloop_functions():
    g = graph([("b", "b"), ("a", "c"), ("a", "a")], nodes=["a", "b"])
    assert vko.nodes_with_selfloops_accel(g) == ["a", "b"]
    assert vko.selfloop_edges_accel(g) == [("a", "a"), ("b", "b")]
    assert vko.number_of_selfloops_accel(g) == 2


@pytest.mark.parametrize(
    "call, exc, text",
    [
        (lambda g: vko.all_neighbors_directed_accel(g, 1), PlexanthError, "requires DiGraph"),
        (vko.multigraph_number_of_selfloops_accel, PlexanthNotImplemented, "not implemented for non-multigraph type"),
        (vko.is_tournament, PlexanthNotImplemented, "is_tournament is not defined for undirected graphs."),
        (vko.bipartite_sets, PlexanthError, "Graph is not bipartite."),
    ],
)
def test_class_and_shape_errors(call, exc, text):
    g = graph([(1, 2), (2, 3), (3, 1)])
    with pytest.raises(exc) as info:
        call(g)
    assert str(info.value) == text


def test_bipartite_examples():
    assert vko.is_bipartite(graph())
    assert not vko.is_bipartite(graph([(1, 2), (2, 3), (3, 1)]))
    assert not vko.is_bipartite(graph([(1, 1)]))
    assert vko.bipartite_sets(graph([(1, 2), (2, 3)])) == ([1, 3], [2])
    assert vko.bipartite_sets(graph([(9, 10)])) == ([10], [9])
    assert vko.bipartite_sets(graph([("b", "a")])) == (["a"], ["b"])
    assert vko.bipartite_sets(graph([(3, 4), (1, 2)])) == ([1, 3], [2, 4])
    assert vko.bipartite_sets(graph([(1, 2)], nodes=[5])) == ([1, 5], [2])
    assert vko.bipartite_sets(graph()) == ([], [])


@pytest.mark.parametrize(
    "fn, seq, expected",
    [
        (vko.is_graphical, [], True), (vko.is_graphical, [1, 1], True), (vko.is_graphical, [1], False),
        (vko.is_graphical, [2, 2], False), (vko.is_graphical, [3, 3, 3, 3], True),
        (vko.is_graphical, [3, 3, 1, 1], False), (vko.is_graphical, [0, 0, 0], True),
        (vko.is_graphical, [2, 2, 2], True), (vko.is_graphical, [4, 4, 4, 2, 2], False),
        (vko.is_digraphical, [], True), (vko.is_digraphical, [(1, 1), (1, 1)], True),
        (vko.is_digraphical, [(1, 0), (0, 1)], True), (vko.is_digraphical, [(1, 0), (1, 0)], False),
        (vko.is_digraphical, [(2, 1), (0, 1)], False), (vko.is_digraphical, [(1, 0), (1, 2), (0, 0)], False),
        (vko.is_multigraphical, [], True), (vko.is_multigraphical, [2, 2], True),
        (vko.is_multigraphical, [4, 2], False), (vko.is_multigraphical, [3, 3], True),
        (vko.is_multigraphical, [1, 2], False), (vko.is_multigraphical, [0], True),
        (vko.is_pseudographical, [], True), (vko.is_pseudographical, [3, 1], True),
        (vko.is_pseudographical, [1], False), (vko.is_pseudographical, [0], True),
    ],
)
def test_degree_sequence_examples(fn, seq, expected):
    assert fn(seq) is expected
    assert fn(tuple(seq)) is expected


@pytest.mark.parametrize("fn", [vko.is_graphical, vko.is_multigraphical, vko.is_pseudographical, vko.is_digraphical])
@pytest.mark.parametrize(
    "arg, exc, text",
    [
        ("12", TypeError, "argument 'sequence': Can't extract `str` to `Vec`"),
        ({1, 2}, TypeError, None),
        ((x for x in [1]), TypeError, None),
        ({1: 1}, TypeError, None),
    ],
)
def test_degree_sequence_conversion_errors(fn, arg, exc, text):
    with pytest.raises(exc) as info:
        fn(arg)
    if text:
        assert str(info.value) == text
    else:
        assert str(info.value).startswith("argument 'sequence': ")


@pytest.mark.parametrize("fn", [vko.is_graphical, vko.is_multigraphical, vko.is_pseudographical])
def test_degree_item_errors(fn):
    with pytest.raises(OverflowError):
        fn([1, -1])
    with pytest.raises(OverflowError):
        fn([2**64])
    with pytest.raises(TypeError) as info:
        fn([1.0])
    assert str(info.value).startswith("argument 'sequence': ")


def test_digraphical_item_errors():
    with pytest.raises(TypeError) as info:
        vko.is_digraphical([[1, 1]])
    assert str(info.value).startswith("argument 'sequence': ") and "list" in str(info.value)
    with pytest.raises(ValueError) as info:
        vko.is_digraphical([(1, 1, 1)])
    assert str(info.value) == "expected tuple of length 2, but got tuple of length 3"
    with pytest.raises(OverflowError):
        vko.is_digraphical([(1, -1)])


K4 = [("a", "b", 1), ("a", "c", 2), ("a", "d", 3), ("b", "c", 4), ("b", "d", 5), ("c", "d", 6)]


def weighted(edges, **over):
    g = vko.Graph()
    for u, v, w in edges:
        g.add_edge(u, v, weight=over.get(u + v, w))
    return g


def test_greedy_tsp_examples():
    assert vko.greedy_tsp_native(weighted(K4)) == ["a", "b", "c", "d", "a"]
    assert vko.greedy_tsp_native(weighted(K4), source="d") == ["d", "a", "b", "c", "d"]
    assert vko.greedy_tsp_native(weighted(K4), "weight", None) == ["a", "b", "c", "d", "a"]
    assert vko.greedy_tsp_native(weighted(K4, ac=1)) is None
    assert vko.greedy_tsp_native(weighted([e for e in K4 if e[:2] != ("c", "d")])) is None
    assert vko.greedy_tsp_native(weighted(K4, ab="2.5")) == ["a", "c", "b", "d", "a"]
    assert vko.greedy_tsp_native(weighted(K4, ad="heavy")) is None
    assert vko.greedy_tsp_native(weighted(K4), weight="missing") is None
    assert vko.greedy_tsp_native(weighted(K4), source="zz") is None
    assert vko.greedy_tsp_native(graph([(1, 2)])) is None
    assert vko.greedy_tsp_native(graph()) is None
    with pytest.raises(TypeError):
        vko.greedy_tsp_native(weighted(K4), weight=None)
    with pytest.raises(TypeError, match="expected Graph"):
        vko.greedy_tsp_native([])


# ---- oracles on seeded random graphs ----

def random_graph(rng, n, p, loops=True):
    nodes = list(range(n)) + ["s%d" % i for i in range(n // 3)]
    rng.shuffle(nodes)
    edges = []
    for i, u in enumerate(nodes):
        for v in nodes[i:] if loops else nodes[i + 1:]:
            if rng.random() < p:
                edges.append((u, v) if rng.random() < 0.5 else (v, u))
    rng.shuffle(edges)
    g = graph(edges, nodes)
    adj = {u: set() for u in nodes}
    for u, v in edges:
        adj[u].add(v)
        adj[v].add(u)
    return g, nodes, adj


def two_colouring(nodes, adj):
    colour = {}
    for start in by_key(nodes):
        if start in colour:
            continue
        colour[start] = 0
        queue = deque([start])
        while queue:
            x = queue.popleft()
            for y in adj[x]:
                if y not in colour:
                    colour[y] = 1 - colour[x]
                    queue.append(y)
                elif colour[y] == colour[x]:
                    return None
    return colour


SEEDS = range(12)


@pytest.mark.parametrize("seed", SEEDS)
def test_oracles_on_random_graphs(seed):
    rng = random.Random(seed)
    g, nodes, adj = random_graph(rng, rng.randint(0, 30), rng.choice([0.02, 0.08, 0.3]), loops=seed % 2 == 0)
    n = len(nodes)
    m = sum(len(a) + (u in a) for u, a in adj.items()) // 2
    assert vko.density(g) == (0.0 if n < 2 else (m * 2.0) / float(n * (n - 1)))
    assert vko.is_empty(g) == (m == 0)
    iso = [u for u in nodes if not adj[u]]
    assert vko.isolates(g) == iso and vko.number_of_isolates(g) == len(iso)
    assert [vko.is_isolate(g, u) for u in nodes] == [not adj[u] for u in nodes]
    assert vko.non_edges(g) == [(u, v) for i, u in enumerate(nodes) for v in nodes[i + 1:] if v not in adj[u]]
    for u in nodes[:5]:
        assert vko.non_neighbors(g, u) == by_key(x for x in nodes if x != u and x not in adj[u])
        for v in nodes[-3:]:
            assert vko.common_neighbors(g, u, v) == by_key(adj[u] & adj[v])
    loops = [u for u in nodes if u in adj[u]]
    assert vko.nodes_with_selfloops_accel(g) == loops
    assert vko.number_of_selfloops_accel(g) == len(loops)
    colour = two_colouring(nodes, adj)
    assert vko.is_bipartite(g) == (colour is not None)
    if colour is None:
        with pytest.raises(PlexanthError):
            vko.bipartite_sets(g)
    else:
        assert vko.bipartite_sets(g) == (
            by_key(u for u in nodes if colour[u] == 0),
            by_key(u for u in nodes if colour[u] == 1),
        )


@pytest.mark.parametrize("seed", SEEDS)
def test_bipartite_on_random_bipartite_graphs(seed):
    rng = random.Random(100 + seed)
    left = list(range(rng.randint(1, 15)))
    right = list(range(100, 100 + rng.randint(1, 15)))
    edges = [(u, v) for u in left for v in right if rng.random() < 0.3]
    nodes = left + right
    rng.shuffle(nodes)
    g = graph(edges, nodes)
    adj = {u: set() for u in nodes}
    for u, v in edges:
        adj[u].add(v)
        adj[v].add(u)
    colour = two_colouring(nodes, adj)
    assert vko.is_bipartite(g)
    assert vko.bipartite_sets(g) == (
        by_key(u for u in nodes if colour[u] == 0),
        by_key(u for u in nodes if colour[u] == 1),
    )


def havel_hakimi(seq):
    seq = sorted(seq, reverse=True)
    while seq and seq[0] > 0:
        d = seq.pop(0)
        if d > len(seq):
            return False
        for i in range(d):
            seq[i] -= 1
            if seq[i] < 0:
                return False
        seq.sort(reverse=True)
    return True


@pytest.mark.parametrize("seed", SEEDS)
def test_is_graphical_against_havel_hakimi(seed):
    rng = random.Random(200 + seed)
    for _ in range(200):
        n = rng.randint(0, 12)
        seq = [rng.randint(0, n) for _ in range(n)]
        expected = sum(seq) % 2 == 0 and havel_hakimi(seq)
        assert vko.is_graphical(seq) is expected, seq


@pytest.mark.parametrize("seed", SEEDS)
def test_multigraphical_and_pseudographical_against_construction(seed):
    # Degree sequences of random loopless multigraphs and of pseudographs are
    # accepted; sequences with an odd sum never are.
    rng = random.Random(300 + seed)
    n = rng.randint(2, 8)
    deg = [0] * n
    for _ in range(rng.randint(0, 20)):
        u, v = rng.sample(range(n), 2)
        deg[u] += 1
        deg[v] += 1
    assert vko.is_multigraphical(deg) and vko.is_pseudographical(deg)
    deg[0] += 2
    assert vko.is_pseudographical(deg)
    deg[0] += 1
    assert not vko.is_multigraphical(deg) and not vko.is_pseudographical(deg)
    # A loopless multigraph cannot carry one degree above all the others together.
    rest = deg[1:]
    assert not vko.is_multigraphical([sum(rest) + 2] + rest)
