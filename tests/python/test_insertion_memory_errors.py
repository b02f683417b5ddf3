"""Single insertions that run out of Python memory part way. A Graph
insertion either fails with the graph as it was (nodes shown by their own
objects, edges, counters, decision records) and then succeeds, or succeeds
whole. The other classes still fill some mirrors (live dicts, held rows) after
their store took the edge: a failed call of theirs only has to leave every
node shown by its own object."""
import logging

import pytest

from quorbel_plexanth import _vko

from graph_helpers import fails_for_memory

testcapi = pytest.importorskip("_testcapi")

ALL = [_vko.Graph, _vko.DiGraph, _vko.MultiGraph, _vko.MultiDiGraph]

CALLS = [
    lambda G: G.add_node(2048),
    lambda G: G.add_node(("n", 2), color=1),
    lambda G: G.add_node(233216, color=2),
    lambda G: G.add_edge(2048, ("n", 2)),
    lambda G: G.add_edge(233216, 4096, w=3),
    lambda G: G.add_edge(("t", 1), 233216),
    lambda G: G.add_edge(233216, "b", w=2),
    lambda G: G.add_edge(70000, 70000),
    # int endpoints with a key: the multigraphs' short route
    lambda G: G.add_edge(2048, 4096, key=0),
    lambda G: G.add_edge(233216, 70000, key="k"),
]


def build(cls):
    G = cls()
    G.add_edge(233216, "b", w=1)
    G.add_edge("b", ("t", 1))
    list(G), list(G.edges)  # listings kept
    return G


def state(G):
    edges = G.edges(keys=True, data=True) if G.is_multigraph() else G.edges(data=True)
    records = [{k: v for k, v in r.items() if k != "ts_unix_ms"} for r in G.decision_records()]
    nodes = [(repr(n), type(n).__name__, d) for n, d in G.nodes(data=True)]
    return repr((nodes, [repr(e) for e in edges], list(G.degree), records, G.nodes_seq, G.edges_seq))


def shown_by_objects(G):
    return all(not isinstance(n, str) or n == "b" for n in G)


def run_failing(cls, call):
    """Runs `call` on a fresh graph with each Python allocation failing in
    turn; how many runs raised MemoryError."""
    want = build(cls)
    call(want)
    after = state(want)
    failed = 0
    for start in range(60):
        G = build(cls)
        before = state(G)
        raised = fails_for_memory(testcapi, start, lambda: call(G))
        failed += raised
        assert shown_by_objects(G)
        if cls is not _vko.Graph:
            continue
        if raised:
            assert state(G) == before
            call(G)
        assert state(G) == after
    return failed


@pytest.mark.parametrize("cls", ALL)
def test_failed_insertions_leave_the_graph_whole(cls):
    logging.getLogger("quorbel_plexanth")  # set up before allocations fail
    # Some calls allocate nothing that can fail here (a known int node, say).
    assert sum(run_failing(cls, call) for call in CALLS) >= 1
