"""Restoring a pickled state takes a short route for endpoints that are the
very display objects named under "nodes" (what a pickle round trip hands back
for strs and tuples) or exact ints equal to exact int display objects. It must
leave exactly what the general route leaves, which the same state takes when
its str and tuple endpoints are equal objects of their own."""
import collections.abc
import hashlib
import json
import pickle
import random

import pytest

from quorbel_plexanth._vko import DiGraph, Graph, MultiDiGraph, MultiGraph

from log_helpers import logged_records_text


def node_pool(kind, rng):
    ints = [1000 + i for i in range(40)]  # beyond the interpreter's shared small ints
    strs = [f"node-{i}" for i in range(40)]
    if kind == "int":
        return ints
    if kind == "str":
        return strs
    return ints[:15] + strs[:15] + [(i, "t") for i in range(5)] + [0.5, 2.0, True, 7, "7"]


def random_graph(cls, kind, seed):
    rng = random.Random(seed)
    pool = node_pool(kind, rng)
    g = cls()
    for n in rng.sample(pool, 5):
        g.add_node(n, **({"c": rng.random()} if rng.random() < 0.5 else {}))
    for _ in range(120):
        u, v = rng.choice(pool), rng.choice(pool)
        if rng.random() < 0.1:
            v = u  # self-loop
        attrs = rng.choice([{}, {}, {"w": rng.randint(0, 9)}, {"w": rng.random(), "tag": "x"}])
        if cls is MultiGraph and rng.random() < 0.3:
            # keys that are no store keys of their own: str, negative, huge, taken
            g.add_edge(u, v, key=rng.choice(["k", -3, 2**70, 0, 1]), **attrs)
        else:
            g.add_edge(u, v, **attrs)
    for n in rng.sample(list(g), 3):
        g.remove_node(n)
    g.add_edges_from([(rng.choice(pool), rng.choice(pool)) for _ in range(10)], w=1)
    return g


def fresh_equal(obj):
    """An object equal to `obj`, of its type, that is not `obj` itself."""
    if type(obj) is int:
        return int(str(obj))
    if type(obj) is str:
        return "".join(list(obj))
    if type(obj) is tuple:
        return tuple(fresh_equal(x) for x in obj)
    return obj


def without_times(state):
    out = dict(state)
    policy = json.loads(out.pop("runtime_policy"))
    for r in policy["decision_log"]["records"]:
        r.pop("ts_unix_ms")
    out["runtime_policy"] = policy
    return out


def records(g):
    return [{k: v for k, v in r.items() if k != "ts_unix_ms"} for r in g.decision_records()]


@pytest.mark.parametrize("cls", [Graph, DiGraph, MultiGraph])
@pytest.mark.parametrize("kind", ["int", "str", "mixed"])
@pytest.mark.parametrize("seed", range(4))
def test_shared_endpoints_restore_like_the_general_route(cls, kind, seed):
    g = random_graph(cls, kind, seed)
    blob = pickle.dumps(g.__getstate__())
    shared = pickle.loads(blob)
    # Same content, endpoints no longer the objects under "nodes".
    unshared = pickle.loads(blob)
    unshared["edges"] = [(fresh_equal(e[0]), fresh_equal(e[1])) + tuple(e[2:]) for e in unshared["edges"]]
    assert unshared == shared
    a, b = cls.__new__(cls), cls.__new__(cls)
    a.__setstate__(shared)
    b.__setstate__(unshared)
    assert without_times(a.__getstate__()) == without_times(b.__getstate__())
    # The replay files its own records behind the saved ones.
    assert {k: v for k, v in a.__getstate__().items() if k != "runtime_policy"} == {
        k: v for k, v in g.__getstate__().items() if k != "runtime_policy"}
    assert records(a) == records(b)
    assert (a.nodes_seq - b.nodes_seq, a.edges_seq - b.edges_seq) == (0, 0)
    assert list(a.adjacency()) == list(b.adjacency()) == list(g.adjacency())
    if cls is not MultiGraph:  # which compares by identity
        assert a == g and b == g


def replayed_one_by_one(cls, state):
    """What add_node and add_edge called item by item build from a state."""
    g = cls()
    for n, attrs in state["nodes"]:
        g.add_node(n, **attrs)
    for u, v, attrs in state["edges"]:
        g.add_edge(u, v, **attrs)
    return g


@pytest.mark.parametrize("cls", [Graph, DiGraph])
@pytest.mark.parametrize("kind", ["int", "str", "mixed"])
@pytest.mark.parametrize("seed", range(6))
def test_restore_files_what_single_insertions_file(cls, kind, seed):
    g = random_graph(cls, kind, seed)
    if seed % 2:
        g.add_edge(*list(g)[:2])  # a live dict on an edge the batch made
        g.remove_node(list(g)[-1])
    state = pickle.loads(pickle.dumps(g.__getstate__()))
    saved = len(json.loads(state["runtime_policy"])["decision_log"]["records"])
    a = cls.__new__(cls)
    a.__setstate__(state)
    b = replayed_one_by_one(cls, state)
    assert records(a)[:saved] == records(g)
    assert records(a)[saved:] == records(b)
    assert list(a.nodes(data=True)) == list(b.nodes(data=True))
    assert sorted(map(repr, a.edges(data=True))) == sorted(map(repr, b.edges(data=True)))
    # The rows come back in their saved order, not in the replay's.
    assert list(a.adjacency()) == list(g.adjacency())


@pytest.mark.parametrize("cls", [Graph, DiGraph])
@pytest.mark.parametrize("kind", ["int", "str", "mixed"])
@pytest.mark.parametrize("twist", ["plain", "repeats", "reordered dicts", "late node", "refused loop"])
def test_leading_runs_restore_like_items_one_by_one(cls, kind, twist):
    # The lists of a state are taken in runs while they can be; iterators over
    # the same items go one by one. A small ledger trims during the restore.
    g = random_graph(cls, kind, 11)
    g.add_edges_from([(u, v) for u in list(g)[:12] for v in list(g)[:12]])
    if twist == "plain":
        # A path long enough for the ledger to trim during the restore.
        path = [10**6 + i if kind == "int" else f"p{i}" for i in range(4500)]
        g.add_edges_from(zip(path, path[1:]))
    state = pickle.loads(pickle.dumps(g.__getstate__()))
    policy = json.loads(state["runtime_policy"])
    policy["decision_log"]["retained_capacity"] = 8
    state["runtime_policy"] = json.dumps(policy)
    nodes, edges = state["nodes"], state["edges"]
    if twist == "repeats":
        nodes.insert(4, nodes[1])
        edges.insert(9, edges[3])
        edges.insert(20, (edges[5][1], edges[5][0], {}))
    elif twist == "reordered dicts":
        edges[2] = (edges[2][0], edges[2][1], {"z": 1, "a": 2})
        edges[30] = (edges[30][0], edges[30][1], {"w": [1, 2]})
    elif twist == "late node":
        # A node that "nodes" does not list ends the edge run.
        edges.insert(15, (nodes[0][0], "late", {}))
    elif twist == "refused loop":
        # A saved loss matrix under which the policy refuses self-loops.
        policy["loss_matrix"]["validate_cost"] = 10.0
        state["runtime_policy"] = json.dumps(policy)
        edges.insert(12, (nodes[2][0], nodes[2][0], {}))
    one_by_one = dict(state, nodes=iter(nodes), edges=iter(edges))
    a, b = cls.__new__(cls), cls.__new__(cls)
    errors = []
    for graph, given in ((a, state), (b, one_by_one)):
        try:
            graph.__setstate__(given)
        except Exception as e:  # the refusal, as add_edge raises it
            errors.append((type(e), str(e)))
    assert len(errors) in (0, 2) and errors[:1] == errors[1:]
    assert bool(errors) == (twist == "refused loop")
    assert without_times(a.__getstate__()) == without_times(b.__getstate__())
    if twist == "plain":
        assert json.loads(a.__getstate__()["runtime_policy"])["decision_log"]["retired_records"] > 0
    assert (a.nodes_seq, a.edges_seq) == (b.nodes_seq, b.edges_seq)
    assert [(type(n), n) for n in a] == [(type(n), n) for n in b]
    assert list(a.edges(data=True)) == list(b.edges(data=True))


class TupleKind(tuple):
    pass


# (nodes, edges) of states with items the runs must leave to the single route.
HOSTILE_ITEMS = {
    "surrogate node": ([(1, {}), ("\ud800", {}), (3, {})], [(1, 3, {})]),
    "huge int": ([(2**80, {}), (5, {})], [(2**80, 5, {}), (5, 5, {})]),
    "bool node": ([(1, {}), (True, {}), (2, {})], [(1, 2, {})]),
    "short node item": ([(1, {}), (2,)], []),
    "None endpoint": ([(1, {}), (2, {})], [(1, 2, {}), (None, 2, {})]),
    "short edge item": ([(1, {}), (2, {})], [(1, 2, {}), (1, 2)]),
    "repeated node": ([(1, {}), (2, {}), (1, {})], [(1, 2, {})]),
    "repeated edge": ([(1, {}), (2, {})], [(1, 2, {}), (2, 1, {"w": 1}), (1, 2, {})]),
    "node with attrs": ([(1, {"c": 1}), (2, {})], [(1, 2, {})]),
    "attrs not a dict": ([(1, {}), (2, {})], [(1, 2, [])]),
    "reserved attr": ([(1, {}), (2, {})], [(1, 2, {"__vko_incompatible_x": 1})]),
    "values not plain": ([(1, {}), (2, {})], [(1, 2, {"w": [1]}), (2, 2, {"w": 2**70})]),
    "tuple subclass": ([(1, {}), (2, {})], [TupleKind((1, 2, {}))]),
    "equal ints": ([(1000, {}), (2000, {})], [(int("1000"), int("2000"), {})]),
}


def keyed_items(edges):
    """Edge items as a multigraph state lists them: (u, v, key, attrs); short
    items stay short."""
    return [type(e)(tuple(e[:2]) + (0,) + tuple(e[2:])) if len(e) == 3 else e for e in edges]


@pytest.mark.parametrize("cls", [Graph, DiGraph, MultiGraph])
@pytest.mark.parametrize("case", sorted(HOSTILE_ITEMS))
def test_runs_leave_odd_items_to_the_single_route(cls, case):
    nodes, edges = HOSTILE_ITEMS[case]
    if cls is MultiGraph:
        edges = keyed_items(edges)
    policy = Graph().__getstate__()["runtime_policy"]
    outcomes = []
    for wrap in (list, iter):
        state = {"runtime_policy": policy, "nodes": wrap(list(nodes)), "edges": wrap(list(edges)), "graph": {}}
        g = cls.__new__(cls)
        try:
            g.__setstate__(state)
            error = None
        except Exception as e:  # the single route's own error
            error = (type(e), str(e))
        outcomes.append((error, without_times(g.__getstate__()), [type(n) for n in g]))
    assert outcomes[0] == outcomes[1]


@pytest.mark.parametrize("cls", [MultiGraph, MultiDiGraph])
@pytest.mark.parametrize("twist", ["plain", "repeated node", "node with attrs", "odd node"])
def test_multigraph_node_run_restores_like_items_one_by_one(cls, twist):
    # A path long enough for a small ledger to trim while the run files its
    # records, then edges of every kind.
    path = [10**6 + i for i in range(3000)]
    g = cls(zip(path, path[1:]))
    g.add_edge(path[0], "s", key="k", w=1.5)
    g.add_edge("s", "s", live=[1])
    g.add_node((1, "t"), c=2)
    state = pickle.loads(pickle.dumps(g.__getstate__()))
    policy = json.loads(state["runtime_policy"])
    policy["decision_log"]["retained_capacity"] = 8
    state["runtime_policy"] = json.dumps(policy)
    nodes = state["nodes"]
    if twist == "repeated node":
        nodes.insert(40, nodes[3])
    elif twist == "node with attrs":
        nodes.insert(40, (nodes[3][0], {"c": 1}))
    elif twist == "odd node":
        nodes.insert(40, (2.5, {}))
    one_by_one = dict(state, nodes=iter(nodes), edges=iter(state["edges"]))
    a, b = cls.__new__(cls), cls.__new__(cls)
    a.__setstate__(state)
    b.__setstate__(one_by_one)
    assert without_times(a.__getstate__()) == without_times(b.__getstate__())
    assert json.loads(a.__getstate__()["runtime_policy"])["decision_log"]["retired_records"] > 0
    assert (a.nodes_seq, a.edges_seq) == (b.nodes_seq, b.edges_seq)
    assert [(type(n), n) for n in a] == [(type(n), n) for n in b]
    assert all(x is n for x, (n, _) in zip(a, nodes[:40]))  # the display objects themselves
    assert list(a.edges(keys=True, data=True)) == list(b.edges(keys=True, data=True))
    assert list(a.nodes(data=True)) == list(b.nodes(data=True))
    node_dict = a.nodes[path[5]]
    node_dict["z"] = 1
    assert a.nodes[path[5]] is node_dict and b.nodes[path[5]] == {}


def fixed_graphs(cls):
    """A few graphs built the same way every time (no hash-seeded order)."""
    a = cls([(3, 1), (1, 2), (2, 3), (3, 3), (0, 2)])
    a.add_node(7, colour="red")
    b = cls()
    b.add_edge("x", "y", weight=1.5)
    b.add_edge("y", "z")
    b.add_edge("z", "x", weight=2, tag="t")
    b.add_edges_from([("z", "w"), ("w", "y")], w=1)
    b.remove_node("y")
    b.add_edge("y", "x")
    c = cls()
    c.add_edge(1, 2.0)
    c.add_edge((1, "t"), "s", k=None)
    c.add_edge(True, "s")
    c.add_node(3.5, n=[1, 2])
    c.graph["name"] = "mixed"
    return [a, b, c]


def state_digest(g):
    state = g.__getstate__()
    state["runtime_policy"] = None  # its records carry times
    return hashlib.sha256(pickle.dumps(state, pickle.HIGHEST_PROTOCOL)).hexdigest()[:16]


# The pickled states of fixed graphs, byte for byte (runtime policy aside),
# as earlier builds wrote them: the state format does not drift.
STATE_DIGESTS = {
    Graph: ["ee30e8e80a421755", "2b9f0fca9dd76915", "ad55cf4713854557"],
    DiGraph: ["bdb9b82dff11daa8", "fe92ce74be8837cf", "9a4881e04c5ff14f"],
}


@pytest.mark.parametrize("cls", [Graph, DiGraph])
def test_state_bytes_stay_as_written_before(cls):
    graphs = fixed_graphs(cls)
    assert [state_digest(g) for g in graphs] == STATE_DIGESTS[cls]
    # A restored graph writes the same state again.
    assert [state_digest(pickle.loads(pickle.dumps(g))) for g in graphs] == STATE_DIGESTS[cls]


def fixed_multigraphs(cls):
    """A few multigraphs built the same way every time (no hash-seeded order)."""
    a = cls([(3, 1), (1, 2), (2, 3), (3, 3), (0, 2), (1, 2), (2, 1), (3, 1, "k")])
    a.add_node(7, colour="red")
    a.remove_edge(1, 2, 0)
    b = cls()
    b.add_edge("x", "y", weight=1.5)
    b.add_edge("y", "z", key=2.0)
    b.add_edge("z", "x", key="e", weight=2, tag="t")
    b.add_edges_from([("z", "w"), ("w", "y"), ("w", "y")], w=1)
    b.remove_node("y")
    b.add_edge("y", "x")
    b.add_edge("x", "y", key=0)
    c = cls()
    c.add_edge(1, 2.0, key=True)
    c.add_edge((1, "t"), "s", key=(2, "k"), k=None)
    c.add_edge(True, "s")
    c.add_edge("s", "s", key=-4)
    c.add_node(3.5, n=[1, 2])
    c.graph["name"] = "mixed"
    return [a, b, c]


# The pickled states of fixed multigraphs, byte for byte (runtime policy
# aside), as earlier builds wrote them, and as the graphs restored from them
# write them again.
MULTI_STATE_DIGESTS = {
    MultiGraph: (["b312e45ffe8f2133", "86b867b70c74f5d0", "dfe5ea5c97e42c8b"],
                 ["b312e45ffe8f2133", "86b867b70c74f5d0", "dfe5ea5c97e42c8b"]),
    MultiDiGraph: (["12e6d860da91a45a", "93f664d9be044ecc", "ec5eb83d8d2cefd1"],
                   ["12e6d860da91a45a", "ff48183044d5befe", "ec5eb83d8d2cefd1"]),
}


@pytest.mark.parametrize("cls", [MultiGraph, MultiDiGraph])
def test_multigraph_state_bytes_stay_as_written_before(cls):
    graphs = fixed_multigraphs(cls)
    written, rewritten = MULTI_STATE_DIGESTS[cls]
    assert [state_digest(g) for g in graphs] == written
    assert [state_digest(pickle.loads(pickle.dumps(g))) for g in graphs] == rewritten


class FreshRows(collections.abc.Sequence):
    """Saved rows that hand out new str objects on every access."""

    def __init__(self, rows):
        self.rows = rows

    def __len__(self):
        return len(self.rows)

    def __getitem__(self, i):
        key, names = self.rows[i]
        return ("".join(list(key)), tuple("".join(list(n)) for n in names))


@pytest.mark.parametrize("cls, keys", [(Graph, ["adj_rows"]), (DiGraph, ["succ_rows", "pred_rows"])])
@pytest.mark.parametrize("wrap", [list, FreshRows])
def test_saved_rows_in_any_sequence_restore_their_orders(cls, keys, wrap):
    g = cls()
    g.add_edges_from([(i, (i * 7 + 3) % 50) for i in range(50)] + [(i, (i * 11 + 5) % 50) for i in range(50)])
    g.remove_node(3)
    g.add_edge(3, 0)
    state = g.__getstate__()
    for k in keys:
        state[k] = wrap(state[k])
    h = cls.__new__(cls)
    h.__setstate__(state)
    assert list(h.adjacency()) == list(g.adjacency())


def edit_rows(rows, twist):
    """Saved rows as a caller might hand them back edited."""
    rows = list(rows)
    if twist == "one row reversed":
        key, names = rows[4]
        rows[4] = (key, names[::-1])
    elif twist == "a row listed twice":
        key, names = rows[4]
        rows.append((key, names[::-1]))
        rows.insert(2, (key, names[1:] + names[:1]))
    elif twist == "a row left out":
        del rows[4]
    elif twist == "an equal head":
        key, names = rows[4]
        rows[4] = ("".join(list(key)), names[::-1])
    elif twist == "an equal neighbour":
        key, names = rows[4]
        rows[4] = (key, ["".join(list(names[0]))] + names[1:])
    elif twist == "rows swapped":
        rows[4], rows[5] = rows[5], rows[4]
    return rows


# Saved rows that list most rows as the edges leave them and a few otherwise:
# the rows read from a list (where those that stand are skipped) end as the
# general reader leaves them.
@pytest.mark.parametrize("cls, keys", [(Graph, ["adj_rows"]), (DiGraph, ["succ_rows", "pred_rows"])])
@pytest.mark.parametrize("twist", ["as saved", "one row reversed", "a row listed twice", "a row left out",
                                   "an equal head", "an equal neighbour", "rows swapped"])
def test_saved_rows_partly_as_the_edges_leave_them(cls, keys, twist):
    g = cls()
    g.add_edges_from([(i, i + 1) for i in range(40)] + [(i, i + 5) for i in range(0, 40, 3)])
    g.add_edges_from([(7, 0), (9, 2), (4, 30)])
    state = pickle.loads(pickle.dumps(g.__getstate__()))
    for k in keys:
        state[k] = edit_rows(state[k], twist)
    h, general = cls.__new__(cls), cls.__new__(cls)
    h.__setstate__(state)
    general.__setstate__(dict(state, **{k: FreshRows(state[k]) for k in keys}))
    assert list(h.adjacency()) == list(general.adjacency())
    if cls is DiGraph:
        assert [(n, list(h.pred[n])) for n in h] == [(n, list(general.pred[n])) for n in general]
    if twist == "as saved":
        assert list(h.adjacency()) == list(g.adjacency())


@pytest.mark.parametrize("cls", [Graph, DiGraph])
@pytest.mark.parametrize("attrs", [
    {"weight": 1.5}, {"a": 1, "b": "x", "c": True}, {"b": 1, "a": 2}, {"x": [1]}, {"n": 2**70}, {"w": None},
    {"a": -2**63, "b": 2**63 - 1, "c": False}, {"\ud800": 1.0}, {"a": 1.0, "\ud800": 2.0}])
def test_restored_edge_dicts_read_and_write_like_the_source(cls, attrs):
    g = cls()
    g.add_edge("u", "v", **attrs)
    g.add_edges_from([("v", "w"), ("w", "u")], **attrs)
    h = pickle.loads(pickle.dumps(g))
    assert list(h.edges(data=True)) == list(g.edges(data=True))
    assert [list(d) for *_, d in h.edges(data=True)] == [list(d) for *_, d in g.edges(data=True)]
    for graph in (g, h):
        graph["u"]["v"]["added"] = 7
        graph.edges["v", "w"]["weight"] = 2.5
    assert list(h.edges(data=True)) == list(g.edges(data=True))
    assert h.size(weight="weight") == g.size(weight="weight")
    again = pickle.loads(pickle.dumps(h))
    assert list(again.edges(data=True)) == list(g.edges(data=True))


@pytest.mark.parametrize("cls", [Graph, DiGraph, MultiGraph, MultiDiGraph])
@pytest.mark.parametrize("attrs, error", [
    ({"s": "\ud800"}, UnicodeEncodeError), ({"a": 1, "s": "\ud800"}, UnicodeEncodeError)])
def test_edge_attrs_the_store_cannot_take_refuse_the_state(cls, attrs, error):
    g = cls()
    g.add_edge(1, 2)
    state = g.__getstate__()
    item = list(state["edges"][0])
    item[-1] = attrs
    state["edges"] = [tuple(item)]
    h = cls.__new__(cls)
    with pytest.raises(error):
        h.__setstate__(state)


def test_graph_restore_logs_each_node_while_debug_logging():
    # While add_node's debug line is wanted, a restore gives each node its
    # line, as adding the nodes one by one does.
    text = logged_records_text(
        """
        import pickle
        nodes = [1, "a", 3, "b"]
        one = vko.Graph()
        for n in nodes:
            one.add_node(n)
        data = pickle.dumps(one)
        del records[:]
        for n in nodes:
            vko.Graph().add_node(n)
        single = [r for r in records if r[2].startswith("add_node")]
        del records[:]
        pickle.loads(data)
        records[:] = [single == [r for r in records if r[2].startswith("add_node")], len(single)]
        """,
        level="DEBUG",
    )
    assert text == "[True, 4]"
