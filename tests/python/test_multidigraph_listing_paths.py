"""MultiDiGraph listings (arc lists, in-arc lists, edge views, degree views,
weighted degrees) against what the graph's per-pair queries answer, on seeded
random graphs built in every way the class offers."""
import random

import pytest

from quorbel_plexanth import _vko

MDG = _vko.MultiDiGraph


def node_pool(kind, rnd):
    ints = list(range(12))
    strs = [f"n{i}" for i in range(12)]
    if kind == "int":
        return ints
    if kind == "str":
        return strs
    return ints[:6] + strs[:4] + [(1, 2), 2.5, "x" * 40]


def random_graph(kind, how, seed):
    rnd = random.Random(seed)
    pool = node_pool(kind, rnd)
    arcs = []
    for _ in range(60):
        u = rnd.choice(pool)
        v = u if rnd.random() < 0.1 else rnd.choice(pool)
        arcs.append((u, v))
    arcs += arcs[:15]  # parallel arcs
    if how == "pairs":
        G = MDG(arcs)
    elif how == "keyed":
        G = MDG([(u, v, rnd.choice([0, 1, 2, "k", 7])) for u, v in arcs])
    elif how == "attrs":
        G = MDG([(u, v, {"weight": rnd.choice([1, 2, 0.5, 3])}) for u, v in arcs])
    else:
        G = MDG()
        for u, v in arcs:
            if rnd.random() < 0.3:
                G.add_edge(u, v, weight=rnd.randint(0, 5))
            else:
                G.add_edge(u, v)
        # Row display objects that differ from the node's own: 1.0 names node 1.
        if kind != "str":
            G.add_edge(3, 1.0)
            G.add_edge(1.0, 4)
    # Removals in between, then more arcs.
    for u, v in rnd.sample(arcs, 8):
        if G.has_edge(u, v):
            G.remove_edge(u, v)
    victim = rnd.choice(pool)
    if victim in G:
        G.remove_node(victim)
    for _ in range(10):
        G.add_edge(rnd.choice(pool), rnd.choice(pool))
    return G


def expected_arcs(G):
    """(u, v, key, dict) of every arc from the per-pair queries, out-edge order."""
    out = []
    for u in list(G.nodes):
        for v in G.successors(u):
            for k, d in G.get_edge_data(u, v).items():
                out.append((u, v, k, d))
    return out


def expected_in_arcs(G):
    out = []
    for v in list(G.nodes):
        for u in G.predecessors(v):
            for k in G.get_edge_data(u, v):
                out.append((u, v, k))
    return out


CASES = [(kind, how, seed) for kind in ("int", "str", "mixed") for how in ("pairs", "keyed", "attrs", "items")
         for seed in range(3)]


@pytest.mark.parametrize("kind,how,seed", CASES)
@pytest.mark.parametrize("live_first", [False, True])
def test_listings_match_per_pair_queries(kind, how, seed, live_first):
    G = random_graph(kind, how, seed)
    if live_first:
        # Some live dicts handed out before the listings run.
        for u, v, k in list(G.edges(keys=True))[::3]:
            G[u][v][k]["seen"] = 1
    first_kd = G._native_edge_view_list(True, True, None)
    arcs = expected_arcs(G)
    assert len(arcs) == G.number_of_edges()
    assert G._native_edge_view_list(False, False, None) == [(u, v) for u, v, _, _ in arcs]
    assert G._native_edge_view_list(False, True, None) == [(u, v, k) for u, v, k, _ in arcs]
    kd = G._native_edge_view_list(True, True, None)
    assert [t[:3] for t in kd] == [(u, v, k) for u, v, k, _ in arcs]
    assert all(t[3] is d for t, d in zip(kd, (a[3] for a in arcs)))
    assert all(a is b for a, b in zip(kd, first_kd))  # kept while the graph stands still
    d3 = G._native_edge_view_list(True, False, None)
    assert [(t[0], t[1]) for t in d3] == [(u, v) for u, v, _, _ in arcs]
    assert all(t[2] is d for t, d in zip(d3, (a[3] for a in arcs)))
    assert G._native_edge_view_list("weight", True, "-") == [
        (u, v, k, d.get("weight", "-")) for u, v, k, d in arcs
    ]
    # The views give the same lists.
    assert list(G.edges) == [(u, v) for u, v, _, _ in arcs]
    assert list(G.edges(keys=True, data=True)) == [(u, v, k, d) for u, v, k, d in arcs]
    assert list(G.edges(data="weight", default=0)) == [(u, v, d.get("weight", 0)) for u, v, _, d in arcs]
    # In-edges: answered while no predecessor row shows another object.
    ins = G._native_mdg_in_edges_no_data(True)
    if ins is not None:
        assert ins == expected_in_arcs(G)
        assert G._native_mdg_in_edges_no_data(False) == [(u, v) for u, v, _ in ins]
        with_data = G._native_mdg_in_edges_with_data(True)
        assert [t[:3] for t in with_data] == ins
        assert all(t[3] is G.get_edge_data(t[0], t[1])[t[2]] for t in with_data)
    # Degrees.
    nodes = list(G.nodes)
    outs = {n: sum(len(G.get_edge_data(n, v)) for v in G.successors(n)) for n in nodes}
    ins_d = {n: sum(len(G.get_edge_data(u, n)) for u in G.predecessors(n)) for n in nodes}
    assert list(G.degree) == [(n, outs[n] + ins_d[n]) for n in nodes]
    assert list(G.out_degree) == [(n, outs[n]) for n in nodes]
    assert list(G.in_degree) == [(n, ins_d[n]) for n in nodes]
    wout = G._native_weighted_out_degree("weight")
    assert wout == [
        (n, sum(d.get("weight", 1) for v in G.successors(n) for d in G.get_edge_data(n, v).values()))
        for n in nodes
    ]
    assert [type(x) for _, x in wout] == [
        type(sum(d.get("weight", 1) for v in G.successors(n) for d in G.get_edge_data(n, v).values()))
        for n in nodes
    ]


def test_listing_after_changes_sees_new_arcs_and_dicts():
    G = MDG([(1, 2), (2, 3), (1, 2)])
    before = G._native_edge_view_list(True, True, None)
    G.add_edge(3, 1, key="z", w=4)
    after = G._native_edge_view_list(True, True, None)
    assert [t[:3] for t in after] == [(1, 2, 0), (1, 2, 1), (2, 3, 0), (3, 1, "z")]
    assert after[-1][3] == {"w": 4} and after[-1][3] is G[3][1]["z"]
    assert all(a[3] is b[3] for a, b in zip(before, after))
    G.remove_node(2)
    assert G._native_edge_view_list(False, True, None) == [(3, 1, "z")]
    assert G._native_mdg_in_edges_no_data(False) == [(3, 1)]
    assert list(G.degree) == [(1, 1), (3, 1)]


def test_listings_leave_node_reference_counts_steady():
    import sys

    nodes = [10**20 + i for i in range(5)]
    G = MDG([(nodes[0], nodes[1]), (nodes[0], nodes[1]), (nodes[2], nodes[2]), (nodes[3], nodes[0])])

    def one_round():
        for args in [(False, False), (False, True), (True, True), (True, False), ("w", True)]:
            G._native_edge_view_list(*args, None)
        for k in (False, True):
            G._native_mdg_in_edges_no_data(k)
            G._native_mdg_in_edges_with_data(k)
        list(G.edges(keys=True))
        G.add_edge(nodes[4], nodes[1])  # every cache goes stale and is replaced
        G.remove_edge(nodes[4], nodes[1])

    one_round()
    one_round()  # the caches of every shape are filled by now
    steady = [sys.getrefcount(x) for x in nodes]
    for _ in range(5):
        one_round()
    assert [sys.getrefcount(x) for x in nodes] == steady
