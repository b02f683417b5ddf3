// The Pruefer decoder. The first byte picks how the rest is read as the
// sequence: a value per byte, per two bytes or per eight bytes (little
// endian). A valid sequence of length n - 2 decodes to a tree on 0 .. n-1
// that the encoder turns back into the same sequence; any other gives the
// text naming its first value out of range.
#include <numeric>

#include "algorithms/rows/rows.hpp"
#include "algorithms/trees/trees.hpp"
#include "fuzz_common.hpp"

namespace {

std::size_t find_root(std::vector<std::size_t>& parent, std::size_t x) {
  while (parent[x] != x) x = parent[x] = parent[parent[x]];
  return x;
}

}  // namespace

FUZZ_ENTRY(prufer) {
  if (size == 0) return 0;
  const std::size_t width = data[0] % 3 == 0 ? 1 : data[0] % 3 == 1 ? 2 : 8;
  std::vector<std::uint64_t> sequence;
  for (std::size_t at = 1; at + width <= size; at += width) {
    std::uint64_t v = 0;
    for (std::size_t b = 0; b < width; ++b) v |= static_cast<std::uint64_t>(data[at + b]) << (8 * b);
    sequence.push_back(v);
  }
  const std::uint64_t n = sequence.size() + 2;
  const auto decoded = vko_algorithms::from_prufer_sequence(sequence);
  const auto bad = std::find_if(sequence.begin(), sequence.end(), [&](std::uint64_t v) { return v >= n; });
  if (bad != sequence.end()) {
    const auto* error = std::get_if<vko_runtime::Error>(&decoded);
    FUZZ_CHECK(error != nullptr);
    FUZZ_CHECK(error->kind() == vko_runtime::ErrorKind::general);
    FUZZ_CHECK(error->text() == "Invalid Prufer sequence: Values must be between 0 and " + std::to_string(n - 1) + ", got " +
                             std::to_string(*bad));
    return 0;
  }
  const auto* edges = std::get_if<std::vector<std::pair<std::uint64_t, std::uint64_t>>>(&decoded);
  FUZZ_CHECK(edges != nullptr);
  FUZZ_CHECK(edges->size() == n - 1);
  std::vector<std::size_t> parent(n);
  std::iota(parent.begin(), parent.end(), std::size_t{0});
  std::vector<vko_classes::IndexPair> pairs;
  for (const auto& [a, b] : *edges) {
    FUZZ_CHECK(a < b && b < n);
    const std::size_t ra = find_root(parent, a), rb = find_root(parent, b);
    FUZZ_CHECK(ra != rb);  // n - 1 edges and no cycle: a tree
    parent[ra] = rb;
    pairs.emplace_back(static_cast<vko_classes::NodeIndex>(a), static_cast<vko_classes::NodeIndex>(b));
  }
  const vko_classes::Graph tree =
      vko_classes::Graph::with_int_edges(vko_runtime::CompatibilityMode::strict, n, std::move(pairs));
  const vko_algorithms::CompressedRows rows = vko_algorithms::compress_rows(tree);
  const auto encoded = vko_algorithms::to_prufer_sequence(tree, rows.view());
  const auto* back = std::get_if<std::vector<std::uint64_t>>(&encoded);
  FUZZ_CHECK(back != nullptr && *back == sequence);
  return 0;
}
