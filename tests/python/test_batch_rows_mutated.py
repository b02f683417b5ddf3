"""Edge batches over a list whose rows go away while the batch reads them.

Python code run during a batch walk (a node's __eq__ comparing two objects of
one key, a value's __index__ converting an attribute) may empty the caller's
list, which frees the row being read. The walk must hold the row it reads: the
graph ends as the item-by-item walk leaves it (the current row goes in, the
rest of the list is gone) and the interpreter survives.
"""
import gc

import pytest

import quorbel_plexanth._vko as vko

CLASSES = [vko.Graph, vko.DiGraph, vko.MultiGraph, vko.MultiDiGraph]


class Trigger:
    """Empties `target` the first time it is asked to."""

    def __init__(self):
        self.target = None

    def fire(self):
        if self.target is not None:
            target, self.target = self.target, None
            target.clear()
            gc.collect()


class EqFloat(float):
    trigger = Trigger()

    def __eq__(self, other):
        EqFloat.trigger.fire()
        return float(self) == float(other)

    __hash__ = float.__hash__


class Index:
    trigger = Trigger()

    def __index__(self):
        Index.trigger.fire()
        return 5

    def __repr__(self):
        return "Index()"


def rows_for(shape, n=20):
    """Rows where row 5 meets node 1.5 again through a second, equal object."""
    if shape == "plain":
        rows = [(i, i + 1) for i in range(n)]
        rows[2] = (EqFloat(1.5), 7)
        rows[5] = (EqFloat(1.5), "".join(["x"] * 40))
    elif shape == "attr":
        rows = [(i, i + 1, {"w": i}) for i in range(n)]
        rows[2] = (EqFloat(1.5), 7, {"w": 1})
        rows[5] = (EqFloat(1.5), "".join(["x"] * 40), {"w": 2, "pad": [0] * 40})
    elif shape == "weighted":
        rows = [(i, i + 1, float(i)) for i in range(n)]
        rows[2] = (EqFloat(1.5), 7, 1.0)
        rows[5] = (EqFloat(1.5), "".join(["x"] * 40), 2.25)
    else:  # an attribute value converted through __index__
        rows = [(i, i + 1, {"w": float(i)}) for i in range(n)]
        rows[3] = (3, 4, {"w": Index(), "pad": [1] * 40})
    return rows


def fill(g, shape, rows, how):
    if shape == "weighted":
        g.add_weighted_edges_from(rows if how == "list" else iter(rows))
    else:
        g.add_edges_from(rows if how == "list" else iter(rows))
    return g


def summary(g):
    return (sorted(map(repr, g)), sorted(repr(e) for e in g.edges(data=True)), g.nodes_seq, g.edges_seq)


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize("shape", ["plain", "attr", "weighted", "index"])
def test_list_emptied_during_the_batch(cls, shape):
    results = []
    for how in ("list", "iter"):
        for _ in range(5):  # freed rows get reused: a dangling read shows within a few rounds
            rows = rows_for(shape)
            EqFloat.trigger.target = rows
            Index.trigger.target = rows
            g = fill(cls(), shape, rows, how)
            EqFloat.trigger.target = Index.trigger.target = None
        results.append(summary(g))
    assert results[0] == results[1]


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize("shape", ["plain", "attr", "index"])
def test_constructor_list_emptied_during_the_walk(cls, shape):
    for _ in range(5):
        rows = rows_for(shape)
        EqFloat.trigger.target = rows
        Index.trigger.target = rows
        g = cls(rows)
        EqFloat.trigger.target = Index.trigger.target = None
        assert g.number_of_edges() <= 20
