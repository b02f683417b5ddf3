"""First data listings of MultiGraph and MultiDiGraph on graphs that have
handed out no edge dict yet: every listing form gives what a graph whose dicts
were handed out one at a time (get_edge_data with the key, in listing order)
gives, the listed dicts are the graph's own from then on (every other road to
an edge's dict finds the same object), and the graph keeps them in the same
order (pickled states and copies equal the one-at-a-time graph's)."""

import pickle
import random

import pytest

from quorbel_plexanth import _vko

MULTI = (_vko.MultiGraph, _vko.MultiDiGraph)


class Twin(int):
    """An int node given under another object: rows may show it as given."""


def random_attrs(rng):
    names = rng.sample(["weight", "a", "Z", "w"], rng.randrange(3))
    return {name: rng.choice([1, 2.5, "x", None, [1, 2]]) for name in names}


# (nodes, edges): small graphs, and large ones whose dicts are filed on a
# second thread where the machine has a core to spare.
SIZES = {"small": (30, 250), "large": (2500, 9000)}


def build(cls, seed, size, keyed, twins=True):
    """A seeded multigraph with parallel edges, self-loops, int and str
    nodes, twins, caller's key objects (`keyed`), and removals; copied
    through pickle, so no edge dict has been handed out."""
    rng = random.Random(seed)
    n_nodes, n_edges = SIZES[size]
    nodes = list(range(n_nodes)) + [f"s{i}" for i in range(n_nodes // 4)]
    G = cls()
    for _ in range(n_edges):
        u, v = rng.choice(nodes), rng.choice(nodes)
        if rng.random() < 0.05:
            v = u
        if twins and isinstance(v, int) and rng.random() < 0.1:
            v = Twin(v)
        key = rng.choice(["k", "m", 7]) if keyed and rng.random() < 0.3 else None
        G.add_edge(u, v, key=key, **random_attrs(rng))
    for n in rng.sample(nodes, 3):
        if n in G:
            G.remove_node(n)
    for u, v, k in rng.sample(list(G.edges(keys=True)), 10):
        G.remove_edge(u, v, k)
    return pickle.loads(pickle.dumps(G))


def forms(cls):
    out = {
        "view_kd": lambda G: list(G.edges(keys=True, data=True)),
        "iter_kd": lambda G: [e for e in G.edges(keys=True, data=True)],
        "native_kd": lambda G: G._native_edge_view_list(True, True, None),
    }
    if cls is _vko.MultiDiGraph:
        # Answers for graphs whose rows show every node as itself (no twins).
        out["in_kd"] = lambda G: G._native_mdg_in_edges_with_data(True)
    return out


def state(G):
    """The pickled state without the decision log (its records carry times)."""
    return {k: v for k, v in G.__getstate__().items() if k != "runtime_policy"}


CASES = [(cls, form, size, keyed) for cls in MULTI for form in forms(cls) for size in SIZES
         for keyed in (False, True)]


@pytest.mark.parametrize("cls,form,size,keyed", CASES,
                         ids=[f"{c.__name__}-{f}-{s}-{'keyed' if k else 'auto'}" for c, f, s, k in CASES])
def test_first_listing_equals_one_at_a_time(cls, form, size, keyed):
    listed = build(cls, seed=CASES.index((cls, form, size, keyed)) % 4, size=size, keyed=keyed,
                   twins=form != "in_kd")
    single = pickle.loads(pickle.dumps(listed))
    got = forms(cls)[form](listed)
    assert len(got) == listed.number_of_edges()
    want = [(u, v, k, single.get_edge_data(u, v, k)) for u, v, k, _ in got]
    assert [e[:3] for e in got] == [e[:3] for e in want]
    for a, b in zip(got, want):
        assert a[3] == b[3] and list(a[3]) == list(b[3])
    # The listed dicts are the graph's own, by every road.
    assert all(listed.get_edge_data(u, v, k) is d for u, v, k, d in got)
    assert all(listed[u][v][k] is d for u, v, k, d in got)
    assert all(listed.get_edge_data(u, v)[k] is d for u, v, k, d in got)
    assert all(d is e[3] for (u, v, k, d), e in zip(got, listed.edges(keys=True, data=True)) if form != "in_kd")
    for i, (_, _, _, d) in enumerate(got):
        d["seen"] = i
    for i, (_, _, _, d) in enumerate(want):
        d["seen"] = i
    assert state(listed) == state(single)
    assert state(listed.copy()) == state(single.copy())
    assert list(listed.edges(keys=True, data=True)) == list(single.edges(keys=True, data=True))


@pytest.mark.parametrize("cls", MULTI, ids=lambda c: c.__name__)
def test_listing_after_some_dicts_were_handed_out(cls):
    G = build(cls, seed=5, size="small", keyed=True)
    early = {(u, v, k): G.get_edge_data(u, v, k) for u, v, k in list(G.edges(keys=True))[::7]}
    got = list(G.edges(keys=True, data=True))
    assert all(early[(u, v, k)] is d for u, v, k, d in got if (u, v, k) in early)
    assert all(G[u][v][k] is d for u, v, k, d in got)


@pytest.mark.parametrize("cls", MULTI, ids=lambda c: c.__name__)
def test_large_first_listing_then_edits_and_removals(cls):
    listed = build(cls, seed=11, size="large", keyed=True)
    single = pickle.loads(pickle.dumps(listed))
    got = list(listed.edges(keys=True, data=True))
    for u, v, k, _ in got:
        single.get_edge_data(u, v, k)
    rng = random.Random(3)
    gone = rng.sample([e[:3] for e in got], 60)
    for G in (listed, single):
        for u, v, k in gone:
            G.remove_edge(u, v, k)
        G.remove_node(got[0][0])
        G.add_edge(got[1][0], got[1][1], key="new", weight=3)
    for u, v, k, d in got[::5]:
        d["seen"] = (u, v)
        if listed.has_edge(u, v, k):
            single[u][v][k]["seen"] = (u, v)
    kept = [(u, v, k, d) for u, v, k, d in got if listed.has_edge(u, v, k)]
    assert all(listed[u][v][k] is d for u, v, k, d in kept)
    assert state(listed) == state(single)
    again = list(listed.edges(keys=True, data=True))
    assert all(listed[u][v][k] is d for u, v, k, d in again)
    assert again == list(single.edges(keys=True, data=True))


@pytest.mark.parametrize("cls", MULTI, ids=lambda c: c.__name__)
def test_first_item_reads_are_the_graph_dicts(cls):
    """G[u][v][k] on a graph that has handed out no dict makes each edge's
    dict by node indices: the one every other road finds afterwards."""
    G = build(cls, seed=2, size="small", keyed=True)
    single = pickle.loads(pickle.dumps(G))
    edges = list(G.edges(keys=True))
    read = {(u, v, k): G[u][v][k] for u, v, k in edges}
    assert all(read[(u, v, k)] == single.get_edge_data(u, v, k) for u, v, k in edges)
    assert all(G.get_edge_data(u, v, k) is read[(u, v, k)] for u, v, k in edges)
    assert all(d is read[(u, v, k)] for u, v, k, d in G.edges(keys=True, data=True))
    for i, d in enumerate(read.values()):
        d["seen"] = i
    for i, (u, v, k) in enumerate(edges):
        single[u][v][k]["seen"] = i
    assert state(G) == state(single)
