"""Seeded random generators: worked rows, records, refusals in check order,
hardened clamps, argument kinds and the tiny-p skip walk."""
import math

import pytest

import quorbel_plexanth._vko as vko
from test_generators_seeded_models import assert_same, fast_gnp_model


@pytest.fixture(autouse=True)
def restore_modes():
    yield
    vko.set_thread_compatibility_mode(None)
    vko.set_compatibility_mode("strict")


def rows(g):
    return {u: list(g.neighbors(u)) for u in g.nodes()}


def records(g):
    return [(r["operation"], r["action"], r["incompatibility_probability"], r["rationale"])
            for r in vko.decision_records(g)]


def fail_text(op, reason):
    return f'FailClosed {{ operation: "{op}", reason: "{reason}" }}'


# ---- worked rows ---------------------------------------------------------------

def test_small_world_rows_for_six_nodes():
    ws = vko.watts_strogatz_graph(6, 2, 0.5, 0)
    assert list(ws.edges()) == [(0, 1), (1, 2), (1, 5), (2, 4), (2, 3), (4, 5)]
    assert rows(ws) == {0: [1], 1: [0, 2, 5], 2: [1, 4, 3], 3: [2], 4: [5, 2], 5: [4, 1]}
    nws = vko.newman_watts_strogatz_graph(6, 2, 0.5, 0)
    assert rows(nws) == {0: [1, 5, 4], 1: [0, 2, 4], 2: [1, 3, 4], 3: [2, 4], 4: [3, 5, 1, 2, 0], 5: [4, 0]}


@pytest.mark.parametrize("fn", [vko.watts_strogatz_graph, vko.newman_watts_strogatz_graph,
                                lambda n, k, p, s: vko.connected_watts_strogatz_graph(n, k, p, 1, s)])
def test_p_zero_is_the_ring_lattice(fn):
    g = fn(10, 4, 0, 7)
    got = rows(g)
    assert (got[0], got[1], got[5]) == ([1, 9, 2, 8], [0, 2, 3, 9], [4, 6, 3, 7])
    assert list(g.edges())[:7] == [(0, 1), (0, 9), (0, 2), (0, 8), (1, 2), (1, 3), (1, 9)]


@pytest.mark.parametrize("fn, op", [(vko.watts_strogatz_graph, "watts-strogatz"),
                                    (vko.newman_watts_strogatz_graph, "newman-watts-strogatz")])
def test_odd_k_acts_as_k_minus_one(fn, op):
    odd, even = fn(15, 3, 0.4, 11), fn(15, 2, 0.4, 11)
    assert list(odd.edges()) == list(even.edges()) and rows(odd) == rows(even)
    assert records(odd)[-1][3] == f"generated {op} graph with n=15, k=3, p=0.4, seed=11"


def test_connected_first_try_equals_plain_ws():
    for seed in (0, 5, 2**64 - 1):
        c = vko.connected_watts_strogatz_graph(20, 4, 0.1, seed=seed)
        w = vko.watts_strogatz_graph(20, 4, 0.1, seed)
        assert list(c.edges()) == list(w.edges()) and rows(c) == rows(w)


@pytest.mark.parametrize("call, n, op, message, p", [
    (lambda: vko.gn_graph(0), 0, "gn_graph", "gn_graph n=0", 0.05),
    (lambda: vko.gnc_graph(0), 0, "gnc_graph", "gnc_graph n=0", 0.05),
    (lambda: vko.gnr_graph(0, 0.5), 0, "gnr_graph", "gnr_graph n=0", 0.05),
    (lambda: vko.gn_graph(1, 4), 1, "gn_graph", "gn_graph n=1", 0.05),
    (lambda: vko.gnc_graph(1, 4), 1, "gnc_graph", "generated gnc_graph: n=1, seed=4", 0.08),
    (lambda: vko.gnr_graph(1, 1.5, 4), 1, "gnr_graph", "generated gnr_graph: n=1, p=1.5, seed=4", 0.08),
    (lambda: vko.gn_graph(2, 9), 2, "gn_graph", "generated gn_graph: n=2, seed=9", 0.08),
])
def test_growing_small_n(call, n, op, message, p):
    g = call()
    assert list(g.nodes()) == list(range(n))
    assert list(g.edges()) == ([(1, 0)] if n == 2 else [])
    assert records(g) == [(op, "allow", p, message)]


def test_gnc_and_gnr_shapes():
    gnc = vko.gnc_graph(200, 3)
    # Out-degree 1 + that of the chosen node; successors list the copies first.
    for s in range(1, 200):
        succ = list(gnc.successors(s))
        assert succ[:-1] == list(gnc.successors(succ[-1]))
    gnr = vko.gnr_graph(200, 1.0, 3)
    assert all(gnr.out_degree(s) == 1 for s in range(1, 200))
    assert list(gnr.successors(1)) == [0]


# ---- records -------------------------------------------------------------------

RECORDS = [
    (lambda: vko.gnm_random_graph(5, 0, 3), "gnm_random_graph", 0.08, "generated gnm graph with n=5, m=0, seed=3"),
    (lambda: vko.gnm_random_graph(5, 10, 3), "gnm_random_graph", 0.05,
     "gnm graph saturated to complete graph: n=5, m=10, seed=3"),
    (lambda: vko.gnm_random_graph(1, 0, 3), "gnm_random_graph", 0.05,
     "gnm graph saturated to complete graph: n=1, m=0, seed=3"),
    (lambda: vko.gnm_random_digraph(3, 6, 2), "gnm_random_digraph", 0.05,
     "gnm digraph saturated to complete digraph: n=3, m=6, seed=2"),
    (lambda: vko.gnm_random_digraph(4, 3, 2), "gnm_random_digraph", 0.08,
     "generated gnm digraph with n=4, m=3, seed=2"),
    (lambda: vko.gnp_random_graph(8, 0.25, 1), "gnp_random_graph", 0.08,
     "generated gnp graph with n=8, p=0.25, seed=1"),
    (lambda: vko.gnp_random_digraph(8, 1, 1), "gnp_random_digraph", 0.08,
     "generated gnp digraph with n=8, p=1, seed=1"),
    (lambda: vko.fast_gnp_random_graph(1, 0.5), "fast_gnp_random_graph", 0.05, "fast_gnp empty: n=1, p=0.5"),
    (lambda: vko.fast_gnp_random_graph(10, 0), "fast_gnp_random_graph", 0.05, "fast_gnp empty: n=10, p=0"),
    (lambda: vko.fast_gnp_random_graph(4, 1), "fast_gnp_random_graph", 0.05, "fast_gnp complete: n=4, p=1"),
    (lambda: vko.fast_gnp_random_graph(9, 0.5, 2), "fast_gnp_random_graph", 0.08,
     "generated fast_gnp graph: n=9, p=0.5, directed=false, seed=2"),
    (lambda: vko.fast_gnp_random_graph(9, 0, 2, True), "fast_gnp_random_digraph", 0.05,
     "fast_gnp digraph empty: n=9, p=0"),
    (lambda: vko.fast_gnp_random_graph(3, 1, 2, True), "fast_gnp_random_digraph", 0.05,
     "fast_gnp digraph complete: n=3, p=1"),
    (lambda: vko.fast_gnp_random_graph(9, 0.5, 2, True), "fast_gnp_random_digraph", 0.08,
     "generated fast_gnp digraph: n=9, p=0.5, seed=2"),
    (lambda: vko.connected_watts_strogatz_graph(8, 2, 0.0, 1, 4), "connected_watts_strogatz_graph", 0.08,
     "generated connected watts-strogatz graph with n=8, k=2, p=0, tries=1, seed=4"),
    (lambda: vko.powerlaw_cluster_graph(4, 4, 0.25, 6), "powerlaw_cluster_graph", 0.08,
     "generated powerlaw cluster graph with n=4, m=4, p=0.25, seed=6"),
    (lambda: vko.gnr_graph(5, 0.5, 2), "gnr_graph", 0.08, "generated gnr_graph: n=5, p=0.5, seed=2"),
]


@pytest.mark.parametrize("call, op, p, message", RECORDS)
def test_closing_record(call, op, p, message):
    assert records(call()) == [(op, "allow", p, message)]


def test_saturated_and_trivial_shapes():
    assert list(vko.gnm_random_graph(5, 10, 1).edges()) == list(vko.complete_graph(5).edges())
    assert list(vko.gnm_random_graph(5, 0, 1).edges()) == []
    assert vko.gnm_random_digraph(3, 6, 1).number_of_edges() == 6
    k4 = vko.fast_gnp_random_graph(4, 1.0)
    assert list(k4.edges()) == [(0, 1), (0, 2), (0, 3), (1, 2), (1, 3), (2, 3)]
    assert vko.gnp_random_graph(6, 1, 0).number_of_edges() == 15
    assert vko.powerlaw_cluster_graph(4, 4, 0.5, 1).number_of_edges() == 0


def test_ba_star_start_and_k_equal_n():
    star = vko.barabasi_albert_graph(4, 3, 5)
    assert list(star.edges()) == [(0, 1), (0, 2), (0, 3)]
    assert records(star) == [("star_graph", "allow", 0.03, "generated star graph with spokes=3"),
                             ("barabasi_albert_graph", "allow", 0.08,
                              "generated barabasi-albert graph with n=4, m=3, seed=5")]
    for fn in (vko.watts_strogatz_graph, vko.newman_watts_strogatz_graph, vko.connected_watts_strogatz_graph):
        g = fn(5, 5, 0.5, 0, 1) if fn is vko.connected_watts_strogatz_graph else fn(5, 5, 0.5, 1)
        assert list(g.edges()) == list(vko.complete_graph(5).edges())
        assert records(g) == [("complete_graph", "allow", 0.05, "generated complete graph with n=5")]
    assert vko.watts_strogatz_graph(0, 0, 0.5, 1).number_of_nodes() == 0


# ---- refusals in check order ---------------------------------------------------

NAN = float("nan")
REFUSALS = [
    (lambda: vko.gnp_random_graph(20001, 1.5, 1), "gnp_random_graph", "n=20001 exceeds max_allowed=20000"),
    (lambda: vko.gnp_random_graph(10, 1.5, 1), "gnp_random_graph", "p=1.5 is outside [0.0, 1.0]"),
    (lambda: vko.gnp_random_graph(10, NAN, 1), "gnp_random_graph", "p is NaN"),
    (lambda: vko.erdos_renyi_graph(30, 1.5, 5), "gnp_random_graph", "p=1.5 is outside [0.0, 1.0]"),
    (lambda: vko.gnp_random_digraph(10, -0.5, 1), "gnp_random_digraph", "p=-0.5 is outside [0.0, 1.0]"),
    (lambda: vko.gnm_random_graph(20001, 5, 1), "gnm_random_graph", "n=20001 exceeds max_allowed=20000"),
    (lambda: vko.gnm_random_digraph(2**64 - 1, 5, 1), "gnm_random_digraph",
     "n=18446744073709551615 exceeds max_allowed=20000"),
    (lambda: vko.fast_gnp_random_graph(10, math.inf), "fast_gnp_random_graph", "p=inf is outside [0.0, 1.0]"),
    (lambda: vko.fast_gnp_random_graph(20001, 2.0, 1, True), "fast_gnp_random_digraph",
     "n=20001 exceeds max_allowed=20000"),
    (lambda: vko.watts_strogatz_graph(10, 11, 1.5, 1), "watts_strogatz_graph", "p=1.5 is outside [0.0, 1.0]"),
    (lambda: vko.watts_strogatz_graph(10, 11, 0.5, 1), "watts_strogatz_graph", "k>n, choose smaller k or larger n"),
    (lambda: vko.watts_strogatz_graph(0, 1, 0.5, 1), "watts_strogatz_graph", "k>n, choose smaller k or larger n"),
    (lambda: vko.newman_watts_strogatz_graph(10, 11, 0.5, 1), "newman_watts_strogatz_graph",
     "k>=n, choose smaller k or larger n"),
    (lambda: vko.watts_strogatz_graph(5, 1, 0.5, 1), "watts_strogatz_graph", "requires k >= 2, got k=1"),
    (lambda: vko.newman_watts_strogatz_graph(5, 0, 0.5, 1), "newman_watts_strogatz_graph",
     "requires k >= 2, got k=0"),
    (lambda: vko.connected_watts_strogatz_graph(5, 1, 0.5, 0), "connected_watts_strogatz_graph",
     "requires k >= 2, got k=1"),
    (lambda: vko.connected_watts_strogatz_graph(5, 2, 0.0, 0), "connected_watts_strogatz_graph",
     "Maximum number of tries exceeded"),
    (lambda: vko.barabasi_albert_graph(20001, 0, 1), "barabasi_albert_graph", "n=20001 exceeds max_allowed=20000"),
    (lambda: vko.barabasi_albert_graph(5, 5, 1), "barabasi_albert_graph", "requires 1 <= m < n, got m=5, n=5"),
    (lambda: vko.barabasi_albert_graph(5, 0, 1), "barabasi_albert_graph", "requires 1 <= m < n, got m=0, n=5"),
    (lambda: vko.powerlaw_cluster_graph(4, 5, 1.5, 1), "powerlaw_cluster_graph", "p=1.5 is outside [0.0, 1.0]"),
    (lambda: vko.powerlaw_cluster_graph(4, 5, 0.5, 1), "powerlaw_cluster_graph",
     "requires 1 <= m <= n, got m=5, n=4"),
    (lambda: vko.powerlaw_cluster_graph(4, 0, 0.5, 1), "powerlaw_cluster_graph",
     "requires 1 <= m <= n, got m=0, n=4"),
    (lambda: vko.gn_graph(100001), "gn_graph", "n=100001 exceeds max_allowed=100000"),
    (lambda: vko.gnc_graph(100001), "gnc_graph", "n=100001 exceeds max_allowed=100000"),
    (lambda: vko.gnr_graph(100001, 0.5), "gnr_graph", "n=100001 exceeds max_allowed=100000"),
]


@pytest.mark.parametrize("call, op, reason", REFUSALS)
def test_strict_refusals(call, op, reason):
    with pytest.raises(ValueError) as info:
        call()
    assert str(info.value) == fail_text(op, reason)


def test_limits_are_inclusive():
    assert vko.gn_graph(100000).number_of_nodes() == 100000
    assert vko.gnm_random_graph(20000, 3, 1).number_of_nodes() == 20000


# ---- hardened clamps ------------------------------------------------------------

def clamp_n(op, n, limit):
    return (op, "full_validate", 0.65, f"{op} received n={n}; clamped to {limit} in hardened mode")


@pytest.mark.parametrize("setter", ["set_compatibility_mode", "set_thread_compatibility_mode"])
def test_hardened_clamps_and_records(setter):
    getattr(vko, setter)("hardened")
    g = vko.gnp_random_graph(20001, 0.0, 1)
    assert g.number_of_nodes() == 20000 and g.number_of_edges() == 0
    assert records(g) == [clamp_n("gnp_random_graph", 20001, 20000),
                          ("gnp_random_graph", "full_validate", 0.35, "generated gnp graph with n=20000, p=0, seed=1")]
    g = vko.gnp_random_graph(10, NAN, 1)
    assert (g.number_of_nodes(), g.number_of_edges()) == (10, 0)
    assert records(g) == [
        ("gnp_random_graph", "full_validate", 0.7, "gnp_random_graph received NaN probability; clamped to p=0.0"),
        ("gnp_random_graph", "full_validate", 0.35, "generated gnp graph with n=10, p=0, seed=1")]
    ws = vko.watts_strogatz_graph(10, 4, 1.5, 1)
    assert list(ws.edges()) == list(vko.watts_strogatz_graph(10, 4, 1.0, 1).edges())
    assert records(ws)[-1] == ("watts_strogatz_graph", "full_validate", 0.35,
                               "generated watts-strogatz graph with n=10, k=4, p=1, seed=1")
    nws = vko.newman_watts_strogatz_graph(30000, 2, 0.0, 1)
    assert nws.number_of_nodes() == 20000
    assert records(nws) == [clamp_n("newman_watts_strogatz_graph", 30000, 20000),
                            ("newman_watts_strogatz_graph", "allow", 0.08,
                             "generated newman-watts-strogatz graph with n=20000, k=2, p=0, seed=1")]
    pc = vko.powerlaw_cluster_graph(30000, 3, 1.5, 2)
    assert pc.number_of_nodes() == 20000
    assert records(pc) == [
        clamp_n("powerlaw_cluster_graph", 30000, 20000),
        ("powerlaw_cluster_graph", "full_validate", 0.7,
         "powerlaw_cluster_graph received out-of-range probability p=1.5; clamped to p=1"),
        ("powerlaw_cluster_graph", "allow", 0.08,
         "generated powerlaw cluster graph with n=20000, m=3, p=1, seed=2")]
    gn = vko.gn_graph(100001, 3)
    assert gn.number_of_nodes() == 100000
    assert records(gn)[0] == clamp_n("gn_graph", 100001, 100000)
    assert vko.gnr_graph(10, 2.5).number_of_edges() == 9


def test_gnr_takes_any_p_in_both_modes():
    for mode in ("strict", "hardened"):
        vko.set_compatibility_mode(mode)
        assert list(vko.gnr_graph(30, 2.5, 4).edges()) == list(vko.gnr_graph(30, 1.0, 4).edges())


# ---- argument kinds -------------------------------------------------------------

@pytest.mark.parametrize("call, exc, name", [
    (lambda: vko.gnp_random_graph(10, 0.5, None), TypeError, "seed"),
    (lambda: vko.gnp_random_graph(10, 0.5, 7.0), TypeError, "seed"),
    (lambda: vko.gnp_random_graph(10, 0.5, -1), OverflowError, None),
    (lambda: vko.gnp_random_graph(10, 0.5, 2**64), OverflowError, None),
    (lambda: vko.gnp_random_graph(10.0, 0.5, 1), TypeError, "n"),
    (lambda: vko.gnp_random_graph(10, "x", 1), TypeError, "p"),
    (lambda: vko.gnm_random_graph(10, None, 1), TypeError, "m"),
    (lambda: vko.watts_strogatz_graph(10, 4.0, 0.5, 1), TypeError, "k"),
    (lambda: vko.fast_gnp_random_graph(10, 0.5, directed=None), TypeError, "directed"),
    (lambda: vko.fast_gnp_random_graph(10, 0.5, directed=1), TypeError, "directed"),
    (lambda: vko.connected_watts_strogatz_graph(20, 4, 0.1, tries=None), TypeError, "tries"),
    (lambda: vko.connected_watts_strogatz_graph(20, 4, 0.1, seed=None), TypeError, "seed"),
    (lambda: vko.gn_graph(10, -1), OverflowError, None),
    (lambda: vko.barabasi_albert_graph(10, 2), TypeError, None),
])
def test_argument_errors(call, exc, name):
    with pytest.raises(exc) as info:
        call()
    if name is not None:
        assert f"argument '{name}'" in str(info.value)
        assert info.value.__cause__ is not None


def test_argument_defaults_and_equivalents():
    same = lambda a, b: list(a.edges()) == list(b.edges())  # noqa: E731
    assert same(vko.gnp_random_graph(10, 0.5, True), vko.gnp_random_graph(10, 0.5, 1))
    assert vko.gnp_random_graph(10, 1, 3).number_of_edges() == 45
    assert same(vko.erdos_renyi_graph(30, 0.2, 5), vko.gnp_random_graph(30, 0.2, 5))
    assert same(vko.gn_graph(50), vko.gn_graph(50, None)) and same(vko.gn_graph(50), vko.gn_graph(50, 0))
    assert type(vko.gn_graph(50, create_using=42)) is type(vko.gn_graph(2))
    assert same(vko.fast_gnp_random_graph(100, 0.1), vko.fast_gnp_random_graph(100, 0.1, 0))
    assert isinstance(vko.fast_gnp_random_graph(100, 0.1, 3), vko.Graph)
    assert isinstance(vko.fast_gnp_random_graph(100, 0.1, 3, True), vko.DiGraph)
    assert same(vko.connected_watts_strogatz_graph(20, 4, 0.1),
                vko.connected_watts_strogatz_graph(20, 4, 0.1, 100, 0))
    assert same(vko.gnr_graph(20, 0.3, create_using=vko.DiGraph), vko.gnr_graph(20, 0.3, 0))


# ---- fast G(n, p) at probabilities where 1 - p rounds to 1 -----------------------

@pytest.mark.parametrize("p", [1e-17, 2.0**-54, 5e-324])
@pytest.mark.parametrize("directed", [False, True])
def test_tiny_p_gives_no_edges(p, directed):
    g = vko.fast_gnp_random_graph(500, p, 9, directed)
    assert (g.number_of_nodes(), g.number_of_edges()) == (500, 0)
    assert list(g.nodes()) == list(range(500))
    assert records(g)[-1][3].startswith("generated fast_gnp ")


@pytest.mark.parametrize("directed", [False, True])
def test_smallest_p_with_a_finite_skip_follows_the_model(directed):
    p = 2.0**-53
    assert_same(vko.fast_gnp_random_graph(300, p, 9, directed), fast_gnp_model(300, p, 9, directed))


# ---- node dicts of the directed results ------------------------------------------

@pytest.mark.parametrize("make", [lambda: vko.gn_graph(40, 3), lambda: vko.gnc_graph(40, 3),
                                  lambda: vko.gnr_graph(40, 0.5, 3), lambda: vko.gnp_random_digraph(40, 0.1, 3),
                                  lambda: vko.gnm_random_digraph(40, 60, 3),
                                  lambda: vko.fast_gnp_random_graph(40, 0.1, 3, True)],
                         ids=["gn", "gnc", "gnr", "gnp", "gnm", "fast_gnp"])
def test_directed_results_node_dicts_are_live(make):
    import copy
    import pickle
    g = make()
    assert all(type(n) is int for n in g) and list(g) == list(range(40))
    assert dict(g.nodes(data=True)) == {n: {} for n in range(40)}
    d = g.nodes[7]
    assert d == {} and g.nodes[7] is d
    d["w"] = 2.5
    g.nodes[31]["c"] = "x"
    want = {n: {} for n in range(40)} | {7: {"w": 2.5}, 31: {"c": "x"}}
    assert dict(g.nodes(data=True)) == want
    for other in (g.copy(), copy.deepcopy(g), pickle.loads(pickle.dumps(g)), g.subgraph(range(40)).copy()):
        assert dict(other.nodes(data=True)) == want
        assert list(other.edges()) == list(g.edges())
    assert g.nodes[7] is d and dict(make().nodes(data=True)) == {n: {} for n in range(40)}
