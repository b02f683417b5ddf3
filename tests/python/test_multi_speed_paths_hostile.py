"""Hostile inputs on the multigraph constructor stages and the MultiDiGraph
listing paths: user code run while rows are read, weight names of str
subclasses, references of the objects a listing hands out."""
import gc
import sys

import pytest

from quorbel_plexanth import _vko

MG = _vko.MultiGraph
MDG = _vko.MultiDiGraph


class CountingName(str):
    """A weight name whose hashing is seen."""

    calls = 0

    def __hash__(self):
        CountingName.calls += 1
        return str.__hash__(self)


class RaisingName(str):
    def __hash__(self):
        raise RuntimeError("no hash")


def graph_with_empty_live_dicts():
    G = MDG([(1, 2), (2, 3), (1, 2)])
    assert all(d == {} for *_, d in G.edges(data=True))  # hands out (and keeps) empty live dicts
    return G


@pytest.mark.parametrize(
    "method", ["_native_weighted_degree", "_native_weighted_in_degree", "_native_weighted_out_degree"]
)
def test_weight_name_of_a_str_subclass_is_looked_up_in_every_live_dict(method):
    G = graph_with_empty_live_dicts()
    plain = getattr(G, method)("w")
    CountingName.calls = 0
    assert getattr(G, method)(CountingName("w")) == plain
    # One lookup per live dict, empty ones included: the name's own hash runs.
    assert CountingName.calls == G.number_of_edges()
    assert getattr(G, method)(RaisingName("w")) == plain
