"""Weighted functions read the weights Python shows.

An edge weight written through any live dict the graph hands out (a row,
get_edge_data, the adjacency views, an edge view's data dict, the pickling
state) must reach every function that reads weights, whether it runs on the
graph's own store or on a projection kept from an earlier call.
"""

import pytest

import quorbel_plexanth as qp

CLASSES = [qp.Graph, qp.DiGraph, qp.MultiGraph, qp.MultiDiGraph]

# 0 -> 1 -> 2 -> 3 costs 3 and 0 -> 2 -> 3 costs 6; the edited edge 0-1 (key 0)
# then weighs 100 and the second road wins. Multigraphs carry a heavier
# parallel 0-2 edge that the least-weight projection passes over.
#
#     0 --1-- 1 --1-- 2 --1-- 3
#      \_______5______/
EDGES = [(0, 1, 1), (1, 2, 1), (0, 2, 5), (2, 3, 1)]
NEW_WEIGHT = 100


def build(cls, edited_weight=None):
    G = cls()
    for u, v, w in EDGES:
        if edited_weight is not None and (u, v) == (0, 1):
            w = edited_weight
        G.add_edge(u, v, weight=w)
    if G.is_multigraph():
        G.add_edge(0, 2, weight=7)
    return G


def edge_view_dict(G):
    if G.is_multigraph():
        for u, v, k, d in G.edges(keys=True, data=True):
            if (u, v, k) == (0, 1, 0):
                return d
    else:
        for u, v, d in G.edges(data=True):
            if (u, v) == (0, 1):
                return d
    raise AssertionError("edge 0-1 not listed")


def state_dict(G):
    for edge in G.__getstate__()["edges"]:
        if tuple(edge[:2]) == (0, 1) and (not G.is_multigraph() or edge[2] == 0):
            return edge[-1]
    raise AssertionError("edge 0-1 not in the state")


def keyed(G, d):
    """The dict of edge 0-1 (key 0 on a multigraph) from the row dict `d`."""
    return d[0] if G.is_multigraph() else d


# Each kind of live dict, as (name, applies to, dict of edge 0-1 key 0).
EDITS = [
    ("row", lambda G: True, lambda G: keyed(G, G[0][1])),
    ("row_from_other_end", lambda G: not G.is_directed(), lambda G: keyed(G, G[1][0])),
    ("get_edge_data", lambda G: True, lambda G: keyed(G, G.get_edge_data(0, 1))),
    ("adj", lambda G: True, lambda G: keyed(G, G.adj[0][1])),
    ("edges_item", lambda G: not G.is_multigraph(), lambda G: G.edges[0, 1]),
    ("edges_data", lambda G: True, edge_view_dict),
    ("succ", lambda G: G.is_directed(), lambda G: keyed(G, G.succ[0][1])),
    ("pred", lambda G: G.is_directed(), lambda G: keyed(G, G.pred[1][0])),
]


def run(f, G):
    """The outcome of f(G): its value, or the class and text of its error."""
    try:
        value = f(G)
        if hasattr(value, "__next__"):
            value = list(value)
        return ("value", value)
    except Exception as e:  # noqa: BLE001 - the outcome is compared as a whole
        return ("error", type(e), str(e))


W = "weight"
# Every function that reads edge weights, called on the fixture.
FUNCTIONS = {
    "shortest_path": lambda G: qp.shortest_path(G, 0, 3, weight=W),
    "shortest_path_bellman_ford": lambda G: qp.shortest_path(G, 0, 3, weight=W, method="bellman-ford"),
    "shortest_path_length": lambda G: qp.shortest_path_length(G, 0, 3, weight=W),
    "dijkstra_path": lambda G: qp.dijkstra_path(G, 0, 3),
    "dijkstra_path_length": lambda G: qp.dijkstra_path_length(G, 0, 3),
    "bidirectional_dijkstra": lambda G: qp.bidirectional_dijkstra(G, 0, 3),
    "dijkstra_path_to_target": lambda G: qp.dijkstra_path_to_target(G, 0, 3, W),
    "bellman_ford_path": lambda G: qp.bellman_ford_path(G, 0, 3),
    "bellman_ford_path_length": lambda G: qp.bellman_ford_path_length(G, 0, 3),
    "astar_path": lambda G: qp.astar_path(G, 0, 3),
    "astar_path_length": lambda G: qp.astar_path_length(G, 0, 3),
    "all_shortest_paths": lambda G: qp.all_shortest_paths(G, 0, 3, weight=W),
    "all_shortest_paths_bellman_ford": lambda G: qp.all_shortest_paths(G, 0, 3, weight=W, method="bellman-ford"),
    "shortest_simple_paths": lambda G: qp.shortest_simple_paths(G, 0, 3, weight=W),
    "multidigraph_dijkstra_path_target": lambda G: qp.multidigraph_dijkstra_path_target(G, 0, 3),
    "multidigraph_dijkstra_path_length_target": lambda G: qp.multidigraph_dijkstra_path_length_target(G, 0, 3),
    "single_source_dijkstra": lambda G: qp.single_source_dijkstra(G, 0),
    "single_source_dijkstra_path": lambda G: qp.single_source_dijkstra_path(G, 0),
    "single_source_dijkstra_path_length": lambda G: qp.single_source_dijkstra_path_length(G, 0),
    "single_target_dijkstra_path_length": lambda G: qp.single_target_dijkstra_path_length(G, 3),
    "dijkstra_predecessor_and_distance": lambda G: qp.dijkstra_predecessor_and_distance(G, 0),
    "single_source_bellman_ford": lambda G: qp.single_source_bellman_ford(G, 0),
    "single_source_bellman_ford_path": lambda G: qp.single_source_bellman_ford_path(G, 0),
    "single_source_bellman_ford_path_length": lambda G: qp.single_source_bellman_ford_path_length(G, 0),
    "multi_source_dijkstra": lambda G: qp.multi_source_dijkstra(G, [0]),
    "multi_source_dijkstra_path_length": lambda G: qp.multi_source_dijkstra_path_length(G, [0]),
    "multi_source_nearest_source": lambda G: qp.multi_source_nearest_source(G, [0, 3]),
    "multidigraph_single_source_dijkstra": lambda G: qp.multidigraph_single_source_dijkstra(G, 0),
    "multidigraph_single_source_dijkstra_path_length": lambda G: qp.multidigraph_single_source_dijkstra_path_length(
        G, 0
    ),
    "all_pairs_dijkstra": lambda G: qp.all_pairs_dijkstra(G),
    "all_pairs_dijkstra_path": lambda G: qp.all_pairs_dijkstra_path(G),
    "all_pairs_dijkstra_path_length": lambda G: qp.all_pairs_dijkstra_path_length(G),
    "all_pairs_bellman_ford_path": lambda G: qp.all_pairs_bellman_ford_path(G),
    "all_pairs_bellman_ford_path_length": lambda G: qp.all_pairs_bellman_ford_path_length(G),
    "johnson_path_directed": lambda G: qp.johnson_path_directed(G),
    "floyd_warshall": lambda G: qp.floyd_warshall(G),
    "floyd_warshall_predecessor_and_distance": lambda G: qp.floyd_warshall_predecessor_and_distance(G),
    "floyd_warshall_dense": lambda G: qp.floyd_warshall_dense(G, W),
    "average_shortest_path_length": lambda G: qp.average_shortest_path_length(G, weight=W),
    "wiener_index": lambda G: qp.wiener_index(G, weight=W),
    "hyper_wiener_index_weighted_accel": lambda G: qp.hyper_wiener_index_weighted_accel(G, W),
    "dag_longest_path": lambda G: qp.dag_longest_path(G, weight=W),
    "dag_longest_path_length": lambda G: qp.dag_longest_path_length(G, weight=W),
    "path_weight": lambda G: qp.path_weight(G, [0, 1, 2], W),
    # A declined fast path (None) leaves the answer to path_weight, as its caller does.
    "path_weight_accel": lambda G: qp.path_weight_accel(G, [0, 1, 2], W) or qp.path_weight(G, [0, 1, 2], W),
}

# Functions that look for negative weights see a negative edit.
NEGATIVE_FUNCTIONS = {
    "negative_edge_cycle": lambda G: qp.negative_edge_cycle(G, W),
    "find_negative_cycle": lambda G: qp.find_negative_cycle(G, 0, W),
}


def edit_cases():
    for cls in CLASSES:
        for name, applies, _ in EDITS:
            if applies(cls()):
                yield pytest.param(cls, name, id=f"{cls.__name__}-{name}")


def check_edit(cls, edit, functions, new_weight):
    dict_of = {name: get for name, _, get in EDITS}[edit]
    for name, f in functions.items():
        G = build(cls)
        run(f, G)  # projections of the old weights kept with the graph
        dict_of(G)[W] = new_weight
        assert run(f, G) == run(f, build(cls, new_weight)), name


@pytest.mark.parametrize("cls, edit", list(edit_cases()))
def test_weighted_functions_read_an_edit_through_each_live_dict(cls, edit):
    check_edit(cls, edit, FUNCTIONS, NEW_WEIGHT)


@pytest.mark.parametrize("cls, edit", list(edit_cases()))
def test_negative_weight_probes_read_an_edit_through_each_live_dict(cls, edit):
    check_edit(cls, edit, NEGATIVE_FUNCTIONS, -1)


@pytest.mark.parametrize("functions, new_weight", [(FUNCTIONS, NEW_WEIGHT), (NEGATIVE_FUNCTIONS, -1)])
def test_fixture_changes_each_answer_on_some_class(functions, new_weight):
    # Otherwise an edit the function never sees would pass unnoticed.
    for name, f in functions.items():
        assert any(run(f, build(cls)) != run(f, build(cls, new_weight)) for cls in CLASSES), name


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
def test_edit_after_a_sync_is_read_too(cls):
    # A sync leaves the graph clean; a dict handed out again afterwards marks
    # it anew, so a second edit is not lost.
    G = build(cls)
    keyed(G, G[0][1])[W] = 50
    assert qp.shortest_path_length(G, 0, 3, weight=W) == 6
    keyed(G, G[0][1])[W] = 2
    assert qp.shortest_path_length(G, 0, 3, weight=W) == 4
    assert qp.shortest_path(G, 0, 3, weight=W) == [0, 1, 2, 3]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
def test_pickling_state_dicts_count_as_handed_out(cls):
    G = build(cls)
    list(G.edges(data=True))  # live dicts made
    qp.dijkstra_path_length(G, 0, 3)  # the store brought up to them: clean
    state_dict(G)[W] = NEW_WEIGHT
    fresh = build(cls, NEW_WEIGHT)
    for f in (
        lambda G: qp.dijkstra_path_length(G, 0, 3),
        lambda G: qp.dijkstra_path(G, 0, 3),
        lambda G: qp.bellman_ford_path_length(G, 0, 3),
        lambda G: qp.single_source_bellman_ford_path_length(G, 0),
    ):
        assert run(f, G) == run(f, fresh)
    assert qp.dijkstra_path_length(G, 0, 3) == 6


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
def test_search_inside_a_callback_of_another_refuses_unseen_edits(cls):
    # The outer search holds the graph: the inner one cannot bring the store
    # up to the edit, and says so rather than answer with the old weight.
    G = build(cls)
    list(G.edges(data=True))  # live dicts made, for the state to hand out
    seen = []

    def heuristic(u, v):
        if not seen:
            state_dict(G)[W] = NEW_WEIGHT
            seen.append(run(lambda G: qp.shortest_path_length(G, 0, 3, weight=W), G))
        return 0

    qp.astar_path(G, 0, 3, heuristic=heuristic)
    assert seen == [("error", RuntimeError, "Already borrowed")]
    assert qp.shortest_path_length(G, 0, 3, weight=W) == 6


@pytest.mark.parametrize("cls", [qp.Graph, qp.DiGraph])
def test_stored_weights_read_as_the_dicts_show_them(cls):
    # The same weights of every kind, once kept by the store alone (a graph
    # built from attributed edges hands out no dict) and once with every
    # edge's dict handed out: the weighted searches agree.
    from fractions import Fraction

    weights = [2, 0.5, True, "3.5", Fraction(1, 3), -2, 10**30, float("nan"), None, 0, False, 7.25]
    rows = [(i, i + 1, w) for i, w in enumerate(weights)] + [(0, 5, 4.5), (3, 9, 1), (2, 12, 30)]
    edges = [(u, v, {"cost": 1} if w is None else {W: w}) for u, v, w in rows]
    stored, shown = cls(edges), cls(edges)
    for u, v in list(shown.edges):
        shown[u][v]
    calls = {
        "dijkstra_path": lambda G: qp.dijkstra_path(G, 0, 12),
        "bidirectional_dijkstra": lambda G: qp.bidirectional_dijkstra(G, 0, 12),
        "single_source_dijkstra": FUNCTIONS["single_source_dijkstra"],
        "all_pairs_dijkstra_path_length": FUNCTIONS["all_pairs_dijkstra_path_length"],
        "dijkstra_predecessor_and_distance": FUNCTIONS["dijkstra_predecessor_and_distance"],
    }
    for name, call in calls.items():
        assert repr(run(call, stored)) == repr(run(call, shown)), name
