// Recorded insertion of keyed edges and row orders by node position (what a
// restore of a saved multigraph uses): on seeded random sequences between
// existing nodes (self-loops, parallel edges, taken keys, attributes, refused
// ones), taking the position call where it answers and the named call
// otherwise leaves exactly what the named calls alone leave: edges with keys
// and maps, rows, revision and every decision record.
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "classes/digraph/multidigraph.hpp"
#include "classes/multigraph.hpp"
#include "test_graph_util.hpp"

namespace vko_classes::testing {
namespace {

using digraph::MultiDiGraph;

struct KeyedStep {
  std::size_t u, v;
  std::uint64_t key;  // the key the saved edge names
  AttrMap attrs;
};

std::vector<KeyedStep> random_keyed_steps(unsigned seed, std::size_t n) {
  std::mt19937 rng(seed);
  std::vector<KeyedStep> out;
  for (int k = 0; k < 200; ++k) {
    KeyedStep s{rng() % n, rng() % n, rng() % 4, {}};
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

// Every record but its time.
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

std::string edge_text(const std::string& a, const std::string& b, std::uint64_t key, const AttrMap& m) {
  std::string t = a + ">" + b + "#" + std::to_string(key);
  for (const auto& [k, v] : m) t += " " + k + ":" + v.to_json();
  return t;
}

std::vector<std::string> edge_texts(const MultiGraph& g) {
  std::vector<std::string> out;
  for (const auto& e : g.edges_ordered()) out.push_back(edge_text(e.left, e.right, e.key, e.attrs));
  return out;
}

std::vector<std::string> edge_texts(const MultiDiGraph& g) {
  std::vector<std::string> out;
  for (const auto& e : g.edges_ordered()) out.push_back(edge_text(e.source, e.target, e.key, e.attrs));
  return out;
}

std::vector<std::vector<std::string_view>> row_lists(const MultiGraph& g) {
  std::vector<std::vector<std::string_view>> out;
  for (const auto name : g.nodes_ordered()) out.push_back(*g.neighbors(name));
  return out;
}

std::vector<std::vector<std::string_view>> row_lists(const MultiDiGraph& g) {
  std::vector<std::vector<std::string_view>> out;
  for (const auto& [name, attrs] : g.nodes()) {
    out.push_back(*g.successors(name));
    out.push_back(*g.predecessors(name));
  }
  return out;
}

std::string node_name(std::size_t i) { return "n" + std::to_string(i); }

template <class Store>
Store with_nodes(CompatibilityMode mode, std::size_t n) {
  Store g(mode);
  for (std::size_t i = 0; i < n; ++i) g.add_node_with_attrs(node_name(i), {});
  return g;
}

// Runs one random sequence into `named` (the named call with the saved key
// where the pair holds it, else with none) and `by_position` (the position
// call first); answers how many edges the position call took.
template <class Store, class ByPosition>
std::size_t replay_both(Store& named, Store& by_position, unsigned seed, std::size_t n, ByPosition call) {
  std::size_t taken = 0;
  auto named_add = [](Store& g, const KeyedStep& s) {
    const std::string u = node_name(s.u), v = node_name(s.v);
    const bool holds = g.edge_attrs(u, v, s.key) != nullptr;
    (void)g.add_edge_impl(u, v, holds ? std::optional<std::uint64_t>(s.key) : std::nullopt, s.attrs);
  };
  for (const KeyedStep& s : random_keyed_steps(seed, n)) {
    named_add(named, s);
    AttrMap m = s.attrs;
    if (call(by_position, s.u, s.v, s.key, m)) {
      ++taken;
    } else {
      named_add(by_position, s);
    }
  }
  // A position past the last node names nothing.
  AttrMap none;
  EXPECT_FALSE(call(by_position, n, 0, 0, none));
  EXPECT_FALSE(call(by_position, 0, n, 0, none));
  EXPECT_EQ(edge_texts(by_position), edge_texts(named));
  EXPECT_EQ(row_lists(by_position), row_lists(named));
  EXPECT_EQ(by_position.revision(), named.revision());
  EXPECT_EQ(record_texts(by_position.runtime_policy()), record_texts(named.runtime_policy()));
  return taken;
}

// Random orders: too few and too many names, names of no node, nodes listed
// twice, positions past the last node.
std::vector<std::pair<std::size_t, std::vector<std::size_t>>> random_orders(unsigned seed, std::size_t n) {
  std::mt19937 rng(seed + 100);
  std::vector<std::pair<std::size_t, std::vector<std::size_t>>> out;
  for (std::size_t k = 0; k < 2 * n; ++k) {
    std::vector<std::size_t> order;
    const std::size_t len = rng() % (n + 3);
    for (std::size_t i = 0; i < len; ++i) order.push_back(rng() % (n + 2));
    out.emplace_back(rng() % (n + 1), std::move(order));
  }
  return out;
}

class MultiIndexRestore : public ::testing::TestWithParam<std::tuple<unsigned, CompatibilityMode>> {};

TEST_P(MultiIndexRestore, MultiGraphLeavesWhatTheNamedCallsLeave) {
  const auto [seed, mode] = GetParam();
  const std::size_t n = 9;
  MultiGraph named = with_nodes<MultiGraph>(mode, n), by_position = with_nodes<MultiGraph>(mode, n);
  const std::size_t taken =
      replay_both(named, by_position, seed, n, [](MultiGraph& g, std::size_t u, std::size_t v, std::uint64_t k, AttrMap& m) {
        return g.add_restored_edge_at(u, v, k, m).has_value();
      });
  EXPECT_GT(taken, 0u);
  std::vector<MgRowOrder> by_name;
  std::vector<IndexRowOrder> by_index;
  for (auto& [node, order] : random_orders(seed, n)) {
    MgRowOrder o{node_name(node), {}};
    for (const std::size_t j : order) o.order.push_back(node_name(j));
    by_name.push_back(std::move(o));
    by_index.push_back({node, std::move(order)});
  }
  named.apply_row_orders(by_name);
  by_position.apply_row_orders_at(by_index);
  EXPECT_EQ(row_lists(by_position), row_lists(named));
  EXPECT_EQ(edge_texts(by_position), edge_texts(named));
}

TEST_P(MultiIndexRestore, MultiDiGraphLeavesWhatTheNamedCallsLeave) {
  const auto [seed, mode] = GetParam();
  const std::size_t n = 9;
  MultiDiGraph named = with_nodes<MultiDiGraph>(mode, n), by_position = with_nodes<MultiDiGraph>(mode, n);
  const std::size_t taken = replay_both(
      named, by_position, seed, n, [](MultiDiGraph& g, std::size_t u, std::size_t v, std::uint64_t k, AttrMap& m) {
        return g.add_restored_key_at(u, v, k, m).has_value();
      });
  EXPECT_GT(taken, 0u);
  for (const bool pred : {false, true}) {
    std::vector<RowOrder> by_name;
    std::vector<IndexRowOrder> by_index;
    for (auto& [node, order] : random_orders(seed + (pred ? 7 : 0), n)) {
      RowOrder o{node_name(node), {}};
      for (const std::size_t j : order) o.order.push_back(node_name(j));
      by_name.push_back(std::move(o));
      by_index.push_back({node, std::move(order)});
    }
    named.apply_row_orders(by_name, pred);
    by_position.apply_row_orders_at(by_index, pred);
  }
  EXPECT_EQ(row_lists(by_position), row_lists(named));
  EXPECT_EQ(edge_texts(by_position), edge_texts(named));
}

INSTANTIATE_TEST_SUITE_P(Seeds, MultiIndexRestore,
                         ::testing::Combine(::testing::Values(1u, 2u, 3u, 4u),
                                            ::testing::Values(CompatibilityMode::strict, CompatibilityMode::hardened)));

}  // namespace
}  // namespace vko_classes::testing
