// Partite and combinatorial graphs: complete bipartite and multipartite,
// Turan, Paley, Kneser and sudoku graphs.
#include <string>

#include "generators/classic_fill.hpp"
#include "generators/combinations.hpp"
#include "runtime/number_text.hpp"

namespace vko_generators::classic {

using namespace detail;
using Count = std::optional<std::uint64_t>;

Built complete_bipartite_graph(std::uint64_t n1, std::uint64_t n2) {
  Count total = nodes(add(n1, n2));
  std::vector<IndexPair> edges;
  if (!total || !reserve_pairs(edges, mul(n1, n2), *total)) return too_large();
  for (std::uint64_t u = 0; u < n1; ++u)
    for (std::uint64_t j = 0; j < n2; ++j) edges.push_back(pair(u, n1 + j));
  return distinct_int_graph(*total, std::move(edges));
}

Built complete_multipartite_graph(std::span<const std::uint64_t> block_sizes) {
  Count total = 0;
  Count pairs = 0;
  for (std::uint64_t size : block_sizes) {
    if (!total) break;
    Count across = mul(*total, size);  // with every earlier block
    pairs = pairs && across ? add(*pairs, *across) : std::nullopt;
    total = nodes(add(*total, size));
  }
  std::vector<IndexPair> edges;
  if (!total || !reserve_pairs(edges, pairs, *total)) return too_large();
  std::uint64_t start_a = 0;
  for (std::size_t a = 0; a < block_sizes.size(); ++a) {
    const std::uint64_t end_a = start_a + block_sizes[a];
    std::uint64_t start_b = end_a;
    for (std::size_t b = a + 1; b < block_sizes.size(); ++b) {
      const std::uint64_t end_b = start_b + block_sizes[b];
      for (std::uint64_t u = start_a; u < end_a; ++u)
        for (std::uint64_t v = start_b; v < end_b; ++v) edges.push_back(pair(u, v));
      start_b = end_b;
    }
    start_a = end_a;
  }
  return distinct_int_graph(*total, std::move(edges));
}

Built turan_graph(std::uint64_t n, std::uint64_t r) {
  if (r == 0) return refused("r must be > 0");
  if (n < r) return refused("r must be <= n");
  if (!nodes(n)) return too_large();
  std::vector<IndexPair> edges;
  // n(n-1)/2 less the pairs inside the residue classes.
  const std::uint64_t q = n / r, big = n % r;
  Count inside = add(*mul(big, q * (q + 1) / 2), *mul(r - big, q * (q - 1) / 2));
  Count all = n % 2 == 0 ? mul(n / 2, n - 1) : mul(n, (n - 1) / 2);
  if (!inside || !all || !reserve_pairs(edges, *all - *inside, n)) return too_large();
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint64_t part = i % r;
    std::uint64_t j_part = (part + 1) % r;
    for (std::uint64_t j = i + 1; j < n; ++j) {
      if (j_part != part) edges.push_back(pair(i, j));
      if (++j_part == r) j_part = 0;
    }
  }
  return distinct_int_graph(n, std::move(edges));
}

Built paley_graph(std::uint64_t q) {
  if (q == 0) return refused("q must be >= 1");
  if (!nodes(q)) return too_large();
  std::vector<char> square(static_cast<std::size_t>(q), 0);
  std::uint64_t squares = 0;
  for (std::uint64_t x = 1; x < q; ++x) {
    char& s = square[static_cast<std::size_t>(x * x % q)];
    squares += !s;
    s = 1;
  }
  std::vector<IndexPair> edges;
  if (!reserve_pairs(edges, mul(q, squares), q)) return too_large();
  for (std::uint64_t b = 0; b < q; ++b)
    for (std::uint64_t j = b + 1; j < q; ++j)
      if (square[static_cast<std::size_t>(j - b)]) edges.push_back(pair(b, j));
  return distinct_int_graph(q, std::move(edges));
}

namespace {

// C(n, k) for k <= n, as C(n-low+1, 1), C(n-low+2, 2), ... with low the
// smaller of k and n - k: rising, so the count stops at the first step past
// the node limit (any value above kMaxNodes means "too many").
unsigned __int128 binomial_capped(std::uint64_t n, std::uint64_t k) {
  const std::uint64_t low = k < n - k ? k : n - k;  // C(n, k) = C(n, n - k)
  unsigned __int128 count = 1;
  for (std::uint64_t i = 1; i <= low && count <= kMaxNodes; ++i) count = count * (n - low + i) / i;
  return count;
}

}  // namespace

Built kneser_graph(std::uint64_t n, std::uint64_t k, NameKey key) {
  if (n == 0 || k == 0) return refused("n and k must be >= 1");
  if (n < k) return null_graph();
  const unsigned __int128 count = binomial_capped(n, k);
  if (count > kMaxNodes) return too_large();
  const std::uint64_t total = static_cast<std::uint64_t>(count);
  // Each subset is disjoint from C(n-k, k) others: room for every edge at
  // once, and for one pair more (below), made first, once the whole build
  // is known to fit: beside the store, each subset's members and bit set
  // and, for k >= 2, its name of up to 21 bytes a member.
  std::vector<IndexPair> edges;
  const unsigned __int128 others = n - k >= k ? binomial_capped(n - k, k) : 0;
  const Count expected = others <= kMaxNodes ? Count(static_cast<std::uint64_t>(others * total / 2)) : std::nullopt;
  const std::uint64_t words = n / 64 + (n % 64 != 0);
  const Count member_bytes = mul(add(k, words).value_or(UINT64_MAX), 8);
  const Count name_bytes = k >= 2 ? add(kNamedNodeBytes, mul(k, 2 * 21).value_or(UINT64_MAX)) : Count(0);
  const Count extra = member_bytes && name_bytes ? add(*member_bytes, *name_bytes) : std::nullopt;
  if (!expected || !extra || !reserve_pairs(edges, add(*expected, 1), total, *extra)) return too_large();
  // The k-subsets of 0 .. n-1 in lexicographic order, `k` members each.
  std::vector<std::uint64_t> members;
  Count slots = mul(total, k);
  if (!slots || *slots > members.max_size()) return too_large();
  members.reserve(static_cast<std::size_t>(*slots));
  std::vector<std::uint64_t> subset(static_cast<std::size_t>(k));
  first_combination(subset, n);
  do members.insert(members.end(), subset.begin(), subset.end());
  while (next_combination(subset, n));
  if (others > 0) {
    // Each subset as a bit set of its members, `words` words a subset. Past
    // n = 2k every subset has n - k > n / 2 partners, so from n = 64 on the
    // bit sets take an eighth of the edges' room at most; at n = 2k (one
    // partner each) they take no more room than the member lists (words <= k).
    std::vector<std::uint64_t> bits(static_cast<std::size_t>(total * words), 0);
    for (std::uint64_t s = 0; s < total; ++s)
      for (std::uint64_t i = 0; i < k; ++i) {
        const std::uint64_t e = members[s * k + i];
        bits[s * words + e / 64] |= std::uint64_t{1} << (e % 64);
      }
    // Every later subset's pair is written at the end of the edges, which
    // then take it when the two are disjoint: the pair past the last edge is
    // written into the one spare place and dropped.
    edges.resize(static_cast<std::size_t>(*expected) + 1);
    IndexPair* out = edges.data();
    const std::uint64_t* const set = bits.data();
    if (words == 1) {
      for (std::uint64_t s = 0; s < total; ++s) {
        const std::uint64_t a = set[s];
        for (std::uint64_t t = s + 1; t < total; ++t) {
          *out = pair(s, t);
          out += (a & set[t]) == 0;
        }
      }
    } else if (k < words) {
      // Fewer members than words: t's bits are read at s's members only.
      for (std::uint64_t s = 0; s < total; ++s) {
        const std::uint64_t* a = members.data() + s * k;
        for (std::uint64_t t = s + 1; t < total; ++t) {
          const std::uint64_t* b = set + t * words;
          std::uint64_t meet = 0;
          for (std::uint64_t i = 0; i < k; ++i) meet |= b[a[i] / 64] >> (a[i] % 64) & 1;
          *out = pair(s, t);
          out += meet == 0;
        }
      }
    } else {
      for (std::uint64_t s = 0; s < total; ++s) {
        const std::uint64_t* a = set + s * words;
        for (std::uint64_t t = s + 1; t < total; ++t) {
          const std::uint64_t* b = set + t * words;
          std::uint64_t meet = 0;
          for (std::uint64_t w = 0; w < words; ++w) meet |= a[w] & b[w];
          *out = pair(s, t);
          out += meet == 0;
        }
      }
    }
    edges.resize(static_cast<std::size_t>(out - edges.data()));
  }
  if (k == 1) return distinct_int_graph(total, std::move(edges));
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(total));
  for (std::uint64_t s = 0; s < total; ++s) {
    std::string name;
    for (std::uint64_t i = 0; i < k; ++i) {
      if (i) name.push_back(',');
      vko_runtime::append_decimal(name, members[s * k + i]);
    }
    names.push_back(std::move(name));
  }
  return named_graph(std::move(names), std::move(edges), key);
}

Built sudoku_graph(std::uint64_t n) {
  if (n == 0) return null_graph();
  Count side = mul(n, n);
  Count total = side ? nodes(mul(*side, *side)) : std::nullopt;
  if (!total) return too_large();
  const std::uint64_t N = *side;
  std::vector<IndexPair> edges;
  // Every cell has N-1 row, N-1 column and (n-1)^2 box-only neighbours.
  if (!reserve_pairs(edges, *total * (2 * (N - 1) + (n - 1) * (n - 1)) / 2, *total)) return too_large();
  for (std::uint64_t r = 0; r < N; ++r)
    for (std::uint64_t c2 = 1; c2 < N; ++c2)
      for (std::uint64_t c1 = 0; c1 < c2; ++c1) edges.push_back(pair(r * N + c1, r * N + c2));
  for (std::uint64_t c = 0; c < N; ++c)
    for (std::uint64_t r2 = 1; r2 < N; ++r2)
      for (std::uint64_t r1 = 0; r1 < r2; ++r1) edges.push_back(pair(r1 * N + c, r2 * N + c));
  // Box pass: only the pairs in different rows and columns are new.
  for (std::uint64_t f = 0; f < n; ++f)
    for (std::uint64_t g = 0; g < n; ++g) {
      const std::uint64_t base = n * (f * N + g);
      auto cell = [&](std::uint64_t p) { return base + p % n + p / n * N; };
      for (std::uint64_t p2 = 1; p2 < N; ++p2)
        for (std::uint64_t p1 = 0; p1 < p2; ++p1)
          if (p1 % n != p2 % n && p1 / n != p2 / n) edges.push_back(pair(cell(p1), cell(p2)));
    }
  return distinct_int_graph(*total, std::move(edges));
}

}  // namespace vko_generators::classic
