"""DiGraph: remove_node one at a time, mixed with reads and adds, against a
dict-of-dicts model and against a twin graph read in full after every
removal."""
import copy
import pickle
import random
import re

import pytest

import mdg_model
import quorbel_plexanth._vko as vko
from graph_helpers import fails_for_memory, node_of

DiGraph = vko.DiGraph


class Model(mdg_model.Model):
    """succ[u] = {v: attrs} and pred[v] = {u: attrs}, in insertion order (the
    multigraph model's nodes and removal; one dict per arc)."""

    def add_edge(self, u, v, w):
        self.add_node(u)
        self.add_node(v)
        d = self.succ[u].setdefault(v, {})
        d["w"] = w
        self.pred[v][u] = d


def full_read(G):
    """Everything the graph shows: node order, row orders both ways with
    their dicts, edge order, degrees."""
    return (
        list(G),
        [(u, list(G.succ[u].items())) for u in G],
        [(v, list(G.pred[v].items())) for v in G],
        list(G.edges(data=True)),
        list(G.in_degree()),
        list(G.out_degree()),
        list(G.degree()),
    )


def model_read(m):
    return (
        list(m.succ),
        [(u, list(r.items())) for u, r in m.succ.items()],
        [(v, list(r.items())) for v, r in m.pred.items()],
        [(u, v, d) for u, r in m.succ.items() for v, d in r.items()],
        [(n, len(m.pred[n])) for n in m.succ],
        [(n, len(m.succ[n])) for n in m.succ],
        [(n, len(m.pred[n]) + len(m.succ[n])) for n in m.succ],
    )


def counters(G):
    return G.nodes_seq, G.edges_seq, G.number_of_nodes(), G.number_of_edges()


def pickled(G):
    """The pickled bytes with the records' clock times taken out."""
    return re.sub(rb'"ts_unix_ms":[0-9]+', b"", pickle.dumps(G))


def records(G):
    """The decision records but for their clock times."""
    return [{k: v for k, v in r.items() if k != "ts_unix_ms"} for r in G.decision_records()]


@pytest.mark.parametrize("kind", ["int", "str", "mixed"])
@pytest.mark.parametrize("seed", [1, 2, 3, 4])
def test_remove_loop_matches_model_and_settled_twin(kind, seed):
    rng = random.Random(seed * 7919 + len(kind))
    span = 40
    G, twin, m = DiGraph(), DiGraph(), Model()
    arcs = [(rng.randrange(span), rng.randrange(span)) for _ in range(5 * span)]
    arcs += [(i, i) for i in range(0, span, 7)]  # self-loops
    for i, (a, b) in enumerate(arcs):
        u, v = node_of(kind, a), node_of(kind, b)
        for g in (G, twin):
            g.add_edge(u, v, w=i)
        m.add_edge(u, v, i)
    held_succ = {u: G[u] for u in list(G)[:6]}  # views held across removals
    held_pred = {u: G.pred[u] for u in list(G)[:6]}
    for step in range(150):
        op = rng.random()
        n = node_of(kind, rng.randrange(span))
        if op < 0.55:
            if n in m.succ and step % 4 == 0:
                # two at once, the second from the middle of the node order
                pair = [n, list(m.succ)[len(m.succ) // 2]]
                G.remove_nodes_from(pair)
                twin.remove_nodes_from(pair)
                full_read(twin)
                for x in dict.fromkeys(pair):
                    m.remove_node(x)
            elif n in m.succ:
                G.remove_node(n)
                twin.remove_node(n)
                full_read(twin)
                m.remove_node(n)
            else:
                with pytest.raises(vko.PlexanthError):
                    G.remove_node(n)
                with pytest.raises(vko.PlexanthError):
                    twin.remove_node(n)
        elif op < 0.75:
            # adds, re-adding removed nodes among them
            o = node_of(kind, rng.randrange(span))
            for g in (G, twin):
                g.add_edge(n, o, w=-step)
            m.add_edge(n, o, -step)
        elif op < 0.8:
            for g in (G, twin):
                g.add_node(n)
            m.add_node(n)
        else:
            if step % 5 == 0:
                # removals may be pending: a copy (which lists predecessors
                # in its own order), pickling and directed algorithms read
                # the store first
                assert full_read(G.copy()) == full_read(twin.copy())
                assert pickled(G) == pickled(twin)
                assert list(vko.strongly_connected_components(G)) == list(
                    vko.strongly_connected_components(twin))
                if n in m.succ:
                    assert list(vko.shortest_path(G, n).items()) == list(
                        vko.shortest_path(twin, n).items())
            # a read between removals
            assert (n in G) == (n in m.succ)
            if n in m.succ:
                assert list(G.successors(n)) == list(m.succ[n])
                assert list(G.predecessors(n)) == list(m.pred[n])
                assert dict(G[n]) == m.succ[n]
                assert dict(G.pred[n]) == m.pred[n]
                assert (G.in_degree(n), G.out_degree(n), G.degree(n)) == (
                    len(m.pred[n]), len(m.succ[n]), len(m.pred[n]) + len(m.succ[n]))
                o = node_of(kind, rng.randrange(span))
                assert G.has_edge(n, o) == (o in m.succ[n])
            if step % 5 == 0:
                assert full_read(G) == model_read(m)
        assert counters(G) == counters(twin)
        assert G.number_of_nodes() == len(m.succ)
        assert G.number_of_edges() == sum(len(r) for r in m.succ.values())
    assert full_read(G) == model_read(m) == full_read(twin)
    assert records(G) == records(twin)
    assert pickled(G) == pickled(twin)
    assert full_read(copy.deepcopy(G)) == full_read(copy.deepcopy(twin))
    for u, row in held_succ.items():
        assert dict(row) == (m.succ[u] if u in m.succ else {})
    for u, row in held_pred.items():
        assert dict(row) == (m.pred[u] if u in m.pred else {})


def test_remove_every_node_one_by_one():
    rng = random.Random(5)
    n = 300
    arcs = [(rng.randrange(n), rng.randrange(n)) for _ in range(5 * n)]
    G, twin = DiGraph(arcs), DiGraph(arcs)
    order = list(G)
    rng.shuffle(order)
    for k, x in enumerate(order):
        G.remove_node(x)
        twin.remove_node(x)
        full_read(twin)
        if k % 50 == 0:
            assert full_read(G) == full_read(twin)
            assert counters(G) == counters(twin)
    assert (len(G), G.number_of_edges()) == (0, 0)
    assert counters(G) == counters(twin)
    assert records(G) == records(twin)


def pending_pair():
    """A graph with a removal pending and its twin read in full since."""
    arcs = [(i, (i * 7 + 3) % 30) for i in range(60)] + [(4, 4)]
    G, twin = DiGraph(arcs), DiGraph(arcs)
    for g in (G, twin):
        g.remove_node(3)  # not the last node: pending
    full_read(twin)
    return G, twin


def test_second_removal_failing_for_memory():
    # Fails with the graph as the first removal left it, or after the store
    # took the node out: then the graph shows exactly that. (The removal may
    # ask Python's allocator for nothing: the store allocates through C++,
    # which the service tests make fail.)
    testcapi = pytest.importorskip("_testcapi")
    for start in range(80):
        G, twin = pending_pair()
        if fails_for_memory(testcapi, start, lambda: G.remove_node(5)):
            if 5 in G:
                assert full_read(G) == full_read(twin)
                assert counters(G) == counters(twin)
                G.remove_node(5)
        twin.remove_node(5)
        assert full_read(G) == full_read(twin)
        assert counters(G) == counters(twin)


@pytest.mark.parametrize("act", [
    lambda g: list(vko.shortest_path(g, 0).items()),
    lambda g: list(vko.strongly_connected_components(g)),
    lambda g: vko.number_of_isolates(g),
], ids=["shortest_path", "strongly_connected_components", "number_of_isolates"])
def test_algorithms_after_a_pending_removal_failing_for_memory(act):
    # A directed algorithm that fails for memory on a graph with a removal
    # pending leaves the graph as it was; the same call then succeeds.
    testcapi = pytest.importorskip("_testcapi")
    failed = 0
    for start in range(80):
        G, twin = pending_pair()
        out = [None]  # filled without allocating
        if fails_for_memory(testcapi, start, lambda: out.__setitem__(0, act(G))):
            failed += 1
            assert full_read(G) == full_read(twin)
            assert counters(G) == counters(twin)
            out[0] = act(G)
        assert out[0] == act(twin)
        assert full_read(G) == full_read(twin)
        assert counters(G) == counters(twin)
    assert failed >= 1
