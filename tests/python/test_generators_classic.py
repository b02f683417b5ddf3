import itertools
import subprocess
import sys
import textwrap

import numpy as np
import pytest
from plexanth.exception import PlexanthError

import quorbel_plexanth._vko as vko


@pytest.fixture(autouse=True)
def restore_modes():
    yield
    vko.set_thread_compatibility_mode(None)
    vko.set_compatibility_mode("strict")


# ---- a model of the store's insertions ------------------------------------

class Model:
    """Nodes in order and rows as one-by-one edge insertions leave them."""

    def __init__(self, nodes):
        self.rows = {u: [] for u in nodes}

    def insert(self, u, v):
        for w in (u, v):
            self.rows.setdefault(w, [])
        if v in self.rows[u]:
            return
        self.rows[u].append(v)
        if u != v:
            self.rows[v].append(u)

    def edges(self):
        seen, out = set(), []
        for u, row in self.rows.items():
            for v in row:
                if v not in seen:
                    out.append((u, v))
            seen.add(u)
        return out


def modelled(nodes, insertions):
    m = Model(nodes)
    for u, v in insertions:
        m.insert(u, v)
    return m


def rows(g):
    return {u: list(g.neighbors(u)) for u in g.nodes()}


def assert_as_model(g, m):
    assert list(g.nodes()) == list(m.rows)
    assert rows(g) == m.rows
    assert list(g.edges()) == m.edges()


def pairs(text):
    """'0-1, 1-2' -> [(0, 1), (1, 2)]."""
    return [tuple(int(x) for x in p.split("-")) for p in text.split(", ")]


# ---- fixed graphs: insertion lists ------------------------------------------

PETERSEN_LISTS = [[1, 4, 5], [0, 2, 6], [1, 3, 7], [2, 4, 8], [3, 0, 9],
                  [0, 7, 8], [1, 8, 9], [2, 5, 9], [3, 5, 6], [4, 6, 7]]


def dodecahedral_insertions():
    shift = [10, 7, 4, -4, -7, 10, -4, 7, -7, 4]
    return [(i, (i + 1) % 20) for i in range(20)] + [(i % 20, (i + shift[i % 10]) % 20) for i in range(40)]


def hoffman_singleton_insertions():
    out = [(5 * h + j, 5 * h + (j + 1) % 5) for h in range(5) for j in range(5)]
    out += [(25 + 5 * i + j, 25 + 5 * i + (j + 2) % 5) for i in range(5) for j in range(5)]
    out += [(5 * h + j, 25 + 5 * i + (h * i + j) % 5) for h in range(5) for j in range(5) for i in range(5)]
    return out


TUTTE_LISTS = ("0: 1 2 3; 1: 4 26; 2: 10 11; 3: 18 19; 4: 5 33; 5: 6 29; 6: 7 27; 7: 8 14; 8: 9 38; "
               "9: 10 37; 10: 39; 11: 12 39; 12: 13 35; 13: 14 15; 14: 34; 15: 16 22; 16: 17 44; 17: 18 43; "
               "18: 45; 19: 20 45; 20: 21 41; 21: 22 23; 22: 40; 23: 24 27; 24: 25 32; 25: 26 31; 26: 33; "
               "27: 28; 28: 29 32; 29: 30; 30: 31 33; 31: 32; 34: 35 38; 35: 36; 36: 37 39; 37: 38; "
               "40: 41 44; 41: 42; 42: 43 45; 43: 44")


def tutte_insertions():
    out = []
    for entry in TUTTE_LISTS.split("; "):
        u, vs = entry.split(": ")
        out += [(int(u), int(v)) for v in vs.split()]
    return out


def generalized_petersen(n, k):
    return ([(i, (i + 1) % n) for i in range(n)] + [(n + j, n + (j + k) % n) for j in range(n)]
            + [(i, n + i) for i in range(n)])


NAMED = [
    ("null_graph", 0, []),
    ("trivial_graph", 1, []),
    ("bull_graph", 5, pairs("0-1, 1-2, 2-0, 1-3, 2-4")),
    ("diamond_graph", 4, pairs("0-1, 0-2, 1-2, 1-3, 2-3")),
    ("house_graph", 5, pairs("0-1, 0-2, 1-3, 2-3, 2-4, 3-4")),
    ("house_x_graph", 5, pairs("0-1, 0-2, 0-3, 1-2, 1-3, 2-3, 2-4, 3-4")),
    ("tetrahedral_graph", 4, pairs("0-1, 0-2, 0-3, 1-2, 1-3, 2-3")),
    ("octahedral_graph", 6, pairs("0-1, 0-2, 0-4, 0-5, 1-2, 1-3, 1-5, 2-3, 2-4, 3-4, 3-5, 4-5")),
    ("cubical_graph", 8, pairs("0-1, 0-3, 0-4, 1-2, 1-5, 2-3, 2-6, 3-7, 4-5, 4-7, 5-6, 6-7")),
    ("sedgewick_maze_graph", 8, pairs("0-2, 0-5, 0-7, 1-7, 2-6, 3-4, 3-5, 4-5, 4-6, 4-7")),
    ("krackhardt_kite_graph", 10, pairs("0-1, 0-2, 0-3, 0-5, 1-3, 1-4, 1-6, 2-3, 2-5, 3-4, 3-5, 3-6, 4-6, "
                                        "5-6, 5-7, 6-7, 7-8, 8-9")),
    ("frucht_graph", 12, pairs("0-1, 1-2, 2-3, 3-4, 4-5, 5-6, 6-0, 0-7, 1-7, 2-8, 3-9, 4-9, 5-10, 6-10, "
                               "7-11, 8-11, 8-9, 10-11")),
    ("chvatal_graph", 12, pairs("0-1, 0-4, 0-6, 0-9, 1-2, 1-5, 1-7, 2-3, 2-6, 2-8, 3-4, 3-7, 3-9, 4-5, 4-8, "
                                "5-10, 5-11, 6-10, 6-11, 7-8, 7-11, 8-10, 9-10, 9-11")),
    # The icosahedron's list: 1-6 and 7-11 where a plain copy of the
    # well-known list has 1-7 and 6-10.
    ("icosahedral_graph", 12, pairs("0-1, 0-2, 0-3, 0-4, 0-5, 1-2, 1-5, 1-6, 1-8, 2-3, 2-8, 2-9, 3-4, 3-9, "
                                    "3-10, 4-5, 4-10, 4-11, 5-6, 5-11, 6-7, 6-8, 6-11, 7-8, 7-9, 7-10, 7-11, "
                                    "8-9, 9-10, 10-11")),
    ("truncated_tetrahedron_graph", 12, pairs("0-1, 0-2, 0-9, 1-2, 1-6, 2-3, 3-4, 3-11, 4-5, 4-11, 5-6, 5-7, "
                                              "6-7, 7-8, 8-9, 8-10, 9-10, 10-11")),
    ("heawood_graph", 14, pairs("0-1, 1-2, 2-3, 3-4, 4-5, 5-6, 6-7, 7-8, 8-9, 9-10, 10-11, 11-12, 12-13, "
                                "13-0, 0-5, 2-7, 4-9, 6-11, 8-13, 10-1, 12-3")),
    ("moebius_kantor_graph", 16, generalized_petersen(8, 3)),
    ("pappus_graph", 18, pairs("0-1, 0-5, 0-6, 1-2, 1-7, 2-3, 2-8, 3-4, 3-9, 4-5, 4-10, 5-11, 6-13, 6-17, "
                               "7-12, 7-14, 8-13, 8-15, 9-14, 9-16, 10-15, 10-17, 11-12, 11-16, 12-15, "
                               "13-16, 14-17")),
    ("dodecahedral_graph", 20, dodecahedral_insertions()),
    ("desargues_graph", 20, generalized_petersen(10, 3)),
    ("truncated_cube_graph", 24, pairs("0-1, 0-2, 0-4, 1-14, 1-11, 2-3, 2-4, 3-6, 3-8, 4-5, 5-16, 5-18, 6-7, "
                                       "6-8, 7-10, 7-12, 8-9, 9-17, 9-20, 10-11, 10-12, 11-14, 12-13, 13-21, "
                                       "13-22, 14-15, 15-19, 15-23, 16-17, 16-18, 17-20, 18-19, 19-23, "
                                       "20-21, 21-22, 22-23")),
    ("petersen_graph", 10, [(u, v) for u in range(10) for v in PETERSEN_LISTS[u]]),
    ("tutte_graph", 46, tutte_insertions()),
    ("hoffman_singleton_graph", 50, hoffman_singleton_insertions()),
]


@pytest.mark.parametrize("name, n, insertions", NAMED, ids=[c[0] for c in NAMED])
def test_named_graph_rows_and_edge_order(name, n, insertions):
    g = getattr(vko, name)()
    assert_as_model(g, modelled(range(n), insertions))
    assert all(type(u) is int for u in g.nodes())
    assert type(g) is vko.Graph


NAMED_FACTS = [
    # (name, nodes, edges, {node: row})
    ("bull_graph", 5, 5, {1: [0, 2, 3], 2: [1, 0, 4]}),
    ("petersen_graph", 10, 15, {4: [0, 3, 9]}),
    ("heawood_graph", 14, 21, {10: [9, 11, 1]}),
    ("truncated_cube_graph", 24, 36, {1: [0, 14, 11]}),
    ("hoffman_singleton_graph", 50, 175, {0: [1, 4, 25, 30, 35, 40, 45]}),
    ("dodecahedral_graph", 20, 30, {}),
    ("tutte_graph", 46, 69, {0: [1, 2, 3], 26: [1, 25, 33]}),
]


@pytest.mark.parametrize("name, n, m, some_rows", NAMED_FACTS, ids=[c[0] for c in NAMED_FACTS])
def test_named_graph_worked_values(name, n, m, some_rows):
    g = getattr(vko, name)()
    assert (g.number_of_nodes(), g.number_of_edges()) == (n, m)
    got = rows(g)
    for u, row in some_rows.items():
        assert got[u] == row


def test_bull_and_petersen_edge_orders():
    assert list(vko.bull_graph().edges()) == pairs("0-1, 0-2, 1-2, 1-3, 2-4")
    assert list(vko.petersen_graph().edges()) == pairs(
        "0-1, 0-4, 0-5, 1-2, 1-6, 2-3, 2-7, 3-4, 3-8, 4-9, 5-7, 5-8, 6-8, 6-9, 7-9")


def test_dodecahedral_chords_in_insertion_order():
    g = vko.dodecahedral_graph()
    cycle = {frozenset((i, (i + 1) % 20)) for i in range(20)}
    chords = []
    for u, v in dodecahedral_insertions()[20:]:
        e = frozenset((u, v))
        if e not in cycle and e not in {frozenset(c) for c in chords}:
            chords.append((u, v))
    assert chords == pairs("0-10, 1-8, 2-6, 3-19, 4-17, 5-15, 7-14, 9-13, 11-18, 12-16")
    assert all(len(r) == 3 for r in rows(g).values())


def test_calls_give_independent_graphs():
    a, b = vko.petersen_graph(), vko.petersen_graph()
    a.add_edge(0, 2)
    assert not b.has_edge(0, 2)
    assert list(b.edges()) == list(vko.petersen_graph().edges())


# ---- independent oracles: spectra and automorphism counts ------------------

def spectrum(g):
    nodes = list(g.nodes())
    index = {u: i for i, u in enumerate(nodes)}
    a = np.zeros((len(nodes), len(nodes)))
    for u, v in g.edges():
        a[index[u], index[v]] = a[index[v], index[u]] = 1
    return np.sort(np.linalg.eigvalsh(a))


def values(*groups):
    return np.sort(np.concatenate([np.full(k, x, dtype=float) for x, k in groups]))


R2, R3, R5 = np.sqrt(2), np.sqrt(3), np.sqrt(5)
SPECTRA = [
    ("petersen_graph", [(3, 1), (1, 5), (-2, 4)]),
    ("heawood_graph", [(3, 1), (R2, 6), (-R2, 6), (-3, 1)]),
    ("hoffman_singleton_graph", [(7, 1), (2, 28), (-3, 21)]),
    ("dodecahedral_graph", [(3, 1), (R5, 3), (1, 5), (0, 4), (-2, 4), (-R5, 3)]),
    ("icosahedral_graph", [(5, 1), (R5, 3), (-1, 5), (-R5, 3)]),
    ("pappus_graph", [(3, 1), (R3, 6), (0, 4), (-R3, 6), (-3, 1)]),
    ("cubical_graph", [(3, 1), (1, 3), (-1, 3), (-3, 1)]),
    ("octahedral_graph", [(4, 1), (0, 3), (-2, 2)]),
    ("desargues_graph", [(3, 1), (2, 4), (1, 5), (-1, 5), (-2, 4), (-3, 1)]),
    ("moebius_kantor_graph", [(3, 1), (R3, 4), (1, 3), (-1, 3), (-R3, 4), (-3, 1)]),
]


@pytest.mark.parametrize("name, groups", SPECTRA, ids=[c[0] for c in SPECTRA])
def test_spectra(name, groups):
    np.testing.assert_allclose(spectrum(getattr(vko, name)()), values(*groups), atol=1e-9)


def automorphisms(g):
    """Every automorphism of a connected graph, as a dict: maps are fixed node
    by node in breadth-first order, each new node going to a neighbour of the
    image of the node that reached it."""
    adj = {u: set(g.neighbors(u)) for u in g.nodes()}
    start = next(iter(adj))
    order, parent = [start], {start: None}
    for u in order:
        for v in sorted(adj[u]):
            if v not in parent:
                parent[v] = u
                order.append(v)
    assert len(order) == len(adj)
    placed, found = {}, []

    def extend(i):
        if i == len(order):
            found.append(dict(placed))
            return
        u = order[i]
        used = set(placed.values())
        for x in (adj if parent[u] is None else adj[placed[parent[u]]]):
            if x not in used and len(adj[x]) == len(adj[u]) and all(
                    (placed[w] in adj[x]) == (w in adj[u]) for w in order[:i]):
                placed[u] = x
                extend(i + 1)
                del placed[u]

    extend(0)
    return found


@pytest.mark.parametrize("name, count", [
    ("frucht_graph", 1), ("truncated_cube_graph", 48), ("truncated_tetrahedron_graph", 24),
    ("chvatal_graph", 8), ("icosahedral_graph", 120), ("tutte_graph", 3), ("petersen_graph", 120),
])
def test_automorphism_counts(name, count):
    assert len(automorphisms(getattr(vko, name)())) == count


def test_icosahedron_neighbourhoods_are_five_cycles():
    g = vko.icosahedral_graph()
    for u in g.nodes():
        ring = set(g.neighbors(u))
        assert len(ring) == 5
        assert all(len(ring & set(g.neighbors(v))) == 2 for v in ring)
    triangles = sum(1 for a, b, c in itertools.combinations(g.nodes(), 3)
                    if g.has_edge(a, b) and g.has_edge(b, c) and g.has_edge(a, c))
    assert triangles == 20


def test_tutte_fragments_are_isomorphic():
    # The fragment hanging from node 1 and its images under the rotations
    # split the nodes other than 0 into three disjoint copies of it.
    g = vko.tutte_graph()
    assert all(len(list(g.neighbors(u))) == 3 for u in g.nodes())
    fragment = {1, 4, 5, 6, *range(23, 34)}
    maps = automorphisms(g)
    assert len(maps) == 3
    images = sorted(sorted(f[u] for u in fragment) for f in maps)
    assert sorted(set().union(*map(set, images))) == list(range(1, 46))
    assert sorted(m[1] for m in maps) == [1, 2, 3]


# ---- parametrised families: the stated insertion streams --------------------

def wheel(n):
    if n < 3:
        return range(n), [(0, 1)] if n == 2 else []
    return range(n), [(0, i) for i in range(1, n)] + [(i, i + 1) for i in range(1, n - 1)] + [(n - 1, 1)]


def ladder(n):
    ins = []
    for i in range(n - 1):
        ins += [(i, i + 1), (n + i, n + i + 1)]
    return range(2 * n), ins + [(i, n + i) for i in range(n)]


def circular_ladder(n):
    ins = []
    for i in range(n):
        b = (i + 1) % n
        ins += [(i, b), (i + n, b + n), (i, i + n)]
    return range(2 * n), ins


def tadpole(m, n):
    ins = [(i, (i + 1) % m) for i in range(m)] + ([(m - 1, m)] if n else [])
    return range(m + n), ins + [(j, j + 1) for j in range(m, m + n - 1)]


def clique(first, size):
    return [(i, j) for i in range(first, first + size) for j in range(i + 1, first + size)]


def lollipop(m, n):
    return range(m + n), clique(0, m) + ([(m - 1, m)] if n else []) + [(j, j + 1) for j in range(m, m + n - 1)]


def barbell(n1, n2):
    ins = clique(0, n1) + [(n1 + l, n1 + l + 1) for l in range(n2 - 1)] + clique(n1 + n2, n1)
    ins += [(n1 - 1, n1)] + ([(n1 + n2 - 1, n1 + n2)] if n2 else [])
    return range(2 * n1 + n2), ins


def chordal_cycle(n):
    if n < 4:
        return range(n), [(i, (i + 1) % n) for i in range(n)]
    return range(n), [e for i in range(n) for e in ((i, (i + 1) % n), (i, (i + 2) % n))]


def circulant(n, offsets):
    return range(n), [(c, (c + o) % n) for c in range(n) for o in offsets if (c + o) % n != c]


def windmill(k, n):
    ins = []
    for b in range(n):
        members = range(b * (k - 1) + 1, (b + 1) * (k - 1) + 1)
        ins += [(0, x) for x in members] + clique(members[0], k - 1)
    return range(n * (k - 1) + 1), ins


def ring(num, size):
    key = "{}_{}".format
    ins = [(key(c, m), key(c, m2)) for c in range(num) for m in range(size) for m2 in range(m + 1, size)]
    ins += [(key(c, size - 1), key((c + 1) % num, 0)) for c in range(num)]
    return [key(c, m) for c in range(num) for m in range(size)], ins


def balanced(r, h):
    if r == 0 or h == 0:
        return [0], []
    n = h + 1 if r == 1 else (r ** (h + 1) - 1) // (r - 1)
    return range(n), [(p, c) for p in range(n) for c in range(r * p + 1, r * p + r + 1) if c < n]


def full_rary(r, n):
    return range(n), [(p, c) for p in range(n) for c in range(r * p + 1, r * p + r + 1) if c < n]


def binomial(k):
    n = 2 ** k
    return range(n), [(i & ~(1 << (i.bit_length() - 1)), i) for i in range(1, n)]


def hypercube(n):
    return range(2 ** n), [(c, c ^ (1 << j)) for c in range(2 ** n) for j in range(n) if c < c ^ (1 << j)]


def grid(dim):
    if not dim or 0 in dim:
        return [], []
    cells = list(itertools.product(*(range(d) for d in dim)))
    index = {c: i for i, c in enumerate(cells)}
    key = (lambda c: c[0]) if len(dim) == 1 else (lambda c: ",".join(map(str, c)))
    ins = []
    for c in cells:
        for m in range(len(dim)):
            if c[m] + 1 < dim[m]:
                d = list(c)
                d[m] += 1
                ins.append((key(c), key(tuple(d))))
    return [key(c) for c in cells], ins


def grid2d(m, n):
    key = "{},{}".format
    ins = []
    for i in range(m):
        for j in range(n):
            if j + 1 < n:
                ins.append((key(i, j), key(i, j + 1)))
            if i + 1 < m:
                ins.append((key(i, j), key(i + 1, j)))
    return [key(i, j) for i in range(m) for j in range(n)], ins


def dgm(n):
    m = modelled([0, 1], [(0, 1)])
    label = 2
    for _ in range(n):
        for u, v in m.edges():
            m.insert(label, u)
            m.insert(label, v)
            label += 1
    return list(m.rows), [(u, v) for u, row in m.rows.items() for v in row]


def bipartite(n1, n2):
    return range(n1 + n2), [(u, n1 + j) for u in range(n1) for j in range(n2)]


def multipartite(sizes):
    starts = list(itertools.accumulate([0] + list(sizes)))
    blocks = [range(starts[b], starts[b + 1]) for b in range(len(sizes))]
    return range(starts[-1]), [(u, v) for a in range(len(blocks)) for b in range(a + 1, len(blocks))
                               for u in blocks[a] for v in blocks[b]]


def turan(n, r):
    return range(n), [(i, j) for i in range(n) for j in range(i + 1, n) if i % r != j % r]


def paley(q):
    squares = {x * x % q for x in range(1, q)}
    return range(q), [(b, j) for b in range(q) for j in range(b + 1, q) if j - b in squares]


def kneser(n, k):
    subsets = list(itertools.combinations(range(n), k))
    key = (lambda s: s[0]) if k == 1 else (lambda s: ",".join(map(str, s)))
    return [key(s) for s in subsets], [(key(s), key(t)) for i, s in enumerate(subsets)
                                       for t in subsets[i + 1:] if not set(s) & set(t)]


def sudoku(n):
    if n == 0:
        return [], []
    N = n * n
    ins = [(r * N + c1, r * N + c2) for r in range(N) for c2 in range(1, N) for c1 in range(c2)]
    ins += [(l * N + c, e * N + c) for c in range(N) for e in range(N) for l in range(e)]
    for f in range(n):
        for g in range(n):
            base = n * (f * N + g)
            cell = [base + p % n + p // n * N for p in range(N)]
            ins += [(cell[p1], cell[p2]) for p2 in range(1, N) for p1 in range(p2)]
    return range(n ** 4), ins


# Cases of a dozen nodes or more meet names of one and two digits in a row
# (whose byte order is not their value order).
FAMILIES = [
    (vko.wheel_graph, wheel, [(0,), (1,), (2,), (3,), (5,), (9,)]),
    (vko.ladder_graph, ladder, [(1,), (3,), (6,), (8,)]),
    (vko.circular_ladder_graph, circular_ladder, [(3,), (4,), (7,)]),
    (vko.tadpole_graph, tadpole, [(3, 0), (3, 1), (5, 4), (5, 9)]),
    (vko.lollipop_graph, lollipop, [(2, 0), (2, 1), (4, 3), (6, 8)]),
    (vko.barbell_graph, barbell, [(2, 0), (3, 1), (4, 3), (5, 4), (7, 0)]),
    (vko.chordal_cycle_graph, chordal_cycle, [(1,), (2,), (3,), (4,), (9,)]),
    (vko.circulant_graph, circulant, [(6, [1, 3]), (5, [5]), (7, [0, 2, 9]), (1, [1]), (8, [3, 5, 4]),
                                   (14, [1, 3, 5]), (14, [2, 12]), (15, [4, 19]), (13, [1, 6, 7]), (2, [1]),
                                   (16, [0, 3, 16, 5])]),
    (vko.windmill_graph, windmill, [(3, 2), (2, 4), (4, 3), (5, 0), (4, 5)]),
    (vko.ring_of_cliques, ring, [(2, 2), (3, 4), (4, 2)]),
    (vko.generalized_petersen_graph, lambda n, k: (range(2 * n), generalized_petersen(n, k)),
     [(3, 1), (5, 2), (7, 3), (12, 5)]),
    (vko.balanced_tree, balanced, [(2, 2), (1, 3), (3, 0), (0, 5), (3, 3)]),
    (vko.full_rary_tree, full_rary, [(3, 5), (0, 4), (2, 0), (1, 4), (5, 40)]),
    (vko.binomial_tree, binomial, [(0,), (1,), (3,), (6,)]),
    (vko.hypercube_graph, hypercube, [(0,), (1,), (2,), (4,)]),
    (vko.grid_graph, grid, [([2, 3],), ([3],), ([15],), ([2, 0],), ([],), ([2, 2, 3],), ([1, 4],)]),
    (vko.grid_2d_graph, grid2d, [(2, 3), (2, 2), (0, 3), (3, 1)]),
    (vko.dorogovtsev_goltsev_mendes_graph, dgm, [(0,), (1,), (2,), (4,)]),
    (vko.complete_bipartite_graph, bipartite, [(2, 3), (3, 0), (0, 0), (4, 4), (4, 9)]),
    (vko.complete_multipartite_graph, multipartite, [([1, 2, 1],), ([],), ([0, 3, 0, 2],), ([2, 2, 2],), ([2, 3, 7],)]),
    (vko.turan_graph, turan, [(5, 2), (7, 3), (4, 4), (6, 1), (13, 3)]),
    (vko.paley_graph, paley, [(1,), (4,), (5,), (9,), (13,), (12,)]),
    (vko.kneser_graph, kneser, [(5, 2), (3, 2), (4, 1), (6, 3), (7, 2), (14, 1), (9, 4), (64, 1), (65, 1), (130, 1)]),
    (vko.sudoku_graph, sudoku, [(0,), (1,), (2,), (3,)]),
]
FAMILY_CASES = [(fn, model, args) for fn, model, cases in FAMILIES for args in cases]


@pytest.mark.parametrize("fn, model, args", FAMILY_CASES,
                         ids=[f"{c[0].__name__}{c[2]}" for c in FAMILY_CASES])
def test_family_rows_and_edge_order(fn, model, args):
    nodes, insertions = model(*args)
    assert_as_model(fn(*args), modelled(list(nodes), insertions))


WORKED = [
    (lambda: vko.binomial_tree(3), pairs("0-1, 0-2, 1-3, 0-4, 1-5, 2-6, 3-7")),
    (lambda: vko.ladder_graph(1), [(0, 1)]),
    (lambda: vko.circulant_graph(6, [1, 3]), pairs("0-1, 0-3, 1-2, 1-4, 2-3, 2-5, 3-4, 4-5, 5-0")),
    (lambda: vko.barbell_graph(2, 0), pairs("0-1, 2-3, 1-2")),
    (lambda: vko.barbell_graph(3, 1), pairs("0-1, 0-2, 1-2, 4-5, 4-6, 5-6, 2-3, 3-4")),
    (lambda: vko.ladder_graph(3), pairs("0-1, 3-4, 1-2, 4-5, 0-3, 1-4, 2-5")),
    (lambda: vko.windmill_graph(3, 2), pairs("0-1, 0-2, 1-2, 0-3, 0-4, 3-4")),
    (lambda: vko.chordal_cycle_graph(1), [(0, 0)]),
    (lambda: vko.chordal_cycle_graph(4), pairs("0-1, 0-2, 1-2, 1-3, 2-3, 3-0")),
    (lambda: vko.balanced_tree(2, 2), pairs("0-1, 0-2, 1-3, 1-4, 2-5, 2-6")),
    (lambda: vko.full_rary_tree(3, 5), pairs("0-1, 0-2, 0-3, 1-4")),
    (lambda: vko.hypercube_graph(2), pairs("0-1, 0-2, 1-3, 2-3")),
    (lambda: vko.dorogovtsev_goltsev_mendes_graph(1), pairs("0-1, 0-2, 1-2")),
    (lambda: vko.complete_bipartite_graph(2, 3), pairs("0-2, 0-3, 0-4, 1-2, 1-3, 1-4")),
    (lambda: vko.complete_multipartite_graph([1, 2, 1]), pairs("0-1, 0-2, 0-3, 1-3, 2-3")),
    (lambda: vko.turan_graph(5, 2), pairs("0-1, 0-3, 1-2, 1-4, 2-3, 3-4")),
    (lambda: vko.paley_graph(5), pairs("0-1, 0-4, 1-2, 2-3, 3-4")),
    (lambda: vko.paley_graph(4), pairs("0-1, 1-2, 2-3")),
    (lambda: vko.grid_graph([3]), pairs("0-1, 1-2")),
]


@pytest.mark.parametrize("call, insertions", WORKED)
def test_worked_insertion_lists(call, insertions):
    g = call()
    assert g.number_of_edges() == len(insertions)
    assert_as_model(g, modelled(list(g.nodes()), insertions))


# The builders with str nodes: each node is found by its str, takes later
# edits like any node, and is kept when the graph is copied or pickled.
@pytest.mark.parametrize("call, first", [
    (lambda: vko.kneser_graph(6, 2), "0,1"),
    (lambda: vko.ring_of_cliques(3, 3), "0_0"),
    (lambda: vko.grid_2d_graph(3, 4), "0,0"),
    (lambda: vko.grid_graph([2, 3, 2]), "0,0,0"),
])
def test_str_named_graphs_work_as_any_graph(call, first):
    import pickle

    g = call()
    nodes = list(g.nodes())
    assert nodes[0] == first and all(type(u) is str for u in nodes)
    assert g.has_node(first) and not g.has_node(0)
    edges = list(g.edges())
    assert list(g[first]) == rows(g)[first] and len(list(g[first])) == g.degree(first)
    g.add_edge(first, "new")
    g.remove_node(nodes[-1])
    kept = {frozenset(e) for e in edges if nodes[-1] not in e} | {frozenset((first, "new"))}
    assert {frozenset(e) for e in g.edges()} == kept
    assert list(g.copy().edges()) == list(g.edges())
    h = pickle.loads(pickle.dumps(g))
    assert list(h.nodes()) == list(g.nodes()) and list(h.edges()) == list(g.edges())


# The builders hand their edges to the new store whole, the edge keys filed
# when first needed: whichever operation comes first acts as it does once
# the keys are in (here filed by an edge lookup beforehand).
FRESH_BUILDERS = [
    lambda: vko.kneser_graph(6, 2),
    lambda: vko.dorogovtsev_goltsev_mendes_graph(3),
    lambda: vko.grid_2d_graph(3, 4),
    vko.petersen_graph,
    vko.dodecahedral_graph,
    vko.hoffman_singleton_graph,
]


def first_steps(g, edges):
    """Operations to run first on a new graph; each returns what it saw."""
    (u, v), (x, y) = edges[0], edges[len(edges) // 2]
    nodes = list(g.nodes())
    return {
        "lookups": lambda: ([g.has_edge(b, a) for a, b in edges], g.has_edge(u, u), g.get_edge_data(x, y)),
        "remove_then_add": lambda: (g.remove_edge(x, y), g.has_edge(x, y), g.add_edge(y, x), g.remove_edge(u, v)),
        "add_existing_and_new": lambda: (g.add_edge(v, u), g.add_edge(u, "new", w=1), g.number_of_edges()),
        "remove_node": lambda: (g.remove_node(nodes[1]), g.has_edge(u, v)),
        "copy_then_edit": lambda: (g.copy().remove_edge(x, y), g.add_edge(x, nodes[-1]), g.has_edge(x, y)),
        "edge_attrs": lambda: (g.edges[u, v].update(w=2), g.edges[v, u], g.number_of_edges()),
    }


@pytest.mark.parametrize("step", list(first_steps(vko.Graph(), [(0, 1), (1, 2)])))
@pytest.mark.parametrize("build", FRESH_BUILDERS)
def test_first_operation_sees_the_whole_graph(build, step):
    fresh, filed = build(), build()
    edges = list(fresh.edges())
    assert filed.has_edge(*edges[-1])
    seen = [first_steps(g, edges)[step]() for g in (fresh, filed)]
    assert seen[0] == seen[1]
    assert list(fresh.nodes()) == list(filed.nodes()) and rows(fresh) == rows(filed)
    assert list(fresh.edges(data=True)) == list(filed.edges(data=True))
    assert all(fresh.has_edge(b, a) for a, b in filed.edges())


def test_worked_rows_and_nodes():
    assert rows(vko.wheel_graph(3)) == {0: [1, 2], 1: [0, 2], 2: [0, 1]}
    r = rows(vko.wheel_graph(5))
    assert (r[1], r[4]) == ([0, 2, 4], [0, 3, 1])
    assert rows(vko.grid_2d_graph(2, 3))["0,1"] == ["0,0", "0,2", "1,1"]
    assert list(vko.kneser_graph(4, 2).nodes()) == ["0,1", "0,2", "0,3", "1,2", "1,3", "2,3"]
    k = vko.kneser_graph(5, 2)
    assert k.number_of_edges() == 15
    assert list(k.edges())[:4] == [("0,1", "2,3"), ("0,1", "2,4"), ("0,1", "3,4"), ("0,2", "1,3")]
    assert vko.kneser_graph(2, 3).number_of_nodes() == 0
    # Subsets of members past 64: every row is the disjoint subsets in their order.
    k = vko.kneser_graph(66, 2)
    subsets = list(itertools.combinations(range(66), 2))
    assert (k.number_of_nodes(), k.number_of_edges()) == (2145, 2145 * 2016 // 2)
    for s in (subsets[0], (0, 64), (1, 65), subsets[-1]):
        assert list(k[",".join(map(str, s))]) == [",".join(map(str, t)) for t in subsets if not set(s) & set(t)]
    # Two members against bit sets of three words (the smallest such case
    # has some 33 million edges: counted only, its names left unfiled).
    k = vko.kneser_graph(130, 2)
    assert (k.number_of_nodes(), k.number_of_edges()) == (8385, 8385 * 8128 // 2)
    assert list(vko.ring_of_cliques(2, 2).edges()) == [("0_0", "0_1"), ("0_0", "1_1"), ("0_1", "1_0"),
                                                      ("1_0", "1_1")]
    assert list(vko.grid_2d_graph(2, 2).nodes()) == ["0,0", "0,1", "1,0", "1,1"]
    assert all(type(u) is int for u in vko.grid_graph([3]).nodes())
    assert all(type(u) is str for u in vko.grid_graph([2, 1]).nodes())
    assert vko.sudoku_graph().number_of_nodes() == 81
    assert list(vko.sudoku_graph().edges()) == list(vko.sudoku_graph(3).edges())
    for n, m, deg in ((2, 56, 7), (3, 810, 20)):
        g = vko.sudoku_graph(n)
        assert g.number_of_edges() == m and all(len(r) == deg for r in rows(g).values())
    g = vko.dorogovtsev_goltsev_mendes_graph(2)
    assert_as_model(g, modelled(range(6), pairs("0-1, 2-0, 2-1, 3-0, 3-1, 4-0, 4-2, 5-1, 5-2")))
    assert vko.generalized_petersen_graph(5, 2).number_of_edges() == 15


# ---- refusals and conversions ------------------------------------------------

REFUSALS = [
    (vko.paley_graph, (0,), "q must be >= 1"),
    (vko.ladder_graph, (0,), "n must be >= 1"),
    (vko.chordal_cycle_graph, (0,), "n must be >= 1"),
    (vko.circular_ladder_graph, (2,), "n must be >= 3"),
    (vko.turan_graph, (3, 0), "r must be > 0"),
    (vko.turan_graph, (0, 0), "r must be > 0"),
    (vko.turan_graph, (2, 3), "r must be <= n"),
    (vko.kneser_graph, (0, 2), "n and k must be >= 1"),
    (vko.kneser_graph, (4, 0), "n and k must be >= 1"),
    (vko.barbell_graph, (1, 5), "n1 must be >= 2"),
    (vko.tadpole_graph, (2, 5), "m must be >= 3"),
    (vko.lollipop_graph, (1, 0), "m must be >= 2"),
    (vko.windmill_graph, (1, 3), "k must be >= 2"),
    (vko.ring_of_cliques, (1, 1), "num_cliques must be >= 2"),
    (vko.ring_of_cliques, (3, 1), "clique_size must be >= 2"),
    (vko.circulant_graph, (0, [1]), "n must be >= 1"),
    (vko.generalized_petersen_graph, (2, 1), "n must be >= 3"),
    (vko.generalized_petersen_graph, (2, 0), "n must be >= 3"),
    (vko.generalized_petersen_graph, (6, 3), "k must be 1 <= k < n/2"),
    (vko.generalized_petersen_graph, (6, 0), "k must be 1 <= k < n/2"),
    (vko.generalized_petersen_graph, (7, 2**64 - 1), "k must be 1 <= k < n/2"),
]


@pytest.mark.parametrize("fn, args, text", REFUSALS)
def test_refusal_texts(fn, args, text):
    with pytest.raises(PlexanthError) as info:
        fn(*args)
    assert str(info.value) == text
    assert type(info.value) is PlexanthError


@pytest.mark.parametrize("call, exc, text", [
    (lambda: vko.wheel_graph(-1), OverflowError, None),
    (lambda: vko.wheel_graph(2**64), OverflowError, None),
    (lambda: vko.wheel_graph(2.0), TypeError, "argument 'n':"),
    (lambda: vko.turan_graph(3, "2"), TypeError, "argument 'r':"),
    (lambda: vko.grid_graph("ab"), TypeError, "argument 'dim': Can't extract `str` to `Vec`"),
    (lambda: vko.grid_graph(5), TypeError, "argument 'dim':"),
    (lambda: vko.grid_graph([2, -1]), OverflowError, None),
    (lambda: vko.circulant_graph(5, [1.5]), TypeError, "argument 'offsets':"),
    (lambda: vko.complete_multipartite_graph(None), TypeError, None),
    (lambda: vko.sudoku_graph(None), TypeError, "argument 'n':"),
    (lambda: vko.petersen_graph(1), TypeError, None),
    (lambda: vko.kneser_graph(3), TypeError, None),
])
def test_conversion_errors(call, exc, text):
    with pytest.raises(exc) as info:
        call()
    if text:
        assert str(info.value).startswith(text)


def test_index_protocol_and_bools():
    class Three:
        def __index__(self):
            return 3
    assert list(vko.wheel_graph(Three()).edges()) == list(vko.wheel_graph(3).edges())
    assert list(vko.grid_graph((True, Three())).nodes()) == ["0,0", "0,1", "0,2"]
    assert list(vko.circulant_graph(4, range(1, 3)).edges()) == list(vko.circulant_graph(4, [1, 2]).edges())


# ---- sizes past 64 bits or memory ----------------------------------------------

@pytest.mark.parametrize("call", [
    lambda: vko.hypercube_graph(64),
    lambda: vko.hypercube_graph(32),
    lambda: vko.binomial_tree(64),
    lambda: vko.balanced_tree(2**32 + 1, 1),
    lambda: vko.balanced_tree(2, 2**64 - 1),
    lambda: vko.balanced_tree(1, 2**64 - 1),
    lambda: vko.sudoku_graph(2**16),
    lambda: vko.windmill_graph(2**63 + 1, 2),
    lambda: vko.complete_multipartite_graph([2**64 - 1, 2]),
    lambda: vko.complete_bipartite_graph(2**63, 2**63),
    lambda: vko.ladder_graph(2**63),
    lambda: vko.barbell_graph(2**63, 1),
    lambda: vko.grid_graph([2**32, 2**32]),
    lambda: vko.grid_2d_graph(2**33, 2**33),
    lambda: vko.kneser_graph(2**40, 2),
    lambda: vko.dorogovtsev_goltsev_mendes_graph(41),
    lambda: vko.wheel_graph(2**64 - 1),
    lambda: vko.ring_of_cliques(2**62, 4),
])
def test_counts_past_the_range_raise_memory_error(call):
    with pytest.raises(MemoryError):
        call()


def test_counts_that_fit_are_not_wrapped():
    # n = 0 blades: one node whatever k is.
    assert list(vko.windmill_graph(2**64 - 1, 0).nodes()) == [0]
    assert vko.grid_graph([2**40, 0]).number_of_nodes() == 0
    assert vko.kneser_graph(2, 2**64 - 1).number_of_nodes() == 0
    # A huge r makes a star of the first n - 1 children.
    assert list(vko.full_rary_tree(2**63, 5).edges()) == pairs("0-1, 0-2, 0-3, 0-4")
    assert list(vko.balanced_tree(2**10, 1).edges())[-1] == (0, 2**10)


def test_circulant_offsets_reduced_exactly():
    for n, o in ((5, 2**64 - 2), (7, 2**64 - 1), (3, 2**63 + 5)):
        got = vko.circulant_graph(n, [o])
        want = vko.circulant_graph(n, [o % n])
        assert rows(got) == rows(want) and list(got.edges()) == list(want.edges())
    g = vko.circulant_graph(5, [2**64 - 2])
    assert_as_model(g, modelled(range(5), pairs("0-4, 1-0, 2-1, 3-2, 4-3")))


def test_memory_error_in_a_limited_child():
    code = textwrap.dedent("""
        import resource
        import quorbel_plexanth._vko as vko
        resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))
        for call in (lambda: vko.full_rary_tree(1, 2**31), lambda: vko.hypercube_graph(31),
                     lambda: vko.complete_bipartite_graph(2**20, 2**20)):
            try:
                call()
            except MemoryError:
                print("MemoryError")
        print(vko.petersen_graph().number_of_edges())
    """)
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == ["MemoryError"] * 3 + ["15"]


# Requests whose store would not fit the memory the process may count on
# (here an address space of 2 GiB) are refused before anything is built:
# each raises MemoryError while the child's peak resident memory stays far
# below what building them would take; a request that fits is still built.
def test_requests_past_memory_refused_before_building():
    code = textwrap.dedent("""
        import resource
        import quorbel_plexanth._vko as vko
        resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))
        calls = (lambda: vko.circulant_graph(10**8, [1, 2]), lambda: vko.kneser_graph(66, 3),
                 lambda: vko.kneser_graph_native(66, 3), lambda: vko.kneser_graph_native(2 * 10**8, 2 * 10**8),
                 lambda: vko.kneser_graph(2 * 10**8, 2 * 10**8), lambda: vko.grid_2d_graph_simple(10**4, 10**4),
                 lambda: vko.grid_graph_native([10**4, 10**4], [False, False]),
                 lambda: vko.hexagonal_lattice_graph_simple(5000, 5000),
                 lambda: vko.complete_bipartite_graph(10**4, 10**4), lambda: vko.hypercube_graph(27),
                 lambda: vko.wheel_graph(10**8), lambda: vko.full_rary_tree(2, 10**8),
                 lambda: vko.stochastic_block_model([10**5, 10**5], [[1.0, 0.5], [0.5, 1.0]], 1),
                 lambda: vko.random_regular_edges_pyset(4, 10**8, 1))
        for call in calls:
            try:
                call()
                print("built")
            except MemoryError:
                print("MemoryError")
        # The peak of this process's own pages (getrusage would count the
        # parent's, from before the exec).
        peak = next(int(line.split()[1]) for line in open("/proc/self/status") if line.startswith("VmHWM:"))
        print(peak < (400 << 10))
        print(vko.circulant_graph(10**5, [1, 2]).number_of_edges(), vko.kneser_graph_native(7, 7).number_of_nodes())
    """)
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=300)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == ["MemoryError"] * 14 + ["True", "200000", "1"]


# ---- strict graphs with empty logs --------------------------------------------

SAMPLES = [
    lambda: vko.null_graph(), lambda: vko.petersen_graph(), lambda: vko.tutte_graph(),
    lambda: vko.binomial_tree(3), lambda: vko.ring_of_cliques(3, 3), lambda: vko.kneser_graph(5, 2),
    lambda: vko.grid_2d_graph(2, 2), lambda: vko.dorogovtsev_goltsev_mendes_graph(2),
    lambda: vko.sudoku_graph(2), lambda: vko.complete_multipartite_graph([2, 3]),
]


@pytest.mark.parametrize("setter", [None, "set_compatibility_mode", "set_thread_compatibility_mode"])
def test_results_are_strict_with_empty_logs(setter):
    if setter:
        getattr(vko, setter)("hardened")
    for call in SAMPLES:
        g = call()
        assert vko.decision_records(g) == []
        assert g.compatibility_mode == "strict"


def test_results_are_ordinary_graphs():
    g = vko.ring_of_cliques(2, 2)
    g.add_edge("0_0", 7)
    assert g.has_edge("0_0", 7) and g.nodes["0_1"] == {}
    g.nodes["0_1"]["x"] = 1
    assert g.nodes(data=True)["0_1"] == {"x": 1}
    h = vko.trivial_graph()
    assert list(h.nodes()) == [0] and type(list(h.nodes())[0]) is int
    assert vko.null_graph().number_of_nodes() == 0
