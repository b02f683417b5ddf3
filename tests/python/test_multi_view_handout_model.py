"""Live edge dicts of both multigraph classes handed out through every view
road, mixed with writes into them, edge and node changes, copies and pickles,
against a plain model of keyed edges: each road hands out the one dict of its
edge while the edge lives, a write into it is seen by every later reader (the
other roads, weighted sizes, listings, copies, pickles), and the listings show
exactly the model's edges."""

import pickle
import random

import pytest

from quorbel_plexanth import _vko

from mdg_model import drop_key, file_key


def node_order(x):
    return (type(x).__name__, x)


class Keyed:
    """Keyed edges as {pair: {key: attrs}}; an undirected pair is its two nodes
    in a fixed order, so (u, v) and (v, u) name one key dict."""

    def __init__(self, directed):
        self.directed = directed
        self.nodes = {}
        self.pairs = {}

    def pair(self, u, v):
        return (u, v) if self.directed else tuple(sorted((u, v), key=node_order))

    def add_edge(self, u, v, key, attrs):
        self.nodes.setdefault(u)
        self.nodes.setdefault(v)
        return file_key(self.pairs.setdefault(self.pair(u, v), {}), key, attrs)

    def remove_edge(self, u, v, key):
        p = self.pair(u, v)
        drop_key(self.pairs[p], key)
        if not self.pairs[p]:
            del self.pairs[p]

    def remove_node(self, n):
        del self.nodes[n]
        self.pairs = {p: kd for p, kd in self.pairs.items() if n not in p}

    def edges(self):
        return sorted(((p, k, sorted(d.items())) for p, kd in self.pairs.items() for k, d in kd.items()),
                      key=repr)

    def weight(self):
        return sum(d.get("w", 1) for kd in self.pairs.values() for d in kd.values())


def listed(G, model):
    """The graph's keyed edges with their data, as the model lists them."""
    return sorted(((model.pair(u, v), k, sorted(d.items())) for u, v, k, d in G.edges(keys=True, data=True)),
                  key=repr)


# Every road that hands out the live dict of edge (u, v, k); `model` knows it is an edge.
def by_item(G, u, v, k):
    return G[u][v][k]


def by_get(G, u, v, k):
    return G[u][v].get(k)


def by_items(G, u, v, k):
    return dict(G[u][v].items())[k]


def by_values(G, u, v, k):
    return G[u][v].values()[list(G[u][v]).index(k)]


def by_edge_data(G, u, v, k):
    return G.get_edge_data(u, v, k)


def by_key_dict(G, u, v, k):
    return G.get_edge_data(u, v)[k]


def by_reversed_key_dict(G, u, v, k):
    # Undirected only: the other orientation names the same key dict.
    return G.get_edge_data(v, u)[k] if not G.is_directed() else G.get_edge_data(u, v)[k]


def by_adj(G, u, v, k):
    return G.adj[u][v][k]


def by_row_native(G, u, v, k):
    if G.is_directed():
        return G._native_predecessor_row(v)[u][k]
    return G._native_adjacency_row(v)[u][k]


def by_view_listing(G, u, v, k):
    model = Keyed(G.is_directed())
    want = (model.pair(u, v), k)
    return next(d for a, b, c, d in G.edges(keys=True, data=True) if (model.pair(a, b), c) == want)


def by_native_listing(G, u, v, k):
    model = Keyed(G.is_directed())
    want = (model.pair(u, v), k)
    return next(d for a, b, c, d in G._native_edge_view_list(True, True, None) if (model.pair(a, b), c) == want)


def by_data_listing(G, u, v, k):
    # The data listing without keys walks the edges in the keyed listing's order.
    model = Keyed(G.is_directed())
    want = (model.pair(u, v), k)
    keyed = [(model.pair(a, b), c) for a, b, c in G.edges(keys=True)]
    return [d for _, _, d in G.edges(data=True)][keyed.index(want)]


ROADS = [by_item, by_get, by_items, by_values, by_edge_data, by_key_dict, by_reversed_key_dict, by_adj,
         by_row_native, by_view_listing, by_native_listing, by_data_listing]


def check(G, model, handed):
    assert listed(G, model) == model.edges()
    assert len(G.edges) == sum(len(kd) for kd in model.pairs.values())
    assert G.size(weight="w") == model.weight()
    for (p, k), d in handed.items():
        assert d == model.pairs[p][k]
        assert G.get_edge_data(p[0], p[1], k) is d
        assert len(G[p[0]][p[1]]) == len(model.pairs[p])
    for copy in (G.copy(), pickle.loads(pickle.dumps(G))):
        assert listed(copy, model) == model.edges()
        assert copy.size(weight="w") == model.weight()


def run(cls, seed, steps=300):
    rng = random.Random(seed)
    G, model = cls(), Keyed(cls is _vko.MultiDiGraph)
    nodes = [0, 1, 2, 3, 10, 9, "a", "b"]
    handed = {}  # (pair, key) -> the live dict handed out for it

    def hand_out():
        p, kd = rng.choice(list(model.pairs.items()))
        k = rng.choice(list(kd))
        u, v = p if rng.random() < 0.5 or model.directed else p[::-1]
        road = rng.choice(ROADS)
        d = road(G, u, v, k)
        assert d == kd[k], road.__name__
        if (p, k) in handed:
            assert d is handed[(p, k)], road.__name__
        handed[(p, k)] = d
        return d, kd[k]

    for step in range(steps):
        op = rng.random()
        u, v = rng.choice(nodes), rng.choice(nodes)
        if op < 0.3:
            key = rng.choice([None, None, 0, 1, "k"])
            attrs = {"w": rng.randrange(5)} if rng.random() < 0.5 else {}
            assert G.add_edge(u, v, key, **attrs) == model.add_edge(u, v, key, attrs)
        elif op < 0.55 and model.pairs:
            d, mirror = hand_out()
            if rng.random() < 0.5:
                d["w"] = mirror["w"] = rng.randrange(100)
        elif op < 0.65 and model.pairs:
            p, kd = rng.choice(list(model.pairs.items()))
            key = rng.choice([None, rng.choice(list(kd))])
            gone = list(kd)[-1] if key is None else key
            G.remove_edge(p[0], p[1], key)
            model.remove_edge(p[0], p[1], key)
            handed.pop((p, gone), None)
        elif op < 0.7 and u in model.nodes:
            G.remove_node(u)
            model.remove_node(u)
            handed = {pk: d for pk, d in handed.items() if u not in pk[0]}
        elif op < 0.75:
            # Go on with a copy or an unpickled graph: its dicts are its own.
            G = G.copy() if rng.random() < 0.5 else pickle.loads(pickle.dumps(G))
            handed = {}
        if step % 25 == 0:
            check(G, model, handed)
    check(G, model, handed)


@pytest.mark.parametrize("cls", [_vko.MultiGraph, _vko.MultiDiGraph])
@pytest.mark.parametrize("seed", range(8))
def test_handouts_follow_the_model(cls, seed):
    run(cls, seed)


@pytest.mark.parametrize("cls", [_vko.MultiGraph, _vko.MultiDiGraph])
def test_first_listing_after_removals_hands_out_the_dicts_every_road_finds(cls):
    # Removed nodes free slots that later nodes take again: the listing's walk
    # meets nodes whose slots are not their positions.
    rng = random.Random(5)
    G, model = cls(), Keyed(cls is _vko.MultiDiGraph)
    for _ in range(600):
        u, v = rng.randrange(60), rng.randrange(60)
        G.add_edge(u, v, w=rng.randrange(9))
        model.add_edge(u, v, None, {"w": G.get_edge_data(u, v, max(G[u][v]))["w"]})
    for n in rng.sample(range(60), 12):
        G.remove_node(n)
        model.remove_node(n)
    for i in range(30):
        G.add_edge(100 + i, rng.choice(list(model.nodes)))
        model.add_edge(100 + i, list(G[100 + i])[0], None, {})
    G = pickle.loads(pickle.dumps(G))  # no dict handed out yet
    rows = G._native_edge_view_list(True, True, None)
    assert sorted(((model.pair(u, v), k, sorted(d.items())) for u, v, k, d in rows), key=repr) == model.edges()
    for u, v, k, d in rows[::7]:
        assert G[u][v][k] is d
        assert G.get_edge_data(v, u)[k] is d if not G.is_directed() else G.get_edge_data(u, v)[k] is d
    check(G, model, {})


# Node pairs whose G[u][v][k] goes by node indices: ints of every width (the
# key text of a wide one is longer than a short string's room), the ends of
# the 64-bit range and an int past it, negative ints, strs, self-loops, both
# orders of one pair.
INDEXED_PAIRS = [(1, 2), (2, 1), (10**17, -5), (-5, 10**17), (2**62, 2**62), (-2**63, 2**63 - 1), (2**64 + 1, 7),
                 ("x", 3), (3, "x"), ("é", "e")]


@pytest.mark.parametrize("cls", [_vko.MultiGraph, _vko.MultiDiGraph])
def test_item_by_index_hands_out_the_edge_dict(cls):
    G, model = cls(), Keyed(cls is _vko.MultiDiGraph)
    for u, v in INDEXED_PAIRS:
        for attrs in ({"w": 1}, {}):
            assert G.add_edge(u, v, **attrs) == model.add_edge(u, v, None, dict(attrs))
    G = pickle.loads(pickle.dumps(G))  # no dict handed out yet
    handed = {}
    for i, (u, v) in enumerate(INDEXED_PAIRS):
        p = model.pair(u, v)
        for k in model.pairs[p]:
            d = G[u][v][k]
            assert d is G.get_edge_data(u, v, k) and d is G[u][v][k]
            assert d is handed.setdefault((p, k), d)
            d["w"] = model.pairs[p][k]["w"] = i + k
    check(G, model, handed)


def row_walk(G):
    """The undirected edge listing rebuilt from the row views: each pair once,
    met from its endpoint that comes first in node order, keys in key-dict order."""
    order = {n: i for i, n in enumerate(G)}
    seen, out = set(), []
    for u in G:
        for v, keydict in G[u].items():
            if order[v] < order[u] or (u == v and (u, u) in seen):
                continue
            seen.add((u, v))
            out.extend((u, v, k) for k in keydict)
    return out


@pytest.mark.parametrize("seed", range(40))
def test_hub_rows_list_as_the_row_views_do(seed):
    # A hub with far more than a handful of neighbours makes the listing put
    # its pairs in row order by search, not by scanning; removals and later
    # nodes leave slots that are not positions.
    rng = random.Random(seed)
    n = rng.choice([5, 40, 200])
    G = _vko.MultiGraph()
    for _ in range(rng.randint(0, 600)):
        u = rng.randrange(n) if rng.random() < 0.6 else 0
        G.add_edge(u, rng.randrange(n), key=rng.choice([None, None, 1, "a"]))
    for _ in range(rng.randint(0, 20)):
        edges = list(G.edges(keys=True))
        if edges and rng.random() < 0.7:
            G.remove_edge(*rng.choice(edges))
        elif len(G):
            G.remove_node(rng.choice(list(G)))
        if rng.random() < 0.5:
            G.add_edge(rng.randrange(n) + 1000, rng.randrange(n))
    assert list(G.edges(keys=True)) == row_walk(G)
    H = G.copy()
    assert list(H.edges(keys=True)) == row_walk(H)
