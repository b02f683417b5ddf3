"""MultiGraph: runs of node removals (remove_node and remove_nodes_from, mixed) with reads
and insertions between them, against a dict-of-dicts model and against a twin graph that is
read in full after every single removal. Some rounds hold key dicts, row dicts, edge dicts,
node dicts and a node iteration, so that the removals patch or drop those too; nodes come back after
they went, under their own keys and under new ones.
"""
import pickle
import random

import pytest

import quorbel_plexanth._vko as vko
from graph_helpers import no_times, removal_rounds, removal_run_start, run_node
from mdg_model import file_key


class Model:
    """node -> neighbour -> key -> data, in insertion order (a self-loop once)."""

    def __init__(self):
        self.adj = {}

    def add_node(self, n):
        self.adj.setdefault(n, {})

    def add_edge(self, u, v, key, data):
        self.add_node(u)
        self.add_node(v)
        keys = self.adj[u].setdefault(v, {})
        self.adj[v].setdefault(u, keys)
        return file_key(keys, key, data)

    def remove_node(self, n):
        for m in self.adj.pop(n):
            if m != n:
                del self.adj[m][n]

    def edges(self):
        seen, out = set(), []
        for u, row in self.adj.items():
            for v, keys in row.items():
                if v not in seen:
                    out += [(u, v, k, d) for k, d in keys.items()]
            seen.add(u)
        return out



def check(G, model):
    assert list(G) == list(model.adj)
    assert [type(n) for n in G] == [type(n) for n in model.adj]
    assert len(G) == len(model.adj)
    assert list(G.edges(keys=True, data=True)) == model.edges()
    assert G.number_of_edges() == len(model.edges())
    assert {u: list(G.adj[u]) for u in G} == {u: list(row) for u, row in model.adj.items()}
    assert {u: {v: list(G[u][v]) for v in G[u]} for u in G} == {
        u: {v: list(keys) for v, keys in row.items()} for u, row in model.adj.items()
    }


def hold_mirrors(G, twin, model, rng):
    """Key dicts, row dicts, edge dicts and every node's dict of G handed out, and a node
    iteration started; the twin gets the same writes."""
    nodes = list(model.adj)
    held = [d for _, d in G.nodes(data=True)]
    for i, u in enumerate(rng.sample(nodes, min(5, len(nodes)))):
        for g in (G, twin):
            g.nodes[u]["tag"] = i
    for u in rng.sample(nodes, min(5, len(nodes))):
        held.append(G.adj[u])
        for v in list(model.adj[u])[:2]:
            held.append(G[u][v])
            k = next(iter(model.adj[u][v]))
            for g in (G, twin):
                g[u][v][k]["seen"] = u
            model.adj[u][v][k]["seen"] = u
    it = iter(G)
    next(it, None)
    return held


@pytest.mark.parametrize("kind", ["int", "str", "mixed", "boxed"])
@pytest.mark.parametrize("seed", range(5))
def test_removal_runs_match_the_model_and_the_read_twin(kind, seed):
    rng = random.Random(seed)
    model = Model()
    n, pool, G, twin, add = removal_run_start(vko.MultiGraph, model, model.add_edge, kind, rng)
    for x in rng.sample(pool[:n], 3):
        add(x, x)
    held = hold_mirrors(G, twin, model, rng) if seed % 2 == 0 else []

    def after_sample():
        for x in rng.sample(list(model.adj), min(4, len(model.adj))):
            assert list(G.neighbors(x)) == list(model.adj[x])

    for _ in removal_rounds(rng, G, twin, nodes_left=lambda: model.adj, forget=model.remove_node,
                            read_twin=lambda g: list(g.edges(keys=True, data=True)), kind=kind, most=5,
                            batch_share=0.6, pool=pool, add=add, after_sample=after_sample):
        check(G, model)
        assert no_times(pickle.dumps(G, 4)) == no_times(pickle.dumps(twin, 4))
        restored = pickle.loads(pickle.dumps(G, 4))
        check(restored, model)
    for keys in held:
        list(keys)  # still readable after their nodes or pairs went
    assert list(G.nodes(data=True)) == list(twin.nodes(data=True))
    assert no_times(pickle.dumps(G.copy(), 4)) == no_times(pickle.dumps(twin.copy(), 4))


# The directed class too: its single-node remove_nodes_from shares remove_node's way.
@pytest.mark.parametrize("cls", [vko.MultiGraph, vko.MultiDiGraph])
@pytest.mark.parametrize("gone", [[], [99], [1, 1, 3], [4, 3, 2, 1], [2, 5, 1, 3, 4]])
def test_batch_and_single_removals_leave_equal_graphs(cls, gone):
    # At once, one by one, and one by one through remove_nodes_from([x]).
    rows = [(1, 2), (2, 3), (3, 3), (1, 4), (4, 2), (1, 2), (5, 1)]
    a, b, c = cls(rows), cls(rows), cls(rows)
    a.remove_nodes_from(gone)
    for x in dict.fromkeys(gone):
        if x in b:
            b.remove_node(x)
        c.remove_nodes_from([x])
    for g in (a, c):
        assert no_times(pickle.dumps(g, 4)) == no_times(pickle.dumps(b, 4))
        assert list(g.edges(keys=True)) == list(b.edges(keys=True))
        assert list(g) == list(b)
    # The slots and edge ids the removals freed are taken again alike.
    for g in (a, b, c):
        g.add_edges_from([(7, 8), (8, 9), (1, 9)])
    for g in (a, c):
        assert no_times(pickle.dumps(g, 4)) == no_times(pickle.dumps(b, 4))
        assert list(g.edges(keys=True)) == list(b.edges(keys=True))


@pytest.mark.parametrize("shared", [False, True])
@pytest.mark.parametrize("marks", [1, 3, 4, 5, 9])
def test_edges_added_after_scattered_removals_find_their_endpoints(marks, shared):
    # A few removed nodes' places close up in place, many by rebuilding; either way
    # the endpoints an insertion finds by position are the nodes still there.
    n = 30
    rows = [(i, (i * 7 + 3) % n) for i in range(n)]
    G, model = vko.MultiGraph(rows), Model()
    for u, v in rows:
        model.add_edge(u, v, None, {})
    copy = G.copy() if shared else None
    gone = [(i * 11 + 2) % (n - 1) for i in range(marks)]
    for x in gone:
        G.remove_node(x)
        model.remove_node(x)
    for u, v in [(n - 1, 1), (5, n + 1), (gone[0], 6), (n - 1, n - 1)]:
        assert G.add_edge(u, v) == model.add_edge(u, v, None, {})
    check(G, model)
    fresh = vko.MultiGraph()
    fresh.add_nodes_from(model.adj)
    fresh.add_edges_from((u, v, k, d) for u, v, k, d in model.edges())
    assert list(fresh.edges(keys=True)) == list(G.edges(keys=True))
    if shared:
        assert list(copy.edges()) == list(vko.MultiGraph(rows).edges())


@pytest.mark.parametrize("kind", ["int", "str", "mixed"])
@pytest.mark.parametrize("seed", range(4))
def test_removals_alternating_with_insertions_match_the_model(kind, seed):
    # Removals with new nodes and edges between them (the removed nodes' places are
    # left marked while new ones are appended), and now and then a removed node's name
    # coming back or a read of every position; checked against the model and a twin
    # read whole after every step.
    rng = random.Random(seed)
    n = rng.randrange(20, 80)
    model, G, twin = Model(), vko.MultiGraph(), vko.MultiGraph()
    for i in range(n):
        u, v = run_node(kind, rng.randrange(n)), run_node(kind, rng.randrange(n))
        for g in (G, twin):
            g.add_edge(u, v)
        model.add_edge(u, v, None, {})
    fresh = n
    gone = []
    for step in range(3 * n):
        nodes = list(model.adj)
        op = rng.random()
        if op < 0.45 and nodes:
            x = rng.choice(nodes)
            G.remove_node(x)
            twin.remove_node(x)
            model.remove_node(x)
            gone.append(x)
        elif op < 0.75:
            u = run_node(kind, fresh)
            fresh += 1
            v = rng.choice(nodes) if nodes and rng.random() < 0.8 else u
            assert G.add_edge(u, v) == twin.add_edge(u, v) == model.add_edge(u, v, None, {})
        elif op < 0.85:
            u = run_node(kind, fresh)
            fresh += 1
            G.add_node(u)
            twin.add_node(u)
            model.add_node(u)
        elif op < 0.92 and gone:
            u = rng.choice(gone)  # a removed node's name comes back
            v = rng.choice(nodes) if nodes else u
            assert G.add_edge(u, v) == twin.add_edge(u, v) == model.add_edge(u, v, None, {})
        elif nodes:
            u, v = rng.choice(nodes), rng.choice(nodes)
            assert G.add_edge(u, v, "k") == twin.add_edge(u, v, "k") == model.add_edge(u, v, "k", {})
        check(twin, model)  # read whole after every step
        if step % 7 == 0:
            check(G, model)
            assert no_times(pickle.dumps(G, 4)) == no_times(pickle.dumps(twin, 4))
        if step % 5 == 0 and model.adj:
            x = rng.choice(list(model.adj))
            assert list(G.neighbors(x)) == list(model.adj[x])
            assert G.degree[x] == sum(len(k) * (2 if v == x else 1) for v, k in model.adj[x].items())
    check(G, model)
    assert no_times(pickle.dumps(G, 4)) == no_times(pickle.dumps(twin, 4))
    assert no_times(pickle.dumps(G.copy(), 4)) == no_times(pickle.dumps(twin.copy(), 4))
