// Slab storage of the undirected multigraph: slots, buckets, rows, keys and
// the reference edge order.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <new>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "alloc_fault.hpp"
#include "classes/multigraph_storage.hpp"

namespace vko_classes::multigraph_storage {

struct PairTableTestAccess {
  static void append_absent_pair(MgSlabStorage::BucketMap& map, std::uint64_t key, EdgeId id) {
    MgSlabStorage::append_absent_pair(map, key, id);
  }
};

}  // namespace vko_classes::multigraph_storage

namespace {

using namespace vko_classes::multigraph_storage;
using vko_runtime::AttrMap;
using vko_runtime::RoveVazir;

using Edge = std::tuple<std::string, std::string, EdgeKey>;

std::vector<Edge> ref_order(const MgSlabStorage& st) {
  std::vector<Edge> out;
  for (const auto& e : st.edges_ordered_borrowed()) out.emplace_back(e.left, e.right, e.key);
  return out;
}

std::vector<std::string> node_order(const MgSlabStorage& st) {
  std::vector<std::string> out;
  for (const auto& [name, slot] : st.node_slots().values_container()) out.push_back(name);
  return out;
}

std::vector<std::string> row_names(const MgSlabStorage& st, const std::string& name) {
  std::vector<std::string> out;
  for (auto t : st.row(*st.find_slot(name))) out.push_back(*st.slot_name(t));
  return out;
}

void add(MgSlabStorage& st, const std::string& u, const std::string& v, EdgeKey key,
         AttrMap attrs = {}) {
  const Slot a = st.ensure_node(u);
  const Slot b = st.ensure_node(v);
  st.add_keyed_edge_by_pair(a, b, key, std::move(attrs));
}

EdgeKey add_auto(MgSlabStorage& st, const std::string& u, const std::string& v) {
  const Slot a = st.ensure_node(u);
  const Slot b = st.ensure_node(v);
  const EdgeKey k = st.next_edge_key_by_pair(a, b);
  EXPECT_TRUE(st.add_keyed_edge_by_pair(a, b, k, {}));
  return k;
}

std::vector<EdgeKey> keys_of(const MgSlabStorage& st, const std::string& u, const std::string& v) {
  std::vector<EdgeKey> out;
  if (auto it = st.edge_keys_iter(u, v)) out.assign(it->begin(), it->end());
  return out;
}

// The kept degree of every slot is its recount from the row and the pair
// buckets (a self-loop twice); a free slot has none.
void expect_degrees_from_rows(const MgSlabStorage& st, const std::string& where) {
  for (Slot s = 0; s < st.slot_count() + 1; ++s) {
    std::uint64_t d = 0;
    for (const auto t : st.row(s)) d += (t == s ? 2 : 1) * st.bucket(s, t)->size();
    ASSERT_EQ(st.slot_degree(s), d) << where << " slot " << s;
  }
}

// b --0,1-- a --0-- c   (b first in node order)
TEST(MgSlabStorage, ReferenceOrderPutsByteSmallerNameFirst) {
  MgSlabStorage st;
  EXPECT_EQ(add_auto(st, "b", "a"), 0u);
  EXPECT_EQ(add_auto(st, "b", "a"), 1u);
  EXPECT_EQ(add_auto(st, "a", "c"), 0u);
  EXPECT_EQ(node_order(st), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(row_names(st, "b"), (std::vector<std::string>{"a"}));
  EXPECT_EQ(row_names(st, "a"), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(row_names(st, "c"), (std::vector<std::string>{"a"}));
  EXPECT_EQ(ref_order(st), (std::vector<Edge>{{"a", "b", 0}, {"a", "b", 1}, {"a", "c", 0}}));
  EXPECT_EQ(st.edge_count(), 3u);

  const auto idx = st.edges_ordered_indices_borrowed();
  ASSERT_EQ(idx.size(), 3u);
  EXPECT_EQ(std::make_tuple(idx[0].left, idx[0].right, idx[0].key), std::make_tuple(1u, 0u, 0u));
  EXPECT_EQ(std::make_tuple(idx[2].left, idx[2].right, idx[2].key), std::make_tuple(1u, 2u, 0u));
}

TEST(MgSlabStorage, NextEdgeKeyTable) {
  struct Case {
    std::vector<EdgeKey> held;
    EdgeKey expected;
  };
  const std::vector<Case> cases = {
      {{}, 0}, {{0, 1}, 2}, {{1}, 2}, {{5}, 1}, {{0}, 1}, {{0, 2}, 3}, {{2, 3}, 4}};
  for (const auto& c : cases) {
    MgSlabStorage st;
    const Slot a = st.ensure_node("x");
    const Slot b = st.ensure_node("y");
    for (EdgeKey k : c.held) st.add_keyed_edge_by_pair(a, b, k, {});
    EXPECT_EQ(st.next_edge_key_by_pair(a, b), c.expected);
    EXPECT_EQ(st.next_edge_key_by_pair(b, a), c.expected);
  }
}

TEST(MgSlabStorage, SecondKeySwitchesToMapFormAndMerges) {
  MgSlabStorage st;
  add(st, "u", "v", 0, {{"w", RoveVazir(std::int64_t{1})}});
  const Slot a = *st.find_slot("u");
  const Slot b = *st.find_slot("v");
  EXPECT_TRUE(st.bucket(a, b)->is_inline());
  EXPECT_TRUE(st.add_keyed_edge_by_pair(b, a, 7, {{"c", RoveVazir("red")}}));
  EXPECT_FALSE(st.bucket(a, b)->is_inline());
  EXPECT_EQ(keys_of(st, "u", "v"), (std::vector<EdgeKey>{0, 7}));
  EXPECT_EQ(keys_of(st, "v", "u"), (std::vector<EdgeKey>{0, 7}));
  EXPECT_FALSE(st.add_keyed_edge_by_pair(a, b, 7, {{"d", RoveVazir(2.5)}}));
  EXPECT_EQ(st.edge_count(), 2u);
  const AttrMap* m = st.edge_attrs("v", "u", 7);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->size(), 2u);
  EXPECT_EQ(st.edge_attrs("u", "v", 0)->at("w"), RoveVazir(std::int64_t{1}));
  EXPECT_EQ(st.edge_attrs("u", "v", 3), nullptr);
  EXPECT_EQ(st.edge_attrs("u", "zz", 0), nullptr);
  EXPECT_EQ(row_names(st, "u"), (std::vector<std::string>{"v"}));
  // The map form stays once it has shrunk back to one key.
  EXPECT_TRUE(st.remove_edge("u", "v", 0));
  EXPECT_FALSE(st.bucket(a, b)->is_inline());
  EXPECT_EQ(keys_of(st, "u", "v"), (std::vector<EdgeKey>{7}));
}

TEST(CompactKeysAndBucket, InsertAndMergeForms) {
  CompactKeys keys(3);
  EXPECT_FALSE(keys.insert(3));
  EXPECT_TRUE(keys.is_inline());
  EXPECT_TRUE(keys.insert(1));
  EXPECT_FALSE(keys.is_inline());
  EXPECT_TRUE(keys.insert(9));
  EXPECT_FALSE(keys.insert(1));
  EXPECT_EQ(keys.key_order(), (std::vector<EdgeKey>{3, 1, 9}));
  EXPECT_TRUE(keys.erase(1));
  EXPECT_EQ(keys.key_order(), (std::vector<EdgeKey>{3, 9}));

  CompactBucket bucket(4, {{"a", RoveVazir(std::int64_t{1})}}, 7);
  EXPECT_FALSE(bucket.merge(4, {{"b", RoveVazir(true)}}, 8));
  EXPECT_EQ(bucket.find(4)->size(), 2u);
  EXPECT_TRUE(bucket.merge(2, {}, 9));
  EXPECT_FALSE(bucket.merge(2, {{"a", RoveVazir(std::int64_t{5})}}, 10));
  EXPECT_EQ(bucket.key_order(), (std::vector<EdgeKey>{4, 2}));
  EXPECT_EQ(bucket.find(2)->at("a"), RoveVazir(std::int64_t{5}));
  EXPECT_EQ(bucket.find(4)->at("a"), RoveVazir(std::int64_t{1}));
  // A merge into an existing key keeps its id; the inline key keeps its own
  // when the bucket takes list form.
  EXPECT_EQ(bucket.id_of(4), std::optional<EdgeId>(7));
  EXPECT_EQ(bucket.id_of(2), std::optional<EdgeId>(9));
  EXPECT_EQ(bucket.id_of(3), std::nullopt);
  EXPECT_EQ(bucket.id_at(1), 9u);

  CompactBucket copy(bucket);  // deep
  EXPECT_FALSE(bucket.merge(2, {{"a", RoveVazir(std::int64_t{6})}}, 11));
  EXPECT_EQ(copy.find(2)->at("a"), RoveVazir(std::int64_t{5}));
  EXPECT_EQ(copy.id_of(2), std::optional<EdgeId>(9));
}

// Many parallel edges: past a few keys the bucket indexes its keys; order,
// lookups and removals must behave exactly as with few keys.
TEST(MgSlabStorage, ManyKeysOnOnePair) {
  MgSlabStorage st;
  const Slot a = st.ensure_node("a");
  const Slot b = st.ensure_node("b");
  std::vector<EdgeKey> expected;
  for (EdgeKey k = 0; k < 40; ++k) {
    const EdgeKey key = (k * 17) % 41;
    EXPECT_TRUE(st.add_keyed_edge_by_pair(a, b, key, {{"k", RoveVazir(static_cast<std::int64_t>(key))}}));
    expected.push_back(key);
  }
  EXPECT_FALSE(st.add_keyed_edge_by_pair(b, a, expected[20], {}));
  for (std::size_t i : {39u, 20u, 0u, 5u}) {
    EXPECT_TRUE(st.remove_edge("b", "a", expected[i]));
    EXPECT_FALSE(st.remove_edge("a", "b", expected[i]));
  }
  for (std::size_t i : {39u, 20u, 5u, 0u}) expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(i));
  EXPECT_EQ(keys_of(st, "a", "b"), expected);
  for (EdgeKey key : expected) {
    ASSERT_NE(st.edge_attrs("a", "b", key), nullptr) << key;
    EXPECT_EQ(st.edge_attrs("a", "b", key)->at("k"), RoveVazir(static_cast<std::int64_t>(key)));
  }
  EXPECT_EQ(st.edge_count(), expected.size());
  // 36 keys held; 36..40 are taken unless removed, so the count steps up.
  EdgeKey next = expected.size();
  while (std::find(expected.begin(), expected.end(), next) != expected.end()) ++next;
  EXPECT_EQ(st.next_edge_key_by_pair(a, b), next);
  MgSlabStorage copy = st;
  EXPECT_EQ(keys_of(copy, "b", "a"), expected);
  EXPECT_TRUE(copy.remove_edge("a", "b", expected[3]));
  EXPECT_EQ(keys_of(st, "a", "b"), expected);
}

TEST(MgSlabStorage, FreedSlotsAreReusedLastFreedFirst) {
  MgSlabStorage st;
  for (const char* n : {"n0", "n1", "n2", "n3", "n4", "n5", "n6"}) st.ensure_node(n);
  EXPECT_TRUE(st.remove_node("n3"));
  EXPECT_TRUE(st.remove_node("n5"));
  EXPECT_FALSE(st.remove_node("n5"));
  EXPECT_EQ(st.ensure_node("p"), 5u);
  EXPECT_EQ(st.ensure_node("q"), 3u);
  EXPECT_EQ(node_order(st), (std::vector<std::string>{"n0", "n1", "n2", "n4", "n6", "p", "q"}));
  const auto pos = st.slot_positions();
  EXPECT_EQ(pos, (std::vector<std::uint64_t>{0, 1, 2, 6, 3, 5, 4}));
  st.remove_node("n0");
  EXPECT_EQ(st.slot_positions()[0], kNoPosition);
  EXPECT_EQ(st.slot_count(), 7u);
}

// The slot at each position is the node's own slot: while nodes are only
// appended (slots then follow positions), after removals shift the positions,
// after freed slots are handed out again, and in copies of each state.
TEST(MgSlabStorage, SlotAtPositionIsTheNodesSlot) {
  auto expect_slots = [](const MgSlabStorage& st, int step) {
    // (The order as the closed-up map gives it: a wrong place read for a
    // position shows in the name as well as in the slot.)
    const std::vector<std::string> order = node_order(st);
    ASSERT_EQ(order.size(), st.node_count());
    for (std::size_t p = 0; p < st.node_count(); ++p) {
      ASSERT_EQ(*st.name_at(p), order[p]) << "step " << step << " position " << p;
      ASSERT_EQ(st.slot_at(p), st.find_slot(*st.name_at(p))) << "step " << step << " position " << p;
    }
    EXPECT_FALSE(st.slot_at(st.node_count()).has_value());
  };
  std::mt19937 rng(3);
  MgSlabStorage st;
  for (int step = 0; step < 400; ++step) {
    const std::string name = "n" + std::to_string(rng() % 40);
    if (step > 100 && rng() % 4 == 0) {
      st.remove_node(name);
    } else {
      st.ensure_node(name);
    }
    expect_slots(st, step);
    if (step % 50 == 0) {
      const MgSlabStorage copy = st;
      expect_slots(copy, step);
      expect_slots(st.clone_in_copy_walk_order(), step);
    }
  }
}

TEST(MgSlabStorage, SetNodeAttrsReportsChanges) {
  struct Case {
    const char* what;
    AttrMap stored;
    AttrMap given;
    bool changed;
  };
  const RoveVazir one(std::int64_t{1});
  const std::vector<Case> cases = {
      {"empty map", {{"w", one}}, {}, false},
      {"equal value", {{"w", one}}, {{"w", one}}, false},
      {"int vs float", {{"w", one}}, {{"w", RoveVazir(1.0)}}, true},
      {"new key", {{"w", one}}, {{"z", one}}, true},
      {"nan", {{"w", RoveVazir(std::nan(""))}}, {{"w", RoveVazir(std::nan(""))}}, true},
  };
  for (const auto& c : cases) {
    MgSlabStorage st;
    const auto first = st.set_node_attrs("n", c.stored);
    EXPECT_FALSE(first.existed) << c.what;
    EXPECT_TRUE(first.changed) << c.what;
    const auto r = st.set_node_attrs(std::string_view("n"), c.given);
    EXPECT_TRUE(r.existed) << c.what;
    EXPECT_EQ(r.changed, c.changed) << c.what;
    EXPECT_EQ(r.attr_count, st.node_attrs("n")->size()) << c.what;
  }
}

// x --0-- y --0-- z, x --1-- y, and a third pair w --0-- x
TEST(MgSlabStorage, RemovingLastKeyDropsBucketAndRowEntries) {
  MgSlabStorage st;
  add(st, "x", "y", 0);
  add(st, "y", "z", 0);
  add(st, "w", "x", 0);
  add(st, "x", "y", 1);
  add(st, "x", "y", 2);
  EXPECT_EQ(row_names(st, "x"), (std::vector<std::string>{"y", "w"}));
  // One of three keys: the other two keep their order.
  EXPECT_TRUE(st.remove_edge("y", "x", 1));
  EXPECT_FALSE(st.remove_edge("y", "x", 1));
  EXPECT_EQ(keys_of(st, "x", "y"), (std::vector<EdgeKey>{0, 2}));
  EXPECT_TRUE(st.remove_edge("x", "y", 0));
  EXPECT_TRUE(st.remove_edge("x", "y", 2));
  EXPECT_FALSE(st.has_edge("x", "y"));
  EXPECT_FALSE(st.edge_keys_iter("x", "y").has_value());
  EXPECT_EQ(row_names(st, "x"), (std::vector<std::string>{"w"}));
  EXPECT_EQ(row_names(st, "y"), (std::vector<std::string>{"z"}));
  EXPECT_EQ(st.edge_count(), 2u);
  // Swap removal: the last bucket (w, x) took the freed first place.
  EXPECT_EQ(st.buckets().size(), 2u);
  EXPECT_EQ(st.buckets().values_container()[0].first,
            MgSlabStorage::pair_key(*st.find_slot("w"), *st.find_slot("x")));
  EXPECT_FALSE(st.remove_edge("x", "nobody", 0));
}

TEST(MgSlabStorage, SelfLoopWithTwoKeys) {
  MgSlabStorage st;
  add(st, "s", "s", 0);
  add(st, "s", "s", 1);
  add(st, "s", "t", 0);
  EXPECT_EQ(st.buckets().size(), 2u);
  EXPECT_EQ(row_names(st, "s"), (std::vector<std::string>{"s", "t"}));
  EXPECT_EQ(st.number_of_selfloops(), 2u);
  EXPECT_EQ(st.build_int_adjacency(), (IntAdjRows{{0, 1}, {0}}));
  EXPECT_EQ(ref_order(st), (std::vector<Edge>{{"s", "s", 0}, {"s", "s", 1}, {"s", "t", 0}}));
  EXPECT_TRUE(st.remove_node("s"));
  EXPECT_EQ(st.edge_count(), 0u);
  EXPECT_TRUE(st.buckets().empty());
  EXPECT_TRUE(st.row(*st.find_slot("t")).empty());
}

TEST(MgSlabStorage, InvalidSlotsAreRefusedWithoutEffect) {
  MgSlabStorage st;
  const Slot a = st.ensure_node("a");
  st.ensure_node("gone");
  st.remove_node("gone");
  for (Slot bad : {Slot{1}, Slot{2}, Slot{1} << 32, ~Slot{0}}) {
    EXPECT_FALSE(st.add_keyed_edge_by_pair(a, bad, 0, {})) << bad;
    EXPECT_EQ(st.next_edge_key_by_pair(bad, a), 0u) << bad;
    EXPECT_EQ(st.bucket(a, bad), nullptr) << bad;
  }
  EXPECT_EQ(st.edge_count(), 0u);
  EXPECT_TRUE(st.row(a).empty());
  // Out-of-range positions and slots read as absent.
  EXPECT_FALSE(st.name_at(1).has_value());
  EXPECT_FALSE(st.slot_at(~std::size_t{0}).has_value());
  EXPECT_EQ(*st.name_at(0), "a");
  EXPECT_FALSE(st.slot_name(1).has_value());
  EXPECT_FALSE(st.slot_name(1000).has_value());
  EXPECT_TRUE(st.row(1000).empty());
}

TEST(MgSlabStorage, FreshIntPrefixCountsOnlyNewKeys) {
  const auto [st, added] = MgSlabStorage::fresh_int_prefix(
      3, {{0, 1, 0}, {1, 2, 0}, {1, 0, 1}, {1, 0, 1}, {0, 7, 0}});
  EXPECT_EQ(added, 3u);
  EXPECT_EQ(st.edge_count(), 3u);
  EXPECT_EQ(node_order(st), (std::vector<std::string>{"0", "1", "2"}));
  EXPECT_EQ(st.build_int_adjacency(), (IntAdjRows{{1}, {0, 2}, {1}}));
  EXPECT_EQ(st.slot_degree(1), 3u);
  expect_degrees_from_rows(st, "fresh int prefix");
}

// a --- b, a --- c, b --- c  added as (c,a), (b,c), (a,b)
TEST(MgSlabStorage, RowOrders) {
  MgSlabStorage st;
  for (const char* n : {"a", "b", "c"}) st.ensure_node(n);
  add(st, "c", "a", 0);
  add(st, "b", "c", 0);
  add(st, "a", "b", 0);
  EXPECT_EQ(st.build_int_adjacency(), (IntAdjRows{{2, 1}, {2, 0}, {0, 1}}));
  st.reorder_rows_for_pz_copy_walk();
  EXPECT_EQ(st.build_int_adjacency(), (IntAdjRows{{2, 1}, {0, 2}, {0, 1}}));

  const std::vector<MgRowOrder> orders = {
      {"a", {"b", "x", "b"}}, {"missing", {"a"}}, {"c", {"b", "a"}}};
  st.apply_row_orders(orders);
  EXPECT_EQ(row_names(st, "a"), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(row_names(st, "c"), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(row_names(st, "b"), (std::vector<std::string>{"a", "c"}));
}

// Oracle: the literal walk with a set of emitted (pair, key) triples over a
// plain model, compared with the storage after random edits.
struct Model {
  std::vector<std::string> order;
  std::map<std::string, std::vector<std::string>> rows;
  std::map<std::pair<std::string, std::string>, std::vector<EdgeKey>> pairs;

  static std::pair<std::string, std::string> pk(const std::string& u, const std::string& v) {
    return u < v ? std::make_pair(u, v) : std::make_pair(v, u);
  }
  void node(const std::string& n) {
    if (rows.count(n)) return;
    order.push_back(n);
    rows[n];
  }
  void add(const std::string& u, const std::string& v, EdgeKey k) {
    node(u);
    node(v);
    auto& keys = pairs[pk(u, v)];
    if (keys.empty()) {
      rows[u].push_back(v);
      if (u != v) rows[v].push_back(u);
    }
    if (std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
  }
  void remove_edge(const std::string& u, const std::string& v, EdgeKey k) {
    auto it = pairs.find(pk(u, v));
    if (it == pairs.end()) return;
    auto& keys = it->second;
    auto kt = std::find(keys.begin(), keys.end(), k);
    if (kt == keys.end()) return;
    keys.erase(kt);
    if (keys.empty()) {
      pairs.erase(it);
      auto& ru = rows[u];
      ru.erase(std::find(ru.begin(), ru.end(), v));
      if (u != v) {
        auto& rv = rows[v];
        rv.erase(std::find(rv.begin(), rv.end(), u));
      }
    }
  }
  void remove_node(const std::string& n) {
    if (!rows.count(n)) return;
    for (const auto& t : rows[n]) {
      if (t != n) {
        auto& rt = rows[t];
        rt.erase(std::find(rt.begin(), rt.end(), n));
      }
      pairs.erase(pk(n, t));
    }
    rows.erase(n);
    order.erase(std::find(order.begin(), order.end(), n));
  }
  std::vector<Edge> edges() const {
    std::vector<Edge> out;
    std::set<std::tuple<std::string, std::string, EdgeKey>> seen;
    for (const auto& u : order) {
      for (const auto& v : rows.at(u)) {
        const auto p = pk(u, v);
        for (EdgeKey k : pairs.at(p)) {
          if (seen.insert({p.first, p.second, k}).second) out.emplace_back(p.first, p.second, k);
        }
      }
    }
    return out;
  }
};

TEST(MgSlabStorage, RandomEditsMatchOracle) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    std::mt19937 rng(seed);
    MgSlabStorage st;
    Model m;
    auto name = [&] { return "v" + std::to_string(rng() % 12); };
    for (int step = 0; step < 600; ++step) {
      const unsigned op = rng() % 10;
      const std::string u = name();
      const std::string v = rng() % 8 == 0 ? u : name();
      const EdgeKey k = rng() % 4;
      if (op < 6) {
        add(st, u, v, k);
        m.add(u, v, k);
      } else if (op < 9) {
        st.remove_edge(u, v, k);
        m.remove_edge(u, v, k);
      } else {
        st.remove_node(u);
        m.remove_node(u);
      }
      expect_degrees_from_rows(st, "seed " + std::to_string(seed) + " step " + std::to_string(step));
      if (::testing::Test::HasFatalFailure()) return;
    }
    ASSERT_EQ(node_order(st), m.order) << seed;
    ASSERT_EQ(ref_order(st), m.edges()) << seed;
    EXPECT_EQ(st.edge_count(), m.edges().size()) << seed;
    for (const auto& u : m.order) EXPECT_EQ(row_names(st, u), m.rows[u]) << seed;
    // Free slots hold no name and an empty row.
    for (auto s : st.free_slots()) {
      EXPECT_FALSE(st.slot_is_live(s));
      EXPECT_TRUE(st.row(s).empty());
    }
  }
}

// Rows as a rebuild by the copy walk makes them: nodes in order, each node's
// pass appending to its own row the entries at or after it (in row order) and
// itself to each such later neighbour's row.
std::vector<MgSlabStorage::Row> walk_rebuilt_rows(const MgSlabStorage& st) {
  const std::vector<std::uint64_t> pos = st.slot_positions();
  std::vector<MgSlabStorage::Row> rows(st.slot_count());
  for (std::size_t p = 0; p < st.node_count(); ++p) {
    const Slot s = *st.slot_at(p);
    for (const auto t : st.row(s)) {
      if (pos[t] < p) continue;
      rows[s].push_back(t);
      if (t != s) rows[t].push_back(static_cast<MgSlabStorage::Row::value_type>(s));
    }
  }
  return rows;
}

// The copy in copy-walk order equals a plain copy rearranged afterwards:
// rows (of live and free slots), nodes, edges with their attributes, slots;
// its rows are the ones a rebuild by the walk makes.
TEST(MgSlabStorage, CloneInCopyWalkOrderMatchesCopyThenReorder) {
  struct Case {
    unsigned seed;
    unsigned names;      // size of the node name pool
    int steps;
    unsigned remove_pct;  // share of steps removing an edge or a node
  };
  // Without removals every slot is its node's position: the one-pass clone.
  const Case cases[] = {{1, 5, 40, 0},    {2, 12, 600, 30}, {3, 40, 2000, 20}, {4, 200, 3000, 10},
                        {5, 8, 900, 45},  {6, 1, 30, 10},   {7, 300, 4000, 0}, {8, 30, 3000, 0}};
  std::size_t rearranged = 0;
  for (const Case& c : cases) {
    std::mt19937 rng(c.seed);
    MgSlabStorage st;
    auto name = [&] { return (c.seed % 2 ? "v" : "") + std::to_string(rng() % c.names); };
    for (int step = 0; step < c.steps; ++step) {
      const std::string u = name();
      const std::string v = rng() % 8 == 0 ? u : name();
      const EdgeKey k = rng() % 4;
      const unsigned op = rng() % 100;
      if (op >= c.remove_pct) {
        AttrMap attrs;
        if (rng() % 3 == 0) attrs.insert_or_assign("w", RoveVazir(static_cast<std::int64_t>(step)));
        add(st, u, v, k, std::move(attrs));
      } else if (op % 5 != 0) {
        st.remove_edge(u, v, k);
      } else {
        st.remove_node(u);
      }
    }
    MgSlabStorage want = st;
    want.reorder_rows_for_pz_copy_walk();
    const MgSlabStorage got = st.clone_in_copy_walk_order();
    const std::vector<MgSlabStorage::Row> walked = walk_rebuilt_rows(st);
    ASSERT_EQ(node_order(got), node_order(want)) << c.seed;
    ASSERT_EQ(got.slot_count(), want.slot_count()) << c.seed;
    EXPECT_EQ(got.free_slots(), want.free_slots()) << c.seed;
    for (Slot s = 0; s < want.slot_count(); ++s) {
      EXPECT_EQ(got.slot_name(s), want.slot_name(s)) << c.seed << " slot " << s;
      EXPECT_EQ(got.row(s), want.row(s)) << c.seed << " slot " << s;
      EXPECT_EQ(want.row(s), walked[s]) << c.seed << " slot " << s;
    }
    EXPECT_EQ(ref_order(got), ref_order(want)) << c.seed;
    EXPECT_EQ(got.edge_count(), want.edge_count()) << c.seed;
    // A copy of the copy: its rows are in walk order already and stay so.
    const MgSlabStorage again = got.clone_in_copy_walk_order();
    for (Slot s = 0; s < got.slot_count(); ++s) EXPECT_EQ(again.row(s), got.row(s)) << c.seed << " slot " << s;
    expect_degrees_from_rows(got, "copy-walk clone " + std::to_string(c.seed));
    MgSlabStorage cleared = got;
    cleared.clear_edges();
    expect_degrees_from_rows(cleared, "cleared " + std::to_string(c.seed));
    for (const auto& [u, v, k] : ref_order(want)) {
      EXPECT_EQ(*got.edge_attrs(u, v, k), *want.edge_attrs(u, v, k)) << c.seed;
    }
    for (Slot s = 0; s < st.slot_count(); ++s) rearranged += st.row(s) != want.row(s);
  }
  // The cases do reach rows that the rearrangement changes.
  EXPECT_GT(rearranged, 0u);
}

}  // namespace

namespace {

// A failed allocation in a key list's growth, its index build or a copy of
// the store leaves what was there: the keys of the pair (and the source of a
// copy) as before, every later call working.
TEST(MgSlabStorage, KeyListsSurviveFailedAllocations) {
  struct Case {
    const char* what;
    std::size_t keys_before;  // keys on the pair a-b before the edit
    bool copy;                // the edit copies the store instead of adding a key
  };
  const Case cases[] = {{"second key (map form)", 1, false}, {"growth", 4, false},
                        {"index built", detail::KeyList::kIndexFrom - 1, false}, {"indexed", 20, false},
                        {"copy of small lists", 3, true},  {"copy of an indexed list", 20, true}};
  for (const Case& c : cases) {
    for (std::int64_t fail_at = 0;; ++fail_at) {
      MgSlabStorage st;
      const Slot a = st.ensure_node("a"), b = st.ensure_node("b"), x = st.ensure_node("x");
      for (EdgeKey k = 0; k < c.keys_before; ++k)
        st.add_keyed_edge_by_pair(a, b, k, {{"k", RoveVazir(static_cast<std::int64_t>(k))}});
      st.add_keyed_edge_by_pair(x, x, 0, {});
      st.add_keyed_edge_by_pair(x, x, 1, {});
      const std::vector<Edge> before = ref_order(st);
      bool fired = false;
      {
        vko_classes::testing::AllocFault fault(fail_at);
        try {
          if (c.copy) {
            const MgSlabStorage copied = st.clone_in_copy_walk_order();
            const MgSlabStorage plain = st;
            EXPECT_EQ(ref_order(copied), before) << c.what;
            EXPECT_EQ(ref_order(plain), before) << c.what;
          } else {
            st.add_keyed_edge_by_pair(b, a, 1000, {{"k", RoveVazir(std::int64_t{1000})}});
          }
        } catch (const std::bad_alloc&) {
          fired = true;
        }
        fired = fired || fault.fired();
      }
      std::vector<Edge> want = before;
      if (!c.copy && !fired) want.insert(want.begin() + static_cast<std::ptrdiff_t>(c.keys_before), {"a", "b", 1000});
      ASSERT_EQ(ref_order(st), want) << c.what << " failing allocation " << fail_at;
      for (EdgeKey k = 0; k < c.keys_before; ++k)
        EXPECT_EQ(st.edge_attrs("a", "b", k)->at("k"), RoveVazir(static_cast<std::int64_t>(k))) << c.what;
      // The pair takes and gives back keys as usual afterwards.
      EXPECT_TRUE(st.add_keyed_edge_by_pair(a, b, 2000, {}));
      EXPECT_TRUE(st.remove_edge("a", "b", 2000));
      EXPECT_EQ(ref_order(st), want) << c.what;
      if (!fired) break;
    }
  }
}

// A push onto a full block that a copy shares takes one allocation: the
// block is copied with the room the push needs, not copied and then grown.
TEST(MgSlabStorage, PushOntoSharedFullKeyListAllocatesOnce) {
  for (const std::size_t keys : {std::size_t{2}, std::size_t{4}}) {
    detail::KeyList list;
    for (EdgeKey k = 0; k < keys; ++k) list.push(k, detail::AttrBox());
    const detail::KeyList copy(list);
    {
      vko_classes::testing::AllocFault fault(1);  // a second allocation fails
      EXPECT_NO_THROW(list.push(100, detail::AttrBox())) << keys;
    }
    ASSERT_EQ(list.size(), keys + 1);
    EXPECT_EQ(list[keys].first, 100u);
    EXPECT_EQ(copy.size(), keys);
  }
}

// A copy of the store (plain, or in copy-walk order) shares its pairs' key
// lists until one side changes one: each change on either side (a new key,
// a merge into a key, a replaced map, a removed key) leaves the other side
// as it was and gives the changed side what an unshared store gives; a
// change that cannot get its list an allocation of its own changes neither.
TEST(MgSlabStorage, CopiesShareKeyListsUntilChanged) {
  enum class Edit { add_key, merge_key, replace_map, remove_key };
  struct Case {
    const char* what;
    Edit edit;
    EdgeKey keys;  // keys on the pair a-b
  };
  const Case cases[] = {{"new key", Edit::add_key, 3},         {"merge", Edit::merge_key, 3},
                        {"replace", Edit::replace_map, 3},     {"remove", Edit::remove_key, 3},
                        {"new key, indexed", Edit::add_key, 20}, {"remove, indexed", Edit::remove_key, 20}};
  using Listed = std::vector<std::pair<Edge, AttrMap>>;
  const auto listed = [](const MgSlabStorage& st) {
    Listed out;
    for (const auto& e : st.edges_ordered_borrowed()) out.emplace_back(Edge{e.left, e.right, e.key}, *e.attrs);
    return out;
  };
  const auto apply = [](MgSlabStorage& st, Edit edit) {
    const AttrMap m{{"x", RoveVazir(true)}};
    bool changed = false;
    switch (edit) {
      case Edit::add_key: add(st, "b", "a", 99, m); break;
      case Edit::merge_key: add(st, "b", "a", 1, m); break;
      case Edit::replace_map: st.replace_edge_attrs("a", "b", 1, AttrMap(m), &changed); break;
      case Edit::remove_key: st.remove_edge("a", "b", 1); break;
    }
  };
  for (const Case& c : cases) {
    MgSlabStorage base;
    for (EdgeKey k = 0; k < c.keys; ++k) add(base, "a", "b", k, {{"k", RoveVazir(static_cast<std::int64_t>(k))}});
    add(base, "b", "c", 0);
    add(base, "c", "c", 0);
    add(base, "c", "c", 1);
    const Listed before = listed(base);
    MgSlabStorage alone = base;
    apply(alone, c.edit);
    const Listed after = listed(alone);
    ASSERT_NE(after, before) << c.what;
    for (const bool walk_order : {false, true}) {
      for (const bool edit_copy : {false, true}) {
        for (std::int64_t fail_at = 0;; ++fail_at) {
          MgSlabStorage source = base;
          MgSlabStorage copy = walk_order ? source.clone_in_copy_walk_order() : source;
          MgSlabStorage& edited = edit_copy ? copy : source;
          const MgSlabStorage& other = edit_copy ? source : copy;
          bool fired = false;
          {
            vko_classes::testing::AllocFault fault(fail_at);
            try {
              apply(edited, c.edit);
            } catch (const std::bad_alloc&) {
              fired = true;
            }
            fired = fired || fault.fired();
          }
          EXPECT_EQ(listed(other), before) << c.what << " failing allocation " << fail_at;
          ASSERT_EQ(listed(edited), fired ? before : after) << c.what << " failing allocation " << fail_at;
          // The other side changes on its own afterwards.
          MgSlabStorage& rest = edit_copy ? source : copy;
          apply(rest, c.edit);
          EXPECT_EQ(listed(rest), after) << c.what;
          if (!fired) break;
        }
      }
    }
  }
}

// A new pair whose row entries cannot both be made (either endpoint's row
// may be the one that has to grow, all rows sharing one array) leaves rows,
// degrees and edges as they were, and the pair goes in on the next try.
TEST(MgSlabStorage, NewPairSurvivesFailedRowGrowth) {
  MgSlabStorage base;
  for (const char* n : {"n0", "n1", "n2", "n3", "n4", "n5"}) base.ensure_node(n);
  for (const auto& [u, v] : {std::pair{"n0", "n1"}, {"n0", "n2"}, {"n0", "n3"}, {"n1", "n2"}, {"n4", "n4"}})
    add(base, u, v, 0);
  for (Slot a = 0; a < base.slot_count(); ++a) {
    for (Slot b = 0; b < base.slot_count(); ++b) {
      if (base.bucket(a, b)) continue;
      for (std::int64_t fail_at = 0;; ++fail_at) {
        MgSlabStorage st = base;
        bool fired = false;
        try {
          vko_classes::testing::AllocFault fault(fail_at);
          st.add_keyed_edge_by_pair(a, b, 0, {});
          fired = fault.fired();
        } catch (const std::bad_alloc&) {
          fired = true;
        }
        const std::string where = std::to_string(a) + "-" + std::to_string(b) + " failing " + std::to_string(fail_at);
        if (fired) {
          for (Slot s = 0; s < base.slot_count(); ++s) ASSERT_EQ(st.row(s), base.row(s)) << where;
          ASSERT_EQ(ref_order(st), ref_order(base)) << where;
          ASSERT_EQ(st.edge_count(), base.edge_count()) << where;
        }
        expect_degrees_from_rows(st, where);
        if (::testing::Test::HasFatalFailure()) return;
        if (!fired) break;
        EXPECT_TRUE(st.add_keyed_edge_by_pair(a, b, 0, {})) << where;
        expect_degrees_from_rows(st, where + " retried");
      }
    }
  }
}

}  // namespace

namespace {

// Every edge's id as a map (pair in byte order, key) -> id.
std::map<Edge, EdgeId> ids_of(const MgSlabStorage& st) {
  std::map<Edge, EdgeId> out;
  for (const auto& [u, v, k] : ref_order(st)) out.emplace(Edge{u, v, k}, *st.edge_id(u, v, k));
  return out;
}

// Ids are distinct, below the bound, and the bound is no larger than the
// ids handed out so far need.
void expect_ids_sound(const MgSlabStorage& st, const std::string& where) {
  std::set<EdgeId> seen;
  for (const auto& [e, id] : ids_of(st)) {
    EXPECT_LT(id, st.edge_id_bound()) << where;
    EXPECT_TRUE(seen.insert(id).second) << where << ": id " << id << " twice";
  }
}

// Seeded edits against a model of the ids: an edge keeps the id it was given
// for its whole life (merges, other removals, node removals and copies
// leave it), a new edge takes the id freed last (the bound grows only when
// none is free), and clear_edges starts again from 0.
TEST(MgSlabStorage, EdgeIdsStayWithTheirEdges) {
  for (unsigned seed = 0; seed < 6; ++seed) {
    std::mt19937 rng(seed);
    const auto pick = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
    MgSlabStorage st;
    std::map<Edge, EdgeId> model;  // the id each live edge got
    std::vector<EdgeId> freed;     // ids freed since, in order
    EdgeId bound = 0;
    const auto name = [](unsigned i) { return "n" + std::to_string(i); };
    const auto triple = [](std::string u, std::string v, EdgeKey k) {
      if (v < u) std::swap(u, v);
      return Edge{u, v, k};
    };
    const auto free_edge = [&](const Edge& e) {
      freed.push_back(model.at(e));
      model.erase(e);
    };
    for (int step = 0; step < 400; ++step) {
      const std::string u = name(pick(9)), v = name(pick(9));
      const unsigned op = pick(20);
      const std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step);
      if (op < 10) {
        const EdgeKey k = pick(4);
        const Edge e = triple(u, v, k);
        const Slot a = st.ensure_node(u), b = st.ensure_node(v);
        const EdgePlaced placed = st.place_edge_live(static_cast<SlotIndex>(a), static_cast<SlotIndex>(b), k,
                                                     {{"s", RoveVazir(std::int64_t{step})}});
        if (model.count(e)) {
          EXPECT_FALSE(placed.added) << where;
          EXPECT_EQ(placed.id, model.at(e)) << where;
        } else {
          const EdgeId want = freed.empty() ? bound++ : freed.back();
          if (!freed.empty()) freed.pop_back();
          EXPECT_EQ(placed.id, want) << where;
          model.emplace(e, placed.id);
        }
      } else if (op < 14) {
        const EdgeKey k = pick(4);
        const Edge e = triple(u, v, k);
        EXPECT_EQ(st.remove_edge(u, v, k), model.count(e) == 1) << where;
        if (model.count(e)) free_edge(e);
      } else if (op < 15 && st.contains(u)) {
        // The node's pairs go in row order, each pair's keys in key order.
        for (const std::string& w : row_names(st, u))
          for (const EdgeKey k : keys_of(st, u, w)) free_edge(triple(u, w, k));
        EXPECT_TRUE(st.remove_node(u)) << where;
      } else if (op < 17) {
        // A copy keeps every id and goes its own way.
        MgSlabStorage copy = pick(2) ? st.clone_in_copy_walk_order() : MgSlabStorage(st);
        EXPECT_EQ(ids_of(copy), model) << where;
        EXPECT_EQ(copy.edge_id_bound(), st.edge_id_bound()) << where;
        if (!model.empty()) {
          const Edge& e = model.begin()->first;
          EXPECT_TRUE(copy.remove_edge(std::get<0>(e), std::get<1>(e), std::get<2>(e))) << where;
        }
      } else if (op < 18 && pick(4) == 0) {
        st.clear_edges();
        model.clear();
        freed.clear();
        bound = 0;
        EXPECT_EQ(st.edge_id_bound(), 0u) << where;
      } else {
        // A merge into an existing edge keeps its id.
        for (const auto& [e, id] : model) {
          const Slot a = *st.find_slot(std::get<0>(e)), b = *st.find_slot(std::get<1>(e));
          EXPECT_EQ(st.place_edge_live(static_cast<SlotIndex>(a), static_cast<SlotIndex>(b), std::get<2>(e), {}).id, id)
              << where;
          break;
        }
      }
      ASSERT_EQ(ids_of(st), model) << where;
      EXPECT_EQ(st.edge_id_bound(), bound) << where;
      expect_ids_sound(st, where);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// A removal makes room in the free list for every id handed out before it
// changes anything (so that freeing never allocates), also in a copy of the
// store, whose free list has no spare room; adds allocate for their own
// structures. A failed allocation leaves edges, ids and bound as they were,
// and the edit goes through on the next try with the ids it would have had.
TEST(MgSlabStorage, EdgeIdsSurviveFailedAllocations) {
  enum class Edit { new_pair, new_key, remove_edge, remove_node };
  const std::pair<const char*, Edit> cases[] = {
      {"new pair", Edit::new_pair}, {"new key", Edit::new_key}, {"remove edge", Edit::remove_edge},
      {"remove node", Edit::remove_node}};
  MgSlabStorage base;
  // 16 ids handed out, none freed yet.
  for (unsigned i = 0; i < 16; ++i) add(base, "n" + std::to_string(i % 5), "n" + std::to_string(i % 3 + 5), i / 15);
  ASSERT_EQ(base.edge_id_bound(), 16u);
  const auto apply = [](MgSlabStorage& st, Edit edit) {
    switch (edit) {
      case Edit::new_pair: add(st, "x", "y", 0); break;
      case Edit::new_key: add(st, "n0", "n5", 7); break;
      case Edit::remove_edge: st.remove_edge("n1", "n6", 0); break;
      case Edit::remove_node: st.remove_node("n2"); break;
    }
  };
  for (const auto& [what, edit] : cases) {
    for (const bool copied : {false, true}) {
      MgSlabStorage alone = base;
      apply(alone, edit);
      const std::map<Edge, EdgeId> after = ids_of(alone);
      for (std::int64_t fail_at = 0;; ++fail_at) {
        MgSlabStorage owner = base;
        // A plain copy has its free list without spare room; the owner
        // reached by growing has it.
        MgSlabStorage st = copied ? MgSlabStorage(base) : std::move(owner);
        const std::map<Edge, EdgeId> before = ids_of(st);
        bool fired = false;
        {
          vko_classes::testing::AllocFault fault(fail_at);
          try {
            apply(st, edit);
          } catch (const std::bad_alloc&) {
            fired = true;
          }
          fired = fired || fault.fired();
        }
        const std::string where = std::string(what) + (copied ? " (copy)" : "") + " failing " + std::to_string(fail_at);
        if (fired) {
          ASSERT_EQ(ids_of(st), before) << where;
          ASSERT_EQ(st.edge_id_bound(), base.edge_id_bound()) << where;
          apply(st, edit);
        }
        ASSERT_EQ(ids_of(st), after) << where;
        expect_ids_sound(st, where);
        // Freed ids come back.
        add(st, "z", "z", 0);
        add(st, "z", "z", 1);
        expect_ids_sound(st, where + " then added");
        if (!fired) break;
      }
    }
  }
}

// The pair table's whole state as its own serializer writes it: counts,
// every value in order (pair, key count, first key, id), then every bucket's
// value index and hash.
struct TableWords {
  std::vector<std::uint64_t> words;
  template <class T>
  void operator()(const T& v) {
    if constexpr (std::is_arithmetic_v<T>) {
      std::uint64_t w = 0;
      std::memcpy(&w, &v, sizeof v);
      words.push_back(w);
    } else {
      words.insert(words.end(), {v.first, v.second.size(), v.second.key_at(0), v.second.id_at(0)});
    }
  }
};

std::vector<std::uint64_t> table_words(const MgSlabStorage::BucketMap& map) {
  TableWords out;
  map.serialize(out);
  return out.words;
}

// Filing a new pair without the probe's comparisons leaves the table as
// try_emplace does: pairs whose hashes share their low 8 bits crowd a few
// start buckets (probes past 128 steps mark the table to grow before the
// next insertion), and the table grows past its load threshold several
// times; then pairs leave and others come.
TEST(MgSlabStorage, AbsentPairFilingMatchesTryEmplace) {
  std::vector<std::uint64_t> keys;
  for (std::uint64_t k = 1; keys.size() < 320; ++k) {
    const std::size_t low = U64Hash{}(k) & 0xFF;
    if (low == 0 || low == 0x11) keys.push_back(k);
  }
  const std::vector<std::uint64_t> first(keys.begin(), keys.begin() + 300);
  const std::vector<std::uint64_t> later(keys.begin() + 300, keys.end());
  MgSlabStorage::BucketMap probed, filed;
  probed.reserve(40);
  filed.reserve(40);
  ASSERT_EQ(probed.bucket_count(), filed.bucket_count());
  const std::size_t start_buckets = probed.bucket_count();
  EdgeId id = 0;
  bool grew_below_threshold = false;  // a long probe's mark, not the load, made it grow
  for (const std::uint64_t k : first) {
    const std::size_t buckets_before = filed.bucket_count();
    const std::size_t size_before = filed.size();
    probed.try_emplace(k, EdgeKey{0}, AttrMap(), id);
    PairTableTestAccess::append_absent_pair(filed, k, id);
    ++id;
    ASSERT_EQ(probed.bucket_count(), filed.bucket_count()) << "after " << id << " pairs";
    if (filed.bucket_count() != buckets_before &&
        static_cast<float>(size_before) < filed.max_load_factor() * static_cast<float>(buckets_before)) {
      grew_below_threshold = true;
    }
  }
  EXPECT_TRUE(grew_below_threshold);
  EXPECT_GE(filed.bucket_count(), 4 * start_buckets);
  EXPECT_EQ(table_words(probed), table_words(filed));
  for (std::size_t i = 0; i < first.size(); i += 7) {
    ASSERT_EQ(probed.erase(first[i]), 1u);
    ASSERT_EQ(filed.erase(first[i]), 1u);
  }
  for (const std::uint64_t k : later) {
    probed.try_emplace(k, EdgeKey{0}, AttrMap(), id);
    PairTableTestAccess::append_absent_pair(filed, k, id);
    ++id;
    ASSERT_EQ(probed.bucket_count(), filed.bucket_count()) << "after " << id << " pairs";
  }
  EXPECT_EQ(table_words(probed), table_words(filed));
  for (const std::uint64_t k : later) {
    const auto it = filed.find(k);
    ASSERT_NE(it, filed.end());
    EXPECT_EQ(it->second.key_at(0), EdgeKey{0});
  }
}

}  // namespace
