"""The multigraph constructors' exact int / str keyed stage and the
MultiDiGraph fresh attributed stage on seeded random rows: hot pairs with many
parallel edges and keys, both orientations, self-loops, wide int nodes and
repeated keys, against the per-item path."""
import pickle
import random

import pytest

from quorbel_plexanth import _vko

CLASSES = {"MultiGraph": _vko.MultiGraph, "MultiDiGraph": _vko.MultiDiGraph}
NODES = {"small": list(range(8)), "wide": [3, -1, 2**40, 10**6, 0, -(2**63), 2**63 - 1]}


def per_item(cls, rows):
    G = cls()
    for row in rows:
        if len(row) == 2:
            G.add_edge(row[0], row[1])
        elif len(row) == 3 and isinstance(row[2], dict):
            G.add_edge(row[0], row[1], **row[2])
        elif len(row) == 3:
            G.add_edge(row[0], row[1], row[2])
        else:
            G.add_edge(row[0], row[1], row[2], **row[3])
    return G


def state(G):
    edges = G._native_edge_view_list(True, True, None)
    return (
        [(n, type(n)) for n in G],
        [(u, v, k, type(k), list(d.items())) for u, v, k, d in edges],
        {n: list(G.neighbors(n)) for n in G},
        G.number_of_edges(),
        [(k, type(k)) for k in G.get_edge_data(*edges[0][:2])] if edges else None,
    )


def assert_first_key_objects(cls, G, rows):
    # each str key shows the very object of the first row that named it
    first = {}
    for u, v, *rest in rows:
        if rest and isinstance(rest[0], str):
            pair = (u, v) if cls == "MultiDiGraph" else (min(u, v), max(u, v))
            first.setdefault((pair, rest[0]), rest[0])
    for u, v, k in G.edges(keys=True):
        if isinstance(k, str):
            pair = (u, v) if cls == "MultiDiGraph" else (min(u, v), max(u, v))
            assert k is first[(pair, k)]


def random_rows(rng, nodes, shape, count):
    # A hot pair takes a quarter of the rows, with up to 30 distinct keys:
    # both the short scan and the table of a pair's keys are met.
    hot = (nodes[0], nodes[1])
    keys = ["k%d" % i for i in range(30)] + ["", "é", "k0"]
    rows = []
    for i in range(count):
        u, v = (hot if rng.random() < 0.5 else hot[::-1]) if rng.random() < 0.25 else (rng.choice(nodes), rng.choice(nodes))
        r = rng.random()
        if shape == "pairs" or r < 0.3:
            rows.append((u, v))
        elif shape == "keyed" or r < 0.7:
            key = rng.choice(keys) or "z"
            rows.append((u, v, key))
        else:
            rows.append((u, v, rng.choice(keys), {"w": rng.randrange(5), "i": i} if rng.random() < 0.7 else {}))
    return rows


@pytest.mark.parametrize("cls", sorted(CLASSES))
@pytest.mark.parametrize("nodes", sorted(NODES))
@pytest.mark.parametrize("shape", ["pairs", "keyed", "mixed"])
@pytest.mark.parametrize("seed", range(3))
def test_keyed_stage_matches_per_item(cls, nodes, shape, seed):
    rng = random.Random(seed)
    rows = random_rows(rng, NODES[nodes], shape, rng.randrange(40, 200))
    C = CLASSES[cls]
    G, H = C(rows), per_item(C, rows)
    assert state(G) == state(H)
    assert state(C(tuple(rows))) == state(H)
    assert_first_key_objects(cls, G, rows)
    # the stage took the list in bulk store calls
    ops = [r["operation"] for r in G.decision_records()]
    assert ops and all(op.startswith("extend_") for op in ops)
    # the data a later row of a key merged stays live and separate per graph
    if G.number_of_edges():
        u, v, k, d = G._native_edge_view_list(True, True, None)[0]
        d["extra"] = 1
        assert G.get_edge_data(u, v, k)["extra"] == 1
        assert "extra" not in C(rows).get_edge_data(u, v, k)


@pytest.mark.parametrize("seed", range(4))
def test_fresh_attributed_stage_with_hot_pairs_matches_per_item(seed):
    rng = random.Random(seed)
    nodes = NODES["wide" if seed % 2 else "small"]
    rows = [(nodes[0], nodes[1], {"weight": rng.random()}) if rng.random() < 0.3 else
            (rng.choice(nodes), rng.choice(nodes), {"weight": rng.random()}) for _ in range(rng.randrange(20, 150))]
    G = _vko.MultiDiGraph(rows)
    assert [r["operation"] for r in G.decision_records()] == ["extend_fresh_index_keyed_edges_with_attrs_unrecorded"]
    assert state(G) == state(per_item(_vko.MultiDiGraph, rows))


@pytest.mark.parametrize("at", [0, 3, 9])
def test_multigraph_stage_keeps_rows_read_before_a_list_is_emptied(at):
    # the data of row `at` empties the input list when read: the rows read
    # up to it stay whole (key objects included), the rest is not read
    rows = []

    class Emptying(dict):
        # dict.update reads such a mapping through keys(), which empties the list
        __iter__ = lambda self: iter(self.keys())  # noqa: E731

        def keys(self):
            rows.clear()
            return dict.keys(self)

    keys = ["".join(["key", str(i)]) for i in range(12)]  # built at run time: only the rows hold them
    rows[:] = [(10**6 + i, 10**6 + i + 1, keys[i]) for i in range(12)]
    rows[at] = rows[at] + (Emptying(x=at),)
    expected = [(10**6 + i, 10**6 + i + 1, "key%d" % i, {"x": at} if i == at else {}) for i in range(at + 1)]
    del keys
    G = _vko.MultiGraph(rows)
    assert sorted(G._native_edge_view_list(True, True, None)) == expected


@pytest.mark.parametrize("cls", sorted(CLASSES))
def test_keyed_stage_declines_unreadable_rows_whole(cls):
    C = CLASSES[cls]
    # a bool endpoint, a float and an int key past the first rows: the general path takes all
    for bad in [(True, 1), (1.0, 2), (1, 2, 5)]:
        rows = [(i, i + 1, "k") for i in range(20)] + [bad]
        assert state(C(rows)) == state(per_item(C, rows))


# Rows that end a leading run of int pairs and str keyed triples: the stage
# goes on with them (keyed, with data), or the whole list goes to the
# general path.
ODD_ROWS = {
    "keyed": (3, 0, "k1"),
    "keyed_data": (0, 3, "k1", {"w": 2}),
    "bool": (True, 2),
    "wide": (2**70, 1),
    "float": (2.5, 1),
    "short_data": (1, 2, {"w": 1}),
    "empty_key": (1, 2, ""),  # no key: an empty str updates the data by nothing
    "surrogate_key": (1, 2, "\ud800"),
    "int_key": (1, 2, 5),
}


@pytest.mark.parametrize("cls", sorted(CLASSES))
@pytest.mark.parametrize("odd", sorted(ODD_ROWS))
@pytest.mark.parametrize("seed", range(4))
def test_pair_run_then_other_rows_matches_per_item(cls, odd, seed):
    # pairs (with str keyed triples for odd seeds) with repeats, self-loops
    # and 64-bit wide values, one other row at the start, inside the run or
    # last, then rows naming earlier nodes again
    rng = random.Random(seed)
    nodes = NODES["wide"] + list(range(40))
    rows = []
    for _ in range(rng.randrange(30, 120)):
        u = rng.choice(nodes)
        row = (u, u) if rng.random() < 0.1 else (u, rng.choice(nodes))
        rows.append(row + (rng.choice(["k0", "k1", "é"]),) if seed % 2 and rng.random() < 0.6 else row)
    rows += rng.sample(rows, 10)
    at = rng.choice([0, rng.randrange(len(rows)), len(rows)])
    rows.insert(at, ODD_ROWS[odd])
    C = CLASSES[cls]
    expected = state(per_item(C, [r[:2] if r == (1, 2, "") else r for r in rows]))
    assert state(C(rows)) == expected
    assert state(C(tuple(rows))) == expected


# The batch records of a constructor that took a list of int pairs whole.
PAIR_RECORDS = {
    "MultiGraph": lambda nodes, edges: [("extend_nodes_with_attrs_unrecorded", [("batch_node_count", str(nodes))]),
                                        ("extend_keyed_edges_with_attrs_unrecorded", [("batch_edge_count", str(edges))])],
    "MultiDiGraph": lambda nodes, edges: [("extend_keyed_edges_with_attrs_unrecorded", [("batch_edge_count", str(edges))])],
}


@pytest.mark.parametrize("cls", sorted(CLASSES))
@pytest.mark.parametrize("seed", range(4))
def test_int_pair_lists_match_per_item_with_batch_records(cls, seed):
    # int pairs alone: hot pairs with many parallel edges, self-loops, values
    # past the table of small ones, negative and 64-bit wide values
    rng = random.Random(seed)
    nodes = NODES["wide"] + rng.sample(range(10**6), 30) + list(range(20))
    hot = (nodes[1], nodes[2])
    rows = []
    for _ in range(rng.randrange(50, 300)):
        r = rng.random()
        u = rng.choice(nodes)
        rows.append(hot if r < 0.2 else hot[::-1] if r < 0.3 else (u, u) if r < 0.4 else (u, rng.choice(nodes)))
    C = CLASSES[cls]
    expected = state(per_item(C, rows))
    records = PAIR_RECORDS[cls](len({n for row in rows for n in row}), len(rows))
    for shaped in (rows, tuple(rows)):
        G = C(shaped)
        assert state(G) == expected
        assert all(type(k) is int for *_, k in G.edges(keys=True))
        assert [(r["operation"], [(e["signal"], e["observed_value"]) for e in r["evidence"]])
                for r in G.decision_records()] == records


# ---------------------------------------------------------------------------
# Indexed batches over a graph that already holds nodes: when the batch's
# nodes are the graph's last ones in the order the batch meets them, the
# store finds them by position; otherwise by name. Both give what the
# per-item path gives.


def first_seen(rows):
    return list(dict.fromkeys(n for row in rows for n in row[:2]))


# name: the nodes put in before the batch, from the batch's nodes in the
# order it meets them (and whether one of them is then removed)
PREPARED_NODES = {
    "same order": lambda order: (order, None),
    "other order": lambda order: (order[::-1], None),
    "more nodes first": lambda order: ([-5, -6] + order, None),
    "some of them": lambda order: (order[: len(order) // 2], None),
    "after a removal": lambda order: ([-7] + order, -7),
}

BATCHES = {
    "pairs": (lambda rng, i, u, v: (u, v), "_try_add_edges_from_batch"),
    # (every key once: the keyed batch declines a repeated one)
    "keys": (lambda rng, i, u, v: (u, v, rng.choice([f"k{i}", i])), "_native_add_keyed_edges_no_data"),
    "data": (lambda rng, i, u, v: (u, v, {"w": rng.randrange(4)}), "_try_add_attr_edges_from_batch"),
}


@pytest.mark.parametrize("prepared", sorted(PREPARED_NODES))
@pytest.mark.parametrize("batch", sorted(BATCHES))
@pytest.mark.parametrize("seed", range(3))
def test_batches_over_held_nodes_match_per_item(prepared, batch, seed):
    rng = random.Random(seed)
    row_of, method = BATCHES[batch]
    nodes = NODES["wide"] + list(range(12))
    hot = (nodes[0], nodes[8])
    rows = []
    for i in range(rng.randrange(20, 80)):
        u, v = hot if rng.random() < 0.3 else (rng.choice(nodes), rng.choice(nodes))
        rows.append(row_of(rng, i, u, v))
    held, gone = PREPARED_NODES[prepared](first_seen(rows))

    def prepared_graph():
        G = _vko.MultiGraph()
        G.add_nodes_from(held)
        if gone is not None:
            G.remove_node(gone)
        return G

    G = prepared_graph()
    taken = getattr(G, method)(rows)
    assert taken is True
    H = prepared_graph()
    for row in rows:
        if len(row) == 3 and isinstance(row[2], dict):
            H.add_edge(row[0], row[1], **row[2])
        else:
            H.add_edge(*row)
    assert state(G) == state(H)
    assert G.__getstate__()["edges"] == H.__getstate__()["edges"]
    assert state(pickle.loads(pickle.dumps(G))) == state(H)
    # the batch files one record for the edges it made, after those of the nodes
    assert [e["observed_value"] for e in G.decision_records()[-1]["evidence"]] == [str(G.number_of_edges())]


# ---------------------------------------------------------------------------
# Batches large enough that the stage picks the rows that may repeat a pair
# (and, for MultiGraph, a pair and key) before grouping them.

LONG_KEYS = ["a key longer than eight bytes %d" % i for i in range(3)]  # one first eight bytes


def large_rows(rng, shape):
    n = 40 if shape == "few nodes" else 2000
    rows = [(rng.randrange(n), rng.randrange(n)) for _ in range(1500)]
    if shape == "repeats under other keys":  # every pair again, each row its own key
        rows += rows[:500]
        return [(u, v, "k%d" % (i % 3)) for i, (u, v) in enumerate(rows)]
    if shape == "repeated keys":  # some rows name a key of their pair again, either way round
        keyed = [(u, v, "k%d" % (i % 3)) for i, (u, v) in enumerate(rows)]
        return keyed + [(v, u, k) if rng.random() < 0.5 else (u, v, k) for u, v, k in rng.sample(keyed, 400)]
    if shape == "long keys":
        rows += rows[:600]
        return [(u, v, rng.choice(LONG_KEYS)) for u, v in rows]
    if shape == "keyless among keyed":
        rows += rows[:600]
        return [(u, v) if rng.random() < 0.3 else (u, v, rng.choice(["k0", "k1"])) for u, v in rows]
    if shape == "with data":
        rows += rows[:600]
        return [(u, v, rng.choice(["k0", "k1"]), {"w": i}) if rng.random() < 0.2 else (u, v, rng.choice(["k0", "k1"]))
                for i, (u, v) in enumerate(rows)]
    assert shape == "few nodes"  # most pairs met many times
    return [(u, v, rng.choice(["k0", "k1", "k2", "k3"])) for u, v in rows]


LARGE_SHAPES = ["repeats under other keys", "repeated keys", "long keys", "keyless among keyed", "with data",
                "few nodes"]


@pytest.mark.parametrize("cls", sorted(CLASSES))
@pytest.mark.parametrize("shape", LARGE_SHAPES)
@pytest.mark.parametrize("seed", range(2))
def test_large_keyed_batches_match_per_item(cls, shape, seed):
    rng = random.Random(seed)
    # key objects made at run time, as a caller's are: identity tells them apart
    rows = [row[:2] + ("".join(row[2]),) + row[3:] if len(row) > 2 else row for row in large_rows(rng, shape)]
    C = CLASSES[cls]
    G = C(rows)
    assert state(G) == state(per_item(C, rows))
    assert [r["operation"] for r in G.decision_records()][-1].startswith("extend_")
    assert_first_key_objects(cls, G, rows)
    assert state(pickle.loads(pickle.dumps(G))) == state(G)


class HashRefused(str):
    def __hash__(self):
        raise ValueError("no hash")


class EqRefused(str):
    __hash__ = str.__hash__

    def __eq__(self, other):
        raise ValueError("no eq")


# Rows ending a large keyed batch that the stage does not take: the whole
# list goes the general way. Keys equal across types name one edge, as
# row-by-row insertion gives; a row the walk refuses, or a key whose hash
# raises, makes the constructor raise (the graph is dropped).
LATE_ROWS = {
    "int key": ((1, 2, 1), None),
    "float key": ((1, 2, 1.0), None),
    "bool key": ((1, 2, True), None),
    "eq refused": ((1, 2, EqRefused("k0")), None),
    "hash refused": ((1, 2, HashRefused("k0")), "Input is not a valid edge list"),
    "too long": ((1, 2, "k0", {}, 5), "Input is not a valid edge list"),
    "one item": ((1,), "Input is not a valid edge list"),
}


@pytest.mark.parametrize("cls", sorted(CLASSES))
@pytest.mark.parametrize("late", sorted(LATE_ROWS))
def test_large_keyed_batch_with_a_late_other_row(cls, late):
    rng = random.Random(7)
    row, error = LATE_ROWS[late]
    rows = [(rng.randrange(50), rng.randrange(50), "k%d" % rng.randrange(3)) for _ in range(1500)]
    rows += [(1, 2, 1.0), (2, 1, True), (1, 2, 1), (2, 1, "k0"), row]
    C = CLASSES[cls]
    if error:
        with pytest.raises(_vko.PlexanthError, match=error):
            C(rows)
    else:
        assert state(C(rows)) == state(per_item(C, rows))
