// Complexity witnesses: what an instrumented kernel run leaves behind.
//
// While witness collection is on for a thread, an instrumented kernel opens a
// `WitnessSink`, feeds it every tie-break decision it takes, and at the end
// the run is filed as a `ComplexityWitness` in the thread's witness ledger.
// Flag and ledger are per thread; no lock is involved. With collection off a
// kernel pays one flag test and nothing per decision.
#pragma once

#include <blake3.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/cgse/tie_break.hpp"

namespace vko_cgse {

using DecisionPathHash = std::array<std::uint8_t, 32>;

// The collector of one kernel run: an incremental BLAKE3 hasher (no key, no
// derivation context) over the decision stream, and the decision count.
class WitnessSink {
 public:
  explicit WitnessSink(TieBreakPolicy policy) noexcept;

  // A sink for `policy` when collection is on for the calling thread, else
  // none (the kernel then hashes nothing).
  static std::optional<WitnessSink> open_if_collecting(TieBreakPolicy policy) noexcept;

  // Feeds one decision: len(first) as 8 bytes little-endian, the bytes of
  // first, then the same for second. Traversals pass the label of the chosen
  // candidate first and the label it was reached from second.
  void record_decision(std::string_view first, std::string_view second) noexcept;

  TieBreakPolicy policy() const noexcept { return policy_; }
  std::uint64_t observed_count() const noexcept { return observed_count_; }
  // BLAKE3 digest of everything fed so far (the sink can keep going).
  DecisionPathHash digest() const noexcept;

 private:
  TieBreakPolicy policy_;
  blake3_hasher hasher_;
  std::uint64_t observed_count_ = 0;
};

struct ComplexityWitness {
  std::uint64_t n = 0;  // nodes of the input graph
  std::uint64_t m = 0;  // edges of the input graph
  std::string dominant_term;
  std::uint64_t observed_count = 0;
  TieBreakPolicy policy;
  std::optional<std::uint64_t> seed;  // left empty by every kernel
  DecisionPathHash decision_path_hash{};

  friend bool operator==(const ComplexityWitness&, const ComplexityWitness&) = default;
};

// Builds the witness of a finished run: the sink's policy, count and digest,
// the algorithm's dominant term, n and m, no seed.
ComplexityWitness finish_witness(const WitnessSink& sink, ReferenceAlgorithm algorithm,
                                 std::uint64_t n, std::uint64_t m);

// ---- per-thread collection flag (WITNESS_COLLECTION_ACTIVE), calling thread only
bool witness_collection_active() noexcept;
void set_witness_collection_active(bool active) noexcept;

// ---- per-thread witness ledger (THREAD_LEDGER), calling thread only.
// It comes into being empty at a thread's first use and is dropped with its
// content when the thread ends. It admits one use at a time.

// Exclusive use of the calling thread's ledger for as long as it lives.
class WitnessLedgerBorrow {
 public:
  // None when the ledger is already in use on this thread.
  static std::optional<WitnessLedgerBorrow> try_borrow() noexcept;

  WitnessLedgerBorrow(const WitnessLedgerBorrow&) = delete;
  WitnessLedgerBorrow& operator=(const WitnessLedgerBorrow&) = delete;
  WitnessLedgerBorrow(WitnessLedgerBorrow&& other) noexcept;
  WitnessLedgerBorrow& operator=(WitnessLedgerBorrow&&) = delete;
  ~WitnessLedgerBorrow();

  std::vector<ComplexityWitness>& witnesses() noexcept { return *items_; }

 private:
  WitnessLedgerBorrow(std::vector<ComplexityWitness>* items, bool* in_use) noexcept
      : items_(items), in_use_(in_use) {}
  std::vector<ComplexityWitness>* items_;
  bool* in_use_;  // the owning thread's flag, released by the destructor
};

// Appends at the end; never waits. Returns false (and drops the witness)
// when the ledger is in use on this thread at that moment.
bool append_witness(ComplexityWitness witness);
// Empties the calling thread's ledger (no-op when it is in use).
void clear_witness_ledger() noexcept;
// Takes every witness out in filing order, leaving the ledger empty (none
// taken when it is in use).
std::vector<ComplexityWitness> take_witnesses() noexcept;

}  // namespace vko_cgse
