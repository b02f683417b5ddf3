"""Grids, Kneser graphs and the hexagonal and triangular lattices with int or
tuple nodes, checked against worked examples and small models of the
reference constructions."""
import itertools
import pickle
import os
import random
import shutil
import subprocess
import sys

import pytest

import quorbel_plexanth._vko as vko
from graph_helpers import model_edges

H = 0.8660254037844386


@pytest.fixture(autouse=True)
def restore_modes():
    yield
    vko.set_thread_compatibility_mode(None)
    vko.set_compatibility_mode("strict")


def rows(g):
    return {u: list(g.neighbors(u)) for u in g.nodes()}


def records(g):
    return [(r["operation"], [(e["signal"], e["observed_value"], e["log_likelihood_ratio"]) for e in r["evidence"]])
            for r in vko.decision_records(g)]


# ---- models ------------------------------------------------------------------


class Model:
    """An insertion-ordered simple graph: rows in edge order, a self-loop once."""

    def __init__(self):
        self.adj = {}
        self.added = []  # the edges in the order they went in, as added

    def add_edge(self, u, v):
        for x in (u, v):
            self.adj.setdefault(x, [])
        if v in self.adj[u]:
            return
        self.added.append((u, v))
        self.adj[u].append(v)
        if u != v:
            self.adj[v].append(u)

    def remove_node(self, x):
        for y in self.adj.pop(x):
            if y != x:
                self.adj[y].remove(x)

    def edge_view(self):
        return model_edges(self.adj)


def product_model(dims, periodic):
    """The product of one path (cycle) per axis, each new axis outer, keyed
    by coordinate tuples listing the last axis first."""
    def axis(length, wrap):
        m = Model()
        for i in range(length):
            m.adj[(i,)] = []
        for i in range(length - 1):
            m.add_edge((i,), (i + 1,))
        if wrap and length >= 1:
            m.add_edge((length - 1,), (0,))
        return m

    y = axis(dims[0], periodic[0])
    for d, w in zip(dims[1:], periodic[1:]):
        z = axis(d, w)
        p = Model()
        for g in z.adj:
            for h in y.adj:
                p.adj[g + h] = []
        for a, b in z.edge_view():
            for h in y.adj:
                p.add_edge(a + h, b + h)
        for g in z.adj:
            for a, b in y.edge_view():
                p.add_edge(g + a, g + b)
        y = p
    out = Model()
    for u in y.adj:
        out.adj[u] = []
    for a, b in y.edge_view():
        out.add_edge(a, b)
    if len(dims) == 1:
        rename = {u: u[0] for u in out.adj}
        m = Model()
        m.adj = {rename[u]: [rename[v] for v in row] for u, row in out.adj.items()}
        return m
    return out


def kneser_model(n, k):
    subsets = list(itertools.combinations(range(n), k))
    if n < 2 * k:
        m = Model()
        for s in subsets:
            m.adj[s] = []
        return m
    rank = {s: r for r, s in enumerate(subsets)}
    m = Model()
    for s in subsets:
        rest = [x for x in range(n) if x not in s]
        for t in itertools.combinations(rest, k):
            if rank[t] >= rank[s]:
                m.add_edge(s, t)
    return m


def hexagonal_model(m, n):
    M = 2 * m
    g = Model()
    for i in range(n + 1):
        for j in range(M + 1):
            g.add_edge((i, j), (i, j + 1))
    for i in range(n):
        for j in range(M + 2):
            if i % 2 == j % 2:
                g.add_edge((i, j), (i + 1, j))
    g.remove_node((0, M + 1))
    g.remove_node((n, M + 1) if n % 2 else (n, 0))
    pos = {(i, j): (i // 2 + (i + 0.5) + (j % 2) * ((i % 2) - 0.5), j * H) for (i, j) in g.adj}
    return g, pos


def triangular_model(m, n):
    N = (n + 1) // 2
    g = Model()
    for j in range(m + 1):
        for i in range(N):
            g.add_edge((i, j), (i + 1, j))
    for j in range(m):
        for i in range(N + 1):
            g.add_edge((i, j), (i, j + 1))
    for j in range(1, m, 2):
        for i in range(N):
            g.add_edge((i, j), (i + 1, j + 1))
    for j in range(0, m, 2):
        for i in range(N):
            g.add_edge((i + 1, j), (i, j + 1))
    if n % 2 and m >= 1:
        for j in range(1, m + 1, 2):
            g.remove_node((N, j))
    pos = {(i, j): ((j % 2) * 0.5 + i, j * H) for (i, j) in g.adj}
    return g, pos


def grid_2d_model(m, n):
    """Rows in the order the grid's edges go in: up, then left (no positions)."""
    g = Model()
    for i in range(m):
        for j in range(n):
            g.adj[(i, j)] = []
    for i in range(1, m):
        for j in range(n):
            g.add_edge((i, j), (i - 1, j))
    for i in range(m):
        for j in range(1, n):
            g.add_edge((i, j), (i, j - 1))
    return g, None


def assert_like(g, model):
    assert list(g.nodes()) == list(model.adj)
    assert rows(g) == model.adj
    assert list(g.edges()) == model.edge_view()


# ---- grid_graph_native -------------------------------------------------------

GRIDS = [
    # dims, periodic, nodes, edges in order (None: not listed)
    ([], [], [], []),
    ([3], [False], [0, 1, 2], [(0, 1), (1, 2)]),
    ([3], [True], [0, 1, 2], [(0, 1), (0, 2), (1, 2)]),
    ([2, 3], [False, False], [(0, 0), (0, 1), (1, 0), (1, 1), (2, 0), (2, 1)],
     [((0, 0), (1, 0)), ((0, 0), (0, 1)), ((0, 1), (1, 1)), ((1, 0), (2, 0)), ((1, 0), (1, 1)),
      ((1, 1), (2, 1)), ((2, 0), (2, 1))]),
    ([2, 2], [False, False], [(0, 0), (0, 1), (1, 0), (1, 1)],
     [((0, 0), (1, 0)), ((0, 0), (0, 1)), ((0, 1), (1, 1)), ((1, 0), (1, 1))]),
    ([4], [True], [0, 1, 2, 3], [(0, 1), (0, 3), (1, 2), (2, 3)]),
    ([3, 1], [False, True], [(0, 0), (0, 1), (0, 2)],
     [((0, 0), (0, 0)), ((0, 0), (0, 1)), ((0, 1), (0, 1)), ((0, 1), (0, 2)), ((0, 2), (0, 2))]),
    ([0, 5], [False, False], [], []),
    ([2], [True], [0, 1], [(0, 1)]),
    ([1], [True], [0], [(0, 0)]),
]


@pytest.mark.parametrize("dims, periodic, nodes, edges", GRIDS)
def test_grid_examples(dims, periodic, nodes, edges):
    g = vko.grid_graph_native(dims, periodic)
    assert list(g.nodes()) == nodes
    assert list(g.edges()) == edges
    for u in nodes:
        assert type(u) is (int if len(dims) == 1 else tuple)
        assert u in g  # found by a fresh equal object
    if dims and 0 not in dims:
        assert_like(g, product_model(dims, periodic))


def test_grid_rows_and_tuple_lookup():
    g = vko.grid_graph_native([2, 2], [False, False])
    assert list(g.neighbors((0, 0))) == [(1, 0), (0, 1)]
    assert list(g.neighbors((0, 1))) == [(0, 0), (1, 1)]
    g = vko.grid_graph_native(dimensions=[2, 3, 4], periodic=[False] * 3)
    nodes = list(g.nodes())
    assert (len(nodes), nodes[0], nodes[-1]) == (24, (0, 0, 0), (3, 2, 1))
    assert g.has_node(tuple([2, 1, 0])) and g.has_edge((3, 2, 1), (3, 2, 0))
    g = vko.grid_graph_native([4], [True])
    assert rows(g)[0] == [1, 3] and rows(g)[3] == [0, 2]


@pytest.mark.parametrize("dims, periodic", [
    ([16, 16, 17], [True, False, True]),
    ([4097, 1], [False, True]),
    ([1, 4100], [True, True]),
    ([5, 7, 11, 13], [False, True, True, False]),
    # keys longer than a tuple gives back: kept as text
    ([1] * 30 + [5000], [True] * 31),
    ([5000] + [1] * 30, [False] * 31),
    # keys that pass that length partway through the grid
    ([20000] + [1] * 19, [False] * 20),
    ([20] + [1] * 20, [False] * 21),
    # past the size whose display hashes a thread of their own writes
    ([32768, 1, 1], [False, True, False]),
    ([200, 200], [True, True]),
    # two axes: pairs made and named as a grid's rows, here with axes of one
    # and two nodes and names filed on a thread of their own
    ([1, 70000], [True, False]),
    ([70000, 1], [False, True]),
    ([2, 40000], [True, True]),
    ([40000, 2], [False, True]),
    ([3, 30000], [True, False]),
    ([300, 251], [False, True]),
])
def test_large_grids_match_the_product_model(dims, periodic):
    g = vko.grid_graph_native(dims, periodic)
    model = product_model(dims, periodic)
    assert_like(g, model)
    first = next(iter(g))
    assert next(iter(g)) is first and all(type(x) is int for x in first)
    for u in model.adj:
        assert tuple(list(u)) in g
    assert records(g) == [("grid_nd_bulk", [("nodes", str(len(model.adj)), 0.0)])]


def test_grid_matches_the_product_model_on_random_mixes():
    rng = random.Random(7)
    for _ in range(40):
        k = rng.randint(1, 4)
        dims = [rng.randint(1, 4) for _ in range(k)]
        periodic = [rng.random() < 0.5 for _ in range(k)]
        assert_like(vko.grid_graph_native(dims, periodic), product_model(dims, periodic))


@pytest.mark.parametrize("dims, n", [([2, 3], "6"), ([0, 5], "0"), ([3], "3")])
def test_grid_nd_record(dims, n):
    g = vko.grid_graph_native(dims, [False] * len(dims))
    assert records(g) == [("grid_nd_bulk", [("nodes", n, 0.0)])]


def test_grid_without_axes_has_no_record():
    assert records(vko.grid_graph_native([], [])) == []


@pytest.mark.parametrize("setter", ["set_compatibility_mode", "set_thread_compatibility_mode"])
def test_grid_reports_the_callers_mode(setter):
    getattr(vko, setter)("hardened")
    for g in (vko.grid_graph_native([2], [False]), vko.grid_2d_graph_simple(2, 2), vko.kneser_graph_native(4, 1),
              vko.hexagonal_lattice_graph_simple(1, 1), vko.triangular_lattice_graph_simple(1, 1)):
        assert g.mode == "hardened"


GRID_ERRORS = [
    (([2, 2], [True]), ValueError,
     "operation `grid_nd` failed closed: periodic flag count 1 does not match dimension count 2"),
    (([2**32, 2**32], [False, False]), ValueError,
     "operation `grid_nd` failed closed: node count overflow during cartesian product"),
    (([2**33, 2**33, 0], [False] * 3), ValueError,
     "operation `grid_nd` failed closed: node count overflow during cartesian product"),
    (([2], "T"), TypeError, "argument 'periodic'"),
    (([2], [1]), TypeError, "argument 'periodic'"),
    (("ab", [False]), TypeError, "argument 'dimensions'"),
    (([-1], [False]), OverflowError, None),
    (([2**64], [False]), OverflowError, None),
]


@pytest.mark.parametrize("args, exc, text", GRID_ERRORS)
def test_grid_refusals(args, exc, text):
    with pytest.raises(exc) as info:
        vko.grid_graph_native(*args)
    if text is not None and exc is ValueError:
        assert str(info.value) == text
    elif text is not None:
        assert str(info.value).startswith(text)


def test_grid_product_is_checked_before_any_axis_is_built():
    # Under a 1 GiB address space: building an axis of 2^32 rows first would
    # fail with MemoryError instead of the overflow text, and the empty
    # product must not build its 2^64 - 1 row axis.
    code = """
import resource
resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))
import quorbel_plexanth._vko as vko
try:
    vko.grid_graph_native([2**32, 2**32], [False, False])
except ValueError as e:
    print(e)
g = vko.grid_graph_native([0, 2**64 - 1], [False, True])
print(len(g), [r["operation"] for r in vko.decision_records(g)])
"""
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr
    assert out.stdout.splitlines() == [
        "operation `grid_nd` failed closed: node count overflow during cartesian product",
        "0 ['grid_nd_bulk']"]


def test_grid_too_large_for_the_store_raises_memory_error():
    with pytest.raises(MemoryError):
        vko.grid_graph_native([2**31, 2**31], [False, False])
    with pytest.raises(MemoryError):
        vko.grid_2d_graph_simple(2**32, 2**32)


def test_grid_with_more_edges_than_the_store_holds_is_refused_before_anything_is_built():
    # 2^31 nodes the store could hold, 31 * 2^30 edges it could not: refused
    # from the lengths, under a 1 GiB address space and at once (building the
    # product, or filing 2^31 names beside it, would take the memory first).
    code = """
import resource
resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))
import quorbel_plexanth._vko as vko
for dims, periodic in (([2] * 31, [False] * 31), ([1] + [2] * 31, [True] + [False] * 31)):
    try:
        vko.grid_graph_native(dims, periodic)
    except MemoryError:
        print("refused")
"""
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr
    assert out.stdout.splitlines() == ["refused", "refused"]


# ---- grid_2d_graph_simple ----------------------------------------------------

GRIDS_2D = [
    (2, 3, [(0, 0), (0, 1), (0, 2), (1, 0), (1, 1), (1, 2)],
     [((0, 0), (1, 0)), ((0, 0), (0, 1)), ((0, 1), (1, 1)), ((0, 1), (0, 2)), ((0, 2), (1, 2)),
      ((1, 0), (1, 1)), ((1, 1), (1, 2))]),
    (1, 3, [(0, 0), (0, 1), (0, 2)], [((0, 0), (0, 1)), ((0, 1), (0, 2))]),
    (0, 5, [], []),
    (3, 0, [], []),
    (1, 1, [(0, 0)], []),
]


@pytest.mark.parametrize("m, n, nodes, edges", GRIDS_2D)
def test_grid_2d_examples(m, n, nodes, edges):
    g = vko.grid_2d_graph_simple(m, n)
    assert list(g.nodes()) == nodes
    assert list(g.edges()) == edges
    assert records(g) == [("grid_2d_bulk", [("nodes", str(m * n), 0.0)])]


# One record per non-empty batch of edges, counting its new edges: the
# hexagonal columns, then the rungs (the two corner nodes go unrecorded); the
# triangular rows, columns, and the two diagonal families.
LATTICE_BATCHES = [
    (vko.hexagonal_lattice_graph_simple, 1, 1, [6, 2]),
    (vko.hexagonal_lattice_graph_simple, 2, 3, [20, 9]),
    (vko.hexagonal_lattice_graph_simple, 0, 0, [1]),
    (vko.triangular_lattice_graph_simple, 3, 3, [8, 9, 2, 4]),
    (vko.triangular_lattice_graph_simple, 2, 0, [2]),
    (vko.triangular_lattice_graph_simple, 0, 4, [2]),
    (vko.triangular_lattice_graph_simple, 0, 0, []),
]


@pytest.mark.parametrize("fn, m, n, counts", LATTICE_BATCHES)
def test_lattice_records_one_batch_each(fn, m, n, counts):
    assert records(fn(m, n)) == [("extend_edges_unrecorded", [("batch_edge_count", str(c), -1.0)]) for c in counts]


def test_grid_2d_rows_follow_the_edge_insertion_order():
    g = vko.grid_2d_graph_simple(2, 2)
    assert rows(g) == {(0, 0): [(1, 0), (0, 1)], (0, 1): [(1, 1), (0, 0)], (1, 0): [(0, 0), (1, 1)],
                       (1, 1): [(0, 1), (1, 0)]}
    assert_like(vko.grid_2d_graph_simple(4, 5), grid_2d_model(4, 5)[0])


def rebuilt_model(ref, keep=None):
    """The graph built anew from `ref`'s nodes and edge walk (those in `keep`)."""
    out = Model()
    for u in ref.adj:
        if keep is None or u in keep:
            out.adj[u] = []
    for u, v in ref.edge_view():
        if u in out.adj and v in out.adj:
            out.add_edge(u, v)
    return out


def directed_rows(ref):
    """Successor rows of both arcs of each edge added in the edge walk."""
    succ = {u: [] for u in ref.adj}
    for u, v in ref.edge_view():
        succ[u].append(v)
        succ[v].append(u)
    return succ


def weighted_edges(g):
    g[(1, 2)][(1, 1)]["w"] = 1
    return g


CUT = {(1, 1), (0, 3)}

# Each read or write as the first use of a fresh grid, its edge keys still
# waiting: (what, the result, its model from the grid's model).
FRESH_GRID_USES = [
    ("copy", lambda g: g.copy(), rebuilt_model),
    ("pickle", lambda g: pickle.loads(pickle.dumps(g)), lambda ref: ref),
    ("subgraph", lambda g: g.subgraph([u for u in g if u not in CUT]),
     lambda ref: rebuilt_model(ref, {u for u in ref.adj if u not in CUT})),
    ("to_directed", lambda g: g.to_directed(), None),
    ("set edge attr", weighted_edges, lambda ref: ref),
    ("edges data", lambda g: g, lambda ref: ref),
]


@pytest.mark.parametrize("what, use, model", FRESH_GRID_USES, ids=[c[0] for c in FRESH_GRID_USES])
def test_fresh_grid_first_use_matches_its_model(what, use, model):
    ref, _ = grid_2d_model(3, 4)
    h = use(vko.grid_2d_graph_simple(3, 4))
    data = list(h.edges(data=True))  # read first: the edge walk with data
    if model is None:  # directed: the successor rows, each arc once
        succ = directed_rows(ref)
        arcs = [(u, v) for u, row in succ.items() for v in row]
        assert data == [(u, v, {}) for u, v in arcs]
        assert list(h.nodes()) == list(ref.adj)
        assert rows(h) == succ
        assert list(h.edges()) == arcs
        return
    expected = model(ref)
    marked = {(1, 1), (1, 2)} if what == "set edge attr" else set()
    assert data == [(u, v, {"w": 1} if {u, v} == marked else {}) for u, v in expected.edge_view()]
    assert_like(h, expected)
    if marked:
        assert h[(1, 1)][(1, 2)] == {"w": 1}


@pytest.mark.parametrize("fn", ["grid_2d_graph_simple", "kneser_graph_native"])
@pytest.mark.parametrize("args, exc", [((-1, 2), OverflowError), ((2.0, 2), TypeError), (("2", 2), TypeError)])
def test_count_arguments_refused(fn, args, exc):
    with pytest.raises(exc):
        getattr(vko, fn)(*args)


def test_tuple_graph_works_as_any_graph():
    g = vko.grid_2d_graph_simple(2, 2)
    g.add_edge((0, 0), (1, 1))
    g.remove_node((0, 1))
    g.nodes[(1, 0)]["w"] = 1
    assert list(g.edges()) == [((0, 0), (1, 0)), ((0, 0), (1, 1)), ((1, 0), (1, 1))]
    h = g.copy()
    assert list(h.nodes(data=True)) == [((0, 0), {}), ((1, 0), {"w": 1}), ((1, 1), {})]


# ---- kneser_graph_native -----------------------------------------------------

K52_ORDER = [(0, 1), (2, 3), (2, 4), (3, 4), (0, 2), (1, 3), (1, 4), (0, 3), (1, 2), (0, 4)]


def test_kneser_5_2():
    g = vko.kneser_graph_native(5, 2)
    assert list(g.nodes()) == K52_ORDER
    edges = list(g.edges())
    assert len(edges) == 15 and all(len(r) == 3 for r in rows(g).values())
    assert all(not set(u) & set(v) for u, v in edges)
    assert_like(g, kneser_model(5, 2))
    assert records(g) == []


KNESER = [
    (3, 2, [(0, 1), (0, 2), (1, 2)], []),
    (4, 1, [(0,), (1,), (2,), (3,)],
     [((0,), (1,)), ((0,), (2,)), ((0,), (3,)), ((1,), (2,)), ((1,), (3,)), ((2,), (3,))]),
    (2, 3, [], []),
    (4, 0, [()], [((), ())]),
    (0, 0, [()], [((), ())]),
    (2**64 - 1, 0, [()], [((), ())]),
    (3, 2**64 - 1, [], []),
]


@pytest.mark.parametrize("n, k, nodes, edges", KNESER)
def test_kneser_examples(n, k, nodes, edges):
    g = vko.kneser_graph_native(n, k)
    assert list(g.nodes()) == nodes
    assert list(g.edges()) == edges
    assert all(u in g for u in nodes)


@pytest.mark.parametrize("n, k", [(6, 2), (7, 3), (8, 2), (6, 3), (9, 4), (5, 1), (7, 4)])
def test_kneser_matches_the_first_appearance_model(n, k):
    assert_like(vko.kneser_graph_native(n, k), kneser_model(n, k))


def test_kneser_too_large_for_the_store_raises_memory_error():
    with pytest.raises(MemoryError):
        vko.kneser_graph_native(100, 50)
    with pytest.raises(MemoryError):
        vko.kneser_graph_native(200, 60)


# ---- hexagonal and triangular lattices ---------------------------------------


def test_hexagonal_1_1():
    g = vko.hexagonal_lattice_graph_simple(1, 1, with_positions=True)
    assert list(g.nodes()) == [(0, 0), (0, 1), (0, 2), (1, 0), (1, 1), (1, 2)]
    assert rows(g)[(0, 0)] == [(0, 1), (1, 0)] and rows(g)[(1, 2)] == [(1, 1), (0, 2)]
    assert {u: g.nodes[u]["pos"] for u in g} == {(0, 0): (0.5, 0.0), (0, 1): (0.0, H), (0, 2): (0.5, 2 * H),
                                         (1, 0): (1.5, 0.0), (1, 1): (2.0, H), (1, 2): (1.5, 2 * H)}


def test_triangular_1_1():
    g = vko.triangular_lattice_graph_simple(1, 1)
    assert list(g.nodes()) == [(0, 0), (1, 0), (0, 1)]
    assert rows(g) == {(0, 0): [(1, 0), (0, 1)], (1, 0): [(0, 0), (0, 1)], (0, 1): [(0, 0), (1, 0)]}
    assert g.nodes[(0, 0)] == {}


COUNTS = [
    ("hexagonal", 2, 2, 16, 19),
    ("hexagonal", 1, 2, 10, 11),
    ("triangular", 2, 2, 6, 9),
    ("triangular", 2, 3, 8, 13),
    ("triangular", 3, 3, 10, 18),
    ("hexagonal", 0, 0, 0, 0),
    ("hexagonal", 0, 1, 2, 1),
    ("hexagonal", 2, 0, 4, 3),
    ("triangular", 0, 3, 3, 2),
    ("triangular", 3, 0, 4, 3),
]


@pytest.mark.parametrize("kind, m, n, nodes, edges", COUNTS)
def test_lattice_counts(kind, m, n, nodes, edges):
    g = getattr(vko, kind + "_lattice_graph_simple")(m, n)
    assert (g.number_of_nodes(), g.number_of_edges()) == (nodes, edges)


def test_lattice_zero_dimensions():
    assert list(vko.hexagonal_lattice_graph_simple(0, 1).edges()) == [((0, 0), (1, 0))]
    g = vko.hexagonal_lattice_graph_simple(2, 0)
    assert list(g.edges()) == [((0, 1), (0, 2)), ((0, 2), (0, 3)), ((0, 3), (0, 4))]
    assert list(vko.triangular_lattice_graph_simple(0, 3).edges()) == [((0, 0), (1, 0)), ((1, 0), (2, 0))]
    assert list(vko.triangular_lattice_graph_simple(2, 0).edges()) == [((0, 0), (0, 1)), ((0, 1), (0, 2))]
    g = vko.triangular_lattice_graph_simple(2, 3)
    assert (2, 1) not in g and (2, 0) in g and (2, 2) in g


@pytest.mark.parametrize("m, n", [(m, n) for m in range(0, 4) for n in range(0, 5)])
def test_lattices_match_their_models(m, n):
    for build, model in ((vko.hexagonal_lattice_graph_simple, hexagonal_model),
                         (vko.triangular_lattice_graph_simple, triangular_model)):
        g = build(m, n, True)
        ref, pos = model(m, n)
        assert_like(g, ref)
        assert {u: g.nodes[u]["pos"] for u in g} == pos
        assert all(type(x) is float for xy in pos.values() for x in xy)
        plain = build(m, n)
        assert all(d == {} for _, d in plain.nodes(data=True))


@pytest.mark.parametrize("build, model, m, n", [
    (vko.hexagonal_lattice_graph_simple, hexagonal_model, 2, 3),
    (vko.hexagonal_lattice_graph_simple, hexagonal_model, 3, 2),
    (vko.triangular_lattice_graph_simple, triangular_model, 4, 5),
    (vko.triangular_lattice_graph_simple, triangular_model, 3, 4),
    (vko.grid_2d_graph_simple, grid_2d_model, 3, 4),
    (vko.grid_2d_graph_simple, grid_2d_model, 1, 3),
])
def test_lattices_take_later_changes_like_their_models(build, model, m, n):
    g = build(m, n)
    ref, _ = model(m, n)
    nodes = list(ref.adj)
    first, middle, last = nodes[0], nodes[len(nodes) // 2], nodes[-1]
    for u, v in ((first, last), (last, middle), (middle, middle)):
        g.add_edge(u, v)
        ref.add_edge(u, v)
    g.add_edge(last, (99, 99))
    ref.add_edge(last, (99, 99))
    g.remove_node(middle)
    ref.remove_node(middle)
    assert_like(g, ref)


# Lattices of some thousands of nodes: their stores are built beside the
# making of their node tuples, from keys written in runs of 4,096 (on a thread
# of their own past 32,768 nodes; without positions the display map is filed
# from hashes written with them).
LARGE_LATTICES = [
    (lambda m, n: vko.hexagonal_lattice_graph_simple(m, n), lambda m, n: (hexagonal_model(m, n)[0], None), 60, 70),
    (lambda m, n: vko.hexagonal_lattice_graph_simple(m, n), lambda m, n: (hexagonal_model(m, n)[0], None), 100, 171),
    (lambda m, n: vko.triangular_lattice_graph_simple(m, n), lambda m, n: (triangular_model(m, n)[0], None), 99, 161),
    # 32,768 nodes: the writer thread's own table.
    (lambda m, n: vko.triangular_lattice_graph_simple(m, n), lambda m, n: (triangular_model(m, n)[0], None), 127, 510),
    (vko.grid_2d_graph_simple, grid_2d_model, 190, 191),
    (vko.hexagonal_lattice_graph_simple, hexagonal_model, 40, 50),
    (vko.hexagonal_lattice_graph_simple, hexagonal_model, 41, 49),
    (vko.triangular_lattice_graph_simple, triangular_model, 70, 120),
    (vko.triangular_lattice_graph_simple, triangular_model, 69, 121),
    (vko.grid_2d_graph_simple, grid_2d_model, 70, 71),
    (vko.grid_2d_graph_simple, grid_2d_model, 1, 5000),
    (lambda m, n: vko.grid_graph_native([n, m], [True, False]),
     lambda m, n: (product_model([n, m], [True, False]), None), 70, 71),
    # From 65,536 nodes the stores file their names on a thread of their own.
    (vko.grid_2d_graph_simple, grid_2d_model, 300, 301),
    (lambda m, n: vko.grid_graph_native([n, m], [False, True]),
     lambda m, n: (product_model([n, m], [False, True]), None), 300, 301),
]


# Items crossing a power of ten ("(9, 0)" sorts after "(10, 0)"), on lattices
# built in one pass and beside their objects (the names on a thread of their
# own from 32,768 nodes). The grids name each edge's ends in their own order
# and are not compared so.
ENDPOINT_LATTICES = [
    (vko.hexagonal_lattice_graph_simple, hexagonal_model, 5, 10),
    (vko.hexagonal_lattice_graph_simple, hexagonal_model, 60, 99),
    (vko.hexagonal_lattice_graph_simple, hexagonal_model, 100, 171),
    (vko.triangular_lattice_graph_simple, triangular_model, 12, 21),
    (vko.triangular_lattice_graph_simple, triangular_model, 99, 201),
]


def gml_text(g, tmp_path):
    path = tmp_path / "g.gml"
    vko.write_gml(g, str(path))
    return path.read_text()


@pytest.mark.parametrize("build, model, m, n", ENDPOINT_LATTICES)
def test_lattice_endpoint_pairs_are_those_of_its_edges_added_in_order(build, model, m, n, tmp_path):
    # The edges' storage order and the ends each lists first (the writer
    # shows both) are those of a graph that takes the model's nodes, then
    # its edges in the order the lattice adds them.
    g = build(m, n)
    ref, _ = model(m, n)
    by_hand = vko.Graph()
    for u in ref.adj:
        by_hand.add_node(u)
    for u, v in ref.added:
        if u in ref.adj and v in ref.adj:
            by_hand.add_edge(u, v)
    # Compared as lines: a text diff of the whole would be slow to show.
    built, added = gml_text(g, tmp_path).splitlines(), gml_text(by_hand, tmp_path).splitlines()
    assert len(built) == len(added)
    assert next((k for k, (x, y) in enumerate(zip(built, added)) if x != y), None) is None


@pytest.mark.parametrize("build, model, m, n", LARGE_LATTICES)
def test_large_lattices_match_their_models_and_take_later_changes(build, model, m, n):
    ref, pos = model(m, n)
    g = build(m, n, True) if pos is not None else build(m, n)
    assert_like(g, ref)
    if pos is not None:
        assert {u: g.nodes[u]["pos"] for u in g} == pos
    # Node objects: tuples of ints, one object per node read after read, and
    # found by equal keys of other types.
    first = next(iter(g))
    assert type(first) is tuple and all(type(x) is int for x in first)
    assert next(iter(g)) is first and list(g)[0] is first
    nodes = list(ref.adj)
    middle, last = nodes[len(nodes) // 2], nodes[-1]
    # Keys equal to a node but of other types are found as they are for a
    # node added by hand.
    by_hand = vko.Graph()
    for u in nodes:
        by_hand.add_node(u)
    a, b = middle
    for probe in ((float(a), b), (a, float(b)), (a, True), (0, False), (a, b, 0), [a, b], (a, str(b))):
        assert (probe in g) == (probe in by_hand), probe
    assert list(g[(a + 0, b * 1)]) == ref.adj[middle]
    copied = pickle.loads(pickle.dumps(g))
    assert_like(copied, ref)
    for u, v in ((nodes[0], last), (last, middle)):
        g.add_edge(u, v)
        ref.add_edge(u, v)
    g.add_edge(last, (10**6, 10**6))
    ref.add_edge(last, (10**6, 10**6))
    g.remove_node(middle)
    ref.remove_node(middle)
    assert_like(g, ref)
    assert_like(g.copy(), copied_model(g))
    assert_like(copied.subgraph(list(copied)[::3]), copied_model(copied.subgraph(list(copied)[::3])))


def copied_model(g):
    ref = Model()
    for u in g:
        ref.adj[u] = []
    for u, v in g.edges():
        ref.add_edge(u, v)
    return ref


# A stand-in for getrlimit reporting no limit while one is set: the builds
# then take their second thread under a real limit, so its failures are met.
UNLIMITED_SHIM = r"""
#define _GNU_SOURCE
#include <sys/resource.h>
int getrlimit(__rlimit_resource_t r, struct rlimit *l) { (void)r; l->rlim_cur = l->rlim_max = RLIM_INFINITY; return 0; }
int getrlimit64(__rlimit_resource_t r, struct rlimit64 *l) { (void)r; l->rlim_cur = l->rlim_max = RLIM64_INFINITY; return 0; }
"""


@pytest.fixture(scope="module")
def unlimited_shim(tmp_path_factory):
    cc = shutil.which("cc") or shutil.which("gcc")
    if cc is None:
        pytest.skip("no C compiler for the getrlimit stand-in")
    where = tmp_path_factory.mktemp("shim")
    (where / "shim.c").write_text(UNLIMITED_SHIM)
    out = subprocess.run([cc, "-shared", "-fPIC", "-o", str(where / "shim.so"), str(where / "shim.c")],
                         capture_output=True, text=True)
    if out.returncode != 0:
        pytest.skip("the getrlimit stand-in does not build: " + out.stderr)
    return str(where / "shim.so")


def run_child(code, preload=None, timeout=120):
    env = dict(os.environ)
    if preload:
        env["LD_PRELOAD"] = preload
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=timeout, env=env)
    assert out.returncode == 0, out.stderr
    return out.stdout


@pytest.mark.parametrize("second_thread", [False, True])
def test_large_lattices_under_memory_limits_raise_memory_error_or_build_whole(second_thread, request):
    # In a child under falling address-space limits: each build either
    # raises MemoryError or gives the whole lattice; the interpreter lives on.
    # With the getrlimit stand-in the store is built on the second thread,
    # which then fails wherever the limit is met.
    preload = request.getfixturevalue("unlimited_shim") if second_thread else None
    code = """
import resource, sys
import quorbel_plexanth._vko as vko
builds = [(vko.hexagonal_lattice_graph_simple, (60, 60, True)), (vko.triangular_lattice_graph_simple, (80, 121)),
          (vko.grid_2d_graph_simple, (90, 90))]
with open("/proc/self/status") as f:
    base = next(int(line.split()[1]) for line in f if line.startswith("VmSize:")) * 1024
outcomes, built = set(), []
for extra in range(0, 48 << 20, 2 << 20):
    for fn, args in builds:
        resource.setrlimit(resource.RLIMIT_AS, (base + extra, resource.RLIM_INFINITY))
        try:
            g = fn(*args)
        except MemoryError:
            outcomes.add("memory")
            continue
        finally:
            resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
        outcomes.add("built")
        built.append((fn, args, list(g.nodes(data=True)), list(g.edges())))
        del g
for fn, args, nodes, edges in built:
    g = fn(*args)
    assert list(g.nodes(data=True)) == nodes and list(g.edges()) == edges, (fn, args)
print(sorted(outcomes))
"""
    assert run_child(code, preload).split() == ["['built',", "'memory']"]


# In a child: each large build, under an address-space limit a little above
# what the process holds (room for the node places, not for the store), must
# raise MemoryError with next to no Python object made on the way. Printed per
# build: the outcome and the peak of Python allocations in KiB.
FAILING_STORE = """
import resource, sys, tracemalloc
import quorbel_plexanth._vko as vko
builds = [(vko.hexagonal_lattice_graph_simple, (1 << 21, 1, True)), (vko.triangular_lattice_graph_simple, (1 << 22, 1)),
          (vko.grid_2d_graph_simple, (2, 1 << 22))]
with open("/proc/self/status") as f:
    base = next(int(line.split()[1]) for line in f if line.startswith("VmSize:")) * 1024
for fn, args in builds:
    tracemalloc.start()
    resource.setrlimit(resource.RLIMIT_AS, (base + (256 << 20), resource.RLIM_INFINITY))
    try:
        fn(*args)
        outcome = "built"
    except MemoryError:
        outcome = "memory"
    finally:
        resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
    peak = tracemalloc.get_traced_memory()[1] >> 10
    tracemalloc.stop()
    print(fn.__name__, outcome, peak)
"""


@pytest.mark.parametrize("second_thread", [False, True])
def test_a_failing_store_raises_before_the_node_objects_are_made(second_thread, request):
    # The store fails at its first large allocation: on the calling thread
    # (a limit keeps the second thread off) that is raised before any tuple
    # is made; on the second thread the tuples stop once it has failed.
    preload = request.getfixturevalue("unlimited_shim") if second_thread else None
    lines = run_child(FAILING_STORE, preload).splitlines()
    assert [line.split()[:2] for line in lines] == [
        ["hexagonal_lattice_graph_simple", "memory"], ["triangular_lattice_graph_simple", "memory"],
        ["grid_2d_graph_simple", "memory"]]
    # The tuples made until the limit is met take tens of MiB; the second
    # thread's failure is seen within a few thousand.
    for line in lines:
        assert int(line.split()[2]) < (8192 if second_thread else 1024), line


def test_other_threads_run_while_a_lattice_store_is_built_on_the_calling_thread():
    # A limit keeps the second thread off: the store is built on the calling
    # thread with the interpreter lock released, so a ticking thread goes on.
    code = """
import resource, threading, time
import quorbel_plexanth._vko as vko
resource.setrlimit(resource.RLIMIT_AS, (64 << 30, resource.RLIM_INFINITY))
stop, ticks = False, []
def tick():
    while not stop:
        ticks.append(time.perf_counter())
        time.sleep(0.0005)
ticker = threading.Thread(target=tick)
ticker.start()
time.sleep(0.05)
for fn, args in [(vko.hexagonal_lattice_graph_simple, (700, 700)), (vko.triangular_lattice_graph_simple, (1000, 2000)),
                 (vko.grid_2d_graph_simple, (1000, 1000))]:
    t0 = time.perf_counter()
    g = fn(*args)
    t1 = time.perf_counter()
    del g
    print(fn.__name__, sum(t0 <= t <= t1 for t in ticks))
stop = True
ticker.join()
"""
    for line in run_child(code).splitlines():
        assert int(line.split()[1]) >= 100, line


@pytest.mark.parametrize("kind", ["hexagonal", "triangular"])
@pytest.mark.parametrize("args, exc", [((1, 1, 1), TypeError), ((-1, 1), OverflowError), ((1, 1.5), TypeError)])
def test_lattice_arguments_refused(kind, args, exc):
    with pytest.raises(exc):
        getattr(vko, kind + "_lattice_graph_simple")(*args)
