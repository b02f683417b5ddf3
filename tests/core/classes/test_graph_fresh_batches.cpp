// Graph store: the fresh-store batches of named nodes (rows laid out once,
// edge keys filed when first needed) against the batch and single insertions
// they stand for.
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "alloc_fault.hpp"
#include "test_graph_util.hpp"

namespace vko_classes::testing {
namespace {

// Names whose byte order departs from their index order in several ways:
// decimal texts across a digit change, str keys of varied length, a shared
// opening longer than sixteen bytes, and a one-byte opening followed by 0 to
// 18 bytes above 0x7f before the digits (the compared words cut anywhere).
std::vector<std::string> names_of(std::size_t n, int style) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string d = std::to_string((i * 7919) % (n + 3));
    if (style == 0) out.push_back(std::to_string(i));
    if (style == 1) out.push_back("str:" + std::to_string(d.size()) + ":" + d);
    if (style == 2) out.push_back("tuple:(str:22:aaaaaaaaaaaaaaaaaaaaaa, int:" + d + ")");
    if (style == 3) out.push_back("(" + std::string(i % 19, '\xc3') + d);
  }
  return out;
}

std::vector<std::string_view> views(const std::vector<std::string>& names) {
  return {names.begin(), names.end()};
}

// Distinct pairs (either order, self-loops among them) over n nodes.
std::vector<IndexPair> distinct_pairs(std::size_t n, std::size_t count, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<NodeIndex> pick(0, static_cast<NodeIndex>(n - 1));
  std::set<IndexPair> seen;
  std::vector<IndexPair> out;
  for (std::size_t i = 0; i < count; ++i) {
    const NodeIndex a = pick(rng), b = pick(rng);
    if (seen.insert({std::min(a, b), std::max(a, b)}).second) out.emplace_back(a, b);
  }
  return out;
}

struct RecordText {
  std::string operation;
  std::vector<NamePair> evidence;
  double probability;
  friend bool operator==(const RecordText&, const RecordText&) = default;
};

std::vector<RecordText> record_texts(const Graph& g) {
  std::vector<RecordText> out;
  for (const auto& r : records(g))
    out.push_back({std::string(r.operation.view()), evidence(r), r.incompatibility_probability});
  return out;
}

// Each edge's map by position: (name, value kind, value) per entry.
std::vector<std::vector<std::tuple<std::string, int, vko_runtime::RoveVazir>>> edge_maps(const Graph& g) {
  std::vector<std::vector<std::tuple<std::string, int, vko_runtime::RoveVazir>>> out;
  for (std::size_t i = 0; i < g.edge_count(); ++i) {
    auto& entries = out.emplace_back();
    for (const auto& [k, v] : *g.edge_attrs_at(i)) entries.emplace_back(k, static_cast<int>(v.kind()), v);
  }
  return out;
}

void expect_same_store(const Graph& got, const Graph& want) {
  expect_same_layout(got, want);
  EXPECT_EQ(record_texts(got), record_texts(want));
  EXPECT_EQ(edge_maps(got), edge_maps(want));
}

Graph named_store(const std::vector<std::string>& names) {
  Graph g = strict_graph();
  g.extend_nodes_unrecorded(std::span<const std::string>(names));
  return g;
}

// The pairs of a batch on named nodes handed over whole against the same
// batch placed as extend_existing_index_pairs_unrecorded places it: paths,
// stars, a cycle closed higher index first, scattered pairs with self-loops,
// across the size where the batch path lays its rows out at once.
TEST(GraphFreshBatches, IndexPairsHandedOverWhole) {
  for (int style : {0, 1, 2, 3}) {
    for (std::size_t n : {1u, 2u, 11u, 101u, 3001u}) {
      SCOPED_TRACE(::testing::Message() << "style " << style << " n " << n);
      const std::vector<std::string> names = names_of(n, style);
      std::vector<std::vector<IndexPair>> shapes(5);
      for (NodeIndex i = 0; i + 1 < n; ++i) shapes[0].emplace_back(i + 1, i);
      for (NodeIndex i = 1; i < n; ++i) shapes[1].emplace_back(0, i);
      shapes[2] = shapes[0];
      shapes[2].emplace_back(static_cast<NodeIndex>(n - 1), n > 2 ? 0 : static_cast<NodeIndex>(n - 1));
      shapes[3] = distinct_pairs(n, 4 * n, static_cast<unsigned>(n + style));
      for (const auto& edges : shapes) {
        Graph want = named_store(names);
        want.extend_existing_index_pairs_unrecorded(std::span<const IndexPair>(edges));
        Graph got = named_store(names);
        std::vector<IndexPair> batch = edges;
        ASSERT_TRUE(got.extend_fresh_index_pairs_unrecorded(std::move(batch)));
        EXPECT_EQ(got.edge_count(), edges.size());
        expect_same_store(got, want);
      }
    }
  }
}

// Edges laid out by their caller (rows from the keys in storage order, each
// key's endpoint flag from its ends' names) and handed over whole leave the
// store the fresh placement leaves; parts that do not fit the store, or a
// store with an edge, are turned down with nothing changed.
TEST(GraphFreshBatches, LaidOutEdgesHandedOverWhole) {
  for (int style : {0, 1, 2, 3}) {
    for (std::size_t n : {2u, 11u, 3001u}) {
      SCOPED_TRACE(::testing::Message() << "style " << style << " n " << n);
      const std::vector<std::string> names = names_of(n, style);
      std::vector<IndexPair> edges;
      for (const IndexPair& e : distinct_pairs(n, 4 * n, static_cast<unsigned>(n + style)))
        if (e.first != e.second) edges.push_back(e);
      Graph want = named_store(names);
      std::vector<IndexPair> batch = edges;
      ASSERT_TRUE(want.place_fresh_index_pairs(std::move(batch)));
      const auto laid_out = [&](std::size_t rows_for) {
        std::vector<IndexPair> keys;
        std::vector<bool> flipped;
        for (const auto [a, b] : edges) {
          keys.emplace_back(std::min(a, b), std::max(a, b));
          flipped.push_back(names[keys.back().first] > names[keys.back().second]);
        }
        FlatRows rows;
        rows.assign_from_edges(rows_for, keys);
        return std::tuple{std::move(rows), std::move(keys), std::move(flipped)};
      };
      Graph got = named_store(names);
      auto [rows, keys, flipped] = laid_out(n);
      ASSERT_TRUE(got.place_laid_out_edges(std::move(rows), std::move(keys), std::move(flipped)));
      expect_same_store(got, want);
      // Turned down: a row too many, a flag short, a store with an edge.
      for (int fault = 0; fault < 3; ++fault) {
        SCOPED_TRACE(fault);
        Graph before = named_store(names);
        Graph store = named_store(names);
        if (fault == 2) {
          for (Graph* g : {&before, &store}) ASSERT_TRUE(g->add_edge_with_attrs(names[0], names[1], {}).ok());
        }
        auto [bad_rows, bad_keys, bad_flipped] = laid_out(fault == 0 ? n + 1 : n);
        if (fault == 1) bad_flipped.pop_back();
        EXPECT_FALSE(store.place_laid_out_edges(std::move(bad_rows), std::move(bad_keys), std::move(bad_flipped)));
        expect_same_store(store, before);
      }
    }
  }
}

// Batches the fresh path turns down leave the store as it was, and the batch
// path then gives what it always gave; so too for the placement alone
// (place_fresh_index_pairs, then place_existing_index_pairs, whose owner
// files the revision steps and record).
TEST(GraphFreshBatches, DeclinedBatchesChangeNothing) {
  const std::vector<std::string> names = names_of(12, 1);
  struct Case {
    const char* what;
    std::vector<IndexPair> edges;
    bool holds_edge;  // the store has an edge already
  };
  const std::vector<Case> cases = {
      {"pair repeated", {{0, 1}, {2, 3}, {1, 0}}, false},
      {"self-loop repeated", {{4, 4}, {0, 1}, {4, 4}}, false},
      {"index past the last node", {{0, 1}, {3, 12}}, false},
      {"store with an edge", {{0, 1}, {2, 3}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Graph want = named_store(names);
    Graph got = named_store(names);
    Graph placed = named_store(names);
    if (c.holds_edge) {
      for (Graph* g : {&want, &got, &placed}) ASSERT_TRUE(g->add_edge_with_attrs(names[5], names[6], {}).ok());
    }
    std::vector<IndexPair> batch = c.edges;
    EXPECT_FALSE(got.extend_fresh_index_pairs_unrecorded(std::move(batch)));
    expect_same_store(got, want);
    std::vector<IndexPair> placed_batch = c.edges;
    EXPECT_FALSE(placed.place_fresh_index_pairs(std::move(placed_batch)));
    expect_same_store(placed, want);
    got.extend_existing_index_pairs_unrecorded(std::move(batch));
    want.extend_existing_index_pairs_unrecorded(std::span<const IndexPair>(c.edges));
    expect_same_store(got, want);
    placed.record_bulk_edge_summary(placed.place_existing_index_pairs(std::move(placed_batch)), false);
    expect_same_store(placed, want);
  }
}

// A store of int nodes not yet named takes the batch too, its pairs ordered
// by the decimal texts.
TEST(GraphFreshBatches, UnnamedIntNodes) {
  for (std::size_t n : {9u, 10u, 11u, 1234u}) {
    SCOPED_TRACE(n);
    const std::vector<IndexPair> edges = distinct_pairs(n, 3 * n, static_cast<unsigned>(n));
    Graph want = named_store(names_of(n, 0));
    want.extend_existing_index_pairs_unrecorded(std::span<const IndexPair>(edges));
    Graph got = Graph::with_int_nodes(CompatibilityMode::strict, n, 0);
    std::vector<IndexPair> batch = edges;
    ASSERT_TRUE(got.extend_fresh_index_pairs_unrecorded(std::move(batch)));
    EXPECT_TRUE(got.nodes_are_contiguous_int_prefix());
    expect_same_store(got, want);
  }
}

// Each first operation after the batch files the waiting keys and then acts
// as on the store the batch path made.
TEST(GraphFreshBatches, FirstOperationSeesTheWholeStore) {
  const std::vector<std::string> names = names_of(12, 1);
  const std::vector<IndexPair> path = {{1, 0}, {1, 2}, {2, 3}, {8, 9}, {9, 10}, {10, 11}, {11, 11}};
  const std::vector<IndexPair> batch = {{2, 1}, {3, 4}, {11, 11}, {0, 11}, {4, 3}, {5, 5}};
  const std::vector<std::function<void(Graph&)>> firsts = {
      [&](Graph& g) { g.extend_existing_index_pairs_unrecorded(std::span<const IndexPair>(batch)); },
      [&](Graph& g) {
        std::vector<IndexPair> again = batch;
        EXPECT_FALSE(g.extend_fresh_index_pairs_unrecorded(std::move(again)));
      },
      [](Graph& g) { EXPECT_EQ(g.edge_count(), 7u); EXPECT_EQ(g.node_count(), 12u); },
      [&](Graph& g) { EXPECT_TRUE(g.has_edge(names[10], names[9])); EXPECT_FALSE(g.has_edge(names[3], names[4])); },
      [&](Graph& g) { EXPECT_TRUE(g.remove_edge(names[9], names[8])); EXPECT_FALSE(g.remove_edge(names[9], names[7])); },
      [](Graph& g) { EXPECT_TRUE(g.edge_attrs_between(10, 9)); EXPECT_FALSE(g.edge_attrs_between(3, 4)); },
      [](Graph& g) { EXPECT_EQ(g.edges_ordered().size(), 7u); },
      [](Graph& g) { g.clear_edges(); },
      [](Graph&) {},
      [&](Graph& g) { EXPECT_TRUE(g.has_node(names[10])); EXPECT_FALSE(g.has_node("str:1:x")); },
      [&](Graph& g) { EXPECT_EQ(g.node_index(names[11]), 11u); },
      [&](Graph& g) { EXPECT_EQ(g.node_name(11), names[11]); EXPECT_EQ(g.node_name(12), ""); },
      [&](Graph& g) { EXPECT_NE(g.node_attrs(names[11]), nullptr); EXPECT_EQ(g.node_attrs("str:1:x"), nullptr); },
      [&](Graph& g) { EXPECT_EQ(g.neighbors(names[10])->size(), 2u); },
      [&](Graph& g) { EXPECT_EQ(g.neighbor_count(names[11]), 2u); EXPECT_EQ(g.degree(names[11]), 3u); },
      [&](Graph& g) { EXPECT_TRUE(g.remove_node(names[10])); },
      [&](Graph& g) { EXPECT_EQ(g.remove_nodes_from(std::vector<std::string>{names[0], names[9], "x"}), 3u); },
      [](Graph& g) { g.add_node_with_attrs("x", attrs({{"k", 1}})); },
      [&](Graph& g) { ASSERT_TRUE(g.add_edge_with_attrs(names[11], names[2], attrs({{"w", 2}})).ok()); },
      [&](Graph& g) { ASSERT_TRUE(g.add_edge_with_attrs(names[1], names[0], attrs({{"w", 2}})).ok()); },
      [](Graph& g) { EXPECT_TRUE(g.replace_edge_attrs_at(3, attrs({{"k", 2}}))); },
      [](Graph& g) { EXPECT_EQ(g.degree_by_index(11), 3u); },
      [](Graph& g) { g.apply_row_orders(std::vector<IndexRowOrder>{{11, {11, 10}}, {1, {2, 0}}, {12, {0}}}); },
      [](Graph& g) { g = g.clone(); },
  };
  for (std::size_t k = 0; k < firsts.size(); ++k) {
    SCOPED_TRACE(k);
    Graph whole = named_store(names);
    std::vector<IndexPair> edges = path;
    ASSERT_TRUE(whole.extend_fresh_index_pairs_unrecorded(std::move(edges)));
    Graph want = named_store(names);
    want.extend_existing_index_pairs_unrecorded(std::span<const IndexPair>(path));
    firsts[k](whole);
    firsts[k](want);
    expect_same_store(whole, want);
  }
}

// Rows reordered by index on a store of int nodes not yet named whose edge
// keys wait leave both waiting, and the store is the one the named store
// gives.
TEST(GraphFreshBatches, IndexRowOrdersKeepNamesAndKeysWaiting) {
  const std::vector<IndexPair> edges = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {9, 10}, {10, 11}, {11, 11}, {2, 10}};
  const std::vector<IndexRowOrder> orders = {{2, {10, 3, 1}}, {10, {11, 2, 9}}, {0, {3, 1}}, {5, {}}, {40, {1}}};
  Graph lazy = Graph::with_int_edges(CompatibilityMode::strict, 12, edges);
  const Graph fresh = Graph::with_int_edges(CompatibilityMode::strict, 12, edges);
  EXPECT_EQ(fresh.node_name(11), "11");  // the names of a name reader
  Graph want = named_store(names_of(12, 0));
  want.extend_existing_index_pairs_unrecorded(std::span<const IndexPair>(edges));
  lazy.apply_row_orders(orders);
  want.apply_row_orders(orders);
  EXPECT_TRUE(lazy.node_index_matches_int(11));
  expect_same_store(lazy, want);
}

// Readers on many threads ask for the edge map: one of them files the keys,
// every one sees all edges.
TEST(GraphFreshBatches, ConcurrentReadersFileTheKeysOnce) {
  constexpr NodeIndex n = 20000;
  const std::vector<std::string> names = names_of(n, 1);
  std::vector<IndexPair> path;
  for (NodeIndex i = 0; i + 1 < n; ++i) path.emplace_back(i, i + 1);
  Graph g = named_store(names);
  std::vector<IndexPair> batch = path;
  ASSERT_TRUE(g.extend_fresh_index_pairs_unrecorded(std::move(batch)));
  const Graph& shared = g;
  std::vector<std::thread> threads;
  std::vector<std::size_t> found(6, 0);
  for (std::size_t t = 0; t < found.size(); ++t) {
    threads.emplace_back([&, t] {
      for (NodeIndex i = static_cast<NodeIndex>(t); i + 1 < n; i += 7) {
        const bool hit = t % 3 == 0   ? shared.edge_map().contains(IndexPair{i, i + 1})
                         : t % 3 == 1 ? shared.has_edge(names[i + 1], names[i])
                                      : shared.node_attrs(names[i]) != nullptr && shared.node_index(names[i]) == i &&
                                            shared.node_name(i + 1) == names[i + 1];
        found[t] += hit && shared.edge_count() == n - 1;
      }
    });
  }
  for (auto& th : threads) th.join();
  for (std::size_t t = 0; t < found.size(); ++t) EXPECT_EQ(found[t], (n - 1 - t + 6) / 7) << t;
  EXPECT_EQ(edge_keys(g), path);
}

// The edges of add_fresh_named_edges: the nodes they make in order, each
// edge's records, maps and revision steps as the single insertions leave
// them. Weights of every compact kind; edges without a map among them.
std::vector<IndexPair> edges_making_nodes_in_order(std::size_t n, std::size_t count, unsigned seed, bool loops) {
  // Scattered distinct pairs and a path through every node, shuffled, then
  // the nodes numbered by first appearance (left end first).
  std::vector<IndexPair> pairs = distinct_pairs(n, count, seed);
  if (!loops) std::erase_if(pairs, [](const IndexPair& e) { return e.first == e.second; });
  std::set<IndexPair> seen;
  for (const auto& [a, b] : pairs) seen.insert({std::min(a, b), std::max(a, b)});
  for (NodeIndex i = 0; i + 1 < n; ++i)
    if (seen.insert({i, i + 1}).second) pairs.emplace_back(i + 1, i);
  if (n == 1) pairs.assign(1, IndexPair{0, 0});
  std::mt19937 rng(seed);
  std::shuffle(pairs.begin(), pairs.end(), rng);
  std::vector<NodeIndex> number(n, UINT32_MAX);
  NodeIndex next = 0;
  for (auto& [a, b] : pairs) {
    if (number[a] == UINT32_MAX) number[a] = next++;
    if (number[b] == UINT32_MAX) number[b] = next++;
    a = number[a];
    b = number[b];
  }
  return pairs;
}

TEST(GraphFreshBatches, NamedEdgesRecordedAsSingleInsertions) {
  using vko_runtime::RoveVazir;
  const std::vector<std::function<std::optional<RoveVazir>(std::size_t)>> weights = {
      [](std::size_t k) { return RoveVazir(0.5 * static_cast<double>(k)); },
      [](std::size_t k) { return RoveVazir(static_cast<std::int64_t>(k) - 7); },
      [](std::size_t k) -> std::optional<RoveVazir> {
        if (k % 3 == 0) return std::nullopt;
        return k % 3 == 1 ? RoveVazir(k % 2 == 0) : RoveVazir(1.0 / static_cast<double>(k));
      },
      [](std::size_t) -> std::optional<RoveVazir> { return std::nullopt; },
  };
  for (int style : {0, 1, 2}) {
    for (std::size_t n : {1u, 2u, 3u, 57u, 2000u}) {
      for (bool loops : {false, true}) {
        for (std::size_t w = 0; w < weights.size(); ++w) {
          SCOPED_TRACE(::testing::Message() << "style " << style << " n " << n << " loops " << loops << " w " << w);
          const std::vector<std::string> names = names_of(n, style);
          const std::vector<IndexPair> edges =
              edges_making_nodes_in_order(n, 3 * n, static_cast<unsigned>(n * 4 + w + style), loops);
          Graph want = strict_graph();
          EdgeAttrColumn staged;
          for (std::size_t k = 0; k < edges.size(); ++k) {
            const auto [a, b] = edges[k];
            const std::optional<RoveVazir> value = weights[w](k);
            AttrMap m;
            if (value) {
              m.insert_or_assign("weight", *value);
              staged.reserve_value(k + 1, "weight");
              staged.assign_value(k, *value);
            }
            const auto li = want.node_index(names[a]);
            const auto ri = want.node_index(names[b]);
            ASSERT_TRUE(want.add_edge_with_attrs_at(names[a], li, names[b], ri, std::move(m)).ok());
          }
          Graph got = strict_graph();
          const std::vector<std::string_view> keys = views(names);
          ASSERT_TRUE(got.add_fresh_named_edges(keys, edges, std::move(staged)));
          expect_same_store(got, want);
          // The next insertion, after the waiting keys, goes on as on the
          // other store.
          ASSERT_TRUE(got.add_edge_with_attrs(names[0], "str:3:new", attrs({{"weight", 3}})).ok());
          ASSERT_TRUE(want.add_edge_with_attrs(names[0], "str:3:new", attrs({{"weight", 3}})).ok());
          expect_same_store(got, want);
        }
      }
    }
  }
}

// The batch in its steps, the int form: nodes named by the decimal texts of
// values (their byte order departs from the values' order across digit
// changes, up to the largest 32-bit value), the rows laid out on a second
// thread while the node map is made, leave what the batch of those names
// leaves; a step that declines leaves the store as it was.
TEST(GraphFreshBatches, IntNamedEdgesInStepsMatchTheNamedBatch) {
  const std::vector<std::function<NodeIndex(std::size_t)>> spreads = {
      [](std::size_t i) { return static_cast<NodeIndex>(i); },
      [](std::size_t i) { return static_cast<NodeIndex>(i * 2654435761u); },  // a bijection of 32 bits
      [](std::size_t i) { return static_cast<NodeIndex>(UINT32_MAX - 3 * i); },
  };
  for (std::size_t s = 0; s < spreads.size(); ++s) {
    for (std::size_t n : {1u, 2u, 57u, 2000u}) {
      SCOPED_TRACE(::testing::Message() << "spread " << s << " n " << n);
      std::vector<NodeIndex> values;
      std::vector<std::string> names;
      for (std::size_t i = 0; i < n; ++i) {
        values.push_back(spreads[s](i));
        names.push_back(std::to_string(values.back()));
      }
      const std::vector<IndexPair> edges = edges_making_nodes_in_order(n, 3 * n, static_cast<unsigned>(n + s), true);
      auto staged = [&] {
        EdgeAttrColumn column;
        column.reserve_value(edges.size(), "weight");
        for (std::size_t k = 0; k < edges.size(); ++k) column.assign_value(k, vko_runtime::RoveVazir(0.25 * k));
        return column;
      };
      Graph want = strict_graph();
      ASSERT_TRUE(want.add_fresh_named_edges(views(names), edges, staged()));
      Graph got = strict_graph();
      Graph::FreshNamedEdges parts;
      bool laid = false;
      std::thread layout([&] { laid = got.lay_out_fresh_int_named_edges(values, edges, staged(), parts); });
      const bool named = Graph::name_fresh_int_nodes(values, parts);
      layout.join();
      ASSERT_TRUE(laid && named);
      EXPECT_EQ(got.node_count(), 0u);  // nothing in before the last step
      EXPECT_TRUE(records(got).empty());
      ASSERT_TRUE(got.take_fresh_named_edges(std::move(parts)));
      expect_same_store(got, want);
      EXPECT_EQ(got.revision(), want.revision());
      ASSERT_TRUE(got.add_edge_with_attrs(names[0], "str:3:new", attrs({{"weight", 3}})).ok());
      ASSERT_TRUE(want.add_edge_with_attrs(names[0], "str:3:new", attrs({{"weight", 3}})).ok());
      expect_same_store(got, want);
    }
  }
  // Declined: a pair repeated (the layout), parts without a layout or with
  // a node map of another size (the last step).
  const std::vector<NodeIndex> values = {10, 9, 100};
  const std::vector<IndexPair> repeated = {{0, 1}, {1, 2}, {1, 0}};
  const std::vector<IndexPair> path = {{0, 1}, {1, 2}};
  Graph g = strict_graph();
  Graph::FreshNamedEdges parts;
  EXPECT_FALSE(g.lay_out_fresh_int_named_edges(values, repeated, {}, parts));
  Graph::FreshNamedEdges unlaid;
  ASSERT_TRUE(Graph::name_fresh_int_nodes(values, unlaid));
  EXPECT_FALSE(g.take_fresh_named_edges(std::move(unlaid)));
  Graph::FreshNamedEdges short_names;
  ASSERT_TRUE(g.lay_out_fresh_int_named_edges(values, path, {}, short_names));
  ASSERT_TRUE(Graph::name_fresh_int_nodes(std::span(values).first(2), short_names));
  EXPECT_FALSE(g.take_fresh_named_edges(std::move(short_names)));
  EXPECT_EQ(g.node_count(), 0u);
  EXPECT_EQ(g.edge_count(), 0u);
  EXPECT_EQ(g.revision(), 0u);
  EXPECT_TRUE(records(g).empty());
}

// Batches add_fresh_named_edges turns down (the single insertions take them)
// leave the store as it was.
TEST(GraphFreshBatches, NamedEdgesDeclined) {
  const std::vector<std::string> names = {"str:1:a", "str:1:b", "str:1:c"};
  struct Case {
    const char* what;
    std::vector<std::string> names;
    std::vector<IndexPair> edges;
    const char* weight;  // under this name, a value per edge
    bool store_has_node;
  };
  const std::vector<Case> cases = {
      {"a node made out of order", names, {{0, 2}, {1, 2}}, "w", false},
      {"a node never named", names, {{0, 1}}, "w", false},
      {"an index past the names", names, {{0, 1}, {2, 3}}, "w", false},
      {"a pair repeated", names, {{0, 1}, {1, 2}, {1, 0}}, "w", false},
      {"a name given twice", {"str:1:a", "str:1:b", "str:1:a"}, {{0, 1}, {1, 2}}, "w", false},
      {"an incompatible name", names, {{0, 1}, {1, 2}}, "__vko_incompatible_w", false},
      {"a store with a node", names, {{0, 1}, {1, 2}}, "w", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Graph g = strict_graph();
    if (c.store_has_node) g.add_node_with_attrs("str:1:z", {});
    const std::uint64_t revision = g.revision();
    const std::size_t record_count = records(g).size();
    EdgeAttrColumn staged;
    for (std::size_t k = 0; k < c.edges.size(); ++k) {
      staged.reserve_value(k + 1, c.weight);
      staged.assign_value(k, vko_runtime::RoveVazir(1.5));
    }
    const std::vector<std::string_view> keys = views(c.names);
    EXPECT_FALSE(g.add_fresh_named_edges(keys, c.edges, std::move(staged)));
    EXPECT_EQ(g.node_count(), c.store_has_node ? 1u : 0u);
    EXPECT_EQ(g.edge_count(), 0u);
    EXPECT_EQ(g.revision(), revision);
    EXPECT_EQ(records(g).size(), record_count);
  }
}

// A failure while the records are filed leaves the store as it was.
TEST(GraphFreshBatches, FailedNamedBatchChangesNothing) {
  const std::vector<std::string> names = names_of(40, 1);
  std::vector<IndexPair> edges;
  for (NodeIndex i = 0; i + 1 < 40; ++i) edges.emplace_back(i, i + 1);
  bool completed = false;
  for (std::int64_t at = 0; !completed; ++at) {
    Graph g = strict_graph();
    EdgeAttrColumn staged;
    staged.reserve_value(edges.size(), "w");
    for (std::size_t k = 0; k < edges.size(); ++k) staged.assign_value(k, vko_runtime::RoveVazir(2.0));
    const std::vector<std::string_view> keys = views(names);
    bool taken = false;
    const bool threw = throws_failing_at(at, [&] { taken = g.add_fresh_named_edges(keys, edges, std::move(staged)); }, completed);
    EXPECT_EQ(threw, !completed);
    if (threw) {
      EXPECT_EQ(g.node_count(), 0u);
      EXPECT_EQ(g.edge_count(), 0u);
      EXPECT_EQ(g.revision(), 0u);
      EXPECT_TRUE(records(g).empty());
    } else {
      EXPECT_TRUE(taken);
      EXPECT_EQ(edge_keys(g), edges);
    }
    expect_invariants(g);
  }
}

}  // namespace
}  // namespace vko_classes::testing
