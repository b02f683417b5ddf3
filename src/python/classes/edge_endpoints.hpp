// The endpoint checks at the start of add_edge, the same for every graph
// class: None and unhashable endpoints, with the partial effect of adding u
// when only v is refused; and the endpoints' keys, formed when first needed.
#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "python/binding/error.hpp"
#include "python/classes/int_nodes.hpp"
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
  // Asks `g`'s node-index tables for u, then (u found) for v (see table_endpoint_index),
  // and forms the keys unless both are found.
  template <class G>
  py::Status find_or_form(G& g) {
    tu = table_endpoint_index(g, u_obj_);
    tv = tu >= 0 ? table_endpoint_index(g, v_obj_) : kEndpointNotAsked;
    if (both_found()) return py::success;
    return form();
  }
  // Whether u and v name one node: by the tables' indices when both were found, else by the
  // keys (formed).
  bool one_node() const noexcept { return both_found() ? tu == tv : u == v; }
  bool both_found() const noexcept { return tu >= 0 && tv >= 0; }

  std::string_view u, v;
  // The tables' answers for u and v (kEndpointNotAsked for one not asked about).
  std::int64_t tu = kEndpointNotAsked, tv = kEndpointNotAsked;

 private:
  PyObject* u_obj_;
  PyObject* v_obj_;
  InlineKeyBuffer u_buf_, v_buf_;
  std::optional<NodeKeyRef> u_key_, v_key_;
};

}  // namespace _vko
