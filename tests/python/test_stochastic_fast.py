"""Row normalisation of edge weights: the in-place fast paths of DiGraph and
MultiDiGraph and the normalised MultiDiGraph copy.

Values are checked bit for bit against sums taken in edge order in Python.
"""
import math
import random

import pytest

import quorbel_plexanth._vko as vko
from graph_helpers import PARALLEL_ARC_EDITS, parallel_arcs_multidigraph

INPLACE = {
    vko.DiGraph: vko.stochastic_graph_normalize_digraph_inplace,
    vko.MultiDiGraph: vko.stochastic_graph_normalize_multidigraph_inplace,
}


def graph(cls, edges):
    g = cls()
    for u, v, d in edges:
        g.add_edge(u, v, **d)
    return g


def data(g):
    if g.is_multigraph():
        return [(u, v, k, dict(d)) for u, v, k, d in g.edges(keys=True, data=True)]
    return [(u, v, dict(d)) for u, v, d in g.edges(data=True)]


def expected(g, weight):
    """The normalised weights in edge order, summed in edge order."""
    def w(d):
        x = d.get(weight, 1)
        return float(x)

    edges = list(g.edges(data=True))
    sums = {}
    for u, _, d in edges:
        sums[u] = sums.get(u, 0.0) + w(d)
    return [0.0 if sums[u] == 0.0 else w(d) / sums[u] for u, _, d in edges]


def weights(g, weight="weight"):
    return [d[weight] for *_, d in g.edges(data=True)]


def same_floats(got, want):
    assert all(type(x) is float for x in got)
    assert [x if not math.isnan(x) else "nan" for x in got] == [x if not math.isnan(x) else "nan" for x in want]
    assert all(math.isnan(x) or math.copysign(1, x) == math.copysign(1, y) for x, y in zip(got, want))


NORMALISE = [
    # (edges from node 0, expected weights in edge order)
    ([{"weight": 1}, {"weight": 3}], [0.25, 0.75]),
    ([{"weight": 1}, {}], [0.5, 0.5]),                       # a missing weight counts 1.0
    ([{"weight": 1}, {"weight": -1}], [0.0, 0.0]),            # zero sum
    ([{"weight": 0}, {"weight": 0.0}], [0.0, 0.0]),
    ([{"weight": True}, {"weight": False}], [1.0, 0.0]),      # bools count 1.0 and 0.0
    ([{"weight": 2.5}, {"weight": 10**20}], [2.5 / (2.5 + 1e20), 1e20 / (2.5 + 1e20)]),
    ([{"weight": float("nan")}, {"weight": 1}], [float("nan"), float("nan")]),
]


@pytest.mark.parametrize("cls", list(INPLACE))
@pytest.mark.parametrize("dicts, want", NORMALISE)
def test_inplace_normalises_each_source(cls, dicts, want):
    g = graph(cls, [(0, i + 1, d) for i, d in enumerate(dicts)] + [(9, 0, {"weight": 7, "c": "x"})])
    assert INPLACE[cls](g, "weight") is True
    got = weights(g)
    same_floats(got, want + [1.0])
    assert list(g.edges(data=True))[-1][2] == {"weight": 1.0, "c": "x"}


@pytest.mark.parametrize("cls", list(INPLACE))
@pytest.mark.parametrize("seed", range(4))
def test_inplace_matches_sums_in_edge_order(cls, seed):
    rng = random.Random(seed)
    g = cls()
    g.add_nodes_from(rng.sample(range(12), 12))
    for _ in range(60):
        d = rng.choice([{"weight": rng.uniform(-1, 5)}, {"weight": rng.randrange(-3, 9)}, {}, {"other": 1}])
        g.add_edge(rng.randrange(12), rng.randrange(12), **d)
    want = expected(g, "weight")
    assert INPLACE[cls](g, "weight") is True
    same_floats(weights(g), want)


def hand_out_every_other_dict(g):
    edges = list(g.edges(keys=True)) if g.is_multigraph() else list(g.edges())
    for e in edges[1::2]:
        g.get_edge_data(*e)
    return g


# Where a graph's edge attributes are held: live dicts (attributed
# insertions), the store only (a copy), or some of each.
HELD = {
    "live": lambda g: g,
    "store": lambda g: g.copy(),
    "mixed": lambda g: hand_out_every_other_dict(g.copy()),
}


@pytest.mark.parametrize("cls", list(INPLACE))
@pytest.mark.parametrize("held", list(HELD))
@pytest.mark.parametrize("seed", range(3))
def test_inplace_gives_the_dicts_of_a_python_loop(cls, held, seed):
    """Values, item order and other items as setting d["weight"] on every edge dict gives."""
    rng = random.Random(seed)
    g = cls()
    for _ in range(60):
        d = {k: rng.choice([1, 2.5, True, "s"]) for k in rng.sample(["a", "z", "x"], rng.randrange(3))}
        if rng.random() < 0.7:
            d["weight"] = rng.choice([rng.uniform(-1, 5), rng.randrange(-3, 9), True])
        g.add_edge(rng.randrange(12), rng.randrange(12), **d)
    ref = HELD[held](g)
    dicts = [dict(d) for *_, d in ref.edges(data=True)]
    for d, x in zip(dicts, expected(ref, "weight")):
        d["weight"] = x
    h = HELD[held](g)
    assert INPLACE[cls](h, "weight") is True
    assert [list(d.items()) for *_, d in h.edges(data=True)] == [list(d.items()) for d in dicts]
    assert all(type(d["weight"]) is float for *_, d in h.edges(data=True))


def store_only_digraph(seed, removals):
    """A DiGraph whose edge data lives in the store only (one constructor
    batch of plain dicts); `removals` edges then taken out and put back, so
    that a source's arcs may stand in the edge map apart from its row order."""
    rng = random.Random(seed)
    edges = {}
    for _ in range(80):
        d = rng.choice([{"weight": rng.uniform(-1, 5)}, {"weight": rng.randrange(-3, 9)}, {"weight": True},
                        {"a": 1, "weight": 0.5}, {}, {"a": "s"}])
        edges[rng.randrange(15), rng.randrange(15)] = d
    g = vko.DiGraph([(u, v, d) for (u, v), d in edges.items()])
    back = rng.sample(sorted(edges), removals)
    for u, v in back:
        g.remove_edge(u, v)
    g.add_edges_from([(u, v, edges[u, v]) for u, v in back])
    return g


@pytest.mark.parametrize("removals", [0, 1, 5])
@pytest.mark.parametrize("seed", range(4))
def test_digraph_store_only_sums_in_edge_order(seed, removals):
    """Without a live edge dict (the dicts read below are made from the
    store): bit for bit the sums in edge order, whatever order the edge map
    holds the arcs in."""
    want = expected(store_only_digraph(seed, removals), "weight")
    g = store_only_digraph(seed, removals)
    assert vko.stochastic_graph_normalize_digraph_inplace(g, "weight") is True
    same_floats(weights(g), want)


@pytest.mark.parametrize("cls", [vko.DiGraph, vko.MultiDiGraph])
def test_store_only_zero_weight_of_a_negative_row_becomes_negative_zero(cls):
    """0.0 over a negative row sum is -0.0, which replaces the stored 0.0
    (equal to it, not the same value)."""
    g = cls()
    g.add_edge(0, 1, weight=0.0)
    g.add_edge(0, 2, weight=-1.0)
    g = g.copy()
    assert getattr(vko, "stochastic_graph_normalize_%s_inplace" % cls.__name__.lower())(g, "weight") is True
    same_floats([d["weight"] for *_, d in g.edges(data=True)], [-0.0, 1.0])


def store_only_multidigraph(seed, removals, extra=None, node_removed=False):
    """A MultiDiGraph whose edge data lives in the store only (one batch of
    plain dicts, parallel edges among them); then `removals` edges
    taken out and put back (a pair that loses its last key leaves the pair
    map, which fills the gap with its last pair), so that a source's pairs
    may stand in the pair map apart from its row order. `extra`: one more
    dict for every fifth edge. `node_removed`: a first node, without edges,
    is removed at the end (every later node moves up one place)."""
    rng = random.Random(seed)
    dicts = [{"weight": rng.uniform(-1, 5)}, {"weight": rng.randrange(-3, 9)}, {"weight": True},
             {"a": 1, "weight": 0.5}, {}, {"a": "s"}]
    edges = []
    for i in range(90):
        u, v = (edges[rng.randrange(len(edges))][:2] if edges and rng.random() < 0.2
                else (rng.randrange(15), rng.randrange(15)))
        edges.append((u, v, dict(extra) if extra is not None and i % 5 == 0 else dict(rng.choice(dicts))))
    g = vko.MultiDiGraph()
    if node_removed:
        g.add_node("first")
    g.add_edges_from(edges)
    back = rng.sample(edges, removals)
    for u, v, _ in back:
        g.remove_edge(u, v)
    g.add_edges_from(back)
    if node_removed:
        g.remove_node("first")
    return g


def python_loop(g, weight):
    """The same normalisation as a loop over the live dicts."""
    for (*_, d), x in zip(list(g.edges(data=True)), expected(g, weight)):
        d[weight] = x
    return [(u, v, k, list(d.items())) for u, v, k, d in g.edges(keys=True, data=True)]


@pytest.mark.parametrize("node_removed", [False, True])
@pytest.mark.parametrize("extra", [None, {"z": 1}, {"b": 2.5}])
@pytest.mark.parametrize("removals", [0, 1, 7])
@pytest.mark.parametrize("seed", range(4))
def test_multidigraph_store_only_matches_a_python_loop(seed, removals, extra, node_removed):
    """Without a live edge dict: in place and as a copy, bit for bit the sums
    in edge order of a Python loop, whatever order the pair map holds the
    pairs in (and whether the nodes were renumbered by a removal); in place,
    its dicts too (item order included: `z` sorts after the weight's name,
    so its dicts take the weight last; the copy's dicts are made from its
    store)."""
    def make():
        return store_only_multidigraph(seed, removals, extra, node_removed)

    want = python_loop(make(), "weight")
    got_copy = copy(make(), "weight")
    g = make()
    assert vko.stochastic_graph_normalize_multidigraph_inplace(g, "weight") is True
    for h in (g, got_copy):
        got = [(u, v, k, list(d.items())) for u, v, k, d in h.edges(keys=True, data=True)]
        assert [e[:3] for e in got] == [e[:3] for e in want]
        same_floats([dict(e[3])["weight"] for e in got], [dict(e[3])["weight"] for e in want])
        kinds = [sorted((n, type(x).__name__) for n, x in e[3]) for e in got]
        assert kinds == [sorted((n, type(x).__name__) for n, x in e[3]) for e in want]
    assert [list(d.items()) for *_, d in g.edges(data=True)] == [e[3] for e in want]


@pytest.mark.parametrize("how", ["inplace", "copy"])
def test_multidigraph_store_only_declines_a_stored_string_unchanged(how):
    g = vko.MultiDiGraph([(0, 1, {"weight": 1}), (0, 1, {"weight": 2}), (1, 0, {"weight": "x"})])
    before = data(g)
    if how == "inplace":
        assert vko.stochastic_graph_normalize_multidigraph_inplace(g, "weight") is False
    else:
        assert copy(g, "weight") is None
    assert data(g) == before


def test_multidigraph_parallel_edges_sum_into_their_source():
    g = graph(vko.MultiDiGraph, [(0, 1, {"weight": 1}), (0, 1, {"weight": 1}), (0, 2, {"weight": 2})])
    assert vko.stochastic_graph_normalize_multidigraph_inplace(g, "weight") is True
    assert data(g) == [(0, 1, 0, {"weight": 0.25}), (0, 1, 1, {"weight": 0.25}), (0, 2, 0, {"weight": 0.5})]


@pytest.mark.parametrize("cls", list(INPLACE))
def test_inplace_on_a_graph_without_edges(cls):
    g = cls()
    g.add_nodes_from([1, 2])
    assert INPLACE[cls](g, "weight") is True
    assert list(g.nodes()) == [1, 2]


@pytest.mark.parametrize("cls", list(INPLACE))
@pytest.mark.parametrize("bad", ["2", None, [1], {"k": 1}, 10**400, 1j])
def test_inplace_declines_a_weight_that_is_no_number(cls, bad):
    def make():
        return graph(cls, [(0, 1, {"weight": 1}), (1, 2, {"weight": bad, "c": 1})])

    g = make()
    assert INPLACE[cls](g, "weight") is False
    assert data(g) == data(make())


@pytest.mark.parametrize("cls", list(INPLACE))
def test_inplace_declines_a_stored_string(cls):
    g = graph(cls, [(0, 1, {"weight": "2"})])
    g._vko_sync_edge_attrs_to_inner()
    for h in (g, g.copy(), g.reverse()):
        assert INPLACE[cls](h, "weight") is False
        assert [d for *_, d in h.edges(data=True)] == [{"weight": "2"}]


def test_inplace_refuses_other_classes():
    for cls in (vko.Graph, vko.MultiGraph, vko.DiGraph, vko.MultiDiGraph):
        g = graph(cls, [(0, 1, {"weight": 2})])
        for own, f in INPLACE.items():
            if own is not cls:
                assert f(g, "weight") is False
                assert [d for *_, d in g.edges(data=True)] == [{"weight": 2}]
    for f in INPLACE.values():
        assert f(None, "weight") is False
        with pytest.raises(TypeError, match="weight"):
            f(vko.DiGraph(), 1)


class CollidingKey(str):
    """A key that the lookup of "weight" compares with: runs `on_compare`."""
    on_compare = staticmethod(lambda: False)

    def __hash__(self):
        return hash("weight")

    def __eq__(self, other):
        return CollidingKey.on_compare()


@pytest.mark.parametrize("cls", list(INPLACE))
def test_inplace_lookup_error_raises_and_busy_graph_declines(cls):
    def make():
        return graph(cls, [(0, 1, {"weight": 1.0}), (1, 2, {CollidingKey("x"): 5})])

    g = make()
    inner = []
    CollidingKey.on_compare = staticmethod(lambda: inner.append(INPLACE[cls](g, "weight")) or False)
    try:
        assert INPLACE[cls](g, "weight") is True
        assert inner and set(inner) == {False}  # the graph was busy with the outer call
        g = make()

        def fail():
            raise ZeroDivisionError("compare")

        CollidingKey.on_compare = staticmethod(fail)
        with pytest.raises(ZeroDivisionError):
            INPLACE[cls](g, "weight")
        CollidingKey.on_compare = staticmethod(lambda: False)
        assert list(g.edges(data=True))[0][2] == {"weight": 1.0}  # nothing written
    finally:
        CollidingKey.on_compare = staticmethod(lambda: False)


@pytest.mark.parametrize("cls", list(INPLACE))
def test_inplace_write_failure_keeps_written_dicts_for_the_store(cls):
    g = graph(cls, [(0, 1, {"weight": 1.0}), (0, 2, {"weight": 3.0}), (1, 2, {CollidingKey("x"): 5})])
    first = g.get_edge_data(0, 1)
    if g.is_multigraph():
        first = first[0]

    def raises_once_writing():
        # How often one lookup compares depends on the hash seed's probe
        # order: the write pass is told apart by the first edge's new value.
        if first["weight"] != 1.0:
            raise ZeroDivisionError("compare")
        return False

    CollidingKey.on_compare = staticmethod(raises_once_writing)
    try:
        with pytest.raises(ZeroDivisionError):
            INPLACE[cls](g, "weight")
    finally:
        CollidingKey.on_compare = staticmethod(lambda: False)
    # The dicts written before the failure reach the store: a kernel reading
    # the store sees them.
    stored = {(u, v): d.get("weight") for u, v, d in vko.identified_nodes_accel(g, "-", "--").edges(data=True)}
    assert stored[("0", "1")] == 0.25 and stored[("0", "2")] == 0.75


# ---- the normalised copy ---------------------------------------------------------

copy = vko.stochastic_graph_copy_multidigraph


def test_copy_normalises_into_the_store():
    def make():
        g = vko.MultiDiGraph()
        g.add_edge("a", "b", key="k1", weight=1, color="red")
        g.add_edge("a", "b", key="k2", weight=3)
        g.add_edge("a", "c", weight=0.0)
        g.add_edge("c", "a", weight=-1)
        g.add_edge("c", "b", weight=1)
        g.add_node("a", size=3)
        g.graph["name"] = "x"
        return g

    g = make()
    c = copy(g, "weight")
    assert type(c) is vko.MultiDiGraph
    assert data(c) == [("a", "b", "k1", {"color": "red", "weight": 0.25}), ("a", "b", "k2", {"weight": 0.75}),
                       ("a", "c", 0, {"weight": 0.0}), ("c", "a", 0, {"weight": 0.0}),
                       ("c", "b", 0, {"weight": 0.0})]
    assert all(type(d["weight"]) is float for *_, d in c.edges(keys=True, data=True))
    assert data(g) == data(make())  # the source is untouched
    assert dict(c.nodes(data=True)) == {"a": {"size": 3}, "b": {}, "c": {}}
    assert c.graph == {"name": "x"} and c.graph is not g.graph
    assert list(c.pred["b"]) == ["a", "c"]


def test_copy_takes_node_dicts_edited_since_the_store_last_heard():
    # Edited live node dicts, emptied or filled, reach the copy; untouched
    # empty ones read back empty; the copy's dicts are its own.
    g = vko.MultiDiGraph()
    g.add_edge("a", "b", weight=1)
    g.add_node("a", size=3)
    g.add_node("c")
    g.nodes["a"].clear()
    g.nodes["b"]["x"] = 1
    c = copy(g, "weight")
    assert dict(c.nodes(data=True)) == {"a": {}, "b": {"x": 1}, "c": {}}
    c.nodes["c"]["y"] = 2
    c.nodes["b"]["x"] = 5
    assert dict(g.nodes(data=True)) == {"a": {}, "b": {"x": 1}, "c": {}}


@pytest.mark.parametrize("seed", range(3))
def test_copy_matches_sums_in_edge_order(seed):
    rng = random.Random(seed)
    g = vko.MultiDiGraph()
    for _ in range(50):
        g.add_edge(rng.randrange(10), rng.randrange(10), **rng.choice([{"w": rng.uniform(0, 3)}, {"w": 2}, {}]))
    want = expected(g, "w")
    same_floats([d["w"] for *_, d in copy(g, "w").edges(data=True)], want)


def test_copy_of_a_store_held_source_leaves_it_and_the_graph_sharing_its_store():
    rng = random.Random(7)
    g = vko.MultiDiGraph()
    for _ in range(80):
        g.add_edge(rng.randrange(10), rng.randrange(10), **rng.choice([{"w": rng.uniform(0, 3)}, {"w": 2}, {}]))
    g.add_edge(0, 1, w=0.5)  # a parallel edge
    before = data(g)
    h = g.copy()
    c = copy(h, "w")
    same_floats([d["w"] for *_, d in c.edges(data=True)], expected(g, "w"))
    assert data(h) == before and data(g) == before


@pytest.mark.parametrize("bad", [{"w": "1"}, {"w": 1, "l": [1]}, {"w": 1, "d": {"k": 1}}, {"w": None}])
def test_copy_declines_dicts_that_are_not_plain_or_weights_that_are_no_numbers(bad):
    g = vko.MultiDiGraph()
    g.add_edge(0, 1, w=1)
    g.add_edge(1, 2, **bad)
    before = data(g)
    assert copy(g, "w") is None
    assert data(g) == before


def test_copy_declines_a_stored_string_and_other_classes():
    g = vko.MultiDiGraph()
    g.add_edge(0, 1, w="2")
    g._vko_sync_edge_attrs_to_inner()
    assert copy(g.reverse(), "w") is None
    for cls in (vko.Graph, vko.DiGraph, vko.MultiGraph):
        h = cls()
        h.add_edge(0, 1, w=1)
        assert copy(h, "w") is None
    with pytest.raises(TypeError, match="weight"):
        copy(vko.MultiDiGraph(), b"w")


def test_copy_rewrites_an_int_as_float_and_keeps_display_keys():
    g = vko.MultiDiGraph()
    g.add_edge("u", "v", key="first", w=1)
    g.add_edge("u", "x", key=("t", 1), w=3.0)
    c = copy(g, "w")
    assert [(k, d["w"], type(d["w"])) for *_, k, d in c.edges(keys=True, data=True)] == [
        ("first", 0.25, float), (("t", 1), 0.75, float)]
    assert c.get_edge_data("u", "v", "first") == {"w": 0.25}


def test_copy_shows_pending_live_dict_edits():
    g = vko.MultiDiGraph()
    g.add_edge(0, 1, weight=2, color="red")
    g.get_edge_data(0, 1, 0)["color"] = "blue"
    assert copy(g, "weight").get_edge_data(0, 1, 0) == {"color": "blue", "weight": 1.0}
    assert g.get_edge_data(0, 1, 0) == {"weight": 2, "color": "blue"}


def test_copy_of_an_empty_graph():
    g = vko.MultiDiGraph()
    g.add_nodes_from([3, 1])
    c = copy(g, "w")
    assert list(c.nodes()) == [3, 1] and c.number_of_edges() == 0


@pytest.mark.parametrize("what, edit", [
    ("arc added", lambda g: g.add_edge(2, 0, w=4.0)),
    ("parallel arc added", lambda g: g.add_edge(0, 1, w=0.5)),
    ("arc removed", lambda g: g.remove_edge(0, 1, 0)),
    ("weight changed", lambda g: g.add_edge(1, 2, key=0, w=-3.0)),
    ("node removed", lambda g: g.remove_node(1)),
], ids=lambda x: x if isinstance(x, str) else "")
def test_copy_sees_an_edit_between_two_copies(what, edit):
    """Two copies of one state, then an edit of the source's store: the next
    copy normalises the edited arcs."""
    g = vko.MultiDiGraph()
    g.add_weighted_edges_from([(0, 1, 1.0), (0, 1, 2.0), (1, 2, 3.0), (2, 1, 5.0), (0, 2, 7.0)], weight="w")
    first = copy(g, "w")
    assert data(copy(g, "w")) == data(first)
    edit(g)
    c = copy(g, "w")
    assert [e[:3] for e in data(c)] == [e[:3] for e in data(g)]
    same_floats([d["w"] for *_, d in c.edges(data=True)], expected(g, "w"))


@pytest.mark.parametrize("source_first", [True, False])
def test_copy_and_source_each_keep_their_own_parallel_arcs_added_after(source_first):
    """The copy's weights are new but its arcs are its source's: parallel arcs
    added afterwards on either side, in either order, stay on that side.
    Neither side is read before the edits (a read may settle its store)."""
    arcs = [(0, 1, 1.0), (0, 1, 2.0), (1, 2, 3.0), (2, 1, 5.0), (0, 2, 7.0)]
    g = vko.MultiDiGraph()
    g.add_weighted_edges_from(arcs, weight="w")
    c = copy(g, "w")
    sums = {0: 10.0, 1: 3.0, 2: 5.0}
    refs = {"g": vko.MultiDiGraph(), "c": vko.MultiDiGraph()}
    refs["g"].add_weighted_edges_from(arcs, weight="w")
    refs["c"].add_weighted_edges_from([(u, v, w / sums[u]) for u, v, w in arcs], weight="w")

    # Third and second keys and a new pair, each side its own, in its own
    # order (no live dict: the arcs are read from the store).
    edits = {"g": [(0, 1, 10.0), (2, 1, 11.0), (2, 0, 12.0)], "c": [(2, 1, 20.0), (0, 2, 21.0), (0, 1, 22.0)]}
    for name in ("g", "c") if source_first else ("c", "g"):
        for h in ({"g": g, "c": c}[name], refs[name]):
            h.add_weighted_edges_from(edits[name], weight="w")
    assert data(g) == data(refs["g"])
    assert data(c) == data(refs["c"])


# Node edits on one side of a copy, then on the other: each side's nodes,
# their display objects and its arcs as in a graph built arc by arc with the
# same edits (the copy's node lookups share its source's until either
# changes its nodes).
NODE_EDITS = [
    ("node removed", lambda g: g.remove_node((1, 2))),
    ("last node removed", lambda g: g.remove_node("z")),
    ("few nodes removed", lambda g: g.remove_nodes_from([0, "s"])),
    ("most nodes removed", lambda g: g.remove_nodes_from([0, "s", (1, 2), 5, 6])),
    ("node added", lambda g: g.add_node((9, 9))),
    ("thousands of int nodes added", lambda g: g.add_nodes_from(range(100, 3100))),
    ("arc to a new node", lambda g: g.add_edge("t", 0, w=2.0)),
    ("cleared", lambda g: g.clear()),
]


def node_view(g):
    """The nodes in order with their types, each arc's ends as the graph shows
    them, and each node's neighbours found by lookup."""
    shown = {repr(n): n for n in g}
    arcs = [(u, v, k, dict(d)) for u, v, k, d in g.edges(keys=True, data=True)]
    assert all(u is shown[repr(u)] and v is shown[repr(v)] for u, v, *_ in arcs)
    return ([(type(n), n) for n in g], arcs,
            [(n, n in g, list(g.successors(n)), list(g.predecessors(n))) for n in g])


@pytest.mark.parametrize("source_first", [True, False])
@pytest.mark.parametrize("first, then", [(a, b) for a in NODE_EDITS for b in NODE_EDITS],
                         ids=[f"{a[0]}, {b[0]}" for a in NODE_EDITS for b in NODE_EDITS])
def test_copy_and_source_each_keep_their_own_nodes_edited_after(first, then, source_first):
    nodes = [0, "s", (1, 2), 5, 6, "z"]
    arcs = [(0, "s", 1.0), (0, (1, 2), 3.0), ("s", 0, 2.0), ((1, 2), 5, 1.0), (5, 6, 4.0), (6, 0, 1.0), (6, 0, 3.0)]

    def built(scale):
        h = vko.MultiDiGraph()
        h.add_nodes_from(nodes)
        sums = {}
        for u, _, w in arcs:
            sums[u] = sums.get(u, 0.0) + w
        h.add_weighted_edges_from([(u, v, w / sums[u] if scale else w) for u, v, w in arcs], weight="w")
        return h

    g = built(False)
    c = copy(g, "w")
    refs = {"g": built(False), "c": built(True)}
    sides = {"g": g, "c": c}
    order = ("g", "c") if source_first else ("c", "g")
    for name, (_, edit) in zip(order, (first, then)):
        edit(sides[name])
        edit(refs[name])
        for side in ("g", "c"):
            assert node_view(sides[side]) == node_view(refs[side])


# ---- normalisations of parallel weighted arcs after an edit ---------------------


@pytest.mark.parametrize("what, edit", PARALLEL_ARC_EDITS, ids=[e[0] for e in PARALLEL_ARC_EDITS])
def test_multidigraph_normalisation_of_parallel_arcs_after_an_edit(what, edit):
    """A normalised copy first (the store keeps what it worked out), then the
    edit, then the copy and the normalisation in place: each weight over its
    source's out-weight summed in edge order."""
    g = parallel_arcs_multidigraph()
    same_floats(weights(copy(g, "weight")), expected(g, "weight"))
    for h in edit(g):
        want = expected(h, "weight")
        same_floats(weights(copy(h, "weight")), want)
        assert vko.stochastic_graph_normalize_multidigraph_inplace(h, "weight") is True
        same_floats(weights(h), want)


@pytest.mark.parametrize("unweighted", [False, True])
@pytest.mark.parametrize("moved", [0, 3])
@pytest.mark.parametrize("seed", range(3))
def test_weighted_multidigraph_sums_in_edge_order(seed, moved, unweighted):
    """Weights given by add_weighted_edges_from (kept apart from the arcs'
    maps), sources at random along the pair map, parallel arcs, a few arcs
    with a bool or an int, or (`unweighted`) without the weight; `moved`
    pairs taken out and put back at the end of the pair map (their sources'
    rows then list them apart from its order): in place and as a copy, bit
    for bit the sums in edge order."""
    def make():
        rng = random.Random(seed)
        g = vko.MultiDiGraph()
        triples = [(rng.randrange(12), rng.randrange(12), rng.uniform(-1, 4)) for _ in range(80)]
        triples += [(u, v, rng.choice([True, 3, 0.5])) for u, v, _ in rng.sample(triples, 10)]
        g.add_weighted_edges_from(triples)
        if unweighted:
            g.add_edges_from([(u, v) for u, v, _ in triples[:6]])
        for u, v in rng.sample(sorted({(u, v) for u, v, _ in triples}), moved):
            dicts = [dict(d) for d in g[u][v].values()]
            g.remove_edges_from([(u, v, k) for k in list(g[u][v])])
            g.add_edges_from([(u, v, d) for d in dicts])
        return g

    want = expected(make(), "weight")
    same_floats(weights(copy(make(), "weight")), want)
    g = make()
    assert vko.stochastic_graph_normalize_multidigraph_inplace(g, "weight") is True
    same_floats(weights(g), want)


@pytest.mark.parametrize("extra", [{}, {"a": 1}])
def test_multidigraph_sums_follow_the_rows_after_a_pair_moved(extra):
    """Pair 0 -> 1 taken out (the pair map fills its place with its last
    pair, 0 -> 4) and put back at the end: the row of 0 lists 2, 3, 4, 1, the
    pair map 4, 2, 3, 1. Summed in row order 1e16 and -1e16 cancel before 1.0
    and 1.0 are added (2.0); in the pair map's order the first 1.0 is lost
    (1.0). `extra`: the weights in the arcs' maps beside another name."""
    def make():
        g = vko.MultiDiGraph()
        g.add_edges_from([(0, v, {"weight": w, **extra}) for v, w in [(1, 1.0), (2, 1e16), (3, -1e16), (4, 1.0)]])
        g.remove_edge(0, 1)
        g.add_edge(0, 1, weight=1.0, **extra)
        return g

    want = [w / 2.0 for w in (1e16, -1e16, 1.0, 1.0)]
    assert expected(make(), "weight") == want
    same_floats(weights(copy(make(), "weight")), want)
    g = make()
    assert vko.stochastic_graph_normalize_multidigraph_inplace(g, "weight") is True
    same_floats(weights(g), want)


def _weighted_triples(seed, repeats):
    """Arcs at random with float weights, some pairs given `repeats` more
    parallel arcs later on (their keys past 0 filed as they come)."""
    rng = random.Random(seed)
    triples = [(rng.randrange(20), rng.randrange(20), rng.uniform(-1, 4)) for _ in range(120)]
    for _ in range(repeats):
        triples += [(u, v, rng.choice([rng.uniform(0, 2), 3, True, 1e16, -1e16])) for u, v, _ in rng.sample(triples, 25)]
    return triples


def _with_unweighted_first_keys(g):
    # key 0 without a weight, key 1 with one; pairs at the end without any
    g.add_edges_from([(30, 31), (31, 30), (32, 30)])
    g.add_weighted_edges_from([(30, 31, 2.5), (31, 30, 0.5)])
    g.add_edges_from([(33, 34), (34, 0)])


def _with_an_unweighted_parallel_arc(g):
    u, v = next(iter(g.edges()))
    g.add_edge(u, v)


def _already_normalised(g):
    # one arc out of each new node, its weight the normalised value already
    g.add_weighted_edges_from([(40 + i, i, 1.0) for i in range(5)])


COLUMN_GRAPHS = {
    "parallel arcs up to key 3": lambda g: None,
    "unweighted first keys and last pairs": _with_unweighted_first_keys,
    "an unweighted parallel arc": _with_an_unweighted_parallel_arc,
    "arcs that hold their value": _already_normalised,
}


@pytest.mark.parametrize("seed", range(3))
@pytest.mark.parametrize("shape", list(COLUMN_GRAPHS))
def test_weight_column_walked_by_pair(shape, seed):
    """Weights kept in the store's weight column, walked pair by pair: pairs
    with up to four keys (filed out of pair order), keys 0 without a weight
    beside keys 1 with one, pairs at the end with no weight at all, an arc
    past key 0 without a weight (no cell of its own: the walk by edge order
    serves), arcs that hold their normalised value already. In place and as
    a copy, bit for bit a Python loop's dicts; a copy of the graph made
    before (sharing its store) and the source of the copy stay as they
    were."""
    def make():
        g = vko.MultiDiGraph()
        g.add_weighted_edges_from(_weighted_triples(seed, 3))
        COLUMN_GRAPHS[shape](g)
        return g

    want = python_loop(make(), "weight")
    g = make()
    before = data(g)
    kept = g.copy()
    c = copy(g, "weight")
    assert data(g) == before
    assert vko.stochastic_graph_normalize_multidigraph_inplace(g, "weight") is True
    assert data(kept) == before
    for h in (g, c, copy(kept, "weight")):
        got = [(u, v, k, list(d.items())) for u, v, k, d in h.edges(keys=True, data=True)]
        assert [e[:3] for e in got] == [e[:3] for e in want]
        same_floats([dict(e[3])["weight"] for e in got], [dict(e[3])["weight"] for e in want])
        assert [[(n, type(x)) for n, x in e[3]] for e in got] == [[(n, type(x)) for n, x in e[3]] for e in want]
    # A second normalisation divides by sums of the normalised values.
    again = expected(g, "weight")
    assert vko.stochastic_graph_normalize_multidigraph_inplace(g, "weight") is True
    same_floats(weights(g), again)


@pytest.mark.parametrize("cls", ["DiGraph", "MultiDiGraph"])
def test_in_place_under_memory_limits_raises_or_finishes(cls):
    # A copy shares its edge maps until written, and one live dict sends the
    # call down the edge-order walk: its store write, last, makes the maps
    # the graph's own and can fail there. Every limit gives MemoryError or a
    # finished normalisation, never the end of the process.
    from graph_helpers import memory_limit_sweep

    setup = f"""
rng = random.Random(1)
G = vko.{cls}()
for i in range(15000):
    G.add_edge(rng.randrange(5000), rng.randrange(5000), weight=rng.random())
fn = vko.stochastic_graph_normalize_{cls.lower()}_inplace
def normalised(H):
    u, v = next(iter(H.edges()))[:2]
    d = H[u][v]
    if H.is_multigraph():
        d[next(iter(d))]
    fn(H, "weight")
    return H
"""
    outs = memory_limit_sweep(setup, "normalised(G.copy())", 60)
    finished = set(outs) - {"MemoryError"}
    assert len(finished) == 1 and outs[-1] in finished, outs


@pytest.mark.parametrize("call", ["in_place(G.copy())", "vko.stochastic_graph_copy_multidigraph(G, 'weight')"])
def test_weight_column_walk_under_memory_limits_raises_or_finishes(call):
    # No live dict: both calls read the store's weight column by pair, and the
    # in-place one makes a column its copy still shares its own before writing.
    from graph_helpers import memory_limit_sweep

    setup = """
rng = random.Random(2)
G = vko.MultiDiGraph()
for i in range(15000):
    G.add_edge(rng.randrange(5000), rng.randrange(5000), weight=rng.random())
def in_place(H):
    vko.stochastic_graph_normalize_multidigraph_inplace(H, "weight")
    return H
"""
    outs = memory_limit_sweep(setup, call, 60)
    finished = set(outs) - {"MemoryError"}
    assert len(finished) == 1 and outs[-1] in finished, outs



def _many_pairs(seed, moved):
    """Past 2^18 pairs (the copy reads its pair sources on a second thread):
    random arcs with self-loops and parallel arcs, a few int and bool
    weights, node 0's arcs 1, 1e16, -1e16 and (last of all) 1.0; a graph
    dict and a node dict. `moved`: 0 -> 1 taken out (0 -> 4, the last pair,
    fills its place) and put back at the end, so the row of 0 lists 2, 3, 4,
    1 and the pair map 4, 2, 3, 1: summed in row order the big weights
    cancel first (2.0); in the pair map's order one 1.0 is lost (1.0)."""
    rng = random.Random(seed)
    n = 20000
    triples = [(0, 1, 1.0), (0, 2, 1e16), (0, 3, -1e16)]
    triples += [(rng.randrange(5, n), rng.randrange(5, n), rng.uniform(0, 2)) for _ in range(2**18 + 5000)]
    triples += [(u, u, rng.uniform(0, 2)) for u in rng.sample(range(5, n), 500)]
    triples += [(u, v, rng.choice([3, True, False, 0.25])) for u, v, _ in rng.sample(triples[3:], 5000)]
    triples.append((0, 4, 1.0))
    g = vko.MultiDiGraph()
    g.add_weighted_edges_from(triples)
    if moved:
        g.remove_edge(0, 1)
        g.add_edge(0, 1, weight=1.0)
    g.graph["name"] = "many"
    g.nodes[7]["color"] = "red"
    return g


@pytest.mark.parametrize("moved", [False, True])
def test_copy_of_many_pairs_sums_in_edge_order(moved):
    """The copy of a graph past 2^18 pairs without live edge dicts, its first
    call and a later one: bit for bit the sums in edge order (node 0's row
    out of the pair map's order when `moved`), the source unchanged, the
    node objects, node dicts and graph dict as the source's."""
    seen = _many_pairs(0, moved)  # its edge dicts are handed out
    want = expected(seen, "weight")
    # node 0 comes first: its sum is 2.0 in row order after the move, else 1.0
    assert want[:4] == ([5e15, -5e15, 0.5, 0.5] if moved else [1.0, 1e16, -1e16, 1.0])
    g = _many_pairs(0, moved)
    for _ in range(2):
        c = copy(g, "weight")
        same_floats(weights(c), want)
        assert len(c) == len(g) and all(a is b for a, b in zip(c, g))
        assert c.graph == {"name": "many"} and c.graph is not g.graph
        assert c.nodes[7] == {"color": "red"} and c.nodes[8] == {}
        c.nodes[7]["color"] = "blue"
        assert g.nodes[7]["color"] == "red"
    assert data(g) == data(seen)
