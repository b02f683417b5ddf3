// The endpoint checks at the start of add_edge, shared by the graph classes.
#include "python/classes/edge_endpoints.hpp"

#include "python/binding/exceptions.hpp"
#include "python/lib/node_key.hpp"

namespace _vko {

namespace {

// Exact ints and strs always hash: no need to ask.
bool surely_hashable(PyObject* o) { return PyLong_CheckExact(o) || PyUnicode_CheckExact(o); }

}  // namespace

py::Status admit_edge_endpoints(PyObject* u, PyObject* v, FunctionRef<py::Status()> add_u) {
  if (u == Py_None) return error_to_py(ErrorKind::value, "None cannot be a node");
  if (!surely_hashable(u) && !hash_key_as_dict_would(u)) return py::Error::raised();
  if (v == Py_None) {
    VKO_CHECK(add_u());
    return error_to_py(ErrorKind::value, "None cannot be a node");
  }
  if (!surely_hashable(v) && PyObject_Hash(v) == -1 && PyErr_Occurred()) {
    PyErr_Clear();
    VKO_CHECK(add_u());
    if (!hash_key_as_dict_would(v)) return py::Error::raised();
  }
  return py::success;
}

py::Status EndpointKeys::form() {
  if (v_key_) return py::success;
  u_key_ = canonical_node_key_in(u_obj_, u_buf_);
  if (!u_key_) return py::Error::raised();
  v_key_ = canonical_node_key_in(v_obj_, v_buf_);
  if (!v_key_) return py::Error::raised();
  u = u_key_->view();
  v = v_key_->view();
  return py::success;
}

}  // namespace _vko
