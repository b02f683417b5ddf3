"""A float written over an equal one of the other sign (0.0 over -0.0 and back)
reaches the store, and whatever was kept from the store before (results kept
by its revision, copies) shows the new sign, for the four classes."""
import math

import pytest

from quorbel_plexanth import _vko as vko

CLASSES = [vko.Graph, vko.DiGraph, vko.MultiGraph, vko.MultiDiGraph]
SIGNS = [(-0.0, 0.0), (0.0, -0.0)]


def edge_dict(G):
    return G[1][2][0] if G.is_multigraph() else G[1][2]


def add(G, value):
    """add_node and add_edge with the attribute (the multigraph classes on key 0)."""
    G.add_node(1, w=value)
    if G.is_multigraph():
        G.add_edge(1, 2, key=0, weight=value)
    else:
        G.add_edge(1, 2, weight=value)


def store_reads(G):
    """What the store holds, read by helpers that keep their results by its revision."""
    out = [vko.get_node_attributes_accel(G, "w"), vko.get_edge_attributes_accel(G, "weight")]
    if not G.is_directed():
        out.append(math.copysign(1.0, vko.floyd_warshall(G, weight="weight")[1][2]))
    return out


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize("first, second", SIGNS)
def test_add_node_and_add_edge_write_the_other_sign(cls, first, second):
    G = cls()
    add(G, first)
    kept = store_reads(G)
    add(G, second)
    fresh = cls()
    add(fresh, second)
    assert store_reads(G) == store_reads(fresh) != kept
    assert math.copysign(1.0, G.nodes[1]["w"]) == math.copysign(1.0, second)
    assert math.copysign(1.0, edge_dict(G)["weight"]) == math.copysign(1.0, second)


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize("first, second", SIGNS)
def test_live_dict_writes_of_the_other_sign_reach_copies_and_the_store(cls, first, second):
    G = cls()
    add(G, first)
    G.nodes[1]["w"] = second
    edge_dict(G)["weight"] = second
    H = G.copy()
    assert math.copysign(1.0, H.nodes[1]["w"]) == math.copysign(1.0, second)
    assert math.copysign(1.0, edge_dict(H)["weight"]) == math.copysign(1.0, second)
    G._vko_sync_attrs_to_inner()
    fresh = cls()
    add(fresh, second)
    assert store_reads(G) == store_reads(fresh)


@pytest.mark.parametrize("cls", CLASSES)
def test_writes_of_the_same_bits_keep_kept_results(cls):
    # An unchanged write leaves the revision, so the kept result is served again.
    G = cls()
    add(G, -0.0)
    kept = store_reads(G)
    add(G, -0.0)
    assert store_reads(G) == kept
