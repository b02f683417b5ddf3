// MultiDiGraph: degrees and size. Every parallel edge counts; a self-loop
// sits in both rows of its node. A weighted degree is what the interpreter
// gives: sum() over the out-side weights, then (total degree) a separate
// sum() over the in-side weights added with `+`, each edge weighing its
// attribute (live dict first, else the store) or 1.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "python/classes/iterate.hpp"
#include "python/classes/nbunch.hpp"
#include "python/classes/node_displays.hpp"
#include "python/classes/weights.hpp"
#include "python/lib/conversions.hpp"
#include "python/lib/node_key.hpp"
#include "python/multidigraph/multidigraph_read.hpp"
#include "python/multidigraph/multidigraph_sections.hpp"
#include "python/views/degree_pairs.hpp"

namespace _vko::digraph {

namespace {

enum class Kind { total, in, out };

std::uint64_t count_of(const PyMultiDiGraph& g, std::string_view k, Kind kind) {
  switch (kind) {
    case Kind::total:
      return g.inner.degree(k);
    case Kind::in:
      return g.inner.row_key_count(k, false);
    case Kind::out:
      return g.inner.row_key_count(k, true);
  }
  return 0;
}

py::Result<std::optional<std::string>> present_key(const PyMultiDiGraph& g, PyObject* n) {
  VKO_CHECK(require_valid_nbunch_node(n));
  std::optional<std::string> k = node_key_to_string(n);
  if (!k) return py::Error::raised();
  if (!g.inner.node_index(*k)) return std::optional<std::string>();
  return k;
}

py::Status append_pair(PyObject* out, PyObject* node, py::Owned value) {
  VKO_TRY(py::Owned t, py::take(PyTuple_Pack(2, node, value.get())));
  return py::check(PyList_Append(out, t.get()));
}

template <Kind K>
py::PyResult degree_pairs_subset_method(py::Self<PyMultiDiGraph> self, py::Args& a) {
  const PyMultiDiGraph& g = *self;
  VKO_TRY(py::Owned out, py::take(PyList_New(0)));
  VKO_CHECK(for_each_item(a[0].get(), [&](PyObject* n) -> py::Status {
    VKO_TRY(auto k, present_key(g, n));
    if (!k) return py::success;
    VKO_TRY(py::Owned d, py::take(PyLong_FromUnsignedLongLong(count_of(g, *k, K))));
    return append_pair(out.get(), n, std::move(d));
  }));
  return out;
}

template <Kind K>
py::PyResult degree_pairs_method(py::Self<PyMultiDiGraph> self, py::Args&) {
  const PyMultiDiGraph& g = *self;
  VKO_TRY(py::Owned out, py::take(PyList_New(static_cast<Py_ssize_t>(g.inner.node_count()))));
  Py_ssize_t at = 0;
  for (const auto& node : g.inner.nodes()) {
    VKO_TRY(py::Owned shown, g.py_node_key(node.first));
    VKO_TRY(py::Owned d, py::take(PyLong_FromUnsignedLongLong(count_of(g, node.first, K))));
    VKO_TRY(py::Owned t, py::take(PyTuple_Pack(2, shown.get(), d.get())));
    PyList_SetItem(out.get(), at++, t.release());
  }
  return out;
}

// One node's count; a node that is not there counts 0.
template <Kind K>
py::PyResult one_degree_method(py::Self<PyMultiDiGraph> self, py::Args& a) {
  std::optional<std::string> k = node_key_to_string(a[0].get());
  if (!k) return py::Error::raised();
  return py::take(PyLong_FromUnsignedLongLong(count_of(*self, *k, K)));
}

// ---------------------------------------------------------------------------
// Weighted degrees

struct WeightName {
  PyObject* obj;
  std::string_view text;
};

py::Result<WeightName> weight_arg(py::Args& a, std::size_t i) {
  VKO_TRY(std::string_view text, a.get<py::Str>(i));
  return WeightName{a[i].get(), text};
}

struct Arc {
  std::string_view u, v;
  std::uint64_t k;
};

// The arcs of one side of node x: out (successor row, keys in key order) or
// in (predecessor row, keys of each (p, x)).
std::vector<Arc> side(const PyMultiDiGraph& g, std::string_view x, bool out) {
  std::vector<Arc> arcs;
  const auto& rows = out ? g.inner.succ() : g.inner.pred();
  auto row = rows.find(x);
  if (row == rows.end()) return arcs;
  for (const auto& entry : row->second) {
    const std::string_view m = entry.first;
    for (std::uint64_t k : entry.second) arcs.push_back(out ? Arc{x, m, k} : Arc{m, x, k});
  }
  return arcs;
}

Weight fast_weight(const PyMultiDiGraph& g, const Arc& e, const WeightName& w) {
  if (PyObject* d = edge_live_dict(g, e.u, e.v, e.k)) {
    py::Owned hold = py::Owned::borrow(d);
    PyObject* value = PyDict_GetItemWithError(d, w.obj);
    if (!value && PyErr_Occurred()) PyErr_Clear();
    return live_weight(value);
  }
  const vko_runtime::AttrMap* stored = g.inner.edge_attrs(e.u, e.v, e.k);
  return stored ? stored_weight(*stored, w.text) : Weight{};
}

py::PyResult exact_weight(const PyMultiDiGraph& g, const Arc& e, const WeightName& w) {
  if (PyObject* d = edge_live_dict(g, e.u, e.v, e.k)) {
    py::Owned hold = py::Owned::borrow(d);
    PyObject* value = PyDict_GetItemWithError(d, w.obj);
    if (value) return py::Owned::borrow(value);
    PyErr_Clear();
    return py::take(PyLong_FromLong(1));
  }
  if (const vko_runtime::AttrMap* stored = g.inner.edge_attrs(e.u, e.v, e.k)) {
    auto it = stored->find(w.text);
    if (it != stored->end()) return cgse_value_to_py(it->second);
  }
  return py::take(PyLong_FromLong(1));
}

py::PyResult weighted_degree(const PyMultiDiGraph& g, std::string_view x, Kind kind, const WeightName& w,
                             PyObject* sum) {
  std::vector<std::vector<Arc>> groups;
  if (kind != Kind::in) groups.push_back(side(g, x, true));
  if (kind != Kind::out) groups.push_back(side(g, x, false));
  return weighted_groups_degree(
      groups.size(), [&](std::size_t i) { return groups[i].size(); },
      [&](std::size_t i, std::size_t j) { return fast_weight(g, groups[i][j], w); },
      [&](std::size_t i, std::size_t j) { return exact_weight(g, groups[i][j], w); }, sum);
}

// The emulated sums of one side of every node, by node index, from one walk
// over the rows; a node whose values leave the sum to the interpreter is
// marked in `declined`.
py::Status side_sums(const PyMultiDiGraph& g, bool out, const WeightName& w, std::vector<PySum>& sums,
                     std::vector<bool>& declined) {
  const bool no_live = g.edge_py_attrs.empty();
  return walk_rows(g, !out, [&](const RowArcs& r) -> py::Status {
    if (declined[r.owner]) return py::success;
    const std::string_view u = out ? r.owner_key : r.other_key;
    const std::string_view v = out ? r.other_key : r.owner_key;
    auto pair = g.inner.edges().find(vko_classes::digraph::DirectedEdgeKeyRef{u, v});
    for (std::uint64_t k : *r.keys) {
      Weight x;
      if (!no_live) {
        x = fast_weight(g, Arc{u, v, k}, w);
      } else if (pair != g.inner.edges().end()) {
        auto keyed = pair->second.find(k);
        if (keyed != pair->second.end()) x = stored_weight(keyed->second, w.text);
      }
      if (!add_weight(sums[r.owner], x)) {
        declined[r.owner] = true;
        break;
      }
    }
    return py::success;
  });
}

// Every weight is the int 1 when no live arc dict holds the attribute and the
// store has never held an edge attribute: each node's weighted degree is its
// key count, so the pairs are those the degree view of the same direction
// keeps (made now when it keeps none); the caller gets its own list of them.
template <Kind K>
py::PyResult unit_weight_pairs(PyMultiDiGraph& g) {
  constexpr std::size_t direction = K == Kind::total ? 0 : K == Kind::in ? 1 : 2;
  VKO_TRY(py::Owned kept, views::kept_degree_pairs(g.degree_pairs_cache[direction], g, [&] {
            return [&](std::size_t i) {
              std::uint64_t count = 0;
              if (K != Kind::in) count += g.inner.out_key_count_at(i);
              if (K != Kind::out) count += g.inner.in_key_count_at(i);
              return count;
            };
          }));
  return py::take(PyList_GetSlice(kept.get(), 0, PY_SSIZE_T_MAX));
}

// True when no live arc dict holds the attribute (a failing lookup counts as
// holding it): each arc then weighs what the store gives it.
bool live_dicts_lack(const PyMultiDiGraph& g, PyObject* name) {
  const auto& dicts = g.edge_py_attrs.values_container();
  constexpr std::size_t kAhead = 8;  // dicts whose memory is fetched early
  const bool exact_str = PyUnicode_CheckExact(name);
  for (std::size_t i = 0; i < dicts.size(); ++i) {
    if (i + kAhead < dicts.size()) __builtin_prefetch(dicts[i + kAhead].second.get());
    PyObject* d = dicts[i].second.get();
    // An empty dict holds nothing; the lookup is skipped only for an exact
    // str name, whose hashing runs no code.
    if (exact_str && PyDict_Size(d) == 0) continue;
    py::Owned hold = py::Owned::borrow(d);
    if (PyDict_GetItemWithError(d, name)) return false;
    if (PyErr_Occurred()) {
      PyErr_Clear();
      return false;
    }
  }
  return true;
}

// Every node's weighted degree of kind K, in node order: the emulated sums
// from the rows, and the per-node reference path where they decline.
template <Kind K>
py::PyResult weighted_pairs(PyMultiDiGraph& g, const WeightName& w) {
  if (!g.inner.edges_may_carry_attrs() && live_dicts_lack(g, w.obj)) return unit_weight_pairs<K>(g);
  const std::size_t n = g.inner.node_count();
  std::vector<bool> declined(n, false);
  std::vector<PySum> out_sums(n), in_sums(n);
  if (K != Kind::in) VKO_CHECK(side_sums(g, true, w, out_sums, declined));
  if (K != Kind::out) VKO_CHECK(side_sums(g, false, w, in_sums, declined));
  VKO_TRY(py::Owned shown, g.cached_node_key_vec());
  py::Owned sum;
  VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(n))));
  const auto& nodes = g.inner.nodes().values_container();
  for (std::size_t i = 0; i < n; ++i) {
    prefetch_item_ahead(shown.get(), i);
    std::optional<PyNumber> value;
    if (!declined[i]) {
      value = result_of(K == Kind::in ? in_sums[i] : out_sums[i]);
      if (K == Kind::total && !py_number_add(*value, result_of(in_sums[i]))) value.reset();
      if (value && !value->is_float && (value->i < INT64_MIN || value->i > INT64_MAX)) value.reset();
    }
    py::Owned d;
    if (value) {
      VKO_TRY(d, number_to_py(*value));
    } else {
      if (!sum) {
        VKO_TRY(sum, builtins_sum());
      }
      VKO_TRY(d, weighted_degree(g, nodes[i].first, K, w, sum.get()));
    }
    PyObject* t = PyTuple_Pack(2, PyTuple_GetItem(shown.get(), static_cast<Py_ssize_t>(i)), d.get());
    if (!t) return py::Error::raised();
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), t);
  }
  return list;
}

template <Kind K>
py::PyResult weighted_pairs_method(py::Self<PyMultiDiGraph> self, py::Args& a) {
  VKO_TRY(WeightName w, weight_arg(a, 0));
  return weighted_pairs<K>(*self, w);
}

py::PyResult weighted_directional_method(py::Self<PyMultiDiGraph> self, py::Args& a) {
  VKO_TRY(WeightName w, weight_arg(a, 0));
  VKO_TRY(bool outgoing, a.get<py::Bool>(1));
  return outgoing ? weighted_pairs<Kind::out>(*self, w) : weighted_pairs<Kind::in>(*self, w);
}

// The bunch is read into a list first, so a one-shot iterator gives every
// item its pair.
template <Kind K>
py::PyResult weighted_subset_method(py::Self<PyMultiDiGraph> self, py::Args& a) {
  const PyMultiDiGraph& g = *self;
  VKO_TRY(WeightName w, weight_arg(a, 1));
  VKO_TRY(py::Owned items, py::take(PySequence_List(a[0].get())));
  VKO_TRY(py::Owned sum, builtins_sum());
  VKO_TRY(py::Owned out, py::take(PyList_New(0)));
  VKO_CHECK(for_each_item(items.get(), [&](PyObject* n) -> py::Status {
    VKO_TRY(auto k, present_key(g, n));
    if (!k) return py::success;
    VKO_TRY(py::Owned d, weighted_degree(g, *k, K, w, sum.get()));
    return append_pair(out.get(), n, std::move(d));
  }));
  return out;
}

// ---------------------------------------------------------------------------
// Size

// size(weight=None): the edge count as a float, or the float sum of every
// edge's weight (1.0 where absent) in edge order.
py::PyResult size_method(py::Self<PyMultiDiGraph> self, py::Args& a) {
  const PyMultiDiGraph& g = *self;
  if (!a.has(0) || a[0].get() == Py_None)
    return py::take(PyFloat_FromDouble(static_cast<double>(g.inner.edge_count())));
  VKO_TRY(WeightName w, weight_arg(a, 0));
  double total = 0.0;
  for (const auto& e : g.inner.edges_ordered_borrowed()) {
    py::Owned value;
    if (PyObject* d = edge_live_dict(g, e.source, e.target, e.key)) {
      py::Owned hold = py::Owned::borrow(d);
      PyObject* found = PyDict_GetItemWithError(d, w.obj);
      if (!found && PyErr_Occurred()) return py::Error::raised();
      if (found) value = py::Owned::borrow(found);
    } else if (auto it = e.attrs->find(w.text); it != e.attrs->end()) {
      VKO_TRY(value, cgse_value_to_py(it->second));
    }
    double x = 1.0;
    if (value) {
      x = PyFloat_AsDouble(value.get());
      if (x == -1.0 && PyErr_Occurred()) return py::Error::raised();
    }
    total += x;
  }
  return py::take(PyFloat_FromDouble(total));
}

// The integer weighted size from the store alone, None when a live dict may
// differ from it or a weight is no stored int.
py::PyResult weighted_size_fast_method(py::Self<PyMultiDiGraph> self, py::Args& a) {
  const PyMultiDiGraph& g = *self;
  VKO_TRY(std::string_view weight, a.get<py::Str>(0));
  if (g.edges_dirty.load()) return py::none();
  auto total = g.inner.weighted_size_int(weight);
  if (!total) return py::none();
  return py::take(PyFloat_FromDouble(static_cast<double>(*total)));
}

}  // namespace

void describe_degree_methods(MultiDiGraphBuilder& c) {
  c.method<&one_degree_method<Kind::in>>("_native_in_degree($self, n)")
      .method<&one_degree_method<Kind::out>>("_native_out_degree($self, n)")
      .method<&degree_pairs_method<Kind::in>>("_native_in_degree_pairs($self)")
      .method<&degree_pairs_method<Kind::out>>("_native_out_degree_pairs($self)")
      .method<&degree_pairs_subset_method<Kind::total>>("_native_degree_pairs_subset($self, nbunch)")
      .method<&degree_pairs_subset_method<Kind::in>>("_native_in_degree_pairs_subset($self, nbunch)")
      .method<&degree_pairs_subset_method<Kind::out>>("_native_out_degree_pairs_subset($self, nbunch)")
      .method<&weighted_pairs_method<Kind::total>>("_native_weighted_degree($self, weight)")
      .method<&weighted_pairs_method<Kind::in>>("_native_weighted_in_degree($self, weight)")
      .method<&weighted_pairs_method<Kind::out>>("_native_weighted_out_degree($self, weight)")
      .method<&weighted_directional_method>("native_weighted_directional_degree($self, weight, outgoing)")
      .method<&weighted_subset_method<Kind::total>>("_native_weighted_degree_subset($self, nbunch, weight)")
      .method<&weighted_subset_method<Kind::in>>("_native_weighted_in_degree_subset($self, nbunch, weight)")
      .method<&weighted_subset_method<Kind::out>>("_native_weighted_out_degree_subset($self, nbunch, weight)")
      .method<&size_method>("size($self, weight=None)", "The number of edges, or the sum of their weights.")
      .method<&weighted_size_fast_method>("_weighted_size_fast($self, weight)");
}

}  // namespace _vko::digraph
