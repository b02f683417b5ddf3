#include "algorithms/components/algorithm_witness.hpp"

#include <new>

namespace vko_algorithms {

void cgse_publish(vko_cgse::ReferenceAlgorithm algorithm, std::uint64_t n, std::uint64_t m,
                  const std::optional<vko_cgse::WitnessSink>& sink) noexcept {
  if (!sink) return;
  // The witness is a by-product: when its texts cannot be allocated the run's
  // answer still stands, so it is left out like a busy ledger leaves it out.
  try {
    vko_cgse::append_witness(vko_cgse::finish_witness(*sink, algorithm, n, m));
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace vko_algorithms
