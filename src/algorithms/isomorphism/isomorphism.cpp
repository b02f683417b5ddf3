/*
 * Finds the node mappings that turn one multigraph, directed or not, into another, and offers
 * cheaper tests that can rule such a mapping out. Edge lists become sorted rows with
 * multiplicities, both graphs are coloured by the same structural hashes in lock step, and a
 * backtracking search then pairs nodes of equal colour. Colours only narrow the candidates: each
 * placement is checked against the exact multiplicities, so a hash collision costs time and not
 * correctness. Where nodes still share a colour, the image of one node is fixed per candidate and
 * both graphs are refined again before the search. The cheaper tests compare only node and edge
 * counts, degrees and triangle counts.
 */
#include "algorithms/isomorphism/isomorphism.hpp"

#include <algorithm>
#include <limits>

namespace vko_algorithms {

namespace {

// Stands for "no node": an unplaced entry in img_ or a place without an anchor. It can't collide
// with a real index as long as node counts fit 32 bits.
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
// Refinement rounds past this many only sharpen the candidate filter; the
// search stays exact with the colours of any round.
constexpr int kMaxRounds = 32;
// Ceiling on the estimated node and row-entry visits of all per-candidate refinements together. It
// bounds running time only, since the search gives the same mappings without them.
constexpr std::uint64_t kRefineBudget = 400'000'000;

// The splitmix64 finalizer. Each step is invertible, so distinct inputs keep distinct outputs.
std::uint64_t mix(std::uint64_t x) noexcept {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// Depends on the order of its arguments, so a sequence of values hashes by position. With either
// argument fixed, different values of the other give different results.
std::uint64_t combine(std::uint64_t h, std::uint64_t v) noexcept { return mix(h ^ mix(v)); }

// Rows with each neighbour once, ascending, beside its multiplicity.
struct MultRows {
  // Holds n + 1 offsets: row i is the range off[i] to off[i + 1], and an empty row has equal ends.
  std::vector<std::uint32_t> off;
  std::vector<std::uint32_t> to;
  // Parallel to to: mult[k] counts the arcs merged into to[k].
  std::vector<std::uint32_t> mult;

  std::span<const std::uint32_t> row(std::uint32_t i) const noexcept {
    return {to.data() + off[i], static_cast<std::size_t>(off[i + 1] - off[i])};
  }
  // Returns 0 when j is not in row i. The binary search relies on the ascending rows that
  // make_rows builds.
  std::uint32_t multiplicity(std::uint32_t i, std::uint32_t j) const noexcept {
    const auto r = row(i);
    const auto it = std::lower_bound(r.begin(), r.end(), j);
    if (it == r.end() || *it != j) return 0;
    return mult[off[i] + static_cast<std::uint32_t>(it - r.begin())];
  }
};

// Arcs (source, target) into rows by source.
MultRows make_rows(std::uint32_t n, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& arcs) {
  std::vector<std::uint32_t> count(static_cast<std::size_t>(n) + 1, 0);
  // Counts go one slot up, so that after the prefix sum count[s] is where the arcs of s begin.
  // Arcs (0,2), (0,1), (0,2) with n = 3 give count 0, 3, 3, 3.
  for (const auto& [s, t] : arcs) ++count[s + 1];
  for (std::uint32_t i = 0; i < n; ++i) count[i + 1] += count[i];
  std::vector<std::uint32_t> raw(arcs.size());
  // A separate write position per row, because count must keep the row bounds for the sorting pass
  // below.
  std::vector<std::uint32_t> fill(count.begin(), count.end() - 1);
  for (const auto& [s, t] : arcs) raw[fill[s]++] = t;
  MultRows r;
  r.off.assign(static_cast<std::size_t>(n) + 1, 0);
  r.to.reserve(arcs.size());
  r.mult.reserve(arcs.size());
  for (std::uint32_t i = 0; i < n; ++i) {
    auto* first = raw.data() + count[i];
    auto* last = raw.data() + count[i + 1];
    std::sort(first, last);
    // Each run of equal targets becomes one entry. The sorted row 1, 2, 2 yields targets 1 and 2
    // with multiplicities 1 and 2, and off[1] = 2.
    for (auto* p = first; p != last;) {
      auto* q = p;
      while (q != last && *q == *p) ++q;
      r.to.push_back(*p);
      r.mult.push_back(static_cast<std::uint32_t>(q - p));
      p = q;
    }
    r.off[i + 1] = static_cast<std::uint32_t>(r.to.size());
  }
  return r;
}

// One graph prepared for refinement and search. Rows hold no loops; these are counted per node in
// loops.
struct Side {
  std::uint32_t n = 0;
  bool directed = false;
  MultRows out;
  MultRows in;  // directed only
  std::vector<std::uint32_t> loops;
  std::vector<std::uint64_t> colour;

  // An undirected edge is stored in the rows of both its ends, so the out rows serve as in rows
  // too.
  const MultRows& in_rows() const noexcept { return directed ? in : out; }
};

// The degree with parallel edges counted, unlike the row's size, which counts distinct neighbours.
std::uint64_t mult_sum(const MultRows& r, std::uint32_t i) {
  std::uint64_t s = 0;
  for (std::uint32_t k = r.off[i]; k < r.off[i + 1]; ++k) s += r.mult[k];
  return s;
}

// Every endpoint must be below e.nodes, since it is used as an index unchecked.
Side make_side(const IsoEdges& e) {
  Side s;
  s.n = static_cast<std::uint32_t>(e.nodes);
  s.directed = e.directed;
  s.loops.assign(s.n, 0);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> in;
  out.reserve(e.directed ? e.edges.size() : 2 * e.edges.size());
  if (e.directed) in.reserve(e.edges.size());
  for (const auto& [p, q] : e.edges) {
    // Loops stay out of the rows because the search compares a node's rows while that node is
    // still unplaced, where an entry for itself would be skipped. feasible compares the loop
    // counts instead.
    if (p == q) {
      ++s.loops[p];
      continue;
    }
    out.emplace_back(p, q);
    if (e.directed) {
      in.emplace_back(q, p);
    } else {
      out.emplace_back(q, p);
    }
  }
  s.out = make_rows(s.n, out);
  if (e.directed) s.in = make_rows(s.n, in);
  // Colour 0: the degree signature with the loops apart.
  s.colour.resize(s.n);
  for (std::uint32_t i = 0; i < s.n; ++i) {
    std::uint64_t h = combine(mult_sum(s.out, i), s.loops[i]);
    if (s.directed) h = combine(h, mult_sum(s.in, i) + (1ULL << 40));
    s.colour[i] = h;
  }
  return s;
}

// A sum doesn't depend on the order of its terms, so the hash ignores how neighbours are numbered;
// wrapping modulo 2^64 does no harm. The side constant keeps out-neighbours and in-neighbours of
// the same colour apart.
std::uint64_t row_term(const MultRows& r, const std::vector<std::uint64_t>& colour, std::uint32_t i,
                       std::uint64_t side) {
  std::uint64_t sum = 0;
  for (std::uint32_t k = r.off[i]; k < r.off[i + 1]; ++k) sum += combine(colour[r.to[k]] ^ side, r.mult[k]);
  return sum;
}

// New colours go to a separate vector so that each node reads its neighbours' colours of the same
// round. Updating in place would make the result depend on node numbering and break the comparison
// between the two graphs. Hashing in the node's own colour keeps classes that have split apart,
// barring collisions.
void refine_step(Side& s) {
  std::vector<std::uint64_t> next(s.n);
  for (std::uint32_t i = 0; i < s.n; ++i) {
    std::uint64_t h = combine(s.colour[i], row_term(s.out, s.colour, i, 0x5bd1e995ULL));
    if (s.directed) h = combine(h, row_term(s.in, s.colour, i, 0x1b873593ULL));
    next[i] = h;
  }
  s.colour.swap(next);
}

// Refines both colourings together; false when their colour multisets part,
// which no isomorphism allows.
bool refine(Side& a, Side& b) {
  // Zero classes before the first round, so a non-empty graph can't be taken for stable until a
  // step has been compared.
  std::size_t classes = 0;
  for (int round = 0;; ++round) {
    std::vector<std::uint64_t> sa(a.colour);
    std::vector<std::uint64_t> sb(b.colour);
    std::sort(sa.begin(), sa.end());
    std::sort(sb.begin(), sb.end());
    // Whole sorted lists are compared, so class sizes must match as well as colours. This comes
    // before unique, which reorders sa.
    if (sa != sb) return false;
    const auto distinct = static_cast<std::size_t>(std::unique(sa.begin(), sa.end()) - sa.begin());
    // An unchanged class count means the partition is stable. On a path of four nodes round 0
    // finds two classes, ends and middles; round 1 finds two again and stops. Both sides have then
    // taken the same number of steps, which keeps their colours comparable.
    if (distinct == classes || distinct == a.n || round == kMaxRounds) return true;
    classes = distinct;
    refine_step(a);
    refine_step(b);
  }
}

// Backtracking search kept on an explicit stack of frames, one per depth. It refers to both sides,
// and its frames point into by_colour_ and b's rows, so none of these may change during run. Use
// an object for one run, as the results are moved out at the end.
class Search {
 public:
  Search(const Side& a, const Side& b, bool first_only) : a_(a), b_(b), first_only_(first_only) {}

  // Needs at least one node, because enter(0) reads the first place. Each mapping returned is
  // indexed by a's nodes and holds b's nodes.
  std::vector<std::vector<std::uint32_t>> run(IsoOrder order) {
    const std::uint32_t n = a_.n;
    order_.resize(n);
    if (order == IsoOrder::node_order) {
      for (std::uint32_t i = 0; i < n; ++i) order_[i] = i;
    } else {
      structural_order();
    }
    place_.assign(n, 0);
    // The inverse of order_, by which anchors tells which neighbours are placed earlier.
    for (std::uint32_t d = 0; d < n; ++d) place_[order_[d]] = d;
    classes();
    anchors();
    img_.assign(n, kNone);
    used_.assign(n, 0);
    frames_.assign(n, Frame{});
    std::uint32_t d = 0;
    enter(0);
    for (;;) {
      Frame& f = frames_[d];
      const std::uint32_t u = order_[d];
      std::uint32_t v = kNone;
      // Candidates resume at f.next, so a frame returned to after backtracking goes on with the
      // one after its last choice.
      while (f.next < f.len) {
        const std::uint32_t c = f.cand[f.next++];
        if (feasible(u, c)) {
          v = c;
          break;
        }
      }
      if (v != kNone) {
        img_[u] = v;
        used_[v] = 1;
        if (d + 1 < n) {
          enter(++d);
          continue;
        }
        // All nodes are placed. The last placement is undone and the loop stays at this depth to
        // try its remaining candidates.
        found_.push_back(img_);
        if (first_only_) break;
        img_[u] = kNone;
        used_[v] = 0;
        continue;
      }
      // This depth has run out of candidates: the previous depth gives up its image and tries its
      // next one. Running out at depth 0 ends the search.
      if (d == 0) break;
      --d;
      const std::uint32_t w = order_[d];
      used_[img_[w]] = 0;
      img_[w] = kNone;
    }
    return std::move(found_);
  }

 private:
  struct Frame {
    const std::uint32_t* cand = nullptr;
    std::uint32_t len = 0;
    std::uint32_t next = 0;
  };
  // How a placed neighbour w of u narrows u's candidates: u -> w (w in
  // u's out row) or w -> u (w in its in row); undirected rows are out rows.
  enum class Via : std::uint8_t { none, out, in };

  // Breadth-first over both directions, each component from its node of the
  // rarest colour (then larger degree, then lower position).
  void structural_order() {
    const std::uint32_t n = a_.n;
    std::vector<std::uint64_t> sorted(a_.colour);
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::uint32_t> rarity(n);
    std::vector<std::uint32_t> degree(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      const auto range = std::equal_range(sorted.begin(), sorted.end(), a_.colour[i]);
      // Rarity is the size of the node's colour class, so a small number means few possible
      // images.
      rarity[i] = static_cast<std::uint32_t>(range.second - range.first);
      degree[i] = static_cast<std::uint32_t>(a_.out.row(i).size() + (a_.directed ? a_.in.row(i).size() : 0));
    }
    std::vector<std::uint32_t> starts(n);
    for (std::uint32_t i = 0; i < n; ++i) starts[i] = i;
    std::sort(starts.begin(), starts.end(), [&](std::uint32_t x, std::uint32_t y) {
      if (rarity[x] != rarity[y]) return rarity[x] < rarity[y];
      if (degree[x] != degree[y]) return degree[x] > degree[y];
      return x < y;
    });
    std::vector<std::uint8_t> seen(n, 0);
    std::size_t filled = 0;
    for (const std::uint32_t s : starts) {
      if (seen[s]) continue;
      seen[s] = 1;
      // order_ doubles as the queue: entries from head to filled are placed but not yet expanded.
      // Thus each node but the first of its component follows some neighbour, which can anchor it.
      std::size_t head = filled;
      order_[filled++] = s;
      while (head < filled) {
        const std::uint32_t x = order_[head++];
        auto visit = [&](std::span<const std::uint32_t> row) {
          for (const std::uint32_t y : row) {
            if (!seen[y]) {
              seen[y] = 1;
              order_[filled++] = y;
            }
          }
        };
        visit(a_.out.row(x));
        if (a_.directed) visit(a_.in.row(x));
      }
    }
  }

  // b's positions grouped by colour, ascending within a colour.
  void classes() {
    const std::uint32_t n = b_.n;
    by_colour_.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) by_colour_[i] = i;
    std::sort(by_colour_.begin(), by_colour_.end(), [&](std::uint32_t x, std::uint32_t y) {
      return b_.colour[x] != b_.colour[y] ? b_.colour[x] < b_.colour[y] : x < y;
    });
    // Start and length of each a node's class within by_colour_. If b's colours are 7, 3, 7,
    // by_colour_ is 1, 0, 2 and a node of a with colour 7 gets (1, 2).
    class_of_.assign(n, {0, 0});
    for (std::uint32_t u = 0; u < n; ++u) {
      const std::uint64_t c = a_.colour[u];
      const auto first = std::lower_bound(by_colour_.begin(), by_colour_.end(), c,
                                          [&](std::uint32_t x, std::uint64_t k) { return b_.colour[x] < k; });
      const auto last = std::upper_bound(first, by_colour_.end(), c,
                                         [&](std::uint64_t k, std::uint32_t x) { return k < b_.colour[x]; });
      class_of_[u] = {static_cast<std::uint32_t>(first - by_colour_.begin()),
                      static_cast<std::uint32_t>(last - first)};
    }
  }

  // For each place, the earlier-placed neighbour with the shortest row.
  void anchors() {
    const std::uint32_t n = a_.n;
    anchor_.assign(n, {kNone, Via::none});
    for (std::uint32_t d = 0; d < n; ++d) {
      const std::uint32_t u = order_[d];
      std::size_t best = std::numeric_limits<std::size_t>::max();
      auto scan = [&](const MultRows& rows, Via via) {
        for (const std::uint32_t w : rows.row(u)) {
          // Only neighbours placed before u have an image by the time enter reaches depth d.
          if (place_[w] >= d) continue;
          const std::size_t len = via == Via::out ? b_.in_rows().row(w).size() : b_.out.row(w).size();
          if (len < best) {
            best = len;
            anchor_[d] = {w, via};
          }
        }
      };
      scan(a_.out, Via::out);
      if (a_.directed) scan(a_.in, Via::in);
    }
  }

  // Takes the shorter of the colour class and the row of the anchor's image; a valid image of u
  // lies in both, so neither choice loses a mapping. Both lists ascend, so in node order the
  // mappings come out lexicographically. The anchor must already be placed, as img_[w] is used as
  // an index.
  void enter(std::uint32_t d) {
    const std::uint32_t u = order_[d];
    Frame& f = frames_[d];
    f.cand = by_colour_.data() + class_of_[u].first;
    f.len = class_of_[u].second;
    f.next = 0;
    const auto [w, via] = anchor_[d];
    if (via != Via::none) {
      // u -> w asks for v -> w' (v in w''s in row); w -> u for w' -> v.
      const auto row = via == Via::out ? b_.in_rows().row(img_[w]) : b_.out.row(img_[w]);
      // With a class of 50 nodes and a row of 3, just the 3 are tried. They may have other
      // colours, which is why feasible checks the colour again.
      if (row.size() < f.len) {
        f.cand = row.data();
        f.len = static_cast<std::uint32_t>(row.size());
      }
    }
  }

  // Every placed neighbour of u lands on a neighbour of v with the same
  // multiplicity, and v has no other placed neighbour.
  bool rows_agree(const MultRows& ra, const MultRows& rb, std::uint32_t u, std::uint32_t v) const {
    std::uint32_t placed = 0;
    for (std::uint32_t k = ra.off[u]; k < ra.off[u + 1]; ++k) {
      const std::uint32_t x = img_[ra.to[k]];
      if (x == kNone) continue;
      ++placed;
      if (rb.multiplicity(v, x) != ra.mult[k]) return false;
    }
    std::uint32_t placed_b = 0;
    for (const std::uint32_t y : rb.row(v)) placed_b += used_[y];
    // Images are distinct, so u's placed neighbours already account for that many used neighbours
    // of v. If they map to 4 and 6 while v's row holds used nodes 4, 6 and 9, the counts are 2 and
    // 3: v has an edge that u lacks.
    return placed == placed_b;
  }

  // Cheap tests run first. Loops are compared exactly, since equal colours may come from a
  // collision.
  bool feasible(std::uint32_t u, std::uint32_t v) const {
    if (used_[v] || a_.colour[u] != b_.colour[v] || a_.loops[u] != b_.loops[v]) return false;
    if (!rows_agree(a_.out, b_.out, u, v)) return false;
    return !a_.directed || rows_agree(a_.in, b_.in, u, v);
  }

  const Side& a_;
  const Side& b_;
  bool first_only_;
  std::vector<std::uint32_t> order_;
  std::vector<std::uint32_t> place_;
  std::vector<std::uint32_t> by_colour_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> class_of_;
  std::vector<std::pair<std::uint32_t, Via>> anchor_;
  // img_ maps a's nodes to b's, and used_ marks the b nodes that occur in it. The two must change
  // together, or rows_agree miscounts.
  std::vector<std::uint32_t> img_;
  std::vector<std::uint8_t> used_;
  std::vector<Frame> frames_;
  std::vector<std::vector<std::uint32_t>> found_;
};

// Mixed into the colours of the root and its candidate alike, so the two still match each other
// but leave their former class.
constexpr std::uint64_t kApart = 0x2545f4914f6cdd1dULL;

// The node whose image is fixed first: in node order the first node whose
// colour others share (the images of the nodes before it are forced, so the
// mappings stay in lexicographic order); else a node of the smallest shared
// colour, of the largest row, of the lowest position.
std::uint32_t shared_colour_node(const Side& s, const std::vector<std::uint64_t>& sorted, IsoOrder order) {
  // Returned unchanged if no colour is shared, so the caller first makes sure that sorted holds a
  // duplicate.
  std::uint32_t best = 0;
  std::size_t best_size = std::numeric_limits<std::size_t>::max();
  std::size_t best_degree = 0;
  for (std::uint32_t i = 0; i < s.n; ++i) {
    const auto range = std::equal_range(sorted.begin(), sorted.end(), s.colour[i]);
    const auto size = static_cast<std::size_t>(range.second - range.first);
    if (size < 2) continue;
    if (order == IsoOrder::node_order) return i;
    const std::size_t degree = s.out.row(i).size() + (s.directed ? s.in.row(i).size() : 0);
    if (size < best_size || (size == best_size && degree > best_degree)) {
      best = i;
      best_size = size;
      best_degree = degree;
    }
  }
  return best;
}

template <class Store>
IsoEdges edges_of(const Store& g, bool directed) {
  IsoEdges e;
  e.nodes = g.node_count();
  e.directed = directed;
  const auto pairs = g.edges_ordered_indices();
  e.edges.reserve(pairs.size());
  for (const auto& [p, q] : pairs) e.edges.emplace_back(static_cast<std::uint32_t>(p), static_cast<std::uint32_t>(q));
  return e;
}

// Sorting removes the node numbering, so two graphs can be compared by their degree sequences.
std::vector<std::uint64_t> sorted_row_degrees(const RowView& rows) {
  std::vector<std::uint64_t> d(rows.node_count());
  for (std::size_t i = 0; i < d.size(); ++i) d[i] = rows.row(i).size();
  std::sort(d.begin(), d.end());
  return d;
}

}  // namespace

IsoEdges iso_edges(const vko_classes::Graph& g) { return edges_of(g, false); }
IsoEdges iso_edges(const vko_classes::digraph::DiGraph& g) { return edges_of(g, true); }

std::vector<std::vector<std::uint32_t>> isomorphism_mappings(const IsoEdges& a, const IsoEdges& b, bool first_only,
                                                             IsoOrder order) {
  if (a.directed != b.directed || a.nodes != b.nodes || a.edges.size() != b.edges.size()) return {};
  // Two empty graphs have exactly one mapping, the empty one, so is_isomorphic holds for them.
  if (a.nodes == 0) return {std::vector<std::uint32_t>{}};
  Side sa = make_side(a);
  Side sb = make_side(b);
  if (!refine(sa, sb)) return {};
  std::vector<std::uint64_t> sorted(sa.colour);
  std::sort(sorted.begin(), sorted.end());
  // With all colours distinct, each node has a single candidate and the search merely verifies the
  // one possible mapping.
  if (std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) return Search(sa, sb, first_only).run(order);
  // Colour classes left (regular parts): fix one node's image, one
  // candidate at a time in ascending order, and refine again with the two
  // nodes set apart; a candidate whose refinement parts holds no mapping.
  // Per candidate the search then finds the mappings through that image, so
  // the candidates' results joined keep their order.
  const std::uint32_t root = shared_colour_node(sa, sorted, order);
  // One refinement per candidate: past this many steps in all (long cycles
  // and paths, whose classes split one per round), the search goes on alone.
  const auto candidates = static_cast<std::uint64_t>(
      std::upper_bound(sorted.begin(), sorted.end(), sa.colour[root]) -
      std::lower_bound(sorted.begin(), sorted.end(), sa.colour[root]));
  // Nodes and row entries read by one round on both sides. An undirected cycle of 1000 nodes gives
  // 2 * (1000 + 2000) = 6000, and 1000 candidates * 6000 * 32 rounds = 192 million stays within
  // the budget; 2000 nodes give 768 million and skip the refinements.
  const std::uint64_t step = 2 * (static_cast<std::uint64_t>(sa.n) + sa.out.to.size() + sa.in.to.size());
  if (candidates * step * kMaxRounds > kRefineBudget) return Search(sa, sb, first_only).run(order);
  // refine overwrites the colours, so each candidate has to start again from these copies.
  const std::vector<std::uint64_t> base_a(sa.colour);
  const std::vector<std::uint64_t> base_b(sb.colour);
  std::vector<std::vector<std::uint32_t>> found;
  for (std::uint32_t v = 0; v < sb.n; ++v) {
    if (base_b[v] != base_a[root]) continue;
    sa.colour = base_a;
    sb.colour = base_b;
    sa.colour[root] = combine(base_a[root], kApart);
    sb.colour[v] = combine(base_b[v], kApart);
    if (!refine(sa, sb)) continue;
    // The colour shared by root and v steers the root to v alone, so different candidates
    // contribute different mappings.
    auto more = Search(sa, sb, first_only).run(order);
    for (auto& m : more) found.push_back(std::move(m));
    if (first_only && !found.empty()) break;
  }
  return found;
}

bool is_isomorphic(const IsoEdges& a, const IsoEdges& b) {
  return !isomorphism_mappings(a, b, true, IsoOrder::structural).empty();
}

bool is_isomorphic(const vko_classes::Graph& a, const vko_classes::Graph& b) {
  return is_isomorphic(iso_edges(a), iso_edges(b));
}

bool is_isomorphic_directed(const vko_classes::digraph::DiGraph& a, const vko_classes::digraph::DiGraph& b) {
  return is_isomorphic(iso_edges(a), iso_edges(b));
}

// For each node j, counts the edges between its neighbours, which are the triangles through j. In
// a triangle 0, 1, 2, node 0 marks 1 and 2, finds 2 in the row of 1, and gets 1.
std::vector<std::uint64_t> could_be_isomorphic_triangle_counts(const RowView& rows) {
  const std::size_t n = rows.node_count();
  std::vector<std::uint64_t> counts(n, 0);
  std::vector<std::uint8_t> mark(n, 0);
  for (std::size_t j = 0; j < n; ++j) {
    const auto row = rows.row(j);
    for (const std::uint32_t x : row) mark[x] = 1;
    std::uint64_t c = 0;
    for (const std::uint32_t x : row) {
      for (const std::uint32_t y : rows.row(x)) {
        // Each edge between two neighbours shows up in both their rows; x < y counts it from the
        // lower end only.
        if (x < y) c += mark[y];
      }
    }
    counts[j] = c;
    // Clears just the marks that were set, so the reset costs the row's length and not n.
    for (const std::uint32_t x : row) mark[x] = 0;
  }
  return counts;
}

// False rules an isomorphism out, but true doesn't prove one: a cycle of six nodes and two
// separate triangles both have six edges and degree 2 throughout.
bool fast_could_be_isomorphic(const RowView& a, std::uint64_t edges_a, const RowView& b, std::uint64_t edges_b) {
  if (a.node_count() != b.node_count() || edges_a != edges_b) return false;
  return sorted_row_degrees(a) == sorted_row_degrees(b);
}

// Adds the sorted triangle counts, which part that pair: 0 at each node of the cycle against 1 in
// the triangles. True is still no proof, as a cycle of eight and two cycles of four agree in
// everything compared here.
bool could_be_isomorphic(const RowView& a, std::uint64_t edges_a, const RowView& b, std::uint64_t edges_b) {
  if (!fast_could_be_isomorphic(a, edges_a, b, edges_b)) return false;
  auto ta = could_be_isomorphic_triangle_counts(a);
  auto tb = could_be_isomorphic_triangle_counts(b);
  std::sort(ta.begin(), ta.end());
  std::sort(tb.begin(), tb.end());
  return ta == tb;
}

}  // namespace vko_algorithms
