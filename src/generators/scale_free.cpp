// The scale-free directed multigraph: one edge per step, sources drawn by
// out-degree and targets by in-degree, each with an additive bias.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "classes/digraph/fresh_arc_feed.hpp"
#include "generators/random_models.hpp"
#include "generators/seeded.hpp"
#include "runtime/number_text.hpp"
#include "runtime/python_random.hpp"

namespace vko_generators {

using vko_runtime::PythonRandom;
using vko_runtime::draws_below;

using vko_classes::digraph::FreshArcFeed;
using vko_classes::digraph::FreshIndexEdgeItem;
using vko_classes::digraph::MultiDiGraph;

namespace {

constexpr const char* kName = "scale_free_graph";

// The number a node name stands for: digits after at most one "+", at most
// 2^64 - 1 (leading zeros read).
std::optional<std::uint64_t> node_number(std::string_view name) {
  if (!name.empty() && name.front() == '+') name.remove_prefix(1);
  if (name.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char ch : name) {
    if (ch < '0' || ch > '9') return std::nullopt;
    if (__builtin_mul_overflow(v, 10, &v) || __builtin_add_overflow(v, static_cast<std::uint64_t>(ch - '0'), &v))
      return std::nullopt;
  }
  return v;
}

std::optional<GenerationError> parameter_refusal(const ScaleFreeParams& p) {
  auto refuse = [](std::string reason) { return std::optional<GenerationError>(GenerationError{kName, reason}); };
  if (p.alpha <= 0) return refuse("alpha must be > 0");
  if (p.beta <= 0) return refuse("beta must be > 0");
  if (p.gamma <= 0) return refuse("gamma must be > 0");
  if (p.delta_in < 0) return refuse("delta_in must be >= 0");
  if (p.delta_out < 0) return refuse("delta_out must be >= 0");
  const double sum = (p.alpha + p.beta) + p.gamma;
  if (std::fabs(sum - 1.0) > 1e-6) return refuse("alpha + beta + gamma must = 1.0, got " + vko_runtime::plain_decimal(sum));
  return std::nullopt;
}

// One step's arc as drawn, before its ends are read: each end is a node
// number, or (`*_listed`) a position in the degree list it was drawn from.
struct DrawnArc {
  std::uint64_t v = 0;
  std::uint64_t w = 0;
  bool v_listed = false;
  bool w_listed = false;
};

// One biased choice from a degree list of `listed` entries: a uniform node
// with probability delta * |nodes| / (listed + delta * |nodes|), else a
// uniform position in the list (a uniform node when it is empty). False
// when both are empty.
template <class Nodes>
[[gnu::always_inline]] inline bool choose_end(PythonRandom::Run& run, std::size_t listed, const Nodes& nodes,
                                              double delta, std::uint64_t& end, bool& end_listed) {
  if (delta > 0) {
    const double bias = delta * static_cast<double>(nodes.size());
    const double p_delta = bias / (static_cast<double>(listed) + bias);
    // random() < p_delta, as the draw's integer against p_delta * 2^53 (both
    // sides scaled exactly).
    if (static_cast<double>(run.random_integer()) < p_delta * 9007199254740992.0) {
      end = nodes[run.randbelow(nodes.size())];
      end_listed = false;
      return true;
    }
  }
  if (listed != 0) {
    end = run.randbelow(listed);
    end_listed = true;
    return true;
  }
  if (nodes.size() == 0) return false;
  end = nodes[run.randbelow(nodes.size())];
  end_listed = false;
  return true;
}

// The node list of the grown 3-cycle: the numbers 0 .. size-1 in order, so
// each entry is its own position.
struct CountingNodes {
  std::uint64_t count = 0;
  std::size_t size() const noexcept { return static_cast<std::size_t>(count); }
  std::uint64_t operator[](std::size_t i) const noexcept { return i; }
  void push_back(std::uint64_t) noexcept { ++count; }
};

constexpr std::size_t kDrawBlock = 512;

// The steps: while `more()`, one arc v -> w drawn as the model draws it. New
// nodes take the numbers from `cursor` on and join `nodes`. The draws
// depend on the degree lists' lengths (each grows by one per step), never
// on their entries, so up to `block` steps are drawn at a time and
// `lists.take(drawn)` then reads their listed ends in step order (from the
// lists as the earlier steps left them) and appends each arc to the lists:
// the draws run without waiting on the lists' reads.
template <class Nodes, class Lists, class More>
std::optional<GenerationError> grow(PythonRandom& rng, const ScaleFreeParams& params, Nodes& nodes, Lists& lists,
                                    std::uint64_t& cursor, std::size_t block, More&& more) {
  // random() < p as its integer against draws_below(p).
  const std::uint64_t alpha_below = draws_below(params.alpha);
  const std::uint64_t alpha_beta_below = draws_below(params.alpha + params.beta);
  auto nothing_to_choose = [] { return GenerationError{kName, "initial_graph has no numeric node to choose from"}; };
  std::size_t out_listed = lists.out_size();
  std::size_t in_listed = lists.in_size();
  block = std::clamp<std::size_t>(block, 1, kDrawBlock);
  std::array<DrawnArc, kDrawBlock> drawn;
  PythonRandom::Run run(rng);
  while (more()) {
    std::size_t k = 0;
    do {
      DrawnArc& d = drawn[k];
      const std::uint64_t r = run.random_integer();
      if (r < alpha_below) {
        d.v = cursor++;
        d.v_listed = false;
        nodes.push_back(d.v);
        choose_end(run, in_listed, nodes, params.delta_in, d.w, d.w_listed);  // the node list holds v
      } else if (r < alpha_beta_below) {
        if (!choose_end(run, out_listed, nodes, params.delta_out, d.v, d.v_listed)) return nothing_to_choose();
        if (!choose_end(run, in_listed, nodes, params.delta_in, d.w, d.w_listed)) return nothing_to_choose();
      } else {
        if (!choose_end(run, out_listed, nodes, params.delta_out, d.v, d.v_listed)) return nothing_to_choose();
        d.w = cursor++;
        d.w_listed = false;
        nodes.push_back(d.w);
      }
      ++out_listed;
      ++in_listed;
      ++k;
    } while (k < block && more());
    lists.take(std::span<const DrawnArc>(drawn.data(), k));
  }
  return std::nullopt;
}

// The degree lists of the grown 3-cycle, kept as its arcs: entry p of the
// out-list is arc p's source, of the in-list arc p's target, but for the
// cycle's own three (nodes 0, 1, 2 listed once each by number in both).
// Each block of arcs taken is published to `feed` until the list outgrows
// its first block, which the feed reads: that block is then kept in
// `first_block`.
struct CycleArcLists {
  using Arcs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  Arcs& arcs;
  FreshArcFeed* feed = nullptr;
  Arcs* first_block = nullptr;

  std::size_t out_size() const noexcept { return arcs.size(); }
  std::size_t in_size() const noexcept { return arcs.size(); }
  void take(std::span<const DrawnArc> drawn) {
    if (arcs.capacity() - arcs.size() < drawn.size()) {
      Arcs grown;
      grown.reserve(std::max(2 * arcs.capacity(), arcs.size() + drawn.size()));
      grown.assign(arcs.begin(), arcs.end());
      // The feed has read at most the arcs in the first block: it gets no
      // more (the fill groups the rest).
      if (feed) *first_block = std::move(arcs);
      feed = nullptr;
      arcs = std::move(grown);
    }
    // Every read position lies below the arcs already in (a read at 0 stands
    // for an end that is a number): the ends are picked by masks, without a
    // branch (which end kind comes next is a coin toss).
    for (const DrawnArc& d : drawn) {
      const auto* at = arcs.data();
      const std::uint64_t v_mask = 0 - static_cast<std::uint64_t>(d.v_listed);
      const std::uint64_t w_mask = 0 - static_cast<std::uint64_t>(d.w_listed);
      const std::uint64_t out_at = d.v & v_mask;
      const std::uint64_t in_at = d.w & w_mask;
      const std::uint64_t source = at[out_at].first;
      std::uint64_t target = at[in_at].second;
      target ^= (target ^ in_at) & (0 - static_cast<std::uint64_t>(in_at < 3));
      arcs.emplace_back(static_cast<std::uint32_t>((source & v_mask) | (d.v & ~v_mask)),
                        static_cast<std::uint32_t>((target & w_mask) | (d.w & ~w_mask)));
    }
    if (feed) feed->publish(arcs.size());
  }
};

// A start graph's degree lists, by number, each step's arc handed on to
// `emit(v, w)` as it is read.
template <class Emit>
struct NumberLists {
  std::vector<std::uint64_t>& out_list;
  std::vector<std::uint64_t>& in_list;
  Emit emit;

  std::size_t out_size() const noexcept { return out_list.size(); }
  std::size_t in_size() const noexcept { return in_list.size(); }
  void take(std::span<const DrawnArc> drawn) {
    for (const DrawnArc& d : drawn) {
      const std::uint64_t v = d.v_listed ? out_list[d.v] : d.v;
      const std::uint64_t w = d.w_listed ? in_list[d.w] : d.w;
      emit(v, w);
      out_list.push_back(v);
      in_list.push_back(w);
    }
  }
};

// Room for the steps expected to grow `count` nodes to `target` (each makes
// a node with probability alpha + gamma), `margin` times their mean, at
// most a few per node (a NaN weight expects that many).
std::size_t expected_steps(const ScaleFreeParams& params, std::uint64_t count, std::uint64_t target,
                           double margin = 1.1) {
  const double most = 8.0 * static_cast<double>(target);
  const double expected =
      margin * static_cast<double>(target - std::min(count, target)) / (params.alpha + params.gamma);
  return static_cast<std::size_t>(expected < most ? expected : most);
}

// The 3-cycle grown to `target` nodes: its nodes are 0 .. target-1 in
// order (each new number is a new node, met first in the step that makes
// it), so the arcs go in as node positions, into a fresh store at once,
// grouped by pair as they are made (the feed) but for the last ones.
GenResult<MultiDiGraph> grow_default(vko_runtime::CompatibilityMode mode, std::uint64_t target,
                                     const ScaleFreeParams& params, PythonRandom& rng) {
  // Every number stays below the target (at most the node limit), so the
  // arcs hold 32-bit numbers.
  static_assert(kMaxRandomNodes <= std::numeric_limits<std::uint32_t>::max());
  CycleArcLists::Arcs arcs;
  CycleArcLists::Arcs first_block;
  arcs.reserve(expected_steps(params, 3, target) + 3);
  arcs.assign({{0, 1}, {1, 2}, {2, 0}});
  // The steps expected, without the room's margin, size the feed's table.
  const std::size_t expected = std::min(expected_steps(params, 3, target, 1.0) + 3, arcs.capacity());
  FreshArcFeed feed(static_cast<std::size_t>(target), arcs.data(), arcs.capacity(), expected);
  CycleArcLists lists{arcs, feed.running() ? &feed : nullptr, &first_block};
  CountingNodes nodes{3};
  std::uint64_t cursor = 3;
  auto refusal = grow(rng, params, nodes, lists, cursor, kDrawBlock, [&] { return cursor < target; });
  if (refusal) return std::move(*refusal);
  MultiDiGraph g(mode);
  // The store is fresh and every end is below the cursor: the fill declines
  // only a batch past its 32-bit range, which then goes in through the
  // listed adder (the same nodes, keys and order, one arc at a time).
  if (!g.fill_fresh_int_arcs(static_cast<std::size_t>(cursor), arcs, &feed)) {
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(cursor));
    for (std::uint64_t x = 0; x < cursor; ++x) names.push_back(decimal(x));
    std::vector<FreshIndexEdgeItem> items;
    items.reserve(arcs.size());
    for (const auto& [v, w] : arcs) items.push_back(FreshIndexEdgeItem{v, w, 0, {}});
    g.extend_listed_auto_key_edges_with_attrs_unrecorded(names, std::move(items));
  }
  return g;
}

// A caller's start graph grown to `target` nodes: its numeric nodes start
// the node list and the degree lists; the arcs go in as one batch of
// positions in a list of their endpoints' names.
GenResult<MultiDiGraph> grow_start_graph(MultiDiGraph g, std::uint64_t target, const ScaleFreeParams& params,
                                         PythonRandom& rng) {
  // The numeric nodes: the node list, both degree lists, the cursor, and
  // which numbers are present under their own decimal name.
  std::vector<std::uint64_t> node_list;
  std::vector<std::uint64_t> out_list;
  std::vector<std::uint64_t> in_list;
  std::unordered_set<std::uint64_t> named;  // numbers whose decimal text names a node
  std::optional<std::uint64_t> largest;
  for (std::size_t i = 0; i < g.node_count(); ++i) {
    const std::string& name = g.node_key(i);
    const auto x = node_number(name);
    if (!x) continue;
    node_list.push_back(*x);
    out_list.insert(out_list.end(), g.out_key_count_at(i), *x);
    in_list.insert(in_list.end(), g.in_key_count_at(i), *x);
    if (decimal(*x) == name) named.insert(*x);
    largest = std::max(largest.value_or(0), *x);
  }
  std::uint64_t cursor = largest ? *largest + 1 : 0;
  std::uint64_t count = g.node_count();
  if (count < target && largest == std::numeric_limits<std::uint64_t>::max())
    return GenerationError{kName, "initial_graph leaves no free node number"};

  // The edges by positions in a list of their endpoints' names (first
  // appearance order), added in one batch with keys chosen as one by one.
  // The numbers the steps make (from the cursor on) name no node yet and
  // are listed by their offset; the start graph's go through a map.
  std::vector<std::string> names;
  std::unordered_map<std::uint64_t, std::size_t> listed;
  const std::uint64_t first_made = cursor;
  constexpr std::size_t kUnlisted = std::numeric_limits<std::size_t>::max();
  std::vector<std::size_t> made_listed;  // by x - first_made
  auto position = [&](std::uint64_t x) {
    if (x >= first_made) {
      const auto offset = static_cast<std::size_t>(x - first_made);
      if (offset >= made_listed.size()) made_listed.resize(offset + 1, kUnlisted);
      if (made_listed[offset] == kUnlisted) {
        made_listed[offset] = names.size();
        names.push_back(decimal(x));
        ++count;
      }
      return made_listed[offset];
    }
    auto [it, fresh] = listed.try_emplace(x, names.size());
    if (fresh) {
      names.push_back(decimal(x));
      if (named.insert(x).second) ++count;
    }
    return it->second;
  };
  const std::size_t room = expected_steps(params, count, target);
  std::vector<FreshIndexEdgeItem> items;
  items.reserve(room);
  out_list.reserve(out_list.size() + room);
  in_list.reserve(in_list.size() + room);
  auto emit = [&](std::uint64_t v, std::uint64_t w) {
    const std::size_t source_at = position(v);
    const std::size_t target_at = position(w);
    items.push_back(FreshIndexEdgeItem{source_at, target_at, 0, {}});
  };
  NumberLists<decltype(emit)&> lists{out_list, in_list, emit};
  // The count of nodes, which ends the steps, grows as the arcs are read:
  // one step at a time.
  auto refusal = grow(rng, params, node_list, lists, cursor, 1, [&] { return count < target; });
  if (refusal) return std::move(*refusal);
  g.extend_listed_auto_key_edges_with_attrs_unrecorded(names, std::move(items));

  return g;
}

}  // namespace

GenResult<MultiDiGraphReport> scale_free_graph(GraphGenerator& gen, std::uint64_t n, const ScaleFreeParams& params,
                                               std::uint64_t seed, std::optional<MultiDiGraph> initial) {
  auto checked = gen.validate_n(kName, n, kMaxRandomNodes);
  if (auto* e = std::get_if<GenerationError>(&checked)) return std::move(*e);
  CheckedCount& c = std::get<CheckedCount>(checked);
  if (auto refusal = parameter_refusal(params)) return std::move(*refusal);

  PythonRandom rng(seed);
  const std::uint64_t target = std::max<std::uint64_t>(c.n, 3);
  auto grown = initial ? grow_start_graph(std::move(*initial), target, params, rng)
                       : grow_default(gen.mode, target, params, rng);
  if (auto* e = std::get_if<GenerationError>(&grown)) return std::move(*e);
  MultiDiGraph& g = std::get<MultiDiGraph>(grown);

  gen.record(kName, vko_runtime::DecisionAction::allow,
             "generated scale_free_graph: n=" + decimal(c.n) + ", α=" + vko_runtime::plain_decimal(params.alpha) +
                 ", β=" + vko_runtime::plain_decimal(params.beta) +
                 ", γ=" + vko_runtime::plain_decimal(params.gamma) +
                 ", δ_in=" + vko_runtime::plain_decimal(params.delta_in) +
                 ", δ_out=" + vko_runtime::plain_decimal(params.delta_out) + ", seed=" + decimal(seed),
             0.08);
  g.set_runtime_policy(gen.policy);
  return MultiDiGraphReport{std::move(g), std::move(c.warnings)};
}

}  // namespace vko_generators
