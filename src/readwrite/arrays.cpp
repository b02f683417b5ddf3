#include "readwrite/arrays.hpp"

#include <bit>
#include <climits>
#include <cmath>
#include <utility>

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include "runtime/worker_threads.hpp"

namespace vko_readwrite::arrays {

namespace {

// Whether a weight or sum is kept as a 64-bit integer: finite, whole and
// within [-2^63, 2^63).
bool fits_int64(double v) noexcept {
  constexpr double kTop = 9223372036854775808.0;  // 2^63
  return std::isfinite(v) && v == std::trunc(v) && v >= -kTop && v < kTop;
}

// Sorts a short run by straight insertion, a longer one by a stable merge
// sort: either way entries of equal key keep their order.
template <class T, class Less>
void stable_sort_run(T* first, T* last, Less less) {
  const auto n = last - first;
  if (n < 2) return;
  if (n > 20) {
    std::stable_sort(first, last, less);
    return;
  }
  for (T* i = first + 1; i != last; ++i) {
    T v = *i;
    T* j = i;
    for (; j != first && less(v, *(j - 1)); --j) *j = *(j - 1);
    *j = v;
  }
}

std::uint64_t entry_count(const vko_classes::FlatRows& rows) {
  std::uint64_t m = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) m += rows[i].size();
  return m;
}

bool write_rows(const vko_classes::FlatRows& rows, std::size_t n, IntpWriter& indptr, IntpWriter& indices) {
  std::vector<std::uint32_t> row;
  std::uint64_t count = 0;
  if (!indptr.push(0)) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (i < rows.size()) {
      const auto r = rows[i];
      row.assign(r.begin(), r.end());
      // The entries of a row are distinct: any sort gives the same row.
      stable_sort_run(row.data(), row.data() + row.size(), std::less<>());
      for (const std::uint32_t c : row)
        if (!indices.push(c)) return false;
      count += row.size();
    }
    if (!indptr.push(count)) return false;
  }
  return true;
}

}  // namespace

std::optional<double> store_weight(const vko_runtime::AttrMap* attrs, std::string_view name, double dflt) {
  if (!attrs || attrs->empty()) return dflt;
  const auto it = attrs->find(name);
  return store_weight(it == attrs->end() ? nullptr : &it->second, dflt);
}

std::optional<double> store_weight(const vko_runtime::RoveVazir* value, double dflt) {
  if (!value) return dflt;
  const auto x = value->as_f64();
  if (!x || !std::isfinite(*x)) return std::nullopt;
  return *x;
}

double lenient_store_weight(const vko_runtime::AttrMap* attrs, std::optional<std::string_view> name, double dflt) {
  if (!name || !attrs || attrs->empty()) return dflt;
  const auto it = attrs->find(*name);
  if (it == attrs->end()) return dflt;
  return it->second.as_f64().value_or(dflt);
}

void CsrDataBytes::push(double v) noexcept {
  if (ints_) {
    if (fits_int64(v)) {
      const auto x = static_cast<std::int64_t>(v);
      std::memcpy(at_ + 8 * count_, &x, 8);
      ++count_;
      return;
    }
    // Once for good: the integers so far become floats in place.
    for (std::size_t k = 0; k < count_; ++k) {
      std::int64_t x;
      std::memcpy(&x, at_ + 8 * k, 8);
      const auto f = static_cast<double>(x);
      std::memcpy(at_ + 8 * k, &f, 8);
    }
    ints_ = false;
  }
  std::memcpy(at_ + 8 * count_, &v, 8);
  ++count_;
}

std::uint64_t csr_entry_count(const vko_classes::Graph& g) { return entry_count(g.adjacency()); }
std::uint64_t csr_entry_count(const vko_classes::digraph::DiGraph& g) { return entry_count(g.succ_rows()); }

bool write_sorted_rows(const vko_classes::Graph& g, IntpWriter& indptr, IntpWriter& indices) {
  return write_rows(g.adjacency(), g.node_count(), indptr, indices);
}

bool write_sorted_rows(const vko_classes::digraph::DiGraph& g, IntpWriter& indptr, IntpWriter& indices) {
  return write_rows(g.succ_rows(), g.node_count(), indptr, indices);
}

std::uint64_t MirroredRows::entry_bound() const noexcept { return entries_; }

std::vector<std::uint64_t> MirroredRows::row_starts() const {
  std::vector<std::uint64_t> start(start_);
  for (std::size_t i = 0; i < n_; ++i) start[i + 1] += start[i];
  return start;
}

bool MirroredRows::write(IntpWriter& indptr, IntpWriter& indices, CsrDataBytes& data) const {
  if (refused_) return false;
  // Bucket by row, keeping the order added (a counting sort), then sort each
  // bucket by column, stably.
  const std::vector<std::uint64_t> start = row_starts();
  std::vector<ColumnWeight> cells(static_cast<std::size_t>(start[n_]));
  {
    std::vector<std::uint64_t> at(start.begin(), start.end() - 1);
    for (const Edge& e : edges_) {
      cells[at[e.p]++] = {e.q, e.w};
      if (e.p != e.q) cells[at[e.q]++] = {e.p, e.w};
    }
  }
  if (!indptr.push(0)) return false;
  std::uint64_t count = 0;
  for (std::size_t i = 0; i < n_; ++i) {
    ColumnWeight* first = cells.data() + start[i];
    ColumnWeight* last = cells.data() + start[i + 1];
    stable_sort_run(first, last, [](const ColumnWeight& a, const ColumnWeight& b) { return a.col < b.col; });
    for (ColumnWeight* c = first; c != last;) {
      double sum = c->w;
      const std::uint64_t col = c->col;
      for (++c; c != last && c->col == col; ++c) sum = sum + c->w;
      if (!indices.push(col)) return false;
      data.push(sum);
      ++count;
    }
    if (!indptr.push(count)) return false;
  }
  return true;
}

std::optional<MirroredRows::Written> MirroredRows::write_into(unsigned char* indptr, unsigned char* indices,
                                                             unsigned char* data) const {
  if (refused_) return std::nullopt;
  RowBlocks blocks(row_starts(), indices, data);
  for (const Edge& e : edges_) {
    blocks.put(e.p, e.q, e.w);
    if (e.p != e.q) blocks.put(e.q, e.p, e.w);
  }
  return blocks.finish(indptr);
}

RowBlocks::RowBlocks(std::vector<std::uint64_t> start, unsigned char* indices, unsigned char* data)
    : start_(std::move(start)), indices_(indices), data_(data), n_(start_.size() - 1) {
  // A column is kept in the low 32 bits of its word.
  if (n_ > (std::uint64_t{1} << 32)) fits_ = false;
  while ((n_ >> shift_) > 512) ++shift_;
  blocks_ = (n_ >> shift_) + 1;
  low_ = (std::uint64_t{1} << shift_) - 1;
  next_.resize(2 * (blocks_ + 1));
  for (std::size_t b = 0; b <= blocks_; ++b) {
    next_[b] = start_[std::min<std::uint64_t>(n_, std::uint64_t{b} << shift_)];
    if (b > 0) next_[blocks_ + b] = next_[b];
  }
}

namespace {

// One entry of a block on its way through the column passes.
struct BlockEntry {
  std::uint64_t word;  // row within the block << 32 | column
  double w;
};

// Sorts a block's entries by column, stably, in passes of `digit` bits over
// the low `bits` bits of the word; `spare` is as long as `entries` and the
// sorted entries end up in `entries`. Rows then filled from them in order
// come out sorted without a sort of their own.
void sort_by_column(std::vector<BlockEntry>& entries, std::vector<BlockEntry>& spare, unsigned bits, unsigned digit,
                    std::vector<std::size_t>& counts) {
  const std::size_t m = entries.size();
  const std::uint64_t mask = (std::uint64_t{1} << digit) - 1;
  for (unsigned lo = 0; lo < bits; lo += digit) {
    counts.assign(std::size_t{1} << digit, 0);
    for (const BlockEntry& e : entries) ++counts[(e.word >> lo) & mask];
    std::size_t at = 0;
    for (std::size_t& c : counts) at += std::exchange(c, at);
    for (std::size_t j = 0; j < m; ++j) {
      const BlockEntry e = entries[j];
      spare[counts[(e.word >> lo) & mask]++] = e;
    }
    entries.swap(spare);
  }
}

}  // namespace


namespace {

// A block's scratch, kept from block to block by whoever finishes them.
struct BlockScratch {
  std::vector<BlockEntry> entries, spare;
  std::vector<std::size_t> counts;
  std::vector<ColumnWeight> rows;
  std::vector<std::uint64_t> at;
};

// What finishing one block wrote: its sums, and the place among them of the
// first that is no 64-bit integer (SIZE_MAX: none).
struct BlockWritten {
  std::size_t entries = 0;
  std::size_t first_float = SIZE_MAX;
};

// Enough entries to share the placing and the blocks among threads.
constexpr std::uint64_t kShareFrom = std::uint64_t{1} << 16;

}  // namespace

void RowBlocks::put_pairs(const std::uint64_t* ends, const double* sums, std::size_t count) {
  if (count < kShareFrom || !vko_runtime::allocations_are_not_refused()) {
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint64_t p = ends[i] >> 32;
      const std::uint64_t q = ends[i] & 0xffffffffu;
      put(p, q, sums[i]);
      if (p != q) put(q, p, sums[i]);
    }
    return;
  }
  if (!fits_) return;
  // A fixed split, so that each block's entries come range after range,
  // in pair order as put would leave them.
  const std::size_t ranges = std::min<std::size_t>(64, count / (kShareFrom / 4));
  const auto range_start = [&](std::size_t r) { return count / ranges * r + std::min(r, count % ranges); };
  std::vector<std::uint64_t> place(ranges * blocks_, 0);
  std::vector<unsigned char> outside(ranges, 0);
  tbb::parallel_for(std::size_t{0}, ranges, [&](std::size_t r) {
    std::uint64_t* const counted = place.data() + r * blocks_;
    for (std::size_t i = range_start(r); i < range_start(r + 1); ++i) {
      const std::uint64_t p = ends[i] >> 32;
      const std::uint64_t q = ends[i] & 0xffffffffu;
      if (p >= n_ || q >= n_) {
        outside[r] = 1;
        return;
      }
      ++counted[p >> shift_];
      if (p != q) ++counted[q >> shift_];
    }
  });
  for (const unsigned char o : outside)
    if (o) {
      fits_ = false;
      return;
    }
  for (std::size_t b = 0; b < blocks_; ++b) {
    std::uint64_t at = next_[b];
    for (std::size_t r = 0; r < ranges; ++r) at += std::exchange(place[r * blocks_ + b], at);
    if (at > next_[blocks_ + 1 + b]) {
      fits_ = false;
      return;
    }
    next_[b] = at;
  }
  unsigned char* const indices = indices_;
  unsigned char* const data = data_;
  const std::uint64_t low = low_;
  const unsigned shift = shift_;
  tbb::parallel_for(std::size_t{0}, ranges, [&](std::size_t r) {
    std::uint64_t* const next = place.data() + r * blocks_;
    const auto file = [&](std::uint64_t row, std::uint64_t col, double w) {
      const std::uint64_t j = next[row >> shift]++;
      const std::uint64_t word = ((row & low) << 32) | col;
      std::memcpy(indices + 8 * j, &word, 8);
      std::memcpy(data + 8 * j, &w, 8);
    };
    for (std::size_t i = range_start(r); i < range_start(r + 1); ++i) {
      const std::uint64_t p = ends[i] >> 32;
      const std::uint64_t q = ends[i] & 0xffffffffu;
      file(p, q, sums[i]);
      if (p != q) file(q, p, sums[i]);
    }
  });
}

std::optional<RowBlocks::Written> RowBlocks::finish(unsigned char* indptr) {
  if (!fits_) return std::nullopt;
  for (std::size_t b = 0; b < blocks_; ++b)
    if (next_[b] != next_[blocks_ + 1 + b]) return std::nullopt;
  unsigned char* const indices = indices_;
  unsigned char* const data = data_;
  const std::vector<std::uint64_t>& start = start_;
  const unsigned shift = shift_;
  const std::size_t blocks = blocks_;
  const std::size_t n = n_;
  // Columns are below n: a block of many entries in rows of four or more on
  // average is sorted by column in a few counting passes (each over `digit`
  // bits of the column), its rows then filled in that order; other blocks
  // sort row by row. The passes need two more copies of the block, so a
  // block past a quarter million entries (a hub's row) sorts row by row too.
  const unsigned column_bits = n > 1 ? static_cast<unsigned>(std::bit_width(n - 1)) : 1;
  const unsigned passes = (column_bits + 10) / 11;
  const unsigned digit = (column_bits + passes - 1) / passes;
  const std::size_t by_columns_from = std::max<std::size_t>(256, (std::size_t{1} << digit) / 2);
  constexpr std::size_t by_columns_up_to = std::size_t{1} << 18;
  // Block b's sums written from `out` on (never past the block's own
  // entries, which are read first), its rows' ends in indptr as if the
  // sums before it ended at `out`; none when an entry lies outside its row.
  const auto finish_block = [&](std::size_t b, std::size_t out, BlockScratch& z) -> std::optional<BlockWritten> {
    const std::size_t r0 = std::min<std::uint64_t>(n, std::uint64_t{b} << shift);
    const std::size_t r1 = std::min<std::uint64_t>(n, std::uint64_t{b + 1} << shift);
    const std::uint64_t from = start[r0];
    const std::uint64_t to = start[r1];
    z.rows.resize(to - from);
    z.at.assign(start.begin() + static_cast<std::ptrdiff_t>(r0), start.begin() + static_cast<std::ptrdiff_t>(r1));
    const bool by_columns =
        to - from >= by_columns_from && to - from <= by_columns_up_to && to - from >= 4 * (r1 - r0);
    const auto file = [&](std::uint64_t word, double w) {
      const std::uint64_t r = r0 + (word >> 32);
      if (r >= r1 || z.at[r - r0] >= start[r + 1]) return false;
      z.rows[z.at[r - r0]++ - from] = {word & 0xffffffffu, w};
      return true;
    };
    if (by_columns) {
      z.entries.resize(to - from);
      z.spare.resize(to - from);
      for (std::uint64_t j = from; j < to; ++j) {
        std::memcpy(&z.entries[j - from].word, indices + 8 * j, 8);
        std::memcpy(&z.entries[j - from].w, data + 8 * j, 8);
      }
      sort_by_column(z.entries, z.spare, column_bits, digit, z.counts);
      for (const BlockEntry& e : z.entries)
        if (!file(e.word, e.w)) return std::nullopt;
    } else {
      for (std::uint64_t j = from; j < to; ++j) {
        std::uint64_t word;
        double w;
        std::memcpy(&word, indices + 8 * j, 8);
        std::memcpy(&w, data + 8 * j, 8);
        if (!file(word, w)) return std::nullopt;
      }
    }
    BlockWritten written;
    const std::size_t base = out;
    for (std::size_t r = r0; r < r1; ++r) {
      ColumnWeight* first = z.rows.data() + (start[r] - from);
      ColumnWeight* last = z.rows.data() + (start[r + 1] - from);
      if (!by_columns)
        stable_sort_run(first, last, [](const ColumnWeight& x, const ColumnWeight& y) { return x.col < y.col; });
      for (ColumnWeight* c = first; c != last;) {
        double sum = c->w;
        const auto col = static_cast<std::int64_t>(c->col);
        for (++c; c != last && static_cast<std::int64_t>(c->col) == col; ++c) sum = sum + c->w;
        if (written.first_float == SIZE_MAX && !fits_int64(sum)) written.first_float = out - base;
        std::memcpy(indices + 8 * out, &col, 8);
        std::memcpy(data + 8 * out, &sum, 8);
        ++out;
      }
      const auto offset = static_cast<std::int64_t>(out);
      std::memcpy(indptr + 8 * (r + 1), &offset, 8);
    }
    written.entries = out - base;
    return written;
  };
  std::size_t out = 0;
  std::size_t first_float = SIZE_MAX;  // the first sum that is no 64-bit integer
  const std::int64_t zero = 0;
  std::memcpy(indptr, &zero, 8);
  const bool shared = start[n] >= kShareFrom && blocks > 1 && vko_runtime::allocations_are_not_refused();
  if (!shared) {
    BlockScratch z;
    for (std::size_t b = 0; b < blocks; ++b) {
      const auto written = finish_block(b, out, z);
      if (!written) return std::nullopt;
      if (first_float == SIZE_MAX && written->first_float != SIZE_MAX) first_float = out + written->first_float;
      out += written->entries;
    }
  } else {
    // Each block written in its own place, then closed up towards the
    // front where blocks before it merged entries.
    std::vector<std::optional<BlockWritten>> done(blocks);
    tbb::enumerable_thread_specific<BlockScratch> scratch;
    tbb::parallel_for(std::size_t{0}, blocks, [&](std::size_t b) {
      const std::size_t r0 = std::min<std::uint64_t>(n, std::uint64_t{b} << shift);
      done[b] = finish_block(b, start[r0], scratch.local());
    });
    for (std::size_t b = 0; b < blocks; ++b) {
      if (!done[b]) return std::nullopt;
      const std::size_t r0 = std::min<std::uint64_t>(n, std::uint64_t{b} << shift);
      const std::size_t r1 = std::min<std::uint64_t>(n, std::uint64_t{b + 1} << shift);
      const std::uint64_t from = start[r0];
      const std::size_t entries = done[b]->entries;
      if (out != from) {
        std::memmove(indices + 8 * out, indices + 8 * from, 8 * entries);
        std::memmove(data + 8 * out, data + 8 * from, 8 * entries);
        const auto gap = static_cast<std::int64_t>(from - out);
        for (std::size_t r = r0; r < r1; ++r) {
          std::int64_t offset;
          std::memcpy(&offset, indptr + 8 * (r + 1), 8);
          offset -= gap;
          std::memcpy(indptr + 8 * (r + 1), &offset, 8);
        }
      }
      if (first_float == SIZE_MAX && done[b]->first_float != SIZE_MAX) first_float = out + done[b]->first_float;
      out += entries;
    }
  }
  // The sums held as integers before the first that is none: every sum
  // (int64 data), or those before it, rounded through an integer (a -0.0
  // becomes 0.0) as CsrDataBytes turns them into floats.
  const std::size_t ints = std::min(first_float, out);
  const bool all_ints = first_float == SIZE_MAX;
  const auto round_through_ints = [&](std::size_t lo, std::size_t hi) {
    for (std::size_t k = lo; k < hi; ++k) {
      double w;
      std::memcpy(&w, data + 8 * k, 8);
      const auto x = static_cast<std::int64_t>(w);
      if (all_ints) {
        std::memcpy(data + 8 * k, &x, 8);
      } else {
        const auto f = static_cast<double>(x);
        std::memcpy(data + 8 * k, &f, 8);
      }
    }
  };
  if (shared && ints >= kShareFrom)
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, ints, kShareFrom / 4),
                      [&](const tbb::blocked_range<std::size_t>& r) { round_through_ints(r.begin(), r.end()); });
  else
    round_through_ints(0, ints);
  return Written{out, all_ints && out > 0};
}

}  // namespace vko_readwrite::arrays
