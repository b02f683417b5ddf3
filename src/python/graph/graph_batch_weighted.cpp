// Graph: the (u, v, w) rows of add_weighted_edges_from as one batch.
//
// Every row still goes through the store's recorded single insertion, so the
// decision records, the node and edge orders and the stored attributes are
// those of the per-item walk, and every edge keeps the live dict add_edge
// would have kept (holding the caller's weight objects). What the batch saves
// is the rest of each call: the endpoints are read once per distinct node
// (exact ints by value, without forming key texts again), each weight is
// converted once, the store is handed node indices, display objects are
// checked once per node, and each edge's live dict is written once.
//
// The store's part and the live dicts touch disjoint state, so a large batch
// runs the store's part on a second thread while this one, holding the
// interpreter lock, writes the dicts. Which dicts to write does not depend on
// the store: the rows' distinct endpoint pairs are the edges. Should the
// store refuse a row, the dicts are brought back to what the rows before it
// leave.
#include <algorithm>
#include <cstring>
#include <cstdint>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "classes/pair_runs.hpp"
#include "python/binding/exceptions.hpp"
#include "python/binding/log.hpp"
#include "python/classes/batch_nodes.hpp"
#include "python/classes/row_prefetch.hpp"
#include "python/classes/stored_dicts.hpp"
#include "python/classes/weight_rows.hpp"
#include "python/graph/graph_batch_weighted.hpp"
#include "python/graph/graph_batch_access.hpp"
#include "python/graph/graph_batch_rows.hpp"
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

// From this many rows on, the store's part runs on a thread of its own (below,
// starting the thread costs more than the overlap gains).
constexpr std::size_t kThreadedRows = 4096;

// How many rows ahead a walk asks for the memory a row will read.
constexpr std::size_t kAhead = 8;

// A weight as the store keeps it, in eight bytes and a kind: a float, an
// int or a bool in place, a str as the index of its text in the batch's list
// of texts (the rows of a large batch stay small).
class PackedWeight {
 public:
  PackedWeight() = default;
  PackedWeight(vko_runtime::RoveVazir value, std::vector<std::string>& texts) {
    kind_ = value.kind();
    if (const double* f = value.if_float()) {
      std::memcpy(&bits_, f, sizeof bits_);
    } else if (const std::int64_t* i = value.if_int()) {
      bits_ = static_cast<std::uint64_t>(*i);
    } else if (const bool* b = value.if_bool()) {
      bits_ = *b ? 1 : 0;
    } else {
      bits_ = texts.size();
      texts.push_back(std::move(*value.if_string()));
    }
  }
  // The value again (a text is moved out of `texts`: once per weight).
  vko_runtime::RoveVazir take(std::vector<std::string>& texts) const {
    using Kind = vko_runtime::RoveVazir::Kind;
    switch (kind_) {
      case Kind::Float: {
        double f;
        std::memcpy(&f, &bits_, sizeof f);
        return vko_runtime::RoveVazir(f);
      }
      case Kind::Int: return vko_runtime::RoveVazir(static_cast<std::int64_t>(bits_));
      case Kind::Bool: return vko_runtime::RoveVazir(bits_ != 0);
      default: return vko_runtime::RoveVazir(std::move(texts[bits_]));
    }
  }

 private:
  std::uint64_t bits_ = 0;
  vko_runtime::RoveVazir::Kind kind_ = vko_runtime::RoveVazir::Kind::Bool;
};

struct WeightedRow {
  std::uint32_t u = 0;  // slots
  std::uint32_t v = 0;
  py::Owned w;          // the caller's weight object
  PackedWeight value;   // what the store keeps of it
};

// An edge the rows name, with the first row naming it (its endpoint keys)
// and the last one (the weight its live dict ends with).
struct RowEdge {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
};

// The edges rows 0 .. count-1 name: each distinct pair of endpoint slots
// once, in the order of the rows that first name it (the order add_edge
// makes their live dicts in). The edges of fewer rows are a prefix of these.
std::vector<RowEdge> row_edges(const std::vector<WeightedRow>& rows, std::size_t count, std::size_t slot_count) {
  constexpr std::uint32_t kNone = UINT32_MAX;
  std::vector<std::uint32_t> last_of(count, kNone);  // by the first row of each pair
  std::size_t edges = 0;
  vko_classes::for_each_pair_run(
      count, slot_count, [&rows](std::size_t i) { return std::min(rows[i].u, rows[i].v); },
      [&rows](std::size_t i) { return std::max(rows[i].u, rows[i].v); },
      [&last_of, &edges](const vko_classes::PairRunEntry* begin, const vko_classes::PairRunEntry* end) {
        last_of[begin->row] = (end - 1)->row;
        ++edges;
      });
  std::vector<RowEdge> out;
  out.reserve(edges);
  for (std::uint32_t i = 0; i < count; ++i)
    if (last_of[i] != kNone) out.push_back({i, last_of[i]});
  return out;
}

// The dicts of the batch's edges the graph held before it, by first row (in
// row order): the dict add_edge makes from an edge's stored data when the
// first row names it, before the store merges the weight in (so it keeps the
// stored names' order and, for a name it lacked, takes the caller's name
// object).
using HeldDicts = std::vector<std::pair<std::uint32_t, py::Owned>>;

// What the store's part did: the rows it took, how many of them placed a
// node, and why it stopped early (a refusal, or an exception to rethrow).
struct StoreRun {
  std::size_t done = 0;
  std::uint64_t node_rows = 0;
  std::optional<vko_classes::GraphError> refused;
  std::exception_ptr thrown;
};

// One recorded store insertion per row, by node index; a node new to the
// graph is looked up once, after its first row placed it. Touches the store,
// `index_of` and the texts of str weights only, never a Python object.
void store_rows(vko_classes::Graph& inner, const std::vector<WeightedRow>& rows, std::vector<std::string>& texts,
                const std::vector<std::string_view>& keys, std::vector<std::optional<std::size_t>>& index_of,
                const std::string& name, StoreRun& run) noexcept {
  try {
    const auto& adjacency = inner.adjacency();
    const auto& node_entries = inner.node_map().values_container();
    for (; run.done < rows.size(); ++run.done) {
      // The endpoints' store entries some rows ahead (their node indices a
      // few rows before that), so that the reads of a row do not wait on
      // memory one after the other.
      const std::size_t i = run.done;
      if (i + 2 * kAhead < rows.size()) {
        __builtin_prefetch(&index_of[rows[i + 2 * kAhead].u]);
        __builtin_prefetch(&index_of[rows[i + 2 * kAhead].v]);
      }
      if (i + kAhead < rows.size()) {
        for (const std::uint32_t s : {rows[i + kAhead].u, rows[i + kAhead].v}) {
          const std::optional<std::size_t>& at = index_of[s];
          if (!at || *at >= adjacency.size()) continue;
          __builtin_prefetch(&adjacency[*at]);
          __builtin_prefetch(&node_entries[*at]);
        }
      }
      if (i + kAhead / 2 < rows.size()) {
        // Where the row's new neighbour goes (its row header asked for above).
        for (const std::uint32_t s : {rows[i + kAhead / 2].u, rows[i + kAhead / 2].v}) {
          const std::optional<std::size_t>& at = index_of[s];
          if (!at || *at >= adjacency.size()) continue;
          const auto& row = adjacency[*at];
          __builtin_prefetch(row.data() + row.size(), 1);
        }
      }
      const WeightedRow& r = rows[i];
      vko_runtime::AttrMap m;
      m.insert_or_assign(name, r.value.take(texts));
      auto added = inner.add_edge_with_attrs_at(keys[r.u], index_of[r.u], keys[r.v], index_of[r.v], std::move(m));
      if (!added) {
        run.refused = added.error();
        return;
      }
      if (!index_of[r.u] || !index_of[r.v]) {
        ++run.node_rows;
        if (!index_of[r.u]) index_of[r.u] = inner.node_index(keys[r.u]);
        if (!index_of[r.v]) index_of[r.v] = inner.node_index(keys[r.v]);
      }
    }
  } catch (...) {
    run.thrown = std::current_exception();
  }
}

// Runs store_rows on a thread of its own when `threaded` (and the machine has
// a second core and a thread can be had), else at once; joined at the latest
// when it goes out of scope.
class StoreRows {
 public:
  StoreRows(bool threaded, vko_classes::Graph& inner, const std::vector<WeightedRow>& rows,
            std::vector<std::string>& texts, const std::vector<std::string_view>& keys,
            std::vector<std::optional<std::size_t>>& index_of, const std::string& name) {
    auto body = [&, this] { store_rows(inner, rows, texts, keys, index_of, name, run_); };
    static const bool spare_core = std::thread::hardware_concurrency() > 1;
    if (threaded && spare_core) {
      try {
        thread_ = std::thread(body);
        return;
      } catch (const std::system_error&) {
        // No thread to be had: the store's part runs here.
      }
    }
    body();
  }
  StoreRows(const StoreRows&) = delete;
  StoreRows& operator=(const StoreRows&) = delete;
  ~StoreRows() { join(); }

  const StoreRun& join() {
    if (thread_.joinable()) thread_.join();
    return run_;
  }

 private:
  StoreRun run_;
  std::thread thread_;
};

// Records the edge's live dict as add_edge leaves it after the rows naming
// it: the dict made for a held edge, else a new one, with the weight set.
py::Status set_live_weight(PyGraph& g, std::string_view u, std::string_view v, py::Owned held, PyObject* name,
                           PyObject* w) {
  py::Owned live = std::move(held);
  if (!live) {
    live = py::Owned::steal(PyDict_New());
    if (!live) return py::Error::raised();
  }
  VKO_CHECK(py::check(PyDict_SetItem(live.get(), name, w)));
  g.edge_py_attrs.insert_or_assign(PyGraph::edge_key(u, v), std::move(live));
  return py::success;
}

// The live dicts of the rows' edges, in order; `written` counts the dicts
// recorded (all of them unless an error stops the walk).
py::Status write_live_dicts(PyGraph& g, const std::vector<RowEdge>& edges, HeldDicts& held,
                            const std::vector<WeightedRow>& rows, const std::vector<std::string_view>& keys,
                            PyObject* name, std::size_t& written) {
  auto next_held = held.begin();
  for (written = 0; written < edges.size(); ++written) {
    if (written + kAhead < edges.size()) {
      // The next dicts' endpoint keys and weight objects, met in no order.
      const RowEdge& next = edges[written + kAhead];
      __builtin_prefetch(keys[rows[next.first].u].data());
      __builtin_prefetch(keys[rows[next.first].v].data());
      __builtin_prefetch(rows[next.last].w.get(), 1);
    }
    const RowEdge& e = edges[written];
    py::Owned dict;
    if (next_held != held.end() && next_held->first == e.first) dict = std::move((next_held++)->second);
    const WeightedRow& r = rows[e.first];
    VKO_CHECK(set_live_weight(g, keys[r.u], keys[r.v], std::move(dict), name, rows[e.last].w.get()));
  }
  return py::success;
}

// After the store stopped at row `done`: the dicts of the rows from there on
// are taken back. An edge first named there loses its dict (the last ones
// recorded); one named before keeps the weight of its last row before `done`.
// The graph held no live edge dict before the batch, so edge i's is entry i.
py::Status take_back_live_dicts(PyGraph& g, const std::vector<RowEdge>& edges, std::size_t written,
                                const std::vector<WeightedRow>& rows, std::size_t done, std::size_t slot_count,
                                PyObject* name) {
  const std::vector<RowEdge> kept = row_edges(rows, done, slot_count);
  for (std::size_t i = std::min(kept.size(), written); i < written; ++i) g.edge_py_attrs.pop_back();
  for (std::size_t i = 0; i < kept.size() && i < written; ++i) {
    if (kept[i].last == edges[i].last) continue;
    PyObject* live = g.edge_py_attrs.values_container()[i].second.get();
    VKO_CHECK(py::check(PyDict_SetItem(live, name, rows[kept[i].last].w.get())));
  }
  return py::success;
}

}  // namespace

py::Result<bool> try_add_weighted_edge_batch(PyGraph& g, PyObject* ebunch, PyObject* weight_name,
                                             std::string_view weight) {
  if (!g.adj_row_py.empty() || !g.neighbor_key_rows.empty() || !g.edge_py_attrs.empty()) return false;
  if (weight.starts_with(vko_classes::kIncompatiblePrefix)) return false;
  // The per-item walk writes one debug record per edge.
  if (py::log::enabled(py::log::Level::Debug, "quorbel_plexanth")) return false;
  auto seq = batch::Seq::of(ebunch);
  if (!seq || seq->size() >= UINT32_MAX) return false;
  PyObject* stand_in = lazy_int_stand_in();
  if (!stand_in) return py::Error::raised();

  const std::int64_t lazy_stop = g.lazy_int_node_stop;
  auto display = [&g, lazy_stop, stand_in](std::string_view key) -> PyObject* {
    if (!g.node_key_map.empty()) {
      auto it = g.node_key_map.find(key);
      if (it != g.node_key_map.end()) return it->second.get();
    }
    return lazy_stop > 0 && PyGraph::lazy_int_node_value(lazy_stop, key) ? stand_in : nullptr;
  };
  auto has = [&g](std::string_view key) { return g.inner.node_index(key).has_value(); };
  vko_classes::Graph& inner = g.inner;
  BatchNodeCollector nodes(display, has, inner.node_count() == 0, 2 * seq->size());

  std::vector<WeightedRow> rows;
  rows.reserve(seq->size());
  std::vector<std::string> texts;  // of str weights
  for (std::size_t i = 0;; ++i) {
    prefetch_rows_ahead(seq->object(), seq->is_list(), seq->size(), i, 3);
    py::Owned item = seq->at(i, false);
    if (!item) break;
    if (!PyTuple_CheckExact(item.get()) || PyTuple_Size(item.get()) != 3) return false;
    if (rows.size() >= UINT32_MAX) return false;
    PyObject* w = PyTuple_GetItem(item.get(), 2);
    std::optional<vko_runtime::RoveVazir> value = kept_weight_value(w);
    if (!value) return false;
    VKO_TRY(std::optional<std::uint32_t> su, nodes.slot(PyTuple_GetItem(item.get(), 0)));
    if (!su) return false;
    VKO_TRY(std::optional<std::uint32_t> sv, nodes.slot(PyTuple_GetItem(item.get(), 1)));
    if (!sv) return false;
    rows.push_back({*su, *sv, py::Owned::borrow(w), PackedWeight(std::move(*value), texts)});
  }

  const auto& slots = nodes.slots();
  std::vector<std::optional<std::size_t>> index_of(slots.size());
  std::vector<std::string_view> keys(slots.size());  // by slot, without the deque's steps
  for (std::size_t i = 0; i < slots.size(); ++i) {
    keys[i] = slots[i].key;
    if (!slots[i].is_new) index_of[i] = inner.node_index(keys[i]);
  }
  // The edge the graph holds between the endpoints of row `r`, if any.
  auto held_edge = [&index_of, &inner](const WeightedRow& r) {
    const auto& edge_map = inner.edge_map();
    if (!index_of[r.u] || !index_of[r.v]) return edge_map.end();
    const auto a = static_cast<vko_classes::NodeIndex>(*index_of[r.u]);
    const auto b = static_cast<vko_classes::NodeIndex>(*index_of[r.v]);
    return edge_map.find(vko_classes::IndexPair(std::min(a, b), std::max(a, b)));
  };
  // A name new to an edge's stored data goes after it in the edge's dict
  // (add_edge updates the dict made from the store); the store would sort it
  // in among them: such a batch is left to the per-item walk.
  const std::string name(weight);
  const bool held_edges = inner.edge_count() > 0;
  if (held_edges) {
    for (const WeightedRow& r : rows) {
      auto it = held_edge(r);
      if (it != inner.edge_map().end() && !weight_name_keeps_order(it->second.get(), name)) return false;
    }
  }

  // Room for the batch once, instead of growing row by row.
  inner.reserve_capacity(new_slot_count(slots), rows.size());
  g.edge_py_attrs.reserve(g.edge_py_attrs.size() + rows.size());

  // The dicts of held edges come from their stored data as the batch finds
  // it, so they are made before the store takes any row.
  std::optional<std::vector<RowEdge>> edges;
  HeldDicts held;
  if (held_edges) {
    edges = row_edges(rows, rows.size(), slots.size());
    for (const RowEdge& e : *edges) {
      auto it = held_edge(rows[e.first]);
      if (it == inner.edge_map().end()) continue;
      StoredDictMaker make;  // a maker of its own, as add_edge uses
      VKO_TRY(py::Owned dict, make(&it->second.get()));
      held.emplace_back(e.first, std::move(dict));
    }
  }

  std::optional<py::Error> failed;
  std::size_t written = 0;
  // Everything the store's part reads is declared above: leaving early joins
  // it before any of that goes. While it may still run, running out of
  // memory here is kept as an error, so that the counters and display
  // objects are still brought in line with the rows the store took.
  StoreRows store(rows.size() >= kThreadedRows, inner, rows, texts, keys, index_of, name);
  try {
    if (!edges) edges = row_edges(rows, rows.size(), slots.size());
    py::Status wrote = write_live_dicts(g, *edges, held, rows, keys, weight_name, written);
    if (!wrote) failed = std::move(wrote).error();
  } catch (const std::bad_alloc&) {
    failed = py::Error::no_memory();
  }
  const StoreRun& run = store.join();
  if (run.done < rows.size() && edges) {
    try {
      py::Status back = take_back_live_dicts(g, *edges, written, rows, run.done, slots.size(), weight_name);
      if (!back && !failed) failed = std::move(back).error();
    } catch (const std::bad_alloc&) {
      if (!failed) failed = py::Error::no_memory();
    }
  }

  // The counters end where the single insertions leave them: one node step
  // per row that placed a node, one edge step per row and one for the call.
  const bool stopped = run.refused || run.thrown;
  const std::uint64_t edge_steps = run.done + (stopped ? 0 : 1);
  if (run.node_rows > 0) {
    g.nodes_seq += run.node_rows - 1;
    g.bump_nodes_seq();
  }
  if (edge_steps > 0) {
    g.edges_seq += edge_steps - 1;
    g.bump_edges_seq();
  }
  // Display objects and the node-key mirror of the nodes the store took, in
  // the order the single insertions would have kept them.
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const BatchNodeSlot& s = slots[i];
    if (!s.is_new || !index_of[i]) continue;
    g.keep_display_object(s.key, s.obj.get(), true);
    VKO_CHECK(g.node_iter_mirror_insert(s.key));
  }
  if (run.thrown) std::rethrow_exception(run.thrown);
  if (failed) return std::move(*failed);
  if (run.refused) return PlexanthError::new_err(run.refused->message());
  return true;
}

}  // namespace _vko
