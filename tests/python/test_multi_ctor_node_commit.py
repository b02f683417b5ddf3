"""The multigraph constructors' node commit and rows with data: nodes met
again across rows (and as 1 / 1.0 / True, which leave the int stage),
rows with data at every place of a batch, hostile node and key objects,
refused rows, and allocation failures, against the per-item path."""
import pickle

import pytest

from quorbel_plexanth import _vko
from quorbel_plexanth._vko import PlexanthError

from graph_helpers import fails_for_memory

CLASSES = {"MultiGraph": _vko.MultiGraph, "MultiDiGraph": _vko.MultiDiGraph}


def per_item(cls, rows):
    # rows are (u, v), (u, v, key) or (u, v, key, data)
    G = cls()
    for u, v, *rest in rows:
        G.add_edge(u, v, *rest[:1], **(rest[1] if len(rest) > 1 else {}))
    return G


def state(G):
    return (
        [(n, type(n)) for n in G],
        [(u, v, k, type(k), dict(d)) for u, v, k, d in G.edges(keys=True, data=True)],
        {n: list(G.neighbors(n)) for n in G},
        [dict(G.nodes[n]) for n in G],
    )


ROWS = {
    "nodes met again both ways": [(1, 2), (2, 1), (1, 1), (2, 2, "k"), (5, 1, "k"), (1, 5, "k"), (5, 5)],
    "one node only": [(7, 7), (7, 7, "a"), (7, 7), (7, 7, "a")],
    "1, 1.0 and True": [(1, 2, "a"), (True, 2, "a"), (1.0, 3), (2, 1, "b")],
    "True first": [(True, 0), (1, 0, "x"), (1.0, False, "x")],
    "data first row": [(1, 2, "a", {"w": 1}), (1, 2, "a"), (2, 3, "b"), (3, 1)],
    "data last row": [(1, 2, "a"), (2, 3), (3, 1, "c"), (1, 3, "c", {"w": 2})],
    "data in adjacent rows merged": [(1, 2, "a", {"w": 1}), (2, 1, "a", {"v": 2}), (1, 2, "b", {"w": 3}),
                                     (1, 2, "a", {"w": 4})],
    "data on every row": [(i % 4, (i * 3) % 5, "k%d" % (i % 3), {"i": i}) for i in range(60)],
    "empty data dicts": [(1, 2, "a", {}), (3, 4), (1, 2, "a", {})],
}


@pytest.mark.parametrize("cls", sorted(CLASSES))
@pytest.mark.parametrize("name", sorted(ROWS))
def test_constructor_matches_per_item(cls, name):
    C, rows = CLASSES[cls], ROWS[name]
    G, H = C(rows), per_item(C, rows)
    assert state(G) == state(H)
    assert state(C(tuple(rows))) == state(H)
    assert state(pickle.loads(pickle.dumps(G))) == state(H)
    # a data dict given in a row is copied, not kept
    for row in rows:
        if len(row) == 4:
            assert all(d is not row[3] for _, _, d in G.edges(data=True))


class Hostile:
    def __init__(self, fails):
        self.fails = fails

    def __hash__(self):
        if self.fails == "hash":
            raise ValueError("no hash")
        return 1

    def __eq__(self, other):
        if self.fails == "eq":
            raise ValueError("no eq")
        return self is other


INVALID = "Input is not a valid edge list"


@pytest.mark.parametrize("cls", sorted(CLASSES))
@pytest.mark.parametrize(
    "rows",
    [
        [(1, 2, "a"), (3, Hostile("hash"), "a")],
        [(Hostile("hash"), 2)],
        [(1, 2, "a", {"w": 1}), (Hostile("hash"), 1)],
        [(1, 2, "a"), (3, 4, Hostile("hash"))],
    ],
    ids=["late node", "first node", "after data", "key"],
)
def test_unhashable_objects_refuse_the_list(cls, rows):
    with pytest.raises(PlexanthError, match=INVALID):
        CLASSES[cls](rows)


@pytest.mark.parametrize("cls", sorted(CLASSES))
def test_nodes_and_keys_refusing_eq_are_kept_apart(cls):
    a, b = Hostile("eq"), Hostile("eq")
    rows = [(1, 2, "a"), (3, a, "k"), (3, b, a), (1, 2, "a", {"w": 1})]
    G = CLASSES[cls](rows)
    assert G.number_of_nodes() == 5
    assert G.number_of_edges() == 3
    assert G.get_edge_data(1, 2, "a") == {"w": 1}


@pytest.mark.parametrize("cls", sorted(CLASSES))
@pytest.mark.parametrize(
    "rows",
    [
        [(1, 2, "a", {"w": 1}), (1, 2, "a", {"w": 2}), (3,)],
        [(1, 2), (1, 2, 3, 4, 5)],
        [(1, 2, "a", {"w": 1}), (2, 3, "b", 5)],
        [(1, 2, "a", {"w": 1}), 7],
    ],
    ids=["short row", "long row", "data not a dict", "not a row"],
)
def test_refused_rows_refuse_the_list(cls, rows):
    with pytest.raises(PlexanthError, match=INVALID):
        CLASSES[cls](rows)


testcapi = pytest.importorskip("_testcapi")


# With data (grouped and placed edge by edge), and keyed without data (the
# store takes the batch whole, then the key objects are filed by id).
FAILING_ROWS = {
    "with data": lambda: ROWS["data in adjacent rows merged"] + [(i, i + 1, "k", {"i": i}) for i in range(10)],
    "keyed, no data": lambda: [(i, i + 1, "k") for i in range(10)] + [(1, 2, "k"), (2, 1, "k"), (2, 1, "j")],
}


@pytest.mark.parametrize("kind", sorted(FAILING_ROWS))
@pytest.mark.parametrize("cls", sorted(CLASSES))
def test_allocation_failures_raise_memory_error(cls, kind):
    C = CLASSES[cls]
    rows = FAILING_ROWS[kind]()
    expected = state(per_item(C, rows))
    # each allocation fails in turn, alone: the build raises MemoryError or
    # completes, and never leaves a crash behind
    failures = sum(fails_for_memory(testcapi, start, lambda: C(rows), once=True) for start in range(1, 100))
    assert failures > 0
    # the same list builds whole afterwards
    assert state(C(rows)) == expected


def twin(x):
    # an int equal to x but another object (past the small-int cache)
    return int(str(x))


# Keyless rows ahead of the first keyed row (their pairs are grouped with the
# keyed rows once a key shows up), the first key in the row a leading run of
# plain rows ends at, no key at all, and keys on every row (also with 1 met
# again late as True and 1.0, which the staged batches decline).
LEADS = {
    "keyless lead, then keys on its pairs": [(300, 400), (400, 300), (300, 400), (300, 400, "a"), (400, 300, "a"),
                                             (300, 400), (400, 300, "b")],
    "first key in a row with data": [(300, 400), (400, 300), (300, 400, "a", {"w": 1}), (400, 300, "a"),
                                     (300, 400)],
    "first key without UTF-8 text": [(300, 400), (400, 300), (300, 400, "\ud800"), (400, 300, "\ud800"),
                                     (300, 400, "a")],
    "no key at all": [(300, 400), (400, 300), (300, 400), (400, 400)],
    "keys on every row": [(300, 400, "a"), (400, 300, "a", {"w": 1}), (300, 400, "b"), (400, 400, "a"),
                          (500, 300, "c", {"w": 2})],
    "keys on every row, 1 as True and 1.0": [(1, 300, "a"), (300, 1, "a", {"w": 1}), (True, 300, "b"),
                                             (1.0, 1, "a", {"w": 2})],
}


@pytest.mark.parametrize("cls", sorted(CLASSES))
@pytest.mark.parametrize("name", sorted(LEADS))
@pytest.mark.parametrize("feed", ["list", "tuple", "iterator"])
def test_keyless_leads_and_first_node_objects(cls, name, feed):
    C = CLASSES[cls]
    # Four rounds of the case: later rounds name the nodes by equal ints that
    # are other objects, so each node must show the first. The MultiDiGraph
    # iterator's staged batch takes 3- and 4-item rows of exact ints and is
    # used from 8 rows on: "keys on every row" is committed by it, the True /
    # 1.0 case leaves it at its first True, the other cases at their first row.
    def again(x, i):
        return twin(x) if i and type(x) is int else x

    rows = [(again(u, i), again(v, i), *rest) for i in range(4) for u, v, *rest in LEADS[name]]
    firsts = {}
    for u, v, *_ in rows:
        firsts.setdefault(u, u)
        firsts.setdefault(v, v)
    given = {"list": rows, "tuple": tuple(rows), "iterator": iter(rows)}[feed]
    G, H = C(given), per_item(C, rows)
    assert state(G) == state(H)
    assert all(n is firsts[n] for n in G)
    assert state(pickle.loads(pickle.dumps(G))) == state(H)
