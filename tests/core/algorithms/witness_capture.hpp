// Witness capture for the algorithm suites: collection is on for the calling
// thread while a CollectWitnesses is alive, and the ledger is emptied on
// entry and on exit.
#pragma once

#include <vector>

#include "runtime/cgse/witness.hpp"

namespace vko_algorithms::testing {

class CollectWitnesses {
 public:
  CollectWitnesses() {
    vko_cgse::clear_witness_ledger();
    vko_cgse::set_witness_collection_active(true);
  }
  ~CollectWitnesses() {
    vko_cgse::set_witness_collection_active(false);
    vko_cgse::clear_witness_ledger();
  }
  std::vector<vko_cgse::ComplexityWitness> take() { return vko_cgse::take_witnesses(); }
};

}  // namespace vko_algorithms::testing
