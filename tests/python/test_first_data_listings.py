"""First data listings of Graph and DiGraph on graphs that have handed out no
edge dict yet: every listing form gives what a graph whose dicts were handed
out one at a time (get_edge_data, in listing order) gives, the dicts are the
graph's own from then on, and the graph keeps them in the same order (pickled
state and copies equal the one-at-a-time graph's, beside the timed decision log)."""

import functools
import gc
import pickle
import random
import sys
import threading
import time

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
# (nodes, rows): small graphs, and large ones. Their None and list values
# and names out of byte order keep dicts live from the start, so these
# listings meet dicts handed out before; plain_build below gives graphs
# whose first listing makes every dict.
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


# Graphs whose every edge dict the store gives back as given (str, int and
# float values, names in byte order), so none is kept live before the first
# listing, which makes them all; "large" ones are filed on a second thread.
# `twin`: a class some ends are given as, so rows show objects of their own.
def plain_build(cls, n_edges, seed=7, twin=None):
    rng = random.Random(seed)
    G = cls()
    n_nodes = max(8, n_edges // 3)
    while G.number_of_edges() < n_edges:
        u, v = rng.randrange(n_nodes), rng.randrange(n_nodes)
        attrs = {"a": rng.randrange(9), "s": rng.choice("xyz"), "weight": rng.random()}
        if rng.random() < 0.1:
            attrs = {}
        if twin and rng.random() < 0.2:
            v = twin(v)
        G.add_edge(u if rng.random() < 0.8 else f"s{u}", v, **attrs)
    return pickle.loads(pickle.dumps(G))


class Watched(int):
    """A node whose hashing and comparing fail while `inside` is set."""

    inside = False

    def __hash__(self):
        assert not Watched.inside, "a node's __hash__ ran inside a listing"
        return int.__hash__(self)

    def __eq__(self, other):
        assert not Watched.inside, "a node's __eq__ ran inside a listing"
        return int.__eq__(self, other)


PLAIN_SIZES = {"small": 200, "large": 6000}
PLAIN_CASES = [(cls, form, size) for cls in (_vko.Graph, _vko.DiGraph) for form in forms(cls)
               if form != "named_sub" for size in PLAIN_SIZES]


@pytest.mark.parametrize("cls,form,size", PLAIN_CASES,
                         ids=[f"{c.__name__}-{f}-{z}" for c, f, z in PLAIN_CASES])
def test_first_listing_of_stored_dicts(cls, form, size):
    listed = plain_build(cls, PLAIN_SIZES[size])
    single = pickle.loads(pickle.dumps(listed))
    got = forms(cls)[form](listed)
    named = form == "named"
    for u, v, x in got:
        d = single.get_edge_data(u, v)
        assert x == (d.get("weight", -1) if named else d) and (named or list(x) == list(d))
    if not named:
        assert all(listed[u][v] is d for u, v, d in got)
        for i, (u, v, d) in enumerate(got):
            d["k"] = i
            single[u][v]["k"] = i
    else:
        for u, v in listed.edges:
            single.get_edge_data(u, v)
            listed.get_edge_data(u, v)
    assert state(listed) == state(single)
    assert list(listed.edges(data=True)) == list(single.edges(data=True))


# (class, what one native call lists): the call is made ready first, so
# nothing but the listing itself runs while it is made.
ONE_STEP = [
    (_vko.Graph, lambda G: functools.partial(iter, G.edges(data=True))),
    (_vko.DiGraph, lambda G: functools.partial(iter, G.edges(data=True))),
    (_vko.DiGraph, lambda G: functools.partial(iter, G.edges(data="weight"))),
    (_vko.DiGraph, lambda G: G._native_edges_with_data),
    (_vko.DiGraph, lambda G: G._native_in_edges_with_data),
]


def hand_out_some(G, step):
    """Hands out every step-th edge dict (none for step 0), marked, so a
    listing meets dicts it must not make again; returns them by edge."""
    if not step:
        return {}
    early = {}
    for u, v in list(G.edges)[::step]:
        d = early[(u, v)] = G.get_edge_data(u, v)
        d["early"] = True
    return early


@pytest.mark.parametrize("cls,ready", ONE_STEP, ids=range(len(ONE_STEP)))
@pytest.mark.parametrize("twin", [None, Twin, Watched], ids=["plain", "twins", "watched"])
@pytest.mark.parametrize("held", [0, 7], ids=["none-held", "some-held"])
def test_no_python_code_runs_while_a_first_listing_files_its_dicts(cls, ready, twin, held):
    # The filing thread writes the graph's dict table meanwhile, which the
    # collector walks and any Python code could reach: neither a collection
    # (however low the threshold, whatever its callbacks do to the graph) nor
    # a node's own methods run inside the listing.
    G = plain_build(cls, PLAIN_SIZES["large"], twin=twin)
    early = hand_out_some(G, held)
    call = ready(G)
    seen = []
    # Another thread of the process (a test runner's) may run between two
    # lines of this test and set off a collection there: only this thread's
    # collections count.
    me = threading.get_ident()

    def callback(phase, info):
        if phase == "start" and threading.get_ident() == me:
            seen.append(Watched.inside)
            if Watched.inside:
                G.get_edge_data(*next(iter(G.edges)))

    old = gc.get_threshold()
    gc.callbacks.append(callback)
    try:
        gc.set_threshold(1, 1, 1)
        Watched.inside = True
        out = call()
        Watched.inside = False
        list(out)
        # Another thread's collection, paused between its finalizers, keeps
        # this thread's from starting: wait for one here, so that the check
        # below is not empty.
        deadline = time.monotonic() + 30  # a loaded machine may take a while
        i = 0
        while not seen and time.monotonic() < deadline:
            [()]
            if i % 100 == 0:
                time.sleep(0.001)
            i += 1
    finally:
        Watched.inside = False
        gc.set_threshold(*old)
        gc.callbacks.remove(callback)
    assert seen and True not in seen
    got = list(G.edges(data=True))
    assert got == list(pickle.loads(pickle.dumps(G)).edges(data=True))
    assert all(G[u][v] is d for u, v, d in got)
    assert all(G[u][v] is d for (u, v), d in early.items())
    assert sum("early" in d for _, _, d in got) == len(early)


@pytest.mark.parametrize("cls,ready", ONE_STEP, ids=range(len(ONE_STEP)))
@pytest.mark.parametrize("held", [0, 5], ids=["none-held", "some-held"])
def test_memory_error_inside_a_first_listing(cls, ready, held):
    # A failure at any point of a first listing leaves every dict it made
    # either filed as the edge's live dict or freed: the graph then lists what
    # an untouched copy lists, its dicts its own, and drops them all with itself
    # (a dict per edge left behind would show in the allocated blocks).
    testcapi = pytest.importorskip("_testcapi")
    n = PLAIN_SIZES["large"]
    gc.collect()
    base = sys.getallocatedblocks()
    failed = 0
    for start in (1, 40, 3000, 9000, 16000, 24000, 400000):
        G = plain_build(cls, n)
        single = pickle.loads(pickle.dumps(G))
        early = hand_out_some(G, held)
        hand_out_some(single, held)
        call = ready(G)
        testcapi.set_nomemory(start, 0)
        try:
            out = call()
        except MemoryError:
            out = ()
            failed += 1
        finally:
            testcapi.remove_mem_hooks()
        list(out)
        got = list(G.edges(data=True))
        assert got == list(single.edges(data=True))
        assert all(G[u][v] is d for u, v, d in got)
        assert all(G[u][v] is d for (u, v), d in early.items())
        del G, single, got, out, call, early
        gc.collect()
        assert sys.getallocatedblocks() - base < n // 4
    assert 3 <= failed < 7


# Constructor rows that name an arc twice keep that arc's dict live (the
# rows' data merge as dict updates would), so the first listing meets a few
# dicts made before it; rows of (u, v, {'weight': w}), as users write them.
REPEAT_FORMS = ("view", "native", "native_in")


@pytest.mark.parametrize("form", REPEAT_FORMS)
@pytest.mark.parametrize("size", [60, 6000])
def test_first_listing_after_constructor_rows_that_repeat_an_arc(form, size):
    rng = random.Random(size)
    n = max(8, size // 5)
    rows = [(rng.randrange(n), rng.randrange(n), {"weight": 1.5}) for _ in range(size)]
    rows += [(u, v, {"weight": 2.5, "again": True}) for u, v, _ in rng.sample(rows, 6)]
    rows += [(u, u, {"loop": 1}) for u in range(3)]
    listed = _vko.DiGraph(rows)
    single = _vko.DiGraph()
    for u, v, d in rows:
        single.add_edge(u, v, **d)
    got = forms(_vko.DiGraph)[form](listed)
    want = forms(_vko.DiGraph)[form](single)
    assert got == want
    assert [list(e[2]) for e in got] == [list(e[2]) for e in want]
    assert all(listed[u][v] is d for u, v, d in got)
    assert sum("again" in d for _, _, d in got) == len({(u, v) for u, v, d in rows if "again" in d})
    for u, v, d in got:
        d["k"] = (u, v)
        single[u][v]["k"] = (u, v)
    assert state(listed) == state(single)
    assert list(listed.edges(data=True)) == list(single.edges(data=True))


# Roads that hand out one arc's dict of a DiGraph, each possibly its first.
ARC_ROADS = {
    "item": lambda G, u, v: G[u][v],
    "get_edge_data": lambda G, u, v: G.get_edge_data(u, v),
    "pred": lambda G, u, v: G.pred[v][u],
    "succ_row_dict": lambda G, u, v: G._native_successor_row_dict(u)[v],
    "pred_row_dict": lambda G, u, v: G._native_predecessor_row_dict(v)[u],
}


@pytest.mark.parametrize("form", REPEAT_FORMS)
@pytest.mark.parametrize("seed", range(3))
def test_large_first_listing_meets_dicts_handed_out_by_every_road(form, seed):
    # Dicts handed out before the listing, some edited, some of their arcs
    # removed, more arcs added: the listing gives the held dicts themselves
    # and makes the others, filed as a twin that hands each out alone files
    # them; a copy taken first holds none of the dicts.
    rng = random.Random(seed)
    G = plain_build(_vko.DiGraph, PLAIN_SIZES["large"], seed=seed)
    single = pickle.loads(pickle.dumps(G))
    held = {}
    arcs = list(G.edges)
    for u, v in rng.sample(arcs, 300):
        road = ARC_ROADS[rng.choice(sorted(ARC_ROADS))]
        d = held[(u, v)] = road(G, u, v)
        if rng.random() < 0.5:
            d["e"] = seed
            single[u][v]["e"] = seed
    for H in (G, single):
        for u, v in arcs[::97]:
            H.remove_edge(u, v)
        H.remove_node(arcs[1][0])
        H.add_edges_from([(u, v, {"late": i}) for i, (u, v) in enumerate(arcs[::89])])
    gone = set(arcs[::97])
    held = {k: d for k, d in held.items() if k not in gone and arcs[1][0] not in k}
    if seed == 2:
        G, single = G.copy(), single.copy()
        held = {}
    got = forms(_vko.DiGraph)[form](G)
    want = forms(_vko.DiGraph)[form](single)
    assert got == want
    assert all(G[u][v] is d for u, v, d in got)
    by_arc = {(u, v): d for u, v, d in got}
    assert all(by_arc[k] is d for k, d in held.items())
    for u, v, d in got:
        d["k"] = 1
        single[u][v]["k"] = 1
    assert state(G) == state(single)


@pytest.mark.parametrize("form", REPEAT_FORMS)
def test_first_listing_of_a_hub_with_half_its_arcs_handed_out(form):
    # A hub with long rows both ways, half of its arcs' dicts handed out first
    # in shuffled order (some edited): the listing gives those dicts
    # themselves, in row order among the made ones, and lists what a graph
    # that handed out none lists.
    rng = random.Random(5)
    spokes = list(range(1, 20001))
    hub_arcs = [("hub", s) for s in spokes] + [(s, "hub") for s in spokes[::2]]
    # Rows after the hub's that name its other ends too, none handed out.
    arcs = hub_arcs + [(s, s + 1) for s in spokes[:100]] + [(3, 3)]
    G = _vko.DiGraph()
    G.add_edges_from(arcs, w=1)
    # Unpickled, so no dict is live before the hand-outs.
    G, plain = (pickle.loads(pickle.dumps(G)) for _ in range(2))
    handed = rng.sample(hub_arcs, len(arcs) // 2 - 1)
    held = {}
    for i, (u, v) in enumerate(handed):
        d = held[(u, v)] = G[u][v]
        if i % 3 == 0:
            d["w"] = i
            plain.add_edge(u, v, w=i)
    got = forms(_vko.DiGraph)[form](G)
    want = forms(_vko.DiGraph)[form](plain)
    assert got == want
    by_arc = {(u, v): d for u, v, d in got}
    assert all(by_arc[k] is d for k, d in held.items())
    assert all(G[u][v] is d for u, v, d in got)
    assert list(G.edges(data=True)) == list(plain.edges(data=True))
