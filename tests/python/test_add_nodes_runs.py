"""add_nodes_from takes new exact int and str nodes in runs whose records are
filed together: every class must end exactly as one add_node per item leaves
it (nodes, their display objects, decision records in order, the node
counter), also when an item of another kind, a known node, a failing
iterator or a hostile item breaks the run."""
import pickle

import pytest

from quorbel_plexanth import _vko

ALL = [_vko.Graph, _vko.DiGraph, _vko.MultiGraph, _vko.MultiDiGraph]

BIG = 10**20


class Unhashable:
    __hash__ = None


def records(G):
    return [{k: v for k, v in r.items() if k != "ts_unix_ms"} for r in G.decision_records()]


def shape(G):
    return ([(repr(n), type(n).__name__, d) for n, d in G.nodes(data=True)], records(G))


def one_by_one(cls, items, pre=()):
    """The oracle: add_node per item as add_nodes_from reads it."""
    G = cls()
    for n in pre:
        G.add_node(n)
    for item in items:
        if isinstance(item, tuple) and len(item) == 2:
            G.add_node(item[0], **(item[1] if isinstance(item[1], dict) else {}))
        else:
            G.add_node(item)
    return G


# (name, items, nodes there before)
RUNS = [
    ("range", lambda: range(40), ()),
    # Ranges are read by value; the nodes there before (True is node 1) keep their objects.
    ("range with start and step", lambda: range(3, 90, 7), (10, True, 17, "x")),
    ("empty range", lambda: range(5, 5), ()),
    ("descending range", lambda: range(30, -5, -3), (0,)),
    ("range ending at the top of 64 bits", lambda: range(2**63 - 5, 2**63 - 1), (2**63 - 3,)),
    ("range past 64 bits", lambda: range(2**63 - 2, 2**63 + 2), ()),
    ("ints with repeats", lambda: [5, 7, 5, 300, 7, -1, 300, 0], ()),
    ("strs and ints", lambda: ["a", 1, "1", "a", "b", 2, "é", ""], ()),
    ("known nodes break the run", lambda: [1, 2, 3, 4, 5], (3, "x")),
    ("other kinds between", lambda: [1, 2.5, True, (3, {"c": 1}), BIG, None, ("p", "q"), 4, frozenset([1])], ()),
    ("tuple of str", lambda: tuple(f"s{i % 7}" for i in range(30)), ()),
    ("generator", lambda: (i * 3 % 11 for i in range(25)), (2,)),
    # Keys too long for the inline buffer, and ints at the edges of 64 bits.
    ("long strs and edge ints", lambda: ["x" * 200, "y" * 130, "x" * 200, 2**63 - 1, -(2**63), 2**63, -(2**63) - 1],
     ("y" * 130,)),
]


@pytest.mark.parametrize("cls", ALL, ids=lambda c: c.__name__)
@pytest.mark.parametrize("name, items, pre", RUNS, ids=[r[0] for r in RUNS])
def test_runs_leave_what_add_node_leaves(cls, name, items, pre):
    G = cls()
    for n in pre:
        G.add_node(n)
    seq = G.nodes_seq
    G.add_nodes_from(items())
    want = one_by_one(cls, list(items()), pre)
    assert shape(G) == shape(want)
    # One step per item, one more for the call.
    assert G.nodes_seq - seq == len(list(items())) + 1


@pytest.mark.parametrize("cls", ALL, ids=lambda c: c.__name__)
def test_display_objects_are_the_callers(cls):
    nodes = [BIG + 1, 10**6, "a long name of a node, past any small buffer"]
    G = cls()
    G.add_nodes_from(nodes)
    assert all(a is b for a, b in zip(G, nodes))


@pytest.mark.parametrize("cls", ALL, ids=lambda c: c.__name__)
@pytest.mark.parametrize("bad, exc", [
    ([1, 2, Unhashable(), 3], TypeError),
    ([1, "b", [3], 4], TypeError),
])
def test_a_failing_item_keeps_the_nodes_before_it_with_their_records(cls, bad, exc):
    G = cls()
    with pytest.raises(exc):
        G.add_nodes_from(bad)
    assert shape(G) == shape(one_by_one(cls, bad[:2]))


@pytest.mark.parametrize("cls", ALL, ids=lambda c: c.__name__)
def test_a_failing_iterator_keeps_the_nodes_it_gave(cls):
    def gen():
        yield 1
        yield "two"
        raise ValueError("boom")

    G = cls()
    with pytest.raises(ValueError, match="boom"):
        G.add_nodes_from(gen())
    assert shape(G) == shape(one_by_one(cls, [1, "two"]))
    assert G.nodes_seq == 2


@pytest.mark.parametrize("cls", ALL, ids=lambda c: c.__name__)
def test_the_graph_cannot_be_read_while_a_run_is_open(cls):
    G = cls()

    def gen():
        yield 1
        len(G)

    with pytest.raises(RuntimeError):
        G.add_nodes_from(gen())
    assert shape(G) == shape(one_by_one(cls, [1]))


@pytest.mark.parametrize("cls", ALL, ids=lambda c: c.__name__)
def test_a_node_iteration_held_before_the_call_sees_the_new_nodes(cls):
    # Iterating the graph sets up its node-key mirror; a run must keep it in step.
    items = [3, "a", 3, 10**20, "b" * 150, 2]
    G = cls()
    G.add_node("a")
    assert list(G) == ["a"]
    G.add_nodes_from(items)
    want = one_by_one(cls, items, ("a",))
    assert list(G) == list(want)
    assert [n in G for n in items] == [True] * len(items)
    assert shape(G) == shape(want)


@pytest.mark.parametrize("cls", ALL, ids=lambda c: c.__name__)
def test_range_nodes_behave_as_the_ints_would_afterwards(cls):
    # Later insertions, removals and copies see the same graph as after a list of the ints.
    def steps(G, nodes):
        G.add_nodes_from(nodes)
        G.add_node(True)   # node 1 stays shown as 1
        G.remove_node(4)
        G.add_node(4.0)    # a new node 4, shown as 4.0
        G.add_nodes_from(range(2, 12, 2))
        G.add_edge(6, 30)
        return G

    G = steps(cls(), range(1, 20))
    want = steps(cls(), list(range(1, 20)))
    assert shape(G) == shape(want)
    assert list(G.edges) == list(want.edges)
    assert shape(G.copy()) == shape(want.copy())
    assert shape(pickle.loads(pickle.dumps(G))) == shape(pickle.loads(pickle.dumps(want)))


@pytest.mark.parametrize("cls", ALL, ids=lambda c: c.__name__)
@pytest.mark.parametrize("prepare", [
    lambda G: None,
    lambda G: list(G),  # the node-key mirror set up while the graph is empty
    lambda G: (G.add_nodes_from(["a", 7, 0]), G.remove_nodes_from(["a", 7, 0])),
    lambda G: (G.add_nodes_from(range(50)), G.add_edge(3, 4), G.clear()),
    lambda G: (G.add_nodes_from(range(30)), G.remove_nodes_from(range(30))),
], ids=["new", "iterated", "emptied", "cleared", "range removed"])
def test_a_range_from_zero_into_an_empty_graph_is_what_the_ints_make(cls, prepare):
    def steps(G, nodes):
        prepare(G)
        G.add_nodes_from(nodes)
        G.add_edges_from([(0, 5), (5, 9), (11, 12)])
        G.add_node(3.0)    # node 3 stays shown as 3
        G.remove_node(2)
        G.add_node(2.0)    # a new node 2, shown as 2.0
        G.add_nodes_from(range(4))
        return G

    G = steps(cls(), range(12))
    want = steps(cls(), list(range(12)))
    assert shape(G) == shape(want)
    assert list(G) == list(want) and [type(n) for n in G] == [type(n) for n in want]
    assert list(G.edges) == list(want.edges)
    assert G.nodes_seq == want.nodes_seq
    assert shape(G.copy()) == shape(want.copy())
    assert shape(pickle.loads(pickle.dumps(G))) == shape(pickle.loads(pickle.dumps(want)))


def test_range_past_what_a_store_holds_is_memory_error():
    """More nodes than the node map can ever hold: MemoryError, the graph untouched."""
    G = _vko.Graph()
    with pytest.raises(MemoryError):
        G.add_nodes_from(range(3 * 2**30 + 1))
    assert len(G) == 0
    G.add_nodes_from(range(3))
    assert list(G) == [0, 1, 2]


# Lists and tuples long enough that their keys are formed some items ahead.
LONG = 33_000


def long_items():
    items = [f"s{i % 30_000}" for i in range(LONG)]  # the last 3000 repeat earlier ones
    items[10:20] = [1, "1", True, 1.0, ("p", {"c": 2}), BIG, "x" * 200, "x" * 200, 2**63 - 1, -(2**63)]
    items[500] = "pre"  # a node there before
    items[501] = frozenset([1])
    return items


@pytest.mark.parametrize("cls", ALL, ids=lambda c: c.__name__)
@pytest.mark.parametrize("as_tuple", [False, True], ids=["list", "tuple"])
def test_long_sequences_leave_what_add_node_leaves(cls, as_tuple):
    items = long_items()
    G = cls()
    G.add_node("pre")
    G.add_nodes_from(tuple(items) if as_tuple else items)
    want = one_by_one(cls, items, ("pre",))
    assert shape(G) == shape(want)
    assert G.nodes_seq == want.nodes_seq + 1  # one more step for the call


class Reshaper:
    """A node whose first hash rewrites the list being walked."""

    def __init__(self, target, change):
        self.target, self.change, self.done = target, change, False

    def __hash__(self):
        if not self.done:
            self.done = True
            self.change(self.target)
        return 7

    def __eq__(self, other):
        return self is other


def grow_and_swap(lst):
    lst[301:305] = ["new-a", 42, "new-b"]
    lst.append("tail")
    del lst[400]


def cut_short(lst):
    del lst[310:]


@pytest.mark.parametrize("cls", ALL, ids=lambda c: c.__name__)
@pytest.mark.parametrize("change", [grow_and_swap, cut_short])
def test_a_list_changed_while_walked_is_met_as_its_iterator_meets_it(cls, change):
    def make():
        items = [f"n{i}" for i in range(LONG)]
        items[300] = Reshaper(items, change)
        return items

    G = cls()
    items = make()
    G.add_nodes_from(items)
    want_items = make()
    want = one_by_one(cls, want_items)
    def plain(seq):
        return [repr(n) if isinstance(n, Reshaper) is False else "reshaper" for n in seq]

    assert plain(G) == plain(want) and plain(items) == plain(want_items)
    assert [type(n) for n in G] == [type(n) for n in want]
    assert len(records(G)) == len(records(want))


class Finaliser:
    """An item whose finaliser changes the list it was taken from."""

    def __init__(self, target, change):
        self.target, self.change = target, change

    def __del__(self):
        self.change(self.target)


class Replacer:
    """A node whose first hash puts a new item in a later slot, letting go of
    the finaliser there."""

    def __init__(self, target, at, new):
        self.target, self.at, self.new, self.done = target, at, new, False

    def __hash__(self):
        if not self.done:
            self.done = True
            self.target[self.at] = self.new
        return 7

    def __eq__(self, other):
        return self is other


def cut_after(at):
    def change(lst):
        del lst[at:]
    return change


def label(seq):
    return [n if isinstance(n, (str, int)) else type(n).__name__ for n in seq]


@pytest.mark.parametrize("cls", ALL, ids=lambda c: c.__name__)
def test_an_item_let_go_whose_finaliser_cuts_the_list(cls):
    # The finaliser at 301 runs when the walk, not the list, lets go of it.
    def make():
        items = [f"n{i}" for i in range(LONG)]
        items[300] = Replacer(items, 301, "x")
        items[301] = Finaliser(items, cut_after(302))
        return items

    G = cls()
    items = make()
    G.add_nodes_from(items)
    want_items = make()
    want = one_by_one(cls, want_items)
    assert label(G) == label(want) and label(items) == label(want_items)
    assert len(records(G)) == len(records(want))


@pytest.mark.parametrize("cls", ALL, ids=lambda c: c.__name__)
def test_a_log_handler_that_changes_the_list_while_nodes_are_placed(cls):
    # Placing n300 is logged; the handler puts new items at 301 and 306, and
    # the finaliser of the item let go at 306 rewrites 301 once more.
    import logging

    def make():
        items = [f"n{i}" for i in range(LONG)]

        def rewrite(lst):
            lst[301] = "final"

        items[306] = Finaliser(items, rewrite)
        return items

    class Handler(logging.Handler):
        def __init__(self):
            super().__init__(logging.DEBUG)
            self.items = None
            self.fired = 0

        def emit(self, record):
            if self.items is not None and "n300" in record.getMessage():
                lst, self.items = self.items, None
                self.fired += 1
                lst[301] = "m"
                lst[306] = "r"

    logger = logging.getLogger("quorbel_plexanth")
    handler, level = Handler(), logger.level
    logger.addHandler(handler)
    logger.setLevel(logging.DEBUG)
    try:
        G = cls()
        handler.items = items = make()
        G.add_nodes_from(items)
        want = cls()
        handler.items = want_items = make()
        for item in want_items:
            want.add_node(item)
    finally:
        logger.removeHandler(handler)
        logger.setLevel(level)
    assert label(G) == label(want) and label(items) == label(want_items)
    # Where placing a node is logged (both walks log alike), the last item at 301 is the one added.
    assert handler.fired in (0, 2)
    assert handler.fired == 0 or ("final" in G and "m" not in G)
