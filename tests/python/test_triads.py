"""Triad types, triad enumeration, the triadic census, reciprocity,
Robins-Alexander counts, Burt's constraint, local constraint, effective size
and bipartite redundancy overlaps: worked values as tables, refusals in their
order, then oracles on seeded graphs (isomorphism for the triad types, brute
force for the census and the enumerator, sets for reciprocity, enumeration
for the Robins-Alexander counts, numpy matrices for the structural holes,
pairs for the redundancy overlaps)."""
import itertools
import math
import random

import numpy as np
import pytest

import quorbel_plexanth._vko as vko
from plexanth.exception import PlexanthError

CLASSES = [vko.Graph, vko.DiGraph, vko.MultiGraph, vko.MultiDiGraph]
NAMES = ["003", "012", "102", "021D", "021U", "021C", "111D", "111U",
         "030T", "030C", "201", "120D", "120U", "120C", "210", "300"]


def build(cls, edges, nodes=()):
    g = cls()
    g.add_nodes_from(nodes)
    g.add_edges_from(edges)
    return g


def seeded(cls, n, seed, arcs_per_node=2, loops=True):
    rnd = random.Random(seed)
    nodes = list(range(n))
    rnd.shuffle(nodes)
    edges = [(rnd.randrange(n), rnd.randrange(n)) for _ in range(arcs_per_node * n)]
    edges = [(u, v) for u, v in edges if loops or u != v]
    if loops:
        edges += [(v, v) for v in rnd.sample(range(n), max(1, n // 8))]
    return build(cls, edges, nodes)


def multi_copy(g):
    """The same graph as a multigraph with every edge doubled."""
    m = (vko.MultiDiGraph if g.is_directed() else vko.MultiGraph)()
    m.add_nodes_from(g)
    m.add_edges_from(list(g.edges()) * 2)
    return m


# ---- triad types: one representative arc set per type, isomorphism as the oracle --------------

REPRESENTATIVES = {
    "003": [], "012": [(0, 1)], "102": [(0, 1), (1, 0)],
    "021D": [(0, 1), (0, 2)], "021U": [(1, 0), (2, 0)], "021C": [(0, 1), (1, 2)],
    "111D": [(0, 1), (1, 0), (2, 0)], "111U": [(0, 1), (1, 0), (0, 2)],
    "030T": [(0, 1), (1, 2), (0, 2)], "030C": [(0, 1), (1, 2), (2, 0)],
    "201": [(0, 1), (1, 0), (0, 2), (2, 0)],
    "120D": [(0, 1), (1, 0), (2, 0), (2, 1)], "120U": [(0, 1), (1, 0), (0, 2), (1, 2)],
    "120C": [(0, 1), (1, 0), (0, 2), (2, 1)], "210": [(0, 1), (1, 0), (0, 2), (2, 0), (1, 2)],
    "300": [(a, b) for a in range(3) for b in range(3) if a != b],
}


def canonical(arcs):
    return min(tuple(sorted((p[a], p[b]) for a, b in arcs)) for p in itertools.permutations(range(3)))


TYPE_OF_FORM = {canonical(arcs): name for name, arcs in REPRESENTATIVES.items()}


def iso_type(arcs):
    return TYPE_OF_FORM[canonical(arcs)]


def code_arcs(code):
    """The arcs among positions 0, 1, 2 of a 6-bit triad code."""
    order = [(0, 1), (1, 0), (0, 2), (2, 0), (1, 2), (2, 1)]
    return [arc for bit, arc in enumerate(order) if code >> bit & 1]


def test_representatives_are_sixteen_classes():
    assert len(TYPE_OF_FORM) == 16
    assert sorted(iso_type(code_arcs(c)) for c in range(64)).count("300") == 1


@pytest.mark.parametrize("code", range(64))
def test_triad_type_every_arc_set_every_order_and_census(code):
    labels = ["a", "b", "c"]
    arcs = [(labels[x], labels[y]) for x, y in code_arcs(code)]
    want = iso_type(code_arcs(code))
    for cls in (vko.DiGraph, vko.MultiDiGraph):
        g = build(cls, arcs * (2 if cls is vko.MultiDiGraph else 1), labels)
        for order in itertools.permutations(labels):
            assert vko.triad_type_accel(g, *order) == want
        census = vko.triadic_census_accel(g)
        assert census == {name: int(name == want) for name in NAMES}
        triads = vko.all_triads_accel(g)
        assert triads == ([] if want == "003" else [("a", "b", "c", want[:3])])


@pytest.mark.parametrize("arcs, want", [
    ([("a", "b"), ("b", "c"), ("c", "a")], "030C"),
    ([("a", "b"), ("b", "c"), ("a", "c")], "030T"),
    ([("a", "b"), ("a", "c")], "021D"),
    ([("b", "a"), ("c", "a")], "021U"),
    ([("a", "b"), ("b", "c")], "021C"),
    ([("a", "b"), ("b", "a"), ("a", "c")], "111U"),
    ([("a", "b"), ("b", "a"), ("c", "a")], "111D"),
    ([("a", "b"), ("b", "a"), ("a", "c"), ("b", "c")], "120U"),
    ([("a", "b"), ("b", "a"), ("c", "a"), ("c", "b")], "120D"),
    ([("a", "b"), ("b", "a"), ("a", "c"), ("c", "b")], "120C"),
])
def test_triad_type_worked_rows(arcs, want):
    assert vko.triad_type_accel(build(vko.DiGraph, arcs), "a", "b", "c") == want


def test_triad_type_non_nodes_and_repeated_node():
    g = build(vko.DiGraph, [("a", "b")])
    assert vko.triad_type_accel(g, "x", "y", "z") == "003"
    assert vko.triad_type_accel(g, "a", "a", "a") == "003"
    g.add_edge("a", "a")
    assert vko.triad_type_accel(g, "a", "a", "a") == "300"
    assert vko.triad_type_accel(g, u="a", v="a", w="b") == vko.triad_type_accel(g, "a", "b", "a")


@pytest.mark.parametrize("edges, nodes, want", [
    ([], "ab", []),
    ([], "abcd", []),
    ([("c", "a")], "abc", [("a", "b", "c", "012")]),
    ([("a", "b"), ("b", "a")], "abc", [("a", "b", "c", "102")]),
    ([("a", "b"), ("b", "c")], "abc", [("a", "b", "c", "021")]),
    ([("a", "b")], "abcd", [("a", "b", "c", "012"), ("a", "b", "d", "012")]),
])
def test_all_triads_worked_rows(edges, nodes, want):
    assert vko.all_triads_accel(build(vko.DiGraph, edges, nodes)) == want


# ---- census ----------------------------------------------------------------------------------

@pytest.mark.parametrize("edges, nodes, counts", [
    ([], "", {}),
    ([], "a", {}),
    ([("a", "b"), ("b", "a")], "ab", {}),
    ([], "abc", {"003": 1}),
    ([], "abcdef", {"003": 20}),
    ([("a", "b"), ("b", "a")], "abc", {"102": 1}),
    ([("a", "b")], "abc", {"012": 1}),
    ([("a", "b"), ("b", "c"), ("c", "a")], "abc", {"030C": 1}),
    ([("a", "b"), ("b", "c"), ("a", "c")], "abc", {"030T": 1}),
    ([("a", "b"), ("a", "a"), ("c", "c")], "abc", {"012": 1}),
])
def test_census_worked_rows(edges, nodes, counts):
    got = vko.triadic_census_accel(build(vko.DiGraph, edges, nodes))
    assert got == {name: counts.get(name, 0) for name in NAMES}


def brute_triads(g):
    nodes = list(g)
    arcs = {(u, v) for u, v in g.edges() if u != v}
    census = dict.fromkeys(NAMES, 0)
    listed = []
    for a, b, c in itertools.combinations(nodes, 3):
        pos = {a: 0, b: 1, c: 2}
        sub = [(pos[u], pos[v]) for u, v in itertools.permutations((a, b, c), 2) if (u, v) in arcs]
        name = iso_type(sub)
        census[name] += 1
        if sub:
            listed.append((a, b, c, name[:3]))
    return census, listed


@pytest.mark.parametrize("seed", range(6))
def test_census_and_enumeration_by_brute_force(seed):
    g = seeded(vko.DiGraph, 18 + seed, seed, arcs_per_node=1 + seed % 3)
    census, listed = brute_triads(g)
    for h in (g, multi_copy(g)):
        assert vko.triadic_census_accel(h) == census
        assert vko.all_triads_accel(h) == listed
    # Relabelled, inserted in another order: the same counts.
    rnd = random.Random(seed)
    relabel = {v: f"n{rnd.random()}" for v in g}
    nodes = list(relabel.values())
    rnd.shuffle(nodes)
    h = build(vko.DiGraph, [(relabel[u], relabel[v]) for u, v in g.edges()], nodes)
    assert vko.triadic_census_accel(h) == census


def test_census_null_triads_sum():
    g = seeded(vko.DiGraph, 300, 7)
    got = vko.triadic_census_accel(g)
    assert sum(got.values()) == 300 * 299 * 298 // 6


# ---- reciprocity ------------------------------------------------------------------------------

def test_reciprocity_worked_rows():
    g = build(vko.DiGraph, [("a", "b"), ("b", "a"), ("b", "c")], ["d"])
    assert vko.reciprocity(g) == {"a": 1.0, "b": 2 / 3, "c": 0.0, "d": 0.0}
    assert vko.overall_reciprocity(g) == 2 / 3
    for node, want in [("a", 1.0), ("b", 0.6666666666666666), ("d", 0.0)]:
        got = vko.reciprocity(g, node)
        assert type(got) is float and got == want
    assert vko.reciprocity(g, ["a"]) == {"a": 1.0}
    assert vko.reciprocity(g, ["a", "a"]) == {"a": 1.0}
    assert vko.reciprocity(g, ["d"]) == {"d": 0.0}
    assert vko.reciprocity(g, ["x"]) == {"x": 0.0}
    assert vko.reciprocity(g, "ab") == {"a": 1.0, "b": 2 / 3}  # a non-node string: its characters
    assert vko.reciprocity(g, nodes=None) == vko.reciprocity(g)
    loop = build(vko.DiGraph, [("s", "s")])
    assert vko.reciprocity(loop, "s") == 1.0 and vko.overall_reciprocity(loop) == 1.0
    assert vko.reciprocity(vko.DiGraph()) == {} and vko.overall_reciprocity(vko.DiGraph()) == 0.0
    assert vko.overall_reciprocity(build(vko.DiGraph, [], "ab")) == 0.0


def test_reciprocity_non_node_keyed_by_callers_object():
    # "x" is not a node; its key text is the name of a real node.
    g = build(vko.DiGraph, [("a", "str:1:x"), ("str:1:x", "a")])
    assert vko.reciprocity(g, ["x", "str:1:x"]) == {"x": 0.0, "str:1:x": 1.0}
    assert vko.reciprocity(g, ["str:1:x", "x"]) == {"x": 0.0, "str:1:x": 1.0}
    g2 = build(vko.DiGraph, [(1, 2)])
    got = vko.reciprocity(g2, [(5, 6), 1])
    assert got == {(5, 6): 0.0, 1: 0.0}
    # An unhashable non-node cannot key a dict: it stands under its key text.
    got = vko.reciprocity(g2, [[5, 6], 2, [5, 6]])
    assert len(got) == 2 and got[2] == 0.0
    [text] = [k for k in got if k != 2]
    assert type(text) is str and got[text] == 0.0


@pytest.mark.parametrize("seed", range(4))
def test_reciprocity_by_sets(seed):
    g = seeded(vko.DiGraph, 40, seed, arcs_per_node=3)
    arcs = set(g.edges())
    want = {}
    for x in g:
        s = {v for u, v in arcs if u == x}
        p = {u for u, v in arcs if v == x}
        want[x] = 2 * len(s & p) / (len(s) + len(p)) if s else 0.0
    for h in (g, multi_copy(g)):
        assert vko.reciprocity(h) == want
        assert vko.reciprocity(h, list(g)[:5] + ["nope"]) == {**{x: want[x] for x in list(g)[:5]}, "nope": 0.0}
        assert vko.overall_reciprocity(h) == sum((v, u) in arcs for u, v in arcs) / len(arcs)


# ---- Robins-Alexander -------------------------------------------------------------------------

K23 = [(a, b) for a in ("a1", "a2") for b in ("b1", "b2", "b3")]
K4 = list(itertools.combinations("abcd", 2))


@pytest.mark.parametrize("edges, nodes, want", [
    ([], "", (0, 0)),
    ([], "abc", (0, 0)),
    ([("a", "b"), ("b", "c"), ("c", "d")], "", (0, 2)),
    ([("a", "b"), ("b", "c"), ("c", "d"), ("d", "a")], "", (4, 8)),
    (K23, "", (12, 24)),
    (K4, "", (12, 24)),
    ([("a", "b"), ("b", "c"), ("c", "a")], "", (0, 0)),
    ([("s", "a"), ("s", "b"), ("s", "c")], "", (0, 0)),
])
def test_robins_alexander_worked_rows(edges, nodes, want):
    assert vko.robins_alexander_counts(build(vko.Graph, edges, nodes)) == want
    assert vko.robins_alexander_counts(build(vko.Graph, edges[::-1], nodes[::-1])) == want


@pytest.mark.parametrize("cls", [vko.DiGraph, vko.MultiGraph, vko.MultiDiGraph])
def test_other_classes_answer_none(cls):
    for g in (cls(), build(cls, [("a", "b"), ("b", "c")])):
        assert vko.robins_alexander_counts(g) is None
        assert vko.node_redundancy_overlaps(g) is None


@pytest.mark.parametrize("seed", range(4))
def test_robins_alexander_by_enumeration(seed):
    g = seeded(vko.Graph, 25, seed, loops=False)
    adj = {v: set(g.adj[v]) for v in g}
    cycles4 = sum(1 for a, b, c, d in itertools.permutations(g, 4)
                  if b in adj[a] and c in adj[b] and d in adj[c] and a in adj[d]) // 8
    paths3 = sum(1 for a, b, c, d in itertools.permutations(g, 4)
                 if b in adj[a] and c in adj[b] and d in adj[c]) // 2
    assert vko.robins_alexander_counts(g) == (4 * cycles4, 2 * paths3)


def test_robins_alexander_with_self_loops_follows_definition():
    g = seeded(vko.Graph, 20, 11)
    rows = {v: list(g.adj[v]) for v in g}
    C = sum(c * (c - 1) for i, y in itertools.combinations(g, 2)
            for c in [sum(z in rows[i] for z in rows[y])])
    L = sum(max(len(rows[y]) - 1 - (y in rows[i]), 0)
            for i in g for x in rows[i] for y in rows[x] if y != i)
    assert vko.robins_alexander_counts(g) == (C, L)


# ---- constraint, local constraint, effective size -------------------------------------------

PATH = [("a", "b"), ("b", "c")]
TRIANGLE = [("a", "b"), ("b", "c"), ("c", "a")]


@pytest.mark.parametrize("fn, cls, edges, nodes, want", [
    ("constraint_accel", vko.Graph, [], "", {}),
    ("constraint_accel", vko.Graph, [("a", "a")], "z", {"a": 1.0, "z": 0.0}),
    ("constraint_accel", vko.Graph, PATH, "", {"a": 1.0, "b": 0.5, "c": 1.0}),
    ("constraint_accel", vko.Graph, TRIANGLE, "", dict.fromkeys("abc", 1.125)),
    ("constraint_accel", vko.DiGraph, [("a", "b"), ("c", "b")], "", {"a": 1.0, "b": 0.5, "c": 1.0}),
    ("constraint_directed_accel", vko.DiGraph, [], "", {}),
    ("constraint_directed_accel", vko.DiGraph, [("a", "b")], "", {"a": 1.0, "b": math.nan}),
    ("constraint_directed_accel", vko.DiGraph, [("a", "b"), ("b", "a")], "", {"a": 1.0, "b": 1.0}),
    ("constraint_directed_accel", vko.DiGraph, [("s", "s")], "z", {"s": math.nan, "z": math.nan}),
    ("effective_size_accel", vko.Graph, [], "", {}),
    ("effective_size_accel", vko.Graph, [("s", x) for x in "xyz"], "i",
     {"s": 3.0, "x": 1.0, "y": 1.0, "z": 1.0, "i": 0.0}),
    ("effective_size_accel", vko.Graph, TRIANGLE, "", dict.fromkeys("abc", 1.0)),
    ("effective_size_accel", vko.Graph, K4, "", dict.fromkeys("abcd", 1.0)),
    ("effective_size_accel", vko.Graph, [("a", "b"), ("b", "c"), ("c", "d"), ("d", "a")], "",
     dict.fromkeys("abcd", 2.0)),
    ("effective_size_directed_accel", vko.DiGraph, [], "", {}),
    ("effective_size_directed_accel", vko.DiGraph, [("s", "s")], "z", {"s": math.nan, "z": math.nan}),
    ("effective_size_directed_accel", vko.DiGraph, [("a", "b")], "", {"a": 1.0, "b": 1.0}),
    ("effective_size_directed_accel", vko.DiGraph, [("a", "b"), ("b", "c"), ("a", "c")], "",
     dict.fromkeys("abc", 1.0)),
    ("effective_size_directed_accel", vko.DiGraph, [("a", "b"), ("a", "c")], "", {"a": 2.0, "b": 1.0, "c": 1.0}),
])
def test_structural_holes_worked_rows(fn, cls, edges, nodes, want):
    got = getattr(vko, fn)(build(cls, edges, nodes))
    assert got.keys() == want.keys()
    for k, v in want.items():
        assert got[k] == v or (math.isnan(v) and math.isnan(got[k]))


@pytest.mark.parametrize("edges, u, v, want", [
    (PATH, "b", "a", 0.25),
    (PATH, "a", "b", 1.0),
    (PATH, "a", "c", 0.25),  # not a neighbour: no direct share
    (PATH, "a", "zz", 0.0),
    (PATH, "zz", "a", 0.0),
    (TRIANGLE, "a", "b", 0.5625),
    (TRIANGLE, "c", "a", 0.5625),
])
def test_local_constraint_worked_rows(edges, u, v, want):
    g = build(vko.Graph, edges, ["iso"])
    assert vko.local_constraint_accel(g, u, v) == want
    assert vko.local_constraint_accel(g, "iso", "a") == 0.0


def matrices(g, directed):
    nodes = list(g)
    pos = {v: i for i, v in enumerate(nodes)}
    A = np.zeros((len(nodes), len(nodes)))
    for u, v in g.edges():
        if u != v:
            A[pos[u], pos[v]] = 1
            if not directed:
                A[pos[v], pos[u]] = 1
    return nodes, A


def shares(M):
    T = M.sum(axis=1)
    return np.divide(M, T[:, None], out=np.zeros_like(M), where=T[:, None] != 0)


@pytest.mark.parametrize("seed", range(4))
def test_undirected_structural_holes_by_matrices(seed):
    g = seeded(vko.Graph, 30, seed, arcs_per_node=2, loops=False)
    nodes, A = matrices(g, False)
    P = shares(A)
    Q = (P + P @ P) ** 2
    deg = A.sum(axis=1)
    want_c = (Q * A).sum(axis=1)
    ties = ((A @ A) * A).sum(axis=1) / 2
    want_e = np.divide(deg - 2 * ties / np.maximum(deg, 1), 1)
    for h in (g, multi_copy(g)):
        got_c, got_e = vko.constraint_accel(h), vko.effective_size_accel(h)
        assert np.allclose([got_c[v] for v in nodes], want_c, rtol=1e-12, atol=0)
        assert np.allclose([got_e[v] for v in nodes], want_e, rtol=1e-12, atol=0)
    pairs = random.Random(seed).sample(list(itertools.permutations(range(len(nodes)), 2)), 60)
    for i, j in pairs:
        assert math.isclose(vko.local_constraint_accel(g, nodes[i], nodes[j]), Q[i, j], rel_tol=1e-12)


@pytest.mark.parametrize("seed", range(4))
def test_directed_structural_holes_by_matrices(seed):
    g = seeded(vko.DiGraph, 30, seed, arcs_per_node=2)
    nodes, A = matrices(g, True)
    M = A + A.T
    P = shares(M)
    joined = M > 0
    want_c = np.where(A.sum(axis=1) > 0, ((P + P @ P) ** 2 * joined).sum(axis=1), np.nan)
    W = M.max(axis=1)
    redundancy = P @ M.T / np.where(W > 0, W, 1)[None, :]  # [v, u] = sum_w p(v, w) m(u, w) / W(u)
    want_e = np.where(joined.any(axis=1), ((1 - redundancy) * joined).sum(axis=1), np.nan)
    for h in (g, multi_copy(g)):
        got_c, got_e = vko.constraint_directed_accel(h), vko.effective_size_directed_accel(h)
        assert np.allclose([got_c[v] for v in nodes], want_c, rtol=1e-12, atol=0, equal_nan=True)
        assert np.allclose([got_e[v] for v in nodes], want_e, rtol=1e-12, atol=0, equal_nan=True)


# ---- bipartite redundancy overlaps ------------------------------------------------------------

@pytest.mark.parametrize("edges, nodes, want", [
    ([], "", []),
    ([("a", "b")], "abz", [(0, 1), (0, 1), (0, 0)]),
    ([("a", "b"), ("b", "c"), ("c", "d"), ("d", "a")], "abcd", [(1, 2)] * 4),
    (PATH, "abc", [(0, 1), (0, 2), (0, 1)]),
    ([(a, b) for a in ("a1", "a2", "a3") for b in ("b1", "b2")], ["a1", "a2", "a3", "b1", "b2"],
     [(1, 2)] * 3 + [(3, 3)] * 2),
])
def test_redundancy_overlaps_worked_rows(edges, nodes, want):
    assert vko.node_redundancy_overlaps(build(vko.Graph, edges, nodes)) == want


@pytest.mark.parametrize("seed", range(4))
def test_redundancy_overlaps_by_pairs(seed):
    g = seeded(vko.Graph, 40, seed, loops=False)
    adj = {v: set(g.adj[v]) for v in g}
    want = [(sum(1 for u, w in itertools.combinations(list(g.adj[v]), 2) if (adj[u] & adj[w]) - {v}), len(adj[v]))
            for v in g]
    assert vko.node_redundancy_overlaps(g) == want


# ---- refusals, their order, and nothing changed ----------------------------------------------

class BadKey:
    def __repr__(self):
        raise RuntimeError("no key")
    __hash__ = object.__hash__


DIRECTED_ONLY = [
    ("triad_type_accel", (BadKey(), BadKey(), BadKey()), "triad_type requires DiGraph"),
    ("all_triads_accel", (), "all_triads requires a DiGraph"),
    ("triadic_census_accel", (), "triadic_census requires a DiGraph"),
    ("reciprocity", (), "reciprocity not defined on undirected graphs."),
    ("reciprocity", ([BadKey()],), "reciprocity not defined on undirected graphs."),
    ("overall_reciprocity", (), "overall_reciprocity not defined on undirected graphs."),
    ("constraint_directed_accel", (), "directed graph expected"),
    ("effective_size_directed_accel", (), "directed graph expected"),
]


@pytest.mark.parametrize("fn, extra, text", DIRECTED_ONLY)
@pytest.mark.parametrize("cls", [vko.Graph, vko.MultiGraph])
def test_undirected_refused_before_arguments(fn, extra, text, cls):
    g = build(cls, PATH)
    with pytest.raises(PlexanthError, match="^" + text.replace(".", r"\.") + "$"):
        getattr(vko, fn)(g, *extra)
    assert list(g.edges()) == [("a", "b"), ("b", "c")]


ALL_FUNCTIONS = ["triad_type_accel", "all_triads_accel", "triadic_census_accel", "reciprocity",
                 "overall_reciprocity", "robins_alexander_counts", "constraint_accel", "constraint_directed_accel",
                 "local_constraint_accel", "effective_size_accel", "effective_size_directed_accel",
                 "node_redundancy_overlaps"]


@pytest.mark.parametrize("fn", ALL_FUNCTIONS)
def test_not_a_graph(fn):
    extra = {"triad_type_accel": 3, "local_constraint_accel": 2}.get(fn, 0)
    with pytest.raises(TypeError, match="expected Graph, DiGraph, MultiGraph, or MultiDiGraph"):
        getattr(vko, fn)({"a": {}}, *["a"] * extra)


def test_node_argument_errors_in_order_and_nothing_changed():
    g = build(vko.DiGraph, [("a", "b"), ("b", "a")])
    before = (list(g.nodes()), list(g.edges()))
    with pytest.raises(RuntimeError, match="no key"):
        vko.triad_type_accel(g, "a", BadKey(), "x\udcff")
    with pytest.raises(UnicodeEncodeError):
        vko.triad_type_accel(g, "a", "x\udcff", BadKey())
    with pytest.raises(RuntimeError, match="no key"):
        vko.reciprocity(g, ["a", BadKey()])
    with pytest.raises(TypeError):
        vko.reciprocity(g, 3.5)

    def failing():
        yield "a"
        raise ValueError("iterator broke")
    with pytest.raises(ValueError, match="iterator broke"):
        vko.reciprocity(g, failing())
    u = build(vko.Graph, PATH)
    with pytest.raises(RuntimeError, match="no key"):
        vko.local_constraint_accel(u, BadKey(), "x\udcff")
    with pytest.raises(UnicodeEncodeError):
        vko.local_constraint_accel(u, "a", "x\udcff")
    assert (list(g.nodes()), list(g.edges())) == before
    assert vko.reciprocity(g) == {"a": 1.0, "b": 1.0}


def test_keyword_arguments():
    g = build(vko.DiGraph, [("a", "b"), ("b", "a"), ("b", "c")])
    assert vko.reciprocity(g=g, nodes=["c"]) == {"c": 0.0}
    assert vko.triad_type_accel(g=g, u="c", v="a", w="b") == "111U"
    assert vko.triadic_census_accel(g=g)["111U"] == 1
    u = build(vko.Graph, PATH)
    assert vko.local_constraint_accel(g=u, u="b", v="a") == 0.25
    assert vko.node_redundancy_overlaps(g=u) == [(0, 1), (0, 2), (0, 1)]


def test_census_null_triads_exact_past_64_bit_product():
    # n (n - 1) (n - 2) no longer fits 64 bits from 2,642,247 nodes on.
    n = 2_700_000
    g = vko.DiGraph()
    g.add_nodes_from(range(n))
    g.add_edge(0, 1)
    got = vko.triadic_census_accel(g)
    assert got["012"] == n - 2
    assert got["003"] == n * (n - 1) * (n - 2) // 6 - (n - 2)
