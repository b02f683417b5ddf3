// Reciprocity, Robins-Alexander counts, Burt's constraint and effective size,
// and the neighbour-pair overlaps of bipartite node redundancy.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "algorithms/triads/neighbourhood.hpp"
#include "algorithms/triads/triads.hpp"

namespace vko_algorithms::triads {

namespace {

using vko_classes::FlatRows;
using vko_classes::RowView;

// A node index past the end of the row table reads as an empty row, so the kernels can loop up to
// node_count() without checking the table's size.
RowView row_of(const FlatRows& rows, std::size_t i) { return i < rows.size() ? rows[i] : RowView{}; }

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

DirectedNeighbourhood DirectedNeighbourhood::build(const vko_classes::digraph::DiGraph& g) {
  const std::size_t n = g.node_count();
  const FlatRows& succ = g.succ_rows();
  const FlatRows& pred = g.pred_rows();
  DirectedNeighbourhood nb;
  // Every arc j -> x files j in x's row (bit 1) and every arc x -> j files j
  // in x's row (bit 0); walking j ascending keeps each row sorted, and a
  // mutual pair's two entries stand side by side to be merged.
  std::vector<std::size_t> count(n + 1, 0);
  for (std::size_t j = 0; j < n; ++j) {
    for (const std::uint32_t x : row_of(succ, j))
      if (x != j) ++count[x + 1];
    for (const std::uint32_t x : row_of(pred, j))
      if (x != j) ++count[x + 1];
  }
  // After the prefix sum, count[i] is where row i starts in raw and count[i + 1] where it ends.
  // The write cursors live in a separate copy, fill, because these bounds are needed again for the
  // merge.
  for (std::size_t i = 0; i < n; ++i) count[i + 1] += count[i];
  std::vector<NeighbourEntry> raw(count[n]);
  std::vector<std::size_t> fill(count.begin(), count.end() - 1);
  for (std::size_t j = 0; j < n; ++j) {
    const auto jj = static_cast<std::uint32_t>(j);
    // The bits are seen from x, the owner of the row: an arc j -> x enters x, so it is filed as 2,
    // and an arc x -> j below as 1.
    for (const std::uint32_t x : row_of(succ, j))
      if (x != j) raw[fill[x]++] = {jj, 2};
    for (const std::uint32_t x : row_of(pred, j))
      if (x != j) raw[fill[x]++] = {jj, 1};
  }
  nb.start_.assign(n + 1, 0);
  nb.total_.assign(n, 0);
  nb.largest_.assign(n, 0);
  nb.has_succ_.assign(n, 0);
  nb.entries_.reserve(raw.size());
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t p = count[i]; p < count[i + 1]; ++p) {
      // The comparison with start_[i] keeps the first entry of row i from merging into the last
      // entry of the row before it. With arcs 0 -> 1 and 1 -> 0, row 1 receives {0, 2} and {0, 1},
      // which become one entry with bits 3 and weight 2.
      if (!nb.entries_.empty() && nb.entries_.size() > nb.start_[i] && nb.entries_.back().node == raw[p].node)
        nb.entries_.back().bits |= raw[p].bits;
      else
        nb.entries_.push_back(raw[p]);
    }
    // The end of row i must be stored before nb.row(i) is read just below, since row() takes its
    // bounds from start_.
    nb.start_[i + 1] = nb.entries_.size();
    for (const NeighbourEntry& e : nb.row(i)) {
      nb.total_[i] += e.weight();
      nb.largest_[i] = std::max<std::uint8_t>(nb.largest_[i], static_cast<std::uint8_t>(e.weight()));
      nb.has_succ_[i] |= e.bits & 1u;
    }
  }
  return nb;
}

// ---- reciprocity ---------------------------------------------------------------------------

std::vector<double> reciprocity(const vko_classes::digraph::DiGraph& g, const std::vector<std::size_t>& nodes) {
  const FlatRows& succ = g.succ_rows();
  const FlatRows& pred = g.pred_rows();
  // stamp[y] == now means that y is a predecessor of the node at hand. Raising now for each node
  // makes old stamps stale without clearing the array, and a node requested twice is simply
  // counted afresh.
  std::vector<std::uint64_t> stamp(g.node_count(), ~std::uint64_t{0});
  std::uint64_t now = 0;
  std::vector<double> out;
  out.reserve(nodes.size());
  for (const std::size_t x : nodes) {
    const RowView s = row_of(succ, x), p = row_of(pred, x);
    if (s.size() + p.size() == 0) {
      out.push_back(0.0);
      continue;
    }
    ++now;
    for (const std::uint32_t y : p) stamp[y] = now;
    std::uint64_t c = 0;
    for (const std::uint32_t y : s) c += stamp[y] == now;
    // Each returned arc counts from both sides, hence 2 * c. Two successors and one predecessor
    // that is also a successor give 2 / 3.
    out.push_back(s.empty() ? 0.0 : static_cast<double>(2 * c) / static_cast<double>(s.size() + p.size()));
  }
  return out;
}

double overall_reciprocity(const vko_classes::digraph::DiGraph& g) {
  const std::size_t n = g.node_count();
  const FlatRows& succ = g.succ_rows();
  const FlatRows& pred = g.pred_rows();
  std::vector<std::uint64_t> stamp(n, ~std::uint64_t{0});
  std::uint64_t arcs = 0, returned = 0;
  for (std::size_t x = 0; x < n; ++x) {
    const RowView s = row_of(succ, x);
    arcs += s.size();
    if (s.empty()) continue;
    // The node index serves as the stamp, and the initial all-ones value equals no index. For arcs
    // 0 -> 1, 1 -> 0 and 1 -> 2, returned is 2 and arcs is 3, so the share is 2 / 3.
    for (const std::uint32_t y : row_of(pred, x)) stamp[y] = x;
    for (const std::uint32_t y : s) returned += stamp[y] == x;
  }
  return arcs == 0 ? 0.0 : static_cast<double>(returned) / static_cast<double>(arcs);
}

// ---- Robins-Alexander ----------------------------------------------------------------------

std::pair<unsigned __int128, unsigned __int128> robins_alexander_counts(const vko_classes::Graph& g) {
  using U128 = unsigned __int128;
  const std::size_t n = g.node_count();
  const FlatRows& rows = g.adjacency();
  std::vector<std::uint8_t> processed(n, 0), common(n, 0), listed(n, 0);
  std::vector<std::uint32_t> second;
  U128 cycles = 0, paths = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // Set before the short-row skip, so that from here on i is no longer taken as the far end of a
    // two-step path. Each pair of opposite corners is thus handled once, from its lower index.
    processed[i] = 1;
    const RowView ni = row_of(rows, i);
    if (ni.size() <= 1) continue;
    for (const std::uint32_t x : ni) common[x] = 1;
    second.clear();
    for (const std::uint32_t x : ni)
      for (const std::uint32_t y : row_of(rows, x))
        if (!processed[y] && !listed[y]) {
          listed[y] = 1;
          second.push_back(y);
        }
    for (const std::uint32_t y : second) {
      listed[y] = 0;
      U128 c = 0;
      for (const std::uint32_t z : row_of(rows, y)) c += common[z];
      // c common neighbours close c * (c - 1) / 2 four-cycles with i and y as opposite corners.
      // Adding twice that, and meeting each cycle at both of its diagonals, gives the factor of
      // four: a lone square adds 2 for each diagonal, 4 in all.
      if (c >= 2) cycles += c * (c - 1);
    }
    for (const std::uint32_t x : ni) common[x] = 0;
  }
  std::vector<std::uint8_t>& marked = common;  // all clear again
  for (std::size_t i = 0; i < n; ++i) {
    const RowView ni = row_of(rows, i);
    if (ni.empty()) continue;
    for (const std::uint32_t x : ni) marked[x] = 1;
    for (const std::uint32_t x : ni)
      for (const std::uint32_t y : row_of(rows, x)) {
        if (y == i) continue;
        // Counts the last steps of a path i - x - y - z: the neighbours of y less x, and less i
        // when y is joined to it. The path 0-1-2-3 gives 1 from each end, so both directions are
        // counted. The signed type lets the test below drop a result that is not positive.
        const auto rest = static_cast<std::int64_t>(row_of(rows, y).size()) - 1 - marked[y];
        if (rest > 0) paths += static_cast<U128>(rest);
      }
    for (const std::uint32_t x : ni) marked[x] = 0;
  }
  return {cycles, paths};
}

// ---- constraint and effective size -------------------------------------------------------

std::vector<double> constraint(const vko_classes::Graph& g) {
  const std::size_t n = g.node_count();
  const FlatRows& rows = g.adjacency();
  // share[v] is the part of its ties that v gives to each neighbour, 1 / degree. acc[x] gathers
  // the indirect shares that reach x through the other neighbours of the current node.
  std::vector<double> share(n, 0.0), out(n, 0.0), acc(n, 0.0);
  for (std::size_t v = 0; v < n; ++v) {
    const std::size_t d = row_of(rows, v).size();
    if (d != 0) share[v] = 1.0 / static_cast<double>(d);
  }
  std::vector<std::uint8_t> mark(n, 0);
  for (std::size_t v = 0; v < n; ++v) {
    const RowView rv = row_of(rows, v);
    if (rv.empty()) continue;
    for (const std::uint32_t x : rv) mark[x] = 1;
    for (const std::uint32_t w : rv) {
      const RowView rw = row_of(rows, w);
      if (rw.empty()) continue;
      const double q = share[w] * share[v];
      for (const std::uint32_t x : rw)
        if (x != w && mark[x]) acc[x] += q;
    }
    double c = 0.0;
    for (const std::uint32_t u : rv) {
      // Indirect plus direct share, squared. In a triangle each neighbour gets 0.25 + 0.5 = 0.75,
      // so the constraint is 2 * 0.5625 = 1.125.
      const double t = acc[u] + share[v];
      c += t * t;
    }
    out[v] = c;
    // Only marked nodes gather shares: clearing the row clears them all.
    for (const std::uint32_t x : rv) {
      mark[x] = 0;
      acc[x] = 0.0;
    }
  }
  return out;
}

double local_constraint(const vko_classes::Graph& g, std::string_view u, std::string_view v) {
  const std::optional<std::size_t> iu = g.node_index(u);
  if (!iu) return 0.0;
  const FlatRows& rows = g.adjacency();
  const RowView ru = row_of(rows, *iu);
  if (ru.empty()) return 0.0;
  const std::optional<std::size_t> iv = g.node_index(v);
  std::vector<std::uint32_t> around_v;
  // A key v that is not a node leaves around_v empty and joined false, so the result is 0.0. The
  // copy is sorted for the binary searches below.
  if (iv) {
    const RowView rv = row_of(rows, *iv);
    around_v.assign(rv.begin(), rv.end());
    std::sort(around_v.begin(), around_v.end());
  }
  const double share_u = 1.0 / static_cast<double>(ru.size());
  const bool joined = iv && std::find(ru.begin(), ru.end(), static_cast<std::uint32_t>(*iv)) != ru.end();
  const double direct = joined ? share_u : 0.0;
  double h = 0.0;
  for (const std::uint32_t w : ru) {
    if ((iv && w == *iv) || w == *iu) continue;
    if (!std::binary_search(around_v.begin(), around_v.end(), w)) continue;
    const std::size_t dw = row_of(rows, w).size();
    // Only a node w joined to both u and v carries an indirect share. In a triangle this gives
    // 0.25 beside a direct 0.5, so the result is 0.5625, one neighbour's term of constraint().
    if (dw != 0) h += (1.0 / static_cast<double>(dw)) * share_u;
  }
  return (direct + h) * (direct + h);
}

std::vector<double> constraint_directed(const vko_classes::digraph::DiGraph& g) {
  const std::size_t n = g.node_count();
  const DirectedNeighbourhood nb = DirectedNeighbourhood::build(g);
  // The share of a tie of mutual weight m in all the tie weight of i; an empty row has total 0 and
  // yields 0.0 instead of a division by zero.
  const auto p = [&](std::size_t i, unsigned m) {
    const auto t = static_cast<double>(nb.total(i));
    return t != 0.0 ? static_cast<double>(m) / t : 0.0;
  };
  std::vector<double> out(n, kNaN), acc(n, 0.0);
  std::vector<std::uint8_t> mark(n, 0);
  for (std::size_t v = 0; v < n; ++v) {
    // A node with incoming arcs only keeps NaN, even though its row is not empty. For the single
    // arc 0 -> 1, node 0 gets 1.0 and node 1 stays NaN.
    if (!nb.has_successor(v)) continue;
    const auto rv = nb.row(v);
    for (const NeighbourEntry& e : rv) mark[e.node] = 1;
    // ind(u) = sum over w of N(v), ascending, of p(v, w) p(w, u): w in the
    // outer loop adds to every u in the same ascending order.
    for (const NeighbourEntry& ew : rv) {
      const double pvw = p(v, ew.weight());
      for (const NeighbourEntry& eu : nb.row(ew.node))
        if (mark[eu.node]) acc[eu.node] += pvw * p(ew.node, eu.weight());
    }
    double c = 0.0;
    for (const NeighbourEntry& eu : rv) {
      const double t = acc[eu.node] + p(v, eu.weight());
      c += t * t;
    }
    out[v] = c;
    for (const NeighbourEntry& e : rv) {
      mark[e.node] = 0;
      acc[e.node] = 0.0;
    }
  }
  return out;
}

std::vector<double> effective_size(const vko_classes::Graph& g) {
  const std::size_t n = g.node_count();
  const FlatRows& rows = g.adjacency();
  std::vector<double> out(n, 0.0);
  std::vector<std::uint8_t> mark(n, 0);
  for (std::size_t v = 0; v < n; ++v) {
    const RowView rv = row_of(rows, v);
    if (rv.empty()) continue;
    for (const std::uint32_t x : rv) mark[x] = 1;
    std::uint64_t ties = 0;
    for (const std::uint32_t u : rv)
      for (const std::uint32_t x : row_of(rows, u)) ties += mark[x];
    // Each tie between two neighbours is seen from both ends, so ties / 2 is their number. v
    // itself is unmarked and adds nothing. In a triangle ties is 2 and the size is 2 - 2 / 2 = 1.
    const auto h = static_cast<double>(ties / 2);
    const double e = h + h;
    const auto d = static_cast<double>(rv.size());
    out[v] = d - e / d;
    for (const std::uint32_t x : rv) mark[x] = 0;
  }
  return out;
}

std::vector<double> effective_size_directed(const vko_classes::digraph::DiGraph& g) {
  const std::size_t n = g.node_count();
  const DirectedNeighbourhood nb = DirectedNeighbourhood::build(g);
  std::vector<double> out(n, kNaN);
  std::vector<std::uint8_t> weight_v(n, 0);
  for (std::size_t v = 0; v < n; ++v) {
    const auto rv = nb.row(v);
    if (rv.empty() || nb.total(v) == 0) continue;
    // Nodes outside the row, and v itself, keep weight 0 and so drop out of the redundancy sum
    // below.
    for (const NeighbourEntry& e : rv) weight_v[e.node] = static_cast<std::uint8_t>(e.weight());
    const auto tv = static_cast<double>(nb.total(v));
    double e = 0.0;
    for (const NeighbourEntry& eu : rv) {
      // One common divisor for the whole sum: the weights of v are scaled by its total, those of u
      // by its largest weight. For arcs 0 -> 1, 0 -> 2 and 1 -> 2, node 0 has r = 1 and d = 2 for
      // each neighbour, so its size is 0.5 + 0.5 = 1.
      const double d = static_cast<double>(nb.largest(eu.node)) * tv;
      if (d == 0.0) {
        e += 1.0;
        continue;
      }
      // The redundancy is an exact integer sum: any order gives it.
      std::uint64_t r = 0;
      for (const NeighbourEntry& ew : nb.row(eu.node)) r += std::uint64_t{weight_v[ew.node]} * ew.weight();
      e += 1.0 - static_cast<double>(r) / d;
    }
    out[v] = e;
    for (const NeighbourEntry& x : rv) weight_v[x.node] = 0;
  }
  return out;
}

// ---- bipartite node redundancy ------------------------------------------------------------

std::vector<std::pair<std::uint64_t, std::uint64_t>> node_redundancy_overlaps(const vko_classes::Graph& g) {
  const std::size_t n = g.node_count();
  const FlatRows& rows = g.adjacency();
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out(n);
  std::vector<std::uint8_t> mark(n, 0);
  for (std::size_t v = 0; v < n; ++v) {
    const RowView rv = row_of(rows, v);
    const std::uint64_t d = rv.size();
    std::uint64_t overlap = 0;
    // With fewer than two neighbours there is no pair, and the overlap stays 0.
    if (d >= 2) {
      for (std::size_t j = 0; j < rv.size(); ++j) {
        const RowView ru = row_of(rows, rv[j]);
        for (const std::uint32_t x : ru)
          if (x != v) mark[x] = 1;
        // Starting at j + 1 visits each pair of positions once, and the break counts it once
        // however many neighbours are shared. In the square 0-1-2-3, node 0 has neighbours 1 and
        // 3, which share 2, so it gets {1, 2}.
        for (std::size_t k = j + 1; k < rv.size(); ++k)
          for (const std::uint32_t x : row_of(rows, rv[k]))
            if (mark[x]) {
              ++overlap;
              break;
            }
        // The marks must be gone before the next j, or its pairs would match neighbours of an
        // earlier node.
        for (const std::uint32_t x : ru) mark[x] = 0;
      }
    }
    out[v] = {overlap, d};
  }
  return out;
}

}  // namespace vko_algorithms::triads
