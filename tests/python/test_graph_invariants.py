"""Invariant sweep over seeded random edit sequences: copies, pickling, subgraphs, set
operations and the weighted natives agree with each other and with the interpreter."""
import copy
import pickle
import random

import pytest

import quorbel_plexanth._vko as vko

Graph = vko.Graph


def random_graph(seed):
    rng = random.Random(seed)
    g = Graph()
    pool = list(range(8)) + ["a", "b", (1, 2)]
    for _ in range(40):
        op = rng.random()
        u, v = rng.choice(pool), rng.choice(pool)
        if op < 0.55:
            w = rng.choice([1, 2, 0.5, 0.1, 3.25, None])
            if w is None:
                g.add_edge(u, v)
            else:
                g.add_edge(u, v, w=w)
        elif op < 0.65 and g.has_edge(u, v):
            g.remove_edge(u, v)
        elif op < 0.7 and u in g:
            g.remove_node(u)
        elif op < 0.8 and g.has_edge(u, v):
            g.get_edge_data(u, v)["w"] = rng.choice([4, 0.7])
        elif op < 0.85:
            g.add_node(u, tag=rng.randint(0, 3))
    if rng.random() < 0.5:
        g._vko_sync_edge_attrs_to_inner()
    return g


def edge_set(g):
    return {frozenset((repr(u), repr(v))) for u, v, _ in g.__getstate__()["edges"]}


def degree_sums(g):
    out = []
    for n, row in g.adjacency():
        vals = [g.get_edge_data(n, v).get("w", 1) for v in row]
        total = sum(vals)
        if n in row:
            total = total + g.get_edge_data(n, n).get("w", 1)
        out.append(total)
    return out


SEEDS = range(25)


@pytest.mark.parametrize("seed", SEEDS)
def test_copies_and_pickling_reproduce_the_graph(seed):
    g = random_graph(seed)
    rows = g.adjacency()
    for c in (g.copy(), copy.copy(g), copy.deepcopy(g), g._native_deepcopy()):
        assert c == g
    restored = pickle.loads(pickle.dumps(g))
    assert restored == g
    assert restored.adjacency() == rows
    assert copy.copy(g).adjacency() == rows
    walk = g.copy().adjacency()
    assert [n for n, _ in walk] == [n for n, _ in rows]
    assert all(sorted(map(repr, a)) == sorted(map(repr, b)) for (_, a), (_, b) in zip(walk, rows))


@pytest.mark.parametrize("seed", SEEDS)
def test_subgraphs_and_set_operations(seed):
    g = random_graph(seed)
    nodes = list(g)
    assert edge_set(g.subgraph(nodes)) == edge_set(g)
    assert edge_set(g._native_induced_subgraph_copy(nodes[::-1])) == edge_set(g)
    assert g.subgraph(nodes) == g
    assert edge_set(g._native_compose(Graph())) == edge_set(g)
    assert g._native_compose(Graph()) == g
    bare = Graph()
    for n in nodes:
        bare.add_node(n)
    assert edge_set(g._native_difference(bare)) == edge_set(g)
    assert edge_set(g._native_symmetric_difference(g)) == set()
    assert g._native_relabel_copy({}) == g
    union = g._native_disjoint_union(g)
    assert len(union) == 2 * len(g) and union.number_of_edges() == 2 * g.number_of_edges()


@pytest.mark.parametrize("seed", SEEDS)
def test_weighted_natives_match_the_interpreter(seed):
    g = random_graph(seed)
    expected = degree_sums(g)
    size = sum(expected) / 2
    assert [d for _, d in g._native_weighted_degree("w")] == expected
    for fast in (g._weighted_size_fast("w"), g._weighted_size_fast_float("w")):
        assert fast is None or fast == size
    g._vko_sync_edge_attrs_to_inner()
    for member in ("int", "float", "mixed"):
        got = getattr(g, f"_native_weighted_degree_{member}_values")("w")
        assert got is None or got == expected
    assert g._weighted_size_fast_float("w") in (None, size)
    assert [d for _, d in g._native_weighted_degree_subset(list(g), "w")] == expected
