"""Small probes shared by the Graph tests, and a plain dict model of a digraph.

They observe a graph only through what it already offers: a removal probe on
a copy, the live edge attribute dict and the insertion counters.
"""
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
