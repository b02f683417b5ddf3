"""GraphML: write_graphml, read_graphml, and the XML functions' argument handling."""
import io
import json
import random
import subprocess
import sys
import textwrap
import xml.etree.ElementTree as ET
from decimal import Decimal

import pytest

import quorbel_plexanth as qp
import quorbel_plexanth._vko as vko

HEAD = ('<graphml xmlns="http://graphml.graphdrawing.org/xmlns" '
        'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" '
        'xsi:schemaLocation="http://graphml.graphdrawing.org/xmlns '
        'http://graphml.graphdrawing.org/xmlns/1.0/graphml.xsd">')
DECL = '<?xml version="1.0" encoding="UTF-8"?>'
NS = "{http://graphml.graphdrawing.org/xmlns}"


@pytest.fixture(autouse=True)
def restore_modes():
    yield
    vko.set_thread_compatibility_mode(None)
    vko.set_compatibility_mode("strict")


def write(g):
    out = io.StringIO()
    assert vko.write_graphml(g, out) is None
    return out.getvalue()


def read(text, mode=None):
    return vko.read_graphml(io.StringIO(text), mode)


def doc(body, edgedefault="undirected", keys=""):
    return (f'<?xml version="1.0"?><graphml>{keys}'
            f'<graph edgedefault="{edgedefault}">{body}</graph></graphml>')


def example_graph(cls=qp.Graph):
    g = cls()
    g.add_node("a", color="red")
    g.add_node("b")
    g.add_edge("a", "b", weight=1.5)
    g.graph["name"] = "G1"
    g.graph["node_default"] = {"color": "blue"}
    return g


EXAMPLE_LINES = [
    DECL,
    HEAD,
    '  <key id="g0" for="graph" attr.name="name" attr.type="string"/>',
    '  <key id="n1" for="node" attr.name="color" attr.type="string">',
    '    <default>blue</default>',
    '  </key>',
    '  <key id="e2" for="edge" attr.name="weight" attr.type="double"/>',
    '  <graph id="G" edgedefault="undirected">',
    '    <data key="g0">G1</data>',
    '    <node id="str:1:a">',
    '      <data key="n1">red</data>',
    '    </node>',
    '    <node id="str:1:b"/>',
    '    <edge source="str:1:a" target="str:1:b">',
    '      <data key="e2">1.5</data>',
    '    </edge>',
    '  </graph>',
    '</graphml>',
]


# ---------------------------------------------------------------- writing

def test_write_example_lines_both_directions():
    assert write(example_graph()) == "\n".join(EXAMPLE_LINES)
    directed = list(EXAMPLE_LINES)
    directed[7] = '  <graph id="G" edgedefault="directed">'
    assert write(example_graph(qp.DiGraph)) == "\n".join(directed)


def test_write_empty_graph_is_five_lines():
    assert write(qp.Graph()).split("\n") == [
        DECL, HEAD, '  <graph id="G" edgedefault="undirected">', "  </graph>", "</graphml>"]


def key_lines(text):
    return [line.strip() for line in text.split("\n") if line.strip().startswith("<key")]


@pytest.mark.parametrize("build, keys", [
    # one counter across scopes
    (lambda g: (g.graph.update(a=1, b="x"), g.add_node(0, c=True)),
     ['<key id="g0" for="graph" attr.name="a" attr.type="int"/>',
      '<key id="g1" for="graph" attr.name="b" attr.type="string"/>',
      '<key id="n2" for="node" attr.name="c" attr.type="boolean"/>']),
    # one name with two types: the Int key (with the default) before the String key
    (lambda g: (g.add_node(0, color="red"), g.graph.update(node_default={"color": 3})),
     ['<key id="n0" for="node" attr.name="color" attr.type="int">',
      '<key id="n1" for="node" attr.name="color" attr.type="string"/>']),
    # four types of one name, in type order
    (lambda g: [g.add_node(i, x=v) for i, v in enumerate(["s", 2.5, 1, True])],
     ['<key id="n0" for="node" attr.name="x" attr.type="boolean"/>',
      '<key id="n1" for="node" attr.name="x" attr.type="int"/>',
      '<key id="n2" for="node" attr.name="x" attr.type="double"/>',
      '<key id="n3" for="node" attr.name="x" attr.type="string"/>']),
    # defaults nobody uses still give keys; node_default/edge_default are never graph keys
    (lambda g: g.graph.update(edge_default={"w": 0.5}, node_default={}),
     ['<key id="e0" for="edge" attr.name="w" attr.type="double">']),
    # a graph dict key that is not a str is written through str()
    (lambda g: g.graph.update({1: "one"}),
     ['<key id="g0" for="graph" attr.name="1" attr.type="string"/>']),
])
def test_write_keys(build, keys):
    g = qp.Graph()
    build(g)
    assert key_lines(write(g)) == keys


def test_write_data_points_to_the_key_of_its_type():
    g = qp.Graph()
    for i, v in enumerate(["s", 2.5, 1, True, 1.0, False]):
        g.add_node(i, x=v)
    lines = [line.strip() for line in write(g).split("\n") if "<data" in line]
    assert lines == ['<data key="n3">s</data>', '<data key="n2">2.5</data>', '<data key="n1">1</data>',
                     '<data key="n0">true</data>', '<data key="n2">1</data>', '<data key="n0">false</data>']


@pytest.mark.parametrize("value, text", [
    ({"a": 1, "b": "x"}, '{&quot;a&quot;:1,&quot;b&quot;:&quot;x&quot;}'),
    ('a&b<c>"d\'e', "a&amp;b&lt;c&gt;&quot;d&apos;e"),
    ("line\nbreak\ttab", "line\nbreak\ttab"),
    ("", ""),
    (1e21, "1000000000000000000000"),
    (1e-7, "0.0000001"),
    (-0.0, "-0"),
    (float("inf"), "inf"),
    (-(2 ** 63), "-9223372036854775808"),
])
def test_write_value_texts(value, text):
    g = qp.Graph()
    g.add_node(0, v=value)
    assert f'<data key="n0">{text}</data>' in write(g)


def test_write_names_escaped_self_loop_and_directed_order():
    g = qp.DiGraph()
    g.add_edge('a&"<', 'a&"<')
    g.add_edge(2, 1)
    g.add_edge(1, 2)
    text = write(g)
    assert '<node id="str:4:a&amp;&quot;&lt;"/>' in text
    assert '<edge source="str:4:a&amp;&quot;&lt;" target="str:4:a&amp;&quot;&lt;"/>' in text
    assert text.index('<edge source="2" target="1"/>') < text.index('<edge source="1" target="2"/>')


def test_write_non_map_default_is_skipped_even_under_strict_process_mode():
    vko.set_compatibility_mode("strict")
    g = qp.Graph()
    g.add_node(0, color="red")
    g.graph["node_default"] = 5
    g.graph["edge_default"] = "x"
    text = write(g)
    assert key_lines(text) == ['<key id="n0" for="node" attr.name="color" attr.type="string"/>']
    assert "node_default" not in text and "edge_default" not in text


def test_write_sees_attribute_edits_made_from_python():
    g = qp.Graph()
    g.add_edge(0, 1, w=1)
    g.nodes[0]["c"] = "x"
    g[0][1]["w"] = 2
    g.edges[0, 1]["z"] = True
    text = write(g)
    assert '<data key="n0">x</data>' in text
    assert '<data key="e1">2</data>' in text and '<data key="e2">true</data>' in text


@pytest.mark.parametrize("fn, args, name", [
    (vko.write_graphml, lambda g, t: (g, t), "write_graphml"),
    (vko.write_gexf, lambda g, t: (g, t), "write_gexf"),
    (vko.write_gexf_string_accel, lambda g, t: (g,), "write_gexf"),
])
@pytest.mark.parametrize("cls", [qp.MultiGraph, qp.MultiDiGraph])
def test_writers_refuse_multigraphs_and_leave_the_target(fn, args, name, cls, tmp_path):
    target = tmp_path / "out.xml"
    target.write_text("before")
    g = cls()
    g.add_edge(0, 1)
    with pytest.raises(TypeError, match=f"^{name} does not support MultiGraph or MultiDiGraph "
                                        "without losing parallel edges$"):
        fn(*args(g, str(target)))
    assert target.read_text() == "before"


@pytest.mark.parametrize("fn", [vko.write_graphml, vko.write_gexf])
def test_writers_refuse_non_graphs(fn):
    with pytest.raises(TypeError, match="^expected Graph, DiGraph, MultiGraph, or MultiDiGraph$"):
        fn({}, io.StringIO())


def test_write_graphml_to_path_and_bytes_target(tmp_path):
    g = example_graph()
    path = tmp_path / "g.graphml"
    vko.write_graphml(g, path)
    assert path.read_text() == "\n".join(EXAMPLE_LINES)
    buf = io.BytesIO()
    vko.write_graphml(g, buf)
    assert buf.getvalue().decode() == "\n".join(EXAMPLE_LINES)


def test_gexf_functions_fail_closed_until_gexf_exists():
    g = qp.Graph()
    g.add_edge(0, 1)
    target = io.StringIO()
    for call in (lambda: vko.write_gexf(g, target), lambda: vko.write_gexf_string_accel(g)):
        with pytest.raises(OSError, match="^readwrite `write_gexf` failed closed: "):
            call()
    assert target.getvalue() == ""
    with pytest.raises(OSError, match="^readwrite `read_gexf` failed closed: "):
        vko.read_gexf(io.StringIO("<gexf/>"))


# ---------------------------------------------------------------- oracles

def as_str(v):
    """The text the writer gives a value."""
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, float):
        text = format(Decimal(repr(v)), "f")  # shortest digits, never an exponent
        return text.rstrip("0").rstrip(".") if "." in text else text
    if isinstance(v, dict):
        return json.dumps(v, separators=(",", ":"))
    return str(v)


def canonical(n):
    return n if isinstance(n, int) else f"str:{len(n.encode())}:{n}"


NAMES = ["a", "b&c", "<x>", 'q"', "it's", "t t", "ü"]
STRS = ["", "plain", "a&b", "<tag>", "multi\nline", "quote\"'", "é"]


def random_value(rng):
    kind = rng.randrange(5)
    if kind == 0:
        return rng.random() < 0.5
    if kind == 1:
        return rng.randrange(-10 ** 12, 10 ** 12)
    if kind == 2:
        return rng.choice([0.5, -2.25, 1.0, 3.0e-5, 123456.75, rng.random()])
    if kind == 3:
        return rng.choice(STRS)
    return {"k": rng.randrange(5)}


def random_graph(seed, cls):
    rng = random.Random(seed)
    g = cls()
    nodes = [rng.choice([rng.randrange(30), rng.choice(NAMES) + str(rng.randrange(5))]) for _ in range(12)]
    for n in nodes:
        g.add_node(n, **{rng.choice("xyz"): random_value(rng) for _ in range(rng.randrange(3))})
    for _ in range(20):
        u, v = rng.choice(nodes), rng.choice(nodes)
        g.add_edge(u, v, **{rng.choice("wq"): random_value(rng) for _ in range(rng.randrange(3))})
    g.graph["title"] = rng.choice(STRS)
    return g


@pytest.mark.parametrize("seed", range(6))
@pytest.mark.parametrize("cls", [qp.Graph, qp.DiGraph])
def test_elementtree_sees_what_was_written(seed, cls):
    g = random_graph(seed, cls)
    root = ET.fromstring(write(g))
    keys = {k.get("id"): k for k in root.iter(NS + "key")}
    graph = root.find(NS + "graph")
    assert graph.get("edgedefault") == ("directed" if cls is qp.DiGraph else "undirected")

    def data_of(el):
        return {keys[d.get("key")].get("attr.name"): d.text or "" for d in el.findall(NS + "data")}

    nodes = graph.findall(NS + "node")
    assert [n.get("id") for n in nodes] == [str(canonical(n)) for n in g]
    for el, (n, attrs) in zip(nodes, g.nodes(data=True)):
        assert data_of(el) == {k: as_str(v) for k, v in attrs.items()}
    edges = graph.findall(NS + "edge")
    assert [(e.get("source"), e.get("target")) for e in edges] == [
        (str(canonical(u)), str(canonical(v))) for u, v in g.edges()]
    for el, (_, _, attrs) in zip(edges, g.edges(data=True)):
        assert data_of(el) == {k: as_str(v) for k, v in attrs.items()}
    assert data_of(graph) == {"title": g.graph["title"]}


def stored(v):
    """What a value reads back as: maps as their JSON text, strings trimmed."""
    if isinstance(v, dict):
        return as_str(v)
    if isinstance(v, str):
        return v.strip()
    return v


@pytest.mark.parametrize("seed", range(6))
@pytest.mark.parametrize("cls", [qp.Graph, qp.DiGraph])
def test_write_read_round_trip(seed, cls):
    g = random_graph(seed, cls)
    h = read(write(g))
    assert type(h) is cls
    assert list(h) == [str(canonical(n)) for n in g]
    assert [(n, d) for n, d in h.nodes(data=True)] == [
        (str(canonical(n)), {k: stored(v) for k, v in d.items()}) for n, d in g.nodes(data=True)]
    assert list(h.edges(data=True)) == [
        (str(canonical(u)), str(canonical(v)), {k: stored(v) for k, v in d.items()})
        for u, v, d in g.edges(data=True)]
    assert h.graph == {"title": g.graph["title"].strip(), "node_default": {}, "edge_default": {}}


def test_integer_nodes_come_back_as_str():
    g = qp.Graph()
    g.add_edge(0, 1)
    h = read(write(g))
    assert list(h) == ["0", "1"] and all(type(n) is str for n in h)
    assert list(h.edges()) == [("0", "1")]
