/*
 * Checks BLAKE3 hashing, the tie-break policies with their table of algorithms, and the recording
 * of the decisions an algorithm takes. A sink hashes decisions as they come, finish_witness turns
 * it into a witness, append_witness puts that into a ledger, and take_witnesses empties the
 * ledger. The collection flag decides whether a sink is opened, so it must be set before the
 * algorithm runs. Flag and ledger belong to the thread, and the ledger tests reset both before and
 * after each run.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "runtime/cgse/tie_break.hpp"
#include "runtime/cgse/witness.hpp"

namespace vko_cgse {
namespace {

using K = TieBreakPolicy::Kind;

std::string hex(const DecisionPathHash& h) {
  std::string s;
  // Two hex digits and the ending zero that snprintf writes.
  char buf[3];
  for (std::uint8_t b : h) {
    std::snprintf(buf, sizeof buf, "%02x", b);
    s += buf;
  }
  return s;
}

DecisionPathHash blake3_of(std::string_view bytes) {
  blake3_hasher h;
  blake3_hasher_init(&h);
  blake3_hasher_update(&h, bytes.data(), bytes.size());
  DecisionPathHash out{};
  blake3_hasher_finalize(&h, out.data(), out.size());
  return out;
}

TEST(Blake3, PublishedVectors) {
  EXPECT_EQ(hex(blake3_of("")), "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
  EXPECT_EQ(hex(blake3_of("abc")),
            "6437b3ac38465133ffb63b75273a8db548c558465d79db03fd359c6cd5bd9d85");
  // The zero byte is passed as a counted string: the literal "\0" would be measured as empty and
  // hash like the first case.
  EXPECT_EQ(hex(blake3_of(std::string(1, '\0'))),
            "2d3adedff11b61f14c886e35afa036736dcd87a74d27b5c1510225d0f592e213");
}

// BLAKE3 works on chunks of 1024 bytes made of blocks of 64, so the steps fall on these borders
// and on either side of the chunk size. The 5000 bytes fill four chunks and part of a fifth. The
// pattern repeats every 251 bytes, which does not divide 1024, so the chunks differ and a mix-up
// of them would show.
TEST(Blake3, IncrementalFeedingMatchesOneShotAcrossChunks) {
  std::string data(5000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 251);
  const DecisionPathHash whole = blake3_of(data);
  for (std::size_t step : {1u, 7u, 64u, 1023u, 1024u, 1025u}) {
    blake3_hasher h;
    blake3_hasher_init(&h);
    for (std::size_t at = 0; at < data.size(); at += step) {
      // The last piece may be shorter than the step: with 1023, four pieces cover 4092 bytes and
      // 908 remain.
      const std::size_t len = std::min(step, data.size() - at);
      blake3_hasher_update(&h, data.data() + at, len);
    }
    DecisionPathHash out{};
    blake3_hasher_finalize(&h, out.data(), out.size());
    EXPECT_EQ(out, whole) << step;
  }
}

// The names stand in the order of the enumeration, so a new kind must be entered here at its own
// place. The loop runs to kVariantCount and would read past the array if a name were missing.
TEST(TieBreakPolicy, IdsIndexesAndEquality) {
  const char* ids[] = {"lex_min",         "lex_max",
                       "insertion_order", "reverse_insertion_order",
                       "weight_then_lex", "weight_then_insertion_order",
                       "lex_then_weight", "deterministic_hash",
                       "degree_min_then_lex", "degree_max_then_lex",
                       "dfs_preorder",    "bfs_level_lex",
                       "edge_key_lex"};
  for (std::size_t i = 0; i < TieBreakPolicy::kVariantCount; ++i) {
    const TieBreakPolicy p(static_cast<K>(i));
    EXPECT_EQ(p.id(), ids[i]);
    EXPECT_EQ(p.index(), i);
  }
  EXPECT_EQ(TieBreakPolicy::deterministic_hash(5).id(), "deterministic_hash");
  EXPECT_EQ(TieBreakPolicy::deterministic_hash(5).seed(), 5u);
  EXPECT_FALSE(TieBreakPolicy(K::lex_min).seed().has_value());
  EXPECT_EQ(TieBreakPolicy::deterministic_hash(5), TieBreakPolicy::deterministic_hash(5));
  // The seed is part of equality although the id does not show it.
  EXPECT_NE(TieBreakPolicy::deterministic_hash(5), TieBreakPolicy::deterministic_hash(6));
  EXPECT_NE(TieBreakPolicy(K::lex_min), TieBreakPolicy(K::lex_max));
}

TEST(PolicyRegistry, V1Rows) {
  const auto rows = v1_policy_registry();
  ASSERT_EQ(rows.size(), 12u);
  EXPECT_EQ(rows.front(), (AlgorithmFamilyPolicy{K::weight_then_insertion_order, "shortest_path",
                                                 "dijkstra", "n_plus_m_log_n"}));
  EXPECT_EQ(rows.back(),
            (AlgorithmFamilyPolicy{K::insertion_order, "dag", "topological_sort", "n_plus_m"}));
  EXPECT_EQ(rows[6], (AlgorithmFamilyPolicy{K::lex_min, "connectivity", "connected_components",
                                            "n_plus_m"}));
  EXPECT_EQ(rows[8], (AlgorithmFamilyPolicy{K::weight_then_lex, "trees", "kruskal", "m_log_m"}));
  EXPECT_EQ(rows[10], (AlgorithmFamilyPolicy{K::insertion_order, "euler", "eulerian_circuit", "m"}));
  // Rows, ids and lookups agree in enumeration order.
  const auto all = ReferenceAlgorithm::all();
  // Ties the enumeration, the table rows and the lookup by id to one order, so a row moved or
  // added in only one of them is noticed.
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(all[i]), i);
    EXPECT_EQ(all[i].policy_row(), rows[i]);
    EXPECT_EQ(rows[i].algorithm, all[i].algorithm_id());
    EXPECT_EQ(rows[i].dominant_complexity, all[i].dominant_complexity());
    EXPECT_EQ(ReferenceAlgorithm::from_algorithm_id(rows[i].algorithm), all[i]);
  }
}

TEST(PolicyRegistry, FromAlgorithmIdIsExact) {
  EXPECT_EQ(ReferenceAlgorithm::from_algorithm_id("dijkstra"), ReferenceAlgorithm::dijkstra);
  for (const char* id : {"Dijkstra", " dijkstra", "dijkstra ", "max_weight_match", ""}) {
    EXPECT_FALSE(ReferenceAlgorithm::from_algorithm_id(id).has_value()) << id;
  }
  // The view is 4 bytes long and includes the zero byte, so the lookup must compare the full
  // length and not stop at the zero.
  EXPECT_FALSE(ReferenceAlgorithm::from_algorithm_id(std::string_view("bfs\0", 4)).has_value());
}

TEST(WitnessSink, HashesLengthPrefixedPairs) {
  WitnessSink empty(K::insertion_order);
  // With no decisions the digest is that of empty input, so the policy itself is not hashed.
  EXPECT_EQ(hex(empty.digest()),
            "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
  EXPECT_EQ(empty.observed_count(), 0u);

  WitnessSink ab_c(K::insertion_order);
  ab_c.record_decision("ab", "c");
  WitnessSink a_bc(K::insertion_order);
  a_bc.record_decision("a", "bc");
  // Both sinks receive the letters a, b, c. Only the lengths written before each part keep the two
  // digests apart.
  EXPECT_NE(ab_c.digest(), a_bc.digest());
  // Each part is preceded by its length as 8 bytes, lowest byte first: 8 + 2 + 8 + 1 = 19 bytes.
  EXPECT_EQ(ab_c.digest(), blake3_of(std::string("\x02\0\0\0\0\0\0\0ab\x01\0\0\0\0\0\0\0c", 19)));

  WitnessSink blanks(K::lex_min);
  blanks.record_decision("", "");
  EXPECT_EQ(blanks.observed_count(), 1u);
  // Two empty parts still leave their two lengths, 16 zero bytes, so a blank decision differs from
  // none.
  EXPECT_EQ(blanks.digest(), blake3_of(std::string(16, '\0')));

  // Two decisions hash as the concatenation of their pairs.
  WitnessSink two(K::insertion_order);
  two.record_decision("u", "v");
  two.record_decision(std::string(300, 'x'), "w");
  std::string stream("\x01\0\0\0\0\0\0\0u\x01\0\0\0\0\0\0\0v", 18);
  // 300 is 0x012C, so its lowest byte 2C comes first. This shows the byte order, which lengths
  // below 256 would show less fully.
  stream += std::string("\x2c\x01\0\0\0\0\0\0", 8) + std::string(300, 'x');
  stream += std::string("\x01\0\0\0\0\0\0\0w", 9);
  EXPECT_EQ(two.digest(), blake3_of(stream));
  EXPECT_EQ(two.observed_count(), 2u);
}

// Stands in for an instrumented kernel: opens a sink only while collecting.
void run_kernel(std::uint64_t n) {
  // With the flag off there is no sink, and the function returns without recording or appending.
  // Otherwise it makes n decisions and passes n + 1 as the last argument, so the tests can tell n
  // from m.
  auto sink = WitnessSink::open_if_collecting(K::insertion_order);
  if (!sink) return;
  for (std::uint64_t i = 0; i < n; ++i) sink->record_decision(std::to_string(i), "src");
  append_witness(finish_witness(*sink, ReferenceAlgorithm::bfs, n, n + 1));
}

// The flag and the ledger outlive a single test on the same thread, so both are reset on either
// side of each one.
class WitnessLedgerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_witness_collection_active(false);
    clear_witness_ledger();
  }
  void TearDown() override { SetUp(); }
};

TEST_F(WitnessLedgerTest, CollectsOnlyWhileTheFlagIsSet) {
  EXPECT_FALSE(witness_collection_active());
  run_kernel(3);
  EXPECT_TRUE(take_witnesses().empty());

  set_witness_collection_active(true);
  run_kernel(2);
  // A run without decisions still leaves a witness, carrying the hash of empty input.
  run_kernel(0);
  set_witness_collection_active(false);
  // Switching the flag off stops new witnesses but keeps the two already stored.
  run_kernel(5);
  const auto ws = take_witnesses();
  ASSERT_EQ(ws.size(), 2u);
  EXPECT_EQ(ws[0].n, 2u);
  EXPECT_EQ(ws[0].m, 3u);
  EXPECT_EQ(ws[0].observed_count, 2u);
  EXPECT_EQ(ws[0].dominant_term, "n_plus_m");
  EXPECT_EQ(ws[0].policy, TieBreakPolicy(K::insertion_order));
  EXPECT_FALSE(ws[0].seed.has_value());
  EXPECT_EQ(ws[1].n, 0u);
  EXPECT_EQ(hex(ws[1].decision_path_hash),
            "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
  EXPECT_TRUE(take_witnesses().empty());
}

TEST_F(WitnessLedgerTest, AppendWhileInUseDropsTheWitness) {
  // The flag is off here and the append still succeeds: the flag controls the opening of a sink,
  // not the ledger.
  ASSERT_TRUE(append_witness(ComplexityWitness{}));
  {
    // While the borrow lives, a second borrow and an append are both refused without waiting. The
    // inner block ends it, so that take_witnesses can work afterwards.
    auto borrow = WitnessLedgerBorrow::try_borrow();
    ASSERT_TRUE(borrow);
    EXPECT_FALSE(WitnessLedgerBorrow::try_borrow().has_value());
    ComplexityWitness w;
    w.n = 99;
    EXPECT_FALSE(append_witness(w));
    EXPECT_EQ(borrow->witnesses().size(), 1u);
  }
  const auto ws = take_witnesses();
  ASSERT_EQ(ws.size(), 1u);
  // The witness kept is the first one, with n at 0. The one with 99 was dropped, not stored for
  // later.
  EXPECT_EQ(ws[0].n, 0u);
}

TEST_F(WitnessLedgerTest, FlagAndLedgerArePerThread) {
  set_witness_collection_active(true);
  run_kernel(1);
  // The starting values differ from the expected ones, so a value the thread never wrote would
  // fail the test.
  bool other_flag = true;
  std::size_t other_before = 99;
  std::size_t other_after = 99;
  std::thread t([&] {
    other_flag = witness_collection_active();
    other_before = take_witnesses().size();
    run_kernel(4);  // flag is off here: no witness
    set_witness_collection_active(true);
    run_kernel(4);
    run_kernel(6);
    other_after = take_witnesses().size();
  });
  // The thread writes to local variables of this test, so they may be read only after the join.
  t.join();
  EXPECT_FALSE(other_flag);
  EXPECT_EQ(other_before, 0u);
  EXPECT_EQ(other_after, 2u);
  EXPECT_TRUE(witness_collection_active());
  const auto ws = take_witnesses();
  // The other thread took its own two witnesses, and the one recorded here before it started is
  // still present.
  ASSERT_EQ(ws.size(), 1u);
  EXPECT_EQ(ws[0].n, 1u);
}

}  // namespace
}  // namespace vko_cgse
