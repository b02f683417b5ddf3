// The registration table of the operators family, in module order.
#include "python/algorithms/operators/register.hpp"

#include "python/algorithms/operators/operators.hpp"

namespace _vko::algorithms::operators {

// Publishes the graph operators to Python by handing one table to py::add_entries, whose Status
// goes back to the caller unchanged, so a failed registration reaches whoever sets up the module.
// Each entry ties a C++ function, given as a template argument, to a text with its Python name and
// parameters and to a line of help. No graph work happens here: it starts when Python calls an
// entry. Several entries answer None or False instead of raising when they do not serve a call, so
// their callers must test the result before using it and be ready to take another way.
py::Status register_operators(PyObject* module) {
  // The Python name comes from the text, not from the C++ symbol: graph_union appears as union, a
  // word C++ reserves. The parameter order in a text has to agree with the positions the function
  // reads; the stochastic entries take the graph at 0 and weight at 1, so swapping the two in the
  // text alone would mislead callers. These entries divide each weight by its source's total: arcs
  // of 1 and 3 leaving one node become 0.25 and 0.75, an absent weight counts as 1.0, and a zero
  // total gives 0.0. The two in-place ones return False only before any weight is written, so the
  // caller can then normalise the same graph itself.
  return py::add_entries(module, {
      py::fn<&cartesian_product_edge_attrs_fast>(
          "cartesian_product_edge_attrs_fast(g, h)",
          "Return the Cartesian product of g and h with tuple nodes and the factors' edge attributes, or None."),
      py::fn<&lexicographic_product_edge_attrs_fast>(
          "lexicographic_product_edge_attrs_fast(g, h)",
          "Return the lexicographic product of g and h with tuple nodes and the factors' edge attributes, or "
          "None."),
      py::fn<&corona_product_edge_attrs_fast>(
          "corona_product_edge_attrs_fast(g, h)",
          "Return the corona product of two Graphs with the edge attributes of h, or None."),
      py::fn<&strong_product_edge_attrs_fast>(
          "strong_product_edge_attrs_fast(g, h)",
          "Return the strong product of g and h with tuple nodes and edge attribute dicts, or None."),
      py::fn<&tensor_product_edge_attrs_fast>(
          "tensor_product_edge_attrs_fast(g, h)",
          "Return the tensor product of g and h with tuple nodes and edge attribute dicts, or None."),
      py::fn<&tensor_product>("tensor_product(g, h)",
                              "Return the tensor product of g and h, its nodes named by text."),
      py::fn<&cartesian_product>("cartesian_product(g, h)",
                                 "Return the Cartesian product of g and h, its nodes named by text."),
      py::fn<&cartesian_product_fast>(
          "cartesian_product_fast(g, h)", "Return the Cartesian product of g and h with tuple nodes, or None."),
      py::fn<&tensor_product_fast>(
          "tensor_product_fast(g, h)", "Return the tensor product of g and h with tuple nodes, or None."),
      py::fn<&strong_product_fast>(
          "strong_product_fast(g, h)", "Return the strong product of g and h with tuple nodes, or None."),
      py::fn<&lexicographic_product_fast>(
          "lexicographic_product_fast(g, h)",
          "Return the lexicographic product of g and h with tuple nodes, or None."),
      py::fn<&corona_product_fast>("corona_product_fast(g, h)",
                                   "Return the corona product of two Graphs, or None."),
      py::fn<&rooted_product_fast>("rooted_product_fast(g, h, root)",
                                   "Return the rooted product of g and h at root, or None."),
      py::fn<&modular_product_fast>("modular_product_fast(g, h)",
                                    "Return the modular product of two undirected graphs, or None."),
      py::fn<&mycielskian_step_fast>("mycielskian_step_fast(m)",
                                     "Return one Mycielski step of a Graph by node position, or None."),
      py::fn<&stochastic_graph_normalize_digraph_inplace>(
          "stochastic_graph_normalize_digraph_inplace(g, weight)",
          "Divide every edge weight of a DiGraph by its source's out-weight in place; False when not served."),
      py::fn<&stochastic_graph_normalize_multidigraph_inplace>(
          "stochastic_graph_normalize_multidigraph_inplace(g, weight)",
          "Divide every edge weight of a MultiDiGraph by its source's out-weight in place; False when not "
          "served."),
      py::fn<&stochastic_graph_copy_multidigraph>(
          "stochastic_graph_copy_multidigraph(g, weight)",
          "Return a copy of a MultiDiGraph with its edge weights divided by their source's out-weight, or "
          "None."),
      py::fn<&graph_union>("union(g, h)", "Return the union of graphs g and h."),
      py::fn<&compose>("compose(g, h)", "Return the composition of graphs g and h."),
      py::fn<&difference>("difference(g, h)",
                                                  "Return the edges of g that are not in h."),
      py::fn<&intersection>("intersection(g, h)",
                                                    "Return the nodes and edges of g that are also in h."),
      py::fn<&symmetric_difference>(
          "symmetric_difference(g, h)", "Return the edges in exactly one of g and h."),
      py::fn<&full_join_accel>("full_join_accel(g1, g2)",
                               "Join g1 and g2: both graphs plus an edge from every node of g1 to every "
                               "node of g2."),
      py::fn<&complement>("complement(g)", "Return the complement of a Graph or DiGraph."),
      py::fn<&line_graph>("line_graph(g)", "Return the line graph of g, its nodes named by text."),
      py::fn<&line_graph_fast>("line_graph_fast(g)",
                               "Return the line graph of g with tuple nodes; None for a MultiGraph."),
      py::fn<&power_accel>("power_accel(g, k)",
                           "Return the k-th power of g's undirected view, nodes named by their keys."),
      py::fn<&ego_graph_accel>("ego_graph_accel(g, center, radius=1, undirected=False)",
                               "Return the nodes within radius hops of center and the edges among them."),
      py::fn<&quotient_graph_accel>("quotient_graph_accel(g, partition)",
                                    "Return one node per block of partition and an edge per joined pair."),
      py::fn<&identified_nodes_accel>("identified_nodes_accel(g, u, v)",
                                      "Return g with node v contracted into node u."),
      py::fn<&snap_aggregation_accel>("snap_aggregation_accel(g, node_attributes)",
                                      "Return the SNAP summary graph of g grouped by node_attributes."),
      py::fn<&dedensify_accel>("dedensify_accel(g, threshold, prefix=None, copy=True)",
                               "Return (graph, compressor names) of g dedensified at threshold."),
      py::fn<&double_edge_swap_accel>("double_edge_swap_accel(g, nswap=1, max_tries=100, seed=None)",
                                      "Return how many double edge swaps succeed on a copy of g."),
  });
}

}  // namespace _vko::algorithms::operators
