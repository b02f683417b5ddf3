// The registry of key dicts a multigraph has handed to Python: per node pair,
// the dict {display key: live edge dict} that `get_edge_data(u, v)` returned,
// with its size when recorded. The owning class keeps each recorded dict in
// step with its own mutations; a dict whose size the user changed is replaced
// at the next `get_edge_data` of its pair and never touched again.
//
// The owner chooses the pair orientation (an undirected class passes the two
// canonical keys in byte order). Emptying a dict runs finalisers of its
// values, so every removal first brings the registry to a consistent state
// and empties the dicts last. Interpreter lock held; no lock of its own.
#pragma once

#include <Python.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

#include "python/binding/error.hpp"
#include "python/binding/ref.hpp"
#include "python/classes/mirror.hpp"

namespace _vko::live_keydict {

struct LiveKeydictRow {
  py::Owned keydict;
  std::size_t recorded_len = 0;
};

class LiveKeydictRows {
 public:
  LiveKeydictRows();

  bool empty() const noexcept { return rows_.empty(); }
  // Records `dict` with its current size, replacing (not emptying) an older record.
  void insert(std::string_view first, std::string_view second, py::Owned dict);
  // The recorded dict (new reference), or an empty Owned.
  py::Owned get(std::string_view first, std::string_view second) const;
  // The recorded dict while its size is the recorded one, else an empty Owned.
  py::Owned get_if_pristine(std::string_view first, std::string_view second) const;
  void refresh_len(std::string_view first, std::string_view second);
  // Deletes `key` from the pair's recorded dict when there (its size is
  // recorded anew); the comparison may run user code and fail, and then the
  // record goes (the dict is left as it is).
  py::Status drop_key(std::string_view first, std::string_view second, PyObject* key);
  // Forgets the pair's record, then empties its dict.
  void remove_in_place(std::string_view first, std::string_view second);
  // Forgets every record with `node` on either side, then empties their dicts.
  void remove_touching_in_place(std::string_view node);
  // Empties every recorded dict, then forgets them all.
  void clear_in_place();
  int traverse(visitproc visit, void* arg) const;

 private:
  using Row = std::unordered_map<std::string, LiveKeydictRow, SeededHash, MirrorEqual>;
  using Rows = std::unordered_map<std::string, Row, SeededHash, MirrorEqual>;
  const LiveKeydictRow* find(std::string_view first, std::string_view second) const;
  // Takes the pair's record out and hands back its dict (empty when none).
  py::Owned unlink(std::string_view first, std::string_view second) noexcept;
  void forget(std::string_view first, std::string_view second) noexcept;
  Rows rows_;
};

}  // namespace _vko::live_keydict
