// The saved rows of a multigraph's pickling state, read once.
#include "python/classes/multi_state.hpp"

#include <algorithm>

namespace _vko::multi_state {

namespace {

// The items of a sequence into `out`, each also held in `alive`: a later
// conversion may run Python code that changes the sequence. An exact list or
// tuple is read by index, anything else through the sequence conversion.
py::Status items_of(PyObject* seq, std::vector<PyObject*>& out, std::vector<py::Owned>& alive) {
  out.clear();
  if (PyList_CheckExact(seq) || PyTuple_CheckExact(seq)) {
    const bool list = PyList_CheckExact(seq);
    const Py_ssize_t n = list ? PyList_Size(seq) : PyTuple_Size(seq);
    out.reserve(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
      PyObject* item = list ? PyList_GetItem(seq, i) : PyTuple_GetItem(seq, i);
      out.push_back(item);
      alive.push_back(py::Owned::borrow(item));
    }
    return py::success;
  }
  VKO_TRY(std::vector<py::Owned> items, py::Sequence::convert(seq));
  out.reserve(items.size());
  for (py::Owned& item : items) {
    out.push_back(item.get());
    alive.push_back(std::move(item));
  }
  return py::success;
}

}  // namespace

std::vector<std::size_t> listed_row_sizes(PyObject* state, const char* key, std::size_t cap) {
  std::vector<std::size_t> sizes;
  PyObject* rows = PyDict_GetItemString(state, key);
  if (!rows || !PyList_CheckExact(rows)) return sizes;
  const Py_ssize_t n = PyList_Size(rows);
  sizes.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* row = PyList_GetItem(rows, i);
    PyObject* names = PyTuple_CheckExact(row) && PyTuple_Size(row) == 2 ? PyTuple_GetItem(row, 1) : nullptr;
    const std::size_t listed = names && PyList_CheckExact(names) ? static_cast<std::size_t>(PyList_Size(names)) : 0;
    sizes.push_back(std::min(listed, cap));
  }
  return sizes;
}

py::Result<SavedRows> SavedRows::read(PyObject* rows) {
  SavedRows out;
  out.alive_.push_back(py::Owned::borrow(rows));
  std::vector<PyObject*> row_items, pair, names;
  VKO_CHECK(items_of(rows, row_items, out.alive_));
  out.starts_.reserve(row_items.size() + 1);
  for (PyObject* row : row_items) {
    VKO_CHECK(items_of(row, pair, out.alive_));
    if (pair.size() != 2) return row_pair_error(pair.size());
    out.starts_.push_back(out.texts_.size());
    VKO_TRY(std::string_view node, py::Str::convert(pair[0]));
    out.texts_.push_back(node);
    out.objects_.push_back(pair[0]);
    VKO_CHECK(items_of(pair[1], names, out.alive_));
    for (PyObject* name : names) {
      VKO_TRY(std::string_view text, py::Str::convert(name));
      out.texts_.push_back(text);
      out.objects_.push_back(name);
    }
  }
  out.starts_.push_back(out.texts_.size());
  return out;
}

}  // namespace _vko::multi_state
