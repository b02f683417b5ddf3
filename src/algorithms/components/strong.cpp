// Strong components: the family's one Tarjan search (sorted components,
// counts, attracting components, and the labels the condensation and flow
// hierarchy read), Kosaraju's two passes, the reference-ordered search with
// its reach shortcut, and the reach tests themselves.
#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "algorithms/components/component_rows.hpp"
#include "algorithms/components/components.hpp"

namespace vko_algorithms {
namespace components_detail {
namespace {

// Tarjan's search over `succ` (a row accessor). `on_tree(w, v)` sees every
// tree edge v -> w just before w is visited.
//
// One array tells a node's state: kUnset (not reached), kClosed (its
// component is done) or its discovery index (it is on the component stack),
// so a successor costs one random read.
template <class Rows, class OnTree>
SccLabels tarjan(std::size_t n, Rows succ, OnTree&& on_tree) {
  constexpr std::uint32_t kClosed = kUnset - 1;  // indices stay below n <= 2^32 - 2
  struct Frame {
    const std::uint32_t* next;  // the rest of the node's row
    const std::uint32_t* end;
    std::uint32_t node;
  };
  SccLabels out;
  out.label.assign(n, kUnset);
  std::vector<std::uint32_t> index(n, kUnset);
  std::vector<std::uint32_t> low(n, 0);
  std::vector<std::uint32_t> comp_stack;
  std::vector<Frame> frames;
  std::uint32_t counter = 0;
  auto visit = [&](std::uint32_t v) {
    index[v] = low[v] = counter++;
    comp_stack.push_back(v);
    const auto row = succ(v);
    frames.push_back(Frame{row.data(), row.data() + row.size(), v});
  };
  for (std::size_t root = 0; root < n; ++root) {
    if (index[root] != kUnset) continue;
    visit(static_cast<std::uint32_t>(root));
    while (!frames.empty()) {
      Frame& top = frames.back();
      const std::uint32_t v = top.node;
      std::uint32_t low_v = low[v];
      std::uint32_t child = kUnset;
      while (top.next != top.end) {
        const std::uint32_t w = *top.next++;
        if (w >= n) continue;
        const std::uint32_t iw = index[w];
        if (iw == kUnset) {
          child = w;
          break;
        }
        if (iw != kClosed) low_v = std::min(low_v, iw);  // w is still on the component stack
      }
      low[v] = low_v;
      if (child != kUnset) {
        on_tree(child, v);
        visit(child);  // invalidates `top`
        continue;
      }
      frames.pop_back();
      if (low_v == index[v]) {
        const auto label = static_cast<std::uint32_t>(out.count++);
        std::uint32_t x;
        do {
          x = comp_stack.back();
          comp_stack.pop_back();
          index[x] = kClosed;
          out.label[x] = label;
        } while (x != v);
      }
      if (!frames.empty()) {
        const std::uint32_t u = frames.back().node;
        low[u] = std::min(low[u], low_v);
      }
    }
  }
  return out;
}

// Whether node 0 reaches every one of the first n nodes along `rows`.
template <class Rows>
bool reaches_every(std::size_t n, Rows rows) {
  if (n == 0) return false;
  std::vector<std::uint8_t> marked(n, 0);
  std::size_t count = 0;
  stack_search(0, rows, marked, kEnterAny, [&](std::uint32_t) {
    ++count;
    return true;
  });
  return count == n;
}

// The reference-ordered search: preorder numbers, a search stack that holds
// the path being explored (each node resuming its row where it left off),
// and a stack of completed nodes waiting for their component's root.
//
// A node's lowlink is its preorder number lowered, over its row, by each
// successor not yet in a finished component: by that successor's lowlink
// when it was numbered later (a descendant, finished by then), else by its
// number. Both are settled when the row entry is read (a later-numbered
// successor that is numbered already has finished, and a node not yet in a
// component stays out of one until the reader has finished), so each row is
// read once, a tree child folding its lowlink in as it finishes.
//
// When the search closes one component holding every node, that component
// is listed in node order instead (the graph is strongly connected).
template <class Rows>
std::vector<PositionList> reference_order_search(std::size_t n, Rows succ) {
  std::vector<PositionList> out;
  if (n == 0) return out;
  constexpr std::uint32_t kDone = kUnset;  // in a finished component; numbers stay below
  struct Mark {
    std::uint32_t pre;  // 0: not numbered yet
    std::uint32_t low;
  };
  struct Step {
    const std::uint32_t* next;  // the rest of the node's row
    const std::uint32_t* end;
    std::uint32_t node;
  };
  std::vector<Mark> mark(n, Mark{0, 0});
  std::vector<Step> path;
  std::vector<std::uint32_t> completed;
  std::uint32_t counter = 0;
  auto enter = [&](std::uint32_t v) {
    ++counter;
    mark[v] = Mark{counter, counter};
    const auto row = succ(v);
    path.push_back(Step{row.data(), row.data() + row.size(), v});
  };
  for (std::size_t source = 0; source < n; ++source) {
    if (mark[source].pre != 0) continue;  // a finished search leaves no node outside a component
    enter(static_cast<std::uint32_t>(source));
    while (!path.empty()) {
      Step& top = path.back();
      const std::uint32_t v = top.node;
      const std::uint32_t pre_v = mark[v].pre;
      std::uint32_t low = mark[v].low;
      std::uint32_t child = kUnset;
      while (top.next != top.end) {
        const std::uint32_t w = *top.next++;
        if (w >= n) continue;
        const Mark m = mark[w];
        if (m.pre == 0) {
          child = w;
          break;
        }
        if (m.pre == kDone) continue;
        low = std::min(low, m.pre > pre_v ? m.low : m.pre);
      }
      mark[v].low = low;
      if (child != kUnset) {
        enter(child);  // invalidates `top`
        continue;
      }
      path.pop_back();
      if (low == pre_v) {
        PositionList component{v};
        mark[v].pre = kDone;
        while (!completed.empty() && mark[completed.back()].pre > pre_v) {
          const std::uint32_t k = completed.back();
          completed.pop_back();
          mark[k].pre = kDone;
          component.push_back(k);
        }
        out.push_back(std::move(component));
      } else {
        completed.push_back(v);
        // v's component is still open, so its parent (numbered earlier) takes v's lowlink.
        if (!path.empty()) {
          Mark& parent = mark[path.back().node];
          parent.low = std::min(parent.low, low);
        }
      }
    }
  }
  if (out.size() == 1) {
    for (std::size_t i = 0; i < n; ++i) out[0][i] = i;
  }
  return out;
}

// A DiGraph's successor rows (predecessor rows when `reverse`).
struct DiRows {
  const DiGraph* g;
  bool reverse = false;
  DiRows(const DiGraph* graph, bool rev = false) : g(graph), reverse(rev) {}
  std::span<const std::uint32_t> operator()(std::size_t i) const noexcept {
    return nested(reverse ? g->pred_rows() : g->succ_rows())(i);
  }
};

// Per component: whether some edge leaves it (each row read up to its first
// leaving edge).
std::vector<std::uint8_t> leaving_flags(const DiGraph& g, const std::vector<std::uint32_t>& comp,
                                        std::size_t k) {
  std::vector<std::uint8_t> leaving(k, 0);
  const std::size_t n = g.node_count();
  const auto succ = nested(g.succ_rows());
  for (std::size_t u = 0; u < n; ++u) {
    for (const std::uint32_t w : succ(u)) {
      if (w < n && comp[w] != comp[u]) {
        leaving[comp[u]] = 1;
        break;
      }
    }
  }
  return leaving;
}

NameList sorted_names(const DiGraph& g, std::vector<std::uint32_t> members) {
  std::sort(members.begin(), members.end(),
            [&g](std::uint32_t a, std::uint32_t b) { return g.node_key(a) < g.node_key(b); });
  NameList out;
  out.reserve(members.size());
  for (const std::uint32_t i : members) out.emplace_back(g.node_key(i));
  return out;
}

}  // namespace

SccLabels tarjan_scc_labels(const DiGraph& g, vko_cgse::WitnessSink* sink) {
  return tarjan(g.node_count(), nested(g.succ_rows()), [&](std::uint32_t w, std::uint32_t v) {
    if (sink) sink->record_decision(g.node_key(w), g.node_key(v));
  });
}

SccLabels tarjan_scc_labels(const DiCsr& csr) {
  return tarjan(csr.node_count(), CsrRows{&csr, false}, [](std::uint32_t, std::uint32_t) {});
}

SortedScc sorted_scc(const DiGraph& g) {
  const std::size_t n = g.node_count();
  auto sink =
      vko_cgse::WitnessSink::open_if_collecting(vko_cgse::TieBreakPolicy::Kind::insertion_order);
  const SccLabels labels = tarjan_scc_labels(g, sink ? &*sink : nullptr);
  SortedScc out;
  out.components.resize(labels.count);
  for (std::size_t i = 0; i < n; ++i) {
    out.components[labels.label[i]].push_back(static_cast<std::uint32_t>(i));
  }
  auto key = [&g](std::uint32_t i) { return g.node_key(i); };
  for (auto& members : out.components) {
    std::sort(members.begin(), members.end(),
              [&](std::uint32_t a, std::uint32_t b) { return key(a) < key(b); });
  }
  std::sort(out.components.begin(), out.components.end(),
            [&](const auto& a, const auto& b) { return key(a.front()) < key(b.front()); });
  out.position.assign(n, 0);
  for (std::size_t c = 0; c < out.components.size(); ++c) {
    for (const std::uint32_t i : out.components[c]) out.position[i] = static_cast<std::uint32_t>(c);
  }
  cgse_publish(vko_cgse::ReferenceAlgorithm::strongly_connected_components, n, g.edge_count(),
               sink);
  return out;
}

std::vector<PositionList> pz_ordered_scc(const DiGraph& g) {
  return reference_order_search(g.node_count(), nested(g.succ_rows()));
}

}  // namespace components_detail

using namespace components_detail;

// ---------------------------------------------------------------------------
// Tarjan forms

std::vector<NameList> strongly_connected_components(const DiGraph& g) {
  const SortedScc scc = sorted_scc(g);
  std::vector<NameList> out;
  out.reserve(scc.components.size());
  for (const auto& members : scc.components) {
    NameList names;
    names.reserve(members.size());
    for (const std::uint32_t i : members) names.emplace_back(g.node_key(i));
    out.push_back(std::move(names));
  }
  return out;
}

std::size_t number_strongly_connected_components(const DiGraph& g) {
  auto sink =
      vko_cgse::WitnessSink::open_if_collecting(vko_cgse::TieBreakPolicy::Kind::insertion_order);
  const std::size_t count = tarjan_scc_labels(g, sink ? &*sink : nullptr).count;
  cgse_publish(vko_cgse::ReferenceAlgorithm::strongly_connected_components, g.node_count(),
               g.edge_count(), sink);
  return count;
}

std::size_t multidigraph_number_strongly_connected_components(const DiCsr& csr) {
  return tarjan_scc_labels(csr).count;
}

// ---------------------------------------------------------------------------
// Kosaraju

std::vector<NameList> kosaraju_strongly_connected_components(const DiGraph& g) {
  const std::size_t n = g.node_count();
  const auto succ = nested(g.succ_rows());
  const auto pred = nested(g.pred_rows());
  // Pass 1 over predecessor rows: (node, expanded) entries; a node finishes
  // when its expanded entry comes off the stack.
  std::vector<std::uint8_t> visited(n, 0);
  std::vector<std::uint32_t> finish;
  finish.reserve(n);
  std::vector<std::pair<std::uint32_t, bool>> stack;
  for (std::size_t root = 0; root < n; ++root) {
    if (visited[root]) continue;
    stack.emplace_back(static_cast<std::uint32_t>(root), false);
    while (!stack.empty()) {
      const auto [v, expanded] = stack.back();
      stack.pop_back();
      if (expanded) {
        finish.push_back(v);
        continue;
      }
      if (visited[v]) continue;
      visited[v] = 1;
      stack.emplace_back(v, true);
      const auto row = pred(v);
      for (auto it = row.rbegin(); it != row.rend(); ++it) {
        if (*it < n && !visited[*it]) stack.emplace_back(*it, false);
      }
    }
  }
  // Pass 2 over successor rows, from the last node to finish.
  std::vector<std::uint8_t> assigned(n, 0);
  std::vector<std::uint32_t> todo;
  std::vector<NameList> out;
  for (auto start = finish.rbegin(); start != finish.rend(); ++start) {
    if (assigned[*start]) continue;
    std::vector<std::uint32_t> members;
    todo.assign(1, *start);
    while (!todo.empty()) {
      const std::uint32_t x = todo.back();
      todo.pop_back();
      if (assigned[x]) continue;
      assigned[x] = 1;
      members.push_back(x);
      const auto row = succ(x);
      for (auto it = row.rbegin(); it != row.rend(); ++it) {
        if (*it < n && !assigned[*it]) todo.push_back(*it);
      }
    }
    out.push_back(sorted_names(g, std::move(members)));
  }
  return out;
}

// ---------------------------------------------------------------------------
// Reference-ordered search and reach tests

std::vector<NameList> strongly_connected_components_pz_ordered(const DiGraph& g) {
  std::vector<NameList> out;
  for (const PositionList& members : pz_ordered_scc(g)) {
    NameList names;
    names.reserve(members.size());
    for (const std::size_t i : members) names.emplace_back(g.node_key(i));
    out.push_back(std::move(names));
  }
  return out;
}

std::vector<PositionList> strongly_connected_component_indices_pz_ordered(const DiGraph& g) {
  return pz_ordered_scc(g);
}

std::vector<PositionList> multidigraph_strongly_connected_component_indices_pz_ordered(
    const DiCsr& csr) {
  return reference_order_search(csr.node_count(), CsrRows{&csr, false});
}

bool digraph_reaches_every_node(const DiGraph& g, std::size_t n, bool reverse) {
  return reaches_every(n, DiRows(&g, reverse));
}

bool multidigraph_csr_reaches_every_node(const DiCsr& csr, std::size_t n, bool reverse) {
  return reaches_every(n, CsrRows{&csr, reverse});
}

bool digraph_is_strongly_connected(const DiGraph& g) {
  const std::size_t n = g.node_count();
  return digraph_reaches_every_node(g, n, false) && digraph_reaches_every_node(g, n, true);
}

bool multidigraph_is_strongly_connected(const DiCsr& csr) {
  const std::size_t n = csr.node_count();
  return multidigraph_csr_reaches_every_node(csr, n, false) &&
         multidigraph_csr_reaches_every_node(csr, n, true);
}

// ---------------------------------------------------------------------------
// Attracting components

std::vector<NameList> attracting_components(const DiGraph& g) {
  const SortedScc scc = sorted_scc(g);
  const auto leaving = leaving_flags(g, scc.position, scc.components.size());
  std::vector<NameList> out;
  for (std::size_t c = 0; c < scc.components.size(); ++c) {
    if (leaving[c]) continue;
    NameList names;
    for (const std::uint32_t i : scc.components[c]) names.emplace_back(g.node_key(i));
    out.push_back(std::move(names));
  }
  return out;
}

std::uint64_t number_attracting_components(const DiGraph& g) {
  auto sink =
      vko_cgse::WitnessSink::open_if_collecting(vko_cgse::TieBreakPolicy::Kind::insertion_order);
  const SccLabels labels = tarjan_scc_labels(g, sink ? &*sink : nullptr);
  cgse_publish(vko_cgse::ReferenceAlgorithm::strongly_connected_components, g.node_count(),
               g.edge_count(), sink);
  const auto leaving = leaving_flags(g, labels.label, labels.count);
  return static_cast<std::uint64_t>(std::count(leaving.begin(), leaving.end(), 0));
}

bool is_attracting_component(const DiGraph& g, std::span<const std::string> names) {
  if (names.empty()) return false;
  const std::size_t n = g.node_count();
  std::vector<std::uint32_t> given;
  given.reserve(names.size());
  for (const std::string& name : names) {
    const auto i = g.node_index(name);
    if (!i) return false;  // a name that is not a node belongs to no component
    given.push_back(static_cast<std::uint32_t>(*i));
  }
  std::vector<std::uint8_t> member(n, 0);
  std::size_t distinct = 0;
  for (const std::uint32_t i : given) {
    if (!member[i]) ++distinct;
    member[i] = 1;
  }
  const auto succ = nested(g.succ_rows());
  for (const std::uint32_t u : given) {
    for (const std::uint32_t w : succ(u)) {
      if (w >= n || !member[w]) return false;
    }
  }
  // Forward, then backward: a stack search from the first given node that
  // enters members only must reach every member.
  std::vector<std::uint8_t> reached(n, 0);
  for (const bool reverse : {false, true}) {
    std::fill(reached.begin(), reached.end(), 0);
    std::size_t count = 0;
    stack_search(given.front(), DiRows(&g, reverse), reached,
                 [&](std::uint32_t w) { return member[w] != 0; },
                 [&](std::uint32_t) {
                   ++count;
                   return true;
                 });
    if (count != distinct) return false;
  }
  return true;
}

}  // namespace vko_algorithms
