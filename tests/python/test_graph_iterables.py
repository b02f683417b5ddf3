"""Graph: add_nodes_from, add_edges_from, add_weighted_edges_from, update."""
import sys

import pytest

from graph_helpers import Boxed, edge_dict, has_node
from test_graph_build_paths import records
import quorbel_plexanth._vko as vko

Graph = vko.Graph


def test_add_nodes_from_forms():
    g = Graph()
    g.add_nodes_from([1, (2, {"c": "red"}), (3, 4)], color="blue")
    assert has_node(g, 1) and has_node(g, 2) and has_node(g, 3)
    assert not has_node(g, (3, 4))
    assert g.nodes_seq == 4


@pytest.mark.parametrize(
    "nodes, exc, seq",
    [([], None, 1), (5, TypeError, 0), (iter([1, 2]), None, 3)],
)
def test_add_nodes_from_counters(nodes, exc, seq):
    g = Graph()
    if exc:
        with pytest.raises(exc):
            g.add_nodes_from(nodes)
    else:
        g.add_nodes_from(nodes)
    assert g.nodes_seq == seq


def test_add_edges_from_rows():
    g = Graph()
    g.add_edges_from([(1, 2), (2, 3, {"w": 1}), (3, 4, [("w", 5)])])
    assert edge_dict(g, 1, 2) == {}
    assert edge_dict(g, 2, 3) == {"w": 1}
    assert edge_dict(g, 3, 4) == {"w": 5}


@pytest.mark.parametrize(
    "ebunch, exc, text, present",
    [
        ([(1, 2), [3, 4]], TypeError, r"each edge must be a tuple \(u, v\) or \(u, v, attr_dict\)", [1, 2]),
        ([(1, 2, 3, 4)], ValueError, "edge tuple must have 2 or 3 elements", []),
        ([(1,)], ValueError, "edge tuple must have 2 or 3 elements", []),
        ([(1, 2, 7)], TypeError, None, [1, 2]),
        ([(1, 2, "ab")], ValueError, None, [1, 2]),
        (5, TypeError, None, []),
    ],
)
def test_add_edges_from_errors(ebunch, exc, text, present):
    g = Graph()
    with pytest.raises(exc, match=text):
        g.add_edges_from(ebunch)
    for n in present:
        assert has_node(g, n)
    if not present:
        assert g.nodes_seq == 0


def test_add_edges_from_non_dict_data_leaves_no_edge():
    g = Graph()
    with pytest.raises(TypeError):
        g.add_edges_from([(1, 2, 7)])
    assert edge_dict(g, 1, 2) is None


def test_add_edges_from_item_dict_wins_over_keywords():
    g = Graph()
    row = {"w": 1}
    g.add_edges_from([(1, 2, row), (2, 3)], w=2, c=0)
    assert edge_dict(g, 1, 2) == {"w": 1, "c": 0}
    assert edge_dict(g, 2, 3) == {"w": 2, "c": 0}
    assert edge_dict(g, 1, 2) is not row


def test_add_edges_from_counters():
    g = Graph()
    g.add_edges_from([(1, 2), (2, 3)])
    assert g.edges_seq == 3
    g.add_edges_from([])
    assert g.edges_seq == 4


def test_add_weighted_edges_from():
    g = Graph()
    w = 0.5
    g.add_weighted_edges_from([(1, 2, w)])
    g.add_weighted_edges_from([(2, 3, 1)], weight="cost")
    assert edge_dict(g, 1, 2) == {"weight": 0.5}
    assert edge_dict(g, 1, 2)["weight"] is w
    assert edge_dict(g, 2, 3) == {"cost": 1}
    assert g.edges_seq == 4


class ListEditor(Boxed):
    """A node whose first hash edits the list being walked (once)."""

    def __init__(self, k, edit):
        super().__init__(k)
        self.edit = edit

    def __hash__(self):
        edit, self.edit = self.edit, None
        if edit:
            edit()
        return super().__hash__()


def _walk_shape(g):
    return (
        [repr(n) for n in g],
        [(repr(u), repr(v), d) for u, v, d in g.edges(data=True)],
        g.nodes_seq,
        g.edges_seq,
        records(g),
    )


@pytest.mark.parametrize(
    "edit",
    [
        None,
        lambda rows: rows.append((7, 8, 0.75)),
        lambda rows: rows.pop(),
        lambda rows: rows.insert(0, (9, 9, 1.5)),
        lambda rows: rows.__delitem__(slice(2, None)),
        lambda rows: rows.clear(),
    ],
)
@pytest.mark.parametrize("container", [list, tuple])
def test_add_weighted_edges_from_walks_a_sequence_as_its_iterator(edit, container):
    # The same rows, edited alike while the walk runs, go in once as the
    # sequence itself and once through its iterator.
    def rows_of():
        rows = []
        trigger = ListEditor(0, edit and (lambda: edit(rows)))
        rows += [(1, 2, 0.5), (trigger, 3, 2), (3, 4, "w"), (4, 5, None), (1, 5, 2**70), (2, 1, 0.125)]
        return rows

    shapes = []
    for through_iter in (False, True):
        rows = rows_of()
        ebunch = rows if container is list else tuple(rows)
        g = Graph()
        g.add_weighted_edges_from(iter(ebunch) if through_iter else ebunch)
        shapes.append(_walk_shape(g))
    assert shapes[0] == shapes[1]


def _too_many_text():
    if sys.version_info >= (3, 14):
        return r"too many values to unpack \(expected 3, got 4\)"
    return r"too many values to unpack \(expected 3\)"


@pytest.mark.parametrize(
    "item, exc, text",
    [
        ((1, 2), ValueError, r"not enough values to unpack \(expected 3, got 2\)"),
        ((), ValueError, r"not enough values to unpack \(expected 3, got 0\)"),
        ([1], ValueError, r"not enough values to unpack \(expected 3, got 1\)"),
        (5, TypeError, "cannot unpack non-iterable int object"),
        (None, TypeError, "cannot unpack non-iterable NoneType object"),
        ((1, 2, 3, 4), ValueError, _too_many_text()),
        (iter((1, 2, 3, 4)), ValueError, r"too many values to unpack \(expected 3\)$"),
    ],
)
def test_add_weighted_edges_from_unpacking(item, exc, text):
    g = Graph()
    with pytest.raises(exc, match=text):
        g.add_weighted_edges_from([item])
    assert g.edges_seq == 0


def test_add_weighted_edges_from_unpacks_like_the_interpreter():
    # The texts are the interpreter's own for a, b, c = item.
    for item in [(1, 2), 5, (1, 2, 3, 4), [1, 2, 3, 4]]:
        try:
            a, b, c = item
        except (TypeError, ValueError) as e:
            expected = (type(e), str(e))
        with pytest.raises(expected[0]) as info:
            Graph().add_weighted_edges_from([item])
        assert str(info.value) == expected[1]


def test_add_weighted_edges_from_weight_must_be_str():
    with pytest.raises(TypeError, match="argument 'weight'"):
        Graph().add_weighted_edges_from([(1, 2, 3)], weight=5)


def test_update_adds_edges_then_nodes():
    g = Graph()
    g.update(edges=[(1, 2)], nodes=[3, 1])
    assert has_node(g, 3) and edge_dict(g, 1, 2) == {}
    assert g.nodes_seq == 1 + 2 + 1


def test_update_without_arguments_changes_nothing():
    g = Graph()
    assert g.update() is None
    assert (g.nodes_seq, g.edges_seq) == (0, 0)


def test_update_edge_error_skips_nodes():
    g = Graph()
    with pytest.raises(TypeError):
        g.update(edges=[[1, 2]], nodes=[5])
    assert not has_node(g, 5)


def test_update_iterates_a_graph_like_any_iterable():
    # A graph gets no special treatment: iterating it gives nodes, not edge tuples.
    with pytest.raises(TypeError, match="each edge must be a tuple"):
        Graph().update(edges=Graph([(1, 2)]))
    g = Graph()
    g.update(nodes=Graph([(1, 2)]))
    assert has_node(g, 1) and has_node(g, 2)
    assert g._vko_edge_attr_dict_fast(1, 2) is None
