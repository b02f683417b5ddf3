"""First data listings of Graph and DiGraph on graphs that have handed out no
edge dict yet: every listing form gives what a graph whose dicts were handed
out one at a time (get_edge_data, in listing order) gives, the dicts are the
graph's own from then on, and the graph keeps them in the same order (pickled
state and copies equal the one-at-a-time graph's, beside the timed decision log)."""

import gc
import pickle
import random

import pytest

from quorbel_plexanth import _vko

class Twin(int):
    """An int node given under another object: rows may show it as given."""


def pool(kind, n):
    if kind in ("int", "twins"):
        return list(range(n))
    if kind == "str":
        return [f"n{i}" for i in range(n)]
    third = n // 3
    return list(range(third)) + [f"s{i}" for i in range(third)] + [(i, "t") for i in range(n - 2 * third)]


POOLS = ("int", "str", "mixed", "twins")
# (nodes, rows): small graphs, and graphs listing enough dicts that they are
# recorded on a second thread while the tuples are built.
SIZES = {"small": (40, 300), "large": (3000, 7000)}


def random_attrs(rng):
    names = rng.sample(["weight", "a", "Z", "w"], rng.randrange(3))
    return {name: rng.choice([1, 2.5, "x", None, [1, 2]]) for name in names}


def build(cls, kind, batch, seed, size="small"):
    rng = random.Random(seed)
    n_nodes, n_rows = SIZES[size]
    nodes = pool(kind, n_nodes)
    def pick():
        n = rng.choice(nodes)
        return Twin(n) if kind == "twins" and rng.random() < 0.2 else n

    rows = [(pick(), pick(), random_attrs(rng)) for _ in range(n_rows)]
    rows += [(n, n, {"weight": 0.5}) for n in rng.sample(nodes, 3)]
    if batch:
        # One row per pair, so the batch and the per-item graph agree.
        seen = {}
        for u, v, d in rows:
            key = (u, v) if cls is _vko.DiGraph else frozenset((u, v))
            seen.setdefault(key, (u, v, d))
        G = cls(list(seen.values()))
    else:
        G = cls()
        for u, v, d in rows:
            G.add_edge(u, v, **d)
    for n in rng.sample(nodes, 4):
        if n in G:
            G.remove_node(n)
    edges = list(G.edges)
    for u, v in rng.sample(edges, 10):
        G.remove_edge(u, v)
    # A copy through pickle hands out no edge dict yet.
    return pickle.loads(pickle.dumps(G))


def state(G):
    """The pickled state without the decision log (its records carry times)."""
    return {k: v for k, v in G.__getstate__().items() if k != "runtime_policy"}


class CollectingName(str):
    """An attribute name whose lookups run Python code: the first few run the
    cyclic collector, which walks the graph's live dicts."""

    def __init__(self, _):
        super().__init__()
        self.calls = 0

    def __hash__(self):
        self.calls += 1
        if self.calls <= 3:
            gc.collect()
        return str.__hash__(self)

    def __eq__(self, other):
        return str.__eq__(self, other)


def forms(cls):
    out = {
        "view": lambda G: list(G.edges(data=True)),
        "iter": lambda G: [e for e in G.edges(data=True)],
        "named": lambda G: list(G.edges(data="weight", default=-1)),
        "named_sub": lambda G: list(G.edges(data=CollectingName("weight"), default=-1)),
    }
    if cls is _vko.DiGraph:
        out["native"] = lambda G: G._native_edges_with_data()
        out["native_in"] = lambda G: G._native_in_edges_with_data()
    return out


CASES = [(cls, kind, batch, form, "small") for cls in (_vko.Graph, _vko.DiGraph) for kind in POOLS
         for batch in (False, True) for form in forms(cls)]
CASES += [(cls, kind, True, form, "large") for cls in (_vko.Graph, _vko.DiGraph) for kind in ("int", "mixed", "twins")
          for form in forms(cls)]


@pytest.mark.parametrize("cls,kind,batch,form,size", CASES,
                         ids=[f"{c.__name__}-{k}-{'batch' if b else 'items'}-{f}-{z}" for c, k, b, f, z in CASES])
def test_first_listing_equals_one_at_a_time(cls, kind, batch, form, size):
    listed = build(cls, kind, batch, seed=hash((cls.__name__, kind, batch)) % 997, size=size)
    single = pickle.loads(pickle.dumps(listed))
    got = forms(cls)[form](listed)
    # The one-at-a-time graph: each dict handed out alone, in listing order.
    want = []
    for e in got:
        u, v = e[0], e[1]
        d = single.get_edge_data(u, v)
        want.append((u, v, d.get("weight", -1) if form.startswith("named") else d))
    assert [e[:2] for e in got] == [e[:2] for e in want]
    for a, b in zip(got, want):
        assert a[2] == b[2] and (form.startswith("named") or list(a[2]) == list(b[2]))
    if not form.startswith("named"):
        # The listed dicts are the graph's own.
        assert all(listed.get_edge_data(u, v) is d for u, v, d in got)
        assert all(listed[u][v] is d for u, v, d in got)
        for i, (_, _, d) in enumerate(got):
            d["k"] = i
        for i, (_, _, d) in enumerate(want):
            d["k"] = i
    else:
        for u, v in listed.edges:
            single.get_edge_data(u, v)
            listed.get_edge_data(u, v)
    assert state(listed) == state(single)
    assert state(listed.copy()) == state(single.copy())
    assert list(listed.edges(data=True)) == list(single.edges(data=True))


@pytest.mark.parametrize("cls", [_vko.Graph, _vko.DiGraph], ids=lambda c: c.__name__)
def test_listing_after_some_dicts_were_handed_out(cls):
    G = build(cls, "mixed", False, seed=5)
    edges = list(G.edges)
    early = {e: G.get_edge_data(*e) for e in edges[::7]}
    got = list(G.edges(data=True))
    assert all(early[(u, v)] is d for u, v, d in got if (u, v) in early)
    assert all(G.get_edge_data(u, v) is d for u, v, d in got)


@pytest.mark.parametrize("cls", [_vko.Graph, _vko.DiGraph], ids=lambda c: c.__name__)
def test_large_first_listing_then_edits_and_removals(cls):
    listed = build(cls, "mixed", True, seed=11, size="large")
    single = pickle.loads(pickle.dumps(listed))
    got = list(listed.edges(data=True))
    for u, v, _ in got:
        single.get_edge_data(u, v)
    rng = random.Random(3)
    gone = rng.sample([e[:2] for e in got], 50)
    for G in (listed, single):
        for u, v in gone:
            G.remove_edge(u, v)
        G.remove_node(got[0][0])
    for u, v, d in got[::5]:
        d["seen"] = (u, v)
        if listed.has_edge(u, v):
            single[u][v]["seen"] = (u, v)
    kept = [(u, v, d) for u, v, d in got if listed.has_edge(u, v)]
    assert all(listed[u][v] is d for u, v, d in kept)
    again = list(listed.edges(data=True))
    assert [e[:2] for e in again] == [e[:2] for e in kept]
    assert all(a[2] is b[2] for a, b in zip(again, kept))
    assert state(listed) == state(single)
