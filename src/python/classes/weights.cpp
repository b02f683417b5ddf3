// Edge weights of the weighted kernels, shared by the graph classes.
#include "python/classes/weights.hpp"

#include <optional>
#include "python/binding/exceptions.hpp"

#include "python/classes/object_helpers.hpp"

namespace _vko {

// Turns edge weights, read from stored attributes or from live Python objects, into tagged ints or
// floats and adds them up group by group. The native sum runs first. If it meets a weight of
// another kind, a sum that can't go on or an int total past 64 bits, its partial result is dropped
// and the groups are summed again from the first with Python objects.
Weight stored_weight(const vko_runtime::AttrMap& attrs, std::string_view name) {
  auto it = attrs.find(name);
  return stored_weight(it == attrs.end() ? nullptr : &it->second);
}

Weight stored_weight(const vko_runtime::RoveVazir* value) {
  Weight w;
  if (!value) return w;
  if (const std::int64_t* v = value->if_int()) {
    w.i = *v;
  } else if (const double* f = value->if_float()) {
    w.kind = Weight::Kind::Float;
    w.f = *f;
  } else {
    w.kind = Weight::Kind::Other;
  }
  return w;
}

Weight live_weight(PyObject* value) {
  Weight w;
  if (!value) return w;
  if (is_exact_int(value)) {
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(value, &overflow);
    // An int such as 2**63 sets `overflow`, while -1 is also a valid weight, so it counts as a
    // failure only with an exception pending. Clearing that exception lets the caller fall back
    // without a stray error.
    if (overflow || (v == -1 && PyErr_Occurred())) {
      PyErr_Clear();
      w.kind = Weight::Kind::Other;
    } else {
      w.i = v;
    }
  } else if (is_exact_float(value)) {
    w.kind = Weight::Kind::Float;
    w.f = PyFloat_AsDouble(value);
  } else {
    w.kind = Weight::Kind::Other;
  }
  return w;
}

bool add_weight(PySum& s, const Weight& w) {
  if (w.kind == Weight::Kind::Other) return false;
  if (w.kind == Weight::Kind::Float)
    s.add_float(w.f);
  else
    s.add_int(w.i);
  return s.ok();
}

PyNumber as_number(const Weight& w) {
  PyNumber n;
  n.is_float = w.kind == Weight::Kind::Float;
  n.i = w.i;
  n.f = w.f;
  return n;
}

py::PyResult number_to_py(const PyNumber& n) {
  if (n.is_float) return py::take(PyFloat_FromDouble(n.f));
  if (n.i < INT64_MIN || n.i > INT64_MAX) return error_to_py(ErrorKind::overflow, "weighted degree out of range");
  return py::take(PyLong_FromLongLong(static_cast<long long>(n.i)));
}

namespace {

std::optional<PyNumber> emulated_groups(std::size_t groups, FunctionRef<std::size_t(std::size_t)> group_size,
                                        FunctionRef<Weight(std::size_t, std::size_t)> fast) {
  std::optional<PyNumber> total;
  for (std::size_t g = 0; g < groups; ++g) {
    PySum s;
    for (std::size_t i = 0, n = group_size(g); i < n; ++i) {
      if (!add_weight(s, fast(g, i))) return std::nullopt;
    }
    // Groups are summed apart because float addition depends on grouping: 0.1 and then {0.2, 0.3}
    // give 0.1 + 0.5 = 0.6, where adding left to right gives 0.6000000000000001.
    const PyNumber part = result_of(s);
    if (!total) {
      total = part;
    } else if (!py_number_add(*total, part)) {
      return std::nullopt;
    }
  }
  if (!total) total = PyNumber{};
  // Refusing here keeps number_to_py from raising its overflow error, as Python ints can hold the
  // larger total.
  if (!total->is_float && (total->i < INT64_MIN || total->i > INT64_MAX)) return std::nullopt;
  return total;
}

}  // namespace

py::PyResult weighted_groups_degree(std::size_t groups, FunctionRef<std::size_t(std::size_t)> group_size,
                                    FunctionRef<Weight(std::size_t, std::size_t)> fast,
                                    FunctionRef<py::PyResult(std::size_t, std::size_t)> exact, PyObject* sum) {
  if (auto n = emulated_groups(groups, group_size, fast)) return number_to_py(*n);
  py::Owned total;
  for (std::size_t g = 0; g < groups; ++g) {
    const std::size_t n = group_size(g);
    VKO_TRY(py::Owned values, py::take(PyList_New(static_cast<Py_ssize_t>(n))));
    for (std::size_t i = 0; i < n; ++i) {
      VKO_TRY(py::Owned x, exact(g, i));
      // PyList_SetItem takes over the reference, hence release(). If exact() fails midway, the
      // list is freed with its remaining slots still null.
      PyList_SetItem(values.get(), static_cast<Py_ssize_t>(i), x.release());
    }
    VKO_TRY(py::Owned part, py::take(PyObject_CallFunctionObjArgs(sum, values.get(), nullptr)));
    if (!total) {
      total = std::move(part);
    } else {
      VKO_TRY(total, py::take(PyNumber_Add(total.get(), part.get())));
    }
  }
  // Only zero groups end here; an empty group still goes through `sum`.
  if (!total) return py::take(PyLong_FromLong(0));
  return total;
}

}  // namespace _vko
