// The error texts the binding raises from more than one place, each written once here.
// Every maker goes through the one table of python/binding/exceptions.hpp; a text raised
// from a single place stays beside its check as `error_to_py(kind, text)`.
#pragma once

#include <string_view>

#include "python/binding/binding.hpp"

namespace vko_classes {
struct GraphError;
}
namespace vko_classes::digraph {
struct DiCsrError;
}

namespace _vko::bridge {

// PlexanthNotImplemented "not implemented for directed type" (and the same for the
// undirected and multigraph types).
py::Error directed_not_implemented();
py::Error undirected_not_implemented();
py::Error multigraph_not_implemented();

// "The node {shown} is not in the graph.", as `kind` (NodeNotFound or PlexanthError).
py::Error node_not_in_graph(ErrorKind kind, std::string_view shown);
// PlexanthError "The node {shown} is not in the digraph.".
py::Error node_not_in_digraph(std::string_view shown);
// PlexanthError "Node {shown} is not in the graph.".
py::Error node_absent(std::string_view shown);
// PlexanthError "The node root is not in the graph G.".
py::Error root_not_in_graph();
// PlexanthError "The edge {u}-{v} is not in the graph".
py::Error edge_not_in_graph(std::string_view u, std::string_view v);

// RuntimeError "dictionary changed size during iteration" and "graph changed size during
// iteration", the interpreter's words for a container changed under a walk.
py::Error dict_changed_size();
py::Error graph_changed_size();
// TypeError "argument '{name}': Already mutably borrowed": a graph argument whose borrow
// was refused because a mutation holds it.
py::Error argument_mutably_borrowed(const char* name);

// PlexanthPointlessConcept "G has no nodes.".
py::Error no_nodes();
// PlexanthPointlessConcept "Connectivity is undefined for the null graph.".
py::Error null_graph_connectivity();
// ZeroDivisionError "division by zero", as the interpreter words it.
py::Error division_by_zero();
// PlexanthError "Graph is not bipartite.".
py::Error not_bipartite();
// PlexanthNoPath "No path between {source} and {target}.".
py::Error no_path_between(std::string_view source, std::string_view target);
// PlexanthUnbounded "Negative cycle detected." and "Negative cost cycle detected.".
py::Error negative_cycle();
py::Error negative_cost_cycle();

// PlexanthError with the store's own text: a refused store operation, compressed rows
// that could not be built.
py::Error store_refused(const vko_classes::GraphError& error);
py::Error store_refused(const vko_classes::digraph::DiCsrError& error);

}  // namespace _vko::bridge
