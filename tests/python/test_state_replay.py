"""Restoring a pickled state takes a short route for endpoints that are the
very display objects named under "nodes" (what a pickle round trip hands back
for strs and tuples) or exact ints equal to exact int display objects. It must
leave exactly what the general route leaves, which the same state takes when
its str and tuple endpoints are equal objects of their own."""
import json
import pickle
import random

import pytest

from quorbel_plexanth._vko import DiGraph, Graph, MultiGraph


def node_pool(kind, rng):
    ints = [1000 + i for i in range(40)]  # beyond the interpreter's shared small ints
    strs = [f"node-{i}" for i in range(40)]
    if kind == "int":
        return ints
    if kind == "str":
        return strs
    return ints[:15] + strs[:15] + [(i, "t") for i in range(5)] + [0.5, 2.0, True, 7, "7"]


def random_graph(cls, kind, seed):
    rng = random.Random(seed)
    pool = node_pool(kind, rng)
    g = cls()
    for n in rng.sample(pool, 5):
        g.add_node(n, **({"c": rng.random()} if rng.random() < 0.5 else {}))
    for _ in range(120):
        u, v = rng.choice(pool), rng.choice(pool)
        if rng.random() < 0.1:
            v = u  # self-loop
        attrs = rng.choice([{}, {}, {"w": rng.randint(0, 9)}, {"w": rng.random(), "tag": "x"}])
        if cls is MultiGraph and rng.random() < 0.3:
            # keys that are no store keys of their own: str, negative, huge, taken
            g.add_edge(u, v, key=rng.choice(["k", -3, 2**70, 0, 1]), **attrs)
        else:
            g.add_edge(u, v, **attrs)
    for n in rng.sample(list(g), 3):
        g.remove_node(n)
    g.add_edges_from([(rng.choice(pool), rng.choice(pool)) for _ in range(10)], w=1)
    return g


def fresh_equal(obj):
    """An object equal to `obj`, of its type, that is not `obj` itself."""
    if type(obj) is int:
        return int(str(obj))
    if type(obj) is str:
        return "".join(list(obj))
    if type(obj) is tuple:
        return tuple(fresh_equal(x) for x in obj)
    return obj


def without_times(state):
    out = dict(state)
    policy = json.loads(out.pop("runtime_policy"))
    for r in policy["decision_log"]["records"]:
        r.pop("ts_unix_ms")
    out["runtime_policy"] = policy
    return out


def records(g):
    return [{k: v for k, v in r.items() if k != "ts_unix_ms"} for r in g.decision_records()]


@pytest.mark.parametrize("cls", [Graph, DiGraph, MultiGraph])
@pytest.mark.parametrize("kind", ["int", "str", "mixed"])
@pytest.mark.parametrize("seed", range(4))
def test_shared_endpoints_restore_like_the_general_route(cls, kind, seed):
    g = random_graph(cls, kind, seed)
    blob = pickle.dumps(g.__getstate__())
    shared = pickle.loads(blob)
    # Same content, endpoints no longer the objects under "nodes".
    unshared = pickle.loads(blob)
    unshared["edges"] = [(fresh_equal(e[0]), fresh_equal(e[1])) + tuple(e[2:]) for e in unshared["edges"]]
    assert unshared == shared
    a, b = cls.__new__(cls), cls.__new__(cls)
    a.__setstate__(shared)
    b.__setstate__(unshared)
    assert without_times(a.__getstate__()) == without_times(b.__getstate__())
    # The replay files its own records behind the saved ones.
    assert {k: v for k, v in a.__getstate__().items() if k != "runtime_policy"} == {
        k: v for k, v in g.__getstate__().items() if k != "runtime_policy"}
    assert records(a) == records(b)
    assert (a.nodes_seq - b.nodes_seq, a.edges_seq - b.edges_seq) == (0, 0)
    assert list(a.adjacency()) == list(b.adjacency()) == list(g.adjacency())
    if cls is not MultiGraph:  # which compares by identity
        assert a == g and b == g
