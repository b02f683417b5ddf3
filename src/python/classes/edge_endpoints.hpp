// The endpoint checks at the start of add_edge, the same for every graph
// class: None and unhashable endpoints, with the partial effect of adding u
// when only v is refused; and the endpoints' keys, formed when first needed.
#pragma once

#include <Python.h>

#include <optional>
#include <string_view>

#include "python/binding/error.hpp"
#include "python/lib/graph_classes.hpp"
#include "python/lib/node_key.hpp"

namespace _vko {

// Success when both endpoints may be used. u None or unhashable: the error,
// nothing changed. v None or unhashable: `add_u` runs first (u becomes a
// node), then the error.
py::Status admit_edge_endpoints(PyObject* u, PyObject* v, FunctionRef<py::Status()> add_u);

// The canonical keys of an edge's two endpoints, formed together by the first
// form() (u's error before v's); `u` and `v` are empty views until then. A
// caller whose endpoints the node-index cache's tables found forms them only
// where a step reads them. Keys of ints and short strs are written in place.
class EndpointKeys {
 public:
  EndpointKeys(PyObject* u_obj, PyObject* v_obj) noexcept : u_obj_(u_obj), v_obj_(v_obj) {}
  EndpointKeys(const EndpointKeys&) = delete;
  EndpointKeys& operator=(const EndpointKeys&) = delete;

  py::Status form();

  std::string_view u, v;

 private:
  PyObject* u_obj_;
  PyObject* v_obj_;
  InlineKeyBuffer u_buf_, v_buf_;
  std::optional<NodeKeyRef> u_key_, v_key_;
};

}  // namespace _vko
