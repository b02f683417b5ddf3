"""Python code that runs while a node removal is under way: finalisers of the
values the removal lets go of. They find the graph either refusing reads
(it is borrowed by the removal, a RuntimeError) or whole, never half-changed."""
import pytest

import quorbel_plexanth._vko as vko

ALL = [vko.Graph, vko.DiGraph, vko.MultiGraph, vko.MultiDiGraph]

BORROW_TEXTS = {"Already borrowed", "Already mutably borrowed"}


def attempt(read):
    """read()'s result, or ("refused", text) for a borrow refusal."""
    try:
        return read()
    except RuntimeError as err:
        # The panic exception derives from BaseException, not RuntimeError.
        assert type(err) is RuntimeError and str(err) in BORROW_TEXTS, repr(err)
        return ("refused", str(err))


class Dying:
    """A value that, as it dies, runs `probe` and notes what it returned."""

    def __init__(self, name, probe, seen):
        self.name, self.probe, self.seen = name, probe, seen

    def __del__(self):
        self.seen.append((self.name, self.probe()))


# ---------------------------------------------------------------------------
# Graph and DiGraph: what the removal lets go of dies once the graph is whole


def star_graph(cls):
    # 2 in the middle of 1, 3 and 4; 5 alone.
    G = cls([(1, 2), (2, 3), (2, 4)])
    G.add_node(5)
    return G


@pytest.mark.parametrize("remove, gone", [
    (lambda G: G.remove_node(2), {2}),
    (lambda G: G.remove_nodes_from([2]), {2}),
    (lambda G: G.remove_nodes_from([2, 5]), {2, 5}),
], ids=["remove_node", "remove_nodes_from", "remove_nodes_from_two"])
@pytest.mark.parametrize("hold_row", [False, True], ids=["", "row_held"])
@pytest.mark.parametrize("cls", [vko.Graph, vko.DiGraph])
def test_graph_removal_lets_its_values_go_once_the_graph_is_whole(cls, remove, gone, hold_row):
    G = star_graph(cls)
    keys = G._vko_node_key_dict()  # the node-key mirror, read without a borrow
    row1 = G[1]
    list(row1)  # pinned: the graph patches the row in place
    if hold_row:
        list(G[2])  # the graph holds 2's row (its view goes)
    seen = []

    def probe():
        return (sorted(keys), attempt(lambda: list(row1)), attempt(lambda: 2 in row1), attempt(lambda: len(row1)),
                attempt(lambda: len(G)), attempt(lambda: G.nodes_seq), attempt(lambda: list(G.edges)))

    # Values of the node's dict, of its edges' dicts (one with a pinned row on
    # the other side, two without) and of its overridden neighbour.
    G.nodes[2]["v"] = Dying("node", probe, seen)
    for u, v in [(1, 2), (2, 3), (2, 4)]:
        G.get_edge_data(u, v)["v"] = Dying((u, v), probe, seen)
    # An edge change: the live edge dicts are held by their mirror alone.
    G.add_edge(4, 5)
    G.remove_edge(4, 5)
    before = (G.nodes_seq, G.edges_seq)
    remove(G)
    left = sorted({1, 2, 3, 4, 5} - gone)
    assert sorted(G) == left
    refused = ("refused", "Already mutably borrowed")
    want = (left, [], False, 0, refused, refused, refused)
    if cls is vko.DiGraph:
        # Its row view reads through the graph (Graph's reads the row the
        # graph patches in place): refused, as a borrow of either kind.
        seen = [(name, (got[0], *(r[:1] for r in got[1:4]), *got[4:])) for name, got in seen]
        want = (left, ("refused",), ("refused",), ("refused",), refused, refused, refused)
    assert sorted((name for name, _ in seen), key=repr) == sorted(["node", (1, 2), (2, 3), (2, 4)], key=repr)
    assert all(got == want for _, got in seen), seen
    assert G.nodes_seq > before[0] and G.edges_seq > before[1]
    assert list(G.edges) == [] and list(row1) == []


# ---------------------------------------------------------------------------
# Row views read while the graph is being changed


def row_reads(G, row, cell):
    """Reads of a row view (and, for the multigraph classes, of a cell)."""
    reads = {
        "iter": lambda: list(row),
        "len": lambda: len(row),
        "in": lambda: 3 in row,
        "getitem": lambda: row[3],
        "get": lambda: row.get(3),
        "keys": lambda: list(row.keys()),
        "items": lambda: list(row.items()),
        "values": lambda: list(row.values()),
        "copy": lambda: row.copy(),
        "repr": lambda: repr(row),
        "eq": lambda: row == {},
        "G[u]": lambda: G[1],
    }
    if cell is not None:
        reads.update({
            "cell iter": lambda: list(cell),
            "cell len": lambda: len(cell),
            "cell getitem": lambda: cell[0],
            "cell repr": lambda: repr(cell),
        })
    if G.is_directed():
        reads["pred row"] = lambda: list(G.pred[3]) if not G.is_multigraph() else list(G._native_predecessor_row(3))
    return reads


@pytest.mark.parametrize("cls", ALL)
def test_row_views_read_during_a_removal_give_the_borrow_error(cls):
    G = cls([(1, 2), (1, 3), (2, 3)])
    row = G[1]
    cell = G[1][3] if G.is_multigraph() else None
    reads = row_reads(G, row, cell)
    seen = []
    G.nodes[2]["v"] = Dying("node", lambda: {name: attempt(read) for name, read in reads.items()}, seen)
    G.remove_node(2)
    [(_, got)] = seen
    # Every read is refused with the borrow error, not the panic exception.
    assert all(isinstance(r, tuple) and r[:1] == ("refused",) for r in got.values()), got
    assert list(row) == [3]  # whole again after the call


# ---------------------------------------------------------------------------
# The multigraph classes: the same, with key objects and key dicts


class DyingNode:
    """A node object that, as it dies, runs `probe` and notes what it returned."""

    def __init__(self, n, probe, seen):
        self.n, self.probe, self.seen = n, probe, seen

    def __hash__(self):
        return hash(("node", self.n))

    def __eq__(self, other):
        return isinstance(other, DyingNode) and other.n == self.n

    def __repr__(self):
        return "DyingNode(%d)" % self.n

    def __del__(self):
        self.seen.append(("node object", self.probe()))


@pytest.mark.parametrize("cls", [vko.MultiGraph, vko.MultiDiGraph])
@pytest.mark.parametrize("remove, gone", [
    (lambda G, x: G.remove_node(x), {"x"}),
    (lambda G, x: G.remove_nodes_from([x]), {"x"}),
    (lambda G, x: G.remove_nodes_from([x, 5]), {"x", 5}),
], ids=["remove_node", "remove_nodes_from", "remove_nodes_from_two"])
def test_multigraph_removal_lets_its_values_go_once_the_graph_is_whole(cls, remove, gone):
    seen = []

    def probe():
        return (sorted(map(repr, keys)), {pair: sorted(map(repr, kd)) for pair, kd in kds.items()},
                attempt(lambda: len(G)), attempt(lambda: 3 in G), attempt(lambda: list(G[1])),
                attempt(lambda: list(G.edges)))

    # x (a node object held by the graph alone once it is built) in the
    # middle of 1, 3 and 4, with two edges to 4 (one under a key object); 5
    # alone.
    x = DyingNode(2, probe, seen)
    G = cls([(1, x), (x, 3), (x, 4), (3, 4)])
    G.add_edge(x, 4, key=Dying("key", probe, seen))
    G.add_node(5)
    keys = G._vko_node_key_dict()  # the node-key mirror, read without a borrow
    kds = {(1, 2): G.get_edge_data(1, x), (3, 4): G.get_edge_data(3, 4)}
    G.nodes[x]["v"] = Dying("node dict", probe, seen)
    G.get_edge_data(x, 3)[0]["v"] = Dying("edge dict", probe, seen)
    # An edge change: the live edge dicts are held by their mirror alone.
    G.add_edge(4, 5)
    G.remove_edge(4, 5)
    before = (G.nodes_seq, G.edges_seq)
    del x
    remove(G, DyingNode(2, probe, []))  # an equal object names it
    during = list(seen)  # (caches the graph keeps may hold the node object and edge dict longer)
    left = sorted(map(repr, {1, 3, 4, 5} - gone))
    refused = ("refused", "Already mutably borrowed")
    want = (left, {(1, 2): [], (3, 4): ["0"]}, refused, refused, refused, refused)
    names = {name for name, _ in during}
    assert {"key", "node dict"} <= names <= {"node object", "key", "node dict", "edge dict"}, during
    assert all(got == want for _, got in during), during
    assert G.nodes_seq > before[0] and G.edges_seq > before[1]
    assert sorted(map(repr, keys)) == left and kds[(1, 2)] == {} and list(G[1]) == []


@pytest.mark.parametrize("cls", [vko.MultiGraph, vko.MultiDiGraph])
@pytest.mark.parametrize("last", [False, True], ids=["parallel_left", "last_edge"])
def test_multigraph_remove_edge_lets_its_values_go_once_the_graph_is_whole(cls, last):
    seen = []

    def probe():
        # A finaliser may also change a key dict the graph handed out: the
        # graph then builds the pair's next one anew.
        kds[(1, 2)]["intruder"] = None
        return ({pair: sorted(map(repr, kd)) for pair, kd in kds.items()}, sorted(map(repr, keys)),
                attempt(lambda: G.edges_seq))

    G = cls([(1, 2), (2, 3)])
    if last:
        G.remove_edge(1, 2)
    # The edge removed (the pair's last added) under a key object held by the
    # graph alone, with a value in its dict.
    G.add_edge(1, 2, key=Dying("key", probe, seen))
    keys = G._vko_node_key_dict()
    kds = {(1, 2): G.get_edge_data(1, 2), (2, 3): G.get_edge_data(2, 3)}
    # Its live dict, reached through the key dict (no other cache holds it).
    kds[(1, 2)][list(kds[(1, 2)])[-1]]["v"] = Dying("edge dict", probe, seen)
    if last:
        # A value the user put in the key dict, which the pair's last edge empties.
        kds[(1, 2)]["user"] = Dying("user value", probe, seen)
    left = [] if last else ["0"]
    before = G.edges_seq
    G.remove_edge(1, 2)
    refused = ("refused", "Already mutably borrowed")
    # Each finaliser sees the key dict patched: the edge's key gone.
    want = ({(1, 2): sorted(left + ["'intruder'"]), (2, 3): ["0"]}, ["1", "2", "3"], refused)
    assert sorted(name for name, _ in seen) == ["edge dict", "key"] + ["user value"] * last
    assert all(got == want for _, got in seen), seen
    assert G.edges_seq > before
    assert "intruder" in kds[(1, 2)]
    if last:
        assert G.get_edge_data(1, 2) is None
    else:
        assert list(G.get_edge_data(1, 2)) == [0]


@pytest.mark.parametrize("cls", [vko.MultiGraph, vko.MultiDiGraph])
@pytest.mark.parametrize("clear", ["clear", "clear_edges"])
def test_multigraph_clearing_lets_its_values_go_once_the_graph_is_whole(cls, clear):
    seen = []

    def probe():
        return ({pair: list(kd) for pair, kd in kds.items()}, sorted(map(repr, keys)),
                attempt(lambda: len(G)), attempt(lambda: G.number_of_edges()))

    G = cls([(1, 2), (2, 3), (3, 4)])
    G.add_edge(3, 4, key=Dying("key", probe, seen))
    keys = G._vko_node_key_dict()
    kds = {(u, v): G.get_edge_data(u, v) for u, v in [(1, 2), (2, 3), (3, 4)]}
    G.nodes[2]["v"] = Dying("node dict", probe, seen)
    for pair, kd in kds.items():
        kd[0]["v"] = Dying("edge dict", probe, seen)
        # A value the user put in the key dict: the graph holds it by that dict alone.
        kd["user"] = Dying(("user value", pair), probe, seen)
    del kd
    G.clear() if clear == "clear" else G.clear_edges()
    refused = ("refused", "Already mutably borrowed")
    want = ({pair: [] for pair in kds}, [] if clear == "clear" else ["1", "2", "3", "4"], refused, refused)
    assert all(got == want for _, got in seen), seen
    assert {name for name, _ in seen} >= {("user value", pair) for pair in kds}
    assert ("node dict" in dict(seen)) == (clear == "clear")
    assert (len(G), G.number_of_edges()) == (0 if clear == "clear" else 4, 0)
