"""DiGraphs the directed generators and text-named products build, whose
store names its int nodes and files its arc keys only when first needed:
each reader asked first on a new graph answers as on the same graph read in
full beforehand and as on the graph built arc by arc, and so do edits,
removals, copies and pickles that follow."""
import pickle

import pytest

import quorbel_plexanth._vko as vko


def dump(g):
    """Everything a caller sees of a DiGraph, node objects by repr."""
    return (
        [repr(n) for n in g],
        [(repr(u), repr(v), d) for u, v, d in g.edges(data=True)],
        [(repr(n), [repr(v) for v in g.succ[n]], [repr(v) for v in g.pred[n]]) for n in g],
        list(g.nodes(data=True)),
        g.number_of_nodes(),
        g.number_of_edges(),
    )


GENERATED = {
    "gn": lambda: vko.gn_graph(60, 3),
    "gnr": lambda: vko.gnr_graph(60, 0.4, 5),
    "gnc": lambda: vko.gnc_graph(40, 7),
    "fast_gnp": lambda: vko.fast_gnp_random_graph(40, 0.08, 2, directed=True),
    "gnp": lambda: vko.gnp_random_digraph(25, 0.2, 4),
    "gnm": lambda: vko.gnm_random_digraph(30, 90, 6),
    "gn_one": lambda: vko.gn_graph(1, 0),
    "gnr_two": lambda: vko.gnr_graph(2, 0.5, 1),
}


def product_factors():
    g = vko.DiGraph()
    g.add_edges_from([(0, 1), (1, 2), (2, 0), (1, 1)])
    h = vko.DiGraph()
    h.add_edges_from([("a", "b"), ("b", "a"), ("b", "c")])
    return g, h


PRODUCTS = {
    "cartesian": lambda: vko.cartesian_product(*product_factors()),
    "tensor": lambda: vko.tensor_product(*product_factors()),
}

# Readers asked first on a new graph; each returns something comparable.
READERS = {
    "len": len,
    "number_of_edges": lambda g: g.number_of_edges(),
    "nodes": lambda g: [repr(n) for n in g],
    "edges": lambda g: [(repr(u), repr(v)) for u, v in g.edges],
    "edges_data": lambda g: list(g.edges(data=True)),
    "in_edges": lambda g: list(g._native_in_edges_with_data()),
    "contains": lambda g: [n in g for n in (0, 1, 5, 59, 60, -1, "5", 5.0, True, "x")],
    "has_edge": lambda g: [g.has_edge(u, v) for u in list(range(6)) for v in range(6)],
    "succ_row": lambda g: [repr(v) for v in g.succ[next(iter(g))]] if len(g) else [],
    "pred_row": lambda g: [repr(v) for v in g.pred[next(iter(g))]] if len(g) else [],
    "successors_of_ints": lambda g: [sorted(g.successors(n)) if n in g else None for n in range(5)],
    "predecessors_of_ints": lambda g: [list(g.predecessors(n)) if n in g else None for n in range(5)],
    "degree": lambda g: list(g.degree),
    "in_out_degree": lambda g: (list(g.in_degree), list(g.out_degree)),
    "adjacency": lambda g: [(repr(n), sorted(map(repr, nbrs))) for n, nbrs in g.adjacency()],
    "edge_dict": lambda g: [g[u][v] for u, v in list(g.edges)[:5]],
    "get_edge_data": lambda g: [g.get_edge_data(u, v) for u in range(4) for v in range(4)],
    "copy": lambda g: dump(g.copy()),
    "pickle": lambda g: dump(pickle.loads(pickle.dumps(g))),
    "reverse": lambda g: dump(g.reverse()),
    "to_undirected": lambda g: sorted(map(repr, g.to_undirected().edges)),
    "subgraph": lambda g: dump(g.subgraph(list(g)[::2]).copy()),
    "dict_of_lists": lambda g: vko.to_dict_of_lists_accel(g),
}


@pytest.mark.parametrize("reader", sorted(READERS))
@pytest.mark.parametrize("made", sorted(GENERATED) + sorted(PRODUCTS))
def test_reader_first_answers_as_read_graph(made, reader):
    make = GENERATED.get(made) or PRODUCTS[made]
    fresh = make()
    settled = make()
    full = dump(settled)
    assert READERS[reader](fresh) == READERS[reader](settled)
    assert dump(fresh) == full


# Edits, each first on a new graph, then on a graph read in full.
EDITS = {
    "remove_node": lambda g: g.remove_node(next(iter(g))),
    "remove_nodes_from": lambda g: g.remove_nodes_from(list(g)[1::3]),
    "remove_edge": lambda g: g.remove_edge(*next(iter(g.edges))) if g.number_of_edges() else None,
    "add_edge_new_nodes": lambda g: g.add_edge("new", 3.0, w=1),
    "add_edge_float_key": lambda g: g.add_edge(1.0, 0, w=2) if 1 in g else g.add_edge(0, 0),
    "add_node_bool": lambda g: g.add_node(True, c=1),
    "add_edges_from": lambda g: g.add_edges_from([(0, 2), (2, 0), (7, 7)]),
    "add_weighted": lambda g: g.add_weighted_edges_from([(0, 1, 0.5), (3, 9, 2.0)]),
    "clear_edges": lambda g: g.clear_edges(),
    "node_attr": lambda g: g.nodes[next(iter(g))].update(x=1) if len(g) else None,
    "edge_attr": lambda g: g[next(iter(g.edges))[0]][next(iter(g.edges))[1]].update(y=2)
    if g.number_of_edges() else None,
}


@pytest.mark.parametrize("edit", sorted(EDITS))
@pytest.mark.parametrize("made", sorted(GENERATED) + sorted(PRODUCTS))
def test_edit_first_then_copies_and_pickles(made, edit):
    make = GENERATED.get(made) or PRODUCTS[made]
    fresh = make()
    settled = make()
    dump(settled)
    EDITS[edit](fresh)
    EDITS[edit](settled)
    assert dump(fresh) == dump(settled)
    assert dump(fresh.copy()) == dump(settled.copy())
    assert dump(pickle.loads(pickle.dumps(fresh))) == dump(pickle.loads(pickle.dumps(settled)))


@pytest.mark.parametrize("made", ["gn", "gnr", "gnc"])
def test_generated_equals_graph_built_arc_by_arc(made):
    """These models add one node at a time with its arcs: the out-edge order
    is the order the arcs went in, so the graph built from it by add_edges_from
    is the same graph, rows included."""
    reference = GENERATED[made]()
    arcs = list(reference.edges)
    built = vko.DiGraph()
    built.add_nodes_from(range(len(reference)))
    built.add_edges_from(arcs)
    assert dump(GENERATED[made]()) == dump(built)
    fresh = GENERATED[made]()
    for g in (fresh, built):
        g.remove_nodes_from([0, 3, 7])
        g.add_edge(3, 0)
    assert dump(fresh) == dump(built)


def test_cartesian_product_loops_in_both_factors():
    """A loop of G at a loop of H gives one product loop, met by both passes."""
    g = vko.DiGraph()
    g.add_edges_from([(0, 0), (0, 1)])
    h = vko.DiGraph()
    h.add_edges_from([("a", "a"), ("a", "b")])
    p = vko.cartesian_product(g, h)
    want = {((u, x), (v, x)) for u, v in g.edges for x in h} | {((u, x), (u, y)) for x, y in h.edges for u in g}
    names = {(u, x): n for n, (u, x) in zip(p, [(u, x) for u in g for x in h])}
    assert sorted(p.edges) == sorted((names[a], names[b]) for a, b in want)
    assert p.number_of_edges() == len(want) == 7
    for n in p:
        assert len(p.succ[n]) == len(set(p.succ[n]))
        assert sum(1 for _ in p.successors(n)) == p.out_degree(n)
    assert sum(d for _, d in p.in_degree) == p.number_of_edges()
