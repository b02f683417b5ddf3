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
//
// The records stand in one table keyed by the pair, both key texts in place
// when short (KeyText): recording a pair's first key dict allocates one
// entry, where a table of rows per first node made a row, its bucket array
// and two strings for a node's first pair.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "python/binding/error.hpp"
#include "python/binding/ref.hpp"
#include "python/classes/mirror.hpp"
#include "python/classes/multi_mirror.hpp"
#include "python/lib/graph_classes.hpp"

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
  // A removal of nodes in two steps. Before the store changes, room for the
  // dicts of the records with a node `gone` names on either side, and a copy
  // of each such dict's entries (MemoryError; may throw std::bad_alloc);
  // then, once it has, the records with a node `gone` names (no more than
  // those the room was made for, no record added since) are forgotten in one
  // pass, their dicts taken into the room and emptied. The copies keep the
  // entries alive: nothing dies before the caller lets the room go, after its
  // counters (a finaliser may read the graph). `gone` must not throw (nor
  // allocate, which can fail): the second step cannot report a failure.
  struct RemovalRoom {
    std::vector<py::Owned> dicts;
    std::vector<py::Owned> entries;  // a copy of every dict that may be emptied
  };
  py::Result<RemovalRoom> removal_room(FunctionRef<bool(std::string_view)> gone) const;
  void remove_touching_any_in_place(FunctionRef<bool(std::string_view)> gone, RemovalRoom& room) noexcept;
  // Empties every recorded dict, then forgets them all.
  void clear_in_place();
  int traverse(visitproc visit, void* arg) const;

 private:
  struct PairKey {
    KeyText first;
    KeyText second;
  };
  // Looked up by NamePairView. Deliberately not noexcept: the table then keeps each
  // entry's hash beside it (no key is hashed again when it grows).
  struct PairHash {
    using is_transparent = void;
    std::uint64_t seed = 0;
    std::size_t operator()(const NamePairView& p) const { return SeededHash{seed}(p); }
    std::size_t operator()(const PairKey& k) const { return (*this)(NamePairView(k.first, k.second)); }
  };
  struct PairEqual {
    using is_transparent = void;
    bool operator()(const PairKey& a, const PairKey& b) const noexcept {
      return a.first == b.first && a.second == b.second;
    }
    bool operator()(const PairKey& a, const NamePairView& b) const noexcept {
      return a.first == b.first && a.second == b.second;
    }
    bool operator()(const NamePairView& a, const PairKey& b) const noexcept { return (*this)(b, a); }
  };
  using Rows = std::unordered_map<PairKey, LiveKeydictRow, PairHash, PairEqual>;
  static Rows new_rows() { return Rows(0, PairHash{draw_map_seed()}); }
  const LiveKeydictRow* find(std::string_view first, std::string_view second) const;
  // Takes the pair's record out and hands back its dict (empty when none).
  py::Owned unlink(std::string_view first, std::string_view second) noexcept;
  void forget(std::string_view first, std::string_view second) noexcept;
  Rows rows_;
};

}  // namespace _vko::live_keydict
