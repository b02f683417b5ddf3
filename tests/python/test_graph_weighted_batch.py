"""add_weighted_edges_from on a list or tuple gives exactly what the per-item walk gives.

The same rows go once as a list (taken whole) and once as an iterator (item by
item) into two graphs prepared alike; everything a caller can see must match:
orders, display objects by identity, rows, live dicts and the weight objects
they hold, decision records, counters and the pickled state.
"""
import pickle
import random
import re
import subprocess
import sys

import pytest

import quorbel_plexanth._vko as vko
from graph_helpers import refusing_self_loops
from test_graph_build_paths import assert_caller_weights, observed, records

SEEDS = (3, 11, 58)


def make_node(kind, rng):
    if kind == "int":
        return lambda i: int(str(i + 300))  # fresh int objects each time
    if kind == "small":
        return lambda i: i  # ints that also name nodes of a lazy int range
    if kind == "str":
        return lambda i: "".join(["v", str(i)])

    def mixed(i):  # plain batch nodes of several types, one node per value
        r = i % 5
        if r == 0:
            return int(str(i))
        if r == 1:
            return float(i) + 0.5
        if r == 2:
            return "".join(["s", str(i)])
        if r == 3:
            return (i, "t")
        return -int(str(i))
    return mixed


def rows(kind, seed, n=25, m=70):
    rng = random.Random(seed)
    make = make_node(kind, rng)
    values = [rng.random(), -0.0, 3, -(2**40), True, False, "heavy", 1e300]
    out = []
    for _ in range(m):
        a = rng.randrange(n)
        b = a if rng.random() < 0.1 else rng.randrange(n)
        out.append((make(a), make(b), rng.choice(values) if rng.random() < 0.5 else rng.random()))
    out += rng.sample(out, 8)  # edges met again
    return out


def start_graph(start, first):
    if start == "empty":
        return vko.Graph()
    if start in ("column", "column_removed"):
        # Weights held per edge from earlier calls (under two names), a gap
        # filled by the last edge.
        g = vko.Graph()
        g.add_weighted_edges_from(first)
        g.add_weighted_edges_from(first[::4], weight="zz")
        if start == "column_removed":
            u, v, _ = first[1]
            g.remove_edge(u, v)
        vko.drain_decision_records(g)
        return g
    if start == "lazy":
        g = vko.Graph([(i, i + 1) for i in range(12)])  # nodes of the lazy int range
    else:
        g = vko.Graph()
        for u, v, w in first:
            g.add_edge(u, v, a=1, zz=w)  # stored names before and after "weight"
        if start == "removed":
            for n in list(g)[::3]:
                g.remove_node(n)
    vko.drain_decision_records(g)
    return g


def pickled(g):
    """The pickled bytes without the records' clock readings."""
    return re.sub(rb'"ts_unix_ms":[0-9]+', b"", pickle.dumps(g))


@pytest.mark.parametrize("seed", SEEDS)
@pytest.mark.parametrize("kind", ["int", "small", "str", "mixed"])
@pytest.mark.parametrize("start", ["empty", "lazy", "built", "removed", "column", "column_removed"])
@pytest.mark.parametrize("weight", ["weight", "a", "zz"])
def test_list_equals_item_by_item(seed, kind, start, weight):
    triples = rows(kind, seed)
    first = rows(kind, seed + 1, n=10, m=8)
    a, b = start_graph(start, first), start_graph(start, first)
    seq_a, seq_b = (a.nodes_seq, a.edges_seq), (b.nodes_seq, b.edges_seq)
    a.add_weighted_edges_from(triples if seed % 2 else tuple(triples), weight=weight)
    b.add_weighted_edges_from(iter(triples), weight=weight)
    assert observed(a, weight) == observed(b, weight)
    assert (a.nodes_seq - seq_a[0], a.edges_seq - seq_a[1]) == (b.nodes_seq - seq_b[0], b.edges_seq - seq_b[1])
    assert_caller_weights(a, triples, weight)
    for u, v, d in a.edges(data=True):
        assert a[u][v] is d  # one live dict per edge, handed out every time
        assert b[u][v] == d
    assert pickled(a) == pickled(b)


def without_live_dicts(g, refuse_self_loops):
    """The same graph restored from its state (no live dicts), under a policy that
    lets every edge in but a self-loop when `refuse_self_loops`."""
    if refuse_self_loops:
        return refusing_self_loops(g)
    out = vko.Graph()
    out.__setstate__(g.__getstate__())
    return out


def add_one_by_one(g, triples, weight):
    """add_edge per row, stopping at the first refused one: (its error, the call's counter step)."""
    for u, v, w in triples:
        try:
            g.add_edge(u, v, **{weight: w})
        except Exception as e:
            return (type(e), str(e)), 0
    return None, 1


def batch_against_one_by_one(a, b, triples, weight):
    """The batch into `a` and one insertion at a time into `b` end alike:
    the same error (type and text) or none; returns it and the call's step."""
    error = None
    try:
        a.add_weighted_edges_from(triples, weight=weight)
    except Exception as e:
        error = (type(e), str(e))
    expected_error, call_step = add_one_by_one(b, triples, weight)
    assert error == expected_error
    return error, call_step


# Large batches put the store's part on a thread of its own; a refused row
# stops the store there, and the dicts of the rows after it are taken back.
# The graphs start without live dicts, so edges they hold take the batch too.
@pytest.mark.parametrize("kind, start, m, refuse_at", [
    ("int", "empty", 70, None),
    ("int", "empty", 6000, None),
    ("small", "lazy", 6000, None),
    ("str", "built", 6000, None),
    ("mixed", "empty", 6000, None),
    ("int", "empty", 6000, 4500),     # refused long after the first rows of most edges
    ("str", "built", 6000, 10),       # refused before most edges were met
    ("mixed", "built", 70, 30),
])
@pytest.mark.parametrize("weight", ["weight", "zz"])
def test_large_and_refused_batches_equal_add_edge_one_by_one(kind, start, m, refuse_at, weight):
    rng = random.Random(m + (refuse_at or 0))
    make = make_node(kind, rng)
    n = max(25, m // 6)
    triples = []
    for _ in range(m):
        a = rng.randrange(n)
        b = rng.randrange(n)
        if a == b:
            b = (b + 1) % n  # self-loops only where the policy refuses one
        triples.append((make(a), make(b), rng.choice([rng.random(), 7, True, "heavy"])))
    triples += rng.sample(triples, m // 10)  # edges met again, also after the refused row
    if refuse_at is not None:
        triples.insert(refuse_at, (make(3), make(3), 0.5))
    first = [(make(i), make(i + 1), rng.random()) for i in range(0, 40, 2)]
    a, b = (without_live_dicts(start_graph(start, first), refuse_at is not None) for _ in range(2))
    seq_a, seq_b = (a.nodes_seq, a.edges_seq), (b.nodes_seq, b.edges_seq)
    error, call_step = batch_against_one_by_one(a, b, triples, weight)
    assert (error is None) == (refuse_at is None)
    assert observed(a) == observed(b)
    assert a.nodes_seq - seq_a[0] == b.nodes_seq - seq_b[0]
    assert a.edges_seq - seq_a[1] == b.edges_seq - seq_b[1] + call_step
    done = triples if refuse_at is None else triples[:refuse_at]
    assert_caller_weights(a, done, weight)
    assert pickled(a) == pickled(b)
    if refuse_at is not None:
        # The rows the store never took left no dict behind for their edges.
        for g in (a, b):
            for u, v, _ in triples[refuse_at + 1:]:
                g.add_edge(u, v, other=1)
        assert observed(a) == observed(b)


@pytest.mark.parametrize("triples", [
    [(1, 2, 0.5), (2, 3, 1.5), (3, 1.0, 2.0)] * 3,        # 1.0 names node 1, shown as 1
    [(1, 2, 0.5), (2, 3, None)] * 4,                      # a weight the store would turn into text
    [(1, 2, 0.5), (2, 3, 2**70)] * 4,
    [(1, 2, 0.5), [2, 3, 1.5]] * 4,                       # a row that is no tuple
    [(1, 2, 0.5), (None, 3, 1.5)] * 4,
    [(1, 2, 0.5), (2, 3, 1.5, 4)] * 4,
    [(1, 2, 0.5), (True, 3, 1.5)] * 4,                    # True is node 1, which int 1 shows
])
def test_rows_the_batch_leaves_to_the_walk(triples):
    a, b = vko.Graph(), vko.Graph()
    ea = eb = None
    try:
        a.add_weighted_edges_from(triples)
    except Exception as e:
        ea = e
    try:
        b.add_weighted_edges_from(iter(triples))
    except Exception as e:
        eb = e
    assert (type(ea), str(ea)) == (type(eb), str(eb))
    assert observed(a, "weight") == observed(b, "weight")
    assert (a.nodes_seq, a.edges_seq) == (b.nodes_seq, b.edges_seq)


class IntSub(int):
    pass


def int_rows(n, start=300):
    """A chain of fresh exact ints (not the interpreter's shared small ones)."""
    return [(int(str(start + i)), int(str(start + i + 1)), 0.25 * i) for i in range(n)]


# Endpoints met first as exact ints and later as other objects of the same
# key (or of a key that only looks alike), early and after many nodes.
SAME_KEY_LATER = [
    int_rows(40) + [(300.0, 301, 1.0)],                   # 300.0 names node 300
    int_rows(40) + [(339, 340.0, 1.0)],
    int_rows(6000) + [(5000.0, 7, 1.0)],                   # far past the first nodes
    int_rows(40) + [("300", 301, 1.0)],                    # a str is a node of its own
    int_rows(40) + [(IntSub(310), 0, 1.0)],                # an int subclass of a held value
    int_rows(40) + [(2**70, 300, 1.0), (300, 2**70, 2.0)],  # past 64 bits: its own key text
    [("a", "b", 1.0)] + int_rows(40) + [(300, "a", 2.0)],  # a str first, then ints
    [(1.5, 2, 1.0)] + int_rows(40) + int_rows(40, 320),     # ints after another object, met again
    int_rows(40) + [(True, 300, 1.0), (1, 300, 2.0)],      # True met before int 1
]


@pytest.mark.parametrize("cls", [vko.Graph, vko.DiGraph])
@pytest.mark.parametrize("triples", SAME_KEY_LATER)
def test_ints_first_then_same_key_objects(cls, triples):
    a, b = cls(), cls()
    outcome = []
    for g, rows_in in ((a, triples), (b, iter(triples))):
        try:
            g.add_weighted_edges_from(rows_in)
            outcome.append(None)
        except Exception as e:
            outcome.append((type(e), str(e)))
    assert outcome[0] == outcome[1]
    assert [(repr(n), id(n)) for n in a] == [(repr(n), id(n)) for n in b]
    assert [(repr(u), repr(v), id(u), id(v), d) for u, v, d in a.edges(data=True)] == \
        [(repr(u), repr(v), id(u), id(v), d) for u, v, d in b.edges(data=True)]
    assert records(a) == records(b)
    assert (a.nodes_seq, a.edges_seq) == (b.nodes_seq, b.edges_seq)


def test_lazy_range_node_named_by_another_object():
    # Node 3 of the lazy int range met as 3.0: the row keeps 3.0 as it would item by item.
    triples = [(i, i + 1, 0.5) for i in range(10)] + [(0, 3.0, 1.0)]
    a, b = vko.Graph([(i, i + 1) for i in range(12)]), vko.Graph([(i, i + 1) for i in range(12)])
    a.add_weighted_edges_from(triples)
    b.add_weighted_edges_from(iter(triples))
    assert observed(a, "weight") == observed(b, "weight")


def test_reserved_weight_name_and_debug_records_take_the_walk():
    triples = [(i, i + 1, 0.5) for i in range(10)]
    a, b = vko.Graph(), vko.Graph()
    with pytest.raises(Exception) as ea:
        a.add_weighted_edges_from(triples, weight="__vko_incompatible_w")
    with pytest.raises(Exception) as eb:
        b.add_weighted_edges_from(iter(triples), weight="__vko_incompatible_w")
    assert (type(ea.value), str(ea.value)) == (type(eb.value), str(eb.value))
    assert records(a) == records(b)


@pytest.mark.parametrize("cls", [vko.Graph, vko.DiGraph])
@pytest.mark.parametrize("repeat_at", [100, 2999])
def test_big_attributed_batch_with_a_late_repeat(cls, repeat_at):
    # A pair met again far into a large batch (past any early look-ahead) is
    # merged exactly as single insertions merge it.
    rng = random.Random(repeat_at)
    rows_ = [(rng.randrange(600), rng.randrange(600), {"w": i}) for i in range(3000)]
    u, v, _ = rows_[7]
    rows_.insert(repeat_at, (v, u, {"w": -1, "extra": "x"}))
    rows_.insert(repeat_at // 2, (u, v, {"zz": 1, "a": 2}))  # names the store would sort
    built = cls(rows_)
    single = cls()
    for u, v, d in rows_:
        single.add_edge(u, v, **d)
    assert list(built) == list(single)
    # Attribute order too: names merged into an edge's data follow it.
    assert [(u, v, list(d.items())) for u, v, d in built.edges(data=True)] == [
        (u, v, list(d.items())) for u, v, d in single.edges(data=True)]
    assert {n: list(built[n]) for n in built} == {n: list(single[n]) for n in single}


def distinct_rows(kind, seed, n, m, loops):
    """Rows naming distinct edges (either order counts as the same edge), with
    weights of every kind a weight cell holds."""
    rng = random.Random(seed)
    make = make_node(kind, rng)
    seen, out = set(), []
    values = [-0.0, 3, -(2**63), 2**63 - 1, True, False, 1e300, float("inf")]
    while len(out) < m:
        a = rng.randrange(n)
        b = a if loops and rng.random() < 0.05 else rng.randrange(n)
        if a == b and not loops:
            continue
        if (min(a, b), max(a, b)) in seen:
            continue
        seen.add((min(a, b), max(a, b)))
        out.append((make(a), make(b), rng.choice(values) if rng.random() < 0.3 else rng.random()))
    return out


# A graph without nodes takes rows that name distinct edges as one batch,
# which must leave what the rows one by one leave: the first rows below make
# every node they name, later ones join nodes made long before; the policy of
# the last cases refuses a self-loop (the batch then goes row by row).
@pytest.mark.parametrize("kind, n, m, loops, refuse", [
    ("int", 30, 9, False, False),
    ("int", 3000, 6000, True, False),
    ("small", 400, 3000, False, False),
    ("str", 2000, 5000, True, False),
    ("mixed", 1500, 4000, True, False),
    ("int", 300, 900, True, True),
    ("mixed", 300, 900, False, True),
])
@pytest.mark.parametrize("weight", ["weight", "zz"])
def test_distinct_rows_on_a_new_graph_equal_add_edge_one_by_one(kind, n, m, loops, refuse, weight):
    triples = distinct_rows(kind, n + m, n, m, loops)
    a, b = vko.Graph(), vko.Graph()
    if refuse:
        a, b = refusing_self_loops(a), refusing_self_loops(b)
    error, call_step = batch_against_one_by_one(a, b, triples, weight)
    assert (len(a), a.number_of_edges()) == (len(b), b.number_of_edges())
    assert (a.nodes_seq, a.edges_seq) == (b.nodes_seq, b.edges_seq + call_step)
    # Edits after the batch land on the same store.
    u = triples[0][0]
    for g in (a, b):
        g.add_edge(u, "new", **{weight: 2})
        g.remove_node(u)
    assert observed(a, weight) == observed(b, weight)
    assert pickled(a) == pickled(b)
    weights = {(repr(x), repr(y)): (type(d[weight]), repr(d[weight])) for x, y, d in a.edges(data=True)}
    assert weights == {(repr(x), repr(y)): (type(d[weight]), repr(d[weight])) for x, y, d in b.edges(data=True)}


class FloatSub(float):
    pass


class Swapped(tuple):
    """A row whose own iteration, which unpacking uses, gives other items than its slots."""
    def __iter__(self):
        return iter((self[1], self[0], "via-iter"))


class Unpackable(tuple):
    def __iter__(self):
        raise RuntimeError("no iteration")


# Rows of exact ints with bool, int or float weights go into a new graph by
# value; a row of any other shape, anywhere, leaves the whole batch to the
# paths that take it (the tail below goes last, or in the middle of a batch
# large enough for the store to run beside the weights).
TAILS = {
    "none": [],
    "str weight": [(1, 2, "heavy")],
    "bool node": [(True, 5, 0.5)],
    "big int node": [(2**70, 5, 0.5)],
    "largest 32-bit node": [(2**32 - 1, 5, 0.5)],  # the rows are still laid out by value
    "node past 32 bits": [(2**32, 5, 0.5)],  # the rows are laid out by their texts
    "big int weight": [(3, 5, 2**70)],
    "float subclass weight": [(3, 5, FloatSub(0.5))],
    "reversed repeat": "repeat",
    "list row": [[3, 5, 0.5]],
    "self-loop": [(3, 3, 0.5)],  # refused under the policy of the "refusing" graphs
    "tuple subclass row": [Swapped((3, 5, 0.5))],
}


def int_rows(n, m, spread, seed):
    rng = random.Random(seed)
    scale = {"dense": lambda i: i, "negative": lambda i: i - n // 2, "huge": lambda i: i * 10**12,
             "32 bits": lambda i: i * 2654435761 % 2**32}[spread]  # distinct, across every digit count
    seen, out = set(), []
    values = [-0.0, 3, -(2**63), True, False, float("inf")]
    while len(out) < m:
        a, b = rng.randrange(n), rng.randrange(n)
        if (min(a, b), max(a, b)) in seen:
            continue
        seen.add((min(a, b), max(a, b)))
        w = rng.choice(values) if rng.random() < 0.3 else rng.random()
        out.append((int(str(scale(a))), int(str(scale(b))), w))  # fresh objects each row
    return out


@pytest.mark.parametrize("tail", list(TAILS))
@pytest.mark.parametrize("n, m, spread", [(40, 60, "dense"), (3000, 9000, "negative"), (2500, 6000, "huge"),
                                          (3000, 9000, "32 bits")])
@pytest.mark.parametrize("held", ["nothing", "mirror", "refusing"])
def test_int_rows_into_a_new_graph_equal_add_edge_one_by_one(tail, n, m, spread, held):
    triples = int_rows(n, m, spread, n + m)
    extra = TAILS[tail]
    if extra == "repeat":
        u, v, _ = triples[m // 3]
        extra = [(v, u, 7)]
    at = m if m < 100 else m // 2
    triples = triples[:at] + extra + triples[at:]
    a, b = vko.Graph(), vko.Graph()
    if held == "refusing":
        a, b = refusing_self_loops(a), refusing_self_loops(b)
    mirrors = [iter(g) for g in (a, b)] if held == "mirror" else []
    error, call_step = batch_against_one_by_one(a, b, triples, "weight")
    assert (a.nodes_seq, a.edges_seq) == (b.nodes_seq, b.edges_seq + call_step)
    assert observed(a, "weight") == observed(b, "weight")
    assert pickled(a) == pickled(b)
    if error is None:
        assert_caller_weights(a, triples, "weight")
    assert list(a._vko_node_key_dict()) == list(b._vko_node_key_dict())
    del mirrors
    # Both go on alike: a node and an edge more, one removed, a lookup by
    # value, and the last row's nodes named by new objects (which show where
    # the batch did not make those nodes).
    first = triples[0][0]
    early = {x for row in triples[:at] for x in row[:2]}
    late = [int(str(x)) for row in triples[at + 1:] for x in row[:2] if type(x) is int and x not in early]
    last = late[:2] if len(late) >= 2 else [first, "other"]
    for g in (a, b):
        g.add_edge(first, "new", weight=2)
        if triples[m // 2][1] in g:
            g.remove_node(triples[m // 2][1])
        g.add_edge(*last)
    assert observed(a, "weight") == observed(b, "weight")



@pytest.mark.parametrize("m", [10, 5000])
def test_a_row_that_cannot_be_unpacked_fails_alike_from_a_list_and_an_iterator(m):
    rows = [(i, i + 1, 0.5) for i in range(m)] + [Unpackable((100, 200, 1.0))]
    outcomes = []
    for given in (rows, iter(rows)):
        g = vko.Graph()
        try:
            g.add_weighted_edges_from(given)
        except Exception as e:
            outcomes.append((type(e), str(e), observed(g, "weight")))
        else:
            outcomes.append(("no error", observed(g, "weight")))
    assert outcomes[0] == outcomes[1] and outcomes[0][0] != "no error"


@pytest.mark.parametrize("values", ["list(range(0, 2 * n, 2))", "[2**32 + 7 * i for i in range(n)]"])
def test_fresh_int_rows_under_memory_limits_leave_the_graph_unchanged(values):
    # A batch large enough for the store's half to run beside the calling
    # thread, under a sweep of address-space limits: each call fills the new
    # graph whole or raises MemoryError leaving it empty and usable.
    code = f"""
import gc, random, resource
import quorbel_plexanth._vko as vko
rng = random.Random(5)
n = 200000
for vals in ({values},):
    rows = [(vals[i], vals[(i * 7 + 1) % n], rng.random()) for i in range(n)]
    soft, hard = resource.getrlimit(resource.RLIMIT_AS)
    for extra in range(0, 96, 3):
        gc.collect()
        g = vko.Graph()
        vm = int(open("/proc/self/statm").read().split()[0]) * 4096
        resource.setrlimit(resource.RLIMIT_AS, (vm + extra * 2**20, hard))
        try:
            g.add_weighted_edges_from(rows)
            out = (g.number_of_nodes(), g.number_of_edges())
        except MemoryError:
            resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
            assert (g.number_of_nodes(), g.number_of_edges(), list(g.edges)) == (0, 0, [])
            g.add_weighted_edges_from(rows[:10])
            assert g.number_of_edges() == 10
            out = "MemoryError"
        finally:
            resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
        print(out)
"""
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=300)
    assert out.returncode == 0, out.stderr[-2000:]
    lines = out.stdout.splitlines()
    assert len(lines) == 32
    assert {x for x in lines if x != "MemoryError"} <= {"(200000, 200000)"}


@pytest.mark.parametrize("offset", [0, 512])
def test_fresh_int_pairs_with_dicts_under_memory_limits_leave_the_graph_new(offset):
    # add_edges_from of distinct int pairs with attribute dicts on a new
    # graph, under a sweep of address-space limits (two interleaved halves,
    # side by side): the graph comes out whole, or MemoryError leaves it new
    # (no node, no edge, no row read past its end) and usable.
    code = f"""
import gc, resource
import quorbel_plexanth._vko as vko
n = 60000
rows = [(i, (i * 7 + 1) % (n + 3) + n, {{"weight": 0.5}}) for i in range(n)]
soft, hard = resource.getrlimit(resource.RLIMIT_AS)
for extra in range({offset}, 24 * 1024, 1024):
    gc.collect()
    g = vko.Graph()
    g.graph["kept"] = 1
    vm = int(open("/proc/self/statm").read().split()[0]) * 4096
    resource.setrlimit(resource.RLIMIT_AS, (vm + extra * 1024, hard))
    try:
        g.add_edges_from(rows)
        out = (g.number_of_nodes(), g.number_of_edges())
    except MemoryError:
        resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
        assert (g.number_of_nodes(), g.number_of_edges(), list(g.edges), list(g)) == (0, 0, [], [])
        assert 0 not in g and g.graph == {{"kept": 1}}
        g.add_edges_from(rows[:10])
        assert g.number_of_edges() == 10 and len(g[0]) == 1 and g[0][rows[0][1]] == {{"weight": 0.5}}
        out = "MemoryError"
    finally:
        resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
    print(out)
"""
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=300)
    assert out.returncode == 0, out.stderr[-2000:]
    lines = out.stdout.splitlines()
    assert len(lines) == 24
    assert {x for x in lines if x != "MemoryError"} <= {"(120000, 60000)"}
    assert "MemoryError" in lines


def directed_rows(m, n, loops, repeats):
    rng = random.Random(m + n)
    out = []
    for i in range(m):
        a = rng.randrange(n)
        b = a if rng.random() < loops else rng.randrange(n)
        out.append((a, b, rng.choice([rng.random(), i, True, -0.0])))
    out += rng.sample(out, repeats)  # arcs met again
    return out


@pytest.mark.parametrize("refuse_loops", [False, True])
@pytest.mark.parametrize("triples", [
    directed_rows(60, 30, 0.1, 8),       # the small batch, on this thread
    directed_rows(6000, 900, 0.05, 40),  # the large one, beside the live dicts
    directed_rows(6000, 90000, 0.0, 0),  # nearly every row makes its nodes
])
def test_digraph_new_graph_batch_equals_item_by_item(triples, refuse_loops):
    # On a DiGraph without edges the rows' records go as one run; what they
    # record, and where a refused self-loop stops the batch, is the walk's.
    a, b = vko.DiGraph(), vko.DiGraph()
    if refuse_loops:
        a, b = refusing_self_loops(a), refusing_self_loops(b)
    outcome = []
    for g, rows_in in ((a, triples), (b, iter(triples))):
        try:
            g.add_weighted_edges_from(rows_in, weight="capacity")
            outcome.append(None)
        except Exception as e:
            outcome.append((type(e), str(e)))
    assert outcome[0] == outcome[1]
    assert (outcome[0] is not None) == (refuse_loops and any(u == v for u, v, _ in triples))
    assert observed(a, "capacity") == observed(b, "capacity")
    assert records(a) == records(b)
    assert (a.nodes_seq, a.edges_seq) == (b.nodes_seq, b.edges_seq)
    assert [list(a.predecessors(n)) for n in a] == [list(b.predecessors(n)) for n in b]
    assert pickled(a) == pickled(b)
