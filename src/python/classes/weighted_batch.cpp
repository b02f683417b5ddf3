// The class-independent parts of add_weighted_edges_from's list batch.
#include "python/classes/weighted_batch.hpp"

#include <algorithm>
#include <cstring>

#include "classes/pair_runs.hpp"

namespace _vko::weighted_batch {

// Squeezes a value into 64 bits without recording its kind, so the caller must remember that for
// take(). A string goes to the end of `texts` and its index is kept: with two texts there already,
// bits_ becomes 2.
PackedWeight::PackedWeight(vko_runtime::RoveVazir value, std::vector<std::string>& texts) {
  if (const double* f = value.if_float()) {
    // Copies the bit pattern rather than converting the number, so -0.0 and NaN come back as they
    // were.
    std::memcpy(&bits_, f, sizeof bits_);
  } else if (const std::int64_t* i = value.if_int()) {
    bits_ = static_cast<std::uint64_t>(*i);
  } else if (const bool* b = value.if_bool()) {
    bits_ = *b ? 1 : 0;
  } else {
    bits_ = texts.size();
    texts.push_back(std::move(*value.if_string()));
  }
}

// Needs the kind the value was packed with and the same `texts`. A string is moved out, so it can
// be taken only once.
vko_runtime::RoveVazir PackedWeight::take(WeightKind kind, std::vector<std::string>& texts) const {
  using Kind = vko_runtime::RoveVazir::Kind;
  switch (kind) {
    case Kind::Float: {
      double f;
      std::memcpy(&f, &bits_, sizeof f);
      return vko_runtime::RoveVazir(f);
    }
    case Kind::Int: return vko_runtime::RoveVazir(static_cast<std::int64_t>(bits_));
    case Kind::Bool: return vko_runtime::RoveVazir(bits_ != 0);
    default: return vko_runtime::RoveVazir(std::move(texts[bits_]));
  }
}

// All or nothing: one weight that kept_weight_value declines, or one string weight, gives no
// result for the whole batch.
std::optional<FreshWeightedRows> walk_fresh_weighted_rows(PyObject* ebunch, std::size_t n, std::string_view name) {
  FreshWeightedRows out;
  // Both columns get their full size before the walk, because take_weight writes by row index.
  out.staged.reserve_value(n, name);
  out.weights.resize(n);
  auto take_weight = [&](std::size_t i, PyObject* w) {
    std::optional<vko_runtime::RoveVazir> value = kept_weight_value(w);
    if (!value || value->kind() == WeightKind::String) return false;
    out.staged.assign_value(i, *value);
    out.weights[i] = w;
    return true;
  };
  const FunctionRef<bool(std::size_t, PyObject*)> third(take_weight);
  std::optional<FreshIntPairs> walked = walk_fresh_int_pairs(ebunch, PyList_CheckExact(ebunch), n, &third);
  if (!walked) return std::nullopt;
  out.walked = std::move(*walked);
  return out;
}

// Folds rows naming the same pair into one edge holding its first and last row. Undirected rows
// (0,1), (2,3), (1,0) give {0, 2} and {1, 1}.
std::vector<RowEdge> row_edges(const std::vector<Row>& rows, std::size_t count, std::size_t slot_count,
                               bool directed) {
  constexpr std::uint32_t kNone = UINT32_MAX;
  std::vector<std::uint32_t> last_of(count, kNone);  // by the first row of each pair
  std::size_t edges = 0;
  // Undirected pairs are ordered smaller slot first, so (1,0) and (0,1) fall into one run.
  auto first = [&rows, directed](std::size_t i) { return directed ? rows[i].u : std::min(rows[i].u, rows[i].v); };
  auto second = [&rows, directed](std::size_t i) { return directed ? rows[i].v : std::max(rows[i].u, rows[i].v); };
  vko_classes::for_each_pair_run(
      count, slot_count, first, second,
      [&last_of, &edges](const vko_classes::PairRunEntry* begin, const vko_classes::PairRunEntry* end) {
        last_of[begin->row] = (end - 1)->row;
        ++edges;
      });
  std::vector<RowEdge> out;
  out.reserve(edges);
  // Scanning by row puts the edges in order of first appearance, whatever order the runs came in.
  // Rows that only repeat a pair still hold kNone and are skipped.
  for (std::uint32_t i = 0; i < count; ++i)
    if (last_of[i] != kNone) out.push_back({i, last_of[i]});
  return out;
}

}  // namespace _vko::weighted_batch
