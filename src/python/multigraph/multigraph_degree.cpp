// MultiGraph: weighted degrees and weighted size. A node's weighted degree is
// what the interpreter's sum gives over its edges' weights (1 where absent)
// in row order and key order, plus a second sum over its self-loops; the sum
// is emulated natively while the values allow, else builtins.sum runs.
#include <string>
#include <string_view>
#include <vector>

#include "python/classes/iterate.hpp"
#include "python/classes/nbunch.hpp"
#include "python/classes/weights.hpp"
#include "python/multigraph/py_multigraph.hpp"

namespace _vko {

namespace {

// The weight's name in the two forms the lookups need: the object for live dicts, the text for
// stored maps. Neither member owns anything, so a WeightName must not outlive the argument it was
// taken from.
struct WeightName {
  PyObject* obj;          // the str argument
  std::string_view text;  // its UTF-8 text
};

// The live dict of an edge (borrowed), null when it has none.
PyObject* live_dict(const PyMultiGraph& g, std::string_view u, std::string_view v, std::uint64_t k) {
  // With no live dicts at all, this saves building a lookup key per edge.
  if (g.edge_py_attrs.empty()) return nullptr;
  auto it = g.edge_py_attrs.find(PyMultiGraph::edge_key(u, v, k));
  return it == g.edge_py_attrs.end() ? nullptr : it->second.get();
}

// The weight of one edge for the emulated sum.
Weight fast_reading(const PyMultiGraph& g, std::string_view u, std::string_view v, std::uint64_t k,
                    const WeightName& w) {
  // A live dict settles the reading alone: if it lacks the name, the weight counts as absent and
  // the stored map is not asked.
  if (PyObject* d = live_dict(g, u, v, k)) {
    PyObject* value = PyDict_GetItemWithError(d, w.obj);
    // A lookup that raises counts as a missing weight. The exception has to be cleared, or it
    // would still be set when later Python calls run.
    if (!value && PyErr_Occurred()) PyErr_Clear();
    return live_weight(value);
  }
  const vko_runtime::AttrMap* stored = g.inner.edge_attrs(u, v, k);
  return stored ? stored_weight(*stored, w.text) : Weight{};
}

// The weight of one edge as Python sees it (the int 1 where absent).
py::PyResult py_reading(const PyMultiGraph& g, std::string_view u, std::string_view v, std::uint64_t k,
                        const WeightName& w) {
  // Stays empty until a weight is found; an empty value at the end becomes the int 1.
  py::Owned value;
  if (PyObject* d = live_dict(g, u, v, k)) {
    PyObject* found = PyDict_GetItemWithError(d, w.obj);
    if (!found && PyErr_Occurred()) PyErr_Clear();
    if (found) value = py::Owned::borrow(found);
  } else {
    VKO_TRY(value, g.edge_attr_py_value(u, v, k, w.text));
  }
  if (value) return value;
  return py::take(PyLong_FromLong(1));
}

// The emulated degree; nothing when the values leave it to the interpreter.
std::optional<PyNumber> fast_degree(const PyMultiGraph& g, std::string_view u,
                                    const std::vector<std::string_view>& nbrs, const WeightName& w) {
  // Self-loops go into both sums: the second one is added as a whole at the end, as python_degree
  // does, because float results depend on the order of addition. With an edge of weight 2 and a
  // self-loop of weight 3, main is 5, loop is 3 and the degree is 8.
  PySum main;
  PySum loop;
  bool has_loop = false;
  for (std::string_view v : nbrs) {
    for (std::uint64_t k : g.inner.edge_keys_vec(u, v)) {
      const Weight x = fast_reading(g, u, v, k, w);
      if (!add_weight(main, x)) return std::nullopt;
      if (v == u) {
        has_loop = true;
        if (!add_weight(loop, x)) return std::nullopt;
      }
    }
  }
  PyNumber total = result_of(main);
  // The second sum is added just for nodes with a self-loop, matching the early return in
  // python_degree.
  if (has_loop && !py_number_add(total, result_of(loop))) return std::nullopt;
  return total;
}

// The interpreter's version of fast_degree, walking the same row in the same order so that both
// agree. The weights are gathered into lists before sum is called, so a weight's own addition runs
// after the row has been read. Whatever sum raises, such as a TypeError for a str weight, goes to
// the caller.
py::PyResult python_degree(const PyMultiGraph& g, std::string_view u, const std::vector<std::string_view>& nbrs,
                           const WeightName& w, PyObject* sum) {
  VKO_TRY(py::Owned values, py::take(PyList_New(0)));
  VKO_TRY(py::Owned loops, py::take(PyList_New(0)));
  for (std::string_view v : nbrs) {
    for (std::uint64_t k : g.inner.edge_keys_vec(u, v)) {
      VKO_TRY(py::Owned x, py_reading(g, u, v, k, w));
      VKO_CHECK(py::check(PyList_Append(values.get(), x.get())));
      if (v == u) VKO_CHECK(py::check(PyList_Append(loops.get(), x.get())));
    }
  }
  VKO_TRY(py::Owned total, py::take(PyObject_CallFunctionObjArgs(sum, values.get(), nullptr)));
  // Without self-loops the total is returned untouched: sum of an empty list is the int 0, and
  // adding that would ask the total's type for one more addition.
  if (PyList_Size(loops.get()) == 0) return total;
  VKO_TRY(py::Owned second, py::take(PyObject_CallFunctionObjArgs(sum, loops.get(), nullptr)));
  return py::take(PyNumber_Add(total.get(), second.get()));
}

// Tries the native sum first and runs python_degree over the same row when that declines. A node
// without a row gets an empty one and so the degree 0.
py::PyResult node_degree(const PyMultiGraph& g, std::string_view u, const WeightName& w, PyObject* sum) {
  auto nbrs = g.inner.neighbors(u);
  const std::vector<std::string_view> row = nbrs ? std::move(*nbrs) : std::vector<std::string_view>();
  // An int total beyond 64 bits is left to the interpreter's own sum.
  if (auto n = fast_degree(g, u, row, w); n && (n->is_float || (n->i >= INT64_MIN && n->i <= INT64_MAX)))
    return number_to_py(*n);
  return python_degree(g, u, row, w, sum);
}

py::Result<WeightName> weight_arg(py::Args& a, std::size_t i) {
  VKO_TRY(std::string_view text, a.get<py::Str>(i));
  return WeightName{a[i].get(), text};
}

// ---------------------------------------------------------------------------
// Integer building blocks: the int reading of a weight (1 where absent; any
// value that is no exact 64-bit int declines) and 128-bit node totals.

std::optional<PySum::Int> int_reading(const PyMultiGraph& g, std::string_view u, std::string_view v,
                                      std::uint64_t k, const WeightName& w, bool store_only) {
  Weight x;
  // With store_only the live dicts are passed over, so changes made through them from Python are
  // not seen; otherwise a live dict goes first, as in fast_reading.
  if (store_only) {
    const vko_runtime::AttrMap* stored = g.inner.edge_attrs(u, v, k);
    if (stored) x = stored_weight(*stored, w.text);
  } else {
    x = fast_reading(g, u, v, k, w);
  }
  // Declining is not an error: callers turn the empty result into None.
  if (x.kind != Weight::Kind::Int) return std::nullopt;
  return x.i;
}

// The node's total, self-loops twice; 0 for a node that is not there.
std::optional<PySum::Int> int_total(const PyMultiGraph& g, std::string_view u, const WeightName& w,
                                    bool store_only) {
  auto nbrs = g.inner.neighbors(u);
  PySum::Int total = 0;
  // A missing node gives a real 0, which callers can tell apart from the empty result of a
  // declined total.
  if (!nbrs) return total;
  for (std::string_view v : *nbrs) {
    for (std::uint64_t k : g.inner.edge_keys_vec(u, v)) {
      auto x = int_reading(g, u, v, k, w, store_only);
      if (!x) return std::nullopt;
      const PySum::Int add = *x;
      // A self-loop is added a second time on the next line, so weights 2 and a loop of 3 give 2 +
      // 3 + 3 = 8. One running total is enough here, since the order of addition does not change
      // an integer sum. Overflow of 128 bits declines.
      if (__builtin_add_overflow(total, add, &total)) return std::nullopt;
      if (v == u && __builtin_add_overflow(total, add, &total)) return std::nullopt;
    }
  }
  return total;
}

// A 128-bit integer as a Python int.
py::PyResult int_to_py(PySum::Int v) {
  if (v >= INT64_MIN && v <= INT64_MAX) return py::take(PyLong_FromLongLong(static_cast<long long>(v)));
  const bool negative = v < 0;
  // Negated as unsigned, because the lowest signed 128-bit value has no positive counterpart and
  // negating it as signed would overflow.
  unsigned __int128 m = negative ? -static_cast<unsigned __int128>(v) : static_cast<unsigned __int128>(v);
  std::string digits;
  // Digits come out lowest first and are put in front. Zero would yield no digits, but it has
  // already returned through the 64-bit branch.
  while (m > 0) {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
    m /= 10;
  }
  if (negative) digits.insert(digits.begin(), '-');
  return py::take(PyLong_FromString(digits.c_str(), nullptr, 10));
}

// The limit for the list-building methods, which decline beyond 64 bits; the single-node methods
// hand their whole 128-bit total to int_to_py.
bool fits_64(PySum::Int v) { return v >= INT64_MIN && v <= INT64_MAX; }

py::PyResult py_int_weight_method(py::Self<PyMultiGraph> self, py::Args& a) {
  VKO_TRY(std::string_view u, a.get<py::Str>(0));
  VKO_TRY(std::string_view v, a.get<py::Str>(1));
  const unsigned long long k = PyLong_AsUnsignedLongLong(a[2].get());
  // The all-ones value is both a legal key and the error mark of the conversion, so the pending
  // exception decides. A negative or too large key raises here.
  if (k == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return py::Error::raised();
  VKO_TRY(WeightName w, weight_arg(a, 3));
  auto x = int_reading(*self, u, v, k, w, false);
  return x ? int_to_py(*x) : py::none();
}

py::PyResult int_row_method(py::Self<PyMultiGraph> self, py::Args& a) {
  VKO_TRY(std::string_view u, a.get<py::Str>(0));
  VKO_TRY(WeightName w, weight_arg(a, 1));
  auto t = int_total(*self, u, w, false);
  return t ? int_to_py(*t) : py::none();
}

// Like int_row_method but read from the stored maps alone, whatever the live dicts hold.
py::PyResult store_int_node_method(py::Self<PyMultiGraph> self, py::Args& a) {
  VKO_TRY(std::string_view u, a.get<py::Str>(0));
  VKO_TRY(WeightName w, weight_arg(a, 1));
  auto t = int_total(*self, u, w, true);
  return t ? int_to_py(*t) : py::none();
}

py::PyResult total_store_int_method(py::Self<PyMultiGraph> self, py::Args& a) {
  const PyMultiGraph& g = *self;
  VKO_TRY(WeightName w, weight_arg(a, 0));
  // Live dicts handed out for change mark the edges dirty, and the stored maps may then lag behind
  // them, so a store-only answer is refused.
  if (g.edges_dirty.load()) return py::none();
  VKO_TRY(py::Owned out, py::take(PyList_New(0)));
  for (std::string_view u : g.inner.nodes_ordered()) {
    auto t = int_total(g, u, w, true);
    // All or nothing: one node that declines drops the pairs gathered so far and the answer is
    // None.
    if (!t || !fits_64(*t)) return py::none();
    VKO_TRY(py::Owned node, g.py_node_key(u));
    VKO_TRY(py::Owned d, int_to_py(*t));
    VKO_TRY(py::Owned pair, py::take(PyTuple_Pack(2, node.get(), d.get())));
    VKO_CHECK(py::check(PyList_Append(out.get(), pair.get())));
  }
  return out;
}

py::PyResult subset_int_method(py::Self<PyMultiGraph> self, py::Args& a) {
  const PyMultiGraph& g = *self;
  VKO_TRY(WeightName w, weight_arg(a, 1));
  VKO_TRY(py::Owned out, py::take(PyList_New(0)));
  bool declined = false;
  VKO_CHECK(for_each_item(a[0].get(), [&](PyObject* n) -> py::Status {
    // After a decline the remaining items are passed over without being checked. The callback
    // reports success because a decline must end in None, not in an exception.
    if (declined) return py::success;
    VKO_CHECK(require_valid_nbunch_node(n));
    VKO_TRY(std::string c, PyMultiGraph::node_key(n));
    if (!g.inner.contains(c)) return py::success;
    auto t = int_total(g, c, w, false);
    if (!t || !fits_64(*t)) {
      declined = true;
      return py::success;
    }
    VKO_TRY(py::Owned d, int_to_py(*t));
    // Pairs hold the caller's own object, not the graph's display key. Items that are not nodes
    // are skipped, and a repeated item gives a repeated pair.
    VKO_TRY(py::Owned pair, py::take(PyTuple_Pack(2, n, d.get())));
    return py::check(PyList_Append(out.get(), pair.get()));
  }));
  if (declined) return py::none();
  return out;
}

// Callers fetch sum once before their walk and pass it down, so one call uses the same function
// for all its nodes.
py::PyResult builtins_sum() {
  VKO_TRY(py::Owned builtins, py::take(PyImport_ImportModule("builtins")));
  return py::take(PyObject_GetAttrString(builtins.get(), "sum"));
}

py::PyResult weighted_degree_method(py::Self<PyMultiGraph> self, py::Args& a) {
  const PyMultiGraph& g = *self;
  VKO_TRY(WeightName w, weight_arg(a, 0));
  VKO_TRY(py::Owned sum, builtins_sum());
  VKO_TRY(py::Owned out, py::take(PyList_New(0)));
  for (std::string_view u : g.inner.nodes_ordered()) {
    VKO_TRY(py::Owned node, g.py_node_key(u));
    VKO_TRY(py::Owned d, node_degree(g, u, w, sum.get()));
    VKO_TRY(py::Owned t, py::take(PyTuple_Pack(2, node.get(), d.get())));
    VKO_CHECK(py::check(PyList_Append(out.get(), t.get())));
  }
  return out;
}

py::PyResult weighted_degree_subset_method(py::Self<PyMultiGraph> self, py::Args& a) {
  const PyMultiGraph& g = *self;
  VKO_TRY(WeightName w, weight_arg(a, 1));
  // Read once, so that a one-shot iterator serves as well as a list.
  VKO_TRY(py::Owned items, py::take(PySequence_List(a[0].get())));
  VKO_TRY(py::Owned sum, builtins_sum());
  VKO_TRY(py::Owned out, py::take(PyList_New(0)));
  VKO_CHECK(for_each_item(items.get(), [&](PyObject* n) -> py::Status {
    VKO_CHECK(require_valid_nbunch_node(n));
    VKO_TRY(std::string c, PyMultiGraph::node_key(n));
    if (!g.inner.contains(c)) return py::success;
    VKO_TRY(py::Owned d, node_degree(g, c, w, sum.get()));
    VKO_TRY(py::Owned t, py::take(PyTuple_Pack(2, n, d.get())));
    return py::check(PyList_Append(out.get(), t.get()));
  }));
  return out;
}

py::PyResult weighted_size_fast_method(py::Self<PyMultiGraph> self, py::Args& a) {
  const PyMultiGraph& g = *self;
  VKO_TRY(std::string_view weight, a.get<py::Str>(0));
  // The total comes from the stored weights, so it is refused while live dicts may have changed
  // them. None tells the caller that there is no fast answer.
  if (g.edges_dirty.load()) return py::none();
  auto total = g.inner.weighted_size_int(weight);
  if (!total) return py::none();
  return py::take(PyFloat_FromDouble(static_cast<double>(*total)));
}

// size(weight=None): the edge count as a float, or half the sum of the
// weighted degrees.
py::PyResult size_method(py::Self<PyMultiGraph> self, py::Args& a) {
  const PyMultiGraph& g = *self;
  if (!a.has(0) || a[0].get() == Py_None)
    return py::take(PyFloat_FromDouble(static_cast<double>(g.inner.edge_count())));
  VKO_TRY(WeightName w, weight_arg(a, 0));
  VKO_TRY(py::Owned sum, builtins_sum());
  VKO_TRY(py::Owned degrees, py::take(PyList_New(0)));
  // An edge counts at both of its ends and a self-loop twice at its node, so the degrees add up to
  // twice the size. An edge u-v of 3 and a loop of 2 at u give degrees 7 and 3, and 10 / 2 = 5.0.
  for (std::string_view u : g.inner.nodes_ordered()) {
    VKO_TRY(py::Owned d, node_degree(g, u, w, sum.get()));
    VKO_CHECK(py::check(PyList_Append(degrees.get(), d.get())));
  }
  VKO_TRY(py::Owned total, py::take(PyObject_CallFunctionObjArgs(sum.get(), degrees.get(), nullptr)));
  VKO_TRY(py::Owned two, py::take(PyLong_FromLong(2)));
  // True division turns an int total into a float, in line with the float returned when no weight
  // is given.
  return py::take(PyNumber_TrueDivide(total.get(), two.get()));
}

void describe_degree_methods(py::ClassBuilder<PyMultiGraph>& c) {
  c.method<&weighted_degree_method>("_native_weighted_degree($self, weight)")
      .method<&weighted_degree_subset_method>("_native_weighted_degree_subset($self, nbunch, weight)")
      .method<&weighted_size_fast_method>("_weighted_size_fast($self, weight)")
      .method<&size_method>("size($self, weight=None)", "The number of edges, or their total weight.")
      .method<&py_int_weight_method>("multigraph_py_int_weight($self, source, target, key, weight)")
      .method<&int_row_method>("weighted_degree_py_int_row($self, node, weight)")
      .method<&store_int_node_method>("weighted_degree_store_int_node($self, node, weight)")
      .method<&total_store_int_method>("native_weighted_total_degree_store_int($self, weight)")
      .method<&subset_int_method>("weighted_degree_subset_py_int_impl($self, nbunch, weight)");
}

// Initialising this constant is what makes the registration call; its value is not read here.
const bool registered_multigraph_degree = add_multigraph_methods(&describe_degree_methods);

}  // namespace

}  // namespace _vko
