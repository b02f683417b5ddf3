"""A MultiDiGraph whose arcs carry none or one number under one name keeps
them in its store's weight column, with no map per arc. Such a graph must
show exactly what a graph whose store keeps a map per arc shows.

Each seeded run drives two graphs alike: one fresh, one put into the
maps-only state first (an arc with two attributes, added and removed with its
nodes). Everything is compared by repr, so True against 1, -0.0 against 0.0,
NaN, 2**70 and str values count.
"""
import copy
import math
import pickle
import random

import pytest

import quorbel_plexanth._vko as vko

VALUES = [0.5, 2.0, -0.0, 0.0, float("nan"), float("inf"), 3, -1, True, False, 2**70, "1.5", None]


def maps_only():
    g = vko.MultiDiGraph()
    g.add_edge("x", "y", a=1, b=2)
    g.remove_node("x")
    g.remove_node("y")
    return g


def shown(g):
    return repr(
        (
            list(g.nodes(data=True)),
            list(g.edges(keys=True, data=True)),
            [(u, list(g.succ[u].items())) for u in g],
            [(u, list(g.pred[u].items())) for u in g],
        )
    )


def weight(rng):
    if rng.random() < 0.7:
        return rng.choice([0.25, 1.0, 2.5, 4.0, 3, True])
    return rng.choice(VALUES)


def csr(g):
    return vko.adjacency_csr_bytes_multidigraph_default_order_live_finite_checked(g, "weight", 1.0)


def pairwise(values):
    """graphs are (column, maps) pairs: each pair must agree."""
    return values[0] == values[1] and values[2] == values[3]


def step(rng, graphs, log):
    """One random edit (or read) done alike on every graph of `graphs`."""
    op = rng.randrange(100)
    u, v = rng.randrange(6), rng.randrange(6)
    if op < 30:
        w = weight(rng)
        log.append(("add_weighted", u, v, w))
        for g in graphs:
            g.add_weighted_edges_from([(u, v, w)])
    elif op < 42:
        key = rng.choice([None, 0, 1, "k"])
        attrs = rng.choice([{}, {"weight": weight(rng)}, {"other": 1.5}, {"weight": 1.0, "z": 2}])
        log.append(("add_edge", u, v, key, attrs))
        for g in graphs:
            g.add_edge(u, v, key, **attrs) if key is not None else g.add_edge(u, v, **attrs)
    elif op < 48:
        rows = [(rng.randrange(6), rng.randrange(6), {"weight": weight(rng)}) for _ in range(3)]
        log.append(("add_edges_from", rows))
        for g in graphs:
            g.add_edges_from(rows)
    elif op < 53:
        log.append(("remove_edge", u, v))
        for g in graphs:
            if g.has_edge(u, v):
                g.remove_edge(u, v)
    elif op < 55:
        log.append(("remove_node", u))
        for g in graphs:
            if u in g:
                g.remove_node(u)
    elif op < 63:
        log.append(("normalise",))
        results = [vko.stochastic_graph_normalize_multidigraph_inplace(g, "weight") for g in graphs]
        assert pairwise(results), log
    elif op < 68:
        log.append(("normalised copy",))
        copies = [vko.stochastic_graph_copy_multidigraph(g, "weight") for g in graphs]
        assert pairwise([shown(c) if c is not None else None for c in copies]), log
    elif op < 73:
        log.append(("csr",))
        assert pairwise([repr(csr(g)) for g in graphs]), log
    elif op < 77:
        log.append(("edit live dict", u, v))
        for g in graphs:
            if g.has_edge(u, v):
                k = next(iter(g[u][v]))
                g[u][v][k]["weight"] = 7.0
    elif op < 80:
        log.append(("clear_edges",))
        for g in graphs:
            g.clear_edges()
    elif op < 86:
        log.append(("copy",))
        assert pairwise([shown(g) for g in graphs]), log
        # graphs are (column, maps) pairs: a copy of one pair against the other uncopied
        graphs[:] = [g.copy() if i >= 2 else g for i, g in enumerate(graphs)]
    elif op < 90:
        log.append(("pickle",))
        assert pairwise([shown(g) for g in graphs]), log
        graphs[:] = [pickle.loads(pickle.dumps(g)) if i < 2 else g for i, g in enumerate(graphs)]
    else:
        log.append(("read",))
        assert pairwise([shown(g) for g in graphs]), log


@pytest.mark.parametrize("seed", range(40))
def test_fresh_store_shows_what_a_store_of_maps_shows(seed):
    rng = random.Random(seed)
    graphs = [vko.MultiDiGraph(), maps_only(), vko.MultiDiGraph(), maps_only()]
    log = []
    for _ in range(70):
        step(rng, graphs, log)
    assert pairwise([shown(g) for g in graphs]), log
    assert pairwise([repr(csr(g)) for g in graphs]), log


@pytest.mark.parametrize(
    "values",
    [
        [0.5, 1.5, 2.0],
        [True, 1, 1.0],
        [-0.0, 0.0, 2.0],
        [float("nan"), 1.0, 2.0],
        [2**62, -(2**63), 3],
        [2**70, 1.0, 2.0],
        ["2.5", 1.0, 2.0],
    ],
    ids=["floats", "bool-int-float", "signed-zero", "nan", "int64-ends", "big-int", "str"],
)
def test_weighted_build_keeps_value_kinds(values):
    """The weights a weighted build stores come back as the objects' kinds and
    values, in a fresh graph and after a copy, a pickle and a normalisation
    of the copy."""
    rows = [(0, 1, values[0]), (0, 1, values[1]), (1, 0, values[2])]
    g, h = vko.MultiDiGraph(), maps_only()
    g.add_weighted_edges_from(rows)
    h.add_weighted_edges_from(rows)
    expected = [(u, v, k, {"weight": w}) for (u, v, w), k in zip(rows, [0, 1, 0])]
    assert repr(list(g.edges(keys=True, data=True))) == repr(expected)
    assert shown(g.copy()) == shown(h.copy())
    assert shown(pickle.loads(pickle.dumps(g))) == shown(pickle.loads(pickle.dumps(h)))
    assert shown(copy.deepcopy(g)) == shown(copy.deepcopy(h))
    cg = vko.stochastic_graph_copy_multidigraph(g, "weight")
    ch = vko.stochastic_graph_copy_multidigraph(h, "weight")
    assert (cg is None) == (ch is None)
    if cg is not None:
        assert shown(cg) == shown(ch)
    # The source stays as it was.
    assert repr(list(g.edges(keys=True, data=True))) == repr(expected)


def test_normalised_copy_and_source_stay_apart():
    """The normalised copy and its source share their stores' parts until one
    side writes: its new weights are its own, and a normalisation of the
    source in place afterwards leaves the copy as it was. Nothing of the two
    graphs is read before both writes (a read writes the weights into maps);
    twins built alike and never shared tell what each must show."""
    rng = random.Random(5)
    rows = [(rng.randrange(30), rng.randrange(30), rng.random()) for _ in range(300)]
    g, twin, twin_copy_source = vko.MultiDiGraph(), vko.MultiDiGraph(), vko.MultiDiGraph()
    for x in (g, twin, twin_copy_source):
        x.add_weighted_edges_from(rows)
    c = vko.stochastic_graph_copy_multidigraph(g, "weight")
    assert vko.stochastic_graph_normalize_multidigraph_inplace(g, "weight") is True
    twin_copy = vko.stochastic_graph_copy_multidigraph(twin_copy_source, "weight")
    assert shown(c) == shown(twin_copy)
    assert vko.stochastic_graph_normalize_multidigraph_inplace(twin, "weight") is True
    assert shown(g) == shown(twin)
    sums = {}  # in edge order, as the normalisation sums
    for u, v, k, d in twin_copy_source.edges(keys=True, data=True):
        sums[u] = sums.get(u, 0.0) + d["weight"]
    for u, v, k, d in c.edges(keys=True, data=True):
        assert d["weight"] == twin_copy_source[u][v][k]["weight"] / sums[u]


def test_normalisation_in_place_twice_matches_python_sums():
    rng = random.Random(11)
    rows = [(rng.randrange(50), rng.randrange(50), rng.random()) for _ in range(500)]
    g = vko.MultiDiGraph()
    g.add_weighted_edges_from(rows)
    for _ in range(2):
        expected = {}
        sums = {}
        for u, v, k, d in g.edges(keys=True, data=True):
            sums[u] = sums.get(u, 0.0) + d["weight"]
        for u, v, k, d in g.edges(keys=True, data=True):
            expected[(u, v, k)] = 0.0 if sums[u] == 0.0 else d["weight"] / sums[u]
        assert vko.stochastic_graph_normalize_multidigraph_inplace(g, "weight") is True
        got = {(u, v, k): d["weight"] for u, v, k, d in g.edges(keys=True, data=True)}
        assert got == expected
        assert all(type(x) is float for x in got.values())


READERS = {
    "reverse": lambda g: shown(g.reverse()),
    "to_undirected": lambda g: repr(list(g.to_undirected().edges(keys=True, data=True))),
    "subgraph copy": lambda g: shown(g.subgraph([0, 1, 2, 3]).copy()),
    "edge_subgraph copy": lambda g: shown(g.edge_subgraph(list(g.edges(keys=True))[::2]).copy()),
    "size": lambda g: repr(g.size(weight="weight")),
    "get_edge_data": lambda g: repr([g.get_edge_data(u, v) for u in range(8) for v in range(8)]),
    "adj": lambda g: repr({u: {v: {k: dict(d) for k, d in ks.items()} for v, ks in nbrs.items()} for u, nbrs in g.adj.items()}),
    "dijkstra": lambda g: repr(vko.multidigraph_single_source_dijkstra_path_length(g, 0)),
    "pickle": lambda g: shown(pickle.loads(pickle.dumps(g))),
}


@pytest.mark.parametrize("reader", list(READERS), ids=list(READERS))
def test_first_reader_of_a_weighted_build_sees_its_weights(reader):
    """Whatever reads a freshly built weighted graph first sees the weights
    the build gave (value kinds included), as from a store of maps."""
    rng = random.Random(3)
    rows = [(rng.randrange(8), rng.randrange(8), rng.choice([0.5, 2.0, 3, True, -0.0])) for _ in range(40)]
    g, h = vko.MultiDiGraph(), maps_only()
    g.add_weighted_edges_from(rows)
    h.add_weighted_edges_from(rows)
    assert READERS[reader](g) == READERS[reader](h)


# Each arc gets w / sum as a float (0.0 where the sum is zero), whatever it held
# before and wherever the store keeps it: signed zeros by repr.
SIGNED_ZEROS = [
    ([(0, 1, -2.0), (0, 2, 0.0)], [1.0, -0.0]),
    ([(0, 1, 2.0), (3, 2, -0.0)], [1.0, 0.0]),
    ([(0, 2, 0.0), (0, 1, -2.0)], [-0.0, 1.0]),
    ([(0, 1, -0.0), (0, 1, 0.0)], [0.0, 0.0]),
    ([(0, 1, 3.0), (0, 1, -0.0), (0, 1, 1.0)], [0.75, -0.0, 0.25]),
]


@pytest.mark.parametrize("rows, want", SIGNED_ZEROS)
@pytest.mark.parametrize("make", [vko.MultiDiGraph, maps_only], ids=["column", "maps"])
@pytest.mark.parametrize("in_place", [True, False], ids=["in place", "copy"])
def test_normalised_signed_zeros_do_not_depend_on_storage(rows, want, make, in_place):
    g = make()
    g.add_weighted_edges_from(rows)
    if in_place:
        assert vko.stochastic_graph_normalize_multidigraph_inplace(g, "weight") is True
    else:
        g = vko.stochastic_graph_copy_multidigraph(g, "weight")
    assert repr([d["weight"] for _, _, d in g.edges(data=True)]) == repr(want)
