"""geometric_pairs_grid: the in-radius pairs of points, sorted, against a brute
force written with the same float arithmetic."""
import itertools
import math
import random
import subprocess
import sys

import pytest

import quorbel_plexanth._vko as vko

INF = math.inf


def brute(points, radius, p):
    if p == INF:
        def near(a, b):
            return max([0.0] + [abs(x - y) for x, y in zip(a, b)]) <= radius
    elif p == 2:
        def near(a, b):
            s = 0.0
            for x, y in zip(a, b):
                s += (x - y) * (x - y)
            return s <= radius * radius
    else:
        bound = math.pow(radius, p) if radius >= 0 or float(p).is_integer() else math.nan

        def near(a, b):
            s = 0.0
            for x, y in zip(a, b):
                s += math.pow(abs(x - y), p)
            return s <= bound
    n = len(points)
    return [(i, j) for i in range(n) for j in range(i + 1, n) if near(points[i], points[j])]


TRIO = [[0, 0], [1, 0], [0.5, 0]]

EXAMPLES = [
    ([], 1.0, 2, []),
    ([[0.3, 0.2]], 1.0, 2, []),
    (TRIO, 0.6, 2, [(0, 2), (1, 2)]),
    (TRIO, 1.0, 2, [(0, 1), (0, 2), (1, 2)]),
    (TRIO, 0.6, INF, [(0, 2), (1, 2)]),
    (TRIO, 0.6, 1, [(0, 2), (1, 2)]),
    (TRIO, 0.6, 0.5, [(0, 2), (1, 2)]),
    ([[0.0], [1.0]], 1, 2, [(0, 1)]),
    ([[0.0], [1.0]], 1, 1, [(0, 1)]),
    ([[0, 0], [0, 0], [1, 0]], 0, 2, [(0, 1)]),
    (TRIO, -0.6, 2, [(0, 2), (1, 2)]),
    (TRIO, -0.6, INF, []),
    (TRIO, -0.6, 1, []),
    ((iter(p) for p in TRIO), 0.6, 2, [(0, 2), (1, 2)]),
    ([(0, 0), (1, 0), (True, 0)], 0.1, 2, [(1, 2)]),
]


@pytest.mark.parametrize("points, radius, p, pairs", EXAMPLES)
def test_examples(points, radius, p, pairs):
    got = vko.geometric_pairs_grid(points, radius, p)
    assert got == pairs
    assert all(type(t) is tuple and all(type(x) is int for x in t) for t in got)


NONE_CASES = [
    ([[0, float("nan")], [1, 0]], 1.0, 2),
    ([[0, 0], [float("inf"), 0]], 1.0, 2),
    ([[0, 0], [1]], 1.0, 2),
    ([[]], 1.0, 2),
    ([[0.0], []], 1.0, 2),
    # the radius' power overflows: every pair would pass
    ([[0], [4]], 3, 1000),
    ([[0], [1.9e200]], 1e200, 2),
    ([[0], [1.9e200]], 1e200, 1.6),
]


@pytest.mark.parametrize("points, radius, p", NONE_CASES)
def test_none_cases(points, radius, p):
    assert vko.geometric_pairs_grid(points, radius, p) is None


def test_keywords_and_conversion_errors():
    assert vko.geometric_pairs_grid(positions=TRIO, radius=0.6, p=2) == [(0, 2), (1, 2)]
    with pytest.raises(TypeError, match="argument 'radius'"):
        vko.geometric_pairs_grid(TRIO, "r", 2)
    with pytest.raises(TypeError, match="argument 'p'"):
        vko.geometric_pairs_grid(TRIO, 1.0, None)
    with pytest.raises(TypeError):
        vko.geometric_pairs_grid([[0, "a"]], 1.0, 2)
    with pytest.raises(TypeError):
        vko.geometric_pairs_grid([1, 2], 1.0, 2)
    with pytest.raises(TypeError):
        vko.geometric_pairs_grid(5, 1.0, 2)

    def broken():
        yield [0.0]
        raise KeyError("boom")

    with pytest.raises(KeyError):
        vko.geometric_pairs_grid(broken(), 1.0, 2)


@pytest.mark.parametrize("p", [0.7, 1, 1.5, 2, 3, INF])
@pytest.mark.parametrize("d", [1, 2, 3, 4])
def test_against_brute_force(p, d):
    rng = random.Random(1000 * d + int(p * 10 if p != INF else 99))
    for trial in range(6):
        n = rng.randint(2, 60)
        scale = rng.choice([1.0, 10.0, 1e-3])
        pts = [[rng.uniform(-scale, scale) for _ in range(d)] for _ in range(n)]
        # a duplicate point, points on a coarse lattice (exact distances,
        # pairs at exactly the radius), a point at a cell border
        pts.append(list(pts[0]))
        radius = rng.choice([0.1, 0.25, 0.5, 1.0]) * scale
        pts.append([radius * rng.randint(-3, 3) for _ in range(d)])
        pts.append([radius * rng.randint(-3, 3) for _ in range(d)])
        pts.append([pts[-1][0] + radius] + pts[-1][1:])
        rng.shuffle(pts)
        assert vko.geometric_pairs_grid(pts, radius, p) == brute(pts, radius, p), (d, p, trial)


def range_search(points, radius, p):
    """Each point's candidates from the cells between floor((x - r) / r) and
    floor((x + r) / r) on every axis, then the exact test: a pair whose test
    passes only by rounding (a distance a hair above the radius) can lie
    outside that range, where the brute force still finds it."""
    cells = {}
    for i, x in enumerate(points):
        cells.setdefault(tuple(math.floor(c / radius) for c in x), []).append(i)
    out = []
    for i, x in enumerate(points):
        ranges = [range(math.floor((c - radius) / radius), math.floor((c + radius) / radius) + 1) for c in x]
        for cell in itertools.product(*ranges):
            out += [(i, j) for j in cells.get(cell, []) if j > i and brute([x, points[j]], radius, p)]
    return sorted(out)


@pytest.mark.parametrize("d", [1, 2, 3, 4, 5, 6])
def test_crowded_cells_and_borders(d):
    # Several points per cell, half of them on multiples of the radius or a
    # hair off them (their ranges can be wider or narrower than the block of
    # cells around them), more than four dimensions too: each point's
    # partners come out in order.
    rng = random.Random(d)
    radius = 0.3
    pts = [[rng.uniform(0, 1.5) for _ in range(d)] for _ in range(200)]
    pts += [[radius * rng.randint(0, 5) + rng.choice([0.0, 1e-17, -1e-17]) for _ in range(d)] for _ in range(200)]
    rng.shuffle(pts)
    for p in (2, INF, 1):
        assert vko.geometric_pairs_grid(pts, radius, p) == range_search(pts, radius, p), (d, p)


def test_dense_cluster_and_far_points():
    pts = [[0.001 * i, 0.0] for i in range(50)] + [[1e15, -1e15], [-1e300, 1e300]]
    assert vko.geometric_pairs_grid(pts, 0.01, 2) == brute(pts, 0.01, 2)
    assert vko.geometric_pairs_grid(pts, 1e-300, INF) == brute(pts, 1e-300, INF)


def test_many_dimensions_answer_quickly():
    # 60 points in 24 dimensions: the cell ranges hold 3^24 cells each, far
    # more than the occupied ones, which are walked instead.
    code = """
import random, quorbel_plexanth._vko as vko
rng = random.Random(3)
pts = [[rng.random() for _ in range(24)] for _ in range(60)]
got = vko.geometric_pairs_grid(pts, 1.6, 2)
want = [(i, j) for i in range(60) for j in range(i + 1, 60)
        if sum((a - b) * (a - b) for a, b in zip(pts[i], pts[j])) <= 1.6 * 1.6]
print(got == want, len(got) > 0)
"""
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == ["True", "True"]


def test_row_changed_by_its_own_coordinate():
    class Clears:
        def __init__(self, row):
            self.row = row

        def __float__(self):
            self.row.clear()
            return 0.5

    row = [0.0, None, 7.0]
    row[1] = Clears(row)
    # The row ends where the change left it: two coordinates, like the next point.
    assert vko.geometric_pairs_grid([row, [0.0, 1.0]], 1.0, 2) == [(0, 1)]
