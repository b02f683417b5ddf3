// The Graph store's edge attributes, kept beside the edge keys by storage
// position, against a plain model: random sequences of attribute writes,
// edge and node removals (swap removal, deferred renumbering), batches,
// defaults and copies, each step checking every edge's map by position and
// by name. Half the seeds write mostly maps that keep the column compact (one
// scalar under one name), with now and then one that turns it full, so both
// forms and the moves between them are met.
#include <cmath>
#include <optional>
#include <random>

#include "test_graph_util.hpp"

namespace vko_classes::testing {
namespace {

// Edges in storage order (the endpoint with the smaller name first), each
// with its map.
struct Model {
  std::vector<std::pair<NamePair, AttrMap>> edges;

  static NamePair oriented(const std::string& a, const std::string& b) {
    return a <= b ? NamePair{a, b} : NamePair{b, a};
  }
  AttrMap* find(const std::string& a, const std::string& b) {
    for (auto& [key, map] : edges)
      if (key == oriented(a, b)) return &map;
    return nullptr;
  }
  // add_edge: a new edge takes the map, a present one the entries.
  void add(const std::string& a, const std::string& b, const AttrMap& given) {
    if (AttrMap* held = find(a, b)) {
      for (const auto& [k, v] : given) held->insert_or_assign(k, v);
      return;
    }
    edges.emplace_back(oriented(a, b), given);
  }
  void remove_edge(const std::string& a, const std::string& b) {
    for (std::size_t i = 0; i < edges.size(); ++i) {
      if (edges[i].first != oriented(a, b)) continue;
      edges[i] = std::move(edges.back());
      edges.pop_back();
      return;
    }
  }
  // The other edges keep their order.
  void remove_node(const std::string& n) {
    std::erase_if(edges, [&](const auto& e) { return e.first.first == n || e.first.second == n; });
  }
};

AttrMap random_attrs(std::mt19937& rng) {
  switch (rng() % 5) {
    case 0:
    case 1: return {};
    case 2: return attrs({{"weight", RoveVazir(static_cast<double>(rng() % 7) / 2)}});
    case 3: return attrs({{"w", RoveVazir(static_cast<std::int64_t>(rng() % 3))}});
    default: return attrs({{"c", RoveVazir("x" + std::to_string(rng() % 3))}, {"w", RoveVazir(true)}});
  }
}

// Mostly one scalar under "w" (each kind, equal and unequal values);
// rarely a string value, a second name or another name.
AttrMap compact_attrs(std::mt19937& rng) {
  switch (rng() % 16) {
    case 0:
    case 1: return {};
    case 2: return attrs({{"w", RoveVazir(rng() % 2 == 0)}});
    case 3: return attrs({{"w", RoveVazir(-0.0)}});
    case 4:
    case 5:
    case 6: return attrs({{"w", RoveVazir(static_cast<std::int64_t>(rng() % 3) - 1)}});
    case 13: return attrs({{"w", RoveVazir("x")}});
    case 14: return attrs({{"w", RoveVazir(1.0)}, {"k", RoveVazir(std::int64_t{2})}});
    case 15: return attrs({{"weight", RoveVazir(0.5)}});
    default: return attrs({{"w", RoveVazir(static_cast<double>(rng() % 5) / 4)}});
  }
}

// Whether a store holding the model's maps must keep them in full form: some
// map is not one scalar under the name every other such map has.
bool needs_full(const Model& m) {
  std::optional<std::string> name;
  for (const auto& [key, map] : m.edges) {
    if (map.empty()) continue;
    if (map.size() != 1) return true;
    const auto& [k, v] = *map.begin();
    if (v.is_string() || v.is_map()) return true;
    if (name && *name != k) return true;
    name = k;
  }
  return false;
}

// How often each form was met, and the column going back to compact.
struct FormCounts {
  std::size_t compact_with_maps = 0;
  std::size_t full = 0;
  std::size_t back_to_compact = 0;
};

void expect_model(const Graph& g, const Model& m, FormCounts* forms = nullptr) {
  ASSERT_EQ(g.edge_count(), m.edges.size());
  const std::vector<NamePair> order = storage_order(g);
  const std::vector<BorrowedAttrEdge> borrowed = g.edges_storage_order_borrowed();
  ASSERT_EQ(borrowed.size(), m.edges.size());
  bool any = false;
  for (std::size_t i = 0; i < m.edges.size(); ++i) {
    const auto& [key, map] = m.edges[i];
    ASSERT_EQ(order[i], key) << "position " << i;
    ASSERT_EQ(*g.edge_attrs_at(i), map) << "position " << i;
    const vko_runtime::AttrMapRef by_name = g.edge_attrs(key.second, key.first);
    ASSERT_TRUE(by_name);
    ASSERT_EQ(*by_name, map);
    ASSERT_EQ(borrowed[i].position, i);
    // One value read by node pair, from either end: what the map holds.
    const auto u = static_cast<NodeIndex>(*g.node_index(key.first));
    const auto v = static_cast<NodeIndex>(*g.node_index(key.second));
    for (std::string_view name : {"w", "k", "weight", "none"}) {
      const auto held = map.find(name);
      RoveVazir scratch;
      for (const auto& [a, b] : {std::pair(u, v), std::pair(v, u)}) {
        const RoveVazir* value = g.edge_attr_between(a, b, name, scratch);
        ASSERT_EQ(value != nullptr, held != map.end()) << "position " << i << " " << name;
        if (value) { ASSERT_TRUE(*value == held->second) << "position " << i << " " << name; }
      }
    }
    any |= !map.empty();
  }
  EXPECT_EQ(g.any_edge_attrs(), any);
  EXPECT_TRUE(g.edge_attrs_at(m.edges.size())->empty());
  if (needs_full(m)) { EXPECT_FALSE(g.edge_attrs_compact()); }
  if (forms) {
    if (!g.edge_attrs_compact())
      ++forms->full;
    else if (any)
      ++forms->compact_with_maps;
  }
  expect_invariants(g);
}

TEST(GraphEdgeAttrs, RandomEditsKeepEveryMapWithItsEdge) {
  FormCounts forms;
  for (unsigned seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    Graph g = strict_graph();
    Model m;
    const bool compact_profile = seed % 2 == 0;
    auto random_attrs = [&](std::mt19937& r) { return compact_profile ? compact_attrs(r) : testing::random_attrs(r); };
    const AttrMap defaults = compact_profile ? attrs({{"w", RoveVazir(std::int64_t{1})}}) : attrs({{"d", RoveVazir(std::int64_t{1})}});
    bool was_full = false;
    auto name = [&] { return std::to_string(rng() % 9); };
    for (int step = 0; step < 120; ++step) {
      const std::string a = name();
      const std::string b = name();
      switch (rng() % 12) {
        case 0:
        case 1:
        case 2: {
          AttrMap given = random_attrs(rng);
          ASSERT_TRUE(g.add_edge_with_attrs(a, b, given).ok());
          m.add(a, b, given);
          break;
        }
        case 3:
          g.remove_edge(a, b);
          m.remove_edge(a, b);
          break;
        case 4:  // renumbered by the next reader
          g.remove_node(a);
          m.remove_node(a);
          break;
        case 5:
          if (AttrMap* held = m.find(a, b)) {
            AttrMap given = random_attrs(rng);
            ASSERT_TRUE(g.replace_edge_attrs(a, b, given));
            *held = given;
          }
          break;
        case 6:
          if (!m.edges.empty()) {
            const std::size_t pos = rng() % m.edges.size();
            AttrMap given = random_attrs(rng);
            ASSERT_TRUE(g.replace_edge_attrs_at(pos, given));
            m.edges[pos].second = std::move(given);
          }
          break;
        case 7:
          g = rng() % 2 ? g.clone() : g.clone_with_fresh_policy();
          break;
        case 8: {
          // Endpoints by index; the batch overwrites entries of present edges.
          const std::vector<std::string> names = node_names(g);
          if (names.empty()) break;
          std::vector<IndexEdgeAttrs> batch;
          for (int k = 0; k < 4; ++k) {
            const std::size_t l = rng() % names.size();
            const std::size_t r = rng() % names.size();
            AttrMap given = random_attrs(rng);
            m.add(names[l], names[r], given);
            batch.push_back({l, r, std::move(given)});
          }
          g.extend_existing_index_edges_with_attrs_unrecorded(std::move(batch));
          break;
        }
        case 9: {
          std::vector<std::pair<std::string, std::string>> batch{{a, b}, {b, name()}};
          g.extend_edges_unrecorded(batch);
          for (const auto& [l, r] : batch) m.add(l, r, {});
          break;
        }
        case 10:
          if (rng() % 4 == 0) {
            g.clear_edges();
            m.edges.clear();
          } else {
            g.apply_edge_defaults(defaults);
            for (auto& [key, map] : m.edges) map.try_emplace(defaults.begin()->first, defaults.begin()->second);
          }
          break;
        default: {
          std::vector<NamedEdgeAttrs<std::string>> batch;
          for (int k = 0; k < 3; ++k) {
            NamedEdgeAttrs<std::string> e{name(), name(), random_attrs(rng)};
            m.add(e.left, e.right, e.attrs);
            batch.push_back(std::move(e));
          }
          g.extend_edges_with_attrs_unrecorded(std::move(batch));
          break;
        }
      }
      ASSERT_NO_FATAL_FAILURE(expect_model(g, m, &forms)) << "step " << step;
      if (was_full && g.edge_attrs_compact()) ++forms.back_to_compact;
      was_full = !g.edge_attrs_compact();
    }
  }
  // Both forms and the way back were met.
  EXPECT_GT(forms.compact_with_maps, 100u);
  EXPECT_GT(forms.full, 100u);
  EXPECT_GT(forms.back_to_compact, 0u);
}

// A store whose edges never had attributes keeps none beside them; the first
// attributed edge brings them, and removing the attributed edges frees them.
TEST(GraphEdgeAttrs, NoRoomWhileNoEdgeHasAttributes) {
  Graph g = graph_of({{"a", "b"}, {"b", "c"}, {"c", "d"}});
  EXPECT_FALSE(g.any_edge_attrs());
  EXPECT_TRUE(g.edge_attrs_at(0)->empty());
  ASSERT_TRUE(g.add_edge_with_attrs("d", "e", attrs({{"w", 2}})).ok());
  EXPECT_TRUE(g.any_edge_attrs());
  EXPECT_EQ(*g.edge_attrs("e", "d"), attrs({{"w", 2}}));
  EXPECT_TRUE(g.remove_edge("d", "e"));
  EXPECT_FALSE(g.any_edge_attrs());
  Graph copy = g.clone();
  EXPECT_FALSE(copy.any_edge_attrs());
}

// The induced subgraph carries each kept edge's map.
TEST(GraphEdgeAttrs, InducedSubgraphCarriesMaps) {
  Graph g = graph_of({{"a", "b"}, {"b", "c"}, {"c", "a"}});
  ASSERT_TRUE(g.replace_edge_attrs("c", "a", attrs({{"w", 1}})));
  const std::size_t order[] = {2, 0};
  const Graph sub = g.induced_subgraph_ordered(order, g.runtime_policy());
  ASSERT_EQ(sub.edge_count(), 1u);
  EXPECT_EQ(*sub.edge_attrs_at(0), attrs({{"w", 1}}));
}

}  // namespace
}  // namespace vko_classes::testing
