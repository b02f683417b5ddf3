"""The nested snapshots of both multigraph classes (adj, succ, pred,
adjacency()) are plain dicts of the caller's own at every level but the edge
dicts: a change a caller makes to one snapshot, held or dropped, never shows
in a later read, while the edge dicts stay the graph's live ones and every read
follows the graph's own changes. After one edge changes, a read remakes only
the rows of its ends."""
import pytest

import quorbel_plexanth._vko as vko

READS = [
    (vko.MultiGraph, "adj"),
    (vko.MultiGraph, "adjacency()"),
    (vko.MultiDiGraph, "adj"),
    (vko.MultiDiGraph, "adjacency()"),
    (vko.MultiDiGraph, "succ"),
    (vko.MultiDiGraph, "pred"),
]


def reader(G, name):
    return G.adjacency if name == "adjacency()" else (lambda: getattr(G, name))


def expected(G, name):
    """{node: {neighbour: {display key: live dict}}} as the row views show it."""
    out = {}
    for u in G:
        row = G._native_predecessor_row(u) if name == "pred" else G[u]
        out[u] = {w: dict(row[w].items()) for w in row}
    return out


def small(cls):
    G = cls()
    G.add_edge(1, 2, w=1)
    G.add_edge(1, 2, key="k")
    G.add_edge(2, 3)
    G.add_edge(3, 1)
    G.add_edge(3, 3)
    return G


def pair_of(name):
    """(row node, neighbour) of the pair joined by the parallel edges 1 -> 2
    (keys 0 and "k") in the snapshot's rows."""
    return (2, 1) if name == "pred" else (1, 2)


# Changes a caller may make to a snapshot s, at each level, on the rows of
# the pair (u, w).
CHANGES = {
    "outer: new key": lambda s, u, w: s.__setitem__(99, {}),
    "outer: row replaced": lambda s, u, w: s.__setitem__(u, {}),
    "outer: row deleted": lambda s, u, w: s.pop(u),
    "outer: cleared": lambda s, u, w: s.clear(),
    "row: new key": lambda s, u, w: s[u].__setitem__(99, "x"),
    "row: key dict replaced": lambda s, u, w: s[u].__setitem__(w, {}),
    "row: entry deleted and put back": lambda s, u, w: s[u].__setitem__(w, s[u].pop(w)),
    "row: cleared": lambda s, u, w: s[3].clear(),
    "key dict: new key": lambda s, u, w: s[u][w].__setitem__(99, {}),
    "key dict: edge dict replaced": lambda s, u, w: s[u][w].__setitem__(0, {"forged": 1}),
    "key dict: key deleted": lambda s, u, w: s[u][w].pop("k"),
    "key dict: a key put back last": lambda s, u, w: s[u][w].__setitem__(0, s[u][w].pop(0)),
}


@pytest.mark.parametrize("cls,name", READS)
@pytest.mark.parametrize("change", list(CHANGES))
@pytest.mark.parametrize("held", [False, True], ids=["dropped", "held"])
def test_a_change_to_a_snapshot_never_reaches_a_later_read(cls, name, change, held):
    G = small(cls)
    read = reader(G, name)
    want = expected(G, name)
    for _ in range(2):  # a first read, then one that takes the last back
        s = read()
        CHANGES[change](s, *pair_of(name))
        kept = s if held else None
        del s
        assert read() == want, (name, change)
        assert kept is None or kept is not read()


@pytest.mark.parametrize("cls,name", READS)
def test_a_row_or_key_dict_kept_by_one_caller_is_not_the_next_readers(cls, name):
    G = small(cls)
    read = reader(G, name)
    want = expected(G, name)
    u, w = pair_of(name)
    row = read()[u]
    keydict = read()[u][w]
    later = read()
    assert later[u] is not row and later[u][w] is not keydict
    row[99] = "x"
    keydict[99] = "y"
    del row[w]
    assert later == want and read() == want
    # Two snapshots held at once share no row and no key dict.
    a, b = read(), read()
    assert a is not b
    for u in a:
        assert a[u] is not b[u]
        for w in a[u]:
            assert a[u][w] is not b[u][w]


@pytest.mark.parametrize("cls,name", READS)
def test_types_and_live_edge_dicts(cls, name):
    G = small(cls)
    s = reader(G, name)()
    assert type(s) is dict
    for u, row in s.items():
        assert type(row) is dict
        for w, keydict in row.items():
            assert type(keydict) is dict
            for k, d in keydict.items():
                src, dst = (w, u) if name == "pred" else (u, w)
                # The edge dicts are the graph's own: G[u][v][k] and
                # get_edge_data hand out the very same object.
                assert d is G[src][dst][k] and d is G.get_edge_data(src, dst, k)
    u, w = pair_of(name)
    s[u][w][0]["seen"] = True
    assert G.get_edge_data(1, 2, 0)["seen"] is True
    assert reader(G, name)()[u][w][0]["seen"] is True


# Changes of the graph between reads: single edges (whose rows are remade one
# by one) and everything else (which starts the rows over).
EDITS = {
    "add edge, new pair": lambda G: G.add_edge(2, 1),
    "add parallel edge": lambda G: G.add_edge(1, 2, key="z", w=5),
    "add edge, new nodes": lambda G: G.add_edge(7, 8),
    "add edge to a new node": lambda G: G.add_edge(3, 9),
    "add keyed edge, new int nodes": lambda G: G.add_edge(7, 8, key="q"),
    "same edge, new attributes": lambda G: G.add_edge(1, 2, key=0, w=7),
    "remove parallel edge": lambda G: G.remove_edge(1, 2, key="k"),
    "remove a pair's last edge": lambda G: G.remove_edge(2, 3),
    "remove self-loop": lambda G: G.remove_edge(3, 3),
    "add node": lambda G: G.add_node(5),
    "remove node": lambda G: G.remove_node(2),
    "add edges from": lambda G: G.add_edges_from([(1, 3), (4, 1)]),
    "clear edges": lambda G: G.clear_edges(),
    "clear": lambda G: G.clear(),
}


@pytest.mark.parametrize("cls,name", READS)
@pytest.mark.parametrize("edit", list(EDITS))
@pytest.mark.parametrize("held", [False, True], ids=["dropped", "held"])
def test_reads_follow_the_graphs_changes(cls, name, edit, held):
    G = small(cls)
    read = reader(G, name)
    before = read()
    before_want = expected(G, name)
    kept = before if held else None
    del before
    EDITS[edit](G)
    assert read() == expected(G, name), (name, edit)
    # Then a caller's change and one more edge: still the graph's rows.
    s = read()
    s.setdefault(1, {})[99] = "x"
    del s
    G.add_edge(1, 3)
    assert read() == expected(G, name), (name, edit)
    if kept is not None:
        assert kept == before_want  # a snapshot keeps what it showed


@pytest.mark.parametrize("cls,name", READS)
def test_nodes_that_compare_equal_share_an_entry_as_in_any_dict(cls, name):
    # 3 and 3+0j are two nodes whose display objects compare equal: the
    # snapshot keeps the first key with the later row, read after read.
    G = cls()
    G.add_edge(3, 1)
    G.add_edge(3 + 0j, 2)
    G.add_edge(1, 2)
    read = reader(G, name)
    for step in range(3):
        s = read()
        assert s == expected(G, name)
        s[1][99] = "x"
        del s
        G.add_edge(2, 1, key=step)
    assert read() == expected(G, name)


class Counted:
    """A node whose hash calls are counted: each one stands for a dict entry
    made or looked up by the node."""

    calls = 0

    def __init__(self, i):
        self.i = i

    def __hash__(self):
        Counted.calls += 1
        return hash(self.i)

    def __eq__(self, other):
        return isinstance(other, Counted) and other.i == self.i

    def __repr__(self):
        return f"Counted({self.i})"


@pytest.mark.parametrize("cls,name", READS)
def test_a_read_after_one_edge_change_remakes_only_that_edges_rows(cls, name):
    n = 300
    nodes = [Counted(i) for i in range(n)]
    G = cls()
    for i in range(n):
        G.add_edge(nodes[i], nodes[(i + 1) % n])
    read = reader(G, name)
    read()
    Counted.calls = 0
    read()
    assert Counted.calls == 0  # nothing changed: nothing made
    for edit in (lambda: G.add_edge(nodes[5], nodes[200]), lambda: G.remove_edge(nodes[5], nodes[200]),
                 lambda: G.add_edge(nodes[7], nodes[8])):
        edit()
        Counted.calls = 0
        s = read()
        # The two rows of the edge's ends, a few entries each; a rebuild or a
        # copy of every row would hash each of the n nodes at least once.
        assert Counted.calls <= 20, Counted.calls
        assert s == expected(G, name)
        del s
