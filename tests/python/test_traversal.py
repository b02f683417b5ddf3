"""Breadth-first and depth-first traversals over Graph and DiGraph: the
documented orders, the objects that come back, errors in check order, the
lock released during a walk, and independent oracles on seeded random
graphs (scipy for reachability and depths, a recursive search for the
depth-first orders)."""
import random
import re

import numpy as np
import pytest
from scipy.sparse import csr_matrix
from scipy.sparse.csgraph import breadth_first_order, shortest_path

import quorbel_plexanth._vko as vko
from plexanth.exception import NodeNotFound, PlexanthError

from graph_helpers import progress_beside


def graph(edges=(), nodes=(), cls=vko.Graph):
    g = cls()
    g.add_nodes_from(nodes)
    g.add_edges_from(edges)
    return g


def digraph(edges=(), nodes=()):
    return graph(edges, nodes, vko.DiGraph)


def tree_of(t):
    """(nodes, edges) of a result DiGraph, in its own order."""
    return list(t._native_node_keys()), list(t._native_edges_no_data())


CLASSES = [vko.Graph, vko.DiGraph]
SQUARE = [(0, 2), (0, 1), (1, 3), (2, 3)]


# ---------------------------------------------------------------------------
# breadth-first


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize(
    "kwargs, expected",
    [
        ({}, [(0, 2), (0, 1), (2, 3)]),
        ({"depth_limit": 1}, [(0, 2), (0, 1)]),
        ({"depth_limit": 0}, []),
        ({"depth_limit": True}, [(0, 2), (0, 1)]),
        ({"depth_limit": None}, [(0, 2), (0, 1), (2, 3)]),
        ({"sort_neighbors": sorted}, [(0, 2), (0, 1), (2, 3)]),
    ],
)
def test_bfs_edges_follows_row_order(cls, kwargs, expected):
    g = graph(SQUARE, cls=cls)
    result = vko.bfs_edges(g, 0, **kwargs)
    assert type(result) is list
    assert result == expected


def test_bfs_edges_reverse_and_self_loop():
    d = digraph([("a", "b"), ("c", "a")])
    assert vko.bfs_edges(d, "a") == [("a", "b")]
    assert vko.bfs_edges(d, "a", reverse=True) == [("a", "c")]
    g = graph([("a", "b"), ("c", "a")])
    assert vko.bfs_edges(g, "a", reverse=True) == vko.bfs_edges(g, "a")
    assert vko.bfs_edges(graph([(5, 5)]), 5) == []
    assert vko.bfs_edges(graph(nodes=[7]), 7) == []


def test_bfs_tree():
    g = graph(SQUARE)
    g.add_edge(0, 2, weight=3)
    t = vko.bfs_tree(g, 0)
    assert type(t) is vko.DiGraph
    assert tree_of(t) == ([0, 2, 1, 3], [(0, 2), (0, 1), (2, 3)])
    assert tree_of(vko.bfs_tree(g, 0, depth_limit=0)) == ([0], [])
    d = digraph([("a", "b"), ("c", "a")])
    assert tree_of(vko.bfs_tree(d, "a", reverse=True)) == (["a", "c"], [("a", "c")])
    # The tree carries no attributes.
    assert vko.bfs_tree(g, 0)._native_edges_with_data() == [(0, 2, {}), (0, 1, {}), (2, 3, {})]


@pytest.mark.parametrize("cls", CLASSES)
def test_bfs_predecessors_successors_and_distance(cls):
    g = graph([(0, 1), (1, 2), (0, 3)], cls=cls)
    assert sorted(vko.bfs_predecessors(g, 0)) == [(1, 0), (2, 1), (3, 0)]
    assert sorted(vko.bfs_successors(g, 0)) == [(0, [1, 3]), (1, [2])]
    assert vko.bfs_successors(g, 0, depth_limit=1) == [(0, [1, 3])]
    lone = graph(nodes=[9], cls=cls)
    assert vko.bfs_predecessors(lone, 9) == [] and vko.bfs_successors(lone, 9) == []
    assert vko.descendants_at_distance(g, 0, 0) == frozenset({0})
    assert vko.descendants_at_distance(g, 0, 1) == frozenset({1, 3})
    assert vko.descendants_at_distance(g, 0, 9) == frozenset()
    assert vko.descendants_at_distance(g, 2, 1) == (frozenset() if cls is vko.DiGraph else frozenset({1}))


def test_descendants_at_distance_shows_graph_object():
    g = graph([(1, 2)])
    (node,) = vko.descendants_at_distance(g, 1.0, 0)
    assert type(node) is int


def test_bfs_layers():
    path = graph([(0, 1), (1, 2)])
    assert vko.bfs_layers(path, 0) == [[0], [1], [2]]
    first = vko.bfs_layers(path, 0.0)
    assert first == [[0], [1], [2]] and type(first[0][0]) is float
    assert vko.bfs_layers(path, []) == []
    assert vko.bfs_layers(path, [2, 1])[0] == list({2, 1})
    assert vko.bfs_layers(path, [1, 1.0]) == [[1], [0, 2]]
    assert vko.bfs_layers(path, [0, 1]) == [[0, 1], [2]]
    tup = graph([(1, 2), ((1, 2), 3)])
    assert vko.bfs_layers(tup, (1, 2)) == [[(1, 2)], [3]]
    strs = graph([("ab", "c"), ("a", "b")])
    assert vko.bfs_layers(strs, "ab") == [["ab"], ["c"]]
    assert sorted(vko.bfs_layers(strs, "ba")[0]) == ["a", "b"]
    assert vko.bfs_layers(digraph([(1, 0)]), 0) == [[0]]
    assert vko.bfs_layers(graph(nodes=[4]), 4) == [[4]]


@pytest.mark.parametrize(
    "sources, exc, text",
    [
        ("xx", PlexanthError, "The node x is not in the graph."),
        (5, NodeNotFound, "The node 5 is not in the graph."),
        ([0, 7], PlexanthError, "The node 7 is not in the graph."),
    ],
)
def test_bfs_layers_errors(sources, exc, text):
    g = graph([(0, 1)])
    with pytest.raises(exc) as info:
        vko.bfs_layers(g, sources)
    assert type(info.value) is exc and str(info.value) == text
    with pytest.raises(TypeError):
        vko.bfs_layers(g, [[0]])


def test_beam_labelled_generic():
    star = graph([(0, 1), (0, 2), (0, 3)])
    assert vko.bfs_beam_edges_accel(star, 0, 2) == [(0, 1), (0, 2)]
    assert vko.bfs_beam_edges_accel(star, 0, 0) == []
    fork = graph([(0, 1), (0, 2), (2, 3), (2, 4)])
    assert vko.bfs_beam_edges_accel(fork, 0, 1) == [(0, 2), (2, 3)]
    assert vko.bfs_beam_edges_accel(fork, 99) == []
    ab = [("a", "a", "forward"), ("a", "b", "forward"), ("a", "a", "reverse"), ("b", "a", "nontree"), ("b", "b", "reverse")]
    assert vko.bfs_labeled_edges_accel(graph([("a", "b")]), "a") == ab
    assert vko.bfs_labeled_edges_accel(digraph([("b", "a")]), "a") == ab
    assert vko.bfs_labeled_edges_accel(graph(nodes=["s"]), "s") == [("s", "s", "forward"), ("s", "s", "reverse")]
    g = graph([(0, 2), (0, 1), (0, 3)], nodes=[0, 3, 1, 2])
    assert vko.generic_bfs_edges_accel(g, 0) == [(0, 3), (0, 1), (0, 2)]
    assert vko.generic_bfs_edges_accel(g, 0, depth_limit=0) == []
    assert vko.generic_bfs_edges_accel(g, 0, None) == [(0, 3), (0, 1), (0, 2)]
    # The stored node objects come back, never the caller's.
    for result in (vko.generic_bfs_edges_accel(graph([(1, 2)]), 1.0), vko.bfs_beam_edges_accel(graph([(1, 2)]), 1.0)):
        assert result == [(1, 2)] and type(result[0][0]) is int
    with pytest.raises(TypeError, match="^argument 'width': "):
        vko.bfs_beam_edges_accel(star, 0, None)
    with pytest.raises(OverflowError):
        vko.bfs_beam_edges_accel(star, 0, -1)


# ---------------------------------------------------------------------------
# depth-first


@pytest.mark.parametrize("cls", CLASSES)
def test_dfs_orders_on_paths(cls):
    p3 = graph([(0, 1), (1, 2)], cls=cls)
    assert vko.dfs_preorder_nodes(p3, 0) == [0, 1, 2]
    assert vko.dfs_postorder_nodes(p3, 0) == [2, 1, 0]
    assert vko.dfs_successors(p3, 0) == {0: [1], 1: [2]}
    assert vko.dfs_predecessors(p3, 0) == {1: 0, 2: 1}
    p4 = graph([(0, 1), (1, 2), (2, 3)], cls=cls)
    assert vko.dfs_preorder_nodes(p4, 0, 2) == [0, 1, 2]
    assert vko.dfs_postorder_nodes(p4, 0, 2) == [1, 0]
    assert vko.dfs_preorder_nodes(p4, 0, 0) == [0, 1]
    assert vko.dfs_postorder_nodes(p4, 0, 0) == [0]
    assert vko.dfs_successors(p4, 0, 0) == {0: [1]}


def test_dfs_forests():
    chain = digraph([(1, 2), (2, 3)])
    assert vko.dfs_preorder_nodes(chain, depth_limit=1) == [1, 2, 3]
    assert vko.dfs_postorder_nodes(chain, depth_limit=1) == [1, 3]
    two = graph([(0, 1), (2, 3)])
    assert vko.dfs_preorder_nodes(two) == [0, 1, 2, 3]
    assert vko.dfs_successors(two) == {0: [1], 2: [3]}
    preds = vko.dfs_predecessors(two)
    assert list(preds.items()) == [(1, 0), (3, 2)]
    back = digraph([(2, 1)], nodes=[1, 2])
    assert vko.dfs_preorder_nodes(back) == [1, 2]
    assert vko.dfs_successors(back) == {} and vko.dfs_predecessors(back) == {}
    empty = vko.Graph()
    assert vko.dfs_preorder_nodes(empty) == [] and vko.dfs_postorder_nodes(empty) == []
    assert vko.dfs_successors(empty) == {} and vko.dfs_predecessors(empty) == {}
    assert vko.dfs_edges(empty) == [] and tree_of(vko.dfs_tree(empty)) == ([], [])


def test_dfs_edges_and_tree():
    g = graph([("a", "b"), ("b", "c"), ("d", "e")])
    assert vko.dfs_edges(g) == [("a", "b"), ("b", "c"), ("d", "e")]
    assert vko.dfs_edges(g, "c") == [("c", "b"), ("b", "a")]
    assert vko.dfs_edges(g, "c", sort_neighbors=sorted) == vko.dfs_edges(g, "c")
    assert vko.dfs_edges(g, source=None) == vko.dfs_edges(g)
    assert vko.dfs_edges(graph([("a", "b"), ("b", "c")]), depth_limit=0) == [("a", "b")]
    star = graph([(0, 1), (0, 2), (1, 2)])
    assert vko.dfs_edges(star, 0, 0) == vko.dfs_edges(star, 0, 1) == [(0, 1), (0, 2)]
    d = digraph([("a", "b"), ("c", "b")])
    assert vko.dfs_edges(d) == [("a", "b")]
    assert tree_of(vko.dfs_tree(d)) == (["a", "b", "c"], [("a", "b")])
    assert tree_of(vko.dfs_tree(g, "a")) == (["a", "b", "c"], [("a", "b"), ("b", "c")])
    assert vko.dfs_postorder_nodes(graph([(0, 0)]), 0) == [0]


def test_edge_walks():
    tri = graph([("a", "b"), ("a", "c"), ("b", "c")])
    assert vko.edge_bfs(tri, "a") == [("a", "b"), ("a", "c"), ("b", "a"), ("b", "c"), ("c", "a"), ("c", "b")]
    assert vko.edge_dfs(tri, "a") == [("a", "b"), ("b", "c"), ("c", "a")]
    loop = graph([("a", "a"), ("a", "b")])
    assert vko.edge_bfs(loop, "a") == [("a", "a"), ("a", "b"), ("b", "a")]
    assert vko.edge_dfs(loop, "a") == [("a", "a"), ("a", "b")]
    d = digraph([("a", "b"), ("a", "c"), ("b", "a")])
    assert vko.edge_bfs(d, "a") == [("a", "b"), ("a", "c"), ("b", "a")]
    assert vko.edge_dfs(d, "a") == [("a", "b"), ("b", "a"), ("a", "c")]
    assert vko.edge_bfs(digraph([("a", "b")]), "b") == vko.edge_dfs(digraph([("a", "b")]), "b") == []
    ints = graph([(1, 2)])
    for source in (1.0, True):
        assert vko.edge_dfs(ints, source) == [(1, 2)]
        result = vko.edge_bfs(ints, source)
        assert result == [(1, 2), (2, 1)] and type(result[0][0]) is int
    for cls in CLASSES:
        assert vko.edge_bfs(graph(nodes=[1], cls=cls), None) == []
        assert vko.edge_dfs(graph(nodes=[1], cls=cls), 1) == []


# ---------------------------------------------------------------------------
# display objects


@pytest.mark.parametrize("cls", CLASSES)
def test_caller_source_and_row_objects_come_back(cls):
    g = cls()
    g.add_node(1)
    g.add_node(0)
    g.add_edge(0, 1.0)  # 0's row holds 1 as the float 1.0
    g.add_edge(1, 2)
    results = {
        "bfs_edges": vko.bfs_edges(g, False),
        "dfs_edges": vko.dfs_edges(g, False),
        "bfs_layers": vko.bfs_layers(g, False)[:2],
        "preorder": vko.dfs_preorder_nodes(g, False)[:2],
        "dfs_successors": list(vko.dfs_successors(g, False).items())[0],
        "bfs_successors": vko.bfs_successors(g, False)[0],
        "bfs_tree": tree_of(vko.bfs_tree(g, False))[0][:2],
        "dfs_tree": tree_of(vko.dfs_tree(g, False))[0][:2],
    }
    for name, result in results.items():
        flat = []
        for item in result:
            flat.extend(item if isinstance(item, (list, tuple)) else [item])
        assert type(flat[0]) is bool, name  # the caller's source
        assert type(flat[1]) is float, name  # the object of 0's row
    assert vko.dfs_postorder_nodes(g, False)[-1] is False
    # dfs_predecessors shows the graph's own objects on both ends.
    assert [(type(k), type(v)) for k, v in vko.dfs_predecessors(g, False).items()][0] == (int, int)
    # Without a source every root shows as the graph's own object.
    assert type(vko.dfs_edges(g)[0][0]) is int


# ---------------------------------------------------------------------------
# errors in check order


@pytest.mark.parametrize(
    "call, exc, text",
    [
        (lambda g: vko.bfs_edges(g, "ab"), NodeNotFound, "The node ab is not in the graph."),
        (lambda g: vko.bfs_edges(g, 5), NodeNotFound, "The node 5 is not in the graph."),
        (lambda g: vko.bfs_tree(g, "ab"), NodeNotFound, "The node ab is not in the graph."),
        (lambda g: vko.bfs_predecessors(g, "ab"), NodeNotFound, "The node ab is not in the graph."),
        (lambda g: vko.descendants_at_distance(g, "ab", 1), NodeNotFound, "The node ab is not in the graph."),
        (lambda g: vko.dfs_tree(g, "ab"), NodeNotFound, "The node ab is not in the graph."),
        (lambda g: vko.dfs_preorder_nodes(g, "ab"), NodeNotFound, "The node ab is not in the graph."),
        (lambda g: vko.dfs_predecessors(g, "ab"), NodeNotFound, "The node ab is not in the graph."),
        (lambda g: vko.bfs_edges(g, 0, depth_limit=-1), OverflowError, None),
        (lambda g: vko.dfs_edges(5, "ab", depth_limit=-1), OverflowError, None),
        (lambda g: vko.bfs_edges(5, "ab", depth_limit=2**64), OverflowError, None),
        (lambda g: vko.bfs_edges(5, "ab", depth_limit=1.5), TypeError, "^argument 'depth_limit': "),
        (lambda g: vko.dfs_successors(5, "ab", depth_limit="1"), TypeError, "^argument 'depth_limit': "),
        (lambda g: vko.bfs_edges(5, "ab", reverse=None), TypeError, "^argument 'reverse': "),
        (lambda g: vko.bfs_edges(g, 0, reverse=1), TypeError, "^argument 'reverse': "),
        (lambda g: vko.descendants_at_distance(5, "ab", None), TypeError, "^argument 'distance': "),
        (lambda g: vko.descendants_at_distance(5, "ab", -1), OverflowError, None),
        (lambda g: vko.bfs_edges(5, "ab"), TypeError, "^expected Graph, DiGraph, MultiGraph, or MultiDiGraph$"),
        (lambda g: vko.dfs_edges([], "ab"), TypeError, "^expected Graph, DiGraph, MultiGraph, or MultiDiGraph$"),
        (lambda g: vko.bfs_edges(g), TypeError, None),
        (lambda g: vko.bfs_edges(g, 0, nope=1), TypeError, None),
    ],
)
@pytest.mark.parametrize("cls", CLASSES)
def test_errors_in_check_order(cls, call, exc, text):
    g = graph(SQUARE, cls=cls)
    before = (list(g._native_node_keys()), g.number_of_edges())
    with pytest.raises(exc) as info:
        call(g)
    assert type(info.value) is exc
    if text is not None and text.startswith("^"):
        assert re.search(text, str(info.value))
    elif text is not None:
        assert str(info.value) == text
    assert (list(g._native_node_keys()), g.number_of_edges()) == before


def test_key_and_str_errors_propagate():
    class Bad:
        def __repr__(self):
            raise ValueError("no repr")

        def __str__(self):
            raise KeyError("no str")

    g = graph(SQUARE)
    with pytest.raises(ValueError, match="no repr"):
        vko.bfs_edges(g, Bad())
    with pytest.raises(ValueError, match="no repr"):
        vko.edge_bfs(g, Bad())

    class NoStr:
        def __str__(self):
            raise KeyError("no str")

    with pytest.raises(KeyError):
        vko.dfs_edges(g, NoStr())


# ---------------------------------------------------------------------------
# the lock is released during the walk


def test_other_thread_runs_during_walk():
    n = 300_000
    g = graph(list(zip(range(n - 1), range(1, n))))
    r, progressed = progress_beside(lambda: vko.descendants_at_distance(g, 0, n - 1))
    assert r == frozenset({n - 1})
    assert progressed > 1


# ---------------------------------------------------------------------------
# oracles on seeded random graphs


def random_edges(rng, n, m):
    return [(rng.randrange(n), rng.randrange(n)) for _ in range(m)]


def csr_of(n, edges, directed):
    rows = [u for u, v in edges] + ([] if directed else [v for u, v in edges])
    cols = [v for u, v in edges] + ([] if directed else [u for u, v in edges])
    return csr_matrix((np.ones(len(rows)), (rows, cols)), shape=(n, n))


@pytest.mark.parametrize("directed", [False, True])
@pytest.mark.parametrize("seed", range(6))
def test_bfs_reach_and_depths_match_scipy(directed, seed):
    rng = random.Random(seed)
    n = rng.randrange(5, 60)
    edges = random_edges(rng, n, rng.randrange(0, 3 * n))
    g = graph(edges, nodes=range(n), cls=vko.DiGraph if directed else vko.Graph)
    matrix = csr_of(n, edges, directed)
    dist = shortest_path(matrix, directed=directed, unweighted=True)
    for source in rng.sample(range(n), 3):
        reached = set(breadth_first_order(matrix, source, directed=directed, return_predecessors=False).tolist())
        layers = vko.bfs_layers(g, source)
        assert {v for layer in layers for v in layer} == reached
        for depth, layer in enumerate(layers):
            assert all(dist[source, v] == depth for v in layer)
        pairs = vko.bfs_edges(g, source)
        assert {v for _, v in pairs} | {source} == reached
        assert all(dist[source, v] == dist[source, u] + 1 for u, v in pairs)
        for limit in (0, 1, 2):
            within = {v for v in reached if dist[source, v] <= limit}
            assert {v for _, v in vko.bfs_edges(g, source, depth_limit=limit)} | {source} == within
        assert vko.descendants_at_distance(g, source, 2) == frozenset(v for v in reached if dist[source, v] == 2)


def reference_dfs(g_rows, order, source, limit):
    """Recursive depth-first search: (tree edges, preorder, postorder)."""
    edges, pre, post = [], [], []
    seen = set()
    limit = float("inf") if limit is None else limit

    def visit(u, depth, expand):
        pre.append(u)
        if expand:
            for v in g_rows[u]:
                if v not in seen:
                    seen.add(v)
                    edges.append((u, v))
                    visit(v, depth + 1, depth + 1 < limit)
        # A node reached at the limit is never listed in the postorder.
        if depth < limit or depth == 0:
            post.append(u)

    roots = [source] if source is not None else order
    for r in roots:
        if r in seen:
            continue
        seen.add(r)
        visit(r, 0, True)
    return edges, pre, post


def rows_of(edges, nodes, directed):
    rows = {v: [] for v in nodes}
    for u, v in edges:
        if v not in rows[u]:
            rows[u].append(v)
        if not directed and u not in rows[v]:
            rows[v].append(u)
    return rows


@pytest.mark.parametrize("directed", [False, True])
@pytest.mark.parametrize("seed", range(6))
def test_dfs_orders_match_recursive_reference(directed, seed):
    rng = random.Random(100 + seed)
    n = rng.randrange(5, 40)
    nodes = rng.sample(range(n), n)
    edges = random_edges(rng, n, rng.randrange(0, 2 * n))
    g = graph(edges, nodes=nodes, cls=vko.DiGraph if directed else vko.Graph)
    rows = rows_of(edges, nodes, directed)
    order = list(g._native_node_keys())
    for source in [None] + rng.sample(range(n), 2):
        for limit in (None, 1, 2, 3):
            edges_ref, pre_ref, post_ref = reference_dfs(rows, order, source, limit)
            assert vko.dfs_edges(g, source, limit) == edges_ref
            assert vko.dfs_preorder_nodes(g, source, limit) == pre_ref
            if limit is None or limit > 0:
                # The postorder rule differs from the preorder's at the source only.
                assert vko.dfs_postorder_nodes(g, source, limit) == post_ref
            # The tree lists its edges by successor rows: compare as sets.
            assert sorted(tree_of(vko.dfs_tree(g, source, limit))[1]) == sorted(edges_ref)
            succ = {}
            for u, v in edges_ref:
                succ.setdefault(u, []).append(v)
            assert vko.dfs_successors(g, source, limit) == succ
            assert vko.dfs_predecessors(g, source, limit) == {v: u for u, v in edges_ref}


# ---------------------------------------------------------------------------
# tie-break witnesses


@pytest.mark.parametrize("cls", CLASSES)
def test_walks_file_their_witnesses(cls):
    g = graph(SQUARE, cls=cls)
    cases = [
        (lambda: vko.bfs_edges(g, 0), ["n_plus_m"], [3]),
        (lambda: vko.bfs_edges(g, 0, depth_limit=1), ["n_plus_m"], [2]),
        (lambda: vko.dfs_edges(g, 0), ["n_plus_m"], [3]),
        (lambda: vko.dfs_edges(g), [], []),
        (lambda: vko.dfs_preorder_nodes(g, 0), ["n_plus_m", "n_plus_m"], [3, 3]),
        (lambda: vko.dfs_postorder_nodes(g, 0), ["n_plus_m"], [3]),
        (lambda: vko.bfs_layers(g, 0), [], []),
        (lambda: vko.descendants_at_distance(g, 0, 1), [], []),
        (lambda: vko.edge_bfs(g, 0), [], []),
    ]
    for call, terms, counts in cases:
        plain = call()
        result, witnesses = vko.cgse.collect_witnesses(call)
        assert result == plain
        assert [w.dominant_term for w in witnesses] == terms
        assert [w.observed_count for w in witnesses] == counts
        assert all((w.n, w.m) == (4, 4) for w in witnesses)
