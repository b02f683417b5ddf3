// Uniform random graphs: G(n, m) by rejection sampling, G(n, p) with one
// random() per pair, and the fast G(n, p) that jumps over absent pairs by
// geometric skips.
#include <array>
#include <cmath>
#include <limits>

#include "generators/seeded.hpp"
#include "runtime/huge_pages.hpp"
#include "runtime/number_text.hpp"

namespace vko_generators {

using vko_runtime::PythonRandom;

using vko_classes::IndexPair;
using vko_classes::NodeIndex;
using vko_runtime::DecisionAction;

namespace {

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t out = 0;
  return __builtin_mul_overflow(a, b, &out) ? std::numeric_limits<std::uint64_t>::max() : out;
}

// Room for the expected pairs * p * 1.05 hits (truncated), at most all pairs.
std::size_t expected_pairs(std::uint64_t pairs, double p) {
  const double want = static_cast<double>(pairs) * p * 1.05;
  if (!(want > 0.0)) return 0;
  if (want >= static_cast<double>(pairs)) return static_cast<std::size_t>(pairs);  // never more than all pairs
  return static_cast<std::size_t>(want);
}

// The skips of the fast G(n, p)'s walks in stream order: one random() each,
// k = trunc(ln(1 - r) / lp), 0 where that is NaN. They are drawn a block at a
// time, so the logarithms and divisions of a block overlap instead of each
// waiting on the walk; draws past the last skip taken are never looked at,
// so `rng` ends ahead of the reference's stream and must not be drawn from
// again.
class Skips {
 public:
  Skips(PythonRandom& rng, double lp) : rng_(rng), lp_(lp) {}

  std::int64_t next() {
    if (at_ == kBlock) refill();
    return skip_[at_++];
  }

 private:
  static constexpr std::size_t kBlock = 64;

  void refill() {
    double drawn[kBlock];
    for (double& r : drawn) r = rng_.random();
    for (std::size_t i = 0; i < kBlock; ++i) {
      const double q = std::log(1.0 - drawn[i]) / lp_;
      skip_[i] = std::isnan(q) ? 0 : static_cast<std::int64_t>(q);
    }
    at_ = 0;
  }

  PythonRandom& rng_;
  double lp_;
  std::size_t at_ = kBlock;
  std::int64_t skip_[kBlock];
};

// The skip walk of the fast G(n, p) over the pairs w < v: each hit is
// passed to `hit(v, w)`. lp = ln(1 - p) with 0 < p < 1; an lp of 0 (p at or
// below 2^-54, where 1 - p rounds to 1) has no finite skip and ends the walk
// at once: no pairs (the model expects fewer than n^2 p / 2 < 1e-8 hits).
template <class Hit>
void skip_walk(std::uint64_t n, double lp, Skips& skips, Hit&& hit) {
  if (lp == 0.0) return;
  const std::int64_t count = static_cast<std::int64_t>(n);
  std::int64_t v = 1;
  std::int64_t w = -1;
  while (v < count) {
    w = w + 1 + skips.next();
    while (w >= v && v < count) {
      w -= v;
      v += 1;
    }
    if (v < count) hit(static_cast<NodeIndex>(v), static_cast<NodeIndex>(w));
  }
}

// Every pair of the complete graph (u < v) or digraph (u != v), in
// combinations or permutations order.
std::vector<IndexPair> all_pairs(NodeIndex count, bool directed) {
  std::vector<IndexPair> pairs;
  pairs.reserve(std::size_t{count} * (count > 0 ? count - 1 : 0) / (directed ? 1 : 2));
  for (NodeIndex u = 0; u < count; ++u)
    for (NodeIndex v = directed ? 0 : u + 1; v < count; ++v)
      if (u != v) pairs.emplace_back(u, v);
  return pairs;
}

// G(n, m)'s rejection sampler: (randbelow(n), randbelow(n)) until m pairs
// that are no self-loops and were not drawn before (as unordered pairs
// unless directed), in acceptance order. The draws do not depend on what
// was accepted, so they are made a block at a time, each pair's set slot
// asked for some pairs ahead of its test; the draws past the last accepted
// pair are never looked at, so `rng` ends ahead of the reference's stream
// and must not be drawn from again.
std::vector<IndexPair> sample_pairs(PythonRandom& rng, std::uint64_t n, std::uint64_t m, bool directed) {
  std::vector<IndexPair> pairs;
  pairs.reserve(static_cast<std::size_t>(m));
  PairSet seen(n, directed, static_cast<std::size_t>(m));
  if (m == 0) return pairs;
  constexpr std::size_t kBlock = 256, kAhead = 16;  // pairs
  std::array<std::uint32_t, 2 * kBlock> drawn;
  while (pairs.size() < m) {
    rng.randbelow_fill(n, drawn);
    for (std::size_t i = 0; i < kAhead; ++i) seen.prefetch(drawn[2 * i], drawn[2 * i + 1]);
    for (std::size_t i = 0; i < kBlock && pairs.size() < m; ++i) {
      if (i + kAhead < kBlock) seen.prefetch(drawn[2 * (i + kAhead)], drawn[2 * (i + kAhead) + 1]);
      const NodeIndex u = drawn[2 * i], v = drawn[2 * i + 1];
      if (u == v || !seen.insert(u, v)) continue;
      pairs.emplace_back(u, v);
    }
  }
  return pairs;
}

// The G(n, p) action and probability: allow 0.08, or full_validate 0.35
// once a check clamped something.
std::pair<DecisionAction, double> gnp_outcome(const std::vector<std::string>& warnings) {
  return warnings.empty() ? std::pair{DecisionAction::allow, 0.08} : std::pair{DecisionAction::full_validate, 0.35};
}

std::string n_p_text(std::uint64_t n, double p) {
  return "n=" + decimal(n) + ", p=" + vko_runtime::plain_decimal(p);
}

}  // namespace

GenResult<GraphReport> GraphGenerator::gnm_random_graph(std::uint64_t n, std::uint64_t m, std::uint64_t seed) {
  const char* name = "gnm_random_graph";
  VKO_GEN_TRY(c, validate_n(name, n, kMaxRandomNodes));
  const std::uint64_t max_edges = saturating_mul(c.n, c.n > 0 ? c.n - 1 : 0) / 2;
  const std::string tail = "n=" + decimal(c.n) + ", m=" + decimal(m) + ", seed=" + decimal(seed);
  if (m >= max_edges) {
    vko_classes::Graph g = vko_classes::Graph::complete_graph(mode, static_cast<std::size_t>(c.n));
    record(name, DecisionAction::allow, "gnm graph saturated to complete graph: " + tail, 0.05);
    return finish_int_graph_report(std::move(g), std::move(c.warnings));
  }
  PythonRandom rng(seed);
  // The sampler keeps no pair twice: the store lays itself out from them.
  return bulk_int_graph(name, static_cast<std::size_t>(c.n), sample_pairs(rng, c.n, m, false),
                        "generated gnm graph with " + tail, 0.08, std::move(c.warnings), true);
}

GenResult<DiGraphReport> GraphGenerator::gnm_random_digraph(std::uint64_t n, std::uint64_t m, std::uint64_t seed) {
  const char* name = "gnm_random_digraph";
  VKO_GEN_TRY(c, validate_n(name, n, kMaxRandomNodes));
  const std::uint64_t max_edges = saturating_mul(c.n, c.n > 0 ? c.n - 1 : 0);
  const std::string tail = "n=" + decimal(c.n) + ", m=" + decimal(m) + ", seed=" + decimal(seed);
  std::vector<IndexPair> pairs;
  std::string message;
  double probability = 0.08;
  if (m >= max_edges) {
    pairs = all_pairs(static_cast<NodeIndex>(c.n), true);
    message = "gnm digraph saturated to complete digraph: " + tail;
    probability = 0.05;
  } else {
    PythonRandom rng(seed);
    pairs = sample_pairs(rng, c.n, m, true);
    message = "generated gnm digraph with " + tail;
  }
  vko_classes::digraph::DiGraph g = digraph_from_index_pairs(mode, c.n, std::move(pairs));
  record(name, DecisionAction::allow, std::move(message), probability);
  return finish_digraph_report(std::move(g), std::move(c.warnings));
}

GenResult<GraphReport> GraphGenerator::gnp_random_graph(std::uint64_t n, double p, std::uint64_t seed) {
  const char* name = "gnp_random_graph";
  VKO_GEN_TRY(c, validate_n_and_probability(*this, name, n, p, kMaxRandomNodes));
  const auto count = static_cast<NodeIndex>(c.n);
  std::vector<IndexPair> pairs;
  pairs.reserve(expected_pairs(std::uint64_t{count} * (count > 0 ? count - 1 : 0) / 2, c.p));
  // One random() per pair in combinations order; at p of 0 or 1 every draw
  // has a known outcome, so the draws are skipped (same graph).
  if (c.p >= 1.0) {
    pairs = all_pairs(count, false);
  } else if (c.p > 0.0) {
    PythonRandom rng(seed);
    for (NodeIndex u = 0; u + 1 < count; ++u)
      rng.random_below(c.p, count - u - 1,
                       [&](std::uint64_t i) { pairs.emplace_back(u, static_cast<NodeIndex>(u + 1 + i)); });
  }
  vko_classes::Graph g = vko_classes::Graph::with_int_edges(mode, count, std::move(pairs));  // each pair once
  auto [action, probability] = gnp_outcome(c.warnings);
  record(name, action, "generated gnp graph with " + n_p_text(c.n, c.p) + ", seed=" + decimal(seed), probability);
  return finish_int_graph_report(std::move(g), std::move(c.warnings));
}

GenResult<DiGraphReport> GraphGenerator::gnp_random_digraph(std::uint64_t n, double p, std::uint64_t seed) {
  const char* name = "gnp_random_digraph";
  VKO_GEN_TRY(c, validate_n_and_probability(*this, name, n, p, kMaxRandomNodes));
  const auto count = static_cast<NodeIndex>(c.n);
  std::vector<IndexPair> pairs;
  pairs.reserve(expected_pairs(std::uint64_t{count} * (count > 0 ? count - 1 : 0), c.p));
  if (c.p >= 1.0) {
    pairs = all_pairs(count, true);
  } else if (c.p > 0.0) {
    PythonRandom rng(seed);
    // Row u draws for every v but u itself.
    for (NodeIndex u = 0; u < count; ++u)
      rng.random_below(c.p, count - 1, [&](std::uint64_t i) {
        pairs.emplace_back(u, static_cast<NodeIndex>(i < u ? i : i + 1));
      });
  }
  vko_classes::digraph::DiGraph g = digraph_from_index_pairs(mode, count, std::move(pairs));
  auto [action, probability] = gnp_outcome(c.warnings);
  record(name, action, "generated gnp digraph with " + n_p_text(c.n, c.p) + ", seed=" + decimal(seed),
         probability);
  return finish_digraph_report(std::move(g), std::move(c.warnings));
}

namespace {

// The fast G(n, p)'s edges and closing record: no edges below two nodes or
// at p = 0, every pair at p = 1 (no draws), else the skip walk (directed:
// two walks over one stream, the lower node the source in the first).
struct FastGnp {
  std::vector<IndexPair> pairs;
  std::string message;
  double probability = 0.05;
};

FastGnp fast_gnp_pairs(const CheckedCountAndProbability& c, std::uint64_t seed, bool directed) {
  const auto count = static_cast<NodeIndex>(c.n);
  const std::string kind = directed ? "fast_gnp digraph" : "fast_gnp";
  FastGnp out;
  if (count < 2 || c.p <= 0.0) {
    out.message = kind + " empty: " + n_p_text(c.n, c.p);
  } else if (c.p >= 1.0) {
    out.pairs = all_pairs(count, directed);
    out.message = kind + " complete: " + n_p_text(c.n, c.p);
  } else {
    PythonRandom rng(seed);
    const double lp = std::log(1.0 - c.p);
    const std::uint64_t pairs = std::uint64_t{count} * (count - 1) / (directed ? 1 : 2);
    out.pairs.reserve(expected_pairs(pairs, c.p));
    // The walk writes its pairs through in order: huge pages up to well
    // short of the count expected (past it the walk may stop short).
    const std::size_t sure = static_cast<std::size_t>(static_cast<double>(out.pairs.capacity()) * 0.9);
    vko_runtime::advise_huge_pages(out.pairs.data(), sure * sizeof(IndexPair));
    Skips skips(rng, lp);
    if (directed) skip_walk(count, lp, skips, [&](NodeIndex v, NodeIndex w) { out.pairs.emplace_back(w, v); });
    skip_walk(count, lp, skips, [&](NodeIndex v, NodeIndex w) { out.pairs.emplace_back(v, w); });
    out.message = directed ? "generated fast_gnp digraph: " + n_p_text(c.n, c.p) + ", seed=" + decimal(seed)
                           : "generated fast_gnp graph: " + n_p_text(c.n, c.p) + ", directed=false, seed=" +
                                 decimal(seed);
    out.probability = 0.08;
  }
  return out;
}

}  // namespace

GenResult<GraphReport> GraphGenerator::fast_gnp_random_graph(std::uint64_t n, double p, std::uint64_t seed,
                                                               bool directed) {
  const char* name = "fast_gnp_random_graph";
  if (directed) return GenerationError{name, "directed graphs are produced by fast_gnp_random_digraph"};
  VKO_GEN_TRY(c, validate_n_and_probability(*this, name, n, p, kMaxRandomNodes));
  FastGnp made = fast_gnp_pairs(c, seed, false);
  // The walk passes each pair once.
  return bulk_int_graph(name, static_cast<std::size_t>(c.n), std::move(made.pairs), std::move(made.message),
                        made.probability, std::move(c.warnings), true);
}

GenResult<DiGraphReport> GraphGenerator::fast_gnp_random_digraph(std::uint64_t n, double p, std::uint64_t seed) {
  const char* name = "fast_gnp_random_digraph";
  VKO_GEN_TRY(c, validate_n_and_probability(*this, name, n, p, kMaxRandomNodes));
  FastGnp made = fast_gnp_pairs(c, seed, true);
  vko_classes::digraph::DiGraph g = digraph_from_index_pairs(mode, c.n, std::move(made.pairs));
  record(name, DecisionAction::allow, std::move(made.message), made.probability);
  return finish_digraph_report(std::move(g), std::move(c.warnings));
}

}  // namespace vko_generators
