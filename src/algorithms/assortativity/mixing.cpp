// Degree pairs, degree and attribute mixing, and the categorical
// assortativity on the attribute mixing counts.
#include <algorithm>
#include <array>
#include <cmath>

#include "algorithms/assortativity/assortativity.hpp"

namespace vko_algorithms {

namespace {

using vko_classes::FlatRows;
using vko_classes::NodeIndex;

// Counts tables up to this many cells are dense.
constexpr std::size_t kDenseCells = std::size_t{1} << 12;

std::vector<std::uint64_t> row_lengths(const FlatRows& rows) {
  std::vector<std::uint64_t> d(rows.size());
  for (std::size_t i = 0; i < d.size(); ++i) d[i] = rows.row_size(i);
  return d;
}

// Graph::degree by index: the row length plus one with a self-loop.
std::vector<std::uint64_t> loop_twice_degrees(const vko_classes::Graph& g) {
  std::vector<std::uint64_t> d = row_lengths(g.adjacency());
  const std::vector<std::uint8_t>& loops = g.self_loop_flags();
  for (std::size_t i = 0; i < d.size() && i < loops.size(); ++i) d[i] += loops[i];
  return d;
}

// The directed degree a text chooses, by node index.
std::vector<std::uint64_t> chosen_degrees(const vko_classes::digraph::DiGraph& g, std::string_view t) {
  if (t == "in") return row_lengths(g.pred_rows());
  std::vector<std::uint64_t> d = row_lengths(g.succ_rows());
  if (t == "out") return d;
  const FlatRows& pred = g.pred_rows();
  for (std::size_t i = 0; i < d.size(); ++i) d[i] += pred.row_size(i);
  return d;
}

// The degree mixing of the pairs walk(add) passes to add(x, y) in order
// (x <= top_x, y <= top_y; about `expected` of them): the map that
// ++map[{x, y}] for each pair in order fills. While the degrees are small the
// pairs are counted in a dense table and their first meetings listed; the
// map then takes the same keys in the same order (so it iterates as that map
// would) with their counts.
template <class Walk>
DegreeMixing count_degree_pairs(std::uint64_t top_x, std::uint64_t top_y, std::uint64_t expected, Walk&& walk) {
  DegreeMixing out;
  const std::uint64_t cols = top_y + 1;
  const std::uint64_t cells = std::max<std::uint64_t>(kDenseCells, expected);
  if (top_x + 1 > cells / cols) {
    walk([&](std::uint64_t x, std::uint64_t y) { ++out[{x, y}]; });
    return out;
  }
  std::vector<std::uint64_t> counts((top_x + 1) * cols, 0);
  std::vector<DegreePair> first;
  walk([&](std::uint64_t x, std::uint64_t y) {
    if (counts[x * cols + y]++ == 0) first.emplace_back(x, y);
  });
  for (const DegreePair& p : first) out.emplace(p, counts[p.first * cols + p.second]);
  return out;
}

}  // namespace

PairCounts::PairCounts(std::size_t k, std::uint64_t expected_pairs) : k_(k) {
  const std::uint64_t cells = std::max<std::uint64_t>(kDenseCells, expected_pairs);
  if (k != 0 && k <= cells / k) {
    dense_.assign(k * k, 0);
  } else {
    pairs_.reserve(expected_pairs);
  }
}

PairCounts::Rows PairCounts::rows() const {
  Rows r;
  r.offsets.assign(k_ + 1, 0);
  r.entries.reserve(dense_.empty() ? pairs_.size() : std::min<std::uint64_t>(total_, dense_.size()));
  if (!dense_.empty()) {
    for (std::size_t i = 0; i < k_; ++i) {
      for (std::size_t j = 0; j < k_; ++j)
        if (const std::uint64_t c = dense_[i * k_ + j]) r.entries.emplace_back(static_cast<std::uint32_t>(j), c);
      r.offsets[i + 1] = r.entries.size();
    }
    return r;
  }
  // The pairs ordered by column, then stably by row (two counting passes):
  // each row's columns come out ascending, equal ones side by side.
  const std::size_t m = pairs_.size();
  std::vector<std::size_t> next(k_ + 1, 0);
  for (const auto& [i, j] : pairs_) ++next[j + 1];
  for (std::size_t c = 0; c < k_; ++c) next[c + 1] += next[c];
  std::vector<std::uint32_t> rows_by_column(m);
  for (const auto& [i, j] : pairs_) rows_by_column[next[j]++] = i;
  // next[c] is now where column c ends, that is where column c + 1 starts.
  std::vector<std::size_t> start(k_ + 1, 0);
  for (const auto& [i, j] : pairs_) ++start[i + 1];
  for (std::size_t i = 0; i < k_; ++i) start[i + 1] += start[i];
  std::vector<std::uint32_t> columns(m);
  {
    std::vector<std::size_t> at(start.begin(), start.end() - 1);
    std::size_t e = 0;
    for (std::size_t c = 0; c < k_; ++c)
      for (; e < next[c]; ++e) columns[at[rows_by_column[e]]++] = static_cast<std::uint32_t>(c);
  }
  for (std::size_t i = 0; i < k_; ++i) {
    for (std::size_t e = start[i]; e < start[i + 1];) {
      const std::uint32_t c = columns[e];
      std::size_t f = e + 1;
      while (f < start[i + 1] && columns[f] == c) ++f;
      r.entries.emplace_back(c, static_cast<std::uint64_t>(f - e));
      e = f;
    }
    r.offsets[i + 1] = r.entries.size();
  }
  return r;
}

namespace {

// Adds the pairs (value of k, value of t) of every row entry t of row k to
// a dense k x k table, each node's value number narrowed to V (so more of
// them stay in cache while the entries come in no order).
// With few values (a k x k table of at most kLanedCells), the same counts
// go to four copies of the table in turn and are added up at the end: with
// few counters, successive entries mostly hit the same one, and each add
// would wait for the one before.
constexpr std::size_t kLanedCells = 256;

template <class V>
void count_dense(const FlatRows& rows, std::span<const std::uint32_t> value_of, std::uint64_t* dense, std::size_t k) {
  const std::vector<V> v(value_of.begin(), value_of.end());
  if (k * k <= kLanedCells) {
    std::array<std::array<std::uint64_t, kLanedCells>, 4> lanes{};
    for (std::size_t a = 0; a < rows.size(); ++a) {
      const std::size_t base = static_cast<std::size_t>(v[a]) * k;
      const auto row = rows[a];
      const NodeIndex* t = row.data();
      const std::size_t size = row.size();
      std::size_t e = 0;
      for (; e + 4 <= size; e += 4) {
        ++lanes[0][base + v[t[e]]];
        ++lanes[1][base + v[t[e + 1]]];
        ++lanes[2][base + v[t[e + 2]]];
        ++lanes[3][base + v[t[e + 3]]];
      }
      for (; e < size; ++e) ++lanes[e & 3][base + v[t[e]]];
    }
    for (std::size_t c = 0; c < k * k; ++c) dense[c] += lanes[0][c] + lanes[1][c] + lanes[2][c] + lanes[3][c];
    return;
  }
  for (std::size_t a = 0; a < rows.size(); ++a) {
    std::uint64_t* row = dense + static_cast<std::size_t>(v[a]) * k;
    for (const NodeIndex t : rows[a]) ++row[v[t]];
  }
}

}  // namespace

void PairCounts::add_row_entries(const vko_classes::Graph& g, std::span<const std::uint32_t> value_of) {
  if (dense_.empty()) {
    for_each_row_entry(g, [&](NodeIndex a, NodeIndex b) { add(value_of[a], value_of[b]); });
    return;
  }
  const FlatRows& rows = g.adjacency();
  if (k_ <= 0x100) count_dense<std::uint8_t>(rows, value_of, dense_.data(), k_);
  else if (k_ <= 0x10000) count_dense<std::uint16_t>(rows, value_of, dense_.data(), k_);
  else count_dense<std::uint32_t>(rows, value_of, dense_.data(), k_);
  total_ += rows.entry_count();
}

std::vector<DegreePair> node_degree_xy(const vko_classes::Graph& g) {
  const std::vector<std::uint64_t> d = row_lengths(g.adjacency());
  std::vector<DegreePair> out;
  out.reserve(g.edge_count());
  for_each_reference_edge(g, [&](NodeIndex a, NodeIndex b) { out.emplace_back(d[a], d[b]); });
  return out;
}

std::vector<DegreePair> node_degree_xy_directed(const vko_classes::digraph::DiGraph& g, std::string_view x,
                                                std::string_view y) {
  const std::vector<std::uint64_t> dx = chosen_degrees(g, x);
  const std::vector<std::uint64_t> dy = chosen_degrees(g, y);
  const FlatRows& succ = g.succ_rows();
  std::vector<DegreePair> out;
  out.reserve(succ.entry_count());
  for (std::size_t a = 0; a < succ.size(); ++a)
    for (NodeIndex b : succ[a]) out.emplace_back(dx[a], dy[b]);
  return out;
}

DegreeMixing degree_mixing_dict(const vko_classes::Graph& g) {
  const std::vector<std::uint64_t> d = loop_twice_degrees(g);
  const std::uint64_t top = d.empty() ? 0 : *std::max_element(d.begin(), d.end());
  return count_degree_pairs(top, top, 2 * std::uint64_t{g.edge_count()}, [&](auto&& add) {
    for_each_reference_edge(g, [&](NodeIndex a, NodeIndex b) {
      add(d[a], d[b]);
      if (a != b) add(d[b], d[a]);
    });
  });
}

DegreeMixing degree_mixing_dict_directed(const vko_classes::digraph::DiGraph& g) {
  const FlatRows& succ = g.succ_rows();
  const FlatRows& pred = g.pred_rows();
  std::uint64_t top_x = 0, top_y = 0;
  for (std::size_t u = 0; u < succ.size(); ++u) top_x = std::max<std::uint64_t>(top_x, succ.row_size(u));
  for (std::size_t v = 0; v < pred.size(); ++v) top_y = std::max<std::uint64_t>(top_y, pred.row_size(v));
  return count_degree_pairs(top_x, top_y, succ.entry_count(), [&](auto&& add) {
    for (std::size_t u = 0; u < succ.size(); ++u) {
      const std::uint64_t x = succ.row_size(u);
      for (NodeIndex v : succ[u]) add(x, pred.row_size(v));
    }
  });
}

std::vector<const vko_runtime::RoveVazir*> stored_node_values(const vko_classes::Graph& g,
                                                              std::string_view attribute) {
  const auto& nodes = g.node_map().values_container();
  std::vector<const vko_runtime::RoveVazir*> out(nodes.size(), nullptr);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const vko_runtime::AttrMap& attrs = nodes[i].second;
    const auto it = attrs.find(attribute);
    if (it != attrs.end()) out[i] = &it->second;
  }
  return out;
}

AttributeMixing attribute_mixing_dict(const vko_classes::Graph& g, NodeValues values) {
  AttributeMixing out;
  // The value number of each node, its text read once (a String's own text
  // without a copy), found through an open-addressing table of the value
  // numbers kept at most half full.
  const std::size_t n = values.size();
  std::vector<std::uint32_t> value_of(n);
  std::vector<std::uint32_t> slot;
  std::size_t mask = 0;
  const std::hash<std::string_view> hash;
  auto home = [&](std::string_view text) {
    std::size_t s = hash(text) & mask;
    while (slot[s] != 0 && out.values[slot[s] - 1] != text) s = (s + 1) & mask;
    return s;
  };
  auto resize = [&](std::size_t size) {
    slot.assign(size, 0);
    mask = size - 1;
    for (std::size_t d = 0; d < out.values.size(); ++d) slot[home(out.values[d])] = static_cast<std::uint32_t>(d + 1);
  };
  resize(64);
  std::string scratch;
  // Nodes often share one value (the same object read from many dicts): the
  // value number last found for a value's address is taken again.
  struct Seen {
    const vko_runtime::RoveVazir* value = nullptr;
    std::uint32_t number = 0;
  };
  std::array<Seen, 16> seen{};
  for (std::size_t i = 0; i < n; ++i) {
    Seen* const memo = values[i] ? &seen[(reinterpret_cast<std::uintptr_t>(values[i]) >> 4) % seen.size()] : nullptr;
    if (memo && memo->value == values[i]) {
      value_of[i] = memo->number;
      continue;
    }
    const std::string* own = values[i] ? values[i]->if_string() : nullptr;
    if (!own) scratch = values[i] ? values[i]->as_str() : std::string();
    const std::string_view text = own ? std::string_view(*own) : std::string_view(scratch);
    const std::size_t s = home(text);
    value_of[i] = slot[s] != 0 ? slot[s] - 1 : static_cast<std::uint32_t>(out.values.size());
    if (memo) *memo = {values[i], value_of[i]};
    if (slot[s] != 0) continue;
    out.values.emplace_back(text);
    slot[s] = static_cast<std::uint32_t>(out.values.size());
    if (2 * out.values.size() > slot.size()) resize(2 * slot.size());
  }
  out.counts = PairCounts(out.values.size(), 2 * std::uint64_t{g.edge_count()});
  out.counts.add_row_entries(g, value_of);
  return out;
}

double attribute_assortativity(const AttributeMixing& mixing) {
  const PairCounts& counts = mixing.counts;
  if (counts.empty()) return 0.0;
  const std::size_t k = counts.value_count();
  const double total = static_cast<double>(counts.total());
  const PairCounts::Rows rows = counts.rows();
  // M's non-zero entries by row, columns ascending.
  std::vector<double> m(rows.entries.size());
  for (std::size_t e = 0; e < m.size(); ++e) m[e] = static_cast<double>(rows.entries[e].second) / total;
  auto row = [&](std::size_t i) { return std::pair{rows.offsets[i], rows.offsets[i + 1]}; };

  double t = 0.0;
  for (std::size_t i = 0; i < k; ++i) {
    const auto [lo, hi] = row(i);
    for (std::size_t e = lo; e < hi; ++e)
      if (rows.entries[e].first == i) t += m[e];
  }

  std::uint64_t work = 0;
  for (const auto& [i, c] : rows.entries) work += rows.offsets[i + 1] - rows.offsets[i];
  double s = 0.0;
  if (work <= kMixingProductWork) {
    // Row j of M.M: partial[l] over i ascending, then added to s by l ascending.
    std::vector<double> partial(k, 0.0);
    std::vector<std::uint8_t> seen(k, 0);
    std::vector<std::uint32_t> touched;
    for (std::size_t j = 0; j < k; ++j) {
      const auto [lo, hi] = row(j);
      for (std::size_t e = lo; e < hi; ++e) {
        const std::uint32_t i = rows.entries[e].first;
        const double mji = m[e];
        const auto [ilo, ihi] = row(i);
        for (std::size_t f = ilo; f < ihi; ++f) {
          const std::uint32_t l = rows.entries[f].first;
          if (!seen[l]) {
            seen[l] = 1;
            touched.push_back(l);
          }
          partial[l] += m[f] * mji;
        }
      }
      std::sort(touched.begin(), touched.end());
      for (std::uint32_t l : touched) {
        s += partial[l];
        partial[l] = 0.0;
        seen[l] = 0;
      }
      touched.clear();
    }
  } else {
    std::vector<double> column(k, 0.0);
    std::vector<double> row_sum(k, 0.0);
    for (std::size_t i = 0; i < k; ++i) {
      const auto [lo, hi] = row(i);
      for (std::size_t e = lo; e < hi; ++e) {
        column[rows.entries[e].first] += m[e];
        row_sum[i] += m[e];
      }
    }
    for (std::size_t i = 0; i < k; ++i) s += column[i] * row_sum[i];
  }
  if (std::fabs(1.0 - s) < 1e-15) return std::nan("");
  return (t - s) / (1.0 - s);
}

double attribute_assortativity(const vko_classes::Graph& g, NodeValues values) {
  return attribute_assortativity(attribute_mixing_dict(g, values));
}

}  // namespace vko_algorithms
