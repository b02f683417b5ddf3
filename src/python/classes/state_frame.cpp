// The frame of a graph's pickling state shared by the graph classes.
#include "python/classes/state_frame.hpp"

namespace _vko {

py::Status set_item(PyObject* dict, const char* key, PyObject* value) {
  return py::check(PyDict_SetItemString(dict, key, value));
}

py::Result<std::optional<py::Owned>> entry(PyObject* state, const char* key) {
  PyObject* v = PyDict_GetItemString(state, key);
  if (!v) {
    if (PyErr_Occurred()) return py::Error::raised();
    return std::optional<py::Owned>();
  }
  return std::optional<py::Owned>(py::Owned::borrow(v));
}

py::Result<py::Owned> tuple_item(PyObject* t, Py_ssize_t i) {
  PyObject* v = PyTuple_GetItem(t, i);
  if (!v) return py::Error::raised();
  return py::Owned::borrow(v);
}

py::Status require_tuple(PyObject* o) {
  if (!PyTuple_Check(o)) return py::Error::type_error(py::cannot_convert(o, "PyTuple"));
  return py::success;
}

py::Result<std::string> owned_text(PyObject* o) {
  VKO_TRY(std::string_view text, py::Str::convert(o));
  return std::string(text);
}

py::Result<DisplayIndex> DisplayIndex::of(py::Owned displays) {
  DisplayIndex out;
  const Py_ssize_t n = PyTuple_Size(displays.get());
  if (n < 0) return py::Error::raised();
  std::size_t size = 16;
  while (size < 2 * static_cast<std::size_t>(n)) size *= 2;
  out.slots_.resize(size);
  out.mask_ = size - 1;
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* o = PyTuple_GetItem(displays.get(), i);
    if (!o) return py::Error::raised();
    std::size_t h = hash(o) & out.mask_;
    while (out.slots_[h].obj && out.slots_[h].obj != o) h = (h + 1) & out.mask_;
    // An object shown for two nodes cannot name either by identity.
    if (out.slots_[h].obj == o) return DisplayIndex();
    out.slots_[h] = Slot{o, static_cast<std::size_t>(i)};
  }
  out.displays_ = std::move(displays);
  return out;
}

py::Result<std::vector<vko_classes::RowOrder>> state_row_orders(PyObject* rows_obj) {
  VKO_TRY(std::vector<py::Owned> rows, py::Sequence::convert(rows_obj));
  std::vector<vko_classes::RowOrder> orders;
  orders.reserve(rows.size());
  for (const py::Owned& row : rows) {
    VKO_TRY(std::vector<py::Owned> pair, py::Sequence::convert(row.get()));
    if (pair.size() != 2)
      return py::Error::type_error("expected a (str, list of str) pair, got " + std::to_string(pair.size()) +
                                   " items");
    vko_classes::RowOrder order;
    VKO_TRY(order.node, owned_text(pair[0].get()));
    VKO_TRY(std::vector<py::Owned> names, py::Sequence::convert(pair[1].get()));
    order.order.reserve(names.size());
    for (const py::Owned& n : names) {
      VKO_TRY(std::string text, owned_text(n.get()));
      order.order.push_back(std::move(text));
    }
    orders.push_back(std::move(order));
  }
  return orders;
}

py::Result<std::vector<StateRowKey>> state_row_keys(PyObject* keys_obj) {
  VKO_TRY(std::vector<py::Owned> items, py::Sequence::convert(keys_obj));
  std::vector<StateRowKey> keys;
  keys.reserve(items.size());
  for (const py::Owned& item : items) {
    VKO_TRY(std::vector<py::Owned> triple, py::Sequence::convert(item.get()));
    if (triple.size() != 3)
      return py::Error::type_error("expected a (str, str, object) triple, got " + std::to_string(triple.size()) +
                                   " items");
    StateRowKey k;
    VKO_TRY(k.u, owned_text(triple[0].get()));
    VKO_TRY(k.v, owned_text(triple[1].get()));
    k.obj = triple[2];
    keys.push_back(std::move(k));
  }
  return keys;
}

}  // namespace _vko
