"""The algorithm families on MultiGraph, checked against a plain-Python model.

Each case builds a seeded random MultiGraph (parallel edges, self-loops, int,
str and tuple nodes, endpoints given as 1.0 or True for existing int nodes, a weight
on some parallel edges) and, next to it, a dict-of-dicts model made with
ordinary Python dicts: a row keeps its first parallel edge (and the object the
neighbour was first written as), the weighted model keeps the least weight of
each node pair. The searches over the model are written here.
"""
import heapq
from collections import Counter
import random

import pytest

import quorbel_plexanth._vko as vko
from plexanth.exception import (NodeNotFound, PlexanthError, PlexanthNoPath,
                                PlexanthNotImplemented,
                                PlexanthPointlessConcept, PlexanthUnbounded)

SEEDS = range(40)


class Model:
    def __init__(self):
        self.nodes = {}  # node -> None, first object kept, insertion order
        # node -> {neighbour object as first written: {edge key: weight}}
        self.rows = {}

    @property
    def wrows(self):
        return {u: {v: min(ks.values()) for v, ks in row.items()}
                for u, row in self.rows.items()}

    def add_node(self, n):
        if n not in self.nodes:
            self.nodes[n] = None
            self.rows[n] = {}

    def add_edge(self, u, v, w, key=None):
        self.add_node(u)
        self.add_node(v)
        w = 1 if w is None else w
        for a, b in ((u, v), (v, u)):
            self.rows[a].setdefault(b, {})[key] = w

    def remove_edge(self, u, v, key):
        for a, b in ((u, v),) if u == v else ((u, v), (v, u)):
            row = self.rows[a]
            del row[b][key]
            if not row[b]:
                del row[b]

    def remove_node(self, n):
        for v in list(self.rows[n]):
            if v != n:
                del self.rows[v][n]
        del self.rows[n]
        del self.nodes[n]

    def node_obj(self, n):
        return next(k for k in self.nodes if k == n)

    def bfs(self, s):
        """Discovery order as (parent object, child object) pairs and depths."""
        seen, pairs, dist, queue = {s}, [], {s: 0}, [s]
        for u in queue:
            for v in self.rows[u]:
                if v not in seen:
                    seen.add(v)
                    pairs.append((u, v))
                    dist[v] = dist[u] + 1
                    queue.append(v)
        return pairs, dist

    def dfs(self, roots):
        """Tree edges in discovery order and the nodes in postorder."""
        seen, edges, post = set(), [], []

        def visit(u):
            seen.add(u)
            for v in self.rows[u]:
                if v not in seen:
                    edges.append((u, v))
                    visit(v)
            post.append(u)

        for r in roots:
            if r not in seen:
                visit(r)
        return edges, post

    def simple_paths(self, s, t):
        out = []

        def walk(path):
            for v in self.rows[path[-1]]:
                if v == t:
                    out.append(tuple(path) + (v,))
                elif v not in path:
                    walk(path + [v])

        if s == t:
            return [(s,)]
        walk([s])
        return out

    def dijkstra(self, s):
        dist, heap, count = {}, [(0, 0, s)], 1
        while heap:
            d, _, u = heapq.heappop(heap)
            if u in dist:
                continue
            dist[u] = d
            for v, w in self.wrows[u].items():
                if v not in dist:
                    heapq.heappush(heap, (d + w, count, v))
                    count += 1
        return dist

    def components(self):
        seen, out = set(), []
        for n in self.nodes:
            if n not in seen:
                _, dist = self.bfs(n)
                seen.update(dist)
                out.append([self.node_obj(x) for x in dist])
        return out

    def articulation_points(self):
        base = len(self.components())
        out = set()
        for n in self.nodes:
            m = Model()
            for u in self.nodes:
                if u != n:
                    m.add_node(u)
            for u in m.nodes:
                for v in self.rows[u]:
                    if v != n:
                        m.add_edge(u, v, None, key=0)
            if len(m.components()) > base - (not self.rows[n].keys() - {n}):
                out.add(n)
        return out


def random_pair(seed, connected=False, mutate=False):
    rng = random.Random(seed)
    n = rng.randint(1, 9)
    nodes = [rng.choice([i, i, f"s{i}", ("t", i)]) for i in range(n)]
    rng.shuffle(nodes)
    G, m = vko.MultiGraph(), Model()
    for x in nodes:
        G.add_node(x)
        m.add_node(x)

    def spelled(x):
        # An int node may be written as an equal float or bool later on.
        if isinstance(x, int) and rng.random() < 0.3:
            return True if x == 1 and rng.random() < 0.5 else float(x)
        return x

    pairs, added = [], []
    if connected:
        pairs = [(nodes[i], nodes[rng.randrange(i)]) for i in range(1, n)]
    pairs += [(rng.choice(nodes), rng.choice(nodes)) for _ in range(rng.randint(0, 2 * n))]
    rng.shuffle(pairs)
    for u, v in pairs:
        for _ in range(rng.choice([1, 1, 2, 3])):
            u, v = spelled(u), spelled(v)
            w = rng.choice([None, None, 1, 2, 3, 0.5, 7])
            key = G.add_edge(u, v) if w is None else G.add_edge(u, v, weight=w)
            m.add_edge(u, v, w, key)
            added.append((u, v, key))
    if mutate and added:
        vko.connected_components(G)  # leaves rows of this revision behind
        for u, v, key in rng.sample(added, rng.randint(1, len(added))):
            if u in m.nodes and v in m.nodes and key in m.rows[u].get(v, {}):
                G.remove_edge(u, v, key=key)
                m.remove_edge(u, v, key)
        if len(nodes) > 1 and rng.random() < 0.5:
            x = nodes.pop(rng.randrange(len(nodes)))
            G.remove_node(x)
            m.remove_node(x)
        u, v = rng.choice(nodes), rng.choice(nodes)
        m.add_edge(u, v, 0.25, G.add_edge(u, v, weight=0.25))
    return G, m, nodes


def typed(xs):
    """Make 1, 1.0 and True distinguishable when comparing."""
    if isinstance(xs, tuple):
        return tuple(typed(x) for x in xs)
    return (type(xs).__name__, xs)


def typed_list(xs):
    return [typed(x) for x in xs]


# ---------------------------------------------------------------------------
# Random graphs against the model, one row per family


def check_basic(G, m, nodes, rng):
    n = len(m.nodes)
    pairs = {frozenset((u, v)) for u in m.rows for v in m.rows[u]}
    assert vko.density(G) == (0.0 if n < 2 else 2 * len(pairs) / (n * (n - 1)))
    isolated = [x for x in m.nodes if not m.rows[x]]
    assert typed_list(vko.isolates(G)) == typed_list(isolated)
    assert vko.number_of_isolates(G) == len(isolated)
    u, v = rng.choice(nodes), rng.choice(nodes)
    # u and v themselves are not excluded (a self-loop makes u its own neighbour)
    assert set(vko.common_neighbors(G, u, v)) == m.rows[u].keys() & m.rows[v].keys()
    assert set(vko.non_neighbors(G, u)) == set(m.nodes) - set(m.rows[u]) - {u}


def check_traversal(G, m, nodes, rng):
    s = rng.choice(nodes)
    pairs, _ = m.bfs(s)
    assert typed_list(vko.bfs_edges(G, s)) == typed_list(pairs)
    tree, post = m.dfs([s])
    assert typed_list(vko.dfs_edges(G, s)) == typed_list(tree)
    assert typed_list(vko.dfs_edges(G)) == typed_list(m.dfs(list(m.nodes))[0])
    assert typed_list(vko.dfs_preorder_nodes(G, s)) == typed_list([s] + [v for _, v in tree])
    assert typed_list(vko.dfs_postorder_nodes(G, s)) == typed_list(post)
    successors = {}
    for u, v in tree:
        successors.setdefault(u, []).append(v)
    assert [(typed(u), typed_list(vs)) for u, vs in vko.dfs_successors(G, s).items()] == \
        [(typed(u), typed_list(vs)) for u, vs in successors.items()]
    assert {typed((c, p)) for c, p in vko.dfs_predecessors(G, s).items()} == \
        {typed((m.node_obj(v), m.node_obj(u))) for u, v in tree}
    order = [s] + [v for _, v in pairs]
    assert vko.edge_bfs(G, s) == [(u, v) for u in order for v in m.rows[u]]
    _, dist = m.bfs(s)
    layers = [[x for x in order if dist[x] == d] for d in range(max(dist.values()) + 1)]
    assert vko.bfs_layers(G, s) == layers
    assert vko.descendants_at_distance(G, s, 1) == set(layers[1] if len(layers) > 1 else [])


def check_components(G, m, nodes, rng):
    comps = m.components()
    assert vko.connected_components(G) == [set(c) for c in comps]
    assert vko.number_connected_components(G) == len(comps)
    assert vko.is_connected(G) == (len(comps) == 1)
    s = rng.choice(nodes)
    got = vko.node_connected_component(G, s)
    _, dist = m.bfs(s)
    assert typed_list(got) == typed_list([m.node_obj(x) for x in dist])
    assert set(vko.articulation_points(G)) == m.articulation_points()
    assert vko.is_biconnected(G) == (len(m.nodes) >= 2 and len(comps) == 1
                                     and not m.articulation_points())
    def pieces(skip):
        seen, count = set(), 0
        for root in m.nodes:
            if root not in seen:
                count += 1
                seen.add(root)
                stack = [root]
                while stack:
                    u = stack.pop()
                    for v in m.rows[u]:
                        if v not in seen and {u, v} != skip:
                            seen.add(v)
                            stack.append(v)
        return count

    bridges = {frozenset((u, v)) for u in m.nodes for v in m.rows[u]
               if u != v and pieces({u, v}) > len(comps)}
    assert {frozenset(e) for e in vko.bridges(G)} == bridges
    odd = {x: d % 2 for c in comps for x, d in m.bfs(c[0])[1].items()}
    bipartite = all(odd[u] != odd[v] for u in m.nodes for v in m.rows[u])
    assert vko.is_bipartite(G) == bipartite
    position = {x: i for i, x in enumerate(m.nodes)}
    seen = {}
    for comp in vko.biconnected_components(G):
        comp = list(comp)
        assert [position[x] for x in comp] == sorted(position[x] for x in comp)
        for x in comp:
            seen[x] = seen.get(x, 0) + 1
    assert {x for x, k in seen.items() if k > 1} == m.articulation_points()


def check_dag(G, m, nodes, rng):
    s, t = rng.choice(nodes), rng.choice(nodes)
    pairs, dist = m.bfs(s)
    reached = {typed(v) for _, v in pairs}
    assert {typed(x) for x in vko.descendants(G, s)} == reached
    assert {typed(x) for x in vko.ancestors(G, s)} == reached
    assert vko.has_path(G, s, t) == (t in dist)


def check_unweighted(G, m, nodes, rng):
    s, t = rng.choice(nodes), rng.choice(nodes)
    pairs, dist = m.bfs(s)
    want = [(s, 0)] + [(v, dist[v]) for _, v in pairs]
    assert typed_list(vko.single_source_shortest_path_length(G, s).items()) == typed_list(want)
    cut = vko.single_source_shortest_path_length(G, s, cutoff=1)
    assert cut == {k: d for k, d in dist.items() if d <= 1}
    assert vko.all_pairs_shortest_path_length(G) == {x: m.bfs(x)[1] for x in m.nodes}
    preds = {x: {u for u in m.rows[x] if dist.get(u) == dist[x] - 1} for x in dist}
    assert {x: set(p) for x, p in vko.predecessor(G, s).items()} == preds
    simple = m.simple_paths(s, t)
    assert Counter(map(tuple, vko.all_simple_paths(G, s, t))) == Counter(simple)
    if t in dist:
        shortest = [p for p in simple if len(p) == dist[t] + 1]
        assert Counter(map(tuple, vko.all_shortest_paths(G, s, t))) == Counter(shortest)
        assert vko.shortest_path_length(G, s, t) == dist[t]
        path = vko.shortest_path(G, s, t)
        assert len(path) == dist[t] + 1 and path[0] == s and path[-1] == t
        assert all(b in m.rows[a] for a, b in zip(path, path[1:]))
    else:
        with pytest.raises(PlexanthNoPath):
            vko.shortest_path(G, s, t)


def check_shortest_paths(G, m, nodes, rng):
    s, t = rng.choice(nodes), rng.choice(nodes)
    dist = m.dijkstra(s)
    assert vko.single_source_dijkstra_path_length(G, s) == dist
    assert vko.single_source_bellman_ford_path_length(G, s) == dist
    if t in dist:
        assert vko.dijkstra_path_length(G, s, t) == dist[t]
        assert vko.bellman_ford_path_length(G, s, t) == dist[t]
        wrows = m.wrows
        path = vko.dijkstra_path(G, s, t)
        assert sum(wrows[a][b] for a, b in zip(path, path[1:])) == dist[t]
        length, path = vko.astar_path_length(G, s, t)
        assert length == dist[t] and sum(wrows[a][b] for a, b in zip(path, path[1:])) == length
        length, _, path = vko.bidirectional_dijkstra(G, s, t)
        assert length == dist[t] and path[0] == s and path[-1] == t
        assert sum(wrows[a][b] for a, b in zip(path, path[1:])) == dist[t]
    assert vko.all_pairs_dijkstra_path_length(G) == {x: m.dijkstra(x) for x in m.nodes}
    both = [m.dijkstra(s), m.dijkstra(t)]
    assert vko.multi_source_dijkstra_path_length(G, [s, t]) == {
        x: min(d[x] for d in both if x in d) for x in both[0].keys() | both[1].keys()}


def check_distance(G, m, nodes, rng):
    ecc = {x: max(m.bfs(x)[1].values()) for x in m.nodes}
    assert vko.eccentricity(G) == ecc
    assert typed_list(vko.eccentricity(G)) == typed_list(m.nodes)
    assert vko.diameter(G) == max(ecc.values())
    assert vko.radius(G) == min(ecc.values())
    assert set(vko.center(G)) == {x for x, e in ecc.items() if e == min(ecc.values())}
    assert set(vko.periphery(G)) == {x for x, e in ecc.items() if e == max(ecc.values())}
    n = len(m.nodes)
    hops = {x: sum(m.bfs(x)[1].values()) for x in m.nodes}
    assert set(vko.barycenter(G)) == {x for x, d in hops.items() if d == min(hops.values())}
    if n > 1:
        assert vko.average_shortest_path_length(G) == pytest.approx(sum(hops.values()) / (n * (n - 1)))
        weighted = sum(sum(m.dijkstra(x).values()) for x in m.nodes)
        assert vko.average_shortest_path_length(G, weight="weight") == pytest.approx(weighted / (n * (n - 1)))


FAMILIES = [
    (check_basic, False),
    (check_traversal, False),
    (check_components, False),
    (check_dag, False),
    (check_unweighted, False),
    (check_shortest_paths, False),
    (check_distance, True),
]


@pytest.mark.parametrize("check, connected", FAMILIES, ids=lambda x: getattr(x, "__name__", ""))
def test_family_against_model(check, connected):
    # Mutated graphs (edges and a node removed after a first call) show that
    # the rows a call leaves behind are not read for a later revision.
    for mutate in (False,) if connected else (False, True):
        for seed in SEEDS:
            G, m, nodes = random_pair(seed, connected, mutate)
            check(G, m, nodes, random.Random(seed))


# ---------------------------------------------------------------------------
# Fixed cases where the multigraph answer is pinned


def test_component_in_discovery_order_and_parallel_edges_once():
    G = vko.MultiGraph()
    for u, v in [("s", "x"), ("s", "y"), ("x", "w"), ("y", "z"), ("s", "x")]:
        G.add_edge(u, v)
    assert vko.node_connected_component(G, "s") == ["s", "x", "y", "w", "z"]
    assert vko.bfs_edges(G, "s") == [("s", "x"), ("s", "y"), ("x", "w"), ("y", "z")]
    assert vko.density(G) == 2 * 4 / (5 * 4)


def test_least_weight_parallel_edge_is_read():
    G = vko.MultiGraph()
    G.add_edge("a", "b", weight=5)
    G.add_edge("a", "b", weight=2)
    G.add_edge("a", "b")           # no weight: counts as 1
    G.add_edge("b", "c", weight=4)
    G.add_edge("a", "c", weight=9)
    assert vko.dijkstra_path_length(G, "a", "c") == 5
    assert vko.dijkstra_path(G, "a", "c") == ["a", "b", "c"]
    assert vko.bellman_ford_path_length(G, "a", "c") == 5
    assert vko.shortest_path_length(G, "a", "c") == 1


def test_weight_probes_read_the_first_parallel_edge_path_weight_the_least():
    G = vko.MultiGraph()
    G.add_edge("a", "b")
    G.add_edge("a", "b", weight=-2)
    assert vko.path_weight(G, ["a", "b"], "weight") == -2.0
    # The probes look at the pair's first edge only.
    assert not vko.is_weighted(G)
    assert not vko.is_negatively_weighted(G)
    G = vko.MultiGraph()
    G.add_edge("a", "b", weight=-1)
    G.add_edge("a", "b")
    assert vko.is_weighted(G) and vko.is_negatively_weighted(G)
    assert vko.path_weight(G, ["a", "b"], "weight") == -1.0


@pytest.mark.parametrize("weights, length", [
    ((float("nan"), 3), 3.0),   # a non-finite weight ranks as 1
    ((3, float("nan")), 3.0),
    (("2", 3), 4.0),            # a numeric text ranks as its value
    ((3, "2"), 4.0),
    ((True, 3), 3.0),
    ((0, 3), 2.0),
    ((None, 3), 3.0),           # a None value ranks as 1
])
def test_least_weight_ranking_of_odd_weights(weights, length):
    G = vko.MultiGraph()
    for w in weights:
        G.add_edge("a", "b", weight=w)
    G.add_edge("b", "c", weight=2)
    G.add_edge("a", "c", weight=10)
    assert vko.path_weight(G, ["a", "b", "c"], "weight") == length
    assert vko.dijkstra_path_length(G, "a", "c") == length
    assert vko.bidirectional_dijkstra(G, "a", "c")[0] == length
    assert vko.single_source_bellman_ford_path_length(G, "a")["c"] == length


def test_negative_least_weight_parallel_edge_is_a_negative_cycle():
    G = vko.MultiGraph()
    G.add_edge("a", "b", weight=3)
    G.add_edge("b", "c", weight=2)
    assert vko.bellman_ford_path_length(G, "a", "c") == 5
    assert not vko.negative_edge_cycle(G)
    G.add_edge("a", "b", weight=-1)
    assert vko.negative_edge_cycle(G)
    with pytest.raises(PlexanthUnbounded):
        vko.bellman_ford_path_length(G, "a", "c")


def test_edge_walks_without_edge_keys():
    G = vko.MultiGraph()
    G.add_edge("a", "b")
    G.add_edge("a", "b")
    assert vko.edge_bfs(G, "a") == [("a", "b"), ("b", "a")]
    assert vko.edge_dfs(G, "a") == [("a", "b")]


ERRORS = [
    (lambda G: vko.is_connected(vko.MultiGraph()), PlexanthPointlessConcept,
     "Connectivity is undefined for the null graph."),
    (lambda G: vko.node_connected_component(G, "zz"), NodeNotFound, "Node 'zz' is not in G"),
    (lambda G: vko.bfs_edges(G, "zz"), NodeNotFound, "The node zz is not in the graph."),
    (lambda G: vko.descendants(G, 7), PlexanthError, "The node 7 is not in the graph."),
    (lambda G: vko.dijkstra_path_length(G, "a", 7), NodeNotFound, "Target 7 is not in G"),
    (lambda G: vko.shortest_path_length(G, "zz", "a"), NodeNotFound, "Source 'zz' is not in G"),
    (lambda G: vko.strongly_connected_components(G), PlexanthNotImplemented,
     "strongly_connected_components is not defined for undirected graphs. Use connected_components instead."),
    (lambda G: vko.eccentricity(G), PlexanthError,
     "Found infinite path length because the graph is not connected"),
    (lambda G: vko.common_neighbors(G, "a", "zz"), NodeNotFound, "Node 'zz' is not in G"),
]


def test_graph_being_mutated_is_refused():
    G = vko.MultiGraph()
    G.add_edge(1, 2)
    seen = []

    def edges():
        yield (1, 3)
        for call in (vko.connected_components, vko.eccentricity, vko.density):
            with pytest.raises(TypeError, match="^expected Graph, DiGraph, MultiGraph, or MultiDiGraph$"):
                call(G)
            seen.append(call)
        yield (3, 4)

    G.add_edges_from(edges())
    assert len(seen) == 3
    assert vko.connected_components(G) == [{1, 2, 3, 4}]


@pytest.mark.parametrize("call, exc, text", ERRORS)
def test_error_texts(call, exc, text):
    G = vko.MultiGraph()
    G.add_edge("a", 1)
    G.add_edge("a", 1)
    G.add_node("b")
    with pytest.raises(exc) as info:
        call(G)
    if text is not None:
        assert str(info.value) == text
