// The positions of marked nodes in a row of 16-bit node numbers: the scan a
// triangle step of the powerlaw cluster model makes over its target's row.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vko_generators {

// A few marked nodes among `count` (below 65536): a byte per node, and two
// filters of 256 bits (node x sets bit x mod 256 of the first and bit
// (x / 128) mod 256 of the second) that a wide scan tests 32 entries against
// at once. The caller keeps the marked nodes in the order it marked them;
// the filters take those marked since they were last brought up to date only
// when a wide scan is about to come (scans of short rows never need them).
class NodeMarks {
 public:
  explicit NodeMarks(std::size_t count) : bytes_(count, 0) {}
  bool has(std::uint16_t x) const { return bytes_[x] != 0; }
  // Marks x (not marked yet).
  void add(std::uint16_t x) { bytes_[x] = 1; }
  // Unmarks `marked`, every marked node.
  void clear(std::span<const std::uint16_t> marked);
  // Brings the filters up to date with `marked`, every marked node in the
  // order they were marked.
  void update_filters(std::span<const std::uint16_t> marked);
  const std::uint8_t* bytes() const { return bytes_.data(); }
  // The filters as 32 bytes each (bit b of byte j standing for 8j + b).
  const std::uint8_t* low_filter() const { return reinterpret_cast<const std::uint8_t*>(low_.data()); }
  const std::uint8_t* high_filter() const { return reinterpret_cast<const std::uint8_t*>(high_.data()); }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t filtered_ = 0;  // the first marked nodes the filters hold
  // Little-endian words: bit i of the filter is bit i % 64 of word i / 64.
  std::array<std::uint64_t, 4> low_{};
  std::array<std::uint64_t, 4> high_{};
};

// Whether this processor runs the wide scan (AVX2).
bool wide_marked_scan_available() noexcept;

// The wide runs of marked_positions: the first `n` entries (a multiple of
// 32; narrow runs where the processor lacks them).
std::size_t marked_positions_wide(const std::uint16_t* entries, std::size_t n, const NodeMarks& marks,
                                  std::uint32_t* out, std::size_t outs);

// Writes at out[outs..] the positions of the marked entries among the first
// `n` of `entries`, ascending, and returns the new end (out has room for n
// more, whatever is written past the end). With `wide` (taken where
// wide_marked_scan_available()), runs of 32 entries are tested against the
// filters (brought up to date first) at once and only the entries they pass
// are read in the bytes; else, and for the last entries, a run of eight is
// tested in the bytes at once and gone through again only when it holds a
// mark (no branch per entry).
[[gnu::always_inline]] inline std::size_t marked_positions(const std::uint16_t* entries, std::size_t n,
                                                           const NodeMarks& marks, std::uint32_t* out,
                                                           std::size_t outs,
                                                           bool wide) {
  std::size_t i = 0;
  if (wide && n >= 32) {
    i = n / 32 * 32;
    outs = marked_positions_wide(entries, i, marks, out, outs);
  }
  const std::uint8_t* marked = marks.bytes();
  for (; i + 8 <= n; i += 8) {
    const std::uint16_t* e = entries + i;
    const unsigned any = marked[e[0]] | marked[e[1]] | marked[e[2]] | marked[e[3]] | marked[e[4]] | marked[e[5]] |
                         marked[e[6]] | marked[e[7]];
    if (any == 0) [[likely]]
      continue;
    for (std::size_t j = 0; j < 8; ++j) {
      out[outs] = static_cast<std::uint32_t>(i + j);
      outs += marked[e[j]];
    }
  }
  for (; i < n; ++i) {
    out[outs] = static_cast<std::uint32_t>(i);
    outs += marked[entries[i]];
  }
  return outs;
}

}  // namespace vko_generators
