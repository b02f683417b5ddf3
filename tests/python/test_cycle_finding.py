"""Cycle finding (node-order and row-order searches, keyed multigraph walks),
fundamental cycle bases, girth and elementary circuits: the documented
cases and texts, refusals, display objects, and Python models and
brute-force oracles on seeded graphs of the four classes."""
import heapq
import itertools
import math
import random

import pytest

import quorbel_plexanth._vko as vko
from graph_helpers import canonical_key
from plexanth.exception import PlexanthError, PlexanthNoCycle, PlexanthNotImplemented


def make(cls, edges=(), nodes=()):
    g = getattr(vko, cls)()
    g.add_nodes_from(nodes)
    for e in edges:
        g.add_edge(*e)
    return g


def no_cycle(g):
    with pytest.raises(PlexanthNoCycle, match=r"^No cycle found\.$"):
        vko.find_cycle(g)
    return "none"


# ---- documented cases ----

FIND_CYCLE_CASES = [
    ("Graph", [], [], "none"),
    ("Graph", [], [1, 2], "none"),
    ("Graph", [(1, 2), (2, 3), (2, 4)], [], "none"),
    ("DiGraph", [("a", "b"), ("a", "c"), ("c", "b")], [], "none"),
    ("DiGraph", [("a", "b"), ("c", "b")], ["a", "b", "c"], "none"),
    ("Graph", [("u", "u"), ("u", "v")], [], [("u", "u")]),
    ("DiGraph", [("a", "b"), ("b", "a")], [], [("a", "b"), ("b", "a")]),
    ("Graph", [("c", "a"), ("b", "c"), ("a", "b")], "abc", [("a", "b"), ("b", "c"), ("c", "a")]),
    ("Graph", [("a", "d"), ("d", "c"), ("c", "a"), ("a", "b"), ("b", "d")], "abcd", [("a", "b"), ("b", "d"), ("d", "a")]),
    ("DiGraph", [("a", "b"), ("b", "c"), ("c", "a")], [], [("a", "b"), ("b", "c"), ("c", "a")]),
    ("MultiGraph", [("a", "b"), ("a", "b")], [], "none"),
    ("MultiDiGraph", [("a", "b"), ("a", "b")], [], "none"),
    ("MultiGraph", [("u", "u")], [], [("u", "u")]),
    ("MultiDiGraph", [(1, 2), (2, 1), (2, 1)], [], [(1, 2), (2, 1)]),
]


@pytest.mark.parametrize("cls, edges, nodes, want", FIND_CYCLE_CASES)
def test_find_cycle_documented(cls, edges, nodes, want):
    g = make(cls, edges, nodes)
    if want == "none":
        no_cycle(g)
    else:
        assert vko.find_cycle(g) == want


SIMPLE_CASES = [
    ("Graph", [], [], None),
    ("Graph", [("a", "b"), ("b", "c")], [], None),
    ("DiGraph", [("a", "b"), ("a", "c"), ("c", "b")], [], None),
    ("Graph", [("u", "u")], [], [("u", "u")]),
    ("DiGraph", [("a", "b"), ("b", "a")], [], [("a", "b"), ("b", "a")]),
    ("Graph", [("a", "b"), ("b", "c"), ("c", "a")], "abc", [("a", "b"), ("b", "c"), ("c", "a")]),
    ("Graph", [("a", "d"), ("d", "c"), ("c", "a"), ("a", "b"), ("b", "d")], "abcd", [("a", "d"), ("d", "c"), ("c", "a")]),
    ("DiGraph", [("a", "b"), ("b", "c"), ("c", "b")], [], [("b", "c"), ("c", "b")]),
    ("DiGraph", [("a", "b"), ("a", "c"), ("c", "a")], [], [("a", "c"), ("c", "a")]),
    ("MultiGraph", [("a", "b"), ("a", "b")], [], None),
    ("MultiDiGraph", [("a", "b"), ("b", "a"), ("a", "b")], [], [("a", "b"), ("b", "a")]),
]


@pytest.mark.parametrize("cls, edges, nodes, want", SIMPLE_CASES)
def test_find_cycle_simple_documented(cls, edges, nodes, want):
    assert vko.find_cycle_simple(make(cls, edges, nodes)) == want


KEYED_CASES = [
    ("MultiGraph", [("a", "b"), ("a", "b")], [("a", "b", 0), ("b", "a", 1)]),
    ("MultiGraph", [("a", "b")], None),
    ("MultiGraph", [(0, 1), (1, 2), (1, 3), (3, 4)], None),
    ("MultiGraph", [("a", "a")], [("a", "a", 0)]),
    ("MultiGraph", [("a", "b"), ("b", "c"), ("c", "a")], [("a", "b", 0), ("b", "c", 0), ("c", "a", 0)]),
    ("MultiDiGraph", [("a", "b"), ("b", "a")], [("a", "b", 0), ("b", "a", 0)]),
    ("MultiDiGraph", [("a", "b"), ("a", "c"), ("b", "c")], None),
    ("MultiGraph", [("a", "b", "x"), ("a", "b", "y")], [("a", "b", "x"), ("b", "a", "y")]),
    ("MultiDiGraph", [("a", "b", "k"), ("b", "a")], [("a", "b", "k"), ("b", "a", 0)]),
    ("Graph", [("a", "b"), ("b", "a"), ("a", "a")], None),
    ("DiGraph", [("a", "b"), ("b", "a")], None),
]


@pytest.mark.parametrize("cls, edges, want", KEYED_CASES)
def test_find_cycle_multigraph_simple_documented(cls, edges, want):
    g = make(cls, edges)
    got = vko.find_cycle_multigraph_simple(g)
    assert got == want
    if want:
        assert [type(k) for _, _, k in got] == [type(k) for _, _, k in want]


def test_keyed_cycle_gives_back_the_key_objects():
    key = ("a", "key", "tuple")
    g = vko.MultiGraph()
    g.add_edge(1, 2, key=key)
    g.add_edge(2, 1)
    got = vko.find_cycle_multigraph_simple(g)
    assert got[0][2] is key and got == [(1, 2, key), (2, 1, 1)]


def test_results_are_the_graphs_node_objects():
    a, b, c = (1, "x"), (2, "y"), (3, "z")
    for cls in ("Graph", "DiGraph", "MultiGraph", "MultiDiGraph"):
        g = make(cls, [(a, b), (b, c), (c, a)])
        for fn in (vko.find_cycle, vko.find_cycle_simple):
            for u, v in fn(g):
                assert u in (a, b, c) and any(u is x for x in (a, b, c))
    g = make("Graph", [(a, b), (b, c), (c, a)])
    assert all(x is a or x is b or x is c for x in vko.cycle_basis(g)[0])


BASIS_CASES = [
    ([], [], None, []),
    ([(0, 1), (1, 2), (2, 0)], [], None, [[1, 0, 2]]),
    ([(0, 1), (1, 2), (2, 0)], [], 0, [[1, 2, 0]]),
    ([(0, 1), (1, 2), (2, 0)], [], 99, [[1, 0, 2]]),
    ([(0, 1), (1, 2)], [3], None, []),
    ([("a", "a")], [], None, [["a"]]),
    ([(0, 1), (1, 2), (2, 0), (3, 4), (4, 5), (5, 3)], [], None, [[4, 3, 5], [1, 0, 2]]),
]


@pytest.mark.parametrize("edges, nodes, root, want", BASIS_CASES)
def test_cycle_basis_documented(edges, nodes, root, want):
    g = make("Graph", edges, nodes)
    assert vko.cycle_basis(g, root) == want
    assert vko.cycle_basis(g=g, root=root) == want


def petersen():
    outer = [(i, (i + 1) % 5) for i in range(5)]
    spokes = [(i, i + 5) for i in range(5)]
    inner = [(5 + i, 5 + (i + 2) % 5) for i in range(5)]
    return outer + spokes + inner


@pytest.mark.parametrize("edges, want", [
    ([], None),
    ([(0, 1), (1, 2)], None),
    ([(0, 0)], 1),
    ([(0, 1), (1, 2), (2, 0)], 3),
    ([(0, 1), (1, 2), (2, 3), (3, 0)], 4),
    (list(itertools.combinations(range(4), 2)), 3),
    (petersen(), 5),
])
def test_girth_documented(edges, want):
    assert vko.girth(make("Graph", edges)) == want


@pytest.mark.parametrize("edit, want", [
    (lambda g: g.add_edge(9, 9), 1),            # a loop on the last node, after a triangle
    (lambda g: g.add_edge(0, 0), 1),
    (lambda g: (g.add_edge(9, 9), g.remove_edge(9, 9)), 3),
    (lambda g: (g.add_edge(4, 4), g.remove_node(4)), 3),
    (lambda g: (g.add_edge(5, 5), g.remove_edges_from([(5, 5), (0, 1)])), None),
])
def test_girth_sees_loops_as_edited(edit, want):
    g = make("Graph", [(0, 1), (1, 2), (2, 0)] + [(i, i + 1) for i in range(2, 9)])
    assert vko.girth(g) == 3
    edit(g)
    assert vko.girth(g) == want


def test_multigraph_parallel_edges_through_the_projection():
    g = make("MultiGraph", [("a", "b"), ("a", "b")])
    assert vko.cycle_basis(g) == []
    with pytest.raises(PlexanthNotImplemented, match="^not implemented for multigraph type$"):
        vko.girth(g)


@pytest.mark.parametrize("cls, edges, want", [
    ("DiGraph", [(0, 1), (1, 2), (2, 0), (0, 2)], [[0, 1, 2], [0, 2]]),
    ("DiGraph", [(2, 3), (3, 2), (10, 11), (11, 10)], [[10, 11], [2, 3]]),
    ("DiGraph", [(5, 5), (5, 6)], [[5]]),
    ("DiGraph", [(1, 1), (2, 2), (3, 3)], [[1], [2], [3]]),
    ("MultiDiGraph", [("a", "b"), ("a", "b"), ("b", "a")], [["a", "b"]]),
    ("DiGraph", [(0, 1), (0, 2), (1, 2)], []),
    ("DiGraph", [], []),
    ("DiGraph", [(3, 1), (1, 2), (2, 3), (2, 2)], [[2], [3, 1, 2]]),
])
def test_simple_cycles_documented(cls, edges, want):
    assert vko.simple_cycles(make(cls, edges)) == want


REFUSALS = [
    (vko.cycle_basis, "DiGraph", PlexanthNotImplemented, "not implemented for directed type"),
    (vko.cycle_basis, "MultiDiGraph", PlexanthNotImplemented, "not implemented for directed type"),
    (vko.girth, "DiGraph", PlexanthNotImplemented, "not implemented for directed type"),
    (vko.girth, "MultiDiGraph", PlexanthNotImplemented, "not implemented for directed type"),
    (vko.girth, "MultiGraph", PlexanthNotImplemented, "not implemented for multigraph type"),
    (vko.simple_cycles, "Graph", PlexanthError,
     "simple_cycles is not defined for undirected graphs. Use cycle_basis instead."),
    (vko.simple_cycles, "MultiGraph", PlexanthError,
     "simple_cycles is not defined for undirected graphs. Use cycle_basis instead."),
]


@pytest.mark.parametrize("fn, cls, exc, text", REFUSALS)
def test_refusals(fn, cls, exc, text):
    with pytest.raises(exc) as info:
        fn(make(cls))
    assert str(info.value) == text


@pytest.mark.parametrize("fn", [vko.find_cycle, vko.find_cycle_simple, vko.find_cycle_multigraph_simple,
                                vko.cycle_basis, vko.girth, vko.simple_cycles])
def test_bad_arguments(fn):
    with pytest.raises(TypeError, match="^expected Graph, DiGraph, MultiGraph, or MultiDiGraph$"):
        fn([(0, 1)])
    with pytest.raises(TypeError):
        fn()
    with pytest.raises(TypeError):
        fn(make("Graph"), 1, 2, 3)


def test_cycle_basis_root_outside_the_graph_is_ignored():
    g = make("Graph", [(0, 1), (1, 2), (2, 0)])
    before = (list(g.nodes), list(g.edges))
    for root in ([1], "0", 3, (0,)):
        assert vko.cycle_basis(g, root) == [[1, 0, 2]]
    assert (list(g.nodes), list(g.edges)) == before


def test_signatures():
    assert vko.find_cycle.__text_signature__ == "(g)"
    assert vko.cycle_basis.__text_signature__ == "(g, root=None)"
    assert vko.cycle_basis.__doc__.splitlines()[0].startswith("Return a list of cycles forming a basis")


# ---- deep inputs run on explicit stacks ----

def test_long_cycles_do_not_exhaust_the_stack():
    n = 100_000
    d = vko.DiGraph()
    d.add_edges_from((i, (i + 1) % n) for i in range(n))
    assert len(vko.find_cycle(d)) == n
    assert len(vko.find_cycle_simple(d)) == n
    cycles = vko.simple_cycles(d)
    assert len(cycles) == 1 and cycles[0][:3] == [0, 1, 2] and len(cycles[0]) == n
    g = vko.Graph()
    g.add_edges_from((i, (i + 1) % n) for i in range(n))
    assert len(vko.find_cycle(g)) == n
    assert len(vko.cycle_basis(g)[0]) == n


# ---- Python models of the walks on seeded graphs ----

def rows_of(g):
    """Node list and each node's row (successors for a directed class) in row order."""
    nodes = list(g.nodes)
    return nodes, {u: list(g[u]) for u in nodes}


def model_find_cycle(g):
    nodes, rows = rows_of(g)
    index = {u: i for i, u in enumerate(nodes)}
    directed = g.is_directed()
    mark, parent = {}, {}
    for r in nodes:
        if r in mark:
            continue
        mark[r] = 1
        parent[r] = None
        stack = [[r, sorted(rows[r], key=index.get), 0]]
        while stack:
            top = stack[-1]
            u, row, p = top
            if p == len(row):
                if directed:
                    mark[u] = 2
                stack.pop()
                continue
            top[2] += 1
            w = row[p]
            if not directed and w == parent[u]:
                continue
            if mark.get(w) == 1:
                out = [w, u]
                x = u
                while u != w:
                    x = parent[x]
                    if x is None:
                        break
                    out.append(x)
                    if x == w:
                        break
                out.reverse()
                return list(zip(out, out[1:]))
            if mark.get(w) == 2:
                continue
            mark[w] = 1
            parent[w] = u
            stack.append([w, sorted(rows[w], key=index.get), 0])
    return None


def model_reference_search(nodes, rows, undirected):
    """rows[u]: (head, key) in walk order; edges come back as (tail, head, key)."""
    explored = set()
    for s in nodes:
        if s in explored:
            continue
        seen, active, path, prev = {s}, {s}, [], None
        walked, pos, stack = set(), {}, [s]
        while stack:
            u = stack[-1]
            pos.setdefault(u, 0)
            if pos[u] == len(rows[u]):
                stack.pop()
                continue
            v, k = rows[u][pos[u]]
            pos[u] += 1
            ident = (frozenset((u, v)), k) if undirected else (u, v, k)
            if ident in walked:
                continue
            walked.add(ident)
            stack.append(v)
            if v in explored:
                continue
            if prev is not None and u != prev:
                while True:
                    if not path:
                        active = {u}
                        break
                    active.discard(path.pop()[1])
                    if path and path[-1][1] == u:
                        break
            path.append((u, v, k))
            if v in active:
                i = next(i for i, e in enumerate(path) if e[0] == v)
                return path[i:]
            seen.add(v)
            active.add(v)
            prev = v
        explored |= seen
    return None


def random_graph(cls, rng, n, m, loops=True, multi=False):
    g = getattr(vko, cls)()
    g.add_nodes_from(rng.sample(range(3 * n), n))
    nodes = list(g.nodes)
    for _ in range(m):
        u, v = rng.choice(nodes), rng.choice(nodes)
        if u == v and not loops:
            continue
        g.add_edge(u, v)
        if multi and rng.random() < 0.2:
            g.add_edge(u, v)
    return g


def forest(cls, rng, n):
    """A forest, or for a directed class a DAG whose arcs run forward in node order."""
    g = getattr(vko, cls)()
    g.add_nodes_from(rng.sample(range(3 * n), n))
    nodes = list(g.nodes)
    for i in range(1, n):
        if g.is_directed():
            for j in rng.sample(range(i), min(i, rng.randrange(3))):
                g.add_edge(nodes[j], nodes[i])
        elif rng.random() < 0.8:
            pair = [nodes[i], nodes[rng.randrange(i)]]
            rng.shuffle(pair)
            g.add_edge(*pair)
    return g


CLASSES = ["Graph", "DiGraph", "MultiGraph", "MultiDiGraph"]


@pytest.mark.parametrize("cls", CLASSES)
def test_searches_match_models(cls):
    rng = random.Random(hash(cls) % 1000)
    for trial in range(60):
        n = rng.randrange(1, 12)
        g = random_graph(cls, rng, n, rng.randrange(0, 2 * n), loops=rng.random() < 0.3,
                         multi=cls.startswith("Multi"))
        want = model_find_cycle(g)
        if want is None:
            no_cycle(g)
        else:
            assert vko.find_cycle(g) == want
        nodes, rows = rows_of(g)
        simple = model_reference_search(nodes, {u: [(v, 0) for v in r] for u, r in rows.items()},
                                        not g.is_directed())
        got = vko.find_cycle_simple(g)
        assert got == (None if simple is None else [(u, v) for u, v, _ in simple])
        assert (got is None) == (want is None)
        if cls.startswith("Multi"):
            keyed = {u: [(v, k) for v in rows[u] for k in g[u][v]] for u in nodes}
            assert vko.find_cycle_multigraph_simple(g) == model_reference_search(nodes, keyed, not g.is_directed())


@pytest.mark.parametrize("cls", CLASSES)
def test_forests_and_dags_have_no_cycle(cls):
    rng = random.Random(7 + len(cls))
    for _ in range(30):
        g = forest(cls, rng, rng.randrange(0, 15))
        no_cycle(g)
        assert vko.find_cycle_simple(g) is None
        if cls.startswith("Multi"):
            assert vko.find_cycle_multigraph_simple(g) is None
        if not g.is_directed():
            assert vko.cycle_basis(g) == []
            if cls == "Graph":
                assert vko.girth(g) is None
        else:
            assert vko.simple_cycles(g) == []


def gf2_rank(vectors):
    basis = {}
    rank = 0
    for v in vectors:
        while v:
            top = v.bit_length() - 1
            if top not in basis:
                basis[top] = v
                rank += 1
                break
            v ^= basis[top]
    return rank


def components(g):
    seen, c = set(), 0
    for s in g.nodes:
        if s in seen:
            continue
        c += 1
        stack = [s]
        seen.add(s)
        while stack:
            for w in g[stack.pop()]:
                if w not in seen:
                    seen.add(w)
                    stack.append(w)
    return c


@pytest.mark.parametrize("cls", ["Graph", "MultiGraph"])
def test_cycle_basis_is_a_basis(cls):
    rng = random.Random(11)
    for _ in range(40):
        n = rng.randrange(1, 14)
        g = random_graph(cls, rng, n, rng.randrange(0, 3 * n), multi=cls == "MultiGraph")
        edges = {frozenset((u, v)) for u, v in g.edges}
        bit = {e: i for i, e in enumerate(edges)}
        root = rng.choice(list(g.nodes)) if rng.random() < 0.5 else None
        basis = vko.cycle_basis(g, root)
        vectors = []
        for cyc in basis:
            steps = [frozenset((cyc[i], cyc[(i + 1) % len(cyc)])) for i in range(len(cyc))] if len(cyc) > 1 \
                else [frozenset((cyc[0],))]
            assert all(s in edges for s in steps)
            assert len(set(cyc)) == len(cyc)
            vectors.append(sum(1 << bit[s] for s in steps))
        assert len(basis) == len(edges) - len(g) + components(g)
        assert gf2_rank(vectors) == len(basis)


def brute_girth(g):
    edges = list({frozenset((u, v)) for u, v in g.edges})
    if any(len(e) == 1 for e in edges):
        return 1
    best = None
    for e in edges:
        a, b = tuple(e)
        # shortest a-b path without the edge a-b
        dist, frontier = {a: 0}, [a]
        while frontier and b not in dist:
            nxt = []
            for x in frontier:
                for y in g[x]:
                    if y not in dist and frozenset((x, y)) != e:
                        dist[y] = dist[x] + 1
                        nxt.append(y)
            frontier = nxt
        if b in dist and (best is None or dist[b] + 1 < best):
            best = dist[b] + 1
    return best


def test_girth_matches_brute_force():
    rng = random.Random(5)
    for _ in range(80):
        n = rng.randrange(1, 14)
        g = random_graph("Graph", rng, n, rng.randrange(0, 2 * n), loops=rng.random() < 0.2)
        assert vko.girth(g) == brute_girth(g)


def brute_simple_cycles(g):
    nodes = list(g.nodes)
    index = {u: i for i, u in enumerate(nodes)}
    out = []
    for s in nodes:
        def walk(path, on):
            for w in g[path[-1]]:
                if w == s:
                    out.append(list(path))
                elif index[w] > index[s] and w not in on:
                    on.add(w)
                    path.append(w)
                    walk(path, on)
                    path.pop()
                    on.discard(w)
        walk([s], {s})
    return sorted(out, key=lambda c: [canonical_key(x) for x in c])


@pytest.mark.parametrize("cls", ["DiGraph", "MultiDiGraph"])
def test_simple_cycles_match_brute_force(cls):
    rng = random.Random(3)
    for _ in range(50):
        n = rng.randrange(1, 9)
        g = random_graph(cls, rng, n, rng.randrange(0, 3 * n), loops=rng.random() < 0.3,
                         multi=cls == "MultiDiGraph")
        assert vko.simple_cycles(g) == brute_simple_cycles(g)


# ---- minimum cycle bases ----

def weighted(edges, nodes=(), attr="w"):
    g = vko.Graph()
    g.add_nodes_from(nodes)
    for e in edges:
        if len(e) == 3:
            g.add_edge(e[0], e[1], **{attr: e[2]})
        else:
            g.add_edge(*e)
    return g


@pytest.mark.parametrize("edges, nodes, weight, want", [
    ([], [1, 2], None, []),
    ([(0, 1), (1, 2), (1, 3)], [], None, []),
    ([(0, 1), (0, 2), (1, 2)], [], None, [[1, 2, 0]]),
    ([("a", "a")], [], None, [["a"]]),
    ([(0, 1), (1, 2), (2, 0), (3, 4), (4, 5), (5, 3)], [], None, [[1, 2, 0], [4, 5, 3]]),
    ([(0, 1, -1), (1, 2)], [], None, []),
])
def test_minimum_cycle_basis_documented(edges, nodes, weight, want):
    assert vko.minimum_cycle_basis(weighted(edges, nodes), weight) == want


@pytest.mark.parametrize("value", [-1, -0.5, "-2", True and -3])
def test_negative_weight_raises_with_two_arguments(value):
    g = weighted([(0, 1, value), (1, 2)])
    with pytest.raises(ValueError) as info:
        vko.minimum_cycle_basis(g, weight="w")
    assert info.value.args == ("Contradictory paths found:", "negative weights?")
    assert list(g.edges(data=True)) == [(0, 1, {"w": value}), (1, 2, {})]


def test_weights_as_read():
    # The square 0-1-2-3 with the chord 0-2: the lighter triangle comes first
    # unless the weight readings say otherwise.
    def basis(w02, w12):
        g = weighted([(0, 1, 1), (1, 2, w12), (2, 3, 1), (3, 0, 1), (0, 2, w02)])
        return sorted(sorted(c) for c in vko.minimum_cycle_basis(g, "w"))

    heavy = [[0, 1, 2, 3], [0, 2, 3]]
    for odd in ({"x": 1}, "abc", float("inf"), float("nan"), 1):  # all read as 1.0
        assert basis(odd, 1) == [[0, 1, 2], [0, 2, 3]]
    assert basis(False, 10) == [[0, 1, 2], [0, 2, 3]]
    assert basis(-0.0, 10) == [[0, 1, 2], [0, 2, 3]]
    assert basis(10, "2.5") == heavy or basis(10, "2.5") == [[0, 1, 2], [0, 1, 2, 3]]
    assert basis(10, 1) == heavy or basis(10, 1) == [[0, 1, 2], [0, 1, 2, 3]]


def test_minimum_cycle_basis_reads_live_weights():
    g = weighted([(0, 1, 1), (1, 2, 1), (2, 0, 1)])
    assert vko.minimum_cycle_basis(g, "w") == [[1, 2, 0]]
    g[0][1]["w"] = -4
    with pytest.raises(ValueError):
        vko.minimum_cycle_basis(g, "w")


@pytest.mark.parametrize("cls, text", [("DiGraph", "not implemented for directed type"),
                                       ("MultiDiGraph", "not implemented for directed type"),
                                       ("MultiGraph", "not implemented for multigraph type")])
def test_minimum_cycle_basis_refusals(cls, text):
    with pytest.raises(PlexanthNotImplemented) as info:
        vko.minimum_cycle_basis(make(cls))
    assert str(info.value) == text


def test_minimum_cycle_basis_bad_arguments():
    g = weighted([(0, 1), (1, 2), (2, 0)])
    with pytest.raises(TypeError, match="weight"):
        vko.minimum_cycle_basis(g, 3)
    with pytest.raises(TypeError, match="^expected Graph, DiGraph, MultiGraph, or MultiDiGraph$"):
        vko.minimum_cycle_basis(None)


def test_node_hash_errors_pass_and_change_nothing():
    class Fussy:
        armed = False

        def __hash__(self):
            if Fussy.armed:
                raise ZeroDivisionError("hash")
            return 7

    a, b, c = Fussy(), 1, 2
    g = weighted([(b, c), (c, a), (a, b)])  # the chord is (c, a)
    Fussy.armed = True
    with pytest.raises(ZeroDivisionError):
        vko.minimum_cycle_basis(g)
    Fussy.armed = False
    assert len(vko.minimum_cycle_basis(g)) == 1


def edge_cycles(nodes, edges):
    """Every cycle (edge-index set) of a small multigraph-free edge list."""
    out = []
    for r in range(1, len(edges) + 1):
        for sub in itertools.combinations(range(len(edges)), r):
            deg = {}
            for i in sub:
                u, v = edges[i][:2]
                deg[u] = deg.get(u, 0) + (2 if u == v else 1)
                if u != v:
                    deg[v] = deg.get(v, 0) + 1
            if any(d != 2 for d in deg.values()):
                continue
            # connected
            adj = {}
            for i in sub:
                u, v = edges[i][:2]
                adj.setdefault(u, set()).add(v)
                adj.setdefault(v, set()).add(u)
            start = next(iter(adj))
            seen, stack = {start}, [start]
            while stack:
                for w in adj[stack.pop()]:
                    if w not in seen:
                        seen.add(w)
                        stack.append(w)
            if len(seen) == len(adj):
                out.append(sub)
    return out


def test_minimum_cycle_basis_reaches_the_minimum_weight():
    rng = random.Random(21)
    for _ in range(40):
        n = rng.randrange(1, 7)
        pairs = {}
        for _ in range(rng.randrange(0, 10)):
            u, v = rng.randrange(n), rng.randrange(n)
            pairs[frozenset((u, v))] = (u, v, rng.choice([0.5, 1, 1.5, 2, 3, 5]))
        edges = list(pairs.values())
        if len(edges) > 11:
            continue
        g = weighted(edges, range(n))
        index = {frozenset(e[:2]): i for i, e in enumerate(edges)}
        basis = vko.minimum_cycle_basis(g, "w")
        vectors, total = [], 0
        for cyc in basis:
            steps = [frozenset((cyc[i], cyc[(i + 1) % len(cyc)])) for i in range(len(cyc))]
            ids = {index[s] for s in steps}
            assert len(ids) == len(cyc)
            vectors.append(sum(1 << i for i in ids))
            total += sum(edges[i][2] for i in ids)
        assert len(basis) == len(edges) - n + components(g)
        assert gf2_rank(vectors) == len(basis)
        # greedy over all cycles (a matroid) gives the minimum total weight
        cycles = sorted(edge_cycles(range(n), edges), key=lambda c: sum(edges[i][2] for i in c))
        best, chosen = 0, []
        for c in cycles:
            v = sum(1 << i for i in c)
            if gf2_rank(chosen + [v]) > len(chosen):
                chosen.append(v)
                best += sum(edges[i][2] for i in c)
        assert total == pytest.approx(best)


# -- minimum cycle basis model (chord order from a set, start choice, path search) --

EPS = 1e-12


def model_components(n, pairs):
    nbrs = [[] for _ in range(n)]
    for u, v in pairs:
        if u != v:
            nbrs[u].append(v)
            nbrs[v].append(u)
    marked, comps = [False] * n, []
    for s in range(n):
        if marked[s]:
            continue
        marked[s], stack, comp = True, [s], []
        while stack:
            x = stack.pop()
            comp.append(x)
            for y in nbrs[x]:
                if not marked[y]:
                    marked[y] = True
                    stack.append(y)
        comps.append(sorted(comp))
    return comps


def model_forest(n, pairs):
    parent = list(range(n))

    def find(i):
        while parent[i] != i:
            i = parent[i]
        return i
    tree = set()
    for p, (u, v) in enumerate(pairs):
        if u != v and find(u) != find(v):
            a, b = find(u), find(v)
            parent[max(a, b)] = min(a, b)
            tree.add(p)
    return tree


def model_distance(rows, s, t):
    dist = {s: 0.0}
    heap, counter = [(0.0, 0, s)], 0
    while heap:
        d, _, v = heapq.heappop(heap)
        if d > dist.get(v, math.inf) + EPS:
            continue
        if v == t:
            return d
        for x, _, c in rows[v]:
            cand = d + c
            if dist.get(x, math.inf) > cand + EPS:
                dist[x] = cand
                counter += 1
                heapq.heappush(heap, (cand, counter, x))
    return None


def model_path(rows, s, t):
    queues, final, tent, pred = [[(0.0, 0, s)], [(0.0, 1, t)]], [{}, {}], [{s: 0.0}, {t: 0.0}], [{}, {}]
    counter, meet, meet_total, side = 1, None, 0.0, 0
    while queues[0] and queues[1]:
        here, there = side, 1 - side
        side = there
        d, _, v = heapq.heappop(queues[here])
        if v in final[here]:
            continue
        final[here][v] = d
        if v in final[there]:
            break
        for x, _, c in rows[v]:
            vx = d + c
            if x in final[here]:
                if final[here][x] > vx + EPS:
                    return None
                continue
            if x not in tent[here] or tent[here][x] > vx + EPS:
                tent[here][x] = vx
                counter += 1
                heapq.heappush(queues[here], (vx, counter, x))
                pred[here][x] = v
                if x in tent[there]:
                    total = vx + tent[there][x]
                    if meet is None or meet_total > total + EPS:
                        meet, meet_total = x, total
    else:
        return None
    if meet is None:
        return None
    path = [meet]
    while path[-1] in pred[0]:
        path.append(pred[0][path[-1]])
    path.reverse()
    x = meet
    while x in pred[1]:
        x = pred[1][x]
        path.append(x)
    return path


def model_minimum_cycle_basis(g, weight=None):
    nodes = list(g.nodes)
    idx = {v: i for i, v in enumerate(nodes)}
    edges = [(idx[a], idx[b], float(d.get(weight, 1.0)) if weight else 1.0) for a, b, d in g.edges(data=True)]
    pairs = [(min(u, v), max(u, v)) for u, v, _ in edges]
    n, tree = len(nodes), model_forest(len(nodes), pairs)
    position = {frozenset((u, v)): p for p, (u, v, _) in enumerate(edges)}
    comps = model_components(n, pairs)
    order = []
    for comp in comps:
        inside, chords = set(comp), set()
        for p, (u, v, _) in enumerate(edges):
            if (not tree or p not in tree) and u in inside and v in inside:
                chords.add((nodes[u], nodes[v]))
        order += [position[frozenset((idx[a], idx[b]))] for a, b in chords]
    out = []
    for comp in comps:
        k, local = len(comp), {x: j for j, x in enumerate(comp)}
        ce = [(p, local[lo], local[hi], edges[p][2]) for p, (lo, hi) in enumerate(pairs) if lo in local]
        if not ce:
            continue
        ctree = model_forest(k, [(a, b) for _, a, b, _ in ce])
        at = {p: i for i, (p, _, _, _) in enumerate(ce)}
        chords = []
        for p in order:
            if p in at and at[p] not in ctree and at[p] not in chords:
                chords.append(at[p])
        chords += [i for i in range(len(ce)) if i not in ctree and i not in chords]
        by_pair = {(a, b): i for i, (_, a, b, _) in enumerate(ce)}
        vectors, found = [{c} for c in chords], []
        while vectors:
            base = vectors.pop()
            rows = [[] for _ in range(2 * k)]

            def connect(a, b, i, w):
                rows[a].append((b, i, w))
                if a != b:
                    rows[b].append((a, i, w))
            for i, (_, lo, hi, w) in enumerate(ce):
                if i in base:
                    connect(lo, hi + k, i, w)
                    connect(lo + k, hi, i, w)
                else:
                    connect(lo, hi, i, w)
                    connect(lo + k, hi + k, i, w)
            best, start = math.inf, None
            for s in range(k):
                d = model_distance(rows, s, s + k)
                if d is not None and best > d + EPS:
                    best, start = d, s
            path = None if start is None else model_path(rows, start, start + k)
            if not path or len(path) < 2:
                continue
            steps, odd = [], set()
            for a, b in zip(path, path[1:]):
                a, b = a % k, b % k
                e = by_pair[(min(a, b), max(a, b))]
                steps.append((b, e))
                odd ^= {e}
            cyc, cyc_edges = [], []
            for b, e in steps:
                if e in odd:
                    odd.discard(e)
                    cyc_edges.append(e)
                    cyc.append(b)
            if not cyc_edges:
                continue
            found.append([nodes[comp[x]] for x in cyc])
            for j, vec in enumerate(vectors):
                if sum(e in vec for e in cyc_edges) % 2:
                    vectors[j] = vec ^ base
        out += found
    return out


@pytest.mark.parametrize("seed", range(12))
def test_minimum_cycle_basis_matches_model(seed):
    # Equally light cycles abound with few distinct weights: the start choice,
    # the path search's meeting vertex and the chord order decide which is taken.
    r = random.Random(seed)
    n = r.randrange(4, 26)
    weights = r.choice([[1], [1, 2], [0.1, 0.2, 0.3], [0.5, 1.5, 2.5], [0, 1]])
    g = vko.Graph()
    g.add_nodes_from(range(n))
    for _ in range(r.randrange(n, 4 * n)):
        u, v = r.randrange(n), r.randrange(n)
        if u != v or r.random() < 0.1:
            g.add_edge(u, v, w=r.choice(weights))
    for weight in (None, "w"):
        assert vko.minimum_cycle_basis(g, weight) == model_minimum_cycle_basis(g, weight)


@pytest.mark.parametrize("seed", range(10))
def test_minimum_cycle_basis_long_unit_cycles_match_model(seed):
    # Two rings of odd or even length with a few chords (self-loops among
    # them), joined by one edge: without weights the lightest walks from a
    # node to its copy are long and of either parity.
    r = random.Random(50 + seed)
    g = vko.Graph()
    start = 0
    for length in (r.randrange(5, 16), r.randrange(5, 16)):
        ring = list(range(start, start + length))
        g.add_edges_from(zip(ring, ring[1:] + ring[:1]))
        for _ in range(r.randrange(4)):
            g.add_edge(r.choice(ring), r.choice(ring))
        start += length
    g.add_edge(0, start - 1)
    assert vko.minimum_cycle_basis(g) == model_minimum_cycle_basis(g)
