// The witness record a kernel result carries, and the filing of a run's
// tie-break trace in the calling thread's witness ledger.
//
// Generic: every algorithm family can use it.
//
//   ComplexityWitness   travels inside a kernel's result record (the Python
//                       layer drops it): the algorithm label, the complexity
//                       claim and three counters the kernel fills.
//   cgse_publish        ends an instrumented run: with a sink (witness
//                       collection was on when the kernel started) it files
//                       one vko_cgse::ComplexityWitness for the reference
//                       algorithm; without one it does nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "runtime/cgse/tie_break.hpp"
#include "runtime/cgse/witness.hpp"

namespace vko_algorithms {

struct ComplexityWitness {
  std::string algorithm;   // e.g. "bfs_is_connected"
  std::string complexity_claim;  // e.g. "O(|V| + |E|)"
  std::uint64_t nodes_touched = 0;
  std::uint64_t edges_scanned = 0;
  std::uint64_t queue_peak = 0;

  friend bool operator==(const ComplexityWitness&, const ComplexityWitness&) = default;
};

// The claim of every linear traversal.
inline constexpr const char* kLinearClaim = "O(|V| + |E|)";

// Files the run recorded in `sink` under `algorithm` with the input's node
// and edge counts. No sink: nothing happens. A ledger that is busy at that
// moment leaves the witness out. Only running out of memory (std::bad_alloc)
// can make it fail.
void cgse_publish(vko_cgse::ReferenceAlgorithm algorithm, std::uint64_t n, std::uint64_t m,
                  const std::optional<vko_cgse::WitnessSink>& sink);

}  // namespace vko_algorithms
