"""DiGraph's live arc dicts against a plain dict model, through seeded random
runs of removals (which move every later node down one position), re-adds,
batches, clear_edges, hand-outs by every road that gives an arc's dict (each
may be the first one: G[u][v], get_edge_data, the succ / pred / adj views and
their row items, the row dicts, the all-data listings), row dicts first asked
for by iterators over their keys, and edits of dicts handed out earlier. A
dict handed out stays the arc's dict (the same object, with every edit) until
the arc goes; the weighted sums read the edits; copies and pickles carry the
edits and keep dicts of their own."""
import gc
import pickle
import random

import pytest

import quorbel_plexanth as vko

NAMES = {"int": lambda i: i, "str": lambda i: f"n{i}", "mixed": lambda i: i if i % 2 else f"n{i}"}

# Each road gives the live dict of the arc u -> v.
ROADS = {
    "item": lambda G, u, v: G[u][v],
    "get_edge_data": lambda G, u, v: G.get_edge_data(u, v),
    "succ": lambda G, u, v: G.succ[u][v],
    "pred": lambda G, u, v: G.pred[v][u],
    "adj": lambda G, u, v: G.adj[u][v],
    "row_items": lambda G, u, v: dict(G[u].items())[v],
    "pred_values": lambda G, u, v: dict(zip(G.pred[v], G.pred[v].values()))[u],
    "succ_row_dict": lambda G, u, v: G._native_successor_row_dict(u)[v],
    "pred_row_dict": lambda G, u, v: G._native_predecessor_row_dict(v)[u],
    "edges_data": lambda G, u, v: {(a, b): d for a, b, d in G.edges(data=True)}[(u, v)],
    "native_out": lambda G, u, v: {(a, b): d for a, b, d in G._native_edges_with_data()}[(u, v)],
    "native_in": lambda G, u, v: {(a, b): d for a, b, d in G._native_in_edges_with_data()}[(u, v)],
    "adjacency": lambda G, u, v: G._native_adjacency_dict()[u][v],
}


def weighted(model, nodes, end):
    return [sum(d.get("w", 1) for k, d in model.items() if k[end] == n) for n in nodes]


def check(G, model, held):
    assert sorted(map(repr, G.edges)) == sorted(repr((u, v)) for u, v in model)
    for (u, v), d in held.items():
        for road in ("item", "pred", "get_edge_data"):
            assert ROADS[road](G, u, v) is d
        assert d == model[(u, v)]
    listed = {(u, v): d for u, v, d in G.edges(data=True)}
    assert listed == model
    for key, d in held.items():
        assert listed[key] is d
    nodes = list(G)
    assert G._native_weighted_out_degree_values("w") == weighted(model, nodes, 0)
    assert G._native_weighted_in_degree_values("w") == weighted(model, nodes, 1)
    assert G.size("w") == sum(d.get("w", 1) for d in model.values())
    assert {(u, v): x for u, v, x in G.edges(data="w", default=None)} == {k: d.get("w") for k, d in model.items()}


def absorbed(G):
    H = vko.DiGraph()
    H._vko_absorb_copy(G)
    return H


def copies_agree(G, model):
    for H in (G.copy(), pickle.loads(pickle.dumps(G)), absorbed(G), G.subgraph(list(G)).copy()):
        assert {(u, v): d for u, v, d in H.edges(data=True)} == model
        for (u, v), d in model.items():
            assert H[u][v] is not G[u][v]


def run(seed, name, steps=400, nodes=24):
    rng = random.Random(seed)
    G = vko.DiGraph()
    model = {}  # (u, v) -> the arc's attributes
    held = {}  # (u, v) -> a dict handed out for a live arc
    present = set()
    roads = sorted(ROADS)
    for step in range(steps):
        op = rng.random()
        u, v = name(rng.randrange(nodes)), name(rng.randrange(nodes))
        if op < 0.3:
            w = rng.randrange(100)
            G.add_edge(u, v, w=w)
            model.setdefault((u, v), {})["w"] = w
            present |= {u, v}
        elif op < 0.45 and present:
            n = rng.choice(sorted(present, key=repr))
            G.remove_node(n)
            present.discard(n)
            for key in [k for k in model if n in k]:
                del model[key]
                held.pop(key, None)
        elif op < 0.5:
            G.add_node(u)
            present.add(u)
        elif op < 0.55 and (u, v) in model:
            G.remove_edge(u, v)
            del model[(u, v)]
            held.pop((u, v), None)
        elif op < 0.75 and model:
            key = rng.choice(sorted(model, key=repr))
            d = ROADS[rng.choice(roads)](G, *key)
            if key in held:
                assert d is held[key]
            held[key] = d
            if rng.random() < 0.5:
                d[f"a{step % 3}"] = step
                model[key][f"a{step % 3}"] = step
        elif op < 0.8:
            listed = list(G.edges(data=True))
            for a, b, d in listed:
                if (a, b) in held:
                    assert d is held[(a, b)]
                held[(a, b)] = d
        elif op < 0.85 and held:
            key = rng.choice(sorted(held, key=repr))
            held[key]["e"] = step
            model[key]["e"] = step
        elif op < 0.88 and present:
            gone = rng.sample(sorted(present, key=repr), min(3, len(present)))
            G.remove_nodes_from(gone)
            present -= set(gone)
            for key in [k for k in model if k[0] in gone or k[1] in gone]:
                del model[key]
                held.pop(key, None)
        elif op < 0.9:
            batch = [(name(rng.randrange(nodes)), name(rng.randrange(nodes)), {"w": step}) for _ in range(3)]
            G.add_edges_from(batch)
            for a, b, attrs in batch:
                model.setdefault((a, b), {}).update(attrs)
                present |= {a, b}
        elif op < 0.93 and u in present:
            # A row dict first asked for by an iterator over its keys.
            succ = rng.random() < 0.5
            keys = G.successors(u) if succ else iter(G.pred[u])
            want = [b for a, b in model if a == u] if succ else [a for a, b in model if b == u]
            assert sorted(map(repr, keys)) == sorted(map(repr, want))
        elif op < 0.94:
            G.clear_edges()
            model.clear()
            held.clear()
        elif op < 0.95:
            G = G.copy()
            held.clear()
        if step % 50 == 49:
            check(G, model, held)
            copies_agree(G, model)
    check(G, model, held)
    copies_agree(G, model)
    return G


@pytest.mark.parametrize("seed", range(6))
@pytest.mark.parametrize("kind", sorted(NAMES))
def test_live_arc_dicts_follow_the_model(seed, kind):
    run(seed, NAMES[kind])


def test_dict_of_a_node_readded_at_another_position_is_new():
    G = vko.DiGraph([(0, 1), (1, 2), (2, 0)])
    old = G[2][0]
    old["x"] = 1
    G.remove_node(0)
    G.add_edge(2, 0)  # node 0 comes back last
    assert G[2][0] is not old and G[2][0] == {}
    assert G[1][2] is G.get_edge_data(1, 2)
    d = G[1][2]
    G.remove_node(1)  # 2 moves down; its new arcs are found under its new position
    G.add_edge(2, 5, y=2)
    assert G[2][5] == {"y": 2} and G[2][0] == {}
    assert all(x is not d for _, _, x in G.edges(data=True))


@pytest.mark.parametrize("first", sorted(ROADS))
def test_first_road_gives_the_dict_every_other_road_gives(first):
    # A fresh graph (no arc dict handed out yet): whatever road comes first,
    # every road then answers that very dict, and a write through it reaches
    # the weighted sums, copies and pickles.
    G = vko.DiGraph([(i, (i * 7 + 3) % 40, {"w": i}) for i in range(40)])
    u, v = 5, (5 * 7 + 3) % 40
    d = ROADS[first](G, u, v)
    assert d == {"w": 5}
    for road, get in ROADS.items():
        assert get(G, u, v) is d, road
    d["w"] = 100
    assert G.size("w") == sum(range(40)) - 5 + 100
    assert G._native_weighted_out_degree_values("w")[list(G).index(u)] == 100
    for H in (G.copy(), pickle.loads(pickle.dumps(G))):
        assert H[u][v] == {"w": 100} and H[u][v] is not d


@pytest.mark.parametrize("first", sorted(ROADS))
def test_memory_error_on_a_first_hand_out_leaves_one_dict_per_arc(first):
    # Running out of memory anywhere inside a first hand-out either hands out
    # nothing or leaves the graph as if it had succeeded: afterwards every
    # road still agrees on one dict per arc, and it equals the stored one.
    testcapi = pytest.importorskip("_testcapi")
    edges = [(i, (i * 7 + 3) % 40, {"w": i}) for i in range(40)]
    u, v = 5, (5 * 7 + 3) % 40
    failed = 0
    for start in (0, 1, 2, 4, 8, 16, 32, 64, 128):
        G = vko.DiGraph(edges)
        gc.collect()
        testcapi.set_nomemory(start, 0)
        try:
            d = ROADS[first](G, u, v)
        except MemoryError:
            d = None
            failed += 1
        finally:
            testcapi.remove_mem_hooks()
        got = ROADS["item"](G, u, v)
        if d is not None:
            assert got is d
        for road, get in ROADS.items():
            assert get(G, u, v) is got, road
        assert {(a, b): x for a, b, x in G.edges(data=True)} == {(a, b): x for a, b, x in edges}
        assert list(G.successors(u)) == [v]
    assert failed >= 1


@pytest.mark.parametrize("u,v,default,want", [
    (1, 2, None, "dict"),
    (True, 2.0, None, "dict"),  # one canonical key with 1 and 2
    ("s", 1, None, "dict"),
    (2, 1, None, None),  # the reversed arc is no arc
    (1, 9, 0, 0),
    (9, 1, "d", "d"),
    (9, [1], None, TypeError),  # both endpoints are hashed first
    ([1], 2, None, TypeError),
])
def test_get_edge_data_by_index_answers_as_by_name(u, v, default, want):
    G = vko.DiGraph([(1, 2, {"w": 1}), ("s", 1, {"w": 2}), (2, 3)])
    if want is TypeError:
        with pytest.raises(TypeError):
            G.get_edge_data(u, v, default)
        return
    for _ in range(2):  # the first hand-out, then the index-keyed cache
        got = G.get_edge_data(u, v, default)
        if want == "dict":
            assert got is G[u][v] and got is G.pred[v][u]
        else:
            assert got == want
    G.add_node("new")  # node indices stand, their cache entries do not
    if want == "dict":
        assert G.get_edge_data(u, v) is G[u][v]
