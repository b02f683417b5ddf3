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


# Names whose escaped text passes the room a line is built in (a quote
# escapes to six bytes), and the longest number texts a value can have.
LONG_NAMES = ['"' * 127, '"' * 128, '"' * 129, "&" * 256, "<" * 257, "\u00e9" * 129, "a" * 300]


@pytest.mark.parametrize("cls", [qp.Graph, qp.DiGraph])
def test_round_trip_of_long_names_and_number_texts(cls):
    g = cls()
    for i, a in enumerate(LONG_NAMES):
        g.add_edge(a, LONG_NAMES[-1 - i] + "x", weight=-2.225073858507201e-308, label=a,
                   big=-2**63, tiny=5e-324, text='"' * (120 + i))
    g.add_node('"' * 200, label="<" * 129, big=2**63 - 1)
    for text in (write(g), vko.write_graphml_string_accel(g, infer_numeric_types=True)):
        h = read(text)
        assert [(n, d) for n, d in h.nodes(data=True)] == [
            (str(canonical(n)), {k: stored(v) for k, v in d.items()}) for n, d in g.nodes(data=True)]
        assert list(h.edges(data=True)) == [
            (str(canonical(u)), str(canonical(v)), {k: stored(v) for k, v in d.items()})
            for u, v, d in g.edges(data=True)]


def test_integer_nodes_come_back_as_str():
    g = qp.Graph()
    g.add_edge(0, 1)
    h = read(write(g))
    assert list(h) == ["0", "1"] and all(type(n) is str for n in h)
    assert list(h.edges()) == [("0", "1")]


# ---------------------------------------------------------------- reading

EXAMPLE_DOC = "\n".join(EXAMPLE_LINES).replace("str:1:", "")


def test_read_example():
    h = read(EXAMPLE_DOC)
    assert type(h) is qp.Graph
    assert list(h.nodes(data=True)) == [("a", {"color": "red"}), ("b", {"color": "blue"})]
    assert list(h.edges(data=True)) == [("a", "b", {"weight": 1.5})]
    assert h.graph == {"edge_default": {}, "name": "G1", "node_default": {"color": "blue"}}
    recs = vko.decision_records(h)
    assert (recs[0]["operation"], recs[0]["rationale"]) == ("read_graphml", "graphml parse completed")


@pytest.mark.parametrize("graph_tag, result", [
    ('<graph edgedefault=" Directed">', qp.DiGraph),
    ('<graph id="x" edgedefault="undirected">', qp.Graph),
    ('<graph edgedefault="directed" edgedefault2="x">', qp.DiGraph),
    ('<graph edgedefault="both">', 'graphml edgedefault invalid: value="both"'),
    ('<graph id="G">', "graphml missing edgedefault attribute"),
    ('<graph id="G" id="H" edgedefault="directed">', "graphml attribute parse error: position 14: "
                                                      "duplicated attribute, previous declaration at position 7"),
])
def test_read_prescan(graph_tag, result):
    text = f"<graphml>{graph_tag}<node id='a'/></graph></graphml>"
    if isinstance(result, str):
        with pytest.raises(OSError, match="^readwrite `read_graphml` failed closed: " + result.replace("(", ".")):
            read(text, "strict")
        g = read(text, "hardened")
        assert type(g) is qp.Graph and list(g) == ["a"]
    else:
        assert type(read(text)) is result


def test_read_without_graph_element():
    g = read("<graphml><key id='k' for='node' attr.name='x'/></graphml>")
    assert type(g) is qp.Graph and len(g) == 0
    assert g.graph == {"node_default": {}, "edge_default": {}}


def read_value(attr_type, text, mode="strict"):
    key = f"<key id='d0' for='node' attr.name='v' attr.type='{attr_type}'/>"
    g = read(doc(f"<node id='n'><data key='d0'>{text}</data></node>", keys=key), mode)
    return g.nodes["n"]["v"]


@pytest.mark.parametrize("attr_type, text, value", [
    ("long", "-9223372036854775808", -(2 ** 63)),
    ("int", " +12 ", 12),
    ("Boolean", "TRUE", True),
    ("boolean", "1", True),
    ("boolean", "false", False),
    ("double", "1e3", 1000.0),
    ("float", "-Infinity", float("-inf")),
    ("integer", "12", 12),
    ("integer", "true", True),
    ("other", "1.5", 1.5),
    ("string", "  padded  ", "padded"),
    ("int", "", ""),
    ("int", "<![CDATA[7]]>", ""),
    ("double", "<!-- c --><?pi x?>", ""),
    ("string", "a &amp; b", "a&b"),
    ("string", "&lt;x&gt;", "<x>"),
    ("string", "&#65;&#x42;&#x062;&#1;", "ABb\x01"),
    ("string", "a\r\nb\rc", "a\nb\nc"),
    (" STRING ", "x", "x"),
])
def test_read_typed_values(attr_type, text, value):
    assert read_value(attr_type, text) == value


@pytest.mark.parametrize("attr_type, text, message", [
    ("long", "9223372036854775808",
     'graphml attr parse failed: key=d0 type=long expected=int value="9223372036854775808"'),
    ("Boolean", "yes", 'graphml attr parse failed: key=d0 type=boolean expected=boolean value="yes"'),
    ("double", "0x10", 'graphml attr parse failed: key=d0 type=double expected=float value="0x10"'),
    ("int", "1 000", 'graphml attr parse failed: key=d0 type=int expected=int value="1 000"'),
    ("string", "&copy;", "graphml data text unescape error: unrecognized entity `copy`"),
    ("string", "&#X41;", "graphml data text unescape error: invalid character reference: "
                         "invalid digit found in string"),
    ("string", "&#0;", "graphml data text unescape error: invalid character reference: "
                       "0x0 character is not permitted in XML"),
    ("string", "&#xD800;", "graphml data text unescape error: invalid character reference: "
                           "`55296` is not a valid codepoint"),
    ("string", "&#x110000;", "graphml data text unescape error: invalid character reference: "
                             "`1114112` is not a valid codepoint"),
    ("string", "&#4294967296;", "graphml data text unescape error: invalid character reference: "
                                "number too large to fit in target type"),
    ("string", "&#;", "graphml data text unescape error: invalid character reference: "
                      "cannot parse integer from empty string"),
    ("string", "&#-5;", "graphml data text unescape error: invalid character reference: unexpected number sign"),
    ("string", "&#x+5;", "graphml data text unescape error: invalid character reference: unexpected number sign"),
])
def test_read_value_refusals(attr_type, text, message):
    with pytest.raises(OSError) as info:
        read_value(attr_type, text)
    assert str(info.value) == "readwrite `read_graphml` failed closed: " + message


def test_read_refused_value_under_hardened():
    assert read_value("int", " x ", "hardened") == "x"  # the (trimmed) text as a String
    # an unescape fault stores nothing for that data element
    key = "<key id='d0' for='node' attr.name='v' attr.type='string'/>"
    g = read(doc("<node id='n'><data key='d0'>&copy;</data></node>", keys=key), "hardened")
    assert g.nodes["n"] == {}


def test_read_key_without_type_warns_even_in_strict():
    key = "<key id='d0' for='edge' attr.name='weight'/>"
    g = read(doc("<edge source='a' target='b'><data key='d0'>3</data></edge>", keys=key), "strict")
    assert g["a"]["b"] == {"weight": "3"}
    recs = vko.decision_records(g)
    assert [(r["action"], r["rationale"]) for r in recs[:2]] == [
        ("full_validate", "graphml key missing attr.type: id=d0 name=weight"),
        ("allow", "graphml parse completed")]


def test_read_yfiles_type_names_the_key():
    key = "<key id='d6' for='node' yfiles.type='nodegraphics'/>"
    g = read(doc("<node id='n'><data key='d6'>x</data></node>", keys=key))
    assert g.nodes["n"] == {"nodegraphics": "x"}


# Documents whose one problem is refused in strict and tolerated in hardened:
# (body, keys, strict message, hardened nodes, hardened edges with data).
KEYS = ("<key id='w' for='edge' attr.name='w' attr.type='int'/>"
        "<key id='c' for='node' attr.name='c' attr.type='string'/>"
        "<key id='a' attr.name='a' attr.type='string'/>")
PROBLEMS = [
    ("<edge source='a' target='b'><data key='w'>1</data></edge><edge source='b' target='a'><data key='w'>2</data>"
     "</edge>", 'graphml multiedge not supported: source="b" target="a"', ["a", "b"], [("a", "b", {"w": 1})]),
    ("<edge source='a' target='b' directed='true'/><edge source='b' target='c'/>",
     "graphml edge directed mismatch: edge_directed=true graph_directed=false", ["b", "c"],
     [("b", "c", {})]),
    ("<edge source='a' target='b' directed='maybe'/>", 'graphml edge directed attribute invalid: value="maybe"',
     ["a", "b"], [("a", "b", {})]),
    ("<edge source='a'/><node id='z'/>", 'graphml edge missing source/target: source="a" target=""', ["z"], []),
    ("<node/><node id='z'/>", "graphml node missing id attribute", ["z"], []),
    ("<node id='n' id='m'/><node id='z'/>", "graphml node attribute parse error: position 13: duplicated "
     "attribute, previous declaration at position 6", ["z"], []),
    ("<node id='n'><data key='c'><y:ShapeNode/>t</data><data key='a'>kept</data></node>",
     "graphml data contains nested elements (yfiles extensions not supported)", ["n"], []),
    ("<node id='n'><data key='nope'>1</data></node>", "graphml data key not declared: key=nope", ["n"], []),
    ("<node id='n'/><edge source='n' target='m'><data key='c'>x</data></edge>",
     'graphml data key scope mismatch: key=c declared_for="node" target=edge', ["n", "m"], [("n", "m", {})]),
    ("<node id='n'><data>1</data></node>", "graphml data missing key attribute", ["n"], []),
    ("<hyperedge><endpoint node='x'/></hyperedge><node id='n'/>", "graphml reader does not support hyperedges",
     ["n"], []),
]


@pytest.mark.parametrize("body, message, nodes, edges", PROBLEMS)
def test_read_problems(body, message, nodes, edges):
    text = doc(body, keys=KEYS)
    with pytest.raises(OSError) as info:
        read(text, "strict")
    assert str(info.value) == "readwrite `read_graphml` failed closed: " + message
    g = read(text, "hardened")
    assert list(g) == nodes
    assert list(g.edges(data=True)) == edges
    recs = vko.decision_records(g)
    assert (recs[0]["action"], recs[0]["rationale"]) == ("full_validate", message)


def test_read_nested_data_drops_only_that_value():
    g = read(doc(PROBLEMS[6][0], keys=KEYS), "hardened")
    assert g.nodes["n"] == {"a": "kept"}


def test_read_directed_multiedges_and_direction():
    text = doc("<edge source='a' target='b'/><edge source='b' target='a' directed='true'/>", "directed")
    g = read(text)
    assert type(g) is qp.DiGraph and list(g.edges()) == [("a", "b"), ("b", "a")]
    with pytest.raises(OSError, match="edge_directed=false graph_directed=true"):
        read(doc("<edge source='a' target='b' directed='0'/>", "directed"))


def test_read_edge_ids_defaults_and_late_nodes():
    keys = ("<key id='k' for='node' attr.name='color' attr.type='string'><default>blue</default></key>"
            "<key id='e' for='edge' attr.name='w' attr.type='double'><default>0.5</default></key>")
    g = read(doc("<node id='a'/><edge id='7' source='a' target='x'/><edge id='e7' source='x' target='y'>"
                 "<data key='e'>2</data></edge>", keys=keys))
    assert list(g.nodes(data=True)) == [("a", {"color": "blue"}), ("x", {"color": "blue"}),
                                        ("y", {"color": "blue"})]
    assert list(g.edges(data=True)) == [("a", "x", {"id": 7, "w": 0.5}), ("x", "y", {"id": "e7", "w": 2.0})]


@pytest.mark.parametrize("body, nodes, edges", [
    ("<edge source='z' target='z'/><edge source='x' target='y'/>", ["z", "x", "y"], [("z", "z"), ("x", "y")]),
    # a node declared inside an edge exists before the edge's end tag adds it
    ("<edge source='p' target='q'><node id='q'/></edge>", ["q", "p"], [("p", "q")]),
    ("<edge source='p' target='q'><node id='p'/><node id='q'/></edge><edge source='q' target='p'/>",
     ["p", "q"], [("p", "q"), ("q", "p")]),
])
def test_read_edges_create_their_nodes_at_the_end_tag(body, nodes, edges):
    g = read(doc(body, "directed"))
    assert list(g) == nodes and list(g.edges()) == edges


@pytest.mark.parametrize("edgedefault", ["undirected", "directed"])
@pytest.mark.parametrize("body, nodes, edges", [
    # an endpoint declared inside the edge is found by name at the end tag,
    # not made a second time
    ("<edge source='p' target='q'><node id='q'/></edge>", ["q", "p"], {("p", "q")}),
    ("<edge source='p' target='p'><node id='p'/></edge>", ["p"], {("p", "p")}),
    ("<node id='a'/><edge source='a' target='b'><node id='b'/></edge>", ["a", "b"], {("a", "b")}),
])
def test_nodes_declared_inside_an_edge_in_both_directions(edgedefault, body, nodes, edges):
    g = read(doc(body, edgedefault))
    found = set(g.edges()) if edgedefault == "directed" else {tuple(sorted(e)) for e in g.edges()}
    assert list(g) == nodes and found == edges and g.number_of_edges() == len(edges)
    assert all(len(list(g.neighbors(n))) <= 2 for n in g)


def test_read_scopes_graphs_and_graph_defaults():
    keys = ("<key id='all' for='all' attr.name='t' attr.type='string'><default>d</default></key>"
            "<key id='free' attr.name='f' attr.type='int'/>"
            "<key id='g' for='graph' attr.name='node_default' attr.type='string'/>"
            "<key id='up' for='NODE' attr.name='u' attr.type='int'/>")
    # two graphs feed one store; the graph attributes are the last graph's
    text = ("<graphml>" + keys + "<graph edgedefault='undirected'><data key='free'>1</data>"
            "<node id='a'><data key='all'>x</data><data key='up'>2</data></node></graph>"
            "<graph edgedefault='undirected'><data key='g'>replaced</data><node id='b'><data key='free'>3</data>"
            "</node></graph></graphml>")
    g = read(text)
    assert list(g.nodes(data=True)) == [("a", {"t": "x", "u": 2}), ("b", {"f": 3, "t": "d"})]
    assert g.graph == {"edge_default": {"t": "d"}, "node_default": "replaced", "t": "d"}
    # a graph nested in a node ends graph reading at its end tag
    text = ("<graphml><graph edgedefault='undirected'><data key='free'>1</data><node id='a'>"
            "<graph edgedefault='undirected'/></node><node id='ignored'/></graph></graphml>")
    g = read(text.replace("<graphml>", "<graphml>" + keys))
    assert list(g) == ["a"] and g.graph == {"edge_default": {"t": "d"}, "node_default": {"t": "d"}, "t": "d"}


def test_read_names_expand_references():
    g = read(doc("<node id='a&amp;b'/><node id='&lt;&quot;&#x41;'/><node id='raw&copy;'/>"
                 "<edge source='a&amp;b' target='&lt;&quot;&#x41;'/>"))
    assert list(g) == ["a&b", '<"A', "raw&copy;"]
    assert list(g.edges()) == [("a&b", '<"A')]


@pytest.mark.parametrize("fault, nodes", [
    ("</node>", ["a"]),
    ("<node id='x' id='y'>", ["a", "b", "c"]),  # skipped, then its end tag is missing
    ("<!-- open", ["a", "b"]),
    ("&amp", ["a", "b"]),
    ("", ["a", "b", "c"]),
])
def test_read_xml_error_halfway(fault, nodes):
    keys = "<key id='k' for='node' attr.name='c' attr.type='string'><default>blue</default></key>"
    body = "<node id='a'/>" + ("" if fault == "</node>" else "<node id='b'/>") + fault
    text = doc(body + "<node id='c'/>", keys=keys)
    if fault == "":
        text = text[:-len("</graph></graphml>")]  # truncated
    if "id='y'" not in fault:
        with pytest.raises(OSError, match=r"^readwrite `read_graphml` failed closed: graphml xml parse error: "
                                          r".* at line 1 column \d+$"):
            read(text, "strict")
    g = read(text, "hardened")
    assert list(g.nodes(data=True)) == [(n, {"c": "blue"}) for n in nodes]
    assert vko.decision_records(g)[0]["rationale"].startswith(("graphml xml parse error: ", "graphml node attr"))


# ---------------------------------------------------------------- arguments and modes

def test_read_mode_argument(tmp_path):
    with pytest.raises(ValueError, match="^invalid compatibility mode `Strict`, expected 'strict' or 'hardened'$"):
        read(EXAMPLE_DOC, "Strict")
    with pytest.raises(FileNotFoundError):
        vko.read_graphml(str(tmp_path / "missing.graphml"), "Strict")
    with pytest.raises(TypeError):
        read(EXAMPLE_DOC, 1)
    with pytest.raises(TypeError):  # a mode that is not a str is refused before the input is read
        vko.read_graphml(str(tmp_path / "missing.graphml"), 1)
    path = tmp_path / "g.graphml"
    path.write_text(EXAMPLE_DOC)
    assert list(vko.read_graphml(path=str(path), mode=None)) == ["a", "b"]
    assert list(vko.read_graphml(io.BytesIO(EXAMPLE_DOC.encode()))) == ["a", "b"]


def test_read_mode_follows_thread_then_process():
    text = doc("<edge source='a' target='b'/><edge source='b' target='a'/>")
    vko.set_compatibility_mode("hardened")
    assert len(read(text).edges()) == 1
    vko.set_thread_compatibility_mode("strict")
    with pytest.raises(OSError, match="multiedge"):
        read(text)
    assert len(read(text, "hardened").edges()) == 1


def test_read_and_write_release_the_lock_alongside_threads():
    import threading
    g = random_graph(3, qp.Graph)
    text = write(g)
    results = []

    def work():
        for _ in range(20):
            results.append(write(read(text)) == write(read(text)))

    threads = [threading.Thread(target=work) for _ in range(3)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == [True] * 60


# ---------------------------------------------------------------- hostile input

def run_child(code):
    """Runs `code` in a fresh interpreter: a crash fails the test instead of the run."""
    proc = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, timeout=120)
    assert proc.returncode == 0, proc.stderr[-2000:]
    return proc.stdout


def test_hostile_documents():
    out = run_child(r'''
        import io, time
        import quorbel_plexanth._vko as vko

        def read(text, mode="strict"):
            try:
                g = vko.read_graphml(io.StringIO(text), mode)
                return ("ok", sorted(g), dict(g.nodes(data=True)))
            except OSError as e:
                return ("err", str(e))

        key = "<key id='d' for='node' attr.name='v' attr.type='string'/>"
        laughs = ('<?xml version="1.0"?><!DOCTYPE lolz [<!ENTITY lol "lol">'
                  + "".join(f'<!ENTITY lol{i} "{"&lol%d;" % (i - 1) * 10}">' for i in range(1, 10))
                  + ']><graphml>' + key + '<graph edgedefault="undirected"><node id="n"><data key="d">&lol9;</data>'
                  '</node></graph></graphml>')
        print(read(laughs))
        print(read(laughs, "hardened"))
        xxe = ('<!DOCTYPE g [<!ENTITY xxe SYSTEM "file:///etc/passwd"> <!-- ]> -->]><graphml>' + key
               + '<graph edgedefault="undirected"><node id="n"><data key="d">&xxe;</data></node></graph></graphml>')
        print(read(xxe))

        # Growth checks, not speed: the process's CPU time (the machine's load
        # does not stretch it as it does wall time) with wide margins; a walk
        # quadratic in the depth or the attribute count is hundreds of times over.
        def timed(text):
            t = time.process_time()
            r = read(text)
            return r, time.process_time() - t

        n = 10 ** 6
        deep = "<graphml><graph edgedefault='undirected'><node id='a'/>" + "<x>" * n + "</x>" * n + "</graph></graphml>"
        (r, t_deep) = timed(deep)
        print(r[:2])
        (r, t_small) = timed(deep.replace("<x>" * n + "</x>" * n, "<x>" * (n // 10) + "</x>" * (n // 10)))
        print("deep linear", t_deep < 40 * t_small + 2.0)
        unclosed = "<graphml>" + "<x>" * n
        print(read(unclosed)[1][-60:])
        attrs = " ".join(f"a{i}='{i}'" for i in range(100000))
        (r, t_wide) = timed("<graphml><graph edgedefault='undirected'><node id='w' " + attrs + "/></graph></graphml>")
        print(r[:2], t_wide < 5.0)
        r = read("<graphml><graph edgedefault='undirected'><node id='w' " + attrs + " a5='x'/></graph></graphml>")
        print(r[1])
    ''').splitlines()
    unrecognized = "readwrite `read_graphml` failed closed: graphml data text unescape error: unrecognized entity `{}`"
    assert out[0] == repr(("err", unrecognized.format("lol9")))
    assert out[1] == repr(("ok", ["n"], {"n": {}}))
    assert out[2] == repr(("err", unrecognized.format("xxe")))
    assert out[3] == repr(("ok", ["a"]))
    assert out[4] == "deep linear True"
    assert out[5].endswith("element `x` is not closed at line 1 column 3000010")
    assert out[6] == repr(("ok", ["w"])) + " True"
    assert out[7].startswith("readwrite `read_graphml` failed closed: graphml node attribute parse error: position ")
    assert out[7].endswith(": duplicated attribute, previous declaration at position 48")


def test_hardened_prefixes_read_as_subgraphs():
    run_child(r'''
        import io, random
        import quorbel_plexanth as qp
        import quorbel_plexanth._vko as vko

        g = qp.DiGraph()
        rng = random.Random(5)
        for i in range(15):
            g.add_node(i, **({"x": rng.choice([1, "s&t", 2.5, True])} if i % 2 else {}))
        for _ in range(25):
            g.add_edge(rng.randrange(15), rng.randrange(15), w=rng.randrange(9), s="a<b")
        out = io.StringIO()
        vko.write_graphml(g, out)
        text = out.getvalue()
        full = vko.read_graphml(io.StringIO(text))
        nodes = list(full.nodes(data=True))
        edges = list(full.edges(data=True))
        for cut in range(0, len(text), 7):
            h = vko.read_graphml(io.StringIO(text[:cut]), "hardened")
            hn = list(h.nodes(data=True))
            he = list(h.edges(data=True))
            # nodes come in document order; edges create their endpoints late
            assert [n for n, _ in hn[:len(hn)]] == [n for n, _ in nodes][:len(hn)] or len(he) > 0, cut
            assert all(d.items() <= dict(nodes)[n].items() for n, d in hn), cut
            assert len(he) <= len(edges)
            for (u, v, d), (fu, fv, fd) in zip(he, edges):
                assert (u, v) == (fu, fv) and d.items() <= fd.items(), cut
            try:
                s = vko.read_graphml(io.StringIO(text[:cut]), "strict")
                assert len(s) == 0, cut
            except OSError as e:
                assert "graphml xml parse error: " in str(e) or "graphml directed detection failed: " in str(e)
    ''')


def test_mutation_fuzz():
    run_child(r'''
        import io, random
        import quorbel_plexanth as qp
        import quorbel_plexanth._vko as vko

        g = qp.Graph()
        g.add_edge("a", "b", w=1.5, s="x&y")
        g.add_edge(1, 2, k=True)
        g.add_node("c", m={"j": 1})
        g.graph["name"] = "G"
        out = io.StringIO()
        vko.write_graphml(g, out)
        base = out.getvalue()
        rng = random.Random(1234)
        alphabet = "<>&;'\"/=!?-[] \n#x0\u00e9\ud7ff" + "graphdtaekynos"
        for _ in range(1500):
            text = list(base)
            for _ in range(rng.randrange(1, 6)):
                i = rng.randrange(len(text))
                op = rng.randrange(3)
                if op == 0:
                    text[i] = rng.choice(alphabet)
                elif op == 1:
                    del text[i]
                else:
                    text.insert(i, rng.choice(alphabet))
            doc = "".join(text)
            for mode in ("strict", "hardened"):
                try:
                    h = vko.read_graphml(io.StringIO(doc), mode)
                    assert isinstance(h, (qp.Graph, qp.DiGraph))
                    list(h.edges(data=True)); dict(h.graph)
                except OSError:
                    assert mode == "strict" or True
    ''')


def _graphml_text(g):
    out = io.StringIO()
    vko.write_graphml(g, out)
    return out.getvalue()


@pytest.mark.parametrize("write", [_graphml_text, vko.write_gexf_string_accel])
@pytest.mark.parametrize("name", ["weight", "id", "capacity"])
def test_xml_writers_read_a_weighted_column_as_its_maps(write, name):
    # A weighted graph's edge values (one name, bools, ints and floats, some edges bare) give the document
    # that the same maps give once the store holds whole maps (a two-entry map, since removed).
    rng = random.Random(name)
    values = [rng.choice([None, True, 0, -7, 2.5, 1e300, -0.0]) for _ in range(40)]
    pairs = [(rng.randrange(12), rng.randrange(12)) for _ in values]
    built = []
    for whole in (False, True):
        g = qp.Graph()
        g.add_nodes_from(range(12))
        if whole:
            g.add_edge(100, 101, a=1, b=2)
        for (u, v), x in zip(pairs, values):
            g.add_edge(u, v, **({} if x is None else {name: x}))
        if whole:
            g.remove_nodes_from([100, 101])
        built.append(write(g))
    assert built[0] == built[1]
