/*
 * Condenses the tie-break decisions of a run into a count and a hash, and keeps the resulting
 * records in a list per thread. A run goes through open_if_collecting, record_decision,
 * finish_witness and append_witness in that order. The collection flag decides only whether
 * open_if_collecting yields a sink; the ledger functions do not consult it. They all go through
 * try_borrow, so they have no effect while the same thread holds a borrow.
 */
#include "runtime/cgse/witness.hpp"

#include <utility>

namespace vko_cgse {

namespace {

struct ThreadLedger {
  std::vector<ComplexityWitness> items;
  bool in_use = false;
};

thread_local bool tls_collection_active = false;
thread_local ThreadLedger tls_ledger;

// The length in front keeps text boundaries in the hash: without it ("ab", "c") and ("a", "bc")
// would both feed "abc".
void feed_length_prefixed(blake3_hasher& h, std::string_view text) noexcept {
  std::uint64_t len = text.size();
  std::uint8_t prefix[8];
  for (int i = 0; i < 8; ++i) {
    // Shifting out the low byte first makes the digest independent of the machine's byte order:
    // length 300 gives 2C 01 and six zero bytes.
    prefix[i] = static_cast<std::uint8_t>(len & 0xFF);
    len >>= 8;
  }
  blake3_hasher_update(&h, prefix, sizeof prefix);
  blake3_hasher_update(&h, text.data(), text.size());
}

}  // namespace

WitnessSink::WitnessSink(TieBreakPolicy policy) noexcept : policy_(policy) {
  blake3_hasher_init(&hasher_);
}

std::optional<WitnessSink> WitnessSink::open_if_collecting(TieBreakPolicy policy) noexcept {
  if (!tls_collection_active) return std::nullopt;
  return WitnessSink(policy);
}

void WitnessSink::record_decision(std::string_view first, std::string_view second) noexcept {
  feed_length_prefixed(hasher_, first);
  feed_length_prefixed(hasher_, second);
  ++observed_count_;
}

DecisionPathHash WitnessSink::digest() const noexcept {
  DecisionPathHash out{};
  blake3_hasher_finalize(&hasher_, out.data(), out.size());
  return out;
}

ComplexityWitness finish_witness(const WitnessSink& sink, ReferenceAlgorithm algorithm,
                                 std::uint64_t n, std::uint64_t m) {
  ComplexityWitness w;
  w.n = n;
  w.m = m;
  w.dominant_term = std::string(algorithm.dominant_complexity());
  w.observed_count = sink.observed_count();
  w.policy = sink.policy();
  w.decision_path_hash = sink.digest();
  return w;
}

bool witness_collection_active() noexcept { return tls_collection_active; }

void set_witness_collection_active(bool active) noexcept { tls_collection_active = active; }

std::optional<WitnessLedgerBorrow> WitnessLedgerBorrow::try_borrow() noexcept {
  ThreadLedger& ledger = tls_ledger;
  if (ledger.in_use) return std::nullopt;
  ledger.in_use = true;
  // Both pointers lead into thread-local storage, so a borrow must stay on its thread and end
  // before it.
  return WitnessLedgerBorrow(&ledger.items, &ledger.in_use);
}

// The source is left with null pointers, so its destructor does not release the flag while the new
// holder still uses the ledger. Returning a borrow inside an optional relies on this.
WitnessLedgerBorrow::WitnessLedgerBorrow(WitnessLedgerBorrow&& other) noexcept
    : items_(std::exchange(other.items_, nullptr)), in_use_(std::exchange(other.in_use_, nullptr)) {}

WitnessLedgerBorrow::~WitnessLedgerBorrow() {
  if (in_use_ != nullptr) *in_use_ = false;
}

bool append_witness(ComplexityWitness witness) {
  auto borrow = WitnessLedgerBorrow::try_borrow();
  if (!borrow) return false;
  // If push_back throws, the borrow's destructor still releases the ledger.
  borrow->witnesses().push_back(std::move(witness));
  return true;
}

void clear_witness_ledger() noexcept {
  if (auto borrow = WitnessLedgerBorrow::try_borrow()) borrow->witnesses().clear();
}

std::vector<ComplexityWitness> take_witnesses() noexcept {
  std::vector<ComplexityWitness> out;
  // The swap allocates nothing and hands the ledger the empty vector.
  if (auto borrow = WitnessLedgerBorrow::try_borrow()) out.swap(borrow->witnesses());
  return out;
}

}  // namespace vko_cgse
