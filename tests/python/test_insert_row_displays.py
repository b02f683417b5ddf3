"""Per-item edge insertion: the objects a row shows for its neighbours.

A graph read by node index and a graph kept on the key-lookup path (a
repeated add_node of an anchor node between items makes every item the first
after a node change) must show exactly the same objects, by identity, in
every row, node listing and edge listing, whatever the mix of equal-keyed
objects, removals and insertion calls.
"""
import random

import pytest

import quorbel_plexanth._vko as vko


class Tagged(int):
    pass


def fresh_pool(rng):
    """Node objects with many equal-keyed but distinct or differently typed twins."""
    pool = []
    for i in range(12):
        pool.append(int(str(1000 + i)))          # a distinct int object per call
        pool.append(int(str(1000 + i)))
        pool.append("".join(["s", str(i)]))       # distinct equal str objects
        pool.append("".join(["s", str(i)]))
    pool += [0, 1, True, False, 1.0, 0.0, 5, 7.0, Tagged(5), Tagged(1000), Tagged(1003), 1000.0,
             float("nan"), float("nan"), (1, 2), (True, 2)]
    rng.shuffle(pool)
    return pool


def shown(g):
    rows = [(n, [(k, type(k)) for k in g[n]]) for n in g]
    return rows, list(g.edges(data=True))


def same_objects(a, b):
    assert len(a) == len(b)
    for x, y in zip(a, b):
        if isinstance(x, (tuple, list)):
            assert isinstance(y, type(x))
            same_objects(x, y)
        elif isinstance(x, dict):
            assert x == y
        else:
            assert x is y


def apply(g, op, anchor_touch):
    kind, args = op
    if anchor_touch:
        g.add_node("anchor")
    if kind == "add_edge":
        g.add_edge(*args)
    elif kind == "add_edge_attr":
        g.add_edge(args[0], args[1], w=args[2])
    elif kind == "weighted":
        g.add_weighted_edges_from(args)
    elif kind == "weighted_named":
        g.add_weighted_edges_from(args, weight="cost")
    elif kind == "remove_node":
        if args in g:
            g.remove_node(args)
    elif kind == "remove_edge":
        if g.has_edge(*args):
            g.remove_edge(*args)
    elif kind == "add_node":
        g.add_node(args)


def random_ops(rng, pool, count):
    ops = []
    for _ in range(count):
        r = rng.random()
        u, v = rng.choice(pool), rng.choice(pool)
        if rng.random() < 0.05:
            v = u  # self-loop
        if r < 0.45:
            ops.append(("add_edge", (u, v)))
        elif r < 0.6:
            ops.append(("add_edge_attr", (u, v, rng.random())))
        elif r < 0.75:
            ops.append(("weighted", [(rng.choice(pool), rng.choice(pool), rng.random()) for _ in range(8)]))
        elif r < 0.8:
            ops.append(("weighted_named", [(rng.choice(pool), rng.choice(pool), i) for i in range(4)]))
        elif r < 0.88:
            ops.append(("remove_node", u))
        elif r < 0.95:
            ops.append(("remove_edge", (u, v)))
        else:
            ops.append(("add_node", u))
    return ops


@pytest.mark.parametrize("cls", [vko.Graph, vko.DiGraph])
@pytest.mark.parametrize("seed", range(6))
@pytest.mark.parametrize("start", ["empty", "int_pairs", "mixed_pairs"])
def test_row_displays_match_the_key_lookup_path(cls, seed, start):
    rng = random.Random(seed)
    pool = fresh_pool(rng)
    ops = random_ops(rng, pool, 300)
    graphs = []
    for touch in (False, True):
        if start == "empty":
            g = cls()
        elif start == "int_pairs":
            g = cls([(i, i + 1) for i in range(20)])
        else:
            g = cls([(pool[i], pool[i + 1]) for i in range(0, 20, 2)])
        g.add_node("anchor")
        for op in ops:
            apply(g, op, touch)
        graphs.append(g)
    fast, slow = graphs
    same_objects(list(fast), list(slow))
    fr, fe = shown(fast)
    sr, se = shown(slow)
    same_objects(fr, sr)
    same_objects(fe, se)
