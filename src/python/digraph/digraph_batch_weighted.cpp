// DiGraph: the (u, v, w) rows of add_weighted_edges_from as one batch
// (python/classes/weighted_batch.hpp), with DiGraph's glue: ordered pairs,
// the successor and predecessor rows read ahead, and the counters. A new
// graph takes rows of int endpoints by a path of its own first
// (add_fresh_int_rows).
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "python/classes/batch_nodes.hpp"
#include "python/classes/collector_hold.hpp"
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

// What the fresh int path did with a batch.
enum class Fresh : std::uint8_t { taken, not_fresh, refused };

// A graph that holds nothing yet: no node, display object or row display key.
bool holds_nothing(const PyDiGraph& g) {
  return g.inner.node_count() == 0 && g.node_key_map.empty() && g.succ_py_keys.empty() && g.pred_py_keys.empty() &&
         g.lazy_int_node_stop == 0;
}

// The `n` rows of a new graph when every endpoint is an exact int of the
// 64-bit range and every weight a bool, an int within 64 bits or a float:
// the endpoints found again by value (no key text per row), the weights'
// cells staged as they are read, and the rows handed to the store whole
// (add_fresh_named_edges) on a second thread while this one makes each
// arc's live dict (the nodes' first objects filed in the display map before).
// not_fresh, nothing changed, for rows of another shape; refused, nothing
// changed, when the store turns the batch down (a repeated arc, a refusing
// policy). Should this thread's part fail after the store took the rows,
// the store keeps them (an arc without its dict gets one made from the
// store when asked for), as the batch of the other shapes leaves them.
py::Result<Fresh> add_fresh_int_rows(PyDiGraph& g, PyObject* ebunch, std::size_t n, PyObject* weight_name,
                                     std::string_view weight) {
  std::optional<weighted_batch::FreshWeightedRows> fresh = weighted_batch::walk_fresh_weighted_rows(ebunch, n, weight);
  if (!fresh) return Fresh::not_fresh;
  FreshIntPairs* const b = &fresh->walked;
  const std::vector<PyObject*>& weights = fresh->weights;
  const std::vector<std::string> keys = decimal_keys(b->values);
  const std::vector<std::string_view> names(keys.begin(), keys.end());
  std::vector<vko_classes::IndexPair> arcs(b->pairs.begin(), b->pairs.end());

  // The nodes' display objects first: should the map not grow, nothing
  // has changed.
  g.node_key_map.emplace_all_reading_back(std::span<const std::string>(keys), std::span<py::Owned>(b->objects));
  // The store's part reads the names and the store only; this thread's part
  // writes the live dicts, which that part never reads.
  bool stored = false;
  std::exception_ptr thrown, thrown_here;
  auto body = [&]() noexcept {
    try {
      stored = g.inner.add_fresh_named_edges(names, std::move(arcs), std::move(fresh->staged));
    } catch (...) {
      thrown = std::current_exception();
    }
  };
  py::Status mine = py::success;
  {
    // No collection while the store's part may run: a finalizer could reach
    // the graph's store. This thread's part runs no Python code.
    CollectorHold collector;
    collector.pause();
    weighted_batch::StoreThread store(n >= weighted_batch::kThreadedRows, body);
    try {
      std::size_t written = 0;
      mine = weighted_batch::file_new_live_dicts(
          g, n,
          [&](std::size_t i) {
            const auto [u, v] = b->pairs[i];
            return std::pair(names[u], names[v]);
          },
          [&](std::size_t i) { return weights[i]; }, weight_name, written);
    } catch (...) {
      thrown_here = std::current_exception();
    }
    store.join();
  }
  if (!stored) {
    // The graph held no live edge dict and no display object before.
    g.edge_py_attrs.clear();
    g.node_key_map.clear();
    if (thrown) std::rethrow_exception(thrown);
    if (thrown_here) std::rethrow_exception(thrown_here);
    VKO_CHECK(std::move(mine));
    return Fresh::refused;
  }
  // The counters as the single insertions leave them: a node step per row
  // that made a node, an edge step per row and one for the call.
  g.nodes_seq += b->node_bumps;
  g.bump_edges_seq(n + 1);
  if (g.node_iter_mirror_active())
    for (const std::string& key : keys) VKO_CHECK(g.node_iter_mirror_insert(key));
  if (thrown_here) std::rethrow_exception(thrown_here);
  VKO_CHECK(std::move(mine));
  return Fresh::taken;
}

}  // namespace

py::Result<bool> PyDiGraph::try_add_weighted_edge_batch(PyObject* ebunch, PyObject* weight_name,
                                                        std::string_view weight) {
  VKO_CHECK(show_lazy_int_nodes());
  bool fresh_refused = false;
  if (holds_nothing(*this)) {
    if (const std::optional<std::size_t> n = weighted_batch::admitted_rows<DiGraphGlue>(*this, ebunch, weight)) {
      VKO_TRY(Fresh fresh, add_fresh_int_rows(*this, ebunch, *n, weight_name, weight));
      if (fresh == Fresh::taken) return true;
      fresh_refused = fresh == Fresh::refused;
    }
  }
  return weighted_batch::try_add<DiGraphGlue>(*this, ebunch, weight_name, weight, fresh_refused);
}

}  // namespace _vko::digraph
