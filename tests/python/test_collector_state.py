"""Calls that build many containers at once keep the cyclic collector off
while they build, and every one of them leaves the collector as the caller
had it: on or off, after a result and after an error. A caller's generator
(an nbunch) runs with the collector as the caller had it."""

import gc
import pickle
import weakref

import pytest

from quorbel_plexanth import _vko

CLASSES = {c.__name__: c for c in (_vko.Graph, _vko.DiGraph, _vko.MultiGraph, _vko.MultiDiGraph)}
ROWS = [(1, 2, {"weight": 1.5}), (2, 3, {"weight": 2}), (3, 3, {}), ("a", 1, {"c": [1]}), (2, 1, {"weight": 4})]


def build(name):
    g = CLASSES[name]()
    g.add_edges_from(ROWS)
    return g


def edge_rows(g):
    """Every edge with its data, told one lookup at a time."""
    if g.is_multigraph():
        return [(u, v, k, g.get_edge_data(u, v, k)) for u, v, k in g.edges(keys=True)]
    return [(u, v, g.get_edge_data(u, v)) for u, v in g.edges]


class Boom(Exception):
    pass


def watched(seen, items, fail=False):
    """A generator nbunch that notes the collector's state at every item."""
    for x in items:
        seen.append(gc.isenabled())
        yield x
    if fail:
        raise Boom


class Noted:
    """A node whose hashing notes the collector's state."""

    def __init__(self, seen, k):
        self.seen, self.k = seen, k

    def __hash__(self):
        self.seen.append(gc.isenabled())
        return hash(self.k)

    def __eq__(self, other):
        return isinstance(other, Noted) and other.k == self.k


def restore(g, **change):
    out = type(g)()
    out.__setstate__(dict(g.__getstate__(), **change))
    return out


def multi_keyed(g):
    return [(u, v, k, d) for u, v, k, d in g.edges(keys=True, data=True)]


ALL = list(CLASSES)
DIRECTED = ["DiGraph", "MultiDiGraph"]
SIMPLE = ["Graph", "DiGraph"]
MULTI = ["MultiGraph", "MultiDiGraph"]

def weights(g):
    """Every edge with its weight (0 when it has none); the undirected
    multigraph's view takes only bools, so its listing native answers."""
    if g.is_multigraph() and not g.is_directed():
        return g._native_edge_view_list("weight", False, 0)
    return list(g.edges(data="weight", default=0))


def in_pairs(g):
    rows = g._native_mdg_in_edges_no_data(False) if g.is_multigraph() else g._native_in_edges_no_data()
    return sorted(map(repr, rows))


# (id, classes, call(g, seen) -> result, expected(g) or the exception the call raises)
CASES = [
    ("edges data", ALL, lambda g, s: [e[:2] + e[-1:] for e in g.edges(data=True)],
     lambda g: [e[:2] + e[-1:] for e in edge_rows(g)]),
    ("edges pairs", ALL, lambda g, s: list(g.edges), lambda g: [e[:2] for e in edge_rows(g)]),
    ("edges data key", ALL, lambda g, s: weights(g), lambda g: [e[:2] + (e[-1].get("weight", 0),) for e in edge_rows(g)]),
    ("edges keys data", MULTI, lambda g, s: multi_keyed(g), edge_rows),
    ("native keyed list", MULTI, lambda g, s: g._native_edge_view_list(True, True, None), edge_rows),
    ("edges nbunch generator", SIMPLE + ["MultiDiGraph"],
     lambda g, s: len(list(g.edges(nbunch=watched(s, [1, 2, 3, "a"]), data=True))), lambda g: g.number_of_edges()),
    ("edges nbunch generator fails", SIMPLE + ["MultiDiGraph"],
     lambda g, s: list(g.edges(nbunch=watched(s, [1, 2], fail=True), data=True)), Boom),
    ("out edge data native", ["DiGraph"], lambda g, s: g._native_edges_with_data(), edge_rows),
    ("in edge pairs native", DIRECTED, lambda g, s: in_pairs(g), lambda g: sorted(repr(e[:2]) for e in edge_rows(g))),
    ("adjacency", ALL, lambda g, s: {n: list(r) for n, r in dict(g.adjacency()).items()},
     lambda g: {n: list(g[n]) for n in g}),
    ("adjacency dict", ALL, lambda g, s: {n: dict(r) for n, r in g._native_adjacency_dict().items()},
     lambda g: {n: dict(g[n]) for n in g}),
    ("copy", ALL, lambda g, s: edge_rows(g.copy()), edge_rows),
    ("pickle", ALL, lambda g, s: edge_rows(pickle.loads(pickle.dumps(g))), edge_rows),
    ("state refused", ALL, lambda g, s: restore(g, nodes=[([1], {})]), TypeError),
    ("weighted generator", ALL,
     lambda g, s: g.add_weighted_edges_from(watched(s, [(1, 5, 0.5), (5, 6, 2), (6, 6, "x"), (6, 1, [0])])),
     lambda g: None),
    ("weighted generator fails", ALL, lambda g, s: g.add_weighted_edges_from(watched(s, [(1, 5, 0.5)], fail=True)), Boom),
    ("weighted hashed nodes", ALL,
     lambda g, s: g.add_weighted_edges_from([(1, 5, 0.5)] + [(Noted(s, i), i + 7, 1.5) for i in range(3)] + [(2, 3, 1)]),
     lambda g: None),
]

PARAMS = [pytest.param(cls, call, expected, id=f"{name}-{cls}") for name, classes, call, expected in CASES
          for cls in classes]


@pytest.fixture(params=[True, False], ids=["collector-on", "collector-off"])
def collector(request):
    was = gc.isenabled()
    (gc.enable if request.param else gc.disable)()
    yield request.param
    (gc.enable if was else gc.disable)()


@pytest.mark.parametrize("cls, call, expected", PARAMS)
def test_bulk_calls_leave_the_collector_as_they_found_it(collector, cls, call, expected):
    g, seen = build(cls), []
    if isinstance(expected, type):
        with pytest.raises(expected):
            call(g, seen)
    else:
        got = call(g, seen)
        assert got == expected(g)
        # A second call may read what the first one kept: the same answer.
        assert call(g, []) == got
    assert gc.isenabled() is collector
    assert seen == [collector] * len(seen)


@pytest.mark.parametrize("cls", ALL)
@pytest.mark.parametrize("which", ["nodes", "edges"])
def test_cycles_through_a_kept_state_are_collected(cls, which):
    """A state kept after pickling may be edited: a dict in it that held
    plain values when the state was made can later close a cycle through its
    tuple, and the collector still finds that cycle."""
    g = build(cls)
    state = g.__getstate__()
    plain = next(t[-1] for t in state[which] if not gc.is_tracked(t[-1]))
    holder = type("Holder", (), {})()
    plain["cycle"] = [state, holder]
    alive = weakref.ref(holder)
    del state, plain, holder, g
    gc.collect()
    assert alive() is None


@pytest.mark.parametrize("cls", ALL)
@pytest.mark.parametrize("extra, watched_after", [(None, False), ("s", False), ((1, 2), True), (frozenset({1}), True)])
def test_node_listing_of_ints_and_strs_leaves_the_collectors_watch(cls, extra, watched_after):
    """The kept listing of a graph's nodes is out of the collector's watch
    only while every node is an int or a str; any other node keeps it
    watched, and a node that closes a cycle through the graph is collected."""
    g = build(cls)
    if extra is not None:
        g.add_node(extra)
    listing = g._native_node_keys()
    assert list(listing) == list(g)
    assert gc.is_tracked(listing) is watched_after
    holder = type("Holder", (), {})()
    holder.graph = g
    g.add_node(holder)
    listing = g._native_node_keys()
    assert listing[-1] is holder and gc.is_tracked(listing)
    alive = weakref.ref(holder)
    del g, holder, listing
    gc.collect()
    assert alive() is None
