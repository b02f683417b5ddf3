"""Graph: removal, clear and clear_edges."""
import pytest

from graph_helpers import has_edge, has_node, seqs
import quorbel_plexanth._vko as vko
from plexanth.exception import PlexanthError

Graph = vko.Graph


def path_graph():
    # 1 - 2 - 3, and 4 alone
    g = Graph([(1, 2), (2, 3)])
    g.add_node(4)
    return g


@pytest.mark.parametrize(
    "call, text",
    [
        (lambda g: g.remove_node(5), "The node 5 is not in the graph."),
        (lambda g: g.remove_node("a"), "The node 'a' is not in the graph."),
        (lambda g: g.remove_edge("a", "b"), "The edge 'a'-'b' is not in the graph"),
        (lambda g: g.remove_edge(1, 3), "The edge 1-3 is not in the graph"),
        (lambda g: g.remove_edge(3, 99), "The edge 3-99 is not in the graph"),
    ],
)
def test_absent_items_raise_and_change_nothing(call, text):
    g = path_graph()
    before = seqs(g)
    with pytest.raises(PlexanthError) as info:
        call(g)
    assert str(info.value) == text
    assert seqs(g) == before


@pytest.mark.parametrize(
    "node, edges_moved",
    [(1.0, 1), (2, 1), (4, 0), (True, 1)],
)
def test_remove_node_counters(node, edges_moved):
    g = path_graph()
    n0, e0 = seqs(g)
    g.remove_node(node)
    assert seqs(g) == (n0 + 1, e0 + edges_moved)
    assert not has_node(g, node)


def test_remove_node_takes_its_edges_and_dicts():
    g = path_graph()
    d = g._vko_edge_attr_dict_fast(1, 2)
    d["w"] = 1
    g.remove_node(2)
    assert not has_edge(g, 1, 2) and not has_edge(g, 2, 3)
    g.add_edge(1, 2)
    assert g._vko_edge_attr_dict_fast(1, 2) == {}
    assert d == {"w": 1}


def test_remove_node_with_self_loop():
    g = Graph([(1, 1), (1, 2)])
    e0 = g.edges_seq
    g.remove_node(1)
    assert g.edges_seq == e0 + 1
    assert has_node(g, 2) and not has_node(g, 1)


@pytest.mark.parametrize(
    "nodes, gone, edges_moved",
    [
        ([1, 1, 99], [1], 1),
        ([], [], 0),
        ([4], [4], 0),
        ((n for n in [2, 3]), [2, 3], 1),
    ],
)
def test_remove_nodes_from(nodes, gone, edges_moved):
    g = path_graph()
    n0, e0 = seqs(g)
    g.remove_nodes_from(nodes)
    assert seqs(g) == (n0 + 1, e0 + edges_moved)
    for n in gone:
        assert not has_node(g, n)
    for n in {1, 2, 3, 4} - set(gone):
        assert has_node(g, n)


def test_remove_nodes_from_collects_before_changing():
    g = path_graph()
    before = seqs(g)
    with pytest.raises(UnicodeEncodeError):
        g.remove_nodes_from([1, 2, "\ud800"])
    assert seqs(g) == before
    assert has_node(g, 1) and has_node(g, 2)


def test_remove_nodes_from_not_iterable():
    with pytest.raises(TypeError):
        path_graph().remove_nodes_from(5)


def test_remove_edge_by_equal_keys_and_reverse_order():
    g = path_graph()
    g.remove_edge(True, 2.0)
    assert not has_edge(g, 1, 2)
    with pytest.raises(PlexanthError, match="The edge 2-1 is not in the graph"):
        g.remove_edge(2, 1)


def test_remove_edge_gives_a_fresh_dict_on_readd():
    g = Graph()
    g.add_edge(1, 2, w=1)
    old = g._vko_edge_attr_dict_fast(1, 2)
    g.remove_edge(1, 2)
    g.add_edge(1, 2)
    new = g._vko_edge_attr_dict_fast(1, 2)
    assert new == {} and new is not old


@pytest.mark.parametrize(
    "ebunch, remaining",
    [
        ([(1, 2, {"w": 1}), (3,), (2, 3)], []),
        ([(2, 3, "key", "more")], [(1, 2)]),
        ([], [(1, 2), (2, 3)]),
        ([(7, 8)], [(1, 2), (2, 3)]),
    ],
)
def test_remove_edges_from(ebunch, remaining):
    g = path_graph()
    e0 = g.edges_seq
    g.remove_edges_from(ebunch)
    assert g.edges_seq == e0 + 1
    for u, v in [(1, 2), (2, 3)]:
        assert has_edge(g, u, v) == ((u, v) in remaining)


def test_remove_edges_from_non_tuple_keeps_earlier_removals():
    g = path_graph()
    e0 = g.edges_seq
    with pytest.raises(TypeError, match=r"each element must be a \(u, v\) tuple"):
        g.remove_edges_from([(1, 2), [2, 3]])
    assert g.edges_seq == e0 + 1
    assert not has_edge(g, 1, 2) and has_edge(g, 2, 3)


# ---------------------------------------------------------------------------
# clear / clear_edges


def test_clear_keeps_mode_and_records_but_drops_everything_else():
    g = path_graph()
    g.graph["x"] = 1
    old_attrs = g.graph
    records = vko.decision_records(g)
    n0, e0 = seqs(g)
    g.clear()
    assert seqs(g) == (n0 + 1, e0 + 1)
    assert not has_node(g, 1) and not has_node(g, 4)
    assert g.graph == {} and g.graph is not old_attrs
    assert old_attrs == {"x": 1}
    assert vko.decision_records(g) == records


def test_clear_on_empty_graph():
    g = Graph()
    g.clear()
    g.clear_edges()
    assert seqs(g) == (1, 2)


def test_clear_edges_keeps_nodes_and_their_dicts():
    g = path_graph()
    g.add_node(1, color="red")
    d = g._vko_edge_attr_dict_fast(1, 2)
    d["w"] = 3
    n0, e0 = seqs(g)
    g.clear_edges()
    assert seqs(g) == (n0, e0 + 1)
    assert not has_edge(g, 1, 2) and has_node(g, 1)
    assert d == {"w": 3}
    g.add_edge(1, 2, z=1)
    assert g._vko_edge_attr_dict_fast(1, 2) == {"z": 1}


def test_debug_records_of_insertion_and_removal():
    # The log bridge asks each logger once per process, so this runs in a fresh interpreter.
    import subprocess
    import sys
    import textwrap

    code = textwrap.dedent("""
        import logging
        records = []
        class Keep(logging.Handler):
            def emit(self, record):
                records.append(record.getMessage())
        log = logging.getLogger("quorbel_plexanth")
        log.setLevel(logging.DEBUG)
        log.addHandler(Keep())
        import quorbel_plexanth._vko as vko
        g = vko.Graph()
        g.add_node("a")
        g.add_edge(1, "a")
        g.remove_edge("a", 1)
        try:
            g.remove_edge(1, 2)
        except Exception:
            pass
        g.remove_node(1)
        g.remove_nodes_from(["a"])
        print(records)
    """)
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert out.stdout.strip() == repr([
        "add_node: str:1:a",
        "add_edge: 1 -- str:1:a",
        "remove_edge: str:1:a -- 1",
        "remove_edge: 1 -- 2",
        "remove_node: 1",
    ])
