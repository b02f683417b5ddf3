#include "python/classes/snapshot_rows.hpp"

#include <utility>

namespace _vko {

namespace {

// Whether `d` is held by its container alone and is an exact dict whose
// entries are, in order, the very key and value objects of `pattern`; the
// values compared by `same_value`.
template <class SameValue>
bool unchanged_copy(PyObject* d, PyObject* pattern, SameValue&& same_value) {
  if (Py_REFCNT(d) != 1 || !PyDict_CheckExact(d) || PyDict_Size(d) != PyDict_Size(pattern)) return false;
  Py_ssize_t at = 0, pattern_at = 0;
  PyObject *key = nullptr, *value = nullptr, *pattern_key = nullptr, *pattern_value = nullptr;
  while (PyDict_Next(pattern, &pattern_at, &pattern_key, &pattern_value)) {
    if (!PyDict_Next(d, &at, &key, &value) || key != pattern_key || !same_value(value, pattern_value)) return false;
  }
  return true;
}

// A snapshot row that still is a copy of its template: its key dicts copies
// of the template's, nothing changed and nothing else holding them.
bool row_unchanged(PyObject* row, PyObject* pattern) {
  return unchanged_copy(row, pattern, [](PyObject* keydict, PyObject* pattern_keydict) {
    return unchanged_copy(keydict, pattern_keydict, [](PyObject* a, PyObject* b) { return a == b; });
  });
}

}  // namespace

void SnapshotRows::mark_stale(std::size_t position) {
  if (position < stale_.size()) stale_[position] = true;
}

py::Result<py::Owned> SnapshotRows::copy_of(std::size_t position) const {
  PyObject* pattern = templates_[position].get();
  VKO_TRY(py::Owned row, py::take(PyDict_Copy(pattern)));
  Py_ssize_t at = 0;
  PyObject *nbr = nullptr, *keydict = nullptr;
  // Values replaced in place: the keys stay, so the walk of the template goes on.
  while (PyDict_Next(pattern, &at, &nbr, &keydict)) {
    VKO_TRY(py::Owned own, py::take(PyDict_Copy(keydict)));
    VKO_CHECK(py::check(PyDict_SetItem(row.get(), nbr, own.get())));
  }
  return row;
}

py::PyResult SnapshotRows::hand_out(PyObject* nodes, FunctionRef<py::PyResult(std::size_t)> make_row) {
  const std::size_t n = static_cast<std::size_t>(PyTuple_Size(nodes));
  // What this read lets go is released once it is done.
  std::vector<py::Owned> dropped;
  if (templates_.size() > n) {
    for (std::size_t i = n; i < templates_.size(); ++i) dropped.push_back(std::move(templates_[i]));
    templates_.resize(n);
    stale_.resize(n);
  }
  templates_.resize(n);
  stale_.resize(n, false);
  for (std::size_t i = 0; i < n; ++i) {
    if (templates_[i] && !stale_[i]) continue;
    VKO_TRY(py::Owned row, make_row(i));
    dropped.push_back(std::exchange(templates_[i], std::move(row)));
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
      if (row_unchanged(row, templates_[i].get())) continue;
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
  for (const py::Owned& row : templates_) Py_VISIT(row.get());
  Py_VISIT(handed_out_.get());
  return 0;
}

void SnapshotRows::clear() {
  std::vector<py::Owned> rows = std::move(templates_);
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
