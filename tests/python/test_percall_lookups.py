"""Per-call lookups against a plain Python model: G[u], G[u][v], G[u][v][k],
membership of nodes and edges, has_edge, and the dirty marking of the live
dicts these calls hand out (edits made through a dict handed out again after a
sync must reach the store).

Graphs are seeded random ones with int, str and mixed nodes, self-loops and
parallel edges, built by the constructor or edge by edge, with node removals
in between and with or without live dicts made beforehand."""
import random

import pytest

import quorbel_plexanth as vko
from graph_helpers import node_of

CLASSES = [vko.Graph, vko.DiGraph, vko.MultiGraph, vko.MultiDiGraph]
KINDS = ["int", "str", "mixed"]


def directed(cls):
    return cls in (vko.DiGraph, vko.MultiDiGraph)


def multi(cls):
    return cls in (vko.MultiGraph, vko.MultiDiGraph)


class Model:
    """Nodes in order and edges as {(u, v): [keys]} (both orientations for an undirected class)."""

    def __init__(self, cls):
        self.cls = cls
        self.nodes = {}
        self.pairs = {}

    def add_edge(self, u, v, k):
        self.nodes.setdefault(u, None)
        self.nodes.setdefault(v, None)
        for p in [(u, v)] if directed(self.cls) or u == v else [(u, v), (v, u)]:
            self.pairs.setdefault(p, []).append(k)

    def remove_node(self, n):
        del self.nodes[n]
        self.pairs = {p: ks for p, ks in self.pairs.items() if n not in p}


def build(cls, kind, seed, per_item):
    rng = random.Random(seed)
    n = 30
    items = []
    for _ in range(80):
        u, v = rng.randrange(n), rng.randrange(n)
        if rng.random() < 0.05:
            v = u
        items.append((node_of(kind, u), node_of(kind, v)))
    if multi(cls):
        items += items[: len(items) // 4]  # parallel edges
    model = Model(cls)
    if per_item:
        G = cls()
        for u, v in items:
            k = G.add_edge(u, v)
            if not multi(cls):
                if (u, v) in model.pairs:
                    continue
                k = None
            model.add_edge(u, v, k)
    else:
        G = cls(items)
        for u, v in items:
            if multi(cls):
                k = len(model.pairs.get((u, v), []))
                model.add_edge(u, v, k)
            elif (u, v) not in model.pairs:
                model.add_edge(u, v, None)
    return G, model, rng


def probes(model, kind, rng):
    nodes = list(model.nodes)
    out = [(u, v) for (u, v) in model.pairs]
    for _ in range(40):
        out.append((rng.choice(nodes), node_of(kind, rng.randrange(45))))
    out.append((node_of(kind, 999), nodes[0]))
    rng.shuffle(out)
    return out


def check_lookups(G, model, kind, rng):
    cls = model.cls
    listed = {}
    if multi(cls):
        for u, v, k, d in G.edges(keys=True, data=True):
            listed[(u, v, k)] = d
    else:
        for u, v, d in G.edges(data=True):
            listed[(u, v)] = d
    for n in list(model.nodes) + [node_of(kind, i) for i in range(40, 48)] + ["absent", 10**6]:
        present = n in model.nodes
        assert (n in G) is present
        assert (n in G.nodes) is present
        if not present:
            with pytest.raises(KeyError) as e:
                G[n]
            assert e.value.args == (n,)
    for u, v in probes(model, kind, rng):
        keys = model.pairs.get((u, v))
        assert G.has_edge(u, v) is bool(keys)
        if u not in model.nodes:
            continue
        row = G[u]
        if not keys:
            with pytest.raises(KeyError) as e:
                row[v]
            assert e.value.args == (v,)
            if multi(cls):
                assert ((u, v, 0) in G.edges) is False
                assert G.has_edge(u, v, 0) is False
            continue
        if not multi(cls):
            d = row[v]
            assert d is G.get_edge_data(u, v)
            assert d is G.edges[u, v]
            shown = listed.get((u, v), listed.get((v, u)))
            assert d is shown
            continue
        cell = row[v]
        for k in keys:
            d = cell[k]
            assert d is G.get_edge_data(u, v, k)
            assert d is listed.get((u, v, k), listed.get((v, u, k)))
            assert (u, v, k) in G.edges
            assert G.has_edge(u, v, k)
        missing = max(keys) + 1
        assert ((u, v, missing) in G.edges) is False
        assert G.has_edge(u, v, missing) is False
        with pytest.raises(KeyError) as e:
            cell[missing]
        assert e.value.args == (missing,)


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("per_item", [False, True], ids=["batch", "per_item"])
@pytest.mark.parametrize("live", [False, True], ids=["store", "live"])
def test_lookups_match_model(cls, kind, per_item, live):
    for seed in range(3):
        G, model, rng = build(cls, kind, seed * 7 + len(kind), per_item)
        if live:
            list(G.edges(data=True))
        # Twice: the second round is served by the caches the first filled.
        check_lookups(G, model, kind, rng)
        check_lookups(G, model, kind, rng)
        for n in rng.sample(list(model.nodes), 3):
            G.remove_node(n)
            model.remove_node(n)
        check_lookups(G, model, kind, rng)
        G.add_edge(node_of(kind, 500), node_of(kind, 501))
        model.add_edge(node_of(kind, 500), node_of(kind, 501), 0 if multi(cls) else None)
        check_lookups(G, model, kind, rng)


def edge_dict(G, u, v):
    return G[u][v][0] if G.is_multigraph() else G[u][v]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("kind", ["int", "str"])
def test_dicts_handed_out_again_after_a_sync_reach_the_store(cls, kind):
    # Each round hands out the same dicts again (after a sync in between) and
    # edits them; the weighted size reads the store plus the edges recorded dirty.
    rng = random.Random(5)
    edges = []
    for i in range(60):
        u, v = rng.randrange(25), rng.randrange(25)
        if u != v and (u, v) not in edges and (v, u) not in edges:
            edges.append((u, v))
    edges = [(node_of(kind, u), node_of(kind, v)) for u, v in edges]
    G = cls(edges)
    weights = {e: 1 for e in edges}
    for rnd in range(6):
        chosen = rng.sample(edges, 10)
        for _ in range(2):  # a second hand-out before any sync
            for e in chosen:
                edge_dict(G, *e)
        held = [edge_dict(G, *e) for e in chosen]
        if rnd % 2:
            G._vko_sync_attrs_to_inner()
            held = [edge_dict(G, *e) for e in chosen]  # handed out again, after the sync
        for e, d in zip(chosen, held):
            weights[e] = rnd * 10 + len(e[0] if kind == "str" else str(e[0]))
            d["w"] = weights[e]
        assert G.size(weight="w") == sum(weights.values())
        G._vko_sync_attrs_to_inner()
        assert G.size(weight="w") == sum(weights.values())
    # A node change between hand-outs: the index-keyed entries no longer count.
    G.add_node(node_of(kind, 777))
    e = edges[0]
    edge_dict(G, *e)["w"] = 1000
    weights[e] = 1000
    assert G.size(weight="w") == sum(weights.values())
