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


# The random changes the seeded runs below mix with hand-outs; `handed` maps
# (pair, key) to the dict handed out for the edge.
def add_random_edge(G, model, rng, u, v, keys):
    key = rng.choice(keys)
    attrs = {"w": rng.randrange(5)} if rng.random() < 0.5 else {}
    assert G.add_edge(u, v, key, **attrs) == model.add_edge(u, v, key, attrs)


def remove_random_edge(G, model, rng, handed):
    p, kd = rng.choice(list(model.pairs.items()))
    key = rng.choice([None, rng.choice(list(kd))])
    gone = list(kd)[-1] if key is None else key
    G.remove_edge(p[0], p[1], key)
    model.remove_edge(p[0], p[1], key)
    handed.pop((p, gone), None)


def remove_node(G, model, handed, n):
    """The dicts still handed out for edges, once n is gone."""
    G.remove_node(n)
    model.remove_node(n)
    return {pk: d for pk, d in handed.items() if n not in pk[0]}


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
            add_random_edge(G, model, rng, u, v, [None, None, 0, 1, "k"])
        elif op < 0.55 and model.pairs:
            d, mirror = hand_out()
            if rng.random() < 0.5:
                d["w"] = mirror["w"] = rng.randrange(100)
        elif op < 0.65 and model.pairs:
            remove_random_edge(G, model, rng, handed)
        elif op < 0.7 and u in model.nodes:
            handed = remove_node(G, model, handed, u)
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


def held_view_answers(G, model, handed, u, v, view):
    """A G[u][v] view made earlier answers for the pair as it stands now: its keys, and for
    each key the one live dict every other road hands out (the first hand-out of an edge
    may come through the held view)."""
    p = model.pair(u, v)
    kd = model.pairs.get(p, {})
    assert len(view) == len(kd)
    if kd:
        assert list(view) == list(G[u][v])
    else:
        assert list(view) == []
        with pytest.raises(KeyError):
            G[u][v]
    for k in list(kd) + ["absent", len(kd) + 7]:
        if k not in kd:
            assert k not in view
            with pytest.raises(KeyError):
                view[k]
            continue
        d = view[k] if len(handed) % 2 else view.get(k)
        assert d == kd[k]
        assert d is handed.setdefault((p, k), d)
        assert G.get_edge_data(u, v, k) is d and G[u][v][k] is d


@pytest.mark.parametrize("cls", [_vko.MultiGraph, _vko.MultiDiGraph])
@pytest.mark.parametrize("seed", range(8))
def test_held_views_hand_out_the_live_dicts_across_changes(cls, seed):
    # Views made before edges and nodes change (a new isolated node moves only the node
    # counter), their first hand-outs mixed with the graph's own roads and with writes.
    rng = random.Random(seed)
    G, model = cls(), Keyed(cls is _vko.MultiDiGraph)
    nodes = [0, 1, 2, 3, 4, "s", "t"]
    handed, held = {}, []
    for step in range(400):
        op = rng.random()
        u, v = rng.choice(nodes), rng.choice(nodes)
        if op < 0.3:
            add_random_edge(G, model, rng, u, v, [None, None, 0, 2, "k"])
        elif op < 0.38:
            n = rng.choice([u, 100 + step])
            G.add_node(n)
            model.nodes.setdefault(n)
        elif op < 0.48 and model.pairs:
            remove_random_edge(G, model, rng, handed)
        elif op < 0.52 and u in model.nodes:
            handed = remove_node(G, model, handed, u)
        elif op < 0.7 and model.pair(u, v) in model.pairs:
            held.append((u, v, G[u][v]))
        elif held:
            hu, hv, view = rng.choice(held)
            held_view_answers(G, model, handed, hu, hv, view)
            kd = model.pairs.get(model.pair(hu, hv))
            if kd and rng.random() < 0.5:
                k = rng.choice(list(kd))
                view[k]["w"] = kd[k]["w"] = step
    check(G, model, handed)


# Node names whose key texts are short, at the edge of the room a mirror entry keeps in
# place for each endpoint, and long: strs and ints of 10 to 20 characters and much longer.
EDGE_LENGTH_NODES = [*("n" * size for size in range(10, 21)), *(10**size for size in range(10, 21)),
                     *(-(10**size) for size in range(10, 16)), "é" * 9, "x" * 300, 0, "", "a\0b"]


def edges_among_length_nodes(cls, seed, count):
    """A graph of `count` random edge adds among EDGE_LENGTH_NODES, its model and the rng."""
    rng = random.Random(seed)
    G, model = cls(), Keyed(cls is _vko.MultiDiGraph)
    for _ in range(count):
        add_random_edge(G, model, rng, rng.choice(EDGE_LENGTH_NODES), rng.choice(EDGE_LENGTH_NODES),
                        [None, None, "k"])
    return G, model, rng


@pytest.mark.parametrize("cls", [_vko.MultiGraph, _vko.MultiDiGraph])
def test_live_dicts_of_nodes_with_key_texts_of_every_length(cls):
    G, model, _ = edges_among_length_nodes(cls, 3, 120)
    nodes = EDGE_LENGTH_NODES
    G = pickle.loads(pickle.dumps(G))  # no dict handed out yet
    handed = {}
    roads = [by_item, by_edge_data, by_key_dict, by_view_listing, by_get]
    for i, (p, kd) in enumerate(sorted(model.pairs.items(), key=repr)):
        for k in kd:
            d = roads[i % len(roads)](G, p[0], p[1], k)
            assert d == kd[k] and d is handed.setdefault((p, k), d)
            d["w"] = kd[k]["w"] = i
    check(G, model, handed)
    for n in nodes[::3]:
        if n in model.nodes:
            handed = remove_node(G, model, handed, n)
    check(G, model, handed)


@pytest.mark.parametrize("cls", [_vko.MultiGraph, _vko.MultiDiGraph])
@pytest.mark.parametrize("seed", range(4))
def test_key_dicts_follow_edge_and_node_changes(cls, seed):
    # get_edge_data(u, v) hands out one key dict per pair while the pair stands; edge
    # changes patch it in place; once the pair is gone (its last edge or an end
    # removed) its dict is left empty and the pair's next key dict is a new one.
    rng = random.Random(seed)
    G, model = cls(), Keyed(cls is _vko.MultiDiGraph)
    nodes = EDGE_LENGTH_NODES[::2]
    keydicts = {}  # pair -> the key dict handed out
    let_go = []  # the key dicts of pairs gone since
    for step in range(300):
        op = rng.random()
        u, v = rng.choice(nodes), rng.choice(nodes)
        if op < 0.4:
            add_random_edge(G, model, rng, u, v, [None, None, 1, "k"])
        elif op < 0.5 and model.pairs:
            remove_random_edge(G, model, rng, {})
        elif op < 0.54 and u in model.nodes:
            remove_node(G, model, {}, u)
        elif op < 0.58:
            # Several nodes at once, one listed twice, one absent.
            doomed = [u, v, rng.choice(nodes), u, "absent"]
            G.remove_nodes_from(doomed)
            for n in dict.fromkeys(doomed):
                if n in model.nodes:
                    model.remove_node(n)
        elif model.pair(u, v) in model.pairs:
            kd = G.get_edge_data(u, v)
            assert kd is keydicts.setdefault(model.pair(u, v), kd)
            assert not any(kd is old for old in let_go)
        for p in [p for p in keydicts if p not in model.pairs]:
            let_go.append(keydicts.pop(p))
            assert let_go[-1] == {}
        for p, kd in keydicts.items():
            assert list(kd) == list(model.pairs[p])
    for p, kd in keydicts.items():
        assert G.get_edge_data(*p) is kd


def small_keyed_graph(cls):
    """1 - 2 (twice), 2 - 3, 3 - 1, 2 - 2, 3 - 4, 4 - 5, 5 - 5, 1 - 5, 5 - 1 (an arc each
    way in the directed class), 6 alone: its model and an rng."""
    G, model = cls(), Keyed(cls is _vko.MultiDiGraph)
    for u, v in [(1, 2), (1, 2), (2, 3), (3, 1), (2, 2), (3, 4), (4, 5), (5, 5), (1, 5), (5, 1)]:
        assert G.add_edge(u, v) == model.add_edge(u, v, None, {})
    G.add_node(6)
    model.nodes.setdefault(6)
    return G, model, random.Random(1)


DOOMED = EDGE_LENGTH_NODES[1::3]


@pytest.mark.parametrize("cls", [_vko.MultiGraph, _vko.MultiDiGraph])
@pytest.mark.parametrize("build, removals", [
    (lambda cls: edges_among_length_nodes(cls, 7, 300), [("remove_nodes_from", [*DOOMED, DOOMED[0], "absent"])]),
    (small_keyed_graph, [("remove_node", 2)]),
    (small_keyed_graph, [("remove_node", 5)]),  # self-loop, arcs both ways
    (small_keyed_graph, [("remove_node", 6)]),  # isolated
    (small_keyed_graph, [("remove_nodes_from", [3])]),
    (small_keyed_graph, [("remove_nodes_from", [1, 2, 99])]),  # a pair between two removed nodes
    (small_keyed_graph, [("remove_nodes_from", [5, 4, 1, 5])]),
    (small_keyed_graph, [("remove_nodes_from", [2, 3, 4, 5, 6])]),
    (small_keyed_graph, [("remove_node", 1), ("remove_node", 3)]),
], ids=["length_nodes", "node", "node_self_loop", "node_isolated", "nodes_one", "nodes_adjacent", "nodes_repeated",
        "nodes_most", "node_twice"])
def test_node_removals_let_go_the_key_dicts_of_gone_pairs_only(cls, build, removals):
    # Key dicts handed out for every pair, then nodes removed: the gone pairs' dicts are
    # left empty, the others stay handed out and follow later edge changes; a gone pair
    # made anew has a new dict.
    G, model, rng = build(cls)
    keydicts = {p: G.get_edge_data(*p) for p in model.pairs}
    for method, arg in removals:
        getattr(G, method)(arg)
        for n in arg if method == "remove_nodes_from" else [arg]:
            if n in model.nodes:
                model.remove_node(n)
    kept = {p for p in keydicts if p in model.pairs}
    # Every case lets some pairs go, and keeps others but where nearly every node goes.
    assert (kept != set(keydicts) or removals == [("remove_node", 6)]) and (
        kept or removals == [("remove_nodes_from", [2, 3, 4, 5, 6])])
    for p, kd in keydicts.items():
        if p in kept:
            assert G.get_edge_data(*p) is kd and kd == model.pairs[p]
        else:
            assert kd == {}
    for p, kd in keydicts.items():
        add_random_edge(G, model, rng, p[0], p[1], [None, "k2"])
        now = G.get_edge_data(*p)
        assert (now is kd) == (p in kept)
        assert list(now) == list(model.pairs[p]) and now == model.pairs[p]
    check(G, model, {})
