"""Insertions that run out of Python memory part way, each allocation of the
call failing in turn. A single insertion either fails with the graph as it
was (nodes shown by their own objects, edges, keys, live dicts, the rows and
key dicts Python holds, counters, decision records) and then succeeds, or
succeeds whole. A batch keeps the items before the failing one, each whole."""
import logging

import pytest

from quorbel_plexanth import _vko

from graph_helpers import fails_for_memory

testcapi = pytest.importorskip("_testcapi")

ALL = [_vko.Graph, _vko.DiGraph, _vko.MultiGraph, _vko.MultiDiGraph]

# Node names whose key texts are longer than 15 bytes (made on the heap).
LONG1 = "a node name longer than fifteen bytes"
LONG2 = ("another tuple node", "with a long key text")

CALLS = [
    # add_node: new, with attributes, merged into a known node's dict
    lambda G: G.add_node(2048),
    lambda G: G.add_node(("n", 2), color=1),
    lambda G: G.add_node(233216, color=2),
    lambda G: G.add_node("b", color=3, size=4, shape="o", a=1, c=2, d=3),
    lambda G: G.add_node(LONG1, color=5),
    # add_edge without a key: new endpoints, known ones, an edge there
    # already (its dict takes the attributes), a parallel edge, self-loops
    lambda G: G.add_edge(2048, ("n", 2)),
    lambda G: G.add_edge(233216, 4096, w=3),
    lambda G: G.add_edge(("t", 1), 233216),
    lambda G: G.add_edge(233216, "b", w=2),
    lambda G: G.add_edge(233216, "b", w=2, x=5, y=6, z=7, a=1, c=2),
    lambda G: G.add_edge("b", 233216),
    lambda G: G.add_edge("b", ("t", 1)),
    lambda G: G.add_edge(("t", 1), "b"),
    lambda G: G.add_edge(70000, 70000),
    lambda G: G.add_edge(LONG1, LONG2, w=1),
    lambda G: G.add_edge(LONG1, "b"),
    # with a key (an attribute of the simple classes): new edges between new
    # and known nodes, a known edge given again with attributes
    lambda G: G.add_edge(2048, 4096, key=0),
    lambda G: G.add_edge(233216, 70000, key="k"),
    lambda G: G.add_edge("b", 233216, key=("k", 1)),
    lambda G: G.add_edge(233216, "b", key=0, w=5, x=6, y=7, z=8, a=9, c=10),
    lambda G: G.add_edge(LONG1, LONG2, key="k", w=2),
    lambda G: G.add_edge(("t", 1), "b", key=9),
    # the exact-int node path: new ints past the cached small ints, repeated,
    # a known node, a negative one
    lambda G: G._fast_add_int_nodes([70000, 2048, 233216, 70000, 4096, -5, 2048, 300000]),
]

BATCHES = [
    # A known node or edge given again changes no shape, only the records.
    ("add_nodes_from", [(233216, {"c": 1}), 2048, ("b", {"d": 2, "e": 3, "f": 4, "g": 5, "h": 6, "i": 7}), LONG1, "b"]),
    ("add_edges_from", [(2048, "b"), ("b", 2048), ("b", 4096, {"w": 1}),
                        (233216, "b", {"w": 7, "v": 8, "x": 9, "y": 10, "z": 11, "a": 12}),
                        (70000, ("t", 1)), (LONG1, LONG2)]),
    ("add_weighted_edges_from", [(2048, "b", 0.5), ("b", ("t", 1), 2.0), (233216, "b", 3.0),
                                 (LONG1, 70000, 1.5)]),
    ("update", [(2048, "b"), ("b", ("t", 1), {"w": 2}), (LONG1, LONG2)]),
    # Enough rows of plain nodes and weights to go as one list batch: new
    # endpoints, known ones, a self-loop, an edge met again, an int, a bool
    # and a str weight (the last one past the compact weight cells).
    ("add_weighted_edges_from", [(2048, "b", 0.5), ("b", 4096, 2.0), (4096, 2048, 1), (70000, 70000, 1.5),
                                 (LONG1, 70000, 2.5), (2048, "b", 4.0), ("c", "d", True), (LONG1, "b", 0.25),
                                 ("d", 233216, "heavy")]),
    # Enough rows or nodes to go as one list batch.
    ("add_edges_from", [(2048, "b"), ("b", 4096), (4096, 2048), (70000, 70000), (LONG1, 70000), ("b", 2048),
                        ("c", "d"), (LONG1, "b")]),
    ("add_edges_from", [(2048, "b", {"w": 1}), ("b", 4096, {}), (4096, 2048, {"w": 2, "x": 3}), (70000, 70000),
                        (LONG1, 70000, {"w": 4}), ("b", 2048, {"w": 5}), ("c", "d", {"w": 6}), (LONG1, "b")]),
    ("add_nodes_from", [2048, 4096, ("n", 2, 3), "b", 70000, LONG1, 5000, 233216, ("c", {"d": 1})]),
]
BATCH_IDS = [b[0] for b in BATCHES[:4]] + ["add_weighted_edges_from-list", "add_edges_from-list",
                                           "add_edges_from-list-dicts", "add_nodes_from-list"]


def build(cls, parallel=0):
    """A small graph with int nodes past the cached small ints, a tuple node,
    listings kept and rows and key dicts held (returned with the graph)."""
    G = cls()
    G.add_edge(233216, "b", w=1)
    G.add_edge("b", ("t", 1))
    for _ in range(parallel):
        G.add_edge("b", ("t", 1))
    list(G), list(G.edges)  # listings kept
    return G, live_rows(G)


def live_rows(G):
    """Rows and key dicts Python can hold that follow the graph: the simple
    classes' row dicts, the multigraph classes' row views and key dicts."""
    if G.is_multigraph():
        return [G[n] for n in (233216, "b")] + [G[233216]["b"]]
    rows = [G.adj[n] for n in (233216, "b")]
    if G.is_directed():
        rows += [G.pred[n] for n in (233216, "b")] + [G.succ["b"]]
    return rows


def shown(x):
    """A row or key dict as it reads, with the types of keys and nodes."""
    if isinstance(x, dict) or hasattr(x, "items"):
        return sorted((repr(k), type(k).__name__, shown(v)) for k, v in x.items())
    return repr(x)


def shape(G):
    edges = G.edges(keys=True, data=True) if G.is_multigraph() else G.edges(data=True)
    nodes = [(repr(n), type(n).__name__, d) for n, d in G.nodes(data=True)]
    return repr((nodes, [(repr(e), [type(x).__name__ for x in e]) for e in edges], list(G.degree),
                 [(repr(n), shown(G.adj[n])) for n in G]))


def records_of(G):
    return [{k: v for k, v in r.items() if k != "ts_unix_ms"} for r in G.decision_records()]


def state(G, held):
    return repr((shape(G), [shown(h) for h in held], records_of(G), G.nodes_seq, G.edges_seq))


def held_live(G, held):
    """The rows and key dicts Python holds read as the graph does."""
    return [shown(h) for h in held] == [shown(r) for r in live_rows(G)]


def run_failing(make, act, check, once=False):
    """Runs act() on graphs from make() with each Python allocation failing
    in turn, check()ing each; how many runs raised MemoryError. From the
    failing one on every allocation fails until a run completes; with `once`
    only the failing one does (a failure the call gets past lets it go on),
    over as many allocations as a run takes."""
    failed = 0
    end = 100000
    if once:
        def completes(start):
            G, _ = make()
            return not fails_for_memory(testcapi, start, lambda: act(G))

        # A start from which a run completes, with one below it from which a
        # run fails: doubled, then halved. A start below it that completes
        # (none does while a run fails from the first allocation it reaches)
        # may be passed by: the sweep covers at least the starts up to the
        # first that completes.
        low, high = -1, 1
        while not completes(high):
            low, high = high, 2 * high
            if high >= end:
                raise AssertionError("never completed")
        while high - low > 1:
            mid = (low + high) // 2
            if completes(mid):
                high = mid
            else:
                low = mid
        end = high + 1
    for start in range(end):
        G, held = make()
        raised = fails_for_memory(testcapi, start, lambda: act(G), once)
        check(G, held, raised, start)
        failed += raised
        if not raised and not once:
            return failed
    if once:
        return failed
    raise AssertionError("never completed")


@pytest.fixture(autouse=True)
def _logging_ready():
    logging.getLogger("quorbel_plexanth")  # set up before allocations fail


# The calls in runs of a few, so that each case stays short.
CALL_RUNS = [range(0, 3), range(3, 6), range(6, 11), range(11, 17), range(17, 20), range(20, len(CALLS))]


@pytest.mark.parametrize("once", [False, True], ids=["from-then-on", "one-only"])
@pytest.mark.parametrize("cls", ALL)
@pytest.mark.parametrize("parallel", [0, 300])
@pytest.mark.parametrize("calls", CALL_RUNS, ids=[f"calls{r.start}-{r.stop - 1}" for r in CALL_RUNS])
def test_failed_insertions_leave_the_graph_whole(cls, parallel, once, calls):
    # `parallel`: a pair with hundreds of edges, whose next automatic key is
    # past the interpreter's cached small ints.
    failures = 0
    for i in calls:
        call = CALLS[i]
        want, want_held = build(cls, parallel)
        call(want)
        after = state(want, want_held)

        def check(G, held, raised, start):
            where = f"call {i}, allocation {start}"
            assert all(not isinstance(n, str) or n in ("b", LONG1) for n in G), where
            assert len(G) == len(list(G)), where
            if raised:
                assert state(G, held) == before[0], where
                call(G)
            assert state(G, held) == after, where
            assert held_live(G, held), where

        before = [None]

        def make():
            G, held = build(cls, parallel)
            before[0] = state(G, held)
            return G, held

        failures += run_failing(make, call, check, once)
    # Some calls allocate nothing that can fail (a known int node, say).
    assert failures > 0


@pytest.mark.parametrize("once", [False, True], ids=["from-then-on", "one-only"])
@pytest.mark.parametrize("cls", ALL)
@pytest.mark.parametrize("method, items", BATCHES, ids=BATCH_IDS)
def test_failed_batches_keep_whole_items(cls, method, items, once):
    def apply(G, part):
        if method == "update":
            G.update(edges=part)
        else:
            getattr(G, method)(part)

    # The graph (shape and records) after the first k items, and its shape
    # after them and the whole batch again (the multigraph classes add
    # keyless edges once more).
    kept, again = [], []
    for k in range(len(items) + 1):
        G, _ = build(cls)
        apply(G, items[:k])
        kept.append((shape(G), records_of(G)))
        apply(G, items)
        again.append(shape(G))

    def check(G, held, raised, start):
        where = f"allocation {start}"
        assert held_live(G, held), where
        records = G.decision_records()
        # Each item kept has its records, and no other item has any (an item
        # that changes no shape is told by its record).
        now = (shape(G), records_of(G))
        assert now in kept, where
        k = kept.index(now)
        if raised:
            apply(G, items)
            assert shape(G) == again[k], where
        else:
            assert k == len(items), where
        assert G.decision_records()[: len(records)] == records, where
        assert held_live(G, held), where

    run_failing(lambda: build(cls), lambda G: apply(G, items), check, once)


# The whole process short of address space: the store's own allocations fail
# too, at whatever point the limit is met.
INT_NODES_UNDER_LIMIT = """
import resource
import sys
import quorbel_plexanth._vko as vko

def vm_size():
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) * 1024 for line in f if line.startswith("VmSize"))

soft, hard = resource.getrlimit(resource.RLIMIT_AS)
nodes = list(range(-3, 200_000))
want = [-1, -2] + [n for n in nodes if n not in (-1, -2)]
for cls in [getattr(vko, name) for name in sys.argv[1:]]:
    raised = 0
    for extra_mb in (2, 4, 8, 12, 16, 24, 32, 48, 64, 512):
        G = cls()
        G.add_nodes_from([-1, -2])
        list(G)  # the node listing kept
        resource.setrlimit(resource.RLIMIT_AS, (vm_size() + extra_mb * 2**20, hard))
        try:
            G._fast_add_int_nodes(nodes)
        except MemoryError:
            raised += 1
        finally:
            resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
        listed = list(G)
        assert len(G) == len(listed) == len(set(listed)), (cls, extra_mb)
        assert listed == want[: len(listed)], (cls, extra_mb)
        G._fast_add_int_nodes(nodes)
        assert len(G) == len(want) and list(G) == want, (cls, extra_mb)
        assert all(type(n) is int for n in G), (cls, extra_mb)
    print(cls.__name__, raised > 0)
"""


@pytest.mark.parametrize("cls_name", ["Graph", "DiGraph", "MultiGraph", "MultiDiGraph"])
def test_int_node_batch_short_of_address_space_keeps_a_listed_prefix(cls_name):
    """_fast_add_int_nodes run out of memory anywhere (the store's part
    included) keeps the nodes before the failure, listed as held, and a second
    call adds every node."""
    import subprocess
    import sys

    out = subprocess.run([sys.executable, "-c", INT_NODES_UNDER_LIMIT, cls_name], capture_output=True,
                         text=True, timeout=600)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == [cls_name, "True"]
