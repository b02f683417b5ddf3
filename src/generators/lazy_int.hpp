// The edge streams of the native builders whose nodes are the ints
// 0 .. count-1: a refusal is its ValueError text; a graph past what a node
// index or memory holds throws std::bad_alloc, nothing built.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "classes/graph.hpp"

namespace vko_generators {

struct IntGraphEdges {
  std::uint64_t nodes = 0;
  std::vector<vko_classes::IndexPair> edges;
};
using IntGraphBuild = std::variant<IntGraphEdges, std::string>;

// l disjoint cliques of k nodes: within each clique the 2-combinations in
// lexicographic order, cliques in increasing order.
IntGraphBuild caveman_edges(std::uint64_t l, std::uint64_t k);
// The full r-ary tree on n nodes (the r-ary tree stream of the classic
// builders), n at most 100000 in every mode.
IntGraphBuild full_rary_tree_native_edges(std::uint64_t r, std::uint64_t n);

}  // namespace vko_generators
