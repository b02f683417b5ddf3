"""DiGraph insertion: per-call add_edge against a plain dict-of-dicts model, and
the attributed batches (constructor, add_edges_from) against add_edge per item.

The model is the textbook directed adjacency: a node shows as the first
object it entered under, a row shows a neighbour as the object given when
the arc was made where that object differs in type or value from the
neighbour's display object, an arc's data dict is updated in place. Everything a caller
can see is compared, with object identities: node order, successor and
predecessor rows, edge listings with their dicts, the identity of handed-out
dicts, and the decision record each add_edge call files.
"""
import random

import pytest

import quorbel_plexanth._vko as vko
from graph_helpers import Boxed, DiModel
from plexanth.exception import PlexanthError

SEEDS = (3, 11, 29)


def node_maker(kind):
    """Node i as a fresh object each call; "mixed" gives equal keys under other types."""
    if kind == "int":
        return lambda i: int(str(i + 1000))
    if kind == "str":
        return lambda i: "".join(["n", str(i)])
    if kind == "wide_int":
        return lambda i: int(str((i * 7919) % 20011))  # values spread far past the node count

    def mixed(i):
        r = i % 5
        if r == 0:
            return int(str(i))
        if r == 1:
            return float(i - 1)  # equals the int node just before
        if r == 2:
            return (i, "t")
        if r == 3:
            return Boxed(i // 3)
        return "".join(["s", str(i)])
    return mixed


class Model(DiModel):
    """Directed adjacency in plain dicts; add_edge gives the record it files."""

    def add_edge(self, u, v, attrs):
        created = []
        for n in (u, v):
            new = n not in self.succ
            if new:
                self.succ[n] = {}
                self.pred[n] = {}
            created.append(new)
        if u == v:
            created[1] = created[0]
        d = self.succ[u].get(v, {})
        d.update(attrs)
        self.succ[u][v] = d
        self.pred[v][u] = d
        return [("self_loop", str(u == v).lower()), ("edge_attr_count", str(len(d))),
                ("source_autocreated", str(created[0]).lower()),
                ("target_autocreated", str(created[1]).lower())]


def shown(rows):
    return [(n, [(k, d) for k, d in row.items()]) for n, row in rows]


def conflict(a, b):
    """Whether a row keeps its own object for a neighbour shown as b elsewhere."""
    return a is not b and (type(a) is not type(b) or a != b)


def modelled_rows(model, rows):
    """The model's rows as the graph shows them: a neighbour given by an object
    of its display object's type and value shows as that display object."""
    display = {n: n for n in model.succ}
    out = []
    for n, row in rows.items():
        out.append((n, [(k if conflict(k, display[k]) else display[k], d) for k, d in row.items()]))
    return out


def assert_same(a, b):
    """Equal structures whose non-dict leaves are the same objects."""
    assert type(a) is type(b) or isinstance(a, dict) and isinstance(b, dict)
    if isinstance(a, (list, tuple)):
        assert len(a) == len(b)
        for x, y in zip(a, b):
            assert_same(x, y)
    elif isinstance(a, dict):
        assert list(a.items()) == list(b.items())
    else:
        assert a is b


def typed(d):
    """A dict's items in order, with the type of each value (True is not 1)."""
    return [(k, type(x), x) for k, x in d.items()]


def evidence(g):
    return [(r["operation"], [(e["signal"], e["observed_value"]) for e in r["evidence"]])
            for r in vko.drain_decision_records(g)]


def seeded_arcs(rng, kind, n, m):
    """m arcs between nodes numbered below n (now and then a self-loop), as fresh
    node objects, with the row number."""
    make = node_maker(kind)
    for i in range(m):
        a = rng.randrange(n)
        b = a if rng.random() < 0.08 else rng.randrange(n)
        yield i, make(a), make(b)


def random_ops(kind, seed, n=25, m=160, removals=True):
    rng = random.Random(seed)
    ops = []
    for _, u, v in seeded_arcs(rng, kind, n, m):
        r = rng.random()
        if r < 0.1 and ops:
            ops.append(("reverse", None))  # the last arc again, the other way round
        elif r < 0.2:
            ops.append(("attrs", (u, v, {"w": rng.random(), "c": rng.randrange(5)})))
        elif r < 0.26 and removals:
            ops.append(("remove_edge", (u, v)))
        elif r < 0.29 and removals:
            ops.append(("remove_node", u))
        else:
            ops.append(("plain", (u, v)))
    ops += [op for op in rng.sample(ops, 20) if op[0] in ("plain", "attrs")]  # repeated arcs
    return ops


@pytest.mark.parametrize("seed", SEEDS)
@pytest.mark.parametrize("kind, n, m", [("int", 25, 160), ("str", 25, 160), ("mixed", 25, 160),
                                        ("wide_int", 700, 2500)])
@pytest.mark.parametrize("hold", [False, True])
def test_add_edge_calls_match_the_dict_model(seed, kind, n, m, hold):
    g = vko.DiGraph()
    model = Model()
    last = None
    held = []
    # The long loop runs without removals: node lookups then see a long run of
    # insertions only.
    for op, args in random_ops(kind, seed, n, m, removals=kind != "wide_int"):
        if op == "reverse":
            if last is None:
                continue
            op, args = "plain", (last[1], last[0])
        if op in ("plain", "attrs"):
            u, v = args[0], args[1]
            attrs = args[2] if op == "attrs" else {}
            g.add_edge(u, v, **attrs)
            expected = model.add_edge(u, v, attrs)
            assert evidence(g) == [("add_edge", expected)]
            last = (u, v)
            if hold and len(held) < 12:
                held.append((u, v, g[u][v], model.succ[u][v]))
        elif op == "remove_edge":
            if args[1] in model.succ.get(args[0], {}):
                g.remove_edge(*args)
                model.remove_edge(*args)
            else:
                with pytest.raises(PlexanthError):
                    g.remove_edge(*args)
            vko.drain_decision_records(g)
        else:
            if args in model.succ:
                g.remove_node(args)
                model.remove_node(args)
            vko.drain_decision_records(g)
    assert_same(list(g), list(model.succ))
    nodes = list(g)
    succ = modelled_rows(model, model.succ)
    assert_same(shown((n, g.succ[n]) for n in nodes), succ)
    assert_same(shown((n, g.pred[n]) for n in nodes), modelled_rows(model, model.pred))
    # The edge listing shows both endpoints as their display objects.
    display = {n: n for n in model.succ}
    want = [(u, display[v], d) for u, row in model.succ.items() for v, d in row.items()]
    got = list(g.edges(data=True))
    assert_same([(u, v) for u, v, _ in got], [(u, v) for u, v, _ in want])
    assert [typed(d) for _, _, d in got] == [typed(d) for _, _, d in want]
    # A handed-out dict stays the arc's dict through later merges, while the
    # arc lives.
    for u, v, d, modelled in held:
        if model.succ.get(u, {}).get(v) is modelled:
            assert g[u][v] is d


# ---------------------------------------------------------------------------
# Attributed batches against add_edge per item

def value_of(rng, i):
    """Attribute values the store keeps exactly and ones it does not."""
    return rng.choice([
        rng.random(), rng.randrange(-50, 50), True, "".join(["t", str(i)]),
        2**70 + i, None, {"nested": i}, [i], 1.5,
    ])


def attr_rows(kind, seed, n=20, m=60):
    rng = random.Random(seed)
    rows = []
    for i, u, v in seeded_arcs(rng, kind, n, m):
        shape = rng.random()
        if shape < 0.15:
            rows.append((u, v))
        elif shape < 0.4:
            rows.append((u, v, {"weight": rng.random()}))
        elif shape < 0.55:
            # Names in byte order: plain values come back from the store.
            rows.append((u, v, {"a": value_of(rng, i), "b": value_of(rng, i), "c": value_of(rng, i)}))
        elif shape < 0.7:
            rows.append((u, v, {"b": value_of(rng, i), "a": value_of(rng, i)}))  # not in byte order
        elif shape < 0.85:
            rows.append((u, v, {"a": value_of(rng, i), "z": value_of(rng, i), "weight": i}))
        else:
            rows.append((v, u, {"weight": value_of(rng, i)}))  # the other direction
    rows += rng.sample(rows, min(12, len(rows)))  # repeated arcs: their data merges
    return rows


def prepared(first, live):
    g = vko.DiGraph()
    per_item(g, first)
    handed = {}
    if live:
        for u, v in list(g.edges()):
            d = g[u][v]
            d["seen"] = 1
            handed[(u, v)] = d
    return g, handed


def per_item(g, rows):
    for r in rows:
        g.add_edges_from([r])  # fewer rows than a batch takes: the per-item walk


def compare(batch, single):
    assert_same(list(batch), list(single))
    nodes = list(batch)
    for n in nodes:
        assert_same([(k, d) for k, d in batch.succ[n].items()], [(k, d) for k, d in single.succ[n].items()])
        assert_same([(k, d) for k, d in batch.pred[n].items()], [(k, d) for k, d in single.pred[n].items()])
    a, b = list(batch.edges(data=True)), list(single.edges(data=True))
    assert_same([(u, v) for u, v, _ in a], [(u, v) for u, v, _ in b])
    assert [typed(d) for _, _, d in a] == [typed(d) for _, _, d in b]


@pytest.mark.parametrize("seed", SEEDS)
@pytest.mark.parametrize("kind", ["int", "str", "mixed"])
@pytest.mark.parametrize("start", ["empty", "built", "live"])
def test_attributed_batches_match_add_edge_per_item(seed, kind, start):
    rows = attr_rows(kind, seed)
    first = attr_rows(kind, seed + 500, n=12, m=10)
    (batch, handed), (single, _) = prepared(first, start == "live"), prepared(first, False)
    if start == "empty":
        batch, single, handed = vko.DiGraph(), vko.DiGraph(), {}
    if start == "live":
        for (u, v), d in handed.items():
            single[u][v]["seen"] = 1
    batch.add_edges_from(rows)
    per_item(single, rows)
    compare(batch, single)
    for (u, v), d in handed.items():
        assert batch[u][v] is d  # merged into the dict handed out before
    if start == "empty":
        built = vko.DiGraph(rows)
        compare(built, single)


# ---------------------------------------------------------------------------
# Node lookups between add_edge calls
#
# Membership answers and add_edge's endpoint lookups share the graph's node-index
# cache, which add_edge keeps current as it appends nodes. A long run of queries
# between insertions builds the cache's by-value tables; the answers after each
# insertion must name exactly the model's nodes.

@pytest.mark.parametrize("seed", SEEDS)
@pytest.mark.parametrize("kind, n", [("int", 60), ("str", 60), ("mixed", 60), ("wide_int", 300)])
def test_lookups_between_add_edge_calls_match_the_model(seed, kind, n):
    rng = random.Random(seed)
    make = node_maker(kind)
    g = vko.DiGraph()
    model = Model()
    for step in range(700):
        r = rng.random()
        if r < 0.35:
            u, v = make(rng.randrange(n)), make(rng.randrange(n))
            attrs = {"w": step} if rng.random() < 0.2 else {}
            g.add_edge(u, v, **attrs)
            assert evidence(g) == [("add_edge", model.add_edge(u, v, attrs))]
        elif r < 0.37:
            x = make(rng.randrange(n))
            if x in model.succ:
                g.remove_node(x)
                model.remove_node(x)
            vko.drain_decision_records(g)
        else:
            # Queries, half of them for nodes not entered yet (and some never).
            for _ in range(rng.randrange(1, 12)):
                x = make(rng.randrange(n + n // 4))
                assert (x in g) is (x in model.succ)
                assert g.has_node(x) is (x in model.succ)
            u, v = make(rng.randrange(n)), make(rng.randrange(n))
            assert g.has_edge(u, v) is (v in model.succ.get(u, {}))
    assert_same(list(g), list(model.succ))
    nodes = list(g)
    assert_same(shown((x, g.succ[x]) for x in nodes), modelled_rows(model, model.succ))
    assert_same(shown((x, g.pred[x]) for x in nodes), modelled_rows(model, model.pred))
