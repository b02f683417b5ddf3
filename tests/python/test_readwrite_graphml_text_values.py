"""GraphML text values: every string a graph holds reads back as it was written,
through our own reader (which trims each text run) and through any XML reader.
White space that a reader would trim or fold is written as character references:
at a value's ends, next to an escaped character, and every carriage return."""
import io
import json
import pathlib
import random
import xml.etree.ElementTree as ET

import pytest

import quorbel_plexanth as qp
import quorbel_plexanth._vko as vko

NS = "{http://graphml.graphdrawing.org/xmlns}"

NASTY = [
    "", " ", "  ", "\t", "\n", "\r", "\r\n", "\n\r", " \t\n\r ",
    " x ", "\tx\t", "x\n", "\nx", "  lead", "trail  ", "a  b", "a\t\tb", "x\n\n\ny",
    "a & b", ">&\n>\nb&", "& ", " &", "<\t>", '" q "', "' '", "a \r b", "a\r\nb", "a\rb", "line\nbreak\ttab",
    " &amp; ", "&#32;", "é  ü ", " \u3000x\u3000 ", "\u00a0", "\U0001f600 \U0001f600 ",
]


def engine_to_file_object(g, tmp_path):
    out = io.StringIO()
    vko.write_graphml(g, out)
    return out.getvalue()


def engine_to_str_path(g, tmp_path):
    vko.write_graphml(g, str(tmp_path / "s.graphml"))
    return (tmp_path / "s.graphml").read_bytes().decode()


def engine_to_pathlib_path(g, tmp_path):
    vko.write_graphml(g, tmp_path / "p.graphml")
    return (tmp_path / "p.graphml").read_bytes().decode()


def string_writer(**options):
    def write(g, tmp_path):
        return vko.write_graphml_string_accel(g, **options)
    return write


ENGINE = [engine_to_file_object, engine_to_str_path, engine_to_pathlib_path]
WRITERS = ENGINE + [string_writer(), string_writer(prettyprint=False),
                    string_writer(infer_numeric_types=True, named_key_ids=True)]
IDS = ["file object", "str path", "pathlib path", "string writer", "not pretty", "named keys"]


def nasty_graph(cls, values, engine):
    g = cls()
    names = [f"n{i:02}" for i in range(len(values))]
    for name, s in zip(names, values):
        g.add_node(name, v=s, m={"k": s})
    for a, b, s in zip(names, names[1:] + names[:1], values):
        g.add_edge(a, b, w=s, spaced=s)
    for i, s in enumerate(values):
        g.graph[f"g{i:02}"] = s
    if engine:
        # written as the keys' default elements
        g.graph["node_default"] = {f"d{i:02}": s for i, s in enumerate(values)}
        g.graph["edge_default"] = {f"d{i:02}": s for i, s in enumerate(values)}
    return g


def stored(v):
    return json.dumps(v, separators=(",", ":"), ensure_ascii=False) if isinstance(v, dict) else v


def expected_read(g, engine, filled=False):
    """What a reader gives back; `filled`: a node or edge carries the key
    defaults it has no value for (as our reader gives them)."""
    key = {n: f"str:{len(n)}:{n}" for n in g}
    node_default = g.graph.get("node_default", {}) if engine and filled else {}
    edge_default = g.graph.get("edge_default", {}) if engine and filled else {}
    nodes = {key[n]: {**node_default, **{k: stored(v) for k, v in d.items()}} for n, d in g.nodes(data=True)}
    edges = {(key[u], key[v]): {**edge_default, **{k: stored(x) for k, x in d.items()}}
             for u, v, d in g.edges(data=True)}
    graph = {k: v for k, v in g.graph.items() if not k.endswith("_default")}
    if engine:
        graph.update(node_default=g.graph["node_default"], edge_default=g.graph["edge_default"])
    return nodes, edges, graph


def read_back(text):
    h = vko.read_graphml(io.StringIO(text))
    nodes = dict(h.nodes(data=True))
    edges = {(u, v): d for u, v, d in h.edges(data=True)}
    graph = {k: v for k, v in h.graph.items() if not (k.endswith("_default") and v == {})}
    return nodes, edges, graph


def etree_read(text):
    """The values as a conforming XML reader sees them, keyed like read_back."""
    root = ET.fromstring(text.encode())
    keys = {k.get("id"): k for k in root.iter(NS + "key")}

    def data_of(el):
        return {keys[d.get("key")].get("attr.name"): d.text or "" for d in el.findall(NS + "data")}

    graph_el = root.find(NS + "graph")
    nodes = {n.get("id"): data_of(n) for n in graph_el.findall(NS + "node")}
    edges = {(e.get("source"), e.get("target")): data_of(e) for e in graph_el.findall(NS + "edge")}
    graph = data_of(graph_el)
    for scope in ("node", "edge"):
        defaults = {k.get("attr.name"): k.find(NS + "default").text or ""
                    for k in keys.values() if k.get("for") == scope and k.find(NS + "default") is not None}
        if defaults:
            graph[f"{scope}_default"] = defaults
    return nodes, edges, graph


@pytest.mark.parametrize("cls", [qp.Graph, qp.DiGraph])
@pytest.mark.parametrize("write", WRITERS, ids=IDS)
def test_every_string_value_survives_write_then_read(tmp_path, cls, write):
    engine = write in ENGINE
    g = nasty_graph(cls, NASTY, engine)
    text = write(g, tmp_path)
    assert read_back(text) == expected_read(g, engine, filled=True)
    assert etree_read(text) == expected_read(g, engine)


@pytest.mark.parametrize("seed", range(8))
@pytest.mark.parametrize("write", [engine_to_file_object, string_writer(prettyprint=False)],
                         ids=["engine", "string writer"])
def test_random_strings_survive(tmp_path, seed, write):
    rng = random.Random(seed)
    alphabet = [" ", " ", "\t", "\n", "\r", "&", "<", ">", '"', "'", "a", "b", "é", ";", "#"]
    values = ["".join(rng.choice(alphabet) for _ in range(rng.randrange(0, 9))) for _ in range(60)]
    engine = write is engine_to_file_object
    g = nasty_graph(rng.choice([qp.Graph, qp.DiGraph]), values, engine)
    text = write(g, tmp_path)
    assert read_back(text) == expected_read(g, engine, filled=True)
    assert etree_read(text) == expected_read(g, engine)


@pytest.mark.parametrize("value, written", [
    (">&\n>\nb&", "&gt;&amp;&#10;&gt;&#10;b&amp;"),
    ("a & b", "a&#32;&amp;&#32;b"),
    (" x ", "&#32;x&#32;"),
    ("\t\n", "&#9;&#10;"),
    ("a\r\nb", "a&#13;&#10;b"),
    ("a \rb", "a&#32;&#13;b"),
    # white space inside a run of plain text stays as it is
    ("a  b\tc\nd", "a  b\tc\nd"),
    ("x <y> z", "x&#32;&lt;y&gt;&#32;z"),
    ("&#32;", "&amp;#32;"),
])
def test_written_text(value, written):
    g = qp.Graph()
    g.add_node(0, v=value)
    assert f'<data key="n0">{written}</data>' in engine_to_file_object(g, None)
    assert f'<data key="d0">{written}</data>' in vko.write_graphml_string_accel(g)
    g.graph["node_default"] = {"v": value}
    assert f"<default>{written}</default>" in engine_to_file_object(g, None)


def test_names_with_spaces_survive():
    # Attribute names and node ids are XML attribute values: written as
    # they are (escaped), read back raw.
    g = qp.Graph()
    g.add_node(" a b ", **{" k ": " v "})
    g.graph[" t "] = " x "
    for text in (engine_to_file_object(g, None), vko.write_graphml_string_accel(g)):
        h = vko.read_graphml(io.StringIO(text))
        assert dict(h.nodes(data=True)) == {"str:5: a b ": {" k ": " v "}}
        assert h.graph[" t "] == " x "


def test_path_writes_go_through_write_text(tmp_path, monkeypatch):
    # A path target is handed the whole text through pathlib's write_text,
    # once the graph is no longer borrowed.
    g = nasty_graph(qp.Graph, NASTY[:5], True)
    want = engine_to_file_object(g, None)
    calls = []
    orig = pathlib.Path.write_text

    def spy(self, data, *args, **kwargs):
        g.add_node("added while writing")
        calls.append((str(self), data, args, kwargs))
        return orig(self, data, *args, **kwargs)

    monkeypatch.setattr(pathlib.Path, "write_text", spy)
    for target in (str(tmp_path / "a"), tmp_path / "b"):
        vko.write_graphml(g, target)
        assert calls[-1] == (str(target), want, ("utf-8",), {})
        g.remove_node("added while writing")
        assert pathlib.Path(target).read_text("utf-8") == want
    assert len(calls) == 2
