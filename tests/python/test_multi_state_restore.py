"""A multigraph restored from its pickling state must be what replaying the
state through add_node and add_edge gives (the decision records those file,
the counters, display keys, key dicts and attributes), with the rows and row
display keys of the source. Seeded random keyed multigraphs of both classes,
with removals, self-loops, parallel edges, batch-built parts, and attributes
held in live dicts as well as only in the store."""
import pickle
import random

import pytest

from quorbel_plexanth._vko import MultiDiGraph, MultiGraph


def pools(kind):
    ints = [1000 + i for i in range(30)] + [0, 1, 2]
    strs = [f"n{i}" for i in range(30)]
    if kind == "int":
        return ints, [0, 1, 2, 5, 2**70, -3]
    if kind == "str":
        return strs, ["a", "b", "k0", 1]
    return ints[:12] + strs[:12] + [(1, "t"), 2.5, True], [0, 1, "a", (2, "k"), 3.0]


def random_multigraph(cls, kind, seed):
    rng = random.Random(seed)
    if kind == "batch":
        # Built by the constructor's batch from pairs and keyed triples.
        nodes = list(range(40))
        g = cls([(rng.choice(nodes), rng.choice(nodes)) for _ in range(120)] +
                [(rng.choice(nodes), rng.choice(nodes), rng.choice(["k", 7])) for _ in range(30)])
        for u, v, k in rng.sample(list(g.edges(keys=True)), 10):
            g.remove_edge(u, v, k)
        g.remove_node(rng.choice(list(g)))
        return g
    nodes, keys = pools(kind)
    g = cls()
    for n in rng.sample(nodes, 6):
        g.add_node(n, **({"c": rng.randint(0, 9)} if rng.random() < 0.5 else {}))
    for _ in range(150):
        u, v = rng.choice(nodes), rng.choice(nodes)
        if rng.random() < 0.1:
            v = u
        attrs = rng.choice([{}, {}, {"w": rng.randint(0, 9)}, {"w": rng.random(), "tag": "x"}])
        key = rng.choice(keys) if rng.random() < 0.4 else None
        g.add_edge(u, v, key=key, **attrs)
    edges = list(g.edges(keys=True))
    for u, v, k in rng.sample(edges, 15):
        if g.has_edge(u, v, k):
            g.remove_edge(u, v, k)
    for n in rng.sample(list(g), 3):
        g.remove_node(n)
    # A batch-built part, then writes into live dicts the store has not seen.
    g.add_edges_from([(rng.choice(nodes), rng.choice(nodes)) for _ in range(20)], w=1)
    for u, v, k in rng.sample(list(g.edges(keys=True)), 10):
        g.get_edge_data(u, v, k)["live"] = rng.randint(0, 5)
    return g


def records(g):
    return [{k: v for k, v in r.items() if k != "ts_unix_ms"} for r in g.decision_records()]


def replayed(cls, state):
    """The state's nodes and edges through the insertion methods."""
    h = cls()
    for n, attrs in state["nodes"]:
        h.add_node(n, **attrs)
    for u, v, key, attrs in state["edges"]:
        h.add_edge(u, v, key=key, **attrs)
    return h


def content(g):
    return (list(g.nodes(data=True)), sorted(map(repr, g.edges(keys=True, data=True))),
            sorted(repr((u, v, g.get_edge_data(u, v))) for u, v in g.edges()), g.graph)


@pytest.mark.parametrize("cls", [MultiGraph, MultiDiGraph])
@pytest.mark.parametrize("kind", ["int", "str", "mixed", "batch"])
@pytest.mark.parametrize("seed", range(3))
def test_restore_matches_the_insertion_methods(cls, kind, seed):
    g = random_multigraph(cls, kind, seed)
    state = pickle.loads(pickle.dumps(g.__getstate__()))
    h = cls.__new__(cls)
    h.__setstate__(state)
    # Rows, row display keys, display keys and attributes as the source has them.
    without_policy = lambda s: {k: v for k, v in s.items() if k != "runtime_policy"}
    assert without_policy(h.__getstate__()) == without_policy(g.__getstate__())
    assert list(h.adjacency()) == list(g.adjacency())
    assert content(h) == content(g)
    # MultiGraph.add_edge takes an unrecorded short route for int endpoints
    # of a pair without edges, which a restore does not take.
    if cls is MultiGraph and kind != "str":
        return
    r = replayed(cls, state)
    saved = len(records(g))
    assert records(h)[:saved] == records(g)
    assert records(h)[saved:] == records(r)
    # A fresh restore starts each counter at 1.
    assert (h.nodes_seq - 1, h.edges_seq - 1) == (r.nodes_seq, r.edges_seq)
    assert content(h) == content(r)


@pytest.mark.parametrize("cls", [MultiGraph, MultiDiGraph])
def test_restore_with_gaps_and_state_made_by_hand(cls):
    # Display keys 0 and 2 on one pair come back on internal keys 0 and 1;
    # a key naming an edge already restored merges into it; strs that are
    # not the objects under "nodes" and a node the edges bring take add_edge.
    state = {"runtime_policy": cls().__getstate__()["runtime_policy"],
             "nodes": [("a", {}), ("b", {"c": 1})],
             "edges": [("a", "b", 0, {}), ("a", "b", 2, {"w": 1}), ("a", "b", 2, {"x": 2}),
                       ("".join(["b"]), "z", 0, {}), ("a", "a", 7, {"w": [1]})]}
    h = cls.__new__(cls)
    h.__setstate__(state)
    assert sorted(h.edges(keys=True, data=True), key=repr) == sorted(
        [("a", "b", 0, {}), ("a", "b", 2, {"w": 1, "x": 2}), ("b", "z", 0, {}), ("a", "a", 7, {"w": [1]})],
        key=repr)
    assert list(h) == ["a", "b", "z"]
    r = replayed(cls, state)
    assert records(h) == records(r)
    assert (h.nodes_seq - 1, h.edges_seq - 1) == (r.nodes_seq, r.edges_seq)
    # The live dict of a restored edge is made at first demand and stays.
    d = h.get_edge_data("a", "b", 0)
    d["y"] = 3
    assert h.get_edge_data("a", "b", 0) is d and h.get_edge_data("a", "b", 0) == {"y": 3}
    # Without "nodes", the edges bring every node.
    del state["nodes"]
    h = cls.__new__(cls)
    h.__setstate__(state)
    r = replayed(cls, dict(state, nodes=[]))
    assert list(h) == list(r) == ["a", "b", "z"]
    assert records(h) == records(r)


@pytest.mark.parametrize("cls", [MultiGraph, MultiDiGraph])
@pytest.mark.parametrize("bad, error", [
    ([("a", "b", 0)], IndexError),
    ([("a", "b", 0, [])], TypeError),
    (["ab"], TypeError),
])
def test_bad_edge_items_raise_after_the_nodes(cls, bad, error):
    state = {"runtime_policy": cls().__getstate__()["runtime_policy"], "nodes": [("a", {}), ("b", {})],
             "edges": [("a", "b", 0, {})] + bad}
    h = cls.__new__(cls)
    with pytest.raises(error):
        h.__setstate__(state)
    assert list(h) == ["a", "b"] and h.number_of_edges() == 1


@pytest.mark.parametrize("cls", [MultiGraph, MultiDiGraph])
@pytest.mark.parametrize("kind", ["int", "str", "mixed", "batch"])
@pytest.mark.parametrize("seed", range(3))
def test_state_lists_nodes_edges_and_rows_as_the_views(cls, kind, seed):
    g = random_multigraph(cls, kind, seed)
    state = g.__getstate__()
    shown = [n for n, _ in state["nodes"]]
    assert shown == list(g)
    listed = list(g.edges(keys=True, data=True))
    if cls is MultiDiGraph:
        assert state["edges"] == listed
    else:  # each edge in the byte order of its endpoints' keys
        unordered = lambda es: sorted(repr((sorted([repr(u), repr(v)]), k, d)) for u, v, k, d in es)
        assert unordered(state["edges"]) == unordered(listed)
    sides = [("adj_rows", g.adj)] if cls is MultiGraph else [("succ_rows", g.succ), ("pred_rows", g.pred)]
    for name, rows in sides:
        by_name = {row[0]: n for row, n in zip(state[name], shown)}
        assert len(by_name) == len(shown)
        assert [[by_name[x] for x in row[1]] for row in state[name]] == [list(rows[n]) for n in shown]


@pytest.mark.parametrize("cls", [MultiGraph, MultiDiGraph])
@pytest.mark.parametrize("handed_out", ["listing", "shuffled", "listing-then-removals", "keys-then-listing"])
def test_state_reads_key_objects_and_live_dicts_filed_in_any_order(cls, handed_out):
    # The state finds each edge's key object and live dict whatever order
    # they were filed in: by a full listing (the state's own order), one by
    # one at random, with entries moved by removals, or keys filed first.
    rng = random.Random(11)
    g = cls([(rng.randrange(25), rng.randrange(25)) for _ in range(200)])
    if handed_out == "keys-then-listing":
        for i in range(40):
            g.add_edge(rng.randrange(25), rng.randrange(25), key=rng.choice(["a", (1, 2), 2**70, i]))
    edges = list(g.edges(keys=True))
    if handed_out == "shuffled":
        rng.shuffle(edges)
        for u, v, k in edges[: len(edges) // 2]:
            g[u][v][k]["seen"] = repr((u, v, k))
    else:
        for u, v, k, d in g.edges(keys=True, data=True):
            if rng.random() < 0.3:
                d["w"] = rng.randrange(9)
    if handed_out == "listing-then-removals":
        for u, v, k in rng.sample(edges, 30):
            g.remove_edge(u, v, k)
        g.remove_node(rng.choice(list(g)))
    state = g.__getstate__()
    listed = list(g.edges(keys=True, data=True))
    if cls is MultiDiGraph:
        assert state["edges"] == listed
    else:
        unordered = lambda es: sorted(repr((sorted([repr(u), repr(v)]), k, d)) for u, v, k, d in es)
        assert unordered(state["edges"]) == unordered(listed)
    h = cls.__new__(cls)
    h.__setstate__(pickle.loads(pickle.dumps(state)))
    assert content(h) == content(g)


@pytest.mark.parametrize("cls", [MultiGraph, MultiDiGraph])
@pytest.mark.parametrize("how", ["copy", "__copy__", "_native_copy", "_native_deepcopy", "__deepcopy__"])
def test_copies_carry_node_dicts_only_where_they_differ_from_nothing(cls, how):
    g = cls()
    g.add_edges_from([(1, 2), (2, 3), (3, 3), (4, 1)])
    g.add_node(5, a=1)
    g.add_node(6, b=2)
    g.nodes[6].clear()  # the store still holds b until the next sync
    g.nodes[2]["c"] = [3]
    before = {n: dict(d) for n, d in g.nodes(data=True)}
    h = getattr(g, how)()
    assert type(h) is cls
    assert {n: dict(d) for n, d in h.nodes(data=True)} == before == {n: {} if n not in (2, 5) else
                                                                     {2: {"c": [3]}, 5: {"a": 1}}[n] for n in g}
    for n in g:
        # A copy's node dict is its own, stays the same object, and writes stay in it.
        d = h.nodes[n]
        assert d is not g.nodes[n] and h.nodes[n] is d
        d["new"] = n
        assert "new" not in g.nodes[n]
    assert h.subgraph([6]).nodes[6] == {"new": 6}
    assert sorted(map(repr, h.edges(keys=True))) == sorted(map(repr, g.edges(keys=True)))


@pytest.mark.parametrize("cls", [MultiGraph, MultiDiGraph])
def test_saved_rows_of_any_shape(cls):
    g = cls([("a", "b"), ("a", "c"), ("c", "a")])
    state = g.__getstate__()
    names = [k for k in state if k.endswith("_rows")]
    rows = state[names[-1]]

    class Mutating(list):
        """A row whose iteration empties the outer list that holds it."""
        def __iter__(self):
            outer.clear()
            return iter(list.__iter__(self))

    class Sub(list):
        pass

    for shaped in ([tuple(r) for r in rows], Sub([(r[0], Sub(r[1])) for r in rows])):
        h = cls.__new__(cls)
        h.__setstate__(dict(state, **{names[-1]: shaped}))
        assert h.__getstate__()[names[-1]] == rows
    outer = [Mutating(r) for r in rows]
    h = cls.__new__(cls)
    h.__setstate__(dict(state, **{names[-1]: outer}))
    assert h.__getstate__()[names[-1]] == rows
    for bad in (["ab"], [("a",)], [("a", ["b"], 3)], [("a", "bc")], [(1, ["b"])], [("a", [2])], 5):
        h = cls.__new__(cls)
        with pytest.raises(TypeError):
            h.__setstate__(dict(state, **{names[-1]: bad}))



def batch_added(cls):
    g = cls()
    g.add_edges_from([(1, 2), (1, 2, {"c": 3}), (2, 2)], w=1)
    return g


@pytest.mark.parametrize("cls", [MultiGraph, MultiDiGraph])
@pytest.mark.parametrize("build", [
    lambda cls: pickle.loads(pickle.dumps(cls([(1, 2, {"w": 1}), (1, 2, {"a": 2.5, "b": "x"}), (2, 3)]))),
    lambda cls: pickle.loads(pickle.dumps(cls([("a", "b", 7, {"w": 1}), ("b", "b", {"z": 0})]))),
    lambda cls: cls([(1, 2, "k", {"w": 1}), (1, 2, {"a": 2.5, "b": "x"}), (2, 3)]),
    batch_added,
], ids=["restored-int", "restored-str", "constructor", "add_edges_from"])
def test_view_copies_hold_attributes_kept_only_in_the_store(cls, build):
    # Edges whose attributes no live dict holds yet: a copy of a key-dict or
    # atlas view reads them from the store.
    ref = build(cls)
    want = {u: {v: {k: dict(d) for k, d in kd.items()} for v, kd in ref.adj[u].items()} for u in ref}
    g = build(cls)
    for u in g:
        assert g[u].copy() == want[u]
        for v in g[u]:
            c = g[u][v].copy()
            assert c == want[u][v]
            for k, d in c.items():
                d["extra"] = 1
                assert "extra" not in g[u][v][k]


def reordered(rows, orders):
    """Saved orders applied to rows {node key: [neighbour keys]}, one after the
    other: the listed neighbours of the row first, in list order, then the
    row's others in their previous order; names of no node or no neighbour
    are passed over."""
    rows = {k: list(v) for k, v in rows.items()}
    for node, order in orders:
        if node not in rows:
            continue
        row = rows[node]
        first = [x for i, x in enumerate(order) if x in row and x not in order[:i]]
        rows[node] = first + [x for x in row if x not in first]
    return rows


@pytest.mark.parametrize("cls", [MultiGraph, MultiDiGraph])
@pytest.mark.parametrize("seed", range(4))
def test_saved_row_orders_of_any_content(cls, seed):
    # Orders that list too few or too many names, names of no node, nodes
    # listed twice or not at all, in shuffled sequence: each row ends as the
    # orders applied one after the other to the rows the edges left.
    rng = random.Random(seed)
    g = random_multigraph(cls, rng.choice(["int", "str", "mixed"]), seed)
    state = g.__getstate__()
    sides = ["adj_rows"] if cls is MultiGraph else ["succ_rows", "pred_rows"]
    plain = cls.__new__(cls)
    plain.__setstate__({k: v for k, v in state.items() if k not in sides})
    keys = [k for k, _ in state[sides[0]]]
    for side in sides:
        orders = [(k, list(names)) for k, names in state[side]]
        rng.shuffle(orders)
        orders = orders[: len(orders) * 2 // 3] + rng.sample(orders, 5)
        for _, names in orders:
            rng.shuffle(names)
            del names[rng.randrange(len(names) + 1):]
            names.append(rng.choice(keys))
            names.insert(0, "no-such-node")
        orders.append(("no-such-node", keys[:3]))
        state[side] = orders
    h = cls.__new__(cls)
    h.__setstate__(state)
    for side in sides:
        before = dict(plain.__getstate__()[side])
        assert h.__getstate__()[side] == list(reordered(before, state[side]).items())


@pytest.mark.parametrize("cls", [MultiGraph, MultiDiGraph])
@pytest.mark.parametrize("shape", ["saved", "stops-half-way", "rows-in-tuples", "rows-refused"])
def test_edges_in_a_list_restore_as_item_by_item(cls, shape):
    # A list of edges may be restored as one run (its rows built in their
    # saved orders at once); the same edges in a tuple go item by item. Both
    # leave the same graph, records, counters and rows, also when the run
    # stops half-way (an attribute dict out of the store's order), when the
    # saved rows have another shape, and when they are refused after the
    # edges are in.
    rng = random.Random(5)
    g = cls([(rng.randrange(40), rng.randrange(40)) for _ in range(300)] + [(7, 7), (7, 7)])
    state = pickle.loads(pickle.dumps(g.__getstate__()))
    sides = [k for k in state if k.endswith("_rows")]
    if shape == "stops-half-way":
        u, v, k, _ = state["edges"][150]
        state["edges"][150] = (u, v, k, {"b": 1, "a": 2})
    if shape == "rows-in-tuples":
        state.update({side: tuple(state[side]) for side in sides})
    if shape == "rows-refused":
        state[sides[-1]] = [("1", ["2"], 3)]
    made = []
    for edges in (state["edges"], tuple(state["edges"])):
        h = cls.__new__(cls)
        if shape == "rows-refused":
            with pytest.raises(TypeError):
                h.__setstate__(dict(state, edges=edges))
            assert h.number_of_edges() == g.number_of_edges()
        else:
            h.__setstate__(dict(state, edges=edges))
        made.append(h)
    listed, by_item = made
    without_policy = lambda s: {k: v for k, v in s.items() if k != "runtime_policy"}
    assert without_policy(listed.__getstate__()) == without_policy(by_item.__getstate__())
    if shape in ("saved", "rows-in-tuples"):
        assert without_policy(listed.__getstate__()) == without_policy(g.__getstate__())
    assert records(listed) == records(by_item)
    assert (listed.nodes_seq, listed.edges_seq) == (by_item.nodes_seq, by_item.edges_seq)
    assert content(listed) == content(by_item)


def altered_state(cls, seed):
    """A small random multigraph's state with one alteration: edges shuffled or
    repeated, a key that is not the pair's next one (or no u64 at all), an
    endpoint or attribute dict the short route refuses, rows shuffled and
    listed twice."""
    rng = random.Random(seed)
    n = rng.randrange(1, 12)
    g = cls([(rng.randrange(n), rng.randrange(n)) for _ in range(rng.randrange(40))])
    g.add_edge(rng.randrange(n), rng.randrange(n), key=rng.choice([0, 1, 5, "k"]), w=rng.random())
    state = pickle.loads(pickle.dumps(g.__getstate__()))
    edges = state["edges"]
    change = seed % 6
    if change == 1:
        rng.shuffle(edges)
    elif change == 2 and edges:
        edges.append(rng.choice(edges))
    elif change == 3 and edges:
        i = rng.randrange(len(edges))
        u, v, _, d = edges[i]
        edges[i] = (u, v, rng.choice([7, 2**64 - 1, -1, True]), d)
    elif change == 4 and edges:
        i = rng.randrange(len(edges))
        u, v, k, _ = edges[i]
        edges[i] = (u, rng.choice([v, 99, "x"]), k, rng.choice([{"__vko_incompatible_x": 1}, {"b": 1, "a": 2}]))
    elif change == 5:
        for side in (k for k in state if k.endswith("_rows")):
            rng.shuffle(state[side])
            for _, names in state[side]:
                rng.shuffle(names)
            if state[side]:
                state[side].append(state[side][0])
    return state


@pytest.mark.parametrize("cls", [MultiGraph, MultiDiGraph])
def test_altered_states_restore_from_a_list_as_item_by_item(cls):
    without_policy = lambda s: {k: v for k, v in s.items() if k != "runtime_policy"}
    for seed in range(120):
        state = altered_state(cls, seed)
        made = []
        for edges in (state["edges"], tuple(state["edges"])):
            h = cls.__new__(cls)
            try:
                h.__setstate__(dict(state, edges=edges))
                error = None
            except Exception as e:  # the same refusal either way
                error = (type(e), str(e))
            made.append((error, without_policy(h.__getstate__()), records(h), h.nodes_seq, h.edges_seq,
                         content(h)))
        assert made[0] == made[1], seed
