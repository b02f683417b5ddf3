// Recorded insertion by node index (what a restore of a saved graph uses):
// on seeded random sequences between existing nodes (self-loops, repeats,
// attributes, refused ones), taking the index call where it answers true and
// the named call otherwise leaves exactly what the named call alone leaves:
// rows, edges with their maps, revision, and every decision record.
#include <algorithm>
#include <cstdint>
#include <map>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "classes/digraph/digraph.hpp"
#include "classes/digraph/multidigraph.hpp"
#include "classes/multigraph.hpp"
#include "alloc_fault.hpp"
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
    std::string t;
    if constexpr (requires { e.key; })
      t = e.source + ">" + e.target + "#" + std::to_string(e.key);
    else
      t = e.left + ">" + e.right;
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

// The runs of a restore (nodes, then edges, each at once while the store
// takes them, the rest by the single calls) leave what the single calls
// alone leave, trims of a small ledger included.
TEST_P(IndexRestore, GraphRunsLeaveWhatTheSingleCallsLeave) {
  const auto [seed, mode] = GetParam();
  const std::size_t n = 9;
  Graph single(mode), runs(mode);
  single.runtime_policy_mut().decision_log.retained_capacity = 8;
  runs.runtime_policy_mut().decision_log.retained_capacity = 8;
  // A repeated name ends the node run there.
  std::vector<std::string> names;
  for (std::size_t i = 0; i < n; ++i) names.push_back("n" + std::to_string(i));
  names.insert(names.begin() + static_cast<std::ptrdiff_t>(seed % n), names[seed % 3]);
  for (const std::string& name : names) single.add_node_with_attrs(name, {});
  // The node run: each node placed while new, the records filed at once.
  std::size_t nodes_taken = 0;
  while (nodes_taken < names.size() && runs.add_new_node_unrecorded(names[nodes_taken])) ++nodes_taken;
  runs.runtime_policy_mut().record_decision_run(kAddNodeOp, NewNodeRecords(nodes_taken));
  EXPECT_LT(nodes_taken, names.size());
  for (std::size_t i = nodes_taken; i < names.size(); ++i) runs.add_node_with_attrs(names[i], {});
  EXPECT_EQ(runs.revision(), single.revision());
  EXPECT_EQ(record_texts(runs.runtime_policy()), record_texts(single.runtime_policy()));

  std::vector<Step> steps = random_steps(seed, n);
  steps.insert(steps.begin(), Step{0, 1, {}});  // the run takes one at least
  std::vector<IndexPair> pairs;
  std::vector<AttrMap> maps;
  for (const Step& s : steps) {
    (void)single.add_edge_with_attrs("n" + std::to_string(s.u), "n" + std::to_string(s.v), s.attrs);
    // Node i is n{i}: the repeat added nothing.
    pairs.emplace_back(static_cast<NodeIndex>(s.u), static_cast<NodeIndex>(s.v));
    maps.push_back(s.attrs);
  }
  const std::size_t edges_taken = runs.add_new_index_edges(pairs, maps);
  EXPECT_GT(edges_taken, 0u);
  for (std::size_t k = edges_taken; k < steps.size(); ++k) {
    AttrMap m = steps[k].attrs;
    if (!runs.add_new_index_edge_with_attrs(steps[k].u, steps[k].v, m))
      (void)runs.add_edge_with_attrs("n" + std::to_string(steps[k].u), "n" + std::to_string(steps[k].v), steps[k].attrs);
  }
  EXPECT_EQ(edge_texts(runs), edge_texts(single));
  EXPECT_EQ(rows(runs), rows(single));
  EXPECT_EQ(runs.revision(), single.revision());
  EXPECT_EQ(record_texts(runs.runtime_policy()), record_texts(single.runtime_policy()));
  EXPECT_EQ(runs.runtime_policy().decision_log.retired_records, single.runtime_policy().decision_log.retired_records);
  expect_invariants(runs);
}

// The edge runs with their maps in a staged column (at positions other than
// the edges' order) leave what the runs with the maps given leave, for maps
// of one scalar under one name (the cells go across) and for any maps; each
// run goes on after the edge that ended the last one.
TEST_P(IndexRestore, GraphStagedRunsLeaveWhatTheGivenMapsLeave) {
  const auto [seed, mode] = GetParam();
  const std::size_t n = 9;
  // The maps: one scalar under "w"; the incompatible name alone (each run
  // ends at its first map); as they come (names mixed).
  const std::string incompatible = std::string(kIncompatiblePrefix) + "x";
  for (const int variant : {0, 1, 2}) {
    const bool one_name = variant != 2;
    std::vector<Step> steps = random_steps(seed, n);
    std::mt19937 rng(seed);
    for (Step& s : steps) {
      if (variant == 0 && (s.attrs.size() > 1 || has_incompatible_attr(s.attrs)))
        s.attrs = rng() % 2 ? attrs({{"w", RoveVazir(0.5)}}) : attrs({{"w", RoveVazir(true)}});
      if (variant == 1 && !s.attrs.empty()) s.attrs = attrs({{incompatible, RoveVazir::from_int(1)}});
    }
    std::vector<IndexPair> pairs;
    std::vector<AttrMap> maps;
    std::vector<std::uint32_t> positions;
    EdgeAttrColumn staged;
    for (std::size_t k = 0; k < steps.size(); ++k) {
      pairs.emplace_back(static_cast<NodeIndex>(steps[k].u), static_cast<NodeIndex>(steps[k].v));
      maps.push_back(steps[k].attrs);
      positions.push_back(static_cast<std::uint32_t>(steps.size() - 1 - k));
      staged.assign(positions.back(), AttrMap(steps[k].attrs));
    }
    auto in_runs = [&](Graph& g, auto run) {
      for (std::size_t at = 0; at < pairs.size();) {
        at += run(g, at);
        if (at == pairs.size()) break;
        const Step& s = steps[at++];
        (void)g.add_edge_with_attrs("n" + std::to_string(s.u), "n" + std::to_string(s.v), s.attrs);
      }
    };
    Graph given = with_nodes<Graph>(mode, n), cells = with_nodes<Graph>(mode, n);
    in_runs(given, [&](Graph& g, std::size_t at) {
      return g.add_new_index_edges(std::span(pairs).subspan(at), std::span(maps).subspan(at));
    });
    in_runs(cells, [&](Graph& g, std::size_t at) {
      return g.add_new_index_edges(std::span(pairs).subspan(at), staged, std::span(positions).subspan(at));
    });
    EXPECT_EQ(staged.compact(), one_name);
    EXPECT_EQ(edge_texts(cells), edge_texts(given)) << variant;
    EXPECT_EQ(rows(cells), rows(given));
    EXPECT_EQ(cells.edge_attrs_compact(), given.edge_attrs_compact());
    EXPECT_EQ(cells.revision(), given.revision());
    EXPECT_EQ(record_texts(cells.runtime_policy()), record_texts(given.runtime_policy()));
    expect_invariants(cells);
  }
}

// The edge runs without maps leave what the runs with empty maps given
// leave, from a store without edges (a run taken whole) and from one with
// some; each run goes on after the edge that ended the last one.
TEST_P(IndexRestore, GraphBareRunsLeaveWhatEmptyMapsLeave) {
  const auto [seed, mode] = GetParam();
  const std::size_t n = 9;
  const std::vector<Step> steps = random_steps(seed, n);
  std::vector<IndexPair> pairs;
  for (const Step& s : steps) pairs.emplace_back(static_cast<NodeIndex>(s.u), static_cast<NodeIndex>(s.v));
  for (const std::size_t start : {std::size_t{0}, pairs.size() / 2}) {
    auto in_runs = [&](Graph& g, auto run) {
      for (std::size_t at = 0; at < pairs.size();) {
        at += at < start ? 0 : run(g, at);
        if (at == pairs.size()) break;
        const Step& s = steps[at++];
        (void)g.add_edge_with_attrs("n" + std::to_string(s.u), "n" + std::to_string(s.v), {});
      }
    };
    std::vector<AttrMap> maps(pairs.size());
    Graph given = with_nodes<Graph>(mode, n), bare = with_nodes<Graph>(mode, n);
    in_runs(given, [&](Graph& g, std::size_t at) {
      return g.add_new_index_edges(std::span(pairs).subspan(at), std::span(maps).subspan(at));
    });
    in_runs(bare, [&](Graph& g, std::size_t at) { return g.add_new_index_pairs(std::span(pairs).subspan(at)); });
    EXPECT_EQ(edge_texts(bare), edge_texts(given)) << start;
    EXPECT_EQ(rows(bare), rows(given));
    EXPECT_EQ(bare.revision(), given.revision());
    EXPECT_EQ(record_texts(bare.runtime_policy()), record_texts(given.runtime_policy()));
    expect_invariants(bare);
  }
}

// A failed allocation while the edge run places its edges leaves the edges
// placed before it as a shorter run leaves them (maps, revision steps,
// records), for a run placed edge by edge (few edges next to the nodes) and
// one whose rows were grown first.
TEST(GraphRestoreRun, FailedPlacementFinishesTheEdgesBeforeIt) {
  struct Case {
    std::size_t nodes, stride;
  };
  std::size_t partial = 0;
  for (const Case c : {Case{9, 2}, Case{16, 1}}) {
    std::vector<IndexPair> pairs;
    std::vector<AttrMap> maps;
    for (std::size_t u = 0; u < c.nodes; ++u)
      for (std::size_t v = u; v < c.nodes; v += c.stride) {
        pairs.emplace_back(static_cast<NodeIndex>(u), static_cast<NodeIndex>(v));
        maps.push_back((u + v) % 3 == 0 ? attrs({{"w", RoveVazir::from_int(static_cast<std::int64_t>(u))}})
                                        : AttrMap{});
      }
    for (std::int64_t fail_at = 0;; ++fail_at) {
      Graph g = with_nodes<Graph>(CompatibilityMode::strict, c.nodes);
      std::vector<AttrMap> given = maps;
      bool threw = false;
      {
        vko_classes::testing::AllocFault fault(fail_at);
        try {
          EXPECT_EQ(g.add_new_index_edges(pairs, given), pairs.size());
        } catch (const std::bad_alloc&) {
          threw = true;
        }
      }
      if (!threw) break;
      const std::size_t placed = g.edge_count();
      // A failure while filing the records comes once every edge stands.
      if (placed == pairs.size()) continue;
      Graph single = with_nodes<Graph>(CompatibilityMode::strict, c.nodes);
      for (std::size_t k = 0; k < placed; ++k) {
        AttrMap m = maps[k];
        ASSERT_TRUE(single.add_new_index_edge_with_attrs(pairs[k].first, pairs[k].second, m));
      }
      EXPECT_EQ(edge_texts(g), edge_texts(single)) << c.nodes << " " << fail_at;
      EXPECT_EQ(rows(g), rows(single)) << c.nodes << " " << fail_at;
      EXPECT_EQ(g.revision(), single.revision()) << c.nodes << " " << fail_at;
      EXPECT_EQ(record_texts(g.runtime_policy()), record_texts(single.runtime_policy())) << c.nodes << " " << fail_at;
      expect_invariants(g);
      if (placed > 0) ++partial;
    }
  }
  EXPECT_GT(partial, 0u);
}

// A restore places its run of new nodes unrecorded and files their add_node
// records at once. A failed allocation while it files them changes no
// record; the run's nodes are then taken back, which leaves the store with
// the nodes and records it had before the run, ready to take the same run
// again in full.
template <class Store>
void check_node_run_take_back() {
  const std::size_t before = 3, run = 40;
  auto place_run = [&](Store& g) {
    for (std::size_t i = before; i < before + run; ++i) {
      const std::string name = "n" + std::to_string(i);
      if constexpr (requires { g.add_new_node_unrecorded(name); })
        ASSERT_TRUE(g.add_new_node_unrecorded(name));
      else
        ASSERT_TRUE(g.add_node_with_attrs_unrecorded(name, {}).changed);
    }
  };
  auto file_run = [&](Store& g) { g.runtime_policy_mut().record_decision_run(kAddNodeOp, NewNodeRecords(run)); };
  // An edge between a node before the run and one of it.
  auto join = [](Store& g) {
    if constexpr (requires { g.add_edge_with_attrs("n1", "n41", AttrMap{}); })
      ASSERT_TRUE(g.add_edge_with_attrs("n1", "n41", {}));
    else
      g.add_edge_impl("n1", "n41", std::nullopt, {});
  };
  auto names = [](const Store& g) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < g.node_count(); ++i) {
      if constexpr (requires { g.node_name(i); })
        out.emplace_back(g.node_name(i));
      else
        out.emplace_back(g.node_key(i));
    }
    return out;
  };
  Store full = with_nodes<Store>(CompatibilityMode::strict, before);
  place_run(full);
  file_run(full);
  join(full);
  std::size_t taken_back = 0;
  for (std::int64_t fail_at = 0;; ++fail_at) {
    Store g = with_nodes<Store>(CompatibilityMode::strict, before);
    const std::vector<std::string> records = record_texts(g.runtime_policy());
    place_run(g);
    bool threw = false;
    {
      AllocFault fault(fail_at);
      try {
        file_run(g);
      } catch (const std::bad_alloc&) {
        threw = true;
      }
    }
    if (!threw) break;
    ++taken_back;
    EXPECT_EQ(record_texts(g.runtime_policy()), records) << fail_at;
    g.take_back_new_nodes(run);
    EXPECT_EQ(g.node_count(), before) << fail_at;
    EXPECT_FALSE(g.has_node("n3")) << fail_at;
    place_run(g);
    file_run(g);
    join(g);
    EXPECT_EQ(names(g), names(full)) << fail_at;
    EXPECT_EQ(edge_texts(g), edge_texts(full)) << fail_at;
    EXPECT_EQ(record_texts(g.runtime_policy()), record_texts(full.runtime_policy())) << fail_at;
  }
  EXPECT_GT(taken_back, 0u);
}

TEST(GraphRestoreRun, NodesWhoseRecordsFailAreTakenBack) { check_node_run_take_back<Graph>(); }

// A run of new nodes by hash leaves what the single adds of its names leave
// (a name held already, or met twice in the run, skipped): the nodes, rows,
// revision and records. A failed allocation part way leaves the nodes of the
// names before it whole, with their revision steps.
TEST(GraphRestoreRun, NodeRunLeavesWhatTheSingleAddsLeave) {
  // Names past the short-string room: filing each one allocates.
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < 40; ++i) texts.push_back("a node named at some length " + std::to_string(i));
  texts.insert(texts.begin() + 7, texts[3]);
  texts.insert(texts.begin() + 20, "n1");
  const std::vector<std::string_view> names(texts.begin(), texts.end());
  std::vector<std::uint64_t> hashes;
  for (std::string_view name : names) hashes.push_back(Graph::node_name_hash(name));
  std::size_t partial = 0;
  for (std::int64_t fail_at = 0;; ++fail_at) {
    Graph g = with_nodes<Graph>(CompatibilityMode::strict, 3);
    std::size_t added = 0;
    bool threw = false;
    {
      vko_classes::testing::AllocFault fault(fail_at);
      try {
        added = g.add_new_nodes_unrecorded(names, hashes);
      } catch (const std::bad_alloc&) {
        threw = true;
      }
    }
    Graph single = with_nodes<Graph>(CompatibilityMode::strict, 3);
    std::size_t taken = 0;
    for (std::size_t k = 0; k < names.size() && single.node_count() < g.node_count(); ++k)
      taken += single.add_new_node_unrecorded(names[k]);
    EXPECT_EQ(node_names(g), node_names(single)) << fail_at;
    EXPECT_EQ(rows(g), rows(single)) << fail_at;
    EXPECT_EQ(g.revision(), single.revision()) << fail_at;
    EXPECT_EQ(record_texts(g.runtime_policy()), record_texts(single.runtime_policy())) << fail_at;
    expect_invariants(g);
    if (!threw) {
      EXPECT_EQ(added, taken);
      EXPECT_EQ(g.node_count(), 3u + 40u);
      break;
    }
    if (g.node_count() > 3) ++partial;
  }
  EXPECT_GT(partial, 0u);
}
TEST(DiGraphRestoreRun, NodesWhoseRecordsFailAreTakenBack) { check_node_run_take_back<digraph::DiGraph>(); }
TEST(MultiDiGraphRestoreRun, NodesWhoseRecordsFailAreTakenBack) {
  check_node_run_take_back<digraph::MultiDiGraph>();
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


// Keyed edges and row orders by node position (multigraph restores): the
// same comparison, the pair's saved key taken by the named call where the
// pair holds it already.
using digraph::MultiDiGraph;

struct KeyedStep {
  std::size_t u, v;
  std::uint64_t key;  // the key the saved edge names
  AttrMap attrs;
};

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

// Runs one random sequence into `named` (the named call with the saved key
// where the pair holds it, else with none) and `by_position` (the position
// call first); answers how many edges the position call took.
template <class Store, class ByPosition>
std::size_t replay_keyed_both(Store& named, Store& by_position, unsigned seed, std::size_t n, ByPosition call) {
  std::size_t taken = 0;
  auto named_add = [](Store& g, const KeyedStep& s) {
    const std::string u = "n" + std::to_string(s.u), v = "n" + std::to_string(s.v);
    const bool holds = g.edge_attrs(u, v, s.key) != nullptr;
    (void)g.add_edge_impl(u, v, holds ? std::optional<std::uint64_t>(s.key) : std::nullopt, s.attrs);
  };
  std::mt19937 keys(seed + 50);
  for (const Step& step : random_steps(seed, n)) {
    const KeyedStep s{step.u, step.v, keys() % 4, step.attrs};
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
      replay_keyed_both(named, by_position, seed, n, [](MultiGraph& g, std::size_t u, std::size_t v, std::uint64_t k, AttrMap& m) {
        return g.add_restored_edge_at(u, v, k, m).has_value();
      });
  EXPECT_GT(taken, 0u);
  std::vector<MgRowOrder> by_name;
  std::vector<IndexRowOrder> by_index;
  for (auto& [node, order] : random_orders(seed, n)) {
    MgRowOrder o{"n" + std::to_string(node), {}};
    for (const std::size_t j : order) o.order.push_back("n" + std::to_string(j));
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
  const std::size_t taken = replay_keyed_both(
      named, by_position, seed, n, [](MultiDiGraph& g, std::size_t u, std::size_t v, std::uint64_t k, AttrMap& m) {
        return g.add_restored_key_at(u, v, k, m).has_value();
      });
  EXPECT_GT(taken, 0u);
  for (const bool pred : {false, true}) {
    std::vector<RowOrder> by_name;
    std::vector<IndexRowOrder> by_index;
    for (auto& [node, order] : random_orders(seed + (pred ? 7 : 0), n)) {
      RowOrder o{"n" + std::to_string(node), {}};
      for (const std::size_t j : order) o.order.push_back("n" + std::to_string(j));
      by_name.push_back(std::move(o));
      by_index.push_back({node, std::move(order)});
    }
    named.apply_row_orders(by_name, pred);
    by_position.apply_row_orders_at(by_index, pred);
  }
  EXPECT_EQ(row_lists(by_position), row_lists(named));
  EXPECT_EQ(edge_texts(by_position), edge_texts(named));
}

// What differs between the two stores' runs: the one-by-one call by
// position, the run, and the saved orders applied afterwards (the directed
// store builds them into a whole run; the undirected one never does).
struct MultiRunOps {
  std::optional<std::uint64_t> add_at(MultiGraph& g, const RestoredKey& item, AttrMap& m) const {
    return g.add_restored_edge_at(item.source_at, item.target_at, item.key, m);
  }
  RestoredRun run(MultiGraph& g, std::vector<RestoredKey>& items, const std::vector<IndexRowOrder>*,
                  const std::vector<IndexRowOrder>*) const {
    return g.restore_fresh_keys_at(items);
  }
  void apply(MultiGraph& g, const std::vector<IndexRowOrder>& succ, const std::vector<IndexRowOrder>&) const {
    g.apply_row_orders_at(succ);
  }
  // The counts the store keeps per node: degree; out and in keys.
  std::pair<std::uint64_t, std::uint64_t> counts(const MultiGraph& g, std::size_t at) const {
    return {g.degree_at_position(at), 0};
  }
  std::pair<std::uint64_t, std::uint64_t> counts(const MultiDiGraph& g, std::size_t at) const {
    return {g.out_key_count_at(at), g.in_key_count_at(at)};
  }
  std::optional<std::uint64_t> add_at(MultiDiGraph& g, const RestoredKey& item, AttrMap& m) const {
    return g.add_restored_key_at(item.source_at, item.target_at, item.key, m);
  }
  RestoredRun run(MultiDiGraph& g, std::vector<RestoredKey>& items, const std::vector<IndexRowOrder>* succ,
                  const std::vector<IndexRowOrder>* pred) const {
    return g.restore_fresh_keys_at(items, succ, pred);
  }
  void apply(MultiDiGraph& g, const std::vector<IndexRowOrder>& succ, const std::vector<IndexRowOrder>& pred) const {
    g.apply_row_orders_at(succ, false);
    g.apply_row_orders_at(pred, true);
  }
};

// A saved graph's edges restored at once leave what the one-by-one restore
// (position call, else the named call) and the orders applied afterwards
// leave: whole runs (orders built in where the store builds them), runs
// stopped by a refused edge or by a key that is not the pair's next one (the
// rest one by one, the orders applied afterwards), pairs met again later,
// self-loops; records, revision and counts included.
template <class Store>
void check_run_leaves_what_one_by_one_leaves(unsigned seed, CompatibilityMode mode, bool builds_orders) {
  const MultiRunOps ops;
  const std::size_t n = 9;
  auto orders_for = [&](bool pred) {
    std::vector<IndexRowOrder> out;
    for (auto& [node, order] : random_orders(seed + (pred ? 7 : 0), n)) out.push_back({node, std::move(order)});
    return out;
  };
  const std::vector<IndexRowOrder> succ_orders = orders_for(false), pred_orders = orders_for(true);
  auto one_by_one = [&](Store& g, const RestoredKey& item) {
    AttrMap m = item.attrs;
    if (ops.add_at(g, item, m)) return;
    const std::string u = "n" + std::to_string(item.source_at), v = "n" + std::to_string(item.target_at);
    const bool holds = g.edge_attrs(u, v, item.key) != nullptr;
    (void)g.add_edge_impl(u, v, holds ? std::optional<std::uint64_t>(item.key) : std::nullopt, item.attrs);
  };
  enum class Run { whole, refused, other_key };
  for (const Run kind : {Run::whole, Run::refused, Run::other_key}) {
    std::vector<RestoredKey> items;
    std::map<std::pair<std::size_t, std::size_t>, std::uint64_t> next_key;
    for (Step& step : random_steps(seed, n)) {
      const bool incompatible = !step.attrs.empty() && step.attrs.begin()->first.starts_with(kIncompatiblePrefix);
      if (incompatible) step.attrs = {};
      // The undirected store keys a pair whichever way it is listed.
      const std::pair<std::size_t, std::size_t> pair =
          builds_orders ? std::pair{step.u, step.v} : std::pair{std::min(step.u, step.v), std::max(step.u, step.v)};
      std::uint64_t key = next_key[pair]++;
      // The run stops at item 90.
      if (kind == Run::refused && items.size() == 90)
        step.attrs = attrs({{std::string(kIncompatiblePrefix) + "x", RoveVazir::from_int(1)}});
      if (kind == Run::other_key && items.size() == 90) key += 3;
      items.push_back({step.u, step.v, key, std::move(step.attrs)});
    }
    Store one = with_nodes<Store>(mode, n), run = with_nodes<Store>(mode, n);
    for (const auto& item : items) one_by_one(one, item);
    ops.apply(one, succ_orders, pred_orders);

    std::vector<RestoredKey> given = items;
    const auto out = ops.run(run, given, &succ_orders, &pred_orders);
    EXPECT_EQ(out.ordered, builds_orders && kind == Run::whole);
    EXPECT_EQ(out.taken, kind == Run::whole ? items.size() : 90u);
    for (std::size_t i = out.taken; i < items.size(); ++i) one_by_one(run, items[i]);
    if (!out.ordered) ops.apply(run, succ_orders, pred_orders);
    EXPECT_EQ(row_lists(run), row_lists(one));
    EXPECT_EQ(edge_texts(run), edge_texts(one));
    EXPECT_EQ(run.edge_count(), one.edge_count());
    EXPECT_EQ(run.revision(), one.revision());
    EXPECT_EQ(record_texts(run.runtime_policy()), record_texts(one.runtime_policy()));
    // The pairs the run kept answer as the store; so do the degree counts.
    for (std::size_t u = 0; u < n; ++u)
      for (std::size_t v = 0; v < n; ++v) EXPECT_EQ(run.has_edge_by_indices(u, v), one.has_edge_by_indices(u, v));
    for (std::size_t u = 0; u < n; ++u) EXPECT_EQ(ops.counts(run, u), ops.counts(one, u)) << u;
    // A store that holds edges takes nothing.
    std::vector<RestoredKey> again = items;
    const auto refused = ops.run(run, again, nullptr, nullptr);
    EXPECT_EQ(refused.taken, 0u);
    EXPECT_FALSE(refused.ordered);
  }
}

TEST_P(MultiIndexRestore, MultiDiGraphRunLeavesWhatOneByOneLeaves) {
  const auto [seed, mode] = GetParam();
  check_run_leaves_what_one_by_one_leaves<MultiDiGraph>(seed, mode, true);
}

TEST_P(MultiIndexRestore, MultiGraphRunLeavesWhatOneByOneLeaves) {
  const auto [seed, mode] = GetParam();
  check_run_leaves_what_one_by_one_leaves<MultiGraph>(seed, mode, false);
}

// A failed allocation while a run places its edges leaves no edge of it and
// files no record (the same run then restores in full); one while it files
// the records, once every edge stands, leaves the edges.
TEST(MultiGraphRestoreRun, FailedAllocationLeavesNoEdgeOfTheRun) {
  const std::size_t n = 9;
  std::vector<RestoredKey> items;
  std::map<std::pair<std::size_t, std::size_t>, std::uint64_t> next_key;
  for (Step& step : random_steps(3, n)) {
    if (!step.attrs.empty() && step.attrs.begin()->first.starts_with(kIncompatiblePrefix)) step.attrs = {};
    const std::uint64_t key = next_key[{std::min(step.u, step.v), std::max(step.u, step.v)}]++;
    items.push_back({step.u, step.v, key, std::move(step.attrs)});
  }
  MultiGraph full = with_nodes<MultiGraph>(CompatibilityMode::strict, n);
  std::vector<RestoredKey> all = items;
  ASSERT_EQ(full.restore_fresh_keys_at(all).taken, items.size());
  std::size_t rolled_back = 0;
  for (std::int64_t fail_at = 0;; ++fail_at) {
    MultiGraph g = with_nodes<MultiGraph>(CompatibilityMode::strict, n);
    const std::size_t records = record_texts(g.runtime_policy()).size();
    std::vector<RestoredKey> given = items;
    bool threw = false;
    {
      vko_classes::testing::AllocFault fault(fail_at);
      try {
        EXPECT_EQ(g.restore_fresh_keys_at(given).taken, items.size());
      } catch (const std::bad_alloc&) {
        threw = true;
      }
    }
    if (!threw) break;
    if (g.edge_count() != 0) {
      EXPECT_EQ(edge_texts(g), edge_texts(full)) << fail_at;
      EXPECT_EQ(row_lists(g), row_lists(full)) << fail_at;
      continue;
    }
    ++rolled_back;
    EXPECT_TRUE(edge_texts(g).empty()) << fail_at;
    for (const auto& row : row_lists(g)) EXPECT_TRUE(row.empty()) << fail_at;
    EXPECT_EQ(record_texts(g.runtime_policy()).size(), records) << fail_at;
    std::vector<RestoredKey> again = items;
    EXPECT_EQ(g.restore_fresh_keys_at(again).taken, items.size()) << fail_at;
    EXPECT_EQ(edge_texts(g), edge_texts(full)) << fail_at;
    EXPECT_EQ(row_lists(g), row_lists(full)) << fail_at;
  }
  EXPECT_GT(rolled_back, 1u);
}

INSTANTIATE_TEST_SUITE_P(Seeds, MultiIndexRestore,
                         ::testing::Combine(::testing::Values(1u, 2u, 3u, 4u),
                                            ::testing::Values(CompatibilityMode::strict, CompatibilityMode::hardened)));

}  // namespace
}  // namespace vko_classes::testing
