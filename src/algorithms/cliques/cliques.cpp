/*
 * Finds cliques and independent sets on graphs given as rows of node indices. The exact searches
 * first build sorted, loop-free neighbour sets; the approximations read the caller's rows directly
 * and step around self-loops themselves. Maximal cliques come from one pivoting search that hands
 * its current clique to a callback, which may store it, count it or keep only its size, and small
 * subproblems go to a one-word bit-set search that shares that callback. Stored cliques are then
 * sorted into key order through the rank array, and the clique graph is built from that sorted
 * list.
 */
#include "algorithms/cliques/cliques.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <deque>
#include <functional>
#include <numeric>
#include <queue>
#include <string>

#include "algorithms/shortest_paths/weight_rows.hpp"

namespace vko_algorithms::cliques {

namespace {

using Members = std::vector<std::uint32_t>;

// Per-node marks that a new stamp clears at once.
class Marks {
 public:
  // Stamps start at 0 and next() first returns 1, so an untouched or cleared node matches no stamp
  // in use. Take a stamp from next() before calling set or has.
  explicit Marks(std::size_t n) : stamp_(n, 0) {}
  std::uint64_t next() noexcept { return ++now_; }
  void set(std::uint32_t i, std::uint64_t s) noexcept { stamp_[i] = s; }
  void clear(std::uint32_t i) noexcept { stamp_[i] = 0; }
  bool has(std::uint32_t i, std::uint64_t s) const noexcept { return stamp_[i] == s; }

 private:
  std::vector<std::uint64_t> stamp_;
  std::uint64_t now_ = 0;
};

// R is a clique, P the nodes adjacent to all of R still to be tried, X those adjacent to all of R
// already tried; R is maximal when both P and X are empty. The fields stand in the order p, r, x
// and share one type, so a brace initialiser in another order would compile and be wrong.
struct Frame {
  Members p, r, x;
};

// A frame whose P and X hold at most 64 nodes, searched on one-word bit
// sets: the nodes of P (then X) get local slots, each slot a mask of its
// neighbours among them. Same pivot rule and frames as the general search.
class WordSearch {
 public:
  static constexpr std::size_t kMax = 64;

  explicit WordSearch(std::size_t n) : slot_(n, 0), stamp_(n, 0) {}

  // Reports every maximal clique extending `r` within the frame (p, x);
  // `depth` is the general search's stack length, `worth(size)` false when
  // no clique of that size can matter. p is not empty; |p| + |x| <= kMax.
  template <class Report, class Worth>
  void run(RowView nbrs, std::span<const std::uint32_t> p, std::span<const std::uint32_t> x, std::span<const std::uint32_t> r,
           std::size_t depth, ComplexityWitness& w, Report& report, Worth& worth) {
    const std::size_t k = p.size() + x.size();
    // A fresh stamp outdates the slots of earlier runs, so the node-sized arrays need no clearing
    // between frames.
    const std::uint64_t s = ++now_;
    for (std::size_t i = 0; i < k; ++i) {
      const std::uint32_t v = i < p.size() ? p[i] : x[i - p.size()];
      ids_[i] = v;
      slot_[v] = static_cast<std::uint32_t>(i);
      stamp_[v] = s;
    }
    // Neighbours outside the frame carry an older stamp and are skipped. The rows hold no
    // self-loops, so no slot has its own bit in its mask, which the pivot step relies on.
    for (std::size_t i = 0; i < k; ++i) {
      std::uint64_t m = 0;
      for (std::uint32_t t : nbrs.row(ids_[i]))
        if (stamp_[t] == s) m |= bit(slot_[t]);
      adj_[i] = m;
    }
    clique_.assign(r.begin(), r.end());
    // Shifting a 64-bit word by 64 is undefined, so a full word is written out. With 3 nodes in P
    // and 2 in X, P is 0b00111 and the xor with 0b11111 leaves X as 0b11000.
    const std::uint64_t all_p = p.size() == kMax ? ~std::uint64_t{0} : (bit(p.size()) - 1);
    std::size_t top = 0;
    open(top, all_p, all_p ^ (k == kMax ? ~std::uint64_t{0} : (bit(k) - 1)));
    w.queue_peak = std::max<std::uint64_t>(w.queue_peak, depth + 1);
    // At the top of each round clique_ holds r plus one node for each open level above level 0.
    for (;;) {
      Level& level = levels_[top];
      // This level is exhausted: drop it together with the node that opened it. Level 0 was opened
      // by no node, so the search ends there without a pop.
      if (level.cand == 0) {
        if (top == 0) break;
        --top;
        clique_.pop_back();
        continue;
      }
      const unsigned v = static_cast<unsigned>(std::countr_zero(level.cand));
      // Clears the lowest set bit, the one just read: 0b0110 & 0b0101 gives 0b0100.
      level.cand &= level.cand - 1;
      const std::uint64_t np = level.p & adj_[v], nx = level.x & adj_[v];
      // With v moved from P to X, the later branches of this level see it as already tried and do
      // not report a clique that v could still extend.
      level.p &= ~bit(v);
      level.x |= bit(v);
      clique_.push_back(ids_[v]);
      // An empty P ends the branch without opening a level. If X still has a node, that node
      // extends the clique, so it is not maximal and is not reported.
      if (np == 0) {
        if (nx == 0) report(std::span<const std::uint32_t>(clique_));
        clique_.pop_back();
      } else if (!worth(clique_.size() + static_cast<std::size_t>(std::popcount(np)))) {
        clique_.pop_back();
      } else {
        // A child's P lacks at least the node just taken and is not empty here, so top stays below
        // kMax and levels_ has room.
        open(++top, np, nx);
        // Levels count as if they were frames on the general search's stack, which keeps the peak
        // comparable between the two searches.
        w.queue_peak = std::max<std::uint64_t>(w.queue_peak, depth + top + 1);
      }
    }
  }

 private:
  // cand is fixed by the pivot when the level opens and only shrinks, while p and x change as
  // branches finish.
  struct Level {
    std::uint64_t p, x, cand;
  };

  static std::uint64_t bit(std::size_t i) noexcept { return std::uint64_t{1} << i; }

  // The pivot: most neighbours in P, ties to the larger node index.
  void open(std::size_t at, std::uint64_t p, std::uint64_t x) noexcept {
    unsigned pivot = 0;
    // Starting below zero makes the first node win even with no neighbours in P, so the initial
    // pivot slot is not compared as if it were a real choice.
    int best = -1;
    for (std::uint64_t rest = p | x; rest != 0; rest &= rest - 1) {
      const unsigned u = static_cast<unsigned>(std::countr_zero(rest));
      const int count = std::popcount(p & adj_[u]);
      if (count > best || (count == best && ids_[u] > ids_[pivot])) {
        pivot = u;
        best = count;
      }
    }
    // A maximal clique in this frame holds the pivot or some node not adjacent to it, so only P
    // without the pivot's neighbours needs a branch. With P 0b0111 and a pivot mask of 0b0110,
    // only slot 0 is tried. A pivot from P stays a candidate, as its mask lacks its own bit.
    levels_[at] = {p, x, p & ~adj_[pivot]};
  }

  // A slot is valid only while the node's stamp equals now_.
  std::vector<std::uint32_t> slot_;
  std::vector<std::uint64_t> stamp_;
  std::uint64_t now_ = 0;
  std::array<std::uint32_t, kMax> ids_{};
  std::array<std::uint64_t, kMax> adj_{};
  std::array<Level, kMax + 1> levels_{};
  Members clique_;
};

// Accepts every clique size.
struct EveryClique {
  bool operator()(std::size_t) const noexcept { return true; }
};

// Bron-Kerbosch with pivoting: calls report(R) once per maximal clique. The
// pivot is the node of P and X with most neighbours in P, ties to the larger
// index; frames are popped last in, first out, and a frame small enough for
// one-word bit sets is searched there at once. `worth(size)` may cut frames
// whose R and P together cannot reach a size that matters.
template <class Report, class Worth = EveryClique>
void bron_kerbosch(RowView nbrs, ComplexityWitness& w, Report&& report, Worth worth = {}) {
  const std::size_t n = nbrs.node_count();
  // Without this, the root frame would have empty P and X and the empty clique would be reported.
  if (n == 0) return;
  Marks in_p(n), in_x(n), adj(n);
  WordSearch small(n);
  std::vector<Frame> stack;
  stack.push_back({Members(n), {}, {}});
  std::iota(stack.back().p.begin(), stack.back().p.end(), 0U);
  w.queue_peak = 1;
  std::vector<std::uint32_t> candidates;
  Members child_p, child_x, child_r;
  while (!stack.empty()) {
    // The frame is moved out before any push, since growing the stack may relocate its elements.
    Frame f = std::move(stack.back());
    stack.pop_back();
    if (f.p.empty()) {
      if (f.x.empty()) report(std::span<const std::uint32_t>(f.r));
      continue;
    }
    // Tested again although the push was tested too: the answer of worth may have changed since,
    // for instance because a larger clique was found meanwhile.
    if (!worth(f.r.size() + f.p.size())) continue;
    if (f.p.size() + f.x.size() <= WordSearch::kMax) {
      small.run(nbrs, f.p, f.x, f.r, stack.size(), w, report, worth);
      continue;
    }
    // From here on the marks, not f.p and f.x, are the current P and X; the loop over candidates
    // updates only the marks.
    const std::uint64_t sp = in_p.next(), sx = in_x.next();
    for (std::uint32_t v : f.p) in_p.set(v, sp);
    for (std::uint32_t v : f.x) in_x.set(v, sx);
    std::uint32_t pivot = 0;
    std::size_t best = 0;
    bool first = true;
    for (const Members* side : {&f.p, &f.x}) {
      for (std::uint32_t u : *side) {
        std::size_t count = 0;
        for (std::uint32_t t : nbrs.row(u)) count += in_p.has(t, sp);
        if (first || count > best || (count == best && u > pivot)) {
          pivot = u;
          best = count;
          first = false;
        }
      }
    }
    const std::uint64_t sa = adj.next();
    for (std::uint32_t t : nbrs.row(pivot)) adj.set(t, sa);
    // The candidates are collected before branching, so moving nodes from P to X does not disturb
    // the list being walked.
    candidates.clear();
    for (std::uint32_t v : f.p)
      if (!adj.has(v, sa)) candidates.push_back(v);
    for (std::uint32_t v : candidates) {
      child_p.clear();
      child_x.clear();
      // Walking v's sorted row yields both child sets in ascending order, at a cost set by the
      // length of the row rather than by P and X.
      for (std::uint32_t t : nbrs.row(v)) {
        if (in_p.has(t, sp)) child_p.push_back(t);
        else if (in_x.has(t, sx)) child_x.push_back(t);
      }
      child_r.assign(f.r.begin(), f.r.end());
      child_r.push_back(v);
      if (child_p.empty()) {
        if (child_x.empty()) report(std::span<const std::uint32_t>(child_r));
      } else if (!worth(child_r.size() + child_p.size())) {
      } else if (child_p.size() + child_x.size() <= WordSearch::kMax) {
        small.run(nbrs, child_p, child_x, child_r, stack.size(), w, report, worth);
      } else {
        // The child sets are copied, so the scratch vectors keep their capacity for the next
        // candidate. The order in which frames are popped does not affect which cliques are found,
        // as each frame carries its own P, R and X.
        stack.push_back({child_p, child_r, child_x});
        w.queue_peak = std::max<std::uint64_t>(w.queue_peak, stack.size());
      }
      // Must follow the building of v's child: the remaining candidates then find v in X, and
      // cliques through v are not reported twice.
      in_p.clear(v);
      in_x.set(v, sx);
    }
  }
}

// Sorts clique ids by their member lists, compared through `key` member by
// member (a prefix first), and returns the cliques in that order. The first
// two keys of each list, packed in one word, decide most comparisons.
template <class Key>
CliqueList in_lexicographic_order(const CliqueList& list, Key&& key) {
  struct Item {
    std::uint64_t head;
    std::uint32_t id;
  };
  std::vector<Item> items(list.size());
  for (std::size_t k = 0; k < list.size(); ++k) {
    const auto c = list[k];
    // A one-member list sorts before every longer list with the same first
    // key; a second key at the top of the range shares the last value and
    // leaves the order to the whole-list comparison.
    const std::uint64_t second = c.size() < 2 ? 0 : std::min<std::uint64_t>(std::uint64_t{key(c[1])} + 1, 0xffffffffU);
    // Needs a non-empty list, since c[0] is read. Lists with keys [5], [5, 0] and [5, 7] get low
    // halves 0, 1 and 8 under the same high half 5, so they sort in that order without touching
    // their members.
    items[k] = {(std::uint64_t{key(c[0])} << 32) | second, static_cast<std::uint32_t>(k)};
  }
  std::sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
    if (a.head != b.head) return a.head < b.head;
    const auto ca = list[a.id], cb = list[b.id];
    return std::lexicographical_compare(ca.begin(), ca.end(), cb.begin(), cb.end(),
                                        [&](std::uint32_t u, std::uint32_t v) { return key(u) < key(v); });
  });
  CliqueList out;
  out.offsets.reserve(list.offsets.size());
  out.members.reserve(list.members.size());
  for (const Item& item : items) out.push(list[item.id]);
  return out;
}

// Every maximal clique, members sorted by `order_key`, in discovery order.
template <class Key>
CliqueList collect_maximal(RowView nbrs, ComplexityWitness& w, Key&& order_key) {
  CliqueList out;
  Members c;
  bron_kerbosch(nbrs, w, [&](std::span<const std::uint32_t> r) {
    // r views the search's own working clique, which changes once the callback returns, so the
    // members are copied before being sorted.
    c.assign(r.begin(), r.end());
    std::sort(c.begin(), c.end(), [&](std::uint32_t a, std::uint32_t b) { return order_key(a) < order_key(b); });
    out.push(c);
  });
  return out;
}

struct NeighbourRows {
  CompressedRows sets;
  RowView view() const noexcept { return sets.view(); }
};

// Counts come from the caller's rows, before neighbour_sets leaves out self-loops.
ComplexityWitness clique_witness(RowView rows) {
  return {"find_cliques_bron_kerbosch", "O(3^(n/3))", rows.node_count(), rows.entry_count(), 0};
}

// Appends to `out` the members of `c` (ascending) that are in the sorted row `row`.
void intersect_sorted(std::span<const std::uint32_t> c, std::span<const std::uint32_t> row, Members& out) {
  std::set_intersection(c.begin(), c.end(), row.begin(), row.end(), std::back_inserter(out));
}

}  // namespace

CompressedRows neighbour_sets(RowView rows) {
  const std::size_t n = rows.node_count();
  CompressedRows out;
  out.offsets.reserve(n + 1);
  out.offsets.push_back(0);
  out.targets.reserve(rows.entry_count());
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t from = out.targets.size();
    for (std::uint32_t t : rows.row(i))
      if (t != i) out.targets.push_back(t);
    // Sorts only the stretch just appended. The intersections and the upper_bound in the clique
    // listings need ascending rows.
    std::sort(out.targets.begin() + static_cast<std::ptrdiff_t>(from), out.targets.end());
    out.offsets.push_back(out.targets.size());
  }
  return out;
}

FindCliquesResult find_cliques(RowView rows, Rank rank) {
  FindCliquesResult r;
  r.witness = clique_witness(rows);
  if (rows.node_count() == 0) return r;
  const CompressedRows nbrs = neighbour_sets(rows);
  auto by_rank = [&](std::uint32_t i) { return rank[i]; };
  const CliqueList found = collect_maximal(nbrs.view(), r.witness, by_rank);
  // The members are already in rank order, so comparing the lists by rank compares their keys from
  // the smallest on.
  r.cliques = in_lexicographic_order(found, by_rank);
  return r;
}

CliqueList find_cliques_recursive(RowView rows, Rank rank) {
  if (rows.node_count() == 0) return {};
  const CompressedRows nbrs = neighbour_sets(rows);
  ComplexityWitness w;
  // Members are ordered by index, yet the lists are compared by rank. For clique 0, 1 with ranks 3
  // and 1, find_cliques stores 1, 0 and compares it as 1, 3; here it stays 0, 1 and is compared as
  // 3, 1.
  const CliqueList found = collect_maximal(nbrs.view(), w, [](std::uint32_t i) { return i; });
  return in_lexicographic_order(found, [&](std::uint32_t i) { return rank[i]; });
}

CliqueList enumerate_all_cliques_index(RowView rows) {
  const std::size_t n = rows.node_count();
  CliqueList out;
  if (n == 0) return out;
  const CompressedRows nbrs = neighbour_sets(rows);
  // Each entry pairs a clique with the nodes that are adjacent to all of it and have a larger
  // index than its last member. Extending only upward produces each clique once. A triangle on 0,
  // 1, 2 gives 0; 1; 2; 0,1; 0,2; 1,2; 0,1,2.
  std::deque<std::pair<Members, Members>> queue;
  for (std::uint32_t i = 0; i < n; ++i) {
    const auto row = nbrs.view().row(i);
    queue.emplace_back(Members{i}, Members(std::upper_bound(row.begin(), row.end(), i), row.end()));
  }
  while (!queue.empty()) {
    // Taken out by value, because the front element is destroyed by the pop while its contents are
    // still needed.
    auto [base, common] = std::move(queue.front());
    queue.pop_front();
    for (std::size_t k = 0; k < common.size(); ++k) {
      const std::uint32_t u = common[k];
      Members next = base;
      next.push_back(u);
      Members rest;
      // Starting at k + 1 drops u and the smaller nodes; both inputs are ascending, so the result
      // is too and can be intersected again.
      intersect_sorted(std::span<const std::uint32_t>(common).subspan(k + 1), nbrs.view().row(u), rest);
      queue.emplace_back(std::move(next), std::move(rest));
    }
    out.push(base);
  }
  return out;
}

std::vector<std::uint64_t> number_of_cliques(RowView rows) {
  std::vector<std::uint64_t> count(rows.node_count(), 0);
  const CompressedRows nbrs = neighbour_sets(rows);
  ComplexityWitness w;
  bron_kerbosch(nbrs.view(), w, [&](std::span<const std::uint32_t> r) {
    for (std::uint32_t v : r) ++count[v];
  });
  return count;
}

std::vector<std::uint64_t> node_clique_number(RowView rows) {
  // A node without neighbours is a maximal clique of size 1, so 1 is the least possible answer.
  std::vector<std::uint64_t> size(rows.node_count(), 1);
  const CompressedRows nbrs = neighbour_sets(rows);
  ComplexityWitness w;
  bron_kerbosch(nbrs.view(), w, [&](std::span<const std::uint32_t> r) {
    for (std::uint32_t v : r) size[v] = std::max<std::uint64_t>(size[v], r.size());
  });
  return size;
}

std::pair<ComplexityWitness, std::uint64_t> graph_clique_number(RowView rows) {
  ComplexityWitness w = clique_witness(rows);
  // Shared by both callbacks: the report raises it and the cut test reads it, so the search
  // tightens as it goes. A branch whose P is empty is reported without that test, hence the max
  // instead of a plain assignment.
  std::uint64_t best = 0;
  const CompressedRows nbrs = neighbour_sets(rows);
  // Only a clique larger than the best so far matters: frames that cannot
  // reach one are cut.
  bron_kerbosch(
      nbrs.view(), w, [&](std::span<const std::uint32_t> r) { best = std::max<std::uint64_t>(best, r.size()); },
      [&](std::size_t size) { return size > best; });
  return {std::move(w), best};
}

vko_classes::StoreResult<vko_classes::Graph> make_max_clique_graph(const vko_classes::Graph& store, RowView rows, Rank rank) {
  vko_classes::Graph out = vko_classes::Graph::with_runtime_policy(store.runtime_policy());
  const CliqueList cliques = find_cliques(rows, rank).cliques;
  std::vector<std::string> labels(cliques.size());
  for (std::size_t k = 0; k < cliques.size(); ++k) {
    for (std::uint32_t v : cliques[k]) {
      if (!labels[k].empty()) labels[k] += ',';
      labels[k] += store.node_name(v);
    }
    out.add_node_with_attrs(labels[k], {});
  }
  // The cliques holding each node, ascending; clique i meets the later
  // cliques found through its members, joined in ascending order.
  std::vector<std::vector<std::uint32_t>> holding(rows.node_count());
  for (std::size_t k = 0; k < cliques.size(); ++k)
    for (std::uint32_t v : cliques[k]) holding[v].push_back(static_cast<std::uint32_t>(k));
  Marks met(cliques.size());
  std::vector<std::uint32_t> later;
  for (std::size_t i = 0; i < cliques.size(); ++i) {
    // One stamp per clique i keeps a later clique from being listed twice when they share several
    // nodes: for {a,b,c} and {b,c,d}, the second is met through b and again through c but joined
    // once. Looking only at j > i handles each pair from one side.
    const std::uint64_t s = met.next();
    later.clear();
    for (std::uint32_t v : cliques[i])
      for (std::uint32_t j : holding[v])
        if (j > i && !met.has(j, s)) {
          met.set(j, s);
          later.push_back(j);
        }
    std::sort(later.begin(), later.end());
    for (std::uint32_t j : later) {
      auto added = out.add_edge_with_attrs(labels[i], labels[j], {});
      if (!added) return added.error();
    }
  }
  return out;
}

std::vector<double> node_weights(const vko_classes::Graph& store, std::string_view weight) {
  std::vector<double> w(store.node_count());
  for (std::size_t i = 0; i < w.size(); ++i) w[i] = general_weight(store.node_attrs(store.node_name(i)), weight, true);
  return w;
}

WeightedClique max_weight_clique(RowView rows, std::span<const double> weights) {
  WeightedClique best;
  const std::size_t n = rows.node_count();
  if (n == 0) return best;
  const CompressedRows nbrs = neighbour_sets(rows);
  // One open branch: candidates are the ascending nodes adjacent to all of current that may still
  // be added, next is the first one not yet tried, and weight is the total of current.
  struct Level {
    Members candidates;
    std::size_t next = 0;
    double weight = 0.0;
  };
  Members current;
  std::vector<Level> stack;
  // Entering a level: a better clique is kept; a level without candidates or
  // whose bound cannot beat the best is left at once (returns false).
  auto enter = [&](Level& level) {
    // The strict comparison keeps the first clique found among equals, and keeps the empty clique
    // unless some clique weighs more than 0.
    if (level.weight > best.weight) {
      best.weight = level.weight;
      best.nodes = current;
    }
    if (level.candidates.empty()) return false;
    // Negative zero is the exact identity of floating-point addition, so it leaves the sum of the
    // weights unchanged.
    double bound = -0.0;
    for (std::uint32_t c : level.candidates)
      if (!(weights[c] <= 0.0)) bound += weights[c];  // a NaN stays in, as it cuts nothing
    // Equality cuts as well, since a tie would not replace the best: with best 5, weight 2 and
    // candidates 3 and -1, the bound is 3 and the branch ends. The negated form matters for NaN,
    // where the comparison is false and the branch is kept.
    return !(best.weight >= bound + level.weight);
  };
  Level root{Members(n), 0, 0.0};
  std::iota(root.candidates.begin(), root.candidates.end(), 0U);
  if (!enter(root)) return best;
  stack.push_back(std::move(root));
  while (!stack.empty()) {
    Level& top = stack.back();
    if (top.next == top.candidates.size()) {
      stack.pop_back();
      // The root level added no node, so current is one shorter than the stack and has nothing to
      // give back when the root leaves.
      if (!stack.empty()) current.pop_back();
      continue;
    }
    const std::size_t i = top.next++;
    const std::uint32_t v = top.candidates[i];
    Level child;
    // Only candidates after v are carried on, so a clique is reached through its ascending order
    // alone.
    intersect_sorted(std::span<const std::uint32_t>(top.candidates).subspan(i + 1), nbrs.view().row(v), child.candidates);
    child.weight = top.weight + weights[v];
    current.push_back(v);
    // The push may relocate the stack and leave top dangling; it is not used after this point.
    if (enter(child)) stack.push_back(std::move(child));
    else current.pop_back();
  }
  return best;
}

// Takes the first node v, solves its neighbours and then its non-neighbours, and merges: the
// clique is the larger of c1 plus v and c2, the independent set the larger of i1 and i2 plus v.
// For nodes 0, 1, 2 with the single edge 0-1, v is 0, the halves are {1} and {2}, and the results
// are {1, 0} and {2, 0}.
std::pair<Members, Members> ramsey_r2(RowView rows, Members nodes) {
  struct Step {
    Members s, rest;
    std::uint32_t v = 0;
    int stage = 0;
    Members c1, i1;
  };
  // One set of marks serves all steps, because a stamp is used only while its own step splits its
  // nodes.
  Marks adjacent(rows.node_count());
  // Plays the part of a return value: a finished step leaves its pair here and the step below it
  // on the stack picks it up.
  std::pair<Members, Members> ret;
  std::vector<Step> stack;
  stack.push_back({std::move(nodes)});
  while (!stack.empty()) {
    // An index is kept instead of a reference, as pushing a step may relocate the stack.
    const std::size_t at = stack.size() - 1;
    if (stack[at].stage == 0) {
      Step& f = stack[at];
      if (f.s.empty()) {
        ret = {};
        stack.pop_back();
        continue;
      }
      f.v = f.s.front();
      const std::uint64_t s = adjacent.next();
      for (std::uint32_t t : rows.row(f.v)) adjacent.set(t, s);
      Members near;
      // Skips v itself at position 0 and keeps the given order in both halves, so the first node
      // of a half is again its earliest in that order.
      for (std::size_t k = 1; k < f.s.size(); ++k) (adjacent.has(f.s[k], s) ? near : f.rest).push_back(f.s[k]);
      // Releases the node list before going deeper, so waiting steps hold only what they still
      // need.
      Members().swap(f.s);
      f.stage = 1;
      stack.push_back({std::move(near)});
    } else if (stack[at].stage == 1) {
      Step& f = stack[at];
      f.c1 = std::move(ret.first);
      f.i1 = std::move(ret.second);
      f.stage = 2;
      Members rest = std::move(f.rest);
      stack.push_back({std::move(rest)});
    } else {
      Step& f = stack[at];
      auto [c2, i2] = std::move(ret);
      f.c1.push_back(f.v);
      i2.push_back(f.v);
      // Equal sizes favour c1 with v here and i1 on the next line; changing either comparison
      // changes which sets are returned.
      ret.first = f.c1.size() >= c2.size() ? std::move(f.c1) : std::move(c2);
      ret.second = f.i1.size() >= i2.size() ? std::move(f.i1) : std::move(i2);
      stack.pop_back();
    }
  }
  return ret;
}

namespace {
void sort_by_rank(Members& v, Rank rank) {
  std::sort(v.begin(), v.end(), [&](std::uint32_t a, std::uint32_t b) { return rank[a] < rank[b]; });
}
}  // namespace

CliqueRemoval clique_removal(RowView rows, Rank rank) {
  CliqueRemoval out;
  const std::size_t n = rows.node_count();
  if (n == 0) return out;
  Members left(n);
  std::iota(left.begin(), left.end(), 0U);
  sort_by_rank(left, rank);
  Marks taken(n);
  while (!left.empty()) {
    // left is passed by copy and stays in rank order, as erasing keeps the order. A non-empty
    // input gives a clique of at least one node, so left shrinks in each round and the loop ends.
    auto [c, i] = ramsey_r2(rows, left);
    const std::uint64_t s = taken.next();
    for (std::uint32_t v : c) taken.set(v, s);
    std::erase_if(left, [&](std::uint32_t v) { return taken.has(v, s); });
    sort_by_rank(c, rank);
    out.cliques.push(c);
    // Among independent sets of equal size the latest round wins.
    if (i.size() >= out.independent.size()) out.independent = std::move(i);
  }
  sort_by_rank(out.independent, rank);
  return out;
}

std::vector<std::uint32_t> maximum_independent_set(RowView rows, Rank rank) {
  const std::size_t n = rows.node_count();
  Members chosen;
  if (n == 0) return chosen;
  // Bucket d: a min-heap of (rank, node) of the nodes that reached degree d;
  // an entry whose node died or moved on is dropped when it surfaces. A row
  // may hold n entries (a self-loop on a node joined to all others): n + 1
  // buckets.
  using Entry = std::pair<std::uint32_t, std::uint32_t>;
  using Bucket = std::priority_queue<Entry, std::vector<Entry>, std::greater<>>;
  std::vector<Bucket> bucket(n + 1);
  std::vector<std::uint64_t> deg(n);
  std::vector<char> alive(n, 1);
  for (std::uint32_t v = 0; v < n; ++v) {
    deg[v] = rows.row(v).size();
    bucket[deg[v]].emplace(rank[v], v);
  }
  // c does not exceed the smallest degree of a living node, so the scan below meets a current
  // entry before running out of buckets.
  std::size_t left = n, c = 0;
  Members removed;
  while (left > 0) {
    for (;; ++c) {
      Bucket& b = bucket[c];
      while (!b.empty() && (!alive[b.top().second] || deg[b.top().second] != c)) b.pop();
      if (!b.empty()) break;
    }
    const std::uint32_t v = bucket[c].top().second;
    bucket[c].pop();
    chosen.push_back(v);
    alive[v] = 0;
    --left;
    // The chosen node and its living neighbours leave together, and all are marked dead before any
    // degree is lowered, so only survivors are updated.
    removed.assign(1, v);
    for (std::uint32_t x : rows.row(v))
      if (alive[x]) {
        alive[x] = 0;
        --left;
        removed.push_back(x);
      }
    for (std::uint32_t y : removed)
      for (std::uint32_t z : rows.row(y))
        if (alive[z]) {
          // The older entry stays in its bucket and is recognised as outdated by the changed
          // degree. On the path 0-1-2-3 with ranks equal to indices, taking 0 removes 1, node 2
          // drops to degree 1, and it is taken next ahead of 3, giving 0 and 2.
          --deg[z];
          bucket[deg[z]].emplace(rank[z], z);
          // A survivor may have fallen below the bucket being scanned, so the scan must step back
          // to it.
          c = std::min<std::size_t>(c, deg[z]);
        }
  }
  sort_by_rank(chosen, rank);
  return chosen;
}

std::vector<std::uint32_t> max_clique_approx(RowView rows, Rank rank) {
  const std::size_t n = rows.node_count();
  Members clique;
  if (n == 0) return clique;
  std::uint32_t start = 0;
  for (std::uint32_t v = 1; v < n; ++v)
    if (rows.row(v).size() >= rows.row(start).size()) start = v;
  clique.push_back(start);
  // Mirrors membership in cands for constant-time tests; the two must change together. Every node
  // in cands is adjacent to all of clique.
  std::vector<char> candidate(n, 0);
  Marks near(n);
  Members cands;
  for (std::uint32_t t : rows.row(start))
    if (t != start) {
      cands.push_back(t);
      candidate[t] = 1;
    }
  while (!cands.empty()) {
    std::uint32_t m = cands.front();
    std::size_t best = 0;
    bool first = true;
    for (std::uint32_t u : cands) {
      std::size_t count = 0;
      for (std::uint32_t t : rows.row(u)) count += candidate[t] != 0;
      if (first || count > best || (count == best && rank[u] > rank[m])) {
        m = u;
        best = count;
        first = false;
      }
    }
    // Clearing the flag first makes the erase below drop m along with the nodes not adjacent to
    // it, so cands shrinks in every round.
    candidate[m] = 0;
    clique.push_back(m);
    const std::uint64_t s = near.next();
    for (std::uint32_t t : rows.row(m)) near.set(t, s);
    std::erase_if(cands, [&](std::uint32_t u) {
      if (candidate[u] && near.has(u, s)) return false;
      candidate[u] = 0;
      return true;
    });
  }
  // Members were added in the order they were picked, so the rank order is established only here.
  sort_by_rank(clique, rank);
  return clique;
}

}  // namespace vko_algorithms::cliques
