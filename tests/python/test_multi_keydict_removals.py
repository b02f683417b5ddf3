"""The key dicts a multigraph has handed out (get_edge_data(u, v)) across node removals: a
dict of a pair that loses a node is emptied and forgotten (the pair's next key dict is a new
one), every other dict stays the one handed out, with its entries. Pairs between two removed
nodes, self-loops, parallel edges and both directions of an arc pair are in the fixture."""
import pytest

import quorbel_plexanth._vko as vko

# 1 - 2 (twice), 2 - 3, 3 - 1, 2 - 2, 3 - 4, 4 - 5, 5 - 5, 1 - 5, 5 - 1; 6 alone.
EDGES = [(1, 2), (1, 2), (2, 3), (3, 1), (2, 2), (3, 4), (4, 5), (5, 5), (1, 5), (5, 1)]


def pairs_of(G):
    seen, out = set(), []
    for u, v in G.edges():
        p = (u, v) if G.is_directed() else tuple(sorted((u, v)))
        if p not in seen:
            seen.add(p)
            out.append(p)
    return out


REMOVALS = [
    ("remove_node", lambda G: G.remove_node(2), {2}),
    ("remove_node_self_loop", lambda G: G.remove_node(5), {5}),
    ("remove_node_isolate", lambda G: G.remove_node(6), {6}),
    ("remove_nodes_from_one", lambda G: G.remove_nodes_from([3]), {3}),
    ("remove_nodes_from_adjacent", lambda G: G.remove_nodes_from([1, 2, 99]), {1, 2}),
    ("remove_nodes_from_reversed", lambda G: G.remove_nodes_from([5, 4, 1, 5]), {1, 4, 5}),
    ("remove_nodes_from_most", lambda G: G.remove_nodes_from([2, 3, 4, 5, 6]), {2, 3, 4, 5, 6}),
    ("remove_node_twice", lambda G: (G.remove_node(1), G.remove_node(3)), {1, 3}),
]


@pytest.mark.parametrize("cls", [vko.MultiGraph, vko.MultiDiGraph])
@pytest.mark.parametrize("name, remove, gone", REMOVALS, ids=[r[0] for r in REMOVALS])
def test_node_removal_empties_and_forgets_exactly_the_key_dicts_of_its_pairs(cls, name, remove, gone):
    G = cls(EDGES)
    G.add_node(6)
    kds = {p: G.get_edge_data(*p) for p in pairs_of(G)}
    before = {p: dict(kd) for p, kd in kds.items()}
    remove(G)
    for p, kd in kds.items():
        if gone & set(p):
            assert kd == {}, p
        else:
            assert kd == before[p] and G.get_edge_data(*p) is kd, p
    # The pairs come back with new edges: each shows a new key dict.
    for u, v in kds:
        G.add_edge(u, v)
    for p, kd in kds.items():
        if gone & set(p):
            fresh = G.get_edge_data(*p)
            assert fresh is not kd and list(fresh) == [0], p
        else:
            assert G.get_edge_data(*p) is kd and len(kd) == len(before[p]) + 1, p


@pytest.mark.parametrize("cls", [vko.MultiGraph, vko.MultiDiGraph])
def test_remove_edge_empties_the_key_dict_with_the_pairs_last_edge(cls):
    G = cls([(1, 2), (1, 2, "k"), (2, 3)])
    kd, other = G.get_edge_data(1, 2), G.get_edge_data(2, 3)
    G.remove_edge(1, 2, "k")
    assert list(kd) == [0] and G.get_edge_data(1, 2) is kd
    G.remove_edge(*((1, 2) if G.is_directed() else (2, 1)))
    assert kd == {} and G.get_edge_data(1, 2) is None
    G.add_edge(1, 2)
    assert G.get_edge_data(1, 2) is not kd and G.get_edge_data(2, 3) is other
