"""Isomorphism test, invariant pre-checks and isomorphism mappings: worked
values as tables, refusals in their order, then oracles on small seeded pairs
(brute force over all permutations, edge multiplicities counted for the test,
projections for the mappings)."""
import itertools
import random
from collections import Counter

import pytest

import quorbel_plexanth._vko as vko
from plexanth.exception import PlexanthError, PlexanthNotImplemented

G, D, M, MD = vko.Graph, vko.DiGraph, vko.MultiGraph, vko.MultiDiGraph
CLASSES = [G, D, M, MD]
PRECHECKS = [vko.could_be_isomorphic, vko.fast_could_be_isomorphic, vko.faster_could_be_isomorphic]


def build(cls, edges, nodes=()):
    g = cls()
    g.add_nodes_from(nodes)
    g.add_edges_from(edges)
    return g


def cycle(n, off=0):
    return [(off + i, off + (i + 1) % n) for i in range(n)]


P4 = [("a", "b"), ("b", "c"), ("c", "d")]
STAR4 = [("a", "b"), ("a", "c"), ("a", "d")]
TWO_TRIANGLES = cycle(3) + cycle(3, 3)


# ---- is_isomorphic: worked values ----
IS_ISO_CASES = [
    ("empty", G, [], G, [], True),
    ("empty directed", D, [], MD, [], True),
    ("edge counts differ", G, [(0, 1), (1, 2)], G, [(0, 1)], False),
    ("node counts differ", G, [(0, 1)], G, [(0, 1), (2, 3)], False),
    ("path vs star", G, P4, G, STAR4, False),
    ("6-cycle vs two triangles", G, cycle(6), G, TWO_TRIANGLES, False),
    ("insertion order", G, [(1, 2), (2, 3), (3, 1), (3, 4)], G, [(4, 3), (3, 1), (1, 2), (2, 3)], True),
    ("multi ab twice + bc vs ab + bc twice", M, [("a", "b"), ("a", "b"), ("b", "c")],
     M, [("a", "b"), ("b", "c"), ("b", "c")], True),
    ("multi ab twice vs graph ab", M, [("a", "b"), ("a", "b")], G, [("a", "b")], False),
    ("multi without parallels vs graph", M, P4, G, [("d", "c"), ("c", "b"), ("b", "a")], True),
    ("graph vs multi without parallels", G, P4, M, P4, True),
    ("loop a + ab vs cd + loop d", G, [("a", "a"), ("a", "b")], G, [("c", "d"), ("d", "d")], True),
    ("directed a->b vs b->a", D, [("a", "b")], D, [("b", "a")], True),
    ("directed 3-cycle vs transitive triangle", D, cycle(3), D, [("a", "b"), ("a", "c"), ("b", "c")], False),
    ("directed 2-cycle vs arc + loop", D, [("a", "b"), ("b", "a")], D, [("a", "b"), ("a", "a")], False),
    # The doubled edge at an end of the path against one in its middle.
    ("multi doubled end vs doubled middle", M, [("a", "b"), ("a", "b"), ("b", "c"), ("c", "d")],
     M, [("a", "b"), ("b", "c"), ("b", "c"), ("c", "d")], False),
    ("multidigraph doubled arc placement", MD, [(0, 1), (0, 1), (1, 2)], MD, [(0, 1), (1, 2), (1, 2)], False),
    ("multidigraph relabelled", MD, [(0, 1), (0, 1), (1, 2)], MD, [(5, 4), (4, 3), (5, 4)], True),
    ("multi loop counts differ", M, [(0, 0), (0, 0), (0, 1), (1, 1)], M, [(0, 0), (0, 1), (1, 1), (1, 1)], True),
    ("multi loop on wrong end", M, [(0, 0), (0, 0), (0, 1), (1, 2)], M, [(0, 1), (1, 1), (1, 1), (1, 2)], False),
]


@pytest.mark.parametrize("name,c1,e1,c2,e2,expected", IS_ISO_CASES, ids=[c[0] for c in IS_ISO_CASES])
def test_is_isomorphic_worked_values(name, c1, e1, c2, e2, expected):
    g1, g2 = build(c1, e1), build(c2, e2)
    assert vko.is_isomorphic(g1, g2) is expected
    assert vko.is_isomorphic(g2, g1) is expected


@pytest.mark.parametrize("c1,c2", [(a, b) for a in CLASSES for b in CLASSES
                                   if (a in (D, MD)) != (b in (D, MD))])
@pytest.mark.parametrize("edges", [[], [(0, 1)]])
def test_mixed_directedness(c1, c2, edges):
    g1, g2 = build(c1, edges), build(c2, edges)
    with pytest.raises(PlexanthError, match=r"^Graphs G1 and G2 are not of the same type\.$"):
        vko.is_isomorphic(g1, g2)
    assert vko.vf2pp_isomorphism_accel(g1, g2) is None
    assert vko.vf2pp_all_isomorphisms_accel(g1, g2) == []
    assert vko.faster_could_be_isomorphic(g1, g2) is True
    for f in PRECHECKS[:2]:
        with pytest.raises(PlexanthNotImplemented, match="^not implemented for directed type$"):
            f(g1, g2)


ALL_FUNCS = [vko.is_isomorphic, *PRECHECKS, vko.vf2pp_isomorphism_accel, vko.vf2pp_all_isomorphisms_accel]


@pytest.mark.parametrize("f", ALL_FUNCS, ids=lambda f: f.__name__)
@pytest.mark.parametrize("bad", [None, 3, "g", [(0, 1)]])
def test_non_graph_arguments(f, bad):
    g = build(G, [(0, 1)])
    for args in [(bad, g), (g, bad), (bad, build(D, [(0, 1)]))]:
        with pytest.raises(TypeError, match="^expected Graph, DiGraph, MultiGraph, or MultiDiGraph$"):
            f(*args)
    with pytest.raises(TypeError):
        f(g)
    # The first graph was given back: it still mutates.
    g.add_edge(1, 2)
    assert g.number_of_edges() == 2


def test_signatures_and_docs():
    assert vko.is_isomorphic.__text_signature__ == "(g1, g2)"
    assert vko.is_isomorphic.__doc__.endswith("Check if two graphs are isomorphic (VF2 algorithm).")
    assert vko.is_isomorphic(g1=build(G, [(0, 1)]), g2=build(G, [(2, 3)])) is True
    assert vko.vf2pp_isomorphism_accel(g2=build(G, [(2, 3)]), g1=build(G, [(0, 1)])) == {0: 2, 1: 3}


# ---- pre-checks ----
PRECHECK_CASES = [
    # (name, c1, e1, c2, e2, could, fast, faster); "NI" = PlexanthNotImplemented
    ("empty undirected", G, [], G, [], True, True, True),
    ("empty directed", D, [], D, [], "NI", "NI", True),
    ("graph ab vs digraph ab", G, [("a", "b")], D, [("a", "b")], "NI", "NI", True),
    ("digraphs, edge counts differ", D, [(0, 1)], D, [(0, 1), (1, 0)], False, False, False),
    ("6-cycle vs two triangles", G, cycle(6), G, TWO_TRIANGLES, False, True, True),
    ("path vs star", G, P4, G, STAR4, False, False, False),
    ("multigraphs ab twice bc vs ab bc twice", M, [("a", "b"), ("a", "b"), ("b", "c")],
     M, [("a", "b"), ("b", "c"), ("b", "c")], True, True, True),
    ("looped triangles", G, cycle(3) + [(0, 0)], G, cycle(3) + [(2, 2)], True, True, True),
    ("loop corner vs other corner pattern", G, [(0, 1), (1, 2), (2, 0), (0, 3), (0, 0)],
     G, [(0, 1), (1, 2), (2, 0), (0, 3), (3, 3)], False, False, False),
    ("multi vs graph same projection", M, [(0, 1), (0, 1)], G, [(0, 1)], False, False, False),
]


@pytest.mark.parametrize("name,c1,e1,c2,e2,could,fast,faster", PRECHECK_CASES, ids=[c[0] for c in PRECHECK_CASES])
def test_prechecks_worked_values(name, c1, e1, c2, e2, could, fast, faster):
    g1, g2 = build(c1, e1), build(c2, e2)
    for f, want in zip(PRECHECKS, [could, fast, faster]):
        if want == "NI":
            with pytest.raises(PlexanthNotImplemented, match="^not implemented for directed type$"):
                f(g1, g2)
        else:
            assert f(g1, g2) is want, f.__name__


def test_triangle_vector_pairs_counts_not_nodes():
    # Equal degree and triangle multisets, paired differently per node:
    # the pre-check compares the two lists apart, so it answers True.
    g1 = build(G, [(0, 1), (1, 2), (2, 0), (2, 3), (3, 4), (4, 5), (5, 3)])
    g2 = build(G, [(0, 1), (1, 2), (2, 0), (0, 3), (3, 4), (4, 5), (5, 3)])
    assert vko.could_be_isomorphic(g1, g2) is True


# ---- mappings: worked values ----
def test_mappings_worked_values():
    assert vko.vf2pp_isomorphism_accel(G(), G()) == {}
    assert vko.vf2pp_all_isomorphisms_accel(MD(), D()) == [{}]
    p, q = build(G, [("a", "b"), ("b", "c")]), build(G, [("x", "y"), ("y", "z")])
    assert vko.vf2pp_isomorphism_accel(p, q) == {"a": "x", "b": "y", "c": "z"}
    assert vko.vf2pp_all_isomorphisms_accel(p, q) == [{"a": "x", "b": "y", "c": "z"}, {"a": "z", "b": "y", "c": "x"}]
    t1, t2 = build(G, [("a", "b"), ("b", "c"), ("c", "a")]), build(G, [("x", "y"), ("y", "z"), ("z", "x")])
    got = [tuple(d[k] for k in "abc") for d in vko.vf2pp_all_isomorphisms_accel(t1, t2)]
    assert got == list(itertools.permutations("xyz"))
    assert all(list(d) == ["a", "b", "c"] for d in vko.vf2pp_all_isomorphisms_accel(t1, t2))
    assert vko.vf2pp_isomorphism_accel(build(M, [("a", "b"), ("a", "b")]), build(G, [("x", "y")])) == {"a": "x", "b": "y"}
    assert vko.vf2pp_isomorphism_accel(build(D, [("a", "b")]), build(D, [("x", "y")])) == {"a": "x", "b": "y"}
    assert vko.vf2pp_isomorphism_accel(build(D, [("a", "b")]), build(D, [("y", "x")], nodes=["x", "y"])) == {"a": "y", "b": "x"}
    t = (1, "t")
    assert vko.vf2pp_isomorphism_accel(build(G, [(7, t)]), build(G, [(t, 7)])) == {7: t, t: 7}
    c6, tt = build(G, cycle(6)), build(G, TWO_TRIANGLES)
    assert vko.vf2pp_isomorphism_accel(c6, tt) is None
    assert vko.vf2pp_all_isomorphisms_accel(c6, tt) == []


# ---- oracles on seeded pairs ----
def seeded_edges(rng, n, m, directed, loops, multi):
    edges, seen = [], set()
    while len(edges) < m:
        u, v = rng.randrange(n), rng.randrange(n)
        if u == v and not loops:
            continue
        key = (u, v) if directed else frozenset((u, v))
        if key in seen and not multi:
            continue
        seen.add(key)
        edges.append((u, v))
    return edges


def multiplicities(g, directed):
    return Counter((u, v) if directed else frozenset((u, v)) for u, v in g.edges())


def brute_isomorphic(g1, g2, directed):
    n1, n2 = list(g1), list(g2)
    if len(n1) != len(n2):
        return False
    c1, c2 = multiplicities(g1, directed), multiplicities(g2, directed)
    if sum(c1.values()) != sum(c2.values()):
        return False
    for perm in itertools.permutations(n2):
        f = dict(zip(n1, perm))
        mapped = Counter({((f[u], f[v]) if directed else frozenset(f[x] for x in k)): c
                          for k, c in c1.items() for u, v in [tuple(k) * (2 if len(k) == 1 else 1)]})
        if mapped == c2:
            return True
    return False


def brute_mappings(g1, g2, directed):
    n1, n2 = list(g1), list(g2)
    if len(n1) != len(n2):
        return []
    def pairs(g):
        return {(u, v) if directed else frozenset((u, v)) for u, v in g.edges()}
    p1, p2 = pairs(g1), pairs(g2)
    if len(p1) != len(p2):
        return []
    out = []
    for perm in itertools.permutations(n2):
        f = dict(zip(n1, perm))
        if all(((f[u], f[v]) if directed else frozenset(f[x] for x in k)) in p2
               for k in p1 for u, v in [tuple(k) * (2 if len(k) == 1 else 1)]):
            out.append(f)
    return out


def seeded_pairs(cls, seed, count):
    rng = random.Random(seed)
    directed, multi = cls in (D, MD), cls in (M, MD)
    for _ in range(count):
        n = rng.randint(1, 6)
        loops = rng.random() < 0.5
        m = rng.randint(0, min(n * (n - 1) // (1 if directed else 2) + (n if loops else 0), 9))
        edges = seeded_edges(rng, n, m, directed, loops, multi)
        g1 = build(cls, edges, nodes=range(n))
        names = [f"n{i}" for i in range(n)]
        rng.shuffle(names)
        relabelled = [(names[u], names[v]) for u, v in edges]
        rng.shuffle(relabelled)
        order = list(names)
        rng.shuffle(order)
        yield g1, build(cls, relabelled, nodes=order)
        other = seeded_edges(rng, n, m, directed, loops, multi)
        yield g1, build(cls, other, nodes=range(n))


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
def test_oracles_on_seeded_pairs(cls):
    directed = cls in (D, MD)
    for g1, g2 in seeded_pairs(cls, 79 + CLASSES.index(cls), 40):
        iso = vko.is_isomorphic(g1, g2)
        assert iso is brute_isomorphic(g1, g2, directed)
        maps = brute_mappings(g1, g2, directed)
        assert vko.vf2pp_all_isomorphisms_accel(g1, g2) == maps
        assert vko.vf2pp_isomorphism_accel(g1, g2) == (maps[0] if maps else None)
        if vko.faster_could_be_isomorphic(g1, g2) is False:
            assert iso is False
        if not directed:
            for f in PRECHECKS[:2]:
                if f(g1, g2) is False:
                    assert iso is False


def test_regular_graphs_need_the_search():
    # Every node of degree 3 on both sides: refinement splits nothing.
    prism = build(G, cycle(3) + cycle(3, 3) + [(0, 3), (1, 4), (2, 5)])
    k33 = build(G, [(a, b) for a in range(3) for b in range(3, 6)])
    relabelled = build(G, [(5 - u, 5 - v) for u, v in prism.edges()])
    assert vko.is_isomorphic(prism, k33) is False
    assert vko.is_isomorphic(prism, relabelled) is True
    assert len(vko.vf2pp_all_isomorphisms_accel(prism, relabelled)) == 12
    assert len(vko.vf2pp_all_isomorphisms_accel(k33, k33)) == 72


@pytest.mark.parametrize("f", ALL_FUNCS, ids=lambda f: f.__name__)
def test_calls_change_nothing(f):
    g1 = build(MD, [(0, 1), (0, 1), (1, 1)])
    g2 = build(G, [(0, 1), (1, 2)])
    snap = [(list(g.nodes), list(g.edges)) for g in (g1, g2)]
    for args in [(g1, g2), (g2, g1), (g1, g1), (g1, None)]:
        try:
            f(*args)
        except (PlexanthError, PlexanthNotImplemented, TypeError):
            pass
    assert [(list(g.nodes), list(g.edges)) for g in (g1, g2)] == snap


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
def test_after_node_removal(cls):
    # Removed nodes leave the positions the edge lists are read by.
    g1 = build(cls, [(9, 0), (0, 1), (0, 1), (1, 2), (2, 2), (2, 3)])
    g1.remove_node(9)
    g2 = build(cls, [(3, 2), (2, 1), (2, 1), (1, 0), (1, 1), (8, 0)], nodes=[8, 3, 2, 1, 0])
    g2.remove_node(8)
    directed = cls in (D, MD)
    assert vko.is_isomorphic(g1, g2) is brute_isomorphic(g1, g2, directed)
    assert vko.vf2pp_all_isomorphisms_accel(g1, g2) == brute_mappings(g1, g2, directed)
