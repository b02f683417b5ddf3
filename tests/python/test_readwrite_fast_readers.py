"""The fast plain readers: read_edgelist_simple, parse_edgelist_simple_text
and read_adjlist_simple (a new strict Graph of str nodes, or None)."""
import io
import math
import os
import random
import subprocess
import sys
import tempfile
import textwrap
import threading

import pytest

import quorbel_plexanth._vko as vko

NAN = float("nan")


def parse(text, mode="weight_float"):
    return vko.parse_edgelist_simple_text(text, mode)


def shape(g):
    """Nodes, then edges with their Python dicts, in the graph's orders."""
    return list(g), [(u, v, dict(d)) for u, v, d in g.edges(data=True)]


def store_lines(g):
    """The store's edges as write_edgelist writes them (keys and attribute dict)."""
    out = io.StringIO()
    vko.write_edgelist(g, out)
    return out.getvalue().splitlines()


def same(a, b):
    """Equality that takes NaN weights as equal."""
    if isinstance(a, float) and isinstance(b, float):
        return a == b or (math.isnan(a) and math.isnan(b))
    if isinstance(a, (list, tuple)):
        return type(a) is type(b) and len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, dict):
        return a.keys() == b.keys() and all(same(a[k], b[k]) for k in a)
    return a == b


# ---- edge lists: the three layouts, comments, tokens, weights ----

@pytest.mark.parametrize("text, mode, nodes, edges", [
    ("", "data_true", [], []),
    ("# only a comment\n\n x \n", "weight_float", [], []),
    ("a b\n", "data_true", ["a", "b"], [("a", "b", {})]),
    ("a b\n", "data_false", ["a", "b"], [("a", "b", {})]),
    ("a b\n", "weight_float", ["a", "b"], [("a", "b", {})]),
    ("x\na b\n", "data_false", ["a", "b"], [("a", "b", {})]),
    ("a #c b\nd e # f g\n", "weight_float", ["d", "e"], [("d", "e", {})]),
    ("a b#c d\n", "data_false", ["a", "b"], [("a", "b", {})]),
    ("a b {}\n", "data_true", ["a", "b"], [("a", "b", {})]),
    ("a b 7 x y\n", "data_false", ["a", "b"], [("a", "b", {})]),
    ("a b 1.5\n", "weight_float", ["a", "b"], [("a", "b", {"weight": 1.5})]),
    ("a b 1e3\nc d -.5\ne f +2.\n", "weight_float", list("abcdef"),
     [("a", "b", {"weight": 1000.0}), ("c", "d", {"weight": -0.5}), ("e", "f", {"weight": 2.0})]),
    ("a b InF\nc d -infinity\n", "weight_float", list("abcd"),
     [("a", "b", {"weight": math.inf}), ("c", "d", {"weight": -math.inf})]),
    ("a b nAn\n", "weight_float", ["a", "b"], [("a", "b", {"weight": NAN})]),
    ("a b 1\nb a 2\n", "weight_float", ["a", "b"], [("a", "b", {"weight": 2.0})]),
    ("a b 1\na b\n", "weight_float", ["a", "b"], [("a", "b", {"weight": 1.0})]),
    ("a b\nb a 4\n", "weight_float", ["a", "b"], [("a", "b", {"weight": 4.0})]),
    ("a a 2\n", "weight_float", ["a"], [("a", "a", {"weight": 2.0})]),
    ("2 1\n1 3\n", "data_true", ["2", "1", "3"], [("2", "1", {}), ("1", "3", {})]),
    ("a b\r\nc d 3\r\ne f", "weight_float", list("abcdef"),
     [("a", "b", {}), ("c", "d", {"weight": 3.0}), ("e", "f", {})]),
    ("\ufeffa b\n", "data_true", ["\ufeffa", "b"], [("\ufeffa", "b", {})]),
    ("a\u00a0b\u3000c\u2009d\u0085e\n", "data_false", ["a", "b"], [("a", "b", {})]),
    ("1 01\n", "data_true", ["1", "01"], [("1", "01", {})]),
])
def test_edgelist_served(text, mode, nodes, edges):
    g = parse(text, mode)
    assert type(g) is vko.Graph
    assert same(shape(g), (nodes, edges))
    assert all(type(n) is str for n in g)
    # The store holds what the dicts show.
    stored = [line.split(" ", 2)[2] for line in store_lines(g)]
    assert stored == [("{}" if not d else repr(d)) for _, _, d in edges]


@pytest.mark.parametrize("text, mode", [
    ("a b {'x': 1}\n", "data_true"),   # cut into several tokens
    ("a b {x}\n", "data_true"),
    ("a b {} c\n", "data_true"),
    ("a b 1 2\n", "weight_float"),
    ("a b 1_000\n", "weight_float"),
    ("a b 0x10\n", "weight_float"),
    ("a b .\n", "weight_float"),
    ("a b 1e\n", "weight_float"),
    ("a b w\n", "weight_float"),
    ("a b 1\nc d e\n", "weight_float"),  # a decline anywhere declines all
    ("a b\n", "Weight_float"),
    ("a b\n", "data_true "),
    ("a b\n", ""),
    ("a\ud800 b\n", "data_true"),       # a str without a UTF-8 form
])
def test_edgelist_declined(text, mode):
    assert parse(text, mode) is None


def test_edgelist_argument_errors():
    for call, name in [(lambda: vko.parse_edgelist_simple_text(b"a b", "data_true"), "content"),
                       (lambda: vko.parse_edgelist_simple_text("a b", None), "mode"),
                       (lambda: vko.read_edgelist_simple(3, "data_true"), "path"),
                       (lambda: vko.read_edgelist_simple("x", 3), "mode")]:
        with pytest.raises(TypeError, match=f"'{name}'"):
            call()


def test_edgelist_files(tmp_path):
    p = tmp_path / "e.txt"
    p.write_bytes(b"\xef\xbb\xbfa b 2\nc a")
    g = vko.read_edgelist_simple(str(p), "weight_float")
    # The mark stays in the first token: "\ufeffa" and "a" are two nodes.
    assert shape(g) == (["\ufeffa", "b", "c", "a"], [("\ufeffa", "b", {"weight": 2.0}), ("c", "a", {})])
    bad = tmp_path / "bad.txt"
    bad.write_bytes(b"a b\n\xff c\n")
    for path in [str(tmp_path / "missing"), str(tmp_path), str(bad), "a\0b", "\ud800"]:
        assert vko.read_edgelist_simple(path, "data_true") is None
    assert vko.read_edgelist_simple(str(p), "nope") is None


def test_strict_store_from_a_hardened_thread():
    out = {}

    def run():
        vko.set_thread_compatibility_mode("hardened")
        out["g"] = parse("a b 1\n")
        out["h"] = _adjlist_from_text("a b\n")

    t = threading.Thread(target=run)
    t.start()
    t.join()
    for g in (out["g"], out["h"]):
        recs = vko.decision_records(g)
        assert recs and {r["mode"] for r in recs} == {"strict"}


def test_weight_dicts_are_live_and_one_per_pair():
    g = parse("a b 1\nb a 2\nb c 3\n")
    d = g["a"]["b"]
    assert d is g["b"]["a"] and d == {"weight": 2.0}
    d["weight"] = 9.0
    assert g.edges["a", "b"]["weight"] == 9.0
    g.add_edge("c", "d", weight=1)
    assert shape(g)[1][-1] == ("c", "d", {"weight": 1})


# ---- oracle: a line-by-line model on seeded random texts ----

WS = [" ", "\t", "  ", "\r", "\u00a0", "\u2003"]


def model(text, mode):
    nodes, edges = [], {}
    seen = set()
    for line in text.split("\n"):
        toks = line.split("#", 1)[0].split()
        if len(toks) < 2:
            continue
        attrs = {}
        if mode != "data_false" and len(toks) > 2:
            if len(toks) > 3:
                return None
            if mode == "data_true":
                if toks[2] != "{}":
                    return None
            elif toks[2] == "{}":
                return None
            else:
                attrs = {"weight": float(toks[2])}
        for t in toks[:2]:
            if t not in seen:
                seen.add(t)
                nodes.append(t)
        key = frozenset(toks[:2])
        edges.setdefault(key, {}).update(attrs)
    return nodes, edges


def random_text(rng, lines):
    names = [str(i) for i in range(rng.randint(1, 40))] + ["x#y", "é", "A"]
    out = []
    for _ in range(lines):
        toks = [rng.choice(names) for _ in range(rng.choice([0, 1, 2, 2, 2, 3, 3]))]
        if len(toks) == 3:
            toks[2] = rng.choice(["1", "-2.5", "1e2", "{}", "inf"])
        line = rng.choice(WS).join(toks)
        if rng.random() < 0.1:
            line += " # tail"
        out.append(line + rng.choice(["", "\r"]))
    return "\n".join(out)


@pytest.mark.parametrize("seed", range(12))
def test_edgelist_against_model(seed):
    rng = random.Random(seed)
    text = random_text(rng, rng.randint(0, 60))
    for mode in ("data_true", "data_false", "weight_float"):
        expected = model(text, mode)
        g = parse(text, mode)
        if expected is None:
            assert g is None
            continue
        nodes, edges = expected
        assert list(g) == nodes
        got = {frozenset((u, v)): dict(d) for u, v, d in g.edges(data=True)}
        assert got == edges
        assert g.number_of_edges() == len(edges)


# Names that are plain decimals take their own road through the name table;
# every text that only looks like one ("01", "+1", "1.0", "-0", "00", a
# full-width digit, numbers past 32 bits or past the road's bound for a text
# this size) stays a node of its own, in first-appearance order, and the same
# big number met twice is one node.
DECIMAL_LOOKALIKES = ["1", "01", "+1", "1.0", "-0", "0", "00", "\uff11", "10", "010", "65535", "65536",
                      "70000", "4294967295", "4294967296", "99999999999999999999", "2", "1e0", "0x1"]


def lookalike_lines(rng, count, spread):
    """Lines of lookalikes, and (spread > 0) of decimals below `spread` beside
    the same numbers with a leading zero or sign."""
    def name():
        if spread == 0 or rng.random() < 0.2:
            return rng.choice(DECIMAL_LOOKALIKES)
        k = rng.randrange(spread)
        return rng.choice([str(k), str(k), f"0{k}", f"+{k}"])
    return [f"{name()} {name()} {i}" for i in range(count)]


# 300 lines, and over 1 MiB (read in chunks where two cores are there, the
# numbers growing past the first size of the by-value table).
@pytest.mark.parametrize("seed, count, spread", [(0, 300, 0), (1, 300, 0), (2, 300, 50), (3, 70000, 300000)])
def test_decimal_names_and_their_lookalikes_stay_apart(seed, count, spread):
    rng = random.Random(seed)
    lines = lookalike_lines(rng, count, spread)
    text = "\n".join(lines) + "\n"
    nodes, edges = model(text, "weight_float")
    g = parse(text)
    assert list(g) == nodes
    assert {frozenset((u, v)): dict(d) for u, v, d in g.edges(data=True)} == edges
    # The general reader, on the same lines with the weights named.
    e = vko.read_edgelist(io.StringIO("\n".join(" ".join(l.split()[:2]) + f" w={l.split()[2]}" for l in lines)))
    assert list(e) == nodes
    assert {frozenset((u, v)) for u, v in e.edges()} == set(edges)


# ---- chunked parsing: the pool's size does not change the result ----

def _child(code):
    out = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    return out.stdout


def test_one_core_and_all_cores_read_alike(tmp_path):
    rng = random.Random(7)
    lines, size = [], 0
    while size < (1 << 20) + 4096:
        u, v = rng.randrange(30000), rng.randrange(30000)
        lines.append(f"n{u} n{v} {rng.random():.6g}" if rng.random() < 0.7 else f"n{u} n{v}")
        size += len(lines[-1]) + 1
    p = tmp_path / "big.txt"
    p.write_text("\n".join(lines) + "\n")
    code = f"""
        import os, sys, hashlib
        cpus = sorted(os.sched_getaffinity(0))
        if sys.argv[1] == "one":
            os.sched_setaffinity(0, {{cpus[0]}})
        import quorbel_plexanth._vko as vko
        g = vko.read_edgelist_simple({str(p)!r}, "weight_float")
        h = hashlib.sha256(repr((list(g), list(g.edges(data=True)))).encode()).hexdigest()
        print(len(cpus), g.number_of_nodes(), g.number_of_edges(), h)
    """
    one = subprocess.run([sys.executable, "-c", textwrap.dedent(code), "one"], capture_output=True, text=True,
                         timeout=120)
    every = subprocess.run([sys.executable, "-c", textwrap.dedent(code), "all"], capture_output=True, text=True,
                           timeout=120)
    assert one.returncode == 0 and every.returncode == 0, one.stderr + every.stderr
    assert one.stdout.split()[1:] == every.stdout.split()[1:]
    g = vko.read_edgelist_simple(str(p), "weight_float")
    nodes, edges = model(p.read_text(), "weight_float")
    assert list(g) == nodes and g.number_of_edges() == len(edges)


@pytest.mark.skipif(not hasattr(os, "sched_getaffinity") or len(os.sched_getaffinity(0)) < 2,
                    reason="the chunked read needs two cores")
def test_chunked_read_of_blank_lines_needs_no_room_per_line():
    # 30 MB of blank lines and one edge, read in chunks under a 2 GiB address
    # space: room for an edge per line would be about 2.6 GB.
    code = """
        import resource
        resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))
        import quorbel_plexanth._vko as vko
        g = vko.parse_edgelist_simple_text("\\n" * 30_000_000 + "a b\\n", "data_false")
        print(g.number_of_nodes(), g.number_of_edges())
    """
    r = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, timeout=120)
    assert r.returncode == 0, r.stderr
    assert r.stdout.split() == ["2", "1"]


def test_short_lines_without_edges_read_in_little_room(tmp_path):
    # About 100 MB of lines too short to hold an edge room for an edge each
    # would not fit beside the text: blank lines, comments, one-token lines,
    # and one edge at the end. Read under a 1 GiB address space, in one pass
    # (one core) and in chunks (every core).
    p = tmp_path / "short.txt"
    with open(p, "wb") as f:
        f.write(b"\n#ab\nabc\n" * 11_200_000 + b"x y\n")
    code = f"""
        import os, resource, sys
        cpus = sorted(os.sched_getaffinity(0))
        if sys.argv[1] == "one":
            os.sched_setaffinity(0, {{cpus[0]}})
        resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))
        import quorbel_plexanth._vko as vko
        g = vko.read_edgelist_simple({str(p)!r}, "weight_float")
        print(list(g), list(g.edges(data=True)))
    """
    for cores in ("one", "all"):
        r = subprocess.run([sys.executable, "-c", textwrap.dedent(code), cores], capture_output=True, text=True,
                           timeout=120)
        assert r.returncode == 0, cores + ": " + r.stderr
        assert r.stdout.strip() == "['x', 'y'] [('x', 'y', {})]", cores


@pytest.mark.parametrize("width", [3, 12, 40])
def test_chunked_read_matches_model(tmp_path, width):
    # Over 1 MiB, so a pool of two or more threads reads it in chunks. Names
    # longer than eight bytes share their first eight; new names keep coming
    # to the end, so later chunks meet names first; pairs repeat with new
    # weights; some lines are skipped, comments or self-loops.
    rng = random.Random(width)
    prefix = "p" * max(0, width - 6)
    lines, size, n = [], 0, 1000
    while size < (1 << 20) + 4096:
        n += 1
        u, v = f"{prefix}{rng.randrange(n)}", f"{prefix}{rng.randrange(n)}"
        r = rng.random()
        if r < 0.05:
            line = u
        elif r < 0.08:
            line = f"# {u} {v}"
        elif r < 0.1:
            line = f"{u} {u} 1.5"
        else:
            line = f"{u} {v}" + (f" {rng.random():.6g}" if rng.random() < 0.6 else "")
        lines.append(line)
        size += len(line) + 1
    text = "\n".join(lines)
    p = tmp_path / "big.txt"
    p.write_text(text)
    g = vko.read_edgelist_simple(str(p), "weight_float")
    nodes, edges = model(text, "weight_float")
    assert list(g) == nodes
    assert {frozenset((u, v)): dict(d) for u, v, d in g.edges(data=True)} == edges
    assert g.number_of_edges() == len(edges)


def test_chunked_read_of_number_like_names(tmp_path):
    # Plain decimals below and past the size the chunks number by value,
    # texts that look like them but name other nodes ("007", "+7", "1_0",
    # "-0", full-width digits), words; names keep coming to the end, so later
    # chunks meet values first; CRLF and Unicode white space between tokens.
    # Read pinned to one core (one pass) and on every core (chunks): the same
    # graph as the model's.
    rng = random.Random(93)
    seps = [" ", "\t", "\u3000", " \u00a0"]
    lines, size, n = [], 0, 100

    def name():
        r, v = rng.random(), rng.randrange(n)
        if r < 0.5:
            return str(v)
        if r < 0.6:
            return str(v * 37 + 150_000)
        if r < 0.7:
            return rng.choice(["0", "-0", "+", "+"]) + str(v % 50)
        return rng.choice(["1_0", "\uff11\uff12", f"w{v % 300}", f"{v % 20}.0"])

    while size < (1 << 20) + 4096:
        n += 3
        sep = rng.choice(seps)
        line = name() + sep + name() + (sep + f"{rng.random():.6g}" if rng.random() < 0.5 else "")
        if rng.random() < 0.05:
            line = "# " + line if rng.random() < 0.5 else name()
        lines.append(line + ("\r" if rng.random() < 0.2 else ""))
        size += len(line) + 2
    text = "\n".join(lines) + "\n"
    p = tmp_path / "numbers.txt"
    p.write_text(text, encoding="utf-8")
    code = f"""
        import os, sys, hashlib
        cpus = sorted(os.sched_getaffinity(0))
        if sys.argv[1] == "one":
            os.sched_setaffinity(0, {{cpus[0]}})
        import quorbel_plexanth._vko as vko
        g = vko.read_edgelist_simple({str(p)!r}, "weight_float")
        print(hashlib.sha256(repr((list(g), list(g.edges(data=True)))).encode()).hexdigest())
    """
    digests = [subprocess.run([sys.executable, "-c", textwrap.dedent(code), cores], capture_output=True, text=True,
                              timeout=120) for cores in ("one", "all")]
    assert all(r.returncode == 0 for r in digests), digests[0].stderr + digests[1].stderr
    assert digests[0].stdout == digests[1].stdout
    g = vko.read_edgelist_simple(str(p), "weight_float")
    nodes, edges = model(text, "weight_float")
    assert list(g) == nodes
    assert {frozenset((u, v)): dict(d) for u, v, d in g.edges(data=True)} == edges


# ---- adjacency lists ----

def _adjlist_from_text(text):
    fd, path = tempfile.mkstemp(prefix="adj-")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(text.encode("utf-8", "surrogatepass") if isinstance(text, str) else text)
        return vko.read_adjlist_simple(path)
    finally:
        os.unlink(path)


@pytest.mark.parametrize("text, nodes, rows", [
    ("a b c\n", ["a", "b", "c"], {"a": ["b", "c"], "b": ["a"], "c": ["a"]}),
    ("a b\nb a\n", ["a", "b"], {"a": ["b"], "b": ["a"]}),
    ("a a\n", ["a"], {"a": ["a"]}),
    ("x\n", ["x"], {"x": []}),
    ("# head\na b # tail\n", ["a", "b"], {"a": ["b"], "b": ["a"]}),
    ("b a\na c", ["b", "a", "c"], {"b": ["a"], "a": ["b", "c"], "c": ["a"]}),
    ("a b\r\nc\r\n", ["a", "b", "c"], {"a": ["b"], "b": ["a"], "c": []}),
    ("a#b c\n", ["a"], {"a": []}),
    ("\ufeffa b\n", ["\ufeffa", "b"], {"\ufeffa": ["b"], "b": ["\ufeffa"]}),
])
def test_adjlist_served(text, nodes, rows):
    g = _adjlist_from_text(text)
    assert type(g) is vko.Graph
    assert list(g) == nodes and all(type(n) is str for n in g)
    assert {n: list(g[n]) for n in g} == rows
    assert all(g.nodes[n] == {} for n in g)
    assert all(d == {} for _, _, d in g.edges(data=True))


@pytest.mark.parametrize("text", [
    "", "\n", "a b\n\nc d\n", "a b\n   \n", "  # x\n", "a b\n\n", b"a \xc3\x28\n", b"\xed\xa0\x80 a\n",
])
def test_adjlist_declined(text):
    assert _adjlist_from_text(text) is None


def test_adjlist_files_and_arguments(tmp_path):
    assert vko.read_adjlist_simple(str(tmp_path / "missing")) is None
    assert vko.read_adjlist_simple(str(tmp_path)) is None
    with pytest.raises(TypeError, match="'path'"):
        vko.read_adjlist_simple(tmp_path)

def test_one_summary_record_per_batch():
    recs = vko.decision_records(_adjlist_from_text("a b\nc\n"))
    assert [(r["operation"], r["mode"]) for r in recs] == [
        ("extend_nodes_unrecorded", "strict"), ("extend_edges_unrecorded", "strict")]
    recs = vko.decision_records(parse("a b 1\nb a\nc d\n"))
    assert [(r["operation"], r["mode"]) for r in recs] == [("extend_edges_unrecorded", "strict")]


# ---- distinct pairs and repeated pairs: two ways into the store, one graph ----

def full_state(g):
    """What a reader of the graph sees: nodes, edges with dicts, every row in order, the store's
    lines, self-loops, and the records without their times."""
    rows = [(u, list(g[u])) for u in g]
    loops = [(u, v) for u, v in g.edges() if u == v]
    recs = [{k: v for k, v in r.items() if k != "ts_unix_ms"} for r in vko.decision_records(g)]
    return shape(g), rows, store_lines(g), loops, g.number_of_edges(), recs


def edit(g):
    """The same edits on either graph: a new edge, a removal, a new weight, a lookup."""
    nodes = list(g)
    g.add_edge(nodes[-1], "fresh")
    u, v = next(iter(g.edges()))
    g.remove_edge(u, v)
    g.add_edge(nodes[0], nodes[0], weight=2.5)
    return g.has_edge(v, u), full_state(g)


def repeat_of_first_edge(text):
    """A last line that names the first edge again, ends reversed and without a weight: it
    changes nothing in the graph, but the batch then holds a repeated pair."""
    for line in text.replace("\r", "").split("\n"):
        tokens = line.split("#")[0].split()
        if len(tokens) >= 2:
            return f"\n{tokens[1]} {tokens[0]}\n"
    return None


def bulky_text(rng, names, lines):
    """Weighted lines over many names (some pairs met twice, in either order), and self-loops."""
    out, pairs = [], []
    for _ in range(lines):
        a, b = rng.randrange(names), rng.randrange(names)
        if rng.random() < 0.01:
            b = a
        elif pairs and rng.random() < 0.1:
            a, b = rng.choice(pairs)[::rng.choice((1, -1))]
        pairs.append((a, b))
        out.append(f"n{a} n{b} {rng.random()!r}" if rng.random() < 0.7 else f"n{a} n{b}")
    return "\n".join(out) + "\n"


@pytest.mark.parametrize("text", [
    "a b\n",
    "b a 1\nc b 2\na c\n",
    "a a\nb b 3\na b\n",
    "a b 1\nb a 2\nb c\nc b 4\n",
    "# head\n\n2 1 0.5\n\n1 3 # tail\n  \nx\n3 2 1e3\n",
    "01 1\n1 1.0\n+1 01\n١ 1\n1_0 10\n0x1 1\n",
    "\ufeffz y\r\ny x 7\r\nx z\r\n",
    "é e\ne ä inf\nä é -NaN\n",
    "10 9\n9 100\n100 10\n11 2\n",
])
@pytest.mark.parametrize("mode", ["data_true", "data_false", "weight_float"])
def test_distinct_and_repeated_batches_give_one_graph(text, mode):
    plain = parse(text, mode)
    if plain is None:  # a weight the mode declines
        assert mode == "data_true"
        return
    repeated = parse(text + repeat_of_first_edge(text), mode)
    assert same(full_state(plain), full_state(repeated))
    assert same(edit(plain), edit(repeated))


@pytest.mark.parametrize("names", [50, 100_000])
def test_many_names_distinct_and_repeated_give_one_graph(names):
    rng = random.Random(names)
    text = bulky_text(rng, names, 76_000)
    # The same lines, every pair once, at its first line, with its last weight: that batch has
    # no repeat, while the whole text keeps its repeats.
    first, weight = {}, {}
    for line in text.splitlines():
        tokens = line.split()
        key = frozenset(tokens[:2])
        first.setdefault(key, tokens[:2])
        if len(tokens) == 3:
            weight[key] = tokens[2]
    distinct = [" ".join(ends + ([weight[key]] if key in weight else [])) for key, ends in first.items()]
    a = parse(text)
    b = parse("\n".join(distinct) + "\n")
    assert shape(a) == shape(b)
    assert [(u, list(a[u])) for u in a] == [(u, list(b[u])) for u in b]
    if names < 1000:
        assert edit(a) == edit(b)
        return
    # Over many names (rows and edges past 2^16, where rows are laid out block by block), the
    # edits and the rows they touch.
    assert min(len(b), b.number_of_edges()) >= 1 << 16
    u, v = next(iter(a.edges()))
    for g in (a, b):
        g.remove_edge(u, v)
        g.add_edge(v, "fresh", weight=1.0)
    assert [list(a[x]) for x in (u, v, "fresh")] == [list(b[x]) for x in (u, v, "fresh")]
    assert not a.has_edge(v, u) and not b.has_edge(v, u)


# ---- hostile input: a graph or None, never an exception or a crash ----

def test_fuzz_never_raises(tmp_path):
    code = f"""
        import random
        import quorbel_plexanth._vko as vko
        rng = random.Random(11)
        path = {str(tmp_path / "f")!r}
        base = "a b 1.5\\nb c\\n# c\\nc d {{}}\\n\\ufeffe f 2e3\\r\\n"
        alphabet = [" ", "\\t", "\\n", "\\r", "#", "{{", "}}", "1", ".", "e", "-", "nan", "\\u00a0", "\\u2028", "x"]
        served = 0
        for i in range(400):
            if i % 2:
                data = bytes(rng.randrange(256) for _ in range(rng.randrange(64)))
            else:
                s = list(base)
                for _ in range(rng.randrange(1, 6)):
                    s.insert(rng.randrange(len(s) + 1), rng.choice(alphabet))
                data = "".join(s).encode()
            with open(path, "wb") as f:
                f.write(data)
            for mode in ("data_true", "data_false", "weight_float"):
                g = vko.read_edgelist_simple(path, mode)
                assert g is None or type(g) is vko.Graph
                served += g is not None
            g = vko.read_adjlist_simple(path)
            assert g is None or type(g) is vko.Graph
        print("ok", served)
    """
    assert _child(code).startswith("ok")


def test_long_line_and_many_tokens():
    line = "a " * 500000 + "b"
    assert parse(line, "data_false") is not None   # two leading tokens; the rest is ignored
    assert parse(line, "data_true") is None
    text = "\n".join(f"{i} {i + 1}" for i in range(0, 200000, 2))
    g = parse(text, "data_true")
    assert g.number_of_nodes() == 200000 and g.number_of_edges() == 100000
