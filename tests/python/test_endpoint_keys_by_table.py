"""add_edge between nodes the node-index cache's tables find (exact ints and strs, after
enough lookups) leaves their key texts unformed. What names them must come out as in a graph
whose tables are not built: a self-loop told by index and refused by the policy, new nodes
beside found ones, endpoints of other types that name a found node, and the debug log."""
import ast
import pickle

import pytest

import quorbel_plexanth._vko as vko
from graph_helpers import no_times, refusing_self_loops
from log_helpers import logged_records_text


class Int(int):
    """Equal to and hashed as its value; not an exact int, so no table answers it."""


class Str(str):
    """The same for a str."""


# Int(300) and Str("t1") are nodes shown by subclass objects; 2.0 names the node 2.
NODES = list(range(200)) + [f"s{i}" for i in range(200)] + [Int(300), Str("t1"), 2.0]

# (u, v) in order; Int(5) and True name the nodes 5 and 1; the exact 300 and "t1" name
# nodes shown by subclass objects.
CALLS = [(5, 5), ("s5", "s5"), (5, 7), ("s1", "s2"), (5, Int(5)), (Int(7), 7), (True, 1), (1, True),
         (3, 1000), ("s3", "new"), ("brand", 4), (2**70, 6), (6, "s6"), (1000, 1000), ("s9", 9), (9, 9),
         (300, "t1"), ("t1", 300), (2, "s3"), ("t1", "t1"), (2.0, 300)]


def record_texts(G):
    return [{k: v for k, v in r.items() if k != "ts_unix_ms"} for r in G.decision_records()]


def neighbor_texts(G):
    """Each node's neighbors (and, directed, its predecessors) as (repr, type) pairs."""
    views = [G.adj] + ([G.pred] if G.is_directed() else [])
    return [[(repr(k), type(k)) for k in view[n]] for view in views for n in NODES]


def run(G, warm):
    if warm:  # enough lookups for both tables
        for x in NODES * 2:
            assert G.has_node(x)
    out = []
    for u, v in CALLS:
        try:
            G.add_edge(u, v)
            out.append("added")
        except Exception as e:
            out.append((type(e).__name__, str(e)))
    return out


@pytest.mark.parametrize("cls", ["Graph", "DiGraph", "MultiGraph", "MultiDiGraph"])
def test_found_endpoints_record_as_named_ones(cls):
    base = getattr(vko, cls)()
    base.add_nodes_from(NODES)
    made = [refusing_self_loops(base) for _ in range(2)]
    answers = [run(G, warm) for G, warm in zip(made, (True, False))]
    assert answers[0] == answers[1]
    assert answers[0][0][0] == "PlexanthError"  # the policy refuses self-loops
    warm, cold = made
    assert record_texts(warm) == record_texts(cold)
    assert list(warm) == list(cold) and [type(n) for n in warm] == [type(n) for n in cold]
    assert list(warm.edges) == list(cold.edges)
    assert neighbor_texts(warm) == neighbor_texts(cold)
    assert no_times(pickle.dumps(warm, 4)) == no_times(pickle.dumps(cold, 4))


def test_debug_log_names_found_endpoints():
    # (Graph is the class that logs its edges.)
    body = """
    G = vko.Graph()
    G.add_nodes_from(range(100))
    G.add_nodes_from([f"s{i}" for i in range(100)])
    for x in list(range(100)) * 2 + [f"s{i}" for i in range(100)] * 2:
        G.has_node(x)
    del records[:]
    for u, v in [(3, 4), ("s3", "s4"), (3, 3), (5, "s5"), (7, "new")]:
        G.add_edge(u, v)
    """
    logged = ast.literal_eval(logged_records_text(body, "DEBUG"))
    edge_lines = [m for _, _, m in logged if "add_edge" in m]
    assert any("s3" in m and "s4" in m for m in edge_lines), edge_lines
    cold = ast.literal_eval(logged_records_text(body.replace("G.has_node(x)", "pass"), "DEBUG"))
    assert edge_lines == [m for _, _, m in cold if "add_edge" in m]
