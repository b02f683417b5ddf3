"""MultiDiGraph: runs of node removals (remove_node one at a time, and remove_nodes_from)
with reads and insertions between them, against a dict model and against a twin graph
read in full after every single removal. Some rounds hold node dicts, row dicts, key dicts
and edge dicts, so that the removals patch or drop those too; removed nodes come back.
"""
import pickle
import random

import pytest

import quorbel_plexanth._vko as vko
from graph_helpers import fails_for_memory, no_times, removal_rounds, removal_run_start, run_node
from mdg_model import Model


def arcs_with_data(model):
    return [(u, v, k, d) for u, row in model.succ.items() for v, kd in row.items() for k, d in kd.items()]


def read_whole(G):
    """Everything a removal could disturb, read through the public API."""
    return (
        list(G),
        list(G.edges(keys=True, data=True)),
        {u: list(G.successors(u)) for u in G},
        {u: {v: dict(kd) for v, kd in G.pred[u].items()} for u in G},
        list(G.out_degree),
        list(G.in_degree),
        list(G.degree),
    )


def records_and_counters(G):
    records = [{k: v for k, v in r.items() if k != "ts_unix_ms"} for r in G.decision_records()]
    return records, G.nodes_seq, G.edges_seq


def check(G, model):
    assert list(G) == list(model.succ)
    assert [type(n) for n in G] == [type(n) for n in model.succ]
    assert len(G) == len(model.succ)
    assert list(G.edges(keys=True, data=True)) == arcs_with_data(model)
    assert G.number_of_edges() == len(model.arcs())
    assert {u: list(G.successors(u)) for u in G} == {u: list(r) for u, r in model.succ.items()}
    assert {u: list(G.predecessors(u)) for u in G} == {u: list(r) for u, r in model.pred.items()}
    assert {u: {v: list(G[u][v]) for v in G[u]} for u in G} == {
        u: {v: list(kd) for v, kd in row.items()} for u, row in model.succ.items()
    }
    assert list(G.out_degree) == [(u, model.out_degree(u)) for u in model.succ]
    assert list(G.in_degree) == [(u, model.in_degree(u)) for u in model.succ]


def hold_mirrors(G, twin, model, rng):
    """Every node's dict, some successor rows, key dicts and edge dicts of G handed out
    (the twin gets the same writes), and a node iteration started."""
    nodes = list(model.succ)
    held = [d for _, d in G.nodes(data=True)]
    for i, u in enumerate(rng.sample(nodes, min(5, len(nodes)))):
        for g in (G, twin):
            g.nodes[u]["tag"] = i
    for u in rng.sample(nodes, min(6, len(nodes))):
        held.append(G[u])
        held.append(G.pred[u])
        for v in list(model.succ[u])[:2]:
            held.append(G[u][v])
            k = next(iter(model.succ[u][v]))
            held.append(G[u][v][k])
            for g in (G, twin):
                g[u][v][k]["seen"] = 1
            model.succ[u][v][k]["seen"] = 1
    it = iter(G)
    next(it, None)
    return held


@pytest.mark.parametrize("kind", ["int", "str", "mixed", "boxed"])
@pytest.mark.parametrize("seed", range(6))
def test_removal_runs_match_the_model_and_the_read_twin(kind, seed):
    rng = random.Random(seed)
    model = Model()
    n, pool, G, twin, add = removal_run_start(vko.MultiDiGraph, model, lambda u, v, key, data: model.add_edge(u, v, key, **data), kind, rng)
    for x in rng.sample(pool[:n], 3):
        add(x, x)
        add(x, x)
    held = hold_mirrors(G, twin, model, rng) if seed % 2 == 0 else []
    batch_share = 0.4 if seed % 3 == 0 else 0.0  # one at a time: the twin's records and counters

    def after_sample():
        for x in rng.sample(list(model.succ), min(4, len(model.succ))):
            assert list(G.successors(x)) == list(model.succ[x])
            assert list(G.predecessors(x)) == list(model.pred[x])
            assert G.degree[x] == model.out_degree(x) + model.in_degree(x)
            for v, kd in model.succ[x].items():
                for k, d in kd.items():
                    assert G[x][v][k] == d
        if not batch_share:
            assert records_and_counters(G) == records_and_counters(twin)

    def after_insertions():
        # After each round's insertions: the pool's last node joins alone.
        G.add_node(pool[-1])
        twin.add_node(pool[-1])
        model.add_node(pool[-1])

    for _ in removal_rounds(rng, G, twin, nodes_left=lambda: model.succ, forget=model.remove_node,
                            read_twin=read_whole, kind=kind, most=6, batch_share=batch_share, pool=pool, add=add,
                            after_sample=after_sample, after_insertions=after_insertions):
        check(G, model)
        assert read_whole(G) == read_whole(twin)
        assert no_times(pickle.dumps(G, 4)) == no_times(pickle.dumps(twin, 4))
        check(pickle.loads(pickle.dumps(G, 4)), model)
        assert read_whole(G.copy()) == read_whole(twin.copy())  # a copy walks its rows anew
    for obj in held:
        list(obj)  # still readable after their nodes or pairs went
    assert list(G.nodes(data=True)) == list(twin.nodes(data=True))
    assert no_times(pickle.dumps(G.copy(), 4)) == no_times(pickle.dumps(twin.copy(), 4))


def test_held_dicts_follow_the_graph_across_a_removal_run():
    # Successor rows, key dicts and node dicts held across a run of removals (no read between
    # them) show the graph when read after it.
    G = vko.MultiDiGraph([(i, (i * 7 + 3) % 40) for i in range(40)] + [(i, (i * 7 + 3) % 40) for i in range(0, 40, 3)])
    G.add_edge(5, 5)
    rows = {u: G[u] for u in G}
    keys = {(u, v): G[u][v] for u, v in G.edges()}
    node_dicts = {u: G.nodes[u] for u in G}
    gone = [5, 0, 39, 17, 23, 8]
    for x in gone:
        G.remove_node(x)
    for u, row in rows.items():
        if u in G:
            assert list(row) == list(G.successors(u))
    for (u, v), kd in keys.items():
        if G.has_edge(u, v):
            assert list(kd) == list(G[u][v])
    assert all(x not in G for x in gone)
    assert list(G) == [u for u in node_dicts if u not in gone]
    G.add_edge(5, 0)
    assert list(G)[-2:] == [5, 0]
    assert list(G.successors(5)) == [0]


@pytest.mark.parametrize("held", [False, True])
def test_failed_removal_leaves_the_graph_unchanged(held):
    # With Python's allocator failing from any point on, a removal after others (their
    # entries still marked) fails whole or succeeds whole; held rows show the graph.
    # (The store's own allocations failing: see the core tests.)
    testcapi = pytest.importorskip("_testcapi")
    warm = vko.MultiDiGraph([(0, 1)])
    warm.remove_node(0)  # the first removal sets up the logger
    for start in range(40):
        G = vko.MultiDiGraph([(i, (i * 7 + 3) % 400) for i in range(400)] + [(350, 350), (350, 351), (300, 350)])
        G.remove_node(10)
        G.remove_node(200)  # marks left by earlier removals
        rows = {}
        if held:
            G[350][351][0]["w"] = 1
            keys = G[350][351]
            rows = {u: G[u] for u in G}
            for row in rows.values():
                list(row)  # pin the row
        before = read_whole(G)
        failed = fails_for_memory(testcapi, start, lambda: G.remove_node(350))
        assert read_whole(G) == before if failed else 350 not in G
        for u, row in rows.items():
            if u in G:
                assert list(row) == list(G.successors(u)), u
        if held and failed:
            assert dict(keys) == {0: {"w": 1}}


@pytest.mark.parametrize("kind", ["int", "str", "mixed", "boxed"])
@pytest.mark.parametrize("seed", range(4))
def test_membership_between_removals(kind, seed):
    # Long runs of single removals, each followed by membership tests and counts (which
    # read the graph as the removals left it), now and then a read by position, a copy, a
    # pickle or a removed node coming back; the twin is read whole after every removal.
    rng = random.Random(1000 + seed)
    model = Model()
    n, pool, G, twin, add = removal_run_start(vko.MultiDiGraph, model, lambda u, v, key, data: model.add_edge(u, v, key, **data), kind, rng)
    gone = []
    for step in range(60):
        nodes = list(model.succ)
        if nodes and rng.random() < 0.7:
            x = rng.choice(nodes)
            for g in (G, twin):
                g.remove_node(x)
            read_whole(twin)
            model.remove_node(x)
            gone.append(x)
        asked = rng.sample(nodes, min(8, len(nodes))) + gone[-3:] + [run_node(kind, 10_000)]
        for x in asked:
            assert (x in G) == (x in model.succ), x
            assert G.has_node(x) == (x in model.succ), x
        assert len(G) == G.number_of_nodes() == len(model.succ)
        if model.succ and rng.random() < 0.3:
            x = rng.choice(list(model.succ))  # by name, then its counts by position
            assert G.degree[x] == model.out_degree(x) + model.in_degree(x)
            assert G.in_degree[x] == model.in_degree(x)
        roll = rng.random()
        if roll < 0.08:
            check(G, model)
        elif roll < 0.12:
            assert no_times(pickle.dumps(G, 4)) == no_times(pickle.dumps(twin, 4))
        elif roll < 0.16:
            C = G.copy()  # walks its rows anew, as the twin's copy does
            assert read_whole(C) == read_whole(twin.copy())
            assert list(C) == list(model.succ) and not any(y in C for y in gone)
        elif roll < 0.22 and gone:
            add(gone.pop(0), rng.choice(pool))  # comes back last
        if step % 10 == 9:
            assert records_and_counters(G) == records_and_counters(twin)
    check(G, model)
    assert read_whole(G) == read_whole(twin)
    assert no_times(pickle.dumps(G, 4)) == no_times(pickle.dumps(twin, 4))
