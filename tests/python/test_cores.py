"""Core numbers, the k-core family, k-trusses, onion layers and k-clique
communities: the documented cases as tables, the result graphs' attributes,
policy and refusals, argument checks in order with the graph left as it was,
then oracles on seeded graphs with shuffled insertion (brute-force peeling,
repeated edge removal, a sort-per-pass onion model, brute-force maximal
cliques percolated)."""
import itertools
import random

import pytest

import quorbel_plexanth._vko as vko
from plexanth.exception import PlexanthError, PlexanthNotImplemented

SELF_LOOPS = (
    "Input graph has self loops which is not permitted; "
    "Consider using G.remove_edges_from(pz.selfloop_edges(G))."
)
CORE_ENTRIES = (vko.core_number, vko.core_number_selfloopscan_ab)
SELECTIONS = (vko.k_core_accel, vko.k_crust_accel, vko.k_shell_accel, vko.k_corona_accel)


def graph(edges=(), nodes=(), cls=vko.Graph):
    g = cls()
    g.add_nodes_from(nodes)
    g.add_edges_from(edges)
    return g


def state(g):
    return (list(g.nodes(data=True)), list(map(repr, g.edges(data=True))), vko.decision_records(g))


def shape(h):
    return list(h.nodes), list(h.edges)


PENDANT = graph([("a", "b"), ("b", "c"), ("a", "c"), ("c", "d")], nodes="abcd")


# ---- core numbers ----

@pytest.mark.parametrize("fn", CORE_ENTRIES)
@pytest.mark.parametrize(
    "g, expected",
    [
        (graph(), {}),
        (graph(nodes="x"), {"x": 0}),
        (PENDANT, {"a": 2, "b": 2, "c": 2, "d": 1}),
        (graph([(3, 2), (1, 2)], nodes=[3, 1, 2]), {3: 1, 1: 1, 2: 1}),
        (graph([("a", "b"), ("b", "a")], cls=vko.DiGraph), {"a": 1, "b": 1}),
    ],
)
def test_core_number_cases(fn, g, expected):
    got = fn(g)
    assert got == expected and list(got) == list(expected)


@pytest.mark.parametrize("fn", CORE_ENTRIES)
@pytest.mark.parametrize(
    "g, exc, text",
    [
        (graph([(1, 2), (2, 2)]), PlexanthNotImplemented, SELF_LOOPS),
        (graph([(1, 2), (2, 2)], cls=vko.DiGraph), PlexanthNotImplemented, SELF_LOOPS),
        (graph([(1, 2)], cls=vko.MultiGraph), PlexanthNotImplemented, "not implemented for multigraph type"),
        (graph([(1, 1)], cls=vko.MultiDiGraph), PlexanthNotImplemented, "not implemented for multigraph type"),
        (42, TypeError, "expected Graph, DiGraph, MultiGraph, or MultiDiGraph"),
    ],
)
def test_core_number_refusals(fn, g, exc, text):
    before = state(g) if not isinstance(g, int) else None
    with pytest.raises(exc) as info:
        fn(g)
    assert str(info.value) == text
    if before is not None:
        assert state(g) == before


# ---- k-core, k-crust, k-shell, k-corona ----

LOOP_ONLY = graph([("s", "s")], nodes=["s", "t"])
ISOLATED = graph(nodes=[1, 2, 3])
TRIANGLE = graph([(1, 2), (2, 3), (1, 3)])


@pytest.mark.parametrize(
    "fn, g, k, nodes, edges",
    [
        (vko.k_core_accel, graph(), None, [], []),
        (vko.k_shell_accel, graph(), None, [], []),
        (vko.k_crust_accel, graph(), None, [], []),
        (vko.k_core_accel, ISOLATED, None, [1, 2, 3], []),
        (vko.k_shell_accel, ISOLATED, None, [1, 2, 3], []),
        (vko.k_crust_accel, ISOLATED, None, [], []),
        (vko.k_crust_accel, ISOLATED, 0, [1, 2, 3], []),
        (vko.k_corona_accel, ISOLATED, 0, [1, 2, 3], []),
        (vko.k_core_accel, PENDANT, None, list("abc"), [("a", "b"), ("a", "c"), ("b", "c")]),
        (vko.k_crust_accel, PENDANT, None, ["d"], []),
        (vko.k_shell_accel, PENDANT, None, list("abc"), [("a", "b"), ("a", "c"), ("b", "c")]),
        (vko.k_shell_accel, PENDANT, 1, ["d"], []),
        (vko.k_corona_accel, PENDANT, 2, list("abc"), [("a", "b"), ("a", "c"), ("b", "c")]),
        (vko.k_corona_accel, PENDANT, 1, ["d"], []),
        (vko.k_core_accel, TRIANGLE, 5, [], []),
        (vko.k_shell_accel, TRIANGLE, 5, [], []),
        (vko.k_crust_accel, TRIANGLE, 5, [1, 2, 3], [(1, 2), (1, 3), (2, 3)]),
        (vko.k_core_accel, graph([(1, 2), (2, 2)]), 0, [1, 2], [(1, 2), (2, 2)]),
        # a self-loop counts 2 and is never peeled
        (vko.k_core_accel, LOOP_ONLY, 2, ["s"], [("s", "s")]),
        (vko.k_core_accel, graph([("a", "b"), ("a", "a")]), 2, ["a"], [("a", "a")]),
        # reference edge order, lower-index end first
        (vko.k_core_accel, graph([(3, 1), (1, 2)], nodes=[1, 2, 3]), 1, [1, 2, 3], [(1, 3), (1, 2)]),
        (vko.k_core_accel, graph([("c", "a"), ("b", "a")], nodes="abc"), None, list("abc"), [("a", "c"), ("a", "b")]),
        (vko.k_core_accel, graph([("a", "b"), ("b", "a")], cls=vko.DiGraph), 2, [], []),
        (vko.k_core_accel, graph([("a", "b"), ("b", "a")], cls=vko.DiGraph), None, ["a", "b"], [("a", "b")]),
        (vko.k_core_accel, graph([(1, 2), (1, 2), (2, 3)], cls=vko.MultiGraph), 1, [1, 2, 3], [(1, 2), (2, 3)]),
    ],
)
def test_selection_cases(fn, g, k, nodes, edges):
    before = state(g)
    h = fn(g, k) if k is not None or fn is not vko.k_corona_accel else fn(g)
    assert type(h) is vko.Graph
    assert shape(h) == (nodes, edges)
    assert [type(n) for n in h] == [type(n) for n in nodes]
    assert state(g) == before


def test_result_graph_carries_the_dicts_python_shows_as_independent_copies():
    g = graph([(3, 1), (1, 2)], nodes=[1, 2, 3])
    g.graph["name"] = "src"
    g.nodes[2]["size"] = 7
    g[1][3]["w"] = [1]
    h = vko.k_core_accel(g, 1)
    assert list(h.nodes(data=True)) == [(1, {}), (2, {"size": 7}), (3, {})]
    assert list(h.edges(data=True)) == [(1, 3, {"w": [1]}), (1, 2, {})]
    assert h.graph == {}
    # New dicts holding the same value objects, as Graph.subgraph makes them.
    assert h[1][3]["w"] is g[1][3]["w"]
    h.nodes[2]["size"] = 8
    h[1][3]["w"] = None
    h[1][2]["x"] = 1
    assert g.nodes[2] == {"size": 7} and g[1][3] == {"w": [1]} and g[1][2] == {}


@pytest.mark.parametrize("fn", SELECTIONS)
def test_refused_edge_raises_and_changes_nothing(fn):
    g = graph([(1, 2), (2, 3), (1, 3)])
    g[3][1]["__vko_incompatible_x"] = 1
    before = state(g)
    with pytest.raises(PlexanthError, match="^operation `add_edge` failed closed: incompatible edge metadata$"):
        fn(g, 2)
    assert state(g) == before


def test_result_policy_is_the_sources_without_its_own_insertions():
    g = graph([(1, 2), (2, 3), (1, 3), (3, 4)])
    records = vko.decision_records(g)
    assert records
    for fn in SELECTIONS:
        h = fn(g, 2)
        assert vko.decision_records(h) == records
    assert vko.decision_records(g) == records


# ---- k-truss ----

@pytest.mark.parametrize(
    "g, k, nodes, edges",
    [
        (graph(), 3, [], []),
        (graph([(2, 1), (3, 3)], nodes=[3, 2, 1, 4]), 0, [3, 2, 1, 4], [(3, 3), (2, 1)]),
        (graph([(2, 1), (3, 3)], nodes=[3, 2, 1, 4]), 1, [3, 2, 1, 4], [(3, 3), (2, 1)]),
        (graph([(2, 1), (3, 3)], nodes=[3, 2, 1, 4]), 2, [1, 2], [(1, 2)]),
        (PENDANT, 3, list("abc"), [("a", "b"), ("a", "c"), ("b", "c")]),
        (graph([("a", "b"), ("b", "c"), ("a", "c")]), 4, [], []),
        (graph(itertools.combinations("dcba", 2)), 4, list("abcd"), list(itertools.combinations("abcd", 2))),
        (graph([(2, 10)]), 2, [10, 2], [(10, 2)]),
        (graph([("aaa", "zz")]), 2, ["zz", "aaa"], [("zz", "aaa")]),
        (graph([(1, "a")]), 2, [1, "a"], [(1, "a")]),
    ],
)
def test_k_truss_cases(g, k, nodes, edges):
    got = vko.k_truss_accel(g, k)
    assert got == {"nodes": nodes, "edges": edges} and list(got) == ["nodes", "edges"]


# ---- onion layers ----

@pytest.mark.parametrize(
    "g, expected",
    [
        (graph(), {}),
        (graph(nodes="cab"), {"c": 1, "a": 1, "b": 1}),
        (graph([("s", "s"), ("a", "b")], nodes="sab"), {"s": 1, "a": 2, "b": 2}),
        (graph([("a", "b"), ("b", "c")]), {"a": 1, "c": 1, "b": 2}),
        (graph([("a", "b"), ("b", "c"), ("a", "c"), ("a", "d")]), {"d": 1, "a": 2, "b": 2, "c": 2}),
        (graph([("a", "b"), ("b", "c"), ("a", "c"), ("a", "d")], nodes="abcdz"), {"z": 1, "d": 2, "a": 3, "b": 3, "c": 3}),
        (graph([("a", "b"), ("b", "a")], cls=vko.DiGraph), {"a": 1, "b": 1}),
    ],
)
def test_onion_layer_cases(g, expected):
    got = vko.onion_layers_accel(g)
    assert got == expected and list(got) == list(expected)


# ---- k-clique communities ----

@pytest.mark.parametrize(
    "g, k, expected",
    [
        (PENDANT, 0, []),
        (PENDANT, 1, []),
        (graph([(1, 2), (2, 3), (5, 6)], nodes=[9, 1, 2, 3, 5, 6]), 2, [{1, 2, 3}, {5, 6}]),
        (graph([("a", "b"), ("a", "c"), ("b", "c"), ("b", "d"), ("c", "d")]), 3, [set("abcd")]),
        (graph([("a", "b"), ("a", "c"), ("b", "c"), ("c", "d"), ("c", "e"), ("d", "e")]), 3, [set("abc"), set("cde")]),
        (graph([("x", "y"), ("y", "z"), ("x", "z"), ("a", "b"), ("b", "c"), ("a", "c")]), 3, [set("abc"), set("xyz")]),
        (PENDANT, 4, []),
        (graph([("a", "b"), ("b", "c"), ("c", "a")], cls=vko.DiGraph), 3, [set("abc")]),
        (graph([("a", "b"), ("b", "c"), ("c", "a"), ("a", "a")]), 3, [set("abc")]),
    ],
)
def test_k_clique_community_cases(g, k, expected):
    got = vko.k_clique_communities_accel(g, k)
    assert all(type(c) is frozenset for c in got)
    assert got == [frozenset(c) for c in expected]


# ---- arguments ----

@pytest.mark.parametrize(
    "call, exc, text",
    [
        (lambda: vko.k_core_accel("no graph", -1), OverflowError, None),
        (lambda: vko.k_shell_accel("no graph", 1.5), TypeError, "argument 'k'"),
        (lambda: vko.k_corona_accel("no graph", None), TypeError, "argument 'k'"),
        (lambda: vko.k_truss_accel("no graph", None), TypeError, "argument 'k'"),
        (lambda: vko.k_clique_communities_accel("no graph", -2), OverflowError, None),
        (lambda: vko.k_truss_accel("no graph", 3), TypeError, "expected Graph, DiGraph, MultiGraph, or MultiDiGraph"),
        (lambda: vko.onion_layers_accel("no graph"), TypeError, "expected Graph, DiGraph, MultiGraph, or MultiDiGraph"),
        (lambda: vko.k_corona_accel(PENDANT), TypeError, None),
        (lambda: vko.k_truss_accel(g=PENDANT), TypeError, None),
    ],
)
def test_argument_errors_k_before_g(call, exc, text):
    with pytest.raises(exc) as info:
        call()
    if text:
        assert text in str(info.value)


def test_keywords():
    assert shape(vko.k_core_accel(k=2, g=PENDANT)) == shape(vko.k_core_accel(PENDANT, 2))
    assert vko.k_truss_accel(k=3, g=PENDANT) == vko.k_truss_accel(PENDANT, 3)
    assert vko.k_clique_communities_accel(k=3, g=PENDANT) == [frozenset("abc")]
    assert vko.core_number(g=PENDANT) == vko.onion_layers_accel(g=PENDANT) | {"a": 2, "b": 2, "c": 2, "d": 1}


# ---- oracles on seeded graphs ----

def random_graph(seed, loops):
    rnd = random.Random(seed)
    n = rnd.randint(1, 14)
    p = rnd.choice((0.15, 0.3, 0.5, 0.8))
    pairs = [(u, v) for u in range(n) for v in range(u + (0 if loops else 1), n) if rnd.random() < (p if u != v else 0.2)]
    nodes = list(range(n))
    rnd.shuffle(nodes)
    rnd.shuffle(pairs)
    return graph([(v, u) if rnd.random() < 0.5 else (u, v) for u, v in pairs], nodes=nodes)


def neighbour_map(g):
    return {u: {v for v in g[u] if v != u} for u in g}


def brute_cores(g):
    loops = {u for u in g if u in g[u]}
    core = dict.fromkeys(g, 0)
    for k in range(1, 2 * len(g) + 2):
        alive = set(g)
        while True:
            drop = {u for u in alive if len(set(g[u]) & alive - {u}) + 2 * (u in loops) < k}
            if not drop:
                break
            alive -= drop
        for u in alive:
            core[u] = k
    return core


SEEDS = range(60)


@pytest.mark.parametrize("seed", SEEDS)
def test_core_numbers_and_selections_match_brute_force(seed):
    g = random_graph(seed, loops=True)
    core = brute_cores(g)
    if all(u not in g[u] for u in g):
        assert vko.core_number(g) == core and list(vko.core_number(g)) == list(g)
    top = max(core.values(), default=0)
    order = list(g)
    for fn, k in [(f, k) for f in SELECTIONS for k in range(top + 2)] + [(f, None) for f in SELECTIONS[:3]]:
        kk = k
        if k is None:
            kk = top - 1 if fn is vko.k_crust_accel else top
        rule = {
            vko.k_core_accel: lambda u: core[u] >= kk,
            vko.k_crust_accel: lambda u: core[u] <= kk,
            vko.k_shell_accel: lambda u: core[u] == kk,
            vko.k_corona_accel: lambda u: core[u] == kk and sum(core[w] >= kk for w in g[u]) == kk,
        }[fn]
        keep = [u for u in order if rule(u)] if kk >= 0 else []
        edges = [(u, v) for u, v in g.edges() if u in keep and v in keep]
        assert shape(fn(g, k)) == (keep, edges), (fn.__name__, k)


@pytest.mark.parametrize("seed", range(24))
def test_core_numbers_after_removals_and_insertions_match_brute_force(seed):
    # Removals leave holes in the adjacency rows and move rows around;
    # core_number peels those rows in place.
    rnd = random.Random(seed)
    n = 12 if seed % 2 else 60
    g = graph([(u, v) for u in range(n) for v in range(u + 1, n) if rnd.random() < 0.25], nodes=range(n))
    g.remove_edges_from(rnd.sample(list(g.edges()), g.number_of_edges() // 3))
    g.remove_nodes_from(rnd.sample(list(g), n // 4))
    left = list(g)
    g.add_edges_from((rnd.choice(left), rnd.choice(left)) for _ in range(n))
    g.remove_edges_from([(u, u) for u in left])
    g.add_node(n)
    core = vko.core_number(g)
    assert core == brute_cores(g) and list(core) == list(g)


def test_directed_graph_is_seen_undirected():
    for seed in range(10):
        u = random_graph(seed, loops=False)
        d = graph([e[::-1] if i % 2 else e for i, e in enumerate(u.edges())], nodes=list(u), cls=vko.DiGraph)
        assert vko.core_number(d) == vko.core_number(u)
        assert vko.onion_layers_accel(d) == vko.onion_layers_accel(u)
        assert vko.k_truss_accel(d, 3) == vko.k_truss_accel(u, 3)


def truss_model(g, k):
    nbrs = neighbour_map(g)
    if k >= 2:
        while True:
            drop = [(u, v) for u in nbrs for v in nbrs[u] if len(nbrs[u] & nbrs[v]) < k - 2]
            if not drop:
                break
            for u, v in drop:
                nbrs[u].discard(v)
    key = str
    nodes = sorted((u for u in nbrs if nbrs[u]), key=key)
    edges = sorted(((u, v) for u in nbrs for v in nbrs[u] if key(u) < key(v)), key=lambda e: (key(e[0]), key(e[1])))
    return {"nodes": nodes, "edges": edges}


def onion_model(g):
    nbrs = neighbour_map(g)
    index = {u: i for i, u in enumerate(g)}
    deg = {u: len(nbrs[u]) for u in g}
    out = {u: 1 for u in g if deg[u] == 0}
    alive = [u for u in g if deg[u]]
    layer, core = (2 if out else 1), 1
    while alive:
        core = max(core, min(deg[u] for u in alive))
        this = sorted((u for u in alive if deg[u] <= core), key=lambda u: (deg[u], index[u]))
        for u in this:
            out[u] = layer
        alive = [u for u in alive if u not in out]
        for u in this:
            for w in nbrs[u]:
                if w not in out:
                    deg[w] -= 1
        layer += 1
    return out


def communities_model(g, k):
    if k < 2:
        return []
    nbrs = neighbour_map(g)
    nodes = list(g)
    cliques = []
    for r in range(1, len(nodes) + 1):
        for c in itertools.combinations(nodes, r):
            if all(b in nbrs[a] for a, b in itertools.combinations(c, 2)):
                cliques.append(set(c))
    maximal = [c for c in cliques if not any(c < d for d in cliques)]
    kept = sorted((sorted(map(str, c)) for c in maximal if len(c) >= k))
    groups, seen = [], set()
    for i in range(len(kept)):
        if i in seen:
            continue
        seen.add(i)
        todo, members = [i], set()
        while todo:
            c = todo.pop()
            members |= set(kept[c])
            for j in range(len(kept)):
                if j not in seen and len(set(kept[c]) & set(kept[j])) >= k - 1:
                    seen.add(j)
                    todo.append(j)
        groups.append(frozenset(int(m) for m in members))
    return groups


@pytest.mark.parametrize("seed", SEEDS)
def test_truss_onion_and_communities_match_models(seed):
    g = random_graph(seed, loops=True)
    for k in range(6):
        assert vko.k_truss_accel(g, k) == (truss_model(g, k) if k >= 2 else {"nodes": list(g), "edges": list(g.edges())})
    got = vko.onion_layers_accel(g)
    assert list(got.items()) == sorted(onion_model(g).items(), key=lambda kv: list(got).index(kv[0]))
    assert got == onion_model(g)
    if len(g) <= 11:
        for k in range(2, 5):
            assert vko.k_clique_communities_accel(g, k) == communities_model(g, k)
