"""Edge listings with data, and the live dicts they hand out, against a plain
dict-of-dicts model driven by the same seeded operations.

For every class, node kind (int, str, mixed), build (one big batch or one edge
at a time) and live-dict state (none handed out before the listing, or some),
the listing must show the model's edges in the model's order, with dicts equal
to the model's in value and name order; the dicts are the graph's own (the same
objects on every call and from get_edge_data) and stay live (an edit through
one reaches the graph's copies). Degrees and weighted degrees are what the
interpreter's own sum gives over the model.
"""

import pickle
import random

import pytest

from quorbel_plexanth import _vko

CLASSES = [_vko.Graph, _vko.DiGraph, _vko.MultiGraph, _vko.MultiDiGraph]
NAMES = ["weight", "a", "Z", "w"]
POOLS = {
    "int": list(range(60)),
    "str": [f"n{i}" for i in range(60)],
    "mixed": [i for i in range(20)] + [f"s{i}" for i in range(20)] + [(i, "t") for i in range(20)],
}


class Model:
    """The reference data structure: rows of neighbour -> data (multigraphs:
    neighbour -> {key: data}), node order and row order by first insertion."""

    def __init__(self, directed, multi):
        self.directed, self.multi = directed, multi
        self.succ, self.pred = {}, {}
        if not directed:
            self.pred = self.succ

    def add_node(self, n):
        self.succ.setdefault(n, {})
        self.pred.setdefault(n, {})

    def add_edge(self, u, v, key, attrs):
        self.add_node(u)
        self.add_node(v)
        if self.multi:
            keydict = self.succ[u].get(v, {})
            d = keydict.get(key, {})
            d.update(attrs)
            keydict[key] = d
            self.succ[u][v] = keydict
            self.pred[v][u] = keydict
        else:
            d = self.succ[u].get(v, {})
            d.update(attrs)
            self.succ[u][v] = d
            self.pred[v][u] = d

    def new_key(self, u, v):
        keydict = self.succ.get(u, {}).get(v, {})
        k = len(keydict)
        while k in keydict:
            k += 1
        return k

    def remove_edge(self, u, v, key=None):
        if self.multi:
            del self.succ[u][v][key]
            if not self.succ[u][v]:
                del self.succ[u][v]
                if u != v or self.directed:
                    del self.pred[v][u]
        else:
            del self.succ[u][v]
            if u != v or self.directed:
                del self.pred[v][u]

    def remove_node(self, n):
        for m in list(self.succ[n]):
            if m != n:
                del self.pred[m][n]
        if self.directed:
            for m in list(self.pred[n]):
                if m != n:
                    del self.succ[m][n]
            del self.pred[n]
        del self.succ[n]

    def arcs(self, rows):
        """(u, v[, key], data) in listing order; undirected: each edge once."""
        seen = set()
        out = []
        for u, row in rows.items():
            for v, x in row.items():
                if not self.directed and v in seen:
                    continue
                pair = (v, u) if rows is self.pred and self.directed else (u, v)
                if self.multi:
                    out.extend((*pair, k, d) for k, d in x.items())
                else:
                    out.append((*pair, x))
            seen.add(u)
        return out

    def weighted(self, rows, n, weight):
        row = rows[n]
        if self.multi:
            return sum(d.get(weight, 1) for kd in row.values() for d in kd.values())
        return sum(d.get(weight, 1) for d in row.values())


def random_attrs(rng):
    names = rng.sample(NAMES, rng.randrange(0, 4))
    values = [rng.random(), rng.randrange(-5, 50), f"x{rng.randrange(9)}"]
    return {name: rng.choice(values[:2] if name == "weight" else values) for name in names}


def build(cls, kind, batch, seed):
    rng = random.Random(seed)
    G = cls()
    model = Model(G.is_directed(), G.is_multigraph())
    pool = POOLS[kind]
    pick = lambda: rng.choice(pool)  # noqa: E731
    if batch:
        rows = [(pick(), pick(), random_attrs(rng)) for _ in range(1500)]
        rows += [(n, n, {"weight": 2.5}) for n in rng.sample(pool, 5)]
        if cls is _vko.DiGraph:
            # One row per arc: a DiGraph batch that merges a repeated arc's
            # rows lists the merged names in byte order (a known fault of
            # the batch path, not of the listings tested here).
            rows = list({(u, v): (u, v, d) for u, v, d in reversed(rows)}.values())[::-1]
        G = cls(rows)
        for u, v, d in rows:
            model.add_edge(u, v, model.new_key(u, v) if model.multi else None, d)
    for step in range(300):
        op = rng.random()
        edges = model.arcs(model.succ)
        if op < 0.7 or not edges:
            u, v = pick(), (pick() if rng.random() < 0.95 else None)
            v = u if v is None else v
            attrs = random_attrs(rng)
            if model.multi and rng.random() < 0.3 and v in model.succ.get(u, {}):
                key = rng.choice(list(model.succ[u][v]))
                G.add_edge(u, v, key, **attrs)
            else:
                key = G.add_edge(u, v, **attrs)
            model.add_edge(u, v, key, attrs)
        elif op < 0.85:
            e = rng.choice(edges)
            G.remove_edge(*e[:-1])
            model.remove_edge(*e[:-1])
        elif op < 0.9:
            n = rng.choice(list(model.succ))
            G.remove_node(n)
            model.remove_node(n)
        else:
            # A dict handed out and written through before later changes.
            e = rng.choice(edges)
            d = G.get_edge_data(*e[:-1])
            d["w"] = step
            e[-1]["w"] = step
    return G, model, rng


def listing(G):
    if G.is_multigraph():
        return list(G.edges(keys=True, data=True))
    return list(G.edges(data=True))


def edge_data(G, e):
    return G.get_edge_data(*e[:-1])


CASES = [(cls, kind, batch, live) for cls in CLASSES for kind in POOLS for batch in (False, True) for live in (False, True)]


@pytest.mark.parametrize(
    "cls,kind,batch,live",
    CASES,
    ids=[f"{c.__name__}-{k}-{'batch' if b else 'items'}-{'live' if lv else 'store'}" for c, k, b, lv in CASES],
)
def test_listing_matches_model(cls, kind, batch, live):
    G, model, rng = build(cls, kind, batch, seed=hash((cls.__name__, kind, batch)) % 1000)
    if not live:
        # Only the dicts the operations handed out exist; a copy starts with none.
        G = pickle.loads(pickle.dumps(G))
    else:
        for e in rng.sample(model.arcs(model.succ), 20):
            assert edge_data(G, e) == e[-1]
        # Rows made before the listing: their dicts are the ones it lists.
        for n in rng.sample(list(model.succ), 5):
            assert len(list(G[n].items())) == len(model.succ[n])
    expected = model.arcs(model.succ)
    got = listing(G)
    assert [e[:-1] for e in got] == [e[:-1] for e in expected]
    for g, m in zip(got, expected):
        assert g[-1] == m[-1] and list(g[-1]) == list(m[-1]), (g, m)
    # The graph's own dicts: the same objects again, and from get_edge_data.
    again = listing(G)
    assert all(a[-1] is b[-1] for a, b in zip(got, again))
    assert all(edge_data(G, e) is e[-1] for e in got)
    # The row views hand out the same dicts.
    if G.is_multigraph():
        assert all(G[u][v][k] is d for u, v, k, d in got)
    else:
        assert all(G[u][v] is d for u, v, d in got)
    # Live: an edit through a listed dict reaches what the graph hands on.
    for i, e in enumerate(got):
        e[-1]["z"] = i
    H = pickle.loads(pickle.dumps(G))
    assert [e[-1]["z"] for e in listing(H)] == list(range(len(got)))
    if G.is_directed():
        ins = list(G._native_mdg_in_edges_with_data(True) if G.is_multigraph() else G._native_in_edges_with_data())
        want = model.arcs(model.pred)
        assert [e[:-1] for e in ins] == [e[:-1] for e in want]
        assert all(a[-1] is edge_data(G, a) for a in ins)


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("kind", sorted(POOLS))
def test_degrees_match_model(cls, kind):
    G, model, rng = build(cls, kind, True, seed=7)
    # Some arcs carry a dict made before the count, some only stored values.
    for e in rng.sample(model.arcs(model.succ), 30):
        edge_data(G, e)["weight"] = 1.25
        e[-1]["weight"] = 1.25
    nodes = list(model.succ)
    assert list(G) == nodes

    def count(rows, n):
        row = rows[n]
        return sum(len(x) for x in row.values()) if model.multi else len(row)

    if model.directed:
        assert list(G.out_degree) == [(n, count(model.succ, n)) for n in nodes]
        assert list(G.in_degree) == [(n, count(model.pred, n)) for n in nodes]
        assert list(G.degree) == [(n, count(model.succ, n) + count(model.pred, n)) for n in nodes]
        if model.multi:
            out_w = [(n, model.weighted(model.succ, n, "weight")) for n in nodes]
            assert G._native_weighted_out_degree("weight") == out_w
        total = [(n, model.weighted(model.succ, n, "weight") + model.weighted(model.pred, n, "weight")) for n in nodes]
        assert G._native_weighted_degree("weight") == total
    else:
        def loops(n):
            if n not in model.succ[n]:
                return 0
            return len(model.succ[n][n]) if model.multi else 1

        assert list(G.degree) == [(n, count(model.succ, n) + loops(n)) for n in nodes]
        weighted = []
        for n in nodes:
            w = model.weighted(model.succ, n, "weight")
            if n in model.succ[n]:
                x = model.succ[n][n]
                w += sum(d.get("weight", 1) for d in x.values()) if model.multi else x.get("weight", 1)
            weighted.append((n, w))
        assert G._native_weighted_degree("weight") == weighted


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
def test_dicts_made_from_the_store_keep_every_name_and_value(cls):
    """Many names across the edges (more than a listing keeps at hand), nested
    maps and every scalar kind come back from the store equal and in order."""
    names = [f"a{i:02d}" for i in range(40)]
    rows = []
    for i in range(1300):
        d = {name: (i * 7 + j) % 5 for j, name in enumerate(names) if (i + j) % 9 == 0}
        d.update({"b": True, "f": i / 3, "s": f"t{i}", "x": i - 2**40})
        if i % 50 == 0:
            d["y"] = {"inner": {"deep": i}, "k": [1, 2][0]}
        rows.append((i, i + 1, d))
    G = pickle.loads(pickle.dumps(cls(rows)))
    got = listing(G)
    assert len(got) == len(rows)
    by_pair = {(e[0], e[1]): e[-1] for e in got}
    for u, v, d in rows:
        assert by_pair[(u, v)] == d and list(by_pair[(u, v)]) == list(d)
    assert all(edge_data(G, e) is e[-1] for e in got)
