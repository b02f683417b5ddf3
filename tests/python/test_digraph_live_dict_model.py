"""DiGraph's live arc dicts against a plain dict model, through seeded random
runs of removals (which move every later node down one position), re-adds,
hand-outs by G[u][v], get_edge_data and the all-data listing, and edits of
dicts handed out earlier. A dict handed out stays the arc's dict (the same
object, with every edit) until the arc goes; copies and pickles carry the
edits and keep dicts of their own."""
import pickle
import random

import pytest

import quorbel_plexanth as vko

NAMES = {"int": lambda i: i, "str": lambda i: f"n{i}", "mixed": lambda i: i if i % 2 else f"n{i}"}


def check(G, model, held):
    assert sorted(map(repr, G.edges)) == sorted(repr((u, v)) for u, v in model)
    for (u, v), d in held.items():
        assert G[u][v] is d
        assert d == model[(u, v)]
    listed = {(u, v): d for u, v, d in G.edges(data=True)}
    assert listed == model
    for key, d in held.items():
        assert listed[key] is d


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
            d = G[key[0]][key[1]] if rng.random() < 0.5 else G.get_edge_data(*key)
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
        if step % 50 == 49:
            check(G, model, held)
            copies_agree(G, model)
    check(G, model, held)
    copies_agree(G, model)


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
