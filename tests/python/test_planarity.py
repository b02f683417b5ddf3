"""Planarity: the left-right test, planar embeddings, Euler's bound and
Kuratowski subgraphs. The documented cases as tables, then certificates on
seeded graphs of all four classes: every planar answer comes with a rotation
system that passes Euler's face count, every non-planar one with a subgraph
of the projection that is a subdivision of K5 or K3,3."""
import itertools
import random

import pytest

import quorbel_plexanth._vko as vko

CLASSES = (vko.Graph, vko.DiGraph, vko.MultiGraph, vko.MultiDiGraph)
NOT_A_GRAPH = "expected Graph, DiGraph, MultiGraph, or MultiDiGraph"


def graph(edges=(), nodes=(), cls=vko.Graph):
    g = cls()
    g.add_nodes_from(nodes)
    g.add_edges_from(edges)
    return g


def state(g):
    return (list(g.nodes(data=True)), list(map(repr, g.edges(data=True))), dict(g.graph))


def complete(n):
    return list(itertools.combinations(range(n), 2))


K5 = complete(5)
K33 = [(a, b) for a in range(3) for b in range(3, 6)]
PETERSEN = (
    [(i, (i + 1) % 5) for i in range(5)] + [(i, i + 5) for i in range(5)] + [(5 + i, 5 + (i + 2) % 5) for i in range(5)]
)
OCTAHEDRON = [(a, b) for a, b in complete(6) if (a, b) not in ((0, 1), (2, 3), (4, 5))]


def grid(r, c):
    return [((i, j), (i + 1, j)) for i in range(r - 1) for j in range(c)] + [
        ((i, j), (i, j + 1)) for i in range(r) for j in range(c - 1)
    ]


def wheel(n):
    return [(0, i) for i in range(1, n)] + [(i, i % (n - 1) + 1) for i in range(1, n)]


def stacked_triangulation(n, rng):
    """A random maximal planar graph: a triangle, then each new node put in a
    random face and joined to its three corners."""
    edges = [(0, 1), (1, 2), (0, 2)]
    faces = [(0, 1, 2), (0, 1, 2)]
    for v in range(3, n):
        a, b, c = faces.pop(rng.randrange(len(faces)))
        edges += [(a, v), (b, v), (c, v)]
        faces += [(a, b, v), (b, c, v), (a, c, v)]
    return edges


# ---- the left-right test ----

PLANARITY_CASES = [
    ("empty", [], (), True),
    ("one node with a loop", [(0, 0)], (), True),
    ("K4 with loops", complete(4) + [(i, i) for i in range(4)], (), True),
    ("K5", K5, (), False),
    ("K3,3", K33, (), False),
    ("Petersen", PETERSEN, (), False),
    ("tree", [(i, (i - 1) // 2) for i in range(1, 40)], (), True),
    ("cycle", [(i, (i + 1) % 12) for i in range(12)], (), True),
    ("grid", grid(6, 7), (), True),
    ("wheel", wheel(12), (), True),
    ("planar components", wheel(6) + [(10 + a, 10 + b) for a, b in complete(4)], (), True),
    ("components, one K3,3", [(10 + a, 10 + b) for a, b in complete(4)] + [(20 + a, 20 + b) for a, b in K33], (), False),
    ("loops on every node", grid(3, 3) + [((i, j), (i, j)) for i in range(3) for j in range(3)], (), True),
    ("K5 less one edge, loops everywhere", K5[1:] + [(i, i) for i in range(5)], (), True),
    ("isolated nodes", [(0, 1), (1, 2)], range(8), True),
    ("octahedron", OCTAHEDRON, (), True),
    ("octahedron and one edge", OCTAHEDRON + [(0, 1)], (), False),
]


@pytest.mark.parametrize("fn", (vko.is_planar_lr, vko.is_planar))
@pytest.mark.parametrize("name, edges, nodes, expected", PLANARITY_CASES, ids=[c[0] for c in PLANARITY_CASES])
def test_planarity_cases(fn, name, edges, nodes, expected):
    for cls in CLASSES:
        assert fn(graph(edges, nodes, cls)) is expected, cls.__name__


@pytest.mark.parametrize(
    "cls, edges, expected",
    [
        (vko.MultiGraph, K33 + K33, False),
        (vko.MultiGraph, [(0, 1), (1, 2), (2, 0)] * 2, True),
        (vko.DiGraph, K33 + [(b, a) for a, b in K33], False),
        (vko.DiGraph, [(0, 1), (1, 0), (1, 2), (2, 1), (2, 0), (0, 2)], True),
        (vko.MultiDiGraph, (K5[1:] + [(b, a) for a, b in K5[1:]]) * 2, True),
    ],
)
def test_projections(cls, edges, expected):
    g = graph(edges, cls=cls)
    assert vko.is_planar_lr(g) is expected
    assert vko.is_planar(g) is expected
    assert (vko.planar_embedding_data(g) is None) is (not expected)


# ---- embeddings ----

@pytest.mark.parametrize(
    "edges, nodes, expected",
    [
        ([], (), []),
        ([], ("a",), [("a", [])]),
        ([("a", "b")], (), [("a", ["b"]), ("b", ["a"])]),
        ([("a", "b"), ("b", "b")], (), [("a", ["b"]), ("b", ["a"])]),
        ([(0, 1), (1, 2), (2, 0)], (), [(0, [1, 2]), (1, [0, 2]), (2, [1, 0])]),
        (complete(4), (), [(0, [1, 3, 2]), (1, [0, 2, 3]), (2, [1, 0, 3]), (3, [2, 0, 1])]),
        ([(0, 1), (1, 2)], (), [(0, [1]), (1, [0, 2]), (2, [1])]),
        ([(0, 1), (1, 2)], (5, 0, 7), [(5, []), (0, [1]), (7, []), (1, [0, 2]), (2, [1])]),
        (K5, (), None),
        (K33, (), None),
    ],
)
def test_embedding_cases(edges, nodes, expected):
    assert vko.planar_embedding_data(graph(edges, nodes)) == expected


@pytest.mark.parametrize("cls", CLASSES[1:])
def test_embedding_of_projection_uses_callers_nodes(cls):
    a, b, c, d = ("a", 1), ("b", 2), ("c", 3), frozenset({4})
    edges = [(a, b), (b, c), (c, a), (c, d), (d, a)]
    g = graph(edges + [(b, a), (d, d)], cls=cls)
    got = vko.planar_embedding_data(g)
    assert got == vko.planar_embedding_data(graph(edges + [(d, d)]))
    for node, row in got:
        assert any(node is n for n in g.nodes)
        assert all(any(w is n for n in g.nodes) for w in row)


# ---- Euler's bound and the Kuratowski subgraph ----

@pytest.mark.parametrize(
    "cls, edges, nodes, expected",
    [
        (vko.Graph, K5, (), True),
        (vko.Graph, K5 + [(0, 0)], (), False),
        (vko.Graph, K5[1:] + [(0, 0)], (), False),
        (vko.Graph, K33, (), False),
        (vko.Graph, PETERSEN, (), False),
        (vko.Graph, [(0, 1), (0, 0), (1, 1)], (), False),
        (vko.Graph, [], (), False),
        (vko.DiGraph, K5, (), None),
        (vko.MultiGraph, K5, (), None),
        (vko.MultiDiGraph, K5, (), None),
    ],
)
def test_planarity_euler_reject(cls, edges, nodes, expected):
    assert vko.planarity_euler_reject(graph(edges, nodes, cls)) is expected


def test_is_planar_is_exact():
    # K3,3 and the Petersen graph lie within Euler's bound; a self-loop
    # never crosses, so it does not count towards the bound.
    assert vko.is_planar(graph(K33)) is False
    assert vko.is_planar(graph(PETERSEN)) is False
    assert vko.is_planar(graph(K5[1:] + [(0, 0)])) is True


@pytest.mark.parametrize(
    "edges, nodes, expected_nodes, expected_edges",
    [
        (K5, (), list(range(5)), K5),
        (K33, (), [0, 3, 4, 5, 1, 2], [(0, 3), (0, 4), (0, 5), (3, 1), (3, 2), (4, 1), (4, 2), (5, 1), (5, 2)]),
        (K5 + [(0, 9), (2, 2)], (9,), list(range(5)), K5),
        (grid(4, 4), (), None, None),
        ([], (), None, None),
    ],
)
def test_kuratowski_cases(edges, nodes, expected_nodes, expected_edges):
    h = vko.kuratowski_subgraph(graph(edges, nodes))
    if expected_nodes is None:
        assert h is None
        return
    assert list(h.nodes) == expected_nodes
    assert sorted(map(sorted, h.edges)) == sorted(map(sorted, expected_edges))


def test_kuratowski_of_petersen_is_a_k33_subdivision():
    h = vko.kuratowski_subgraph(graph(PETERSEN))
    degrees = sorted(d for _, d in h.degree())
    assert degrees.count(3) == 6 and set(degrees) <= {2, 3}
    assert subdivided(h) == "K3,3"


@pytest.mark.parametrize("cls", CLASSES)
def test_kuratowski_result_graph(cls):
    nodes = [("n", i) for i in range(6)]
    g = cls()
    for i, n in enumerate(nodes):
        g.add_node(n, colour=i)
    for a, b in K33:
        g.add_edge(nodes[a], nodes[b], weight=a + b)
    g.graph["name"] = "k33"
    before = state(g)
    h = vko.kuratowski_subgraph(g)
    assert type(h) is vko.Graph
    assert all(any(n is m for m in nodes) for n in h.nodes)
    assert all(d == {} for _, d in h.nodes(data=True))
    assert all(d == {} for _, _, d in h.edges(data=True))
    assert h.graph == {}
    h.remove_node(nodes[0])
    h.nodes[nodes[1]]["x"] = 1
    assert state(g) == before


@pytest.mark.parametrize("fn", (vko.is_planar_lr, vko.is_planar, vko.planar_embedding_data,
                                vko.planarity_euler_reject, vko.kuratowski_subgraph))
def test_refusals_change_nothing(fn):
    for bad in (None, 42, "graph", [(0, 1)]):
        with pytest.raises(TypeError, match=NOT_A_GRAPH):
            fn(bad)
    with pytest.raises(TypeError):
        fn()
    fn(g=graph([(0, 1)]))
    for cls in CLASSES:
        g = graph(K33 + [(0, 0)], cls=cls)
        g.add_node("x", size=3)
        before = state(g)
        fn(g)
        assert state(g) == before


# ---- certificates on seeded graphs ----

def projection(g):
    return {frozenset(e) for e in g.edges() if e[0] != e[1]}


def faces(rotation):
    """The number of faces traced by the rotation system: the dart (u, v) is
    followed by (v, w), w the neighbour after u in v's clockwise order."""
    succ = {}
    for v, row in rotation.items():
        for i, w in enumerate(row):
            succ[(v, w)] = row[(i + 1) % len(row)]
    seen, count = set(), 0
    for dart in succ:
        if dart in seen:
            continue
        count += 1
        while dart not in seen:
            seen.add(dart)
            u, v = dart
            dart = (v, succ[(v, u)])
    return count


def components(nodes, edges):
    parent = {v: v for v in nodes}

    def find(v):
        while parent[v] != v:
            parent[v] = parent[parent[v]]
            v = parent[v]
        return v

    for e in edges:
        a, b = tuple(e)
        parent[find(a)] = find(b)
    return len({find(v) for v in nodes})


def check_embedding(g, emb):
    edges = projection(g)
    assert [v for v, _ in emb] == list(g.nodes)
    rotation = {v: row for v, row in emb if row}
    half = [frozenset((v, w)) for v, row in emb for w in row]
    assert len(half) == 2 * len(edges) and set(half) == edges
    for v, row in emb:
        assert len(set(row)) == len(row) and v not in row
    used = list(rotation)
    assert len(used) - len(edges) + faces(rotation) == 2 * components(used, edges)


def subdivided(h):
    """'K5' or 'K3,3' when h is a subdivision of one of them, else None."""
    adj = {v: set() for v in h.nodes}
    for a, b in h.edges():
        assert a != b
        adj[a].add(b)
        adj[b].add(a)
    if any(len(s) < 2 for s in adj.values()):
        return None
    branch = {v for v, s in adj.items() if len(s) > 2}
    pairs, inner = set(), set()
    for b in branch:
        for nxt in adj[b]:
            prev, cur = b, nxt
            while cur not in branch:
                inner.add(cur)
                prev, cur = cur, next(w for w in adj[cur] if w != prev)
            if cur == b:
                return None
            pairs.add(frozenset((b, cur)))
    if inner != set(adj) - branch:
        return None  # a cycle of degree-two nodes apart from the rest
    npaths = sum(len(adj[b]) for b in branch) // 2
    if npaths != len(pairs):
        return None  # two paths between the same branch nodes
    if len(branch) == 5 and len(pairs) == 10:
        return "K5"
    if len(branch) == 6 and len(pairs) == 9 and all(len(adj[b]) == 3 for b in branch):
        side = {}
        start = next(iter(branch))
        side[start] = 0
        stack = [start]
        while stack:
            v = stack.pop()
            for p in pairs:
                if v in p:
                    (w,) = p - {v}
                    if w not in side:
                        side[w] = 1 - side[v]
                        stack.append(w)
                    elif side[w] == side[v]:
                        return None
        if len(side) == 6 and sorted(side.values()) == [0, 0, 0, 1, 1, 1]:
            return "K3,3"
    return None


def check_kuratowski(g):
    h = vko.kuratowski_subgraph(g)
    assert type(h) is vko.Graph
    assert projection(h) <= projection(g)
    assert subdivided(h) in ("K5", "K3,3")


def seeded_graph(rng, cls):
    n = rng.randint(1, 10)
    nodes = list(range(n))
    rng.shuffle(nodes)
    p = rng.choice((0.2, 0.4, 0.6, 0.8))
    edges = [(a, b) for a, b in itertools.combinations(nodes, 2) if rng.random() < p]
    edges += [(v, v) for v in nodes if rng.random() < 0.1]
    rng.shuffle(edges)
    edges = [(b, a) if rng.random() < 0.5 else (a, b) for a, b in edges]
    if cls in (vko.MultiGraph, vko.MultiDiGraph, vko.DiGraph):
        edges += [(b, a) for a, b in edges if rng.random() < 0.3]
    return graph(edges, nodes, cls)


def certify(g):
    answer = vko.is_planar_lr(g)
    assert vko.is_planar(g) is answer
    emb = vko.planar_embedding_data(g)
    if answer:
        check_embedding(g, emb)
    else:
        assert emb is None
        check_kuratowski(g)
    return answer


@pytest.mark.parametrize("cls", CLASSES)
def test_certificates_on_seeded_graphs(cls):
    rng = random.Random(2602 + CLASSES.index(cls))
    answers = [certify(seeded_graph(rng, cls)) for _ in range(120)]
    assert any(answers) and not all(answers)


def test_certificates_on_larger_graphs():
    rng = random.Random(5)
    for n in (8, 15, 30, 60):
        edges = stacked_triangulation(n, rng)
        nodes = list(range(n))
        rng.shuffle(nodes)
        rng.shuffle(edges)
        assert certify(graph(edges, nodes)) is True
        assert certify(graph(grid(n // 4 + 2, 5))) is True
        # A triangulation with a few edges swapped for random ones: mostly
        # non-planar within Euler's bound.
        for _ in range(3):
            kept = edges[: len(edges) - 4]
            extra = [tuple(rng.sample(range(n), 2)) for _ in range(4)]
            certify(graph(kept + extra, nodes))


def test_deep_graphs_do_not_exhaust_the_stack():
    n = 30_000
    ring = graph([(i, i + 1) for i in range(n - 1)] + [(0, n - 1), (0, n // 2)])
    assert vko.is_planar_lr(ring) is True
    check_embedding(ring, vko.planar_embedding_data(ring))
