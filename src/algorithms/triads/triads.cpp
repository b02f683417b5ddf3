// Triad types, the triad enumerator and the triadic census.
#include "algorithms/triads/triads.hpp"

#include <algorithm>

#include "algorithms/triads/neighbourhood.hpp"

namespace vko_algorithms::triads {

namespace {

// The dyad code of a triad whose three pairs carry the arc bits p, q, r
// (bit 0 one way, bit 1 the other).
std::array<char, 3> dyad_code(unsigned p, unsigned q, unsigned r) noexcept {
  const unsigned m = (p == 3) + (q == 3) + (r == 3);
  const unsigned s = (p == 1 || p == 2) + (q == 1 || q == 2) + (r == 1 || r == 2);
  return {static_cast<char>('0' + m), static_cast<char>('0' + s), static_cast<char>('0' + (3 - m - s))};
}

}  // namespace

std::string_view triad_type(const vko_classes::digraph::DiGraph& g, std::string_view u, std::string_view v,
                            std::string_view w) {
  const auto arc = [&](std::string_view a, std::string_view b) { return g.has_edge(a, b); };
  return triad_type_name(triad_code(arc(u, v), arc(v, u), arc(u, w), arc(w, u), arc(v, w), arc(w, v)));
}

std::vector<TriadItem> all_triads(const vko_classes::digraph::DiGraph& g) {
  std::vector<TriadItem> out;
  const std::size_t n = g.node_count();
  if (n < 3) return out;
  const DirectedNeighbourhood nb = DirectedNeighbourhood::build(g);
  std::vector<std::uint8_t> fi(n, 0), fj(n, 0);
  const auto emit = [&](std::size_t i, std::size_t j, std::size_t k, unsigned pij, unsigned pik, unsigned pjk) {
    out.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j), static_cast<std::uint32_t>(k),
                   dyad_code(pij, pik, pjk)});
  };
  // The entries of a sorted row past node j.
  const auto past = [&](std::size_t x, std::size_t j) {
    const auto row = nb.row(x);
    auto it = std::upper_bound(row.begin(), row.end(), j,
                               [](std::size_t key, const NeighbourEntry& e) { return key < e.node; });
    return row.subspan(static_cast<std::size_t>(it - row.begin()));
  };
  for (std::size_t i = 0; i < n; ++i) {
    for (const auto& e : nb.row(i)) fi[e.node] = e.bits;
    for (std::size_t j = i + 1; j < n; ++j) {
      const unsigned pij = fi[j];
      if (pij != 0) {  // every k > j is listed
        for (const auto& e : nb.row(j)) fj[e.node] = e.bits;
        for (std::size_t k = j + 1; k < n; ++k) emit(i, j, k, pij, fi[k], fj[k]);
        for (const auto& e : nb.row(j)) fj[e.node] = 0;
        continue;
      }
      // i and j apart: only the nodes past j joined to i or to j, in
      // ascending order (a merge of the two sorted rows).
      const auto ri = past(i, j), rj = past(j, j);
      std::size_t a = 0, b = 0;
      while (a < ri.size() || b < rj.size()) {
        if (b == rj.size() || (a < ri.size() && ri[a].node < rj[b].node)) {
          emit(i, j, ri[a].node, 0, ri[a].bits, 0);
          ++a;
        } else if (a == ri.size() || rj[b].node < ri[a].node) {
          emit(i, j, rj[b].node, 0, 0, rj[b].bits);
          ++b;
        } else {
          emit(i, j, ri[a].node, 0, ri[a].bits, rj[b].bits);
          ++a;
          ++b;
        }
      }
    }
    for (const auto& e : nb.row(i)) fi[e.node] = 0;
  }
  return out;
}

// Batagelj and Mrvar: each triad with at least two joined pairs is classified
// at its first joined pair (v, u), v < u; the triads with one joined pair are
// counted per pair by formula; the null triads by subtraction. The third
// nodes w > u joined to v only differ by the arcs between v and w: they are
// counted by class from the part of v's sorted row past u (walked backwards),
// less those also joined to u.
TriadCensus triadic_census(const vko_classes::digraph::DiGraph& g) {
  TriadCensus out;
  const std::size_t n = g.node_count();
  if (n < 3) return out;
  const DirectedNeighbourhood nb = DirectedNeighbourhood::build(g);
  std::vector<std::uint8_t> mark_v(n, 0);
  std::array<std::uint64_t, 16>& c = out.counts;
  for (std::size_t v = 0; v < n; ++v) {
    const auto row_v = nb.row(v);
    for (const auto& e : row_v) mark_v[e.node] = e.bits;
    std::array<std::uint64_t, 4> past{};  // entries of row_v past u, by arc bits
    for (auto it = row_v.rbegin(); it != row_v.rend() && it->node > v; ++it) {
      const std::size_t u = it->node;
      const unsigned vu = it->bits;
      std::array<std::uint64_t, 4> shared{};  // of those, the ones also joined to u
      std::uint64_t common = 0;
      const auto row_u = nb.row(u);
      for (const auto& ew : row_u) {
        const std::size_t w = ew.node;
        const unsigned bv = mark_v[w];
        if (w == v) continue;
        common += bv != 0;
        if (w > u) {
          ++shared[bv];
          ++c[TRIAD_CODE_TO_TYPE[vu | bv << 2 | unsigned{ew.bits} << 4] - 1];
        } else if (w > v && bv == 0) {
          ++c[TRIAD_CODE_TO_TYPE[vu | unsigned{ew.bits} << 4] - 1];
        }
      }
      for (unsigned b = 1; b < 4; ++b) c[TRIAD_CODE_TO_TYPE[vu | b << 2] - 1] += past[b] - shared[b];
      const std::uint64_t joined = (row_v.size() - 1) + (row_u.size() - 1) - common;  // |S|
      c[vu == 3 ? 2 : 1] += n - joined - 2;
      ++past[vu];
    }
    for (const auto& e : row_v) mark_v[e.node] = 0;
  }
  const auto n128 = static_cast<unsigned __int128>(n);
  unsigned __int128 rest = n128 * (n128 - 1) * (n128 - 2) / 6;
  for (std::size_t t = 1; t < 16; ++t) rest -= c[t];
  out.null_triads = rest;
  return out;
}

}  // namespace vko_algorithms::triads
