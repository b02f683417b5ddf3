"""Paths with a fast form against an independent form of the same result, on
seeded random graphs (int, str and mixed nodes, self-loops, display
overrides, the lazy int range, removals in between): the walks that hand out
node objects against an oracle built from the pickled state, the pickled
state's replay and the weighted insertion against single insertion."""
import random

import pytest

import quorbel_plexanth._vko as vko

Graph = vko.Graph


def random_graph(seed, kind):
    rng = random.Random(seed)
    g = Graph()
    if kind == "lazy":
        g._fast_add_int_nodes_range_stop(12)
    if kind in ("int", "lazy"):
        pool = list(range(15)) + [1.0, True]
    elif kind == "str":
        pool = [f"s{i}" for i in range(15)]
    else:
        pool = list(range(6)) + ["a", "b", (1, 2), 2.5, 1.0, frozenset({3})]
    for _ in range(60):
        op = rng.random()
        u, v = rng.choice(pool), rng.choice(pool)
        if op < 0.5:
            g.add_edge(u, v, w=rng.choice([1, 2.5, "x"]))
        elif op < 0.6:
            g.add_edge(u, u)
        elif op < 0.7:
            g.add_node(u, c=rng.randint(0, 3))
        elif op < 0.8 and g.has_edge(u, v):
            g.remove_edge(u, v)
        elif op < 0.88 and u in g:
            g.remove_node(u)
        elif op < 0.95:
            g.add_edges_from([(u, v), (v, rng.choice(pool))])
        else:
            list(g.adjacency())  # caches built in between
    return g


def oracle(g):
    state = g.__getstate__()
    display = [n for n, _ in state["nodes"]]
    keys = [k for k, _ in state["adj_rows"]]
    index = {k: i for i, k in enumerate(keys)}
    rows = [[index[v] for v in row] for _, row in state["adj_rows"]]
    overrides = {(u, v): obj for u, v, obj in state.get("adj_py_keys", [])}

    def shown(i, j):
        return overrides.get((keys[i], keys[j]), display[j])

    return display, keys, rows, shown


def same(a, b):
    return repr(a) == repr(b) and [type(x) for x in flatten(a)] == [type(x) for x in flatten(b)]


def flatten(x):
    if isinstance(x, (list, tuple)):
        for y in x:
            yield from flatten(y)
    elif isinstance(x, dict):
        for k, v in x.items():
            yield from flatten(k)
            yield from flatten(v)
    else:
        yield x


CASES = [(seed, kind) for kind in ("int", "lazy", "str", "mixed") for seed in range(6)]


@pytest.mark.parametrize("seed, kind", CASES)
@pytest.mark.parametrize("part", ["all", "half"])
@pytest.mark.parametrize("with_data", [False, True])
def test_edge_listing(seed, kind, part, with_data):
    g = random_graph(seed, kind)
    display, keys, rows, _ = oracle(g)
    nodes = list(g)
    nbunch = nodes if part == "all" else nodes[::3]
    sources = [display.index(n) if n in display else None for n in nbunch]
    expected, seen = [], set()
    for i in sources:
        if i is None:
            continue
        for j in rows[i]:
            if j in seen:
                continue
            d = g.get_edge_data(display[i], display[j]) if with_data else None
            expected.append((display[i], display[j], d))
        seen.add(i)
    got = vko.edges_nbunch_data(g, nbunch, with_data)
    assert same(got, expected)


@pytest.mark.parametrize("seed, kind", CASES)
def test_adjacency_walks(seed, kind):
    g = random_graph(seed, kind)
    display, keys, rows, shown = oracle(g)
    expected = [(display[i], [shown(i, j) for j in row]) for i, row in enumerate(rows)]
    assert same(g.adjacency(), expected)
    assert same(g._native_adjacency_keys(), expected)
    for _ in range(3):  # one by one: later rounds read the display tuple
        assert same([(n, g.neighbors(n)) for n in display], expected)
    as_dict = g._native_adjacency_dict()
    assert same(list(as_dict), display)
    for i, row in enumerate(rows):
        assert same(list(as_dict[display[i]]), [display[j] for j in row])
    lines = g._native_generate_adjlist_lines(" ")
    expected_lines, seen = [], set()
    for i, row in enumerate(rows):
        parts = [str(display[i])] + [str(shown(i, j)) for j in row if j not in seen]
        seen.add(i)
        expected_lines.append(" ".join(parts))
    assert list(lines) == expected_lines


@pytest.mark.parametrize("seed, kind", CASES)
def test_weighted_degree_pairs(seed, kind):
    g = random_graph(seed, kind)
    display, *_ = oracle(g)
    got = g._native_weighted_degree("c")
    assert same([n for n, _ in got], display)


# ---------------------------------------------------------------------------
# Pickling: the state and its replay


def without_policy(state):
    return {k: v for k, v in state.items() if k != "runtime_policy"}


def restored_from(state):
    g = Graph.__new__(Graph)
    g.__setstate__(state)
    return g


def records(g):
    return [{k: v for k, v in r.items() if k != "ts_unix_ms"} for r in g.decision_records()]


@pytest.mark.parametrize("seed, kind", CASES)
def test_state_round_trip_is_exact(seed, kind):
    import pickle

    g = random_graph(seed, kind)
    state = g.__getstate__()
    h = restored_from(state)
    again = h.__getstate__()
    assert pickle.dumps(without_policy(again), 5) == pickle.dumps(without_policy(state), 5)
    assert same(list(h), list(g))
    assert same(h.adjacency(), g.adjacency())


@pytest.mark.parametrize("seed, kind", CASES)
def test_edge_replay_matches_single_insertion(seed, kind):
    g = random_graph(seed, kind)
    state = g.__getstate__()
    restored = restored_from(state)
    single = restored_from({k: v for k, v in state.items() if k not in ("edges", "adj_rows", "adj_py_keys")})
    for u, v, d in state["edges"]:
        single.add_edge(u, v, **d)
    assert records(restored) == records(single)
    assert (restored.nodes_seq, restored.edges_seq) == (single.nodes_seq, single.edges_seq)
    for u, v, d in state["edges"]:
        assert restored.get_edge_data(u, v) == single.get_edge_data(u, v) == d


@pytest.mark.parametrize("seed, kind", CASES)
def test_weighted_insertion_matches_single_insertion(seed, kind):
    rng = random.Random(seed)
    base = random_graph(seed, kind)
    pool = list(base)[:10] + [100, "z", 2.0]
    triples = [(rng.choice(pool), rng.choice(pool), rng.random()) for _ in range(20)]
    triples += [[1, 2, 3], (5, 5, 1)]
    weighted, single = (restored_from(base.__getstate__()) for _ in range(2))
    for g in (weighted, single):
        list(g.adjacency())  # held rows are patched by both paths
    weighted.add_weighted_edges_from(triples, weight="q")
    for u, v, w in triples:
        single.add_edge(u, v, q=w)
    assert records(weighted) == records(single)
    assert (weighted.nodes_seq, weighted.edges_seq) == (single.nodes_seq, single.edges_seq + 1)
    assert repr(without_policy(weighted.__getstate__())) == repr(without_policy(single.__getstate__()))


@pytest.mark.parametrize("seed, kind", CASES)
def test_copy_gives_every_node_its_object(seed, kind):
    g = random_graph(seed, kind)
    c = g.copy()
    assert same(list(c), list(g)) and c == g
    # Every node holds its display object in the copy (the lazy range ends).
    assert c._native_adjlist_canonical_body_safe() is (len(c) == 0)
    c.add_edge(5.0, 3)
    assert same(list(c)[: len(g)], list(g))


def override_graph(seed):
    """Many adjacency overrides: edges given under objects equal to other
    nodes' display objects (1.0 and True for 1, an int subclass for 2)."""
    from enum import IntEnum

    class E(IntEnum):
        two = 2

    rng = random.Random(seed)
    g = Graph()
    g.add_nodes_from(range(8))
    aliases = [1, 1.0, True, 2, E.two, 3, 4, 5, 6, 7, 0, 0.0]
    for _ in range(30):
        g.add_edge(rng.choice(aliases), rng.choice(aliases))
    return g, rng


@pytest.mark.parametrize("seed", range(12))
def test_remove_node_drops_exactly_its_overrides_in_order(seed):
    g, rng = override_graph(seed)
    while len(g):
        state = g.__getstate__()
        keys = [k for k, _ in state["adj_rows"]]
        i = rng.randrange(len(keys))
        k = keys[i]
        before = state.get("adj_py_keys", [])
        g.remove_node(list(g)[i])
        expected = [e for e in before if k not in (e[0], e[1])]
        assert repr(g.__getstate__().get("adj_py_keys", [])) == repr(expected)
        assert_rows_symmetric(g)


def assert_rows_symmetric(g):
    rows = {k: row for k, row in g.__getstate__()["adj_rows"]}
    for u, row in rows.items():
        for v in row:
            assert u in rows[v]


@pytest.mark.parametrize("enabled", [True, False])
def test_bulk_paths_leave_the_collector_as_they_found_it(enabled):
    import gc

    g = random_graph(1, "mixed")
    bad = dict(g.__getstate__(), nodes=[([1], {})])
    was = gc.isenabled()
    (gc.enable if enabled else gc.disable)()
    try:
        for call in (g.__getstate__, lambda: restored_from(g.__getstate__()), g.adjacency,
                     g._native_adjacency_dict, lambda: vko.edges_nbunch_data(g, list(g), True)):
            call()
            assert gc.isenabled() is enabled
        g.add_weighted_edges_from([(1, 2, 0.5)])
        assert gc.isenabled() is enabled
        with pytest.raises(TypeError):
            restored_from(bad)
        with pytest.raises(ValueError):
            g.add_weighted_edges_from([(1, None, 0.5)])
        assert gc.isenabled() is enabled
    finally:
        (gc.enable if was else gc.disable)()


@pytest.mark.parametrize("seed, kind", CASES[::3])
def test_state_with_edges_to_unlisted_nodes_replays_as_single_insertion(seed, kind):
    g = random_graph(seed, kind)
    state = g.__getstate__()
    if not state["nodes"]:
        return
    # The first listed node is left out: its edges create it on the way.
    partial = dict(state, nodes=state["nodes"][1:])
    partial.pop("adj_rows")
    partial.pop("adj_py_keys", None)
    restored = restored_from(partial)
    single = restored_from({k: v for k, v in partial.items() if k != "edges"})
    for u, v, d in state["edges"]:
        single.add_edge(u, v, **d)
    assert records(restored) == records(single)
    assert (restored.nodes_seq, restored.edges_seq) == (single.nodes_seq, single.edges_seq)
    assert repr(without_policy(restored.__getstate__())) == repr(without_policy(single.__getstate__()))


def test_neighbors_follow_changes_after_the_display_tuple_is_built():
    g = Graph([(i, i + 1) for i in range(20)])
    for _ in range(3):
        for n in range(21):
            g.neighbors(n)
    g.add_edge(3, 1.0)  # an override between existing nodes
    g.add_edge(3, "new")
    assert same(g.neighbors(3), [2, 4, 1.0, "new"])
    g.remove_node(4)
    assert same(g.neighbors(3), [2, 1.0, "new"])
    assert same(g.neighbors(1), [0, 2, 3])
