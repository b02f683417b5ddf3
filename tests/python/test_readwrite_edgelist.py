"""Edge lists: read_edgelist, write_edgelist, and the source/target handling
and report conversion that every reader and writer of the formats shares."""
import ast
import io
import pathlib
import pickle
import random
import re

import pytest

import quorbel_plexanth as qp
import quorbel_plexanth._vko as vko


def read(text, mode=None):
    return vko.read_edgelist(io.StringIO(text), mode)


def edges(g):
    return [(u, v, d) for u, v, d in g.edges(data=True)]


# ---- reading ----

@pytest.mark.parametrize("text, expected", [
    ("", []),
    ("# only a comment\n\n   \n", []),
    ("a b\n", [("a", "b", {})]),
    ("a b -\n", [("a", "b", {})]),
    ("a b weight=3\n", [("a", "b", {"weight": 3})]),
    ("a b w=3.5;color=red\n", [("a", "b", {"color": "red", "w": 3.5})]),
    ("a b flag=TRUE;x=1e3\n", [("a", "b", {"flag": True, "x": 1000.0})]),
    ("a b x=" + "9" * 20 + "\n", [("a", "b", {"x": 1e20})]),
    ("a b note=\n", [("a", "b", {"note": ""})]),
    ("a b name%3Dx=a%3Bb;v=100%25\n", [("a", "b", {"name=x": "a;b", "v": "100%"})]),
    ("a b v=%2523;t=%09%20%0d%0A%23%3b%3d%41\n", [("a", "b", {"t": "\t \r\n#;=%41", "v": "%23"})]),
    ("a b w=1;;x=2\n", [("a", "b", {"w": 1, "x": 2})]),
    ("a b w=1;\n", [("a", "b", {"w": 1})]),
    ("a b x=a=b\n", [("a", "b", {"x": "a=b"})]),
    ("a b w=1;w=2\n", [("a", "b", {"w": 2})]),
    ("a b w=1\nb a w=2\n", [("a", "b", {"w": 2})]),
    ("a b w=1\na b x=2\n", [("a", "b", {"w": 1, "x": 2})]),
    ("a b w=1\nc d v=2\nb c w=x\nd e w=0.5\n",
     [("a", "b", {"w": 1}), ("b", "c", {"w": "x"}), ("c", "d", {"v": 2}), ("d", "e", {"w": 0.5})]),
    ("a b w=x\nc d w=1\na a w=2\n", [("a", "b", {"w": "x"}), ("a", "a", {"w": 2}), ("c", "d", {"w": 1})]),
    ("a b\r\nc d\r\n", [("a", "b", {}), ("c", "d", {})]),
    ("a\rb c\n", None),
    ("1 01\n", [("1", "01", {})]),
    ("a a\n", [("a", "a", {})]),
    ("a\u00a0b\u3000w=1\n", [("a", "b", {"w": 1})]),
    ("a b w=1 # comment\n", [("a", "b", {"w": 1})]),
    # "=", ";" and "%" past a field's first eight bytes, and in its last ones
    ("a b longername=1.5\n", [("a", "b", {"longername": 1.5})]),
    ("a b weight=1234567;z=2\n", [("a", "b", {"weight": 1234567, "z": 2})]),
    ("a b abcdefgh=x%20y\n", [("a", "b", {"abcdefgh": "x y"})]),
    ("a b abcdefghijklmnop=q;\n", [("a", "b", {"abcdefghijklmnop": "q"})]),
    ("a b abcdefgh=12345678=9\n", [("a", "b", {"abcdefgh": "12345678=9"})]),
])
def test_read_edgelist_examples(text, expected):
    if expected is None:  # a lone CR inside a line is white space: three tokens
        with pytest.raises(OSError, match="malformed attr pair `c`"):
            read(text)
        return
    g = read(text)
    assert edges(g) == expected
    assert all(type(n) is str for n in g)


@pytest.mark.parametrize("text, message", [
    ("a\n", "line 1 malformed: expected `left right [attrs]`"),
    ("a b c d\n", "line 1 malformed: expected `left right [attrs]`"),
    ("# c\n\na#b c\n", "line 3 malformed: expected `left right [attrs]`"),
    ("x y\na b =1\n", "line 2 malformed attr pair `=1`"),
    ("a b w\n", "line 1 malformed attr pair `w`"),
    ("a b ok=1;%3D\n", "line 1 malformed attr pair `%3D`"),
])
def test_strict_refusals_name_the_line(text, message):
    with pytest.raises(OSError) as info:
        read(text, "strict")
    assert type(info.value) is OSError
    assert str(info.value) == "readwrite `read_edgelist` failed closed: " + message


def test_strict_malformed_line_files_no_graph_and_hardened_reads_on():
    g = read("a b c d\nx y w=1;bad;z=2\nq\n", "hardened")
    assert list(g) == ["x", "y"]
    assert edges(g) == [("x", "y", {"w": 1, "z": 2})]
    recs = vko.decision_records(g)
    first = [(r["operation"], r["action"], r["incompatibility_probability"], r["rationale"]) for r in recs[:3]]
    # Bad pairs are warnings without records; the two bad lines have records.
    assert first == [
        ("read_edgelist", "full_validate", 0.7, "line 1 malformed: expected `left right [attrs]`"),
        ("read_edgelist", "full_validate", 0.7, "line 3 malformed: expected `left right [attrs]`"),
        ("read_edgelist", "allow", 0.04, "edgelist parse completed"),
    ]
    assert recs[3]["operation"] == "add_node"


@pytest.mark.parametrize("before", ["", "a b\nb c w=1\n", "".join(f"x{i} y{i % 7}\n" for i in range(300))])
def test_incompatible_attribute_name_is_refused_in_both_modes(before):
    for mode in ("strict", "hardened"):
        with pytest.raises(OSError, match="^operation `add_edge` failed closed: incompatible edge metadata$"):
            read(before + "a b __vko_incompatible_x=1\nc d\n", mode)


def test_report_conversion_order_mode_and_records():
    # The report store has c's row as d, a; the rebuild re-adds edges in
    # reference order (a-b, a-c, c-d), so the new graph's row is a, d.
    g = read("a b\nc d\na c\n", "hardened")
    assert list(g) == ["a", "b", "c", "d"]
    assert list(g["c"]) == ["a", "d"]
    assert vko.get_compatibility_mode() in ("strict", "hardened")
    recs = vko.decision_records(g)
    ops = [r["operation"] for r in recs]
    assert ops[0] == "read_edgelist" and recs[0]["rationale"] == "edgelist parse completed"
    assert ops[1:] == ["add_node"] * 4 + ["add_edge"] * 3
    assert {r["mode"] for r in recs} == {"hardened"}
    # every node and edge has a live dict
    g.nodes["a"]["k"] = 1
    g["a"]["b"]["w"] = 2
    assert g.nodes["a"] == {"k": 1} and g["b"]["a"] == {"w": 2}


def one_by_one(nodes, edge_rows, cls=vko.Graph):
    """A graph filled by single insertions: nodes (name, attrs), then edges (u, v, attrs)."""
    g = cls()
    for n, d in nodes:
        g.add_node(n, **d)
    for u, v, d in edge_rows:
        g.add_edge(u, v, **d)
    return g


def after_read(g):
    """The records after the read's own (up to its completion record), without their times."""
    recs = vko.decision_records(g)
    start = next(i for i, r in enumerate(recs) if r["operation"] in ("add_node", "add_edge"))
    return [{k: v for k, v in r.items() if k != "ts_unix_ms"} for r in recs[start:]]


def shape(g):
    return list(g), [list(g[n]) for n in g], [dict(g.nodes[n]) for n in g], edges(g)


@pytest.mark.parametrize("seed", [3, 4, 5])
@pytest.mark.parametrize("most_lines", [120, 800])
def test_report_conversion_equals_single_insertions(seed, most_lines):
    # The report store is the lines added one by one; the new graph is its
    # nodes, then its edges in reference order, added one by one. Rows,
    # dicts and records (after the read's) must be those of that path.
    rng = random.Random(seed)
    names = [f"n{i}" for i in range(rng.randrange(2, 30))]
    lines = []
    for _ in range(rng.randrange(1, most_lines)):
        u, v = rng.choice(names), rng.choice(names)
        attrs = rng.choice(["", " -", f" w={rng.randrange(5)}", f" w={rng.random()};c=x{rng.randrange(3)}"])
        lines.append(f"{u} {v}{attrs}")
    report = vko.Graph()
    for line in lines:
        u, v, *rest = line.split()
        pairs = [p.split("=") for p in rest[0].split(";")] if rest and rest[0] != "-" else []
        report.add_edge(u, v, **{k: ast.literal_eval(x) if x[0].isdigit() else x for k, x in pairs})
    g = read("\n".join(lines) + "\n", "strict")
    expected = one_by_one([(n, {}) for n in report], list(report.edges(data=True)))
    assert shape(g) == shape(expected)
    assert after_read(g) == after_read(expected)
    # The same for the other readers that build an undirected graph, with
    # node attributes on some nodes (their records run between bare ones).
    gml = "graph [\n" + "".join(
        f'  node [ id {i} label "{n}"' + (f" k {i}" if i % 3 == 0 else "") + " ]\n" for i, n in enumerate(report)
    ) + "".join(
        f"  edge [ source {list(report).index(u)} target {list(report).index(v)} ]\n" for u, v in report.edges()
    ) + "]\n"
    for directed in (False, True):
        g = vko.read_gml(io.StringIO(gml.replace("graph [", "graph [ directed 1", directed)))
        again = one_by_one(list(g.nodes(data=True)), list(g.edges(data=True)), type(g))
        assert type(g) is (vko.DiGraph if directed else vko.Graph)
        assert after_read(g) == after_read(again) and shape(g) == shape(again)


@pytest.mark.parametrize("seed, last", [(11, None), (12, None), (13, " w=2"), (14, "flip")])
def test_texts_naming_each_edge_once_read_as_single_insertions(seed, last):
    # Distinct edges (self-loops among them) go in whole; a repeat in the
    # last line (either way round) takes the merging road. Either way the
    # graph, its records and its edge lookups are those of single insertions.
    rng = random.Random(seed)
    names = [str(rng.randrange(10**6)) for _ in range(60)]
    pairs = rng.sample([(u, v) for i, u in enumerate(names) for v in names[i:]], 300)
    lines = [f"{u} {v}" if rng.random() < 0.5 else f"{v} {u}" for u, v in pairs]
    if last:
        lines.append(" ".join(lines[0].split()[::-1]) if last == "flip" else lines[0] + last)
    report = vko.Graph()
    for line in lines:
        u, v, *rest = line.split()
        report.add_edge(u, v, **dict(p.split("=") for p in rest))
    g = read("\n".join(lines) + "\n", "strict")
    expected = one_by_one([(n, {}) for n in report], [(u, v, {k: int(x) for k, x in d.items()})
                                                       for u, v, d in report.edges(data=True)])
    assert shape(g) == shape(expected)
    assert after_read(g) == after_read(expected)
    assert all(g.has_edge(v, u) for u, v in pairs) and not g.has_edge(names[0], "absent")
    u, v = pairs[-1]
    g.remove_edge(u, v)
    expected.remove_edge(u, v)
    assert shape(g) == shape(expected)


@pytest.mark.parametrize("repeat", [False, True])
def test_large_texts_give_the_rows_of_the_reference_order(repeat):
    # Enough edges and nodes for the batched layouts; rows against a model:
    # the distinct edges by first appearance, re-added by lower node index.
    rng = random.Random(21)
    lines = [(rng.randrange(200000), rng.randrange(200000)) for _ in range(70000)]
    if repeat:
        lines.append(lines[5][::-1])
    index, first = {}, {}
    for u, v in lines:
        for x in (u, v):
            index.setdefault(str(x), len(index))
        a, b = sorted((index[str(u)], index[str(v)]))
        first.setdefault((a, b), len(first))
    names = list(index)
    rows = [[] for _ in names]
    for a, b in sorted(first, key=lambda e: (e[0], first[e])):
        rows[a].append(names[b])
        if a != b:
            rows[b].append(names[a])
    g = read("".join(f"{u} {v}\n" for u, v in lines))
    assert list(g) == names
    assert [list(g[n]) for n in g] == rows
    assert g.number_of_edges() == len(first)


WEIGHT_TEXTS = [("3", 3), ("-2", -2), ("0.5", 0.5), ("-0.0", -0.0), ("TRUE", True), ("1e3", 1000.0)]


@pytest.mark.parametrize("seed, pairs_per_line, blank", [(7, 2, 0.3), (8, 40, 0.0), (9, 400, 0.5)])
def test_one_weight_name_reads_as_single_insertions(seed, pairs_per_line, blank):
    # Every attributed line carries one bool, int or float under one name:
    # repeated pairs (either order), self-loops and lines without attributes
    # must give the rows, typed values and records of single insertions.
    rng = random.Random(seed)
    names = [f"v{i}" for i in range(max(3, pairs_per_line // 4))]
    report = vko.Graph()
    lines = []
    for _ in range(pairs_per_line * 2):
        u, v = rng.choice(names), rng.choice(names)
        if rng.random() < blank:
            lines.append(f"{u} {v}")
            report.add_edge(u, v)
            continue
        text, value = rng.choice(WEIGHT_TEXTS)
        lines.append(f"{u} {v} weight={text}")
        report.add_edge(u, v, weight=value)
    g = read("\n".join(lines) + "\n", "strict")
    expected = one_by_one([(n, {}) for n in report], list(report.edges(data=True)))
    assert shape(g) == shape(expected)
    assert [repr(e) for e in g.edges(data=True)] == [repr(e) for e in expected.edges(data=True)]
    assert after_read(g) == after_read(expected)


def pickled(g):
    """The pickled bytes with the records' clock times taken out."""
    return re.sub(rb'"ts_unix_ms":[0-9]+', b"", pickle.dumps(g))


GML_ABC = ('graph [ {}\n  node [ id 0 label "a" ]\n  node [ id 1 label "b" ]\n  node [ id 2 label "c" ]\n'
           '  edge [ source 0 target 1 w 1 z "x" ]\n  edge [ source 1 target 2 ]\n'
           '  edge [ source 2 target 0 w 2.5 ]\n]\n')


@pytest.mark.parametrize("make", [
    lambda: read("a b w=1;z=x\nb c\nc a w=2.5\n", "strict"),
    lambda: vko.read_gml(io.StringIO(GML_ABC.format(""))),
    lambda: vko.read_gml(io.StringIO(GML_ABC.format("directed 1"))),
], ids=["edgelist", "gml", "gml-directed"])
def test_read_graphs_edge_dicts_are_one_live_dict_each(make):
    # A read graph's edge dicts are made from the store when first asked
    # for: the same dict on every path, edits reach the writers and pickles,
    # and making them changes neither the pickle nor the records.
    g = make()
    before, recs = pickled(g), after_read(g)
    fresh = pickle.loads(pickle.dumps(g))
    assert shape(fresh) == shape(g)
    assert pickled(g) == before and after_read(g) == recs
    pairs = [("a", "b"), ("b", "c"), ("c", "a")]
    for u, v in pairs:
        d = g[u][v]
        assert g[u][v] is d and g.get_edge_data(u, v) is d and g.edges[u, v] is d and g.adj[u][v] is d
        assert (g.pred[v][u] if g.is_directed() else g[v][u]) is d
    def pair(u, v):
        return (u, v) if g.is_directed() else frozenset((u, v))

    assert {pair(u, v): d for u, v, d in g.edges(data=True)} == {
        pair("a", "b"): {"w": 1, "z": "x"}, pair("b", "c"): {}, pair("c", "a"): {"w": 2.5}}
    assert all(d is g[u][v] for u, v, d in g.edges(data=True))
    assert pickled(g) == before and after_read(g) == recs
    again = one_by_one(list(g.nodes(data=True)), list(g.edges(data=True)), type(g))
    assert shape(g) == shape(again) and after_read(g) == after_read(again)
    g["a"]["b"]["w"] = 9
    g["b"]["c"]["n"] = "new"
    out = io.BytesIO()
    vko.write_gml(g, out)
    back = vko.read_gml(io.StringIO(out.getvalue().decode()))
    assert back["str:1:a"]["str:1:b"] == {"w": 9, "z": "x"} and back["str:1:b"]["str:1:c"] == {"n": "new"}
    kept = pickle.loads(pickle.dumps(g))
    assert shape(kept) == shape(g) and kept["a"]["b"]["w"] == 9


def parse_model(text, strict=True):
    """The reading rules, written plainly: (nodes, {frozenset pair: attrs}) or an error text."""
    ws = "".join(chr(c) for c in (9, 10, 11, 12, 13, 32, 0x85, 0xA0, 0x1680, *range(0x2000, 0x200B),
                                   0x2028, 0x2029, 0x202F, 0x205F, 0x3000))
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    nodes, attrs_of, order = [], {}, []

    def unescape(s):
        for a, b in [("%0D", "\r"), ("%0d", "\r"), ("%0A", "\n"), ("%0a", "\n"), ("%09", "\t"), ("%20", " "),
                     ("%23", "#"), ("%3B", ";"), ("%3b", ";"), ("%3D", "="), ("%3d", "="), ("%25", "%")]:
            s = s.replace(a, b)
        return s

    def typed(s):
        if re.fullmatch(r"[+-]?[0-9]+", s) and -2**63 <= int(s) < 2**63:
            return int(s)
        if s.lower() in ("true", "false"):
            return s.lower() == "true"
        if re.fullmatch(r"[+-]?(inf|infinity|nan|([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?)", s, re.I):
            return float(s)
        return s

    for n, line in enumerate(lines, 1):
        if line.endswith("\r") and n < len(lines) + (0 if text.endswith("\n") else -1) + 1:
            line = line[:-1] if (n < len(lines) or text.endswith("\n")) else line
        line = line.split("#", 1)[0].strip(ws)
        if not line:
            continue
        toks = [t for t in re.split("[" + re.escape(ws) + "]+", line) if t]
        if not 2 <= len(toks) <= 3:
            if strict:
                return f"line {n} malformed: expected `left right [attrs]`"
            continue
        d = {}
        if len(toks) == 3 and toks[2] != "-":
            for piece in toks[2].split(";"):
                if not piece:
                    continue
                if "=" not in piece or piece.startswith("="):
                    if strict:
                        return f"line {n} malformed attr pair `{piece}`"
                    continue
                k, v = piece.split("=", 1)
                d[unescape(k)] = typed(unescape(v))
        for x in toks[:2]:
            if x not in nodes:
                nodes.append(x)
        key = frozenset(toks[:2])
        if key not in attrs_of:
            attrs_of[key] = {}
            order.append(key)
        attrs_of[key].update(d)
    return nodes, attrs_of


@pytest.mark.parametrize("seed", range(6))
def test_reader_matches_a_model_on_random_texts(seed):
    rng = random.Random(seed)
    names = ["a", "b", "1", "01", "é", "x#y", "n"]
    pieces = ["w=1", "w=2.5", "c=red", "f=true", "=3", "bad", "", "e=%2523", "q=%3Dx", "k=-"]
    seps = [" ", "\t", "  ", "\u00a0", "\u2003"]
    for strict in (True, False):
        lines = []
        for _ in range(rng.randint(0, 25)):
            k = rng.choice([1, 2, 2, 3, 3, 3, 4])
            toks = [rng.choice(names) for _ in range(min(k, 2))]
            if k >= 3:
                toks.append(";".join(rng.choice(pieces) for _ in range(rng.randint(1, 3))) or "-")
            if k == 4:
                toks.append("z")
            line = rng.choice(seps).join(toks)
            if rng.random() < 0.1:
                line = "# " + line
            lines.append(line + rng.choice(["", "\r"]))
        text = "\n".join(lines) + rng.choice(["", "\n"])
        want = parse_model(text, strict)
        mode = "strict" if strict else "hardened"
        if isinstance(want, str):
            with pytest.raises(OSError, match=re.escape(want)):
                read(text, mode)
            continue
        g = read(text, mode)
        nodes, attrs_of = want
        assert list(g) == nodes
        assert {frozenset((u, v)): d for u, v, d in g.edges(data=True)} == attrs_of


# ---- argument checks and sources ----

def test_check_order_of_the_readers():
    for fn in (vko.read_edgelist, vko.read_adjlist):
        with pytest.raises(TypeError, match="mode"):
            fn(io.StringIO("a b"), 5)  # before reading: a bad path is not read
        with pytest.raises(TypeError, match="mode"):
            fn(object(), mode=3)
        with pytest.raises(FileNotFoundError):
            fn("/nonexistent/file.txt", "bogus")  # read error before the bad mode
        with pytest.raises(ValueError, match="^invalid compatibility mode `bogus`, expected 'strict' or 'hardened'$"):
            fn(io.StringIO("a b"), "bogus")


class Reads:
    def __init__(self, value):
        self.value = value

    def read(self):
        if isinstance(self.value, BaseException):
            raise self.value
        return self.value


class RaisingLookup:
    def __init__(self, exc):
        self.exc = exc

    def __getattr__(self, name):
        raise self.exc


@pytest.mark.parametrize("source, nodes", [
    (Reads("a b"), ["a", "b"]),
    (Reads(b"a b"), ["a", "b"]),
    (Reads(bytearray(b"a b")), ["a", "b"]),
    (Reads([97, 32, 98]), ["a", "b"]),
    (Reads((104, 105, 32, 120)), ["hi", "x"]),
    (Reads("\ufeffa b".encode()), ["\ufeffa", "b"]),
])
def test_file_objects_give_text(source, nodes):
    assert list(vko.read_edgelist(source)) == nodes


@pytest.mark.parametrize("value", [None, 5, [256], [-1], ["a"], "\ud800 x", object()])
def test_unreadable_read_results(value):
    with pytest.raises(TypeError, match="^file-like .read\\(\\) must return str or bytes$"):
        vko.read_edgelist(Reads(value))


@pytest.mark.parametrize("data, reason, start", [
    (b"\xff", "invalid utf-8 sequence of 1 bytes from index 0", 0),
    (b"a b\nabc\xff", "invalid utf-8 sequence of 1 bytes from index 7", 7),
    (b"ab\xe2\x82x", "invalid utf-8 sequence of 2 bytes from index 2", 2),
    (b"ab\xf0\x9f\x98x", "invalid utf-8 sequence of 3 bytes from index 2", 2),
    (b"ab\xed\xa0\x80", "invalid utf-8 sequence of 1 bytes from index 2", 2),
    (b"ab\xe2\x82", "incomplete utf-8 byte sequence from index 2", 2),
])
def test_bad_bytes_name_their_position(data, reason, start):
    with pytest.raises(UnicodeDecodeError) as info:
        vko.read_edgelist(Reads(data))
    assert info.value.reason == "cannot decode file content: " + reason
    assert info.value.start == start


def test_read_errors_pass_unchanged_and_lookup_errors_mean_a_path(tmp_path):
    with pytest.raises(KeyError, match="inside"):
        vko.read_edgelist(Reads(KeyError("inside")))
    # an ordinary exception while looking up `read`: the object is a path
    with pytest.raises(TypeError):
        vko.read_edgelist(RaisingLookup(RuntimeError("no")))
    # an interrupt while looking it up is not lost
    with pytest.raises(KeyboardInterrupt):
        vko.read_edgelist(RaisingLookup(KeyboardInterrupt()))
    with pytest.raises(TypeError):
        vko.read_edgelist(5)
    p = tmp_path / "g.txt"
    p.write_text("a b w=1\n", encoding="utf-8")
    for source in (str(p), p):
        assert edges(vko.read_edgelist(source)) == [("a", "b", {"w": 1})]
    with open(p) as f:
        assert list(vko.read_edgelist(f)) == ["a", "b"]
    with open(p, "rb") as f:
        assert list(vko.read_edgelist(f)) == ["a", "b"]
    with pytest.raises(IsADirectoryError):
        vko.read_edgelist(tmp_path)


# ---- writing ----

def write(g):
    out = io.BytesIO()
    assert vko.write_edgelist(g, out) is None
    return out.getvalue().decode()


def test_write_edgelist_examples():
    g = qp.Graph()
    g.add_nodes_from([7, 8])
    assert write(g) == ""
    g = qp.Graph()
    g.add_edge(1, 2)
    assert write(g) == "1 2 {}\n"
    g = qp.Graph()
    g.add_edge("a", "b")
    assert write(g) == "str:1:a str:1:b {}\n"
    g = qp.Graph()
    g.add_edge(2, 1, weight=1.5, color="red")
    g.add_edge(1, 1, w=2.0, i=2, b=True)
    g.add_edge(2, 3, m={"z": 1, "a": "x'y"})
    assert write(g) == ("2 1 {'color': 'red', 'weight': 1.5}\n2 3 {'m': {'a': \"x'y\", 'z': 1}}\n"
                        "1 1 {'b': True, 'i': 2, 'w': 2.0}\n")
    d = qp.DiGraph()
    d.add_edge(2, 1)
    d.add_edge(1, 2, w=1)
    d.add_edge(2, 3)
    assert write(d) == "2 1 {}\n2 3 {}\n1 2 {'w': 1}\n"


@pytest.mark.parametrize("cls", [qp.MultiGraph, qp.MultiDiGraph])
def test_multigraphs_are_refused_before_anything_is_written(cls, tmp_path):
    g = cls()
    g.add_edge(1, 2)
    p = tmp_path / "out.txt"
    p.write_text("keep")
    for fn, name in ((vko.write_edgelist, "write_edgelist"), (vko.write_adjlist, "write_adjlist")):
        with pytest.raises(TypeError, match=f"^{name} does not support MultiGraph or MultiDiGraph without losing parallel edges$"):
            fn(g, str(p))
        assert p.read_text() == "keep"
    with pytest.raises(TypeError, match="^expected Graph, DiGraph, MultiGraph, or MultiDiGraph$"):
        vko.write_edgelist(object(), str(p))


def test_writes_see_python_side_edits():
    g = qp.Graph()
    g.add_edge(1, 2)
    g[1][2]["w"] = 5
    g.edges[1, 2]["c"] = "x"
    assert write(g) == "1 2 {'c': 'x', 'w': 5}\n"
    d = qp.DiGraph()
    d.add_edge(1, 2)
    d[1][2]["w"] = 5
    assert write(d) == "1 2 {'w': 5}\n"


@pytest.mark.parametrize("seed", range(4))
def test_written_dicts_read_back_through_literal_eval(seed):
    rng = random.Random(seed)
    g = qp.Graph()
    values = [0, -3, 2**62, 1.5, 0.1, 1e16, True, False, "", "a b", "q'\"", "é\n", {"k": [1][0]}]
    want = {}
    for _ in range(30):
        u, v = rng.randrange(12), rng.randrange(12)
        d = {rng.choice("abcxyz"): rng.choice(values) for _ in range(rng.randint(0, 3))}
        g.add_edge(u, v, **d)
        key = frozenset((u, v))
        want.setdefault(key, {}).update(d)
    lines = write(g).split("\n")
    assert lines[-1] == ""
    got = {}
    for line in lines[:-1]:
        u, v, rest = line.split(" ", 2)
        got[frozenset((int(u), int(v)))] = ast.literal_eval(rest)
    assert got == want


class TextOnly(io.StringIO):
    pass


def test_write_targets(tmp_path):
    g = qp.Graph()
    g.add_edge(1, 2)
    p = tmp_path / "a.txt"
    p.write_text("old content that is longer")
    vko.write_edgelist(g, str(p))
    assert p.read_text() == "1 2 {}\n"
    vko.write_edgelist(g, tmp_path / "b.txt")
    assert (tmp_path / "b.txt").read_bytes() == b"1 2 {}\n"
    with open(tmp_path / "c.txt", "w") as f:  # text mode: falls back to str
        vko.write_edgelist(g, f)
    assert (tmp_path / "c.txt").read_text() == "1 2 {}\n"
    s = io.StringIO()
    vko.write_adjlist(g, s)
    assert s.getvalue() == "1 2\n2"
    with open(tmp_path / "d.txt", "wb") as f:  # binary mode: bytes on the second try
        vko.write_adjlist(g, f)
    assert (tmp_path / "d.txt").read_bytes() == b"1 2\n2"
    vko.write_adjlist(g, str(tmp_path / "e.txt"))
    assert (tmp_path / "e.txt").read_text() == "1 2\n2"
    with pytest.raises(FileNotFoundError):
        vko.write_edgelist(g, str(tmp_path / "missing" / "x.txt"))

    class Failing:
        def write(self, data):
            raise ValueError("full")

    with pytest.raises(ValueError, match="full"):
        vko.write_edgelist(g, Failing())

    # A text of a few MiB reaches a path whole, in order, over an old longer file.
    big = qp.Graph()
    big.add_edges_from((i, i + 1) for i in range(300_000))
    s = io.StringIO()
    vko.write_edgelist(big, s)
    assert len(s.getvalue()) > 3 * 2**20
    p.write_text("x" * (len(s.getvalue()) + 10))
    vko.write_edgelist(big, str(p))
    assert p.read_text() == s.getvalue()

    class PathLikeBytes:
        def __fspath__(self):
            return b"ignored"

    # an __fspath__ giving bytes goes through pathlib, which accepts no bytes
    with pytest.raises(TypeError):
        vko.write_edgelist(g, PathLikeBytes())
