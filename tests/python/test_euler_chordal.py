"""Eulerian tests, paths and circuits of the four classes; chordality, the
cliques and treewidth of chordal graphs; asteroidal triples. The documented
cases and texts first, then independent brute-force oracles on seeded
random graphs."""
import itertools
import random
from collections import Counter, deque

import pytest

import quorbel_plexanth._vko as vko
from plexanth.exception import (
    NodeNotFound,
    PlexanthError,
    PlexanthNotImplemented,
    PlexanthPointlessConcept,
)

cgse = vko.cgse
CLASSES = (vko.Graph, vko.DiGraph, vko.MultiGraph, vko.MultiDiGraph)
NULL = "Connectivity is undefined for the null graph."
NOT_EULERIAN = "G is not Eulerian."
NO_PATHS = "Graph has no Eulerian paths."
NOT_CHORDAL = "Input graph is not chordal."


def make(cls, edges=(), nodes=()):
    g = cls()
    g.add_nodes_from(nodes)
    g.add_edges_from(edges)
    return g


def state(g):
    return (list(g.nodes()), sorted(map(repr, g.edges(data=True))))


# ---------------------------------------------------------------------------
# Eulerian tests: the documented cases per class

TRIANGLE = [(0, 1), (1, 2), (2, 0)]


@pytest.mark.parametrize("cls, edges, nodes, expected", [
    # (is_eulerian, has_eulerian_path, is_semieulerian); an exception class stands for a raise
    (vko.Graph, [], [0], (True, True, False)),
    (vko.DiGraph, [], [0], (True, True, False)),
    (vko.MultiGraph, [], [0], (True, True, False)),
    (vko.MultiDiGraph, [], [0], (True, PlexanthNotImplemented, PlexanthNotImplemented)),
    (vko.Graph, TRIANGLE + [(0, 0)], [], (True, True, False)),
    (vko.Graph, TRIANGLE + [(2, 3)], [], (False, True, True)),
    (vko.Graph, TRIANGLE, [9], (False, False, False)),
    (vko.MultiGraph, [("a", "b"), ("a", "b")], [], (True, True, False)),
    (vko.MultiGraph, [("a", "b"), ("a", "b"), ("a", "b")], [], (False, True, True)),
    (vko.DiGraph, [("a", "b"), ("b", "c")], [], (False, True, True)),
    (vko.DiGraph, [("a", "b"), ("a", "c")], [], (False, False, False)),
    (vko.DiGraph, [("a", "b"), ("b", "a")], [], (True, True, False)),
    (vko.MultiDiGraph, [("a", "b"), ("b", "a"), ("a", "b"), ("b", "a")], [], (True, PlexanthNotImplemented, PlexanthNotImplemented)),
    (vko.MultiDiGraph, [("a", "b"), ("b", "a"), ("a", "b")], [], (False, PlexanthNotImplemented, PlexanthNotImplemented)),
])
def test_eulerian_tests_documented(cls, edges, nodes, expected):
    g = make(cls, edges, nodes)
    for fn, want in zip((vko.is_eulerian, vko.has_eulerian_path, vko.is_semieulerian), expected):
        if isinstance(want, bool):
            assert fn(g) is want, fn
        else:
            with pytest.raises(want, match="not implemented for multidigraph type"):
                fn(g)


def test_out_degree_two_over_in_degree_has_no_path():
    # a has out 2, in 0.
    assert vko.has_eulerian_path(make(vko.DiGraph, [("a", "b"), ("a", "c"), ("b", "c"), ("c", "d")])) is False


@pytest.mark.parametrize("cls", CLASSES)
def test_null_graph_is_refused_first(cls):
    for fn in (vko.is_eulerian, vko.has_eulerian_path, vko.is_semieulerian, vko.eulerian_circuit,
               vko.eulerian_path):
        with pytest.raises(PlexanthPointlessConcept, match=NULL):
            fn(cls())
    with pytest.raises(PlexanthPointlessConcept, match=NULL):
        vko.eulerian_path(cls(), source="nowhere")


@pytest.mark.parametrize("fn", [vko.is_eulerian, vko.has_eulerian_path, vko.is_semieulerian, vko.eulerian_circuit,
                                vko.eulerian_path, vko.is_chordal, vko.chordal_graph_cliques,
                                vko.chordal_graph_treewidth, vko.is_at_free_accel,
                                vko.find_asteroidal_triple_accel])
def test_non_graph_is_refused(fn):
    with pytest.raises(TypeError, match="expected Graph, DiGraph, MultiGraph, or MultiDiGraph"):
        fn([(0, 1)])


class OddDegreeView:
    def __init__(self, value):
        self.value = value

    def __getitem__(self, node):
        if isinstance(self.value, Exception):
            raise self.value
        return self.value


@pytest.mark.parametrize("value, raised", [(ValueError("boom"), ValueError), (-1, OverflowError), ("x", TypeError)])
def test_multigraph_path_test_reads_degrees_through_python(value, raised):
    class Probe(vko.MultiGraph):
        @property
        def degree(self):
            return OddDegreeView(value)

    g = make(Probe, [("a", "b"), ("a", "b")])
    with pytest.raises(raised):
        vko.has_eulerian_path(g)


# ---------------------------------------------------------------------------
# Eulerian paths and circuits: documented cases and the decisions on
# directed classes and parallel edges

@pytest.mark.parametrize("cls, edges, nodes, source, circuit", [
    (vko.Graph, TRIANGLE, [], None, [(0, 2), (2, 1), (1, 0)]),
    (vko.Graph, TRIANGLE, [], 1, [(1, 2), (2, 0), (0, 1)]),
    (vko.Graph, [(5, 5)], [], None, [(5, 5)]),
    (vko.Graph, [], [5], None, []),
    # Directed classes follow the arcs.
    (vko.DiGraph, TRIANGLE, [], None, [(0, 1), (1, 2), (2, 0)]),
    (vko.DiGraph, [("a", "b"), ("b", "a")], [], None, [("a", "b"), ("b", "a")]),
    (vko.DiGraph, [("a", "b"), ("b", "a")], [], "b", [("b", "a"), ("a", "b")]),
    (vko.MultiDiGraph, [("a", "b"), ("b", "a"), ("a", "b"), ("b", "a")], [], None,
     [("a", "b"), ("b", "a"), ("a", "b"), ("b", "a")]),
    # Every parallel edge is an edge of the walk.
    (vko.MultiGraph, [("a", "b"), ("a", "b")], [], None, [("a", "b"), ("b", "a")]),
    (vko.MultiGraph, [("a", "a"), ("a", "a")], [], None, [("a", "a"), ("a", "a")]),
])
def test_eulerian_circuit_documented(cls, edges, nodes, source, circuit):
    assert vko.eulerian_circuit(make(cls, edges, nodes), source=source) == circuit


@pytest.mark.parametrize("cls, edges, nodes, source, path", [
    (vko.Graph, TRIANGLE, [], None, [(0, 1), (1, 2), (2, 0)]),
    (vko.Graph, [("a", "b"), ("b", "c")], [], None, [("a", "b"), ("b", "c")]),
    (vko.Graph, [("a", "b"), ("b", "c")], [], "c", [("c", "b"), ("b", "a")]),
    (vko.Graph, [("a", "b"), ("b", "c")], [], "b", NO_PATHS),
    (vko.Graph, [(5, 5)], [], None, [(5, 5)]),
    (vko.Graph, [], [5], None, []),
    (vko.Graph, TRIANGLE, [9], None, NO_PATHS),
    (vko.DiGraph, [("a", "b"), ("b", "c")], [], None, [("a", "b"), ("b", "c")]),
    (vko.DiGraph, [("a", "b"), ("b", "c")], [], "a", [("a", "b"), ("b", "c")]),
    (vko.DiGraph, [("a", "b"), ("b", "c")], [], "b", NO_PATHS),
    (vko.DiGraph, TRIANGLE, [], None, [(0, 1), (1, 2), (2, 0)]),
    (vko.DiGraph, [("a", "b"), ("a", "c")], [], None, NO_PATHS),
    (vko.MultiGraph, [("a", "b"), ("a", "b")], [], None, [("a", "b"), ("b", "a")]),
    (vko.MultiGraph, [("a", "b"), ("a", "b"), ("b", "c")], [], None, None),
])
def test_eulerian_path_documented(cls, edges, nodes, source, path):
    g = make(cls, edges, nodes)
    if path is None:  # a path along all three edges, checked by the oracle below
        check_tour(g, vko.eulerian_path(g), closed=False)
    elif isinstance(path, str):
        with pytest.raises(PlexanthError, match=path):
            vko.eulerian_path(g, source=source)
    else:
        assert vko.eulerian_path(g, source=source) == path


@pytest.mark.parametrize("cls, edges, nodes", [
    (vko.Graph, TRIANGLE, [9]),
    (vko.Graph, [(0, 1)], []),
    (vko.DiGraph, [("a", "b"), ("a", "c"), ("b", "c")], []),
    (vko.DiGraph, [("a", "b"), ("b", "c")], []),
    (vko.MultiGraph, [("a", "b"), ("a", "b"), ("a", "b")], []),
    (vko.MultiDiGraph, [("a", "b"), ("b", "a"), ("a", "b")], []),
])
def test_eulerian_circuit_refuses(cls, edges, nodes):
    with pytest.raises(PlexanthError, match=NOT_EULERIAN):
        vko.eulerian_circuit(make(cls, edges, nodes))


def test_refusal_order_and_texts():
    md = make(vko.MultiDiGraph, [(0, 1), (1, 0)])
    with pytest.raises(NodeNotFound, match="Source 7 is not in G"):
        vko.eulerian_path(md, source=7)
    with pytest.raises(PlexanthNotImplemented, match="not implemented for multigraph type"):
        vko.eulerian_path(md)
    with pytest.raises(NodeNotFound, match="Source 'x' is not in G"):
        vko.eulerian_circuit(make(vko.Graph, TRIANGLE), source="x")
    with pytest.raises(NodeNotFound, match=r"Source \[1\] is not in G"):
        vko.eulerian_circuit(make(vko.Graph, TRIANGLE), source=[1])


def eulerian_witnesses(fn):
    result, witnesses = cgse.collect_witnesses(fn)
    return result, [w for w in witnesses if w.dominant_term == "m"]


@pytest.mark.parametrize("cls, edges, nodes", [
    (vko.Graph, TRIANGLE + [(0, 3), (3, 4), (4, 0)], []),
    (vko.DiGraph, TRIANGLE + [(0, 3), (3, 0)], []),
    (vko.MultiGraph, [(0, 1), (0, 1), (1, 2), (1, 2)], []),
    (vko.MultiDiGraph, [(0, 1), (1, 0), (0, 1), (1, 0)], []),
    (vko.Graph, [], [1]),
])
def test_circuit_witness_counts_its_pairs(cls, edges, nodes):
    g = make(cls, edges, nodes)
    circuit, ws = eulerian_witnesses(lambda: vko.eulerian_circuit(g))
    assert [(w.n, w.m, w.observed_count) for w in ws] == [(len(nodes) + len(set(sum(map(list, edges), []))),
                                                           len(edges), len(circuit))]
    assert ws[0].policy == cgse.TieBreakPolicy.insertion_order()
    # The same walk gives the same trace.
    assert eulerian_witnesses(lambda: vko.eulerian_circuit(g))[1][0].decision_path_hash == ws[0].decision_path_hash


def test_circuit_witness_of_a_refusal():
    # The kernel runs and answers no: one witness without decisions.
    g = make(vko.Graph, [(0, 1), (1, 2), (2, 3), (3, 0), (0, 2)])
    _, witnesses = cgse.collect_witnesses(lambda: pytest.raises(PlexanthError, vko.eulerian_circuit, g))
    assert [(w.observed_count, w.m) for w in witnesses] == [(0, 5)]
    # Refused before the kernel runs (an isolated node): no witness.
    iso = make(vko.Graph, TRIANGLE, [9])
    _, witnesses = cgse.collect_witnesses(lambda: pytest.raises(PlexanthError, vko.eulerian_circuit, iso))
    assert witnesses == []


# ---------------------------------------------------------------------------
# Eulerian oracles on seeded graphs of all four classes

def random_graph(cls, rng, n, m, loops=True):
    g = cls()
    g.add_nodes_from(range(n))
    for _ in range(m):
        u, v = rng.randrange(n), rng.randrange(n)
        if u == v and not loops:
            continue
        g.add_edge(u, v)
    return g


def edge_multiset(g):
    directed = g.is_directed()
    return Counter((u, v) if directed else frozenset((u, v)) for u, v, *_ in g.edges(keys=True) if True) \
        if g.is_multigraph() else Counter((u, v) if directed else frozenset((u, v)) for u, v in g.edges())


def check_tour(g, tour, closed, source=None):
    assert all(type(t) is tuple and len(t) == 2 for t in tour)
    directed = g.is_directed()
    got = Counter((u, v) if directed else frozenset((u, v)) for u, v in tour)
    assert got == edge_multiset(g)
    for (_, b), (c, _) in zip(tour, tour[1:]):
        assert b == c
    if tour and closed:
        assert tour[0][0] == tour[-1][1]
    if tour and source is not None:
        assert tour[0][0] == source


def connected_all(g):
    nodes = list(g.nodes())
    adj = {u: set() for u in nodes}
    for u, v, *_ in g.edges():
        adj[u].add(v)
        adj[v].add(u)
    seen, todo = {nodes[0]}, [nodes[0]]
    while todo:
        for y in adj[todo.pop()]:
            if y not in seen:
                seen.add(y)
                todo.append(y)
    return len(seen) == len(nodes)


def strongly_connected_all(g):
    nodes = list(g.nodes())

    def reach(rev):
        seen, todo = {nodes[0]}, [nodes[0]]
        while todo:
            x = todo.pop()
            for u, v, *_ in g.edges():
                a, b = (v, u) if rev else (u, v)
                if a == x and b not in seen:
                    seen.add(b)
                    todo.append(b)
        return len(seen) == len(nodes)
    return reach(False) and reach(True)


def oracle(g):
    """(is_eulerian, has_eulerian_path) from degrees and connectivity."""
    if g.is_directed():
        out, inn = Counter(), Counter()
        for u, v, *_ in (g.edges(keys=True) if g.is_multigraph() else g.edges()):
            out[u] += 1
            inn[v] += 1
        diff = Counter(out[x] - inn[x] for x in g.nodes())
        balanced = set(diff) <= {0}
        circuit = balanced and strongly_connected_all(g)
        path = circuit or (set(diff) <= {-1, 0, 1} and diff[1] <= 1 and diff[-1] <= 1 and connected_all(g))
        return circuit, path
    deg = Counter()
    for u, v, *_ in (g.edges(keys=True) if g.is_multigraph() else g.edges()):
        deg[u] += 1
        deg[v] += 1
    odd = sum(deg[x] % 2 for x in g.nodes())
    joined = connected_all(g) and (len(g) < 2 or all(deg[x] for x in g.nodes()))
    return odd == 0 and joined, odd in (0, 2) and joined


@pytest.mark.parametrize("cls", CLASSES)
def test_eulerian_oracle(cls):
    rng = random.Random(78)
    seen = Counter()
    for trial in range(250):
        n = rng.randrange(1, 6)
        g = random_graph(cls, rng, n, rng.randrange(0, 9))
        if trial % 3 == 0:  # cycles make Eulerian graphs common
            g.add_edges_from(zip(range(n), list(range(1, n)) + [0]))
        circuit, path = oracle(g)
        seen[circuit, path] += 1
        assert vko.is_eulerian(g) is circuit
        if cls is not vko.MultiDiGraph:
            assert vko.has_eulerian_path(g) is path
            assert vko.is_semieulerian(g) is (path and not circuit)
        before = state(g)
        if circuit:
            check_tour(g, vko.eulerian_circuit(g), closed=True)
            src = rng.choice(list(g.nodes()))
            check_tour(g, vko.eulerian_circuit(g, source=src), closed=True, source=src if g.size() else None)
        else:
            with pytest.raises(PlexanthError, match=NOT_EULERIAN):
                vko.eulerian_circuit(g)
        if cls is not vko.MultiDiGraph:
            if path:
                check_tour(g, vko.eulerian_path(g), closed=False)
            else:
                with pytest.raises(PlexanthError, match=NO_PATHS):
                    vko.eulerian_path(g)
        assert state(g) == before
    assert min(seen.values()) > 5, seen


def walk_model(g, start, path):
    """The tour the walk takes, modelled: (neighbour, edge id) rows with ids
    in node, row and key order (undirected: an edge in both rows, dealt from
    the endpoint earlier in node order; directed: arcs in predecessor rows),
    Hierholzer's walk from `start`, its nodes in finishing order read forwards
    (an undirected path: backwards)."""
    nodes = list(g.nodes())
    index = {u: i for i, u in enumerate(nodes)}
    rows = {u: [] for u in nodes}
    ids = 0
    for u in nodes:
        for v, data in (g.succ if g.is_directed() else g.adj)[u].items():
            for _ in (data if g.is_multigraph() else [None]):
                if g.is_directed():
                    rows[v].append((u, ids))
                elif index[v] >= index[u]:
                    rows[u].append((v, ids))
                    if v != u:
                        rows[v].append((u, ids))
                else:
                    continue
                ids += 1
    used, pos, stack, finished = set(), Counter(), [start], []
    while stack:
        x = stack[-1]
        while pos[x] < len(rows[x]) and rows[x][pos[x]][1] in used:
            pos[x] += 1
        if pos[x] < len(rows[x]):
            y, i = rows[x][pos[x]]
            used.add(i)
            stack.append(y)
        else:
            finished.append(stack.pop())
    if path and not g.is_directed():
        finished.reverse()
    return list(zip(finished, finished[1:]))


def path_start(g):
    if g.is_directed():
        if vko.is_eulerian(g):
            return next(iter(g))
        return next(u for u in g if g.in_degree[u] == g.out_degree[u] + 1)
    return next((u for u in g if g.degree[u] % 2), next(iter(g)))


@pytest.mark.parametrize("cls", CLASSES)
def test_tours_follow_the_walk_model(cls):
    rng = random.Random(121)
    tours = Counter()
    for _ in range(120):
        n = rng.randrange(1, 7)
        g = random_graph(cls, rng, n, rng.randrange(0, 12))
        g.add_edges_from(zip(range(n), list(range(1, n)) + [0]))
        if vko.is_eulerian(g):
            tours["circuit"] += 1
            src = rng.choice(list(g))
            assert vko.eulerian_circuit(g) == walk_model(g, next(iter(g)), False)
            assert vko.eulerian_circuit(g, source=src) == walk_model(g, src, False)
        if cls is not vko.MultiDiGraph and vko.has_eulerian_path(g):
            tours["path"] += 1
            assert vko.eulerian_path(g) == walk_model(g, path_start(g), True)
    assert tours["circuit"] > 5 and (tours["path"] > 10 or cls is vko.MultiDiGraph), tours


# ---------------------------------------------------------------------------
# Chordality, cliques, treewidth: documented cases

C4 = [("a", "b"), ("b", "c"), ("c", "d"), ("d", "a")]


@pytest.mark.parametrize("edges, nodes, chordal, cliques, width", [
    ([], [], True, [], ValueError),
    ([], [1, 2, 3], True, [[1], [2], [3]], 0),
    ([(0, 1), (1, 2), (2, 0)], [], True, [[0, 1, 2]], 2),
    ([(0, 1), (1, 2)], [3], True, [[3], [0, 1], [1, 2]], 1),  # components in node order
    ([("a", "b"), ("b", "c")], [], True, [["a", "b"], ["b", "c"]], 1),
    ([("a", "b"), ("b", "c"), ("c", "a"), ("c", "d")], [], True, [["a", "b", "c"], ["c", "d"]], 2),
    ([(9, 10)], [], True, [[10, 9]], 1),
    (C4, [], False, [], PlexanthError),
    (C4 + [("a", "c")], [], True, [["a", "b", "c"], ["a", "c", "d"]], 2),
    (C4 + [("d", "e")], [], False, [], PlexanthError),
    (list(itertools.combinations(range(5), 2)), [], True, [[0, 1, 2, 3, 4]], 4),
])
def test_chordal_documented(edges, nodes, chordal, cliques, width):
    g = make(vko.Graph, edges, nodes)
    assert vko.is_chordal(g) is chordal
    assert vko.chordal_graph_cliques(g) == cliques
    if isinstance(width, int):
        assert vko.chordal_graph_treewidth(g) == width
    else:
        with pytest.raises(width, match="max\\(\\) iterable argument is empty" if width is ValueError else NOT_CHORDAL):
            vko.chordal_graph_treewidth(g)


def test_chordal_small_graphs_and_self_loops():
    assert vko.is_chordal(make(vko.Graph, [(0, 1), (1, 2), (2, 0), (0, 0)])) is True
    loop = make(vko.Graph, [(0, 1), (1, 2)], [])
    loop.add_edge(7, 7)
    assert vko.is_chordal(loop) is True
    for fn in (vko.chordal_graph_cliques, vko.chordal_graph_treewidth):
        with pytest.raises(PlexanthError, match=NOT_CHORDAL):
            fn(loop)
    cycle = make(vko.Graph, C4)
    cycle.add_edge("a", "a")
    assert vko.is_chordal(cycle) is False


def test_chordal_classes():
    multi = make(vko.MultiGraph, [(0, 1), (0, 1), (1, 2), (2, 0), (2, 3)])
    simple = make(vko.Graph, [(0, 1), (1, 2), (2, 0), (2, 3)])
    assert vko.chordal_graph_cliques(multi) == vko.chordal_graph_cliques(simple) == [[0, 1, 2], [2, 3]]
    assert vko.chordal_graph_treewidth(multi) == 2
    for cls in (vko.MultiGraph, vko.MultiDiGraph):
        with pytest.raises(PlexanthNotImplemented, match="not implemented for multigraph type"):
            vko.is_chordal(make(cls, [(0, 1)]))
    with pytest.raises(PlexanthNotImplemented, match="not implemented for directed type"):
        vko.is_chordal(make(vko.DiGraph, [(0, 1)]))
    for cls in (vko.DiGraph, vko.MultiDiGraph):
        for fn in (vko.chordal_graph_cliques, vko.chordal_graph_treewidth):
            with pytest.raises(PlexanthNotImplemented, match="not implemented for directed type"):
                fn(cls())
    with pytest.raises(ValueError, match="max\\(\\) iterable argument is empty"):
        vko.chordal_graph_treewidth(vko.MultiGraph())


# ---------------------------------------------------------------------------
# Chordality oracles

def adjacency(g):
    adj = {u: set() for u in g.nodes()}
    for u, v in g.edges():
        if u != v:
            adj[u].add(v)
            adj[v].add(u)
    return adj


def chordal_by_elimination(adj):
    """Repeatedly remove a node whose neighbours form a clique."""
    adj = {u: set(vs) for u, vs in adj.items()}
    while adj:
        for u, vs in adj.items():
            if all(b in adj[a] for a, b in itertools.combinations(vs, 2)):
                break
        else:
            return False
        for v in adj.pop(u):
            adj[v].discard(u)
    return True


def maximal_cliques(adj):
    nodes = list(adj)
    cliques = []
    for r in range(len(nodes), 0, -1):
        for c in itertools.combinations(nodes, r):
            if all(b in adj[a] for a, b in itertools.combinations(c, 2)) and \
                    not any(set(c) < set(k) for k in cliques):
                cliques.append(c)
    return sorted(sorted(c, key=repr) for c in cliques)


def random_chordalish(rng, n):
    """Random k-tree-like graphs (chordal) with a few extra edges (often not)."""
    g = vko.Graph()
    g.add_nodes_from(rng.sample(range(20), n))
    nodes = list(g.nodes())
    k = rng.randrange(1, 4)
    for i in range(1, n):
        base = rng.sample(nodes[:i], min(k, i))
        clique = [base[0]] + [x for x in base[1:] if g.has_edge(base[0], x) or rng.random() < 0.3]
        for x in clique[:k]:
            if rng.random() < 0.9:
                g.add_edge(nodes[i], x)
    for _ in range(rng.randrange(0, 3)):
        g.add_edge(rng.choice(nodes), rng.choice(nodes))
    return g


def test_chordal_oracle():
    rng = random.Random(150)
    kinds = Counter()
    for _ in range(300):
        g = random_chordalish(rng, rng.randrange(1, 8))
        adj = adjacency(g)
        chordal = chordal_by_elimination(adj)
        kinds[chordal] += 1
        assert vko.is_chordal(g) is chordal
        loops = any(u == v for u, v in g.edges())
        if loops:
            with pytest.raises(PlexanthError, match=NOT_CHORDAL):
                vko.chordal_graph_cliques(g)
            continue
        cliques = vko.chordal_graph_cliques(g)
        if not chordal:
            assert cliques == []
            with pytest.raises(PlexanthError, match=NOT_CHORDAL):
                vko.chordal_graph_treewidth(g)
            continue
        assert sorted(sorted(c, key=repr) for c in cliques) == maximal_cliques(adj)
        assert vko.chordal_graph_treewidth(g) == max(len(c) for c in cliques) - 1
    assert kinds[True] > 50 and kinds[False] > 20, kinds


# ---------------------------------------------------------------------------
# Asteroidal triples

def subdivided_claw():
    g = vko.Graph()
    g.add_nodes_from(["c", "a1", "a2", "b1", "b2", "d1", "d2"])
    g.add_edges_from([("c", "a1"), ("a1", "a2"), ("c", "b1"), ("b1", "b2"), ("c", "d1"), ("d1", "d2")])
    return g


@pytest.mark.parametrize("g, triple", [
    (vko.Graph(), None),
    (make(vko.Graph, [(0, 1)]), None),
    (make(vko.Graph, [], [0, 1, 2]), None),
    (make(vko.Graph, [(i, i + 1) for i in range(4)]), None),
    (make(vko.Graph, [(i, (i + 1) % 5) for i in range(5)]), None),
    (make(vko.Graph, list(itertools.combinations(range(5), 2))), None),
    (make(vko.Graph, [(i, (i + 1) % 6) for i in range(6)]), (0, 2, 4)),
    (make(vko.Graph, [(i, (i + 1) % 6) for i in range(6)] + [(0, 0), (3, 3)]), (0, 2, 4)),
    (make(vko.DiGraph, [(i, (i + 1) % 6) for i in range(6)]), (0, 2, 4)),
    (make(vko.MultiGraph, [(i, (i + 1) % 6) for i in range(6)] * 2), (0, 2, 4)),
    (make(vko.MultiDiGraph, [(i, (i + 1) % 6) for i in range(6)]), (0, 2, 4)),
    (subdivided_claw(), ("a2", "b2", "d2")),
])
def test_asteroidal_documented(g, triple):
    assert vko.find_asteroidal_triple_accel(g) == triple
    assert vko.is_at_free_accel(g) is (triple is None)


def brute_triple(g):
    adj = adjacency(g)
    nodes = list(g.nodes())

    def joined_avoiding(a, b, c):
        blocked = adj[c] | {c}
        seen, todo = {a}, deque([a])
        while todo:
            x = todo.popleft()
            if x == b:
                return True
            for y in adj[x] - blocked - seen:
                seen.add(y)
                todo.append(y)
        return False
    for u, v, w in itertools.combinations(nodes, 3):
        if v in adj[u] or w in adj[u] or w in adj[v]:
            continue
        if joined_avoiding(u, v, w) and joined_avoiding(u, w, v) and joined_avoiding(v, w, u):
            return (u, v, w)
    return None


def test_asteroidal_oracle():
    rng = random.Random(152)
    found = 0
    for _ in range(150):
        # Random trees with a few extra edges: long legs make triples.
        n = rng.randrange(1, 12)
        g = vko.Graph()
        g.add_nodes_from(rng.sample(range(30), n))
        nodes = list(g.nodes())
        g.add_edges_from((nodes[i], rng.choice(nodes[:i])) for i in range(1, n))
        for _ in range(rng.randrange(0, 3)):
            g.add_edge(rng.choice(nodes), rng.choice(nodes))
        want = brute_triple(g)
        found += want is not None
        assert vko.find_asteroidal_triple_accel(g) == want
        assert vko.is_at_free_accel(g) is (want is None)
    assert found > 10


def test_component_table_too_large_is_a_memory_error():
    g = vko.Graph()
    g.add_nodes_from(range(40000))
    with pytest.raises(MemoryError):
        vko.is_at_free_accel(g)
    assert len(g) == 40000
