"""A first look at the compiled module: a small graph, its views, queries and copies, a
directed graph and a multigraph, a few algorithms, and the exception classes it shares
with the reference library."""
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

print("edges with data:", list(G.edges(data=True)), " degree of 3:", G.degree[3])

H = pickle.loads(pickle.dumps(G))
print("pickle round trip keeps nodes and data:", list(H) == list(G), H.get_edge_data(3, "hub"))

assert qp.PlexanthNoPath is plexanth.exception.PlexanthNoPath
try:
    G.remove_edge(1, "a")
except plexanth.exception.PlexanthError as e:
    print("caught", type(e).__name__ + ":", e)

D = qp.DiGraph([("a", "b"), ("b", "c"), ("c", "a"), ("c", "d")])
print(D, " successors of c:", list(D.succ["c"]), " in-degree of a:", D.in_degree["a"])
print("strong components:", [sorted(c) for c in qp.strongly_connected_components(D)])
print("shortest path a -> d:", qp.shortest_path(D, "a", "d"))

W = qp.Graph([(1, 2, {"weight": 4.0}), (2, 3, {"weight": 1.0}), (1, 3, {"weight": 7.0})])
print("dijkstra 1 -> 3:", qp.dijkstra_path(W, 1, 3), qp.dijkstra_path_length(W, 1, 3))
print("connected components:", [sorted(c, key=str) for c in qp.connected_components(G)])

M = qp.MultiGraph()
keys = [M.add_edge("x", "y"), M.add_edge("x", "y"), M.add_edge("y", "z", weight=2)]
print(M, " keys:", keys, " edges between x and y:", M.number_of_edges("x", "y"))
