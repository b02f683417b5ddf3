// Row collectors of the attributed edge batch.
#include "python/graph/graph_batch_collect.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <utility>
#include <vector>

#include "python/classes/mirror_ops.hpp"
#include "python/classes/pair_groups.hpp"
#include "python/classes/row_prefetch.hpp"
#include "python/lib/conversions.hpp"
#include "python/lib/node_key.hpp"

namespace _vko::batch {

using vko_runtime::AttrMap;

namespace {

// ---------------------------------------------------------------------------
// Dict conversions of the integer collectors

struct ConvertedDict {
  AttrMap attrs;
  // Null for a dict of 0 or 1 entries, where the map alone carries the attributes.
  py::Owned mirror;
};

// A dict of fewer than 2 entries gives its map alone; a larger one also a
// live dict: the dict itself when `keep_own`, else a new copy. Nothing when
// the conversion fails or a name is reserved.
std::optional<ConvertedDict> convert_row_dict(PyObject* d, bool keep_own) {
  ConvertedDict out;
  if (PyDict_Size(d) < 2 || keep_own) {
    auto r = py_dict_to_attr_map(d);
    if (!r) {
      // The error is dropped because an empty answer makes the collector decline, and the per-item
      // path then meets the same dict and raises its own error text.
      discard(std::move(r).error());
      return std::nullopt;
    }
    out.attrs = std::move(*r);
    // The size is tested again because `keep_own` also lets dicts of 0 or 1 entries into this
    // branch, and those get no live dict.
    if (keep_own && PyDict_Size(d) >= 2) out.mirror = py::Owned::borrow(d);
  } else {
    auto r = py_dict_to_attr_map_with_mirror(d);
    if (!r) {
      discard(std::move(r).error());
      return std::nullopt;
    }
    out.attrs = std::move(r->map);
    out.mirror = std::move(r->mirror);
  }
  // Tested on the finished map so that one check serves both branches; a copy already made goes
  // away with `out`.
  if (has_reserved_attr_name(out.attrs)) return std::nullopt;
  return out;
}

// A (int, int, dict) row: its two exact-int values and its dict (borrowed).
struct IntRow {
  std::int64_t u;
  std::int64_t v;
  PyObject* u_obj;
  PyObject* v_obj;
  PyObject* dict;
};

// The three object pointers are borrowed from the row, so the caller must keep `item` alive while
// it uses them. The third element is not checked here: each collector runs PyDict_Check itself
// before converting it.
std::optional<IntRow> int_row(PyObject* item) noexcept {
  auto row = row_of(item);
  if (!row || row->len != 3) return std::nullopt;
  auto u = exact_int(row->u);
  if (!u) return std::nullopt;
  auto v = exact_int(row->v);
  if (!v) return std::nullopt;
  return IntRow{*u, *v, row->u, row->v, row->third};
}

// Node indices of a fresh integer batch, by value, in order of first
// appearance.
class FreshNodes {
 public:
  // Each row can bring at most two new nodes, so 8 rows reserve 16 places.
  FreshNodes(FreshAttrEdgeBatch& batch, std::size_t rows) : b_(batch), index_(2 * rows) {
    b_.node_keys.reserve(2 * rows);
    b_.node_objects.reserve(2 * rows);
  }
  // (index, new)
  std::pair<std::size_t, bool> resolve(std::int64_t value, PyObject* obj) {
    // The number offered is the position the node would take in node_keys, and it is used only
    // when the value is new. Rows (5, 7) and (7, 9) give 5 -> 0, 7 -> 1, 7 -> 1 again and 9 -> 2.
    // The two node lists must grow together, since one index serves both.
    auto [held, inserted] = index_.try_emplace(value, b_.node_keys.size());
    if (inserted) {
      b_.node_keys.push_back(decimal_key(value));
      b_.node_objects.push_back(py::Owned::borrow(obj));
    }
    return {held, inserted};
  }

 private:
  FreshAttrEdgeBatch& b_;
  IntIndex index_;
};

// Whether two rows name one unordered pair of the `n` nodes numbered
// 0 .. n-1.
bool repeats_a_pair(const std::vector<vko_classes::IndexEdgeAttrs>& rows, std::size_t n) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
  pairs.reserve(rows.size());
  // Smaller index first makes (3, 1) and (1, 3) the same pair. The narrowing presumes node indices
  // that fit in 32 bits.
  for (const vko_classes::IndexEdgeAttrs& r : rows)
    pairs.emplace_back(static_cast<std::uint32_t>(std::min(r.left, r.right)),
                       static_cast<std::uint32_t>(std::max(r.left, r.right)));
  const std::vector<bool> before = pairs_met_before(pairs, n);
  return std::find(before.begin(), before.end(), true) != before.end();
}

}  // namespace

// ---------------------------------------------------------------------------
// General rows

Collected<AttrEdgeBatch> collect_attr_edge_batch(const vko_classes::Graph& inner,
                                                 const DisplayView& display, const Seq& seq,
                                                 PyObject* shared) {
  // The keyword dict is converted once and copied per row. It stays unset for a null or empty
  // dict, and a two-element row then gets an empty map and no live dict.
  std::optional<AttrMap> shared_map;
  if (shared && PyDict_Size(shared) > 0) {
    auto r = py_dict_to_attr_map(shared);
    if (!r) {
      discard(std::move(r).error());
      return std::optional<AttrEdgeBatch>();
    }
    if (has_reserved_attr_name(*r)) return std::optional<AttrEdgeBatch>();
    shared_map = std::move(*r);
  }

  AttrEdgeBatch batch;
  batch.rows.reserve(seq.size());
  batch.new_nodes.reserve(seq.size());
  BatchDisplayMap display_map;
  display_map.reserve(seq.size());
  // Exact-int endpoints already through the display test: a later equal int
  // cannot conflict where the first did not.
  vko_classes::OrderedSet<std::uint64_t, vko_classes::IndexHash> vetted_ints;

  // True means no conflict. The set lookup comes first, so the display test runs once per distinct
  // exact int; other nodes go through it each time they appear.
  auto vet = [&](PyObject* x, const std::string& key) {
    auto value = exact_int(x);
    if (value && vetted_ints.contains(int_slot(*value))) return true;
    if (plain_batch_display_conflict(display, key, x, display_map)) return false;
    if (value) vetted_ints.insert(int_slot(*value));
    return true;
  };
  // The store is not changed while rows are collected, so a node brought by an earlier row is
  // found only in new_nodes.
  auto is_new = [&](const std::string& key) {
    return !inner.node_index(key) && !batch.new_nodes.contains(key);
  };

  // The loop ends when seq.at has no item left, not at a size read beforehand. The owned `item`
  // keeps the row, and the pointers borrowed from it, alive for the whole step.
  for (std::size_t i = 0;; ++i) {
    prefetch_rows_ahead(seq.object(), seq.is_list(), seq.size(), i, 3);
    py::Owned item = seq.at(i, true);
    if (!item) break;
    auto row = row_of(item.get());
    if (!row || (row->len != 2 && row->len != 3)) return std::optional<AttrEdgeBatch>();
    if (!is_plain_batch_node(row->u) || !is_plain_batch_node(row->v))
      return std::optional<AttrEdgeBatch>();

    AttrMap attrs;
    py::Owned dict;
    if (row->len == 3) {
      if (!PyDict_Check(row->third)) return std::optional<AttrEdgeBatch>();
      auto r = py_dict_to_attr_map(row->third);
      if (!r) {
        discard(std::move(r).error());
        return std::optional<AttrEdgeBatch>();
      }
      if (has_reserved_attr_name(*r)) return std::optional<AttrEdgeBatch>();
      if (shared_map) {
        attrs = *shared_map;
        // The row wins over the keywords: {w: 1, c: 2} with a row dict {w: 5} gives {w: 5, c: 2}.
        // The live dict below is built in the same order, so map and dict agree.
        for (auto& [k, v] : *r) attrs.insert_or_assign(k, std::move(v));
        // Each row needs its own copy; updating the keyword dict itself would carry one row's
        // attributes into the next.
        dict = py::Owned::steal(PyDict_Copy(shared));
        // A failed copy has left a Python exception set, so it goes out as an error; declining
        // would let the caller go on with that exception pending.
        if (!dict) return py::Error::raised();
        if (PyDict_Update(dict.get(), row->third) < 0) return py::Error::raised();
      } else {
        attrs = std::move(*r);
        // Without keywords this is the row's own dict, not a copy, so the Python caller may hold
        // it too.
        dict = py::Owned::borrow(row->third);
      }
    } else if (shared_map) {
      attrs = *shared_map;
      dict = py::Owned::steal(PyDict_Copy(shared));
      if (!dict) return py::Error::raised();
    }

    auto ku = node_key_to_string(row->u);
    if (!ku) {
      // Clears the exception before declining, so that the per-item path starts without one
      // pending.
      PyErr_Clear();
      return std::optional<AttrEdgeBatch>();
    }
    auto kv = node_key_to_string(row->v);
    if (!kv) {
      PyErr_Clear();
      return std::optional<AttrEdgeBatch>();
    }
    if (!vet(row->u, *ku) || !vet(row->v, *kv)) return std::optional<AttrEdgeBatch>();

    // Both answers are taken before either node is added, so a self-loop on a new node has both
    // true and the name comparison keeps it to one entry. node_bumps counts rows, not nodes: (a,
    // b), (b, c), (a, c) on an empty graph bring three nodes but raise it by 2.
    const bool u_new = is_new(*ku);
    const bool v_new = is_new(*kv);
    if (u_new) batch.new_nodes.emplace(*ku, py::Owned::borrow(row->u));
    if (v_new && *kv != *ku) batch.new_nodes.emplace(*kv, py::Owned::borrow(row->v));
    if (u_new || v_new) ++batch.node_bumps;
    batch.rows.push_back({std::move(*ku), std::move(*kv), std::move(attrs), std::move(dict)});
  }
  return std::optional<AttrEdgeBatch>(std::move(batch));
}

// ---------------------------------------------------------------------------
// Fresh integer rows

Collected<FreshAttrEdgeBatch> collect_fresh_exact_int_attr_edge_batch(const Seq& seq,
                                                                      bool dicts_owned) {
  FreshAttrEdgeBatch batch;
  batch.rows.reserve(seq.size());
  // Must be set before the first push_row, because all rows of a batch have to keep their maps in
  // the same place.
  batch.staged = true;
  batch.column.reserve(seq.size(), true);
  FreshNodes nodes(batch, seq.size());

  for (std::size_t i = 0;; ++i) {
    prefetch_rows_ahead(seq.object(), seq.is_list(), seq.size(), i, 3);
    py::Owned item = seq.at(i, true);
    if (!item) break;
    auto row = int_row(item.get());
    if (!row) return std::optional<FreshAttrEdgeBatch>();
    // Numbering the endpoints runs no Python code; a declined batch drops it.
    auto [iu, u_new] = nodes.resolve(row->u, row->u_obj);
    // Resolved after u, so a self-loop on a new value finds the index just given: u_new is true,
    // v_new is false, and the row still counts once.
    auto [iv, v_new] = nodes.resolve(row->v, row->v_obj);
    if (!PyDict_Check(row->dict)) return std::optional<FreshAttrEdgeBatch>();
    auto conv = convert_row_dict(row->dict, dicts_owned);
    if (!conv) return std::optional<FreshAttrEdgeBatch>();
    if (u_new || v_new) ++batch.node_bumps;
    batch.push_row(iu, iv, std::move(conv->attrs), std::move(conv->mirror));
  }
  // Nothing above can raise, so a pair met twice may decline the batch once
  // every row is read: the merging path takes it then.
  if (repeats_a_pair(batch.rows, batch.node_keys.size())) return std::optional<FreshAttrEdgeBatch>();
  return std::optional<FreshAttrEdgeBatch>(std::move(batch));
}

// Works in two passes: the first folds the dicts of rows naming one unordered pair into a single
// entry, the second converts each entry once. (1, 2, {w: 1}) followed by (2, 1, {c: 3}) gives one
// row 1-2 with {w: 1, c: 3}, placed and oriented as the first of them.
Collected<FreshAttrEdgeBatch> collect_fresh_exact_int_attr_edge_batch_merged(const Seq& seq,
                                                                             std::size_t& items) {
  struct Entry {
    std::size_t u;
    std::size_t v;
    py::Owned dict;
    // True once `dict` is a copy made here; until then it is the input row's own dict and must not
    // be written to.
    bool owned;
  };
  FreshAttrEdgeBatch batch;
  FreshNodes nodes(batch, seq.size());
  std::vector<Entry> entries;
  entries.reserve(seq.size());
  vko_classes::OrderedMap<std::pair<std::uint64_t, std::uint64_t>, std::size_t,
                          vko_classes::IndexPairHash>
      first_of_pair;
  first_of_pair.reserve(seq.size());

  for (std::size_t i = 0;; ++i) {
    prefetch_rows_ahead(seq.object(), seq.is_list(), seq.size(), i, 3);
    py::Owned item = seq.at(i, true);
    if (!item) break;
    auto row = int_row(item.get());
    if (!row || !PyDict_Check(row->dict)) return std::optional<FreshAttrEdgeBatch>();
    // Counts input rows, repeats included, so it can exceed the batch's row count: 10 rows with 2
    // repeats give 10 items and 8 rows. It is written as the rows are read, so a batch declined
    // midway leaves the count reached so far.
    items = i + 1;
    // The number offered is the position the entry takes at the push_back below, so nothing may be
    // added to `entries` in between.
    auto [it, first] = first_of_pair.try_emplace(unordered_int_pair(row->u, row->v), entries.size());
    if (!first) {
      Entry& e = entries[it->second];
      // Copied at the first repeat only; further repeats of the pair update the same copy, and a
      // pair met once costs no copy in this pass.
      if (!e.owned) {
        e.dict = py::Owned::steal(PyDict_Copy(e.dict.get()));
        if (!e.dict) return py::Error::raised();
        e.owned = true;
      }
      if (PyDict_Update(e.dict.get(), row->dict) < 0) return py::Error::raised();
      // The first row of the pair has numbered both endpoints already, so a repeat brings no node
      // and no bump.
      continue;
    }
    auto [iu, u_new] = nodes.resolve(row->u, row->u_obj);
    auto [iv, v_new] = nodes.resolve(row->v, row->v_obj);
    if (u_new || v_new) ++batch.node_bumps;
    entries.push_back({iu, iv, py::Owned::borrow(row->dict), false});
  }

  batch.rows.reserve(entries.size());
  // Conversion waits until all merging is done, so it sees final values only: a value that a later
  // row has overwritten cannot decline the batch.
  for (Entry& e : entries) {
    auto r = py_dict_to_attr_map(e.dict.get());
    if (!r) {
      discard(std::move(r).error());
      return std::optional<FreshAttrEdgeBatch>();
    }
    if (has_reserved_attr_name(*r)) return std::optional<FreshAttrEdgeBatch>();
    py::Owned mirror;
    // Measured after merging, since two dicts of one entry each can add up to one that needs a
    // live dict.
    if (PyDict_Size(e.dict.get()) >= 2) {
      // A copy made while merging can be given away as it is. The input's own dict is copied
      // first, so that the edge does not share it with the caller.
      if (e.owned) {
        mirror = std::move(e.dict);
      } else {
        mirror = py::Owned::steal(PyDict_Copy(e.dict.get()));
        if (!mirror) return py::Error::raised();
      }
    }
    // `staged` was left false here, so push_row keeps the map in the row itself.
    batch.push_row(e.u, e.v, std::move(*r), std::move(mirror));
  }
  return std::optional<FreshAttrEdgeBatch>(std::move(batch));
}

// ---------------------------------------------------------------------------
// Rows over existing int nodes

namespace {

// The rows of both existing-node shapes once each endpoint has its index.
template <class IndexOf>
Collected<std::vector<ExistingEdgeRow>> collect_existing(const Seq& seq, IndexOf&& index_of) {
  std::vector<ExistingEdgeRow> rows;
  rows.reserve(seq.size());
  // Pairs are tracked by node index. This path has no merging step, so a pair that insert refuses
  // declines the whole batch.
  IndexPairSet pairs(seq.size());
  for (std::size_t i = 0;; ++i) {
    prefetch_rows_ahead(seq.object(), seq.is_list(), seq.size(), i, 3);
    py::Owned item = seq.at(i, true);
    if (!item) break;
    auto row = int_row(item.get());
    if (!row) return std::optional<std::vector<ExistingEdgeRow>>();
    auto iu = index_of(row->u);
    if (!iu) return std::optional<std::vector<ExistingEdgeRow>>();
    auto iv = index_of(row->v);
    if (!iv) return std::optional<std::vector<ExistingEdgeRow>>();
    if (!pairs.insert(*iu, *iv)) return std::optional<std::vector<ExistingEdgeRow>>();
    if (!PyDict_Check(row->dict)) return std::optional<std::vector<ExistingEdgeRow>>();
    // False, because the dicts belong to the caller: one of two or more entries gets a new copy as
    // its live dict.
    auto conv = convert_row_dict(row->dict, false);
    if (!conv) return std::optional<std::vector<ExistingEdgeRow>>();
    ExistingEdgeRow out{*iu, *iv, std::move(conv->attrs), {}, {}, std::move(conv->mirror)};
    if (out.mirror) {
      // The ordered names are needed only to file a live dict, so rows without one are spared
      // building two strings.
      auto [lo, hi] = ordered_edge_key(decimal_key(row->u), decimal_key(row->v));
      out.lo = std::move(lo);
      out.hi = std::move(hi);
    }
    rows.push_back(std::move(out));
  }
  return std::optional<std::vector<ExistingEdgeRow>>(std::move(rows));
}

}  // namespace

Collected<std::vector<ExistingEdgeRow>> collect_existing_exact_int_attr_edge_indices(
    const vko_classes::Graph& inner, const Seq& seq) {
  // With nodes 0 .. n-1 in order, a value is its own index and no lookup table is needed.
  if (!inner.nodes_are_contiguous_int_prefix()) return std::optional<std::vector<ExistingEdgeRow>>();
  const std::int64_t n = static_cast<std::int64_t>(inner.node_count());
  return collect_existing(seq, [n](std::int64_t v) -> std::optional<std::size_t> {
    // Checked before the cast, which would turn -1 into a huge index. With 100 nodes, 42 maps to
    // 42, while 100 and -1 decline the batch.
    if (v < 0 || v >= n) return std::nullopt;
    return static_cast<std::size_t>(v);
  });
}

Collected<std::vector<ExistingEdgeRow>> collect_existing_int_label_attr_edge_indices(
    const vko_classes::Graph& inner, const Seq& seq) {
  // Only canonical int keys name int nodes: a node keyed "+5" or "007" (an
  // object whose repr reads so) is not the node 5.
  IntIndexMap labels;
  labels.reserve(inner.node_count());
  for (std::size_t i = 0; i < inner.node_count(); ++i) {
    auto v = canonical_int_key(inner.node_name(i));
    // One key that is not a canonical int declines the batch, even if no row names that node.
    if (!v) return std::optional<std::vector<ExistingEdgeRow>>();
    labels.emplace(int_slot(*v), i);
  }
  // Nodes keyed "10", "20" and "30" give 20 -> 1. A label such as 25 is missing from the map and
  // declines, because the rows built here can refer only to nodes already in the store.
  return collect_existing(seq, [&labels](std::int64_t v) -> std::optional<std::size_t> {
    auto it = labels.find(int_slot(v));
    if (it == labels.end()) return std::nullopt;
    return it->second;
  });
}

}  // namespace _vko::batch
