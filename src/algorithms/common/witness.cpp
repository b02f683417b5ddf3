/*
 * Finishes the sink into a witness, then appends that; an empty optional returns before either
 * step.
 */
#include "algorithms/common/witness.hpp"

namespace vko_algorithms {

void cgse_publish(vko_cgse::ReferenceAlgorithm algorithm, std::uint64_t n, std::uint64_t m,
                  const std::optional<vko_cgse::WitnessSink>& sink) {
  if (!sink) return;
  vko_cgse::append_witness(vko_cgse::finish_witness(*sink, algorithm, n, m));
}

}  // namespace vko_algorithms
