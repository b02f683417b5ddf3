"""DiGraph.add_weighted_edges_from answers alike for every kind of input.

Each (u, v, w) item goes through add_edge with the one-entry dict {weight: w},
whether the items come as a list, a tuple or a generator. The same items go
into graphs prepared alike, once per input form; everything a caller can see
must match the generator's graph: node order and display objects, successor
and predecessor rows, edge data with the caller's weight objects themselves
(by identity), counters, decision records, the error of a failing item and
the pickled bytes.
"""
import pickle
import random
import re

import pytest

import quorbel_plexanth._vko as vko
from graph_helpers import Boxed, refusing_self_loops


class Heavy:
    """A weight the store cannot keep as it is."""

    def __repr__(self):
        return "Heavy()"


def weight_of(kind, rng, i):
    if kind == "float":
        return rng.random() + i  # a new float object per item
    if kind == "int":
        return int(str(rng.randrange(-3, 3) * 10**6 + i))
    if kind == "bool":
        return rng.random() < 0.5
    if kind == "str":
        return "".join(["w", str(i)])
    if kind == "object":
        return Heavy()
    return weight_of(rng.choice(["float", "int", "bool", "str", "object"]), rng, i)


def node_of(kind, i):
    if kind == "int":
        return int(str(i + 1000))  # fresh ints outside the small-int cache
    if kind == "str":
        return "".join(["n", str(i)])
    r = i % 4  # mixed: 2.0 names the int node 2
    return (int(str(i)), float(i - 1), (i, "t"), Boxed(i // 4))[r]


def items(nodes, weights, seed, n=12, m=40):
    rng = random.Random(seed)
    out = []
    for i in range(m):
        a = rng.randrange(n)
        b = a if rng.random() < 0.1 else rng.randrange(n)  # self-loops
        out.append((node_of(nodes, a), node_of(nodes, b), weight_of(weights, rng, i)))
    out += [(u, v, weight_of(weights, rng, 100 + i)) for i, (u, v, _) in enumerate(rng.sample(out, 8))]
    return out


def start_graph(start, shown):
    """A graph to add to; `shown` are the node objects (and values) it holds already."""
    g = vko.DiGraph()
    if start in ("built", "live", "restored"):
        # Arcs the items meet again, with names before and after the weight's.
        for i in range(0, 10, 2):
            (u, listed), (v, _) = shown[i], shown[i + 1]
            g.add_edge(u, v, a=1, zz=listed)
            g.add_edge(v, u, weight=0.25)
        if start == "live":
            for u, v in list(g.edges()):
                g[u][v]["seen"] = 1
        if start == "restored":  # no live dicts: the arcs' data lives in the store only
            out = vko.DiGraph()
            out.__setstate__(g.__getstate__())
            g = out
    if start == "refusing":
        g = refusing_self_loops(g)
    vko.drain_decision_records(g)
    return g


def pickled(g):
    """The pickled bytes without the records' clock readings."""
    return re.sub(rb'"ts_unix_ms":[0-9]+', b"", pickle.dumps(g))


def seen(g, weight):
    """What a caller sees, with identities where the graph holds caller objects."""
    out = {
        "counters": (g.nodes_seq, g.edges_seq),
        "records": [{k: v for k, v in r.items() if k != "ts_unix_ms"} for r in vko.decision_records(g)],
        "pickled": pickled(g),
    }
    nodes = list(g)
    out["nodes"] = [(repr(n), id(n)) for n in nodes]
    out["edges"] = [(id(u), id(v), [(k, type(x), repr(x)) for k, x in d.items()], id(d.get(weight)))
                    for u, v, d in g.edges(data=True)]
    for side in ("succ", "pred"):
        rows = getattr(g, side)
        out[side] = [(id(n), [(id(k), list(d.items())) for k, d in rows[n].items()]) for n in nodes]
    return out


def run(g, form, triples, weight):
    data = {"list": list, "tuple": tuple, "generator": lambda t: (x for x in t)}[form](triples)
    try:
        g.add_weighted_edges_from(data, **({} if weight is None else {"weight": weight}))
    except Exception as e:
        return type(e), str(e)
    return None


FAULTS = {
    "none": None,
    "None node": (None, 3, 1.5),
    "unhashable node": (3, [4], 1.5),
    "two values": (3, 4),
    "four values": (3, 4, 5, 6),
    "self-loop refused": "loop",
}


@pytest.mark.parametrize("form", ["list", "tuple"])
@pytest.mark.parametrize("nodes, weights, start, fault, weight", [
    ("int", "float", "empty", "none", None),
    ("int", "int", "built", "none", "weight"),
    ("str", "bool", "live", "none", "zz"),
    ("str", "str", "restored", "none", "a"),
    ("str", "int", "empty", "none", "zz"),
    ("int", "bool", "empty", "none", "w"),
    ("mixed", "object", "empty", "none", "cost"),
    ("mixed", "any", "restored", "none", None),
    ("int", "any", "built", "None node", None),
    ("str", "float", "restored", "unhashable node", "w"),
    ("mixed", "float", "empty", "two values", None),
    ("int", "str", "live", "four values", None),
    ("int", "float", "refusing", "self-loop refused", None),
    ("mixed", "any", "refusing", "self-loop refused", "zz"),
])
def test_list_and_tuple_equal_the_generator(form, nodes, weights, start, fault, weight):
    for seed in (5, 23):
        triples = items(nodes, weights, seed)
        if FAULTS[fault] == "loop":
            triples = [(u, v, w) for u, v, w in triples if u != v]
            loop = node_of(nodes, 3)
            triples.insert(25, (loop, loop, 0.5))
        elif FAULTS[fault] is not None:
            triples.insert(25, FAULTS[fault])
        shown = [(node_of(nodes, i), [i]) for i in range(10)]
        got, want = start_graph(start, shown), start_graph(start, shown)
        error = run(got, form, triples, weight)
        assert error == run(want, "generator", triples, weight)
        assert (error is None) == (fault == "none")
        name = "weight" if weight is None else weight
        assert seen(got, name) == seen(want, name)
        # The last item naming an arc (before a failing one) left its weight object itself.
        last = {}
        for t in triples[:25] if error else triples:
            if len(t) == 3 and t[0] is not None and not isinstance(t[1], list):
                last[(t[0], t[1])] = t[2]
        for (u, v), w in last.items():
            assert got[u][v][name] is w



def nested(depth):
    d = 0.5
    for _ in range(depth):
        d = {"k": d}
    return d


@pytest.mark.parametrize("cls", [vko.Graph, vko.DiGraph])
@pytest.mark.parametrize("depth", [126, 127, 128])
def test_nested_weight_converts_as_inside_its_dict(cls, depth):
    # The weight sits one level down in {weight: w}: the conversion's depth
    # limit is met at the same nesting as add_edge(u, v, weight=w) meets it.
    w = nested(depth)
    outcomes = []
    for add in (lambda g: g.add_weighted_edges_from([(1, 2, w)]), lambda g: g.add_edge(1, 2, weight=w)):
        g = cls()
        try:
            add(g)
            outcomes.append(("ok", g.number_of_edges(), repr(pickle.loads(pickle.dumps(g))[1][2])))
        except RecursionError as e:
            outcomes.append(("error", str(e), list(g), list(g.edges)))
    assert outcomes[0] == outcomes[1]
    assert outcomes[0][0] == ("error" if depth == 128 else "ok")


# Sizes around the batch's threshold (8 rows) and its second-thread threshold
# (4096 rows), between int or str nodes with weights the store keeps as they
# are: a list or tuple takes the batch. A refused self-loop stops the store
# part way; the rows after it are taken back.
@pytest.mark.parametrize("form", ["list", "tuple"])
@pytest.mark.parametrize("nodes, weights, start, m, refuse_at", [
    ("int", "float", "empty", 7, None),
    ("str", "bool", "built", 8, None),
    ("int", "int", "restored", 4095, None),
    ("int", "float", "empty", 4096, None),
    ("str", "str", "restored", 6000, None),
    ("int", "float", "refusing", 6000, 4500),  # refused long after the first rows of most arcs
    ("str", "str", "refusing", 6000, 10),      # refused before most arcs were met
    ("int", "bool", "refusing", 9, 4),
])
def test_batch_sizes_equal_the_generator(form, nodes, weights, start, m, refuse_at):
    rng = random.Random(m)
    n = max(12, m // 6)
    triples = []
    for i in range(m):
        a, b = rng.randrange(n), rng.randrange(n)
        if a == b:
            b = (b + 1) % n  # self-loops only where the policy refuses one
        triples.append((node_of(nodes, a), node_of(nodes, b), weight_of(weights, rng, i)))
    triples += [(v, u, w) for u, v, w in rng.sample(triples, m // 10)]  # reversed arcs
    triples += rng.sample(triples, m // 10)  # arcs met again, also after the refused row
    if refuse_at is not None:
        loop = node_of(nodes, 3)
        triples.insert(refuse_at, (loop, loop, 0.5))
    shown = [(node_of(nodes, i), [i]) for i in range(10)]
    got, want = start_graph(start, shown), start_graph(start, shown)
    error = run(got, form, triples, "w")
    assert error == run(want, "generator", triples, "w")
    assert (error is None) == (refuse_at is None)
    assert seen(got, "w") == seen(want, "w")
    last = {}
    for u, v, w in triples[:refuse_at] if error else triples:
        last[(u, v)] = w
    for (u, v), w in last.items():
        assert got[u][v]["w"] is w
    if refuse_at is not None:
        # The rows the store never took left no dict behind for their arcs.
        for g in (got, want):
            for u, v, _ in triples[refuse_at + 1:]:
                g.add_edge(u, v, other=1)
        assert seen(got, "w") == seen(want, "w")


class Reversed(list):
    """A list that iterates in its own way."""

    def __iter__(self):
        return reversed(list(list.__iter__(self)))


@pytest.mark.parametrize("cls", [vko.Graph, vko.DiGraph])
def test_list_subclass_is_iterated_its_own_way(cls):
    triples = [(i, i + 1, float(i)) for i in range(20)] + [(3, 4, -1.0)]
    got, want = cls(), cls()
    got.add_weighted_edges_from(Reversed(triples))
    want.add_weighted_edges_from(reversed(triples))
    assert list(got) == list(want)
    assert list(got.edges(data=True)) == list(want.edges(data=True))
