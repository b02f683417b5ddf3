// A batch of new edges placed whole into a multigraph store without edges:
// the store must be the one placing the making rows edge by edge gives, on
// every reader.
#include <cstdint>
#include <map>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "alloc_fault.hpp"
#include "classes/multigraph.hpp"
#include "classes/multigraph_storage.hpp"

namespace {

using namespace vko_classes::multigraph_storage;
using vko_classes::KeyTextRow;

// Everything a reader of the store can see.
struct Seen {
  // Kept as a list, not a map, so two stores with the same nodes and slots but another table order
  // compare unequal.
  std::vector<std::pair<std::string, Slot>> nodes;
  std::vector<std::vector<std::uint32_t>> rows;  // by slot
  std::vector<std::uint64_t> degrees;            // by slot
  // Pair key, the keys in their order and the id at each position. Comparing in table order means
  // a batch that creates its pairs in another order than the single placements is caught, even if
  // the edges agree.
  std::vector<std::tuple<std::uint64_t, std::vector<EdgeKey>, std::vector<EdgeId>>> pairs;  // table order
  std::vector<std::tuple<std::string, std::string, EdgeKey>> edges;                         // reference order
  std::vector<std::tuple<std::uint32_t, std::uint32_t, std::size_t>> walk;                  // pairs_in_reference_order
  IntAdjRows adjacency;
  // The id bound can differ between stores with equal edges, since removing an edge may leave it
  // raised; comparing it shows whether the next id would match.
  std::uint64_t edge_count = 0, id_bound = 0, selfloops = 0;
  std::vector<SlotIndex> free_slots;
  bool operator==(const Seen&) const = default;
};

// Takes a snapshot through the store's public readers. Names are copied into strings and a bucket
// is reduced to its contents or size, so the result keeps no pointer to a bucket and can be
// compared after the store has changed.
Seen seen(const MgSlabStorage& st) {
  Seen s;
  for (const auto& [name, slot] : st.node_slots().values_container()) s.nodes.emplace_back(name, slot);
  // Runs over slots rather than nodes, so what the store reports for a slot without a node is
  // compared as well.
  for (Slot t = 0; t < st.slot_count(); ++t) {
    s.rows.push_back(st.row(t).to_vector());
    s.degrees.push_back(st.slot_degree(t));
  }
  for (const auto& [pk, b] : st.buckets().values_container()) {
    std::vector<EdgeId> ids;
    for (std::size_t i = 0; i < b.size(); ++i) ids.push_back(b.id_at(i));
    s.pairs.emplace_back(pk, b.key_order(), ids);
  }
  for (const auto& e : st.edges_ordered_borrowed()) s.edges.emplace_back(e.left, e.right, e.key);
  for (const MgPairRef& p : st.pairs_in_reference_order()) s.walk.emplace_back(p.first, p.second, p.bucket->size());
  s.adjacency = st.build_int_adjacency();
  s.edge_count = st.edge_count();
  s.id_bound = st.edge_id_bound();
  s.selfloops = st.number_of_selfloops();
  s.free_slots = st.free_slots();
  return s;
}

// A batch: slots per row and, when keyed, a text per row (empty: none).
struct Batch {
  std::vector<std::pair<SlotIndex, SlotIndex>> ends;
  // Runs parallel to ends: one entry per row, empty where the row has no text, also in a batch
  // that is not keyed.
  std::vector<std::string> texts;  // kept for the rows' views
  bool keyed = false;
  // Each row is handed a pointer into texts, so the batch must outlive the rows and its texts must
  // stay unchanged meanwhile. An empty string means no call to set_text here; a row with a real
  // empty text cannot be built this way.
  std::vector<KeyTextRow> rows() const {
    std::vector<KeyTextRow> out;
    for (std::size_t i = 0; i < ends.size(); ++i) {
      KeyTextRow& r = out.emplace_back();
      r.a = ends[i].first;
      r.b = ends[i].second;
      if (keyed && !texts[i].empty()) r.set_text(texts[i].data(), texts[i].size());
    }
    return out;
  }
};

// The rows placed one by one, the rows that repeat an earlier row's key on
// their pair skipped; the places the batch must report.
std::vector<FreshRowPlace> place_one_by_one(MgSlabStorage& st, const Batch& batch) {
  // From pair and text to the row that made the edge. The pair is part of the key, so the same
  // text on two pairs makes two edges.
  std::map<std::tuple<std::uint64_t, std::string>, std::uint32_t> maker;
  std::vector<FreshRowPlace> places;
  for (std::size_t i = 0; i < batch.ends.size(); ++i) {
    const auto [a, b] = batch.ends[i];
    const auto row = static_cast<std::uint32_t>(i);
    if (batch.keyed && !batch.texts[i].empty()) {
      // try_emplace leaves an existing entry alone, so the map holds the earliest row. If rows 0,
      // 3 and 7 share pair and text, both 3 and 7 report row 0 and its id.
      const auto [at, fresh] = maker.try_emplace({MgSlabStorage::pair_key(a, b), batch.texts[i]}, row);
      if (!fresh) {
        // places has one entry per row handled so far and the maker is an earlier row, so its
        // entry is already there.
        places.push_back({places[at->second].id, at->second});
        continue;
      }
    }
    // The text only decides whether a row makes an edge; the store is not given it and picks the
    // key itself. Rows without text skip the map, so each makes its own edge.
    places.push_back({st.place_edge_live(a, b, std::nullopt, {}).id, row});
  }
  return places;
}

// A store with `nodes` nodes; with `moved`, some nodes were removed and
// others took their slots, so slots are not positions.
MgSlabStorage store_with_nodes(std::size_t nodes, bool moved) {
  MgSlabStorage st;
  // Three extra nodes make up for the three removed below. For nodes = 50 and moved, 53 are made,
  // 50 remain after the removals and 52 are there once m0 and m1 are added.
  for (std::size_t i = 0; i < nodes + (moved ? 3 : 0); ++i) st.ensure_node("n" + std::to_string(i));
  if (moved) {
    for (const char* gone : {"n1", "n4", "n0"}) st.remove_node(gone);
    for (int i = 0; i < 2; ++i) st.ensure_node("m" + std::to_string(i));
    st.close_up_nodes_if_room();
  }
  return st;
}

// Needs a store with at least one node, as the slot range ends at live.size() - 1. The result
// depends on the generator's state, so a call added or moved changes the batches that follow.
Batch random_batch(std::mt19937& rng, const MgSlabStorage& st, std::size_t rows, int loop_pct, int keyless_pct,
                   std::size_t text_pool, bool long_texts) {
  // Slots are read from the node table instead of counted from 0, because in a store whose nodes
  // were moved a number below the node count need not be a live slot.
  std::vector<SlotIndex> live;
  for (const auto& [name, slot] : st.node_slots().values_container()) live.push_back(static_cast<SlotIndex>(slot));
  Batch b;
  b.keyed = text_pool != 0;
  std::uniform_int_distribution<std::size_t> pick(0, live.size() - 1);
  std::uniform_int_distribution<int> pct(0, 99);
  for (std::size_t i = 0; i < rows; ++i) {
    const SlotIndex a = live[pick(rng)];
    // The second draw may hit the same slot by chance, so self-loops come at loop_pct or somewhat
    // above it.
    const SlotIndex c = pct(rng) < loop_pct ? a : live[pick(rng)];
    b.ends.emplace_back(a, c);
    std::string text;
    // pct gives 0 to 99, so keyless_pct 20 leaves 0 to 19 without text and 100 leaves every row
    // without. Testing keyed first also keeps a text_pool of 0 away from the modulo below.
    if (b.keyed && pct(rng) >= keyless_pct) {
      text = (long_texts ? "a rather long key text " : "k") + std::to_string(rng() % text_pool);
    }
    // Pushed even when empty, to keep texts in step with ends.
    b.texts.push_back(text);
  }
  return b;
}

struct Case {
  const char* what;
  std::size_t nodes;
  std::size_t rows;
  int loop_pct;
  std::size_t text_pool;  // 0: no texts
  // Has an effect only when text_pool is not 0.
  int keyless_pct;
  bool long_texts;
  bool moved;
};

// Node and row counts together set how crowded the pairs are. Four nodes have 10 unordered pairs,
// self-loops included, so 300 rows put about 30 edges on each; 6000 nodes with 60 rows leave
// nearly every pair with one edge at most.
const Case kCases[] = {
    {"pairs, few nodes: many keys per pair", 4, 300, 20, 0, 0, false, false},
    {"pairs, many nodes", 500, 400, 5, 0, 0, false, false},
    {"pairs, few rows among many nodes", 6000, 60, 5, 0, 0, false, false},
    {"pairs, sparse past the sieve", 4000, 3000, 2, 0, 0, false, false},
    {"pairs, dense past the sieve", 40, 3000, 10, 0, 0, false, false},
    {"pairs, slots not positions", 50, 400, 10, 0, 0, false, true},
    {"keyed, three texts", 300, 2000, 5, 3, 20, false, false},
    {"keyed, few nodes: runs past the scan", 3, 400, 30, 40, 10, false, false},
    {"keyed, long texts", 30, 500, 10, 5, 30, true, false},
    {"keyed, sparse past the sieve", 5000, 4000, 2, 3, 10, false, false},
    {"keyed, slots not positions", 40, 600, 10, 4, 25, true, true},
    {"keyed, all keyless", 30, 200, 10, 3, 100, false, false},
};

// For each case, two copies of one base store get the same batch, one row by row and one whole,
// and must then look the same. The generator has a fixed seed but runs on across rounds, so each
// round draws a different batch.
TEST(MgFreshBatch, MatchesPlacingOneByOne) {
  std::mt19937 rng(4711);
  for (const Case& c : kCases) {
    for (int round = 0; round < 3; ++round) {
      const MgSlabStorage base = store_with_nodes(c.nodes, c.moved);
      // Makes sure the moved cases really have slots that differ from positions; without that they
      // would only repeat the plain ones.
      ASSERT_EQ(base.slots_are_positions(), !c.moved) << c.what;
      const Batch batch = random_batch(rng, base, c.rows, c.loop_pct, c.keyless_pct, c.text_pool, c.long_texts);
      MgSlabStorage one_by_one = base;
      const std::vector<FreshRowPlace> want = place_one_by_one(one_by_one, batch);
      MgSlabStorage whole = base;
      std::optional<std::uint64_t> made;
      std::vector<FreshRowPlace> places;
      if (c.text_pool == 0) {
        made = whole.place_fresh_batch(batch.ends);
      } else {
        const std::vector<KeyTextRow> rows = batch.rows();
        made = whole.place_fresh_keyed_batch(rows, places, {});
        ASSERT_EQ(places.size(), want.size()) << c.what;
        for (std::size_t i = 0; i < want.size(); ++i) {
          ASSERT_EQ(places[i].id, want[i].id) << c.what << " row " << i;
          ASSERT_EQ(places[i].first, want[i].first) << c.what << " row " << i;
        }
      }
      // The base has no edges, so the edge count of the other store is the number of edges made. A
      // declined batch gives an empty optional, which fails here too.
      ASSERT_EQ(made, one_by_one.edge_count()) << c.what;
      ASSERT_TRUE(seen(whole) == seen(one_by_one)) << c.what << " round " << round;
      // Both copies were changed by now. The base is compared with a store built anew from the
      // same arguments, which would show a change that reached it through state shared with a
      // copy.
      EXPECT_TRUE(seen(base) == seen(store_with_nodes(c.nodes, c.moved))) << c.what << ": the copy is untouched";
      // The store goes on as usual.
      const auto [a, b] = batch.ends[0];
      // Equal ids for one more edge show that the batch left the id counter where the single
      // placements leave it.
      EXPECT_EQ(whole.place_edge_live(a, b, std::nullopt, {}).id, one_by_one.place_edge_live(a, b, std::nullopt, {}).id);
      EXPECT_TRUE(seen(whole) == seen(one_by_one)) << c.what;
    }
  }
}

// An empty text is a key like any other: it repeats only an empty text,
// and a row without a text makes its own edge beside it. Pairs of two rows
// and longer runs are settled apart, so both are here.
TEST(MgFreshBatch, EmptyTextsAndRowsWithoutText) {
  struct Row {
    SlotIndex a, b;
    const char* text;  // null: none
  };
  struct EmptyTextCase {
    std::vector<Row> rows;
    // A row that names itself makes an edge; any other value points to an earlier row whose edge
    // it repeats.
    std::vector<std::uint32_t> first;  // the maker of each row
  };
  // In the fifth case rows 0 and 2 both carry an empty text on the pair of 0 and 1, whichever end
  // comes first, so row 2 reports row 0. Rows 1 and 3 carry none and report themselves. In the
  // last case "k" makes an edge on each of three pairs.
  const EmptyTextCase cases[] = {
      {{{0, 1, ""}, {0, 1, nullptr}}, {0, 1}},
      {{{0, 1, nullptr}, {1, 0, ""}}, {0, 1}},
      {{{0, 1, ""}, {1, 0, ""}}, {0, 0}},
      {{{0, 1, nullptr}, {1, 0, nullptr}}, {0, 1}},
      {{{0, 1, ""}, {0, 1, nullptr}, {1, 0, ""}, {0, 1, nullptr}}, {0, 1, 0, 3}},
      {{{0, 1, "k"}, {1, 2, "k"}, {1, 0, "k"}, {2, 1, "j"}, {2, 2, ""}, {2, 2, "k"}}, {0, 1, 0, 3, 4, 5}},
  };
  for (const EmptyTextCase& c : cases) {
    std::vector<KeyTextRow> rows(c.rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      rows[i].a = c.rows[i].a;
      rows[i].b = c.rows[i].b;
      // The null check keeps the two kinds apart: "" calls set_text with size 0, null leaves the
      // row without a text. Batch::rows cannot express this, so the rows are built here by hand.
      if (c.rows[i].text) rows[i].set_text(c.rows[i].text, std::string_view(c.rows[i].text).size());
    }
    MgSlabStorage whole = store_with_nodes(3, false);
    MgSlabStorage one_by_one = whole;
    std::vector<FreshRowPlace> places;
    ASSERT_TRUE(whole.place_fresh_keyed_batch(rows, places, {}).has_value());
    ASSERT_EQ(places.size(), c.first.size());
    for (std::size_t i = 0; i < places.size(); ++i) {
      EXPECT_EQ(places[i].first, c.first[i]) << "row " << i;
      // Only making rows are placed in the other store. A repeat takes the id of its maker, an
      // earlier row whose id was compared when the loop passed it.
      const EdgeId id = c.first[i] == i ? one_by_one.place_edge_live(rows[i].a, rows[i].b, std::nullopt, {}).id
                                        : places[c.first[i]].id;
      EXPECT_EQ(places[i].id, id) << "row " << i;
    }
    EXPECT_TRUE(seen(whole) == seen(one_by_one));
  }
}

TEST(MgFreshBatch, DeclinesWhereItDoesNotApply) {
  const std::vector<std::pair<SlotIndex, SlotIndex>> ends = {{0, 1}, {1, 2}};
  struct Refusal {
    const char* what;
    void (*prepare)(MgSlabStorage&);
    std::vector<std::pair<SlotIndex, SlotIndex>> ends;
  };
  // The second case ends with no edge in the store, yet must be declined for the id already used.
  // In the third the nodes hold slots 0 to 2, so row {1, 3} is out of range after a good row {0,
  // 1}, which must not be left placed.
  const Refusal refusals[] = {
      {"an edge in the store", [](MgSlabStorage& st) { st.place_edge_live(0, 2, std::nullopt, {}); }, ends},
      {"a freed edge id",
       [](MgSlabStorage& st) {
         st.place_edge_live(0, 2, std::nullopt, {});
         st.remove_edge("n0", "n2", 0);
       },
       ends},
      {"a slot past the last", [](MgSlabStorage&) {}, {{0, 1}, {1, 3}}},
  };
  for (const Refusal& r : refusals) {
    MgSlabStorage st = store_with_nodes(3, false);
    r.prepare(st);
    const Seen before = seen(st);
    // Both entry points are tried on the same store, so one snapshot comparison at the end covers
    // the two refusals.
    EXPECT_EQ(st.place_fresh_batch(r.ends), std::nullopt) << r.what;
    std::vector<FreshRowPlace> places;
    std::vector<KeyTextRow> rows(r.ends.size());
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i].a = r.ends[i].first, rows[i].b = r.ends[i].second;
    EXPECT_EQ(st.place_fresh_keyed_batch(rows, places, {}), std::nullopt) << r.what;
    EXPECT_TRUE(seen(st) == before) << r.what;
  }
  // Cleared edges hand ids out from 0 again: the batch applies.
  MgSlabStorage st = store_with_nodes(3, false);
  st.place_edge_live(0, 2, std::nullopt, {});
  st.remove_edge("n0", "n2", 0);
  st.clear_edges();
  EXPECT_EQ(st.place_fresh_batch(ends), 2u);
  // This store has never had an edge, so equality also shows that clearing left nothing a reader
  // could see, the id bound included.
  MgSlabStorage want = store_with_nodes(3, false);
  for (const auto& [a, b] : ends) want.place_edge_live(a, b, std::nullopt, {});
  EXPECT_TRUE(seen(st) == seen(want));
}

// Repeats the batch with a later allocation failing each time. A run that throws must leave the
// store as before, and one that gets through must match the single placements; a state in between
// matches neither.
TEST(MgFreshBatch, FailureLeavesTheStoreAsItWas) {
  std::mt19937 rng(99);
  const MgSlabStorage base = store_with_nodes(5, true);
  // Many keys on few pairs (key lists, their index) and texts to settle.
  const Batch batch = random_batch(rng, base, 120, 20, 15, 30, false);
  const std::vector<KeyTextRow> rows = batch.rows();
  MgSlabStorage one_by_one = base;
  place_one_by_one(one_by_one, batch);
  const Seen before = seen(base);
  const Seen after = seen(one_by_one);
  // Has no upper limit: it ends with the first run that completes, when fail_at has passed the
  // last allocation of the batch.
  for (std::int64_t fail_at = 0;; ++fail_at) {
    // Copied outside the call under test, so each run starts from the same state and the failure
    // falls within the batch.
    MgSlabStorage st = base;
    std::vector<FreshRowPlace> places;
    bool completed = false;
    const bool threw = vko_classes::testing::throws_failing_at(
        fail_at, [&] { st.place_fresh_keyed_batch(rows, places, {}); }, completed);
    ASSERT_TRUE(seen(st) == (threw ? before : after)) << "failing allocation " << fail_at;
    if (completed) {
      // Guards the loop itself: above 10 means that at least the runs 0 to 10 did not complete, so
      // failures were really tried.
      EXPECT_GT(fail_at, 10) << "the batch allocates its tables";
      break;
    }
  }
  // A refusal just before the store changes leaves it as it was too.
  MgSlabStorage st = base;
  std::vector<FreshRowPlace> places;
  std::uint64_t told = 0;
  // The callback gets the number of edges about to be made, and what it throws must reach the
  // caller. The check of told below shows that it ran and had the right count before the throw.
  EXPECT_THROW(st.place_fresh_keyed_batch(rows, places,
                                          [&](std::uint64_t made) {
                                            told = made;
                                            throw std::bad_alloc();
                                          }),
               std::bad_alloc);
  EXPECT_EQ(told, one_by_one.edge_count());
  EXPECT_TRUE(seen(st) == before);
}

// Through the store's owner: the same revision, records and ids as the
// making rows placed by the per-edge batch, which a store with an edge keeps.
TEST(MgFreshBatch, OwnerRecordsAsThePerEdgeBatch) {
  using vko_classes::IndexAutoKeyEdgeAttrs;
  using vko_classes::MultiGraph;
  std::mt19937 rng(5);
  const std::vector<std::string> names = {"x", "y", "z", "w", "v"};
  // The views point into names, which must stay alive and unchanged to the end of the test.
  const std::vector<std::string_view> views(names.begin(), names.end());
  // Each call builds an equal graph, so revisions and records start level and later differences
  // come from the edges alone.
  auto with_nodes = [&] {
    MultiGraph g(vko_runtime::CompatibilityMode::strict);
    std::vector<std::pair<std::string_view, vko_runtime::AttrMap>> rows;
    for (const std::string_view n : views) rows.emplace_back(n, vko_runtime::AttrMap());
    g.extend_nodes_with_attrs_unrecorded(std::move(rows));
    return g;
  };
  // The plain store gives the five nodes slots 0 to 4, so the batch's slots serve as indices into
  // views too.
  Batch batch = random_batch(rng, store_with_nodes(names.size(), false), 80, 10, 20, 6, false);
  const std::vector<KeyTextRow> rows = batch.rows();
  MgSlabStorage model = store_with_nodes(names.size(), false);
  const std::vector<FreshRowPlace> want = place_one_by_one(model, batch);
  // The per-edge batch makes an edge for each row it gets and knows no texts, so the repeats are
  // dropped beforehand.
  std::vector<IndexAutoKeyEdgeAttrs> making;
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (want[i].first == i) making.push_back({batch.ends[i].first, batch.ends[i].second, {}});
  }
  MultiGraph whole = with_nodes();
  MultiGraph per_edge = with_nodes();
  std::vector<FreshRowPlace> places;
  ASSERT_EQ(whole.place_fresh_keyed_rows_unrecorded(views, rows, places), making.size());
  std::vector<EdgeId> ids;
  per_edge.extend_index_auto_key_edges_with_attrs_unrecorded(views, making, &ids);
  // i counts all rows, e only the makers, as ids has one entry per edge made. With makers 0, 1, 0,
  // 3 the rows 0, 1 and 3 are held against ids[0], ids[1] and ids[2].
  for (std::size_t i = 0, e = 0; i < want.size(); ++i) {
    EXPECT_EQ(places[i].first, want[i].first);
    EXPECT_EQ(places[i].id, want[i].id);
    if (want[i].first == i) { EXPECT_EQ(places[i].id, ids[e++]); }
  }
  EXPECT_TRUE(seen(whole.storage()) == seen(per_edge.storage()));
  EXPECT_EQ(whole.revision(), per_edge.revision());
  const auto& got = whole.runtime_policy().decision_log.records;
  const auto& expected = per_edge.runtime_policy().decision_log.records;
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_EQ(got.back().operation.str(), expected.back().operation.str());
  ASSERT_EQ(got.back().evidence.size(), expected.back().evidence.size());
  for (std::size_t i = 0; i < got.back().evidence.size(); ++i) {
    EXPECT_EQ(got.back().evidence[i].observed_value.str(), expected.back().evidence[i].observed_value.str());
  }
  // With an edge in the store the whole road stands aside.
  EXPECT_EQ(whole.place_fresh_keyed_rows_unrecorded(views, rows, places), std::nullopt);
  // The other graph has not changed since the revisions were found equal, so equality here means
  // the refusal did not move this one.
  EXPECT_EQ(whole.revision(), per_edge.revision());
  // Names that are not the store's last nodes, or a row past them, too.
  MultiGraph fresh = with_nodes();
  const std::uint64_t fresh_revision = fresh.revision();
  const std::size_t fresh_records = fresh.runtime_policy().decision_log.records.size();
  // Both names are in the graph, but its last two nodes are w and v, so the indices in the rows
  // would not fit them.
  const std::vector<std::string_view> other = {"y", "x"};
  EXPECT_EQ(fresh.place_fresh_keyed_rows_unrecorded(other, rows, places), std::nullopt);
  std::vector<KeyTextRow> past(1);
  // This is 5, one past the last valid index 4.
  past[0].b = static_cast<std::uint32_t>(views.size());
  EXPECT_EQ(fresh.place_fresh_keyed_rows_unrecorded(views, past, places), std::nullopt);
  // Neither refusal may leave a trace, so one check after both is enough.
  EXPECT_EQ(fresh.revision(), fresh_revision);
  EXPECT_EQ(fresh.runtime_policy().decision_log.records.size(), fresh_records);
  EXPECT_EQ(fresh.edge_count(), 0u);
  // An edge added and removed leaves no edge but the id bound moved: the
  // store itself declines, inside the batch, and nothing is recorded.
  MultiGraph emptied = with_nodes();
  const std::vector<IndexAutoKeyEdgeAttrs> one = {{0, 1, {}}};
  emptied.extend_index_auto_key_edges_with_attrs_unrecorded(views, one, nullptr);
  ASSERT_TRUE(emptied.remove_edge("x", "y", std::nullopt));
  ASSERT_EQ(emptied.edge_count(), 0u);
  // These checks secure the starting point: with no edges left and a raised id bound, a test of
  // the edge count alone would let the batch through.
  ASSERT_NE(emptied.storage().edge_id_bound(), 0u);
  // Read after the edge was added and removed, so that only the refused call lies between the two
  // readings.
  const std::uint64_t revision = emptied.revision();
  const std::size_t record_count = emptied.runtime_policy().decision_log.records.size();
  EXPECT_EQ(emptied.place_fresh_keyed_rows_unrecorded(views, rows, places), std::nullopt);
  EXPECT_EQ(emptied.revision(), revision);
  EXPECT_EQ(emptied.runtime_policy().decision_log.records.size(), record_count);
  EXPECT_EQ(emptied.edge_count(), 0u);
}

}  // namespace
