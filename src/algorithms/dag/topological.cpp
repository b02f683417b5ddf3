// Topological orders: the depth-first order of a DiGraph, the generation-wise
// Kahn order of a MultiDiGraph, the acyclicity test, the lexicographic order
// and the generations.
#include <functional>
#include <queue>
#include <utility>

#include "algorithms/dag/dag_detail.hpp"

namespace vko_algorithms {

using namespace dag_detail;

namespace dag_detail {

std::optional<DfsOrder> digraph_dfs_order(const DiGraph& g) {
  auto sink =
      vko_cgse::WitnessSink::open_if_collecting(vko_cgse::TieBreakPolicy::Kind::insertion_order);
  const DigraphRows rows(g);
  // The sink is passed as a null pointer when no witness is being collected.
  auto order = dfs_topological_order(
      g.node_count(), rows.succ(), [&g](std::size_t i) { return g.node_key(i); },
      sink ? &*sink : nullptr);
  // Publishing comes before the return and does not look at `order`, so it also happens when no
  // topological order was found.
  cgse_publish(vko_cgse::ReferenceAlgorithm::topological_sort, g.node_count(), g.edge_count(),
               sink);
  return order;
}

std::optional<DfsOrder> multidigraph_dfs_order(const MultiDiGraph& g, const DiCsr& csr) {
  auto sink =
      vko_cgse::WitnessSink::open_if_collecting(vko_cgse::TieBreakPolicy::Kind::insertion_order);
  // Rows come from `csr` and key text from `g`, so index i has to name the same node in both.
  auto order = dfs_topological_order(
      csr.node_count(), CsrRows{&csr, false},
      [&g](std::size_t i) { return multidigraph_key(g, i); }, sink ? &*sink : nullptr);
  cgse_publish(vko_cgse::ReferenceAlgorithm::topological_sort, csr.node_count(),
               csr.edge_count(), sink);
  return order;
}

}  // namespace dag_detail

namespace {

// In-degrees as the lengths of the predecessor rows.
template <class Rows>
std::vector<std::uint32_t> row_lengths(std::size_t n, Rows pred) {
  std::vector<std::uint32_t> out(n);
  // A repeated entry counts each time it occurs. The successor rows must repeat it equally often,
  // since the Kahn loops subtract one per successor entry and release a node only at exactly zero.
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint32_t>(pred(i).size());
  return out;
}

// First-in first-out Kahn count: whether every node is processed.
template <class Rows>
bool kahn_processes_all(std::size_t n, Rows succ, std::vector<std::uint32_t> indegree) {
  if (n == 0) return true;
  std::vector<std::uint32_t> queue;
  queue.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (indegree[i] == 0) queue.push_back(static_cast<std::uint32_t>(i));
  }
  // When every node has a predecessor, following predecessors must eventually repeat a node, so a
  // cycle exists and no scan is needed.
  if (queue.empty()) return false;
  // The bound is read again on each pass because the loop body appends to the queue. A node enters
  // it once, when its count first reaches zero.
  for (std::size_t head = 0; head < queue.size(); ++head) {
    for (const auto s : succ(queue[head])) {
      // The range test comes first so that an entry outside the node range never indexes the
      // counts.
      if (s < n && --indegree[s] == 0) queue.push_back(s);
    }
  }
  // Nodes on a cycle, or behind one, never reach zero. With edges a-b, b-c and c-b only a is
  // queued, and 1 of 3 gives false.
  return queue.size() == n;
}

}  // namespace

std::optional<std::vector<vko_classes::NodeIndex>> topological_sort_indices(const DiGraph& g) {
  const auto order = digraph_dfs_order(g);
  if (!order) return std::nullopt;
  return std::vector<vko_classes::NodeIndex>(order->order.begin(), order->order.end());
}

std::optional<TopologicalSortResult> topological_sort(const DiGraph& g) {
  auto order = digraph_dfs_order(g);
  if (!order) return std::nullopt;
  TopologicalSortResult out;
  out.order.reserve(order->order.size());
  for (const std::uint32_t i : order->order) out.order.emplace_back(g.node_key(i));
  out.witness = ComplexityWitness{"dfs_topological_sort", kLinearClaim, order->nodes_touched,
                                  order->edges_scanned, 0};
  return out;
}

std::optional<BorrowedNames> multidigraph_topological_sort(const MultiDiGraph& g,
                                                              const DiCsr& csr) {
  const std::size_t n = csr.node_count();
  // The true flag selects predecessor rows, whose lengths are the in-degrees; the loop below then
  // uses up these counts.
  std::vector<std::uint32_t> indegree = row_lengths(n, CsrRows{&csr, true});
  // One queue holds every generation back to back: a generation is the
  // stretch pushed while the previous one was processed, so the output is
  // the queue itself.
  std::vector<std::uint32_t> queue;
  queue.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (indegree[i] == 0) queue.push_back(static_cast<std::uint32_t>(i));
  }
  for (std::size_t head = 0; head < queue.size(); ++head) {
    // For nodes a, b, c, d with edges a-c, a-d and b-c, the queue starts as a, b. Processing a
    // lowers c to 1 and releases d, then b releases c, so the order is a, b, d, c.
    for (const std::uint32_t s : csr.successors(queue[head])) {
      if (s < n && --indegree[s] == 0) queue.push_back(s);
    }
  }
  if (queue.size() != n) return std::nullopt;
  BorrowedNames out;
  out.reserve(n);
  for (const std::uint32_t i : queue) out.push_back(multidigraph_key(g, i));
  return out;
}

bool is_directed_acyclic_graph(const DiGraph& g) {
  // The in-degrees are the predecessor-row lengths of the compressed rows.
  return multidigraph_is_directed_acyclic_graph(*DigraphRows(g).csr);
}

bool multidigraph_is_directed_acyclic_graph(const DiCsr& csr) {
  const std::size_t n = csr.node_count();
  // The counts are handed over by value, so the scan can decrement them without touching anything
  // of the caller's.
  return kahn_processes_all(n, CsrRows{&csr, false}, row_lengths(n, CsrRows{&csr, true}));
}

std::optional<NameList> lexicographic_topological_sort(const DiGraph& g) {
  const std::size_t n = g.node_count();
  const DigraphRows rows(g);
  const auto succ = rows.succ();
  std::vector<std::uint32_t> indegree = row_lengths(n, rows.pred());
  using Entry = std::pair<std::string_view, std::uint32_t>;
  // std::greater turns the queue into a min-heap, so the smallest key comes out first; the index
  // would decide only between equal keys.
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> ready;
  for (std::size_t i = 0; i < n; ++i) {
    if (indegree[i] == 0) ready.emplace(g.node_key(i), static_cast<std::uint32_t>(i));
  }
  NameList out;
  out.reserve(n);
  while (!ready.empty()) {
    // The entry is copied rather than bound by reference, because pop() destroys the top element
    // while key and v are still needed.
    const auto [key, v] = ready.top();
    ready.pop();
    out.emplace_back(key);
    for (const auto s : succ(v)) {
      // A released node competes at once with those already waiting. With an edge b-a and a
      // separate node c, b comes out first, then a overtakes c, giving b, a, c.
      if (s < n && --indegree[s] == 0) ready.emplace(g.node_key(s), s);
    }
  }
  // Nodes held back by a cycle never become ready, so a short output means no complete order
  // exists.
  if (out.size() != n) return std::nullopt;
  return out;
}

std::optional<TopologicalGenerationsResult> topological_generations(const DiGraph& g) {
  const std::size_t n = g.node_count();
  auto sink =
      vko_cgse::WitnessSink::open_if_collecting(vko_cgse::TieBreakPolicy::Kind::insertion_order);
  const DigraphRows rows(g);
  const auto succ = rows.succ();
  std::vector<std::uint32_t> indegree = row_lengths(n, rows.pred());
  TopologicalGenerationsResult out;
  out.witness = ComplexityWitness{"kahn_topological_generations", kLinearClaim, n, 0, 0};
  std::vector<std::pair<std::uint32_t, std::uint32_t>> current;  // (node, parent or kNone)
  std::vector<std::pair<std::uint32_t, std::uint32_t>> next;
  for (std::size_t i = 0; i < n; ++i) {
    if (indegree[i] == 0) current.emplace_back(static_cast<std::uint32_t>(i), kNone);
  }
  std::size_t processed = 0;
  while (!current.empty()) {
    next.clear();
    std::vector<GenerationEntry> generation;
    generation.reserve(current.size());
    for (const auto& [v, parent] : current) {
      if (sink) sink->record_decision(g.node_key(v), "processed");
      ++processed;
      const auto row = succ(v);
      out.witness.edges_scanned += row.size();
      for (const auto s : row) {
        // The recorded parent is the predecessor whose entry brought the count to zero, that is,
        // the last one processed. If a and b both point to c and are handled in that order, c gets
        // b as its parent.
        if (s < n && --indegree[s] == 0) next.emplace_back(s, v);
      }
      // The names are copied into owned strings here, and roots, marked by kNone, get no parent.
      generation.push_back(GenerationEntry{
          std::string(g.node_key(v)),
          parent == kNone ? std::nullopt : std::optional<std::string>(g.node_key(parent))});
    }
    out.generations.push_back(std::move(generation));
    current.swap(next);
  }
  // The witness is published before the cycle check, so a run that ends without a result is filed
  // too.
  cgse_publish(vko_cgse::ReferenceAlgorithm::topological_sort, n, g.edge_count(), sink);
  // Generations found before a cycle blocked progress are dropped; the caller gets either all
  // nodes or nothing.
  if (processed != n) return std::nullopt;
  return out;
}

}  // namespace vko_algorithms
