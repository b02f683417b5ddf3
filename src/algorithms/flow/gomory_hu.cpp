// Gomory-Hu trees by Gusfield's method: n - 1 minimum cuts on one network.
#include "algorithms/flow/flow.hpp"

namespace vko_algorithms {

std::vector<TreeEdge> gomory_hu_edges(std::vector<std::string_view> names, CapacityRowsView rows) {
  const std::size_t n = names.size();
  std::vector<TreeEdge> out;
  // Fewer than two nodes have no tree edge, and for n = 0 the reserve below would wrap around.
  if (n < 2) return out;
  out.reserve(n - 1);
  FlowNetwork net(std::move(names), rows);
  std::vector<std::size_t> parent(n, 0);
  FlowCounters counters;  // not reported
  for (std::size_t j = 1; j < n; ++j) {
    // p is final here and always less than j, because a node's parent is changed only in the
    // rounds of earlier nodes.
    const std::size_t p = parent[j];
    const double value = net.run_fastest(j, p, counters);
    // This reads the residuals left by the flow just computed, so it must come before the next run
    // resets them.
    const auto reaches_p = net.reaching(p, counters);
    out.push_back(TreeEdge{j, p, value});
    for (std::size_t k = j + 1; k < n; ++k)
      if (parent[k] == p && !reaches_p[k]) parent[k] = j;
  }
  return out;
}

std::variant<vko_classes::Graph, vko_runtime::Error> gomory_hu_tree(const vko_classes::Graph& g, CapacityRowsView rows,
                                                                    const vko_runtime::RuntimePolicy& policy) {
  const auto names = store_names(g);
  auto tree = vko_classes::Graph::with_runtime_policy(policy);
  // Every node goes in first and in g's order, which keeps an isolated node in the tree and the
  // store's node order equal to g's.
  for (std::string_view name : names) tree.add_node_with_attrs(name, {});
  for (const TreeEdge& e : gomory_hu_edges(names, rows)) {
    auto added = tree.add_edge_with_attrs(names[e.node], names[e.parent], {{"weight", vko_runtime::RoveVazir(e.weight)}});
    if (!added) return vko_runtime::Error::general(added.error().message());
  }
  return tree;
}

std::variant<vko_classes::Graph, vko_runtime::Error> gomory_hu_tree(const vko_classes::Graph& g,
                                                                    std::string_view capacity) {
  const WeightedRows rows = capacity_rows(g, capacity);
  // The view only borrows from rows, which therefore stays alive in this scope until the tree is
  // built.
  return gomory_hu_tree(g, capacity_view(rows), g.runtime_policy());
}

}  // namespace vko_algorithms
