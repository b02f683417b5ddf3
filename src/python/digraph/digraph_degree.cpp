// DiGraph: weighted degrees and size.
//
// A weighted degree is defined by the exact path: per node and direction the
// interpreter's sum() over the edge weights in row order (a missing weight
// counts as 1), out + in when both directions are asked for. The store
// kernels reproduce that arithmetic without Python objects (py_sum.hpp) while
// the store matches the live dicts, and refuse (None) where they cannot be
// sure; the chained methods then take the exact path.
#include <cmath>
#include <optional>
#include <vector>

#include "python/binding/binding.hpp"
#include "python/classes/nbunch.hpp"
#include "python/classes/weights.hpp"
#include "python/lib/node_key.hpp"
#include "python/digraph/py_digraph.hpp"
#include "python/lib/conversions.hpp"

namespace _vko::digraph {

namespace {

using py::Borrow;

// Which stored weights a kernel takes.
enum class Kinds { ints, floats, both };

// The map key is the ordered pair (source, target), so callers walking a predecessor row must swap
// the indices. The result points into the store's edge map, is null when there is no such arc, and
// must not be kept across a change to that map.
const vko_runtime::AttrMap* arc_attrs(const PyDiGraph& g, std::size_t s, std::size_t t) {
  const auto& edges = g.inner.edge_map();
  auto it = edges.find(vko_classes::IndexPair(static_cast<vko_classes::NodeIndex>(s),
                                              static_cast<vko_classes::NodeIndex>(t)));
  return it == edges.end() ? nullptr : &it->second.get();
}

// `present` matters only to the float kernel: a missing weight counts as the integer 1, so a row
// that has one is not purely float and is refused there. The mixed kernel takes such a row.
bool kind_taken(const Weight& w, Kinds kinds, bool present) {
  if (w.kind == Weight::Kind::Other) return false;
  if (kinds == Kinds::ints) return w.kind == Weight::Kind::Int;
  if (kinds == Kinds::floats) return present && w.kind == Weight::Kind::Float;
  return true;
}

// One direction's sum for node i; nothing when the kernel refuses.
std::optional<PyNumber> group_sum(const PyDiGraph& g, std::size_t i, bool out, std::string_view name, Kinds kinds) {
  PySum sum;
  const auto& row = out ? g.inner.succ_rows()[i] : g.inner.pred_rows()[i];
  for (auto j : row) {
    // In a predecessor row, j is the source and i the target, hence the swapped arguments.
    const vko_runtime::AttrMap* attrs = out ? arc_attrs(g, i, j) : arc_attrs(g, j, i);
    const bool present = attrs && attrs->find(name) != attrs->end();
    const Weight w = attrs ? stored_weight(*attrs, name) : Weight{};
    // One unsuitable weight drops the whole answer, not just this node, because store_values
    // passes the refusal straight up.
    if (!kind_taken(w, kinds, present) || !add_weight(sum, w)) return std::nullopt;
  }
  return result_of(sum);
}

// The store kernel: every node's value, or nothing (refused).
// `nodes`: the node indices to answer for, or null for every node in order.
py::Result<std::optional<py::Owned>> store_values(const PyDiGraph& g, std::string_view name, bool inc_out,
                                                  bool inc_in, Kinds kinds,
                                                  const std::vector<std::size_t>* nodes = nullptr) {
  using Out = std::optional<py::Owned>;
  // A set flag means the store cannot be relied on to match the live dicts, so every kind refuses
  // here before reading any weight.
  if (g.edges_dirty.load()) return Out();
  const std::size_t n = nodes ? nodes->size() : g.inner.node_count();
  // Results stay in C++ until the last node is accepted, so a late refusal has created no Python
  // objects to discard.
  std::vector<PyNumber> values(n);
  for (std::size_t at = 0; at < n; ++at) {
    const std::size_t i = nodes ? (*nodes)[at] : at;
    PyNumber v;
    if (inc_out) {
      auto o = group_sum(g, i, true, name, kinds);
      if (!o) return Out();
      v = *o;
    }
    if (inc_in) {
      auto in = group_sum(g, i, false, name, kinds);
      if (!in) return Out();
      if (inc_out) {
        // The two directions are summed apart and then joined, as the exact path does. Folding
        // them into one run could round differently: with plain left-to-right addition, 0.1 + (0.2
        // + 0.3) is 0.6, but (0.1 + 0.2) + 0.3 is 0.6000000000000001.
        if (!py_number_add(v, *in)) return Out();
      } else {
        v = *in;
      }
    }
    // Integer results must fit 64 bits. An out sum of 2^63 - 1 plus an in sum of 1 is refused, and
    // chain() then reaches the exact path, where Python integers have no such limit.
    if (!v.is_float && (v.i < INT64_MIN || v.i > INT64_MAX)) return Out();
    values[at] = v;
  }
  VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(n))));
  for (std::size_t i = 0; i < n; ++i) {
    VKO_TRY(py::Owned x, number_to_py(values[i]));
    // PyList_SetItem takes over the reference, hence release(). If a conversion fails midway, the
    // partly filled list is dropped with its remaining slots still null, which list deallocation
    // allows.
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), x.release());
  }
  return Out(std::move(list));
}

// The weight of u->v as Python sees it; `one` for a missing weight.
py::PyResult python_weight(PyDiGraph& g, std::size_t s, std::size_t t, PyObject* name_obj, std::string_view name,
                           PyObject* one) {
  // The live dicts are keyed by node names and the store by indices, so both forms are needed
  // here.
  const std::string_view u = g.inner.node_key(s);
  const std::string_view v = g.inner.node_key(t);
  if (!g.edge_py_attrs.empty()) {
    auto it = g.edge_py_attrs.find(NamePairView(u, v));
    if (it != g.edge_py_attrs.end()) {
      // Holding a reference keeps the dict alive during the lookup, since comparing keys can run
      // Python code.
      py::Owned d = it->second;
      PyObject* x = PyDict_GetItemWithError(d.get(), name_obj);
      if (x) return py::Owned::borrow(x);
      PyErr_Clear();
      // A live dict settles the matter: if it lacks the key the weight is 1, and the store is not
      // asked even if it holds a value under that name.
      return py::Owned::borrow(one);
    }
  }
  const vko_runtime::AttrMap* attrs = arc_attrs(g, s, t);
  if (attrs) {
    auto it = attrs->find(name);
    if (it != attrs->end()) return cgse_value_to_py(it->second);
  }
  return py::Owned::borrow(one);
}

// The exact path: builtins.sum over Python lists of weights.
py::PyResult exact_values(PyDiGraph& g, std::string_view name, bool inc_out, bool inc_in,
                          const std::vector<std::size_t>* nodes = nullptr) {
  VKO_TRY(py::Owned one, py::take(PyLong_FromLong(1)));
  VKO_TRY(py::Owned builtins, py::take(PyImport_ImportModule("builtins")));
  // Using the interpreter's own sum makes the rounding that of the running Python version, which
  // is the result the kernels have to match.
  VKO_TRY(py::Owned sum, py::take(PyObject_GetAttrString(builtins.get(), "sum")));
  VKO_TRY(py::Owned name_obj, py::take(PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()))));
  const std::size_t n = nodes ? nodes->size() : g.inner.node_count();
  VKO_TRY(py::Owned out, py::take(PyList_New(static_cast<Py_ssize_t>(n))));
  auto group = [&](std::size_t i, bool succ) -> py::PyResult {
    // The row is copied because adding arbitrary weight objects can run Python code, and that must
    // not disturb the row being walked.
    const std::vector<vko_classes::NodeIndex> row = (succ ? g.inner.succ_rows() : g.inner.pred_rows())[i].to_vector();
    VKO_TRY(py::Owned list, py::take(PyList_New(0)));
    for (auto j : row) {
      VKO_TRY(py::Owned w, succ ? python_weight(g, i, j, name_obj.get(), name, one.get())
                                : python_weight(g, j, i, name_obj.get(), name, one.get()));
      VKO_CHECK(py::check(PyList_Append(list.get(), w.get())));
    }
    // The sum of an empty list is the integer 0, so a node without arcs in this direction yields 0
    // and not 0.0.
    return py::take(PyObject_CallFunctionObjArgs(sum.get(), list.get(), nullptr));
  };
  for (std::size_t at = 0; at < n; ++at) {
    const std::size_t i = nodes ? (*nodes)[at] : at;
    py::Owned v;
    if (inc_out) {
      VKO_TRY(v, group(i, true));
    }
    if (inc_in) {
      VKO_TRY(py::Owned in, group(i, false));
      if (inc_out) {
        VKO_TRY(v, py::take(PyNumber_Add(v.get(), in.get())));
      } else {
        v = std::move(in);
      }
    }
    // With neither direction asked for, v would still be null, so the integer 0 fills the slot.
    if (!inc_out && !inc_in) {
      VKO_TRY(v, py::take(PyLong_FromLong(0)));
    }
    PyList_SetItem(out.get(), static_cast<Py_ssize_t>(at), v.release());
  }
  return out;
}

// Tries the narrowest kernel first and falls through on refusal only; a Python error ends the
// chain at once. Weights 2 and 3 are answered by the int kernel, 0.5 and 1.5 by the float kernel,
// 2 and 0.5 together by the mixed one, and a weight of kind Other by exact_values.
py::PyResult chain(PyDiGraph& g, std::string_view name, bool inc_out, bool inc_in) {
  for (Kinds k : {Kinds::ints, Kinds::floats, Kinds::both}) {
    VKO_TRY(auto values, store_values(g, name, inc_out, inc_in, k));
    if (values) return std::move(*values);
  }
  return exact_values(g, name, inc_out, inc_in);
}

// `name` is a view that does not own its text, so a Flags value must not outlive the call whose
// argument it came from.
struct Flags {
  std::string_view name;
  bool inc_out = false;
  bool inc_in = false;
};

py::Result<Flags> flags_of(py::Args& a) {
  Flags f;
  VKO_TRY(f.name, a.get<py::Str>(0));
  VKO_TRY(f.inc_out, a.get<py::Bool>(1));
  VKO_TRY(f.inc_in, a.get<py::Bool>(2));
  return f;
}

// Exposes a single kernel without fallback: None means refused, and the caller decides what to try
// next.
template <Kinds K>
py::PyResult store_values_method(py::Self<PyDiGraph> self, py::Args& a) {
  VKO_TRY(Flags f, flags_of(a));
  VKO_TRY(auto values, store_values(*self, f.name, f.inc_out, f.inc_in, K));
  if (!values) return py::none();
  return std::move(*values);
}

py::PyResult exact_values_method(py::Self<PyDiGraph> self, py::Args& a) {
  VKO_TRY(Flags f, flags_of(a));
  return exact_values(*self, f.name, f.inc_out, f.inc_in);
}

// The directions are template parameters, so each registered method takes only the weight name.
template <bool Out, bool In>
py::PyResult chain_method(py::Self<PyDiGraph> self, py::Args& a) {
  VKO_TRY(std::string_view name, a.get<py::Str>(0));
  return chain(*self, name, Out, In);
}

py::PyResult weighted_degree_pairs_method(py::Self<PyDiGraph> self, py::Args& a) {
  VKO_TRY(std::string_view name, a.get<py::Str>(0));
  VKO_TRY(py::Owned values, chain(*self, name, true, true));
  // Values and keys are paired by position, so the cached key tuple has to be in node index order,
  // the order in which chain() answers.
  VKO_TRY(py::Owned keys, self->cached_node_key_vec());
  const Py_ssize_t n = PyList_Size(values.get());
  VKO_TRY(py::Owned list, py::take(PyList_New(n)));
  for (Py_ssize_t i = 0; i < n; ++i) {
    // PyTuple_Pack takes its own references, so the borrowed items from both containers can be
    // passed directly.
    PyObject* t = PyTuple_Pack(2, PyTuple_GetItem(keys.get(), i), PyList_GetItem(values.get(), i));
    if (!t) return py::Error::raised();
    PyList_SetItem(list.get(), i, t);
  }
  return list;
}

// Weighted degrees of the nodes an nbunch names (repeats kept), as
// (item, value) pairs: the int kernel, the float kernel, then the exact path.
template <bool Out, bool In>
py::PyResult weighted_subset_method(py::Self<PyDiGraph> self, py::Args& a) {
  PyDiGraph& g = *self;
  VKO_TRY(py::Borrowed nbunch, a.get<py::Object>(0));
  VKO_TRY(std::string_view name, a.get<py::Str>(1));
  // `items` and `nodes` grow together, one entry each per accepted element. That keeps position i
  // of the computed values matched to items[i], repeats included.
  std::vector<py::Owned> items;
  std::vector<std::size_t> nodes;
  VKO_CHECK(walk_nbunch(
      nbunch.get(), g.inner.node_count(), false,
      [&](PyObject* x) -> py::Result<std::optional<std::size_t>> {
        // No key means a Python exception is pending, which is passed on as an error and kept
        // distinct from an empty index.
        std::optional<std::string> k = node_key_to_string(x);
        if (!k) return py::Error::raised();
        return g.inner.node_index(*k);
      },
      [&](PyObject* x, std::size_t i) -> py::Status {
        // The caller's own object is kept for the result pair, with a reference, since an iterator
        // may hand out objects that nothing else holds.
        items.push_back(py::Owned::borrow(x));
        nodes.push_back(i);
        return py::success;
      }));
  py::Owned values;
  // The mixed kernel is not in this list, so a subset whose weights include both 2 and 0.5 goes on
  // to exact_values.
  for (Kinds k : {Kinds::ints, Kinds::floats}) {
    VKO_TRY(auto got, store_values(g, name, Out, In, k, &nodes));
    if (got) {
      values = std::move(*got);
      break;
    }
  }
  if (!values) {
    VKO_TRY(values, exact_values(g, name, Out, In, &nodes));
  }
  VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(items.size()))));
  for (std::size_t i = 0; i < items.size(); ++i) {
    PyObject* t = PyTuple_Pack(2, items[i].get(), PyList_GetItem(values.get(), static_cast<Py_ssize_t>(i)));
    if (!t) return py::Error::raised();
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), t);
  }
  return list;
}

// ---------------------------------------------------------------------------
// Size

py::PyResult size_method(py::Self<PyDiGraph> self, py::Args& a) {
  PyDiGraph& g = *self;
  // The unweighted size is also returned as a float: three edges give 3.0.
  if (!a.has(0)) return py::take(PyFloat_FromDouble(static_cast<double>(g.inner.edge_count())));
  VKO_TRY(std::string_view name, a.get<py::Str>(0));
  VKO_TRY(py::Owned name_obj, py::take(PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()))));
  // Plain double addition over the successor rows, so each arc counts once and rounding happens at
  // every step: three weights of 0.1 give 0.30000000000000004.
  double total = 0.0;
  const auto& rows = g.inner.succ_rows();
  for (std::size_t s = 0; s < rows.size(); ++s) {
    for (auto t : rows[s]) {
      double w = 1.0;
      PyObject* live = nullptr;
      if (!g.edge_py_attrs.empty()) {
        auto it = g.edge_py_attrs.find(NamePairView(g.inner.node_key(s), g.inner.node_key(t)));
        if (it != g.edge_py_attrs.end()) live = it->second.get();
      }
      // As in python_weight, a live dict takes precedence over the store, and one without the key
      // leaves w at 1.0.
      if (live) {
        py::Owned d = py::Owned::borrow(live);
        PyObject* x = PyDict_GetItemWithError(d.get(), name_obj.get());
        if (x) {
          // The value needs its own reference because PyFloat_AsDouble may call the object's
          // __float__, which can run code that removes it from the dict.
          py::Owned hold = py::Owned::borrow(x);
          w = PyFloat_AsDouble(hold.get());
          // -1.0 is both a valid weight and the error mark, so only a pending exception tells them
          // apart.
          if (w == -1.0 && PyErr_Occurred()) return py::Error::raised();
        } else {
          PyErr_Clear();
        }
      } else if (const vko_runtime::AttrMap* attrs = arc_attrs(g, s, t)) {
        auto it = attrs->find(name);
        if (it != attrs->end()) {
          VKO_TRY(py::Owned x, cgse_value_to_py(it->second));
          w = PyFloat_AsDouble(x.get());
          if (w == -1.0 && PyErr_Occurred()) return py::Error::raised();
        }
      }
      total += w;
    }
  }
  return py::take(PyFloat_FromDouble(total));
}

py::PyResult weighted_size_fast_method(py::Self<PyDiGraph> self, py::Args& a) {
  PyDiGraph& g = *self;
  VKO_TRY(std::string_view name, a.get<py::Str>(0));
  if (g.edges_dirty.load()) return py::none();
  PySum::Int total = 0;
  // The map's iteration order does not matter because integer addition gives the same total in any
  // order; this is why the first non-integer weight makes the method return None.
  for (const auto& entry : g.inner.edge_map()) {
    const Weight w = stored_weight(entry.second.get(), name);
    if (w.kind != Weight::Kind::Int) return py::none();
    if (__builtin_add_overflow(total, w.i, &total)) return py::none();
  }
  // Rounding happens once, at the end. Weights 2^53, 1 and 1 give 2^53 + 2, whereas doubles added
  // one at a time would stay at 2^53.
  return py::take(PyFloat_FromDouble(static_cast<double>(total)));
}

// An accumulator of the two-level float size: exact integer mode until the
// first float, then a compensated pair (hi, lo). Every step it cannot take
// exactly leaves it refused.
class SizeSum {
 public:
  // Once false this stays false, and the totals then mean nothing, so check it before reading
  // them.
  bool ok() const { return ok_; }
  bool is_float() const { return float_mode_; }
  // Valid only in integer mode: after the switch to floats total_ is no longer updated.
  PySum::Int int_total() const { return total_; }
  double float_total() const { return hi_ + lo_; }

  // Adding 2, 0.5 and 3 keeps total_ at 2, then moves it to hi_ as 2.0 and steps to 2.5, and
  // finally converts 3 to reach 5.5.
  void add_int(PySum::Int v) {
    if (!ok_) return;
    if (!float_mode_) {
      // On overflow the builtin still stores a wrapped value in total_, so the accumulator has to
      // be marked refused.
      if (__builtin_add_overflow(total_, v, &total_)) ok_ = false;
      return;
    }
    if (!PySum::exact_as_float(v)) {
      ok_ = false;
      return;
    }
    step(static_cast<double>(v));
  }

  void add_float(double x) {
    if (!ok_) return;
    if (!float_mode_) {
      // The integers gathered so far become the starting double, so a total that a double cannot
      // hold exactly is refused instead of rounded.
      if (!PySum::exact_as_float(total_)) {
        ok_ = false;
        return;
      }
      hi_ = static_cast<double>(total_);
      lo_ = 0.0;
      float_mode_ = true;
    }
    step(x);
  }

  void add(const PyNumber& n) {
    if (n.is_float)
      add_float(n.f);
    else
      add_int(n.i);
  }

 private:
  // Compensated addition: hi_ is the rounded sum and lo_ collects what rounding lost. For 1e16, 1,
  // -1e16, the 1 vanishes from hi_ but lands in lo_; hi_ ends at 0 and the total is 1.0, where
  // plain addition gives 0.
  void step(double x) {
    const double t = hi_ + x;
    if (!std::isfinite(t)) {
      // With an infinite sum the error term would be inf - inf, a NaN, so lo_ is cleared to keep
      // the infinity in hi_ intact.
      lo_ = 0.0;
    } else if (std::fabs(hi_) >= std::fabs(x)) {
      // The lost part is recovered by subtracting from the larger operand; the other branch swaps
      // the roles when x is larger in magnitude.
      lo_ += (hi_ - t) + x;
    } else {
      lo_ += (x - t) + hi_;
    }
    // Assigned last because the error terms above need the old hi_.
    hi_ = t;
  }

  PySum::Int total_ = 0;
  double hi_ = 0.0;
  double lo_ = 0.0;
  bool float_mode_ = false;
  bool ok_ = true;
};

// One node's successor or predecessor group in its own accumulator.
std::optional<PyNumber> size_group(const PyDiGraph& g, std::size_t i, bool out, std::string_view name) {
  // A fresh accumulator per group means its compensation is folded into the group's result and
  // does not carry over to the next group.
  SizeSum sum;
  const auto& row = out ? g.inner.succ_rows()[i] : g.inner.pred_rows()[i];
  for (auto j : row) {
    const vko_runtime::AttrMap* attrs = out ? arc_attrs(g, i, j) : arc_attrs(g, j, i);
    const Weight w = attrs ? stored_weight(*attrs, name) : Weight{};
    if (w.kind == Weight::Kind::Other) return std::nullopt;
    if (w.kind == Weight::Kind::Float)
      sum.add_float(w.f);
    else
      sum.add_int(w.i);
    if (!sum.ok()) return std::nullopt;
  }
  PyNumber n;
  n.is_float = sum.is_float();
  if (n.is_float)
    n.f = sum.float_total();
  else
    n.i = sum.int_total();
  return n;
}

// Half the sum over nodes of (successor group + predecessor group), each arc
// read from both of its rows; None where the store cannot answer exactly.
py::PyResult weighted_size_fast_float_method(py::Self<PyDiGraph> self, py::Args& a) {
  PyDiGraph& g = *self;
  VKO_TRY(std::string_view name, a.get<py::Str>(0));
  if (g.edges_dirty.load()) return py::none();
  // Second level: each node's out and in groups are added first, and that sum enters here as one
  // number. For arcs A to B of 0.5 and B to C of 2, the nodes give 0.5, 2.5 and 2, so the total is
  // 5.0 and the result 2.5.
  SizeSum outer;
  for (std::size_t i = 0; i < g.inner.node_count(); ++i) {
    std::optional<PyNumber> node = size_group(g, i, true, name);
    if (!node) return py::none();
    std::optional<PyNumber> in = size_group(g, i, false, name);
    if (!in || !py_number_add(*node, *in)) return py::none();
    outer.add(*node);
    if (!outer.ok()) return py::none();
  }
  double total = 0.0;
  if (outer.is_float()) {
    total = outer.float_total();
  } else {
    // An all-integer total gets no rounding either; if a double cannot hold it exactly the answer
    // is None.
    if (!PySum::exact_as_float(outer.int_total())) return py::none();
    total = static_cast<double>(outer.int_total());
  }
  // Each arc was counted at its source and again at its target, hence the half.
  return py::take(PyFloat_FromDouble(total * 0.5));
}

void describe_degree_methods(py::ClassBuilder<PyDiGraph>& c) {
  c.method<&exact_values_method>("weighted_degree_exact_values($self, weight, inc_out, inc_in)")
      .method<&store_values_method<Kinds::ints>>("weighted_degree_int_store_values($self, weight, inc_out, inc_in)")
      .method<&store_values_method<Kinds::floats>>(
          "weighted_degree_float_store_values($self, weight, inc_out, inc_in)")
      .method<&store_values_method<Kinds::both>>(
          "weighted_degree_mixed_store_values($self, weight, inc_out, inc_in)")
      .method<&chain_method<true, true>>("_native_weighted_degree_values($self, weight)")
      .method<&chain_method<false, true>>("_native_weighted_in_degree_values($self, weight)")
      .method<&chain_method<true, false>>("_native_weighted_out_degree_values($self, weight)")
      .method<&weighted_degree_pairs_method>("_native_weighted_degree($self, weight)")
      .method<&weighted_subset_method<true, true>>("_native_weighted_degree_subset($self, nbunch, weight)")
      .method<&weighted_subset_method<false, true>>("_native_weighted_in_degree_subset($self, nbunch, weight)")
      .method<&weighted_subset_method<true, false>>("_native_weighted_out_degree_subset($self, nbunch, weight)")
      .method<&size_method>("size($self, weight=None)", "The number of edges, or the sum of their weights.")
      .method<&weighted_size_fast_method>("_weighted_size_fast($self, weight)")
      .method<&weighted_size_fast_float_method>("_weighted_size_fast_float($self, weight)");
}

// The constant exists for its initializer, which hands the describe function over during static
// initialization, before any explicit call into this code.
const bool registered_digraph_degree = add_digraph_methods(&describe_degree_methods);

}  // namespace

}  // namespace _vko::digraph
