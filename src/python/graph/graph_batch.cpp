// Edge batches of the Graph class: the plain batch (three strategies from the
// cheapest to the most general), the attributed batch (five paths), their
// commits and the entry points that chain them.
#include "python/graph/graph_batch.hpp"

#include <algorithm>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "python/classes/row_prefetch.hpp"
#include "python/lib/conversions.hpp"
#include "python/lib/ctor_input.hpp"
#include "python/graph/graph_batch_access.hpp"
#include "python/graph/graph_batch_collect.hpp"
#include "python/graph/graph_batch_rows.hpp"
#include "python/lib/node_key.hpp"
#include "runtime/policy.hpp"

namespace _vko {

using namespace batch;
using vko_classes::IndexEdgeAttrs;
using vko_classes::IndexPair;
using vko_classes::NodeIndex;
using vko_runtime::AttrMap;

namespace batch {

void record_node_batch(vko_classes::Graph& s, std::uint64_t count) {
  s.record_bulk_node_summary("extend_nodes_with_attrs_unrecorded", count);
}

bool int_prefix_display_keys_are_plain_ints(PyGraph& g) {
  if (!adj_keys_empty(g)) return false;
  if (display_map_empty(g)) return true;
  return all_stored_displays(g, [](std::string_view key, PyObject* obj) {
    auto v = exact_int(obj);
    return v && key_is_decimal_of(key, *v);
  });
}

}  // namespace batch

namespace {

constexpr BatchOutcome kDeclined = BatchOutcome::declined;
constexpr BatchOutcome kDone = BatchOutcome::done;

// ---------------------------------------------------------------------------
// Plain batch

// Whether a node index fits the store's 32-bit index pairs (the store holds
// fewer nodes than that; a batch that would pass it declines, and the
// per-item path meets the store's own limit).
bool fits_index_pair(std::uint64_t index) noexcept { return index < 0xffffffffu; }

// Rows of exactly two exact ints, each accepted by `accept` (u before v), as
// index pairs; nothing at the first row that is not.
template <class Accept>
std::optional<std::vector<IndexPair>> walk_exact_int_pairs(const Seq& seq, Accept&& accept) {
  std::vector<IndexPair> pairs;
  pairs.reserve(seq.size());
  for (std::size_t i = 0;; ++i) {
    prefetch_rows_ahead(seq.object(), seq.is_list(), seq.size(), i);
    py::Owned item = seq.at(i, false);
    if (!item) break;
    auto row = row_of(item.get());
    if (!row || row->len != 2) return std::nullopt;
    auto u = exact_int(row->u);
    auto v = exact_int(row->v);
    if (!u || !v || !accept(*u) || !accept(*v)) return std::nullopt;
    if (!fits_index_pair(static_cast<std::uint64_t>(*u)) || !fits_index_pair(static_cast<std::uint64_t>(*v)))
      return std::nullopt;
    pairs.emplace_back(static_cast<NodeIndex>(*u), static_cast<NodeIndex>(*v));
  }
  return pairs;
}

// Int prefix: exact ints naming existing nodes of a store whose nodes are
// exactly "0" .. "n-1".
std::optional<std::vector<IndexPair>> walk_int_prefix(const Seq& seq, std::size_t n) {
  const auto limit = static_cast<std::int64_t>(n);
  return walk_exact_int_pairs(seq, [limit](std::int64_t x) { return x >= 0 && x < limit; });
}

struct PlainBatch {
  std::vector<IndexPair> pairs;
  vko_classes::NameMap<py::Owned> new_nodes;  // key -> first object, in order
  std::uint64_t node_bumps = 0;
};

// General plain strategy: any plain batch nodes; an empty dict as third item
// adds nothing.
batch::Collected<PlainBatch> walk_plain_general(PyGraph& g, const Seq& seq) {
  using Out = std::optional<PlainBatch>;
  const vko_classes::Graph& inner = store(g);
  auto lookup = [&g](std::string_view k) { return stored_display(g, k); };
  const DisplayView display{lookup, lazy_int_node_stop(g)};

  // The node tables grow with the nodes met: sized by the row count they
  // would hold a bucket array several times the node count (a batch names
  // far fewer nodes than rows as a rule), alive while the store is filled.
  PlainBatch b;
  b.pairs.reserve(seq.size());
  BatchDisplayMap display_map;
  IntIndex int_index(2 * seq.size());
  const std::size_t base = inner.node_count();

  // (index, new) of one endpoint; nothing when the batch must decline.
  auto resolve = [&](PyObject* x) -> py::Result<std::optional<std::pair<std::size_t, bool>>> {
    using R = std::optional<std::pair<std::size_t, bool>>;
    const auto value = exact_int(x);
    if (value) {
      if (auto held = int_index.find(*value)) return R(std::pair{*held, false});
    }
    auto key = node_key_to_string(x);
    if (!key) return py::Error::raised();
    if (plain_batch_display_conflict(display, *key, x, display_map)) return R();
    std::pair<std::size_t, bool> out;
    if (auto idx = inner.node_index(*key)) {
      out = {*idx, false};
    } else if (auto it = b.new_nodes.find(*key); it != b.new_nodes.end()) {
      out = {base + static_cast<std::size_t>(it - b.new_nodes.begin()), false};
    } else {
      out = {base + b.new_nodes.size(), true};
      b.new_nodes.emplace(std::move(*key), py::Owned::borrow(x));
    }
    if (value) int_index.try_emplace(*value, out.first);
    return R(out);
  };

  for (std::size_t i = 0;; ++i) {
    prefetch_rows_ahead(seq.object(), seq.is_list(), seq.size(), i);
    py::Owned item = seq.at(i, false);
    if (!item) break;
    auto row = row_of(item.get());
    if (!row) return Out();
    if (row->len == 3) {
      if (!PyDict_Check(row->third) || PyDict_Size(row->third) != 0) return Out();
    } else if (row->len != 2) {
      return Out();
    }
    if (!is_plain_batch_node(row->u) || !is_plain_batch_node(row->v)) return Out();
    VKO_TRY(auto u, resolve(row->u));
    if (!u) return Out();
    VKO_TRY(auto v, resolve(row->v));
    if (!v) return Out();
    if (!fits_index_pair(u->first) || !fits_index_pair(v->first)) return Out();
    if (u->second || v->second) ++b.node_bumps;
    b.pairs.emplace_back(static_cast<NodeIndex>(u->first), static_cast<NodeIndex>(v->first));
  }
  return Out(std::move(b));
}

// The index pairs of a batch whose nodes are in place, and the counters.
void commit_pairs(PyGraph& g, std::vector<IndexPair>& pairs, std::uint64_t node_bumps) {
  const std::uint64_t items = pairs.size();
  store(g).extend_existing_index_pairs_unrecorded(std::move(pairs));
  raise_counters(g, node_bumps, items + 1);
}

// The new nodes of a plain batch (canonical key, first object, in the order
// met), then its index pairs, whole or not at all. The nodes go into the
// store, the display map and the node mirror, the edges into the store, and
// only then are the two summary records filed (nodes, then edges), in room
// made before anything changed. Running out of memory on the way takes back
// what went in: the nodes, their display objects and mirror entries, and the
// edges (the store's own placement takes its edges back). Once the nodes are
// in, `release` lets the caller's table of them go before the edges take
// their room. (The graph stays borrowed meanwhile, so a finalizer run by the
// release cannot reach it.)
py::Status commit_plain_batch(PyGraph& g, std::span<const std::pair<std::string, py::Owned>> nodes,
                              FunctionRef<void()> release, std::vector<IndexPair>& pairs,
                              std::uint64_t node_bumps) {
  vko_classes::Graph& s = store(g);
  s.make_records_ready(2);
  const std::size_t nodes_before = s.node_count();
  std::vector<bool> displayed(nodes.size());  // kept by this batch
  // The batch's new node i is the store's node nodes_before + i: every node
  // of the batch is new to the store, and they go in in order.
  auto take_back_nodes = [&] {
    const std::size_t taken = s.node_count() - nodes_before;
    for (std::size_t i = 0; i < taken && i < displayed.size(); ++i) {
      if (!displayed[i]) continue;
      const std::string_view key = s.node_name(nodes_before + i);
      if (PyObject* obj = stored_display(g, key)) drop_display(g, key, obj);
    }
    s.take_back_new_nodes(taken);
  };
  std::size_t added = 0;
  if (!nodes.empty()) {
    try {
      reserve_displays(g, nodes.size());
      for (std::size_t i = 0; i < nodes.size(); ++i) displayed[i] = !stored_display(g, nodes[i].first);
      std::vector<std::string_view> keys;
      keys.reserve(nodes.size());
      for (const auto& [key, obj] : nodes) keys.push_back(key);
      added = s.append_absent_nodes_unrecorded(keys);
      std::vector<std::string_view>().swap(keys);
      // No Python code runs here, so a mirror absent now stays absent.
      const bool mirror = node_mirror_held(g);
      for (const auto& [key, obj] : nodes) {
        keep_display(g, key, obj.get());
        if (mirror) VKO_CHECK(node_mirror_insert(g, key));
      }
    } catch (...) {
      take_back_nodes();
      throw;
    }
  }
  release();
  const std::uint64_t items = pairs.size();
  std::uint64_t new_edges = 0;
  try {
    new_edges = s.place_existing_index_pairs(std::move(pairs));
  } catch (...) {
    take_back_nodes();
    throw;
  }
  // Nothing fails from here on: both records have their room.
  if (added > 0) record_node_batch(s, added);
  s.record_bulk_edge_summary(new_edges, false);
  raise_counters(g, node_bumps, items + 1);
  return py::success;
}

py::Status add_plain_edge_batch(PyGraph& g, PlainBatch b) {
  return commit_plain_batch(
      g, b.new_nodes.values_container(), [&] { vko_classes::NameMap<py::Owned>().swap(b.new_nodes); }, b.pairs,
      b.node_bumps);
}

py::Status add_fresh_int_batch(PyGraph& g, FreshIntPairs b) {
  if (b.range) {
    VKO_CHECK(fast_add_int_nodes_range_stop(g, static_cast<std::int64_t>(b.values.size())));
    commit_pairs(g, b.pairs, 0);
    return py::success;
  }
  std::vector<std::pair<std::string, py::Owned>> nodes;
  nodes.reserve(b.values.size());
  for (std::size_t i = 0; i < b.values.size(); ++i)
    nodes.emplace_back(decimal_key(b.values[i]), std::move(b.objects[i]));
  std::vector<std::int64_t>().swap(b.values);
  std::vector<py::Owned>().swap(b.objects);
  return commit_plain_batch(g, nodes, [&] { decltype(nodes)().swap(nodes); }, b.pairs, b.node_bumps);
}

// ---------------------------------------------------------------------------
// Attributed batch: collections and commits

// Fresh plain nodes: (u, v, dict) rows of plain batch nodes for a graph
// without nodes; a repeated edge declines.
batch::Collected<FreshAttrEdgeBatch> collect_fresh_plain_nodes(const Seq& seq) {
  using Out = std::optional<FreshAttrEdgeBatch>;
  FreshAttrEdgeBatch b;
  b.rows.reserve(seq.size());
  b.node_keys.reserve(2 * seq.size());
  b.node_objects.reserve(2 * seq.size());
  vko_classes::NameMap<std::size_t> index;
  index.reserve(2 * seq.size());
  IndexPairSet pairs(seq.size());

  auto resolve = [&](std::string& key, PyObject* obj) {
    auto [it, inserted] = index.try_emplace(key, b.node_keys.size());
    if (inserted) {
      b.node_keys.push_back(std::move(key));
      b.node_objects.push_back(py::Owned::borrow(obj));
    }
    return std::pair<std::size_t, bool>{it->second, inserted};
  };

  for (std::size_t i = 0;; ++i) {
    prefetch_rows_ahead(seq.object(), seq.is_list(), seq.size(), i);
    py::Owned item = seq.at(i, true);
    if (!item) break;
    auto row = row_of(item.get());
    if (!row || row->len != 3) return Out();
    if (!is_plain_batch_node(row->u) || !is_plain_batch_node(row->v)) return Out();
    auto ku = node_key_to_string(row->u);
    if (!ku) return py::Error::raised();
    auto kv = node_key_to_string(row->v);
    if (!kv) return py::Error::raised();
    if (!PyDict_Check(row->third)) return Out();
    AttrMap attrs;
    py::Owned mirror;
    if (PyDict_Size(row->third) < 2) {
      auto r = py_dict_to_attr_map(row->third);
      if (!r) {
        discard(std::move(r).error());
        return Out();
      }
      attrs = std::move(*r);
    } else {
      auto r = py_dict_to_attr_map_with_mirror(row->third);
      if (!r) {
        discard(std::move(r).error());
        return Out();
      }
      attrs = std::move(r->map);
      mirror = std::move(r->mirror);
    }
    if (has_reserved_attr_name(attrs)) return Out();
    auto [iu, u_new] = resolve(*ku, row->u);
    auto [iv, v_new] = resolve(*kv, row->v);
    if (u_new || v_new) ++b.node_bumps;
    if (!pairs.insert(iu, iv)) return Out();
    b.push_row(iu, iv, std::move(attrs), std::move(mirror));
  }
  return Out(std::move(b));
}

// Whether one of the first 32 rows repeats the pair of an earlier one, while
// they look like exact-int rows.
bool fresh_int_prefix_repeats(const Seq& seq) {
  PairSet seen;
  const std::size_t limit = std::min<std::size_t>(seq.size(), 32);
  for (std::size_t i = 0; i < limit; ++i) {
    py::Owned item = seq.at(i, true);
    if (!item) break;
    auto row = row_of(item.get());
    if (!row || row->len != 3) break;
    auto u = exact_int(row->u);
    auto v = exact_int(row->v);
    if (!u || !v) break;
    if (!seen.insert(unordered_int_pair(*u, *v)).second) return true;
  }
  return false;
}

void commit_existing_rows(PyGraph& g, std::vector<ExistingEdgeRow> rows) {
  std::vector<IndexEdgeAttrs> edges;
  edges.reserve(rows.size());
  for (ExistingEdgeRow& r : rows) {
    if (r.mirror) set_edge_live_dict(g, std::move(r.lo), std::move(r.hi), std::move(r.mirror));
    edges.push_back({r.u, r.v, std::move(r.attrs)});
  }
  const std::uint64_t count = edges.size();
  store(g).extend_existing_index_edges_with_attrs_unrecorded(std::move(edges));
  raise_counters(g, 0, count + 1);
}

// The rows' entries in their edges' live dicts, each made here from its
// edge's stored data; false (nothing changed) when a row's edge has a live
// dict already: Python may hold it, and a write into it could not be taken
// back should memory run out part way. Running out lets every dict made here
// go, so that the graph stays as it was.
py::Result<bool> write_new_live_dicts(PyGraph& g, const std::vector<AttrEdgeRow>& rows) {
  auto with_entries = [](const AttrEdgeRow& r) { return r.dict && PyDict_Size(r.dict.get()) > 0; };
  std::size_t count = 0;
  for (const AttrEdgeRow& r : rows) {
    if (!with_entries(r)) continue;
    if (edge_live_dict_held(g, r.u_key, r.v_key)) return false;
    ++count;
  }
  std::vector<const AttrEdgeRow*> made;  // the first row of each edge
  made.reserve(count);
  auto let_go = [&] {
    for (const AttrEdgeRow* r : made) drop_edge_live_dict(g, r->u_key, r->v_key);
  };
  try {
    for (const AttrEdgeRow& r : rows) {
      if (!with_entries(r)) continue;
      const bool fresh = !edge_live_dict_held(g, r.u_key, r.v_key);
      auto live = edge_live_dict(g, r.u_key, r.v_key);
      if (live && fresh) made.push_back(&r);
      if (!live || PyDict_Update(live->get(), r.dict.get()) < 0) {
        let_go();
        return py::Error::raised();
      }
    }
  } catch (...) {
    let_go();
    throw;
  }
  return true;
}

py::Result<BatchOutcome> add_attr_edge_batch(PyGraph& g, AttrEdgeBatch b) {
  VKO_TRY(bool written, write_new_live_dicts(g, b.rows));
  if (!written) return kDeclined;

  vko_classes::Graph& s = store(g);
  std::optional<vko_classes::StepMark> mark;
  try {
    // The edges there now whose maps the rows may change, to put back
    // should the batch not go in whole.
    std::vector<std::pair<std::string_view, std::string_view>> named;
    for (const AttrEdgeRow& r : b.rows)
      if (!r.attrs.empty()) named.emplace_back(r.u_key, r.v_key);
    mark = s.mark_steps(named);
    for (const auto& [key, obj] : b.new_nodes) {
      keep_display(g, key, obj.get());
      VKO_CHECK(node_mirror_insert(g, key));
    }
    s.reserve_capacity(b.new_nodes.size(), b.rows.size());
    bool node_created = false;
    bool edge_changed = false;
    for (AttrEdgeRow& r : b.rows) {
      auto [iu, cu] = s.insert_node_unrecorded(r.u_key, AttrMap{});
      std::size_t iv = iu;
      bool cv = false;
      if (r.v_key != r.u_key) std::tie(iv, cv) = s.insert_node_unrecorded(r.v_key, AttrMap{});
      node_created = node_created || cu || cv;
      if (s.insert_index_edge_unrecorded(iu, iv, std::move(r.attrs), true) ==
          vko_classes::Graph::EdgeStep::changed)
        edge_changed = true;
    }
    if (edge_changed) s.advance_revision(1);
    s.record_bulk_edge_summary(b.rows.size(), node_created || edge_changed);
  } catch (...) {
    // Running out of memory part way: the store goes back to where it was,
    // and the display objects, mirror entries and live dicts made for the
    // batch go (every live dict of a row with entries was made here).
    if (mark) s.take_back_steps(*mark);
    for (const auto& [key, obj] : b.new_nodes)
      if (!s.node_index(key)) drop_display(g, key, obj.get());
    for (const AttrEdgeRow& r : b.rows)
      if (r.dict && PyDict_Size(r.dict.get()) > 0) drop_edge_live_dict(g, r.u_key, r.v_key);
    throw;
  }
  raise_counters(g, b.node_bumps, b.rows.size() + 1);
  return kDone;
}

}  // namespace

// ---------------------------------------------------------------------------
// Entry points

py::Result<BatchOutcome> try_add_plain_edge_batch(PyGraph& g, PyObject* ebunch) {
  if (has_cached_rows(g)) return kDeclined;
  auto seq = Seq::of(ebunch);
  if (!seq) return kDeclined;
  vko_classes::Graph& s = store(g);

  if (s.node_count() == 0 && s.edge_count() == 0 && lazy_int_node_stop(g) == 0 &&
      display_map_empty(g) && adj_keys_empty(g) && node_dicts_empty(g)) {
    if (auto fresh = walk_fresh_int_pairs(seq->object(), seq->is_list(), seq->size())) {
      VKO_CHECK(add_fresh_int_batch(g, std::move(*fresh)));
      return kDone;
    }
  }

  if (int_prefix_display_keys_are_plain_ints(g) && s.nodes_are_contiguous_int_prefix()) {
    if (auto pairs = walk_int_prefix(*seq, s.node_count())) {
      commit_pairs(g, *pairs, 0);
      return kDone;
    }
  }

  VKO_TRY(auto general, walk_plain_general(g, *seq));
  if (!general) return kDeclined;
  VKO_CHECK(add_plain_edge_batch(g, std::move(*general)));
  return kDone;
}

py::Result<BatchOutcome> try_add_attr_edge_batch(PyGraph& g, PyObject* ebunch, PyObject* attrs,
                                                 bool dicts_owned) {
  if (has_cached_rows(g)) return kDeclined;
  if (attrs && !attr_dict_is_batch_lossless(attrs)) return kDeclined;
  VKO_TRY(bool lossless, ebunch_batch_lossless(ebunch));
  if (!lossless) return kDeclined;
  auto seq = Seq::of(ebunch);
  if (!seq) return kDeclined;
  const bool with_attrs = attrs && PyDict_Size(attrs) > 0;

  if (!with_attrs) {
    if (is_pristine(g)) {
      // Rows merged into an earlier row of their edge still count as edge
      // items for edges_seq, as single insertion counts them.
      std::optional<FreshAttrEdgeBatch> fresh;
      std::size_t items = 0;
      if (fresh_int_prefix_repeats(*seq)) {
        VKO_TRY(fresh, collect_fresh_exact_int_attr_edge_batch_merged(*seq, items));
      } else {
        VKO_TRY(fresh, collect_fresh_exact_int_attr_edge_batch(*seq, dicts_owned));
        if (fresh) {
          items = fresh->rows.size();
        } else {
          VKO_TRY(fresh, collect_fresh_exact_int_attr_edge_batch_merged(*seq, items));
        }
      }
      if (fresh) {
        const std::size_t merged = items - fresh->rows.size();
        VKO_CHECK(add_fresh_exact_int_attr_edge_batch(g, std::move(*fresh)));
        raise_counters(g, 0, merged);
        return kDone;
      }
    }

    const vko_classes::Graph& s = store(g);
    if (s.edge_count() == 0 && edge_dicts_empty(g) && int_prefix_display_keys_are_plain_ints(g)) {
      VKO_TRY(auto rows, collect_existing_exact_int_attr_edge_indices(s, *seq));
      if (!rows) {
        VKO_TRY(rows, collect_existing_int_label_attr_edge_indices(s, *seq));
      }
      if (rows) {
        commit_existing_rows(g, std::move(*rows));
        return kDone;
      }
    }

    if (is_pristine(g)) {
      VKO_TRY(auto fresh, collect_fresh_plain_nodes(*seq));
      if (fresh) {
        VKO_CHECK(add_fresh_exact_int_attr_edge_batch(g, std::move(*fresh)));
        return kDone;
      }
    }
  }

  auto lookup = [&g](std::string_view k) { return stored_display(g, k); };
  const DisplayView display{lookup, lazy_int_node_stop(g)};
  VKO_TRY(auto general, collect_attr_edge_batch(store(g), display, *seq, with_attrs ? attrs : nullptr));
  if (!general) return kDeclined;
  return add_attr_edge_batch(g, std::move(*general));
}

py::Result<BatchOutcome> try_add_edges_from_batch_impl(PyGraph& g, PyObject* ebunch,
                                                       bool dicts_owned) {
  VKO_TRY(BatchOutcome plain, try_add_plain_edge_batch(g, ebunch));
  if (plain == kDone) return kDone;
  return try_add_attr_edge_batch(g, ebunch, nullptr, dicts_owned);
}

std::optional<FreshAttrEdgeBatch> into_batch(GraphExactIntAttrStage&& stage) {
  GraphExactIntAttrStage taken = std::move(stage);
  if (taken.rows.size() < batch::kMinBatchItems) return std::nullopt;
  const std::size_t n = taken.rows.size();
  FreshAttrEdgeBatch b;
  b.node_keys.reserve(2 * n);
  b.node_objects.reserve(2 * n);
  b.rows.reserve(n);
  IntIndex index(2 * n);
  auto resolve = [&](std::int64_t value, py::Owned& obj) {
    auto [held, inserted] = index.try_emplace(value, b.node_keys.size());
    if (inserted) {
      b.node_keys.push_back(decimal_key(value));
      b.node_objects.push_back(std::move(obj));
    } else {
      obj.reset();
    }
    return std::pair<std::size_t, bool>{held, inserted};
  };
  for (GraphExactIntAttrRow& r : taken.rows) {
    auto [iu, u_new] = resolve(r.u, r.u_obj);
    auto [iv, v_new] = resolve(r.v, r.v_obj);
    if (u_new || v_new) ++b.node_bumps;
    b.push_row(iu, iv, std::move(r.attrs), std::move(r.mirror));
  }
  return b;
}

namespace {

py::Status fill_fresh_exact_int_attr_edge_batch(PyGraph& g, FreshAttrEdgeBatch& b) {
  for (std::size_t i = 0; i < b.node_keys.size(); ++i) {
    keep_display(g, b.node_keys[i], b.node_objects[i].get());
    VKO_CHECK(node_mirror_insert(g, b.node_keys[i]));
  }
  for (auto& [at, mirror] : b.mirrors) {
    const IndexEdgeAttrs& r = b.rows[at];
    auto [lo, hi] = ordered_edge_key(b.node_keys[r.left], b.node_keys[r.right]);
    set_edge_live_dict(g, std::move(lo), std::move(hi), std::move(mirror));
  }
  const std::uint64_t count = b.rows.size();
  store(g).extend_fresh_index_edges_with_attrs_unrecorded(std::move(b.node_keys), std::move(b.rows),
                                                          b.staged ? &b.column : nullptr);
  raise_counters(g, b.node_bumps, count + 1);
  return py::success;
}

}  // namespace

// The graph is new: a batch that fails part way leaves it new again (the
// store empties itself; the node objects and dicts filed go too).
py::Status add_fresh_exact_int_attr_edge_batch(PyGraph& g, FreshAttrEdgeBatch b) {
  try {
    py::Status done = fill_fresh_exact_int_attr_edge_batch(g, b);
    if (!done) drop_nodes_and_edges(g);
    return done;
  } catch (...) {
    drop_nodes_and_edges(g);
    throw;
  }
}

}  // namespace _vko
