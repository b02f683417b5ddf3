"""Graph's edges from add_weighted_edges_from keep the caller's weight objects
until an edge's dict is asked for. Seeded random runs of insertions (batched
and item by item, under several weight names, with weights of every kind),
attribute writes, reads through every road that shows an edge's dict or one
of its values, copies, subgraphs, direction changes, pickling, removals and
algorithm calls, against a plain dict-of-dicts model: every value shown is the
caller's own object, an edge's dict is the same object on every road, and the
results agree with a twin graph whose edges were all given as dicts."""
import gc
import logging
import math
import pickle
import random
from fractions import Fraction
import weakref

import pytest

import quorbel_plexanth as vko

from graph_helpers import fails_for_memory


class Weight:
    """A weight object of the caller's own type."""

    def __init__(self, x):
        self.x = x

    def __eq__(self, other):
        return isinstance(other, Weight) and other.x == self.x

    def __hash__(self):
        return hash(self.x)


def weights(rng):
    pool = [
        lambda: rng.random(),
        lambda: -0.0,
        lambda: float("nan"),
        lambda: float("inf"),
        lambda: rng.randrange(-5, 50),
        lambda: 2**70,
        lambda: True,
        lambda: None,
        lambda: [rng.random()],
        lambda: f"t{rng.randrange(9)}",
        lambda: Weight(rng.randrange(9)),
    ]
    return rng.choice(pool)()


def plain_weight(rng):
    return rng.choice([lambda: rng.random(), lambda: rng.randrange(1, 9), lambda: -0.0])()


# Each road gives the live dict of the edge u-v.
ROADS = {
    "item": lambda G, u, v: G[u][v],
    "item_reversed": lambda G, u, v: G[v][u],
    "get_edge_data": lambda G, u, v: G.get_edge_data(u, v),
    "adj": lambda G, u, v: G.adj[u][v],
    "edges_item": lambda G, u, v: G.edges[u, v],
    "row_items": lambda G, u, v: dict(G[u].items())[v],
    "edges_data": lambda G, u, v: {frozenset((a, b)): d for a, b, d in G.edges(data=True)}[frozenset((u, v))],
    "nbunch_data": lambda G, u, v: {b: d for a, b, d in vko.edges_nbunch_data(G, [u], True)}[v],
    "adjacency_dict": lambda G, u, v: G._native_adjacency_dict()[u][v],
    "attr_dict_fast": lambda G, u, v: G._vko_edge_attr_dict_fast(u, v),
}


def same(a, b):
    """Equal, with NaN equal to NaN (for values that lost their identity)."""
    if isinstance(a, float) and isinstance(b, float) and math.isnan(a) and math.isnan(b):
        return True
    return type(a) is type(b) and a == b


class Model:
    def __init__(self):
        self.nodes = {}  # insertion-ordered
        self.edges = {}  # frozenset -> dict

    def add_node(self, n):
        self.nodes.setdefault(n, None)

    def dict_of(self, u, v):
        self.add_node(u)
        self.add_node(v)
        return self.edges.setdefault(frozenset((u, v)), {})

    def remove_edge(self, u, v):
        del self.edges[frozenset((u, v))]

    def remove_node(self, n):
        del self.nodes[n]
        for e in [e for e in self.edges if n in e]:
            del self.edges[e]

    def ends(self, e):
        u, *rest = tuple(e)
        return u, (rest[0] if rest else u)

    def twin(self):
        """The graph built with every edge given as a dict."""
        R = vko.Graph()
        R.add_nodes_from(self.nodes)
        for e, d in self.edges.items():
            R.add_edge(*self.ends(e), **d)
        return R


def check_values(G, model, e, d, identity=True):
    u, v = model.ends(e)
    want = model.edges[e]
    assert set(d) == set(want), (u, v)
    for k, x in want.items():
        if identity:
            assert d[k] is x, (u, v, k)
        else:
            assert same(d[k], x), (u, v, k)


def check_graph(G, model, rng, identity=True, every=False):
    assert set(G.nodes) == set(model.nodes)
    assert {frozenset(e) for e in G.edges} == set(model.edges)
    # The values alone: shown without making the dicts.
    for name in ("weight", "w2"):
        got = {frozenset((a, b)): x for a, b, x in G.edges(data=name, default="absent")}
        for e, x in got.items():
            want = model.edges[e].get(name, "absent")
            assert x is want if identity else same(x, want), (e, name)
    edges = list(model.edges)
    for e in edges if every else rng.sample(edges, min(3, len(edges))):
        u, v = model.ends(e)
        road = rng.choice(sorted(ROADS))
        d = ROADS[road](G, u, v)
        check_values(G, model, e, d, identity)
        assert G[u][v] is d and G.get_edge_data(v, u) is d, road


def algorithms_agree(G, R, rng):
    nodes = list(R)
    if not nodes:
        return
    s, t = rng.choice(nodes), rng.choice(nodes)

    def answer(f):
        try:
            return ("value", f())
        except Exception as err:  # the twin must fail the same way
            return ("error", type(err), str(err))

    for call in (
        lambda H: vko.dijkstra_path_length(H, s, t, weight="weight"),
        lambda H: vko.bellman_ford_path_length(H, s, t, weight="weight"),
        lambda H: H.size(weight="weight"),
        lambda H: sorted(H.degree(weight="weight"), key=repr),
        lambda H: vko.graph_has_explicit_nonunit_weight_fast(H, "weight"),
    ):
        a, b = answer(lambda: call(G)), answer(lambda: call(R))
        assert a[0] == b[0], (a, b)
        if a[0] == "error":
            assert a[1:] == b[1:]
        elif isinstance(a[1], float) and math.isnan(a[1]):
            assert math.isnan(b[1])
        else:
            assert a[1] == b[1], (a, b)


def weighted_rows(rng, model, nodes, plain):
    rows = []
    for _ in range(rng.choice([1, 3, 8, 12, 20])):
        u, v = rng.choice(nodes), rng.choice(nodes)
        rows.append((u, v, plain_weight(rng) if plain else weights(rng)))
    return rows


def weighted_batch(G, model, rng, nodes, names):
    rows = weighted_rows(rng, model, nodes, plain=rng.random() < 0.5)
    name = rng.choice(names)
    data = rows if rng.random() < 0.7 else iter(rows)
    G.add_weighted_edges_from(data, weight=name)
    for u, v, w in rows:
        model.dict_of(u, v)[name] = w


def check_edge_data(G, model, rng, nodes):
    u, v = rng.choice(nodes), rng.choice(nodes)
    e = frozenset((u, v))
    got = G.get_edge_data(u, v, "none")
    if e in model.edges:
        check_values(G, model, e, got)
    else:
        assert got == "none"


def run(seed, steps=220):
    rng = random.Random(seed)
    nodes = list(range(14)) + [f"n{i}" for i in range(4)]
    G = vko.Graph()
    model = Model()
    for _ in range(steps):
        op = rng.random()
        if op < 0.30:
            weighted_batch(G, model, rng, nodes, ["weight", "weight", "w2"])
        elif op < 0.36:
            u, v = rng.choice(nodes), rng.choice(nodes)
            G.add_edge(u, v)
            model.dict_of(u, v)
        elif op < 0.42:
            u, v = rng.choice(nodes), rng.choice(nodes)
            attrs = {rng.choice(["c", "weight"]): weights(rng)}
            G.add_edge(u, v, **attrs)
            model.dict_of(u, v).update(attrs)
        elif op < 0.48 and model.edges:
            e = rng.choice(list(model.edges))
            u, v = model.ends(e)
            w = weights(rng)
            rng.choice([lambda: G[u][v], lambda: G.edges[u, v], lambda: G.adj[v][u]])()["weight"] = w
            model.edges[e]["weight"] = w
        elif op < 0.52:
            rows = [(rng.choice(nodes), rng.choice(nodes), {"c": weights(rng)}) for _ in range(9)]
            G.add_edges_from(rows)
            for u, v, d in rows:
                model.dict_of(u, v).update(d)
        elif op < 0.58 and model.edges:
            e = rng.choice(list(model.edges))
            G.remove_edge(*model.ends(e))
            model.remove_edge(*model.ends(e))
        elif op < 0.61 and model.nodes:
            n = rng.choice(list(model.nodes))
            if rng.random() < 0.5:
                G.remove_node(n)
            else:
                G.remove_nodes_from([n])
            model.remove_node(n)
        elif op < 0.62:
            G.clear_edges()
            model.edges.clear()
        elif op < 0.70:
            check_graph(G, model, rng, every=rng.random() < 0.2)
        elif op < 0.74:
            H = G.copy() if rng.random() < 0.5 else G.__copy__()
            check_graph(H, model, rng, every=True)
            if rng.random() < 0.5:
                G = H
                model.edges = {e: dict(d) for e, d in model.edges.items()}
        elif op < 0.77 and model.nodes:
            keep = rng.sample(list(model.nodes), max(1, len(model.nodes) // 2))
            S = G.subgraph(keep)
            sub = Model()
            for n in keep:
                sub.add_node(n)
            for e, d in model.edges.items():
                if all(n in keep for n in e):
                    sub.edges[e] = d
            check_graph(S, sub, rng, every=True)
            if model.edges:
                e = rng.choice(list(model.edges))
                E = G.edge_subgraph([model.ends(e)])
                assert set(E.edges[model.ends(e)]) == set(model.edges[e])
                for k, x in model.edges[e].items():
                    assert E.edges[model.ends(e)][k] is x
        elif op < 0.80:
            D = G.to_directed()
            for e, d in model.edges.items():
                u, v = model.ends(e)
                for a, b in ((u, v), (v, u)):
                    assert set(D[a][b]) == set(d)
                    for k, x in d.items():
                        assert D[a][b][k] is x
        elif op < 0.84:
            H = pickle.loads(pickle.dumps(G, rng.choice([2, pickle.HIGHEST_PROTOCOL])))
            check_graph(H, model, rng, identity=False, every=True)
            G = H
            model.edges = {e: dict(G[model.ends(e)[0]][model.ends(e)[1]]) for e in model.edges}
        elif op < 0.88:
            algorithms_agree(G, model.twin(), rng)
        elif op < 0.90:
            assert G == G.copy()
        else:
            check_edge_data(G, model, rng, nodes)
    check_graph(G, model, rng, every=True)


@pytest.mark.parametrize("seed", range(8))
def test_random_runs_match_the_model(seed):
    run(seed)


def test_a_batch_and_an_item_walk_keep_the_callers_objects():
    w = [float(i) + 0.5 for i in range(40)]
    for data in (lambda: [(i, i + 1, w[i]) for i in range(40)], lambda: ((i, i + 1, w[i]) for i in range(40))):
        G = vko.Graph()
        G.add_weighted_edges_from(data())
        assert all(x is w[u] for u, v, x in G.edges(data="weight"))
        assert all(G[i][i + 1]["weight"] is w[i] for i in range(40))
        assert all(G[i][i + 1] is G[i + 1][i] for i in range(40))
        H = G.copy()
        assert all(H[i][i + 1]["weight"] is w[i] and H[i][i + 1] is not G[i][i + 1] for i in range(40))


def test_a_second_weight_on_an_edge_joins_its_dict_in_order():
    G = vko.Graph()
    x, y, z = [1.5], [2.5], [3.5]
    G.add_weighted_edges_from([(0, 1, x)] * 9)
    G.add_weighted_edges_from([(0, 1, y)], weight="other")
    G.add_weighted_edges_from([(0, 1, z)])
    assert list(G[0][1].items()) == [("weight", z), ("other", y)]
    assert G[0][1]["weight"] is z and G[0][1]["other"] is y


def test_many_weight_names_each_keep_their_object():
    G = vko.Graph()
    objs = [[i] for i in range(300)]
    for i, w in enumerate(objs):
        G.add_weighted_edges_from([(i, i + 1, w)], weight=f"n{i}")
    for i, w in enumerate(objs):
        assert G[i][i + 1] == {f"n{i}": w} and G[i][i + 1][f"n{i}"] is w


def test_many_calls_under_the_default_name_keep_their_objects():
    G = vko.Graph()
    objs = [[i] for i in range(600)]
    for i in range(0, 600, 2):  # a call per pair of rows, items and batches of one
        G.add_weighted_edges_from([(i, i + 1, objs[i]), (i + 1, i + 2, objs[i + 1])])
    G.remove_edge(0, 1)
    for i in range(1, 600):
        assert G[i][i + 1] == {"weight": objs[i]} and G[i][i + 1]["weight"] is objs[i]


def test_the_name_object_is_the_key_a_new_edge_dict_holds():
    name = "".join(["we", "ight"])  # not the interned literal
    G = vko.Graph()
    G.add_weighted_edges_from([(i, i + 1, 1.0) for i in range(10)], weight=name)
    G.add_weighted_edges_from([(20, 21, 2.0)], weight=name)
    for u, v in ((0, 1), (20, 21)):
        (key,) = G[u][v]
        assert key is name


@pytest.mark.parametrize("road", ["item", "edges_data", "copy", "pickle", "to_directed", "subgraph", "dijkstra"])
def test_memory_error_in_a_first_hand_out_leaves_the_graph_whole(road):
    testcapi = pytest.importorskip("_testcapi")
    w = [[i] for i in range(30)]
    act = {
        "item": lambda G: G[3][4],
        "edges_data": lambda G: list(G.edges(data=True)),
        "copy": lambda G: G.copy(),
        "pickle": lambda G: pickle.dumps(G),
        "to_directed": lambda G: G.to_directed(),
        "subgraph": lambda G: G.subgraph(range(10)),
        "dijkstra": lambda G: vko.graph_has_explicit_nonunit_weight_fast(G, "weight"),
    }[road]
    failed = 0
    for start in (0, 1, 2, 4, 8, 16, 32, 64, 128, 256):
        G = vko.Graph()
        G.add_weighted_edges_from([(i, i + 1, w[i]) for i in range(30)])
        G.remove_edge(10, 11)  # the last edge moves into its place
        failed += fails_for_memory(testcapi, start, lambda: act(G))
        for i in range(30):
            if i == 10:
                assert not G.has_edge(10, 11)
                continue
            d = G[i][i + 1]
            assert d == {"weight": w[i]} and d["weight"] is w[i] and G[i + 1][i] is d
        assert G.number_of_edges() == 29
    assert failed >= 1


@pytest.mark.parametrize("build", ["constructor", "pickle", "column"])
def test_the_nbunch_listing_hands_out_each_edges_live_dict(build):
    # Edges whose dicts exist only as stored maps (a constructor batch, a
    # restored state) or as column entries: the dict listed is the edge's
    # own, so a write into it is what every other road shows.
    rows = [(i, i + 1, {"weight": float(i)}) for i in range(20)]
    if build == "constructor":
        G = vko.Graph(rows)
    elif build == "pickle":
        G = pickle.loads(pickle.dumps(vko.Graph(rows)))
    else:
        G = vko.Graph()
        G.add_weighted_edges_from([(u, v, d["weight"]) for u, v, d in rows])
    listed = {(a, b): d for a, b, d in vko.edges_nbunch_data(G, [3, 7], True)}
    for (a, b), d in listed.items():
        assert G[a][b] is d
        d["weight"] = -1.0
        assert G.edges[a, b]["weight"] == -1.0
    assert len(listed) == 4
    assert G.size(weight="weight") == sum(range(20)) - (2 + 3 + 6 + 7) - 4


CONVERSIONS = {
    "DiGraph": lambda G: (lambda D: (vko.digraph_absorb_graph_bidirected(D, G), D)[1])(vko.DiGraph()),
    "MultiGraph": lambda G: (lambda M: (vko.multigraph_absorb_graph(M, G), M)[1])(vko.MultiGraph()),
    "MultiDiGraph": lambda G: (lambda M: (M._vko_absorb_graph_bidirected(G), M)[1])(vko.MultiDiGraph()),
    "to_directed": lambda G: G.to_directed(),
    "to_directed_deepcopy": lambda G: G._native_to_directed_deepcopy(),
    "to_undirected_deepcopy": lambda G: G._native_to_undirected_deepcopy(),
    "relabel": lambda G: G._native_relabel_copy({}),
    "compose": lambda G: G._native_compose(vko.Graph()),
    "disjoint_union": lambda G: G._native_disjoint_union(vko.Graph()),
    "induced_subgraph": lambda G: G._native_induced_subgraph_copy(list(G)),
}


@pytest.mark.parametrize("how", sorted(CONVERSIONS))
def test_conversions_carry_the_callers_objects(how):
    objs = [[i] if i % 3 else float(i) for i in range(24)]
    G = vko.Graph()
    G.add_weighted_edges_from([(i, i + 1, objs[i]) for i in range(12)])  # items
    G.add_weighted_edges_from([(i, i + 1, objs[i]) for i in range(12, 24)])  # a batch
    G.add_edge(30, 31, weight=objs[0])
    H = CONVERSIONS[how](G)
    deep = how.endswith("deepcopy")
    labels = {n: n for n in G}
    if how == "disjoint_union":
        labels = {n: k for k, n in enumerate(G)}
    for i in range(24):
        u, v = labels[i], labels[i + 1]
        d = H[u][v][0] if H.is_multigraph() else H[u][v]
        assert d == {"weight": objs[i]}
        assert (d["weight"] is objs[i]) != (deep and isinstance(objs[i], list)), i
        if H.is_directed():
            back = H[v][u][0] if H.is_multigraph() else H[v][u]
            assert back == d
        assert G[i][i + 1]["weight"] is objs[i]


# ---------------------------------------------------------------------------
# Lifetimes, re-entrant readers and the algorithms' reads


class Tracked(Weight):
    """A weight object a weak reference can follow, convertible to float."""

    def __float__(self):
        return float(self.x)


def held_by_column(G, w):
    """Whether G holds w itself (a column entry), not through an edge dict."""
    return any(x is w for x in gc.get_referents(G))


def path_graph(ws):
    G = vko.Graph()
    G.add_weighted_edges_from([(i, i + 1, w) for i, w in enumerate(ws)])
    return G


LETTING_GO = {
    # The removed edge is not the last: the last edge moves into its place.
    "remove_edge": (lambda G: G.remove_edge(2, 3), [2]),
    "remove_edges_from": (lambda G: G.remove_edges_from([(0, 1), (5, 6)]), [0, 5]),
    "clear_edges": (lambda G: G.clear_edges(), range(8)),
    "clear": (lambda G: G.clear(), range(8)),
    "remove_node": (lambda G: G.remove_node(4), [3, 4]),
    "remove_nodes_from": (lambda G: G.remove_nodes_from([0, 8]), [0, 7]),
    "replaced": (lambda G: G.add_weighted_edges_from([(6, 7, Tracked(-1))]), [6]),
    "replaced_by_a_batch": (lambda G: G.add_weighted_edges_from([(i, i + 1, 0.5) for i in (1, 3)]), [1, 3]),
}


@pytest.mark.parametrize("how", sorted(LETTING_GO))
def test_weights_the_graph_lets_go_of_die(how):
    act, gone = LETTING_GO[how]
    ws = [Tracked(i) for i in range(8)]
    refs = [weakref.ref(w) for w in ws]
    G = path_graph(ws)
    kept = {i: ws[i] for i in range(8) if i not in gone}
    del ws
    act(G)
    gc.collect()
    for i, r in enumerate(refs):
        assert (r() is None) == (i not in kept), i
    assert all(G[i][i + 1]["weight"] is kept[i] for i in kept if G.has_edge(i, i + 1))
    del G, kept
    gc.collect()
    assert all(r() is None for r in refs)


def test_a_weight_that_refers_back_to_its_graph_is_collected():
    ws = [Tracked(i) for i in range(6)]
    G = path_graph(ws)
    for w in ws:
        w.graph = G
    probe = weakref.ref(ws[0])
    assert held_by_column(G, ws[0])
    del G, ws, w
    gc.collect()
    assert probe() is None


class ReadsBack(Tracked):
    """A weight whose hooks read its graph: the dicts of a few edges."""

    graph = None

    def read(self):
        G = self.graph
        if G is None:
            return
        for a, b in ((0, 1), (3, 4), (7, 6), (2, 5)):
            G[a][b]

    def __float__(self):
        self.read()
        return float(self.x)

    def __eq__(self, other):
        self.read()
        return isinstance(other, Weight) and other.x == self.x

    __hash__ = Weight.__hash__


class Finaliser:
    """Cyclic garbage whose finaliser reads the graph (run by the collector)."""

    def __init__(self, G):
        self.G = G
        self.me = self

    def __del__(self):
        G = self.G
        try:
            for a, b in list(G.edges)[:4]:
                G[a][b]
            list(G.edges(data=True))
        except BaseException as err:  # the graph is borrowed by the call it interrupts
            assert "borrowed" in str(err)


ROADS_UNDER_READS = {
    "dijkstra": lambda G: vko.dijkstra_path_length(G, 0, 7, weight="weight"),
    "floyd_warshall": lambda G: vko.floyd_warshall(G)[0][7],
    "floyd_warshall_dense": lambda G: vko.floyd_warshall_dense(G, "weight"),
    "nonunit": lambda G: vko.graph_has_explicit_nonunit_weight_fast(G, "weight"),
    "copy": lambda G: sorted(G.copy().edges(data="weight"), key=repr),
    "subgraph": lambda G: sorted(G.subgraph(range(5)).edges(data="weight"), key=repr),
    "to_directed": lambda G: sorted(G.to_directed().edges(data="weight"), key=repr),
    "to_undirected_deepcopy": lambda G: G._native_to_undirected_deepcopy().number_of_edges(),
    "compose": lambda G: sorted(G._native_compose(vko.Graph()).edges(data="weight"), key=repr),
    "equal": lambda G: G == G.copy(),
    "size": lambda G: G.size(weight="weight"),
}


# Algorithms that hold the graph while they convert its weights.
BORROWED_ROADS = {"dijkstra", "floyd_warshall", "floyd_warshall_dense", "size"}


def plain(x):
    """x with every weight object told by its value (no addresses)."""
    if isinstance(x, Weight):
        return ("w", x.x)
    if isinstance(x, (list, tuple)):
        return type(x)(plain(y) for y in x)
    if isinstance(x, dict):
        return {k: plain(v) for k, v in x.items()}
    return x


@pytest.mark.parametrize(
    "road, reader",
    [(road, reader) for road in sorted(ROADS_UNDER_READS) for reader in ("hooks", "finalisers")
     if reader == "finalisers" or road not in BORROWED_ROADS],
)
def test_readers_that_settle_the_column_meanwhile_change_no_result(road, reader):
    ws = [(ReadsBack if reader == "hooks" else Tracked)(i % 4 + 1) for i in range(12)]
    G = path_graph(ws[:8])
    G.add_weighted_edges_from([(i - 8, i - 5, ws[i]) for i in range(8, 12)])
    G.remove_edge(1, 2)  # a gap filled by the last edge
    R = vko.Graph()  # the same graph from plain dicts
    R.add_nodes_from(G)
    R.add_edges_from([(u, v, {"weight": Tracked(d["weight"].x)}) for u, v, d in G.edges(data=True)])
    for w in ws:
        w.graph = G
    act = ROADS_UNDER_READS[road]
    threshold = gc.get_threshold()
    try:
        if reader == "finalisers":
            gc.set_threshold(1, 1, 1)
            for _ in range(50):
                Finaliser(G)
        got = act(G)
    finally:
        gc.set_threshold(*threshold)
        for w in ws:
            w.graph = None
    gc.collect()
    assert plain(got) == plain(act(R))
    for u, v, d in R.edges(data=True):
        assert G[u][v] == d


ALGORITHMS = {
    "dijkstra": lambda G: vko.dijkstra_path_length(G, 0, 5, weight="weight"),
    "dijkstra_all": lambda G: vko.dijkstra_predecessor_and_distance(G, 0),
    "bellman_ford": lambda G: vko.bellman_ford_path_length(G, 0, 5, weight="weight"),
    "floyd_warshall": lambda G: vko.floyd_warshall(G),
    "floyd_warshall_dense": lambda G: vko.floyd_warshall_dense(G, "weight"),
    "nonunit": lambda G: vko.graph_has_explicit_nonunit_weight_fast(G, "weight"),
    "has_edge_attr": lambda G: vko.graph_has_edge_attr(G, "weight"),
    "size": lambda G: G.size(weight="weight"),
    "equal": lambda G: G == G.copy(),
    "to_directed_deepcopy": lambda G: sorted(G._native_to_directed_deepcopy().edges(data=True)),
    "induced_subgraph": lambda G: sorted(G._native_induced_subgraph_copy([5, 0, 1, 3]).edges(data=True)),
    "subgraph": lambda G: sorted(G.subgraph([0, 1, 3]).edges(data=True)),
    "to_directed": lambda G: sorted(G.to_directed().edges(data=True)),
}


@pytest.mark.parametrize("name", sorted(ALGORITHMS))
def test_readers_take_the_column_in_place(name):
    # Weights whose stored form differs from the caller's object (a Fraction
    # is kept as its float; a bool is 1): the answers are the twin's.
    ws = [Fraction(1, 3), Fraction(2, 7), True, 2, Fraction(5, 2), 0.25]
    G = path_graph(ws[:5])
    G.add_weighted_edges_from([(0, 3, ws[5])])
    R = vko.Graph()
    R.add_nodes_from(G)
    R.add_edges_from([(u, v, {"weight": w}) for u, v, w in G.edges(data="weight")])
    act = ALGORITHMS[name]
    assert repr(act(G)) == repr(act(R))
    assert all(held_by_column(G, w) for w in ws if isinstance(w, (Fraction, float)))
    assert not any(type(x) is dict and "weight" in x for x in gc.get_referents(G))
    assert all(G[u][v]["weight"] is w for u, v, w in R.edges(data="weight"))


@pytest.mark.parametrize("differ", [None, "weight", "name", "edge"])
def test_equality_with_a_twin_built_from_dicts(differ):
    ws = [[i] for i in range(10)]
    G = path_graph(ws)
    G.remove_edge(2, 3)
    twin = vko.Graph()
    twin.add_nodes_from(G)
    for u, v, w in G.edges(data="weight"):
        if differ == "weight" and (u, v) == (5, 6):
            w = [-1]
        twin.add_edge(u, v, **{"other" if differ == "name" and u == 7 else "weight": w})
    if differ == "edge":
        twin.add_edge(2, 3, weight=ws[2])
    assert (G == twin) == (differ is None)
    assert (twin == G) == (differ is None)


@pytest.mark.parametrize("remove", [lambda G, n: G.remove_node(n), lambda G, n: G.remove_nodes_from([n, "absent"])])
def test_node_removals_keep_the_column_unless_edges_go(remove):
    ws = [Tracked(i) for i in range(8)]
    G = path_graph(ws[:6])
    G.add_weighted_edges_from([("s", "s", ws[6]), ("s", "t", ws[7])])
    G.add_node("lone")
    remove(G, "lone")  # no edge goes: every position stays
    assert all(held_by_column(G, w) for w in ws)
    remove(G, "t")  # its one edge goes; a self-loop goes with its node
    remove(G, "s")
    remove(G, 0)
    want = {(i, i + 1): ws[i] for i in range(1, 6)}
    assert {(u, v) if u < v else (v, u): w for u, v, w in G.edges(data="weight")} == want
    assert all(G[u][v]["weight"] is w for (u, v), w in want.items())
    assert list(G) == [1, 2, 3, 4, 5, 6]


def test_node_removals_that_take_edges_keep_the_column_of_the_rest():
    ws = [Tracked(i) for i in range(12)]
    G = path_graph(ws[:8])
    G.add_weighted_edges_from([("s", "s", ws[8]), ("s", 2, ws[9])], weight="other")
    G.add_weighted_edges_from([("s", "t", ws[10]), (7, "t", ws[11])])
    refs = [weakref.ref(w) for w in ws]
    kept = {(i, i + 1): ws[i] for i in (1, 2, 5, 6)}
    del ws
    G.remove_node(0)
    G.remove_nodes_from(["s", 4, "absent", "t"])  # s-t goes once; s and 4 share no edge
    G.remove_nodes_from([8])  # the last edge 7-8
    gc.collect()
    assert [i for i, r in enumerate(refs) if r() is not None] == [1, 2, 5, 6]
    assert all(held_by_column(G, w) for w in kept.values())
    assert {(u, v) if u < v else (v, u): w for u, v, w in G.edges(data="weight")} == kept
    assert G.number_of_edges() == 4 and list(G) == [1, 2, 3, 5, 6, 7]
    G.remove_edge(1, 2)  # the last edge moves into its place
    half = Tracked(0.5)
    G.add_weighted_edges_from([(7, 1, half)])
    del kept[(1, 2)]
    kept[(1, 7)] = half
    assert {tuple(sorted((u, v))): w for u, v, w in G.edges(data="weight")} == kept
    assert all(G[u][v] == {"weight": w} and G[u][v]["weight"] is w for (u, v), w in kept.items())


@pytest.mark.parametrize("gone", [range(0, 61, 3), range(59, 40, -1), range(30, 61, 2)])
def test_a_loop_of_node_removals_keeps_every_other_weight(gone):
    # Past a few passes over the column its entries become dicts: the
    # answers stay the same either way.
    ws = [Tracked(i) for i in range(60)]
    G = path_graph(ws)
    for n in gone:  # one at a time
        G.remove_node(n)
    want = {(i, i + 1): ws[i] for i in range(60) if i not in gone and i + 1 not in gone}
    assert {tuple(sorted((u, v))): w for u, v, w in G.edges(data="weight")} == want
    assert all(G[u][v]["weight"] is w and G[v][u] is G[u][v] for (u, v), w in want.items())


@pytest.mark.parametrize("size", [30, 300])
def test_a_column_with_few_entries_left_turns_into_dicts_after_a_few_removals(size):
    # Finding the positions of a removal's edges passes over the whole store,
    # however few entries the column still has: with all but the first read
    # as dicts, a loop of removals pays for a few such passes, as many for a
    # large graph as for a small one, then the last entry becomes a dict.
    ws = [Tracked(i) for i in range(size)]
    G = path_graph(ws)
    for i in range(1, size):
        G[i][i + 1]
    assert held_by_column(G, ws[0]) and not held_by_column(G, ws[1])
    passes = 0
    for n in range(size, 2, -1):  # each removal takes the last edge
        G.remove_node(n)
        passes += held_by_column(G, ws[0])
    assert passes <= 4
    assert G[0][1] == {"weight": ws[0]} and G[0][1]["weight"] is ws[0]
    assert list(G.edges(data="weight")) == [(0, 1, ws[0]), (1, 2, ws[1])]


class Dying(Weight):
    """A weight that notes, as it dies, its graph's edge counter and the
    weights the graph still shows (or that the graph is borrowed)."""

    graph = None
    seen = []

    def __del__(self):
        G = self.graph
        if G is None:
            return
        try:
            Dying.seen.append((self.x, G.edges_seq, sorted(w.x for _, _, w in G.edges(data="weight"))))
        except RuntimeError as err:  # the graph is borrowed by the call that let go of it
            assert "borrowed" in str(err)
            Dying.seen.append((self.x, "borrowed"))


@pytest.mark.parametrize("read", [False, True], ids=["column", "dicts"])
@pytest.mark.parametrize("how, gone", [
    (lambda G: G.remove_edge(1, 2), [1]),
    (lambda G: G.remove_edges_from([(0, 1), (9, 8), (5, 4), (3, 2)]), [0, 4, 2]),
    (lambda G: G.remove_edges_from([(0, 1), (5, 4), [3, 2]]), [0, 4]),  # fails on its third item
], ids=["remove_edge", "remove_edges_from", "remove_edges_from_failing"])
def test_removed_weights_die_once_the_graph_is_whole(how, gone, read):
    ws = [Dying(i) for i in range(6)]
    G = path_graph(ws)
    for w in ws:
        w.graph = G
    if read:
        for i in range(6):
            G[i][i + 1]
    before = G.edges_seq
    Dying.seen = []
    del ws, w
    try:
        how(G)
    except TypeError as err:
        assert str(err) == "each element must be a (u, v) tuple"
    left = sorted(set(range(6)) - set(gone))
    assert sorted(x for x, *_ in Dying.seen) == sorted(gone)
    assert all(rest in (["borrowed"], [before + 1, left]) for _, *rest in Dying.seen)
    assert G.edges_seq == before + 1
    assert sorted(w.x for _, _, w in G.edges(data="weight")) == left
    for _, _, w in G.edges(data="weight"):
        w.graph = None


@pytest.mark.parametrize("remove, gone, may_fail", [
    # Only what Python's allocator gives can be made to fail: remove_node may
    # ask it for nothing here.
    (lambda G: G.remove_node(7), {6, 7}, False),
    (lambda G: G.remove_nodes_from([3, "absent", 20, 12]), {2, 3, 11, 12, 19}, True),
], ids=["remove_node", "remove_nodes_from"])
def test_node_removals_failing_for_memory_leave_the_weights_whole(remove, gone, may_fail):
    # On the column's own path (the graph affords the pass): a removal fails
    # with the graph as it was, or is whole; the same call then succeeds.
    testcapi = pytest.importorskip("_testcapi")
    logging.getLogger("quorbel_plexanth")
    warm = path_graph([1.0, 2.0])
    warm.remove_node(0)
    warm.remove_nodes_from([1])
    ws = [Tracked(i) for i in range(20)]
    want = {(i, i + 1): ws[i] for i in range(20)}
    failed = 0
    for start in range(60):
        G = path_graph(ws)
        G[15][16]  # one edge's weight in its dict, the rest in the column
        if fails_for_memory(testcapi, start, lambda: remove(G)):
            failed += 1
            assert {(u, v): w for u, v, w in G.edges(data="weight")} == want
            assert all(G[u][v]["weight"] is w for (u, v), w in want.items())
            remove(G)
        kept = {e: w for e, w in want.items() if e[0] not in gone}
        assert {tuple(sorted((u, v))): w for u, v, w in G.edges(data="weight")} == kept
        assert all(G[u][v]["weight"] is w and G[v][u] is G[u][v] for (u, v), w in kept.items())
    assert failed >= 1 or not may_fail


def removal_run(seed, steps=120):
    rng = random.Random(seed)
    nodes = list(range(12)) + ["s", "t"]
    G = vko.Graph()
    model = Model()
    for _ in range(steps):
        op = rng.random()
        if op < 0.30:
            weighted_batch(G, model, rng, nodes, ["weight", "weight", "w2", "w3"])
        elif op < 0.50 and model.nodes:
            # Removals one after another, with no read between them.
            for _ in range(rng.choice([1, 1, 2, 3])):
                picked = rng.sample(nodes, rng.choice([1, 2, 4]))
                if len(picked) == 1 and rng.random() < 0.5:
                    if picked[0] in model.nodes:
                        G.remove_node(picked[0])
                        model.remove_node(picked[0])
                    continue
                G.remove_nodes_from(picked)
                for n in picked:
                    if n in model.nodes:
                        model.remove_node(n)
        elif op < 0.56 and model.edges:
            e = rng.choice(list(model.edges))
            G.remove_edge(*model.ends(e))
            model.remove_edge(*model.ends(e))
        elif op < 0.62:
            u, v = rng.choice(nodes), rng.choice(nodes)
            G.add_edge(u, v, c=1)
            model.dict_of(u, v)["c"] = 1
        elif op < 0.76:
            check_graph(G, model, rng)
        elif op < 0.86:
            algorithms_agree(G, model.twin(), rng)
        elif op < 0.90:
            H = G.copy()
            check_graph(H, model, rng, every=True)
        else:
            check_edge_data(G, model, rng, nodes)
    check_graph(G, model, rng, every=True)


@pytest.mark.parametrize("seed", range(12))
def test_random_runs_with_node_removals_match_the_model(seed):
    removal_run(seed)
