"""Per-call add_edge of both multigraph classes against a dict-of-dicts model
driven by seeded random operations: keys returned, node and row display
objects, key dicts, attributes, node dicts and counters, with removals,
self-loops, equal nodes of different types (1, 1.0, True), handed-out live
dicts and warm cached rows in between."""
import random

import pytest

from quorbel_plexanth import _vko

NODE_POOLS = {
    "int": list(range(12)),
    "str": [f"n{i}" for i in range(12)],
    "mixed": [0, 1, 2, 3, 1.0, True, 0.0, False, "a", "b", (1, 2), 2.0],
    # Names whose keys outgrow the inline key buffers (long strs, ints past
    # 64 bits) beside ones at the 64-bit edges and short ones.
    "wide": ["x" * 200 + "a", "x" * 200 + "b", "y" * 120, 2**70, -(2**70), 2**64 + 1, 2**63 - 1, -(2**63),
             2**63, "a", 1, float(2**70)],
}


class Model:
    """The reference behaviour as plain dicts (first key object kept)."""

    def __init__(self, directed):
        self.directed = directed
        self.node = {}
        self.succ = {}
        self.pred = {} if directed else self.succ

    def add_node(self, n):
        if n not in self.node:
            self.node[n] = {}
            self.succ[n] = {}
            if self.directed:
                self.pred[n] = {}

    def add_edge(self, u, v, key=None, **attr):
        self.add_node(u)
        self.add_node(v)
        if key is None:
            kd = self.succ[u].get(v)
            key = 0 if kd is None else len(kd)
            while kd is not None and key in kd:
                key += 1
        if v in self.succ[u]:
            kd = self.succ[u][v]
            d = kd.get(key, {})
            d.update(attr)
            kd[key] = d
        else:
            kd = {key: dict(attr)}
            self.succ[u][v] = kd
            self.pred[v][u] = kd
        return key

    def remove_edge(self, u, v):
        kd = self.succ[u][v]
        kd.popitem()
        if not kd:
            del self.succ[u][v]
            if u != v or self.directed:
                del self.pred[v][u]

    def remove_node(self, n):
        for v in list(self.succ[n]):
            if v != n:
                del self.pred[v][n]
        if self.directed:
            for u in list(self.pred[n]):
                if u != n:
                    del self.succ[u][n]
            del self.pred[n]
        del self.succ[n]
        del self.node[n]


def shown(x):
    return (type(x).__name__, x)


def rows(adj):
    return [(shown(u), [(shown(v), [(shown(k), dict(d)) for k, d in kd.items()]) for v, kd in r.items()])
            for u, r in adj.items()]


def assert_same(G, m):
    assert [shown(n) for n in G] == [shown(n) for n in m.node]
    counted = [(u == v, len(kd)) for u, r in m.succ.items() for v, kd in r.items()]
    # An undirected pair sits in both rows, a self-loop in one.
    assert G.number_of_edges() == sum(n for _, n in counted) if m.directed else (
        sum(n for _, n in counted) + sum(n for loop, n in counted if loop)) // 2
    assert [(shown(n), dict(d)) for n, d in G.nodes(data=True)] == [(shown(n), d) for n, d in m.node.items()]
    assert rows({u: G.adj[u] for u in G}) == rows(m.succ)
    if m.directed:
        assert rows({u: G.pred[u] for u in G}) == rows(m.pred)


@pytest.mark.parametrize("cls, directed", [(_vko.MultiDiGraph, True), (_vko.MultiGraph, False)])
@pytest.mark.parametrize("pool", sorted(NODE_POOLS))
@pytest.mark.parametrize("seed", range(4))
def test_add_edge_walk_matches_model(cls, directed, pool, seed):
    rnd = random.Random(seed * 31 + len(pool))
    nodes = NODE_POOLS[pool]
    G, m = cls(), Model(directed)
    held = []  # handed-out live dicts that must stay current
    for step in range(400):
        op = rnd.random()
        u, v = rnd.choice(nodes), rnd.choice(nodes)
        if op < 0.6:
            kw = {"w": rnd.randrange(5)} if rnd.random() < 0.3 else {}
            key = rnd.choice([None, None, None, 0, 1, 5, "a", "k"])
            edges_before = G.edges_seq
            assert shown(G.add_edge(u, v, key, **kw)) == shown(m.add_edge(u, v, key, **kw))
            assert G.edges_seq > edges_before
        elif op < 0.7 and u in m.node and v in m.succ[u]:
            G.remove_edge(u, v)
            m.remove_edge(u, v)
            held.clear()  # a pair's last arc going empties its key dict
        elif op < 0.74 and u in m.node:
            G.remove_node(u)
            m.remove_node(u)
            held.clear()
        elif op < 0.82 and u in m.node:
            held.append((u, None, G.nodes[u]))
            if m.succ[u]:
                w = next(iter(m.succ[u]))
                held.append((u, w, G.get_edge_data(u, w)))
        elif op < 0.9 and u in m.node:
            dict(G.adj[u])  # warms the cached rows
        else:
            G.add_node(u)
            m.add_node(u)
        if step % 50 == 49:
            assert_same(G, m)
    assert_same(G, m)
    for u, w, d in held:
        if u not in m.node:
            continue
        if w is None:
            assert d is G.nodes[u]
        elif w in m.succ[u]:
            assert [(shown(k), dict(x)) for k, x in d.items()] == [
                (shown(k), x) for k, x in m.succ[u][w].items()]


# Growing graphs of int nodes looked up between insertions (membership,
# has_edge, get_edge_data), so that add_edge finds its endpoints by the
# node-index cache's int table while it keeps appending nodes: small ints,
# ints far past the node count (the table leaves them out), removals that
# renumber the nodes, and equal non-int objects (True, 2.0) now and then.
INT_GROWTH = {
    "dense": lambda rnd: rnd.randrange(600),
    "sparse": lambda rnd: rnd.choice([rnd.randrange(300), 10**6 + rnd.randrange(300), 2**40 + rnd.randrange(9)]),
    "equal": lambda rnd: rnd.choice([rnd.randrange(200), rnd.randrange(200), True, 2.0]),
}


@pytest.mark.parametrize("cls, directed", [(_vko.MultiDiGraph, True), (_vko.MultiGraph, False)])
@pytest.mark.parametrize("growth", sorted(INT_GROWTH))
def test_add_edge_walk_between_lookups_matches_model(cls, directed, growth):
    rnd = random.Random(len(growth))
    pick = INT_GROWTH[growth]
    G, m = cls(), Model(directed)
    for step in range(1500):
        u, v = pick(rnd), pick(rnd)
        op = rnd.random()
        if op < 0.6:
            # Mostly keyless: a keyed edge on a fresh pair takes a short route.
            key = rnd.choice([None] * 10 + [1, "k"])
            assert shown(G.add_edge(u, v, key)) == shown(m.add_edge(u, v, key))
        elif op < 0.65 and u in m.node and v in m.succ[u]:
            G.remove_edge(u, v)
            m.remove_edge(u, v)
        elif op < 0.67 and u in m.node:
            G.remove_node(u)
            m.remove_node(u)
        a, b = pick(rnd), pick(rnd)
        assert (a in G) == (a in m.node)
        assert G.has_edge(a, b) == (a in m.succ and b in m.succ[a])
        if a in m.succ and b in m.succ[a]:
            assert [shown(k) for k in G.get_edge_data(a, b)] == [shown(k) for k in m.succ[a][b]]
        if step % 250 == 249:
            assert_same(G, m)
    assert_same(G, m)


# Each add_edge files one decision record: the key placed, the pair's key
# count after it and which endpoints it made. Growing int graphs looked up
# between insertions (so that endpoints come located by the node-index
# cache's int table), with self-loops, ints past 64 bits, equal bools and
# floats and, in the keyed mix, given keys (strs remap the automatic ones).
RECORD_KEYS = {
    "keyless": [None],
    "keyed": [None] * 8 + [0, 1, 5, "k", "a"],
}
ENDPOINT_FLAGS = {_vko.MultiDiGraph: ("source_autocreated", "target_autocreated"),
                  _vko.MultiGraph: ("left_autocreated", "right_autocreated")}


@pytest.mark.parametrize("cls, directed", [(_vko.MultiDiGraph, True), (_vko.MultiGraph, False)])
@pytest.mark.parametrize("keys", sorted(RECORD_KEYS))
def test_add_edge_records_match_model(cls, directed, keys):
    rnd = random.Random(len(keys) * 13 + directed)
    pick = lambda: rnd.choice([rnd.randrange(150), rnd.randrange(150), rnd.randrange(40), True, 3.0, 2**65, -7])
    G, m = cls(), Model(directed)
    first, second = ENDPOINT_FLAGS[cls]
    for step in range(600):
        u = pick()
        v = u if rnd.random() < 0.05 else pick()
        key = rnd.choice(RECORD_KEYS[keys])
        u_new, v_new = u not in m.node, v not in m.node
        shown_key = m.add_edge(u, v, key)
        assert shown(G.add_edge(u, v, key)) == shown(shown_key)
        if key is None:  # (a given key on a fresh int pair takes a route of its own)
            record = _vko.decision_records(G)[-1]
            evidence = {e["signal"]: e["observed_value"] for e in record["evidence"]}
            assert record["operation"] == "add_edge"
            assert evidence["edge_attr_count"] == str(len(m.succ[u][v]))
            made = [str(u_new).lower(), str(v_new or (u == v and u_new)).lower()]
            # (An undirected store may name the two endpoints in either order.)
            told = [evidence[first], evidence[second]]
            assert told == made if directed else sorted(told) == sorted(made)
            if keys == "keyless":
                assert evidence["edge_key"] == str(shown_key)
        a = pick()
        assert (a in G) == (a in m.node)
        if step % 300 == 299:
            assert_same(G, m)
    assert_same(G, m)


@pytest.mark.parametrize("cls", [_vko.MultiDiGraph, _vko.MultiGraph])
def test_add_edge_walk_matches_batch_build(cls):
    rnd = random.Random(7)
    pairs = [(rnd.randrange(300), rnd.randrange(300)) for _ in range(1500)]
    pairs += pairs[:400] + [(5, 5), (5, 5)]
    G = cls()
    keys = [G.add_edge(u, v) for u, v in pairs]
    H = cls(pairs)
    assert list(G) == list(H)
    assert list(G.edges(keys=True)) == list(H.edges(keys=True))
    assert sorted(keys) == sorted(k for *_, k in H.edges(keys=True))


def built(cls, first):
    """A graph whose edge 0-1 was made by `first`: constructor rows, or add_edge with the given key."""
    if isinstance(first, list):
        return cls(first)
    G = cls()
    G.add_edge(0, 1, first)
    return G


AGAIN = [0.0, False, 1, True, 1.0]
# Per class and way the edge 0-1 was made, for each key object of AGAIN
# given to add_edge(0, 1, key): the keys the pair shows then, and the key a
# keyless add_edge takes next. A MultiGraph edge made without a filed display
# key (by the constructor, or a fresh int key) takes the equal object it is
# named by again; one made by add_edge without a key keeps its int. A remapped
# pair steps its automatic key past the ints its display keys read as, floats
# passed over.
RENAMED = {
    ("MultiGraph", "ctor"): [([0.0], 1), ([False], 1), ([0, 1], 2), ([0, True], 2), ([0, 1.0], 2)],
    ("MultiGraph", None): [([0], 1), ([0], 1), ([0, 1], 2), ([0, True], 2), ([0, 1.0], 2)],
    ("MultiGraph", 0): [([0.0], 1), ([False], 1), ([0, 1], 2), ([0, True], 2), ([0, 1.0], 2)],
    ("MultiGraph", 1.0): [([1.0, 0.0], 2), ([1.0, False], 2), ([1.0], 1), ([1.0], 1), ([1.0], 1)],
    ("MultiDiGraph", "ctor"): [([0], 1), ([0], 1), ([0, 1], 2), ([0, True], 2), ([0, 1.0], 2)],
    ("MultiDiGraph", None): [([0], 1), ([0], 1), ([0, 1], 2), ([0, True], 2), ([0, 1.0], 2)],
    ("MultiDiGraph", 0): [([0], 1), ([0], 1), ([0, 1], 2), ([0, True], 2), ([0, 1.0], 2)],
    ("MultiDiGraph", 1.0): [([1.0, 0.0], 2), ([1.0, False], 2), ([1.0], 1), ([1.0], 1), ([1.0], 1)],
}


@pytest.mark.parametrize("cls_name, first", sorted(RENAMED, key=repr))
def test_an_edge_named_again_by_an_equal_key(cls_name, first):
    cls = getattr(_vko, cls_name)
    for again, (keys, following) in zip(AGAIN, RENAMED[cls_name, first]):
        G = built(cls, [(0, 1)] if first == "ctor" else first)
        assert shown(G.add_edge(0, 1, again, w=1)) == shown(again)
        assert [shown(k) for *_, k in G.edges(keys=True)] == [shown(k) for k in keys]
        assert G.get_edge_data(0, 1, again) == {"w": 1}
        assert shown(G.add_edge(0, 1)) == shown(following)


# MultiGraph files every automatic key: past the ints the interpreter shares
# too, every listing hands out the object add_edge answered.
def test_multigraph_automatic_keys_are_the_objects_listed():
    G = _vko.MultiGraph()
    keys = [G.add_edge(0, 1) for _ in range(300)]
    assert keys == list(range(300))
    assert all(a is b for a, b in zip(keys, (k for *_, k in G.edges(keys=True))))
    assert all(a is b for a, b in zip(keys, G.get_edge_data(0, 1)))
