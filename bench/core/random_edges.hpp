// Seeded edge lists for the micro-benchmarks: a random tree on n nodes plus
// random edges up to m (an LCG with a fixed seed), node names as decimal texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vko_bench {

inline std::vector<std::pair<std::string, std::string>> random_tree_plus_edges(std::size_t n, std::size_t m) {
  std::uint64_t x = 0x9E3779B97F4A7C15ULL;
  auto next = [&x](std::size_t bound) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::size_t>((x >> 33) % bound);
  };
  std::vector<std::pair<std::string, std::string>> edges;
  for (std::size_t i = 1; i < n; ++i) edges.emplace_back(std::to_string(next(i)), std::to_string(i));
  while (edges.size() < m) edges.emplace_back(std::to_string(next(n)), std::to_string(next(n)));
  return edges;
}

}  // namespace vko_bench
