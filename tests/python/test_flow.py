"""Maximum flow, minimum cut and Gomory-Hu trees: worked examples, the
capacity rule, argument errors in their order, then scipy's maximum flow as
the oracle on seeded random graphs (values, feasible flow dicts, cut
capacities, Gomory-Hu pair minima)."""
import itertools
import math
import random

import numpy as np
import pytest
from scipy.sparse import csr_matrix
from scipy.sparse.csgraph import maximum_flow as sp_maximum_flow

import quorbel_plexanth._vko as vko
from plexanth.exception import PlexanthError

FLOW_FUNCTIONS = [vko.maximum_flow, vko.maximum_flow_value, vko.minimum_cut, vko.minimum_cut_value]


def build(cls, edges, nodes=()):
    g = cls()
    g.add_nodes_from(nodes)
    for e in edges:
        u, v, *rest = e
        g.add_edge(u, v, **({"capacity": rest[0]} if rest else {}))
    return g


# ---- worked examples ----


@pytest.mark.parametrize(
    "cls, edges, nodes, s, t, value, flow, sides",
    [
        # a - b - c, capacities 3 and 2
        (vko.Graph, [("a", "b", 3), ("b", "c", 2)], (), "a", "c", 2.0,
         {"a": {"b": 2.0}, "b": {"a": 0.0, "c": 2.0}, "c": {"b": 0.0}}, ({"a", "b"}, {"c"})),
        # triangle s, a, t with unit capacities: s->t, then s->a->t
        (vko.Graph, [("s", "a"), ("a", "t"), ("s", "t")], (), "s", "t", 2.0,
         {"s": {"a": 1.0, "t": 1.0}, "a": {"s": 0.0, "t": 1.0}, "t": {"a": 0.0, "s": 0.0}},
         ({"s", "a"}, {"t"})),
        # s -> a -> {9, 10} -> t: the key "10" sorts before "9", so 10 carries the flow
        (vko.DiGraph, [("s", "a"), ("a", 9), ("a", 10), (9, "t"), (10, "t")], (), "s", "t", 1.0,
         {"s": {"a": 1.0}, "a": {9: 0.0, 10: 1.0}, 9: {"t": 0.0}, 10: {"t": 1.0}, "t": {}},
         ({"s"}, {"a", 9, 10, "t"})),
        # isolated node x, sink in another component: nothing flows
        (vko.Graph, [("s", "a", 4), ("t", "b", 4)], ("x",), "s", "t", 0.0,
         {"s": {"a": 0.0}, "a": {"s": 0.0}, "t": {"b": 0.0}, "b": {"t": 0.0}, "x": {}},
         ({"s", "a", "x"}, {"t", "b"})),
        # antiparallel arcs: only the direction of net flow is reported
        (vko.DiGraph, [("s", "u", 5), ("u", "v", 2), ("v", "u", 1), ("v", "t", 5)], (), "s", "t", 2.0,
         {"s": {"u": 2.0}, "u": {"v": 2.0}, "v": {"u": 0.0, "t": 2.0}, "t": {}}, ({"s", "u"}, {"v", "t"})),
    ],
)
def test_worked_examples(cls, edges, nodes, s, t, value, flow, sides):
    g = build(cls, edges, nodes)
    got_value, got_flow = vko.maximum_flow(g, s, t)
    assert (got_value, got_flow) == (value, flow)
    assert list(got_flow) == list(g.nodes())
    assert all(list(got_flow[u]) == list(g.adj[u]) for u in g)
    assert vko.minimum_cut(g, s, t) == (value, sides)
    for fn in (vko.maximum_flow_value, vko.minimum_cut_value):
        got = fn(g, s, t)
        assert type(got) is float and got == value


@pytest.mark.parametrize(
    "value, expected",
    [
        (None, 1.0),  # no attribute
        (float("inf"), 1.0),
        ("inf", 1.0),
        (-3, 1.0),
        (float("nan"), 1.0),
        ({"nested": 1}, 1.0),
        (" 2", 1.0),
        ("2.5", 2.5),
        (True, 1.0),
        (False, 0.0),
        (0, 0.0),
        (7, 7.0),
        (1e300, 1e300),
    ],
)
def test_capacity_rule(value, expected):
    for cls in (vko.Graph, vko.DiGraph):
        g = build(cls, [("s", "a") if value is None else ("s", "a", value), ("a", "t", 1e300)])
        assert vko.maximum_flow_value(g, "s", "t") == expected
        assert vko.minimum_cut(g, "s", "t")[0] == expected


def test_capacities_are_the_values_python_shows():
    for cls in (vko.Graph, vko.DiGraph, vko.MultiGraph, vko.MultiDiGraph):
        g = build(cls, [("s", "t", 1)])
        if g.is_multigraph():
            g["s"]["t"][0]["capacity"] = 6
        else:
            g["s"]["t"]["capacity"] = 6
        assert vko.maximum_flow_value(g, "s", "t") == 6.0, cls
        tree = vko.gomory_hu_tree_accel(g, weight="capacity")
        assert list(tree.edges(data="weight")) == [("str:1:s", "str:1:t", 6.0)], cls


# ---- argument errors, in check order ----


@pytest.mark.parametrize(
    "s, t, text",
    [
        ("z", 1, "node str:1:z not in graph"),
        (1, "z", "node str:1:z not in graph"),
        (7, 1, "node 7 not in graph"),
        ("x", "y", "node str:1:x not in graph"),  # missing source named first
        (1, 1.0, "source and sink are the same node"),
        (True, 1, "source and sink are the same node"),
        ("z", "z", "node str:1:z not in graph"),  # missing before equal
    ],
)
@pytest.mark.parametrize("fn", FLOW_FUNCTIONS)
def test_terminal_errors(fn, s, t, text):
    for cls in (vko.Graph, vko.DiGraph, vko.MultiGraph, vko.MultiDiGraph):
        g = build(cls, [(1, 2, 3)])
        g.adj[1][2]  # a live dict handed out
        before = (list(g.nodes(data=True)), list(g.edges(data=True)))
        with pytest.raises(PlexanthError) as err:
            fn(g, s, t)
        assert str(err.value) == text
        assert (list(g.nodes(data=True)), list(g.edges(data=True))) == before


def test_argument_types():
    g = build(vko.Graph, [(1, 2)])
    for fn in FLOW_FUNCTIONS:
        with pytest.raises(TypeError, match="capacity"):
            fn(g, 1, 2, capacity=None)
        with pytest.raises(TypeError, match="sink"):
            fn(g, 1)
        with pytest.raises(TypeError, match="expected Graph, DiGraph, MultiGraph, or MultiDiGraph"):
            fn({1: {2: {}}}, 1, 2)
    with pytest.raises(TypeError, match="weight"):
        vko.gomory_hu_tree_accel(g, weight=None)


# ---- multigraphs ----


def test_parallel_capacities_add():
    mg = build(vko.MultiGraph, [(1, 2, 2), (1, 2, 3), (2, 3, 10), (2, 3)])
    assert vko.maximum_flow(mg, 1, 3) == (5.0, {1: {2: 5.0}, 2: {1: 0.0, 3: 5.0}, 3: {2: 0.0}})
    assert vko.minimum_cut(mg, 3, 1) == (5.0, ({2, 3}, {1}))
    mdg = build(vko.MultiDiGraph, [(1, 2, 2), (1, 2, 3), (2, 1, 100), (2, 3, 4), (2, 3, 4)])
    assert vko.maximum_flow(mdg, 1, 3) == (5.0, {1: {2: 5.0}, 2: {1: 0.0, 3: 5.0}, 3: {}})
    assert vko.minimum_cut_value(mdg, 3, 1) == 0.0
    tree = vko.gomory_hu_tree_accel(mg, weight="capacity")
    assert sorted(tree.edges(data="weight")) == [("1", "2", 5.0), ("2", "3", 11.0)]


# ---- Gomory-Hu trees ----


@pytest.mark.parametrize(
    "edges, nodes, expected",
    [
        # edges 0-2 (10) and 1-2 (1): 1 is cut off from 0 by 1.0, 2 stays under 0
        ([(0, 2, 10), (1, 2, 1)], (0, 1, 2), [("1", "0", 1.0), ("2", "0", 10.0)]),
        ([("a", "b", 3), ("b", "c", 2)], (), [("str:1:b", "str:1:a", 3.0), ("str:1:c", "str:1:b", 2.0)]),
        ([("a", "b"), ("b", "c"), ("c", "a")], (), [("str:1:b", "str:1:a", 2.0), ("str:1:c", "str:1:b", 2.0)]),
        # components {a, c} and {b, d}
        ([("a", "c"), ("b", "d")], ("a", "b", "c", "d"),
         [("str:1:b", "str:1:a", 0.0), ("str:1:c", "str:1:a", 1.0), ("str:1:d", "str:1:b", 1.0)]),
        ([], (), []),
        ([], ("only",), []),
    ],
)
def test_gomory_hu_examples(edges, nodes, expected):
    for cls in (vko.Graph, vko.DiGraph):
        g = build(cls, edges, nodes)
        tree = vko.gomory_hu_tree_accel(g, weight="capacity")
        assert type(tree) is vko.Graph
        assert list(tree.nodes()) == [f"str:{len(n)}:{n}" if isinstance(n, str) else str(n) for n in g]
        got = [(u, v, d) for u, v, d in tree.edges(data="weight")]
        assert sorted(tuple(sorted((u, v))) + (w,) for u, v, w in got) == sorted(
            tuple(sorted((u, v))) + (w,) for u, v, w in expected)
        assert all(type(w) is float for _, _, w in got)
        assert all(d == {} for _, d in tree.nodes(data=True))


def test_gomory_hu_reads_the_named_attribute_and_keeps_the_mode():
    g = build(vko.Graph, [("a", "b", 5)])
    g.add_edge("b", "c", cap=4)
    tree = vko.gomory_hu_tree_accel(g, "cap")
    assert sorted(tree.edges(data=True)) == [("str:1:a", "str:1:b", {"weight": 1.0}),
                                             ("str:1:b", "str:1:c", {"weight": 4.0})]
    tree.add_edge("x", "y")
    assert g.number_of_edges() == 2


# ---- oracles on seeded random graphs ----


def random_network(rng, directed, n, m, scale=1):
    g = (vko.DiGraph if directed else vko.Graph)()
    nodes = rng.sample(range(100), n)
    g.add_nodes_from(nodes)
    m = min(m, n * (n - 1) // (1 if directed else 2))
    while g.number_of_edges() < m:
        u, v = rng.sample(nodes, 2)
        g.add_edge(u, v, capacity=rng.randint(0, 9) * scale)
    return g


def capacity_matrix(g, scale=1):
    index = {u: i for i, u in enumerate(g)}
    dense = np.zeros((len(index), len(index)), dtype=np.int32)
    for u, v, c in g.edges(data="capacity"):
        c = int(c / scale)
        dense[index[u], index[v]] = c
        if not g.is_directed():
            dense[index[v], index[u]] = c
    return index, dense


def check_flow(g, s, t, dense, index, value, flow, scale):
    net = {u: 0.0 for u in g}
    for u, row in flow.items():
        for v, f in row.items():
            assert 0.0 <= f <= dense[index[u], index[v]] * scale
            if not g.is_directed():
                assert f == 0.0 or flow[v][u] == 0.0
            net[u] -= f
            net[v] += f
    assert net.pop(s) == -value and net.pop(t) == value
    assert all(x == 0.0 for x in net.values())


# Integer capacities are solved by push-relabel (the values) and blocking
# flows (the cut's sides), the flow dict by shortest augmenting paths; halves
# by shortest augmenting paths throughout.
@pytest.mark.parametrize("scale", [1, 0.5])
@pytest.mark.parametrize("directed", [False, True])
def test_random_graphs_against_scipy(directed, scale):
    rng = random.Random(20 + directed)
    for _ in range(25):
        g = random_network(rng, directed, rng.randint(2, 12), rng.randint(1, 30), scale)
        index, dense = capacity_matrix(g, scale)
        s, t = rng.sample(list(g), 2)
        expected = sp_maximum_flow(csr_matrix(dense), index[s], index[t]).flow_value * scale
        value, flow = vko.maximum_flow(g, s, t)
        assert value == expected == vko.maximum_flow_value(g, s, t) == vko.minimum_cut_value(g, s, t)
        check_flow(g, s, t, dense, index, value, flow, scale)
        cut, (source_side, sink_side) = vko.minimum_cut(g, s, t)
        assert cut == value and s in source_side and t in sink_side
        assert source_side | sink_side == set(g) and not source_side & sink_side
        crossing = sum(dense[index[u], index[v]] for u in source_side for v in sink_side)
        assert crossing * scale == value


# Networks large enough for the values' method to cut gaps and relabel from
# the sink many times: the value of the flow dict's method and of scipy.
@pytest.mark.parametrize("directed", [False, True])
def test_larger_random_values_agree(directed):
    rng = random.Random(40 + directed)
    for _ in range(6):
        n = rng.randint(50, 400)
        g = (vko.DiGraph if directed else vko.Graph)()
        g.add_nodes_from(range(n))
        for _ in range(rng.randint(n, 6 * n)):
            u, v = rng.sample(range(n), 2)
            g.add_edge(u, v, capacity=rng.randint(0, 50))
        index, dense = capacity_matrix(g)
        for s, t in [rng.sample(range(n), 2) for _ in range(3)]:
            expected = sp_maximum_flow(csr_matrix(dense), index[s], index[t]).flow_value
            value = vko.maximum_flow(g, s, t)[0]
            assert vko.maximum_flow_value(g, s, t) == vko.minimum_cut_value(g, s, t) == value == expected


@pytest.mark.parametrize("scale", [1, 0.5])
def test_gomory_hu_pair_minima_against_scipy(scale):
    rng = random.Random(7)
    for _ in range(6):
        n = rng.randint(2, 9)
        g = random_network(rng, False, n, rng.randint(n, 2 * n), scale)
        nodes = list(g)
        for u, v in zip(nodes, nodes[1:]):  # connected
            if not g.has_edge(u, v):
                g.add_edge(u, v, capacity=rng.randint(1, 9) * scale)
        index, dense = capacity_matrix(g, scale)
        tree = vko.gomory_hu_tree_accel(g, weight="capacity")
        adj = {str(u): {} for u in nodes}
        for a, b, w in tree.edges(data="weight"):
            adj[a][b] = adj[b][a] = w
        for u, v in itertools.combinations(nodes, 2):
            # least weight on the tree path from u to v
            stack, seen = [(str(u), math.inf)], {str(u)}
            while stack:
                x, low = stack.pop()
                if x == str(v):
                    break
                for y, w in adj[x].items():
                    if y not in seen:
                        seen.add(y)
                        stack.append((y, min(low, w)))
            assert low == sp_maximum_flow(csr_matrix(dense), index[u], index[v]).flow_value * scale
