"""Node data of a graph built from a read: nodes with attributes and nodes
without, seen through every road that copies or hands out node data."""
import io

import pytest

import quorbel_plexanth as q

GRAPHML = """<?xml version="1.0"?><graphml xmlns="http://graphml.graphdrawing.org/xmlns">
<key id="d0" for="node" attr.name="x" attr.type="int"/>
<key id="d1" for="node" attr.name="w" attr.type="double"/>
<graph edgedefault="undirected"><node id="a"><data key="d0">1</data><data key="d1">NaN</data></node>
<node id="b"/><edge source="a" target="b"/></graph></graphml>"""
GEXF = """<gexf><graph><nodes><node id="a" label="A"/><node id="b" label="B"/></nodes>
<edges><edge source="a" target="b"/></edges></graph></gexf>"""
GML = 'graph [ node [ id 0 label "a" x 1 m [ k 1 ] ] node [ id 1 label "b" ] edge [ source 0 target 1 ] ]'

READS = {
    "graphml": lambda: q.read_graphml(io.StringIO(GRAPHML)),
    "gexf": lambda: q.read_gexf(io.StringIO(GEXF)),
    "gml": lambda: q.read_gml(io.StringIO(GML)),
}


def node_data(G):
    # repr keeps NaN comparable and value kinds apart.
    return repr(list(G.nodes(data=True)))


@pytest.mark.parametrize("fmt", sorted(READS))
@pytest.mark.parametrize("direct", ["to_directed", "_native_to_directed_deepcopy"])
def test_directed_copies_of_a_fresh_read_keep_node_data(fmt, direct):
    expected = node_data(READS[fmt]())
    assert node_data(getattr(READS[fmt](), direct)()) == expected


def test_directed_copy_keeps_node_data_given_as_a_batch():
    G = q.Graph()
    G.add_nodes_from([(i, {"x": i}) for i in range(4)])
    assert list(G.to_directed().nodes(data=True)) == [(i, {"x": i}) for i in range(4)]


def test_node_values_of_a_read_are_the_live_dicts_values():
    G = READS["gml"]()
    (_, m), = [(n, v) for n, v in G.nodes(data="m") if v is not None]
    assert m is G.nodes["a"]["m"]
    m["z"] = 5
    assert G.nodes["a"]["m"] == {"k": 1, "z": 5}
    G = READS["graphml"]()
    first, second = list(G.nodes(data="w")), list(G.nodes(data="w"))
    assert all(x is y for (_, x), (_, y) in zip(first, second))


@pytest.mark.parametrize("copy", [lambda G: G.copy(), lambda G: G.subgraph(["a"]).copy(),
                                  lambda G: G.to_undirected()], ids=["copy", "subgraph", "to_undirected"])
def test_shallow_copies_of_a_read_share_nested_node_values(copy):
    G = READS["gml"]()
    copy(G).nodes["a"]["m"]["z"] = 1
    assert G.nodes["a"]["m"] == {"k": 1, "z": 1}


def test_node_dicts_of_a_read_stay_apart_across_many_names():
    # Twenty names (more than the dicts' shared name objects), a node per
    # name and one node holding all of them.
    names = [f"k{i}" for i in range(20)]
    blocks = [f'node [ id {i} label "n{i}" {k} {i} ]' for i, k in enumerate(names)]
    blocks.append(f'node [ id 20 label "all" {" ".join(f"{k} 1" for k in names)} ]')
    G = q.read_gml(io.StringIO("graph [ " + " ".join(blocks) + " ]"))
    assert [G.nodes[f"n{i}"] for i in range(20)] == [{k: i} for i, k in enumerate(names)]
    assert G.nodes["all"] == {k: 1 for k in names}
    G.nodes["n0"]["k1"] = 9
    assert G.nodes["n1"] == {"k1": 1} and G.nodes["n0"] == {"k0": 0, "k1": 9}
