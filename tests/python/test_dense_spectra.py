"""Eigenvalue, Laplacian spectrum and Fiedler-vector fast paths: worked
values, refusals as None, argument errors, and numpy oracles on seeded
matrices and graphs."""
import pickle
import random

import numpy as np
import pytest

import quorbel_plexanth as qp
import quorbel_plexanth._vko as vko


def seeded_graph(seed, n, p):
    rng = random.Random(seed)
    g = qp.Graph()
    g.add_nodes_from(range(n))
    g.add_edges_from((i, j) for i in range(n) for j in range(i + 1, n) if rng.random() < p)
    return g


def laplacian(g):
    nodes = list(g)
    index = {v: i for i, v in enumerate(nodes)}
    lap = np.zeros((len(nodes), len(nodes)))
    for u, v in g.edges():
        if u != v:
            i, j = index[u], index[v]
            lap[i, i] += 1
            lap[j, j] += 1
            lap[i, j] -= 1
            lap[j, i] -= 1
    return lap


# ---- matrix functions ----

@pytest.mark.parametrize(
    "func, matrix, n, expected",
    [
        (vko.symmetric_eigvals_accel, [], 0, []),
        (vko.symmetric_eigvals_accel, [1.0, 2.0], 2, None),
        (vko.symmetric_eigvals_accel, [], 2**32, None),  # 2^32 squared wraps to 0 in 64 bits
        (vko.symmetric_eigvals_accel, [5], 1, [5.0]),
        (vko.real_general_eigvals_accel, [], 0, []),
        (vko.real_general_eigvals_accel, [1.0, 2.0], 2, None),
        (vko.real_general_eigvals_accel, [], 2**32, None),
        (vko.real_general_eigvals_accel, [0, -1, 1, 0], 2, [(0.0, 1.0), (0.0, -1.0)]),
        (vko.real_general_eigvals_accel, [1, float("nan"), 0, 1], 2, None),
        (vko.real_general_eigvals_accel, [1, 0, float("inf"), 1], 2, None),
        (vko.real_general_eigvals_accel, [3, 1, 2, 0, -1, 5, 0, 0, 2], 3, [(3.0, 0.0), (-1.0, 0.0), (2.0, 0.0)]),
    ],
)
def test_matrix_worked_values(func, matrix, n, expected):
    assert func(matrix, n) == expected


def test_symmetric_worked_value_and_lower_triangle():
    assert vko.symmetric_eigvals_accel([2, 1, 1, 2], 2) == pytest.approx([1.0, 3.0], abs=1e-15)
    assert vko.symmetric_eigvals_accel([2, 99, 1, 2], 2) == vko.symmetric_eigvals_accel([2, 1, 1, 2], 2)


@pytest.mark.parametrize("func", [vko.symmetric_eigvals_accel, vko.real_general_eigvals_accel])
@pytest.mark.parametrize(
    "args, exc, text",
    [
        (("1234", 2), TypeError, "argument 'matrix'"),
        ((5, 1), TypeError, "argument 'matrix'"),
        ((["x"], 1), TypeError, "argument 'matrix'"),
        (([1.0], -1), OverflowError, None),
        (([1.0], "1"), TypeError, "argument 'n'"),
    ],
)
def test_matrix_argument_errors(func, args, exc, text):
    with pytest.raises(exc, match=text):
        func(*args)


@pytest.mark.parametrize("seed, n", [(1, 3), (2, 8), (3, 25)])
def test_eigenvalues_against_numpy(seed, n):
    rng = np.random.default_rng(seed)
    a = rng.uniform(-1, 1, (n, n))
    sym = (a + a.T) / 2
    got = vko.symmetric_eigvals_accel(sym.ravel().tolist(), n)
    assert got == sorted(got)
    assert np.allclose(got, np.linalg.eigvalsh(sym), atol=1e-12)
    pairs = vko.real_general_eigvals_accel(np.asarray(a).ravel().tolist(), n)
    got_c = np.sort_complex(np.array([complex(re, im) for re, im in pairs]))
    assert np.allclose(got_c, np.sort_complex(np.linalg.eigvals(a)), atol=1e-10)


# ---- Laplacian spectrum ----

def test_spectrum_worked_values_and_refusals():
    path = qp.Graph([("a", "b"), ("b", "c")])
    assert vko.unweighted_laplacian_spectrum_accel(path) == pytest.approx([0.0, 1.0, 3.0], abs=1e-14)
    assert vko.unweighted_laplacian_spectrum_accel(path, weight_attr="weight") is not None
    path["a"]["b"]["weight"] = 2  # a live dict edit counts before the store sees it
    assert vko.unweighted_laplacian_spectrum_accel(path, weight_attr="weight") is None
    stored = pickle.loads(pickle.dumps(qp.Graph([("a", "b", {"weight": 2})])))
    assert vko.unweighted_laplacian_spectrum_accel(stored, weight_attr="weight") is None
    assert vko.unweighted_laplacian_spectrum_accel(qp.DiGraph([(1, 2)])) is None
    assert vko.unweighted_laplacian_spectrum_accel(qp.MultiGraph([(1, 2)])) is None
    assert vko.unweighted_laplacian_spectrum_accel(qp.Graph()) is None
    assert vko.unweighted_laplacian_spectrum_accel(qp.Graph([(i, i + 1) for i in range(64)])) is None  # 65 nodes
    assert vko.unweighted_laplacian_spectrum_accel(path, max_n=0) is None
    with pytest.raises(TypeError, match="argument 'weight_attr'"):
        vko.unweighted_laplacian_spectrum_accel(path, weight_attr=5)
    with pytest.raises(TypeError, match="expected Graph, DiGraph, MultiGraph, or MultiDiGraph"):
        vko.unweighted_laplacian_spectrum_accel([(1, 2)])


@pytest.mark.parametrize("seed", [4, 5])
def test_spectrum_against_numpy(seed):
    g = seeded_graph(seed, 20, 0.25)
    g.add_edge(3, 3)  # self-loops are left out
    got = vko.unweighted_laplacian_spectrum_accel(g)
    assert np.allclose(got, np.linalg.eigvalsh(laplacian(g)), atol=1e-12)


# ---- Fiedler vector ----

@pytest.mark.parametrize(
    "g",
    [
        qp.Graph([(0, 1), (1, 2)]),
        qp.MultiGraph([(0, 1), (1, 2), (2, 3)]),
        qp.Graph([("c", x) for x in "abde"]),  # a star: its leaves are twins
        qp.Graph([(0, 1), (1, 2), (2, 3), (3, 3)]),
        qp.DiGraph([(0, 1), (1, 2), (2, 3)]),
    ],
    ids=["three nodes", "multigraph", "star", "self-loop", "digraph"],
)
def test_fiedler_refusals(g):
    assert vko.fiedler_vector_unweighted_lanczos_accel(g) is None


def sign_rule(v):
    v = np.asarray(v, dtype=float)
    big = max(range(len(v)), key=lambda i: (abs(v[i]), i))
    return -v if v[big] < 0 else v


@pytest.mark.parametrize("seed", [6, 7, 8])
def test_fiedler_against_numpy(seed):
    g = seeded_graph(seed, 30, 0.2)
    y = vko.fiedler_vector_unweighted_lanczos_accel(g, max_iter=200, tolerance=1e-12)
    if y is None:  # refused (twins, or a gap the Ritz values do not show)
        pytest.skip("refused")
    assert abs(sum(y)) < 1e-12 and abs(np.dot(y, y) - 1) < 1e-12
    assert list(sign_rule(y)) == y
    w, vecs = np.linalg.eigh(laplacian(g))
    assert np.allclose(y, sign_rule(vecs[:, 1]), atol=1e-6)


def test_fiedler_path_and_arguments():
    g = qp.Graph([(0, 1), (1, 2), (2, 3)])
    y = vko.fiedler_vector_unweighted_lanczos_accel(g)
    assert y[0] * y[3] < 0 and abs(y[1]) < abs(y[0])
    assert vko.fiedler_vector_unweighted_lanczos_accel(g, max_iter=0) == vko.fiedler_vector_unweighted_lanczos_accel(
        g, max_iter=2)
    with pytest.raises(OverflowError):
        vko.fiedler_vector_unweighted_lanczos_accel(g, max_iter=-1)
    with pytest.raises(TypeError, match="argument 'tolerance'"):
        vko.fiedler_vector_unweighted_lanczos_accel(g, tolerance="x")
