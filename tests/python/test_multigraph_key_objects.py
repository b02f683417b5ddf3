"""MultiGraph's edge key objects against a dict-of-dicts model, driven by
seeded random operations: the key each insertion returns, the key objects
every pair shows (by identity: an edge named again by an equal key object
keeps the one that named it first), and the edge listings, through single and
batch insertions with explicit, automatic and equal keys, the keyed
constructor, removals of edges and nodes, re-adds, copies, pickling,
clear_edges and clear.

Keys of one type per value (ints, strs, tuples; no floats or bools): an int
display key that an equal float or bool names again follows rules of its own
(test_multi_add_edge_walk pins them), which a dict does not model."""
import copy
import pickle
import random

import pytest

from quorbel_plexanth import _vko

NODES = list(range(7))


def fresh_key(rnd):
    """A key object made now (identity tells it from any equal one)."""
    kind = rnd.randrange(3)
    if kind == 0:
        return "".join(["k", str(rnd.randrange(4))])
    if kind == 1:
        return ("t", rnd.randrange(3))
    return rnd.choice([0, 1, 2, 3])


def equal_copy(key):
    """An object equal to `key`, of its type, and not it (small ints are shared)."""
    if isinstance(key, str):
        return "".join([key[:1], key[1:]])
    if isinstance(key, tuple):
        return tuple(list(key))
    return key


class Model:
    """Rows {u: {v: {key: attrs}}}; an undirected pair's key dict sits in both rows."""

    def __init__(self):
        self.adj = {}

    def add_node(self, n):
        self.adj.setdefault(n, {})

    def add_edge(self, u, v, key=None, attrs=None):
        self.add_node(u)
        self.add_node(v)
        kd = self.adj[u].get(v)
        if kd is None:
            kd = self.adj[u][v] = self.adj[v][u] = {}
        if key is None:
            key = len(kd)
            while key in kd:
                key += 1
        if key in kd:
            kd[key].update(attrs or {})
            return key
        kd[key] = dict(attrs or {})
        return key

    def remove_edge(self, u, v, key=None):
        kd = self.adj[u][v]
        if key is None:
            kd.popitem()
        else:
            del kd[key]
        if not kd:
            del self.adj[u][v]
            if u != v:
                del self.adj[v][u]

    def remove_node(self, n):
        for v in self.adj.pop(n):
            if v != n:
                del self.adj[v][n]

    def clear_edges(self):
        for row in self.adj.values():
            row.clear()

    def keys_of(self, u, v):
        return list(self.adj[u][v])

    def edges(self):
        seen, out = set(), []
        for u, row in self.adj.items():
            for v, kd in row.items():
                if (v, u) in seen:
                    continue
                seen.add((u, v))
                out.extend((u, v, k) for k in kd)
        return out


def shown(x):
    return type(x).__name__, x


def assert_same(G, m, identity=True):
    assert list(G) == list(m.adj)
    assert G.number_of_edges() == len(m.edges())
    for u, row in m.adj.items():
        assert set(G.adj[u]) == set(row)  # row orders: a copy puts them in its walk order
        for v, kd in row.items():
            got = list(G[u][v])
            assert [shown(k) for k in got] == [shown(k) for k in kd]
            if identity:
                assert all(a is b for a, b in zip(got, kd)), (u, v, got, list(kd))
            assert [dict(d) for d in G[u][v].values()] == list(kd.values())
    listed = list(G.edges(keys=True))
    assert sorted(map(repr, ((shown(a), shown(b), shown(k)) for a, b, k in listed))) == sorted(
        map(repr, ((shown(a), shown(b), shown(k)) for a, b, k in m.edges())))
    if identity:
        by_edge = {}
        for a, b, k in listed:
            by_edge.setdefault(frozenset((a, b)), []).append(k)
        for a, b, k in m.edges():
            assert any(x is k for x in by_edge[frozenset((a, b))])


def adopt_keys(G, m):
    """After an unpickle the graph holds equal new key objects: the model takes them."""
    for u, row in m.adj.items():
        for v, kd in row.items():
            if u <= v:
                kd2 = dict(zip(G[u][v], kd.values()))
                row[v] = kd2
                m.adj[v][u] = kd2


def keyed_rows(rnd, n):
    return [(rnd.choice(NODES), rnd.choice(NODES), "".join(["c", str(rnd.randrange(3))])) for _ in range(n)]


@pytest.mark.parametrize("start", ["empty", "keyed_ctor", "pair_ctor"])
@pytest.mark.parametrize("seed", range(5))
def test_key_objects_match_model(start, seed):
    rnd = random.Random(seed * 7 + len(start))
    m = Model()
    if start == "keyed_ctor":
        rows = keyed_rows(rnd, 60)
        G = _vko.MultiGraph(rows)
        for u, v, k in rows:
            m.add_edge(u, v, k)
    elif start == "pair_ctor":
        rows = [(rnd.choice(NODES), rnd.choice(NODES)) for _ in range(30)]
        G = _vko.MultiGraph(rows)
        for u, v in rows:
            m.add_edge(u, v)
    else:
        G = _vko.MultiGraph()
    assert_same(G, m)
    others = []  # copies taken along the way, with their models
    for step in range(500):
        op = rnd.random()
        u, v = rnd.choice(NODES), rnd.choice(NODES)
        if op < 0.45:
            key = None if rnd.random() < 0.4 else fresh_key(rnd)
            attrs = {"w": rnd.randrange(3)} if rnd.random() < 0.2 else None
            got = G.add_edge(u, v, key, **(attrs or {}))
            want = m.add_edge(u, v, key, attrs)
            # The key returned is the one given, else the automatic int.
            assert shown(got) == shown(key if key is not None else want)
        elif op < 0.52:
            rows = []
            for _ in range(rnd.randrange(1, 6)):
                a, b = rnd.choice(NODES), rnd.choice(NODES)
                rows.append(rnd.choice([(a, b), (a, b, fresh_key(rnd)), (a, b, fresh_key(rnd), {"x": 1})]))
            G.add_edges_from(rows)
            for r in rows:
                m.add_edge(r[0], r[1], r[2] if len(r) > 2 else None, r[3] if len(r) > 3 else None)
        elif op < 0.65 and u in m.adj and v in m.adj[u]:
            key = rnd.choice([None, rnd.choice(m.keys_of(u, v))])
            G.remove_edge(u, v, key if key is None or rnd.random() < 0.5 else equal_copy(key))
            m.remove_edge(u, v, key)
        elif op < 0.68 and u in m.adj and v in m.adj[u]:
            key = rnd.choice(m.keys_of(u, v))
            G.remove_edges_from([(u, v, key)])
            m.remove_edge(u, v, key)
        elif op < 0.72 and u in m.adj:
            G.remove_node(u)
            m.remove_node(u)
        elif op < 0.78:
            # A copy goes its own way from here; the source keeps its keys.
            flavor = rnd.choice(["copy", "copy.copy", "native"])
            C = {"copy": G.copy, "copy.copy": lambda: copy.copy(G), "native": G._native_copy}[flavor]()
            assert_same(C, m)
            mc = Model()
            mc.adj = {a: {b: None for b in row} for a, row in m.adj.items()}
            for a, row in m.adj.items():
                for b, kd in row.items():
                    if mc.adj[a][b] is None:
                        mc.adj[a][b] = mc.adj[b][a] = {k: dict(d) for k, d in kd.items()}
            if rnd.random() < 0.5:
                G, m, C, mc = C, mc, G, m
            # The graph left behind is checked once more at the end, untouched.
            others.append((C, mc))
        elif op < 0.82:
            G = pickle.loads(pickle.dumps(G))
            assert_same(G, m, identity=False)
            adopt_keys(G, m)
        elif op < 0.84:
            G.clear_edges()
            m.clear_edges()
        elif op < 0.85:
            G.clear()
            m.adj.clear()
        elif op < 0.9 and u in m.adj and v in m.adj[u]:
            # An equal key names the edge again: the first object stays.
            k = rnd.choice(m.keys_of(u, v))
            G.add_edge(u, v, equal_copy(k), y=step)
            m.add_edge(u, v, k, {"y": step})
        else:
            G.add_node(u)
            m.add_node(u)
        if step % 25 == 24:
            assert_same(G, m)
    assert_same(G, m)
    for C, mc in others[-3:]:
        assert_same(C, mc)
    assert_same(pickle.loads(pickle.dumps(G)), m, identity=False)


# Edge ids freed by removals are handed out again: a new edge on a freed id
# shows its own key, never the removed edge's.
@pytest.mark.parametrize("removal", ["remove_edge", "remove_node", "clear_edges", "remove_edges_from"])
def test_reused_edge_ids_show_their_own_keys(removal):
    G = _vko.MultiGraph()
    for i in range(6):
        G.add_edge(i, i + 1, f"old{i}")
    if removal == "remove_edge":
        for i in range(3):
            G.remove_edge(i, i + 1, f"old{i}")
    elif removal == "remove_node":
        G.remove_node(1)
    elif removal == "remove_edges_from":
        G.remove_edges_from([(0, 1), (2, 3)])
    else:
        G.clear_edges()
    before = {(min(u, v), max(u, v)): k for u, v, k in G.edges(keys=True)}
    for i in range(8):
        G.add_edge(i, i + 2)
        G.add_edge(i, i + 3, f"new{i}")
    want = {pair: [k] for pair, k in before.items()}
    for i in range(8):
        want[(i, i + 2)] = [0]
        want[(i, i + 3)] = [f"new{i}"]
    keys = {}
    for u, v, k in G.edges(keys=True):
        keys.setdefault((min(u, v), max(u, v)), []).append(k)
    assert keys == want



class HashFails:
    """A key whose hash raises while `fail` is set."""

    fail = False

    def __init__(self, name):
        self.name = name

    def __hash__(self):
        if HashFails.fail:
            raise RuntimeError("hash refused")
        return hash(self.name)

    def __eq__(self, other):
        return isinstance(other, HashFails) and other.name == self.name

    def __repr__(self):
        return f"HashFails({self.name!r})"


# The store lets the edge go before the pair's handed-out key dict is patched;
# when the patch fails (user __hash__), the edge listings still lose the edge.
@pytest.mark.parametrize("cls", [_vko.MultiGraph, _vko.MultiDiGraph])
def test_failed_key_dict_patch_still_drops_the_edge(cls):
    a, b = HashFails("a"), HashFails("b")
    G = cls()
    G.add_edge(0, 1, a)
    G.add_edge(0, 1, b)
    G.add_edge(1, 2)
    keydict = G.get_edge_data(0, 1)
    assert list(keydict) == [a, b]
    before = list(G.edges(keys=True))
    assert (0, 1, b) in before
    HashFails.fail = True
    try:
        with pytest.raises(RuntimeError, match="hash refused"):
            G.remove_edge(0, 1)
    finally:
        HashFails.fail = False
    after = [(0, 1, a), (1, 2, 0)]
    assert list(G.edges(keys=True)) == after
    assert list(G.edges) == [(u, v) for u, v, _ in after]
    assert G.number_of_edges() == 2
    assert list(G.get_edge_data(0, 1)) == [a]
