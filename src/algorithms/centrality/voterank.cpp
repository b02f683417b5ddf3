// VoteRank: spreaders elected one per round of votes over the store's rows.
#include "algorithms/centrality/closeness.hpp"

namespace vko_algorithms {

namespace {

std::string_view key_of(const Graph& g, std::size_t i) { return g.node_name(i); }
std::string_view key_of(const DiGraph& g, std::size_t i) { return g.node_key(i); }

template <class Store, class Rows>
VoterankResult voterank_impl(const Store& graph, const Rows& rows, std::optional<std::uint64_t> count) {
  const std::size_t n = graph.node_count();
  VoterankResult out;
  out.witness = {"voterank", "O(|V|^2)", 0, 0, 0};
  if (n == 0) return out;
  out.witness.nodes_touched = n;
  const double degree = (2.0 * static_cast<double>(graph.edge_count())) / static_cast<double>(n);
  // f is what one election takes from a neighbour's ability: 4 nodes and 4 edges give average
  // degree 2 and f 0.5.
  const double f = degree > 0.0 ? 1.0 / degree : 0.0;
  const std::uint64_t target = count.value_or(n);
  std::vector<double> ability(n, 1.0), total(n, 0.0);
  std::vector<std::uint8_t> elected(n, 0), touched(n, 0);
  // Lists the nodes voted for in this round, so that choosing and clearing skip the rest.
  std::vector<std::uint32_t> touched_list;
  while (out.elected.size() < target) {
    for (std::size_t u = 0; u < n; ++u) {
      if (elected[u]) continue;
      const auto row = rows[u];
      out.witness.edges_scanned += row.size();
      for (const std::uint32_t j : row) {
        if (elected[j]) continue;
        if (!touched[j]) {
          touched[j] = 1;
          touched_list.push_back(j);
        }
        total[j] += ability[u];
      }
    }
    // No unelected node received a vote, so the result can be shorter than count.
    if (touched_list.empty()) break;
    std::uint32_t best = touched_list.front();
    for (std::size_t k = 1; k < touched_list.size(); ++k) {
      const std::uint32_t w = touched_list[k];
      // Equal totals go to the smaller key, so the winner does not depend on the order of
      // touched_list.
      if (total[w] > total[best] ||
          (!(total[w] < total[best]) && key_of(graph, w) <= key_of(graph, best))) {
        best = w;
      }
    }
    // Votes from nodes whose ability has fallen to 0 still touch their targets, so a round can
    // list nodes yet total nothing.
    if (total[best] <= 0.0) break;
    out.elected.push_back(best);
    elected[best] = 1;
    ability[best] = 0.0;
    for (const std::uint32_t j : rows[best]) {
      if (elected[j]) continue;
      // With f 0.5 a neighbour drops from 1.0 to 0.5 to 0.0 over two elections; the floor keeps
      // its votes from turning negative.
      const double left = ability[j] - f;
      ability[j] = left > 0.0 ? left : 0.0;
    }
    // Both must be reset: a stale touched flag would keep a node off the next round's list.
    for (const std::uint32_t j : touched_list) {
      total[j] = 0.0;
      touched[j] = 0;
    }
    touched_list.clear();
  }
  return out;
}

}  // namespace

VoterankResult voterank(const Graph& graph, std::optional<std::uint64_t> count) {
  return voterank_impl(graph, graph.adjacency(), count);
}

VoterankResult voterank_directed(const DiGraph& graph, std::optional<std::uint64_t> count) {
  return voterank_impl(graph, graph.succ_rows(), count);
}

}  // namespace vko_algorithms
