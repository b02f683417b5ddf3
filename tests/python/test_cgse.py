import inspect
import struct
import sys

import pytest

import quorbel_plexanth._vko as vko

cgse = vko.cgse
TBP = cgse.TieBreakPolicy

VARIANTS = [
    ("lex_min", "Lexicographically smallest node/edge label wins."),
    ("lex_max", "Lexicographically largest node/edge label wins."),
    ("insertion_order", "First-inserted candidate wins (adjacency-list order)."),
    ("reverse_insertion_order", "Last-inserted candidate wins (reverse adjacency-list order)."),
    ("weight_then_lex", "Primary: weight ascending; secondary: lex-min label."),
    ("weight_then_insertion_order", "Primary: weight ascending; secondary: insertion order (FIFO)."),
    ("lex_then_weight", "Primary: lex-min label; secondary: weight ascending."),
    ("deterministic_hash", "Deterministic hash of (seed, label)."),
    ("degree_min_then_lex", "Minimum-degree node wins; ties broken by lex-min label."),
    ("degree_max_then_lex", "Maximum-degree node wins; ties broken by lex-min label."),
    ("dfs_preorder", "DFS pre-order traversal order."),
    ("bfs_level_lex", "BFS level order, within-level lex-min."),
    ("edge_key_lex", "Edge key lex-min (for multigraph algorithms)."),
]

REGISTRY = {
    "dijkstra": ("shortest_path", "weight_then_insertion_order", "n_plus_m_log_n"),
    "bellman_ford": ("shortest_path", "insertion_order", "n_m"),
    "bfs": ("traversal", "insertion_order", "n_plus_m"),
    "dfs": ("traversal", "insertion_order", "n_plus_m"),
    "max_weight_matching": ("matching", "weight_then_lex", "n_m_alpha"),
    "min_weight_matching": ("matching", "weight_then_lex", "n_m_alpha"),
    "connected_components": ("connectivity", "lex_min", "n_plus_m"),
    "strongly_connected_components": ("connectivity", "insertion_order", "n_plus_m"),
    "kruskal": ("trees", "weight_then_lex", "m_log_m"),
    "prim": ("trees", "weight_then_lex", "m_log_n"),
    "eulerian_circuit": ("euler", "insertion_order", "m"),
    "topological_sort": ("dag", "insertion_order", "n_plus_m"),
}


def make(name, seed=1):
    return TBP.deterministic_hash(seed) if name == "deterministic_hash" else getattr(TBP, name)()


def siphash13_zero_key(data):
    """Reference SipHash-1-3 with both keys zero (independent oracle)."""
    mask = (1 << 64) - 1

    def rotl(x, b):
        return ((x << b) | (x >> (64 - b))) & mask

    v = [0x736F6D6570736575, 0x646F72616E646F6D, 0x6C7967656E657261, 0x7465646279746573]

    def rnd():
        v[0] = (v[0] + v[1]) & mask
        v[1] = rotl(v[1], 13) ^ v[0]
        v[0] = rotl(v[0], 32)
        v[2] = (v[2] + v[3]) & mask
        v[3] = rotl(v[3], 16) ^ v[2]
        v[0] = (v[0] + v[3]) & mask
        v[3] = rotl(v[3], 21) ^ v[0]
        v[2] = (v[2] + v[1]) & mask
        v[1] = rotl(v[1], 17) ^ v[2]
        v[2] = rotl(v[2], 32)

    tail = len(data) % 8
    for i in range(0, len(data) - tail, 8):
        m = int.from_bytes(data[i : i + 8], "little")
        v[3] ^= m
        rnd()
        v[0] ^= m
    b = ((len(data) & 0xFF) << 56) | int.from_bytes(data[len(data) - tail :], "little")
    v[3] ^= b
    rnd()
    v[0] ^= b
    v[2] ^= 0xFF
    for _ in range(3):
        rnd()
    h = v[0] ^ v[1] ^ v[2] ^ v[3]
    h = h - (1 << 64) if h >= 1 << 63 else h
    return -2 if h == -1 else h


def expected_hash(index, seed=None):
    msg = struct.pack("<Q", index) + (struct.pack("<Q", seed) if seed is not None else b"")
    return siphash13_zero_key(msg)


@pytest.mark.parametrize("index, name_doc", list(enumerate(VARIANTS)))
def test_each_variant(index, name_doc):
    name, doc = name_doc
    p = make(name)
    assert p.id() == name
    assert repr(p) == "TieBreakPolicy." + name
    assert getattr(TBP, name).__doc__ == doc
    assert p == make(name)
    assert not (p != make(name))
    seed = 1 if name == "deterministic_hash" else None
    assert hash(p) == expected_hash(index, seed)


def test_seeded_policies():
    one, other = TBP.deterministic_hash(1), TBP.deterministic_hash(2)
    assert one == TBP.deterministic_hash(seed=1)
    assert one != other
    assert repr(one) == repr(other) == "TieBreakPolicy.deterministic_hash"
    assert one.id() == other.id() == "deterministic_hash"
    top = TBP.deterministic_hash(2**64 - 1)
    assert hash(top) == expected_hash(7, 2**64 - 1)
    assert str(inspect.signature(TBP.deterministic_hash)) == "(seed)"


@pytest.mark.parametrize("seed, error", [(-1, OverflowError), (2**64, OverflowError), (1.0, TypeError), ("1", TypeError)])
def test_seed_must_be_an_unsigned_64_bit_int(seed, error):
    with pytest.raises(error):
        TBP.deterministic_hash(seed)


def test_comparisons():
    p = TBP.lex_min()
    assert p != TBP.lex_max()
    assert p != "lex_min"
    assert not (p == 0)
    assert TBP.lex_min().__eq__(0) is NotImplemented
    for op in ("__lt__", "__le__", "__gt__", "__ge__"):
        assert getattr(p, op)(TBP.lex_min()) is NotImplemented
    with pytest.raises(TypeError):
        p < TBP.lex_min()
    assert {p: "found"}[TBP.lex_min()] == "found"
    assert len({make(name) for name, _ in VARIANTS}) == 13


def test_no_direct_construction():
    with pytest.raises(TypeError):
        TBP()
    with pytest.raises(TypeError):
        cgse.ComplexityWitness()


def test_algorithm_policy():
    assert cgse.algorithm_policy("dijkstra") == TBP.weight_then_insertion_order()
    assert cgse.algorithm_policy("connected_components") == TBP.lex_min()
    assert cgse.algorithm_policy(algorithm="prim").id() == "weight_then_lex"
    for unknown in ("Dijkstra", "", " bfs", "bfs "):
        assert cgse.algorithm_policy(unknown) is None
    with pytest.raises(TypeError) as info:
        cgse.algorithm_policy(1)
    assert str(info.value).startswith("argument 'algorithm': ")
    with pytest.raises(TypeError):
        cgse.algorithm_policy()


def test_registry_and_reference_algorithms():
    ids = cgse.reference_algorithms()
    assert ids == list(REGISTRY)
    reg = cgse.policy_registry()
    assert list(reg) == ids
    for algorithm, (family, policy, complexity) in REGISTRY.items():
        row = reg[algorithm]
        assert list(row) == ["family", "policy", "dominant_complexity"]
        assert row == {"family": family, "policy": policy, "dominant_complexity": complexity}
        assert cgse.algorithm_policy(algorithm).id() == policy
    assert cgse.policy_registry() is not reg
    with pytest.raises(TypeError):
        cgse.reference_algorithms(1)


def test_collect_witnesses_without_instrumented_kernels():
    result, witnesses = cgse.collect_witnesses(lambda: 41 + 1)
    assert (result, witnesses) == (42, [])

    def nested():
        return cgse.collect_witnesses(lambda: "inner")

    outer_result, outer = cgse.collect_witnesses(nested)
    assert outer_result == ("inner", []) and outer == []


def test_collect_witnesses_propagates_and_resets():
    class Boom(Exception):
        pass

    def fail():
        raise Boom()

    with pytest.raises(Boom):
        cgse.collect_witnesses(fail)
    assert cgse.collect_witnesses(lambda: None) == (None, [])
    with pytest.raises(TypeError):
        cgse.collect_witnesses(5)
    with pytest.raises(TypeError):
        cgse.collect_witnesses()


def test_submodule_layout():
    assert cgse.__name__ == "cgse"
    assert "cgse" not in sys.modules
    assert cgse.__all__ == [
        "TieBreakPolicy",
        "ComplexityWitness",
        "algorithm_policy",
        "policy_registry",
        "reference_algorithms",
        "collect_witnesses",
    ]
    for fn in ("algorithm_policy", "policy_registry", "reference_algorithms", "collect_witnesses"):
        assert getattr(cgse, fn).__module__ == "cgse"
        assert getattr(cgse, fn).__self__ is cgse
    assert cgse.policy_registry.__doc__ == "Get the full V1 policy registry as a dict."
    assert TBP.lex_min().id.__doc__ == "Short stable identifier string."
    assert "cgse" in vko.__all__


def test_witness_attributes_are_read_only():
    for attr in ("n", "m", "dominant_term", "observed_count", "policy", "seed", "decision_path_hash"):
        assert isinstance(getattr(cgse.ComplexityWitness, attr), type(cgse.ComplexityWitness.n))
