"""DiGraph copies share their store with the source until one side writes.
Seeded edits on sources and copies (and copies of copies) alternately, each
graph checked after every step against a plain model of its own: rows on both
sides in order, edges with data, degrees, the pickled state, and the records
of every graph the step did not touch."""
import copy
import pickle
import random

import pytest

import quorbel_plexanth._vko as vko


class Model:
    """Nodes in order with their data, each node's successor and predecessor
    rows in order, each arc's data."""

    def __init__(self):
        self.nodes, self.succ, self.pred, self.data = {}, {}, {}, {}

    def copied(self, walk_order):
        m = Model()
        m.nodes = {n: dict(d) for n, d in self.nodes.items()}
        m.succ = {n: list(r) for n, r in self.succ.items()}
        place = {n: i for i, n in enumerate(self.nodes)}
        # copy() lists each node's predecessors in node order; copy.copy()
        # keeps the rows as they are.
        m.pred = {n: sorted(r, key=place.get) if walk_order else list(r) for n, r in self.pred.items()}
        m.data = {e: dict(d) for e, d in self.data.items()}
        return m

    def add_node(self, n, attrs):
        self.nodes.setdefault(n, {}).update(attrs)
        self.succ.setdefault(n, [])
        self.pred.setdefault(n, [])

    def add_edge(self, u, v, attrs):
        for n in (u, v):
            self.add_node(n, {})
        if (u, v) not in self.data:
            self.succ[u].append(v)
            self.pred[v].append(u)
            self.data[(u, v)] = {}
        self.data[(u, v)].update(attrs)

    def remove_edge(self, u, v):
        del self.data[(u, v)]
        self.succ[u].remove(v)
        self.pred[v].remove(u)

    def remove_node(self, n):
        for v in list(self.succ[n]):
            self.remove_edge(n, v)
        for u in list(self.pred[n]):
            self.remove_edge(u, n)
        del self.nodes[n], self.succ[n], self.pred[n]

    def view(self):
        return {
            "nodes": [(n, d) for n, d in self.nodes.items()],
            "succ": [(n, [(v, self.data[(n, v)]) for v in r]) for n, r in self.succ.items()],
            "pred": [(n, [(u, self.data[(u, n)]) for u in r]) for n, r in self.pred.items()],
            "edges": [(u, v, self.data[(u, v)]) for u, r in self.succ.items() for v in r],
            "degrees": [(n, len(self.pred[n]), len(self.succ[n])) for n in self.nodes],
        }


def view(g):
    return {
        "nodes": [(n, dict(d)) for n, d in g.nodes(data=True)],
        "succ": [(n, [(v, dict(d)) for v, d in g.succ[n].items()]) for n in g],
        "pred": [(n, [(u, dict(d)) for u, d in g.pred[n].items()]) for n in g],
        "edges": [(u, v, dict(d)) for u, v, d in g.edges(data=True)],
        "degrees": [(n, g.in_degree(n), g.out_degree(n)) for n in g],
    }


def build(rng, pool):
    g, m = vko.DiGraph(), Model()
    for _ in range(40):
        u, v = rng.choice(pool), rng.choice(pool)
        attrs = {"weight": rng.random()} if rng.random() < 0.5 else {}
        g.add_edge(u, v, **attrs)
        m.add_edge(u, v, attrs)
    return g, m


@pytest.mark.parametrize("pool", [list(range(12)), [f"n{i}" for i in range(12)]], ids=["int", "str"])
@pytest.mark.parametrize("seed", range(4))
def test_edits_on_sources_and_copies_alternately(pool, seed):
    rng = random.Random(seed)
    g, m = build(rng, pool)
    graphs, models = [g], [m]
    for step in range(300):
        at = rng.randrange(len(graphs))
        g, m = graphs[at], models[at]
        op = rng.randrange(10)
        if op == 0 and len(graphs) < 6:
            walk = rng.random() < 0.7
            graphs.append(g.copy() if walk else copy.copy(g))
            models.append(m.copied(walk))
            continue
        others = [(vko.decision_records(h), pickle.dumps(h)) for h in graphs if h is not g]
        u, v = rng.choice(pool), rng.choice(pool)
        if op <= 3:
            attrs = {"weight": step} if op == 1 else {"w": "s"} if op == 2 else {}
            g.add_edge(u, v, **attrs)
            m.add_edge(u, v, attrs)
        elif op == 4 and g.has_edge(u, v):
            g.remove_edge(u, v)
            m.remove_edge(u, v)
        elif op == 5 and g.has_node(u):
            g.remove_node(u)
            m.remove_node(u)
        elif op == 6:
            g.add_node(u, c=step)
            m.add_node(u, {"c": step})
        elif op == 7 and g.has_edge(u, v):
            g[u][v]["weight"] = -step  # a live dict of the arc, edited in place
            m.data[(u, v)]["weight"] = -step
        elif op == 8:
            g.add_weighted_edges_from([(u, v, 0.5), (v, u, 1.5)])
            m.add_edge(u, v, {"weight": 0.5})
            m.add_edge(v, u, {"weight": 1.5})
        elif op == 9 and g.has_node(u):
            g.nodes[u]["seen"] = step
            m.nodes[u]["seen"] = step
        assert [(vko.decision_records(h), pickle.dumps(h)) for h in graphs if h is not g] == others, step
        for i, (h, hm) in enumerate(zip(graphs, models)):
            assert view(h) == hm.view(), (step, i)
    for h, hm in zip(graphs, models):
        assert view(pickle.loads(pickle.dumps(h))) == hm.view()
        assert view(h.copy()) == hm.copied(True).view()


WRITES = {
    "clear_edges": lambda g: g.clear_edges(),
    "re-add an arc": lambda g: g.add_edge(1, 2),
    "re-add an arc with data": lambda g: g.add_edge(1, 2, weight=7),
    "re-add a self-loop": lambda g: g.add_edge(3, 3, c="x"),
    "known nodes": lambda g: g.add_nodes_from([0, 3]),
    "known nodes with data": lambda g: g.add_nodes_from([(0, {}), (2, {"c": 1})]),
    "remove a node": lambda g: g.remove_node(1),
    "remove the last node": lambda g: g.remove_node(4),
}


@pytest.mark.parametrize("how", ["copy", "copy.copy"])
@pytest.mark.parametrize("write", WRITES)
def test_write_then_more_writes_on_a_copy(write, how):
    # The write on the copy, then further writes on it, match the same
    # writes on a graph that never shared its store; the source is untouched.
    g = vko.DiGraph()
    g.add_edges_from([(0, 1), (1, 2, {"weight": 3}), (2, 0), (3, 3), (2, 1), (4, 1)])
    h = g.copy() if how == "copy" else copy.copy(g)
    ref = pickle.loads(pickle.dumps(h))
    before = pickle.dumps(g)
    for step in (WRITES[write], lambda x: x.add_edge(2, 9, weight=1), lambda x: x.add_edge(0, 1, w=2),
                 lambda x: x.remove_node(0)):
        step(h)
        step(ref)
        assert view(h) == view(ref)
        assert pickle.dumps(g) == before
