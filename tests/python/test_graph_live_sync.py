"""Graph: the store brought up to date with many handed-out edge dicts (sync and copy)."""
import random

import pytest

import quorbel_plexanth._vko as vko
from graph_helpers import node_of

Graph = vko.Graph


def build(seed, kind, per_item, removals):
    rng = random.Random(seed)
    pairs = []
    for _ in range(220):
        u, v = rng.randrange(60), rng.randrange(60)
        if rng.random() < 0.05:
            v = u  # self-loops
        pairs.append((node_of(kind, u), node_of(kind, v), rng.randrange(1, 9)))
    if per_item is None:
        # No live dict until one is handed out (then in listing order).
        g = Graph([(u, v) for u, v, _ in pairs])
    elif per_item:
        g = Graph()
        for u, v, w in pairs:
            g.add_edge(u, v, w=w)
    else:
        g = Graph()
        g.add_weighted_edges_from(pairs, weight="w")
    if removals:
        for n in list(g)[:: 11]:
            g.remove_node(n)
        for u, v in list(g.edges())[:: 13]:
            g.remove_edge(u, v)
    return g, rng


def edit(dicts, rng):
    for d in dicts:
        r = rng.random()
        if r < 0.25:
            d["w"] = rng.randrange(1, 9)
        elif r < 0.35:
            d.clear()
        elif r < 0.45:
            d["k"] = rng.randrange(5)
        elif r < 0.5:
            d.pop("w", None)


def store_degrees(g, name):
    return g._native_weighted_degree_int_values(name)


def live_degrees(g, name):
    # Weighted degree from the live dicts: a missing value counts 1, a
    # self-loop twice.
    total = {n: 0 for n in g}
    for u, v, d in g.edges(data=True):
        total[u] += d.get(name, 1)
        total[v] += d.get(name, 1)
    return list(total.values())


CASES = [
    (seed, kind, per_item, removals, share)
    for seed, kind in enumerate(["int", "str", "mixed"] * 2)
    for per_item in (False, True, None)
    for removals in (False, True)
    for share in ("all", "few")
]


def hand_out(g, share, rng):
    if share == "all":
        return [d for _, _, d in g.edges(data=True)]
    edges = list(g.edges())
    return [g.get_edge_data(u, v) for u, v in rng.sample(edges, 5)]


@pytest.mark.parametrize("seed, kind, per_item, removals, share", CASES)
def test_sync_writes_what_the_dicts_hold(seed, kind, per_item, removals, share):
    g, rng = build(seed, kind, per_item, removals)
    edit(hand_out(g, share, rng), rng)
    want = {name: live_degrees(g, name) for name in ("w", "k")}
    data = list(g.edges(data=True))
    g._vko_sync_edge_attrs_to_inner()
    for name in ("w", "k"):
        assert store_degrees(g, name) == want[name]
    assert list(g.edges(data=True)) == data


@pytest.mark.parametrize("seed, kind, per_item, removals, share", CASES)
def test_copy_store_and_dicts_follow_the_live_dicts(seed, kind, per_item, removals, share):
    g, rng = build(seed, kind, per_item, removals)
    live = hand_out(g, share, rng)
    edit(live, rng)
    want = {name: live_degrees(g, name) for name in ("w", "k")}
    c = g.copy()
    for name in ("w", "k"):
        assert store_degrees(c, name) == want[name]
    assert list(c.edges(data=True)) == list(g.edges(data=True))
    ids = {id(d) for d in live}
    assert not any(id(d) in ids for _, _, d in c.edges(data=True))
    # The copy's dicts are its own: editing one leaves the source alone.
    u, v, d = next(iter(c.edges(data=True)))
    d["w"] = 1000
    assert g.get_edge_data(u, v).get("w") != 1000


class BadStr:
    def __str__(self):
        raise ValueError("no text")


@pytest.mark.parametrize("share", ["all", "few"])
def test_conversion_error_leaves_the_store_and_dirty_state(share):
    g, rng = build(3, "int", False, False)
    live = hand_out(g, share, rng)
    before = store_degrees(g.copy(), "w")
    live[len(live) // 2]["bad"] = BadStr()
    live[0]["w"] = 50
    with pytest.raises(ValueError, match="no text"):
        g._vko_sync_edge_attrs_to_inner()
    with pytest.raises(ValueError, match="no text"):
        g.copy()
    assert store_degrees(g, "w") is None  # still dirty
    del live[len(live) // 2]["bad"]
    g._vko_sync_edge_attrs_to_inner()
    assert store_degrees(g, "w") == live_degrees(g, "w") != before


@pytest.mark.parametrize("seed, per_item", [(s, p) for s in range(4) for p in (False, True, None)])
def test_removals_after_hand_out(seed, per_item):
    g, rng = build(seed, "mixed", per_item, False)
    edit(hand_out(g, "all", rng), rng)
    for n in list(g)[::7]:
        g.remove_node(n)
    for u, v in list(g.edges())[::5]:
        g.remove_edge(u, v)
    g.add_edge("new", 3, w=4)
    want = live_degrees(g, "w")
    assert store_degrees(g.copy(), "w") == want
    g._vko_sync_edge_attrs_to_inner()
    assert store_degrees(g, "w") == want
