// A pause of the cyclic collector that gives it back as the caller had it,
// and the untracking of containers that can never be part of a cycle.
#pragma once

#include <Python.h>

#include <utility>

#include "python/classes/object_helpers.hpp"

namespace _vko {

// Pauses the cyclic collector on request and gives it back as the caller had
// it on resume() and at the end. Every item that stays in the graph brings
// dicts the collector would walk again and again; while caller code runs (an
// iterator, a __hash__ or __eq__, a conversion hook) the collector is the
// caller's.
class CollectorHold {
 public:
  CollectorHold() = default;
  CollectorHold(CollectorHold&& other) noexcept
      : paused_(std::exchange(other.paused_, false)), was_enabled_(other.was_enabled_) {}
  CollectorHold(const CollectorHold&) = delete;
  CollectorHold& operator=(const CollectorHold&) = delete;
  CollectorHold& operator=(CollectorHold&&) = delete;
  ~CollectorHold() { resume(); }

  void pause() noexcept {
    if (paused_) return;
    was_enabled_ = PyGC_Disable() != 0;
    paused_ = true;
  }
  void resume() noexcept {
    if (!paused_) return;
    if (was_enabled_) PyGC_Enable();
    paused_ = false;
  }

 private:
  bool paused_ = false;
  bool was_enabled_ = false;
};

// Pauses the cyclic garbage collector for a scope that builds many Python
// containers at once (a large listing or a pickled state): each collection
// the allocations would trigger walks every tracked object, the graph's own
// included. The collector's previous state comes back at the end.
class CollectorPause : public CollectorHold {
 public:
  CollectorPause() noexcept { pause(); }
};

// Takes a new tuple of exact ints and strs out of the cyclic collector's
// watch: such a tuple can never be part of a cycle, and the collector's own
// next pass would take it out anyway, after walking it once. A listing that
// hands out many of them spares every collection the walk. Any other tuple
// stays watched. True when the tuple left the watch.
inline bool untrack_if_atomic(PyObject* tuple) {
  const Py_ssize_t n = PyTuple_Size(tuple);
  for (Py_ssize_t i = 0; i < n; ++i)
    if (!is_exact_str_or_int(PyTuple_GetItem(tuple, i))) return false;
  PyObject_GC_UnTrack(tuple);
  return true;
}

// Takes a list that its maker keeps to itself (handed to no caller, never
// changed) out of the collector's watch, when untrack_if_atomic took every
// item out (`all_atomic`): nothing it holds can be part of a cycle, and each
// collection would otherwise walk all of its items.
inline void untrack_kept_list(PyObject* list, bool all_atomic) {
  if (all_atomic) PyObject_GC_UnTrack(list);
}

}  // namespace _vko
