"""Tree and forest tests, Pruefer codes, lowest common ancestors, tree
broadcast and spanners: the documented cases and texts, then oracles on
seeded random trees, DAGs and weighted graphs."""
import heapq
import math
import random

import numpy as np
import pytest
from scipy.sparse import csr_matrix
from scipy.sparse.csgraph import shortest_path

import quorbel_plexanth._vko as vko
from plexanth.exception import (
    NodeNotFound,
    PlexanthError,
    PlexanthNotImplemented,
    PlexanthPointlessConcept,
)
from plexanth.algorithms.tree.coding import NotATree


def build(cls, edges=(), nodes=()):
    g = cls()
    g.add_nodes_from(nodes)
    g.add_edges_from(edges)
    return g


def random_tree(rng, n, offset=0):
    """Edges of a random labelled tree on offset .. offset + n - 1, shuffled."""
    labels = list(range(offset, offset + n))
    rng.shuffle(labels)
    edges = [(labels[i], labels[rng.randrange(i)]) for i in range(1, n)]
    rng.shuffle(edges)
    return edges


def state(g):
    return (list(g.nodes(data=True)), sorted(map(repr, g.edges(data=True))))


# ---------------------------------------------------------------------------
# is_tree / is_forest

TREE_CASES = [
    # (class, edges, nodes, is_tree, is_forest)
    (vko.Graph, [], ["a"], True, True),
    (vko.Graph, [("a", "a")], [], False, False),
    (vko.Graph, [], ["a", "b"], False, True),
    (vko.Graph, [(0, 1), (1, 2), (2, 3)], [], True, True),
    (vko.Graph, [(0, 1), (1, 2), (2, 0)], [], False, False),
    (vko.Graph, [(0, 1), (1, 2), (2, 0)], [3], False, False),
    (vko.Graph, [(0, 1), (2, 3), (3, 4)], [], False, True),
    (vko.DiGraph, [("a", "b"), ("b", "a")], [], True, True),
    (vko.DiGraph, [("a", "b"), ("c", "b")], [], True, True),
    (vko.MultiGraph, [("a", "b"), ("a", "b")], [], True, True),
    (vko.MultiDiGraph, [("a", "b"), ("b", "a"), ("b", "c")], [], True, True),
    (vko.MultiGraph, [("a", "b"), ("b", "c"), ("c", "a")], [], False, False),
]


@pytest.mark.parametrize("cls, edges, nodes, tree, forest", TREE_CASES)
def test_tree_and_forest_tests(cls, edges, nodes, tree, forest):
    g = build(cls, edges, nodes)
    assert (vko.is_tree(g), vko.is_forest(g)) == (tree, forest)


@pytest.mark.parametrize("cls", [vko.Graph, vko.DiGraph, vko.MultiGraph, vko.MultiDiGraph])
def test_tree_tests_refuse_empty_graphs(cls):
    for fn in (vko.is_tree, vko.is_forest):
        with pytest.raises(PlexanthPointlessConcept, match=r"^G has no nodes\.$"):
            fn(cls())
    with pytest.raises(TypeError):
        vko.is_tree([(0, 1)])


def test_tree_tests_on_random_forests():
    rng = random.Random(5)
    for trial in range(30):
        sizes = [rng.randrange(1, 12) for _ in range(rng.randrange(1, 4))]
        edges, nodes, offset = [], [], 0
        for n in sizes:
            edges += random_tree(rng, n, offset)
            nodes += range(offset, offset + n)
            offset += n
        g = build(vko.Graph, edges, nodes)
        assert vko.is_forest(g)
        assert vko.is_tree(g) == (len(sizes) == 1)
        if len(nodes) > 2:
            u, v = rng.sample(nodes, 2)
            if not g.has_edge(u, v):
                g.add_edge(u, v)
                assert vko.is_forest(g) == _separate(edges, u, v)


def _separate(edges, u, v):
    """Whether u and v lie in different components of the forest `edges`."""
    adj = {}
    for a, b in edges:
        adj.setdefault(a, []).append(b)
        adj.setdefault(b, []).append(a)
    seen, stack = {u}, [u]
    while stack:
        x = stack.pop()
        for y in adj.get(x, ()):
            if y not in seen:
                seen.add(y)
                stack.append(y)
    return v not in seen


# ---------------------------------------------------------------------------
# Pruefer codes

ENCODINGS = [
    ([(0, 1), (1, 2)], [1]),
    ([(0, 1), (1, 2), (2, 3)], [1, 2]),
    ([(0, 3), (1, 3), (2, 3), (3, 4)], [3, 3, 3]),
    ([(3, 0), (0, 4), (4, 2), (2, 1)], [2, 4, 0]),
    ([(0, 2), (0, 3), (0, 1), (1, 4)], [0, 0, 1]),
    ([(0, 1)], []),
]


@pytest.mark.parametrize("edges, seq", ENCODINGS)
def test_prufer_encodings(edges, seq):
    assert vko.to_prufer_sequence_accel(build(vko.Graph, edges)) == seq
    # The labels decide, not the insertion order.
    assert vko.to_prufer_sequence_accel(build(vko.Graph, [(b, a) for a, b in reversed(edges)])) == seq


DECODINGS = [
    ([], [(0, 1)]),
    ([0], [(0, 1), (0, 2)]),
    ([3, 3, 3], [(0, 3), (1, 3), (2, 3), (3, 4)]),
    ([2, 4, 0], [(1, 2), (2, 4), (0, 3), (0, 4)]),
    ([0, 0, 1], [(0, 2), (0, 3), (0, 1), (1, 4)]),
]


@pytest.mark.parametrize("seq, edges", DECODINGS)
def test_prufer_decodings(seq, edges):
    assert vko.from_prufer_sequence_accel(seq) == edges
    assert vko.from_prufer_sequence_accel(tuple(seq)) == edges


def test_prufer_projections_encode_like_their_trees():
    assert vko.to_prufer_sequence_accel(build(vko.DiGraph, [(0, 1), (2, 1)])) == [1]
    assert vko.to_prufer_sequence_accel(build(vko.MultiGraph, [(0, 1), (1, 0), (1, 2)])) == [1]


PRUFER_REFUSALS = [
    (build(vko.Graph, [(1, 2), (2, 3)]), KeyError, "tree must have node labels {0, ..., n - 1}"),
    (build(vko.Graph, [("0", "1")]), KeyError, "tree must have node labels {0, ..., n - 1}"),
    (build(vko.Graph, [(0, 1), (1, 5)]), KeyError, "tree must have node labels {0, ..., n - 1}"),
    (build(vko.Graph, nodes=[0]), PlexanthPointlessConcept,
     "Prüfer sequence undefined for trees with fewer than two nodes"),
    (build(vko.Graph), PlexanthPointlessConcept, "Prüfer sequence undefined for trees with fewer than two nodes"),
    (build(vko.Graph, [(0, 1), (2, 3)]), NotATree, "provided graph is not a tree"),
    (build(vko.Graph, [(0, 1), (1, 2), (2, 0)]), NotATree, "provided graph is not a tree"),
]


@pytest.mark.parametrize("g, exc, text", PRUFER_REFUSALS)
def test_prufer_encoder_refusals(g, exc, text):
    before = state(g)
    with pytest.raises(exc) as info:
        vko.to_prufer_sequence_accel(g)
    assert info.value.args[0] == text
    assert state(g) == before


@pytest.mark.parametrize("seq, exc, text", [
    ([4], PlexanthError, "Invalid Prufer sequence: Values must be between 0 and 2, got 4"),
    ([1, 5, 9], PlexanthError, "Invalid Prufer sequence: Values must be between 0 and 4, got 5"),
    ("012", TypeError, None),
    ([0, -1], OverflowError, None),
    ([0, 2**64], OverflowError, None),
    ([0, "1"], TypeError, None),
])
def test_prufer_decoder_refusals(seq, exc, text):
    with pytest.raises(exc) as info:
        vko.from_prufer_sequence_accel(seq)
    if text is not None:
        assert str(info.value) == text
    if exc is TypeError:
        assert "sequence" in str(info.value)


def heap_prufer(n, edges):
    """The textbook encoder: repeatedly remove the smallest leaf."""
    adj = {i: set() for i in range(n)}
    for a, b in edges:
        adj[a].add(b)
        adj[b].add(a)
    leaves = [v for v in adj if len(adj[v]) == 1]
    heapq.heapify(leaves)
    out = []
    for _ in range(n - 2):
        leaf = heapq.heappop(leaves)
        (v,) = adj[leaf]
        out.append(v)
        adj[v].discard(leaf)
        if len(adj[v]) == 1:
            heapq.heappush(leaves, v)
    return out


def test_prufer_round_trips_on_random_trees():
    rng = random.Random(23)
    for trial in range(60):
        n = rng.randrange(2, 40)
        edges = random_tree(rng, n)
        seq = vko.to_prufer_sequence_accel(build(vko.Graph, edges))
        assert seq == heap_prufer(n, edges)
        decoded = vko.from_prufer_sequence_accel(seq)
        assert all(u < v for u, v in decoded)
        assert set(decoded) == {(min(e), max(e)) for e in edges}
        random_seq = [rng.randrange(n) for _ in range(n - 2)]
        assert vko.to_prufer_sequence_accel(build(vko.Graph, vko.from_prufer_sequence_accel(random_seq))) == random_seq


# ---------------------------------------------------------------------------
# Lowest common ancestors

SMALL_TREE = [(0, 1), (0, 2)]

TREE_LCA_CASES = [
    (None, [((1, 1), 1), ((1, 2), 0), ((2, 2), 2), ((0, 0), 0), ((1, 0), 0), ((2, 0), 0)]),
    ([(2, 1), (1, 2), (1, 1), (0, 5)], [((1, 1), 1), ((2, 1), 0), ((1, 2), 0)]),
    ([(1, 2), (1, 2)], [((1, 2), 0)]),
    ([], []),
]


@pytest.mark.parametrize("cls", [vko.DiGraph, vko.MultiDiGraph])
@pytest.mark.parametrize("pairs, expected", TREE_LCA_CASES)
def test_tree_lca_cases(cls, pairs, expected):
    g = build(cls, SMALL_TREE + ([(0, 1)] if cls is vko.MultiDiGraph else []), [0, 1, 2])
    assert vko.tree_all_pairs_lca_accel(g, 0, pairs) == expected
    g.add_edge(5, 6)
    assert vko.tree_all_pairs_lca_accel(g, 0, pairs) == expected
    assert vko.tree_all_pairs_lca_accel(g, 7, pairs) == []


def test_lca_answers_in_the_graphs_objects():
    g = build(vko.DiGraph, [(1, 2), (1, 3)])
    out = vko.tree_all_pairs_lca_accel(g, 1.0, [(2.0, True)])
    assert out == [((2, 1), 1)] and type(out[0][0][0]) is int


DAG = [(0, 1), (0, 2), (1, 3), (2, 3), (1, 4)]
DAG_CASES = [
    (DAG, [(3, 4), (3, 3), (1, 2), (3, 9)], [((3, 4), 1), ((3, 3), 3), ((1, 2), 0)]),
    ([("r", "x"), ("x", "u"), ("y", "u"), ("x", "v"), ("y", "v")], [("u", "v")], [(("u", "v"), "x")]),
    # Equally deep candidates: the earliest in node order.
    ([("y", "u"), ("x", "u"), ("y", "v"), ("x", "v")], [("u", "v")], [(("u", "v"), "y")]),
    ([("x", "u"), ("y", "u"), ("x", "v"), ("y", "v")], [("u", "v")], [(("u", "v"), "x")]),
    ([("a", "b"), ("b", "a")], [("a", "b")], []),
    (DAG, [(1, 2), (1, 2)], [((1, 2), 0), ((1, 2), 0)]),
    ([(0, 1)], [(1, 1), (1, 0)], [((1, 1), 1), ((1, 0), 0)]),
]


@pytest.mark.parametrize("edges, pairs, expected", DAG_CASES)
def test_dag_lca_cases(edges, pairs, expected):
    assert vko.all_pairs_lca_accel(build(vko.DiGraph, edges), pairs) == expected
    assert vko.all_pairs_lca_accel(build(vko.MultiDiGraph, edges + edges[:1]), pairs) == expected


@pytest.mark.parametrize("cls", [vko.Graph, vko.MultiGraph])
def test_lca_refusals(cls):
    g = build(cls, SMALL_TREE)
    # The class is refused before the root or pairs are converted.
    with pytest.raises(PlexanthError, match=r"^Tree LCA requires DiGraph$"):
        vko.tree_all_pairs_lca_accel(g, [], [([], 1)])
    with pytest.raises(PlexanthError, match=r"^LCA requires DiGraph$"):
        vko.all_pairs_lca_accel(g, [([], 1)])
    d = build(vko.DiGraph, SMALL_TREE)
    for bad in ("ab", [(1, 2, 3)], [[1, 2]], 5):
        with pytest.raises(TypeError, match="pairs"):
            vko.all_pairs_lca_accel(d, bad)
        with pytest.raises(TypeError, match="pairs"):
            vko.tree_all_pairs_lca_accel(d, 0, bad)


def ancestor_sets(n, arcs):
    parents = {v: set() for v in range(n)}
    for a, b in arcs:
        parents[b].add(a)
    out = {}
    for v in range(n):
        seen, stack = {v}, [v]
        while stack:
            for p in parents[stack.pop()]:
                if p not in seen:
                    seen.add(p)
                    stack.append(p)
        out[v] = seen
    return out


def test_lca_against_ancestor_sets():
    rng = random.Random(41)
    for trial in range(25):
        n = rng.randrange(1, 25)
        perm = list(range(n))
        rng.shuffle(perm)
        arcs = [(perm[rng.randrange(i)], perm[i]) for i in range(1, n)]  # rooted at perm[0]
        rng.shuffle(arcs)
        g = build(vko.DiGraph, arcs, range(n))
        anc = ancestor_sets(n, arcs)
        expect = {}
        for u in range(n):
            for v in range(n):
                common = anc[u] & anc[v]
                expect[u, v] = max(common, key=lambda c: len(anc[c]))
        got = vko.tree_all_pairs_lca_accel(g, perm[0])
        assert len(got) == n * (n + 1) // 2
        assert {frozenset(p) for p, _ in got} == {frozenset((u, v)) for u in range(n) for v in range(n)}
        assert all(w == expect[p] for p, w in got)
        pairs = [(rng.randrange(n), rng.randrange(n)) for _ in range(15)]
        asked = vko.tree_all_pairs_lca_accel(g, perm[0], pairs)
        assert sorted(p for p, _ in asked) == sorted(set(pairs))
        assert all(w == expect[p] for p, w in asked)
        assert vko.all_pairs_lca_accel(g, pairs) == [(p, expect[p]) for p in pairs]

    for trial in range(25):
        n = rng.randrange(2, 16)
        arcs = sorted({(a, b) for a, b in ((rng.randrange(n), rng.randrange(n)) for _ in range(2 * n)) if a < b})
        g = build(vko.DiGraph, arcs, range(n))
        anc = ancestor_sets(n, arcs)
        pairs = [(rng.randrange(n), rng.randrange(n)) for _ in range(20)]
        expected = []
        for u, v in pairs:
            common = anc[u] & anc[v]
            cands = [c for c in sorted(common) if not any(c in anc[d] and c != d for d in common)]
            if cands:
                expected.append(((u, v), max(cands, key=lambda c: (len(anc[c]), -c))))
        assert vko.all_pairs_lca_accel(g, pairs) == expected


# ---------------------------------------------------------------------------
# Tree broadcast

BROADCAST_CASES = [
    # (edges, nodes, centre result, time without node, {node: time})
    ([], ["a"], (0, {"a"}), 0, {"a": 0}),
    ([("a", "b")], [], (1, {"a", "b"}), 1, {"a": 1, "b": 1}),
    ([(1, 2), (2, 3)], [], (2, {1, 2, 3}), 2, {1: 2, 2: 2, 3: 2}),
    ([("c", i) for i in range(4)], [], (4, {"c", 0, 1, 2, 3}), 4, {"c": 4, 0: 4}),
    ([(1, 2), (2, 3), (3, 4)], [], (2, {2, 3}), 3, {1: 3, 2: 2, 3: 2, 4: 3}),
]


@pytest.mark.parametrize("edges, nodes, centre, time, by_node", BROADCAST_CASES)
def test_broadcast_cases(edges, nodes, centre, time, by_node):
    for cls in (vko.Graph, vko.MultiGraph):
        g = build(cls, edges + edges[:1], nodes)
        assert vko.tree_broadcast_center(g) == centre
        assert vko.tree_broadcast_time(g) == time
        assert vko.tree_broadcast_time(g, None) == time
        for node, t in by_node.items():
            assert vko.tree_broadcast_time(g, node=node) == t


@pytest.mark.parametrize("g, call, exc, text", [
    (build(vko.Graph), vko.tree_broadcast_center, PlexanthPointlessConcept, "G has no nodes."),
    (build(vko.Graph, [(0, 1), (1, 2), (2, 0)]), vko.tree_broadcast_center, NotATree, "G is not a tree"),
    (build(vko.Graph, [(0, 1), (2, 3)]), vko.tree_broadcast_time, NotATree, "G is not a tree"),
    (build(vko.DiGraph), vko.tree_broadcast_center, PlexanthNotImplemented, "not implemented for directed type"),
    (build(vko.MultiDiGraph, [(0, 1)]), vko.tree_broadcast_time, PlexanthNotImplemented,
     "not implemented for directed type"),
])
def test_broadcast_refusals(g, call, exc, text):
    with pytest.raises(exc) as info:
        call(g)
    assert str(info.value) == text


def test_broadcast_unknown_node():
    g = build(vko.Graph, [(1, 2), (2, 3)])
    for node, key in (("x", "str:1:x"), (9, "9")):
        with pytest.raises(NodeNotFound) as info:
            vko.tree_broadcast_time(g, node)
        assert str(info.value) == "node %s not in G" % key
    # The tree check comes first.
    with pytest.raises(NotATree):
        vko.tree_broadcast_time(build(vko.Graph, [(0, 1), (2, 3)]), "x")


def broadcast_from(adj, v, parent=None):
    """Minimum rounds for v to inform its subtree away from `parent`."""
    times = sorted((broadcast_from(adj, c, v) for c in adj[v] if c != parent), reverse=True)
    return max((t + i for i, t in enumerate(times, 1)), default=0)


def test_broadcast_against_the_recursive_formula():
    rng = random.Random(7)
    for trial in range(40):
        n = rng.randrange(1, 30)
        edges = random_tree(rng, n)
        g = build(vko.Graph, edges, range(n))
        adj = {v: [] for v in range(n)}
        for a, b in edges:
            adj[a].append(b)
            adj[b].append(a)
        times = {v: broadcast_from(adj, v) for v in range(n)}
        best = min(times.values())
        assert vko.tree_broadcast_center(g) == (best, {v for v, t in times.items() if t == best})
        assert vko.tree_broadcast_time(g) == max(times.values())
        for v in range(n):
            assert vko.tree_broadcast_time(g, v) == times[v]


# ---------------------------------------------------------------------------
# Spanners

K4 = [(0, 1), (0, 2), (0, 3), (1, 2), (1, 3), (2, 3)]


@pytest.mark.parametrize("cls, kwargs, kept", [
    (vko.Graph, {"seed": 1}, [(0, 1), (0, 2), (0, 3)]),
    (vko.Graph, {"seed": 0}, [(0, 1), (0, 2), (0, 3), (1, 2), (1, 3)]),
    (vko.MultiGraph, {"seed": 1}, [(0, 1), (0, 2), (0, 3)]),
])
def test_spanner_on_k4(cls, kwargs, kept):
    g = build(cls, K4 + [(0, 1)])
    out = vko.spanner(g, 3, **kwargs)
    assert type(out) is vko.Graph
    assert list(out.nodes()) == [0, 1, 2, 3] and list(out.edges()) == kept


def test_spanner_without_a_seed_repeats():
    rng = random.Random(3)
    g = build(vko.Graph, [(rng.randrange(40), rng.randrange(40)) for _ in range(200)])
    assert list(vko.spanner(g, 3).edges()) == list(vko.spanner(g, 3).edges())
    assert list(vko.spanner(g, 5).edges()) == list(vko.spanner(g, 5).edges())


@pytest.mark.parametrize("stretch", [1, 2, 2.9, float("nan")])
def test_small_stretch_keeps_every_edge_with_its_attributes(stretch):
    g = build(vko.Graph, K4 + [(4, 4)], [5])
    g.nodes[0]["colour"] = "red"
    g[0][1].update(weight=2, tag=[1, 2])
    g[4][4]["w"] = 1.5
    out = vko.spanner(g, stretch)
    assert list(out.edges(data=True)) == list(g.edges(data=True))
    assert list(out.nodes(data=True)) == [(v, {}) for v in g.nodes()]
    out[0][1]["weight"] = 7
    assert g[0][1]["weight"] == 2
    assert out[0][1]["tag"] is g[0][1]["tag"]


@pytest.mark.parametrize("stretch", [1, 3, 5, 9, 1e300, float("inf")])
def test_spanner_keeps_forests_whole(stretch):
    rng = random.Random(11)
    edges = random_tree(rng, 30) + [(e[0] + 100, e[1] + 100) for e in random_tree(rng, 12)]
    g = build(vko.Graph, edges, [500])
    out = vko.spanner(g, stretch, seed=4)
    assert sorted(map(sorted, out.edges())) == sorted(map(sorted, g.edges()))
    assert list(vko.spanner(build(vko.Graph, nodes="abc"), stretch).nodes()) == ["a", "b", "c"]


def test_spanner_refusals_change_nothing():
    g = build(vko.Graph, K4)
    g[0][1]["weight"] = 3
    before = state(g)
    for stretch in (0.5, -1, float("-inf")):
        with pytest.raises(ValueError, match=r"^stretch must be at least 1$"):
            vko.spanner(g, stretch)
        with pytest.raises(PlexanthNotImplemented, match=r"^not implemented for directed type$"):
            vko.spanner(build(vko.DiGraph, K4), stretch)
    for kwargs, name in (({"seed": -1}, "seed"), ({"seed": "1"}, "seed"), ({"weight": 3}, "weight")):
        with pytest.raises((TypeError, OverflowError)):
            vko.spanner(g, 3, **kwargs)
    with pytest.raises(TypeError, match="stretch"):
        vko.spanner(g, "3")
    assert state(g) == before


def test_spanner_raises_when_the_result_refuses_an_edge():
    # A live edit puts metadata in the store that a new store refuses: a
    # spanner missing that edge would break its stretch, so the call fails.
    g = build(vko.Graph, [(0, 1), (1, 2), (2, 0)])
    g[0][1]["__vko_incompatible_x"] = 1
    before = state(g)
    for stretch in (1, 3, float("inf")):
        with pytest.raises(PlexanthError, match="incompatible edge metadata"):
            vko.spanner(g, stretch, weight="w")
    assert state(g) == before


@pytest.mark.parametrize("value, same_as", [
    ("2.5", 2.5), ("-inf", float("-inf")), ("x", 1.0), (" 2", 1.0), (True, 1.0), (False, 0.0), ({"k": 1}, 1.0),
    (3, 3.0), (None, 1.0),
])
def test_spanner_reads_weights_by_value_kind(value, same_as):
    rng = random.Random(17)
    edges = [(u, v) for u, v in ((rng.randrange(30), rng.randrange(30)) for _ in range(150)) if u != v]
    weights = [rng.choice([0.5, 1.0, 2.5, 3.0, 4.0]) for _ in edges]

    def spanners(marked):
        g = vko.Graph()
        for (u, v), w in zip(edges, weights):
            g.add_edge(u, v, w=w)
        for u, v in list(g.edges())[::4]:
            if marked is None:
                del g[u][v]["w"]
            else:
                g[u][v]["w"] = marked
        return [list(vko.spanner(g, 3, weight="w", seed=s).edges()) for s in range(3)]

    assert spanners(value) == spanners(same_as)


def spanner_distances(g, nodes, weight):
    index = {v: i for i, v in enumerate(nodes)}
    n = len(nodes)
    rows, cols, vals = [], [], []
    for u, v, d in g.edges(data=True):
        w = d.get(weight, 1.0)
        rows += [index[u], index[v]]
        cols += [index[v], index[u]]
        vals += [w, w]
    m = csr_matrix((vals, (rows, cols)), shape=(n, n))
    return shortest_path(m, directed=False)


@pytest.mark.parametrize("stretch", [3, 4, 5, 7])
def test_spanner_distances_within_the_stretch(stretch):
    rng = random.Random(stretch)
    k = (stretch + 1) // 2
    for trial in range(6):
        n = rng.randrange(10, 60)
        g = vko.Graph()
        g.add_nodes_from(range(n))
        for _ in range(rng.randrange(n, 5 * n)):
            u, v = rng.randrange(n), rng.randrange(n)
            if u != v:
                # Positive weights: scipy's sparse matrix drops explicit zeros.
                g.add_edge(u, v, weight=rng.choice([1, 2, 3.5, 10, 0.25]))
        weight = rng.choice(["weight", None])
        out = vko.spanner(g, stretch, weight=weight, seed=trial)
        assert set(map(frozenset, out.edges())) <= set(map(frozenset, g.edges()))
        nodes = list(g.nodes())
        if weight is None:
            base = spanner_distances(build(vko.Graph, g.edges(), nodes), nodes, "none")
            span = spanner_distances(build(vko.Graph, out.edges(), nodes), nodes, "none")
        else:
            base = spanner_distances(g, nodes, weight)
            span = spanner_distances(out, nodes, weight)
        finite = np.isfinite(base)
        assert np.array_equal(finite, np.isfinite(span))
        assert np.all(span[finite] <= (2 * k - 1) * base[finite] + 1e-9)


def test_spanner_infinite_stretch_returns():
    rng = random.Random(2)
    g = build(vko.Graph, [(rng.randrange(50), rng.randrange(50)) for _ in range(300)])
    out = vko.spanner(g, float("inf"))
    assert set(out.nodes()) == set(g.nodes())
    assert math.isinf(float("inf"))
