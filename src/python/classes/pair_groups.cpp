// Pairs of node slots met again within one batch.
#include "python/classes/pair_groups.hpp"

namespace _vko {

std::vector<bool> pairs_met_before(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs,
                                   std::size_t n) {
  std::vector<std::size_t> start(n + 1, 0);
  for (const auto& [a, b] : pairs) ++start[a + 1];
  for (std::size_t a = 0; a < n; ++a) start[a + 1] += start[a];
  std::vector<std::size_t> next(start.begin(), start.end() - 1);
  std::vector<std::size_t> by_first(pairs.size());  // positions in pairs, grouped by a
  for (std::size_t i = 0; i < pairs.size(); ++i) by_first[next[pairs[i].first]++] = i;
  std::vector<bool> before(pairs.size(), false);
  std::vector<std::size_t> mark(n, 0);  // group + 1 of the last pair that named b
  for (std::size_t a = 0; a < n; ++a) {
    for (std::size_t k = start[a]; k < start[a + 1]; ++k) {
      const std::size_t i = by_first[k];
      std::size_t& m = mark[pairs[i].second];
      if (m == a + 1) before[i] = true;
      m = a + 1;
    }
  }
  return before;
}

}  // namespace _vko
