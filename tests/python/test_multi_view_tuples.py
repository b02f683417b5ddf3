"""The tuples the views of both multigraph classes hand out.

list(G.degree) (and in_degree, out_degree of MultiDiGraph) against a dict model, on
seeded random graphs whose edges and nodes are removed and added again between reads.
The (node, degree) tuples are kept by the graph while it stands still, one list per
direction: reads of the directions are interleaved so one direction's list is read while
another's has gone stale; an unchanged graph gives the same tuple objects again.

Degree pairs and edge tuples without data whose items are all exact ints and strs are
out of the collector's watch from the start (any other tuple is left to the collector)."""
import gc
import pickle
import random
import weakref
from collections import Counter

import pytest

import quorbel_plexanth as qp
from graph_helpers import DEGREE_NODE_POOLS, arc_model_step


def model_degrees(cls, nodes, edges):
    """{direction: [(node, degree)]} of the model: `nodes` in order, `edges` a list of (u, v, k)."""
    out = {n: 0 for n in nodes}
    inn = {n: 0 for n in nodes}
    for u, v, _ in edges:
        out[u] += 1
        inn[v] += 1
    total = [(n, out[n] + inn[n]) for n in nodes]
    if cls is qp.MultiGraph:
        return {"degree": total}
    return {"degree": total, "in_degree": [(n, inn[n]) for n in nodes], "out_degree": [(n, out[n]) for n in nodes]}


def atomic(t):
    return all(type(x) in (int, str) for x in t)


def random_edit(G, r, pick, nodes, edges):
    """One edit of G mirrored in the model: the model step, or an edge removed and added
    again (the same degrees, a changed graph), or the store rebuilt by a copy, a pickle
    round trip or a double reversal. The graph to go on with."""
    op = r.random()
    if op < 0.15 and edges:
        u, v, k = edges.pop(r.randrange(len(edges)))
        G.remove_edge(u, v, k)
        assert G.add_edge(u, v, k) == k
        edges.append((u, v, k))
    elif op < 0.25:
        how = r.randrange(3)
        if how == 0:
            return G.copy()
        if how == 1:
            return pickle.loads(pickle.dumps(G))
        if G.is_directed():
            return G.reverse().reverse()
    else:
        arc_model_step(G, edges, nodes, r, pick, batch=r.random() < 0.3)
    return G


@pytest.mark.parametrize("cls", [qp.MultiGraph, qp.MultiDiGraph])
@pytest.mark.parametrize("kind", sorted(DEGREE_NODE_POOLS))
@pytest.mark.parametrize("seed", [3, 11])
def test_degree_pairs_follow_the_model_through_edits(cls, kind, seed):
    r = random.Random(seed)
    pick = DEGREE_NODE_POOLS[kind]
    G, nodes, edges = cls(), {}, []
    kept = {}  # direction -> (the tuples of the last read, whether G changed since)
    for step in range(160):
        changed = r.random() < 0.6
        if changed:
            G = random_edit(G, r, pick, nodes, edges)
            kept = {d: (pairs, True) for d, (pairs, _) in kept.items()}
        expected = model_degrees(cls, list(nodes), edges)
        directions = list(expected)
        r.shuffle(directions)
        for d in directions[: r.randrange(1, len(directions) + 1)]:
            got = list(getattr(G, d))
            assert got == expected[d], (step, d)
            assert dict(getattr(G, d)) == dict(expected[d])
            if d in kept and not kept[d][1]:
                assert all(a is b for a, b in zip(got, kept[d][0]))
            assert not any(gc.is_tracked(t) for t in got if atomic(t))
            kept[d] = (got, False)


@pytest.mark.parametrize("cls", [qp.MultiGraph, qp.MultiDiGraph])
def test_kept_degree_pairs_survive_a_collection_and_the_graph(cls):
    G = cls([(1, 2), (1, 2), ((0, "t"), 1), ("a", "a")])
    it = iter(G.degree)
    first = next(it)
    gc.collect()
    assert [first, *it] == [(1, 3), (2, 2), ((0, "t"), 1), ("a", 2)]
    pairs = list(G.degree)
    del G
    gc.collect()
    assert pairs == [(1, 3), (2, 2), ((0, "t"), 1), ("a", 2)]


@pytest.mark.parametrize("cls", [qp.MultiGraph, qp.MultiDiGraph])
@pytest.mark.parametrize("kind", sorted(DEGREE_NODE_POOLS))
def test_edge_tuples_without_data_leave_the_collector_when_atomic(cls, kind):
    # Edge listings against a model of the keyed edges while edges go and come back
    # (turned around: the undirected class may then list them the other way).
    r = random.Random(len(kind))
    pick = DEGREE_NODE_POOLS[kind]
    G, model = cls(), []

    def ends(u, v):
        return (u, v) if G.is_directed() else frozenset([repr(u), repr(v)])

    def add(u, v, key):
        k = G.add_edge(u, v, key=key)
        if all((ends(a, b), c) != (ends(u, v), k) for a, b, c in model):  # else a new value only
            model.append((u, v, k))
        return k

    for i in range(60):
        add(pick(r), pick(r), r.choice([None, None, "k%d" % (i % 3), (i % 2, "t")]))
    for round_ in range(4):
        keyed = list(G.edges(keys=True))
        pairs = list(G.edges)
        assert Counter((ends(u, v), k) for u, v, k in keyed) == Counter((ends(u, v), k) for u, v, k in model)
        assert pairs == [(u, v) for u, v, _ in keyed]
        assert not any(gc.is_tracked(t) for t in keyed + pairs if atomic(t))
        # Tuples holding data stay watched whatever their ends.
        assert all(gc.is_tracked(t) for t in G.edges(keys=True, data=True))
        for _ in range(r.randrange(1, 4)):
            u, v, k = model.pop(r.randrange(len(model)))
            G.remove_edge(u, v, k)
            if r.random() < 0.7:
                add(v, u, k)


class Holder:
    """A node object that holds its graph: the two form a cycle only the collector frees."""


@pytest.mark.parametrize("cls", [qp.MultiGraph, qp.MultiDiGraph])
@pytest.mark.parametrize("shape", ["one_holder", "all_ints"])
def test_kept_lists_leave_cycles_to_the_collector(cls, shape):
    # The graph keeps its degree pairs, node tuple and edge lists; a kept list leaves the
    # collector's watch only when every item did, so a cycle through a node object is freed.
    G = cls([(i, (i * 7) % 50) for i in range(120)])
    holder = Holder()
    holder.graph = G
    if shape == "one_holder":
        G.add_edge(holder, 3)
    else:
        G.graph["holder"] = holder
    lists = [list(G.degree), list(G.edges), list(G.edges(keys=True)), G._native_edge_view_list(False, True, None)]
    assert all(gc.is_tracked(x) for x in lists)  # what the caller gets is watched as usual
    gone = weakref.ref(holder)
    del G, holder, lists
    gc.collect()
    assert gone() is None
