"""DiGraph's recorded rows and live arc dicts through node removals, against a plain model.

The graph files the row dicts it hands out (successor and predecessor rows, recorded by
iterators or handed out whole) by the row node's position in the store, and a removal moves
every later node down one position. Seeded random digraphs are changed between rounds
(single removals, batch removals, removed nodes added back, arcs added and removed) while
rows, arc dicts and edge listings are handed out and edited. Every row and arc dict handed
out is kept: while its node (or arc) stays it must stay the graph's own object and show the
model's contents, so a row filed at a stale position, a row lost in the shift or an edit
that stops reaching the store would show.
"""
import pickle
import random

import pytest

from quorbel_plexanth import _vko
from graph_helpers import DiModel as Model, node_of


def hand_out_row(G, u, succ, rng):
    """A row of u through one of the roads that record it; None when the road hands none out."""
    road = rng.randrange(4)
    if road == 0:
        list(G.successors(u) if succ else G._native_predecessors_iter(u))  # recorded for its keys
        return None
    if road == 1:
        return G._native_successor_row_dict(u) if succ else G._native_predecessor_row_dict(u)
    if road == 2:
        return G._native_adjacency_row_dict(u) if succ else G._native_predecessor_row_dict(u)
    list(G.succ[u] if succ else G.pred[u])
    return None


def hand_out_arc(G, u, v, rng):
    road = rng.randrange(3)
    if road == 0:
        return G[u][v]
    if road == 1:
        return G.get_edge_data(u, v)
    return next(d for a, b, d in G.edges(data=True) if (a, b) == (u, v))


def check(G, M, rows, arcs):
    for (u, succ), row in rows.items():
        want = (M.succ if succ else M.pred)[u]
        assert row == want, (u, succ)
        now = G._native_successor_row_dict(u) if succ else G._native_predecessor_row_dict(u)
        assert now is row, (u, succ)
    for (u, v), d in arcs.items():
        assert d == M.succ[u][v], (u, v)
        assert G[u][v] is d and G.get_edge_data(u, v) is d
    for u in M.succ:
        assert list(G.successors(u)) == list(M.succ[u])
        assert list(G.predecessors(u)) == list(M.pred[u])
    assert sorted(map(repr, G.edges(data=True))) == sorted(
        repr((u, v, d)) for u in M.succ for v, d in M.succ[u].items())


def forget_node(rows, arcs, x):
    for key in [k for k in rows if k[0] == x]:
        del rows[key]
    for key in [k for k in arcs if x in k]:
        del arcs[key]


@pytest.mark.parametrize("kind", ["int", "str", "mixed"])
@pytest.mark.parametrize("seed", [11, 12, 13, 14])
def test_rows_and_arc_dicts_follow_their_nodes_through_removals(kind, seed):
    rng = random.Random(seed)
    n = 24
    G, M = _vko.DiGraph(), Model()
    pool = [node_of(kind, i) for i in range(n + 6)]
    for x in pool[:n]:
        G.add_node(x)
        M.add_node(x)
    for _ in range(3 * n):
        u, v = rng.choice(pool[:n]), rng.choice(pool[:n])
        G.add_edge(u, v, w=rng.randrange(9))
        M.add_edge(u, v, {"w": G[u][v]["w"]})
    rows, arcs = {}, {}
    for rnd in range(8):
        nodes = list(M.succ)
        # Hand out rows and arc dicts, and edit some of the arc dicts in place.
        for u in rng.sample(nodes, len(nodes) // 2):
            succ = rng.random() < 0.6
            row = hand_out_row(G, u, succ, rng)
            if row is not None:
                rows[(u, succ)] = row
        live = [(u, v) for u in M.succ for v in M.succ[u]]
        for u, v in rng.sample(live, min(len(live), 10)):
            d = hand_out_arc(G, u, v, rng)
            arcs[(u, v)] = d
            if rng.random() < 0.5:
                d["w"] = rng.randrange(100)
                d["r"] = rnd
                M.succ[u][v].update(d)
        check(G, M, rows, arcs)
        # Change: one node alone, a few at once, some added back, arcs in and out.
        x = rng.choice(list(M.succ))
        G.remove_node(x)
        M.remove_node(x)
        forget_node(rows, arcs, x)
        gone = rng.sample(list(M.succ), 3) + [pool[-1]]  # one name that is no node
        G.remove_nodes_from(gone)
        for y in gone:
            if y in M.succ:
                M.remove_node(y)
                forget_node(rows, arcs, y)
        for y in rng.sample(pool, 4):
            G.add_node(y)
            M.add_node(y)
        nodes = list(M.succ)
        for _ in range(6):
            u, v = rng.choice(nodes), rng.choice(nodes)
            G.add_edge(u, v, w=rnd)
            M.add_edge(u, v, {"w": rnd})
        live = [(u, v) for u in M.succ for v in M.succ[u]]
        for u, v in rng.sample(live, min(len(live), 3)):
            G.remove_edge(u, v)
            M.remove_edge(u, v)
            arcs.pop((u, v), None)
        check(G, M, rows, arcs)
    # Edits made through kept dicts reach copies and pickles.
    for H in (G.copy(), pickle.loads(pickle.dumps(G))):
        assert sorted(map(repr, H.edges(data=True))) == sorted(map(repr, G.edges(data=True)))
        for u in M.succ:
            assert dict(H.succ[u]) == M.succ[u]


def test_a_held_row_of_a_later_node_survives_removals_before_it():
    G = _vko.DiGraph([(0, 1), (1, 2), (2, 3), (3, 0), (3, 1)])
    last = G._native_successor_row_dict(3)
    into_last = G._native_predecessor_row_dict(3)
    G.remove_node(0)
    assert G._native_successor_row_dict(3) is last and last == {1: {}}
    G.remove_nodes_from([1, 7])
    assert G._native_successor_row_dict(3) is last and last == {}
    assert G._native_predecessor_row_dict(3) is into_last and into_last == {2: {}}
    G.add_node(0)
    G.add_edge(3, 0, w=1)
    assert last == {0: {"w": 1}} and G[3][0] is last[0]
    assert list(G.successors(0)) == [] and list(G.predecessors(0)) == [3]


@pytest.mark.parametrize("seed", [5, 6])
def test_long_runs_of_removals_between_reads_keep_every_held_row(seed):
    # Runs longer than the removals the graph notes before it moves its rows, with nodes
    # added after the rows were recorded (and removed again) in between.
    rng = random.Random(seed)
    n = 300
    G, M = _vko.DiGraph(), Model()
    for i in range(n):
        G.add_node(i)
        M.add_node(i)
    for _ in range(3 * n):
        u, v = rng.randrange(n), rng.randrange(n)
        G.add_edge(u, v)
        M.add_edge(u, v, {})
    rows = {}
    for u in rng.sample(range(n), n // 2):
        rows[(u, True)] = G._native_successor_row_dict(u)
        rows[(u, False)] = G._native_predecessor_row_dict(u)
    for u in range(n):
        list(G.successors(u))  # the other rows recorded for their keys
    extra = n
    for run in (150, 3, 70):
        for _ in range(run):
            if rng.random() < 0.2:
                v = rng.choice(list(M.succ))
                G.add_edge(extra, v)
                M.add_edge(extra, v, {})
                extra += 1
            x = rng.choice(list(M.succ))
            G.remove_node(x)
            M.remove_node(x)
            forget_node(rows, {}, x)
        check(G, M, rows, {})
