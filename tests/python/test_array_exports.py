"""CSR byte-buffer and list exports of the four classes and COO lists of
multigraphs: layouts, summing and element types, the three weight rules
(store, live dict, dirty set), declines as None, errors, and oracles against
dense matrices summed from the edges a test added."""
import gc
import math
import pickle
import random
import sys

import numpy as np
import pytest
import scipy.sparse

import quorbel_plexanth as qp
import quorbel_plexanth._vko as vko
from graph_helpers import PARALLEL_ARC_EDITS, canonical_key, parallel_arcs_multidigraph

NAN = float("nan")

CSR_MG = vko.adjacency_csr_bytes_multigraph_default_order_live_finite_checked
CSR_MDG = vko.adjacency_csr_bytes_multidigraph_default_order_live_finite_checked
CSR_MDG_LISTS = vko.adjacency_csr_multidigraph_default_order_live_finite_checked
UNWEIGHTED = vko.adjacency_csr_bytes_default_order_unweighted
COO = vko.adjacency_arrays_multigraph
COO_STORE = vko.adjacency_arrays_multigraph_finite_checked
COO_LIVE = vko.adjacency_arrays_multigraph_live_finite_checked
COO_DEFAULT = vko.adjacency_arrays_multigraph_default_order_live_finite_checked


def ints(b):
    return np.frombuffer(b, dtype=np.int64).tolist()


def weighted(result):
    """A bytes export as ([indptr], [indices], [data], is_int64)."""
    indptr, indices, data, is_int = result
    return ints(indptr), ints(indices), np.frombuffer(data, dtype=np.int64 if is_int else np.float64).tolist(), is_int


def csr_of(g, name="weight", default=1.0):
    """The weighted CSR of a multigraph, in bytes form (the list form checked equal)."""
    if g.is_directed():
        out = weighted(CSR_MDG(g, name, default))
        listed = CSR_MDG_LISTS(g, name, default)
        assert listed[:2] == tuple(out[:2])
        assert np.array_equal(listed[2], np.array(out[2], dtype=float), equal_nan=True)
        return out
    return weighted(CSR_MG(g, name, default))


def multi(cls, edges, nodes=()):
    g = cls()
    g.add_nodes_from(nodes)
    for e in edges:
        g.add_edge(e[0], e[1], **({"weight": e[2]} if len(e) > 2 else {}))
    return g


# ---- the unweighted export ----


@pytest.mark.parametrize(
    "cls, nodes, edges, indptr, indices",
    [
        (qp.Graph, "", [], [0], []),
        # a, b, c in that order; (a, c) before (a, b): rows ascending anyway.
        (qp.Graph, "abc", [("a", "c"), ("a", "b")], [0, 2, 3, 4], [1, 2, 0, 0]),
        (qp.Graph, "ab", [("b", "b"), ("a", "b")], [0, 1, 3], [1, 0, 1]),
        (qp.DiGraph, "ab", [("a", "b")], [0, 1, 1], [1]),
        (qp.DiGraph, "abcd", [("d", "a"), ("a", "c"), ("a", "b")], [0, 2, 2, 2, 3], [1, 2, 0]),
        # a row of more than 20 entries
        (qp.DiGraph, range(30), [(0, j) for j in range(29, 0, -1)], [0, 29] + [29] * 29, list(range(1, 30))),
    ],
)
def test_unweighted_layout(cls, nodes, edges, indptr, indices):
    g = cls()
    g.add_nodes_from(nodes)
    g.add_edges_from(edges)
    p, i = UNWEIGHTED(g)
    assert type(p) is bytearray and type(i) is bytearray
    assert (ints(p), ints(i)) == (indptr, indices)


def test_unweighted_declines_on_a_weight_python_shows():
    # A weight in the weight column, in a live dict or only in the store.
    column = qp.Graph()
    column.add_weighted_edges_from([(1, 2, 5.0)])
    assert column[1][2] == {"weight": 5.0}
    stored = qp.Graph([(1, 2, {"weight": 3})])
    live = qp.Graph([(1, 2)])
    live[1][2]["weight"] = 2
    for g in (column, stored, live, qp.DiGraph([(1, 2, {"weight": 3})])):
        assert UNWEIGHTED(g, "weight") is None
        assert UNWEIGHTED(g) is not None
        assert UNWEIGHTED(g, "other") is not None
    # Deleted from the live dict while the store still holds it: served.
    gone = qp.Graph([(1, 2, {"weight": 3})])
    del gone[1][2]["weight"]
    assert ints(UNWEIGHTED(gone, "weight")[1]) == [1, 0]


def test_unweighted_refusals_and_errors():
    for g in (qp.MultiGraph([(1, 2)]), qp.MultiDiGraph([(1, 2)])):
        assert UNWEIGHTED(g) is None
    with pytest.raises(TypeError, match="argument 'absent_weight_attr'"):
        UNWEIGHTED(qp.MultiGraph(), 5)
    with pytest.raises(TypeError, match="expected Graph, DiGraph, MultiGraph, or MultiDiGraph"):
        UNWEIGHTED("g")

    class Boom:
        def __hash__(self):
            return hash("weight")

        def __eq__(self, other):
            raise ZeroDivisionError("probe")

    g = qp.Graph([(1, 2)])
    g[1][2][Boom()] = 1
    with pytest.raises(ZeroDivisionError, match="probe"):
        UNWEIGHTED(g, "weight")


# ---- weighted CSR: layouts, sums and types ----


@pytest.mark.parametrize(
    "cls, nodes, edges, expected",
    [
        (qp.MultiGraph, "", [], ([0], [], [], False)),
        (qp.MultiDiGraph, "", [], ([0], [], [], False)),
        (qp.MultiGraph, "ab", [("a", "b", 1), ("a", "b", 2)], ([0, 1, 2], [1, 0], [3, 3], True)),
        # a self-loop's keys summed once, not doubled
        (qp.MultiGraph, "a", [("a", "a", 1), ("a", "a", 2)], ([0, 1], [0], [3], True)),
        # an explicit stored zero
        (qp.MultiGraph, "ab", [("a", "b", 1), ("a", "b", -1)], ([0, 1, 2], [1, 0], [0, 0], True)),
        (qp.MultiGraph, "ab", [("a", "b", 0.5), ("a", "b", 0.5)], ([0, 1, 2], [1, 0], [1, 1], True)),
        (qp.MultiGraph, "ab", [("a", "b", 1.0), ("a", "b", 2.0)], ([0, 1, 2], [1, 0], [3, 3], True)),
        # one non-integral sum turns every entry into a float
        (qp.MultiGraph, "abc", [("a", "b", 2), ("b", "c", 2.5)], ([0, 1, 3, 4], [1, 0, 2, 1], [2.0, 2.0, 2.5, 2.5], False)),
        (qp.MultiDiGraph, "ab", [("a", "b", 2.0**63)], ([0, 1, 1], [1], [2.0**63], False)),
        (qp.MultiDiGraph, "ab", [("a", "b", -(2**63))], ([0, 1, 1], [1], [-(2**63)], True)),
        # unsorted rows; parallel arcs summed in key order; leading empty rows
        (qp.MultiDiGraph, "abc", [("a", "c", 1), ("a", "b", 2), ("a", "c", 3)], ([0, 2, 2, 2], [2, 1], [4, 2], True)),
        (qp.MultiDiGraph, "abcd", [("d", "a", 1), ("d", "a", 1)], ([0, 0, 0, 0, 1], [0], [2], True)),
        (qp.MultiDiGraph, "ab", [("a", "b"), ("b", "a", 3)], ([0, 1, 2], [1, 0], [7, 3], True)),
    ],
)
def test_weighted_layout(cls, nodes, edges, expected):
    g = multi(cls, edges, nodes)
    assert csr_of(g, default=7.0) == expected


def test_key_order_sum_in_short_and_long_rows():
    # 1e16 + 1 - 1e16 is 0.0 in key order (and 1.0 in another order).
    for others in (0, 21):
        g = qp.MultiGraph()
        g.add_nodes_from(["a", "b"])
        for k in range(others):
            g.add_edge("a", k - 10 if k % 2 else k + 10)  # columns on both sides of b
        for w in (1e16, 1.0, -1e16):
            g.add_edge("a", "b", weight=w)
        indptr, indices, data, _ = csr_of(g)
        assert indptr[1] == others + 1
        assert data[indices[: indptr[1]].index(1)] == 0.0


@pytest.mark.parametrize(
    "value",
    ["abc", {"x": 1}, NAN, math.inf, "inf"],
)
def test_stored_weight_declines(value):
    for cls in (qp.MultiGraph, qp.MultiDiGraph):
        g = multi(cls, [(0, 1, 2), (1, 2, value)])
        g._vko_sync_attrs_to_inner()
        before = list(g.edges(keys=True, data=True))
        for call in (CSR_MG, CSR_MDG, CSR_MDG_LISTS, COO_DEFAULT):
            assert call(g, "weight", 1.0) is None
        assert COO_STORE(g, list(g), "weight", 1.0) is None
        assert COO_LIVE(g, list(g), "weight", 1.0) is None
        assert list(g.edges(keys=True, data=True)) == before


def test_stored_values_and_defaults():
    # Int 2^53 + 1 arrives rounded; an absent weight takes a NaN default unchecked.
    g = multi(qp.MultiDiGraph, [(0, 1, 9007199254740993), (1, 2, True), (2, 0, "2.5")], [0, 1, 2])
    g.add_edge(0, 2)
    g._vko_sync_attrs_to_inner()
    indptr, indices, data, is_int = csr_of(g, default=NAN)
    assert (indptr, indices, is_int) == ([0, 2, 3, 4], [1, 2, 2, 0], False)
    assert data[0] == 9007199254740992.0 and math.isnan(data[1]) and data[2:] == [1.0, 2.5]
    assert csr_of(g, default=3.0)[2][:2] == [9007199254740992, 3]


def test_arguments_checked_before_the_graph():
    for call in (CSR_MG, CSR_MDG, CSR_MDG_LISTS, COO_DEFAULT):
        with pytest.raises(TypeError, match="argument 'weight_attr'"):
            call(qp.Graph(), None, 1.0)
        with pytest.raises(TypeError, match="argument 'default_weight'"):
            call(qp.Graph(), "weight", "x")
        with pytest.raises(TypeError, match="expected Graph"):
            call(5, "weight", 1.0)
        assert call(qp.Graph([(1, 2)]), "weight", 1.0) is None
    assert CSR_MG(qp.MultiDiGraph([(1, 2)]), "weight", 1.0) is None
    assert CSR_MDG(qp.MultiGraph([(1, 2)]), "weight", 1.0) is None
    assert CSR_MDG_LISTS(qp.MultiGraph([(1, 2)]), "weight", 1.0) is None


# ---- live weights ----

LIVE_VALUES = [
    (True, 1.0),
    (False, 0.0),
    ("2.5", 2.5),
    ("abc", None),
    ("1e400", None),
    (" 2", None),
    (None, None),
    (1j, None),
    (10**400, None),
    (-1.0, -1.0),
    (NAN, None),
]


@pytest.mark.parametrize("value, expected", LIVE_VALUES)
@pytest.mark.parametrize("cls", [qp.MultiGraph, qp.MultiDiGraph])
def test_live_values(cls, value, expected):
    g = multi(cls, [(0, 1, 1)])
    g._vko_sync_attrs_to_inner()
    g[0][1][0]["weight"] = value
    got = COO_DEFAULT(g, "weight", 1.0)
    assert COO_LIVE(g, [0, 1], "weight", 1.0) == got
    if expected is None:
        assert got is None
        assert (CSR_MG if cls is qp.MultiGraph else CSR_MDG)(g, "weight", 1.0) is None
    else:
        assert got[2][0] == expected
        assert csr_of(g)[2][0] == expected


@pytest.mark.parametrize("cls", [qp.MultiGraph, qp.MultiDiGraph])
def test_live_dict_without_the_name_gives_the_default(cls):
    g = multi(cls, [(0, 1, 5)])
    del g[0][1][0]["weight"]
    assert COO_DEFAULT(g, "weight", 7.0)[2][0] == 7.0
    assert COO_LIVE(g, [0, 1], "weight", 7.0)[2][0] == 7.0
    # the store alone still holds it
    assert COO_STORE(g, [0, 1], "weight", 7.0)[2][0] == 5.0
    assert csr_of(g, default=7.0)[2][0] == 7
    assert math.isnan(COO_DEFAULT(g, "weight", NAN)[2][0])


@pytest.mark.parametrize("cls", [qp.MultiGraph, qp.MultiDiGraph])
def test_live_lookup_error_reaches_the_caller(cls):
    class Boom:
        def __hash__(self):
            return hash("weight")

        def __eq__(self, other):
            raise ZeroDivisionError("lookup")

    g = multi(cls, [(0, 1)])
    g[0][1][0][Boom()] = 1
    calls = [lambda: COO_DEFAULT(g, "weight", 1.0), lambda: COO_LIVE(g, [0, 1], "weight", 1.0)]
    calls.append((lambda: CSR_MG(g, "weight", 1.0)) if cls is qp.MultiGraph else (lambda: CSR_MDG(g, "weight", 1.0)))
    for call in calls:
        with pytest.raises(ZeroDivisionError, match="lookup"):
            call()


def test_multidigraph_dirty_records():
    g = multi(qp.MultiDiGraph, [("a", "b", 1), ("a", "b", 2), ("b", "a", 4)])
    g._vko_sync_attrs_to_inner()
    assert csr_of(g)[2] == [3, 4]
    # One arc's dict handed out through the key dict: that arc is read live.
    g["a"]["b"][0]["weight"] = 10
    assert csr_of(g)[2] == [12, 4]
    assert COO_DEFAULT(g, "weight", 1.0)[2] == [10.0, 2.0, 4.0]
    # Every dict handed out: every arc may differ.
    for _, _, d in g.edges(data=True):
        d["weight"] = d["weight"] * 2
    assert csr_of(g)[2] == [24, 8]
    g._vko_sync_attrs_to_inner()
    assert csr_of(g)[2] == [24, 8]


def test_multigraph_live_edit_is_exported():
    g = multi(qp.MultiGraph, [(0, 1, 1), (0, 1, 2)])
    assert csr_of(g)[2] == [3, 3]
    g[1][0][1]["weight"] = 0.25
    assert csr_of(g)[2] == [1.25, 1.25]
    assert COO_DEFAULT(g, "weight", 1.0)[2] == [1.0, 1.0, 0.25, 0.25]
    # the store-only member sees it once the class has synced
    assert COO_STORE(g, [0, 1], "weight", 1.0)[2] == [1.0, 1.0, 2.0, 2.0]
    g._vko_sync_attrs_to_inner()
    assert COO_STORE(g, [0, 1], "weight", 1.0)[2] == [1.0, 1.0, 0.25, 0.25]


# ---- COO ----


def test_coo_parallel_edges_and_self_loop():
    g = multi(qp.MultiGraph, [("a", "b", 1), ("a", "b", 2), ("a", "b", 3), ("a", "a", 4)])
    expected = ([0, 1, 0, 1, 0, 1, 0], [1, 0, 1, 0, 1, 0, 0], [1.0, 1.0, 2.0, 2.0, 3.0, 3.0, 4.0])
    for call in (
        lambda: COO(g, ["a", "b"], "weight", 1.0),
        lambda: COO_STORE(g, ["a", "b"], "weight", 1.0),
        lambda: COO_LIVE(g, ["a", "b"], "weight", 1.0),
        lambda: COO_DEFAULT(g, "weight", 1.0),
    ):
        assert call() == expected


def test_coo_directed_pairs():
    g = multi(qp.MultiDiGraph, [("b", "a", 2), ("a", "b", 1)], "ab")
    for call in (COO, COO_STORE, COO_LIVE):
        assert call(g, ["a", "b"], "weight", 1.0) == ([0, 1], [1, 0], [1.0, 2.0])
    assert COO_DEFAULT(g, "weight", 1.0) == ([0, 1], [1, 0], [1.0, 2.0])


def test_coo_pair_orientation_follows_the_names():
    # Names alike in their first eight bytes or more, with NULs, non-ASCII
    # text and ints. Each pair is emitted from one end, then mirrored; which
    # end depends on the two names only (not on positions or the order
    # added), and orders all the nodes.
    names = ["prefix__b", "prefix__a", "prefix__", "prefix_", "p\0", "p", "p\0\0", "\u00e9t\u00e9", "\u00e9", "zz",
             "prefix__a\0", "longer-than-eight-bytes-1", "longer-than-eight-bytes-0", 7, -7, 70000000000]

    def orientation(order, flip):
        edges = [(u, v, 1.0) if flip else (v, u, 1.0) for i, u in enumerate(order) for v in order[i + 1:]]
        g = multi(qp.MultiGraph, edges, order)
        for rows, cols, data in (COO_DEFAULT(g, "weight", 1.0), COO(g, order[::-1], "weight", 1.0)):
            assert len(rows) == 2 * len(edges)
            for k in range(0, len(rows), 2):
                assert (rows[k], cols[k], data[k]) == (cols[k + 1], rows[k + 1], data[k + 1])
        rows, cols, _ = COO_DEFAULT(g, "weight", 1.0)
        return {(order[rows[k]], order[cols[k]]) for k in range(0, len(rows), 2)}

    first = orientation(names, True)
    assert orientation(names[::-1], False) == first
    assert orientation(names[5:] + names[:5], True) == first
    # a total order: the node emitted first in most pairs precedes all others
    wins = {x: sum(1 for u, _ in first if u == x) for x in names}
    assert sorted(wins.values()) == list(range(len(names)))
    ranked = sorted(names, key=lambda x: -wins[x])
    assert first == {(u, v) for i, u in enumerate(ranked) for v in ranked[i + 1:]}
    assert ranked == sorted(names, key=canonical_key)  # the names' key bytes, unsigned


def test_coo_pair_orientation_among_many_names():
    # Hundreds of names whose keys differ in every byte of their first eight
    # (and some only past them): each pair is emitted from the end whose key
    # bytes come first.
    rng = random.Random(41)
    alphabet = "az09_\0\x7f\u00e9\u0100\u4e2d\U0001f600"
    names = {rng.randrange(-10**12, 10**12) for _ in range(200)}
    names |= {"".join(rng.choice(alphabet) for _ in range(rng.randrange(0, 12))) for _ in range(500)}
    names |= {"shared-prefix-" + str(i) for i in range(40)}
    names = sorted(names, key=repr)
    rng.shuffle(names)
    edges = [tuple(rng.sample(names, 2)) + (1.0,) for _ in range(3000)]
    g = multi(qp.MultiGraph, edges, names)
    rows, cols, _ = COO_DEFAULT(g, "weight", 1.0)
    assert len(rows) == 2 * len(edges)
    for k in range(0, len(rows), 2):
        assert canonical_key(names[rows[k]]) < canonical_key(names[cols[k]]), (names[rows[k]], names[cols[k]])


@pytest.mark.parametrize(
    "names",
    [
        list(range(130)),  # "1" < "10" < "100" < "101" < "11" < "2"
        [0, 9, 90, 9999999, 10000000, 90000000, 99999999, 1, 10],  # up to eight digits
        [100000000, 99999999, 10000000, 1, 10, 2, 0],  # one of nine digits
        [1000000000, 999999999, 100000000, 1, 10, 2, 0],  # of ten
        [-1, 0, 1, 10, -10, 2],  # signs
    ],
)
def test_coo_pair_orientation_of_int_names(names):
    # Int nodes' names are decimal texts: each pair is emitted from the end
    # whose text comes first byte-wise, whatever the nodes' positions.
    rng = random.Random(len(names))
    order = names[:]
    rng.shuffle(order)
    edges = [(u, v, 1.0) if rng.random() < 0.5 else (v, u, 1.0) for i, u in enumerate(order) for v in order[i + 1:]]
    g = multi(qp.MultiGraph, edges, order)
    rows, cols, _ = COO_DEFAULT(g, "weight", 1.0)
    assert len(rows) == 2 * len(edges)
    for k in range(0, len(rows), 2):
        assert canonical_key(order[rows[k]]) < canonical_key(order[cols[k]]), (order[rows[k]], order[cols[k]])


@pytest.mark.parametrize("length", [1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 15, 16, 17, 40])
def test_coo_weight_name_compared_whole(length):
    # Stored maps of one entry whose name has the weight name's length but
    # differs from it in its first, a middle or its last byte give the
    # default; the name itself gives the value.
    name = "".join(chr(ord("a") + i % 26) for i in range(length))
    others = {name[:at] + "#" + name[at + 1:] for at in (0, length // 2, length - 1)}
    g = qp.MultiGraph()
    for i, attr in enumerate([name] + sorted(others) + ["weight", name + "x"]):
        g.add_edge(i, i + 1, **{attr: i + 0.5})
        g.add_edge(i, i + 1, **{attr: i + 0.25})
    g._vko_sync_attrs_to_inner()
    got = COO_DEFAULT(g, name, 7.0)
    assert got == coo_by_adj(g, name, 7.0)
    assert got[2].count(7.0) == 4 * (len(others) + 2)


@pytest.mark.parametrize(
    "nodelist, expected",
    [
        # identity path
        ([0, 1, 2], ([0, 1, 1, 2], [1, 0, 2, 1], [1.0, 1.0, 2.0, 2.0])),
        # the store order without its last node: fallback, same indices
        ([0, 1], ([0, 1], [1, 0], [1.0, 1.0])),
        # a node the graph lacks; a repeated node keeps its first position
        ([2, "x", 1, 2], ([2, 0], [0, 2], [2.0, 2.0])),
        ([], ([], [], [])),
        ((n for n in [0, 1, 2]), ([0, 1, 1, 2], [1, 0, 2, 1], [1.0, 1.0, 2.0, 2.0])),
    ],
)
def test_coo_nodelists(nodelist, expected):
    g = multi(qp.MultiGraph, [(0, 1, 1), (1, 2, 2)])
    assert COO(g, nodelist, "weight", 1.0) == expected
    if not hasattr(nodelist, "__next__"):
        assert COO_STORE(g, nodelist, "weight", 1.0) == expected
        assert COO_LIVE(g, nodelist, "weight", 1.0) == expected


def test_coo_weight_rules_per_function():
    g = multi(qp.MultiGraph, [(0, 1, NAN), (1, 2, "abc"), (2, 3)])
    g._vko_sync_attrs_to_inner()
    rows, cols, data = COO(g, [0, 1, 2, 3], "weight", 7.0)
    assert math.isnan(data[0]) and data[2:] == [7.0, 7.0, 7.0, 7.0]
    assert COO(g, [0, 1, 2, 3], None, 5.0)[2] == [5.0] * 6
    for call in (COO_STORE, COO_LIVE):
        assert call(g, [0, 1, 2, 3], "weight", 7.0) is None
        # edges outside the nodelist are never read
        assert call(g, [2, 3], "weight", NAN)[2] == [NAN] * 2 or math.isnan(call(g, [2, 3], "weight", NAN)[2][0])
        with pytest.raises(TypeError, match="argument 'weight_attr'"):
            call(g, [0], None, 1.0)
    assert COO_DEFAULT(g, "weight", 7.0) is None


def test_coo_nodelist_errors_and_simple_graphs():
    simple = qp.Graph([(0, 1)])
    assert COO(simple, 5, "weight", 1.0) is None
    for call in (COO_STORE, COO_LIVE):
        with pytest.raises(TypeError, match="'int' object is not iterable"):
            call(simple, 5, "weight", 1.0)
        assert call(simple, [0, 1], "weight", 1.0) is None
    mg = multi(qp.MultiGraph, [(0, 1)])
    with pytest.raises(TypeError, match="'int' object is not iterable"):
        COO(mg, 5, "weight", 1.0)
    assert COO(qp.MultiGraph(), [], "weight", 1.0) == ([], [], [])
    assert COO_DEFAULT(qp.MultiDiGraph(), "weight", 1.0) == ([], [], [])


# ---- oracles ----


def random_graph(cls, seed, floats):
    rnd = random.Random(seed)
    n = rnd.randint(1, 12)
    g = cls()
    g.add_nodes_from(rnd.sample(range(100), n))
    nodes = list(g)
    added = []
    for _ in range(rnd.randint(0, 40)):
        u, v = rnd.choice(nodes), rnd.choice(nodes)
        w = rnd.uniform(-5, 5) if floats else rnd.randint(-9, 9)
        g.add_edge(u, v, weight=w)
        added.append((u, v, w))
        if rnd.random() < 0.1:  # a parallel edge
            g.add_edge(u, v, weight=w + 1)
            added.append((u, v, w + 1))
    if rnd.random() < 0.5:
        g._vko_sync_attrs_to_inner()
    return g, nodes, added


def dense_of(nodes, added, directed, simple=False):
    at = {u: i for i, u in enumerate(nodes)}
    m = np.zeros((len(nodes), len(nodes)))
    for u, v, w in added:
        val = 1.0 if simple else w
        pairs = [(at[u], at[v])] if directed or u == v else [(at[u], at[v]), (at[v], at[u])]
        for i, j in pairs:
            m[i, j] = 1.0 if simple else m[i, j] + val
    return m


@pytest.mark.parametrize("seed", range(12))
def test_csr_oracle(seed):
    for cls in (qp.MultiGraph, qp.MultiDiGraph):
        for floats in (False, True):
            g, nodes, added = random_graph(cls, seed, floats)
            indptr, indices, data, is_int = (CSR_MDG if g.is_directed() else CSR_MG)(g, "weight", 1.0)
            assert is_int == (not floats and bool(added))
            arr = scipy.sparse.csr_array(
                (
                    np.frombuffer(data, dtype=np.int64 if is_int else np.float64),
                    np.frombuffer(indices, dtype=np.int64),
                    np.frombuffer(indptr, dtype=np.int64),
                ),
                shape=(len(nodes), len(nodes)),
            )
            expected = dense_of(nodes, added, g.is_directed())
            assert np.allclose(arr.toarray(), expected, rtol=0, atol=1e-12)
            if not floats:
                assert arr.dtype == np.int64 or not added
                assert (arr.toarray() == expected).all()
    for cls in (qp.Graph, qp.DiGraph):
        g, nodes, added = random_graph(cls, seed, False)
        indptr, indices = UNWEIGHTED(g)
        m = len(indices) // 8
        arr = scipy.sparse.csr_array(
            (np.ones(m), np.frombuffer(indices, dtype=np.int64), np.frombuffer(indptr, dtype=np.int64)),
            shape=(len(nodes), len(nodes)),
        )
        assert (arr.toarray() == dense_of(nodes, added, g.is_directed(), simple=True)).all()


def multigraph_csr_reference(g, name="weight", default=1.0):
    """The MultiGraph bytes export by its rules: rows ascending, each pair's weights
    summed in key order, integers until the first sum that is none (the sums
    before it then rounded through an integer)."""
    at = {u: i for i, u in enumerate(g)}
    rows = [dict() for _ in at]
    for u, v, k, d in g.edges(keys=True, data=True):
        w = float(d.get(name, default))
        for i, j in {(at[u], at[v]), (at[v], at[u])}:
            rows[i].setdefault(j, []).append((k, w))
    indptr, indices, sums = [0], [], []
    for row in rows:
        for j in sorted(row):
            total = None
            for _, w in sorted(row[j]):
                total = w if total is None else total + w
            indices.append(j)
            sums.append(total)
        indptr.append(len(indices))
    first = next((i for i, x in enumerate(sums) if not (math.isfinite(x) and x == int(x) and -2**63 <= x < 2**63)), None)
    if first is None:
        return indptr, indices, [int(x) for x in sums], bool(sums)
    return indptr, indices, [float(int(x)) for x in sums[:first]] + sums[first:], False


@pytest.mark.parametrize("floats_from", [None, 0, 2500])
@pytest.mark.parametrize("dirty", [False, True])
def test_multigraph_csr_rows_of_many_blocks(floats_from, dirty):
    # Thousands of nodes: the entries reach their rows through blocks of rows;
    # -0.0 sums before the first float are held as the integer 0.
    rnd = random.Random(7)
    g = qp.MultiGraph()
    g.add_nodes_from(rnd.sample(range(10**6), 3000))
    nodes = list(g)
    for i in range(6000):
        u, v = rnd.choice(nodes), rnd.choice(nodes)
        w = rnd.choice([-0.0, 1, -3, 2**62]) if floats_from is None or i < floats_from else rnd.uniform(-1, 1)
        for _ in range(rnd.choice([1, 1, 1, 3])):
            g.add_edge(u, v, weight=w)
    g._vko_sync_attrs_to_inner()
    if dirty:
        for _ in g.edges(data=True):
            pass
    indptr, indices, data, is_int = weighted(CSR_MG(g, "weight", 1.0))
    expected = multigraph_csr_reference(g)
    assert (indptr, indices, is_int) == (expected[0], expected[1], expected[3])
    assert np.array_equal(np.array(data), np.array(expected[2]))
    # sign of zero as the integer form leaves it
    assert [math.copysign(1, x) for x in data] == [math.copysign(1, x) for x in expected[2]]


@pytest.mark.parametrize("case", ["floats", "ints", "late nan"])
def test_multigraph_csr_of_many_pairs_shared_out(case):
    # Past 65,536 pairs the sums are read and the pairs placed by ranges on
    # several threads: the same rows, with removed nodes (slots that are no
    # positions), int sums held as integers, and a weight declined by a pair
    # filed last.
    rnd = random.Random(13)
    g = qp.MultiGraph()
    g.add_nodes_from(range(20000))
    for _ in range(80000):
        u, v = rnd.randrange(20000), rnd.randrange(20000)
        w = rnd.randrange(-5, 6) if case == "ints" else rnd.uniform(-1, 1)
        for _ in range(rnd.choice([1, 1, 1, 2])):
            g.add_edge(u, v, weight=w)
    g.remove_nodes_from(rnd.sample(range(20000), 50))
    if case == "late nan":
        g.add_edge("late", "pair", weight=NAN)
    g._vko_sync_attrs_to_inner()
    result = CSR_MG(g, "weight", 1.0)
    if case == "late nan":
        assert result is None
        return
    indptr, indices, data, is_int = weighted(result)
    expected = multigraph_csr_reference(g)
    assert len(indices) > 2 * 65536
    assert (indptr, indices, is_int) == (expected[0], expected[1], expected[3])
    assert is_int == (case == "ints")
    assert np.array_equal(np.array(data), np.array(expected[2]))


@pytest.mark.parametrize(
    "value, served",
    [(NAN, False), (math.inf, False), (-math.inf, False), ("abc", False), (None, False), ("2.5", True), (True, True)],
)
def test_multigraph_csr_of_many_blocks_after_a_live_edit(value, served):
    # An edge dict edited between two exports: the second export reads it
    # (or declines), with the rest of the many-block rows as before.
    rnd = random.Random(11)
    g = qp.MultiGraph()
    g.add_nodes_from(range(2000))
    for _ in range(5000):
        g.add_edge(rnd.randrange(2000), rnd.randrange(2000), weight=rnd.randint(-5, 5))
    g.add_edge(1999, 0, weight=4)
    g.add_edge(1999, 0)  # no weight: the default
    first = weighted(CSR_MG(g, "weight", NAN))  # a NaN default taken unchecked
    before = multigraph_csr_reference(g, default=NAN)
    assert first[:2] == before[:2] and first[3] is before[3] is False
    assert np.array_equal(np.array(first[2]), np.array(before[2]), equal_nan=True)
    g[1999][0][0]["weight"] = value
    got = CSR_MG(g, "weight", 2.0)
    if not served:
        assert got is None
        return
    got = weighted(got)
    expected = multigraph_csr_reference(g, default=2.0)
    assert got[:2] == expected[:2] and got[3] == expected[3]
    assert np.array_equal(np.array(got[2]), np.array(expected[2]))


@pytest.mark.parametrize("seed", range(12))
def test_coo_oracle(seed):
    for cls in (qp.MultiGraph, qp.MultiDiGraph):
        g, nodes, added = random_graph(cls, seed, True)
        at = {u: i for i, u in enumerate(nodes)}
        expected = []
        for u, v, w in added:
            expected.append((at[u], at[v], w))
            if not g.is_directed() and u != v:
                expected.append((at[v], at[u], w))

        def canon(t):
            # an undirected edge's two entries may come in either orientation
            i, j, w = t
            return (i, j, round(w, 9))

        for got in (
            COO(g, nodes, "weight", 1.0),
            COO_STORE(g, nodes, "weight", 1.0),
            COO_LIVE(g, nodes, "weight", 1.0),
            COO_DEFAULT(g, "weight", 1.0),
        ):
            triples = list(zip(*got))
            assert sorted(map(canon, triples)) == sorted(map(canon, expected))
            if not g.is_directed():
                # mirrored pairwise
                k = 0
                while k < len(triples):
                    i, j, w = triples[k]
                    if i != j:
                        assert triples[k + 1] == (j, i, w)
                    k += 1 if i == j else 2


@pytest.mark.parametrize("decline_at", [None, "first", "middle", "last"])
def test_coo_of_many_buckets(decline_at):
    # Tens of thousands of buckets: the default order, the identity nodelist
    # and a nodelist give the same lists, and a str weight on the pair of the
    # first, a middle or the last edge added declines the checked exports (the
    # lenient export gives the default there).
    rnd = random.Random(29)
    g = qp.MultiGraph()
    edges = [(rnd.randrange(9000), rnd.randrange(9000), rnd.uniform(-1, 1)) for _ in range(50000)]
    edges += [edges[i][:2] + (0.5,) for i in range(0, 50000, 7)]  # parallel edges
    g.add_weighted_edges_from(edges)
    if decline_at is not None:
        u, v, _ = edges[{"first": 0, "middle": 25000, "last": -1}[decline_at]]
        g.add_edge(u, v, weight="abc")
    g._vko_sync_attrs_to_inner()
    nodes = list(g)
    lenient = COO(g, nodes, "weight", 2.0)
    assert len(lenient[0]) > 90000
    if decline_at is not None:
        assert COO_DEFAULT(g, "weight", 1.0) is None
        assert COO_STORE(g, nodes, "weight", 1.0) is None
        assert lenient[2].count(2.0) == 2 - (u == v)
        return
    got = COO_DEFAULT(g, "weight", 2.0)
    assert got == COO_STORE(g, nodes, "weight", 2.0) == lenient


def coo_by_adj(g, name="weight", default=1.0):
    # The default-order lists read off what Python shows: nodes in order, each
    # row in order past the neighbours met before, keys in order, each edge
    # but a self-loop mirrored at once.
    seen = set()
    edges = []
    for u, row in g.adj.items():
        for v, keyed in row.items():
            if v not in seen:
                edges += [(u, v, attrs.get(name, default)) for attrs in keyed.values()]
        seen.add(u)
    return mirrored_coo(g, edges)


def coo_by_edges(g, name="weight", default=1.0):
    # The same from the edges view, which walks the order the export follows.
    return mirrored_coo(g, [(u, v, d.get(name, default)) for u, v, _, d in g.edges(keys=True, data=True)])


def mirrored_coo(g, edges):
    # Each edge from the end whose key bytes come first, then mirrored.
    at = {u: i for i, u in enumerate(g)}
    entries = []
    for u, v, w in edges:
        if canonical_key(v) < canonical_key(u):
            u, v = v, u
        entries.append((at[u], at[v], float(w)))
        if u != v:
            entries.append((at[v], at[u], float(w)))
    return tuple(list(column) for column in zip(*entries)) if entries else ([], [], [])


@pytest.mark.parametrize("edit", [None, "removals", "self-loops", "pickled", "restored rows"])
def test_coo_first_export_of_a_large_graph(edit):
    # The first export of a large graph's revision makes the pair places: its
    # lists, and those of a graph whose places the edges view made, are the
    # ones Python's adjacency shows, before and after edits (removals put the
    # rows out of the order the pairs were added in; a restored state's rows
    # take the order it saved, which may not be that of its edge list).
    rnd = random.Random(41)
    edges = [(rnd.randrange(12000), rnd.randrange(12000), rnd.uniform(0, 1)) for _ in range(40000)]
    edges += [edges[i][:2] + (0.25,) for i in range(0, 40000, 5)]  # parallel edges
    graphs = []
    for _ in range(2):
        g = qp.MultiGraph()
        g.add_weighted_edges_from(edges)
        if edit == "removals":
            g.remove_node(edges[7][0])
            g.remove_edge(*edges[100][:2])
            g.add_weighted_edges_from(edges[200:300])
        elif edit == "self-loops":
            g.add_weighted_edges_from([(u, u, 2.0) for u in range(0, 12000, 13)])
        elif edit == "pickled":
            g = pickle.loads(pickle.dumps(g))
        elif edit == "restored rows":
            state = g.__getstate__()
            state["adj_rows"] = [(u, row[::-1]) for u, row in state["adj_rows"]]
            g = qp.MultiGraph()
            g.__setstate__(state)
        g._vko_sync_attrs_to_inner()
        graphs.append(g)
    walked, first = graphs
    got = COO_DEFAULT(first, "weight", 1.0)
    expected = coo_by_adj(first)
    assert len(expected[0]) > 90000
    assert got == expected
    assert COO_DEFAULT(first, "weight", 1.0) == expected  # its places kept
    assert coo_by_edges(walked) == coo_by_adj(walked) == expected
    assert COO_DEFAULT(walked, "weight", 1.0) == expected


def test_coo_entries_hold_one_reference_each():
    # Positions past the cached small ints are ints made by the call: each is
    # held by exactly the entries that name it.
    g = qp.MultiGraph()
    g.add_weighted_edges_from([(i, (7 * i) % 600, i / 3) for i in range(600)] + [(5, 5, 1.0), (5, 5, 1.0)])
    g._vko_sync_attrs_to_inner()
    rows, cols, data = COO_DEFAULT(g, "weight", 1.0)
    at = [i for i in range(len(rows)) if rows[i] > 256]
    assert len(at) > 500
    for i in at[::97]:
        x = rows[i]
        if x is None:  # dropped with an earlier position
            continue
        uses = sum(y is x for y in rows) + sum(y is x for y in cols)
        before = sys.getrefcount(x)
        for entries in (rows, cols):
            entries[:] = [None if y is x else y for y in entries]
        assert sys.getrefcount(x) == before - uses


def test_coo_out_of_memory_keeps_references_whole():
    # Each Python allocation of the call failing in turn: the positions'
    # ints (shared small ints here) keep their reference counts whether the
    # call fails or completes.
    testcapi = pytest.importorskip("_testcapi")
    from graph_helpers import fails_for_memory

    g = qp.MultiGraph()
    rnd = random.Random(3)
    g.add_weighted_edges_from([(rnd.randrange(40), rnd.randrange(40), rnd.random()) for _ in range(120)])
    g._vko_sync_attrs_to_inner()
    expected = COO_DEFAULT(g, "weight", 1.0)
    for start in range(100000):
        gc.collect()
        counts = [sys.getrefcount(i) for i in range(40)]
        raised = fails_for_memory(testcapi, start, lambda: COO_DEFAULT(g, "weight", 1.0))
        assert [sys.getrefcount(i) for i in range(40)] == counts, start
        if not raised:
            break
    assert start > 0
    assert COO_DEFAULT(g, "weight", 1.0) == expected


@pytest.mark.parametrize("seed", range(6))
def test_csr_oracle_after_node_removal(seed):
    # Removal renumbers the later nodes: the stores' position tables are rebuilt or bypassed.
    for cls in (qp.MultiGraph, qp.MultiDiGraph):
        g, nodes, added = random_graph(cls, seed + 100, False)
        gone = nodes[len(nodes) // 2]
        g.remove_node(gone)
        nodes = [u for u in nodes if u != gone]
        added = [(u, v, w) for u, v, w in added if gone not in (u, v)]
        indptr, indices, data, is_int = csr_of(g)
        arr = scipy.sparse.csr_array(
            (np.array(data, dtype=np.int64 if is_int else np.float64), indices, indptr), shape=(len(nodes),) * 2
        )
        assert (arr.toarray() == dense_of(nodes, added, g.is_directed())).all()
        coo = COO_DEFAULT(g, "weight", 1.0)
        assert sorted(zip(*coo)) == sorted(
            t for u, v, w in added for t in (
                [(nodes.index(u), nodes.index(v), float(w))]
                + ([(nodes.index(v), nodes.index(u), float(w))] if not g.is_directed() and u != v else [])
            )
        )


# ---- edits between two exports ----

# Each edit changes the store between two exports of a MultiDiGraph whose
# edges Python has not looked at (the store path, arcs walked along what the
# store worked out for the first export).
STORE_EDITS = [
    ("arc added", lambda g: g.add_edge(2, 0, weight=4.0)),
    ("parallel arc added", lambda g: g.add_edge(0, 1, weight=0.5)),
    ("arc removed", lambda g: g.remove_edge(0, 1, 0)),
    ("pair removed", lambda g: g.remove_edge(1, 2)),
    ("weight changed", lambda g: g.add_edge(1, 2, key=0, weight=-3.0)),
    ("weight under another name", lambda g: g.add_edge(2, 1, key=0, other=1)),
    ("node removed", lambda g: g.remove_node(1)),
    ("node added", lambda g: g.add_node(9)),
    ("node removed, its slot taken by a new one", lambda g: (g.remove_node(1), g.add_edge(9, 2, weight=1.5))),
    ("node attribute changed", lambda g: g.add_node(2, color="red")),
]


@pytest.mark.parametrize("what, edit", STORE_EDITS, ids=[e[0] for e in STORE_EDITS])
def test_multidigraph_export_sees_an_edit_between_two_exports(what, edit):
    g = qp.MultiDiGraph()
    g.add_weighted_edges_from([(0, 1, 1.0), (0, 1, 2.0), (1, 2, 3.0), (2, 1, 5.0), (0, 2, 7.0), (2, 2, 0.25)])
    csr_of(g)
    edit(g)
    indptr, indices, data, _ = csr_of(g)
    nodes = list(g)
    added = [(u, v, d.get("weight", 1.0)) for u, v, d in g.edges(data=True)]
    arr = scipy.sparse.csr_array((np.array(data, dtype=float), indices, indptr), shape=(len(nodes),) * 2)
    assert (arr.toarray() == dense_of(nodes, added, True)).all()



# Each edit changes a MultiGraph between two exports: the second export, whose
# walk the first may have left behind, gives what the same export gives on a
# graph built and edited alike that was never exported.
MULTIGRAPH_EDITS = [
    ("edge added", lambda g: g.add_edge(2, 0, weight=4.0)),
    ("parallel edge added", lambda g: g.add_edge(1, 2, weight=0.5)),
    ("parallel edge removed", lambda g: g.remove_edge(0, 1, 1)),
    ("pair removed", lambda g: g.remove_edge("b", 10)),
    ("weight changed in the store", lambda g: g.add_edge(1, 2, key=0, weight=-3.0)),
    ("weight changed in a live dict", lambda g: g[2][1][0].__setitem__("weight", 9.0)),
    ("weight deleted from a live dict", lambda g: g[0][1][0].pop("weight")),
    ("weight under another name", lambda g: g.add_edge(2, 1, key=0, other=1)),
    ("weights added in a batch", lambda g: g.add_weighted_edges_from([(0, 2, 6.0), (10, 10, 2.0)])),
    ("node removed", lambda g: g.remove_node(1)),
    ("node added", lambda g: g.add_node(9)),
    ("node removed, its slot taken by a new one", lambda g: (g.remove_node(1), g.add_edge(9, 2, weight=1.5))),
    ("node attribute changed", lambda g: g.add_node(2, color="red")),
    ("edges cleared", lambda g: g.clear_edges()),
]


def edited_multigraph(edit, exported):
    # Node order and byte order differ (10 after 2, "b" after both).
    g = qp.MultiGraph()
    g.add_weighted_edges_from(
        [(0, 1, 1.0), (0, 1, 2.0), (1, 2, 3.0), ("b", 10, 5.0), (2, 10, 7.0), (10, 0, 0.25), ("b", "b", 8.0)]
    )
    g._vko_sync_attrs_to_inner()
    if exported:
        COO_DEFAULT(g, "weight", 1.0)
        list(g.edges(keys=True))
    edit(g)
    return g


@pytest.mark.parametrize("what, edit", MULTIGRAPH_EDITS, ids=[e[0] for e in MULTIGRAPH_EDITS])
def test_multigraph_export_sees_an_edit_between_two_exports(what, edit):
    g = edited_multigraph(edit, True)
    cold = edited_multigraph(edit, False)
    got = COO_DEFAULT(g, "weight", 1.0)
    assert got == COO_DEFAULT(cold, "weight", 1.0)
    assert list(g.edges(keys=True, data=True)) == list(cold.edges(keys=True, data=True))
    assert got == COO_LIVE(g, list(g), "weight", 1.0)
    # the lists hold what the graph shows now
    rows, cols, data = got
    nodes = list(g)
    shown = sorted((nodes.index(u), nodes.index(v), d.get("weight", 1.0)) for u, v, d in g.edges(data=True))
    assert sorted((min(i, j), max(i, j), w) for i, j, w in zip(rows, cols, data)) == sorted(
        t for u, v, w in shown for t in ([(min(u, v), max(u, v), w)] * (1 if u == v else 2))
    )


def dense_of_edges(g):
    """The dense matrix summed from the keyed edges of `g` as they stand."""
    return dense_of(list(g), [(u, v, d.get("weight", 1.0)) for u, v, _, d in g.edges(keys=True, data=True)], True)


@pytest.mark.parametrize("what, edit", PARALLEL_ARC_EDITS, ids=[e[0] for e in PARALLEL_ARC_EDITS])
def test_multidigraph_export_of_parallel_arcs_after_an_edit(what, edit):
    g = parallel_arcs_multidigraph()

    def check(h):
        indptr, indices, data, _ = csr_of(h)
        arr = scipy.sparse.csr_array((np.array(data, dtype=float), indices, indptr), shape=(len(h),) * 2)
        assert (arr.toarray() == dense_of_edges(h)).all()

    check(g)  # the export the edit follows
    for h in edit(g):
        check(h)
        check(h)  # again, from what the export before kept


# ---- MultiGraph pairs handed out in runs ----
# The MultiGraph exports walk the pairs in runs of a thousand or so; Python
# code reached from a later run (a weight's __float__, a key's __eq__) meets
# the graph as it met it in the first.

MULTIGRAPH_EXPORTS = {
    "csr": lambda g: CSR_MG(g, "weight", 1.0),
    "coo_default": lambda g: COO_DEFAULT(g, "weight", 1.0),
    "coo_live": lambda g: COO_LIVE(g, list(g), "weight", 1.0),
}


def many_pairs_multigraph(seed=1, n=400, m=5000):
    rnd = random.Random(seed)
    g = qp.MultiGraph()
    g.add_nodes_from(range(n))
    for _ in range(m):
        g.add_edge(rnd.randrange(n), rnd.randrange(n), weight=rnd.random())
    return g


def plant_live_weights(g, act, at):
    """Every edge's weight a live object reading as 1.5 whose `at`-th read runs
    act(g); what act returns or raises is kept in the state returned."""
    state = {"reads": 0, "errors": [], "inner": None}

    class Weight:
        def __float__(self):
            state["reads"] += 1
            if state["reads"] == at:
                try:
                    state["inner"] = act(g)
                except RuntimeError as e:
                    state["errors"].append(str(e))
            return 1.5

    for _, _, d in g.edges(data=True):
        d["weight"] = Weight()
    return state


@pytest.mark.parametrize("export", sorted(MULTIGRAPH_EXPORTS))
@pytest.mark.parametrize(
    "edit",
    [lambda g: g.add_edge(0, 1, weight=3), lambda g: g.remove_node(5)],
    ids=["add_edge", "remove_node"],
)
def test_multigraph_export_refuses_an_edit_from_a_later_run(export, edit):
    call = MULTIGRAPH_EXPORTS[export]
    g = many_pairs_multigraph()
    edges = g.number_of_edges()
    state = plant_live_weights(g, edit, at=1500)
    got = call(g)
    assert state["errors"] == ["Already borrowed"]
    assert state["reads"] == edges
    assert g.number_of_edges() == edges and 5 in g
    assert got == call(g)
    # the borrow ends with the call
    edit(g)
    assert g.number_of_edges() != edges or 5 not in g


@pytest.mark.parametrize("export", sorted(MULTIGRAPH_EXPORTS))
@pytest.mark.parametrize("at", [1500, 4000])
def test_multigraph_export_reentered_from_a_later_run(export, at):
    call = MULTIGRAPH_EXPORTS[export]
    g = many_pairs_multigraph()
    state = plant_live_weights(g, call, at)
    got = call(g)
    assert state["errors"] == []
    assert state["inner"] == got == call(g)


@pytest.mark.parametrize("export", sorted(MULTIGRAPH_EXPORTS))
def test_multigraph_lookup_error_in_a_later_run_is_raised(export):
    class Boom:
        armed = True

        def __hash__(self):
            return hash("weight")

        def __eq__(self, other):
            if Boom.armed:
                raise ZeroDivisionError("lookup")
            return False

    call = MULTIGRAPH_EXPORTS[export]
    g = many_pairs_multigraph(seed=3)
    plain = call(g)
    _, _, d = list(g.edges(data=True))[4000]
    weight = d.pop("weight")
    d[Boom()] = 1
    with pytest.raises(ZeroDivisionError, match="lookup"):
        call(g)
    with pytest.raises(ZeroDivisionError, match="lookup"):
        call(g)
    Boom.armed = False
    d.clear()
    d["weight"] = weight
    assert call(g) == plain
    g.add_edge(0, 1)  # not left borrowed
