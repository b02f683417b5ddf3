"""A DiGraph the directed generators build shows its int nodes without a
display object kept per node. Seeded operation sequences run on such a graph
and on the same graph built by single add_node / add_edge calls (for the
models that add one node at a time with its arcs, whose rows that order
gives), or on the same generated graph once an empty add_nodes_from has
filed a display object per node: after every step each reader gives the
same answer, node objects compared by type and repr (so an int, a float, a
bool or a str of the same value tell apart)."""
import copy
import pickle
import random

import pytest

import quorbel_plexanth._vko as vko


class Big(int):
    """An int subclass: equal to the int, shown differently."""

    def __repr__(self):
        return f"Big({int(self)})"


def shown(x):
    return f"{type(x).__name__}:{x!r}"


def dump(g):
    """Everything a caller sees of a DiGraph, node objects by type and repr."""
    nodes = list(g)
    return (
        [shown(n) for n in nodes],
        [(shown(u), shown(v), repr(d)) for u, v, d in g.edges(data=True)],
        [(shown(n), [shown(v) for v in g.succ[n]], [shown(v) for v in g.pred[n]]) for n in nodes],
        [(shown(n), repr(d)) for n, d in g.nodes(data=True)],
        [(shown(n), d) for n, d in g.degree],
        [(shown(n), [shown(v) for v in nbrs]) for n, nbrs in g.adjacency()],
        [(shown(u), shown(v)) for u, v in g._native_in_edges_no_data()],
        repr(g.graph),
    )


def readers(g):
    """dump(g) and what copies, pickles and a few algorithms make of it."""
    nodes = list(g)
    first = nodes[0] if nodes else None
    out = {
        "dump": dump(g),
        "copy": dump(g.copy()),
        "dunder_copy": dump(copy.copy(g)),
        "deepcopy": dump(copy.deepcopy(g)),
        "pickle": dump(pickle.loads(pickle.dumps(g))),
        "reverse": dump(g.reverse()),
        "subgraph": dump(g.subgraph(nodes[::3])),
        "edge_subgraph": dump(g.edge_subgraph(list(g.edges)[::2])),
        "to_undirected": (
            [shown(n) for n in g.to_undirected()],
            [(shown(u), shown(v)) for u, v in g.to_undirected().edges],
        ),
        "dict_of_lists": repr(vko.to_dict_of_lists_accel(g)),
        "scc": sorted(sorted(map(shown, c)) for c in vko.strongly_connected_components(g)),
        "contains": [x in g for x in (0, 1, 2.0, True, "1", 10**6, -1)],
        "spanning_tree": (
            [shown(n) for n in vko.minimum_spanning_tree(g)],
            [(shown(u), shown(v)) for u, v in vko.minimum_spanning_tree(g).edges],
        ),
    }
    if first is not None:
        out["dfs_tree"] = dump(vko.dfs_tree(g, first))
        out["bfs_edges"] = [(shown(u), shown(v)) for u, v in vko.bfs_edges(g, first)]
        out["descendants"] = sorted(map(shown, vko.descendants(g, first)))
        out["shortest_path"] = repr(vko.shortest_path(g, first))
        out["pagerank"] = [(shown(n), v.hex()) for n, v in vko.pagerank(g).items()]
    return out


def eager_twin(g):
    """The same graph built by single add_node / add_edge calls in order."""
    twin = vko.DiGraph()
    for n in g:
        twin.add_node(n)
    for u, v in g.edges:
        twin.add_edge(u, v)
    return twin


def filed_twin(g):
    """The same graph with a display object filed for every node."""
    g.add_nodes_from([])
    return g


def models(n_grown, n, arcs, p):
    """The directed generators: gn and gnr on n_grown nodes, the others on n
    (gnm with `arcs` arcs, the G(n, p) models with p)."""
    return {
        "gn": lambda seed: vko.gn_graph(n_grown, seed),
        "gnr": lambda seed: vko.gnr_graph(n_grown, 0.5, seed),
        "gnc": lambda seed: vko.gnc_graph(n, seed),
        "gnm": lambda seed: vko.gnm_random_digraph(n, arcs, seed),
        "fast_gnp": lambda seed: vko.fast_gnp_random_graph(n, p, seed, directed=True),
        "gnp": lambda seed: vko.gnp_random_digraph(n, p, seed),
    }


GENERATED = models(40, 30, 70, 0.1)
# Past the interpreter's cached small ints (256): each node shown lazily past
# them is an int object made as it is read.
GENERATED_PAST_SMALL_INTS = models(300, 300, 700, 0.01)


ONE_NODE_AT_A_TIME = {"gn", "gnr", "gnc"}


def endpoint(rng, n):
    """An int node in range, past it, or a float, bool, int subclass or str
    standing for one."""
    k = rng.randrange(n + 5)
    pick = rng.randrange(10)
    if pick == 0:
        return float(k)
    if pick == 1:
        return bool(k % 2)
    if pick == 2:
        return Big(k)
    if pick == 3:
        return str(k)
    return k


def step(rng, n):
    """One operation (a name for the failure text, and the call)."""
    kind = rng.randrange(17)
    u, v = endpoint(rng, n), endpoint(rng, n)
    if kind == 0:
        return f"add_node({u!r})", lambda g: g.add_node(u, c=1)
    if kind == 1:
        return f"add_edge({u!r}, {v!r})", lambda g: g.add_edge(u, v)
    if kind == 2:
        return f"add_edge({u!r}, {v!r}, w)", lambda g: g.add_edge(u, v, w=2.5)
    if kind == 3:
        items = [(endpoint(rng, n), endpoint(rng, n)) for _ in range(rng.randrange(1, 6))]
        return f"add_edges_from({items!r})", lambda g: g.add_edges_from(items)
    if kind == 4:
        items = [(endpoint(rng, n), endpoint(rng, n), rng.random()) for _ in range(rng.randrange(1, 4))]
        return f"add_weighted_edges_from({items!r})", lambda g: g.add_weighted_edges_from(items)
    if kind == 5:
        items = [endpoint(rng, n) for _ in range(rng.randrange(1, 5))]
        return f"add_nodes_from({items!r})", lambda g: g.add_nodes_from(items)
    if kind == 6:
        return f"remove_node({u!r})", lambda g: g.remove_node(u) if u in g else None
    if kind == 7:
        items = [endpoint(rng, n) for _ in range(rng.randrange(1, 5))]
        return f"remove_nodes_from({items!r})", lambda g: g.remove_nodes_from(items)
    if kind == 8:
        return f"remove_edge({u!r}, {v!r})", lambda g: g.remove_edge(u, v) if g.has_edge(u, v) else None
    if kind == 9:
        return "clear_edges", lambda g: g.clear_edges()
    if kind == 10:
        return "copy", lambda g: g.copy()
    if kind == 11:
        return "pickle", lambda g: pickle.loads(pickle.dumps(g))
    if kind == 12:
        return "subgraph", lambda g: g.subgraph(list(g)[1:])
    if kind == 13:
        return "reverse", lambda g: g.reverse().reverse()
    if kind == 14:
        return f"update({u!r}, {v!r})", lambda g: g.update(edges=[(u, v)], nodes=[v])
    if kind == 15:
        return f"node attr {u!r}", lambda g: g.nodes[u].update(x=3) if u in g else None
    if rng.random() < 0.3:
        return "clear", lambda g: g.clear()
    return "nothing", lambda g: None


def follow_eager_twin(models, made, seed, steps):
    """Runs `steps` seeded operations on the generated graph and on its eager
    twin, every reader agreeing before and after each."""
    rng = random.Random(f"{made}-{seed}")
    lazy = models[made](seed)
    eager = (eager_twin if made in ONE_NODE_AT_A_TIME else filed_twin)(models[made](seed))
    n = len(lazy)
    assert readers(lazy) == readers(eager)
    done = []
    for _ in range(steps):
        name, op = step(rng, n)
        # The same draws for both graphs: each op is made once, run on each.
        results = [op(g) for g in (lazy, eager)]
        done.append(name)
        if isinstance(results[0], vko.DiGraph):
            lazy, eager = results
        assert readers(lazy) == readers(eager), done


@pytest.mark.parametrize("made", sorted(GENERATED))
@pytest.mark.parametrize("seed", range(6))
def test_lazy_graph_follows_eager_twin(made, seed):
    follow_eager_twin(GENERATED, made, seed, 12)


@pytest.mark.parametrize("made", sorted(GENERATED_PAST_SMALL_INTS))
@pytest.mark.parametrize("seed", range(2))
def test_lazy_graph_past_small_ints_follows_eager_twin(made, seed):
    follow_eager_twin(GENERATED_PAST_SMALL_INTS, made, seed, 6)


def check_plain_equal_ints(g):
    for h in (g, g.copy(), g.to_undirected(), g.reverse(), pickle.loads(pickle.dumps(g))):
        nodes = list(h)
        assert nodes == list(range(len(g)))
        assert all(type(x) is int for x in nodes)
        assert all(type(x) is int for e in h.edges for x in e)
    assert list(g) == list(g)


@pytest.mark.parametrize("made", sorted(GENERATED))
def test_lazy_int_nodes_are_plain_equal_ints(made):
    """Nodes show as exact ints equal to their own value, in node order, from
    every road (iteration, rows, edges, copies and undirected copies); the
    same node shown twice compares equal."""
    check_plain_equal_ints(GENERATED[made](3))


@pytest.mark.parametrize("made", sorted(GENERATED_PAST_SMALL_INTS))
def test_lazy_ints_past_small_ints_are_plain_equal_ints(made):
    """As above past the cached small ints, where every road reading a node
    makes its own int object: each road shows the node equal to its value and
    finds it again by that value."""
    g = GENERATED_PAST_SMALL_INTS[made](4)
    check_plain_equal_ints(g)
    nodes = list(g)
    roads = {
        "nodes": list(g.nodes),
        "nodes_data": [n for n, _ in g.nodes(data=True)],
        "degree": [n for n, _ in g.degree],
        "in_degree": [n for n, _ in g.in_degree],
        "out_degree": [n for n, _ in g.out_degree],
        "adjacency": [n for n, _ in g.adjacency()],
        "succ": list(g.succ),
        "pred": list(g.pred),
        "adj": list(g.adj),
        "subgraph": list(g.subgraph(nodes[250:])),
    }
    for name, got in roads.items():
        want = nodes[250:] if name == "subgraph" else nodes
        assert got == want and all(type(x) is int for x in got), name
    for u in (256, 257, 299):
        assert all(type(v) is int and u in g.pred[v] for v in g.succ[u])
        assert all(type(v) is int and u in g.succ[v] for v in g.pred[u])
        assert g.degree(u) == len(g.succ[u]) + len(g.pred[u])
    # Filing the display objects later (any insertion does) shows the same ints.
    before = dump(g)
    g.add_nodes_from([])
    assert dump(g) == before


def test_existing_node_keeps_its_int_under_another_object():
    """An existing node given again as a float, bool or int subclass keeps
    showing as its int; the row where it entered by that object shows the
    object, as for a graph built by add_edge."""
    for make in (lambda: vko.gn_graph(6, 1), lambda: eager_twin(vko.gn_graph(6, 1))):
        g = make()
        g.add_edge(3.0, True)
        g.add_node(Big(4))
        g.add_edge(5, Big(2))
        assert [shown(x) for x in g] == [shown(x) for x in range(6)]
        assert shown(next(iter(g.succ[3]))) in {shown(x) for x in g.succ[3]}
        assert (3, 1) in g.edges
    lazy, eager = vko.gn_graph(6, 1), eager_twin(vko.gn_graph(6, 1))
    for g in (lazy, eager):
        g.add_edge(3.0, True)
        g.add_edge(5, Big(2))
    assert dump(lazy) == dump(eager)


def test_removed_int_node_comes_back_as_the_new_object():
    """A node removed and added again shows as the object it came back under."""
    lazy, eager = vko.gn_graph(8, 2), eager_twin(vko.gn_graph(8, 2))
    for g in (lazy, eager):
        g.remove_node(5)
        g.add_node(5.0)
        g.remove_nodes_from([2, 6])
        g.add_edge(Big(6), 2.0)
        g.add_edge(0, True)
    assert dump(lazy) == dump(eager)
    assert [shown(x) for x in lazy][-3:] == [shown(5.0), shown(Big(6)), shown(2.0)]
