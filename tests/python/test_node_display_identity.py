"""Node display objects through seeded random operations on all four classes:
a node shows as the very object under which it first entered, whatever equal
object (1 / 1.0 / True, a fresh copy of an int or str) names it later, until it
is removed. A dict keeps the same rule and is the model: node order and the
identity of every node object are compared after each step. Adds one by one
and in batches, removals, clear, copy, pickling and relabelling."""
import pickle
import random

import pytest

import quorbel_plexanth._vko as vko

CLASSES = [vko.Graph, vko.DiGraph, vko.MultiGraph, vko.MultiDiGraph]
# Values whose canonical keys the store reads; fresh objects of each are made
# per use (ints past the small-int cache, strs built at run time), so that
# identity tells first and later objects apart. 1, 1.0 and True name one node,
# as 2 and 2.0 do.
VALUES = [1000, 1001, 2**70, -7, 1, 1.0, True, 2, 2.0, 0, False,
          "a", "node-number-0001", "é", "", (1, 2), (1, "x"), 3.5]


def fresh(v):
    if isinstance(v, bool):
        return v
    if isinstance(v, int):
        return int(str(v))
    if isinstance(v, float):
        return float(repr(v))
    if isinstance(v, str):
        return "".join(list(v))
    return tuple(list(v))


def check(g, model):
    nodes = list(g.nodes)
    assert len(nodes) == len(g) == len(model)
    for got, want in zip(nodes, model.values()):
        assert got is want, (got, want)
    for key in model:
        assert fresh(key) in g


def relabelled(g, model, rng):
    if not hasattr(g, "_native_relabel_copy") or not model:
        return g, model
    pick = rng.sample(list(model), min(3, len(model)))
    mapping = {x: ("relabelled", fresh(x), rng.randrange(10**6)) for x in pick}
    h = g._native_relabel_copy(mapping)
    if h is None:  # left to the Python layer
        return g, model
    return h, {mapping.get(k, k): mapping[k] if k in mapping else v for k, v in model.items()}


# listed: the nodes are listed after every step (the listing's dict is then
# kept up to date step by step), else only at the end (it is built at once
# from a display map that removals have put out of node order).
@pytest.mark.parametrize("listed", [True, False], ids=["listed", "unlisted"])
@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("seed", range(6))
def test_node_objects_follow_a_dict_model(cls, seed, listed):
    rng = random.Random(seed)
    g, model = cls(), {}

    def draw():
        return fresh(rng.choice(VALUES))

    def enter(x):
        model.setdefault(x, x)

    for _ in range(150):
        op = rng.randrange(20)
        if op < 4:
            x = draw()
            g.add_node(x)
            enter(x)
        elif op < 8:
            u, v = draw(), draw()
            g.add_edge(u, v)
            enter(u)
            enter(v)
        elif op < 10:
            xs = [draw() for _ in range(rng.randrange(6))]
            g.add_nodes_from(xs)
            for x in xs:  # a pair stands for (node, attributes)
                enter(x[0] if isinstance(x, tuple) and len(x) == 2 else x)
        elif op < 12:
            pairs = [(draw(), draw()) for _ in range(rng.randrange(8))]
            g.add_edges_from(pairs)
            for u, v in pairs:
                enter(u)
                enter(v)
        elif op < 14:
            x = draw()
            if x in model:
                g.remove_node(x)
                del model[x]
        elif op == 14:
            xs = [draw() for _ in range(rng.randrange(5))]
            g.remove_nodes_from(xs)
            for x in xs:
                model.pop(x, None)
        elif op == 15:
            g = g.copy()
        elif op == 16 and listed:  # (the unpickled objects are known by listing them)
            before = [(type(n), n) for n in g.nodes]
            g = pickle.loads(pickle.dumps(g))
            assert [(type(n), n) for n in g.nodes] == before
            model = {n: n for n in g.nodes}
        elif op == 17:
            g, model = relabelled(g, model, rng)
        elif op == 18 and rng.random() < 0.2:
            g.clear()
            model.clear()
        elif op == 19 and not model:
            xs = range(rng.randrange(1, 6))
            g.add_nodes_from(xs)
            for x in xs:
                enter(x)
        if listed:
            check(g, model)
    check(g, model)
