"""The JSON graph document: node_link_data, node_link_graph, read_json_graph
and the engine reader and writer beneath them."""
import io
import json
import math
import random
import re
import subprocess
import sys

import pytest

import quorbel_plexanth._vko as vko

POS = r" at line \d+ column \d+$"


def read(text, mode="strict"):
    return vko.read_json_graph(io.StringIO(text), mode)


def doc(nodes=(), edges=(), mode="strict", **extra):
    d = {"mode": mode, **extra, "nodes": list(nodes), "edges": [
        {"left": u, "right": v, "attrs": a} for u, v, a in edges]}
    return json.dumps(d)


def edge_list(g):
    return [(u, v, d) for u, v, d in g.edges(data=True)]


def records(g):
    return [(r["operation"], r["action"], r["incompatibility_probability"], r["rationale"])
            for r in vko.decision_records(g)]


@pytest.fixture
def thread_mode():
    before = vko.get_thread_compatibility_mode()

    def set_mode(mode):
        vko.set_thread_compatibility_mode(mode)
    yield set_mode
    vko.set_thread_compatibility_mode(before)


# ---- node_link_data ----

def test_node_link_data_keys_values_and_order():
    G = vko.Graph()
    G.add_edge(1, "a", weight=2)
    G.add_node("iso", colour="red")  # node attributes are not in the document
    G.graph["name"] = "g"
    d = vko.node_link_data(G)
    assert list(d) == ["mode", "directed", "graph_attrs", "nodes", "edges"]
    assert d["directed"] is False
    assert d["graph_attrs"] == {"name": "g"}
    assert d["nodes"] == ["1", "str:1:a", "str:3:iso"]
    assert d["edges"] == [{"left": "1", "right": "str:1:a", "attrs": {"weight": 2}}]
    assert list(d["edges"][0]) == ["left", "right", "attrs"]


def test_node_link_data_value_types():
    G = vko.Graph()
    G.add_edge(0, 1, i=3, f=3.0, big=1e16, small=1e-6, nan=math.nan, inf=-math.inf, neg0=-0.0,
               s="q\"\\\n\x01é", b=True, m={"z": {"k": 1.5}, "a": []} if False else {"z": {"k": 1.5}})
    attrs = vko.node_link_data(G)["edges"][0]["attrs"]
    assert list(attrs) == sorted(attrs)
    assert type(attrs["i"]) is int and attrs["i"] == 3
    assert type(attrs["f"]) is float and attrs["f"] == 3.0
    assert attrs["big"] == 1e16 and attrs["small"] == 1e-6
    assert attrs["nan"] is None and attrs["inf"] is None
    assert math.copysign(1.0, attrs["neg0"]) == -1.0
    assert attrs["s"] == "q\"\\\n\x01é" and attrs["b"] is True
    assert attrs["m"] == {"z": {"k": 1.5}}


def test_node_link_data_digraph_mode_and_order(thread_mode):
    thread_mode("hardened")
    D = vko.DiGraph()
    D.add_edge("b", "a", w=1)
    D.add_edge("a", "b", w=2)
    D.add_edge("a", "a")
    d = vko.node_link_data(D)
    assert d["mode"] == "hardened" and d["directed"] is True
    assert d["nodes"] == ["str:1:b", "str:1:a"]
    assert [(e["left"], e["right"], e["attrs"]) for e in d["edges"]] == [
        ("str:1:b", "str:1:a", {"w": 1}), ("str:1:a", "str:1:b", {"w": 2}), ("str:1:a", "str:1:a", {})]


def test_node_link_data_sees_python_side_edits():
    for cls in (vko.Graph, vko.DiGraph):
        G = cls()
        G.add_edge(1, 2, w=1)
        G[1][2]["w"] = 5
        G.edges[1, 2]["extra"] = "x"
        assert vko.node_link_data(G)["edges"][0]["attrs"] == {"extra": "x", "w": 5}


@pytest.mark.parametrize("g, error, text", [
    (vko.MultiGraph(), TypeError,
     "node_link_data does not support MultiGraph or MultiDiGraph without losing parallel edges"),
    (vko.MultiDiGraph(), TypeError,
     "node_link_data does not support MultiGraph or MultiDiGraph without losing parallel edges"),
    ({}, TypeError, "expected Graph, DiGraph, MultiGraph, or MultiDiGraph"),
])
def test_node_link_data_refusals(g, error, text):
    with pytest.raises(error, match="^" + re.escape(text) + "$"):
        vko.node_link_data(g)


def test_edges_in_the_stores_order():
    G = vko.Graph()
    G.add_edges_from([(2, 3), (1, 2), (3, 3), (1, 3)])
    d = vko.node_link_data(G)
    assert d["nodes"] == ["2", "3", "1"]
    assert [(e["left"], e["right"]) for e in d["edges"]] == [(str(u), str(v)) for u, v in G.edges()]
    # after a removal (the stores settle removals lazily)
    for cls in (vko.Graph, vko.DiGraph):
        G = cls([(1, 2), (2, 3), (3, 1), (3, 4)])
        G.remove_node(2)
        d = vko.node_link_data(G)
        assert d["nodes"] == ["1", "3", "4"]
        assert [(e["left"], e["right"]) for e in d["edges"]] == [(str(u), str(v)) for u, v in G.edges()]


def test_nan_weights_cannot_make_the_round_trip():
    G = vko.Graph()
    G.add_edge(1, 2, w=math.nan)
    d = vko.node_link_data(G)
    assert d["edges"][0]["attrs"] == {"w": None}
    with pytest.raises(OSError, match="data did not match any variant of untagged enum RoveVazir" + POS):
        vko.node_link_graph(d, mode="strict")
    g = vko.node_link_graph(d, mode="hardened")
    assert type(g) is vko.Graph and len(g) == 0


# ---- node_link_graph: arguments, flags, class ----

def test_class_decided_by_the_document():
    G = vko.Graph([(1, 2)])
    D = vko.DiGraph([(1, 2)])
    assert type(vko.node_link_graph(vko.node_link_data(G), directed=True)) is vko.Graph
    assert type(vko.node_link_graph(vko.node_link_data(D), directed=False, multigraph=False)) is vko.DiGraph
    H = vko.node_link_graph(vko.node_link_data(G), link="links")
    assert list(H.edges) == [("1", "2")]


@pytest.mark.parametrize("kwargs", [{"link": "edges"}, {"name": "name"}, {"attrs": {}},
                                    {"source": "s"}, {"target": "t"}, {"key": "k"}])
def test_non_default_parameters_are_not_implemented(kwargs):
    with pytest.raises(vko.PlexanthNotImplemented if hasattr(vko, "PlexanthNotImplemented") else Exception,
                       match="^quorbel_plexanth currently only supports default parameters for node_link_graph$"):
        vko.node_link_graph({}, **kwargs)


@pytest.mark.parametrize("kwargs, name", [
    ({"directed": 1}, "directed"), ({"multigraph": None}, "multigraph"), ({"source": 5}, "source"),
    ({"link": b"links"}, "link"), ({"mode": 1}, "mode")])
def test_argument_types(kwargs, name):
    with pytest.raises(TypeError, match=f"argument '{name}'"):
        vko.node_link_graph({}, **kwargs)


def test_argument_check_order():
    # types first, then the defaults, then the mode text, then the data
    with pytest.raises(TypeError, match="argument 'mode'"):
        vko.node_link_graph(object(), link="edges", mode=1)
    with pytest.raises(Exception, match="only supports default parameters"):
        vko.node_link_graph(object(), link="edges", mode="bogus")
    with pytest.raises(ValueError, match="invalid compatibility mode `bogus`"):
        vko.node_link_graph(object(), mode="bogus")
    with pytest.raises(TypeError, match="not JSON serializable"):
        vko.node_link_graph({"x": object()})


@pytest.mark.parametrize("data, text", [
    ({"multigraph": True, "directed": "x"}, "does not support multigraph payloads without losing parallel edges"),
    ({"multigraph": "yes", "directed": True}, "expected `multigraph` to be a bool when present"),
    ({"multigraph": None}, "expected `multigraph` to be a bool when present"),
    ({"directed": None, "mode": "strict", "nodes": [], "edges": []}, "expected `directed` to be a bool when present"),
    ({"directed": "yes"}, "expected `directed` to be a bool when present"),
    ({"directed": True, "directed": 1}, "expected `directed` to be a bool when present"),
])
def test_top_level_flags(data, text):
    with pytest.raises(TypeError, match="^node_link_graph " + re.escape(text) + "$"):
        vko.node_link_graph(data)
    with pytest.raises(TypeError, match="^read_json_graph " + re.escape(text) + "$"):
        read(json.dumps(data))


BODY = '"mode": "strict", "nodes": ["a"], "edges": []'


@pytest.mark.parametrize("text, cls", [
    # flags given as false, or only inside strings and nested values
    ('{"directed": false, "multigraph" :false, ' + BODY + '}', vko.Graph),
    ('{"x": "\\", \\"directed\\": true", ' + BODY + '}', vko.Graph),
    ('{"x": ["{", {"directed": true}, "]"], "y": "\\\\", ' + BODY + '}', vko.Graph),
    # a flag after a string ending in an escaped backslash, or after nesting
    ('{"x": "a\\\\", "directed": true, ' + BODY + '}', vko.DiGraph),
    ('{"x": [[{}], {"y": []}], "directed" : true, ' + BODY + '}', vko.DiGraph),
    # a flag false first and true later, and a name spelt with an escape
    ('{"directed": false, ' + BODY + ', "directed": true}', vko.DiGraph),
    ('{"direct\\u0065d": true, ' + BODY + '}', vko.DiGraph),
    ('{"multigr\\u0061ph": false, "directed": false, ' + BODY + '}', vko.Graph),
])
def test_flag_texts_with_strings_and_nesting(text, cls):
    assert type(read(text)) is cls
    assert type(vko.node_link_graph(json.loads(text))) is cls


def test_flags_pick_the_reader():
    text = '{"multigraph": false, "directed": true, "mode": "strict", "nodes": ["a"], "edges": []}'
    assert type(read(text)) is vko.DiGraph
    # the last occurrence of a flag counts
    assert type(read('{"directed": "x", "directed": false, "mode": "strict", "nodes": [], "edges": []}')) is vko.Graph
    # a nested flag is not a top-level flag
    assert type(read('{"x": {"directed": "s"}, "mode": "strict", "nodes": [], "edges": []}')) is vko.Graph


def test_text_and_nan_data():
    text = doc(["a"])
    with pytest.raises(OSError, match=r"^readwrite `read_json_graph` failed closed: json parse error: invalid type: "
                                      r"string .*expected struct JsonGraphPayload" + POS):
        vko.node_link_graph(text, mode="strict")
    g = vko.node_link_graph(text, mode="hardened")
    assert type(g) is vko.Graph and len(g) == 0
    data = {"mode": "strict", "graph_attrs": {"x": math.nan}, "nodes": ["a"], "edges": []}
    with pytest.raises(OSError, match="json parse error: "):
        vko.node_link_graph(data, mode="strict")
    g = vko.node_link_graph(data, mode="hardened")
    assert len(g) == 0 and records(g)[0][:3] == ("read_json_graph", "full_validate", 0.8)


def test_read_json_graph_sources(tmp_path):
    p = tmp_path / "g.json"
    p.write_text(doc(["a", "b"], [("a", "b", {"w": 1})]) + "\n")
    for source in (p, str(p), io.StringIO(p.read_text()), io.BytesIO(p.read_bytes())):
        assert edge_list(vko.read_json_graph(source)) == [("a", "b", {"w": 1})]
    p.write_text("5")
    with pytest.raises(OSError, match="invalid type: integer `5`, expected struct JsonGraphPayload" + POS):
        vko.read_json_graph(p, "strict")
    assert type(vko.read_json_graph(p, "hardened")) is vko.Graph
    # the source is read before the mode is looked at
    with pytest.raises(FileNotFoundError):
        vko.read_json_graph(tmp_path / "missing.json", mode="bogus")
    with pytest.raises(ValueError, match="invalid compatibility mode"):
        vko.read_json_graph(p, mode="bogus")


# ---- the engine reader ----

@pytest.mark.parametrize("text, description", [
    ("", "EOF while parsing a value"),
    ('{"mode": "strict", "nodes": [], "edges": [', "EOF while parsing a list"),
    (doc() + " x", "trailing characters"),
    (doc() + " {}", "trailing characters"),
    ('{"nodes": [], "edges": []}', "missing field `mode`"),
    ('{"mode": "strict", "edges": []}', "missing field `nodes`"),
    ('{"mode": "strict", "nodes": []}', "missing field `edges`"),
    ('{"mode": "strict", "nodes": [], "edges": [{"left": "a", "right": "b"}]}', "missing field `attrs`"),
    ('{"mode": "strict", "nodes": [], "edges": [{"right": "b", "attrs": {}}]}', "missing field `left`"),
    ('{"mode": "strict", "mode": "strict", "nodes": [], "edges": []}', "duplicate field `mode`"),
    ('{"mode": "strict", "nodes": [], "edges": [{"left": "a", "left": "a", "right": "b", "attrs": {}}]}',
     "duplicate field `left`"),
    ('{"mode": "Strict", "nodes": [], "edges": []}', "unknown variant `Strict`, expected `strict` or `hardened`"),
    ('["strict"]', "invalid length 3, expected struct JsonGraphPayload with 5 elements"),
    ('["strict", null, {}, []]', "invalid length 4, expected struct JsonGraphPayload with 5 elements"),
    ('["strict", null, {}, [], [["a", "b"]]]', "invalid length 2, expected struct EdgeSnapshot with 3 elements"),
    ('["strict", null, {}, [], [], []]', "trailing characters"),
    ("5", "invalid type: integer `5`, expected struct JsonGraphPayload"),
    ('"x"', 'invalid type: string "x", expected struct JsonGraphPayload'),
    ('{"mode": "strict", "nodes": {}, "edges": []}', "invalid type: map, expected a sequence"),
    ('{"mode": "strict", "nodes": [], "edges": [5]}', "invalid type: integer `5`, expected struct EdgeSnapshot"),
    ('{"mode": "strict", "nodes": [1], "edges": []}', "invalid type: integer `1`, expected a string"),
    ('{"mode": "strict", "nodes": [], "edges": [{"left": "a", "right": "b", "attrs": []}]}',
     "invalid type: sequence, expected a map"),
    ('{"mode": "strict", "nodes": [], "edges": [{"left": "a", "right": "b", "attrs": {"w": null}}]}',
     "data did not match any variant of untagged enum RoveVazir"),
    ('{"mode": "strict", "nodes": [], "edges": [{"left": "a", "right": "b", "attrs": {"w": {"x": [1]}}}]}',
     "data did not match any variant of untagged enum RoveVazir"),
    ('{"mode": "strict", "nodes": [], "edges": [], "x": 1e400}', "number out of range"),
    ('{"mode": "strict", "nodes": [], "edges": [], "x": [}', "expected value"),
    ('{"mode": "strict", "nodes": [], "edges": [], "x": ' + "[" * 128 + "]" * 128 + "}", "recursion limit exceeded"),
    ('{"mode": "strict", "nodes": [], "edges": [{"left": "a", "right": "b", "attrs": ' + '{"k": ' * 126 + "1"
     + "}" * 126 + "}]}", "recursion limit exceeded"),
    ('{"mode": "strict", "nodes": ["\\udc00"], "edges": []}', "lone leading surrogate in hex escape"),
    ('{"mode": "strict", "nodes": ["\\ud800"], "edges": []}', "unexpected end of hex escape"),
    ('{"mode": "strict", "nodes": ["\\q"], "edges": []}', "invalid escape"),
    ('{"mode": "strict", "nodes": ["a\tb"], "edges": []}', "control character (\\u0000-\\u001F) found while parsing a string"),
])
def test_reading_table(text, description):
    with pytest.raises(OSError, match="^readwrite `read_json_graph` failed closed: json parse error: "
                                      + re.escape(description) + POS):
        read(text, "strict")
    g = read(text, "hardened")
    assert type(g) is vko.Graph and len(g) == 0 and g.graph == {}
    recs = records(g)
    assert recs[0][:3] == ("read_json_graph", "full_validate", 0.8)
    assert re.match("^json parse error: " + re.escape(description) + POS, recs[0][3])
    assert len(recs) == 1


def test_nesting_up_to_the_limit_is_read():
    g = read('{"mode": "strict", "nodes": [], "edges": [], "x": ' + "[" * 127 + "]" * 127 + "}")
    assert len(g) == 0
    nested = '{"k": ' * 125 + "1" + "}" * 125
    g = read('{"mode": "strict", "nodes": [], "edges": [{"left": "a", "right": "b", "attrs": ' + nested + "}]}")
    value = g["a"]["b"]
    for _ in range(125):
        value = value["k"]
    assert value == 1


def test_first_failure_in_text_order():
    # a type error before a syntax error further on is the one described
    with pytest.raises(OSError, match="invalid type: integer `1`, expected a string at line 1 column 30$"):
        read('{"mode": "strict", "nodes": [1, "a"], "edges": [}')


def test_positions_follow_lines():
    with pytest.raises(OSError, match=r"missing field `edges` at line 3 column 1$"):
        read('{"mode": "strict",\n "nodes": []\n}')
    with pytest.raises(OSError, match=r"unknown variant `x`, expected `strict` or `hardened` at line 2 column 12$"):
        read('{\n "mode": "x", "nodes": [], "edges": []}')


def test_document_forms_and_defaults():
    g = read('{"mode": "strict", "x": [1, {"y": null}], "x": 2, "nodes": ["a"], "edges": []}')
    assert list(g) == ["a"] and g.graph == {}
    g = read('["strict", null, {"name": "n"}, ["a", "b"], [["a", "b", {"w": 1}]]]')
    assert edge_list(g) == [("a", "b", {"w": 1})] and g.graph == {"name": "n"}
    g = read('{"mode": {"hardened": null}, "nodes": [], "edges": []}')
    assert type(g) is vko.Graph
    with pytest.raises(OSError, match="unknown variant `lax`"):
        read('{"mode": {"lax": null}, "nodes": [], "edges": []}')


def test_snapshot_shape_retry():
    # a document whose graph_attrs is no map is read as the snapshot shape
    g = read('{"mode": "strict", "graph_attrs": 5, "nodes": ["a"], "node_attrs": {"a": {"k": 1}}, '
             '"edges": [{"left": "a", "right": "b", "attrs": {}}]}')
    assert list(g) == ["a", "b"] and g.graph == {} and dict(g.nodes["a"]) == {}
    assert records(g)[0] == ("read_json_graph", "allow", 0.04, "json graph parse completed")
    g = read('["strict", ["a", "b"], {"a": {"x": 1}}, [["b", "a", {"w": 2}]]]')
    assert edge_list(g) == [("a", "b", {"w": 2})]
    # the directed reader's snapshot shape
    g = read('{"directed": true, "mode": "strict", "graph_attrs": [], "nodes": ["a"], "edges": [["a", "b", {}]]}')
    assert type(g) is vko.DiGraph and list(g.edges) == [("a", "b")]
    # both fail: the document's description is shown
    with pytest.raises(OSError, match="invalid type: sequence, expected a boolean" + POS):
        read('["strict", ["a"], {"a": {"x": null}}, []]')


def test_direction_checks():
    # a top-level array always goes to the undirected reader
    text = '["strict", true, {}, ["a", "b"], [["a", "b", {"w": 1}], ["b", "a", {"v": 2}]]]'
    with pytest.raises(OSError, match="^readwrite `read_json_graph` failed closed: "
                                      "json graph directed=true but read into undirected Graph$"):
        read(text, "strict")
    g = read(text, "hardened")
    assert edge_list(g) == [("a", "b", {"v": 2, "w": 1})]
    assert records(g) == [
        ("read_json_graph", "full_validate", 0.7, "json graph directed=true but read into undirected Graph"),
        ("read_json_graph", "allow", 0.04, "json graph parse completed"),
    ] + records(g)[2:]
    assert all(r[0] != "read_json_graph" for r in records(g)[2:])
    # no "directed": no check
    assert edge_list(read(doc(["a"], [("a", "b", {})]))) == [("a", "b", {})]


def test_empty_names_and_endpoints():
    text = doc(["a", "", "b"], [("a", "", {}), ("a", "b", {"w": 1}), ("", "c", {})])
    with pytest.raises(OSError, match="^readwrite `read_json_graph` failed closed: empty node id in json graph$"):
        read(text, "strict")
    with pytest.raises(OSError, match="failed closed: empty edge endpoint in json graph$"):
        read(doc(["a"], [("a", "", {})]), "strict")
    g = read(text, "hardened")
    assert list(g) == ["a", "b"] and edge_list(g) == [("a", "b", {"w": 1})]
    assert [r[3] for r in records(g)[:4]] == [
        "empty node id in json graph", "empty edge endpoint in json graph", "empty edge endpoint in json graph",
        "json graph parse completed"]
    D = read(text.replace('"mode"', '"directed": true, "mode"'), "hardened")
    assert type(D) is vko.DiGraph and list(D) == ["a", "b"]


def test_store_refusal_in_both_modes():
    text = doc(["a"], [("a", "b", {"__vko_incompatible_x": 1})])
    for mode in ("strict", "hardened"):
        with pytest.raises(OSError, match="^operation `add_edge` failed closed: incompatible edge metadata$"):
            read(text, mode)


def test_nodes_edges_and_attributes():
    text = ('{"mode": "hardened", "nodes": ["b", "a", "b"], "edges": ['
            '{"left": "a", "right": "c", "attrs": {"w": 1, "w": 2.5, "m": {"k": 1, "k": "z"}}},'
            '{"left": "c", "right": "a", "attrs": {"x": -0, "y": 9223372036854775808, "z": -9223372036854775808}},'
            '{"left": "d", "right": "d", "attrs": {}}]}')
    g = read(text, "strict")
    assert list(g) == ["b", "a", "c", "d"]
    attrs = g["a"]["c"]
    assert attrs["w"] == 2.5 and attrs["m"] == {"k": "z"}
    assert type(attrs["x"]) is float and math.copysign(1, attrs["x"]) == -1
    assert type(attrs["y"]) is float and type(attrs["z"]) is int
    assert g.has_edge("d", "d")
    # the engine's mode, not the document's
    assert {r["mode"] for r in vko.decision_records(g)} == {"strict"}
    assert records(g)[0] == ("read_json_graph", "allow", 0.04, "json graph parse completed")
    # the read's records come first, then those of the graph's own insertions
    assert {r[0] for r in records(g)[1:]} == {"add_node", "add_edge"}
    D = read(text.replace('"mode"', '"directed": true, "mode"'), "hardened")
    assert records(D)[0] == ("read_json_graph", "allow", 0.04, "digraph json graph parse completed")
    assert list(D.edges) == [("a", "c"), ("c", "a"), ("d", "d")]


@pytest.mark.parametrize("directed, expected", [
    (False, [("a", "b", {"w": 2, "x": 1})]),
    (True, [("a", "b", {"w": 2, "x": 1}), ("b", "a", {})]),
])
def test_repeated_edges_merge_their_attributes(directed, expected):
    text = doc(["a"], [("a", "b", {"w": 1, "x": 1}), ("a", "b", {"w": 2}), ("b", "a", {})],
               **({"directed": True} if directed else {}))
    assert edge_list(read(text)) == expected


@pytest.mark.parametrize("seed", range(8))
def test_reads_match_the_single_insertions(seed):
    """Repeated names in the node list, edges that make their endpoints,
    repeated edges whose maps merge, self-loops: the graph read is the one
    the insertions give one at a time, handed over as a read hands its graph
    over (nodes in order, then the edges in the order the graph lists them)."""
    rng = random.Random(seed)
    pool = [f"n{i}" for i in range(rng.randrange(1, 30))]
    nodes = [rng.choice(pool) for _ in range(rng.randrange(len(pool) + 1))]
    edges = []
    for _ in range(rng.randrange(60)):
        kind = rng.randrange(4)
        attrs = ({} if kind == 0 else {"w": rng.random()} if kind == 1 else {"w": rng.randrange(9)} if kind == 2
                 else {"w": "x", "c": rng.randrange(3)})
        edges.append((rng.choice(pool), rng.choice(pool), attrs))
    want = vko.Graph()
    want.add_nodes_from(nodes)
    for u, v, attrs in edges:
        want.add_edge(u, v, **attrs)
    handed = vko.Graph()
    handed.add_nodes_from(want)
    handed.add_edges_from(want.edges(data=True))
    want = handed
    got = read(doc(nodes, edges))
    assert list(got) == list(want)
    assert [(n, list(got.adj[n].items())) for n in got] == [(n, list(want.adj[n].items())) for n in want]
    assert edge_list(got) == edge_list(want)


def as_snapshot(nodes, edges, mode="strict"):
    """The same graph in the store snapshot shape, which the reader builds
    from a list of edge records (the document is built as it is read)."""
    return json.dumps([mode, list(nodes), {}, [[u, v, a] for u, v, a in edges]])


def graph_facts(g):
    return (type(g), list(g), [(n, list(g.adj[n].items())) for n in g], edge_list(g), dict(g.graph),
            [dict(g.nodes[n]) for n in g], records(g))


def outcome(text, mode):
    try:
        return graph_facts(read(text, mode))
    except OSError as e:
        return ("OSError", str(e))


@pytest.mark.parametrize("nodes, edges", [
    # repeated nodes and edges (maps merged), self-loops, endpoints not in the node list
    (["b", "a", "b"], [("a", "c", {"w": 1}), ("c", "a", {"w": 2.5, "x": True}), ("d", "d", {}), ("d", "d", {"w": 3})]),
    # one scalar kind, then others under the same name, then a second name
    (["0", "1"], [("0", "1", {"weight": 0.5}), ("1", "2", {"weight": 7}), ("2", "3", {"weight": False}),
                  ("3", "0", {"weight": "heavy"}), ("0", "2", {"w": 1, "weight": {"k": {"x": -0.0}}})]),
    # names that look like numbers, and escaped ones
    (["1", "1.0", "-0", "é x", "a\"b"], [("1", "1.0", {}), ("-0", "1", {"c": 2**63 - 1}), ("é x", "a\"b", {})]),
    # empty names and endpoints: refused in strict, skipped (with a warning) in hardened
    (["a", "", "b"], [("a", "", {}), ("a", "b", {"w": 1}), ("", "c", {}), ("b", "b", {})]),
    # a store refusal after a problem, and after plain edges
    (["a", ""], [("a", "b", {"w": 1}), ("b", "c", {"__vko_incompatible_x": 1}), ("c", "d", {})]),
    (["a"], [("a", "b", {"w": 1}), ("a", "b", {"__vko_incompatible_x": 1})]),
    ([], []),
    ([], [("x", "y", {})]),
])
@pytest.mark.parametrize("mode", ["strict", "hardened"])
def test_document_read_agrees_with_the_snapshot_read(nodes, edges, mode):
    assert outcome(doc(nodes, edges, mode=mode), mode) == outcome(as_snapshot(nodes, edges, mode), mode)
    # the node list after the edges: the edges wait for it
    text = json.dumps({"edges": [{"left": u, "right": v, "attrs": a} for u, v, a in edges],
                       "mode": mode, "nodes": list(nodes)})
    assert outcome(text, mode) == outcome(as_snapshot(nodes, edges, mode), mode)


def test_large_document_read_agrees_with_the_snapshot_read():
    """Many edges (past any table's first size), maps of two forms, repeated
    edges far apart."""
    rng = random.Random(5)
    names = [str(i) for i in range(3000)]
    edges = [(rng.choice(names), rng.choice(names), {"w": i} if i % 7 else {"w": "s", "k": 1.5})
             for i in range(150_000)]
    got = read(doc(names[:100], edges))
    want = read(as_snapshot(names[:100], edges))
    assert list(got) == list(want)
    assert edge_list(got) == edge_list(want)
    assert records(got) == records(want)


@pytest.mark.parametrize("edges", [
    [("a", "b", {"__vko_incompatible_x": 1})],  # a refusal
    [("a", "", {})],  # an empty endpoint (strict refuses it)
    [("a", "b", {"w": 1})] * 3,
])
def test_a_syntax_error_after_the_edges_wins(edges):
    """What the build finds in the nodes and edges waits until the whole
    text has read well: a syntax error further on is the one reported."""
    text = doc(["a", ""], edges)[:-1] + ', "x": [}'
    with pytest.raises(OSError, match="failed closed: json parse error: expected value" + POS):
        read(text, "strict")
    g = read(text, "hardened")
    assert len(g) == 0 and len(records(g)) == 1
    assert re.match("json parse error: expected value" + POS, records(g)[0][3])


def test_node_link_graph_reads_as_read_json_graph():
    data = {"mode": "strict", "graph_attrs": {"name": "g", "m": {"k": 1}},
            "nodes": ["b", "a"], "edges": [{"left": "a", "right": "c", "attrs": {"w": 1.5}},
                                           {"left": "c", "right": "a", "attrs": {"v": "x"}}]}
    want = graph_facts(read(json.dumps(data)))
    assert graph_facts(vko.node_link_graph(data)) == want
    assert want[1] == ["b", "a", "c"] and want[3] == [("a", "c", {"w": 1.5, "v": "x"})]
    assert want[4] == {"name": "g", "m": {"k": 1}}


# ---- round trip ----

def random_value(rng, depth=0):
    kind = rng.randrange(6 if depth < 2 else 5)
    if kind == 0:
        return rng.random() < 0.5
    if kind == 1:
        return rng.randrange(-2**63, 2**63)
    if kind == 2:
        return rng.choice([rng.uniform(-1e6, 1e6), 1e300 * rng.random(), 5e-324, -0.0, 1e16, 1e-5, 3.0])
    if kind == 3:
        return "".join(rng.choice("ab\"\\\n\x00é€😀/") for _ in range(rng.randrange(5)))
    return {f"k{i}": random_value(rng, depth + 1) for i in range(rng.randrange(3))}


@pytest.mark.parametrize("seed", range(6))
def test_round_trip_oracle(seed):
    rng = random.Random(seed)
    cls = vko.DiGraph if seed % 2 else vko.Graph
    G = cls()
    names = [rng.choice([rng.randrange(50), f"n{rng.randrange(50)}", "", "é x"]) for _ in range(30)]
    G.add_nodes_from(names)
    for _ in range(60):
        u, v = rng.choice(names), rng.choice(names)
        G.add_edge(u, v, **{f"a{i}": random_value(rng) for i in range(rng.randrange(4))})
    G.graph.update({"name": "r", "meta": {"x": 1}})
    H = vko.node_link_graph(vko.node_link_data(G))
    assert type(H) is cls
    key = vko.node_link_data(G)["nodes"]
    assert list(H) == key
    expect = {}
    for u, v, d in G.edges(data=True):
        expect[(key[list(G).index(u)], key[list(G).index(v)])] = d
    got = {(u, v): d for u, v, d in H.edges(data=True)}
    assert got == expect
    for pair, d in got.items():
        for name, value in d.items():
            assert type(value) is type(expect[pair][name])
    assert H.graph == {"name": "r", "meta": {"x": 1}}


# ---- hostile input ----

@pytest.mark.parametrize("text", [
    "[" * 100_000, "{\"a\":" * 100_000, "[" * 100_000 + "]" * 100_000,
    doc() [:-1] + ', "x": ' + "1" * 400 + "}",
    doc() [:-1] + ', "x": -' + "9" * 400 + "e9}",
    doc() [:-1] + ', "x": 1e99999999999999999999}',
    doc() [:-1] + ', "x": "' + "\\u0041" * 100_000 + '}',
], ids=["open arrays", "open objects", "deep arrays", "long integer", "huge negative", "huge exponent",
        "long cut string"])
def test_hostile_texts(text):
    for mode in ("strict", "hardened"):
        try:
            g = read(text, mode)
        except OSError:
            assert mode == "strict"
        else:
            assert mode == "hardened" and len(g) == 0


def test_large_inputs():
    names = [f"n{i}" for i in range(200_000)]
    g = read(doc(names))
    assert len(g) == 200_000
    g = read('{"mode": "strict", ' + '"x": 1, ' * 200_000 + '"nodes": [], "edges": []}')
    assert len(g) == 0
    long_name = "é" * 300_000
    assert list(read(doc([long_name]))) == [long_name]


def test_invalid_utf8_bytes():
    with pytest.raises(Exception):
        vko.read_json_graph(io.BytesIO(b'{"mode": "strict", "nodes": ["\xff"], "edges": []}'))


FUZZ = r"""
import io, json, random, sys
import quorbel_plexanth._vko as vko
rng = random.Random(int(sys.argv[1]))
base = json.dumps({"mode": "strict", "directed": False, "graph_attrs": {"n": [1]},
                   "nodes": ["a", "b", ""], "edges": [{"left": "a", "right": "b", "attrs": {"w": 1.5, "m": {"k": "v"}}},
                                                      ["b", "c", {"x": True}]]})
pieces = list('{}[]",:\\0123456789.eE-+ntfu\x00\xe9 ') + ["null", "true", '"mode"', '"directed"', '"strict"',
                                                         "\\ud800", "1e400", "[" * 200]
ok = 0
for _ in range(1500):
    t = list(base)
    for _ in range(rng.randrange(1, 5)):
        i = rng.randrange(len(t) + 1)
        op = rng.randrange(3)
        if op == 0 and t:
            del t[min(i, len(t) - 1)]
        elif op == 1:
            t.insert(i, rng.choice(pieces))
        elif t:
            t[min(i, len(t) - 1)] = rng.choice(pieces)
    text = "".join(t)
    for mode in ("strict", "hardened"):
        try:
            g = vko.read_json_graph(io.StringIO(text), mode)
            assert isinstance(g, (vko.Graph, vko.DiGraph))
            ok += 1
        except (OSError, TypeError):
            pass
print("ok", ok)
"""


@pytest.mark.parametrize("seed", [1, 2])
def test_mutation_fuzz_in_a_child(seed):
    r = subprocess.run([sys.executable, "-c", FUZZ, str(seed)], capture_output=True, text=True, timeout=120)
    assert r.returncode == 0, r.stderr[-2000:]
    assert r.stdout.startswith("ok ")
