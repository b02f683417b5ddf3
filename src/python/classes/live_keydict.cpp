#include "python/classes/live_keydict.hpp"

#include <algorithm>
#include <cassert>
#include <utility>
#include <vector>

namespace _vko::live_keydict {

LiveKeydictRows::LiveKeydictRows() : rows_(new_rows()) {}

const LiveKeydictRow* LiveKeydictRows::find(std::string_view first, std::string_view second) const {
  if (rows_.empty()) return nullptr;
  auto it = rows_.find(NamePairView(first, second));
  return it == rows_.end() ? nullptr : &it->second;
}

void LiveKeydictRows::insert(std::string_view first, std::string_view second, py::Owned dict) {
  const auto len = static_cast<std::size_t>(PyDict_Size(dict.get()));
  LiveKeydictRow old;
  auto it = rows_.find(NamePairView(first, second));
  if (it == rows_.end()) {
    rows_.emplace(PairKey{KeyText(first), KeyText(second)}, LiveKeydictRow{std::move(dict), len});
  } else {
    old = std::exchange(it->second, LiveKeydictRow{std::move(dict), len});
  }
}

py::Owned LiveKeydictRows::get(std::string_view first, std::string_view second) const {
  const LiveKeydictRow* r = find(first, second);
  return r ? r->keydict : py::Owned();
}

py::Owned LiveKeydictRows::get_if_pristine(std::string_view first, std::string_view second) const {
  const LiveKeydictRow* r = find(first, second);
  if (!r || static_cast<std::size_t>(PyDict_Size(r->keydict.get())) != r->recorded_len) return py::Owned();
  return r->keydict;
}

void LiveKeydictRows::refresh_len(std::string_view first, std::string_view second) {
  if (auto* r = const_cast<LiveKeydictRow*>(find(first, second)))
    r->recorded_len = static_cast<std::size_t>(PyDict_Size(r->keydict.get()));
}

py::Owned LiveKeydictRows::unlink(std::string_view first, std::string_view second) noexcept {
  auto it = rows_.find(NamePairView(first, second));
  if (it == rows_.end()) return py::Owned();
  py::Owned keydict = std::move(it->second.keydict);
  rows_.erase(it);
  return keydict;
}

py::Result<LiveKeydictRows::EdgeRoom> LiveKeydictRows::edge_room(std::string_view first, std::string_view second,
                                                                 bool last) const {
  EdgeRoom room;
  if (!last) return room;
  const LiveKeydictRow* r = find(first, second);
  if (!r || !r->keydict) return room;
  room.dict = r->keydict;
  VKO_TRY(room.entries, py::take(PyDict_Copy(r->keydict.get())));
  return room;
}

py::Status LiveKeydictRows::drop_key(std::string_view first, std::string_view second, PyObject* key,
                                     EdgeRoom& room) {
  auto* r = const_cast<LiveKeydictRow*>(find(first, second));
  if (!r) return py::success;
  py::Owned kd = r->keydict;  // user code below may replace the record
  // The value is held by the room (a borrow: nothing allocates), so that the
  // delete lets nothing die.
  PyObject* value = PyDict_GetItemWithError(kd.get(), key);
  if (!value && !PyErr_Occurred()) return py::success;
  if (value) {
    room.value = py::Owned::borrow(value);
    if (PyDict_DelItem(kd.get(), key) == 0) {
      refresh_len(first, second);
      return py::success;
    }
  }
  // The dict may still show the key: it is no longer handed out, the next
  // lookup of the pair builds a new one.
  if (py::Owned dict = unlink(first, second)) room.dict = std::move(dict);
  return py::Error::raised();
}

void LiveKeydictRows::remove_in_place(std::string_view first, std::string_view second, EdgeRoom& room) noexcept {
  if (rows_.empty()) return;
  py::Owned dict = unlink(first, second);
  if (!dict) return;
  // The room's copy holds every entry: emptying lets none go.
  assert(room.entries && dict.get() == room.dict.get());
  PyDict_Clear(dict.get());
  room.dict = std::move(dict);
}

py::Status LiveKeydictRows::note_removal(std::string_view first, std::string_view second, RemovalRoom& room) const {
  const LiveKeydictRow* r = find(first, second);
  if (!r || !r->keydict) return py::success;
  VKO_TRY(py::Owned copy, py::take(PyDict_Copy(r->keydict.get())));
  room.pairs.push_back(PairKey{KeyText(first), KeyText(second)});
  room.entries.push_back(std::move(copy));
  if (room.dicts.capacity() < room.entries.size())
    room.dicts.reserve(std::max(room.entries.size(), 2 * room.dicts.capacity()));
  return py::success;
}

void LiveKeydictRows::remove_noted_in_place(FunctionRef<bool(std::string_view)> gone, RemovalRoom& room) noexcept {
  for (const PairKey& p : room.pairs) {
    if (!gone(p.first) && !gone(p.second)) continue;
    auto it = rows_.find(NamePairView(p.first, p.second));
    if (it == rows_.end()) continue;
    // The room was made for every noted record; a record put in since is
    // forgotten with its dict left as it is.
    assert(!it->second.keydict || room.dicts.size() < room.dicts.capacity());
    if (it->second.keydict && room.dicts.size() < room.dicts.capacity())
      room.dicts.push_back(std::move(it->second.keydict));
    rows_.erase(it);
  }
  // The copies hold every entry: emptying lets none go.
  for (py::Owned& d : room.dicts) PyDict_Clear(d.get());
}

py::Result<LiveKeydictRows::ClearRoom> LiveKeydictRows::clear_room() const {
  ClearRoom room;
  room.dicts.reserve(rows_.size());
  room.entries.reserve(rows_.size());
  for (const auto& [pair, rec] : rows_) {
    if (!rec.keydict) continue;
    VKO_TRY(py::Owned copy, py::take(PyDict_Copy(rec.keydict.get())));
    room.entries.push_back(std::move(copy));
  }
  return room;
}

void LiveKeydictRows::clear_in_place(ClearRoom& room) noexcept {
  // The room was made for every record: none was put in since.
  assert(room.dicts.capacity() >= rows_.size());
  for (auto& [pair, rec] : rows_) {
    if (rec.keydict && room.dicts.size() < room.dicts.capacity()) room.dicts.push_back(std::move(rec.keydict));
  }
  Rows old = std::exchange(rows_, new_rows());
  // The copies hold every entry: emptying lets none go.
  for (py::Owned& d : room.dicts) PyDict_Clear(d.get());
}

void LiveKeydictRows::clear_in_place() {
  // Every dict is emptied while the records still hold it.
  for (auto& [pair, rec] : rows_) {
    py::Owned d = rec.keydict;
    if (d) PyDict_Clear(d.get());
  }
  Rows old = std::exchange(rows_, new_rows());
}

int LiveKeydictRows::traverse(visitproc visit, void* arg) const {
  for (const auto& [pair, rec] : rows_) Py_VISIT(rec.keydict.get());
  return 0;
}

}  // namespace _vko::live_keydict
