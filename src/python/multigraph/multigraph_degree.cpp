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

struct WeightName {
  PyObject* obj;          // the str argument
  std::string_view text;  // its UTF-8 text
};

// The live dict of an edge (borrowed), null when it has none.
PyObject* live_dict(const PyMultiGraph& g, std::string_view u, std::string_view v, std::uint64_t k) {
  if (g.edge_py_attrs.empty()) return nullptr;
  auto it = g.edge_py_attrs.find(PyMultiGraph::edge_key(u, v, k));
  return it == g.edge_py_attrs.end() ? nullptr : it->second.get();
}

// The weight of one edge for the emulated sum.
Weight fast_reading(const PyMultiGraph& g, std::string_view u, std::string_view v, std::uint64_t k,
                    const WeightName& w) {
  if (PyObject* d = live_dict(g, u, v, k)) {
    PyObject* value = PyDict_GetItemWithError(d, w.obj);
    if (!value && PyErr_Occurred()) PyErr_Clear();
    return live_weight(value);
  }
  const vko_runtime::AttrMap* stored = g.inner.edge_attrs(u, v, k);
  return stored ? stored_weight(*stored, w.text) : Weight{};
}

// The weight of one edge as Python sees it (the int 1 where absent).
py::PyResult py_reading(const PyMultiGraph& g, std::string_view u, std::string_view v, std::uint64_t k,
                        const WeightName& w) {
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
  if (has_loop && !py_number_add(total, result_of(loop))) return std::nullopt;
  return total;
}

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
  if (PyList_Size(loops.get()) == 0) return total;
  VKO_TRY(py::Owned second, py::take(PyObject_CallFunctionObjArgs(sum, loops.get(), nullptr)));
  return py::take(PyNumber_Add(total.get(), second.get()));
}

py::PyResult node_degree(const PyMultiGraph& g, std::string_view u, const WeightName& w, PyObject* sum) {
  auto nbrs = g.inner.neighbors(u);
  const std::vector<std::string_view> row = nbrs ? std::move(*nbrs) : std::vector<std::string_view>();
  if (auto n = fast_degree(g, u, row, w)) return number_to_py(*n);
  return python_degree(g, u, row, w, sum);
}

py::PyResult builtins_sum() {
  VKO_TRY(py::Owned builtins, py::take(PyImport_ImportModule("builtins")));
  return py::take(PyObject_GetAttrString(builtins.get(), "sum"));
}

py::Result<WeightName> weight_arg(py::Args& a, std::size_t i) {
  VKO_TRY(std::string_view text, a.get<py::Str>(i));
  return WeightName{a[i].get(), text};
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
  for (std::string_view u : g.inner.nodes_ordered()) {
    VKO_TRY(py::Owned d, node_degree(g, u, w, sum.get()));
    VKO_CHECK(py::check(PyList_Append(degrees.get(), d.get())));
  }
  VKO_TRY(py::Owned total, py::take(PyObject_CallFunctionObjArgs(sum.get(), degrees.get(), nullptr)));
  VKO_TRY(py::Owned two, py::take(PyLong_FromLong(2)));
  return py::take(PyNumber_TrueDivide(total.get(), two.get()));
}

void describe_degree_methods(py::ClassBuilder<PyMultiGraph>& c) {
  c.method<&weighted_degree_method>("_native_weighted_degree($self, weight)")
      .method<&weighted_degree_subset_method>("_native_weighted_degree_subset($self, nbunch, weight)")
      .method<&weighted_size_fast_method>("_weighted_size_fast($self, weight)")
      .method<&size_method>("size($self, weight=None)", "The number of edges, or their total weight.");
}

const bool registered = add_multigraph_methods(&describe_degree_methods);

}  // namespace

}  // namespace _vko
