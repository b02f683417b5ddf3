// Edge weights of the weighted kernels, shared by the graph classes.
#include "python/classes/weights.hpp"

#include "python/graph/graph_query_common.hpp"

namespace _vko {

using graph_query::is_exact_float;
using graph_query::is_exact_int;

Weight stored_weight(const vko_runtime::AttrMap& attrs, std::string_view name) {
  Weight w;
  auto it = attrs.find(name);
  if (it == attrs.end()) return w;
  if (const std::int64_t* v = it->second.if_int()) {
    w.i = *v;
  } else if (const double* f = it->second.if_float()) {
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
  if (n.i < INT64_MIN || n.i > INT64_MAX) return py::Error::overflow_error("weighted degree out of range");
  return py::take(PyLong_FromLongLong(static_cast<long long>(n.i)));
}

}  // namespace _vko
