"""DiGraph reads by node index against the roads that go by node keys.

G[u][v], G.succ[u][v] and G.pred[v][u] of exact str and int nodes find both endpoints
through the graph's node-index cache and hand out the arc's live dict from a cache keyed
by node indices; the degree views keep their (node, degree) tuples while the graph stands
still. Objects of a str or int subclass equal to a node take the roads by key, so every
answer is compared with theirs: the same dict object (or the same KeyError), the same
tuples, the same display objects. Seeded random graphs with int, str and mixed nodes and
self-loops are changed between rounds (edges removed and added back, nodes removed and
added), so an answer kept past a change would show.
"""
import random

import pytest

from quorbel_plexanth import _vko
from graph_helpers import node_of


class S(str):
    """Equal to the str node of the same text, but takes the road by key."""


class I(int):
    """Equal to the int node of the same value, but takes the road by key."""


def by_key(x):
    return S(x) if type(x) is str else I(x)


def random_graph(kind, rng, n):
    G = _vko.DiGraph()
    G.add_nodes_from(node_of(kind, i) for i in range(n))
    for _ in range(3 * n):
        u, v = node_of(kind, rng.randrange(n)), node_of(kind, rng.randrange(n))
        G.add_edge(u, v, w=rng.choice([1, 2, 0.5]))
    for i in range(0, n, 7):  # self-loops
        G.add_edge(node_of(kind, i), node_of(kind, i))
    return G


def arc_reads(G, u, v):
    """Every road to the live dict of u -> v: (by index, by key) pairs."""
    U, V = by_key(u), by_key(v)
    return [
        (lambda: G[u][v], lambda: G[U][V]),
        (lambda: G.succ[u][v], lambda: G.succ[U][V]),
        (lambda: G.adj[u][v], lambda: G.adj[U][V]),
        (lambda: G.pred[v][u], lambda: G.pred[V][U]),
        (lambda: G[u].get(v), lambda: G[U].get(V)),
        (lambda: G[u].get(v, 0), lambda: G.edges[U, V] if G.has_edge(U, V) else 0),
    ]


def outcome(read):
    try:
        return read()
    except KeyError as e:
        return ("KeyError", e.args)


def check_arcs(G, rng, kind, n):
    nodes = list(G)
    arcs = list(G.edges)
    pairs = rng.sample(arcs, min(len(arcs), 40)) + [
        (rng.choice(nodes), rng.choice(nodes)) for _ in range(40)
    ]
    pairs += [(node_of(kind, n + 5), nodes[0])]  # an endpoint that is no node
    for u, v in pairs:
        if u not in G:
            for read in (lambda: G[u], lambda: G.succ[u], lambda: G.pred[u]):
                with pytest.raises(KeyError) as e:
                    read()
                assert e.value.args == (u,)
            continue
        for fast, general in arc_reads(G, u, v):
            a, b = outcome(fast), outcome(general)
            if isinstance(b, dict):
                assert a is b, (u, v)
            else:
                assert a == b and not G.has_edge(u, v), (u, v)
        if G.has_edge(u, v):
            d = G[u][v]
            assert d is G.get_edge_data(u, v)
            mark = rng.random()
            d["mark"] = mark  # the dict is the arc's live dict
            assert G.edges[by_key(u), by_key(v)]["mark"] == mark
            assert (u, v, mark) in set(G.edges(data="mark"))


def check_degrees(G):
    nodes = list(G)
    ins = {x: 0 for x in nodes}
    outs = {x: 0 for x in nodes}
    for u, v in G.edges:
        outs[u] += 1
        ins[v] += 1
    for view, want in (
        (G.in_degree, ins),
        (G.out_degree, outs),
        (G.degree, {x: ins[x] + outs[x] for x in nodes}),
    ):
        for _ in range(2):  # built, then kept
            got = list(view)
            assert [d for _, d in got] == [want[x] for x in nodes]
            assert all(a is b for (a, _), b in zip(got, nodes))  # the display objects
            assert got == [(x, view[by_key(x)]) for x in nodes]
            assert dict(got) == dict(view(nodes))
    # weighted degrees are summed elsewhere and follow the same edges
    w_in = {x: 0 for x in nodes}
    w_out = {x: 0 for x in nodes}
    for u, v, w in G.edges(data="w", default=1):
        w_out[u] += w
        w_in[v] += w
    assert G._native_weighted_in_degree_values("w") == [w_in[x] for x in nodes]
    assert G._native_weighted_out_degree_values("w") == [w_out[x] for x in nodes]


@pytest.mark.parametrize("kind", ["int", "str", "mixed"])
@pytest.mark.parametrize("seed", [1, 2, 3])
def test_index_reads_match_key_reads_through_changes(kind, seed):
    rng = random.Random(seed * 10 + len(kind))
    n = 40
    G = random_graph(kind, rng, n)
    check_arcs(G, rng, kind, n)
    check_degrees(G)
    for round_ in range(4):
        arcs = list(G.edges)
        if round_ == 0:
            # arcs removed and added back: a new dict each, never the old one
            old = {}
            for u, v in rng.sample(arcs, 10):
                old[(u, v)] = G[u][v]
                G.remove_edge(u, v)
                with pytest.raises(KeyError):
                    G[u][v]
                G.add_edge(u, v)
            for (u, v), d in old.items():
                assert G[u][v] is not d and G[u][v] == {}
        elif round_ == 1:
            for x in rng.sample(list(G), 5):
                G.remove_node(x)
            G.add_edge(node_of(kind, n + 1), node_of(kind, 1))
        elif round_ == 2:
            G.remove_edges_from(rng.sample(arcs, 15))
            G.add_edges_from((node_of(kind, rng.randrange(n)), node_of(kind, n + 2)) for _ in range(5))
        else:
            G.clear_edges()
            G.add_edges_from(rng.sample(arcs, 20))
        check_arcs(G, rng, kind, n)
        check_degrees(G)


def test_degree_iterators_keep_their_snapshot_across_changes():
    G = _vko.DiGraph([(0, 1), (1, 2)])
    before = iter(G.in_degree)
    first = list(G.in_degree)
    G.add_edge(2, 0)
    G.add_node(3)
    assert list(before) == first == [(0, 0), (1, 1), (2, 1)]
    assert list(G.in_degree) == [(0, 1), (1, 1), (2, 1), (3, 0)]
    assert repr(G.in_degree) == "InDegreeView({0: 1, 1: 1, 2: 1, 3: 0})"
    G.clear()
    assert list(G.in_degree) == list(G.out_degree) == list(G.degree) == []


def test_row_view_of_an_exact_node_forms_its_key_when_asked():
    G = _vko.DiGraph([("a", "b"), ("b", "a"), ("a", "a")])
    row = G["a"]
    G.add_node("z")  # the row's index goes stale: reads go by the key
    assert len(row) == 2 and "b" in row and S("a") in row
    assert row["b"] is G[S("a")][S("b")]
    assert dict(row.items()) == {"b": {}, "a": {}}
    assert list(G.pred["a"]) == ["b", "a"] and G.pred["b"]["a"] is row["b"]
    G.remove_node("a")
    assert len(row) == 0
    with pytest.raises(KeyError):
        row["b"]


def fresh(x):
    """An object equal to x but not x itself (str and large int)."""
    return "".join(list(x)) if type(x) is str else int(str(x))


@pytest.mark.parametrize("cls", ["DiGraph", "Graph"])
@pytest.mark.parametrize("seed", [1, 2])
def test_listings_show_each_node_by_the_object_it_entered_with(cls, seed):
    # The display objects are found by walking the display map in node order; removals
    # reorder that map, so the walk has to find its place again.
    rng = random.Random(seed)
    G = getattr(_vko, cls)()
    shown = {}  # the object each node entered with, as the test holds it
    for round_ in range(4):
        for i in rng.sample(range(1000, 1060), 25):
            x = rng.choice([i, f"v{i}"])
            obj = fresh(x)
            G.add_node(obj)
            shown.setdefault(x, obj)
        nodes = list(shown)
        for _ in range(30):
            u, v = rng.choice(nodes), rng.choice(nodes)
            G.add_edge(fresh(u), fresh(v))  # equal objects: not shown
        for x in rng.sample(nodes, 6):
            G.remove_node(fresh(x))
            del shown[x]
        views = [G.degree] if cls == "Graph" else [G.degree, G.in_degree, G.out_degree]
        for view in views:
            got = list(view)
            assert [x for x, _ in got] == list(shown)
            assert all(x is shown[x] for x, _ in got)


def test_row_views_held_while_others_come_and_go():
    # A G[u] view is made and dropped per G[u][v] (its memory kept for the next one);
    # views held meanwhile, more of them than are kept, go on reading their own rows.
    G = _vko.DiGraph()
    G.add_edges_from([(i, (i * 7 + 3) % 40) for i in range(40)] + [(f"s{i}", i) for i in range(0, 40, 3)])
    G.add_edge(9, 9)
    held = {u: G[u] for u in G}
    for gone in (None, 5, "s9", 9):
        if gone is not None:
            G.remove_node(gone)
            del held[gone]
        for u, v in list(G.edges()):
            assert G[u][v] is G.get_edge_data(u, v)
        for u, row in held.items():
            assert list(row) == list(G.succ[u]) and len(row) == len(G.succ[u])
            for v in row:
                assert row[v] is G[u][v]
            with pytest.raises(KeyError) as e:
                row[gone if gone is not None else "absent"]
            assert e.value.args == (gone if gone is not None else "absent",)
