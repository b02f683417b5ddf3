#!/usr/bin/env python3
"""Side-by-side benchmark of quorbel_plexanth._vko against compiled graph libraries.

    make bench          1e4 and 1e5 edges, median of 5 runs after a warm-up
    make bench BENCH_ARGS="--sizes 1e4,1e5,1e6"     the large size too
    make bench-quick    tiny sizes, one run (CI: proves the runner works, checks no time)
    python3 bench/run.py --sizes 1e4 --only has_edge,copy     (sees PYTHONPATH)

The peers (rustworkx, igraph, networkit) go into build/bench-venv only, a
virtual environment that sees the system site-packages (our installed package,
numpy); the runner re-executes itself there. A peer that cannot be installed is
skipped. Our module is imported from wherever Python finds it (PYTHONPATH first).

Each operation of ours is timed only when the call exists in the module, "n/a"
otherwise. str-node rows include, for peers that number nodes 0..n-1, the user's
name -> index dict and index -> name list (built while constructing, used to
translate every argument and result; copies copy them too). Every library hands
back what ours does: lazy results are materialised, and a copy of a graph whose
edges carry dict payloads copies the payloads. Every timed call, ours and each
peer's alike, starts after gc.collect() and runs with the cyclic collector
disabled (enabled again right after), so no row pays for walking the other
objects the process holds; operations on a prepared graph also show the
first pass on a freshly built graph (the "1st" row under each) beside the warm median. A
per-call table gives the cost of trivial calls in ns.

Adding an operation: one Case entry in CASES below.
"""
import argparse
import atexit
import functools
import gc
import importlib
import io
import json
import math
import os
import pickle
import random
import shutil
import statistics
import tempfile
import subprocess
import sys
import time
import timeit

import numpy as np
from dataclasses import dataclass, field, replace
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
VENV = ROOT / "build" / "bench-venv"
PEER_REQS = {"rustworkx": "rustworkx~=0.18.0", "igraph": "igraph~=1.0.0", "networkit": "networkit~=11.0"}
LIBS = ("ours", "rustworkx", "igraph", "networkit")
PROTO = pickle.HIGHEST_PROTOCOL


# ----------------------------------------------------------------------------- environment

def enter_venv(argv):
    """Create build/bench-venv with the peers and re-execute this script inside it."""
    if os.environ.get("VKO_BENCH_IN_VENV") or "--no-venv" in argv:
        return
    py = VENV / "bin" / "python"
    ok = py.exists() and subprocess.run([py, "-c", "pass"], capture_output=True).returncode == 0
    if not ok:
        r = subprocess.run([sys.executable, "-m", "venv", "--clear", "--system-site-packages", VENV],
                           capture_output=True, text=True)
        if r.returncode:
            print(f"bench: cannot create {VENV} ({r.stderr.strip()[-200:]}); running without it")
            return
    probe = "import importlib.util as u,sys; print(' '.join(m for m in sys.argv[1:] if not u.find_spec(m)))"
    missing = subprocess.run([py, "-c", probe, *PEER_REQS], capture_output=True, text=True).stdout.split()
    for mod in missing:
        try:
            r = subprocess.run([py, "-m", "pip", "install", "-q", "--disable-pip-version-check",
                                PEER_REQS[mod]], capture_output=True, text=True, timeout=600)
            why = r.stderr.strip().splitlines()[-1:] if r.returncode else None
        except subprocess.TimeoutExpired:
            why = ["pip timed out"]
        if why is not None:
            print(f"bench: skipping {mod}: cannot install {PEER_REQS[mod]} ({' '.join(why)})")
    os.environ["VKO_BENCH_IN_VENV"] = "1"
    os.execv(py, [str(py), __file__, *argv])


def load(name):
    try:
        return importlib.import_module(name)
    except Exception as e:  # a missing or broken peer is skipped, not an error
        print(f"bench: skipping {name}: {type(e).__name__}: {e}")
        return None


# ----------------------------------------------------------------------------- workloads

@dataclass
class Work:
    kind: str        # "int", "str" or "weighted" (int nodes, float `weight` on every edge)
    m: int
    n: int
    nodes: list      # node objects
    edges: list      # (u, v): no duplicates, no self-loops, every node in some edge
    wedges: list = field(default_factory=list)   # (u, v, {"weight": w})
    triples: list = field(default_factory=list)  # (u, v, w)
    pairs: list = field(default_factory=list)    # has_edge queries: half edges, half random pairs
    probes: list = field(default_factory=list)   # membership queries: half nodes, half absent
    victims: list = field(default_factory=list)  # 10% of the nodes, to remove
    keeper: object = None  # a node that stays: the read after a removal asks for its degree


def make_work(kind, m):
    """A seeded sparse random graph with m edges and m/5 nodes (a random tree plus random edges).

    "bipartite": the same with every edge between an even and an odd node; "dag": the same with
    every edge from the lower to the higher index; "n1e3": m random edges on 1000 nodes (at most
    half of all pairs); "grid": a square lattice. The components family adds its own kinds
    (COMPONENT_WORK)."""
    if kind == "grid":
        return make_grid(m)
    if kind == "wgrid":
        return make_weighted_grid(m)
    if kind == "wn1e3":
        return make_weighted_n1e3(m)
    if kind in CAPACITY_KINDS:
        return make_capacity_work(kind, m)
    if kind in MATCHING_KINDS:
        return make_matching_work(kind, m)
    if kind in MIN_COST_KINDS:
        return make_min_cost_work(kind, m)
    if kind in COMPONENT_WORK:
        return COMPONENT_WORK[kind](m)
    rng = random.Random(m)
    n = 1000 if kind == "n1e3" else max(m // 5, 4)
    m = min(m, n * (n - 1) // 4) if kind == "n1e3" else m
    seen = {}
    for i in range(1, n):
        parent = rng.randrange(i)
        if kind == "bipartite" and parent % 2 == i % 2:
            parent = parent - 1 if parent else 1
            if parent >= i:
                continue
        seen[(parent, i)] = None
    while len(seen) < m:
        u, v = rng.randrange(n), rng.randrange(n)
        if kind == "bipartite" and u % 2 == v % 2:
            continue
        if u != v:
            seen[(min(u, v), max(u, v))] = None
    # "dag": every edge from the lower to the higher index (a directed acyclic graph).
    edges = list(seen) if kind == "dag" else [(u, v) if rng.random() < 0.5 else (v, u) for u, v in seen]
    rng.shuffle(edges)
    k = min(m, 100_000)
    pairs = rng.sample(edges, k // 2) + [(rng.randrange(n), rng.randrange(n)) for _ in range(k - k // 2)]
    rng.shuffle(pairs)
    probes = [rng.randrange(n) for _ in range(k // 2)] + [n + i for i in range(k - k // 2)]
    rng.shuffle(probes)
    victims = rng.sample(range(n), n // 10)
    gone = set(victims)
    keeper = next(x for x in range(n) if x not in gone)
    w = Work(kind, m, n, list(range(n)), edges, pairs=pairs, probes=probes, victims=victims, keeper=keeper)
    if kind == "str":
        name = [f"n{i}" for i in range(2 * n)]
        w.nodes = name[:n]
        w.edges = [(name[u], name[v]) for u, v in edges]
        w.pairs = [(name[u], name[v]) for u, v in pairs]
        w.probes = [name[x] if x < n else f"x{x}" for x in probes]
        w.victims = [name[x] for x in victims]
        w.keeper = name[keeper]
    elif kind == "weighted":
        weights = [rng.random() for _ in edges]
        w.triples = [(u, v, x) for (u, v), x in zip(edges, weights)]
        w.wedges = [(u, v, {"weight": x}) for (u, v), x in zip(edges, weights)]
    return w


def make_grid(m):
    """A road-like square lattice of about m edges: side x side nodes, each joined to its right
    and lower neighbour, edges listed row by row."""
    side = max(int((m / 2) ** 0.5), 2)
    n = side * side
    edges = []
    for i in range(n):
        if (i + 1) % side:
            edges.append((i, i + 1))
        if i + side < n:
            edges.append((i, i + side))
    rng = random.Random(m)
    pairs = [(rng.randrange(n), rng.randrange(n)) for _ in range(1000)]
    triples = [(u, v, rng.random()) for u, v in edges]
    return Work("grid", len(edges), n, list(range(n)), edges, pairs=pairs, triples=triples)


def with_random_weights(w, kind, seed):
    """The workload `w` renamed `kind`, with a seeded random weight in [0, 1) on every edge."""
    w.kind = kind
    rng = random.Random(seed)
    weights = [rng.random() for _ in w.edges]
    w.triples = [(u, v, x) for (u, v), x in zip(w.edges, weights)]
    w.wedges = [(u, v, {"weight": x}) for (u, v), x in zip(w.edges, weights)]
    return w


def make_weighted_n1e3(m):
    """"wn1e3": the 1000-node graph of "n1e3" with a random weight in [0, 1) on every edge (the
    all-pairs rows' size: their output grows with the square of the nodes)."""
    return with_random_weights(make_work("n1e3", m), "wn1e3", m + 13)


def make_weighted_grid(m):
    """"wgrid": the lattice of make_grid with a random weight in [0, 1) on every edge (a road-like
    weighted graph: searches from a corner cross the whole graph)."""
    return with_random_weights(make_grid(m), "wgrid", m + 3)


WEIGHTED_KINDS = ("weighted", "wgrid", "wn1e3")
CAPACITY_KINDS = ("capacity", "capgrid")


def make_capacity_work(kind, m):
    """"capacity" / "capgrid": the random graph of make_work or the lattice of make_grid with an
    integer capacity 1-100 on every edge; flows run from the first node to the last."""
    w = make_grid(m) if kind == "capgrid" else make_work("int", m)
    w.kind = kind
    rng = random.Random(m + 5)
    caps = [rng.randint(1, 100) for _ in w.edges]
    w.triples = [(u, v, c) for (u, v), c in zip(w.edges, caps)]
    w.wedges = [(u, v, {"capacity": c}) for (u, v), c in zip(w.edges, caps)]
    return w


MATCHING_KINDS = ("matching", "mbipartite")


def make_matching_work(kind, m):
    """"matching": the random graph of make_work with an integer weight 1-100 on every edge;
    "mbipartite": the bipartite graph of make_work (even nodes one side, odd the other). The
    nodes 0..n-1 are added first, so a node's index is its number."""
    w = make_work("bipartite" if kind == "mbipartite" else "int", m)
    w.kind = kind
    rng = random.Random(m + 7)
    w.triples = [(u, v, rng.randint(1, 100)) for u, v in w.edges]
    w.wedges = [(u, v, {"weight": c}) for u, v, c in w.triples]
    # The matching the tests check: maximal_matching's, made here so that no timed run pays for it.
    w.greedy = list(vko.maximal_matching(ours_matching_build(w))) if kind == "matching" else None
    return w


# ----------------------------------------------------------------------------- peer helpers

class P:
    """A peer's graph and, for str nodes, the user's name -> index dict and index -> name list."""
    __slots__ = ("g", "idx", "names")

    def __init__(self, g, idx=None, names=None):
        self.g, self.idx, self.names = g, idx, names

    def ids(self, xs):
        return xs if self.idx is None else [self.idx[x] for x in xs]

    def id_pairs(self, ps):
        return ps if self.idx is None else [(self.idx[u], self.idx[v]) for u, v in ps]

    def out(self, ids):
        return ids if self.names is None else [self.names[i] for i in ids]

    def out_pairs(self, ps):
        if self.names is None:
            return ps
        nm = self.names
        return [(nm[u], nm[v]) for u, v in ps]

    def rows(self, f):  # f(i) -> neighbour ids; str nodes: the user maps them back to names
        if self.names is None:
            return f
        nm = self.names
        return lambda i: [nm[j] for j in f(i)]

    def count_members(self, test, items):  # int nodes: the library's test; str: the user's dict
        return count_hits(test, items) if self.idx is None else count_in(self.idx, items)

    def roundtrip(self):
        g, names = pickle.loads(pickle.dumps((self.g, self.names), PROTO))
        return P(g, None if names is None else {x: i for i, x in enumerate(names)}, names)


def copied(s, g):
    """A peer's copy with the user's name maps copied too."""
    return P(g, None if s.idx is None else dict(s.idx), None if s.names is None else list(s.names))


def rx_copy(s):
    """rustworkx copies payload references: dict payloads are copied as ours are."""
    g = s.g.copy()
    for i in g.edge_indices():
        d = g.get_edge_data_by_index(i)
        if isinstance(d, dict):
            g.update_edge_by_index(i, dict(d))
    return copied(s, g)


def numbered(w):
    """The user's mapping work for a library that numbers nodes: (idx, names, int pairs, n)."""
    if w.kind != "str":
        return None, None, w.edges, w.n
    idx = {}
    pairs = [(idx.setdefault(u, len(idx)), idx.setdefault(v, len(idx))) for u, v in w.edges]
    return idx, list(idx), pairs, len(idx)


def rx_build(w, directed=False):
    idx, names, pairs, _ = numbered(w)
    g = (rx.PyDiGraph if directed else rx.PyGraph)(multigraph=False)
    g.extend_from_edge_list(pairs)
    return P(g, idx, names)


def ig_build(w, directed=False):
    idx, names, pairs, n = numbered(w)
    return P(ig.Graph(n=n, edges=pairs, directed=directed), idx, names)


def nk_build(w, directed=False):  # a Python loop: faster than converting the list for Graph.addEdges
    idx, names, pairs, n = numbered(w)
    g = nk.Graph(n, directed=directed)
    for u, v in pairs:
        g.addEdge(u, v)
    return P(g, idx, names)


def rx_weighted(w, items, weight, directed=False):
    g = (rx.PyDiGraph if directed else rx.PyGraph)(multigraph=False)
    g.extend_from_weighted_edge_list(items)
    return P(g)


def ig_weighted(w, items, weight, directed=False):
    return P(ig.Graph(n=w.n, edges=[(u, v) for u, v, _ in items], directed=directed,
                      edge_attrs={"weight": [weight(x) for *_, x in items]}))


def nk_weighted(w, items, weight, directed=False):
    g = nk.Graph(w.n, weighted=True, directed=directed)
    for u, v, x in items:
        g.addEdge(u, v, weight(x))
    return P(g)


def rx_add_loop(w, directed=False):
    g = (rx.PyDiGraph if directed else rx.PyGraph)(multigraph=False)
    if w.kind != "str":
        g.add_nodes_from(range(w.n))
        for u, v in w.edges:
            g.add_edge(u, v, None)
        return P(g)
    idx = {}
    for u, v in w.edges:
        iu = idx.get(u)
        if iu is None:
            iu = idx[u] = g.add_node(u)
        iv = idx.get(v)
        if iv is None:
            iv = idx[v] = g.add_node(v)
        g.add_edge(iu, iv, None)
    return P(g, idx, list(idx))


def nk_add_loop(w, directed=False):
    g = nk.Graph(w.n if w.kind != "str" else 0, directed=directed)
    if w.kind != "str":
        for u, v in w.edges:
            g.addEdge(u, v)
        return P(g)
    idx = {}
    for u, v in w.edges:
        iu = idx.get(u)
        if iu is None:
            iu = idx[u] = g.addNode()
        iv = idx.get(v)
        if iv is None:
            iv = idx[v] = g.addNode()
        g.addEdge(iu, iv)
    return P(g, idx, list(idx))


# Every removal case ends with one read of a surviving node (its degree), so a
# library that defers work past the removal pays for it inside the timing.
def nk_remove(s, w):
    for u in s.ids(w.victims):
        s.g.removeNode(u)
    s.g.degree(s.ids([w.keeper])[0])
    return s


def rx_remove(s, w, one_by_one=False, directed=False, listed=False):
    ids = s.ids(w.victims)
    if listed:
        for u in ids:
            s.g.remove_nodes_from([u])
    elif one_by_one:
        for u in ids:
            s.g.remove_node(u)
    else:
        s.g.remove_nodes_from(ids)
    kept = s.ids([w.keeper])[0]  # rustworkx keeps node indices stable
    if directed:  # a PyDiGraph has no degree(): its degree is in plus out
        s.g.in_degree(kept) + s.g.out_degree(kept)
    else:
        s.g.degree(kept)
    return s


def rx_remove_read(s, w):
    for u in s.ids(w.victims):
        if s.g.has_node(u):
            s.g.remove_node(u)
    kept = s.ids([w.keeper])[0]
    s.g.out_degree(kept) + s.g.in_degree(kept)
    return s


def rx_remove_add(s, w):
    kept = s.ids([w.keeper])[0]
    for u in s.ids(w.victims):
        s.g.remove_node(u)
        s.g.add_edge(s.g.add_node(None), kept, None)
    s.g.degree(kept)
    return s


def ig_remove(s, w):
    s.g.delete_vertices(s.ids(w.victims))
    s.g.degree(0)  # igraph renumbers its vertices: any survivor
    return s


def count_hits(test, items):
    hits = 0
    for x in items:
        if test(x):
            hits += 1
    return hits


def count_in(container, items):
    hits = 0
    for x in items:
        if x in container:
            hits += 1
    return hits


def count_pairs(test, pairs):
    hits = 0
    for u, v in pairs:
        if test(u, v):
            hits += 1
    return hits


def count_found(get, pairs):
    hits = 0
    for u, v in pairs:
        if get(u, v) is not None:
            hits += 1
    return hits


EDGE_PROBES = {}


def edge_probes(w):
    """Existing edges, as many as half the has_edge queries, in the user's node names."""
    key = (w.kind, w.m)
    if key not in EDGE_PROBES:
        EDGE_PROBES[key] = w.edges[: len(w.pairs) // 2]
    return EDGE_PROBES[key]


def count_rows(row, nodes):
    total = 0
    for x in nodes:
        total += len(row(x))
    return total


# ----------------------------------------------------------------------------- our library

def ours_counts(G):
    n = len(G) if hasattr(G, "__len__") else None
    m = G.number_of_edges() if hasattr(G, "number_of_edges") else None
    return None if n is None or m is None else (n, m)


def ours_build(w):
    return vko.Graph(w.wedges if w.kind in WEIGHTED_KINDS else w.edges)


def ours_add_loop(w, cls="Graph"):
    G = getattr(vko, cls)()
    for u, v in w.edges:
        G.add_edge(u, v)
    return G


def ours_add_weighted(w, cls="Graph"):
    G = getattr(vko, cls)()
    G.add_weighted_edges_from(w.triples)
    return G


def node_source(w):
    """What add_nodes_from gets: range(n) for int nodes, the list of names for str nodes."""
    return range(w.n) if w.kind == "int" else w.nodes


def ours_add_nodes(w):
    G = vko.Graph()
    G.add_nodes_from(node_source(w))
    return G


def rx_add_nodes(w):
    g = rx.PyGraph(multigraph=False)
    if w.kind == "int":
        g.add_nodes_from(range(w.n))
        return P(g)
    names = list(w.nodes)
    idx = dict(zip(names, g.add_nodes_from(names)))
    return P(g, idx, names)


def ig_add_nodes(w):
    if w.kind == "int":
        return P(ig.Graph(n=w.n))
    names = list(w.nodes)
    return P(ig.Graph(n=len(names)), {x: i for i, x in enumerate(names)}, names)


def nk_add_nodes(w):
    if w.kind == "int":
        return P(nk.Graph(w.n))
    names = list(w.nodes)
    return P(nk.Graph(len(names)), {x: i for i, x in enumerate(names)}, names)


def ours_dibuild(w):
    return vko.DiGraph(w.wedges if w.kind in WEIGHTED_KINDS else w.edges)


def ours_remove(G, w, one_by_one=False, multi=False, listed=False):
    """listed: each node removed by a call of remove_nodes_from of its own."""
    if one_by_one:
        for x in w.victims:
            G.remove_node(x)
    elif listed:
        for x in w.victims:
            G.remove_nodes_from([x])
    else:
        G.remove_nodes_from(w.victims)
    if multi:
        G.degree[w.keeper]  # the multigraph degree view is read by item
    else:
        G.degree(w.keeper)
    return G


def hand_out_keydicts(lib, G, w):
    """Ours: every pair's key dict handed out (held by the graph until the pair goes)."""
    if lib == "ours":
        for u, v in G.edges():
            G.get_edge_data(u, v)


def ours_remove_read(G, w):
    for x in w.victims:
        if x in G:
            G.remove_node(x)
    G.degree[w.keeper]
    return G


def ours_remove_add(G, w):
    new = w.n  # int nodes 0..n-1: the new ones follow
    for x in w.victims:
        G.remove_node(x)
        G.add_edge(new, w.keeper)
        new += 1
    G.degree[w.keeper]
    return G


COUNTS = {
    "ours": ours_counts,
    "rustworkx": lambda s: (s.g.num_nodes(), s.g.num_edges()),
    "igraph": lambda s: (s.g.vcount(), s.g.ecount()),
    "networkit": lambda s: (s.g.numberOfNodes(), s.g.numberOfEdges()),
}
BUILD = {"ours": ours_build, "rustworkx": rx_build, "igraph": ig_build, "networkit": nk_build}
WEIGHTED_BUILD = {
    "ours": ours_build,
    "rustworkx": lambda w: rx_weighted(w, w.wedges, None),
    "igraph": lambda w: ig_weighted(w, w.wedges, lambda d: d["weight"]),
    "networkit": lambda w: nk_weighted(w, w.wedges, lambda d: d["weight"]),
}

DI_BUILD = {"ours": ours_dibuild, "rustworkx": lambda w: rx_build(w, True), "igraph": lambda w: ig_build(w, True),
            "networkit": lambda w: nk_build(w, True)}
DI_WEIGHTED_BUILD = {
    "ours": ours_dibuild,
    "rustworkx": lambda w: rx_weighted(w, w.wedges, None, True),
    "igraph": lambda w: ig_weighted(w, w.wedges, lambda d: d["weight"], True),
    "networkit": lambda w: nk_weighted(w, w.wedges, lambda d: d["weight"], True),
}

# Multigraphs (int workloads): the edges plus a quarter of them again as
# parallel edges; keyed triples give every edge a str key (k0, k1, k2 in turn,
# repeated pairs get fresh ones). networkit has no keyed parallel edges.
def mg_pairs(w):
    if not hasattr(w, "_mg_pairs"):
        w._mg_pairs = w.edges + w.edges[: len(w.edges) // 4]
    return w._mg_pairs


def mg_triples(w):
    if not hasattr(w, "_mg_triples"):
        w._mg_triples = [(u, v, f"k{i % 3}") for i, (u, v) in enumerate(mg_pairs(w))]
    return w._mg_triples


def rx_mg_build(w, keyed=False):
    g = rx.PyGraph(multigraph=True)
    g.add_nodes_from(range(w.n))
    if keyed:
        g.extend_from_weighted_edge_list(mg_triples(w))
    else:
        g.extend_from_edge_list(mg_pairs(w))
    return P(g)


def ig_mg_build(w, keyed=False):
    if keyed:
        t = mg_triples(w)
        return P(ig.Graph(n=w.n, edges=[(u, v) for u, v, _ in t], edge_attrs={"key": [k for *_, k in t]}))
    return P(ig.Graph(n=w.n, edges=mg_pairs(w)))


NO_KEYS = "no equivalent: no keyed parallel edges"
MULTI_BUILD = {"ours": lambda w: vko.MultiGraph(mg_pairs(w)), "rustworkx": rx_mg_build, "igraph": ig_mg_build,
               "networkit": lambda w: None}


def rx_mdg_build(w):
    g = rx.PyDiGraph(multigraph=True)
    g.add_nodes_from(range(w.n))
    g.extend_from_edge_list(mg_pairs(w))
    return P(g)


def ig_mdg_build(w):
    return P(ig.Graph(n=w.n, edges=mg_pairs(w), directed=True))


MULTI_DI_BUILD = {"ours": lambda w: vko.MultiDiGraph(mg_pairs(w)), "rustworkx": rx_mdg_build,
                  "igraph": ig_mdg_build, "networkit": lambda w: None}


# Attributed rows with parallel arcs: the weighted edges plus a quarter again.
def mdg_attr_rows(w):
    if not hasattr(w, "_mdg_attr_rows"):
        w._mdg_attr_rows = w.wedges + w.wedges[: len(w.wedges) // 4]
    return w._mdg_attr_rows


def rx_mdg_payloads(w, rows):
    """(u, v, payload) rows: the payload is the arc's key or data."""
    g = rx.PyDiGraph(multigraph=True)
    g.add_nodes_from(range(w.n))
    g.extend_from_weighted_edge_list(rows)
    return P(g)


def ig_mdg_payloads(w, rows, name, value):
    return P(ig.Graph(n=w.n, edges=[(u, v) for u, v, _ in rows], directed=True,
                      edge_attrs={name: [value(x) for *_, x in rows]}))


def ours_multi_add_loop(w, name):
    G = getattr(vko, name)()
    for u, v in mg_pairs(w):
        G.add_edge(u, v)
    return G


def rx_multi_add_loop(w, name):
    g = getattr(rx, name)(multigraph=True)
    g.add_nodes_from(range(w.n))
    for u, v in mg_pairs(w):
        g.add_edge(u, v, None)
    return P(g)


def ours_mdg_add_loop(w):
    return ours_multi_add_loop(w, "MultiDiGraph")


def rx_mdg_add_loop(w):
    return rx_multi_add_loop(w, "PyDiGraph")


def ours_mg_add_loop(w):
    return ours_multi_add_loop(w, "MultiGraph")


def rx_mg_add_loop(w):
    return rx_multi_add_loop(w, "PyGraph")


def rx_in_arc_list(s, w):
    g = s.g
    return len([(u, v) for n in g.node_indices() for u, v, _ in g.in_edges(n)])


def ig_in_arc_list(s, w):
    g = s.g
    el = g.get_edgelist()
    return len([el[e] for n in range(g.vcount()) for e in g.incident(n, mode="in")])


def rx_out_weighted_degree(s, w):
    g = s.g
    return sum(len(g.out_edges(n)) for n in g.node_indices())


def ig_out_weighted_degree(s, w):
    return sum(s.g.strength(mode="out", weights=None))


def rx_edge_list_keys(s, w):
    # The list is lazy: its tuples are built here, as ours are.
    return len(list(s.g.weighted_edge_list()))


def ig_edge_list_keys(s, w):
    return len(list(zip(s.g.get_edgelist(), range(s.g.ecount()))))


# ----------------------------------------------------------------------------- cases

# Node membership and edge lookup, the same calls for undirected and directed graphs.
MEMBER_PEERS = {
    "rustworkx": ("g.has_node(i) (str: name in idx)", lambda s, w: s.count_members(s.g.has_node, w.probes)),
    "igraph": ("0 <= i < g.vcount() (str: name in idx)",
               lambda s, w: s.count_members(lambda i, n=s.g.vcount(): 0 <= i < n, w.probes)),
    "networkit": ("g.hasNode(i) (str: name in idx)", lambda s, w: s.count_members(s.g.hasNode, w.probes))}
EDGE_ITEM_PEERS = {
    "rustworkx": ("g.get_edge_data(i, j) (str: idx[u], idx[v])",
                  lambda s, w: count_found(lambda u, v: s.g.get_edge_data(u, v) or 0, s.id_pairs(edge_probes(w)))),
    "igraph": ("g.get_eid(i, j) (str: idx[u], idx[v])",
               lambda s, w: count_found(s.g.get_eid, s.id_pairs(edge_probes(w)))),
    "networkit": ("g.weight(i, j) (str: idx[u], idx[v])",
                  lambda s, w: count_found(s.g.weight, s.id_pairs(edge_probes(w))))}

GRAPH = "graph"  # check: compare (nodes, edges) of the resulting graph


def sum_degrees(pairs):
    return sum(d for _, d in pairs)


@dataclass
class Case:
    key: str
    title: str
    kinds: tuple          # workload kinds it runs on
    ours: list            # [(label, required attribute names, fn)], first available wins
    peers: dict           # library -> (label, fn), or a text saying why it has no equivalent
    builds: bool = False  # fn(w) makes a graph; else fn(state, w) runs on a prepared graph
    fresh: bool = False   # the graph is changed: prepare a new one for each run
    check: object = None  # result -> value compared across libraries (GRAPH: node/edge counts)
    directed: bool = False  # prepared graphs are directed (DiGraph and the peers' directed graphs)
    note: object = None   # fn(work) -> text printed after each row (e.g. the route taken)
    multi: bool = False     # prepared graphs are multigraphs with parallel edges (MultiGraph)
    setup: object = None    # fn(lib, state, w) run untimed on each fresh state before fn
    ratio_to: object = None  # fn(work) -> the peers ours/best is taken against (None: all)
    prime: object = None    # fn(state, w) run untimed before every timed call: makes the inputs a
                            # floor row reads from the graph (cached per graph), the graph unchanged


# The peers' builds from (u, v, w) triples, for the random and the grid kinds.
WEIGHTED_TRIPLES = {
    "rustworkx": ("extend_from_weighted_edge_list(triples)", lambda w: rx_weighted(w, w.triples, None)),
    "igraph": ("Graph(n, edges=..., edge_attrs={'weight': [...]})",
               lambda w: ig_weighted(w, w.triples, lambda x: x)),
    "networkit": ("Graph(n, weighted=True) then g.addEdge(u, v, w) loop",
                  lambda w: nk_weighted(w, w.triples, lambda x: x))}

CASES = [
    Case("build", "build from an edge list", ("int", "str"), [
        ("Graph(edges)", ["Graph"], lambda w: vko.Graph(w.edges))], {
        "rustworkx": ("PyGraph(multigraph=False).extend_from_edge_list(pairs)", rx_build),
        "igraph": ("Graph(n=n, edges=pairs)", ig_build),
        "networkit": ("Graph(n) then g.addEdge(i, j) loop", nk_build)},
        builds=True, check=GRAPH),
    Case("build_attr", "build from attributed edges", ("weighted",), [
        ("Graph([(u, v, {'weight': w}), ...])", ["Graph"], ours_build)], {
        "rustworkx": ("extend_from_weighted_edge_list(same list, dict payloads)", WEIGHTED_BUILD["rustworkx"]),
        "igraph": ("Graph(n, edges=..., edge_attrs={'weight': [...]})", WEIGHTED_BUILD["igraph"]),
        "networkit": ("Graph(n, weighted=True) then g.addEdge(u, v, d['weight']) loop", WEIGHTED_BUILD["networkit"])},
        builds=True, check=GRAPH),
    Case("add_weighted", "add_weighted_edges_from([(u, v, w), ...])", ("weighted",), [
        ("Graph().add_weighted_edges_from(triples)", ["Graph", "add_weighted_edges_from"], ours_add_weighted)],
        WEIGHTED_TRIPLES,
        builds=True, check=GRAPH),
    Case("add_nodes", "add_nodes_from(nodes) on a new graph (int: range(n))", ("int", "str"), [
        ("Graph().add_nodes_from(nodes)", ["Graph", "add_nodes_from"], ours_add_nodes)], {
        "rustworkx": ("PyGraph().add_nodes_from(nodes) (str: name -> index dict from the indices)", rx_add_nodes),
        "igraph": ("Graph(n) (str: name -> index dict)", ig_add_nodes),
        "networkit": ("Graph(n) (str: name -> index dict)", nk_add_nodes)},
        builds=True, check=GRAPH,
        # For int nodes igraph and networkit only allocate n empty nodes: no node objects to take.
        ratio_to=lambda w: ("rustworkx",) if w.kind == "int" else None,
        note=lambda w: "ours/rustworkx (igraph, networkit: n empty nodes)" if w.kind == "int" else ""),
    Case("add_weighted_grid", "weighted grid built from (u, v, w) triples", ("grid",), [
        ("Graph().add_weighted_edges_from(triples)", ["Graph", "add_weighted_edges_from"], ours_add_weighted)],
        WEIGHTED_TRIPLES,
        builds=True, check=GRAPH),
    Case("add_edge", "add_edge(u, v) in a Python loop", ("int", "str"), [
        ("for u, v in edges: G.add_edge(u, v)", ["Graph", "add_edge"], ours_add_loop)], {
        "rustworkx": ("g.add_edge(i, j, None) loop (int: add_nodes_from first)", rx_add_loop),
        "igraph": "no equivalent: each add_edge call re-indexes the whole graph",
        "networkit": ("g.addEdge(i, j) loop (str: g.addNode() for new names)", nk_add_loop)},
        builds=True, check=GRAPH),
    Case("has_edge", "has_edge(u, v), half of them edges", ("int", "str"), [
        ("G.has_edge(u, v)", ["has_edge"], lambda G, w: count_pairs(G.has_edge, w.pairs))], {
        "rustworkx": ("g.has_edge(i, j)", lambda s, w: count_pairs(s.g.has_edge, s.id_pairs(w.pairs))),
        "igraph": ("g.are_adjacent(i, j)", lambda s, w: count_pairs(s.g.are_adjacent, s.id_pairs(w.pairs))),
        "networkit": ("g.hasEdge(i, j)", lambda s, w: count_pairs(s.g.hasEdge, s.id_pairs(w.pairs)))}),
    Case("contains", "n in G, half of them nodes", ("int", "str"), [
        ("n in G", ["__contains__"], lambda G, w: count_in(G, w.probes))], MEMBER_PEERS),
    Case("nodes_contains", "n in G.nodes, half of them nodes", ("int", "str"), [
        ("n in G.nodes", ["nodes"], lambda G, w: count_in(G.nodes, w.probes))], MEMBER_PEERS),
    Case("edge_item", "G[u][v] of existing edges, one call each", ("int", "str"), [
        ("G[u][v]", ["__getitem__"], lambda G, w: count_found(lambda u, v: G[u][v], edge_probes(w)))], EDGE_ITEM_PEERS,
        check=lambda r: r),
    Case("neighbors", "neighbors(n) of every node", ("int", "str"), [
        ("G.neighbors(n)", ["neighbors"], lambda G, w: count_rows(G.neighbors, w.nodes))], {
        "rustworkx": ("g.neighbors(i)", lambda s, w: count_rows(s.rows(s.g.neighbors), s.ids(w.nodes))),
        "igraph": ("g.neighbors(i)", lambda s, w: count_rows(s.rows(s.g.neighbors), s.ids(w.nodes))),
        "networkit": ("list(g.iterNeighbors(i))",
                      lambda s, w: count_rows(s.rows(lambda i: list(s.g.iterNeighbors(i))), s.ids(w.nodes)))}),
    Case("edges_nbunch_one", "G.edges(nbunch=[u]) of every node, one call each", ("int",), [
        ("list(G.edges(nbunch=[u]))", ["edges"], lambda G, w: edges_of_each_node(lambda u: G.edges(nbunch=[u]), w.nodes))], {
        "rustworkx": ("g.incident_edges(i)", lambda s, w: edges_of_each_node(s.g.incident_edges, s.g.node_indices())),
        "igraph": ("g.incident(i)", lambda s, w: edges_of_each_node(s.g.incident, range(s.g.vcount()))),
        "networkit": ("list(g.iterNeighbors(i))", lambda s, w: edges_of_each_node(s.g.iterNeighbors, range(s.g.numberOfNodes())))},
        check=lambda r: r),
    Case("di_edges_nbunch_one", "DiGraph: G.edges(nbunch=[u]) of every node, one call each", ("int",), [
        ("list(G.edges(nbunch=[u]))", ["edges"], lambda G, w: edges_of_each_node(lambda u: G.edges(nbunch=[u]), w.nodes))], {
        "rustworkx": ("g.out_edges(i)", lambda s, w: edges_of_each_node(s.g.out_edges, s.g.node_indices())),
        "igraph": ("g.incident(i, mode='out')", lambda s, w: edges_of_each_node(
            lambda i: s.g.incident(i, mode="out"), range(s.g.vcount()))),
        "networkit": ("list(g.iterNeighbors(i))", lambda s, w: edges_of_each_node(s.g.iterNeighbors, range(s.g.numberOfNodes())))},
        check=lambda r: r, directed=True),
    Case("subgraph2", "G.subgraph([a, b]) of 1000 node pairs", ("int",), [
        ("G.subgraph([a, b])", ["subgraph"], lambda G, w: sum_subgraph_pairs(G.subgraph, w))], {
        "rustworkx": ("g.subgraph([i, j])", lambda s, w: sum_subgraph_pairs(s.g.subgraph, w, rx_edge_count)),
        "igraph": ("g.induced_subgraph([i, j])", lambda s, w: sum_subgraph_pairs(s.g.induced_subgraph, w, ig_edge_count)),
        "networkit": "no induced subgraph call of two nodes"},
        check=lambda r: r),
    Case("di_subgraph2", "DiGraph: G.subgraph([a, b]) of 1000 node pairs", ("int",), [
        ("G.subgraph([a, b])", ["subgraph"], lambda G, w: sum_subgraph_pairs(G.subgraph, w))], {
        "rustworkx": ("g.subgraph([i, j])", lambda s, w: sum_subgraph_pairs(s.g.subgraph, w, rx_edge_count)),
        "igraph": ("g.induced_subgraph([i, j])", lambda s, w: sum_subgraph_pairs(s.g.induced_subgraph, w, ig_edge_count)),
        "networkit": "no induced subgraph call of two nodes"},
        check=lambda r: r, directed=True),
    Case("degree", "degree of every node, as (node, degree) pairs", ("int", "str"), [
        ("list(G.degree)", ["degree"], lambda G, w: list(G.degree)),
        ("G._native_degree_pairs_subset(list(G))", ["_native_degree_pairs_subset", "__iter__"],
         lambda G, w: G._native_degree_pairs_subset(list(G)))], {
        "rustworkx": ("zip(nodes, map(g.degree, g.node_indices()))",
                      lambda s, w: list(zip(s.out(ix := s.g.node_indices()), map(s.g.degree, ix)))),
        "igraph": ("zip(nodes, g.degree())", lambda s, w: list(zip(s.out(range(s.g.vcount())), s.g.degree()))),
        "networkit": ("zip(nodes, map(g.degree, g.iterNodes()))",
                      lambda s, w: list(zip(s.out(ix := list(s.g.iterNodes())), map(s.g.degree, ix))))},
        check=sum_degrees),
    Case("edges", "list every edge as (u, v)", ("int", "str"), [
        ("list(G.edges)", ["edges"], lambda G, w: list(G.edges)),
        ("_vko.edges_nbunch_data(G, list(G), False)", ["edges_nbunch_data", "__iter__"],
         lambda G, w: vko.edges_nbunch_data(G, list(G), False))], {
        "rustworkx": ("list(g.edge_list())", lambda s, w: s.out_pairs(list(s.g.edge_list()))),
        "igraph": ("g.get_edgelist()", lambda s, w: s.out_pairs(s.g.get_edgelist())),
        "networkit": ("list(g.iterEdges())", lambda s, w: s.out_pairs(list(s.g.iterEdges())))},
        check=len),
    Case("edges_data", "list every edge with its weight", ("weighted",), [
        ("list(G.edges(data=True))", ["edges"], lambda G, w: list(G.edges(data=True))),
        ("_vko.edges_nbunch_data(G, list(G), True)", ["edges_nbunch_data", "__iter__"],
         lambda G, w: vko.edges_nbunch_data(G, list(G), True))], {
        "rustworkx": ("g.weighted_edge_list()", lambda s, w: list(s.g.weighted_edge_list())),
        "igraph": ("zip(g.get_edgelist(), g.es['weight'])",
                   lambda s, w: [(u, v, x) for (u, v), x in zip(s.g.get_edgelist(), s.g.es["weight"])]),
        "networkit": ("list(g.iterEdgesWeights())", lambda s, w: list(s.g.iterEdgesWeights()))},
        check=len),
    Case("copy", "copy()", ("int", "str", "weighted"), [
        ("G.copy()", ["copy"], lambda G, w: G.copy())], {
        "rustworkx": ("g.copy(), dict payloads copied, name maps copied", lambda s, w: rx_copy(s)),
        "igraph": ("g.copy(), name maps copied", lambda s, w: copied(s, s.g.copy())),
        "networkit": ("Graph(g), name maps copied", lambda s, w: copied(s, nk.Graph(s.g)))},
        check=GRAPH),
    Case("pickle", "pickle.loads(pickle.dumps(G))", ("int", "str", "weighted"), [
        ("pickle round trip", ["__getstate__", "__setstate__"],
         lambda G, w: pickle.loads(pickle.dumps(G, PROTO)))], {
        "rustworkx": ("pickle (g, names) round trip", lambda s, w: s.roundtrip()),
        "igraph": ("pickle (g, names) round trip", lambda s, w: s.roundtrip()),
        "networkit": ("pickle (g, names) round trip", lambda s, w: s.roundtrip())},
        check=GRAPH),
    Case("remove", "remove 10% of the nodes", ("int", "str"), [
        ("G.remove_nodes_from(nodes); G.degree(kept)", ["Graph", "remove_nodes_from"], ours_remove)], {
        "rustworkx": ("g.remove_nodes_from(ids); g.degree(kept)", rx_remove),
        "igraph": ("g.delete_vertices(ids); g.degree(0)", ig_remove),
        "networkit": ("g.removeNode(i) loop; g.degree(kept)", nk_remove)},
        fresh=True, check=GRAPH),
    Case("remove_loop", "remove 10% of the nodes one by one", ("int", "str"), [
        ("for n in nodes: G.remove_node(n); G.degree(kept)", ["Graph", "remove_node"],
         lambda G, w: ours_remove(G, w, True))], {
        "rustworkx": ("for i in ids: g.remove_node(i); g.degree(kept)", lambda s, w: rx_remove(s, w, True)),
        "igraph": "no equivalent: a single deletion renumbers every vertex",
        "networkit": ("g.removeNode(i) loop; g.degree(kept)", nk_remove)},
        fresh=True, check=GRAPH),
    Case("di_build", "DiGraph: build from an edge list", ("int", "str"), [
        ("DiGraph(edges)", ["DiGraph"], lambda w: vko.DiGraph(w.edges))], {
        "rustworkx": ("PyDiGraph(multigraph=False).extend_from_edge_list(pairs)", DI_BUILD["rustworkx"]),
        "igraph": ("Graph(n=n, edges=pairs, directed=True)", DI_BUILD["igraph"]),
        "networkit": ("Graph(n, directed=True) then g.addEdge(i, j) loop", DI_BUILD["networkit"])},
        builds=True, check=GRAPH, directed=True),
    Case("di_build_attr", "DiGraph: build from attributed edges", ("weighted",), [
        ("DiGraph([(u, v, {'weight': w}), ...])", ["DiGraph"], ours_dibuild)], {
        "rustworkx": ("PyDiGraph.extend_from_weighted_edge_list(same list)", DI_WEIGHTED_BUILD["rustworkx"]),
        "igraph": ("Graph(n, edges=..., directed=True, edge_attrs=...)", DI_WEIGHTED_BUILD["igraph"]),
        "networkit": ("Graph(n, weighted=True, directed=True) then addEdge loop", DI_WEIGHTED_BUILD["networkit"])},
        builds=True, check=GRAPH, directed=True),
    Case("di_add_weighted", "DiGraph: add_weighted_edges_from([(u, v, w), ...])", ("weighted",), [
        ("DiGraph().add_weighted_edges_from(triples)", ["DiGraph", "add_weighted_edges_from"],
         lambda w: ours_add_weighted(w, "DiGraph"))], {
        "rustworkx": ("PyDiGraph.extend_from_weighted_edge_list(triples)",
                      lambda w: rx_weighted(w, w.triples, None, True)),
        "igraph": ("Graph(n, edges=..., directed=True, edge_attrs=...)",
                   lambda w: ig_weighted(w, w.triples, lambda x: x, True)),
        "networkit": ("Graph(n, weighted=True, directed=True) then addEdge loop",
                      lambda w: nk_weighted(w, w.triples, lambda x: x, True))},
        builds=True, check=GRAPH, directed=True),
    Case("di_add_edge", "DiGraph: add_edge(u, v) in a Python loop", ("int", "str"), [
        ("for u, v in edges: G.add_edge(u, v)", ["DiGraph", "add_edge"], lambda w: ours_add_loop(w, "DiGraph"))], {
        "rustworkx": ("PyDiGraph add_edge(i, j, None) loop", lambda w: rx_add_loop(w, True)),
        "igraph": "no equivalent: each add_edge call re-indexes the whole graph",
        "networkit": ("g.addEdge(i, j) loop (directed)", lambda w: nk_add_loop(w, True))},
        builds=True, check=GRAPH, directed=True),
    Case("di_has_edge", "DiGraph: has_edge(u, v), half of them edges", ("int", "str"), [
        ("G.has_edge(u, v)", ["DiGraph", "has_edge"], lambda G, w: count_pairs(G.has_edge, w.pairs))], {
        "rustworkx": ("g.has_edge(i, j)", lambda s, w: count_pairs(s.g.has_edge, s.id_pairs(w.pairs))),
        "igraph": ("g.are_adjacent(i, j)", lambda s, w: count_pairs(s.g.are_adjacent, s.id_pairs(w.pairs))),
        "networkit": ("g.hasEdge(i, j)", lambda s, w: count_pairs(s.g.hasEdge, s.id_pairs(w.pairs)))},
        directed=True),
    Case("di_successors", "DiGraph: successors(n) of every node", ("int", "str"), [
        ("list(G.successors(n))", ["DiGraph", "successors"],
         lambda G, w: count_rows(lambda n: list(G.successors(n)), w.nodes))], {
        "rustworkx": ("g.successor_indices(i)",
                      lambda s, w: count_rows(s.rows(s.g.successor_indices), s.ids(w.nodes))),
        "igraph": ("g.successors(i)", lambda s, w: count_rows(s.rows(s.g.successors), s.ids(w.nodes))),
        "networkit": ("list(g.iterNeighbors(i))",
                      lambda s, w: count_rows(s.rows(lambda i: list(s.g.iterNeighbors(i))), s.ids(w.nodes)))},
        directed=True),
    Case("di_nodes_contains", "DiGraph: n in G.nodes, half of them nodes", ("int", "str"), [
        ("n in G.nodes", ["DiGraph", "nodes"], lambda G, w: count_in(G.nodes, w.probes))], MEMBER_PEERS,
        directed=True),
    Case("di_edge_item", "DiGraph: G[u][v] of existing edges, one call each", ("int", "str"), [
        ("G[u][v]", ["DiGraph", "__getitem__"],
         lambda G, w: count_found(lambda u, v: G[u][v], edge_probes(w)))], EDGE_ITEM_PEERS,
        check=lambda r: r, directed=True),
    Case("di_in_degree", "DiGraph: in-degree of every node, as (node, degree) pairs", ("int", "str"), [
        ("list(G.in_degree)", ["DiGraph", "in_degree"], lambda G, w: list(G.in_degree))], {
        "rustworkx": ("zip(nodes, map(g.in_degree, g.node_indices()))",
                      lambda s, w: list(zip(s.out(ix := s.g.node_indices()), map(s.g.in_degree, ix)))),
        "igraph": ("zip(nodes, g.indegree())",
                   lambda s, w: list(zip(s.out(range(s.g.vcount())), s.g.indegree()))),
        "networkit": ("zip(nodes, map(g.degreeIn, g.iterNodes()))",
                      lambda s, w: list(zip(s.out(ix := list(s.g.iterNodes())), map(s.g.degreeIn, ix))))},
        check=sum_degrees, directed=True),
    Case("di_degree", "DiGraph: out-degree of every node, as (node, degree) pairs", ("int", "str"), [
        ("list(G.out_degree)", ["DiGraph", "out_degree"], lambda G, w: list(G.out_degree)),
        ("G._native_out_degree_pairs()", ["DiGraph", "_native_out_degree_pairs"],
         lambda G, w: G._native_out_degree_pairs())], {
        "rustworkx": ("zip(nodes, map(g.out_degree, g.node_indices()))",
                      lambda s, w: list(zip(s.out(ix := s.g.node_indices()), map(s.g.out_degree, ix)))),
        "igraph": ("zip(nodes, g.outdegree())",
                   lambda s, w: list(zip(s.out(range(s.g.vcount())), s.g.outdegree()))),
        "networkit": ("zip(nodes, map(g.degreeOut, g.iterNodes()))",
                      lambda s, w: list(zip(s.out(ix := list(s.g.iterNodes())), map(s.g.degreeOut, ix))))},
        check=sum_degrees, directed=True),
    Case("di_edges", "DiGraph: list every edge as (u, v)", ("int", "str"), [
        ("list(G.edges)", ["DiGraph", "edges"], lambda G, w: list(G.edges)),
        ("G._native_edges_no_data()", ["DiGraph", "_native_edges_no_data"],
         lambda G, w: G._native_edges_no_data())], {
        "rustworkx": ("list(g.edge_list())", lambda s, w: s.out_pairs(list(s.g.edge_list()))),
        "igraph": ("g.get_edgelist()", lambda s, w: s.out_pairs(s.g.get_edgelist())),
        "networkit": ("list(g.iterEdges())", lambda s, w: s.out_pairs(list(s.g.iterEdges())))},
        check=len, directed=True),
    Case("di_edges_data", "DiGraph: list every edge with its data", ("weighted",), [
        ("list(G.edges(data=True))", ["DiGraph", "edges"], lambda G, w: list(G.edges(data=True))),
        ("G._native_edges_with_data()", ["DiGraph", "_native_edges_with_data"],
         lambda G, w: G._native_edges_with_data())], {
        "rustworkx": ("g.weighted_edge_list()", lambda s, w: list(s.g.weighted_edge_list())),
        "igraph": ("zip(g.get_edgelist(), g.es['weight'])",
                   lambda s, w: [(u, v, x) for (u, v), x in zip(s.g.get_edgelist(), s.g.es["weight"])]),
        "networkit": ("list(g.iterEdgesWeights())", lambda s, w: list(s.g.iterEdgesWeights()))},
        check=len, directed=True),
    Case("di_copy", "DiGraph: copy()", ("int", "str", "weighted"), [
        ("G.copy()", ["DiGraph", "copy"], lambda G, w: G.copy())], {
        "rustworkx": ("g.copy()", lambda s, w: P(s.g.copy(), s.idx, s.names)),
        "igraph": ("g.copy()", lambda s, w: P(s.g.copy(), s.idx, s.names)),
        "networkit": ("Graph(g)", lambda s, w: P(nk.Graph(s.g), s.idx, s.names))},
        check=GRAPH, directed=True),
    Case("di_pickle", "DiGraph: pickle.loads(pickle.dumps(G))", ("int", "str", "weighted"), [
        ("pickle round trip", ["DiGraph", "__getstate__", "__setstate__"],
         lambda G, w: pickle.loads(pickle.dumps(G, PROTO)))], {
        "rustworkx": ("pickle (g, names) round trip", lambda s, w: s.roundtrip()),
        "igraph": ("pickle (g, names) round trip", lambda s, w: s.roundtrip()),
        "networkit": ("pickle (g, names) round trip", lambda s, w: s.roundtrip())},
        check=GRAPH, directed=True),
    Case("di_remove_loop", "DiGraph: remove 10% of the nodes one by one", ("int", "str"), [
        ("for n in nodes: G.remove_node(n); G.degree(kept)", ["DiGraph", "remove_node"],
         lambda G, w: ours_remove(G, w, True))], {
        "rustworkx": ("PyDiGraph: for i in ids: g.remove_node(i); g.in_degree(kept) + g.out_degree(kept)",
                      lambda s, w: rx_remove(s, w, True, True)),
        "igraph": "no equivalent: a single deletion renumbers every vertex",
        "networkit": ("Graph(directed=True): g.removeNode(i) loop; g.degree(kept)", nk_remove)},
        fresh=True, check=GRAPH, directed=True),
]


# The bridge cases: each algorithm call twice, on a graph no algorithm has seen yet (first
# call: whatever the bridge prepares per graph is paid inside the timing) and again on the
# same unchanged graph (repeated call).
def bridge_cases(key, title, kinds, ours_fn, peers, check=None, directed=False):
    return [
        Case(f"{key}_first", f"{title}, first call", kinds, [(f"_vko.{key}(G)", [key], ours_fn)], peers,
             fresh=True, check=check, directed=directed),
        Case(f"{key}_repeat", f"{title}, repeated call", kinds, [(f"_vko.{key}(G)", [key], ours_fn)], peers,
             check=check, directed=directed),
    ]


def side_sizes(sets):
    return tuple(sorted(len(x) for x in sets))


def two_colour_sides(colours):
    zeros = sum(1 for c in colours if c == 0)
    return tuple(sorted((zeros, len(colours) - zeros)))


CASES += [
    *bridge_cases("density", "density(G)", ("int",), lambda G, w: vko.density(G), {
        "rustworkx": "no equivalent call",
        "igraph": ("g.density()", lambda s, w: s.g.density())}),
    *bridge_cases("number_of_isolates", "number_of_isolates(G)", ("int",),
                  lambda G, w: vko.number_of_isolates(G), {
        "rustworkx": "no equivalent call",
        "igraph": "no equivalent call"}),
    *bridge_cases("is_bipartite", "is_bipartite(G) of a bipartite graph", ("bipartite",),
                  lambda G, w: vko.is_bipartite(G), {
        "rustworkx": ("rx.is_bipartite(g)", lambda s, w: rx.is_bipartite(s.g)),
        "igraph": ("g.is_bipartite()", lambda s, w: s.g.is_bipartite())}, check=bool),
    *bridge_cases("bipartite_sets", "bipartite_sets(G), node lists", ("bipartite",),
                  lambda G, w: side_sizes(vko.bipartite_sets(G)), {
        "rustworkx": ("rx.two_color(g)", lambda s, w: two_colour_sides(list(rx.two_color(s.g).values()))),
        "igraph": ("g.is_bipartite(return_types=True)",
                   lambda s, w: two_colour_sides(s.g.is_bipartite(return_types=True)[1]))}, check=tuple),
    *bridge_cases("non_edges", "non_edges(G) on 1000 nodes", ("n1e3",), lambda G, w: vko.non_edges(G), {
        "rustworkx": ("rx.complement(g).edge_list()", lambda s, w: s.g and rx.complement(s.g).edge_list()),
        "igraph": ("g.complementer(loops=False).get_edgelist()",
                   lambda s, w: s.g.complementer(loops=False).get_edgelist())}),
]


# Traversals from one source (node 0): every library walks the same graph and hands back
# what it reached; the checked value is the number of nodes reached or listed.
def nk_bfs_reached(s):
    bfs = nk.distance.BFS(s.g, 0, storePaths=False, storeNodesSortedByDistance=True)
    bfs.run()
    return len(bfs.getNodesSortedByDistance())


def rx_bfs_reached(s):
    return sum(map(len, rx.bfs_layers(s.g, [0])))


def nk_dfs_reached(s):
    order = []
    nk.graph.Traversal.DFSfrom(s.g, 0, order.append)
    return len(order)


def traversal_cases(prefix, title, directed):
    return [
        Case(f"{prefix}bfs_edges", f"{title}bfs_edges(G, 0), materialised", ("int", "grid"), [
            ("_vko.bfs_edges(G, 0)", ["bfs_edges"], lambda G, w: len(vko.bfs_edges(G, 0)) + 1)], {
            "rustworkx": ("rx.bfs_layers(g, [0]) (its bfs_successors lists every successor, not the tree)",
                          lambda s, w: rx_bfs_reached(s)),
            "igraph": ("g.bfs(0)", lambda s, w: len(s.g.bfs(0)[0])),
            "networkit": ("distance.BFS(g, 0).run(), getNodesSortedByDistance()", lambda s, w: nk_bfs_reached(s))},
            check=lambda r: r, directed=directed),
        Case(f"{prefix}bfs_layers", f"{title}bfs_layers(G, 0), materialised", ("int", "grid"), [
            ("_vko.bfs_layers(G, 0)", ["bfs_layers"], lambda G, w: sum(map(len, vko.bfs_layers(G, 0))))], {
            "rustworkx": ("rx.bfs_layers(g, [0])", lambda s, w: sum(map(len, rx.bfs_layers(s.g, [0])))),
            "igraph": ("g.bfs(0)", lambda s, w: len(s.g.bfs(0)[0])),
            "networkit": ("distance.BFS(g, 0).run(), getNodesSortedByDistance()", lambda s, w: nk_bfs_reached(s))},
            check=lambda r: r, directed=directed),
        Case(f"{prefix}dfs_preorder", f"{title}dfs_preorder_nodes(G, 0)", ("int", "grid"), [
            ("_vko.dfs_preorder_nodes(G, 0)", ["dfs_preorder_nodes"],
             lambda G, w: len(vko.dfs_preorder_nodes(G, 0)))], {
            "rustworkx": ("rx.dfs_edges(g, 0)", lambda s, w: len(rx.dfs_edges(s.g, 0)) + 1),
            "igraph": ("g.dfs(0)", lambda s, w: len(s.g.dfs(0)[0])),
            "networkit": ("graph.Traversal.DFSfrom(g, 0, list.append)", lambda s, w: nk_dfs_reached(s))},
            check=lambda r: r, directed=directed),
    ]


CASES += traversal_cases("", "", False) + traversal_cases("di_", "DiGraph: ", True)



# Weighted shortest paths (weighted kind: random weights in [0, 1), a connected graph).
def dist_sum(r):
    """Sum of the finite distances of a {node: distance} mapping or a distance list."""
    vals = r.values() if hasattr(r, "values") else (r[0] if r and isinstance(r[0], list) else r)
    return round(sum(x for x in vals if x != float("inf")), 6)


def rx_cost(d):
    return d["weight"]


def last(w):
    return w.nodes[-1]


def distance_dicts(rows):
    """A distance matrix as ours hands it back: {source: {target: distance}}, the unreached left out."""
    inf = float("inf")
    return {u: {v: x for v, x in enumerate(row) if x != inf} for u, row in enumerate(rows)}


def all_pairs_total(r):
    """Sum of the finite distances of a {source: {target: distance}} mapping."""
    return round(sum(x for row in r.values() for x in row.values() if x != float("inf")), 3)


def nk_sssp(s):
    d = nk.distance.Dijkstra(s.g, 0)
    d.run()
    return d.getDistances()


def path_len(r):
    return len(r[2]) if isinstance(r, tuple) else len(r)


def nk_path(s, w):
    """networkit Dijkstra stopping at the target, then its path (both ends included)."""
    d = nk.distance.Dijkstra(s.g, 0, True, False, last(w))
    d.run()
    return d.getPath(last(w))


def nk_bidi_path(s, w):
    """networkit BidirectionalDijkstra; its path lists the inner nodes only, the ends are added."""
    b = nk.distance.BidirectionalDijkstra(s.g, 0, last(w), True)
    b.run()
    return [0, *b.getPath(), last(w)]


CASES += [
    Case("sp_dijkstra_lengths", "single_source_dijkstra_path_length(G, 0)", WEIGHTED_KINDS, [
        ("_vko.single_source_dijkstra_path_length(G, 0)", ["single_source_dijkstra_path_length"],
         lambda G, w: vko.single_source_dijkstra_path_length(G, 0))], {
        "rustworkx": ("rx.dijkstra_shortest_path_lengths(g, 0, cost_fn)",
                      lambda s, w: rx.dijkstra_shortest_path_lengths(s.g, 0, rx_cost)),
        "igraph": ("g.distances(source=0, weights='weight')",
                   lambda s, w: s.g.distances(source=0, weights="weight")),
        "networkit": ("distance.Dijkstra(g, 0).run().getDistances()", lambda s, w: nk_sssp(s))},
        check=dist_sum),
    Case("sp_dijkstra_path", "dijkstra_path(G, first, last)", WEIGHTED_KINDS, [
        ("_vko.dijkstra_path(G, 0, last)", ["dijkstra_path"], lambda G, w: vko.dijkstra_path(G, 0, last(w)))], {
        "rustworkx": ("rx.dijkstra_shortest_paths(g, 0, target=last, weight_fn=cost_fn)",
                      lambda s, w: list(rx.dijkstra_shortest_paths(s.g, 0, target=last(w), weight_fn=rx_cost)[last(w)])),
        "igraph": ("g.get_shortest_path(0, last, weights='weight')",
                   lambda s, w: s.g.get_shortest_path(0, last(w), weights="weight")),
        "networkit": ("distance.Dijkstra(g, 0, target=last).run().getPath(last)", nk_path)},
        check=path_len),
    Case("sp_bidirectional", "bidirectional_dijkstra(G, first, last)", WEIGHTED_KINDS, [
        ("_vko.bidirectional_dijkstra(G, 0, last)", ["bidirectional_dijkstra"],
         lambda G, w: vko.bidirectional_dijkstra(G, 0, last(w)))], {
        "rustworkx": ("rx.dijkstra_shortest_paths(g, 0, target=last, weight_fn=cost_fn)",
                      lambda s, w: list(rx.dijkstra_shortest_paths(s.g, 0, target=last(w), weight_fn=rx_cost)[last(w)])),
        "igraph": ("g.get_shortest_path(0, last, weights='weight')",
                   lambda s, w: s.g.get_shortest_path(0, last(w), weights="weight")),
        "networkit": ("distance.BidirectionalDijkstra(g, 0, last).run(), ends added to getPath()", nk_bidi_path)},
        check=path_len),
    Case("sp_all_pairs_dijkstra", "all_pairs_dijkstra_path_length(G) (weighted: use at 1e4 edges)",
         ("weighted", "wn1e3"), [
        ("_vko.all_pairs_dijkstra_path_length(G)", ["all_pairs_dijkstra_path_length"],
         lambda G, w: vko.all_pairs_dijkstra_path_length(G))], {
        "rustworkx": ("rx.all_pairs_dijkstra_path_lengths(g, cost_fn), rows as dicts",
                      lambda s, w: {u: dict(row) for u, row in
                                    rx.all_pairs_dijkstra_path_lengths(s.g, rx_cost).items()}),
        "igraph": ("g.distances(weights='weight'), rows as dicts",
                   lambda s, w: distance_dicts(s.g.distances(weights="weight"))),
        "networkit": ("distance.APSP(g).run().getDistances(), rows as dicts",
                      lambda s, w: distance_dicts(nk_run(nk.distance.APSP(s.g)).getDistances()))},
        check=all_pairs_total),
    Case("sp_bellman_ford_lengths", "single_source_bellman_ford_path_length(G, 0)", ("weighted",), [
        ("_vko.single_source_bellman_ford_path_length(G, 0)", ["single_source_bellman_ford_path_length"],
         lambda G, w: vko.single_source_bellman_ford_path_length(G, 0))], {
        "rustworkx": ("rx.bellman_ford_shortest_path_lengths(g, 0, cost_fn)",
                      lambda s, w: rx.bellman_ford_shortest_path_lengths(s.g, 0, rx_cost)),
        "igraph": ("g.distances(source=0, weights='weight', algorithm='bellman_ford')",
                   lambda s, w: s.g.distances(source=0, weights="weight", algorithm="bellman_ford"))},
        check=dist_sum),
    Case("sp_floyd_warshall_dense", "floyd_warshall_dense(G, 'weight') (use at 2500 and 1e4 edges)", ("weighted",), [
        ("_vko.floyd_warshall_dense(G, 'weight')", ["floyd_warshall_dense"],
         lambda G, w: dist_sum(vko.floyd_warshall_dense(G, "weight")[1]))], {
        "rustworkx": ("rx.floyd_warshall_numpy(g, weight_fn=cost_fn)",
                      lambda s, w: dist_sum(rx.floyd_warshall_numpy(s.g, weight_fn=rx_cost).ravel().tolist())),
        "igraph": ("g.distances(weights='weight')",
                   lambda s, w: dist_sum([x for row in s.g.distances(weights="weight") for x in row]))},
        check=lambda r: round(r, 3)),
    Case("sp_johnson", "DiGraph: johnson_path_directed(G) (use at 1e4 edges)", ("weighted",), [
        ("_vko.johnson_path_directed(G)", ["johnson_path_directed"],
         lambda G, w: sum(len(row) for row in vko.johnson_path_directed(G).values()))], {
        "igraph": ("g.distances(weights='weight', algorithm='johnson') (distances only)",
                   lambda s, w: sum(1 for row in s.g.distances(weights="weight", algorithm="johnson")
                                    for x in row if x != float("inf")))},
        check=int, directed=True),
    Case("sp_all_pairs_bellman_ford", "DiGraph: all_pairs_bellman_ford_path_length(G) (use at 1e4 edges)",
         ("weighted",), [
        ("_vko.all_pairs_bellman_ford_path_length(G)", ["all_pairs_bellman_ford_path_length"],
         lambda G, w: sum(len(row) for row in vko.all_pairs_bellman_ford_path_length(G).values()))], {
        "igraph": ("g.distances(weights='weight', algorithm='bellman_ford')",
                   lambda s, w: sum(1 for row in s.g.distances(weights="weight", algorithm="bellman_ford")
                                    for x in row if x != float("inf")))},
        check=int, directed=True),
]

# ----------------------------------------------------------------------------- components family

def comp_directed_work(m):
    """"comp_directed": m random arcs on m/4 nodes (every node has one out-arc), a mix of one
    large strong component and many small ones."""
    rng = random.Random(m + 7)
    n = max(m // 4, 4)
    seen = {}
    for u in range(n):
        v = rng.randrange(n - 1)
        seen[(u, v + (v >= u))] = None
    while len(seen) < m:
        u, v = rng.randrange(n), rng.randrange(n)
        if u != v:
            seen[(u, v)] = None
    edges = list(seen)
    rng.shuffle(edges)
    used = sorted({x for e in edges for x in e})
    assert used == list(range(n)), "every node in some arc"
    return Work("comp_directed", len(edges), n, list(range(n)), edges)


COMPONENT_WORK = {"comp_directed": comp_directed_work}


# Weighted multigraphs ("multidigraph" kind): the weighted edges plus 10 % of
# them again as parallel edges with other weights. Prepared directed graphs
# are MultiDiGraphs, undirected ones MultiGraphs; the peers get the same
# parallel edges (rustworkx with multigraph=True).
def multidigraph_work(m):
    w = make_work("weighted", m)
    w.kind = "multidigraph"
    rng = random.Random(m + 1)
    w.triples = w.triples + [(u, v, rng.random()) for u, v, _ in rng.sample(w.triples, len(w.triples) // 10)]
    w.wedges = [(u, v, {"weight": x}) for u, v, x in w.triples]
    w.pair_queries = [(rng.randrange(w.n), rng.randrange(w.n)) for _ in range(1000)]
    return w


COMPONENT_WORK["multidigraph"] = multidigraph_work


def ours_weighted_multi(w, directed):
    G = vko.MultiDiGraph() if directed else vko.MultiGraph()
    G.add_weighted_edges_from(w.triples)
    return G


def rx_weighted_multi(w, directed):
    g = (rx.PyDiGraph if directed else rx.PyGraph)(multigraph=True)
    g.add_nodes_from(range(w.n))
    g.extend_from_weighted_edge_list(w.triples)
    return P(g)


WEIGHTED_MULTI_BUILD = {
    "ours": ours_weighted_multi,
    "rustworkx": rx_weighted_multi,
    "igraph": lambda w, directed: ig_weighted(w, w.triples, lambda x: x, directed),
    "networkit": lambda w, directed: nk_weighted(w, w.triples, lambda x: x, directed),
}


def pair_lengths(length, pairs):
    """Sum of the finite lengths of the pairs (unreachable pairs count nothing)."""
    total = 0.0
    for s, t in pairs:
        d = length(s, t)
        if d is not None and d < 1e300:  # networkit: the largest float for "unreachable"
            total += d
    return round(total, 6)


def ours_pair_length(G, s, t):
    try:
        return vko.multidigraph_dijkstra_path_length_target(G, s, t)
    except Exception as e:  # PlexanthNoPath: an unreachable pair
        if type(e).__name__ != "PlexanthNoPath":
            raise
        return None


def nk_pair_length(g, s, t):
    d = nk.distance.Dijkstra(g, s, False, False, t)
    d.run()
    return d.distance(t)


def rx_bidi_path(s, w):
    try:
        return list(rx.dijkstra_shortest_paths(s.g, 0, target=last(w), weight_fn=float)[last(w)])
    except IndexError:
        return []


MDG_SSSP_PEERS = {
    "igraph": ("g.distances(source=0, weights='weight')", lambda s, w: s.g.distances(source=0, weights="weight")),
    "networkit": ("distance.Dijkstra(g, 0).run().getDistances()",
                  lambda s, w: [x for x in nk_sssp(s) if x < 1e300]),  # unreachable: the largest float
}


def mdg_sssp(G, w):
    return vko.multidigraph_single_source_dijkstra_path_length(G, 0)


CASES += [
    Case("mdg_sssp", "multidigraph_single_source_dijkstra_path_length(G, 0), snapshot reused (1st: built)",
         ("multidigraph",), [("_vko.multidigraph_single_source_dijkstra_path_length(G, 0)",
                              ["multidigraph_single_source_dijkstra_path_length", "MultiDiGraph"], mdg_sssp)],
         MDG_SSSP_PEERS, check=dist_sum, directed=True),
    Case("mdg_sssp_cold", "the same on a graph never searched (snapshot built in the call)", ("multidigraph",), [
        ("_vko.multidigraph_single_source_dijkstra_path_length(G, 0)",
         ["multidigraph_single_source_dijkstra_path_length", "MultiDiGraph"], mdg_sssp)],
        MDG_SSSP_PEERS, check=dist_sum, directed=True, fresh=True),
    Case("mdg_pair_lengths", "1000 x multidigraph_dijkstra_path_length_target(G, s, t), unchanged graph",
         ("multidigraph",), [("_vko.multidigraph_dijkstra_path_length_target(G, s, t) x 1000",
                              ["multidigraph_dijkstra_path_length_target", "MultiDiGraph"],
                              lambda G, w: pair_lengths(lambda s, t: ours_pair_length(G, s, t), w.pair_queries))], {
        "igraph": ("g.distances(source=s, target=t, weights='weight') x 1000",
                   lambda s, w: pair_lengths(lambda a, b: s.g.distances(source=a, target=b, weights="weight")[0][0],
                                             w.pair_queries)),
        "networkit": ("distance.Dijkstra(g, s, target=t).run() x 1000",
                      lambda s, w: pair_lengths(lambda a, b: nk_pair_length(s.g, a, b), w.pair_queries))},
        check=lambda r: round(r, 3), directed=True),
    Case("mg_bidirectional", "bidirectional_dijkstra(MultiGraph, first, last)", ("multidigraph",), [
        ("_vko.bidirectional_dijkstra(G, 0, last)", ["bidirectional_dijkstra", "MultiGraph"],
         lambda G, w: vko.bidirectional_dijkstra(G, 0, last(w)))], {
        "rustworkx": ("rx.dijkstra_shortest_paths(g, 0, target=last, weight_fn=float)", rx_bidi_path),
        "igraph": ("g.get_shortest_path(0, last, weights='weight')",
                   lambda s, w: s.g.get_shortest_path(0, last(w), weights="weight"))},
        check=path_len),
]


def comp_sets(s, comps):
    """Components as sets of the user's nodes (what ours hands back)."""
    return [set(s.out(list(c))) for c in comps]


def nk_run(algo):
    algo.run()
    return algo


def ig_bridge_pairs(s):
    el = s.g.get_edgelist()
    return s.out_pairs([el[i] for i in s.g.bridges()])


CASES += [
    Case("connected_components", "connected_components(G), list of sets", ("int", "str", "grid"), [
        ("_vko.connected_components(G)", ["connected_components"], lambda G, w: vko.connected_components(G))], {
        "rustworkx": ("rx.connected_components(g)", lambda s, w: comp_sets(s, rx.connected_components(s.g))),
        "igraph": ("list(g.connected_components())", lambda s, w: comp_sets(s, s.g.connected_components())),
        "networkit": ("components.ConnectedComponents(g).run().getComponents()",
                      lambda s, w: comp_sets(s, nk_run(nk.components.ConnectedComponents(s.g)).getComponents()))},
        check=len),
    Case("number_connected_components", "number_connected_components(G)", ("int", "str", "grid"), [
        ("_vko.number_connected_components(G)", ["number_connected_components"],
         lambda G, w: vko.number_connected_components(G))], {
        "rustworkx": ("rx.number_connected_components(g)", lambda s, w: rx.number_connected_components(s.g)),
        "igraph": ("len(g.connected_components())", lambda s, w: len(s.g.connected_components())),
        "networkit": ("components.ConnectedComponents(g).run().numberOfComponents()",
                      lambda s, w: nk_run(nk.components.ConnectedComponents(s.g)).numberOfComponents())},
        check=lambda r: r),
    Case("strongly_connected_components", "DiGraph: strongly_connected_components(G), list of sets",
         ("int", "str", "comp_directed"), [
        ("_vko.strongly_connected_components(G)", ["strongly_connected_components"],
         lambda G, w: vko.strongly_connected_components(G))], {
        "rustworkx": ("rx.strongly_connected_components(g)",
                      lambda s, w: comp_sets(s, rx.strongly_connected_components(s.g))),
        "igraph": ("list(g.connected_components(mode='strong'))",
                   lambda s, w: comp_sets(s, s.g.connected_components(mode="strong"))),
        "networkit": ("components.StronglyConnectedComponents(g).run().getComponents()",
                      lambda s, w: comp_sets(s, nk_run(nk.components.StronglyConnectedComponents(s.g))
                                             .getComponents()))},
        check=len, directed=True),
    Case("number_strongly_connected_components", "DiGraph: number_strongly_connected_components(G)",
         ("int", "str", "comp_directed"), [
        ("_vko.number_strongly_connected_components(G)", ["number_strongly_connected_components"],
         lambda G, w: vko.number_strongly_connected_components(G))], {
        "rustworkx": ("rx.number_strongly_connected_components(g)",
                      lambda s, w: rx.number_strongly_connected_components(s.g)),
        "igraph": ("len(g.connected_components(mode='strong'))",
                   lambda s, w: len(s.g.connected_components(mode="strong"))),
        "networkit": ("components.StronglyConnectedComponents(g).run().numberOfComponents()",
                      lambda s, w: nk_run(nk.components.StronglyConnectedComponents(s.g)).numberOfComponents())},
        check=lambda r: r, directed=True),
    Case("articulation_points", "articulation_points(G), list of nodes", ("int", "str", "grid"), [
        ("_vko.articulation_points(G)", ["articulation_points"], lambda G, w: vko.articulation_points(G))], {
        "rustworkx": ("list(rx.articulation_points(g))", lambda s, w: s.out(list(rx.articulation_points(s.g)))),
        "igraph": ("g.articulation_points()", lambda s, w: s.out(s.g.articulation_points())),
        "networkit": "no equivalent call"},
        check=len),
    Case("bridges", "bridges(G), list of (u, v)", ("int", "str", "grid"), [
        ("_vko.bridges(G)", ["bridges"], lambda G, w: vko.bridges(G))], {
        "rustworkx": ("list(rx.bridges(g))", lambda s, w: s.out_pairs(list(rx.bridges(s.g)))),
        "igraph": ("g.bridges() as endpoint pairs", lambda s, w: ig_bridge_pairs(s)),
        "networkit": "no equivalent call"},
        check=len),
]


def nk_scores(algo):
    return nk_run(algo).scores()


EIGENVECTOR_PEERS = {
    "rustworkx": ("rx.eigenvector_centrality(g, max_iter=100, tol=1e-6)",
                  lambda s, w: rx.eigenvector_centrality(s.g, max_iter=100, tol=1e-6)),
    "igraph": ("g.eigenvector_centrality(scale=True)", lambda s, w: s.g.eigenvector_centrality(scale=True)),
    "networkit": ("centrality.EigenvectorCentrality(g, tol=1e-6).run().scores()",
                  lambda s, w: nk_scores(nk.centrality.EigenvectorCentrality(s.g, 1e-6)))}

# Katz and eigenvector centrality. The stopping rules differ (ours: summed
# change below n * tol; the peers their own), so the iteration counts differ.
CASES += [
    Case("katz_centrality", "katz_centrality(G), grid (spectral radius below 10)", ("grid",), [
        ("_vko.katz_centrality(G)", ["katz_centrality"], lambda G, w: vko.katz_centrality(G))], {
        "rustworkx": ("rx.katz_centrality(g, alpha=0.1, beta=1.0, max_iter=1000, tol=1e-6)",
                      lambda s, w: rx.katz_centrality(s.g, alpha=0.1, beta=1.0, max_iter=1000, tol=1e-6)),
        "igraph": "no Katz centrality",
        "networkit": ("centrality.KatzCentrality(g, alpha=0.1, beta=1.0, tol=1e-6).run().scores()",
                      lambda s, w: nk_scores(nk.centrality.KatzCentrality(s.g, 0.1, 1.0, 1e-6)))},
        check=len),
    Case("eigenvector_centrality", "eigenvector_centrality(G)", ("int",), [
        ("_vko.eigenvector_centrality(G)", ["eigenvector_centrality"],
         lambda G, w: vko.eigenvector_centrality(G))], EIGENVECTOR_PEERS,
        check=len),
    Case("eigenvector_centrality_directed", "DiGraph: eigenvector_centrality(G), strongly connected kind",
         ("comp_directed",), [
        ("_vko.eigenvector_centrality(G)", ["eigenvector_centrality"],
         lambda G, w: vko.eigenvector_centrality(G))], EIGENVECTOR_PEERS,
        check=len, directed=True),
]


# Coordinate arrays of the weighted adjacency: ours hands back (rows, cols,
# data) lists by nodelist position, igraph a scipy CSR matrix.
CASES += [
    Case("adjacency_arrays", "adjacency_arrays(G, nodes, 'weight'), coordinate lists", ("weighted",), [
        ("_vko.adjacency_arrays(G, list(G), 'weight')", ["adjacency_arrays"],
         lambda G, w: len(vko.adjacency_arrays(G, list(G), "weight")[0]))], {
        "rustworkx": "no coordinate export (adjacency_matrix is dense)",
        "igraph": ("g.get_adjacency_sparse(attribute='weight')",
                   lambda s, w: s.g.get_adjacency_sparse(attribute="weight").nnz),
        "networkit": "no equivalent call"},
        check=lambda r: r),
]


# CSR exports as the peers hand them back: a SciPy CSR array built from our
# native byte buffers (numpy.frombuffer views them, no copy). Weighted rows
# run on the weighted multigraph kind (10 % parallel edges, summed); the live
# and precise rows first hand edge dicts to Python (untimed), so every weight
# (live) or the one named edge (precise) is read through its dict.
def csr_array_of(G, directed):
    import scipy.sparse
    n = len(G)
    if G.is_multigraph():
        export = (vko.adjacency_csr_bytes_multidigraph_default_order_live_finite_checked if directed else
                  vko.adjacency_csr_bytes_multigraph_default_order_live_finite_checked)
        indptr, indices, data, is_int = export(G, "weight", 1.0)
        values = np.frombuffer(data, dtype=np.int64 if is_int else np.float64)
    else:
        indptr, indices = vko.adjacency_csr_bytes_default_order_unweighted(G)
        values = np.ones(len(indices) // 8)
    return scipy.sparse.csr_array((values, np.frombuffer(indices, dtype=np.intp), np.frombuffer(indptr, dtype=np.intp)),
                                  shape=(n, n))


def hand_out_edge_dicts(lib, s, w):
    if lib == "ours":
        for _ in s.edges(data=True):
            pass


def hand_out_one_arc_dict(lib, s, w):
    if lib == "ours":
        s._vko_sync_attrs_to_inner()
        u, v, k = next(iter(s.edges(keys=True)))
        s[u][v][k]


def csr_cases():
    out = []
    for directed in (False, True):
        pre = "di_" if directed else ""
        out.append(Case(pre + "csr_unweighted", ("DiGraph: " if directed else "") +
                        "adjacency_csr_bytes_default_order_unweighted(G) + scipy csr_array", ("int",), [
            ("_vko.adjacency_csr_bytes_default_order_unweighted + frombuffer + csr_array",
             ["adjacency_csr_bytes_default_order_unweighted"], lambda G, w, d=directed: csr_array_of(G, d).nnz)], {
            "rustworkx": "adjacency_matrix is dense (n <= 1e4 rows only)",
            "igraph": ("g.get_adjacency_sparse()", lambda s, w: s.g.get_adjacency_sparse().nnz),
            "networkit": ("algebraic.adjacencyMatrix(g, 'sparse')",
                          lambda s, w: nk.algebraic.adjacencyMatrix(s.g, "sparse").nnz)},
            check=lambda r: r, directed=directed))
        cls = "MultiDiGraph" if directed else "MultiGraph"
        export = ("adjacency_csr_bytes_multidigraph_default_order_live_finite_checked" if directed else
                  "adjacency_csr_bytes_multigraph_default_order_live_finite_checked")
        ig_weighted_csr = ("g.get_adjacency_sparse(attribute='weight') (sums parallel weights)",
                           lambda s, w: s.g.get_adjacency_sparse(attribute="weight").nnz)
        for suffix, title, setup in (("", "clean store", None), ("_live", "every edge dict handed out", hand_out_edge_dicts),
                                     ("_precise", "one arc dict handed out", hand_out_one_arc_dict)):
            if suffix == "_precise" and not directed:
                continue
            out.append(Case(f"{pre}mg_csr_weighted{suffix}", f"{cls}: {export}(G, 'weight', 1.0) + csr_array, {title}",
                            ("multidigraph",), [
                (f"_vko.{export} + frombuffer + csr_array", [export], lambda G, w, d=directed: csr_array_of(G, d).nnz)], {
                "rustworkx": "no sparse export", "igraph": ig_weighted_csr, "networkit": "no multigraphs"},
                check=lambda r: r, directed=directed, fresh=setup is not None, setup=setup))
    out.append(Case("mg_coo_weighted", "MultiGraph: adjacency_arrays_multigraph_default_order_live_finite_checked(G, "
                    "'weight', 1.0), mirrored COO lists", ("multidigraph",), [
        ("_vko.adjacency_arrays_multigraph_default_order_live_finite_checked(G, 'weight', 1.0)",
         ["adjacency_arrays_multigraph_default_order_live_finite_checked"],
         lambda G, w: len(vko.adjacency_arrays_multigraph_default_order_live_finite_checked(G, "weight", 1.0)[0]))], {
        "rustworkx": "no coordinate export",
        "igraph": ("g.get_edgelist() + g.es['weight'] (each edge once)",
                   lambda s, w: len(s.g.get_edgelist()) + len(s.g.es["weight"])),
        "networkit": "no multigraphs"}))
    return out


CASES += csr_cases()


# PageRank and HITS. Ours stops when the summed change falls below n * tol;
# networkit's L1 norm is the same test, rustworkx's is its own, and igraph
# solves exactly (PRPACK), so only the whole call compares there. The
# iteration counts and time per iteration are in the pagerank_detail table.
def nk_pagerank(s):
    pr = nk.centrality.PageRank(s.g, damp=0.85, tol=1e-6)
    pr.norm = nk.centrality.Norm.L1_NORM
    return nk_run(pr)


CASES += [
    Case("pagerank", "pagerank(G)", ("int",), [
        ("_vko.pagerank(G)", ["pagerank"], lambda G, w: vko.pagerank(G))], {
        "rustworkx": "pagerank takes a PyDiGraph only",
        "igraph": ("g.pagerank(damping=0.85)", lambda s, w: s.g.pagerank(damping=0.85)),
        "networkit": ("centrality.PageRank(g, damp=0.85, tol=1e-6), L1 norm", lambda s, w: nk_pagerank(s).scores())},
        check=len),
    Case("pagerank_directed", "DiGraph: pagerank(G)", ("int",), [
        ("_vko.pagerank(G)", ["pagerank"], lambda G, w: vko.pagerank(G))], {
        "rustworkx": ("rx.pagerank(g, alpha=0.85, tol=1e-6, max_iter=100)",
                      lambda s, w: rx.pagerank(s.g, alpha=0.85, tol=1e-6, max_iter=100)),
        "igraph": ("g.pagerank(damping=0.85)", lambda s, w: s.g.pagerank(damping=0.85)),
        "networkit": ("centrality.PageRank(g, damp=0.85, tol=1e-6), L1 norm", lambda s, w: nk_pagerank(s).scores())},
        check=len, directed=True),
    Case("hits", "DiGraph: hits(G)", ("int",), [
        ("_vko.hits(G)", ["hits"], lambda G, w: vko.hits(G))], {
        "rustworkx": ("rx.hits(g, tol=1e-8, max_iter=100)", lambda s, w: rx.hits(s.g, tol=1e-8, max_iter=100)),
        "igraph": ("g.hub_score() plus g.authority_score()",
                   lambda s, w: (s.g.hub_score(), s.g.authority_score())),
        "networkit": "no HITS"},
        check=len, directed=True),
]


def best_of(fn, runs=3):
    times = []
    for _ in range(runs):
        times.append(timed(fn)[0])
    return min(times)


def ours_pagerank_rounds(G):
    """The rounds our pagerank(G) runs: the least max_iter that settles."""
    lo, hi = 1, 100
    while lo < hi:
        mid = (lo + hi) // 2
        try:
            vko.pagerank(G, max_iter=mid)
            hi = mid
        except Exception:
            lo = mid + 1
    return lo


def ours_rounds_unsettled(G, rounds):
    """pagerank(G) forced to run `rounds` rounds (a negative tol never settles); no dict is built."""
    try:
        vko.pagerank(G, tol=-1.0, max_iter=rounds)
    except Exception:
        pass


def run_pagerank_detail(sizes):
    """PageRank rounds and time per round (directed int graphs; best of 3 runs, one process):
    ours (rounds found by bisecting max_iter; per round from 31 forced rounds less 1),
    networkit at 1 and 8 threads, rustworkx and igraph whole calls; the MultiDiGraph collapse
    against the DiGraph of its pairs; google_matrix_accel at n = 2000."""
    for m in sizes:
        w = make_work("int", m)
        G = vko.DiGraph(w.edges)
        print(f"\npagerank detail (DiGraph, {fmt_size(m)} edges, {w.n} nodes)")
        print(f"  {'library':<22}{'rounds':>8}{'whole':>12}{'per round':>12}")
        whole = best_of(lambda: vko.pagerank(G))
        k = ours_pagerank_rounds(G)
        per = (best_of(lambda: ours_rounds_unsettled(G, 31)) - best_of(lambda: ours_rounds_unsettled(G, 1))) / 30
        print(f"  {'ours':<22}{k:>8}{fmt_time(whole):>12}{fmt_time(per):>12}")
        if nk:
            s = nk_build(w, True)
            for threads in (1, 8):
                nk.setNumberOfThreads(threads)
                t = best_of(lambda: nk_pagerank(s))
                rounds = nk_pagerank(s).numberOfIterations()
                print(f"  {'networkit %d thread(s)' % threads:<22}{rounds:>8}{fmt_time(t):>12}"
                      f"{fmt_time(t / max(rounds, 1)):>12}")
        if rx:
            s = rx_build(w, True)
            t = best_of(lambda: rx.pagerank(s.g, alpha=0.85, tol=1e-6, max_iter=100))
            print(f"  {'rustworkx':<22}{'?':>8}{fmt_time(t):>12}{'-':>12}")
        if ig:
            s = ig_build(w, True)
            t = best_of(lambda: s.g.pagerank(damping=0.85))
            print(f"  {'igraph (PRPACK)':<22}{'-':>8}{fmt_time(t):>12}{'-':>12}")
        M = vko.MultiDiGraph(mg_pairs(w))
        pairs = vko.DiGraph(M.edges())
        tm, ts = best_of(lambda: vko.pagerank(M)), best_of(lambda: vko.pagerank(pairs))
        print(f"  MultiDiGraph pagerank {fmt_time(tm)}, DiGraph of its pairs {fmt_time(ts)}: x{tm / ts:.2f}")
    n = 2000
    rng = random.Random(n)
    G = vko.DiGraph((rng.randrange(n), rng.randrange(n)) for _ in range(5 * n))
    G.add_nodes_from(range(n))
    t = best_of(lambda: vko.google_matrix_accel(G))
    print(f"\ngoogle_matrix_accel(G), n = {n}: {fmt_time(t)}, {t / n / n * 1e9:.1f} ns per entry")


# ----------------------------------------------------------------------------- unweighted paths
# Every library hands back a dict node -> hop count (finite distances only), a
# matrix, or the node list of each path; the checks compare totals.

FAR = 1e300  # networkit's and igraph's "unreachable" are inf or the largest double


def pick_sources(w, k, seed=7):
    rng = random.Random(seed)
    return [w.nodes[rng.randrange(w.n)] for _ in range(k)]


def pick_pairs(w, k=1000, seed=11):
    rng = random.Random(seed)
    return [(w.nodes[rng.randrange(w.n)], w.nodes[rng.randrange(w.n)]) for _ in range(k)]


def dist_dict(s, ids, dists):
    names = s.names
    return {(j if names is None else names[j]): int(d) for j, d in zip(ids, dists) if d < FAR}


def rx_bfs_lengths(s, src):
    out = {}
    for depth, layer in enumerate(rx.bfs_layers(s.g, [src])):
        for j in layer:
            out[j if s.names is None else s.names[j]] = depth
    return out


def matrix_total(m):
    m = np.asarray(m, dtype=float)
    return int(m[(m >= 0) & (m < FAR)].sum())


def ours_paths(fn, G, pairs):
    out = []
    for u, v in pairs:
        try:
            out.append(fn(G, u, v))
        except Exception:  # no path
            out.append([])
    return out


def ig_paths(s, pairs):
    out = []
    for u, v in s.id_pairs(pairs):
        path = s.g.get_shortest_path(u, v)
        out.append(s.out(path))
    return out


def small_only(w, f, limit=10_000):
    """Rows whose output grows faster than the graph (all-pairs dicts, clique
    listings) run up to `limit` edges only."""
    return f() if w.m <= limit else None


def total_lengths(paths):
    return sum(len(p) for p in paths)


CASES += [
    Case("sssp_length", "single_source_shortest_path_length(G, s)", ("int", "str"), [
        ("single_source_shortest_path_length(G, s)", ["single_source_shortest_path_length"],
         lambda G, w: vko.single_source_shortest_path_length(G, w.nodes[0]))], {
        "rustworkx": ("rx.bfs_layers(g, [s])", lambda s, w: rx_bfs_lengths(s, s.ids([w.nodes[0]])[0])),
        "igraph": ("g.distances(source=s)",
                   lambda s, w: dist_dict(s, range(w.n), s.g.distances(source=s.ids([w.nodes[0]])[0])[0])),
        "networkit": ("distance.BFS(g, s).getDistances()",
                      lambda s, w: dist_dict(s, range(w.n),
                                             nk.distance.BFS(s.g, s.ids([w.nodes[0]])[0]).run().getDistances()))},
        check=lambda d: sum(d.values())),
    Case("matrix64", "shortest_path_length_matrix(G, 64 sources) as an int32 array", ("int", "str"), [
        ("shortest_path_length_matrix(G, sources)", ["shortest_path_length_matrix"],
         lambda G, w: np.frombuffer(vko.shortest_path_length_matrix(G, pick_sources(w, 64)), dtype=np.int32))], {
        "igraph": ("g.distances(source=list)",
                   lambda s, w: np.array(s.g.distances(source=s.ids(pick_sources(w, 64))))),
        "networkit": ("64 x distance.BFS(g, s).getDistances()",
                      lambda s, w: np.array([nk.distance.BFS(s.g, i).run().getDistances()
                                             for i in s.ids(pick_sources(w, 64))]))},
        check=matrix_total),
    Case("matrix_all", "shortest_path_length_matrix(G, every node) as an int32 array, 1000 nodes", ("n1e3",), [
        ("shortest_path_length_matrix(G, list(G))", ["shortest_path_length_matrix"],
         lambda G, w: np.frombuffer(vko.shortest_path_length_matrix(G, w.nodes), dtype=np.int32))], {
        "rustworkx": ("rx.distance_matrix(g).astype(int32)",
                      lambda s, w: rx.distance_matrix(s.g, null_value=-1.0).astype(np.int32)),
        "igraph": ("np.array(g.distances(), int32)", lambda s, w: np.array(s.g.distances(), dtype=np.int32)),
        "networkit": ("np.array(distance.APSP(g).getDistances(), int32)",
                      lambda s, w: np.array(nk.distance.APSP(s.g).run().getDistances(), dtype=np.int32))},
        check=matrix_total),
    Case("apsp_length", "all_pairs_shortest_path_length(G), 1e4 edges only", ("int",), [
        ("all_pairs_shortest_path_length(G)", ["all_pairs_shortest_path_length"],
         lambda G, w: small_only(w, lambda: vko.all_pairs_shortest_path_length(G)))], {
        "rustworkx": ("rx.distance_matrix(g)", lambda s, w: small_only(w, lambda: rx.distance_matrix(s.g))),
        "igraph": ("g.distances()", lambda s, w: small_only(w, lambda: s.g.distances())),
        "networkit": ("distance.APSP(g).getDistances()",
                      lambda s, w: small_only(w, lambda: nk.distance.APSP(s.g).run().getDistances()))},
        check=lambda r: None if r is None else (sum(sum(d.values()) for d in r.values()) if isinstance(r, dict)
                                                else int(sum(x for row in r for x in row if 0 < x < FAR)))),
    Case("bidir_pairs", "bidirectional_shortest_path(G, s, t) for 1,000 random pairs", ("int", "str"), [
        ("bidirectional_shortest_path(G, s, t)", ["bidirectional_shortest_path"],
         lambda G, w: ours_paths(vko.bidirectional_shortest_path, G, pick_pairs(w)))], {
        "igraph": ("g.get_shortest_path(s, t)", lambda s, w: ig_paths(s, pick_pairs(w)))},
        check=total_lengths),
    Case("sp_pairs", "shortest_path(G, s, t) for 1,000 random pairs", ("int", "str"), [
        ("shortest_path(G, s, t)", ["shortest_path"], lambda G, w: ours_paths(vko.shortest_path, G, pick_pairs(w)))], {
        "igraph": ("g.get_shortest_path(s, t)", lambda s, w: ig_paths(s, pick_pairs(w)))},
        check=total_lengths),
]


def ours_astar(G, pairs):
    out = []
    for u, v in pairs:
        try:
            out.append(vko.astar_path(G, u, v))
        except ValueError:  # no path
            out.append([])
    return out


def rx_astar(s, pairs):
    # rustworkx tests the goal on node payloads: give each node its index once
    # (the weighted graphs are built without node payloads).
    if s.g.num_nodes() and s.g[0] is None:
        for i in s.g.node_indices():
            s.g[i] = i
    out = []
    for u, v in pairs:
        try:
            out.append(list(rx.astar_shortest_path(s.g, u, goal_fn(s, v), lambda d: d["weight"], lambda x: 0.0)))
        except rx.NoPathFound:
            out.append([])
    return out


def goal_fn(s, v):
    return lambda payload, v=v: payload == v


GRID = {}


def grid_graph(lib, side=10):
    """A side x side grid (nodes r * side + c, edges right and down), built once per library."""
    if lib not in GRID:
        edges = [(r * side + c, r * side + c + 1) for r in range(side) for c in range(side - 1)] + \
                [(r * side + c, (r + 1) * side + c) for r in range(side - 1) for c in range(side)]
        if lib == "ours":
            GRID[lib] = vko.Graph(edges)
        else:
            GRID[lib] = ig.Graph(n=side * side, edges=edges)
    return GRID[lib]


CASES += [
    Case("astar_pairs", "astar_path(G, s, t) without a heuristic, 100 random pairs", ("weighted",), [
        ("astar_path(G, s, t)", ["astar_path"], lambda G, w: ours_astar(G, pick_pairs(w, 100)))], {
        "rustworkx": ("rx.astar_shortest_path(g, s, goal, cost, zero)", lambda s, w: rx_astar(s, pick_pairs(w, 100)))},
        check=lambda paths: sum(1 for p in paths if p)),
    Case("all_sp_grid", "all_shortest_paths between opposite corners of a 10x10 grid (48,620 paths)", ("int",), [
        ("all_shortest_paths(G, 0, 99)", ["all_shortest_paths"],
         lambda G, w: vko.all_shortest_paths(grid_graph("ours"), 0, 99))], {
        "igraph": ("g.get_all_shortest_paths(0, 99)", lambda s, w: grid_graph("igraph").get_all_shortest_paths(0, 99))},
        check=len),
]


def path_pairs(w):
    """1000 of the workload's query pairs with distinct ends (rustworkx answers has_path(g, u, u)
    with False, we and igraph with True)."""
    return [(u, v) for u, v in w.pairs if u != v][:1000]


CASES += [
    *bridge_cases("topological_sort", "topological_sort(G) of a DAG", ("dag",),
                  lambda G, w: vko.topological_sort(G), {
        "rustworkx": ("rx.topological_sort(g)", lambda s, w: s.out(list(rx.topological_sort(s.g)))),
        "igraph": ("g.topological_sorting()", lambda s, w: s.out(s.g.topological_sorting())),
        "networkit": "TopologicalSort is not in its Python API"},
        check=len, directed=True),
    *bridge_cases("descendants", "descendants(G, s) from the first node of a DAG", ("dag",),
                  lambda G, w: vko.descendants(G, w.nodes[0]), {
        "rustworkx": ("rx.descendants(g, s)", lambda s, w: set(s.out(list(rx.descendants(s.g, 0))))),
        "igraph": ("g.subcomponent(s, mode='out') without s",
                   lambda s, w: set(s.out(s.g.subcomponent(0, mode="out"))) - {w.nodes[0]})},
        check=len, directed=True),
    *bridge_cases("ancestors", "ancestors(G, t) of the last node of a DAG", ("dag",),
                  lambda G, w: vko.ancestors(G, w.nodes[-1]), {
        "rustworkx": ("rx.ancestors(g, t)", lambda s, w: set(s.out(list(rx.ancestors(s.g, w.n - 1))))),
        "igraph": ("g.subcomponent(t, mode='in') without t",
                   lambda s, w: set(s.out(s.g.subcomponent(w.n - 1, mode="in"))) - {w.nodes[-1]})},
        check=len, directed=True),
    *bridge_cases("has_path", "has_path(G, s, t) for 1000 pairs of a DAG", ("dag",),
                  lambda G, w: sum(vko.has_path(G, u, v) for u, v in path_pairs(w)), {
        "rustworkx": ("rx.has_path(g, s, t)",
                      lambda s, w: sum(rx.has_path(s.g, u, v) for u, v in path_pairs(w))),
        "igraph": ("g.distances(s, t) finite",
                   lambda s, w: sum(s.g.distances(u, v)[0][0] != float("inf") for u, v in path_pairs(w)))},
        check=int, directed=True),
    *bridge_cases("has_path", "has_path(G, s, t) for 1000 random pairs of a grid", ("grid",),
                  lambda G, w: sum(vko.has_path(G, u, v) for u, v in path_pairs(w)), {
        "rustworkx": ("rx.has_path(g, s, t)",
                      lambda s, w: sum(rx.has_path(s.g, u, v) for u, v in path_pairs(w))),
        "igraph": ("g.distances(s, t) finite",
                   lambda s, w: sum(s.g.distances(u, v)[0][0] != float("inf") for u, v in path_pairs(w)))},
        check=int),
    *bridge_cases("transitive_closure", "transitive_closure(G) of a DAG", ("dag",),
                  lambda G, w: vko.transitive_closure(G), {
        "rustworkx": "no transitive closure in its Python API",
        "igraph": "no equivalent call"},
        check=GRAPH, directed=True),
    *bridge_cases("transitive_reduction", "transitive_reduction(G) of a DAG", ("dag",),
                  lambda G, w: vko.transitive_reduction(G), {
        "rustworkx": ("rx.transitive_reduction(g)", lambda s, w: P(rx.transitive_reduction(s.g)[0]))},
        check=GRAPH, directed=True),
]


# Distance measures. The workloads are connected ("int": a random tree plus random edges;
# "grid": a lattice), so each graph is its own largest connected component. The route rows
# run our diameter on each arm; the route printed is the one the kernel's rule picks for
# the graph's node count on this machine's thread count.
def distance_route(n, arm, threads=os.cpu_count() or 1):
    if arm == "persource":
        return "persource"
    if n < 500:
        return "one_batch"
    if arm == "chunked":
        return "pool_batches"
    width = next((w for w in range(8, 1, -1) if -(-n // (64 * w)) >= threads), 1)
    return "pool_batches" if 4 * -(-n // (64 * width)) >= threads else "persource"


def nk_eccentricities(g):
    return [nk.distance.Eccentricity.getValue(g, v)[1] for v in g.iterNodes()]


def nk_diameter(g):
    return nk.distance.Diameter(g, nk.distance.DiameterAlgo.EXACT).run().getDiameter()[0]


def diameter_arm_case(arm):
    return Case(f"diameter_{arm}", f"_distance_measures_arm(G, {arm!r}) (diameter on one arm)",
                ("int", "grid"), [(f"_vko._distance_measures_arm(G, {arm!r})", ["_distance_measures_arm"],
                                   lambda G, w: vko._distance_measures_arm(G, arm))], {
        "igraph": ("g.diameter(directed=False)", lambda s, w: s.g.diameter(directed=False)),
        "networkit": ("distance.Diameter(g, EXACT)", lambda s, w: nk_diameter(s.g))}, check=int,
        note=lambda w: f"route={distance_route(w.n, arm)}")


CASES += [
    Case("diameter", "diameter(G)", ("int", "grid"), [("_vko.diameter(G)", ["diameter"],
                                                        lambda G, w: vko.diameter(G))], {
        "rustworkx": "no equivalent call",
        "igraph": ("g.diameter(directed=False)", lambda s, w: s.g.diameter(directed=False)),
        "networkit": ("distance.Diameter(g, EXACT)", lambda s, w: nk_diameter(s.g))}, check=int),
    *(diameter_arm_case(arm) for arm in ("auto", "persource", "chunked")),
    Case("eccentricity", "eccentricity(G), summed", ("int", "grid"), [
        ("_vko.eccentricity(G)", ["eccentricity"], lambda G, w: sum(vko.eccentricity(G).values()))], {
        "rustworkx": "no equivalent call",
        "igraph": ("g.eccentricity()", lambda s, w: int(sum(s.g.eccentricity()))),
        "networkit": ("distance.Eccentricity.getValue(g, v) per node", lambda s, w: sum(nk_eccentricities(s.g)))},
        check=int),
    Case("average_shortest_path_length", "average_shortest_path_length(G)", ("int", "grid"), [
        ("_vko.average_shortest_path_length(G)", ["average_shortest_path_length"],
         lambda G, w: vko.average_shortest_path_length(G))], {
        "rustworkx": ("rx.unweighted_average_shortest_path_length(g)",
                      lambda s, w: rx.unweighted_average_shortest_path_length(s.g)),
        "igraph": ("g.average_path_length(directed=False)", lambda s, w: s.g.average_path_length(directed=False)),
        "networkit": "distance.APSP keeps the n x n matrix (n^2 doubles); not run at these sizes"},
        check=lambda r: round(r, 9)),
    Case("global_efficiency", "global_efficiency(G)", ("int", "grid"), [
        ("_vko.global_efficiency(G)", ["global_efficiency"], lambda G, w: vko.global_efficiency(G))], {
        "rustworkx": "no equivalent call",
        "igraph": "no equivalent call",
        "networkit": "no equivalent call"}),
]



# Closeness, harmonic, degree and group centralities. Scores are summed for the
# check; igraph measures within the component, the same values on the connected
# "int" kind. Directed rows measure distances towards each node (mode="in").
def score_sum(r):
    vals = r.values() if hasattr(r, "values") else r
    return round(math.fsum(vals), 6)


def group_nodes(w):
    """Ten nodes spread over the node list."""
    step = max(1, w.n // 10)
    return [w.nodes[i] for i in range(0, min(w.n, 10 * step), step)][:10]


def centrality_cases(prefix, title, directed):
    mode = "in" if directed else "all"
    rx_close = "digraph_closeness_centrality" if directed else "closeness_centrality"
    check = None if directed else (lambda r: r)
    return [
        Case(f"{prefix}closeness_centrality", f"{title}closeness_centrality(G), summed", ("int",), [
            ("_vko.closeness_centrality(G)", ["closeness_centrality"],
             lambda G, w: score_sum(vko.closeness_centrality(G)))], {
            "rustworkx": ("rx.closeness_centrality(g, wf_improved=True)",
                          lambda s, w: score_sum(dict(getattr(rx, rx_close)(s.g, wf_improved=True)))),
            "igraph": (f"g.closeness(mode={mode!r})", lambda s, w: score_sum(s.g.closeness(mode=mode))),
            "networkit": ("centrality.Closeness(g, True, GENERALIZED)",
                          lambda s, w: score_sum(nk_scores(nk.centrality.Closeness(
                              s.g, True, nk.centrality.ClosenessVariant.GENERALIZED))))},
            check=check, directed=directed),
        Case(f"{prefix}harmonic_centrality", f"{title}harmonic_centrality(G), summed", ("int",), [
            ("_vko.harmonic_centrality(G)", ["harmonic_centrality"],
             lambda G, w: score_sum(vko.harmonic_centrality(G)))], {
            "rustworkx": "no equivalent call",
            "igraph": (f"g.harmonic_centrality(mode={mode!r}, normalized=False)",
                       lambda s, w: score_sum(s.g.harmonic_centrality(mode=mode, normalized=False))),
            "networkit": ("centrality.HarmonicCloseness(g, normalized=False)",
                          lambda s, w: score_sum(nk_scores(nk.centrality.HarmonicCloseness(s.g, normalized=False))))},
            check=check, directed=directed),
        Case(f"{prefix}degree_centrality", f"{title}degree_centrality(G), summed", ("int",), [
            ("_vko.degree_centrality(G)", ["degree_centrality"], lambda G, w: score_sum(vko.degree_centrality(G)))], {
            "rustworkx": ("rx.degree_centrality(g)", lambda s, w: score_sum(dict(rx.degree_centrality(s.g)))),
            "igraph": "no equivalent call",
            "networkit": ("centrality.DegreeCentrality(g, normalized=True)",
                          lambda s, w: score_sum(nk_scores(nk.centrality.DegreeCentrality(s.g, normalized=True))))},
            check=None, directed=directed),
    ]


CASES += centrality_cases("", "", False) + centrality_cases("di_", "DiGraph: ", True)


def made_once(G, what, make):
    """make(G), made once for the graph G and kept while G is the last graph
    asked about `what`. The entry holds G itself: a cache keyed by id(G)
    alone hands a new graph built at a freed graph's address the old graph's
    objects."""
    cache = made_once.__dict__.setdefault("cache", {})
    hit = cache.get(what)
    if hit is None or hit[0] is not G:
        cache[what] = hit = (G, make(G))
    return hit[1]


def floor_lists(G, kind):
    """G's node objects and one value per node (floats spread over a few
    hundred degrees, or small ints), made once per graph (by the row's
    untimed `prime`)."""
    def make(G):
        nodes = list(G)
        return (nodes, [(i % 300) / 7.0 for i in range(len(nodes))] if kind == "float"
                else [i % 40 for i in range(len(nodes))])
    return made_once(G, ("floor_lists", kind), make)


# What the caller must see of degree_centrality and core_number alone: a
# dict of every node object to its value, built in C from ready lists (no
# score computed, no node looked up), summed as those rows sum theirs.
FLOOR_PEERS = {"rustworkx": "floor row: ours only", "igraph": "floor row: ours only",
               "networkit": "floor row: ours only"}
CASES += [
    Case("degree_centrality_floor", "floor of degree_centrality: dict(zip(nodes, floats)), summed", ("int",), [
        ("dict(zip(nodes, floats))", ["degree_centrality"],
         lambda G, w: score_sum(dict(zip(*floor_lists(G, "float")))))], FLOOR_PEERS,
         prime=lambda G, w: floor_lists(G, "float")),
    Case("core_number_floor", "floor of core_number: dict(zip(nodes, ints)), summed", ("int", "grid"), [
        ("dict(zip(nodes, ints))", ["core_number"], lambda G, w: sum(dict(zip(*floor_lists(G, "int"))).values()))],
        FLOOR_PEERS, prime=lambda G, w: floor_lists(G, "int")),
]


def component_members(G):
    """The node objects of each of G's components, listed in the order ours
    hands their sets back, made once per graph (by the row's untimed `prime`)."""
    return made_once(G, "component_members", lambda G: [list(c) for c in vko.connected_components(G)])


# What the caller must see of connected_components alone: one set per
# component of the graph's own node objects, built in C from ready member
# lists (no search, no node looked up).
CASES += [
    Case("connected_components_floor", "floor of connected_components: [set(c) for c in member lists]",
         ("int", "str", "grid"), [
             ("[set(c) for c in members]", ["connected_components"],
              lambda G, w: [set(c) for c in component_members(G)])], FLOOR_PEERS, check=len,
         prime=lambda G, w: component_members(G)),
]
CASES += [
    Case("group_degree_centrality", "group_degree_centrality(G, 10 nodes)", ("int",), [
        ("_vko.group_degree_centrality(G, S)", ["group_degree_centrality"],
         lambda G, w: round(vko.group_degree_centrality(G, group_nodes(w)), 9))], {
        "rustworkx": ("rx.group_degree_centrality(g, S)",
                      lambda s, w: round(rx.group_degree_centrality(s.g, s.ids(group_nodes(w))), 9)),
        "igraph": "no equivalent call",
        "networkit": ("centrality.GroupDegree(g).scoreOfGroup(S)",
                      lambda s, w: nk.centrality.GroupDegree(s.g).scoreOfGroup(s.ids(group_nodes(w))))}),
    Case("group_closeness_centrality", "group_closeness_centrality_accel(G, 10 nodes)", ("int",), [
        ("_vko.group_closeness_centrality_accel(G, S)", ["group_closeness_centrality_accel"],
         lambda G, w: round(vko.group_closeness_centrality_accel(G, group_nodes(w)), 9))], {
        "rustworkx": ("rx.group_closeness_centrality(g, S)",
                      lambda s, w: round(rx.group_closeness_centrality(s.g, s.ids(group_nodes(w))), 9)),
        "igraph": "no equivalent call",
        "networkit": ("centrality.GroupCloseness(g).scoreOfGroup(S)",
                      lambda s, w: round(nk.centrality.GroupCloseness(s.g).scoreOfGroup(s.ids(group_nodes(w))), 9))},
        check=lambda r: r),
]

# ----------------------------------------------------------------------------- betweenness

def nk_betweenness(g):
    b = nk.centrality.Betweenness(g, normalized=True)
    b.run()
    return sum(b.scores())


def subset_ends(w):
    """100 sources (the first nodes) and 100 targets (the last nodes)."""
    return w.nodes[:100], w.nodes[-100:]


def ours_subset(G, w):
    sources, targets = subset_ends(w)
    return sum(vko.betweenness_centrality_subset_accel(G, sources, targets).values())


def ig_subset(s, w):
    sources, targets = subset_ends(w)
    return sum(s.g.betweenness(directed=s.g.is_directed(), sources=sources, targets=targets))


def betweenness_case(directed, weighted):
    """betweenness_centrality on the int (hop counts) or weighted workload, Graph or DiGraph."""
    kw = ", weight='weight'" if weighted else ""
    weights = {"weights": "weight"} if weighted else {}
    ig_text = f"g.betweenness(directed={directed}{kw.replace('weight=', 'weights=')})"
    rx_call = rx_text = "no weighted betweenness"
    if not weighted:
        rx_text = f"rx.{'digraph_' if directed else ''}betweenness_centrality(g)"
        rx_call = (rx_text, lambda s, w: sum((rx.digraph_betweenness_centrality if directed
                                              else rx.betweenness_centrality)(s.g).values()))
    return Case(f"{'di_' if directed else ''}betweenness{'_weighted' if weighted else ''}",
                f"{'DiGraph: ' if directed else ''}betweenness_centrality(G{kw})",
                ("weighted",) if weighted else ("int",), [
        (f"_vko.betweenness_centrality(G{kw})", ["betweenness_centrality"],
         lambda G, w: sum(vko.betweenness_centrality(G, weight="weight" if weighted else None).values()))], {
        "rustworkx": rx_call,
        "igraph": (ig_text, lambda s, w: sum(s.g.betweenness(directed=directed, **weights))),
        "networkit": (f"centrality.Betweenness({'weighted ' if weighted else ''}g, normalized=True)",
                      lambda s, w: nk_betweenness(s.g))},
        directed=directed)


CASES += [
    *(betweenness_case(directed, weighted) for weighted in (False, True) for directed in (False, True)),
    Case("betweenness_subset", "betweenness_centrality_subset_accel(G, 100 sources, 100 targets)", ("int",), [
        ("_vko.betweenness_centrality_subset_accel(G, S, T)", ["betweenness_centrality_subset_accel"], ours_subset)], {
        "rustworkx": "no equivalent call",
        "igraph": ("g.betweenness(sources=S, targets=T)", ig_subset),
        "networkit": "no equivalent call"}),
]


def nk_edge_betweenness(g):
    g.indexEdges()
    b = nk.centrality.Betweenness(g, normalized=True, computeEdgeCentrality=True)
    b.run()
    return sum(b.edgeScores())


def edge_betweenness_case(directed, weighted):
    """edge_betweenness_centrality(_weighted) on the int or weighted workload, Graph or DiGraph."""
    ours_text = "edge_betweenness_centrality_weighted(G, 'weight')" if weighted else "edge_betweenness_centrality(G)"
    ours_fn = ((lambda G, w: sum(vko.edge_betweenness_centrality_weighted(G, "weight").values())) if weighted
               else (lambda G, w: sum(vko.edge_betweenness_centrality(G).values())))
    weights = {"weights": "weight"} if weighted else {}
    ig_weights = ", weights='weight'" if weighted else ""
    rx_call = "no weighted edge betweenness"
    if not weighted:
        rx_fn = "digraph_edge_betweenness_centrality" if directed else "edge_betweenness_centrality"
        rx_call = (f"rx.{rx_fn}(g, normalized=True)",
                   lambda s, w: sum(getattr(rx, rx_fn)(s.g, normalized=True).values()))
    return Case(f"{'di_' if directed else ''}edge_betweenness{'_weighted' if weighted else ''}",
                f"{'DiGraph: ' if directed else ''}{ours_text}", ("weighted",) if weighted else ("int",), [
        (f"_vko.{ours_text}", ["edge_betweenness_centrality_weighted" if weighted else "edge_betweenness_centrality"],
         ours_fn)], {
        "rustworkx": rx_call,
        "igraph": (f"g.edge_betweenness(directed={directed}{ig_weights})",
                   lambda s, w: sum(s.g.edge_betweenness(directed=directed, **weights))),
        "networkit": (f"centrality.Betweenness({'weighted ' if weighted else ''}g, computeEdgeCentrality=True)"
                      ".edgeScores()", lambda s, w: nk_edge_betweenness(s.g))},
        directed=directed)


CASES += [
    *(edge_betweenness_case(directed, weighted) for weighted in (False, True) for directed in (False, True)),
    Case("group_betweenness", "group_betweenness_centrality_accel(G, 10 nodes)", ("int",), [
        ("_vko.group_betweenness_centrality_accel(G, S)", ["group_betweenness_centrality_accel"],
         lambda G, w: round(vko.group_betweenness_centrality_accel(G, group_nodes(w)), 9))], {
        "rustworkx": ("rx.group_betweenness_centrality(g, S)",
                      lambda s, w: round(rx.group_betweenness_centrality(s.g, s.ids(group_nodes(w))), 9)),
        "igraph": "no equivalent call",
        "networkit": "no equivalent call"}),
    # No peer computes load centrality: compare with the betweenness rows (target: within 1.3x).
    *(Case(f"{'di_' if directed else ''}load_centrality", f"{'DiGraph: ' if directed else ''}load_centrality(G)",
           ("int",), [("_vko.load_centrality(G)", ["load_centrality"],
                       lambda G, w: sum(vko.load_centrality(G).values()))],
           dict.fromkeys(("rustworkx", "igraph", "networkit"), "no load centrality"), directed=directed)
      for directed in (False, True)),
]

BETWEENNESS_CHILD = """\
import os, sys, time, json
threads = int(sys.argv[1]); lib = sys.argv[2]; weighted = sys.argv[3] == "1"; m = int(sys.argv[4])
what = sys.argv[5] if len(sys.argv) > 5 else "node"  # node, edge, load or percolation betweenness
if lib == "ours":
    os.sched_setaffinity(0, set(sorted(os.sched_getaffinity(0))[:threads]))
if lib == "rustworkx":
    os.environ["RAYON_NUM_THREADS"] = str(threads)
sys.path.insert(0, {bench!r})
import run as bench
w = bench.make_work("weighted" if weighted else "int", m)
if lib == "ours":
    import quorbel_plexanth._vko as vko
    G = vko.Graph(w.wedges) if weighted else vko.Graph(w.edges)
    G.add_nodes_from(w.nodes)
    weight = "weight" if weighted else None
    call = {{"node": lambda: vko.betweenness_centrality(G, weight=weight),
             "edge": lambda: (vko.edge_betweenness_centrality_weighted(G, weight) if weighted
                              else vko.edge_betweenness_centrality(G)),
             "load": lambda: vko.load_centrality(G),
             "percolation": lambda: vko.percolation_centrality_weighted(G, weight, [1.0] * w.n)}}[what]
elif lib == "networkit":
    import networkit as nk
    nk.engineering.setNumberOfThreads(threads)
    g = nk.Graph(w.n, weighted=weighted)
    for e in (w.triples if weighted else w.edges):
        g.addEdge(*e)
    if what == "edge":
        g.indexEdges()
    def call():
        b = nk.centrality.Betweenness(g, normalized=True, computeEdgeCentrality=what == "edge"); b.run()
        return b.edgeScores() if what == "edge" else b.scores()
else:
    import rustworkx as rx
    g = rx.PyGraph(multigraph=False); g.add_nodes_from(range(w.n)); g.add_edges_from_no_data(w.edges)
    call = lambda: (rx.edge_betweenness_centrality(g) if what == "edge" else rx.betweenness_centrality(g))
call()
times = []
for _ in range(3):
    times.append(bench.timed(call)[0])
print(json.dumps(sorted(times)[1]))
"""


def run_betweenness_threads(sizes, what="node"):
    """Node (or edge, load, percolation) betweenness at 1, 2, 4 and 8 threads, each library in a
    child process; load and percolation have no peer, percolation no unweighted form."""
    for m in sizes:
        for weighted in {"load": (False,), "percolation": (True,)}.get(what, (False, True)):
            libs = ("ours",) if what in ("load", "percolation") else \
                ("ours", "networkit") if weighted else ("ours", "rustworkx", "networkit")
            print(f"\n{what} betweenness threads ({'weighted' if weighted else 'int'}, {fmt_size(m)} edges, s)")
            print(f"  {'threads':<9}" + "".join(f"{lib:>12}" for lib in libs))
            base = None
            for threads in (1, 2, 4, 8):
                cells = []
                for lib in libs:
                    if lib != "ours" and not PEERS.get(lib):
                        cells.append(None)
                        continue
                    code = BETWEENNESS_CHILD.format(bench=str(Path(__file__).resolve().parent))
                    r = subprocess.run([sys.executable, "-c", code, str(threads), lib, str(int(weighted)), str(m), what],
                                       capture_output=True, text=True)
                    cells.append(float(r.stdout) if r.returncode == 0 and r.stdout.strip() else None)
                if threads == 1:
                    base = cells[0]
                speedup = f"  ours x{base / cells[0]:.2f}" if base and cells[0] else ""
                print(f"  {threads:<9}" + "".join(f"{c:>12.3f}" if c else f"{'n/a':>12}" for c in cells) + speedup,
                      flush=True)


CURRENT_FLOW_CHILD = """\
import gc, os, sys, time, json, random, hashlib
threads = int(sys.argv[1]); case = sys.argv[2]; n = int(sys.argv[3])
os.sched_setaffinity(0, set(sorted(os.sched_getaffinity(0))[:threads]))
rnd = random.Random(5)
edges = {{(rnd.randrange(i), i) for i in range(1, n)}}
while len(edges) < 4 * n:  # connected, average degree 8
    u, v = rnd.sample(range(n), 2)
    edges.add((min(u, v), max(u, v)))
triples = [(u, v, rnd.uniform(0.5, 3.0)) for u, v in sorted(edges)]
if case.startswith("numpy_"):
    import numpy as np, scipy.sparse as sp
    ei = np.array([u for u, _, _ in triples]); ej = np.array([v for _, v, _ in triples])
    w = np.array([x for _, _, x in triples]); m = len(triples)
    inc = sp.csr_matrix((np.r_[np.ones(m), -np.ones(m)], (np.r_[np.arange(m), np.arange(m)], np.r_[ei, ej])),
                        shape=(m, n))
    absinc = abs(inc).T.tocsr()
    lap = (inc.T @ sp.diags(w) @ inc).toarray()
    def call():
        c = np.linalg.pinv(lap)
        if case == "numpy_communicability":
            from scipy.linalg import expm
            a = np.zeros((n, n)); a[ei, ej] = a[ej, ei] = 1.0
            e = expm(a); upper = np.triu(np.ones((n, n), dtype=bool), 1)
            out = np.zeros(n)
            for r in range(n):
                cut = a.copy(); cut[r, :] = cut[:, r] = 0.0
                keep = upper & (e > 1e-15); keep[r, :] = keep[:, r] = False
                out[r] = ((e - expm(cut))[keep] / e[keep]).sum()
            return out
        if case == "numpy_closeness":
            d = np.diag(c)
            return 1 / (d[:, None] + d[None, :] - 2 * c).sum(axis=1)
        node = np.zeros(n); edge = np.zeros(m)
        for s in range(n - 1):
            cur = np.abs(inc @ (c[:, s:s + 1] - c[:, s + 1:])) * w[:, None]
            if case == "numpy_edge":
                edge += cur.sum(axis=1)
            else:
                thr = absinc @ cur
                thr[s] = 0.0
                thr[np.arange(s + 1, n), np.arange(n - s - 1)] = 0.0
                node += thr.sum(axis=1) / 2
        return node, edge
else:
    import quorbel_plexanth._vko as vko
    G = vko.Graph()
    G.add_nodes_from(range(n))
    G.add_weighted_edges_from(triples)
    order = list(range(n))
    call = {{
        "node": lambda: vko.current_flow_betweenness_centrality_accel(G),
        "edge": lambda: vko.edge_current_flow_betweenness_centrality_accel(G),
        "closeness": lambda: vko.current_flow_closeness_centrality_accel(G, order, "weight"),
        "communicability": lambda: vko.communicability_betweenness_centrality_accel(G),
    }}[case]
first = call()
digest = hashlib.sha1(repr(sorted(first.items())).encode()).hexdigest() if isinstance(first, dict) else 0
times = []
for _ in range(int(sys.argv[4])):
    gc.collect(); gc.disable()  # timed as the main tables time every call
    t = time.perf_counter(); call(); times.append(time.perf_counter() - t)
    gc.enable()
print(json.dumps([min(times), digest]))
"""

CURRENT_FLOW_ROWS = [("current_flow_betweenness_centrality_accel", "node", 300),
                     ("current_flow_betweenness_centrality_accel", "node", 1000),
                     ("edge_current_flow_betweenness_centrality_accel", "edge", 1000),
                     ("current_flow_closeness_centrality_accel", "closeness", 1000),
                     ("communicability_betweenness_centrality_accel", "communicability", 150)]


def run_current_flow_threads(quick):
    """The dense current-flow and communicability solvers at 1, 2, 4 and 8 threads (CPU affinity, so fewer where the
    process may use fewer cores), each run in a child process, best of a few runs; numpy (pinv and
    vectorised differences, scipy's expm) beside as a floor. Every thread count must give the same dict."""
    code = CURRENT_FLOW_CHILD.format()
    cores = len(os.sched_getaffinity(0))
    rows = [(name, case, 60) for name, case, _ in CURRENT_FLOW_ROWS[:2]] if quick else CURRENT_FLOW_ROWS
    for name, case, n in rows:
        print(f"\n{name}, n={n}, average degree 8, weights 0.5-3 (s, best of runs)")
        base = digest = None
        for threads in sorted({min(t, cores) for t in (1, 2, 4, 8)}):
            r = subprocess.run([sys.executable, "-c", code, str(threads), case, str(n), "1" if quick else "3"],
                               capture_output=True, text=True)
            if r.returncode != 0 or not r.stdout.strip():
                print(f"  {threads:<3} threads  failed: {r.stderr.strip().splitlines()[-1:]}")
                continue
            t, d = json.loads(r.stdout)
            base = base or t
            same = "" if digest in (None, d) else "  DIFFERENT RESULT"
            digest = d if digest is None else digest
            print(f"  {threads:<3} threads  {t:9.3f}  x{base / t:.2f}{same}", flush=True)
        if not quick:
            r = subprocess.run([sys.executable, "-c", code, str(cores), "numpy_" + case, str(n), "1"],
                               capture_output=True, text=True)
            cell = f"{json.loads(r.stdout)[0]:9.3f}" if r.returncode == 0 and r.stdout.strip() else "  n/a"
            print(f"  numpy floor ({cores} cores) {cell}", flush=True)


def subgraph_pairs(w):
    """1000 pairs of nodes, the ends of existing edges (seeded by the workload)."""
    return w.edges[:1000]


def ours_edge_count(H):
    return H.number_of_edges()


def rx_edge_count(H):
    return H.num_edges()


def ig_edge_count(H):
    return H.ecount()


def sum_subgraph_pairs(subgraph, w, edges=ours_edge_count):
    """The edge count of every 2-node subgraph, summed: each one costs the nodes asked for."""
    return sum(edges(subgraph([u, v])) for u, v in subgraph_pairs(w))


def edges_of_each_node(edges, nodes):
    """The edge list of one node at a time, as many as there are nodes."""
    total = 0
    for x in nodes:
        total += len(list(edges(x)))
    return total


# The live views of both multigraph classes on the same multigraph workload
# (directed: MultiDiGraph against the peers' directed multigraphs). Keys of
# the peers: rustworkx's edge payloads, igraph's edge ids.
def mg_view_cases(directed):
    pre, cls = ("mdg", "MultiDiGraph: ") if directed else ("mg", "MultiGraph: ")
    need = ["MultiDiGraph"] if directed else []
    return [
        Case(pre + "_view_edges", cls + "list(G.edges)", ("int",), [
            ("list(G.edges)", need + ["edges"], lambda G, w: len(list(G.edges)))], {
            "rustworkx": ("list(g.edge_list())", lambda s, w: len(list(s.g.edge_list()))),
            "igraph": ("g.get_edgelist()", lambda s, w: len(s.g.get_edgelist())),
            "networkit": NO_KEYS},
            check=lambda r: r, multi=True, directed=directed),
        Case(pre + "_view_edges_kd", cls + "list(G.edges(keys=True, data=True))", ("int",), [
            ("list(G.edges(keys=True, data=True))", need + ["edges"],
             lambda G, w: len(list(G.edges(keys=True, data=True))))], {
            "rustworkx": ("list(g.weighted_edge_list())", rx_edge_list_keys),
            "igraph": ("zip(g.get_edgelist(), range(ecount))", ig_edge_list_keys),
            "networkit": NO_KEYS},
            check=lambda r: r, multi=True, directed=directed),
        Case(pre + "_view_degree", cls + "list(G.degree)", ("int",), [
            ("list(G.degree)", need + ["degree"], lambda G, w: list(G.degree))], {
            "rustworkx": ("zip(nodes, map(g.degree, g.node_indices()))" if not directed else
                          "zip(nodes, in_degree + out_degree per node)",
                          (lambda s, w: list(zip(ix := s.g.node_indices(), map(s.g.degree, ix)))) if not directed else
                          (lambda s, w: [(i, s.g.in_degree(i) + s.g.out_degree(i)) for i in s.g.node_indices()])),
            "igraph": ("zip(nodes, g.degree())", lambda s, w: list(zip(range(s.g.vcount()), s.g.degree()))),
            "networkit": NO_KEYS},
            check=sum_degrees, multi=True, directed=directed),
        Case(pre + "_view_item", cls + "G[u][v][0] of existing edges, one call each", ("int",), [
            ("G[u][v][0]", need + ["__getitem__"],
             lambda G, w: count_found(lambda u, v: G[u][v][0], edge_probes(w)))], {
            "rustworkx": ("g.get_edge_data(i, j)",
                          lambda s, w: count_found(lambda u, v: s.g.get_edge_data(u, v) or 0, edge_probes(w))),
            "igraph": ("g.get_eid(i, j)", lambda s, w: count_found(s.g.get_eid, edge_probes(w))),
            "networkit": NO_KEYS},
            check=lambda r: r, multi=True, directed=directed),
        Case(pre + "_adj_rows", cls + "G.adj[u] of every node, one read each", ("int",), [
            ("G.adj[u]", need + ["adj"], lambda G, w: count_rows(lambda u: G.adj[u], w.nodes))], {
            "rustworkx": ("g.adj_direction(i, False)" if directed else "g.adj(i)",
                          lambda s, w: count_rows((lambda i: s.g.adj_direction(i, False)) if directed else s.g.adj,
                                                  s.g.node_indices())),
            "igraph": ("g.neighbors(i, mode='out')", lambda s, w: count_rows(
                lambda i: set(s.g.neighbors(i, mode="out")), range(s.g.vcount()))),
            "networkit": NO_KEYS},
            check=lambda r: r, multi=True, directed=directed),
        Case(pre + "_subgraph2", cls + "G.subgraph([a, b]) of 1000 node pairs", ("int",), [
            ("G.subgraph([a, b])", need + ["subgraph"], lambda G, w: sum_subgraph_pairs(G.subgraph, w))], {
            "rustworkx": ("g.subgraph([i, j])", lambda s, w: sum_subgraph_pairs(s.g.subgraph, w, rx_edge_count)),
            "igraph": ("g.induced_subgraph([i, j])", lambda s, w: sum_subgraph_pairs(s.g.induced_subgraph, w, ig_edge_count)),
            "networkit": NO_KEYS},
            check=lambda r: r, multi=True, directed=directed),
        Case(pre + "_view_edge_in", cls + "(u, v, 0) in G.edges, half of them edges", ("int",), [
            ("(u, v, 0) in G.edges", need + ["edges"],
             lambda G, w: count_pairs(lambda u, v, E=G.edges: (u, v, 0) in E, w.pairs))], {
            "rustworkx": ("g.has_edge(i, j)", lambda s, w: count_pairs(s.g.has_edge, w.pairs)),
            "igraph": ("g.are_adjacent(i, j)", lambda s, w: count_pairs(s.g.are_adjacent, w.pairs)),
            "networkit": NO_KEYS},
            multi=True, directed=directed),
    ]


# ----------------------------------------------------------------------------- flows

def ig_capacity_build(w, directed=False):
    return P(ig.Graph(n=w.n, edges=w.edges, directed=directed, edge_attrs={"capacity": [c for *_, c in w.triples]}))


def nk_capacity_build(w, directed=False):
    g = nk.Graph(w.n, weighted=True, directed=directed)
    for u, v, c in w.triples:
        g.addEdge(u, v, c)
    g.indexEdges()  # the flow algorithms need edge ids
    return P(g)


CAPACITY_BUILD = {"ours": lambda w, directed=False: (vko.DiGraph if directed else vko.Graph)(w.wedges),
                  "rustworkx": lambda w, directed=False: None,
                  "igraph": ig_capacity_build, "networkit": nk_capacity_build}


def nk_flow(algo, s, w):
    return algo(s.g, 0, last(w)).run().getMaxFlow()


def tree_only(w, f):
    """Gomory-Hu rows run up to 1e4 edges (n - 1 maximum flows)."""
    return f() if w.m <= 10_000 else None


def flow_cases(directed):
    key, title = ("di_", "DiGraph: ") if directed else ("", "")
    ig_value = ("g.maxflow_value(0, last, capacity='capacity')",
                lambda s, w: s.g.maxflow_value(0, last(w), capacity="capacity"))
    return [
        Case(f"{key}flow_value", f"{title}maximum_flow_value(G, first, last)", CAPACITY_KINDS, [
            ("_vko.maximum_flow_value(G, 0, last)", ["maximum_flow_value"],
             lambda G, w: vko.maximum_flow_value(G, 0, last(w)))], {
            "rustworkx": "no equivalent: no maximum flow",
            "igraph": ig_value,
            "networkit": ("flow.EdmondsKarp(g, 0, last).run().getMaxFlow()",
                          lambda s, w: nk_flow(nk.flow.EdmondsKarp, s, w))},
            check=float, directed=directed),
        Case(f"{key}flow_value_dinic", f"{title}maximum_flow_value(G, first, last) beside Dinic", CAPACITY_KINDS, [
            ("_vko.maximum_flow_value(G, 0, last)", ["maximum_flow_value"],
             lambda G, w: vko.maximum_flow_value(G, 0, last(w)))], {
            "rustworkx": "no equivalent: no maximum flow",
            "igraph": "in the row above",
            "networkit": ("flow.Dinic(g, 0, last).run().getMaxFlow()", lambda s, w: nk_flow(nk.flow.Dinic, s, w))
            if directed else "no equivalent: Dinic takes directed graphs only"},
            check=float, directed=directed),
        Case(f"{key}cut_value", f"{title}minimum_cut_value(G, first, last)", CAPACITY_KINDS, [
            ("_vko.minimum_cut_value(G, 0, last)", ["minimum_cut_value"],
             lambda G, w: vko.minimum_cut_value(G, 0, last(w)))], {
            "rustworkx": "no equivalent: no minimum cut",
            "igraph": ("g.mincut_value(0, last, capacity='capacity')",
                       lambda s, w: s.g.mincut_value(0, last(w), capacity="capacity")),
            "networkit": "no equivalent: no s-t minimum cut"},
            check=float, directed=directed),
        Case(f"{key}max_flow", f"{title}maximum_flow(G, first, last) (flow dict built)", CAPACITY_KINDS, [
            ("_vko.maximum_flow(G, 0, last)", ["maximum_flow"], lambda G, w: vko.maximum_flow(G, 0, last(w)))], {
            "rustworkx": "no equivalent: no maximum flow",
            "igraph": ("g.maxflow(0, last, capacity='capacity').flow",
                       lambda s, w: (lambda f: (f.value, f.flow))(s.g.maxflow(0, last(w), capacity="capacity"))),
            "networkit": "no equivalent: no flow per edge through the Python API"},
            check=lambda r: float(r[0]), directed=directed),
    ]


def ours_capacity_triples(w, directed):
    G = (vko.DiGraph if directed else vko.Graph)()
    G.add_weighted_edges_from(w.triples, weight="capacity")
    return G


def rx_capacity_build(w, directed):
    g = (rx.PyDiGraph if directed else rx.PyGraph)(multigraph=False)
    g.extend_from_weighted_edge_list(w.triples)
    return P(g)


# The flow rows' graphs built from (u, v, capacity) triples.
CASES += [
    Case(f"{key}flow_build", f"{title}add_weighted_edges_from(triples, weight='capacity') on a new graph",
         ("capacity",), [
        (f"{cls}().add_weighted_edges_from(triples, weight='capacity')", [cls, "add_weighted_edges_from"],
         lambda w, d=directed: ours_capacity_triples(w, d))], {
        "rustworkx": ("extend_from_weighted_edge_list(triples)", lambda w, d=directed: rx_capacity_build(w, d)),
        "igraph": ("Graph(n, edges=..., edge_attrs={'capacity': [...]})",
                   lambda w, d=directed: ig_capacity_build(w, d)),
        "networkit": ("Graph(n, weighted=True) then addEdge loop, indexEdges()",
                      lambda w, d=directed: nk_capacity_build(w, d))},
        builds=True, check=GRAPH)
    for key, title, cls, directed in (("", "", "Graph", False), ("di_", "DiGraph: ", "DiGraph", True))]

CASES += flow_cases(False) + flow_cases(True) + [
    Case("gomory_hu", "gomory_hu_tree_accel(G, 'capacity') (1e3 and 1e4 edges)", ("capacity",), [
        ("_vko.gomory_hu_tree_accel(G, 'capacity')", ["gomory_hu_tree_accel"],
         lambda G, w: tree_only(w, lambda: vko.gomory_hu_tree_accel(G, "capacity").number_of_edges()))], {
        "rustworkx": "no equivalent: no Gomory-Hu tree",
        "igraph": ("g.gomory_hu_tree(capacity='capacity')",
                   lambda s, w: tree_only(w, lambda: s.g.gomory_hu_tree(capacity="capacity").ecount())),
        "networkit": "no equivalent: no Gomory-Hu tree"},
        check=lambda r: r),
]



def mst_weight(edges):
    """Total weight of an edge list of (u, v, d) tuples or an igraph/networkit answer."""
    return round(sum(d["weight"] for _, _, d in edges), 6)


def nk_msf(algo, s):
    t = algo(s.g).run()
    return round(t.getTotalWeight(), 6)


# The spanning edges as ours hands them back: a list of (u, v, {"weight": w})
# tuples, whose total is then summed the same way.
def nk_msf_edges(s):
    forest = nk.graph.KruskalMSF(s.g).run().getForest()
    return mst_weight([(u, v, {"weight": x}) for u, v, x in forest.iterEdgesWeights()])


def ig_msf(s, negate=False):
    ws = s.g.es["weight"]
    t = s.g.spanning_tree(weights=[-x for x in ws] if negate else ws, return_tree=False)
    ends = s.g.get_edgelist()
    return mst_weight([(*ends[e], {"weight": ws[e]}) for e in t])


def first_nodes(G, k):
    """The subgraph of G's first k nodes, built once per graph (untimed after the first run)."""
    return made_once(G, ("first_nodes", k), lambda G: G.subgraph(list(G)[:k]).copy())


SPANNING_PEERS = {
    "rustworkx": ("rx.minimum_spanning_edges(g, weight_fn=cost_fn)",
                  lambda s, w: round(sum(rx_cost(d) for _, _, d in rx.minimum_spanning_edges(s.g, weight_fn=rx_cost)), 6)),
    "igraph": ("g.spanning_tree(weights='weight', return_tree=False) as (u, v, dict) tuples", lambda s, w: ig_msf(s)),
    "networkit": ("graph.KruskalMSF(g).run().getForest() as (u, v, dict) tuples", lambda s, w: nk_msf_edges(s))}

CASES += [
    Case("mst_edges", "minimum_spanning_edges(G) (Kruskal)", WEIGHTED_KINDS, [
        ("_vko.minimum_spanning_edges(G)", ["minimum_spanning_edges"],
         lambda G, w: mst_weight(vko.minimum_spanning_edges(G)))], SPANNING_PEERS, check=lambda r: r),
    Case("mst_tree", "minimum_spanning_tree(G) (tree built)", WEIGHTED_KINDS, [
        ("_vko.minimum_spanning_tree(G)", ["minimum_spanning_tree"],
         lambda G, w: round(sum(x for _, _, x in vko.minimum_spanning_tree(G).edges(data="weight")), 6))], {
        "rustworkx": ("rx.minimum_spanning_tree(g, weight_fn=cost_fn)",
                      lambda s, w: round(sum(rx_cost(d) for d in rx.minimum_spanning_tree(s.g, weight_fn=rx_cost).edges()), 6)),
        "igraph": ("g.spanning_tree(weights='weight')",
                   lambda s, w: round(sum(s.g.spanning_tree(weights="weight").es["weight"]), 6)),
        # the forest's weights read edge by edge, as ours reads its tree's
        "networkit": ("graph.KruskalMSF(g).run().getForest()",
                      lambda s, w: round(sum(x for _, _, x in nk.graph.KruskalMSF(s.g).run().getForest().iterEdgesWeights()), 6))},
        check=lambda r: r),
    Case("max_st_edges", "maximum_spanning_edges(G) (Kruskal)", WEIGHTED_KINDS, [
        ("_vko.maximum_spanning_edges(G)", ["maximum_spanning_edges"],
         lambda G, w: mst_weight(vko.maximum_spanning_edges(G)))], {
        "rustworkx": "no equivalent: no maximum spanning edges",
        "igraph": ("g.spanning_tree(weights=negated, return_tree=False) as (u, v, dict) tuples", lambda s, w: ig_msf(s, True)),
        "networkit": "no equivalent: no maximum spanning forest"}, check=lambda r: r),
    Case("prim_edges", "prim_spanning_edges(G, 'weight', True, node order, False)", WEIGHTED_KINDS, [
        ("_vko.prim_spanning_edges(G, ...)", ["prim_spanning_edges"],
         lambda G, w: (G, vko.prim_spanning_edges(G, "weight", True, range(len(G)), False)))], {
        "rustworkx": "no equivalent: Prim's order not exposed",
        "igraph": "no equivalent: Prim's order not exposed",
        "networkit": ("graph.PrimMSF(g).run()", lambda s, w: nk_msf(nk.graph.PrimMSF, s))},
        # ours hands back its edge pairs; their total weight is summed untimed, as the peer's
        # total is read natively
        check=lambda r: round(sum(r[0][u][v]["weight"] for u, v in r[1]), 6) if isinstance(r, tuple) else r),
    Case("spanning_iter", "spanning_tree_iterator_accel(G, max_count=100) (1e3 edges)", ("weighted",), [
        ("_vko.spanning_tree_iterator_accel(G, max_count=100)", ["spanning_tree_iterator_accel"],
         lambda G, w: len(list(vko.spanning_tree_iterator_accel(G, max_count=100))) if w.m <= 1000 else None)], {
        "rustworkx": "no equivalent", "igraph": "no equivalent", "networkit": "no equivalent"}),
    Case("spanning_count", "number_of_spanning_trees(G) on its first 300 nodes", ("weighted",), [
        ("_vko.number_of_spanning_trees(G[:300])", ["number_of_spanning_trees"],
         lambda G, w: vko.number_of_spanning_trees(first_nodes(G, 300)))], {
        "rustworkx": "no equivalent", "igraph": "no equivalent", "networkit": "no equivalent"}),
]

# ----------------------------------------------------------------------------- matchings

def ours_matching_build(w):
    g = vko.Graph()
    g.add_nodes_from(range(w.n))
    g.add_edges_from(w.wedges)
    return g


def rx_matching_build(w):
    g = rx.PyGraph(multigraph=False)
    g.add_nodes_from(range(w.n))
    g.extend_from_weighted_edge_list(w.triples)
    return P(g)


def ig_matching_build(w):
    return P(ig.Graph(n=w.n, edges=w.edges, edge_attrs={"weight": [c for *_, c in w.triples]}))


MATCHING_BUILD = {"ours": ours_matching_build, "rustworkx": rx_matching_build, "igraph": ig_matching_build,
                  "networkit": lambda w: None}


def blossom_only(w, f):
    """The O(n^3) weighted matchings run up to 1e4 edges."""
    return f() if w.m <= 10_000 else None


def sides(w):
    return [i for i in range(w.n) if i % 2 == 0], [i for i in range(w.n) if i % 2]


def greedy_matching(w):
    return w.greedy


def linear_case(key, label, fn):
    return Case(key, f"{label} (no peer; ns per edge = time / m)", ("matching",), [
        (f"_vko.{label}", [key], fn)], {
        "rustworkx": "no equivalent", "igraph": "no equivalent", "networkit": "no equivalent"})


CASES += [
    Case("max_weight_matching", "max_weight_matching(G) (1e3 and 1e4 edges)", ("matching",), [
        ("_vko.max_weight_matching(G)", ["max_weight_matching"],
         lambda G, w: blossom_only(w, lambda: len(vko.max_weight_matching(G))))], {
        "rustworkx": ("max_weight_matching(g, weight_fn=lambda w: w)",
                      lambda s, w: blossom_only(w, lambda: len(rx.max_weight_matching(s.g, weight_fn=lambda x: x)))),
        "igraph": "no equivalent: no general weighted matching",
        "networkit": "no equivalent"}, check=lambda r: r),
    Case("max_weight_matching_card", "max_weight_matching(G, maxcardinality=True) (1e3 and 1e4 edges)",
         ("matching",), [
        ("_vko.max_weight_matching(G, True)", ["max_weight_matching"],
         lambda G, w: blossom_only(w, lambda: len(vko.max_weight_matching(G, True))))], {
        "rustworkx": ("max_weight_matching(g, max_cardinality=True, weight_fn=lambda w: w)",
                      lambda s, w: blossom_only(w, lambda: len(rx.max_weight_matching(
                          s.g, max_cardinality=True, weight_fn=lambda x: x)))),
        "igraph": "no equivalent: no general weighted matching",
        "networkit": "no equivalent"}, check=lambda r: r),
    Case("is_matching", "is_matching(G, maximal_matching(G))", ("matching",), [
        ("_vko.is_matching(G, m)", ["is_matching"], lambda G, w: vko.is_matching(G, greedy_matching(w)))], {
        "rustworkx": ("is_matching(g, m)", lambda s, w: rx.is_matching(s.g, set(greedy_matching(w)))),
        "igraph": "no equivalent", "networkit": "no equivalent"}, check=bool),
    Case("is_maximal_matching", "is_maximal_matching(G, maximal_matching(G))", ("matching",), [
        ("_vko.is_maximal_matching(G, m)", ["is_maximal_matching"],
         lambda G, w: vko.is_maximal_matching(G, greedy_matching(w)))], {
        "rustworkx": ("is_maximal_matching(g, m) (quadratic there: up to 1e4 edges)",
                      lambda s, w: rx.is_maximal_matching(s.g, set(greedy_matching(w))) if w.m <= 10_000 else None),
        "igraph": "no equivalent", "networkit": "no equivalent"}, check=lambda r: r,
        ratio_to=lambda w: ("rustworkx",) if w.m <= 10_000 else ("no peer",)),
    Case("hopcroft_karp", "bipartite_hopcroft_karp_matching(G, left, right) (random bipartite)", ("mbipartite",), [
        ("_vko.bipartite_hopcroft_karp_matching(G, left, right)", ["bipartite_hopcroft_karp_matching"],
         lambda G, w: len(vko.bipartite_hopcroft_karp_matching(G, *sides(w))) // 2)], {
        "rustworkx": "no equivalent: no bipartite matching",
        "igraph": ("g.maximum_bipartite_matching(types)",
                   lambda s, w: len(s.g.maximum_bipartite_matching([i % 2 for i in range(w.n)]).edges())),
        "networkit": "no equivalent"}, check=lambda r: r),
    linear_case("maximal_matching", "maximal_matching(G)", lambda G, w: len(vko.maximal_matching(G))),
    linear_case("dominating_set", "dominating_set(G)", lambda G, w: len(vko.dominating_set(G))),
    linear_case("min_weighted_vertex_cover", "min_weighted_vertex_cover(G)",
                lambda G, w: len(vko.min_weighted_vertex_cover(G))),
    linear_case("is_edge_cover", "is_edge_cover(G, edges)", lambda G, w: vko.is_edge_cover(G, w.edges)),
]

# ----------------------------------------------------------------------------- isomorphism

def reg3_work(m, n=1000):
    """A seeded random 3-regular graph on 1000 nodes (pairing model, redrawn until simple); m is ignored.
    Not in the default kinds: a peer's search on the relabelled pair runs for minutes (--kinds reg3)."""
    rng = random.Random(n)
    while True:
        ends = [i for i in range(n) for _ in range(3)]
        rng.shuffle(ends)
        seen = {}
        for u, v in zip(ends[::2], ends[1::2]):
            if u == v or (min(u, v), max(u, v)) in seen:
                break
            seen[(min(u, v), max(u, v))] = None
        else:
            return Work("reg3", len(seen), n, list(range(n)), list(seen))


COMPONENT_WORK["iso"] = lambda m: replace(make_work("int", m), kind="iso")
COMPONENT_WORK["reg3"] = reg3_work
_ISO_SECOND = {}


def iso_second(lib, w, moved=False):
    """The second graph of a pair: w relabelled by a seeded permutation, edges and (ours) node
    insertion order shuffled; `moved`: one edge moved to a pair that had none. Built on the
    warm-up call and kept, so timed runs only compare."""
    key = (lib, w.kind, w.m, moved)
    if key not in _ISO_SECOND:
        rng = random.Random(w.m + 79)
        perm = list(range(w.n))
        rng.shuffle(perm)
        edges = [(perm[u], perm[v]) for u, v in w.edges]
        rng.shuffle(edges)
        if moved:
            have = set(edges) | {(v, u) for u, v in edges}
            u, v = edges.pop()
            while (u, v) in have or u == v:
                v = rng.randrange(w.n)
            edges.append((u, v))
        if lib == "ours":
            order = list(range(w.n))
            rng.shuffle(order)
            g = vko.Graph()
            g.add_nodes_from(order)
            g.add_edges_from(edges)
        elif lib == "rustworkx":
            g = rx.PyGraph(multigraph=False)
            g.add_nodes_from(range(w.n))
            g.extend_from_edge_list(edges)
        else:
            g = ig.Graph(n=w.n, edges=edges)
        _ISO_SECOND[key] = g
    return _ISO_SECOND[key]


def iso_case(key, title, kinds, moved):
    return Case(key, title, kinds, [
        ("_vko.is_isomorphic(G, H)", ["is_isomorphic"], lambda G, w: vko.is_isomorphic(G, iso_second("ours", w, moved)))], {
        "rustworkx": ("is_isomorphic(g, h)", lambda s, w: rx.is_isomorphic(s.g, iso_second("rustworkx", w, moved))),
        "igraph": ("g.isomorphic(h)", lambda s, w: s.g.isomorphic(iso_second("igraph", w, moved))),
        "networkit": "no equivalent"}, check=bool)


CASES += [
    iso_case("is_isomorphic", "is_isomorphic(G, H), H a relabelled copy (node order shuffled)", ("iso", "reg3"), False),
    Case("is_isomorphic_vf2", "is_isomorphic(G, H) against igraph's VF2", ("iso", "reg3"), [
        ("_vko.is_isomorphic(G, H)", ["is_isomorphic"], lambda G, w: vko.is_isomorphic(G, iso_second("ours", w)))], {
        "rustworkx": "in is_isomorphic", "networkit": "no equivalent",
        "igraph": ("g.isomorphic_vf2(h)", lambda s, w: s.g.isomorphic_vf2(iso_second("igraph", w)))}, check=bool),
    iso_case("is_isomorphic_moved", "is_isomorphic(G, H), one edge of H moved", ("iso", "reg3"), True),
    Case("vf2pp_isomorphism", "vf2pp_isomorphism_accel(G, H), H a relabelled copy", ("iso",), [
        ("_vko.vf2pp_isomorphism_accel(G, H)", ["vf2pp_isomorphism_accel"],
         lambda G, w: vko.vf2pp_isomorphism_accel(G, iso_second("ours", w)))], {
        "rustworkx": ("next(vf2_mapping(g, h))", lambda s, w: next(rx.vf2_mapping(s.g, iso_second("rustworkx", w)))),
        "igraph": ("g.get_isomorphisms_vf2(h)[0]", lambda s, w: s.g.get_isomorphisms_vf2(iso_second("igraph", w))[0]),
        "networkit": "no equivalent"}, check=lambda r: r is not None),
    Case("could_be_isomorphic", "could_be_isomorphic(G, H) (no peer; O(sum of deg^2))", ("iso",), [
        ("_vko.could_be_isomorphic(G, H)", ["could_be_isomorphic"],
         lambda G, w: vko.could_be_isomorphic(G, iso_second("ours", w)))],
        {"rustworkx": "no equivalent", "igraph": "no equivalent", "networkit": "no equivalent"}),
    Case("fast_could_be_isomorphic", "fast_could_be_isomorphic(G, H) (no peer; O(n log n))", ("iso",), [
        ("_vko.fast_could_be_isomorphic(G, H)", ["fast_could_be_isomorphic"],
         lambda G, w: vko.fast_could_be_isomorphic(G, iso_second("ours", w)))],
        {"rustworkx": "no equivalent", "igraph": "no equivalent", "networkit": "no equivalent"}),
]


# ----------------------------------------------------------------------------- greedy colouring

def colouring_case(key, title, strategy, peers, directed=False):
    call = (lambda G, w: len(vko.greedy_color_directed_accel(G))) if directed else (
        lambda G, w: len(vko.greedy_color(G, strategy)))
    label = "greedy_color_directed_accel(G)" if directed else f"greedy_color(G, {strategy!r})"
    return Case(key, title, ("int",), [(f"_vko.{label}", [label.split("(")[0]], call)], peers, directed=directed)


NO_COLOURING_PEER = {"rustworkx": "no equivalent", "igraph": "no equivalent", "networkit": "no equivalent"}

CASES += [
    colouring_case("greedy_color_lf", "greedy_color(G) largest_first", "largest_first", {
        "rustworkx": ("graph_greedy_color(g)", lambda s, w: len(rx.graph_greedy_color(s.g))),
        "igraph": ("g.vertex_coloring_greedy()", lambda s, w: len(s.g.vertex_coloring_greedy())),
        "networkit": "no equivalent"}),
    colouring_case("greedy_color_dsatur", "greedy_color(G, 'DSATUR')", "DSATUR", {
        "rustworkx": ("graph_greedy_color(g, strategy=ColoringStrategy.Saturation)",
                      lambda s, w: len(rx.graph_greedy_color(s.g, strategy=rx.ColoringStrategy.Saturation))),
        "igraph": ("g.vertex_coloring_greedy(method='dsatur')",
                   lambda s, w: len(s.g.vertex_coloring_greedy(method="dsatur"))),
        "networkit": "no equivalent"}),
    colouring_case("greedy_color_sl", "greedy_color(G, 'smallest_last') (no peer; ns per edge = time / m)",
                   "smallest_last", NO_COLOURING_PEER),
    colouring_case("greedy_color_rs", "greedy_color(G, 'random_sequential') (no peer; ns per edge = time / m)",
                   "random_sequential", NO_COLOURING_PEER),
    colouring_case("greedy_color_other", "greedy_color(G, 'connected_sequential') = key order "
                   "(no peer; ns per edge = time / m)", "connected_sequential", NO_COLOURING_PEER),
    colouring_case("di_greedy_color", "DiGraph: greedy_color_directed_accel(G) (no peer; ns per edge = time / m)",
                   None, NO_COLOURING_PEER, directed=True),
]


# ----------------------------------------------------------------------------- connectivity

def upto_1e3(w, f):
    """Whole-graph node connectivity beside igraph, whose all-pairs search takes seconds at 1e3 edges."""
    return f() if w.m <= 1_000 else None


def nk_unit_edmonds_karp(s, w):
    s.g.indexEdges()  # the flow algorithms need edge ids; unweighted edges weigh 1.0
    return nk.flow.EdmondsKarp(s.g, 0, last(w)).run().getMaxFlow()


CASES += [
    Case("node_connectivity", "node_connectivity(G), 1e3 edges (igraph tests all pairs: seconds; both sides skip "
         "larger graphs)", ("int", "grid"), [
        ("_vko.node_connectivity(G)", ["node_connectivity"],
         lambda G, w: upto_1e3(w, lambda: vko.node_connectivity(G)))], {
        "rustworkx": "no equivalent: no node connectivity",
        "igraph": ("g.vertex_connectivity()", lambda s, w: upto_1e3(w, s.g.vertex_connectivity)),
        "networkit": "no equivalent call"},
        check=lambda r: r),
    Case("node_connectivity_large", "node_connectivity(G), from 1e4 edges", ("int", "grid"), [
        ("_vko.node_connectivity(G)", ["node_connectivity"], lambda G, w: vko.node_connectivity(G))], {
        "rustworkx": "no equivalent: no node connectivity",
        "igraph": "not run: g.vertex_connectivity() takes 18 s on the 1e3-edge grid already",
        "networkit": "no equivalent call"},
        check=lambda r: r),
    Case("node_connectivity_st", "node_connectivity(G, first, last)", ("int", "grid"), [
        ("_vko.node_connectivity(G, 0, last)", ["node_connectivity"],
         lambda G, w: vko.node_connectivity(G, 0, last(w)))], {
        "rustworkx": "no equivalent: no node connectivity",
        "igraph": ("g.vertex_connectivity(0, last, neighbors='negative')",
                   lambda s, w: s.g.vertex_connectivity(0, last(w), neighbors="negative")),
        "networkit": "no equivalent call"},
        check=lambda r: r),
    Case("edge_connectivity", "edge_connectivity(G), up to 1e4 edges (both sides skip larger graphs)",
         ("int", "grid"), [
        ("_vko.edge_connectivity(G)", ["edge_connectivity"],
         lambda G, w: tree_only(w, lambda: vko.edge_connectivity(G)))], {
        "rustworkx": "no equivalent: no edge connectivity",
        "igraph": ("g.edge_connectivity()", lambda s, w: tree_only(w, s.g.edge_connectivity)),
        "networkit": "no equivalent call"},
        check=lambda r: None if r is None else int(r)),
    Case("edge_connectivity_large", "edge_connectivity(G), from 1e5 edges", ("int", "grid"), [
        ("_vko.edge_connectivity(G)", ["edge_connectivity"], lambda G, w: vko.edge_connectivity(G))], {
        "rustworkx": "no equivalent: no edge connectivity",
        "igraph": "not run: g.edge_connectivity() takes minutes on the 1e5-edge grid (3.7 s at 1e4)",
        "networkit": "no equivalent call"},
        check=lambda r: int(r)),
    Case("edge_connectivity_st", "edge_connectivity(G, first, last)", ("int", "grid"), [
        ("_vko.edge_connectivity(G, 0, last)", ["edge_connectivity"],
         lambda G, w: vko.edge_connectivity(G, 0, last(w)))], {
        "rustworkx": "no equivalent: no edge connectivity",
        "igraph": ("g.edge_connectivity(0, last)", lambda s, w: s.g.edge_connectivity(0, last(w))),
        "networkit": ("flow.EdmondsKarp(g, 0, last) on unit weights", nk_unit_edmonds_karp)},
        check=lambda r: int(r)),
]


# ----------------------------------------------------------------------------- disjoint paths and Stoer-Wagner

GRID100 = {}


def all_pairs_grid100():
    """all_pairs_node_connectivity_accel on the 10 x 10 grid, whatever the size (4950 pairs)."""
    if "g" not in GRID100:
        GRID100["g"] = vko.Graph(make_grid(200).edges)
    return len(vko.all_pairs_node_connectivity_accel(GRID100["g"]))


def sw_value(r):
    return None if r is None else round(r, 6)


CASES += [
    # n - 1 phases over every edge: the rows stop at 1e4 edges, as the Gomory-Hu ones (tree_only)
    Case("stoer_wagner", "stoer_wagner(G), up to 1e4 edges", WEIGHTED_KINDS, [
        ("_vko.stoer_wagner(G)", ["stoer_wagner"], lambda G, w: tree_only(w, lambda: vko.stoer_wagner(G)[0]))], {
        "rustworkx": ("rx.stoer_wagner_min_cut(g, weight_fn=cost_fn)",
                      lambda s, w: tree_only(w, lambda: rx.stoer_wagner_min_cut(s.g, weight_fn=rx_cost)[0])),
        "igraph": ("g.mincut(capacity='weight').value",
                   lambda s, w: tree_only(w, lambda: s.g.mincut(capacity="weight").value)),
        "networkit": "no equivalent call"},
        check=sw_value),
    Case("stoer_wagner_phases", "stoer_wagner_phases(G) (the phase record), up to 1e4 edges", ("wgrid",), [
        ("_vko.stoer_wagner_phases(G)", ["stoer_wagner_phases"],
         lambda G, w: tree_only(w, lambda: vko.stoer_wagner_phases(G)[0]))], {
        "rustworkx": ("rx.stoer_wagner_min_cut(g, weight_fn=cost_fn)",
                      lambda s, w: tree_only(w, lambda: rx.stoer_wagner_min_cut(s.g, weight_fn=rx_cost)[0])),
        "igraph": ("g.mincut(capacity='weight').value",
                   lambda s, w: tree_only(w, lambda: s.g.mincut(capacity="weight").value)),
        "networkit": "no equivalent call"},
        check=sw_value),
    Case("edge_disjoint_paths", "edge_disjoint_paths_accel(G, first, last) (ours builds the paths)", ("grid",), [
        ("_vko.edge_disjoint_paths_accel(G, 0, last)", ["edge_disjoint_paths_accel"],
         lambda G, w: len(vko.edge_disjoint_paths_accel(G, 0, last(w))))], {
        "rustworkx": "no equivalent: no disjoint paths",
        "igraph": ("g.edge_disjoint_paths(0, last) (a count)", lambda s, w: s.g.edge_disjoint_paths(0, last(w))),
        "networkit": "no equivalent call"},
        check=lambda r: r),
    Case("node_disjoint_paths", "node_disjoint_paths_accel(G, first, last) (ours builds the paths)", ("grid",), [
        ("_vko.node_disjoint_paths_accel(G, 0, last)", ["node_disjoint_paths_accel"],
         lambda G, w: len(vko.node_disjoint_paths_accel(G, 0, last(w))))], {
        "rustworkx": "no equivalent: no disjoint paths",
        "igraph": ("g.vertex_disjoint_paths(0, last) (a count)", lambda s, w: s.g.vertex_disjoint_paths(0, last(w))),
        "networkit": "no equivalent call"},
        check=lambda r: r),
    Case("all_pairs_node_connectivity", "all_pairs_node_connectivity_accel on the 100-node grid (4950 pairs; "
         "target 20 us a pair)", ("grid",), [
        ("_vko.all_pairs_node_connectivity_accel(grid100)", ["all_pairs_node_connectivity_accel"],
         lambda G, w: all_pairs_grid100())], {
        "rustworkx": "no equivalent: no node connectivity",
        "igraph": "no equivalent call: vertex_connectivity per pair from Python",
        "networkit": "no equivalent call"},
        check=lambda r: r),
]


# ----------------------------------------------------------------------------- minimum-cost flows

# DiGraphs (the random graph of make_work or the lattice of make_grid, edges
# as listed) with an integer capacity 1-100 and cost 0-100 on every edge.
# "mincost" / "mincostgrid": node 0 supplies, the last node takes half the
# maximum flow between them; "...10": about 10 % of the nodes have demands,
# the ends of unit random walks along the edges (feasible by construction).
MIN_COST_KINDS = ("mincost", "mincost10", "mincostgrid", "mincostgrid10")


def make_min_cost_work(kind, m):
    w = make_grid(m) if kind.startswith("mincostgrid") else make_work("int", m)
    w.kind = kind
    rng = random.Random(m + 11)
    caps = [rng.randint(1, 100) for _ in w.edges]
    costs = [rng.randint(0, 100) for _ in w.edges]
    w.triples = [(u, v, c, x) for (u, v), c, x in zip(w.edges, caps, costs)]
    demand = [0] * w.n
    if kind.endswith("10"):
        out = [[] for _ in range(w.n)]
        for k, (u, v) in enumerate(w.edges):
            out[u].append(k)
        load = [0] * len(w.edges)
        starts = rng.sample(range(w.n), w.n // 20)
        for s in starts:
            u, path = s, []
            for _ in range(rng.randint(3, 30)):
                free = [k for k in out[u] if load[k] < caps[k]]
                if not free:
                    break
                k = rng.choice(free)
                path.append(k)
                u = w.edges[k][1]
            if path and u != s:
                for k in path:
                    load[k] += 1
                demand[s] -= 1
                demand[u] += 1
    else:
        g = vko.DiGraph([(u, v, {"capacity": c}) for u, v, c, _ in w.triples])
        amount = int(vko.maximum_flow_value(g, w.nodes[0], w.nodes[-1])) // 2
        demand[0], demand[-1] = -amount, amount
    w.demand = demand
    w.simplex_args = (demand, [u for u, *_ in w.triples], [v for _, v, *_ in w.triples], caps, costs, 1 << 40)
    return w


def ours_min_cost_build(w):
    g = vko.DiGraph()
    g.add_nodes_from((i, {"demand": d}) for i, d in enumerate(w.demand))
    g.add_edges_from((u, v, {"capacity": c, "weight": x}) for u, v, c, x in w.triples)
    return g


def nk_min_cost_build(w):
    g = nk.Graph(w.n, weighted=True, directed=True)
    for u, v, _, x in w.triples:
        g.addEdge(u, v, x)
    g.indexEdges()
    cap = g.attachEdgeAttribute("capacity", float)
    for u, v, c, _ in w.triples:
        cap[u, v] = float(c)
    supply = g.attachNodeAttribute("supply", float)
    for i, d in enumerate(w.demand):
        supply[i] = float(-d)
    return P(g)


MIN_COST_BUILD = {"ours": ours_min_cost_build, "rustworkx": lambda w: None, "igraph": lambda w: None,
                  "networkit": nk_min_cost_build}
NK_MIN_COST = ("flow.SuccessiveShortestPathMinCostFlow(g, 'capacity', 'supply').run().getTotalCost()",
               lambda s, w: nk.flow.SuccessiveShortestPathMinCostFlow(s.g, "capacity", "supply").run().getTotalCost())

CASES += [
    Case("min_cost_flow_cost", "min_cost_flow_cost(G) on a DiGraph with demands", MIN_COST_KINDS, [
        ("_vko.min_cost_flow_cost(G)", ["min_cost_flow_cost"], lambda G, w: vko.min_cost_flow_cost(G))], {
        "rustworkx": "no equivalent: no minimum-cost flow",
        "igraph": "no equivalent: no minimum-cost flow",
        "networkit": NK_MIN_COST},
        check=lambda r: round(r), directed=True),
    Case("network_simplex_int", "network_simplex_int on the same network (lists built untimed)", MIN_COST_KINDS, [
        ("_vko.network_simplex_int(demands, src, tgt, cap, wt, cap_inf)", ["network_simplex_int"],
         lambda G, w: vko.network_simplex_int(*w.simplex_args)[1])], {
        "rustworkx": "no equivalent: no minimum-cost flow",
        "igraph": "no equivalent: no minimum-cost flow",
        "networkit": NK_MIN_COST},
        check=lambda r: round(r), directed=True),
]


# ----------------------------------------------------------------------------- cliques

CASES += [
    Case("find_cliques", "find_cliques(G)", ("int", "geometric"), [
        ("_vko.find_cliques(G)", ["find_cliques"], lambda G, w: len(vko.find_cliques(G)))], {
        "rustworkx": "no equivalent",
        "igraph": ("g.maximal_cliques()", lambda s, w: len(s.g.maximal_cliques())),
        "networkit": ("clique.MaximalCliques(G).run().getCliques()",
                      lambda s, w: len(nk.clique.MaximalCliques(s.g).run().getCliques()))}, check=lambda r: r),
    Case("graph_clique_number", "graph_clique_number(G)", ("int", "geometric"), [
        ("_vko.graph_clique_number(G)", ["graph_clique_number"], lambda G, w: vko.graph_clique_number(G))], {
        "rustworkx": "no equivalent",
        "igraph": ("g.clique_number()", lambda s, w: s.g.clique_number()),
        "networkit": ("clique.MaximalCliques(G, maximumOnly=True)",
                      lambda s, w: len(nk.clique.MaximalCliques(s.g, maximumOnly=True).run().getCliques()[0]))},
        check=lambda r: r),
    Case("enumerate_all_cliques", "enumerate_all_cliques(G) (1e4 edges)", ("int",), [
        ("_vko.enumerate_all_cliques(G)", ["enumerate_all_cliques"],
         lambda G, w: small_only(w, lambda: len(vko.enumerate_all_cliques(G))))], {
        "rustworkx": "no equivalent",
        "igraph": ("g.cliques()", lambda s, w: small_only(w, lambda: len(s.g.cliques()))),
        "networkit": "no equivalent"}, check=lambda r: r),
    linear_case("maximum_independent_set", "maximum_independent_set(G)",
                lambda G, w: len(vko.maximum_independent_set(G))),
    linear_case("max_clique", "max_clique(G)", lambda G, w: len(vko.max_clique(G))),
    linear_case("maximal_independent_set", "maximal_independent_set(G, seed=1)",
                lambda G, w: len(vko.maximal_independent_set(G, seed=1))),
    linear_case("clique_removal", "clique_removal(G) (1e3 edges)",
                lambda G, w: small_only(w, lambda: len(vko.clique_removal(G)[1]), 1_000)),
    linear_case("max_weight_clique", "max_weight_clique(G) (1e3 edges)",
                lambda G, w: small_only(w, lambda: len(vko.max_weight_clique(G)[0]), 1_000)),
]


MG_CASES = [
    Case("mg_build", "MultiGraph from pairs with parallel edges", ("int",), [
        ("MultiGraph(pairs)", ["MultiGraph"], lambda w: vko.MultiGraph(mg_pairs(w)))], {
        "rustworkx": ("PyGraph(multigraph=True).extend_from_edge_list(pairs)", rx_mg_build),
        "igraph": ("Graph(n=n, edges=pairs)", ig_mg_build),
        "networkit": NO_KEYS},
        builds=True, check=GRAPH, multi=True),
    Case("mg_build_keyed", "MultiGraph from keyed triples (u, v, 'k')", ("int",), [
        ("MultiGraph(triples)", ["MultiGraph"], lambda w: vko.MultiGraph(mg_triples(w)))], {
        "rustworkx": ("PyGraph(multigraph=True).extend_from_weighted_edge_list(triples)",
                      lambda w: rx_mg_build(w, True)),
        "igraph": ("Graph(n, edges=..., edge_attrs={'key': [...]})", lambda w: ig_mg_build(w, True)),
        "networkit": NO_KEYS},
        builds=True, check=GRAPH, multi=True),
    Case("mg_add_edge", "MultiGraph: add_edge(u, v) in a Python loop, parallel edges included", ("int",), [
        ("for u, v in pairs: G.add_edge(u, v)", ["MultiGraph", "add_edge"], ours_mg_add_loop)], {
        "rustworkx": ("PyGraph(multigraph=True) add_edge(i, j, None) loop", rx_mg_add_loop),
        "igraph": "no equivalent: each add_edge call re-indexes the whole graph",
        "networkit": NO_KEYS},
        builds=True, check=GRAPH, multi=True),
    Case("mg_edges_keys", "MultiGraph edge list with keys", ("int",), [
        ("G._native_edge_view_list(False, True, None)", ["_native_edge_view_list"],
         lambda G, w: len(G._native_edge_view_list(False, True, None)))], {
        "rustworkx": ("list(g.weighted_edge_list())", rx_edge_list_keys),
        "igraph": ("zip(g.get_edgelist(), range(ecount))", ig_edge_list_keys),
        "networkit": NO_KEYS},
        check=lambda r: r, multi=True),
    Case("mg_edges_data", "MultiGraph edge list with keys and data dicts", ("int",), [
        ("G._native_edge_view_list(True, True, None)", ["_native_edge_view_list"],
         lambda G, w: len(G._native_edge_view_list(True, True, None)))], {
        "rustworkx": ("list(g.weighted_edge_list()) (payloads)", rx_edge_list_keys),
        "igraph": ("zip(g.get_edgelist(), g.es.attributes() per edge)",
                   lambda s, w: len(list(zip(s.g.get_edgelist(), (e.attributes() for e in s.g.es))))),
        "networkit": NO_KEYS},
        check=lambda r: r, multi=True),
    Case("mg_copy", "MultiGraph copy()", ("int",), [
        ("G.copy()", ["copy"], lambda G, w: G.copy())], {
        "rustworkx": ("g.copy()", lambda s, w: copied(s, s.g.copy())),
        "igraph": ("g.copy()", lambda s, w: copied(s, s.g.copy())),
        "networkit": NO_KEYS},
        check=GRAPH, multi=True),
    Case("mg_pickle", "MultiGraph pickle round trip", ("int",), [
        ("pickle.loads(pickle.dumps(G))", ["__getstate__"], lambda G, w: pickle.loads(pickle.dumps(G, PROTO)))], {
        "rustworkx": ("pickle round trip", lambda s, w: s.roundtrip()),
        "igraph": ("pickle round trip", lambda s, w: s.roundtrip()),
        "networkit": NO_KEYS},
        check=GRAPH, multi=True),
    Case("mg_has_edge", "MultiGraph has_edge(u, v), half of them edges", ("int",), [
        ("G.has_edge(u, v)", ["has_edge"], lambda G, w: count_pairs(G.has_edge, w.pairs))], {
        "rustworkx": ("g.has_edge(i, j)", lambda s, w: count_pairs(s.g.has_edge, w.pairs)),
        "igraph": ("g.are_adjacent(i, j)", lambda s, w: count_pairs(s.g.are_adjacent, w.pairs)),
        "networkit": NO_KEYS},
        multi=True),
    Case("mg_has_edge_key", "MultiGraph has_edge(u, v, 0), half of them edges", ("int",), [
        ("G.has_edge(u, v, 0)", ["has_edge"], lambda G, w: count_pairs(lambda u, v: G.has_edge(u, v, 0), w.pairs))], {
        "rustworkx": "no equivalent: no edge keys (edge indices are graph-wide)",
        "igraph": "no equivalent: no edge keys",
        "networkit": NO_KEYS},
        multi=True),
    # Node removal from a multigraph: rustworkx takes each node and its edges out of a
    # stable-index graph (no renumbering); igraph deletes the set at once and renumbers
    # the vertices left; networkit has no keyed parallel edges.
    Case("mg_remove", "MultiGraph: remove 10% of the nodes", ("int",), [
        ("G.remove_nodes_from(nodes); G.degree[kept]", ["remove_nodes_from"],
         lambda G, w: ours_remove(G, w, multi=True))], {
        "rustworkx": ("PyGraph(multigraph=True): g.remove_nodes_from(ids); g.degree(kept)", rx_remove),
        "igraph": ("g.delete_vertices(ids); g.degree(0)", ig_remove),
        "networkit": NO_KEYS},
        fresh=True, check=GRAPH, multi=True),
    Case("mg_remove_loop", "MultiGraph: remove 10% of the nodes one by one", ("int",), [
        ("for n in nodes: G.remove_node(n); G.degree[kept]", ["remove_node"],
         lambda G, w: ours_remove(G, w, True, True))], {
        "rustworkx": ("PyGraph(multigraph=True): g.remove_node(i) loop; g.degree(kept)",
                      lambda s, w: rx_remove(s, w, True)),
        "igraph": "no equivalent: a single deletion renumbers every vertex",
        "networkit": NO_KEYS},
        fresh=True, check=GRAPH, multi=True),
    Case("mg_remove_list_loop", "MultiGraph: remove 10% of the nodes, each by remove_nodes_from([n])", ("int",), [
        ("for n in nodes: G.remove_nodes_from([n]); G.degree[kept]", ["remove_nodes_from"],
         lambda G, w: ours_remove(G, w, multi=True, listed=True))], {
        "rustworkx": ("PyGraph(multigraph=True): g.remove_nodes_from([i]) loop; g.degree(kept)",
                      lambda s, w: rx_remove(s, w, listed=True)),
        "igraph": "no equivalent: a single deletion renumbers every vertex",
        "networkit": NO_KEYS},
        fresh=True, check=GRAPH, multi=True),
    Case("mg_remove_kd", "MultiGraph: remove 10% of the nodes one by one, every key dict handed out",
         ("int",), [
        ("for n in nodes: G.remove_node(n); G.degree[kept] (get_edge_data(u, v) of every pair before)",
         ["remove_node"], lambda G, w: ours_remove(G, w, True, True))], {
        "rustworkx": ("PyGraph(multigraph=True): g.remove_node(i) loop; g.degree(kept)",
                      lambda s, w: rx_remove(s, w, True)),
        "igraph": "no equivalent: a single deletion renumbers every vertex",
        "networkit": NO_KEYS},
        fresh=True, check=GRAPH, multi=True, setup=hand_out_keydicts),
    Case("mg_remove_add", "MultiGraph: remove 10% of the nodes one by one, each followed by an edge to a new node",
         ("int",), [
        ("for n in nodes: G.remove_node(n); G.add_edge(new, kept); G.degree[kept]", ["remove_node"],
         ours_remove_add)], {
        "rustworkx": ("PyGraph(multigraph=True): g.remove_node(i); g.add_edge(g.add_node(None), kept) loop",
                      rx_remove_add),
        "igraph": "no equivalent: a single deletion renumbers every vertex",
        "networkit": NO_KEYS},
        fresh=True, check=GRAPH, multi=True),
] + [c for d in (False, True) for c in mg_view_cases(d)]


MDG_CASES = [
    Case("mdg_build", "MultiDiGraph from pairs with parallel arcs", ("int",), [
        ("MultiDiGraph(pairs)", ["MultiDiGraph"], lambda w: vko.MultiDiGraph(mg_pairs(w)))], {
        "rustworkx": ("PyDiGraph(multigraph=True).extend_from_edge_list(pairs)", rx_mdg_build),
        "igraph": ("Graph(n=n, edges=pairs, directed=True)", ig_mdg_build),
        "networkit": NO_KEYS},
        builds=True, check=GRAPH, directed=True, multi=True),
    Case("mdg_build_keyed", "MultiDiGraph from keyed triples (u, v, 'k')", ("int",), [
        ("MultiDiGraph(triples)", ["MultiDiGraph"], lambda w: vko.MultiDiGraph(mg_triples(w)))], {
        "rustworkx": ("PyDiGraph(multigraph=True).extend_from_weighted_edge_list(triples)",
                      lambda w: rx_mdg_payloads(w, mg_triples(w))),
        "igraph": ("Graph(n, edges=..., directed=True, edge_attrs={'key': [...]})",
                   lambda w: ig_mdg_payloads(w, mg_triples(w), "key", lambda k: k)),
        "networkit": NO_KEYS},
        builds=True, check=GRAPH, directed=True, multi=True),
    Case("mdg_build_attr", "MultiDiGraph from attributed rows (u, v, {'weight': w}) with parallel arcs",
         ("weighted",), [
        ("MultiDiGraph(rows)", ["MultiDiGraph"], lambda w: vko.MultiDiGraph(mdg_attr_rows(w)))], {
        "rustworkx": ("PyDiGraph(multigraph=True).extend_from_weighted_edge_list(rows)",
                      lambda w: rx_mdg_payloads(w, mdg_attr_rows(w))),
        "igraph": ("Graph(n, edges=..., directed=True, edge_attrs={'weight': [...]})",
                   lambda w: ig_mdg_payloads(w, mdg_attr_rows(w), "weight", lambda d: d["weight"])),
        "networkit": NO_KEYS},
        builds=True, check=GRAPH, directed=True, multi=True),
    Case("mdg_add_edge", "MultiDiGraph: add_edge(u, v) in a Python loop, parallel arcs included", ("int",), [
        ("for u, v in pairs: G.add_edge(u, v)", ["MultiDiGraph", "add_edge"], ours_mdg_add_loop)], {
        "rustworkx": ("PyDiGraph(multigraph=True) add_edge(i, j, None) loop", rx_mdg_add_loop),
        "igraph": "no equivalent: each add_edge call re-indexes the whole graph",
        "networkit": NO_KEYS},
        builds=True, check=GRAPH, directed=True, multi=True),
    Case("mdg_edges", "MultiDiGraph arc list", ("int",), [
        ("G._native_edge_view_list(False, False, None)", ["_native_edge_view_list"],
         lambda G, w: len(G._native_edge_view_list(False, False, None)))], {
        "rustworkx": ("list(g.edge_list())", lambda s, w: len(list(s.g.edge_list()))),
        "igraph": ("g.get_edgelist()", lambda s, w: len(s.g.get_edgelist())),
        "networkit": NO_KEYS},
        check=lambda r: r, directed=True, multi=True),
    Case("mdg_edges_keys", "MultiDiGraph arc list with keys", ("int",), [
        ("G._native_edge_view_list(False, True, None)", ["_native_edge_view_list"],
         lambda G, w: len(G._native_edge_view_list(False, True, None)))], {
        "rustworkx": ("list(g.weighted_edge_list())", rx_edge_list_keys),
        "igraph": ("zip(g.get_edgelist(), range(ecount))", ig_edge_list_keys),
        "networkit": NO_KEYS},
        check=lambda r: r, directed=True, multi=True),
    Case("mdg_edges_data", "MultiDiGraph arc list with keys and data dicts", ("int",), [
        ("G._native_edge_view_list(True, True, None)", ["_native_edge_view_list"],
         lambda G, w: len(G._native_edge_view_list(True, True, None)))], {
        "rustworkx": ("list(g.weighted_edge_list()) (payloads)", rx_edge_list_keys),
        "igraph": ("zip(g.get_edgelist(), g.es.attributes() per edge)",
                   lambda s, w: len(list(zip(s.g.get_edgelist(), (e.attributes() for e in s.g.es))))),
        "networkit": NO_KEYS},
        check=lambda r: r, directed=True, multi=True),
    Case("mdg_in_edges", "MultiDiGraph in-arc list, target-major", ("int",), [
        ("G._native_mdg_in_edges_no_data(False)", ["_native_mdg_in_edges_no_data"],
         lambda G, w: len(G._native_mdg_in_edges_no_data(False)))], {
        "rustworkx": ("g.in_edges(n) for every node", rx_in_arc_list),
        "igraph": ("g.incident(n, mode='in') for every node", ig_in_arc_list),
        "networkit": NO_KEYS},
        check=lambda r: r, directed=True, multi=True),
    Case("mdg_copy", "MultiDiGraph copy()", ("int",), [
        ("G.copy()", ["copy"], lambda G, w: G.copy())], {
        "rustworkx": ("g.copy()", lambda s, w: copied(s, s.g.copy())),
        "igraph": ("g.copy()", lambda s, w: copied(s, s.g.copy())),
        "networkit": NO_KEYS},
        check=GRAPH, directed=True, multi=True),
    Case("mdg_pickle", "MultiDiGraph pickle round trip", ("int",), [
        ("pickle.loads(pickle.dumps(G))", ["__getstate__"], lambda G, w: pickle.loads(pickle.dumps(G, PROTO)))], {
        "rustworkx": ("pickle round trip", lambda s, w: s.roundtrip()),
        "igraph": ("pickle round trip", lambda s, w: s.roundtrip()),
        "networkit": NO_KEYS},
        check=GRAPH, directed=True, multi=True),
    Case("mdg_has_edge", "MultiDiGraph has_edge(u, v), half of them arcs", ("int",), [
        ("G.has_edge(u, v)", ["has_edge"], lambda G, w: count_pairs(G.has_edge, w.pairs))], {
        "rustworkx": ("g.has_edge(i, j)", lambda s, w: count_pairs(s.g.has_edge, w.pairs)),
        "igraph": ("g.are_adjacent(i, j)", lambda s, w: count_pairs(s.g.are_adjacent, w.pairs)),
        "networkit": NO_KEYS},
        directed=True, multi=True),
    Case("mdg_has_edge_key", "MultiDiGraph has_edge(u, v, 0), half of them arcs", ("int",), [
        ("G.has_edge(u, v, 0)", ["has_edge"], lambda G, w: count_pairs(lambda u, v: G.has_edge(u, v, 0), w.pairs))], {
        "rustworkx": "no equivalent: no edge keys (edge indices are graph-wide)",
        "igraph": "no equivalent: no edge keys",
        "networkit": NO_KEYS},
        directed=True, multi=True),
    Case("mdg_out_wdegree", "MultiDiGraph weighted out-degree of every node (weights absent: 1)", ("int",), [
        ("G._native_weighted_out_degree('weight')", ["_native_weighted_out_degree"],
         lambda G, w: sum(d for _, d in G._native_weighted_out_degree("weight")))], {
        "rustworkx": ("len(g.out_edges(n)) for every node", rx_out_weighted_degree),
        "igraph": ("sum(g.strength(mode='out'))", ig_out_weighted_degree),
        "networkit": NO_KEYS},
        check=lambda r: int(r), directed=True, multi=True),
    # Node removal one at a time, as mg_remove_loop (rustworkx: a stable-index graph,
    # no renumbering; a PyDiGraph has no total degree: out plus in).
    Case("mdg_remove_loop", "MultiDiGraph: remove 10% of the nodes one by one", ("int",), [
        ("for n in nodes: G.remove_node(n); G.degree[kept]", ["remove_node"],
         lambda G, w: ours_remove(G, w, True, True))], {
        "rustworkx": ("PyDiGraph(multigraph=True): g.remove_node(i) loop; out + in degree of kept",
                      lambda s, w: rx_remove(s, w, True, True)),
        "igraph": "no equivalent: a single deletion renumbers every vertex",
        "networkit": NO_KEYS},
        fresh=True, check=GRAPH, directed=True, multi=True),
    Case("mdg_remove_list_loop", "MultiDiGraph: remove 10% of the nodes, each by remove_nodes_from([n])",
         ("int",), [
        ("for n in nodes: G.remove_nodes_from([n]); G.degree[kept]", ["remove_nodes_from"],
         lambda G, w: ours_remove(G, w, multi=True, listed=True))], {
        "rustworkx": ("PyDiGraph(multigraph=True): g.remove_nodes_from([i]) loop; out + in degree of kept",
                      lambda s, w: rx_remove(s, w, directed=True, listed=True)),
        "igraph": "no equivalent: a single deletion renumbers every vertex",
        "networkit": NO_KEYS},
        fresh=True, check=GRAPH, directed=True, multi=True),
    Case("mdg_remove_read", "MultiDiGraph: remove 10% of the nodes one by one, each after a membership test",
         ("int",), [
        ("for n in nodes: if n in G: G.remove_node(n); G.degree[kept]", ["remove_node"], ours_remove_read)], {
        "rustworkx": ("PyDiGraph(multigraph=True): if g.has_node(i): g.remove_node(i) loop; out + in degree",
                      rx_remove_read),
        "igraph": "no equivalent: a single deletion renumbers every vertex",
        "networkit": NO_KEYS},
        fresh=True, check=GRAPH, directed=True, multi=True),
]


def ours_has(name, cls="Graph"):
    """Whether the module or its class `cls` defines `name` (the class itself, not `object`)."""
    G = getattr(vko, cls, None)
    return G is not None and (hasattr(vko, name) or any(name in vars(c) for c in G.__mro__[:-1]))


def ours_impl(case):
    """(label, fn) of the first form of our call that the module has, or (None, None)."""
    for label, needs, fn in case.ours:
        cls = ("MultiDiGraph" if case.directed else "MultiGraph") if case.multi else \
            "DiGraph" if case.directed else "Graph"
        if all(ours_has(a, cls) for a in needs):
            return label, fn
    return None, None


# ----------------------------------------------------------------------------- edge and adjacency lists

# One file per (kind, size, form), written once: ours reads "u v weight=w" lines, the peers "u v w".
_RW_FILES = {}


def rw_file(w, form):
    key = (w.kind, w.m, form)
    if key not in _RW_FILES:
        path = rw_out(f"{w.kind}-{w.m}-{form}.txt")
        weighted = w.kind == "weighted"
        with open(path, "w") as f:
            if form == "adj":
                rows = {}
                for u, v in w.edges:
                    rows.setdefault(u, []).append(v)
                f.write("".join(f"{u} {' '.join(map(str, vs))}\n" for u, vs in rows.items()))
            elif not weighted:
                f.write("".join(f"{u} {v}\n" for u, v in w.edges))
            elif form == "ours":
                f.write("".join(f"{u} {v} weight={x!r}\n" for u, v, x in w.triples))
            else:
                f.write("".join(f"{u} {v} {x!r}\n" for u, v, x in w.triples))
        _RW_FILES[key] = path
    return _RW_FILES[key]


def rw_out(name):
    if "dir" not in _RW_FILES:
        import atexit
        import shutil
        import tempfile
        _RW_FILES["dir"] = tempfile.mkdtemp(prefix="vko-bench-rw-")
        atexit.register(shutil.rmtree, _RW_FILES["dir"], True)
    return os.path.join(_RW_FILES["dir"], name)


def rx_read_edgelist(w):
    return PEERS["rustworkx"].PyGraph.read_edge_list(rw_file(w, "peer"), deliminator=" ")


def ig_read_ncol(w):
    return PEERS["igraph"].Graph.Read_Ncol(rw_file(w, "peer"), names=True, weights="if_present", directed=False)


def nk_read_edgelist(w):
    return PEERS["networkit"].graphio.EdgeListReader(" ", 0, continuous=False).read(rw_file(w, "peer"))


def rx_write_edgelist(s, w):
    s.g.write_edge_list(rw_out("rx.txt"), deliminator=" ", weight_fn=str if w.kind == "weighted" else None)


def ig_write_ncol(s, w):
    s.g.write_ncol(rw_out("ig.txt"), names=None, weights="weight" if w.kind == "weighted" else None)


READWRITE_CASES = [
    Case("read_edgelist", "read_edgelist(path): one file per size", ("int", "weighted"), [
        ("read_edgelist(path) (lines u v weight=w)", ["read_edgelist"],
         lambda w: vko.read_edgelist(rw_file(w, "ours")))], {
        "rustworkx": ("PyGraph.read_edge_list(path, deliminator=' ') (lines u v w)", rx_read_edgelist),
        "igraph": ("Graph.Read_Ncol(path, names=True, weights='if_present', directed=False)", ig_read_ncol),
        "networkit": ("graphio.EdgeListReader(' ', 0, continuous=False).read(path)", nk_read_edgelist)},
        builds=True),
    Case("write_edgelist", "write_edgelist(G, path)", ("int", "weighted"), [
        ("write_edgelist(G, path)", ["write_edgelist"], lambda G, w: vko.write_edgelist(G, rw_out("ours.txt")))], {
        "rustworkx": ("write_edge_list(path, deliminator=' ', weight_fn=str)", rx_write_edgelist),
        "igraph": ("write_ncol(path)", ig_write_ncol),
        "networkit": "no edge-list writer with attributes"}),
    Case("read_adjlist", "read_adjlist(path): one file per size", ("int",), [
        ("read_adjlist(path)", ["read_adjlist"], lambda w: vko.read_adjlist(rw_file(w, "adj")))], {
        "rustworkx": "no adjacency-list format", "igraph": "no adjacency-list format",
        "networkit": "no adjacency-list format"},
        builds=True),
    Case("write_adjlist", "write_adjlist(G, path)", ("int",), [
        ("write_adjlist(G, path)", ["write_adjlist"], lambda G, w: vko.write_adjlist(G, rw_out("ours.adj")))], {
        "rustworkx": "no adjacency-list format", "igraph": "no adjacency-list format",
        "networkit": "no adjacency-list format"}),
]
CASES.extend(READWRITE_CASES)


# ----------------------------------------------------------------------------- fast readers and dict exports

# The fast readers take the peers' "u v w" file (ours in mode "weight_float"), the adjacency-list
# reader the "adj" file; the exports run on the prepared graph (the "1st" row is the first call on a
# fresh graph: for adjacency_dict_shared the cache build, the median the repeated hand-out).
def mb_note(form):
    return lambda w: f"file {os.path.getsize(rw_file(w, form)) / 1e6:.1f} MB"


def calls(k, fn, *args):
    """fn(*args) k times; the last result."""
    for _ in range(k - 1):
        fn(*args)
    return fn(*args)


def mirror_dict_copies(G):
    """The bare copies node_link_data_simple's records are measured against: dict() of the same dicts."""
    return [dict(d) for _, d in G.nodes(data=True)], [dict(d) for _, _, d in G.edges(data=True)]


FAST_EXPORT_CASES = [
    Case("read_edgelist_simple", "read_edgelist_simple(path, 'weight_float'): the peers' u v w file",
         ("int", "weighted"), [
        ("read_edgelist_simple(path, 'weight_float')", ["read_edgelist_simple"],
         lambda w: vko.read_edgelist_simple(rw_file(w, "peer"), "weight_float"))], {
        "rustworkx": ("PyGraph.read_edge_list(path, deliminator=' ')", rx_read_edgelist),
        "igraph": ("Graph.Read_Ncol(path, names=True, weights='if_present', directed=False)", ig_read_ncol),
        "networkit": ("graphio.EdgeListReader(' ', 0, continuous=False).read(path)", nk_read_edgelist)},
        builds=True, note=mb_note("peer")),
    Case("read_adjlist_simple", "read_adjlist_simple(path): the same edges as adjacency lines", ("int",), [
        ("read_adjlist_simple(path)", ["read_adjlist_simple"], lambda w: vko.read_adjlist_simple(rw_file(w, "adj")))],
         dict.fromkeys(("rustworkx", "igraph", "networkit"), "no adjacency-list format"),
         builds=True, note=mb_note("adj")),
    Case("to_edgelist_simple", "to_edgelist_simple(G): (u, v, dict) triples", ("int", "weighted"), [
        ("to_edgelist_simple(G)", ["to_edgelist_simple"], lambda G, w: vko.to_edgelist_simple(G))], {
        "igraph": ("get_edgelist()", lambda s, w: s.g.get_edgelist()),
        "rustworkx": "compared with igraph's list build", "networkit": "compared with igraph's list build"}),
    Case("to_dict_of_lists", "to_dict_of_lists_undirected(G): neighbour lists", ("int",), [
        ("to_dict_of_lists_undirected(G)", ["to_dict_of_lists_undirected"],
         lambda G, w: vko.to_dict_of_lists_undirected(G))], {
        "igraph": ("get_adjlist()", lambda s, w: s.g.get_adjlist()),
        "rustworkx": "compared with igraph's list build", "networkit": "compared with igraph's list build"}),
    Case("adjacency_dict_shared", "adjacency_dict_shared(G) 1000 times: 1st = cache build and 999 hand-outs, "
         "median = 1000 repeated calls (a single call is below the timer's resolution)",
         ("int", "weighted"), [
        ("adjacency_dict_shared(G) x 1000", ["adjacency_dict_shared"],
         lambda G, w: calls(1000, vko.adjacency_dict_shared, G))],
         dict.fromkeys(("rustworkx", "igraph", "networkit"), "no shared nested-dict cache")),
    Case("node_link_data_simple", "node_link_data_simple(G, 'id', 'source', 'target'): the records",
         ("weighted",), [
        ("node_link_data_simple(G, ...)", ["node_link_data_simple"],
         lambda G, w: vko.node_link_data_simple(G, "id", "source", "target"))],
         dict.fromkeys(("rustworkx", "igraph", "networkit"), "see node_link_dict_copies")),
    Case("node_link_dict_copies", "[dict(d) for d in dicts] over the same mirror dicts (the floor)",
         ("weighted",), [("dict() copies of G.nodes(data) and G.edges(data)", ["Graph"],
                          lambda G, w: mirror_dict_copies(G))],
         dict.fromkeys(("rustworkx", "igraph", "networkit"), "our own floor")),
]
CASES.extend(FAST_EXPORT_CASES)

FAST_READ_CHILD = """\
import gc, os, sys, time, json
threads = int(sys.argv[1]); path = sys.argv[2]
os.sched_setaffinity(0, set(sorted(os.sched_getaffinity(0))[:threads]))  # sizes the pool
import quorbel_plexanth._vko as vko
g = vko.read_edgelist_simple(path, "weight_float")
times = []
for _ in range(5):
    gc.collect(); gc.disable()  # timed as the main tables time every call
    t = time.perf_counter(); vko.read_edgelist_simple(path, "weight_float"); times.append(time.perf_counter() - t)
    gc.enable()
print(json.dumps([min(times), g.number_of_nodes(), g.number_of_edges()]))
"""


def run_fast_read_threads(sizes):
    """read_edgelist_simple at 1, 2, 4 and 8 threads (the child's CPU affinity sizes the pool), best of
    five runs each, on the weighted u v w file; MB/s of the whole call."""
    cores = len(os.sched_getaffinity(0))
    for m in sizes:
        w = make_work("weighted", m)
        path = rw_file(w, "peer")
        mb = os.path.getsize(path) / 1e6
        print(f"\nread_edgelist_simple threads (weighted, {fmt_size(m)} edges, {mb:.1f} MB, s, best of 5)")
        base = None
        for threads in sorted({min(t, cores) for t in (1, 2, 4, 8)}):
            r = subprocess.run([sys.executable, "-c", FAST_READ_CHILD, str(threads), path],
                               capture_output=True, text=True)
            if r.returncode != 0 or not r.stdout.strip():
                print(f"  {threads:<3} threads  failed: {r.stderr.strip().splitlines()[-1:]}")
                continue
            t, n, e = json.loads(r.stdout)
            base = base or t
            print(f"  {threads:<3} threads  {t:9.4f}  {mb / t:7.1f} MB/s  x{base / t:.2f}  ({n} nodes, {e} edges)",
                  flush=True)


# ----------------------------------------------------------------------------- JSON graph document

# The weighted workload as a JSON graph document (ours: node_link_data of the graph, written by
# json.dump) and as rustworkx's own node-link file (node_link_json with the weight as its str).
def json_graph_file(w, lib):
    key = (w.kind, w.m, "json-" + lib)
    if key not in _RW_FILES:
        path = rw_out(f"{w.kind}-{w.m}-{lib}.json")
        if lib == "ours":
            with open(path, "w") as f:
                json.dump(vko.node_link_data(ours_add_weighted(w)), f)
        else:
            R = rx_weighted(w, w.triples, float).g
            PEERS["rustworkx"].node_link_json(R, path=path, edge_attrs=lambda x: {"weight": repr(x)})
        _RW_FILES[key] = path
    return _RW_FILES[key]


def json_graph_text(w, lib):
    key = (w.kind, w.m, "json-text-" + lib)
    if key not in _RW_FILES:
        with open(json_graph_file(w, lib)) as f:
            _RW_FILES[key] = f.read()
    return _RW_FILES[key]


def json_graph_data(w, lib="ours"):
    key = (w.kind, w.m, "json-data-" + lib)
    if key not in _RW_FILES:
        _RW_FILES[key] = json.loads(json_graph_text(w, lib))
    return _RW_FILES[key]


def rx_node_link_data(s, w):
    return json.loads(PEERS["rustworkx"].node_link_json(s.g, edge_attrs=lambda x: {"weight": repr(x)}))


JSON_GRAPH_CASES = [
    Case("read_json_graph", "read_json_graph(path): each library's own file", ("weighted",), [
        ("read_json_graph(path)", ["read_json_graph"], lambda w: vko.read_json_graph(json_graph_file(w, "ours")))], {
        "rustworkx": ("from_node_link_json_file(path)",
                      lambda w: PEERS["rustworkx"].from_node_link_json_file(json_graph_file(w, "rustworkx"))),
        "igraph": "no node-link JSON format", "networkit": "no node-link JSON format"},
        builds=True),
    Case("parse_node_link_text", "the same from text in memory (ours: a StringIO)", ("weighted",), [
        ("read_json_graph(StringIO(text))", ["read_json_graph"],
         lambda w: vko.read_json_graph(io.StringIO(json_graph_text(w, "ours"))))], {
        "rustworkx": ("parse_node_link_json(text)",
                      lambda w: PEERS["rustworkx"].parse_node_link_json(json_graph_text(w, "rustworkx"))),
        "igraph": "no node-link JSON format", "networkit": "no node-link JSON format"},
        builds=True),
    Case("node_link_data", "node_link_data(G): the dict tree (peer: its text through json.loads)", ("weighted",), [
        ("node_link_data(G)", ["node_link_data"], lambda G, w: vko.node_link_data(G))], {
        "rustworkx": ("json.loads(node_link_json(R, edge_attrs=...))", rx_node_link_data),
        "igraph": "no node-link JSON format", "networkit": "no node-link JSON format"}),
    Case("node_link_graph", "node_link_graph(data) from the dict tree (peer: json.dumps then its parser)",
         ("weighted",), [
        ("node_link_graph(data)", ["node_link_graph"], lambda w: vko.node_link_graph(json_graph_data(w)))], {
        "rustworkx": ("parse_node_link_json(json.dumps(data))",
                      lambda w: PEERS["rustworkx"].parse_node_link_json(json.dumps(json_graph_data(w, "rustworkx")))),
        "igraph": "no node-link JSON format", "networkit": "no node-link JSON format"},
        builds=True),
]
CASES.extend(JSON_GRAPH_CASES)


# ----------------------------------------------------------------------------- GML

def gml_file(w):
    """Node blocks with id and label, edge blocks with source, target and (weighted) weight."""
    key = (w.kind, w.m, "gml")
    if key not in _RW_FILES:
        path = rw_out(f"{w.kind}-{w.m}.gml")
        nodes = sorted({x for e in w.edges for x in e})
        with open(path, "w") as f:
            f.write("graph [\n")
            f.write("".join(f'  node [\n    id {u}\n    label "{u}"\n  ]\n' for u in nodes))
            if w.kind == "weighted":
                f.write("".join(f"  edge [\n    source {u}\n    target {v}\n    weight {x!r}\n  ]\n"
                                for u, v, x in w.triples))
            else:
                f.write("".join(f"  edge [\n    source {u}\n    target {v}\n  ]\n" for u, v in w.edges))
            f.write("]\n")
        _RW_FILES[key] = path
    return _RW_FILES[key]


def gml_megabytes(w):
    return f"file {os.path.getsize(gml_file(w)) / 1e6:.1f} MB"


GML_CASES = [
    Case("read_gml", "read_gml(path): one file per size", ("int", "weighted"), [
        ("read_gml(path)", ["read_gml"], lambda w: vko.read_gml(gml_file(w)))], {
        "rustworkx": "no GML reader",
        "igraph": ("Graph.Read_GML(path)", lambda w: PEERS["igraph"].Graph.Read_GML(gml_file(w))),
        "networkit": ("graphio.GMLGraphReader().read(path)",
                      lambda w: PEERS["networkit"].graphio.GMLGraphReader().read(gml_file(w)))},
        builds=True, note=gml_megabytes),
    Case("write_gml", "write_gml(G, path)", ("int", "weighted"), [
        ("write_gml(G, path)", ["write_gml"], lambda G, w: vko.write_gml(G, rw_out("ours.gml")))], {
        "rustworkx": "no GML writer",
        "igraph": ("write_gml(path)", lambda s, w: s.g.write_gml(rw_out("ig.gml"))),
        "networkit": ("graphio.GMLGraphWriter().write(G, path)",
                      lambda s, w: PEERS["networkit"].graphio.GMLGraphWriter().write(s.g, rw_out("nk.gml")))}),
    Case("write_gml_pz_int_noattr", "write_gml_pz_int_noattr(G, path) (int nodes, no attributes)", ("int",), [
        ("write_gml_pz_int_noattr(G, path)", ["write_gml_pz_int_noattr"],
         lambda G, w: vko.write_gml_pz_int_noattr(G, rw_out("ours-int.gml")))], {
        "rustworkx": "no GML writer",
        "igraph": ("write_gml(path)", lambda s, w: s.g.write_gml(rw_out("ig.gml"))),
        "networkit": ("graphio.GMLGraphWriter().write(G, path)",
                      lambda s, w: PEERS["networkit"].graphio.GMLGraphWriter().write(s.g, rw_out("nk.gml")))}),
]
CASES.extend(GML_CASES)


def impls(case):
    """library -> (label, fn) for every library that can run the case now, or a reason text."""
    out = {}
    label, fn = ours_impl(case)
    out["ours"] = (label, fn) if fn else "not in the module yet"
    for lib in LIBS[1:]:
        out[lib] = case.peers.get(lib, "no equivalent") if PEERS.get(lib) else "not installed"
    return out


def base_build(lib, w, directed=False, multi=False):
    if w.kind in MATCHING_KINDS:
        return MATCHING_BUILD[lib](w)
    if w.kind in CAPACITY_KINDS:
        return CAPACITY_BUILD[lib](w, directed)
    if w.kind in MIN_COST_KINDS:
        return MIN_COST_BUILD[lib](w)
    if w.kind == "multidigraph":
        return WEIGHTED_MULTI_BUILD[lib](w, directed)
    if multi:
        return (MULTI_DI_BUILD if directed else MULTI_BUILD)[lib](w)
    if directed:
        return (DI_WEIGHTED_BUILD if w.kind in WEIGHTED_KINDS else DI_BUILD)[lib](w)
    return (WEIGHTED_BUILD if w.kind in WEIGHTED_KINDS else BUILD)[lib](w)


# ----------------------------------------------------------------------------- link prediction

# Scores of the given pairs (the workload's pairs: half of them edges), or of
# every non-adjacent pair on the "lp2000" kind (a random tree plus random
# edges on 2,000 nodes, m but at most 10^5 in all; networkit's runAll scores
# ordered pairs, self-pairs included, so the counts differ). "sim300": the same on 300 nodes with 900
# edges, whatever m, for SimRank.
def fixed_nodes_work(kind, n, m):
    rng = random.Random(m + n)
    m = max(min(m, n * (n - 1) // 4), n - 1)
    seen = {(rng.randrange(i), i): None for i in range(1, n)}  # a random tree: every node in some edge
    while len(seen) < m:
        u, v = rng.randrange(n), rng.randrange(n)
        if u != v:
            seen[(min(u, v), max(u, v))] = None
    return Work(kind, m, n, list(range(n)), list(seen))


COMPONENT_WORK["lp2000"] = lambda m: fixed_nodes_work("lp2000", 2000, min(m, 100_000))
COMPONENT_WORK["sim300"] = lambda m: fixed_nodes_work("sim300", 300, 900)


def nk_link_scores(index, s, w):
    return index(s.g).runOn(s.id_pairs(w.pairs))


def link_prediction_case(key, title, ours, nk_index, ig_note):
    return Case(key, f"{title}(G, pairs), half of them edges", ("int",), [
        (f"_vko.{title}(G, pairs)", [title], lambda G, w: getattr(vko, title)(G, w.pairs))], {
        "rustworkx": "no equivalent call",
        "igraph": ig_note,
        "networkit": (f"linkprediction.{ours}(g).runOn(pairs)",
                      lambda s, w: nk_link_scores(getattr(nk.linkprediction, nk_index), s, w))})


CASES += [
    link_prediction_case("jaccard_coefficient", "jaccard_coefficient", "JaccardIndex", "JaccardIndex",
                         ("g.similarity_jaccard(pairs=pairs, loops=False)",
                          lambda s, w: s.g.similarity_jaccard(pairs=s.id_pairs(w.pairs), loops=False))),
    link_prediction_case("adamic_adar_index", "adamic_adar_index", "AdamicAdarIndex", "AdamicAdarIndex",
                         "no equivalent call"),
    link_prediction_case("resource_allocation_index", "resource_allocation_index", "ResourceAllocationIndex",
                         "ResourceAllocationIndex", "no equivalent call"),
    link_prediction_case("preferential_attachment", "preferential_attachment", "PreferentialAttachmentIndex",
                         "PreferentialAttachmentIndex", "no equivalent call"),
    Case("jaccard_all", "jaccard_coefficient(G) over every non-adjacent pair, 2,000 nodes", ("lp2000",), [
        ("_vko.jaccard_coefficient(G)", ["jaccard_coefficient"], lambda G, w: vko.jaccard_coefficient(G))], {
        "rustworkx": "no equivalent call",
        "igraph": "no equivalent call (similarity_jaccard scores every pair, edges included)",
        "networkit": ("linkprediction.JaccardIndex(g).runAll()",
                      lambda s, w: nk.linkprediction.JaccardIndex(s.g).runAll())}),
    Case("simrank", "simrank_similarity_accel(G), 300 nodes, 900 edges", ("sim300",), [
        ("_vko.simrank_similarity_accel(G)", ["simrank_similarity_accel"],
         lambda G, w: vko.simrank_similarity_accel(G))], {
        "rustworkx": "no equivalent call", "igraph": "no equivalent call", "networkit": "no equivalent call"}),
]


# Cut measures of S, a seeded 10% of the nodes (the removal victims), passed as a list. The note
# gives the row entries of S that the kernels scan; volume(G, S) reads row lengths only, so the
# difference of a scanning call and volume(G, S) is the scan itself (the bunch's key conversion
# and the result lists are in both or reported apart).
def cut_scanned(w):
    s = set(w.victims)
    return f"scans {sum((u in s) + (v in s) for u, v in w.edges)} row entries"


def cut_case(key, call, peers=None):
    return Case(key, f"{call}, S 10% of the nodes", ("int",), [
        (f"_vko.{call}", [key], lambda G, w: getattr(vko, key)(G, w.victims))],
        peers or {"rustworkx": "no equivalent call", "igraph": "no equivalent call",
                  "networkit": "no equivalent call"}, note=cut_scanned)


CASES += [
    cut_case("conductance", "conductance(G, S)", {
        "rustworkx": "no equivalent call", "igraph": "no equivalent call",
        "networkit": ("scd.SetConductance(g, set(S)).run().getConductance()",
                      lambda s, w: nk.scd.SetConductance(s.g, set(w.victims)).run().getConductance())}),
    cut_case("volume", "volume(G, S)", {
        "rustworkx": "no equivalent call", "igraph": "no equivalent call",
        "networkit": ("graphtools.volume(g, S)", lambda s, w: nk.graphtools.volume(s.g, w.victims))}),
    cut_case("cut_size", "cut_size(G, S)"),
    cut_case("normalized_cut_size", "normalized_cut_size(G, S)"),
    cut_case("edge_boundary", "edge_boundary(G, S)"),
    cut_case("node_boundary", "node_boundary(G, S)"),
    cut_case("edge_expansion", "edge_expansion(G, S)"),
]


# ----------------------------------------------------------------------------- harness

def timed(fn, *args):
    """Seconds of one call of fn and its result, every library timed alike: a
    full collection first (the same start for every run), then the cyclic
    collector off for the call and back as it was after. A collection that
    the call's allocations would trigger walks every live tracked object, the
    prepared graphs of all libraries included, so its cost tracks what else
    the process holds, not the call."""
    gc.collect()
    was_enabled = gc.isenabled()
    gc.disable()
    try:
        t = time.perf_counter()
        r = fn(*args)
        dt = time.perf_counter() - t
    finally:
        if was_enabled:
            gc.enable()
    return dt, r


def measure(case, lib, fn, w, prepared, warmup, repeat, budget):
    """Median seconds of fn over the runs, the checked value of its last result, and for an
    operation on a prepared graph the seconds of one first pass on a freshly built graph."""
    def once():
        if case.builds:
            return timed(fn, w)
        s = base_build(lib, w, case.directed, case.multi) if case.fresh else prepared(lib, case.directed, case.multi)
        if case.setup:
            # Only on a state of its own: a shared prepared state is never changed.
            assert case.fresh, case.key
            case.setup(lib, s, w)
        if case.prime:
            case.prime(s, w)
        return timed(fn, s, w)

    first = None
    if not case.builds and not case.fresh:
        s = base_build(lib, w, case.directed, case.multi)
        if case.prime:
            case.prime(s, w)
        first = timed(fn, s, w)[0]
        del s
    for _ in range(warmup):
        t, r = once()
    if warmup and t * repeat > budget:  # a slow cell: fewer runs, but at least 3
        repeat = min(repeat, max(3, int(budget / t)))
    times = []
    for _ in range(repeat):
        t, r = once()
        times.append(t)
    check = COUNTS[lib](r) if case.check == GRAPH else case.check(r) if case.check else None
    return statistics.median(times), check, first


def fmt_time(t):
    if t is None:
        return "n/a"
    for unit, scale in (("s", 1), ("ms", 1e-3), ("us", 1e-6)):
        if t >= scale:
            return f"{t / scale:.3g} {unit}"
    return f"{t * 1e9:.3g} ns"


def fmt_size(m):
    return f"1e{len(str(m)) - 1}" if str(m).strip("0") == "1" else str(m)


def ratio(mine, others):
    others = [t for t in others if t]
    return f"{mine / min(others):.2f}x" if mine and others else "-"


# ----------------------------------------------------------------------------- trees

def tree_work(m):
    """"tree": a seeded random tree with m edges on m + 1 int nodes 0 .. m (arcs parent -> child,
    root 0, shuffled), 10^5 random node pairs for the LCA rows and a random Pruefer sequence."""
    rng = random.Random(m + 23)
    n = m + 1
    edges = [(rng.randrange(i), i) for i in range(1, n)]
    rng.shuffle(edges)
    w = Work("tree", m, n, list(range(n)), edges)
    w.pairs = [(rng.randrange(n), rng.randrange(n)) for _ in range(100_000)]
    w.probes = [rng.randrange(n) for _ in range(n - 2)]  # the sequence decoded by the Pruefer rows
    return w


COMPONENT_WORK["tree"] = tree_work

CASES += [
    Case("is_tree", "is_tree(G)", ("tree",), [("_vko.is_tree(G)", ["is_tree"], lambda G, w: vko.is_tree(G))], {
        "rustworkx": "no equivalent: no tree test",
        "igraph": ("g.is_tree()", lambda s, w: s.g.is_tree()),
        "networkit": "no equivalent: no tree test"}, check=bool),
    Case("to_prufer", "to_prufer_sequence_accel(G)", ("tree",), [
        ("_vko.to_prufer_sequence_accel(G)", ["to_prufer_sequence_accel"],
         lambda G, w: vko.to_prufer_sequence_accel(G))], {
        "rustworkx": "no equivalent: no Pruefer codes",
        "igraph": ("g.to_prufer()", lambda s, w: s.g.to_prufer()),
        "networkit": "no equivalent: no Pruefer codes"}, check=lambda r: hash(tuple(r))),
    Case("from_prufer", "from_prufer_sequence_accel(seq) (ours: edges only)", ("tree",), [
        ("_vko.from_prufer_sequence_accel(seq)", ["from_prufer_sequence_accel"],
         lambda w: vko.from_prufer_sequence_accel(w.probes))], {
        "rustworkx": "no equivalent: no Pruefer codes",
        "igraph": ("Graph.Prufer(seq)", lambda w: ig.Graph.Prufer(w.probes)),
        "networkit": "no equivalent: no Pruefer codes"}, builds=True),
    Case("tree_lca", "tree_all_pairs_lca_accel(T, 0, 1e5 pairs)", ("tree",), [
        ("_vko.tree_all_pairs_lca_accel(T, 0, pairs)", ["tree_all_pairs_lca_accel"],
         lambda G, w: vko.tree_all_pairs_lca_accel(G, 0, w.pairs))], {
        "rustworkx": "no equivalent: no offline LCA", "igraph": "no equivalent: no LCA",
        "networkit": "no equivalent: no LCA"}, check=len, directed=True),
    Case("broadcast_center", "tree_broadcast_center(G)", ("tree",), [
        ("_vko.tree_broadcast_center(G)", ["tree_broadcast_center"], lambda G, w: vko.tree_broadcast_center(G))], {
        "rustworkx": "no equivalent: no broadcast centre", "igraph": "no equivalent: no broadcast centre",
        "networkit": "no equivalent: no broadcast centre"}, check=lambda r: r[0]),
    Case("spanner3", "spanner(G, 3, weight='weight', seed=1)", ("weighted",), [
        ("_vko.spanner(G, 3, weight, seed=1)", ["spanner"],
         lambda G, w: vko.spanner(G, 3, weight="weight", seed=1))], {
        "rustworkx": "no equivalent: no spanner", "igraph": "no equivalent: no spanner",
        "networkit": "no equivalent: no spanner"}),
    Case("spanner5", "spanner(G, 5, weight='weight', seed=1)", ("weighted",), [
        ("_vko.spanner(G, 5, weight, seed=1)", ["spanner"],
         lambda G, w: vko.spanner(G, 5, weight="weight", seed=1))], {
        "rustworkx": "no equivalent: no spanner", "igraph": "no equivalent: no spanner",
        "networkit": "no equivalent: no spanner"}),
]


# ----------------------------------------------------------------------------- operators

def ops_pair_work(m):
    """"ops_pair": the "int" graph G of m edges and a second seeded graph H on the same int nodes
    holding every other edge of G plus as many new random pairs (about half their edges shared);
    JOIN_NODES new nodes are the second graph of the full join."""
    w = make_work("int", m)
    w.kind = "ops_pair"
    rng = random.Random(m + 81)
    seen = {frozenset(e) for e in w.edges}
    h = w.edges[::2]
    while len(h) < len(w.edges):
        u, v = rng.randrange(w.n), rng.randrange(w.n)
        if u != v and frozenset((u, v)) not in seen:
            seen.add(frozenset((u, v)))
            h.append((u, v))
    w.h_work = Work("int", len(h), w.n, list(range(w.n)), h)
    w.seconds = {}
    return w


COMPONENT_WORK["ops_pair"] = ops_pair_work
JOIN_NODES = 50  # |G| * 50 join edges: 1e5 at 1e4 edges, 1e6 at 1e5


def second(lib, w):
    """The second operand for `lib`, built once per workload (untimed: the cases' setup)."""
    if lib not in w.seconds:
        w.seconds[lib] = (vko.Graph(w.h_work.edges) if lib == "ours" else BUILD[lib](w.h_work))
    return w.seconds[lib]


def join_second(w):
    if "join" not in w.seconds:
        w.seconds["join"] = vko.Graph()
        w.seconds["join"].add_nodes_from(range(w.n, w.n + JOIN_NODES))
    return w.seconds["join"]


def result_edges(r):
    r = r[0] if isinstance(r, tuple) else r  # rustworkx's line graph comes with its edge map
    if hasattr(r, "edge_list"):
        # rustworkx's complement may give a pair twice (as a repeated or a reversed edge)
        return len({frozenset(e) for e in r.edge_list()})
    for count in ("number_of_edges", "ecount", "num_edges"):
        if hasattr(r, count):
            return getattr(r, count)()
    return None


def operator_case(op, peers):
    return Case(op, f"{op}(G, H): two graphs on the same int nodes, half their edges shared", ("ops_pair",), [
        (f"_vko.{op}(G, H)", [op], lambda G, w: getattr(vko, op)(G, second("ours", w)))],
        {lib: peers.get(lib, "no equivalent") for lib in LIBS[1:]},
        fresh=True, setup=lambda lib, s, w: second(lib, w), check=result_edges)


RX_UNION_QUADRATIC = "no equivalent fit to run: union(merge_nodes=True) is quadratic"
CASES += [
    operator_case("union", {"igraph": ("g.union(h, byname=False)",
                                       lambda s, w: s.g.union(second("igraph", w).g, byname=False)),
                            "rustworkx": RX_UNION_QUADRATIC}),
    operator_case("intersection", {"igraph": ("g.intersection(h, byname=False)",
                                              lambda s, w: s.g.intersection(second("igraph", w).g, byname=False))}),
    operator_case("difference", {"igraph": ("g.difference(h)",
                                            lambda s, w: s.g.difference(second("igraph", w).g))}),
    operator_case("compose", {}),
    operator_case("symmetric_difference", {}),
    Case("full_join_accel", f"full_join_accel(G, {JOIN_NODES} new nodes): |G| x {JOIN_NODES} join edges",
         ("ops_pair",), [
             ("_vko.full_join_accel(G, K)", ["full_join_accel"], lambda G, w: vko.full_join_accel(G, join_second(w)))],
         {lib: "no equivalent: no full join" for lib in LIBS[1:]},
         fresh=True, setup=lambda lib, s, w: join_second(w), check=result_edges),
    Case("complement", "complement(G), 1000 nodes", ("n1e3",), [
        ("_vko.complement(G)", ["complement"], lambda G, w: vko.complement(G))], {
        "igraph": ("g.complementer(loops=False)", lambda s, w: s.g.complementer(loops=False)),
        "rustworkx": ("rx.complement(g)", lambda s, w: rx.complement(s.g))}, check=result_edges),
    Case("line_graph", "line_graph(G) (str-named nodes)", ("int",), [
        ("_vko.line_graph(G)", ["line_graph"], lambda G, w: vko.line_graph(G))], {
        "igraph": ("g.linegraph()", lambda s, w: s.g.linegraph()),
        "rustworkx": ("rx.graph_line_graph(g)", lambda s, w: rx.graph_line_graph(s.g))}, check=result_edges),
    Case("line_graph_fast", "line_graph_fast(G) (tuple nodes)", ("int",), [
        ("_vko.line_graph_fast(G)", ["line_graph_fast"], lambda G, w: vko.line_graph_fast(G))], {
        "igraph": ("g.linegraph()", lambda s, w: s.g.linegraph()),
        "rustworkx": ("rx.graph_line_graph(g)", lambda s, w: rx.graph_line_graph(s.g))}, check=result_edges),
]


# ----------------------------------------------------------------------------- graph products
# G the prepared graph, H a 10-node cycle (directed for the directed rows); untimed setup.
PRODUCT_H = {}


def product_h(lib, directed):
    if (lib, directed) not in PRODUCT_H:
        if lib == "ours":
            h = vko.DiGraph() if directed else vko.Graph()
            h.add_edges_from((i, (i + 1) % 10) for i in range(10))
        else:
            h = rx.generators.directed_cycle_graph(10) if directed else rx.generators.cycle_graph(10)
        PRODUCT_H[(lib, directed)] = h
    return PRODUCT_H[(lib, directed)]


def modular_pair():
    """Two seeded 60-node graphs, edge probability 0.1."""
    if "modular" not in PRODUCT_H:
        rng = random.Random(60)
        pair = []
        for _ in range(2):
            g = vko.Graph()
            g.add_nodes_from(range(60))
            g.add_edges_from((u, v) for u in range(60) for v in range(u + 1, 60) if rng.random() < 0.1)
            pair.append(g)
        PRODUCT_H["modular"] = pair
    return PRODUCT_H["modular"]


def product_case(fn, directed, peer=None, extra=(), h=product_h, kinds=("int",), h_title="cycle of 10 nodes"):
    prefix, title = ("di_", "DiGraph: ") if directed else ("", "")
    peers = {lib: "no equivalent: no product call" for lib in LIBS[1:]}
    if peer:
        peers["rustworkx"] = (f"rx.{peer}(g, cycle(10))",
                              lambda s, w: getattr(rx, peer)(s.g, h("rustworkx", directed)))
    return Case(prefix + fn, f"{title}{fn}(G, {h_title})", kinds, [
        (f"_vko.{fn}(G, H{', 0' if extra else ''})", [fn],
         lambda G, w: getattr(vko, fn)(G, h("ours", directed), *extra))],
        peers, directed=directed, check=result_edges)


CASES += [product_case(fn, d, peer) for d in (False, True) for fn, peer in [
    ("cartesian_product", "cartesian_product"), ("cartesian_product_fast", "cartesian_product"),
    ("tensor_product", "tensor_product"), ("tensor_product_fast", "tensor_product"),
    ("strong_product_fast", None), ("lexicographic_product_fast", None)]]
CASES += [
    product_case("corona_product_fast", False), product_case("rooted_product_fast", False, extra=(0,)),
    Case("modular_product_fast", "modular_product_fast of two seeded 60-node graphs", ("int",), [
        ("_vko.modular_product_fast(A, B)", ["modular_product_fast"],
         lambda G, w: vko.modular_product_fast(*modular_pair()))],
        {lib: "no equivalent: no product call" for lib in LIBS[1:]}, check=result_edges),
    Case("mycielskian_step_fast", "mycielskian_step_fast(G)", ("int",), [
        ("_vko.mycielskian_step_fast(G)", ["mycielskian_step_fast"], lambda G, w: vko.mycielskian_step_fast(G))],
        {lib: "no equivalent: no Mycielski step" for lib in LIBS[1:]}, check=result_edges),
]


# ---- products carrying edge attributes: G the weighted graph (float "weight" on every edge), H a
# 10-node cycle with a float "weight"; rustworkx copies the dict payloads into its product.
def product_h_attrs(lib, directed, bare=False):
    key = ("attrs", lib, directed, bare)
    if key not in PRODUCT_H:
        edges = [(i, (i + 1) % 10, {"weight": 1.0 + i}) for i in range(10)]
        if lib == "ours":
            h = vko.DiGraph() if directed else vko.Graph()
            h.add_edges_from(edges)
            if bare:  # the corona product reads H only from a store without live dicts
                h = vko.identified_nodes_accel(h, "-", "--")
        else:
            h = (rx.PyDiGraph if directed else rx.PyGraph)(multigraph=False)
            h.add_nodes_from(range(10))
            h.add_edges_from(edges)
        PRODUCT_H[key] = h
    return PRODUCT_H[key]


def attr_product_case(fn, directed, peer=None, bare=False):
    return product_case(fn, directed, peer, h=lambda lib, d: product_h_attrs(lib, d, bare), kinds=("weighted",),
                        h_title="cycle of 10 nodes with weights; rustworkx: dict payloads")


CASES += [attr_product_case(fn, d, peer) for d in (False, True) for fn, peer in [
    ("cartesian_product_edge_attrs_fast", "cartesian_product"), ("tensor_product_edge_attrs_fast", "tensor_product"),
    ("lexicographic_product_edge_attrs_fast", None), ("strong_product_edge_attrs_fast", None)]]
CASES += [attr_product_case("corona_product_edge_attrs_fast", False, bare=True)]
# The same structure-only products on the weighted graph, for the ratio of the attribute step.
CASES += [replace(product_case(fn, d), key=("di_" if d else "") + fn + "_w", kinds=("weighted",))
          for d in (False, True)
          for fn in ("cartesian_product_fast", "lexicographic_product_fast", "strong_product_fast")]
CASES += [replace(product_case("corona_product_fast", False), key="corona_product_fast_w", kinds=("weighted",))]

# ---- stochastic_graph: every weight divided by its source's out-weight (a fresh graph per run).
CASES += [
    Case("stochastic_inplace", "DiGraph: stochastic_graph_normalize_digraph_inplace(G, 'weight')", ("weighted",), [
        ("_vko.stochastic_graph_normalize_digraph_inplace(G, 'weight')",
         ["stochastic_graph_normalize_digraph_inplace"],
         lambda G, w: vko.stochastic_graph_normalize_digraph_inplace(G, "weight"))],
        {lib: "no equivalent: no row normalisation" for lib in LIBS[1:]}, fresh=True, directed=True),
    Case("stochastic_inplace_multi", "MultiDiGraph: stochastic_graph_normalize_multidigraph_inplace(G, 'weight')",
         ("multidigraph",), [
             ("_vko.stochastic_graph_normalize_multidigraph_inplace(G, 'weight')",
              ["stochastic_graph_normalize_multidigraph_inplace"],
              lambda G, w: vko.stochastic_graph_normalize_multidigraph_inplace(G, "weight"))],
         {lib: "no equivalent: no row normalisation" for lib in LIBS[1:]}, fresh=True, directed=True, multi=True),
    Case("stochastic_copy_multi", "MultiDiGraph: stochastic_graph_copy_multidigraph(G, 'weight')", ("multidigraph",), [
        ("_vko.stochastic_graph_copy_multidigraph(G, 'weight')", ["stochastic_graph_copy_multidigraph"],
         lambda G, w: vko.stochastic_graph_copy_multidigraph(G, "weight"))],
        {lib: "no equivalent: no row normalisation" for lib in LIBS[1:]}, directed=True, multi=True,
        check=result_edges),
]


# ---- transforms (power, ego graph, quotient, identification, SNAP, dedensify, double edge swap) ----


def ten_blocks(w):
    """Blocks of 10 consecutive nodes: the partition (ours), membership (igraph), Partition (networkit)."""
    if getattr(w, "ten_blocks", None) is None:
        membership = [i // 10 for i in range(w.n)]
        w.ten_blocks = ([list(range(i, min(i + 10, w.n))) for i in range(0, w.n, 10)], membership)
    return w.ten_blocks


def nk_ten_blocks(w):
    if getattr(w, "nk_ten_blocks", None) is None:
        membership = ten_blocks(w)[1]
        p = nk.structures.Partition(w.n)
        p.setUpperBound(membership[-1] + 1)
        for i, b in enumerate(membership):
            p.addToSubset(b, i)
        w.nk_ten_blocks = p
    return w.nk_ten_blocks


def ig_contracted(g, membership):
    h = g.copy()
    h.contract_vertices(membership)
    h.simplify()
    return h


def ig_ego(s, r):
    return s.g.induced_subgraph(s.g.neighborhood(0, order=r))


def ego_case(r):
    return Case(f"ego_graph_accel_r{r}", f"ego_graph_accel(G, 0, {r})", ("int",), [
        (f"_vko.ego_graph_accel(G, 0, {r})", ["ego_graph_accel"], lambda G, w: vko.ego_graph_accel(G, 0, r))], {
        "igraph": (f"g.induced_subgraph(g.neighborhood(0, order={r}))", lambda s, w: ig_ego(s, r))},
        check=result_edges)


NO_SUMMARY = "no equivalent: no graph summary of this kind"
CASES += [
    Case("power_accel", "power_accel(G, 2)", ("int",), [
        ("_vko.power_accel(G, 2)", ["power_accel"], lambda G, w: vko.power_accel(G, 2))], {
        "igraph": ("g.neighborhood(order=2, mindist=1) (the balls, no graph built)",
                   lambda s, w: s.g.neighborhood(order=2, mindist=1))}),
    ego_case(2),
    ego_case(4),
    Case("quotient_graph_accel", "quotient_graph_accel(G, blocks of 10 consecutive nodes)", ("int",), [
        ("_vko.quotient_graph_accel(G, blocks)", ["quotient_graph_accel"],
         lambda G, w: vko.quotient_graph_accel(G, ten_blocks(w)[0]))], {
        "igraph": ("g.copy(); contract_vertices(membership); simplify()",
                   lambda s, w: ig_contracted(s.g, ten_blocks(w)[1])),
        "networkit": ("coarsening.ParallelPartitionCoarsening(g, p, parallel=False).run()",
                      lambda s, w: nk.coarsening.ParallelPartitionCoarsening(s.g, nk_ten_blocks(w), parallel=False).run())},
        fresh=True, setup=lambda lib, s, w: nk_ten_blocks(w) if lib == "networkit" else ten_blocks(w),
        check=result_edges),
    Case("identified_nodes_accel", "identified_nodes_accel(G, 0, 1)", ("int",), [
        ("_vko.identified_nodes_accel(G, 0, 1)", ["identified_nodes_accel"],
         lambda G, w: vko.identified_nodes_accel(G, 0, 1))], {
        "igraph": ("g.copy(); contract_vertices(1 -> 0); simplify()",
                   lambda s, w: ig_contracted(s.g, [0, 0] + list(range(1, w.n - 1))))}),
    Case("double_edge_swap_accel", "double_edge_swap_accel(G, m // 10, 100, 1): swaps made on a copy", ("int",), [
        ("_vko.double_edge_swap_accel(G, m // 10, 100, 1)", ["double_edge_swap_accel"],
         lambda G, w: vko.double_edge_swap_accel(G, w.m // 10, 100, 1))], {
        "igraph": ("g.copy().rewire(n=m // 10, allowed_edge_types='simple')",
                   lambda s, w: s.g.copy().rewire(n=w.m // 10, allowed_edge_types="simple")),
        "networkit": ("randomization.EdgeSwitching(g, 0.1, False).run()",
                      lambda s, w: nk.randomization.EdgeSwitching(s.g, 0.1, False).run())}),
    Case("snap_aggregation_accel", "snap_aggregation_accel(G, []): refinement passes over G", ("int",), [
        ("_vko.snap_aggregation_accel(G, [])", ["snap_aggregation_accel"],
         lambda G, w: vko.snap_aggregation_accel(G, []))], {lib: NO_SUMMARY for lib in LIBS[1:]}),
    Case("dedensify_accel", "dedensify_accel(G, 15)", ("int",), [
        ("_vko.dedensify_accel(G, 15)", ["dedensify_accel"], lambda G, w: vko.dedensify_accel(G, 15))],
        {lib: NO_SUMMARY for lib in LIBS[1:]}),
]


def run_cases(args, sizes, kinds):
    warmup, repeat = (0, 1) if args.quick else (1, args.repeat)
    notes, peer_faults = [], []
    works = {}
    states = {}

    def prepared(w):
        def get(lib, directed=False, multi=False):
            key = (lib, w.kind, w.m, directed, multi)
            if key not in states:
                states[key] = base_build(lib, w, directed, multi)
            return states[key]
        return get

    head = f"  {'nodes':<9}{'edges':>7}" + "".join(f"{lib:>12}" for lib in LIBS) + "   ours/best"
    for case in CASES + MG_CASES + MDG_CASES:
        if args.only and case.key not in args.only:
            continue
        run = impls(case)
        print(f"\n{case.title}  [{case.key}]")
        for lib in LIBS:
            print(f"  {lib + ':':<11}{run[lib][0] if isinstance(run[lib], tuple) else 'n/a, ' + run[lib]}")
        run = {lib: x for lib, x in run.items() if isinstance(x, tuple)}
        print(head)
        for kind in (k for k in kinds if k in case.kinds):
            for m in sizes:
                w = works.get((kind, m)) or works.setdefault((kind, m), make_work(kind, m))
                med, val, first = {}, {}, {}
                for lib, (_, fn) in run.items():
                    try:
                        med[lib], val[lib], first[lib] = measure(case, lib, fn, w, prepared(w), warmup, repeat,
                                                                 args.budget)
                    except Exception as e:
                        if lib != "ours":
                            raise
                        med[lib] = first[lib] = None
                        notes.append(f"{case.key} {kind} {m}: ours raised {type(e).__name__}: {e}")
                peer_vals = {val[lib] for lib in med if lib != "ours" and val[lib] is not None}
                if len(peer_vals) > 1:
                    peer_faults.append(f"{case.key} {kind} {m}: peers disagree: {val}")
                mark = ""
                if med.get("ours") is not None and val["ours"] is not None and peer_vals \
                        and val["ours"] not in peer_vals:
                    mark = "  RESULT DIFFERS"
                    notes.append(f"{case.key} {kind} {m}: ours gave {val['ours']}, peers {sorted(peer_vals)}")
                cells = "".join(f"{fmt_time(med[lib]) if lib in med and med[lib] else 'err' if lib in med else 'n/a':>12}"
                                for lib in LIBS)
                against = (case.ratio_to(w) if case.ratio_to else None) or LIBS[1:]
                r = ratio(med.get("ours"), [med.get(lib) for lib in against])
                extra = f"  {case.note(w)}" if case.note else ""
                print(f"  {kind:<9}{fmt_size(m):>7}{cells}{r:>12}{mark}{extra}", flush=True)
                if any(first.values()):
                    cells = "".join(f"{fmt_time(first.get(lib)) if first.get(lib) else 'n/a':>12}" for lib in LIBS)
                    r = ratio(first.get("ours"), [first.get(lib) for lib in against])
                    print(f"  {'  1st':<9}{fmt_size(m):>7}{cells}{r:>12}", flush=True)
    return notes, peer_faults


# ----------------------------------------------------------------------------- branchings

BRANCHING_CALLS = {
    "maximum_branching": lambda G: vko.maximum_branching(G),
    "minimum_spanning_arborescence": lambda G: vko.minimum_spanning_arborescence(G),
    "arborescence_iterator_accel(max_count=20)": lambda G: sum(1 for _ in vko.arborescence_iterator_accel(G, max_count=20)),
}
# The listing runs Edmonds once per open edge of each listed arborescence (about n * max_count runs).
BRANCHING_ITER_MAX_M = 1_000


def branching_graph(m, rooted):
    """A seeded random DiGraph with m arcs on m/5 nodes, float weights; `rooted` adds a node "r"
    with an arc of weight 1.0 to every node, so a spanning arborescence exists."""
    rng = random.Random(m)
    n = max(m // 5, 4)
    arcs = {}
    while len(arcs) < m:
        u, v = rng.randrange(n), rng.randrange(n)
        if u != v:
            arcs[(u, v)] = rng.random()
    G = vko.DiGraph()
    G.add_nodes_from(range(n))
    G.add_weighted_edges_from((u, v, x) for (u, v), x in arcs.items())
    if rooted:
        G.add_weighted_edges_from(("r", v, 1.0) for v in range(n))
    return G


def branching_child(name, m):
    """Runs in a fresh process: seconds of one call, RSS growth while building the input and
    peak RSS growth during the call (VmHWM - VmRSS before), in KiB."""
    call = BRANCHING_CALLS[name]
    call(branching_graph(100, name != "maximum_branching"))  # first-use costs are not the call's
    gc.collect()
    before_build = status_kib("VmRSS")
    G = branching_graph(m, name != "maximum_branching")
    gc.collect()
    before = status_kib("VmRSS")
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")
    t = time.perf_counter()
    call(G)
    dt = time.perf_counter() - t
    print(dt, before - before_build, status_kib("VmHWM") - before)


def run_branchings(sizes, repeat=3):
    print("\nbranchings and arborescences (no peer; best of fresh processes; peak = VmHWM growth in the call,"
          " input = RSS growth while building the graph)")
    print(f"  {'call':<44}{'arcs':>8}{'seconds':>10}{'input KiB':>11}{'peak KiB':>10}{'peak/input':>11}")
    for name in BRANCHING_CALLS:
        for m in sizes:
            if "iterator" in name and m > BRANCHING_ITER_MAX_M:
                print(f"  {name:<44}{fmt_size(m):>8}   skipped: about n * 20 Edmonds runs")
                continue
            runs = []
            for _ in range(repeat):
                r = subprocess.run([sys.executable, __file__, "--branching-child", name, str(m)],
                                   capture_output=True, text=True)
                if r.returncode:
                    raise RuntimeError(f"branching child failed:\n{r.stderr}")
                runs.append([float(x) for x in r.stdout.split()])
            dt, built, peak = min(runs)
            print(f"  {name:<44}{fmt_size(m):>8}{dt:>10.4f}{built:>11.0f}{peak:>10.0f}{peak / max(built, 1):>11.2f}")


# ----------------------------------------------------------------------------- memory

def status_kib(field_name):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field_name + ":"):
                return int(line.split()[1])
    return None


MEM_BUILDERS = {
    "constructor": lambda lib, w: base_build(lib, w),
    "add_edge loop": lambda lib, w: {"ours": ours_add_loop, "rustworkx": rx_add_loop,
                                     "networkit": nk_add_loop}.get(lib, lambda w: None)(w),
    "add_weighted": lambda lib, w: {"ours": ours_add_weighted,
                                    "rustworkx": lambda w: rx_weighted(w, w.triples, None),
                                    "igraph": lambda w: ig_weighted(w, w.triples, lambda x: x),
                                    "networkit": lambda w: nk_weighted(w, w.triples, lambda x: x)}[lib](w),
}
# The workloads each builder runs on.
MEM_KINDS = {"constructor": ("int", "str", "weighted"), "add_edge loop": ("int", "str"), "add_weighted": ("weighted",)}


def mem_child(lib, kind, m, builder="constructor"):
    """Runs in a fresh process: bytes of peak RSS growth per edge while building the graph."""
    build = MEM_BUILDERS[builder]
    if build(lib, make_work(kind, 100)) is None:  # first-use costs are not the graph's
        print("none")
        return
    w = make_work(kind, m)
    gc.collect()
    try:
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")  # reset VmHWM to the current RSS
    except OSError:
        print("none")
        return
    before = status_kib("VmRSS")
    g = build(lib, w)
    after = status_kib("VmHWM")
    ok = COUNTS[lib](g)
    print((after - before) * 1024 / m if ok is None or ok[1] == m else "none")


def run_memory(m, kinds):
    print(f"\npeak RSS growth per edge while building ({fmt_size(m)} edges, fresh process"
          f" per cell, VmHWM - VmRSS before, bytes)")
    print(f"  {'built by':<15}{'nodes':<9}" + "".join(f"{lib:>12}" for lib in LIBS) + "   ours/best")
    for builder, builder_kinds in MEM_KINDS.items():
        for kind in (k for k in kinds if k in builder_kinds):
            cells = {}
            for lib in LIBS:
                if (lib == "ours" and ours_impl(CASES[0])[1] is None) or (lib != "ours" and not PEERS.get(lib)):
                    cells[lib] = None
                    continue
                r = subprocess.run([sys.executable, __file__, "--mem-child", lib, kind, str(m), builder],
                                   capture_output=True, text=True)
                out = r.stdout.strip().splitlines()[-1:] if r.returncode == 0 else []
                if r.returncode and lib != "ours":
                    raise RuntimeError(f"memory child for {lib} failed:\n{r.stderr}")
                cells[lib] = float(out[0]) if out and out[0] != "none" else None
            line = "".join(f"{cells[lib]:>12.1f}" if cells[lib] is not None else f"{'n/a':>12}" for lib in LIBS)
            print(f"  {builder:<15}{kind:<9}{line}"
                  f"{ratio(cells['ours'], [cells[lib] for lib in LIBS[1:]]):>12}", flush=True)


# ----------------------------------------------------------------------------- per call

def per_call_ns(stmt, names, number):
    """Best of 5 timeit loops of `number` runs of stmt, in ns per run (loop overhead included)."""
    return min(timeit.repeat(stmt, globals=names, number=number, repeat=5)) / number * 1e9


# (call, our statement, {peer: statement}); names: g (the graph), x (a node), u, v (an edge)
PER_CALL = [
    ("len", "len(g)", {"rustworkx": "len(g)", "igraph": "g.vcount()", "networkit": "g.numberOfNodes()"}),
    ("number_of_edges", "g.number_of_edges()",
     {"rustworkx": "g.num_edges()", "igraph": "g.ecount()", "networkit": "g.numberOfEdges()"}),
    ("has_node", "g.has_node(x)", {"rustworkx": "g.has_node(x)", "networkit": "g.hasNode(x)"}),
    ("has_edge", "g.has_edge(u, v)",
     {"rustworkx": "g.has_edge(u, v)", "igraph": "g.are_adjacent(u, v)", "networkit": "g.hasEdge(u, v)"}),
    ("in", "x in g", {"rustworkx": "g.has_node(x)", "networkit": "g.hasNode(x)"}),
]


def run_per_call(m):
    """Trivial calls on an int graph of m edges, ns per call beside each peer's equivalent."""
    w = make_work("int", m)
    number = 20_000
    print(f"\nper call (int nodes, {fmt_size(m)} edges, ns per call, best of 5 loops of {number})")
    print(f"  {'call':<17}" + "".join(f"{lib:>12}" for lib in LIBS) + "   ours/best")
    graphs = {lib: base_build(lib, w) for lib in LIBS if lib == "ours" or PEERS.get(lib)}
    u, v = w.edges[0]
    for label, ours, peers in PER_CALL:
        cells = {}
        for lib, s in graphs.items():
            stmt = ours if lib == "ours" else peers.get(lib)
            if stmt is None:
                continue
            names = {"g": s if lib == "ours" else s.g, "x": w.probes[0], "u": u, "v": v}
            try:
                cells[lib] = per_call_ns(stmt, names, number)
            except AttributeError:  # not in the module yet
                cells[lib] = None
        line = "".join(f"{cells[lib]:>12.1f}" if cells.get(lib) else f"{'n/a':>12}" for lib in LIBS)
        print(f"  {label:<17}{line}{ratio(cells.get('ours'), [cells.get(lib) for lib in LIBS[1:]]):>12}",
              flush=True)
    for label, _, peers in PER_CALL:
        print(f"  {label}: " + "; ".join(f"{lib} {stmt}" for lib, stmt in peers.items()))


# The triangle family: counts, local and global clustering, triangle listing. Checks compare sums
# (ours: dict values; peers: score lists) rounded, so every library must count the same triangles.
TRI_KINDS = ("int", "grid")
CASES += [
    Case("triangles", "triangles(G)", TRI_KINDS, [("_vko.triangles(G)", ["triangles"], lambda G, w: vko.triangles(G))],
         {"rustworkx": "no equivalent call", "igraph": "no equivalent call", "networkit": "no equivalent call"},
         check=score_sum),
    Case("clustering", "clustering(G)", TRI_KINDS, [("_vko.clustering(G)", ["clustering"],
                                                     lambda G, w: vko.clustering(G))], {
        "igraph": ("g.transitivity_local_undirected(mode='zero')",
                   lambda s, w: s.g.transitivity_local_undirected(mode="zero")),
        "networkit": ("centrality.LocalClusteringCoefficient(g).run().scores()",
                      lambda s, w: nk_scores(nk.centrality.LocalClusteringCoefficient(s.g)))}, check=score_sum),
    Case("transitivity", "transitivity(G)", TRI_KINDS, [("_vko.transitivity(G)", ["transitivity"],
                                                         lambda G, w: vko.transitivity(G))], {
        "igraph": ("g.transitivity_undirected()", lambda s, w: s.g.transitivity_undirected()),
        "rustworkx": ("rx.transitivity(g)", lambda s, w: rx.transitivity(s.g)),
        "networkit": ("globals.ClusteringCoefficient.exactGlobal(g)",
                      lambda s, w: nk.globals.ClusteringCoefficient.exactGlobal(s.g))},
         check=lambda r: round(r, 9)),
    Case("average_clustering", "average_clustering(G)", TRI_KINDS, [
        ("_vko.average_clustering(G)", ["average_clustering"], lambda G, w: vko.average_clustering(G))], {
        "igraph": ("g.transitivity_avglocal_undirected(mode='zero')",
                   lambda s, w: s.g.transitivity_avglocal_undirected(mode="zero")),
        "networkit": ("globals.ClusteringCoefficient.sequentialAvgLocal(g)",
                      lambda s, w: nk.globals.ClusteringCoefficient.sequentialAvgLocal(s.g))},
         check=lambda r: round(r, 9)),
    Case("approx_average_clustering", "approx_average_clustering(G, 1000, 1)", TRI_KINDS, [
        ("_vko.approx_average_clustering(G, 1000, 1)", ["approx_average_clustering"],
         lambda G, w: vko.approx_average_clustering(G, 1000, 1))], {
        "networkit": ("globals.ClusteringCoefficient.approxAvgLocal(g, 1000)",
                      lambda s, w: nk.globals.ClusteringCoefficient.approxAvgLocal(s.g, 1000))}),
    Case("all_triangles", "all_triangles(G)", TRI_KINDS, [("_vko.all_triangles(G)", ["all_triangles"],
                                                           lambda G, w: len(vko.all_triangles(G)))], {
        "igraph": ("g.list_triangles()", lambda s, w: len(s.g.list_triangles()))}, check=int),
    Case("di_clustering", "clustering(DiGraph): no peer; work bounded by the sum of squared degrees", TRI_KINDS,
         [("_vko.clustering(G)", ["clustering"], lambda G, w: vko.clustering(G))],
         {"rustworkx": "no equivalent call", "igraph": "no equivalent call", "networkit": "no equivalent call"},
         directed=True),
]


# What the caller must see of clustering alone: a dict of every node object
# to a float, built in C from ready lists (no triangle counted, no node
# looked up), checked as that row is.
CASES += [
    Case("clustering_floor", "floor of clustering: dict(zip(nodes, floats))", TRI_KINDS, [
        ("dict(zip(nodes, floats))", ["clustering"], lambda G, w: dict(zip(*floor_lists(G, "float"))))],
         FLOOR_PEERS, prime=lambda G, w: floor_lists(G, "float"), check=score_sum),
]

# Degree structure: neighbour degrees, square clustering, generalized degree, regularity, rich club.
# igraph's knn() answers both neighbour-degree rows (its first and second list); the checks sum the
# values that are numbers.
def finite_sum(vals):
    return round(math.fsum(x for x in vals if x == x), 6)


DEGREE_NO_PEER = {"rustworkx": "no equivalent call", "igraph": "no equivalent call",
                  "networkit": "no equivalent call"}
_REGULAR_CYCLES = {}


def regular_cycle(w):
    """A cycle on m nodes (distance-regular: every source is walked), built once per size."""
    if w.m not in _REGULAR_CYCLES:
        _REGULAR_CYCLES[w.m] = vko.Graph([(i, (i + 1) % w.m) for i in range(w.m)])
    return _REGULAR_CYCLES[w.m]


def regularity_case(name):
    return Case(name, f"{name}(C_m): no peer; O(n (n + m)), 1e4 edges at most", ("int",), [
        (f"_vko.{name}(C_m)", [name], lambda G, w: small_only(w, lambda: getattr(vko, name)(regular_cycle(w))))],
        DEGREE_NO_PEER)


CASES += [
    Case("average_neighbor_degree", "average_neighbor_degree(G)", ("int",), [
        ("_vko.average_neighbor_degree(G)", ["average_neighbor_degree"],
         lambda G, w: vko.average_neighbor_degree(G))], {
        "igraph": ("g.knn()[0]", lambda s, w: s.g.knn()[0])}, check=lambda r: finite_sum(
            r.values() if hasattr(r, "values") else r)),
    Case("average_degree_connectivity", "average_degree_connectivity(G)", ("int",), [
        ("_vko.average_degree_connectivity(G)", ["average_degree_connectivity"],
         lambda G, w: vko.average_degree_connectivity(G))], {
        "igraph": ("g.knn()[1]", lambda s, w: s.g.knn()[1])}, check=lambda r: finite_sum(
            r.values() if hasattr(r, "values") else r)),
    Case("square_clustering_fast", "square_clustering_fast(G), 1e5 edges at most", ("int",), [
        ("_vko.square_clustering_fast(G)", ["square_clustering_fast"],
         lambda G, w: small_only(w, lambda: vko.square_clustering_fast(G), 100_000))], {
        "networkit": ("centrality.LocalSquareClusteringCoefficient(g).run().scores()",
                      lambda s, w: small_only(w, lambda: nk_scores(
                          nk.centrality.LocalSquareClusteringCoefficient(s.g)), 100_000))}),
    Case("degree_histogram", "degree_histogram(G)", ("int",), [
        ("_vko.degree_histogram(G)", ["degree_histogram"], lambda G, w: vko.degree_histogram(G))], {
        "igraph": ("list(g.degree_distribution().bins())",
                   lambda s, w: [c for *_, c in s.g.degree_distribution().bins()])}, check=sum),
    Case("rich_club_coefficient", "rich_club_coefficient(G): no peer; linear (edges bucketed by their smaller degree)", ("int",), [
        ("_vko.rich_club_coefficient(G)", ["rich_club_coefficient"], lambda G, w: vko.rich_club_coefficient(G))],
         DEGREE_NO_PEER),
    Case("s_metric", "s_metric(G): no peer; linear", ("int",), [
        ("_vko.s_metric(G)", ["s_metric"], lambda G, w: vko.s_metric(G))], DEGREE_NO_PEER),
    Case("is_regular", "is_regular(C_m): no peer; linear, every node read", ("int",), [
        ("_vko.is_regular(C_m)", ["is_regular"], lambda G, w: vko.is_regular(regular_cycle(w)))], DEGREE_NO_PEER),
    Case("generalized_degree_accel", "generalized_degree_accel(G): no peer; sum of neighbour rows", ("int",), [
        ("_vko.generalized_degree_accel(G)", ["generalized_degree_accel"],
         lambda G, w: vko.generalized_degree_accel(G))], DEGREE_NO_PEER),
    *(regularity_case(name) for name in ("is_distance_regular", "is_strongly_regular_accel",
                                         "global_parameters_accel")),
]


# ----------------------------------------------------------------------------- cores

def geometric_work(m):
    """A seeded random geometric graph in the unit square with about m edges and
    average degree 10 (points that have no neighbour left out), for clique rows."""
    from scipy.spatial import cKDTree
    n = max(m // 5, 10)
    pts = np.random.default_rng(m).random((n, 2))
    pairs = cKDTree(pts).query_pairs(math.sqrt(2 * m / (math.pi * n * n)), output_type="ndarray")
    used = np.unique(pairs)
    index = np.full(n, -1)
    index[used] = np.arange(len(used))
    edges = [(int(u), int(v)) for u, v in index[pairs]]
    return Work("geometric", len(edges), len(used), list(range(len(used))), edges)


COMPONENT_WORK["geometric"] = geometric_work
CORE_KINDS = ("int", "grid")
NO_PEER = {"rustworkx": "no equivalent call", "igraph": "no equivalent call", "networkit": "no equivalent call"}


def up_to(limit):
    return lambda w, f: f() if w.m <= limit else None


CASES += [
    Case("core_number", "core_number(G)", CORE_KINDS, [
        ("_vko.core_number(G)", ["core_number"], lambda G, w: sum(vko.core_number(G).values()))], {
        "rustworkx": ("rx.core_number(g)", lambda s, w: sum(rx.core_number(s.g).values())),
        "igraph": ("g.coreness()", lambda s, w: sum(s.g.coreness())),
        "networkit": ("centrality.CoreDecomposition(G).run().scores()",
                      lambda s, w: int(sum(nk_scores(nk.centrality.CoreDecomposition(s.g)))))}, check=int),
    Case("k_core", "k_core_accel(G): the main core, result graph built", CORE_KINDS, [
        ("_vko.k_core_accel(G)", ["k_core_accel"],
         lambda G, w: (lambda h: (len(h), h.number_of_edges()))(vko.k_core_accel(G)))], {
        "rustworkx": "no equivalent call",
        "igraph": ("g.k_core(max(g.coreness()))",
                   lambda s, w: (lambda h: (h.vcount(), h.ecount()))(s.g.k_core(max(s.g.coreness())))),
        "networkit": "no equivalent call"}, check=tuple),
    Case("k_truss", "k_truss_accel(G, 4) (no peer; whole-pass peeling, ns per edge = time / m)", CORE_KINDS, [
        ("_vko.k_truss_accel(G, 4)", ["k_truss_accel"], lambda G, w: len(vko.k_truss_accel(G, 4)["edges"]))],
        NO_PEER),
    Case("onion_layers", "onion_layers_accel(G) (no peer; ns per edge = time / m)", CORE_KINDS, [
        ("_vko.onion_layers_accel(G)", ["onion_layers_accel"], lambda G, w: max(vko.onion_layers_accel(G).values()))],
        NO_PEER),
    Case("k_clique_communities", "k_clique_communities_accel(G, 3), geometric graph (1e4, 1e5 edges)", ("geometric",), [
        ("_vko.k_clique_communities_accel(G, 3)", ["k_clique_communities_accel"],
         lambda G, w: up_to(100_000)(w, lambda: len(vko.k_clique_communities_accel(G, 3))))], NO_PEER),
    Case("k_clique_communities_cliques", "its maximal-clique part: find_cliques(G); the rest is the pair tests",
         ("geometric",), [
        ("_vko.find_cliques(G)", ["find_cliques"], lambda G, w: up_to(100_000)(w, lambda: len(vko.find_cliques(G))))],
        NO_PEER),
]


# Triads, reciprocity, structural holes and bipartite counts. The directed entries run on DiGraphs
# (the peers' directed graphs); all_triads_accel walks all n^3/6 triples of 300 nodes.
TRIAD_NAMES = ("003", "012", "102", "021D", "021U", "021C", "111D", "111U",
               "030T", "030C", "201", "120D", "120U", "120C", "210", "300")


def census_counts(r):
    """The sixteen counts in census order (ours: a dict by type name; igraph: a TriadCensus)."""
    return tuple(r[k] for k in TRIAD_NAMES) if isinstance(r, dict) else tuple(r)


def triples_note(w):
    n = len(w.nodes)
    return f"{n * (n - 1) * (n - 2) // 6} triples"


CASES += [
    Case("triadic_census", "triadic_census_accel(DiGraph)", ("int",), [
        ("_vko.triadic_census_accel(G)", ["triadic_census_accel"],
         lambda G, w: vko.triadic_census_accel(G))], {
        "igraph": ("g.triad_census()", lambda s, w: s.g.triad_census())}, directed=True, check=census_counts),
    Case("overall_reciprocity", "overall_reciprocity(DiGraph)", ("int",), [
        ("_vko.overall_reciprocity(G)", ["overall_reciprocity"], lambda G, w: vko.overall_reciprocity(G))], {
        "igraph": ("g.reciprocity(ignore_loops=False)", lambda s, w: s.g.reciprocity(ignore_loops=False))},
        directed=True, check=lambda r: round(r, 9)),
    Case("reciprocity", "reciprocity(DiGraph), all nodes: no peer, linear", ("int",), [
        ("_vko.reciprocity(G)", ["reciprocity"], lambda G, w: vko.reciprocity(G))], NO_PEER, directed=True),
    Case("constraint", "constraint_accel(G)", ("int",), [
        ("_vko.constraint_accel(G)", ["constraint_accel"], lambda G, w: vko.constraint_accel(G))], {
        "igraph": ("g.constraint()", lambda s, w: s.g.constraint())}, check=score_sum),
    Case("constraint_directed", "constraint_directed_accel(DiGraph): no peer, two-hop bound", ("int",), [
        ("_vko.constraint_directed_accel(G)", ["constraint_directed_accel"],
         lambda G, w: vko.constraint_directed_accel(G))], NO_PEER, directed=True),
    Case("local_constraint", "local_constraint_accel(G, u, v) for the first 1000 edges: no peer, two-hop bound",
         ("int",), [("_vko.local_constraint_accel(G, u, v)", ["local_constraint_accel"],
                     lambda G, w: [vko.local_constraint_accel(G, u, v) for u, v in w.edges[:1000]])], NO_PEER),
    Case("effective_size", "effective_size_accel(G): no peer, two-hop bound", ("int",), [
        ("_vko.effective_size_accel(G)", ["effective_size_accel"], lambda G, w: vko.effective_size_accel(G))],
        NO_PEER),
    Case("effective_size_directed", "effective_size_directed_accel(DiGraph): no peer, two-hop bound", ("int",), [
        ("_vko.effective_size_directed_accel(G)", ["effective_size_directed_accel"],
         lambda G, w: vko.effective_size_directed_accel(G))], NO_PEER, directed=True),
    Case("all_triads", "all_triads_accel(DiGraph), 300 nodes: n^3/6 triples", ("sim300",), [
        ("_vko.all_triads_accel(G)", ["all_triads_accel"], lambda G, w: len(vko.all_triads_accel(G)))], NO_PEER,
        directed=True, note=triples_note),
    Case("robins_alexander", "robins_alexander_counts(G): no peer, two-hop bound", ("int",), [
        ("_vko.robins_alexander_counts(G)", ["robins_alexander_counts"],
         lambda G, w: vko.robins_alexander_counts(G))], NO_PEER),
    Case("node_redundancy", "node_redundancy_overlaps(G): no peer, two-hop bound", ("int",), [
        ("_vko.node_redundancy_overlaps(G)", ["node_redundancy_overlaps"],
         lambda G, w: vko.node_redundancy_overlaps(G))], NO_PEER),
]


# Mixing and assortativity (int kind): a seeded integer `v` and a three-valued `c` on every node
# (ours: the texts r, s, t; igraph: 0, 1, 2), set once per prepared graph before the timed runs
# (the "1st" row of the attribute cases includes setting them). networkit's degree list is
# computed once per graph as well. networkit's Assortativity takes each edge in one orientation
# only (a different coefficient), so its value is not compared.
ASSORT_KINDS = ("int",)
ASSORT_MEMO = {}


def assort_values(w):
    key = ("values", w.kind, w.m)
    if key not in ASSORT_MEMO:
        rng = random.Random(w.m + 75)
        ASSORT_MEMO[key] = ([rng.randrange(1000) for _ in range(w.n)], [rng.randrange(3) for _ in range(w.n)])
    return ASSORT_MEMO[key]


def assort_attrs(G, w):
    """G with the workload's node attributes "v" and "c", set once per graph."""
    if id(G) not in ASSORT_MEMO:
        v, c = assort_values(w)
        G.add_nodes_from((i, {"v": v[i], "c": "rst"[c[i]]}) for i in range(w.n))
        ASSORT_MEMO[id(G)] = G
    return G


def prime_assort_attrs(s, w):
    """The attribute rows' untimed `prime`: our graph gets its attributes
    before the call is timed, the first call included (the peers take the
    values as arguments)."""
    if isinstance(s, vko.Graph):
        assort_attrs(s, w)


def value_ring():
    """A ring of 1000 nodes, node i valued i under "v": every value at a counted edge, so the
    numeric coefficient's sums run over all 1000 x 1000 value pairs. Made once."""
    if "ring" not in ASSORT_MEMO:
        ring = vko.Graph((i, (i + 1) % 1000) for i in range(1000))
        ring.add_nodes_from((i, {"v": i}) for i in range(1000))
        ASSORT_MEMO["ring"] = ring
    return ASSORT_MEMO["ring"]


def nk_degrees(s):
    key = ("nk", id(s))
    if key not in ASSORT_MEMO:
        ASSORT_MEMO[key] = (s, [float(s.g.degree(u)) for u in range(s.g.numberOfNodes())])
    return ASSORT_MEMO[key][1]


def mixing_case(call, fn):
    """A mixing function without a peer: one edge pass (the key is the function's name less _accel)."""
    name = call.split("(")[0]
    return Case(name.removesuffix("_accel"), f"{call}: no peer; one edge pass", ASSORT_KINDS,
                [(f"_vko.{call}", [name], fn)],
                {"rustworkx": "no equivalent call", "igraph": "no equivalent call", "networkit": "no equivalent call"})


CASES += [
    Case("degree_assortativity", "degree_assortativity_coefficient(G)", ASSORT_KINDS, [
        ("_vko.degree_assortativity_coefficient(G)", ["degree_assortativity_coefficient"],
         lambda G, w: vko.degree_assortativity_coefficient(G))], {
        "rustworkx": "no equivalent call",
        "igraph": ("g.assortativity_degree(directed=False)", lambda s, w: s.g.assortativity_degree(directed=False)),
        "networkit": ("correlation.Assortativity(g, degrees).run().getCoefficient()",
                      lambda s, w: nk.correlation.Assortativity(s.g, nk_degrees(s)).run().getCoefficient())}),
    Case("degree_assortativity_directed", "degree_assortativity_coefficient_directed(DiGraph)", ASSORT_KINDS, [
        ("_vko.degree_assortativity_coefficient_directed(G)", ["degree_assortativity_coefficient_directed"],
         lambda G, w: vko.degree_assortativity_coefficient_directed(G))], {
        "rustworkx": "no equivalent call", "networkit": "no equivalent call",
        "igraph": ("g.assortativity_degree(directed=True)", lambda s, w: s.g.assortativity_degree(directed=True))},
         check=lambda r: round(r, 9), directed=True),
    Case("numeric_assortativity", "numeric_assortativity_coefficient_accel(G, 'v')", ASSORT_KINDS, [
        ("_vko.numeric_assortativity_coefficient_accel(G, 'v')", ["numeric_assortativity_coefficient_accel"],
         lambda G, w: vko.numeric_assortativity_coefficient_accel(assort_attrs(G, w), "v"))], {
        "rustworkx": "no equivalent call", "networkit": "no equivalent call",
        "igraph": ("g.assortativity(types1=v, directed=False)",
                   lambda s, w: s.g.assortativity(types1=assort_values(w)[0], directed=False))},
         check=lambda r: round(r, 9), prime=prime_assort_attrs),
    Case("numeric_assortativity_read_floor", "floor of numeric assortativity: the same call for an attribute "
         "no node has (every node dict read, no pair counted)", ASSORT_KINDS, [
             ("_vko.numeric_assortativity_coefficient_accel(G, 'absent')", ["numeric_assortativity_coefficient_accel"],
              lambda G, w: vko.numeric_assortativity_coefficient_accel(assort_attrs(G, w), "absent"))], FLOOR_PEERS,
         prime=prime_assort_attrs),
    Case("numeric_assortativity_sum_floor", "floor of numeric assortativity: the same call on a ring of 1000 nodes "
         "valued 0..999 (the sums over the 1000 x 1000 value pairs, next to no edge)", ASSORT_KINDS, [
             ("_vko.numeric_assortativity_coefficient_accel(ring, 'v')", ["numeric_assortativity_coefficient_accel"],
              lambda G, w: vko.numeric_assortativity_coefficient_accel(value_ring(), "v"))], FLOOR_PEERS,
         check=lambda r: round(r, 9)),
    Case("attribute_assortativity", "attribute_assortativity_accel(G, 'c')", ASSORT_KINDS, [
        ("_vko.attribute_assortativity_accel(G, 'c')", ["attribute_assortativity_accel"],
         lambda G, w: vko.attribute_assortativity_accel(assort_attrs(G, w), "c"))], {
        "rustworkx": "no equivalent call", "networkit": "no equivalent call",
        "igraph": ("g.assortativity_nominal(types=c, directed=False)",
                   lambda s, w: s.g.assortativity_nominal(types=assort_values(w)[1], directed=False))},
         check=lambda r: round(r, 9), prime=prime_assort_attrs),
    mixing_case("node_degree_xy_accel(G)", lambda G, w: vko.node_degree_xy_accel(G)),
    mixing_case("degree_mixing_dict_accel(G)", lambda G, w: vko.degree_mixing_dict_accel(G)),
    mixing_case("attribute_mixing_dict_accel(G, 'c')",
                lambda G, w: vko.attribute_mixing_dict_accel(assort_attrs(G, w), "c")),
]


# ----------------------------------------------------------------------------- planarity

# Seeded planar graphs of about m edges: "pl_grid" a square lattice, "pl_stacked" a random maximal
# planar graph (each new node put in a random face of a triangulation and joined to its corners),
# "pl_delaunay" the Delaunay triangulation of random points; "np_*" the same plus ten random edges
# (on the triangulations Euler's bound rejects at once; on the grid the whole test runs).
# "kura1e3": a lattice of about 1,000 edges plus three random edges, for the Kuratowski search.
def planar_work(kind, m):
    rng = random.Random(m + 26)
    base = kind.split("_", 1)[-1]
    if base == "grid" or kind == "kura1e3":
        g = make_grid(1000 if kind == "kura1e3" else m)
        n, edges = g.n, list(g.edges)
    elif base == "stacked":
        n = max(m // 3 + 2, 4)
        edges, faces = [(0, 1), (1, 2), (0, 2)], [(0, 1, 2), (0, 1, 2)]
        for v in range(3, n):
            i = rng.randrange(len(faces))
            a, b, c = faces[i]
            faces[i] = faces[-1]
            faces.pop()
            edges += [(a, v), (b, v), (c, v)]
            faces += [(a, b, v), (b, c, v), (a, c, v)]
    else:
        from scipy.spatial import Delaunay
        n = max(m // 3 + 2, 4)
        tri = Delaunay(np.random.default_rng(m).random((n, 2))).simplices
        pairs = np.sort(np.concatenate([tri[:, [0, 1]], tri[:, [1, 2]], tri[:, [0, 2]]]), axis=1)
        edges = [(int(u), int(v)) for u, v in np.unique(pairs, axis=0)]
    if kind.startswith("np_") or kind == "kura1e3":
        have = {(min(u, v), max(u, v)) for u, v in edges}
        extra = 3 if kind == "kura1e3" else 10
        while extra:
            u, v = rng.randrange(n), rng.randrange(n)
            if u != v and (min(u, v), max(u, v)) not in have:
                have.add((min(u, v), max(u, v)))
                edges.append((u, v))
                extra -= 1
    rng.shuffle(edges)
    return Work(kind, len(edges), n, list(range(n)), edges)


PLANAR_KINDS = ("pl_grid", "pl_stacked", "pl_delaunay", "np_grid", "np_stacked", "np_delaunay")
for _kind in PLANAR_KINDS + ("kura1e3",):
    COMPONENT_WORK[_kind] = (lambda k: lambda m: planar_work(k, m))(_kind)


def nk_is_planar(s):
    s.g.indexEdges()
    return nk.planarity.LeftRightPlanarityCheck(s.g).run().isPlanar()


PLANAR_PEERS = {
    "rustworkx": ("rx.is_planar(g)", lambda s, w: rx.is_planar(s.g)),
    "igraph": "no equivalent call",
    "networkit": ("g.indexEdges(); planarity.LeftRightPlanarityCheck(g).run().isPlanar()",
                  lambda s, w: nk_is_planar(s))}

CASES += [
    Case("is_planar_lr", "is_planar_lr(G): the left-right test", PLANAR_KINDS, [
        ("_vko.is_planar_lr(G)", ["is_planar_lr"], lambda G, w: vko.is_planar_lr(G))], PLANAR_PEERS, check=bool),
    Case("is_planar", "is_planar(G): the same exact test", PLANAR_KINDS, [
        ("_vko.is_planar(G)", ["is_planar"], lambda G, w: vko.is_planar(G))], PLANAR_PEERS, check=bool),
    Case("planar_embedding_data", "planar_embedding_data(G) (no peer; ns per edge = time / m)", PLANAR_KINDS[:3], [
        ("_vko.planar_embedding_data(G)", ["planar_embedding_data"],
         lambda G, w: len(vko.planar_embedding_data(G)))], NO_PEER),
    Case("kuratowski_subgraph", "kuratowski_subgraph(G), ~1e3-edge lattice + 3 edges (no peer; a test per edge)",
         ("kura1e3",), [
        ("_vko.kuratowski_subgraph(G)", ["kuratowski_subgraph"],
         lambda G, w: up_to(100_000)(w, lambda: vko.kuratowski_subgraph(G).number_of_edges()))], NO_PEER),
]


# ----------------------------------------------------------------------------- cycle finding

def dag_back_work(m):
    """"dag_back": the "dag" kind plus one arc from the last node back to node 0, so that a
    depth-first cycle search walks most of the DAG before it closes the cycle."""
    w = make_work("dag", m)
    w.kind = "dag_back"
    w.edges = w.edges + [(w.n - 1, 0)]
    return w


def circuit_work(m):
    """"circuits": 150 complete digraphs on 4 nodes (20 elementary circuits each, 3000 in all)
    joined by random forward arcs (lower gadget to higher) up to m arcs."""
    rng = random.Random(m + 77)
    gadgets = 150
    n = 4 * gadgets
    seen = {}
    for g in range(gadgets):
        for a in range(4):
            for b in range(4):
                if a != b:
                    seen[(4 * g + a, 4 * g + b)] = None
    while len(seen) < min(m, n * n // 3):
        u, v = rng.randrange(n), rng.randrange(n)
        if u // 4 < v // 4:
            seen[(u, v)] = None
    edges = list(seen)
    rng.shuffle(edges)
    return Work("circuits", len(edges), n, list(range(n)), edges)


COMPONENT_WORK["dag_back"] = dag_back_work
COMPONENT_WORK["circuits"] = circuit_work
CYCLE_NO_PEER = {"rustworkx": "no equivalent: no row-order cycle search",
                 "igraph": "no equivalent: no row-order cycle search",
                 "networkit": "no equivalent: no row-order cycle search"}

CASES += [
    Case("di_find_cycle", "find_cycle(DiGraph): a DAG plus one back arc", ("dag_back",), [
        ("_vko.find_cycle(G)", ["find_cycle"], lambda G, w: vko.find_cycle(G))], {
        "rustworkx": ("rx.digraph_find_cycle(g)", lambda s, w: rx.digraph_find_cycle(s.g))},
        check=bool, directed=True),
    Case("cycle_basis", "cycle_basis(G)", ("int",), [
        ("_vko.cycle_basis(G)", ["cycle_basis"], lambda G, w: vko.cycle_basis(G))], {
        "rustworkx": ("rx.cycle_basis(g)", lambda s, w: rx.cycle_basis(s.g)),
        "igraph": ("g.fundamental_cycles()", lambda s, w: s.g.fundamental_cycles())}, check=len),
    Case("girth", "girth(G)", ("int",), [
        ("_vko.girth(G)", ["girth"], lambda G, w: vko.girth(G))], {
        "igraph": ("g.girth()", lambda s, w: s.g.girth())}, check=lambda r: r),
    Case("minimum_cycle_basis", "minimum_cycle_basis(G), 1e3 edges at most (one distance search per node per chord; at 1e4 one call takes minutes, ours and igraph alike)",
         ("int",), [("_vko.minimum_cycle_basis(G)", ["minimum_cycle_basis"],
                     lambda G, w: small_only(w, lambda: vko.minimum_cycle_basis(G), 1_000))], {
        "igraph": ("g.minimum_cycle_basis()", lambda s, w: small_only(w, lambda: s.g.minimum_cycle_basis(), 1_000))},
        check=lambda r: None if r is None else len(r), ratio_to=lambda w: None if w.m <= 1_000 else ("no peer",)),
    Case("simple_cycles", "simple_cycles(G): 3000 circuits in 4-node complete digraphs", ("circuits",), [
        ("_vko.simple_cycles(G)", ["simple_cycles"], lambda G, w: vko.simple_cycles(G))], {
        "rustworkx": ("list(rx.simple_cycles(g))", lambda s, w: list(rx.simple_cycles(s.g))),
        # igraph walks every path of the forward arcs as well: past 1e3 arcs it runs for minutes.
        "igraph": ("g.simple_cycles(), 1e3 arcs at most",
                   lambda s, w: small_only(w, lambda: s.g.simple_cycles(), 2_000))},
        check=lambda r: None if r is None else len(r), directed=True,
        ratio_to=lambda w: None if w.m <= 2_000 else ("rustworkx",)),
    Case("find_cycle_simple", "find_cycle_simple(DiGraph): no peer; linear", ("dag_back",), [
        ("_vko.find_cycle_simple(G)", ["find_cycle_simple"], lambda G, w: vko.find_cycle_simple(G))],
        CYCLE_NO_PEER, check=bool, directed=True),
    Case("find_cycle_multigraph_simple", "find_cycle_multigraph_simple(MultiDiGraph): no peer; linear",
         ("dag_back",), [("_vko.find_cycle_multigraph_simple(G)", ["find_cycle_multigraph_simple"],
                          lambda G, w: vko.find_cycle_multigraph_simple(G))],
        CYCLE_NO_PEER, check=bool, directed=True, multi=True),
]


# ----------------------------------------------------------------------------- Euler tours, chordality

def euler_cycles_work(m):
    """"euler_cycles": a seeded union of edge-disjoint random cycles (one through every node, then
    cycles of 3 to 20 nodes) on m/5 int nodes, each cycle listed along its direction, so the graph and the
    digraph of its edges are Eulerian."""
    rng = random.Random(m + 78)
    n = max(m // 5, 4)
    order = list(range(n))
    rng.shuffle(order)
    seen = {}
    for a, b in zip(order, order[1:] + order[:1]):
        seen[(a, b)] = None
    for _ in range(50 * m):  # bounded: small graphs may run out of room for new cycles
        if len(seen) >= m:
            break
        cyc = rng.sample(range(n), rng.randrange(3, min(20, n) + 1))
        arcs = list(zip(cyc, cyc[1:] + cyc[:1]))
        if any((a, b) in seen or (b, a) in seen for a, b in arcs):
            continue
        seen.update(dict.fromkeys(arcs))
    return Work("euler_cycles", len(seen), n, list(range(n)), list(seen))


def ktree_work(m):
    """"ktree": a seeded random 5-tree (chordal) with about m edges: a 6-clique, then each new node
    joined to a random 5-clique met so far."""
    rng = random.Random(m + 150)
    k = 5
    n = max(m // k, k + 1)
    edges = [(a, b) for a in range(k + 1) for b in range(a + 1, k + 1)]
    cliques = [tuple(c for c in range(k + 1) if c != x) for x in range(k + 1)]
    for v in range(k + 1, n):
        base = rng.choice(cliques)
        edges += [(u, v) for u in base]
        cliques += [tuple(c for c in base if c != x) + (v,) for x in base]
    rng.shuffle(edges)
    return Work("ktree", len(edges), n, list(range(n)), edges)


def at_work(m):
    """"at1e3": 1000 int nodes, each joined to the next three (a unit interval graph: AT-free, so
    the triple scan runs to its end)."""
    n = 1000
    edges = [(i, j) for i in range(n) for j in range(i + 1, min(i + 4, n))]
    return Work("at1e3", len(edges), n, list(range(n)), edges)


COMPONENT_WORK["euler_cycles"] = euler_cycles_work
COMPONENT_WORK["ktree"] = ktree_work
COMPONENT_WORK["at1e3"] = at_work

CASES += [
    Case("is_eulerian", "is_eulerian(G) on unions of cycles: no peer, linear", ("euler_cycles",), [
        ("_vko.is_eulerian(G)", ["is_eulerian"], lambda G, w: vko.is_eulerian(G))], NO_PEER),
    Case("eulerian_circuit", "eulerian_circuit(G) on unions of cycles: no peer, linear (pair list)",
         ("euler_cycles",), [
             ("_vko.eulerian_circuit(G)", ["eulerian_circuit"], lambda G, w: vko.eulerian_circuit(G))], NO_PEER),
    Case("eulerian_path", "eulerian_path(G) on unions of cycles: no peer, linear (pair list)",
         ("euler_cycles",), [
             ("_vko.eulerian_path(G)", ["eulerian_path"], lambda G, w: vko.eulerian_path(G))], NO_PEER),
    Case("eulerian_circuit_directed", "eulerian_circuit(DiGraph) on unions of directed cycles: no peer, linear",
         ("euler_cycles",), [
             ("_vko.eulerian_circuit(G)", ["eulerian_circuit"], lambda G, w: vko.eulerian_circuit(G))], NO_PEER,
         directed=True),
    Case("is_chordal", "is_chordal(G) on random 5-trees", ("ktree",), [
        ("_vko.is_chordal(G)", ["is_chordal"], lambda G, w: vko.is_chordal(G))], {
        "igraph": ("g.is_chordal()", lambda s, w: s.g.is_chordal())}, check=bool),
    Case("chordal_graph_cliques", "chordal_graph_cliques(G) on random 5-trees", ("ktree",), [
        ("_vko.chordal_graph_cliques(G)", ["chordal_graph_cliques"],
         lambda G, w: len(vko.chordal_graph_cliques(G)))], {
        "igraph": ("g.maximal_cliques()", lambda s, w: len(s.g.maximal_cliques()))}, check=int),
    Case("chordal_graph_treewidth", "chordal_graph_treewidth(G) on random 5-trees (igraph: clique number - 1)",
         ("ktree",), [
             ("_vko.chordal_graph_treewidth(G)", ["chordal_graph_treewidth"],
              lambda G, w: vko.chordal_graph_treewidth(G))], {
        "igraph": ("g.clique_number() - 1", lambda s, w: s.g.clique_number() - 1)}, check=int),
    Case("is_at_free", "is_at_free_accel(G), 1000 nodes, AT-free: no peer, cubic scan", ("at1e3",), [
        ("_vko.is_at_free_accel(G)", ["is_at_free_accel"], lambda G, w: vko.is_at_free_accel(G))], NO_PEER),
]


# ----------------------------------------------------------------------------- main
# The community family. Partition for modularity: node i in block i mod (n / 100), so the
# members' pairwise summation stays near 100 nodes a community at every size. networkit runs
# on one thread; igraph's label propagation breaks ties at random (cost only). Each library's
# partition object (our sets, igraph's labels, networkit's Partition) is made once per workload,
# before the timed runs (the first call's included), so the modularity rows time the calls alone.
COMMUNITY_KINDS = ("int", "weighted")
COMMUNITY_MEMO = {}


def community_memo(what, w, make):
    key = (what, w.kind, w.m)
    if key not in COMMUNITY_MEMO:
        COMMUNITY_MEMO[key] = make()
    return COMMUNITY_MEMO[key]


def community_labels(w):
    blocks = max(w.n // 100, 1)
    return community_memo("labels", w, lambda: [i % blocks for i in range(w.n)])


def community_sets(w):
    def make():
        parts = [set() for _ in range(max(w.n // 100, 1))]
        for i, c in enumerate(community_labels(w)):
            parts[c].add(i)
        return parts
    return community_memo("sets", w, make)


def community_matching(w):
    """The workload's nodes joined in pairs (2i, 2i + 1), each pair split across two communities
    of the modularity partition, made once per workload."""
    def make():
        g = vko.Graph()
        g.add_nodes_from(range(w.n))
        g.add_edges_from((2 * i, 2 * i + 1) for i in range(w.n // 2))
        return g
    return community_memo("matching", w, make)


def ig_weights(s):
    return "weight" if "weight" in s.g.es.attributes() else None


def nk_one_thread(f):
    before = nk.getMaxNumberOfThreads()
    nk.setNumberOfThreads(1)
    try:
        return f()
    finally:
        nk.setNumberOfThreads(before)


def nk_partition(s, w):
    def make():
        p = nk.structures.Partition(w.n)
        p.allToSingletons()
        for i, c in enumerate(community_labels(w)):
            p.moveToSubset(c, i)
        return p
    return community_memo("networkit", w, make)


def prime_partitions(s, w):
    """The modularity rows' untimed `prime`: every library's partition object
    made before the first call is timed too."""
    community_sets(w)
    if nk is not None:
        nk_partition(s, w)


CASES += [
    Case("modularity", "modularity(G, communities), about 100 nodes a community", COMMUNITY_KINDS, [
        ("_vko.modularity(G, parts)", ["modularity"],
         lambda G, w: vko.modularity(G, community_sets(w)))], {
        "igraph": ("g.modularity(membership, weights=, resolution=1)",
                   lambda s, w: s.g.modularity(community_labels(w), weights=ig_weights(s), resolution=1)),
        "networkit": ("community.Modularity().getQuality(P, g)",
                      lambda s, w: nk_one_thread(lambda: nk.community.Modularity().getQuality(nk_partition(s, w), s.g))),
        "rustworkx": "no equivalent call"}, prime=prime_partitions),
    Case("modularity_floor", "floor of modularity: the same call and communities on a matching of the same "
         "nodes (every node of degree 1, no edge inside a community: the pair sums, next to no adjacency)",
         COMMUNITY_KINDS, [
             ("_vko.modularity(matching, parts)", ["modularity"],
              lambda G, w: vko.modularity(community_matching(w), community_sets(w)))], FLOOR_PEERS,
         prime=lambda G, w: (prime_partitions(G, w), community_matching(w))),
    Case("louvain", "louvain_communities(G, seed=1)", COMMUNITY_KINDS, [
        ("_vko.louvain_communities(G, seed=1)", ["louvain_communities"],
         lambda G, w: len(vko.louvain_communities(G, seed=1)))], {
        "igraph": ("g.community_multilevel(weights=, resolution=1)",
                   lambda s, w: len(s.g.community_multilevel(weights=ig_weights(s), resolution=1))),
        "networkit": ("community.PLM(g, refine=False) (one thread)",
                      lambda s, w: nk_one_thread(
                          lambda: nk.community.PLM(s.g, refine=False).run().getPartition().numberOfSubsets())),
        "rustworkx": "no equivalent call"}),
    Case("greedy_modularity", "greedy_modularity_communities(G) (1e4, 1e5 edges)", COMMUNITY_KINDS, [
        ("_vko.greedy_modularity_communities(G)", ["greedy_modularity_communities"],
         lambda G, w: up_to(100_000)(w, lambda: len(vko.greedy_modularity_communities(G))))], {
        "igraph": ("g.community_fastgreedy(weights=).as_clustering()",
                   lambda s, w: up_to(100_000)(
                       w, lambda: len(s.g.community_fastgreedy(weights=ig_weights(s)).as_clustering()))),
        "networkit": "no equivalent call", "rustworkx": "no equivalent call"}),
    Case("label_propagation", "label_propagation_communities(G)", COMMUNITY_KINDS, [
        ("_vko.label_propagation_communities(G)", ["label_propagation_communities"],
         lambda G, w: len(vko.label_propagation_communities(G)))], {
        "networkit": ("community.PLP(g) (one thread)",
                      lambda s, w: nk_one_thread(
                          lambda: nk.community.PLP(s.g).run().getPartition().numberOfSubsets())),
        "igraph": ("g.community_label_propagation() (random ties: cost only)",
                   lambda s, w: len(s.g.community_label_propagation())),
        "rustworkx": "no equivalent call"}),
]


# ----------------------------------------------------------------------------- deterministic generators

def gen_work(kind, m):
    """A generator row's size: n nodes for about m edges (a path, cycle or star
    on m nodes; the complete graph whose n(n-1)/2 is nearest to m)."""
    n = round((1 + math.sqrt(1 + 8 * m)) / 2) if kind == "gen_complete" else m
    return Work(kind, m, n, [], [])


for _kind in ("gen", "gen_complete"):
    COMPONENT_WORK[_kind] = (lambda k: lambda m: gen_work(k, m))(_kind)


def peer_gen(lib, fn):
    return lambda w: P(fn(w.n))


CASES += [
    Case("gen_path", "path_graph(n)", ("gen",), [("path_graph(n)", ["path_graph"], lambda w: vko.path_graph(w.n))], {
        "rustworkx": ("generators.path_graph(n)", peer_gen("rustworkx", lambda n: rx.generators.path_graph(n))),
        "igraph": ("Graph.Ring(n, circular=False)", peer_gen("igraph", lambda n: ig.Graph.Ring(n, circular=False))),
        "networkit": NO_PEER["networkit"]},
        builds=True, check=GRAPH),
    Case("gen_cycle", "cycle_graph(n)", ("gen",), [("cycle_graph(n)", ["cycle_graph"], lambda w: vko.cycle_graph(w.n))], {
        "rustworkx": ("generators.cycle_graph(n)", peer_gen("rustworkx", lambda n: rx.generators.cycle_graph(n))),
        "igraph": ("Graph.Ring(n)", peer_gen("igraph", lambda n: ig.Graph.Ring(n))),
        "networkit": NO_PEER["networkit"]},
        builds=True, check=GRAPH),
    Case("gen_empty", "empty_graph(n)", ("gen",), [("empty_graph(n)", ["empty_graph"], lambda w: vko.empty_graph(w.n))], {
        "rustworkx": ("generators.empty_graph(n)", peer_gen("rustworkx", lambda n: rx.generators.empty_graph(n))),
        "igraph": ("Graph(n)", peer_gen("igraph", lambda n: ig.Graph(n))),
        "networkit": NO_PEER["networkit"]},
        builds=True, check=GRAPH),
    Case("gen_star", "star_graph(n - 1)", ("gen",), [
        ("star_graph(n - 1)", ["star_graph"], lambda w: vko.star_graph(w.n - 1))], {
        "rustworkx": ("generators.star_graph(n)", peer_gen("rustworkx", lambda n: rx.generators.star_graph(n))),
        "igraph": ("Graph.Star(n)", peer_gen("igraph", lambda n: ig.Graph.Star(n))),
        "networkit": NO_PEER["networkit"]},
        builds=True, check=GRAPH),
    Case("gen_complete", "complete_graph(n)", ("gen_complete",), [
        ("complete_graph(n)", ["complete_graph"], lambda w: vko.complete_graph(w.n))], {
        "rustworkx": ("generators.complete_graph(n)",
                      peer_gen("rustworkx", lambda n: rx.generators.complete_graph(n))),
        "igraph": ("Graph.Full(n)", peer_gen("igraph", lambda n: ig.Graph.Full(n))),
        "networkit": NO_PEER["networkit"]},
        builds=True, check=GRAPH),
]


# ----------------------------------------------------------------------------- GraphML
# Every library reads the file igraph writes for the weighted workload (ours
# when igraph is missing) and writes the prepared weighted graph to a file.

GRAPHML_FILES = {}


def graphml_dir():
    if "dir" not in GRAPHML_FILES:
        GRAPHML_FILES["dir"] = Path(tempfile.mkdtemp(prefix="vko-bench-graphml-"))
        atexit.register(shutil.rmtree, GRAPHML_FILES["dir"], True)
    return GRAPHML_FILES["dir"]


def format_file(w, ext, write):
    """The workload's file of one format, written once by write(path)."""
    key = (ext, w.kind, w.m)
    if key not in GRAPHML_FILES:
        path = graphml_dir() / f"{w.kind}-{w.m}.{ext}"
        write(str(path))
        GRAPHML_FILES[key] = str(path)
    return GRAPHML_FILES[key]


def graphml_path(w):
    if ig is not None:
        return format_file(w, "graphml", lambda path: WEIGHTED_BUILD["igraph"](w).g.write_graphml(path))
    return format_file(w, "graphml", lambda path: vko.write_graphml(ours_build(w), path))


def graphml_out(lib):
    return str(graphml_dir() / f"out-{lib}.graphml")


CASES += [
    Case("read_graphml", "read_graphml(path) of the file igraph writes", ("weighted",), [
        ("read_graphml(path)", ["read_graphml"], lambda w: vko.read_graphml(graphml_path(w)))], {
        "rustworkx": ("read_graphml(path)[0]", lambda w: P(rx.read_graphml(graphml_path(w))[0])),
        "igraph": ("Graph.Read_GraphML(path)", lambda w: P(ig.Graph.Read_GraphML(graphml_path(w)))),
        "networkit": ("graphio.GraphMLReader().read(path)",
                      lambda w: P(nk.graphio.GraphMLReader().read(graphml_path(w))))},
        builds=True, check=GRAPH),
    Case("write_graphml", "write_graphml(G, path)", ("weighted",), [
        ("write_graphml(G, path)", ["write_graphml"], lambda G, w: vko.write_graphml(G, graphml_out("ours")))], {
        "rustworkx": ("write_graphml(g, path)", lambda s, w: rx.write_graphml(s.g, graphml_out("rustworkx"))),
        "igraph": ("g.write_graphml(path)", lambda s, w: s.g.write_graphml(graphml_out("igraph"))),
        "networkit": ("graphio.GraphMLWriter().write(g, path)",
                      lambda s, w: nk.graphio.GraphMLWriter().write(s.g, graphml_out("networkit")))}),
]
# ----------------------------------------------------------------------------- GEXF and the GraphML string writer
# Every library reads the file our writer gives the weighted workload (networkit
# is the only peer with GEXF); the string writer runs beside write_graphml.

def gexf_path(w):
    return format_file(w, "gexf", lambda path: vko.write_gexf(ours_build(w), path))


def gexf_out(lib):
    return str(graphml_dir() / f"out-{lib}.gexf")


CASES += [
    Case("read_gexf", "read_gexf(path) of the file write_gexf writes", ("weighted",), [
        ("read_gexf(path)", ["read_gexf"], lambda w: vko.read_gexf(gexf_path(w)))], {
        "rustworkx": NO_PEER["rustworkx"], "igraph": NO_PEER["igraph"],
        "networkit": ("graphio.GEXFReader().read(path)[0]",
                      lambda w: P(nk.graphio.GEXFReader().read(gexf_path(w))[0]))},
        builds=True, check=GRAPH),
    Case("write_gexf", "write_gexf(G, path)", ("weighted",), [
        ("write_gexf(G, path)", ["write_gexf"], lambda G, w: vko.write_gexf(G, gexf_out("ours")))], {
        "rustworkx": NO_PEER["rustworkx"], "igraph": NO_PEER["igraph"],
        "networkit": ("graphio.GEXFWriter().write(g, path)",
                      lambda s, w: nk.graphio.GEXFWriter().write(s.g, gexf_out("networkit")))}),
    Case("write_graphml_string", "write_graphml_string_accel(G) beside write_graphml(G, path)", ("weighted",), [
        ("write_graphml_string_accel(G)", ["write_graphml_string_accel"],
         lambda G, w: vko.write_graphml_string_accel(G))], {
        "rustworkx": NO_PEER["rustworkx"],
        "igraph": ("g.write_graphml(path)", lambda s, w: s.g.write_graphml(graphml_out("igraph"))),
        "networkit": NO_PEER["networkit"]}),
]
# ----------------------------------------------------------------------------- named and classic graphs

def nearest(f, m, lo, hi):
    """The x in lo..hi whose f(x) edges are nearest to m (in ratio)."""
    return min(range(lo, hi + 1), key=lambda x: abs(math.log(max(f(x), 1) / m)))


def sudoku_edges(n):
    return n ** 4 * (2 * (n * n - 1) + (n - 1) ** 2) // 2


CLASSIC_SIZES = {  # case key -> (parameters from m, edges of those parameters)
    "hypercube": lambda m: (nearest(lambda d: d * 2 ** (d - 1), m, 1, 24),),
    # The peer's binomial tree is quadratic (9 s at k = 17): no larger order.
    "binomial": lambda m: (nearest(lambda k: 2 ** k - 1, m, 1, 17),),
    "barbell": lambda m: (nearest(lambda c: c * (c - 1), m, 2, 5000), 10),
    "lollipop": lambda m: (nearest(lambda c: c * (c - 1) // 2, m, 2, 5000), 10),
    "petersen": lambda m: (m // 3, 2),
    "dgm": lambda m: (nearest(lambda d: 3 ** d, m, 0, 15),),
    "bipartite": lambda m: (math.isqrt(m), math.isqrt(m)),
    "circulant": lambda m: (m // 4, [1, 2, 3, 4]),
    "sudoku": lambda m: (nearest(sudoku_edges, m, 2, 12),),
    "turan": lambda m: (math.isqrt(m * 8 // 3), 4),
    "kneser": lambda m: (nearest(lambda n: math.comb(n, 2) * math.comb(n - 2, 2) // 2, m, 4, 80), 2),
}
# The parameters of a size are searched once, when its workload is made, outside the timed calls.
CLASSIC_SIZES = {key: functools.lru_cache(maxsize=None)(size) for key, size in CLASSIC_SIZES.items()}


def classic_work(m):
    for size in CLASSIC_SIZES.values():
        size(m)
    return Work("gen_classic", m, m, [], [])


COMPONENT_WORK["gen_classic"] = classic_work


def classic_case(key, title, ours_name, peers):
    size = CLASSIC_SIZES[key]
    return Case(f"gen_{key}", title, ("gen_classic",), [
        (f"{ours_name}{title[title.index('('):]}", [ours_name], lambda w: getattr(vko, ours_name)(*size(w.m)))],
        {lib: peer if isinstance(peer, str) else (peer[0], (lambda f: lambda w: P(f(*size(w.m))))(peer[1]))
         for lib, peer in peers.items()},
        builds=True, check=GRAPH, note=lambda w: f"{ours_name}{tuple(size(w.m))}")


def named_overhead(w):
    """Per call above Graph(), best of 5 loops, over the fixed named graphs."""
    names = ["petersen_graph", "tutte_graph", "hoffman_singleton_graph", "bull_graph"]
    base = min(timeit.repeat(vko.Graph, number=2000, repeat=5)) / 2000
    cells = [f"{n} +{(min(timeit.repeat(getattr(vko, n), number=2000, repeat=5)) / 2000 - base) * 1e6:.2f} us"
             for n in names]
    return f"Graph() {base * 1e6:.2f} us; " + ", ".join(cells)


CASES += [
    classic_case("hypercube", "hypercube_graph(d)", "hypercube_graph", {
        "igraph": ("Graph.Hypercube(d)", lambda d: ig.Graph.Hypercube(d)),
        "rustworkx": NO_PEER["rustworkx"], "networkit": NO_PEER["networkit"]}),
    classic_case("binomial", "binomial_tree(k)", "binomial_tree", {
        "rustworkx": ("generators.binomial_tree_graph(k)", lambda k: rx.generators.binomial_tree_graph(k)),
        "igraph": NO_PEER["igraph"], "networkit": NO_PEER["networkit"]}),
    classic_case("barbell", "barbell_graph(c, 10)", "barbell_graph", {
        "rustworkx": ("generators.barbell_graph(c, 10)", lambda c, p: rx.generators.barbell_graph(c, p)),
        "igraph": NO_PEER["igraph"], "networkit": NO_PEER["networkit"]}),
    classic_case("lollipop", "lollipop_graph(c, 10)", "lollipop_graph", {
        "rustworkx": ("generators.lollipop_graph(c, 10)", lambda c, p: rx.generators.lollipop_graph(c, p)),
        "igraph": NO_PEER["igraph"], "networkit": NO_PEER["networkit"]}),
    classic_case("petersen", "generalized_petersen_graph(n, 2)", "generalized_petersen_graph", {
        "rustworkx": ("generators.generalized_petersen_graph(n, 2)",
                      lambda n, k: rx.generators.generalized_petersen_graph(n, k)),
        "igraph": NO_PEER["igraph"], "networkit": NO_PEER["networkit"]}),
    classic_case("dgm", "dorogovtsev_goltsev_mendes_graph(d)", "dorogovtsev_goltsev_mendes_graph", {
        "rustworkx": ("generators.dorogovtsev_goltsev_mendes_graph(d)",
                      lambda d: rx.generators.dorogovtsev_goltsev_mendes_graph(d)),
        "igraph": NO_PEER["igraph"], "networkit": NO_PEER["networkit"]}),
    classic_case("bipartite", "complete_bipartite_graph(a, b)", "complete_bipartite_graph", {
        "igraph": ("Graph.Full_Bipartite(a, b)", lambda a, b: ig.Graph.Full_Bipartite(a, b)),
        "rustworkx": NO_PEER["rustworkx"], "networkit": NO_PEER["networkit"]}),
    classic_case("circulant", "circulant_graph(n, [1, 2, 3, 4])", "circulant_graph", NO_PEER),
    classic_case("sudoku", "sudoku_graph(n)", "sudoku_graph", NO_PEER),
    classic_case("turan", "turan_graph(n, 4)", "turan_graph", NO_PEER),
    classic_case("kneser", "kneser_graph(n, 2)", "kneser_graph", NO_PEER),
    Case("gen_named", "the named graphs, one call each (per call above Graph(): note)", ("gen_classic",), [
        ("24 named functions", ["petersen_graph"],
         lambda w: sum(getattr(vko, f)().number_of_edges() for f in NAMED_GRAPHS))],
        NO_PEER, builds=True, note=named_overhead),
]
NAMED_GRAPHS = ["null_graph", "trivial_graph", "diamond_graph", "tetrahedral_graph", "bull_graph", "house_graph",
                "house_x_graph", "octahedral_graph", "cubical_graph", "sedgewick_maze_graph", "petersen_graph",
                "krackhardt_kite_graph", "frucht_graph", "chvatal_graph", "icosahedral_graph",
                "truncated_tetrahedron_graph", "heawood_graph", "moebius_kantor_graph", "pappus_graph",
                "dodecahedral_graph", "desargues_graph", "truncated_cube_graph", "tutte_graph",
                "hoffman_singleton_graph"]
# ----------------------------------------------------------------------------- lattices, Kneser, pair search

def lattice_work(kind, m):
    """A lattice row's size: the side s of an s x s lattice of about m edges
    (grids 2s^2, hexagonal 3s^2, triangular 1.5s^2); for the Kneser row the n
    of K(n, 2) nearest m edges; for the pair search n = m / 5 points in the
    unit square and the radius expecting about m pairs."""
    if kind == "gen_kneser":
        n = min(range(4, 200), key=lambda n: abs(math.comb(n, 2) * math.comb(n - 2, 2) // 2 - m))
        return Work(kind, m, n, [], [])
    if kind == "gen_pairs":
        rng = random.Random(5)
        n = max(2, m // 5)
        w = Work(kind, m, n, [], [])
        w.pts = [[rng.random(), rng.random()] for _ in range(n)]
        w.radius = math.sqrt(2 * m / (math.pi * n * n))
        return w
    per_cell = {"gen_grid": 2, "gen_hex": 3, "gen_tri": 1.5}[kind]
    return Work(kind, m, max(2, round(math.sqrt(m / per_cell))), [], [])


for _kind in ("gen_grid", "gen_hex", "gen_tri", "gen_kneser", "gen_pairs"):
    COMPONENT_WORK[_kind] = (lambda k: lambda m: lattice_work(k, m))(_kind)


def kd_pairs_note(w):
    """scipy's k-d tree on the same points (no column of its own): best of 3."""
    import time
    from scipy.spatial import cKDTree
    best = math.inf
    for _ in range(3):
        t = time.perf_counter()
        pairs = sorted(cKDTree(w.pts).query_pairs(w.radius))
        best = min(best, time.perf_counter() - t)
    same = pairs == vko.geometric_pairs_grid(w.pts, w.radius, 2)
    return f"scipy cKDTree(pts).query_pairs(r) sorted: {best * 1e3:.2f} ms, {len(pairs)} pairs, same pairs: {same}"


CASES += [
    Case("gen_grid_2d", "grid_2d_graph_simple(s, s)", ("gen_grid",), [
        ("grid_2d_graph_simple(s, s)", ["grid_2d_graph_simple"], lambda w: vko.grid_2d_graph_simple(w.n, w.n))], {
        "rustworkx": ("generators.grid_graph(s, s)", peer_gen("rustworkx", lambda s: rx.generators.grid_graph(s, s))),
        "igraph": ("Graph.Lattice([s, s], circular=False)",
                   peer_gen("igraph", lambda s: ig.Graph.Lattice([s, s], circular=False))),
        "networkit": NO_PEER["networkit"]},
        builds=True, check=GRAPH),
    Case("gen_grid_nd", "grid_graph_native([s, s], [True, True])", ("gen_grid",), [
        ("grid_graph_native([s, s], [True, True])", ["grid_graph_native"],
         lambda w: vko.grid_graph_native([w.n, w.n], [True, True]))], {
        "rustworkx": "no periodic grid",
        "igraph": ("Graph.Lattice([s, s], circular=True)",
                   peer_gen("igraph", lambda s: ig.Graph.Lattice([s, s], circular=True))),
        "networkit": NO_PEER["networkit"]},
        builds=True, check=GRAPH),
    Case("gen_hexagonal", "hexagonal_lattice_graph_simple(s, s) (peers' sizes differ a little)", ("gen_hex",), [
        ("hexagonal_lattice_graph_simple(s, s)", ["hexagonal_lattice_graph_simple"],
         lambda w: vko.hexagonal_lattice_graph_simple(w.n, w.n))], {
        "rustworkx": ("generators.hexagonal_lattice_graph(s, s)",
                      peer_gen("rustworkx", lambda s: rx.generators.hexagonal_lattice_graph(s, s))),
        "igraph": ("Graph.Hexagonal_Lattice([s, s])", peer_gen("igraph", lambda s: ig.Graph.Hexagonal_Lattice([s, s]))),
        "networkit": NO_PEER["networkit"]},
        builds=True),
    Case("gen_triangular", "triangular_lattice_graph_simple(s, s) (peers' sizes differ a little)", ("gen_tri",), [
        ("triangular_lattice_graph_simple(s, s)", ["triangular_lattice_graph_simple"],
         lambda w: vko.triangular_lattice_graph_simple(w.n, w.n))], {
        "rustworkx": NO_PEER["rustworkx"],
        "igraph": ("Graph.Triangular_Lattice([s, s])",
                   peer_gen("igraph", lambda s: ig.Graph.Triangular_Lattice([s, s]))),
        "networkit": NO_PEER["networkit"]},
        builds=True),
    Case("gen_kneser", "kneser_graph_native(n, 2)", ("gen_kneser",), [
        ("kneser_graph_native(n, 2)", ["kneser_graph_native"], lambda w: vko.kneser_graph_native(w.n, 2))],
        NO_PEER, builds=True),
    Case("geometric_pairs", "geometric_pairs_grid(points, r, 2), n = m / 5 uniform points", ("gen_pairs",), [
        ("geometric_pairs_grid(pts, r, 2)", ["geometric_pairs_grid"],
         lambda w: vko.geometric_pairs_grid(w.pts, w.radius, 2))], {
        "rustworkx": NO_PEER["rustworkx"],
        # The pair list as Python tuples, as ours hands back (GRG alone only builds its graph).
        "igraph": ("Graph.GRG(n, r).get_edgelist() (draws its own points)",
                   lambda w: ig.Graph.GRG(w.n, w.radius).get_edgelist()),
        "networkit": NO_PEER["networkit"]},
        builds=True, note=kd_pairs_note),
]



# ----------------------------------------------------------------------------- seeded random generators

def gen_random_work(kind, m):
    """A seeded generator row's size: about m edges on n = 2e4 nodes (G(n, p),
    G(n, m)); the degree models (small worlds, preferential attachment, GN)
    take n = 2e4 from 1e5 edges on and m/5 nodes below (k = 2m/n or m/n)."""
    n = 20_000 if kind == "gen_random" or m >= 100_000 else max(m // 5, 10)
    return Work(kind, m, n, [], [])


for _kind in ("gen_random", "gen_degree"):
    COMPONENT_WORK[_kind] = (lambda k: lambda m: gen_random_work(k, m))(_kind)


def gnp_p(w, directed=False):
    return w.m / (w.n * (w.n - 1) / (1 if directed else 2))


GNP_PEERS = {
    "rustworkx": ("undirected_gnp_random_graph(n, p, seed=1)",
                  lambda w: P(rx.undirected_gnp_random_graph(w.n, gnp_p(w), seed=1))),
    "networkit": ("generators.ErdosRenyiGenerator(n, p).generate()",
                  lambda w: P(nk.generators.ErdosRenyiGenerator(w.n, gnp_p(w)).generate())),
    "igraph": ("Graph.Erdos_Renyi(n, p)", lambda w: P(ig.Graph.Erdos_Renyi(w.n, gnp_p(w))))}


def ws_k(w):
    return 2 * round(w.m / w.n)


def ba_k(w):
    return max(1, round(w.m / w.n))


CASES += [
    Case("gen_fast_gnp", "fast_gnp_random_graph(n, p, seed)", ("gen_random",), [
        ("fast_gnp_random_graph(n, p, 1)", ["fast_gnp_random_graph"],
         lambda w: vko.fast_gnp_random_graph(w.n, gnp_p(w), 1))], GNP_PEERS,
        builds=True),
    Case("gen_fast_gnp_directed", "fast_gnp_random_graph(n, p, seed, directed=True)", ("gen_random",), [
        ("fast_gnp_random_graph(n, p, 1, True)", ["fast_gnp_random_graph"],
         lambda w: vko.fast_gnp_random_graph(w.n, gnp_p(w, True), 1, True))], {
        "rustworkx": ("directed_gnp_random_graph(n, p, seed=1)",
                      lambda w: P(rx.directed_gnp_random_graph(w.n, gnp_p(w, True), seed=1))),
        "networkit": ("generators.ErdosRenyiGenerator(n, p, directed=True).generate()",
                      lambda w: P(nk.generators.ErdosRenyiGenerator(w.n, gnp_p(w, True), True).generate())),
        "igraph": ("Graph.Erdos_Renyi(n, p, directed=True)",
                   lambda w: P(ig.Graph.Erdos_Renyi(w.n, gnp_p(w, True), directed=True)))},
        builds=True),
    Case("gen_gnp", "gnp_random_graph(n, p, seed): one random() per pair (2e8 at n = 2e4)", ("gen_random",), [
        ("gnp_random_graph(n, p, 1)", ["gnp_random_graph"], lambda w: vko.gnp_random_graph(w.n, gnp_p(w), 1))], GNP_PEERS,
        builds=True),
    Case("gen_gnm", "gnm_random_graph(n, m, seed)", ("gen_random",), [
        ("gnm_random_graph(n, m, 1)", ["gnm_random_graph"], lambda w: vko.gnm_random_graph(w.n, w.m, 1))], {
        "rustworkx": ("undirected_gnm_random_graph(n, m, seed=1)",
                      lambda w: P(rx.undirected_gnm_random_graph(w.n, w.m, seed=1))),
        "igraph": ("Graph.Erdos_Renyi(n, m=m)", lambda w: P(ig.Graph.Erdos_Renyi(w.n, m=w.m))),
        "networkit": NO_PEER["networkit"]},
        builds=True),
    Case("gen_ba", "barabasi_albert_graph(n, k, seed), k = m/n", ("gen_degree",), [
        ("barabasi_albert_graph(n, k, 1)", ["barabasi_albert_graph"],
         lambda w: vko.barabasi_albert_graph(w.n, ba_k(w), 1))], {
        "networkit": ("generators.BarabasiAlbertGenerator(k, n, k).generate()",
                      lambda w: P(nk.generators.BarabasiAlbertGenerator(ba_k(w), w.n, ba_k(w)).generate())),
        "rustworkx": ("barabasi_albert_graph(n, k, seed=1)",
                      lambda w: P(rx.barabasi_albert_graph(w.n, ba_k(w), seed=1))),
        "igraph": ("Graph.Barabasi(n, k)", lambda w: P(ig.Graph.Barabasi(w.n, ba_k(w))))},
        builds=True),
    Case("gen_ws", "watts_strogatz_graph(n, k, 0.1, seed), k = 2m/n", ("gen_degree",), [
        ("watts_strogatz_graph(n, k, 0.1, 1)", ["watts_strogatz_graph"],
         lambda w: vko.watts_strogatz_graph(w.n, ws_k(w), 0.1, 1))], {
        "networkit": ("generators.WattsStrogatzGenerator(n, k // 2, 0.1).generate()",
                      lambda w: P(nk.generators.WattsStrogatzGenerator(w.n, ws_k(w) // 2, 0.1).generate())),
        "igraph": ("Graph.Watts_Strogatz(1, n, k // 2, 0.1)",
                   lambda w: P(ig.Graph.Watts_Strogatz(1, w.n, ws_k(w) // 2, 0.1))),
        "rustworkx": "no equivalent call"},
        builds=True),
] + [
    Case(key, title, ("gen_degree",), [(label, [name], fn)],
         {lib: "no equivalent call" for lib in ("rustworkx", "igraph", "networkit")}, builds=True)
    for key, title, label, name, fn in [
        ("gen_newman_ws", "newman_watts_strogatz_graph(n, k, 0.1, seed) (beside gen_ws)",
         "newman_watts_strogatz_graph(n, k, 0.1, 1)", "newman_watts_strogatz_graph",
         lambda w: vko.newman_watts_strogatz_graph(w.n, ws_k(w), 0.1, 1)),
        ("gen_connected_ws", "connected_watts_strogatz_graph(n, k, 0.1, seed=1) (beside gen_ws)",
         "connected_watts_strogatz_graph(n, k, 0.1, seed=1)", "connected_watts_strogatz_graph",
         lambda w: vko.connected_watts_strogatz_graph(w.n, ws_k(w), 0.1, seed=1)),
        ("gen_powerlaw", "powerlaw_cluster_graph(n, k, 0.5, seed) (beside gen_ba)",
         "powerlaw_cluster_graph(n, k, 0.5, 1)", "powerlaw_cluster_graph",
         lambda w: vko.powerlaw_cluster_graph(w.n, ba_k(w), 0.5, 1)),
        ("gen_gn", "gn_graph(n * k, seed) (n * k - 1 edges, beside gen_ba)", "gn_graph(n * k, 1)", "gn_graph",
         lambda w: vko.gn_graph(min(w.n * ba_k(w), 100_000), 1)),
        ("gen_gnc", "gnc_graph(n, seed) (beside gen_ba)", "gnc_graph(n, 1)", "gnc_graph",
         lambda w: vko.gnc_graph(w.n, 1)),
        ("gen_gnr", "gnr_graph(n * k, 0.5, seed) (beside gen_ba)", "gnr_graph(n * k, 0.5, 1)", "gnr_graph",
         lambda w: vko.gnr_graph(min(w.n * ba_k(w), 100_000), 0.5, 1)),
    ]
]

# ----------------------------------------------------------------------------- pairing, block and growth models

def regular_d(w):
    """The degree of about m edges on n nodes (n = 2e4: d = 2m/n, n * d even)."""
    return max(1, round(2 * w.m / w.n))


def sbm_args(w):
    """Four equal blocks, three times as dense within a block as between two: about m edges."""
    q = 8 * w.m / (6 * w.n * w.n)
    pref = [[3 * q if a == b else q for b in range(4)] for a in range(4)]
    return [w.n // 4] * 4, pref


def tree_n(w):
    return min(w.m + 1, 100_000)  # full_rary_tree_native's own limit


CASES += [
    Case("gen_random_regular", "random_regular_graph(d, n, seed), d = 2m/n", ("gen_random",), [
        ("random_regular_graph(d, n, 1)", ["random_regular_graph"],
         lambda w: vko.random_regular_graph(regular_d(w), w.n, 1))], {
        "rustworkx": ("random_regular_graph(n, d, seed=1)", lambda w: P(rx.random_regular_graph(w.n, regular_d(w), seed=1))),
        "igraph": ("Graph.K_Regular(n, d)", lambda w: P(ig.Graph.K_Regular(w.n, regular_d(w)))),
        "networkit": NO_PEER["networkit"]},
        builds=True),
    Case("gen_random_regular_pyset", "random_regular_graph_pyset_order(d, n, seed) (beside gen_random_regular)",
         ("gen_random",), [
        ("random_regular_graph_pyset_order(d, n, 1)", ["random_regular_graph_pyset_order"],
         lambda w: vko.random_regular_graph_pyset_order(regular_d(w), w.n, 1))], {
        "rustworkx": ("random_regular_graph(n, d, seed=1)", lambda w: P(rx.random_regular_graph(w.n, regular_d(w), seed=1))),
        "igraph": ("Graph.K_Regular(n, d)", lambda w: P(ig.Graph.K_Regular(w.n, regular_d(w)))),
        "networkit": NO_PEER["networkit"]},
        builds=True),
    Case("gen_sbm", "stochastic_block_model(sizes, p, seed), 4 blocks: all n^2/2 pairs drawn", ("gen_random",), [
        ("stochastic_block_model(sizes, p, 1)", ["stochastic_block_model"],
         lambda w: vko.stochastic_block_model(*sbm_args(w), 1))], {
        "igraph": ("Graph.SBM(pref, sizes)", lambda w: P(ig.Graph.SBM(sbm_args(w)[1], sbm_args(w)[0]))),
        "rustworkx": ("undirected_sbm_random_graph(sizes, P, False, seed=1)",
                      lambda w: P(rx.undirected_sbm_random_graph(sbm_args(w)[0], np.array(sbm_args(w)[1]), False, seed=1))),
        "networkit": NO_PEER["networkit"]},
        builds=True),
    Case("gen_full_rary_native", "full_rary_tree_native(3, n), n = m + 1 up to 1e5", ("gen",), [
        ("full_rary_tree_native(3, n)", ["full_rary_tree_native"], lambda w: vko.full_rary_tree_native(3, tree_n(w)))], {
        "rustworkx": ("generators.full_rary_tree(3, n)", lambda w: P(rx.generators.full_rary_tree(3, tree_n(w)))),
        "igraph": ("Graph.Tree(n, 3)", lambda w: P(ig.Graph.Tree(tree_n(w), 3))),
        "networkit": NO_PEER["networkit"]},
        builds=True),
    Case("gen_caveman_native", "caveman_graph_native(n / 10, 10): m/45 cliques of 10", ("gen",), [
        ("caveman_graph_native(l, 10)", ["caveman_graph_native"],
         lambda w: vko.caveman_graph_native(max(1, w.m // 45), 10))], NO_PEER, builds=True),
    Case("gen_lobster", "random_lobster_graph_lazy_int(m / 3, 0.5, 0.5, seed): about m edges", ("gen",), [
        ("random_lobster_graph_lazy_int(m / 3, 0.5, 0.5, 1)", ["random_lobster_graph_lazy_int"],
         lambda w: vko.random_lobster_graph_lazy_int(w.m // 3, 0.5, 0.5, 1))], NO_PEER, builds=True),
    Case("gen_scale_free", "scale_free_graph(n, seed=1), n = m/5 nodes up to 2e4 (about n / 0.46 steps)", ("gen",), [
        ("scale_free_graph(n, seed=1)", ["scale_free_graph"],
         lambda w: vko.scale_free_graph(min(w.m // 5, 20_000), seed=1))], NO_PEER, builds=True),
]


def main(argv):
    ap = argparse.ArgumentParser(
        description=__doc__.split("\n")[0],
        epilog="Every timed call, ours and each peer's alike, runs after gc.collect() with the cyclic "
               "collector disabled, enabled again after the call.")
    ap.add_argument("--quick", action="store_true", help="tiny sizes, one run (CI)")
    ap.add_argument("--sizes", help="comma-separated edge counts (default 1e4,1e5; 1e6 adds minutes)")
    kinds = ("int,str,weighted,bipartite,n1e3,wn1e3,dag,grid,wgrid,comp_directed,multidigraph,lp2000,sim300,capacity,capgrid,"
             "tree,matching,mbipartite,mincost,mincost10,mincostgrid,mincostgrid10,geometric,dag_back,circuits,ops_pair,euler_cycles,ktree,at1e3,iso")
    kinds += "," + ",".join(PLANAR_KINDS + ("kura1e3",))
    kinds += ",gen,gen_complete"
    kinds += ",gen_classic"
    kinds += ",gen_grid,gen_hex,gen_tri,gen_kneser,gen_pairs"
    kinds += ",gen_random,gen_degree"
    ap.add_argument("--kinds", default=kinds, help=f"workloads (default {kinds})")
    ap.add_argument("--only", help="comma-separated case keys")
    ap.add_argument("--repeat", type=int, default=5, help="timed runs after one warm-up (default 5)")
    ap.add_argument("--budget", type=float, default=10.0, help="seconds per cell before runs are cut to 3")
    ap.add_argument("--no-memory", action="store_true", help="skip the memory table")
    ap.add_argument("--no-venv", action="store_true", help="use this interpreter as it is")
    ap.add_argument("--mem-child", nargs="+", help=argparse.SUPPRESS)
    ap.add_argument("--branching-child", nargs=2, help=argparse.SUPPRESS)
    args = ap.parse_args(argv)
    args.only = set(args.only.split(",")) if args.only else None
    kinds = args.kinds.split(",")
    sizes = [int(float(x)) for x in args.sizes.split(",")] if args.sizes else \
        [200] if args.quick else [10_000, 100_000]
    global vko, rx, ig, nk, PEERS
    mods = {"rustworkx": "rustworkx", "igraph": "igraph", "networkit": "networkit"}
    if args.branching_child:
        vko = load("quorbel_plexanth._vko")
        branching_child(args.branching_child[0], int(args.branching_child[1]))
        return 0
    if args.mem_child:
        lib, kind, m, *builder = args.mem_child
        vko = load("quorbel_plexanth._vko") if lib == "ours" else None
        PEERS = {lib: load(mods[lib])} if lib != "ours" else {}
        rx, ig, nk = (PEERS.get(x) for x in mods)
        mem_child(lib, kind, int(m), *builder)
        return 0
    vko = load("quorbel_plexanth._vko")
    PEERS = {lib: load(mod) for lib, mod in mods.items()}
    rx, ig, nk = (PEERS[x] for x in mods)
    vers = ", ".join(f"{lib} {getattr(mod, '__version__', '?')}" for lib, mod in PEERS.items() if mod)
    print(f"ours: quorbel_plexanth._vko {getattr(vko, '__version__', 'not importable')}"
          f" ({getattr(vko, '__file__', '-')}){'' if vko is None or hasattr(vko, 'Graph') else ', no Graph class'}")
    print(f"peers: {vers or 'none'} | python {sys.version.split()[0]} | {os.cpu_count()} cores | "
          + ("quick: 1 run, no warm-up" if args.quick else f"median of {args.repeat} runs after 1 warm-up"))
    if ours_has("Graph") and not (ours_has("__len__") and ours_has("number_of_edges")):
        print("ours: graph results unchecked (no len(G) / G.number_of_edges() in the module yet)")
    notes, peer_faults = run_cases(args, sizes, kinds)
    if args.only and "betweenness_threads" in args.only:
        run_betweenness_threads(sizes)
    if args.only and "pagerank_detail" in args.only:
        run_pagerank_detail(sizes)
    for what in ("edge", "load", "percolation"):
        if args.only and f"{what}_betweenness_threads" in args.only:
            run_betweenness_threads(sizes, what)
    if args.only and "branchings" in args.only:
        run_branchings(sorted(set(sizes) | {1_000}))
    if args.only and "current_flow_threads" in args.only:
        run_current_flow_threads(args.quick)
    if args.only and "fast_read_threads" in args.only:
        run_fast_read_threads(sizes)
    if not args.only or "per_call" in args.only:
        run_per_call(min(sizes))
    if not args.no_memory and (not args.only or "build" in args.only or "memory" in args.only):
        run_memory(max(sizes), [k for k in kinds if k in ("int", "str", "weighted")])
    for line in notes:
        print(f"note: {line}")
    for line in peer_faults:
        print(f"bench: runner fault: {line}")
    return 1 if peer_faults else 0


vko = rx = ig = nk = None
PEERS = {}

if __name__ == "__main__":
    enter_venv(sys.argv[1:])
    sys.exit(main(sys.argv[1:]))
