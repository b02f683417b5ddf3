// The frame of a graph's pickling state shared by the graph classes: reading
// entries of the state dict, and reading saved row orders and row display keys.
#pragma once

#include <Python.h>

#include <optional>
#include <string>
#include <vector>

#include "classes/graph.hpp"
#include "python/binding/args.hpp"
#include "python/binding/error.hpp"
#include "python/binding/ref.hpp"

namespace _vko {

py::Status set_item(PyObject* dict, const char* key, PyObject* value);
// The state's entry under `key` (a new reference), or nothing.
py::Result<std::optional<py::Owned>> entry(PyObject* state, const char* key);
py::Result<py::Owned> tuple_item(PyObject* t, Py_ssize_t i);
py::Status require_tuple(PyObject* o);
py::Result<std::string> owned_text(PyObject* o);

// Saved row orders: a sequence of (str, sequence of str) pairs.
py::Result<std::vector<vko_classes::RowOrder>> state_row_orders(PyObject* rows_obj);

// Saved row display keys: a sequence of (str, str, object) triples.
struct StateRowKey {
  std::string u, v;
  py::Owned obj;
};
py::Result<std::vector<StateRowKey>> state_row_keys(PyObject* keys_obj);

}  // namespace _vko
