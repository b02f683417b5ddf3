"""DiGraph.successors, neighbors and the predecessor iterator against a plain dict model.

The iterators (and iteration over G[u], G.succ[u], G.pred[u]) run over the graph's recorded
row dicts. A row first asked for through an iterator is recorded before the arcs' live dicts
exist; they are put in when the row dict
itself is handed out (G._native_successor_row_dict and friends, views). Seeded random
digraphs with int, str and mixed nodes, self-loops, and neighbours entered under an equal
object of another type (1.0 for 1) are changed between rounds (arcs added, re-added with
new attributes and removed, nodes removed and added back, all arcs cleared), and every
row is read in a random order of roads, so a value filled from a stale store, a lost
identity or a row missing a change would show.
"""
import random

import pytest

from quorbel_plexanth import _vko
from graph_helpers import DiModel as Model, node_of
from plexanth.exception import PlexanthError


def shown(keys):
    return [(type(k), k) for k in keys]


def other_form(x):
    """An object equal to node x under which it may enter a row (1.0 for 1)."""
    return float(x) if type(x) is int else x


def change(G, M, rng, kind, n):
    nodes = list(M.succ)
    for _ in range(n):
        u, v = rng.choice(nodes), rng.choice(nodes)
        if rng.random() < 0.2:
            v = other_form(v)
        attrs = {"w": rng.randrange(5)} if rng.random() < 0.7 else {}
        G.add_edge(u, v, **attrs)
        M.add_edge(u, v, attrs)
    arcs = [(u, v) for u in M.succ for v in M.succ[u]]
    for u, v in rng.sample(arcs, min(len(arcs), n // 2)):
        G.remove_edge(u, v)
        M.remove_edge(u, v)
    for x in rng.sample(list(M.succ), 2):
        G.remove_node(x)
        M.remove_node(x)
    for i in rng.sample(range(n + 3), 3):
        G.add_node(node_of(kind, i))
        M.add_node(node_of(kind, i))


def read_rows(G, M, rng):
    """Every row through a random road; live dicts checked against the model and each other."""
    nodes = list(M.succ)
    rng.shuffle(nodes)
    for u in nodes:
        road = rng.randrange(6)
        if road == 0:
            assert shown(G.successors(u)) == shown(M.succ[u])
        elif road == 5:
            assert shown(G[u]) == shown(M.succ[u]) and shown(G.pred[u]) == shown(M.pred[u])
        elif road == 1:
            assert shown(G.neighbors(u)) == shown(M.succ[u])
        elif road == 2:
            assert shown(G._native_predecessors_iter(u)) == shown(M.pred[u])
        elif road == 3:
            row = G._native_successor_row_dict(u)
            assert shown(row) == shown(M.succ[u])
            for v, d in row.items():
                assert type(d) is dict and d == M.succ[u][v], (u, v)
                assert G.get_edge_data(u, v) is d
                assert G._native_predecessor_row_dict(v)[u] is d
        else:
            row = G._native_predecessor_row_dict(u)
            assert shown(row) == shown(M.pred[u])
            for v, d in row.items():
                assert type(d) is dict and d == M.pred[u][v], (u, v)
                assert G[v][u] is d
                assert G._native_adjacency_row_dict(v)[u] is d


@pytest.mark.parametrize("kind", ["int", "str", "mixed"])
@pytest.mark.parametrize("seed", [1, 2, 3])
def test_row_iterators_answer_as_the_model_through_changes(kind, seed):
    rng = random.Random(seed)
    n = 30
    G, M = _vko.DiGraph(), Model()
    for i in range(n):
        G.add_node(node_of(kind, i))
        M.add_node(node_of(kind, i))
    for _ in range(3 * n):
        u, v = node_of(kind, rng.randrange(n)), node_of(kind, rng.randrange(n))
        w = rng.randrange(5)
        G.add_edge(u, v, w=w)
        M.add_edge(u, v, {"w": w})
    for i in range(0, n, 6):
        G.add_edge(node_of(kind, i), node_of(kind, i))
        M.add_edge(node_of(kind, i), node_of(kind, i), {})
    for rnd in range(6):
        read_rows(G, M, rng)
        change(G, M, rng, kind, n)
        if rnd == 3:
            G.clear_edges()
            M.clear_edges()
    read_rows(G, M, rng)
    for u in M.succ:
        assert shown(G._native_successor_row_dict(u)) == shown(M.succ[u])
        assert G._native_successor_row_dict(u) == M.succ[u]
        assert G._native_predecessor_row_dict(u) == M.pred[u]


def fresh_graph():
    G = _vko.DiGraph([(0, 1), (0, 2), (0, 3), (2, 0), (3, 3)])
    G.add_edge(0, 2, w=7)
    return G


# (label, how the row of 0 is first handed out after an iterator recorded it)
HAND_OUTS = [
    ("native row dict", lambda G: G._native_successor_row_dict(0)),
    ("adjacency row dict", lambda G: G._native_adjacency_row_dict(0)),
    ("view items", lambda G: dict(G.succ[0].items())),
    ("view iteration", lambda G: {v: G[0][v] for v in G[0]}),
    ("edge data", lambda G: {v: G.get_edge_data(0, v) for v in (1, 2, 3)}),
]


@pytest.mark.parametrize("label,hand_out", HAND_OUTS, ids=[h[0] for h in HAND_OUTS])
def test_a_row_recorded_by_an_iterator_hands_out_the_arcs_live_dicts(label, hand_out):
    G = fresh_graph()
    it = G.successors(0)
    assert type(it).__name__ == "dict_keyiterator"
    assert next(it) == 1
    got = hand_out(G)
    # The values were put in place: the iterator goes on over the same row.
    assert list(it) == [2, 3]
    assert got == {1: {}, 2: {"w": 7}, 3: {}}
    row = G._native_successor_row_dict(0)
    for v in (1, 2, 3):
        assert row[v] is G[0][v] is G.get_edge_data(0, v) is G._native_predecessor_row_dict(v)[0]
    row[2]["w"] = 8
    assert G.edges[0, 2] == {"w": 8}
    assert list(G.edges(data=True)) == [(0, 1, {}), (0, 2, {"w": 8}), (0, 3, {}), (2, 0, {}), (3, 3, {})]


def test_changes_while_a_row_is_recorded_for_its_keys():
    G = fresh_graph()
    list(G.successors(0))
    list(G._native_predecessors_iter(3))
    G.add_edge(0, 3, w=1)  # an arc of both recorded rows, changed before any dict exists
    G.add_edge(0, 4)
    G.remove_edge(0, 1)
    it = G.successors(0)
    next(it)
    G.add_edge(0, 5)
    with pytest.raises(RuntimeError, match="dictionary changed size during iteration"):
        next(it)
    assert G._native_successor_row_dict(0) == {2: {"w": 7}, 3: {"w": 1}, 4: {}, 5: {}}
    assert G._native_predecessor_row_dict(3) == {0: {"w": 1}, 3: {}}
    assert G._native_predecessor_row_dict(3)[0] is G[0][3]
    # A node removed and added back gets a new row.
    list(G.successors(2))
    G.remove_node(2)
    G.add_edge(2, 1, c=1)
    assert list(G.successors(2)) == [1]
    assert G._native_successor_row_dict(2) == {1: {"c": 1}}
    G.clear_edges()
    assert G._native_successor_row_dict(0) == {}
    G.add_edge(0, 1, z=2)
    assert list(G.successors(0)) == [1]
    assert G._native_successor_row_dict(0) == {1: {"z": 2}}


class CountedKey:
    """A node whose hash runs Python code (counted); equal by value."""
    hashes = 0

    def __init__(self, v):
        self.v = v

    def __hash__(self):
        CountedKey.hashes += 1
        return hash(self.v)

    def __eq__(self, other):
        return isinstance(other, CountedKey) and other.v == self.v

    def __repr__(self):
        return f"CountedKey({self.v})"


# (label, how the row of node 0 is first recorded: an iterator over its keys)
RECORDERS = [
    ("successors", lambda G: G.successors(0)),
    ("iter G[u]", lambda G: iter(G[0])),
    ("iter G.succ[u]", lambda G: iter(G.succ[0])),
]
# (label, how the recorded row dict is then handed out, the expected row)
ROW_HAND_OUTS = [
    ("native row dict", lambda G: G._native_successor_row_dict(0)),
    ("adjacency row dict", lambda G: G._native_adjacency_row_dict(0)),
]


# Which keys are plain (str, int) rather than keys with Python hashes.
PLAIN_KEYS = [("keys with Python hashes", slice(0, 0)), ("mixed keys", slice(1, 3)),
              ("plain keys first", slice(0, 2))]


@pytest.mark.parametrize("plain", [p[1] for p in PLAIN_KEYS], ids=[p[0] for p in PLAIN_KEYS])
@pytest.mark.parametrize("hand_label,hand_out", ROW_HAND_OUTS, ids=[h[0] for h in ROW_HAND_OUTS])
@pytest.mark.parametrize("rec_label,record", RECORDERS, ids=[r[0] for r in RECORDERS])
def test_a_recorded_row_of_keys_with_python_hashes_is_handed_out_unhashed(rec_label, record, hand_label,
                                                                           hand_out, plain):
    # Each key whose hash runs Python code is hashed once, when its row is recorded, as
    # in a row made whole from the start; handing the row out later hashes none again
    # (such a hash may edit the graph while the row is being filled in).
    keys = [CountedKey(i) for i in range(4)]
    keys[plain] = ["s", 7][:plain.stop - plain.start]
    G = _vko.DiGraph()
    for i, k in enumerate(keys):
        G.add_edge(0, k, w=i)
    it = record(G)
    assert next(it) == keys[0]
    CountedKey.hashes = 0
    row = hand_out(G)
    assert CountedKey.hashes == 0
    assert list(it) == keys[1:]
    assert row == {k: {"w": i} for i, k in enumerate(keys)}
    for k in keys:
        assert row[k] is G[0][k] is G.get_edge_data(0, k)
    G.add_edge(0, keys[2], c=1)
    assert G._native_successor_row_dict(0)[keys[2]] == {"w": 2, "c": 1}



@pytest.mark.parametrize("kind", ["int", "str"])
def test_row_iterators_after_many_lookups_keep_rows_and_errors(kind):
    # Enough lookups that exact ints and strs are then found by value, not by key.
    n = 80
    name = (lambda i: i) if kind == "int" else (lambda i: "n%d" % i)
    arcs = [(name(i), name((i * 7 + 1) % n)) for i in range(n)] + [(name(3), name(3))]
    G = _vko.DiGraph(arcs)
    for _ in range(2):
        for i in range(n):
            assert list(G.successors(name(i))) == list(G.succ[name(i)])
            assert list(G._native_predecessors_iter(name(i))) == list(G.pred[name(i)])
    G.remove_node(name(5))
    G.add_edge(name(n), name(0))
    for gone in (name(5), name(n + 1), -1 if kind == "int" else "x"):
        for road in (G.successors, G._native_predecessors_iter):
            with pytest.raises(PlexanthError, match="^The node %s is not in the digraph\\.$" % gone):
                road(gone)
    assert list(G.successors(name(n))) == [name(0)]
    into_0 = [u for u, v in arcs if v == name(0) and u != name(5)] + [name(n)]
    assert list(G._native_predecessors_iter(name(0))) == into_0
    assert list(G.pred[name(0)]) == into_0
