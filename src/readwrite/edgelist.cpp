// The edge list: one edge a line, "left right [attrs]", attrs "-" or
// "name=value" pairs split at ";", names and values percent-escaped.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "readwrite/engine.hpp"
#include "readwrite/line_tokens.hpp"
#include "readwrite/store_fill.hpp"
#include "readwrite/text.hpp"
#include "runtime/number_text.hpp"

namespace vko_readwrite {

namespace {

constexpr std::string_view kOp = "read_edgelist";
constexpr double kReadRisk = 0.08;

// The character a "%XY" escape stands for, or 0 when it is none of them.
char escape_value(char x, char y) noexcept {
  switch (x) {
    case '0':
      if (y == 'D' || y == 'd') return '\r';
      if (y == 'A' || y == 'a') return '\n';
      if (y == '9') return '\t';
      return 0;
    case '2':
      if (y == '0') return ' ';
      if (y == '3') return '#';
      if (y == '5') return '%';
      return 0;
    case '3':
      if (y == 'B' || y == 'b') return ';';
      if (y == 'D' || y == 'd') return '=';
      return 0;
    default:
      return 0;
  }
}

// Where a field's first "=" stands (npos for none), and whether it holds a
// ";" or a "%" anywhere: one pass, eight bytes at a time.
struct FieldScan {
  std::size_t eq = std::string_view::npos;
  bool split_or_escaped = false;
};
FieldScan scan_field(std::string_view field) noexcept {
  FieldScan out;
  const char* const p = field.data();
  const std::size_t n = field.size();
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kLow = 0x7F7F7F7F7F7F7F7FULL;
    // The high bit of each byte of `x` that is zero, exactly (no carry
    // crosses a byte).
    const auto zero_bytes = [](std::uint64_t x) noexcept { return ~(((x & kLow) + kLow) | x | kLow); };
    std::uint64_t special = 0;
    for (; i + 8 <= n; i += 8) {
      std::uint64_t x;
      std::memcpy(&x, p + i, 8);
      special |= zero_bytes(x ^ (kOnes * ';')) | zero_bytes(x ^ (kOnes * '%'));
      if (out.eq == std::string_view::npos) {
        const std::uint64_t eq = zero_bytes(x ^ (kOnes * '='));
        if (eq != 0) out.eq = i + static_cast<std::size_t>(std::countr_zero(eq)) / 8;
      }
    }
    out.split_or_escaped = special != 0;
  }
  for (; i < n; ++i) {
    const char c = p[i];
    if (c == ';' || c == '%') out.split_or_escaped = true;
    if (c == '=' && out.eq == std::string_view::npos) out.eq = i;
  }
  return out;
}

std::string line_message(std::size_t n) {
  std::string m = "line ";
  vko_runtime::append_decimal(m, static_cast<std::uint64_t>(n));
  m += " malformed: expected `left right [attrs]`";
  return m;
}

std::string pair_message(std::size_t n, std::string_view piece) {
  std::string m = "line ";
  vko_runtime::append_decimal(m, static_cast<std::uint64_t>(n));
  m += " malformed attr pair `";
  m.append(piece);
  m += '`';
  return m;
}

}  // namespace

// Every escape begins with "%" and none of the decoded characters is "%" or
// a hex digit but the last pass's "%", so the escapes of the text never
// overlap and one left-to-right scan decodes what the twelve ordered passes
// would: "%25" turns into a "%" that is not read again.
std::string attr_unescape(std::string_view s) {
  std::size_t i = s.find('%');
  if (i == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  std::size_t from = 0;
  while (i != std::string_view::npos && i + 2 < s.size()) {
    const char v = escape_value(s[i + 1], s[i + 2]);
    if (v == 0) {
      i = s.find('%', i + 1);
      continue;
    }
    out.append(s.substr(from, i - from));
    out.push_back(v);
    from = i + 3;
    i = s.find('%', from);
  }
  out.append(s.substr(from));
  return out;
}

// The walk emits at each node the edges whose lower end it is, in storage
// order (an edge whose lower end is an earlier node was emitted there): a
// stable counting sort of the positions by lower end, each edge's pair
// written beside its position. Over many nodes the scattered writes would
// miss the cache at almost every edge, so the edges first go by block of
// lower ends (a few hundred write streams) into the place their block takes
// in the result, and each block is then sorted within that place, which the
// cache holds.
void reference_walk(std::size_t nodes, std::span<const vko_classes::IndexPair> stored,
                    std::vector<vko_classes::IndexPair>& pairs, std::vector<std::uint32_t>& positions) {
  using vko_classes::IndexPair;
  std::vector<std::uint32_t> start(nodes + 1, 0);
  for (const auto& [a, b] : stored) ++start[std::min(a, b) + 1];
  for (std::size_t u = 0; u < nodes; ++u) start[u + 1] += start[u];
  const std::size_t first = positions.size();
  const std::size_t first_pair = pairs.size();
  const std::size_t count = stored.size();
  positions.resize(first + count);
  pairs.resize(first_pair + count);
  std::uint32_t* const out_position = positions.data() + first;
  IndexPair* const out_pair = pairs.data() + first_pair;
  constexpr unsigned kBlockBits = 9;  // at most 2^9 blocks
  const unsigned shift = static_cast<unsigned>(std::max<std::size_t>(std::bit_width(nodes), kBlockBits)) - kBlockBits;
  // Below 2^16 nodes the counts stay in cache and the writes straight to
  // their places are the faster.
  if (nodes < (std::size_t{1} << 16) || count < (std::size_t{1} << 16)) {
    for (std::size_t p = 0; p < count; ++p) {
      const auto [a, b] = stored[p];
      const std::uint32_t k = start[std::min(a, b)]++;
      out_position[k] = static_cast<std::uint32_t>(p);
      out_pair[k] = IndexPair(std::min(a, b), std::max(a, b));
    }
    return;
  }
  struct Placed {
    IndexPair pair;
    std::uint32_t position;
  };
  std::vector<Placed> placed(count);
  const std::size_t blocks = ((nodes - 1) >> shift) + 1;
  std::vector<std::uint32_t> fill(blocks);
  for (std::size_t q = 0; q < blocks; ++q) fill[q] = start[q << shift];
  for (std::size_t p = 0; p < count; ++p) {
    const auto [a, b] = stored[p];
    const IndexPair pair(std::min(a, b), std::max(a, b));
    placed[fill[pair.first >> shift]++] = Placed{pair, static_cast<std::uint32_t>(p)};
  }
  for (std::size_t q = 0; q < blocks; ++q) {
    const std::size_t end = start[std::min(nodes, (q + 1) << shift)];
    for (std::size_t i = start[q << shift]; i < end; ++i) {
      const Placed& e = placed[i];
      const std::uint32_t k = start[e.pair.first]++;
      out_position[k] = e.position;
      out_pair[k] = e.pair;
    }
  }
}

bool walk_if_distinct(std::size_t nodes, std::span<const vko_classes::IndexPair> edges, EdgeRows& rows) {
  reference_walk(nodes, edges, rows.pairs, rows.positions);
  // The walk keeps the edges of one lower end together: an edge met twice
  // shows as a higher end met twice in its run, found with one stamp per
  // node.
  std::vector<std::uint32_t> seen(nodes, 0);
  const std::size_t count = rows.pairs.size();
  for (std::size_t k = 0; k < count;) {
    const vko_classes::NodeIndex low = rows.pairs[k].first;
    const auto stamp = static_cast<std::uint32_t>(low) + 1;
    for (; k < count && rows.pairs[k].first == low; ++k) {
      std::uint32_t& at = seen[rows.pairs[k].second];
      if (at == stamp) {
        rows.pairs.clear();
        rows.positions.clear();
        return false;
      }
      at = stamp;
    }
  }
  return true;
}

void merge_staged_maps(vko_classes::EdgeAttrColumn& staged, std::size_t count, std::size_t distinct,
                       std::span<const std::uint32_t> position_of, vko_classes::EdgeAttrColumn& out) {
  // Edges all distinct: every map stays where it stands.
  if (distinct == count && out.size() == 0) {
    out = std::move(staged);
    return;
  }
  if (!staged.any()) return;
  out.reserve(distinct, true);
  for (std::size_t i = 0; i < count; ++i) {
    if (staged.empty_at(i)) continue;
    const std::uint32_t p = position_of[i];
    if (out.empty_at(p))
      out.assign_copy(p, staged, i);
    else
      out.merge(p, AttrMap(*staged.at(i)));
  }
}

void EdgeBatch::into(EdgeRows& rows) {
  using vko_classes::IndexPair;
  using vko_classes::NodeIndex;
  number_pending();
  const std::size_t m = edges_.size();
  // Most texts name each edge once: the walk then runs over the edges as
  // they came, each map staying at its line's place. A text with a repeat
  // has its edges merged first.
  if (rows.pairs.empty() && rows.attrs.size() == 0 && walk_if_distinct(names_.size(), edges_, rows)) {
    rows.attrs = std::move(staged_);
    rows.names = std::move(names_);
    rows.filled = true;
    return;
  }
  std::vector<IndexPair> stored;
  std::vector<std::uint32_t> position_of;
  distinct_edges(
      m, [&](std::size_t i) { return edges_[i]; }, stored, position_of);
  merge_staged_maps(staged_, m, stored.size(), position_of, rows.attrs);
  reference_walk(names_.size(), stored, rows.pairs, rows.positions);
  rows.names = std::move(names_);
  rows.filled = true;
}

RwResult<ReadWriteReport> EdgeListEngine::read_edgelist(std::string_view input) {
  return read_edgelist_rows(input, nullptr);
}

RwResult<ReadWriteReport> EdgeListEngine::read_edgelist_rows(std::string_view input, EdgeRows* rows) {
  if (auto refused = dispatch_check(kOp, kReadRisk)) return std::move(*refused);
  vko_classes::Graph g(mode_);
  std::vector<std::string> warnings;
  std::optional<ReadWriteError> failure;
  const bool strict = mode_ == CompatibilityMode::strict;
  // The edges wait in one batch for the new store, up to an edge the store
  // refuses; from there on they go in line by line.
  EdgeBatch batch(input.size());
  batch.reads_from(input);
  bool batched = true;
  // While the edges are batched the store stays empty and files nothing, so
  // its refusal of an edge without attributes depends on the loop alone
  // (Graph::refuses_edge adds a map's incompatible names).
  const bool refuses_bare[2] = {g.refuses_edge(false, {}), g.refuses_edge(true, {})};

  const char* at = input.data();
  const char* const end = at + input.size();
  std::size_t n = 0;
  // One line; false ends the read.
  const auto read_line = [&]() {
    ++n;
    std::string_view tok[3];
    const text::LineTokens line = text::line_tokens(at, end, tok, 3);
    at = line.next;
    const std::size_t count = line.count;
    if (count == 0) return true;
    if (count < 2 || count > 3) {
      std::string m = line_message(n);
      if (strict) {
        record("read_edgelist", DecisionAction::fail_closed, m, 1.0);
        failure = ReadWriteError::fail_closed(kOp, std::move(m));
        return false;
      }
      record("read_edgelist", DecisionAction::full_validate, m, 0.7);
      warnings.push_back(std::move(m));
      return true;
    }
    AttrMap attrs;
    const bool loop = tok[0] == tok[1];
    if (count == 3 && tok[2] != "-") {
      std::string_view field = tok[2];
      const FieldScan scan = scan_field(field);
      if (scan.eq != 0 && scan.eq != std::string_view::npos && !scan.split_or_escaped) {
        // One pair without escapes, the common line: a scalar value waits in
        // the batch as a cell, no map made for it.
        const std::string_view name = field.substr(0, scan.eq);
        vko_runtime::RoveVazir value = vko_runtime::RoveVazir::parse_relaxed(field.substr(scan.eq + 1));
        if (batched && !name.starts_with(vko_classes::kIncompatiblePrefix) && !refuses_bare[loop] &&
            batch.add_value(tok[0], tok[1], loop, name, value))
          return true;
        attrs.insert_or_assign(std::string(name), std::move(value));
        field = {};
      }
      while (!field.empty()) {
        const std::size_t semi = field.find(';');
        const std::string_view piece = field.substr(0, semi);
        if (!piece.empty()) {
          const std::size_t eq = piece.find('=');
          if (eq == std::string_view::npos || eq == 0) {
            std::string m = pair_message(n, piece);
            if (strict) {
              failure = ReadWriteError::fail_closed(kOp, std::move(m));
              return false;
            }
            warnings.push_back(std::move(m));
          } else {
            // A value without escapes is read where it stands.
            const std::string_view raw = piece.substr(eq + 1);
            attrs.insert_or_assign(attr_unescape(piece.substr(0, eq)),
                                   raw.find('%') == std::string_view::npos
                                       ? vko_runtime::RoveVazir::parse_relaxed(raw)
                                       : vko_runtime::RoveVazir::parse_relaxed(attr_unescape(raw)));
          }
        }
        if (semi == std::string_view::npos) break;
        field.remove_prefix(semi + 1);
      }
    }
    if (batched) {
      if (!vko_classes::has_incompatible_attr(attrs) && !refuses_bare[loop]) {
        batch.add(tok[0], tok[1], loop, std::move(attrs));
        return true;
      }
      batch.into(g);
      batched = false;
    }
    auto added = add_read_edge(g, tok[0], std::nullopt, tok[1], std::nullopt, std::move(attrs));
    if (!added) {
      failure = ReadWriteError{std::move(added.error())};
      return false;
    }
    return true;
  };
  while (at < end)
    if (!read_line()) break;
  if (failure) return std::move(*failure);
  if (batched && rows)
    batch.into(*rows);
  else if (batched)
    batch.into(g);
  record("read_edgelist", DecisionAction::allow, "edgelist parse completed", 0.04);
  return finish_read(std::move(g), std::move(warnings));
}

}  // namespace vko_readwrite
