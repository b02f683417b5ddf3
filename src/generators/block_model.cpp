// The stochastic block model: every pair of nodes tested against its blocks'
// probability with one output of a 64-bit linear congruential generator.
#include <bit>
#include <cmath>
#include <limits>
#include <new>
#include <string>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VKO_SBM_WIDE 1
#endif

#include "generators/python_random.hpp"
#include "generators/random_models.hpp"

namespace vko_generators {

using vko_classes::IndexPair;
using vko_classes::NodeIndex;

namespace {

constexpr std::uint64_t kMul = 6364136223846793005ULL;
constexpr std::uint64_t kInc = 1442695040888963407ULL;

// A run of the generator's steps tested against one bound.
struct Run {
  std::uint64_t state;  // before the run's first step; after its last one on return
  // A step passes (u = (output >> 11) * 2^-53 below p) when its output >> 11
  // is below this.
  std::uint64_t limit;
};

// The generator's steps 1 to 4 ahead: independent chains within a run.
constexpr std::uint64_t kMul2 = kMul * kMul, kInc2 = kMul * kInc + kInc;
constexpr std::uint64_t kMul3 = kMul2 * kMul, kInc3 = kInc2 * kMul + kInc;
constexpr std::uint64_t kMul4 = kMul3 * kMul, kInc4 = kInc3 * kMul + kInc;

// The offsets of the passing steps among the next `count` (< 2^32) steps,
// in order, into `hits`; returns how many.
std::size_t run_hits(Run& run, std::size_t count, std::uint32_t* hits) {
  std::uint64_t state = run.state;
  const std::uint64_t limit = run.limit;
  std::size_t found = 0, j = 0;
  for (; j + 4 <= count; j += 4) {
    const std::uint64_t s1 = state * kMul + kInc;
    const std::uint64_t s2 = state * kMul2 + kInc2;
    const std::uint64_t s3 = state * kMul3 + kInc3;
    const std::uint64_t s4 = state * kMul4 + kInc4;
    state = s4;
    if ((s1 >> 11) < limit) hits[found++] = static_cast<std::uint32_t>(j);
    if ((s2 >> 11) < limit) hits[found++] = static_cast<std::uint32_t>(j + 1);
    if ((s3 >> 11) < limit) hits[found++] = static_cast<std::uint32_t>(j + 2);
    if ((s4 >> 11) < limit) hits[found++] = static_cast<std::uint32_t>(j + 3);
  }
  for (; j < count; ++j) {
    state = state * kMul + kInc;
    if ((state >> 11) < limit) hits[found++] = static_cast<std::uint32_t>(j);
  }
  run.state = state;
  return found;
}

#ifdef VKO_SBM_WIDE
// run_hits with 64 chains in eight AVX-512 registers (a 64-bit multiply per
// lane): lane k of register r holds step j + 8r + k + 1, and all step 64
// ahead at once, so eight multiplies overlap instead of each waiting on the
// one before.
__attribute__((target("avx512f,avx512dq"))) std::size_t run_hits_wide(Run& run, std::size_t count,
                                                                       std::uint32_t* hits) {
  constexpr std::size_t kRegs = 8, kLanes = 8, kSteps = kRegs * kLanes;
  if (count < 2 * kSteps) return run_hits(run, count, hits);
  // Step t + 1 from a state s is s * mul[t] + inc[t].
  std::uint64_t mul[kSteps], inc[kSteps];
  mul[0] = kMul;
  inc[0] = kInc;
  for (std::size_t t = 1; t < kSteps; ++t) {
    mul[t] = mul[t - 1] * kMul;
    inc[t] = inc[t - 1] * kMul + kInc;
  }
  const __m512i ahead_mul = _mm512_set1_epi64(static_cast<long long>(mul[kSteps - 1]));
  const __m512i ahead_inc = _mm512_set1_epi64(static_cast<long long>(inc[kSteps - 1]));
  const __m512i limit = _mm512_set1_epi64(static_cast<long long>(run.limit));
  const __m512i start = _mm512_set1_epi64(static_cast<long long>(run.state));
  __m512i lanes[kRegs];
#pragma GCC unroll 8
  for (std::size_t r = 0; r < kRegs; ++r)
    lanes[r] = _mm512_add_epi64(_mm512_mullo_epi64(start, _mm512_loadu_si512(mul + r * kLanes)),
                                _mm512_loadu_si512(inc + r * kLanes));
  std::size_t found = 0, j = 0;
  for (;;) {
    std::uint64_t pass = 0;
#pragma GCC unroll 8
    for (std::size_t r = 0; r < kRegs; ++r)
      pass |= std::uint64_t{_mm512_cmplt_epu64_mask(_mm512_srli_epi64(lanes[r], 11), limit)} << (r * kLanes);
    for (; pass; pass &= pass - 1) hits[found++] = static_cast<std::uint32_t>(j + std::countr_zero(pass));
    j += kSteps;
    if (j + kSteps > count) break;
#pragma GCC unroll 8
    for (std::size_t r = 0; r < kRegs; ++r)
      lanes[r] = _mm512_add_epi64(_mm512_mullo_epi64(lanes[r], ahead_mul), ahead_inc);
  }
  std::uint64_t last[kLanes];
  _mm512_storeu_si512(last, lanes[kRegs - 1]);
  run.state = last[kLanes - 1];
  // The steps left (fewer than 64) one by one.
  const std::size_t more = run_hits(run, count - j, hits + found);
  for (std::size_t h = found; h < found + more; ++h) hits[h] += static_cast<std::uint32_t>(j);
  return found + more;
}
#endif

using RunHits = std::size_t (*)(Run&, std::size_t, std::uint32_t*);

RunHits pick_run_hits() {
#ifdef VKO_SBM_WIDE
  if (wide_lanes_available()) return run_hits_wide;
#endif
  return run_hits;
}

}  // namespace

vko_classes::Graph stochastic_block_model(std::span<const std::uint64_t> sizes,
                                          std::span<const std::vector<double>> p, std::uint64_t seed) {
  constexpr std::uint64_t kMaxNodes = std::numeric_limits<NodeIndex>::max() - 1;
  std::uint64_t total = 0;
  for (std::uint64_t s : sizes) {
    if (__builtin_add_overflow(total, s, &total)) throw std::bad_alloc();
  }
  if (total > kMaxNodes) throw std::bad_alloc();
  const std::size_t blocks = sizes.size();
  // Block b holds the nodes starts[b] .. starts[b + 1] - 1.
  std::vector<std::uint64_t> starts(blocks + 1, 0);
  for (std::size_t b = 0; b < blocks; ++b) starts[b + 1] = starts[b] + sizes[b];
  // The thresholds of the upper triangle, row by row.
  std::vector<std::uint64_t> below(blocks * blocks, 0);
  for (std::size_t a = 0; a < blocks; ++a)
    for (std::size_t b = a; b < blocks; ++b) below[a * blocks + b] = draws_below(p[a][b]);

  static const RunHits hits_of = pick_run_hits();
  constexpr std::size_t kChunk = 4096;
  std::uint32_t hits[kChunk];
  std::vector<IndexPair> edges;
  Run run{seed + 1, 0};
  for (std::size_t a = 0; a < blocks; ++a) {
    for (std::uint64_t i = starts[a]; i < starts[a + 1]; ++i) {
      const NodeIndex u = static_cast<NodeIndex>(i);
      for (std::size_t b = a; b < blocks; ++b) {
        run.limit = below[a * blocks + b];
        std::uint64_t j = b == a ? i + 1 : starts[b];
        const std::uint64_t end = starts[b + 1];
        while (j < end) {
          const std::size_t take = end - j < kChunk ? static_cast<std::size_t>(end - j) : kChunk;
          const std::size_t found = hits_of(run, take, hits);
          for (std::size_t h = 0; h < found; ++h) edges.emplace_back(u, static_cast<NodeIndex>(j + hits[h]));
          j += take;
        }
      }
    }
  }
  // Every node and every edge leaves the record of its own insertion, filed
  // as runs: the log reads as the one-by-one insertions leave it.
  vko_classes::Graph g(vko_runtime::CompatibilityMode::strict);
  for (std::uint64_t i = 0; i < total; ++i) g.add_new_node_unrecorded(std::to_string(i));
  if (total > 0)
    g.runtime_policy_mut().record_decision_run(vko_classes::kAddNodeOp,
                                               vko_classes::NewNodeRecords(static_cast<std::size_t>(total)));
  std::vector<vko_runtime::AttrMap> attrs(edges.size());
  const std::size_t taken = g.add_new_index_edges(edges, attrs);
  for (std::size_t e = taken; e < edges.size(); ++e) {
    const std::string u = std::to_string(edges[e].first), v = std::to_string(edges[e].second);
    (void)g.add_edge_with_attrs(u, v, {});
  }
  return g;
}

}  // namespace vko_generators
