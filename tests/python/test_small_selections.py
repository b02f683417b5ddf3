"""Subgraphs of a few nodes and edge listings of a node bunch read the chosen
nodes' own rows: on seeded graphs (self-loops, removed nodes, mixed node
types, display objects, parallel edges and keys, live dicts) each result is
the whole graph's listing filtered, in the same order and orientation."""
import pickle
import random

import pytest

import quorbel_plexanth._vko as vko

CLASSES = [vko.Graph, vko.DiGraph, vko.MultiGraph, vko.MultiDiGraph]
MULTI = (vko.MultiGraph, vko.MultiDiGraph)


def seeded(cls, seed):
    rng = random.Random(seed)
    names = list(range(20)) + ["a", "b", (1, 2), 3.5]
    G = cls()
    multi = cls in MULTI
    for _ in range(70):
        u, v = rng.choice(names), rng.choice(names)
        if rng.random() < 0.1:
            v = u
        if multi and rng.random() < 0.3:
            G.add_edge(u, v, key=rng.choice([0, 1, "k"]), w=rng.randrange(9))
        else:
            G.add_edge(u, v, w=rng.randrange(9))
    # An edge named through equal objects of another type: a display object.
    for _ in range(3):
        G.add_edge(float(rng.randrange(20)), rng.randrange(20))
    for x in rng.sample(names, 3):
        if x in G:
            G.remove_node(x)
    G.add_node("alone", c=1)
    G.graph["seed"] = seed
    edges = list(G.edges(keys=True) if multi else G.edges)
    for e in rng.sample(edges, 5):
        (G[e[0]][e[1]][e[2]] if multi else G[e[0]][e[1]])["w"] = 100  # a live value
    for n in rng.sample(list(G), 3):
        G.nodes[n]["tag"] = n
    return G, rng


def listing(G, **kw):
    if isinstance(G, MULTI):
        kw["keys"] = True
    return list(G.edges(**kw))


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("seed", range(8))
def test_subgraph_is_the_whole_graph_filtered(cls, seed):
    G, rng = seeded(cls, seed)
    present = list(G)
    for size in (1, 2, 3, 7, len(present)):
        chosen = rng.sample(present, min(size, len(present)))
        kept = set(chosen)
        H = G.subgraph(chosen + chosen[:1] + ["absent"])
        assert type(H) is cls
        assert [(repr(n), d) for n, d in H.nodes(data=True)] == [
            (repr(n), d) for n, d in G.nodes(data=True) if n in kept]
        expected = [e for e in listing(G, data=True) if e[0] in kept and e[1] in kept]
        assert repr(listing(H, data=True)) == repr(expected), chosen
        assert H.graph == G.graph and H.graph is not G.graph
        for u in H:
            # A directed row: the source's row filtered, each neighbour shown
            # by the object the source shows. An undirected row lists the
            # edges in the order they were added, and keeps a pair's display
            # object for the orientation the listing meets first only.
            whole = [v for v in G.adj[u] if v in kept]
            if H.is_directed():
                assert repr(list(H.adj[u])) == repr(whole)
            else:
                assert set(H.adj[u]) == set(whole) and len(H.adj[u]) == len(whole)
        again = pickle.loads(pickle.dumps(H))
        assert repr(listing(again, data=True)) == repr(expected)
        # A new graph: its dicts are copies.
        for u, v, *rest in listing(H)[:2]:
            data = H.get_edge_data(u, v, *rest[:1])
            assert data == G.get_edge_data(u, v, *rest[:1])
            data["new"] = 1
            assert "new" not in G.get_edge_data(u, v, *rest[:1])


def test_digraph_edge_listings_of_a_bunch_are_the_whole_listing_filtered():
    for seed in range(8):
        G, rng = seeded(vko.DiGraph, seed)
        present = list(G)
        # 40 items: past the short list of nodes already met.
        for size in (1, 2, 5, 40):
            bunch = [rng.choice(present) for _ in range(size)] + ["absent"]
            keep = set(bunch)
            once = list(dict.fromkeys(x for x in bunch if x in G))
            for kw in ({}, {"data": True}, {"data": "w"}, {"data": "z", "default": 0}):
                expected = [e for e in G.edges(**kw) if e[0] in keep]
                assert repr(G.edges(nbunch=bunch, **kw)) == repr(expected), (bunch, kw)
            # The natives list the bunch's nodes in bunch order, each once
            # (None: a side with display objects, listed elsewhere).
            assert G._native_out_edges_nbunch_no_data(bunch) in (None, [
                (x, v) for x in once for v in G.successors(x)])
            assert G._native_in_edges_nbunch_no_data(bunch) in (None, [
                (u, x) for x in once for u in G.predecessors(x)])
            assert G._native_in_edges_nbunch_data_key(bunch, "w", -1) in (None, [
                (u, x, G[u][x].get("w", -1)) for x in once for u in G.predecessors(x)])


def test_bunch_listing_names_a_node_by_its_first_item():
    G = vko.DiGraph([(0, 1), (2, 1)])
    bunch = [1.0] + list(range(3, 40)) + [1, 1.0]
    assert G._native_in_edges_nbunch_no_data(bunch) == [(0, 1.0), (2, 1.0)]
    assert G._native_out_edges_nbunch_no_data([2, 2.0, 0.0]) == [(2, 1), (0.0, 1)]
