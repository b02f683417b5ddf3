// The objects a removal takes out of its mirrors, held until its counters
// have moved: letting an object go can run a finaliser, and a finaliser may
// read the graph (what it can reach without a borrow: the node-key mirror,
// held rows, key dicts), which must then be whole. The room is made before
// the store changes, where a failure still leaves the graph as it was;
// taking an object into it allocates nothing.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "python/binding/ref.hpp"

namespace _vko {

class LetGo {
 public:
  // Room for `n` more objects on top of the room already made, whether or
  // not objects have been taken into it yet (may throw std::bad_alloc,
  // leaving the room as it was); a removal of many nodes makes room node by
  // node, so the capacity at least doubles.
  void make_room(std::size_t n) {
    const std::size_t room = room_ + n;
    if (room > objects_.capacity()) objects_.reserve(std::max(room, 2 * objects_.capacity()));
    room_ = room;
  }

  // Holds `obj` (an empty one is skipped), within the room made. The caller
  // takes no more than it made room for: a miscount would have to grow the
  // vector where a failure cannot be reported, so it ends the process
  // instead, at the miscount.
  void take(py::Owned obj) noexcept {
    if (!obj) return;
    assert(objects_.size() < room_);  // the caller made room for every object it takes
    if (objects_.size() == objects_.capacity()) past_room();
    objects_.push_back(std::move(obj));
  }

 private:
  [[noreturn]] static void past_room() noexcept {
    std::fputs("fatal internal error: a removal let go of more objects than it made room for\n", stderr);
    std::abort();
  }

  std::vector<py::Owned> objects_;
  std::size_t room_ = 0;  // the room made, taken or not
};

}  // namespace _vko
