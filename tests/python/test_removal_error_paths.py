"""Errors met while removing. The multigraph classes' remove_edges_from skips
only edges that are not there: an error of a key object, or a MemoryError, ends the walk and comes out, with the edges before it removed.
clear either empties the graph or, failing for memory, leaves it whole (graph
attributes included)."""
import gc
import pickle

import pytest

from quorbel_plexanth import _vko

from graph_helpers import fails_for_memory, no_times

MULTI = [_vko.MultiGraph, _vko.MultiDiGraph]
ALL = [_vko.Graph, _vko.DiGraph, _vko.MultiGraph, _vko.MultiDiGraph]


class BadKey:
    """A key that cannot be hashed, compared or shown."""

    def _fail(self, *args):
        raise ValueError("bad key")

    __hash__ = __eq__ = __repr__ = _fail


def keyed_edges(G):
    return sorted((repr(u), repr(v), repr(k)) for u, v, k in G.edges(keys=True))


def multi_graph(cls):
    G = cls()
    G.add_edge(0, 1, 7)
    G.add_edge(0, 1, 8)
    G.add_edge(1, 2, 7)
    G.add_edge(2, 3, "a")
    return G


@pytest.mark.parametrize("cls", MULTI)
def test_key_errors_come_out_of_remove_edges_from(cls):
    G = multi_graph(cls)
    with pytest.raises(ValueError, match="bad key"):
        G.remove_edges_from([(2, 3), (0, 1, BadKey()), (1, 2, 7)])
    # The edge before the failing one went; the one after it stayed.
    assert keyed_edges(G) == [("0", "1", "7"), ("0", "1", "8"), ("1", "2", "7")]


@pytest.mark.parametrize("cls", MULTI)
@pytest.mark.parametrize("bunch, left", [
    ([(0, 1, 9), (5, 6), (3, 0), (1, 2, "x")], 4),  # no such key, no such pair
    ([(0, 1), (0, 1), (0, 1)], 2),  # the pair runs out of edges
    ([(0, 1, None), (1, 2, 7, {"w": 1}), (9, 9, 9)], 2),
])
def test_missing_edges_are_skipped(cls, bunch, left):
    G = multi_graph(cls)
    G.remove_edges_from(bunch)
    assert G.number_of_edges() == left == len(keyed_edges(G))


@pytest.mark.parametrize("cls", MULTI)
def test_memory_errors_come_out_of_remove_edges_from(cls):
    testcapi = pytest.importorskip("_testcapi")
    failed = 0
    for start in range(6):
        G = cls()
        G.add_edges_from([(0, 1)] * 300)  # keys past the cached small ints
        bunch = [(0, 1, 299), (0, 1, 298)]
        gc.collect()
        testcapi.set_nomemory(start, 0)
        raised = False
        try:
            G.remove_edges_from(bunch)
        except MemoryError:
            raised = True
        finally:
            testcapi.remove_mem_hooks()
        failed += raised
        if not raised:
            assert G.number_of_edges() == 298  # a call that returns removed them all
        keys = [k for _, _, k in G.edges(keys=True)]
        assert sorted(keys) == list(range(G.number_of_edges()))
    assert failed >= 1


@pytest.mark.parametrize("cls", ALL)
def test_clear_failing_for_memory_leaves_the_graph_whole(cls):
    testcapi = pytest.importorskip("_testcapi")
    failed = 0
    for start in range(0, 6):
        G = cls([(0, 1), (1, 2)])
        G.graph["name"] = "g"
        before = sorted(G.edges())
        gc.collect()
        held = [{} for _ in range(100)]  # so a new dict is allocated, not reused
        testcapi.set_nomemory(start, 0)
        try:
            G.clear()
        except MemoryError:
            failed += 1
        finally:
            testcapi.remove_mem_hooks()
        del held
        if G.graph:
            assert G.graph == {"name": "g"}
            assert sorted(G.edges()) == before
            assert sorted(G.nodes()) == [0, 1, 2]
            assert (G.number_of_nodes(), G.number_of_edges()) == (3, 2)
        else:
            assert (list(G.nodes()), list(G.edges())) == ([], [])
    assert failed >= 1



def neighbour_sets(G):
    nbrs = G.successors if G.is_directed() else G.neighbors
    return {n: set(nbrs(n)) for n in G}


def held_rows(G):
    """Row views that pin their rows, and DiGraph's live predecessor rows
    (a MultiDiGraph's `pred` is a snapshot)."""
    held = {("succ", n): G[n] for n in G}
    if type(G) is _vko.DiGraph:
        held.update({("pred", n): G.pred[n] for n in G})
    for row in held.values():
        list(row)  # pin the row
    return held


def rows_agree(G, held):
    succ = neighbour_sets(G)
    for (side, n), row in held.items():
        if n in G:
            want = succ[n] if side == "succ" else set(G.predecessors(n))
            assert set(row) == want, (side, n)


@pytest.mark.parametrize("cls", ALL)
@pytest.mark.parametrize("remove, single", [
    (lambda G: G.remove_node(350), True),
    (lambda G: G.remove_nodes_from([350, 352]), False),
    (lambda G: G.remove_edge(350, 351), True),
    (lambda G: G.remove_edges_from([(350, 351), (352, 353)]), False),
], ids=["remove_node", "remove_nodes_from", "remove_edge", "remove_edges_from"])
def test_memory_errors_keep_held_rows_true(cls, remove, single):
    # Built in one go, the int nodes past the cached small ints have no stored
    # display object: a removal that reads a held row's key for one of them
    # makes it. The removal either fails with everything as it was, or is
    # whole (the items of a bunch removed before the failing one stay
    # removed); the rows Python holds show the graph either way.
    testcapi = pytest.importorskip("_testcapi")
    warm = cls([(0, 1)])
    warm.remove_edge(0, 1)  # the first removal sets up the logger
    warm.remove_node(0)
    for start in range(40):
        G = cls([(i, i + 1) for i in range(400)])
        held = held_rows(G)
        before = neighbour_sets(G)
        failed = fails_for_memory(testcapi, start, lambda: remove(G))
        if failed and single:
            assert neighbour_sets(G) == before
        rows_agree(G, held)


def overridden(cls=_vko.MultiGraph):
    """Rows that show 2.0, 3.0 and 1.0 for the int nodes 2, 3 and 1, h's row
    10.0, 11.0 and 12.0 for the int nodes 10, 11 and 12 (its overrides among
    the others), a key dict handed out for every pair (multigraphs), and every
    row held."""
    G = cls()
    G.add_nodes_from([10, 11, 12])
    edges = [(1, 2), ("h", 10.0), (2.0, 3), ("h", 11.0), (3.0, "x"), ("h", 12.0), (1.0, "x"), (1, 2), ("x", "y")]
    for u, v in edges + [(i, i + 1) for i in range(300, 340)]:
        G.add_edge(u, v)
    pairs = [(1, 2), (2, 3), (3, "x"), (1, "x"), ("x", "y"), ("h", 10), ("h", 11), ("h", 12)]
    kds = {(u, v): G.get_edge_data(u, v) for u, v in pairs} if G.is_multigraph() else {}
    return G, kds


NAMES = {"1": 1, "2": 2, "3": 3, "10": 10, "11": 11, "12": 12, "str:1:x": "x", "str:1:y": "y", "str:1:h": "h"}


def overrides(G):
    return G.__getstate__()["adj_py_keys"]


def overrides_kept(G, before):
    """The overrides whose nodes are both still in G, in their order."""
    return [o for o in before if NAMES[o[0]] in G and NAMES[o[1]] in G]


@pytest.mark.parametrize("cls", [_vko.Graph, _vko.MultiGraph])
@pytest.mark.parametrize("remove", [
    lambda G: G.remove_node("h"),
    lambda G: G.remove_nodes_from(["h"]),
    lambda G: G.remove_nodes_from([2, "h", 301]),
    lambda G: G.remove_node(3),
], ids=["node_with_three", "batch_of_one", "batch", "node_with_two"])
def test_removals_keep_the_order_of_the_overrides_they_leave(cls, remove):
    # Pickling writes the overrides in order: those of the nodes kept keep it.
    G, kds = overridden(cls)
    before = overrides(G)
    remove(G)
    after = overrides(G)
    assert after == overrides_kept(G, before) != before
    assert all((len(kd) > 0) == (u in G and v in G) for (u, v), kd in kds.items())


def test_multigraph_remove_nodes_from_failing_on_a_python_allocation_drops_the_pair_mirrors_of_what_it_took():
    # Python's allocator fails (C++ allocations are made to fail in the
    # services tests): before the store changes, or part way through the
    # batch, where a node's neighbours' held rows need its key objects. The
    # nodes removed before the failure go with their pairs' key dicts and the
    # objects rows show for them; the others keep theirs, in their order.
    testcapi = pytest.importorskip("_testcapi")
    failed = 0
    for start in range(60):
        G, kds = overridden()
        held = held_rows(G)
        before = overrides(G)
        failed += fails_for_memory(testcapi, start, lambda: G.remove_nodes_from([2, 301, "h", 3, 320]))
        rows_agree(G, held)
        assert overrides(G) == overrides_kept(G, before), start
        assert all((len(kd) > 0) == (u in G and v in G) for (u, v), kd in kds.items()), start
    assert failed >= 1


class FlakyHashInt(int):
    """An int node whose hash fails while `failing` is set."""

    failing = False

    def __hash__(self):
        if FlakyHashInt.failing:
            raise ValueError("no hash")
        return int.__hash__(self)

    __eq__ = int.__eq__


@pytest.mark.parametrize("remove, left", [
    (lambda G: G.remove_node(5), [1, 2, 3]),
    (lambda G: G.remove_nodes_from([5]), [1, 2, 3]),
    (lambda G: G.remove_nodes_from([3, 5, 7]), [1, 2]),
], ids=["remove_node", "remove_nodes_from", "remove_nodes_from_two"])
def test_graph_removals_pass_over_a_held_row_key_that_cannot_be_looked_up(remove, left):
    # The neighbour's held row cannot find the node's key: the removal goes
    # through all the same, and the row is let go whole, to be built anew.
    G = _vko.Graph([(1, FlakyHashInt(5)), (1, 2), (2, 3)])
    list(G[1])  # the graph holds 1's row
    list(G.neighbors(1))
    FlakyHashInt.failing = True
    try:
        remove(G)
    finally:
        FlakyHashInt.failing = False
    assert 5 not in G and list(G) == left
    assert list(G.edges) == [(1, 2)] + [(2, 3)] * (3 in left)
    assert list(G[1]) == [2] and len(G[1]) == 1 and list(G.adj[1]) == [2]
    assert list(G.neighbors(1)) == [2]
    assert G[1][2] == {}


def mirrored(cls):
    """A multigraph with every mirror a node removal patches held: a node's and an edge's
    dict, key objects, the key dicts of every pair, pinned rows, the node-key mirror, and
    objects rows show for 2 and 10 (2.0, 10.0) that are not their display objects."""
    G = cls()
    G.add_nodes_from([10, 11, 300])
    for u, v, k in [(1, 2, None), (2, 3, "k"), (2, 2, None), (3, 1, ("t", 1)), (2.0, 10, None),
                    (300, 10.0, "x"), (1, 11, None), (2, 300, None), (1, 2, "k")]:
        G.add_edge(u, v, key=k)
    G.nodes[2]["m"] = [1]
    G[1][2][0]["w"] = [2]
    kds = {(u, v): G.get_edge_data(u, v) for u, v in dict.fromkeys(G.edges())}
    return G, kds, held_rows(G), G._vko_node_key_dict()


def mirrors_seen(G, kds, rows, keys):
    return (list(G), list(G.edges(keys=True, data=True)), list(keys), repr(sorted(kds.items(), key=repr)),
            {at: list(row) for at, row in rows.items()}, G.nodes_seq, G.edges_seq,
            no_times(pickle.dumps(G, 4)))


# copies: whether the removal empties key dicts (whose entries it copies first).
@pytest.mark.parametrize("cls, remove, copies", [
    (_vko.MultiDiGraph, lambda G: G.remove_node(2), True),
    (_vko.MultiDiGraph, lambda G: G.remove_nodes_from([2, 10, 99]), True),
    (_vko.MultiGraph, lambda G: G.remove_node(2), True),
    (_vko.MultiGraph, lambda G: G.remove_node(10), True),
    (_vko.MultiDiGraph, lambda G: G.remove_edge(1, 11), True),
    (_vko.MultiDiGraph, lambda G: G.remove_edge(1, 2, "k"), False),
    (_vko.MultiGraph, lambda G: G.remove_edge(11, 1), True),
    (_vko.MultiGraph, lambda G: G.remove_edge(1, 2, "k"), False),
    (_vko.MultiDiGraph, lambda G: G.clear(), True),
    (_vko.MultiDiGraph, lambda G: G.clear_edges(), True),
    (_vko.MultiGraph, lambda G: G.clear(), True),
    (_vko.MultiGraph, lambda G: G.clear_edges(), True),
    (_vko.MultiDiGraph, lambda G: G.remove_nodes_from([2]), True),
    (_vko.MultiGraph, lambda G: G.remove_nodes_from([10, 99]), True),
], ids=["mdg_remove_node", "mdg_remove_nodes_from", "mg_remove_node", "mg_remove_node_shown_apart",
        "mdg_remove_edge_last", "mdg_remove_edge_parallel", "mg_remove_edge_last", "mg_remove_edge_parallel",
        "mdg_clear", "mdg_clear_edges", "mg_clear", "mg_clear_edges",
        "mdg_remove_nodes_from_one", "mg_remove_nodes_from_one"])
@pytest.mark.parametrize("once", [False, True], ids=["from_then_on", "once"])
def test_removals_failing_on_a_python_allocation_leave_every_mirror_as_it_was(cls, remove, copies, once):
    # Whichever of Python's allocations fails (C++ allocations are made to
    # fail in the services tests), the removal (or clearing) fails before anything changes,
    # and the same call then goes through.
    testcapi = pytest.importorskip("_testcapi")
    G, *held = mirrored(cls)
    remove(G)  # the first removal also sets up the logger
    after = mirrors_seen(G, *held)
    for start in range(1000):
        G, *held = mirrored(cls)
        before = mirrors_seen(G, *held)
        if not fails_for_memory(testcapi, start, lambda: remove(G), once):
            break
        assert mirrors_seen(G, *held) == before, start
        remove(G)
        assert mirrors_seen(G, *held) == after, start
    else:
        pytest.fail("never went through")
    assert start >= copies  # the key dicts' copies, at least, are Python's allocations


class CountedKey:
    """An edge key whose __hash__ counts its calls, raising on call `fail_at`."""
    calls = 0
    fail_at = None

    def __hash__(self):
        CountedKey.calls += 1
        if CountedKey.calls == CountedKey.fail_at:
            raise ValueError("hash")
        return 7

    def __eq__(self, other):
        return isinstance(other, CountedKey)

    def __repr__(self):
        return "CountedKey()"


@pytest.mark.parametrize("cls", MULTI)
@pytest.mark.parametrize("fail_at", [None, 1, 2], ids=["none", "first", "second"])
def test_remove_edge_hashes_its_key_twice_for_a_handed_out_key_dict(cls, fail_at):
    # A parallel edge's key is found in the pair's key dict, then deleted from it:
    # two hashes, both once the store has let the edge go. A failing one comes
    # out with the edge removed and the key dict left as it is, no longer handed out.
    G = cls([(1, 2)])
    G.add_edge(1, 2, key=CountedKey())
    kd = G.get_edge_data(1, 2)
    CountedKey.calls, CountedKey.fail_at = 0, fail_at
    try:
        if fail_at is None:
            G.remove_edge(1, 2, CountedKey())
        else:
            with pytest.raises(ValueError, match="hash"):
                G.remove_edge(1, 2, CountedKey())
    finally:
        CountedKey.fail_at = None
    assert CountedKey.calls == (fail_at or 2)
    assert list(G.edges(keys=True)) == [(1, 2, 0)]
    if fail_at is None:
        assert list(kd) == [0] and G.get_edge_data(1, 2) is kd
    else:
        assert sorted(map(repr, kd)) == ["0", "CountedKey()"]
        assert G.get_edge_data(1, 2) is not kd and list(G.get_edge_data(1, 2)) == [0]


@pytest.mark.parametrize("cls", ALL)
@pytest.mark.parametrize("remove", [lambda G: G.remove_node(5), lambda G: G.remove_nodes_from([5])],
                         ids=["remove_node", "remove_nodes_from"])
def test_node_listing_drops_a_removed_node_that_cannot_be_looked_up(cls, remove):
    # The listing the graph keeps for iteration cannot find the node's key:
    # it is built anew on the next read, without the node.
    G = cls([(1, FlakyHashInt(5)), (1, 2)])
    assert list(G) == [1, 5, 2]  # the graph keeps the listing
    remove_failing_hash(G, remove)
    assert list(G) == [1, 2] and list(G.nodes) == [1, 2] and len(G) == 2
    G.add_node(FlakyHashInt(5))
    assert list(G) == [1, 2, 5]


def flaky_rows_graph():
    """A Graph whose nodes 5 and 6 cannot be looked up while FlakyHashInt.failing is set,
    with every row, neighbour-key row, node dict and edge dict held: removing 5, 6 and 4
    leaves rows that cannot find a key (1, 2, 3) beside rows that can (7, 8), and rows
    of removed nodes held too.

        2 - 1 - 6 - 3 - 4 - 8
         \\  |  /        |
           5            7
    """
    f5, f6 = FlakyHashInt(5), FlakyHashInt(6)
    G = _vko.Graph([(1, f5), (1, f6), (2, f5), (3, f6), (3, 4), (7, 4), (1, 2), (f5, f6), (4, 8)])
    for n in G:
        G.nodes[n]["m"] = [n]
        list(G[n])
        list(G.neighbors(n))
        for m in G[n]:
            G[n][m]["w"] = [n, m]
    return G


def flaky_state(G):
    return (list(G), list(G.nodes(data=True)), list(G.edges(data=True)), {n: list(G[n]) for n in G},
            {n: list(G.neighbors(n)) for n in G}, {n: list(G.adj[n]) for n in G}, G.nodes_seq, G.edges_seq,
            no_times(pickle.dumps(G, 4)))


def remove_failing_hash(G, remove):
    FlakyHashInt.failing = True
    try:
        remove(G)
    finally:
        FlakyHashInt.failing = False


@pytest.mark.parametrize("remove, left", [
    (lambda G: G.remove_nodes_from([5, 6, 4]), [1, 2, 3, 7, 8]),
    (lambda G: G.remove_nodes_from([4, 5]), [1, 6, 2, 3, 7, 8]),
    (lambda G: G.remove_node(6), [1, 5, 2, 3, 4, 7, 8]),
], ids=["three", "two", "remove_node"])
@pytest.mark.parametrize("once", [False, True], ids=["from_then_on", "once"])
def test_graph_removals_with_unreadable_rows_failing_for_memory(remove, left, once):
    # Rows that cannot find a removed node's key are let go whole beside
    # keys the readable rows lose: whichever of Python's allocations fails,
    # the graph stays as it was and the same call then goes through, or the
    # call goes through (a failure met looking up a key is the key's).
    testcapi = pytest.importorskip("_testcapi")
    G = flaky_rows_graph()
    remove_failing_hash(G, remove)
    after = flaky_state(G)
    assert after[0] == left and all(n in G for n in left) and len(G) == len(left)
    for start in range(1000):
        G = flaky_rows_graph()
        before = flaky_state(G)
        if not fails_for_memory(testcapi, start, lambda: remove_failing_hash(G, remove), once):
            assert flaky_state(G) == after, start
            break
        assert flaky_state(G) == before, start
        remove_failing_hash(G, remove)
        assert flaky_state(G) == after, start
    else:
        pytest.fail("never went through")
