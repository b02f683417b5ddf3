"""Graph: runs of node removals (remove_node and remove_nodes_from, mixed) with reads
between them, against a dict model and against a twin graph that is read in full after
every single removal. Reads that need the renumbered store and reads that do not
(membership, counts, neighbours) are interleaved; some rounds hold row dicts, keys-only
rows and live edge dicts, or show a neighbour under an equal object of another type, so
that the removal patches those mirrors too.
"""
import pickle
import random
import re

import pytest

import quorbel_plexanth._vko as vko
from graph_helpers import node_of, remove_sample
from test_graph_member_roads import Model as RoadsModel


class Model(RoadsModel):
    """The membership model with one attribute dict per edge, shared by its two rows."""

    def add_edge(self, u, v, attrs):
        self.add_node(u)
        self.add_node(v)
        if v in self.adj[u]:
            self.adj[u][v].update(attrs)  # a repeated edge updates its dict
        else:
            self.adj[u][v] = attrs
            self.adj[v][u] = attrs

    def edges(self):
        done, out = set(), []
        for u, row in self.adj.items():
            out += [(u, v, d) for v, d in row.items() if v not in done]
            done.add(u)
        return out

    def degrees(self):
        return [(n, len(row) + (n in row)) for n, row in self.adj.items()]


def no_times(state):
    """Pickled bytes without the decision records' wall-clock stamps."""
    return re.sub(rb'"ts_unix_ms":[0-9]+', b"", state)


def build(seed, kind, weighted):
    rng = random.Random(seed)
    n = rng.randrange(8, 50)
    pool = [node_of(kind, i) for i in range(n)]
    pairs = [(rng.choice(pool), rng.choice(pool)) for _ in range(rng.randrange(n, 4 * n))]
    pairs += [(x, x) for x in rng.sample(pool, 3)]  # self-loops
    rows = [(u, v, {"w": i}) for i, (u, v) in enumerate(pairs)] if weighted else pairs
    model = Model()
    for i, (u, v) in enumerate(pairs):
        model.add_edge(u, v, {"w": i} if weighted else {})
    return rng, pool, rows, model


def hold_mirrors(G, twin, model, rng):
    """Row dicts, keys-only rows and edge dicts of G handed out, and a neighbour shown under
    an equal object of another type; the twin gets the same writes and edges. Returns the
    rows held, to be checked after the removals."""
    nodes = list(model.adj)
    rows = {u: G._native_adjacency_row_dict(u) for u in rng.sample(nodes, min(4, len(nodes)))}
    keys = rng.sample(nodes, min(4, len(nodes)))
    for u in keys:
        G._native_neighbors_iter(u)  # the keys-only row is kept for the next call
    for u in rng.sample(nodes, min(5, len(nodes))):
        for v in list(model.adj[u])[:2]:
            for g in (G, twin):
                g[u][v]["seen"] = True
            model.adj[u][v]["seen"] = True
    ints = [x for x in nodes if type(x) is int]
    if len(ints) >= 2:
        u, v = rng.sample(ints, 2)
        for g in (G, twin):
            g.add_edge(u, float(v))  # v shows as a float in u's row when the edge is new
        model.add_edge(u, float(v), {})
    return rows, keys


def check(G, model, held, gone):
    assert list(G) == list(model.adj)
    assert [type(n) for n in G] == [type(n) for n in model.adj]
    assert list(G.edges(data=True)) == model.edges()
    assert {u: list(G.adj[u]) for u in G} == {u: list(row) for u, row in model.adj.items()}
    assert list(G.degree) == model.degrees()
    # A removed node's held rows leave the graph with it (also when it comes back).
    rows, keys = held
    for u, row in rows.items():
        if u not in gone:
            assert list(row) == list(model.adj[u])
    for u in keys:
        if u not in gone:
            assert list(G._native_neighbors_iter(u)) == list(model.adj[u])


def light_reads(G, model, rng):
    """Reads answered without renumbering the store: membership, counts, neighbours."""
    assert len(G) == len(model.adj)
    assert G.number_of_edges() == len(model.edges())
    for x in rng.sample(list(model.adj), min(5, len(model.adj))):
        assert x in G and G.has_node(x)
        assert list(G.neighbors(x)) == list(model.adj[x])


@pytest.mark.parametrize("kind", ["int", "str", "mixed"])
@pytest.mark.parametrize("seed", range(6))
def test_removal_runs_match_the_model_and_the_read_twin(kind, seed):
    rng, pool, rows, model = build(seed, kind, weighted=seed % 2 == 1)
    G, twin = vko.Graph(rows), vko.Graph(rows)
    held = hold_mirrors(G, twin, model, rng) if seed % 3 != 2 else ({}, [])
    gone = set()
    for _ in range(5):
        for _ in range(rng.randrange(1, 5)):
            nodes = list(model.adj)
            if not nodes:
                break
            victims = remove_sample(G, rng, nodes, 3, lambda _: [node_of(kind, 10_000)])
            for x in victims:
                twin.remove_node(x)
                list(twin.edges)  # the old road: renumbered before the next removal
                model.remove_node(x)
                gone.add(x)
            assert all(x not in G for x in victims)
            light_reads(G, model, rng)
        assert no_times(pickle.dumps(G, 4)) == no_times(pickle.dumps(twin, 4))
        check(G, model, held, gone)
        u, v = rng.choice(pool), rng.choice(pool)  # an insertion between the runs
        G.add_edge(u, v)
        twin.add_edge(u, v)
        model.add_edge(u, v, {})
    assert no_times(pickle.dumps(G.copy(), 4)) == no_times(pickle.dumps(twin.copy(), 4))


@pytest.mark.parametrize("gone", [[], [99], [1, 1, 3], [4, 3, 2, 1]])
def test_batch_and_single_removals_leave_equal_graphs(gone):
    rows = [(1, 2), (2, 3), (3, 3), (1, 4), (4, 2)]
    a, b = vko.Graph(rows), vko.Graph(rows)
    a.remove_nodes_from(gone)
    for x in dict.fromkeys(gone):
        if x in b:
            b.remove_node(x)
    assert a.number_of_edges() == b.number_of_edges()  # counted before the renumbering
    assert no_times(pickle.dumps(a, 4)) == no_times(pickle.dumps(b, 4))
    assert list(a.edges) == list(b.edges)
