"""MultiGraph lookups through node indices: membership, has_edge and get_edge_data
must answer as the general path does across node removals, edge changes and
key dicts changed from Python."""

import random

import pytest

from quorbel_plexanth import _vko

M = _vko.MultiGraph


def test_membership_follows_node_changes():
    G = M()
    G.add_edge("a", "b")
    G.add_node(5)
    assert "a" in G and G.has_node("a") and 5 in G
    assert 0 not in G and "c" not in G
    G.remove_node("a")
    assert "a" not in G and not G.has_node("a")
    G.add_node("a")
    assert "a" in G
    # An int whose value is its own index, and one that is not.
    H = M([(0, 1), (1, 2)])
    assert 0 in H and 2 in H and 3 not in H and -1 not in H
    H.remove_node(0)
    assert 0 not in H and 1 in H and 2 in H


def test_has_edge_by_indices_and_keys():
    G = M()
    G.add_edges_from([("a", "b"), ("b", "c"), ("a", "b")])
    assert G.has_edge("a", "b") and G.has_edge("b", "a") and not G.has_edge("a", "c")
    assert G.has_edge("a", "b", 1) and not G.has_edge("a", "b", 2) and not G.has_edge("x", "b", 0)
    G.remove_node("a")
    # "c" now sits where "b" was: stale indices would answer for another pair.
    assert not G.has_edge("b", "c", 1) and G.has_edge("b", "c", 0) and not G.has_edge("a", "b")
    K = M()
    K.add_edge("a", "b", key="x")
    assert not K.has_edge("a", "b", 0) and K.has_edge("a", "b", "x")
    N = M([(5, 6), (0, 1)])  # 5 and 6 are not at their own indices
    assert N.has_edge(5, 6) and N.has_edge(0, 1) and not N.has_edge(0, 5) and not N.has_edge(6, 7)


def test_keydicts_handed_out_by_index():
    G = M()
    G.add_edges_from([("a", "b"), ("a", "b"), ("b", "c")])
    d = G.get_edge_data("a", "b")
    assert G.get_edge_data("b", "a") is d and list(d) == [0, 1]
    G.add_edge("a", "b")
    assert G.get_edge_data("a", "b") is d and list(d) == [0, 1, 2]
    d["extra"] = {}
    fresh = G.get_edge_data("a", "b")
    assert fresh is not d and list(fresh) == [0, 1, 2]
    assert G.get_edge_data("a", "b", 0) is fresh[0]
    # Node removal shifts indices: ("c", "d") takes the places ("a", "b") had.
    bc = G.get_edge_data("b", "c")
    G.remove_node("a")
    G.add_edge("c", "d")
    assert G.get_edge_data("b", "c") is bc
    cd = G.get_edge_data("c", "d")
    assert list(cd) == [0] and cd is not bc and G.get_edge_data("c", "d") is cd
    assert G.get_edge_data("a", "b", default=7) == 7


def test_keyed_dicts_handed_out_by_index():
    G = M()
    G.add_edge(1, 2, w=1)
    first = G.get_edge_data(1, 2, 0)
    assert first == {"w": 1} and G.get_edge_data(2, 1, 0) is first
    G.remove_edge(1, 2, 0)
    assert G.get_edge_data(1, 2, 0) is None
    G.add_edge(1, 2, key=0, w=2)
    again = G.get_edge_data(1, 2, 0)
    assert again is not first and again == {"w": 2}
    G.add_edge(1, 2, key="s")
    assert G.get_edge_data(1, 2, "s") == {} and G.get_edge_data(1, 2, 0) is again


@pytest.mark.parametrize("seed", range(6))
def test_random_lookups_match_a_model(seed):
    rng = random.Random(seed)
    pool = [0, 1, 2, 3, "a", "b", "c", 7]
    G = M()
    model = {}  # frozenset pair -> {display key: attrs}
    nodes = []
    handed = {}  # pair -> key dict handed out, to check identity while unchanged

    def pair(u, v):
        return frozenset((u, v))

    for step in range(500):
        op = rng.random()
        u, v = rng.choice(pool), rng.choice(pool)
        if op < 0.35:
            k = G.add_edge(u, v, w=step)
            for n in (u, v):
                if n not in nodes:
                    nodes.append(n)
            model.setdefault(pair(u, v), {})[k] = {"w": step}
        elif op < 0.45 and model.get(pair(u, v)):
            k = rng.choice(list(model[pair(u, v)]))
            G.remove_edge(u, v, k)
            del model[pair(u, v)][k]
            if not model[pair(u, v)]:
                del model[pair(u, v)]
        elif op < 0.5 and u in nodes:
            G.remove_node(u)
            nodes.remove(u)
            model = {p: d for p, d in model.items() if u not in p}
            handed = {p: d for p, d in handed.items() if u not in p}
        elif op < 0.75:
            d = G.get_edge_data(u, v)
            want = model.get(pair(u, v))
            assert (d is None) == (want is None)
            if d is not None:
                assert d == want
                prev = handed.get(pair(u, v))
                if prev is not None and len(prev) == len(want) and prev == want:
                    assert d is prev
                handed[pair(u, v)] = d
                for k in want:
                    assert G.get_edge_data(u, v, k) is d[k]
        else:
            keys = model.get(pair(u, v), {})
            assert G.has_edge(u, v) == bool(keys)
            for k in (0, 1, 2):
                assert G.has_edge(u, v, k) == (k in keys)
                got = G.get_edge_data(v, u, k, default="none")
                assert got == keys.get(k, "none")
        for n in pool:
            assert (n in G) == (n in nodes) == G.has_node(n)
