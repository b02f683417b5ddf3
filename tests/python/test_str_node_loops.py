"""Per-item add_edge and add_node loops with str nodes (and strs mixed with ints): plain,
non-ASCII, long, looking like ints, and a str subclass beside the strs it equals. Lookups by
exact str run between the insertions, often enough that the node-index cache answers them
from its str table, which new nodes join as they are appended; removals now and then change
the node set under it. Every answer, the node order and the edge counts are compared with a
plain dict model, in all four classes.
"""
import random

import pytest

from test_int_node_loops import CLASSES, run_add_loop

UNENCODABLE = ["\ud800", "a\udfffb"]  # no UTF-8 form: their key cannot be formed


class Str(str):
    """A str subclass: equal to and hashed as its text, never an exact str."""


def plain(rng, n):
    return [f"n{i}" for i in rng.sample(range(10**6), n)]


def non_ascii(rng, n):
    return [rng.choice(["é", "Ω", "日本", "\U0001f600"]) + str(i) for i in rng.sample(range(10**6), n)]


def long_texts(rng, n):
    return ["x" * rng.randrange(20, 200) + str(i) for i in range(n)]


def int_like(rng, n):
    # "17" names another node than 17; both kinds meet in one graph.
    values = rng.sample(range(1000), n // 2)
    return [str(v) for v in values] + values[: n - n // 2]


def with_subclass(rng, n):
    return [Str(s) if i % 4 == 0 else s for i, s in enumerate(plain(rng, n))]


def other_kinds(rng, n):
    # Nodes of other types whose keys hold digits and colons, beside the strs.
    kinds = [lambda i: f"k{i}:", lambda i: (f"t{i}", i), lambda i: i + 0.5, lambda i: f"str:{i}:", lambda i: b"b:%d" % i]
    return [kinds[i % len(kinds)](v) for i, v in enumerate(rng.sample(range(10**5), n))]


POOLS = [plain, non_ascii, long_texts, int_like, with_subclass, other_kinds]


def fresh(x):
    """The same value made afresh (never the stored display object); strs stay exact."""
    if isinstance(x, str):
        return "".join(list(x))
    return int(str(x)) if isinstance(x, int) else x


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize("pool_of", POOLS, ids=lambda f: f.__name__)
@pytest.mark.parametrize("seed", [1, 2])
def test_add_loop_with_str_lookups_matches_model(cls, pool_of, seed):
    rng = random.Random(seed)
    pool = pool_of(rng, 300)
    outside = ["n-1", "", "é", "x" * 300, "0" * 3, "Ω-"]
    # Half the edges name their endpoints by fresh exact strs: looked up by table.
    run_add_loop(cls, rng, pool, outside, fresh, UNENCODABLE, exact_edges=0.5)
