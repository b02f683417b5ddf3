// The registry of key dicts a multigraph has handed to Python: per node pair,
// the dict {display key: live edge dict} that `get_edge_data(u, v)` returned,
// with its size when recorded. The owning class keeps each recorded dict in
// step with its own mutations; a dict whose size the user changed is replaced
// at the next `get_edge_data` of its pair and never touched again.
//
// The owner chooses the pair orientation (an undirected class passes the two
// canonical keys in byte order). A record stands only while its pair has an
// edge (the owner forgets it with the pair's last edge), so a removal of
// nodes finds the records it touches through the nodes' rows. Emptying a
// dict could run finalisers of its values: a removal first copies the
// entries, brings the registry to a consistent state, empties the dicts last
// and lets the copies go once the graph is whole. Interpreter lock held; no
// lock of its own.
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
  struct PairKey {
    KeyText first;
    KeyText second;
  };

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
  // What a removal of one edge lets go of from its pair's record: with the
  // pair's last edge, the dict (to be emptied) and a copy of its entries,
  // gathered before the store changes; else the value the edge's key showed
  // and the dict should a failed patch forget the record, taken in the patch.
  // Held until the caller's counters have moved, so that no finaliser runs in
  // the patch.
  struct EdgeRoom {
    py::Owned dict;
    py::Owned entries;
    py::Owned value;
  };
  // The room for removing an edge of the pair (`last`: its last edge; any
  // other needs none made beforehand). Runs no user code (MemoryError for the copy).
  py::Result<EdgeRoom> edge_room(std::string_view first, std::string_view second, bool last) const;
  // Deletes `key` from the pair's recorded dict when there (its size is
  // recorded anew), the value it showed taken into `room`; the lookup may
  // run user code and fail, and then the record goes (the dict is left as it
  // is, held by `room`).
  py::Status drop_key(std::string_view first, std::string_view second, PyObject* key, EdgeRoom& room);
  // Forgets the pair's record and empties its dict, whose entries `room`
  // holds (allocates nothing).
  void remove_in_place(std::string_view first, std::string_view second, EdgeRoom& room) noexcept;
  // A removal of nodes in two steps. Before the store changes, the caller
  // notes each pair of the nodes that may go (a record exists only for a
  // pair with an edge: the nodes' rows name them all); a noted pair's record
  // gets room for its dict and a copy of its entries (MemoryError; may throw
  // std::bad_alloc). Once the store has changed, the noted records with a
  // node `gone` names are forgotten, their dicts taken into the room and
  // emptied, looked up one by one (a removal costs what it touches). The
  // copies keep the entries alive: nothing dies before the caller lets the
  // room go, after its counters (a finaliser sees the graph whole). `gone`
  // must not throw (nor allocate, which can fail): the second step cannot
  // report a failure.
  struct RemovalRoom {
    std::vector<PairKey> pairs;  // the noted records, in the order noted
    std::vector<py::Owned> dicts;
    std::vector<py::Owned> entries;  // a copy of every dict that may be emptied
  };
  py::Status note_removal(std::string_view first, std::string_view second, RemovalRoom& room) const;
  void remove_noted_in_place(FunctionRef<bool(std::string_view)> gone, RemovalRoom& room) noexcept;
  // A clearing in two steps. Before anything changes, room for every
  // recorded dict and a copy of each one's entries (MemoryError; may throw
  // std::bad_alloc); then every record is forgotten, its dict taken into the
  // room and emptied, letting nothing go: the entries die when the caller
  // lets the room go, after its counters (a finaliser sees the graph whole).
  struct ClearRoom {
    std::vector<py::Owned> dicts;
    std::vector<py::Owned> entries;
  };
  py::Result<ClearRoom> clear_room() const;
  void clear_in_place(ClearRoom& room) noexcept;
  // Empties every recorded dict, then forgets them all (where no room can be
  // made: the values may die on the way).
  void clear_in_place();
  int traverse(visitproc visit, void* arg) const;

 private:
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
  Rows rows_;
};

}  // namespace _vko::live_keydict
