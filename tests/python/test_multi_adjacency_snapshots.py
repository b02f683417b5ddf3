"""The nested adjacency of both multigraph classes (adj, succ, pred,
adjacency()): the rows are made once per graph revision and copied into each
read, so reading one row per access does not rebuild the whole graph; every
read shows what the row views show, in their orders, with the graph's live
edge dicts, and a write through a handed-out dict reaches the algorithms."""
import random

import pytest

import quorbel_plexanth._vko as vko

MULTI = [vko.MultiGraph, vko.MultiDiGraph]


def snapshot_reads(G):
    reads = {"adj": lambda: G.adj, "adjacency()": G.adjacency}
    if G.is_directed():
        reads["succ"] = lambda: G.succ
        reads["pred"] = lambda: G.pred
    return reads


def rows_of_views(G, name):
    """The nested rows as the row views show them, as nested lists."""
    if name == "pred":
        rows = [(v, G._native_predecessor_row(v)) for v in G]
    else:
        rows = [(u, G[u]) for u in G]
    return [(u, [(w, list(row[w].items())) for w in row]) for u, row in rows]


def as_lists(nested):
    return [(u, [(w, list(kd.items())) for w, kd in row.items()]) for u, row in nested.items()]


def check(G):
    for name, read in snapshot_reads(G).items():
        got = read()
        assert as_lists(got) == rows_of_views(G, name), name
        # The leaves are the graph's live dicts, the ones G[u][v][k] hands out.
        for u, row in got.items():
            for w, kd in row.items():
                for k, d in kd.items():
                    pair = (w, u) if name == "pred" else (u, w)
                    assert d is G[pair[0]][pair[1]][k], (name, u, w, k)


def mutate(G, rng, nodes):
    roll = rng.random()
    if roll < 0.5:
        G.add_edge(rng.choice(nodes), rng.choice(nodes), w=rng.randrange(5))
    elif roll < 0.7 and G.number_of_edges():
        u, v, k = rng.choice(list(G.edges(keys=True)))
        G.remove_edge(u, v, k)
    elif roll < 0.8 and len(G) > 3:
        G.remove_node(rng.choice(list(G)))
    elif roll < 0.9:
        G.add_node(rng.choice(nodes))
    else:
        u, v, k = rng.choice(list(G.edges(keys=True))) if G.number_of_edges() else (None, None, None)
        if u is not None:
            G.add_edge(u, v, key=k, w=99)  # same edge, attributes changed


@pytest.mark.parametrize("cls", MULTI)
@pytest.mark.parametrize("seed", range(6))
def test_snapshots_follow_the_row_views_through_changes(cls, seed):
    rng = random.Random(seed)
    nodes = list(range(12)) + ["a", "b", (1, 2)]
    G = cls()
    for _ in range(30):
        G.add_edge(rng.choice(nodes), rng.choice(nodes), key=rng.choice([None, "x", 7]))
    for _ in range(40):
        check(G)
        mutate(G, rng, nodes)
    check(G)


@pytest.mark.parametrize("cls", MULTI)
def test_a_row_read_reuses_the_rows_of_the_revision(cls):
    G = cls([(0, 1), (0, 1), (1, 2), (2, 0)])
    for name, read in snapshot_reads(G).items():
        # Every read hands out rows of its own (a row kept by one caller is
        # never handed to the next), equal while the graph stands still.
        row = read()[1]
        assert read()[1] is not row and read()[1] == row, name
        # Two snapshots held at once are distinct outer dicts.
        first, second = read(), read()
        assert first is not second and first == second, name
        # A dropped snapshot the caller changed is not handed out again:
        # an entry lost, replaced, or taken out and put back in another order.
        want = [(n, dict(r)) for n, r in read().items()]
        for change in (lambda d: d.pop(0), lambda d: d.__setitem__(0, "x"),
                       lambda d: d.update({0: d.pop(0)}), lambda d: (d.pop(0), d.__setitem__(99, 1))):
            dropped = read()
            change(dropped)
            del dropped
            assert [(n, dict(r)) for n, r in read().items()] == want, name
    row = G.adj[1]
    G.add_edge(1, 3)
    assert 3 not in row and 3 in G.adj[1]
    assert G.adj[1] is not row


@pytest.mark.parametrize("cls", MULTI)
@pytest.mark.parametrize("name", ["adj", "adjacency()", "succ", "pred"])
def test_writes_through_a_handed_out_row_reach_the_algorithms(cls, name):
    G = cls([(0, 1), (1, 2), (0, 2)])
    reads = snapshot_reads(G)
    if name not in reads:
        pytest.skip("an undirected graph has no direction rows")
    assert vko.dijkstra_path(G, 0, 2, weight="weight") == [0, 2]
    for _ in range(3):  # rows read before, so the write goes into kept rows
        reads[name]()
    leaf = reads[name]()[2][0][0] if name == "pred" else reads[name]()[0][2][0]
    leaf["weight"] = 100
    assert vko.dijkstra_path(G, 0, 2, weight="weight") == [0, 1, 2]
    assert vko.dijkstra_path_length(G, 0, 2, weight="weight") == 2
    assert G.get_edge_data(0, 2, 0) == {"weight": 100}
