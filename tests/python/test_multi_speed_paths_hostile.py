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


# A finalizer that empties the row list whenever the collector runs, re-armed
# by each run; with the collector's threshold at 1 it runs at nearly every
# container allocation inside the constructor. Freed memory is poisoned
# (PYTHONMALLOC=debug) so that an object used after its list let go of it
# shows up.
EMPTYING_FINALIZER = r"""
import gc, sys
from quorbel_plexanth import _vko
cls = getattr(_vko, sys.argv[1])
start = int(sys.argv[2])
fired = [0]
rows = None
class Bomb:
    def __init__(self):
        self.me = self
    def __del__(self):
        fired[0] += 1
        if rows is not None and fired[0] >= start:
            rows.clear()
        if fired[0] < 1000:
            Bomb()
n = 30
rows = [(10**6 + i, 10**6 + i + 1, "key_%d_" % i + "q" * (i % 7)) for i in range(n)]
if sys.argv[3] == "data":
    rows = [r + ({"w": i},) for i, r in enumerate(rows)]
# Equal objects of its own: nothing here keeps the rows' objects alive.
expected = [(10**6 + i, 10**6 + i + 1, "key_%d_" % i + "q" * (i % 7)) for i in range(n)]
Bomb()
gc.set_threshold(1, 1, 1)
G = cls(rows)
gc.set_threshold(700, 10, 10)
fired[0] = 10**6
junk = ["x" * 20 + str(i) for i in range(1000)]
got = sorted(G.edges(keys=True))
assert got == sorted(expected[: len(got)]), got
print(len(got))
"""


@pytest.mark.parametrize("cls", ["MultiGraph", "MultiDiGraph"])
@pytest.mark.parametrize("shape", ["keys", "data"])
def test_constructor_keeps_key_objects_of_a_list_emptied_by_a_finalizer(cls, shape):
    import os
    import subprocess

    env = dict(os.environ, PYTHONMALLOC="debug")
    for start in (1, 2, 3, 4, 5, 6, 8, 12):
        done = subprocess.run(
            [sys.executable, "-c", EMPTYING_FINALIZER, cls, str(start), shape],
            env=env, capture_output=True, text=True, timeout=60,
        )
        assert done.returncode == 0, (start, done.returncode, done.stderr[-2000:])
