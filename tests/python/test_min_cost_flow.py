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


# Which path and which pair of nodes each augmentation takes, worked by hand:
# the first supply node sends to the first demand node (node order) along the
# path a pass-wise Bellman-Ford search leaves (nodes in order, each row in
# edge order, a move only on a strict gain), as much as path, supply and
# demand allow.
@pytest.mark.parametrize(
    "order, demands, edges, flow",
    [
        # two tied two-arc paths: the middle node scanned first wins
        ("sabt", {"s": -1, "t": 1}, [("s", "b", {}), ("s", "a", {}), ("a", "t", {}), ("b", "t", {})],
         {("s", "a"): 1.0, ("a", "t"): 1.0}),
        ("sbat", {"s": -1, "t": 1}, [("s", "b", {}), ("s", "a", {}), ("a", "t", {}), ("b", "t", {})],
         {("s", "b"): 1.0, ("b", "t"): 1.0}),
        # cost 3 either way: s-q-t reaches t in the first pass; s-r-p-t only
        # in the second (p comes before r), though p comes before q
        ("stpqr", {"s": -1, "t": 1},
         [("s", "q", {"weight": 1}), ("q", "t", {"weight": 2}), ("s", "r", {"weight": 1}),
          ("r", "p", {"weight": 1}), ("p", "t", {"weight": 1})],
         {("s", "q"): 1.0, ("q", "t"): 1.0}),
        # with p after r, both reach t in the first pass and p is scanned first
        ("strpq", {"s": -1, "t": 1},
         [("s", "q", {"weight": 1}), ("q", "t", {"weight": 2}), ("s", "r", {"weight": 1}),
          ("r", "p", {"weight": 1}), ("p", "t", {"weight": 1})],
         {("s", "r"): 1.0, ("r", "p"): 1.0, ("p", "t"): 1.0}),
        # a cheaper path of capacity 1 first, then the dearer one
        ("sat", {"s": -2, "t": 2},
         [("s", "a", {"capacity": 1}), ("a", "t", {}), ("s", "t", {"weight": 1})],
         {("s", "a"): 1.0, ("a", "t"): 1.0, ("s", "t"): 1.0}),
        # the first supply serves the first demand first, not its nearest;
        # then s2 to t2: direct, tied with s2-t1-s1-t2 (found in pass two)
        ("xytu", {"x": -1, "y": -1, "t": 1, "u": 1},
         [("x", "t", {"weight": 3}), ("x", "u", {"weight": 1}), ("y", "t", {"weight": 2}),
          ("y", "u", {"weight": 0})],
         {("x", "t"): 1.0, ("y", "u"): 1.0}),
        # x cannot reach the first demand t: it serves u, and y serves t
        # (a feasible problem, not an unfeasible one)
        ("xytu", {"x": -1, "y": -1, "t": 1, "u": 1}, [("x", "u", {"weight": 4}), ("y", "t", {"weight": 4})],
         {("x", "u"): 1.0, ("y", "t"): 1.0}),
        # tied paths of capacity 2 and 5: the first path is filled, the rest
        # takes the second
        ("sabt", {"s": -3, "t": 3},
         [("s", "b", {"capacity": 5}), ("s", "a", {"capacity": 2}), ("a", "t", {}), ("b", "t", {})],
         {("s", "b"): 1.0, ("s", "a"): 2.0, ("a", "t"): 2.0, ("b", "t"): 1.0}),
        # a later, cheaper path moves flow back over an earlier one: x first
        # takes x-t (only path), y's cheapest is y-t-x-u at cost 1 - 3 + 1 = -1
        ("xytu", {"x": -1, "y": -1, "t": 1, "u": 1},
         [("x", "t", {"weight": 3}), ("x", "u", {"weight": 1}), ("y", "t", {"weight": 1}),
          ("y", "u", {"weight": 5})],
         {("x", "u"): 1.0, ("y", "t"): 1.0}),
    ],
)
def test_augmentation_order(order, demands, edges, flow):
    g = network(vko.DiGraph, {v: demands.get(v) for v in order}, edges)
    got, cost = vko.min_cost_flow(g)
    assert got == flow
    assert list(got) == [e for e in g.edges() if e in flow]
    assert cost == sum(f * g[u][v].get("weight", 0) for (u, v), f in flow.items())


def part_order_flow(n, demands, arcs):
    """Successive shortest paths literally: first supply to first demand (to
    the first one it reaches when that is out of reach), Bellman-Ford passes
    over rows in arc order (arc 2k an edge, 2k + 1 its reverse). Flow by
    edge, or None when a supply reaches no demand."""
    big = 1.7976931348623157e308
    head, res, cost, rows = [], [], [], [[] for _ in range(n)]
    for u, v, c, w in arcs:
        rows[u].append(len(head))
        head += [v, u]
        res += [big if c is None else float(c), 0.0]
        cost += [float(w), -float(w)]
        rows[v].append(len(head) - 1)
    excess = [-float(d) for d in demands]
    while True:
        s = next((i for i in range(n) if excess[i] > 1e-10), None)
        t = next((i for i in range(n) if excess[i] < -1e-10), None)
        if s is None or t is None:
            return [res[2 * k + 1] for k in range(len(arcs))]
        dist, pred = [big] * n, [None] * n
        dist[s] = 0.0
        for _ in range(n):
            changed = False
            for a in range(n):
                if dist[a] < big:
                    for arc in rows[a]:
                        b = head[arc]
                        if res[arc] > 1e-10 and dist[b] - 1e-10 > dist[a] + cost[arc]:
                            dist[b], pred[b], changed = dist[a] + cost[arc], arc, True
            if not changed:
                break
        if not dist[t] < big:
            # out of reach: the first demand node that s reaches
            t = next((i for i in range(n) if excess[i] < -1e-10 and dist[i] < big), None)
            if t is None:
                return None
        amount, v = min(excess[s], -excess[t]), t
        while v != s:
            amount, v = min(amount, res[pred[v]]), head[pred[v] ^ 1]
        v = t
        while v != s:
            res[pred[v]] -= amount
            res[pred[v] ^ 1] += amount
            v = head[pred[v] ^ 1]
        excess[s] -= amount
        excess[t] += amount


def has_negative_cycle(n, arcs):
    dist = [0.0] * n
    for _ in range(n + 1):
        changed = False
        for u, v, c, w in arcs:
            if (c is None or c > 0) and dist[u] + w < dist[v]:
                dist[v], changed = dist[u] + w, True
        if not changed:
            return False
    return True


@pytest.mark.parametrize("cls", [vko.DiGraph, vko.MultiDiGraph])
def test_flow_follows_augmentation_order(cls):
    """Seeded networks with costs 0 to 2 (many tied paths), several supplies
    and demands, antiparallel and (multigraph) parallel edges, some negative
    costs without negative cycles: the flow dict is the one of the literal
    successive-shortest-path order."""
    rng = random.Random(6100 + (cls is vko.MultiDiGraph))
    compared = 0
    while compared < 60:
        n = rng.randint(2, 9)
        demands = [0] * n
        for _ in range(rng.randint(1, 3)):
            a, b = rng.sample(range(n), 2)
            d = rng.randint(1, 6)
            demands[a] -= d
            demands[b] += d
        arcs = []
        for _ in range(rng.randint(1, 3 * n)):
            u, v = rng.sample(range(n), 2)
            if cls is vko.DiGraph and any((x, y) == (u, v) for x, y, *_ in arcs):
                continue
            cap = None if rng.random() < 0.3 else rng.randint(1, 5)
            arcs.append((u, v, cap, rng.randint(-1 if u < v else 0, 2)))
        if has_negative_cycle(n, arcs):
            continue
        compared += 1
        g = cls()
        for i, d in enumerate(demands):
            g.add_node(i, demand=d)
        for u, v, c, w in arcs:
            g.add_edge(u, v, weight=w, **({} if c is None else {"capacity": c}))
        # the store's edge order: nodes in order, each one's successors
        arcs = [(u, v, d.get("capacity"), d["weight"]) for u, v, d in g.edges(data=True)]
        expected = part_order_flow(n, demands, arcs)
        if expected is None:
            with pytest.raises(PlexanthUnfeasible, match=UNFEASIBLE):
                vko.min_cost_flow(g)
            continue
        want = {}
        for (u, v, _, _), f in zip(arcs, expected):
            want[(u, v)] = want.get((u, v), 0.0) + f
        want = {k: f for k, f in want.items() if f > 1e-10}
        flow, _ = vko.min_cost_flow(g)
        assert list(flow.items()) == list(want.items())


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


# ---- the cost alone against the flow's cost ----


def mixed_network(rng, cls, kind):
    """A seeded network of one kind: whole numbers ('int'), negative costs,
    fractional values, unbalanced demands or a negative cycle of unbounded
    edges; capacities absent (unbounded) on some edges."""
    n = rng.randint(2, 30)
    g = cls()
    demands = [0] * n
    for _ in range(rng.randint(0, n)):
        a, b = rng.randrange(n), rng.randrange(n)
        d = rng.randint(1, 12)
        demands[a] -= d
        demands[b] += d
    if kind == "unbalanced":
        demands[0] += 1
    if kind == "fractional":
        demands[0] -= 0.5
        demands[-1] += 0.5
    for i, d in enumerate(demands):
        g.add_node(i, **({"demand": d} if d or rng.random() < 0.5 else {}))
    for _ in range(rng.randint(0, 4 * n)):
        u, v = rng.randrange(n), rng.randrange(n)
        attrs = {"weight": rng.randint(-4 if kind == "negative" else 0, 20)}
        if kind == "fractional" and rng.random() < 0.3:
            attrs["weight"] += 0.25
        if attrs["weight"] < 0 or rng.random() < 0.7:
            attrs["capacity"] = rng.randint(0, 15) + (0.5 if kind == "fractional" and rng.random() < 0.2 else 0)
        g.add_edge(u, v, **attrs)
    if kind == "unbounded":
        g.add_edge("x", "y", weight=-5)
        g.add_edge("y", "x", weight=2)
    return g


@pytest.mark.parametrize("kind", ["int", "negative", "fractional", "unbalanced", "unbounded"])
@pytest.mark.parametrize("cls", [vko.DiGraph, vko.MultiDiGraph])
def test_cost_alone_is_the_flows_cost(cls, kind):
    """min_cost_flow_cost gives min_cost_flow's cost as the same float, or
    raises the same error, whichever method each one takes."""
    rng = random.Random(f"{cls.__name__} {kind}")
    outcomes = set()
    for _ in range(60):
        g = mixed_network(rng, cls, kind)
        try:
            _, expected = vko.min_cost_flow(g)
        except Exception as e:  # noqa: BLE001 - compared below
            outcomes.add(type(e))
            with pytest.raises(type(e)) as got:
                vko.min_cost_flow_cost(g)
            assert str(got.value) == str(e)
            continue
        outcomes.add(float)
        assert vko.min_cost_flow_cost(g).hex() == expected.hex()
    expect = {
        "int": {float, PlexanthUnfeasible},
        "negative": {float, PlexanthUnfeasible},
        "fractional": {float, PlexanthUnfeasible},
        "unbalanced": {PlexanthUnfeasible},
        "unbounded": {PlexanthUnbounded},
    }[kind]
    assert outcomes == expect
