"""Graph and DiGraph membership, has_node, has_edge, degree[n] and neighbors(n) for exact
int and str arguments, which the node-index cache answers from whole-graph tables once
enough lookups have gone through the general road, and the degree listing, whose first
pass builds the node display tuple. Every answer is compared with a plain Python model
before the tables exist, once they do and after changes that drop them, on seeded
random graphs with int, str and mixed nodes, self-loops and removals in between.
"""
import gc
import random

import pytest

import quorbel_plexanth as vko
from graph_helpers import node_of
from plexanth.exception import NodeNotFound, PlexanthError

KINDS = ["int", "str", "mixed"]
CLASSES = ["Graph", "DiGraph"]


class Model:
    """Nodes in insertion order with their neighbour (directed: successor) sets, a self-loop
    in its own set, the predecessor sets, and the nodes removed so far (probed as absent
    ones)."""

    def __init__(self, directed=False):
        self.adj, self.pred = {}, {}
        self.directed = directed
        self.gone = []

    def add_node(self, n):
        self.adj.setdefault(n, set())
        self.pred.setdefault(n, set())

    def add_edge(self, u, v):
        self.add_node(u)
        self.add_node(v)
        self.adj[u].add(v)
        (self.pred if self.directed else self.adj)[v].add(u)

    def remove_node(self, n):
        self.gone.append(n)
        for m in self.adj.pop(n) | self.pred.pop(n):
            if m != n:
                self.adj[m].discard(n)
                self.pred[m].discard(n)

    def degree(self, n):
        if self.directed:
            return len(self.adj[n]) + len(self.pred[n])
        row = self.adj[n]
        return len(row) + (n in row)


def random_graph(kind, seed, n=60, m=150, cls="Graph"):
    rng = random.Random(seed)
    model, edges = Model(cls == "DiGraph"), []
    for _ in range(m):
        u, v = rng.randrange(n), rng.randrange(n)
        if rng.random() < 0.05:
            v = u
        edges.append((node_of(kind, u), node_of(kind, v)))
    if seed % 4 == 0:  # hubs whose rows are longer than a short scan: the edge map decides
        hubs = [node_of(kind, 5000 + i) for i in range(3)]
        edges += [(h, node_of(kind, i)) for h in hubs for i in range(n)] + [(hubs[0], hubs[1])]
    for u, v in edges:
        model.add_edge(u, v)
    G = getattr(vko, cls)(edges) if seed % 2 else getattr(vko, cls)()
    if not seed % 2:
        for u, v in edges:
            G.add_edge(u, v)
    return G, model, rng


def equal_copy(x):
    """An object equal to x that is not x (a str built afresh; ints are left as they are)."""
    return "".join(list(x)) if isinstance(x, str) and len(x) > 1 else x


def node_probes(model, kind, rng):
    nodes = list(model.adj)
    out = nodes + [equal_copy(x) for x in nodes] + [x for x in model.gone if x not in model.adj]
    out += [node_of(kind, i) for i in range(1000, 1010)] + ["absent", "", "é", "n", -1, 10**30, 2**63]
    rng.shuffle(out)
    return out


def edge_probes(model, kind, rng):
    nodes = list(model.adj)
    out = [(u, v) for u, row in model.adj.items() for v in row]
    out += [(rng.choice(nodes), rng.choice(nodes)) for _ in range(60)]
    out += [(rng.choice(nodes), node_of(kind, 1001)), (node_of(kind, 1002), rng.choice(nodes))]
    out += [(x, rng.choice(nodes)) for x in model.gone[-4:]]
    big = sorted(nodes, key=lambda x: -len(model.adj[x]))[:4]
    out += [(u, v) for u in big for v in big]
    out += [(equal_copy(u), equal_copy(v)) for u, v in out[:30]]
    rng.shuffle(out)
    return out


def check_round(G, model, kind, rng):
    # The membership tests first: degree[n] and neighbors(n) take the general road, which
    # brings the tables up to date.
    nodes = node_probes(model, kind, rng)
    for u, v in edge_probes(model, kind, rng):
        arc = u in model.adj and v in model.adj[u]
        assert G.has_edge(u, v) is arc
        if not model.directed:
            continue
        # The arc's dict is one object whichever road hands it out first.
        if not arc:
            assert G.get_edge_data(u, v, "d") == "d"
        elif rng.random() < 0.5:
            assert G[u][v] is G.get_edge_data(u, v)
        else:
            assert G.get_edge_data(u, v) is G[u][v]
    for x in nodes:
        present = x in model.adj
        assert (x in G) is present
        assert (x in G.nodes) is present
        assert G.has_node(x) is present
    for x in nodes:
        if x in model.adj:
            assert G.degree[x] == model.degree(x)
            assert sorted(G.neighbors(x), key=repr) == sorted(model.adj[x], key=repr)
            if model.directed:
                assert sorted(G.successors(x), key=repr) == sorted(model.adj[x], key=repr)
        else:
            with pytest.raises(PlexanthError if model.directed else NodeNotFound):
                G.neighbors(x)


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("seed", [1, 2, 3, 4])
def test_lookups_match_model_before_and_after_tables(cls, kind, seed):
    G, model, rng = random_graph(kind, seed, cls=cls)
    # A few lookups first: the general road, before any table is built.
    for x in list(model.adj)[:5] + [node_of(kind, 999)]:
        assert (x in G) is (x in model.adj)
    for _ in range(2):  # the tables are built during the first round and serve the second
        check_round(G, model, kind, rng)
    for step in range(4):
        if step % 2:
            victims = rng.sample(list(model.adj), 4)
            G.remove_nodes_from(victims) if step == 3 else [G.remove_node(x) for x in victims]
            for x in victims:
                model.remove_node(x)
        else:
            u, v = node_of(kind, 2000 + step), rng.choice(list(model.adj))
            G.add_edge(u, v)
            model.add_edge(u, v)
        check_round(G, model, kind, rng)
        check_round(G, model, kind, rng)


class Text(str):
    """A str subclass: its nodes share the key of the equal str."""


class Keyed:
    """An object whose canonical key reads like a str's key."""

    def __init__(self, text):
        self.text = text

    def __repr__(self):
        return self.text


@pytest.mark.parametrize("cls", CLASSES)
def test_str_table_covers_nodes_whose_display_object_is_no_plain_str(cls):
    G = getattr(vko, cls)()
    G.add_edge(Text("sub"), "plain")
    shown = Keyed("str:5:other")
    G.add_edge(shown, "plain")
    G.add_nodes_from(f"pad{i}" for i in range(40))
    probes = ["sub", "other", "plain", "missing", "str:5:other", Text("sub")]
    want = [(True, True, True), (True, True, True), (True, True, False), (False, False, False),
            (False, False, False), (True, True, True)]
    for _ in range(4):  # the str table is built during the second round
        assert [(p in G, G.has_node(p), G.has_edge(p, "plain")) for p in probes] == want
        assert G.degree["other"] == 1 and list(G.neighbors("sub")) == ["plain"]
    assert type(list(G)[0]) is Text and list(G)[2] is shown


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize("rounds", [1, 40])
def test_unencodable_str_raises_as_before(cls, rounds):
    G = getattr(vko, cls)([("a", "b"), (1, 2)])
    G.add_nodes_from(f"s{i}" for i in range(30))
    for _ in range(rounds):
        for x in ["a", "zz", 5, 99]:
            G.has_node(x)
    bad = "\ud800"
    for call in [lambda: bad in G, lambda: bad in G.nodes, lambda: G.has_node(bad),
                 lambda: G.has_edge(bad, "a"), lambda: G.has_edge("a", bad), lambda: G.has_edge(1, bad),
                 lambda: G.degree[bad]]:
        with pytest.raises(UnicodeEncodeError):
            call()
    # u no node: an undirected graph still forms v's key, a directed one looks no further.
    if cls == "Graph":
        with pytest.raises(UnicodeEncodeError):
            G.has_edge(5, bad)
    else:
        assert G.has_edge(5, bad) is False


ARGUMENT_ERRORS = [
    (lambda G: G.has_node(), "{}.has_node() missing 1 required positional argument: 'n'"),
    (lambda G: G.has_node(1, 2), "{}.has_node() takes 2 positional arguments but 3 were given"),
    (lambda G: G.has_node(x=1), "{}.has_node() got an unexpected keyword argument 'x'"),
    (lambda G: G.has_edge(1), "{}.has_edge() missing 1 required positional argument: 'v'"),
    (lambda G: G.has_edge(1, 2, 3), "{}.has_edge() takes 3 positional arguments but 4 were given"),
    (lambda G: G.has_edge(1, u=2), "{}.has_edge() got multiple values for argument 'u'"),
    (lambda G: G.has_edge([], 1), "unhashable type: 'list'"),
    (lambda G: G.has_edge(1, []), "unhashable type: 'list'"),
    (lambda G: G.has_edge([], 99), "unhashable type: 'list'"),
]


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize("warm", [False, True], ids=["cold", "warm"])
def test_argument_texts_and_keywords(cls, warm):
    G = getattr(vko, cls)([(1, 2), ("a", "b")])
    G.add_nodes_from(range(3, 40))
    if warm:
        for _ in range(3):
            for x in list(G) + ["q", 77]:
                G.has_node(x)
    for call, text in ARGUMENT_ERRORS:
        with pytest.raises(TypeError) as e:
            call(G)
        assert str(e.value) == text.format(cls)
    assert G.has_node(n=1) is True and G.has_node(n="zz") is False
    # v is hashed only when u is a node.
    assert G.has_edge(99, []) is False and G.has_edge(77, {}) is False
    assert G.has_edge(u=1, v=2) is True and G.has_edge(1, v=2) is True and G.has_edge("a", v=1) is False
    assert G.has_edge(700, []) is False  # an absent first node ends the test before v is hashed
    assert ([] in G) is False and G.has_node([]) is False
    assert (True in G, 1.0 in G, G.has_edge(True, 2.0), G.has_node(None)) == (True, True, True, False)


def test_lookup_during_a_mutation_is_refused():
    G = vko.Graph([(i, i + 1) for i in range(40)])
    for _ in range(3):  # the int table is built and current
        for i in range(45):
            i in G
    seen = []

    class Probe:
        def __hash__(self):
            for call in (lambda: G.has_node(1), lambda: G.has_edge(1, 2), lambda: 1 in G):
                try:
                    seen.append(call())
                except RuntimeError as e:
                    seen.append(str(e))
            return 7

        def __repr__(self):
            hash(self)
            return "Probe"

    G.add_node(Probe())
    assert seen and set(seen) == {"Already mutably borrowed"}
    assert G.has_node(1) is True and G.has_edge(1, 2) is True and (1 in G) is True


# ---- the degree listing -----------------------------------------------------------------


def degree_graph(kind, seed):
    G, model, rng = random_graph(kind, seed, n=50, m=120)
    if seed % 3 == 0:
        G.add_nodes_from(range(500, 520))  # nodes with no stored display object
        for x in range(500, 520):
            model.add_node(x)
        G.add_edge(500, "tail")
        model.add_edge(500, "tail")
    return G, model, rng


@pytest.mark.parametrize("kind", KINDS + ["tuple"])
@pytest.mark.parametrize("seed", [1, 2, 3, 6])
def test_degree_listing_first_and_warm_passes_agree(kind, seed):
    if kind == "tuple":
        G, model, rng = degree_graph("int", seed)
        G.add_edge((1, "t"), (2, "t"))
        model.add_edge((1, "t"), (2, "t"))
    else:
        G, model, rng = degree_graph(kind, seed)
    for _ in range(3):
        shown = list(G)
        want = [(n, model.degree(n)) for n in model.adj]
        gc.disable()  # a collection would untrack the pairs of atomic parts checked below
        try:
            first = list(G.degree)
            assert first == want == [(n, G.degree[n]) for n in G] == G.degree(list(G))
            assert all(p[0] is n for p, n in zip(first, shown))  # the display objects themselves
            assert list(G.degree) == first  # the warm pass
            for pair in first:
                if not isinstance(pair[0], (int, str)):
                    assert gc.is_tracked(pair)
        finally:
            gc.enable()
        # Removals move the display map's last entry into the freed place.
        victims = rng.sample(list(model.adj)[:-1], 3)
        for x in victims:
            G.remove_node(x)
            model.remove_node(x)
        G.add_edge(node_of("str" if kind == "str" else "int", 3000 + seed), victims[0])
        model.add_edge(node_of("str" if kind == "str" else "int", 3000 + seed), victims[0])
