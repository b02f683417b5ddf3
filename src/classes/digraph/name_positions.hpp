// Node positions of many node names at once, for the builders that turn
// name-keyed rows into node indices (the compressed rows of the directed
// multigraph store).
//
// The table is built once from the node list and then answers lookups in
// batches: the hashes of a batch are computed first and their slots fetched
// ahead, so the memory reads of a batch overlap instead of following one
// another. A slot keeps the full hash and, for a name of at most 16 bytes,
// the name itself: most lookups read one slot and nothing else. A longer name
// is compared with the node's own name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vko_classes::digraph {

class NamePositions {
 public:
  // What a lookup gives for a name that is no node.
  static constexpr std::uint32_t kAbsent = 0xffffffffu;
  // Names looked up together (their slots fetched ahead).
  static constexpr std::size_t kBatch = 16;

  // `names[i]` is the name of the node at position i (fewer than 2^32 - 1).
  explicit NamePositions(std::vector<std::string_view> names);

  // Writes the position of `names[i]` (or kAbsent) to `out[i]`; any count.
  void find(std::span<const std::string_view> names, std::uint32_t* out) const;

  // The position of one name, or kAbsent.
  std::uint32_t find_one(std::string_view name) const;

 private:
  struct Slot {
    std::uint64_t hash = 0;
    std::uint32_t pos = kAbsent;  // kAbsent: empty slot
    std::uint32_t len = 0;
    char text[16] = {};
  };
  static constexpr std::size_t kInlineText = sizeof(Slot::text);

  static std::uint64_t hash_of(std::string_view name) noexcept;
  bool same(const Slot& s, std::uint64_t h, std::string_view name) const noexcept;
  std::uint32_t probe(std::uint64_t h, std::string_view name) const noexcept;

  std::vector<std::string_view> names_;
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
};

}  // namespace vko_classes::digraph
