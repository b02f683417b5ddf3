"""A DiGraph built by add_weighted_edges_from from a list against the same arcs added one by one.

Every road to an arc's data must see the same thing on both graphs: the same dicts in the
same orders, the caller's weight objects, one live dict per arc whatever view hands it out,
the same copies, pickles, written texts and kernel results, and the same graph after edits.
"""
import io
import pickle
import random
import re
import subprocess
import sys
import threading

import pytest

import quorbel_plexanth as qp
import quorbel_plexanth._vko as vko
from graph_helpers import refusing_self_loops
from test_graph_build_paths import records


def arcs(n, m, seed, loops=0.0, repeats=0, weights="float", node=int):
    """m seeded rows over n nodes: distinct arcs (an arc and its reverse are two), a share of
    self-loops, then `repeats` arcs met again with new weights."""
    rng = random.Random(seed)
    seen, out = set(), []
    make_weight = {
        "float": lambda i: rng.random(),
        "int": lambda i: rng.randint(1, 100),
        "mixed": lambda i: rng.choice([rng.random(), rng.randint(-5, 5), True, -0.0, 2**62, 1e300, "heavy"]),
    }[weights]
    while len(out) < m:
        a = rng.randrange(n)
        b = a if rng.random() < loops else rng.randrange(n)
        if (a == b and not loops) or (a, b) in seen:
            continue
        seen.add((a, b))
        out.append((node(a), node(b), make_weight(len(out))))
    for u, v, _ in rng.sample(out, repeats):
        out.append((u, v, make_weight(len(out))))
    return out


def fresh_int(i):
    return int(str(i + 7))  # a new int object per call


SHAPES = {
    "float": arcs(3000, 9000, 1),                                 # the fresh int path
    "int capacities": arcs(2000, 6000, 2, weights="int"),
    "self-loops": arcs(500, 5000, 3, loops=0.05),
    "repeated arcs": arcs(800, 5000, 4, repeats=300),            # the later weight wins
    "mixed weights": arcs(900, 4500, 5, weights="mixed"),
    "fresh int objects": arcs(1500, 5000, 6, node=fresh_int),
    "str nodes": arcs(1000, 5000, 7, node=lambda i: f"n{i}"),    # the store's whole batch
    "small batch": arcs(30, 20, 8, loops=0.1),
}


def one_by_one(triples, weight):
    g = vko.DiGraph()
    for u, v, w in triples:
        g.add_edge(u, v, **{weight: w})
    return g


def batched(triples, weight, into=None):
    g = vko.DiGraph() if into is None else into
    g.add_weighted_edges_from(triples, weight=weight)
    return g


def seen(g, weight):
    """What the roads to the arcs' data show, with the objects' identities."""
    nodes = list(g)
    out = {
        "nodes": [(repr(n), id(n)) for n in nodes],
        "edges": [(repr(u), repr(v), dict(d), id(d.get(weight))) for u, v, d in g.edges(data=True)],
        "succ": [[(repr(k), dict(d)) for k, d in g.succ[n].items()] for n in nodes],
        "pred": [[(repr(k), dict(d)) for k, d in g.pred[n].items()] for n in nodes],
        "records": records(g),
        "pickled": re.sub(rb'"ts_unix_ms":[0-9]+', b"", pickle.dumps(g)),
        "node_link": qp.node_link_data(g),
    }
    text = io.BytesIO()
    qp.write_edgelist(g, text)
    out["edgelist"] = text.getvalue()
    return out


def numeric(triples):
    return all(type(w) in (int, float, bool) for _, _, w in triples)


@pytest.mark.parametrize("shape", list(SHAPES))
@pytest.mark.parametrize("weight", ["weight", "capacity"])
def test_every_road_sees_what_single_insertions_leave(shape, weight):
    triples = SHAPES[shape]
    fast, slow = batched(triples, weight), one_by_one(triples, weight)
    assert seen(fast, weight) == seen(slow, weight)
    # A node step per row that made a node, an edge step per row and one for the call.
    assert (fast.nodes_seq, fast.edges_seq) == (slow.nodes_seq, slow.edges_seq + 1)
    last = {(u, v): w for u, v, w in triples}
    for u, v, d in fast.edges(data=True):
        assert d[weight] is last[(u, v)]
        # One live dict per arc, whichever view hands it out.
        assert fast[u][v] is d
        assert fast.succ[u][v] is d and fast.pred[v][u] is d and fast.adj[u][v] is d
        assert fast.get_edge_data(u, v) is d
        assert fast.edges[u, v] is d
    for make in (lambda g: g.copy(), lambda g: pickle.loads(pickle.dumps(g)), lambda g: g.reverse(),
                 lambda g: g.subgraph(list(g)[::3]).copy(), lambda g: g.to_undirected()):
        a, b = make(fast), make(slow)
        assert [(u, v, dict(d)) for u, v, d in a.edges(data=True)] == [
            (u, v, dict(d)) for u, v, d in b.edges(data=True)]
    if numeric(triples):
        source = next(iter(fast))
        assert qp.single_source_dijkstra_path_length(fast, source, weight=weight) == \
            qp.single_source_dijkstra_path_length(slow, source, weight=weight)
        target = list(fast)[-1]
        assert qp.maximum_flow_value(fast, source, target, capacity=weight) == \
            qp.maximum_flow_value(slow, source, target, capacity=weight)


@pytest.mark.parametrize("shape", ["float", "self-loops", "str nodes"])
def test_edits_after_the_batch_land_alike(shape):
    triples = SHAPES[shape]
    fast, slow = batched(triples, "weight"), one_by_one(triples, "weight")
    nodes = list(fast)
    held = {}
    for g in (fast, slow):
        u, v, _ = triples[5]
        d = g[u][v]  # a dict the caller holds stays the graph's own
        d["weight"] = 1000.0
        d["extra"] = "x"
        held[id(g)] = d
        x, y, _ = triples[9]
        g.remove_edge(x, y)
        g.remove_node(nodes[len(nodes) // 2])
        g.add_edge(nodes[0], "new", weight=2.5)
        g.add_weighted_edges_from([(nodes[1], nodes[2], 7.0)] * 9)
    u, v, _ = triples[5]
    assert fast[u][v] is held[id(fast)]
    assert fast[u][v]["weight"] == 1000.0
    assert seen(fast, "weight") == seen(slow, "weight")
    source = nodes[0]
    assert qp.single_source_dijkstra_path_length(fast, source) == qp.single_source_dijkstra_path_length(slow, source)


@pytest.mark.parametrize("start", ["nodes only", "arcs", "removed"])
def test_a_batch_into_a_graph_that_holds_something(start):
    first = arcs(50, 80, 9)
    triples = arcs(60, 3000, 10, repeats=100)

    def prepared():
        g = vko.DiGraph()
        if start == "nodes only":
            g.add_nodes_from(range(0, 60, 4))
        else:
            for u, v, w in first:
                g.add_edge(u, v, weight=w, other=1)
        if start == "removed":
            g.remove_nodes_from(range(0, 60, 7))
        return g

    fast = batched(triples, "weight", prepared())
    slow = prepared()
    for u, v, w in triples:
        slow.add_edge(u, v, weight=w)
    assert seen(fast, "weight") == seen(slow, "weight")


@pytest.mark.parametrize("shape", ["float", "self-loops", "repeated arcs"])
def test_a_policy_refusing_self_loops_stops_both_alike(shape):
    triples = SHAPES[shape]
    fast, slow = refusing_self_loops(vko.DiGraph()), refusing_self_loops(vko.DiGraph())
    outcome = []
    for g, rows in ((fast, triples), (slow, iter(triples))):
        try:
            g.add_weighted_edges_from(rows)
            outcome.append(None)
        except Exception as e:
            outcome.append((type(e), str(e)))
    assert outcome[0] == outcome[1]
    assert (outcome[0] is not None) == any(u == v for u, v, _ in triples)
    assert seen(fast, "weight") == seen(slow, "weight")


def test_readers_on_other_threads_while_batches_build():
    # Batches into new graphs while other threads read them: a reader sees a
    # graph before or after a batch (or is told that it is being changed),
    # never a part of one.
    triples = SHAPES["float"]
    graphs = [vko.DiGraph() for _ in range(12)]
    problems = []

    def write():
        for g in graphs:
            g.add_weighted_edges_from(triples)

    def read():
        for _ in range(4):
            for g in graphs:
                try:
                    n = g.number_of_edges()
                    data = list(g.edges(data=True))
                    if data:
                        u, v, d = data[-1]
                        assert g[u][v] is d
                    if n not in (0, len(triples)) or len(data) not in (0, len(triples)):
                        problems.append((n, len(data)))
                except RuntimeError:
                    pass

    threads = [threading.Thread(target=write)] + [threading.Thread(target=read) for _ in range(3)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert problems == []
    expected = seen(one_by_one(triples, "weight"), "weight")
    for g in graphs:
        assert seen(g, "weight") == expected


@pytest.mark.parametrize("values", ["list(range(0, 2 * n, 2))", "[2**32 + 7 * i for i in range(n)]"])
def test_new_graph_batches_under_memory_limits_stay_whole(values):
    # A batch large enough for the store's part to run beside the calling
    # thread, under a sweep of address-space limits: each call fills the new
    # graph, or raises MemoryError leaving it empty or holding every arc (an
    # arc whose dict was not made gets one from the store), and usable.
    code = f"""
import gc, random, resource
import quorbel_plexanth._vko as vko
rng = random.Random(5)
n = 100000
vals = {values}
rows = [(vals[i], vals[(i * 7 + 1) % n], rng.random()) for i in range(n)]
want = {{(u, v): w for u, v, w in rows}}
soft, hard = resource.getrlimit(resource.RLIMIT_AS)
for extra in range(0, 64, 2):
    gc.collect()
    g = vko.DiGraph()
    vm = int(open("/proc/self/statm").read().split()[0]) * 4096
    resource.setrlimit(resource.RLIMIT_AS, (vm + extra * 2**20, hard))
    try:
        g.add_weighted_edges_from(rows)
        out = (g.number_of_nodes(), g.number_of_edges())
    except MemoryError:
        resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
        assert (g.number_of_nodes(), g.number_of_edges()) in ((0, 0), (n, n))
        assert all(type(x) is int for x in g)
        assert {{(u, v): d["weight"] for u, v, d in g.edges(data=True)}} == (want if len(g) else {{}})
        for u, v, d in g.edges(data=True):
            assert g.succ[u][v] is d and g.pred[v][u] is d
        g.add_weighted_edges_from([(-1, -2, 0.5)] * 9)
        assert g[-1][-2] == {{"weight": 0.5}}
        out = "MemoryError"
    finally:
        resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
    print(out)
"""
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=300)
    assert out.returncode == 0, out.stderr[-2000:]
    lines = out.stdout.splitlines()
    assert len(lines) == 32
    assert {x for x in lines if x != "MemoryError"} <= {"(100000, 100000)"}
    assert "MemoryError" in lines
