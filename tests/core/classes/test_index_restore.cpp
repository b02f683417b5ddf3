// Recorded insertion by node index (what a restore of a saved graph uses):
// on seeded random sequences between existing nodes (self-loops, repeats,
// attributes, refused ones), taking the index call where it answers true and
// the named call otherwise leaves exactly what the named call alone leaves:
// rows, edges with their maps, revision, and every decision record.
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "classes/digraph/digraph.hpp"
#include "test_graph_util.hpp"

namespace vko_classes::testing {
namespace {

struct Step {
  std::size_t u, v;
  AttrMap attrs;
};

std::vector<Step> random_steps(unsigned seed, std::size_t n) {
  std::mt19937 rng(seed);
  std::vector<Step> out;
  for (int k = 0; k < 150; ++k) {
    Step s{rng() % n, rng() % n, {}};
    if (rng() % 8 == 0) s.v = s.u;
    switch (rng() % 5) {
      case 0: s.attrs = attrs({{"w", RoveVazir::from_int(static_cast<std::int64_t>(rng() % 4))}}); break;
      case 1: s.attrs = attrs({{"w", RoveVazir::from_int(1)}, {"tag", RoveVazir::from_int(2)}}); break;
      case 2:
        if (rng() % 4 == 0) s.attrs = attrs({{std::string(kIncompatiblePrefix) + "x", RoveVazir::from_int(1)}});
        break;
      default: break;
    }
    out.push_back(std::move(s));
  }
  return out;
}

// (operation, action, probability, evidence) of each record: all but the time.
std::vector<std::string> record_texts(const vko_runtime::RuntimePolicy& policy) {
  std::vector<std::string> out;
  for (const DecisionRecord& r : policy.decision_log.records) {
    std::string t = r.operation.str() + " " + std::to_string(static_cast<int>(r.action)) + " " +
                    std::to_string(r.incompatibility_probability);
    for (const auto& e : r.evidence)
      t += " " + e.signal.str() + "=" + e.observed_value.str() + "/" + std::to_string(e.log_likelihood_ratio);
    out.push_back(std::move(t));
  }
  return out;
}

template <class Store>
std::vector<std::string> edge_texts(const Store& g) {
  std::vector<std::string> out;
  for (const auto& e : g.edges_ordered()) {
    std::string t = e.left + ">" + e.right;
    for (const auto& [k, v] : e.attrs) t += " " + k + ":" + v.to_json();
    out.push_back(std::move(t));
  }
  return out;
}

template <class Store>
Store with_nodes(CompatibilityMode mode, std::size_t n) {
  Store g(mode);
  for (std::size_t i = 0; i < n; ++i) g.add_node_with_attrs("n" + std::to_string(i), {});
  return g;
}

// Runs one random sequence into `named` (named calls only) and `by_index`
// (the index call `by_index_call(store, u, v, attrs)` first); answers how
// many edges the index call took.
template <class Store, class ByIndex>
std::size_t replay_both(Store& named, Store& by_index, unsigned seed, std::size_t n, ByIndex by_index_call) {
  std::size_t taken = 0;
  for (const Step& s : random_steps(seed, n)) {
    const std::string u = "n" + std::to_string(s.u), v = "n" + std::to_string(s.v);
    (void)named.add_edge_with_attrs(u, v, s.attrs);
    AttrMap m = s.attrs;
    if (by_index_call(by_index, s.u, s.v, m)) {
      ++taken;
    } else {
      (void)by_index.add_edge_with_attrs(u, v, s.attrs);
    }
  }
  // An index past the last node names nothing.
  AttrMap none;
  EXPECT_FALSE(by_index_call(by_index, n, 0, none));
  EXPECT_FALSE(by_index_call(by_index, 0, n, none));
  EXPECT_EQ(edge_texts(by_index), edge_texts(named));
  EXPECT_EQ(by_index.revision(), named.revision());
  EXPECT_EQ(record_texts(by_index.runtime_policy()), record_texts(named.runtime_policy()));
  return taken;
}

class IndexRestore : public ::testing::TestWithParam<std::tuple<unsigned, CompatibilityMode>> {};

TEST_P(IndexRestore, GraphLeavesWhatTheNamedCallLeaves) {
  const auto [seed, mode] = GetParam();
  const std::size_t n = 9;
  Graph named = with_nodes<Graph>(mode, n), by_index = with_nodes<Graph>(mode, n);
  // Only new edges go by index: an existing one is left to the named call.
  const std::size_t taken = replay_both(named, by_index, seed, n, [](Graph& g, std::size_t u, std::size_t v, AttrMap& m) {
    const bool existed = u < g.node_count() && v < g.node_count() && g.has_edge(g.node_name(u), g.node_name(v));
    const bool took = g.add_new_index_edge_with_attrs(u, v, m);
    EXPECT_FALSE(took && existed);
    return took;
  });
  EXPECT_GT(taken, 0u);
  EXPECT_EQ(rows(by_index), rows(named));
  expect_invariants(by_index);
}

TEST_P(IndexRestore, DiGraphLeavesWhatTheNamedCallLeaves) {
  const auto [seed, mode] = GetParam();
  const std::size_t n = 9;
  using digraph::DiGraph;
  DiGraph named = with_nodes<DiGraph>(mode, n), by_index = with_nodes<DiGraph>(mode, n);
  const std::size_t taken = replay_both(named, by_index, seed, n, [](DiGraph& g, std::size_t u, std::size_t v, AttrMap& m) {
    return g.add_index_edge_with_attrs(u, v, m);
  });
  EXPECT_GT(taken, 0u);
  EXPECT_EQ(by_index.succ_rows(), named.succ_rows());
  EXPECT_EQ(by_index.pred_rows(), named.pred_rows());
}

INSTANTIATE_TEST_SUITE_P(Seeds, IndexRestore,
                         ::testing::Combine(::testing::Values(1u, 2u, 3u, 4u),
                                            ::testing::Values(CompatibilityMode::strict, CompatibilityMode::hardened)));

}  // namespace
}  // namespace vko_classes::testing
