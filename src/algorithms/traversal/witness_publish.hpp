// Filing the tie-break witness of an instrumented kernel run. Any kernel
// family that feeds a vko_cgse::WitnessSink publishes through this one call.
#pragma once

#include <cstdint>
#include <optional>

#include "runtime/cgse/tie_break.hpp"
#include "runtime/cgse/witness.hpp"

namespace vko_algorithms {

// Files the witness of one instrumented run: without a sink nothing happens;
// with one, its finished hash, decision count and policy go into the calling
// thread's witness ledger with the algorithm's dominant term, n and m and no
// seed (dropped when the ledger is in use at that moment).
void cgse_publish(vko_cgse::ReferenceAlgorithm algorithm, std::uint64_t n, std::uint64_t m,
                  std::optional<vko_cgse::WitnessSink> sink);

}  // namespace vko_algorithms
