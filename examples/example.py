"""A first look at the compiled module: a small graph, its queries and copies, and the
exception classes it shares with the reference library."""
import pickle

import quorbel_plexanth as qp
import plexanth.exception

print("quorbel_plexanth", qp.__version__)

G = qp.Graph([(1, 2), (2, 3), (3, 1)], name="triangle")
G.add_edge(3, "hub", weight=2.5)
G.add_nodes_from(["a", "b"], color="red")
print(G, "nodes:", list(G))
print("neighbours of 3:", list(G.neighbors(3)), " edge 3-hub:", G.get_edge_data(3, "hub"))
print("size:", G.size(), " weighted size:", G.size(weight="weight"))

H = pickle.loads(pickle.dumps(G))
print("pickle round trip keeps nodes and data:", list(H) == list(G), H.get_edge_data(3, "hub"))

assert qp.PlexanthNoPath is plexanth.exception.PlexanthNoPath
try:
    G.remove_edge(1, "a")
except plexanth.exception.PlexanthError as e:
    print("caught", type(e).__name__ + ":", e)
