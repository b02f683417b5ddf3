"""Topological orders, longest paths, antichains, dominators, reachability and
the graphs derived from it: the documented cases and texts, errors in check
order, display objects, and independent oracles on seeded random graphs."""
import itertools
import math
import random

import numpy as np
import pytest
from scipy.sparse import csr_matrix
from scipy.sparse.csgraph import breadth_first_order, shortest_path

import quorbel_plexanth._vko as vko
from plexanth.exception import HasACycle, NodeNotFound, PlexanthError, PlexanthNotImplemented


def digraph(edges=(), nodes=()):
    g = vko.DiGraph()
    g.add_nodes_from(nodes)
    g.add_edges_from(edges)
    return g


def graph(edges=(), nodes=()):
    g = vko.Graph()
    g.add_nodes_from(nodes)
    g.add_edges_from(edges)
    return g


def edges_of(g):
    return [tuple(e) for e in g._native_edges_no_data()]


def random_digraph(rng, n, m, dag):
    """Nodes 0..n-1 inserted in a shuffled order; edges low -> high when `dag`."""
    nodes = list(range(n))
    rng.shuffle(nodes)
    edges = []
    for _ in range(m):
        u, v = rng.randrange(n), rng.randrange(n)
        if dag:
            if u == v:
                continue
            u, v = min(u, v), max(u, v)
        edges.append((u, v))
    return digraph(edges, nodes), nodes, edges


def reach_matrix(nodes, edges):
    """reach[i][j]: a path of one or more edges from nodes[i] to nodes[j]."""
    index = {v: i for i, v in enumerate(nodes)}
    n = len(nodes)
    a = np.zeros((n, n))
    for u, v in edges:
        a[index[u], index[v]] = 1
    d = shortest_path(csr_matrix(a), directed=True, unweighted=True)
    r = np.isfinite(d)
    for i in range(n):  # a path back to oneself needs a cycle through i
        r[i, i] = any(a[j, i] and (r[i, j] or j == i) for j in range(n))
    return r


UNDIRECTED = [vko.Graph, lambda: graph([(1, 2)])]


# ---- topological orders ----

@pytest.mark.parametrize(
    "nodes, edges, expected",
    [
        ([], [], []),
        (["a", "b", "c"], [("a", "b")], ["c", "a", "b"]),
        ([], [("a", "b"), ("a", "c")], ["a", "c", "b"]),
        ([3, 1, 2], [(1, 2), (3, 2)], [1, 3, 2]),
    ],
)
def test_topological_sort_examples(nodes, edges, expected):
    g = digraph(edges, nodes)
    out = vko.topological_sort(g)
    assert out == expected
    assert [type(x) for x in out] == [type(x) for x in expected]
    assert vko.is_directed_acyclic_graph(g)


@pytest.mark.parametrize("edges", [[("a", "a")], [("a", "b"), ("c", "d"), ("d", "c")], [(1, 2), (2, 1)]])
def test_topological_sort_cycles(edges):
    g = digraph(edges)
    with pytest.raises(HasACycle, match=r"^Graph contains a cycle, topological sort is not possible\.$"):
        vko.topological_sort(g)
    with pytest.raises(HasACycle, match=r"^Graph contains a cycle, topological sort is not possible\.$"):
        vko.lexicographic_topological_sort(g)
    with pytest.raises(HasACycle, match=r"^Graph contains a cycle, topological generations is not possible\.$"):
        vko.topological_generations(g)
    with pytest.raises(HasACycle, match=r"^Graph contains a cycle\.$"):
        vko.dag_longest_path(g)
    with pytest.raises(HasACycle, match=r"^Graph contains a cycle\.$"):
        vko.dag_longest_path_length(g, weight="w")
    assert not vko.is_directed_acyclic_graph(g)
    assert vko.all_topological_sorts_accel(g) == []


@pytest.mark.parametrize("make", UNDIRECTED)
@pytest.mark.parametrize(
    "func, exc, text",
    [
        (vko.topological_sort, PlexanthError, "Topological sort not defined on undirected graphs."),
        (vko.lexicographic_topological_sort, PlexanthError,
         "Lexicographic topological sort not defined on undirected graphs."),
        (vko.topological_generations, PlexanthError, "Topological generations not defined on undirected graphs."),
        (vko.all_topological_sorts_accel, PlexanthError, "all_topological_sorts requires a DiGraph"),
        (vko.dag_longest_path, PlexanthError, "dag_longest_path not defined on undirected graphs."),
        (vko.dag_longest_path_length, PlexanthError, "dag_longest_path_length not defined on undirected graphs."),
        (vko.antichains, PlexanthNotImplemented, "antichains is not defined for undirected graphs."),
        (vko.transitive_closure, PlexanthNotImplemented, "transitive_closure is not defined for undirected graphs."),
        (vko.transitive_reduction, PlexanthNotImplemented,
         "transitive_reduction is not defined for undirected graphs."),
        (vko.is_semiconnected, PlexanthNotImplemented, "is_semiconnected is not defined for undirected graphs."),
        (vko.moral_graph_accel, PlexanthError, "moral_graph requires DiGraph"),
    ],
)
def test_undirected_refusals(make, func, exc, text):
    with pytest.raises(exc) as info:
        func(make())
    assert str(info.value) == text


@pytest.mark.parametrize(
    "func",
    [vko.topological_sort, vko.is_directed_acyclic_graph, vko.antichains, vko.transitive_closure,
     vko.moral_graph_accel, vko.multidigraph_transitive_closure, vko.all_topological_sorts_accel],
)
def test_not_a_graph(func):
    with pytest.raises(TypeError, match="expected Graph, DiGraph, MultiGraph, or MultiDiGraph"):
        func({1: 2})


def test_is_directed_acyclic_graph_on_undirected_is_false():
    assert vko.is_directed_acyclic_graph(graph([(1, 2)])) is False
    assert vko.is_directed_acyclic_graph(vko.DiGraph()) is True


@pytest.mark.parametrize(
    "nodes, edges, expected",
    [
        ([9, 10], [], [10, 9]),
        (["b", "aa"], [], ["b", "aa"]),
        (["x", 5], [], [5, "x"]),
        ([], [("c", "a"), ("b", "a")], ["b", "c", "a"]),
        ([], [], []),
    ],
)
def test_lexicographic_topological_sort(nodes, edges, expected):
    assert vko.lexicographic_topological_sort(digraph(edges, nodes)) == expected


@pytest.mark.parametrize(
    "nodes, edges, expected",
    [
        ([], [("a", "b"), ("a", "c"), ("b", "d"), ("c", "d")], [["a"], ["b", "c"], ["d"]]),
        (["x", "y"], [], [["x", "y"]]),
        ([], [], []),
    ],
)
def test_topological_generations(nodes, edges, expected):
    assert vko.topological_generations(digraph(edges, nodes)) == expected


def test_results_show_the_row_objects():
    # Node 2 was added as an int; the edge names it as 2.0 in 1's successor row.
    g = digraph(nodes=[2, 1])
    g.add_edge(1, 2.0)
    g.add_edge(2.0, 3)
    gens = vko.topological_generations(g)
    assert gens == [[1], [2], [3]] and type(gens[1][0]) is float
    assert [type(x) for x in vko.topological_sort(g)] == [int, int, int]
    assert [type(x) for x in vko.descendants(g, 1)] != []
    assert any(type(x) is float for x in vko.descendants(g, 1))


# ---- all topological sorts ----

@pytest.mark.parametrize(
    "nodes, edges, expected",
    [
        ([], [], [[]]),
        (["a", "b", "c"], [("a", "b")], [["a", "b", "c"], ["a", "c", "b"], ["c", "a", "b"]]),
        (["x", "y"], [], [["x", "y"], ["y", "x"]]),
        ([], [("a", "b"), ("b", "a")], []),
    ],
)
def test_all_topological_sorts_examples(nodes, edges, expected):
    assert vko.all_topological_sorts_accel(digraph(edges, nodes)) == expected


def test_all_topological_sorts_is_every_valid_permutation_in_index_order():
    rng = random.Random(7)
    for _ in range(25):
        n = rng.randrange(1, 7)
        g, nodes, edges = random_digraph(rng, n, rng.randrange(0, 8), dag=True)
        expected = [
            [nodes[i] for i in perm]
            for perm in itertools.permutations(range(n))
            if all(perm.index(nodes.index(u)) < perm.index(nodes.index(v)) for u, v in edges)
        ]
        assert vko.all_topological_sorts_accel(g) == expected


def test_topological_orders_put_every_edge_forward():
    rng = random.Random(11)
    for _ in range(30):
        g, nodes, edges = random_digraph(rng, rng.randrange(1, 60), rng.randrange(0, 150), dag=True)
        for order in (vko.topological_sort(g), vko.lexicographic_topological_sort(g),
                      [v for gen in vko.topological_generations(g) for v in gen]):
            assert sorted(order) == sorted(nodes)
            pos = {v: i for i, v in enumerate(order)}
            assert all(pos[u] < pos[v] for u, v in edges)
        keys = [str(v) for v in vko.lexicographic_topological_sort(g)]
        assert keys == sorted(keys) or edges  # without edges the order is the key order


# ---- longest paths ----

@pytest.mark.parametrize(
    "nodes, edges, path",
    [
        ([], [], []),
        (["n"], [], ["n"]),
        ([], [("a", "b"), ("a", "c")], ["a", "c"]),
        (["a", "c", "b"], [("a", "c"), ("b", "c")], ["b", "c"]),
        ([], [(1, 2), (2, 3), (1, 3)], [1, 2, 3]),
    ],
)
def test_dag_longest_path_hops(nodes, edges, path):
    g = digraph(edges, nodes)
    assert vko.dag_longest_path(g) == path
    length = vko.dag_longest_path_length(g)
    assert length == max(len(path) - 1, 0) and type(length) is int
    assert type(vko.dag_longest_path_length(g, weight="w")) is float


@pytest.mark.parametrize(
    "value, default, expected",
    [
        ("2.5", 1.0, 2.5),
        (True, 1.0, 1.0),
        (math.inf, 4.0, 4.0),
        ("nope", 3.0, 3.0),
        (7, 1.0, 7.0),
        (None, 2, 2.0),  # missing attribute: the default (an int is accepted)
    ],
)
def test_dag_longest_path_weight_rule(value, default, expected):
    g = digraph(nodes=["a", "b"])
    if value is None:
        g.add_edge("a", "b")
    else:
        g.add_edge("a", "b", w=value)
    assert vko.dag_longest_path_length(g, weight="w", default_weight=default) == expected
    assert vko.dag_longest_path(g, "w", default) == ["a", "b"]


def test_dag_longest_path_negative_weights_give_the_first_node():
    g = digraph([("a", "b", {"w": -1}), ("b", "c", {"w": -2})])
    assert vko.dag_longest_path(g, weight="w") == ["a"]
    assert vko.dag_longest_path_length(g, weight="w") == 0.0


def test_dag_longest_path_reads_edits_made_from_python():
    g = digraph([("a", "b", {"w": 1}), ("a", "c", {"w": 2})])
    g.get_edge_data("a", "b")["w"] = 10
    assert vko.dag_longest_path(g, weight="w") == ["a", "b"]
    assert vko.dag_longest_path_length(g, weight="w") == 10.0


@pytest.mark.parametrize(
    "kwargs, name",
    [({"weight": 3}, "weight"), ({"default_weight": None}, "default_weight"), ({"default_weight": "x"}, "default_weight")],
)
def test_dag_longest_path_argument_errors(kwargs, name):
    with pytest.raises(TypeError, match=f"argument '{name}'"):
        vko.dag_longest_path(digraph([(1, 2)]), **kwargs)


# ---- antichains ----

@pytest.mark.parametrize(
    "nodes, edges, expected",
    [
        ([], [], [[]]),
        (["a", "b", "c"], [], [[], ["a"], ["a", "b"], ["a", "b", "c"], ["a", "c"], ["b"], ["b", "c"], ["c"]]),
        ([], [("a", "b"), ("b", "c")], [[], ["a"], ["b"], ["c"]]),
        (["a", "b", "c"], [("a", "b")], [[], ["a"], ["a", "c"], ["b"], ["b", "c"], ["c"]]),
        (["a", "b", "c"], [("a", "b"), ("b", "a")], [[], ["a"], ["a", "c"], ["b"], ["b", "c"], ["c"]]),
    ],
)
def test_antichains_examples(nodes, edges, expected):
    assert vko.antichains(digraph(edges, nodes)) == expected


def test_antichains_are_the_incomparable_subsets_in_index_order():
    rng = random.Random(5)
    for _ in range(25):
        n = rng.randrange(1, 8)
        g, nodes, edges = random_digraph(rng, n, rng.randrange(0, 9), dag=rng.random() < 0.7)
        r = reach_matrix(nodes, edges)
        subsets = [
            list(c)
            for k in range(n + 1)
            for c in itertools.combinations(range(n), k)
            if all(not r[i][j] and not r[j][i] for i, j in itertools.combinations(c, 2))
        ]
        subsets.sort()
        assert vko.antichains(g) == [[nodes[i] for i in c] for c in subsets]


# ---- dominators ----

def test_dominators_examples():
    diamond = digraph([("s", "a"), ("s", "b"), ("a", "c"), ("b", "c")])
    assert vko.immediate_dominators(diamond, "s") == {"s": "s", "a": "s", "b": "s", "c": "s"}
    assert vko.dominance_frontiers(diamond, "s") == {"s": set(), "a": {"c"}, "b": {"c"}, "c": set()}
    loop = digraph([("s", "a"), ("a", "b"), ("b", "a")], nodes=["z"])
    assert vko.immediate_dominators(loop, "s") == {"s": "s", "a": "s", "b": "a"}
    assert vko.dominance_frontiers(loop, "s") == {"s": set(), "a": {"a"}, "b": {"a"}}
    lone = digraph(nodes=["q"])
    assert vko.immediate_dominators(lone, "q") == {"q": "q"}
    assert vko.dominance_frontiers(lone, "q") == {"q": set()}
    assert vko.immediate_dominators(diamond, "missing") == {}
    assert vko.dominance_frontiers(diamond, "missing") == {}


@pytest.mark.parametrize("func", ["immediate_dominators", "dominance_frontiers"])
def test_dominators_refuse_undirected_before_reading_start(func):
    with pytest.raises(PlexanthNotImplemented, match=f"^{func} is not defined for undirected graphs\\.$"):
        getattr(vko, func)(graph([(1, 2)]), Unkeyable())  # start is never looked at


class Unkeyable:
    def __repr__(self):
        raise RuntimeError("no key")

    def __hash__(self):
        raise RuntimeError("no key")


def test_dominators_start_errors_propagate():
    with pytest.raises(RuntimeError, match="no key"):
        vko.immediate_dominators(digraph([(1, 2)]), Unkeyable())


def test_dominators_by_removal():
    rng = random.Random(3)
    for _ in range(30):
        n = rng.randrange(1, 9)
        g, nodes, edges = random_digraph(rng, n, rng.randrange(0, 16), dag=False)
        start = nodes[0]

        def reached(without):
            seen, todo = {start}, [start]
            while todo:
                u = todo.pop()
                for a, b in edges:
                    if a == u and b != without and b not in seen:
                        seen.add(b)
                        todo.append(b)
            return seen

        reach = reached(None)
        dominators = {v: {d for d in reach if d == v or d == start or v not in reached(d)} for v in reach}
        idom = vko.immediate_dominators(g, start)
        assert set(idom) == reach
        for v in reach:
            if v == start:
                assert idom[v] == start
                continue
            strict = dominators[v] - {v}
            # the immediate dominator is the strict dominator dominated by all others
            assert idom[v] in strict and strict <= dominators[idom[v]]
        frontiers = vko.dominance_frontiers(g, start)
        preds = {w: {a for a, b in edges if b == w} for w in nodes}
        for v in reach:
            # the frontier walk runs for join nodes only and stops below idom(w)
            expected = {
                w for w in reach
                if len(preds[w]) >= 2
                and any(a in reach and v in dominators[a] for a in preds[w])
                and not (v in dominators[w] and v != w)
                and not (w == start and v == start)
            }
            assert frontiers[v] == expected


# ---- ancestors and descendants ----

@pytest.mark.parametrize("make", [digraph, graph])
def test_reach_missing_node_text(make):
    word = "digraph" if make is digraph else "graph"
    g = make([(1, 2)])
    for func in (vko.ancestors, vko.descendants):
        with pytest.raises(PlexanthError) as info:
            func(g, 5)
        assert str(info.value) == f"The node 5 is not in the {word}."
        with pytest.raises(PlexanthError, match=r"^The node x is not in the"):
            func(g, "x")
        with pytest.raises(RuntimeError, match="no key"):
            func(g, Unkeyable())


def test_reach_examples():
    g = digraph([("a", "b"), ("b", "c"), ("c", "a"), ("a", "a"), ("d", "a")], nodes=["e"])
    assert vko.descendants(g, "a") == {"b", "c"}
    assert vko.ancestors(g, "a") == {"b", "c", "d"}
    assert vko.ancestors(g, "d") == set() and vko.descendants(g, "e") == set()
    u = graph([(1, 2), (2, 3)], nodes=[4])
    assert vko.ancestors(u, 2) == vko.descendants(u, 2) == {1, 3}
    assert vko.descendants(u, 4) == set()
    assert vko.descendants(digraph([(1, 2)]), 1.0) == {2}
    assert vko.descendants(digraph([(1, 2)]), True) == {2}


def test_reach_matches_breadth_first_order():
    rng = random.Random(13)
    for _ in range(20):
        n = rng.randrange(1, 40)
        g, nodes, edges = random_digraph(rng, n, rng.randrange(0, 80), dag=rng.random() < 0.5)
        index = {v: i for i, v in enumerate(nodes)}
        a = np.zeros((n, n))
        for u, v in edges:
            a[index[u], index[v]] = 1
        m = csr_matrix(a)
        for s in rng.sample(nodes, min(n, 5)):
            down = {nodes[i] for i in breadth_first_order(m, index[s], directed=True, return_predecessors=False)}
            up = {nodes[i] for i in breadth_first_order(m.T.tocsr(), index[s], directed=True,
                                                         return_predecessors=False)}
            assert vko.descendants(g, s) == down - {s}
            assert vko.ancestors(g, s) == up - {s}


# ---- path existence and semiconnectivity ----

@pytest.mark.parametrize("make", [digraph, graph])
def test_has_path(make):
    g = make([(1, 2), (2, 3), (4, 4)], nodes=[5])
    directed = make is digraph
    assert vko.has_path(g, 1, 3) and vko.has_path(g, 5, 5) and vko.has_path(g, 4, 4)
    assert vko.has_path(g, 3, 1) is (not directed)
    assert not vko.has_path(g, 1, 4)
    with pytest.raises(NodeNotFound, match=r"^Source 'x' is not in G$"):
        vko.has_path(g, "x", "y")
    with pytest.raises(NodeNotFound, match=r"^Target 9 is not in G$"):
        vko.has_path(g, 1, 9)


def test_has_path_matches_reachability():
    rng = random.Random(17)
    for _ in range(20):
        n = rng.randrange(1, 30)
        g, nodes, edges = random_digraph(rng, n, rng.randrange(0, 60), dag=False)
        r = reach_matrix(nodes, edges)
        for i, j in itertools.product(range(n), repeat=2):
            assert vko.has_path(g, nodes[i], nodes[j]) == (i == j or bool(r[i][j]))


@pytest.mark.parametrize(
    "nodes, edges, expected",
    [
        ([], [], True),
        (["a"], [("a", "a")], True),
        ([], [("a", "b"), ("b", "c")], True),
        ([], [("a", "b"), ("c", "b")], False),
        ([], [(1, 2), (2, 1), (3, 4), (4, 3), (2, 3)], True),
        ([], [(1, 2), (2, 1), (3, 4), (4, 3)], False),
    ],
)
def test_is_semiconnected(nodes, edges, expected):
    assert vko.is_semiconnected(digraph(edges, nodes)) is expected


# ---- transitive closure and reduction ----

def test_transitive_closure_cycle_rows():
    g = digraph([("a", "b"), ("b", "a")], nodes=["a"])
    for reflexive in (False, True):
        c = vko.transitive_closure(g, reflexive)
        assert type(c) is vko.DiGraph
        assert edges_of(c) == [("a", "b"), ("a", "a"), ("b", "a"), ("b", "b")]
    c = vko.transitive_closure(digraph([(1, 2), (2, 3)]), reflexive=True)
    assert edges_of(c) == [(1, 2), (1, 3), (1, 1), (2, 3), (2, 2), (3, 3)]
    assert edges_of(vko.transitive_closure(digraph([(1, 1)]))) == [(1, 1)]
    assert edges_of(vko.transitive_closure(digraph(nodes=[1, 2]))) == []


def test_transitive_closure_drops_attributes_and_records_one_batch():
    g = digraph([(1, 2, {"w": 1}), (2, 3)])
    g.graph["name"] = "x"
    g.add_node(1, color="red")
    before = len(g.decision_records())
    c = vko.transitive_closure(g)
    assert c.graph == {} and c.get_edge_data(1, 3) == {} and c.get_edge_data(1, 2) == {}
    records = c.decision_records()
    ops = [r["operation"] for r in records[before:]]
    assert ops == ["add_node"] * 3 + ["extend_edges_unrecorded"]
    assert records[-1]["evidence"][0]["signal"] == "batch_edge_count"
    assert records[-1]["evidence"][0]["observed_value"] == "3"
    with pytest.raises(TypeError, match="argument 'reflexive'"):
        vko.transitive_closure(g, None)
    with pytest.raises(TypeError, match="argument 'reflexive'"):
        vko.transitive_closure(g, 1)


def test_transitive_closure_matches_matrix_closure():
    rng = random.Random(19)
    for _ in range(20):
        n = rng.randrange(1, 30)
        g, nodes, edges = random_digraph(rng, n, rng.randrange(0, 60), dag=False)
        r = reach_matrix(nodes, edges)
        for reflexive in (False, True):
            got = set(edges_of(vko.transitive_closure(g, reflexive=reflexive)))
            want = {(nodes[i], nodes[j]) for i in range(n) for j in range(n) if r[i][j] or (reflexive and i == j)}
            assert got == want


@pytest.mark.parametrize(
    "edges, kept",
    [
        ([("a", "b"), ("b", "c"), ("a", "c")], [("a", "b"), ("b", "c")]),
        ([("a", "b"), ("a", "c"), ("b", "d"), ("c", "d"), ("a", "d")],
         [("a", "c"), ("a", "b"), ("b", "d"), ("c", "d")]),
        ([], []),
    ],
)
def test_transitive_reduction_examples(edges, kept):
    g = digraph(edges, nodes=["z"])
    g.graph["k"] = 1
    r = vko.transitive_reduction(g)
    assert type(r) is vko.DiGraph and r.graph == {}
    assert edges_of(r) == kept
    assert list(r._native_node_keys()) == list(g._native_node_keys())
    ops = [x["operation"] for x in r.decision_records()][-(len(kept) + 1 + len(set(sum(edges, ())))):]
    assert ops.count("add_edge") == len(kept)


@pytest.mark.parametrize("edges", [[(1, 1)], [(1, 2), (2, 1)]])
def test_transitive_reduction_refuses_cycles(edges):
    with pytest.raises(PlexanthError, match=r"^transitive_reduction is not uniquely defined for graphs with cycles\.$"):
        vko.transitive_reduction(digraph(edges))


def test_transitive_reduction_keeps_exactly_the_edges_without_another_path():
    rng = random.Random(23)
    for _ in range(25):
        n = rng.randrange(1, 9)
        g, nodes, edges = random_digraph(rng, n, rng.randrange(0, 20), dag=True)
        distinct = list(dict.fromkeys(edges))
        r = reach_matrix(nodes, distinct)
        index = {v: i for i, v in enumerate(nodes)}
        want = {
            (u, v) for u, v in distinct
            if not any(w != v and (u, w) in distinct and r[index[w]][index[v]] for w in nodes)
        }
        assert set(edges_of(vko.transitive_reduction(g))) == want


def test_multidigraph_transitive_closure_declines_other_classes():
    assert vko.multidigraph_transitive_closure(digraph([(1, 2)])) is None
    assert vko.multidigraph_transitive_closure(graph([(1, 2)])) is None


# ---- d-separation ----

@pytest.mark.parametrize(
    "edges, x, y, z, expected",
    [
        ([("a", "b"), ("b", "c")], ["a"], ["c"], ["b"], True),
        ([("a", "b"), ("b", "c")], ["a"], ["c"], [], False),
        ([("b", "a"), ("b", "c")], ["a"], ["c"], ["b"], True),
        ([("b", "a"), ("b", "c")], ["a"], ["c"], [], False),
        ([("a", "b"), ("c", "b")], ["a"], ["c"], [], True),
        ([("a", "b"), ("c", "b")], ["a"], ["c"], ["b"], False),
        ([("a", "b"), ("c", "b"), ("b", "d")], ["a"], ["c"], ["d"], False),
        ([("a", "b")], ["a"], ["a"], [], False),
        ([("a", "b")], [], ["a"], [], True),
        ([("a", "b")], ["q"], ["b"], [], True),
    ],
)
def test_is_d_separator(edges, x, y, z, expected):
    assert vko.is_d_separator_accel(digraph(edges), x, y, z) is expected


def test_is_d_separator_errors():
    g = digraph([("a", "b")])
    with pytest.raises(TypeError, match=r"argument 'x': Can't extract `str` to `Vec`"):
        vko.is_d_separator_accel(g, "a", ["b"], [])
    with pytest.raises(TypeError, match=r"argument 'y'"):
        vko.is_d_separator_accel(g, ["a"], {"b"}, [])
    with pytest.raises(PlexanthError, match=r"^is_d_separator requires a DiGraph$"):
        vko.is_d_separator_accel(graph([(1, 2)]), [1], [2], [])
    with pytest.raises(TypeError, match="expected Graph"):
        vko.is_d_separator_accel(None, [1], [2], [])


# ---- moral graph ----

def test_moral_graph_marries_parents_and_copies_dicts():
    g = digraph([("a", "d", {"w": 1}), ("b", "d"), ("c", "d"), ("u", "v", {"k": 1}), ("v", "u", {"k": 2})])
    g.graph["name"] = "g"
    g.add_node("a", color="red")
    m = vko.moral_graph_accel(g)
    assert type(m) is vko.Graph
    assert list(m.nodes) == ["a", "d", "b", "c", "u", "v"]
    assert {frozenset(e) for e in m.edges} == {frozenset(p) for p in [
        ("a", "d"), ("b", "d"), ("c", "d"), ("a", "b"), ("a", "c"), ("b", "c"), ("u", "v")]}
    assert m.graph == {"name": "g"} and m.graph is not g.graph
    assert m.get_edge_data("a", "d") == {"w": 1} and m.get_edge_data("a", "b") == {}
    assert m.get_edge_data("u", "v") == {"k": 2}
    m.get_edge_data("a", "d")["w"] = 5
    assert g.get_edge_data("a", "d") == {"w": 1}
    assert vko.moral_graph_accel(vko.DiGraph()).number_of_nodes() == 0
    cyclic = vko.moral_graph_accel(digraph([(1, 2), (2, 1), (3, 1)]))
    assert {frozenset(e) for e in cyclic.edges} == {frozenset(p) for p in [(1, 2), (1, 3), (2, 3)]}


# ---- exploding enumerations ----

EXPLODE = """
import resource, sys
resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))
import quorbel_plexanth._vko as vko
g = vko.DiGraph()
g.add_nodes_from(range(40))
for func in (vko.antichains, vko.all_topological_sorts_accel):
    try:
        func(g)
    except MemoryError:
        print(func.__name__, "MemoryError")
print(g.number_of_nodes(), g.number_of_edges())
"""


def test_exploding_enumerations_raise_memory_error():
    import subprocess
    import sys

    out = subprocess.run([sys.executable, "-c", EXPLODE], capture_output=True, text=True, timeout=300)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split("\n") == [
        "antichains MemoryError", "all_topological_sorts_accel MemoryError", "40 0", ""]
