// The weight probes: store scans without the lock, and the probes that also
// look at live edge dicts (which may hold edits the store has not seen).
#include <array>
#include <cmath>
#include <type_traits>

#include "algorithms/rows/weights.hpp"
#include "python/bridge/module_functions.hpp"
#include "python/bridge/graph_ref.hpp"
#include "python/multidigraph/py_multidigraph.hpp"
#include "python/multigraph/py_multigraph.hpp"

namespace _vko::bridge {

namespace {

namespace va = vko_algorithms;
using vko_classes::Graph;
using vko_classes::digraph::DiGraph;

// The magnitude of a signed 64-bit integer, exact for the least one too.
constexpr unsigned __int128 magnitude_of(std::int64_t n) noexcept {
  return n < 0 ? static_cast<unsigned __int128>(-static_cast<__int128>(n)) : static_cast<unsigned __int128>(n);
}

template <class F>
py::PyResult scan(GraphRef& g, F&& probe) {
  return py::boolean(released([&] {
    if (auto* s = g.graph_store()) return probe(*s);
    if (auto* s = g.digraph_store()) return probe(*s);
    if (auto* s = g.multigraph_store()) return probe(*s);
    return probe(*g.multidigraph_store());
  }));
}

}  // namespace

py::PyResult graph_has_negative_edge_weight(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(std::string_view name, a.get<py::Str>(1));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  return scan(g, [&](const auto& s) { return va::has_negative_edge_weight(s, name); });
}

py::PyResult graph_has_nonfinite_edge_weight(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(std::string_view name, a.get<py::Str>(1));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  return scan(g, [&](const auto& s) { return va::has_nonfinite_edge_weight(s, name); });
}

py::PyResult graph_has_nonfinite_edge_weight_multigraph(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(std::string_view name, a.get<py::Str>(1));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (!g.is_multigraph()) return py::none();
  return scan(g, [&](const auto& s) { return va::has_nonfinite_edge_weight(s, name); });
}

py::PyResult graph_has_nonnumeric_edge_weight(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(std::string_view name, a.get<py::Str>(1));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (g.is_multigraph()) return py::none();
  return py::boolean(released([&] {
    if (auto* s = g.graph_store()) return va::has_nonnumeric_edge_weight(*s, name);
    return va::has_nonnumeric_edge_weight(*g.digraph_store(), name);
  }));
}

py::PyResult graph_edge_weights_all_int(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(std::string_view name, a.get<py::Str>(1));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (g.is_multigraph()) return py::none();
  return py::boolean(released([&] {
    if (auto* s = g.graph_store()) return s->edge_weights_all_int(name);
    return g.digraph_store()->edge_weights_all_int(name);
  }));
}

namespace {

// Visits every edge of a simple store with its stored map, its live dict
// (null when none) and the caller's weight object a Graph keeps for it under
// `name` in place of a dict (null when none; the edge then has no live dict,
// and its stored map has exactly the dict's keys); `visit` answers true to
// stop. Answers whether it stopped. Makes no dict.
template <class Visit>
py::Result<bool> any_edge(const GraphRef& g, std::string_view name, Visit&& visit) {
  auto walk = [&](const auto& store, auto name_of) -> py::Result<bool> {
    const auto& entries = store.edge_map().values_container();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      PyObject* column = nullptr;
      PyObject* held = nullptr;
      if (!g.column_weight_at(i, name, &column)) {
        const auto& pair = entries[i].first;
        held = g.live_edge_dict(name_of(pair.first), name_of(pair.second));
        if (!held && PyErr_Occurred()) return py::Error::raised();
      }
      VKO_TRY(bool stop, visit(*vko_runtime::attr_map_address(store.edge_attrs_at(i)), held, column));
      if (stop) return true;
    }
    return false;
  };
  if (auto* s = g.graph_store()) return walk(*s, [s](std::size_t i) { return s->node_name(i); });
  auto* s = g.digraph_store();
  return walk(*s, [s](std::size_t i) { return s->node_key(i); });
}

}  // namespace

py::Result<bool> live_edge_dict_holds(const GraphRef& g, std::string_view name) {
  VKO_TRY(py::Owned key, py::take(PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()))));
  return any_edge(g, name, [&](const vko_runtime::AttrMap&, PyObject* live, PyObject* column) -> py::Result<bool> {
    if (column) return true;
    if (!live) return false;
    const int found = PyDict_Contains(live, key.get());
    if (found < 0) return py::Error::raised();
    return found == 1;
  });
}

py::Result<bool> edge_shows_attr(const GraphRef& g, std::string_view name) {
  VKO_TRY(py::Owned key, py::take(PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()))));
  return any_edge(g, name, [&](const vko_runtime::AttrMap& stored, PyObject* live, PyObject* column) -> py::Result<bool> {
    if (column) return true;
    if (!live) return stored.contains(name);
    const int found = PyDict_Contains(live, key.get());
    if (found < 0) return py::Error::raised();
    return found == 1;
  });
}

py::PyResult graph_has_explicit_nonunit_weight_fast(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(std::string_view name, a.get<py::Str>(1));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (g.is_multigraph()) return py::none();
  VKO_TRY(py::Owned one, py::take(PyLong_FromLong(1)));
  VKO_TRY(py::Owned key, py::take(PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()))));
  VKO_TRY(bool found, any_edge(g, name, [&](const vko_runtime::AttrMap& stored, PyObject* live, PyObject* column) -> py::Result<bool> {
            PyObject* value = column;
            if (!value && !live) {
              auto it = stored.find(name);
              return it != stored.end() && !vko_algorithms::is_unit_weight(it->second);
            }
            if (!value) value = PyDict_GetItemWithError(live, key.get());
            if (!value) {
              if (PyErr_Occurred()) return py::Error::raised();
              return false;
            }
            py::Owned hold = py::Owned::borrow(value);
            PyObject* differs = PyObject_RichCompare(value, one.get(), Py_NE);
            if (!differs) {
              PyErr_Clear();
              return true;
            }
            const int truth = PyObject_IsTrue(differs);
            Py_DECREF(differs);
            if (truth < 0) return py::Error::raised();
            return truth == 1;
          }));
  return py::boolean(found);
}

namespace {

// Flags of the Dijkstra weight check over every edge: its live dict where it
// has one, else its stored value (edges built in batches keep their weights
// in the store only, and those count as much as the mirrored ones). The
// multigraph classes count only NaN and +inf as non-finite (-inf is just
// negative) and report the flags grouped otherwise.
struct DijkstraWeightFlags {
  bool multi = false;
  bool negative = false;
  bool non_finite = false;
  bool other_type = false;
  bool unconvertible = false;
  unsigned __int128 magnitude = 0;  // saturating

  void add(unsigned __int128 v) noexcept {
    const unsigned __int128 cap = ~static_cast<unsigned __int128>(0);
    magnitude = (cap - magnitude < v) ? cap : magnitude + v;
  }
  bool large() const noexcept { return magnitude > (static_cast<unsigned __int128>(1) << 53); }
  std::array<bool, 3> elements() const noexcept {
    if (multi) return {negative, non_finite, large() || other_type || unconvertible};
    return {negative, large() || non_finite || other_type, unconvertible};
  }
  bool done() const noexcept {
    const auto e = elements();
    return e[0] && e[1] && e[2];
  }
  void real(double x) noexcept {
    if (x < 0.0) negative = true;
    if (multi ? (std::isnan(x) || x == HUGE_VAL) : !std::isfinite(x)) non_finite = true;
  }

  void stored(const vko_runtime::RoveVazir& v) noexcept {
    if (const bool* b = v.if_bool()) {
      (void)b;
      add(1);
    } else if (const std::int64_t* i = v.if_int()) {
      if (*i < 0) negative = true;
      add(magnitude_of(*i));
    } else if (const double* f = v.if_float()) {
      real(*f);
    } else {
      // A str or a dict in Python: neither a number nor a bool.
      other_type = true;
      unconvertible = true;
    }
  }

  py::Status live(PyObject* value) {
    const double x = PyFloat_AsDouble(value);
    if (x == -1.0 && PyErr_Occurred()) {
      PyErr_Clear();
      const long n = PyLong_AsLong(value);
      if (n == -1 && PyErr_Occurred()) {
        PyErr_Clear();
        if (!PyBool_Check(value)) unconvertible = true;
      } else if (n < 0) {
        negative = true;
      }
    } else {
      real(x);
    }
    if (Py_IS_TYPE(value, &PyBool_Type)) {
      add(1);
    } else if (Py_IS_TYPE(value, &PyLong_Type)) {
      int overflow = 0;
      const long long small = PyLong_AsLongLongAndOverflow(value, &overflow);
      if (!overflow) {
        add(magnitude_of(small));
      } else {
        // Beyond 64 bits: within the signed 128-bit range it still adds its magnitude.
        VKO_TRY(py::Owned magnitude, py::take(PyNumber_Absolute(value)));
        VKO_TRY(py::Owned bits, py::take(PyObject_CallMethod(magnitude.get(), "bit_length", nullptr)));
        if (PyLong_AsLong(bits.get()) > 127) {
          other_type = true;
        } else {
          VKO_TRY(py::Owned shift, py::take(PyLong_FromLong(64)));
          VKO_TRY(py::Owned high, py::take(PyNumber_Rshift(magnitude.get(), shift.get())));
          const unsigned long long lo = PyLong_AsUnsignedLongLongMask(magnitude.get());
          const unsigned long long hi = PyLong_AsUnsignedLongLong(high.get());
          if (PyErr_Occurred()) return py::Error::raised();
          add((static_cast<unsigned __int128>(hi) << 64) | lo);
        }
      }
    } else if (!Py_IS_TYPE(value, &PyFloat_Type)) {
      other_type = true;
    }
    return py::success;
  }
};

// Flags of the check for a MultiGraph whose fast path wants every node shown
// as an exact str: negative, large (an integer weight that a path of the
// longest length could carry beyond 2^53, or a float that is not finite) and
// not exact (a display or a weight the fast path does not take as it is).
struct ExactStringFlags {
  unsigned __int128 path_bound = 1;
  bool negative = false;
  bool large = false;
  bool not_exact = false;

  bool done() const noexcept { return negative && large && not_exact; }
  void integer(std::int64_t n) noexcept {
    if (n < 0) negative = true;
    const unsigned __int128 m = magnitude_of(n);
    if (m * path_bound > (static_cast<unsigned __int128>(1) << 53)) large = true;
  }
  void real(double x) noexcept {
    if (x < 0.0) negative = true;
    if (!std::isfinite(x)) large = true;
  }

  void stored(const vko_runtime::RoveVazir& v) noexcept {
    if (v.if_bool()) return;
    if (const std::int64_t* i = v.if_int()) return integer(*i);
    if (const double* f = v.if_float()) return real(*f);
    not_exact = true;
  }

  // Attribute names other than exact strs.
  void names(PyObject* dict) noexcept {
    PyObject* name = nullptr;
    PyObject* value = nullptr;
    for (Py_ssize_t pos = 0; !not_exact && PyDict_Next(dict, &pos, &name, &value);)
      if (!PyUnicode_CheckExact(name)) not_exact = true;
  }

  py::Status live(PyObject* value) {
    if (Py_IS_TYPE(value, &PyBool_Type)) return py::success;
    if (Py_IS_TYPE(value, &PyLong_Type)) {
      int overflow = 0;
      const long n = PyLong_AsLongAndOverflow(value, &overflow);
      if (overflow) {
        large = true;
        if (overflow < 0) negative = true;
      } else {
        if (n == -1 && PyErr_Occurred()) return py::Error::raised();
        integer(n);
      }
    } else if (Py_IS_TYPE(value, &PyFloat_Type)) {
      real(PyFloat_AsDouble(value));
    } else {
      not_exact = true;
    }
    return py::success;
  }
};

// Visits every edge of a multigraph: first each live dict of its edge mirror
// in the mirror's order (with an empty stored map), then, when some edges
// have none, the others in the store's order with their stored maps (and a
// null dict); `visit` answers true to stop. Answers whether it stopped.
template <class T, class Visit>
py::Result<bool> any_multi_edge(const T& g, Visit&& visit) {
  bool mirrored = !g.edge_py_attrs.empty();
  // Entries clear_edges left for the next adder belong to no edge.
  if constexpr (requires { g.edge_mirrors_stale; }) mirrored = mirrored && !g.edge_mirrors_stale;
  if (mirrored) {
    // By index: code run by a dict lookup may file more dicts meanwhile.
    const vko_runtime::AttrMap none;
    const auto& entries = g.edge_py_attrs.values_container();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      py::Owned held = entries[i].second;
      VKO_TRY(bool stop, visit(none, held.get()));
      if (stop) return true;
    }
    if (g.edge_py_attrs.size() >= g.inner.edge_count()) return false;
  }
  MirrorCursor cursor(g.edge_py_attrs);
  auto stored = [&](std::string_view first, std::string_view second, std::uint64_t key,
                    const vko_runtime::AttrMap& attrs) -> py::Result<bool> {
    if (mirrored && cursor.find(first, second, key)) return false;
    return visit(attrs, nullptr);
  };
  if constexpr (std::is_same_v<T, digraph::PyMultiDiGraph>) {
    // Pair by pair: what is read here never raises, so any order answers alike.
    for (const auto& [pair, keys] : g.inner.edges().values_container())
      for (const auto& [key, attrs] : keys.values_container()) {
        VKO_TRY(bool stop, stored(pair.source, pair.target, key, attrs));
        if (stop) return true;
      }
  } else {
    // Bucket by bucket, likewise: the store keeps a bucket for live pairs
    // only, keyed by its two slots; the mirror files the byte-smaller name first.
    const auto& store = g.inner.storage();
    for (const auto& [pair, bucket] : store.buckets().values_container()) {
      const auto [lo, hi] = store.pair_ends(pair);
      std::string_view first = *store.slot_name(lo);
      std::string_view second = *store.slot_name(hi);
      if (second < first) std::swap(first, second);
      for (std::size_t i = 0; i < bucket.size(); ++i) {
        VKO_TRY(bool stop, stored(first, second, bucket.key_at(i), bucket.attrs_at(i)));
        if (stop) return true;
      }
    }
  }
  return false;
}

// One edge's weight into `flags`: the caller's weight object a Graph keeps in
// place of the edge's dict (`column`), else the live dict's entry under `key`,
// else the stored value under `name`. Answers whether the scan may stop.
template <class Flags>
py::Result<bool> note_weight(Flags& flags, const vko_runtime::AttrMap& stored, PyObject* live, PyObject* column,
                             std::string_view name, PyObject* key) {
  PyObject* value = column;
  if (!value && !live) {
    auto it = stored.find(name);
    if (it != stored.end()) flags.stored(it->second);
    return flags.done();
  }
  if (!value) {
    if constexpr (requires { flags.names(live); }) flags.names(live);
    value = PyDict_GetItemWithError(live, key);
    if (!value) {
      if (PyErr_Occurred()) return py::Error::raised();
      return flags.done();
    }
  }
  py::Owned held = py::Owned::borrow(value);
  VKO_CHECK(flags.live(held.get()));
  return flags.done();
}

template <class T, class Flags>
py::Status scan_multi_weights(const T& g, Flags& flags, std::string_view name, PyObject* key) {
  VKO_CHECK(any_multi_edge(g, [&](const vko_runtime::AttrMap& stored, PyObject* live) {
    return note_weight(flags, stored, live, nullptr, name, key);
  }));
  return py::success;
}

// Whether every node of the MultiGraph shows as an exact str in every place.
bool shows_exact_strings(const PyMultiGraph& g) {
  if (!g.adj_py_keys.empty()) return false;
  for (std::size_t i = 0; i < g.inner.node_count(); ++i) {
    auto it = g.node_key_map.find(g.inner.node_name(i));
    if (it == g.node_key_map.end() || !PyUnicode_CheckExact(it.value().get())) return false;
  }
  return true;
}

py::PyResult bool_triple(std::array<bool, 3> e) {
  return py::take(PyTuple_Pack(3, e[0] ? Py_True : Py_False, e[1] ? Py_True : Py_False, e[2] ? Py_True : Py_False));
}

}  // namespace

py::PyResult check_dijkstra_edge_weights_fast(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(std::string_view name, a.get<py::Str>(1));
  VKO_TRY(bool exact, a.get_or<py::Bool>(2, false));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(py::Owned key, py::take(PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()))));
  DijkstraWeightFlags flags{.multi = g.is_multigraph()};
  if (g.kind() == GraphClassKind::MultiGraph) {
    const auto& mg = py::value_of<PyMultiGraph>(g.object());
    if (exact) {
      ExactStringFlags strict;
      strict.not_exact = !shows_exact_strings(mg);
      const std::size_t n = mg.inner.node_count();
      strict.path_bound = n > 1 ? n - 1 : 1;
      VKO_CHECK(scan_multi_weights(mg, strict, name, key.get()));
      return bool_triple({strict.negative, strict.large, strict.not_exact});
    }
    VKO_CHECK(scan_multi_weights(mg, flags, name, key.get()));
  } else if (g.kind() == GraphClassKind::MultiDiGraph) {
    VKO_CHECK(scan_multi_weights(py::value_of<digraph::PyMultiDiGraph>(g.object()), flags, name, key.get()));
  } else {
    VKO_CHECK(any_edge(g, name, [&](const vko_runtime::AttrMap& stored, PyObject* live, PyObject* column) {
      return note_weight(flags, stored, live, column, name, key.get());
    }));
  }
  return bool_triple(flags.elements());
}

py::PyResult dijkstra_weight_cache_token(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  bool dirty = false;
  {
    VKO_TRY(GraphRef g, extract_graph(obj.get()));
    if (g.is_multigraph()) return py::none();
    dirty = g.edges_dirty();
  }
  VKO_TRY(py::Owned nodes, py::take(PyObject_GetAttrString(obj.get(), "nodes_seq")));
  VKO_TRY(py::Owned edges, py::take(PyObject_GetAttrString(obj.get(), "edges_seq")));
  return py::take(PyTuple_Pack(3, nodes.get(), edges.get(), dirty ? Py_True : Py_False));
}

py::PyResult graph_has_none_edge_attr_key(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (g.is_multigraph()) return py::none();
  VKO_TRY(bool found, any_edge(g, {}, [&](const vko_runtime::AttrMap&, PyObject* live, PyObject*) -> py::Result<bool> {
            if (!live) return false;
            const int has = PyDict_Contains(live, Py_None);
            if (has < 0) return py::Error::raised();
            return has == 1;
          }));
  return py::boolean(found);
}

py::PyResult graph_has_edge_attr(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(std::string_view name, a.get<py::Str>(1));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (g.is_multigraph()) return py::none();
  VKO_TRY(bool stored, any_edge(g, name, [&](const vko_runtime::AttrMap& m, PyObject*, PyObject*) -> py::Result<bool> {
            return m.find(name) != m.end();
          }));
  if (stored) return py::boolean(true);
  VKO_TRY(py::Owned key, py::take(PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()))));
  VKO_TRY(bool live, any_edge(g, name, [&](const vko_runtime::AttrMap&, PyObject* d, PyObject*) -> py::Result<bool> {
            if (!d) return false;
            const int has = PyDict_Contains(d, key.get());
            if (has < 0) return py::Error::raised();
            return has == 1;
          }));
  return py::boolean(live);
}

py::PyResult graph_has_any_edge_attrs(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (g.is_multigraph()) return py::none();
  VKO_TRY(bool stored, any_edge(g, {}, [](const vko_runtime::AttrMap& m, PyObject*, PyObject*) -> py::Result<bool> { return !m.empty(); }));
  if (stored) return py::boolean(true);
  VKO_TRY(bool live, any_edge(g, {}, [](const vko_runtime::AttrMap&, PyObject* d, PyObject*) -> py::Result<bool> {
            return d && PyDict_Size(d) > 0;
          }));
  return py::boolean(live);
}

py::PyResult graph_has_any_attrs(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (g.is_multigraph()) return py::none();
  const std::size_t n = g.node_count();
  auto node_name = [&](std::size_t i) {
    if (auto* s = g.graph_store()) return s->node_name(i);
    return g.digraph_store()->node_key(i);
  };
  auto node_map_of = [&](std::size_t i) -> const vko_runtime::AttrMap& {
    if (auto* s = g.graph_store()) return s->node_map().values_container()[i].second;
    return g.digraph_store()->node_map().values_container()[i].second;
  };
  for (std::size_t i = 0; i < n; ++i)
    if (!node_map_of(i).empty()) return py::boolean(true);
  VKO_TRY(bool stored, any_edge(g, {}, [](const vko_runtime::AttrMap& m, PyObject*, PyObject*) -> py::Result<bool> { return !m.empty(); }));
  if (stored) return py::boolean(true);
  for (std::size_t i = 0; i < n; ++i) {
    PyObject* d = g.live_node_dict(node_name(i));
    if (d && PyDict_Size(d) > 0) return py::boolean(true);
  }
  VKO_TRY(bool live, any_edge(g, {}, [](const vko_runtime::AttrMap&, PyObject* d, PyObject*) -> py::Result<bool> {
            return d && PyDict_Size(d) > 0;
          }));
  return py::boolean(live);
}

namespace {

// is_weighted / is_negatively_weighted: a Graph's store or a MultiGraph's projection.
template <bool (*Probe)(const Graph&, std::string_view)>
py::PyResult undirected_probe(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(std::string_view name, a.get_or<py::Str>(1, "weight"));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (g.is_directed()) return directed_not_implemented();
  VKO_TRY(UndirectedRows rows, g.undirected());
  return py::boolean(released([&] { return Probe(*rows, name); }));
}

}  // namespace

// The template instances the module table names.
py::PyResult is_weighted(py::Args& a) { return undirected_probe<&vko_algorithms::is_weighted>(a); }
py::PyResult is_negatively_weighted(py::Args& a) { return undirected_probe<&vko_algorithms::is_negatively_weighted>(a); }

}  // namespace _vko::bridge
