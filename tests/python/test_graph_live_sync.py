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
    # Copies: a dict Python still holds keeps the graph dirty after the sync.
    data = [(u, v, dict(d)) for u, v, d in g.edges(data=True)]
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
    assert store_degrees(g, "w") is None  # the dicts are still held
    del live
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


def scramble_allocator(seed):
    # Dicts freed in a shuffled order are handed out again in that order, so
    # the dicts made next lie in memory in an order unlike their making's.
    junk = [{"x": i} for i in range(3000)]
    random.Random(seed).shuffle(junk)
    del junk[:]


class LoudEq:
    """A value whose comparison raises: the sync compares stored texts, never
    the objects."""

    def __eq__(self, other):
        raise AssertionError("__eq__ ran")

    __hash__ = object.__hash__

    def __str__(self):
        return "loud"


# (edit of one handed-out dict, attribute names it may leave in the store)
EDITS = [
    ("same value", lambda d: d.update(w=d["w"])),
    ("new float", lambda d: d.update(w=d["w"] + 0.5)),
    ("nan", lambda d: d.update(w=float("nan"))),
    ("minus zero", lambda d: d.update(w=-0.0)),
    ("int to bool", lambda d: d.update(w=True)),
    ("int beyond 64 bits", lambda d: d.update(w=2**70)),
    ("str", lambda d: d.update(w="heavy")),
    ("key added", lambda d: d.update(k=3)),
    ("key removed", lambda d: d.pop("w")),
    ("cleared", lambda d: d.clear()),
    ("non-str key", lambda d: d.update({7: "seven"})),
    ("colliding keys", lambda d: d.update({"7": "a", 7: "b"})),
    ("custom __eq__", lambda d: d.update(w=LoudEq())),
    ("nested", lambda d: d.update(w={"a": 1})),
    ("non-ascii", lambda d: d.update(w="gr\u00fcn", **{"\u00e9": 1})),
]
NAMES = ("w", "k", "7", "\u00e9")


def store_texts(g):
    return {name: vko.get_edge_attributes_accel(g, name) for name in NAMES}


@pytest.mark.parametrize("seed", range(3))
@pytest.mark.parametrize("kind", ["int", "str", "mixed"])
def test_copy_of_edited_dicts_writes_what_the_sync_writes(seed, kind):
    g, rng = build(seed, kind, False, seed == 2)
    scramble_allocator(seed)
    live = hand_out(g, "all", rng)
    for i, d in enumerate(live):
        if rng.random() < 0.3:
            EDITS[i % len(EDITS)][1](d)
    data = list(g.edges(data=True))
    c = g.copy()
    g._vko_sync_edge_attrs_to_inner()
    assert store_texts(c) == store_texts(g)
    copied = list(c.edges(data=True))
    assert [e[:2] for e in copied] == [e[:2] for e in data]
    for (_, _, d), (_, _, dc) in zip(data, copied):
        assert dc is not d and list(dc) == list(d)
        assert all(dc[k] is d[k] for k in d)


@pytest.mark.parametrize("stored", ["int", "float"])
def test_copy_of_dicts_edited_in_place_of_one_kind(stored):
    for name, edit_one in EDITS:
        g, rng = build(4, "int", False, False)
        live = hand_out(g, "all", rng)
        if stored == "float":
            for d in live:
                d["w"] /= 4
            g._vko_sync_edge_attrs_to_inner()
            assert hand_out(g, "all", rng) == live
        for d in live[::3]:
            edit_one(d)
        c = g.copy()
        g._vko_sync_edge_attrs_to_inner()
        assert store_texts(c) == store_texts(g), name


def test_copy_of_unencodable_str_value_fails_as_the_sync():
    g, rng = build(5, "int", False, False)
    live = hand_out(g, "all", rng)
    live[40]["w"] = "\ud800"
    with pytest.raises(UnicodeEncodeError):
        g.copy()
    with pytest.raises(UnicodeEncodeError):
        g._vko_sync_edge_attrs_to_inner()


class Editor:
    """A value whose text, asked for while the copy converts its dict, edits
    two other live dicts: one met before it, one met after it."""

    def __init__(self, earlier, later):
        self.earlier, self.later = earlier, later

    def __str__(self):
        self.earlier["w"] = 77
        self.later["w"] = 99
        return "editor"


@pytest.mark.parametrize("seed", range(3))
def test_copy_takes_edits_made_by_a_conversion_as_the_entry_by_entry_sync(seed):
    g, rng = build(seed, "int", None, False)
    scramble_allocator(seed)
    live = hand_out(g, "all", rng)  # the first dicts handed out: in this order
    for i, d in enumerate(live):
        d["w"] = i
    g._vko_sync_edge_attrs_to_inner()  # every dict now equals its stored map
    assert hand_out(g, "all", rng) == live  # handed out again: the same dicts
    k = len(live) // 2
    earlier, later = live[k - 5], live[k + 5]
    before = (dict(earlier), dict(later))
    live[k]["x"] = Editor(earlier, later)
    c = g.copy()
    assert (earlier["w"], later["w"]) == (77, 99)
    # The dict met before the conversion was taken as it was; the one met
    # after it, as the conversion left it: in the copy's dicts and store.
    ends = [e[:2] for e in g.edges(data=True)]
    e_before, e_after = ends[k - 5], ends[k + 5]
    assert c.get_edge_data(*e_before) == before[0]
    assert c.get_edge_data(*e_after) == dict(before[1], w=99)
    texts = vko.get_edge_attributes_accel(c, "w")
    assert texts[e_before] == str(before[0]["w"]) and texts[e_after] == "99"
    assert vko.get_edge_attributes_accel(c, "x") == {ends[k]: "editor"}


def test_copy_of_edited_node_dicts_writes_what_the_sync_writes():
    g, rng = build(6, "mixed", False, False)
    for i, n in enumerate(g):
        g.nodes[n].update(c=i, w=i)
    scramble_allocator(6)
    dicts = [g.nodes[n] for n in g]
    for i, d in enumerate(dicts):
        if rng.random() < 0.4:
            EDITS[i % len(EDITS)][1](d)
    c = g.copy()
    g._vko_sync_attrs_to_inner()
    for name in ("c",) + NAMES:
        assert vko.get_node_attributes_accel(c, name) == vko.get_node_attributes_accel(g, name), name
    assert list(c.nodes(data=True)) == list(g.nodes(data=True))


@pytest.mark.parametrize("cls", [vko.Graph, vko.DiGraph, vko.MultiGraph, vko.MultiDiGraph], ids=lambda c: c.__name__)
def test_copy_stores_edited_node_dicts_as_inserting_them_would(cls):
    rng = random.Random(8)
    g = cls()
    g.add_nodes_from((i, {"c": i, "w": i % 4}) for i in range(90))
    g.add_edges_from((rng.randrange(90), rng.randrange(90)) for _ in range(150))
    scramble_allocator(8)
    dicts = [g.nodes[n] for n in g]
    for i, d in enumerate(dicts):
        if i % 3:
            EDITS[i % len(EDITS)][1](d)
    c = g.copy()
    rebuilt = cls()
    rebuilt.add_nodes_from(g.nodes(data=True))
    for name in ("c",) + NAMES:
        assert vko.get_node_attributes_accel(c, name) == vko.get_node_attributes_accel(rebuilt, name), name
    # (Names only: a DiGraph copy makes a plain node dict anew from its store,
    # so a NaN in it is another object.)
    assert [(n, list(d)) for n, d in c.nodes(data=True)] == [(n, list(d)) for n, d in g.nodes(data=True)]
