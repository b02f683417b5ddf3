#include "python/classes/snapshot_rows.hpp"

#include <utility>

namespace _vko {

void SnapshotRows::mark_stale(std::size_t position) {
  if (position < stale_.size()) stale_[position] = true;
}

py::Result<SnapshotRows::RowTemplate> SnapshotRows::template_of(PyObject* row) {
  RowTemplate t;
  t.keys.reserve(static_cast<std::size_t>(PyDict_Size(row)));
  Py_ssize_t at = 0;
  PyObject *nbr = nullptr, *keydict = nullptr;
  while (PyDict_Next(row, &at, &nbr, &keydict)) {
    if (!PyDict_CheckExact(keydict)) return py::Error::panic("snapshot rows: a key dict is not a dict");
    t.objects.push_back(py::Owned::borrow(nbr));
    t.keys.push_back(PyDict_Size(keydict));
    Py_ssize_t key_at = 0;
    PyObject *key = nullptr, *live = nullptr;
    while (PyDict_Next(keydict, &key_at, &key, &live)) {
      t.objects.push_back(py::Owned::borrow(key));
      t.objects.push_back(py::Owned::borrow(live));
    }
  }
  t.made = true;
  return t;
}

// Whether a snapshot row still is what `pattern` makes: an exact dict held by
// its container alone, whose key dicts are exact dicts held by the row alone,
// with the very key and value objects of the template in its order.
bool SnapshotRows::row_unchanged(PyObject* row, const RowTemplate& pattern) {
  if (Py_REFCNT(row) != 1 || !PyDict_CheckExact(row) ||
      PyDict_Size(row) != static_cast<Py_ssize_t>(pattern.keys.size()))
    return false;
  const py::Owned* object = pattern.objects.data();
  Py_ssize_t at = 0;
  PyObject *nbr = nullptr, *keydict = nullptr;
  for (const Py_ssize_t keys : pattern.keys) {
    if (!PyDict_Next(row, &at, &nbr, &keydict) || nbr != (object++)->get()) return false;
    if (Py_REFCNT(keydict) != 1 || !PyDict_CheckExact(keydict) || PyDict_Size(keydict) != keys) return false;
    Py_ssize_t key_at = 0;
    PyObject *key = nullptr, *live = nullptr;
    for (Py_ssize_t j = 0; j < keys; ++j, object += 2) {
      if (!PyDict_Next(keydict, &key_at, &key, &live) || key != object[0].get() || live != object[1].get())
        return false;
    }
  }
  return true;
}

py::Result<py::Owned> SnapshotRows::copy_of(std::size_t position) const {
  const RowTemplate& pattern = templates_[position];
  VKO_TRY(py::Owned row, py::take(PyDict_New()));
  const py::Owned* object = pattern.objects.data();
  for (const Py_ssize_t keys : pattern.keys) {
    PyObject* nbr = (object++)->get();
    VKO_TRY(py::Owned keydict, py::take(PyDict_New()));
    for (Py_ssize_t j = 0; j < keys; ++j, object += 2)
      VKO_CHECK(py::check(PyDict_SetItem(keydict.get(), object[0].get(), object[1].get())));
    VKO_CHECK(py::check(PyDict_SetItem(row.get(), nbr, keydict.get())));
  }
  return row;
}

py::PyResult SnapshotRows::hand_out(PyObject* nodes, FunctionRef<py::PyResult(std::size_t)> make_row) {
  const std::size_t n = static_cast<std::size_t>(PyTuple_Size(nodes));
  // What this read lets go is released once it is done.
  std::vector<py::Owned> dropped;
  std::vector<RowTemplate> dropped_rows;
  if (templates_.size() > n) {
    for (std::size_t i = n; i < templates_.size(); ++i) dropped_rows.push_back(std::move(templates_[i]));
    templates_.resize(n);
    stale_.resize(n);
  }
  templates_.resize(n);
  stale_.resize(n, false);
  for (std::size_t i = 0; i < n; ++i) {
    if (templates_[i].made && !stale_[i]) continue;
    VKO_TRY(py::Owned row, make_row(i));
    VKO_TRY(RowTemplate made, template_of(row.get()));
    dropped_rows.push_back(std::exchange(templates_[i], std::move(made)));
    dropped.push_back(std::move(row));
    stale_[i] = false;
  }
  // The last snapshot serves again when nothing else holds it and its
  // entries are still the first nodes in order (nodes appended since are
  // added).
  py::Owned outer = std::exchange(handed_out_, py::Owned());
  const Py_ssize_t had = outer ? PyDict_Size(outer.get()) : 0;
  if (outer && (Py_REFCNT(outer.get()) != 1 || static_cast<std::size_t>(had) > n)) dropped.push_back(std::move(outer));
  if (outer) {
    Py_ssize_t at = 0;
    PyObject *key = nullptr, *row = nullptr;
    for (std::size_t i = 0; i < static_cast<std::size_t>(had); ++i) {
      if (!PyDict_Next(outer.get(), &at, &key, &row) || key != PyTuple_GetItem(nodes, static_cast<Py_ssize_t>(i))) {
        dropped.push_back(std::move(outer));
        break;
      }
      if (row_unchanged(row, templates_[i])) continue;
      VKO_TRY(py::Owned fresh, copy_of(i));
      // A value replaced: the walk goes on over the same keys.
      VKO_CHECK(py::check(PyDict_SetItem(outer.get(), key, fresh.get())));
    }
  }
  const std::size_t from = outer ? static_cast<std::size_t>(had) : 0;
  if (!outer) {
    VKO_TRY(outer, py::take(PyDict_New()));
  }
  for (std::size_t i = from; i < n; ++i) {
    VKO_TRY(py::Owned fresh, copy_of(i));
    VKO_CHECK(py::check(PyDict_SetItem(outer.get(), PyTuple_GetItem(nodes, static_cast<Py_ssize_t>(i)), fresh.get())));
  }
  // Kept for the next read only while it holds one entry per node (display
  // objects that compare equal share an entry, as in any dict).
  if (static_cast<std::size_t>(PyDict_Size(outer.get())) == n) handed_out_ = outer;
  return outer;
}

int SnapshotRows::traverse(visitproc visit, void* arg) const {
  for (const RowTemplate& row : templates_) {
    for (const py::Owned& object : row.objects) Py_VISIT(object.get());
  }
  Py_VISIT(handed_out_.get());
  return 0;
}

void SnapshotRows::clear() {
  std::vector<RowTemplate> rows = std::move(templates_);
  templates_.clear();
  stale_.clear();
  py::Owned last = std::move(handed_out_);
}

void settle_snapshot(const std::unique_ptr<SnapshotRows>& rows, bool was_current, std::uint64_t nodes_seq,
                     std::uint64_t edges_seq, std::initializer_list<std::optional<std::size_t>> touched) {
  if (!rows || !was_current) return;
  for (const auto& position : touched) {
    if (!position) return;
  }
  for (const auto& position : touched) rows->mark_stale(*position);
  rows->restamp(nodes_seq, edges_seq);
}

}  // namespace _vko
