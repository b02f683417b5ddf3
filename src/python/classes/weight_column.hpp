// The caller's weight objects of edges whose whole live dict would be one
// entry {name: w}, by the edge's storage position in the class's store, held
// instead of the dict until something asks for it: eight bytes per edge and a
// small table of the names (usually one).
//
// An edge has a column entry or a live dict, never both. A reader that needs
// the dict makes it from the entry ({name: w}: the same name and weight
// objects), files it where the live dicts are kept and drops the entry
// (`take`). The owner keeps positions in step with its store: an edge the
// store moves from the last position into a freed one moves here too
// (`remove_swap`); edges the store drops while keeping the others in order
// go the same way here (`remove_stable`), as long as the column affords the
// pass; a change that renumbers edges any other way first turns every entry
// into its dict.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "python/binding/error.hpp"
#include "python/binding/ref.hpp"

namespace _vko {

class WeightColumn {
 public:
  WeightColumn() = default;
  WeightColumn(WeightColumn&& other) noexcept { swap(other); }
  WeightColumn& operator=(WeightColumn&& other) noexcept {
    WeightColumn old(std::move(other));
    swap(old);
    return *this;
  }
  WeightColumn(const WeightColumn&) = delete;
  WeightColumn& operator=(const WeightColumn&) = delete;
  ~WeightColumn() { clear(); }

  bool empty() const noexcept { return count_ == 0; }
  std::size_t count() const noexcept { return count_; }
  // Positions held (the last one may be past the last entry).
  std::size_t size() const noexcept { return values_.size(); }
  bool has(std::size_t pos) const noexcept { return pos < values_.size() && values_[pos] != nullptr; }
  // Borrowed; valid while the entry is held.
  PyObject* value_at(std::size_t pos) const noexcept { return values_[pos]; }
  PyObject* name_at(std::size_t pos) const noexcept { return names_[name_index(pos)].get(); }
  // The entry's weight when its name spells `name`, else null (borrowed).
  PyObject* value_for(std::size_t pos, std::string_view name) const noexcept;

  // Room for an entry under `name` at `pos`, so that put() there cannot
  // fail. False, nothing changed, when an entry there has a name of
  // another text or the name table is full; a MemoryError may leave room made.
  py::Result<bool> make_room(std::size_t pos, PyObject* name);
  // Records w under `name` for the edge at `pos`, where make_room made room
  // (an entry there keeps its name object, as a dict keeps the key it has).
  // The weight it replaces goes to the caller, to be released once the graph
  // is consistent.
  py::Owned put(std::size_t pos, PyObject* name, PyObject* w) noexcept;
  // The entry's dict {name: w} (new reference); the entry stays.
  py::PyResult dict_at(std::size_t pos) const;
  // Drops the entry at `pos` and hands its weight reference to the caller.
  py::Owned take(std::size_t pos) noexcept;
  // The store removed the edge at `pos` and moved its last edge (at `last`)
  // into that place: the same here. The removed edge's weight goes to the
  // caller, to be released once the graph is consistent.
  py::Owned remove_swap(std::size_t pos, std::size_t last) noexcept;
  // Whether remove_stable may run once more at `cost`, the size of the store
  // (nodes and edges) the owner passes over to find the positions: all such
  // passes together stay within a few per entry ever put (a loop of node
  // removals stays linear; past that the owner turns the entries into dicts
  // instead).
  bool affords_remove_stable(std::size_t cost) const noexcept { return cost <= budget_; }
  // The store dropped the edges at `gone` (ascending, each once; positions
  // past the column count too) and moved the others down in order: the same
  // here, charging `cost` as affords_remove_stable took it. The dropped
  // weights are appended to `released`, which has room for one weight per
  // position in `gone` that holds an entry (at most count()), to be released
  // once the graph is consistent.
  void remove_stable(const std::vector<std::size_t>& gone, std::vector<py::Owned>& released,
                     std::size_t cost) noexcept;
  void clear() noexcept;
  // Trailing positions without an entry go (room made that no edge took); a
  // column left without entries forgets its names.
  void trim() noexcept;
  // Room for positions below `positions` (may throw std::bad_alloc).
  void reserve(std::size_t positions) { values_.reserve(positions); }

  // A copy holding the same objects (a one-level copy of each dict holds them).
  py::Result<WeightColumn> copy() const;

  int traverse(visitproc visit, void* arg) const;

 private:
  // Names past this many take the live dicts instead.
  static constexpr std::size_t kMaxNames = 255;
  // Store positions (nodes and edges) remove_stable may pass over per entry put.
  static constexpr std::size_t kStablePasses = 8;
  std::size_t name_index(std::size_t pos) const noexcept { return names_.size() > 1 ? name_of_[pos] : 0; }
  void swap(WeightColumn& other) noexcept {
    values_.swap(other.values_);
    name_of_.swap(other.name_of_);
    names_.swap(other.names_);
    std::swap(count_, other.count_);
    std::swap(budget_, other.budget_);
  }
  // The index of `name` in names_ (names_.size() when it is not there).
  std::size_t find_name(PyObject* name) const noexcept;
  // Owned references, null where no entry.
  std::vector<PyObject*> values_;
  // The name of each position by index into names_, kept while names_ holds
  // more than one (as long as values_ then).
  std::vector<std::uint8_t> name_of_;
  std::vector<py::Owned> names_;
  std::size_t count_ = 0;
  std::size_t budget_ = 0;  // store positions remove_stable may still pass over
};

}  // namespace _vko
