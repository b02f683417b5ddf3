#include "python/classes/live_keydict.hpp"

#include <cassert>
#include <utility>
#include <vector>

namespace _vko::live_keydict {

namespace {

void empty_all(std::vector<py::Owned>& dicts) {
  for (py::Owned& d : dicts) {
    if (d) PyDict_Clear(d.get());
  }
  dicts.clear();
}

}  // namespace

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

py::Status LiveKeydictRows::drop_key(std::string_view first, std::string_view second, PyObject* key) {
  auto* r = const_cast<LiveKeydictRow*>(find(first, second));
  if (!r) return py::success;
  py::Owned kd = r->keydict;  // user code below may replace the record
  const int has = PyDict_Contains(kd.get(), key);
  if (has == 0) return py::success;
  if (has > 0 && PyDict_DelItem(kd.get(), key) == 0) {
    refresh_len(first, second);
    return py::success;
  }
  // The dict may still show the key: it is no longer handed out, the next
  // lookup of the pair builds a new one.
  forget(first, second);
  return py::Error::raised();
}

py::Owned LiveKeydictRows::unlink(std::string_view first, std::string_view second) noexcept {
  auto it = rows_.find(NamePairView(first, second));
  if (it == rows_.end()) return py::Owned();
  py::Owned keydict = std::move(it->second.keydict);
  rows_.erase(it);
  return keydict;
}

void LiveKeydictRows::forget(std::string_view first, std::string_view second) noexcept { unlink(first, second); }

void LiveKeydictRows::remove_in_place(std::string_view first, std::string_view second) {
  if (rows_.empty()) return;
  std::vector<py::Owned> dicts;
  dicts.reserve(1);
  dicts.push_back(unlink(first, second));
  if (dicts.back()) empty_all(dicts);
}

py::Result<LiveKeydictRows::RemovalRoom> LiveKeydictRows::removal_room(FunctionRef<bool(std::string_view)> gone) const {
  RemovalRoom room;
  for (const auto& [pair, rec] : rows_) {
    if (!gone(pair.first) && !gone(pair.second)) continue;
    if (!rec.keydict) continue;
    VKO_TRY(py::Owned copy, py::take(PyDict_Copy(rec.keydict.get())));
    room.entries.push_back(std::move(copy));
  }
  room.dicts.reserve(room.entries.size());
  return room;
}

void LiveKeydictRows::remove_touching_any_in_place(FunctionRef<bool(std::string_view)> gone,
                                                   RemovalRoom& room) noexcept {
  for (auto it = rows_.begin(); it != rows_.end();) {
    if (gone(it->first.first) || gone(it->first.second)) {
      // The room was made for every record `gone` names; past it a record is
      // forgotten with its dict left as it is.
      assert(!it->second.keydict || room.dicts.size() < room.dicts.capacity());
      if (it->second.keydict && room.dicts.size() < room.dicts.capacity())
        room.dicts.push_back(std::move(it->second.keydict));
      it = rows_.erase(it);
    } else {
      ++it;
    }
  }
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
