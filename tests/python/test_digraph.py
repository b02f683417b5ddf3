"""DiGraph: construction, insertion, batches, removal, live dicts, queries and copies."""
import gc
import math
import pickle
import random

import pytest

from quorbel_plexanth._vko import DiGraph, Graph


def succ(G, n):
    return list(G.successors(n))


def snapshot(G):
    """Everything a caller sees of the structure, in the graph's own orders."""
    nodes = list(G)
    return (
        [(n, type(n)) for n in nodes],
        [(n, [(x, type(x)) for x in succ(G, n)]) for n in nodes],
        [(n, G.predecessors(n)) for n in nodes],
        G._native_edges_no_data(),
        [(u, v, dict(d)) for u, v, d in G._native_edges_with_data()],
        G._native_out_degree_pairs(),
        G._native_in_degree_pairs(),
    )


# ----------------------------------------------------------------------------- add_node / add_edge

@pytest.mark.parametrize("u, v, error, text, nodes_after", [
    (None, 1, ValueError, "None cannot be a node", []),
    (1, None, ValueError, "None cannot be a node", [1]),
    (1, [2], TypeError, "unhashable", [1]),
    ([1], 2, TypeError, "unhashable", []),
])
def test_add_edge_errors_and_partial_effects(u, v, error, text, nodes_after):
    G = DiGraph()
    with pytest.raises(error, match=text):
        G.add_edge(u, v)
    assert list(G) == nodes_after
    assert G.number_of_edges() == 0
    assert G.nodes_seq == (1 if nodes_after else 0)


def test_add_node_unhashable_changes_nothing():
    G = DiGraph()
    with pytest.raises(TypeError, match="unhashable"):
        G.add_node([1])
    assert list(G) == [] and G.nodes_seq == 0


def test_add_node_none_is_a_node():
    G = DiGraph()
    G.add_node(None)
    assert list(G) == [None]


def test_refused_attribute_conversion_leaves_graph_unchanged():
    G = DiGraph()
    G.add_edge(1, 2)
    before = snapshot(G), G.nodes_seq, G.edges_seq

    class Bad:
        def __str__(self):
            raise RuntimeError("no text")

    with pytest.raises(RuntimeError):
        G.add_edge(3, 4, w=Bad())
    assert (snapshot(G), G.nodes_seq, G.edges_seq) == before


def test_display_objects_one_node_for_equal_keys():
    G = DiGraph()
    G.add_node(1)
    G.add_node(1.0)
    G.add_node(True)
    assert list(G) == [1] and type(list(G)[0]) is int


def test_row_key_keeps_the_object_of_the_edge():
    G = DiGraph()
    G.add_node(2)
    G.add_edge(1, 2.0)
    assert list(G) == [2, 1] and type(list(G)[0]) is int
    row = succ(G, 1)
    assert row == [2.0] and type(row[0]) is float
    assert G.predecessors(2) == [1]
    # The first insertion's key object stays.
    G.add_edge(1, 2)
    assert type(succ(G, 1)[0]) is float


def test_self_loop_and_counters():
    G = DiGraph()
    G.add_edge(1, 1)
    assert (G.nodes_seq, G.edges_seq) == (1, 1)
    assert succ(G, 1) == [1] and G.predecessors(1) == [1]
    G.add_edge(1, 1, w=2)
    assert (G.nodes_seq, G.edges_seq) == (1, 2)
    assert G.get_edge_data(1, 1) == {"w": 2}
    G.add_node(1, a=1)
    assert G.nodes_seq == 2


def test_same_edge_twice_merges_into_one_live_dict():
    G = DiGraph()
    G.add_edge("a", "b", x=1)
    d = G.get_edge_data("a", "b")
    G.add_edge("a", "b", y=2)
    assert G.get_edge_data("a", "b") is d
    assert d == {"x": 1, "y": 2}
    assert G.number_of_edges() == 1


# ----------------------------------------------------------------------------- constructor

EDGES = [(i, (i * 7 + 3) % 13) for i in range(13)]


@pytest.mark.parametrize("make", [
    lambda: list(EDGES),
    lambda: tuple(EDGES),
    lambda: iter(EDGES),
    lambda: (e for e in EDGES),
], ids=["list", "tuple", "iterator", "generator"])
def test_constructor_inputs_agree(make):
    ref = DiGraph()
    for u, v in EDGES:
        ref.add_edge(u, v)
    G = DiGraph(make(), name="g")
    assert snapshot(G) == snapshot(ref)
    assert G.graph == {"name": "g"}


@pytest.mark.parametrize("source", [Graph([(1, 2)]), DiGraph([(1, 2)]), 42])
def test_constructor_from_graph_or_junk_is_empty(source):
    G = DiGraph(source, a=1)
    assert list(G) == [] and G.graph == {"a": 1}


def test_constructor_none_endpoint_raises_like_graph():
    with pytest.raises(ValueError, match="None cannot be a node"):
        DiGraph([(1, None)])


def test_constructor_short_list_mixed_items():
    G = DiGraph([(1, 2), 5, (3, 4, 5, 6), (7, 8, 9)])
    assert list(G) == [1, 2, 5, (3, 4, 5, 6), (7, 8, 9)]


def test_absorb_copy():
    src = DiGraph([(1, 2, {"w": 1})])
    G = DiGraph()
    G._vko_absorb_copy(src)
    assert snapshot(G) == snapshot(src)
    with pytest.raises(TypeError):
        G._vko_absorb_copy(Graph())


# ----------------------------------------------------------------------------- batch versus per-item

def random_rows(rng, kind, count):
    pool = {
        "int": lambda: rng.randrange(20),
        "str": lambda: f"n{rng.randrange(20)}",
        "mixed": lambda: rng.choice([rng.randrange(10), f"s{rng.randrange(10)}", (rng.randrange(3), "t"),
                                     rng.randrange(10) + 0.5]),
    }[kind if kind in ("int", "str", "mixed") else "int"]
    rows = []
    for _ in range(count):
        u, v = pool(), pool()
        if kind == "attr":
            rows.append((u, v, {"w": rng.choice([1, 2.5, "x", [1]])}) if rng.random() < 0.7 else (u, v))
        else:
            rows.append((u, v))
    if kind == "repeated":
        rows = rows[:5] * 6
    return rows


@pytest.mark.parametrize("kind", ["int", "str", "mixed", "repeated", "attr"])
@pytest.mark.parametrize("seed", range(4))
def test_batch_equals_per_item_walk(kind, seed):
    rows = random_rows(random.Random(seed), kind, 40)
    batch, walk = DiGraph(), DiGraph()
    batch.add_node("pre")
    walk.add_node("pre")
    assert batch._try_add_edges_from_batch(rows) is True
    walk.add_edges_from(iter(rows))  # an iterator never takes a batch
    assert snapshot(batch) == snapshot(walk)
    assert (batch.nodes_seq, batch.edges_seq) == (walk.nodes_seq, walk.edges_seq)
    # One summary record for the batch.
    ops = [r for r in batch.decision_records()]
    assert len(ops) == 2  # the node "pre", then the batch


def test_batch_keeps_unconvertible_values_in_live_dicts():
    marker = object()
    rows = [(i, i + 1, {"obj": marker}) for i in range(10)]
    G = DiGraph(rows)
    assert G.get_edge_data(0, 1)["obj"] is marker


@pytest.mark.parametrize("rows", [
    [(1, 2)] * 7 + [(1, True)],        # display objects of one key differ in type
    [(1, 2)] * 7 + [(1, None)],        # not a plain batch node
    [(1, 2)] * 7 + [(1,)],             # wrong shape
    [(1, 2)] * 7 + [[1, 2]],
])
def test_refused_batch_changes_nothing(rows):
    G = DiGraph()
    G.add_edge(0, 1)
    before = snapshot(G), G.nodes_seq, G.edges_seq, len(G.decision_records())
    assert G._try_add_edges_from_batch(rows) is False
    assert (snapshot(G), G.nodes_seq, G.edges_seq, len(G.decision_records())) == before


def test_add_edges_from_counters_and_errors():
    G = DiGraph()
    G.add_edges_from([(1, 2)] * 10)
    assert G.number_of_edges() == 1 and G.edges_seq == 11
    G.add_edges_from([])
    assert G.edges_seq == 12
    with pytest.raises(TypeError, match=r"each edge must be a tuple \(u, v\) or \(u, v, attr_dict\)"):
        G.add_edges_from([[1, 2]])
    with pytest.raises(ValueError, match="edge tuple must have 2 or 3 elements"):
        G.add_edges_from([(1,)])
    H = DiGraph()
    with pytest.raises(TypeError):
        H.add_edges_from([(1, 2, 5)])
    assert list(H) == [1, 2] and H.number_of_edges() == 0
    H.add_edges_from([(1, 2, [("w", 1)])], color="red")
    assert H.get_edge_data(1, 2) == {"color": "red", "w": 1}


def test_add_nodes_from_shapes():
    G = DiGraph()
    G.add_nodes_from([(1, {"a": 1}), (2, 2), (3, 4, 5)], a=0, b=2)
    assert list(G) == [1, 2, (3, 4, 5)]


@pytest.mark.parametrize("n", [3, 20])
def test_add_weighted_edges_from(n):
    triples = [(i, i + 1, i * 0.5) for i in range(n)]
    G, ref = DiGraph(), DiGraph()
    G.add_weighted_edges_from(triples)
    for u, v, w in triples:
        ref.add_edge(u, v, weight=w)
    ref.add_edges_from([])
    assert snapshot(G) == snapshot(ref)
    assert (G.nodes_seq, G.edges_seq) == (ref.nodes_seq, ref.edges_seq)
    ops = lambda H: [(r["operation"], r["action"]) for r in H.decision_records()]
    assert ops(G) == ops(ref)
    with pytest.raises(ValueError, match="not enough values to unpack"):
        G.add_weighted_edges_from([(1, 2)])


# ----------------------------------------------------------------------------- removal

def test_removal_texts_and_counters():
    G = DiGraph([(1, 2), (2, 3), (3, 3)])
    with pytest.raises(Exception, match=r"The edge 1-3 is not in the graph$"):
        G.remove_edge(1, 3)
    with pytest.raises(Exception, match=r"The node 'x' is not in the graph\."):
        G.remove_node("x")
    n, e = G.nodes_seq, G.edges_seq
    G.remove_node(3)  # a self-loop and an in-edge
    assert (G.nodes_seq, G.edges_seq) == (n + 1, e + 1)
    G.add_node(9)
    n, e = G.nodes_seq, G.edges_seq
    G.remove_node(9)
    assert (G.nodes_seq, G.edges_seq) == (n + 1, e)
    G.remove_edges_from([])
    assert G.edges_seq == e + 1
    G.remove_nodes_from([])
    assert (G.nodes_seq, G.edges_seq) == (n + 2, e + 1)
    G.remove_edges_from([(1, 2, {"w": 1}), (3,), ()])
    assert G.number_of_edges() == 0
    with pytest.raises(TypeError, match=r"each element must be a \(u, v\) tuple"):
        G.remove_edges_from([[1, 2]])


def test_cached_rows_are_patched_in_place():
    G = DiGraph([(1, 2)])
    row = G._native_successor_row_dict(1)
    prow = G._native_predecessor_row_dict(2)
    G.add_edge(1, 5)
    assert list(row) == [2, 5] and row[5] is G.get_edge_data(1, 5)
    G.add_edge(7, 2)
    assert list(prow) == [1, 7]
    G.remove_edge(1, 2)
    assert list(row) == [5] and list(prow) == [7]
    G.remove_nodes_from([7])
    assert list(prow) == []
    G.clear_edges()
    assert row == {} and G._native_successor_row_dict(1) is row
    G.add_edge(1, 9)
    G.clear()
    assert list(row) == [9] and list(G) == []


def test_clear_keeps_records_and_replaces_graph_dict():
    G = DiGraph([(1, 2)], name="x")
    d = G.graph
    records = len(G.decision_records())
    G.clear()
    assert G.graph is not d and G.graph == {} and d == {"name": "x"}
    assert len(G.decision_records()) == records


def test_update_edges_then_nodes():
    G = DiGraph()
    G.update(None, [5])
    assert list(G) == [5]
    with pytest.raises(TypeError):
        G.update([[1, 2]], [6])
    assert 6 not in G


# ----------------------------------------------------------------------------- live dicts

def test_live_dicts_stable_and_seen_by_copies():
    G = DiGraph([(1, 2, {"w": 1})])
    d = G.get_edge_data(1, 2)
    assert G.get_edge_data(1, 2) is d
    assert G._vko_edge_attr_dict_fast(1, 2) is d
    assert G._vko_edge_attr_dict_fast(2, 1) is None
    d["w"] = 5
    G._vko_sync_attrs_to_inner()
    assert G.copy().get_edge_data(1, 2) == {"w": 5}
    assert G.ordered_edge_attr_dicts()[0] is d


def test_name_and_graph_properties():
    G = DiGraph()
    assert G.name == "" and G.graph is G.graph
    G.name = "n"
    assert G.graph == {"name": "n"}
    with pytest.raises(TypeError):
        G.name = 3
    with pytest.raises(AttributeError):
        del G.name


# ----------------------------------------------------------------------------- queries

def test_edge_orders():
    G = DiGraph()
    G.add_nodes_from(["a", "b", "c"])
    G.add_edges_from([("c", "a"), ("b", "a"), ("a", "b")])
    assert G._native_edges_no_data() == [("a", "b"), ("b", "a"), ("c", "a")]
    assert G._native_in_edges_no_data() == [("c", "a"), ("b", "a"), ("a", "b")]
    assert G._native_reverse_edges_no_data() == [("a", "c"), ("a", "b"), ("b", "a")]


def test_missing_node_messages():
    G = DiGraph([(1, 2)])
    with pytest.raises(Exception, match=r"^The node x is not in the digraph\.$"):
        G.successors("x")
    with pytest.raises(Exception, match=r"^The node 'x' is not in the graph\.$") as info:
        G.predecessors("x")
    assert type(info.value).__name__ == "NodeNotFound"


def test_membership_tiers():
    G = DiGraph([(1, 2)])
    assert 1 in G and 1.0 in G and True in G and [1] not in G
    assert G.has_node(2) and not G.has_node([2])
    assert G.has_edge(1, 2) and not G.has_edge(2, 1) and not G.has_edge(7, [1])
    # An unhashable u fails as a dict lookup would; v only once u is a node.
    for u, v in [([1], 2), ([1], 7), (1, [2])]:
        with pytest.raises(TypeError, match="unhashable type: 'list'"):
            G.has_edge(u, v)


# ----------------------------------------------------------------------------- copies

def test_copy_pickle_reverse_undirected_subgraph():
    G = DiGraph(name="g")
    G.add_node(2)
    G.add_edge(1, 2.0, w=1)
    G.add_edges_from([(3, 1), (2, 3)])
    for H in (G.copy(), pickle.loads(pickle.dumps(G))):
        assert snapshot(H) == snapshot(G) and H.graph == {"name": "g"}
        assert H.get_edge_data(1, 2) is not G.get_edge_data(1, 2)
    R = G.reverse()
    assert R._native_edges_no_data() == [(2, 1), (1, 3), (3, 2)]
    assert R.get_edge_data(2, 1) == {"w": 1}
    U = G.to_undirected()
    assert isinstance(U, Graph) and U.number_of_edges() == 3
    S = G.subgraph([3, 1, 99])
    assert list(S) == [1, 3] and S._native_edges_no_data() == [(3, 1)]


# ----------------------------------------------------------------------------- collector

def test_cycle_through_graph_dict_is_collected():
    freed = []

    class Marker:
        def __del__(self):
            freed.append(True)

    G = DiGraph([(1, 2)])
    G.graph["self"] = G
    G.graph["m"] = Marker()
    del G
    gc.collect()
    assert freed == [True]


def test_cycle_through_subclass_dict_is_collected():
    freed = []

    class Marker:
        def __del__(self):
            freed.append(True)

    class Sub(DiGraph):
        pass

    G = Sub([(1, 2)])
    G._vko_register_gc_dict(G.__dict__)
    G.me = G
    G.m = Marker()
    del G
    gc.collect()
    assert freed == [True]


def test_no_growth_over_create_destroy_cycles():
    def cycle(n):
        for i in range(n):
            G = DiGraph([(i, i + 1, {"w": i})])
            G.get_edge_data(i, i + 1)
            G.graph["self"] = G
        gc.collect()

    cycle(1000)
    before = len(gc.get_objects())
    cycle(100_000)
    assert len(gc.get_objects()) - before < 100


# ----------------------------------------------------------------------------- oracle

class Model:
    """A plain dict-of-dicts directed graph: node order, successor and predecessor rows."""

    def __init__(self):
        self.succ, self.pred = {}, {}

    def add_node(self, n):
        if n not in self.succ:
            self.succ[n], self.pred[n] = {}, {}

    def add_edge(self, u, v):
        self.add_node(u)
        self.add_node(v)
        self.succ[u].setdefault(v, None)
        self.pred[v].setdefault(u, None)

    def remove_edge(self, u, v):
        if v in self.succ.get(u, {}):
            del self.succ[u][v]
            del self.pred[v][u]

    def remove_node(self, n):
        if n not in self.succ:
            return
        for v in list(self.succ[n]):
            del self.pred[v][n]
        for u in list(self.pred[n]):
            del self.succ[u][n]
        del self.succ[n], self.pred[n]

    def edges(self):
        return [(u, v) for u in self.succ for v in self.succ[u]]


@pytest.mark.parametrize("seed", range(6))
def test_random_operations_match_the_model(seed):
    rng = random.Random(seed)
    G, M = DiGraph(), Model()
    node = lambda: rng.randrange(15)
    for _ in range(300):
        op = rng.random()
        if op < 0.35:
            u, v = node(), node()
            G.add_edge(u, v)
            M.add_edge(u, v)
        elif op < 0.45:
            rows = [(node(), node()) for _ in range(rng.randrange(1, 12))]
            G.add_edges_from(rows)
            for u, v in rows:
                M.add_edge(u, v)
        elif op < 0.55:
            n = node()
            G.add_node(n)
            M.add_node(n)
        elif op < 0.75:
            u, v = node(), node()
            if v in M.succ.get(u, {}):
                G.remove_edge(u, v)
                M.remove_edge(u, v)
        elif op < 0.85:
            n = node()
            if n in M.succ:
                G.remove_node(n)
                M.remove_node(n)
        else:
            ns = [node() for _ in range(3)]
            G.remove_nodes_from(ns)
            for n in ns:
                M.remove_node(n)
        assert list(G) == list(M.succ)
    for n in M.succ:
        assert succ(G, n) == list(M.succ[n])
        assert G.predecessors(n) == list(M.pred[n])
    assert G._native_edges_no_data() == M.edges()
    assert G._native_out_degree_pairs() == [(n, len(M.succ[n])) for n in M.succ]
    assert G._native_in_degree_pairs() == [(n, len(M.pred[n])) for n in M.succ]
    assert G.number_of_edges() == len(M.edges())


def test_pickle_keeps_row_orders_row_keys_and_attributes():
    G = DiGraph()
    G.add_node(2)
    G.add_edge(3, 2)
    G.add_edge(1, 2.0, obj=[1], w=1.5)
    G.add_edge(2, 2)
    G.get_edge_data(3, 2)[7] = "int key"
    H = pickle.loads(pickle.dumps(G))
    assert snapshot(H) == snapshot(G)
    assert G.predecessors(2) == [3, 1, 2]
    assert type(succ(H, 1)[0]) is float
    assert H.get_edge_data(1, 2) == {"obj": [1], "w": 1.5}
    assert H.get_edge_data(3, 2) == {7: "int key"}
    # The pickled ledger comes back, followed by the records of re-adding.
    assert H.decision_records()[: len(G.decision_records())] == G.decision_records()


@pytest.mark.parametrize("form", [
    lambda G: G.copy(),
    lambda G: G.__copy__(),
    lambda G: pickle.loads(pickle.dumps(G)),
], ids=["copy", "dunder_copy", "pickle"])
def test_copies_keep_the_key_order_of_attribute_dicts(form):
    G = DiGraph()
    G.add_node(5, z=1, a=2)
    G.add_edge(1, 2, weight=0.5, c="x")
    G.add_edge(2, 3, a=1.0, b="y")
    H = form(G)
    assert list(H.nodes[5]) == ["z", "a"]
    assert list(H.get_edge_data(1, 2)) == ["weight", "c"]
    assert list(H.get_edge_data(2, 3)) == ["a", "b"]


@pytest.mark.parametrize("value", [[1], {"nested": 1}, 2**70])
def test_copy_keeps_values_the_store_cannot_hold(value):
    G = DiGraph([(i, i + 1) for i in range(10)])
    G.get_edge_data(0, 1)["v"] = value
    G.get_edge_data(1, 2)[1] = "int key"
    H = G.copy()
    assert H.get_edge_data(0, 1) == {"v": value}
    assert H.get_edge_data(1, 2) == {1: "int key"}
    assert H.get_edge_data(0, 1) is not G.get_edge_data(0, 1)


def test_bulk_edge_setters():
    G = DiGraph()
    G.add_edge(1, 2)
    G.add_weighted_edges_from([(i, i + 1, 1.5) for i in range(3, 12)])
    G._native_set_edge_attribute_scalar({(1, 2): 5, (9, 9): 1, (1, 2, 3): 0, (2, 1): 7}, "w")
    assert G.get_edge_data(1, 2) == {"w": 5}
    G._native_set_edge_attribute_scalar({(3, 4): "red"}, "color")
    assert G.get_edge_data(3, 4) == {"weight": 1.5, "color": "red"}
    G._vko_sync_edge_attrs_to_inner()
    assert G.copy().get_edge_data(3, 4) == {"weight": 1.5, "color": "red"}
    with pytest.raises(TypeError):
        G._native_set_edge_attribute_scalar({7: 1}, "w")
    with pytest.raises(TypeError, match="values"):
        G._native_set_edge_attribute_scalar([], "w")
    with pytest.raises(TypeError):
        G._native_set_edge_attributes_dict({(1, 2): {"x": 1}, (3, 4): 5})
    assert G.get_edge_data(1, 2) == {"w": 5, "x": 1}


def test_bulk_node_setters():
    G = DiGraph([(1, 2)])
    G.add_node(1, keep=True)
    G._native_set_node_attributes_dict({1: {"a": 1}, 99: {"a": 2}})
    G._native_set_node_attribute_scalar({2: "x"}, "b")
    node_attrs = dict(G.__getstate__()["nodes"])
    assert node_attrs == {1: {"keep": True, "a": 1}, 2: {"b": "x"}}
    assert 99 not in G


def test_text_forms_counts_and_equality():
    G = DiGraph([(1, 2)])
    assert str(DiGraph()) == "DiGraph with 0 nodes and 0 edges"
    assert repr(G) == "DiGraph(nodes=2, edges=1)"
    G.name = "it's"
    assert repr(G) == "DiGraph(name='it's', nodes=2, edges=1)"
    assert str(G) == "DiGraph with 2 nodes and 1 edges"
    assert G.number_of_edges_between(1) == 1
    assert G.number_of_edges_between(2, 1) == 0 and G.number_of_edges_between(1, 2) == 1
    assert G.mode in ("strict", "hardened")
    H = DiGraph([(1, 2)], name="it's")
    assert G == H and not (G != H)
    assert DiGraph([(2, 1)]) != DiGraph([(1, 2)])
    assert (G == Graph([(1, 2)])) is False and G != 5
    # Stored attributes count, with or without live dicts.
    A = DiGraph([(i, i + 1, {"w": i}) for i in range(10)])
    B = DiGraph([(i, i + 1, {"w": i}) for i in range(10)])
    assert A == B
    B.get_edge_data(3, 4)["w"] = 99
    assert A != B


def test_graph_to_directed_arc_orders_and_dict_sharing():
    g = Graph()
    g.add_nodes_from([0, 1, 2])
    g.add_edge(0, 2)
    g.add_edge(1, 2)
    g.add_edge(0, 1, w=[1])
    rows = lambda D: [(n, succ(D, n), D.predecessors(n)) for n in D]
    D = g.to_directed()
    assert rows(D) == [(0, [2, 1], [2, 1]), (1, [0, 2], [0, 2]), (2, [0, 1], [0, 1])]
    assert D.get_edge_data(0, 1) is D.get_edge_data(1, 0)
    assert D.get_edge_data(0, 1)["w"] is g.get_edge_data(0, 1)["w"]
    E = g._native_to_directed_deepcopy()
    assert rows(E) == [(0, [2, 1], [1, 2]), (1, [2, 0], [0, 2]), (2, [0, 1], [0, 1])]
    assert E.get_edge_data(0, 1) is not E.get_edge_data(1, 0)
    assert E.get_edge_data(0, 1)["w"] is not g.get_edge_data(0, 1)["w"]
    assert E.get_edge_data(0, 1) == {"w": [1]}
    U = g._native_to_undirected_deepcopy()
    assert U.get_edge_data(0, 1) == {"w": [1]} and U.get_edge_data(0, 1)["w"] is not g.get_edge_data(0, 1)["w"]


def test_copy_forms_rows_keys_and_sharing():
    import copy as copymod
    G = DiGraph(name="g")
    G.add_node(1)
    G.add_edge(3, 2)
    G.add_edge(1, 2)
    G.add_edge(True, 3)  # row display key True in 3's predecessor row
    assert G.predecessors(2) == [3, 1] and G.predecessors(3) == [True]
    C = G.copy()
    assert C.predecessors(2) == [1, 3]  # copy-walk order: sources by node index
    assert C.predecessors(3) == [1] and type(C.predecessors(3)[0]) is int
    assert C.graph == G.graph and C.graph is not G.graph
    V = copymod.copy(G)
    assert V.predecessors(2) == [3, 1] and type(V.predecessors(3)[0]) is bool
    assert V.graph is G.graph
    D = copymod.deepcopy(G)
    assert D.predecessors(2) == [1, 3] and type(D.predecessors(3)[0]) is bool
    for H in (C, V, D, G.to_directed(), G._native_copy()):
        assert H.decision_records() == [] and type(H) is DiGraph


def test_native_deepcopy_shares_one_memo():
    shared = [1]
    G = DiGraph([(1, 2, {"a": shared}), (2, 3, {"b": shared})])
    H = G._native_deepcopy()
    a, b = H.get_edge_data(1, 2)["a"], H.get_edge_data(2, 3)["b"]
    assert a == [1] and a is b and a is not shared
    assert H.graph is G.graph


def test_to_undirected_keeps_stored_and_live_attributes():
    marker = object()
    G = DiGraph([(i, i + 1, {"w": i}) for i in range(10)])  # stored only
    G.add_edge(1, 0, obj=marker, w=-1)
    G.add_node(0, a=1)
    U = G.to_undirected()
    assert isinstance(U, Graph) and U.number_of_edges() == 10
    assert U.get_edge_data(5, 6) == {"w": 5}
    d = U.get_edge_data(0, 1)
    assert d["obj"] is marker and d["w"] == -1  # the later arc wins


def test_node_batch_and_int_paths():
    G = DiGraph()
    items = [(1, {"a": 1}), 2, 3, (1, {"a": 2, "b": 3}), (4, 5), 6, 7, 8]
    assert G._try_add_nodes_from_batch(items) is True
    assert list(G) == [1, 2, 3, (4, 5), 6, 7, 8]
    assert dict(G.__getstate__()["nodes"])[1] == {"a": 2, "b": 3}
    assert G.nodes_seq == 7
    assert G._try_add_nodes_from_batch(items) is False  # not empty any more
    assert DiGraph()._try_add_nodes_from_batch([1, True] + list(range(2, 8))) is False
    H = DiGraph()
    H._fast_add_int_nodes(range(5))
    H._fast_add_int_nodes([3, 7, 7])
    assert list(H) == [0, 1, 2, 3, 4, 7] and H.nodes_seq == 8
    with pytest.raises(TypeError, match="fast int-node path requires exact int elements"):
        H._fast_add_int_nodes([9, True])
    assert 9 not in H
    F = DiGraph()
    assert F._native_fill_weighted_int_edges(4, [0, 2, 3], [1, 1, 0], [0.5, 2.0, 1.5], "w") is True
    assert list(F) == [0, 1, 2, 3] and F._native_edges_no_data() == [(0, 1), (2, 1), (3, 0)]
    assert F.get_edge_data(2, 1) == {"w": 2.0}
    assert F._native_fill_weighted_int_edges(4, [0], [1], [1.0], "w") is False
    with pytest.raises(ValueError, match="matrix coordinate is outside graph node range"):
        DiGraph()._native_fill_weighted_int_edges(2, [0], [5], [1.0], "w")


def python_degrees(G, edges, weight, inc_out, inc_in):
    """The exact rule: per node and direction, sum() of the row weights (missing: 1)."""
    out = []
    for n in G:
        def w(u, v):
            return edges[(u, v)].get(weight, 1)
        o = sum([w(n, s) for s in succ(G, n)]) if inc_out else None
        i = sum([w(p, n) for p in G.predecessors(n)]) if inc_in else None
        out.append(o + i if inc_out and inc_in else o if inc_out else i if inc_in else 0)
    return out


@pytest.mark.parametrize("kind", ["int", "float", "mixed", "bool", "huge"])
@pytest.mark.parametrize("live", [False, True])
@pytest.mark.parametrize("seed", range(3))
def test_weighted_degrees_equal_the_exact_path(kind, live, seed):
    rng = random.Random(seed)
    draw = {
        "int": lambda: rng.randrange(-5, 9),
        "float": lambda: rng.choice([0.1, 0.2, 1e16, -1e16, 0.3]),
        "mixed": lambda: rng.choice([1, 2**53 + 1, 0.5, 0.1, 3]),
        "bool": lambda: rng.choice([True, False, 2]),
        "huge": lambda: rng.choice([2**62, 2**62, 1]),
    }[kind]
    rows = {}
    for _ in range(40):
        u, v = rng.randrange(12), rng.randrange(12)
        rows[(u, v)] = {"w": draw()} if rng.random() < 0.85 else {}
    G = DiGraph([(u, v, dict(d)) for (u, v), d in rows.items()])
    if live:
        for (u, v), d in rows.items():
            G.get_edge_data(u, v)  # live dicts, dirty edges
    for inc_out, inc_in in [(True, True), (True, False), (False, True), (False, False)]:
        want = python_degrees(G, rows, "w", inc_out, inc_in)
        exact = G.weighted_degree_exact_values("w", inc_out, inc_in)
        assert exact == want and [type(x) for x in exact] == [type(x) for x in want]
        for k in ("int", "float", "mixed"):
            got = getattr(G, f"weighted_degree_{k}_store_values")("w", inc_out, inc_in)
            if got is not None:
                assert got == want and [type(x) for x in got] == [type(x) for x in want]
    both = G._native_weighted_degree_values("w")
    assert both == python_degrees(G, rows, "w", True, True)
    assert G._native_weighted_out_degree_values("w") == python_degrees(G, rows, "w", True, False)
    assert G._native_weighted_in_degree_values("w") == python_degrees(G, rows, "w", False, True)
    assert G._native_weighted_degree("w") == list(zip(G, both))


def test_size():
    G = DiGraph([(1, 2, {"w": 2}), (2, 3, {"w": 3}), (3, 1)])
    assert G.size() == 3.0 and type(G.size()) is float and DiGraph().size() == 0.0
    assert G.size("w") == 6.0
    assert G._weighted_size_fast("w") == 6.0
    G.get_edge_data(1, 2)["w"] = 2.5
    assert G._weighted_size_fast("w") is None
    assert G.size("w") == 6.5


class SizeSum:
    """The accumulator of the two-level float size: exact ints until the first
    float, then a compensated pair; None once a step cannot be taken."""
    LIMIT = 2**53

    def __init__(self):
        self.total, self.hi, self.lo, self.is_float = 0, 0.0, 0.0, False

    def step(self, x):
        t = self.hi + x
        if math.isinf(t) or math.isnan(t):
            self.lo = 0.0
        elif abs(self.hi) >= abs(x):
            self.lo += (self.hi - t) + x
        else:
            self.lo += (x - t) + self.hi
        self.hi = t

    def add(self, v):
        if isinstance(v, float):
            if not self.is_float:
                if abs(self.total) > self.LIMIT:
                    return None
                self.hi, self.lo, self.is_float = float(self.total), 0.0, True
            self.step(v)
        elif self.is_float:
            if abs(v) > self.LIMIT:
                return None
            self.step(float(v))
        else:
            self.total += v
            if not -2**127 <= self.total < 2**127:
                return None
        return self

    def value(self):
        return self.hi + self.lo if self.is_float else self.total


def size_float_model(G, rows, weight):
    outer = SizeSum()
    for n in G:
        groups = []
        for pairs in ([(n, s) for s in succ(G, n)], [(p, n) for p in G.predecessors(n)]):
            acc = SizeSum()
            for e in pairs:
                w = rows[e].get(weight, 1)
                if type(w) not in (int, float):
                    return None
                acc = acc.add(w)
                if acc is None:
                    return None
            groups.append(acc.value())
        a, b = groups
        if isinstance(a, float) or isinstance(b, float):
            if any(not isinstance(x, float) and abs(x) > SizeSum.LIMIT for x in (a, b)):
                return None
            node = float(a) + float(b)
        else:
            node = a + b
        outer = outer.add(node)
        if outer is None:
            return None
    if not outer.is_float and abs(outer.total) > SizeSum.LIMIT:
        return None
    return float(outer.value()) * 0.5


@pytest.mark.parametrize("arcs, nodes, want", [
    ([(1, 2, {"w": 0.5}), (2, 3, {"w": 0.25})], [], 0.75),
    ([(1, 1, {"w": 2.5})], [], 2.5),
    ([(1, 2, {"w": 2}), (2, 3, {"w": 3}), (3, 1, {})], [], 6.0),
    ([], [], 0.0),
    ([], [1, 2], 0.0),
    ([(1, 2, {"w": 2**52})], [], float(2**52)),
    ([(1, 2, {"w": 2**52 + 1})], [], None),  # twice the sum passes 2**53
    ([(1, 2, {"w": 2**53 + 2}), (3, 1, {"w": 0.5})], [], None),  # an int past 2**53 beside a float
    ([(1, 2, {"w": True})], [], None),
    ([(1, 2, {"w": "2"})], [], None),
    ([(1, 2, {"w": 1}), (3, 1, {"w": 0.5}), (3, 4, {"w": 7})], [], 8.5),
])
def test_weighted_size_fast_float(arcs, nodes, want):
    G = DiGraph(arcs)
    G.add_nodes_from(nodes)
    got = G._weighted_size_fast_float("w")
    assert got == want and type(got) is type(want)
    if arcs:
        G.get_edge_data(*arcs[0][:2])["w"] = 1.0  # a pending live edit: the store no longer answers
        assert G._weighted_size_fast_float("w") is None


@pytest.mark.parametrize("kind", ["int", "float", "mixed", "huge", "inf"])
@pytest.mark.parametrize("seed", range(4))
def test_weighted_size_fast_float_matches_the_two_level_rule(kind, seed):
    rng = random.Random(seed)
    draw = {
        "int": lambda: rng.randrange(-5, 9),
        "float": lambda: rng.choice([0.1, 0.2, 1e16, -1e16, 0.3]),
        "mixed": lambda: rng.choice([1, 2**52, 0.5, 0.1, 3, -7]),
        "huge": lambda: rng.choice([2**62, -2**62, 1, 0.5]),
        "inf": lambda: rng.choice([float("inf"), 1, 0.5, -float("inf")]),
    }[kind]
    rows = {}
    for _ in range(40):
        u, v = rng.randrange(12), rng.randrange(12)
        rows[(u, v)] = {"w": draw()} if rng.random() < 0.85 else {}
    G = DiGraph([(u, v, dict(d)) for (u, v), d in rows.items()])
    got = G._weighted_size_fast_float("w")  # before the model walks the rows
    want = size_float_model(G, rows, "w")
    if want is None or got is None:
        assert got is want
    else:
        assert got == want or (math.isnan(got) and math.isnan(want))


def test_edge_lists_with_a_data_key():
    G = DiGraph()
    G.add_nodes_from(["a", "b", "c"])
    G.add_edges_from([("c", "a", {"w": None}), ("b", "a", {"m": {"x": 1}}), ("a", "b")])
    dflt = object()
    assert G._native_edges_data_key("w", dflt) == [("a", "b", dflt), ("b", "a", dflt), ("c", "a", None)]
    assert G._native_in_edges_data_key("w", 0) == [("c", "a", None), ("b", "a", 0), ("a", "b", 0)]
    assert G._native_edges_data_key([], 0) == [("a", "b", 0), ("b", "a", 0), ("c", "a", 0)]
    m1 = G._native_edges_data_key("m", 0)[1][2]
    assert m1 == {"x": 1} and m1 is G.get_edge_data("b", "a")["m"]
    assert G._native_in_edges_with_data()[0][2] is G.get_edge_data("c", "a")
    first = G._native_edges_with_data()
    again = G._native_edges_with_data()
    assert first is not again and all(x is y for x, y in zip(first, again))


def test_subgraph_forms():
    G = DiGraph([(i, i + 1, {"w": i}) for i in range(10)])  # batch: stored only
    G.add_edge(3, 1, tag=[1])
    G.add_node(0.0)  # same node as 0
    G.add_edge(True, 5.0)  # row key 5.0 in 1's successor row
    S = G.subgraph([5, 3, 1, 99, 3])
    assert list(S) == [1, 3, 5] and S._native_edges_no_data() == [(1, 5.0), (3, 1)]
    assert S.get_edge_data(3, 1) == {"tag": [1]} and S.predecessors(5) == [1]
    T = G.subgraph([0, 1, 2])
    assert T.get_edge_data(1, 2) == {"w": 1}  # edges without live dicts are kept
    I = G._native_induced_subgraph_copy([3, 1, 5])
    assert list(I) == [3, 1, 5] and I._native_edges_no_data() == [(3, 1), (1, 5.0)]
    for bad in ([1, 99], [1, 1]):
        with pytest.raises(ValueError, match="induced subgraph order contains a node absent from the graph"):
            G._native_induced_subgraph_copy(bad)
    E = G.edge_subgraph([(5, 6, "x"), (3, 1), (2, 1), (3, 1)])
    assert list(E) == [5, 6, 3, 1] and E._native_edges_no_data() == [(5, 6), (3, 1)]
    assert E.get_edge_data(5, 6) == {"w": 5}
    with pytest.raises(TypeError, match=r"each edge must be a \(u, v\) tuple"):
        G.edge_subgraph([[1, 2]])
    with pytest.raises(IndexError):
        G.edge_subgraph([(1,)])


def test_set_operations_and_relabel():
    G = DiGraph([("a", "b", {"w": 1}), ("b", "c")], x=1)
    H = DiGraph([("b", "c", {"w": 2}), ("c", "d")], y=2)
    G.get_edge_data("a", "b")["obj"] = [1]
    C = G._native_compose(H)
    assert list(C) == ["a", "b", "c", "d"]
    assert C._native_edges_no_data() == [("a", "b"), ("b", "c"), ("c", "d")]
    assert C.get_edge_data("b", "c") == {"w": 2} and C.get_edge_data("a", "b") == {"w": 1, "obj": [1]}
    assert C.graph == {"x": 1, "y": 2}
    D = G._native_disjoint_union(H)
    assert list(D) == [0, 1, 2, 3, 4, 5] and D._native_edges_no_data() == [(0, 1), (1, 2), (3, 4), (4, 5)]
    assert D.get_edge_data(0, 1) == {"w": 1, "obj": [1]} and D.get_edge_data(3, 4) == {"w": 2}
    P = DiGraph([("a", "b"), ("b", "c")])
    Q = DiGraph()
    Q.add_nodes_from("abc")
    Q.add_edges_from([("b", "c"), ("c", "a")])
    assert P._native_difference(Q)._native_edges_no_data() == [("a", "b")]
    S = P._native_symmetric_difference(Q)
    assert S._native_edges_no_data() == [("a", "b"), ("c", "a")] and (S.nodes_seq, S.edges_seq) == (3, 2)
    assert P._native_difference(Graph()) is None
    assert P._native_difference(DiGraph([("z", "a")])) is None
    R = G._native_relabel_copy({"a": "b", "b": "a", "zz": 1})
    assert list(R) == ["b", "a", "c"] and R._native_edges_no_data() == [("b", "a"), ("a", "c")]
    assert R.get_edge_data("b", "a") == {"w": 1, "obj": [1]}
    assert G._native_relabel_copy({"a": "b"}) is None
    assert G._native_relabel_copy({"a": None}) is None
    with pytest.raises(TypeError):
        G._native_relabel_copy({"a": [1]})


def test_digraph_absorb_graph_bidirected():
    from quorbel_plexanth._vko import digraph_absorb_graph_bidirected as absorb
    val = [1]
    g = Graph([(1, 2)], name="g")
    g.get_edge_data(1, 2)["v"] = val
    dg = DiGraph()
    assert absorb(dg, g) is True
    assert dg._native_edges_no_data() == [(1, 2), (2, 1)] and dg.graph == {"name": "g"}
    d12, d21 = dg.get_edge_data(1, 2), dg.get_edge_data(2, 1)
    assert d12 == d21 == {"v": [1]} and d12 is not d21 and d12["v"] is val
    bad = Graph([(1, 2)])
    bad.get_edge_data(1, 2)["__vko_incompatible_x"] = 1
    fresh = DiGraph()
    assert absorb(fresh, bad) is False and list(fresh) == []
    assert absorb(DiGraph(), DiGraph()) is False
    stored = Graph([(i, i + 1, {"w": i}) for i in range(10)])
    target = DiGraph()
    # Stored attributes without live dicts are carried, not dropped.
    assert absorb(target, stored) is True and target.get_edge_data(1, 2) == {"w": 1}


def test_node_protocols_and_adjacency_snapshots():
    G = DiGraph()
    assert not G
    G.add_node(2)
    G.add_edge(1, 2.0)
    G.add_edge(2, 3)
    assert G
    one = 1
    assert G._nbunch_present([one, one, "x"]) == [1, 1] and G._nbunch_present([one, one])[0] is one
    assert G._nbunch_present([1, [2], 3]) is None
    assert list(G._vko_native_node_iter()) == [2, 1, 3]
    assert G._native_node_keys() == (2, 1, 3)
    assert G.adjacency() == [(2, [3]), (1, [2.0]), (3, [])]
    assert type(G.adjacency()[1][1][0]) is float
    assert G._native_adjacency_keys() == G.adjacency()
    assert G._native_predecessor_keys_bulk() == [(2, [1]), (1, []), (3, [2])]
    adj = G._native_adjacency_dict()
    assert list(adj) == [2, 1, 3] and adj[1][2.0] is G.get_edge_data(1, 2)
    assert G._native_has_succ_py_keys() and not G._native_has_pred_py_keys()
    H = DiGraph([(i, (i + 1) % 10) for i in range(10)])
    assert H.has_edge(3, 4) and not H.has_edge(4, 3) and H.has_edge(3.0, 4) and not H.has_edge(10, 0)


def test_node_subset_lists_and_degrees():
    G = DiGraph([(1, 2, {"w": 2}), (2, 3, {"w": 0.5}), (3, 1), (1, 3, {"w": 4})])
    assert G._native_out_edges_nbunch_no_data([1, 1.0, 99, 3]) == [(1, 2), (1, 3), (3, 1)]
    assert G._native_in_edges_nbunch_no_data([1]) == [(3, 1)]
    d = G._native_out_edges_nbunch_data([2])
    assert d == [(2, 3, {"w": 0.5})] and d[0][2] is G.get_edge_data(2, 3)
    assert G._native_in_edges_nbunch_data_key([3], "w", 0) == [(2, 3, 0.5), (1, 3, 4)]
    with pytest.raises(TypeError, match=r"Node \[1\] in sequence nbunch is not a valid node\."):
        G._native_out_edges_nbunch_no_data([[1]])
    assert G._native_degree_pairs_subset([1, 1, 7]) == [(1, 3), (1, 3)]
    assert G._native_in_degree_pairs_subset([2]) == [(2, 1)]
    assert G._native_out_degree_pairs_subset([2]) == [(2, 1)]
    assert G._native_weighted_degree_subset([1, 2], "w") == [(1, 2 + 4 + 1), (2, 0.5 + 2)]
    assert G._native_weighted_out_degree_subset([3], "w") == [(3, 1)]
    assert G._native_weighted_in_degree_subset([3, 3], "w") == [(3, 4.5), (3, 4.5)]
    E = DiGraph([(1, 2)])
    E.add_edge(1, 2.0)
    E.add_edge(0, True)
    assert E._native_out_edges_nbunch_no_data([0]) is None


def test_dag_snapshot_and_reverse_keys():
    G = DiGraph()
    G.add_nodes_from(["c", "a", "b"])
    G.add_edges_from([("a", "b", {"w": 2}), ("c", "b"), ("a", "c", {"w": 5})])
    order, groups = G._native_dag_topo_pred_data_key("w", 1)
    assert order == ["a", "c", "b"]
    assert groups == [[], [("a", 5)], [("a", 2), ("c", 1)]]
    assert G._native_dag_topo_pred_data_key([], 0)[1][2] == [("a", 0), ("c", 0)]
    G.add_edge("b", "a")
    with pytest.raises(Exception, match="Graph contains a cycle or graph changed during iteration") as info:
        G._native_dag_topo_pred_data_key("w", 1)
    assert type(info.value).__name__ == "PlexanthUnfeasible"
    H = DiGraph()
    H.add_node(1)
    H.add_edge(0, True)  # True shows in 0's successor row
    R = H.reverse()
    assert R.predecessors(0) == [1] and type(R.predecessors(0)[0]) is bool
    assert type(succ(R, 1)[0]) is int


def test_adjlist_lines():
    G = DiGraph()
    G.add_node(2)
    G.add_edges_from([(1, 2.0), (1, "x"), ("x", 1)])
    assert G._native_generate_adjlist_lines(" ") == ["2", "1 2.0 x", "x 1"]
    assert not G._native_adjlist_canonical_body_safe() and G._debug_index_rows_consistent()
    with pytest.raises(TypeError):
        G._native_generate_adjlist_lines(1)


def test_native_to_undirected_deepcopy():
    val = [1]
    G = DiGraph()
    G.add_node(2)
    G.add_edge(1, 2.0, v=val)
    G.add_edge(2, 1, w=3)
    G.add_edges_from([(i, i + 10, {"s": i}) for i in range(3, 11)])  # stored only
    U = G._native_to_undirected_deepcopy()
    assert isinstance(U, Graph) and list(U)[:2] == [2, 1]
    d = U.get_edge_data(1, 2)
    assert d == {"v": [1], "w": 3} and d["v"] is not val
    assert U.get_edge_data(3, 13) == {"s": 3}
    assert U.decision_records() == [] or all(r["operation"] != "add_edge" for r in U.decision_records())


def test_predecessor_iterator_and_private_overrides():
    G = DiGraph([(1, 2), (3, 2)])
    assert list(G._native_predecessors_iter(2)) == [1, 3]
    with pytest.raises(Exception, match=r"^The node 9 is not in the digraph\.$"):
        G._native_predecessors_iter(9)

    class Sub(DiGraph):
        @property
        def pred(self):
            return {2: ["x", "y"]}

    S = Sub([(1, 2)])
    S._vko_set_private_dir_override()
    assert list(S._native_predecessors_iter(2)) == ["x", "y"]
    with pytest.raises(Exception, match="The node 5 is not in the digraph."):
        S._native_predecessors_iter(5)
    d = {}
    S._vko_register_gc_dict(d)
    S._vko_set_private_node_override()
    d["_vko_private_node_override"] = [7, 8, 9]
    assert len(S) == 3 and 8 in S and 1 not in S and list(S) == [7, 8, 9]


def test_exact_int_attributed_batch_on_a_fresh_graph():
    rows = [(i, i + 1, {"weight": i * 0.5}) for i in range(8)]
    G = DiGraph()
    G.add_edges_from(rows)
    assert list(G) == list(range(9)) and (G.nodes_seq, G.edges_seq) == (8, 9)
    assert [r["operation"] for r in G.decision_records()] == ["extend_fresh_index_edges_unrecorded"]
    C = DiGraph(rows)
    assert (C.nodes_seq, C.edges_seq) == (8, 8) and C.get_edge_data(3, 4) == {"weight": 1.5}
    merged = [(1, 2, {"a": 1})] + [(i, i + 1, {}) for i in range(3, 10)] + [(1, 2, {"a": 5, "b": 6})]
    M = DiGraph(merged)
    assert M._native_edges_no_data()[0] == (1, 2) and list(M.get_edge_data(1, 2).items()) == [("a", 5), ("b", 6)]
    mine = {"a": 1, "b": 2}
    K = DiGraph([(0, 1, mine)] + [(i, i + 1) for i in range(1, 9)])
    mine["a"] = 99
    assert K.get_edge_data(0, 1) == {"a": 1, "b": 2}


def test_row_dict_and_edge_data_errors():
    G = DiGraph([(1, 2)])
    with pytest.raises(KeyError) as info:
        G._native_successor_row_dict(9)
    assert info.value.args == (9,)
    assert G._native_adjacency_row_dict(1) is G._native_successor_row_dict(node=1)
    assert G._native_predecessor_row_dict(2) == {1: {}}
    with pytest.raises(TypeError, match="unhashable"):
        G.get_edge_data([1], 2)
    assert G.get_edge_data(2, 1, "none") == "none" and G.get_edge_data(1, 2, 0) == {}


def test_refused_edge_leaves_the_graph_unchanged():
    G = DiGraph()
    G.add_node(0)
    row = G._native_successor_row_dict(0)
    before = snapshot(G), G.nodes_seq, G.edges_seq
    with pytest.raises(Exception, match=r"^operation `add_edge` failed closed: ") as info:
        G.add_edge(0, 2, **{"__vko_incompatible_x": 1})
    assert type(info.value).__name__ == "PlexanthError"
    assert (snapshot(G), G.nodes_seq, G.edges_seq) == before
    assert row == {} and 2 not in G
    # The refusal is filed as a decision.
    assert [r["action"] for r in G.decision_records()][-1] == "fail_closed"


# A row with a reserved attribute name is refused in add_edges_from, however
# long the list: the rows before it stay, the rest are not added.
@pytest.mark.parametrize("n", [0, 10, 300])
@pytest.mark.parametrize("at", ["first", "middle", "repeat"])
@pytest.mark.parametrize("cls", [Graph, DiGraph])
def test_add_edges_from_refuses_a_reserved_name_in_any_batch(cls, at, n):
    rows = [(100 + i, 101 + i, {"w": i}) for i in range(n)]
    bad = (1, 2, {"a": 1, "__vko_incompatible_x": 1})
    if at == "first":
        rows = [bad] + rows
    elif at == "middle":
        rows = rows[: n // 2] + [bad] + rows[n // 2 :]
    else:
        rows = [(1, 2, {"a": 1})] + rows + [bad]
    stop = rows.index(bad)
    batched, single = cls(), cls()
    with pytest.raises(Exception, match=r"^operation `add_edge` failed closed: "):
        batched.add_edges_from(rows)
    for u, v, d in rows[:stop]:
        single.add_edge(u, v, **d)
    assert list(batched.edges(data=True)) == list(single.edges(data=True))
    assert list(batched.nodes) == list(single.nodes)
    assert (batched.nodes_seq, batched.edges_seq) == (single.nodes_seq, single.edges_seq)


def test_copy_sees_a_cleared_live_dict():
    G = DiGraph([(i, i + 1, {"w": i}) for i in range(10)])
    G.get_edge_data(2, 3).clear()
    G.get_edge_data(4, 5)
    H = G.copy()
    assert H.get_edge_data(2, 3) == {} and H.get_edge_data(4, 5) == {"w": 4}
    assert G.to_undirected().get_edge_data(2, 3) == {}


# ----------------------------------------------------------------------------- undirected degree counts

@pytest.mark.parametrize("arcs, nodes, expected", [
    ([], [], []),
    ([("a", "a")], [], [2]),                              # a self-loop counts twice
    ([("a", "b")], [], [1, 1]),
    ([("a", "b"), ("b", "a")], [], [1, 1]),               # a reciprocal pair counts once
    ([("a", "b"), ("b", "a"), ("a", "a")], [], [3, 1]),
    ([("a", "b"), ("c", "a"), ("a", "c")], ["d"], [2, 1, 1, 0]),
    ([("a", "a"), ("b", "a"), ("a", "b"), ("b", "b")], [], [3, 3]),
])
def test_undirected_degree_counts(arcs, nodes, expected):
    G = DiGraph(arcs)
    G.add_nodes_from(nodes)
    assert G._native_undirected_degree_counts() == expected


@pytest.mark.parametrize("seed", range(4))
def test_undirected_degree_counts_are_those_of_the_undirected_graph(seed):
    rng = random.Random(seed)
    G = DiGraph((rng.randrange(30), rng.randrange(30)) for _ in range(120))
    G.remove_nodes_from(rng.sample(list(G), 5))
    assert G._native_undirected_degree_counts() == [d for _, d in G.to_undirected().degree]


def test_absorb_copy_of_itself_raises_the_borrow_error():
    G = DiGraph([(1, 2)])
    with pytest.raises(RuntimeError) as err:
        G._vko_absorb_copy(G)
    assert str(err.value) == "Already mutably borrowed"
    assert snapshot(G) == snapshot(DiGraph([(1, 2)]))
