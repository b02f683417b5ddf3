// Private helpers shared by the translation units of the directed multigraph
// store. Not part of the store's interface.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "classes/digraph/multidigraph_types.hpp"

namespace vko_classes::digraph::mdg_detail {

// Merges `given` into `stored` (given values win, other stored names stay).
// Returns true when some given name was absent or held an unequal value.
inline bool merge_attrs(AttrMap& stored, AttrMap&& given) {
  bool changed = false;
  for (auto& [name, value] : given) {
    auto it = stored.find(name);
    if (it == stored.end()) {
      stored.emplace(name, std::move(value));
      changed = true;
    } else if (!(it->second == value)) {
      it->second = std::move(value);
      changed = true;
    }
  }
  return changed;
}

// Merge without the change test (bulk paths).
inline void merge_attrs_blind(AttrMap& stored, AttrMap&& given) {
  for (auto& [name, value] : given) stored.insert_or_assign(name, std::move(value));
}

inline EvidenceTerm term(const char* signal, bool observed, double llr) {
  return EvidenceTerm{signal, observed ? "true" : "false", llr};
}
inline EvidenceTerm term(const char* signal, std::uint64_t count, double llr) {
  return EvidenceTerm{signal, vko_runtime::count_evidence(count), llr};
}

inline std::uint64_t saturating(std::uint64_t a, std::uint64_t b) noexcept {
  return vko_classes::saturating_add(a, b);
}

}  // namespace vko_classes::digraph::mdg_detail
