"""Cut sizes, volumes, normalized cut size, conductance, the expansions and
the edge and node boundaries: worked values (float types and signed zeros
included), refusals in their order, then brute force written here on seeded
random graphs of every class."""
import itertools
import math
import random

import pytest

import quorbel_plexanth._vko as vko
from plexanth.exception import PlexanthError

CLASSES = [vko.Graph, vko.DiGraph, vko.MultiGraph, vko.MultiDiGraph]
RATIOS = ["conductance", "edge_expansion", "node_expansion", "mixing_expansion", "boundary_expansion"]


def build(cls, edges, nodes=()):
    g = cls()
    g.add_nodes_from(nodes)
    for u, v, *attrs in edges:
        g.add_edge(u, v, **(attrs[0] if attrs else {}))
    return g


def same(got, want):
    """Equal value and type, -0.0 told from 0.0."""
    return type(got) is type(want) and (got == want if not isinstance(want, float) else repr(got) == repr(want))


PATH3 = [(0, 1), (1, 2)]
PATH4 = [(0, 1), (1, 2), (2, 3)]
STAR = [(0, 1), (0, 2), (0, 3)]
BOTH_WAYS = [(0, 1), (1, 0)]


# ---- worked values ----


@pytest.mark.parametrize(
    "cls, edges, nodes, fn, args, kwargs, want",
    [
        (vko.Graph, [(0, 1)], (), "cut_size", ([0], [1]), {}, 1.0),
        (vko.Graph, PATH4, (), "cut_size", ([0, 0, 9],), {}, 1.0),
        # self-loop at 0: never cut against the complement; once (Graph) or twice (DiGraph) against itself
        (vko.Graph, [(0, 0), (0, 1)], (), "cut_size", ([0],), {}, 1.0),
        (vko.Graph, [(0, 0), (0, 1)], (), "cut_size", ([0], [0]), {}, 1.0),
        (vko.DiGraph, [(0, 0), (0, 1)], (), "cut_size", ([0], [0]), {}, 2.0),
        (vko.DiGraph, BOTH_WAYS, (), "cut_size", ([0],), {}, 2.0),
        (vko.DiGraph, BOTH_WAYS, (), "volume", ([0],), {}, 1),
        (vko.Graph, [(1, 2)], [0], "cut_size", ([0],), {"weight": "w"}, -0.0),
        (vko.Graph, [(1, 2)], [0], "cut_size", ([0],), {}, 0.0),
        (vko.DiGraph, [(1, 2)], [0], "cut_size", ([0],), {"weight": "w"}, -0.0),
        (vko.Graph, [(0, 1, {"w": 1}), (2, 3, {"w": 1})], (), "normalized_cut_size", ([0, 1], [2, 3]),
         {"weight": "w"}, -0.0),
        (vko.MultiGraph, [(0, 1, {"w": 2}), (0, 1, {"w": 5})], (), "cut_size", ([0],), {"weight": "w"}, 2.0),
        (vko.MultiGraph, [(0, 1, {"w": 2}), (0, 1, {"w": 5})], (), "cut_size", ([0],), {}, 1.0),
        (vko.MultiGraph, [(0, 1, {"w": 2}), (0, 1, {"w": 5})], (), "volume", ([0],), {}, 1),
        (vko.MultiDiGraph, [(0, 1), (0, 1), (1, 0)], (), "cut_size", ([0],), {}, 2.0),
        (vko.Graph, PATH3, (), "normalized_cut_size", ([0],), {}, 1.3333333333333333),
        (vko.Graph, [(0, 0), (0, 1)], (), "normalized_cut_size", ([1],), {}, 1.3333333333333333),
        (vko.Graph, [(0, 1)], (), "volume", ([0, 0],), {}, 1),
        (vko.Graph, [(0, 1)], (), "volume", ([],), {}, 0),
        (vko.Graph, [(0, 0), (0, 1)], (), "volume", ([0],), {}, 2),
        (vko.Graph, [(0, 1)], (), "volume", ((0, 5),), {}, 1),
        (vko.Graph, [(0, 1)], (), "volume", (range(2),), {}, 2),
        # conductance and expansions: path 0-1-2-3
        (vko.Graph, PATH4, (), "conductance", ([0, 1],), {}, 0.3333333333333333),
        (vko.Graph, PATH4, (), "edge_expansion", ([0, 1],), {}, 0.5),
        (vko.Graph, PATH4, (), "node_expansion", ([0, 1],), {}, 1.5),
        (vko.Graph, PATH4, (), "mixing_expansion", ([0, 1],), {}, 0.25),
        (vko.Graph, PATH4, (), "boundary_expansion", ([0, 1],), {}, 0.5),
        (vko.Graph, STAR, (), "boundary_expansion", ([1, 2],), {}, 1.0),
        (vko.Graph, STAR, (), "node_expansion", ([1, 2],), {}, 0.5),
        (vko.Graph, PATH4, (), "node_expansion", ([0, 0],), {}, 0.5),
        (vko.Graph, PATH4, (), "boundary_expansion", ([0, 0],), {}, 0.5),
        (vko.Graph, PATH4, (), "edge_expansion", ([0, 0],), {}, 1.0),
        (vko.Graph, PATH4, (), "mixing_expansion", ([0, 0],), {}, 0.3333333333333333),
        (vko.Graph, PATH4, (), "conductance", ([],), {}, 0.0),
        (vko.Graph, PATH4, (), "mixing_expansion", ([],), {}, 0.0),
        (vko.Graph, PATH4, (), "boundary_expansion", ([],), {}, 0.0),
        (vko.Graph, PATH4, (), "conductance", ([0, 1, 2, 3],), {}, 0.0),
        (vko.Graph, PATH4, (), "edge_expansion", ([0, 1, 2, 3],), {}, 0.0),
        (vko.Graph, PATH4, (), "mixing_expansion", ([0, 1, 2, 3],), {}, 0.0),
        # absent names: ignored, counted in k, counted in the divisor
        (vko.Graph, PATH4, (), "conductance", ([0, 1, "x"],), {}, 0.3333333333333333),
        (vko.Graph, PATH4, (), "edge_expansion", ([0, 1, "x"],), {}, 0.5),
        (vko.Graph, PATH4, (), "mixing_expansion", ([0, "x"],), {}, 0.25),
        (vko.Graph, PATH4, (), "boundary_expansion", ([0, "x"],), {}, 0.5),
        # more distinct names than nodes: no positive divisor
        (vko.Graph, [(0, 1)], (), "mixing_expansion", ([0, "x", "y"],), {}, 0.0),
        (vko.Graph, PATH3, (), "mixing_expansion", ([0],), {}, 1 / 2),
        (vko.DiGraph, BOTH_WAYS, (), "conductance", ([0],), {}, 1.0),
        (vko.MultiDiGraph, BOTH_WAYS, (), "conductance", ([0],), {}, 1.0),
    ],
)
def test_worked_values(cls, edges, nodes, fn, args, kwargs, want):
    g = build(cls, edges, nodes)
    assert same(getattr(vko, fn)(g, *args, **kwargs), want)


@pytest.mark.parametrize(
    "value, want", [("2.5", 2.5), ("abc", 1.0), (math.inf, 1.0), (-math.inf, 1.0), (math.nan, 1.0), (True, 1.0),
                    (False, 0.0), (3, 3.0), ({"a": 1}, 1.0), (None, 1.0)]
)
@pytest.mark.parametrize("cls", CLASSES)
def test_weight_readings(cls, value, want):
    attrs = {} if value is None else {"w": value}
    g = build(cls, [(0, 1, attrs)])
    assert same(vko.cut_size(g, [0], weight="w"), want)


def test_weights_are_the_values_python_shows():
    for cls in CLASSES:
        g = build(cls, [(0, 1, {"w": 2})])
        data = g[0][1][0] if g.is_multigraph() else g[0][1]
        data["w"] = 7
        assert vko.cut_size(g, [0], weight="w") == 7.0, cls
        if not g.is_directed():
            assert vko.normalized_cut_size(g, [0], weight="w") == 2.0, cls


@pytest.mark.parametrize(
    "fn, args", [
        ("normalized_cut_size", ([0],)),         # node 0 isolated
        ("normalized_cut_size", ([1, 2, 0],)),   # every node: vol(T) 0
        ("normalized_cut_size", ([1], ["x"])),   # T names no node
    ]
)
@pytest.mark.parametrize("weight", [None, "w"])
def test_zero_volume_divides_by_zero(fn, args, weight):
    g = build(vko.Graph, [(1, 2)], [0])
    with pytest.raises(ZeroDivisionError, match="^division by zero$"):
        getattr(vko, fn)(g, *args, weight=weight)


@pytest.mark.parametrize("fn", ["edge_expansion", "node_expansion"])
@pytest.mark.parametrize("g", [build(vko.Graph, PATH3), "not a graph"])
def test_empty_bunch_divides_before_the_graph_is_looked_at(fn, g):
    with pytest.raises(ZeroDivisionError, match="^division by zero$"):
        getattr(vko, fn)(g, [])


@pytest.mark.parametrize("node, text", [(7, "7"), ("x", "str:1:x")])
def test_node_expansion_names_an_absent_node_by_its_key(node, text):
    g = build(vko.DiGraph, PATH3)
    with pytest.raises(PlexanthError) as err:
        vko.node_expansion(g, [0, node, "y"])
    assert str(err.value) == f"The node {text} is not in the graph."


@pytest.mark.parametrize(
    "cls, edges, fn, args, want",
    [
        (vko.Graph, PATH3, "edge_boundary", ([1],), [(1, 0), (1, 2)]),
        (vko.Graph, PATH3, "edge_boundary", ([1, 1],), [(1, 0), (1, 2), (1, 0), (1, 2)]),
        (vko.Graph, PATH3, "edge_boundary", ([1], [2]), [(1, 2)]),
        (vko.Graph, PATH3, "edge_boundary", ([0, 1], [1, 2]), [(0, 1), (1, 2)]),
        (vko.Graph, PATH3, "edge_boundary", ([1, 0], [1, 2]), [(1, 0), (1, 2)]),
        (vko.Graph, PATH3, "edge_boundary", ([0, 0], [1]), [(0, 1)]),
        (vko.Graph, [(0, 0), (0, 1)], "edge_boundary", ([0],), [(0, 1)]),
        (vko.Graph, [(0, 0), (0, 1)], "edge_boundary", ([0], [0]), [(0, 0)]),
        (vko.DiGraph, BOTH_WAYS, "edge_boundary", ([0],), [(0, 1)]),
        (vko.DiGraph, BOTH_WAYS, "edge_boundary", ([0, 0],), [(0, 1), (0, 1)]),
        (vko.DiGraph, BOTH_WAYS + [(1, 1)], "edge_boundary", ([0, 1], [1]), [(0, 1), (1, 0), (1, 1)]),
        (vko.MultiGraph, [(0, 1), (0, 1)], "edge_boundary", ([0],), [(0, 1)]),
        (vko.MultiDiGraph, [(0, 1), (0, 1), (1, 0)], "edge_boundary", ([0],), [(0, 1)]),
        (vko.Graph, PATH4, "node_boundary", ([1, 2],), [0, 3]),
        (vko.Graph, STAR, "node_boundary", ([1, 2],), [0]),
        (vko.Graph, PATH3, "node_boundary", ([1], [2]), [2]),
        (vko.DiGraph, [(1, 0), (1, 2), (3, 1)], "node_boundary", ([1],), [0, 2]),
        (vko.Graph, PATH3, "node_boundary", ([7, "x"],), []),
        (vko.Graph, PATH3, "edge_boundary", ([7, "x"],), []),
    ],
)
def test_boundaries(cls, edges, fn, args, want):
    got = getattr(vko, fn)(build(cls, edges), *args)
    assert type(got) is list and got == want
    assert all(type(p) is tuple for p in got) if fn == "edge_boundary" else True


def test_boundaries_answer_in_the_graphs_own_node_objects():
    a, b = "".join(["a"]), "".join(["b"])
    g = build(vko.Graph, [(a, b), (1, a)])
    assert vko.node_boundary(g, ["b"])[0] is a
    assert [p[0] for p in vko.edge_boundary(g, [True])] == [1]
    assert all(type(p[0]) is int for p in vko.edge_boundary(g, [True]))
    assert vko.edge_boundary(g, [True])[0][1] is a
    assert vko.node_boundary(g, [True]) == [a]


@pytest.mark.parametrize("cls", CLASSES)
def test_int_nodes_after_removals_are_found_by_key(cls):
    # Node 3 gone: the int 5 no longer stands at index 5, nor 4 at index 4.
    g = build(cls, [(i, i + 1) for i in range(9)])
    g.remove_node(3)
    assert vko.volume(g, [4, 5, 9, 3]) == 4
    assert vko.edge_boundary(g, [5, 4, 2]) == ([(5, 6)] if g.is_directed() else [(5, 6), (2, 1)])
    assert vko.node_boundary(g, [4, 2]) == ([5] if g.is_directed() else [5, 1])
    assert vko.mixing_expansion(g, [4, 3, 3]) == 1 / (2 * 7)


@pytest.mark.parametrize("cls", CLASSES)
def test_bunches_read_alike_before_and_after_the_graph_indexes_its_nodes(cls):
    # Many lookups make the graph index its int and str nodes by value; the
    # answers, absent names and the first absent key's text stay the same.
    def fresh():
        g = build(cls, [(i, i + 1) for i in range(39)] + [(5, "a"), ("a", "b"), ("b", 0)])
        g.remove_node(3)
        return g

    bunch = [5, 4, "a", 3, 99, "zz", True, 99, "zz", 2]
    t = [6, "b", 1, 77]
    calls = [(fn, (bunch,)) for fn in ["volume", "conductance", "mixing_expansion", "boundary_expansion"]]
    calls += [(fn, (bunch, t)) for fn in ["cut_size", "normalized_cut_size", "edge_boundary", "node_boundary"]]
    cold = [getattr(vko, fn)(fresh(), *args) for fn, args in calls]
    with pytest.raises(PlexanthError, match="^The node 3 is not in the graph.$"):
        vko.node_expansion(fresh(), bunch)
    g = fresh()
    for _ in range(3):
        vko.volume(g, list(g) * 2)
    assert [getattr(vko, fn)(g, *args) for fn, args in calls] == cold
    with pytest.raises(PlexanthError, match="^The node 3 is not in the graph.$"):
        vko.node_expansion(g, bunch)
    with pytest.raises(PlexanthError, match="^The node str:2:zz is not in the graph.$"):
        vko.node_expansion(g, [5, "zz", 99])


class Int(int):
    pass


ALL_CUTS = ["volume", "node_expansion", "cut_size", "normalized_cut_size", "edge_boundary", "node_boundary"] + RATIOS


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize("as_seq", [list, tuple])
def test_int_bunches_read_alike_on_an_indexed_graph(cls, as_seq):
    # Once the graph indexes its int nodes, a list or tuple of ints is read by
    # value up to its first item that is no int naming a node, the rest item
    # by item: every answer and error (the first absent key's text included)
    # is the one a graph never indexed gives, wherever the run of ints stops.
    def fresh():
        g = build(cls, [(i, i + 1) for i in range(39)] + [(-7, 5), (2**40, 6), (2**70, 7), (5, "a"), (8, 8)])
        g.remove_node(3)
        return g

    def answers(graph, s):
        # `graph()` gives the graph each function reads (a fresh one per function
        # for the reference: a first call indexes the graph it reads).
        out = []
        for fn in ALL_CUTS:
            g = graph()
            args = (s, as_seq([9, 10, 2**70])) if fn in ("cut_size", "normalized_cut_size", "edge_boundary",
                                                        "node_boundary") else (s,)
            try:
                out.append(getattr(vko, fn)(g, *args))
            except (PlexanthError, ZeroDivisionError) as e:
                out.append((type(e), str(e)))
        return out

    warm = fresh()
    for _ in range(3):
        vko.volume(warm, list(warm) * 2)
    stops = [[], [99], [3], [-1], [-7], [2**40], [2**70], [2**80], [-(2**80)], ["a"], [True], [Int(5)], [5.0],
             [99, "zz"]]
    ints = [8, 9, 8, 12, -7, 2**40] + list(range(13, 39)) * 5
    for stop in stops:
        # The run stopping in the first block of items, at a block's edge, or blocks later.
        for length in (4, 31, 32, 33, 64, 97, 150):
            s = as_seq(ints[:length] + stop + [10, 5, 99, 4])
            assert answers(lambda: warm, s) == answers(fresh, s), (stop, length)
    assert answers(lambda: warm, as_seq(range(40))) == answers(fresh, as_seq(range(40)))


# ---- refusals: texts, order, nothing changed ----

SEQUENCE_REFUSALS = [
    ({0, 1}, "'set' object is not an instance of 'Sequence'"),
    ("01", "Can't extract `str` to `Vec`"),
    (iter([0]), "'list_iterator' object is not an instance of 'Sequence'"),
    ({0: 1}, "'dict' object is not an instance of 'Sequence'"),
]


@pytest.mark.parametrize("cls", CLASSES)
def test_refusals_leave_the_graph_as_it_was(cls):
    g = build(cls, [(0, 1, {"w": 1}), (1, 2)])
    before = (list(g.nodes(data=True)), list(g.edges(data=True)))
    two = ["cut_size", "normalized_cut_size", "edge_boundary", "node_boundary"]
    for fn in two + ["volume"] + RATIOS:
        arg = "nodes" if fn in RATIOS or fn == "volume" else "nbunch1"
        for bad, reason in SEQUENCE_REFUSALS + [(None, "'None' is not an instance of 'Sequence'")]:
            with pytest.raises(TypeError) as err:
                getattr(vko, fn)(g, bad)
            assert str(err.value) == f"argument '{arg}': {reason}", fn
        with pytest.raises(TypeError, match="^expected Graph, DiGraph, MultiGraph, or MultiDiGraph$"):
            getattr(vko, fn)({0: {}}, [0])
    for fn in two:
        for bad, reason in SEQUENCE_REFUSALS:
            with pytest.raises(TypeError) as err:
                getattr(vko, fn)("not a graph", [0], bad)  # bunches are read before the graph
            assert str(err.value) == f"argument 'nbunch2': {reason}"
        assert getattr(vko, fn)(g, [0], None) == getattr(vko, fn)(g, [0])
    for fn in ["cut_size", "normalized_cut_size"]:
        with pytest.raises(TypeError) as err:
            getattr(vko, fn)(g, [0], None, 5)
        assert str(err.value) == "argument 'weight': 'int' object is not an instance of 'str'"
    with pytest.raises(ZeroDivisionError):
        vko.normalized_cut_size(g, [0, 1, 2])
    with pytest.raises(PlexanthError):
        vko.node_expansion(g, [0, 9])
    assert (list(g.nodes(data=True)), list(g.edges(data=True))) == before


def test_errors_of_iteration_pass_through():
    class Bad:
        def __len__(self):
            return 2

        def __getitem__(self, i):
            raise RuntimeError("boom")

    g = build(vko.Graph, PATH3)
    with pytest.raises(RuntimeError, match="boom"):
        vko.volume(g, Bad())



class EmptiesOnRepr:
    """An item whose key is its repr, which empties the bunch holding it and
    makes objects of the kinds it held (to take their memory, were they freed)."""

    def __init__(self, bunch):
        self.bunch = bunch

    def __repr__(self):
        self.bunch.clear()
        self.made = [tuple([7, k]) for k in range(1000)] + [10**20 + 7 * k for k in range(1000)]
        return "EmptiesOnRepr()"


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize("fn", ["volume", "node_boundary", "edge_boundary"])
@pytest.mark.parametrize("strs", [True, False])
def test_a_bunch_emptied_while_its_items_are_read(cls, fn, strs):
    # The items after the first are held by the list alone (ints past the small
    # ones and past 64 bits, strs and tuples made at run time), so a bunch read in
    # place must keep them. (A bunch with no str has its ints found by the node
    # tables before any key is formed.)
    names = [1000 + i for i in range(3)] + ["n" + str(i) for i in range(3)] + [(1, i) for i in range(3)]
    names += [10**20 + i for i in range(3)]
    g = build(cls, [(names[i], names[(i + 1) % len(names)]) for i in range(len(names))])
    bunch = []
    bunch += [EmptiesOnRepr(bunch)] + [int(str(1000 + i)) for i in range(2)]
    bunch += ["".join(["n", str(i)]) for i in range(2 if strs else 0)]
    bunch += [tuple([1, i]) for i in range(2)] + [int(str(10**20 + i)) for i in range(2)]
    want = getattr(vko, fn)(g, [1000, 1001] + (["n0", "n1"] if strs else []) + [(1, 0), (1, 1), 10**20, 10**20 + 1])
    assert getattr(vko, fn)(g, bunch) == want
    assert bunch == []


class EmptiesOnDel:
    """A node's equal whose last reference the graph's node-index cache keeps:
    its finaliser, run when the cache is synced inside a call, empties the
    bunch and makes objects to take the freed items' memory."""

    bunch = None

    def __init__(self, armed=False):
        self.armed = armed

    def __hash__(self):
        return 7

    def __eq__(self, other):
        return isinstance(other, EmptiesOnDel)

    def __repr__(self):
        return "EmptiesOnDel()"

    then = None  # called after, when set

    def __del__(self):
        if self.armed:
            EmptiesOnDel.bunch.clear()
            EmptiesOnDel.made = [int(str(1000 + i % 8)) for i in range(20000)]
            if EmptiesOnDel.then:
                EmptiesOnDel.then()


def graph_whose_cache_keeps_a_finaliser():
    """A path 1000..1008 whose node-index cache alone keeps an armed
    EmptiesOnDel, synced (so released) at the cache's next use, and a bunch of
    2000 ints held by the list alone, none a node."""
    g = vko.Graph()
    g.add_edge(EmptiesOnDel(), 1000)
    for i in range(1000, 1008):
        g.add_edge(i, i + 1)
    vko.edges_nbunch_data(g, [EmptiesOnDel(True)], False)  # the cache keeps this one alone
    g.remove_node(1008)  # the cache is synced at its next use, inside the call
    return g, [int(str(10**6 + i)) for i in range(2000)]


@pytest.mark.parametrize("fn,want", [("volume", 0), ("cut_size", 0), ("node_boundary", [])])
def test_a_bunch_emptied_when_the_node_cache_is_synced(fn, want):
    g, bunch = graph_whose_cache_keeps_a_finaliser()
    EmptiesOnDel.bunch = bunch
    try:
        args = (g, bunch) if fn == "volume" else (g, bunch, None)
        assert getattr(vko, fn)(*args) == want
        assert bunch == []
    finally:
        EmptiesOnDel.bunch = None


@pytest.mark.parametrize("fn", ["volume", "cut_size", "node_boundary"])
def test_a_bunch_refilled_when_the_node_cache_is_synced(fn):
    # The finaliser refills the bunch with nodes and tries to remove one (refused:
    # the call holds the graph): the bunch is read as the finaliser left it,
    # against the graph as it was.
    g, bunch = graph_whose_cache_keeps_a_finaliser()
    refused = []

    def then():
        bunch.extend(int(str(k)) for k in (1003, 1004, 1005))  # held by the list alone
        try:
            g.remove_node(1004)
        except RuntimeError as e:
            refused.append(str(e))

    EmptiesOnDel.bunch, EmptiesOnDel.then = bunch, then
    try:
        args = (g, bunch) if fn == "volume" else (g, bunch, None)
        got = getattr(vko, fn)(*args)
        assert (refused, len(g), bunch) == (["Already borrowed"], 9, [1003, 1004, 1005])
        assert got == {"volume": 6, "cut_size": 2.0, "node_boundary": [1002, 1006]}[fn]
    finally:
        EmptiesOnDel.bunch = EmptiesOnDel.then = None


def test_a_second_bunch_changing_the_first_sees_it_as_passed():
    g = build(vko.Graph, PATH3)
    s = [0, 1]

    class Second:
        def __len__(self):
            return 1

        def __getitem__(self, i):
            if i:
                raise IndexError(i)
            s.clear()
            return 2

    assert vko.cut_size(g, s, Second()) == 1.0
    assert s == []

# ---- brute force on seeded random graphs ----


def random_graph(cls, seed):
    rng = random.Random(seed)
    n = rng.randint(1, 12)
    g = cls()
    g.add_nodes_from(rng.sample(range(40), n))
    nodes = list(g.nodes)
    for _ in range(rng.randint(0, 3 * n)):
        u, v = rng.choice(nodes), rng.choice(nodes)
        g.add_edge(u, v, w=rng.choice([1, 2.5, 0.5, 3, True, "1.5"]))
    return g, rng


def random_bunch(g, rng):
    nodes = list(g.nodes)
    items = [rng.choice(nodes) for _ in range(rng.randint(0, len(nodes)))]
    return items + rng.sample([99, "x", 98], rng.randint(0, 2))


def simple_edges(g):
    """{(u, v): weight} of the simple store: the first parallel edge's data."""
    out = {}
    for u, v, d in g.edges(data=True):
        key = (u, v) if g.is_directed() or (v, u) not in out else (v, u)
        out.setdefault(key, float(d.get("w", 1)))
    return out


def undirected_rows(g):
    rows = {u: set() for u in g.nodes}
    for u, v in simple_edges(g):
        rows[u].add(v)
        rows[v].add(u)
    return rows


def brute_cut(g, s, t, weighted):
    s = set(s) & set(g.nodes)
    t = set(g.nodes) - s if t is None else set(t) & set(g.nodes)
    total = []
    for (a, b), w in simple_edges(g).items():
        w = w if weighted else 1.0
        if g.is_directed():
            hits = (a in s and (b in t or (b in s and a in t))) + (a in t and (b in s or (b in t and a in s)))
        else:
            hits = (a in s and b in t) or (b in s and a in t)
        total += [w] * int(hits)
    return math.fsum(total)


def brute_normalized(g, s, t, weighted):
    present = set(g.nodes)
    tt = present - set(s) if t is None else set(t) & present
    edges = simple_edges(g)

    def vol(xs):
        total = 0.0
        for x in set(xs) & present:
            for (a, b), w in edges.items():
                w = w if weighted else 1.0
                if a == x or (b == x and not g.is_directed()):
                    total += w * (2 if a == b and not weighted and not g.is_directed() else 1)
        return total

    vs, vt = vol(s), vol(tt)
    if vs == 0 or vt == 0:
        return None
    return brute_cut(g, s, t, weighted) * (1 / vs + 1 / vt)


def brute_ratios(g, items):
    rows = undirected_rows(g)
    s = set(items) & set(rows)
    cut = sum(1 for u in s for v in rows[u] if v not in s)
    vol_s = sum(len(rows[u]) for u in s)
    vol_all = sum(len(r) for r in rows.values())
    n, k = len(rows), len(s)
    kd = len(set(items))
    found = set().union(*[rows[u] for u in s]) if s else set()
    return {
        "volume": vol_s,
        "conductance": cut / min(vol_s, vol_all - vol_s) if min(vol_s, vol_all - vol_s) else 0.0,
        "edge_expansion": (cut / min(k, n - k) if min(k, n - k) else 0.0) if items else None,
        "node_expansion": len(found) / len(items) if items and s == set(items) else None,
        "mixing_expansion": cut / (kd * (n - kd)) if kd and kd < n else 0.0,
        "boundary_expansion": cut / len(items) if items else 0.0,
    }


def brute_node_boundary(g, s, t):
    rows = {u: list(g.successors(u) if g.is_directed() else g.neighbors(u)) for u in g.nodes}
    present = [u for u in dict.fromkeys(s) if u in rows]
    out = []
    for u in present:
        for v in rows[u]:
            if v not in present and v not in out and (t is None or v in t):
                out.append(v)
    return out


def ordered_normalized_against_complement(g, s):
    """The weighted normalized cut of S and the rest, each sum in the order the kernels add it."""
    nbrs = g.successors if g.is_directed() else g.neighbors
    members = [u for u in dict.fromkeys(s) if u in g]
    inside = set(members)
    rest = [u for u in g.nodes if u not in inside]

    def vol(xs):
        total = 0.0
        for u in xs:
            node = -0.0
            for v in nbrs(u):
                node += g[u][v]["w"]
            total += node
        return total

    def crossing(xs, into_s):
        out = -0.0
        for u in xs:
            for v in nbrs(u):
                if (v in inside) == into_s:
                    out += g[u][v]["w"]
        return out

    cut = crossing(members, False)
    if g.is_directed():
        cut = cut + crossing(rest, True)
    vs, vt = vol(members), vol(rest)
    return None if vs == 0 or vt == 0 else cut * (1 / vs + 1 / vt)


@pytest.mark.parametrize("cls", [vko.Graph, vko.DiGraph])
def test_weighted_normalized_cut_against_complement_keeps_summation_order(cls):
    # Weights spread over many magnitudes, so any other order of adding shows in the last bits;
    # hubs give rows longer than the kernels' runs, self-loops and repeats in S included.
    for seed in range(12):
        rng = random.Random(seed)
        n = rng.choice([6, 60, 1500])
        g = cls()
        g.add_nodes_from(rng.sample(range(3 * n), n))
        nodes = list(g.nodes)
        for _ in range(rng.randint(0, 4 * n)):
            u = nodes[0] if rng.random() < 0.4 else rng.choice(nodes)
            v = u if rng.random() < 0.05 else rng.choice(nodes)
            g.add_edge(u, v, w=rng.random() * 10.0 ** rng.randint(-9, 9))
        s = [rng.choice(nodes) for _ in range(rng.randint(0, n // 2))] + ["absent"]
        want = ordered_normalized_against_complement(g, s)
        if want is None:
            with pytest.raises(ZeroDivisionError):
                vko.normalized_cut_size(g, s, weight="w")
        else:
            got = vko.normalized_cut_size(g, s, weight="w")
            assert repr(got) == repr(want), seed


@pytest.mark.parametrize("cls", CLASSES)
def test_brute_force_on_random_graphs(cls):
    for seed in range(40):
        g, rng = random_graph(cls, seed)
        s = random_bunch(g, rng)
        t = rng.choice([None, random_bunch(g, rng)])
        for weighted in (False, True):
            w = "w" if weighted else None
            assert vko.cut_size(g, s, t, w) == pytest.approx(brute_cut(g, s, t, weighted), rel=1e-12), seed
            want = brute_normalized(g, s, t, weighted)
            if want is None:
                with pytest.raises(ZeroDivisionError):
                    vko.normalized_cut_size(g, s, t, w)
            else:
                assert vko.normalized_cut_size(g, s, t, w) == pytest.approx(want, rel=1e-12), seed
        ratios = brute_ratios(g, s)
        for fn, want in ratios.items():
            if want is None:
                continue
            got = getattr(vko, fn)(g, s)
            assert got == pytest.approx(want, rel=1e-12) and type(got) is type(want), (seed, fn)
        pairs = vko.edge_boundary(g, s, t)
        assert sorted(map(repr, pairs)) == sorted(map(repr, brute_edge_boundary(g, s, t))), seed
        if not g.is_multigraph():
            assert pairs == brute_edge_boundary(g, s, t), seed
        got = vko.node_boundary(g, s, t)
        assert sorted(got) == sorted(brute_node_boundary(g, s, t)), seed
        if not g.is_multigraph():
            assert got == brute_node_boundary(g, s, t), seed


@pytest.mark.parametrize("cls", CLASSES)
def test_normalized_cut_after_removals_and_self_loops(cls):
    # The complement's volume is taken as the whole less the bunch's: it must
    # hold after node removals and with self-loops on either side.
    rng = random.Random(8)
    g = cls()
    g.add_nodes_from(range(80))
    for _ in range(240):
        g.add_edge(rng.randrange(80), rng.randrange(80))
    for u in (3, 10, 41, 77):
        g.add_edge(u, u)
    # Parallel self-loops (in the multigraph classes) and a node with only a
    # self-loop; S as every node leaves the complement no volume.
    for u in (3, 41):
        g.add_edge(u, u)
    g.add_edge(200, 200)
    g.remove_nodes_from([5, 10, 60])
    g.remove_node(33)

    def check(stage):
        nodes = list(g.nodes)
        for size in (1, 5, 40, len(nodes) - 1, len(nodes)):
            s = rng.sample(nodes, size) + [5, 99]
            for t in (None, rng.sample(nodes, 7)):
                want = brute_normalized(g, s, t, False)
                if want is None:
                    with pytest.raises(ZeroDivisionError):
                        vko.normalized_cut_size(g, s, t)
                else:
                    got = vko.normalized_cut_size(g, s, t)
                    assert got == pytest.approx(want, rel=1e-12), (stage, size, t)

    check("removals")
    # Loops taken away with their nodes kept: one of two parallel loops (the
    # node keeps its loop in the multigraph classes), then one loop at every
    # node that has one (the last, except at 41 in the multigraph classes).
    g.remove_edge(3, 3)
    check("one loop removed")
    g.remove_edges_from([(u, u) for u in list(g.nodes) if g.has_edge(u, u)])
    check("no loop left")


@pytest.mark.parametrize("loops", [
    [],                       # no self-loop anywhere
    range(5003),              # one at every node: the counts of a long run of flags
    range(0, 5003, 7),
    [2039, 2040, 4087, 4088],  # at the ends of runs of flags counted together
    [5002],                   # only in the last flags, past the last whole word
])
def test_normalized_cut_counts_the_self_loops_of_thousands_of_nodes(loops):
    # A cycle of 5,003 nodes with self-loops; S its first 1,000 nodes: the
    # cut is 2, each node's volume 2 and 2 more for its self-loop.
    n, k = 5003, 1000
    g = vko.Graph()
    g.add_edges_from((i, (i + 1) % n) for i in range(n))
    g.add_edges_from((u, u) for u in loops)
    loops_in_s = sum(1 for u in set(loops) if u < k)
    vol_s = 2 * k + 2 * loops_in_s
    vol_t = 2 * (n - k) + 2 * (len(set(loops)) - loops_in_s)
    assert vko.normalized_cut_size(g, range(k)) == 2.0 * (1 / vol_s + 1 / vol_t)
    assert vko.normalized_cut_size(g, range(k, n)) == 2.0 * (1 / vol_t + 1 / vol_s)
    # Names repeated (self-loop nodes among them) and absent count once or not at all.
    again = list(range(k)) + list(range(0, k, 3)) + [n + 5, "x", 0]
    assert vko.normalized_cut_size(g, again) == 2.0 * (1 / vol_s + 1 / vol_t)


@pytest.mark.parametrize("cls", CLASSES)
def test_volume_tells_repeats_apart_among_many_nodes(cls):
    # Hundreds of nodes: repeated names count once wherever their indices
    # lie, names that are no nodes count nothing.
    rng = random.Random(5)
    g = cls()
    g.add_nodes_from(rng.sample(range(1000), 300) + ["a", "b"])
    nodes = list(g.nodes)
    for _ in range(900):
        g.add_edge(rng.choice(nodes), rng.choice(nodes))
    for size in (0, 1, 64, 65, 400, 1000):
        s = [rng.choice(nodes) for _ in range(size)] + [5000, "x"]
        assert vko.volume(g, s) == brute_ratios(g, s)["volume"], size
    assert vko.volume(g, nodes * 2) == brute_ratios(g, nodes)["volume"]


@pytest.mark.parametrize("cls", CLASSES)
def test_one_long_bunch_on_a_graph_never_asked(cls):
    # A first bunch long enough to index the graph's int nodes by itself:
    # negative, past 32 bits and past 64 bits, a removed node's int and ints
    # standing at another node's index read as one at a time would.
    def fresh():
        rng = random.Random(11)
        names = list(range(200)) + [-7, 2**40, 2**70, "s", (1, 2)]
        g = cls()
        g.add_nodes_from(names)
        for _ in range(500):
            g.add_edge(rng.choice(names), rng.choice(names))
        g.remove_node(3)
        return g

    rng = random.Random(12)
    pool = list(range(-2, 205)) + [-7, 2**40, 2**70, 2**80, -(2**70), "s", "t", (1, 2), True, False]
    for size in (300, 2000):
        s = [rng.choice(pool) for _ in range(size)]
        g = fresh()
        assert vko.volume(g, s) == brute_ratios(g, s)["volume"], size
        g = fresh()
        t = [u for u in g if u not in set(s)]
        assert vko.edge_boundary(g, s, t) == brute_edge_boundary(g, s, t), size
        assert vko.node_boundary(fresh(), s) == brute_node_boundary(g, s, None), size


def brute_edge_boundary(g, s, t):
    """The boundary lists walked from the graph's own rows."""
    rows = (lambda u: list(g.successors(u))) if g.is_directed() else (lambda u: list(g.neighbors(u)))
    present = [u for u in s if u in g]
    inside = set(present)
    if t is None:
        return [(u, v) for u in present for v in rows(u) if v not in inside]
    tt = {u for u in t if u in g}
    out, seen = [], set()
    for u in dict.fromkeys(present):
        for v in rows(u):
            if not g.is_directed():
                if frozenset((u, v)) in seen:
                    continue
                seen.add(frozenset((u, v)))
            if v in tt or (v in inside and u in tt):
                out.append((u, v))
    return out


@pytest.mark.parametrize("degrees", [
    [1023, 1, 1],                    # runs of gathered entries filled to the last place
    [1024, 3],
    [1025, 2],                       # rows longer than a run, read in place
    [600, 600, 600],                 # a row that does not fit in what is left of a run
    [5] * 400 + [2000] + [7] * 300,
    [16, 17, 1, 0] * 80,             # rows at and past the width a row's node is written at
])
@pytest.mark.parametrize("cls", [vko.Graph, vko.DiGraph])
def test_counts_over_rows_short_and_long(cls, degrees):
    rng = random.Random(len(degrees))
    n = 6000
    g = cls()
    g.add_nodes_from(range(n))
    # Rows reach only nodes outside S, so each of S's rows holds exactly its
    # degree in both classes (the run boundaries fall where the table says).
    for u, d in enumerate(degrees):
        g.add_edges_from((u, v) for v in rng.sample(range(len(degrees), n), d))
    s = list(range(len(degrees))) + [n + 1]
    assert vko.cut_size(g, s) == float(brute_cut(g, s, None, False))
    assert vko.node_boundary(g, s) == brute_node_boundary(g, s, None)
    again = s + s[::3]  # the edge boundary lists a repeated node's edges again
    assert vko.edge_boundary(g, again) == brute_edge_boundary(g, again, None)
    if g.is_directed():
        return
    want = brute_ratios(g, s)
    for name in RATIOS:
        if want[name] is not None:
            assert getattr(vko, name)(g, s) == pytest.approx(want[name], rel=1e-15), name
    assert vko.node_expansion(g, s[:-1]) == pytest.approx(brute_ratios(g, s[:-1])["node_expansion"], rel=1e-15)


@pytest.mark.parametrize("cls", [vko.Graph, vko.DiGraph])
@pytest.mark.parametrize("hubs, t_every", [(1, None), (3, None), (3, 2), (2, 7)])
def test_node_boundary_of_hubs_far_above_the_average_row(cls, hubs, t_every):
    # A long path keeps the average row short; a few hubs reach thousands of
    # nodes each, so the boundary far outgrows what S's share of the rows
    # would suggest. Order: discovery over S's rows.
    rng = random.Random(hubs * 31 + (t_every or 0))
    n = 30000
    g = cls()
    g.add_nodes_from(range(n))
    g.add_edges_from((i, i + 1) for i in range(n - 1))
    centres = rng.sample(range(n), hubs)
    for h in centres:
        g.add_edges_from((h, v) for v in rng.sample(range(n), 4000))
    s = centres + rng.sample(range(n), 5)
    t = None if t_every is None else [v for v in range(n) if v % t_every == 0]
    rows = {u: list(g.successors(u) if g.is_directed() else g.neighbors(u)) for u in s}
    in_s, in_t, found = set(s), None if t is None else set(t), {}
    for u in dict.fromkeys(s):
        for v in rows[u]:
            if v not in in_s and (in_t is None or v in in_t):
                found.setdefault(v, None)
    assert vko.node_boundary(g, s, t) == list(found)
