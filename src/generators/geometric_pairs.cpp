// The geometric pair search (see geometric_pairs.hpp).
#include "generators/geometric_pairs.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

namespace vko_generators {

namespace {

using PointPairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// The distance test of two points: the coordinates' differences summed (or
// maximised, p = inf) left to right against the radius' power, computed once.
class DistanceTest {
 public:
  DistanceTest(std::size_t d, double radius, double p) : d_(d), radius_(radius), p_(p) {
    if (std::isinf(p) && p > 0) {
      kind_ = Kind::max;
      bound_ = radius;
    } else if (p == 2.0) {
      kind_ = Kind::squares;
      bound_ = radius * radius;
    } else {
      kind_ = Kind::powers;
      bound_ = std::pow(radius, p);
    }
  }
  // Whether the power the sums are compared with overflowed for a positive
  // finite radius (every sum would pass).
  bool bound_overflows() const { return kind_ != Kind::max && std::isfinite(radius_) && radius_ > 0 && std::isinf(bound_); }

  bool operator()(const double* a, const double* b) const {
    double s = 0.0;
    switch (kind_) {
      case Kind::max:
        for (std::size_t k = 0; k < d_; ++k) s = std::max(s, std::fabs(a[k] - b[k]));
        break;
      case Kind::squares:
        for (std::size_t k = 0; k < d_; ++k) {
          const double x = a[k] - b[k];
          s += x * x;
        }
        break;
      case Kind::powers:
        for (std::size_t k = 0; k < d_; ++k) s += std::pow(std::fabs(a[k] - b[k]), p_);
        break;
    }
    return s <= bound_;
  }

 private:
  enum class Kind { max, squares, powers };
  std::size_t d_;
  double radius_, p_, bound_ = 0.0;
  Kind kind_ = Kind::powers;
};

PointPairs pairs_by_scan(std::span<const double> coords, std::size_t d, const DistanceTest& near) {
  PointPairs out;
  const std::size_t n = coords.size() / d;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j)
      if (near(&coords[i * d], &coords[j * d])) out.emplace_back(i, j);
  return out;
}

// floor(x) as a signed 64-bit integer, saturated at its ends.
std::int64_t floor_saturated(double x) {
  const double f = std::floor(x);
  if (!(f > -9223372036854775808.0)) return std::numeric_limits<std::int64_t>::min();
  if (f >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(f);
}

// Cells of side r keyed by their coordinate vectors: an open-addressing
// table of cell numbers (a cell is numbered by its first point), which reads
// each cell's coordinates where they lie.
class CellTable {
 public:
  CellTable(std::size_t d, std::size_t expected) : d_(d) {
    std::size_t size = 16;
    while (size < 2 * expected) size *= 2;
    slots_.assign(size, kEmpty);
    mask_ = size - 1;
  }
  // The number of the cell `at` (d coordinates), `fresh` when it has none.
  std::uint32_t find_or_add(const std::int64_t* at, std::uint32_t fresh) {
    std::size_t s = hash(at) & mask_;
    for (; slots_[s] != kEmpty; s = (s + 1) & mask_)
      if (same(cells_[slots_[s]], at)) return slots_[s];
    slots_[s] = fresh;
    cells_.push_back(at);
    return fresh;
  }
  // The number of the cell `at`, or kEmpty.
  std::uint32_t find(const std::int64_t* at) const {
    for (std::size_t s = hash(at) & mask_; slots_[s] != kEmpty; s = (s + 1) & mask_)
      if (same(cells_[slots_[s]], at)) return slots_[s];
    return kEmpty;
  }
  std::size_t size() const { return cells_.size(); }
  const std::int64_t* cell(std::uint32_t g) const { return cells_[g]; }

  static constexpr std::uint32_t kEmpty = UINT32_MAX;

 private:
  std::size_t hash(const std::int64_t* at) const {
    std::uint64_t h = 0x9e3779b97f4a7c15ull;
    for (std::size_t i = 0; i < d_; ++i) {
      h = (h ^ static_cast<std::uint64_t>(at[i])) * 0xff51afd7ed558ccdull;
      h ^= h >> 29;
    }
    return static_cast<std::size_t>(h ^ (h >> 32));
  }
  bool same(const std::int64_t* a, const std::int64_t* b) const {
    for (std::size_t i = 0; i < d_; ++i)
      if (a[i] != b[i]) return false;
    return true;
  }

  std::size_t d_, mask_ = 0;
  std::vector<std::uint32_t> slots_;
  std::vector<const std::int64_t*> cells_;  // by cell number
};

// The point indices of each cell, in increasing index order, one run per
// cell number (cell numbers in order of first appearance).
struct CellMembers {
  std::vector<std::uint32_t> start;  // cell g's run is [start[g], start[g + 1])
  std::vector<std::uint32_t> points;

  std::span<const std::uint32_t> of(std::uint32_t g) const {
    return {points.data() + start[g], points.data() + start[g + 1]};
  }
};

// Up to this many dimensions, each cell keeps the occupied cells of the 3^d
// block around it, found once for all its points (a point's range is that
// block unless floating-point error widens it).
constexpr std::size_t kBlockDims = 4;

PointPairs grid_pairs(std::span<const double> coords, std::size_t d, double r, const DistanceTest& near) {
  const std::size_t n = coords.size() / d;
  std::vector<std::int64_t> cell(n * d);
  for (std::size_t x = 0; x < n * d; ++x) cell[x] = floor_saturated(coords[x] / r);
  CellTable cells(d, n);
  std::vector<std::uint32_t> cell_of(n);
  std::vector<std::uint32_t> sizes;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t g = cells.find_or_add(&cell[i * d], static_cast<std::uint32_t>(sizes.size()));
    if (g == sizes.size()) sizes.push_back(0);
    ++sizes[g];
    cell_of[i] = g;
  }
  CellMembers members;
  members.start.assign(sizes.size() + 1, 0);
  for (std::size_t g = 0; g < sizes.size(); ++g) members.start[g + 1] = members.start[g] + sizes[g];
  members.points.resize(n);
  {
    std::vector<std::uint32_t> next(members.start.begin(), members.start.end() - 1);
    for (std::size_t i = 0; i < n; ++i) members.points[next[cell_of[i]]++] = static_cast<std::uint32_t>(i);
  }

  // The occupied cells of the range [lo, hi] in lexicographic order, the
  // last coordinate fastest.
  std::vector<std::int64_t> lo(d), hi(d), c(d);
  const auto walk_range = [&](auto&& visit) {
    c = lo;
    for (;;) {
      const std::uint32_t g = cells.find(c.data());
      if (g != CellTable::kEmpty) visit(g);
      std::size_t k = d;
      while (k-- > 0) {
        if (c[k] < hi[k]) {
          ++c[k];
          break;
        }
        c[k] = lo[k];
      }
      if (k == static_cast<std::size_t>(-1)) break;
    }
  };
  // The occupied cells of the block around cell g, walked for the first
  // point of g whose range is that block and kept for the others.
  std::vector<std::uint32_t> block_start;
  std::vector<std::uint32_t> block_cells;
  std::vector<std::uint32_t> block_of(d <= kBlockDims ? cells.size() : 0, CellTable::kEmpty);
  const auto block = [&](std::uint32_t g) -> std::span<const std::uint32_t> {
    if (block_of[g] == CellTable::kEmpty) {
      block_of[g] = static_cast<std::uint32_t>(block_start.size());
      block_start.push_back(static_cast<std::uint32_t>(block_cells.size()));
      walk_range([&](std::uint32_t h) { block_cells.push_back(h); });
      block_start.push_back(static_cast<std::uint32_t>(block_cells.size()));
    }
    const std::uint32_t b = block_of[g];
    return {block_cells.data() + block_start[b], block_cells.data() + block_start[b + 1]};
  };

  const auto step = [](std::int64_t from, std::int64_t to) {  // to - from, without overflow
    return static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from);
  };
  // Each point's accepted partners are sorted on their own: the pairs come
  // out in lexicographic order without sorting them all.
  PointPairs out;
  std::vector<std::uint32_t> found;
  for (std::size_t i = 0; i < n; ++i) {
    const double* xi = &coords[i * d];
    found.clear();
    // The candidates j > i of one cell of the range.
    const auto test = [&](std::uint32_t group) {
      for (std::uint32_t j : members.of(group))
        if (j > i && near(xi, &coords[static_cast<std::size_t>(j) * d])) found.push_back(j);
    };
    // The range's cell count, counted only up to the number of occupied
    // cells: past it, walking the occupied cells is the shorter way to the
    // same candidates.
    double span_cells = 1.0;
    bool usual = d <= kBlockDims;  // the range is the block around i's cell
    const std::int64_t* own = &cell[i * d];
    for (std::size_t k = 0; k < d; ++k) {
      lo[k] = floor_saturated((xi[k] - r) / r);
      hi[k] = floor_saturated((xi[k] + r) / r);
      span_cells *= static_cast<double>(hi[k]) - static_cast<double>(lo[k]) + 1.0;
      usual = usual && step(lo[k], own[k]) == 1 && step(own[k], hi[k]) == 1;
    }
    if (usual) {
      // lo and hi are the block around i's cell.
      for (std::uint32_t g : block(cell_of[i])) test(g);
    } else if (span_cells > static_cast<double>(cells.size())) {
      for (std::uint32_t g = 0; g < cells.size(); ++g) {
        const std::int64_t* at = cells.cell(g);
        bool inside = true;
        for (std::size_t k = 0; k < d && inside; ++k) inside = lo[k] <= at[k] && at[k] <= hi[k];
        if (inside) test(g);
      }
    } else {
      walk_range(test);
    }
    std::sort(found.begin(), found.end());
    for (std::uint32_t j : found) out.emplace_back(static_cast<std::uint32_t>(i), j);
  }
  return out;
}

}  // namespace

std::optional<PointPairs> geometric_pairs(std::span<const double> coords, std::size_t d, double radius, double p) {
  const DistanceTest near(d, radius, p);
  if (near.bound_overflows()) return std::nullopt;
  const std::size_t n = d == 0 ? 0 : coords.size() / d;
  if (n >= 2 && std::isfinite(radius) && radius > 0 && p >= 1) return grid_pairs(coords, d, radius, near);
  if (n < 2) return PointPairs{};
  return pairs_by_scan(coords, d, near);
}

}  // namespace vko_generators
