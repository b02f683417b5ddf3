"""Nodes that are two nodes of a graph but one key of a dict: 3 and 3+0j (as
2 and 2+0j, True and 1+0j) have different node keys, yet are equal with one
hash. A result dict keyed by node objects then holds them as a Python dict
does (the later value replaces the earlier, the first key stays): each
expected result here is the same dict built in Python, from the result the
same call gives on a copy of the graph with the nodes renamed 0..n-1. Views
list every node they count, and agree with the graph's own lookups."""
from decimal import Decimal
from fractions import Fraction

import pytest

import quorbel_plexanth._vko as vko

ALL = [vko.Graph, vko.DiGraph, vko.MultiGraph, vko.MultiDiGraph]
SIMPLE = [vko.Graph, vko.DiGraph]

# Edge lists over objects that are each a node of their own; every set holds
# nodes equal in Python.
HOSTILE = {
    "chain": [(3 + 0j, 3), (3, True)],
    "pairs": [(2 + 0j, 5), (2, 5), (2, 2 + 0j)],
    "four": [(3 + 0j, 3), (3, 1 + 0j), (1 + 0j, True), (3 + 0j, True), (True, 3)],
    "star": [(0, 3), (0, 3 + 0j), (0, 1), (1 + 0j, 0), ((1, 2), 0), ((1, 2.0), 0), (3, 1 + 0j)],
    "ring": [(3, 3 + 0j), (3 + 0j, 1), (1, 1 + 0j), (1 + 0j, (1, 2)), ((1, 2), (1, 2.0)),
             ((1, 2.0), 2), (2, 2 + 0j), (2 + 0j, 3), (3, 1), (2, 3 + 0j)],
}


def shown(x):
    """The object as itself, not as what it equals, containers item by item."""
    if isinstance(x, dict):
        return ("dict", tuple((shown(k), shown(v)) for k, v in x.items()))
    if isinstance(x, (list, tuple)):
        return (type(x).__name__, tuple(shown(v) for v in x))
    return (type(x).__name__, repr(x))


def build(cls, edges, renamed=False):
    """The graph of `edges` (each edge's weight and capacity its place + 1)
    and its nodes in first-seen order; `renamed`: the same graph over 0..n-1."""
    objs = []
    place = {}
    for u, v in edges:
        for x in (u, v):
            if (type(x), repr(x)) not in place:
                place[(type(x), repr(x))] = len(objs)
                objs.append(x)
    G = cls()
    for k, (u, v) in enumerate(edges):
        a, b = (place[(type(u), repr(u))], place[(type(v), repr(v))]) if renamed else (u, v)
        G.add_edge(a, b, weight=k + 1, capacity=k + 1)
    return G, objs


def as_python_dict(pairs):
    out = {}
    for k, v in pairs:
        out[k] = v
    return out


def paths_back(result, objs):
    return as_python_dict((objs[k], [objs[i] for i in path]) for k, path in result.items())


PATHS = {
    "single_source_bellman_ford_path": lambda G, s: vko.single_source_bellman_ford_path(G, s),
    "single_source_dijkstra_path": lambda G, s: vko.single_source_dijkstra_path(G, s),
}
ALL_PAIRS = {
    "all_pairs_bellman_ford_path": lambda G: dict(vko.all_pairs_bellman_ford_path(G)),
    "all_pairs_dijkstra_path": lambda G: dict(vko.all_pairs_dijkstra_path(G)),
    "johnson_path_directed": lambda G: vko.johnson_path_directed(G),
}


@pytest.mark.parametrize("case", sorted(HOSTILE))
@pytest.mark.parametrize("cls", SIMPLE)
@pytest.mark.parametrize("name", sorted(PATHS))
def test_single_source_path_dicts(name, cls, case):
    G, objs = build(cls, HOSTILE[case])
    H, _ = build(cls, HOSTILE[case], renamed=True)
    for s in range(len(objs)):
        got = PATHS[name](G, objs[s])
        assert shown(got) == shown(paths_back(PATHS[name](H, s), objs))


@pytest.mark.parametrize("case", sorted(HOSTILE))
@pytest.mark.parametrize("name, cls", [(name, cls) for name in sorted(ALL_PAIRS) for cls in SIMPLE
                                       if cls.is_directed(cls()) or name != "johnson_path_directed"])
def test_all_pairs_path_dicts(name, cls, case):
    G, objs = build(cls, HOSTILE[case])
    H, _ = build(cls, HOSTILE[case], renamed=True)
    want = as_python_dict((objs[s], paths_back(inner, objs)) for s, inner in ALL_PAIRS[name](H).items())
    assert shown(ALL_PAIRS[name](G)) == shown(want)


# Trees: between two nodes one maximum flow, whatever order the search takes.
FLOW_TREES = {
    "chain": [(3 + 0j, 3), (3, 1 + 0j), (1 + 0j, True), (3, 2), (2, 2 + 0j)],
    "star": [(0, 3), (0, 3 + 0j), (0, 1), (0, 1 + 0j), (1, (1, 2)), (1 + 0j, (1, 2.0)), (3 + 0j, 2 + 0j)],
}


@pytest.mark.parametrize("case", sorted(FLOW_TREES))
@pytest.mark.parametrize("cls", SIMPLE)
def test_maximum_flow_dict(cls, case):
    G, objs = build(cls, FLOW_TREES[case])
    H, _ = build(cls, FLOW_TREES[case], renamed=True)
    for s in range(len(objs)):
        for t in range(len(objs)):
            if s == t:
                continue
            value, flows = vko.maximum_flow(G, objs[s], objs[t])
            want_value, want = vko.maximum_flow(H, s, t)
            assert value == want_value
            rows = as_python_dict((objs[u], as_python_dict((objs[v], f) for v, f in row.items()))
                                  for u, row in want.items())
            assert shown(flows) == shown(rows)


@pytest.mark.parametrize("case", sorted(HOSTILE))
@pytest.mark.parametrize("cls", SIMPLE)
def test_maximum_flow_on_cycles(cls, case):
    # Rows of equal nodes replace each other in the result: each row must
    # stay whole while the flows are written (a row freed too early shows
    # on a later call).
    G, objs = build(cls, HOSTILE[case])
    H, _ = build(cls, HOSTILE[case], renamed=True)
    for s in range(len(objs)):
        for t in range(len(objs)):
            if s != t:
                for _ in range(3):
                    value, flows = vko.maximum_flow(G, objs[s], objs[t])
                assert value == vko.maximum_flow(H, s, t)[0]
                assert value == vko.maximum_flow_value(G, objs[s], objs[t])


def edge_data(G):
    return {(shown(u), shown(v)): d["weight"] for u, v, d in G.edges(data=True)}


@pytest.mark.parametrize("case", sorted(HOSTILE))
@pytest.mark.parametrize("cls", SIMPLE)
@pytest.mark.parametrize("read_first", [False, True], ids=["fresh", "after-views"])
def test_dict_exports(cls, case, read_first):
    G, objs = build(cls, HOSTILE[case])
    H, _ = build(cls, HOSTILE[case], renamed=True)
    if read_first:
        for u in objs:
            list(G[u].items())
    got = vko.to_edgelist_simple(G)
    want = [(objs[u], objs[v], d) for u, v, d in vko.to_edgelist_simple(H)]
    assert shown(got) == shown(want)
    assert vko.to_edgelist_simple(G) == got  # the kept walk says the same
    # Each edge's own dict, wherever it shows.
    weights = edge_data(G)
    for u, v, d in got:
        assert d["weight"] == weights[(shown(u), shown(v))]
    for name in ("to_dict_of_dicts_undirected", "adjacency_dict_shared"):
        got = getattr(vko, name)(G)
        want = as_python_dict((objs[u], as_python_dict((objs[v], d) for v, d in row.items()))
                              for u, row in getattr(vko, name)(H).items())
        assert shown(got) == shown(want), name
    # The same dict built in Python from the graph's own views.
    want = as_python_dict((u, as_python_dict((v, G[u][v]) for v in G.neighbors(u))) for u in G)
    assert shown(vko.to_dict_of_dicts_undirected(G)) == shown(want)


def neighbour_rows(G, u):
    """(name, row view, every neighbour in row order) for u's rows."""
    if G.is_directed():
        return [("succ", G.succ[u], list(G.successors(u))), ("adj", G.adj[u], list(G.successors(u))),
                ("item", G[u], list(G.successors(u))), ("pred", G.pred[u], list(G.predecessors(u)))]
    return [("adj", G.adj[u], list(G.neighbors(u))), ("item", G[u], list(G.neighbors(u)))]


def views_agree(G):
    for u in list(G):
        for pinned in (False, True):
            for name, row, neighbours in neighbour_rows(G, u):
                if pinned:
                    list(row)  # pins the row the graph keeps and patches
                listed = list(row)
                assert len(row) == len(listed), (name, u)
                if G.is_multigraph() and name in ("adj", "succ", "pred"):
                    continue  # a multigraph's rows here are plain dicts keyed by objects
                assert shown(listed) == shown(neighbours), (name, u)
                if G.is_multigraph():
                    continue
                for v in neighbours:
                    assert v in row
                    a, b = (v, u) if name == "pred" else (u, v)
                    assert row[v] is G.get_edge_data(a, b), (name, u, v)
        if G.is_multigraph():
            continue  # degrees count parallel edges
        if not G.is_directed():
            loops = sum(1 for v in G.neighbors(u) if shown(v) == shown(u))
            assert len(list(G.neighbors(u))) + loops == G.degree[u]
        else:
            assert len(list(G.successors(u))) == G.out_degree[u]
            assert len(list(G.predecessors(u))) == G.in_degree[u]


@pytest.mark.parametrize("case", sorted(HOSTILE))
@pytest.mark.parametrize("cls", ALL)
def test_views_count_what_they_list(cls, case):
    G, objs = build(cls, HOSTILE[case])
    views_agree(G)
    # The rows the graph keeps follow its edits.
    u, v = HOSTILE[case][1]
    G.remove_edge(u, v)
    views_agree(G)
    G.add_edge(u, v, weight=99, capacity=1)
    views_agree(G)
    G.remove_edge(*HOSTILE[case][0])
    views_agree(G)


@pytest.mark.parametrize("cls", ALL)
def test_one_node_under_two_objects_and_two_equal_nodes(cls):
    # 3 and 3.0 are one node; 3+0j is another; 1 and 1+0j are two.
    G = cls()
    edges = [(0, 3), (0, 3.0), (0, 3 + 0j), (0, 1), (1 + 0j, 0), (True, 0), (Fraction(5), 0), (Fraction(5), 5 + 0j), (Decimal(7), 7 + 0j)]
    for k, (u, v) in enumerate(edges):
        G.add_edge(u, v, weight=k)
    views_agree(G)
