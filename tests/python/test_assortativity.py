"""Degree pairs, degree and attribute mixing and the assortativity
coefficients: worked values, oracles on seeded graphs with self-loops and
partly missing attributes (numpy's corrcoef over the edge ends, the mixing
matrix for the categorical coefficient, brute force in the reference edge
order for pairs and mixing), argument errors in their order, stale
attribute reads, node values of every kind read as the store would keep them,
and failed calls leaving the graph as it was."""
import math
import random
import struct

import numpy as np
import pytest

import quorbel_plexanth._vko as vko

CLASSES = [vko.Graph, vko.DiGraph, vko.MultiGraph, vko.MultiDiGraph]
NAN = float("nan")


def build(cls, edges, nodes=(), **attrs):
    g = cls()
    g.add_nodes_from(nodes)
    g.add_edges_from(edges)
    for name, values in attrs.items():
        for v, x in values.items():
            g.add_node(v)
            g.nodes[v][name] = x
    return g


def same(a, b):
    """Equal up to rounding, or both NaN."""
    return math.isnan(b) and math.isnan(a) or a == pytest.approx(b, rel=1e-12, abs=1e-15)


def seeded(cls, n, seed, with_attrs=True):
    """Shuffled nodes, ~2.5n random edges (parallel ones on multigraphs), a
    few self-loops; `v` an int on about 3/4 of the nodes, `c` one of three
    texts or an int on about 3/4."""
    rnd = random.Random(seed)
    nodes = list(range(n))
    rnd.shuffle(nodes)
    edges = [(rnd.randrange(n), rnd.randrange(n)) for _ in range(5 * n // 2)]
    edges += [(v, v) for v in rnd.sample(range(n), max(1, n // 8))]
    g = build(cls, edges, nodes)
    if with_attrs:
        for v in nodes:
            if rnd.random() < 0.75:
                g.nodes[v]["v"] = rnd.randrange(-3, 6)
            if rnd.random() < 0.75:
                g.nodes[v]["c"] = rnd.choice(["r", "s", "t", 7])
    return g


def undirected_edges(g):
    """The undirected simple edges of any class, in the reference edge order
    (node order, row order, each edge once from its first end met)."""
    if g.is_directed() or g.is_multigraph():
        und = vko.Graph()
        und.add_nodes_from(g.nodes(data=True))
        und.add_edges_from((e[0], e[1]) for e in g.edges())
        g = und
    seen, out = set(), []
    for u in g:
        for v in g.adj[u]:
            if v not in seen:
                out.append((u, v))
        seen.add(u)
    return g, out


# ---- worked values ----------------------------------------------------------------------

PATH = [("a", "b"), ("b", "c")]


@pytest.mark.parametrize("cls, edges, kw, pairs, mixing", [
    (vko.Graph, [], {}, [], {}),
    (vko.DiGraph, [], {}, [], {}),
    (vko.Graph, PATH, {}, [(1, 2), (2, 1)], {(1, 2): 2, (2, 1): 2}),
    (vko.MultiGraph, PATH + [("b", "a")], {}, [(1, 2), (2, 1)], {(1, 2): 2, (2, 1): 2}),
    (vko.Graph, [("a", "a")], {}, [(1, 1)], {(2, 2): 1}),
    (vko.DiGraph, PATH, {}, [(1, 1), (1, 1)], {(1, 1): 2}),
    (vko.DiGraph, PATH, {"x": "in", "y": "out"}, [(0, 1), (1, 0)], {(1, 1): 2}),
    (vko.DiGraph, PATH, {"x": "degree", "y": "in"}, [(1, 1), (2, 1)], {(1, 1): 2}),
    (vko.MultiDiGraph, PATH + [("a", "b")], {"x": "degree", "y": "in"}, [(1, 1), (2, 1)], {(1, 1): 2}),
    (vko.Graph, PATH, {"weight": "w", "nodes": ["a"]}, [(1, 2), (2, 1)], {(1, 2): 2, (2, 1): 2}),
    (vko.Graph, PATH, {"x": "in", "y": "whatever"}, [(1, 2), (2, 1)], {(1, 2): 2, (2, 1): 2}),
])
def test_degree_pairs_and_mixing(cls, edges, kw, pairs, mixing):
    g = build(cls, edges)
    assert vko.node_degree_xy_accel(g, **kw) == pairs
    assert vko.degree_mixing_dict_accel(g) == mixing


TRIANGLE = [(0, 1), (1, 2), (2, 0)]


@pytest.mark.parametrize("edges, values, mixing, r", [
    ([], {0: "r"}, {}, 0.0),
    (TRIANGLE, {0: "r", 1: "r", 2: "s"}, {("r", "r"): 2, ("r", "s"): 2, ("s", "r"): 2}, -0.5),
    (TRIANGLE, {0: "r", 1: "r", 2: "r"}, {("r", "r"): 6}, NAN),
    ([(0, 1), (1, 2)], {0: "r", 1: "s", 2: "r"}, {("r", "s"): 2, ("s", "r"): 2}, -1.0),
    ([(0, 1), (2, 3)], {0: "r", 1: "r", 2: "s", 3: "s"}, {("r", "r"): 2, ("s", "s"): 2}, 1.0),
    # a missing attribute is the text "", as is the String ""
    ([(0, 1), (1, 2)], {0: "x", 2: ""}, {("x", ""): 1, ("", "x"): 1, ("", ""): 2}, -1 / 3),
    # Int 1, Float 1.0 and String "1" are one text; True is "true"
    ([(0, 1), (1, 2), (2, 3)], {0: 1, 1: 1.0, 2: "1", 3: True},
     {("1", "1"): 4, ("1", "true"): 1, ("true", "1"): 1}, -0.2),
    ([(0, 0), (0, 1)], {0: "r", 1: "s"}, {("r", "r"): 1, ("r", "s"): 1, ("s", "r"): 1}, -0.5),
])
def test_attribute_mixing_and_coefficient(edges, values, mixing, r):
    g = build(vko.Graph, edges, c=values)
    assert vko.attribute_mixing_dict_accel(g, "c") == mixing
    assert same(vko.attribute_assortativity_accel(g, "c"), r)
    assert same(vko.attribute_assortativity_coefficient_accel(g, "c"), r)


STAR = [(0, 1), (0, 2), (0, 3)]


@pytest.mark.parametrize("cls, edges, r, r_directed", [
    (vko.Graph, [], 0.0, None),
    (vko.DiGraph, [], 0.0, NAN),
    (vko.Graph, TRIANGLE, NAN, None),
    (vko.Graph, STAR, -1.0, None),
    (vko.MultiGraph, STAR + STAR, -1.0, None),
    (vko.MultiDiGraph, STAR, -1.0, None),
    (vko.DiGraph, STAR, -1.0, NAN),  # every source has out-degree 3
    (vko.DiGraph, [(0, 1), (1, 2), (2, 3), (0, 2)], -5 / 7, 0.0),
    (vko.DiGraph, [(0, 1), (1, 0)], NAN, NAN),
])
def test_degree_coefficients(cls, edges, r, r_directed):
    g = build(cls, edges)
    assert same(vko.degree_assortativity_coefficient(g), r)
    d = vko.degree_assortativity_coefficient_directed(g)
    if r_directed is None:
        assert d is None
    else:
        assert same(d, r_directed)


@pytest.mark.parametrize("edges, values, r", [
    ([], {}, 0.0),
    ([(0, 1)], {}, 0.0),
    ([], {0: 1.0}, 0.0),
    ([(0, 1)], {2: 1.0, 3: 2.0}, 0.0),  # values, but no edge with two
    (TRIANGLE, {0: 3, 1: 3, 2: 3}, NAN),
    ([(0, 1), (1, 2)], {0: 1, 1: 2, 2: 1}, -1.0),
    # the Int 1, the Float 1.0 and True are one value: the ends always agree
    ([(0, 1), (1, 2), (3, 4)], {0: 1, 1: 1.0, 2: True, 3: 2, 4: 2.0}, 1.0),
    # texts parse as numbers; one that does not counts as 0.0
    ([(0, 1), (1, 2)], {0: "1", 1: "junk", 2: 1.0}, -1.0),
    ([(0, 1), (1, 2)], {0: "2.5", 1: 0, 2: 2.5}, -1.0),
    # an end without the attribute drops its edge, whatever other nodes hold
    ([(0, 1), (1, 2), (2, 3)], {0: 0.0, 1: 1.0, 2: 2.0}, 0.0),
    ([(0, 1), (1, 2), (2, 3)], {0: 5.0, 1: 1.0, 2: 2.0}, -0.5813953488372093),
    # a value at no counted edge still takes part in the products: NaN where
    # one of them overflows or is NaN
    ([(0, 1), (2, 3)], {0: 1, 1: 2, 2: 1e100, 4: -1e100}, -1.0),
    ([(0, 1)], {0: 1, 1: 2, 2: 1e200}, NAN),
    ([(0, 1)], {0: 1, 1: 2, 2: NAN}, NAN),
    ([(0, 1)], {0: 1, 1: 2, 2: float("-inf")}, NAN),
])
def test_numeric_coefficient(edges, values, r):
    g = build(vko.Graph, edges, v=values)
    assert same(vko.numeric_assortativity_coefficient_accel(g, "v"), r)


# ---- oracles ------------------------------------------------------------------------------

def corr(xs, ys):
    if not xs:
        return None
    with np.errstate(all="ignore"):
        return float(np.corrcoef(np.array(xs, float), np.array(ys, float))[0, 1])


def close(got, want):
    if want is None or math.isnan(want):
        return math.isnan(got) or want is None
    return got == pytest.approx(want, rel=1e-9, abs=1e-12)


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize("seed", [1, 2, 3])
def test_coefficients_match_numpy(cls, seed):
    g = seeded(cls, 40, seed)
    und, edges = undirected_edges(g)
    deg = dict(und.degree)
    xs, ys, vx, vy = [], [], [], []
    for u, v in edges:
        xs += [deg[u], deg[v]]
        ys += [deg[v], deg[u]]
        a, b = und.nodes[u].get("v"), und.nodes[v].get("v")
        if a is not None and b is not None:
            vx += [a, b]
            vy += [b, a]
    assert close(vko.degree_assortativity_coefficient(g), corr(xs, ys))
    assert close(vko.numeric_assortativity_coefficient_accel(g, "v"), corr(vx, vy))
    if cls is vko.DiGraph:
        arcs = list(g.edges())
        want = corr([g.out_degree(u) for u, _ in arcs], [g.in_degree(v) for _, v in arcs])
        assert close(vko.degree_assortativity_coefficient_directed(g), want)


def walked_degree_coefficients(g):
    """Both degree coefficients as running float sums over the edge walk, term
    by term in walk order (the undirected one over the reference edge order,
    which edges() of the undirected simple graph gives, each edge as (x, y)
    and (y, x); the directed one over the arcs in node order and row order),
    numpy float64 for the closing division."""
    und = g
    if type(g) is not vko.Graph:
        und = vko.Graph()
        und.add_nodes_from(g)
        und.add_edges_from(g.edges())
    deg = dict(und.degree)
    sx = sx2 = sxy = 0.0
    edges = 0
    for u, v in und.edges():
        x, y = float(deg[u]), float(deg[v])
        sx += x + y
        sx2 += y * y + x * x
        sxy += x * y + x * y
        edges += 1
    r = 0.0
    if edges:
        n = float(2 * edges)
        den = math.sqrt(sx2 * n - sx * sx) * math.sqrt(sx2 * n - sx * sx)
        r = NAN if abs(den) < 1e-15 else (sxy * n - sx * sx) / den
    if type(g) is not vko.DiGraph:
        return r, None
    sx = sy = sx2 = sy2 = sxy = 0.0
    out_deg, in_deg = dict(g.out_degree()), dict(g.in_degree())
    for u, v in g.edges():
        x, y = float(out_deg[u]), float(in_deg[v])
        sx += x
        sy += y
        sxy += x * y
        sx2 += x * x
        sy2 += y * y
    n = np.float64(g.number_of_edges())
    with np.errstate(all="ignore"):
        d = (np.float64(sxy) * n - np.float64(sy) * sx) / (
            np.sqrt(np.float64(sy2) * n - sy * sy) * np.sqrt(np.float64(sx2) * n - sx * sx))
    return r, float(d) if n else NAN


def hub(cls, leaves, seed):
    """A hub of `leaves` leaves (a sum of degree cubes past 2**53 from 2**18
    leaves on), a few random edges and self-loops among them, and arcs both
    ways at the hub on directed classes."""
    rnd = random.Random(seed)
    edges = [(0, k) for k in range(1, leaves + 1)]
    edges += [(rnd.randrange(leaves + 1), rnd.randrange(leaves + 1)) for _ in range(50)]
    edges += [(1, 0), (2, 0), (7, 7)]
    return cls(edges)


WALKED = {
    "seeded60": lambda cls: seeded(cls, 60, 11),
    "seeded300": lambda cls: seeded(cls, 300, 12),
    "hub": lambda cls: hub(cls, 30, 13),
    "batch then edits": lambda cls: edited(seeded(vko.Graph, 3000, 15), cls),
    "hub-past-2**53": lambda cls: hub(cls, 2 ** 18, 14),
}


def edited(g, cls):
    """`g`'s edges made in one batch (rows side by side), then some rows grown
    and some nodes removed."""
    h = cls(list(g.edges()))
    nodes = list(h)
    h.add_edges_from((nodes[k], nodes[(7 * k) % len(nodes)]) for k in range(0, len(nodes), 5))
    h.remove_nodes_from(nodes[::11])
    return h


@pytest.mark.parametrize("cls, make", [(cls, k) for cls in CLASSES
                                       for k in ("seeded60", "seeded300", "hub", "batch then edits")]
                         + [(vko.Graph, "hub-past-2**53"), (vko.DiGraph, "hub-past-2**53")])
def test_degree_coefficients_as_walked(cls, make):
    # Bit for bit the values of the running sums in walk order, also where
    # the sums of degree powers pass 2**53 and the walk's additions round.
    g = WALKED[make](cls)
    if make != "hub-past-2**53":
        und, edges = undirected_edges(g)
        assert list(und.edges()) == edges
        if cls is vko.DiGraph:
            assert list(g.edges()) == [(u, v) for u in g for v in g.succ[u]]
    r, r_directed = walked_degree_coefficients(g)
    assert bits(vko.degree_assortativity_coefficient(g)) == bits(r)
    if r_directed is not None:
        assert bits(vko.degree_assortativity_coefficient_directed(g)) == bits(r_directed)


def text(x):
    return "" if x is None else str(x)


def check_attribute_mixing(g, und, edges):
    """The mixing of `c` by brute force over `edges` (both orientations, a
    self-loop once) and the categorical coefficient from its numpy matrix."""
    counts = {}
    for u, v in edges:
        a, b = text(und.nodes[u].get("c")), text(und.nodes[v].get("c"))
        counts[a, b] = counts.get((a, b), 0) + 1
        if u != v:
            counts[b, a] = counts.get((b, a), 0) + 1
    assert vko.attribute_mixing_dict_accel(g, "c") == counts
    values = sorted({t for pair in counts for t in pair})
    m = np.zeros((len(values), len(values)))
    for (a, b), c in counts.items():
        m[values.index(a), values.index(b)] = c
    m /= m.sum()
    s = (m @ m).sum()
    assert close(vko.attribute_assortativity_accel(g, "c"), (np.trace(m) - s) / (1 - s))


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize("n, keys", [(300, "one object"), (300, "equal texts"), (300, "many other keys"),
                                     (300, "a dozen shared keys"), (5000, "equal texts"),
                                     (5000, "many other keys"), (5000, "a dozen shared keys")])
def test_name_found_by_text_whatever_key_objects(cls, n, keys):
    # Dicts made alike share their key objects; here the name's key is one
    # object, or an object of its own per dict with the same text, beside
    # dozens of other keys, or beside the same dozen key objects in every
    # dict (more than the read keeps answers for); a fifth of the nodes have
    # no value, the rest one of a few shared value objects. Dicts made in
    # shuffled order (5000 nodes: read in address order first).
    rnd = random.Random(n)
    g = seeded(cls, n, n, with_attrs=False)
    pool = ["r", "s", 1, 2.5, "long text past the short-string room"]
    dozen = ["".join(["k", str(k)]) for k in range(12)]
    for i, v in enumerate(rnd.sample(list(g), len(g))):
        d = g.nodes[v]
        if keys == "many other keys":
            d["".join(["k", str(i % 40)])] = i
        if keys == "a dozen shared keys":
            d.update(dict.fromkeys(dozen[i % 12:] + dozen[:i % 12], i))
        if rnd.random() < 0.2:
            continue
        d["cc" if keys == "one object" else "".join(["c", "c"])] = rnd.choice(pool)
    und, edges = undirected_edges(g)
    counts = {}
    for u, v in edges:
        a, b = text(und.nodes[u].get("cc")), text(und.nodes[v].get("cc"))
        counts[a, b] = counts.get((a, b), 0) + 1
        if u != v:
            counts[b, a] = counts.get((b, a), 0) + 1
    assert vko.attribute_mixing_dict_accel(g, "cc") == counts


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize("order", ["nodes", "reversed", "shuffled", "every third", "after removals"])
def test_node_dicts_made_in_any_order(cls, order):
    # Each node's dict is found whatever order Python made the dicts in.
    rnd = random.Random(21)
    g = seeded(cls, 200, 21, with_attrs=False)
    nodes = list(g)
    picked = {"reversed": nodes[::-1], "shuffled": rnd.sample(nodes, len(nodes)),
              "every third": nodes[::3]}.get(order, nodes)
    for v in picked:
        g.nodes[v]["c"] = rnd.choice(["r", "s", "t"])
    if order == "after removals":
        g.remove_nodes_from(nodes[::7])
        g.add_edges_from((v, nodes[1]) for v in nodes[::14])  # back, without a dict
    und, edges = undirected_edges(g)
    check_attribute_mixing(g, und, edges)


# Changes to a graph whose `c` values a test follows in `model` (node -> value,
# None: the node never had its dict asked for).
def made_dict(g, model, rnd):
    v = rnd.choice([u for u, c in model.items() if c is None] or list(model))
    g.nodes[v]["c"] = model[v] = "new"


def swapped_node(g, model, rnd):
    # One node with a dict goes, a new one with a dict comes: as many dicts as before.
    v = rnd.choice([u for u, c in model.items() if c is not None])
    g.remove_node(v)
    del model[v]
    g.add_edge(("fresh", v), rnd.choice(list(model)))
    g.nodes["fresh", v]["c"] = model["fresh", v] = "swapped"


def readded_node(g, model, rnd):
    v = rnd.choice([u for u, c in model.items() if c is not None])
    ends = [u for u in g.adj[v] if u != v]
    g.remove_node(v)
    g.add_node(v, c="back")
    model[v] = "back"
    g.add_edges_from((v, u) for u in ends[:3])


def edited_value(g, model, rnd):
    v = rnd.choice([u for u, c in model.items() if c is not None])
    g.nodes[v]["c"] = model[v] = "edited"


def given_again(g, model, rnd):
    g.add_nodes_from((u, {"c": "again"}) for u in list(model)[::5])
    model.update((u, "again") for u in list(model)[::5])


def rebuilt(g, model, rnd):
    g.clear()
    model.clear()
    g.add_edges_from([(1, 2), (2, 3)])
    model.update({1: None, 2: None, 3: "r"})
    g.nodes[3]["c"] = "r"


class OddStr(str):
    """A value the fast reads leave to the node-by-node read."""


def odd_value(g, model, rnd):
    v = rnd.choice([u for u, c in model.items() if c is not None])
    g.nodes[v]["c"] = model[v] = OddStr("odd")


def dict_cleared_and_updated(g, model, rnd):
    v = rnd.choice([u for u, c in model.items() if c is not None])
    w = rnd.choice(list(model))
    g.nodes[v].clear()
    model[v] = None
    g.nodes[w].update(c="updated")
    model[w] = "updated"


STEPS = {"dict made for a node": made_dict, "node swapped": swapped_node, "node removed and added again": readded_node,
         "value edited": edited_value, "dicts given again": given_again, "odd value set": odd_value,
         "dict cleared, another updated": dict_cleared_and_updated, "cleared and rebuilt": rebuilt}


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize("steps", [list(STEPS), list(STEPS)[::-1], ["dict made for a node"] * 4])
@pytest.mark.parametrize("n", [120, 5000])
def test_node_dicts_found_again_after_changes(cls, steps, n):
    # Each call finds the node dicts as they are, whatever an earlier call on
    # the graph (or on a copy of it) found: new dicts made since, nodes gone
    # and come again, as many dicts as before but of other nodes, values
    # edited in the same dicts. 5000 nodes: dicts made out of node order
    # (read in address order, that order kept from one call to the next).
    rnd = random.Random(len(steps))
    g = seeded(cls, n, 8, with_attrs=False)
    model = dict.fromkeys(g)
    for v in rnd.sample(list(g), 2 * n // 3):
        g.nodes[v]["c"] = model[v] = rnd.choice(["r", "s", "t"])

    def check(g, model):
        got = vko.attribute_mixing_dict_accel(g, "c")
        counts = {}
        for u, v in {tuple(sorted(e[:2], key=repr)) for e in g.edges()}:
            a, b = text(model[u]), text(model[v])
            counts[a, b] = counts.get((a, b), 0) + 1
            if u != v:
                counts[b, a] = counts.get((b, a), 0) + 1
        assert got == counts

    check(g, model)
    for step in steps:
        STEPS[step](g, model, rnd)
        check(g, model)
        h, copied = g.copy(), dict(model)
        made_dict(h, copied, rnd)
        check(h, copied)
        check(g, model)


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize("seed", [4, 5])
def test_mixing_by_brute_force(cls, seed):
    g = seeded(cls, 30, seed)
    und, edges = undirected_edges(g)
    check_attribute_mixing(g, und, edges)

    if g.is_directed():
        simple = g if cls is vko.DiGraph else build(vko.DiGraph, [e[:2] for e in g.edges()], g)
        arcs = [(u, v) for u in simple for v in simple.succ[u]]
        pairs = [(simple.out_degree(u), simple.in_degree(v)) for u, v in arcs]
        mixing = {}
        for p in pairs:
            mixing[p] = mixing.get(p, 0) + 1
        assert vko.node_degree_xy_accel(g) == pairs
        assert vko.node_degree_xy_accel(g, x="in", y="sum") == [
            (simple.in_degree(u), simple.degree(v)) for u, v in arcs]
    else:
        rowlen = {u: len(und.adj[u]) for u in und}
        deg = dict(und.degree)
        assert vko.node_degree_xy_accel(g) == [(rowlen[u], rowlen[v]) for u, v in edges]
        mixing = {}
        for u, v in edges:
            for p in [(deg[u], deg[v])] + ([(deg[v], deg[u])] if u != v else []):
                mixing[p] = mixing.get(p, 0) + 1
    assert vko.degree_mixing_dict_accel(g) == mixing


@pytest.mark.parametrize("n", [1000, 12000])
def test_hub_with_distinct_values(n):
    # A hub and n leaves, every node a value of its own: sum(M.M) = 1/4 + 1/(4n)
    # and a zero trace, both through the product (1000) and past its work
    # bound (12000) in time linear in the edges. The product adds n^2 tiny
    # terms one by one, so it may stray from the closed form by ~n^2 ulps.
    g = build(vko.Graph, [(0, i) for i in range(1, n + 1)], c={i: f"v{i}" for i in range(n + 1)})
    s = 0.25 + 0.25 / n
    assert vko.attribute_assortativity_accel(g, "c") == pytest.approx(-s / (1 - s), rel=1e-9)


@pytest.mark.parametrize("n", [6, 150, 300])
def test_every_value_meets_every_value(n):
    # A complete graph with a self-loop at every node and a value of its own on
    # each: every row of the counts holds every value, more distinct values
    # than the first tables hold (numeric: 150, texts: 300 > 256), and both
    # coefficients against the oracles.
    nodes = list(range(n))
    g = build(vko.Graph, [(u, v) for u in nodes for v in nodes if u <= v], nodes,
              v={u: u * u + u for u in nodes}, c={u: f"t{u % (n - 1)}" for u in nodes})
    und, edges = undirected_edges(g)
    vx = [x for u, v in edges for x in (g.nodes[u]["v"], g.nodes[v]["v"])]
    vy = [x for u, v in edges for x in (g.nodes[v]["v"], g.nodes[u]["v"])]
    assert close(vko.numeric_assortativity_coefficient_accel(g, "v"), corr(vx, vy))
    check_attribute_mixing(g, und, edges)


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize("kinds", [
    [3, 7, 250, 999],                 # ints, small and beyond the shared small ints
    [0.5, -2.25, 1e300, -0.0, 0.0],   # floats, both zeros
    [True, False, 1, 2.0],            # bools among the numbers they equal
    [1, 2, 2**63, 4],                 # an int past 64 bits: every value read as stored
    [1, "2.5", "junk", 3.0],          # texts: every value read as stored
])
def test_numeric_values_whatever_order_the_dicts_were_made_in(cls, kinds):
    # 5000 nodes whose dicts were made out of node order (read in address
    # order first, numbers taken as each dict is read) give the bits of the
    # same values in dicts made in node order; a tenth of the nodes hold none.
    rnd = random.Random(len(kinds))
    n = 5000
    edges = [(rnd.randrange(n), rnd.randrange(n)) for _ in range(3 * n)]
    values = {v: rnd.choice(kinds) for v in range(n) if rnd.random() < 0.9}
    shuffled = rnd.sample(range(n), n)
    made = []
    for order in (range(n), shuffled):
        g = build(cls, edges, range(n))
        for v in order:
            if v in values:
                g.nodes[v]["v"] = values[v]
        made.append(vko.numeric_assortativity_coefficient_accel(g, "v").hex())
    assert made[0] == made[1]
    und, pairs = undirected_edges(g)
    if all(type(x) in (int, float, bool) and abs(x) < 2**53 for x in kinds):
        vx = [x for u, v in pairs if u in values and v in values for x in (values[u], values[v])]
        vy = [x for u, v in pairs if u in values and v in values for x in (values[v], values[u])]
        assert close(float.fromhex(made[1]), corr(vx, vy))


# ---- arguments, refusals, live attributes -------------------------------------------------

@pytest.mark.parametrize("call, argument", [
    (lambda g: vko.node_degree_xy_accel(g, x=1), "x"),
    (lambda g: vko.node_degree_xy_accel(g, y=b"in"), "y"),
    (lambda g: vko.node_degree_xy_accel(g, weight=5), "weight"),
    (lambda g: vko.node_degree_xy_accel(g, nodes="ab"), "nodes"),
    (lambda g: vko.node_degree_xy_accel(g, nodes=5), "nodes"),
    (lambda g: vko.attribute_mixing_dict_accel(g, None), "attribute"),
    (lambda g: vko.numeric_assortativity_coefficient_accel(g, 3), "attribute"),
    (lambda g: vko.attribute_assortativity_accel(g, ["c"]), "attribute"),
    (lambda g: vko.attribute_assortativity_coefficient_accel(g, None), "attribute"),
])
@pytest.mark.parametrize("graph", ["not a graph", "graph"])
def test_argument_errors_come_before_the_graph(call, argument, graph):
    g = build(vko.Graph, PATH, c={"a": "r"}) if graph == "graph" else graph
    with pytest.raises(TypeError, match=f"argument '{argument}'"):
        call(g)
    if graph == "graph":
        assert list(g.edges()) == PATH and dict(g.nodes(data=True))["a"] == {"c": "r"}


@pytest.mark.parametrize("fn, args", [
    (vko.node_degree_xy_accel, ()), (vko.degree_mixing_dict_accel, ()), (vko.attribute_mixing_dict_accel, ("c",)),
    (vko.degree_assortativity_coefficient, ()), (vko.degree_assortativity_coefficient_directed, ()),
    (vko.numeric_assortativity_coefficient_accel, ("v",)), (vko.attribute_assortativity_accel, ("c",)),
])
def test_non_graph_refused(fn, args):
    with pytest.raises(TypeError, match="expected Graph, DiGraph, MultiGraph, or MultiDiGraph"):
        fn({"a": 1}, *args)


@pytest.mark.parametrize("cls", CLASSES)
def test_attribute_edits_are_seen_by_the_next_call(cls):
    g = build(cls, [(0, 1), (1, 2), (2, 3)], c={0: "x", 1: "y", 2: "x", 3: "y"}, v={0: 1, 1: 2, 2: 1, 3: 2})
    assert vko.attribute_assortativity_accel(g, "c") == -1.0
    assert vko.numeric_assortativity_coefficient_accel(g, "v") == -1.0
    g.nodes[3]["c"] = "z"
    g.nodes[3]["v"] = 1
    assert ("x", "z") in vko.attribute_mixing_dict_accel(g, "c")
    assert vko.attribute_assortativity_accel(g, "c") != -1.0
    assert vko.numeric_assortativity_coefficient_accel(g, "v") != -1.0
    del g.nodes[0]["c"]
    assert ("", "y") in vko.attribute_mixing_dict_accel(g, "c")


# ---- node values of every kind, read as the store would keep them -------------------------

class Text(str):
    pass


class Whole(int):
    pass


class Index:
    def __index__(self):
        return 7


class Real:
    def __float__(self):
        return 2.5


class Shown:
    def __str__(self):
        return "txt"


class Refused:
    def __str__(self):
        raise ValueError("no text")


class NamedC:
    """A key that is no str but is stored under the name "c"."""
    def __str__(self):
        return "c"


INF = float("inf")

# (value, its text, its number)
ODD_VALUES = [
    (True, "true", 1.0), (False, "false", 0.0),
    (2**70, "1180591620717411300000", float(2**70)),
    (2**64 + 1, "18446744073709552000", float(2**64 + 1)),
    (-2**63, "-9223372036854775808", float(-2**63)),
    (1.0, "1", 1.0), (-0.0, "-0", -0.0), ("2.5", "2.5", 2.5), ("r", "r", 0.0),
    (Text("1"), "1", 1.0), (Whole(3), "3", 3.0), (None, "None", 0.0),
    ({"a": 1}, '{"a":1}', 0.0), ([1, 2], "[1, 2]", 0.0), ((1,), "(1,)", 0.0),
    (Index(), "7", 7.0), (Real(), "2.5", 2.5), (Shown(), "txt", 0.0),
    (NAN, "NaN", NAN), (INF, "inf", INF),
]
ODD_EDGES = [(0, 1), (1, 2), (2, 3), (3, 4), (0, 2)]


def bits(x):
    return struct.pack("<d", x)


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize("value, text, number", ODD_VALUES, ids=[repr(v[0])[:24] for v in ODD_VALUES])
def test_odd_values_read_as_stored(cls, value, text, number):
    g = build(cls, ODD_EDGES, v={0: value, 1: 1.0, 2: 2.0, 3: 4.0, 4: 8.0})
    plain = build(cls, ODD_EDGES, v={0: number, 1: 1.0, 2: 2.0, 3: 4.0, 4: 8.0})
    assert bits(vko.numeric_assortativity_coefficient_accel(g, "v")) == bits(
        vko.numeric_assortativity_coefficient_accel(plain, "v"))
    g = build(cls, [(0, 1)], c={0: value, 1: "r"})
    want = {("r", "r"): 2} if text == "r" else {(text, "r"): 1, ("r", text): 1}
    assert vko.attribute_mixing_dict_accel(g, "c") == want
    assert g.nodes[0]["c"] is value


@pytest.mark.parametrize("entries, text", [
    ([("c", "first"), (NamedC(), "second")], "second"),  # the last key named "c" counts
    ([(NamedC(), 4), ("c", 9)], "9"),
    ([(NamedC(), 4), ("other", 9)], "4"),
    ([(Text("c"), "sub"), ("v", 1)], "sub"),
    ([(5, "five"), ("v", 1)], ""),
])
def test_keys_named_as_stored(entries, text):
    for cls in CLASSES:
        g = build(cls, [(0, 1)], c={1: "r"})
        for k, x in entries:
            g.nodes[0][k] = x
        want = {("r", "r"): 2} if text == "r" else {(text, "r"): 1, ("r", text): 1}
        assert vko.attribute_mixing_dict_accel(g, "c") == want


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize("bad, error", [("\ud800", UnicodeEncodeError), (Refused(), ValueError)])
def test_refused_values(cls, bad, error):
    g = build(cls, [(0, 1)], c={0: bad, 1: "r"}, v={0: 1, 1: 2})
    for fn in (vko.attribute_mixing_dict_accel, vko.attribute_assortativity_accel,
               vko.numeric_assortativity_coefficient_accel):
        with pytest.raises(error):
            fn(g, "c")
    # a value the store could not take under another name is not read
    assert vko.numeric_assortativity_coefficient_accel(g, "v") == -1.0
    assert vko.attribute_mixing_dict_accel(g, "v") == {("1", "2"): 1, ("2", "1"): 1}
    assert g.nodes[0]["c"] is bad and sorted(g.edges()) == [(0, 1)]


class Grower:
    """A key whose text is read by adding an entry to the dict holding it."""
    def __init__(self, d):
        self.d = d

    def __str__(self):
        self.d[f"added {len(self.d)}"] = 1
        return "k"


class Swapper:
    """A key whose text is read by swapping the dict's "c" for a new key (same size)."""
    def __init__(self, d):
        self.d = d

    def __str__(self):
        self.d.pop("c", None)
        self.d["swapped"] = 1
        return "k"


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize("key, text", [(Grower, "dictionary changed size during iteration"),
                                       (Swapper, "dictionary keys changed during iteration")])
def test_node_dict_changed_by_its_own_key(cls, key, text):
    # The dict changes under the read: the walk stops with the module's panic
    # exception (derived from BaseException, so `except Exception` does not
    # catch it), as every dict walk of the module does; the graph is unchanged.
    for fn in (vko.attribute_mixing_dict_accel, vko.attribute_assortativity_accel,
               vko.numeric_assortativity_coefficient_accel):
        g = build(cls, [(0, 1), (1, 2)], c={1: "r", 2: "s"})
        d = g.nodes[0]
        d["c"] = "r"
        d[key(d)] = 1
        with pytest.raises(BaseException) as info:
            fn(g, "c")
        assert not isinstance(info.value, Exception) and str(info.value) == text
        assert sorted(g.nodes()) == [0, 1, 2] and g.number_of_edges() == 2


@pytest.mark.parametrize("cls", CLASSES)
def test_first_refused_value_in_node_order_is_raised(cls):
    # Two texts the store refuses, on nodes whose dicts were made in the
    # other order (the dicts are read in no fixed order): the error is the
    # one of the first of them in node order, as if read node by node.
    nodes = list(range(40))
    g = build(cls, [(u, u + 1) for u in nodes[:-1]], nodes)
    for u in reversed(nodes):
        g.nodes[u]["c"] = "r"
    g.nodes[31]["c"] = "\udc80"
    g.nodes[7]["c"] = "x\ud901"
    for fn in (vko.attribute_mixing_dict_accel, vko.numeric_assortativity_coefficient_accel):
        with pytest.raises(UnicodeEncodeError, match="ud901"):
            fn(g, "c")


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize("seed", [6, 7])
def test_live_values_match_their_plain_copies(cls, seed):
    # Odd values on a seeded graph (nodes without a dict of their own read the
    # store) against the same graph holding each value's plain equivalent.
    rnd = random.Random(seed)
    g = seeded(cls, 40, seed, with_attrs=False)
    plain = seeded(cls, 40, seed, with_attrs=False)
    for v in list(g):
        if rnd.random() < 0.7:
            value, text, number = rnd.choice(ODD_VALUES)
            g.nodes[v]["c"] = value
            g.nodes[v]["v"] = value
            plain.nodes[v]["c"] = text
            plain.nodes[v]["v"] = number
    assert vko.attribute_mixing_dict_accel(g, "c") == vko.attribute_mixing_dict_accel(plain, "c")
    assert bits(vko.attribute_assortativity_accel(g, "c")) == bits(vko.attribute_assortativity_accel(plain, "c"))
    assert bits(vko.numeric_assortativity_coefficient_accel(g, "v")) == bits(
        vko.numeric_assortativity_coefficient_accel(plain, "v"))


@pytest.mark.parametrize("cls", CLASSES)
def test_conversion_code_that_edits_the_graph(cls):
    # A value whose conversion edits a node dict it holds and tries to change
    # the graph: the change is refused, the edit of a later node is seen.
    g = build(cls, [(0, 1), (1, 2), (2, 3)], v={1: 2, 2: 3, 3: 4})
    later = g.nodes[3]
    refused = []

    class Meddler:
        def __float__(self):
            later["v"] = 10.0
            try:
                g.remove_node(3)
            except RuntimeError as e:
                refused.append(str(e))
            return 1.0

    g.nodes[0]["v"] = Meddler()
    plain = build(cls, [(0, 1), (1, 2), (2, 3)], v={0: 1.0, 1: 2, 2: 3, 3: 10.0})
    assert bits(vko.numeric_assortativity_coefficient_accel(g, "v")) == bits(
        vko.numeric_assortativity_coefficient_accel(plain, "v"))
    assert refused and sorted(g.nodes) == [0, 1, 2, 3] and g.number_of_edges() == 3


@pytest.mark.parametrize("cls", [vko.Graph, vko.MultiDiGraph])
def test_value_objects_shared_between_nodes(cls):
    # Thousands of nodes: most hold one of a few value objects (1, 1.0, True
    # and "1" alike), the rest equal values of their own; a conversion that
    # runs code halfway puts fresh objects into later nodes' dicts. Each node
    # reads as the same graph built from fresh objects throughout.
    rnd = random.Random(9)
    n = 3000
    big = 10 ** 12
    pool = [1, 1.0, True, "1", 2.5, "r", big, -big, "long text past the short-string room"]
    g = seeded(cls, n, 9, with_attrs=False)
    plain = seeded(cls, n, 9, with_attrs=False)
    chosen = {v: rnd.choice(pool) if rnd.random() < 0.8 else rnd.randrange(-5, 5) * big for v in range(n)}
    later = [g.nodes[v] for v in list(g)[-50:]]

    class Swapper:
        def __float__(self):
            for d in later:
                d["v"] = float(str(d["v"] if not isinstance(d["v"], str) else 3))
            return 4.0

        def __str__(self):
            return "4"

    for v, x in chosen.items():
        g.nodes[v]["v"] = g.nodes[v]["c"] = x
        plain.nodes[v]["c"] = type(x)(str(x)) if not isinstance(x, bool) else x
    middle = list(g)[n // 2]
    g.nodes[middle]["v"] = Swapper()
    assert vko.attribute_mixing_dict_accel(g, "c") == vko.attribute_mixing_dict_accel(plain, "c")
    assert bits(vko.attribute_assortativity_accel(g, "c")) == bits(vko.attribute_assortativity_accel(plain, "c"))
    for v, x in chosen.items():
        plain.nodes[v]["v"] = float(x) if not isinstance(x, str) else x
    plain.nodes[middle]["v"] = 4.0
    r = vko.numeric_assortativity_coefficient_accel(g, "v")
    for d, p in zip(later, [plain.nodes[v] for v in list(plain)[-50:]]):
        p["v"] = d["v"]
    assert bits(r) == bits(vko.numeric_assortativity_coefficient_accel(plain, "v"))


@pytest.mark.parametrize("k", range(1, 7))
def test_values_changed_by_the_collector_midway(k):
    # Converting an int past 64 bits raises and clears an error inside, which
    # may start the collector; a callback then frees node 0's value and gives
    # node 2 a new str of the same size (which may take the freed address).
    # Each node is read with a value it held, never another node's.
    import gc
    g = vko.Graph()
    g.add_edges_from([(0, 1), (1, 2), (2, 3)])
    g.nodes[0]["c"] = "".join(["A"] * 40)
    g.nodes[1]["c"] = 10**30
    g.nodes[2]["c"] = "".join(["B"] * 40)
    g.nodes[3]["c"] = "D"
    d0, d2 = g.nodes[0], g.nodes[2]
    seen = [0]

    def callback(phase, info):
        if phase == "start":
            seen[0] += 1
            if seen[0] == k:
                d0["c"] = "zero"
                d2["c"] = "".join(["C"] * 40)

    gc.collect()
    old = gc.get_threshold()
    gc.callbacks.append(callback)
    gc.set_threshold(1)
    try:
        try:
            raise KeyError("x")  # an error being handled: new ones are made whole
        except KeyError:
            got = vko.attribute_mixing_dict_accel(g, "c")
    finally:
        gc.set_threshold(*old)
        gc.callbacks.remove(callback)
    node2 = {"B" * 40, "C" * 40}
    assert {a for a, b in got if b == "D"} <= node2
    assert {b for a, b in got if a == "D"} <= node2


def outcome(call):
    try:
        r = call()
    except Exception as e:  # the same refusal either way
        return type(e), str(e)
    return bits(r) if isinstance(r, float) else r


def set_key(key, value):
    def apply(g, d):
        d[key] = value
    return apply


class Editor:
    """A value whose text, once asked for, rewrites "c" in the dicts given."""
    def __init__(self, dicts):
        self.dicts = dicts

    def __str__(self):
        for d in self.dicts:
            d["c"] = "edited"
        return "txt"


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize("oddity", [
    None,
    set_key(5, "x"),             # a key that is not a str: the dict converted whole
    set_key("c", Whole(3)),      # a value of a subclass
    set_key("c", Text("r")),
    set_key("c", 2**70),         # exact, converted with an error made and cleared inside
    set_key("\udc80", 1),        # a key without a UTF-8 text
    set_key("c", [1, 2]),
    lambda g, d: d.__setitem__("c", Editor([g.nodes[u] for u in list(g)[-50:]])),
], ids=["plain", "int key", "int subclass", "str subclass", "big int", "surrogate key", "list", "editing text"])
def test_many_dicts_made_out_of_node_order(cls, oddity):
    # Thousands of live dicts made in another order than the nodes' (so they
    # lie apart from node order in memory) read as the same dicts made in node
    # order; one odd dict, early or late, reads alike too (a value whose text
    # edits later dicts: the edits are seen).
    rnd = random.Random(17)
    n = 5000
    edges = [(rnd.randrange(n), rnd.randrange(n)) for _ in range(3 * n)]
    values = {v: rnd.choice(["r", "s", "t", 7, 2.5, True, None]) for v in range(n)}
    odd_at = {rnd.randrange(n // 10), n - 1 - rnd.randrange(n // 10)}

    def make(order):
        g = build(cls, edges, range(n))
        for v in order:
            d = g.nodes[v]
            if values[v] is not None:
                d["c"] = values[v]
                d["v"] = values[v] if not isinstance(values[v], str) else 1
            if oddity and v in odd_at:
                oddity(g, d)
        return g

    shuffled = list(range(n))
    rnd.shuffle(shuffled)
    g, plain = make(shuffled), make(range(n))
    ids = [id(g.nodes[v]) for v in g]
    back = sum(b < a for a, b in zip(ids, ids[1:]))
    assert n // 8 < back < n - n // 8  # the dicts stand out of node order
    for call in (lambda x: vko.attribute_mixing_dict_accel(x, "c"),
                 lambda x: vko.attribute_assortativity_accel(x, "c"),
                 lambda x: vko.numeric_assortativity_coefficient_accel(x, "v")):
        assert outcome(lambda: call(g)) == outcome(lambda: call(plain))


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize("n, shuffled", [(60, False), (5000, False), (5000, True)])
def test_exact_numbers_read_as_the_store_reads_them(cls, n, shuffled):
    # Exact ints (past 2^53 too), floats and bools, some nodes named through
    # an equal object of another type (1.0 or True for 1), against the same
    # values in dicts that also hold a key which is not a str (so every dict
    # is converted as the store converts it).
    rnd = random.Random(n + shuffled)
    pool = [lambda: rnd.randrange(-50, 50), lambda: rnd.random() * 10 - 5, lambda: rnd.random() < 0.5,
            lambda: 2**53 + rnd.randrange(1, 99), lambda: -2**63, lambda: 2**63 - 1, lambda: -0.0]
    edges = [(rnd.randrange(n), rnd.randrange(n)) for _ in range(3 * n)]
    values = {v: rnd.choice(pool)() for v in range(n) if rnd.random() < 0.9}
    order = list(range(n))
    if shuffled:
        rnd.shuffle(order)
    g, plain = build(cls, edges, range(n)), build(cls, edges, range(n))
    for v in order:
        name = float(v) if v % 3 == 1 else True if v == 1 else v
        d, p = g.nodes[name], plain.nodes[v]
        p[0] = "not a str key"
        if v in values:
            d["v"] = p["v"] = values[v]
        d["other"] = p["other"] = "x"
    r = vko.numeric_assortativity_coefficient_accel(g, "v")
    assert not math.isnan(r) and bits(r) == bits(vko.numeric_assortativity_coefficient_accel(plain, "v"))
