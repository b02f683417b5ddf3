// Directed multigraph store: arcs whose attributes are none or one bool, int
// or float under one name are kept in the weight column, without a map per
// arc. A store that may keep them there must show exactly what a store that
// keeps every arc's map shows, whatever edits, copies, Float writes and
// reads come in between. Each seeded run edits two stores alike: `column`
// (fresh) and `maps` (put into the maps-only state first, by an arc with
// two attributes added and removed with its nodes).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include "classes/digraph/arc_weight_column.hpp"
#include "classes/digraph/column_rewrite.hpp"
#include "alloc_fault.hpp"
#include "multidigraph_test_util.hpp"

namespace {

using namespace mdg_test;
using vko_classes::digraph::EdgeSlot;
using vko_runtime::RoveVazir;

// Same kind and same value; floats by their bits (so NaN, -0.0 and 0.0 are told apart).
bool same_value(const RoveVazir& a, const RoveVazir& b) {
  if (a.kind() != b.kind()) return false;
  if (const double* x = a.if_float()) return std::bit_cast<std::uint64_t>(*x) == std::bit_cast<std::uint64_t>(*b.if_float());
  return a == b;
}

bool same_map(const AttrMap& a, const AttrMap& b) {
  if (a.size() != b.size()) return false;
  auto i = a.begin();
  for (auto j = b.begin(); j != b.end(); ++i, ++j)
    if (i->first != j->first || !same_value(i->second, j->second)) return false;
  return true;
}

std::string text(const AttrMap& m) {
  std::string out = "{";
  for (const auto& [k, v] : m) {
    out += k + ":" + std::to_string(static_cast<int>(v.kind())) + ",";
  }
  return out + "}";
}

// Everything a reader sees of the arcs: edge order, keys, maps; and the
// maps read by pair position and key index without settling the store.
void expect_same_arcs(const MultiDiGraph& column, const MultiDiGraph& maps, const std::string& where) {
  // By position first: this read must not depend on the maps being written.
  std::vector<AttrMap> by_position;
  const auto& pairs = column.pair_structure().values_container();
  for (std::size_t p = 0; p < pairs.size(); ++p)
    for (std::size_t k = 0; k < pairs[p].second.size(); ++k) by_position.emplace_back(*column.arc_attrs_at(p, k));
  std::size_t i = 0;
  const auto& settled = column.edges().values_container();
  ASSERT_EQ(settled.size(), pairs.size()) << where;
  for (std::size_t p = 0; p < settled.size(); ++p) {
    for (const auto& [key, attrs] : settled[p].second) {
      ASSERT_TRUE(same_map(attrs, by_position[i])) << where << " arc " << i << " " << text(attrs) << " vs "
                                                   << text(by_position[i]);
      ++i;
    }
  }
  const auto a = column.edges_ordered();
  const auto b = maps.edges_ordered();
  ASSERT_EQ(a.size(), b.size()) << where;
  for (std::size_t j = 0; j < a.size(); ++j) {
    ASSERT_EQ(a[j].source, b[j].source) << where;
    ASSERT_EQ(a[j].target, b[j].target) << where;
    ASSERT_EQ(a[j].key, b[j].key) << where;
    ASSERT_TRUE(same_map(a[j].attrs, b[j].attrs))
        << where << " " << a[j].source << ">" << a[j].target << "#" << a[j].key << " " << text(a[j].attrs) << " vs "
        << text(b[j].attrs);
  }
  ASSERT_EQ(column.edge_count(), maps.edge_count()) << where;
  // (edges_may_carry_attrs differs by the maps store's first arc, given two attributes.)
  if (column.edges_may_carry_attrs()) ASSERT_TRUE(maps.edges_may_carry_attrs()) << where;
}

MultiDiGraph maps_only_store() {
  MultiDiGraph g = strict_store();
  AttrMap two;
  two.try_emplace("a", RoveVazir(1.0));
  two.try_emplace("b", RoveVazir(2.0));
  add(g, "x", "y", std::nullopt, std::move(two));
  g.remove_edge("x", "y", std::nullopt);
  g.remove_node("x");
  g.remove_node("y");
  return g;
}

// The attribute maps the runs draw from: the column's kinds under one name,
// the values that tell kinds and bits apart, and maps it cannot keep.
AttrMap draw_attrs(std::mt19937_64& rng) {
  AttrMap m;
  switch (rng() % 14) {
    case 0: case 1: case 2: break;
    case 3: case 4: m.try_emplace("w", RoveVazir(static_cast<double>(rng() % 1000) / 8.0)); break;
    case 5: m.try_emplace("w", RoveVazir(static_cast<std::int64_t>(rng() % 7) - 3)); break;
    case 6: m.try_emplace("w", RoveVazir(rng() % 2 == 0)); break;
    case 7: m.try_emplace("w", RoveVazir(-0.0)); break;
    case 8: m.try_emplace("w", RoveVazir(std::numeric_limits<double>::quiet_NaN())); break;
    case 9: m.try_emplace("w", RoveVazir(std::numeric_limits<std::int64_t>::min())); break;
    case 10: m.try_emplace("other", RoveVazir(1.5)); break;
    case 11: m.try_emplace("w", RoveVazir(std::string("abc"))); break;
    case 12:
      m.try_emplace("w", RoveVazir(1.0));
      m.try_emplace("z", RoveVazir(2.0));
      break;
    default: m.try_emplace("w", RoveVazir(1.0)); break;
  }
  return m;
}

// What the runs went through: steps on a live column, rewrites served.
struct Seen {
  int column = 0;
  int rewrites = 0;
};

// `plain_only`: weights of the kinds the column keeps (and no other), so
// that it lives long; otherwise others put the store into the maps early.
void run(std::uint64_t seed, bool plain_only, Seen& seen) {
  std::mt19937_64 rng(seed);
  std::vector<MultiDiGraph> column;
  std::vector<MultiDiGraph> maps;
  column.push_back(strict_store());
  maps.push_back(maps_only_store());
  const auto node = [&] { return std::to_string(rng() % 7); };
  for (int step = 0; step < 160; ++step) {
    const std::size_t at = rng() % column.size();
    MultiDiGraph& a = column[at];
    MultiDiGraph& b = maps[at];
    const std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step);
    if (a.weight_column_live()) ++seen.column;
    const unsigned op = static_cast<unsigned>(rng() % 100);
    if (op < 55) {
      const std::string s = node(), t = node();
      std::optional<std::uint64_t> key;
      if (rng() % 4 == 0) key = rng() % 3;
      AttrMap m = draw_attrs(rng);
      if (plain_only && m.size() > 1) m = AttrMap();
      if (plain_only && m.size() == 1 && (m.begin()->first != "w" || m.begin()->second.is_string())) m = AttrMap();
      AttrMap m2 = m;
      ASSERT_EQ(add(a, s, t, key, std::move(m)), add(b, s, t, key, std::move(m2))) << where;
    } else if (op < 63) {
      const std::string s = node(), t = node();
      std::optional<std::uint64_t> key;
      if (rng() % 2 == 0) key = rng() % 3;
      ASSERT_EQ(a.remove_edge(s, t, key), b.remove_edge(s, t, key)) << where;
    } else if (op < 66) {
      const std::string x = node();
      ASSERT_EQ(a.remove_node(x), b.remove_node(x)) << where;
    } else if (op < 76) {
      // Every arc's "w" divided through as a normalisation writes it: slots
      // in storage order, read off the store itself.
      std::vector<EdgeSlot> slots;
      std::vector<double> values;
      const auto& pairs = a.pair_structure().values_container();
      for (std::uint32_t p = 0; p < pairs.size(); ++p)
        for (std::uint32_t k = 0; k < pairs[p].second.size(); ++k) {
          slots.push_back(EdgeSlot{p, k});
          values.push_back(static_cast<double>(rng() % 5) / 4.0);
        }
      const std::uint64_t ra = a.revision(), rb = b.revision();
      // Or, on the column's side, every arc rewritten in two passes: into a
      // column sharing the places of the one its copies keep.
      std::size_t next = 0;
      const std::optional<bool> rewritten =
          rng() % 2 == 0 ? a.rewrite_weight_column(
                               "w", [](std::size_t, std::size_t, std::optional<double>) { return true; },
                               [&](std::size_t, std::size_t, std::optional<double>) { return values[next++]; })
                         : std::nullopt;
      if (rewritten) {
        ++seen.rewrites;
        ASSERT_EQ(next, values.size()) << where;
        ASSERT_EQ(*rewritten, b.set_float_attr_at_slots("w", slots, values)) << where;
      } else {
        ASSERT_EQ(a.set_float_attr_at_slots("w", slots, values), b.set_float_attr_at_slots("w", slots, values))
            << where;
      }
      ASSERT_EQ(a.revision() - ra, b.revision() - rb) << where;
    } else if (op < 84) {
      if (column.size() < 4) {
        column.push_back(a.clone_with_fresh_policy());
        maps.push_back(b.clone_with_fresh_policy());
      }
    } else if (op < 86) {
      a.clear_edges();
      b.clear_edges();
    } else if (op < 92) {
      const std::string s = node(), t = node();
      const std::uint64_t k = rng() % 3;
      const AttrMap* x = a.edge_attrs(s, t, k);
      const AttrMap* y = b.edge_attrs(s, t, k);
      ASSERT_EQ(x == nullptr, y == nullptr) << where;
      if (x) {
        ASSERT_TRUE(same_map(*x, *y)) << where;
      }
    } else {
      ASSERT_NO_FATAL_FAILURE(expect_same_arcs(a, b, where));
    }
  }
  for (std::size_t i = 0; i < column.size(); ++i)
    ASSERT_NO_FATAL_FAILURE(expect_same_arcs(column[i], maps[i], "seed " + std::to_string(seed) + " end"));
}

TEST(MultiDiGraphWeightColumn, SameArcsAsMapsOnSeededEdits) {
  Seen seen;
  for (std::uint64_t seed = 1; seed <= 60; ++seed) {
    ASSERT_NO_FATAL_FAILURE(run(seed, seed % 3 != 0, seen));
  }
  // The runs went through the column, not around it.
  EXPECT_GT(seen.column, 300);
  EXPECT_GT(seen.rewrites, 20);
}

// Which maps the column keeps, and that the first map it cannot keep puts
// every value into the maps, each where it belongs.
TEST(MultiDiGraphWeightColumn, KeepsOneScalarNameAndHandsOverTheRest) {
  struct Case {
    const char* name;
    AttrMap second;  // the map of a second arc, after {"w": 2.5} on 0 -> 1
    bool live_after;
  };
  auto one = [](const char* k, RoveVazir v) {
    AttrMap m;
    m.try_emplace(k, std::move(v));
    return m;
  };
  AttrMap two = one("w", RoveVazir(1.0));
  two.try_emplace("z", RoveVazir(2.0));
  const Case cases[] = {
      {"none", AttrMap(), true},
      {"int", one("w", RoveVazir(std::int64_t{7})), true},
      {"bool", one("w", RoveVazir(true)), true},
      {"nan", one("w", RoveVazir(std::numeric_limits<double>::quiet_NaN())), true},
      {"other name", one("v", RoveVazir(1.0)), false},
      {"str", one("w", RoveVazir(std::string("1.0"))), false},
      {"two names", two, false},
  };
  for (const Case& c : cases) {
    MultiDiGraph g = strict_store();
    add(g, "0", "1", std::nullopt, one("w", RoveVazir(2.5)));
    EXPECT_TRUE(g.weight_column_live()) << c.name;
    add(g, "0", "1", std::nullopt, c.second);
    EXPECT_EQ(g.weight_column_live(), c.live_after) << c.name;
    const AttrMap* first = g.edge_attrs("0", "1", 0);
    const AttrMap* second = g.edge_attrs("0", "1", 1);
    ASSERT_TRUE(first && second) << c.name;
    EXPECT_TRUE(same_map(*first, one("w", RoveVazir(2.5)))) << c.name;
    EXPECT_TRUE(same_map(*second, c.second)) << c.name;
  }
}

// A copy shares the column; a Float write into either side leaves the other
// as it was, and reading one side's maps leaves the other's column live.
TEST(MultiDiGraphWeightColumn, CopiesShareTheColumnUntilOneSideWrites) {
  MultiDiGraph g = strict_store();
  for (int i = 0; i < 6; ++i) {
    AttrMap m;
    m.try_emplace("w", RoveVazir(static_cast<double>(i)));
    add(g, std::to_string(i % 3), std::to_string((i + 1) % 3), std::nullopt, std::move(m));
  }
  MultiDiGraph c = g.clone_with_fresh_policy();
  std::vector<EdgeSlot> slots;
  for (std::uint32_t p = 0; p < c.pair_structure().size(); ++p)
    for (std::uint32_t k = 0; k < c.pair_structure().values_container()[p].second.size(); ++k) slots.push_back({p, k});
  const std::vector<double> halves(slots.size(), 0.5);
  EXPECT_TRUE(c.set_float_attr_at_slots("w", slots, halves));
  EXPECT_FALSE(c.set_float_attr_at_slots("w", slots, halves));  // every arc holds it already
  for (const auto& e : c.edges_ordered()) EXPECT_EQ(*e.attrs.find("w")->second.if_float(), 0.5);
  EXPECT_TRUE(g.weight_column_live());
  double sum = 0;
  for (const auto& e : g.edges_ordered()) sum += *e.attrs.find("w")->second.if_float();
  EXPECT_EQ(sum, 15.0);
}

// The walk of every arc by pair and key index: served when each arc past
// key 0 has a place, whatever order the places were filed in; refused when
// an arc lacks one, or when a place is left over from a failed insertion (an
// empty cell past its pair's keys), even where the counts agree.
TEST(MultiDiGraphWeightColumn, WalksEveryArcByPairOnlyWhenEachHasItsCell) {
  using vko_classes::digraph::ArcWeightColumn;
  const auto filled = [](std::vector<EdgeSlot> filing) {
    ArcWeightColumn c;
    for (const EdgeSlot s : filing) c.assign(s.pair, s.key, "w", RoveVazir(1.0 + s.pair * 10 + s.key));
    return c;
  };
  // Pairs holding 1, 3 and 2 keys; later keys filed first.
  const std::vector<EdgeSlot> arcs{{2, 1}, {1, 2}, {0, 0}, {1, 0}, {2, 0}, {1, 1}};
  std::vector<std::size_t> keys{1, 3, 2};
  const auto key_count = [&](std::size_t p) { return keys[p]; };
  std::vector<ArcWeightColumn::FarPlace> far;
  ArcWeightColumn c = filled(arcs);
  ASSERT_TRUE(c.places_every_arc(3, 6, key_count, far));
  std::vector<EdgeSlot> walked;
  std::vector<double> values;
  c.for_each_arc_number(3, far, [&](std::size_t p, std::size_t k, std::optional<double> w) {
    walked.push_back({static_cast<std::uint32_t>(p), static_cast<std::uint32_t>(k)});
    values.push_back(w.value_or(-1.0));
  });
  const std::vector<double> by_pair{1.0, 11.0, 12.0, 13.0, 21.0, 22.0};
  EXPECT_EQ(values, by_pair);
  // Writes: refused for slots out of that order; in order, the first change.
  std::vector<EdgeSlot> shuffled = walked;
  std::swap(shuffled[0], shuffled[1]);
  EXPECT_FALSE(c.first_float_change(3, far, shuffled, by_pair).has_value());
  EXPECT_EQ(c.first_float_change(3, far, walked, by_pair), std::optional<std::size_t>(6));
  std::vector<double> halves = by_pair;
  halves[3] = 0.5;
  EXPECT_EQ(c.first_float_change(3, far, walked, halves), std::optional<std::size_t>(3));
  c.assign_floats_by_pair(3, far, halves);
  RoveVazir scratch;
  EXPECT_EQ(*c.find(1, 2, "w", scratch)->if_float(), 0.5);
  EXPECT_EQ(*c.find(2, 1, "w", scratch)->if_float(), 22.0);

  // Key 2 of pair 2 without a place: one arc too few.
  keys = {1, 3, 3};
  EXPECT_FALSE(filled(arcs).places_every_arc(3, 7, key_count, far));
  // ... and a place left by a failed insertion of key 1 into pair 0: the
  // counts agree, the place is no arc.
  ArcWeightColumn ghost = filled(arcs);
  ghost.assign(0, 1, "w", RoveVazir(5.0));
  ghost.clear_at(0, 1);
  EXPECT_FALSE(ghost.places_every_arc(3, 7, key_count, far));
  // Once the pair holds that key the place is its.
  keys = {2, 3, 2};
  EXPECT_TRUE(ghost.places_every_arc(3, 7, key_count, far));
}

// Every arc rewritten in two passes by pair and key index: into a column
// made with the places of one a copy shares (the copy keeps its values), in
// place otherwise. Nothing is reported, nor made, when every arc holds its
// Float already (an Int or a Bool never holds one); nothing is done when the
// first pass stops or an arc has no cell of its own.
TEST(MultiDiGraphWeightColumn, RewritesEveryArcInTwoPasses) {
  MultiDiGraph g = strict_store();
  // Pairs 0->1 (keys 0, 1, 2), 1->2 (0, 1), 2->0 (0): an Int and a Bool among the Floats.
  const std::vector<std::pair<int, RoveVazir>> given{{0, RoveVazir(1.0)}, {1, RoveVazir(std::int64_t{2})},
                                                     {0, RoveVazir(true)}, {2, RoveVazir(4.0)},
                                                     {1, RoveVazir(5.0)}, {0, RoveVazir(-0.0)}};
  for (const auto& [s, w] : given) {
    AttrMap m;
    m.try_emplace("w", w);
    add(g, std::to_string(s), std::to_string((s + 1) % 3), std::nullopt, std::move(m));
  }
  ASSERT_TRUE(g.weight_column_live());
  // Read by pair and key index: reading the arcs' maps would end the column.
  const auto weights = [](const MultiDiGraph& h) {
    std::vector<std::string> out;
    const auto& pairs = h.pair_structure().values_container();
    for (std::size_t p = 0; p < pairs.size(); ++p) {
      for (std::size_t k = 0; k < pairs[p].second.size(); ++k) {
        const vko_runtime::AttrMapRef attrs = h.arc_attrs_at(p, k);
        const RoveVazir& w = attrs->find("w")->second;
        out.push_back(std::to_string(static_cast<int>(w.kind())) + ":" +
                      (w.if_float() ? std::to_string(std::bit_cast<std::uint64_t>(*w.if_float())) : "-"));
      }
    }
    return out;
  };
  const auto float_text = [](double x) {
    return std::to_string(static_cast<int>(RoveVazir(x).kind())) + ":" + std::to_string(std::bit_cast<std::uint64_t>(x));
  };
  std::vector<std::pair<std::size_t, std::size_t>> read;
  std::vector<double> seen;
  const auto reader = [&](std::size_t p, std::size_t k, std::optional<double> w) {
    read.emplace_back(p, k);
    seen.push_back(w.value_or(-1.0));
    return true;
  };
  const auto halve = [](std::size_t, std::size_t, std::optional<double> w) { return w.value_or(0.0) / 2; };
  const std::vector<std::string> before = weights(g);
  MultiDiGraph kept = g.clone_with_fresh_policy();  // shares the column

  // A stop in the first pass: nothing written.
  EXPECT_FALSE(g.rewrite_weight_column("w", [](std::size_t, std::size_t, std::optional<double>) { return false; },
                                       halve).has_value());
  // Another name: not served.
  EXPECT_FALSE(g.rewrite_weight_column("x", reader, halve).has_value());
  EXPECT_TRUE(read.empty());
  EXPECT_EQ(weights(g), before);

  EXPECT_EQ(g.rewrite_weight_column("w", reader, halve), std::optional<bool>(true));
  const std::vector<std::pair<std::size_t, std::size_t>> by_pair{{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {2, 0}};
  EXPECT_EQ(read, by_pair);
  EXPECT_EQ(seen, (std::vector<double>{1.0, 1.0, -0.0, 2.0, 5.0, 4.0}));
  EXPECT_EQ(weights(g), (std::vector<std::string>{float_text(0.5), float_text(0.5), float_text(-0.0), float_text(1.0),
                                                  float_text(2.5), float_text(2.0)}));
  EXPECT_EQ(weights(kept), before);
  EXPECT_TRUE(g.weight_column_live());
  EXPECT_TRUE(kept.weight_column_live());

  // The same values again, in place (the column is g's own now) and on a
  // copy sharing it: no change.
  const auto same = [](std::size_t, std::size_t, std::optional<double> w) { return *w; };
  const auto any = [](std::size_t, std::size_t, std::optional<double>) { return true; };
  MultiDiGraph again = g.clone_with_fresh_policy();
  EXPECT_EQ(g.rewrite_weight_column("w", any, same), std::optional<bool>(false));
  EXPECT_EQ(again.rewrite_weight_column("w", any, same), std::optional<bool>(false));
  // -0.0 where 0.0 stands is a change; the copy keeps its value.
  const auto zero = [](std::size_t p, std::size_t k, std::optional<double> w) { return p == 0 && k == 2 ? 0.0 : *w; };
  EXPECT_EQ(again.rewrite_weight_column("w", any, zero), std::optional<bool>(true));
  EXPECT_EQ(weights(again)[2], float_text(0.0));
  EXPECT_EQ(weights(g)[2], float_text(-0.0));

  // An arc past key 0 without a value has no cell of its own: not served.
  add(g, "1", "2", std::nullopt, AttrMap());
  EXPECT_FALSE(g.rewrite_weight_column("w", any, same).has_value());
}

// A weighted parallel arc whose insertion fails at any allocation leaves no
// place behind in the column: every place is still an arc's, so the column
// is still read and rewritten by pair, and the arc then goes in as usual.
TEST(MultiDiGraphWeightColumn, FailedParallelArcLeavesNoPlace) {
  const auto weighted = [](double w) {
    AttrMap m;
    m.try_emplace("w", RoveVazir(w));
    return m;
  };
  const auto any = [](std::size_t, std::size_t, std::optional<double>) { return true; };
  const auto same = [](std::size_t, std::size_t, std::optional<double> w) { return *w; };
  // Pair 0->1 holding one key, pair 1->2 two: the new arc is a second key
  // (a place by pair) or a third one (a place by pair and key).
  for (const char* target : {"1", "2"}) {
    const std::string source = target[0] == '1' ? "0" : "1";
    int failed = 0;
    for (std::int64_t fail_at = 0;; ++fail_at) {
      SCOPED_TRACE(std::string("arc ") + source + "->" + target + ", failing at " + std::to_string(fail_at));
      ASSERT_LT(fail_at, 1000);
      MultiDiGraph g = strict_store();
      add(g, "0", "1", std::nullopt, weighted(1.0));
      add(g, "1", "2", std::nullopt, weighted(2.0));
      add(g, "1", "2", std::nullopt, weighted(3.0));
      ASSERT_TRUE(g.weight_column_live());
      bool completed = false;
      const bool threw = vko_classes::testing::throws_failing_at(
          fail_at, [&] { (void)g.add_edge_impl(source, target, std::nullopt, weighted(4.0)); }, completed);
      if (completed) {
        EXPECT_FALSE(threw);
        break;
      }
      if (!threw) continue;
      ++failed;
      ASSERT_EQ(g.edge_count(), 3u);
      EXPECT_EQ(g.rewrite_weight_column("w", any, same), std::optional<bool>(false));
      add(g, source, target, std::nullopt, weighted(4.0));
      EXPECT_EQ(g.rewrite_weight_column("w", any, same), std::optional<bool>(false));
      EXPECT_EQ(*g.arc_attrs_at(target[0] == '1' ? 0 : 1, target[0] == '1' ? 1 : 2)->find("w")->second.if_float(), 4.0);
    }
    EXPECT_GT(failed, 0);
  }
}

// The places of arcs past key 0 go with a rewritten column without being
// copied: a parallel arc added on either side afterwards files its place on
// that side alone, and each side reads every arc as it wrote it.
TEST(MultiDiGraphWeightColumn, RewrittenCopyAndSourceFilePlacesApart) {
  MultiDiGraph g = strict_store();
  // Pair 0->1 with keys 0, 1, 2 (a second and a far place), pair 1->2 with keys 0, 1.
  for (const auto& [s, t] : std::vector<std::pair<int, int>>{{0, 1}, {0, 1}, {1, 2}, {0, 1}, {1, 2}}) {
    AttrMap m;
    m.try_emplace("w", RoveVazir(static_cast<double>(10 * s + t)));
    add(g, std::to_string(s), std::to_string(t), std::nullopt, std::move(m));
  }
  const auto weights = [](const MultiDiGraph& h) {
    std::vector<double> out;
    for (const auto& e : h.edges_ordered()) out.push_back(*e.attrs.find("w")->second.if_float());
    return out;
  };
  const auto with = [](double w) {
    AttrMap m;
    m.try_emplace("w", RoveVazir(w));
    return m;
  };
  // The column the values go into made here, or beforehand by the caller.
  for (const bool made_before : {false, true}) {
    for (const bool source_first : {true, false}) {
      MultiDiGraph src = g.clone_with_fresh_policy();
      MultiDiGraph copy = src.clone_with_fresh_policy();
      std::shared_ptr<vko_classes::digraph::ArcWeightColumn> fresh;
      if (made_before) fresh = copy.weight_column()->places_copy(copy.pair_count());
      ASSERT_EQ(copy.rewrite_weight_column(
                    "w", [](std::size_t, std::size_t, std::optional<double>) { return true; },
                    [](std::size_t, std::size_t, std::optional<double> w) { return *w + 0.5; }, fresh),
                std::optional<bool>(true));
      // Each side adds its own parallel arcs (new far and second places).
      const auto edit = [&](MultiDiGraph& h, double base) {
        add(h, "0", "1", std::nullopt, with(base));
        add(h, "2", "0", std::nullopt, with(base + 1));
        add(h, "2", "0", std::nullopt, with(base + 2));
        add(h, "1", "2", std::nullopt, with(base + 3));
      };
      if (source_first) {
        edit(src, 100);
        edit(copy, 200);
      } else {
        edit(copy, 200);
        edit(src, 100);
      }
      ASSERT_TRUE(src.weight_column_live());
      ASSERT_TRUE(copy.weight_column_live());
      EXPECT_EQ(weights(src), (std::vector<double>{1.0, 1.0, 1.0, 100.0, 12.0, 12.0, 103.0, 101.0, 102.0}))
          << source_first << made_before;
      EXPECT_EQ(weights(copy), (std::vector<double>{1.5, 1.5, 1.5, 200.0, 12.5, 12.5, 203.0, 201.0, 202.0}))
          << source_first << made_before;
    }
  }
  EXPECT_EQ(weights(g), (std::vector<double>{1.0, 1.0, 1.0, 12.0, 12.0}));
}

// A column made with another's places keeps the cells past the arcs (left by
// an insertion that failed after its value went in) as they lie.
TEST(MultiDiGraphWeightColumn, PlacesCopyKeepsCellsPastTheArcs) {
  using vko_classes::digraph::ArcWeightColumn;
  ArcWeightColumn c;
  const std::vector<EdgeSlot> arcs{{0, 0}, {1, 0}, {1, 1}, {2, 0}, {3, 0}};
  for (const EdgeSlot s : arcs) c.assign(s.pair, s.key, "w", RoveVazir(1.0 + s.pair * 10 + s.key));
  std::vector<std::size_t> keys{1, 2, 1};
  std::vector<ArcWeightColumn::FarPlace> far;
  ASSERT_TRUE(c.places_every_arc(3, 4, [&](std::size_t p) { return keys[p]; }, far));
  const std::shared_ptr<ArcWeightColumn> fresh = c.places_copy(3);
  EXPECT_TRUE(c.rewrite_floats(3, far, *fresh, [](std::size_t p, std::size_t k, std::optional<double> w) {
    return *w + 0.5;
  }));
  RoveVazir scratch;
  EXPECT_EQ(*fresh->find(1, 1, "w", scratch)->if_float(), 12.5);
  EXPECT_EQ(*fresh->find(2, 0, "w", scratch)->if_float(), 21.5);
  EXPECT_EQ(*fresh->find(3, 0, "w", scratch)->if_float(), 31.0);
  EXPECT_EQ(*c.find(1, 1, "w", scratch)->if_float(), 12.0);
}

}  // namespace
