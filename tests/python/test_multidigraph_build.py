"""MultiDiGraph construction and mutation: the class object, key choice, the
constructor, the per-item adders, removal, clearing, the cached rows, the
absorbs, synchronisation, setters and the collector hooks."""
import gc
import random
import weakref

import pytest

from quorbel_plexanth import _vko

from mdg_model import Model

MDG = _vko.MultiDiGraph
PlexanthError = _vko.PlexanthError


def arcs(G):
    """Every arc as (u, v, key, data) in edge order (sources in node order,
    each source's successor row, keys in insertion order)."""
    out = []
    for u in G._native_node_keys():
        for v in G.successors(u):
            for k, d in G.get_edge_data(u, v).items():
                out.append((u, v, k, dict(d)))
    return out


def nodes(G):
    return list(G._native_node_keys())


def counters(G):
    return G.nodes_seq, G.edges_seq


# ---------------------------------------------------------------------------
# The class object


def test_class_object():
    assert _vko.__all__.index("MultiDiGraph") == _vko.__all__.index("DiGraph") + 1
    assert MDG.__text_signature__ == "(incoming_graph_data=None, **attr)"
    G = MDG()
    assert G.is_directed() is True and G.is_multigraph() is True
    assert G.name == "" and G.graph == {}
    G.name = "g"
    assert G.graph == {"name": "g"} and G.graph is G.graph
    G.graph["name"] = 5
    with pytest.raises(TypeError):
        G.name
    with pytest.raises(TypeError, match="value"):
        G.name = 5
    assert MDG() != MDG() and isinstance(hash(G), int)


def test_mode_is_fixed_at_construction():
    before = _vko.get_compatibility_mode()
    try:
        _vko.set_compatibility_mode("hardened")
        G = MDG()
        _vko.set_compatibility_mode("strict")
        assert (G.mode, G.compatibility_mode) == ("hardened", "hardened")
        assert MDG().mode == "strict"
        # a graph input gives its own mode
        assert MDG(G).mode == "hardened"
    finally:
        _vko.set_compatibility_mode(before)


def test_subclass_has_dict_and_weakref():
    class Sub(MDG):
        pass

    s = Sub([(1, 2)])
    s.extra = 1
    assert weakref.ref(s)() is s and s.number_of_edges() == 1


# ---------------------------------------------------------------------------
# Key choice (add_edge)


@pytest.mark.parametrize(
    "steps, expected",
    [
        ([("add",), ("add",)], [0, 1]),
        ([("add", "a"), ("add",)], ["a", 1]),
        ([("add", 1), ("add",)], [1, 2]),
        ([("add", 7), ("add", 7), ("add",)], [7, 7, 1]),
        ([("add",), ("add",), ("add",), ("rm", 0), ("add",)], [0, 1, 2, 3]),
        ([("add", True), ("add",)], [True, 2]),
        ([("add", 1.0), ("add", 1), ("add",)], [1.0, 1, 1]),
    ],
)
def test_add_edge_key_choice(steps, expected):
    G = MDG()
    got = []
    for step in steps:
        if step[0] == "add":
            got.append(G.add_edge(1, 2, *step[1:]))
        else:
            G.remove_edge(1, 2, step[1])
    assert got == expected
    assert all(type(a) is type(b) for a, b in zip(got, expected))


def test_keys_are_per_ordered_pair():
    G = MDG()
    assert [G.add_edge(1, 2), G.add_edge(2, 1), G.add_edge(1, 2)] == [0, 0, 1]
    assert G.number_of_edges(1, 2) == 2 and G.number_of_edges(2, 1) == 1


def test_keyed_merge_and_attribute_order():
    G = MDG()
    assert G.add_edge(1, 2, key="x", w=1) == "x"
    assert G.add_edge(1, 2, key="x", c=2) == "x"
    assert G.number_of_edges() == 1
    assert G.get_edge_data(1, 2, "x") == {"w": 1, "c": 2}
    G.add_edge(3, 4, b=1, a=2)
    assert list(G.get_edge_data(3, 4, 0)) == ["b", "a"]


def test_none_key_means_no_key_everywhere():
    G = MDG()
    assert G.add_edge(1, 2, None) == 0
    G.add_edges_from([(1, 2, None), (1, 2, None, {"w": 1})])
    G.add_edges_from([(1, 2, "k")])
    assert [k for (_, _, k, _) in arcs(G)] == [0, 1, 2, "k"]
    assert G.get_edge_data(1, 2, 2) == {"w": 1}


@pytest.mark.parametrize(
    "call, error, added",
    [
        (lambda G: G.add_edge(None, 1), (ValueError, "None cannot be a node"), []),
        (lambda G: G.add_edge(1, None), (ValueError, "None cannot be a node"), [1]),
        (lambda G: G.add_edge([], 1), (TypeError, "unhashable"), []),
        (lambda G: G.add_edge(1, []), (TypeError, "unhashable"), [1]),
        (lambda G: G.add_edge(1, 2, key=[]), (TypeError, "unhashable"), [1, 2]),
    ],
)
def test_add_edge_refused_endpoints_and_keys(call, error, added):
    G = MDG()
    with pytest.raises(error[0], match=error[1]):
        call(G)
    assert nodes(G) == added and G.number_of_edges() == 0


def test_failed_add_edge_leaves_no_trace():
    G = MDG()
    with pytest.raises(PlexanthError, match="failed closed"):
        G.add_edge("a", "b", __vko_incompatible=1)
    assert nodes(G) == [] and list(G) == [] and G.number_of_nodes() == 0
    assert counters(G) == (0, 0)


def test_add_node():
    G = MDG()
    G.add_node(None)
    assert G.has_node(None) and nodes(G) == [None]
    n = G.nodes_seq
    G.add_node(1)
    G.add_node(1)
    assert G.nodes_seq == n + 2
    G.add_node(True, color="red")
    assert nodes(G) == [None, 1] and type(nodes(G)[1]) is int


def test_display_objects_of_rows():
    G = MDG()
    G.add_node(1)
    G.add_edge(0, True)
    assert nodes(G) == [1, 0] and type(nodes(G)[0]) is int
    (shown,) = G.successors(0)
    assert shown is True
    (pred,) = G.predecessors(1)
    assert pred == 0
    G.add_edge(0, 1.0)  # a parallel arc keeps the row's object
    assert G.successors(0)[0] is True


def _typed(items):
    return [(type(x).__name__, x) for x in items]


@pytest.mark.parametrize("seed", range(10))
def test_add_edge_sequences_match_a_dict_model(seed):
    # Equal nodes given as other objects (1, True, 1.0; 0 and False), parallel
    # arcs, self-loops, int and str keys, and removals that reorder the
    # stored display objects between the insertions.
    rnd = random.Random(seed)
    pool = [0, 1, 2, 3, 4, 5, True, False, 1.0, 2.0, "a", "b", "c"]
    G, model = MDG(), Model()
    for _ in range(300):
        roll = rnd.random()
        if roll < 0.1 and model.succ:
            n = rnd.choice(list(model.succ))
            G.remove_node(n)
            model.remove_node(n)
        elif roll < 0.2 and any(model.succ.values()):
            u = rnd.choice([u for u in model.succ if model.succ[u]])
            v = rnd.choice(list(model.succ[u]))
            key = rnd.choice([None, rnd.choice(list(model.succ[u][v]))])
            G.remove_edge(u, v, key)
            model.remove_edge(u, v, key)
        else:
            u, v = rnd.choice(pool), rnd.choice(pool)
            key = rnd.choice([None, None, None, rnd.randrange(4), rnd.choice(["x", "y"])])
            assert G.add_edge(u, v, key) == model.add_edge(u, v, key)
    assert _typed(nodes(G)) == _typed(model.succ)
    for n in model.succ:
        assert _typed(G.successors(n)) == _typed(model.succ[n])
        assert _typed(G.predecessors(n)) == _typed(model.pred[n])
        for v, keydict in model.succ[n].items():
            assert list(G.get_edge_data(n, v)) == list(keydict)

def test_counters_of_single_insertion():
    G = MDG()
    G.add_edge(1, 1)
    assert counters(G) == (1, 1)
    G.add_edge(1, 2)
    assert counters(G) == (2, 2)
    G.add_edge(1, 2)
    assert counters(G) == (2, 3)


def test_add_edge_updates_handed_out_key_dict():
    G = MDG()
    G.add_edge(1, 2)
    kd = G.get_edge_data(1, 2)
    G.add_edge(1, 2, w=3)
    assert kd == {0: {}, 1: {"w": 3}}
    assert G.get_edge_data(1, 2) is kd


# ---------------------------------------------------------------------------
# Constructor


def test_constructor_rows():
    G = MDG([(1, 2), (1, 2, "a"), (1, 2)])
    assert [k for (_, _, k, _) in arcs(G)] == [0, "a", 2]
    G = MDG([(1, 2), (1, 2, "a"), (1, 2, {"w": 3}), (1, 2, "b", {"w": 4})])
    assert arcs(G) == [(1, 2, 0, {}), (1, 2, "a", {}), (1, 2, 2, {"w": 3}), (1, 2, "b", {"w": 4})]


@pytest.mark.parametrize(
    "third, key, data",
    [([("w", 1)], 0, {"w": 1}), (5, 5, {}), ("", 0, {}), ("k", "k", {}), (None, 0, {})],
)
def test_constructor_three_element_rows(third, key, data):
    assert arcs(MDG([(1, 2, third)])) == [(1, 2, key, data)]


def test_constructor_graph_attrs_and_empty_inputs():
    assert MDG().graph == {} and MDG(None).graph == {}
    assert MDG(name="g", color=1).graph == {"name": "g", "color": 1}
    assert MDG(5).number_of_nodes() == 0
    assert MDG({1: {2: {}}}).number_of_nodes() == 0

    class Like:
        is_multigraph = nodes = edges = None

    assert MDG(Like()).number_of_nodes() == 0

    class NoEdges(list):
        is_multigraph = nodes = None

    assert MDG(NoEdges([(1, 2)])).number_of_edges() == 1
    D = _vko.DiGraph([(1, 2)])
    D.graph["x"] = 1
    G = MDG(D, y=2)
    assert G.number_of_nodes() == 0 and G.graph == {"y": 2}


@pytest.mark.parametrize(
    "rows", [[(1,)], [(1, 2, 3, 4, 5)], [(None, 1)], [([], 1)], [(1, 2, [], {})], [(1, 2), 5]]
)
def test_constructor_invalid_edge_list(rows):
    with pytest.raises(PlexanthError, match="^Input is not a valid edge list$"):
        MDG(rows)


def test_constructor_walks_twice_then_restarts_strict():
    calls = []

    class Rows:
        def __init__(self, rows):
            self.rows = rows

        def __iter__(self):
            calls.append(1)
            return iter(self.rows)

    G = MDG(Rows([(1, 2), (2, 3, {"w": 1})]))
    assert len(calls) == 2 and G.number_of_edges() == 2
    calls.clear()
    with pytest.raises(PlexanthError):
        MDG(Rows([(1, 2), (1,)]))
    assert len(calls) == 3


def test_constructor_drains_generator_and_copies_data():
    data = {"w": 1}
    gen = ((i, i + 1, data) for i in range(3))
    G = MDG(gen)
    assert list(gen) == [] and G.number_of_edges() == 3
    data["w"] = 2
    assert G.get_edge_data(0, 1, 0) == {"w": 1}


def _keyed_rows(seed, n=60):
    rnd = random.Random(seed)
    rows = []
    for _ in range(n):
        u, v = rnd.randrange(6), rnd.randrange(6)
        shape = rnd.randrange(4)
        if shape == 0:
            rows.append((u, v))
        elif shape == 1:
            rows.append((u, v, rnd.choice(["a", "b", 7, 0, 1])))
        elif shape == 2:
            rows.append((u, v, {"w": rnd.randrange(5)}))
        else:
            rows.append((u, v, rnd.choice(["a", "b", 3]), {"c": rnd.randrange(5)}))
    return rows


@pytest.mark.parametrize("seed", range(8))
def test_constructor_routes_agree_with_the_per_item_path(seed):
    rows = _keyed_rows(seed)
    built = MDG(rows)
    stepwise = MDG()
    for row in rows:
        stepwise.add_edges_from([row])
    assert nodes(built) == nodes(stepwise)
    assert arcs(built) == arcs(stepwise)


# ---------------------------------------------------------------------------
# Bulk insertion


@pytest.mark.parametrize(
    "items, kw, expected",
    [
        ([(1, 2), (1, 2)], {}, [(1, 2, 0, {}), (1, 2, 1, {})]),
        ([(1, 2, "k")], {}, [(1, 2, "k", {})]),
        ([(1, 2, 7)], {}, [(1, 2, 7, {})]),
        ([(1, 2, {"w": 1})], {}, [(1, 2, 0, {"w": 1})]),
        ([(1, 2, [("w", 1)])], {}, [(1, 2, 0, {"w": 1})]),
        ([(1, 2, "")], {}, [(1, 2, 0, {})]),
        ([(1, 2, 5, {"w": 1})], {"c": 3, "w": 0}, [(1, 2, 5, {"c": 3, "w": 1})]),
    ],
)
def test_add_edges_from_shapes(items, kw, expected):
    G = MDG()
    G.add_edges_from(items, **kw)
    assert arcs(G) == expected


@pytest.mark.parametrize(
    "items, error, text, left",
    [
        ([(1, 2), 5], TypeError, "each edge must be a tuple", 1),
        ([(1,)], ValueError, "edge tuple must have 2, 3, or 4 elements", 0),
        ([(1, 2), (1, 2, 3, 4, 5)], ValueError, "edge tuple must have 2, 3, or 4 elements", 1),
        ([(1, 2, 5, 7)], TypeError, "not iterable", 0),
    ],
)
def test_add_edges_from_errors_keep_earlier_items(items, error, text, left):
    G = MDG()
    with pytest.raises(error, match=text):
        G.add_edges_from(items)
    assert G.number_of_edges() == left


def test_bulk_counters():
    G = MDG()
    G.add_edges_from([])
    assert counters(G) == (0, 1)
    G.add_edges_from([(1, 2), (2, 3)])
    assert counters(G) == (2, 4)
    G.add_nodes_from([])
    G.add_nodes_from([4, 5])
    assert G.nodes_seq == 2 + 1 + 3
    G.add_weighted_edges_from([(1, 2, 0.5)])
    assert G.edges_seq == 4 + 2


def test_add_nodes_from_shapes():
    G = MDG()
    G.add_nodes_from([(1, {"a": 1}), 2, (3, 4), (5, 6, 7)], c=0)
    assert nodes(G) == [1, 2, 3, (5, 6, 7)]


def test_add_weighted_edges_from():
    G = MDG()
    G.add_weighted_edges_from([(1, 2, 0.5)], weight="cost")
    assert arcs(G) == [(1, 2, 0, {"cost": 0.5})]
    with pytest.raises(ValueError, match=r"not enough values to unpack \(expected 3, got 2\)"):
        G.add_weighted_edges_from([(3, 4, 1.0), (1, 2)])
    assert G.number_of_edges() == 2
    with pytest.raises(TypeError, match="cannot unpack non-iterable int object"):
        G.add_weighted_edges_from([5])
    with pytest.raises(TypeError, match="weight"):
        G.add_weighted_edges_from([], weight=1)


def test_update():
    G = MDG()
    G.update(edges=[(1, 2)], nodes=[3, 1])
    assert nodes(G) == [1, 2, 3]
    G.update()
    assert nodes(G) == [1, 2, 3]


# ---------------------------------------------------------------------------
# Removal


def test_remove_edge_order():
    G = MDG()
    for _ in range(3):
        G.add_edge("u", "v")
    G.remove_edge("u", "v")
    assert [k for *_, k, _ in arcs(G)] == [0, 1]
    G.add_edge("u", "v")
    G.remove_edge("u", "v", 1)
    G.remove_edge("u", "v")
    assert [k for *_, k, _ in arcs(G)] == [0]
    with pytest.raises(PlexanthError, match="^The edge 'u'-'v' is not in the graph$"):
        G.remove_edge("u", "v", 7)
    with pytest.raises(PlexanthError, match="^The edge 'v'-'u' is not in the graph$"):
        G.remove_edge("v", "u")
    with pytest.raises(PlexanthError, match="^The edge 1-2 is not in the graph$"):
        G.remove_edge(1, 2)
    assert G.number_of_edges() == 1


def test_removed_arc_leaves_nothing_behind():
    G = MDG()
    G.add_edge(1, 2, key="x", w=1)
    G.remove_edge(1, 2, "x")
    assert G.add_edge(1, 2) == 0
    assert arcs(G) == [(1, 2, 0, {})]


def test_key_dicts_after_removal_and_clearing():
    G = MDG()
    G.add_edge(1, 2, w=1)
    G.add_edge(1, 2, w=2)
    kd = G.get_edge_data(1, 2)
    G.remove_edge(1, 2)
    assert kd == {0: {"w": 1}}
    G.remove_edge(1, 2)
    assert kd == {}
    G.add_edge(1, 2)
    kd = G.get_edge_data(1, 2)
    G.clear_edges()
    assert kd == {}
    G.add_edge(1, 2)
    kd = G.get_edge_data(1, 2)
    G.clear()
    assert kd == {}


def test_remove_node():
    G = MDG()
    G.add_edges_from([(1, 1), (1, 2), (3, 1)])
    n, e = counters(G)
    G.remove_node(1)
    assert counters(G) == (n + 1, e + 1)
    assert nodes(G) == [2, 3] and G.number_of_edges() == 0
    G.remove_node(2)
    assert counters(G) == (n + 2, e + 1)
    with pytest.raises(PlexanthError, match=r"^The node 5 is not in the graph\.$"):
        G.remove_node(5)


@pytest.mark.parametrize("doomed", [[2, 7], [2, 3, 5, 7, 8], [0, 9, 4, 4, 4]])
def test_remove_nodes_from_matches_one_by_one(doomed):
    rnd = random.Random(len(doomed))
    rows = [(rnd.randrange(10), rnd.randrange(10), rnd.choice(["a", "b", 1]), {"w": i}) for i in range(40)]
    bulk, single = MDG(), MDG()
    for G in (bulk, single):
        G.add_nodes_from(range(10))
        G.add_edges_from(rows)
    n = bulk.nodes_seq
    bulk.remove_nodes_from(doomed)
    for x in dict.fromkeys(doomed):
        single.remove_node(x)
    assert bulk.nodes_seq == n + 1
    assert nodes(bulk) == nodes(single)
    assert arcs(bulk) == arcs(single)
    assert [bulk.predecessors(x) for x in nodes(bulk)] == [single.predecessors(x) for x in nodes(single)]


def test_remove_nodes_from_reads_everything_first():
    G = MDG([(1, 2), (2, 3)])
    n = G.nodes_seq
    G.remove_nodes_from([])
    G.remove_nodes_from([9])
    assert G.nodes_seq == n + 2

    def gen():
        yield 1
        yield 2
        raise KeyError("boom")

    with pytest.raises(KeyError):
        G.remove_nodes_from(gen())
    assert nodes(G) == [1, 2, 3]


def test_remove_edges_from():
    G = MDG()
    G.add_edge("a", "b")
    e = G.edges_seq
    G.remove_edges_from([("a", "b"), ("a", "b")])
    assert G.number_of_edges() == 0 and G.edges_seq == e + 2
    G.add_edges_from([("a", "b"), ("a", "b"), ("a", "b", "k")])
    G.remove_edges_from([("a", "b", None), ("a", "b", "k", {"w": 1})])
    assert [k for *_, k, _ in arcs(G)] == [0, 1]
    G.remove_edges_from([("a", "b", 1, {"w": 1})])
    with pytest.raises(TypeError, match="^each edge must be a tuple$"):
        G.remove_edges_from([("a", "b"), ["c", "d"]])
    assert G.number_of_edges() == 0
    with pytest.raises(IndexError):
        G.remove_edges_from([("a",)])


# ---------------------------------------------------------------------------
# clear and clear_edges


def test_clear():
    G = MDG(name="g")
    n, e = counters(G)
    G.clear()
    assert counters(G) == (n + 1, e + 1) and G.graph == {}
    G = MDG([(1, 2)], mode_marker=1)
    g = G.graph
    G.graph["a"] = 1
    G.clear()
    assert g == {"mode_marker": 1, "a": 1} and G.graph == {} and G.graph is not g
    assert G.number_of_nodes() == 0


def test_clear_edges_keeps_nodes_and_dicts():
    G = MDG()
    G.add_node(1, a=1)
    G.add_edge(1, 2, key="k")
    G.clear_edges()
    assert nodes(G) == [1, 2] and G.number_of_edges() == 0
    assert G.add_edge(1, 2) == 0


def test_clear_keeps_mode():
    before = _vko.get_compatibility_mode()
    try:
        _vko.set_compatibility_mode("hardened")
        G = MDG([(1, 2)])
    finally:
        _vko.set_compatibility_mode(before)
    G.clear()
    assert G.mode == "hardened"


def test_node_iteration_sees_changes():
    G = MDG([(1, 2)])
    it = iter(G)
    next(it)
    G.add_node(1)  # an existing node changes nothing
    next(it)
    it = iter(G)
    next(it)
    G.add_node(3)
    with pytest.raises(RuntimeError, match="changed size during iteration"):
        next(it)
    G.remove_node(3)
    assert list(G) == [1, 2]
    G.clear()
    assert list(G) == []


# ---------------------------------------------------------------------------
# Cached direction rows (through the native neighbour iterators)

def test_row_iterators_see_mutations():
    G = MDG([(1, 2), (1, 3)])
    it = G._native_neighbors_iter(1)
    next(it)
    G.add_edge(1, 2)  # parallel arc: same row size
    next(it)
    it = G._native_neighbors_iter(1)
    next(it)
    G.add_edge(1, 4)
    with pytest.raises(RuntimeError, match="changed size during iteration"):
        next(it)
    it = G._native_neighbors_iter(1)
    next(it)
    G.remove_edge(1, 2)  # one of two parallel arcs
    next(it)
    it = G._native_neighbors_iter(1)
    next(it)
    G.remove_edge(1, 2)  # the last one
    with pytest.raises(RuntimeError, match="changed size during iteration"):
        next(it)


def test_predecessor_rows_and_node_removal():
    G = MDG([(1, 3), (2, 3), (3, 4)])
    it = G._native_predecessors_iter(3)
    next(it)
    G.add_edge(5, 3)
    with pytest.raises(RuntimeError, match="changed size during iteration"):
        next(it)
    it = G._native_neighbors_iter(1)
    G.remove_node(3)  # 3 leaves the successor row of 1
    with pytest.raises(RuntimeError, match="changed size during iteration"):
        next(it)
    G = MDG([(1, 2), (1, 3)])
    it = G._native_neighbors_iter(1)
    next(it)
    G.remove_node(1)  # the removed node's own row is left alone
    assert list(it) == [3]


def test_row_iterators_after_clear_and_batches():
    G = MDG([(1, 2), (1, 3)])
    it = G._native_neighbors_iter(1)
    next(it)
    G.clear_edges()
    with pytest.raises(RuntimeError):
        next(it)
    G = MDG([(1, 2), (1, 3)])
    it = G._native_neighbors_iter(1)
    next(it)
    G.clear()
    assert list(it) == [3]
    G = MDG([(0, 1)])
    list(G._native_neighbors_iter(0))
    G.add_edges_from([(0, i) for i in range(2, 12)])
    G.add_edge(0, 1)
    assert list(G._native_neighbors_iter(0)) == list(range(1, 12))


# ---------------------------------------------------------------------------
# Absorbs


def test_absorb_digraph():
    D = _vko.DiGraph()
    D.add_edge(1, 2, w=1)
    D.add_edge(2, 1)
    D.graph["name"] = "g"
    G = MDG(D, extra=1)
    n, e = counters(G)
    assert G._vko_absorb_digraph_keyed(D) is True
    assert counters(G) == (n + 1, e + 1)
    assert arcs(G) == [(1, 2, 0, {"w": 1}), (2, 1, 0, {})]
    assert G.graph == {"name": "g"} and G.graph is not D.graph
    d = G.get_edge_data(1, 2, 0)
    d["w"] = 5
    assert D.get_edge_data(1, 2) == {"w": 1}


def test_absorb_graph_bidirected():
    U = _vko.Graph()
    U.add_edge(1, 2, w=1)
    U.add_edge(3, 3)
    U.add_node(4)
    G = MDG()
    assert G._vko_absorb_graph_bidirected(U) is True
    assert arcs(G) == [(1, 2, 0, {"w": 1}), (2, 1, 0, {"w": 1}), (3, 3, 0, {})]
    assert nodes(G) == [1, 2, 3, 4]
    assert G.get_edge_data(1, 2, 0) is not G.get_edge_data(2, 1, 0)
    e = MDG()
    n0 = counters(e)
    assert e._vko_absorb_graph_bidirected(_vko.Graph()) is True
    assert counters(e) == (n0[0] + 1, n0[1] + 1)


@pytest.mark.parametrize("cls", [_vko.DiGraph, _vko.Graph])
def test_absorb_declines(cls):
    method = "_vko_absorb_digraph_keyed" if cls is _vko.DiGraph else "_vko_absorb_graph_bidirected"
    S = cls()
    S.add_edge(1, 2)
    S.get_edge_data(1, 2)["__vko_incompatible"] = 1
    G = MDG()
    assert getattr(G, method)(S) is False
    assert G.number_of_nodes() == 0 and counters(G) == (0, 0)
    S = cls()
    S.add_node(1)
    S.add_edge(0, True)  # True shows in a row under its own object
    assert getattr(G, method)(S) is False
    with pytest.raises(TypeError, match="source"):
        getattr(G, method)(MDG())


def test_absorb_copy():
    src = MDG()
    src.add_edge(1, 2, key="k", w=1)
    src.graph["name"] = "s"
    G = MDG(src, extra=1)
    assert G._vko_absorb_copy(src) is None
    assert arcs(G) == [(1, 2, "k", {"w": 1})] and G.graph == {"name": "s"}
    with pytest.raises(TypeError, match="other"):
        G._vko_absorb_copy(G)
    with pytest.raises(TypeError, match="other"):
        G._vko_absorb_copy(_vko.DiGraph())


# ---------------------------------------------------------------------------
# Synchronisation and setters


def test_edge_setter_and_sync():
    G = MDG([(1, 2), (1, 2, "k"), (1, 9)])
    G._native_set_edge_attribute_scalar_multi({(1, 2, 0): 3, (1, 2): 4, 7: 5, (2, 9, 0): 6, (1, 2, "k"): 1}, "w")
    assert arcs(G) == [(1, 2, 0, {"w": 3}), (1, 2, "k", {"w": 1}), (1, 9, 0, {})]
    G._vko_sync_edge_attrs_to_inner()
    assert G.size(weight="w") == 5  # an arc without the attribute counts 1
    G.get_edge_data(1, 2, 0)["w"] = 10
    G._vko_sync_edge_attrs_to_inner()
    assert G.size(weight="w") == 12
    with pytest.raises(TypeError, match="values"):
        G._native_set_edge_attribute_scalar_multi([], "w")
    with pytest.raises(TypeError, match="name"):
        G._native_set_edge_attribute_scalar_multi({}, 1)


def test_edge_setter_marks_dirty_on_error():
    G = MDG([(1, 2)])
    G._vko_sync_edge_attrs_to_inner()

    class Bad:
        def __len__(self):
            return 3

        def __getitem__(self, i):
            if i == 2:
                raise LookupError("bad key")
            return 1 if i == 0 else 2

    with pytest.raises(LookupError):
        G._native_set_edge_attribute_scalar_multi({(1, 2, 0): 7, Bad(): 1}, "w")
    G._vko_sync_edge_attrs_to_inner()
    assert G.size(weight="w") == 7


def test_node_setters():
    G = MDG([(1, 2)])
    G._native_set_node_attribute_scalar({1: "x", 99: "y"}, "label")
    G._native_set_node_attributes_dict({2: [("a", 1)]})
    with pytest.raises(TypeError):
        G._native_set_node_attributes_dict({1: 5})
    G._vko_sync_attrs_to_inner()
    assert not G.has_node(99)


# ---------------------------------------------------------------------------
# Collector hooks and overrides


def test_cycles_are_collected():
    G = MDG()
    G.graph["self"] = G
    r = weakref.ref(G)
    del G
    gc.collect()
    assert r() is None

    class Node:
        pass

    G = MDG()
    n = Node()
    n.g = G
    G.add_edge(n, 1, key=n, back=G)
    r = weakref.ref(G)
    del G, n
    gc.collect()
    assert r() is None


def test_cycles_through_subclass_dict_are_collected():
    class Sub(MDG):
        pass

    s = Sub([(1, 2)])
    s._vko_register_gc_dict(s.__dict__)
    s.me = s
    s.graph["g"] = s
    r = weakref.ref(s)
    del s
    gc.collect()
    assert r() is None


def test_register_gc_dict_and_overrides():
    G = MDG()
    with pytest.raises(TypeError):
        G._vko_register_gc_dict([])
    G._vko_register_gc_dict({})
    G._vko_register_gc_dict({"a": 1})
    for _ in range(2):
        G._vko_set_private_node_override()
        G._vko_set_private_adj_override()
        G._vko_set_private_dir_override()


def test_borrow_errors():
    G = MDG()

    class Reentrant:
        def __hash__(self):
            G.add_node(0)
            return 1

    with pytest.raises(RuntimeError, match="Already"):
        G.add_node(Reentrant())
