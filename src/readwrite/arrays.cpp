#include "readwrite/arrays.hpp"

#include <cmath>

namespace vko_readwrite::arrays {

namespace {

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
  // 2^63 as a double: the first value past the signed range.
  constexpr double kTop = 9223372036854775808.0;
  if (ints_) {
    if (std::isfinite(v) && v == std::trunc(v) && v >= -kTop && v < kTop) {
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

std::uint64_t MirroredRows::entry_bound() const noexcept {
  std::uint64_t m = 0;
  for (const Edge& e : edges_) m += e.p == e.q ? 1 : 2;
  return m;
}

bool MirroredRows::write(IntpWriter& indptr, IntpWriter& indices, CsrDataBytes& data) const {
  // Bucket by row, keeping the order added (a counting sort), then sort each
  // bucket by column, stably.
  std::vector<std::uint64_t> start(n_ + 1, 0);
  for (const Edge& e : edges_) {
    ++start[e.p + 1];
    if (e.p != e.q) ++start[e.q + 1];
  }
  for (std::size_t i = 0; i < n_; ++i) start[i + 1] += start[i];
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

}  // namespace vko_readwrite::arrays
