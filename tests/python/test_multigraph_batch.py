"""Batch construction and batch adders of MultiGraph against the per-edge path."""

import json
import random

import pytest

from quorbel_plexanth import _vko

M = _vko.MultiGraph


def rows_of(kind, seed, count=60):
    rng = random.Random(seed)
    ints = list(range(12))
    pool = {
        "int": ints,
        "str": [f"n{i}" for i in range(12)],
        "mixed": ints[:6] + ["a", "b", (1, 2), 2.5],
        "bigint": [-5, -1, 3, 7, 2**40, 2**62, 10**6],
    }.get(kind, ints)
    rows = []
    for i in range(count):
        u, v = rng.choice(pool), rng.choice(pool)
        if kind == "keyed":
            rows.append((u, v, rng.choice(["k0", "k1", "x"])))
        elif kind == "keyed_data":
            key = rng.choice(["k0", "k1"])
            rows.append((u, v, key, {"w": rng.randint(0, 4)}) if rng.random() < 0.5 else (u, v, key))
        elif kind == "keyed_mixed":
            r = rng.random()
            rows.append((u, v, "k") if r < 0.3 else (u, v, "k", {"i": i}) if r < 0.5 else (u, v))
        else:
            rows.append((u, v))
    return rows


def per_edge(rows, G=None):
    G = M() if G is None else G
    for row in rows:
        if len(row) == 2:
            G.add_edge(*row)
        elif len(row) == 3 and isinstance(row[2], dict):
            G.add_edge(row[0], row[1], **row[2])
        elif len(row) == 3:
            G.add_edge(*row)
        else:
            G.add_edge(row[0], row[1], row[2], **row[3])
    return G


def snapshot(G):
    edges = G._native_edge_view_list(True, True, None)
    return (
        [(n, type(n)) for n in G],
        [(u, v, k, type(k), d) for u, v, k, d in edges],
        {n: G.neighbors(n) for n in G},
        G.number_of_edges(),
    )


KINDS = ["int", "bigint", "str", "mixed", "keyed", "keyed_data", "keyed_mixed"]


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("seed", range(4))
def test_constructor_matches_per_edge(kind, seed):
    rows = rows_of(kind, seed)
    assert snapshot(M(rows)) == snapshot(per_edge(rows))
    assert snapshot(M(tuple(rows))) == snapshot(per_edge(rows))


def test_constructor_batch_counters_and_lazy_dicts():
    rows = [(0, 1, "a"), (0, 1), (1, 0, "a", {"w": 1}), (2, 3)] * 3
    G = M(rows)
    assert (G.nodes_seq, G.edges_seq) == (1, 1)
    kd = G.get_edge_data(0, 1)
    assert kd == {"a": {"w": 1}, 1: {}, 2: {}, 3: {}}
    # a live dict made on request is the one every later read returns
    assert G.get_edge_data(0, 1, 1) is G.get_edge_data(0, 1, 1)
    G.get_edge_data(0, 1, 1)["c"] = 2
    assert G.get_edge_data(1, 0) == {"a": {"w": 1}, 1: {"c": 2}, 2: {}, 3: {}}


def attributed_rows(kind, seed, count=40):
    rng = random.Random(seed)
    rows = []
    for u, v in rows_of(kind, seed, count):
        rows.append((u, v, {"w": rng.randint(0, 3), "s": "x"}) if rng.random() < 0.5 else (u, v))
    return rows


def per_edge_global(rows, attr):
    G = M()
    for row in rows:
        G.add_edge(row[0], row[1], **{**attr, **(row[2] if len(row) == 3 else {})})
    return G


@pytest.mark.parametrize("kind", ["int", "str", "mixed"])
@pytest.mark.parametrize("seed", range(3))
def test_plain_batch_matches_per_edge(kind, seed):
    rows = rows_of(kind, seed)
    G = M()
    G.add_node("iso")
    n0 = G.nodes_seq
    assert G._try_add_edges_from_batch(rows) is True
    ref = per_edge(rows)
    H = M()
    H.add_node("iso")
    for row in rows:
        H.add_edge(*row)
    assert snapshot(G) == snapshot(H)
    assert G.edges_seq == len(rows)
    assert G.nodes_seq - n0 == H.nodes_seq - n0
    assert decision_ops(G) == ["add_node", "extend_keyed_edges_with_attrs_unrecorded"]
    assert snapshot(M(rows)) == snapshot(ref)


@pytest.mark.parametrize("attr", [None, {}, {"color": "red", "w": 9}])
@pytest.mark.parametrize("kind", ["int", "str", "mixed"])
def test_attr_batch_matches_per_edge(kind, attr):
    rows = attributed_rows(kind, 7)
    G = M()
    assert G._try_add_attr_edges_from_batch(rows, attr) is True
    H = per_edge_global(rows, attr or {})
    assert snapshot(G) == snapshot(H)
    assert (G.nodes_seq, G.edges_seq) == (H.nodes_seq, len(rows))
    # live dicts are new dicts, never the caller's
    for row in rows:
        if len(row) == 3:
            assert all(d is not row[2] for d in G.get_edge_data(row[0], row[1]).values())
    assert snapshot(M(rows)) == snapshot(per_edge_global(rows, {}))


PAIRS8 = [(i, i + 1) for i in range(8)]


@pytest.mark.parametrize(
    "setup, rows, attr",
    [
        (None, PAIRS8[:7], None),
        (None, PAIRS8 + [(1, True)], None),
        (None, PAIRS8 + [(1, 1.0)], None),
        (None, PAIRS8 + [(1, 2, 3)], None),
        (None, PAIRS8 + [[1, 2]], None),
        (None, PAIRS8 + [(1, [2])], None),
        ("edge", PAIRS8, None),
        (None, PAIRS8 + [(1, 2, {"w": None})], {}),
        (None, PAIRS8 + [(1, 2, {"__vko_incompatible_x": 1})], {}),
        (None, PAIRS8, {"w": [1]}),
        (None, iter(PAIRS8), None),
    ],
)
@pytest.mark.parametrize("method", ["_try_add_edges_from_batch", "_try_add_attr_edges_from_batch"])
def test_batches_decline_without_change(setup, rows, attr, method):
    G = M()
    G.add_node(True)
    if setup == "edge":
        G.add_edge(20, 21)
    before = (snapshot(G), G.nodes_seq, G.edges_seq)
    args = (rows,) if method == "_try_add_edges_from_batch" else (rows, attr)
    assert getattr(G, method)(*args) is False
    assert (snapshot(G), G.nodes_seq, G.edges_seq) == before


def test_batch_keys_across_orientation_and_self_loops():
    G = M()
    assert G._try_add_edges_from_batch([(1, 2), (2, 1), (1, 2), (3, 3)] * 2) is True
    assert list(G.get_edge_data(1, 2)) == [0, 1, 2, 3, 4, 5]
    assert list(G.get_edge_data(3, 3)) == [0, 1]


def test_attr_batch_global_attr_type_and_clear_edges():
    G = M()
    with pytest.raises(TypeError):
        G._try_add_attr_edges_from_batch(PAIRS8, 5)
    assert len(G) == 0
    G.add_edge(0, 1, "k", w=1)
    G.clear_edges()
    assert G._try_add_edges_from_batch(PAIRS8) is True
    assert G.get_edge_data(0, 1) == {0: {}}


# ---------------------------------------------------------------------------
# Single-edge and integer-node fast paths


@pytest.mark.parametrize(
    "method", ["_fast_add_explicit_int_edge", "_fast_add_explicit_str_edge", "fast_add_explicit_fresh_int_endpoint_edge"]
)
@pytest.mark.parametrize("key", [7, 0, "k", True, False, -1, 2.5])
def test_fast_edge_matches_add_edge(method, key):
    G, H = M(), M()
    assert getattr(G, method)(0, 1, key) is key
    assert H.add_edge(0, 1, key) == key
    assert snapshot(G) == snapshot(H)
    assert G.nodes_seq == 1 and G.edges_seq == 1
    assert [type(k) for k in G.get_edge_data(1, 0)] == [type(key)]
    # a second edge on the pair, either way round, is declined
    before = (snapshot(G), G.nodes_seq, G.edges_seq)
    assert getattr(G, method)(1, 0, 3) is None
    assert (snapshot(G), G.nodes_seq, G.edges_seq) == before


@pytest.mark.parametrize("u, v, served", [(True, 2, True), (1.5, 2, False), ("1", 2, False), (2**70, 1, False)])
def test_fast_edge_endpoints(u, v, served):
    G = M()
    assert (G._fast_add_explicit_int_edge(u, v, 0) is not None) == served
    assert len(G) == (2 if served else 0)


def test_fast_edge_display_conflict_declines():
    G = M()
    G.add_node(True)
    assert G._fast_add_explicit_int_edge(1, 2, 0) is None
    assert list(G) == [True]
    assert G._fast_add_explicit_int_edge(True, 2, 0) == 0
    assert list(G) == [True, 2]


@pytest.mark.parametrize(
    "start, nodes, expected, seq",
    [
        ([], [3, 1, 3], [3, 1], 3),
        ([1.0], [1, 2], [1.0, 2], 2),
        ([], range(4), [0, 1, 2, 3], 4),
    ],
)
def test_fast_int_nodes(start, nodes, expected, seq):
    G = M()
    for n in start:
        G.add_node(n)
    s0 = G.nodes_seq
    assert G._fast_add_int_nodes(nodes) is None
    assert [(n, type(n)) for n in G] == [(n, type(n)) for n in expected]
    assert G.nodes_seq - s0 == seq


@pytest.mark.parametrize("nodes, error", [([1, True], TypeError), ([1, 2**64], OverflowError), ([1, 2.0], TypeError)])
def test_fast_int_nodes_refusals_change_nothing(nodes, error):
    G = M()
    with pytest.raises(error):
        G._fast_add_int_nodes(nodes)
    assert len(G) == 0 and G.nodes_seq == 0


# ---------------------------------------------------------------------------
# Keyed batches without data


def keyed_rows(kind, seed, count=40):
    rng = random.Random(seed)
    rows = []
    for i, (u, v) in enumerate(rows_of(kind, seed, count)):
        if kind == "prefix":
            u, v = i // 2, i // 2 + 1 if i % 2 else i // 2
        key = f"k{i}" if kind in ("int", "prefix") else rng.choice([i, f"s{i}", (i, "t"), 0, 1])
        rows.append((u, v, key))
    if kind not in ("int", "prefix"):
        seen, unique = set(), []
        for u, v, k in rows:  # one key per pair: repeats go to the per-edge path
            if (frozenset((u, v)), k) not in seen:
                seen.add((frozenset((u, v)), k))
                unique.append((u, v, k))
        rows = unique
    return rows


@pytest.mark.parametrize(
    "method, kind",
    [
        ("_try_add_str_keyed_edges_from_batch", "int"),
        ("_try_add_str_keyed_edges_from_batch", "prefix"),
        ("try_add_fresh_int_prefix_str_keyed_edges_from_batch", "prefix"),
        ("_native_add_keyed_edges_no_data", "int"),
        ("_native_add_keyed_edges_no_data", "str"),
        ("_native_add_keyed_edges_no_data", "mixed"),
    ],
)
@pytest.mark.parametrize("seed", range(3))
def test_keyed_batches_match_per_edge(method, kind, seed):
    rows = keyed_rows(kind, seed)
    G = M()
    assert getattr(G, method)(rows) is True
    H = per_edge(rows)
    assert snapshot(G) == snapshot(H)
    assert G.edges_seq == len(rows)
    assert G.nodes_seq == (len(G) if kind == "prefix" else H.nodes_seq)


def test_prefix_loader_declines_unordered_nodes_own_path_serves():
    rows = [(1, 0, "a")] + [(i, i + 1, "b") for i in range(1, 8)]
    G = M()
    assert G.try_add_fresh_int_prefix_str_keyed_edges_from_batch(rows) is False
    assert len(G) == 0
    assert G._try_add_str_keyed_edges_from_batch(rows) is True
    assert list(G)[:2] == [1, 0]


T8 = [(i, i + 1, "k") for i in range(8)]


@pytest.mark.parametrize(
    "method, start, rows",
    [
        ("_try_add_str_keyed_edges_from_batch", None, T8[:7]),
        ("_try_add_str_keyed_edges_from_batch", None, T8 + [(0, 1, "k")]),
        ("_try_add_str_keyed_edges_from_batch", None, T8 + [(1, 0, "k")]),
        ("_try_add_str_keyed_edges_from_batch", None, T8 + [(0, 9, "")]),
        ("_try_add_str_keyed_edges_from_batch", None, T8 + [(True, 9, "x")]),
        ("_try_add_str_keyed_edges_from_batch", None, tuple(T8)),
        ("_try_add_str_keyed_edges_from_batch", "edge", T8),
        ("_native_add_keyed_edges_no_data", None, [(1, 2, 1), (2, 1, 1.0)]),
        ("_native_add_keyed_edges_no_data", None, [(1, 2, [])]),
        ("_native_add_keyed_edges_no_data", None, [(None, 2, 0)]),
        ("_native_add_keyed_edges_no_data", "true", [(1, 2, 0)]),
        ("_native_add_keyed_edges_no_data", None, [(1, 2)]),
    ],
)
def test_keyed_batches_decline_without_change(method, start, rows):
    G = M()
    if start == "edge":
        G.add_edge(20, 21)
    elif start == "true":
        G.add_node(True)
    before = (snapshot(G), G.nodes_seq, G.edges_seq)
    assert getattr(G, method)(rows) is False
    assert (snapshot(G), G.nodes_seq, G.edges_seq) == before


def test_native_keyed_small_batches_and_display_keys():
    G = M()
    assert G._native_add_keyed_edges_no_data([]) is True and len(G) == 0
    assert G._native_add_keyed_edges_no_data([(0, 1, 0), (1, 0, 1), (2, 3, 5)]) is True
    assert [(type(k), k) for k in G.get_edge_data(0, 1)] == [(int, 0), (int, 1)]
    assert list(G.get_edge_data(2, 3)) == [5]
    assert G.has_edge(2, 3, 5) and not G.has_edge(2, 3, 0)


# ---------------------------------------------------------------------------
# Node batches


def decision_ops(G):
    log = json.loads(G.__getstate__()["runtime_policy"])["decision_log"]["records"]
    return [r["operation"] for r in log]


@pytest.mark.parametrize("seed", range(3))
def test_node_batch_matches_per_node(seed):
    rng = random.Random(seed)
    pool = list(range(20)) + ["a", "b", (1, 2), 2.5]
    rng.shuffle(pool)
    items = []
    for n in pool:
        r = rng.random()
        items.append((n, {"color": "red", "size": rng.randint(0, 3)}) if r < 0.3 else (n, {"w": 1.5}) if r < 0.6 else n)
    G = M()
    assert G._try_add_nodes_from_batch(items) is True
    H = M()
    for it in items:
        if isinstance(it, tuple) and len(it) == 2 and isinstance(it[1], dict):
            H.add_node(it[0], **it[1])
        else:
            H.add_node(it)
    assert [(n, type(n)) for n in G] == [(n, type(n)) for n in H]
    assert G.__getstate__()["nodes"] == H.__getstate__()["nodes"]
    assert G.nodes_seq == len(items)
    assert decision_ops(G) == ["extend_nodes_with_attrs_unrecorded"]


@pytest.mark.parametrize(
    "start, items",
    [
        (None, list(range(7))),
        (None, list(range(8)) + [3]),
        (None, list(range(8)) + [(3, {"x": 1})]),
        (None, list(range(2, 9)) + [1, True]),
        (None, list(range(8)) + [(9, {"x": None})]),
        (None, list(range(8)) + [[9]]),
        ("node", list(range(10, 18))),
        ("edge", list(range(10, 18))),
    ],
)
def test_node_batch_declines_without_change(start, items):
    G = M()
    if start == "node":
        G.add_node(0)
    elif start == "edge":
        G.add_edge(0, 1)
    before = (list(G), G.nodes_seq)
    assert G._try_add_nodes_from_batch(items) is False
    assert (list(G), G.nodes_seq) == before


def test_node_batch_pair_node_and_dicts():
    items = [(i, 2) for i in range(8)]
    G = M()
    assert G._try_add_nodes_from_batch(items) is True
    assert list(G) == items


# ---------------------------------------------------------------------------
# Keyed quadruples of exact ints through the attributed batch


def quad_rows(seed, count=30):
    rng = random.Random(seed)
    rows, seen = [], set()
    for u, v in rows_of("int", seed, count):
        k = rng.choice([0, 1, 5, 2**63])
        if (frozenset((u, v)), k) in seen:
            continue
        seen.add((frozenset((u, v)), k))
        rows.append((u, v, k, {"w": rng.randint(0, 3)} if rng.random() < 0.5 else {}))
    return rows


@pytest.mark.parametrize("seed", range(3))
@pytest.mark.parametrize("existing", [False, True])
def test_int_quad_batch_matches_per_edge(seed, existing):
    rows = quad_rows(seed)
    G, H = M(), M()
    if existing:
        for X in (G, H):
            X._fast_add_int_nodes(range(12))
    n0 = G.nodes_seq
    assert G._try_add_attr_edges_from_batch(rows) is True
    for u, v, k, d in rows:
        H.add_edge(u, v, k, **d)
    assert snapshot(G) == snapshot(H)
    assert G.edges_seq == len(rows)
    assert G.nodes_seq - n0 == (0 if existing else H.nodes_seq - n0)
    if not existing:
        assert snapshot(M(rows)) == snapshot(H)


@pytest.mark.parametrize(
    "rows",
    [
        [(i, i + 1, -1, {}) for i in range(8)],
        [(i, i + 1, 5, {}) for i in range(7)] + [(True, 9, 5, {})],
        [(i, i + 1, 5, {}) for i in range(7)] + [(1, 2, 0, {}), (2, 1, 0, {})],
    ],
)
def test_int_quad_batch_declines(rows):
    G = M()
    assert G._try_add_attr_edges_from_batch(rows) is False
    assert len(G) == 0 and (G.nodes_seq, G.edges_seq) == (0, 0)


def test_int_quad_batch_on_existing_nodes_needs_every_endpoint():
    G = M()
    G._fast_add_int_nodes(range(8))
    assert G._try_add_attr_edges_from_batch([(i, i + 1, 5, {}) for i in range(8)]) is False
    assert G._try_add_attr_edges_from_batch([(i, i + 1, 5, {}) for i in range(7)] + [(0, 7, 5, {})]) is True
    assert G.nodes_seq == 8 and list(G.get_edge_data(0, 1)) == [5]


def distinct_str(text):
    """An equal str that is not the same object."""
    return "".join(list(text))


@pytest.mark.parametrize(
    "rows",
    [
        # byte order of the node keys ("10" < "2") differs from first appearance
        [(2, 10), (10, 2, "k"), (2, 10, "k", {"w": 1}), (10, 2), (2, 10, "k")] * 3,
        # equal key texts in distinct objects, non-ASCII and empty keys, self-loops
        [(0, 1, "é"), (1, 0, distinct_str("é")), (0, 1, "", {"a": 1}), (1, 0, distinct_str(""), {"b": 2}),
         (3, 3, "x"), (3, 3, distinct_str("x"), {"c": 3}), (3, 3)] * 2,
        # a key without a UTF-8 form goes the general way
        [(0, 1, "\ud800"), (1, 0, "\ud800"), (0, 1, "a"), (0, 1)] * 3,
    ],
)
def test_constructor_keyed_rows_match_per_edge(rows):
    G = M(rows)
    H = per_edge(rows)
    assert snapshot(G) == snapshot(H)
    assert G.get_edge_data(rows[0][0], rows[0][1]) == H.get_edge_data(rows[0][0], rows[0][1])


@pytest.mark.parametrize("kind", ["int", "str", "keyed", "keyed_data", "keyed_mixed"])
@pytest.mark.parametrize("seed", range(3))
def test_large_constructor_batches_match_per_edge(kind, seed):
    # Many parallel edges per pair: key counting well past the first keys.
    rows = rows_of(kind, 100 + seed, count=600)
    G, H = M(rows), per_edge(rows)
    assert snapshot(G) == snapshot(H)
    assert G.number_of_edges() == H.number_of_edges()
    P = M()
    plain = [r[:2] for r in rows]
    assert P._try_add_edges_from_batch(plain) is True
    assert snapshot(P) == snapshot(per_edge(plain))


def auto_key(keys):
    """The key add_edge picks without one: from the pair's key count up, past int keys shown."""
    k = len(keys)
    while k in [x for x in keys if isinstance(x, int)]:
        k += 1
    return k


@pytest.mark.parametrize("seed", range(5))
def test_add_edge_int_pairs_with_keys_match_a_model(seed):
    # Fresh int pairs with an int or str key take the short route inside add_edge.
    rng = random.Random(seed)
    G = M()
    model = {}  # frozenset pair -> display keys in key order
    for step in range(300):
        u, v = rng.randrange(8), rng.randrange(8)
        keys = model.setdefault(frozenset((u, v)), [])
        r = rng.random()
        if r < 0.4:
            key = rng.choice([0, 1, 2, 5, 2**63, "a", "b", ""])
            assert G.add_edge(u, v, key=key) == key
            if key not in keys:
                keys.append(key)
        elif r < 0.7:
            key = auto_key(keys)
            assert G.add_edge(u, v) == key
            keys.append(key)
        elif keys:
            key = rng.choice(keys)
            G.remove_edge(v, u, key)
            keys.remove(key)
        got = {frozenset((a, b)): [] for a, b, _ in G.edges(keys=True)}
        for a, b, k in G.edges(keys=True):
            got[frozenset((a, b))].append(k)
        assert got == {p: ks for p, ks in model.items() if ks}
    for p, ks in model.items():
        if ks:
            u, v = tuple(p) * 2 if len(p) == 1 else tuple(p)
            assert list(G.get_edge_data(u, v)) == ks


def test_add_edge_int_pair_keeps_held_rows_live():
    G = M()
    G.add_edge(0, 1, key=3)
    held = G._native_neighbors_iter(0)  # iterates the cached row dict itself
    assert G.add_edge(0, 2, key=7) == 7 and G.add_edge(0, 5, key="s") == "s"
    with pytest.raises(RuntimeError):  # the row dict gained the neighbours
        next(held)
    assert list(G._native_neighbors_iter(0)) == [1, 2, 5] == list(G.neighbors(0))
    assert list(G.get_edge_data(0, 5)) == ["s"] and G.add_edge(0, 5) == 1


@pytest.mark.parametrize("seed", range(3))
def test_int_keyed_quads_match_per_edge(seed):
    # (u, v, int key, data) rows: byte order of "10" and "9" differs from numeric order.
    rng = random.Random(seed)
    rows, seen = [], set()
    while len(rows) < 40:
        u, v, k = rng.choice([9, 10, 11, 2, 3, 3]), rng.choice([9, 10, 2, 100]), rng.randrange(4)
        if (frozenset((u, v)), k) not in seen:
            seen.add((frozenset((u, v)), k))
            rows.append((u, v, k, {"w": rng.randrange(3)} if rng.random() < 0.7 else {}))
    assert snapshot(M(rows)) == snapshot(per_edge(rows))
    G = M()
    assert G._try_add_attr_edges_from_batch(rows) is True
    assert snapshot(G) == snapshot(per_edge(rows))
    # A graph that holds every endpoint already.
    H, R = M(), M()
    for X in (H, R):
        X.add_nodes_from([100, 2, 3, 9, 10, 11])
    assert H._try_add_attr_edges_from_batch(rows) is True
    for row in rows:
        R.add_edge(row[0], row[1], row[2], **row[3])
    assert snapshot(H) == snapshot(R)


def test_constructor_survives_rows_emptied_while_read():
    rows = []

    class Clearing(dict):
        # Reading this data runs Python code, which empties the row list.
        def __iter__(self):
            rows.clear()
            return super().__iter__()

        def keys(self):
            rows.clear()
            return super().keys()

    rows.extend([(0, 1, "a", Clearing(w=1))] + [(i, i + 1, "k", {"i": i}) for i in range(1, 50)])
    G = M(rows)
    assert rows == []
    assert all(G.has_edge(u, v, k) for u, v, k in G.edges(keys=True))
    assert G.number_of_edges() <= 50


def prepared(start, pool):
    """A store without edges whose nodes are not the batch's in batch order:
    some added beforehand in another order, or removed and added again so
    that nodes sit in recycled slots away from their positions."""
    G = M()
    if start == "some_nodes":
        G.add_nodes_from(pool[::-3])
    elif start == "recycled":
        G.add_nodes_from(pool)
        G.remove_nodes_from(pool[1::2])
        G.add_nodes_from(pool[1::4])
    elif start == "edges_removed":
        G.add_edges_from(list(zip(pool, pool[1:])))
        G.remove_nodes_from(pool[::5])
        G.remove_edges_from(list(G.edges(keys=True)))
    return G


@pytest.mark.parametrize("start", [None, "some_nodes", "recycled", "edges_removed"])
@pytest.mark.parametrize(
    "method, kind",
    [
        ("_try_add_edges_from_batch", "int"),
        ("_try_add_edges_from_batch", "mixed"),
        ("_try_add_attr_edges_from_batch", "keyed_data"),
        ("_native_add_keyed_edges_no_data", "str"),
        ("_native_add_keyed_edges_no_data", "mixed"),
        ("_try_add_str_keyed_edges_from_batch", "int"),
    ],
)
@pytest.mark.parametrize("seed", range(3))
def test_batches_over_prepared_stores_match_per_edge(start, method, kind, seed):
    # Batches longer than the read-ahead, over stores whose slots are not the
    # batch's positions: the batch reads edges well ahead of the one it
    # places, through slots resolved before it or during it.
    count = 400
    if method == "_try_add_attr_edges_from_batch":
        rows = [(u, v, {"w": i % 3}) if i % 2 else (u, v) for i, (u, v) in enumerate(rows_of("int", seed, count))]
    elif method == "_try_add_edges_from_batch":
        rows = rows_of(kind, seed, count)
    else:
        rows = keyed_rows(kind, seed, count)
    pool = sorted({n for row in rows for n in row[:2]}, key=repr)
    G = prepared(start, pool)
    edges_seq = G.edges_seq
    assert getattr(G, method)(rows) is True
    H = per_edge(rows, prepared(start, pool))
    assert snapshot(G) == snapshot(H)
    state, expected = G.__getstate__(), H.__getstate__()
    assert [state[k] for k in ("nodes", "edges", "adj_rows")] == [expected[k] for k in ("nodes", "edges", "adj_rows")]
    assert G.edges_seq - edges_seq == len(rows)
    assert G.copy().__getstate__()["edges"] == expected["edges"]
