"""An edge attribute named with the reserved prefix, set through a live edge
dict, is refused where the dict's contents would reach the store, with the
error add_edge gives for it: no writer then writes a document that the
readers refuse."""
import copy
import io
import pickle
import re

import pytest
from plexanth.exception import PlexanthError

import quorbel_plexanth._vko as vko

REFUSAL = "operation `add_edge` failed closed: incompatible edge metadata"
NAME = "__vko_incompatible_edge"
CLASSES = [vko.Graph, vko.DiGraph, vko.MultiGraph, vko.MultiDiGraph]
SIMPLE = [vko.Graph, vko.DiGraph]  # the writers take no multigraph

WRITERS = {
    "write_graphml": lambda g, out: vko.write_graphml(g, out),
    "write_gexf": lambda g, out: vko.write_gexf(g, out),
    "write_gml": lambda g, out: vko.write_gml(g, out),
    "node_link_data": lambda g, out: vko.node_link_data(g),
}


def edge_dict(g, u=0, v=1):
    """The live dict of the edge u-v (its key 0 in a multigraph)."""
    return g[u][v][0] if g.is_multigraph() else g[u][v]


def refused(call):
    with pytest.raises(PlexanthError, match=re.escape(REFUSAL)):
        call()


def test_add_edge_refuses_the_name():
    for cls in CLASSES:
        refused(lambda: cls().add_edge(0, 1, **{NAME: 1}))


@pytest.mark.parametrize("writer", WRITERS, ids=str)
@pytest.mark.parametrize("cls", SIMPLE, ids=lambda c: c.__name__)
def test_writers_refuse_a_live_edge_dict_holding_the_name(cls, writer):
    g = cls([(0, 1), (1, 2)])
    edge_dict(g)[NAME] = 1
    refused(lambda: WRITERS[writer](g, io.BytesIO()))
    # The store took nothing: once the name is gone the graph writes.
    del edge_dict(g)[NAME]
    edge_dict(g)["w"] = 2
    WRITERS[writer](g, io.BytesIO())


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
def test_syncs_and_copies_refuse_and_leave_the_store(cls):
    g = cls([(0, 1, {"w": 1}), (1, 2)])
    edge_dict(g)[NAME] = 1
    edge_dict(g)["w"] = 5
    if hasattr(g, "_vko_sync_edge_attrs_to_inner"):  # MultiGraph has the whole sync only
        refused(g._vko_sync_edge_attrs_to_inner)
    refused(g._vko_sync_attrs_to_inner)
    # A copy either refuses or carries the dict to its own next sync.
    try:
        h = g.copy()
    except PlexanthError as e:
        assert str(e) == REFUSAL
    else:
        refused(h._vko_sync_attrs_to_inner)
    del edge_dict(g)[NAME]
    g._vko_sync_attrs_to_inner()
    assert dict(edge_dict(g.copy())) == {"w": 5}


@pytest.mark.parametrize("cls", SIMPLE, ids=lambda c: c.__name__)
def test_written_after_the_name_is_gone_reads_back(cls):
    g = cls([(0, 1, {"w": 1}), (1, 2)])
    edge_dict(g)[NAME] = 1
    refused(lambda: vko.write_graphml(g, io.BytesIO()))
    del edge_dict(g)[NAME]
    edge_dict(g)["w"] = 5
    out = io.BytesIO()
    vko.write_graphml(g, out)
    back = vko.read_graphml(io.BytesIO(out.getvalue()))
    assert [d for *_, d in back.edges(data=True) if d] == [{"w": 5}]


def test_node_and_graph_names_with_the_prefix_pass():
    # The stores take such node and graph attributes (add_node does), and
    # the readers read them back: nothing to refuse.
    g = vko.Graph([(0, 1)])
    g.nodes[0][NAME] = 1
    g.graph[NAME] = 2
    for write, read in ((vko.write_graphml, vko.read_graphml), (vko.write_gml, vko.read_gml)):
        out = io.BytesIO()
        write(g, out)
        back = read(io.BytesIO(out.getvalue()))
        assert back.nodes["0"][NAME] == 1 and back.graph[NAME] == 2


DERIVED = {
    "copy": lambda g: g.copy(),
    "subgraph copy": lambda g: g.subgraph([0, 1]).copy(),
    "to_directed": lambda g: g.to_directed(),
    "to_undirected": lambda g: g.to_undirected(),
    "reverse": lambda g: g.reverse() if g.is_directed() else g.copy(),
    "pickled": lambda g: pickle.loads(pickle.dumps(g)),
    "deepcopy": lambda g: copy.deepcopy(g),
}


@pytest.mark.parametrize("derive", DERIVED, ids=str)
@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
def test_derived_graphs_never_store_the_name(cls, derive):
    # Refused while the graph is derived, or at the derived graph's first
    # sync: never taken into a store.
    g = cls([(0, 1), (1, 2)])
    edge_dict(g)[NAME] = 1
    try:
        h = DERIVED[derive](g)
    except PlexanthError as e:
        assert str(e) == REFUSAL
    else:
        refused(h._vko_sync_attrs_to_inner)
