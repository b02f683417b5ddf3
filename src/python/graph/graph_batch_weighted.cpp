// Graph: the (u, v, w) rows of add_weighted_edges_from as one batch
// (python/classes/weighted_batch.hpp), with Graph's glue: the lazy int range
// among the display objects, the adjacency rows read ahead, and the counters.
#include "python/graph/graph_batch_weighted.hpp"

#include "python/classes/weighted_batch.hpp"
#include "python/graph/py_graph.hpp"

namespace _vko {

namespace {

// A node of the lazy int range is displayed by the plain int its key spells.
// For the display test any exact int stands in for it: two exact ints of one
// key never differ, and an object of another type always does.
PyObject* lazy_int_stand_in() {
  static PyObject* const zero = PyLong_FromLong(0);
  return zero;
}

struct GraphGlue {
  static constexpr bool kDirected = false;

  static bool ready(const PyGraph& g) { return g.adj_row_py.empty() && g.neighbor_key_rows.empty(); }

  static PyObject* display(const PyGraph& g, std::string_view key) {
    if (!g.node_key_map.empty()) {
      auto it = g.node_key_map.find(key);
      if (it != g.node_key_map.end()) return it->second.get();
    }
    const std::int64_t stop = g.lazy_int_node_stop;
    return stop > 0 && PyGraph::lazy_int_node_value(stop, key) ? lazy_int_stand_in() : nullptr;
  }

  static void prefetch_node(const vko_classes::Graph& inner, std::size_t at) {
    if (at >= inner.adjacency().size()) return;
    __builtin_prefetch(inner.adjacency().slot_address(at));
    __builtin_prefetch(&inner.node_map().values_container()[at]);
  }
  static void prefetch_row_end(const vko_classes::Graph& inner, std::size_t at) {
    if (at >= inner.adjacency().size()) return;
    const auto row = inner.adjacency()[at];
    __builtin_prefetch(row.data() + row.size(), 1);
  }

  // The edge map's slot of the edge between the nodes of indices a and b,
  // and the node map's slot of a new node's key.
  static void prefetch_edge(const vko_classes::Graph& inner, std::uint32_t a, std::uint32_t b) {
    using Pair = std::pair<std::uint32_t, std::uint32_t>;
    const auto& edge_map = inner.edge_map();
    edge_map.prefetch(vko_classes::IndexPairHash{}(Pair(std::min(a, b), std::max(a, b))));
  }
  static void prefetch_new_node(const vko_classes::Graph& inner, std::string_view key) {
    inner.prefetch_node_name(vko_classes::Graph::node_name_hash(key));
  }

  // One node step per row that placed a node, one edge step per row and one
  // for the call; display objects and the node-key mirror of the nodes the
  // store took, in the order the single insertions would have kept them.
  static py::Status commit(PyGraph& g, const std::deque<BatchNodeSlot>& slots,
                           const std::vector<std::optional<std::size_t>>& index_of, std::uint64_t node_rows,
                           std::uint64_t edge_steps) {
    if (node_rows > 0) {
      g.nodes_seq += node_rows - 1;
      g.bump_nodes_seq();
    }
    if (edge_steps > 0) {
      g.edges_seq += edge_steps - 1;
      g.bump_edges_seq();
    }
    return weighted_batch::keep_taken_nodes(g, slots, index_of);
  }
};

}  // namespace

py::Result<bool> try_add_weighted_edge_batch(PyGraph& g, PyObject* ebunch, PyObject* weight_name,
                                             std::string_view weight) {
  if (!lazy_int_stand_in()) return py::Error::raised();
  return weighted_batch::try_add<GraphGlue>(g, ebunch, weight_name, weight);
}

}  // namespace _vko
