// The index forms of the breadth-first, depth-first and layer walks give the
// key forms' results, node for node, on seeded random stores.
#include "traversal_fixtures.hpp"

namespace vko_algorithms::testing {
namespace {

// Runs each walk by node index and by node name and requires equal results in equal order. The
// keys_of overloads turn index results into the shape of the name results through a lookup passed
// as keys, with separate forms for edges, node lists and parent layers. The test builds an
// undirected and a directed store from the same seeded edges and compares the walks over several
// depth limits and sources.
template <class Keys>
KeyPairs keys_of(const IndexEdges& edges, const Keys& keys) {
  KeyPairs out;
  for (const auto& [u, v] : edges) out.emplace_back(std::string(keys(u)), std::string(keys(v)));
  return out;
}

template <class Keys>
KeyList keys_of(const std::vector<std::size_t>& nodes, const Keys& keys) {
  KeyList out;
  for (std::size_t v : nodes) out.emplace_back(keys(v));
  return out;
}

template <class Keys>
ParentLayers keys_of(const IndexLayers& layers, const Keys& keys) {
  ParentLayers out;
  for (const auto& layer : layers) {
    std::vector<LayerEntry> entries;
    for (const auto& [node, parent] : layer) {
      std::optional<std::string> p;
      // kNoIndex marks a node without a parent. It has to become an empty optional, because
      // handing it to keys would look up a node that does not exist.
      if (parent != kNoIndex) p.emplace(keys(parent));
      entries.push_back({std::string(keys(node)), std::move(p)});
    }
    out.push_back(std::move(entries));
  }
  return out;
}

TEST(IndexForms, MatchKeyFormsOnRandomStores) {
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    // Seed 1 gives 8 nodes and 10 edges, seed 12 gives 41 and 65. The nodes are added before the
    // edges, so isolated ones exist too and the node_index results below can be dereferenced.
    const std::size_t n = 5 + seed * 3;
    const Names nodes = numbered(n);
    const Edges edges = random_edges(seed, n, n + seed * 2);
    const Graph g = undirected(edges, nodes);
    const DiGraph d = directed(edges, nodes);
    const auto gk = [&](std::size_t i) { return g.node_name(i); };
    const auto dk = [&](std::size_t i) { return d.node_key(i); };
    const std::vector<std::string_view> all = views(nodes);
    for (const DepthLimit limit : {DepthLimit{}, DepthLimit{0}, DepthLimit{1}, DepthLimit{2}}) {
      for (std::size_t s = 0; s < n; s += 3) {
        const std::string key = nodes[s];
        const std::size_t gi = *g.node_index(key), di = *d.node_index(key);
        EXPECT_EQ(keys_of(bfs_edge_indices(g, gi, limit), gk), bfs_edges(g, key, limit));
        EXPECT_EQ(keys_of(bfs_edge_indices_directed(d, di, false, limit), dk), bfs_edges_directed(d, key, limit));
        EXPECT_EQ(keys_of(bfs_edge_indices_directed(d, di, true, limit), dk),
                  bfs_edges_directed_reverse(d, key, limit));
        const IndexDfs gw = dfs_indices(g, gi, limit);
        EXPECT_EQ(keys_of(gw.edges, gk), dfs_edges(g, key, limit));
        EXPECT_EQ(keys_of(gw.preorder, gk), dfs_preorder_nodes(g, key, limit));
        const IndexDfs dw = dfs_indices_directed(d, di, limit);
        EXPECT_EQ(keys_of(dw.edges, dk), dfs_edges_directed(d, key, limit));
        EXPECT_EQ(keys_of(dw.preorder, dk), dfs_preorder_nodes_directed(d, key, limit));
        // The first source is listed twice to check that both forms treat a repeat alike. gi + 1
        // matches the name after key only because indices follow the order in which the nodes were
        // added.
        const std::vector<std::size_t> two = {gi, (gi + 1) % n, gi};
        const std::vector<std::string_view> two_keys = {key, nodes[(s + 1) % n], key};
        EXPECT_EQ(keys_of(bfs_layer_indices(g, two), gk), bfs_layers_multi_with_parents(g, two_keys));
        const std::vector<std::size_t> dtwo = {di, *d.node_index(nodes[(s + 1) % n]), di};
        EXPECT_EQ(keys_of(bfs_layer_indices_directed(d, dtwo), dk),
                  bfs_layers_directed_multi_with_parents(d, two_keys));
      }
      // Without a start node the index form covers the whole store; the name form is given every
      // node, in insertion order, to do the same.
      const IndexDfs gf = dfs_indices(g, std::nullopt, limit);
      const DfsForest gref = dfs_forest_undirected(g, all, limit);
      EXPECT_EQ(keys_of(gf.edges, gk), gref.edges);
      EXPECT_EQ(keys_of(gf.preorder, gk), gref.preorder);
      const IndexDfs df = dfs_indices_directed(d, std::nullopt, limit);
      const DfsForest dref = dfs_forest_directed(d, all, limit);
      EXPECT_EQ(keys_of(df.edges, dk), dref.edges);
      EXPECT_EQ(keys_of(df.preorder, dk), dref.preorder);
    }
  }
}

}  // namespace
}  // namespace vko_algorithms::testing
