// DiGraph: the attributed node batch of an empty graph, the exact-int node
// path and the fill from sparse matrix coordinates.
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "python/classes/batch_nodes.hpp"
#include "python/classes/node_batch.hpp"
#include "python/classes/iterate.hpp"
#include "python/digraph/py_digraph.hpp"
#include "python/lib/conversions.hpp"
#include "python/lib/node_key.hpp"

namespace _vko::digraph {

namespace {

// _try_add_nodes_from_batch: for a graph without nodes, edges and held rows.
py::Result<bool> try_add_nodes_from_batch(PyDiGraph& g, PyObject* nodes) {
  VKO_CHECK(g.show_lazy_int_nodes());
  // False is an answer and not an error: a graph with held successor or predecessor rows is turned
  // away before the batch looks at the nodes.
  if (!g.succ_row_cache.empty() || !g.pred_row_cache.empty()) return false;
  return node_batch::try_add_nodes_from_batch(g, nodes);
}

using node_batch::fast_add_int_nodes;

// Node v gets the decimal text of v as its key and sits at index v, so edges can go in by index
// without a key lookup. With node_count 3 the keys are "0", "1", "2", and an edge (0, 2) joins "0"
// to "2". False means the fill does not apply; failures come back as errors.
py::Result<bool> native_fill_weighted_int_edges(PyDiGraph& g, std::uint64_t node_count, PyObject* rows,
                                                PyObject* cols, PyObject* values, std::string_view edge_attr) {
  if (edge_attr.starts_with(vko_classes::kIncompatiblePrefix)) return false;
  VKO_CHECK(g.show_lazy_int_nodes());
  // The Python-side maps must be empty as well as the store: a live dict left under ("0", "1")
  // would be read in place of the weight stored for the new edge.
  if (g.inner.node_count() != 0 || g.inner.edge_count() != 0 || !g.node_key_map.empty() ||
      !g.node_py_attrs.empty() || !g.edge_py_attrs.empty() || !g.succ_py_keys.empty() ||
      !g.pred_py_keys.empty() || !g.succ_row_cache.empty() || !g.pred_row_cache.empty())
    return false;
  // Node indices are 32-bit: a larger count cannot be stored (checked before allocating).
  if (node_count > vko_classes::digraph::kDiCsrMaxNodes - 1) return py::Error::no_memory();
  // Read before any key or display object is written, so input that fails here leaves those maps
  // empty.
  VKO_TRY(auto edges, collect_index_weight_attr_edges(rows, cols, values, node_count, edge_attr));
  std::vector<std::string> keys;
  keys.reserve(static_cast<std::size_t>(node_count));
  for (std::uint64_t v = 0; v < node_count; ++v) {
    InlineKeyBuffer buf;
    keys.emplace_back(write_int_decimal(buf, static_cast<std::int64_t>(v)));
  }
  const bool mirror = g.node_iter_mirror_active();
  for (std::uint64_t v = 0; v < node_count; ++v) {
    VKO_TRY(py::Owned obj, py::take(PyLong_FromUnsignedLongLong(v)));
    // Needs the key texts, so this loop has to run before the store takes `keys` by move.
    g.node_key_map.insert_or_assign(keys[v], std::move(obj));
    if (mirror) VKO_CHECK(g.node_iter_mirror_insert(keys[v]));
  }
  // Taken now because `edges` is moved from on the next line.
  const std::uint64_t count = edges.size();
  g.inner.extend_fresh_index_edges_with_attrs_unrecorded(std::move(keys), std::move(edges));
  g.nodes_seq += node_count;
  // One step per edge and one for the call: 3 nodes and 4 edges move the counters by 3 and 5, and
  // a fill without edges still moves the edge counter by 1.
  g.bump_edges_seq(count + 1);
  return true;
}

py::PyResult try_add_nodes_from_batch_method(py::Self<PyDiGraph> self, py::Args& a) {
  VKO_TRY(bool done, try_add_nodes_from_batch(*self, a[0].get()));
  return py::boolean(done);
}

py::PyResult fast_add_int_nodes_method(py::Self<PyDiGraph> self, py::Args& a) {
  VKO_CHECK(self->show_lazy_int_nodes());
  VKO_CHECK(fast_add_int_nodes(*self, a[0].get()));
  return py::none();
}

py::PyResult native_fill_weighted_int_edges_method(py::Self<PyDiGraph> self, py::Args& a) {
  // The count and the attribute name are converted first, so a wrong type in either fails before
  // the fill starts.
  VKO_TRY(std::uint64_t node_count, a.get<py::U64>(0));
  VKO_TRY(std::string_view edge_attr, a.get<py::Str>(4));
  VKO_TRY(bool done, native_fill_weighted_int_edges(*self, node_count, a[1].get(), a[2].get(), a[3].get(),
                                                    edge_attr));
  return py::boolean(done);
}

void describe_node_batch_methods(py::ClassBuilder<PyDiGraph>& c) {
  using py::Borrow;
  // Each of these methods writes to the graph through `self`, hence the exclusive borrow.
  c.method<&try_add_nodes_from_batch_method, Borrow::Exclusive>(
       "_try_add_nodes_from_batch($self, nodes_to_add)",
       "Add a list or tuple of nodes to an empty graph in one bulk step; False when the input does not fit.")
      .method<&fast_add_int_nodes_method, Borrow::Exclusive>("_fast_add_int_nodes($self, nodes)",
                                                             "Add an iterable of exact integer nodes.")
      .method<&native_fill_weighted_int_edges_method, Borrow::Exclusive>(
          "_native_fill_weighted_int_edges($self, node_count, rows, cols, values, edge_attr)",
          "Fill an empty graph from sparse matrix coordinates and values; False when not applicable.");
}

// The initializer is there for its call, which registers the methods during static initialization;
// the constant itself is not read here.
const bool registered_digraph_batch_nodes = add_digraph_methods(&describe_node_batch_methods);

}  // namespace

}  // namespace _vko::digraph
