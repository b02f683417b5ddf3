"""Degrees of both multigraph classes through seeded random edits.

The stores keep each node's edge counts, changed by every road that adds or
removes keys or nodes; the degree views, the per-node lookups and the unit
weighted degrees read them. After each step they must equal a recount from
the graph's rows (G.adj / G.succ / G.pred), a self-loop counting twice in a
MultiGraph degree and once on each side of a MultiDiGraph node.
"""
import pickle
import random

import pytest

import quorbel_plexanth as qp

NAMES = [0, 1, 2, 3, 4, 5, 6, "a", "b"]


def recount(G):
    """{node: degree} (MultiGraph) or {node: (in, out)} (MultiDiGraph) from the rows."""
    if G.is_directed():
        return {n: (sum(len(kd) for kd in G.pred[n].values()), sum(len(kd) for kd in G.succ[n].values()))
                for n in G.nodes}
    return {n: sum(len(kd) * (2 if w == n else 1) for w, kd in G.adj[n].items()) for n in G.nodes}


def check(G, where):
    want = recount(G)
    nodes = list(G.nodes)
    if G.is_directed():
        ins = {n: i for n, (i, _) in want.items()}
        outs = {n: o for n, (_, o) in want.items()}
        total = {n: i + o for n, (i, o) in want.items()}
        for view, expect in ((G.in_degree, ins), (G.out_degree, outs), (G.degree, total)):
            assert list(view) == [(n, expect[n]) for n in nodes], where
            assert [view[n] for n in nodes] == [expect[n] for n in nodes], where
        assert G._native_weighted_out_degree("no_such_attr") == [(n, outs[n]) for n in nodes], where
        assert G._native_weighted_in_degree("no_such_attr") == [(n, ins[n]) for n in nodes], where
    else:
        assert list(G.degree) == [(n, want[n]) for n in nodes], where
        assert [G.degree[n] for n in nodes] == [want[n] for n in nodes], where
    assert sum(d for _, d in G.degree) == 2 * G.number_of_edges(), where


def edit(G, rng, cls):
    """One random edit; returns (graph, what) — some edits make a new graph."""
    pick = rng.choice
    u, v = pick(NAMES), pick(NAMES + [pick(NAMES)])
    op = rng.randrange(100)
    if op < 25:
        G.add_edge(u, v)
        return G, "add_edge"
    if op < 35:
        G.add_edge(u, v, key=pick([0, 1, 2, "k"]), w=rng.randrange(3))
        return G, "add_edge keyed"
    if op < 42:
        G.add_edges_from([(pick(NAMES), pick(NAMES)) for _ in range(rng.randrange(6))])
        return G, "add_edges_from pairs"
    if op < 47:
        G.add_edges_from([(pick(NAMES), pick(NAMES), pick([0, 1, 5])) for _ in range(rng.randrange(6))])
        return G, "add_edges_from keyed"
    if op < 58:
        if G.has_edge(u, v):
            keys = list(G[u][v])
            if rng.randrange(2):
                G.remove_edge(u, v, key=pick(keys))
            else:
                G.remove_edge(u, v)
        return G, "remove_edge"
    if op < 62:
        gone = [(a, b, k) for a, b, k in G.edges(keys=True)][: rng.randrange(4)]
        G.remove_edges_from(gone)
        return G, "remove_edges_from"
    if op < 68:
        if G.has_node(u):
            G.remove_node(u)
        return G, "remove_node"
    if op < 72:
        G.remove_nodes_from(rng.sample(NAMES, rng.randrange(1, 5)))
        return G, "remove_nodes_from"
    if op < 74:
        G.clear_edges()
        return G, "clear_edges"
    if op < 76:
        G.add_nodes_from(["p", u])
        return G, "add_nodes_from"
    if op < 82:
        return G.copy(), "copy"
    if op < 88:
        return pickle.loads(pickle.dumps(G)), "pickle"
    if op < 92:
        # The constructor's roads: pairs, keyed triples (int or str keys), full
        # rows; int nodes only, or mixed.
        rows = list(G.edges(keys=True, data=True))
        if rng.randrange(2):
            rows = [r for r in rows if isinstance(r[0], int) and isinstance(r[1], int)]
        form = rng.randrange(4)
        if form == 0:
            rows = [(u, v) for u, v, _, _ in rows]
        elif form == 1:
            rows = [(u, v, k) for u, v, k, _ in rows]
        elif form == 2:
            rows = [(u, v, f"k{k}") for u, v, k, _ in rows]
        return cls(rows), f"constructor {form}"
    if op < 95 and G.is_directed():
        return G.reverse(), "reverse"
    if op < 97:
        return G.subgraph([n for n in G.nodes if rng.randrange(4)]).copy(), "subgraph copy"
    if op < 98:
        other = G.to_undirected() if G.is_directed() else G.to_directed()
        check(other, "converted")
        return G, "converted"
    list(G.degree)  # a kept list made now, then changed below
    G.add_edge(u, u)
    return G, "degree kept, then a self-loop"


@pytest.mark.parametrize("cls", [qp.MultiGraph, qp.MultiDiGraph], ids=lambda c: c.__name__)
@pytest.mark.parametrize("seed", [1, 2, 3, 4])
def test_degrees_equal_a_recount_through_random_edits(cls, seed):
    rng = random.Random(seed)
    G = cls([(0, 1), (1, 2), (2, 2), (0, 1)])
    check(G, "start")
    for step in range(150):
        G, what = edit(G, rng, cls)
        check(G, f"step {step}: {what}")


def test_unit_weighted_degrees_follow_live_dicts_and_are_the_callers_own():
    G = qp.MultiDiGraph([(0, 1), (0, 1), (1, 2), (2, 2)])
    units = {"out": [(0, 2), (1, 1), (2, 1)], "in": [(0, 0), (1, 2), (2, 2)], "": [(0, 2), (1, 3), (2, 3)]}
    def weighted(side):
        return getattr(G, f"_native_weighted{'_' + side if side else ''}_degree")("w")
    for side, want in units.items():
        assert weighted(side) == want
        assert list({"out": G.out_degree, "in": G.in_degree, "": G.degree}[side]) == want
    # The caller's list is its own: changing it changes no later answer.
    mine = weighted("out")
    mine.append(mine)
    mine[0] = None
    assert weighted("out") == units["out"]
    # A weight put into a live dict counts from then on, and no longer once gone.
    G[0][1][1]["w"] = 5
    assert weighted("out") == [(0, 6), (1, 1), (2, 1)]
    assert weighted("in") == [(0, 0), (1, 6), (2, 2)]
    del G[0][1][1]["w"]
    assert weighted("out") == units["out"]


def _rows(form, seed, n=40, m=160):
    rng = random.Random(seed)
    pairs = [(rng.randrange(n), rng.randrange(n)) for _ in range(m)]
    pairs += pairs[: m // 4]  # parallel edges
    if form == "pairs":
        return pairs
    if form == "int keys":
        return [(u, v, i % 3) for i, (u, v) in enumerate(pairs)]
    if form == "str keys":
        return [(u, v, f"k{i % 3}") for i, (u, v) in enumerate(pairs)]
    return [(str(u), v, {"weight": i}) for i, (u, v) in enumerate(pairs)]


@pytest.mark.parametrize("cls", [qp.MultiGraph, qp.MultiDiGraph], ids=lambda c: c.__name__)
@pytest.mark.parametrize("form", ["pairs", "int keys", "str keys", "mixed nodes with data"])
def test_degrees_after_bulk_builds(cls, form):
    rows = _rows(form, seed=len(form))
    check(cls(rows), "constructor")
    G = cls()
    G.add_edges_from(rows)
    check(G, "add_edges_from into an empty graph")
    G.add_edges_from(_rows(form, seed=99))
    check(G, "add_edges_from into a graph with edges")
    check(pickle.loads(pickle.dumps(G)), "pickled")
    check(G.copy(), "copied")
