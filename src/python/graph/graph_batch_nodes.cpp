// Node batches and the integer fast paths of the Graph class.
#include <limits>
#include <utility>
#include <vector>

#include "python/bridge/errors.hpp"
#include "python/classes/node_batch.hpp"
#include "python/lib/conversions.hpp"
#include "python/graph/graph_batch.hpp"
#include "python/graph/graph_batch_access.hpp"
#include "python/graph/graph_batch_rows.hpp"
#include "python/graph/py_graph.hpp"
#include "python/lib/node_key.hpp"

namespace _vko {

using namespace batch;
using vko_runtime::AttrMap;

namespace {

// One item of a node batch: the node's key and object, its attribute map and
// the item's dict (held until the commit).
struct NodeRecord {
  std::string key;
  py::Owned node;
  AttrMap attrs;
  py::Owned dict;
};

// Works in two halves around the undo guard: every step that can fail in Python runs before the
// store is touched, and a return before `undo.commit()` leaves the guard uncommitted. The caller
// passes records with distinct keys for a graph whose store is empty.
py::Status add_attr_node_batch(PyGraph& g, std::vector<NodeRecord> records) {
  // The Python-side entries first, taken back when one fails; the store takes
  // the nodes last.
  GraphInsertionUndo undo(g);
  for (const NodeRecord& r : records) {
    undo.keep_display(r.key, r.node.get(), true);
    VKO_CHECK(undo.mirror_insert(r.key));
  }
  // Dicts of one entry or none get no live dict: the store alone holds them.
  for (const NodeRecord& r : records) {
    if (!r.dict || PyDict_Size(r.dict.get()) < 2) continue;
    // Only a key that has no live dict yet is reported to the undo, so a dict that was there
    // before is not counted as this batch's own.
    if (g.node_py_attrs.find(r.key) == g.node_py_attrs.end()) undo.new_node_dict(r.key);
    VKO_TRY(py::Owned live, node_live_dict(g, r.key));
    if (PyDict_Update(live.get(), r.dict.get()) < 0) return py::Error::raised();
  }
  vko_classes::Graph& s = store(g);
  s.reserve_capacity(records.size(), 0);
  std::uint64_t added = 0;
  for (NodeRecord& r : records) {
    // The live dict, where one was made, has the entries by now, so the row's reference can go
    // before the attributes move into the store.
    r.dict.reset();
    if (s.insert_node_unrecorded(r.key, std::move(r.attrs)).second) ++added;
  }
  undo.commit();
  // The insertions above are the unrecorded kind, so the batch is recorded once here, with the
  // number of nodes the store really took.
  if (added > 0) record_node_batch(s, added);
  raise_counters(g, records.size(), 0);
  return py::success;
}

}  // namespace

// Reads and checks every item before anything is changed: false means the batch was declined with
// the graph as it was, true means all nodes were committed. An attribute dict that cannot be
// converted declines too, rather than raising.
py::Result<bool> try_add_nodes_from_batch(PyGraph& g, PyObject* nodes) {
  const vko_classes::Graph& s = store(g);
  if (s.node_count() != 0 || s.edge_count() != 0 || has_cached_rows(g)) return false;
  auto seq = Seq::of(nodes);
  if (!seq) return false;

  auto lookup = [&g](std::string_view k) { return stored_display(g, k); };
  const DisplayView display{lookup, lazy_int_node_stop(g)};
  std::vector<NodeRecord> records;
  records.reserve(seq->size());
  BatchDisplayMap display_map;
  vko_classes::NameSet seen;
  seen.reserve(seq->size());

  for (std::size_t i = 0;; ++i) {
    // The unbounded read follows a list that grows or shrinks while Python code runs during the
    // walk; the starting size only sizes the containers. `item` keeps the borrowed node and dict
    // alive until they are recorded.
    py::Owned item = seq->at(i, false);
    if (!item) break;
    PyObject* node = item.get();
    PyObject* dict = nullptr;
    // A pair counts as node plus attributes only when its second item is a dict: `(1, {"x": 2})`
    // is node 1 with x=2, while `(1, 2)` is tested as a node itself.
    if (PyTuple_Check(node) && PyTuple_Size(node) == 2) {
      PyObject* second = PyTuple_GetItem(node, 1);
      if (!second) return py::Error::raised();
      if (PyDict_Check(second)) {
        dict = second;
        node = PyTuple_GetItem(item.get(), 0);
        if (!node) return py::Error::raised();
      }
    }
    if (!is_plain_batch_node(node)) return false;
    AttrMap attrs;
    if (dict) {
      if (!attr_dict_is_batch_lossless(dict)) return false;
      auto r = py_dict_to_attr_map(dict);
      if (!r) {
        discard(std::move(r).error());
        return false;
      }
      if (has_reserved_attr_name(*r)) return false;
      attrs = std::move(*r);
    }
    auto key = node_key_to_string(node);
    if (!key) {
      PyErr_Clear();
      return false;
    }
    if (plain_batch_display_conflict(display, *key, node, display_map)) return false;
    // An exact str passes the display test even when repeated, so this set is what catches
    // duplicates. One repeated key declines the whole batch, which is why no attributes ever need
    // merging at the commit.
    if (!seen.insert(*key).second) return false;
    // The key is moved out only here, after both tests have read it; the record takes its own
    // references to node and dict, because `item` is released at the end of the round.
    records.push_back({std::move(*key), py::Owned::borrow(node), std::move(attrs),
                       dict ? py::Owned::borrow(dict) : py::Owned()});
  }
  VKO_CHECK(add_attr_node_batch(g, std::move(records)));
  return true;
}

// ---------------------------------------------------------------------------
// Integer fast paths

py::Status batch::fast_add_int_nodes_range_stop(PyGraph& g, std::int64_t stop) {
  if (stop <= 0) return py::success;
  // The keys first: a range too large for memory fails before anything moved.
  std::vector<std::string> keys;
  // Checked before `reserve`, which would throw a length error for such a size instead of giving a
  // Python memory error.
  if (static_cast<std::uint64_t>(stop) > keys.max_size()) return py::Error::no_memory();
  keys.reserve(static_cast<std::size_t>(stop));
  for (std::int64_t v = 0; v < stop; ++v) keys.push_back(decimal_key(v));
  raise_lazy_int_node_stop(g, stop);
  // One bump empties what every further bump would; the counter still moves
  // by one per node.
  bump_nodes_seq(g);
  // Together with the bump above this makes one step per node: for a stop of 5, one bump and then
  // 4 more.
  raise_counters(g, static_cast<std::uint64_t>(stop) - 1, 0);
  for (const std::string& k : keys) VKO_CHECK(node_mirror_insert(g, k));
  store(g).extend_nodes_unrecorded(std::span<const std::string>(keys));
  return py::success;
}

// Takes the list as consecutive pairs: `[1, 2, 2, 3]` adds the edges 1-2 and 2-3. Each pair is
// finished before the next is read, so an error leaves the earlier pairs in the graph.
py::Status fast_add_int_edges(PyGraph& g, const std::vector<std::int64_t>& flat) {
  if (flat.size() % 2 != 0) return error_to_py(ErrorKind::value, "flat edge list must have even length");
  vko_classes::Graph& s = store(g);
  for (std::size_t i = 0; i < flat.size(); i += 2) {
    const std::int64_t u = flat[i];
    const std::int64_t v = flat[i + 1];
    const std::string ku = decimal_key(u);
    const std::string kv = decimal_key(v);
    // Both answers must be taken before the edge is added, since that creates missing endpoints;
    // the display, mirror and counter steps below depend on them.
    const bool u_had = s.node_index(ku).has_value();
    const bool v_had = s.node_index(kv).has_value();

    const std::int64_t lazy = lazy_int_node_stop(g);
    auto keep_int = [&](const std::string& key, std::int64_t value, bool had) -> py::Status {
      // An existing node inside the lazy range is already shown as the int its key spells and
      // needs no object. A node that is still new gets one even when its value lies below the
      // stop.
      if (had && value >= 0 && value < lazy) return py::success;
      if (stored_display(g, key)) return py::success;
      py::Owned obj = py::Owned::steal(PyLong_FromLongLong(value));
      if (!obj) return py::Error::raised();
      keep_display(g, key, obj.get());
      return py::success;
    };
    VKO_CHECK(keep_int(ku, u, u_had));
    VKO_CHECK(keep_int(kv, v, v_had));

    // In a self-loop such as (7, 7) both keys are the same new node, which must enter the mirror
    // once.
    const bool v_new = !v_had && kv != ku;
    if (!u_had) VKO_CHECK(node_mirror_insert(g, ku));
    if (v_new) VKO_CHECK(node_mirror_insert(g, kv));
    if (!u_had || !v_had) bump_nodes_seq(g);

    VKO_CHECK(node_live_dict(g, ku));
    VKO_CHECK(node_live_dict(g, kv));
    VKO_CHECK(edge_live_dict(g, ku, kv));

    // Asked before the insertion, which would make the answer true for every row. Cached rows
    // change only for a new edge, in both directions unless it is a self-loop, while the edge
    // counter moves for repeated edges too.
    const bool existed = u_had && v_had && s.has_edge(ku, kv);
    auto added = s.add_edge_with_attrs(ku, kv, AttrMap{});
    if (!added) return bridge::store_refused(added.error());
    if (!existed && has_cached_rows(g)) {
      VKO_CHECK(cached_adj_set_edge(g, ku, kv));
      if (ku != kv) VKO_CHECK(cached_adj_set_edge(g, kv, ku));
    }
    bump_edges_seq(g);
  }
  return py::success;
}

py::Status fast_add_int_nodes(PyGraph& g, PyObject* nodes) { return node_batch::fast_add_int_nodes(g, nodes); }

py::Result<std::vector<vko_classes::IndexEdgeAttrs>> collect_index_weight_attr_edges(
    PyObject* rows, PyObject* cols, PyObject* values, std::uint64_t node_count,
    std::string_view edge_attr) {
  PyObject* sources[3] = {rows, cols, values};
  py::Owned iters[3];
  for (int k = 0; k < 3; ++k) {
    iters[k] = py::Owned::steal(PyObject_GetIter(sources[k]));
    if (!iters[k]) return py::Error::raised();
  }
  std::vector<vko_classes::IndexEdgeAttrs> edges;
  while (true) {
    py::Owned item[3];
    // The first error of the pass, kept while the other iterators advance.
    PyObject *etype = nullptr, *evalue = nullptr, *etrace = nullptr;
    int exhausted = 0;
    for (int k = 0; k < 3; ++k) {
      item[k] = py::Owned::steal(PyIter_Next(iters[k].get()));
      if (item[k]) continue;
      // A null item means either the end or an error, and only the error indicator tells them
      // apart. Fetching the error also clears it, so the remaining iterators do not run with an
      // exception pending.
      if (PyErr_Occurred()) {
        if (!etype) {
          PyErr_Fetch(&etype, &evalue, &etrace);
        } else {
          PyErr_Clear();
        }
      } else {
        ++exhausted;
      }
    }
    if (etype) {
      PyErr_Restore(etype, evalue, etrace);
      return py::Error::raised();
    }
    if (exhausted == 3) break;
    // One or two iterators ended while another still gave an item: lengths 3, 3 and 2 are noticed
    // in the third round, and the edges gathered so far are dropped.
    if (exhausted > 0)
      return error_to_py(ErrorKind::value, "matrix coordinate and value arrays must have equal length");
    VKO_TRY(std::uint64_t r, py::U64::convert(item[0].get()));
    VKO_TRY(std::uint64_t c, py::U64::convert(item[1].get()));
    // Indices run from 0 to `node_count - 1`; with 3 nodes, 2 is accepted and 3 is an error.
    if (r >= node_count || c >= node_count)
      return error_to_py(ErrorKind::value, "matrix coordinate is outside graph node range");
    VKO_TRY(auto value, py_value_to_cgse(item[2].get()));
    AttrMap attrs;
    attrs.emplace(std::string(edge_attr), std::move(value));
    edges.push_back({static_cast<std::size_t>(r), static_cast<std::size_t>(c), std::move(attrs)});
  }
  return edges;
}

py::Result<bool> native_fill_weighted_int_edges(PyGraph& g, std::uint64_t node_count, PyObject* rows,
                                                PyObject* cols, PyObject* values,
                                                std::string_view edge_attr) {
  // Every test that can decline comes before the inputs are read, because a one-shot iterator
  // could not be read again by another path. After this point the outcome is true or an error.
  if (edge_attr.starts_with(kReservedAttrPrefix)) return false;
  if (!is_pristine(g) || lazy_int_node_stop(g) != 0) return false;
  if (node_count > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
  VKO_TRY(auto edges, collect_index_weight_attr_edges(rows, cols, values, node_count, edge_attr));
  std::vector<std::string> keys;
  if (node_count > keys.max_size()) return py::Error::no_memory();
  keys.reserve(static_cast<std::size_t>(node_count));
  for (std::uint64_t v = 0; v < node_count; ++v) keys.push_back(decimal_key(static_cast<std::int64_t>(v)));
  raise_lazy_int_node_stop(g, static_cast<std::int64_t>(node_count));
  for (const std::string& k : keys) VKO_CHECK(node_mirror_insert(g, k));
  // Count and mirror entries are taken first, since the next call moves both vectors away.
  const std::uint64_t count = edges.size();
  store(g).extend_fresh_index_edges_with_attrs_unrecorded(std::move(keys), std::move(edges));
  // The edge counter rises by one per row and one more: 4 nodes and 3 rows raise the counters by 4
  // and 4.
  raise_counters(g, node_count, count + 1);
  return true;
}

}  // namespace _vko
