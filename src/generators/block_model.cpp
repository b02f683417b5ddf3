// The stochastic block model: every pair of nodes tested against its blocks'
// probability with one output of a 64-bit linear congruential generator.
#include <algorithm>
#include <bit>
#include <cmath>
#include <exception>
#include <limits>
#include <new>
#include <string>
#include <thread>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VKO_SBM_WIDE 1
#endif

#include "generators/random_models.hpp"
#include "generators/store_estimate.hpp"
#include "runtime/python_random.hpp"
#include "runtime/worker_threads.hpp"

namespace vko_generators {

using vko_runtime::draws_below;
using vko_runtime::wide_lanes_available;

using vko_classes::IndexPair;
using vko_classes::NodeIndex;

namespace {

constexpr std::uint64_t kMul = 6364136223846793005ULL;
constexpr std::uint64_t kInc = 1442695040888963407ULL;

// The generator's steps in groups of 64: lane k of a group holds the state
// after the step of the group's pair k.
constexpr std::size_t kGroup = 64;

// An affine map s -> s * mul + inc (mod 2^64): what a number of the
// generator's steps do to its state.
struct Affine {
  std::uint64_t mul = 1, inc = 0;
  // This map after `first`.
  constexpr Affine after(Affine first) const { return {first.mul * mul, first.inc * mul + inc}; }
};

constexpr Affine kStep{kMul, kInc};

// `count` steps at once, by squaring.
constexpr Affine steps(std::uint64_t count) {
  Affine out, power = kStep;
  for (; count; count >>= 1) {
    if (count & 1) out = power.after(out);
    power = power.after(power);
  }
  return out;
}

// Lane k's map from the state before a group: k + 1 steps.
struct LaneMaps {
  std::uint64_t mul[kGroup], inc[kGroup];
  constexpr LaneMaps() : mul{}, inc{} {
    Affine a = kStep;
    for (std::size_t k = 0; k < kGroup; ++k) {
      mul[k] = a.mul;
      inc[k] = a.inc;
      a = kStep.after(a);
    }
  }
};
constexpr LaneMaps kLaneMaps;
constexpr Affine kGroupStep = steps(kGroup);

// A pair (u, v) of the model passes when its output u is below the block
// pair's p: (state >> 11) * 2^-53 < p, that is state < below(p) * 2^11 for
// a bound below 2^53; the bound 2^53 (p >= 1) passes every state.
struct Bound {
  std::uint64_t state_below = 0;
  bool every = false;
  static Bound of(std::uint64_t below) {
    return below >> 53 ? Bound{0, true} : Bound{below << 11, false};
  }
  bool passes(std::uint64_t state) const { return every || state < state_below; }
};

// The pairs of one row and one block of columns: pair numbers
// [start, end) (counted in the model's order), columns from `first`.
struct Stretch {
  std::uint64_t start = 0, end = 0;
  NodeIndex row = 0;
  std::uint64_t first = 0;
  Bound bound;
};

// The stretches of the rows [row, stop) in pair order, empty ones skipped;
// `first_pair` is the number of row `row`'s first pair.
class Stretches {
 public:
  Stretches(std::span<const std::uint64_t> starts, std::span<const Bound> bounds, std::uint64_t row,
            std::uint64_t stop, std::uint64_t first_pair)
      : starts_(starts), bounds_(bounds), blocks_(starts.size() - 1), stop_(stop), row_(row), at_(first_pair) {
    while (block_ < blocks_ && starts_[block_ + 1] <= row_) ++block_;
    column_block_ = block_;
    settle();
  }
  const Stretch& operator*() const { return now_; }
  void next() {
    ++column_block_;
    settle();
  }

 private:
  // The first non-empty stretch from (row_, column_block_) on.
  void settle() {
    while (row_ < stop_) {
      for (; column_block_ < blocks_; ++column_block_) {
        const std::uint64_t from = column_block_ == block_ ? row_ + 1 : starts_[column_block_];
        const std::uint64_t to = starts_[column_block_ + 1];
        if (from >= to) continue;
        now_ = Stretch{at_, at_ + (to - from), static_cast<NodeIndex>(row_), from,
                       bounds_[block_ * blocks_ + column_block_]};
        at_ = now_.end;
        return;
      }
      ++row_;
      while (block_ < blocks_ && starts_[block_ + 1] <= row_) ++block_;
      column_block_ = block_;
    }
  }

  std::span<const std::uint64_t> starts_;
  std::span<const Bound> bounds_;
  std::size_t blocks_, block_ = 0, column_block_ = 0;
  std::uint64_t stop_, row_, at_;
  Stretch now_;
};

// The 64 lanes of a group, one multiply each.
struct NarrowLanes {
  std::uint64_t s[kGroup];
  explicit NarrowLanes(std::uint64_t before) {
    for (std::size_t k = 0; k < kGroup; ++k) s[k] = before * kLaneMaps.mul[k] + kLaneMaps.inc[k];
  }
  void advance() {
    for (std::uint64_t& x : s) x = x * kGroupStep.mul + kGroupStep.inc;
  }
  std::uint64_t below(std::uint64_t bound) const {
    std::uint64_t pass = 0;
    for (std::size_t k = 0; k < kGroup; ++k) pass |= std::uint64_t{s[k] < bound} << k;
    return pass;
  }
  void store(std::uint64_t (&out)[kGroup]) const {
    for (std::size_t k = 0; k < kGroup; ++k) out[k] = s[k];
  }
};

#ifdef VKO_SBM_WIDE
#define VKO_SBM_TARGET __attribute__((target("avx512f,avx512dq")))
// The lanes in eight AVX-512 registers: the eight multiplies of a group
// overlap instead of each waiting on the one before.
struct WideLanes {
  __m512i r[8];
  VKO_SBM_TARGET explicit WideLanes(std::uint64_t before) {
    const __m512i s = _mm512_set1_epi64(static_cast<long long>(before));
    for (std::size_t q = 0; q < 8; ++q)
      r[q] = _mm512_add_epi64(_mm512_mullo_epi64(s, _mm512_loadu_si512(kLaneMaps.mul + 8 * q)),
                              _mm512_loadu_si512(kLaneMaps.inc + 8 * q));
  }
  VKO_SBM_TARGET void advance() {
    const __m512i mul = _mm512_set1_epi64(static_cast<long long>(kGroupStep.mul));
    const __m512i inc = _mm512_set1_epi64(static_cast<long long>(kGroupStep.inc));
#pragma GCC unroll 8
    for (std::size_t q = 0; q < 8; ++q) r[q] = _mm512_add_epi64(_mm512_mullo_epi64(r[q], mul), inc);
  }
  VKO_SBM_TARGET std::uint64_t below(std::uint64_t bound) const {
    const __m512i b = _mm512_set1_epi64(static_cast<long long>(bound));
    // Most groups pass nowhere: told by one chain of masked compares.
    __mmask8 none = _mm512_cmpge_epu64_mask(r[0], b);
#pragma GCC unroll 7
    for (std::size_t q = 1; q < 8; ++q) none = _mm512_mask_cmpge_epu64_mask(none, r[q], b);
    if (none == 0xFF) return 0;
    std::uint64_t pass = 0;
#pragma GCC unroll 8
    for (std::size_t q = 0; q < 8; ++q) pass |= std::uint64_t{_mm512_cmplt_epu64_mask(r[q], b)} << (8 * q);
    return pass;
  }
  VKO_SBM_TARGET void store(std::uint64_t (&out)[kGroup]) const {
    for (std::size_t q = 0; q < 8; ++q) _mm512_storeu_si512(out + 8 * q, r[q]);
  }
};
#endif

// The passing pairs of the pair numbers [first, stop) (the rows the
// stretches cover), in order, from the state before pair `first`'s step.
// A group inside one stretch is tested at once against its bound; a group
// across stretches lane by lane.
template <class Lanes>
inline void passing_pairs(Stretches& stretches, std::uint64_t first, std::uint64_t stop,
                                                 std::uint64_t before, std::vector<IndexPair>& out) {
  Lanes lanes(before);
  for (std::uint64_t group = first; group < stop; group += kGroup, lanes.advance()) {
    while ((*stretches).end <= group) stretches.next();
    const Stretch& s = *stretches;
    if (s.end - group >= kGroup) {
      std::uint64_t pass = s.bound.every ? ~std::uint64_t{0} : lanes.below(s.bound.state_below);
      for (; pass; pass &= pass - 1)
        out.emplace_back(s.row, static_cast<NodeIndex>(s.first + (group + std::countr_zero(pass) - s.start)));
      continue;
    }
    std::uint64_t state[kGroup];
    lanes.store(state);
    for (std::size_t k = 0; k < kGroup && group + k < stop; ++k) {
      while ((*stretches).end <= group + k) stretches.next();
      const Stretch& t = *stretches;
      if (t.bound.passes(state[k])) out.emplace_back(t.row, static_cast<NodeIndex>(t.first + (group + k - t.start)));
    }
  }
}

void passing_pairs_narrow(Stretches& stretches, std::uint64_t first, std::uint64_t stop, std::uint64_t before,
                          std::vector<IndexPair>& out) {
  passing_pairs<NarrowLanes>(stretches, first, stop, before, out);
}

#ifdef VKO_SBM_WIDE
// (Flattened: the lanes' members are inlined here, under this target.)
__attribute__((target("avx512f,avx512dq"), flatten)) void passing_pairs_wide(Stretches& stretches, std::uint64_t first,
                                                                     std::uint64_t stop, std::uint64_t before,
                                                                     std::vector<IndexPair>& out) {
  passing_pairs<WideLanes>(stretches, first, stop, before, out);
}
#endif

using PassingPairs = void (*)(Stretches&, std::uint64_t, std::uint64_t, std::uint64_t, std::vector<IndexPair>&);

PassingPairs pick_passing_pairs() {
#ifdef VKO_SBM_WIDE
  if (wide_lanes_available()) return passing_pairs_wide;
#endif
  return passing_pairs_narrow;
}

// Pairs before row i: i * N - i * (i + 1) / 2, computed in 128 bits.
std::uint64_t pairs_before(std::uint64_t i, std::uint64_t total) {
  const unsigned __int128 before = static_cast<unsigned __int128>(i) * total - static_cast<unsigned __int128>(i) * (i + 1) / 2;
  if (before >> 64) throw std::bad_alloc();
  return static_cast<std::uint64_t>(before);
}

// Threads for `pairs` pairs: one per 2^23 pairs (a few milliseconds each),
// at most one per processor and 8, one where second threads are not to be
// started.
std::size_t workers_for(std::uint64_t pairs) {
  constexpr std::uint64_t kPairsEach = std::uint64_t{1} << 23;
  const std::uint64_t want = pairs / kPairsEach;
  if (want < 2 || !vko_runtime::allocations_are_not_refused()) return 1;
  const std::size_t cores = std::max<std::size_t>(1, vko_runtime::processors_allowed());
  return static_cast<std::size_t>(std::min<std::uint64_t>({want, cores, 8}));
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
  // The edges expected from the block sizes and probabilities, refused
  // before anything is drawn when their store would not fit memory.
  double expected = 0.0;
  for (std::size_t a = 0; a < blocks; ++a)
    for (std::size_t b = a; b < blocks; ++b) {
      const double sa = static_cast<double>(sizes[a]), sb = static_cast<double>(sizes[b]);
      const double pairs = a == b ? sa * (sa - 1) / 2 : sa * sb;
      const double q = p[a][b];
      if (q > 0) expected += (q < 1 ? q : 1.0) * pairs;
    }
  if (!(expected < 1.8e19)) throw std::bad_alloc();
  require_store_fits_memory(total, static_cast<std::uint64_t>(expected));
  // Block b holds the nodes starts[b] .. starts[b + 1] - 1.
  std::vector<std::uint64_t> starts(blocks + 1, 0);
  for (std::size_t b = 0; b < blocks; ++b) starts[b + 1] = starts[b] + sizes[b];
  // The thresholds of the upper triangle, row by row.
  std::vector<std::uint64_t> below(blocks * blocks, 0);
  for (std::size_t a = 0; a < blocks; ++a)
    for (std::size_t b = a; b < blocks; ++b) below[a * blocks + b] = draws_below(p[a][b]);

  std::vector<Bound> bounds(blocks * blocks);
  for (std::size_t a = 0; a < blocks; ++a)
    for (std::size_t b = a; b < blocks; ++b) bounds[a * blocks + b] = Bound::of(below[a * blocks + b]);

  // The pairs are shared out by whole rows, about as many to each thread;
  // each thread's run starts from the state the pairs before it leave (the
  // generator jumps there) and keeps its edges apart, in order.
  static const PassingPairs passing = pick_passing_pairs();
  const std::uint64_t pair_count = pairs_before(total, total);
  const std::size_t workers = workers_for(pair_count);
  std::vector<std::uint64_t> first_rows(workers + 1, total);
  first_rows[0] = 0;
  for (std::size_t w = 1, i = 0; w < workers; ++w) {
    const std::uint64_t share = static_cast<std::uint64_t>(static_cast<unsigned __int128>(pair_count) * w / workers);
    while (i < total && pairs_before(i, total) < share) ++i;
    first_rows[w] = i;
  }
  std::vector<std::vector<IndexPair>> found(workers);
  auto run = [&](std::size_t w) {
    const std::uint64_t first = pairs_before(first_rows[w], total);
    const std::uint64_t stop = pairs_before(first_rows[w + 1], total);
    if (first >= stop) return;
    Stretches stretches(std::span<const std::uint64_t>(starts), bounds, first_rows[w], first_rows[w + 1], first);
    const Affine jump = steps(first);
    passing(stretches, first, stop, (seed + 1) * jump.mul + jump.inc, found[w]);
  };
  std::vector<std::exception_ptr> failed(workers);
  {
    std::vector<std::thread> threads;
    std::size_t started = 1;
    try {
      threads.reserve(workers - 1);
      for (; started < workers; ++started)
        threads.emplace_back([&, w = started] {
          try {
            run(w);
          } catch (...) {
            failed[w] = std::current_exception();
          }
        });
    } catch (...) {
      // No thread to be had: the calling thread takes the rest.
    }
    try {
      run(0);
      for (std::size_t w = started; w < workers; ++w) run(w);
    } catch (...) {
      failed[0] = std::current_exception();
    }
    for (std::thread& t : threads) t.join();
  }
  for (const std::exception_ptr& e : failed)
    if (e) std::rethrow_exception(e);
  std::vector<IndexPair> edges = std::move(found[0]);
  if (workers > 1) {
    std::size_t m = edges.size();
    for (std::size_t w = 1; w < workers; ++w) m += found[w].size();
    edges.reserve(m);
    for (std::size_t w = 1; w < workers; ++w) edges.insert(edges.end(), found[w].begin(), found[w].end());
  }
  // Every node and every edge leaves the record of its own insertion, filed
  // as runs: the log reads as the one-by-one insertions leave it.
  vko_classes::Graph g(vko_runtime::CompatibilityMode::strict);
  for (std::uint64_t i = 0; i < total; ++i) g.add_new_node_unrecorded(std::to_string(i));
  if (total > 0)
    g.runtime_policy_mut().record_decision_run(vko_classes::kAddNodeOp,
                                               vko_classes::NewNodeRecords(static_cast<std::size_t>(total)));
  const std::size_t taken = g.add_new_index_pairs(edges);
  for (std::size_t e = taken; e < edges.size(); ++e) {
    const std::string u = std::to_string(edges[e].first), v = std::to_string(edges[e].second);
    (void)g.add_edge_with_attrs(u, v, {});
  }
  return g;
}

}  // namespace vko_generators
