"""Nodes that a dict takes for one key but the graph keys apart. A complex
number keys by its repr, so 3+0j is another node than 3 or 3.0 although the
three are equal with one hash. Every listing shows each node once, under the
object it entered by, in node order, and agrees with len; a complex number
with a non-zero imaginary part stays one node of its own."""
import pickle

import pytest

import quorbel_plexanth._vko as vko

ALL = [vko.Graph, vko.DiGraph, vko.MultiGraph, vko.MultiDiGraph]

# (first, second): equal, one hash, two nodes.
PAIRS = [
    (3.0, 3 + 0j),
    (3 + 0j, 3.0),
    (3, 3 + 0j),
    (True, 1 + 0j),
    (1 + 0j, True),
    (0, -0.0 + 0j),
    (complex(-0.0, 0.0), 0.0),
]
PAIR_IDS = [f"{a!r}-{b!r}" for a, b in PAIRS]

OWN = 2 + 1j  # equal to no real number


def shown(x):
    return f"{type(x).__name__}:{x!r}"


def listings(G):
    """Every road that lists the nodes, each as shown()."""
    roads = {
        "iter": list(G),
        "nodes": list(G.nodes),
        "nodes_data": [n for n, _ in G.nodes(data=True)],
        "native_iter": list(G._vko_native_node_iter()),
        "native_keys": list(G._native_node_keys()),
        "degree": [n for n, _ in G.degree],
        "copy": list(G.copy()),
        "pickle": list(pickle.loads(pickle.dumps(G))),
    }
    if not G.is_multigraph():
        # (A multigraph's adj is a dict keyed by the nodes' objects, and so
        # are the rows of every class: they hold such nodes under one key.)
        roads["adj"] = list(G.adj)
    return {name: [shown(x) for x in nodes] for name, nodes in roads.items()}


def agrees(G, want):
    assert len(G) == len(want)
    for name, got in listings(G).items():
        assert got == [shown(x) for x in want], name
    assert all(x in G for x in want)


@pytest.mark.parametrize("listed_first", [True, False], ids=["listing-kept", "listing-built-later"])
@pytest.mark.parametrize("cls", ALL)
@pytest.mark.parametrize("a, b", PAIRS, ids=PAIR_IDS)
def test_equal_objects_keyed_apart_are_each_listed(cls, a, b, listed_first):
    G = cls()
    if listed_first:
        list(G)  # the node listing kept from the start, kept in step by each insertion
    G.add_node(a)
    G.add_node(b)
    G.add_node(OWN)
    G.add_node(OWN)
    agrees(G, [a, b, OWN])
    G.add_edge(b, 7)
    agrees(G, [a, b, OWN, 7])
    G.remove_node(b)
    agrees(G, [a, OWN, 7])
    G.add_node(b)
    G.remove_node(a)
    agrees(G, [OWN, 7, b])
    G.add_nodes_from([a, 5, b])
    agrees(G, [OWN, 7, b, a, 5])
    G.remove_nodes_from([a, b])
    agrees(G, [OWN, 7, 5])


@pytest.mark.parametrize("cls", ALL)
def test_edges_between_equal_objects_keyed_apart(cls):
    G = cls()
    list(G)
    G.add_edge(3.0, 3 + 0j)
    G.add_edge(3 + 0j, OWN)
    agrees(G, [3.0, 3 + 0j, OWN])
    assert [(shown(u), shown(v)) for u, v in G.edges()] == [
        (shown(3.0), shown(3 + 0j)), (shown(3 + 0j), shown(OWN))]
    assert G.number_of_edges() == 2
