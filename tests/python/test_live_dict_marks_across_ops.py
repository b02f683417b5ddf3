"""A live edge dict handed out, then an operation that may bring the store up
to date with the live dicts (or copy, pickle, convert, rebuild the graph),
then the same dict handed out again and edited: every reader of the store
(weighted size, weighted degree, pickling, copies, a weighted algorithm, the
edge listing) must see the edit, on the graph and on copies made afterwards,
and a copy's dicts stay its own."""
import copy
import pickle

import pytest

import quorbel_plexanth as vko

CLASSES = [vko.Graph, vko.DiGraph, vko.MultiGraph, vko.MultiDiGraph]
NODE_KINDS = {"int": lambda i: i, "str": lambda i: f"n{i}"}


def is_multi(G):
    return G.is_multigraph()


def handed_out(G, u, v):
    """G[u][v] (the first key's dict on a multigraph): the per-call cached path."""
    row = G[u][v]
    return row[next(iter(row))] if is_multi(G) else row


def make(cls, n):
    G = cls()
    for i in range(6):
        G.add_edge(n(i), n(i + 1), weight=i + 1)
    G.add_edge(n(0), n(3), weight=10)
    G.add_edge(n(2), n(2), weight=4)
    return G


def live_weights(G):
    return sorted(((repr(e[:-1]), e[-1].get("weight", 1)) for e in G.edges(data=True)), key=repr)


def expect_store_sees(G, src):
    """Every store reader agrees with the dicts handed out by the listing."""
    want = sum(w for _, w in live_weights(G))
    assert G.size(weight="weight") == want
    if hasattr(G, "_native_weighted_degree"):
        deg = dict(G._native_weighted_degree("weight"))
        by_hand = {x: 0 for x in G}
        for e in G.edges(data=True):
            by_hand[e[0]] += e[-1].get("weight", 1)
            by_hand[e[1]] += e[-1].get("weight", 1)
        assert deg == by_hand
    assert live_weights(pickle.loads(pickle.dumps(G))) == live_weights(G)
    assert live_weights(G.copy()) == live_weights(G)
    dist = vko.single_source_dijkstra_path_length(G, src, weight="weight")
    H = vko.DiGraph() if G.is_directed() else vko.Graph()
    for e in G.edges(data=True):
        w = e[-1].get("weight", 1)
        if H.has_edge(e[0], e[1]):
            w = min(w, H[e[0]][e[1]]["weight"])
        H.add_edge(e[0], e[1], weight=w)
    H.add_nodes_from(G)
    assert dist == vko.single_source_dijkstra_path_length(H, src, weight="weight")


def op_sync(G, n):
    G._vko_sync_attrs_to_inner()


OPERATIONS = {
    "size": lambda G, n: G.size(weight="weight"),
    "sync": op_sync,
    "pickle": lambda G, n: pickle.dumps(G),
    "copy": lambda G, n: G.copy(),
    "copy.copy": lambda G, n: copy.copy(G),
    "deepcopy": lambda G, n: copy.deepcopy(G),
    "to_directed": lambda G, n: G.to_directed(),
    "to_undirected": lambda G, n: G.to_undirected(),
    "subgraph": lambda G, n: G.subgraph([n(0), n(1), n(2)]).copy(),
    "dijkstra": lambda G, n: vko.single_source_dijkstra_path_length(G, n(0), weight="weight"),
    "edges data": lambda G, n: list(G.edges(data=True)),
    "setstate": lambda G, n: G.__setstate__(G.__getstate__()),
    "weighted batch": lambda G, n: G.add_weighted_edges_from([(n(5), n(9), 2.5), (n(8), n(9), 1)]),
    "attributed batch": lambda G, n: G.add_edges_from([(n(5), n(9), {"weight": 3}), (n(7), n(9))]),
    "update": lambda G, n: G.update([(n(1), n(8), {"weight": 6})]),
    "remove other edge": lambda G, n: G.remove_edge(n(4), n(5)),
    "remove other node": lambda G, n: G.remove_node(n(6)),
    "add node": lambda G, n: G.add_node(n(20)),
    "clear_edges and rebuild": lambda G, n: (G.clear_edges(), G.add_edge(n(0), n(1), weight=3),
                                             G.add_edge(n(1), n(2), weight=7)),
}


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("kind", sorted(NODE_KINDS))
@pytest.mark.parametrize("op", sorted(OPERATIONS))
@pytest.mark.parametrize("other_first", [False, True], ids=["same", "other-first"])
def test_edit_after_operation_reaches_store(cls, kind, op, other_first):
    n = NODE_KINDS[kind]
    G = make(cls, n)
    for _ in range(2):
        handed_out(G, n(0), n(1))["weight"] = 5
    OPERATIONS[op](G, n)
    if other_first:
        # Another edge's dict first: the graph is dirty again through that edge alone.
        handed_out(G, n(1), n(2))
    d = handed_out(G, n(0), n(1))
    d["weight"] = 99
    assert handed_out(G, n(0), n(1))["weight"] == 99
    expect_store_sees(G, n(0))
    d = handed_out(G, n(0), n(1))
    d["weight"] = 0.5
    expect_store_sees(G, n(0))


COPIES = {
    "copy": lambda G: G.copy(),
    "copy.copy": lambda G: copy.copy(G),
    "deepcopy": lambda G: copy.deepcopy(G),
    "pickle": lambda G: pickle.loads(pickle.dumps(G)),
}


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("how", sorted(COPIES))
@pytest.mark.parametrize("dirty", [False, True])
def test_source_and_copy_keep_their_own_edits(cls, how, dirty):
    n = NODE_KINDS["int"]
    G = make(cls, n)
    d = handed_out(G, n(0), n(1))
    if dirty:
        d["weight"] = 5
        handed_out(G, n(0), n(1))
    else:
        G.size(weight="weight")
    H = COPIES[how](G)
    for _ in range(2):
        handed_out(H, n(0), n(1))["weight"] = 40
        handed_out(G, n(0), n(1))["weight"] = 30
    if handed_out(G, n(0), n(1)) is handed_out(H, n(0), n(1)):
        assert handed_out(H, n(0), n(1))["weight"] == 30
    else:
        assert handed_out(G, n(0), n(1))["weight"] == 30
        assert handed_out(H, n(0), n(1))["weight"] == 40
    expect_store_sees(G, n(0))
    expect_store_sees(H, n(0))
    handed_out(H, n(1), n(2))["weight"] = 11
    handed_out(G, n(2), n(3))["weight"] = 12
    expect_store_sees(G, n(0))
    expect_store_sees(H, n(0))


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("kind", sorted(NODE_KINDS))
def test_edits_reach_store_after_many_marks_between_syncs(cls, kind):
    """One dict edited once, then another handed out again and again while edges come
    and go (each change drops the graph's index-keyed dicts, so each hand-out records the
    edge anew) and no operation brings the store up to date: past many such records both
    edits still reach the store."""
    n = NODE_KINDS[kind]
    G = make(cls, n)
    op_sync(G, n)  # from here on the graph may record edges one by one
    handed_out(G, n(3), n(4))["weight"] = 77
    for i in range(300):
        handed_out(G, n(0), n(1))["weight"] = i
        if i % 2:
            G.remove_edge(n(30), n(31))
        else:
            G.add_edge(n(30), n(31))
    # A reader of the store first: listing the edges would hand out every dict.
    assert vko.single_source_dijkstra_path_length(G, n(3), weight="weight")[n(4)] == 77
    expect_store_sees(G, n(0))
    assert handed_out(G, n(3), n(4))["weight"] == 77
    handed_out(G, n(0), n(1))["weight"] = 3
    expect_store_sees(G, n(0))


# Ways of keeping a live edge dict (of the edge n(0)-n(1)) reachable after a
# reader of the store has brought the store up to date; each gives a writer
# that edits the kept dict without asking the graph for it again.
def kept_direct(G, n):
    d = handed_out(G, n(0), n(1))
    return lambda w: d.__setitem__("weight", w)


def kept_row(G, n):
    row = G[n(0)]
    if is_multi(G):
        return lambda w: next(iter(row[n(1)].values())).__setitem__("weight", w)
    return lambda w: row[n(1)].__setitem__("weight", w)


def kept_listing(G, n):
    items = list(G.edges(data=True))
    d = next(e[-1] for e in items if {e[0], e[1]} == {n(0), n(1)})
    del d
    return lambda w: next(e[-1] for e in items if {e[0], e[1]} == {n(0), n(1)}).__setitem__("weight", w)


def kept_loop_variable(G, n):
    for e in G.edges(data=True):
        if {e[0], e[1]} == {n(0), n(1)}:
            break
    return lambda w: e[-1].__setitem__("weight", w)


def kept_in_node_dict(G, n):
    G.nodes[n(5)]["kept"] = handed_out(G, n(0), n(1))
    return lambda w: G.nodes[n(5)]["kept"].__setitem__("weight", w)


def kept_in_graph_dict(G, n):
    G.graph["kept"] = [handed_out(G, n(0), n(1))]
    return lambda w: G.graph["kept"][0].__setitem__("weight", w)


def kept_on_subclass(G, n):
    G.kept = handed_out(G, n(0), n(1))
    return lambda w: G.kept.__setitem__("weight", w)


# Subclasses, so that an attribute can keep a dict; module-level so pickling finds them.
class KeptGraph(vko.Graph):
    pass


class KeptDiGraph(vko.DiGraph):
    pass


class KeptMultiGraph(vko.MultiGraph):
    pass


class KeptMultiDiGraph(vko.MultiDiGraph):
    pass


KEPT_SUBCLASSES = dict(zip(CLASSES, [KeptGraph, KeptDiGraph, KeptMultiGraph, KeptMultiDiGraph]))

KEPT = {
    "direct": kept_direct,
    "row": kept_row,
    "listing": kept_listing,
    "loop variable": kept_loop_variable,
    "node dict": kept_in_node_dict,
    "graph dict": kept_in_graph_dict,
    "subclass attribute": kept_on_subclass,
}

STORE_READERS = {
    "dijkstra": lambda G, n: vko.single_source_dijkstra_path_length(G, n(0), weight="weight"),
    "size": lambda G, n: G.size(weight="weight"),
    "pagerank": lambda G, n: vko.pagerank(G, weight="weight"),
    "sync": op_sync,
}


def fresh_with(cls, n, w01):
    G = make(cls, n)
    for key in ([0] if cls().is_multigraph() else [None]):
        args = (n(0), n(1)) if key is None else (n(0), n(1), key)
        G.add_edge(*args, weight=w01)
    return G


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("kept", sorted(KEPT))
@pytest.mark.parametrize("reader", sorted(STORE_READERS))
def test_dict_kept_across_a_store_reader(cls, kept, reader):
    """A dict kept from before a reader brought the store up to date and edited
    afterwards, without being asked for again: the next readers see each edit."""
    n = NODE_KINDS["int"]
    G = make(KEPT_SUBCLASSES[cls], n)
    write = KEPT[kept](G, n)
    read = STORE_READERS[reader]
    read(G, n)
    for w in (50, 7, 0.25):
        write(w)
        if reader != "sync":
            assert read(G, n) == read(fresh_with(cls, n, w), n)
        read(G, n)
        read(G, n)
        expect_store_sees(G, n(0))
        assert G.size(weight="weight") == fresh_with(cls, n, w).size(weight="weight")


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
def test_kept_dict_let_go(cls):
    """Once the kept dict is gone, edits through the graph still reach every reader."""
    n = NODE_KINDS["int"]
    G = make(cls, n)
    d = handed_out(G, n(0), n(1))
    vko.single_source_dijkstra_path_length(G, n(0), weight="weight")
    d["weight"] = 50
    del d
    dist = vko.single_source_dijkstra_path_length(G, n(0), weight="weight")
    assert dist == vko.single_source_dijkstra_path_length(fresh_with(cls, n, 50), n(0), weight="weight")
    handed_out(G, n(0), n(1))["weight"] = 2
    expect_store_sees(G, n(0))
    assert G.size(weight="weight") == fresh_with(cls, n, 2).size(weight="weight")


@pytest.mark.parametrize("keep", [True, False], ids=["kept", "let go"])
def test_to_directed_arcs_sharing_one_dict(keep):
    """A MultiGraph's to_directed files one dict under both arcs of an edge: a
    write through one arc reaches the store under both."""
    G = vko.MultiGraph()
    G.add_edges_from([(i, i + 1, {"weight": 1.0}) for i in range(4)])
    for e in G.edges(data=True):
        pass
    del e
    H = G.to_directed()
    d = H[0][1][0]
    assert d is H[1][0][0]
    vko.single_source_dijkstra_path_length(H, 1, weight="weight")
    d["weight"] = 0.25
    if not keep:
        del d
    got = vko.single_source_dijkstra_path_length(H, 1, weight="weight")
    assert got[0] == 0.25
    assert H.size(weight="weight") == 2 * 3.0 + 2 * 0.25
