"""Edge and node attribute dicts list their names in the order a plain dict
would: the order the caller gave them, an update keeping the earlier place.
Every insertion path of the four classes is compared with a tiny dict model.
"""

import copy
import pickle

import pytest

from quorbel_plexanth import _vko

CLASSES = [_vko.Graph, _vko.DiGraph, _vko.MultiGraph, _vko.MultiDiGraph]
BIG = 1200  # forces the all-at-once batch paths


def model_key(cls, u, v):
    return (u, v) if cls().is_directed() else tuple(sorted((u, v)))


def order_of(G):
    """{(u, v) or (u, v, k): list of names} of every edge, and of every node."""
    if G.is_multigraph():
        edges = {
            ((u, v, k) if G.is_directed() else (*sorted((u, v)), k)): list(d)
            for u, v, k, d in G.edges(keys=True, data=True)
        }
    else:
        edges = {
            ((u, v) if G.is_directed() else tuple(sorted((u, v)))): list(d) for u, v, d in G.edges(data=True)
        }
    return edges, {n: list(d) for n, d in G.nodes(data=True)}


def edge_names(G, u, v, k=0):
    d = G.get_edge_data(u, v, k) if G.is_multigraph() else G.get_edge_data(u, v)
    return list(d)


def first_key(G, u, v):
    return 0 if G.is_multigraph() else None


# Each builder returns (graph, expected names of edge (1, 2[, 0])).
def via_add_edge(cls):
    G = cls()
    G.add_edge(1, 2, w=1, c=2)
    return G, ["w", "c"]


def via_add_edge_update(cls):
    G = cls()
    G.add_edge(1, 2, w=1, c=2)
    if G.is_multigraph():
        G.add_edge(1, 2, 0, z=3, c=4, a=5)
    else:
        G.add_edge(1, 2, z=3, c=4, a=5)
    return G, ["w", "c", "z", "a"]


def via_weighted_then_add_edge(cls):
    G = cls()
    G.add_weighted_edges_from([(1, 2, 3.0)], weight="w")
    if G.is_multigraph():
        G.add_edge(1, 2, 0, a=1)
    else:
        G.add_edge(1, 2, a=1)
    return G, ["w", "a"]


def via_weighted_big(cls):
    G = cls()
    G.add_weighted_edges_from([(1, 2, 3.0)] + [(i, i + 1, 1.0) for i in range(10, 10 + BIG)], weight="w")
    if G.is_multigraph():
        G.add_edge(1, 2, 0, a=1)
    else:
        G.add_edge(1, 2, a=1)
    return G, ["w", "a"]


def via_rows(cls, n, keyed=False, global_attr=None):
    G = cls()
    extra = [(i, i + 1) for i in range(10, 10 + n)]
    if keyed:
        rows = [(1, 2, 0, {"w": 1, "c": 2})] + [(u, v, 0, {"w": 1, "c": 2}) for u, v in extra]
    else:
        rows = [(1, 2, {"w": 1, "c": 2})] + [(u, v, {"w": 1, "c": 2}) for u, v in extra]
    if keyed and not G.is_multigraph():
        rows = [(u, v, d) for u, v, _, d in rows]
    G.add_edges_from(rows, **(global_attr or {}))
    return G


def via_add_edges_from_small(cls):
    return via_rows(cls, 3), ["w", "c"]


def via_add_edges_from_big(cls):
    return via_rows(cls, BIG), ["w", "c"]


def via_add_edges_from_keyed_small(cls):
    return via_rows(cls, 3, keyed=True), ["w", "c"]


def via_add_edges_from_keyed_big(cls):
    return via_rows(cls, BIG, keyed=True), ["w", "c"]


def via_add_edges_from_global_small(cls):
    return via_rows(cls, 3, global_attr={"z": 0, "c": 9}), ["z", "c", "w"]


def via_add_edges_from_global_big(cls):
    return via_rows(cls, BIG, global_attr={"z": 0, "c": 9}), ["z", "c", "w"]


def via_str_keyed_big(cls):
    G = cls()
    rows = [(1, 2, "k", {"w": 1, "c": 2})] + [(i, i + 1, "k", {"w": 1, "c": 2}) for i in range(10, 10 + BIG)]
    if not G.is_multigraph():
        rows = [(u, v, d) for u, v, _, d in rows]
    G.add_edges_from(rows)
    if G.is_multigraph():
        return G, ["w", "c"], "k"
    return G, ["w", "c"]


def via_update_existing_big(cls):
    G = cls()
    G.add_edge(1, 2, w=1, c=2)
    rows = [(1, 2, 0, {"z": 3, "c": 4})] + [(i, i + 1, 0, {"w": 1, "c": 2}) for i in range(10, 10 + BIG)]
    if not G.is_multigraph():
        rows = [(u, v, d) for u, v, _, d in rows]
    G.add_edges_from(rows)
    return G, ["w", "c", "z"]


def via_constructor(cls):
    return cls([(1, 2, {"w": 1, "c": 2}), (2, 3, {"w": 1, "c": 2})]), ["w", "c"]


def via_constructor_big(cls):
    return cls([(1, 2, {"w": 1, "c": 2})] + [(i, i + 1, {"w": 1, "c": 2}) for i in range(10, 10 + BIG)]), ["w", "c"]


def via_constructor_keyed(cls):
    rows = [(1, 2, "k", {"w": 1, "c": 2})] + [(i, i + 1, "k", {"w": 1, "c": 2}) for i in range(10, 13)]
    if not cls().is_multigraph():
        return cls([(u, v, d) for u, v, _, d in rows]), ["w", "c"]
    return cls(rows), ["w", "c"], "k"


def via_constructor_keyed_big(cls):
    rows = [(1, 2, 0, {"w": 1, "c": 2})] + [(i, i + 1, 0, {"w": 1, "c": 2}) for i in range(10, 10 + BIG)]
    if not cls().is_multigraph():
        return cls([(u, v, d) for u, v, _, d in rows]), ["w", "c"]
    return cls(iter(rows)), ["w", "c"]


def via_setter(cls):
    G = cls()
    G.add_edge(1, 2, w=1)
    if G.is_multigraph():
        G._native_set_edge_attribute_scalar_multi({(1, 2, 0): 5}, "c")
        G._native_set_edge_attribute_scalar_multi({(1, 2, 0): 6}, "a")
    else:
        G._native_set_edge_attribute_scalar({(1, 2): 5}, "c")
        G._native_set_edge_attribute_scalar({(1, 2): 6}, "a")
    return G, ["w", "c", "a"]


def via_live_dict(cls):
    G = cls()
    G.add_edge(1, 2, w=1)
    d = G.get_edge_data(1, 2, 0) if G.is_multigraph() else G.get_edge_data(1, 2)
    d["c"] = 2
    return G, ["w", "c"]


def via_live_dict_of_sorted(cls):
    G = cls()
    G.add_edge(1, 2, a=1, b=2)
    d = G.get_edge_data(1, 2, 0) if G.is_multigraph() else G.get_edge_data(1, 2)
    d["0"] = 2
    return G, ["a", "b", "0"]


def via_keyed_add_edge(cls):
    G = cls()
    if not G.is_multigraph():
        G.add_edge(1, 2, w=1)
        G.add_edge(1, 2, c=2, w=3)
        return G, ["w", "c"]
    G.add_edge(1, 2, "k")  # a fresh pair with a key and no data
    G.add_edge(1, 2, "k", w=1)
    G.add_edge(1, 2, "k", c=2, w=3)
    G.add_edge(1, 2, "j", w=1, c=2)
    assert list(G.get_edge_data(1, 2, "j")) == ["w", "c"]
    return G, ["w", "c"], "k"


BUILDERS = [
    via_keyed_add_edge,
    via_live_dict,
    via_live_dict_of_sorted,
    via_add_edge,
    via_add_edge_update,
    via_weighted_then_add_edge,
    via_weighted_big,
    via_add_edges_from_small,
    via_add_edges_from_big,
    via_add_edges_from_keyed_small,
    via_add_edges_from_keyed_big,
    via_add_edges_from_global_small,
    via_add_edges_from_global_big,
    via_str_keyed_big,
    via_update_existing_big,
    via_constructor,
    via_constructor_big,
    via_constructor_keyed,
    via_constructor_keyed_big,
    via_setter,
]


def built(cls, builder):
    out = builder(cls)
    key = out[2] if len(out) == 3 else 0
    return out[0], out[1], key


def names_of(G, key):
    if G.is_multigraph():
        return list(G.get_edge_data(1, 2, key))
    return list(G.get_edge_data(1, 2))


def data_names(G, key):
    """The names as edges(data=True) shows them for edge 1-2."""
    if G.is_multigraph():
        for u, v, k, d in G.edges(keys=True, data=True):
            if {u, v} == {1, 2} and k == key:
                return list(d)
    for u, v, d in G.edges(data=True):
        if {u, v} == {1, 2}:
            return list(d)
    raise AssertionError("edge 1-2 missing")


@pytest.mark.parametrize("builder", BUILDERS, ids=lambda b: b.__name__[4:])
@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
def test_insertion_paths_keep_given_order(cls, builder):
    G, expected, key = built(cls, builder)
    assert data_names(G, key) == expected
    assert names_of(G, key) == expected


# Derived graphs: each takes a built graph and returns one holding edge 1-2
# (or 2-1 for reverse) with the same names.
DERIVED = {
    "copy": lambda G: G.copy(),
    "copy_module": lambda G: copy.copy(G),
    "deepcopy": lambda G: copy.deepcopy(G),
    "pickle": lambda G: pickle.loads(pickle.dumps(G)),
    "subgraph": lambda G: G.subgraph([1, 2]),
    "subgraph_copy": lambda G: G.subgraph([1, 2]).copy(),
    "edge_subgraph": lambda G: G.edge_subgraph([(1, 2, 0) if G.is_multigraph() else (1, 2)]),
    "to_undirected": lambda G: G.to_undirected(),
    "to_directed": lambda G: G.to_directed(),
    "to_undirected_deep": lambda G: G._native_to_undirected_deepcopy(),
    "to_directed_deep": lambda G: G._native_to_directed_deepcopy(),
    "reverse": lambda G: G.reverse() if G.is_directed() else G,
    "reverse_copy_false": lambda G: G.reverse(copy=False) if G.is_directed() else G,
    "disjoint_union": lambda G: G._native_disjoint_union(type(G)()),
}


def absorbed(G):
    H = type(G)()
    H._vko_absorb_copy(G)
    return H


DERIVED["absorb_copy"] = absorbed


def edge_names_any(H, key):
    """Names of edge 1-2 in H (any direction; either node naming), via edges(data=True)."""
    multi = H.is_multigraph()
    for e in (H.edges(keys=True, data=True) if multi else H.edges(data=True)):
        u, v, d = (e[0], e[1], e[-1])
        if multi and e[2] != key:
            continue
        if {u, v} == {1, 2} or {u, v} == {0, 1}:
            return list(d)
    raise AssertionError("edge 1-2 missing")


SOURCES = [via_live_dict, via_live_dict_of_sorted, via_add_edge, via_add_edge_update, via_weighted_then_add_edge, via_add_edges_from_big, via_setter]


@pytest.mark.parametrize("derive", sorted(DERIVED), ids=str)
@pytest.mark.parametrize("builder", SOURCES, ids=lambda b: b.__name__[4:])
@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
def test_derived_graphs_keep_order(cls, builder, derive):
    G, expected, key = built(cls, builder)
    try:
        H = DERIVED[derive](G)
    except (AttributeError, TypeError):
        pytest.skip(f"{cls.__name__} has no {derive}")
    if H is None:
        pytest.skip("declined by the native helper")
    assert edge_names_any(H, key) == expected


def test_pickle_restores_the_listed_order():
    for cls in CLASSES:
        G, expected, key = built(cls, via_add_edge)
        G.add_node(7, b=1, a=2)
        H = pickle.loads(pickle.dumps(G))
        assert order_of(H) == order_of(G)
        assert list(H.nodes[7]) == ["b", "a"]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
def test_node_paths_keep_order(cls):
    G = cls()
    G.add_node(1, b=1, a=2)
    G.add_nodes_from([(2, {"b": 1, "a": 2})])
    G.add_nodes_from([(i, {"b": 1, "a": 2}) for i in range(10, 10 + BIG)])
    G.add_nodes_from([3], b=1, a=2)
    G.add_node(1, c=0, a=5)
    G._native_set_node_attribute_scalar({4: 1}, "z")
    expected = {1: ["b", "a", "c"], 2: ["b", "a"], 10: ["b", "a"], 3: ["b", "a"]}
    for n, names in expected.items():
        assert list(G.nodes[n]) == names
        for H in (G.copy(), pickle.loads(pickle.dumps(G)), copy.deepcopy(G), G.subgraph([n]).copy()):
            assert list(H.nodes[n]) == names


def rows_with(key_of, n, data=lambda: {"w": 1, "c": 2}):
    return [(1, 2, *key_of(0), data())] + [(i, i + 1, *key_of(i), data()) for i in range(10, 10 + n)]


# The all-at-once batch entry points: (method name, rows, extra args, key of edge 1-2).
BATCHES = [
    ("_try_add_attr_edges_from_batch", rows_with(lambda i: (), BIG), (), 0),
    ("_try_add_attr_edges_from_batch", rows_with(lambda i: (), 10), (), 0),
    ("_try_add_attr_edges_from_batch", rows_with(lambda i: (), BIG, dict), ({"w": 1, "c": 2},), 0),
    ("_try_add_attr_edges_from_batch", [(1, 2)] + rows_with(lambda i: (), BIG)[1:], ({"w": 1, "c": 2},), 0),
    ("_try_add_attr_edges_from_batch", rows_with(lambda i: (), BIG, lambda: {"c": 2}), ({"w": 1, "a": 0},), 0),
    ("_try_add_str_keyed_edges_from_batch", rows_with(lambda i: ("k",), BIG), (), "k"),
    ("try_add_fresh_int_prefix_str_keyed_edges_from_batch", None, (), "k"),
    ("_native_add_keyed_edges_with_data", rows_with(lambda i: (0,), BIG), (), 0),
    ("_native_add_keyed_edges_with_data", rows_with(lambda i: ("k",), BIG), (), "k"),
]


def prefix_rows():
    return [(i, i + 1, "k", {"w": 1, "c": 2}) for i in range(BIG)]


@pytest.mark.parametrize("cls", [_vko.MultiGraph, _vko.MultiDiGraph], ids=lambda c: c.__name__)
@pytest.mark.parametrize("case", range(len(BATCHES)), ids=lambda i: f"{BATCHES[i][0]}-{i}")
def test_batch_entry_points_keep_order(cls, case):
    name, rows, extra, key = BATCHES[case]
    G = cls()
    if not hasattr(G, name):
        pytest.skip(f"{cls.__name__} has no {name}")
    if rows is None:
        rows, (u, v) = prefix_rows(), (1, 2)
    else:
        u, v = 1, 2
    model = {}
    for r in rows:
        if (r[0], r[1]) == (u, v):
            model = dict(extra[0]) if extra else {}
            model.update(r[-1] if isinstance(r[-1], dict) else {})
            break
    if not getattr(G, name)(rows, *extra):
        pytest.skip("declined")
    assert list(G.get_edge_data(u, v, key)) == list(model)
    for H in (G.copy(), pickle.loads(pickle.dumps(G)), G.subgraph([u, v])):
        assert list(H.get_edge_data(u, v, key)) == list(model)
    # An update of the batch-made edge keeps the earlier names first.
    G.add_edge(u, v, key, z=1, c=3)
    model.update(z=1, c=3)
    assert list(G.get_edge_data(u, v, key)) == list(model)


@pytest.mark.parametrize("cls", [c for c in CLASSES if hasattr(c, "_native_compose")], ids=lambda c: c.__name__)
def test_compose_merges_in_dict_order(cls):
    G, H = cls(), cls()
    G.add_edge(1, 2, w=1, c=2)
    G.add_edge(3, 4, w=1, c=2)
    G.add_edge(7, 8, a=1, c=2)
    H.add_edge(1, 2, z=1, c=3)
    H.add_edge(5, 6, b=1, a=2)
    H.add_edge(7, 8, b=1)
    R = G._native_compose(H)
    model = {}
    for X in (G, H):
        for u, v, d in X.edges(data=True):
            model.setdefault((u, v), {}).update(d)
    assert {(u, v): list(d) for u, v, d in R.edges(data=True)} == {e: list(d) for e, d in model.items()}


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
def test_plain_batches_then_updates_keep_order(cls):
    G = cls()
    assert G._try_add_nodes_from_batch([(i, {"b": 1, "a": 2}) for i in range(BIG)]) is True
    assert G._try_add_edges_from_batch([(i, i + 1) for i in range(BIG)]) is True
    G.add_node(5, c=0, a=3)
    if G.is_multigraph():
        G.add_edge(1, 2, 0, w=1, c=2)
    else:
        G.add_edge(1, 2, w=1, c=2)
    for H in (G, G.copy(), pickle.loads(pickle.dumps(G))):
        assert list(H.nodes[5]) == ["b", "a", "c"]
        assert edge_names(H, 1, 2) == ["w", "c"]


# Batches that merge data into an arc that already has some (an earlier row
# of the same batch, or an earlier call), compared with the same calls made
# one item at a time. Each step is (method, rows, keywords); the filler rows
# make the batch take its small or its all-at-once path.
def filler(n, base, data=True):
    return [(base + i, base + i + 1, {}) if data else (base + i, base + i + 1) for i in range(n)]


def weighted_filler(n, base):
    return [(base + i, base + i + 1, 1.0) for i in range(n)]


def node_filler(n, base):
    return [(base + i, {}) for i in range(n)]


MERGE_STEPS = {
    "repeated_arc": lambda n: [("add_edges_from", [(1, 2, {"weight": 1}), (1, 2, {"Z": 2})] + filler(n, 100), {})],
    "repeated_reversed": lambda n: [
        ("add_edges_from", [("a", "b", {"weight": 1}), ("b", "a", {"Z": 2}), ("a", "b", {"A": 3})] + filler(n, 100), {})
    ],
    "repeated_three": lambda n: [
        ("add_edges_from", [(1, 2, {"m": 1}), (3, 4), (1, 2, {"b": 2}), (1, 2, {}), (1, 2, {"a": 3, "m": 4})] + filler(n, 100), {})
    ],
    "stored_then_batch": lambda n: [
        ("add_edges_from", [(1, 2, {"a": 1})] + filler(n, 100), {}),
        ("add_edges_from", [(1, 2, {"Z": 2})] + filler(n, 5000), {}),
    ],
    "weighted_then_rows": lambda n: [
        ("add_weighted_edges_from", [(1, 2, 1.0)] + weighted_filler(n, 100), {}),
        ("add_edges_from", [(1, 2, {"Z": 2})] + filler(n, 5000), {}),
    ],
    "rows_then_weighted": lambda n: [
        ("add_edges_from", [(1, 2, {"x": 1})] + filler(n, 100), {}),
        ("add_weighted_edges_from", [(1, 2, 2.0)] + weighted_filler(n, 5000), {}),
    ],
    "weighted_two_names": lambda n: [
        ("add_weighted_edges_from", [(1, 2, 1.0)] + weighted_filler(n, 100), {"weight": "b"}),
        ("add_weighted_edges_from", [(1, 2, 2.0), (2, 1, 3.0)] + weighted_filler(n, 5000), {"weight": "a"}),
    ],
    "weighted_same_name": lambda n: [
        ("add_weighted_edges_from", [(1, 2, 1.0), (1, 2, 5.0)] + weighted_filler(n, 100), {}),
        ("add_weighted_edges_from", [(1, 2, 2.0)] + weighted_filler(n, 5000), {}),
    ],
    "repeated_nodes": lambda n: [("add_nodes_from", [(1, {"weight": 1}), (1, {"Z": 2})] + node_filler(n, 100), {})],
    "stored_nodes": lambda n: [
        ("add_nodes_from", [(1, {"a": 1})] + node_filler(n, 100), {}),
        ("add_nodes_from", [(1, {"Z": 2})] + node_filler(n, 5000), {}),
    ],
    "nodes_keywords": lambda n: [
        ("add_nodes_from", [1, 2] + list(range(100, 100 + n)), {"weight": 1}),
        ("add_nodes_from", [1] + list(range(5000, 5000 + n)), {"Z": 2}),
    ],
}


def one_by_one(G, method, rows, kw):
    for row in rows:
        if method == "add_nodes_from":
            node, data = row if isinstance(row, tuple) else (row, {})
            G.add_node(node, **data, **kw)
        elif method == "add_weighted_edges_from":
            G.add_edge(row[0], row[1], **{kw.get("weight", "weight"): row[2]})
        else:
            G.add_edge(row[0], row[1], **(row[2] if len(row) == 3 else {}), **kw)


@pytest.mark.parametrize("n", [0, 10, BIG])
@pytest.mark.parametrize("steps", sorted(MERGE_STEPS), ids=str)
@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
def test_batches_merging_into_held_data_keep_given_order(cls, steps, n):
    batched, single = cls(), cls()
    for method, rows, kw in MERGE_STEPS[steps](n):
        getattr(batched, method)(rows, **kw)
        one_by_one(single, method, rows, kw)
    assert order_of(batched) == order_of(single)
    if steps.startswith("repeated") and steps != "repeated_nodes":
        first = MERGE_STEPS[steps](n)[0][1]
        assert order_of(cls(first)) == order_of(single)
