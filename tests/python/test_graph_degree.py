"""Graph sizes, weighted degrees and the bipartite / completeness certificates. Weighted
results are compared with what the running interpreter's own sum() gives."""
import pytest

import plexanth.exception as pe
import quorbel_plexanth._vko as vko

Graph = vko.Graph


def weighted(edges, attr="w"):
    g = Graph()
    for u, v, *w in edges:
        if w:
            g.add_edge(u, v, **{attr: w[0]})
        else:
            g.add_edge(u, v)
    return g


def python_degrees(g, attr="w"):
    """The Python layer's definition: sum of the row weights, plus the self-loop again."""
    out = []
    for n, row in g.adjacency():
        vals = [g.get_edge_data(n, v).get(attr, 1) for v in row]
        total = sum(vals)
        if n in row:
            total = total + g.get_edge_data(n, n).get(attr, 1)
        out.append((n, total))
    return out


WEIGHT_CASES = {
    "ints": [(0, 1, 2), (1, 2, 3), (2, 2, 4)],
    "floats": [(0, 1, 1.5), (1, 2, 2.5), (2, 0, 0.1), (2, 2, 0.2)],
    "mixed": [(0, 1, 1), (0, 2, 1e-16), (0, 3, 1e-16), (1, 2, 2.5), (3, 3, 7)],
    "float_first": [(0, 1, 1.0), (0, 2, 1e-16), (0, 3, 1e-16)],
    "missing": [(0, 1), (1, 2, 0.5), (2, 3)],
    "tiny": [(i, i + 1, 0.1 * (i + 1)) for i in range(12)],
    "int_after_float": [(0, 1, 0.1), (0, 2, 3), (0, 3, 0.2), (1, 2, 1)],
    "empty": [],
}


def clean(g):
    g._vko_sync_edge_attrs_to_inner()
    return g


@pytest.mark.parametrize("case", list(WEIGHT_CASES), ids=list(WEIGHT_CASES))
def test_weighted_degree_paths_agree_with_sum(case):
    g = weighted(WEIGHT_CASES[case])
    g.add_node("isolated")
    expected = python_degrees(g)
    clean(g)
    assert g._native_weighted_degree("w") == expected
    assert g._native_weighted_degree_subset(list(g), "w") == expected
    values = [d for _, d in expected]
    for got in (
        g._native_weighted_degree_int_values("w"),
        g._native_weighted_degree_float_values("w"),
        g._native_weighted_degree_mixed_values("w"),
    ):
        if got is not None:
            assert got == values
            assert [type(x) for x in got] == [type(x) for x in values]
    size = sum(values) / 2
    for fast in (g._weighted_size_fast("w"), g._weighted_size_fast_float("w")):
        assert fast is None or fast == size


def test_value_members_refuse_what_they_cannot_serve():
    g = clean(weighted([(0, 1, 1), (1, 2, 2.5)]))
    assert g._native_weighted_degree_int_values("w") is None
    assert g._native_weighted_degree_float_values("w") is None
    assert g._native_weighted_degree_mixed_values("w") == [1, 3.5, 2.5]
    g = clean(weighted([(0, 1)]))
    assert g._native_weighted_degree_int_values("w") == [1, 1]
    assert g._native_weighted_degree_float_values("w") is None
    big = clean(weighted([(0, 1, 2**62), (0, 2, 2**62)]))
    assert big._native_weighted_degree_int_values("w") is None
    assert big._native_weighted_degree_subset([0], "w") == [(0, 2**63)]
    for bad in (True, "3"):
        g = clean(weighted([(0, 1, bad)]))
        assert g._native_weighted_degree_int_values("w") is None
        assert g._native_weighted_degree_mixed_values("w") is None
        assert g._weighted_size_fast("w") is None
        assert g._weighted_size_fast_float("w") is None


def test_self_loop_counts_twice():
    g = clean(weighted([(0, 1, 2), (0, 0, 3)]))
    assert g._native_weighted_degree("w")[0] == (0, 8)
    assert g._native_weighted_degree_int_values("w")[0] == 8
    assert g._native_weighted_degree_mixed_values("w")[0] == 8
    assert g._native_degree_pairs_subset([0]) == [(0, 3)]
    f = clean(weighted([(0, 1, 2.0), (0, 0, 3.0)]))
    assert f._native_weighted_degree_float_values("w")[0] == 8.0


def test_dirty_graph_takes_the_sum_path():
    g = clean(weighted([(0, 1, 2), (1, 2, 3)]))
    g._native_adjacency_row_dict(1)[0]["w"] = 10
    for member in ("int", "float", "mixed"):
        assert getattr(g, f"_native_weighted_degree_{member}_values")("w") is None
    assert g._native_weighted_degree_subset([1], "w") == [(1, 13)]
    assert g._weighted_size_fast("w") is None
    assert g._probe_size_no_lookup("w") is None
    assert g._probe_size_no_compensation("w") is None
    assert g.size("w") == 13.0


def test_escaped_edges_are_read_live():
    g = clean(weighted([(0, 1, 2), (1, 2, 3)]))
    g.get_edge_data(0, 1)["w"] = 5
    assert g._weighted_size_fast("w") == 8.0
    assert g._weighted_size_fast_float("w") == 8.0
    g.get_edge_data(1, 2)["w"] = 5.5
    assert g._weighted_size_fast("w") is None
    assert g._weighted_size_fast_float("w") == sum(d for _, d in python_degrees(g)) / 2
    g.get_edge_data(1, 2)["w"] = "x"
    assert g._weighted_size_fast_float("w") is None


def test_sizes():
    g = weighted([(0, 1, 2), (1, 2, True), (2, 3)])
    assert g.size() == 3.0
    assert g.size(weight="w") == 4.0
    assert g.size(None) == 3.0
    assert Graph().size("w") == 0.0
    assert Graph()._weighted_size_fast("w") == 0.0
    assert Graph()._weighted_size_fast_float("w") == 0.0
    g.get_edge_data(0, 1)["w"] = "heavy"
    with pytest.raises(TypeError):
        g.size("w")
    with pytest.raises(TypeError, match="weight"):
        g._weighted_size_fast(3)


def test_weighted_size_example():
    g = clean(weighted([(0, 1, 2), (1, 2, 3), (2, 2, 4)]))
    assert g._weighted_size_fast("w") == 9.0
    assert g._weighted_size_fast_float("w") == 9.0
    assert g._probe_size_no_compensation("w") == 9.0
    assert isinstance(g._probe_size_no_lookup("w"), float)


def test_large_int_weights():
    big = 2**60 + 1
    g = clean(weighted([(0, 1, big), (1, 2, 0.5)]))
    assert g._weighted_size_fast_float("w") is None
    h = clean(weighted([(0, 1, big)]))
    assert h._weighted_size_fast("w") == float(big)


def test_subset_and_degree_pairs():
    g = weighted([(1, 2, 1.5), (2, 3, 2.5)])
    assert g._native_weighted_degree_subset([2, "x", 2], "w") == [(2, 4.0), (2, 4.0)]
    assert g._native_degree_pairs_subset([1, "x", 1, 2.0]) == [(1, 1), (1, 1), (2.0, 2)]
    for method in (g._native_degree_pairs_subset, lambda nb: g._native_weighted_degree_subset(nb, "w")):
        with pytest.raises(TypeError, match=r"^Node \[1\] in sequence nbunch is not a valid node\.$"):
            method([[1]])
    with pytest.raises(TypeError):
        g._native_degree_pairs_subset(5)


# ---- bipartite and completeness ----------------------------------------------------


def test_bipartite_colour_order():
    g = Graph()
    g.add_node("iso")
    g.add_edges_from([("a", "b"), ("b", "c"), ("x", "y")])
    colours = g._native_bipartite_color()
    assert list(colours.items()) == [("a", 1), ("b", 0), ("c", 1), ("x", 1), ("y", 0), ("iso", 0)]


@pytest.mark.parametrize("edges", [[(1, 2), (2, 3), (3, 1)], [(1, 1)]])
def test_not_bipartite(edges):
    g = Graph()
    g.add_edges_from(edges)
    with pytest.raises(pe.PlexanthError, match=r"^Graph is not bipartite\.$"):
        g._native_bipartite_color()


def test_complete_graph_test():
    assert Graph()._native_is_complete_unweighted_graph(None) is False
    one = Graph()
    one.add_node(1)
    assert one._native_is_complete_unweighted_graph(None) is True
    tri = Graph()
    tri.add_edges_from([(1, 2), (2, 3), (3, 1)])
    assert tri._native_is_complete_unweighted_graph("w") is True
    tri.get_edge_data(1, 2)["w"] = 1
    assert tri._native_is_complete_unweighted_graph("w") is False
    assert tri._native_is_complete_unweighted_graph(None) is True
    tri.add_edge(1, 1)
    assert tri._native_is_complete_unweighted_graph(None) is False


def k23(first_on_small_side):
    g = Graph()
    small, large = ["a", "b"], ["x", "y", "z"]
    if not first_on_small_side:
        small, large = large, small
    g.add_nodes_from(small + large)
    g.add_edges_from((u, v) for u in small for v in large)
    return g


def test_complete_bipartite_parts():
    assert k23(True)._native_complete_bipartite_unweighted_parts(None) == (2, 3)
    assert k23(False)._native_complete_bipartite_unweighted_parts("w") == (3, 2)
    g = k23(True)
    g.remove_edge("a", "x")
    assert g._native_complete_bipartite_unweighted_parts(None) is None
    g = k23(True)
    g.add_edge("x", "y")
    assert g._native_complete_bipartite_unweighted_parts(None) is None
    g = k23(True)
    g.add_node("far")
    assert g._native_complete_bipartite_unweighted_parts(None) is None
    g = k23(True)
    g.add_edge("a", "x", w=2)
    assert g._native_complete_bipartite_unweighted_parts("w") is None


def test_complete_bipartite_certificate():
    g = k23(True)
    seqs = (g.nodes_seq, g.edges_seq)
    assert g._native_complete_bipartite_certificate_parts(None, *seqs, 2, 3) == (2, 3)
    assert g._native_complete_bipartite_certificate_parts(None, *seqs, 1, 4) is None
    assert g._native_complete_bipartite_certificate_parts(None, *seqs, 0, 5) is None
    assert g._native_complete_bipartite_certificate_parts(None, seqs[0] + 1, seqs[1], 2, 3) is None
    g.get_edge_data("a", "x")
    assert g._native_complete_bipartite_certificate_parts("w", *seqs, 2, 3) is None
    assert g._native_complete_bipartite_certificate_parts(None, *seqs, 2, 3) == (2, 3)
    with pytest.raises(OverflowError):
        g._native_complete_bipartite_certificate_parts(None, -1, 0, 2, 3)


# ---- unweighted degree view against a plain model ------------------------------------

DEGREE_POOLS = {
    "int": lambda r: r.randrange(40),
    "str": lambda r: "n%d" % r.randrange(40),
    "mixed": lambda r: r.choice([r.randrange(20), "s%d" % r.randrange(20), (r.randrange(3), 1)]),
}


def _degree_model_step(g, adj, rng, pick, batch):
    """One random edit of `g`, mirrored in `adj` (node -> set of neighbours, insertion-ordered nodes)."""
    op = rng.random()
    if op < 0.6:
        pairs = [(pick(rng), pick(rng)) for _ in range(rng.randrange(1, 6))]
        if rng.random() < 0.2:
            pairs.append((pairs[0][0], pairs[0][0]))  # a self-loop
        if batch:
            g.add_edges_from(pairs)
        else:
            for u, v in pairs:
                g.add_edge(u, v)
        for u, v in pairs:
            adj.setdefault(u, set()).add(v)
            adj.setdefault(v, set()).add(u)
    elif op < 0.8 and adj:
        u = rng.choice(list(adj))
        if adj[u]:
            v = rng.choice(sorted(adj[u], key=repr))
            g.remove_edge(u, v)
            adj[u].discard(v)
            adj[v].discard(u)
    elif adj:
        u = rng.choice(list(adj))
        g.remove_node(u)
        for v in adj.pop(u):
            if v != u:
                adj[v].discard(u)


@pytest.mark.parametrize("kind", sorted(DEGREE_POOLS))
@pytest.mark.parametrize("batch", [False, True], ids=["per_item", "batch"])
@pytest.mark.parametrize("seed", [3, 11])
def test_degree_view_matches_model_through_edits(kind, batch, seed):
    import random

    rng = random.Random(seed)
    g, adj = Graph(), {}
    pick = DEGREE_POOLS[kind]
    for step in range(120):
        _degree_model_step(g, adj, rng, pick, batch)
        if step % 10:
            continue
        want = [(n, len(row) + (n in row)) for n, row in adj.items()]
        assert list(g) == list(adj)
        assert list(g.degree) == want
        assert [g.degree[n] for n in adj] == [d for _, d in want]
        assert g.degree(list(adj)) == want
        assert g._native_degree_pairs_subset(list(adj)) == want
