// Dijkstra searches on the multigraph stores: MultiDiGraph single pair and
// single source (snapshot and store forms), the snapshot cache, the MultiGraph
// single-pair and bidirectional searches, and an oracle on least-weight
// simple projections.
#include <cmath>
#include <limits>
#include <map>
#include <thread>

#include "algorithms/shortest_paths/multigraph_rows.hpp"
#include "sp_test_util.hpp"

namespace vko_algorithms::testing {
namespace {

using vko_classes::MultiGraph;
using vko_classes::digraph::MultiDiGraph;
using End = MultiDiDijkstraEnd;

// Builds either multigraph store. The listed nodes go in before the edges, so they come first in
// node order, and an edge endpoint that is not listed is created by its edge.
template <class Store>
Store multi_store(const std::vector<E>& edges, const Strings& nodes = {}) {
  Store g(CompatibilityMode::strict);
  for (const auto& n : nodes) g.add_node_with_attrs(n, {});
  // No key is given, so a repeated pair becomes one more parallel edge and does not replace the
  // first. EXPECT is used because ASSERT cannot return from a function with a result.
  for (const auto& e : edges) EXPECT_TRUE(g.add_edge_impl(e.u, e.v, std::nullopt, weight_attrs(e.w)).ok());
  return g;
}
MultiDiGraph mdg(const std::vector<E>& edges, const Strings& nodes = {}) { return multi_store<MultiDiGraph>(edges, nodes); }
MultiGraph mg(const std::vector<E>& edges, const Strings& nodes = {}) { return multi_store<MultiGraph>(edges, nodes); }

// Both forms of the single-pair searches on one graph; the snapshot form only
// when a snapshot can be built.
struct PairAnswers {
  // The rows_ members stay empty when no snapshot can be built. The store_ members are filled for
  // every graph, and report a refused weight through their end value.
  std::optional<MultiDiDijkstraTargetPath> rows_path, store_path;
  std::optional<MultiDiDijkstraTargetLength> rows_length, store_length;
};
PairAnswers pair_answers(const MultiDiGraph& g, std::string_view s, std::string_view t) {
  PairAnswers a;
  // The build prices the whole graph, so one refused weight anywhere prevents a snapshot. The
  // store form below prices arcs as it meets them and can still answer when the refused one is out
  // of its way.
  if (auto rows = build_multidigraph_dijkstra_rows(g, "weight")) {
    a.rows_path = multidigraph_dijkstra_path_target_rows(*rows, s, t);
    a.rows_length = multidigraph_dijkstra_path_length_target_rows(*rows, s, t);
  }
  a.store_path = multidigraph_dijkstra_path_target_borrowed(g, s, t, "weight");
  a.store_length = multidigraph_dijkstra_path_length_target_borrowed(g, s, t, "weight");
  return a;
}

TEST(MultiDiDijkstraTarget, PathsLengthsAndEnds) {
  struct Case {
    const char* name;
    std::vector<E> edges;
    Strings nodes;
    const char* s;
    const char* t;
    // False as soon as any edge of the graph has a refused weight, whether or not the search would
    // read it.
    bool snapshot;  // whether a snapshot exists
    End end;
    Strings path;
    double length;
    bool integral;
  };
  // The cheapest parallel edge gives both price and flag: 5 and 2 give 2 + 1 = 3 with the flag
  // set, 5 and 2.0 give the same 3 with it cleared. A missing attribute and true are both priced
  // 1. An unknown endpoint is reported as NoPath, with no kind of its own, and text is refused
  // even when it reads as a number.
  const Case cases[] = {
      // a =5,2=> b -1-> c
      {"parallel ints", {{"a", "b", 5}, {"a", "b", 2}, {"b", "c", 1}}, {}, "a", "c", true, End::Found, {"a", "b", "c"}, 3.0, true},
      {"parallel float", {{"a", "b", 5}, {"a", "b", 2.0}, {"b", "c", 1}}, {}, "a", "c", true, End::Found, {"a", "b", "c"}, 3.0, false},
      {"no attribute, Bool", {{"a", "b"}, {"b", "c", true}}, {}, "a", "c", true, End::Found, {"a", "b", "c"}, 2.0, true},
      {"same node with self-loop", {{"a", "a", 4}}, {}, "a", "a", true, End::Found, {"a"}, 0.0, true},
      {"same node without edges", {}, {"a"}, "a", "a", true, End::Found, {"a"}, 0.0, true},
      {"unreachable", {{"a", "b", 1}}, {"c"}, "a", "c", true, End::NoPath, {}, 0.0, true},
      {"against the arcs", {{"a", "b", 1}}, {}, "b", "a", true, End::NoPath, {}, 0.0, true},
      {"source not a node", {{"a", "b", 1}}, {}, "x", "b", true, End::NoPath, {}, 0.0, true},
      {"target not a node", {{"a", "b", 1}}, {}, "a", "x", true, End::NoPath, {}, 0.0, true},
      // the refused weight lies on the way
      {"negative relaxed", {{"a", "b", 1}, {"b", "c", -1}}, {}, "a", "c", false, End::Refused, {}, 0.0, true},
      // ... or beside a parallel edge the search walks
      {"negative beside 5", {{"a", "b", 5}, {"a", "b", -1}}, {}, "a", "b", false, End::Refused, {}, 0.0, true},
      // ... or out of reach: only the store form answers
      {"negative unreachable", {{"a", "b", 2}, {"c", "a", -1}}, {}, "a", "b", false, End::Found, {"a", "b"}, 2.0, true},
      {"text weight", {{"a", "b", RoveVazir("3")}}, {}, "a", "b", false, End::Refused, {}, 0.0, true},
      // the target's own out-arcs are never read
      {"refused past the target", {{"a", "b", 1}, {"b", "c", RoveVazir("x")}}, {}, "a", "b", false, End::Found, {"a", "b"}, 1.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MultiDiGraph g = mdg(c.edges, c.nodes);
    PairAnswers a = pair_answers(g, c.s, c.t);
    // Checked for each case, so a snapshot that wrongly appears or disappears is noticed before
    // the loops below skip the empty form.
    EXPECT_EQ(a.rows_path.has_value(), c.snapshot);
    // Both forms have to give the same answer whenever both exist. If there is no snapshot, the
    // store form alone is checked.
    for (const auto& p : {a.rows_path, a.store_path}) {
      if (!p) continue;
      EXPECT_EQ(p->end, c.end);
      EXPECT_EQ(p->path, c.path);
    }
    for (const auto& l : {a.rows_length, a.store_length}) {
      if (!l) continue;
      EXPECT_EQ(l->end, c.end);
      // Distance and flag carry meaning for a found path only, so the table's 0.0 and true on
      // other rows are not compared.
      if (c.end == End::Found) {
        EXPECT_EQ(l->distance, c.length);
        EXPECT_EQ(l->integral, c.integral);
      }
    }
  }
}

TEST(MultiDiDijkstraTarget, TiesKeepTheFirstPredecessor) {
  //   a -1-> b -1-> d      both ways to d cost 2; b is finalized first
  //   a -1-> c -1-> d
  MultiDiGraph g = mdg({{"a", "b", 1}, {"a", "c", 1}, {"c", "d", 1}, {"b", "d", 1}});
  PairAnswers a = pair_answers(g, "a", "d");
  EXPECT_EQ(a.rows_path->path, (Strings{"a", "b", "d"}));
  EXPECT_EQ(a.store_path->path, (Strings{"a", "b", "d"}));
  // a shorter way by less than 1e-12 does not replace it
  MultiDiGraph h = mdg({{"a", "b", 1.0}, {"a", "c", 1.0}, {"b", "d", 1.0}, {"c", "d", 1.0 - 1e-13}});
  // The way through c totals 2 - 1e-13, less than the 2 through b but inside the tolerance. A
  // plain less-than comparison would switch to c here.
  EXPECT_EQ(pair_answers(h, "a", "d").rows_path->path, (Strings{"a", "b", "d"}));
}

// (key, distance, integral, predecessor key) per record.
using Row = std::tuple<std::string, double, bool, std::optional<std::string>>;
// Translates record indices into node keys, so that expectations can be written with names and the
// two forms compared directly. The key argument supplies the lookup, because each form keeps its
// names in a different place.
template <class Key>
std::vector<Row> rows_of(const std::vector<MultiDiDijkstraSourceRecord>& records, const Key& key) {
  std::vector<Row> out;
  for (const auto& r : records) {
    std::optional<std::string> pred;
    // The source has no predecessor, and its field stays empty instead of being looked up.
    if (r.predecessor) pred = std::string(key(*r.predecessor));
    out.emplace_back(std::string(key(r.node)), r.distance, r.integral, pred);
  }
  return out;
}

// Both forms; the snapshot one empty when none can be built.
std::pair<std::optional<std::vector<Row>>, std::optional<std::vector<Row>>> source_answers(
    const MultiDiGraph& g, std::string_view s, std::optional<double> cutoff) {
  // An empty optional means that the form gave no answer: no snapshot, or a refused weight. A
  // search that ran and reached nothing is an optional holding an empty list.
  std::optional<std::vector<Row>> from_rows, from_store;
  if (auto rows = build_multidigraph_dijkstra_rows(g, "weight")) {
    auto r = multidigraph_single_source_dijkstra_lengths_rows(*rows, s, cutoff);
    EXPECT_TRUE(r);
    from_rows = rows_of(*r, [&](std::size_t i) { return rows->names[i]; });
  }
  // The store form numbers nodes by their position in the store's node container, so an index is
  // resolved through that container.
  auto names = g.nodes().values_container();
  if (auto r = multidigraph_single_source_dijkstra_lengths_borrowed(g, s, "weight", cutoff)) {
    from_store = rows_of(*r, [&](std::size_t i) { return names[i].first; });
  }
  return {from_rows, from_store};
}

TEST(MultiDiDijkstraSource, RecordsInFinalizeOrder) {
  // a =1,3=> b -2.5-> c, a -10-> c
  const std::vector<E> edges{{"a", "b", 1}, {"a", "b", 3}, {"b", "c", 2.5}, {"a", "c", 10}};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // b takes the cheaper parallel edge, 1. c is first offered 10 straight from a, then 1 + 2.5 =
  // 3.5 through b, which wins. The 2.5 clears the flag for c only.
  const std::vector<Row> full{{"a", 0.0, true, std::nullopt}, {"b", 1.0, true, "a"}, {"c", 3.5, false, "b"}};
  struct Case {
    const char* name;
    std::optional<double> cutoff;
    std::vector<Row> want;
  };
  // c sits at exactly 3.5, so 3 drops it and 3.5 keeps it. A comparison with NaN is false, so the
  // bound has to be tested in a form where false means "keep"; testing for "within the cutoff"
  // would drop nodes instead.
  const Case cases[] = {
      {"no cutoff", std::nullopt, full},
      {"cutoff 3", 3.0, {full[0], full[1]}},
      {"cutoff 3.5 keeps the end at it", 3.5, full},
      {"NaN cuts nothing", nan, full},
      {"cutoff below zero keeps the source", -1.0, {full[0]}},
  };
  MultiDiGraph g = mdg(edges);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [rows, store] = source_answers(g, "a", c.cutoff);
    // Comparing the optional with a list fails when it is empty, so this also requires that a
    // snapshot was built.
    EXPECT_EQ(rows, c.want);
    EXPECT_EQ(store, c.want);
  }
  auto [rows, store] = source_answers(g, "zz", std::nullopt);
  // An unknown source is answered with no records. It must not look like a refusal, which would
  // leave the optional empty.
  EXPECT_EQ(rows, std::vector<Row>{});
  EXPECT_EQ(store, std::vector<Row>{});
  // A graph with one node and no edges still yields the source's own record.
  auto [lone_rows, lone_store] = source_answers(mdg({}, {"s"}), "s", std::nullopt);
  EXPECT_EQ(lone_store, (std::vector<Row>{{"s", 0.0, true, std::nullopt}}));
}

TEST(MultiDiDijkstraSource, StoreFormRefusals) {
  // The refused arc is priced when its tail is finalized, even if the
  // cutoff would drop it; out of reach it is never read.
  MultiDiGraph reached = mdg({{"a", "b", 1}, {"b", "c", -1}});
  EXPECT_FALSE(multidigraph_single_source_dijkstra_lengths_borrowed(reached, "a", "weight", std::nullopt));
  // b at distance 1 is inside the cutoff and gets finalized, so its arc of -1 is priced and the
  // search refuses.
  EXPECT_FALSE(multidigraph_single_source_dijkstra_lengths_borrowed(reached, "a", "weight", 1.5));
  // cutoff 0.5 drops a -> b, so b is never finalized and its arc never read
  EXPECT_TRUE(multidigraph_single_source_dijkstra_lengths_borrowed(reached, "a", "weight", 0.5));
  // The arc of -1 enters a from c. Nothing leads from a to c, so c is never finalized and the
  // answer has a and b.
  MultiDiGraph unreachable = mdg({{"a", "b", 2}, {"c", "a", -1}});
  auto r = multidigraph_single_source_dijkstra_lengths_borrowed(unreachable, "a", "weight", std::nullopt);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->size(), 2u);
}

// ---------------------------------------------------------------------------
// The snapshot cache

struct CacheProbe {
  // The build counter is not reset between tests, so the probe remembers its value at construction
  // and reports the difference. Create it after any setup build that should not count.
  std::uint64_t before = multidigraph_dijkstra_rows_builds();
  std::uint64_t builds() const { return multidigraph_dijkstra_rows_builds() - before; }
};

TEST(MultiDiDijkstraRowsCache, ReuseRebuildAndEviction) {
  MultiDiGraph g = mdg({{"a", "b", 1}, {"b", "c", 2}});
  MultiDiGraph h = mdg({{"x", "y", 1}});
  // The first number differs between the graphs, and the tests of this group use separate ranges
  // (101, 201, 301), so a snapshot left in the slot by one test cannot match another's state.
  const MultiDiGraphState gs{101, 1, 1, false};
  const MultiDiGraphState hs{102, 1, 1, false};
  CacheProbe probe;

  auto first = multidigraph_dijkstra_rows_for_graph(g, gs, "weight");
  ASSERT_TRUE(first);
  EXPECT_EQ(probe.builds(), 1u);
  // The handles are compared by identity, not content: further down a rebuild of the same graph
  // and weight counts as different. Equality here therefore means that the very same snapshot came
  // back.
  EXPECT_EQ(multidigraph_dijkstra_rows_for_graph(g, gs, "weight"), first);  // reused
  EXPECT_EQ(probe.builds(), 1u);

  // No edge has a "cost", and a missing attribute is priced 1, so the build succeeds. The weight
  // name has to be part of the cache key, or distances for one attribute would be served for
  // another.
  auto other_weight = multidigraph_dijkstra_rows_for_graph(g, gs, "cost");
  EXPECT_NE(other_weight, first);
  EXPECT_EQ(probe.builds(), 2u);

  auto back = multidigraph_dijkstra_rows_for_graph(g, gs, "weight");
  EXPECT_NE(back, first);  // one slot: the weight change evicted it
  EXPECT_EQ(probe.builds(), 3u);

  // A second graph evicts the first; the evicted snapshot stays valid for
  // its holder.
  auto second = multidigraph_dijkstra_rows_for_graph(h, hs, "weight");
  ASSERT_TRUE(second);
  EXPECT_EQ(probe.builds(), 4u);
  EXPECT_EQ(back->names, (Strings{"a", "b", "c"}));
  // back is no longer in the slot, yet it still answers 1 + 2 = 3, because the holder shares
  // ownership of the snapshot.
  EXPECT_EQ(multidigraph_dijkstra_path_length_target_rows(*back, "a", "c").distance, 3.0);
  // Puts g back into the slot, so the loop below starts from a snapshot of this graph and state.
  multidigraph_dijkstra_rows_for_graph(g, gs, "weight");
  EXPECT_EQ(probe.builds(), 5u);

  // Each field of the key tells states apart.
  for (MultiDiGraphState moved : {MultiDiGraphState{103, 1, 1, false}, MultiDiGraphState{101, 2, 1, false},
                                  MultiDiGraphState{101, 1, 2, false}}) {
    const std::uint64_t n = probe.builds();
    // The result is ignored; what matters is that the lookup had to build.
    multidigraph_dijkstra_rows_for_graph(g, moved, "weight");
    EXPECT_EQ(probe.builds(), n + 1);
  }
  // Refills the slot with the original state before n is taken, so this rebuild is not counted in
  // the n + 1 and n + 2 below.
  multidigraph_dijkstra_rows_for_graph(g, gs, "weight");
  const std::uint64_t n = probe.builds();
  // The state passed in stays gs throughout, so the cache has to notice the change from the store
  // itself. If it did not, the old snapshot would answer 3 here, not the 1 of the new direct arc.
  ASSERT_TRUE(g.add_edge_impl("a", "c", std::nullopt, weight_attrs(RoveVazir(1))).ok());
  auto after_add = multidigraph_dijkstra_rows_for_graph(g, gs, "weight");  // store counters moved
  EXPECT_EQ(probe.builds(), n + 1);
  EXPECT_EQ(multidigraph_dijkstra_path_length_target_rows(*after_add, "a", "c").distance, 1.0);
  // Changes no node or edge, just an attribute, and must still force a rebuild. With the direct
  // arc at 7 the way through b wins again: 1 + 2 = 3.
  ASSERT_TRUE(g.replace_edge_attrs("a", "c", 0, weight_attrs(RoveVazir(7))));
  auto after_attr = multidigraph_dijkstra_rows_for_graph(g, gs, "weight");
  EXPECT_EQ(probe.builds(), n + 2);
  EXPECT_EQ(multidigraph_dijkstra_path_length_target_rows(*after_attr, "a", "c").distance, 3.0);
}

TEST(MultiDiDijkstraRowsCache, DirtyEdgesAndRefusals) {
  MultiDiGraph g = mdg({{"a", "b", 1}});
  const MultiDiGraphState gs{201, 0, 0, false};
  auto held = multidigraph_dijkstra_rows_for_graph(g, gs, "weight");
  ASSERT_TRUE(held);
  // Created after held was built, so the counts below start at 0.
  CacheProbe probe;
  // Dirty edges: no snapshot, no build, and the slot is left alone.
  EXPECT_FALSE(multidigraph_dijkstra_rows_for_graph(g, {201, 0, 0, true}, "weight"));
  MultiDiGraph other = mdg({{"x", "y", 1}});
  EXPECT_FALSE(multidigraph_dijkstra_rows_for_graph(other, {202, 0, 0, true}, "weight"));
  EXPECT_EQ(probe.builds(), 0u);
  // Getting held back without a build shows that neither dirty lookup, for this graph or for the
  // other one, emptied or replaced the slot.
  EXPECT_EQ(multidigraph_dijkstra_rows_for_graph(g, gs, "weight"), held);
  // A refused weight abandons the build; the slot keeps what it held.
  MultiDiGraph refused = mdg({{"a", "b", 5}, {"a", "b", -2}});
  EXPECT_FALSE(multidigraph_dijkstra_rows_for_graph(refused, {203, 0, 0, false}, "weight"));
  // An abandoned build still counts as one. The count is of builds begun, not of snapshots
  // produced.
  EXPECT_EQ(probe.builds(), 1u);
  EXPECT_EQ(multidigraph_dijkstra_rows_for_graph(g, gs, "weight"), held);
  EXPECT_EQ(probe.builds(), 1u);
}

TEST(MultiDiDijkstraRowsCache, ThreadsShareTheSlot) {
  MultiDiGraph g = mdg({{"a", "b", 1}, {"b", "c", 1}});
  const MultiDiGraphState gs{301, 0, 0, false};
  // Fills the slot from this thread first, so the other thread should find the snapshot ready. A
  // slot kept per thread would build a second one with a different handle.
  auto mine = multidigraph_dijkstra_rows_for_graph(g, gs, "weight");
  // Both are written by the thread and read after join(), which orders the accesses, so no lock is
  // needed.
  SharedMultiDiDijkstraRows theirs;
  MultiDiDijkstraTargetLength theirs_length;
  std::thread t([&] {
    theirs = multidigraph_dijkstra_rows_for_graph(g, gs, "weight");
    theirs_length = multidigraph_dijkstra_path_length_target_rows(*theirs, "a", "c");
  });
  t.join();
  EXPECT_EQ(theirs, mine);
  EXPECT_EQ(theirs_length.distance, 2.0);
}

TEST(MultiDiDijkstraScratch, ReusedAcrossGraphsOfOtherSizes) {
  // A search on a large graph, then on a small one, then on the large one
  // again: stale entries of earlier searches never show.
  auto big = random_edges(7, 60, 240, 0, 9);
  MultiDiGraph large = mdg(big.edges, big.nodes);
  MultiDiGraph small = mdg({{"p", "q", 4}});
  auto large_rows = build_multidigraph_dijkstra_rows(large, "weight");
  auto small_rows = build_multidigraph_dijkstra_rows(small, "weight");
  // The reference answer, taken before the smaller graph uses the search buffers. Later runs must
  // reproduce it record for record.
  auto first = multidigraph_single_source_dijkstra_lengths_rows(*large_rows, "n0", std::nullopt);
  EXPECT_EQ(multidigraph_single_source_dijkstra_lengths_rows(*small_rows, "p", std::nullopt)->size(), 2u);
  // q has no outgoing arc. Had the earlier search from p left its distances visible, p could
  // wrongly seem reached.
  EXPECT_EQ(multidigraph_dijkstra_path_length_target_rows(*small_rows, "q", "p").end, End::NoPath);
  EXPECT_EQ(multidigraph_single_source_dijkstra_lengths_rows(*large_rows, "n0", std::nullopt), first);
  auto& scratch = multidigraph_dijkstra_target_scratch();
  // The epoch marks which entries belong to the current search. After the wrap it returns to small
  // values that old entries may still carry, so those must not be taken for current ones. Setting
  // it near the maximum reaches that point without billions of searches.
  scratch.epoch = std::numeric_limits<std::uint32_t>::max() - 1;  // wraps within the next searches
  // Several runs in a row cover searches before, at and after the wrap.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(multidigraph_single_source_dijkstra_lengths_rows(*large_rows, "n0", std::nullopt), first);
  }
}

// ---------------------------------------------------------------------------
// MultiGraph

TEST(MultiGraphDijkstra, BidirectionalAndTargetSearch) {
  using Kind = BidirectionalDijkstraOutcome::Kind;
  struct Case {
    const char* name;
    std::vector<E> edges;
    Strings nodes;
    const char* s;
    const char* t;
    Kind kind;
    Strings path;
    double distance;
    bool all_int;
  };
  // a =4,1= b, a -2- c -2- b
  const std::vector<E> square{{"a", "b", 4}, {"a", "b", 1}, {"a", "c", 2}, {"c", "b", 2}};
  // Parallel edges are chosen by raw value and priced afterwards: of 3 and -2, the -2 is chosen,
  // then priced 1, and it clears the flag. Text is parsed here, 3 + 1 = 4 with the flag cleared,
  // whereas the MultiDiGraph searches above refuse it. In "parallel 4 and 1" the direct 1 beats 2
  // + 2 through c.
  const Case cases[] = {
      {"parallel 4 and 1", square, {}, "a", "b", Kind::Found, {"a", "b"}, 1.0, true},
      {"parallel 4 and 1.0", {{"a", "b", 4}, {"a", "b", 1.0}, {"a", "c", 2}, {"c", "b", 2}}, {}, "a", "b", Kind::Found, {"a", "b"}, 1.0, false},
      {"backwards", square, {}, "b", "c", Kind::Found, {"b", "c"}, 2.0, true},
      {"3 and -2 select -2 priced 1", {{"a", "b", 3}, {"a", "b", -2}}, {}, "a", "b", Kind::Found, {"a", "b"}, 1.0, false},
      {"text weight parses", {{"a", "b", RoveVazir("3")}, {"b", "c", 1}}, {}, "a", "c", Kind::Found, {"a", "b", "c"}, 4.0, false},
      {"no attribute", {{"a", "b"}, {"b", "c", 2}}, {}, "a", "c", Kind::Found, {"a", "b", "c"}, 3.0, true},
      {"same node", {}, {"s"}, "s", "s", Kind::Found, {"s"}, 0.0, true},
      {"unreachable", {{"a", "b", 1}}, {"z"}, "a", "z", Kind::NoPath, {}, 0.0, true},
      {"missing", {{"a", "b", 1}}, {}, "a", "q", Kind::NodeMissing, {}, 0.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MultiGraph g = mg(c.edges, c.nodes);
    auto bidi = multigraph_bidirectional_dijkstra(g, c.s, c.t, "weight");
    EXPECT_EQ(bidi.kind, c.kind);
    auto target = multigraph_dijkstra_path_to_target(g, c.s, c.t, "weight");
    // The one-way search returns an empty optional both for an unreachable target and for an
    // unknown node; the bidirectional one gives them separate kinds.
    EXPECT_EQ(target.has_value(), c.kind == Kind::Found);
    if (c.kind != Kind::Found) continue;
    EXPECT_EQ(bidi.path, c.path);
    EXPECT_EQ(bidi.distance, c.distance);
    EXPECT_EQ(bidi.all_int, c.all_int);
    EXPECT_EQ(target->path, c.path);
    EXPECT_EQ(target->distance, c.distance);
    EXPECT_EQ(target->all_integer, c.all_int);
  }
}

TEST(MultiGraphDijkstra, BidirectionalUsesTheCachedAdjacency) {
  MultiGraph g = mg({{"a", "b", 1}, {"b", "c", 1}});
  // A new graph has no adjacency cache. The first search builds it as a side effect, although it
  // only reads the graph.
  EXPECT_FALSE(g.int_adj_cache_valid());
  EXPECT_EQ(multigraph_bidirectional_dijkstra(g, "a", "c", "weight").distance, 2.0);
  EXPECT_TRUE(g.int_adj_cache_valid());
  // Adding an edge must invalidate the cache. With the old adjacency the search would still answer
  // a, b, c at 2 and miss the direct edge of 1.
  ASSERT_TRUE(g.add_edge_impl("a", "c", std::nullopt, weight_attrs(RoveVazir(1))).ok());
  auto after = multigraph_bidirectional_dijkstra(g, "a", "c", "weight");
  EXPECT_EQ(after.path, (Strings{"a", "c"}));
  // Valid again, because the second search rebuilt it with the new edge.
  EXPECT_TRUE(g.int_adj_cache_valid());
}

TEST(MultiGraphDijkstra, EqualTotalsKeepTheFirstMeetingNode) {
  //  s -1- x -1- t     both cost 2; the meeting through x is recorded first
  //  s -1- y -1- t
  MultiGraph g = mg({{"s", "x", 1}, {"s", "y", 1}, {"x", "t", 1}, {"y", "t", 1}});
  EXPECT_EQ(multigraph_bidirectional_dijkstra(g, "s", "t", "weight").path, (Strings{"s", "x", "t"}));
  EXPECT_EQ(multigraph_dijkstra_path_to_target(g, "s", "t", "weight")->path, (Strings{"s", "x", "t"}));
}

// ---------------------------------------------------------------------------
// Oracle: the least-weight simple projection searched by the simple kernels.

TEST(MultigraphDijkstraOracle, DistancesMatchTheLeastWeightProjection) {
  // The search on parallel edges has to agree with a plain search on a graph that keeps just the
  // cheapest edge per pair. Both sides are built from the same edge list, so the projection serves
  // as an independent answer.
  for (std::uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
    SCOPED_TRACE(seed);
    auto r = random_edges(seed, 25, 90, 0, 6, seed % 2 == 0);
    // parallel duplicates with other weights
    auto dup = random_edges(seed + 100, 25, 90, 0, 6, seed % 2 == 0);
    std::vector<E> edges = r.edges;
    // Doubles every third edge, taking the endpoints from r and only the weight from dup. The new
    // element is complete before push_back can move the storage, so reading edges[i] here is
    // sound.
    for (std::size_t i = 0; i < r.edges.size(); i += 3) edges.push_back({edges[i].u, edges[i].v, dup.edges[i].w});
    // least weight per ordered pair / unordered pair
    std::map<std::pair<std::string, std::string>, double> directed, undirected;
    // emplace leaves an existing entry as it is and reports it through fresh, so the first weight
    // is stored and later ones can only lower it.
    auto least = [](auto& m, std::pair<std::string, std::string> k, double w) {
      auto [it, fresh] = m.emplace(k, w);
      if (!fresh) it->second = std::min(it->second, w);
    };
    for (const auto& e : edges) {
      const double w = e.w->is_int() ? static_cast<double>(*e.w->if_int()) : *e.w->if_float();
      least(directed, {e.u, e.v}, w);
      // Sorting the endpoints merges u-v with v-u, which are parallel edges in the MultiGraph but
      // separate arcs in the MultiDiGraph. Hence the two maps.
      least(undirected, {std::min(e.u, e.v), std::max(e.u, e.v)}, w);
    }
    std::vector<E> d_proj, u_proj;
    // The weights become Float here whatever they were before, so the checks below compare
    // distances and leave the integer flags out.
    for (const auto& [k, w] : directed) d_proj.push_back({k.first, k.second, RoveVazir(w)});
    for (const auto& [k, w] : undirected) u_proj.push_back({k.first, k.second, RoveVazir(w)});
    // The full node list goes to all four graphs, so a node without edges is known everywhere and
    // shows up as unreachable, not missing.
    DiGraph dg = dgraph(d_proj, r.nodes);
    Graph ug = ugraph(u_proj, r.nodes);
    MultiDiGraph md = mdg(edges, r.nodes);
    MultiGraph m = mg(edges, r.nodes);
    auto rows = build_multidigraph_dijkstra_rows(md, "weight");
    ASSERT_TRUE(rows);
    for (const std::string& s : {std::string("n0"), std::string("n7")}) {
      std::map<std::string, double> want;
      for (const auto& [node, dist] : single_source_dijkstra_directed(dg, s, "weight")) want[node] = dist;
      auto got = multidigraph_single_source_dijkstra_lengths_rows(*rows, s, std::nullopt);
      std::map<std::string, double> have;
      for (const auto& rec : *got) have[rows->names[rec.node]] = rec.distance;
      // Has to come before the lookups: have[node] inserts 0.0 for an absent key, which would
      // change the size and hide the gap.
      ASSERT_EQ(have.size(), want.size());
      // Different searches may pick different paths of nearly equal length, and floating sums
      // along them need not match to the last bit.
      for (const auto& [node, dist] : want) EXPECT_NEAR(have[node], dist, 1e-9) << node;
      auto store = multidigraph_single_source_dijkstra_lengths_borrowed(md, s, "weight", std::nullopt);
      // Both forms run the same search over the same node numbering, so their records are compared
      // with == and in order, without a tolerance.
      EXPECT_EQ(*store, *got);
      std::map<std::string, double> uwant;
      for (const auto& [node, dist] : single_source_dijkstra_path_length(ug, s, "weight")) uwant[node] = dist;
      // Every node is tried as target, the source included, so the zero-length path and
      // unreachable targets are covered too.
      for (const std::string& t : r.nodes) {
        auto l = multidigraph_dijkstra_path_length_target_rows(*rows, s, t);
        EXPECT_EQ(l.end == End::Found, want.count(t) == 1) << t;
        if (l.end == End::Found) {
          EXPECT_NEAR(l.distance, want[t], 1e-9) << t;
        }
        auto bidi = multigraph_bidirectional_dijkstra(m, s, t, "weight");
        auto one_way = multigraph_dijkstra_path_to_target(m, s, t, "weight");
        EXPECT_EQ(bidi.kind == BidirectionalDijkstraOutcome::Kind::Found, uwant.count(t) == 1) << t;
        EXPECT_EQ(one_way.has_value(), uwant.count(t) == 1) << t;
        // For an unreachable target there is no distance to compare, and reading uwant[t] would
        // insert a zero entry that makes the target look reachable.
        if (!one_way) continue;
        EXPECT_NEAR(bidi.distance, uwant[t], 1e-9) << t;
        EXPECT_NEAR(one_way->distance, uwant[t], 1e-9) << t;
      }
    }
  }
}

}  // namespace
}  // namespace vko_algorithms::testing
