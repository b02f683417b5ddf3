"""Batch insertion paths of Graph: plain and attributed edge batches, node
batches, their declines and errors, seen through the counters, the store's
decision records and the live attribute dicts."""

import pickle
import random

import pytest

import quorbel_plexanth._vko as vko

Graph = vko.Graph


def ops(g):
    return [r["operation"] for r in vko.decision_records(g)]


def evidence(g):
    return [
        (r["operation"], [(e["signal"], e["observed_value"]) for e in r["evidence"]])
        for r in vko.decision_records(g)
    ]


def state(g):
    return (g.nodes_seq, g.edges_seq, evidence(g))


def edict(g, u, v):
    d = g._vko_edge_attr_dict_fast(u, v)
    return None if d is None else dict(d)


def picture(g):
    """Node order with display objects, rows in order, and every edge's
    visible attributes."""
    adj = g.adjacency()
    nodes = [(type(n), n) for n, _ in adj]
    rows = [[(type(x), x) for x in row] for _, row in adj]
    attrs = [[edict(g, n, x) for x in row] for n, row in adj]
    return nodes, rows, attrs, g._native_has_adj_py_keys()


def chain(n, start=0):
    return [(i, i + 1) for i in range(start, start + n)]


def per_item(rows, g=None, **attrs):
    """The graph that single insertions of `rows` give."""
    g = Graph() if g is None else g
    for row in rows:
        d = dict(attrs)
        if len(row) == 3:
            d.update(row[2])
        g.add_edge(row[0], row[1], **d)
    return g


# ---------------------------------------------------------------------------
# Declines leave everything unchanged


class Tup(tuple):
    pass


class Lst(list):
    pass


DECLINED_EDGE_BATCHES = {
    "seven items": chain(7),
    "generator": (e for e in chain(8)),
    "set": set(chain(8)),
    "dict keys": dict.fromkeys(chain(8)).keys(),
    "a list row": chain(7) + [[8, 9]],
    "a four-item row": chain(7) + [(8, 9, {}, 1)],
    "a one-item row": chain(7) + [(8,)],
    "a list node": chain(7) + [([1], 9)],
    "a nested tuple node": chain(7) + [((1, (2,)), 9)],
    "a None node": chain(7) + [(None, 9)],
    "a non-dict third item": chain(7) + [(8, 9, 5)],
    "a None third item": chain(7) + [(8, 9, None)],
    "a lossy value": chain(7) + [(8, 9, {"w": None})],
    "a list value": chain(7) + [(8, 9, {"w": [1]})],
    "a too large int value": chain(7) + [(8, 9, {"w": 2**64})],
    "a reserved name": [(i, i + 1, {"w": i}) for i in range(7)] + [(8, 9, {"__vko_incompatible": 1})],
    "a reserved prefix": [(i, i + 1, {}) for i in range(7)] + [(8, 9, {"__vko_incompatible_x": 1})],
}


@pytest.mark.parametrize("name", list(DECLINED_EDGE_BATCHES))
@pytest.mark.parametrize("prefill", ["empty", "int nodes", "str edge"])
def test_edge_batch_declines_without_change(name, prefill):
    g = Graph()
    if prefill == "int nodes":
        g._fast_add_int_nodes_range_stop(12)
    elif prefill == "str edge":
        g.add_edge("a", "b", w=1)
    before = state(g)
    assert g._try_add_edges_from_batch(DECLINED_EDGE_BATCHES[name]) is False
    assert state(g) == before
    assert edict(g, 8, 9) is None


def test_reserved_name_prefix_is_eighteen_bytes():
    g = Graph()
    rows = [(i, i + 1, {"__vko_incompatibl": 1}) for i in range(8)]
    assert g._try_add_edges_from_batch(rows) is True
    assert edict(g, 0, 1) == {"__vko_incompatibl": 1}


def test_reserved_name_is_reported_by_the_per_item_path():
    g = Graph()
    rows = [(i, i + 1, {"__vko_incompatible": 1}) for i in range(8)]
    with pytest.raises(vko.PlexanthError, match="operation `add_edge` failed closed"):
        g.add_edges_from(rows)


@pytest.mark.parametrize("hand_out", ["full row", "keys row"])
@pytest.mark.parametrize(
    "batch",
    [chain(8, 1), [(i, i + 1, {"w": i}) for i in range(1, 9)]],
)
def test_cached_row_declines_every_batch(hand_out, batch):
    g = Graph()
    g.add_edge(0, 1)
    if hand_out == "full row":
        row = g._native_adjacency_row_dict(0)
    else:
        row = list(g._native_neighbors_iter(0))
    before = state(g)
    assert g._try_add_edges_from_batch(batch) is False
    assert state(g) == before
    assert row


def test_python_code_run_by_a_batch_cannot_reenter_the_graph():
    g = Graph()
    seen = []

    class F(float):
        def __eq__(self, other):
            try:
                g.add_node("intruder")
            except RuntimeError as e:
                seen.append(str(e))
                raise
            return True

        __hash__ = float.__hash__

    g.add_node(F(1.5))
    before = state(g)
    assert g._try_add_edges_from_batch(chain(7, 10) + [(F(1.5), 3)]) is False
    assert seen and set(seen) == {"Already borrowed"}
    assert state(g) == before


# ---------------------------------------------------------------------------
# Plain edge batches


def test_fresh_int_range_strategy():
    g = Graph()
    assert g._try_add_edges_from_batch(chain(8)) is True
    assert (g.nodes_seq, g.edges_seq) == (9, 9)
    assert evidence(g) == [
        ("extend_nodes_unrecorded", [("batch_node_count", "9")]),
        ("extend_edges_unrecorded", [("batch_edge_count", "8")]),
    ]
    assert edict(g, 3, 4) == {}
    assert edict(g, 3, 5) is None


def test_int_prefix_strategy_adds_no_node():
    g = Graph()
    g._fast_add_int_nodes_range_stop(10)
    before = ops(g)
    rows = [(0, 9), (9, 0), (1, 1), (2, 3), (3, 4), (4, 5), (5, 6), (6, 7)]
    assert g._try_add_edges_from_batch(rows) is True
    assert g.nodes_seq == 10
    assert g.edges_seq == len(rows) + 1
    assert evidence(g)[len(before):] == [("extend_edges_unrecorded", [("batch_edge_count", "7")])]


def test_int_prefix_endpoint_outside_falls_to_general():
    g = Graph()
    g._fast_add_int_nodes_range_stop(10)
    rows = chain(7) + [(9, 10)]
    assert g._try_add_edges_from_batch(rows) is True
    assert g.nodes_seq == 11
    assert evidence(g)[1:] == [
        ("extend_nodes_with_attrs_unrecorded", [("batch_node_count", "1")]),
        ("extend_edges_unrecorded", [("batch_edge_count", "8")]),
    ]


@pytest.mark.parametrize(
    "rows, node_bumps, new_nodes, new_edges",
    [
        ([("a", "b"), ("b", "c"), ("c", "a"), ("a", "b"), ("d", "d"), ("e", "f"), ("f", "e"), ("a", "f")], 4, 6, 6),
        (chain(7, 1) + [(0, 1)], 8, 9, 8),  # first value not 0: general strategy
        ([(True, 2)] + chain(7, 2), 8, 9, 8),
        ([(2**70, 1)] + chain(7, 1), 8, 9, 8),
        ([(-1, 0)] + chain(7), 8, 9, 8),
        ([((1, 2), 3.5)] + [(i, str(i), {}) for i in range(7)], 8, 16, 8),
        (Tup(chain(8, 3)), 8, 9, 8),
        (Lst(chain(8, 3)), 8, 9, 8),
    ],
)
def test_general_plain_strategy_matches_single_insertion(rows, node_bumps, new_nodes, new_edges):
    g = Graph()
    assert g._try_add_edges_from_batch(rows) is True
    single = per_item(rows)
    assert g.nodes_seq == single.nodes_seq == node_bumps
    assert g.edges_seq == len(rows) + 1
    assert evidence(g) == [
        ("extend_nodes_with_attrs_unrecorded", [("batch_node_count", str(new_nodes))]),
        ("extend_edges_unrecorded", [("batch_edge_count", str(new_edges))]),
    ]
    assert picture(g) == picture(single)


def seeded_int_rows(seed, spread, n=300, m=1500):
    """Seeded pairs of fresh exact-int objects: self-loops, repeated and reversed pairs."""
    rng = random.Random(seed)
    pick = {
        "small": lambda i: i,
        "negative": lambda i: i - n // 2,
        "sparse": lambda i: i * 7919 + 5_000_000,  # past any table sized by the row count
        "wide": lambda i: rng.choice([i, -i, i + 2**32, 2**63 - 1 - i, -(2**63) + i]),
    }[spread]
    values = [pick(i) for i in range(n)]
    rows = []
    for _ in range(m):
        a = rng.randrange(n)
        b = a if rng.random() < 0.05 else rng.randrange(n)
        rows.append((int(str(values[a])), int(str(values[b]))))
    rows += [(v, u) for u, v in rng.sample(rows, 40)]
    rng.shuffle(rows)
    return rows


def first_objects(rows):
    """The first object met for each int value, in order of first appearance."""
    first = {}
    for row in rows:
        for x in row[:2]:
            first.setdefault(x, x)
    return first


@pytest.mark.parametrize("seed", [3, 11])
@pytest.mark.parametrize("spread", ["small", "negative", "sparse", "wide"])
@pytest.mark.parametrize("odd_row", [None, True, 1.0, 2**70, "s", (1, 2, {})])
@pytest.mark.parametrize("wrap", [list, tuple])
def test_fresh_int_pairs_match_single_insertion(seed, spread, odd_row, wrap):
    # Exact-int pairs for an empty graph are numbered by value in one walk;
    # one other row anywhere sends the batch to the general strategy (or, for
    # a True or 1.0 beside an int 1, further down). Every way: single
    # insertion's graph and the first objects met; through a batch, one node
    # and one edge record and a node counter raised once per row that met a
    # new node.
    rows = seeded_int_rows(seed, spread)
    if odd_row is not None:
        at = random.Random(seed).randrange(len(rows))
        rows.insert(at, odd_row if isinstance(odd_row, tuple) else (rows[at][0], odd_row))
    batch = Graph(wrap(rows))
    single = per_item(rows)
    assert picture(batch) == picture(single)
    first = first_objects(rows)
    assert all(x is first[x] for x in batch)
    assert [n for n, _ in batch.degree()] == [n for n, _ in single.degree()]
    if odd_row in (True, 1.0) and any(type(x) is int and x == 1 for row in rows for x in row):
        return
    met, bumps = set(), 0
    for row in rows:
        new = {x for x in row[:2] if x not in met}
        bumps += bool(new)
        met |= new
    assert (batch.nodes_seq, batch.edges_seq) == (bumps, len(rows) + 1)
    assert evidence(batch) == [
        ("extend_nodes_with_attrs_unrecorded", [("batch_node_count", str(len(single)))]),
        ("extend_edges_unrecorded", [("batch_edge_count", str(single.number_of_edges()))]),
    ]


def test_fresh_int_pairs_numbered_from_zero_in_order_take_the_int_range():
    # First appearance 0, 1, 2, ...: the nodes become the lazy int range.
    rows = chain(30) + [(5, 5), (29, 3), (0, 30), (7, 2)]
    g = Graph(rows)
    assert picture(g) == picture(per_item(rows))
    assert (g.nodes_seq, g.edges_seq) == (31, len(rows) + 1)
    assert evidence(g) == [
        ("extend_nodes_unrecorded", [("batch_node_count", "31")]),
        ("extend_edges_unrecorded", [("batch_edge_count", str(len(rows)))]),
    ]


@pytest.mark.parametrize(
    "existing, endpoint",
    [(1, 1.0), (1, True), (True, 1), ("x", "x"), (2.5, 2.5)],
)
def test_display_conflicts(existing, endpoint):
    g = Graph()
    g.add_node(existing)
    before = state(g)
    rows = chain(7, 10) + [(endpoint, 50)]
    conflict = type(existing) is not type(endpoint)
    assert g._try_add_edges_from_batch(rows) is (not conflict)
    if conflict:
        assert state(g) == before


def test_lazy_int_range_conflicts_with_a_bool():
    g = Graph()
    g._fast_add_int_nodes_range_stop(5)
    before = state(g)
    assert g._try_add_edges_from_batch(chain(7, 10) + [(True, 50)]) is False
    assert state(g) == before


def test_conflict_inside_one_batch_declines():
    g = Graph()
    before = state(g)
    assert g._try_add_edges_from_batch([(1, "a"), (1.0, "b")] + chain(6, 10)) is False
    assert state(g) == before


def test_node_key_error_is_raised_before_anything_changes():
    g = Graph()
    g.add_edge("a", "b")
    before = state(g)
    with pytest.raises(UnicodeEncodeError):
        g._try_add_edges_from_batch(chain(7, 10) + [("\ud800", 1)])
    assert state(g) == before


def test_add_edges_from_takes_the_batch():
    g = Graph()
    g.add_edges_from([("a", "b")] * 8)
    assert (g.nodes_seq, g.edges_seq) == (1, 9)
    assert ops(g) == ["extend_nodes_with_attrs_unrecorded", "extend_edges_unrecorded"]


def test_empty_dict_rows_are_plain():
    g = Graph()
    assert g._try_add_edges_from_batch([("a", i, {}) for i in range(8)]) is True
    assert ops(g) == ["extend_nodes_with_attrs_unrecorded", "extend_edges_unrecorded"]


# ---------------------------------------------------------------------------
# Attributed edge batches


def attr_rows(n=8, start=0, **extra):
    return [(i, i + 1, {"w": i, **extra}) for i in range(start, start + n)]


def test_fresh_exact_int_path():
    g = Graph()
    assert g._try_add_edges_from_batch(attr_rows()) is True
    assert (g.nodes_seq, g.edges_seq) == (8, 9)
    assert evidence(g) == [("extend_edges_unrecorded", [("batch_edge_count", "8")])]
    assert edict(g, 2, 3) == {"w": 2}


def test_fresh_exact_int_mirrors_keep_the_callers_order_but_not_the_dict():
    g = Graph()
    rows = [(i, i + 1, {"b": 1, "a": 2}) for i in range(8)]
    assert g._try_add_edges_from_batch(rows) is True
    rows[0][2]["c"] = 3
    d = g._vko_edge_attr_dict_fast(0, 1)
    assert list(d) == ["b", "a"]
    assert d is g._vko_edge_attr_dict_fast(1, 0)


@pytest.mark.parametrize("repeat_at", [1, 20, 40])
def test_fresh_exact_int_repeats_merge(repeat_at):
    g = Graph()
    rows = [(i, i + 1, {"a": i}) for i in range(50)]
    rows.insert(repeat_at, (1, 0, {"b": 9}))
    assert g._try_add_edges_from_batch(rows) is True
    assert edict(g, 0, 1) == {"a": 0, "b": 9}
    assert g.nodes_seq == 50
    assert g.edges_seq == len(rows) + 1
    assert picture(g) == picture(per_item(rows))


def test_fresh_exact_int_self_loop_and_repeated_node():
    g = Graph()
    rows = [(3, 3, {"w": 1})] + attr_rows(7, 3)
    assert g._try_add_edges_from_batch(rows) is True
    single = per_item(rows)
    assert g.nodes_seq == single.nodes_seq == 8
    assert edict(g, 3, 3) == {"w": 1}
    assert picture(g) == picture(single)


def test_existing_exact_int_path():
    g = Graph()
    g.add_nodes_from(range(10))
    seq = g.nodes_seq
    before = ops(g)
    rows = attr_rows(8)
    assert g._try_add_edges_from_batch(rows) is True
    assert g.nodes_seq == seq
    assert g.edges_seq == 9
    assert ops(g)[len(before):] == ["extend_edges_unrecorded"]
    assert edict(g, 7, 8) == {"w": 7}


def test_existing_int_label_path():
    g = Graph()
    g.add_nodes_from([-5, 7, 100, 3, 4, 5, 6, 8, 9, 10])
    seq = g.nodes_seq
    rows = [(-5, 7, {"a": 1, "b": 2}), (7, 100, {"a": 2})] + [(i, i + 1, {}) for i in range(3, 9)]
    assert g._try_add_edges_from_batch(rows) is True
    assert g.nodes_seq == seq
    assert edict(g, 7, -5) == {"a": 1, "b": 2}
    assert edict(g, 100, 7) == {"a": 2}


def test_existing_paths_decline_a_reversed_pair():
    g = Graph()
    g.add_nodes_from(range(10))
    rows = [(0, 1, {"a": 1}), (1, 0, {"a": 2, "b": 3})] + attr_rows(6, 2)
    assert g._try_add_edges_from_batch(rows) is True
    # the general path took it: one edge, the second row's values winning
    assert edict(g, 0, 1) == {"a": 2, "b": 3}
    assert g.edges_seq == len(rows) + 1


def test_fresh_plain_node_path_keeps_the_first_object():
    g = Graph()
    rows = [(1, "x", {"w": 1}), (True, "y", {"w": 2}), (1.0, "z", {"w": 3})] + [
        (f"n{i}", f"m{i}", {"w": i}) for i in range(5)
    ]
    assert g._try_add_edges_from_batch(rows) is True
    assert g.nodes_seq == 8
    assert edict(g, 1, "y") == {"w": 2}
    assert ops(g) == ["extend_edges_unrecorded"]


def test_fresh_plain_node_repeated_pair_takes_the_general_path():
    g = Graph()
    rows = [("a", "b", {"w": 1}), ("b", "a", {"x": 2})] + [(f"n{i}", "a", {"w": i}) for i in range(6)]
    assert g._try_add_edges_from_batch(rows) is True
    assert edict(g, "a", "b") == {"w": 1, "x": 2}
    assert ops(g) == ["extend_edges_unrecorded"]


@pytest.mark.parametrize(
    "rows",
    [
        [("a", i, {"w": i}) if i % 2 else ("a", i) for i in range(8)],
        [(i, str(i), {"w": i, "k": "v"}) for i in range(8)],
        [(float(i) + 0.5, (i, i), {"w": True}) for i in range(8)],
    ],
)
def test_general_attr_path_matches_single_insertion(rows):
    g = Graph()
    g.add_edge("a", "zz", w=5)
    single = Graph()
    single.add_edge("a", "zz", w=5)
    per_item(rows, single)
    assert g._try_add_edges_from_batch(rows) is True
    assert g.nodes_seq == single.nodes_seq
    assert g.edges_seq == single.edges_seq + 1
    assert picture(g) == picture(single)


def test_general_path_merges_into_store_attributes():
    g = Graph()
    g.add_edges_from(attr_rows())  # attributes in the store only
    g.add_edges_from([(0, 1, {"c": 1})] + [("p", i) for i in range(7)])
    assert edict(g, 0, 1) == {"w": 0, "c": 1}


def test_keyword_attributes_under_every_row():
    g = Graph()
    rows = [("a", i, {"w": i}) for i in range(4)] + [("b", i) for i in range(4)]
    g.add_edges_from(rows, color="red", w=-1)
    single = per_item(rows, color="red", w=-1)
    assert g.edges_seq == len(rows) + 1
    assert ops(g) == ["extend_edges_unrecorded"]
    assert picture(g) == picture(single)
    assert edict(g, "a", 2) == {"color": "red", "w": 2}


def test_lossy_keyword_attributes_take_the_per_item_path():
    g = Graph()
    g.add_edges_from([("a", i) for i in range(8)], tag=None)
    assert ops(g) == ["add_edge"] * 8
    assert edict(g, "a", 3) == {"tag": None}


def test_repeated_rows_of_one_edge_merge_in_the_general_path():
    g = Graph()
    g.add_node("q")
    rows = [("a", "b", {"a": 1}), ("a", "b", {"a": 2, "b": 3})] + [("c", i, {"z": i}) for i in range(6)]
    assert g._try_add_edges_from_batch(rows) is True
    assert edict(g, "a", "b") == {"a": 2, "b": 3}


def test_caller_dicts_are_not_kept():
    g = Graph()
    g.add_node("q")
    rows = [("a", i, {"w": i, "k": 1}) for i in range(8)]
    assert g._try_add_edges_from_batch(rows) is True
    assert g._vko_edge_attr_dict_fast("a", 0) is not rows[0][2]
    rows[0][2]["w"] = 99
    assert edict(g, "a", 0) == {"w": 0, "k": 1}


def test_tuple_subclass_rows_and_dict_subclass_attributes():
    class D(dict):
        pass

    g = Graph()
    rows = Tup(Tup((i, i + 1, D(w=i))) for i in range(8))
    assert g._try_add_edges_from_batch(rows) is True
    assert edict(g, 4, 5) == {"w": 4}


# ---------------------------------------------------------------------------
# The constructor


@pytest.mark.parametrize(
    "rows",
    [
        chain(8),
        attr_rows(),
        [("a", i, {"w": i, "v": 1}) for i in range(8)],
        [("a", i) for i in range(4)] + [("b", i, {"w": i}) for i in range(4)],
    ],
)
@pytest.mark.parametrize("wrap", [list, tuple, iter])
def test_constructor_batches_match_single_insertion(rows, wrap):
    g = Graph(wrap(rows))
    single = per_item(rows)
    assert picture(g) == picture(single)
    assert g.nodes_seq >= single.nodes_seq
    assert g.edges_seq == len(rows) + 1
    assert "add_edge" not in ops(g)


def seeded_laid_out_rows(seed, attrs):
    """A batch large next to its node count (so the rows are laid out before
    the edges go in): str names whose byte order disagrees with their order of
    appearance, repeated and reversed pairs, self-loops, and with `attrs` maps
    of one or of several names that later repeats merge into."""
    rng = random.Random(seed)
    names = [f"{rng.choice('zyxab')}{rng.randrange(10**rng.randrange(1, 12))}" for _ in range(60)]
    rows = []
    for i in range(400):
        u, v = rng.choice(names), rng.choice(names)
        if i % 37 == 0:
            v = u
        if attrs == "none" or rng.random() < 0.2:
            rows.append((u, v))
        elif attrs == "one":
            rows.append((u, v, {"w": rng.random()}))
        else:
            rows.append((u, v, {rng.choice("abc"): rng.randrange(5), "w": rng.randrange(3)}))
    return rows


@pytest.mark.parametrize("seed", [1, 2, 3])
@pytest.mark.parametrize("attrs", ["none", "one", "several"])
def test_laid_out_fresh_batch_matches_single_insertion(seed, attrs):
    # Nodes, rows in order, edge orientation and every merged map as the
    # single insertions give them.
    rows = seeded_laid_out_rows(seed, attrs)
    g = Graph(rows)
    single = per_item(rows)
    assert picture(g) == picture(single)
    assert list(g.edges(data=True)) == list(single.edges(data=True))
    assert [n for n, _ in g.degree()] == [n for n, _ in single.degree()]


def large_distinct_rows(seed, kind):
    """Some tens of thousands of distinct edges (a few self-loops) with one
    weight each: a fresh batch past the size whose edge keys are filed on a
    second thread beside the layout."""
    rng = random.Random(seed)
    n = 6000
    make = (lambda i: i) if kind == "int" else (lambda i: f"n{i * 7919 % n}")
    seen, rows = set(), []
    while len(rows) < 30000:
        u, v = rng.randrange(n), rng.randrange(n)
        if u == v and rng.random() > 0.01:
            continue
        if (min(u, v), max(u, v)) in seen:
            continue
        seen.add((min(u, v), max(u, v)))
        rows.append((make(u), make(v), {"weight": rng.random()}))
    return rows


@pytest.mark.parametrize("kind", ["int", "str"])
def test_large_fresh_batch_matches_single_insertion(kind):
    # The edges found by their keys at once (a lookup is the first reader),
    # then the same edits on both graphs leave the same graph.
    rows = large_distinct_rows(5, kind)
    g = Graph(rows)
    single = per_item(rows)
    u, v, d = rows[len(rows) // 2]
    assert g.has_edge(v, u) and g[u][v] == d and not g.has_edge(u, "absent")
    assert list(g.edges(data=True)) == list(single.edges(data=True))
    assert picture(g) == picture(single)
    for h in (g, single):
        h.remove_edges_from([r[:2] for r in rows[::97]])
        h.remove_node(rows[3][0])
        h.add_edge(rows[7][1], rows[9][0], weight=-1)
        h.add_edge(rows[101][0], rows[101][1], weight=2)
    assert list(g.edges(data=True)) == list(single.edges(data=True))
    assert picture(g) == picture(single)


def test_constructor_exact_int_stage_keeps_no_small_mirror():
    g = Graph(iter(attr_rows()))
    assert ops(g) == ["extend_edges_unrecorded"]
    assert (g.nodes_seq, g.edges_seq) == (8, 9)
    assert picture(g) == picture(per_item(attr_rows()))


@pytest.mark.parametrize("wrap", [list, iter, lambda rows: (r for r in rows)])
@pytest.mark.parametrize("key", ["s", 1])
def test_constructor_never_keeps_the_callers_dicts(wrap, key):
    rows = [(key, i, {"a": i, "b": 1}) for i in range(8)]
    g = Graph(wrap(rows))
    assert g._vko_edge_attr_dict_fast(key, 0) is not rows[0][2]
    rows[0][2]["a"] = 99
    assert edict(g, key, 0) == {"a": 0, "b": 1}
    assert picture(g) == picture(per_item([(key, i, {"a": i, "b": 1}) for i in range(8)]))


# ---------------------------------------------------------------------------
# Node batches


def test_node_batch_takes_pairs_and_bare_nodes():
    g = Graph()
    items = [(0, {"w": 0}), 1, (2, {}), (3, 4), "s", 5.5, (6, {"b": 1, "a": 2}), (7, {"w": 7})]
    assert g._try_add_nodes_from_batch(items) is True
    assert g.nodes_seq == 8
    assert g.edges_seq == 0
    assert evidence(g) == [("extend_nodes_with_attrs_unrecorded", [("batch_node_count", "8")])]
    # A two-item tuple without a dict is one node here (the tuple itself),
    # where add_nodes_from reads it as (node, data).
    assert g.adjacency()[3] == ((3, 4), [])
    single = Graph()
    single.add_nodes_from(i if i != (3, 4) else ((3, 4), {}) for i in items)
    assert picture(g) == picture(single)


DECLINED_NODE_BATCHES = {
    "seven": list(range(7)),
    "generator": (i for i in range(8)),
    "a list node": list(range(7)) + [[1]],
    "None": list(range(7)) + [None],
    "huge int value": list(range(7)) + [(8, {"w": 2**64})],
    "lossy value": list(range(7)) + [(8, {"w": None})],
    "reserved name": list(range(7)) + [(8, {"__vko_incompatible": 1})],
    "three-item tuple": list(range(7)) + [(8, 9, {})],
    "repeat": list(range(7)) + [3],
    "int and bool": list(range(2, 9)) + [True, 1],
    "surrogate": list(range(7)) + ["\ud800"],
}


@pytest.mark.parametrize("name", list(DECLINED_NODE_BATCHES))
def test_node_batch_declines_without_change(name):
    g = Graph()
    assert g._try_add_nodes_from_batch(DECLINED_NODE_BATCHES[name]) is False
    assert state(g) == (0, 0, [])


@pytest.mark.parametrize("prefill", ["node", "edge"])
def test_node_batch_needs_an_empty_graph(prefill):
    g = Graph()
    if prefill == "node":
        g.add_node("x")
    else:
        g.add_edge("x", "y")
    before = state(g)
    assert g._try_add_nodes_from_batch(list(range(8))) is False
    assert state(g) == before


def test_node_batch_then_single_attribute_update():
    g = Graph()
    assert g._try_add_nodes_from_batch([(i, {"w": i}) for i in range(8)]) is True
    g.add_node(3, color="red")
    g.add_edge(3, 4)
    assert edict(g, 3, 4) == {}


# ---------------------------------------------------------------------------
# Integer fast paths


def test_fast_add_int_edges():
    g = Graph()
    g._fast_add_int_edges([0, 0, 1, 2, 1, 2])
    assert (g.nodes_seq, g.edges_seq) == (2, 3)
    assert ops(g) == ["add_edge"] * 3
    assert edict(g, 0, 0) == {}
    assert edict(g, 2, 1) == {}


@pytest.mark.parametrize(
    "flat, error, text",
    [
        ([1, 2, 3], ValueError, "flat edge list must have even length"),
        ("12", TypeError, None),
        ([1, 2**64], OverflowError, None),
        ([1, "a"], TypeError, None),
    ],
)
def test_fast_add_int_edges_errors_change_nothing(flat, error, text):
    g = Graph()
    with pytest.raises(error) as info:
        g._fast_add_int_edges(flat)
    if text:
        assert str(info.value) == text
    assert state(g) == (0, 0, [])


def test_fast_add_int_nodes():
    g = Graph()
    g._fast_add_int_nodes([2, 1, 2])
    assert g.nodes_seq == 3
    assert evidence(g) == [("extend_nodes_unrecorded", [("batch_node_count", "2")])]


@pytest.mark.parametrize(
    "nodes, error, text",
    [
        ([3, True], TypeError, "fast int-node path requires exact int elements"),
        ([3, 1.0], TypeError, "fast int-node path requires exact int elements"),
        ([3, 2**64], OverflowError, None),
        (5, TypeError, None),
    ],
)
def test_fast_add_int_nodes_errors_change_nothing(nodes, error, text):
    g = Graph()
    with pytest.raises(error) as info:
        g._fast_add_int_nodes(nodes)
    if text:
        assert str(info.value) == text
    assert state(g) == (0, 0, [])


def test_fast_add_int_nodes_range_stop():
    g = Graph()
    for stop in (0, -4):
        g._fast_add_int_nodes_range_stop(stop)
    assert state(g) == (0, 0, [])
    g._fast_add_int_nodes_range_stop(10)
    g._fast_add_int_nodes_range_stop(3)
    assert g.nodes_seq == 13
    assert evidence(g) == [("extend_nodes_unrecorded", [("batch_node_count", "10")])]
    g._fast_add_int_edges([3, 7, 3, 12])
    assert edict(g, 7, 3) == {}


def test_native_fill_weighted_int_edges():
    g = Graph()
    assert g._native_fill_weighted_int_edges(3, [0, 1], [1, 2], [0.5, 2], "weight") is True
    assert (g.nodes_seq, g.edges_seq) == (3, 3)
    assert edict(g, 1, 0) == {"weight": 0.5}
    w = g._vko_edge_attr_dict_fast(1, 2)["weight"]
    assert w == 2 and type(w) is int


def test_native_fill_merges_repeated_coordinates():
    g = Graph()
    assert g._native_fill_weighted_int_edges(2, [0, 1], [1, 0], [1, 2], "w") is True
    assert edict(g, 0, 1) == {"w": 2}
    assert g.edges_seq == 3


def test_native_fill_of_nothing():
    g = Graph()
    assert g._native_fill_weighted_int_edges(0, [], [], [], "weight") is True
    assert (g.nodes_seq, g.edges_seq) == (0, 1)


@pytest.mark.parametrize(
    "prefill, attr",
    [("node", "weight"), (None, "__vko_incompatible_w"), ("range", "weight")],
)
def test_native_fill_declines(prefill, attr):
    g = Graph()
    if prefill == "node":
        g.add_node(0)
    elif prefill == "range":
        g._fast_add_int_nodes_range_stop(1)
    before = state(g)
    assert g._native_fill_weighted_int_edges(3, [0], [1], [1.0], attr) is False
    assert state(g) == before


@pytest.mark.parametrize(
    "args, error, text",
    [
        ((3, [0, 1], [1, 2], [5]), ValueError, "matrix coordinate and value arrays must have equal length"),
        ((3, [0, 1], [1], [5, 6]), ValueError, "matrix coordinate and value arrays must have equal length"),
        ((3, [0], [3], [5]), ValueError, "matrix coordinate is outside graph node range"),
        ((3, [-1], [1], [5]), OverflowError, None),
        ((3, 5, [1], [5]), TypeError, None),
        ((-1, [], [], []), OverflowError, None),
    ],
)
def test_native_fill_errors_change_nothing(args, error, text):
    g = Graph()
    with pytest.raises(error) as info:
        g._native_fill_weighted_int_edges(*args, "weight")
    if text:
        assert str(info.value) == text
    assert state(g) == (0, 0, [])


def test_native_fill_raises_the_first_iterator_error():
    def boom(exc):
        raise exc
        yield

    g = Graph()
    with pytest.raises(KeyError):
        g._native_fill_weighted_int_edges(3, boom(KeyError("r")), boom(IndexError("c")), [1], "w")
    assert state(g) == (0, 0, [])


@pytest.mark.parametrize(
    "call",
    [
        lambda g: g._fast_add_int_nodes_range_stop(2**62),
        lambda g: g._native_fill_weighted_int_edges(2**62, [], [], [], "w"),
    ],
)
def test_impossible_ranges_fail_with_memory_error_and_change_nothing(call):
    g = Graph()
    with pytest.raises(MemoryError):
        call(g)
    assert state(g) == (0, 0, [])
    assert g._try_add_edges_from_batch(chain(8)) is True


@pytest.mark.parametrize("third", [None, {"w": 1}])
def test_a_batch_emptied_by_its_own_comparisons_stops_safely(third):
    class F(float):
        def __eq__(self, other):
            rows.clear()
            return True

        __hash__ = float.__hash__

    g = Graph()
    g.add_node(F(1.5))
    first = (F(1.5), 3) if third is None else (F(1.5), 3, third)
    rows = [first] + [(i, i + 1) if third is None else (i, i + 1, third) for i in range(10, 17)]
    assert g._try_add_edges_from_batch(rows) is True
    assert rows == []
    assert g.number_of_edges() == 1
    assert edict(g, 1.5, 3) == ({} if third is None else third)


# ---------------------------------------------------------------------------
# Weighted rows through the constructor


def seeded_weighted_rows(seed, shape, m=400):
    """Seeded (u, v, dict) rows over fresh int nodes, no pair twice: a float
    weight on every edge, or weights of mixed types, a second name from
    some row on, or empty dicts between the weights."""
    rng = random.Random(seed)
    n = m // 3
    pairs = {}
    while len(pairs) < m:
        u, v = rng.randrange(n), rng.randrange(n)
        pairs.setdefault(frozenset((u, v)), (u, v))
    rows = []
    for i, (u, v) in enumerate(pairs.values()):
        value = {
            "weighted": rng.random(),
            "mixed types": rng.choice([rng.random(), rng.randrange(-5, 5), rng.random() < 0.5, 2**62]),
        }.get(shape, rng.random())
        d = {"weight": value}
        if shape == "mixed names" and i >= m // 2:
            d = {"cost": value} if i % 3 else {"weight": value, "cost": -value}
        if shape == "empty between" and i % 4 == 1:
            d = {}
        if shape == "all empty":
            d = {}
        rows.append((u, v, d))
    return rows


@pytest.mark.parametrize("seed", [5, 17])
@pytest.mark.parametrize("shape", ["weighted", "mixed types", "mixed names", "empty between", "all empty"])
def test_weighted_constructor_matches_single_insertion(seed, shape):
    rows = seeded_weighted_rows(seed, shape)
    batch = Graph(rows)
    single = per_item(rows)
    assert picture(batch) == picture(single)
    typed = lambda g: [(u, v, [(k, type(x), x) for k, x in d.items()]) for u, v, d in g.edges(data=True)]
    assert typed(batch) == typed(single)
    # The decision records differ (one per batch); every other part of the
    # pickled state is the same, and comes back from a round trip.
    def pickled(g):
        state = g.__getstate__()
        del state["runtime_policy"]
        return state

    assert pickled(batch) == pickled(single)
    assert pickled(pickle.loads(pickle.dumps(batch))) == pickled(batch)
