"""copy() rows in copy-walk order, by road: graphs straight from the
constructor (their rows transposed into walk order in one pass), after
removals, with key dicts or rows handed out, after clear_edges, copies of
copies. Each copy is held against the rule (a node's earlier neighbours in node
order first, then its other entries as they stand) and against a rebuild by
hand; the first, second and third copy of one source agree."""
import pickle
import random

import pytest

import quorbel_plexanth._vko as vko

from test_copy_rebuild_model import rebuilt, snapshot

CLASSES = [vko.Graph, vko.DiGraph, vko.MultiGraph, vko.MultiDiGraph]


def pairs(seed, n, m, names=int):
    rng = random.Random(seed)
    out = [(names(rng.randrange(n)), names(rng.randrange(n))) for _ in range(m)]
    return out + out[: m // 4]  # parallel edges for the multigraph classes


def walk_rows(g):
    """The rows a copy of `g` shows, by the rule: for an undirected class each
    node's neighbours before it in node order, ascending, then the rest as they
    stand; for a directed class the successor rows as they stand and each
    predecessor row in node order."""
    pos = {n: i for i, n in enumerate(g)}
    if g.is_directed():
        return {"succ": [list(g.succ[n]) for n in g],
                "pred": [sorted(g.pred[n], key=pos.__getitem__) for n in g]}
    out = []
    for n in g:
        row = list(g.adj[n])
        out.append(sorted((v for v in row if pos[v] < pos[n]), key=pos.__getitem__)
                   + [v for v in row if pos[v] >= pos[n]])
    return {"adj": out}


def shown_rows(g):
    sides = {"succ": g.succ, "pred": g.pred} if g.is_directed() else {"adj": g.adj}
    return {name: [list(side[n]) for n in g] for name, side in sides.items()}


def data_of(g, u, v, key):
    return g[u][v] if key is None else g[u][v][key]


def hand_out_and_write(g):
    # Edge dicts (key dicts for the multigraph classes) taken, held, and
    # written through before the copy (for a key dict, into its first key's
    # data).
    held = []
    for i, (u, v) in enumerate(dict.fromkeys(list(g.edges())[::3])):
        d = g[u][v]
        key = next(iter(d)) if g.is_multigraph() else None
        (d if key is None else d[key])["held"] = i
        held.append((u, v, key, d))
    return held


ROADS = {
    "built from int pairs": lambda cls: cls(pairs(1, 40, 160)),
    "built from str pairs": lambda cls: cls(pairs(2, 30, 120, names=lambda i: f"n{i}")),
    "built with self-loops": lambda cls: cls(pairs(3, 12, 40) + [(i, i) for i in range(0, 12, 3)]),
    "built large": lambda cls: cls(pairs(4, 400, 3000)),
    "node removed after the build": lambda cls: (lambda g: (g.remove_nodes_from([0, 7, 19]), g)[1])(
        cls(pairs(5, 40, 160))),
    "node removed, then re-added": lambda cls: (lambda g: (
        g.remove_node(3), g.add_edges_from([(3, 5), (3, 11), (30, 3)]), g)[2])(cls(pairs(6, 40, 160))),
    "edges removed after the build": lambda cls: (lambda g: (
        g.remove_edges_from(list(g.edges())[::5]), g)[1])(cls(pairs(7, 40, 160))),
    "clear_edges, then edges added": lambda cls: (lambda g: (
        g.clear_edges(), g.add_edges_from(pairs(9, 40, 60)), g)[2])(cls(pairs(8, 40, 160))),
    "copy of a copy": lambda cls: cls(pairs(10, 40, 160)).copy(),
}


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("road", list(ROADS))
@pytest.mark.parametrize("handed_out", [False, True], ids=["", "views-held"])
def test_copy_rows_follow_the_walk(cls, road, handed_out):
    g = ROADS[road](cls)
    held = hand_out_and_write(g) if handed_out else []
    before = snapshot(g)
    want_rows = walk_rows(g)
    want = snapshot(rebuilt(g))
    copies = [g.copy() for _ in range(3)]
    first = pickle.dumps(copies[0])
    for c in copies:
        assert shown_rows(c) == want_rows
        assert snapshot(c) == want
        assert pickle.dumps(c) == first
        assert vko.decision_records(c) == []
    # The source as it was. The copies show what was written through the
    # held dicts, in dicts of their own: the source edited afterwards
    # leaves them as they were.
    assert snapshot(g) == before
    for i, (u, v, key, d) in enumerate(held):
        for c in copies:
            assert c[u][v] is not g[u][v]
            assert data_of(c, u, v, key) is not data_of(g, u, v, key)
            assert data_of(c, u, v, key)["held"] == i
        (d if key is None else d[key])["held"] = "edited"
        assert data_of(g, u, v, key)["held"] == "edited"
        assert all(data_of(c, u, v, key)["held"] == i for c in copies)
    # Copies of the copy keep its rows; a copy edited leaves the others alone.
    assert shown_rows(copies[0].copy()) == want_rows
    n = next(iter(copies[1]))
    copies[1].add_edge(n, "late")
    assert snapshot(copies[2]) == want
    assert shown_rows(g.copy()) == want_rows


# ---- MultiDiGraph: predecessor rows out of walk order ----------------------------

def keyed_rows(g):
    """Both sides of every node's rows with each pair's keys, in row order."""
    return {side: [[(u, list(row[n][u])) for u in row[n]] for n in g] for side, row in (("succ", g.succ), ("pred", g.pred))}


def walk_keyed_rows(g):
    """What a copy shows: successor rows as they stand; each predecessor row
    with its sources in node order, each pair's keys as they stand."""
    pos = {n: i for i, n in enumerate(g)}
    rows = keyed_rows(g)
    rows["pred"] = [[(u, list(g.pred[n][u])) for u in sorted(g.pred[n], key=pos.__getitem__)] for n in g]
    return rows


def arcs_out_of_node_order(seed, names, n=30, m=120):
    """A MultiDiGraph whose nodes come in one order and whose arcs come in
    another: self-loops, parallel arcs with own keys and weights of each kind."""
    rng = random.Random(seed)
    g = vko.MultiDiGraph()
    order = list(range(n))
    rng.shuffle(order)
    g.add_nodes_from(names(i) for i in order)
    for i in range(m):
        u, v = names(rng.randrange(n)), names(rng.randrange(n))
        w = rng.choice([{"w": rng.random()}, {"w": 2}, {"w": True}, {}])
        g.add_edge(u, v, key=rng.choice([None, None, "k", i]), **w)
        if i % 9 == 0:
            g.add_edge(u, u, w=1.5)
    return g


MIXED = [lambda i: i, lambda i: f"s{i}", lambda i: (i, "t"), lambda i: float(i) + 0.5]
OUT_OF_ORDER = {
    "int nodes": lambda: arcs_out_of_node_order(1, int),
    "str nodes": lambda: arcs_out_of_node_order(2, lambda i: f"n{i}"),
    "mixed nodes": lambda: arcs_out_of_node_order(3, lambda i: MIXED[i % 4](i)),
    "nodes and arcs removed": lambda: (lambda g: (
        g.remove_nodes_from([0, 4, 17]), g.remove_edges_from(list(g.edges(keys=True))[::7]), g)[2])(
        arcs_out_of_node_order(4, int)),
    "node removed, then arcs into it again": lambda: (lambda g: (
        g.remove_node(5), g.add_edges_from([(9, 5), (5, 5), (2, 5), (9, 5)]), g)[2])(
        arcs_out_of_node_order(5, int)),
    "large": lambda: arcs_out_of_node_order(6, int, n=2000, m=20000),
}


@pytest.mark.parametrize("road", ["copy", "stochastic copy"])
@pytest.mark.parametrize("shape", list(OUT_OF_ORDER))
def test_multidigraph_copies_order_predecessor_rows_from_the_first(shape, road):
    g = OUT_OF_ORDER[shape]()
    before = keyed_rows(g)
    want = walk_keyed_rows(g)
    assert want["pred"] != before["pred"]  # some row is out of walk order
    make = (lambda: g.copy()) if road == "copy" else (lambda: vko.stochastic_graph_copy_multidigraph(g, "w"))
    # The first copy at a revision builds the rows, the second keeps them,
    # the third is served what was kept; the other road in between.
    copies = [make(), make(), vko.stochastic_graph_copy_multidigraph(g, "w"), g.copy(), make()]
    for c in copies:
        assert list(c) == list(g)
        assert keyed_rows(c) == want
    assert keyed_rows(g) == before
    # A copy of a copy shows the same rows; an edit of one copy leaves the others.
    assert keyed_rows(copies[0].copy()) == want
    copies[1].add_edge(next(iter(g)), "late")
    assert keyed_rows(copies[4]) == want
