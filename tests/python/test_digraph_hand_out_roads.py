"""DiGraph hands out one live dict per arc, whichever road first reaches it:
G[u][v], get_edge_data, the succ / pred / adj views and their row items, the
row dicts behind successors() and the predecessor iterator, the all-data
listings. Seeded runs mix those hand-outs (each road may be the first one)
with writes into handed-out dicts, insertions, removals, copies and pickles,
and check the graph against a plain dict-of-dicts model after every step:
identity across roads, the weighted sums and degrees that read the dicts,
and what copies and pickles carry."""
import gc
import pickle
import random
import sys

import pytest

import quorbel_plexanth as vko

NAMES = {"int": lambda i: i, "str": lambda i: f"n{i}", "mixed": lambda i: i if i % 3 else f"n{i}"}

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


def weighted_out(model, nodes):
    return [sum(d.get("w", 1) for (a, _), d in model.items() if a == n) for n in nodes]


def weighted_in(model, nodes):
    return [sum(d.get("w", 1) for (_, b), d in model.items() if b == n) for n in nodes]


def check(G, model, held):
    nodes = list(G)
    assert sorted(map(repr, G.edges)) == sorted(repr(k) for k in model)
    for (u, v), d in held.items():
        assert d == model[(u, v)]
        for road in ("item", "pred", "get_edge_data"):
            assert ROADS[road](G, u, v) is d
    assert {(u, v): d for u, v, d in G.edges(data=True)} == model
    assert G._native_weighted_out_degree_values("w") == weighted_out(model, nodes)
    assert G._native_weighted_in_degree_values("w") == weighted_in(model, nodes)
    assert G.size("w") == sum(d.get("w", 1) for d in model.values())
    assert dict(((u, v), x) for u, v, x in G.edges(data="w", default=None)) == {
        k: d.get("w") for k, d in model.items()}
    assert list(G.out_degree) == [(n, sum(1 for a, _ in model if a == n)) for n in nodes]


def copies_agree(G, model, held):
    for H in (G.copy(), pickle.loads(pickle.dumps(G)), G.subgraph(list(G)).copy()):
        assert {(u, v): d for u, v, d in H.edges(data=True)} == model
        assert list(H) == list(G)
        assert list(H.edges) == list(G.edges)
        for (u, v), d in held.items():
            assert H[u][v] is not d


def run(seed, name, steps=300, nodes=14):
    rng = random.Random(seed)
    G = vko.DiGraph()
    model = {}  # (u, v) -> the arc's attributes
    held = {}  # (u, v) -> the dict handed out for a live arc
    iters = []  # (row dict iterator, its node, successors?) made before later changes
    roads = sorted(ROADS)
    for step in range(steps):
        op = rng.random()
        u, v = name(rng.randrange(nodes)), name(rng.randrange(nodes))
        if op < 0.22:
            w = rng.randrange(9)
            G.add_edge(u, v, w=w)
            model.setdefault((u, v), {})["w"] = w
        elif op < 0.27:
            batch = [(name(rng.randrange(nodes)), name(rng.randrange(nodes)), {"w": step}) for _ in range(3)]
            G.add_edges_from(batch)
            for a, b, attrs in batch:
                model.setdefault((a, b), {}).update(attrs)
        elif op < 0.32 and u in G:
            G.remove_node(u)
            for key in [k for k in model if u in k]:
                del model[key]
                held.pop(key, None)
        elif op < 0.36 and (u, v) in model:
            G.remove_edge(u, v)
            del model[(u, v)]
            held.pop((u, v), None)
        elif op < 0.7 and model:
            key = rng.choice(sorted(model, key=repr))
            d = ROADS[rng.choice(roads)](G, *key)
            if key in held:
                assert d is held[key]
            held[key] = d
            r = rng.random()
            if r < 0.3:
                d["w"] = step
                model[key]["w"] = step
            elif r < 0.45:
                d[f"a{step % 2}"] = step
                model[key][f"a{step % 2}"] = step
            elif r < 0.5 and "w" in d:
                del d["w"]
                del model[key]["w"]
        elif op < 0.8 and u in G:
            # Row dicts first asked for by an iterator over their keys.
            succ = rng.random() < 0.5
            it = G.successors(u) if succ else iter(G.pred[u])
            want = [b for a, b in model if a == u] if succ else [a for a, b in model if b == u]
            assert sorted(map(repr, it)) == sorted(map(repr, want))
        elif op < 0.85:
            copies_agree(G, model, held)
        elif op < 0.86:
            G.clear_edges()
            model.clear()
            held.clear()
        elif op < 0.9:
            G = G.copy()
            held = {}
        check(G, model, held)
    return G, model


@pytest.mark.parametrize("name", sorted(NAMES))
@pytest.mark.parametrize("seed", range(6))
def test_hand_outs_through_every_road_follow_the_model(seed, name):
    run(seed, NAMES[name])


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
