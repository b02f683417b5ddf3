// DiGraph: the batch paths of the constructor and add_edges_from.
//
// A batch is a list or tuple (subclasses included) of at least 8 rows of
// plain batch nodes. It is read whole first, without touching the graph, and
// then committed with one bulk store call (one summary decision record). A
// batch that meets anything it cannot take refuses: nothing has changed and
// the caller's per-item walk, which owns every error text, takes the input.
// The result equals that walk's in node order, edge order, display objects,
// attributes and counters.
#include <utility>
#include <vector>

#include "python/digraph/py_digraph.hpp"
#include "python/lib/conversions.hpp"
#include "python/lib/node_key.hpp"

namespace _vko::digraph {

namespace {

constexpr Py_ssize_t kMinBatchRows = 8;

// First display object a batch met for each key the graph does not hold
// (exact str objects never need one).
class BatchDisplay {
 public:
  explicit BatchDisplay(const PyDiGraph& g) : g_(g) {}

  // True when `obj` conflicts with the display object of `key`.
  bool conflict(std::string_view key, PyObject* obj) {
    if (PyUnicode_CheckExact(obj)) return false;
    if (!g_.node_key_map.empty()) {
      auto it = g_.node_key_map.find(key);
      if (it != g_.node_key_map.end()) {
        py::Owned stored = it->second;
        return display_objs_conflict(stored.get(), obj);
      }
    }
    auto it = seen_.find(key);
    if (it != seen_.end()) {
      if (it->second.get() == obj) return false;
      py::Owned stored = it->second;
      return display_objs_conflict(stored.get(), obj);
    }
    seen_.emplace(std::string(key), py::Owned::borrow(obj));
    return false;
  }

 private:
  const PyDiGraph& g_;
  vko_classes::NameMap<py::Owned> seen_;
};

// The rows of a list or tuple batch; empty when the input is no batch.
struct Rows {
  PyObject* seq = nullptr;
  Py_ssize_t n = 0;
  bool is_list = false;

  static std::optional<Rows> of(PyObject* o) {
    if (PyList_Check(o)) {
      const Py_ssize_t n = PyList_Size(o);
      if (n < kMinBatchRows) return std::nullopt;
      return Rows{o, n, true};
    }
    if (PyTuple_Check(o)) {
      const Py_ssize_t n = PyTuple_Size(o);
      if (n < kMinBatchRows) return std::nullopt;
      return Rows{o, n, false};
    }
    return std::nullopt;
  }
  // Borrowed; null past the current end of a list that shrank.
  PyObject* at(Py_ssize_t i) const {
    if (!is_list) return PyTuple_GetItem(seq, i);
    if (i >= PyList_Size(seq)) return nullptr;
    return PyList_GetItem(seq, i);
  }
};

// Nodes new to the graph, in order of first appearance, and the count of
// rows that introduced one.
struct NewNodes {
  vko_classes::NameMap<py::Owned> nodes;
  std::uint64_t bumps = 0;

  // Notes the endpoints of one row (keys already formed).
  void note(const PyDiGraph& g, std::string_view ku, PyObject* u, std::string_view kv, PyObject* v) {
    const bool fresh_store = g.inner.node_count() == 0;
    const bool u_new = (fresh_store || !g.inner.has_node(ku)) && nodes.find(ku) == nodes.end();
    const bool v_new = (fresh_store || !g.inner.has_node(kv)) && nodes.find(kv) == nodes.end();
    if (u_new) nodes.emplace(std::string(ku), py::Owned::borrow(u));
    if (v_new && nodes.find(kv) == nodes.end()) nodes.emplace(std::string(kv), py::Owned::borrow(v));
    if (u_new || v_new) ++bumps;
  }

  // Display objects and the node-key mirror of the new nodes.
  void commit(PyDiGraph& g) {
    const bool mirror = g.node_iter_mirror_active();
    for (auto& [key, obj] : nodes) {
      if (g.node_key_map.find(key) == g.node_key_map.end()) g.node_key_map.emplace(key, obj);
      if (mirror && !g.node_iter_mirror_insert(key)) PyErr_Clear();
    }
  }
};

// One endpoint's canonical key; empty with no error set when the object is
// no plain batch node.
py::Result<std::optional<std::string>> batch_key(PyObject* o) {
  if (!is_plain_batch_node(o)) return std::optional<std::string>();
  InlineKeyBuffer buf;
  std::optional<NodeKeyRef> k = canonical_node_key_in(o, buf);
  if (!k) return py::Error::raised();
  return std::optional<std::string>(std::move(*k).into_string());
}

}  // namespace

// ---------------------------------------------------------------------------
// Plain (u, v) rows

py::Result<bool> PyDiGraph::try_add_plain_edge_batch(PyObject* ebunch, bool bump) {
  if (!succ_row_cache.empty() || !pred_row_cache.empty()) return false;
  std::optional<Rows> rows = Rows::of(ebunch);
  if (!rows) return false;
  std::vector<std::pair<std::string, std::string>> pairs;
  pairs.reserve(static_cast<std::size_t>(rows->n));
  BatchDisplay display(*this);
  NewNodes fresh;
  for (Py_ssize_t i = 0; i < rows->n; ++i) {
    PyObject* item = rows->at(i);
    if (!item) break;
    if (!PyTuple_Check(item) || PyTuple_Size(item) != 2) return false;
    PyObject* u = PyTuple_GetItem(item, 0);
    PyObject* v = PyTuple_GetItem(item, 1);
    if (!is_plain_batch_node(u) || !is_plain_batch_node(v)) return false;
    VKO_TRY(std::optional<std::string> ku, batch_key(u));
    VKO_TRY(std::optional<std::string> kv, batch_key(v));
    if (display.conflict(*ku, u) || display.conflict(*kv, v)) return false;
    fresh.note(*this, *ku, u, *kv, v);
    pairs.emplace_back(std::move(*ku), std::move(*kv));
  }
  fresh.commit(*this);
  inner.extend_edges_unrecorded(std::span<const std::pair<std::string, std::string>>(pairs));
  nodes_seq += fresh.bumps;
  edges_seq += pairs.size() + (bump ? 1 : 0);
  return true;
}

// ---------------------------------------------------------------------------
// (u, v) and (u, v, dict) rows

py::Result<bool> PyDiGraph::try_add_attr_edge_batch(PyObject* ebunch, bool bump) {
  if (!succ_row_cache.empty() || !pred_row_cache.empty()) return false;
  std::optional<Rows> rows = Rows::of(ebunch);
  if (!rows) return false;
  std::vector<vko_classes::NamedEdgeAttrs<std::string>> staged;
  std::vector<py::Owned> dicts;  // each row's own non-empty dict, or empty
  // Edges whose attributes go into a live dict: those that have one, and
  // those named by a row whose values the store cannot keep exactly.
  vko_classes::OrderedSet<NamePair, SeededHash, MirrorEqual> live{0, SeededHash{draw_map_seed()}};
  staged.reserve(static_cast<std::size_t>(rows->n));
  dicts.reserve(static_cast<std::size_t>(rows->n));
  BatchDisplay display(*this);
  NewNodes fresh;
  for (Py_ssize_t i = 0; i < rows->n; ++i) {
    PyObject* item = rows->at(i);
    if (!item) break;
    if (!PyTuple_Check(item)) return false;
    const Py_ssize_t n = PyTuple_Size(item);
    if (n != 2 && !(n == 3 && PyDict_Check(PyTuple_GetItem(item, 2)))) return false;
    PyObject* u = PyTuple_GetItem(item, 0);
    PyObject* v = PyTuple_GetItem(item, 1);
    if (!is_plain_batch_node(u) || !is_plain_batch_node(v)) return false;
    VKO_TRY(std::optional<std::string> ku, batch_key(u));
    VKO_TRY(std::optional<std::string> kv, batch_key(v));
    if (display.conflict(*ku, u) || display.conflict(*kv, v)) return false;
    vko_runtime::AttrMap m;
    py::Owned own;
    if (n == 3) {
      PyObject* d = PyTuple_GetItem(item, 2);
      if (PyDict_Size(d) > 0) {
        py::Result<vko_runtime::AttrMap> converted = py_dict_to_attr_map(d);
        if (!converted) {
          // The per-item walk raises this error itself.
          PyErr_Clear();
          return false;
        }
        m = std::move(*converted);
        own = py::Owned::borrow(d);
        if (!attr_dict_is_batch_lossless(d) ||
            edge_py_attrs.find(NamePairView(*ku, *kv)) != edge_py_attrs.end())
          live.insert(NamePair(*ku, *kv));
      }
    }
    fresh.note(*this, *ku, u, *kv, v);
    staged.push_back({std::move(*ku), std::move(*kv), std::move(m)});
    dicts.push_back(std::move(own));
  }
  // Live dicts start from the store as it stands before the batch, then take
  // the rows' dicts in row order, as the per-item walk would.
  for (const NamePair& k : live) {
    VKO_TRY(py::Owned d, materialize_edge_py_attrs(k.first, k.second));
  }
  std::vector<std::pair<py::Owned, py::Owned>> updates;  // (live dict, row dict)
  if (!live.empty()) {
    for (std::size_t i = 0; i < staged.size(); ++i) {
      if (!dicts[i]) continue;
      auto it = edge_py_attrs.find(NamePairView(staged[i].left, staged[i].right));
      if (it == edge_py_attrs.end()) continue;
      updates.emplace_back(it->second, std::move(dicts[i]));
    }
  }
  const std::uint64_t count = staged.size();
  fresh.commit(*this);
  inner.extend_edges_with_attrs_unrecorded(std::move(staged));
  for (auto& [target, source] : updates) VKO_CHECK(py::check(PyDict_Update(target.get(), source.get())));
  nodes_seq += fresh.bumps;
  edges_seq += count + (bump ? 1 : 0);
  if (!edge_attr_index_cache.empty()) bump_edges_seq(0);
  return true;
}

// ---------------------------------------------------------------------------
// (u, v, w) rows of add_weighted_edges_from

py::Result<bool> PyDiGraph::try_add_weighted_edge_batch(PyObject* ebunch, std::string_view weight) {
  if (!succ_row_cache.empty() || !pred_row_cache.empty() || !edge_py_attrs.empty()) return false;
  std::optional<Rows> rows = Rows::of(ebunch);
  if (!rows) return false;
  std::vector<vko_classes::NamedEdgeAttrs<std::string>> staged;
  staged.reserve(static_cast<std::size_t>(rows->n));
  BatchDisplay display(*this);
  NewNodes fresh;
  const std::string name(weight);
  for (Py_ssize_t i = 0; i < rows->n; ++i) {
    PyObject* item = rows->at(i);
    if (!item) break;
    if (!PyTuple_CheckExact(item) || PyTuple_Size(item) != 3) return false;
    PyObject* u = PyTuple_GetItem(item, 0);
    PyObject* v = PyTuple_GetItem(item, 1);
    PyObject* w = PyTuple_GetItem(item, 2);
    // Only values the store gives back unchanged in value and type.
    if (!PyFloat_CheckExact(w) && !PyLong_CheckExact(w) && !PyBool_Check(w) && !PyUnicode_CheckExact(w))
      return false;
    if (!is_plain_batch_node(u) || !is_plain_batch_node(v)) return false;
    VKO_TRY(std::optional<std::string> ku, batch_key(u));
    VKO_TRY(std::optional<std::string> kv, batch_key(v));
    if (display.conflict(*ku, u) || display.conflict(*kv, v)) return false;
    vko_runtime::AttrMap m;
    if (PyLong_CheckExact(w)) {
      int overflow = 0;
      const long long x = PyLong_AsLongLongAndOverflow(w, &overflow);
      if (overflow || (x == -1 && PyErr_Occurred())) {
        PyErr_Clear();
        return false;
      }
    }
    py::Result<vko_runtime::RoveVazir> value = py_value_to_cgse(w);
    if (!value) {
      PyErr_Clear();
      return false;
    }
    m.insert_or_assign(name, std::move(*value));
    fresh.note(*this, *ku, u, *kv, v);
    staged.push_back({std::move(*ku), std::move(*kv), std::move(m)});
  }
  const std::uint64_t count = staged.size();
  fresh.commit(*this);
  inner.extend_edges_with_attrs_unrecorded(std::move(staged));
  nodes_seq += fresh.bumps;
  bump_edges_seq(count + 1);
  return true;
}

}  // namespace _vko::digraph
