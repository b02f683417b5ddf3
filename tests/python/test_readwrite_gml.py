"""GML: read_gml (tokens, entities, values, nested lists, blocks and their
recoveries), write_gml and the two integer fast paths."""
import io
import math
import random
import re
import subprocess
import sys
import textwrap

import pytest

import quorbel_plexanth as qp
import quorbel_plexanth._vko as vko
from plexanth.exception import PlexanthNotImplemented


def read(text, mode=None):
    return vko.read_gml(io.StringIO(text), mode=mode)


def problems(g):
    return [r["rationale"] for r in vko.decision_records(g)
            if r["operation"] == "read_gml" and r["action"] == "full_validate"]


def summary(g):
    return (g.is_directed(), list(g.nodes(data=True)), list(g.edges(data=True)), dict(g.graph))


def strict_error(text):
    with pytest.raises(OSError) as e:
        read(text, "strict")
    return str(e.value)


def written(g, fn=None):
    out = io.BytesIO()
    result = (fn or vko.write_gml)(g, out)
    return result, out.getvalue().decode()


# ---- tokens and values, seen through graph attributes ----

@pytest.mark.parametrize("body, value", [
    ("k word", "word"),
    ('k "two words"', "two words"),
    ('k "5"', "5"),
    ('k ""', ""),
    ("k 5", 5),
    ("k +05", 5),
    ("k -0", 0),
    ("k -9223372036854775808", -2**63),
    ("k 9223372036854775808", 9223372036854775808.0),
    ("k 1.5", 1.5),
    ("k .5", 0.5),
    ("k 5.", 5.0),
    ("k -1e3", -1000.0),
    ("k 1e400", "1e400"),
    ("k -inf", "-inf"),
    ("k +NaN", "+NaN"),
    ("k 1.2.3", "1.2.3"),
    ("k 0x10", "0x10"),
    ("k true", "true"),
    ("k a#b", "a#b"),
    ('k "x # y [ ]"', "x # y [ ]"),
    ('k "a\\"b\\\\c\\n"', 'a"b\\cn'),
    ("k &lt;&gt;&amp;&quot;&apos;", "<>&\"'"),
    ("k &#233;&#xE9;&#X+e9;&#0;", "\u00e9\u00e9\u00e9\x00"),
    ("k &amp;lt;", "&lt;"),
    ("k &bogus;&#xD800;&#1114112;&#;&LT;&#-1;&#x;", "&bogus;&#xD800;&#1114112;&#;&LT;&#-1;&#x;"),
    ("k &#4294967296;&#x100000000;", "&#4294967296;&#x100000000;"),
    ("k a&b&c;&#65;", "a&b&c;A"),
    ("k &#65", "&#65"),
    ('k "&#34;&#38;&#92;"', '"&\\'),
    ("k\u00a0\u3000\u2028 7", 7),
    ("# comment\rstill comment\nk 1 # trailing ]\n", 1),
    ("k [ a 1 b [ c x ] a 2 ]", {"a": 2, "b": {"c": "x"}}),
    ("k [ a ]", {}),
    ("k [ ]", {}),
    ('k "[" a 1 ]', {"a": 1}),
    ('k [ "a b" 1 &amp; 2 ]', {"a b": 1, "&amp;": 2}),
])
def test_values_through_graph_attributes(body, value):
    for mode in ("strict", "hardened"):
        g = read("graph [ " + body + " ]", mode)
        assert g.graph == {"k": value} and problems(g) == []
        got = g.graph["k"]
        assert type(got) is type(value)


@pytest.mark.parametrize("text, graph, found", [
    ('graph [ "a b" 1 &amp; 2 ]', {"a b": 1, "&amp;": 2}, []),
    ('graph [ k [ a 1 ', {}, ["gml graph attribute 'k' missing closing bracket",
                              "expected ']', found EOF in GML stream"]),
    ('graph [ k [ a [ b 1 ] c', {}, ["gml graph attribute 'k' missing closing bracket",
                                     "expected ']', found EOF in GML stream"]),
    ('graph [ k "open ]', {"k": "open ]"}, ["expected ']', found EOF in GML stream"]),
    ("\ufeffgraph [ k 1 ]", {}, ["expected EOF, found ']' in GML prologue",
                                 "expected ']', found EOF in GML stream"]),
    ("\ufeff\ngraph [ k 1 ]", {"k": 1}, []),
])
def test_unclosed_lists_strings_and_bom(text, graph, found):
    g = read(text, "hardened")
    assert g.graph == graph and problems(g) == found
    if found:
        assert strict_error(text) == "readwrite `read_gml` failed closed: " + found[0]


# ---- the reader ----

NODES_AB = "node [ id 1 label a ] node [ id 2 label b ] "

READER_CASES = [
    # text, strict message (None: both modes read it), hardened result, hardened problems
    ("", None, (False, [], [], {}), []),
    ("# only\n# comments\n", None, (False, [], [], {}), []),
    ("graph [ ]", None, (False, [], [], {}), []),
    ("graph [ directed 1 ]", None, (True, [], [], {}), []),
    ('graph [ directed "1" ]', None, (True, [], [], {}), []),
    ('graph [ directed " 1 " ]', None, (True, [], [], {}), []),
    ("graph [ directed 2 ]", "gml directed value '2' must be 0 or 1", (False, [], [], {}),
     ["gml directed value '2' must be 0 or 1"] * 2),
    ("graph [ label directed ]", "gml directed value ']' must be 0 or 1",
     (False, [], [], {"label": "directed"}), ["gml directed value ']' must be 0 or 1"]),
    ("graph [ node [ id 1 label a directed 1 ] ]", None, (False, [("a", {"directed": 1})], [], {}), []),
    ("graph [ x [ directed 1 ] ]", None, (False, [], [], {"x": {"directed": 1}}), []),
    ("graph [ directed 1 directed 0 ]", "GML declares directed=0 but read into directed DiGraph",
     (True, [], [], {}), ["GML declares directed=0 but read into directed DiGraph"]),
    ("graph [ directed 0 directed 1 ]", "GML declares directed=1 but read into undirected Graph",
     (False, [], [], {}), ["GML declares directed=1 but read into undirected Graph"]),
    ("graph [ directed 1 directed x ]", "gml directed value 'x' must be 0 or 1",
     (True, [], [], {}), ["gml directed value 'x' must be 0 or 1"]),
    ("graph [ " + NODES_AB + "edge [ source 1 target 2 weight 1.5 ] ]", None,
     (False, [("a", {}), ("b", {})], [("a", "b", {"weight": 1.5})], {}), []),
    ("graph [ node [ id 2 label b ] node [ id 1 label a x 1 ] ]", None,
     (False, [("b", {}), ("a", {"x": 1})], [], {}), []),
    ("graph [ node [ id 7 ] ]", "gml node 7 missing label", (False, [("7", {})], [], {}),
     ["gml node 7 missing label"]),
    ("graph [ node [ id 1 label a ] node [ id 2 label a ] ]", "gml node duplicate label 'a'",
     (False, [("a", {})], [], {}), ["gml node duplicate label 'a'"]),
    ("graph [ node [ id 1 label a ] node [ id 1 label b ] ]", "node id 1 is duplicated",
     (False, [("a", {})], [], {}), ["node id 1 is duplicated"]),
    ("graph [ node [ label a ] ]", "gml node missing id", (False, [], [], {}), ["gml node missing id"]),
    ("graph [ node [ id +5 label a ] edge [ source 5 target 005 ] ]", None,
     (False, [("a", {})], [("a", "a", {})], {}), []),
    ("graph [ node [ id 5.0 label a ] ]", "invalid node id '5.0'", (False, [], [], {}), ["invalid node id '5.0'"]),
    ("graph [ node [ id x id 1 label a ] ]", "invalid node id 'x'", (False, [], [], {}), ["invalid node id 'x'"]),
    ("graph [ node [ id 1 label a id 2 label b ] edge [ source 2 target 2 ] ]", None,
     (False, [("b", {})], [("b", "b", {})], {}), []),
    ("graph [ node [ id 1 label a ] edge [ source 9 target 1 ] node [ id 9 label b ] ]",
     "gml edge references missing source 9",
     (False, [("a", {}), ("9", {})], [("a", "9", {})], {}),
     ["gml edge references missing source 9", "node id 9 is duplicated"]),
    ("graph [ edge [ source 3 target 4 ] ]", "gml edge references missing source 3",
     (False, [("3", {}), ("4", {})], [("3", "4", {})], {}),
     ["gml edge references missing source 3", "gml edge references missing target 4"]),
    ("graph [ node [ id 1 label 2 ] edge [ source 1 target 2 ] edge [ source 2 target 1 ] ]",
     "gml edge references missing target 2", (False, [("2", {})], [], {}),
     ["gml edge references missing target 2", "gml edge references missing source 2"]),
    ("graph [ edge [ source 1 ] ]", "gml edge missing source/target: source=Some(1) target=None",
     (False, [], [], {}), ["gml edge missing source/target: source=Some(1) target=None"]),
    ("graph [ edge [ target -4 ] ]", "gml edge missing source/target: source=None target=Some(-4)",
     (False, [], [], {}), ["gml edge missing source/target: source=None target=Some(-4)"]),
    ("graph [ edge [ source x target 1 ] ]", "invalid edge source id 'x'", (False, [], [], {}),
     ["invalid edge source id 'x'"]),
    ("graph [ edge [ source 1 target 1.0 ] ]", "invalid edge target id '1.0'", (False, [], [], {}),
     ["invalid edge target id '1.0'"]),
    ("graph [ node [ id 1 label a id 3 ] node [ id 2 label b ] edge [ source 3 target 2 id 7 label e key 0 ] ]",
     None, (False, [("a", {}), ("b", {})], [("a", "b", {"id": 7, "key": 0, "label": "e"})], {}), []),
    ('graph [ node [ id 1 label 5 ] node [ id 2 label "a&amp;b" ] ]', None,
     (False, [("5", {}), ("a&b", {})], [], {}), []),
    ("graph [ " + NODES_AB + "edge [ source 1 target 2 w 1 x 1 ] edge [ source 2 target 1 w 2 ] ]", None,
     (False, [("a", {}), ("b", {})], [("a", "b", {"w": 2, "x": 1})], {}), []),
    ("graph [ directed 1 " + NODES_AB + "edge [ source 1 target 2 w 1 ] edge [ source 2 target 1 w 2 ] ]", None,
     (True, [("a", {}), ("b", {})], [("a", "b", {"w": 1}), ("b", "a", {"w": 2})], {}), []),
    ('graph [ name "x" data [ a 1 ] directed 0 multigraph 1 node 3 ]', None,
     (False, [], [], {"name": "x", "data": {"a": 1}, "multigraph": 1, "node": 3}), []),
    ("graph [ k ] ", None, (False, [], [], {}), []),
    ("graph [ ] graph [ node [ id 1 label a ] ] ]", "expected EOF, found ']' after GML graph block",
     (False, [], [], {}), ["expected EOF, found ']' after GML graph block"] * 3),
    ('Creator "]" ] graph [ ]', "expected EOF, found ']' in GML prologue", (False, [], [], {}),
     ["expected EOF, found ']' in GML prologue"] * 2),
    ("graph node [ ]", "expected EOF, found ']' in GML prologue", (False, [], [], {}),
     ["expected EOF, found ']' in GML prologue", "expected ']', found EOF in GML stream"]),
    ("graph [", "expected ']', found EOF in GML stream", (False, [], [], {}),
     ["expected ']', found EOF in GML stream"]),
    ("graph [ " + NODES_AB + "edge [ source 1 target 2 ]", "expected ']', found EOF in GML stream",
     (False, [("a", {}), ("b", {})], [("a", "b", {})], {}), ["expected ']', found EOF in GML stream"]),
    ("graph [ node [ id 1 label a ] node [ id 2", "gml node missing closing bracket",
     (False, [("a", {})], [], {}), ["gml node missing closing bracket", "expected ']', found EOF in GML stream"]),
    ("graph [ node [ id 1 label a x [ y 1", "gml node attribute 'x' missing closing bracket",
     (False, [], [], {}), ["gml node attribute 'x' missing closing bracket", "expected ']', found EOF in GML stream"]),
    ("graph [ " + NODES_AB + "edge [ source 1 target 2 x [ y 1", "gml edge attribute 'x' missing closing bracket",
     (False, [("a", {}), ("b", {})], [], {}),
     ["gml edge attribute 'x' missing closing bracket", "expected ']', found EOF in GML stream"]),
    ("graph [ " + NODES_AB + "edge [ source 1 target 2", "gml edge missing closing bracket",
     (False, [("a", {}), ("b", {})], [], {}),
     ["gml edge missing closing bracket", "expected ']', found EOF in GML stream"]),
    ('graph "[" node "[" id "1" label "]" "]" "]"', None, (False, [("]", {})], [], {}), []),
    # ids far apart, negative and dense side by side
    ("graph [ node [ id 4611686018427387904 label a ] node [ id -1 label b ] node [ id 9000 label c ] "
     "node [ id 0 label d ] edge [ source 9000 target -1 ] edge [ source 0 target 4611686018427387904 ] "
     "edge [ source 9001 target 0 ] ]", "gml edge references missing source 9001",
     (False, [("a", {}), ("b", {}), ("c", {}), ("d", {}), ("9001", {})],
      [("a", "d", {}), ("b", "c", {}), ("d", "9001", {})], {}), ["gml edge references missing source 9001"]),
    # an unknown id kept aside that the id table grew over later
    ("graph [ node [ id 0 label a ] node [ id 4095 label b ] node [ id 4099 label c ] "
     "edge [ source 5000 target 0 ] edge [ source 0 target 5000 w 1 ] ]", "gml edge references missing source 5000",
     (False, [("a", {}), ("b", {}), ("c", {}), ("5000", {})], [("a", "5000", {"w": 1})], {}),
     ["gml edge references missing source 5000"]),
]


@pytest.mark.parametrize("text, message, hardened, found", READER_CASES)
def test_reader_cases(text, message, hardened, found):
    if message is None:
        assert summary(read(text, "strict")) == hardened
    else:
        assert strict_error(text) == "readwrite `read_gml` failed closed: " + message
    g = read(text, "hardened")
    assert summary(g) == hardened
    assert all(type(n) is str for n in g)
    recs = [r for r in vko.decision_records(g) if r["operation"] == "read_gml"]
    assert [r["rationale"] for r in recs] == found + [
        "digraph gml parse completed" if g.is_directed() else "gml parse completed"]
    assert [r["incompatibility_probability"] for r in recs[:-1]] == [
        0.6 if "missing label" in m else 0.7 for m in found]
    assert {r["mode"] for r in recs} == {"hardened"}


def test_store_refusal_ends_the_read_in_both_modes():
    text = "graph [ node [ id 1 label a ] edge [ source 1 target 1 __vko_incompatible_x 1 ] ]"
    for mode in ("strict", "hardened"):
        with pytest.raises(OSError, match="^operation `add_edge` failed closed: incompatible edge metadata$"):
            read(text, mode)


def test_read_gml_arguments_checked_before_the_input(tmp_path):
    missing = tmp_path / "nope.gml"
    for kwargs in ({"label": "id"}, {"label": None}, {"destringizer": int}, {"destringizer": False}):
        with pytest.raises(PlexanthNotImplemented,
                           match="^quorbel_plexanth currently only supports default parameters for read_gml$"):
            vko.read_gml(missing, **kwargs)
    for name in ("label", "mode"):
        with pytest.raises(TypeError, match=name):
            vko.read_gml(missing, **{name: 5})
    with pytest.raises(OSError):
        vko.read_gml(missing)
    with pytest.raises(ValueError):
        vko.read_gml(io.StringIO("graph [ ]"), mode="bogus")
    path = tmp_path / "g.gml"
    path.write_text("graph [ node [ id 1 label a ] ]")
    assert list(vko.read_gml(str(path), "label", None, None)) == ["a"]
    assert list(vko.read_gml(io.BytesIO(b"graph [ node [ id 1 label \xc3\xa9 ] ]"))) == ["\u00e9"]


# ---- nesting depth and hostile input ----

def nested(levels, tail=""):
    return "graph [ " + "a [ " * levels + "x 1 " + "] " * levels + tail + "]"


def test_nesting_depth_limit():
    g = read(nested(128), "strict")
    depth, v = 0, g.graph["a"]
    while isinstance(v, dict) and "a" in v:
        depth, v = depth + 1, v["a"]
    assert depth == 127 and v == {"x": 1}
    assert strict_error(nested(129)) == (
        "readwrite `read_gml` failed closed: gml attribute 'a' nested deeper than 128 levels")
    g = read(nested(129, "b 2 "), "hardened")
    assert g.graph == {"b": 2}
    assert problems(g) == ["gml attribute 'a' nested deeper than 128 levels"]
    deep_node = "graph [ node [ id 1 label n " + "a [ " * 129 + "] " * 129 + "k 3 ] ]"
    g = read(deep_node, "hardened")
    assert list(g.nodes(data=True)) == [("n", {"k": 3})]
    assert problems(g) == ["gml attribute 'a' nested deeper than 128 levels"]


HOSTILE_CHILD = textwrap.dedent("""
    import io, sys, quorbel_plexanth._vko as vko
    text = "graph [ a " + "[ a " * 200000
    try:
        vko.read_gml(io.StringIO(text), mode="strict")
        raise SystemExit("strict read a truncated text")
    except OSError as e:
        assert "missing closing bracket" in str(e), str(e)
    g = vko.read_gml(io.StringIO(text), mode="hardened")
    assert g.graph == {}
    closed = "graph [ a " + "[ a " * 200000 + "1 " + "] " * 200000 + "b 2 ]"
    g = vko.read_gml(io.StringIO(closed), mode="hardened")
    assert g.graph == {"b": 2}, g.graph
    print("ok")
""")


def test_deep_nesting_does_not_exhaust_the_stack():
    r = subprocess.run([sys.executable, "-c", HOSTILE_CHILD], capture_output=True, text=True, timeout=120)
    assert r.returncode == 0, r.stderr[-2000:]
    assert r.stdout.strip() == "ok"


def test_long_hostile_texts_stay_linear():
    n = 10**6
    g = read('graph [ k "' + "x" * n, "hardened")
    assert g.graph == {"k": "x" * n} and problems(g) == ["expected ']', found EOF in GML stream"]
    g = read("graph [ k " + "&" * n + " ]", "strict")
    assert g.graph["k"] == "&" * n
    g = read('graph [ k "' + "&a" * n + ';" ]', "strict")
    assert len(g.graph["k"]) == 2 * n + 1
    g = read("] " * 10**5 + "graph [ ]", "hardened")
    assert len(g) == 0 and set(problems(g)) == {"expected EOF, found ']' in GML prologue"}
    assert strict_error("] " * n + "graph [ ]").endswith("expected EOF, found ']' in GML prologue")


def test_large_texts_read_as_their_token_lists():
    # Past 16 MB a text is split as it is read; a leading comment naming
    # "directed" sends the same text down the token-list road: one answer.
    # Blank runs take the text there; the window moves over blocks between.
    rng = random.Random(7)
    blocks = []
    for i in range(600):
        blocks.append(f'  node [ id {i} label "n{i}" ]')
    for i in range(3300):
        u, v = rng.randrange(600), rng.randrange(600)
        blocks.append(f"  edge [ source {u} target {v} weight {rng.random()!r} ]")
    for at, block in [(10, "  node [ id 5 ]"), (700, '  edge [ source 1 target 2 w "s" note [ a 1 ] ]'),
                      (2000, "  edge [ source 1 target 999999 ]"), (3000, "  node [ id x label \"q\" ]")]:
        blocks.insert(at, block)
    blank = " " * (8 << 20) + "\n"
    blocks[300:300] = [blank]
    blocks[1500:1500] = [blank]
    text = "graph [\n" + "\n".join(blocks) + "\n]\n"
    assert len(text) > 16 << 20
    for body in (text, text[: len(text) - 5000]):
        streamed, listed = read(body, "hardened"), read("# directed\n" + body, "hardened")
        assert summary(streamed) == summary(listed) and problems(streamed) == problems(listed)
        assert strict_error(body) == strict_error("# directed\n" + body)
    assert problems(read(text, "hardened")) == [
        "node id 5 is duplicated", "gml edge references missing target 999999", "invalid node id 'x'"]


def test_brackets_in_strings_reserve_no_room_per_bracket():
    # 32 MB of "[" inside one quoted value, read as a stream: room for a
    # block per "[" would be about 800 MB; the read needs about 300 MB.
    code = """
        import io, resource
        import quorbel_plexanth._vko as vko
        text = 'graph [ node [ id 1 label a ] note "' + "[" * (32 << 20) + '" ]'
        vm = int(open("/proc/self/statm").read().split()[0]) * 4096
        resource.setrlimit(resource.RLIMIT_AS, (vm + (640 << 20), resource.getrlimit(resource.RLIMIT_AS)[1]))
        g = vko.read_gml(io.StringIO(text))
        print(list(g), len(g.graph["note"]))
    """
    r = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, timeout=120)
    assert r.returncode == 0, r.stderr[-2000:]
    assert r.stdout.split() == ["['a']", str(32 << 20)]


FUZZ_CHILD = textwrap.dedent("""
    import io, random, sys, quorbel_plexanth as qp, quorbel_plexanth._vko as vko
    rng = random.Random(int(sys.argv[1]))
    g = qp.Graph()
    for i in range(12):
        g.add_node(i if i % 3 else "n%d" % i, w=i * 0.5, s='q"&\\\\\\u00e9', m={"a": {"b": i}})
    for _ in range(20):
        u, v = rng.randrange(12), rng.randrange(12)
        g.add_edge(u if u % 3 else "n%d" % u, v if v % 3 else "n%d" % v, k=u, t="x y")
    out = io.BytesIO(); vko.write_gml(g, out); text = out.getvalue().decode()
    full = vko.read_gml(io.StringIO(text))
    nodes, edges = set(full), {frozenset(e) for e in full.edges()}
    pieces = ["[", "]", '"', "&", ";", "#", "\\\\", "\\n", "id", "node", "edge", "-1", "x", "\\u00a0", "graph"]
    for i in range(300):
        cut = text[: rng.randrange(len(text) + 1)]
        h = vko.read_gml(io.StringIO(cut), mode="hardened")
        assert set(h) <= nodes and {frozenset(e) for e in h.edges()} <= edges, cut
        t = list(text)
        for _ in range(rng.randint(1, 8)):
            at = rng.randrange(len(t) + 1)
            if rng.random() < 0.5 and t:
                del t[min(at, len(t) - 1)]
            else:
                t.insert(at, rng.choice(pieces))
        data = "".join(t)
        for mode in ("strict", "hardened"):
            try:
                r = vko.read_gml(io.StringIO(data), mode=mode)
                assert isinstance(r, (qp.Graph, qp.DiGraph))
            except OSError:
                pass
    print("ok")
""")


@pytest.mark.parametrize("seed", [1, 2])
def test_mutation_fuzz_gives_a_graph_or_an_error(seed):
    r = subprocess.run([sys.executable, "-c", FUZZ_CHILD, str(seed)], capture_output=True, text=True, timeout=120)
    assert r.returncode == 0, r.stderr[-2000:]
    assert r.stdout.strip() == "ok"


# ---- write_gml ----

def test_write_gml_exact_texts():
    g = qp.Graph()
    g.add_edge(0, 1)
    assert written(g) == (None, "graph [\n  node [\n    id 0\n    label \"0\"\n  ]\n  node [\n    id 1\n"
                                "    label \"1\"\n  ]\n  edge [\n    source 0\n    target 1\n  ]\n]\n")
    assert written(qp.Graph())[1] == "graph [\n]\n"
    assert written(qp.DiGraph())[1] == "graph [\n  directed 1\n]\n"
    g = qp.Graph()
    g.add_nodes_from([5, "a", 0, "b", 1])
    text = written(g)[1]
    assert re.findall(r"id (\S+)\n    label (\S+)", text) == [
        ("5", '"5"'), ("2", '"str:1:a"'), ("0", '"0"'), ("3", '"str:1:b"'), ("1", '"1"')]
    g = qp.Graph()
    g.graph.update(name="x", w=2.0, flag=True, m={"b": 1, "a": "q"})
    assert written(g)[1] == ('graph [\n  flag 1\n  m [\n    a "q"\n    b 1\n  ]\n  name "x"\n  w 2.0\n]\n')
    g = qp.Graph()
    g.add_nodes_from([3, 1])
    g.add_edge(3, 1)
    assert "source 3\n    target 1\n" in written(g)[1] or "source 1\n    target 3\n" in written(g)[1]


@pytest.mark.parametrize("value, text", [
    (math.inf, "+INF"), (-math.inf, "-INF"), (math.nan, "NAN"), (3.0, "3.0"), (-0.0, "-0.0"),
    (0.1, "0.1"), (1e-7, "0.0000001"), (1e21, "1" + "0" * 21 + ".0"), (1e300, "1" + "0" * 300 + ".0"),
    (2.5e-3, "0.0025"), (True, "1"), (False, "0"), (-2**63, str(-2**63)),
    ('"&\u00e9\\\n\t~\x7f\U0001f600', '"&#34;&#38;&#233;&#92;&#10;&#9;~&#127;&#128512;"'),
    ({}, "[\n    ]"),
])
def test_attribute_value_forms(value, text):
    g = qp.Graph()
    g.add_node("n", v=value)
    assert '    label "str:1:n"\n    v ' + text + "\n" in written(g)[1]


@pytest.mark.parametrize("key_length", [1, 600, 700, 1000, 3000])
def test_edge_attribute_lines_of_any_length_match_the_node_lines(key_length):
    # Edge blocks are built in a line buffer of their own: long keys and the
    # longest number texts must come out as the node blocks write them.
    values = [1.7976931348623157e308, -1.7976931348623157e308, 5e-324, -2.2250738585072014e-308, -0.0,
              math.nan, math.inf, -2**63, True, {"inner": 1.5}]
    attrs = {"k%d_" % i + "x" * key_length: v for i, v in enumerate(values)}
    g = qp.Graph()
    g.add_node("a", **attrs)
    g.add_edge("a", "b", **attrs)
    text = written(g)[1]
    node_lines = re.search(r'label "str:1:a"\n(.*?)\n  \]', text, re.S).group(1)
    edge_lines = re.search(r"source 0\n    target 1\n(.*?)\n  \]", text, re.S).group(1)
    assert edge_lines == node_lines
    (_, _, data), = read(text).edges(data=True)
    assert len(data) == len(values)


def test_edge_endpoints_in_storage_order():
    g = qp.Graph()
    g.add_edge("b", "a", w=1)   # ids b=0, a=1; the store keeps the pair as (a, b)
    assert "source 1\n    target 0\n    w 1\n" in written(g)[1]
    d = qp.DiGraph()
    d.add_edge("b", "a")
    assert "source 0\n    target 1\n" in written(d)[1]


@pytest.mark.parametrize("cls", [qp.Graph, qp.DiGraph])
def test_edge_blocks_after_removals_name_their_own_endpoints_and_maps(cls):
    # Removals leave the store to renumber its nodes before the write; every
    # edge block must still carry its own endpoints' ids and its own map.
    g = cls()
    for i in range(40):
        g.add_edge(i, (i * 7 + 3) % 40, w=i)
        g.add_edge("s%d" % i, i, w=-i)
    g.remove_nodes_from([0, 5, "s7", 33])
    text = written(g)[1]
    ids = dict(zip(re.findall(r'^    label "(.*)"$', text, re.M), re.findall(r"^    id (-?\d+)$", text, re.M)))
    blocks = re.findall(r"^  edge \[\n    source (-?\d+)\n    target (-?\d+)\n    w (-?\d+)\n  \]$", text, re.M)
    expected = [(ids[key_text(u)], ids[key_text(v)], str(d["w"])) for u, v, d in g.edges(data=True)]
    if g.is_directed():
        assert blocks == expected  # out-edge order
    else:
        def unordered(edges):
            return sorted((sorted((s, t)), w) for s, t, w in edges)
        assert len(blocks) == len(expected) and unordered(blocks) == unordered(expected)


@pytest.mark.parametrize("cls", [qp.MultiGraph, qp.MultiDiGraph])
def test_write_gml_refuses_multigraphs(cls, tmp_path):
    g = cls()
    g.add_edge(1, 2)
    with pytest.raises(TypeError, match="^write_gml does not support MultiGraph or MultiDiGraph without losing"):
        vko.write_gml(g, tmp_path / "x.gml")
    assert not (tmp_path / "x.gml").exists()
    with pytest.raises(TypeError, match="expected Graph, DiGraph, MultiGraph, or MultiDiGraph"):
        vko.write_gml({}, tmp_path / "x.gml")


def test_write_gml_sees_python_side_edits(tmp_path):
    g = qp.Graph()
    g.add_edge(1, 2, w=1)
    g[1][2]["w"] = 5
    g.nodes[1]["c"] = "x"
    vko.write_gml(g, tmp_path / "g.gml")
    h = vko.read_gml(tmp_path / "g.gml")
    assert dict(h.nodes["1"]) == {"c": "x"} and h["1"]["2"] == {"w": 5}


# ---- the integer fast paths ----

def test_int_noattr_ids_are_positions(tmp_path):
    g = qp.Graph()
    g.add_nodes_from([3, 1])
    g.add_edge(3, 1)
    assert written(g, vko.write_gml_pz_int_noattr) == (True, (
        'graph [\n  node [\n    id 0\n    label "3"\n  ]\n  node [\n    id 1\n    label "1"\n  ]\n'
        "  edge [\n    source 0\n    target 1\n  ]\n]\n"))
    assert re.findall(r"id (\d+)", written(g)[1]) == ["3", "1"]


def test_int_edge_attrs_reference_forms():
    g = qp.Graph()
    g.add_weighted_edges_from([(0, 1, 2**31), (1, 2, 2**31 - 1), (2, 3, -2**31), (3, 4, -2**31 - 1),
                               (4, 5, True), (5, 6, 'a"&')])
    ok, text = written(g, vko.write_gml_pz_int_edge_attrs)
    assert ok is True
    assert re.findall(r"edge \[\n((?:    .*\n)*)  \]", text) == [
        "    source %d\n    target %d\n    weight %s\n" % (i, i + 1, w)
        for i, w in enumerate(['"2147483648"', "2147483647", "-2147483648", '"-2147483649"', "1",
                               '"a&#34;&#38;"'])]
    for name in ("source", "target"):
        g = qp.Graph()
        g.add_weighted_edges_from([(0, 1, 7)], weight=name)
        assert written(g, vko.write_gml_pz_int_edge_attrs)[1].endswith(
            "  edge [\n    source 0\n    target 1\n  ]\n]\n")


def fast_path_cases():
    def graph(*edges, **kw):
        g = qp.Graph()
        g.add_edges_from(edges or [(0, 1)])
        for name, value in kw.items():
            g.add_weighted_edges_from([(0, 1, value)], weight=name)
        return g

    def with_graph_entry():
        g = graph()
        g.graph["x"] = 1
        return g

    def with_live_node_dict():
        g = graph()
        g.nodes[0]["c"] = 1
        return g

    def with_store_node_attr():
        g = graph()
        g.add_node(1, c=1)
        return g

    def with_live_edge_dict():
        g = graph()
        g.add_edge(0, 1, w=1)
        return g

    def directed():
        g = qp.DiGraph()
        g.add_edge(0, 1)
        return g

    def multi(cls):
        g = cls()
        g.add_edge(0, 1)
        return g

    both = (False, False)
    return [
        ("DiGraph", directed, both),
        ("MultiGraph", lambda: multi(qp.MultiGraph), both),
        ("MultiDiGraph", lambda: multi(qp.MultiDiGraph), both),
        ("graph entry", with_graph_entry, both),
        ("live node dict", with_live_node_dict, both),
        ("store node attribute", with_store_node_attr, both),
        ("live edge dict", with_live_edge_dict, both),
        ("bool node", lambda: graph((True, 2)), both),
        ("str node", lambda: graph(("a", 2)), both),
        ("float node", lambda: graph((1.5, 2)), both),
        ("int subclass node", lambda: graph((type("I", (int,), {})(4), 2)), both),
        ("huge int node", lambda: graph((2**70, 2)), both),
        ("weight column", lambda: graph(weight=3), (False, True)),
        ("label attribute", lambda: graph(label=3), both),
        ("key with a digit first", lambda: graph(**{"1x": 3}), both),
        ("key with a hyphen", lambda: graph(**{"a-b": 3}), both),
        ("empty key", lambda: graph(**{"": 3}), both),
        ("float value", lambda: graph(weight=1.5), both),
        ("map value", lambda: graph(weight={"a": 1}), both),
        ("plain ints", lambda: graph((0, 1), (1, 2), (-3, 0)), (True, True)),
    ]


@pytest.mark.parametrize("name, make, expected", fast_path_cases(), ids=[c[0] for c in fast_path_cases()])
def test_fast_path_scope(name, make, expected, tmp_path):
    for fn, want in zip((vko.write_gml_pz_int_noattr, vko.write_gml_pz_int_edge_attrs), expected):
        target = tmp_path / (fn.__name__ + ".gml")
        assert fn(make(), target) is want
        assert target.exists() is want


def test_noattr_path_refuses_dirty_edges(tmp_path):
    g = qp.Graph()
    g.add_edge(0, 1)
    for _ in g.edges(data=True):
        pass
    d = g[0][1]
    d["w"] = 1
    assert vko.write_gml_pz_int_noattr(g, tmp_path / "x.gml") is False
    assert not (tmp_path / "x.gml").exists()


# ---- write -> read on random graphs ----

def random_value(rng, depth=0):
    kind = rng.randrange(6 if depth < 3 else 5)
    if kind == 0:
        return rng.randint(-2**63, 2**63 - 1) if rng.random() < 0.3 else rng.randint(-9, 9)
    if kind == 1:
        return rng.choice([0.1, -2.5, 1e300, 5e-324, 2.0, -0.0, rng.uniform(-1e6, 1e6)])
    if kind == 2:
        return "".join(rng.choice(['"', "&", "\\", "\u00e9", "\U0001f600", "a", " ", "\n", "[", "#", "&amp;", "1"])
                       for _ in range(rng.randrange(6)))
    if kind == 3:
        return rng.random() < 0.5
    if kind == 4:
        return str(rng.randint(0, 99))
    return {rng.choice("abc"): random_value(rng, depth + 1) for _ in range(rng.randrange(3))}


def as_read(v):
    if isinstance(v, bool):
        return int(v)
    if isinstance(v, dict):
        return {k: as_read(x) for k, x in v.items()}
    return v


def key_text(node):
    # the store's name of an int or str node
    return str(node) if isinstance(node, int) else "str:%d:%s" % (len(node.encode()), node)


def model_ids(names):
    def int_label(s):
        return int(s) if re.fullmatch(r"[+-]?[0-9]+", s) and -2**63 <= int(s) < 2**63 else None
    ids = [int_label(s) for s in names]
    taken, nxt = {i for i in ids if i is not None}, 0
    for k, i in enumerate(ids):
        if i is None:
            while nxt in taken:
                nxt += 1
            ids[k], nxt = nxt, nxt + 1
    return ids


@pytest.mark.parametrize("seed", range(6))
def test_write_then_read_round_trip(seed):
    rng = random.Random(seed)
    g = (qp.DiGraph if seed % 2 else qp.Graph)()
    pool = [rng.randint(-5, 30) for _ in range(8)] + ["s%d" % i for i in range(4)] + ['q"&\\\u00e9', "-7", "+7"]
    for node in rng.sample(pool, 10):
        g.add_node(node, **{rng.choice("xyz"): random_value(rng) for _ in range(rng.randrange(3))})
    nodes = list(g)
    for _ in range(15):
        g.add_edge(rng.choice(nodes), rng.choice(nodes), **{rng.choice("uvw"): random_value(rng)})
    g.graph.update({k: random_value(rng) for k in "pq"})
    _, text = written(g)
    names = [m for m in re.findall(r'^    label "(.*)"$', text, re.M)]
    assert [int(i) for i in re.findall(r"^    id (-?\d+)$", text, re.M)] == model_ids(
        [re.sub(r"&#(\d+);", lambda m: chr(int(m.group(1))), s) for s in names])
    h = vko.read_gml(io.StringIO(text), mode="strict")
    assert h.is_directed() == g.is_directed()
    read_nodes = list(h.nodes(data=True))
    assert [name for name, _ in read_nodes] == [key_text(n) for n in nodes]
    for (_, data), node in zip(read_nodes, nodes):
        assert data == as_read(dict(g.nodes[node]))
    by_label = {n: name for n, (name, _) in zip(nodes, read_nodes)}
    expected = {(by_label[u], by_label[v]): as_read(d) for u, v, d in g.edges(data=True)}
    got = {(u, v): d for u, v, d in h.edges(data=True)}
    if not g.is_directed():
        expected = {frozenset(k): d for k, d in expected.items()}
        got = {frozenset(k): d for k, d in got.items()}
    assert got == expected
    assert dict(h.graph) == as_read(dict(g.graph))


def test_ids_of_integer_names_at_the_64_bit_edges():
    g = qp.Graph()
    big = [-2**63, 2**63 - 1, 10**18, 10**18 - 1, -(10**18 - 1), 2**63, -2**63 - 1, 0]
    g.add_nodes_from(big)
    g.add_edge(2**63, 10**18)
    text = written(g)[1]
    labels = re.findall(r'^    label "(.*)"$', text, re.M)
    ids = [int(i) for i in re.findall(r"^    id (-?\d+)$", text, re.M)]
    assert ids == model_ids(labels)
    assert ids[:5] == big[:5] and ids[7] == 0 and ids[5] == 1 and ids[6] == 2
    assert "source 1\n    target 1000000000000000000\n" in text or "source 1000000000000000000\n    target 1\n" in text


# ---- reads that go on in the store part way ----

def random_blocks(rng, mixed=False):
    """Node and edge blocks mixed: node maps, repeated edges whose maps
    merge, self-loops, nodes declared after edges. `mixed`: edge values of
    every scalar kind (ints, floats, words) under mostly one name."""
    blocks, ids = [], []
    for _ in range(rng.randrange(1, 40)):
        if ids and rng.random() < 0.6:
            if mixed:
                names = rng.choice(["w", "w", "w", "", "wx"])
                attrs = {k: rng.choice([rng.randrange(5), rng.randrange(5) + 0.5, f"s{rng.randrange(3)}"])
                         for k in names}
            else:
                attrs = {k: rng.randrange(5) for k in rng.sample("wxyz", rng.randrange(3))}
            blocks.append(("edge", rng.choice(ids), rng.choice(ids), attrs))
        else:
            i = rng.randrange(-5, 60)
            if i not in ids:
                ids.append(i)
                blocks.append(("node", i, f"n{i}", {"c": rng.randrange(3)} if rng.random() < 0.3 else {}))
    return blocks, ids


def gml_text(blocks):
    def body(attrs):
        return " ".join(f"{k} {v}" for k, v in attrs.items())
    return "graph [ " + " ".join(
        f"node [ id {a} label {b} {body(d)} ]" if kind == "node" else f"edge [ source {a} target {b} {body(d)} ]"
        for kind, a, b, d in blocks) + " ]"


def single_insertions(blocks):
    """The graph the blocks give one insertion at a time (an edge to an id
    no node declared makes a node named by the id, as a hardened read does),
    handed over as a read hands its graph over: nodes in order, then edges
    in the order the graph lists them."""
    g, names = qp.Graph(), {}
    for kind, a, b, d in blocks:
        if kind == "node":
            names[a] = b
            g.add_node(b, **d)
        else:
            g.add_edge(names.get(a, str(a)), names.get(b, str(b)), **d)
    out = qp.Graph()
    out.add_nodes_from(g.nodes(data=True))
    out.add_edges_from(g.edges(data=True))
    return out


def shape(g):
    return summary(g), [(n, list(g.adj[n].items())) for n in g]


@pytest.mark.parametrize("mixed", [False, True])
@pytest.mark.parametrize("seed", range(12))
def test_reads_match_the_single_insertions_wherever_the_store_takes_over(seed, mixed):
    rng = random.Random(seed)
    blocks, ids = random_blocks(rng, mixed)
    assert shape(read(gml_text(blocks))) == shape(single_insertions(blocks))
    # An edge to an id no node declares (hardened) makes its node with the
    # edge; from there on the read goes on in the store.
    absent = 1000 + seed
    at = rng.randrange(1, len(blocks) + 1)
    declared = [a for kind, a, _, _ in blocks[:at] if kind == "node"]
    late = blocks[:at] + [("edge", rng.choice(declared), absent, {"w": 9})] + blocks[at:]
    g = read(gml_text(late), "hardened")
    assert problems(g) == [f"gml edge references missing target {absent}"]
    assert shape(g) == shape(single_insertions(late))
