#include "python/classes/live_keydict.hpp"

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

LiveKeydictRows::LiveKeydictRows() : rows_(0, SeededHash{draw_map_seed()}) {}

const LiveKeydictRow* LiveKeydictRows::find(std::string_view first, std::string_view second) const {
  if (rows_.empty()) return nullptr;
  auto it = rows_.find(first);
  if (it == rows_.end()) return nullptr;
  auto jt = it->second.find(second);
  return jt == it->second.end() ? nullptr : &jt->second;
}

void LiveKeydictRows::insert(std::string_view first, std::string_view second, py::Owned dict) {
  const auto len = static_cast<std::size_t>(PyDict_Size(dict.get()));
  auto it = rows_.find(first);
  if (it == rows_.end()) it = rows_.emplace(std::string(first), Row(0, SeededHash{draw_map_seed()})).first;
  LiveKeydictRow old;
  auto jt = it->second.find(second);
  if (jt == it->second.end()) {
    it->second.emplace(std::string(second), LiveKeydictRow{std::move(dict), len});
  } else {
    old = std::exchange(jt->second, LiveKeydictRow{std::move(dict), len});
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
  auto it = rows_.find(first);
  if (it == rows_.end()) return py::Owned();
  auto jt = it->second.find(second);
  if (jt == it->second.end()) return py::Owned();
  py::Owned keydict = std::move(jt->second.keydict);
  it->second.erase(jt);
  if (it->second.empty()) rows_.erase(it);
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

void LiveKeydictRows::remove_touching_in_place(std::string_view node) {
  if (rows_.empty()) return;
  std::vector<py::Owned> dicts;
  for (auto it = rows_.begin(); it != rows_.end();) {
    Row& row = it->second;
    if (it->first == node) {
      for (auto& entry : row) dicts.push_back(std::move(entry.second.keydict));
      row.clear();
    } else if (auto jt = row.find(node); jt != row.end()) {
      dicts.push_back(std::move(jt->second.keydict));
      row.erase(jt);
    }
    it = row.empty() ? rows_.erase(it) : std::next(it);
  }
  empty_all(dicts);
}

void LiveKeydictRows::clear_in_place() {
  // Every dict is emptied while the records still hold it.
  for (auto& [first, row] : rows_) {
    for (auto& [second, rec] : row) {
      py::Owned d = rec.keydict;
      if (d) PyDict_Clear(d.get());
    }
  }
  Rows old = std::exchange(rows_, Rows(0, SeededHash{draw_map_seed()}));
}

int LiveKeydictRows::traverse(visitproc visit, void* arg) const {
  for (const auto& [first, row] : rows_) {
    for (const auto& [second, rec] : row) Py_VISIT(rec.keydict.get());
  }
  return 0;
}

}  // namespace _vko::live_keydict
