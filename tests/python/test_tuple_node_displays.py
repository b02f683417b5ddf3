"""Tuple nodes as the node map shows them. A tuple of exact ints keeps no copy
of its key (the map reads it back from the tuple), other tuples keep theirs:
either way a node shows the object it entered by, an equal tuple keyed alike
finds it, and listings, copies, pickles, removals and the map's growth keep
every node once, in order."""
import collections
import pickle

import pytest

import quorbel_plexanth._vko as vko

ALL = [vko.Graph, vko.DiGraph, vko.MultiGraph, vko.MultiDiGraph]
P = collections.namedtuple("P", "a b")
LONG = tuple(range(30))  # its text is past what the map reads back

# (first, second, one node?): `second` added after `first`.
PAIRS = [
    ((1, 2), (1, 2), True),
    ((1, 2), (True, 2), True),
    ((True, 2), (1, 2), True),
    ((1, 2), (1.0, 2), False),
    ((1, 2), P(1, 2), True),
    (P(1, 2), (1, 2), True),
    ((-3,), (-3,), True),
    ((), (), True),
    ((2**70, 1), (2**70, 1), True),
    ((-2**63, 2**63 - 1), (-2**63, 2**63 - 1), True),
    ((1, (2, 3)), (1, (2, 3)), True),
    (LONG, LONG, True),
]


def shown(x):
    return f"{type(x).__name__}:{x!r}"


@pytest.mark.parametrize("first, second, one", PAIRS, ids=[f"{a!r}-{b!r}"[:40] for a, b, _ in PAIRS])
@pytest.mark.parametrize("cls", ALL)
def test_tuple_nodes_keep_their_objects_through_growth_and_edits(cls, first, second, one):
    g = cls()
    g.add_node(first)
    g.add_node(second)
    g.add_edge(second, "x")
    # Enough nodes after them for the map to grow several times.
    for i in range(100):
        g.add_node((i, 1000 + i))
    g.remove_node((3, 1003))
    g.add_node((3, 1003))
    want = [first] + ([] if one else [second]) + ["x"] + [(i, 1000 + i) for i in range(100) if i != 3] + [(3, 1003)]
    for name, nodes in {"iter": list(g), "copy": list(g.copy()), "pickle": list(pickle.loads(pickle.dumps(g))),
                        "edge ends": [u for u, _ in g.edges()]}.items():
        if name == "edge ends":
            assert [shown(u) for u in nodes] == [shown(second if not one else first)], name
        else:
            assert [shown(x) for x in nodes] == [shown(x) for x in want], name
    assert len(g) == len(want)
    assert first in g and second in g and (5, 1005) in g and (3, 1003) in g and (1003, 3) not in g
    g.remove_node(second)
    assert (first in g) == (not one)


def test_lattice_nodes_found_by_equal_tuples_and_edited():
    g = vko.hexagonal_lattice_graph_simple(2, 2)
    assert (True, 0) in g and (1.0, 0) not in g
    assert list(g.neighbors((True, 1))) == list(g.neighbors((1, 1)))
    g.add_node((True, 0))
    g.add_node((0.0, 0))
    g.remove_node((0, 1))
    nodes = list(g)
    assert shown(nodes[0]) == "tuple:(0, 0)" and shown(nodes[-1]) == "tuple:(0.0, 0)"
    assert (0, 1) not in g and len(nodes) == len(set(map(shown, nodes)))
    assert [shown(x) for x in g.copy()] == [shown(x) for x in nodes]


# Builders whose tuple nodes go in as read back, and names at the edge of
# what the map reads back (21 ones: 63 characters; twenty ones and 11: 64).
BUILDERS = [
    ("hexagonal", lambda: vko.hexagonal_lattice_graph_simple(3, 2)),
    ("hexagonal, positions", lambda: vko.hexagonal_lattice_graph_simple(2, 2, True)),
    ("triangular", lambda: vko.triangular_lattice_graph_simple(3, 4)),
    ("triangular, positions", lambda: vko.triangular_lattice_graph_simple(2, 3, True)),
    ("grid 2d", lambda: vko.grid_2d_graph_simple(3, 4)),
    ("grid of 63-character names", lambda: vko.grid_graph_native([1] * 20 + [2], [False] * 21)),
    ("grid of 64-character names", lambda: vko.grid_graph_native([1] * 20 + [11], [False] * 21)),
    ("kneser k = 2", lambda: vko.kneser_graph_native(6, 2)),
    ("kneser k = 1", lambda: vko.kneser_graph_native(4, 1)),
]


@pytest.mark.parametrize("build", [b for _, b in BUILDERS], ids=[name for name, _ in BUILDERS])
def test_built_tuple_nodes_are_found_by_equal_tuples(build):
    G = build()
    nodes = list(G)
    assert nodes and all(type(n) is tuple for n in nodes)
    assert all(type(u) is tuple and type(v) is tuple for u, v in G.edges)
    assert all(type(m) is tuple for n in nodes for m in G[n])
    first, last = nodes[0], nodes[-1]
    again = tuple(list(first))  # a new tuple, equal
    assert again is not first or first == ()
    G.add_node(again)
    assert len(G) == len(nodes) and next(iter(G)) is first
    G.remove_node(tuple(list(last)))
    assert list(G) == nodes[:-1] and last not in G
    G.add_node(tuple(list(last)))
    assert list(G) == nodes[:-1] + [last]
