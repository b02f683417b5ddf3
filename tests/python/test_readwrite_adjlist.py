"""Adjacency lists: read_adjlist and write_adjlist."""
import io
import random
import subprocess
import sys
import textwrap

import pytest
from plexanth.exception import PlexanthNotImplemented

import quorbel_plexanth as qp
import quorbel_plexanth._vko as vko


def read(text, mode=None):
    return vko.read_adjlist(io.StringIO(text), mode)


def write(g, **options):
    out = io.StringIO()
    assert vko.write_adjlist(g, out, **options) is None
    return out.getvalue()


@pytest.mark.parametrize("text, nodes, rows", [
    ("a b c\nb a\nd\n", ["a", "b", "c", "d"], {"a": ["b", "c"], "b": ["a"], "c": ["a"], "d": []}),
    ("a a\n", ["a"], {"a": ["a"]}),
    ("", [], {}),
    ("\n  \n# x y\n#\nz#w\n", ["z"], {"z": []}),
    ("a b#c d\n", ["a", "b"], {"a": ["b"], "b": ["a"]}),
    ("1 01\n", ["1", "01"], {"1": ["01"], "01": ["1"]}),
    ("a\tb  c\u00a0d\u2009e\r\n", ["a", "b", "c", "d", "e"],
     {"a": ["b", "c", "d", "e"], "b": ["a"], "c": ["a"], "d": ["a"], "e": ["a"]}),
    ("b c\na c\nc a\n", ["b", "c", "a"], {"b": ["c"], "c": ["b", "a"], "a": ["c"]}),
])
def test_read_adjlist_rows(text, nodes, rows):
    g = read(text)
    assert list(g) == nodes
    assert all(type(n) is str for n in g)
    assert {n: list(g[n]) for n in g} == rows
    assert all(d == {} for _, _, d in g.edges(data=True))


def adjlist_model(text):
    rows = {}
    for line in text.splitlines():
        names = line.split()
        if not names:
            continue
        rows.setdefault(names[0], {})
        for v in names[1:]:
            rows.setdefault(v, {})
            rows[names[0]].setdefault(v)
            rows[v].setdefault(names[0])
    return rows


@pytest.mark.parametrize("text", [
    # a long line's queued edges, then a line of one name, then more edges
    " ".join(str(i) for i in range(21)) + "\nx\n0 21 22 x\n",
    # decimal names and their look-alikes stay apart
    "65535 65536 065536 +1 -1 1\n1 65535 0065535\n",
    "a b a\n",
    # a short decimal name in the text's last bytes, no final line feed
    "9 10\n7",
])
def test_read_adjlist_rows_as_the_model(text):
    g = read(text)
    rows = adjlist_model(text)
    assert list(g) == list(rows)
    assert {n: list(g[n]) for n in g} == {n: list(r) for n, r in rows.items()}


def test_read_adjlist_mode_and_records():
    g = read("a b\n", "hardened")
    recs = vko.decision_records(g)
    assert (recs[0]["operation"], recs[0]["mode"], recs[0]["rationale"]) == (
        "read_adjlist", "hardened", "adjlist parse completed")
    assert [r["operation"] for r in recs[1:]] == ["add_node", "add_node", "add_edge"]


def test_write_adjlist_lines():
    g = qp.Graph()
    g.add_nodes_from([1, 2, 3])
    g.add_edge(2, 1)
    g.add_edge(3, 2)
    assert write(g) == "1 2\n2 3\n3"
    d = qp.DiGraph()
    d.add_edge(1, 2)
    d.add_edge(2, 1)
    d.add_node(3)
    assert write(d) == "1 2\n2 1\n3"
    s = qp.Graph()
    s.add_edge("a", "b")
    assert write(s) == "str:1:a str:1:b\nstr:1:b"
    assert list(read(write(s))) == ["str:1:a", "str:1:b"]
    loop = read("a a\n")
    assert write(loop) == "str:1:a str:1:a"
    assert write(qp.Graph()) == ""
    assert write(g, comments="#", delimiter=" ", encoding="utf-8") == "1 2\n2 3\n3"


@pytest.mark.parametrize("options", [{"delimiter": ","}, {"comments": "%"}, {"encoding": "UTF-8"},
                                     {"encoding": "utf8"}, {"delimiter": "  "}])
@pytest.mark.parametrize("g", [qp.MultiGraph(), 42])
def test_option_refusal_comes_first(options, g):
    with pytest.raises(PlexanthNotImplemented,
                       match="^quorbel_plexanth currently only supports default parameters for write_adjlist$"):
        vko.write_adjlist(g, io.StringIO(), **options)


@pytest.mark.parametrize("name", ["comments", "delimiter", "encoding"])
def test_options_must_be_str(name):
    with pytest.raises(TypeError, match=name):
        vko.write_adjlist(qp.Graph(), io.StringIO(), **{name: None})


def row_rule_model(g):
    order = list(g)
    pos = {n: i for i, n in enumerate(order)}
    key = lambda n: str(n) if isinstance(n, int) else f"str:{len(n.encode())}:{n}"
    lines = []
    for n in order:
        nbrs = g[n] if not g.is_directed() else g.succ[n]
        lines.append(" ".join([key(n)] + [key(v) for v in nbrs if g.is_directed() or pos[v] >= pos[n]]))
    return "\n".join(lines)


@pytest.mark.parametrize("seed", range(5))
@pytest.mark.parametrize("cls", [qp.Graph, qp.DiGraph])
def test_writer_matches_the_row_rule(seed, cls):
    rng = random.Random(seed)
    g = cls()
    pool = list(range(8)) + ["a", "é"]
    for _ in range(rng.randint(0, 30)):
        g.add_edge(rng.choice(pool), rng.choice(pool))
    if g.number_of_nodes() > 2 and seed % 2:
        g.remove_node(next(iter(g)))
    assert write(g) == row_rule_model(g)


FUZZ_CHILD = textwrap.dedent(r"""
    import io, random, sys
    import quorbel_plexanth._vko as vko
    rng = random.Random(int(sys.argv[1]))
    base = "a b w=1;c=x%2523\n1 01 -\n# c\nb\u00a0c x=1e3\r\nc c\n" * 3
    alphabet = [" ", "\t", "\n", "\r", "#", ";", "=", "%", "%2", "a", "\u00a0", "\u2028", "-", "0"]
    for i in range(300):
        t = base[: rng.randrange(len(base) + 1)]
        if i % 2:
            t = list(t)
            for _ in range(rng.randint(1, 6)):
                t.insert(rng.randrange(len(t) + 1), rng.choice(alphabet))
            t = "".join(t)
        data = t.encode()
        if i % 7 == 0 and data:
            data = data[: rng.randrange(len(data))]  # may cut a UTF-8 sequence
        for fn in (vko.read_edgelist, vko.read_adjlist):
            for mode in ("strict", "hardened"):
                try:
                    fn(io.BytesIO(data), mode)
                except (OSError, UnicodeDecodeError):
                    pass
    print("ok")
""")


@pytest.mark.parametrize("seed", [1, 2])
def test_fuzzed_texts_give_a_graph_or_an_error(seed):
    r = subprocess.run([sys.executable, "-c", FUZZ_CHILD, str(seed)], capture_output=True, text=True, timeout=120)
    assert r.returncode == 0, r.stderr[-2000:]
    assert r.stdout.strip() == "ok"


def test_long_lines_stay_linear():
    # 10^5 neighbours on one line, a million escapes in one value
    names = " ".join(str(i) for i in range(10**5))
    g = read("hub " + names + "\n")
    assert g.number_of_edges() == 10**5 and g.degree("hub") == 10**5
    e = vko.read_edgelist(io.StringIO("a b v=" + "%25" * 10**6 + "\n"))
    assert e["a"]["b"]["v"] == "%" * 10**6
