"""MultiGraph(rows) with keyed rows against add_edge row by row: seeded rows
with str, int and mixed keys (1, 1.0 and True name one key, "1" another), a
hot pair with repeated keys, and keys made at run time so that the rows are
their only holders."""
import random
import sys

import pytest

from quorbel_plexanth import _vko

# Keys longer than 8 bytes that share their first 8 bytes, and an 8-byte key
# that is the start of a 9-byte one: such keys differ only past a word; a
# short key and the same key with a NUL byte after it differ only in length.
SHARED_HEADS = ["long-key-0", "long-key-1", "abcdefgh", "abcdefghi", "k0\x00"]

# (u, v[, key]) rows by key kind; keys are drawn from these (None: no key).
KEY_KINDS = {
    "str": ["k0", "k1", "k2", "a-longer-key", "é", "z" * 9] + SHARED_HEADS,
    "str_or_none": ["k0", "k1", None, "a-longer-key", None],
    "int": [0, 1, 2, 7, 2**40],
    "mixed": [1, 1.0, True, "1", "k0", 0, None, (1, 2)],
}


def fresh(key):
    # A new object equal to `key`: the test can tell the first row's key by identity.
    if isinstance(key, str):
        return "".join(list(key))
    if type(key) is int and not -5 <= key <= 256:
        return int(str(key))
    if isinstance(key, float):
        return float(repr(key))
    if isinstance(key, tuple):
        return tuple(list(key))
    return key


def make_rows(kind, seed):
    rng = random.Random(seed)
    nodes = [0, 1, 2, 3, 10**6, -7, 2**40] + list(range(20, 40))
    hot = (nodes[0], nodes[4])
    rows = []
    for _ in range(rng.randrange(60, 240)):
        r = rng.random()
        u, v = (hot if r < 0.15 else hot[::-1] if r < 0.25 else
                (nodes[5], nodes[5]) if r < 0.3 else (rng.choice(nodes), rng.choice(nodes)))
        key = fresh(rng.choice(KEY_KINDS[kind]))
        rows.append((u, v) if key is None else (u, v, key))
    # rows met before, their key objects again and as new equal objects
    for row in rng.sample(rows, 12):
        rows.append(row if rng.random() < 0.5 else row[:2] + tuple(fresh(k) for k in row[2:]))
    return rows


def per_item(rows):
    G = _vko.MultiGraph()
    returned = [G.add_edge(*row[:3], **(row[3] if len(row) > 3 else {})) for row in rows]
    return G, returned


def edge_keys(G):
    return [k for _, _, k in G.edges(keys=True)]


def same_key_objects(a, b):
    # Keys the rows gave are the same objects; keys chosen for rows without
    # one are ints made apart.
    return len(a) == len(b) and all(x is y or (type(x) is int and type(y) is int and x == y) for x, y in zip(a, b))


def graph_view(G):
    return (
        [(n, type(n)) for n in G],
        [(u, v, k, type(k), dict(d)) for u, v, k, d in G._native_edge_view_list(True, True, None)],
        {n: list(G.neighbors(n)) for n in G},
        G.number_of_edges(),
    )


def probes(rows):
    # add_edge without a key (the automatic key choice) and keyed lookups that
    # 1 / 1.0 / True and "1" tell apart, on the pairs the rows name
    pairs = sorted({row[:2] for row in rows}, key=repr)[:10]
    return pairs, [0, 1, 1.0, True, "1", "k0", 2]


@pytest.mark.parametrize("kind", sorted(KEY_KINDS))
@pytest.mark.parametrize("seed", range(4))
def test_keyed_rows_match_per_item(kind, seed):
    rows = make_rows(kind, seed)
    G = _vko.MultiGraph(rows)
    H, returned = per_item(rows)
    assert graph_view(G) == graph_view(H)
    assert same_key_objects(edge_keys(G), edge_keys(H))
    # the key add_edge returned for each row names an edge of the built graph
    assert all(G.has_edge(row[0], row[1], key) for row, key in zip(rows, returned))
    pairs, keys = probes(rows)
    for u, v in pairs:
        assert [G.has_edge(u, v, k) for k in keys] == [H.has_edge(u, v, k) for k in keys]
        assert G.get_edge_data(u, v) == H.get_edge_data(u, v)
    # what both graphs do next, and the records of it
    marks = len(G.decision_records()), len(H.decision_records())
    for u, v in pairs:
        assert G.add_edge(u, v) == H.add_edge(u, v)
    assert graph_view(G) == graph_view(H)
    strip = lambda rs: [{k: v for k, v in r.items() if k != "ts_unix_ms"} for r in rs]  # noqa: E731
    assert strip(G.decision_records()[marks[0]:]) == strip(H.decision_records()[marks[1]:])


@pytest.mark.parametrize("kind", ["str", "str_or_none"])
@pytest.mark.parametrize("seed", range(3))
def test_rows_without_data_take_what_rows_with_data_take(kind, seed):
    # a last row with an empty data dict merges into an earlier edge: the
    # constructor reads the rows the way it reads rows with data, records included
    rows = make_rows(kind, seed)
    last = next(row for row in rows if len(row) == 3)
    G, D = _vko.MultiGraph(rows), _vko.MultiGraph(rows + [last + ({},)])
    assert graph_view(G) == graph_view(D)
    assert same_key_objects(edge_keys(G), edge_keys(D))
    strip = lambda rs: [(r["operation"], r["evidence"]) for r in rs]  # noqa: E731
    assert strip(G.decision_records()) == strip(D.decision_records())
    assert [r["operation"] for r in G.decision_records()] == [
        "extend_nodes_with_attrs_unrecorded", "extend_keyed_edges_with_attrs_unrecorded"]


@pytest.mark.parametrize("tail", [[], [(1, 2, 5)], [(1, 2, "k", {"w": 1})], [(1.5, 2, "k")]])
def test_key_object_references_follow_the_graph(tail):
    # keys made at run time: the graph holds one reference per edge that shows
    # the key, none for a repeated key or a declined read, and lets all go
    keys = ["".join(["key", str(i % 7)]) for i in range(40)]
    rows = [(i % 5, (i * 3) % 11, keys[i]) for i in range(40)] + list(tail)
    def refs():
        return [sys.getrefcount(keys[i]) for i in range(len(keys))]  # no zip: its result tuple holds one

    before = refs()
    G = _vko.MultiGraph(rows)
    H = per_item(rows)[0]
    by_both = [r - b for r, b in zip(refs(), before)]
    del H
    by_ctor = [r - b for r, b in zip(refs(), before)]
    assert [2 * h for h in by_ctor] == by_both  # G and H hold them alike
    assert sum(by_ctor) == sum(1 for k in edge_keys(G) if isinstance(k, str) and k.startswith("key"))
    del G
    assert refs() == before


@pytest.mark.parametrize("cls", [_vko.MultiGraph, _vko.MultiDiGraph])
@pytest.mark.parametrize("seed", range(3))
@pytest.mark.parametrize("small_ints, large_ints", [(300, 20), (40, 2), (6, 2)])
def test_large_keyed_batches_match_per_item(cls, seed, small_ints, large_ints):
    # past a thousand rows the pairs met once are told apart before grouping:
    # many distinct pairs, some met again with new and repeated keys, both
    # ways; with fewer nodes most pairs repeat and every row is grouped
    rng = random.Random(seed)
    nodes = list(range(small_ints)) + [10**9 + i for i in range(large_ints)]
    rows = []
    for _ in range(3000):
        u, v = rng.choice(nodes), rng.choice(nodes)
        kind = rng.random()
        rows.append((u, v) if kind < 0.2 else (u, v, fresh(rng.choice(["k0", "k1", "k2"] + SHARED_HEADS))))
    for row in rng.sample(rows, 600):
        rows.append(row[1::-1] + row[2:] if rng.random() < 0.5 else row)
    G, H = cls(rows), cls()
    for row in rows:
        H.add_edge(*row)
    assert graph_view(G) == graph_view(H)
    assert same_key_objects(edge_keys(G), edge_keys(H))
    if cls is _vko.MultiDiGraph:  # the attributed stage numbers each pair's arcs alike
        data = [(u, v, {"i": i}) for i, (u, v, *_) in enumerate(rows)]
        assert graph_view(cls(data)) == graph_view(per_item_rows(cls, data))


def per_item_rows(cls, rows):
    G = cls()
    for u, v, d in rows:
        G.add_edge(u, v, **d)
    return G
