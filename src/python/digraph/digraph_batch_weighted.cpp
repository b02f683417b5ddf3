// DiGraph: the (u, v, w) rows of add_weighted_edges_from as one batch
// (python/classes/weighted_batch.hpp), with DiGraph's glue: ordered pairs,
// the successor and predecessor rows read ahead, and the counters.
#include "python/classes/weighted_batch.hpp"
#include "python/digraph/py_digraph.hpp"

namespace _vko::digraph {

namespace {

struct DiGraphGlue {
  static constexpr bool kDirected = true;

  static bool ready(const PyDiGraph& g) { return g.succ_row_cache.empty() && g.pred_row_cache.empty(); }

  static PyObject* display(const PyDiGraph& g, std::string_view key) {
    if (g.node_key_map.empty()) return nullptr;
    auto it = g.node_key_map.find(key);
    return it == g.node_key_map.end() ? nullptr : it->second.get();
  }

  static void prefetch_node(const PyDiGraph::Store& inner, std::size_t at) {
    if (at >= inner.succ_rows().size()) return;
    __builtin_prefetch(inner.succ_rows().slot_address(at));
    __builtin_prefetch(inner.pred_rows().slot_address(at));
  }
  static void prefetch_row_end(const PyDiGraph::Store& inner, std::size_t at) {
    if (at >= inner.succ_rows().size()) return;
    const auto succ = inner.succ_rows()[at];
    const auto pred = inner.pred_rows()[at];
    __builtin_prefetch(succ.data() + succ.size(), 1);
    __builtin_prefetch(pred.data() + pred.size(), 1);
  }

  // The edge map's slot of the arc between the nodes of indices a and b,
  // and the node map's slot of a new node's key.
  static void prefetch_edge(const PyDiGraph::Store& inner, std::uint32_t a, std::uint32_t b) {
    inner.edge_map().prefetch(vko_classes::IndexPairHash{}(vko_classes::IndexPair(a, b)));
  }
  static void prefetch_new_node(const PyDiGraph::Store& inner, std::string_view key) {
    inner.node_map().prefetch(vko_classes::NameHash{}(key));
  }

  // One node step per row that placed a node, one edge step per row and one
  // for the call; display objects and the node-key mirror of the nodes the
  // store took, in the order the single insertions would have kept them.
  static py::Status commit(PyDiGraph& g, const std::deque<BatchNodeSlot>& slots,
                           const std::vector<std::optional<std::size_t>>& index_of, std::uint64_t node_rows,
                           std::uint64_t edge_steps) {
    g.nodes_seq += node_rows;
    if (edge_steps > 0) g.bump_edges_seq(edge_steps);
    return weighted_batch::keep_taken_nodes(g, slots, index_of);
  }
};

}  // namespace

py::Result<bool> PyDiGraph::try_add_weighted_edge_batch(PyObject* ebunch, PyObject* weight_name,
                                                        std::string_view weight) {
  VKO_CHECK(show_lazy_int_nodes());
  return weighted_batch::try_add<DiGraphGlue>(*this, ebunch, weight_name, weight);
}

}  // namespace _vko::digraph
