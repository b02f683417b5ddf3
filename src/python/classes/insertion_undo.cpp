#include "python/classes/insertion_undo.hpp"

#include <string>

#include "python/bridge/errors.hpp"
#include "python/classes/mirror_ops.hpp"

namespace _vko {

namespace {

// A merge's note: o1 the live dict, o2 the list of the keys set, o3 the list
// of the values they held (o2 itself where a key was absent).
// The error that made the take-back run stays pending across it.
void undo_merge(PyObject* live, PyObject* keys, PyObject* olds) noexcept {
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  // Newest first: a key given twice gets its first old value back last.
  for (Py_ssize_t i = PyList_Size(keys); i-- > 0;) {
    PyObject* key = PyList_GetItem(keys, i);
    PyObject* old = PyList_GetItem(olds, i);
    // Replacing a present key's value and deleting a key allocate nothing.
    if (old == keys) {
      // A merge that failed part way did not set every key it noted.
      const int present = PyDict_Contains(live, key);
      if (present > 0 && PyDict_DelItem(live, key) < 0) PyErr_Clear();
      if (present < 0) PyErr_Clear();
    } else if (PyDict_SetItem(live, key, old) < 0) {
      PyErr_Clear();
    }
  }
  PyErr_Restore(type, value, tb);
}

}  // namespace

void InsertionUndo::grow() { more_.reserve(more_.empty() ? 8 : 2 * more_.size()); }

void InsertionUndo::push_reserved(Note n) noexcept {
  if (count_ < kInline) {
    inline_[count_++] = n;
    return;
  }
  // reserve_note made the room: no allocation.
  more_.push_back(n);
  ++count_;
}

void InsertionUndo::release(Note& n) noexcept {
  Py_XDECREF(n.o1);
  Py_XDECREF(n.o2);
  Py_XDECREF(n.o3);
  n.o1 = n.o2 = n.o3 = nullptr;
}

template <class F>
void InsertionUndo::each_newest_first(F&& f) noexcept {
  for (auto it = more_.rbegin(); it != more_.rend(); ++it) f(*it);
  for (std::size_t i = count_ > kInline ? kInline : count_; i-- > 0;) f(inline_[i]);
}

void InsertionUndo::release_all() noexcept {
  // A pending error stays pending across the finalisers the releases run.
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  each_newest_first([](Note& n) { release(n); });
  count_ = 0;
  more_.clear();
  PyErr_Restore(type, value, tb);
}

void InsertionUndo::take_back_all() noexcept {
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  // Every change is taken back before any reference goes.
  each_newest_first([](Note& n) { n.undo(n); });
  PyErr_Restore(type, value, tb);
  release_all();
}

py::Status InsertionUndo::mirror_insert(Guarded<py::Owned>& mirror, FunctionRef<py::PyResult()> display) {
  VKO_TRY(auto entry, node_key_mirror_entry(mirror, display));
  if (!entry.first) return py::success;
  reserve_note();
  VKO_CHECK(py::check(PyDict_SetItem(entry.first.get(), entry.second.get(), Py_None)));
  Note n{};
  n.undo = [](Note& m) noexcept { discard_dict_key(m.o1, m.o2); };
  n.o1 = entry.first.release();
  n.o2 = entry.second.release();
  push_reserved(n);
  return py::success;
}

namespace {

// Puts `key` and the value it holds in `live` (the keys list itself for
// none) at `i` of the lists of a merge's note.
py::Status note_old_value(PyObject* live, PyObject* key, PyObject* keys, PyObject* olds, Py_ssize_t i) {
  PyObject* old = PyDict_GetItemWithError(live, key);
  if (!old) {
    if (PyErr_Occurred()) return py::Error::raised();
    old = keys;
  }
  // The lists own new references; setting in range cannot fail.
  Py_INCREF(key);
  PyList_SetItem(keys, i, key);
  Py_INCREF(old);
  PyList_SetItem(olds, i, old);
  return py::success;
}

}  // namespace

void InsertionUndo::push_merge(PyObject* live, py::Owned keys, py::Owned olds) noexcept {
  Note note{};
  note.undo = [](Note& m) noexcept { undo_merge(m.o1, m.o2, m.o3); };
  Py_INCREF(live);
  note.o1 = live;
  note.o2 = keys.release();
  note.o3 = olds.release();
  push_reserved(note);
}

py::Status InsertionUndo::merge_dict(PyObject* live, PyObject* source) {
  const Py_ssize_t n = PyDict_Size(source);
  if (n == 0) return py::success;
  // What each given key held: noted before the first is set.
  VKO_TRY(py::Owned keys, py::take(PyList_New(n)));
  VKO_TRY(py::Owned olds, py::take(PyList_New(n)));
  Py_ssize_t pos = 0, i = 0;
  PyObject *key, *val;
  while (i < n && PyDict_Next(source, &pos, &key, &val)) {
    VKO_CHECK(note_old_value(live, key, keys.get(), olds.get(), i));
    ++i;
  }
  if (i < n) return bridge::dict_changed_size();
  reserve_note();
  if (PyDict_Update(live, source) < 0) {
    undo_merge(live, keys.get(), olds.get());
    return py::Error::raised();
  }
  push_merge(live, std::move(keys), std::move(olds));
  return py::success;
}

void note_row_display_key(InsertionUndo& undo, MirrorMap<NamePair, py::Owned>& keys, std::string_view a,
                          std::string_view b, PyObject* shown, PyObject* given) {
  if (!same_key_objs_conflict(shown, given) || keys.find(NamePairView(a, b)) != keys.end()) return;
  undo.reserve_note();
  keys.emplace(NamePair(std::string(a), std::string(b)), py::Owned::borrow(given));
  undo.added_pair_entry(keys, a, b);
}

py::Status InsertionUndo::set_item(PyObject* live, PyObject* key, PyObject* value) {
  // The same note as a merge of one item.
  VKO_TRY(py::Owned keys, py::take(PyList_New(1)));
  VKO_TRY(py::Owned olds, py::take(PyList_New(1)));
  VKO_CHECK(note_old_value(live, key, keys.get(), olds.get(), 0));
  reserve_note();
  VKO_CHECK(py::check(PyDict_SetItem(live, key, value)));
  push_merge(live, std::move(keys), std::move(olds));
  return py::success;
}

}  // namespace _vko
