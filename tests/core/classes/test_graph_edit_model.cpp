// Graph store against a plain model kept by names: random edit sequences
// (integer-like and text names, self-loops, removals between insertions)
// through every insertion and removal path, checking node order, rows,
// storage order, degrees and self-loop flags after each step. Beside it the
// copy-walk row order against the straightforward way of building it.
#include <map>
#include <random>
#include <set>
#include <thread>

#include "test_graph_util.hpp"

namespace vko_classes::testing {
namespace {

// The store as its callers see it, kept by names with the simplest possible
// algorithms.
struct Model {
  std::vector<std::string> nodes;
  std::map<std::string, std::vector<std::string>> rows;
  std::vector<NamePair> storage;  // endpoint with the smaller name first

  bool has_node(const std::string& n) const { return rows.count(n) != 0; }
  static NamePair oriented(const std::string& a, const std::string& b) {
    return a <= b ? NamePair{a, b} : NamePair{b, a};
  }
  std::ptrdiff_t edge_pos(const std::string& a, const std::string& b) const {
    const auto it = std::find(storage.begin(), storage.end(), oriented(a, b));
    return it == storage.end() ? -1 : it - storage.begin();
  }
  std::size_t index(const std::string& n) const {
    return static_cast<std::size_t>(std::find(nodes.begin(), nodes.end(), n) - nodes.begin());
  }
  void add_node(const std::string& n) {
    if (has_node(n)) return;
    nodes.push_back(n);
    rows[n];
  }
  void add_edge(const std::string& a, const std::string& b) {
    add_node(a);
    add_node(b);
    if (edge_pos(a, b) >= 0) return;
    storage.push_back(oriented(a, b));
    rows[a].push_back(b);
    if (a != b) rows[b].push_back(a);
  }
  static void drop(std::vector<std::string>& row, const std::string& v) {
    row.erase(std::find(row.begin(), row.end(), v));
  }
  void remove_edge(const std::string& a, const std::string& b) {
    const auto pos = edge_pos(a, b);
    if (pos < 0) return;
    storage[static_cast<std::size_t>(pos)] = storage.back();
    storage.pop_back();
    drop(rows[a], b);
    if (a != b) drop(rows[b], a);
  }
  void remove_node(const std::string& n) {
    if (!has_node(n)) return;
    nodes.erase(std::find(nodes.begin(), nodes.end(), n));
    rows.erase(n);
    for (auto& [_, row] : rows) row.erase(std::remove(row.begin(), row.end(), n), row.end());
    std::erase_if(storage, [&](const NamePair& p) { return p.first == n || p.second == n; });
  }
  void clear_edges() {
    storage.clear();
    for (auto& [_, row] : rows) row.clear();
  }
  std::size_t degree(const std::string& n) const {
    return rows.at(n).size() + (edge_pos(n, n) >= 0 ? 1 : 0);
  }
};

// The node order, the rows and the storage order against the model.
void expect_order_matches(const Graph& g, const Model& m) {
  ASSERT_EQ(node_names(g), m.nodes);
  Rows want;
  for (const auto& n : m.nodes) want.push_back(m.rows.at(n));
  ASSERT_EQ(rows(g), want);
  ASSERT_EQ(storage_order(g), m.storage);
}

void expect_matches(const Graph& g, const Model& m, const std::string& step) {
  SCOPED_TRACE(step);
  expect_order_matches(g, m);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_EQ(g.node_count(), m.nodes.size());
  ASSERT_EQ(g.edge_count(), m.storage.size());
  ASSERT_EQ(g.self_loop_flags().size(), m.nodes.size());
  for (std::size_t i = 0; i < m.nodes.size(); ++i) {
    const std::string& n = m.nodes[i];
    ASSERT_EQ(g.node_index(n), i) << n;
    ASSERT_EQ(g.degree_by_index(i), m.degree(n)) << n;
    ASSERT_EQ(g.degree(n), m.degree(n)) << n;
    ASSERT_EQ(g.self_loop_flags()[i], m.edge_pos(n, n) >= 0 ? 1 : 0) << n;
    const auto nb = g.neighbors(n);
    ASSERT_TRUE(nb.has_value());
    ASSERT_EQ(std::vector<std::string>(nb->begin(), nb->end()), m.rows.at(n)) << n;
  }
  expect_invariants(g);
}

// Names drawn from a small pool so that edits meet existing nodes and edges:
// integer-like texts and words.
std::string pick_name(std::mt19937& rng, bool text_names) {
  const int k = static_cast<int>(rng() % 24);
  if (text_names && k % 2 == 1) return std::string(1, static_cast<char>('a' + k % 13)) + "n";
  return std::to_string(k);
}

// One random edit applied to both; returns its description.
std::string random_edit(std::mt19937& rng, Graph& g, Model& m, bool text_names) {
  const std::string a = pick_name(rng, text_names);
  const std::string b = rng() % 6 == 0 ? a : pick_name(rng, text_names);
  switch (rng() % 12) {
    case 0:
    case 1:
      EXPECT_TRUE(g.add_edge_with_attrs(a, b, {}).ok());
      m.add_edge(a, b);
      return "add_edge " + a + " " + b;
    case 2: {
      const std::string c = pick_name(rng, text_names);
      std::vector<std::pair<std::string, std::string>> batch{{a, b}, {b, c}, {c, c}};
      g.extend_edges_unrecorded(batch);
      for (const auto& [l, r] : batch) m.add_edge(l, r);
      return "extend_edges " + a + " " + b + " " + c;
    }
    case 3: {
      if (!m.has_node(a) || !m.has_node(b)) return "skip";
      const std::vector<IndexEdge> batch{{m.index(a), m.index(b)}, {m.index(b), m.index(b)}};
      if (rng() % 2 == 0) {
        g.extend_existing_index_edges_unrecorded(batch);
      } else {
        std::vector<IndexPair> pairs;
        for (const auto& [l, r] : batch) pairs.emplace_back(static_cast<NodeIndex>(l), static_cast<NodeIndex>(r));
        g.extend_existing_index_pairs_unrecorded(pairs);
      }
      m.add_edge(a, b);
      m.add_edge(b, b);
      return "index_edges " + a + " " + b;
    }
    case 4: {
      if (!m.has_node(a) || !m.has_node(b)) return "skip";
      g.insert_index_edge_unrecorded(m.index(a), m.index(b), attrs({{"w", 1}}), true);
      m.add_edge(a, b);
      return "insert_index_edge " + a + " " + b;
    }
    case 5:
      g.add_node_with_attrs(a, {});
      m.add_node(a);
      return "add_node " + a;
    case 6:
    case 7:
      EXPECT_EQ(g.remove_edge(a, b), m.has_node(a) && m.has_node(b) && m.edge_pos(a, b) >= 0);
      m.remove_edge(a, b);
      return "remove_edge " + a + " " + b;
    case 8:
    case 9:
      EXPECT_EQ(g.remove_node(a), m.has_node(a));
      m.remove_node(a);
      return "remove_node " + a;
    case 10: {
      std::set<std::string> gone{a, b};
      std::vector<std::string> names(gone.begin(), gone.end());
      g.remove_nodes_from(names);
      for (const auto& n : names) m.remove_node(n);
      return "remove_nodes_from " + a + " " + b;
    }
    default:
      if (rng() % 4 != 0) return "skip";
      g.clear_edges();
      m.clear_edges();
      return "clear_edges";
  }
}

TEST(GraphEditModel, RandomEditSequences) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const bool text_names = seed % 2 == 0;
    Graph g = strict_graph();
    Model m;
    for (int step = 0; step < 120; ++step) {
      const std::string what = random_edit(rng, g, m, text_names);
      expect_matches(g, m, what);
      if (::testing::Test::HasFatalFailure()) return;
    }
    // Copies and subgraphs carry the flags along.
    expect_matches(g.clone(), m, "clone");
    std::vector<std::size_t> all(m.nodes.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    // A subgraph over every node builds its own rows; nodes, degrees and
    // flags stay.
    const Graph sub = g.induced_subgraph_ordered(all, g.runtime_policy());
    ASSERT_EQ(node_names(sub), m.nodes);
    ASSERT_EQ(sub.self_loop_flags(), g.self_loop_flags());
    for (std::size_t i = 0; i < all.size(); ++i)
      ASSERT_EQ(sub.degree_by_index(i), m.degree(m.nodes[i]));
    expect_invariants(sub);
  }
}

// Stores large enough that their maps' tables are mappings of their own and
// their outgrown entry vectors and row records go back to the system, built
// edge by edge through many
// growths with edge and node removals in between: integer-like, text and
// mixed names, self-loops. The model of RandomEditSequences, with an index of
// its edges, checked at every thousandth step and on a copy at the end.
TEST(GraphEditModel, LargeStoresBuiltEdgeByEdge) {
  for (unsigned seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    auto name = [&](unsigned k) {
      if (seed == 1 || (seed == 3 && k % 2 == 0)) return std::to_string(k);
      return "t" + std::to_string(k);
    };
    Graph g = strict_graph();
    Model m;
    std::set<NamePair> held;
    auto check = [&](const Graph& s, const std::string& step) {
      SCOPED_TRACE(step);
      expect_order_matches(s, m);
      if (::testing::Test::HasFatalFailure()) return;
      for (std::size_t i = 0; i < m.nodes.size(); i += 7) ASSERT_EQ(s.node_index(m.nodes[i]), i);
      for (int probe = 0; probe < 500; ++probe) {
        const std::string a = name(rng() % 6000), b = name(rng() % 6000);
        ASSERT_EQ(s.has_edge(a, b), held.count(Model::oriented(a, b)) != 0) << a << " " << b;
      }
      expect_invariants(s);
    };
    for (int step = 1; step <= 24000; ++step) {
      const unsigned op = rng() % 100;
      const std::string a = name(rng() % 6000);
      const std::string b = rng() % 50 == 0 ? a : name(rng() % 6000);
      if (op < 94) {
        ASSERT_TRUE(g.add_edge_with_attrs(a, b, {}).ok());
        if (held.insert(Model::oriented(a, b)).second) {
          m.add_node(a);
          m.add_node(b);
          m.storage.push_back(Model::oriented(a, b));
          m.rows[a].push_back(b);
          if (a != b) m.rows[b].push_back(a);
        } else {
          m.add_node(a);
          m.add_node(b);
        }
      } else if (op < 99) {
        const bool had = held.erase(Model::oriented(a, b)) != 0;
        ASSERT_EQ(g.remove_edge(a, b), had);
        if (had) {
          const auto it = std::find(m.storage.begin(), m.storage.end(), Model::oriented(a, b));
          *it = m.storage.back();
          m.storage.pop_back();
          Model::drop(m.rows[a], b);
          if (a != b) Model::drop(m.rows[b], a);
        }
      } else {
        ASSERT_EQ(g.remove_node(a), m.has_node(a));
        if (m.has_node(a)) {
          for (const auto& v : m.rows[a]) held.erase(Model::oriented(a, v));
          held.erase(Model::oriented(a, a));
          m.remove_node(a);
        }
      }
      if (step % 1000 == 0) check(g, "step " + std::to_string(step));
      if (::testing::Test::HasFatalFailure()) return;
    }
    check(g.clone(), "clone");
  }
}

TEST(GraphEditModel, FreshIndexBatchSetsSelfLoopFlags) {
  Graph g = strict_graph();
  std::vector<IndexEdgeAttrs> edges;
  edges.push_back({0, 0, {}});
  edges.push_back({0, 1, {}});
  edges.push_back({2, 2, attrs({{"w", 2}})});
  edges.push_back({1, 9, {}});  // out of range: skipped
  g.extend_fresh_index_edges_with_attrs_unrecorded({"p", "q", "r"}, std::move(edges));
  EXPECT_EQ(g.self_loop_flags(), (std::vector<std::uint8_t>{1, 0, 1}));
  EXPECT_EQ(g.degree("p"), 3u);
  EXPECT_EQ(g.degree("q"), 1u);
  EXPECT_EQ(g.degree("r"), 2u);
  // A subgraph without the loop's node, and one that reorders the nodes.
  const std::vector<std::size_t> order{1, 2};
  Graph sub = g.induced_subgraph_ordered(order, g.runtime_policy());
  EXPECT_EQ(sub.self_loop_flags(), (std::vector<std::uint8_t>{0, 1}));
  const std::vector<std::size_t> reversed{2, 1, 0};
  Graph rev = g.induced_subgraph_ordered(reversed, g.runtime_policy());
  EXPECT_EQ(rev.self_loop_flags(), (std::vector<std::uint8_t>{1, 0, 1}));
  EXPECT_EQ(rev.degree("p"), 3u);
}


// Beside the single edits: index batches large enough to lay every row out
// again, restore runs, row orders, appended nodes and copies that go on
// being edited, so rows grow, move and close up in every way.
TEST(GraphEditModel, RowLayoutsThroughBatchesRunsOrdersAndCopies) {
  for (unsigned seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const bool text_names = seed % 2 == 0;
    Graph g = strict_graph();
    Model m;
    for (int step = 0; step < 150; ++step) {
      std::string what;
      const std::size_t n = m.nodes.size();
      switch (rng() % 8) {
        case 0: {  // at least n / 4 + 64 pairs: the rows are reserved first
          std::vector<IndexPair> batch;
          for (int k = 0; k < 70 + static_cast<int>(rng() % 40) && n > 0; ++k)
            batch.emplace_back(static_cast<NodeIndex>(rng() % n), static_cast<NodeIndex>(rng() % n));
          for (const auto& [l, r] : batch) m.add_edge(m.nodes[l], m.nodes[r]);
          if (rng() % 2 == 0) {
            g.extend_existing_index_pairs_unrecorded(std::move(batch));  // empties the batch
          } else {
            g.extend_existing_index_pairs_unrecorded(std::span<const IndexPair>(batch));
          }
          what = "large index batch";
          break;
        }
        case 1: {  // a restore run: new edges in order, up to the first one held
          std::vector<IndexPair> run;
          for (int k = 0; k < 1 + static_cast<int>(rng() % (rng() % 2 ? 80 : 4)) && n > 0; ++k)
            run.emplace_back(static_cast<NodeIndex>(rng() % n), static_cast<NodeIndex>(rng() % n));
          std::vector<AttrMap> maps(run.size());
          const std::size_t taken = g.add_new_index_edges(run, maps);
          for (std::size_t k = 0; k < taken; ++k) m.add_edge(m.nodes[run[k].first], m.nodes[run[k].second]);
          what = "restore run of " + std::to_string(taken);
          break;
        }
        case 2: {  // a row order: the named neighbours first, the rest after
          if (n == 0) continue;
          const std::string& owner = m.nodes[rng() % n];
          std::vector<std::string>& row = m.rows[owner];
          IndexRowOrder order{m.index(owner), {}};
          std::vector<std::string> fresh;
          for (int k = 0; k < 4; ++k) {
            const std::string pick = pick_name(rng, text_names);
            order.order.push_back(m.has_node(pick) ? m.index(pick) : n + 3);
            if (std::find(row.begin(), row.end(), pick) != row.end() &&
                std::find(fresh.begin(), fresh.end(), pick) == fresh.end())
              fresh.push_back(pick);
          }
          for (const auto& v : row)
            if (std::find(fresh.begin(), fresh.end(), v) == fresh.end()) fresh.push_back(v);
          row = fresh;
          g.apply_row_orders(std::span<const IndexRowOrder>(&order, 1));
          what = "row order at " + owner;
          break;
        }
        case 3: {
          const std::string a = pick_name(rng, text_names), b = pick_name(rng, text_names);
          const std::vector<std::string_view> names{a, b, a};
          g.append_absent_nodes_unrecorded(names);
          m.add_node(a);
          m.add_node(b);
          what = "append nodes " + a + " " + b;
          break;
        }
        case 4:
          if (rng() % 3 != 0) continue;
          g = rng() % 2 ? g.clone() : g.clone_with_fresh_policy();
          what = "copy";
          break;
        default:
          what = random_edit(rng, g, m, text_names);
      }
      expect_matches(g, m, what);
      if (HasFatalFailure()) return;
    }
  }
}

// Runs of removals between reads, single ones and small sets marked together
// with the singles before them: the readers that answer before the
// renumbering (node_index, node_count, edge_count, neighbors) against the
// model, then everything else.
TEST(GraphEditModel, DeferredRemovalRuns) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const bool text_names = seed % 2 == 1;
    Graph g = strict_graph();
    Model m;
    for (int round = 0; round < 8; ++round) {
      for (int step = 0; step < 25; ++step) random_edit(rng, g, m, text_names);
      const std::size_t run = 1 + rng() % 6;
      for (std::size_t r = 0; r < run; ++r) {
        const std::string victim = pick_name(rng, text_names);
        const auto rev = g.revision();
        const auto nb = g.neighbors(victim);
        ASSERT_EQ(nb.has_value(), m.has_node(victim)) << victim;
        if (nb) {
          ASSERT_EQ(std::vector<std::string>(nb->begin(), nb->end()), m.rows.at(victim))
              << victim;
        }
        if (rng() % 3 == 0) {
          const std::set<std::string> names{victim, pick_name(rng, text_names), pick_name(rng, text_names)};
          const std::vector<std::string> batch(names.begin(), names.end());
          std::size_t present = 0;
          for (const auto& n : batch) present += m.has_node(n) ? 1 : 0;
          const std::size_t edges_before = m.storage.size();
          const std::size_t went = g.remove_nodes_from(batch);
          for (const auto& n : batch) m.remove_node(n);
          ASSERT_EQ(went, edges_before - m.storage.size());
          ASSERT_EQ(g.revision(), rev + present);
          for (const auto& n : batch) ASSERT_FALSE(g.node_index(n).has_value()) << n;
        } else if (rng() % 2 == 0) {
          const bool removed = g.remove_node(victim);
          ASSERT_EQ(removed, m.has_node(victim)) << victim;
          ASSERT_EQ(g.revision(), rev + (removed ? 1 : 0));
          m.remove_node(victim);
        } else {
          const std::size_t edges_before = m.storage.size();
          const std::optional<std::size_t> went = g.remove_node_with_edges(victim);
          ASSERT_EQ(went.has_value(), m.has_node(victim)) << victim;
          ASSERT_EQ(g.revision(), rev + (went ? 1 : 0));
          m.remove_node(victim);
          ASSERT_EQ(went.value_or(0), edges_before - m.storage.size()) << victim;
        }
        ASSERT_FALSE(g.has_node(victim)) << victim;
        for (const auto& n : m.nodes) ASSERT_TRUE(g.has_node(n)) << n;
        ASSERT_EQ(g.node_count(), m.nodes.size());
        ASSERT_EQ(g.edge_count(), m.storage.size());
        ASSERT_FALSE(g.node_index(victim).has_value());
        for (std::size_t i = 0; i < m.nodes.size(); ++i) ASSERT_EQ(g.node_index(m.nodes[i]), i);
      }
      // Names handed out before the renumbering stay readable after a
      // reader completed it.
      std::vector<std::string_view> held;
      std::vector<std::string> want;
      for (const auto& n : m.nodes) {
        const auto names = g.neighbors(n);
        held.insert(held.end(), names->begin(), names->end());
        for (const auto& v : m.rows.at(n)) want.push_back(v);
      }
      (void)g.adjacency();
      ASSERT_EQ(std::vector<std::string>(held.begin(), held.end()), want);
      expect_matches(g, m, "after a run of removals");
      if (HasFatalFailure()) return;
    }
  }
}

// Readers on several threads meet a store whose renumbering is due: one of
// them completes it, all of them see the renumbered store.
TEST(GraphEditModel, DeferredRemovalSettlesUnderSharedAccess) {
  std::mt19937 rng(7);
  Graph g = strict_graph();
  Model m;
  for (int step = 0; step < 300; ++step) random_edit(rng, g, m, false);
  for (const char* gone : {"3", "11", "0", "17"}) {
    g.remove_node(gone);
    m.remove_node(gone);
  }
  std::vector<std::size_t> want;
  for (const auto& n : m.nodes) want.push_back(m.degree(n));
  std::vector<std::vector<std::size_t>> seen(4);
  std::vector<std::thread> readers;
  for (std::size_t t = 0; t < seen.size(); ++t) {
    readers.emplace_back([&, t] {
      if (t % 2 == 0) (void)g.node_index(m.nodes.back());
      for (std::size_t i = 0; i < g.node_count(); ++i) seen[t].push_back(g.degree_by_index(i));
    });
  }
  for (auto& th : readers) th.join();
  for (const auto& s : seen) EXPECT_EQ(s, want);
  expect_matches(g, m, "after the threads");
}

// The copy-walk order built the plain way: a walk over the rows in node
// order hands each edge to its later endpoint's row first.
std::vector<AdjRow> copy_walk_rows_oracle(const FlatRows& adj) {
  const std::size_t n = adj.size();
  std::vector<AdjRow> out(n);
  for (std::size_t u = 0; u < n; ++u)
    for (NodeIndex v : adj[u])
      if (v > u) out[v].push_back(static_cast<NodeIndex>(u));
  for (std::size_t u = 0; u < n; ++u)
    for (NodeIndex v : adj[u])
      if (v >= u) out[u].push_back(v);
  return out;
}

TEST(GraphEditModel, CopyWalkRowsMatchPlainWalk) {
  for (unsigned seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    Graph g = strict_graph();
    Model m;
    for (int step = 0; step < 60 + static_cast<int>(seed) * 4; ++step)
      random_edit(rng, g, m, seed % 2 == 0);
    const std::vector<AdjRow> want = copy_walk_rows_oracle(g.adjacency());
    Graph c = g.clone_with_fresh_policy();
    const auto rev = c.revision();
    c.reorder_rows_for_pz_copy_walk();
    EXPECT_EQ(c.adjacency(), want);
    EXPECT_EQ(c.revision(), rev + (want == g.adjacency() ? 0 : 1));
    EXPECT_EQ(c.self_loop_flags(), g.self_loop_flags());
    expect_invariants(c);
    // A second pass finds nothing to do.
    c.reorder_rows_for_pz_copy_walk();
    EXPECT_EQ(c.adjacency(), want);
    EXPECT_EQ(c.revision(), rev + (want == g.adjacency() ? 0 : 1));
  }
}

}  // namespace
}  // namespace vko_classes::testing
