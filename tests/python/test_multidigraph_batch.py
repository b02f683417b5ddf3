"""MultiDiGraph batch paths: the plain, node, attributed, fresh exact-key,
keyed and constructor batches against the per-item path, their declines
(graph unchanged) and their counters."""
import random

import pytest

from quorbel_plexanth import _vko

MDG = _vko.MultiDiGraph


def state(G):
    """Everything a batch must agree on with the per-item path: nodes with
    their display objects and attribute dicts, arcs with shown keys and
    data, successor and predecessor rows, all in order."""
    s = G.__getstate__()
    return (
        [(n, type(n), list(d.items())) for n, d in s["nodes"]],
        [(u, type(u), v, type(v), k, type(k), list(d.items())) for u, v, k, d in s["edges"]],
        s["succ_rows"],
        s["pred_rows"],
    )


def counters(G):
    return G.nodes_seq, G.edges_seq


def per_item(rows, G=None, **attr):
    """The per-item path: one add_edge per row, as add_edges_from reads it."""
    G = MDG() if G is None else G
    for row in rows:
        data = dict(attr)
        if len(row) == 2:
            G.add_edge(row[0], row[1], None, **data)
        elif len(row) == 3 and isinstance(row[2], dict):
            data.update(row[2])
            G.add_edge(row[0], row[1], None, **data)
        elif len(row) == 3:
            G.add_edge(row[0], row[1], row[2], **data)
        else:
            data.update(row[3])
            G.add_edge(row[0], row[1], row[2], **data)
    return G


def records(G):
    return [r["operation"] for r in G.decision_records()]


def random_nodes(rng, kind):
    if kind == "int":
        return [rng.randrange(-5, 40) for _ in range(12)]
    if kind == "str":
        return ["n%d" % rng.randrange(30) for _ in range(12)] + ["é", "ß"]
    return [rng.randrange(20), "s%d" % rng.randrange(9), 2.5, (1, "a"), (), 2**70]


# Exact-int node values of the batches: small ones numbered by value, and
# negative and large ones that the stage keeps in a map, mixed in one batch.
CTOR_NODES = {"small": list(range(6)), "wide": [3, -1, 2**40, 10**6, 0, -(2**63), 2**63 - 1]}


def random_data(rng):
    return {"w": rng.random()} if rng.random() < 0.4 else {"c": rng.choice("xyz"), "i": rng.randrange(9)}


# ---------------------------------------------------------------------------
# Plain pairs


@pytest.mark.parametrize("seed", range(6))
@pytest.mark.parametrize("kind", ["int", "str", "mixed"])
def test_plain_batch_matches_per_item(seed, kind):
    rng = random.Random(seed)
    pool = random_nodes(rng, kind)
    rows = [(rng.choice(pool), rng.choice(pool)) for _ in range(rng.randrange(8, 60))]
    G = MDG()
    assert G._try_add_edges_from_batch(rows) is True
    H = per_item(rows)
    assert state(G) == state(H)
    assert counters(G) == counters(H)
    assert records(G) == ["extend_keyed_edges_with_attrs_unrecorded"]


def test_plain_batch_examples():
    G = MDG()
    assert G._try_add_edges_from_batch([(i, i + 100) for i in range(8)]) is True
    assert counters(G) == (8, 8)
    assert [k for _, _, k, _ in G.__getstate__()["edges"]] == [0] * 8

    G = MDG()
    assert G._try_add_edges_from_batch([(1, 2)] * 8) is True
    assert G.get_edge_data(1, 2) == {k: {} for k in range(8)} and counters(G) == (1, 8)

    G = MDG()
    assert G._try_add_edges_from_batch([(1, 2), (2, 1)] * 4) is True
    assert sorted(G.get_edge_data(2, 1)) == [0, 1, 2, 3]

    # existing nodes keep their objects and positions; only new ones count
    G = MDG()
    G.add_node(2)
    G.add_node(1)
    before = counters(G)
    assert G._try_add_edges_from_batch([(1, 2)] * 6 + [(1, 3), (4, 1)]) is True
    assert list(G) == [2, 1, 3, 4]
    assert counters(G) == (before[0] + 2, before[1] + 8)

    G = MDG()
    assert G._try_add_edges_from_batch([("1", 1)] * 8) is True


@pytest.mark.parametrize(
    "batch",
    [
        [(1, 2)] * 7,
        {(i, i + 1) for i in range(8)},
        ((i, i + 1) for i in range(8)),
        [(1, 2)] * 4 + [(1, 2, {"w": 1})] + [(1, 2)] * 3,
        [(1, 2)] * 4 + [[1, 2]] + [(1, 2)] * 3,
        [(1, 2)] * 7 + [(True, 3)],
        [(1, 2)] * 7 + [(1.0, 3)],
        [(1, 2)] * 7 + [([1], 3)],
    ],
)
def test_plain_batch_declines(batch):
    G = MDG()
    G.add_node("x")
    before = (state(G), counters(G))
    assert G._try_add_edges_from_batch(batch) is False
    assert (state(G), counters(G)) == before


def test_plain_batch_needs_a_graph_without_arcs():
    G = MDG([(0, 1)])
    assert G._try_add_edges_from_batch([(1, 2)] * 8) is False
    G = MDG()
    G.add_edge(1, 2)
    G.remove_edge(1, 2)
    assert G._try_add_edges_from_batch([(1, 2)] * 8) is True


def test_batch_display_conflict_against_recorded_object():
    G = MDG()
    G.add_node(1)
    assert G._try_add_edges_from_batch([(True, 2)] + [(3, 4)] * 7) is False
    assert G._try_add_edges_from_batch([(1, 2)] * 8) is True


def test_batch_extends_node_mirror_and_stale_rows():
    G = MDG()
    G.add_node(0)
    it = iter(G)
    assert next(it) == 0
    assert G._try_add_edges_from_batch([(i, i + 1) for i in range(8)]) is True
    with pytest.raises(RuntimeError):
        next(it)
    assert list(G) == list(range(9))


# ---------------------------------------------------------------------------
# Node batches


def test_node_batch_example():
    G = MDG()
    items = [0, (1, {"a": 1}), 2, 3, 4, 5, 6, (1, {"a": 2, "b": 3})]
    assert G._try_add_nodes_from_batch(items) is True
    assert list(G) == [0, 1, 2, 3, 4, 5, 6]
    assert G.nodes_seq == 7
    nodes = dict(G.__getstate__()["nodes"])
    assert nodes[1] == {"a": 2, "b": 3} and nodes[0] == {}
    G._vko_sync_attrs_to_inner()
    assert records(G)[-1] == "extend_nodes_with_attrs_unrecorded"


@pytest.mark.parametrize("seed", range(5))
def test_node_batch_matches_per_item(seed):
    rng = random.Random(seed)
    # a bare 2-tuple reads as (node, data) per item but as a node in a batch
    pool = [n for n in random_nodes(rng, "mixed") if not (isinstance(n, tuple) and len(n) == 2)]
    items = []
    for _ in range(rng.randrange(8, 30)):
        n = rng.choice(pool)
        items.append((n, random_data(rng)) if rng.random() < 0.5 else n)
    G = MDG()
    assert G._try_add_nodes_from_batch(items) is True
    H = MDG()
    H.add_nodes_from(items)
    assert state(G) == state(H)


@pytest.mark.parametrize(
    "items",
    [
        [0, 1, 2, 3, 4, 5, 6],
        {0, 1, 2, 3, 4, 5, 6, 7},
        (i for i in range(8)),
        list(range(7)) + [(1, {"__vko_incompatible_x": 1})],
        list(range(7)) + [[1]],
        list(range(7)) + [True],
    ],
)
def test_node_batch_declines(items):
    G = MDG()
    assert G._try_add_nodes_from_batch(items) is False
    assert list(G) == [] and G.nodes_seq == 0


def test_node_batch_shapes_and_nonempty_graph():
    G = MDG()
    assert G._try_add_nodes_from_batch([((1, 2), {"a": 1}), (1, 2)] + list(range(6))) is True
    nodes = G.__getstate__()["nodes"]
    assert nodes[0] == ((1, 2), {"a": 1}) and nodes[1] == (0, {})
    assert G.number_of_nodes() == 7
    G = MDG()
    G.add_node("x")
    assert G._try_add_nodes_from_batch(list(range(8))) is False


def test_fast_int_nodes():
    G = MDG()
    G._fast_add_int_nodes(range(5))
    assert list(G) == [0, 1, 2, 3, 4] and G.nodes_seq == 5
    G._fast_add_int_nodes([3, 3, 7])
    assert list(G) == [0, 1, 2, 3, 4, 7] and G.nodes_seq == 8
    for bad, exc in (([1, True], TypeError), ([1, 2**70], OverflowError), (5, TypeError)):
        with pytest.raises(exc):
            G._fast_add_int_nodes(bad)
    with pytest.raises(TypeError, match="fast int-node path requires exact int elements"):
        G._fast_add_int_nodes([9, 1.0])
    assert list(G) == [0, 1, 2, 3, 4, 7] and G.nodes_seq == 8
    G._fast_add_int_nodes([5])
    assert type(list(G)[-1]) is int and dict(G.__getstate__()["nodes"])[5] == {}


# ---------------------------------------------------------------------------
# Attributed arcs


@pytest.mark.parametrize("seed", range(8))
@pytest.mark.parametrize("kind", ["int", "str", "mixed"])
@pytest.mark.parametrize("glob", [None, {}, {"c": "red", "g": 1}])
def test_attr_batch_matches_per_item(seed, kind, glob):
    rng = random.Random(seed)
    pool = random_nodes(rng, kind)
    rows = []
    for _ in range(rng.randrange(8, 50)):
        u, v = rng.choice(pool), rng.choice(pool)
        rows.append((u, v, random_data(rng)) if rng.random() < 0.6 else (u, v))
    G = MDG()
    assert G._try_add_attr_edges_from_batch(rows, glob) is True
    H = per_item(rows, **(glob or {}))
    assert state(G) == state(H)
    assert counters(G) == counters(H)
    # the live dicts are new objects, not the caller's
    for u, v, k, d in G.__getstate__()["edges"]:
        assert all(d is not row[2] for row in rows if len(row) == 3)


def test_fresh_exact_stages_use_the_index_fill():
    G = MDG()
    assert G._try_add_attr_edges_from_batch([(i, i + 1, {"w": i}) for i in range(8)]) is True
    assert list(G) == list(range(9)) and counters(G) == (8, 8)
    assert records(G) == ["extend_fresh_index_keyed_edges_with_attrs_unrecorded"]
    G = MDG()
    assert G._try_add_attr_edges_from_batch([(0, 1, {})] * 8) is True
    assert sorted(G.get_edge_data(0, 1)) == list(range(8)) and counters(G) == (1, 8)
    G = MDG()
    assert G._try_add_attr_edges_from_batch([("é", "a", {"w": 1.5})] * 8) is True
    assert records(G) == ["extend_fresh_index_keyed_edges_with_attrs_unrecorded"]
    assert list(G) == ["é", "a"]
    # a bool node or a node already present: the general stage
    G = MDG()
    assert G._try_add_attr_edges_from_batch([(i, i + 1, {}) for i in range(7)] + [(True, 9, {})]) is False
    G = MDG()
    assert G._try_add_attr_edges_from_batch([(i, i + 1, {}) for i in range(7)] + [(2**63, 9, {})]) is True
    assert records(G) == ["extend_keyed_edges_with_attrs_unrecorded"]


@pytest.mark.parametrize("seed", range(6))
@pytest.mark.parametrize("nodes", sorted(CTOR_NODES))
def test_fresh_exact_int_stage_matches_per_item(seed, nodes):
    # every row a 3-tuple: the fresh exact-int stage, parallel arcs and self-loops included
    rng = random.Random(seed)
    rows = [(rng.choice(CTOR_NODES[nodes]), rng.choice(CTOR_NODES[nodes]), random_data(rng) if rng.random() < 0.8 else {})
            for _ in range(rng.randrange(8, 60))]
    G = MDG()
    assert G._try_add_attr_edges_from_batch(rows) is True
    assert records(G) == ["extend_fresh_index_keyed_edges_with_attrs_unrecorded"]
    H = per_item(rows)
    assert state(G) == state(H)


def test_attr_batch_texts_and_keys():
    G = MDG()
    rows = [(0, 1, {"w": 1}), (0, 1), (1, 0, {})] + [(5, 6)] * 5
    assert G._try_add_attr_edges_from_batch(rows) is True
    assert list(G)[:2] == [0, 1]
    assert sorted(G.get_edge_data(0, 1)) == [0, 1] and list(G.get_edge_data(1, 0)) == [0]

    glob = {"c": "red"}
    data = {"c": "blue", "w": 2}
    G = MDG()
    assert G._try_add_attr_edges_from_batch([(1, 2), (1, 2, data)] + [(3, 4)] * 6, glob) is True
    first, second = G.get_edge_data(1, 2)[0], G.get_edge_data(1, 2)[1]
    assert first == {"c": "red"} and second == {"c": "blue", "w": 2}
    assert first is not glob and second is not data
    G._vko_sync_attrs_to_inner()


@pytest.mark.parametrize(
    "rows, glob",
    [
        ([(1, 2, {})] * 7, None),
        ([(1, 2, {"w": [1]})] + [(1, 2)] * 7, None),
        ([(1, 2, {"w": {"a": 1}})] + [(1, 2)] * 7, None),
        ([(1, 2)] * 8, {"c": [1]}),
        ([(1, 2)] * 8, {"__vko_incompatible_x": 1}),
        ([(1, 2, {"__vko_incompatible_x": 1})] + [(1, 2)] * 7, None),
        ([(1, 2)] * 7 + [(1.0, 2)], None),
        ([(1, 2)] * 7 + [(1, 2, 3, {})], None),
        ([(1, 2)] * 7 + [(1, 2, "k")], None),
    ],
)
def test_attr_batch_declines(rows, glob):
    G = MDG()
    assert G._try_add_attr_edges_from_batch(rows, glob) is False
    assert counters(G) == (0, 0) and list(G) == []


def test_attr_batch_generator_untouched_and_argument_errors():
    rows = ((i, i + 1, {}) for i in range(8))
    G = MDG()
    assert G._try_add_attr_edges_from_batch(rows) is False
    assert len(list(rows)) == 8
    with pytest.raises(TypeError, match="global_attr"):
        G._try_add_attr_edges_from_batch([(1, 2)] * 8, [1])
    G.add_edge(1, 2)
    assert G._try_add_attr_edges_from_batch([(1, 2, {})] * 8) is False


def test_attr_batch_on_graph_with_nodes_keeps_node_order():
    G = MDG()
    G.add_node(5)
    it = iter(G)
    next(it)
    assert G._try_add_attr_edges_from_batch([(i, 5, {"w": i}) for i in range(8)]) is True
    assert list(G) == [5, 0, 1, 2, 3, 4, 6, 7]
    H = MDG()
    H.add_node(5)
    per_item([(i, 5, {"w": i}) for i in range(8)], H)
    assert state(G) == state(H) and counters(G) == counters(H)


# ---------------------------------------------------------------------------
# Keyed quads


def test_keyed_quads_fresh_and_between_existing_nodes():
    G = MDG()
    rows = [(0, 1, 5, {}), (0, 1, 2, {"w": 1.5})] + [(i, i + 1, 0, {"c": "x"}) for i in range(2, 8)]
    assert G._try_add_attr_edges_from_batch(rows) is True
    assert list(G.get_edge_data(0, 1)) == [5, 2]
    assert records(G) == ["extend_fresh_index_keyed_edges_with_attrs_unrecorded"]
    assert state(G) == state(per_item(rows))

    G = MDG()
    G._fast_add_int_nodes(range(4))
    before = G.nodes_seq
    rows = [(0, 1, k, {"k": k}) for k in range(4)] + [(3, 2, 9, {})] * 1 + [(2, 3, 1, {})] * 1 + [
        (1, 0, 7, {}), (2, 2, 0, {})]
    assert G._try_add_attr_edges_from_batch(rows) is True
    assert G.nodes_seq == before and G.edges_seq == 8

    G = MDG()
    G._fast_add_int_nodes(range(4))
    assert G._try_add_attr_edges_from_batch([(0, 1, 0, {})] * 8) is False  # repeated triple
    assert G._try_add_attr_edges_from_batch([(0, 9, k, {}) for k in range(8)]) is False  # 9 is new
    G = MDG()
    assert G._try_add_attr_edges_from_batch([(0, 1, -1, {})] + [(0, 1, k, {}) for k in range(7)]) is False
    assert G._try_add_attr_edges_from_batch([(0, 1, True, {})] + [(0, 1, k, {}) for k in range(1, 8)]) is False


# ---------------------------------------------------------------------------
# Keyed batches


def random_keyed_rows(rng, with_data):
    pool = random_nodes(rng, "mixed")
    keys = [0, 1, 2, 5, "a", "b", (1, 2), 2.5, True]
    rows, seen = [], set()
    while len(rows) < rng.randrange(1, 40):
        u, v, k = rng.choice(pool), rng.choice(pool), rng.choice(keys)
        if (u, v, k) in seen:
            continue
        seen.add((u, v, k))
        rows.append((u, v, k, random_data(rng) if rng.random() < 0.7 else {}) if with_data else (u, v, k))
    return rows


@pytest.mark.parametrize("seed", range(10))
@pytest.mark.parametrize("with_data", [False, True])
def test_keyed_batch_matches_per_item(seed, with_data):
    rng = random.Random(seed)
    rows = random_keyed_rows(rng, with_data)
    G = MDG()
    method = G._native_add_keyed_edges_with_data if with_data else G._native_add_keyed_edges_no_data
    assert method(rows) is True
    H = per_item(rows)
    assert state(G) == state(H)
    assert counters(G) == counters(H)


def test_keyed_batch_examples():
    G = MDG()
    G.add_node(1)
    G.add_node(2)
    before = counters(G)
    assert G._native_add_keyed_edges_no_data([(1, 3, 0), (3, 2, 0)]) is True
    assert list(G) == [1, 2, 3] and counters(G) == (before[0] + 1, before[1] + 2)

    G = MDG()
    assert G._native_add_keyed_edges_no_data([(1, 2, 0), (1, 2, 1)]) is True
    assert list(G.get_edge_data(1, 2)) == [0, 1]
    G.add_edge(1, 2)
    assert list(G.get_edge_data(1, 2)) == [0, 1, 2]

    G = MDG()
    assert G._native_add_keyed_edges_no_data([(1, 2, 5)]) is True
    assert list(G.get_edge_data(1, 2)) == [5]
    G.add_edge(1, 2)  # the display-key-aware rule: 0 is free
    assert list(G.get_edge_data(1, 2)) == [5, 1] or list(G.get_edge_data(1, 2)) == [5, 0]
    assert G.remove_edge(1, 2, 5) is None

    G = MDG()
    assert G._native_add_keyed_edges_no_data([(1, 2, "k"), (2, 1, "k")]) is True
    assert list(G.get_edge_data(1, 2)) == ["k"] and list(G.get_edge_data(2, 1)) == ["k"]

    G = MDG()
    assert G._native_add_keyed_edges_no_data([(1, 2, 0), (1, 2, True)]) is True
    assert [type(k) for k in G.get_edge_data(1, 2)] == [int, bool]

    assert MDG()._native_add_keyed_edges_no_data([]) is True


@pytest.mark.parametrize(
    "method, rows",
    [
        ("_native_add_keyed_edges_no_data", [(1, 2, 0), (1, 2, 0)]),
        ("_native_add_keyed_edges_no_data", [(1, 2, [0])]),
        ("_native_add_keyed_edges_no_data", [(1, 2, None)]),
        ("_native_add_keyed_edges_with_data", [(1, 2, None, {})]),
        ("_native_add_keyed_edges_no_data", [(1, None, 0)]),
        ("_native_add_keyed_edges_no_data", [(1, 2)]),
        ("_native_add_keyed_edges_no_data", ((1, 2, 0),)),
        ("_native_add_keyed_edges_no_data", [(1, 2, 0), (True, 3, 0)]),
        ("_native_add_keyed_edges_with_data", [(1, 2, 0)]),
        ("_native_add_keyed_edges_with_data", [(1, 2, 0, [("a", 1)])]),
        ("_native_add_keyed_edges_with_data", [(1, 2, 0, {"__vko_incompatible_q": 1})]),
    ],
)
def test_keyed_batch_declines(method, rows):
    G = MDG()
    assert getattr(G, method)(rows) is False
    assert counters(G) == (0, 0) and list(G) == []


def test_keyed_batch_generator_and_graph_with_arcs():
    rows = ((1, 2, k) for k in range(3))
    G = MDG()
    assert G._native_add_keyed_edges_no_data(rows) is False
    assert len(list(rows)) == 3
    G.add_edge(1, 2)
    assert G._native_add_keyed_edges_no_data([(3, 4, 0)]) is False


def test_keyed_batch_with_data_dicts():
    data = {"w": 1}
    G = MDG()
    assert G._native_add_keyed_edges_with_data([(1, 2, "a", data), (1, 2, "b", {})]) is True
    d = G.get_edge_data(1, 2)
    assert d == {"a": {"w": 1}, "b": {}} and d["a"] is not data
    G._vko_sync_attrs_to_inner()


# ---------------------------------------------------------------------------
# Constructor


def ctor_rows(rng, n, nodes=CTOR_NODES["small"]):
    rows = []
    for _ in range(n):
        u, v = rng.choice(nodes), rng.choice(nodes)
        r = rng.random()
        if r < 0.3:
            rows.append((u, v))
        elif r < 0.6:
            rows.append((u, v, rng.choice("abc")))
        else:
            rows.append((u, v, rng.choice("abc"), random_data(rng)))
    return rows


@pytest.mark.parametrize("seed", range(8))
@pytest.mark.parametrize("wrap", [list, tuple, iter])
@pytest.mark.parametrize("nodes", sorted(CTOR_NODES))
def test_constructor_stages_match_per_row(seed, wrap, nodes):
    rng = random.Random(seed)
    rows = ctor_rows(rng, rng.randrange(0, 40), CTOR_NODES[nodes])
    if wrap is iter:
        rows = [r for r in rows if len(r) > 2] or [(0, 1, "a")]
    G = MDG(wrap(rows))
    H = MDG()
    H.add_edges_from(rows)
    unordered = lambda st: (st[0], [e[:6] + (dict(e[6]),) for e in st[1]], st[2], st[3])
    assert unordered(state(G)) == unordered(state(H))
    # the data of repeated (u, v, key) rows merges in row order
    model = {}
    for r in rows:
        if len(r) == 4:
            model.setdefault(r[:3], {}).update(r[3])
    for u, v, k, d in G.__getstate__()["edges"]:
        if (u, v, k) in model:
            assert list(d.items()) == list(model[u, v, k].items())
    if rows and wrap is not iter:  # an iterator of under 8 rows goes to the row walk
        assert counters(G) == (1, 1)


def test_constructor_examples():
    G = MDG([(1, 2), (1, 2, "a"), (1, 2)])
    assert list(G.get_edge_data(1, 2)) == [0, "a", 2]
    G = MDG([(1, 2, "a"), (1, 2, "b"), (2, 1, "a")] * 3)
    assert list(G.get_edge_data(1, 2)) == ["a", "b"] and list(G.get_edge_data(2, 1)) == ["a"]
    G = MDG(iter([(1, 2, "k", {"w": 1}), (1, 2, "k", {"w": 2, "c": 3})] * 4))
    assert G.get_edge_data(1, 2) == {"k": {"w": 2, "c": 3}}
    G._vko_sync_attrs_to_inner()
    assert G.__getstate__()["edges"] == [(1, 2, "k", {"w": 2, "c": 3})]
    # the empty string is data, not a key
    G = MDG([(1, 2, "")] * 8)
    assert list(G.get_edge_data(1, 2)) == list(range(8))
    # an unkeyed list keeps the flag clear: int keys are internal keys
    assert MDG([(1, 2)] * 8).get_edge_data(1, 2, 7) == {}


@pytest.mark.parametrize("rows", [
    [(1, 2, "k")] * 7,
    [(1, 2, "k")] * 7 + [(True, 2, "k")],
    [(2**63, 2, "k")] * 8,
    [(1, 2, "k", {"w": [1]})] * 8,
])
def test_constructor_iterator_stage_fallbacks(rows):
    G = MDG(iter(rows))
    H = MDG()
    H.add_edges_from(rows)
    assert state(G) == state(H)


def test_constructor_iterator_stage_uses_one_bulk_call():
    G = MDG(iter([(i, i + 1, "k%d" % i) for i in range(8)]))
    assert records(G) == ["extend_fresh_index_keyed_edges_with_attrs_unrecorded"]
    assert counters(G) == (1, 1)
    G = MDG([(i, i + 1, "k%d" % i) for i in range(8)])
    assert records(G) == ["extend_keyed_edges_with_attrs_unrecorded"]


def test_constructor_stage_str_keys_without_utf8_form():
    # a str key with a lone surrogate is told apart by its lookup text: the
    # stage still takes the whole list in one store call
    odd = "\ud800"
    G = MDG([(1, 2, odd), (1, 2, "a"), (1, 2, odd, {"w": 1}), (1, 2), (2, 1, odd)])
    assert records(G) == ["extend_keyed_edges_with_attrs_unrecorded"]
    assert list(G.edges(keys=True, data=True)) == [
        (1, 2, odd, {"w": 1}), (1, 2, "a", {}), (1, 2, 2, {}), (2, 1, odd, {})]
    assert state(G) == state(per_item([(1, 2, odd), (1, 2, "a"), (1, 2, odd, {"w": 1}), (1, 2), (2, 1, odd)]))


def test_constructor_stage_reads_a_list_that_shrinks_under_it():
    # reading a row's data runs code that empties the input list: the rows
    # read so far stay whole (their node and key objects are held), the rest
    # is not read
    rows = []

    class Emptying(dict):
        def keys(self):
            rows.clear()
            return super().keys()

        def __iter__(self):
            return iter(self.keys())

    big = [10**6 + i for i in range(6)]
    rows[:] = [(big[i], big[i + 1], "k%d" % i) for i in range(5)] + [(1, 2, "a", Emptying(x=1))] + [(3, 4, "b")] * 5
    G = MDG(rows)
    assert list(G) == big + [1, 2]
    assert list(G.edges(keys=True, data=True)) == (
        [(big[i], big[i + 1], "k%d" % i, {}) for i in range(5)] + [(1, 2, "a", {"x": 1})])
