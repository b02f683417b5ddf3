"""Connected, weak, strong and attracting components, biconnectivity,
articulation points, bridges, chains, condensation, aperiodicity, flow
hierarchy and semiconnectivity: the documented cases and texts, witnesses and
logging, then independent oracles on seeded random graphs."""
import random

import numpy as np
import pytest
from scipy.sparse import csr_matrix
from scipy.sparse.csgraph import connected_components as sp_components

import quorbel_plexanth._vko as vko
from log_helpers import logged_records_text
from plexanth.exception import (
    NodeNotFound,
    PlexanthError,
    PlexanthNotImplemented,
    PlexanthPointlessConcept,
)

cgse = vko.cgse


def graph(edges=(), nodes=()):
    g = vko.Graph()
    g.add_nodes_from(nodes)
    g.add_edges_from(edges)
    return g


def digraph(edges=(), nodes=()):
    g = vko.DiGraph()
    g.add_nodes_from(nodes)
    g.add_edges_from(edges)
    return g


CYCLE_TAIL = [("a", "b"), ("b", "c"), ("c", "a"), ("c", "d")]


# ---------------------------------------------------------------------------
# Connected components

def test_connected_components_worked_example():
    g = graph([(1, 2)], nodes=[3, 1, 2])
    comps = vko.connected_components(g)
    assert comps == [{3}, {1, 2}] and all(type(c) is set for c in comps)
    assert vko.number_connected_components(g) == 2
    assert vko.is_connected(g) is False
    assert vko.is_connected(graph([(1, 2), (2, 3)])) is True


def test_connected_components_of_the_null_graph():
    g = graph()
    assert vko.connected_components(g) == []
    assert vko.number_connected_components(g) == 0
    with pytest.raises(PlexanthPointlessConcept, match=r"^Connectivity is undefined for the null graph\.$"):
        vko.is_connected(g)


def test_node_connected_component_lists_stack_discovery_order():
    g = graph([("s", "x"), ("s", "y"), ("x", "w"), ("y", "z")])
    # The stack takes y's neighbours before x's.
    assert vko.node_connected_component(g, "s") == ["s", "x", "y", "z", "w"]
    # The component search lists the same component breadth-first.
    assert vko.connected_components(g) == [{"s", "x", "y", "w", "z"}]
    assert vko.node_connected_component(graph([(1, 2)], nodes=[3]), n=3) == [3]


@pytest.mark.parametrize("node, text", [(1, "Node 1 is not in G"), ("x", "Node 'x' is not in G")])
def test_node_connected_component_missing_node(node, text):
    with pytest.raises(NodeNotFound) as e:
        vko.node_connected_component(graph(nodes=[2]), node)
    assert str(e.value) == text


def test_results_carry_the_callers_node_objects():
    a, b = "".join(["no", "de"]), "".join(["ot", "her"])
    g = graph([(a, b)])
    key = "".join(["no", "de"])
    for comp in vko.connected_components(g):
        assert any(x is a for x in comp)
    assert vko.node_connected_component(g, key)[0] is a
    d = digraph([(a, b), (b, a)])
    assert any(x is a for x in vko.strongly_connected_components(d)[0])


# ---------------------------------------------------------------------------
# Class tests and texts: the class test comes first, also on empty graphs

NOT_DIRECTED = "not implemented for directed type"
UNDIRECTED = [
    ("is_weakly_connected", PlexanthNotImplemented,
     "is_weakly_connected is not defined for undirected graphs. Use is_connected instead."),
    ("weakly_connected_components", PlexanthNotImplemented,
     "weakly_connected_components is not defined for undirected graphs. Use connected_components instead."),
    ("number_weakly_connected_components", PlexanthNotImplemented,
     "number_weakly_connected_components is not defined for undirected graphs."),
    ("attracting_components", PlexanthNotImplemented, "attracting_components is not defined for undirected graphs."),
    ("number_attracting_components", PlexanthNotImplemented,
     "number_attracting_components is not defined for undirected graphs."),
    ("number_strongly_connected_components", PlexanthNotImplemented,
     "number_strongly_connected_components is not defined for undirected graphs."),
    ("kosaraju_strongly_connected_components", PlexanthNotImplemented,
     "kosaraju_strongly_connected_components is not defined for undirected graphs."),
    ("strongly_connected_components", PlexanthNotImplemented,
     "strongly_connected_components is not defined for undirected graphs. Use connected_components instead."),
    ("is_strongly_connected", PlexanthNotImplemented,
     "is_strongly_connected is not defined for undirected graphs. Use is_connected instead."),
    ("condensation", PlexanthNotImplemented, "condensation is not defined for undirected graphs."),
    ("condensation_pz_ordered", PlexanthNotImplemented, "condensation is not defined for undirected graphs."),
    ("is_aperiodic", PlexanthNotImplemented, "is_aperiodic is not defined for undirected graphs."),
    ("flow_hierarchy_accel", PlexanthError, "flow_hierarchy requires a DiGraph"),
    ("is_semiconnected", PlexanthNotImplemented, "is_semiconnected is not defined for undirected graphs."),
]
DIRECTED = ["connected_components", "number_connected_components", "is_connected", "is_biconnected",
            "biconnected_components", "biconnected_component_edges", "articulation_points", "bridges"]


@pytest.mark.parametrize("name, exc, text", UNDIRECTED)
@pytest.mark.parametrize("edges", [[], [(1, 2)]])
def test_directed_only_functions_refuse_graphs(name, exc, text, edges):
    with pytest.raises(exc) as e:
        getattr(vko, name)(graph(edges))
    assert str(e.value) == text
    assert type(e.value) is exc or exc is PlexanthError


def test_is_attracting_component_refuses_graphs_before_reading_the_component():
    with pytest.raises(PlexanthNotImplemented) as e:
        vko.is_attracting_component(graph(), 5)
    assert str(e.value) == "is_attracting_component is not defined for undirected graphs."


@pytest.mark.parametrize("name", DIRECTED)
@pytest.mark.parametrize("edges", [[], [(1, 2)]])
def test_undirected_only_functions_refuse_digraphs(name, edges):
    with pytest.raises(PlexanthNotImplemented) as e:
        getattr(vko, name)(digraph(edges))
    assert str(e.value) == NOT_DIRECTED


def test_node_connected_component_refuses_digraphs_before_the_node():
    with pytest.raises(PlexanthNotImplemented, match=NOT_DIRECTED):
        vko.node_connected_component(digraph(), "missing")


@pytest.mark.parametrize("name", ["is_weakly_connected", "is_strongly_connected"])
def test_directed_connectivity_of_the_null_graph(name):
    with pytest.raises(PlexanthPointlessConcept, match=r"^Connectivity is undefined for the null graph\.$"):
        getattr(vko, name)(digraph())


@pytest.mark.parametrize("name", [n for n, *_ in UNDIRECTED] + DIRECTED + ["local_bridges_accel",
                                                                          "chain_decomposition"])
def test_non_graphs_are_refused(name):
    with pytest.raises(TypeError, match="expected Graph, DiGraph, MultiGraph, or MultiDiGraph"):
        getattr(vko, name)([(1, 2)])


def test_refused_calls_leave_the_graph_unchanged():
    g = graph([(1, 2), (2, 3)])
    d = digraph(CYCLE_TAIL)
    before = (g.number_of_nodes(), g.number_of_edges(), len(g.decision_records()),
              d.number_of_nodes(), d.number_of_edges(), len(d.decision_records()))
    for call in (lambda: vko.is_strongly_connected(g), lambda: vko.connected_components(d),
                 lambda: vko.node_connected_component(g, 9), lambda: vko.is_attracting_component(d, 5),
                 lambda: vko.condensation(g)):
        with pytest.raises((PlexanthNotImplemented, NodeNotFound, TypeError)):
            call()
    assert before == (g.number_of_nodes(), g.number_of_edges(), len(g.decision_records()),
                      d.number_of_nodes(), d.number_of_edges(), len(d.decision_records()))


def test_docstrings_and_signatures():
    assert vko.connected_components.__text_signature__ == "(g)"
    assert vko.connected_components.__doc__.splitlines()[:6] == [
        "Generate connected components.", "", "Parameters", "----------", "G : Graph", "    An undirected graph."]
    assert vko.number_connected_components.__doc__ == (
        "Return the number of connected components.\nRaises ``PlexanthNotImplemented`` on DiGraph.")
    assert vko.is_connected.__doc__ is None and vko.is_aperiodic.__doc__ is None
    assert vko.chain_decomposition.__text_signature__ == "(g, root=None)"
    assert vko.is_attracting_component.__text_signature__ == "(g, component)"


# ---------------------------------------------------------------------------
# Weak components: DiGraph lists nodes in stack pop order

def test_weak_components_worked_examples():
    d = digraph([("a", "b"), ("c", "a")], nodes=["a", "b", "c"])
    assert vko.weakly_connected_components(d) == [["a", "c", "b"]]
    assert vko.is_weakly_connected(d) is True
    apart = digraph(nodes=["y", "x"])
    assert vko.weakly_connected_components(apart) == [["y"], ["x"]]
    assert vko.number_weakly_connected_components(apart) == 2
    assert vko.is_weakly_connected(apart) is False
    into = digraph([("x", "z"), ("y", "z")])
    assert vko.is_weakly_connected(into) is True and vko.number_weakly_connected_components(into) == 1
    empty = digraph()
    assert vko.weakly_connected_components(empty) == [] and vko.number_weakly_connected_components(empty) == 0


# ---------------------------------------------------------------------------
# Attracting components

def test_attracting_components_worked_example():
    d = digraph(CYCLE_TAIL)
    assert vko.attracting_components(d) == [["d"]]
    assert vko.number_attracting_components(d) == 1
    cases = [(["d"], True), (["a", "b", "c"], False), (["a", "b"], False), (["d", "d"], True),
             (iter(["d"]), True), ([], False),
             # A name that is not a node is no component of the graph, alone or with nodes.
             (["zz"], False), (["d", "zz"], False)]
    for component, expected in cases:
        assert vko.is_attracting_component(d, component) is expected, component


def test_attracting_components_in_key_order_and_of_the_null_graph():
    d = digraph(nodes=[2, 10])
    assert vko.attracting_components(d) == [[10], [2]]
    assert vko.number_attracting_components(d) == 2
    assert vko.attracting_components(digraph()) == []
    assert vko.number_attracting_components(digraph()) == 0
    assert vko.is_attracting_component(digraph(), []) is False


def test_is_attracting_component_iteration_errors_propagate():
    d = digraph(CYCLE_TAIL)
    with pytest.raises(TypeError):
        vko.is_attracting_component(d, 5)

    def broken():
        yield "d"
        raise KeyError("boom")

    with pytest.raises(KeyError):
        vko.is_attracting_component(d, broken())


# ---------------------------------------------------------------------------
# Biconnectivity, articulation points, bridges, local bridges, chains

@pytest.mark.parametrize("edges, nodes, expected", [
    ([], [], False), ([], ["a"], False), ([("a", "b")], [], True), ([], ["a", "b"], False),
    ([("a", "b"), ("b", "c"), ("c", "a")], [], True), ([("a", "b"), ("b", "c"), ("c", "a")], ["d"], False),
    ([("a", "b"), ("b", "c")], [], False),
])
def test_is_biconnected(edges, nodes, expected):
    assert vko.is_biconnected(graph(edges, nodes)) is expected


def test_biconnected_components_of_path_and_triangle():
    triangle = graph([("a", "b"), ("b", "c"), ("c", "a")])
    assert vko.biconnected_component_edges(triangle) == [[("a", "b"), ("b", "c"), ("c", "a")]]
    path = graph([("a", "b"), ("b", "c")])
    assert vko.biconnected_component_edges(path) == [[("b", "c")], [("a", "b")]]
    assert vko.biconnected_components(path) == [["b", "c"], ["a", "b"]]
    # A Graph lists the nodes of a component sorted by key text.
    assert vko.biconnected_components(graph([(1, 2), (2, 10), (10, 1)])) == [[1, 10, 2]]
    assert vko.biconnected_components(graph(nodes=[1])) == []
    assert vko.biconnected_component_edges(graph()) == []


@pytest.mark.parametrize("edges, points, bridge_list, local", [
    ([], [], [], []),
    ([("a", "b"), ("b", "c")], ["b"], [("a", "b"), ("b", "c")], [("a", "b"), ("b", "c")]),
    ([("a", "b"), ("b", "c"), ("c", "a"), ("c", "d")], ["c"], [("c", "d")], [("c", "d")]),
    ([("a", "b"), ("b", "c"), ("c", "d"), ("d", "a")], [], [],
     [("a", "b"), ("a", "d"), ("b", "c"), ("c", "d")]),
    ([("a", "a"), ("a", "b")], [], [("a", "b")], [("a", "b")]),
])
def test_articulation_points_bridges_local_bridges(edges, points, bridge_list, local):
    g = graph(edges)
    assert vko.articulation_points(g) == points
    assert vko.bridges(g) == bridge_list
    assert vko.local_bridges_accel(g) == local


def test_local_bridges_of_a_digraph_use_its_undirected_copy():
    assert vko.local_bridges_accel(digraph([("a", "b"), ("b", "c")])) == [("a", "b"), ("b", "c")]
    assert vko.local_bridges_accel(digraph([("a", "b"), ("b", "c"), ("c", "a")])) == []


def test_chain_decomposition():
    triangle = [("a", "b"), ("b", "c"), ("c", "a")]
    assert vko.chain_decomposition(graph(triangle)) == [[("a", "c"), ("c", "b"), ("b", "a")]]
    assert vko.chain_decomposition(graph(triangle), root="a") == [[("a", "c"), ("c", "b"), ("b", "a")]]
    assert vko.chain_decomposition(graph(triangle), root="zz") == []
    assert vko.chain_decomposition(graph(triangle), None) == vko.chain_decomposition(graph(triangle))
    assert vko.chain_decomposition(graph([("a", "b"), ("b", "c")])) == []
    assert vko.chain_decomposition(graph()) == []
    assert [("u", "u")] in vko.chain_decomposition(graph([("u", "u"), ("u", "v")]))
    # With a root only its own part is decomposed.
    two = graph(triangle + [("x", "y"), ("y", "z"), ("z", "x")])
    assert vko.chain_decomposition(two, root="x") == [[("x", "z"), ("z", "y"), ("y", "x")]]
    # A DiGraph is decomposed as its undirected copy.
    assert vko.chain_decomposition(digraph(triangle)) == [[("a", "c"), ("c", "b"), ("b", "a")]]


# ---------------------------------------------------------------------------
# Strong components and condensation

def test_strong_components_worked_example():
    d = digraph(CYCLE_TAIL)
    comps = vko.strongly_connected_components(d)
    assert comps == [{"d"}, {"a", "b", "c"}] and all(type(c) is set for c in comps)
    assert vko.kosaraju_strongly_connected_components(d) == [{"d"}, {"a", "b", "c"}]
    assert vko.number_strongly_connected_components(d) == 2
    assert vko.is_strongly_connected(d) is False


@pytest.mark.parametrize("edges, nodes, comps, strong", [
    ([("a", "b"), ("b", "a")], [], [{"a", "b"}], True),
    ([], ["x"], [{"x"}], True),
    ([("x", "x")], [], [{"x"}], True),
    ([], [], [], None),
])
def test_strong_components_small(edges, nodes, comps, strong):
    d = digraph(edges, nodes)
    assert vko.strongly_connected_components(d) == comps
    assert vko.number_strongly_connected_components(d) == len(comps)
    if strong is not None:
        assert vko.is_strongly_connected(d) is strong


def test_condensation_in_both_numberings():
    d = digraph(CYCLE_TAIL)
    c, mapping = vko.condensation(d)
    assert type(c) is vko.DiGraph and list(c) == [0, 1] and c._native_edges_no_data() == [(0, 1)]
    assert mapping == {"a": 0, "b": 0, "c": 0, "d": 1} and list(mapping) == ["a", "b", "c", "d"]
    p = vko.condensation_pz_ordered(d)
    assert type(p) is vko.DiGraph and list(p) == [0, 1] and p._native_edges_no_data() == [(1, 0)]
    assert list(p.graph["mapping"].items()) == [("d", 0), ("a", 1), ("b", 1), ("c", 1)]
    # (The DiGraph's node data is read through its undirected copy.)
    assert list(p.to_undirected().nodes(data=True)) == [(0, {"members": {"d"}}), (1, {"members": {"a", "b", "c"}})]
    assert list(c.to_undirected().nodes(data=True)) == [(0, {}), (1, {})]


def test_condensation_with_integer_keys_and_duplicates():
    d = digraph(nodes=[1, 2, 10])
    assert vko.condensation(d)[1] == {1: 0, 10: 1, 2: 2}
    assert vko.condensation_pz_ordered(d).graph["mapping"] == {1: 0, 2: 1, 10: 2}
    # Two edges between the same components give one condensed edge; a self-loop none.
    twice = digraph([("a", "b"), ("b", "a"), ("a", "c"), ("b", "c"), ("c", "c")])
    assert vko.condensation(twice)[0]._native_edges_no_data() == [(0, 1)]
    assert vko.condensation_pz_ordered(twice)._native_edges_no_data() == [(1, 0)]
    empty_c, empty_map = vko.condensation(digraph())
    assert list(empty_c) == [] and empty_map == {}
    assert vko.condensation_pz_ordered(digraph()).graph == {"mapping": {}}


def test_condensation_records_follow_the_inputs_ledger():
    d = digraph(CYCLE_TAIL)
    before = d.decision_records()
    c, _ = vko.condensation(d)
    records = c.decision_records()
    assert records[:len(before)] == before
    assert [r["operation"] for r in records[len(before):]] == ["add_node", "add_node", "add_edge"]
    p = vko.condensation_pz_ordered(d)
    added = p.decision_records()[len(before):]
    assert [r["operation"] for r in added[:2]] == ["add_node", "add_node"] and len(added) == 3
    assert d.decision_records() == before


# ---------------------------------------------------------------------------
# Aperiodicity, flow hierarchy, semiconnectivity

@pytest.mark.parametrize("edges, nodes, aperiodic, hierarchy", [
    ([], [], True, 1.0),
    ([], ["a", "b"], True, 1.0),
    ([("a", "b"), ("b", "c")], [], True, 1.0),
    ([("a", "b"), ("b", "c"), ("c", "a")], [], False, 0.0),
    ([("a", "b"), ("b", "c"), ("c", "a"), ("b", "a")], [], True, 0.0),
    ([("a", "b"), ("b", "a"), ("a", "a")], [], True, 0.0),
    ([("x", "y"), ("y", "x"), ("a", "b"), ("b", "a"), ("a", "a")], [], False, 0.0),
    (CYCLE_TAIL, [], False, 0.25),
    ([("x", "x")], [], True, 0.0),
])
def test_aperiodic_and_flow_hierarchy(edges, nodes, aperiodic, hierarchy):
    d = digraph(edges, nodes)
    assert vko.is_aperiodic(d) is aperiodic
    result = vko.flow_hierarchy_accel(d)
    assert type(result) is float and result == hierarchy


@pytest.mark.parametrize("edges, nodes, expected", [
    ([], [], True),
    ([], ["a"], True),
    ([("a", "a")], [], True),
    ([("a", "b"), ("b", "c")], [], True),
    ([("a", "b"), ("c", "b")], [], False),
    ([("a", "b"), ("b", "a"), ("c", "d"), ("d", "c"), ("b", "c")], [], True),
    ([("a", "b"), ("b", "a"), ("c", "d"), ("d", "c")], [], False),
    (CYCLE_TAIL, [], True),
])
def test_is_semiconnected(edges, nodes, expected):
    assert vko.is_semiconnected(digraph(edges, nodes)) is expected


# ---------------------------------------------------------------------------
# Witnesses and logging

def test_component_search_witnesses():
    g = graph([(1, 2), (3, 4)], nodes=[5])
    for fn in (vko.connected_components, vko.number_connected_components):
        _, witnesses = cgse.collect_witnesses(lambda: fn(g))
        assert len(witnesses) == 1
        assert (witnesses[0].n, witnesses[0].m, witnesses[0].observed_count) == (5, 2, 5)
    for call in (lambda: vko.node_connected_component(g, 1), lambda: vko.is_connected(g)):
        assert cgse.collect_witnesses(call)[1] == []
    _, witnesses = cgse.collect_witnesses(lambda: vko.connected_components(graph()))
    assert len(witnesses) == 1 and witnesses[0].observed_count == 0


def test_strong_component_witnesses():
    d = digraph(CYCLE_TAIL)
    for fn in (vko.number_strongly_connected_components, vko.number_attracting_components,
               vko.attracting_components, vko.condensation, vko.is_aperiodic):
        _, witnesses = cgse.collect_witnesses(lambda: fn(d))
        # Tree edges b, c, d: n minus the one root.
        assert [w.observed_count for w in witnesses] == [3], fn
    for fn in (vko.strongly_connected_components, vko.kosaraju_strongly_connected_components,
               lambda g: vko.is_attracting_component(g, ["d"])):
        assert cgse.collect_witnesses(lambda: fn(d))[1] == []


def test_is_connected_logs_on_a_graph_only():
    # The log bridge asks each logger once per process, so this runs in a fresh interpreter.
    text = logged_records_text("""
        g = vko.Graph([(1, 2), (2, 3)])
        vko.is_connected(g)
        vko.connected_components(g)
        try:
            vko.is_connected(vko.Graph())
        except Exception:
            pass
    """)
    assert text == repr([("quorbel_plexanth", "INFO", "is_connected: nodes=3 edges=2")])


# ---------------------------------------------------------------------------
# Oracles on seeded random graphs

def random_edges(rng, n, m):
    return [(rng.randrange(n), rng.randrange(n)) for _ in range(m)]


def partition(comps):
    return {frozenset(c) for c in comps}


def scipy_partition(nodes, edges, directed, connection="weak"):
    index = {x: i for i, x in enumerate(nodes)}
    rows = [index[u] for u, _ in edges]
    cols = [index[v] for _, v in edges]
    a = csr_matrix((np.ones(len(edges)), (rows, cols)), shape=(len(nodes), len(nodes)))
    _, labels = sp_components(a, directed=directed, connection=connection)
    groups = {}
    for x, label in zip(nodes, labels):
        groups.setdefault(label, set()).add(x)
    return partition(groups.values()), dict(zip(nodes, labels))


SEEDS = [(seed, n, m) for seed, (n, m) in enumerate([(1, 0), (5, 3), (12, 10), (30, 25), (40, 70), (60, 55),
                                                       (25, 60), (80, 120)])]


@pytest.mark.parametrize("seed, n, m", SEEDS)
def test_partitions_match_scipy(seed, n, m):
    rng = random.Random(seed)
    nodes = list(range(n))
    rng.shuffle(nodes)
    edges = random_edges(rng, n, m)
    g = graph(edges, nodes)
    order = list(g)
    expected, _ = scipy_partition(order, edges, directed=False)
    assert partition(vko.connected_components(g)) == expected
    assert vko.number_connected_components(g) == len(expected)
    assert vko.is_connected(g) is (len(expected) == 1)
    for x in rng.sample(order, min(3, n)):
        assert set(vko.node_connected_component(g, x)) in [set(c) for c in expected]
    d = digraph(edges, nodes)
    order = list(d)
    weak, _ = scipy_partition(order, edges, directed=True, connection="weak")
    strong, labels = scipy_partition(order, edges, directed=True, connection="strong")
    assert partition(vko.weakly_connected_components(d)) == weak
    assert vko.number_weakly_connected_components(d) == len(weak)
    assert vko.is_weakly_connected(d) is (len(weak) == 1)
    assert partition(vko.strongly_connected_components(d)) == strong
    assert partition(vko.kosaraju_strongly_connected_components(d)) == strong
    assert vko.number_strongly_connected_components(d) == len(strong)
    assert vko.is_strongly_connected(d) is (len(strong) == 1)
    for cond, mapping in (vko.condensation(d), (None, None)):
        if cond is None:
            cond = vko.condensation_pz_ordered(d)
            mapping = cond.graph["mapping"]
        # The mapping agrees with scipy's strong labels up to renumbering.
        assert {frozenset(x for x in order if mapping[x] == c) for c in set(mapping.values())} == strong
        assert sorted(cond) == list(range(len(strong)))
        assert all(mapping[u] == mapping[v] or (mapping[u], mapping[v]) in set(cond._native_edges_no_data())
                   for u, v in edges)
        # Acyclic: every condensed node is a strong component of its own, no self-loop.
        assert vko.number_strongly_connected_components(cond) == len(strong)
        assert all(u != v for u, v in cond._native_edges_no_data())


def bfs_sets(g):
    """Components as sets filled in breadth-first discovery order, node by node."""
    seen, out = set(), []
    for root in g:
        if root in seen:
            continue
        seen.add(root)
        comp, queue = {root}, [root]
        for u in queue:
            for v in g.adj[u]:
                if v not in seen:
                    seen.add(v)
                    comp.add(v)
                    queue.append(v)
        out.append(comp)
    return out


# Large components, whose sets may be filled in another order when that cannot
# change the layout: ints of a range, the same ints shuffled, ints whose hashes
# share table slots, ints whose hashes are apart in the table but not in node
# order, strs, and halves (floats with large hashes).
@pytest.mark.parametrize("kind", ["range", "shuffled", "spaced", "scattered", "str", "halves"])
def test_large_component_sets_iterate_as_filled_in_discovery_order(kind):
    rng = random.Random(7)
    n = 5000
    nodes = {"range": list(range(n)), "shuffled": rng.sample(range(n), n),
             "spaced": [i * 4096 for i in range(n)],
             "scattered": [rng.choice((1, -1)) * (i + (rng.randrange(1, 1 << 40) << 13)) for i in range(n)],
             "str": [f"v{i}" for i in range(n)], "halves": [i / 2 for i in range(n)]}[kind]
    edges = [(nodes[rng.randrange(i)], nodes[i]) for i in range(1, n)]
    # A second component, and a few nodes of their own.
    edges += [(nodes[i], nodes[i + 1]) for i in range(n // 2, n - 1, 2)]
    g = graph(edges[: n // 2] + edges[n:], nodes)
    got = vko.connected_components(g)
    want = bfs_sets(g)
    assert [list(s) for s in got] == [list(s) for s in want]
    assert max(len(s) for s in got) >= 1024


@pytest.mark.parametrize("n", [1023, 1024, 1025, 2047, 2048, 2049])
def test_component_sets_around_table_sizes(n):
    rng = random.Random(n)
    nodes = rng.sample(range(n), n)
    g = graph([(nodes[rng.randrange(i)], nodes[i]) for i in range(1, n)], nodes)
    assert [list(s) for s in vko.connected_components(g)] == [list(s) for s in bfs_sets(g)]


class CountedHash:
    """A node whose hash is counted, and raises once `fail_at` hashes were taken."""
    calls = 0
    fail_at = None

    def __init__(self, i):
        self.i = i

    def __hash__(self):
        CountedHash.calls += 1
        if CountedHash.calls == CountedHash.fail_at:
            raise RuntimeError("hash refused")
        return self.i * 7919 % 4096

    def __eq__(self, other):
        return isinstance(other, CountedHash) and other.i == self.i

    def __repr__(self):
        return f"CountedHash({self.i})"


@pytest.mark.parametrize("directed", [False, True])
def test_large_component_sets_hash_each_node_once_in_discovery_order(directed):
    n = 2000
    nodes = [CountedHash(i) for i in range(n)]
    cls = vko.DiGraph if directed else vko.Graph
    g = cls()
    g.add_nodes_from(nodes)
    g.add_edges_from(zip(nodes, nodes[1:] + nodes[:1]))
    find = vko.strongly_connected_components if directed else vko.connected_components
    CountedHash.calls, CountedHash.fail_at = 0, None
    (comp,) = find(g)
    assert CountedHash.calls == n and len(comp) == n
    if not directed:
        assert list(comp) == list(bfs_sets(g)[0])
    CountedHash.calls, CountedHash.fail_at = 0, n // 2
    with pytest.raises(RuntimeError, match="hash refused"):
        find(g)
    CountedHash.fail_at = None


class Refusing:
    """A node whose hash raises, naming its group, while `refuse` is set."""
    refuse = False

    def __init__(self, i, group):
        self.i, self.group = i, group

    def __hash__(self):
        if Refusing.refuse:
            raise RuntimeError(f"{self.group} refused")
        return hash(self.i)

    def __eq__(self, other):
        return isinstance(other, Refusing) and other.i == self.i


# Rings listed in the order their components are: each of ints or of nodes
# whose hashes raise. A large set may be made after the small ones only when
# nothing of the caller's runs in it, so the first failing set in list order
# names the error.
@pytest.mark.parametrize("directed", [False, True])
@pytest.mark.parametrize("rings, error", [
    ([("big", 1500, True), ("small", 3, True)], "big refused"),
    ([("small", 3, True), ("big", 1500, True)], "small refused"),
    ([("big", 1500, False), ("small", 3, True)], "small refused"),
    ([("small", 3, False), ("big", 1500, True), ("tail", 2, True)], "big refused"),
    ([("big", 1500, False), ("small", 3, False), ("big2", 1200, True)], "big2 refused"),
    ([("big", 1500, False), ("big2", 1200, True), ("small", 3, True)], "big2 refused"),
    ([("small", 3, False), ("big", 1500, True), ("big2", 1200, True)], "big refused"),
])
def test_component_set_errors_come_from_the_first_failing_set(directed, rings, error):
    g = (vko.DiGraph if directed else vko.Graph)()
    start = 0
    for group, size, refusing in rings:
        ring = [Refusing(start + i, group) if refusing else start + i for i in range(size)]
        g.add_edges_from(zip(ring, ring[1:] + ring[:1]))
        start += size
    find = vko.strongly_connected_components if directed else vko.connected_components
    Refusing.refuse = True
    try:
        with pytest.raises(RuntimeError, match=error):
            find(g)
    finally:
        Refusing.refuse = False
    got = find(g)
    assert [len(s) for s in got] == [size for _, size, _ in rings]
    assert [set(s) for s in got] == [set(s) for s in bfs_sets(g.to_undirected() if directed else g)]
    if not directed:
        assert [list(s) for s in got] == [list(s) for s in bfs_sets(g)]


def count_components(nodes, edges):
    parent = {x: x for x in nodes}

    def find(x):
        while parent[x] != x:
            parent[x] = parent[parent[x]]
            x = parent[x]
        return x

    for u, v in edges:
        parent[find(u)] = find(v)
    return len({find(x) for x in nodes})


@pytest.mark.parametrize("seed, n, m", SEEDS)
def test_articulation_points_and_bridges_match_removal(seed, n, m):
    rng = random.Random(100 + seed)
    edges = random_edges(rng, n, m)
    g = graph(edges, range(n))
    nodes = list(g)
    simple = {frozenset(e) for e in edges if e[0] != e[1]}
    pairs = [tuple(e) for e in simple]
    base = count_components(nodes, pairs)
    points = {x for x in nodes
              if count_components([y for y in nodes if y != x], [p for p in pairs if x not in p]) > base}
    found = vko.articulation_points(g)
    assert len(found) == len(set(found)) and set(found) == points
    cut = {frozenset(p) for p in pairs if count_components(nodes, [q for q in pairs if q != p]) > base}
    assert {frozenset(b) for b in vko.bridges(g)} == cut
    assert vko.is_biconnected(g) is (len(nodes) >= 2 and base == 1 and not points)
    local = {frozenset(p) for p in pairs
             if not any(frozenset((p[0], w)) in simple and frozenset((p[1], w)) in simple
                        for w in nodes if w not in p)}
    assert {frozenset(b) for b in vko.local_bridges_accel(g)} == local
    # Every edge between distinct nodes that lies on a cycle sits in exactly one
    # biconnected component; bridges form components of their own.
    blocks = vko.biconnected_component_edges(g)
    assert sorted(tuple(sorted(e)) for block in blocks for e in block if e[0] != e[1]) == \
        sorted(tuple(sorted(e)) for e in simple)
    assert [set(b) for b in vko.biconnected_components(g)] == [
        {x for e in block for x in e} for block in blocks]


def test_calls_from_many_threads_share_one_graph():
    from concurrent.futures import ThreadPoolExecutor

    rng = random.Random(7)
    edges = random_edges(rng, 300, 600)
    g, d = graph(edges), digraph(edges)
    expected = (vko.connected_components(g), vko.strongly_connected_components(d), vko.bridges(g),
                vko.articulation_points(g), vko.condensation(d)[1])

    def run(_):
        return (vko.connected_components(g), vko.strongly_connected_components(d), vko.bridges(g),
                vko.articulation_points(g), vko.condensation(d)[1])

    with ThreadPoolExecutor(max_workers=4) as pool:
        assert all(r == expected for r in pool.map(run, range(16)))
