// The scale-free directed multigraph: one edge per step, sources drawn by
// out-degree and targets by in-degree, each with an additive bias.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "generators/python_random.hpp"
#include "generators/random_models.hpp"
#include "generators/seeded.hpp"
#include "runtime/number_text.hpp"

namespace vko_generators {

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

// randbelow(n), inline for the sizes below 2^32 (the same outputs drawn:
// one per try, its top bit-length-of-n bits kept).
[[gnu::always_inline]] inline std::size_t draw_below(PythonRandom& rng, std::size_t n) {
  if (n == 0 || n >> 32) return static_cast<std::size_t>(rng.randbelow(n));
  const int shift = 32 - std::bit_width(n);
  std::uint32_t r;
  do {
    r = rng.next_u32() >> shift;
  } while (r >= n);
  return r;
}

// One biased choice: a uniform node with probability delta * |nodes| /
// (|candidates| + delta * |nodes|), else a uniform candidate (the node list
// when there is none). Nothing when both lists are empty.
template <class Number, class Nodes>
[[gnu::always_inline]] inline std::optional<std::uint64_t> choose_scale_free_node(
    const std::vector<Number>& candidates, const Nodes& nodes, PythonRandom& rng, double delta) {
  if (delta > 0) {
    const double bias = delta * static_cast<double>(nodes.size());
    const double p_delta = bias / (static_cast<double>(candidates.size()) + bias);
    if (rng.random() < p_delta) return nodes[draw_below(rng, nodes.size())];
  }
  if (!candidates.empty()) return candidates[draw_below(rng, candidates.size())];
  if (nodes.size() == 0) return std::nullopt;
  return nodes[draw_below(rng, nodes.size())];
}

// The node list of the grown 3-cycle: the numbers 0 .. size-1 in order, so
// each entry is its own position.
struct CountingNodes {
  std::uint64_t count = 0;
  std::size_t size() const noexcept { return static_cast<std::size_t>(count); }
  std::uint64_t operator[](std::size_t i) const noexcept { return i; }
  void push_back(std::uint64_t) noexcept { ++count; }
};

// The steps: while `more()`, one arc v -> w drawn as the model draws it,
// handed to `emit(v, w)` and appended to the degree lists. New nodes take
// the numbers from `cursor` on and join `nodes`.
template <class Number, class Nodes, class More, class Emit>
std::optional<GenerationError> grow(PythonRandom& rng, const ScaleFreeParams& params, Nodes& nodes,
                                    std::vector<Number>& out_list, std::vector<Number>& in_list,
                                    std::uint64_t& cursor, More&& more, Emit&& emit) {
  const double alpha_beta = params.alpha + params.beta;
  auto nothing_to_choose = [] { return GenerationError{kName, "initial_graph has no numeric node to choose from"}; };
  while (more()) {
    const double r = rng.random();
    std::uint64_t v;
    std::uint64_t w;
    if (r < params.alpha) {
      v = cursor++;
      nodes.push_back(v);
      w = *choose_scale_free_node(in_list, nodes, rng, params.delta_in);  // the node list holds v
    } else if (r < alpha_beta) {
      auto source = choose_scale_free_node(out_list, nodes, rng, params.delta_out);
      if (!source) return nothing_to_choose();
      auto chosen = choose_scale_free_node(in_list, nodes, rng, params.delta_in);
      if (!chosen) return nothing_to_choose();
      v = *source;
      w = *chosen;
    } else {
      auto source = choose_scale_free_node(out_list, nodes, rng, params.delta_out);
      if (!source) return nothing_to_choose();
      v = *source;
      w = cursor++;
      nodes.push_back(w);
    }
    emit(v, w);
    out_list.push_back(static_cast<Number>(v));
    in_list.push_back(static_cast<Number>(w));
  }
  return std::nullopt;
}

// Room for the steps expected to grow `count` nodes to `target` (each makes
// a node with probability alpha + gamma), at most a few per node (a NaN
// weight expects that many).
std::size_t expected_steps(const ScaleFreeParams& params, std::uint64_t count, std::uint64_t target) {
  const double most = 8.0 * static_cast<double>(target);
  const double expected = 1.1 * static_cast<double>(target - std::min(count, target)) / (params.alpha + params.gamma);
  return static_cast<std::size_t>(expected < most ? expected : most);
}

// The 3-cycle grown to `target` nodes: its nodes are 0 .. target-1 in
// order (each new number is a new node, met first in the step that makes
// it), so the arcs go in as node positions, into a fresh store at once.
GenResult<MultiDiGraph> grow_default(vko_runtime::CompatibilityMode mode, std::uint64_t target,
                                     const ScaleFreeParams& params, PythonRandom& rng) {
  const std::size_t room = expected_steps(params, 3, target) + 3;
  // Every number stays below the target (at most the node limit), so the
  // degree lists hold 32-bit numbers.
  static_assert(kMaxRandomNodes <= std::numeric_limits<std::uint32_t>::max());
  std::vector<std::pair<std::uint32_t, std::uint32_t>> arcs{{0, 1}, {1, 2}, {2, 0}};
  std::vector<std::uint32_t> out_list{0, 1, 2};
  std::vector<std::uint32_t> in_list{0, 1, 2};
  arcs.reserve(room);
  out_list.reserve(room);
  in_list.reserve(room);
  CountingNodes nodes{3};
  std::uint64_t cursor = 3;
  // The numbers stay below the target, itself at most the node limit.
  auto refusal = grow(
      rng, params, nodes, out_list, in_list, cursor, [&] { return cursor < target; },
      [&](std::uint64_t v, std::uint64_t w) {
        arcs.emplace_back(static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(w));
      });
  if (refusal) return std::move(*refusal);
  MultiDiGraph g(mode);
  // The store is fresh and every end is below the cursor: the fill declines
  // only a batch past its 32-bit range, which then goes in through the
  // listed adder (the same nodes, keys and order, one arc at a time).
  if (!g.fill_fresh_int_arcs(static_cast<std::size_t>(cursor), arcs)) {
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
  auto refusal = grow(
      rng, params, node_list, out_list, in_list, cursor, [&] { return count < target; },
      [&](std::uint64_t v, std::uint64_t w) {
        const std::size_t source_at = position(v);
        const std::size_t target_at = position(w);
        items.push_back(FreshIndexEdgeItem{source_at, target_at, 0, {}});
      });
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
