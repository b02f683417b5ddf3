"""Row display keys in the pickling states of DiGraph, MultiGraph and MultiDiGraph.

A restore takes a display key only for an entry of a restored row, under a hashable
object that stands for the neighbour it shows. A crafted or damaged entry (a pair that
is no edge, in either orientation of a directed graph; a key that is no node; an
unhashable object; an object of another node) is refused with TypeError or ValueError,
and the graph the state was applied to stays as it was: it still reads, grows and
pickles. A good state still restores byte for byte."""
import pickle

import pytest

from graph_helpers import no_times
from quorbel_plexanth._vko import DiGraph, MultiDiGraph, MultiGraph

#   1 -> 2, node 3 on its own (undirected: 1 -- 2)
SIDES = {DiGraph: ("succ_py_keys", "pred_py_keys"), MultiDiGraph: ("succ_py_keys", "pred_py_keys"),
         MultiGraph: ("adj_py_keys",)}


def source(cls):
    g = cls()
    g.add_edge(1, 2)
    g.add_node(3)
    return g


def used_target(cls):
    """A graph in use, its mirrors and rows read, with display keys of its own."""
    t = cls()
    t.add_node(6)
    t.add_edge(5, 6.0)
    t.add_edge(6, "a")
    list(t), list(t.nodes(data=True)), list(t.adj[5]), list(t.edges)
    return t


def reads(t):
    return list(t), [(n, list(t.adj[n])) for n in t], list(t.neighbors(5)), list(t.edges)


def crafted(cls, side, entry):
    state = source(cls).__getstate__()
    state[SIDES[cls][side]] = [entry]
    return state


# (side, entry, error): side 0 is the successor (or only) row, side 1 the predecessor row.
REFUSED = [
    (0, ("1", "3", 3), ValueError),     # no edge between two nodes
    (0, ("1", "9", 9), ValueError),     # the neighbour is no node
    (0, ("9", "1", 1), ValueError),     # the row's node is no node
    (0, ("1", "2", [2]), TypeError),    # unhashable
    (0, ("1", "2", {}), TypeError),
    (0, ("1", "2", "x"), ValueError),   # stands for another node
    (0, ("1", "2", 3), ValueError),
    (0, ("1", "2"), (TypeError, ValueError)),  # not a triple
]
REFUSED_DIRECTED = [
    (0, ("2", "1", 1), ValueError),     # no arc 2 -> 1
    (1, ("1", "2", 2), ValueError),     # 1's predecessor row: no arc 2 -> 1
    (1, ("2", "9", 9), ValueError),
    (1, ("2", "1", [1]), TypeError),
    (1, ("2", "1", "y"), ValueError),
]
CASES = ([(cls, *case) for cls in SIDES for case in REFUSED]
         + [(cls, *case) for cls in (DiGraph, MultiDiGraph) for case in REFUSED_DIRECTED])


@pytest.mark.parametrize("cls, side, entry, error", CASES)
def test_crafted_display_keys_are_refused_and_leave_the_graph(cls, side, entry, error):
    target = used_target(cls)
    before, pickled = reads(target), no_times(pickle.dumps(target))
    with pytest.raises(error):
        target.__setstate__(crafted(cls, side, entry))
    assert reads(target) == before
    assert no_times(pickle.dumps(target)) == pickled
    # It grows as before and a good state still restores in place.
    target.add_edge(5, 7)
    assert 7 in list(target.adj[5]) and list(target) == before[0] + [7]
    good = source(cls).__getstate__()
    target.__setstate__(good)
    fresh = cls.__new__(cls)
    fresh.__setstate__(good)
    assert list(target) == [1, 2, 3] and no_times(pickle.dumps(target)) == no_times(pickle.dumps(fresh))


def test_undirected_display_key_holds_in_either_orientation():
    state = source(MultiGraph).__getstate__()
    state["adj_py_keys"] = [("2", "1", True)]
    g = MultiGraph()
    g.__setstate__(state)
    assert [type(n) for n in g.adj[2]] == [bool] and list(g.adj[1]) == [2]


def with_display_keys(cls):
    """Neighbours shown under objects other than their nodes' own, on every side."""
    g = cls()
    g.add_node(2)
    g.add_node(1)
    g.add_edge(1, 2.0)
    g.add_edge(1.0, 3)
    g.add_edge(True, True)
    return g


def comparable(state):
    """A state without its decision records (a restore files its own), display keys sorted."""
    return {k: sorted(v, key=repr) if k.endswith("py_keys") else v
            for k, v in state.items() if k != "runtime_policy"}


@pytest.mark.parametrize("cls", list(SIDES))
def test_good_display_keys_round_trip(cls):
    g = with_display_keys(cls)
    state = g.__getstate__()
    assert all(state.get(name) for name in SIDES[cls]), state
    h = pickle.loads(pickle.dumps(g))
    assert repr(comparable(h.__getstate__())) == repr(comparable(state))
    assert [(n, [type(x) for x in h.adj[n]]) for n in h] == [(n, [type(x) for x in g.adj[n]]) for n in g]
    # Restored twice, the same bytes.
    assert no_times(pickle.dumps(h)) == no_times(pickle.dumps(pickle.loads(pickle.dumps(g))))
