"""Minimum-cost flows: worked examples of min_cost_flow, min_cost_flow_cost and
network_simplex_int, the refusals in their order, the faults of unchecked
arrays, wide integers, partial flows, negative cycles and antiparallel or
parallel edges, then scipy's linear programming as the oracle on seeded
random networks."""
import random

import numpy as np
import pytest
from scipy.optimize import linprog

import quorbel_plexanth._vko as vko
from plexanth.exception import (
    PlexanthNotImplemented,
    PlexanthUnbounded,
    PlexanthUnfeasible,
)

UNFEASIBLE = "No feasible flow satisfying the demands"


def network(cls, demands, edges):
    """demands: {node: demand}; edges: (u, v, attrs) in insertion order."""
    g = cls()
    for u, d in demands.items():
        g.add_node(u, **({} if d is None else {"demand": d}))
    for u, v, attrs in edges:
        g.add_edge(u, v, **attrs)
    return g


def state(g):
    return list(g.nodes(data=True)), list(g.edges(data=True))


# ---- network_simplex_int ----


@pytest.mark.parametrize(
    "demands, src, tgt, cap, wt, cap_inf, expected",
    [
        ([-3, 3], [0], [1], [5], [2], 100, (0, 6, [3])),
        ([-3, 3], [0], [1], [2], [2], 100, (1, 0, [])),
        ([], [], [], [], [], 10, (0, 0, [])),
        # a capacity equal to cap_inf is unbounded, one below it is not
        ([-3, 3], [0], [1], [100], [2], 100, (0, 6, [3])),
        ([-300, 300], [0], [1], [100], [2], 100, (0, 600, [300])),
        ([-300, 300], [0], [1], [99], [2], 100, (1, 0, [])),
        ([-5, 5], [0], [1], [10], [3], 2**62, (0, 15, [5])),
        # two unbounded arcs of cost -1 around a cycle
        ([0, 0], [0, 1], [1, 0], [100, 100], [-1, -1], 100, (2, 0, [])),
        ([-1, 2], [0], [1], [5], [1], 100, (1, 0, [])),
        ([0, 0], [], [], [], [], 100, (0, 0, [])),
        ([0, 1], [], [], [], [], 100, (1, 0, [])),
        # capacity 0 never enters: the loop ends
        ([0, 0], [0], [1], [0], [-1], 100, (0, 0, [0])),
        ([0], [0], [0], [0], [-1], 100, (0, 0, [0])),
        # a self-loop of positive capacity and negative cost is filled
        ([0], [0], [0], [4], [-2], 100, (0, -8, [4])),
        # the cost past 64 bits, exactly
        ([-4 * 10**9, 4 * 10**9], [0], [1], [4 * 10**9], [4 * 10**9], 2**62,
         (0, 16 * 10**18, [4 * 10**9])),
        ([-4 * 10**9, 4 * 10**9], [0], [1], [4 * 10**9], [-4 * 10**9], 2**62,
         (0, -16 * 10**18, [4 * 10**9])),
    ],
)
def test_network_simplex_examples(demands, src, tgt, cap, wt, cap_inf, expected):
    assert vko.network_simplex_int(demands, src, tgt, cap, wt, cap_inf) == expected


@pytest.mark.parametrize(
    "args, error, text",
    [
        (("abc", [], [], [], [], 9), TypeError, "node_demands"),
        (([0], [0], [0], [1], [1.5], 9), TypeError, "wt"),
        (([0], 5, [0], [1], [1], 9), TypeError, "src"),
        (([0, 0], [-1], [1], [1], [1], 9), OverflowError, "src"),
        (([0], [0], [0], [1], [2**64], 9), OverflowError, "wt"),
        (([0], [0], [0], [1], [1], 2**64), OverflowError, "cap_inf"),
        # unchecked arrays: nothing is read past an end
        (([0, 0], [0], [1, 0], [1], [1], 9), ValueError, "tgt"),
        (([0, 0], [0, 1], [1, 0], [1], [1, 1], 9), ValueError, "cap"),
        (([0, 0], [0], [1], [1], [], 9), ValueError, "wt"),
        (([0, 0], [2], [1], [1], [1], 9), ValueError, "src"),
        (([0, 0], [0], [7], [1], [1], 9), ValueError, "tgt"),
        (([0, 0], [0], [1], [-1], [1], 9), ValueError, "cap"),
        # too large for exact 64-bit pivots
        (([-2**61, 2**61], [0], [1], [1], [1], 2**62), OverflowError, "node_demands"),
        (([0, 0], [0], [1], [2**62], [1], 2**63 - 1), OverflowError, "node_demands"),
        (([0, 0], [0, 1], [1, 0], [1, 1], [2**62, -2**62], 9), OverflowError, "node_demands"),
    ],
)
def test_network_simplex_refusals(args, error, text):
    with pytest.raises(error, match=text):
        vko.network_simplex_int(*args)


# ---- min_cost_flow and min_cost_flow_cost ----

AB = {"a": -5, "b": 5}


@pytest.mark.parametrize(
    "cls, demands, edges, flow, cost",
    [
        (vko.DiGraph, AB, [("a", "b", {"weight": 3})], {("a", "b"): 5.0}, 15.0),
        (vko.DiGraph, {}, [], {}, 0.0),
        (vko.DiGraph, {"a": None, "b": None}, [("a", "b", {"weight": 3})], {}, 0.0),
        # texts are parsed; a map or an unparsable text counts as absent
        (vko.DiGraph, {"a": "-5", "b": 5}, [("a", "b", {"weight": "2", "capacity": "x"})], {("a", "b"): 5.0}, 10.0),
        (vko.DiGraph, {"a": {"k": 1}, "b": None}, [("a", "b", {"weight": 3})], {}, 0.0),
        # an edge without flow has no entry; the cheaper route is taken
        (vko.DiGraph, {"s": -2, "m": 0, "t": 2},
         [("s", "t", {"weight": 5}), ("s", "m", {"weight": 1}), ("m", "t", {"weight": 1})],
         {("s", "m"): 2.0, ("m", "t"): 2.0}, 4.0),
        # antiparallel edges keep their own costs
        (vko.DiGraph, {"a": -1, "b": 1}, [("a", "b", {"weight": 2}), ("b", "a", {"weight": 7})],
         {("a", "b"): 1.0}, 2.0),
        (vko.DiGraph, {"a": 1, "b": -1}, [("a", "b", {"weight": 2}), ("b", "a", {"weight": 7})],
         {("b", "a"): 1.0}, 7.0),
        # a negative cycle of finite capacity is cancelled
        (vko.DiGraph, {"a": 0, "b": 0},
         [("a", "b", {"weight": -3, "capacity": 2}), ("b", "a", {"weight": 1})],
         {("a", "b"): 2.0, ("b", "a"): 2.0}, -4.0),
        # parallel edges: each its own capacity and cost, the pair's flow summed
        (vko.MultiDiGraph, AB,
         [("a", "b", {"weight": 1, "capacity": 2}), ("a", "b", {"weight": 4, "capacity": 9}),
          ("a", "b", {"weight": 2, "capacity": 1})],
         {("a", "b"): 5.0}, 1 * 2 + 2 * 1 + 4 * 2),
        # a path of infinite cost is still a feasible flow
        (vko.DiGraph, {"a": -1, "b": 1}, [("a", "b", {"weight": float("inf")})], {("a", "b"): 1.0}, float("inf")),
        (vko.DiGraph, {"a": -1, "b": 1}, [("a", "b", {"weight": float("-inf"), "capacity": 2})],
         {("a", "b"): 1.0}, float("-inf")),
        # self-loops take no part
        (vko.DiGraph, AB, [("a", "a", {"weight": -9}), ("a", "b", {"weight": 1})], {("a", "b"): 5.0}, 5.0),
    ],
)
def test_min_cost_flow_examples(cls, demands, edges, flow, cost):
    g = network(cls, demands, edges)
    before = state(g)
    assert vko.min_cost_flow(g) == (flow, cost)
    assert vko.min_cost_flow_cost(g) == cost
    assert state(g) == before


def test_flow_dict_in_edge_order():
    g = network(vko.DiGraph, {"s": -3, "t": 3, "x": 0, "y": 0},
                [("s", "y", {"capacity": 1}), ("s", "x", {"weight": 1}), ("x", "t", {}), ("y", "t", {})])
    flow, _ = vko.min_cost_flow(g)
    assert list(flow) == [("s", "y"), ("s", "x"), ("x", "t"), ("y", "t")]
    assert flow == {("s", "y"): 1.0, ("s", "x"): 2.0, ("x", "t"): 2.0, ("y", "t"): 1.0}


@pytest.mark.parametrize(
    "cls, demands, edges, error, text",
    [
        (vko.DiGraph, AB, [("a", "b", {"weight": 3, "capacity": 4})], PlexanthUnfeasible, UNFEASIBLE),
        (vko.DiGraph, {"a": -4, "b": 5}, [("a", "b", {})], PlexanthUnfeasible, UNFEASIBLE),
        (vko.DiGraph, AB, [("b", "a", {})], PlexanthUnfeasible, UNFEASIBLE),
        (vko.DiGraph, {"a": 0, "b": 0}, [("a", "b", {"weight": -1}), ("b", "a", {"weight": -1})],
         PlexanthUnbounded, "negative cost cycle of unbounded capacity"),
        (vko.MultiDiGraph, {"a": 0, "b": 0}, [("a", "b", {"weight": -1}), ("b", "a", {"weight": 0})],
         PlexanthUnbounded, "negative cost cycle of unbounded capacity"),
    ],
)
def test_min_cost_flow_refusals(cls, demands, edges, error, text):
    g = network(cls, demands, edges)
    before = state(g)
    for fn in (vko.min_cost_flow, vko.min_cost_flow_cost):
        with pytest.raises(error, match=text):
            fn(g)
    assert state(g) == before


@pytest.mark.parametrize("cls", [vko.Graph, vko.MultiGraph])
def test_undirected_graphs_are_refused(cls):
    g = network(cls, AB, [("a", "b", {"weight": 3})])
    before = state(g)
    for fn in (vko.min_cost_flow, vko.min_cost_flow_cost):
        with pytest.raises(PlexanthNotImplemented, match=f"^{fn.__name__} requires a directed graph$"):
            fn(g)
    assert state(g) == before


def test_argument_errors():
    g = network(vko.DiGraph, AB, [("a", "b", {})])
    for fn in (vko.min_cost_flow, vko.min_cost_flow_cost):
        with pytest.raises(TypeError):
            fn()
        with pytest.raises(TypeError, match="expected Graph, DiGraph, MultiGraph, or MultiDiGraph"):
            fn({"a": 1})
        for name in ("demand", "capacity", "weight"):
            with pytest.raises(TypeError, match=name):
                fn(g, **{name: None})


@pytest.mark.parametrize("fn", [vko.min_cost_flow, vko.min_cost_flow_cost])
def test_python_side_edits_are_seen(fn):
    g = network(vko.DiGraph, AB, [("a", "b", {"weight": 3})])
    fn(g)
    g["a"]["b"]["weight"] = 4
    g.nodes["a"]["demand"] = -2
    g.nodes["b"]["demand"] = 2
    result = fn(g)
    assert (result if fn is vko.min_cost_flow_cost else result[1]) == 8.0


# ---- oracle: scipy's linear programming on seeded random networks ----


def random_instance(rng, n, m, negative):
    """Integer demands, capacities and costs; antiparallel pairs likely.
    Capacity None: an unbounded arc (only on arcs of cost 0 or more)."""
    demands = [0] * n
    for _ in range(rng.randint(1, 3)):
        a, b = rng.sample(range(n), 2)
        d = rng.randint(1, 8)
        demands[a] -= d
        demands[b] += d
    arcs = {}
    while len(arcs) < m:
        u, v = rng.sample(range(n), 2)
        cost = rng.randint(-4 if negative else 0, 9)
        cap = rng.randint(1, 9) if cost < 0 or rng.random() < 0.8 else None
        arcs[(u, v)] = (cap, cost)
        if rng.random() < 0.3 and len(arcs) < m:
            cost = rng.randint(-4 if negative else 0, 9)
            arcs[(v, u)] = (rng.randint(1, 9), cost)
    return demands, [(u, v, c, w) for (u, v), (c, w) in arcs.items()]


def lp_optimum(n, demands, arcs):
    a_eq = np.zeros((n, len(arcs)))
    for k, (u, v, _, _) in enumerate(arcs):
        a_eq[u, k] -= 1
        a_eq[v, k] += 1
    res = linprog([w for *_, w in arcs], A_eq=a_eq, b_eq=demands,
                  bounds=[(0, c) for _, _, c, _ in arcs], method="highs")
    assert res.status in (0, 2)
    return res.fun if res.status == 0 else None


@pytest.mark.parametrize("negative", [False, True])
def test_random_networks_against_linprog(negative):
    rng = random.Random(61 + negative)
    seen = set()
    for _ in range(40):
        n = rng.randint(2, 8)
        demands, arcs = random_instance(rng, n, rng.randint(1, min(14, n * (n - 1))), negative)
        expected = lp_optimum(n, demands, arcs)
        seen.add(expected is None)
        g = vko.DiGraph()
        for i, d in enumerate(demands):
            g.add_node(i, demand=d)
        for u, v, c, w in arcs:
            g.add_edge(u, v, weight=w, **({} if c is None else {"capacity": c}))
        status, cost, flows = vko.network_simplex_int(
            demands, [a[0] for a in arcs], [a[1] for a in arcs],
            [1000 if a[2] is None else a[2] for a in arcs], [a[3] for a in arcs], 1000)
        if expected is None:
            with pytest.raises(PlexanthUnfeasible, match=UNFEASIBLE):
                vko.min_cost_flow(g)
            assert status == 1
            continue
        flow, total = vko.min_cost_flow(g)
        assert total == pytest.approx(expected, abs=1e-7) == vko.min_cost_flow_cost(g)
        assert (status, cost) == (0, round(expected))
        net = [0.0] * n
        for (u, v), f in flow.items():
            c = g[u][v].get("capacity")
            assert 0.0 < f <= (float("inf") if c is None else c) + 1e-9
            net[u] -= f
            net[v] += f
        assert net == pytest.approx(demands, abs=1e-9)
        assert sum(f * g[u][v]["weight"] for (u, v), f in flow.items()) == pytest.approx(total, abs=1e-9)
        for k, (u, v, c, w) in enumerate(arcs):
            assert 0 <= flows[k] <= (1000 if c is None else c)
    assert seen == {True, False}
