// The fixed named graphs, each as its insertion list.
#include <algorithm>
#include <initializer_list>
#include <stdexcept>

#include "generators/classic_fill.hpp"

namespace vko_generators::classic {

using namespace detail;

namespace {

using Pairs = std::initializer_list<std::pair<std::uint32_t, std::uint32_t>>;

// The store of `n` int nodes and the pairs `edges` inserted in order: a
// pair met again changes nothing, so only each pair's first insertion is
// kept (the lists are small: one flag per node pair) and the rows are laid
// out at once.
Graph first_insertions(std::uint32_t n, std::vector<IndexPair> edges) {
  // Widened to size_t before multiplying, so the n * n table size is not computed in 32 bits.
  std::vector<std::uint8_t> met(std::size_t{n} * n, 0);
  std::size_t kept = 0;
  for (const auto& [u, v] : edges) {
    // The lists are fixed: a node past n is a fault of this file.
    if (u >= n || v >= n) throw std::logic_error("named graph: an edge names a node past its count");
    // The smaller node picks the row, so both directions of a pair share one flag: with n=5, (1,
    // 3) and (3, 1) both give 1 * 5 + 3 = 8.
    std::uint8_t& seen = met[std::size_t{std::min(u, v)} * n + std::max(u, v)];
    if (seen) continue;
    seen = 1;
    // Compacts in place: kept never passes the entry being read, so no unread pair is overwritten.
    // The pair keeps the direction of its first insertion.
    edges[kept++] = {u, v};
  }
  edges.resize(kept);
  return distinct_int_graph(n, std::move(edges));
}

// Copies the list into a vector because first_insertions rewrites its pairs in place.
Graph listed(std::uint32_t n, Pairs list) { return first_insertions(n, std::vector<IndexPair>(list)); }

// Each node's list of higher neighbours, walked node by node.
Graph higher_neighbour_lists(std::uint32_t n, std::initializer_list<std::initializer_list<std::uint32_t>> lists) {
  std::vector<IndexPair> edges;
  std::uint32_t u = 0;
  for (const auto& row : lists) {
    for (std::uint32_t v : row) edges.emplace_back(u, v);
    // The row's position is its node, so an empty row must stay in the list to keep later rows on
    // their nodes.
    ++u;
  }
  return first_insertions(n, std::move(edges));
}

}  // namespace

Graph null_graph() { return Graph(vko_runtime::CompatibilityMode::strict); }
Graph trivial_graph() { return int_graph(1, {}); }

// Triangle 0-1-2 with the pendant nodes 3 on 1 and 4 on 2.
Graph bull_graph() { return listed(5, {{0, 1}, {1, 2}, {2, 0}, {1, 3}, {2, 4}}); }
Graph diamond_graph() { return listed(4, {{0, 1}, {0, 2}, {1, 2}, {1, 3}, {2, 3}}); }
Graph house_graph() { return listed(5, {{0, 1}, {0, 2}, {1, 3}, {2, 3}, {2, 4}, {3, 4}}); }
// The house's square 0-1-3-2 with both diagonals, 0-3 and 1-2, and node 4 as the roof over 2-3.
Graph house_x_graph() { return listed(5, {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}, {2, 4}, {3, 4}}); }
Graph tetrahedral_graph() { return listed(4, {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}}); }

Graph octahedral_graph() {
  // Each node is joined to all but one other; the pairs left out are 0-3, 1-4 and 2-5.
  return listed(6, {{0, 1}, {0, 2}, {0, 4}, {0, 5}, {1, 2}, {1, 3}, {1, 5}, {2, 3}, {2, 4}, {3, 4}, {3, 5}, {4, 5}});
}

Graph cubical_graph() {
  return listed(8, {{0, 1}, {0, 3}, {0, 4}, {1, 2}, {1, 5}, {2, 3}, {2, 6}, {3, 7}, {4, 5}, {4, 7}, {5, 6}, {6, 7}});
}

Graph sedgewick_maze_graph() {
  return listed(8, {{0, 2}, {0, 5}, {0, 7}, {1, 7}, {2, 6}, {3, 4}, {3, 5}, {4, 5}, {4, 6}, {4, 7}});
}

Graph krackhardt_kite_graph() {
  return listed(10, {{0, 1}, {0, 2}, {0, 3}, {0, 5}, {1, 3}, {1, 4}, {1, 6}, {2, 3}, {2, 5}, {3, 4}, {3, 5}, {3, 6},
                     {4, 6}, {5, 6}, {5, 7}, {6, 7}, {7, 8}, {8, 9}});
}

Graph frucht_graph() {
  // A ring of nodes 0 to 6, a spoke from each to one of 7 to 10, then four inner edges; 18 edges
  // give every node degree 3.
  return listed(12, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 0}, {0, 7}, {1, 7}, {2, 8}, {3, 9}, {4, 9},
                     {5, 10}, {6, 10}, {7, 11}, {8, 11}, {8, 9}, {10, 11}});
}

Graph chvatal_graph() {
  return listed(12, {{0, 1}, {0, 4}, {0, 6}, {0, 9}, {1, 2}, {1, 5}, {1, 7}, {2, 3}, {2, 6}, {2, 8}, {3, 4}, {3, 7},
                     {3, 9}, {4, 5}, {4, 8}, {5, 10}, {5, 11}, {6, 10}, {6, 11}, {7, 8}, {7, 11}, {8, 10}, {9, 10},
                     {9, 11}});
}

Graph icosahedral_graph() {
  return listed(12, {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {1, 2}, {1, 5}, {1, 6}, {1, 8}, {2, 3},
                     {2, 8}, {2, 9}, {3, 4}, {3, 9}, {3, 10}, {4, 5}, {4, 10}, {4, 11}, {5, 6}, {5, 11},
                     {6, 7}, {6, 8}, {6, 11}, {7, 8}, {7, 9}, {7, 10}, {7, 11}, {8, 9}, {9, 10}, {10, 11}});
}

Graph truncated_tetrahedron_graph() {
  return listed(12, {{0, 1}, {0, 2}, {0, 9}, {1, 2}, {1, 6}, {2, 3}, {3, 4}, {3, 11}, {4, 5}, {4, 11}, {5, 6}, {5, 7},
                     {6, 7}, {7, 8}, {8, 9}, {8, 10}, {9, 10}, {10, 11}});
}

Graph heawood_graph() {
  // A ring of 14 nodes, then a chord from each even i to (i + 5) % 14, so 10 goes to 1 and 12 to
  // 3.
  return listed(14, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 9}, {9, 10}, {10, 11},
                     {11, 12}, {12, 13}, {13, 0}, {0, 5}, {2, 7}, {4, 9}, {6, 11}, {8, 13}, {10, 1}, {12, 3}});
}

Graph pappus_graph() {
  return listed(18, {{0, 1}, {0, 5}, {0, 6}, {1, 2}, {1, 7}, {2, 3}, {2, 8}, {3, 4}, {3, 9}, {4, 5}, {4, 10},
                     {5, 11}, {6, 13}, {6, 17}, {7, 12}, {7, 14}, {8, 13}, {8, 15}, {9, 14}, {9, 16}, {10, 15},
                     {10, 17}, {11, 12}, {11, 16}, {12, 15}, {13, 16}, {14, 17}});
}

Graph truncated_cube_graph() {
  // Eight triangles, such as 0-2-4 and 1-11-14, joined by 12 further edges. The pairs are not
  // fully sorted (1-14 comes before 1-11), and sorting them would change the insertion order.
  return listed(24, {{0, 1},   {0, 2},   {0, 4},   {1, 14},  {1, 11},  {2, 3},   {2, 4},   {3, 6},   {3, 8},
                     {4, 5},   {5, 16},  {5, 18},  {6, 7},   {6, 8},   {7, 10},  {7, 12},  {8, 9},   {9, 17},
                     {9, 20},  {10, 11}, {10, 12}, {11, 14}, {12, 13}, {13, 21}, {13, 22}, {14, 15}, {15, 19},
                     {15, 23}, {16, 17}, {16, 18}, {17, 20}, {18, 19}, {19, 23}, {20, 21}, {21, 22}, {22, 23}});
}

Graph petersen_graph() {
  // Full neighbour lists, so each edge appears from both ends: 30 entries leave 15 edges. Row 4
  // names 3 before 0, but both pairs were already inserted from rows 3 and 0.
  static constexpr std::uint32_t kLists[10][3] = {{1, 4, 5}, {0, 2, 6}, {1, 3, 7}, {2, 4, 8}, {3, 0, 9},
                                                  {0, 7, 8}, {1, 8, 9}, {2, 5, 9}, {3, 5, 6}, {4, 6, 7}};
  std::vector<IndexPair> edges;
  edges.reserve(30);
  for (std::uint32_t u = 0; u < 10; ++u)
    for (std::uint32_t v : kLists[u]) edges.emplace_back(u, v);
  return first_insertions(10, std::move(edges));
}

Graph dodecahedral_graph() {
  // Chord offsets around a ring of 20 nodes, repeating every 10 nodes; each chord's two ends carry
  // offsets that lead to each other, as 1 + 7 = 8 and 8 - 7 = 1.
  static constexpr int kShift[10] = {10, 7, 4, -4, -7, 10, -4, 7, -7, 4};
  std::vector<IndexPair> edges;
  edges.reserve(60);
  for (std::uint32_t i = 0; i < 20; ++i) edges.emplace_back(i, (i + 1) % 20);
  // The 40 steps go round the ring twice, and the second round only repeats the first. With both
  // ends naming each chord, 10 new edges remain, 30 with the ring. Adding 20 before the last
  // remainder handles negative sums: i=3 gives -1, then 19.
  for (int i = 0; i < 40; ++i)
    edges.emplace_back(static_cast<std::uint32_t>(i % 20), static_cast<std::uint32_t>(((i + kShift[i % 10]) % 20 + 20) % 20));
  return first_insertions(20, std::move(edges));
}

Graph hoffman_singleton_graph() {
  std::vector<IndexPair> edges;
  edges.reserve(175);
  // Nodes 0 to 24 form five 5-cycles with step 1; nodes 25 to 49 form five more with step 2, from
  // the next loop.
  for (std::uint32_t h = 0; h < 5; ++h)
    for (std::uint32_t j = 0; j < 5; ++j) edges.emplace_back(5 * h + j, 5 * h + (j + 1) % 5);
  for (std::uint32_t i = 0; i < 5; ++i)
    for (std::uint32_t j = 0; j < 5; ++j) edges.emplace_back(25 + 5 * i + j, 25 + 5 * i + (j + 2) % 5);
  // Each lower node gets one neighbour in each of the five upper cycles: h=2, j=3, i=4 joins 13 to
  // 45 + 11 % 5 = 46. These 125 edges and the 50 cycle edges are distinct, filling the 175
  // reserved, and every node has degree 7.
  for (std::uint32_t h = 0; h < 5; ++h)
    for (std::uint32_t j = 0; j < 5; ++j)
      for (std::uint32_t i = 0; i < 5; ++i) edges.emplace_back(5 * h + j, 25 + 5 * i + (h * i + j) % 5);
  return first_insertions(50, std::move(edges));
}

Graph tutte_graph() {
  // Only 44 rows are given for 46 nodes: 44 and 45 have no higher neighbours and appear only in
  // earlier rows. The rows hold 69 pairs, three edges per node.
  return higher_neighbour_lists(
      46, {{1, 2, 3},  {4, 26},   {10, 11}, {18, 19}, {5, 33},  {6, 29},  {7, 27},  {8, 14},  {9, 38},  {10, 37},
           {39},       {12, 39},  {13, 35}, {14, 15}, {34},     {16, 22}, {17, 44}, {18, 43}, {45},     {20, 45},
           {21, 41},   {22, 23},  {40},     {24, 27}, {25, 32}, {26, 31}, {33},     {28},     {29, 32}, {30},
           {31, 33},   {32},      {},       {},       {35, 38}, {36},     {37, 39}, {38},     {},       {},
           {41, 44},   {42},      {43, 45}, {44}});
}

// std::get would throw std::bad_variant_access if the builder returned its other alternative
// instead of a graph.
Graph moebius_kantor_graph() { return std::get<Graph>(generalized_petersen_graph(8, 3)); }
Graph desargues_graph() { return std::get<Graph>(generalized_petersen_graph(10, 3)); }

}  // namespace vko_generators::classic
