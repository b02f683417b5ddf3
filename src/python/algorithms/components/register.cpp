// The registration table of the components family, in module order.
#include "python/algorithms/components/register.hpp"

#include "python/algorithms/components/components.hpp"

namespace _vko::algorithms::components {

// Publishes the component functions on a Python module by handing py::add_entries one braced list,
// with an entry for each function declared in components.hpp. An entry ties three things together:
// the function's address as a template argument, a text signature with the Python name and
// parameters, and in most cases a docstring. The address is fixed at compile time, so a declared
// function without a definition stops the build at link time rather than failing on a call. No
// state is kept here, and the status of add_entries goes straight back to the caller, which has to
// check it.
py::Status register_components(PyObject* module) {
  // All the functions share one type, so the compiler cannot notice an address paired with another
  // function's signature text; the wrong body would simply answer under that name. Keep the two in
  // step when copying an entry, and keep parameter order in the text equal to the argument
  // positions the body reads, as in "chain_decomposition(g, root=None)", where g is position 0 and
  // root position 1. Long docstrings are adjacent literals that the compiler joins, so a comma
  // between two pieces would turn one string into an extra argument. The docstring is optional, as
  // the is_connected, is_aperiodic and is_semiconnected entries show.
  return py::add_entries(module, {
      py::fn<&connected_components>("connected_components(g)",
                                    "Generate connected components.\n\n"
                                    "Parameters\n----------\nG : Graph\n    An undirected graph.\n\n"
                                    "Returns\n-------\ncomp : list of sets\n"
                                    "    A list of sets, one per connected component, each containing\n"
                                    "    the nodes in the component.\n\n"
                                    "Raises\n------\nPlexanthNotImplemented\n    If the graph is directed."),
      py::fn<&number_connected_components>("number_connected_components(g)",
                                           "Return the number of connected components.\n"
                                           "Raises ``PlexanthNotImplemented`` on DiGraph."),
      py::fn<&node_connected_component>("node_connected_component(g, n)",
                                        "Return the connected component containing the given node."),
      py::fn<&is_connected>("is_connected(g)"),
      py::fn<&is_weakly_connected>("is_weakly_connected(g)", "Return whether the directed graph is weakly connected."),
      py::fn<&weakly_connected_components>("weakly_connected_components(g)",
                                           "Return the weakly connected components of a directed graph."),
      py::fn<&number_weakly_connected_components>("number_weakly_connected_components(g)",
                                                  "Return the number of weakly connected components."),
      py::fn<&attracting_components>("attracting_components(g)",
                                     "Return the attracting components of a directed graph."),
      py::fn<&is_attracting_component>("is_attracting_component(g, component)",
                                       "Return True if the given component is an attracting component."),
      py::fn<&number_attracting_components>("number_attracting_components(g)",
                                            "Return the number of attracting components."),
      py::fn<&is_biconnected>("is_biconnected(g)", "Return True if the graph is biconnected."),
      py::fn<&biconnected_components>("biconnected_components(g)", "Return the biconnected components of the graph."),
      py::fn<&biconnected_component_edges>("biconnected_component_edges(g)", "Return the biconnected component edges."),
      py::fn<&articulation_points>("articulation_points(g)",
                                   "Return articulation points (cut vertices) of the graph.\n"
                                   "Raises ``PlexanthNotImplemented`` on DiGraph."),
      py::fn<&bridges>("bridges(g)",
                       "Return bridges (cut edges) of the graph.\nRaises ``PlexanthNotImplemented`` on DiGraph."),
      py::fn<&local_bridges_accel>("local_bridges_accel(g)", "Return local bridges."),
      py::fn<&chain_decomposition>("chain_decomposition(g, root=None)", "Return the chain decomposition of the graph."),
      py::fn<&number_strongly_connected_components>("number_strongly_connected_components(g)",
                                                    "Return the number of strongly connected components."),
      py::fn<&kosaraju_strongly_connected_components>("kosaraju_strongly_connected_components(g)",
                                                      "Return the SCCs using Kosaraju's algorithm."),
      py::fn<&strongly_connected_components>("strongly_connected_components(g)",
                                             "Return the strongly connected components of a directed graph."),
      py::fn<&is_strongly_connected>("is_strongly_connected(g)", "Return whether the directed graph is strongly connected."),
      py::fn<&condensation>("condensation(g)",
                            "Condense a directed graph by contracting each SCC into a single node.\n\n"
                            "Returns a tuple (condensation_graph, mapping) where mapping is a dict\n"
                            "from original nodes to SCC indices."),
      py::fn<&condensation_pz_ordered>("condensation_pz_ordered(g)",
                                       "Build `condensation(G)` with Plexanth-compatible SCC labels in one native pass."),
      py::fn<&is_aperiodic>("is_aperiodic(g)"),
      py::fn<&flow_hierarchy_accel>("flow_hierarchy_accel(g)", "Return the flow hierarchy of a directed graph."),
      py::fn<&is_semiconnected>("is_semiconnected(g)"),
  });
}

}  // namespace _vko::algorithms::components
