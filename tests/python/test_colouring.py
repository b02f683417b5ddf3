"""Greedy colouring: the documented orders and colours, the texts and
refusals, and a Python model of every order (a full rescan at each choice)
checked on seeded random graphs of the four classes."""
import random

import pytest

import quorbel_plexanth._vko as vko
from graph_helpers import canonical_key
from plexanth.exception import PlexanthError

CLASSES = (vko.Graph, vko.DiGraph, vko.MultiGraph, vko.MultiDiGraph)
STRATEGIES = ("largest_first", "smallest_last", "random_sequential", "DSATUR", "saturation_largest_first",
              "connected_sequential", "dsatur", "independent_set", "")


def graph(edges=(), nodes=(), cls=vko.Graph):
    g = cls()
    g.add_nodes_from(nodes)
    g.add_edges_from(edges)
    return g


def items(d):
    return list(d.items())


# ---------------------------------------------------------------------------
# Documented cases


@pytest.mark.parametrize("g, strategy, expected", [
    (graph([(1, 2), (2, 3)]), "largest_first", [(2, 0), (1, 1), (3, 1)]),
    (graph([(1, 2), (2, 3)]), "smallest_last", [(3, 0), (2, 1), (1, 0)]),
    (graph([(0, 1), (0, 2), (0, 3)]), "largest_first", [(0, 0), (1, 1), (2, 1), (3, 1)]),
    # a self-loop counts twice in the largest-first degree and never forces
    # its node off colour 0
    (graph([(1, 2), (3, 3)]), "largest_first", [(3, 0), (1, 0), (2, 1)]),
    (graph([("a", "b"), ("a", "c"), ("c", "c")]), "largest_first", [("c", 0), ("a", 1), ("b", 0)]),
    # and twice in the DSATUR degree tie as well
    (graph([("a", "b"), ("a", "c"), ("c", "c")]), "DSATUR", [("c", 0), ("a", 1), ("b", 0)]),
    (graph([("a", "b"), ("b", "c"), ("c", "a"), ("a", "d")]), "DSATUR",
     [("a", 0), ("b", 1), ("c", 2), ("d", 1)]),
    (graph([("a", "b"), ("b", "c"), ("c", "a"), ("a", "d")]), "saturation_largest_first",
     [("a", 0), ("b", 1), ("c", 2), ("d", 1)]),
    (graph([("c", "x"), ("c", "y")]), "smallest_last", [("y", 0), ("c", 1), ("x", 0)]),
    (graph(nodes=[2, 10, 9]), "connected_sequential", [(10, 0), (2, 0), (9, 0)]),
    (graph(nodes=[2, 10, 9]), "dsatur", [(10, 0), (2, 0), (9, 0)]),
    (graph(nodes=range(1, 11)), "independent_set", [(k, 0) for k in (1, 10, 2, 3, 4, 5, 6, 7, 8, 9)]),
    (graph([(3, 1), (1, 2)]), "random_sequential", [(3, 0), (1, 1), (2, 0)]),
    (graph([(1, 2), (2, 1)], cls=vko.DiGraph), "largest_first", [(1, 0), (2, 1)]),
])
def test_documented_orders(g, strategy, expected):
    assert items(vko.greedy_color(g, strategy)) == expected
    assert items(vko.greedy_color(g, strategy=strategy)) == expected


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize("strategy", STRATEGIES)
def test_empty_graph(cls, strategy):
    assert vko.greedy_color(cls(), strategy) == {}


def test_default_and_random_sequential_stable():
    g = graph([(5, 1), (1, 7), (7, 5), (7, 2)])
    assert items(vko.greedy_color(g)) == items(vko.greedy_color(g, "largest_first"))
    first = items(vko.greedy_color(g, "random_sequential"))
    assert first == items(vko.greedy_color(g, "random_sequential"))
    assert [k for k, _ in first] == list(g.nodes)


def test_strategy_utf8_cannot_encode_is_an_unknown_text():
    # A str holding a lone surrogate names no strategy: it colours in the
    # order of every other unknown text, and is read before the graph.
    g = graph([(10, 2), (2, 9), (9, 1), (1, 10), (9, 3)])
    unknown = items(vko.greedy_color(g, "no such strategy"))
    for strategy in ("\ud800", "largest_first\udcff", "\udc80DSATUR"):
        assert items(vko.greedy_color(g, strategy)) == unknown
        assert items(vko.greedy_color(g, strategy=strategy)) == unknown
    with pytest.raises(TypeError, match="expected Graph, DiGraph, MultiGraph, or MultiDiGraph"):
        vko.greedy_color(None, "\ud800")


@pytest.mark.parametrize("cls", (vko.DiGraph, vko.MultiDiGraph))
@pytest.mark.parametrize("edges, expected", [
    ([(1, 2), (3, 2)], [(2, 0), (1, 1), (3, 1)]),
    ([(1, 2), (2, 3)], [(2, 0), (1, 1), (3, 0)]),
    ([("a", "b"), ("b", "a")], [("a", 0), ("b", 1)]),
    ([], []),
])
def test_directed_documented(cls, edges, expected):
    assert items(vko.greedy_color_directed_accel(graph(edges, cls=cls))) == expected


# ---------------------------------------------------------------------------
# Texts and refusals, each leaving the graph as it was


def state(g):
    return list(g.nodes(data=True)), list(g.edges(data=True))


@pytest.mark.parametrize("call, exc, text", [
    (lambda g: vko.greedy_color(g, None), TypeError, "argument 'strategy': "),
    (lambda g: vko.greedy_color(g, 3), TypeError, "argument 'strategy': "),
    # the strategy is read before the graph
    (lambda g: vko.greedy_color(object(), None), TypeError, "argument 'strategy': "),
    (lambda g: vko.greedy_color([1, 2]), TypeError, "expected Graph, DiGraph, MultiGraph, or MultiDiGraph"),
    (lambda g: vko.greedy_color_directed_accel(g), PlexanthError, "directed graph expected"),
    (lambda g: vko.greedy_color_directed_accel(vko.MultiGraph(g)), PlexanthError, "directed graph expected"),
    (lambda g: vko.greedy_color_directed_accel(None), TypeError,
     "expected Graph, DiGraph, MultiGraph, or MultiDiGraph"),
])
def test_refusals(call, exc, text):
    g = graph([(1, 2, {"w": 1}), (2, 3)])
    before = state(g)
    with pytest.raises(exc) as info:
        call(g)
    assert str(info.value).startswith(text)
    assert state(g) == before


def test_colouring_changes_nothing():
    g = graph([(1, 2), (2, 2), ("x", 1)], cls=vko.MultiDiGraph)
    before = state(g)
    for s in STRATEGIES:
        vko.greedy_color(g, s)
    vko.greedy_color_directed_accel(g)
    assert state(g) == before


# ---------------------------------------------------------------------------
# A rescan model of every order on seeded random graphs


def neighbour_sets(g, directed=False):
    succ = {v: set() for v in g.nodes}
    pred = {v: set() for v in g.nodes}
    for u, v in g.edges():
        succ[u].add(v)
        pred[v].add(u)
        if not directed:
            succ[v].add(u)
    return succ, pred


def model_colouring(nodes, adj, order_fn):
    colour = {}
    for v in order_fn(colour):
        used = {colour[u] for u in adj[v] if u in colour}
        colour[v] = next(c for c in range(len(used) + 1) if c not in used)
        yield v, colour[v]


def model(g, strategy):
    nodes = list(g.nodes)
    adj, _ = neighbour_sets(g)
    key = {v: canonical_key(v) for v in nodes}
    lf_degree = {v: len(adj[v]) + (v in adj[v]) for v in nodes}

    def largest_first(colour):
        return sorted(nodes, key=lambda v: -lf_degree[v])  # stable: ties in node order

    def smallest_last(colour):
        removed, sequence = set(), []
        for _ in nodes:
            best = None
            for v in nodes:
                if v in removed:
                    continue
                d = sum(1 for u in adj[v] if u not in removed)
                if best is None or (d, key[v]) < best[0]:
                    best = ((d, key[v]), v)
            removed.add(best[1])
            sequence.append(best[1])
        return sequence[::-1]

    def dsatur(colour):
        for _ in nodes:
            best = None
            for v in nodes:
                if v in colour:
                    continue
                sat = len({colour[u] for u in adj[v] if u in colour})
                rank = (-sat, -lf_degree[v], key[v])
                if best is None or rank < best[0]:
                    best = (rank, v)
            yield best[1]  # coloured before the next choice

    orders = {
        "largest_first": largest_first,
        "smallest_last": smallest_last,
        "random_sequential": lambda colour: nodes,
        "DSATUR": dsatur,
        "saturation_largest_first": dsatur,
    }
    order = orders.get(strategy, lambda colour: sorted(nodes, key=key.get))
    return list(model_colouring(nodes, adj, order))


def model_directed(g):
    succ, pred = neighbour_sets(g, directed=True)
    nodes = list(g.nodes)
    order = sorted(nodes, key=lambda v: -(len(succ[v]) + len(pred[v])))
    return list(model_colouring(nodes, succ, lambda colour: order))


def random_graph(cls, seed, loops):
    rng = random.Random(seed)
    names = [rng.choice([rng.randrange(200), "n%d" % rng.randrange(200)]) for _ in range(rng.randrange(1, 40))]
    g = cls()
    g.add_nodes_from(names)
    for _ in range(rng.randrange(0, 3 * len(names))):
        u, v = rng.choice(names), rng.choice(names)
        if u != v or loops:
            g.add_edge(u, v)
    return g


def assert_greedy(result, adj):
    """Proper (self-loops aside), each colour the smallest free one."""
    seen = {}
    for v, c in result:
        taken = {seen[u] for u in adj[v] if u in seen}
        assert c not in taken and all(k in taken for k in range(c))
        seen[v] = c


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize("loops", [False, True])
def test_matches_rescan_model(cls, loops):
    for seed in range(12):
        g = random_graph(cls, seed * 2 + loops, loops)
        adj, _ = neighbour_sets(g)
        for strategy in STRATEGIES:
            got = items(vko.greedy_color(g, strategy))
            assert got == model(g, strategy), (seed, strategy)
            assert_greedy(got, adj)
        if g.is_directed():
            got = items(vko.greedy_color_directed_accel(g))
            assert got == model_directed(g), seed
            assert_greedy(got, neighbour_sets(g, directed=True)[0])


@pytest.mark.parametrize("strategy", ["DSATUR", "smallest_last", "largest_first"])
def test_more_than_64_colours_matches_model(strategy):
    rng = random.Random(7)
    nodes = list(range(100))
    rng.shuffle(nodes)
    g = graph([(u, v) for u in nodes for v in nodes if u < v and rng.random() < 0.995], nodes=nodes)
    got = items(vko.greedy_color(g, strategy))
    assert max(c for _, c in got) >= 64
    assert got == model(g, strategy)
