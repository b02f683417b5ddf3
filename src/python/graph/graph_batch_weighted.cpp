// Graph: the (u, v, w) rows of add_weighted_edges_from as one batch
// (python/classes/weighted_batch.hpp), with Graph's glue: the lazy int range
// among the display objects, the adjacency rows read ahead, and the counters.
#include "python/graph/graph_batch_weighted.hpp"

#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "python/classes/batch_nodes.hpp"
#include "python/classes/collector_hold.hpp"
#include "python/classes/mirror_ops.hpp"
#include "python/classes/weight_rows.hpp"
#include "python/classes/weighted_batch.hpp"
#include "python/graph/graph_batch_access.hpp"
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
    return lazy_int_of(key, g.lazy_int_node_stop) ? lazy_int_stand_in() : nullptr;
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

// What the fresh int path did with a batch.
enum class Fresh : std::uint8_t { taken, not_fresh, refused };

// A graph that holds nothing yet: pristine, and no lazily shown int or
// column weight either.
bool holds_nothing(PyGraph& g) {
  return batch::is_pristine(g) && g.lazy_int_node_stop == 0 && g.weight_column.size() == 0;
}

// Whether every value is a node index's size (non-negative, 32 bits).
bool index_sized(std::span<const std::int64_t> values) noexcept {
  for (const std::int64_t v : values)
    if (v < 0 || v > std::int64_t{UINT32_MAX}) return false;
  return true;
}

// The `n` rows of a new graph when every endpoint is an exact int of the
// 64-bit range and every weight a bool, an int within 64 bits or a float:
// the endpoints found again by value (no key text per row), the weights'
// cells staged as they are read, and the rows handed to the store whole
// (add_fresh_named_edges in its steps): the rows are laid out on a second
// thread while this one files the weight objects in the column, the nodes'
// first objects in the display map and the node map; the store changes
// after both. Ints of 32 bits or less need no texts for the layout, which
// then starts as soon as the rows are read. not_fresh, nothing changed, for
// rows of another shape; refused, nothing changed, when the store turns the
// batch down (a repeated edge, a refusing policy).
py::Result<Fresh> add_fresh_int_rows(PyGraph& g, PyObject* ebunch, std::size_t n, PyObject* weight_name,
                                     std::string_view weight) {
  std::optional<weighted_batch::FreshWeightedRows> fresh = weighted_batch::walk_fresh_weighted_rows(ebunch, n, weight);
  if (!fresh) return Fresh::not_fresh;
  FreshIntPairs* const b = &fresh->walked;
  vko_classes::EdgeAttrColumn& staged = fresh->staged;
  const std::vector<PyObject*>& weights = fresh->weights;

  const bool by_value = index_sized(b->values);
  std::vector<vko_classes::NodeIndex> values;
  std::vector<std::string> keys;
  std::vector<std::string_view> names;  // for a layout by names
  if (by_value) {
    values.assign(b->values.begin(), b->values.end());
  } else {
    keys = decimal_keys(b->values);
    names.assign(keys.begin(), keys.end());
  }

  // The layout step touches the store (which it does not change) and what
  // is declared above only; the node map is made from the names or values
  // alone.
  vko_classes::Graph::FreshNamedEdges parts;
  bool laid = false;
  std::exception_ptr thrown, thrown_here;
  auto body = [&]() noexcept {
    try {
      laid = by_value ? g.inner.lay_out_fresh_int_named_edges(values, std::move(b->pairs), std::move(staged), parts)
                      : g.inner.lay_out_fresh_named_edges(names, std::move(b->pairs), std::move(staged), parts);
      if (laid) vko_classes::Graph::file_fresh_edge_keys(parts);
    } catch (...) {
      thrown = std::current_exception();
    }
  };
  bool room = false, named = false;
  auto own_part = [&]() -> py::Status {
    if (by_value) keys = decimal_keys(b->values);
    g.node_key_map.reserve(keys.size());
    VKO_TRY(room, g.weight_column.make_room(n - 1, weight_name));
    if (!room) return py::success;
    for (std::size_t i = 0; i < n; ++i) {
      // The weight object whose count put() raises, some rows on.
      if (i + weighted_batch::kAhead < n) __builtin_prefetch(weights[i + weighted_batch::kAhead], 1);
      g.weight_column.put(i, weight_name, weights[i]);
    }
    g.node_key_map.emplace_all_reading_back(keys, b->objects);
    named = by_value ? vko_classes::Graph::name_fresh_int_nodes(values, parts)
                     : vko_classes::Graph::name_fresh_nodes(names, parts);
    return py::success;
  };
  py::Status mine = py::success;
  {
    // No collection while the layout may run: a finalizer could reach the
    // graph's store. This thread's part runs no Python code.
    CollectorHold collector;
    collector.pause();
    weighted_batch::StoreThread store(n >= weighted_batch::kThreadedRows, body);
    try {
      mine = own_part();
    } catch (...) {
      thrown_here = std::current_exception();
    }
    store.join();
  }
  bool stored = false;
  if (mine && !thrown && !thrown_here && room && named && laid) {
    try {
      stored = g.inner.take_fresh_named_edges(std::move(parts));
    } catch (...) {
      thrown_here = std::current_exception();
    }
  }
  if (!stored) {
    g.weight_column.clear();
    g.node_key_map.clear();
    VKO_CHECK(std::move(mine));
    if (thrown) std::rethrow_exception(thrown);
    if (thrown_here) std::rethrow_exception(thrown_here);
    return room ? Fresh::refused : Fresh::not_fresh;
  }
  if (g.node_iter_mirror_active())
    for (const std::string& key : keys) VKO_CHECK(g.node_iter_mirror_insert(key));
  // The counters as the single insertions leave them: a node step per row
  // that made a node, an edge step per row and one for the call.
  if (b->node_bumps > 0) {
    g.nodes_seq += b->node_bumps - 1;
    g.bump_nodes_seq();
  }
  g.edges_seq += n;
  g.bump_edges_seq();
  return Fresh::taken;
}

}  // namespace

py::Result<bool> try_add_weighted_edge_batch(PyGraph& g, PyObject* ebunch, PyObject* weight_name,
                                             std::string_view weight) {
  if (!lazy_int_stand_in()) return py::Error::raised();
  bool fresh_refused = false;
  if (holds_nothing(g)) {
    if (const std::optional<std::size_t> n = weighted_batch::admitted_rows<GraphGlue>(g, ebunch, weight)) {
      VKO_TRY(Fresh fresh, add_fresh_int_rows(g, ebunch, *n, weight_name, weight));
      if (fresh == Fresh::taken) return true;
      fresh_refused = fresh == Fresh::refused;
    }
  }
  return weighted_batch::try_add<GraphGlue>(g, ebunch, weight_name, weight, fresh_refused);
}

}  // namespace _vko
