"""Operations that give a graph a whole new store (clear, the absorbs, restoring a
pickled state, a node removal rebuilding the rows) must not let the algorithms answer from what they kept for the old
contents. Each case fills a graph, reads it, swaps its contents for a graph of the same
shape (same node and edge counts, built the same way) with other names, edges and
attributes, and reads again: every answer must be that of a fresh copy."""
import pickle

import pytest

from quorbel_plexanth import _vko
from quorbel_plexanth._vko import DiGraph, Graph, MultiDiGraph, MultiGraph

# Two contents of one shape: five nodes, three edges. The first is a path and
# two isolated nodes, the second a star and one isolated node, under other
# names and colours (node attribute "c", edge attribute "w").
FIRST = ([0, 1, 2, 3, 4], [(0, 1), (1, 2), (3, 4)], ["g", "g", "b", "b", "g"], [1.0, 2.0, 3.0])
SECOND = (["a", "b", "c", "d", "e"], [(0, 1), (0, 2), (0, 3)], ["q", "r", "q", "r", "r"], [5.0, 1.0, 7.0])

CLASSES = [Graph, DiGraph, MultiGraph, MultiDiGraph]


def fill(g, content):
    names, edges, colours, weights = content
    g.add_nodes_from((n, {"c": c}) for n, c in zip(names, colours))
    g.add_edges_from((names[i], names[j], {"w": w}) for (i, j), w in zip(edges, weights))


def filled(cls, content):
    g = cls()
    fill(g, content)
    return g


def components(g):
    read = _vko.weakly_connected_components if g.is_directed() else _vko.connected_components
    return sorted(sorted(map(str, c)) for c in read(g))


def assortativity(g):
    if g.is_directed() and not g.is_multigraph():
        r = _vko.degree_assortativity_coefficient_directed(g)
    else:
        r = _vko.degree_assortativity_coefficient(g)
    return "nan" if r != r else r


READS = {
    "attribute mixing": lambda g: _vko.attribute_mixing_dict_accel(g, "c"),
    "degree mixing": _vko.degree_mixing_dict_accel,
    "degree assortativity": assortativity,
    "components": components,
    "dijkstra": lambda g: _vko.single_source_dijkstra_path_length(g, next(iter(g)), weight="w"),
}


def read_all(g):
    return {name: read(g) for name, read in READS.items()}


def refill_by_clear(g, content):
    g.clear()
    fill(g, content)


def refill_by_removal(g, content):
    g.remove_nodes_from(list(g))
    fill(g, content)


def refill_by_state(g, content):
    g.__setstate__(filled(type(g), content).__getstate__())


def refill_by_absorb_copy(g, content):
    assert g._vko_absorb_copy(filled(type(g), content)) is None


# (name, classes, how the first contents go in, how the second replace them)
SWAPS = [
    ("clear", CLASSES, fill, refill_by_clear),
    ("remove_nodes_from", CLASSES, fill, refill_by_removal),
    ("__setstate__", CLASSES, fill, refill_by_state),
    ("absorb copy", CLASSES, fill, refill_by_absorb_copy),
    ("digraph_absorb_graph_bidirected", [DiGraph],
     lambda g, c: _vko.digraph_absorb_graph_bidirected(g, filled(Graph, c)),
     lambda g, c: _vko.digraph_absorb_graph_bidirected(g, filled(Graph, c))),
    ("multigraph_absorb_graph", [MultiGraph],
     lambda g, c: _vko.multigraph_absorb_graph(g, filled(Graph, c)),
     lambda g, c: _vko.multigraph_absorb_graph(g, filled(Graph, c))),
    ("MultiDiGraph from Graph", [MultiDiGraph],
     lambda g, c: g._vko_absorb_graph_bidirected(filled(Graph, c)),
     lambda g, c: g._vko_absorb_graph_bidirected(filled(Graph, c))),
    ("MultiDiGraph from DiGraph", [MultiDiGraph],
     lambda g, c: g._vko_absorb_digraph_keyed(filled(DiGraph, c)),
     lambda g, c: g._vko_absorb_digraph_keyed(filled(DiGraph, c))),
]

CASES = [(name, cls, first, second) for name, classes, first, second in SWAPS for cls in classes]


@pytest.mark.parametrize("name, cls, first, second", CASES, ids=[f"{c[0]}-{c[1].__name__}" for c in CASES])
def test_reads_after_a_swap_answer_for_the_new_contents(name, cls, first, second):
    g = cls()
    assert first(g, FIRST) in (None, True)
    shape = (g.number_of_nodes(), g.number_of_edges())
    before = read_all(g)
    assert before == read_all(g.copy())
    assert second(g, SECOND) in (None, True)
    assert (g.number_of_nodes(), g.number_of_edges()) == shape
    after = read_all(g)
    assert after == read_all(g.copy())
    assert after["components"] != before["components"]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
def test_clear_after_unpickling(cls):
    # The restored store counts its own revisions: clearing it and filling the
    # same shape again must not meet the answers kept before the clear.
    g = cls()
    g.add_edge(1, 2)
    g.add_node(1, c="g")
    g = pickle.loads(pickle.dumps(g))
    assert "g" in {a for pair in _vko.attribute_mixing_dict_accel(g, "c") for a in pair}
    g.clear()
    g.add_edge("x", "y")
    g.nodes["x"]["c"] = "q"
    assert _vko.attribute_mixing_dict_accel(g, "c") == _vko.attribute_mixing_dict_accel(g.copy(), "c")
    assert "g" not in {a for pair in _vko.attribute_mixing_dict_accel(g, "c") for a in pair}
