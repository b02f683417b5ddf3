"""write_graphml_string_accel: the GraphML string writer with options."""
import json
import random
import threading
import xml.etree.ElementTree as ET
from decimal import Decimal

import pytest

import quorbel_plexanth as qp
import quorbel_plexanth._vko as vko

DECL = '<?xml version="1.0" encoding="UTF-8"?>'
HEAD = ('<graphml xmlns="http://graphml.graphdrawing.org/xmlns" '
        'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" '
        'xsi:schemaLocation="http://graphml.graphdrawing.org/xmlns '
        'http://graphml.graphdrawing.org/xmlns/1.0/graphml.xsd">')
NS = "{http://graphml.graphdrawing.org/xmlns}"
write = vko.write_graphml_string_accel


def example_graph(cls=qp.Graph):
    g = cls()
    g.add_node("a", color="red")
    g.add_node("b")
    g.add_edge("a", "b", weight=1.5)
    g.graph["name"] = "G1"
    return g


EXAMPLE_LINES = [
    DECL,
    HEAD,
    '  <key id="d0" for="node" attr.name="color" attr.type="string"/>',
    '  <key id="d1" for="graph" attr.name="name" attr.type="string"/>',
    '  <key id="d2" for="edge" attr.name="weight" attr.type="string"/>',
    '  <graph id="G" edgedefault="undirected">',
    '    <node id="str:1:a">',
    '      <data key="d0">red</data>',
    '    </node>',
    '    <node id="str:1:b"/>',
    '    <edge source="str:1:a" target="str:1:b">',
    '      <data key="d2">1.5</data>',
    '    </edge>',
    '    <data key="d1">G1</data>',
    '  </graph>',
    '</graphml>',
]


def variant(changes):
    lines = list(EXAMPLE_LINES)
    for i, text in changes.items():
        lines[i] = text
    return "".join(line + "\n" for line in lines)


@pytest.mark.parametrize("kwargs, expected", [
    ({}, variant({})),
    ({"infer_numeric_types": True},
     variant({4: '  <key id="d2" for="edge" attr.name="weight" attr.type="double"/>'})),
    ({"named_key_ids": True},
     variant({2: '  <key id="color" for="node" attr.name="color" attr.type="string"/>',
              3: '  <key id="name" for="graph" attr.name="name" attr.type="string"/>',
              4: '  <key id="weight" for="edge" attr.name="weight" attr.type="string"/>',
              7: '      <data key="color">red</data>', 11: '      <data key="weight">1.5</data>',
              13: '    <data key="name">G1</data>'})),
    ({"edge_id_from_attribute": "weight"},
     variant({10: '    <edge source="str:1:a" target="str:1:b" id="1.5">'})),
    ({"prettyprint": False}, "".join(line.strip() for line in EXAMPLE_LINES)),
    ({"prettyprint": True, "edge_id_from_attribute": None}, variant({})),
])
def test_example_and_its_variations(kwargs, expected):
    assert len(EXAMPLE_LINES) == 16
    assert write(example_graph(), **kwargs) == expected


def test_empty_and_directed():
    assert write(qp.Graph()) == "".join(line + "\n" for line in [
        DECL, HEAD, '  <graph id="G" edgedefault="undirected">', "  </graph>", "</graphml>"])
    g = qp.DiGraph()
    g.add_edge(2, 1)
    g.add_edge(1, 2)
    assert write(g, prettyprint=False) == (DECL + HEAD + '<graph id="G" edgedefault="directed"><node id="2"/>'
                                           '<node id="1"/><edge source="2" target="1"/>'
                                           '<edge source="1" target="2"/></graph></graphml>')


def key_lines(text):
    return [line.strip() for line in text.split("\n") if line.strip().startswith("<key")]


@pytest.mark.parametrize("build, kwargs, keys", [
    # sorted by name across scopes
    (lambda g: (g.add_node(0, b=1), g.graph.update(a=1)), {},
     ['<key id="d0" for="graph" attr.name="a" attr.type="string"/>',
      '<key id="d1" for="node" attr.name="b" attr.type="string"/>']),
    # one name on nodes and edges: two keys, the same id when named
    (lambda g: (g.add_edge(0, 1, x=1), g.nodes[0].update(x=2)), {"named_key_ids": True},
     ['<key id="x" for="node" attr.name="x" attr.type="string"/>',
      '<key id="x" for="edge" attr.name="x" attr.type="string"/>']),
    # node_default is plain graph data: a string key holding its JSON
    (lambda g: g.graph.update(node_default={"c": "b"}, edge_default=1), {"infer_numeric_types": True},
     ['<key id="d0" for="graph" attr.name="edge_default" attr.type="long"/>',
      '<key id="d1" for="graph" attr.name="node_default" attr.type="string"/>']),
    # escaped names and ids
    (lambda g: g.add_node(0, **{'a&b"': 1}), {"named_key_ids": True},
     ['<key id="a&amp;b&quot;" for="node" attr.name="a&amp;b&quot;" attr.type="string"/>']),
    # one number under one long name on every edge: the maps the store makes
    # per edge are gone before the keys are written
    (lambda g: g.add_edges_from((i, i + 1, {"a_weight_name_longer_than_a_short_string": i / 2})
                                for i in range(50)),
     {"infer_numeric_types": True},
     ['<key id="d0" for="edge" attr.name="a_weight_name_longer_than_a_short_string" attr.type="double"/>']),
])
def test_keys(build, kwargs, keys):
    g = qp.Graph()
    build(g)
    assert key_lines(write(g, **kwargs)) == keys


@pytest.mark.parametrize("values, inferred", [
    ([1, 2], "long"), ([1.5], "double"), ([1, 2.5], "double"), ([True, False], "boolean"),
    ([True, 1], "string"), ([False, 2.5], "string"), ([1, "x"], "string"), ([{"a": 1}], "string"),
])
def test_inferred_types(values, inferred):
    g = qp.Graph()
    for i, v in enumerate(values):
        g.add_node(i, v=v)
    assert key_lines(write(g, infer_numeric_types=True)) == [
        f'<key id="d0" for="node" attr.name="v" attr.type="{inferred}"/>']
    assert key_lines(write(g)) == ['<key id="d0" for="node" attr.name="v" attr.type="string"/>']


def test_value_texts_partial_edge_ids_and_escaping():
    g = qp.Graph()
    g.add_node("n&<>\"'", v=1.0, b=True, m={"k": "q\"", "f": 1.0}, s="&amp;")
    g.add_edge(0, 1, key=7)
    g.add_edge(1, 2)
    g.add_edge(2, 3, key="x<y")
    text = write(g, edge_id_from_attribute="key", named_key_ids=True)
    assert '<node id="str:6:n&amp;&lt;&gt;&quot;&apos;">' in text
    assert '<data key="v">1</data>' in text and '<data key="b">true</data>' in text
    assert '<data key="s">&amp;amp;</data>' in text
    assert '<data key="m">{&quot;f&quot;:1.0,&quot;k&quot;:&quot;q\\&quot;&quot;}</data>' in text
    assert '<edge source="0" target="1" id="7">' in text
    assert '<edge source="1" target="2"/>' in text
    assert '<edge source="2" target="3" id="x&lt;y">' in text


def test_sees_attribute_edits_made_from_python():
    g = qp.Graph()
    g.add_edge(0, 1, w=1)
    g[0][1]["w"] = 2
    g.nodes[0]["c"] = "x"
    text = write(g, named_key_ids=True)
    assert '<data key="w">2</data>' in text and '<data key="c">x</data>' in text


@pytest.mark.parametrize("kwargs, name", [
    ({"prettyprint": 1}, "prettyprint"), ({"infer_numeric_types": "yes"}, "infer_numeric_types"),
    ({"named_key_ids": None}, "named_key_ids"), ({"edge_id_from_attribute": 5}, "edge_id_from_attribute"),
])
def test_argument_errors_name_the_parameter_before_the_graph(kwargs, name):
    for g in (example_graph(), qp.MultiGraph(), {}):
        with pytest.raises(TypeError, match=f"^argument '{name}': "):
            write(g, **kwargs)


@pytest.mark.parametrize("cls", [qp.MultiGraph, qp.MultiDiGraph])
def test_multigraphs_refused(cls):
    g = cls()
    g.add_edge(0, 1)
    with pytest.raises(TypeError, match="^write_graphml_string_accel does not support MultiGraph or MultiDiGraph "
                                        "without losing parallel edges$"):
        write(g)
    with pytest.raises(TypeError, match="^expected Graph, DiGraph, MultiGraph, or MultiDiGraph$"):
        write([])


def as_str(v):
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


@pytest.mark.parametrize("seed", range(4))
@pytest.mark.parametrize("cls", [qp.Graph, qp.DiGraph])
def test_elementtree_sees_what_was_written(seed, cls):
    rng = random.Random(seed)
    values = [True, -3, 2.5, 1.0, "a&b", "<t>", {"k": 1}, ""]
    g = cls()
    nodes = [rng.choice([rng.randrange(20), rng.choice(["a", "b&c", "q'"]) + str(rng.randrange(4))])
             for _ in range(10)]
    for n in nodes:
        g.add_node(n, **{rng.choice("xyz"): rng.choice(values) for _ in range(rng.randrange(3))})
    for _ in range(15):
        g.add_edge(rng.choice(nodes), rng.choice(nodes), **{rng.choice("wx"): rng.choice(values)
                                                            for _ in range(rng.randrange(3))})
    g.graph["t"] = rng.choice(values)
    root = ET.fromstring(write(g, prettyprint=bool(seed % 2), infer_numeric_types=True))
    keys = {k.get("id"): k.get("attr.name") for k in root.iter(NS + "key")}
    graph = root.find(NS + "graph")

    def data_of(el):
        return {keys[d.get("key")]: d.text or "" for d in el.findall(NS + "data")}

    nodes_el = graph.findall(NS + "node")
    assert [n.get("id") for n in nodes_el] == [canonical(n) for n in g]
    for el, (_, d) in zip(nodes_el, g.nodes(data=True)):
        assert data_of(el) == {k: as_str(v) for k, v in d.items()}
    edges_el = graph.findall(NS + "edge")
    assert [(e.get("source"), e.get("target")) for e in edges_el] == [
        (canonical(u), canonical(v)) for u, v in g.edges()]
    for el, (_, _, d) in zip(edges_el, g.edges(data=True)):
        assert data_of(el) == {k: as_str(v) for k, v in d.items()}
    assert data_of(graph) == {"t": as_str(g.graph["t"])}


def test_runs_alongside_threads():
    expected = write(example_graph(qp.DiGraph))
    results = []

    def work():
        g = example_graph(qp.DiGraph)
        for _ in range(50):
            results.append(write(g) == expected)

    threads = [threading.Thread(target=work) for _ in range(3)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == [True] * 150
