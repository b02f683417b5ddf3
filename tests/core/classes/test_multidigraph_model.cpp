// Directed multigraph store against a plain model: seeded random edits on a
// small pool of stores, copies and reversals among them, then further edits
// on both sides of every copy. After each step every store's nodes, rows
// (neighbours and keys, in order) and key counts must match its model.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "multidigraph_test_util.hpp"

namespace {

using namespace mdg_test;
using vko_classes::digraph::DirectedEdgeKeyRef;
using vko_classes::digraph::KeyedEdgeItem;

// Rows as ordered lists: (neighbour, keys in insertion order).
using Row = std::vector<std::pair<std::string, std::vector<std::uint64_t>>>;

// Expected state as plain lists. Each pair sits in both succ and pred with the same keys in the
// same order, and a pair without keys is dropped from both, so every edit here has to touch both
// sides.
struct Model {
  std::vector<std::string> nodes;
  // Every node owns an entry in both maps, even with no edges. The maps sort by name, so insertion
  // order lives only in nodes.
  std::map<std::string, Row> succ, pred;

  static Row::iterator find(Row& row, const std::string& x) {
    return std::find_if(row.begin(), row.end(), [&](const auto& e) { return e.first == x; });
  }
  bool has(const std::string& x) const { return succ.count(x) != 0; }
  void add_node(const std::string& x) {
    if (has(x)) return;
    nodes.push_back(x);
    succ[x];
    pred[x];
  }
  // Returns the key used, whether or not it was already held. Missing endpoints are added first,
  // source before target.
  std::uint64_t add_edge(const std::string& s, const std::string& t, std::optional<std::uint64_t> key) {
    add_node(s);
    add_node(t);
    Row& out = succ[s];
    auto e = find(out, t);
    if (e == out.end()) {
      out.emplace_back(t, std::vector<std::uint64_t>{});
      pred[t].emplace_back(s, std::vector<std::uint64_t>{});
      // The append may have moved the row's storage, so the end iterator is replaced by one to the
      // new entry.
      e = out.end() - 1;
    }
    std::vector<std::uint64_t>& keys = e->second;
    // The search for an automatic key starts at the number of keys held, not at the smallest free
    // one: with keys {0, 2} it tries 2, finds it taken and settles on 3, although 1 is free.
    std::uint64_t k = key.value_or(keys.size());
    if (!key) {
      while (std::find(keys.begin(), keys.end(), k) != keys.end()) ++k;
    }
    if (std::find(keys.begin(), keys.end(), k) == keys.end()) {
      keys.push_back(k);
      find(pred[t], s)->second.push_back(k);
    }
    return k;
  }
  void remove_edge(const std::string& s, const std::string& t, std::optional<std::uint64_t> key) {
    if (!has(s) || !has(t)) return;
    auto e = find(succ[s], t);
    if (e == succ[s].end()) return;
    std::vector<std::uint64_t>& keys = e->second;
    // Without a key the last inserted one goes. Stepping back from the end is valid because a pair
    // in a row holds at least one key.
    auto k = key ? std::find(keys.begin(), keys.end(), *key) : keys.end() - 1;
    if (k == keys.end()) return;
    // Copied out because the erase invalidates k, and the predecessor side still has to find the
    // same key.
    const std::uint64_t gone = *k;
    keys.erase(k);
    auto b = find(pred[t], s);
    b->second.erase(std::find(b->second.begin(), b->second.end(), gone));
    // The pair leaves both rows with its last key, so adding it again later puts it at the end of
    // each row.
    if (keys.empty()) {
      succ[s].erase(e);
      pred[t].erase(b);
    }
  }
  void remove_node(const std::string& x) {
    if (!has(x)) return;
    // A self-loop is skipped in both loops, since x's own two rows are dropped whole below.
    for (const auto& e : succ[x])
      if (e.first != x) pred[e.first].erase(find(pred[e.first], x));
    for (const auto& e : pred[x])
      if (e.first != x) succ[e.first].erase(find(succ[e.first], x));
    succ.erase(x);
    pred.erase(x);
    nodes.erase(std::find(nodes.begin(), nodes.end(), x));
  }
  void clear_edges() {
    for (auto& [x, row] : succ) row.clear();
    for (auto& [x, row] : pred) row.clear();
  }
  // A copy by the walk: every predecessor row in its sources' node order.
  Model walked() const {
    // Only predecessor rows change. With nodes a, b, c and edges added as c>b then a>b, pred[b] is
    // c, a here and a, c in the result.
    Model out = *this;
    for (auto& [x, row] : out.pred) {
      std::stable_sort(row.begin(), row.end(), [&](const auto& a, const auto& b) {
        return position(a.first) < position(b.first);
      });
    }
    return out;
  }
  Model reversed() const {
    Model out;
    out.nodes = nodes;
    for (const auto& x : nodes) {
      // Rows are made for isolated nodes too, because the comparison looks every node up with
      // at().
      out.succ[x];
      out.pred[x];
    }
    // The walk goes by node order and then successor row, so a reversed successor row lists the
    // old sources in node order, whatever order the old predecessor row had.
    for (const auto& u : nodes) {
      for (const auto& [v, keys] : succ.at(u)) {
        out.succ[v].emplace_back(u, keys);
        out.pred[u].emplace_back(v, keys);
      }
    }
    return out;
  }
  std::size_t position(const std::string& x) const {
    return static_cast<std::size_t>(std::find(nodes.begin(), nodes.end(), x) - nodes.begin());
  }
};

Row row_of(const MultiDiGraph::NeighbourRow& row) {
  Row out;
  for (const auto& [x, keys] : row) out.emplace_back(x, std::vector<std::uint64_t>(keys.begin(), keys.end()));
  return out;
}

// A failed ASSERT leaves only this function, so the caller has to test for a fatal failure itself.
void expect_matches(const MultiDiGraph& g, const Model& m) {
  ASSERT_EQ(g.node_count(), m.nodes.size());
  std::uint64_t keys = 0;
  for (std::size_t i = 0; i < m.nodes.size(); ++i) {
    const std::string& x = m.nodes[i];
    ASSERT_EQ(g.nodes().nth(i)->first, x);
    ASSERT_EQ(row_of(g.succ().at(x)), m.succ.at(x)) << "succ " << x;
    ASSERT_EQ(row_of(g.pred().at(x)), m.pred.at(x)) << "pred " << x;
    std::uint64_t out = 0, in = 0;
    for (const auto& [y, ks] : m.succ.at(x)) {
      out += ks.size();
      // The pair map holds keys separately from the rows, so their order is compared there as
      // well.
      const auto pair = g.edges().find(DirectedEdgeKeyRef{x, y});
      ASSERT_NE(pair, g.edges().end());
      std::vector<std::uint64_t> held;
      for (const auto& k : pair->second) held.push_back(k.first);
      ASSERT_EQ(held, ks) << x << ">" << y;
    }
    for (const auto& [y, ks] : m.pred.at(x)) in += ks.size();
    ASSERT_EQ(g.out_key_count_at(i), out) << x;
    ASSERT_EQ(g.in_key_count_at(i), in) << x;
    // Only outgoing keys are summed, which counts each arc once, self-loops included.
    keys += out;
  }
  ASSERT_EQ(g.edge_count(), keys);
  // Lookups that start from the rows cannot notice a pair left in the map after its row entry
  // went; comparing the totals does.
  std::size_t entries = 0;
  for (const auto& [x, row] : m.succ) entries += row.size();
  ASSERT_EQ(g.pair_count(), entries);
}

struct Member {
  MultiDiGraph g;
  Model m;
};

TEST(MultiDiGraphModel, RandomEditsCopiesAndReversals) {
  for (std::uint32_t seed : {5u, 17u, 123u, 9001u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    // Taking the remainder of the raw generator output keeps a seed's sequence the same across
    // standard libraries.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    // Just eight names, a to h, so self-loops, parallel arcs and repeated removals come up often.
    auto name = [&] { return std::string(1, static_cast<char>('a' + pick(8))); };
    std::vector<Member> pool;
    pool.push_back({strict_store(), {}});
    for (int step = 0; step < 600; ++step) {
      const std::size_t at = static_cast<std::size_t>(pick(static_cast<int>(pool.size())));
      // These references point into pool and may dangle once the copy branch below appends to it,
      // so they are not used after that.
      MultiDiGraph& g = pool[at].g;
      Model& m = pool[at].m;
      const int op = pick(100);
      std::string what;
      if (op < 40) {
        const std::string s = name(), t = name();
        std::optional<std::uint64_t> key;
        if (pick(3) == 0) key = static_cast<std::uint64_t>(pick(4));
        what = "add " + s + ">" + t;
        ASSERT_EQ(add(g, s, t, key), m.add_edge(s, t, key)) << what;
      } else if (op < 58) {
        const std::string s = name(), t = name();
        std::optional<std::uint64_t> key;
        // Keys run from 0 to 3 and may not be held, in which case both sides must stay unchanged.
        if (pick(2) == 0) key = static_cast<std::uint64_t>(pick(4));
        what = "remove_edge " + s + ">" + t;
        g.remove_edge(s, t, key);
        m.remove_edge(s, t, key);
      } else if (op < 64) {
        const std::string x = name();
        what = "remove_node " + x;
        g.remove_node(x);
        m.remove_node(x);
      } else if (op < 67) {
        // Bulk removal of the present nodes among a few names.
        std::vector<std::string> gone;
        for (int i = 0; i < 3; ++i) {
          const std::string x = name();
          // Keeps the names present and distinct; fewer than three, or none, may remain.
          if (m.has(x) && std::find(gone.begin(), gone.end(), x) == gone.end()) gone.push_back(x);
        }
        what = "remove_nodes";
        g.remove_nodes(gone);
        for (const auto& x : gone) m.remove_node(x);
      } else if (op < 72) {
        what = "extend";
        std::vector<KeyedEdgeItem> items;
        // Counts down to zero inclusive, giving one to four items.
        for (int i = pick(4); i >= 0; --i) {
          KeyedEdgeItem item{name(), name(), static_cast<std::uint64_t>(pick(4)), {}};
          // The model reads the item before the next line moves it away.
          m.add_edge(item.source, item.target, item.key);
          items.push_back(std::move(item));
        }
        g.extend_keyed_edges_with_attrs_unrecorded(std::move(items));
      } else if (op < 74) {
        what = "clear_edges";
        g.clear_edges();
        m.clear_edges();
      } else if (op < 78) {
        const std::string x = name();
        what = "add_node " + x;
        g.add_node_with_attrs(x, {});
        m.add_node(x);
      } else {
        // A copy, a copy by the walk or a reversal joins the pool (in place
        // of another member once the pool is full); the source stays.
        const int kind = pick(3);
        what = kind == 0 ? "copy" : kind == 1 ? "walk copy" : "reverse";
        // A plain copy must keep both row orders, so it takes the model as it is; the other two
        // kinds have their own expected order.
        Member made{kind == 0   ? g.clone_with_fresh_policy()
                    : kind == 1 ? g.clone_for_copy_walk()
                                : g.reversed(),
                    kind == 0 ? m : kind == 1 ? m.walked() : m.reversed()};
        if (pool.size() < 4) {
          pool.push_back(std::move(made));
        } else {
          std::size_t into = static_cast<std::size_t>(pick(4));
          // Never overwrites the source, so both sides of the copy live on: with at = 3 and into =
          // 3, slot 0 is replaced.
          if (into == at) into = (into + 1) % pool.size();
          pool[into] = std::move(made);
        }
      }
      // Every member is checked, not just the edited one, so an edit that shows through in a copy
      // or its source fails at that step.
      for (std::size_t i = 0; i < pool.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(step) + " (" + what + "), member " + std::to_string(i));
        expect_matches(pool[i].g, pool[i].m);
        if (testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

}  // namespace
