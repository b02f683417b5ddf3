// add_weighted_edges_from's list batch, shared by Graph and DiGraph: the
// (u, v, w) rows of a list or tuple as one batch. Included only by the two
// classes' batch files, which supply a small glue record (see Glue below).
//
// Every row still goes through the store's recorded single insertion (on a
// store without nodes, rows naming distinct edges go in as one batch that
// the store files as those insertions would), so the decision records, the
// node and edge orders and the stored attributes are those of the per-item
// walk, and every edge keeps the live dict add_edge
// would have kept (holding the caller's weight objects). What the batch saves
// is the rest of each call: the endpoints are read once per distinct node
// (exact ints by value, without forming key texts again), each weight is
// converted once, the store is handed node indices, display objects are
// checked once per node, and each edge's live dict is written once.
//
// The store's part and the live dicts touch disjoint state, so a large batch
// runs the store's part on a second thread while this one, holding the
// interpreter lock, writes the dicts. Which dicts to write does not depend on
// the store: the rows' distinct endpoint pairs (ordered for a directed
// graph) are the edges. Should the store refuse a row, the dicts are brought
// back to what the rows before it leave.
//
// The glue record of a class G:
//   static constexpr bool kDirected;
//   static bool ready(const G&)          no live edge dict, no handed-out row
//   static PyObject* display(const G&, std::string_view key)
//                                        the node's display object (borrowed) or null
//   static void prefetch_node(const Store&, std::size_t index)
//                                        asks for the memory of a node's entries (an index
//                                        past the store's nodes is skipped)
//   static void prefetch_row_end(const Store&, std::size_t index)
//                                        and then for where its row grows
//   static py::Status commit(G&, const std::deque<BatchNodeSlot>&,
//                            const std::vector<std::optional<std::size_t>>& index_of,
//                            std::uint64_t node_rows, std::uint64_t edge_steps)
//                                        counters, display objects and the node-key mirror
//                                        of what the store took
#pragma once

#include <Python.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "classes/graph.hpp"
#include "python/binding/error.hpp"
#include "python/bridge/errors.hpp"
#include "python/binding/log.hpp"
#include "python/binding/ref.hpp"
#include "python/classes/batch_nodes.hpp"
#include "python/classes/item_walk.hpp"
#include "python/classes/node_run.hpp"
#include "python/classes/row_prefetch.hpp"
#include "python/classes/store_thread.hpp"
#include "python/classes/stored_dicts.hpp"
#include "python/classes/weight_column.hpp"
#include "python/classes/weight_rows.hpp"
#include "python/lib/graph_classes.hpp"
#include "runtime/attr_value.hpp"

namespace _vko::weighted_batch {

// Fewer rows than this are left to the per-item walk.
inline constexpr std::size_t kMinRows = 8;
// From this many rows on, the store's part runs on a thread of its own (below,
// starting the thread costs more than the overlap gains).
inline constexpr std::size_t kThreadedRows = 4096;
// How many rows ahead a walk asks for the memory a row will read.
inline constexpr std::size_t kAhead = 8;

// A weight as the store keeps it, in eight bytes, its kind kept beside the
// rows (so that a row of a large batch stays at 24 bytes): a float, an int or
// a bool in place, a str as the index of its text in the batch's list of
// texts.
using WeightKind = vko_runtime::RoveVazir::Kind;
class PackedWeight {
 public:
  PackedWeight() = default;
  PackedWeight(vko_runtime::RoveVazir value, std::vector<std::string>& texts);
  // The value again, given its kind (a text is moved out of `texts`: once
  // per weight).
  vko_runtime::RoveVazir take(WeightKind kind, std::vector<std::string>& texts) const;

 private:
  std::uint64_t bits_ = 0;
};

struct Row {
  std::uint32_t u = 0;  // slots
  std::uint32_t v = 0;
  py::Owned w;          // the caller's weight object
  PackedWeight value;   // what the store keeps of it (its kind in a list of their own)
};
static_assert(sizeof(Row) == 24);

// An edge the rows name, with the first row naming it (its endpoint keys)
// and the last one (the weight its live dict ends with).
struct RowEdge {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
};

// The edges rows 0 .. count-1 name: each distinct pair of endpoint slots
// (ordered when `directed`) once, in the order of the rows that first name it
// (the order add_edge makes their live dicts in). The edges of fewer rows are
// a prefix of these.
std::vector<RowEdge> row_edges(const std::vector<Row>& rows, std::size_t count, std::size_t slot_count,
                               bool directed);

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

// The store's part runs on a StoreThread (store_thread.hpp).
using _vko::StoreThread;

// The rows of a batch into a graph without nodes when every endpoint is an
// exact int of the 64-bit range and every weight a bool, an int within 64
// bits or a float: the endpoints numbered by value (walk_fresh_int_pairs),
// each row's weight staged as a cell under `name` and its object kept
// (borrowed from the rows, which the caller holds and which no Python code
// changes meanwhile).
struct FreshWeightedRows {
  FreshIntPairs walked;
  vko_classes::EdgeAttrColumn staged;
  std::vector<PyObject*> weights;  // by row
};
// The `n` rows of a list or tuple as FreshWeightedRows; nothing for rows of
// another shape.
std::optional<FreshWeightedRows> walk_fresh_weighted_rows(PyObject* ebunch, std::size_t n, std::string_view name);

// Asks for the memory rows some rows past row i will read: their endpoints'
// store entries (their node indices a few rows before that), so that the
// reads of a row do not wait on memory one after the other.
template <class Glue, class Store>
void prefetch_store_ahead(const Store& inner, const std::vector<Row>& rows,
                         const std::vector<std::optional<std::size_t>>& index_of, std::size_t i) noexcept {
  if (i + 2 * kAhead < rows.size()) {
    __builtin_prefetch(&index_of[rows[i + 2 * kAhead].u]);
    __builtin_prefetch(&index_of[rows[i + 2 * kAhead].v]);
  }
  if (i + kAhead < rows.size()) {
    for (const std::uint32_t s : {rows[i + kAhead].u, rows[i + kAhead].v})
      if (const std::optional<std::size_t>& at = index_of[s]) Glue::prefetch_node(inner, *at);
  }
  if (i + kAhead / 2 < rows.size()) {
    // Where the row's new neighbour goes (its node's entry asked for above).
    for (const std::uint32_t s : {rows[i + kAhead / 2].u, rows[i + kAhead / 2].v})
      if (const std::optional<std::size_t>& at = index_of[s]) Glue::prefetch_row_end(inner, *at);
  }
}

// After the store placed row r: the node indices of its endpoints new to the
// graph (looked up once, after their first row placed them).
template <class Store>
void note_new_endpoints(const Store& inner, const Row& r, const std::vector<std::string_view>& keys,
                        std::vector<std::optional<std::size_t>>& index_of, StoreRun& run) {
  if (index_of[r.u] && index_of[r.v]) return;
  ++run.node_rows;
  if (!index_of[r.u]) index_of[r.u] = inner.node_index(keys[r.u]);
  if (!index_of[r.v]) index_of[r.v] = inner.node_index(keys[r.v]);
}

// The same for a row the store placed without its record: the endpoints it
// created (its facts tell which) are the store's newest nodes, the left one
// first and a self-loop's node once, so no name is looked up.
template <class Store>
void note_created_endpoints(const Store& inner, const Row& r, const vko_classes::NewEdgeFacts& facts,
                            std::vector<std::optional<std::size_t>>& index_of, StoreRun& run) {
  if (!facts.first_created && !facts.second_created) return;
  ++run.node_rows;
  std::size_t next = inner.node_count() - (facts.first_created && facts.second_created && !facts.self_loop ? 2 : 1);
  if (facts.first_created) index_of[r.u] = next++;
  if (facts.self_loop)
    index_of[r.v] = index_of[r.u];
  else if (facts.second_created)
    index_of[r.v] = next;
}

// One recorded store insertion per row, by node index; a node new to the
// graph is looked up once, after its first row placed it. Touches the store,
// `index_of` and the texts of str weights only, never a Python object, unless
// `placed` is given: then placed(i, grew) follows the insertion of row i
// (`grew`: it made a new edge, at the store's last position).
template <class Glue, class Store, class Placed = std::nullptr_t>
void store_rows(Store& inner, const std::vector<Row>& rows, const std::vector<WeightKind>& kinds,
                std::vector<std::string>& texts,
                const std::vector<std::string_view>& keys, std::vector<std::optional<std::size_t>>& index_of,
                const std::string& name, StoreRun& run, Placed placed = nullptr) noexcept {
  constexpr bool report = !std::is_same_v<Placed, std::nullptr_t>;
  try {
    for (; run.done < rows.size(); ++run.done) {
      const std::size_t i = run.done;
      prefetch_store_ahead<Glue>(inner, rows, index_of, i);
      const Row& r = rows[i];
      [[maybe_unused]] std::size_t edges_before = 0;
      if constexpr (report) edges_before = inner.edge_count();
      auto added = [&] {
        // A store that keeps one weight per edge without a map is handed it alone.
        if constexpr (requires { inner.add_edge_with_attr_at(keys[r.u], index_of[r.u], keys[r.v], index_of[r.v],
                                                             name, r.value.take(kinds[i], texts)); }) {
          return inner.add_edge_with_attr_at(keys[r.u], index_of[r.u], keys[r.v], index_of[r.v], name,
                                             r.value.take(kinds[i], texts));
        } else {
          vko_runtime::AttrMap m;
          m.insert_or_assign(name, r.value.take(kinds[i], texts));
          return inner.add_edge_with_attrs_at(keys[r.u], index_of[r.u], keys[r.v], index_of[r.v], std::move(m));
        }
      }();
      if (!added) {
        run.refused = added.error();
        return;
      }
      note_new_endpoints(inner, r, keys, index_of, run);
      if constexpr (report) placed(i, inner.edge_count() > edges_before);
    }
  } catch (...) {
    run.thrown = std::current_exception();
  }
}

// Whether the store places a row without its record and files the records
// of a run at once (store_rows_as_run).
template <class Store>
inline constexpr bool files_edge_runs = requires(Store& s, vko_classes::NewEdgeFacts& f) {
  s.add_edge_with_attr_unrecorded(std::string_view(), std::optional<std::size_t>(), std::string_view(),
                                  std::optional<std::size_t>(), std::string_view(), vko_runtime::RoveVazir(), f);
};

// store_rows for rows that make new edges or name edges earlier rows made,
// on a store that files runs (files_edge_runs): the rows are placed without
// their records, which are filed as one run when the rows end, before a row
// the policy refuses (left to the recorded insertion, which records the
// refusal) or when placing a row fails (what the rows before it made stays,
// each whole). Should filing fail, the store takes back the run's edges and
// nodes: the run then took no row (run.done and run.node_rows 0, the
// indices of the nodes taken back forgotten) and `taken_back` is true.
template <class Glue, class Store, class Placed>
void store_rows_as_run(Store& inner, const std::vector<Row>& rows, const std::vector<WeightKind>& kinds,
                       std::vector<std::string>& texts, const std::vector<std::string_view>& keys,
                       std::vector<std::optional<std::size_t>>& index_of, const std::string& name, StoreRun& run,
                       Placed placed, bool& taken_back) noexcept {
  taken_back = false;
  const std::size_t edges = inner.edge_count();
  const std::size_t nodes = inner.node_count();
  std::vector<vko_classes::NewEdgeFacts> facts;
  bool refused = false;
  try {
    facts.reserve(rows.size());
    // The index each endpoint will have: a new node's is the next one when
    // its first row places it (the left endpoint first). The map slots of a
    // row's edge and new nodes are asked for some rows ahead by these.
    constexpr auto kUnknown = static_cast<std::uint32_t>(-1);
    std::vector<std::uint32_t> ahead(index_of.size(), kUnknown);
    for (std::size_t s = 0; s < index_of.size(); ++s)
      if (index_of[s]) ahead[s] = static_cast<std::uint32_t>(*index_of[s]);
    auto next = static_cast<std::uint32_t>(nodes);
    for (const Row& r : rows)
      for (const std::uint32_t s : {r.u, r.v})
        if (ahead[s] == kUnknown) ahead[s] = next++;
    for (; run.done < rows.size(); ++run.done) {
      const std::size_t i = run.done;
      prefetch_store_ahead<Glue>(inner, rows, index_of, i);
      if (i + kAhead < rows.size()) {
        const Row& r = rows[i + kAhead];
        Glue::prefetch_edge(inner, ahead[r.u], ahead[r.v]);
        for (const std::uint32_t s : {r.u, r.v})
          if (ahead[s] >= nodes && !index_of[s]) Glue::prefetch_new_node(inner, keys[s]);
      }
      const Row& r = rows[i];
      vko_classes::NewEdgeFacts row_facts;
      const std::size_t edges_before = inner.edge_count();
      if (!inner.add_edge_with_attr_unrecorded(keys[r.u], index_of[r.u], keys[r.v], index_of[r.v], name,
                                               r.value.take(kinds[i], texts), row_facts)) {
        refused = true;
        break;
      }
      facts.push_back(row_facts);
      note_created_endpoints(inner, r, row_facts, index_of, run);
      placed(i, inner.edge_count() > edges_before);
    }
  } catch (...) {
    run.thrown = std::current_exception();
  }
  try {
    inner.file_edge_run(facts, edges, nodes);
  } catch (...) {
    taken_back = true;
    if (!run.thrown) run.thrown = std::current_exception();
    run.done = 0;
    run.node_rows = 0;
    for (std::optional<std::size_t>& at : index_of)
      if (at && *at >= nodes) at.reset();
    return;
  }
  // The refused row goes the recorded way, which records the refusal.
  if (refused && !run.thrown) store_rows<Glue>(inner, rows, kinds, texts, keys, index_of, name, run, placed);
}

// The rows of a batch on a store without nodes, handed to the store whole
// when it takes them so (add_fresh_named_edges): every row names a new edge,
// its new endpoints in slot order (the order the insertions make them), its
// weight a bool, int or float kept as a cell. Then the nodes of slot s is
// node s and every row is taken. False, and nothing changed, otherwise: the
// rows go one by one.
template <class Store>
bool place_fresh_rows(Store& inner, const std::vector<Row>& rows, const std::vector<WeightKind>& kinds,
                      std::vector<std::string>& texts, const std::vector<std::string_view>& keys,
                      std::vector<std::optional<std::size_t>>& index_of, const std::string& name, StoreRun& run) {
  if constexpr (!requires(vko_classes::EdgeAttrColumn staged) {
                  inner.add_fresh_named_edges(keys, std::vector<vko_classes::IndexPair>(), std::move(staged));
                }) {
    return false;
  } else {
    if (inner.node_count() != 0) return false;
    for (const WeightKind kind : kinds)
      if (kind == WeightKind::String || kind == WeightKind::Map) return false;
    std::vector<vko_classes::IndexPair> pairs;
    pairs.reserve(rows.size());
    vko_classes::EdgeAttrColumn staged;
    staged.reserve_value(rows.size(), name);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      pairs.emplace_back(rows[i].u, rows[i].v);
      staged.assign_value(i, rows[i].value.take(kinds[i], texts));
    }
    if (!inner.add_fresh_named_edges(keys, std::move(pairs), std::move(staged))) return false;
    for (std::size_t s = 0; s < index_of.size(); ++s) index_of[s] = s;
    std::uint32_t made = 0;
    for (const Row& r : rows) {
      const std::uint32_t before = made;
      made += r.u == made;
      made += r.v == made;
      run.node_rows += made != before;
    }
    run.done = rows.size();
    return true;
  }
}

// The class's weight column (classes/weight_column.hpp), null for a class
// that keeps none.
template <class G>
WeightColumn* weight_column_of(G& g) noexcept {
  if constexpr (requires { g.weight_column; })
    return &g.weight_column;
  else
    return nullptr;
}

// The live dicts of the rows' edges, in order, as add_edge leaves them after
// the rows naming them: the dict made for a held edge, else a new one, with
// the weight set. `written` counts the dicts recorded (all of them unless an
// error stops the walk).
template <class G>
py::Status write_live_dicts(G& g, const std::vector<RowEdge>& edges, HeldDicts& held, const std::vector<Row>& rows,
                            const std::vector<std::string_view>& keys, PyObject* name, std::size_t& written) {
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
    py::Owned live;
    if (next_held != held.end() && next_held->first == e.first) live = std::move((next_held++)->second);
    if (!live) {
      live = py::Owned::steal(PyDict_New());
      if (!live) return py::Error::raised();
    }
    VKO_CHECK(py::check(PyDict_SetItem(live.get(), name, rows[e.last].w.get())));
    const Row& r = rows[e.first];
    g.edge_py_attrs.insert_or_assign(G::edge_key(keys[r.u], keys[r.v]), std::move(live));
  }
  return py::success;
}

// New live dicts {name: weight_of(i)} for i = 0 .. count-1, filed in order
// under G::edge_key(key_of(i)) into a graph whose map of live edge dicts is
// empty: the entries are laid out on a thread of their own (the keys only;
// key_of must touch no Python object) while this one makes the dicts, which
// then go into their entries in order. Should that thread fail, or meet a
// key pair twice, the dicts are filed here one by one (a later dict under a
// pair met before takes its entry). `written` counts the dicts made.
template <class G, class KeyOf, class WeightOf>
py::Status file_new_live_dicts(G& g, std::size_t count, KeyOf&& key_of, WeightOf&& weight_of, PyObject* name,
                               std::size_t& written) {
  using Map = std::remove_reference_t<decltype(g.edge_py_attrs)>;
  Map filed(0, g.edge_py_attrs.hash_function(), g.edge_py_attrs.key_eq());
  bool keyed = false;
  auto lay_out_keys = [&]() noexcept {
    try {
      filed.reserve(count);
      for (std::size_t i = 0; i < count; ++i) {
        const auto [u, v] = key_of(i);
        if (!filed.emplace(G::edge_key(u, v), py::Owned()).second) return;
      }
      keyed = true;
    } catch (...) {
      // Filed here instead.
    }
  };
  std::vector<py::Owned> made;
  made.reserve(count);
  py::Status status = py::success;
  {
    StoreThread keys_part(true, lay_out_keys);
    for (written = 0; written < count; ++written) {
      // The weight objects of the next dicts, met in no order.
      if (written + kAhead < count) __builtin_prefetch(weight_of(written + kAhead), 1);
      py::Owned live = py::Owned::steal(PyDict_New());
      if (!live || PyDict_SetItem(live.get(), name, weight_of(written)) < 0) {
        status = py::Error::raised();
        break;
      }
      made.push_back(std::move(live));
    }
    keys_part.join();
  }
  if (!keyed) {
    const std::size_t done = made.size();
    for (written = 0; written < done; ++written) {
      const auto [u, v] = key_of(written);
      g.edge_py_attrs.insert_or_assign(G::edge_key(u, v), std::move(made[written]));
    }
    return status;
  }
  for (std::size_t i = 0; i < written; ++i) filed.nth(i).value() = std::move(made[i]);
  while (filed.size() > written) filed.pop_back();
  g.edge_py_attrs = std::move(filed);
  return status;
}

// write_live_dicts for rows naming no edge the graph held, on a graph whose
// map of live edge dicts is empty (file_new_live_dicts).
template <class G>
py::Status write_new_live_dicts(G& g, const std::vector<RowEdge>& edges, const std::vector<Row>& rows,
                                const std::vector<std::string_view>& keys, PyObject* name, std::size_t& written) {
  return file_new_live_dicts(
      g, edges.size(),
      [&](std::size_t i) {
        const Row& r = rows[edges[i].first];
        return std::pair(keys[r.u], keys[r.v]);
      },
      [&](std::size_t i) { return rows[edges[i].last].w.get(); }, name, written);
}

// After the store stopped at row `done`: the dicts of the rows from there on
// are taken back. An edge first named there loses its dict (the last ones
// recorded); one named before keeps the weight of its last row before `done`.
// The graph held no live edge dict before the batch, so edge i's is entry i.
template <class G>
py::Status take_back_live_dicts(G& g, const std::vector<RowEdge>& edges, std::size_t written,
                                const std::vector<Row>& rows, std::size_t done, std::size_t slot_count,
                                bool directed, PyObject* name) {
  const std::vector<RowEdge> kept = row_edges(rows, done, slot_count, directed);
  for (std::size_t i = std::min(kept.size(), written); i < written; ++i) g.edge_py_attrs.pop_back();
  for (std::size_t i = 0; i < kept.size() && i < written; ++i) {
    if (kept[i].last == edges[i].last) continue;
    PyObject* live = g.edge_py_attrs.values_container()[i].second.get();
    VKO_CHECK(py::check(PyDict_SetItem(live, name, rows[kept[i].last].w.get())));
  }
  return py::success;
}

// add_weighted_edges_from without a per-item call: an exact list or tuple of
// at least kMinRows exact (u, v, w) tuples of plain batch nodes and plain
// weights (float, int within 64 bits, bool, str), on a graph Glue::ready
// admits. The same store records, orders, display objects, live dicts and
// counters as the per-item walk; false (nothing changed) when declined.
// `weight_name` is an exact str whose text is `weight`. Both parts are done
// when the call returns.
// The nodes the store took from a batch: their display objects (room made
// once; an exact int within 64 bits or an exact str is kept as the key it
// reads back as), then their node-key mirror entries, in slot order, so that
// a mirror that cannot grow leaves no taken node without its display object.
template <class G>
py::Status keep_taken_nodes(G& g, const std::deque<BatchNodeSlot>& slots,
                            const std::vector<std::optional<std::size_t>>& index_of) {
  auto taken = [&](std::size_t i) { return slots[i].is_new && index_of[i].has_value(); };
  std::size_t count = 0;
  for (std::size_t i = 0; i < slots.size(); ++i) count += taken(i);
  if (count == 0) return py::success;
  auto reads_back = [](PyObject* obj) {
    if (PyUnicode_CheckExact(obj)) return true;
    if (!PyLong_CheckExact(obj)) return false;
    int overflow = 0;  // an exact int sets no error, only this
    PyLong_AsLongLongAndOverflow(obj, &overflow);
    return overflow == 0;
  };
  // Into an empty map, keys that all read back go as one batch (they are
  // distinct): none is compared.
  bool batched = false;
  if (g.node_key_map.empty() && count == slots.size()) {
    std::vector<std::string_view> keys;
    std::vector<py::Owned> objs;
    keys.reserve(count);
    objs.reserve(count);
    batched = true;
    for (std::size_t i = 0; i < slots.size() && batched; ++i) {
      // The objects lie wherever the caller made them.
      if (i + kAhead < slots.size()) __builtin_prefetch(slots[i + kAhead].obj.get(), 1);
      PyObject* obj = slots[i].obj.get();
      batched = reads_back(obj);
      keys.push_back(slots[i].key);
      objs.push_back(py::Owned::borrow(obj));
    }
    if (batched) g.node_key_map.emplace_all(keys, objs);
  }
  if (!batched) {
    g.node_key_map.reserve(g.node_key_map.size() + count);
    for (std::size_t i = 0; i < slots.size(); ++i)
      if (taken(i)) keep_new_display(g, slots[i].key, slots[i].obj.get(), reads_back(slots[i].obj.get()));
  }
  if (!g.node_iter_mirror_active()) return py::success;
  for (std::size_t i = 0; i < slots.size(); ++i)
    if (taken(i)) VKO_CHECK(g.node_iter_mirror_insert(slots[i].key));
  return py::success;
}

// The number of rows when the batch may take `ebunch` at all: an exact list
// or tuple of at least kMinRows rows (and fewer than 2^32), on a graph
// Glue::ready admits, without live edge dicts, under a weight name the store
// accepts, while no debug records are written.
template <class Glue, class G>
std::optional<std::size_t> admitted_rows(const G& g, PyObject* ebunch, std::string_view weight) {
  if (!g.edge_py_attrs.empty() || !Glue::ready(g)) return std::nullopt;
  if (weight.starts_with(vko_classes::kIncompatiblePrefix)) return std::nullopt;
  // The per-item walk may write one debug record per edge.
  if (py::log::enabled(py::log::Level::Debug, "quorbel_plexanth")) return std::nullopt;
  // A subclass may iterate in its own way: the per-item walk asks it.
  const bool is_list = PyList_CheckExact(ebunch);
  if (!is_list && !PyTuple_CheckExact(ebunch)) return std::nullopt;
  const Py_ssize_t size = is_list ? PyList_Size(ebunch) : PyTuple_Size(ebunch);
  if (size < static_cast<Py_ssize_t>(kMinRows) || static_cast<std::size_t>(size) >= UINT32_MAX) return std::nullopt;
  return static_cast<std::size_t>(size);
}

// `fresh_refused`: the store has just turned these rows down as a fresh
// batch (add_fresh_named_edges), so they are not offered again.
template <class Glue, class G>
py::Result<bool> try_add(G& g, PyObject* ebunch, PyObject* weight_name, std::string_view weight,
                         bool fresh_refused = false) {
  constexpr bool directed = Glue::kDirected;
  const std::optional<std::size_t> admitted = admitted_rows<Glue>(g, ebunch, weight);
  if (!admitted) return false;
  const bool is_list = PyList_CheckExact(ebunch);
  const std::size_t n = *admitted;

  auto display = [&g](std::string_view key) -> PyObject* { return Glue::display(g, key); };
  auto has = [&g](std::string_view key) { return g.inner.node_index(key).has_value(); };
  auto& inner = g.inner;
  BatchNodeCollector nodes(display, has, inner.node_count() == 0, 2 * n);

  std::vector<Row> rows;
  rows.reserve(n);
  std::vector<WeightKind> kinds;  // of the rows' weights
  kinds.reserve(n);
  std::vector<std::string> texts;  // of str weights
  // A list is read as its iterator reads it: up to its length at each step.
  // Python code run while a node is compared (the __eq__ of a float
  // subclass) may change the list; the row read is held meanwhile.
  for (std::size_t i = 0;; ++i) {
    prefetch_rows_ahead(ebunch, is_list, n, i, 3);
    const auto at = static_cast<Py_ssize_t>(i);
    if (at >= (is_list ? PyList_Size(ebunch) : static_cast<Py_ssize_t>(n))) break;
    if (rows.size() >= UINT32_MAX) return false;
    const py::Owned row = py::Owned::borrow(is_list ? PyList_GetItem(ebunch, at) : PyTuple_GetItem(ebunch, at));
    PyObject* item = row.get();
    if (!PyTuple_CheckExact(item) || PyTuple_Size(item) != 3) return false;
    PyObject* w = PyTuple_GetItem(item, 2);
    std::optional<vko_runtime::RoveVazir> value = kept_weight_value(w);
    if (!value) return false;
    VKO_TRY(std::optional<std::uint32_t> su, nodes.slot(PyTuple_GetItem(item, 0)));
    if (!su) return false;
    VKO_TRY(std::optional<std::uint32_t> sv, nodes.slot(PyTuple_GetItem(item, 1)));
    if (!sv) return false;
    kinds.push_back(value->kind());
    rows.push_back({*su, *sv, py::Owned::borrow(w), PackedWeight(std::move(*value), texts)});
  }

  // Every endpoint has its slot: the lookups go before the store grows.
  nodes.drop_lookups();
  const auto& slots = nodes.slots();
  std::vector<std::optional<std::size_t>> index_of(slots.size());
  std::vector<std::string_view> keys(slots.size());  // by slot, without the deque's steps
  for (std::size_t i = 0; i < slots.size(); ++i) {
    keys[i] = slots[i].key;
    if (!slots[i].is_new) index_of[i] = inner.node_index(keys[i]);
  }
  // The edge the graph holds between the endpoints of row `r`, if any.
  auto held_edge = [&index_of, &inner](const Row& r) {
    const auto& edge_map = inner.edge_map();
    if (!index_of[r.u] || !index_of[r.v]) return edge_map.end();
    // The stores' node indices and index pairs (32 bits each).
    using Pair = std::pair<std::uint32_t, std::uint32_t>;
    const auto a = static_cast<std::uint32_t>(*index_of[r.u]);
    const auto b = static_cast<std::uint32_t>(*index_of[r.v]);
    return directed ? edge_map.find(Pair(a, b)) : edge_map.find(Pair(std::min(a, b), std::max(a, b)));
  };
  // A name new to an edge's stored data goes after it in the edge's dict
  // (add_edge updates the dict made from the store); the store would sort it
  // in among them: such a batch is left to the per-item walk.
  const std::string name(weight);
  const bool held_edges = inner.edge_count() > 0;
  // With a weight column the batch makes new edges only: a batch naming an
  // edge the graph holds goes item by item.
  WeightColumn* const column = weight_column_of(g);
  if (held_edges) {
    for (const Row& r : rows) {
      auto it = held_edge(r);
      if (it == inner.edge_map().end()) continue;
      if (column) return false;
      if (!weight_name_keeps_order(*vko_runtime::attr_map_address(inner.edge_attrs_at(static_cast<std::size_t>(it - inner.edge_map().begin()))), name))
        return false;
    }
  }

  // The counters end where the single insertions leave them: one edge step
  // per row taken and one for the call unless the store stopped it.
  auto finish = [&](const StoreRun& run, std::optional<py::Error> failed) -> py::Result<bool> {
    const bool stopped = run.refused || run.thrown;
    const std::uint64_t edge_steps = run.done + (stopped ? 0 : 1);
    VKO_CHECK(Glue::commit(g, slots, index_of, run.node_rows, edge_steps));
    if (run.thrown) std::rethrow_exception(run.thrown);
    if (failed) return std::move(*failed);
    if (run.refused) return bridge::store_refused(*run.refused);
    return true;
  };

  // Room for the batch once, instead of growing row by row.
  inner.reserve_capacity(new_slot_count(slots), rows.size());
  if (column) {
    // Each row makes a new edge at the store's last position or names one an
    // earlier row made: the edge's weight in the column, room made up to the
    // last position a new edge can take, ends as its last row's. The rows
    // the store did not take put nothing there. No collection meanwhile: a
    // finalizer could reach the graph's store.
    const std::size_t base = inner.edge_count();
    VKO_TRY(bool room, column->make_room(base + rows.size() - 1, weight_name));
    if (!room) return false;
    StoreRun run;
    CollectorHold collector;
    collector.pause();
    auto placed = [&](std::size_t i, bool grew) {
      // The weight object of a row some rows on, whose count put() raises
      // (the objects lie wherever the caller made them).
      if (i + kAhead < rows.size()) __builtin_prefetch(rows[i + kAhead].w.get(), 1);
      std::size_t position = inner.edge_count() - 1;
      if (!grew) {
        auto it = held_edge(rows[i]);
        if (it == inner.edge_map().end()) return;
        position = static_cast<std::size_t>(it - inner.edge_map().begin());
      }
      column->put(position, weight_name, rows[i].w.get());  // a weight it replaces goes here
    };
    if (!fresh_refused && place_fresh_rows(inner, rows, kinds, texts, keys, index_of, name, run)) {
      for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i + kAhead < rows.size()) __builtin_prefetch(rows[i + kAhead].w.get(), 1);
        column->put(base + i, weight_name, rows[i].w.get());
      }
    } else if constexpr (files_edge_runs<std::remove_reference_t<decltype(inner)>>) {
      // The rows name no edge the graph held: their records can go as one run.
      bool taken_back = false;
      store_rows_as_run<Glue>(inner, rows, kinds, texts, keys, index_of, name, run, placed, taken_back);
      if (taken_back) {
        // The weights of the edges the store took back go with them.
        for (std::size_t position = base + rows.size(); position-- > base;)
          if (column->has(position)) column->take(position);
      }
    } else {
      store_rows<Glue>(inner, rows, kinds, texts, keys, index_of, name, run, placed);
    }
    collector.resume();
    column->trim();  // room past the edges the batch made (repeated or refused rows)
    return finish(run, std::nullopt);
  }
  // A large batch naming no edge the graph held lays out the map's entries
  // apart (write_new_live_dicts), in a map of their own.
  const bool entries_apart = !held_edges && g.edge_py_attrs.empty() && rows.size() >= kThreadedRows;
  if (!entries_apart) g.edge_py_attrs.reserve(g.edge_py_attrs.size() + rows.size());

  // The dicts of held edges come from their stored data as the batch finds
  // it, so they are made before the store takes any row.
  std::optional<std::vector<RowEdge>> edges;
  HeldDicts held;
  if (held_edges) {
    edges = row_edges(rows, rows.size(), slots.size(), directed);
    for (const RowEdge& e : *edges) {
      auto it = held_edge(rows[e.first]);
      if (it == inner.edge_map().end()) continue;
      StoredDictMaker make;  // a maker of its own, as add_edge uses
      VKO_TRY(py::Owned dict, make(vko_runtime::attr_map_address(inner.edge_attrs_at(static_cast<std::size_t>(it - inner.edge_map().begin())))));
      held.emplace_back(e.first, std::move(dict));
    }
  }

  std::optional<py::Error> failed;
  std::size_t written = 0;
  StoreRun run;
  // Everything the store's part reads is declared above: leaving early joins
  // it before any of that goes. While it may still run, running out of
  // memory here is kept as an error, so that the counters and display
  // objects are still brought in line with the rows the store took.
  // On a graph without edges the rows name no edge it held, so a store that
  // files runs takes their records as one run; should filing fail, the run
  // took no row and the dicts are taken back as for a refused first row.
  // On a store without nodes, rows naming distinct edges may go in whole
  // first (place_fresh_rows); running out of memory there changes nothing.
  auto body = [&] {
    if (!held_edges && !fresh_refused) {
      try {
        if (place_fresh_rows(inner, rows, kinds, texts, keys, index_of, name, run)) return;
      } catch (...) {
        run.thrown = std::current_exception();
        return;
      }
    }
    if constexpr (files_edge_runs<std::remove_reference_t<decltype(inner)>>) {
      if (!held_edges) {
        bool taken_back = false;
        store_rows_as_run<Glue>(inner, rows, kinds, texts, keys, index_of, name, run,
                                [](std::size_t, bool) {}, taken_back);
        return;
      }
    }
    store_rows<Glue>(inner, rows, kinds, texts, keys, index_of, name, run);
  };
  // No collection while the store's part may run: a finalizer it would call
  // could reach the graph's store meanwhile. Writing the dicts runs no
  // Python code.
  CollectorHold collector;
  collector.pause();
  StoreThread store(rows.size() >= kThreadedRows, body);
  try {
    if (!edges) edges = row_edges(rows, rows.size(), slots.size(), directed);
    py::Status wrote = entries_apart
                           ? write_new_live_dicts(g, *edges, rows, keys, weight_name, written)
                           : write_live_dicts(g, *edges, held, rows, keys, weight_name, written);
    if (!wrote) failed = std::move(wrote).error();
  } catch (const std::bad_alloc&) {
    failed = py::Error::no_memory();
  }
  store.join();
  collector.resume();
  if (run.done < rows.size() && edges) {
    try {
      py::Status back = take_back_live_dicts(g, *edges, written, rows, run.done, slots.size(), directed, weight_name);
      if (!back && !failed) failed = std::move(back).error();
    } catch (const std::bad_alloc&) {
      if (!failed) failed = py::Error::no_memory();
    }
  }
  return finish(run, std::move(failed));
}

}  // namespace _vko::weighted_batch
