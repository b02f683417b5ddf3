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

// The entries of an undirected multigraph, mirrored and bucketed by row:
// each edge (p, q, w) goes to row p as (q, w) and, unless p == q, to row q
// as (p, w), in the order added. `write` sorts each row by column keeping
// the order added among equal columns, sums the weights of equal columns
// left to right and writes the sums.
class MirroredRows {
 public:
  explicit MirroredRows(std::size_t n) : n_(n) {}
  void reserve(std::uint64_t edges) { edges_.reserve(static_cast<std::size_t>(edges)); }
  void add(std::uint64_t p, std::uint64_t q, double w) { edges_.push_back({p, q, w}); }
  // The number of entries the rows hold before merging (an upper bound of
  // the entries written).
  std::uint64_t entry_bound() const noexcept;
  // Writes n + 1 offsets, the columns and the sums; false on the range guard.
  bool write(IntpWriter& indptr, IntpWriter& indices, CsrDataBytes& data) const;
  // What write_into wrote: the entries after merging, and whether the data
  // are 64-bit integers (as CsrDataBytes would leave them).
  struct Written {
    std::size_t entries;
    bool int64;
  };
  // The same as write, into memory of n + 1 and entry_bound() 8-byte
  // entries sized by the caller, which the entries also pass through on
  // their way to their rows (no range guard can fail: every value fits 32
  // bits). None, with nothing written, when a position does not fit 32 bits.
  std::optional<Written> write_into(unsigned char* indptr, unsigned char* indices, unsigned char* data) const;

 private:
  struct Edge {
    std::uint64_t p;
    std::uint64_t q;
    double w;
  };
  std::size_t n_;
  std::vector<Edge> edges_;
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
