"""GEXF: write_gexf, write_gexf_string_accel and read_gexf."""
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

DECL = '<?xml version="1.0" encoding="UTF-8"?>'
HEAD = ('<gexf xmlns="http://www.gexf.net/1.2draft" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" '
        'xsi:schemaLocation="http://www.gexf.net/1.2draft http://www.gexf.net/1.2draft/gexf.xsd" version="1.2">')
META = ["  <meta>", "    <creator>QuorbelPlexanth</creator>", "  </meta>"]
NS = "{http://www.gexf.net/1.2draft}"


@pytest.fixture(autouse=True)
def restore_modes():
    yield
    vko.set_thread_compatibility_mode(None)
    vko.set_compatibility_mode("strict")


def write(g):
    text = vko.write_gexf_string_accel(g)
    out = io.StringIO()
    assert vko.write_gexf(g, out) is None
    assert out.getvalue() == text
    return text


def read(text, mode=None):
    return vko.read_gexf(io.StringIO(text), mode)


def example_graph(cls=qp.Graph):
    g = cls()
    g.add_node("a", color="red", label="A")
    g.add_node("b")
    g.add_node("c")
    g.add_edge("a", "b", weight=1.5, capacity=3)
    g.add_edge("b", "c", id="e7")
    g.graph["name"] = "G1"
    return g


EXAMPLE_LINES = [
    DECL,
    HEAD,
    *META,
    '  <graph defaultedgetype="undirected" mode="static" name="G1">',
    '    <attributes mode="static" class="node">',
    '      <attribute id="0" title="color" type="string"/>',
    '    </attributes>',
    '    <attributes mode="static" class="edge">',
    '      <attribute id="1" title="capacity" type="long"/>',
    '    </attributes>',
    '    <nodes>',
    '      <node id="str:1:a" label="A">',
    '        <attvalues>',
    '          <attvalue for="0" value="red"/>',
    '        </attvalues>',
    '      </node>',
    '      <node id="str:1:b" label="str:1:b"/>',
    '      <node id="str:1:c" label="str:1:c"/>',
    '    </nodes>',
    '    <edges>',
    '      <edge source="str:1:a" target="str:1:b" id="0" weight="1.5">',
    '        <attvalues>',
    '          <attvalue for="1" value="3"/>',
    '        </attvalues>',
    '      </edge>',
    '      <edge source="str:1:b" target="str:1:c" id="e7"/>',
    '    </edges>',
    '  </graph>',
    '</gexf>',
]


# ---------------------------------------------------------------- writing

def test_write_example_lines_both_directions():
    assert len(EXAMPLE_LINES) == 31
    assert write(example_graph()) == "\n".join(EXAMPLE_LINES)
    directed = list(EXAMPLE_LINES)
    directed[5] = '  <graph defaultedgetype="directed" mode="static" name="G1">'
    assert write(example_graph(qp.DiGraph)) == "\n".join(directed)


def test_write_empty_graph_is_twelve_lines():
    assert write(qp.Graph()).split("\n") == [
        DECL, HEAD, *META, '  <graph defaultedgetype="undirected" mode="static" name="">',
        "    <nodes>", "    </nodes>", "    <edges>", "    </edges>", "  </graph>", "</gexf>"]


def body_lines(text):
    """The lines from the first declaration block on, stripped."""
    lines = [line.strip() for line in text.split("\n")]
    return lines[lines.index(next(x for x in lines if x.startswith("<graph "))) + 1:-2]


@pytest.mark.parametrize("build, lines", [
    # only `name` of the graph attributes is written, Int 5 as "5"; a label Int 5 as "5"
    (lambda g: (g.graph.update(name=5, other="x"), g.add_node(0, label=5)),
     ['<nodes>', '<node id="0" label="5"/>', '</nodes>', '<edges>', '</edges>']),
    # id on a node and label on an edge are ordinary; label/id/weight reserved
    (lambda g: g.add_edge(0, 1, label="L", id=9, weight="heavy") or g.nodes[0].update(id="n"),
     ['<attributes mode="static" class="node">', '<attribute id="0" title="id" type="string"/>', '</attributes>',
      '<attributes mode="static" class="edge">', '<attribute id="1" title="label" type="string"/>',
      '</attributes>', '<nodes>', '<node id="0" label="0">', '<attvalues>', '<attvalue for="0" value="n"/>',
      '</attvalues>', '</node>', '<node id="1" label="1"/>', '</nodes>', '<edges>',
      '<edge source="0" target="1" id="9" weight="heavy">', '<attvalues>', '<attvalue for="1" value="L"/>',
      '</attvalues>', '</edge>', '</edges>']),
    # one counter for both classes, titles in order; mixed Int/Float gives string
    (lambda g: (g.add_node(0, b=3, a=True), g.add_node(1, b=2.5, a=False), g.add_edge(0, 1, c=1.0)),
     ['<attributes mode="static" class="node">', '<attribute id="0" title="a" type="boolean"/>',
      '<attribute id="1" title="b" type="string"/>', '</attributes>',
      '<attributes mode="static" class="edge">', '<attribute id="2" title="c" type="double"/>',
      '</attributes>', '<nodes>', '<node id="0" label="0">', '<attvalues>', '<attvalue for="0" value="true"/>',
      '<attvalue for="1" value="3"/>', '</attvalues>', '</node>', '<node id="1" label="1">', '<attvalues>',
      '<attvalue for="0" value="false"/>', '<attvalue for="1" value="2.5"/>', '</attvalues>', '</node>',
      '</nodes>', '<edges>', '<edge source="0" target="1" id="0">', '<attvalues>',
      '<attvalue for="2" value="1"/>', '</attvalues>', '</edge>', '</edges>']),
    # positional ids count every edge; an explicit id may repeat one (no uniqueness)
    (lambda g: g.add_edges_from([(0, 1, {"id": "2"}), (1, 2, {"id": "e7"}), (2, 3, {})]),
     ['<nodes>', '<node id="0" label="0"/>', '<node id="1" label="1"/>', '<node id="2" label="2"/>',
      '<node id="3" label="3"/>', '</nodes>', '<edges>', '<edge source="0" target="1" id="2"/>',
      '<edge source="1" target="2" id="e7"/>', '<edge source="2" target="3" id="2"/>', '</edges>']),
    # entities in names (id and label), a self-loop
    (lambda g: g.add_edge('a&"<\'>', 'a&"<\'>'),
     ['<nodes>', '<node id="str:6:a&amp;&quot;&lt;&apos;&gt;" label="str:6:a&amp;&quot;&lt;&apos;&gt;"/>',
      '</nodes>', '<edges>', '<edge source="str:6:a&amp;&quot;&lt;&apos;&gt;" '
      'target="str:6:a&amp;&quot;&lt;&apos;&gt;" id="0"/>', '</edges>']),
])
def test_write_cases(build, lines):
    g = qp.Graph()
    build(g)
    assert body_lines(write(g)) == lines


@pytest.mark.parametrize("value, decl, text", [
    ({"a": 1}, "string", "{&quot;a&quot;:1}"),
    ({"x": 1.0}, "string", "{&quot;x&quot;:1.0}"),
    ({"s": 'q"\\\n', "f": float("nan"), "e": 1e16}, "string",
     "{&quot;e&quot;:1e+16,&quot;f&quot;:null,&quot;s&quot;:&quot;q\\&quot;\\\\\\n&quot;}"),
    ("a&amp;b", "string", "a&amp;amp;b"),
    (1e21, "double", "1000000000000000000000"),
    (1e-7, "double", "0.0000001"),
    (-0.0, "double", "-0"),
    (float("-inf"), "double", "-inf"),
    (-(2 ** 63), "long", "-9223372036854775808"),
])
def test_write_value_texts(value, decl, text):
    g = qp.Graph()
    g.add_node(0, v=value)
    lines = body_lines(write(g))
    assert f'<attribute id="0" title="v" type="{decl}"/>' in lines
    assert f'<attvalue for="0" value="{text}"/>' in lines


def test_write_sees_attribute_edits_made_from_python():
    g = qp.Graph()
    g.add_edge(0, 1, w=1)
    g.nodes[0]["c"] = "x"
    g[0][1]["w"] = 2
    g.graph["name"] = "late"
    text = write(g)
    assert 'name="late"' in text
    assert '<attvalue for="0" value="x"/>' in text and '<attvalue for="1" value="2"/>' in text


def test_write_to_path_and_bytes_target(tmp_path):
    g = example_graph()
    path = tmp_path / "g.gexf"
    vko.write_gexf(g, path)
    assert path.read_text() == "\n".join(EXAMPLE_LINES)
    buf = io.BytesIO()
    vko.write_gexf(g, buf)
    assert buf.getvalue().decode() == "\n".join(EXAMPLE_LINES)


# ---------------------------------------------------------------- oracles

def as_str(v):
    """The text the writer gives a value."""
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, float):
        text = format(Decimal(repr(v)), "f")
        return text.rstrip("0").rstrip(".") if "." in text else text
    if isinstance(v, dict):
        return json.dumps(v, separators=(",", ":"))
    return str(v)


def canonical(n):
    return str(n) if isinstance(n, int) else f"str:{len(n.encode())}:{n}"


NAMES = ["a", "b&c", "<x>", 'q"', "it's", "t t", "ü"]
STRS = ["", "plain", "a&b", "<tag>", " pad ", "quote\"'", "é"]
# one type per title, so that the declared type reads each value back
KINDS = {"x": lambda r: r.random() < 0.5, "y": lambda r: r.randrange(-10 ** 12, 10 ** 12),
         "z": lambda r: r.choice([0.5, -2.25, 1.0, 3.0e-5, r.random()]), "s": lambda r: r.choice(STRS),
         "weight": lambda r: r.choice([2.5, 3, "heavy"]), "label": lambda r: r.choice(STRS)}


def random_graph(seed, cls):
    rng = random.Random(seed)
    g = cls()
    nodes = [rng.choice([rng.randrange(30), rng.choice(NAMES) + str(rng.randrange(5))]) for _ in range(12)]
    for n in nodes:
        g.add_node(n, **{t: KINDS[t](rng) for t in rng.sample("xyzs", rng.randrange(3))})
        if rng.random() < 0.3:
            g.nodes[n]["label"] = rng.choice(STRS)
    for _ in range(20):
        u, v = rng.choice(nodes), rng.choice(nodes)
        g.add_edge(u, v, **{t: KINDS[t](rng) for t in rng.sample(["x", "z", "s", "weight"], rng.randrange(3))})
    g.graph["name"] = rng.choice(STRS)
    return g


@pytest.mark.parametrize("seed", range(5))
@pytest.mark.parametrize("cls", [qp.Graph, qp.DiGraph])
def test_elementtree_sees_what_was_written(seed, cls):
    g = random_graph(seed, cls)
    root = ET.fromstring(write(g))
    graph = root.find(NS + "graph")
    assert graph.get("defaultedgetype") == ("directed" if cls is qp.DiGraph else "undirected")
    assert graph.get("name") == g.graph["name"]
    titles = {a.get("id"): a.get("title") for a in graph.iter(NS + "attribute")}

    def values(el):
        return {titles[v.get("for")]: v.get("value") for v in el.iter(NS + "attvalue")}

    nodes = graph.find(NS + "nodes").findall(NS + "node")
    assert [(n.get("id"), n.get("label")) for n in nodes] == [
        (canonical(n), as_str(d.get("label", canonical(n)))) for n, d in g.nodes(data=True)]
    for el, (_, d) in zip(nodes, g.nodes(data=True)):
        assert values(el) == {k: as_str(v) for k, v in d.items() if k != "label"}
    edges = graph.find(NS + "edges").findall(NS + "edge")
    assert [(e.get("source"), e.get("target"), e.get("id"), e.get("weight")) for e in edges] == [
        (canonical(u), canonical(v), str(i), as_str(d["weight"]) if "weight" in d else None)
        for i, (u, v, d) in enumerate(g.edges(data=True))]
    for el, (_, _, d) in zip(edges, g.edges(data=True)):
        assert values(el) == {k: as_str(v) for k, v in d.items() if k != "weight"}


@pytest.mark.parametrize("seed", range(5))
@pytest.mark.parametrize("cls", [qp.Graph, qp.DiGraph])
def test_write_read_round_trip(seed, cls):
    g = random_graph(seed, cls)
    h = read(write(g))
    assert type(h) is cls
    assert list(h.nodes(data=True)) == [
        (canonical(n), {**d, "label": d.get("label", canonical(n))}) for n, d in g.nodes(data=True)]

    def edge_back(i, d):
        d = dict(d, id=str(i))
        if isinstance(d.get("weight"), int):
            d["weight"] = float(d["weight"])
        return d

    assert list(h.edges(data=True)) == [
        (canonical(u), canonical(v), edge_back(i, d)) for i, (u, v, d) in enumerate(g.edges(data=True))]
    assert h.graph == ({"name": g.graph["name"]} if g.graph["name"] else {})
    assert vko.decision_records(h)[0]["rationale"] == (
        "digraph gexf parse completed" if cls is qp.DiGraph else "gexf parse completed")


# Names whose escaped text passes the room a tag line is built in (a quote
# escapes to six bytes), and the longest number texts a value can have.
LONG_NAMES = ['"' * 127, '"' * 128, '"' * 129, "&" * 256, "<" * 257, "\u00e9" * 129, "a" * 300]


@pytest.mark.parametrize("cls", [qp.Graph, qp.DiGraph])
def test_round_trip_of_long_names_and_number_texts(cls):
    g = cls()
    g.graph["name"] = ""
    for i, a in enumerate(LONG_NAMES):
        g.add_edge(a, LONG_NAMES[-1 - i] + "x", weight=-2.225073858507201e-308, label=a,
                   big=-2**63, tiny=5e-324, text='"' * (120 + i))
    g.add_node('"' * 200, label="<" * 129, big=2**63 - 1)
    h = read(write(g))
    assert list(h.nodes(data=True)) == [
        (canonical(n), {**d, "label": d.get("label", canonical(n))}) for n, d in g.nodes(data=True)]
    assert list(h.edges(data=True)) == [
        (canonical(u), canonical(v), dict(d, id=str(i))) for i, (u, v, d) in enumerate(g.edges(data=True))]


# ---------------------------------------------------------------- reading

def engine_records(g):
    """(action, rationale) of the read's own records, which come first."""
    recs = [(r["action"], r["rationale"]) for r in vko.decision_records(g)]
    return recs[:recs.index(("allow", "gexf parse completed")) + 1]


def doc(body, direction="undirected", decls=""):
    graph = f'<graph defaultedgetype="{direction}">' if direction else "<graph>"
    return f"<?xml version='1.0'?><gexf version='1.2'>{graph}{decls}<nodes/>{body}</graph></gexf>"


def test_read_example_and_mutual():
    h = read("\n".join(EXAMPLE_LINES).replace("str:1:", ""))
    assert type(h) is qp.Graph
    assert list(h.nodes(data=True)) == [("a", {"color": "red", "label": "A"}), ("b", {"label": "b"}),
                                        ("c", {"label": "c"})]
    assert list(h.edges(data=True)) == [("a", "b", {"capacity": 3, "id": "0", "weight": 1.5}),
                                        ("b", "c", {"id": "e7"})]
    assert h.graph == {"name": "G1"}
    assert type(read(doc("<edge source='a' target='b'/>", " Mutual"))) is qp.DiGraph


DECLS = ("<attributes class='node'><attribute id='c' title='c' type='string'/></attributes>"
         "<attributes class='Edge '><attribute id='w' title='w' type='long'/></attributes>"
         "<attribute id='f' title='f' type='string'/>"
         "<attributes class='all'><attribute id='al' title='al'/></attributes>")

# (body, strict message, hardened nodes with data, hardened edges with data)
PROBLEMS = [
    ("<edge source='a' target='b'><attvalues><attvalue for='w' value='1'/></attvalues></edge>"
     "<edge source='b' target='a'><attvalues><attvalue for='w' value='2'/></attvalues></edge>",
     'gexf multiedge not supported: source="b" target="a"', [("a", {}), ("b", {})],
     [("a", "b", {"w": 1})]),
    ("<edge source='' target='b'><attvalue for='w' value='1'/></edge><node id='z'/>",
     'gexf edge missing source/target: source="" target="b"', [("z", {})], []),
    ("<edge target='b'/>", 'gexf edge missing source/target: source="" target="b"', [], []),
    ("<node label='L'><attvalue for='f' value='g'/></node><node id='z'/>", "gexf node missing id attribute",
     [("z", {})], []),
    ("<attvalue for='c' value='x'/>", 'gexf attvalue class mismatch: key=c declared_for="node" target=graph',
     [], []),
    ("<node id='n'><attvalue for='nope' value='1'/></node>", "gexf attvalue key not declared: key=nope",
     [("n", {})], []),
    ("<node id='n'><attvalue id='c' value='1'/></node>", "gexf attvalue key not declared: key=",
     [("n", {})], []),
    ("<node id='n'><attvalue for='late' value='1'/></node><attribute id='late' title='t'/>",
     "gexf attvalue key not declared: key=late", [("n", {})], []),
    ("<node id='n'/><edge source='n' target='m'><attvalue for='c' value='x'/></edge>",
     'gexf attvalue class mismatch: key=c declared_for="node" target=edge', [("n", {}), ("m", {})],
     [("n", "m", {})]),
    ("<node id='n'><attvalue for='al' value='x'/></node>",
     'gexf attvalue class mismatch: key=al declared_for="all" target=node', [("n", {})], []),
    ("<attribute id='0'/><node id='n'><attvalue for='0' value='1'/></node>",
     'gexf attribute missing id/title: id="0" title=""', [("n", {})], []),
    ("<edge source='a' target='b'><attvalue for='w' value='1.5'/></edge>",
     'gexf attr parse failed: key=w type=long expected=integer value="1.5"', [("a", {}), ("b", {})],
     [("a", "b", {"w": "1.5"})]),
    ("<attribute id='v' title='__vko_incompatible_x'/><edge source='a' target='b'><attvalue for='v' value='1'/>"
     "</edge><edge source='c' target='d'/>",
     "gexf edge add failed: operation `add_edge` failed closed: incompatible edge metadata",
     [("c", {}), ("d", {})], [("c", "d", {})]),
]


@pytest.mark.parametrize("body, message, nodes, edges", PROBLEMS)
def test_read_problems(body, message, nodes, edges):
    text = doc(body, decls=DECLS)
    with pytest.raises(OSError) as info:
        read(text, "strict")
    assert str(info.value) == "readwrite `read_gexf` failed closed: " + message
    g = read(text, "hardened")
    assert list(g.nodes(data=True)) == nodes
    assert list(g.edges(data=True)) == edges
    recs = engine_records(g)
    assert recs[0] == ("full_validate", message) and recs[-1] == ("allow", "gexf parse completed")


@pytest.mark.parametrize("body, nodes, edges, graph", [
    # weights: numbers by the number rule as written, the rest as strings; ids stay strings
    ("<edge source='a' target='b' weight='1.5' id='7'/><edge source='b' target='c' weight='1e3'/>"
     "<edge source='c' target='d' weight='-inf'/><edge source='d' target='e' weight='heavy'/>"
     "<edge source='e' target='f' weight=' 2'/><edge source='f' target='g' weight='3' label='L'/>"
     "<edge source='g' target='h' weight='&#49;.5'/>",
     list("abcdefgh"),
     [("a", "b", {"id": "7", "weight": 1.5}), ("b", "c", {"weight": 1000.0}), ("c", "d", {"weight": float("-inf")}),
      ("d", "e", {"weight": "heavy"}), ("e", "f", {"weight": " 2"}), ("f", "g", {"label": "L", "weight": 3.0}),
      ("g", "h", {"weight": 1.5})],
     {}),
    # labels: as given (even empty), none without the item; an empty element takes its label at its end
    ("<node id='a' label='A'/><node id='b' label=''/><node id='c'></node>", ["a", "b", "c"], [], {}),
    # an attvalue titled label/id/weight replaces the element's own; undeclared class admits the graph
    ("<attribute id='l' title='label'/><attribute id='i' title='id'/><attribute id='g' title='weight' "
     "type='double'/><node id='a' label='A'><attvalue for='l' value='B'/></node>"
     "<edge source='a' target='b' id='e' weight='1'><attvalue for='i' value='E'/><attvalue for='g' value='2'/>"
     "</edge><attvalue for='l' value='top'/>",
     ["a", "b"], [("a", "b", {"id": "E", "weight": 2.0})], {"label": "top"}),
    # nested nodes are flat: the outer label and values before are dropped, the ones after go to the graph
    ("<attribute id='t' title='t'/><node id='o' label='O'><attvalue for='t' value='1'/><node id='i' label='I'/>"
     "<attvalue for='t' value='2'/></node>", ["o", "i"], [], {"t": "2"}),
    # repeated declarations: each value uses the one read last before it
    ("<attribute id='r' title='a' type='long'/><node id='x'><attvalue for='r' value='1'/></node>"
     "<attribute id='r' title='b' type='boolean'/><node id='y'><attvalue for='r' value='1'/></node>",
     ["x", "y"], [], {}),
    # empty and absent values give "" whatever the type
    ("<attribute id='k' title='k' type='long'/><node id='x'><attvalue for='k' value=''/></node>"
     "<node id='y'><attvalue for='k'/></node>", ["x", "y"], [], {}),
    # names: the later non-empty one; an empty one changes nothing; nodes outside a graph are read
    ("</graph><graph name='one'/><graph name=''/><node id='out'/><graph>", ["out"], [], {"name": "one"}),
    # a directed read keeps both orientations; edges create their endpoints at their end tags
    ("<edge source='p' target='q'><node id='q'/></edge>", ["q", "p"], [("q", "p", {})], {}),
])
def test_read_cases(body, nodes, edges, graph):
    g = read(doc(body))
    assert list(g) == nodes
    assert list(g.edges(data=True)) == edges
    assert g.graph == graph


@pytest.mark.parametrize("tag, data", [
    # as the writer lays it out, then the same items in another order, with single quotes, other white space
    # and none between items
    ('<edge source="a" target="b" id="3" weight="0.5"/>', {"id": "3", "weight": 0.5}),
    ("<edge weight='2' id='x' target='b' source='a'/>", {"id": "x", "weight": 2.0}),
    ('<edge\tsource="a"\ntarget="b"weight="1e3"  />', {"weight": 1000.0}),
    ('<edge source="a" target="b" weight="heavy" id=""/>', {"id": "", "weight": "heavy"}),
    ('<edge source="a" target="b" weight="0.25"></edge>', {"weight": 0.25}),
    # items that need decoding or are no plain ends, id or weight
    ('<edge source="a" target="b" id="&lt;1" weight="&#49;"/>', {"id": "<1", "weight": 1.0}),
    ('<edge source="a" target="b" id="\u00e9"/>', {"id": "\u00e9"}),
    ('<edge g:source="a" target="b" source="a" x:weight="4"/>', {"weight": 4.0}),
    ('<edge source ="a" target= "b" weight="1"/>', {"weight": 1.0}),
    ('<edge source="a" target="b" label="L" other="o"/>', {"label": "L"}),
])
def test_read_edge_tag_layouts(tag, data):
    # edge tags without an attvalue give the same edge whatever their layout
    g = read(doc("<node id='a'/><node id='b'/>" + tag + '<edge source="b" target="c" weight="1"/>'))
    assert list(g.edges(data=True)) == [("a", "b", data), ("b", "c", {"weight": 1.0})]


def test_read_case_details():
    g = read(doc("<node id='a' label='A'/><node id='b' label=''/><node id='c'></node>"))
    assert list(g.nodes(data=True)) == [("a", {"label": "A"}), ("b", {"label": ""}), ("c", {})]
    g = read(doc("<attribute id='r' title='a' type='long'/><node id='x'><attvalue for='r' value='1'/></node>"
                 "<attribute id='r' title='b' type='boolean'/><node id='y'><attvalue for='r' value='1'/></node>"))
    assert list(g.nodes(data=True)) == [("x", {"a": 1}), ("y", {"b": True})]
    g = read(doc("<attribute id='k' title='k' type='long'/><node id='x'><attvalue for='k' value=''/></node>"
                 "<node id='y'><attvalue for='k'/></node>"))
    assert list(g.nodes(data=True)) == [("x", {"k": ""}), ("y", {"k": ""})]
    g = read(doc("<node id='o' label='O'><node id='i' label='I'/></node>"))
    assert list(g.nodes(data=True)) == [("o", {}), ("i", {"label": "I"})] and len(g.edges()) == 0
    g = read(doc("<edge source='a' target='b'/><edge source='b' target='a'/>", "directed"))
    assert type(g) is qp.DiGraph and list(g.edges()) == [("a", "b"), ("b", "a")]


def test_read_node_end_tags():
    # an empty node element merges its label into an existing node, in place
    g = read(doc("<attribute id='t' title='t'/><node id='a'><attvalue for='t' value='1'/></node><node id='b'/>"
                 "<node id='a' label='L'/>"))
    assert list(g.nodes(data=True)) == [("a", {"label": "L", "t": "1"}), ("b", {})]
    # the end tag of a skipped node (no id) closes the enclosing node: its label
    # goes in there, and the values after it are graph values
    g = read(doc("<attribute id='t' title='t'/><node id='o' label='O'><node label='x'/>"
                 "<attvalue for='t' value='2'/></node>"), "hardened")
    assert list(g.nodes(data=True)) == [("o", {"label": "O"})]
    assert g.graph == {"t": "2"}
    assert engine_records(g)[0] == ("full_validate", "gexf node missing id attribute")


def read_value(value_type, text, mode="strict"):
    decl = "" if value_type is None else f" type='{value_type}'"
    g = read(doc(f"<attribute id='0' title='v'{decl}/><node id='n'><attvalue for='0' value='{text}'/></node>"),
             mode)
    return g.nodes["n"]["v"]


@pytest.mark.parametrize("value_type, text, value", [
    ("boolean", "TRUE", True), ("boolean", " 1 ", True), ("boolean", "False", False), ("boolean", "0", False),
    ("anyURI", " u ", " u "), ("ANYURI", "x", "x"), ("liststring", " a|b ", " a|b "), ("", " e ", " e "),
    (None, " s ", " s "), ("string", "a&amp;b", "a&b"),
    (" Double ", " 2.5 ", 2.5), ("float", "-Infinity", float("-inf")), ("double", "1e400", float("inf")),
    ("integer", "12", 12), ("int", " +7 ", 7), ("long", "-9223372036854775808", -(2 ** 63)),
    ("short", "12", 12), ("byte", "true", True), ("date", "2.5", 2.5), ("listboolean", "x y", "x y"),
    ("long", "", ""), ("boolean", "", ""),
])
def test_read_typed_values(value_type, text, value):
    got = read_value(value_type, text)
    assert got == value and type(got) is type(value)


@pytest.mark.parametrize("value_type, text, expected", [
    ("boolean", "yes", "boolean"), ("integer", "1.5", "integer"), ("long", "9223372036854775808", "integer"),
    ("int", "1 000", "integer"), (" Double ", "0x10", "float"), ("float", "1,5", "float"),
])
def test_read_value_refusals(value_type, text, expected):
    with pytest.raises(OSError) as info:
        read_value(value_type, text)
    assert str(info.value) == (f"readwrite `read_gexf` failed closed: gexf attr parse failed: key=0 "
                               f'type={value_type} expected={expected} value="{text}"')
    assert read_value(value_type, text, "hardened") == text
    g = read(doc(f"<attribute id='0' title='v' type='{value_type}'/><node id='n'>"
                 f"<attvalue for='0' value='{text}'/></node>"), "hardened")
    assert vko.decision_records(g)[0]["incompatibility_probability"] == pytest.approx(0.8)


@pytest.mark.parametrize("direction, result", [
    ("directed", qp.DiGraph), ("mutual", qp.DiGraph), (" Directed", qp.DiGraph), ("undirected", qp.Graph),
    (None, qp.Graph),
])
def test_read_direction_decides_the_class(direction, result):
    g = read(doc("<edge source='a' target='b'/>", direction))
    assert type(g) is result and list(g.edges()) == [("a", "b")]
    if direction is None:  # nothing declared: no record
        assert engine_records(g) == [("allow", "gexf parse completed")]


@pytest.mark.parametrize("graph_tag, message", [
    ('<graph defaultedgetype="both">', 'gexf defaultedgetype invalid: value="both"'),
    ('<graph mode="a" mode="b" defaultedgetype="directed">',
     "gexf graph attribute parse error: position 16: duplicated attribute, previous declaration at position 7"),
    ('<graph defaultedgetype="directed" mode=x>', None),
])
def test_read_prescan_problems(graph_tag, message):
    text = f"<gexf>{graph_tag}<nodes><node id='a'/></nodes></graph></gexf>"
    if message is None:
        # the decision is made before the fault: the reading pass meets it in both modes
        for mode in ("strict", "hardened"):
            with pytest.raises(OSError, match="^readwrite `read_gexf` failed closed: gexf graph attribute parse "
                                              "error: position 39: attribute value must be enclosed"):
                read(text, mode)
        return
    with pytest.raises(OSError) as info:
        read(text, "strict")
    assert str(info.value) == "readwrite `read_gexf` failed closed: " + message
    if "parse error" in message:
        # the syntax fault also ends the reading pass, in both modes
        with pytest.raises(OSError, match="^readwrite `read_gexf` failed closed: gexf graph attribute parse "):
            read(text, "hardened")
        return
    g = read(text, "hardened")
    assert type(g) is qp.Graph and list(g) == ["a"]
    # the pre-scan's problem reaches the ledger only, not the warnings
    # (once for the function's pre-scan, once for the reader's own)
    assert engine_records(g) == [("full_validate", message)] * 2 + [("allow", "gexf parse completed")]


@pytest.mark.parametrize("body, message", [
    ("<node id='a' label=x/>", "gexf node attribute parse error: position 19: attribute value must be "
                               "enclosed in `\"` or `'`"),
    ("<edge source='a' source2='b' target='c' target='d'/>",
     "gexf edge attribute parse error: position 40: duplicated attribute, previous declaration at position 29"),
    ("<attvalue for='1' value/>", "gexf attvalue attribute parse error: position 23: attribute key must be "
                                  "directly followed by `=` or space"),
    ("<node id='a&copy;'/>", "xml attribute decode error: at 2..6: unrecognized entity `copy`"),
])
def test_read_attribute_faults_end_the_read_in_both_modes(body, message):
    text = doc(body)
    for mode in ("strict", "hardened"):
        with pytest.raises(OSError) as info:
            read(text, mode)
        assert str(info.value) == "readwrite `read_gexf` failed closed: " + message


def test_read_undefined_entity_in_an_unused_item_does_no_harm():
    g = read("<gexf><graph mode='&bad;' defaultedgetype='undirected'><nodes><node id='a' x='&bad;'/></nodes>"
             "</graph></gexf>")
    assert list(g) == ["a"]


@pytest.mark.parametrize("fault, nodes, edges", [
    ("</nodes>", [("a", {}), ("b", {})], [("a", "b", {})]),
    ("<!-- open", [("a", {}), ("b", {}), ("o", {})], [("a", "b", {})]),
    ("&amp", [("a", {}), ("b", {}), ("o", {})], [("a", "b", {})]),
])
def test_read_xml_error_midway(fault, nodes, edges):
    body = ("<attribute id='t' title='t'/><edge source='a' target='b'/><node id='o' label='O'>"
            "<attvalue for='t' value='x'/>" + fault + "</node><node id='late'/>")
    if fault == "</nodes>":
        body = body.replace("<node id='o' label='O'><attvalue for='t' value='x'/>", "")
    text = doc(body)
    with pytest.raises(OSError, match=r"^readwrite `read_gexf` failed closed: gexf xml parse error: "
                                      r".* at line 1 column \d+$"):
        read(text, "strict")
    g = read(text, "hardened")
    assert list(g.nodes(data=True)) == nodes
    assert list(g.edges(data=True)) == edges
    recs = vko.decision_records(g)
    assert recs[0]["rationale"].startswith("gexf xml parse error: ")
    assert recs[0]["incompatibility_probability"] == pytest.approx(0.8)
    assert recs[1]["rationale"] == "gexf parse completed"


def test_read_mode_and_targets(tmp_path):
    text = doc("<edge source='a' target='b'/><edge source='b' target='a'/>")
    vko.set_compatibility_mode("hardened")
    assert len(read(text).edges()) == 1
    vko.set_thread_compatibility_mode("strict")
    with pytest.raises(OSError, match="multiedge"):
        read(text)
    path = tmp_path / "g.gexf"
    path.write_text(text)
    assert len(vko.read_gexf(str(path), "hardened").edges()) == 1
    assert len(vko.read_gexf(io.BytesIO(text.encode()), "hardened").edges()) == 1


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
                g = vko.read_gexf(io.StringIO(text), mode)
                return ("ok", len(g), len(g.edges()), dict(g.graph))
            except OSError as e:
                return ("err", str(e))

        # Growth checks, not speed: the process's CPU time (the machine's load
        # does not stretch it as it does wall time) with wide margins; a walk
        # quadratic in the depth or the attribute count is hundreds of times over.
        def timed(text, mode="strict"):
            t = time.process_time()
            r = read(text, mode)
            return r, time.process_time() - t

        laughs = ('<?xml version="1.0"?><!DOCTYPE lolz [<!ENTITY lol "lol">'
                  + "".join(f'<!ENTITY lol{i} "{"&lol%d;" % (i - 1) * 10}">' for i in range(1, 10))
                  + ']><gexf><graph defaultedgetype="undirected"><nodes><node id="&lol9;"/></nodes></graph></gexf>')
        print(read(laughs)[1])
        xxe = ('<!DOCTYPE g [<!ENTITY xxe SYSTEM "file:///etc/passwd">]><gexf><graph name="&xxe;"/></gexf>')
        print(read(xxe, "hardened")[1])
        n = 10 ** 6
        nested = "<gexf><graph>" + "<node id='n'>" * n + "</node>" * n + "</graph></gexf>"
        (r, t_nested) = timed(nested)
        print(r[:2])
        small = nested.replace("<node id='n'>" * n + "</node>" * n, "<node id='n'>" * (n // 10) + "</node>" * (n // 10))
        (r, t_small) = timed(small)
        print("nested linear", t_nested < 40 * t_small + 2.0)
        attrs = " ".join(f"a{i}='{i}'" for i in range(100000))
        (r, t_wide) = timed("<gexf><graph><nodes><node id='w' " + attrs + "/></nodes></graph></gexf>")
        print(r[:2], t_wide < 5.0)
        undeclared = "<gexf><graph><node id='a'>" + "<attvalue for='x' value='1'/>" * n + "</node></graph></gexf>"
        (r, t_many) = timed(undeclared, "hardened")
        print(r[:2], t_many < 20.0)
        print(read("<gexf>" + "<x>" * n)[1][-40:])
    ''').splitlines()
    assert out[0] == "readwrite `read_gexf` failed closed: xml attribute decode error: at 1..5: unrecognized entity `lol9`"
    assert out[1].startswith("readwrite `read_gexf` failed closed: xml attribute decode error: ")
    assert out[2] == repr(("ok", 1))
    assert out[3] == "nested linear True"
    assert out[4] == repr(("ok", 1)) + " True"
    assert out[5] == repr(("ok", 1)) + " True"
    assert out[6].endswith("is not closed at line 1 column 3000007")


def test_hardened_prefixes_read_as_subgraphs():
    run_child(r'''
        import io, random
        import quorbel_plexanth as qp
        import quorbel_plexanth._vko as vko

        g = qp.DiGraph()
        rng = random.Random(5)
        for i in range(15):
            g.add_node(i, **({"x": rng.choice(["s&t", "u"]), "y": rng.randrange(9)} if i % 2 else {}))
        for _ in range(25):
            g.add_edge(rng.randrange(15), rng.randrange(15), w=rng.randrange(9), s="a<b")
        text = vko.write_gexf_string_accel(g)
        full = vko.read_gexf(io.StringIO(text))
        nodes = dict(full.nodes(data=True))
        edges = list(full.edges(data=True))
        for cut in range(0, len(text), 5):
            h = vko.read_gexf(io.StringIO(text[:cut]), "hardened")
            assert all(n in nodes and d.items() <= nodes[n].items() for n, d in h.nodes(data=True)), cut
            he = list(h.edges(data=True))
            assert len(he) <= len(edges)
            for (u, v, d), (fu, fv, fd) in zip(he, edges):
                assert (u, v) == (fu, fv) and d.items() <= fd.items(), cut
            try:
                s = vko.read_gexf(io.StringIO(text[:cut]), "strict")
                assert len(s) == 0, cut
            except OSError as e:
                assert "gexf xml parse error: " in str(e) or "gexf directed detection failed: " in str(e), str(e)
    ''')


def test_mutation_fuzz():
    run_child(r'''
        import io, random
        import quorbel_plexanth as qp
        import quorbel_plexanth._vko as vko

        g = qp.Graph()
        g.add_edge("a", "b", w=1.5, s="x&y", weight=2)
        g.add_edge(1, 2, k=True, id="e")
        g.add_node("c", m={"j": 1}, label="C")
        g.graph["name"] = "G"
        base = vko.write_gexf_string_accel(g)
        rng = random.Random(4321)
        alphabet = "<>&;'\"/=!?-[] \n#x0\u00e9\ud7ff" + "graphnodeattvlus"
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
                    h = vko.read_gexf(io.StringIO(doc), mode)
                    assert isinstance(h, (qp.Graph, qp.DiGraph))
                    list(h.edges(data=True)); dict(h.graph)
                except OSError:
                    pass
    ''')


def test_one_long_name_does_not_set_every_edge_lines_room():
    # One node of 5 MB among 200 short ones with 20,100 edges: an 11 MB text
    # written under an address-space limit of 200 MB more than the child holds.
    out = run_child(r'''
        import io, resource
        import quorbel_plexanth._vko as vko
        g = vko.Graph()
        g.add_node("A" * 5_000_000)
        g.add_edges_from((i, j) for i in range(200) for j in range(i, 200))
        vm = int(open("/proc/self/statm").read().split()[0]) * 4096
        soft, hard = resource.getrlimit(resource.RLIMIT_AS)
        resource.setrlimit(resource.RLIMIT_AS, (vm + 200 * 2**20, hard))
        buffer = io.BytesIO()
        vko.write_gexf(g, buffer)
        resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
        print(len(buffer.getvalue()) > 10_000_000)
    ''')
    assert out.split() == ["True"]
