"""Coordinate-array exports of adjacency matrices: the entry orders, the
positions a nodelist gives, the three weight rules, the refusals as None,
the live-dict probe and sync, and argument errors (which change nothing)."""
import math
import pickle

import pytest

import quorbel_plexanth as qp
import quorbel_plexanth._vko as vko

NAN = float("nan")


def graph(cls, edges, nodes=()):
    g = cls()
    g.add_nodes_from(nodes)
    for e in edges:
        g.add_edge(*e[:2], **(e[2] if len(e) > 2 else {}))
    return g


def same(a, b):
    """Tuples equal, NaN equal to NaN."""
    if isinstance(a, float) and isinstance(b, float):
        return a == b or (math.isnan(a) and math.isnan(b))
    if isinstance(a, (list, tuple)):
        return type(a) is type(b) and len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    return a == b and type(a) is type(b)


EVERY = [
    lambda g: vko.adjacency_default_order_index_arrays(g),
    lambda g: vko.adjacency_default_order_arrays(g, "weight"),
    lambda g: vko.adjacency_default_order_typed_arrays(g, "weight"),
    lambda g: vko.adjacency_index_arrays(g, list(g)),
    lambda g: vko.adjacency_arrays(g, list(g), "weight"),
    lambda g: vko.adjacency_nodelist_typed_arrays(g, list(g), "weight"),
    lambda g: vko.biadjacency_coo(g, list(g), list(g)),
]


@pytest.mark.parametrize("member", range(len(EVERY)))
def test_multigraphs_refused_and_self_loop_single(member):
    for cls in (qp.MultiGraph, qp.MultiDiGraph):
        assert EVERY[member](graph(cls, [(0, 1)])) is None
    if member == 6:
        assert EVERY[member](graph(qp.DiGraph, [(0, 1)])) is None
    loop = EVERY[member](graph(qp.Graph, [(0, 0)]))
    assert loop[0] == [0] and loop[1] == [0]


@pytest.mark.parametrize(
    "call, expected",
    [
        # Graph 1 - 2: row order; DiGraph 1 -> 2.
        (lambda: vko.adjacency_default_order_index_arrays(graph(qp.Graph, [(1, 2)])), ([0, 1], [1, 0])),
        (lambda: vko.adjacency_default_order_index_arrays(graph(qp.DiGraph, [(1, 2)])), ([0], [1])),
        (lambda: vko.adjacency_index_arrays(graph(qp.Graph, [(1, 2)]), [2, 1]), ([1, 0], [0, 1])),
        # A repeated key keeps its first position here, its last in the typed member.
        (lambda: vko.adjacency_arrays(graph(qp.Graph, [("a", "b"), ("b", "c")]), ["a", "b", "a"], None),
         ([0, 1], [1, 0], [1.0, 1.0])),
        (lambda: vko.adjacency_nodelist_typed_arrays(graph(qp.Graph, [("a", "b"), ("b", "c")]), ["a", "b", "a"], "w"),
         ([2, 1], [1, 2], [1.0, 1.0], False)),
        # Storage order puts the byte-smaller key first: "10" < "9".
        (lambda: vko.adjacency_default_order_typed_arrays(graph(qp.Graph, [(9, 10)]), "w"), ([1, 0], [0, 1], [1.0, 1.0], False)),
        # Row order vs reference order on a Graph: 0 - 2 added first.
        (lambda: vko.adjacency_default_order_arrays(graph(qp.Graph, [(0, 2), (0, 1)], [0, 1, 2]), None),
         ([0, 0, 1, 2], [2, 1, 0, 0], [1.0] * 4)),
        (lambda: vko.adjacency_arrays(graph(qp.Graph, [(0, 2), (0, 1)], [0, 1, 2]), [0, 1, 2], None),
         ([0, 2, 0, 1], [2, 0, 1, 0], [1.0] * 4)),
        # A DiGraph's weighted default order is the edge map's, its index order the rows'.
        (lambda: vko.adjacency_default_order_arrays(graph(qp.DiGraph, [(1, 0, {"weight": 3}), (0, 1)]), "weight"),
         ([0, 1], [1, 0], [3.0, 1.0])),
        (lambda: vko.adjacency_default_order_index_arrays(graph(qp.DiGraph, [(1, 0), (0, 1)])), ([0, 1], [1, 0])),
        (lambda: vko.adjacency_arrays(qp.Graph([(1, 2)]), [], "weight"), ([], [], [])),
        (lambda: vko.adjacency_nodelist_typed_arrays(qp.Graph([(1, 2)]), [], "weight", 0.5), ([], [], [], True)),
    ],
)
def test_orders_and_positions(call, expected):
    assert same(call(), expected)


@pytest.mark.parametrize(
    "value, typed, lenient, biadjacency",
    [
        (2**53, (9007199254740992.0, False), 9007199254740992.0, (9007199254740992.0, True)),
        (2**53 + 1, None, 9007199254740992.0, (9007199254740992.0, True)),
        (2.0, (2.0, True), 2.0, (2.0, False)),
        (True, None, 1.0, (1.0, False)),
        ("2.5", None, 2.5, (2.5, False)),
        ("abc", None, 7.0, None),
        (NAN, (NAN, True), NAN, (NAN, False)),
        ({"x": 1}, None, 7.0, None),
    ],
)
def test_weight_rules(value, typed, lenient, biadjacency):
    g = qp.Graph([(0, 1)])
    g[0][1]["weight"] = value
    got = vko.adjacency_default_order_typed_arrays(g, "weight", 7.0)
    assert same(got, None if typed is None else ([0, 1], [1, 0], [typed[0]] * 2, typed[1]))
    assert same(vko.adjacency_default_order_arrays(g, "weight", 7.0)[2], [lenient] * 2)
    assert same(vko.adjacency_arrays(g, [0, 1], "weight", 7.0)[2], [lenient] * 2)
    got = vko.biadjacency_coo(g, [0], [1], "weight")
    assert same(got, None if biadjacency is None else ([0], [0], [biadjacency[0]], biadjacency[1]))


def test_flags_and_defaults():
    g = qp.Graph([(0, 1, {"weight": 3}), (1, 2)])
    assert vko.adjacency_default_order_typed_arrays(g, "weight", 1.5)[3] is True
    assert vko.adjacency_default_order_typed_arrays(g, "weight", 1.0)[3] is False
    assert vko.adjacency_default_order_typed_arrays(g, "weight", 1.0)[2] == [3.0, 3.0, 1.0, 1.0]
    assert vko.biadjacency_coo(g, [0, 2], [1]) == ([0, 1], [0, 0], [1.0, 1.0], True)
    # Both ends in both orders: the first test decides; a node in neither is skipped.
    assert vko.biadjacency_coo(g, [0, 1], [0, 1], "weight") == ([0], [1], [3.0], True)


def test_absent_attribute_probe_reads_what_python_shows():
    g = pickle.loads(pickle.dumps(qp.Graph([(0, 1, {"weight": 2}), (1, 2)])))  # attributes in the store only
    # A weight held only in the store is a weight all the same.
    assert vko.adjacency_default_order_index_arrays(g, "weight") is None
    assert vko.adjacency_index_arrays(g, [0, 1, 2], "weight") is None
    assert vko.adjacency_default_order_index_arrays(g, "other") is not None
    # Deleted from the live dict while the store still holds it: served.
    del g[0][1]["weight"]
    assert vko.adjacency_default_order_index_arrays(g, "weight") == ([0, 1, 1, 2], [1, 0, 2, 1])
    g[1][2]["cost"] = 1
    assert vko.adjacency_default_order_index_arrays(g, "cost") is None
    assert vko.adjacency_index_arrays(g, [0, 1, 2], "cost") is None
    assert vko.adjacency_index_arrays(g, [0, 1, 2], "other") == ([0, 1, 1, 2], [1, 0, 2, 1])
    d = qp.DiGraph([(0, 1)])
    d[0][1]["cost"] = 1
    assert vko.adjacency_default_order_index_arrays(d, "cost") is None


@pytest.mark.parametrize("cls", [qp.Graph, qp.DiGraph])
def test_weights_follow_live_edits(cls):
    g = cls([(0, 1, {"weight": 2})])
    g[0][1]["weight"] = 5
    assert vko.adjacency_arrays(g, [0, 1], "weight")[2][0] == 5.0
    assert vko.adjacency_nodelist_typed_arrays(g, [0, 1], "weight")[2][0] == 5.0
    del g[0][1]["weight"]
    assert vko.adjacency_default_order_arrays(g, "weight", 9.0)[2][0] == 9.0


def test_argument_errors_change_nothing():
    g = qp.Graph([(0, 1, {"weight": 2})])
    before = list(g.edges(data=True))

    def boom():
        yield 0
        raise KeyError("nodelist")

    cases = [
        (lambda: vko.adjacency_arrays(g, [0, 1], 5), TypeError, "argument 'weight_attr'"),
        (lambda: vko.adjacency_arrays(g, [0, 1], "weight", "x"), TypeError, "argument 'default_weight'"),
        (lambda: vko.adjacency_default_order_typed_arrays(g, None), TypeError, "argument 'weight_attr'"),
        (lambda: vko.adjacency_index_arrays(g, 5), TypeError, "not iterable"),
        (lambda: vko.biadjacency_coo(g, [0], [1], weight=5), TypeError, "argument 'weight'"),
        # A bad sequence is noticed before a bad graph here, after it in the typed member.
        (lambda: vko.adjacency_arrays("g", boom(), None), KeyError, "nodelist"),
        (lambda: vko.biadjacency_coo("g", [0], boom()), KeyError, "nodelist"),
        (lambda: vko.adjacency_nodelist_typed_arrays("g", boom(), "w"), TypeError, "expected Graph"),
        (lambda: vko.adjacency_nodelist_typed_arrays(g, boom(), "w"), KeyError, "nodelist"),
    ]
    for call, exc, text in cases:
        with pytest.raises(exc, match=text):
            call()
    assert list(g.edges(data=True)) == before


def seeded_graph(cls):
    """Self-loops and removals (slots refilled)."""
    import random

    rng = random.Random(3)
    g = cls()
    for _ in range(300):
        g.add_edge(rng.randrange(40), rng.randrange(40), weight=rng.randrange(100))
    for u, v in list(g.edges())[::7]:
        g.remove_edge(u, v)
    return g


def replay(g, nodelist):
    """The reference order replayed from the rows, skipping visited nodes;
    positions by first occurrence in `nodelist`, nodes outside it skipped."""
    pos = {}
    for i, v in enumerate(nodelist):
        pos.setdefault(v, i)
    undirected = not g.is_directed()
    rows, cols, data = [], [], []
    seen = set()
    for u in g:
        for v, d in g[u].items():
            if undirected and v in seen:
                continue
            if u in pos and v in pos:
                rows.append(pos[u]), cols.append(pos[v]), data.append(float(d["weight"]))
                if undirected and u != v:
                    rows.append(pos[v]), cols.append(pos[u]), data.append(float(d["weight"]))
        seen.add(u)
    return rows, cols, data


@pytest.mark.parametrize("cls", [qp.Graph, qp.DiGraph])
def test_reference_order_matches_a_replay(cls):
    g = seeded_graph(cls)
    nodes = list(g)
    rows, cols, data = replay(g, nodes)
    assert vko.adjacency_arrays(g, nodes, "weight") == (rows, cols, data)
    assert vko.adjacency_index_arrays(g, nodes) == (rows, cols)


# Nodelists next to the graph's own node order: the node order itself takes
# node indices as positions, every other list its own positions.
NODELISTS = {
    "node order": lambda nodes: nodes,
    "last left out": lambda nodes: nodes[:-1],
    "one more": lambda nodes: nodes + [nodes[0]],
    "two swapped": lambda nodes: [nodes[1], nodes[0]] + nodes[2:],
    "one unknown": lambda nodes: nodes[:-1] + [-1],
    "reversed": lambda nodes: nodes[::-1],
}


@pytest.mark.parametrize("cls", [qp.Graph, qp.DiGraph])
@pytest.mark.parametrize("removed", [False, True])
@pytest.mark.parametrize("shape", NODELISTS)
def test_nodelist_positions_match_a_replay(cls, removed, shape):
    g = seeded_graph(cls)
    if removed:  # node indices renumbered behind the removed nodes
        g.remove_nodes_from([3, 17])
    nodelist = NODELISTS[shape](list(g))
    rows, cols, data = replay(g, nodelist)
    assert vko.adjacency_arrays(g, nodelist, "weight") == (rows, cols, data)
    assert vko.adjacency_index_arrays(g, nodelist) == (rows, cols)
    # The typed member keeps a repeated node's last position.
    last = {v: i for i, v in enumerate(nodelist)}
    got = vko.adjacency_nodelist_typed_arrays(g, nodelist, "weight")
    by_entry = sorted(zip(got[0], got[1], got[2]))
    full = vko.adjacency_nodelist_typed_arrays(g, list(g), "weight")
    nodes = list(g)
    expected = sorted(
        (last[nodes[r]], last[nodes[c]], w) for r, c, w in zip(full[0], full[1], full[2])
        if nodes[r] in last and nodes[c] in last
    )
    assert by_entry == expected
