"""Cliques and independent sets: the documented cases and orders, texts and
refusals in check order, refusals that leave the graph as it was, then
oracles on seeded random graphs (brute-force cliques, Python models of the
random draws and of the greedy rules)."""
import itertools
import random

import pytest

import quorbel_plexanth._vko as vko
from plexanth.exception import PlexanthNotImplemented, PlexanthUnfeasible

CLASSES = (vko.Graph, vko.DiGraph, vko.MultiGraph, vko.MultiDiGraph)
NOT_DIRECTED = "not implemented for directed type"


def graph(edges=(), nodes=(), cls=vko.Graph):
    g = cls()
    g.add_nodes_from(nodes)
    g.add_edges_from(edges)
    return g


def state(g):
    return (list(g.nodes(data=True)), sorted(map(repr, g.edges(data=True))))


def weighted_nodes(weights, edges=()):
    g = vko.Graph()
    for n, w in weights:
        g.add_node(n, weight=w)
    g.add_edges_from(edges)
    return g


TWO_TRIANGLES = graph([("a", "b"), ("a", "c"), ("b", "c"), ("b", "d"), ("c", "d")], nodes="abcde")
PATH_ABC = graph([("a", "b"), ("b", "c")])
EMPTY = vko.Graph()


@pytest.mark.parametrize(
    "fn, expected",
    [
        (vko.find_cliques, []),
        (vko.find_cliques_recursive, []),
        (vko.enumerate_all_cliques, []),
        (vko.number_of_cliques, {}),
        (vko.node_clique_number, {}),
        (vko.graph_clique_number, 0),
        (vko.large_clique_size, 0),
        (vko.max_clique, set()),
        (vko.max_weight_clique, ([], 0.0)),
        (vko.clique_removal, (set(), [])),
        (vko.find_cliques_adjacency_sets, {}),
        (vko.maximum_independent_set, set()),
    ],
)
def test_empty_graph(fn, expected):
    assert fn(EMPTY) == expected


def test_empty_graph_clique_graph():
    assert len(vko.make_max_clique_graph(EMPTY)) == 0


@pytest.mark.parametrize(
    "g, fn, expected",
    [
        (graph([(1, 2), (2, 3)]), vko.find_cliques, [[1, 2], [2, 3]]),
        (graph([(9, 10)], nodes=[9, 10, 2]), vko.find_cliques, [[10, 9], [2]]),
        (graph([(9, 10)], nodes=[9, 10, 2]), vko.find_cliques_recursive, [[2], [9, 10]]),
        (graph([("b", "a")]), vko.find_cliques_recursive, [["b", "a"]]),
        (graph([("b", "a")]), vko.find_cliques, [["a", "b"]]),
        (graph([("a", "b"), ("a", "c")], nodes="bac"), vko.find_cliques_recursive, [["a", "c"], ["b", "a"]]),
        (graph([("a", "b"), ("a", "c")], nodes="bac"), vko.find_cliques, [["a", "b"], ["a", "c"]]),
        (graph([(1, 2), (2, 10), (1, 10)]), vko.find_cliques, [[1, 10, 2]]),
        (graph([(1, 2), (2, 10), (1, 10)]), vko.find_cliques_recursive, [[1, 2, 10]]),
        (graph([(1, 2), (2, 10), (1, 10)]), vko.enumerate_all_cliques,
         [[1], [2], [10], [1, 2], [1, 10], [2, 10], [1, 2, 10]]),
        (PATH_ABC, vko.enumerate_all_cliques, [["a"], ["b"], ["c"], ["a", "b"], ["b", "c"]]),
        (TWO_TRIANGLES, vko.find_cliques, [["a", "b", "c"], ["b", "c", "d"], ["e"]]),
        (graph([(1, 1)]), vko.find_cliques, [[1]]),
        (graph([(1, 1)]), vko.enumerate_all_cliques, [[1]]),
        (graph([(1, 1), (1, 2)]), vko.find_cliques, [[1, 2]]),
        (TWO_TRIANGLES, vko.number_of_cliques, {"a": 1, "b": 2, "c": 2, "d": 1, "e": 1}),
        (TWO_TRIANGLES, vko.node_clique_number, {"a": 3, "b": 3, "c": 3, "d": 3, "e": 1}),
        (TWO_TRIANGLES, vko.graph_clique_number, 3),
        (PATH_ABC, vko.node_clique_number, {"a": 2, "b": 2, "c": 2}),
        (graph([(1, 1), (1, 2)]), vko.find_cliques_adjacency_sets, {1: {2}, 2: {1}}),
        # Ramsey and greedy rules on a path, a star and a complete graph.
        (PATH_ABC, vko.clique_removal, ({"a", "c"}, [{"a", "b"}, {"c"}])),
        (PATH_ABC, vko.maximum_independent_set, {"a", "c"}),
        (PATH_ABC, vko.max_clique, {"b", "c"}),
        (PATH_ABC, vko.large_clique_size, 2),
        (graph([("s", x) for x in "pqr"]), vko.maximum_independent_set, {"p", "q", "r"}),
        (graph([("s", x) for x in "pqr"]), vko.max_clique, {"s", "r"}),
        (graph(itertools.combinations("dcba", 2)), vko.maximum_independent_set, {"a"}),
        (graph(itertools.combinations("dcba", 2)), vko.clique_removal, ({"d"}, [set("abcd")])),
        (graph(nodes=[3, 1, 2]), vko.clique_removal, ({1, 2, 3}, [{1}, {2}, {3}])),
    ],
)
def test_documented_cases(g, fn, expected):
    assert fn(g) == expected


def test_complete_graph_independent_set_is_one_node():
    independent, cliques = vko.clique_removal(graph(itertools.combinations("dcba", 2)))
    assert len(independent) == 1 and cliques == [set("abcd")]


@pytest.mark.parametrize(
    "g, nodes, edges",
    [
        (graph([(1, 2), (2, 3), (1, 3)]), ["1,2,3"], []),
        (PATH_ABC, ["str:1:a,str:1:b", "str:1:b,str:1:c"], [("str:1:a,str:1:b", "str:1:b,str:1:c")]),
        (graph(nodes=[5]), [5], []),
        (graph([(1, 2)], nodes=[5]), ["1,2", 5], []),
    ],
)
def test_make_max_clique_graph(g, nodes, edges):
    h = vko.make_max_clique_graph(g)
    assert type(h) is vko.Graph
    assert list(h.nodes) == nodes
    assert [tuple(e) for e in h.edges] == edges


@pytest.mark.parametrize(
    "weights, edges, expected",
    [
        ([(x, None) for x in "abcde"], [("a", "b"), ("a", "c"), ("b", "c"), ("c", "d"), ("c", "e"), ("d", "e")],
         (["a", "b", "c"], 3.0)),
        ([("x", 5), ("y", 3), ("z", 7)], [("x", "y")], (["x", "y"], 8.0)),
        ([("x", 5), ("y", 3), ("z", 9)], [("x", "y")], (["z"], 9.0)),
        ([("x", 0), ("y", 0)], [("x", "y")], ([], 0.0)),
        ([("x", -1), ("y", -2)], [("x", "y")], ([], 0.0)),
        ([("x", "2.5"), ("y", "nope"), ("z", False)], [("x", "y"), ("y", "z"), ("x", "z")], (["x", "y"], 3.5)),  # z adds 0.0: no strict gain
        # A negative candidate does not hide a heavier clique from the bound.
        ([("a", -10), ("b", 5)], [], (["b"], 5.0)),
        ([("a", -10), ("b", 5), ("c", 1)], [("b", "c")], (["b", "c"], 6.0)),
        ([("a", 2), ("b", 2)], [("a", "a")], (["a"], 2.0)),
    ],
)
def test_max_weight_clique(weights, edges, expected):
    g = vko.Graph()
    for n, w in weights:
        if w is None:
            g.add_node(n)
        else:
            g.add_node(n, weight=w)
    g.add_edges_from(edges)
    assert vko.max_weight_clique(g) == expected


def test_max_weight_clique_reads_weights_python_shows():
    g = weighted_nodes([("a", 1), ("b", 1)])
    g.nodes["b"]["weight"] = 4
    assert vko.max_weight_clique(g) == (["b"], 4.0)


def test_max_weight_clique_weight_none_refused_before_graph():
    with pytest.raises(TypeError, match="weight"):
        vko.max_weight_clique("not a graph", weight=None)


UNDIRECTED_ONLY = (
    vko.find_cliques, vko.find_cliques_recursive, vko.enumerate_all_cliques, vko.number_of_cliques,
    vko.node_clique_number, vko.max_weight_clique, vko.make_max_clique_graph, vko.maximal_independent_set,
)


@pytest.mark.parametrize("fn", UNDIRECTED_ONLY + (vko.find_cliques_adjacency_sets,))
@pytest.mark.parametrize("cls", (vko.DiGraph, vko.MultiDiGraph))
def test_directed_refused(fn, cls):
    g = graph([(1, 2)], cls=cls)
    before = state(g)
    with pytest.raises(PlexanthNotImplemented, match=NOT_DIRECTED):
        fn(g)
    assert state(g) == before


def test_adjacency_sets_refuse_multigraph():
    with pytest.raises(PlexanthNotImplemented, match=NOT_DIRECTED):
        vko.find_cliques_adjacency_sets(graph([(1, 2)], cls=vko.MultiGraph))


@pytest.mark.parametrize("cls", CLASSES)
def test_all_class_functions_see_undirected_copy(cls):
    g = graph([(1, 2), (2, 3), (3, 1), (3, 4)], cls=cls)
    assert vko.graph_clique_number(g) == 3
    assert vko.large_clique_size(g) == 3
    assert vko.max_clique(g) == {1, 2, 3}
    assert vko.maximum_independent_set(g) == {1, 4}
    independent, cliques = vko.clique_removal(g)
    assert set().union(*cliques) == {1, 2, 3, 4}


@pytest.mark.parametrize("fn", [vko.find_cliques, vko.graph_clique_number, vko.maximal_independent_set])
def test_not_a_graph(fn):
    with pytest.raises(TypeError, match="expected Graph, DiGraph, MultiGraph, or MultiDiGraph"):
        fn([1, 2])


# ---- maximal_independent_set ----


def model_mis(g, nodes, seed):
    rng = random.Random(seed)
    order = list(g.nodes)
    adj = {u: set(g[u]) for u in order}
    start = list(dict.fromkeys(nodes)) if nodes else [rng.choice(order)]
    result = list(start)
    blocked = set(start).union(*(adj[u] for u in start))
    available = [u for u in order if u not in blocked]
    while available:
        v = rng.choice(available)
        result.append(v)
        blocked |= {v} | adj[v]
        available = [u for u in available if u not in blocked]
    return result


@pytest.mark.parametrize(
    "g, nodes, exc, text",
    [
        (EMPTY, None, IndexError, "Cannot choose from an empty sequence"),
        (EMPTY, [], IndexError, "Cannot choose from an empty sequence"),
        (EMPTY, [1], PlexanthUnfeasible, '["1"] is not a subset of the nodes of G'),
        (graph([(1, 2)]), [1, 99], PlexanthUnfeasible, '["1", "99"] is not a subset of the nodes of G'),
        (graph([(1, 2)]), [1, 2], PlexanthUnfeasible, '["1", "2"] is not an independent set of G'),
        (graph([("x", "x")]), ["x"], PlexanthUnfeasible, '["str:1:x"] is not an independent set of G'),
        (graph([("x", "x")]), None, PlexanthUnfeasible, '["str:1:x"] is not an independent set of G'),
    ],
)
def test_maximal_independent_set_refusals(g, nodes, exc, text):
    before = state(g)
    with pytest.raises(exc) as info:
        vko.maximal_independent_set(g, nodes, seed=1)
    assert str(info.value) == text or info.value.args[0] == text
    assert state(g) == before


@pytest.mark.parametrize("name, quoted", [
    ("a\0b", "a\\u{0}b"),
    ("\x01\x1f\x7f", "\\u{1}\\u{1f}\\u{7f}"),
    ("t\tn\nr\r", "t\\tn\\nr\\r"),
    ('q"b\\', 'q\\"b\\\\'),
    ("it's", "it's"),
])
def test_key_list_text_escapes(name, quoted):
    # each key written as a string literal: NUL and the other controls as \u{hex}
    key = f"str:{len(name)}:{quoted}"
    with pytest.raises(PlexanthUnfeasible) as info:
        vko.maximal_independent_set(EMPTY, [name], seed=1)
    assert str(info.value) == f'["{key}"] is not a subset of the nodes of G'
    with pytest.raises(PlexanthUnfeasible) as info:
        vko.maximal_independent_set(graph([(name, name)]), None, seed=1)
    assert str(info.value) == f'["{key}"] is not an independent set of G'


def test_seed_checked_before_graph():
    with pytest.raises(OverflowError):
        vko.maximal_independent_set("not a graph", seed=-1)
    with pytest.raises(TypeError, match="seed"):
        vko.maximal_independent_set("not a graph", seed="x")


def test_repeated_start_node_once():
    assert vko.maximal_independent_set(graph([(1, 2)]), [1, 1], seed=0) == [1]


@pytest.mark.parametrize("seed", range(6))
def test_path_start_picks_two_or_three(seed):
    assert vko.maximal_independent_set(graph([(0, 1), (1, 2), (2, 3)]), [0], seed=seed) in ([0, 2], [0, 3])


def random_graph(rng, n, p, cls=vko.Graph):
    g = cls()
    g.add_nodes_from(rng.sample(range(3 * n), n))
    nodes = list(g.nodes)
    g.add_edges_from((u, v) for u, v in itertools.combinations(nodes, 2) if rng.random() < p)
    if rng.random() < 0.3:
        g.add_edge(nodes[0], nodes[0])
    return g


@pytest.mark.parametrize("seed", range(12))
def test_maximal_independent_set_matches_random_choice_model(seed):
    rng = random.Random(seed)
    g = random_graph(rng, rng.randint(1, 12), 0.3, rng.choice([vko.Graph, vko.MultiGraph]))
    loops = {u for u in g.nodes if g.has_edge(u, u)}
    free = [u for u in g.nodes if u not in loops]
    for nodes in ([], free[:1]):
        if not nodes and loops:
            continue
        got = vko.maximal_independent_set(g, nodes, seed=seed)
        assert got == model_mis(g, nodes, seed)


@pytest.mark.parametrize("seed, n, p", [(1, 500, 0.004), (2, 333, 0.02), (3, 64, 0.0), (4, 65, 0.5), (5, 129, 0.05)])
def test_maximal_independent_set_on_larger_graphs_matches_model(seed, n, p):
    # Hundreds of picks over long runs of blocked nodes, node order unlike
    # key order.
    rng = random.Random(900 + seed)
    g = vko.Graph()
    g.add_nodes_from(rng.sample(range(3 * n), n))
    g.add_edges_from((u, v) for u, v in itertools.combinations(list(g.nodes), 2) if rng.random() < p)
    assert vko.maximal_independent_set(g, seed=seed) == model_mis(g, None, seed)


def test_unseeded_draws_from_shared_generator():
    g = graph([(0, 1), (1, 2), (2, 3), (3, 4)])
    random.seed(7)
    got = vko.maximal_independent_set(g)
    random.seed(7)
    assert got == model_mis_shared(g)


def model_mis_shared(g):
    order = list(g.nodes)
    adj = {u: set(g[u]) for u in order}
    start = [random.choice(order)]
    result = list(start)
    blocked = set(start) | adj[start[0]]
    available = [u for u in order if u not in blocked]
    while available:
        v = random.choice(available)
        result.append(v)
        blocked |= {v} | adj[v]
        available = [u for u in available if u not in blocked]
    return result


def test_randbelow_out_of_range_is_index_error(monkeypatch):
    class Bad(random.Random):
        def _randbelow(self, n):
            return n

    monkeypatch.setattr(random, "Random", Bad)
    with pytest.raises(IndexError):
        vko.maximal_independent_set(graph([(1, 2)]), seed=1)


# ---- oracles on seeded graphs ----


def brute_cliques(g):
    nodes = [u for u in g.nodes]
    adj = {u: set(g[u]) - {u} for u in nodes}
    pos = {u: i for i, u in enumerate(nodes)}
    out = []
    for k in range(1, len(nodes) + 1):
        for c in itertools.combinations(nodes, k):
            if all(b in adj[a] for a, b in itertools.combinations(c, 2)):
                out.append(list(c))
    maximal = [c for c in out if not any(set(c) < set(d) for d in out)]
    return out, maximal, pos


def key(u):
    return f"str:{len(u.encode())}:{u}" if isinstance(u, str) else str(u)


@pytest.mark.parametrize("seed", range(15))
def test_cliques_against_brute_force(seed):
    rng = random.Random(100 + seed)
    g = random_graph(rng, rng.randint(1, 10), rng.choice([0.3, 0.6]), rng.choice([vko.Graph, vko.MultiGraph]))
    every, maximal, pos = brute_cliques(g)
    ordered = sorted((sorted(c, key=key) for c in maximal), key=lambda c: [key(u) for u in c])
    assert vko.find_cliques(g) == ordered
    recursive = sorted(([u for u in c] for c in maximal), key=lambda c: [key(u) for u in c])
    assert vko.find_cliques_recursive(g) == recursive
    assert vko.enumerate_all_cliques(g) == sorted(every, key=lambda c: (len(c), [pos[u] for u in c]))
    assert vko.number_of_cliques(g) == {u: sum(u in c for c in maximal) for u in g.nodes}
    assert vko.node_clique_number(g) == {u: max(len(c) for c in maximal if u in c) for u in g.nodes}
    assert vko.graph_clique_number(g) == max(map(len, maximal))
    weights = {u: rng.choice([-3, -1, 0, 1, 2, 5, 2.5]) for u in g.nodes}
    for u, w in weights.items():
        g.nodes[u]["weight"] = w
    best = max((sum(weights[u] for u in c) for c in every), default=0.0)
    nodes, total = vko.max_weight_clique(g)
    assert total == pytest.approx(max(best, 0.0))
    assert nodes in every or nodes == []
    assert sum(weights[u] for u in nodes) == pytest.approx(total)


def model_greedy_mis(g):
    alive = set(g.nodes)
    adj = {u: set(g[u]) for u in g.nodes}
    deg = {u: len(adj[u]) for u in g.nodes}
    chosen = []
    while alive:
        v = min(alive, key=lambda u: (deg[u], key(u).encode()))
        chosen.append(v)
        removed = [v] + [x for x in adj[v] if x in alive and x != v]
        alive -= set(removed)
        for y in removed:
            for z in adj[y]:
                if z in alive:
                    deg[z] -= 1
    return set(chosen)


@pytest.mark.parametrize("seed", range(15))
def test_approximations_are_sound(seed):
    rng = random.Random(300 + seed)
    cls = rng.choice(CLASSES)
    g = random_graph(rng, rng.randint(1, 14), rng.choice([0.2, 0.5]), cls)
    u = vko.Graph()
    u.add_nodes_from(g.nodes)
    u.add_edges_from(g.edges)
    adj = {x: set(u[x]) - {x} for x in u.nodes}
    independent, cliques = vko.clique_removal(g)
    assert sorted(map(key, (x for c in cliques for x in c))) == sorted(map(key, u.nodes))
    for c in cliques:
        assert all(b in adj[a] for a, b in itertools.combinations(c, 2))
    assert all(b not in adj[a] for a, b in itertools.combinations(independent, 2))
    greedy = vko.maximum_independent_set(g)
    assert greedy == model_greedy_mis(u)
    assert all(b not in adj[a] for a, b in itertools.combinations(greedy, 2))
    clique = vko.max_clique(g)
    assert all(b in adj[a] for a, b in itertools.combinations(clique, 2))
    assert vko.large_clique_size(g) == len(clique)
    if cls in (vko.Graph, vko.MultiGraph):
        loops = {x for x in u.nodes if u.has_edge(x, x)}
        free = [x for x in u.nodes if x not in loops][:1]
        if free:
            mis = vko.maximal_independent_set(g, free, seed=seed)
            assert all(b not in adj[a] for a, b in itertools.combinations(mis, 2))
            assert all(x in mis or adj[x] & set(mis) for x in u.nodes)


def test_deep_inputs_do_not_exhaust_the_stack():
    n = 3000
    g = graph(nodes=range(n))
    independent, cliques = vko.clique_removal(graph(nodes=range(300)))
    assert len(independent) == 300 and len(cliques) == 300
    big = graph(itertools.combinations(range(150), 2))
    assert vko.graph_clique_number(big) == 150
    assert vko.max_weight_clique(big) == (list(range(150)), 150.0)
    assert vko.find_cliques_recursive(big) == [list(range(150))]
    assert len(vko.find_cliques(g)) == n


def test_self_loop_on_node_joined_to_all():
    g = graph([(0, 0), (0, 1), (0, 2)])
    assert vko.maximum_independent_set(g) == {1, 2}


def model_maximal_cliques(g):
    """Maximal cliques by a plain pivoting search over Python sets."""
    adj = {u: set(g[u]) - {u} for u in g.nodes}
    out = []

    def expand(r, p, x):
        if not p and not x:
            out.append(r)
            return
        pivot = max(p | x, key=lambda u: len(p & adj[u]))
        for v in list(p - adj[pivot]):
            expand(r + [v], p & adj[v], x & adj[v])
            p.remove(v)
            x.add(v)

    expand([], set(adj), set())
    return out


@pytest.mark.parametrize(
    "seed, sizes, cls",
    [
        (0, (63, 64), vko.Graph),
        (1, (64, 65), vko.Graph),
        (2, (65, 66, 20), vko.Graph),
        (3, (70, 40, 62), vko.MultiGraph),
        (4, (100,), vko.Graph),
        (5, (), vko.Graph),
    ],
)
def test_cliques_around_one_word_frames(seed, sizes, cls):
    # Planted cliques of about 64 nodes, overlapping, in a sparse random
    # graph of 240 nodes: frames on both sides of 64 candidates and excluded.
    rng = random.Random(700 + seed)
    names = rng.sample(range(1000), 240)
    g = cls()
    g.add_nodes_from(names)
    for size in sizes:
        g.add_edges_from(itertools.combinations(rng.sample(names, size), 2))
    g.add_edges_from((u, v) for u, v in itertools.combinations(names, 2) if rng.random() < 0.04)
    g.add_edge(names[0], names[0])
    maximal = model_maximal_cliques(g)
    pos = {u: i for i, u in enumerate(g.nodes)}
    assert vko.find_cliques(g) == sorted((sorted(c, key=key) for c in maximal), key=lambda c: [key(u) for u in c])
    by_position = sorted((sorted(c, key=pos.__getitem__) for c in maximal), key=lambda c: [key(u) for u in c])
    assert vko.find_cliques_recursive(g) == by_position
    assert vko.number_of_cliques(g) == {u: sum(u in c for c in maximal) for u in g.nodes}
    assert vko.node_clique_number(g) == {u: max(len(c) for c in maximal if u in c) for u in g.nodes}
    assert vko.graph_clique_number(g) == max(map(len, maximal))
