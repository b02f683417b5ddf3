"""Batch construction and batch adders of MultiGraph against the per-edge path."""

import random

import pytest

from quorbel_plexanth import _vko

M = _vko.MultiGraph


def rows_of(kind, seed, count=60):
    rng = random.Random(seed)
    ints = list(range(12))
    pool = {
        "int": ints,
        "str": [f"n{i}" for i in range(12)],
        "mixed": ints[:6] + ["a", "b", (1, 2), 2.5],
    }.get(kind, ints)
    rows = []
    for i in range(count):
        u, v = rng.choice(pool), rng.choice(pool)
        if kind == "keyed":
            rows.append((u, v, rng.choice(["k0", "k1", "x"])))
        elif kind == "keyed_data":
            key = rng.choice(["k0", "k1"])
            rows.append((u, v, key, {"w": rng.randint(0, 4)}) if rng.random() < 0.5 else (u, v, key))
        elif kind == "keyed_mixed":
            r = rng.random()
            rows.append((u, v, "k") if r < 0.3 else (u, v, "k", {"i": i}) if r < 0.5 else (u, v))
        else:
            rows.append((u, v))
    return rows


def per_edge(rows):
    G = M()
    for row in rows:
        if len(row) == 2:
            G.add_edge(*row)
        elif len(row) == 3 and isinstance(row[2], dict):
            G.add_edge(row[0], row[1], **row[2])
        elif len(row) == 3:
            G.add_edge(*row)
        else:
            G.add_edge(row[0], row[1], row[2], **row[3])
    return G


def snapshot(G):
    edges = G._native_edge_view_list(True, True, None)
    return (
        [(n, type(n)) for n in G],
        [(u, v, k, type(k), d) for u, v, k, d in edges],
        {n: G.neighbors(n) for n in G},
        G.number_of_edges(),
    )


KINDS = ["int", "str", "mixed", "keyed", "keyed_data", "keyed_mixed"]


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("seed", range(4))
def test_constructor_matches_per_edge(kind, seed):
    rows = rows_of(kind, seed)
    assert snapshot(M(rows)) == snapshot(per_edge(rows))
    assert snapshot(M(tuple(rows))) == snapshot(per_edge(rows))


def test_constructor_batch_counters_and_lazy_dicts():
    rows = [(0, 1, "a"), (0, 1), (1, 0, "a", {"w": 1}), (2, 3)] * 3
    G = M(rows)
    assert (G.nodes_seq, G.edges_seq) == (1, 1)
    kd = G.get_edge_data(0, 1)
    assert kd == {"a": {"w": 1}, 1: {}, 2: {}, 3: {}}
    # a live dict made on request is the one every later read returns
    assert G.get_edge_data(0, 1, 1) is G.get_edge_data(0, 1, 1)
    G.get_edge_data(0, 1, 1)["c"] = 2
    assert G.get_edge_data(1, 0) == {"a": {"w": 1}, 1: {"c": 2}, 2: {}, 3: {}}
