// Recorded insertions of the four stores with each allocation failing in
// turn, the ledger small, one record short of a growth of its storage, at
// one, and at its trim: an insertion either throws with the store as it was
// (nodes, edges, records) and then succeeds, or succeeds whole, its record
// filed.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "alloc_fault.hpp"
#include "classes/digraph/digraph.hpp"
#include "classes/digraph/multidigraph.hpp"
#include "classes/graph.hpp"
#include "classes/multigraph.hpp"

namespace vko_classes::testing {
namespace {

using vko_runtime::AttrMap;
using vko_runtime::CompatibilityMode;

AttrMap attrs_of(std::size_t n) {
  AttrMap m;
  for (std::size_t i = 0; i < n; ++i) m.insert_or_assign("a" + std::to_string(i), vko_runtime::RoveVazir(std::int64_t(1)));
  return m;
}

// What a test reads back of a store: node names in order, the edge count and
// the records (without their times) with the ledger's counters.
template <class Store>
std::string summary(const Store& s) {
  std::string out;
  for (std::size_t i = 0; i < s.node_count(); ++i) {
    if constexpr (requires { s.node_name(i); })
      out.append(s.node_name(i));
    else
      out.append(s.node_key(i));
    out += ',';
  }
  out += "|" + std::to_string(s.edge_count()) + "|";
  const auto& log = s.runtime_policy().decision_log;
  for (const auto& r : log.records) {
    out.append(r.operation.view()) += ':';
    for (const auto& t : r.evidence) out.append(t.signal.view()).append("=").append(t.observed_value.view()) += ' ';
  }
  out += "|" + std::to_string(log.retired_records) + "|" + std::to_string(s.runtime_policy().posterior.observation_count);
  return out;
}

template <class Store>
void edge(Store& s, std::string_view a, std::string_view b, AttrMap m = {}) {
  if constexpr (requires { s.add_edge_with_attrs(a, b, std::move(m)); })
    ASSERT_TRUE(s.add_edge_with_attrs(a, b, std::move(m)).ok());
  else
    ASSERT_TRUE(s.add_edge_impl(a, b, std::nullopt, std::move(m)).ok());
}

// An edge weighted `w`: by name and value where the store takes one
// attribute so, else by a one-entry map.
template <class Store>
void weighted(Store& s, std::string_view a, std::string_view b, vko_runtime::RoveVazir w) {
  if constexpr (requires { s.add_edge_with_attr_at(a, s.node_index(a), b, s.node_index(b), "w", w); }) {
    ASSERT_TRUE(s.add_edge_with_attr_at(a, s.node_index(a), b, a == b ? std::nullopt : s.node_index(b), "w", w).ok());
  } else {
    AttrMap m;
    m.insert_or_assign("w", std::move(w));
    edge(s, a, b, std::move(m));
  }
}

// A copy of the store (sharing its parts where the store shares them) with
// its records.
template <class Store>
Store copy_of(const Store& s) {
  if constexpr (requires { s.clone(); }) {
    return s.clone();
  } else {
    Store out = s.clone_with_fresh_policy();
    out.set_runtime_policy(s.runtime_policy());
    return out;
  }
}

template <class Store>
void run_table(const char* name) {
  const std::vector<std::pair<const char*, std::function<void(Store&)>>> calls = {
      {"add_node new", [](Store& s) { s.add_node_with_attrs("new", AttrMap{}); }},
      {"add_node new with 40 attributes", [](Store& s) { s.add_node_with_attrs("new", attrs_of(40)); }},
      {"add_node known with 40 attributes", [](Store& s) { s.add_node_with_attrs("b", attrs_of(40)); }},
      {"add_edge new endpoints", [](Store& s) { edge(s, "new-1", "new-2"); }},
      {"add_edge one new endpoint", [](Store& s) { edge(s, "b", "new-2"); }},
      {"add_edge new self-loop", [](Store& s) { edge(s, "new-1", "new-1"); }},
      {"add_edge known endpoints", [](Store& s) { edge(s, "c", "a"); }},
      {"add_edge there, 40 attributes", [](Store& s) { edge(s, "a", "b", attrs_of(40)); }},
      {"weighted edge new endpoints", [](Store& s) { weighted(s, "new-1", "new-2", vko_runtime::RoveVazir(0.5)); }},
      {"weighted new self-loop", [](Store& s) { weighted(s, "new-1", "new-1", vko_runtime::RoveVazir(true)); }},
      {"weighted edge there", [](Store& s) { weighted(s, "a", "b", vko_runtime::RoveVazir(std::int64_t{2})); }},
      {"weighted edge, a str weight", [](Store& s) { weighted(s, "c", "a", vko_runtime::RoveVazir("heavy")); }},
  };
  for (const std::size_t records : {std::size_t{0}, std::size_t{2047}, std::size_t{2048}, std::size_t{8192}}) {
    Store base(CompatibilityMode::strict);
    edge(base, "a", "b");
    edge(base, "b", "c");
    for (std::size_t i = 0; i < 40; ++i) edge(base, "a", "b");  // keys and pair counts past the static texts
    while (base.runtime_policy().decision_log.records.size() < records) base.add_node_with_attrs("b", AttrMap{});
    const std::string base_summary = summary(base);
    for (const auto& [what, fn] : calls) {
      Store want = copy_of(base);
      fn(want);
      const std::string want_summary = summary(want);
      int failed = 0;
      for (std::int64_t fail_at = 0;; ++fail_at) {
        SCOPED_TRACE(std::string(name) + " " + what + " with " + std::to_string(records) + " records, failing at " +
                     std::to_string(fail_at));
        ASSERT_LT(fail_at, 10000);
        Store s = copy_of(base);
        // A copy's records fill their storage: one short of 2,048 has room for
        // one more, the others grow (or trim) at the next record.
        if (records == 2047) s.runtime_policy_mut().decision_log.records.reserve(2048);
        bool completed = false;
        const bool threw = throws_failing_at(fail_at, [&] { fn(s); }, completed);
        if (completed) {
          EXPECT_FALSE(threw);
          EXPECT_EQ(summary(s), want_summary);
          break;
        }
        if (threw) {
          ++failed;
          ASSERT_EQ(summary(s), base_summary);
          fn(s);
        }
        ASSERT_EQ(summary(s), want_summary);
      }
      EXPECT_GT(failed, 0) << name << " " << what;
    }
  }
}

// One case per store, so that the sweeps run side by side.
TEST(InsertFaults, GraphInsertionsFailWithNothingChangedOrSucceedWhole) { run_table<Graph>("Graph"); }
TEST(InsertFaults, DiGraphInsertionsFailWithNothingChangedOrSucceedWhole) { run_table<digraph::DiGraph>("DiGraph"); }
TEST(InsertFaults, MultiGraphInsertionsFailWithNothingChangedOrSucceedWhole) { run_table<MultiGraph>("MultiGraph"); }
TEST(InsertFaults, MultiDiGraphInsertionsFailWithNothingChangedOrSucceedWhole) {
  run_table<digraph::MultiDiGraph>("MultiDiGraph");
}

}  // namespace
}  // namespace vko_classes::testing
