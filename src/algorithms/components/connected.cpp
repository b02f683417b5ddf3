// Connected components of Graph stores and MultiGraph integer rows, and weak
// components of DiGraph stores and MultiDiGraph compressed rows.
//
// One breadth-first component search serves every breadth-first form: it is
// generic over the queue and over how a node's neighbours are walked (one row,
// or successor then predecessor rows). The component of one Graph node comes
// from the family's marking stack search (discovery order); the DiGraph weak
// components report pop order and keep a stack search of their own.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "algorithms/components/component_rows.hpp"
#include "algorithms/components/components.hpp"

namespace vko_algorithms {
namespace {

using components_detail::kEnterAny;
using components_detail::nested;
using components_detail::stack_search;

// Visited marks. Not a character type, so that writing a mark does not make
// the compiler reload the counters and queue ends from memory.
enum class Mark : std::uint8_t { no, yes };
using Marks = std::vector<Mark>;

struct ScanCounters {
  std::uint64_t nodes_touched = 0;
  std::uint64_t edges_scanned = 0;
  std::uint64_t queue_peak = 0;
};

// Breadth-first search of the component of `start` (marked here). `each(u, f)`
// calls f(v) for every row entry of u in order and returns the number of
// entries; `on_reach(v, u)` sees every newly marked node. Stops draining the
// queue after a row once `counters.nodes_touched` reaches n.
template <class Queue, class Each, class OnReach>
void bfs_component(std::uint32_t start, std::size_t n, Marks& marked,
                   Queue& queue, ScanCounters& counters, Each& each, OnReach& on_reach) {
  queue.clear();
  queue.push(start);
  marked[start] = Mark::yes;
  ++counters.nodes_touched;
  counters.queue_peak = std::max<std::uint64_t>(counters.queue_peak, queue.size());
  while (!queue.empty()) {
    const std::uint32_t u = queue.pop();
    counters.edges_scanned += each(u, [&](std::uint64_t v) {
      if (v >= n || marked[v] == Mark::yes) return;
      marked[v] = Mark::yes;
      queue.push(static_cast<std::uint32_t>(v));
      on_reach(static_cast<std::uint32_t>(v), u);
      ++counters.nodes_touched;
      counters.queue_peak = std::max<std::uint64_t>(counters.queue_peak, queue.size());
    });
    if (counters.nodes_touched == n) break;
  }
}

// Every component, roots in index order: on_root(i) opens a component.
template <class Queue, class Each, class OnRoot, class OnReach>
ScanCounters bfs_all_components(std::size_t n, Each each, OnRoot on_root, OnReach on_reach) {
  ScanCounters counters;
  Marks marked(n, Mark::no);
  Queue queue(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (marked[i] == Mark::yes) continue;
    on_root(static_cast<std::uint32_t>(i));
    bfs_component(static_cast<std::uint32_t>(i), n, marked, queue, counters, each, on_reach);
  }
  return counters;
}

// Walks one row of a row accessor.
template <class Rows>
auto row_walker(Rows rows) {
  return [rows](std::uint32_t u, auto&& f) -> std::size_t {
    const auto row = rows(u);
    for (const auto v : row) f(v);
    return row.size();
  };
}

// Successor entries, then predecessor entries.
inline auto weak_walker(const DiCsr& csr) {
  return [&csr](std::uint32_t u, auto&& f) -> std::size_t {
    const auto succ = csr.successors(u);
    const auto pred = csr.predecessors(u);
    for (const auto v : succ) f(v);
    for (const auto v : pred) f(v);
    return succ.size() + pred.size();
  };
}

// Rows of a compressed adjacency.
struct ViewRows {
  RowView view;
  std::span<const std::uint32_t> operator()(std::size_t i) const noexcept {
    return i < view.node_count() ? view.row(i) : std::span<const std::uint32_t>{};
  }
};

// The component search of a Graph over `rows` (its adjacency, nested or
// compressed): on_root(i) opens a component, on_reach(v) adds to it. Records
// the decisions and publishes the connected_components witness.
template <class Queue, class Rows, class OnRoot, class OnReach>
ScanCounters graph_component_walk(const Graph& g, Rows rows, OnRoot on_root, OnReach on_reach) {
  const std::size_t n = g.node_count();
  const auto& vals = g.node_map().values_container();
  auto name = [&vals](std::uint32_t i) { return std::string_view(vals[i].first); };
  auto sink = vko_cgse::WitnessSink::open_if_collecting(vko_cgse::TieBreakPolicy::Kind::lex_min);
  const ScanCounters c = bfs_all_components<Queue>(
      n, row_walker(rows),
      [&](std::uint32_t i) {
        on_root(i);
        if (sink) sink->record_decision(name(i), "component_root");
      },
      [&](std::uint32_t v, std::uint32_t u) {
        on_reach(v);
        if (sink) sink->record_decision(name(v), name(u));
      });
  cgse_publish(vko_cgse::ReferenceAlgorithm::connected_components, n, g.edge_count(), sink);
  return c;
}

// The components of that search, each node reported as label(index).
template <class Queue, class Rows, class Label>
auto graph_component_search_as(const Graph& g, Rows rows, Label label) {
  std::vector<std::vector<decltype(label(std::uint32_t{0}))>> components;
  const ScanCounters c = graph_component_walk<Queue>(
      g, rows, [&](std::uint32_t i) { components.push_back({label(i)}); },
      [&](std::uint32_t v) { components.back().push_back(label(v)); });
  return std::make_pair(std::move(components), c);
}

template <class Queue>
ComponentSearch graph_component_search(const Graph& g) {
  const auto& vals = g.node_map().values_container();
  auto [components, c] = graph_component_search_as<Queue>(
      g, nested(g.adjacency()), [&vals](std::uint32_t i) { return std::string_view(vals[i].first); });
  ComponentSearch out;
  out.components = std::move(components);
  out.nodes_touched = c.nodes_touched;
  out.edges_scanned = c.edges_scanned;
  out.queue_peak = c.queue_peak;
  return out;
}

ComplexityWitness linear_witness(const char* algorithm, const ComponentSearch& s) {
  return ComplexityWitness{algorithm, kLinearClaim, s.nodes_touched, s.edges_scanned,
                           s.queue_peak};
}

std::vector<NameList> owned(const std::vector<BorrowedNames>& components) {
  std::vector<NameList> out;
  out.reserve(components.size());
  for (const BorrowedNames& c : components) out.emplace_back(c.begin(), c.end());
  return out;
}

// Components of borrowed names over any row walk (no witness).
template <class Each>
std::vector<BorrowedNames> named_components(std::size_t n, std::span<const std::string_view> names,
                                            Each each) {
  std::vector<BorrowedNames> out;
  bfs_all_components<RingQueue>(
      n, each, [&](std::uint32_t i) { out.push_back({names[i]}); },
      [&](std::uint32_t v, std::uint32_t) { out.back().push_back(names[v]); });
  return out;
}

template <class Each>
std::uint64_t count_components(std::size_t n, Each each) {
  std::uint64_t count = 0;
  bfs_all_components<RingQueue>(
      n, each, [&](std::uint32_t) { ++count; }, [](std::uint32_t, std::uint32_t) {});
  return count;
}

// Nodes reached from position 0 by a breadth-first search (stops once all n are).
template <class Each>
std::uint64_t reached_from_first(std::size_t n, Each each) {
  if (n == 0) return 0;
  ScanCounters c;
  Marks marked(n, Mark::no);
  RingQueue queue(n);
  auto ignore = [](std::uint32_t, std::uint32_t) {};
  bfs_component(0, n, marked, queue, c, each, ignore);
  return c.nodes_touched;
}

// Stack search of the DiGraph weak components: from `start`, pop a node,
// report it, push its unmarked successors then predecessors (marking them).
template <class OnPop>
void weak_stack_search(const DiGraph& g, std::uint32_t start, Marks& marked,
                       std::vector<std::uint32_t>& stack, OnPop&& on_pop) {
  const std::size_t n = marked.size();
  const auto succ = nested(g.succ_rows());
  const auto pred = nested(g.pred_rows());
  marked[start] = Mark::yes;
  stack.push_back(start);
  while (!stack.empty()) {
    const std::uint32_t u = stack.back();
    stack.pop_back();
    on_pop(u);
    for (const auto& row : {succ(u), pred(u)}) {
      for (const std::uint32_t v : row) {
        if (v >= n || marked[v] == Mark::yes) continue;
        marked[v] = Mark::yes;
        stack.push_back(v);
      }
    }
  }
}

template <class OnRoot, class OnPop>
void weak_stack_all(const DiGraph& g, OnRoot&& on_root, OnPop&& on_pop) {
  const std::size_t n = g.node_count();
  Marks marked(n, Mark::no);
  std::vector<std::uint32_t> stack;
  for (std::size_t i = 0; i < n; ++i) {
    if (marked[i] == Mark::yes) continue;
    on_root();
    weak_stack_search(g, static_cast<std::uint32_t>(i), marked, stack, on_pop);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Graph

ComponentSearch connected_components_borrowed_with_queue(const Graph& g) {
  return graph_component_search<VecHeadQueue>(g);
}

namespace {

// The breadth-first search of graph_component_walk with `order` as its queue:
// a component's nodes are the queue's entries from its root on, so nothing is
// copied out. `kRecorded` files the decisions into `sink`.
template <bool kRecorded>
void component_runs_walk(const Graph& g, RowView rows, ComponentRuns& out, vko_cgse::WitnessSink* sink) {
  const std::size_t n = out.order.size();
  const auto& vals = g.node_map().values_container();
  [[maybe_unused]] auto name = [&vals](std::uint32_t i) { return std::string_view(vals[i].first); };
  const std::size_t row_count = rows.node_count();
  const std::uint64_t* offsets = rows.offsets.data();
  const std::uint32_t* targets = rows.targets.data();
  std::uint32_t* order = out.order.data();
  Marks marked(n, Mark::no);
  Mark* mark = marked.data();
  std::size_t tail = 0;
  for (std::size_t root = 0; root < n && tail < n; ++root) {
    if (mark[root] == Mark::yes) continue;
    out.starts.push_back(static_cast<std::uint32_t>(tail));
    if constexpr (kRecorded) sink->record_decision(name(static_cast<std::uint32_t>(root)), "component_root");
    mark[root] = Mark::yes;
    order[tail++] = static_cast<std::uint32_t>(root);
    for (std::size_t head = tail - 1; head < tail && tail < n; ++head) {
      // The queue names the rows read next: their offsets are fetched
      // sixteen entries ahead, their targets eight.
      if (head + 16 < tail && order[head + 16] < row_count) __builtin_prefetch(offsets + order[head + 16]);
      if (head + 8 < tail && order[head + 8] < row_count) __builtin_prefetch(targets + offsets[order[head + 8]]);
      const std::uint32_t u = order[head];
      if (u >= row_count) continue;
      const std::uint32_t* v = targets + offsets[u];
      const std::uint32_t* const end = targets + offsets[u + 1];
      for (; v != end; ++v) {
        const std::uint32_t w = *v;
        if (w >= n || mark[w] == Mark::yes) continue;
        mark[w] = Mark::yes;
        order[tail++] = w;
        if constexpr (kRecorded) sink->record_decision(name(w), name(u));
      }
    }
  }
  out.starts.push_back(static_cast<std::uint32_t>(n));
}

}  // namespace

ComponentRuns connected_component_runs(const Graph& g, RowView rows) {
  const std::size_t n = g.node_count();
  auto sink = vko_cgse::WitnessSink::open_if_collecting(vko_cgse::TieBreakPolicy::Kind::lex_min);
  ComponentRuns out;
  out.order.resize(n);
  if (sink)
    component_runs_walk<true>(g, rows, out, &*sink);
  else
    component_runs_walk<false>(g, rows, out, nullptr);
  cgse_publish(vko_cgse::ReferenceAlgorithm::connected_components, n, g.edge_count(), sink);
  return out;
}

NumberConnectedComponentsResult number_connected_components(const Graph& g, RowView rows) {
  std::uint64_t count = 0;
  const ScanCounters c = graph_component_walk<VecHeadQueue>(
      g, ViewRows{rows}, [&](std::uint32_t) { ++count; }, [](std::uint32_t) {});
  return {count, ComplexityWitness{"bfs_number_connected_components", kLinearClaim,
                                               c.nodes_touched, c.edges_scanned, c.queue_peak}};
}

ConnectedComponentsResult connected_components_arm(const Graph& g, bool vec_head_queue) {
  const ComponentSearch s = vec_head_queue ? graph_component_search<VecHeadQueue>(g)
                                           : graph_component_search<RingQueue>(g);
  return {owned(s.components), linear_witness("bfs_connected_components", s)};
}

NumberConnectedComponentsResult number_connected_components(const Graph& g) {
  const ComponentSearch s = graph_component_search<VecHeadQueue>(g);
  return {s.components.size(), linear_witness("bfs_number_connected_components", s)};
}

NameList node_connected_component(const Graph& g, std::string_view name) {
  const auto start = g.node_index(name);
  if (!start) return {};
  const std::size_t n = g.node_count();
  std::vector<std::uint8_t> marked(n, 0);
  std::vector<std::uint32_t> found;
  // Stops as soon as every node is found.
  stack_search(static_cast<std::uint32_t>(*start), nested(g.adjacency()), marked, kEnterAny,
               [&](std::uint32_t v) {
                 found.push_back(v);
                 return found.size() < n;
               });
  NameList out;
  out.reserve(found.size());
  for (const std::uint32_t i : found) out.emplace_back(g.node_name(i));
  return out;
}

namespace {

template <class Rows>
IsConnectedResult is_connected_over(std::size_t n, Rows rows) {
  IsConnectedResult out{false, ComplexityWitness{"bfs_is_connected", kLinearClaim}};
  if (n == 0) return out;
  Marks marked(n, Mark::no);
  VecHeadQueue queue(n);
  std::uint64_t reached = 1;
  std::uint64_t scanned = 0;
  std::uint64_t peak = 0;
  marked[0] = Mark::yes;
  queue.push(0);
  while (!queue.empty()) {
    const std::uint32_t u = queue.pop();
    bool done = false;
    for (const std::uint32_t v : rows(u)) {
      ++scanned;
      if (v >= n || marked[v] == Mark::yes) continue;
      marked[v] = Mark::yes;
      queue.push(v);
      if (++reached == n) {
        done = true;
        break;
      }
    }
    // The search ends at the entry that reaches the last node, even in the
    // middle of a row; the peak is taken after every row walked to its end.
    if (done) break;
    peak = std::max<std::uint64_t>(peak, queue.size());
  }
  out.connected = reached == n;
  out.witness.nodes_touched = reached;
  out.witness.edges_scanned = scanned;
  out.witness.queue_peak = peak;
  return out;
}

}  // namespace

IsConnectedResult is_connected(const Graph& g) { return is_connected_over(g.node_count(), nested(g.adjacency())); }

IsConnectedResult is_connected(const Graph& g, RowView rows) {
  return is_connected_over(g.node_count(), ViewRows{rows});
}

// ---------------------------------------------------------------------------
// MultiGraph integer rows

std::vector<BorrowedNames> multigraph_connected_components_borrowed(
    std::span<const std::string_view> names, const IntAdjRows& rows) {
  return named_components(std::min(rows.size(), names.size()), names, row_walker(nested(rows)));
}

std::uint64_t multigraph_number_connected_components(const IntAdjRows& rows) {
  return count_components(rows.size(), row_walker(nested(rows)));
}

BorrowedNames multigraph_node_connected_component(std::size_t start,
                                                  std::span<const std::string_view> names,
                                                  const IntAdjRows& rows) {
  const std::size_t n = std::min(rows.size(), names.size());
  if (start >= n) return {};
  BorrowedNames out{names[start]};
  ScanCounters c;
  Marks marked(n, Mark::no);
  RingQueue queue(n);
  auto each = row_walker(nested(rows));
  auto on_reach = [&](std::uint32_t v, std::uint32_t) { out.push_back(names[v]); };
  bfs_component(static_cast<std::uint32_t>(start), n, marked, queue, c, each, on_reach);
  return out;
}

bool multigraph_is_connected(const IntAdjRows& rows) {
  return !rows.empty() && reached_from_first(rows.size(), row_walker(nested(rows))) == rows.size();
}

// ---------------------------------------------------------------------------
// Weak components

bool is_weakly_connected(const DiGraph& g) {
  const std::size_t n = g.node_count();
  if (n == 0) return false;
  Marks marked(n, Mark::no);
  std::vector<std::uint32_t> stack;
  std::size_t reached = 0;
  weak_stack_search(g, 0, marked, stack, [&](std::uint32_t) { ++reached; });
  return reached == n;
}

std::vector<NameList> weakly_connected_components(const DiGraph& g) {
  std::vector<NameList> out;
  weak_stack_all(
      g, [&] { out.emplace_back(); },
      [&](std::uint32_t u) { out.back().emplace_back(g.node_key(u)); });
  return out;
}

std::uint64_t number_weakly_connected_components(const DiGraph& g) {
  std::uint64_t count = 0;
  weak_stack_all(g, [&] { ++count; }, [](std::uint32_t) {});
  return count;
}

bool multidigraph_is_weakly_connected(const DiCsr& csr) {
  const std::size_t n = csr.node_count();
  return n != 0 && reached_from_first(n, weak_walker(csr)) == n;
}

std::vector<BorrowedNames> multidigraph_weakly_connected_components(
    std::span<const std::string_view> names, const DiCsr& csr) {
  return named_components(std::min(csr.node_count(), names.size()), names, weak_walker(csr));
}

std::uint64_t multidigraph_number_weakly_connected_components(const DiCsr& csr) {
  return count_components(csr.node_count(), weak_walker(csr));
}

}  // namespace vko_algorithms
