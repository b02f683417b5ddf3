// The adjacency key overrides (`adj_py_keys`: the object a row shows for a
// neighbour where it is not the node's own display object) that a removal of
// nodes drops, made ready before the store changes: the pairs are listed and
// the room to drop them made then, so that dropping them once the store has
// let the nodes go allocates nothing and cannot fail. The objects dropped stay
// held here until the caller lets the drop go, after its counters have moved
// (letting an object go can run a finaliser that reads the graph). The pairs
// that stay keep their order (pickling writes them in order).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "python/binding/ref.hpp"
#include "python/classes/mirror.hpp"

namespace _vko {

class AdjKeyDrop {
 public:
  using Map = MirrorMap<NamePair, py::Owned>;

  AdjKeyDrop() = default;

  // The listed pairs, a few found by the caller's lookups (may throw
  // std::bad_alloc).
  static AdjKeyDrop few(std::vector<NamePair> pairs) {
    AdjKeyDrop out;
    out.pairs_ = std::move(pairs);
    out.dropped_.reserve(out.pairs_.size());
    return out;
  }

  // The pairs of `m` that `touches(pair)` names, in one walk of the map
  // (may throw std::bad_alloc). Many are dropped at once, through a copy of
  // the map without them, made now.
  template <class Touches>
  static AdjKeyDrop touching(const Map& m, Touches&& touches) {
    AdjKeyDrop out;
    if (m.empty()) return out;
    const auto& entries = m.values_container();
    std::vector<std::uint8_t> listed(entries.size(), 0);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (!touches(entries[i].first)) continue;
      listed[i] = 1;
      out.pairs_.push_back(entries[i].first);
    }
    out.dropped_.reserve(out.pairs_.size());
    if (out.pairs_.size() > kFew) out.kept_.emplace(map_without(m, listed, entries.size() - out.pairs_.size()));
    return out;
  }

  // Drops every listed pair from `m`, the map the drop was made from,
  // unchanged since.
  void apply(Map& m) noexcept {
    if (kept_) {
      old_.emplace(std::exchange(m, std::move(*kept_)));
      kept_.reset();
      return;
    }
    for (const NamePair& p : pairs_) take(m, p);
  }

  // Drops the listed pairs with a node that `gone` names: those of the nodes
  // a removal that failed part way has taken. One by one, each moving the
  // later entries down (only a failed removal comes here with many).
  template <class Gone>
  void apply_if(Map& m, Gone&& gone) noexcept {
    kept_.reset();
    for (const NamePair& p : pairs_)
      if (gone(p.first) || gone(p.second)) take(m, p);
  }

 private:
  // Pairs dropped one by one at most; more go through the copy.
  static constexpr std::size_t kFew = 2;

  void take(Map& m, const NamePair& p) noexcept {
    auto it = m.find(p);
    if (it == m.end()) return;
    dropped_.push_back(std::move(it.value()));  // within the room made
    m.erase(it);
  }

  std::vector<NamePair> pairs_;      // in map order
  std::optional<Map> kept_;          // the map without them, when they are many
  std::vector<py::Owned> dropped_;   // room for every listed pair
  std::optional<Map> old_;           // the map the copy replaced
};

}  // namespace _vko
