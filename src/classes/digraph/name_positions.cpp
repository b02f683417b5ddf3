/*
 * Maps names to positions in a list fixed at construction, using an open-addressing table with
 * linear probing. The constructor fills the table and nothing changes it later, so lookups only
 * read. Both lookups hash a name and pass the hash to probe, which walks the slots until same
 * accepts one or an empty slot ends the run.
 */
#include "classes/digraph/name_positions.hpp"

#include <algorithm>
#include <cstring>

#include <xxhash.h>

namespace vko_classes::digraph {

std::uint64_t NamePositions::hash_of(std::string_view name) noexcept {
  return XXH3_64bits(name.data(), name.size());
}

NamePositions::NamePositions(std::vector<std::string_view> names) : names_(std::move(names)) {
  // At most about two thirds of the slots taken.
  std::size_t cap = 16;
  while (cap < names_.size() + names_.size() / 2 + 1) cap <<= 1;
  // 100 names need 151 slots and get 256. Some slot always stays empty, which is what ends the
  // probe loops.
  slots_.resize(cap);
  mask_ = cap - 1;
  for (std::size_t i = 0; i < names_.size(); ++i) {
    const std::string_view name = names_[i];
    const std::uint64_t h = hash_of(name);
    std::size_t at = h & mask_;
    // A name met twice keeps its first position, as a lookup in the node map would.
    bool taken = false;
    while (slots_[at].pos != kAbsent) {
      if (same(slots_[at], h, name)) {
        taken = true;
        break;
      }
      at = (at + 1) & mask_;
    }
    if (taken) continue;
    Slot& s = slots_[at];
    s.hash = h;
    // A position equal to kAbsent would make the slot read as empty.
    s.pos = static_cast<std::uint32_t>(i);
    s.len = static_cast<std::uint32_t>(std::min(name.size(), std::size_t{0xffffffffu}));
    if (name.size() <= kInlineText) std::memcpy(s.text, name.data(), name.size());
  }
}

bool NamePositions::same(const Slot& s, std::uint64_t h, std::string_view name) const noexcept {
  if (s.hash != h || s.len != name.size()) return false;
  if (name.size() <= kInlineText) return std::memcmp(s.text, name.data(), name.size()) == 0;
  // names_ holds views only, so the callers' characters must outlive the table.
  return names_[s.pos] == name;
}

std::uint32_t NamePositions::probe(std::uint64_t h, std::string_view name) const noexcept {
  std::size_t at = h & mask_;
  while (slots_[at].pos != kAbsent) {
    if (same(slots_[at], h, name)) return slots_[at].pos;
    at = (at + 1) & mask_;
  }
  return kAbsent;
}

std::uint32_t NamePositions::find_one(std::string_view name) const { return probe(hash_of(name), name); }

void NamePositions::find(std::span<const std::string_view> names, std::uint32_t* out) const {
  std::uint64_t hashes[kBatch];
  for (std::size_t start = 0; start < names.size(); start += kBatch) {
    // 40 names go as 16, 16 and 8; `out` needs room for names.size() entries.
    const std::size_t n = std::min(kBatch, names.size() - start);
    for (std::size_t i = 0; i < n; ++i) {
      hashes[i] = hash_of(names[start + i]);
      __builtin_prefetch(&slots_[hashes[i] & mask_]);
    }
    for (std::size_t i = 0; i < n; ++i) out[start + i] = probe(hashes[i], names[start + i]);
  }
}

}  // namespace vko_classes::digraph
