"""The seeded random generators against short Python models that draw from
random.Random(seed) in the same order: node order, edge order and every
neighbour row (successor and predecessor rows for digraphs) must agree."""
import bisect
import itertools
import math
import pickle
import random

import pytest

import quorbel_plexanth._vko as vko

SEEDS = [0, 1, 12345, 2**32 - 1, 2**32, 2**64 - 1]


class Model:
    """Insertion-ordered adjacency, as a dict-of-dicts graph keeps it."""

    def __init__(self, n=0, directed=False):
        self.directed = directed
        self.succ = {}
        self.pred = {} if directed else self.succ
        for u in range(n):
            self.add_node(u)

    def add_node(self, u):
        if u not in self.succ:
            self.succ[u] = {}
            if self.directed:
                self.pred[u] = {}

    def add_edge(self, u, v):
        self.add_node(u)
        self.add_node(v)
        self.succ[u][v] = None
        self.pred[v][u] = None

    def remove_edge(self, u, v):
        del self.succ[u][v]
        del self.pred[v][u]

    def has_edge(self, u, v):
        return v in self.succ[u]

    def edges(self):
        if self.directed:
            return [(u, v) for u, row in self.succ.items() for v in row]
        seen, out = set(), []
        for u, row in self.succ.items():
            out.extend((u, v) for v in row if v not in seen)
            seen.add(u)
        return out


def rows(g, name="neighbors"):
    return {u: list(getattr(g, name)(u)) for u in g.nodes()}


def assert_same(g, model):
    assert list(g.nodes()) == list(model.succ)
    assert list(g.edges()) == model.edges()
    if model.directed:
        assert rows(g, "successors") == {u: list(r) for u, r in model.succ.items()}
        assert rows(g, "predecessors") == {u: list(r) for u, r in model.pred.items()}
        assert all(g.nodes[u] == {} for u in g.nodes())
    else:
        assert rows(g) == {u: list(r) for u, r in model.succ.items()}


# ---- models ------------------------------------------------------------------

def gnp_model(n, p, seed, directed=False):
    rng = random.Random(seed)
    g = Model(n, directed)
    pairs = itertools.permutations(range(n), 2) if directed else itertools.combinations(range(n), 2)
    for u, v in pairs:
        if rng.random() < p:
            g.add_edge(u, v)
    return g


def gnm_model(n, m, seed, directed=False):
    g = Model(n, directed)
    rng = random.Random(seed)
    max_edges = n * (n - 1) if directed else n * (n - 1) // 2
    if m >= max_edges:
        for u, v in (itertools.permutations(range(n), 2) if directed else itertools.combinations(range(n), 2)):
            g.add_edge(u, v)
        return g
    count = 0
    while count < m:
        u = rng._randbelow(n)
        v = rng._randbelow(n)
        if u == v or g.has_edge(u, v):
            continue
        g.add_edge(u, v)
        count += 1
    return g


def fast_gnp_model(n, p, seed, directed=False):
    g = Model(n, directed)
    rng = random.Random(seed)
    lp = math.log(1.0 - p)

    def walk(add):
        v, w = 1, -1
        while v < n:
            lr = math.log(1.0 - rng.random())
            w = w + 1 + int(lr / lp)
            while w >= v and v < n:
                w -= v
                v += 1
            if v < n:
                add(v, w)

    if directed:
        walk(lambda v, w: g.add_edge(w, v))
        walk(lambda v, w: g.add_edge(v, w))
    else:
        walk(g.add_edge)
    return g


def lattice(n, k):
    return [(u, (u + j) % n) for j in range(1, k // 2 + 1) for u in range(n)]


def new_neighbour(g, rng, n, u):
    """A node that is neither u nor its neighbour, or None when u is saturated."""
    w = rng.choice(range(n))
    while w == u or g.has_edge(u, w):
        w = rng.choice(range(n))
        if len(g.succ[u]) >= n - 1:
            return None
    return w


def ws_model(n, k, p, rng):
    g = Model(n)
    for u, v in lattice(n, k):
        g.add_edge(u, v)
    for u, v in lattice(n, k):
        if rng.random() < p:
            w = new_neighbour(g, rng, n, u)
            if w is not None:
                g.remove_edge(u, v)
                g.add_edge(u, w)
    return g


def newman_model(n, k, p, seed):
    rng = random.Random(seed)
    g = Model(n)
    for u, v in lattice(n, k):
        g.add_edge(u, v)
    for u, _ in g.edges():
        if rng.random() < p:
            w = new_neighbour(g, rng, n, u)
            if w is not None:
                g.add_edge(u, w)
    return g


def connected(g):
    nodes = list(g.succ)
    if len(nodes) < 2:
        return True
    seen, queue = {nodes[0]}, [nodes[0]]
    for u in queue:
        for v in g.succ[u]:
            if v not in seen:
                seen.add(v)
                queue.append(v)
    return len(seen) == len(nodes)


def connected_ws_model(n, k, p, tries, seed):
    rng = random.Random(seed)
    for _ in range(tries):
        g = ws_model(n, k, p, rng)
        if connected(g):
            return g
    return None


def ba_model(n, m, seed):
    rng = random.Random(seed)
    g = Model(m + 1)
    for i in range(1, m + 1):
        g.add_edge(0, i)
    repeated = [u for u, row in g.succ.items() for _ in row]
    for s in range(m + 1, n):
        targets = set()
        while len(targets) < m:
            targets.add(rng.choice(repeated))
        for t in sorted(targets):
            g.add_edge(s, t)
        repeated.extend(sorted(targets))
        repeated.extend([s] * m)
    return g


def powerlaw_model(n, m, p, seed):
    """Takes the targets out of a real CPython set with set.pop()."""
    rng = random.Random(seed)
    g = Model(n)
    repeated = list(range(m))
    for s in range(m, n):
        targets = set()
        while len(targets) < m:
            targets.add(rng.choice(repeated))
        target = targets.pop()
        g.add_edge(s, target)
        repeated.append(target)
        count = 1
        while count < m:
            if rng.random() < p:
                hood = [x for x in g.succ[target] if not g.has_edge(s, x) and x != s]
                if hood:
                    x = rng.choice(hood)
                    g.add_edge(s, x)
                    repeated.append(x)
                    count += 1
                    continue
            target = targets.pop()
            g.add_edge(s, target)
            repeated.append(target)
            count += 1
        repeated.extend([s] * m)
    return g


def gn_model(n, seed):
    g = Model(0, True)
    if n == 0:
        return g
    g.add_node(0)
    if n == 1:
        return g
    rng = random.Random(seed)
    g.add_edge(1, 0)
    ds = [1.0, 1.0]
    for s in range(2, n):
        total = 0.0
        for d in ds:
            total += d
        cdf, acc = [0.0], 0.0
        for d in ds:
            acc += d
            cdf.append(acc / total)
        j = bisect.bisect_left(cdf, rng.random())
        target = j - 1 if j >= 1 else len(ds) - 1
        g.add_edge(s, target)
        ds.append(1.0)
        ds[target] += 1.0
    return g


def gnc_model(n, seed):
    g = Model(min(n, 1), True)
    rng = random.Random(seed)
    for s in range(1, n):
        g.add_node(s)
        target = rng._randbelow(s)
        for x in list(g.succ[target]):
            g.add_edge(s, x)
        g.add_edge(s, target)
    return g


def gnr_model(n, p, seed):
    g = Model(min(n, 1), True)
    rng = random.Random(seed)
    for s in range(1, n):
        g.add_node(s)
        target = rng._randbelow(s)
        r = rng.random()
        if target != 0 and r < p:
            target = next(iter(g.succ[target]))
        g.add_edge(s, target)
    return g


CASES = [
    ("gnp", lambda s: vko.gnp_random_graph(25, 0.2, s), lambda s: gnp_model(25, 0.2, s)),
    ("erdos_renyi", lambda s: vko.erdos_renyi_graph(25, 0.3, s), lambda s: gnp_model(25, 0.3, s)),
    ("gnp_di", lambda s: vko.gnp_random_digraph(20, 0.15, s), lambda s: gnp_model(20, 0.15, s, True)),
    # Low p, draws across several reloads of the state.
    ("gnp_sparse", lambda s: vko.gnp_random_graph(80, 0.01, s), lambda s: gnp_model(80, 0.01, s)),
    ("gnp_di_sparse", lambda s: vko.gnp_random_digraph(60, 0.03, s), lambda s: gnp_model(60, 0.03, s, True)),
    ("gnm", lambda s: vko.gnm_random_graph(30, 60, s), lambda s: gnm_model(30, 60, s)),
    ("gnm_dense", lambda s: vko.gnm_random_graph(10, 44, s), lambda s: gnm_model(10, 44, s)),
    ("gnm_di", lambda s: vko.gnm_random_digraph(15, 80, s), lambda s: gnm_model(15, 80, s, True)),
    ("fast_gnp", lambda s: vko.fast_gnp_random_graph(60, 0.08, s), lambda s: fast_gnp_model(60, 0.08, s)),
    ("fast_gnp_dense", lambda s: vko.fast_gnp_random_graph(30, 0.9, s), lambda s: fast_gnp_model(30, 0.9, s)),
    ("fast_gnp_di", lambda s: vko.fast_gnp_random_graph(40, 0.1, s, True),
     lambda s: fast_gnp_model(40, 0.1, s, True)),
    ("ws", lambda s: vko.watts_strogatz_graph(30, 4, 0.3, s), lambda s: ws_model(30, 4, 0.3, random.Random(s))),
    ("ws_p1", lambda s: vko.watts_strogatz_graph(9, 6, 1.0, s), lambda s: ws_model(9, 6, 1.0, random.Random(s))),
    ("newman", lambda s: vko.newman_watts_strogatz_graph(30, 4, 0.4, s), lambda s: newman_model(30, 4, 0.4, s)),
    ("newman_p1", lambda s: vko.newman_watts_strogatz_graph(7, 4, 1.0, s),
     lambda s: newman_model(7, 4, 1.0, s)),
    ("connected_ws", lambda s: vko.connected_watts_strogatz_graph(10, 2, 0.5, 50, s),
     lambda s: connected_ws_model(10, 2, 0.5, 50, s)),
    # lattices whose neighbour lists are scanned (half_k up to 64) and wider
    # ones kept in a pair set, rows filling up to n - 1
    ("ws_scanned_widest", lambda s: vko.watts_strogatz_graph(160, 128, 0.6, s),
     lambda s: ws_model(160, 128, 0.6, random.Random(s))),
    ("ws_pair_set", lambda s: vko.watts_strogatz_graph(150, 140, 0.5, s),
     lambda s: ws_model(150, 140, 0.5, random.Random(s))),
    ("ws_pair_set_p1", lambda s: vko.watts_strogatz_graph(133, 132, 1.0, s),
     lambda s: ws_model(133, 132, 1.0, random.Random(s))),
    ("connected_ws_pair_set", lambda s: vko.connected_watts_strogatz_graph(150, 140, 0.5, 3, s),
     lambda s: connected_ws_model(150, 140, 0.5, 3, s)),
    ("newman_wide", lambda s: vko.newman_watts_strogatz_graph(150, 140, 0.5, s),
     lambda s: newman_model(150, 140, 0.5, s)),
    ("ba", lambda s: vko.barabasi_albert_graph(40, 3, s), lambda s: ba_model(40, 3, s)),
    ("ba_tree", lambda s: vko.barabasi_albert_graph(30, 1, s), lambda s: ba_model(30, 1, s)),
    # more targets per step than the sampler draws at once
    ("ba_wide", lambda s: vko.barabasi_albert_graph(90, 45, s), lambda s: ba_model(90, 45, s)),
    ("powerlaw", lambda s: vko.powerlaw_cluster_graph(40, 3, 0.5, s), lambda s: powerlaw_model(40, 3, 0.5, s)),
    ("powerlaw_big_sets", lambda s: vko.powerlaw_cluster_graph(80, 9, 0.7, s),
     lambda s: powerlaw_model(80, 9, 0.7, s)),
    ("powerlaw_p1", lambda s: vko.powerlaw_cluster_graph(30, 4, 1.0, s), lambda s: powerlaw_model(30, 4, 1.0, s)),
    ("powerlaw_p0", lambda s: vko.powerlaw_cluster_graph(40, 3, 0.0, s), lambda s: powerlaw_model(40, 3, 0.0, s)),
    # one or two joins a step: the store lays the rows out from the edges
    ("powerlaw_tree", lambda s: vko.powerlaw_cluster_graph(40, 1, 0.5, s), lambda s: powerlaw_model(40, 1, 0.5, s)),
    ("powerlaw_k2_p1", lambda s: vko.powerlaw_cluster_graph(40, 2, 1.0, s),
     lambda s: powerlaw_model(40, 2, 1.0, s)),
    # one step only, and a last step joining all n - 1 older nodes
    ("powerlaw_one_step", lambda s: vko.powerlaw_cluster_graph(6, 5, 0.5, s), lambda s: powerlaw_model(6, 5, 0.5, s)),
    ("powerlaw_all_older", lambda s: vko.powerlaw_cluster_graph(130, 129, 0.5, s),
     lambda s: powerlaw_model(130, 129, 0.5, s)),
    ("powerlaw_wide_p0", lambda s: vko.powerlaw_cluster_graph(150, 60, 0.0, s),
     lambda s: powerlaw_model(150, 60, 0.0, s)),
    ("powerlaw_wide_p1", lambda s: vko.powerlaw_cluster_graph(150, 60, 1.0, s),
     lambda s: powerlaw_model(150, 60, 1.0, s)),
    ("powerlaw_wide", lambda s: vko.powerlaw_cluster_graph(90, 40, 0.3, s),
     lambda s: powerlaw_model(90, 40, 0.3, s)),
    # long runs of triangle joins from one target, its neighbours running out
    ("powerlaw_triangle_runs", lambda s: vko.powerlaw_cluster_graph(120, 30, 0.95, s),
     lambda s: powerlaw_model(120, 30, 0.95, s)),
    ("gn", lambda s: vko.gn_graph(60, s), lambda s: gn_model(60, s)),
    ("gnc", lambda s: vko.gnc_graph(40, s), lambda s: gnc_model(40, s)),
    ("gnr", lambda s: vko.gnr_graph(40, 0.5, s), lambda s: gnr_model(40, 0.5, s)),
    ("gnr_p_above_1", lambda s: vko.gnr_graph(20, 2.5, s), lambda s: gnr_model(20, 2.5, s)),
]


@pytest.mark.parametrize("n, k, p, seed", [
    (300, 260, 0.05, 0),   # new nodes' own rows long enough to keep bits
    (600, 290, 0.5, 1),    # and hundreds joined beside a hub's row
])
def test_powerlaw_with_hundreds_of_joins_per_step(n, k, p, seed):
    assert_same(vko.powerlaw_cluster_graph(n, k, p, seed), powerlaw_model(n, k, p, seed))


@pytest.mark.parametrize("name, call, model", CASES, ids=[c[0] for c in CASES])
def test_models_draw_for_draw(name, call, model):
    for seed in SEEDS:
        expected = model(seed)
        if expected is None:
            continue
        assert_same(call(seed), expected)


@pytest.mark.parametrize("call, model", [
    # Over a million row entries: the rows are filled by ranges on several
    # threads, pairs in walk order (lower end ascending within the higher)
    # and in draw order.
    (lambda: vko.fast_gnp_random_graph(3000, 0.13, 5), lambda: fast_gnp_model(3000, 0.13, 5)),
    (lambda: vko.gnm_random_graph(2500, 560_000, 2), lambda: gnm_model(2500, 560_000, 2)),
    (lambda: vko.gnp_random_graph(1600, 0.45, 3), lambda: gnp_model(1600, 0.45, 3)),
    # More than two joins a step: the store takes the rows the model kept
    # while growing instead of laying out its edge list.
    (lambda: vko.powerlaw_cluster_graph(9000, 20, 0.2, 4), lambda: powerlaw_model(9000, 20, 0.2, 4)),
    # Past half a million edges: the keys are read from the model's rows on a
    # second thread while the rows are laid out.
    (lambda: vko.powerlaw_cluster_graph(7000, 80, 0.05, 6), lambda: powerlaw_model(7000, 80, 0.05, 6)),
], ids=["fast_gnp", "gnm", "gnp", "powerlaw_rows_handed_over", "powerlaw_keys_beside"])
def test_large_models_rows(call, model):
    assert_same(call(), model())


@pytest.mark.parametrize("n, seed", [(700, 3), (700, 2**64 - 1), (128, 7), (129, 5), (1300, 11)])
def test_gn_larger_matches_the_rebuilt_table(n, seed):
    # Enough steps for the degree search to meet uneven prefixes, with node
    # counts on and just past a multiple of the search's 64-node blocks.
    assert_same(vko.gn_graph(n, seed), gn_model(n, seed))


def gn_arcs_model(n, seed):
    """gn_model's arcs, its table built per step with numpy: the same running
    sums of whole degrees divided by the same total, searched the same way."""
    np = pytest.importorskip("numpy")
    rng = random.Random(seed)
    arcs = [(1, 0)]
    degrees = np.zeros(n, dtype=np.int64)
    degrees[:2] = 1
    for s in range(2, n):
        sums = np.cumsum(degrees[:s])
        cdf = np.concatenate(([0.0], sums / float(sums[-1])))
        j = int(np.searchsorted(cdf, rng.random(), side="left"))
        target = j - 1 if j >= 1 else s - 1
        arcs.append((s, target))
        degrees[s] = 1
        degrees[target] += 1
    return arcs


@pytest.mark.parametrize("n, seed", [(2048, 1), (2049, 4), (4097, 2**64 - 1), (6200, 8)])
def test_gn_with_many_blocks_of_the_degree_search(n, seed):
    # Node counts where the search's block sums hold many levels, on and
    # just past powers of two.
    assert list(vko.gn_graph(n, seed).edges) == gn_arcs_model(n, seed)


def test_powerlaw_pop_order_equals_real_sets_for_large_steps():
    # m = 12 targets: every step's table grows past 8 and 32 slots.
    for seed in (0, 99):
        assert_same(vko.powerlaw_cluster_graph(150, 12, 0.3, seed), powerlaw_model(150, 12, 0.3, seed))


@pytest.mark.parametrize("seed", [3, 2**64 - 1])
def test_powerlaw_triangle_steps_over_hubs(seed):
    # Hubs of several hundred neighbours: their triangle steps test the
    # joined nodes against the hub's neighbour bits and place the ones found
    # (older ones in the row's start, newer ones by a search of its tail)
    # rather than reading the row whole; past the bits' budget (about 47
    # rows here) long rows are read whole again.
    g = vko.powerlaw_cluster_graph(4000, 24, 0.5, seed)
    assert max(d for _, d in g.degree()) > 900
    assert_same(g, powerlaw_model(4000, 24, 0.5, seed))


def test_connected_ws_later_tries_continue_the_stream():
    # Seed 2**32 gives two disconnected graphs before a connected one.
    seed = 2**32
    with pytest.raises(ValueError, match="Maximum number of tries exceeded"):
        vko.connected_watts_strogatz_graph(10, 2, 0.5, 2, seed)
    third = vko.connected_watts_strogatz_graph(10, 2, 0.5, 3, seed)
    assert_same(third, connected_ws_model(10, 2, 0.5, 3, seed))
    assert list(third.edges()) != list(vko.watts_strogatz_graph(10, 2, 0.5, seed).edges())


# ---- the stores built whole, edited first --------------------------------------

BUILT_WHOLE = [
    ("ws", lambda: vko.watts_strogatz_graph(60, 6, 0.4, 3)),
    ("ws_pair_set", lambda: vko.watts_strogatz_graph(150, 140, 0.5, 4)),
    ("connected_ws", lambda: vko.connected_watts_strogatz_graph(40, 4, 0.6, 20, 5)),
    ("hexagonal", lambda: vko.hexagonal_lattice_graph_simple(3, 4)),
    ("hexagonal_1_1", lambda: vko.hexagonal_lattice_graph_simple(1, 1)),
    ("hexagonal_0_3", lambda: vko.hexagonal_lattice_graph_simple(0, 3)),
    ("triangular", lambda: vko.triangular_lattice_graph_simple(4, 5, True)),
    ("triangular_1_1", lambda: vko.triangular_lattice_graph_simple(1, 1)),
    ("triangular_0_3", lambda: vko.triangular_lattice_graph_simple(0, 3)),
    ("triangular_2_0", lambda: vko.triangular_lattice_graph_simple(2, 0)),
]


def set_edge_attr(view):
    view["w"] = 1


FIRST_EDITS = [
    ("add_edge_new", lambda g, u, v, w: g.add_edge(u, "x", k=1)),
    ("add_edge_present", lambda g, u, v, w: g.add_edge(v, u, k=2)),
    ("remove_edge", lambda g, u, v, w: g.remove_edge(v, u)),
    ("remove_node", lambda g, u, v, w: g.remove_node(w)),
    ("remove_nodes_from", lambda g, u, v, w: g.remove_nodes_from([w, u, "absent"])),
    ("copy", lambda g, u, v, w: g.copy()),
    ("clear_edges", lambda g, u, v, w: g.clear_edges()),
    ("edge_attr_by_adjacency", lambda g, u, v, w: set_edge_attr(g[u][v])),
    ("edge_attr_by_edges", lambda g, u, v, w: set_edge_attr(g.edges[v, u])),
    ("edge_attr_read", lambda g, u, v, w: g.edges[u, v].get("w")),
    ("subgraph_edges", lambda g, u, v, w: list(g.subgraph([w, v, u]).edges())),
    ("get_edge_data", lambda g, u, v, w: (g.get_edge_data(u, v), g.get_edge_data(u, "absent"))),
    ("degree", lambda g, u, v, w: (g.degree(u), g.degree[w], list(g.degree([v, u])))),
]

# What the reads among the first edits answer, from the model (unchanged).
FIRST_READS = {
    "edge_attr_read": lambda model, u, v, w: None,
    "subgraph_edges": lambda model, u, v, w: [e for e in model.edges() if set(e) <= {u, v, w}],
    "get_edge_data": lambda model, u, v, w: ({}, None),
    "degree": lambda model, u, v, w: (model_degree(model, u), model_degree(model, w),
                                      [(v, model_degree(model, v)), (u, model_degree(model, u))]),
}

# The data of the edge (v, u) after each edit, when not {}.
EDGE_DATA_AFTER = {
    "add_edge_present": {"k": 2},
    "remove_edge": None,
    "clear_edges": None,
    "remove_nodes_from": None,
    "edge_attr_by_adjacency": {"w": 1},
    "edge_attr_by_edges": {"w": 1},
}


def model_degree(model, x):
    return len(model.succ[x]) + (x in model.succ[x])


def apply_to_model(name, model, u, v, w):
    rows = model.succ
    if name == "add_edge_new":
        model.add_edge(u, "x")
    elif name == "remove_edge":
        model.remove_edge(v, u)
    elif name in ("remove_node", "remove_nodes_from"):
        for x in ([w] if name == "remove_node" else [w, u]):
            for y in rows.pop(x):
                if y != x:
                    del rows[y][x]
    elif name == "clear_edges":
        for row in rows.values():
            row.clear()


@pytest.mark.parametrize("build", [b for _, b in BUILT_WHOLE], ids=[n for n, _ in BUILT_WHOLE])
@pytest.mark.parametrize("name, edit", FIRST_EDITS, ids=[n for n, _ in FIRST_EDITS])
def test_first_edit_of_a_store_built_whole(build, name, edit):
    # The edit comes before anything reads the new graph (its edge keys and
    # int names may still wait); the model starts from a twin's rows.
    twin = build()
    model = Model()
    for x in twin.nodes():
        model.add_node(x)
    for x in twin.nodes():
        for y in twin[x]:
            model.succ[x][y] = None
    nodes = list(twin.nodes())
    u = nodes[len(nodes) // 3]
    v = next(iter(twin[u]))
    w = nodes[-1]
    g = build()
    got = edit(g, u, v, w)
    if name in FIRST_READS:
        assert got == FIRST_READS[name](model, u, v, w)
    apply_to_model(name, model, u, v, w)
    # A copy adds the edges again in edge order.
    copied = Model()
    for x in model.succ:
        copied.add_node(x)
    for x, y in model.edges():
        copied.add_edge(x, y)
    for h, want in ((g, model), (pickle.loads(pickle.dumps(g)), model), (g.copy(), copied)):
        assert_same(h, want)
        assert repr(list(h.degree())) == repr([(x, model_degree(want, x)) for x in want.succ])
    assert g.get_edge_data(v, u) == EDGE_DATA_AFTER.get(name, {})


EMPTY_EDITS = [
    ("add_edge", lambda g: g.add_edge("a", "x", k=1)),
    ("remove_edge", lambda g: g.remove_edge("a", "b")),
    ("remove_node", lambda g: g.remove_node("a")),
    ("remove_nodes_from", lambda g: g.remove_nodes_from(["absent"])),
    ("clear_edges", lambda g: g.clear_edges()),
    ("subgraph_edges", lambda g: list(g.subgraph(["a"]).edges())),
    ("get_edge_data", lambda g: g.get_edge_data("a", "b")),
    ("degree", lambda g: list(g.degree())),
    ("pickled", lambda g: list(pickle.loads(pickle.dumps(g)).edges())),
]


def outcome(edit, g):
    try:
        return ("value", repr(edit(g)))
    except Exception as e:  # the error a plain empty graph raises too
        return ("error", type(e), str(e))


@pytest.mark.parametrize("build", [lambda: vko.hexagonal_lattice_graph_simple(0, 0),
                                   lambda: vko.triangular_lattice_graph_simple(0, 0)],
                         ids=["hexagonal_0_0", "triangular_0_0"])
@pytest.mark.parametrize("name, edit", EMPTY_EDITS, ids=[n for n, _ in EMPTY_EDITS])
def test_first_edit_of_an_empty_store_built_whole(build, name, edit):
    g, plain = build(), vko.Graph()
    assert outcome(edit, g) == outcome(edit, plain)
    for h in (g, pickle.loads(pickle.dumps(g)), g.copy()):
        assert list(h.nodes(data=True)) == list(plain.nodes(data=True))
        assert list(h.edges(data=True)) == list(plain.edges(data=True))
        assert list(h.degree()) == list(plain.degree())
