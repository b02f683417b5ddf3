/*
 * Builds the Python errors that the binding reports from several places. Each function pairs an
 * ErrorKind, which selects the exception type, with a message and passes both to error_to_py. The
 * error is returned by value, so the caller still has to hand it on. No state is kept between
 * calls, and string_view pieces are copied into the message, so the caller's text need not outlive
 * the call.
 */
#include "python/bridge/errors.hpp"

#include <string>

#include "classes/digraph/di_csr.hpp"
#include "classes/store_common.hpp"

namespace _vko::bridge {

py::Error directed_not_implemented() {
  return error_to_py(ErrorKind::not_implemented, "not implemented for directed type");
}
py::Error undirected_not_implemented() {
  return error_to_py(ErrorKind::not_implemented, "not implemented for undirected type");
}
py::Error multigraph_not_implemented() {
  return error_to_py(ErrorKind::not_implemented, "not implemented for multigraph type");
}

py::Error node_not_in_graph(ErrorKind kind, std::string_view shown) {
  return error_to_py(kind, "The node " + std::string(shown) + " is not in the graph.");
}
py::Error node_not_in_digraph(std::string_view shown) {
  return error_to_py(ErrorKind::general, "The node " + std::string(shown) + " is not in the digraph.");
}
// Differs from node_not_in_graph in wording as well as kind: "5" gives "Node 5 is not in the
// graph.", without the leading "The".
py::Error node_absent(std::string_view shown) {
  return error_to_py(ErrorKind::general, "Node " + std::string(shown) + " is not in the graph.");
}
py::Error root_not_in_graph() { return error_to_py(ErrorKind::general, "The node root is not in the graph G."); }
// The ends are joined by a hyphen in the order given and there is no full stop: "1" and "2" give
// "The edge 1-2 is not in the graph".
py::Error edge_not_in_graph(std::string_view u, std::string_view v) {
  return error_to_py(ErrorKind::general, "The edge " + std::string(u) + "-" + std::string(v) + " is not in the graph");
}

py::Error dict_changed_size() {
  return error_to_py(ErrorKind::runtime, "dictionary changed size during iteration");
}
py::Error graph_changed_size() { return error_to_py(ErrorKind::runtime, "graph changed size during iteration"); }
// for_argument puts the parameter's name into the message, so `name` must be the name the Python
// caller knows.
py::Error argument_mutably_borrowed(const char* name) {
  return error_to_py(ErrorKind::type, "Already mutably borrowed").for_argument(name);
}

py::Error no_nodes() { return error_to_py(ErrorKind::pointless_concept, "G has no nodes."); }
py::Error null_graph_connectivity() {
  return error_to_py(ErrorKind::pointless_concept, "Connectivity is undefined for the null graph.");
}
py::Error division_by_zero() { return error_to_py(ErrorKind::zero_division, "division by zero"); }
py::Error not_bipartite() { return error_to_py(ErrorKind::general, "Graph is not bipartite."); }
py::Error no_path_between(std::string_view source, std::string_view target) {
  return error_to_py(ErrorKind::no_path, "No path between " + std::string(source) + " and " + std::string(target) + ".");
}
// Both cycle errors have the same kind, so only the text tells them apart.
py::Error negative_cycle() { return error_to_py(ErrorKind::unbounded, "Negative cycle detected."); }
py::Error negative_cost_cycle() { return error_to_py(ErrorKind::unbounded, "Negative cost cycle detected."); }

// The store's message passes through unchanged. Reading it needs the full error types, which the
// header only declares; the two class includes above are there for that.
py::Error store_refused(const vko_classes::GraphError& error) { return error_to_py(ErrorKind::general, error.message()); }
py::Error store_refused(const vko_classes::digraph::DiCsrError& error) {
  return error_to_py(ErrorKind::general, error.message());
}

}  // namespace _vko::bridge
