"""Live edge dicts and display keys of the multigraph classes on seeded random
graphs: every listing, lookup, copy and pickle agrees with a plain Python
model of keyed edges while dicts are made, edited and dropped in between."""
import pickle
import random

import pytest

import quorbel_plexanth as qp

NODE_KINDS = {
    "int": lambda r: r.randrange(12),
    "str": lambda r: f"n{r.randrange(12)}",
    "mixed": lambda r: r.choice([r.randrange(6), f"s{r.randrange(6)}", (r.randrange(3), "t")]),
}
KEY_KINDS = ["auto", "str", "mixed"]


def pair(directed, u, v):
    return (u, v) if directed else frozenset((u, v))


class Model:
    """Keyed edges: (pair, key) -> attribute dict; keys compared as Python does."""

    def __init__(self, directed):
        self.directed = directed
        self.edges = {}

    def add(self, u, v, k, attrs):
        self.edges.setdefault((pair(self.directed, u, v), k), {}).update(attrs)

    def remove(self, u, v, k):
        del self.edges[(pair(self.directed, u, v), k)]

    def remove_node(self, n):
        self.edges = {e: d for e, d in self.edges.items() if n not in self.ends(e[0])}

    def ends(self, p):
        return p if self.directed else tuple(p) * (2 if len(p) == 1 else 1)


def build(cls, node_kind, key_kind, batch, seed):
    r = random.Random(seed)
    directed = cls is qp.MultiDiGraph
    node = NODE_KINDS[node_kind]
    rows = []
    for i in range(60):
        u, v = node(r), node(r)
        if r.random() < 0.1:
            v = u  # self-loop
        kind = key_kind if key_kind != "mixed" else r.choice(["auto", "str"])
        key = None if kind == "auto" else f"k{r.randrange(3)}"
        attrs = {"w": r.randrange(5)} if r.random() < 0.5 else {}
        rows.append((u, v, key, attrs))
    G = cls()
    model = Model(directed)
    for u, v, key, attrs in rows:
        k = G.add_edge(u, v, key=key, **attrs)
        model.add(u, v, k, attrs)
    if batch:
        # The batch adder gives what the per-item adder gave.
        H = cls()
        H.add_edges_from([(u, v, key, attrs) if key is not None else (u, v, attrs) for u, v, key, attrs in rows])
        assert list(H.edges(keys=True, data=True)) == list(G.edges(keys=True, data=True))
        G = H
    return G, model, r


def listed(G, directed):
    out = {}
    for u, v, k, d in G.edges(keys=True, data=True):
        e = (pair(directed, u, v), k)
        assert e not in out
        out[e] = d
    return out


def check(G, model, directed):
    got = listed(G, directed)
    assert {e: dict(d) for e, d in got.items()} == model.edges
    native = G._native_edge_view_list(True, True, None)
    assert [(u, v, k) for u, v, k, _ in native] == [(u, v, k) for u, v, k, _ in G.edges(keys=True, data=True)]
    for u, v, k, d in native:
        # One dict per edge, whichever way it is reached.
        assert d is got[(pair(directed, u, v), k)]
        assert d is G[u][v][k]
        assert d is G.get_edge_data(u, v, k)
        assert d is G.get_edge_data(u, v)[k]
    assert G.number_of_edges() == len(model.edges)


CASES = [(cls, nk, kk, batch)
         for cls in (qp.MultiGraph, qp.MultiDiGraph)
         for nk in NODE_KINDS
         for kk in KEY_KINDS
         for batch in (False, True)]


@pytest.mark.parametrize("cls, node_kind, key_kind, batch", CASES)
@pytest.mark.parametrize("seed", range(3))
def test_live_dicts_follow_edits_and_removals(cls, node_kind, key_kind, batch, seed):
    directed = cls is qp.MultiDiGraph
    G, model, r = build(cls, node_kind, key_kind, batch, seed)
    check(G, model, directed)
    for step in range(40):
        edges = list(model.edges)
        op = r.random()
        if op < 0.3 and edges:
            (p, k) = r.choice(edges)
            u, v = model.ends(p)
            G.remove_edge(u, v, k)
            model.remove(u, v, k)
        elif op < 0.55 and edges:
            (p, k) = r.choice(edges)
            u, v = model.ends(p)
            G[u][v][k]["x"] = step  # an edit through the live dict
            model.edges[(p, k)]["x"] = step
        elif op < 0.65 and edges:
            n = model.ends(r.choice(edges)[0])[0]
            G.remove_node(n)
            model.remove_node(n)
        else:
            u, v = NODE_KINDS[node_kind](r), NODE_KINDS[node_kind](r)
            key = r.choice([None, "k0", "k9"])
            k = G.add_edge(u, v, key=key, y=step)
            model.add(u, v, k, {"y": step})
        if step % 8 == 0:
            check(G, model, directed)
    check(G, model, directed)
    # Edits made through the dicts reach everything that reads the store.
    for H in (G.copy(), pickle.loads(pickle.dumps(G))):
        assert {e: dict(d) for e, d in listed(H, directed).items()} == model.edges
        assert list(H.edges(keys=True)) == list(G.edges(keys=True))


@pytest.mark.parametrize("cls", [qp.MultiGraph, qp.MultiDiGraph])
def test_listing_after_clearing_edges_makes_new_dicts(cls):
    G = cls()
    G.add_edges_from([(1, 2, "a", {"w": 1}), (2, 3, {"w": 2}), (1, 2, {"w": 3})])
    before = G._native_edge_view_list(True, True, None)
    G.clear_edges()
    assert G._native_edge_view_list(True, True, None) == []
    G.add_edge(1, 2, key="a")
    (u, v, k, d), = G._native_edge_view_list(True, True, None)
    assert (u, v, k, d) == (1, 2, "a", {})
    assert d is not before[0][3]
