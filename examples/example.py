"""A user's first session: a seeded random graph, a centrality, communities, a flow and a
matching, a file written and read back, an array export to numpy, and the exception classes
shared with the reference library."""
import os
import tempfile

import numpy as np

import plexanth.exception
import quorbel_plexanth as qp

print("quorbel_plexanth", qp.__version__)

# A seeded random graph: the same seed gives the same graph on every run.
G = qp.gnp_random_graph(30, 0.15, seed=42)
print(G, "| components:", qp.number_connected_components(G))
for u, v in G.edges():
    G[u][v]["weight"] = 1 + (u + v) % 5
print("first edges with data:", list(G.edges(data=True))[:3])

# A centrality: the three most central nodes.
bc = qp.betweenness_centrality(G)
top = sorted(bc, key=bc.get, reverse=True)[:3]
print("most between:", [(n, round(bc[n], 3)) for n in top])

# Communities and their quality.
parts = qp.louvain_communities(G, seed=7)
print(f"louvain: {len(parts)} communities, sizes {sorted(map(len, parts), reverse=True)},",
      f"modularity {qp.modularity(G, parts):.3f}")

# A flow and a matching.
D = qp.DiGraph()
D.add_edge("s", "a", capacity=3)
D.add_edge("s", "b", capacity=2)
D.add_edge("a", "b", capacity=1)
D.add_edge("a", "t", capacity=2)
D.add_edge("b", "t", capacity=3)
print("max flow s -> t:", qp.maximum_flow_value(D, "s", "t"))
M = qp.max_weight_matching(G)
print("matching:", len(M), "pairs, e.g.", sorted(tuple(sorted(e)) for e in M)[:3])

# A path, with the exception class shared with the reference library.
print("shortest path 0 -> 9:", qp.shortest_path(G, 0, 9, weight="weight"))
H = qp.Graph([(1, 2)])
H.add_node(3)
try:
    qp.shortest_path(H, 1, 3)
except plexanth.exception.PlexanthNoPath as e:
    print("caught", type(e).__name__ + ":", e)

# A file written and read back: GraphML keeps the attributes and their types.
G.graph["name"] = "example"
with tempfile.TemporaryDirectory() as tmp:
    path = os.path.join(tmp, "g.graphml")
    qp.write_graphml(G, path)
    R = qp.read_graphml(path)
print("GraphML round trip:", R, "| same edges:", R.number_of_edges() == G.number_of_edges(),
      "| weight of first edge:", next(iter(R.edges(data=True)))[2])
data = qp.node_link_data(G)
print("node-link JSON keys:", sorted(data))

# An array export to numpy: the weighted adjacency matrix in node order.
rows, cols, vals, _ = qp.adjacency_default_order_typed_arrays(G, "weight")
A = np.zeros((len(G), len(G)))
A[rows, cols] = vals
print("adjacency matrix:", A.shape, "| symmetric:", bool((A == A.T).all()),
      "| total weight:", A.sum() / 2, "==", G.size(weight="weight"))
