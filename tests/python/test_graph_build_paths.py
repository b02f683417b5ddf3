"""Graph insertion and removal paths give exactly what their per-item forms give.

Each case drives two graphs with the same seeded random input, one through the
path under test (add_weighted_edges_from, remove_nodes_from, the constructor's
int batches) and one through single calls (add_edge, remove_node), and
compares everything a caller can see: node and edge orders, display objects
(by identity), adjacency rows, attribute dicts and their values (by identity
where the graph holds the caller's object), decision records and counters.
"""
import random

import pytest

import quorbel_plexanth._vko as vko
from graph_helpers import Boxed, model_edges

SEEDS = (1, 7, 42)


def node_maker(kind, rng):
    """A factory of fresh node objects; equal values come back as distinct objects."""
    if kind == "int":
        return lambda i: int(str(i + 1000))  # fresh int objects outside the small-int cache
    if kind == "str":
        return lambda i: "".join(["n", str(i)])
    if kind == "bigint":
        return lambda i: (i - 20) * (1 << 40) + int(str(i))  # negatives and values past any table
    # Mixed: 1, 1.0 and True name one node; tuples; objects.
    def mixed(i):
        r = i % 6
        if r == 0:
            return int(str(i))
        if r == 1:
            return float(i - 1)  # the int node just before, shown as a float
        if r == 2:
            return True if i % 4 == 2 else "".join(["s", str(i)])
        if r == 3:
            return (i, "t")
        if r == 4:
            return Boxed(i // 2)
        return -int(str(i))
    return mixed


def random_pairs(kind, seed, n=30, m=90):
    rng = random.Random(seed)
    make = node_maker(kind, rng)
    pairs = []
    for _ in range(m):
        a = rng.randrange(n)
        b = a if rng.random() < 0.08 else rng.randrange(n)  # some self-loops
        pairs.append((make(a), make(b)))
    pairs += rng.sample(pairs, min(10, len(pairs)))  # repeated edges
    return pairs


def records(g):
    return [{k: v for k, v in r.items() if k != "ts_unix_ms"} for r in vko.decision_records(g)]


def observed(g, weight=None):
    """Everything the comparison reads, with identities where they matter."""
    nodes = list(g)
    rows = {}
    for n in nodes:
        row = g._native_adjacency_row_dict(n)
        rows[repr(n)] = [(repr(k), id(k), dict(d)) for k, d in row.items()]
    edges = [(repr(u), repr(v), id(u), id(v), dict(d)) for u, v, d in g.edges(data=True)]
    weights = None
    if weight is not None:
        weights = [id(d.get(weight)) for _, _, d in g.edges(data=True)]
    return {
        "nodes": [(repr(n), id(n)) for n in nodes],
        "rows": rows,
        "edges": edges,
        "weights": weights,
        "records": records(g),
        "counts": (len(g), g.number_of_edges()),
        "node_data": [(repr(n), dict(d)) for n, d in g.nodes(data=True)],
    }


def prepared(pairs, live):
    """A graph with some nodes and edges already, with or without live dicts."""
    g = vko.Graph()
    for u, v in pairs:
        g.add_edge(u, v, weight=0.25)
    if live:
        for u, v in list(g.edges()):
            g[u][v]["seen"] = 1
    vko.drain_decision_records(g)
    return g


def assert_caller_weights(g, triples, weight):
    """The caller's value objects (the last given per edge) are the ones the graph hands back."""
    last = {}
    for u, v, w in triples:
        last[frozenset((u, v))] = w
    for u, v, d in g.edges(data=True):
        if frozenset((u, v)) in last:
            assert d[weight] is last[frozenset((u, v))]


class StrName(str):
    pass


@pytest.mark.parametrize("seed", SEEDS)
@pytest.mark.parametrize("kind", ["int", "str", "bigint", "mixed"])
@pytest.mark.parametrize("start", ["empty", "built", "live"])
@pytest.mark.parametrize("weight", ["weight", "cost", StrName("w")])
def test_add_weighted_edges_from_equals_add_edge_per_item(seed, kind, start, weight):
    rng = random.Random(seed)
    values = [rng.choice([rng.random(), rng.randrange(-5, 5), True, "w", 2**70, None]) for _ in range(200)]
    pairs = random_pairs(kind, seed)
    triples = [(u, v, values[i]) for i, (u, v) in enumerate(pairs)]
    first = random_pairs(kind, seed + 100, n=12, m=8)

    def start_graph():
        return vko.Graph() if start == "empty" else prepared(first, start == "live")

    a, b = start_graph(), start_graph()
    seq_a, seq_b = (a.nodes_seq, a.edges_seq), (b.nodes_seq, b.edges_seq)
    a.add_weighted_edges_from(triples, weight=weight)
    for u, v, w in triples:
        b.add_edge(u, v, **{weight: w})
    assert observed(a, weight) == observed(b, weight)
    # Every item is one add_edge; the call itself moves the edge counter once more.
    assert a.nodes_seq - seq_a[0] == b.nodes_seq - seq_b[0]
    assert a.edges_seq - seq_a[1] == b.edges_seq - seq_b[1] + 1
    assert_caller_weights(a, triples, weight)


def test_add_weighted_edges_from_refusal_and_bad_items_leave_the_same_graph():
    a, b = vko.Graph(), vko.Graph()
    with pytest.raises(Exception) as ea:
        a.add_weighted_edges_from([(1, 2, 0.5), (2, 3, 1.5), (3, "x", 0.1, 9)])
    b.add_edge(1, 2, weight=0.5)
    b.add_edge(2, 3, weight=1.5)
    assert "too many values" in str(ea.value)
    assert observed(a, "weight") == observed(b, "weight")
    with pytest.raises(Exception) as ea:
        a.add_weighted_edges_from([(4, 5, [1, 2])], weight="__vko_incompatible_w")
    with pytest.raises(Exception) as eb:
        b.add_edge(4, 5, __vko_incompatible_w=[1, 2])
    assert type(ea.value) is type(eb.value) and str(ea.value) == str(eb.value)
    assert observed(a, "weight") == observed(b, "weight")


@pytest.mark.parametrize("seed", SEEDS)
@pytest.mark.parametrize("kind", ["int", "str", "bigint", "mixed"])
@pytest.mark.parametrize("held", ["nothing", "rows", "mirror", "rows+mirror+dicts"])
@pytest.mark.parametrize("share", [0.04, 0.25, 0.6])  # few nodes leave one by one, many in one pass
def test_remove_nodes_from_equals_remove_node_per_item(seed, kind, held, share):
    rng = random.Random(seed)
    pairs = random_pairs(kind, seed)

    def build():
        g = vko.Graph()
        for u, v in pairs:
            g.add_edge(u, v)
        return g

    a, b = build(), build()
    nodes = list(a)
    victims = rng.sample(nodes, max(1, int(len(nodes) * share))) + [node_maker(kind, rng)(10_000)]
    held_rows = {}
    for g in (a, b):
        if "mirror" in held:
            iter(g)
        if "rows" in held:
            held_rows[id(g)] = {repr(n): g._native_adjacency_row_dict(n) for n in nodes[::3]}
        if "dicts" in held:
            for u, v in list(g.edges())[::4]:
                g[u][v]["w"] = 1
            for i, n in enumerate(nodes[::2]):
                g.nodes[n]["x"] = i
    a.remove_nodes_from(victims)
    for n in victims:
        if b.has_node(n):
            b.remove_node(n)
    assert observed(a) == {**observed(b), "records": observed(a)["records"]}
    if "rows" in held:
        # Rows handed out before show the remaining neighbours of the remaining nodes.
        gone = {repr(n) for n in victims}
        for name, row in held_rows[id(a)].items():
            if name in gone:
                continue
            other = held_rows[id(b)][name]
            assert [repr(k) for k in row] == [repr(k) for k in other]
    # Inserting after the removal numbers and shows the same in both.
    extra = random_pairs(kind, seed + 1, m=20)
    for g in (a, b):
        for u, v in extra:
            g.add_edge(u, v)
    assert observed(a) == {**observed(b), "records": observed(a)["records"]}


@pytest.mark.parametrize("seed", SEEDS)
@pytest.mark.parametrize("spread", ["dense", "negative", "huge", "mixed"])
@pytest.mark.parametrize("attrs", [False, True])
def test_int_constructor_batches_equal_add_edge_per_item(seed, spread, attrs):
    rng = random.Random(seed)
    n = 40

    def value(i):
        if spread == "dense":
            return i
        if spread == "negative":
            return i - n // 2
        if spread == "huge":
            return i * 10**9
        return rng.choice([i, -i, i + 2**40, i * 3])

    names = [value(i) for i in range(n)]
    rows = []
    for _ in range(120):
        a = rng.randrange(n)
        b = a if rng.random() < 0.05 else rng.randrange(n)
        u, v = int(str(names[a])), int(str(names[b]))  # fresh objects each row
        rows.append((u, v, {"weight": rng.random()}) if attrs else (u, v))
    built = vko.Graph(rows)
    single = vko.Graph()
    for r in rows:
        single.add_edge(r[0], r[1], **(r[2] if attrs else {}))
    oa, ob = observed(built, "weight" if attrs else None), observed(single, "weight" if attrs else None)
    for key in ("nodes", "rows", "edges", "counts"):
        assert oa[key] == ob[key], key
    # Adding the same rows again through add_edges_from changes nothing visible.
    built.add_edges_from([r[:2] for r in rows])
    assert observed(built)["edges"] == observed(single)["edges"]


def di_observed(g):
    nodes = list(g)
    return {
        "nodes": [(repr(n), id(n)) for n in nodes],
        "succ": {repr(n): [(repr(k), id(k)) for k in g.succ[n]] for n in nodes},
        "pred": {repr(n): [(repr(k), id(k)) for k in g.pred[n]] for n in nodes},
        "edges": [(repr(u), repr(v), id(u), id(v)) for u, v in g.edges()],
        "counts": (len(g), g.number_of_edges()),
    }


@pytest.mark.parametrize("seed", SEEDS)
@pytest.mark.parametrize("kind", ["int", "str", "bigint", "mixed"])
@pytest.mark.parametrize("start", ["empty", "built"])
def test_digraph_plain_batches_equal_add_edge_per_item(seed, kind, start):
    pairs = random_pairs(kind, seed)
    first = random_pairs(kind, seed + 100, n=12, m=8)

    def start_graph():
        g = vko.DiGraph()
        if start == "built":
            for u, v in first:
                g.add_edge(u, v)
        vko.drain_decision_records(g)
        return g

    batch, single = start_graph(), start_graph()
    present = {(u, v) for u, v in batch.edges()}
    batch.add_edges_from(pairs)
    for u, v in pairs:
        single.add_edge(u, v)
    if kind != "mixed":  # a display conflict sends mixed rows down the per-item path
        new_edges = len({(u, v) for u, v in pairs} - present)
        assert [r["operation"] for r in vko.decision_records(batch)] == ["extend_edges_unrecorded"]
        assert vko.decision_records(batch)[0]["evidence"][0]["observed_value"] == str(new_edges)
    assert di_observed(batch) == di_observed(single)
    # The constructor takes the same batch path.
    built = vko.DiGraph(pairs)
    fresh = vko.DiGraph()
    for u, v in pairs:
        fresh.add_edge(u, v)
    assert di_observed(built) == di_observed(fresh)


@pytest.mark.parametrize("seed", SEEDS)
@pytest.mark.parametrize("spread", ["dense", "negative", "huge"])
@pytest.mark.parametrize("nodes, rows", [(40, 200), (400, 60)])  # rows sized at once; a few among many
@pytest.mark.parametrize("road", ["constructor", "add_edges_from", "mirror"])
def test_digraph_int_pairs_into_an_empty_graph_equal_add_edge_per_item(seed, spread, nodes, rows, road):
    rng = random.Random(seed)
    scale = {"dense": lambda i: i, "negative": lambda i: i - nodes // 2, "huge": lambda i: i * 10**12}[spread]
    pairs = []
    for _ in range(rows):
        a = rng.randrange(nodes)
        b = a if rng.random() < 0.05 else rng.randrange(nodes)
        pairs.append((int(str(scale(a))), int(str(scale(b)))))  # fresh objects each row
    pairs += rng.sample(pairs, 5)  # repeated arcs
    if road == "constructor":
        batch = vko.DiGraph(pairs)
    else:
        batch = vko.DiGraph()
        if road == "mirror":
            assert list(batch.nodes) == []  # the node-key mirror is held while the batch lands
        batch.add_edges_from(pairs)
    single = vko.DiGraph()
    for u, v in pairs:
        single.add_edge(u, v)
    assert di_observed(batch) == di_observed(single)
    assert list(batch.nodes) == list(single.nodes)
    assert [r["operation"] for r in vko.decision_records(batch)] == ["extend_edges_unrecorded"]
    assert vko.decision_records(batch)[0]["evidence"][0]["observed_value"] == str(len(set(pairs)))
    # Both go on alike: a node and an arc more, then a lookup by value.
    extra = scale(nodes + 1)
    for g in (batch, single):
        g.add_edge(pairs[0][1], extra)
    assert di_observed(batch) == di_observed(single)
    assert all(batch.has_edge(u, v) for u, v in pairs)


@pytest.mark.parametrize("seed", SEEDS)
@pytest.mark.parametrize("kind", ["int", "str", "bigint", "mixed"])
@pytest.mark.parametrize("start", ["empty", "built"])
def test_digraph_add_weighted_edges_from_equals_add_edge_per_item(seed, kind, start):
    rng = random.Random(seed)
    pairs = random_pairs(kind, seed)
    triples = [(u, v, rng.choice([rng.random(), rng.randrange(-9, 9), "w", True])) for u, v in pairs]
    first = random_pairs(kind, seed + 100, n=12, m=8)

    def start_graph():
        g = vko.DiGraph()
        for u, v in first if start == "built" else ():
            g.add_edge(u, v)
        vko.drain_decision_records(g)
        return g

    batch, single = start_graph(), start_graph()
    batch.add_weighted_edges_from(triples)
    for u, v, w in triples:
        single.add_edge(u, v, weight=w)
    assert di_observed(batch) == di_observed(single)
    assert records(batch) == records(single)  # one add_edge record per item, in order
    assert [(repr(u), repr(v), d) for u, v, d in batch.edges(data=True)] == [
        (repr(u), repr(v), d) for u, v, d in single.edges(data=True)]


def attr_dict(rng, i):
    """Row dicts of zero to three entries, in varying key orders (two or more keep a live dict)."""
    keys = rng.sample(["w", "cost", "tag"], rng.randrange(4))
    return {k: (i if k == "tag" else rng.random()) for k in keys}


@pytest.mark.parametrize("seed", SEEDS)
@pytest.mark.parametrize("kind", ["int", "str", "bigint", "mixed"])
@pytest.mark.parametrize("shape", ["pairs", "ordered_int_pairs", "dicts", "dicts_repeated"])
@pytest.mark.parametrize("wrap", [list, iter])
def test_constructor_batches_equal_add_edge_per_item(seed, kind, shape, wrap):
    # "ordered_int_pairs" names the nodes 0, 1, 2, ... in order of first
    # appearance (the fresh int range); "dicts_repeated" repeats pairs, so
    # their dicts merge before the store takes them.
    rng = random.Random(seed)
    if shape == "ordered_int_pairs":
        pairs = [(int(str(i)), int(str(i + 1))) for i in range(30)]
        pairs += [(int(str(a)), int(str(a if rng.random() < 0.1 else rng.randrange(31))))
                  for a in (rng.randrange(31) for _ in range(60))]
    else:
        pairs = random_pairs(kind, seed)
        if shape != "dicts_repeated":
            seen, unique = set(), []
            for u, v in pairs:
                if frozenset((repr(u), repr(v))) not in seen:
                    seen.add(frozenset((repr(u), repr(v))))
                    unique.append((u, v))
            pairs = unique
    rows = pairs if shape in ("pairs", "ordered_int_pairs") else \
        [(u, v, attr_dict(rng, i)) for i, (u, v) in enumerate(pairs)]
    built = vko.Graph(wrap(list(rows)))
    single = vko.Graph()
    for r in rows:
        single.add_edge(r[0], r[1], **(r[2] if len(r) == 3 else {}))
    oa, ob = observed(built), observed(single)
    for key in ("nodes", "rows", "edges", "counts", "node_data"):
        assert oa[key] == ob[key], key
    for u, v, d in single.edges(data=True):
        assert list(built[u][v]) == list(d)  # key order of each live dict
    # A removal and more rows on top change both alike.
    victim = rows[len(rows) // 2][0]
    for g in (built, single):
        g.remove_node(victim)
        g.add_edges_from([r[:2] for r in rows[:5]])
    assert observed(built)["rows"] == observed(single)["rows"]
    assert observed(built)["edges"] == observed(single)["edges"]


@pytest.mark.parametrize("seed", SEEDS[:2])
@pytest.mark.parametrize("kind", ["int", "str", "mixed"])
def test_large_add_edge_loops_with_removals_match_a_model(seed, kind):
    """Thousands of nodes and tens of thousands of edges added one by one (the
    store's tables grow many times over), with edge and node removals and
    self-loops in between, against a dict-of-dicts model; the pickled state
    restores to the same graph."""
    import pickle

    rng = random.Random(seed)
    make = node_maker(kind, rng)
    g = vko.Graph()
    adj = {}
    adds = 0
    for step in range(30000):
        a = rng.randrange(5000)
        b = a if rng.random() < 0.02 else rng.randrange(5000)
        u, v = make(a), make(b)
        r = rng.random()
        if r < 0.95:
            g.add_edge(u, v)
            adds += 1
            adj.setdefault(u, {})
            adj.setdefault(v, {})
            adj[u][v] = adj[v][u] = None
        elif r < 0.99:
            if u in adj and v in adj[u]:
                g.remove_edge(u, v)
                del adj[u][v]
                if u != v:
                    del adj[v][u]
        elif u in adj:
            g.remove_node(u)
            for m in adj.pop(u):
                if m != u:
                    del adj[m][u]
    assert list(g) == list(adj)
    assert [list(g._native_adjacency_row_dict(n)) for n in g] == [list(row) for row in adj.values()]
    assert list(g.edges()) == model_edges(adj)
    assert g.number_of_edges() == len(model_edges(adj))
    recs = records(g)
    assert 0 < len(recs) <= min(adds, 8192)
    assert {r["operation"] for r in recs} == {"add_edge"}
    state = pickle.dumps(g, 4)
    h = pickle.loads(state)
    assert list(h) == list(g) and list(h.edges()) == list(g.edges())
    assert [list(h._native_adjacency_row_dict(n)) for n in h] == [list(row) for row in adj.values()]


# Names whose byte order the first eight bytes decide, or only later bytes:
# empty, short, exactly eight bytes, long ones sharing eight- and
# sixteen-byte beginnings, bytes above 0x7f, and int keys ("10" before "9").
ORDER_NAMES = ["", "a", "ab", "abcdefg", "abcdefgh", "abcdefgh\x00", "abcdefghi", "abcdefgha",
               "abcdefghabcdefgh", "abcdefghabcdefghz", "abcdefghabcdefgh\x7f", "é", "éa", "\x7f", "\x80",
               "zzzzzzzzzzzzzzzzzzzzzzzz", "z" * 7, "z" * 8 + "\x01", 9, 10, 100, 99, -1, 2**40, -(2**40)]


@pytest.mark.parametrize("seed", SEEDS)
def test_batch_edges_keep_name_order_of_endpoints(seed, tmp_path):
    rng = random.Random(seed)
    names = ORDER_NAMES + [rng.choice(ORDER_NAMES[1:17]) + str(i) for i in range(40)]
    pairs = [(rng.choice(names), rng.choice(names)) for _ in range(400)]
    batch = vko.Graph(pairs)
    loop = vko.Graph()
    for u, v in pairs:
        loop.add_edge(u, v)
    assert batch.number_of_edges() > 100
    assert list(batch.edges()) == list(loop.edges())
    assert [list(batch.neighbors(u)) for u in batch] == [list(loop.neighbors(u)) for u in loop]
    # GML writes each edge's endpoints in that order.
    texts = []
    for g in (batch, loop):
        path = tmp_path / f"{len(texts)}.gml"
        vko.write_gml(g, str(path))
        texts.append(path.read_text())
    assert texts[0] == texts[1]
