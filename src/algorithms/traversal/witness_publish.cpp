#include "algorithms/traversal/witness_publish.hpp"

#include <utility>

namespace vko_algorithms {

void cgse_publish(vko_cgse::ReferenceAlgorithm algorithm, std::uint64_t n, std::uint64_t m,
                  std::optional<vko_cgse::WitnessSink> sink) {
  if (!sink) return;
  // A ledger in use at this moment drops the witness.
  (void)vko_cgse::append_witness(vko_cgse::finish_witness(*sink, algorithm, n, m));
}

}  // namespace vko_algorithms
