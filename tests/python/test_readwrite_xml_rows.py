"""read_graphml and read_gexf into an undirected Graph: the graph the read
builds equals the graph the same steps make through single insertions (node
order, edge order, each node's neighbours, the dicts), and it stays a working
graph under later edits."""
import io

import pytest

import quorbel_plexanth as qp
import quorbel_plexanth._vko as vko


@pytest.fixture(autouse=True)
def restore_modes():
    yield
    vko.set_thread_compatibility_mode(None)
    vko.set_compatibility_mode("strict")


GRAPHML_KEYS = (
    '<key id="w" for="edge" attr.name="weight" attr.type="double"><default>1.5</default></key>'
    '<key id="c" for="node" attr.name="color" attr.type="string"><default>red</default></key>'
    '<key id="n" for="node" attr.name="size" attr.type="int"/>')


def graphml(body):
    return (f'<?xml version="1.0"?><graphml>{GRAPHML_KEYS}'
            f'<graph edgedefault="undirected">{body}</graph></graphml>')


def gexf(nodes, edges):
    return ('<?xml version="1.0"?><gexf version="1.2"><graph defaultedgetype="undirected">'
            '<attributes class="node"><attribute id="0" title="size" type="integer"/></attributes>'
            '<attributes class="edge"><attribute id="1" title="kind" type="string"/></attributes>'
            f'<nodes>{nodes}</nodes><edges>{edges}</edges></graph></gexf>')


# (reader, document, steps, node defaults, edge defaults, G.graph). A step is
# ("node", name, dict) or ("edge", left, right, dict); the defaults fill
# every node's and edge's dict at the end, as GraphML's do.
CASES = [
    pytest.param(
        vko.read_graphml,
        graphml('<node id="a"><data key="n">3</data></node>'
                '<edge source="a" target="b"><data key="w">2</data></edge>'
                '<edge source="c" target="c"/>'
                '<edge source="b" target="a"/>'  # a parallel edge: skipped
                '<edge source="d" target="a" id="7"/>'
                '<node id="b"><data key="c">blue</data></node>'
                '<edge source="e" target="d"/>'),
        [("node", "a", {"size": 3}), ("edge", "a", "b", {"weight": 2.0}), ("edge", "c", "c", {}),
         ("edge", "d", "a", {"id": 7}), ("node", "b", {"color": "blue"}), ("edge", "e", "d", {})],
        {"color": "red"}, {"weight": 1.5},
        {"node_default": {"color": "red"}, "edge_default": {"weight": 1.5}},
        id="graphml"),
    pytest.param(
        vko.read_graphml,
        '<graphml><graph edgedefault="undirected"><edge source="a" target="b"/><node id="c"/>'
        '<edge source="b" target="c"/><edge source="c" target="c"/><edge source="c" target="a"/></graph></graphml>',
        [("edge", "a", "b", {}), ("node", "c", {}), ("edge", "b", "c", {}), ("edge", "c", "c", {}),
         ("edge", "c", "a", {})],
        {}, {}, {"node_default": {}, "edge_default": {}},
        id="graphml-no-keys"),
    pytest.param(
        vko.read_gexf,
        gexf('<node id="a" label="A"><attvalues><attvalue for="0" value="3"/></attvalues></node>'
             '<node id="b"/><node id="a" label="B"/>',
             '<edge id="0" source="a" target="b" weight="2.5"/><edge id="1" source="c" target="c"/>'
             '<edge id="2" source="b" target="a"/>'  # a parallel edge: skipped
             '<edge id="3" source="d" target="a" label="L"><attvalues><attvalue for="1" value="k"/>'
             '</attvalues></edge><edge source="e" target="b"/>'),
        [("node", "a", {"label": "A", "size": 3}), ("node", "b", {}), ("node", "a", {"label": "B"}),
         ("edge", "a", "b", {"id": "0", "weight": 2.5}), ("edge", "c", "c", {"id": "1"}),
         ("edge", "d", "a", {"id": "3", "label": "L", "kind": "k"}), ("edge", "e", "b", {})],
        {}, {}, {},
        id="gexf"),
]


def model(steps, node_defaults, edge_defaults):
    g = qp.Graph()
    for step in steps:
        if step[0] == "node":
            g.add_node(step[1], **step[2])
        else:
            g.add_edge(step[1], step[2], **step[3])
    for _, d in g.nodes(data=True):
        for k, v in node_defaults.items():
            d.setdefault(k, v)
    for _, _, d in g.edges(data=True):
        for k, v in edge_defaults.items():
            d.setdefault(k, v)
    return g


def seen(g):
    # (A read lists each node's neighbours by the edges' reference order, not
    # by the document's, as every reader's graph does: compared as sets.)
    return (list(g.nodes(data=True)), list(g.edges(data=True)), {n: set(g.adj[n]) for n in g},
            g.number_of_nodes(), g.number_of_edges())


@pytest.mark.parametrize("reader, text, steps, node_defaults, edge_defaults, graph", CASES)
def test_read_equals_single_insertions_and_stays_editable(reader, text, steps, node_defaults, edge_defaults,
                                                          graph):
    g = reader(io.StringIO(text), "hardened")
    want = model(steps, node_defaults, edge_defaults)
    assert type(g) is qp.Graph
    assert seen(g) == seen(want)
    assert g.graph == graph
    # Edits after the read: a new edge to an existing node, a removed node,
    # a changed edge dict, a self-loop removed.
    for h in (g, want):
        first = next(iter(h))
        h.add_edge("new", first, weight=9)
        h.remove_node("b")
        h.edges["c", "c"]["seen"] = True
        h.add_edge("c", "a")
        h.remove_edge("c", "c")
    assert seen(g) == seen(want)
    assert g.has_edge("a", "c") and not g.has_edge("c", "c")


@pytest.mark.parametrize("case", [0, 2])
def test_strict_refuses_the_parallel_edge(case):
    reader, text = CASES[case].values[:2]
    with pytest.raises(OSError, match="multiedge not supported"):
        reader(io.StringIO(text), "strict")


@pytest.mark.parametrize("reader, doc", [
    (vko.read_graphml, graphml('<edge source="a" target="b"><data key="w">2</data></edge>'
                               '<edge source="b" target="c"><data key="i">1</data></edge>'
                               '<edge source="c" target="a"/>')),
    (vko.read_gexf, gexf('', '<edge source="a" target="b" weight="2"/>'
                             '<edge source="b" target="c"><attvalues><attvalue for="9" value="1"/></attvalues>'
                             '</edge><edge source="c" target="a"/>')),
])
def test_an_edge_the_store_refuses(reader, doc):
    # The refused edge's map names the incompatible marker; the read goes on
    # in the store and gives the same graph as the insertions.
    doc = doc.replace(GRAPHML_KEYS, GRAPHML_KEYS + '<key id="i" for="edge" attr.name="__vko_incompatible_x" '
                                                  'attr.type="int"/>')
    doc = doc.replace('<attributes class="edge">', '<attributes class="edge"><attribute id="9" '
                                                   'title="__vko_incompatible_t" type="integer"/>')
    with pytest.raises(OSError, match="edge add failed"):
        reader(io.StringIO(doc), "strict")
    g = reader(io.StringIO(doc), "hardened")
    assert list(g.nodes) == ["a", "b", "c"]
    assert [(u, v) for u, v in g.edges()] == [("a", "b"), ("a", "c")]
    assert {n: list(g.adj[n]) for n in g} == {"a": ["b", "c"], "b": ["a"], "c": ["a"]}


def prefixed_documents(fmt, n, prefix):
    p = prefix + ":" if prefix else ""
    ns = f"xmlns:{prefix}" if prefix else "xmlns"
    edges = "".join(f'<{p}edge id="e{i}" source="n{i}" target="n{i + 1}"/>' for i in range(n))
    if fmt == "graphml":
        return (f'<?xml version="1.0"?><{p}graphml {ns}="http://graphml.graphdrawing.org/xmlns">'
                f'<{p}graph edgedefault="undirected">{edges}</{p}graph></{p}graphml>')
    return (f'<?xml version="1.0"?><{p}gexf {ns}="http://www.gexf.net/1.2draft" version="1.2">'
            f'<{p}graph defaultedgetype="undirected"><{p}edges>{edges}</{p}edges></{p}graph></{p}gexf>')


@pytest.mark.parametrize("fmt", ["graphml", "gexf"])
def test_prefixed_element_names_read_in_one_pass(fmt):
    # The readers take `<g:edge>` as an edge; looking ahead for edge tags
    # must not scan the rest of the text again at each of them. A growth
    # check on the process's CPU time with a wide margin: the repeated scans
    # made the prefixed read hundreds of times the plain one at this size.
    import time
    read = getattr(vko, "read_" + fmt)
    n = 40_000
    spent = {}
    graphs = {}
    for prefix in ("", "g"):
        text = prefixed_documents(fmt, n, prefix)
        t = time.process_time()
        graphs[prefix] = read(io.StringIO(text))
        spent[prefix] = time.process_time() - t
    assert sorted(graphs["g"].edges()) == sorted(graphs[""].edges())
    assert graphs["g"].number_of_edges() == n
    assert spent["g"] < 10 * spent[""] + 1.0


# GEXF edges whose `id` and `weight` come from the tag, from attvalues titled
# "id" or "weight" that replace them, or from both, beside labels and other
# values: each (tag items, attvalues, expected dict).
GEXF_EDGE_ITEMS = [
    ('id="e" weight="2.5"', "", {"id": "e", "weight": 2.5}),
    ('id="e" weight="3"', "", {"id": "e", "weight": 3.0}),
    ('weight="-0.0"', "", {"weight": -0.0}),
    ('id="x&amp;y" weight="heavy"', "", {"id": "x&y", "weight": "heavy"}),
    ('id="e" weight="2"', '<attvalue for="i" value="9"/>', {"id": 9, "weight": 2.0}),
    ('id="e" weight="2"', '<attvalue for="w" value="w"/>', {"id": "e", "weight": "w"}),
    ("", '<attvalue for="i" value="5"/><attvalue for="w" value="1"/>', {"id": 5, "weight": "1"}),
    ('id="e" label="L"', '<attvalue for="k" value="q"/>', {"id": "e", "label": "L", "kind": "q"}),
    ('weight="1e3"', '<attvalue for="k" value="q"/>', {"weight": 1000.0, "kind": "q"}),
    ('id=""', "", {"id": ""}),
    ("", "", {}),
]


def gexf_edges_document(rows):
    decls = ('<attributes class="edge"><attribute id="i" title="id" type="integer"/>'
             '<attribute id="w" title="weight" type="string"/><attribute id="k" title="kind" type="string"/>'
             '</attributes>')
    edges = "".join(f'<edge source="{u}" target="{v}" {items}><attvalues>{values}</attvalues></edge>'
                    for u, v, items, values in rows)
    return f'<gexf><graph defaultedgetype="undirected">{decls}<edges>{edges}</edges></graph></gexf>'


@pytest.mark.parametrize("seed", range(6))
def test_gexf_edge_ids_and_weights_keep_their_values_and_types(seed):
    rng = __import__("random").Random(seed)
    rows, want = [], qp.Graph()
    for k in range(rng.randrange(1, 60)):
        u, v = f"n{k}", rng.choice([f"n{k}", f"m{k}", f"n{rng.randrange(k + 1)}"])
        if want.has_edge(u, v):
            continue
        items, values, expected = rng.choice(GEXF_EDGE_ITEMS)
        rows.append((u, v, items, values))
        want.add_edge(u, v, **dict(sorted(expected.items())))  # a read gives names in byte order
    g = vko.read_gexf(io.StringIO(gexf_edges_document(rows)))
    assert repr(list(g.edges(data=True))) == repr(list(want.edges(data=True)))
    assert repr(list(g.nodes(data=True))) == repr(list(want.nodes(data=True)))


def test_node_dicts_of_a_read_are_live_and_lasting():
    g = vko.read_gexf(io.StringIO(gexf('<node id="a" label="A"/><node id="b"/>', '<edge source="a" target="b"/>')))
    d = g.nodes["a"]
    assert d == {"label": "A"} and g.nodes["a"] is d and g.nodes["b"] == {}
    d["size"] = 4
    g.nodes["b"]["size"] = 5
    assert list(g.nodes(data="size")) == [("a", 4), ("b", 5)]
    assert dict(g.nodes(data=True))["a"] is d


# Edits after a read whose every edge carries a string id and a number (the
# new graph keeps them as cells with their strings): each edit is made on
# the read graph and on a graph of single insertions, and both must agree.
ID_WEIGHT_EDITS = [
    ("weight changed", lambda g: g.add_edge("n0", "n1", weight=7)),
    ("id changed", lambda g: g.add_edge("n1", "n2", id="x")),
    ("id an int", lambda g: g.add_edge("n1", "n2", id=5)),
    ("weight a string", lambda g: g.add_edge("n2", "n3", weight="heavy")),
    ("another name", lambda g: g.add_edge("n2", "n3", kind="k")),
    ("a new edge of both", lambda g: g.add_edge("n9", "n0", id="new", weight=0.5)),
    ("a new edge of a weight", lambda g: g.add_edge("n9", "n1", weight=2)),
    ("a new edge of a label", lambda g: g.add_edge("n9", "n2", label="L", weight=2)),
    ("dict edited", lambda g: g.edges["n0", "n1"].update(id="d", weight=-0.0)),
    ("edge removed", lambda g: g.remove_edge("n0", "n1")),
    ("node removed", lambda g: g.remove_node("n1")),
    ("cleared dict", lambda g: g.edges["n3", "n4"].clear()),
]


@pytest.mark.parametrize("what, edit", ID_WEIGHT_EDITS, ids=[e[0] for e in ID_WEIGHT_EDITS])
def test_gexf_ids_and_weights_stay_equal_under_edits(what, edit):
    rows = [(f"n{k}", f"n{k + 1}", f"e{k}", k / 4 if k % 2 else k) for k in range(6)]
    rows.append(("n0", "n5", "a much longer edge id than sixteen bytes", 3))
    edges = "".join(f'<edge source="{u}" target="{v}" id="{i}" weight="{w}"/>' for u, v, i, w in rows)
    g = vko.read_gexf(io.StringIO(
        f'<gexf><graph defaultedgetype="undirected"><edges>{edges}</edges></graph></gexf>'))
    want = qp.Graph()
    for u, v, i, w in rows:
        want.add_edge(u, v, id=i, weight=float(w))  # a read gives a weight as a float
    # The same graph whose store keeps a whole map per edge (an edge of three
    # names, since gone, turned its column over): a fault both cell forms
    # share shows against it.
    full = want.copy()
    full.add_edge("n0", "spare", id="s", weight=1.0, kind="a third name")
    full.remove_node("spare")
    assert repr(list(g.edges(data=True))) == repr(list(want.edges(data=True)))
    for h in (g, want, full):
        edit(h)
    assert seen(g) == seen(want) == seen(full)
    assert repr(list(g.edges(data=True))) == repr(list(want.edges(data=True))) == repr(list(full.edges(data=True)))
    # What the store holds after the edit, as a writer and a copy read it.
    again, model = io.BytesIO(), io.BytesIO()
    vko.write_gexf(g, again)
    vko.write_gexf(want, model)
    assert again.getvalue() == model.getvalue()
    whole = io.BytesIO()
    vko.write_gexf(full, whole)
    assert whole.getvalue() == model.getvalue()
    assert repr(list(g.copy().edges(data=True))) == repr(list(want.edges(data=True)))
