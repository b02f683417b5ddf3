// Graph products with 2-tuple nodes, shared by every tuple-node product.
#pragma once

#include <Python.h>

#include <span>
#include <string_view>

#include "algorithms/operators/products.hpp"
#include "python/algorithms/operators/direct_build.hpp"
#include "python/binding/binding.hpp"
#include "python/bridge/graph_ref.hpp"
#include "python/digraph/py_digraph.hpp"
#include "python/graph/py_graph.hpp"

namespace _vko::algorithms::operators {

// The product node table: per G key (outer) and H key (inner), in the given
// orders, the tuple (G object, H object) of the factors' display objects and
// its canonical key; the first error of a key (a raising repr) is returned.
// Two pairs may share a key: both entries stay, the later one shows.
py::Result<operators::NodeDisplays> product_node_tuples(const bridge::GraphRef& g, const bridge::GraphRef& h,
                                                        std::span<const std::string_view> g_keys,
                                                        std::span<const std::string_view> h_keys);
// The same table with what its making learnt: `reads_back` when every key
// reads back from its tuple (two exact ints in the signed 64-bit range).
struct ProductTable {
  operators::NodeDisplays nodes;
  bool reads_back = false;
};
py::Result<ProductTable> product_table(const bridge::GraphRef& g, const bridge::GraphRef& h,
                                       std::span<const std::string_view> g_keys,
                                       std::span<const std::string_view> h_keys);

// The same table of pairs of one graph's nodes: per pair of node indices
// (below `count`), the tuple of their objects in `objs` and its key.
py::Result<ProductTable> index_pair_table(const bridge::NodeObjects& objs, std::size_t count,
                                          std::span<const vko_classes::IndexPair> pairs);

// product_node_tuples over the node keys of two stores in node order.
py::Result<operators::NodeDisplays> product_node_table(const bridge::GraphRef& g, const bridge::GraphRef& h,
                                                       const vko_classes::Graph& gs, const vko_classes::Graph& hs);
py::Result<operators::NodeDisplays> product_node_table(const bridge::GraphRef& g, const bridge::GraphRef& h,
                                                       const vko_classes::digraph::DiGraph& gs,
                                                       const vko_classes::digraph::DiGraph& hs);

// The product `kind` of two graphs with tuple nodes as a new graph object;
// None for a directed factor with an undirected one.
py::PyResult graph_product_fast(PyObject* g, PyObject* h, vko_algorithms::operators::ProductKind kind);

// The Cartesian product of two multigraphs of one direction, each product
// edge keyed as the factor edge it copies; None when a factor shows some
// edge key or some neighbour under another object than the plain one.
py::PyResult keyed_cartesian_product(const bridge::GraphRef& g, const bridge::GraphRef& h);

// Whether a factor's edge attributes can be read from its store: no live
// edge dict was handed out, or none may differ from the store (edges clean)
// and every stored value is a bool, an int or a float.
bool product_factor_store_readable_undirected(const PyGraph& g);
bool product_factor_store_readable_directed(const digraph::PyDiGraph& g);

}  // namespace _vko::algorithms::operators
