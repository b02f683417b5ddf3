"""Small probes shared by the Graph tests, and a plain dict model of a digraph.

They observe a graph only through what it already offers: a removal probe on
a copy, the live edge attribute dict and the insertion counters.
"""
import gc
import json
import pickle
import re
import subprocess
import sys
import weakref

import quorbel_plexanth._vko as vko
from plexanth.exception import PlexanthError


def has_node(g, n):
    probe = vko.Graph()
    probe._vko_absorb_copy(g)
    try:
        probe.remove_node(n)
    except PlexanthError:
        return False
    return True


def edge_dict(g, u, v):
    return g._vko_edge_attr_dict_fast(u, v)


def has_edge(g, u, v):
    return edge_dict(g, u, v) is not None


def seqs(g):
    return g.nodes_seq, g.edges_seq


class Sentinel:
    pass


def sentinel_ref(g):
    """A weak reference to an object that lives exactly as long as the graph g."""
    s = Sentinel()
    g.graph["sentinel"] = s
    return weakref.ref(s)


def refusing_self_loops(g):
    """The same graph restored from its state (no live dicts), under a policy
    that lets every edge in but a self-loop."""
    state = g.__getstate__()
    policy = json.loads(state["runtime_policy"])
    policy["loss_matrix"]["validate_cost"] = 10.0  # above an edge's expected loss, below a self-loop's
    state["runtime_policy"] = json.dumps(policy)
    out = type(g)()
    out.__setstate__(state)
    return out


def node_of(kind, i):
    """Node i of a seeded test graph: an int, a str, or (kind "mixed") either."""
    if kind == "int":
        return i
    if kind == "str":
        return f"n{i}"
    return i if i % 3 else f"s{i}"


class Boxed:
    """A hashable node that is neither str nor int."""

    def __init__(self, k):
        self.k = k

    def __hash__(self):
        return hash(("boxed", self.k))

    def __eq__(self, other):
        return isinstance(other, Boxed) and other.k == self.k

    def __repr__(self):
        return f"Boxed({self.k})"


# ---- random edits of a multigraph mirrored in a keyed-edge model ----------------------

DEGREE_NODE_POOLS = {
    "int": lambda r: r.randrange(30),
    "str": lambda r: "n%d" % r.randrange(30),
    "mixed": lambda r: r.choice([r.randrange(15), "s%d" % r.randrange(15), (r.randrange(3), 1)]),
}


def arc_model_step(G, arcs, nodes, rng, pick, batch):
    """One random edit of a multigraph G mirrored in `arcs` (list of (u, v, key)) and `nodes`
    (ordered dict)."""
    op = rng.random()
    if op < 0.55:
        pairs = [(pick(rng), pick(rng)) for _ in range(rng.randrange(1, 6))]
        if rng.random() < 0.3:
            pairs.append(pairs[0])  # a parallel arc
        if rng.random() < 0.2:
            pairs.append((pairs[0][0], pairs[0][0]))  # a self-loop
        if batch:
            G.add_edges_from(pairs)
        else:
            for u, v in pairs:
                G.add_edge(u, v)
        for u, v in pairs:
            nodes.setdefault(u, None)
            nodes.setdefault(v, None)
        # The arcs G lists: each pair's count is checked against the model.
        listed = list(G.edges(keys=True))
        assert len(listed) == len(arcs) + len(pairs)
        arcs[:] = listed
    elif op < 0.75 and arcs:
        u, v, k = rng.choice(arcs)
        G.remove_edge(u, v, k)
        arcs.remove((u, v, k))
    elif op < 0.85 and nodes:
        n = rng.choice(list(nodes))
        G.remove_node(n)
        del nodes[n]
        arcs[:] = [a for a in arcs if n not in a[:2]]
    elif op < 0.9:
        G.add_edge(rng.choice(list(nodes) or [0]), rng.choice(list(nodes) or [0]), weight=2)
        nodes.setdefault(list(G)[-1], None)
        arcs[:] = [(u, v, k) for u, v, k in G.edges(keys=True)]
        for n in G:
            nodes.setdefault(n, None)
    else:
        n = pick(rng)
        G.add_node(n)
        nodes.setdefault(n, None)


class DiModel:
    """Directed adjacency in plain dicts, as the reference keeps it: successor and
    predecessor rows sharing each arc's data dict, updated in place."""

    def __init__(self):
        self.succ = {}
        self.pred = {}

    def add_node(self, n):
        if n not in self.succ:
            self.succ[n], self.pred[n] = {}, {}

    def add_edge(self, u, v, attrs):
        self.add_node(u)
        self.add_node(v)
        d = self.succ[u].get(v, {})
        d.update(attrs)
        self.succ[u][v] = d
        self.pred[v][u] = d
        return d

    def remove_edge(self, u, v):
        del self.succ[u][v]
        del self.pred[v][u]

    def remove_node(self, n):
        for v in self.succ[n]:
            del self.pred[v][n]
        for u in self.pred[n]:
            del self.succ[u][n]
        del self.succ[n]
        del self.pred[n]

    def clear_edges(self):
        for rows in (self.succ, self.pred):
            for row in rows.values():
                row.clear()


def model_edges(adj):
    """The edge walk of a dict-of-dicts: each node's row in order, an edge once."""
    seen, out = set(), []
    for u, row in adj.items():
        for v in row:
            if v not in seen:
                out.append((u, v))
        seen.add(u)
    return out


def no_times(state):
    """Pickled bytes without the decision records' wall-clock stamps."""
    return re.sub(rb'"ts_unix_ms":[0-9]+', b"", state)


def run_node(kind, i):
    """Node i of a removal run: node_of's kinds, or (kind "boxed") a Boxed."""
    return Boxed(i) if kind == "boxed" else node_of(kind, i)


def removal_run_start(cls, model, file_edge, kind, rng):
    """The start of a seeded removal run: 10 to 59 nodes of `kind` (the first of a pool
    of ten more) in a graph of class `cls`, in its twin and in `model`, and n to 4n random
    edges among them, some keyed, some with data; `file_edge(u, v, key, data)` files one
    in the model and answers its key. Returns (n, pool, G, twin, add), `add(u, v, key=None,
    data=None)` adding an edge to all three alike."""
    n = rng.randrange(10, 60)
    pool = [run_node(kind, i) for i in range(n + 10)]
    G, twin = cls(), cls()
    G.add_nodes_from(pool[:n])
    twin.add_nodes_from(pool[:n])
    for x in pool[:n]:
        model.add_node(x)

    def add(u, v, key=None, data=None):
        data = data or {}
        want = file_edge(u, v, key, data)
        assert G.add_edge(u, v, key, **data) == want
        assert twin.add_edge(u, v, key, **data) == want

    for i in range(rng.randrange(n, 4 * n)):
        u, v = rng.choice(pool[:n]), rng.choice(pool[:n])
        add(u, v, rng.choice([None, None, "k", 7]), {"w": i} if i % 3 else None)
    return n, pool, G, twin, add


def remove_sample(G, rng, nodes, most, extra, batch_share=0.5):
    """Removes from G a sample of 1 to `most` of `nodes` (and not none), at once through
    remove_nodes_from with `extra` (repeats, absent nodes) mixed in, or one by one through
    remove_node; returns the sample."""
    victims = rng.sample(nodes, min(len(nodes), rng.randrange(1, most + 1)))
    if rng.random() < batch_share:
        G.remove_nodes_from(victims + extra(victims))
    else:
        for x in victims:
            G.remove_node(x)
    return victims


def removal_rounds(rng, G, twin, *, nodes_left, forget, read_twin, kind, most, batch_share, pool, add, after_sample,
                   after_insertions=None):
    """The rounds of a removal run begun by removal_run_start: each removes 1 to 4 samples
    of up to `most` of the nodes left (`nodes_left()`, the model's in order) from G (through
    remove_sample, a repeat and an absent node mixed in), one by one from `twin` (read whole
    by `read_twin` after each) and from the model (`forget(x)`), calling `after_sample()`
    after each sample. Yields after each of the 5 rounds; on resuming, 1 to 5 random edges
    among `pool` join through `add` (nodes that went come back, new ones join), then
    `after_insertions()` runs, when given."""
    for _ in range(5):
        for _ in range(rng.randrange(1, 5)):
            nodes = list(nodes_left())
            if not nodes:
                break
            victims = remove_sample(G, rng, nodes, most, lambda vs: [vs[0], run_node(kind, 10_000)], batch_share)
            for x in victims:
                twin.remove_node(x)
                read_twin(twin)  # read whole before the next removal
                forget(x)
            assert all(x not in G for x in victims)
            assert len(G) == len(nodes) - len(victims)
            after_sample()
        yield
        for _ in range(rng.randrange(1, 6)):
            add(rng.choice(pool), rng.choice(pool), rng.choice([None, "k"]))
        if after_insertions:
            after_insertions()


def fails_for_memory(testcapi, start, act, once=False):
    """Whether act() raised MemoryError with Python's allocator failing from
    its start-th call on (only that call with `once`, so that an error made
    while handling the failure is seen as itself)."""
    gc.collect()
    testcapi.set_nomemory(start, start + 1 if once else 0)
    try:
        act()
        return False
    except MemoryError as e:
        assert type(e) is MemoryError, repr(e)
        return True
    finally:
        testcapi.remove_mem_hooks()


def build_weighted(cls, edges=(), nodes=()):
    """A graph of `cls` with `nodes`, then `edges`: pairs, or triples whose
    third item is the edge's weight."""
    g = cls()
    g.add_nodes_from(nodes)
    for e in edges:
        if len(e) == 3:
            g.add_edge(e[0], e[1], weight=e[2])
        else:
            g.add_edge(*e)
    return g


def canonical_key(node):
    """The bytes a store sorts a str or int node by in canonical key order."""
    if isinstance(node, str):
        return ("str:%d:%s" % (len(node.encode()), node)).encode()
    return str(int(node)).encode()


def progress_beside(call):
    """`call()`'s result and how many steps a second thread took meanwhile, with
    thread switches held off, so a call that keeps the lock lets it take none."""
    import sys
    import threading
    import time
    counter = [0]
    stop = threading.Event()

    def spin():
        while not stop.is_set():
            counter[0] += 1
            time.sleep(0)

    old = sys.getswitchinterval()
    sys.setswitchinterval(30.0)  # a thread holding the lock is not interrupted
    worker = threading.Thread(target=spin)
    try:
        worker.start()
        while counter[0] == 0:
            time.sleep(0.001)
        start = counter[0]
        result = call()
        progressed = counter[0] - start
    finally:
        stop.set()
        worker.join()
        sys.setswitchinterval(old)
    return result, progressed


# ---- edits of a MultiDiGraph with parallel weighted arcs ----


def parallel_arcs_multidigraph():
    g = vko.MultiDiGraph()
    g.add_weighted_edges_from([(0, 1, 1.0), (0, 1, 2.0), (1, 2, 3.0), (0, 2, 7.0), (2, 2, 0.25), (2, 1, 5.0),
                               (0, 1, 4.0)])
    return g


def _normalised_then_edited(g):
    assert vko.stochastic_graph_normalize_multidigraph_inplace(g, "weight") is True
    g.add_edge(0, 1, weight=3.0)
    return [g]


def _pickled_after_reorder(g):
    # A round trip rebuilds the store: its rows and pair map may come back
    # in another order than the edits left them in.
    g.remove_edge(0, 1, 0)
    g.add_edge(0, 1, key=0, weight=6.0)
    return [pickle.loads(pickle.dumps(g)), g]


def _copy_edited(g):
    h = g.copy()
    h.remove_edge(1, 2)
    h.add_edge(1, 0, weight=8.0)
    g.add_edge(2, 0, weight=9.0)  # the original moves on too, as far as the copy
    return [h, g]


def _live_dict_edited(g):
    g[0][1][1]["weight"] = 10.0
    g[2][2][0]["weight"] = -1.5
    return [g]


def _cleared_and_refilled(g):
    g.clear_edges()
    g.add_edge(2, 1, weight=1.0)
    g.add_edge(2, 1, weight=3.0)
    return [g]


def _arc_back(g):
    g.remove_edge(0, 1, 0)
    g.add_edge(0, 1, key=0, weight=11.0)
    return [g]


def _pair_back(g):
    g.remove_edge(1, 2)
    g.add_edge(1, 2, weight=12.0)
    return [g]


# (name, edit): each edit of parallel_arcs_multidigraph() hands back the
# graphs to read next (a graph it made included).
PARALLEL_ARC_EDITS = [
    ("normalised in place, then edited", _normalised_then_edited),
    ("pickle round trip", _pickled_after_reorder),
    ("copy edited", _copy_edited),
    ("live dict edited", _live_dict_edited),
    ("edges cleared", _cleared_and_refilled),
    ("arc removed and added back", _arc_back),
    ("pair removed and added back", _pair_back),
]


def memory_limit_sweep(setup, call, steps):
    """The outcomes of `call` (an expression over what the lines `setup` made) in a child, under `steps`
    address-space limits a quarter MiB apart just above what the child holds: each the result's edge count or
    "MemoryError". The child must live on through every step."""
    code = f"""
import gc, random, resource
import quorbel_plexanth._vko as vko
{setup}
soft, hard = resource.getrlimit(resource.RLIMIT_AS)
for extra in range({steps}):
    gc.collect()
    vm = int(open("/proc/self/statm").read().split()[0]) * 4096
    resource.setrlimit(resource.RLIMIT_AS, (vm + extra * 2**18, hard))
    r = None
    try:
        r = {call}
        out = r.number_of_edges()
    except MemoryError:
        out = "MemoryError"
    finally:
        resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
    del r
    print(out)
"""
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr[-2000:]
    lines = out.stdout.split()
    assert len(lines) == steps
    return lines
