// The row display keys of the directed classes (`succ_py_keys` keyed (u, v),
// `pred_py_keys` keyed (v, u)) that a removal of nodes drops: listed, with
// room for their objects, before the store changes (where a failure leaves the
// graph as it was); dropped once it has, allocating nothing; the objects held
// until the drop goes, after the counters (a finaliser may read the graph).
// Each pair leaves its map as unordered_erase takes it, in map order.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "python/binding/ref.hpp"
#include "python/classes/mirror.hpp"

namespace _vko {

class RowKeyDrop {
 public:
  using Map = MirrorMap<NamePair, py::Owned>;

  RowKeyDrop() = default;

  // The pairs of `succ` and `pred` with a node for which `gone(name)` holds
  // (may throw std::bad_alloc).
  template <class Gone>
  static RowKeyDrop of_nodes(const Map& succ, const Map& pred, const Gone& gone) {
    RowKeyDrop out;
    const Map* maps[2] = {&succ, &pred};
    for (std::size_t m = 0; m < 2; ++m)
      for (const auto& [key, obj] : *maps[m])
        if (gone(key.first) || gone(key.second)) out.pairs_[m].push_back(key);
    out.dropped_.reserve(out.pairs_[0].size() + out.pairs_[1].size());
    return out;
  }

  // Drops the listed pairs from the maps the drop was made from, unchanged
  // since.
  void apply(Map& succ, Map& pred) noexcept {
    Map* maps[2] = {&succ, &pred};
    for (std::size_t m = 0; m < 2; ++m) {
      for (const NamePair& p : pairs_[m]) {
        auto it = maps[m]->find(p);
        if (it == maps[m]->end()) continue;
        dropped_.push_back(std::move(it.value()));  // within the room made
        maps[m]->unordered_erase(it);
      }
    }
  }

 private:
  std::vector<NamePair> pairs_[2];  // of succ, of pred, in map order
  std::vector<py::Owned> dropped_;  // room for every listed pair
};

}  // namespace _vko
