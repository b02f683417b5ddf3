"""Per-item add_edge and add_node loops with int nodes of every shape: small and dense,
sparse (far beyond the node count), negative, beyond 64 bits, bools and an int subclass
beside the ints they equal. Lookups by exact int (has_node, G[u], has_edge, `in`) run
between the insertions, often enough that the node-index cache answers them by value, and
removals now and then change the node set under it. Every answer, the node order and the
edge counts are compared with a plain dict model, in all four classes.
"""
import random

import pytest

import quorbel_plexanth as vko

CLASSES = ["Graph", "DiGraph", "MultiGraph", "MultiDiGraph"]


class Int(int):
    """An int subclass: equal to and hashed as its value, never an exact int."""


# Node values: a pool drawn from by index, so the loop meets each value many times.
def dense(rng, n):
    return list(range(n))


def sparse(rng, n):
    return rng.sample(range(10**9), n)


def negative(rng, n):
    return [-v for v in rng.sample(range(1, 10**6), n // 2)] + list(range(n - n // 2))


def beyond_64_bits(rng, n):
    # 2**63 - 1 and -2**63 are the last values of 64 bits; the rest need more.
    edge = [2**63 - 1, -(2**63), 2**63, -(2**63) - 1, 2**64]
    return edge + [2**70 + v for v in rng.sample(range(10**6), n // 2)] + rng.sample(range(10**6), n - n // 2 - 5)


def multiples_of_2_48(rng, n):
    # Values alike in their low 48 bits: the hashed part of the table must still spread them.
    return [i << 48 for i in rng.sample(range(-(2**15), 2**15), n)]


def with_bools(rng, n):
    return [True, False] + rng.sample(range(2, 10**5), n - 2)


def with_subclass(rng, n):
    return [Int(v) if i % 3 == 0 else v for i, v in enumerate(rng.sample(range(10**5), n))]


POOLS = [dense, sparse, negative, beyond_64_bits, multiples_of_2_48, with_bools, with_subclass]

# Ints too long to print: their node key cannot be formed, whatever the cache holds.
UNPRINTABLE = [10**5000, -(10**5000)]


class Model:
    """Nodes in insertion order (the first object given for a node stays), each with its
    neighbours (directed: successors) and the number of edges per node pair."""

    def __init__(self, directed, multi):
        self.directed, self.multi = directed, multi
        self.adj, self.pred, self.count = {}, {}, {}

    def add_node(self, n):
        if n not in self.adj:
            self.adj[n], self.pred[n] = {}, {}

    def pair(self, u, v):
        return (u, v) if self.directed else frozenset((u, v))

    def add_edge(self, u, v):
        self.add_node(u)
        self.add_node(v)
        self.adj[u][v] = None
        (self.pred if self.directed else self.adj)[v][u] = None
        p = self.pair(u, v)
        self.count[p] = self.count.get(p, 0) + 1 if self.multi else 1

    def remove_node(self, n):
        for m in list(self.adj.pop(n)) + list(self.pred.pop(n)):
            if m in self.adj:
                self.adj[m].pop(n, None)
                self.pred[m].pop(n, None)
        self.count = {p: c for p, c in self.count.items() if n not in (p if self.directed else tuple(p))}

    def has_edge(self, u, v):
        return u in self.adj and v in self.adj[u]


def exact(x):
    """The same value as an exact int made afresh (never the stored display object)."""
    return int(str(int(x)))


def check_lookups(G, model, probes):
    for x in probes:
        assert G.has_node(x) == (x in model.adj), x
        assert (x in G) == (x in model.adj), x
        if x in model.adj:
            assert set(G[x]) == set(model.adj[x]), x
        else:
            with pytest.raises(KeyError):
                G[x]


def outcome(call):
    try:
        return ("value", call())
    except Exception as e:
        return (type(e), str(e))


def answers(G, x):
    return [outcome(lambda: G.has_node(x)), outcome(lambda: x in G), outcome(lambda: type(G[x]).__name__)]


def check_first_answers(G, probes):
    """G answers each probe as a graph with the same nodes does on its first lookups, before
    the cache has a table to answer from."""
    fresh = type(G)()
    fresh.add_nodes_from(G)
    for x in probes:
        assert answers(G, x) == answers(fresh, x)


def run_add_loop(cls, rng, pool, outside, exact, unformable, exact_edges=0.0):
    """1500 steps of add_node, add_edge (a share `exact_edges` of them with `exact(x)` for the
    endpoints) and now and then remove_node over `pool`, each followed by lookups of exact
    objects (`exact(x)`) and of `outside` values, checked against the model; `unformable`
    objects, whose key cannot be formed, are answered as a graph without tables does."""
    G = getattr(vko, cls)()
    model = Model(cls in ("DiGraph", "MultiDiGraph"), cls.startswith("Multi"))
    for step in range(1500):
        u, v = rng.choice(pool), rng.choice(pool)
        what = rng.random()
        if what < 0.08:
            G.add_node(u)
            model.add_node(u)
        elif what < 0.095 and model.adj:
            gone = rng.choice(list(model.adj))
            G.remove_node(exact(gone))
            model.remove_node(gone)
        else:
            if exact_edges and rng.random() < exact_edges:
                u, v = exact(u), exact(v)
            G.add_edge(u, v)
            model.add_edge(u, v)
        # Enough exact lookups between node changes for the cache's tables.
        probes = [exact(rng.choice(pool)) for _ in range(8)] + [rng.choice(outside)]
        check_lookups(G, model, probes)
        a, b = exact(rng.choice(pool)), exact(rng.choice(pool))
        assert G.has_edge(a, b) == model.has_edge(a, b), (a, b)
        check_first_answers(G, unformable)
        if step % 100 == 0:
            assert list(G) == list(model.adj)
    assert list(G) == list(model.adj)
    # The first object given for a node is the one shown.
    assert [type(n) for n in G] == [type(n) for n in model.adj]
    assert G.number_of_edges() == sum(model.count.values())
    check_lookups(G, model, [exact(x) for x in pool] + outside)
    check_first_answers(G, unformable)


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize("pool_of", POOLS, ids=lambda f: f.__name__)
@pytest.mark.parametrize("seed", [1, 2])
def test_add_loop_with_lookups_matches_model(cls, pool_of, seed):
    rng = random.Random(seed)
    pool = pool_of(rng, 300)
    # Values no node has: beside, below and far beyond the pool's.
    outside = [max(int(v) for v in pool) + 1, min(int(v) for v in pool) - 1, 2**80, -(2**80), 10**12 + seed]
    outside = [v for v in outside if v not in set(pool)]
    run_add_loop(cls, rng, pool, outside, exact, UNPRINTABLE)


@pytest.mark.parametrize("cls", CLASSES)
def test_lookups_between_appends_of_far_values(cls):
    # Each new node's value lies far past the node count, so the cache files it by hash:
    # lookups right after each append find it, and a value just past it is no node.
    G = getattr(vko, cls)()
    values = [0]
    G.add_node(0)
    for i in range(1, 400):
        v = (i * 7919) ** 3 * (-1 if i % 2 else 1)
        G.add_edge(values[-1], v)
        values.append(v)
        for x in (v, values[i // 2], values[0]):
            assert G.has_node(exact(x)) and exact(x) in G
        assert not G.has_node(v + 1) and not G.has_node(2**64 + i)
        assert G.has_edge(exact(values[-2]), exact(v))
    assert list(G) == values
    G.add_edge(values[5], 2**64 + 7)
    assert G.has_node(2**64 + 7) and not G.has_node(2**64 + 8)
    assert list(G) == values + [2**64 + 7]


@pytest.mark.parametrize("cls", CLASSES)
def test_values_kept_apart_then_reached_by_value(cls):
    # Values well past twice the node count are kept apart from the by-value slots; a new
    # node whose value the slots can reach makes them grow over the smallest of those.
    G = getattr(vko, cls)()
    G.add_node(0)
    for _ in range(40):
        assert G.has_node(0)
    values = [0] + [3999 + 2 * i for i in range(1, 1501)]
    for a, b in zip(values, values[1:]):
        G.add_edge(a, b)
        assert G.has_node(exact(b)) and not G.has_node(b + 1)
    G.add_edge(0, 4026)
    values.append(4026)
    for x in values:
        assert G.has_node(exact(x)) and exact(x) in G
    assert not any(G.has_node(x) for x in (1, 4000, 4002, 4028, 7001, -4001))
    assert G.has_edge(4001, 4003) and G.has_edge(0, 4026) and not G.has_edge(4003, 4026)
    assert set(G[4003]) >= {4005}
    assert list(G) == values
