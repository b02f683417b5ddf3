// The registration table of the current_flow family, in module order.
#include "python/algorithms/current_flow/register.hpp"

#include "python/algorithms/current_flow/current_flow.hpp"

namespace _vko::algorithms::current_flow {

// Builds the family's table in place and hands it to add_entries with the module, returning that
// call's status unchanged, so a failure reaches whoever registers the family. A table entry ties a
// body, given to py::fn as a template argument, to its signature text and its one-line
// description. A new function therefore needs a declaration in the family's header and an entry
// here.
py::Status register_current_flow(PyObject* module) {
  // The weight defaults differ between entries, so don't copy one signature onto another. The two
  // plain betweenness functions default to the attribute name "weight", whereas the closeness
  // function and the two pz_ordered ones, which also take an ordering, default to None.
  return py::add_entries(module, {
      py::fn<&current_flow_closeness_centrality_accel>(
          "current_flow_closeness_centrality_accel(g, ordering, weight=None)",
          "Return the current-flow closeness of every node, computed in the given node ordering."),
      py::fn<&current_flow_betweenness_centrality_accel>(
          "current_flow_betweenness_centrality_accel(g, normalized=True, weight=\"weight\")",
          "Return the current-flow betweenness of every node."),
      py::fn<&current_flow_pseudo_peripheral_node_accel>(
          "current_flow_pseudo_peripheral_node_accel(g)",
          "Return a pseudo-peripheral node, the start of the current-flow node ordering."),
      py::fn<&edge_current_flow_betweenness_centrality_accel>(
          "edge_current_flow_betweenness_centrality_accel(g, normalized=True, weight=\"weight\")",
          "Return the current-flow betweenness of every edge."),
      py::fn<&current_flow_betweenness_centrality_pz_ordered_accel>(
          "current_flow_betweenness_centrality_pz_ordered_accel(g, ordering, normalized=True, weight=None)",
          "Return the current-flow betweenness of every node, computed in the given node ordering."),
      py::fn<&edge_current_flow_betweenness_centrality_pz_ordered_accel>(
          "edge_current_flow_betweenness_centrality_pz_ordered_accel(g, ordering, normalized=True, weight=None)",
          "Return the current-flow betweenness of every edge, computed in the given node ordering."),
      py::fn<&communicability_betweenness_centrality_accel>(
          "communicability_betweenness_centrality_accel(g, normalized=True)",
          "Return the communicability betweenness of every node."),
      py::fn<&subgraph_centrality_expdiag_accel>(
          "subgraph_centrality_expdiag_accel(g)",
          "Return the subgraph centrality of every node: the diagonal of exp(A)."),
      py::fn<&second_order_centrality_accel>(
          "second_order_centrality_accel(g)",
          "Return the second-order centrality of every node; None for a disconnected graph."),
  });
}

}  // namespace _vko::algorithms::current_flow
