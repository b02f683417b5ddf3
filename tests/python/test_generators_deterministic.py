import pickle
import threading

import pytest

import quorbel_plexanth._vko as vko

STRICT_TEXT = 'FailClosed {{ operation: "{op}", reason: "n={n} exceeds max_allowed={limit}" }}'
LADDER_TEXT = ('FailClosed { operation: "circular_ladder_graph", '
               'reason: "n must be at least 2 for circular_ladder_graph" }')


@pytest.fixture(autouse=True)
def restore_modes():
    yield
    vko.set_thread_compatibility_mode(None)
    vko.set_compatibility_mode("strict")


def rows(g):
    return {u: list(g.neighbors(u)) for u in g.nodes()}


def rationale_records(g):
    return [{k: r[k] for k in ("operation", "action", "incompatibility_probability", "rationale", "mode")}
            for r in vko.decision_records(g)]


# (call, nodes, edges in order, rows to check)
SHAPES = [
    (lambda: vko.path_graph(0), 0, [], {}),
    (lambda: vko.path_graph(1), 1, [], {0: []}),
    (lambda: vko.path_graph(3), 3, [(0, 1), (1, 2)], {1: [0, 2]}),
    (lambda: vko.star_graph(0), 1, [], {0: []}),
    (lambda: vko.star_graph(3), 4, [(0, 1), (0, 2), (0, 3)], {0: [1, 2, 3], 3: [0]}),
    (lambda: vko.cycle_graph(1), 1, [(0, 0)], {0: [0]}),
    (lambda: vko.cycle_graph(2), 2, [(0, 1)], {0: [1], 1: [0]}),
    (lambda: vko.cycle_graph(3), 3, [(0, 1), (0, 2), (1, 2)], {0: [1, 2], 2: [1, 0]}),
    (lambda: vko.empty_graph(), 0, [], {}),
    (lambda: vko.empty_graph(5), 5, [], {4: []}),
    (lambda: vko.empty_graph(True), 1, [], {0: []}),
    (lambda: vko.complete_graph(0), 0, [], {}),
    (lambda: vko.complete_graph(1), 1, [], {0: []}),
    (lambda: vko.complete_graph(4), 4, [(0, 1), (0, 2), (0, 3), (1, 2), (1, 3), (2, 3)], {2: [0, 1, 3]}),
    (lambda: vko.circular_ladder_graph_native(2), 4, None, {0: [1, 2], 1: [0, 3], 2: [3, 0], 3: [2, 1]}),
    (lambda: vko.circular_ladder_graph_native(3), 6, None,
     {0: [1, 3, 2], 2: [1, 5, 0], 3: [4, 0, 5], 5: [4, 2, 3]}),
    (lambda: vko.path_graph(True), 1, [], {0: []}),
]


@pytest.mark.parametrize("call, n, edges, some_rows", SHAPES)
def test_nodes_edges_and_rows(call, n, edges, some_rows):
    g = call()
    nodes = list(g.nodes())
    assert nodes == list(range(n))
    assert all(type(u) is int for u in nodes)
    if edges is not None:
        assert list(g.edges()) == edges
    got = rows(g)
    for u, row in some_rows.items():
        assert got[u] == row
    assert all(g.nodes[u] == {} for u in nodes)
    assert all(d == {} for _, _, d in g.edges(data=True))


def test_ladder_edge_counts_and_rungs():
    for n in (2, 3, 7):
        g = vko.circular_ladder_graph_native(n)
        assert g.number_of_nodes() == 2 * n
        assert g.number_of_edges() == (3 * n if n > 2 else 4)
        assert all(g.has_edge(i, n + i) for i in range(n))
        assert g.has_edge(0, n - 1) and g.has_edge(n, 2 * n - 1)


def test_results_are_ordinary_graphs():
    g = vko.path_graph(4)
    g.add_edge(3, 4)
    g.remove_node(0)
    g.add_node("a")
    assert list(g.nodes()) == [1, 2, 3, 4, "a"]
    assert list(g.edges()) == [(1, 2), (2, 3), (3, 4)]
    assert vko.complete_graph(12).has_edge(10, 9)


RECORDS = [
    (lambda: vko.path_graph(3), "path_graph", "generated path graph with n=3", 0.03),
    (lambda: vko.star_graph(3), "star_graph", "generated star graph with spokes=3", 0.03),
    (lambda: vko.cycle_graph(2), "cycle_graph", "generated cycle graph with n=2", 0.03),
    (lambda: vko.empty_graph(4), "empty_graph", "generated empty graph with n=4", 0.02),
    (lambda: vko.complete_graph(5), "complete_graph", "generated complete graph with n=5", 0.05),
    (lambda: vko.circular_ladder_graph_native(3), "circular_ladder_graph",
     "generated circular ladder graph with n=3", 0.03),
]


@pytest.mark.parametrize("call, op, message, p", RECORDS)
def test_one_rationale_record(call, op, message, p):
    records = vko.decision_records(call())
    assert len(records) == 1
    r = records[0]
    assert (r["operation"], r["action"], r["incompatibility_probability"], r["rationale"], r["mode"]) == (
        op, "allow", p, message, "strict")
    assert [(e["signal"], e["observed_value"], e["log_likelihood_ratio"]) for e in r["evidence"]] == [
        ("generator_rationale", message, -1.0)]


LIMITS = [
    (vko.path_graph, "path_graph", 100000),
    (vko.cycle_graph, "cycle_graph", 100000),
    (vko.empty_graph, "empty_graph", 100000),
    (vko.star_graph, "star_graph", 99999),
    (vko.complete_graph, "complete_graph", 2000),
    (vko.circular_ladder_graph_native, "circular_ladder_graph", 50000),
]


@pytest.mark.parametrize("fn, op, limit", LIMITS)
def test_strict_refuses_above_the_limit(fn, op, limit):
    with pytest.raises(ValueError) as info:
        fn(limit + 1)
    assert str(info.value) == STRICT_TEXT.format(op=op, n=limit + 1, limit=limit)
    with pytest.raises(ValueError) as info:
        fn(2**64 - 1)
    assert str(info.value) == STRICT_TEXT.format(op=op, n=2**64 - 1, limit=limit)


def test_limits_are_inclusive():
    assert vko.star_graph(99999).number_of_nodes() == 100000
    assert vko.path_graph(100000).number_of_edges() == 99999


def hardened_clamp(set_mode):
    set_mode("hardened")
    g = vko.complete_graph(2001)
    assert g.number_of_nodes() == 2000
    return rationale_records(g)


@pytest.mark.parametrize("setter", ["set_compatibility_mode", "set_thread_compatibility_mode"])
def test_hardened_clamp_record_comes_first(setter):
    records = hardened_clamp(getattr(vko, setter))
    assert records == [
        {"operation": "complete_graph", "action": "full_validate", "incompatibility_probability": 0.65,
         "rationale": "complete_graph received n=2001; clamped to 2000 in hardened mode", "mode": "hardened"},
        {"operation": "complete_graph", "action": "allow", "incompatibility_probability": 0.05,
         "rationale": "generated complete graph with n=2000", "mode": "hardened"},
    ]
    ev = vko.decision_records(vko.path_graph(100001))[0]["evidence"][0]
    assert ev["log_likelihood_ratio"] == 2.0


def test_thread_override_wins_both_ways():
    vko.set_compatibility_mode("hardened")
    vko.set_thread_compatibility_mode("strict")
    with pytest.raises(ValueError):
        vko.star_graph(100000)
    vko.set_compatibility_mode("strict")
    vko.set_thread_compatibility_mode("hardened")
    assert vko.star_graph(100000).number_of_nodes() == 100000
    # Another thread sees the process mode only.
    out = {}
    t = threading.Thread(target=lambda: out.setdefault("g", vko.path_graph(3)))
    t.start()
    t.join()
    assert rationale_records(out["g"])[0]["mode"] == "strict"


@pytest.mark.parametrize("mode", ["strict", "hardened"])
@pytest.mark.parametrize("n", [0, 1])
def test_circular_ladder_refuses_small_rings_in_both_modes(mode, n):
    vko.set_compatibility_mode(mode)
    with pytest.raises(ValueError) as info:
        vko.circular_ladder_graph_native(n)
    assert str(info.value) == LADDER_TEXT


@pytest.mark.parametrize("fn", [f for f, _, _ in LIMITS])
def test_argument_conversion(fn):
    with pytest.raises(TypeError, match="argument 'n'"):
        fn(None)
    with pytest.raises(TypeError, match="argument 'n'"):
        fn(2.0)
    with pytest.raises(OverflowError):
        fn(-1)
    with pytest.raises(OverflowError):
        fn(2**64)



def graph_of_range(n):
    g = vko.Graph()
    g.add_nodes_from(range(n))
    return g


# Stores of int nodes 0..n-1 filed by value: sizes around the fills' look-ahead
# and across digit counts. Every node must be found again by its int, and no
# other key may answer.
@pytest.mark.parametrize("make, edges", [
    (vko.empty_graph, lambda n: []),
    (graph_of_range, lambda n: []),
    (vko.path_graph, lambda n: [(i, i + 1) for i in range(n - 1)]),
    (vko.star_graph, None),
])
@pytest.mark.parametrize("n", [1, 9, 31, 33, 63, 65, 101, 1001, 10001])
def test_int_node_fills_find_every_node(make, edges, n):
    g = make(n)
    count = n + 1 if make is vko.star_graph else n
    assert list(g) == list(range(count))
    assert all(i in g for i in range(count))
    assert count not in g and -1 not in g and "0" not in g
    want = [(0, i) for i in range(1, count)] if edges is None else edges(n)
    assert list(g.edges()) == want
    assert all(g.has_edge(u, v) and g.has_edge(v, u) for u, v in want)
    h = vko.Graph()
    h.add_nodes_from(list(range(count)))
    h.add_edges_from(want)
    assert [list(g.neighbors(u)) for u in g] == [list(h.neighbors(u)) for u in h]


# A generated graph files its node names when first asked: whatever is asked
# first must see what the same nodes and edges added one by one give. Twelve
# nodes, so that the byte order of the names ("10" < "9") decides how GML
# writes the edges at 9, 10 and 11.
GENERATED_12 = [
    (lambda: vko.empty_graph(12), []),
    (lambda: vko.path_graph(12), [(i, i + 1) for i in range(11)]),
    (lambda: vko.star_graph(11), [(0, i) for i in range(1, 12)]),
    (lambda: vko.cycle_graph(12), [(i, (i + 1) % 12) for i in range(12)]),
    (lambda: vko.circular_ladder_graph_native(6),
     [(i, i + 1) for i in range(5)] + [(i, i + 1) for i in range(6, 11)] + [(i, i + 6) for i in range(6)]
     + [(0, 5), (6, 11)]),
]

FIRST_CALLS = [
    lambda g: None,
    lambda g: (10 in g, 12 in g, "10" in g),
    lambda g: (len(g), g.number_of_edges()),
    lambda g: list(g.neighbors(10)),
    lambda g: dict(g.degree()),
    lambda g: g.remove_node(10),
    lambda g: g.remove_nodes_from([0, 9, "x"]),
    lambda g: g.add_node("x"),
    lambda g: g.add_edge(11, 2),
    lambda g: g.add_edge(11, 12),
    lambda g: g.nodes[3].update(k=1),
    lambda g: sorted(g.subgraph([1, 9, 10, 11]).edges()),
    lambda g: list(g.copy().edges()),
    lambda g: (g.has_edge(10, 9), g.has_edge(3, 9), g.get_edge_data(11, 10), g.size()),
    lambda g: (list(g.edges(nbunch=[10])), g.degree(10)),
    lambda g: g.remove_edges_from([(10, 11), (1, 0), (3, 9)]),
    lambda g: g.add_edges_from([(2, 1), (3, 4), (11, 11), (4, 3), (0, 11)]),
    lambda g: g.clear_edges(),
]


def same_graph_state(g, tmp_path):
    path = tmp_path / "g.gml"
    vko.write_gml(g, str(path))
    return (list(g.nodes(data=True)), list(g.edges(data=True)),
            [list(g.neighbors(u)) for u in g], path.read_text())


def added_one_by_one(edges):
    h = vko.Graph()
    h.add_nodes_from(list(range(12)))
    h.add_edges_from(edges)
    return h


@pytest.mark.parametrize("make, edges", GENERATED_12)
@pytest.mark.parametrize("first", FIRST_CALLS)
def test_first_call_on_a_generated_graph(make, edges, first, tmp_path):
    g = make()
    h = added_one_by_one(edges)
    records = vko.decision_records(g)
    assert first(g) == first(h)
    assert same_graph_state(g, tmp_path) == same_graph_state(h, tmp_path)
    if first in FIRST_CALLS[1:5]:
        # Reading files the names and nothing else.
        assert vko.decision_records(g) == records


@pytest.mark.parametrize("make, edges", GENERATED_12)
def test_generated_graph_pickles_before_any_read(make, edges, tmp_path):
    g = pickle.loads(pickle.dumps(make()))
    h = pickle.loads(pickle.dumps(added_one_by_one(edges)))
    assert same_graph_state(g, tmp_path) == same_graph_state(h, tmp_path)
