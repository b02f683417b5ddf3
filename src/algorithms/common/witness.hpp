// The counters record every instrumented kernel puts into its result. It is
// not the ledger witness of vko_cgse: the publishing step of the Python layer
// turns a run's sink into that one.
#pragma once

#include <cstdint>
#include <string>

namespace vko_algorithms {

// Counters of one kernel run.
struct ComplexityWitness {
  std::string algorithm;         // kernel label, e.g. "multi_source_dijkstra"
  std::string complexity_claim;  // e.g. "O(|E| log |V|)"
  std::uint64_t nodes_touched = 0;
  std::uint64_t edges_scanned = 0;
  std::uint64_t queue_peak = 0;

  friend bool operator==(const ComplexityWitness&, const ComplexityWitness&) = default;
};

}  // namespace vko_algorithms
