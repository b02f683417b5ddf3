"""Random regular graphs (both pairings and the CPython-set forms), random
lobsters, the stochastic block model, scale-free multigraphs and the int-node
native builders: Python models draw for draw, texts in check order, start
graphs, sizes."""
import copy
import math
import pickle
import random
import subprocess
import sys
import textwrap
import threading

import numpy as np
import pytest

import quorbel_plexanth as qp
import quorbel_plexanth._vko as vko


@pytest.fixture(autouse=True)
def restore_modes():
    yield
    vko.set_thread_compatibility_mode(None)
    vko.set_compatibility_mode("strict")


def fail_text(op, reason):
    return f'FailClosed {{ operation: "{op}", reason: "{reason}" }}'


def rows(g):
    return {u: list(g.neighbors(u)) for u in g.nodes()}


def inserted_rows(n, edges):
    """Rows of the nodes 0 .. n-1 after inserting `edges` one by one."""
    out = {u: [] for u in range(n)}
    for u, v in edges:
        if v not in out[u]:
            out[u].append(v)
            if u != v:
                out[v].append(u)
    return out


def run_child(code, timeout=60):
    out = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True,
                         timeout=timeout)
    assert out.returncode == 0, out.stderr
    return out.stdout.split("\n")


# ---- pairing models --------------------------------------------------------

def pairing(n, d, seed, insertion_order, attempts=None):
    """The accepted pairs of the first successful attempt, in acceptance order."""
    rng = random.Random(seed)
    tried = 0
    while attempts is None or tried < attempts:
        tried += 1
        edges, accepted = set(), []
        stubs = list(range(n)) * d if insertion_order else [u for u in range(n) for _ in range(d)]
        while stubs:
            rng.shuffle(stubs)
            potential = {}
            for s1, s2 in zip(stubs[::2], stubs[1::2]):
                a, b = min(s1, s2), max(s1, s2)
                if a != b and (a, b) not in edges:
                    edges.add((a, b))
                    accepted.append((a, b))
                else:
                    potential[a] = potential.get(a, 0) + 1
                    potential[b] = potential.get(b, 0) + 1
            if not potential:
                return accepted
            keys = list(potential) if insertion_order else sorted(potential)
            can = len(keys) > 1 and (not edges or any(
                (min(x, y), max(x, y)) not in edges for i, x in enumerate(keys) for y in keys[i + 1:]))
            if not can:
                break
            stubs = [u for u in keys for _ in range(potential[u])]
    return None


REGULAR_CASES = [(2, 4, 1), (3, 10, 1), (3, 12, 7), (4, 9, 3), (5, 30, 11), (1, 8, 2), (6, 7, 0),
                 (40, 2000, 5)]  # shuffles and pair batches far longer than their look-ahead


@pytest.mark.parametrize("d, n, seed", REGULAR_CASES)
def test_regular_graph_follows_the_node_major_pairing(d, n, seed):
    accepted = pairing(n, d, seed, insertion_order=False, attempts=100)
    g = vko.random_regular_graph(d, n, seed)
    assert list(g.nodes()) == list(range(n))
    assert rows(g) == inserted_rows(n, accepted)
    assert all(deg == d for _, deg in g.degree())


@pytest.mark.parametrize("d, n, seed", REGULAR_CASES + [(4, 30_000, 3)])  # the last one past 50,000 members
def test_pyset_forms_follow_the_insertion_order_pairing(d, n, seed):
    accepted = pairing(n, d, seed, insertion_order=True)
    want = set()
    for pair in accepted:
        want.add(pair)
    got = vko.random_regular_edges_pyset(d, n, seed)
    assert type(got) is set and got == want and list(got) == list(want)
    g = vko.random_regular_graph_pyset_order(d, n, seed)
    assert list(g.nodes()) == list(range(n))
    assert rows(g) == inserted_rows(n, list(want))


def test_pyset_worked_order_and_empty_draws():
    assert pairing(4, 2, 1, insertion_order=True) == [(1, 3), (1, 2), (0, 2), (0, 3)]
    assert vko.random_regular_edges_pyset(2, 4, 1) == {(1, 3), (1, 2), (0, 2), (0, 3)}
    assert vko.random_regular_edges_pyset(0, 5, 1) == set()
    assert vko.random_regular_edges_pyset(3, 0, 1) == set()
    g = vko.random_regular_graph_pyset_order(0, 5, 1)
    assert list(g.nodes()) == [0, 1, 2, 3, 4] and g.number_of_edges() == 0
    assert vko.random_regular_graph(0, 5, 9).number_of_edges() == 0


@pytest.mark.parametrize("enabled", [True, False])
def test_pyset_forms_leave_the_collector_as_they_found_it(enabled):
    import gc
    was = gc.isenabled()
    (gc.enable if enabled else gc.disable)()
    try:
        for fn in (vko.random_regular_edges_pyset, vko.random_regular_graph_pyset_order):
            fn(4, 3000, 5)
            assert gc.isenabled() is enabled
            with pytest.raises(ValueError):
                fn(2**33, 2**33, 1)  # n * d too large: the refusal too gives the collector back
            assert gc.isenabled() is enabled
    finally:
        (gc.enable if was else gc.disable)()


REGULAR_REFUSALS = [
    # (d, n): the text of the regular generator, the text of the set forms
    ((3, 5), "n*d must be even, got n=5, d=3"),
    ((3, 3), "n*d must be even, got n=3, d=3"),
    ((1, 3), "n*d must be even, got n=3, d=1"),
    ((4, 4), "d must be < n, got n=4, d=4"),
    ((4, 3), "d must be < n, got n=3, d=4"),
    ((10, 3), "d must be < n, got n=3, d=10"),
]


@pytest.mark.parametrize("dn, reason", REGULAR_REFUSALS)
def test_regular_refusals(dn, reason):
    d, n = dn
    with pytest.raises(ValueError) as e:
        vko.random_regular_graph(d, n, 1)
    assert str(e.value) == fail_text("random_regular_graph", reason)
    for fn in (vko.random_regular_edges_pyset, vko.random_regular_graph_pyset_order):
        with pytest.raises(ValueError, match=r"^" + reason.replace("*", r"\*") + "$"):
            fn(d, n, 1)


def test_regular_sizes_and_limits():
    with pytest.raises(ValueError) as e:
        vko.random_regular_graph(0, 0, 1)
    assert str(e.value) == fail_text("random_regular_graph", "d must be < n, got n=0, d=0")
    with pytest.raises(ValueError) as e:
        vko.random_regular_graph(2, 20001, 1)
    assert str(e.value) == fail_text("random_regular_graph", "n=20001 exceeds max_allowed=20000")
    vko.set_compatibility_mode("hardened")
    assert vko.random_regular_graph(0, 20001, 1).number_of_nodes() == 20000
    vko.set_compatibility_mode("strict")
    for fn in (vko.random_regular_edges_pyset, vko.random_regular_graph_pyset_order):
        with pytest.raises(ValueError, match=r"^n \* d is too large$"):
            fn(2**33, 2**32, 1)
    with pytest.raises(ValueError, match=r"^n 9223372036854775808 exceeds i64$"):
        vko.random_regular_graph_pyset_order(2**10, 2**63, 1)
    with pytest.raises(OverflowError):
        vko.random_regular_graph(-1, 4, 1)
    with pytest.raises(TypeError, match="argument 'seed'"):
        vko.random_regular_graph(2, 4, None)


def test_regular_records_and_mode():
    g = vko.random_regular_graph(2, 6, 3)
    recs = [(r["operation"], r["action"], r["rationale"]) for r in vko.decision_records(g)]
    assert recs == [("random_regular_graph", "allow", "generated random regular graph with n=6, d=2, seed=3")]
    vko.set_thread_compatibility_mode("hardened")
    assert vko.random_regular_graph_pyset_order(2, 6, 3).compatibility_mode == "hardened"


def test_rows_are_the_same_in_another_process():
    code = """
        import quorbel_plexanth._vko as vko
        for d, n, seed in ((3, 40, 5), (4, 25, 2)):
            g = vko.random_regular_graph(d, n, seed)
            print([list(g.neighbors(u)) for u in g])
            h = vko.random_regular_graph_pyset_order(d, n, seed)
            print([list(h.neighbors(u)) for u in h])
    """
    lines = run_child(code)
    mine = []
    for d, n, seed in ((3, 40, 5), (4, 25, 2)):
        for g in (vko.random_regular_graph(d, n, seed), vko.random_regular_graph_pyset_order(d, n, seed)):
            mine.append(str([list(g.neighbors(u)) for u in g]))
    assert lines[:4] == mine


def test_pyset_refusals_end_in_a_child():
    # Pairs no regular graph exists for are refused before any draw.
    code = """
        import quorbel_plexanth._vko as vko
        for d, n in ((1, 3), (3, 5), (4, 3)):
            for fn in (vko.random_regular_edges_pyset, vko.random_regular_graph_pyset_order):
                try:
                    fn(d, n, 0)
                    print("built")
                except ValueError as e:
                    print(e)
    """
    lines = run_child(code, timeout=30)
    assert lines[:6] == ["n*d must be even, got n=3, d=1"] * 2 + ["n*d must be even, got n=5, d=3"] * 2 + \
        ["d must be < n, got n=3, d=4"] * 2


# ---- lobster -----------------------------------------------------------------

def lobster(n, p1, p2, seed):
    rng = random.Random(seed)
    p1, p2 = abs(p1), abs(p2)
    llen = int(2 * rng.random() * n + 0.5)
    edges = [(i, i + 1) for i in range(llen - 1)]
    current = llen - 1
    for b in range(llen):
        while rng.random() < p1:
            current += 1
            cat = current
            edges.append((b, cat))
            while rng.random() < p2:
                current += 1
                edges.append((cat, current))
    return current + 1 if llen else 0, edges


@pytest.mark.parametrize("n, p1, p2, seed", [
    (3, 0.5, 0.5, 0), (20, 0.7, 0.4, 3), (10, -0.6, 0.3, 8), (6, 0.0, 0.9, 1), (0, 0.5, 0.5, 2),
    (15, 0.999, 0.0, 4), (12, math.nan, 0.5, 5),
])
def test_lobster_follows_the_model(n, p1, p2, seed):
    count, edges = lobster(n, p1, p2, seed)
    g = vko.random_lobster_graph_lazy_int(n, p1, p2, seed)
    assert list(g.nodes()) == list(range(count))
    assert rows(g) == inserted_rows(count, edges)


def test_lobster_worked_value_and_refusals():
    g = vko.random_lobster_graph_lazy_int(3, 0.5, 0.5, 0)
    assert g.number_of_nodes() == 12
    assert sorted(g.edges()) == sorted([(0, 1), (1, 2), (2, 3), (3, 4), (1, 5), (5, 6), (1, 7), (1, 8), (8, 9),
                                        (3, 10), (4, 11)])
    text = fail_text("random_lobster_graph", "Probability values for `p1` and `p2` must both be < 1.")
    for p1, p2 in ((1.0, 0.5), (0.5, -1.0), (-1.0, 0.0), (math.inf, 0.0)):
        with pytest.raises(ValueError) as e:
            vko.random_lobster_graph_lazy_int(3, p1, p2, 0)
        assert str(e.value) == text
    with pytest.raises(TypeError, match="argument 'p1'"):
        vko.random_lobster_graph_lazy_int(3, "x", 0.5, 0)


# ---- native builders -------------------------------------------------------

def test_caveman_and_rary_tree_worked_values():
    g = vko.caveman_graph_native(2, 3)
    assert list(g.nodes()) == list(range(6))
    assert list(g.edges()) == [(0, 1), (0, 2), (1, 2), (3, 4), (3, 5), (4, 5)]
    assert list(g.neighbors(0)) == [1, 2]
    assert list(vko.caveman_graph_native(4, 1).nodes()) == [0, 1, 2, 3]
    for l, k in ((0, 5), (5, 0)):
        assert vko.caveman_graph_native(l, k).number_of_nodes() == 0
    t = vko.full_rary_tree_native(2, 6)
    assert rows(t) == inserted_rows(6, [(0, 1), (0, 2), (1, 3), (1, 4), (2, 5)])
    assert list(t.edges()) == [(0, 1), (0, 2), (1, 3), (1, 4), (2, 5)]
    assert vko.full_rary_tree_native(0, 5).number_of_edges() == 0
    assert vko.full_rary_tree_native(3, 0).number_of_nodes() == 0
    assert vko.full_rary_tree_native(3, 1).number_of_nodes() == 1
    for r, n in ((3, 40), (1, 7), (5, 100)):
        assert rows(vko.full_rary_tree_native(r, n)) == rows(vko.full_rary_tree(r, n))



@pytest.mark.parametrize("l, k", [(3, 5), (4, 4), (12, 1), (2, 9)])
def test_caveman_rows_follow_the_clique_insertions(l, k):
    edges = [(s + i, s + j) for s in range(0, l * k, k) for i in range(k) for j in range(i + 1, k)]
    g = vko.caveman_graph_native(l, k)
    assert list(g.nodes()) == list(range(l * k))
    assert rows(g) == inserted_rows(l * k, edges)
    assert list(g.edges()) == edges
    assert all(g.has_edge(v, u) for u, v in edges)


CAVEMAN_REFUSALS = [
    (2**32, 2**32, "node count overflow for l=4294967296, k=4294967296"),
    (1, 2**63, "node count 9223372036854775808 exceeds i64"),
    (1, 2**33, "edge count overflow for k=8589934592"),
    (4, 2**32, "edge count overflow for l=4, k=4294967296"),
]


@pytest.mark.parametrize("l, k, text", CAVEMAN_REFUSALS)
def test_caveman_overflow_texts(l, k, text):
    with pytest.raises(ValueError) as e:
        vko.caveman_graph_native(l, k)
    assert str(e.value) == text


@pytest.mark.parametrize("mode", ["strict", "hardened"])
def test_rary_tree_limit_in_both_modes(mode):
    vko.set_compatibility_mode(mode)
    assert vko.full_rary_tree_native(3, 100000).number_of_edges() == 99999
    with pytest.raises(ValueError) as e:
        vko.full_rary_tree_native(3, 100001)
    assert str(e.value) == fail_text("full_rary_tree", "n=100001 exceeds max_allowed=100000")


@pytest.mark.parametrize("call", [
    lambda: vko.caveman_graph_native(3, 4), lambda: vko.full_rary_tree_native(3, 20),
    lambda: vko.random_lobster_graph_lazy_int(8, 0.5, 0.5, 1), lambda: vko.random_regular_graph_pyset_order(3, 8, 1),
])
def test_native_results_are_plain_graphs(call):
    vko.set_thread_compatibility_mode("hardened")
    g, h = call(), call()
    assert all(type(u) is int for u in g) and list(g) == list(range(len(g)))
    assert g.graph == {} and g.compatibility_mode == "hardened"
    assert rows(g) == rows(h) and list(g.edges()) == list(h.edges())
    g.add_edge(0, "x")
    assert "x" in g and 0 in g["x"]


# ---- stochastic block model --------------------------------------------------

def sbm(sizes, p, seed):
    blocks = [b for b, s in enumerate(sizes) for _ in range(s)]
    state, mask, edges, outputs = (seed + 1) % 2**64, 2**64 - 1, [], []
    for i in range(len(blocks)):
        for j in range(i + 1, len(blocks)):
            state = (state * 6364136223846793005 + 1442695040888963407) & mask
            u = (state >> 11) * 2.0**-53
            outputs.append(u)
            if u < p[blocks[i]][blocks[j]]:
                edges.append((i, j))
    return edges, outputs


def test_sbm_worked_outputs():
    edges, outputs = sbm([3], [[0.5]], 0)
    assert outputs == [0.42320917087271326, 0.5094074428837206, 0.6483593939634306]
    g = vko.stochastic_block_model([3], [[0.5]])
    assert list(g.edges()) == [(0, 1)] == edges


@pytest.mark.parametrize("sizes, p, seed", [
    ([5, 0, 7, 3], [[0.5, 0.1, 0.2, 0.9], [0.1, 1, 0, 0], [0.2, 0, 0.3, 0.6], [0.9, 0, 0.6, 0.05]], 4),
    ([9], [[0.37]], 2**64 - 1),
    ([2, 3], [[1.0, 0.0], [0.0, 1.0]], 5),
    ([6, 6], [[0.5, 0.4], [0.4 + 1e-9, 0.5]], 1),
    # Rows long enough to be stepped many at a time, with steps left over.
    ([130, 200, 3], [[0.05, 0.3, 0.9], [0.3, 0.01, 0.0], [0.9, 0.0, 1.0]], 7),
    ([301], [[0.02]], 2**63),
])
def test_sbm_follows_the_generator(sizes, p, seed):
    edges, _ = sbm(sizes, p, seed)
    g = vko.stochastic_block_model(sizes, p, seed)
    assert list(g.nodes()) == list(range(sum(sizes)))
    assert list(g.edges()) == edges and rows(g) == inserted_rows(sum(sizes), edges)


def sbm_numpy(sizes, p, seed):
    """sbm's edges, the generator stepped a chunk at a time with numpy (each
    state of a chunk from the one before it by that many steps' map)."""
    np = pytest.importorskip("numpy")
    blocks = np.repeat(np.arange(len(sizes)), sizes)
    n = len(blocks)
    probability = np.array(p, dtype=np.float64)
    chunk, mask = 1 << 16, 2**64 - 1
    mul, inc = np.empty(chunk, np.uint64), np.empty(chunk, np.uint64)
    m, c = 1, 0
    for k in range(chunk):
        m, c = m * 6364136223846793005 & mask, (c * 6364136223846793005 + 1442695040888963407) & mask
        mul[k], inc[k] = m, c
    rows_at = np.array([i * n - i * (i + 1) // 2 for i in range(n)], dtype=np.int64)
    total, state, edges = n * (n - 1) // 2, (seed + 1) & mask, []
    with np.errstate(over="ignore"):
        for first in range(0, total, chunk):
            k = min(chunk, total - first)
            states = np.uint64(state) * mul[:k] + inc[:k]
            state = int(states[-1])
            t = np.arange(first, first + k, dtype=np.int64)
            i = np.searchsorted(rows_at, t, side="right") - 1
            j = i + 1 + (t - rows_at[i])
            hit = (states >> np.uint64(11)).astype(np.float64) * 2.0**-53 < probability[blocks[i], blocks[j]]
            edges.extend(zip(i[hit].tolist(), j[hit].tolist()))
    return edges


def test_sbm_large_follows_the_generator():
    # Enough pairs to be shared out among threads by rows; blocks of one node
    # and none, certain and impossible joins among them.
    sizes = [2100, 0, 1, 3000, 1400]
    p = [[0.004, 0.1, 1.0, 0.0005, 0.0],
         [0.1, 0.5, 0.2, 0.3, 0.4],
         [1.0, 0.2, 0.0, 0.002, 1.0],
         [0.0005, 0.3, 0.002, 0.003, 0.001],
         [0.0, 0.4, 1.0, 0.001, 0.006]]
    for seed in (9, 2**64 - 1):
        edges = sbm_numpy(sizes, p, seed)
        g = vko.stochastic_block_model(sizes, p, seed)
        assert list(g.edges()) == edges
        assert rows(g) == inserted_rows(sum(sizes), edges)


def test_sbm_records_are_those_of_one_by_one_insertions():
    def records(g):
        return [{k: v for k, v in r.items() if k != "ts_unix_ms"} for r in g.decision_records()]
    g = vko.stochastic_block_model([3, 4], [[0.6, 0.3], [0.3, 0.9]], 4)
    h = qp.Graph()
    h.add_nodes_from(range(7))
    for u, v in g.edges():
        h.add_edge(u, v)
    assert len(records(g)) == 7 + g.number_of_edges()
    assert records(g) == records(h)


def test_sbm_seed_forms_and_matrix_kinds():
    p = [[0.5, 0.1], [0.1, 0.5]]
    base = list(vko.stochastic_block_model([2, 3], p).edges())
    for g in (vko.stochastic_block_model([2, 3], p, None), vko.stochastic_block_model([2, 3], p, 0),
              vko.stochastic_block_model((2, 3), tuple(map(tuple, p))),
              vko.stochastic_block_model(np.array([2, 3]), np.array(p))):
        assert list(g.edges()) == base
    assert vko.stochastic_block_model([], []).number_of_nodes() == 0


SBM_REFUSALS = [
    (([2], [[0.5], [0.5]]), "'sizes' and 'p' do not match."),
    (([2, 3], [[0.5, 0.1, 0.2], [0.1, 0.5, 0.2]]), "'p' must be a square matrix."),
    (([2, 3], [[1.5, 0.1], [0.1]]), "Entries of 'p' not in [0,1]."),
    (([2, 3], [[math.nan, 0.1], [0.1, 0.5]]), "Entries of 'p' not in [0,1]."),
    (([2, 3], [[0.5, 0.1], [0.2, 0.5]]), "'p' must be symmetric."),
    (([2, 3], np.array([[0.5, 0.1], [0.2, 0.5]])), "'p' must be symmetric."),
    (((2, 3), ((0.5, -0.1), (0.1, 0.5))), "Entries of 'p' not in [0,1]."),
]


@pytest.mark.parametrize("args, text", SBM_REFUSALS)
def test_sbm_refusals_in_order(args, text):
    with pytest.raises(ValueError) as e:
        vko.stochastic_block_model(*args)
    assert str(e.value) == text


def test_sbm_argument_errors():
    with pytest.raises(TypeError, match="argument 'seed'"):
        vko.stochastic_block_model([1], [[0.5], [0.5]], "x")
    with pytest.raises(TypeError, match="^argument 'p': Can't extract `str` to `Vec`$"):
        vko.stochastic_block_model([1], "p")
    with pytest.raises(TypeError, match="argument 'sizes'"):
        vko.stochastic_block_model("ab", [[0.5]])
    with pytest.raises(OverflowError):
        vko.stochastic_block_model([-1], [[0.5]])


class RowsThenFault:
    """A sequence of rows whose iteration fails after the rows given."""

    def __init__(self, *rows):
        self.rows, self.pulled = rows, 0

    def __len__(self):
        return len(self.rows) + 1

    def __getitem__(self, i):
        return self.rows[i]

    def __iter__(self):
        for row in self.rows:
            self.pulled += 1
            yield row
        self.pulled += 1
        raise RuntimeError("no more rows")


@pytest.mark.parametrize("rows, error, text, pulled", [
    # each row is converted as the iteration gives it: a bad row ends the call there
    (("ab",), TypeError, "argument 'p': Can't extract `str` to `Vec`", 1),
    (([0.5, "x"],), TypeError, "argument 'p': ", 1),
    (([0.5], 7), TypeError, "argument 'p': ", 2),
    (([0.5],), RuntimeError, "no more rows", 2),
    ((), RuntimeError, "no more rows", 1),
])
def test_sbm_rows_are_converted_as_they_come(rows, error, text, pulled):
    p = RowsThenFault(*rows)
    with pytest.raises(error) as e:
        vko.stochastic_block_model([1], p)
    assert str(e.value).startswith(text)
    assert p.pulled == pulled


@pytest.mark.parametrize("setter", ["set_compatibility_mode", "set_thread_compatibility_mode"])
def test_sbm_store_is_strict_under_hardened(setter):
    getattr(vko, setter)("hardened")
    assert vko.stochastic_block_model([2, 2], [[1, 0], [0, 1]], 3).compatibility_mode == "strict"


# ---- scale-free ------------------------------------------------------------

def scale_free(n, alpha=0.41, beta=0.54, gamma=0.05, delta_in=0.2, delta_out=0.0, seed=0, start=None):
    """The edges (u, v) added, in order, and the node list of the start."""
    rng = random.Random(seed)
    start_nodes, start_edges = start or ([0, 1, 2], [(0, 1), (1, 2), (2, 0)])
    numeric = [u for u in start_nodes if isinstance(u, int)]
    nodes = list(numeric)
    out_list = [u for u in numeric for (s, _) in start_edges if s == u]
    in_list = [v for v in numeric for (_, t) in start_edges if t == v]
    cursor = max(numeric) + 1 if numeric else 0
    present = set(start_nodes)

    def choose(cands, delta):
        if delta > 0:
            bias = delta * len(nodes)
            if rng.random() < bias / (len(cands) + bias):
                return nodes[rng._randbelow(len(nodes))]
        if cands:
            return cands[rng._randbelow(len(cands))]
        return nodes[rng._randbelow(len(nodes))]

    added = []
    while len(present) < max(n, 3):
        r = rng.random()
        if r < alpha:
            v, cursor = cursor, cursor + 1
            nodes.append(v)
            w = choose(in_list, delta_in)
        elif r < alpha + beta:
            v = choose(out_list, delta_out)
            w = choose(in_list, delta_in)
        else:
            v = choose(out_list, delta_out)
            w, cursor = cursor, cursor + 1
            nodes.append(w)
        added.append((v, w))
        present.update((v, w))
        out_list.append(v)
        in_list.append(w)
    return added


def expected_multigraph(start, edges):
    g = qp.MultiDiGraph()
    for u, v in start:
        g.add_edge(u, v)
    for u, v in edges:
        g.add_edge(u, v)
    return g


@pytest.mark.parametrize("n, kw", [
    (0, {}), (3, {}), (4, {}), (60, {}), (50, dict(seed=5, delta_out=0.3)),
    (40, dict(alpha=0.2, beta=0.6, gamma=0.2, delta_in=0.0, seed=9)),
    (30, dict(alpha=0.5, beta=0.5, gamma=1e-7, seed=2)),
    (25, dict(alpha=math.nan, seed=3)),
    # Steps past one block of draws and many state blocks: the biased source
    # coin and no target coin.
    (3000, dict(seed=6, delta_out=0.25)), (4500, dict(alpha=0.2, beta=0.6, gamma=0.2, delta_in=0.0, seed=13)),
    # Arcs grouped by pair while the model runs (over 8192 expected).
    (5000, dict(seed=1)),
])
def test_scale_free_follows_the_model(n, kw):
    want = expected_multigraph([(0, 1), (1, 2), (2, 0)], scale_free(n, **kw))
    g = vko.scale_free_graph(n, **kw)
    assert type(g) is qp.MultiDiGraph
    assert list(g.nodes()) == list(want.nodes())
    assert list(g.edges(keys=True)) == list(want.edges(keys=True))
    assert all(type(u) is int for u in g) and g.graph == {}


def test_scale_free_arcs_past_their_room():
    """Models whose arcs outgrow the room made for them (those past it are
    grouped by pair after the model), one after another: each may be given
    the blocks the one before freed."""
    for seed in (8, 9, 10):
        kw = dict(alpha=0.05, beta=0.9, gamma=0.05, seed=seed)
        want = expected_multigraph([(0, 1), (1, 2), (2, 0)], scale_free(2000, **kw))
        g = vko.scale_free_graph(2000, **kw)
        assert g.number_of_edges() > 16003
        assert list(g.edges(keys=True)) == list(want.edges(keys=True)), seed


def multigraph_readings(g):
    """What the readers of a multigraph show, as texts (both directions of a
    directed one)."""
    nodes = list(g)
    some = nodes[:: max(1, len(nodes) // 7)] + [nodes[-1]]
    pred = g.pred if g.is_directed() else g.adj
    return [repr(x) for x in (
        list(g.nodes(data=True)), list(g.edges(keys=True, data=True)),
        [(u, v, k) for v in g for u, keys in pred[v].items() for k in keys],
        list(g.degree), [g.degree[u] for u in some], list(g.adjacency())[:50],
        {u: {v: dict(d) for v, d in g.adj[u].items()} for u in some},
        {u: {v: dict(d) for v, d in pred[u].items()} for u in some},
        [(u, v, g.number_of_edges(u, v), g.has_edge(u, v, 1), g.get_edge_data(u, v)) for u in some for v in some],
        [list(g.neighbors(u)) for u in some],
        g.number_of_nodes(), g.number_of_edges(), g.size(), len(g.edges), g.graph,
    )] + ([repr((list(g.edges(some, keys=True)), list(g.in_degree), list(g.out_degree), [list(g.predecessors(u)) for u in some]))]
          if g.is_directed() else [])


def scale_free_edits(g):
    """The same edits on either graph: the keys new arcs take, removals of
    keys, pairs' last keys and nodes, then new arcs again."""
    nodes = list(g)
    rng = random.Random(len(nodes))
    taken = []
    for _ in range(40):
        u, v = rng.choice(nodes), rng.choice(nodes)
        op = rng.randrange(4)
        if op == 0:
            taken.append(g.add_edge(u, v))
        elif op == 1 and g.has_edge(u, v):
            g.remove_edge(u, v)
        elif op == 2 and g.has_edge(u, v, 0):
            g.remove_edge(u, v, key=0)
        elif op == 3 and len(nodes) > 3 and u in g:
            g.remove_node(u)
            nodes.remove(u)
    taken.append(g.add_edge(nodes[0], nodes[0], w=1.5))
    g.add_edges_from([(nodes[1], nodes[2]), (nodes[2], nodes[1])])
    return taken


@pytest.mark.parametrize("n, kw", [
    (4, {}), (300, dict(seed=7)), (2000, dict(seed=1)), (5000, dict(seed=11)),  # node map filed on a second thread
    (500, dict(alpha=0.05, beta=0.9, gamma=0.05, delta_in=0.0, seed=2)),  # many keys per pair
    (200, dict(alpha=math.nan, seed=3)),
])
def test_scale_free_reads_as_single_insertions(n, kw):
    g = vko.scale_free_graph(n, **kw)
    want = expected_multigraph([(0, 1), (1, 2), (2, 0)], scale_free(n, **kw))
    if n >= 300:  # the larger cases hold self-loops and parallel arcs
        arcs = list(want.edges(keys=True))
        assert any(u == v for u, v, _ in arcs) and any(k > 0 for _, _, k in arcs)
    assert multigraph_readings(g) == multigraph_readings(want)
    for made, built in ((g.copy(), want.copy()), (pickle.loads(pickle.dumps(g)), pickle.loads(pickle.dumps(want))),
                        (g.reverse(), want.reverse()), (g.to_undirected(), want.to_undirected()),
                        (g.subgraph(list(g)[::2]).copy(), want.subgraph(list(want)[::2]).copy())):
        assert [repr(type(made))] + multigraph_readings(made) == [repr(type(built))] + multigraph_readings(built)
    copy = g.copy()
    assert scale_free_edits(g) == scale_free_edits(want)
    assert multigraph_readings(g) == multigraph_readings(want)
    assert multigraph_readings(copy) == multigraph_readings(pickle.loads(pickle.dumps(copy)))
    g.clear_edges()
    want.clear_edges()
    assert multigraph_readings(g) == multigraph_readings(want)


def test_scale_free_from_threads_at_once():
    """Calls past one block of draws, their models run with the lock
    released, from six threads at once: each result as the same call alone."""
    cases = [(5000 + 300 * i, dict(seed=i, delta_out=0.1 * (i % 2))) for i in range(6)]
    want = [list(vko.scale_free_graph(n, **kw).edges(keys=True)) for n, kw in cases]
    got = [None] * len(cases)

    def run(i):
        n, kw = cases[i]
        got[i] = list(vko.scale_free_graph(n, **kw).edges(keys=True))

    threads = [threading.Thread(target=run, args=(i,)) for i in range(len(cases))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert got == want


def test_scale_free_seed_forms_and_records():
    base = list(vko.scale_free_graph(10).edges(keys=True))
    assert list(vko.scale_free_graph(10, seed=None).edges(keys=True)) == base
    assert list(vko.scale_free_graph(10, seed=0).edges(keys=True)) == base
    recs = [(r["operation"], r["action"], r["rationale"]) for r in vko.decision_records(vko.scale_free_graph(5, seed=4))]
    assert recs == [("scale_free_graph", "allow",
                     "generated scale_free_graph: n=5, α=0.41, β=0.54, γ=0.05, δ_in=0.2, δ_out=0, seed=4")]


SCALE_FREE_REFUSALS = [
    (dict(n=20001, alpha=0, delta_in=-1), "n=20001 exceeds max_allowed=20000"),
    (dict(n=10, alpha=0, beta=0.5, gamma=0.7), "alpha must be > 0"),
    (dict(n=10, beta=-0.5, gamma=0, delta_in=-1), "beta must be > 0"),
    (dict(n=10, gamma=0, delta_in=-1), "gamma must be > 0"),
    (dict(n=10, delta_in=-0.1, alpha=0.9), "delta_in must be >= 0"),
    (dict(n=10, delta_out=-1, alpha=0.9), "delta_out must be >= 0"),
    (dict(n=10, alpha=0.5, beta=0.5, gamma=0.1), "alpha + beta + gamma must = 1.0, got 1.1"),
    (dict(n=10, alpha=0.3, beta=0.3, gamma=0.3), "alpha + beta + gamma must = 1.0, got 0.8999999999999999"),
    (dict(n=10, alpha=1, beta=0.5, gamma=0.5), "alpha + beta + gamma must = 1.0, got 2"),
]


def records_of(g):
    return [{k: v for k, v in r.items() if k != "ts_unix_ms"} for r in vko.decision_records(g)]


def first_row_reads(g):
    return [(dict(g.succ[u]), dict(g.pred[u])) for u in (0, 1, 2)]


def in_threads(*graphs):
    """Two algorithms on each graph, on four threads at once (each releases
    the lock)."""
    out = [None] * 4

    def run(i):
        g = graphs[i // 2 % len(graphs)]
        out[i] = qp.number_strongly_connected_components(g) if i % 2 else sorted(qp.pagerank(g).items())

    threads = [threading.Thread(target=run, args=(i,)) for i in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return out


def set_edge_attr(g):
    g[0][1][0]["w"] = 1.5
    return dict(g[0][1])


def set_node_attr(g):
    g.nodes[2]["a"] = 1
    return dict(g.nodes[2])


# What a caller may do first to a scale-free graph (the 3-cycle's arcs 0->1,
# 1->2 and 2->0 are always there): readers of one part, changes, copies and
# algorithms, each reaching the store's maps before any full read.
FIRST_TOUCHES = [
    ("nothing", lambda g: None),
    ("counts", lambda g: (g.number_of_edges(), g.number_of_nodes(), g.size(), list(g.in_degree)[:9],
                          list(g.out_degree)[:9], 5 in g, g.number_of_edges(0, 1))),
    ("rows", first_row_reads),
    ("lookups", lambda g: (g.has_edge(2, 0), g.has_edge(0, 1, 1), g.get_edge_data(1, 2), list(g.successors(0)),
                           list(g.predecessors(0)))),
    ("add_edge", lambda g: (g.add_edge(0, 1), g.add_edge(1, 1, w=2.0), g.add_edge(0, "new"))),
    ("add_edges_from", lambda g: g.add_edges_from([(0, 1, {"w": 1.0}), (2, 2, {"w": 2})])),
    ("remove_edge", lambda g: (g.remove_edge(2, 0), g.remove_edge(0, 1, key=0))),
    ("remove_node", lambda g: g.remove_node(1)),
    ("remove_nodes_from", lambda g: g.remove_nodes_from([0, 2])),
    ("clear_edges", lambda g: g.clear_edges()),
    ("edge attribute", set_edge_attr),
    ("node attribute", set_node_attr),
    ("add_node", lambda g: g.add_node("x", a=1)),
    ("copy", lambda g: multigraph_readings(g.copy())),
    ("pickle", lambda g: multigraph_readings(pickle.loads(pickle.dumps(g)))),
    ("reverse", lambda g: multigraph_readings(g.reverse())),
    ("to_undirected", lambda g: multigraph_readings(g.to_undirected())),
    ("subgraph", lambda g: multigraph_readings(g.subgraph([0, 1, 2, 5]).copy())),
    ("algorithms", in_threads),
]

START_NODES = [0, 1, 2, 5]
START_EDGES = [(0, 1), (1, 2), (2, 0), (0, 1), (5, 5)]


def scale_free_start():
    g = qp.MultiDiGraph()
    g.add_nodes_from(START_NODES)
    g.add_edges_from(START_EDGES)
    return g


@pytest.mark.parametrize("touch_name, touch", FIRST_TOUCHES, ids=[t[0] for t in FIRST_TOUCHES])
@pytest.mark.parametrize("n, kw, start", [
    (3, {}, False), (90, dict(seed=4), False), (700, dict(seed=8), False),
    (5000, dict(seed=21), False),  # large enough for the node map filed on a second thread
    (400, dict(alpha=0.05, beta=0.9, gamma=0.05, delta_in=0.0, seed=2), False),  # many keys per pair
    (90, dict(seed=4), True), (700, dict(seed=8, delta_out=0.3), True),
])
def test_scale_free_first_touch_agrees(n, kw, start, touch_name, touch):
    """The result, touched first by each caller's step, against the same
    steps on an equal result read whole first and on the graph built one
    edge at a time: what the step answers, then every reader, the records,
    and later edits."""
    def made():
        return vko.scale_free_graph(n, **kw, initial_graph=scale_free_start()) if start else vko.scale_free_graph(n, **kw)

    g = made()
    read_first = made()
    multigraph_readings(read_first)
    if start:
        want = scale_free_start()
        added = scale_free(n, **kw, start=(START_NODES, START_EDGES))
    else:
        want = qp.MultiDiGraph()
        added = [(0, 1), (1, 2), (2, 0)] + scale_free(n, **kw)
    for u, v in added:
        want.add_edge(u, v)
    answer = touch(g)
    assert answer == touch(read_first)
    assert answer == touch(want)
    assert multigraph_readings(g) == multigraph_readings(read_first) == multigraph_readings(want)
    assert records_of(g) == records_of(read_first)
    if len(want) >= 3:  # the edits pick three nodes
        assert scale_free_edits(g) == scale_free_edits(want)
        assert multigraph_readings(g) == multigraph_readings(want)


# Copies of a scale-free result made before anything reads it: copy.copy
# (the rows as they stand), copy() (the predecessor rows put in walk order
# when first reached), copy() of such a copy while its rows wait, and the
# stochastic copy.
UNREAD_COPIES = [
    ("copy.copy", copy.copy),
    ("copy", lambda g: g.copy()),
    ("copy of an unread copy", lambda g: g.copy().copy()),
    ("stochastic copy", lambda g: vko.stochastic_graph_copy_multidigraph(g, "weight")),
]


@pytest.mark.parametrize("edited", ["source", "copy"])
@pytest.mark.parametrize("copy_name, copy_of", UNREAD_COPIES, ids=[c[0] for c in UNREAD_COPIES])
@pytest.mark.parametrize("n, kw", [
    (90, dict(seed=4)), (700, dict(seed=8)),
    (5000, dict(seed=21)),  # large enough for the node map filed on a second thread
    (400, dict(alpha=0.05, beta=0.9, gamma=0.05, delta_in=0.0, seed=2)),  # many keys per pair
])
def test_scale_free_unread_copy_agrees(n, kw, copy_name, copy_of, edited):
    """A copy of an unread scale-free result, read first by algorithms on
    several threads at once (the source beside it), then edited on either
    side, against the same steps on the graph built one edge at a time."""
    g = vko.scale_free_graph(n, **kw)
    want = expected_multigraph([(0, 1), (1, 2), (2, 0)], scale_free(n, **kw))
    c, want_c = copy_of(g), copy_of(want)
    assert in_threads(c, g) == in_threads(want_c, want)
    assert multigraph_readings(c) == multigraph_readings(want_c)
    assert multigraph_readings(g) == multigraph_readings(want)
    assert scale_free_edits(c if edited == "copy" else g) == scale_free_edits(want_c if edited == "copy" else want)
    assert multigraph_readings(c) == multigraph_readings(want_c)
    assert multigraph_readings(g) == multigraph_readings(want)


@pytest.mark.parametrize("kw, reason", SCALE_FREE_REFUSALS)
def test_scale_free_refusals_in_order(kw, reason):
    with pytest.raises(ValueError) as e:
        vko.scale_free_graph(**kw)
    assert str(e.value) == fail_text("scale_free_graph", reason)


def test_scale_free_refusals_in_order_under_a_small_memory_limit():
    # A refusal makes nothing first: with room for little more than the
    # process holds, each still raises its own error, not MemoryError.
    rows = SCALE_FREE_REFUSALS + [(dict(n=20000, alpha=0), "alpha must be > 0")]
    code = f"""
        import resource
        import quorbel_plexanth._vko as vko
        refusals = {[kw for kw, _ in rows]!r}
        vko.scale_free_graph(5, seed=1)
        soft, hard = resource.getrlimit(resource.RLIMIT_AS)
        vm = int(open("/proc/self/statm").read().split()[0]) * 4096
        resource.setrlimit(resource.RLIMIT_AS, (vm + 2**16, hard))
        for kw in refusals:
            try:
                vko.scale_free_graph(**kw)
                print("built")
            except Exception as e:
                print(type(e).__name__, str(e))
        resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
    """
    want = [f"ValueError {fail_text('scale_free_graph', reason)}" for _, reason in rows]
    assert run_child(code)[:len(want)] == want


def test_scale_free_argument_errors_and_hardened_clamp():
    with pytest.raises(TypeError, match="^'DiGraph' object cannot be converted to 'MultiDiGraph'$"):
        vko.scale_free_graph(10, alpha=0, initial_graph=qp.DiGraph())
    with pytest.raises(TypeError, match="argument 'alpha'"):
        vko.scale_free_graph(10, alpha=None)
    with pytest.raises(OverflowError):
        vko.scale_free_graph(10, seed=-1)
    vko.set_thread_compatibility_mode("hardened")
    assert vko.scale_free_graph(20001, alpha=0.9, beta=0.05, gamma=0.05).number_of_nodes() == 20000


@pytest.mark.parametrize("n", [0, 5, 9000])
def test_scale_free_nodes_found_by_equal_numbers(n):
    # Each node shows as its exact int wherever a read turns a node back into
    # its object, however it was asked for: by the int, an equal float or an
    # equal bool; a str of its digits and the numbers past the last node are
    # no nodes.
    g = vko.scale_free_graph(n, seed=3)
    count = max(n, 3)
    assert list(g) == list(range(count))

    def exact(xs):
        return all(type(x) is int for x in xs)

    for u in sorted({0, 1, 2, count // 2, count - 1}):
        for asked in (u, float(u)) + ((bool(u),) if u < 2 else ()):
            assert asked in g and g.has_node(asked) and g.nodes[asked] == {}
            assert exact(g.successors(asked)) and exact(g.predecessors(asked))
            assert exact(g.adj[asked]) and exact(g.pred[asked])
            assert exact(x for e in g.edges(asked) for x in e)
            assert list(g.successors(asked)) == list(g.successors(u))
        assert str(u) not in g
    for absent in (count, float(count), -1, 0.5):
        assert absent not in g
    assert exact(x for e in g.edges() for x in e)


class StartGraph(qp.MultiDiGraph):
    pass


def test_scale_free_start_graph_keeps_its_objects():
    start = StartGraph()
    start.add_edge("a", 5, key="x", w=0)
    start.add_edge(5, 2)
    start["a"][5]["x"]["w"] = 1  # an edit the store has not seen yet
    start.nodes["a"]["colour"] = "red"
    start.graph["name"] = "s"
    before = (list(start.nodes(data=True)), list(start.edges(keys=True, data=True)))
    g = vko.scale_free_graph(12, delta_in=0.0, seed=3, initial_graph=start)
    assert (list(start.nodes(data=True)), list(start.edges(keys=True, data=True))) == before
    assert type(g) is qp.MultiDiGraph and g.graph == {}
    assert "a" in g and "str:1:a" not in g and g.nodes["a"] == {"colour": "red"}
    assert list(g.edges(keys=True, data=True))[0] == ("a", 5, "x", {"w": 1})
    added = scale_free(12, delta_in=0.0, seed=3, start=(["a", 5, 2], [("a", 5), (5, 2)]))
    want = qp.MultiDiGraph()
    want.add_edge("a", 5, key="x")
    want.add_edge(5, 2)
    for u, v in added:
        want.add_edge(u, v)
    assert list(g.nodes()) == list(want.nodes())
    assert list(g.edges(keys=True)) == list(want.edges(keys=True))
    g.add_edge("a", 5)
    assert start.number_of_edges() == 2


@pytest.mark.parametrize("first", [250, 2**63 - 3, 2**63 + 5, 2**64 - 9],
                         ids=["small", "to-63-bits", "past-63-bits", "near-64-bits"])
def test_scale_free_new_nodes_show_as_exact_ints(first):
    # The steps number their nodes on from the start graph's largest number,
    # past the signed 64-bit range too; each shows as the exact int.
    start = qp.MultiDiGraph()
    start.add_edges_from([(first, first + 1), (first + 1, first)])
    g = vko.scale_free_graph(8, seed=1, initial_graph=start)
    nodes = list(g)
    assert nodes == list(range(first, first + 8))
    assert all(type(n) is int for n in nodes)
    assert all(type(x) is int for e in g.edges() for x in e)
    assert all(n in g for n in nodes) and first + 8 not in g


def test_scale_free_steps_on_the_start_graph_pairs():
    # Most steps join two nodes already there: new keys on the start graph's
    # pairs (one of them parallel already, one a self-loop), pairs from its
    # isolated node and to the nodes the steps make, keys as one by one.
    nodes, edges = [0, 1, 2, 3, 7], [(0, 1), (0, 1), (1, 2), (2, 0), (3, 3)]
    start = qp.MultiDiGraph()
    start.add_nodes_from(nodes)
    start.add_edges_from(edges)
    kw = dict(alpha=0.05, beta=0.9, gamma=0.05, delta_in=0.5, delta_out=0.5, seed=4)
    g = vko.scale_free_graph(30, initial_graph=start, **kw)
    want = qp.MultiDiGraph()
    want.add_nodes_from(nodes)
    for u, v in edges + scale_free(30, start=(nodes, edges), **kw):
        want.add_edge(u, v)
    assert list(g.nodes()) == list(want.nodes())
    assert list(g.edges(keys=True)) == list(want.edges(keys=True))
    assert [list(g.pred[u].items()) for u in g] == [list(want.pred[u].items()) for u in want]
    assert max(k for _, _, k in g.edges(keys=True)) >= 3


def restored(g):
    return pickle.loads(pickle.dumps(g))


def keyed_start(*arcs, pickles=0, then=()):
    """A start graph from (u, v) or (u, v, key) arcs, each a 3-tuple ending in
    None removed again by key, pickled `pickles` times, then `then` applied."""
    g = qp.MultiDiGraph()
    for arc in arcs:
        if len(arc) == 4:
            g.remove_edge(*arc[:3])
        else:
            g.add_edge(*arc[:2], **({"key": arc[2]} if len(arc) == 3 else {}))
    for _ in range(pickles):
        g = restored(g)
    for arc in then:
        if len(arc) == 4:
            g.remove_edge(*arc[:3])
        else:
            g.add_edge(*arc[:2], **({"key": arc[2]} if len(arc) == 3 else {}))
    return g


# Start graphs whose arcs show keys other than their internal ones: restored
# from a pickle after a removal (the restore renumbers the internal keys),
# given keys, edited after a restore.
SHOWN_KEY_STARTS = {
    "restored after a removal": lambda: keyed_start((2, 1), (2, 1), (2, 1, 0, "x"), pickles=1),
    "restored, then keyless arcs": lambda: keyed_start((2, 1), (2, 1), (2, 1, 0, "x"), pickles=1,
                                                       then=[(2, 1), (1, 2)]),
    "int keys given": lambda: keyed_start((2, 1, 1), (2, 1, 5), (1, 2, 0), (1, 1, 3)),
    "str and int keys, restored twice": lambda: keyed_start((2, 1, "a"), (2, 1, 3), (1, 2, 2), pickles=2),
    "restored, then a key removed": lambda: keyed_start((2, 1), (2, 1), (2, 1), (1, 2), (2, 1, 0, "x"),
                                                        pickles=1, then=[(2, 1, 1, "x")]),
}


def test_scale_free_start_graph_restored_after_a_removal():
    start = keyed_start((2, 1), (2, 1), (2, 1, 0, "x"), pickles=1)
    g = vko.scale_free_graph(6, seed=4, initial_graph=start)
    assert list(g.edges(keys=True)) == [(2, 1, 1), (2, 1, 2), (2, 1, 3), (2, 1, 4), (2, 5, 0),
                                        (3, 1, 0), (3, 1, 1), (4, 1, 0), (5, 1, 0), (6, 1, 0)]


@pytest.mark.parametrize("seed", [0, 4, 11])
@pytest.mark.parametrize("make", SHOWN_KEY_STARTS.values(), ids=SHOWN_KEY_STARTS.keys())
def test_scale_free_appends_keys_as_add_edge_would(make, seed):
    # The arcs the model adds to a start pair take the keys the keyless
    # add_edge gives given the keys shown: none repeats within a pair, and
    # the draws are those of a start graph showing its internal keys.
    kw = dict(alpha=0.05, beta=0.9, gamma=0.05, delta_in=0.0, delta_out=0.0, seed=seed)
    start = make()
    before = list(start.edges(keys=True))
    g = vko.scale_free_graph(6, initial_graph=start, **kw)
    assert list(start.edges(keys=True)) == before
    want = start.copy()
    for u, v in scale_free(6, start=(list(start), list(start.edges())), **kw):
        want.add_edge(u, v)
    assert list(g.nodes()) == list(want.nodes())
    assert list(g.edges(keys=True)) == list(want.edges(keys=True))
    for u, v in set(g.edges()):
        keys = list(g[u][v])
        assert len(keys) == len(set(keys)) == g.number_of_edges(u, v)
    plain = qp.MultiDiGraph()
    plain.add_edges_from(start.edges())
    assert list(g.edges()) == list(vko.scale_free_graph(6, initial_graph=plain, **kw).edges())
    assert g.add_edge(2, 1) == want.add_edge(2, 1)
    assert list(restored(g).edges(keys=True)) == list(want.edges(keys=True))


def test_scale_free_start_graph_without_a_choice():
    start = qp.MultiDiGraph()
    start.add_edge("a", "b")
    with pytest.raises(ValueError) as e:
        vko.scale_free_graph(5, alpha=0.01, beta=0.98, gamma=0.01, seed=0, initial_graph=start)
    assert str(e.value) == fail_text("scale_free_graph", "initial_graph has no numeric node to choose from")
    top = qp.MultiDiGraph()
    top.add_edge(2**64 - 1, 0)
    with pytest.raises(ValueError) as e:
        vko.scale_free_graph(5, initial_graph=top)
    assert str(e.value) == fail_text("scale_free_graph", "initial_graph leaves no free node number")
    one = qp.MultiDiGraph()
    one.add_node(0)
    assert vko.scale_free_graph(2, initial_graph=one).number_of_nodes() == 3


# ---- sizes -----------------------------------------------------------------

def test_memory_error_in_a_limited_child():
    code = """
        import resource
        import quorbel_plexanth._vko as vko
        resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))
        for call in (lambda: vko.stochastic_block_model([2**63, 2**63], [[0.5, 0.5], [0.5, 0.5]]),
                     lambda: vko.stochastic_block_model([2**31, 2**31], [[0.5, 0.5], [0.5, 0.5]]),
                     lambda: vko.random_lobster_graph_lazy_int(2**62, 0.5, 0.5, 0),
                     lambda: vko.caveman_graph_native(2**20, 2**12),
                     lambda: vko.random_regular_graph_pyset_order(0, 2**40, 1),
                     lambda: vko.random_regular_edges_pyset(2, 2**35, 1)):
            try:
                call()
                print("built")
            except MemoryError:
                print("MemoryError")
        print(vko.caveman_graph_native(2, 3).number_of_edges())
    """
    assert run_child(code)[:7] == ["MemoryError"] * 6 + ["6"]
