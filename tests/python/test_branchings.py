"""Branchings and spanning arborescences: Edmonds' choices on worked graphs,
optimal totals against brute-force enumeration of every branching and
arborescence of seeded small DiGraphs, the ordered arborescence listing,
partition marks, error texts in check order, and failing calls that leave
the graph as it was."""
import itertools
import math
import random

import pytest

import quorbel_plexanth as qp
import quorbel_plexanth._vko as vko
from plexanth.exception import PlexanthError, PlexanthNotImplemented, PlexanthPointlessConcept

INF = math.inf


def dg(edges=(), nodes=(), attr="weight"):
    g = qp.DiGraph()
    g.add_nodes_from(nodes)
    for e in edges:
        if len(e) == 3:
            g.add_edge(e[0], e[1], **{attr: e[2]})
        else:
            g.add_edge(*e)
    return g


def arcs(g, data=False):
    return list(g.edges(data=data))


def snapshot(g):
    return (list(g.nodes(data=True)), [(u, v, dict(d)) for u, v, d in g.edges(data=True)], dict(g.graph))


def random_digraph(seed, n=5, p=0.45, self_loops=False, negative=False):
    rng = random.Random(seed)
    g = qp.DiGraph()
    g.add_nodes_from(range(n))
    for u in range(n):
        for v in range(n):
            if (u != v or self_loops) and rng.random() < p:
                lo = -3 if negative else 1
                g.add_edge(u, v, weight=rng.randint(lo, 6) + rng.choice((0.0, 0.5)))
    return g


def is_branching_model(n, es):
    indeg = [0] * n
    parent = list(range(n))

    def find(x):
        while parent[x] != x:
            x = parent[x]
        return x

    for u, v in es:
        indeg[v] += 1
        if indeg[v] > 1:
            return False
        ru, rv = find(u), find(v)
        if ru == rv:
            return False
        parent[ru] = rv
    return True


def is_arborescence_model(n, es):
    return n > 0 and len(es) == n - 1 and is_branching_model(n, es)


def all_subsets(g):
    edges = [(u, v, d["weight"]) for u, v, d in g.edges(data=True)]
    for k in range(len(edges) + 1):
        yield from itertools.combinations(edges, k)


def total(es):
    return sum(w for _, _, w in es)


# ---- worked graphs ----


@pytest.mark.parametrize(
    "fn, edges, expected",
    [
        # a picks b->a (3), b picks a->b and closes the circuit; c->a enters at (1 + 2) - 3 = 0.
        (vko.maximum_branching, [("a", "b", 2), ("b", "a", 3), ("c", "a", 1)], [("b", "a")]),
        # With c->a at 2 it enters at 1, is chosen, and the circuit opens at b->a.
        (vko.maximum_branching, [("a", "b", 2), ("b", "a", 3), ("c", "a", 2)], [("a", "b"), ("c", "a")]),
        (vko.maximum_branching, [("a", "b", 5), ("b", "a", 1)], [("a", "b")]),
        (vko.maximum_spanning_arborescence, [("a", "b", 5), ("b", "a", 1)], [("a", "b")]),
        (vko.minimum_spanning_arborescence, [("a", "b", 5), ("b", "a", 1)], [("b", "a")]),
        (vko.minimum_branching, [("a", "b", 5), ("b", "a", 1)], []),
        (vko.maximum_branching, [("a", "b", -1), ("b", "c", 0)], []),
        (vko.minimum_branching, [("a", "b", -1), ("b", "c", 0), ("c", "a", -2)], [("a", "b"), ("c", "a")]),
        # Results list edges by the bytes of their keys: 10 before 2.
        (vko.maximum_branching, [(1, 2, 1), (1, 10, 1)], [(1, 10), (1, 2)]),
        (vko.minimum_spanning_arborescence, [(1, 2, 1), (1, 10, 1), (2, 10, 3)], [(1, 10), (1, 2)]),
        # An open self-loop never stays.
        (vko.maximum_branching, [("a", "a", 9), ("b", "a", 1)], [("b", "a")]),
    ],
)
def test_worked_graphs(fn, edges, expected):
    g = dg(edges)
    out = fn(g)
    assert arcs(out) == expected
    assert list(out.nodes) == list(g.nodes)
    for u, v, d in out.edges(data=True):
        assert d == {"weight": float(g[u][v]["weight"])} and type(d["weight"]) is float
    assert all(d == {} for _, d in out.nodes(data=True)) and out.graph == {}


@pytest.mark.parametrize(
    "fn", [vko.maximum_branching, vko.minimum_branching, vko.maximum_spanning_arborescence, vko.minimum_spanning_arborescence]
)
def test_one_node_and_empty_graphs(fn):
    one = fn(dg(nodes=["x"]))
    assert list(one.nodes) == ["x"] and arcs(one) == []
    if fn in (vko.maximum_branching, vko.minimum_branching):
        assert len(fn(dg())) == 0
    else:
        with pytest.raises(PlexanthPointlessConcept, match="^G has no nodes.$"):
            fn(dg())


def test_weights_read_and_result_dicts():
    g = dg([("a", "b", "2.5"), ("a", "c", True), ("c", "d", "abc"), ("d", "e", INF), ("b", "e", 7)])
    g.add_edge("x", "a", color="red", weight=3)
    out = vko.maximum_spanning_arborescence(g, default=4)
    assert {(u, v): d["weight"] for u, v, d in out.edges(data=True)} == {
        ("a", "b"): 2.5, ("a", "c"): 1.0, ("b", "e"): 7.0, ("c", "d"): 4.0, ("x", "a"): 3.0}
    kept = vko.maximum_spanning_arborescence(g, attr="weight", preserve_attrs=True)
    assert kept["x"]["a"] == {"color": "red", "weight": 3.0}
    assert kept["d"].get("e") is None
    # Pending edits of a live dict reach the weights.
    h = dg([("a", "b", 1), ("c", "b", 2)])
    h["a"]["b"]["weight"] = 5
    assert arcs(vko.maximum_branching(h)) == [("a", "b")]
    assert arcs(vko.maximum_branching(h, attr="w", default=2.0)) == [("a", "b")]


def test_shape_tests():
    cases = [
        (dg(nodes=[1]), True, True),
        (dg([(1, 2), (2, 3)]), True, True),
        (dg(nodes=[1, 2]), True, False),
        (dg([(1, 1)]), False, False),
        (dg([(1, 2), (2, 1)]), False, False),
        (dg([(1, 3), (2, 3)]), False, False),
        (dg([(1, 2), (3, 4)]), True, False),
    ]
    for g, branching, arborescence in cases:
        assert vko.is_branching(g) is branching and vko.is_arborescence(g) is arborescence
    m = qp.MultiDiGraph()
    m.add_edge("a", "b")
    m.add_edge("a", "b")
    assert vko.is_arborescence(m) is True and vko.is_branching(m) is True


@pytest.mark.parametrize("seed", range(40))
def test_shape_tests_against_definitions(seed):
    g = random_digraph(seed, n=random.Random(seed).randint(1, 5), p=0.3, self_loops=True)
    n = len(g)
    es = [(u, v) for u, v in g.edges]
    assert vko.is_branching(g) is is_branching_model(n, es)
    assert vko.is_arborescence(g) is is_arborescence_model(n, es)


# ---- optimal totals against enumeration ----


@pytest.mark.parametrize("seed", range(30))
def test_optimal_totals_against_enumeration(seed):
    g = random_digraph(seed, n=5, p=0.4, negative=seed % 2 == 1)
    n = len(g)
    branchings = [s for s in all_subsets(g) if is_branching_model(n, [(u, v) for u, v, _ in s])]
    arbs = [s for s in branchings if len(s) == n - 1]

    def got(fn):
        out = fn(g)
        es = [(u, v) for u, v in out.edges]
        return out, es, sum(d["weight"] for _, _, d in out.edges(data=True))

    out, es, w = got(vko.maximum_branching)
    assert is_branching_model(n, es) and w == max(total(s) for s in branchings)
    out, es, w = got(vko.minimum_branching)
    assert is_branching_model(n, es) and w == min(total(s) for s in branchings)
    for fn, best in ((vko.maximum_spanning_arborescence, max), (vko.minimum_spanning_arborescence, min)):
        if not arbs:
            with pytest.raises(PlexanthError, match="spanning arborescence in G.$"):
                fn(g)
            continue
        out, es, w = got(fn)
        assert is_arborescence_model(n, es) and w == best(total(s) for s in arbs)


@pytest.mark.parametrize("seed", range(20))
def test_listing_yields_every_arborescence_once_in_order(seed):
    g = random_digraph(seed + 100, n=4, p=0.6)
    n = len(g)
    arbs = {frozenset((u, v) for u, v, _ in s) for s in all_subsets(g)
            if len(s) == n - 1 and is_arborescence_model(n, [(u, v) for u, v, _ in s])}
    counts = sum(vko.number_of_spanning_arborescences(g, r) for r in g)
    assert counts == pytest.approx(len(arbs))
    for minimum in (True, False):
        if not arbs:
            with pytest.raises(PlexanthError, match="No (minimum|maximum) spanning arborescence in G."):
                vko.arborescence_iterator_accel(g, minimum=minimum)
            continue
        listed = list(vko.arborescence_iterator_accel(g, minimum=minimum, max_count=1000))
        sets = [frozenset(t.edges) for t in listed]
        assert len(sets) == len(set(sets)) and set(sets) == arbs
        totals = [sum(g[u][v]["weight"] for u, v in s) for s in sets]
        assert totals == sorted(totals, reverse=not minimum)
        order = {e: i for i, e in enumerate(g.edges)}
        for t in listed:
            assert list(t.nodes) == list(g.nodes)
            assert [order[e] for e in t.edges] == sorted(order[e] for e in t.edges)


# ---- the listing ----


class _Keyed:
    """A heap entry ordered by its key alone, as the listing's heap orders them."""

    def __init__(self, key, marks):
        self.key, self.marks = key, marks

    def __lt__(self, other):
        return self.key < other.key


def listing_model(g, minimum, max_count, init=None):
    """The split scheme in Python, each partition's best arborescence asked of
    the public functions through an edge attribute: the exact listing order,
    ties included."""
    import heapq

    best_under = vko.minimum_spanning_arborescence if minimum else vko.maximum_spanning_arborescence

    def find(marks):
        h = qp.DiGraph()
        h.add_nodes_from(g.nodes)
        for u, v, d in g.edges(data=True):
            h.add_edge(u, v, **d, p=marks.get((u, v)))
        try:
            t = best_under(h, partition="p")
        except PlexanthError as e:
            assert str(e).startswith("No ")
            return None
        total = -0.0
        for _, _, w in t.edges(data="weight"):
            total += w
        return set(t.edges), (total if minimum else -total)

    marks = {}
    included, excluded = init or ((), ())
    for e in excluded:
        if g.has_edge(*e):
            marks[e] = "excluded"
    for e in included:
        if g.has_edge(*e):
            marks.setdefault(e, "included")
    first = find(marks)
    if first is None:
        return None
    heap, out = [_Keyed(first[1], marks)], []
    while heap and len(out) < max_count:
        popped = heapq.heappop(heap)
        found = find(popped.marks)
        if found is None:
            continue
        listed = [e for e in g.edges if e in found[0]]
        out.append(listed)
        excluding, including = dict(popped.marks), dict(popped.marks)
        for e in listed:
            if e in popped.marks:
                continue
            excluding[e], including[e] = "excluded", "included"
            child = find(excluding)
            if child is not None:
                heapq.heappush(heap, _Keyed(child[1], dict(excluding)))
            excluding = dict(including)
    return out


@pytest.mark.parametrize("seed", range(24))
def test_listing_order_matches_the_split_scheme(seed):
    # Small integer weights (and none at all) make many equal totals, so the
    # heap's order among them is pinned too.
    rng = random.Random(seed)
    g = qp.DiGraph()
    g.add_nodes_from(rng.sample(range(50), rng.randint(3, 6)))
    for u in list(g):
        for v in list(g):
            if u != v and rng.random() < 0.55:
                if seed % 3:
                    g.add_edge(u, v, weight=rng.randint(1, 3))
                else:
                    g.add_edge(u, v)
    es = list(g.edges)
    init = None
    if seed % 4 == 1 and es:
        init = (rng.sample(es, 1), rng.sample(es, min(2, len(es))))
    for minimum in (True, False):
        for max_count in (1, 5, 1000):
            want = listing_model(g, minimum, max_count, init)
            if want is None:
                with pytest.raises(PlexanthError, match="^No (minimum|maximum) spanning arborescence in G.$"):
                    vko.arborescence_iterator_accel(g, minimum=minimum, max_count=max_count, init_partition=init)
                continue
            got = [arcs(t) for t in vko.arborescence_iterator_accel(g, minimum=minimum, max_count=max_count,
                                                                    init_partition=init)]
            assert got == want


def test_listing_worked_graphs():
    two = dg([("a", "b", 1), ("b", "a", 2)])
    assert [arcs(t) for t in vko.arborescence_iterator_accel(two)] == [[("a", "b")], [("b", "a")]]
    assert [arcs(t) for t in vko.arborescence_iterator_accel(two, minimum=False)] == [[("b", "a")], [("a", "b")]]
    assert [arcs(t) for t in vko.arborescence_iterator_accel(two, max_count=1)] == [[("a", "b")]]
    three = dg([("a", "b", 1), ("a", "c", 1), ("b", "c", 1), ("c", "b", 1)])
    got = sorted(sorted(arcs(t)) for t in vko.arborescence_iterator_accel(three))
    assert got == [[("a", "b"), ("a", "c")], [("a", "b"), ("b", "c")], [("a", "c"), ("c", "b")]]
    # Edges keep the source's row order.
    rows = dg([("a", "c", 1), ("a", "b", 1), ("b", "c", 1)])
    first = next(vko.arborescence_iterator_accel(rows))
    assert arcs(first) == [("a", "c"), ("a", "b")]


def test_listing_copies_source_dicts_and_ends():
    g = dg([("a", "b", 1), ("b", "c", 1)])
    g.graph["name"] = "src"
    g.nodes["a"]["tag"] = [1]
    it = vko.arborescence_iterator_accel(g)
    assert iter(it) is it
    t = next(it)
    assert t.graph == {"name": "src"} and t.nodes["a"] == {"tag": [1]} and t["a"]["b"] == {"weight": 1}
    t.nodes["a"]["new"] = 1
    assert "new" not in g.nodes["a"] and t.nodes["a"]["tag"] is g.nodes["a"]["tag"]
    for _ in range(2):
        with pytest.raises(StopIteration):
            next(it)
    for g0, nodes in ((dg(), []), (dg(nodes=["x"]), ["x"])):
        assert [list(t.nodes) for t in vko.arborescence_iterator_accel(g0)] == [nodes]


@pytest.mark.parametrize("g", [dg(), dg(nodes=["x"]), dg([("a", "b", 1)]), dg(nodes=["a", "b"])])
def test_listing_max_count_zero_is_empty_without_error(g):
    assert list(vko.arborescence_iterator_accel(g, max_count=0)) == []


def test_listing_partitions():
    g = dg([("a", "b", 1), ("a", "c", 5), ("b", "c", 1), ("c", "b", 1)])
    # b->c included leaves a->c out; a->b excluded leaves c->b, a cycle with b->c.
    with pytest.raises(PlexanthError, match="^No minimum spanning arborescence in G.$"):
        vko.arborescence_iterator_accel(g, init_partition=([("b", "c")], [("a", "b")]))
    listed = [set(t.edges) for t in vko.arborescence_iterator_accel(g, init_partition=((e for e in [("b", "c")]), []))]
    assert listed == [{("a", "b"), ("b", "c")}]
    both = [set(t.edges) for t in vko.arborescence_iterator_accel(g, init_partition=([("a", "c")], [("a", "c")]))]
    assert both == [{("a", "b"), ("b", "c")}]
    plain = [arcs(t) for t in vko.arborescence_iterator_accel(g)]
    assert len(plain) == 3
    for p in (None, ([], []), ([("x", "y")], [("q", "a")])):
        assert [arcs(t) for t in vko.arborescence_iterator_accel(g, init_partition=p)] == plain


@pytest.mark.parametrize(
    "partition, exc, text",
    [
        ([[], []], TypeError, "is not an instance of 'tuple'"),
        (([], [], []), TypeError, r"^init_partition must be a 2-tuple of \(included_edges, excluded_edges\)$"),
        (([["a", "b"]], []), TypeError, "is not an instance of 'tuple'"),
        (([("a", "b", "c")], []), TypeError, "^init_partition edges must be 2-tuples$"),
        ((5, []), TypeError, "not iterable"),
        # The included item is read whole before the excluded one.
        (([("a", "b", "c")], 5), TypeError, "^init_partition edges must be 2-tuples$"),
        (([], [("a", "b")] * 2 + [("b", "c")]), PlexanthError, "^No minimum spanning arborescence in G.$"),
    ],
)
def test_listing_partition_errors(partition, exc, text):
    g = dg([("a", "b", 1), ("b", "c", 1)])
    before = snapshot(g)
    with pytest.raises(exc, match=text):
        vko.arborescence_iterator_accel(g, init_partition=partition)
    assert snapshot(g) == before


def test_listing_graph_kinds():
    cases = [(qp.Graph(), "not implemented for undirected type"), (qp.MultiGraph(), "not implemented for undirected type"),
             (qp.MultiDiGraph(), "not implemented for multigraph type")]
    for g, text in cases:
        with pytest.raises(PlexanthNotImplemented, match=f"^{text}$"):
            vko.arborescence_iterator_accel(g)
    with pytest.raises(TypeError):
        vko.arborescence_iterator_accel(dg(), weight=None)
    with pytest.raises(PlexanthError, match="^No maximum spanning arborescence in G.$"):
        vko.arborescence_iterator_accel(dg(nodes=[1, 2]), minimum=False)


# ---- partition attributes ----


@pytest.mark.parametrize(
    "mark, chosen",
    [
        ("included", ("c", "b")), ("EdgePartition.INCLUDED", ("c", "b")), ("INCLUDED", ("c", "b")),
        ("Include", ("a", "b")), (1, ("a", "b")), (None, ("a", "b")),
    ],
)
def test_partition_attribute_markers(mark, chosen):
    g = dg([("a", "b", 9), ("a", "c", 1), ("c", "b", 1)])
    if mark is not None:
        g["c"]["b"]["part"] = mark
    out = vko.maximum_spanning_arborescence(g, partition="part")
    assert chosen in set(out.edges)


def test_partition_attribute_enum_member_and_exclusion():
    import enum

    class EdgePartition(enum.Enum):
        INCLUDED = 1
        EXCLUDED = 2

    g = dg([("a", "b", 9), ("a", "c", 1), ("c", "b", 1)])
    g["c"]["b"]["part"] = EdgePartition.INCLUDED
    assert ("c", "b") in set(vko.minimum_spanning_arborescence(g, partition="part", attr="weight").edges)
    g["c"]["b"]["part"] = EdgePartition.EXCLUDED
    g["a"]["b"]["part"] = "excluded"
    with pytest.raises(PlexanthError, match="^No minimum spanning arborescence in G.$"):
        vko.minimum_spanning_arborescence(g, partition="part")


def test_partition_attribute_read_error_is_raised():
    class Bad:
        def __str__(self):
            raise ValueError("no text")

    g = dg([("a", "b", 1)])
    g["a"]["b"]["part"] = Bad()
    before = snapshot(g)
    with pytest.raises(ValueError, match="no text"):
        vko.maximum_spanning_arborescence(g, partition="part")
    assert [(u, v) for u, v, _ in snapshot(g)[1]] == [(u, v) for u, v, _ in before[1]]


# ---- errors and decisions ----


@pytest.mark.parametrize(
    "call, exc, text",
    [
        (lambda: vko.maximum_branching(None, partition="p"), PlexanthNotImplemented,
         "edge partition constraints are not implemented for maximum_branching."),
        (lambda: vko.minimum_branching(qp.Graph(), partition=""), PlexanthNotImplemented,
         "edge partition constraints are not implemented for minimum_branching."),
        (lambda: vko.maximum_branching(qp.MultiDiGraph()), PlexanthNotImplemented,
         "maximum_branching is only implemented for directed graphs."),
        (lambda: vko.minimum_branching(qp.Graph()), PlexanthNotImplemented,
         "minimum_branching is only implemented for directed graphs."),
        (lambda: vko.maximum_spanning_arborescence(qp.MultiDiGraph()), PlexanthNotImplemented,
         "maximum_spanning_arborescence is only implemented for directed graphs."),
        (lambda: vko.minimum_spanning_arborescence(qp.Graph()), PlexanthNotImplemented,
         "minimum_spanning_arborescence is only implemented for directed graphs."),
        (lambda: vko.maximum_spanning_arborescence(dg(nodes=[1, 2])), PlexanthError,
         "No maximum spanning arborescence in G."),
        (lambda: vko.minimum_spanning_arborescence(dg([(1, 2), (3, 2)])), PlexanthError,
         "No minimum spanning arborescence in G."),
        (lambda: vko.is_branching(qp.Graph([(1, 2)])), PlexanthNotImplemented, "not implemented for undirected type"),
        (lambda: vko.is_arborescence(qp.MultiGraph()), PlexanthNotImplemented, "not implemented for undirected type"),
        (lambda: vko.is_branching(dg()), PlexanthPointlessConcept, "G has no nodes."),
        (lambda: vko.is_arborescence(qp.MultiDiGraph()), PlexanthPointlessConcept, "G has no nodes."),
        (lambda: vko.number_of_spanning_arborescences(qp.Graph([(1, 2)]), 1), PlexanthNotImplemented,
         "number_of_spanning_arborescences is not defined for undirected graphs."),
        # A root that is no node is refused, on one node as on many.
        (lambda: vko.number_of_spanning_arborescences(dg(nodes=["a"]), "zz"), PlexanthError,
         "The node root is not in the graph G."),
        (lambda: vko.number_of_spanning_arborescences(dg([("a", "b")]), "zz"), PlexanthError,
         "The node root is not in the graph G."),
        # A circuit whose edges all weigh +inf has no edge to give up.
        (lambda: vko.maximum_branching(dg([("a", "b"), ("b", "a")]), default=INF), PlexanthError,
         "cycle should have a minimum edge"),
        (lambda: vko.maximum_spanning_arborescence(dg([("a", "b"), ("b", "a"), ("c", "a", 1)]), default=INF),
         PlexanthError,
         "cycle should have a minimum edge"),
    ],
)
def test_error_texts(call, exc, text):
    with pytest.raises(exc) as info:
        call()
    assert str(info.value) == text


def test_argument_conversion_errors_name_the_argument():
    g = dg([("a", "b", 1)])
    before = snapshot(g)
    for kwargs, name in (({"partition": 3}, "partition"), ({"attr": None}, "attr"), ({"preserve_attrs": 1}, "preserve_attrs"),
                         ({"default": "x"}, "default")):
        with pytest.raises((TypeError, ValueError), match=name):
            vko.maximum_branching(g, **kwargs)
    assert snapshot(g) == before


def test_counts():
    g = dg([("r", "a"), ("r", "b"), ("a", "b")])
    assert vko.number_of_spanning_arborescences(g, "r") == 2.0
    assert vko.number_of_spanning_arborescences(g, "a") == 0.0
    assert vko.number_of_spanning_arborescences(dg(nodes=["x"]), "x") == 1.0
    w = dg([("r", "a", 2.0), ("r", "b", 3.0), ("a", "b", 5.0)])
    assert vko.number_of_spanning_arborescences(w, "r", weight="weight") == 2.0 * 3.0 + 2.0 * 5.0


@pytest.mark.parametrize("copy", [lambda g: g, lambda g: __import__("pickle").loads(__import__("pickle").dumps(g))])
def test_marks_and_preserved_dicts_from_bulk_added_and_unpickled_graphs(copy):
    g = qp.DiGraph()
    g.add_edges_from([("a", "b", {"weight": 9}), ("a", "c", {"weight": 1}),
                      ("c", "b", {"weight": 1, "part": "included"})])
    out = vko.maximum_spanning_arborescence(copy(g), partition="part", preserve_attrs=True)
    assert arcs(out, data=True) == [("a", "c", {"weight": 1.0}), ("c", "b", {"weight": 1.0, "part": "included"})]
