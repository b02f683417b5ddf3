"""Membership, has_edge and item lookups of all four classes against a plain Python model.

Every graph is probed far more often than it has nodes, so the lookups by int value kick in
between node changes; the probes mix nodes that are present, absent, equal under 1/1.0/True,
negative, huge, strs that look like ints, and unhashable objects. Graphs are built in one
batch or item by item, with and without live dicts handed out, and changed between rounds
(nodes added and removed, edges removed), so a lookup that outlived a change would show.
"""
import random

import pytest

from quorbel_plexanth import _vko

CLASSES = {
    "Graph": (False, False),
    "DiGraph": (True, False),
    "MultiGraph": (False, True),
    "MultiDiGraph": (True, True),
}


class Model:
    """Nodes by dict equality (1, 1.0 and True are one node) and a count per ordered or
    unordered pair of edge keys."""

    def __init__(self, directed, multi):
        self.directed, self.multi = directed, multi
        self.nodes = {}
        self.edges = {}  # (u, v) -> [keys]

    def pair(self, u, v):
        if self.directed:
            return (u, v)
        return (u, v) if (u, v) in self.edges else (v, u)

    def add_edge(self, u, v):
        self.nodes.setdefault(u, None)
        self.nodes.setdefault(v, None)
        keys = self.edges.setdefault(self.pair(u, v), [])
        if not keys or self.multi:
            keys.append(len(keys))

    def remove_node(self, n):
        del self.nodes[n]
        self.edges = {p: k for p, k in self.edges.items() if n not in p}

    def has_edge(self, u, v, key=None):
        if u not in self.nodes or v not in self.nodes:
            return False
        keys = self.edges.get(self.pair(u, v), [])
        return bool(keys) if key is None else key in keys


def node_pool(kind, rng, n):
    if kind == "int":
        return rng.sample(range(3 * n), n)
    if kind == "str":
        return [f"s{i}" for i in rng.sample(range(3 * n), n)]
    ints = rng.sample(range(2 * n), n // 2)
    return ints + [f"{i}" for i in rng.sample(range(2 * n), n - n // 2)] + [(1, 2), -3, 2.5]


def probes(rng, model, n):
    present = list(model.nodes)
    out = [rng.choice(present) for _ in range(3 * n)] if present else []
    out += [rng.randrange(-5, 4 * n) for _ in range(3 * n)]
    out += [f"s{rng.randrange(4 * n)}" for _ in range(2 * n)]
    out += [f"s{10 * n + r}" for r in range(3)] + [10 * n + r for r in range(3)]
    out += [True, False, 1.0, 0.0, 2 ** 70, -(2 ** 70), "0", "1", (1, 2), 10 ** 30]
    return out


def build(cls, model, rng, edges, batch):
    G = getattr(_vko, cls)()
    if batch:
        G.add_edges_from(edges)
    else:
        for u, v in edges:
            G.add_edge(u, v)
    for u, v in edges:
        model.add_edge(u, v)
    return G


def check(G, model, rng, n):
    nodes_view = G.nodes
    for x in probes(rng, model, n):
        want = x in model.nodes
        assert (x in G) is want, x
        assert G.has_node(x) is want, x
        assert (x in nodes_view) is want, x
    for [x] in ([[1, 2]], [{}]):  # unhashable: no node, and has_node agrees
        assert x not in G and not G.has_node(x)
    present = list(model.nodes)
    if not model.directed and not model.multi:
        for x in present[: 2 * n]:
            nbrs = {v if u == x else u for (u, v) in model.edges if x in (u, v)}
            assert set(G.neighbors(x)) == nbrs, x
    pairs = [(rng.choice(present), rng.choice(present)) for _ in range(4 * n)]
    pairs += [(u, v) for (u, v) in list(model.edges)[: 2 * n]]
    pairs += [(rng.randrange(-3, 4 * n), rng.randrange(-3, 4 * n)) for _ in range(2 * n)]
    for u, v in pairs:
        want = model.has_edge(u, v)
        assert G.has_edge(u, v) is want, (u, v)
        if model.multi:
            for k in (0, 1):
                assert G.has_edge(u, v, k) is model.has_edge(u, v, k), (u, v, k)
                assert ((u, v, k) in G.edges) is model.has_edge(u, v, k), (u, v, k)
        if want and model.multi:
            assert isinstance(G[u][v][0], dict) and G[u][v][0] is G[u][v][0]
        elif want:
            assert isinstance(G[u][v], dict) and G[u][v] is G[u][v]
        elif u in model.nodes:
            with pytest.raises(KeyError):
                G[u][v]
        else:
            with pytest.raises(KeyError):
                G[u]


@pytest.mark.parametrize("cls", list(CLASSES))
@pytest.mark.parametrize("kind", ["int", "str", "mixed"])
@pytest.mark.parametrize("batch", [True, False])
@pytest.mark.parametrize("seed", [1, 2])
def test_lookups_follow_the_model_through_changes(cls, kind, batch, seed):
    rng = random.Random(seed * 1000 + len(cls) + len(kind) + batch)
    directed, multi = CLASSES[cls]
    n = 60
    pool = node_pool(kind, rng, n)
    edges = [(rng.choice(pool), rng.choice(pool)) for _ in range(3 * n)]  # self-loops, repeats
    model = Model(directed, multi)
    G = build(cls, model, rng, edges, batch)
    check(G, model, rng, n)
    for round_ in range(3):
        # node changes: removals, a new node, an edge to a fresh int node
        for victim in rng.sample(list(model.nodes), 5):
            G.remove_node(victim)
            model.remove_node(victim)
        # nodes probed as absent before come in
        fresh = 10 * n + round_
        for x in (fresh, f"s{fresh}"):
            G.add_node(x)
            model.nodes.setdefault(x, None)
        u = rng.choice(list(model.nodes))
        G.add_edge(u, fresh + 1)
        model.add_edge(u, fresh + 1)
        if round_ == 1:
            # live dicts handed out before the next round of lookups
            for u, v in list(model.edges)[:10]:
                G[u][v]
        check(G, model, rng, n)
