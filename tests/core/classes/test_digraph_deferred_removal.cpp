// DiGraph node removal, deferred: the readers that answer before the
// renumbering, the renumbered store against a model that removes at once
// (node order, row orders, edge storage order), copies, readers on several
// threads, and allocation failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "alloc_fault.hpp"
#include "digraph_fixtures.hpp"
#include "digraph_model.hpp"

namespace vko_classes::digraph::testing {
namespace {

using vko_classes::testing::throws_failing_at;

// Removes at once (digraph_model.hpp).
using Model = DiGraphModel;

// The readers that answer before the renumbering.
void expect_unsettled_reads(const DiGraph& g, const Model& m) {
  ASSERT_EQ(g.node_count(), m.nodes.size());
  ASSERT_EQ(g.edge_count(), m.storage.size());
  for (std::size_t i = 0; i < m.nodes.size(); ++i) {
    const std::string& n = m.nodes[i];
    ASSERT_TRUE(g.has_node(n)) << n;
    ASSERT_EQ(g.node_index(n), i) << n;
    ASSERT_EQ(as_names(*g.successors(n)), m.succ.at(n)) << n;
    ASSERT_EQ(as_names(*g.predecessors(n)), m.pred.at(n)) << n;
  }
}

// Everything, read by position and by name.
void expect_matches(const DiGraph& g, const Model& m) {
  ASSERT_EQ(node_keys(g), m.nodes);
  ASSERT_EQ(out_edges(g), m.out_edges());
  ASSERT_EQ(stored_edges(g), m.stored());
  for (std::size_t i = 0; i < m.nodes.size(); ++i) {
    const std::string& n = m.nodes[i];
    Names by_pos;
    for (NodeIndex v : g.succ_rows()[i]) by_pos.emplace_back(g.node_key(v));
    ASSERT_EQ(by_pos, m.succ.at(n)) << n;
    by_pos.clear();
    for (NodeIndex v : g.pred_rows()[i]) by_pos.emplace_back(g.node_key(v));
    ASSERT_EQ(by_pos, m.pred.at(n)) << n;
    ASSERT_EQ(g.out_degree(n), m.succ.at(n).size());
    ASSERT_EQ(g.in_degree(n), m.pred.at(n).size());
  }
  expect_consistent(g);
}

std::string pick(std::mt19937& rng, int n) { return std::to_string(std::uniform_int_distribution<int>(0, n)(rng)); }

// Random edits, runs of removals between them. A twin store takes the same
// edits but is read in full after every removal (renumbered each time):
// both give the model's store, the same revisions and the same records.
TEST(DiGraphDeferredRemoval, RunsMatchModelAndSettledTwin) {
  for (unsigned seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const int span = 8 + static_cast<int>(seed % 4) * 8;
    DiGraph g(CompatibilityMode::strict);
    DiGraph twin(CompatibilityMode::strict);
    Model m;
    for (int round = 0; round < 10; ++round) {
      for (int step = 0; step < 30; ++step) {
        const std::string a = pick(rng, span);
        const std::string b = rng() % 5 == 0 ? a : pick(rng, span);  // some self-loops
        if (rng() % 6 == 0) {
          g.add_node_with_attrs(a, AttrMap{{"n", a}});
          twin.add_node_with_attrs(a, AttrMap{{"n", a}});
          m.add_node(a);
        } else {
          ASSERT_TRUE(g.add_edge_with_attrs(a, b, AttrMap{{"w", step}}).ok());
          ASSERT_TRUE(twin.add_edge_with_attrs(a, b, AttrMap{{"w", step}}).ok());
          m.add_edge(a, b);
        }
      }
      const int run = 1 + static_cast<int>(rng() % 8);
      // Names are lent only while a removal is pending: those of a settled
      // store live until its next mutation, those of an unsettled one until
      // the mutation after the renumbering.
      std::vector<std::string_view> lent;
      Names lent_want;
      bool pending = false;
      for (int r = 0; r < run; ++r) {
        const std::string victim = pick(rng, span);
        if (auto s = g.successors(victim); s && pending) {
          lent.insert(lent.end(), s->begin(), s->end());
          for (const auto& t : m.succ.at(victim)) lent_want.push_back(t);
        }
        const bool present = m.has(victim);
        // The last node without arcs goes at once when nothing is pending.
        pending = pending || (present && !(m.nodes.back() == victim && m.succ.at(victim).empty() &&
                                           m.pred.at(victim).empty()));
        ASSERT_EQ(g.remove_node(victim), present);
        ASSERT_EQ(twin.remove_node(victim), present);
        m.remove_node(victim);
        (void)twin.succ_rows();
        ASSERT_FALSE(g.has_node(victim));
        ASSERT_FALSE(g.node_index(victim).has_value());
        ASSERT_FALSE(g.successors(victim).has_value());
        expect_unsettled_reads(g, m);
        if (HasFatalFailure()) return;
        ASSERT_EQ(g.revision(), twin.revision());
      }
      // Names lent before the renumbering stay readable after a reader ran it.
      (void)g.pred_rows();
      ASSERT_EQ(Names(lent.begin(), lent.end()), lent_want);
      expect_matches(g, m);
      if (HasFatalFailure()) return;
      expect_matches(twin, m);
      if (HasFatalFailure()) return;
      ASSERT_EQ(records(g).size(), records(twin).size());
      for (std::size_t i = 0; i < records(g).size(); ++i) {
        ASSERT_EQ(records(g)[i].operation.str(), records(twin)[i].operation.str());
        ASSERT_EQ(signals(records(g)[i]), signals(records(twin)[i]));
        ASSERT_EQ(observed(records(g)[i]), observed(records(twin)[i]));
      }
      for (const auto& n : m.nodes) ASSERT_TRUE(vko_runtime::attr_maps_equal(*g.node_attrs(n), *twin.node_attrs(n))) << n;
      for (const auto& [s, t] : m.storage)
        ASSERT_TRUE(vko_runtime::attr_maps_equal(*g.edge_attrs(s, t), *twin.edge_attrs(s, t))) << s << ">" << t;
    }
  }
}

DiGraph ring(int n) {
  DiGraph g(CompatibilityMode::strict);
  for (int i = 0; i < n; ++i) {
    const std::string a = std::to_string(i);
    EXPECT_TRUE(g.add_edge_with_attrs(a, std::to_string((i + 1) % n), AttrMap{{"w", i}}).ok());
    EXPECT_TRUE(g.add_edge_with_attrs(a, std::to_string((i * 7 + 3) % n), {}).ok());
    g.add_node_with_attrs(a, AttrMap{{"k", i}});
  }
  return g;
}

Model ring_model(int n) {
  Model m;
  for (int i = 0; i < n; ++i) {
    m.add_edge(std::to_string(i), std::to_string((i + 1) % n));
    m.add_edge(std::to_string(i), std::to_string((i * 7 + 3) % n));
  }
  return m;
}

// Copies made before the removals keep what they had, attribute maps
// included; a copy made while the renumbering is due gets the renumbered
// store, and each side then removes on its own.
TEST(DiGraphDeferredRemoval, CopiesBeforeAndDuring) {
  DiGraph g = ring(40);
  Model m = ring_model(40);
  const DiGraph before = g.clone_with_fresh_policy();
  const Names before_stored = stored_edges(before);
  for (const char* v : {"5", "0", "39", "17"}) {
    ASSERT_TRUE(g.remove_node(v));
    m.remove_node(v);
  }
  DiGraph during = g.clone_with_fresh_policy();
  Model md = m;
  ASSERT_TRUE(during.remove_node("6"));
  md.remove_node("6");
  ASSERT_TRUE(g.remove_node("20"));
  m.remove_node("20");
  expect_matches(g, m);
  expect_matches(during, md);
  EXPECT_EQ(before.node_count(), 40u);
  EXPECT_EQ(stored_edges(before), before_stored);
  for (int i : {0, 5, 17, 39}) {
    const AttrMap* kept = before.node_attrs(std::to_string(i));
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(vko_runtime::attr_maps_equal(*kept, AttrMap{{"k", i}}));
  }
  for (const auto& n : m.nodes)
    EXPECT_TRUE(vko_runtime::attr_maps_equal(*g.node_attrs(n), AttrMap{{"k", std::stoi(n)}})) << n;
  EXPECT_TRUE(vko_runtime::attr_maps_equal(*g.edge_attrs("1", "2"), AttrMap{{"w", 1}}));
}

// Readers on several threads meet a store whose renumbering is due: those
// that answer before it and those that need it agree, and all see the
// renumbered store.
TEST(DiGraphDeferredRemoval, SettlesUnderSharedAccess) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    DiGraph g = ring(300);
    Model m = ring_model(300);
    std::mt19937 rng(static_cast<unsigned>(attempt));
    for (int k = 0; k < 30; ++k) {
      const std::string v = pick(rng, 299);
      g.remove_node(v);
      m.remove_node(v);
    }
    std::vector<Names> seen(4);
    std::vector<std::thread> readers;
    for (std::size_t t = 0; t < seen.size(); ++t) {
      readers.emplace_back([&, t] {
        for (std::size_t i = 0; i < m.nodes.size(); ++i) {
          const std::string& n = m.nodes[t % 2 == 0 ? i : m.nodes.size() - 1 - i];
          const auto idx = g.node_index(n);
          const auto succ = t < 2 ? g.successors(n) : std::nullopt;
          const std::size_t deg = g.degree(n);
          seen[t].push_back(n + ":" + std::to_string(idx.value_or(99999)) + ":" + std::to_string(deg) + ":" +
                            std::to_string(succ ? succ->size() : deg - g.in_degree(n)));
        }
      });
    }
    for (auto& th : readers) th.join();
    Names want;
    for (std::size_t i = 0; i < m.nodes.size(); ++i) {
      const std::string& n = m.nodes[i];
      want.push_back(n + ":" + std::to_string(i) + ":" +
                     std::to_string(m.succ.at(n).size() + m.pred.at(n).size()) + ":" +
                     std::to_string(m.succ.at(n).size()));
    }
    for (std::size_t t = 0; t < seen.size(); ++t) {
      Names got = seen[t];
      if (t % 2 == 1) std::reverse(got.begin(), got.end());
      ASSERT_EQ(got, want) << "thread " << t;
    }
    expect_matches(g, m);
  }
}

// A removal or a renumbering that fails for memory leaves the store as it
// was; a store sharing its parts with a copy included.
TEST(DiGraphDeferredRemoval, FailedAllocationChangesNothing) {
  for (bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared" : "own");
    bool removal_done = false;
    for (std::int64_t fail_at = 0; !removal_done; ++fail_at) {
      ASSERT_LT(fail_at, 200);
      DiGraph g = ring(30);
      Model m = ring_model(30);
      ASSERT_TRUE(g.remove_node("4"));
      m.remove_node("4");
      (void)g.succ_rows();
      std::optional<DiGraph> copy;
      if (shared) copy.emplace(g.clone_with_fresh_policy());
      const auto rev = g.revision();
      const bool threw = throws_failing_at(fail_at, [&] { g.remove_node("9"); }, removal_done);
      if (threw) {
        ASSERT_EQ(g.revision(), rev);
        expect_unsettled_reads(g, m);
        expect_matches(g, m);
      } else {
        ASSERT_TRUE(removal_done);
      }
    }
    bool settle_done = false;
    for (std::int64_t fail_at = 0; !settle_done; ++fail_at) {
      ASSERT_LT(fail_at, 200);
      DiGraph g = ring(30);
      Model m = ring_model(30);
      std::optional<DiGraph> copy;
      if (shared) copy.emplace(g.clone_with_fresh_policy());
      for (const char* v : {"4", "12", "0"}) {
        ASSERT_TRUE(g.remove_node(v));
        m.remove_node(v);
      }
      // (A renumbering that cannot release its rows' slack keeps it: the
      // failure then does not reach the reader.)
      (void)throws_failing_at(fail_at, [&] { (void)g.edge_map(); }, settle_done);
      expect_unsettled_reads(g, m);
      expect_matches(g, m);
      if (copy) {
        EXPECT_EQ(copy->node_count(), 30u);
      }
    }
  }
}

}  // namespace
}  // namespace vko_classes::digraph::testing
