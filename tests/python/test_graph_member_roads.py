"""Graph membership (`in`, `in G.nodes`, has_node, has_edge) against a plain Python model
while the node set changes by every road a graph offers: single and batch insertion, the
int-range and weighted batches, removals, clear, the pickled-state restore, the wholesale
copy take-over, relabelled copies and subgraphs. Each round asks enough questions for the
node-index cache to build its int and str tables, so the answers of the general road
(cold) and of the tables (warm, including the quick calls that skip the binder) are both
compared with the model. Node values mix ints (negative, 19 digits, past 64 bits), strs
(empty, non-ASCII, digit-only, key-like texts, str subclasses), and the floats and bools
equal to int nodes.
"""
import gc
import pickle
import random
import sys
import tracemalloc
import weakref

import pytest

import quorbel_plexanth as vko
from graph_helpers import node_of


class Text(str):
    """A str subclass: equal to, and the same node as, the plain str of its text."""


class Model:
    """The graph as a dict of neighbour dicts: Python's own equality decides membership,
    and a key keeps the object it was first added under, as a node keeps its display."""

    def __init__(self):
        self.adj = {}

    def add_node(self, n):
        self.adj.setdefault(n, {})

    def add_edge(self, u, v):
        self.add_node(u)
        self.add_node(v)
        self.adj[u][v] = None
        self.adj[v][u] = None

    def remove_node(self, n):
        for m in list(self.adj[n]):
            self.adj[m].pop(n, None)
        del self.adj[n]

    def remove_edge(self, u, v):
        del self.adj[u][v]
        self.adj[v].pop(u, None)

    def has_edge(self, u, v):
        return u in self.adj and v in self.adj[u]


BIG = [10**18, 10**18 + 7, 2**62, 2**63 - 1, 2**63, 10**30, -(10**18)]
ODD_STRS = ["", "é", "日本", "12", "-3", "str:1:a", "a", "0", "😀x", "a\x00b", "long" * 100]


def pool_value(rng, i):
    """A node for slot i of the pool: mostly the kind's plain nodes, some odd values."""
    r = rng.random()
    if r < 0.06:
        return rng.choice(BIG)
    if r < 0.12:
        return rng.choice(ODD_STRS)
    if r < 0.16:
        return -rng.randrange(1, 6)
    if r < 0.19:
        return Text(f"n{i}")
    if r < 0.21:
        return float(i)  # the same node as the int i
    return node_of(rng.choice(["int", "str", "mixed"]), i)


def equal_twin(x):
    """An object equal to x that is not x (a str built afresh, a float for an int, an int
    for a whole float); x itself when there is none."""
    if type(x) is str and x:
        return "".join(list(x))
    if isinstance(x, str):
        return str(x)  # a plain str for a subclass instance
    if type(x) is int and abs(x) < 2**53:
        return float(x)
    if type(x) is float and x.is_integer():
        return int(x)
    return x


def probes(model, rng, pool, gone):
    nodes = list(model.adj)
    out = nodes + [equal_twin(x) for x in nodes] + pool[:20] + gone[-10:]
    out += [True, False, 1.0, 2.5, -1, 10**40, "absent", "n999", 999, "", "str:1:a", 10**18, 2**63 - 1]
    rng.shuffle(out)
    return out


def edge_probes(model, rng, nodes_probed):
    nodes = list(model.adj) or [0]
    out = [(u, v) for u in nodes for v in model.adj[u]][:80] if model.adj else []
    out += [(rng.choice(nodes), rng.choice(nodes)) for _ in range(40)]
    out += [(rng.choice(nodes), rng.choice(nodes_probed)) for _ in range(20)]
    out += [(equal_twin(u), equal_twin(v)) for u, v in out[:20]]
    rng.shuffle(out)
    return out


def ask(G, model, rng, pool, gone):
    nodes_probed = probes(model, rng, pool, gone)
    for x in nodes_probed:
        want = x in model.adj
        got = (x in G, G.has_node(x), x in G.nodes, vko.Graph.has_node(G, x), G.has_node(n=x))
        assert got == (want,) * 5, (x, got)
    for u, v in edge_probes(model, rng, nodes_probed):
        want = model.has_edge(u, v)
        assert (G.has_edge(u, v), G.has_edge(u, v=v), vko.Graph.has_edge(G, u, v)) == (want,) * 3, (u, v)
        assert (G.get_edge_data(u, v) is not None) is want
        if u in model.adj:
            assert (v in G[u]) is want
    # The calls that take a node's index from the same tables.
    for x in nodes_probed[:40]:
        if x in model.adj:
            row = model.adj[x]
            assert set(G.neighbors(x)) == set(row) and set(G.adj[x]) == set(row)
            assert G.degree[x] == len(row) + (x in row)
        else:
            with pytest.raises(vko.NodeNotFound):
                G.neighbors(x)


def check_listing(G, model):
    shown = list(G)
    assert shown == list(model.adj)
    assert [type(n) for n in shown] == [type(n) for n in model.adj]  # the display objects kept
    degree = {n: len(row) + (n in row) for n, row in model.adj.items()}
    assert list(G.degree) == list(degree.items())


def mutate(G, model, rng, pool, gone):
    """One random change by one of the roads; returns the graph to use from now on (some
    roads make a new one)."""
    nodes = list(model.adj)
    road = rng.choice(["add_node", "add_nodes_from", "add_edge", "add_edges_from", "weighted", "remove_node",
                       "remove_nodes_from", "remove_edge", "readd", "clear_edges", "clear", "setstate", "pickle",
                       "absorb", "relabel", "subgraph", "int_range", "hub", "self_loop"])
    if road == "add_node":
        x = rng.choice(pool)
        G.add_node(x)
        model.add_node(x)
    elif road == "add_nodes_from":
        xs = rng.sample(pool, 6)
        G.add_nodes_from(xs)
        for x in xs:
            model.add_node(x)
    elif road in ("add_edge", "add_edges_from", "weighted"):
        pairs = [(rng.choice(pool), rng.choice(pool + nodes)) for _ in range(1 if road == "add_edge" else 8)]
        if road == "add_edge":
            G.add_edge(*pairs[0])
        elif road == "add_edges_from":
            G.add_edges_from(pairs)
        else:
            G.add_weighted_edges_from([(u, v, 1.5) for u, v in pairs])
        for u, v in pairs:
            model.add_edge(u, v)
    elif road == "remove_node" and nodes:
        x = rng.choice(nodes)
        G.remove_node(equal_twin(x))
        model.remove_node(x)
        gone.append(x)
    elif road == "remove_nodes_from" and nodes:
        xs = rng.sample(nodes, min(5, len(nodes)))
        G.remove_nodes_from(xs + ["absent", 10**25])
        for x in xs:
            model.remove_node(x)
        gone.extend(xs)
    elif road == "remove_edge":
        edges = [(u, v) for u in nodes for v in model.adj[u]]
        if edges:
            u, v = rng.choice(edges)
            G.remove_edge(u, v)
            model.remove_edge(u, v)
    elif road == "readd" and gone:
        x, y = rng.choice(gone), rng.choice(pool)
        G.add_edge(x, y)
        model.add_edge(x, y)
    elif road == "clear_edges":
        G.clear_edges()
        for row in model.adj.values():
            row.clear()
    elif road == "clear" and rng.random() < 0.3:
        gone.extend(nodes)
        G.clear()
        model.adj.clear()
    elif road == "setstate":
        G.__setstate__(G.__getstate__())
    elif road == "pickle":
        G = pickle.loads(pickle.dumps(G))
    elif road == "absorb":
        pairs = [(rng.choice(pool), rng.choice(pool)) for _ in range(10)]
        G._vko_absorb_copy(vko.Graph(pairs))
        gone.extend(nodes)
        model.adj.clear()
        for u, v in pairs:
            model.add_edge(u, v)
    elif road == "relabel":
        mapping = {x: f"r{i}" for i, x in enumerate(rng.sample(nodes, min(4, len(nodes))))}
        mapping = {x: y for x, y in mapping.items() if y not in model.adj}
        R = G._native_relabel_copy(mapping)
        if R is not None:
            G = R
            new = Model()
            for n, row in model.adj.items():
                new.add_node(mapping.get(n, n))
            for n, row in model.adj.items():
                for m in row:
                    new.add_edge(mapping.get(n, n), mapping.get(m, m))
            gone.extend(mapping)
            model.adj = new.adj
    elif road == "subgraph" and nodes:
        keep = [x for x in nodes if rng.random() < 0.8]
        G = G.subgraph(keep)
        kept = set(keep)
        for x in [x for x in nodes if x not in kept]:
            model.remove_node(x)
            gone.append(x)
    elif road == "hub":  # a row past the short scan: the edge map answers for it
        h = rng.choice(pool)
        G.add_edges_from((h, x) for x in pool)
        for x in pool:
            model.add_edge(h, x)
    elif road == "self_loop":
        x = rng.choice(pool)
        G.add_edge(x, equal_twin(x))
        model.add_edge(x, x)
    elif road == "int_range":
        G.add_nodes_from(range(40))
        for i in range(40):
            model.add_node(i)
    return G


@pytest.mark.parametrize("seed", range(8))
def test_membership_matches_model_along_every_mutation_road(seed):
    rng = random.Random(seed)
    pool = [pool_value(rng, i) for i in range(70)]
    gone = []
    G, model = vko.Graph(), Model()
    for i in range(50):
        u, v = rng.choice(pool), rng.choice(pool)
        G.add_edge(u, v)
        model.add_edge(u, v)
    for _ in range(18):
        for _ in range(3):  # cold answers, then the tables are built and serve the rest
            ask(G, model, rng, pool, gone)
        check_listing(G, model)
        G = mutate(G, model, rng, pool, gone)
        ask(G, model, rng, pool, gone)


# ---- the batch insertion roads, on graphs whose tables are built ------------------------

# (road, the nodes it adds): each runs on an empty graph and on one with a few nodes, after
# enough lookups for both tables; nodes it adds must be found at once.
BATCH_ROADS = [
    (lambda G: G._fast_add_int_nodes_range_stop(30), list(range(30))),
    (lambda G: G._fast_add_int_nodes([5, 40, 7]), [5, 40, 7]),
    (lambda G: G._fast_add_int_edges([0, 1, 1, 33]), [0, 1, 33]),
    (lambda G: G._native_fill_weighted_int_edges(6, [0, 2], [1, 5], [0.5, 1.0], "w"), list(range(6))),
    (lambda G: G._try_add_edges_from_batch([(i, i + 1) for i in range(10)]), list(range(11))),
    (lambda G: G._try_add_edges_from_batch([(i, 2 * i, {"w": i}) for i in range(10)]), list(dict.fromkeys(x for i in range(10) for x in (i, 2 * i)))),
    (lambda G: G._try_add_edges_from_batch([("x", "y"), ("y", 4)] * 5), ["x", "y", 4]),
    (lambda G: G._try_add_nodes_from_batch(["x", ("y", {"a": 1}), 9] * 4), ["x", "y", 9]),
    (lambda G: G.add_nodes_from(range(12)), list(range(12))),
    (lambda G: G.add_edges_from((i, i + 1) for i in range(8)), list(range(9))),
    (lambda G: G.add_edges_from([(i, i + 1, {"w": i}) for i in range(8)]), list(range(9))),
    (lambda G: G.add_weighted_edges_from([(0, 1, 2.0), ("u", "v", 1)]), [0, 1, "u", "v"]),
    (lambda G: G.update(edges=[("p", "q")], nodes=[7, "r"]), ["p", "q", 7, "r"]),
    (lambda G: G.update(nodes=[3, "s"]), [3, "s"]),
]


@pytest.mark.parametrize("start", [[], ["k0", 100, "k1"]], ids=["empty", "some"])
@pytest.mark.parametrize("case", range(len(BATCH_ROADS)))
def test_batch_roads_leave_no_stale_table(case, start):
    road, added = BATCH_ROADS[case]
    G = vko.Graph()
    G.add_nodes_from(start)
    absent = ["x", "y", "u", "v", "p", "q", "r", "s", "zz"] + list(range(45))
    for _ in range(3):  # both tables built, answering no to every name the road may add
        for x in absent:
            G.has_node(x)
    if road(G) is False:  # declined: nothing changed
        added = []
    nodes = set(start) | set(added)
    for x in absent + start:
        want = x in nodes
        assert (x in G, G.has_node(x), x in G.nodes) == (want,) * 3, x
    for x in added:
        assert G.has_node(x) and G.has_edge(x, "zz") is False
    assert list(G) == start + [x for x in added if x not in start] or not added


class Sub(vko.Graph):
    pass


class DiSub(vko.DiGraph):
    pass


@pytest.mark.parametrize("cls", [Sub, DiSub])
def test_private_node_container_set_after_the_tables_were_built_answers_in(cls):
    g = cls()
    g.add_nodes_from(range(40))
    g.add_nodes_from(["a", "b"])
    for _ in range(3):
        for x in list(g) + ["zz", 99]:
            assert (x in g) is (x != "zz" and x != 99)
    g._vko_register_gc_dict(g.__dict__)
    g._vko_set_private_node_override()
    g.__dict__["_vko_private_node_override"] = {0: None, "a": None}
    # `in` asks the container; has_node and `in G.nodes` keep asking the graph.
    assert [(x in g, g.has_node(x), x in g.nodes) for x in [0, 4, "a", "b", "zz"]] == [
        (True, True, True), (False, True, True), (True, True, True), (False, True, True), (False, False, False)]


# ---- int nodes of 19 digits and more -----------------------------------------------------


@pytest.mark.parametrize("cls", [vko.Graph, vko.DiGraph, vko.MultiGraph, vko.MultiDiGraph])
def test_int_nodes_past_eighteen_digits_are_found_once_the_int_table_is_built(cls):
    values = [10**18, 10**18 + 5, 2**62, 2**63 - 1, 9 * 10**17]
    G = cls()
    G.add_nodes_from(range(40))
    for x in values:
        G.add_edge(x, 3)
    for _ in range(4):  # enough int lookups for the int table
        for x in range(50):
            G.has_node(x)
    for x in values:
        assert (x in G, G.has_node(x), x in G.nodes, G.has_edge(x, 3)) == (True,) * 4, x
        assert list(G.neighbors(x)) == [3]
    assert (10**18 + 1 in G, G.has_node(2**63 - 2)) == (False, False)


# ---- objects whose hash or equality is hostile -------------------------------------------


class Twin:
    """Hashes like `text` and claims equality with everything; its key is its repr."""

    def __init__(self, text):
        self.text = text

    def __hash__(self):
        return hash(self.text)

    def __eq__(self, other):
        return True

    def __repr__(self):
        return f"Twin({self.text!r})"


class Raising(Twin):
    """A twin whose comparisons raise."""

    __hash__ = Twin.__hash__

    def __eq__(self, other):
        raise ArithmeticError("no comparison")

    def __repr__(self):
        return f"Raising({self.text!r})"


def hostile_graph():
    G = vko.Graph()
    G.add_edges_from([("a", "b"), (1, 2), (Twin("c"), "a"), (Raising("d"), 2), (Twin(7), 1)])
    G.add_nodes_from(f"p{i}" for i in range(30))
    G.add_nodes_from(range(100, 130))
    return G


HOSTILE_PROBES = ["a", "b", "c", "d", 7, 1, 2, "Twin('c')", "zz", 999, Text("a"), 1.0, True]


def hostile_answers(G, p):
    return p in G, G.has_node(p), p in G.nodes, G.has_edge(p, "a"), G.has_edge(2, p)


def test_exact_int_and_str_answers_are_the_same_cold_and_warm_beside_hostile_nodes():
    # Cold: each probe on a new graph, before any table exists.
    cold = [hostile_answers(hostile_graph(), p) for p in HOSTILE_PROBES]
    G = hostile_graph()
    for _ in range(4):
        for x in list(G)[:2] + [f"p{i}" for i in range(30)] + list(range(100, 140)):
            G.has_node(x)
    assert [hostile_answers(G, p) for p in HOSTILE_PROBES] == cold
    # Strs and ints are nodes by their keys: a twin hashing like "c" is not the node "c".
    assert [a[0] for a in cold] == [True, True, False, False, False, True, True, False, False, False, True,
                                     True, True]


# ---- references, the collector and untracked pairs ---------------------------------------


def test_quick_answers_hold_no_reference_and_tables_release_removed_nodes():
    G = vko.Graph()
    G.add_nodes_from(f"k{i}" for i in range(60))
    G.add_nodes_from(range(60))
    node = "".join(["lo", "ng-node"])  # not interned: its count is ours to read
    G.add_edge(node, 5)
    for _ in range(3):  # both tables built, the str table holding the node's display str
        for x in list(G) + ["zz", 999]:
            G.has_node(x)
    probe = "".join(["lo", "ng-node"])

    def calls():
        return probe in G, G.has_node(probe), G.has_edge(probe, 5), G.has_edge(5, "zz"), 77 in G

    assert calls() == (True, True, True, False, False)  # a cache may keep the probe: once
    counts = sys.getrefcount(probe), sys.getrefcount(True), sys.getrefcount(False)
    for _ in range(2000):
        calls()
    assert (sys.getrefcount(probe), sys.getrefcount(True), sys.getrefcount(False)) == counts
    # The tracer sees every thread (a test runner's message thread too): a
    # leak grows in each of three rounds, a stray allocation elsewhere in one.
    tracemalloc.start()
    try:
        for _ in range(3000):
            calls()
        rounds = []
        for _ in range(3):
            before = tracemalloc.get_traced_memory()[0]
            for _ in range(30000):
                calls()
            rounds.append(tracemalloc.get_traced_memory()[0] - before)
            if rounds[-1] < 10000:
                break
    finally:
        tracemalloc.stop()
    assert min(rounds) < 10000, rounds
    # Removed, the node's str is released by the next lookup's sync of the tables.
    alone = sys.getrefcount(node)
    G.remove_node(node)
    G.has_node("k1")
    assert sys.getrefcount(node) < alone


@pytest.mark.parametrize("enabled", [True, False])
def test_collector_state_is_kept_by_listings_and_failed_lookups(enabled):
    G = vko.Graph([(i, i + 1) for i in range(30)] + [("a", "b")])
    for _ in range(3):
        for x in list(G) + ["zz"]:
            G.has_node(x)
    was = gc.isenabled()
    (gc.enable if enabled else gc.disable)()
    try:
        list(G.degree)
        with pytest.raises(UnicodeEncodeError):
            G.has_node("\udc80")
        with pytest.raises(UnicodeEncodeError):
            G.degree["\udc80"]
        with pytest.raises(TypeError):
            G.has_edge(1, [])
        assert gc.isenabled() is enabled
    finally:
        (gc.enable if was else gc.disable)()


class Cell(str):
    """A str subclass whose instances can hold a reference back to their degree pair."""


@pytest.mark.parametrize("cls", [vko.Graph, vko.DiGraph])
def test_degree_pairs_of_subclass_nodes_stay_watched_and_their_cycles_are_collected(cls):
    G = cls()
    cell = Cell("c")
    G.add_edge(cell, "plain")
    G.add_edge(7, "plain")
    pairs = list(G.degree)
    assert pairs == [("c", 1), ("plain", 2), (7, 1)] and type(pairs[0][0]) is Cell
    assert [gc.is_tracked(p) for p in pairs] == [True, False, False]
    alive = weakref.ref(cell)
    cell.back = pairs[0]  # pair -> cell -> its __dict__ -> pair
    del cell, pairs, G
    gc.collect()
    assert alive() is None
