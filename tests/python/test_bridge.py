"""The algorithm bridge as Python sees it: graph extraction, node validation,
repeated calls on changed graphs, attribute synchronisation and threads."""
import io
import threading

import pytest

import quorbel_plexanth._vko as vko
from plexanth.exception import NodeNotFound

GRAPH_FUNCTIONS = [
    vko.density, vko.is_empty, vko.isolates, vko.number_of_isolates, vko.non_edges,
    vko.nodes_with_selfloops_accel, vko.selfloop_edges_accel, vko.number_of_selfloops_accel,
    vko.is_bipartite, vko.bipartite_sets, vko.is_tournament, vko.multigraph_number_of_selfloops_accel,
]
NOT_A_GRAPH = "expected Graph, DiGraph, MultiGraph, or MultiDiGraph"


@pytest.mark.parametrize("fn", GRAPH_FUNCTIONS, ids=lambda f: f.__name__)
@pytest.mark.parametrize("arg", [{}, [], None, 3, "G"], ids=repr)
def test_non_graph_arguments_are_refused(fn, arg):
    with pytest.raises(TypeError) as info:
        fn(arg)
    assert str(info.value) == NOT_A_GRAPH


def test_graph_subclass_is_accepted():
    class MyGraph(vko.Graph):
        pass

    g = MyGraph()
    g.add_edges_from([(1, 2), (2, 3)])
    g.add_node(4)
    assert vko.isolates(g) == [4]
    assert vko.bipartite_sets(g) == ([1, 3, 4], [2])


@pytest.mark.parametrize(
    "node, text",
    [("x", "Node 'x' is not in G"), (7, "Node 7 is not in G"), ((1, "a"), "Node (1, 'a') is not in G")],
)
def test_validate_node_texts(node, text):
    g = vko.Graph([(1, 2)])
    with pytest.raises(NodeNotFound) as info:
        vko.is_isolate(g, node)
    assert str(info.value) == text
    with pytest.raises(NodeNotFound) as info:
        vko.common_neighbors(g, 1, node)
    assert str(info.value) == text


def test_validate_node_repr_error_propagates():
    class BadRepr:
        def __hash__(self):
            return 1

        def __eq__(self, other):
            return self is other

        def __repr__(self):
            raise ValueError("no repr")

    g = vko.Graph([(1, 2)])
    with pytest.raises(ValueError, match="no repr"):
        vko.is_isolate(g, BadRepr())


def test_display_objects_come_from_the_graph():
    # 1.0 stands for the node 1 added first as the int 1.
    g = vko.Graph()
    g.add_edge(1, "a")
    g.add_edge(1.0, 2)
    out = vko.non_neighbors(g, "a")
    assert out == [2] and type(out[0]) is int
    (first, second) = vko.bipartite_sets(g)
    assert [type(x) for x in first] == [int] and first == [1]


def test_lazy_int_range_nodes_map_to_ints():
    g = vko.Graph()
    g._fast_add_int_nodes_range_stop(5)
    assert vko.isolates(g) == [0, 1, 2, 3, 4]
    assert all(type(x) is int for x in vko.isolates(g))


@pytest.mark.parametrize(
    "mutate",
    [
        lambda g: g.add_edge(3, 4),
        lambda g: g.remove_edge(1, 2),
        lambda g: g.add_node(99),
        lambda g: g.remove_node(3),
        lambda g: g.clear_edges(),
    ],
)
def test_a_mutation_between_two_calls_changes_the_answer(mutate):
    g = vko.Graph([(1, 2), (2, 3)])
    g.add_node(4)
    before = [vko.isolates(g), vko.non_edges(g), vko.bipartite_sets(g), vko.density(g)]
    assert before == [vko.isolates(g), vko.non_edges(g), vko.bipartite_sets(g), vko.density(g)]
    mutate(g)
    after = [vko.isolates(g), vko.non_edges(g), vko.bipartite_sets(g), vko.density(g)]
    assert after != before
    fresh = vko.Graph()
    fresh._vko_absorb_copy(g)
    assert after == [vko.isolates(fresh), vko.non_edges(fresh), vko.bipartite_sets(fresh), vko.density(fresh)]


def test_canonical_order_follows_node_changes():
    g = vko.Graph([(9, 10)])
    assert vko.bipartite_sets(g) == ([10], [9])
    g.remove_node(10)
    g.add_edge(9, 1)
    assert vko.bipartite_sets(g) == ([1], [9])


def test_synced_edge_attribute_edit_changes_the_tour():
    g = vko.Graph()
    for u, v, w in [("a", "b", 1), ("a", "c", 2), ("a", "d", 3), ("b", "c", 4), ("b", "d", 5), ("c", "d", 6)]:
        g.add_edge(u, v, weight=w)
    assert vko.greedy_tsp_native(g) == ["a", "b", "c", "d", "a"]
    g._vko_edge_attr_dict_fast("a", "c")["weight"] = 0.5
    assert vko.greedy_tsp_native(g) == ["a", "c", "b", "d", "a"]
    g._vko_edge_attr_dict_fast("a", "b")["weight"] = 0.5
    assert vko.greedy_tsp_native(g) is None


def test_sync_refusal_other_than_already_borrowed_propagates():
    class Failing(vko.Graph):
        def _vko_sync_edge_attrs_to_inner(self):
            raise ValueError("sync failed")

    g = Failing([(1, 2), (2, 3), (1, 3)])
    with pytest.raises(ValueError, match="sync failed"):
        vko.greedy_tsp_native(g)


def test_sync_tolerates_already_borrowed_only_when_current():
    class Refusing(vko.Graph):
        dirty = False

        def _vko_sync_edge_attrs_to_inner(self):
            raise RuntimeError("Already borrowed")

    g = Refusing()
    for u, v, w in [(0, 1, 1), (0, 2, 2), (1, 2, 3)]:
        g.add_edge(u, v, weight=w)
    # The store holds every value: the refusal loses nothing.
    assert vko.greedy_tsp_native(g) == [0, 1, 2, 0]
    # A live dict edited since: going on would read a stale weight.
    g._vko_edge_attr_dict_fast(0, 2)["weight"] = 0.5
    with pytest.raises(RuntimeError, match="Already borrowed"):
        vko.greedy_tsp_native(g)


def test_foreign_sync_method_and_non_graph():
    class Foreign:
        def _vko_sync_attrs_to_inner(self):
            raise RuntimeError("Already borrowed")

    with pytest.raises(TypeError, match=NOT_A_GRAPH):
        vko.greedy_tsp_native(Foreign())


def test_mutation_from_another_thread_is_refused_or_lands_between_calls():
    n = 40000  # large enough that the kernels run without the lock
    g = vko.Graph([(i, i + 1) for i in range(0, n - 1, 2)])
    stop = threading.Event()
    errors = []
    refused = []

    def mutate():
        k = n
        while not stop.is_set():
            try:
                g.add_edge(k, k + 1)
                k += 2
            except RuntimeError as e:
                refused.append(str(e))

    worker = threading.Thread(target=mutate)
    worker.start()
    try:
        for _ in range(20):
            first, second = vko.bipartite_sets(g)
            # Every answer is a consistent two-colouring of some state.
            if len(first) != len(second):
                errors.append((len(first), len(second)))
            if vko.number_of_isolates(g) != 0 or not vko.is_bipartite(g):
                errors.append("isolates or odd cycle")
    finally:
        stop.set()
        worker.join()
    assert not errors
    assert all("Already borrowed" in r for r in refused)
    assert vko.bipartite_sets(g)[0] and vko.is_bipartite(g)


def test_concurrent_readers_share_the_graph():
    g = vko.Graph([(i, i + 1) for i in range(5000)])
    expected = vko.bipartite_sets(g)
    results = []

    def read():
        for _ in range(5):
            results.append(vko.bipartite_sets(g) == expected)

    threads = [threading.Thread(target=read) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results and all(results)


def view_reads(G):
    """Named reads through the views of G, each giving a plain value."""
    reads = {
        "nodes[n]": lambda: dict(G.nodes[5]),
        "nodes(data=True)": lambda: list(G.nodes(data=True))[:4],
        "nodes.data(w)": lambda: list(G.nodes.data("w", default=0))[:4],
        "node in nodes": lambda: 7 in G.nodes,
        "degree[n]": lambda: G.degree[5],
        "adj[n]": lambda: {v: dict(d) for v, d in G.adj[5].items()},
        "G[n]": lambda: sorted(G[5]),
    }
    if G.is_multigraph():
        reads["edges(keys, data)"] = lambda: list(G.edges(keys=True, data=True))[:4]
        reads["G[u][v]"] = lambda: {k: dict(d) for k, d in G[5][6].items()}
    else:
        reads["edges[u, v]"] = lambda: dict(G.edges[5, 6])
        reads["edges(data=True)"] = lambda: list(G.edges(data=True))[:4]
    if G.is_directed():
        reads["succ[n]"] = lambda: sorted(G.succ[5])
        reads["pred[n]"] = lambda: sorted(G.pred[6])
        reads["in_degree[n]"] = lambda: G.in_degree[6]
    return reads


def ring_with_chords(cls, n=2000):
    """A ring with chords, long enough that a kernel on it runs without the
    lock while the test thread works on the graph."""
    return cls([(i, (i + 1) % n) for i in range(n)] + [(i, (i * 7 + 3) % n) for i in range(n)])


def kernel_runner(G, lengths, done):
    """A thread body: three all-pairs searches on G, lengths appended, `done`
    set at the end."""
    def run():
        try:
            for _ in range(3):
                lengths.append(len(vko.all_pairs_shortest_path_length(G)))
        finally:
            done.set()
    return run


@pytest.mark.parametrize("cls", [vko.Graph, vko.DiGraph, vko.MultiGraph, vko.MultiDiGraph],
                         ids=lambda c: c.__name__)
def test_view_reads_during_an_algorithm_in_another_thread(cls):
    n = 2000
    G = ring_with_chords(cls, n)
    G.nodes[5]["w"] = 2
    G.add_edge(5, 6, w=3)
    reads = view_reads(G)
    expected = {name: read() for name, read in reads.items()}
    done = threading.Event()
    lengths = []
    run = kernel_runner(G, lengths, done)
    worker = threading.Thread(target=run)
    worker.start()
    outcomes = {name: set() for name in reads}
    try:
        while not done.is_set():
            for name, read in reads.items():
                try:
                    got = read()
                except RuntimeError as err:
                    # The refusal is the graph methods' borrow error; the
                    # panic exception (a BaseException) would escape here.
                    outcomes[name].add(("refused", type(err).__name__, str(err)))
                else:
                    outcomes[name].add("right" if got == expected[name] else ("wrong", repr(got)))
    finally:
        worker.join()
    assert lengths == [n, n, n]
    allowed = {"right", ("refused", "RuntimeError", "Already borrowed")}
    assert {name: got - allowed for name, got in outcomes.items()} == {name: set() for name in reads}
    assert {name: read() for name, read in reads.items()} == expected


# ---- result graphs built from a kernel's store ----


def built(cls, edges, nodes=()):
    g = cls()
    g.add_nodes_from(nodes)
    g.add_edges_from(edges)
    return g


MIXED = [("a", "b"), ("b", "c"), (1, "a")]
KERNEL_RESULTS = {
    "line_graph": lambda: vko.line_graph(built(vko.Graph, MIXED)),
    "line_graph directed": lambda: vko.line_graph(built(vko.DiGraph, MIXED)),
    "tensor_product": lambda: vko.tensor_product(built(vko.Graph, MIXED), built(vko.Graph, [(1, "x")])),
    "tensor_product directed": lambda: vko.tensor_product(built(vko.DiGraph, MIXED), built(vko.DiGraph, [(1, "x")])),
    "cartesian_product": lambda: vko.cartesian_product(built(vko.Graph, [("a", "b")]), built(vko.Graph, [(1, "x")])),
    "cartesian_product directed": lambda: vko.cartesian_product(
        built(vko.DiGraph, [("a", "b")]), built(vko.DiGraph, [(1, "x")])),
    "make_max_clique_graph": lambda: vko.make_max_clique_graph(built(vko.Graph, [(1, 2), (2, 3), (1, 3), (3, 4)], [6])),
    "full_join_accel": lambda: vko.full_join_accel(built(vko.Graph, MIXED), built(vko.Graph, [(7, "q")])),
    "gomory_hu_tree_accel": lambda: vko.gomory_hu_tree_accel(built(vko.Graph, MIXED)),
}


def test_result_nodes_show_as_before():
    # What the results show is unchanged: ints for int keys (strs throughout
    # for the directed and key-text results), else the key text.
    shown = {name: (list(r := make()), list(r.edges())) for name, make in KERNEL_RESULTS.items()}
    ab, bc, a1 = '("str:1:a", "str:1:b")', '("str:1:b", "str:1:c")', '("1", "str:1:a")'
    assert shown["line_graph"] == ([ab, a1, bc], [(ab, a1), (ab, bc)])
    assert shown["line_graph directed"] == ([ab, bc, a1], [(ab, bc), (a1, ab)])
    assert shown["make_max_clique_graph"] == (["1,2,3", "3,4", 6], [("1,2,3", "3,4")])
    assert shown["full_join_accel"][0] == ["str:1:a", "str:1:b", "str:1:c", "1", "7", "str:1:q"]
    assert shown["gomory_hu_tree_accel"] == (
        ["str:1:a", "str:1:b", "str:1:c", "1"],
        [("str:1:a", "str:1:b"), ("str:1:a", "1"), ("str:1:b", "str:1:c")])
    x1, a1x, ax = '("str:1:a", "1")', '("str:1:b", "str:1:x")', '("str:1:a", "str:1:x")'
    assert shown["cartesian_product"][0] == [x1, ax, '("str:1:b", "1")', a1x]
    assert shown["tensor_product directed"][1][0] == (x1, a1x)


@pytest.mark.parametrize("name", list(KERNEL_RESULTS))
def test_result_graphs_find_their_own_nodes(name):
    import pickle

    r = KERNEL_RESULTS[name]()
    nodes, edges = list(r), list(r.edges(data=True))
    assert nodes and edges
    for n in nodes:
        assert n in r and r.has_node(n)
        row = r[n]
        assert len(row) == len(list(r.neighbors(n)))
        loops = 1 if n in row and not r.is_directed() else 0
        assert r.degree(n) == (len(row) + loops if not r.is_directed() else r.in_degree(n) + r.out_degree(n))
        assert all(m in r for m in row)
    for u, v, _ in edges:
        assert r.has_edge(u, v)
    # The same as a graph built by hand from the shown objects.
    same = built(type(r), [(u, v, d) for u, v, d in edges], nodes)
    assert list(same) == nodes and list(same.edges(data=True)) == edges
    assert {n: dict(r[n]) for n in nodes} == {n: dict(same[n]) for n in nodes}
    back = pickle.loads(pickle.dumps(r))
    assert list(back) == nodes and list(back.edges(data=True)) == edges
    assert all(n in back for n in nodes)
    victim = nodes[0]
    r.remove_node(victim)
    assert victim not in r and list(r) == nodes[1:]
    r.add_edge(nodes[1], "new")
    assert r.has_edge(nodes[1], "new")


def test_key_text_results_drop_the_int_lookup():
    # A node shown as the str "1" is that str: the int 1 names no node.
    r = vko.full_join_accel(built(vko.Graph, [(1, 2)]), vko.Graph())
    assert list(r) == ["1", "2"]
    assert "1" in r and 1 not in r
    assert dict(r["1"]) == {"2": {}}


def live_dict_states():
    """Ways a graph comes to hold live dicts that match its store."""
    def edited(G):
        G.nodes[0]["a"] = 1

    def listed(G):
        list(G.nodes(data=True))

    def edge_edited(G):
        G.add_edge(0, 1, w=2.5)
        next(iter(G.edges(data=True)))[-1]["w"] = -0.0

    return {"node dict edited": edited, "nodes(data=True) listed": listed, "edge dict edited": edge_edited}


WRITERS = {
    "write_gml": lambda G, out: vko.write_gml(G, out),
    "write_graphml": lambda G, out: vko.write_graphml(G, out),
    "write_gexf": lambda G, out: vko.write_gexf(G, out),
    "write_edgelist": lambda G, out: vko.write_edgelist(G, out),
    "node_link_data": lambda G, out: out.write(repr(vko.node_link_data(G)).encode()),
    "write_graphml_string_accel": lambda G, out: out.write(vko.write_graphml_string_accel(G).encode()),
}


@pytest.mark.parametrize("writer", WRITERS, ids=str)
@pytest.mark.parametrize("state", live_dict_states(), ids=str)
@pytest.mark.parametrize("cls", [vko.Graph, vko.DiGraph], ids=lambda c: c.__name__)
def test_writers_on_several_threads_share_a_graph_with_live_dicts(cls, state, writer):
    # Large enough that each write runs a while without the lock, so the
    # threads' writes overlap.
    G = cls([(i, i + 1) for i in range(3000)])
    live_dict_states()[state](G)
    write = WRITERS[writer]

    def text():
        out = io.BytesIO()
        write(G, out)
        return out.getvalue()

    expected = text()
    got, errors = [], []

    def run():
        try:
            for _ in range(8):
                got.append(text() == expected)
        except Exception as err:  # noqa: BLE001 - the failure is the finding
            errors.append(repr(err))

    threads = [threading.Thread(target=run) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []
    assert got == [True] * 32
    # Edits made afterwards still reach the text.
    G[0][1]["late"] = "edge"
    if writer not in ("write_edgelist", "node_link_data"):  # these write no node data
        G.nodes[2]["late"] = "node"
    assert text().count(b"late") == (1 if writer in ("write_edgelist", "node_link_data") else 2)


@pytest.mark.parametrize("cls", [vko.Graph, vko.DiGraph, vko.MultiGraph, vko.MultiDiGraph],
                         ids=lambda c: c.__name__)
def test_sync_beside_a_running_kernel_writes_only_when_a_dict_differs(cls):
    n = 2000
    G = ring_with_chords(cls, n)
    G.nodes[5]["w"] = 2
    list(G.nodes(data=True))
    G._vko_sync_attrs_to_inner()
    syncs = [G._vko_sync_attrs_to_inner]
    if hasattr(G, "_vko_sync_edge_attrs_to_inner"):
        syncs.append(G._vko_sync_edge_attrs_to_inner)
    done = threading.Event()
    lengths = []
    run = kernel_runner(G, lengths, done)
    worker = threading.Thread(target=run)
    worker.start()
    refused = []
    try:
        # Nothing differs from the store: the syncs only read.
        while not done.is_set():
            for sync in syncs:
                sync()
        # A changed dict needs the graph whole: refused while the kernel
        # shares it, written once it is free.
        G.nodes[5]["w"] = 3
        worker.join()
        done.clear()
        worker = threading.Thread(target=run)
        worker.start()
        while not done.is_set():
            try:
                G._vko_sync_attrs_to_inner()
            except RuntimeError as err:
                refused.append(str(err))
    finally:
        worker.join()
    assert lengths == [n] * 6
    assert set(refused) <= {"Already borrowed"}
    G._vko_sync_attrs_to_inner()
    if not G.is_multigraph():
        out = io.BytesIO()
        vko.write_gml(G, out)
        assert b"w 3" in out.getvalue()
