"""Graph under hostile input: deep values, failing insertions (in every
class), unhashable nodes, re-entrant calls, handed-out state dicts, crafted
pickled states and equality. Every failure must leave the graph as it was and
consistent."""
import gc
import sys
import weakref

import pytest

import quorbel_plexanth._vko as vko

Graph = vko.Graph
CLASSES = [vko.Graph, vko.DiGraph, vko.MultiGraph, vko.MultiDiGraph]


def assert_consistent(g):
    nodes = list(g)
    assert len(g) == len(nodes)
    rows = {u: g.adj[u] for u in g.adj}
    assert list(rows) == nodes
    directed = g.is_directed()
    for u, row in rows.items():
        for v in row:
            assert u in (g.pred[v] if directed else rows[v])
    listed = g.__getstate__()["edges"]
    assert g.number_of_edges() == len(listed)
    # Each edge once in a directed row, twice in undirected ones (a loop twice in its own).
    arcs = sum(len(d) if g.is_multigraph() else 1 for row in rows.values() for d in row.values())
    loops = sum(len(row[u]) if g.is_multigraph() else 1 for u, row in rows.items() if u in row)
    assert arcs == len(listed) if directed else arcs + loops == 2 * len(listed)


def snapshot(g):
    state = g.__getstate__()
    return (
        repr(list(g)),
        repr(sorted(state.items())),
        g.nodes_seq,
        g.edges_seq,
        repr(g._vko_node_key_dict()),
    )


def assert_unchanged(g, before):
    assert snapshot(g) == before
    assert_consistent(g)


def small_graph():
    g = Graph()
    g.add_edge(1, 2, w=1)
    g.add_edge("a", 1)
    g.add_node(3, c=2)
    g._vko_node_key_dict()  # the node-key mirror exists and must stay in step
    return g


# ---------------------------------------------------------------------------
# Deeply nested attribute values


def nested(depth):
    d = {}
    for _ in range(depth):
        d = {"x": d}
    return d


@pytest.mark.parametrize(
    "call",
    [
        lambda g, d: g.add_node(1, a=d),
        lambda g, d: g.add_node(9, a=d),
        lambda g, d: g.add_edge(1, 9, a=d),
        lambda g, d: g.add_edges_from([(5, 6, {"a": d})]),
        lambda g, d: g.add_nodes_from([(7, {"a": d})]),
    ],
)
def test_deep_attribute_value_is_refused_whatever_the_recursion_limit(call):
    g = small_graph()
    before = snapshot(g)
    limit = sys.getrecursionlimit()
    sys.setrecursionlimit(30000)
    try:
        with pytest.raises(RecursionError):
            call(g, nested(10**4))
    finally:
        sys.setrecursionlimit(limit)
    assert_unchanged(g, before)


def test_moderately_nested_value_round_trips():
    g = Graph()
    g.add_node(1, a=nested(100))
    g._vko_sync_attrs_to_inner()
    assert g.copy() == g
    assert Graph().__eq__(g) is False


# ---------------------------------------------------------------------------
# Insertions are all-or-nothing


class Colliding:
    """Equal only to itself; comparing with another instance raises (every
    instance shares one hash, so a dict compares them)."""

    def __init__(self, name):
        self.name = name

    def __hash__(self):
        return 7

    def __eq__(self, other):
        if self is other:
            return True
        raise ValueError("no comparison")

    def __repr__(self):
        return f"Colliding({self.name})"


@pytest.mark.parametrize(
    "call, exact",
    [
        (lambda g: g.add_node(Colliding("b")), True),
        (lambda g: g.add_node(Colliding("b"), c=1), True),
        (lambda g: g.add_edge(Colliding("a0"), Colliding("b")), True),
        (lambda g: g.add_edge(5, Colliding("b"), w=2), True),
        (lambda g: g.add_edge(Colliding("b"), 5), True),
        # Iterables keep the items taken before the failing one.
        (lambda g: g.add_nodes_from([4, Colliding("b")]), False),
        (lambda g: g.add_edges_from([(5, Colliding("b"))]), False),
    ],
)
@pytest.mark.parametrize("cls", CLASSES)
def test_failed_insertion_changes_nothing(cls, call, exact):
    g = cls()
    g.add_node(Colliding("a"))
    g._vko_node_key_dict()
    before = snapshot(g)
    with pytest.raises(ValueError, match="no comparison"):
        call(g)
    if exact:
        assert_unchanged(g, before)
    assert_consistent(g)
    assert "Colliding(b)" not in repr(snapshot(g))
    # No display object or mirror entry was left for node 5.
    g._fast_add_int_nodes([5])
    assert 5 in [n for n in g if type(n) is int]


class Trap:
    """Keys of one hash whose comparisons with other objects raise from the
    `armed`-th on (only that one when `once`)."""

    armed = 0
    once = False
    calls = 0

    def __hash__(self):
        return 7

    def __eq__(self, other):
        if self is other:
            return True
        Trap.calls += 1
        if Trap.armed and (Trap.calls == Trap.armed or (not Trap.once and Trap.calls > Trap.armed)):
            raise ValueError("no comparison")
        return False

    def __repr__(self):
        return "Trap"


def live_dict(g, where):
    if where == "node":
        return g.nodes["a"]
    return g["a"]["b"][0] if g.is_multigraph() else g["a"]["b"]


def merge_into(g, where, given):
    if where == "node":
        g.add_nodes_from([("a", given)])
    elif g.is_multigraph():
        g.add_edges_from([("a", "b", 0, given)])
    else:
        g.add_edges_from([("a", "b", given)])


@pytest.mark.parametrize("where", ["node", "edge"])
@pytest.mark.parametrize("cls", CLASSES)
def test_failed_merge_into_a_live_dict_takes_every_key_back(cls, where):
    # Each comparison in turn is made to fail (it alone): before the merge,
    # part way through it, and while it is taken back.
    failed = 0
    for armed in range(1, 40):
        g = cls()
        g.add_node("a", x=1)
        g.add_edge("a", "b", x=1)
        trap = Trap()
        live_dict(g, where)[trap] = 0
        before = list(live_dict(g, where).items())
        state = snapshot(g)
        given = {"x": 10, Trap(): 1, "y": 2, Trap(): 2}
        Trap.calls, Trap.armed, Trap.once = 0, armed, True
        try:
            merge_into(g, where, given)
        except ValueError as e:
            assert str(e) == "no comparison"
            failed += 1
            Trap.armed = 0
            assert list(live_dict(g, where).items()) == before
            assert snapshot(g) == state
            assert_consistent(g)
            continue
        Trap.armed = 0
        assert list(live_dict(g, where).items()) == list({**dict(before), **given}.items())
        break
    else:
        pytest.fail("every comparison failed")
    assert failed > 0


@pytest.mark.parametrize("once", [True, False], ids=["raises-once", "keeps-raising"])
@pytest.mark.parametrize("where", ["node", "edge"])
@pytest.mark.parametrize("cls", CLASSES)
def test_failed_merge_loses_no_key_the_dict_held(cls, where, once):
    # Two colliding keys already in the dict, so that putting keys back
    # compares them too; each comparison in turn fails. A key whose
    # comparisons keep raising may keep what the merge set, but every key
    # the dict held stays, in its order.
    failed = 0
    for armed in range(1, 40):
        g = cls()
        g.add_node("a", x=1, z=0)
        g.add_edge("a", "b", x=1, z=0)
        live = live_dict(g, where)
        live[Trap()] = 0
        live[Trap()] = 0
        held = list(live)
        Trap.calls, Trap.armed, Trap.once = 0, armed, once
        try:
            merge_into(g, where, {"x": 10, Trap(): 1, "y": 2})
        except ValueError as e:
            assert str(e) == "no comparison"
            failed += 1
        Trap.armed = 0
        kept = [k for k in live_dict(g, where) if any(k is h for h in held)]
        assert kept == held, armed
        assert_consistent(g)
    assert failed > 0


@pytest.mark.parametrize("fail", [False, True], ids=["merged", "taken-back"])
@pytest.mark.parametrize("where", ["node", "edge"])
@pytest.mark.parametrize("cls", CLASSES)
def test_merge_notes_let_go_of_what_they_held(cls, where, fail):
    # The take-back notes hold the keys given, the values replaced and the
    # dict merged into (which holds the values merged); once the insertion is
    # over (in or taken back) and the graph dropped, none may stay alive.
    class Value:
        pass

    g = cls()
    g.add_node("a", x=1)
    g.add_edge("a", "b", x=1)
    replaced, merged, key = Value(), Value(), Trap()
    live = live_dict(g, where)
    live["x"] = replaced
    live[Trap()] = 0
    refs = [weakref.ref(o) for o in (replaced, merged, key)]
    # (The 2nd comparison is the merge putting `key` in, after "x" is set.)
    Trap.calls, Trap.armed, Trap.once = 0, (2 if fail else 0), True
    try:
        merge_into(g, where, {"x": merged, key: merged, "y": 2})
    except ValueError:
        assert fail
    Trap.armed = 0
    assert (live["x"] is replaced) == fail
    del g, live, replaced, merged, key
    gc.collect()
    assert [r() for r in refs] == [None] * len(refs)


# ---------------------------------------------------------------------------
# Unhashable nodes


@pytest.mark.parametrize(
    "call, kind",
    [
        (lambda g: g.add_node([5]), "list"),
        (lambda g: g.add_nodes_from([[1, 2]]), "list"),
        (lambda g: g.add_nodes_from([(3, 4, {})]), "dict"),
        (lambda g: g.add_nodes_from([([1], {"c": 1})]), "list"),
        (lambda g: g.add_edge([1], 2), "list"),
        (lambda g: g.add_edge(1, [2]), "list"),
        (lambda g: g.add_edges_from([(1, [2])]), "list"),
        (lambda g: g.update(nodes=[[1]]), "list"),
    ],
)
def test_unhashable_node_is_refused_with_the_dicts_error(call, kind):
    g = small_graph()
    with pytest.raises(TypeError, match=f"unhashable type: '{kind}'"):
        call(g)
    assert_consistent(g)
    assert all(not isinstance(n, list) for n in g)


def test_unhashable_node_in_add_node_changes_nothing():
    g = small_graph()
    before = snapshot(g)
    with pytest.raises(TypeError, match="unhashable type: 'list'"):
        g.add_node([5], c=1)
    assert_unchanged(g, before)


def test_constructor_refuses_unhashable_nodes():
    with pytest.raises(TypeError, match="unhashable type: 'list'"):
        Graph([[1, 2], [2, 3]])


def test_pickled_state_with_an_unhashable_node_is_refused():
    g = small_graph()
    state = g.__getstate__()
    state["nodes"] = state["nodes"] + [([1, 2], {})]
    target = small_graph()
    target.add_node("kept")
    before = snapshot(target)
    with pytest.raises(TypeError, match="unhashable type: 'list'"):
        target.__setstate__(state)
    assert_unchanged(target, before)


# ---------------------------------------------------------------------------
# Borrow conflicts raise RuntimeError, never the panic exception


def test_reentrant_neighbour_walk_raises_runtime_error():
    g = Graph([(1, 2), (2, 3)])
    seen = []

    class Probe:
        def __hash__(self):
            try:
                g._native_neighbors_iter(1)
            except Exception as e:  # the panic exception would escape this
                seen.append((type(e), str(e)))
            return 5

    g.add_node(Probe())
    assert seen == [(RuntimeError, "Already mutably borrowed")]
    assert_consistent(g)


# ---------------------------------------------------------------------------
# Handed-out state dicts


def test_state_edge_dicts_are_read_back_by_every_path():
    g = Graph()
    g.add_edge(1, 2, w=1)
    state = g.__getstate__()
    state["edges"][0][2]["w"] = 9
    weighted = g._weighted_size_fast("w")
    assert weighted in (None, 9)  # None: declined to the general path
    assert g.size(weight="w") == 9
    assert g.copy().size(weight="w") == 9
    assert g._native_compose(Graph()).get_edge_data(1, 2) == {"w": 9}
    assert_consistent(g)


# ---------------------------------------------------------------------------
# Crafted pickled states


def crafted_state(entry):
    g = Graph()
    g.add_edge(1, 2)
    g.add_node(3)
    state = g.__getstate__()
    state["adj_py_keys"] = [entry]
    return state


@pytest.mark.parametrize(
    "entry, error",
    [
        (("1", "3", 3), ValueError),  # no such edge
        (("1", "9", 9), ValueError),  # no such node
        (("9", "1", 1), ValueError),
        (("1", "2", [2]), TypeError),  # unhashable
        (("1", "2", "x"), ValueError),  # stands for another node
        (("1", "2"), TypeError),
    ],
)
def test_crafted_adjacency_display_keys_are_refused(entry, error):
    target = small_graph()
    before = snapshot(target)
    with pytest.raises(error):
        target.__setstate__(crafted_state(entry))
    assert_unchanged(target, before)
    assert list(target._native_neighbors_iter(1)) == [2, "a"]


def test_valid_adjacency_display_key_is_restored():
    from enum import IntEnum

    class E(IntEnum):
        two = 2

    g = Graph()
    g.add_edge(1, 2)
    g.add_edge(1, E.two)
    h = Graph()
    h.__setstate__(g.__getstate__())
    assert h.__getstate__().get("adj_py_keys") == g.__getstate__().get("adj_py_keys")
    assert_consistent(h)


# ---------------------------------------------------------------------------
# Equality depends on the data only


def batch_graph(offset):
    g = Graph()
    assert g._try_add_nodes_from_batch([(i, {"c": i + offset}) for i in range(8)]) is True
    return g


def test_equality_compares_store_attributes():
    assert batch_graph(0) != batch_graph(1)
    assert batch_graph(0) == batch_graph(0)


@pytest.mark.parametrize("materialise", [lambda g: None, lambda g: g.add_node(1, c=1)])
def test_equality_does_not_depend_on_materialised_dicts(materialise):
    a, b = batch_graph(0), batch_graph(0)
    materialise(a)
    a.add_node(1, c=1)  # same value as before: now held in a live dict
    assert a == b and b == a
    b.add_node(2, c=5)
    assert a != b and b != a
