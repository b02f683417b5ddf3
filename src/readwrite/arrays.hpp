// Array exports of adjacency matrices, the parts that need no interpreter:
// the stored-weight rules of the multigraph exports, the native-endian
// 8-byte writers of the CSR byte buffers (an index writer under the range
// guard and the integer-or-float data buffer), and the three ways rows are
// laid out: a simple store's rows sorted, a multigraph's mirrored entries
// bucketed by row and summed per column, and a directed stream merged per
// (source, target) pair.
//
// Every writer writes into memory its caller sized in advance (the Python
// side hands the buffers of its bytearrays, shrunk once afterwards), so a
// buffer is written once and never copied.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "classes/digraph/digraph.hpp"
#include "classes/graph.hpp"
#include "runtime/attr_value.hpp"

namespace vko_readwrite::arrays {

// ---- weights read from the store ----

// Store resolution: the default (unchecked) when the map is absent or holds
// no entry for `name`; the numeric reading of the value otherwise, none (a
// decline) when it has none or is a NaN or an infinity.
std::optional<double> store_weight(const vko_runtime::AttrMap* attrs, std::string_view name, double dflt);
// The same given the entry's value (null: no entry).
std::optional<double> store_weight(const vko_runtime::RoveVazir* value, double dflt);

// Whether the `n` bytes at `a` and at `b` are equal: up to sixteen by two
// loads from each that overlap where n is not a power of two (a byte loop
// costs a branch a byte), longer ones by memcmp.
[[gnu::always_inline]] inline bool same_short_bytes(const char* a, const char* b, std::size_t n) noexcept {
  const auto same = [&](auto word, std::size_t at) {
    decltype(word) x, y;
    std::memcpy(&x, a + at, sizeof x);
    std::memcpy(&y, b + at, sizeof y);
    return x == y;
  };
  if (n >= 8) {
    if (n > 16) return std::memcmp(a, b, n) == 0;
    return same(std::uint64_t{}, 0) && same(std::uint64_t{}, n - 8);
  }
  if (n >= 4) return same(std::uint32_t{}, 0) && same(std::uint32_t{}, n - 4);
  if (n >= 2) return same(std::uint16_t{}, 0) && same(std::uint16_t{}, n - 2);
  return n == 0 || *a == *b;
}

// Store resolution with the common cases inline: no map, or a map of one
// entry holding a float under `name`; the rest as store_weight.
[[gnu::always_inline]] inline std::optional<double> store_weight_inline(const vko_runtime::AttrMap* attrs,
                                                                        std::string_view name, double dflt) {
  if (!attrs) return dflt;
  switch (attrs->size()) {
    case 0: return dflt;
    case 1: {
      const auto& entry = *attrs->begin();
      // Names are short: compared here, not by a call (which would spill
      // the caller's running sums).
      if (entry.first.size() != name.size() || !same_short_bytes(entry.first.data(), name.data(), name.size()))
        return dflt;
      if (const double* x = entry.second.if_float()) {
        // Finite: the exponent bits not all set.
        std::uint64_t bits;
        std::memcpy(&bits, x, 8);
        if ((bits & 0x7ff0000000000000ull) == 0x7ff0000000000000ull) return std::nullopt;
        return *x;
      }
      return store_weight(&entry.second, dflt);
    }
    default: return store_weight(attrs, name, dflt);
  }
}

// The lenient reading: the default without a name, without an entry or
// without a numeric reading; the reading itself otherwise (NaN and
// infinities included).
double lenient_store_weight(const vko_runtime::AttrMap* attrs, std::optional<std::string_view> name, double dflt);

// ---- 8-byte writers ----

// The range guard: a value written into a buffer must fit a signed 64-bit integer.
constexpr bool fits_intp(std::uint64_t v) noexcept { return (v >> 63) == 0; }

// Appends signed 64-bit integers in native byte order to memory sized by
// the caller.
class IntpWriter {
 public:
  explicit IntpWriter(unsigned char* at) noexcept : at_(at) {}
  // Appends `v` under the range guard; false (nothing written) when it does not fit.
  bool push(std::uint64_t v) noexcept {
    if (!fits_intp(v)) return false;
    const auto x = static_cast<std::int64_t>(v);
    std::memcpy(at_ + 8 * count_, &x, 8);
    ++count_;
    return true;
  }
  std::size_t count() const noexcept { return count_; }

 private:
  unsigned char* at_;
  std::size_t count_ = 0;
};

// append_csr_intp_bytes: one index or offset into an index buffer.
inline bool append_csr_intp_bytes(IntpWriter& out, std::uint64_t v) noexcept { return out.push(v); }

// The data buffer of the weighted CSR exports: 64-bit integers while every
// value pushed is integral and within [-2^63, 2^63), then (once, for good)
// 64-bit floats, the integers held so far rewritten in place as the nearest
// floats.
class CsrDataBytes {
 public:
  explicit CsrDataBytes(unsigned char* at) noexcept : at_(at) {}
  void push(double v) noexcept;
  std::size_t count() const noexcept { return count_; }
  // True when the buffer holds integers and at least one of them.
  bool is_int64() const noexcept { return ints_ && count_ > 0; }

 private:
  unsigned char* at_;
  std::size_t count_ = 0;
  bool ints_ = true;
};

// ---- unweighted rows of a simple store ----

// Entries of the rows of a Graph (its neighbours, a self-loop once) or a
// DiGraph (its successors).
std::uint64_t csr_entry_count(const vko_classes::Graph& g);
std::uint64_t csr_entry_count(const vko_classes::digraph::DiGraph& g);

// Writes n + 1 offsets and the rows' positions, each row ascending; false
// when a value fails the range guard.
bool write_sorted_rows(const vko_classes::Graph& g, IntpWriter& indptr, IntpWriter& indices);
bool write_sorted_rows(const vko_classes::digraph::DiGraph& g, IntpWriter& indptr, IntpWriter& indices);

// ---- summed entries ----

// One weighted matrix entry before merging.
struct ColumnWeight {
  std::uint64_t col;
  double w;
};

// Weighted entries laid out as CSR in memory sized by the caller: given the
// row starts (n + 1 offsets), entries put in any order go to the block of
// rows their row lies in (a few hundred blocks, each written in order),
// waiting in the output itself: the row within the block and the column in
// one word of `indices`, the weight in `data`. Written straight to their
// rows, entries in a random row order would miss the cache at nearly every
// step. `finish` then takes block by block: its entries to their rows (in
// the order put) in a scratch area, each row sorted by column stably and its
// equal columns summed left to right, written back from the front (the
// output written never passes the block read). Rows and columns are below
// n, which must fit 32 bits.
class RowBlocks {
 public:
  // What finish wrote: the entries after merging, and whether the data are
  // 64-bit integers (as CsrDataBytes would leave them).
  struct Written {
    std::size_t entries;
    bool int64;
  };
  RowBlocks(std::vector<std::uint64_t> start, unsigned char* indices, unsigned char* data);
  // Puts (row, col, w); past its row's room (the starts were wrong), or a
  // row or column out of range, nothing more is written and finish refuses.
  void put(std::uint64_t row, std::uint64_t col, double w) noexcept {
    fits_ &= row < n_ && col < n_;
    if (!fits_) return;
    const std::uint64_t b = row >> shift_;
    const std::uint64_t j = next_[b]++;
    fits_ &= j < next_[b + blocks_ + 1];
    if (!fits_) return;
    const std::uint64_t word = ((row & low_) << 32) | col;
    std::memcpy(indices_ + 8 * j, &word, 8);
    std::memcpy(data_ + 8 * j, &w, 8);
  }
  // Puts pair i of `count` as (row, col, sums[i]) and, unless row == col,
  // (col, row, sums[i]), ends[i] being row << 32 | col: the same entries in
  // the same places as put in turn, placed by several threads when there are
  // many (each range of pairs counts its entries per block first, the ranges
  // then filed in order).
  void put_pairs(const std::uint64_t* ends, const double* sums, std::size_t count);
  // Writes n + 1 offsets, the columns and the sums; none when an entry fell
  // outside its row's room or a row was left short. Many entries are
  // finished a block per thread.
  std::optional<Written> finish(unsigned char* indptr);

 private:
  std::vector<std::uint64_t> start_;
  unsigned char* indices_;
  unsigned char* data_;
  std::size_t n_;
  unsigned shift_ = 0;
  std::size_t blocks_;
  std::uint64_t low_;
  // next_[b]: where block b's next entry goes; next_[blocks_ + 1 + b]: past
  // its last.
  std::vector<std::uint64_t> next_;
  bool fits_ = true;
};

// The entries of an undirected multigraph, mirrored and bucketed by row:
// each edge (p, q, w) goes to row p as (q, w) and, unless p == q, to row q
// as (p, w), in the order added. `write` sorts each row by column keeping
// the order added among equal columns, sums the weights of equal columns
// left to right and writes the sums. Positions are 32-bit (a multigraph's
// slots are); an edge with a position not below n or past 32 bits makes
// both writers refuse.
class MirroredRows {
 public:
  explicit MirroredRows(std::size_t n) : n_(n), start_(n + 1, 0), refused_(n >= (std::uint64_t{1} << 32)) {}
  void reserve(std::uint64_t edges) { edges_.reserve(static_cast<std::size_t>(edges)); }
  void add(std::uint64_t p, std::uint64_t q, double w) {
    if (p >= n_ || q >= n_) {
      refused_ = true;
      return;
    }
    edges_.push_back({static_cast<std::uint32_t>(p), static_cast<std::uint32_t>(q), w});
    entries_ += p == q ? 1 : 2;
    ++start_[p + 1];
    if (p != q) ++start_[q + 1];
  }
  // The number of entries the rows hold before merging (an upper bound of
  // the entries written).
  std::uint64_t entry_bound() const noexcept;
  // Writes n + 1 offsets, the columns and the sums; false on the range guard.
  bool write(IntpWriter& indptr, IntpWriter& indices, CsrDataBytes& data) const;
  using Written = RowBlocks::Written;
  // The same as write, into memory of n + 1 and entry_bound() 8-byte
  // entries sized by the caller, which the entries also pass through on
  // their way to their rows (no range guard can fail: every value fits 32
  // bits). None, with nothing written, when a position was refused.
  std::optional<Written> write_into(unsigned char* indptr, unsigned char* indices, unsigned char* data) const;

 private:
  struct Edge {
    std::uint32_t p;
    std::uint32_t q;
    double w;
  };
  // Row starts: the counts of the rows before each, summed up.
  std::vector<std::uint64_t> row_starts() const;
  std::size_t n_;
  std::vector<Edge> edges_;
  std::vector<std::uint64_t> start_;  // start_[i + 1]: the entries of row i
  std::uint64_t entries_ = 0;         // before merging
  bool refused_;
};

// A directed edge stream in row order (sources ascending), merged into CSR:
// adjacent entries of one (row, column) are summed left to right, nothing is
// sorted. `Sink` offers `bool offset(std::uint64_t)` and
// `bool entry(std::uint64_t col, double w)`, each false to stop (range guard).
template <class Sink>
class PairMerger {
 public:
  explicit PairMerger(Sink& sink) : sink_(sink) {}
  // The first call appends the leading 0 offset; false when the sink stopped.
  bool feed(std::uint64_t row, std::uint64_t col, double w) {
    if (!started_ && !start()) return false;
    if (row > row_ || !pending_) {
      if (row > row_) {
        if (!flush()) return false;
        for (; row_ < row; ++row_)
          if (!sink_.offset(count_)) return false;
      }
      pending_ = true;
      col_ = col;
      w_ = w;
      return true;
    }
    if (col == col_) {
      w_ = w_ + w;
      return true;
    }
    if (!flush()) return false;
    pending_ = true;
    col_ = col;
    w_ = w;
    return true;
  }
  // Flushes and pads the offsets to n + 1.
  bool finish(std::uint64_t n) {
    if (!started_ && !start()) return false;
    if (!flush()) return false;
    for (; row_ < n; ++row_)
      if (!sink_.offset(count_)) return false;
    return true;
  }

 private:
  bool start() {
    started_ = true;
    return sink_.offset(0);
  }
  bool flush() {
    if (!pending_) return true;
    pending_ = false;
    ++count_;
    return sink_.entry(col_, w_);
  }
  Sink& sink_;
  bool started_ = false;
  bool pending_ = false;
  std::uint64_t row_ = 0;
  std::uint64_t col_ = 0;
  double w_ = 0.0;
  std::uint64_t count_ = 0;
};

}  // namespace vko_readwrite::arrays
