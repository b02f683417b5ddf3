// Dispersion of every (node, neighbour) pair over a bit matrix of the whole
// store, or of one node's pairs over the bit rows of its neighbourhood.
#include <bit>
#include <cmath>
#include <unordered_map>

#include "algorithms/centrality/closeness.hpp"
#include "algorithms/common/table_size.hpp"

namespace vko_algorithms {

namespace {

// Rows of `words` 64-bit words each; bit q of row p is word q / 64, bit q % 64.
class BitRows {
 public:
  BitRows(std::size_t rows, std::size_t words)
      : words_(words), bits_(checked_table_entries(rows, words, sizeof(std::uint64_t)), 0) {}
  std::uint64_t* row(std::size_t p) noexcept { return bits_.data() + p * words_; }
  const std::uint64_t* row(std::size_t p) const noexcept { return bits_.data() + p * words_; }
  void set(std::size_t p, std::size_t q) noexcept { row(p)[q / 64] |= std::uint64_t{1} << (q % 64); }
  static bool test(const std::uint64_t* r, std::size_t q) noexcept { return (r[q / 64] >> (q % 64)) & 1; }
  std::size_t words() const noexcept { return words_; }

 private:
  std::size_t words_;
  std::vector<std::uint64_t> bits_;
};

std::size_t words_for(std::size_t bits) { return bits == 0 ? 1 : (bits + 63) / 64; }

// Pairs (s, t) of `common` (s before t) with t not in X(s) = row(s) & `mask`
// minus `skip`, and no member of X(s) in row(t); then the value.
double dispersion_value(const BitRows& rows, const std::uint64_t* mask, std::size_t skip,
                        const std::vector<std::uint32_t>& common, std::vector<std::uint64_t>& scratch,
                        double alpha, double b, double c) {
  const std::size_t words = rows.words();
  std::uint64_t count = 0;
  for (std::size_t i = 0; i < common.size(); ++i) {
    const std::uint64_t* rs = rows.row(common[i]);
    for (std::size_t w = 0; w < words; ++w) scratch[w] = rs[w] & mask[w];
    scratch[skip / 64] &= ~(std::uint64_t{1} << (skip % 64));
    for (std::size_t j = i + 1; j < common.size(); ++j) {
      const std::uint32_t t = common[j];
      if (BitRows::test(scratch.data(), t)) continue;
      const std::uint64_t* rt = rows.row(t);
      bool disjoint = true;
      for (std::size_t w = 0; w < words && disjoint; ++w) disjoint = (rt[w] & scratch[w]) == 0;
      if (disjoint) ++count;
    }
  }
  const double p = std::pow(static_cast<double>(count) + b, alpha);
  const double d = static_cast<double>(common.size()) + c;
  return d == 0.0 ? p : p / d;
}

// The set bits of a & b, in increasing order.
void common_bits(const std::uint64_t* a, const std::uint64_t* b, std::size_t words,
                 std::vector<std::uint32_t>& out) {
  out.clear();
  for (std::size_t w = 0; w < words; ++w) {
    for (std::uint64_t bits = a[w] & b[w]; bits != 0; bits &= bits - 1) {
      out.push_back(static_cast<std::uint32_t>(64 * w + std::countr_zero(bits)));
    }
  }
}

}  // namespace

std::vector<DispersionRow> dispersion_full(const Graph& graph, double alpha, double b, double c) {
  const std::size_t n = graph.node_count();
  const auto& adj = graph.adjacency();
  BitRows rows(n, words_for(n));
  for (std::size_t x = 0; x < n; ++x) {
    for (const std::uint32_t w : adj[x]) rows.set(x, w);
  }
  std::vector<DispersionRow> out(n);
  std::vector<std::uint32_t> common;
  std::vector<std::uint64_t> scratch(rows.words());
  for (std::size_t u = 0; u < n; ++u) {
    const std::uint64_t* ru = rows.row(u);
    for (const std::uint32_t v : adj[u]) {
      common_bits(ru, rows.row(v), rows.words(), common);
      out[u].emplace_back(v, dispersion_value(rows, ru, v, common, scratch, alpha, b, c));
    }
  }
  return out;
}

std::optional<DispersionRow> dispersion_node(const Graph& graph, std::string_view u, double alpha,
                                             double b, double c) {
  const auto ui = graph.node_index(u);
  if (!ui) return std::nullopt;
  const auto& adj = graph.adjacency();
  const auto row = adj[*ui];
  const std::size_t k = row.size();
  std::unordered_map<std::uint32_t, std::uint32_t> position;
  position.reserve(k);
  for (std::size_t p = 0; p < k; ++p) position.emplace(row[p], static_cast<std::uint32_t>(p));
  BitRows local(k, words_for(k));
  for (std::size_t p = 0; p < k; ++p) {
    for (const std::uint32_t y : adj[row[p]]) {
      if (const auto it = position.find(y); it != position.end()) local.set(p, it->second);
    }
  }
  // Every local row already lies within N(u): the mask keeps it whole.
  const std::vector<std::uint64_t> all(local.words(), ~std::uint64_t{0});
  DispersionRow out;
  std::vector<std::uint32_t> common;
  std::vector<std::uint64_t> scratch(local.words());
  for (std::size_t pv = 0; pv < k; ++pv) {
    common_bits(local.row(pv), all.data(), local.words(), common);
    out.emplace_back(row[pv], dispersion_value(local, all.data(), pv, common, scratch, alpha, b, c));
  }
  return out;
}

}  // namespace vko_algorithms
