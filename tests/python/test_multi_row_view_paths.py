"""G[u], G[u][v], G[u][v][k] and (u, v, k) in G.edges of both multigraph classes on
seeded random graphs (int, str and mixed nodes; automatic, int, str and mixed keys;
self-loops, parallel edges, keys past the first few of a pair).

Fresh views of exact int and str nodes go by node indices and the graph's
index-keyed caches; views held across a change of the node set, and nodes or keys
named by equal objects of other types (3.0 for 3, True for 1), go by canonical keys.
Every road must give the same dicts (by identity), the same errors and the same
texts, and agree with the graph's own edge listing, while edges and nodes come and
go in between."""
import heapq
import random

import pytest

import quorbel_plexanth as qp
from graph_helpers import node_of

CLASSES = [qp.MultiGraph, qp.MultiDiGraph]
NODE_KINDS = ["int", "str", "mixed"]
KEY_KINDS = ["auto", "int", "mixed"]
INT_KEYS = [0, 1, 2, 9, 10, 11]  # 9..11: past the keys of a pair that the caches group


def outcome(f):
    """The object a lookup gives, or the type and arguments of its error."""
    try:
        return ("value", f())
    except Exception as e:  # noqa: BLE001 - the error itself is compared
        return ("error", type(e), e.args)


def assert_same(a, b):
    assert a[0] == b[0], (a, b)
    if a[0] == "value":
        assert a[1] is b[1]
    else:
        assert a == b


def other_type(n):
    """An object equal to node n but of another type (no index road), or None."""
    return float(n) if type(n) is int else None


def key_variants(k):
    """k and the objects equal to it that name the same edge."""
    out = [k]
    if type(k) is int:
        out.append(float(k))
        if k in (0, 1):
            out.append(bool(k))
    return out


def add_random_edge(G, r, node_kind, key_kind, step):
    u, v = node_of(node_kind, r.randrange(14)), node_of(node_kind, r.randrange(14))
    if r.random() < 0.1:
        v = u
    kind = key_kind if key_kind != "mixed" else r.choice(["auto", "int", "str"])
    key = None if kind == "auto" else r.choice(INT_KEYS) if kind == "int" else f"k{r.randrange(2)}"
    G.add_edge(u, v, key=key, w=step)


def listed(G):
    """Every (u, v, k) the graph lists, both orientations for the undirected class."""
    out = set()
    for u, v, k in G.edges(keys=True):
        out.add((u, v, k))
        if not G.is_directed():
            out.add((v, u, k))
    return out


def probes(G, r, node_kind):
    edges = sorted(listed(G), key=repr)
    nodes = list(G)
    out = []
    for u, v, k in r.sample(edges, min(len(edges), 25)):
        out += [(u, v, x) for x in key_variants(k)]
        out.append((u, v, "absent-key"))
        out.append((u, v, 99))
    for _ in range(10):
        out.append((r.choice(nodes), r.choice(nodes), r.choice(INT_KEYS + ["k0"])))
    out.append((node_of(node_kind, 500), r.choice(nodes), 0))
    out.append((r.choice(nodes), node_of(node_kind, 501), 0))
    r.shuffle(out)
    return out


def check_round(G, r, node_kind, held_rows, held_cells):
    present = listed(G)
    adjacent = {(a, b) for a, b, _ in present}
    for u, v, k in probes(G, r, node_kind):
        fresh = outcome(lambda: G[u][v][k])
        expected = (u, v, k) in present
        assert (fresh[0] == "value") is expected, (u, v, k, fresh)
        if expected:
            assert fresh[1] is G.get_edge_data(u, v, k)
        elif u not in G:
            assert fresh == ("error", KeyError, (u,))
        elif (u, v) not in adjacent:
            assert fresh == ("error", KeyError, (v,))
        else:
            assert fresh == ("error", KeyError, (k,))
        # The edge view and has_edge agree with the listing.
        assert ((u, v, k) in G.edges) is expected
        assert G.has_edge(u, v, k) is expected
        # Roads by canonical keys: nodes named by equal objects of other types ...
        ou, ov = other_type(u), other_type(v)
        if ou is not None and ov is not None:
            assert_same(outcome(lambda: G[ou][ov][k]), fresh)
            assert ((ou, ov, k) in G.edges) is expected
        # ... and views made before the last change of the node set.
        if u in G and u in held_rows:
            assert_same(outcome(lambda: held_rows[u][v][k]), fresh)
        if u in G and v in G and (u, v) in held_cells:
            cell = held_cells[(u, v)]
            got = outcome(lambda: cell[k])
            if fresh[0] == "value" or got[0] == "value":
                assert_same(got, fresh)
            else:
                assert got == ("error", KeyError, (k,))


def check_texts(G, held_rows):
    """Every member of a row and key-dict view reads the same by each road."""
    for u in list(G)[:8]:
        roads = [G[u]]
        if other_type(u) is not None:
            roads.append(G[other_type(u)])
        if u in held_rows:
            roads.append(held_rows[u])
        first = roads[0]
        for row in roads[1:]:
            assert str(row) == str(first) and repr(row) == repr(first)
            assert len(row) == len(first) and list(row) == list(first)
            assert row == first and dict(row.copy()) == dict(first.copy())
            for v in first:
                a, b = first[v], row[v]
                assert str(a) == str(b) and repr(a) == repr(b) and len(a) == len(b)
                assert list(a) == list(b) and a == b
                assert [d for d in a.values()] == [d for d in b.values()]
                assert all(x is y for x, y in zip(a.values(), b.values()))
                assert list(a.items()) == list(b.items()) and a.copy() == b.copy()


CASES = [(cls, nk, kk) for cls in CLASSES for nk in NODE_KINDS for kk in KEY_KINDS]


@pytest.mark.parametrize("cls, node_kind, key_kind", CASES, ids=lambda x: getattr(x, "__name__", x))
@pytest.mark.parametrize("seed", range(3))
def test_indexed_roads_match_roads_by_keys(cls, node_kind, key_kind, seed):
    r = random.Random(seed * 31 + len(node_kind) + len(key_kind))
    G = cls()
    for step in range(60):
        add_random_edge(G, r, node_kind, key_kind, step)
    held_rows, held_cells = {}, {}
    for rnd in range(10):
        check_round(G, r, node_kind, held_rows, held_cells)
        check_round(G, r, node_kind, held_rows, held_cells)  # now from the caches the first filled
        check_texts(G, held_rows)
        # Views kept across the change below (more than the instances a class keeps for reuse).
        held_rows = {u: G[u] for u in G}
        held_cells = {(u, v): held_rows[u][v] for u, v, _ in G.edges(keys=True)}
        op = rnd % 4
        edges = list(G.edges(keys=True))
        if op == 0 and edges:
            G.remove_edge(*r.choice(edges))
        elif op == 1:
            G.remove_node(r.choice(list(G)))
        elif op == 2:
            G.add_node("passing")  # the node set changes and comes back
            G.remove_node("passing")
        for step in range(r.randrange(4)):
            add_random_edge(G, r, node_kind, key_kind, step)


@pytest.mark.parametrize("cls", CLASSES)
def test_a_pair_answered_from_its_cached_dicts_follows_removals(cls):
    # G[u][v] may answer adjacency from the live dicts G[u][v][k] cached: once the
    # edges change it must read the graph again, in both directions of an arc.
    G = cls()
    keys = [G.add_edge(1, 2) for _ in range(12)]  # keys 0..11: some past the grouped ones
    G.add_edge(2, 3)
    for k in (0, 10):
        assert G[1][2][k] is G.get_edge_data(1, 2, k)
    if G.is_directed():
        with pytest.raises(KeyError) as e:
            G[2][1]
        assert e.value.args == (1,)
    for k in reversed(keys[1:]):
        G.remove_edge(1, 2, k)
        assert G[1][2][0] is G.get_edge_data(1, 2, 0)
        assert (1, 2, k) not in G.edges
    G.remove_edge(1, 2, 0)
    for u, v in [(1, 2), (2, 1)]:
        with pytest.raises(KeyError) as e:
            G[u][v]
        assert e.value.args == (v,)
    assert G[2][3][0] is G.get_edge_data(2, 3, 0)
    # Only keys past the grouped ones cached, then the pair read.
    for _ in range(11):
        G.add_edge(4, 5)
    assert G[4][5][9] is G.get_edge_data(4, 5, 9)
    assert list(G[4][5]) == list(range(11))


@pytest.mark.parametrize("cls", CLASSES)
def test_int_keys_named_by_equal_objects(cls):
    # 1, 1.0 and True name one edge key while every display key is its internal key,
    # and still after a key that is not (then the exact int road stands aside).
    G = cls()
    G.add_edges_from([(0, 1), (0, 1), (1, 2)])
    for remapped in (False, True):
        d0, d1 = G[0][1][0], G[0][1][1]
        for k, d in [(0, d0), (False, d0), (0.0, d0), (1, d1), (True, d1), (1.0, d1)]:
            assert G[0][1][k] is d and G[0][1].get(k) is d
            assert (0, 1, k) in G.edges and G.has_edge(0, 1, k)
        for k in (2, 2.0, "1"):
            with pytest.raises(KeyError) as e:
                G[0][1][k]
            assert e.value.args == (k,)
            assert (0, 1, k) not in G.edges
        if not remapped:
            # A display key that is not the int of its internal key: int keys are
            # resolved through the display keys from now on.
            G.add_edge(5, 6, key="x")
            assert G[5][6]["x"] is G.get_edge_data(5, 6, "x")
            with pytest.raises(KeyError):
                G[5][6][0]


@pytest.mark.parametrize("cls", CLASSES)
def test_int_nodes_on_and_off_their_own_index(cls):
    # Before many lookups build the graph's int table, an int naming the node at its own
    # index is answered by one comparison; 3, 0, 1 enter first (off their indices), 4 stands
    # at index 4, and each removal shifts the nodes after it.
    G = cls()
    G.add_edges_from([(3, 0), (0, 1), (1, 2), (2, 4), (4, 4), (4, 3), (-1, 4), (2**70, 1), (0, 1)])
    for gone in (None, 3, 0, 2**70):
        if gone is not None:
            G.remove_node(gone)
        present = set(G.edges(keys=True))
        if not G.is_directed():
            present |= {(v, u, k) for u, v, k in present}
        for u, v, k in sorted(present, key=repr):
            assert G[u][v][k] is G.get_edge_data(u, v, k)
            assert G[u][v].get(k) is G[u][v][k] and v in G[u]
        for u, v, k, missing in [(gone, 4, 0, gone), (7, 4, 0, 7), (4, 7, 0, 7), (1, 2, 5, 5), (4, 4, 1, 1)]:
            if missing is None:
                continue
            with pytest.raises(KeyError) as e:
                G[u][v][k]
            assert e.value.args == (missing,)
        assert (2 in G[1]) is ((1, 2, 0) in present) and (5 in G[1]) is False


def weights(G):
    """(u, v, k, w) of every edge, through the directed class's listing by attribute name."""
    if G.is_directed():
        return sorted(G.edges(keys=True, data="w"))
    return sorted((u, v, k, d["w"]) for u, v, k, d in G.edges(keys=True, data=True))


def model_distance(G, model, s, t):
    """The least sum of weights "w" from s to t over the edges of `model`."""
    best = {s: 0}
    heap = [(0, s)]
    while heap:
        d, u = heapq.heappop(heap)
        if u == t:
            return d
        for (a, b, _), w in model.items():
            for x, y in [(a, b)] if G.is_directed() else [(a, b), (b, a)]:
                if x == u and d + w < best.get(y, d + w + 1):
                    best[y] = d + w
                    heapq.heappush(heap, (d + w, y))
    return None


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize("seed", range(3))
def test_edits_through_handed_out_dicts_reach_every_listing(cls, seed):
    # A dict handed out again by G[u][v][k] is answered from the graph's index-keyed cache
    # while its dirty record stands; edits through it, made between listings by attribute
    # name (kept while nothing is dirty), listings with data, copies and weighted paths
    # read from the store after a sync must show everywhere as in a model of the
    # attributes.
    r = random.Random(seed)
    G = cls()
    for i in range(40):
        G.add_edge(r.randrange(12), r.randrange(12), w=i)
    model = {(u, v, k): d["w"] for u, v, k, d in G.edges(keys=True, data=True)}
    for step in range(250):
        op = r.random()
        if op < 0.45:
            # A few edges handed out again and again, across syncs and changes.
            u, v, k = r.choice(sorted(model)[:5])
            d = G[u][v][k]  # nothing else here hands the dict out (that would mark it)
            if r.random() < 0.7:
                d["w"] = model[(u, v, k)] = step % 5
        elif op < 0.65:
            assert weights(G) == sorted((*e, w) for e, w in model.items())
        elif op < 0.7:
            assert sorted(G.edges(keys=True, data=True), key=repr) == sorted(
                ((*e, {"w": w}) for e, w in model.items()), key=repr)
        elif op < 0.85:
            H = G.copy()
            assert weights(H) == sorted((*e, w) for e, w in model.items())
            # Read from the store after a sync: every edit pushed.
            for s, t, _ in sorted(model)[:5]:
                assert qp.dijkstra_path_length(G, s, t, weight="w") == model_distance(G, model, s, t)
        elif op < 0.93:
            u, v = r.randrange(12), r.randrange(12)
            k = G.add_edge(u, v, w=step)
            model[(u, v, k)] = step
        elif len(model) > 5:
            u, v, k = r.choice(sorted(model))
            G.remove_edge(u, v, k)
            del model[(u, v, k)]
        if not G.is_directed():
            # The model names each undirected edge once, in the orientation the graph lists.
            model = {(u, v, k): model.get((u, v, k), model.get((v, u, k)))
                     for u, v, k in G.edges(keys=True)}


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize("seed", range(4))
def test_cells_held_while_pairs_move_in_the_store(cls, seed):
    # A cell made by G[u] keeps where its pair stood in the store while the node set
    # stands; edge changes (whole pairs gone, which moves the pairs after them, new
    # pairs, keys added and removed) and syncs of edited dicts come between its
    # lookups, which must each find the pair's edge as the graph has it now.
    r = random.Random(seed)
    G = cls()
    G.add_nodes_from(range(10))
    for i in range(40):
        G.add_edge(r.randrange(10), r.randrange(10), w=i)
    cells = {}
    for step in range(60):
        for u, v, _ in G.edges(keys=True):
            if r.random() < 0.3:
                cells[(u, v)] = G[u][v]
        for (u, v), cell in sorted(cells.items()):
            for k in (0, 1, 2, 5, "x"):
                there = G.has_edge(u, v, k)
                assert (k in cell) is there
                got = outcome(lambda: cell[k])
                if there:
                    assert got == ("value", G.get_edge_data(u, v, k)) and got[1] is G.get_edge_data(u, v, k)
                    assert cell.get(k) is got[1]
                else:
                    assert got == ("error", KeyError, (k,)) and cell.get(k) is None
        op = r.random()
        edges = list(G.edges(keys=True))
        if op < 0.3 and edges:
            u, v, _ = r.choice(edges)
            while G.has_edge(u, v):
                G.remove_edge(u, v)
        elif op < 0.5 and edges:
            G.remove_edge(*r.choice(edges))
        elif op < 0.8:
            G.add_edge(r.randrange(10), r.randrange(10), key=r.choice([None, None, 1, 2, "x"]), w=step)
        elif edges:
            u, v, k = r.choice(edges)
            G[u][v][k]["w"] = -step
            H = G.copy()  # pushes the edit into the store
            assert H.get_edge_data(u, v, k)["w"] == -step
        assert len(G) == 10
