// Internal to the DAG family: the depth-first topological order over any row
// view, the stamp-array breadth-first search, and the memory budget of the
// enumerations.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "algorithms/components/component_rows.hpp"
#include "algorithms/dag/dag.hpp"
#include "algorithms/shortest_paths/weight_rows.hpp"  // digraph_rows

namespace vko_algorithms::dag_detail {

using components_detail::CsrRows;
using components_detail::nested;
using components_detail::NestedRows;

inline constexpr std::uint32_t kNone = static_cast<std::uint32_t>(-1);

// The successor (or predecessor) rows of a DiGraph's cached compressed rows,
// held for as long as the view lives. The rows are built once per store
// revision and shared by every kernel reading that revision.
struct DigraphRows {
  std::shared_ptr<const DiCsr> csr;
  explicit DigraphRows(const DiGraph& g) : csr(digraph_rows(g)) {}
  CsrRows succ() const noexcept { return CsrRows{csr.get(), false}; }
  CsrRows pred() const noexcept { return CsrRows{csr.get(), true}; }
};

// Key of node i of a MultiDiGraph (borrowed).
inline std::string_view multidigraph_key(const MultiDiGraph& g, std::size_t i) {
  return g.nodes().values_container()[i].first;
}

// Depth-first reverse postorder over `rows` (n nodes; entries not below n are
// skipped): roots in index order, the first successor in row order explored
// first. A node is expanded once: it turns grey, and a grey successor in its
// row (a cycle, a self-loop included) ends the search at once, before any
// successor is explored. `key(i)` names node i for the witness decisions.
// Counts expanded nodes and their row lengths; none on a cycle. With a sink it
// records (key, "postorder") per finished node; publishing is the caller's.
//
// Each stack frame keeps its place in the row, so an edge costs one colour
// test instead of a stack entry; the order equals that of a search pushing
// every white successor last to first and passing over finished duplicates.
struct DfsOrder {
  std::vector<std::uint32_t> order;
  std::uint64_t nodes_touched = 0;
  std::uint64_t edges_scanned = 0;
};

template <class Rows, class Key>
std::optional<DfsOrder> dfs_topological_order(std::size_t n, Rows rows, Key key,
                                              vko_cgse::WitnessSink* sink) {
  DfsOrder out;
  out.order.reserve(n);
  std::vector<std::uint8_t> colour(n, 0);  // 0 unvisited, 1 on the path, 2 finished
  struct Frame {
    std::uint32_t node;
    std::size_t next;  // position in the node's row
  };
  std::vector<Frame> stack;
  // Turns v grey and opens its frame; false when its row holds a grey node.
  const auto expand = [&](std::uint32_t v) {
    colour[v] = 1;
    const auto row = rows(v);
    ++out.nodes_touched;
    out.edges_scanned += row.size();
    for (const auto s : row) {
      if (s < n && colour[s] == 1) return false;
    }
    stack.push_back({v, 0});
    return true;
  };
  for (std::size_t r = 0; r < n; ++r) {
    if (colour[r] != 0) continue;
    if (!expand(static_cast<std::uint32_t>(r))) return std::nullopt;
    while (!stack.empty()) {
      Frame& top = stack.back();
      const auto row = rows(top.node);
      std::uint32_t white = kNone;
      while (top.next < row.size()) {
        const auto s = row[top.next++];
        if (s < n && colour[s] == 0) {
          white = static_cast<std::uint32_t>(s);
          break;
        }
      }
      if (white != kNone) {
        if (!expand(white)) return std::nullopt;
        continue;
      }
      const std::uint32_t v = top.node;
      colour[v] = 2;
      if (sink != nullptr) sink->record_decision(key(v), "postorder");
      out.order.push_back(v);
      stack.pop_back();
    }
  }
  std::reverse(out.order.begin(), out.order.end());
  return out;
}

// The depth-first order of a DiGraph's successor rows, publishing the
// topological_sort witness (also on a cycle).
std::optional<DfsOrder> digraph_dfs_order(const DiGraph& g);
// The same over compressed rows of a MultiDiGraph (m = distinct pairs).
std::optional<DfsOrder> multidigraph_dfs_order(const MultiDiGraph& g, const DiCsr& csr);

// Breadth-first search with a stamp per node: a node is marked for the
// current round when it holds the round's stamp, so starting a round costs
// nothing and the marks of earlier rounds go stale by themselves. The queue
// of a round keeps every node pushed in it, in push order (the round's
// reached list).
class StampSearch {
 public:
  explicit StampSearch(std::size_t n) : stamp_(n, 0) { queue_.reserve(n); }

  // Starts a round with `stamp` (never 0, unique per round).
  void start_round(std::uint32_t stamp) noexcept {
    current_ = stamp;
    queue_.clear();
    head_ = 0;
  }
  bool marked(std::uint32_t v) const noexcept { return stamp_[v] == current_; }
  void mark(std::uint32_t v) noexcept { stamp_[v] = current_; }
  // Queues v without marking it.
  void push(std::uint32_t v) { queue_.push_back(v); }
  // Marks and queues v unless already marked; true when it was new.
  bool visit(std::uint32_t v) {
    if (marked(v)) return false;
    mark(v);
    queue_.push_back(v);
    return true;
  }
  // Takes nodes from the queue front until it is empty, visiting every row
  // entry y (entries not below n passed over) of each taken node x that
  // `admit` lets in, and reporting it as on_entry(x, y, fresh), fresh when y
  // was not yet marked.
  template <class Rows, class Admit, class OnEntry>
  void drain(Rows rows, Admit&& admit, OnEntry&& on_entry) {
    const std::size_t n = stamp_.size();
    while (head_ < queue_.size()) {
      const std::uint32_t x = queue_[head_++];
      for (const auto y : rows(x)) {
        if (y >= n) continue;
        const std::uint32_t v = static_cast<std::uint32_t>(y);
        if (admit(v)) on_entry(x, v, visit(v));
      }
    }
  }
  template <class Rows, class OnEntry>
  void drain(Rows rows, OnEntry&& on_entry) {
    drain(rows, [](std::uint32_t) { return true; }, on_entry);
  }
  // Every node queued this round, in order.
  const std::vector<std::uint32_t>& reached() const noexcept { return queue_; }

 private:
  std::vector<std::uint32_t> stamp_;
  std::vector<std::uint32_t> queue_;
  std::size_t head_ = 0;
  std::uint32_t current_ = 0;
};

// The bytes an enumeration may still hold: charge() throws std::bad_alloc
// once the total charged exceeds the limit, so an exploding result stops
// while the process still has memory to unwind with.
class ResultBudget {
 public:
  explicit ResultBudget(EnumerationLimit limit);
  void charge(std::size_t bytes) {
    if (bytes > left_) throw std::bad_alloc();
    left_ -= bytes;
  }

 private:
  std::size_t left_;
};

// Bytes a list of names of these lengths holds (strings past their inline
// buffer counted with their text).
std::size_t names_bytes(std::size_t count, std::size_t text_bytes);

}  // namespace vko_algorithms::dag_detail
