/*
 * Decides whether a graph has an Eulerian circuit or path and builds one as a list of index pairs.
 * The tour_rows overloads flatten a graph into rows: undirected rows list an edge at both ends
 * under one id, directed rows list predecessors. The tests read degrees and connectivity, then
 * hierholzer_traverse walks the rows and consecutive_pairs turns its node sequence into steps. The
 * traversal checks no degree condition itself, so a test has to pass first. The rows' name
 * function refers to the graph, which must outlive them.
 */
#include "algorithms/euler/euler.hpp"

#include <algorithm>

#include "algorithms/components/components.hpp"

namespace vko_algorithms {

namespace {

using vko_classes::IndexPair;

// Fills undirected rows from pairs (first, second, count) met in discovery
// order: `each(visit)` calls visit(first, second, count) for every pair once.
template <class Each>
void fill_undirected(TourRows& r, std::size_t n, Each&& each) {
  // each runs twice, first to count and then to place, and has to report the same pairs both
  // times. Row sizes 2, 1, 1 become offsets 0, 2, 3, 4.
  r.offsets.assign(n + 1, 0);
  std::uint64_t ids = 0;
  each([&](std::size_t u, std::size_t v, std::uint64_t count) {
    r.offsets[u + 1] += count;
    // A self-loop gets a single entry, so the traversal meets it once; TourRows::degree makes up
    // the second end.
    if (v != u) r.offsets[v + 1] += count;
    ids += count;
  });
  for (std::size_t i = 0; i < n; ++i) r.offsets[i + 1] += r.offsets[i];
  r.entries.resize(r.offsets[n]);
  // Next free slot of each row, kept apart so that offsets stay as they are while entries are
  // written.
  std::vector<std::uint64_t> at(r.offsets.begin(), r.offsets.end() - 1);
  std::uint32_t id = 0;
  each([&](std::size_t u, std::size_t v, std::uint64_t count) {
    // Parallel edges get separate ids, so each is walked once. The two entries of one edge share
    // an id, which lets the traversal see from either end that it is used.
    for (std::uint64_t k = 0; k < count; ++k, ++id) {
      r.entries[at[u]++] = {static_cast<std::uint32_t>(v), id};
      if (v != u) r.entries[at[v]++] = {static_cast<std::uint32_t>(u), id};
    }
  });
  r.edge_count = ids;
}

// Predecessor rows from the successor rows of `csr`, `count(u, v)` arcs per
// successor entry.
template <class Count>
void fill_directed(TourRows& r, const vko_classes::digraph::DiCsr& csr, Count&& count) {
  // An arc u to v is stored in v's row, so row lengths give in-degrees and out-degrees need an
  // array of their own.
  const std::size_t n = csr.node_count();
  r.directed = true;
  r.offsets.assign(n + 1, 0);
  r.out_degree.assign(n, 0);
  std::vector<std::uint64_t> multiplicity(csr.succ_targets.size());
  for (std::size_t u = 0; u < n; ++u) {
    for (std::uint64_t e = csr.succ_offsets[u]; e < csr.succ_offsets[u + 1]; ++e) {
      const std::uint32_t v = csr.succ_targets[e];
      const std::uint64_t c = count(u, v);
      // The count is kept for the placing pass, which then fills exactly the slots reserved here
      // without asking the graph again.
      multiplicity[e] = c;
      r.out_degree[u] += c;
      r.offsets[v + 1] += c;
    }
  }
  for (std::size_t i = 0; i < n; ++i) r.offsets[i + 1] += r.offsets[i];
  r.entries.resize(r.offsets[n]);
  std::vector<std::uint64_t> at(r.offsets.begin(), r.offsets.end() - 1);
  std::uint32_t id = 0;
  // Sources are taken in index order, so each predecessor row lists its nodes in that order too.
  for (std::size_t u = 0; u < n; ++u)
    for (std::uint64_t e = csr.succ_offsets[u]; e < csr.succ_offsets[u + 1]; ++e)
      for (std::uint64_t k = 0; k < multiplicity[e]; ++k)
        r.entries[at[csr.succ_targets[e]]++] = {static_cast<std::uint32_t>(u), id++};
  r.edge_count = id;
}

// The parity pass and the breadth-first search of the undirected tests.
EulerTestResult undirected_test(const TourRows& r, bool path, const char* label) {
  EulerTestResult out;
  out.witness.algorithm = label;
  out.witness.complexity_claim = kLinearClaim;
  const std::size_t n = r.node_count();
  if (n == 0) {
    out.answer = true;
    return out;
  }
  std::uint64_t scanned = 0;
  std::size_t odd = 0;
  for (std::size_t i = 0; i < n; ++i) {
    scanned += r.row_length(i);
    if (r.degree(i) % 2 == 0) continue;
    ++odd;
    // One odd degree already rules out a circuit. The path test has to go on, since it needs the
    // full count.
    if (!path) {
      out.witness.nodes_touched = n;
      out.witness.edges_scanned = scanned;
      return out;
    }
  }
  // With no odd node a circuit serves as the path; with two they are its ends.
  if (path && odd != 0 && odd != 2) {
    out.witness.nodes_touched = n;
    out.witness.edges_scanned = scanned;
    return out;
  }
  // busy counts nodes with at least one entry, so isolated nodes do not spoil the answer. first ==
  // n means that no such node was found.
  std::size_t first = n;
  std::size_t busy = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (r.row_length(i) == 0) continue;
    if (first == n) first = i;
    ++busy;
  }
  // Without edges the empty tour counts as a success.
  if (first == n) {
    out.answer = true;
    out.witness.nodes_touched = n;
    out.witness.edges_scanned = scanned;
    return out;
  }
  std::vector<std::uint8_t> seen(n, 0);
  std::vector<std::uint32_t> queue;
  queue.reserve(busy);
  queue.push_back(static_cast<std::uint32_t>(first));
  seen[first] = 1;
  std::uint64_t peak = 1;
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const std::uint32_t x = queue[head];
    scanned += r.row_length(x);
    for (std::uint64_t e = r.offsets[x]; e < r.offsets[x + 1]; ++e) {
      const std::uint32_t y = r.entries[e].first;
      if (seen[y]) continue;
      seen[y] = 1;
      queue.push_back(y);
    }
    peak = std::max<std::uint64_t>(peak, queue.size() - head - 1);
  }
  // The search covers the component of first only, so equality means that all edges lie in one
  // component. Two separate triangles have busy 6 but a queue of 3, and fail.
  out.answer = queue.size() == busy;
  out.witness.nodes_touched = queue.size();
  out.witness.edges_scanned = scanned;
  out.witness.queue_peak = peak;
  return out;
}

// The sequence 3, 1, 2 gives (3,1), (1,2) forwards and (2,1), (1,3) backwards. Fewer than two
// nodes give no pair.
std::vector<IndexPair> consecutive_pairs(const std::vector<std::uint32_t>& seq, bool backwards) {
  std::vector<IndexPair> pairs;
  if (seq.size() < 2) return pairs;
  pairs.reserve(seq.size() - 1);
  if (backwards) {
    for (std::size_t k = seq.size() - 1; k > 0; --k) pairs.emplace_back(seq[k], seq[k - 1]);
  } else {
    for (std::size_t k = 0; k + 1 < seq.size(); ++k) pairs.emplace_back(seq[k], seq[k + 1]);
  }
  return pairs;
}

EulerianPathResult tour_result(std::vector<IndexPair> pairs, const EulerTestResult& test, const char* label,
                               std::size_t n) {
  EulerianPathResult out;
  out.witness = test.witness;
  out.witness.algorithm = label;
  // A tour with steps adds them to the edges the test scanned and reports all n nodes as touched;
  // an empty one keeps the test's own counts.
  if (!pairs.empty()) {
    out.witness.nodes_touched = n;
    out.witness.edges_scanned = pairs.size() + test.witness.edges_scanned;
  }
  out.pairs = std::move(pairs);
  return out;
}

}  // namespace

// An undirected self-loop has one entry but two ends, so each entry naming its own node adds one
// more. A loop plus one ordinary edge gives row length 2 and degree 3.
std::uint64_t TourRows::degree(std::size_t i) const noexcept {
  if (directed) return row_length(i);
  std::uint64_t d = row_length(i);
  for (std::uint64_t e = offsets[i]; e < offsets[i + 1]; ++e) d += entries[e].first == i;
  return d;
}

bool TourRows::any_isolated() const noexcept {
  const std::size_t n = node_count();
  // A lone node is not reported as isolated.
  if (n < 2) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (isolated(i)) return true;
  return false;
}

TourRows tour_rows(const vko_classes::Graph& g) {
  TourRows r;
  const std::size_t n = g.node_count();
  const auto& adj = g.adjacency();
  fill_undirected(r, n, [&](auto&& visit) {
    // An ordinary edge appears in both end nodes' lists, so only v >= u is taken; equality lets
    // self-loops in. The second bound covers an adjacency shorter than the node count.
    for (std::size_t u = 0; u < n && u < adj.size(); ++u)
      for (std::uint32_t v : adj[u])
        if (v >= u) visit(u, v, 1);
  });
  r.name = [&g](std::size_t i) { return g.node_name(i); };
  return r;
}

TourRows tour_rows(const vko_classes::MultiGraph& g) {
  TourRows r;
  const auto pairs = g.pairs_in_reference_order();
  fill_undirected(r, g.node_count(), [&](auto&& visit) {
    // The bucket size is the number of parallel edges, and each one gets its own id.
    for (const auto& p : pairs) visit(p.first, p.second, p.bucket->size());
  });
  r.name = [&g](std::size_t i) { return g.node_name(i); };
  return r;
}

TourRows tour_rows(const vko_classes::digraph::DiGraph& g, const vko_classes::digraph::DiCsr& csr) {
  TourRows r;
  // Each successor entry stands for one arc here.
  fill_directed(r, csr, [](std::size_t, std::uint32_t) { return std::uint64_t{1}; });
  r.name = [&g](std::size_t i) { return g.node_key(i); };
  return r;
}

TourRows tour_rows(const vko_classes::digraph::MultiDiGraph& g, const vko_classes::digraph::DiCsr& csr) {
  TourRows r;
  // A successor entry may stand for several parallel arcs, so the graph is asked for their number.
  fill_directed(r, csr, [&g](std::size_t u, std::uint32_t v) {
    return static_cast<std::uint64_t>(g.edge_key_count_by_indices(u, v));
  });
  r.name = [&g](std::size_t i) { return std::string_view((g.nodes().begin() + static_cast<std::ptrdiff_t>(i))->first); };
  return r;
}

EulerTestResult is_eulerian(const TourRows& rows) { return undirected_test(rows, false, "is_eulerian"); }
EulerTestResult has_eulerian_path(const TourRows& rows) { return undirected_test(rows, true, "has_eulerian_path"); }

bool is_directed_eulerian(const TourRows& rows, const vko_classes::digraph::DiGraph& g) {
  const std::size_t n = rows.node_count();
  // The empty graph fails here, unlike in the undirected test.
  if (n == 0) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (rows.in_degree(i) != rows.out_degree[i]) return false;
  // All nodes must share one strong component, so a node without arcs beside others fails as well.
  // The cheaper degree comparison runs first.
  return number_strongly_connected_components(g) == 1;
}

std::vector<std::uint32_t> hierholzer_traverse(const TourRows& rows, std::uint32_t start,
                                               std::optional<vko_cgse::WitnessSink>* sink) {
  const std::size_t n = rows.node_count();
  // Each node's unread part of its row, beside its end: one cache line read
  // per step. Predecessor rows hold every arc once, so only undirected rows
  // need the used flags.
  struct Cursor {
    std::uint64_t at;
    std::uint64_t end;
  };
  std::vector<Cursor> cursor(n);
  // Cursors only move forward, so each row entry is read at most once and the whole walk stays
  // linear.
  for (std::size_t i = 0; i < n; ++i) cursor[i] = {rows.offsets[i], rows.offsets[i + 1]};
  std::vector<std::uint8_t> used(rows.directed ? 0 : rows.edge_count, 0);
  std::vector<std::uint32_t> stack{start};
  std::vector<std::uint32_t> finished;
  // A walk over all edges visits one node more than it has edges.
  finished.reserve(rows.edge_count + 1);
  const bool record = sink && sink->has_value();
  while (!stack.empty()) {
    const std::uint32_t x = stack.back();
    Cursor& c = cursor[x];
    // Drops entries whose edge was already walked from its other end.
    if (!rows.directed)
      while (c.at < c.end && used[rows.entries[c.at].second]) ++c.at;
    if (c.at < c.end) {
      // The cursor moves past the entry before y is pushed, so a later return to x takes up the
      // next one.
      const auto [y, id] = rows.entries[c.at++];
      if (!rows.directed) used[id] = 1;
      if (record) (*sink)->record_decision(rows.name(y), rows.name(x));
      stack.push_back(y);
    } else {
      stack.pop_back();
      // A node is finished only when it has no edge left, so detours found while backing up land
      // in the right place. A triangle walked 0, 1, 2, 0 finishes as 0, 2, 1, 0.
      finished.push_back(x);
    }
  }
  return finished;
}

std::optional<EulerianPathResult> eulerian_circuit(const TourRows& rows, std::optional<std::uint32_t> source,
                                                   const vko_classes::digraph::DiGraph* g) {
  // Every exit below publishes the sink, failed tests included.
  auto sink = vko_cgse::WitnessSink::open_if_collecting(vko_cgse::TieBreakPolicy::Kind::insertion_order);
  const std::size_t n = rows.node_count();
  EulerTestResult test;
  if (rows.directed) {
    // Strong connectivity is checked on the graph and not on the rows, so a missing g makes the
    // directed test fail.
    test.answer = g && is_directed_eulerian(rows, *g);
    test.witness.complexity_claim = kLinearClaim;
    test.witness.nodes_touched = n;
  } else {
    test = is_eulerian(rows);
  }
  if (!test.answer) {
    cgse_publish(vko_cgse::ReferenceAlgorithm::eulerian_circuit, n, rows.edge_count, sink);
    return std::nullopt;
  }
  if (rows.edge_count == 0) {
    cgse_publish(vko_cgse::ReferenceAlgorithm::eulerian_circuit, n, 0, sink);
    return tour_result({}, test, "hierholzer_circuit", n);
  }
  const std::uint32_t start = source.value_or(0);
  auto finished = hierholzer_traverse(rows, start, &sink);
  cgse_publish(vko_cgse::ReferenceAlgorithm::eulerian_circuit, n, rows.edge_count, sink);
  // Undirected: the walk finished the circuit's nodes backwards; predecessor
  // rows finish them forwards. Both read as consecutive pairs of the sequence.
  return tour_result(consecutive_pairs(finished, false), test, "hierholzer_circuit", n);
}

// Passes no sink to the traversal, so no decisions are recorded on this route.
std::optional<EulerianPathResult> eulerian_path(const TourRows& rows, std::optional<std::uint32_t> source) {
  EulerTestResult test = has_eulerian_path(rows);
  if (!test.answer) return std::nullopt;
  const std::size_t n = rows.node_count();
  if (rows.edge_count == 0) return tour_result({}, test, "hierholzer_path", n);
  std::uint32_t start = 0;
  if (source) {
    start = *source;
  } else {
    // With two odd nodes the walk must begin at one of them; the lowest index is taken. Without
    // any, start stays 0.
    for (std::size_t i = 0; i < n; ++i)
      if (rows.degree(i) % 2 == 1) {
        start = static_cast<std::uint32_t>(i);
        break;
      }
  }
  auto finished = hierholzer_traverse(rows, start, nullptr);
  // The walk's start is finished last, so the list is read from its end: 2, 1, 0 becomes (0,1),
  // (1,2), which leaves from start.
  return tour_result(consecutive_pairs(finished, true), test, "hierholzer_path", n);
}

std::optional<EulerianPathResult> eulerian_path_directed(const TourRows& rows, const vko_classes::digraph::DiGraph& g,
                                                         std::optional<std::uint32_t> source) {
  const std::size_t n = rows.node_count();
  // Out-degree minus in-degree, in signed numbers because the result can be negative: 1 marks the
  // path's first node, -1 its last.
  auto imbalance = [&](std::size_t i) {
    return static_cast<std::int64_t>(rows.out_degree[i]) - static_cast<std::int64_t>(rows.in_degree(i));
  };
  if (!is_directed_eulerian(rows, g)) {
    // Without a circuit a path can leave only from the node with one arc more going out, so any
    // other source is refused.
    if (source && (*source >= n || imbalance(*source) != 1)) return std::nullopt;
    std::size_t ends = 0, starts = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const std::int64_t d = imbalance(i);
      if (d == -1) ++ends;
      else if (d == 1) ++starts;
      else if (d != 0) return std::nullopt;
    }
    // Weak connection is enough for an open path, since its last node need not lead back to its
    // first.
    if (ends > 1 || starts > 1 || !is_weakly_connected(g)) return std::nullopt;
  }
  std::optional<std::uint32_t> start;
  if (is_directed_eulerian(rows, g)) {
    start = source.value_or(0);
  } else {
    // The walk follows predecessor rows against the arcs, so it begins at the path's last node
    // even when a source was given.
    for (std::size_t i = 0; i < n; ++i)
      if (imbalance(i) == -1) {
        start = static_cast<std::uint32_t>(i);
        break;
      }
    if (!start) return std::nullopt;
  }
  EulerianPathResult out;
  out.witness = {"hierholzer_directed_path", kLinearClaim, n, 0, 1};
  if (rows.edge_count == 0) return out;
  // In the circuit case the source has not been range-checked before, and it would index the
  // cursors.
  if (*start >= n) return std::nullopt;
  auto finished = hierholzer_traverse(rows, *start, nullptr);
  out.witness.edges_scanned = rows.edge_count;
  // Walking backwards and finishing in reverse cancel out. For arcs 0 to 1 and 1 to 2 the walk is
  // 2, 1, 0, the finished list 0, 1, 2 and the pairs (0,1), (1,2).
  out.pairs = consecutive_pairs(finished, false);
  return out;
}

}  // namespace vko_algorithms
