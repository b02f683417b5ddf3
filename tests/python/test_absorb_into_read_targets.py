"""Filling a new graph from another one (the copy-constructor absorbs) after the new
graph was read while empty: iteration, the node view and the other listings must show
the nodes and edges it took, not what they showed before."""
import pytest

from quorbel_plexanth import _vko
from quorbel_plexanth._vko import DiGraph, Graph, MultiDiGraph, MultiGraph



#   1 -- 2 -- 3, node 4 on its own (directed: 1 -> 2 -> 3)
def source_graph():
    g = Graph([(1, 2), (2, 3)])
    g.add_node(4)
    return g


def source_digraph():
    d = DiGraph([(1, 2), (2, 3)])
    d.add_node(4)
    return d


def source_multigraph():
    m = MultiGraph([(1, 2), (2, 3)])
    m.add_node(4)
    return m


def absorb_copy(target, source):
    assert target._vko_absorb_copy(source) is None


ABSORBS = [
    ("digraph_absorb_graph_bidirected", DiGraph, source_graph,
     lambda t, s: _vko.digraph_absorb_graph_bidirected(t, s), [(1, 2), (2, 1), (2, 3), (3, 2)]),
    ("multigraph_absorb_graph", MultiGraph, source_graph,
     lambda t, s: _vko.multigraph_absorb_graph(t, s), [(1, 2), (2, 3)]),
    ("MultiDiGraph from Graph", MultiDiGraph, source_graph,
     lambda t, s: t._vko_absorb_graph_bidirected(s), [(1, 2), (2, 1), (2, 3), (3, 2)]),
    ("MultiDiGraph from DiGraph", MultiDiGraph, source_digraph,
     lambda t, s: t._vko_absorb_digraph_keyed(s), [(1, 2), (2, 3)]),
    ("Graph copy", Graph, source_graph, absorb_copy, [(1, 2), (2, 3)]),
    ("DiGraph copy", DiGraph, source_digraph, absorb_copy, [(1, 2), (2, 3)]),
    ("MultiGraph copy", MultiGraph, source_multigraph, absorb_copy, [(1, 2), (2, 3)]),
]

READS = {
    "iter": lambda g: list(g),
    "nodes": lambda g: list(g.nodes),
    "nodes data": lambda g: list(g.nodes(data=True)),
    "len": len,
    "edges": lambda g: list(g.edges),
    "degree": lambda g: list(g.degree),
    "adj": lambda g: {n: list(g.adj[n]) for n in g.adj},
    "contains": lambda g: [n in g for n in (1, 4)],
}


@pytest.mark.parametrize("read", list(READS))
@pytest.mark.parametrize("name, cls, make_source, absorb, edges", ABSORBS, ids=[a[0] for a in ABSORBS])
def test_absorb_after_reads_of_the_empty_target(name, cls, make_source, absorb, edges, read):
    source = make_source()
    target = cls()
    for r in READS.values():
        r(target)
    result = absorb(target, source)
    assert result in (None, True)
    got = READS[read](target)
    if read in ("iter", "nodes"):
        assert got == [1, 2, 3, 4]
    elif read == "len":
        assert got == 4
    elif read == "nodes data":
        assert got == [(n, {}) for n in (1, 2, 3, 4)]
    elif read == "edges":
        assert sorted((u, v) for u, v, *_ in got) == sorted(edges)
    elif read == "degree":
        assert [n for n, _ in got] == [1, 2, 3, 4] and dict(got)[4] == 0 and dict(got)[2] > 0
    elif read == "adj":
        assert list(got) == [1, 2, 3, 4] and 2 in got[1] and got[4] == []
    else:
        assert got == [True, True]
    # Iterators taken before the absorb do not hide the nodes from new ones.
    assert list(iter(target)) == [1, 2, 3, 4]
