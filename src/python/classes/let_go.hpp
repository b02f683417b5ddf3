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
#include <utility>
#include <vector>

#include "python/binding/ref.hpp"

namespace _vko {

class LetGo {
 public:
  // Room for `n` more objects (may throw std::bad_alloc); a removal of many
  // nodes makes room node by node, so the room at least doubles.
  void make_room(std::size_t n) {
    const std::size_t need = objects_.size() + n;
    if (need > objects_.capacity()) objects_.reserve(std::max(need, 2 * objects_.capacity()));
  }

  // Holds `obj` (an empty one is skipped), within the room made. Past it,
  // the object goes at once rather than the call failing where it cannot.
  void take(py::Owned obj) noexcept {
    if (!obj) return;
    assert(objects_.size() < objects_.capacity());  // the caller made room for every object it takes
    if (objects_.size() < objects_.capacity()) objects_.push_back(std::move(obj));
  }

 private:
  std::vector<py::Owned> objects_;
};

}  // namespace _vko
