// EdgeAttrColumn: the undirected store's edge attribute maps, in their
// compact or full form.
#include <algorithm>
#include <cstring>

#include "classes/graph.hpp"
#include "classes/mapped_block.hpp"

namespace vko_classes {

using vko_runtime::AttrMap;
using vko_runtime::AttrMapRef;
using vko_runtime::RoveVazir;

constinit const AttrMap EdgeAttrColumn::kNone{};

namespace {

bool scalar(const RoveVazir& value) noexcept { return value.is_bool() || value.is_int() || value.is_float(); }

}  // namespace

EdgeAttrColumn::Cell EdgeAttrColumn::cell_of(const RoveVazir& value) noexcept {
  Cell cell{kEmpty, {}};
  if (const bool* b = value.if_bool()) {
    cell.kind = kBool;
    cell.bits[0] = *b ? 1 : 0;
  } else if (const std::int64_t* i = value.if_int()) {
    cell.kind = kInt;
    std::memcpy(cell.bits, i, sizeof *i);
  } else if (const double* f = value.if_float()) {
    cell.kind = kFloat;
    std::memcpy(cell.bits, f, sizeof *f);
  }
  return cell;
}

RoveVazir EdgeAttrColumn::value_of(const Cell& cell) noexcept {
  switch (cell.kind) {
    case kInt: {
      std::int64_t i;
      std::memcpy(&i, cell.bits, sizeof i);
      return RoveVazir(i);
    }
    case kFloat: {
      double f;
      std::memcpy(&f, cell.bits, sizeof f);
      return RoveVazir(f);
    }
    default:
      return RoveVazir(cell.bits[0] != 0);
  }
}

bool EdgeAttrColumn::fits(const AttrMap& attrs) const noexcept {
  if (attrs.empty()) return true;
  if (attrs.size() != 1 || !scalar(attrs.begin()->second)) return false;
  return cells_.empty() || std::string_view(attrs.begin()->first) == name_;
}

void EdgeAttrColumn::name_as(std::string_view name) {
  if (name != name_) name_.assign(name);
}

AttrMapRef EdgeAttrColumn::at(std::size_t pos) const {
  if (full_) return AttrMapRef(pos < maps_.size() ? &maps_[pos] : &kNone);
  if (pos >= cells_.size() || cells_[pos].kind == kEmpty) return AttrMapRef(&kNone);
  return AttrMapRef(name_, value_of(cells_[pos]));
}

const RoveVazir* EdgeAttrColumn::find(std::size_t pos, std::string_view name, RoveVazir& scratch) const noexcept {
  if (full_) {
    if (pos >= maps_.size()) return nullptr;
    auto it = maps_[pos].find(name);
    return it == maps_[pos].end() ? nullptr : &it->second;
  }
  if (pos >= cells_.size() || cells_[pos].kind == kEmpty || name != name_) return nullptr;
  scratch = value_of(cells_[pos]);
  return &scratch;
}

void EdgeAttrColumn::to_full(std::size_t room) {
  std::vector<AttrMap> maps;
  maps.reserve(std::max(room, cells_.capacity()));
  for (const Cell& cell : cells_) {
    AttrMap& map = maps.emplace_back();
    if (cell.kind != kEmpty) map.try_emplace(name_, value_of(cell));
  }
  // Nothing below throws.
  maps_.swap(maps);
  std::vector<Cell>().swap(cells_);
  name_.clear();
  full_ = true;
}

EdgeAttrColumn::Cell& EdgeAttrColumn::cell_mut(std::size_t pos) {
  if (pos >= cells_.size()) {
    if (pos >= cells_.capacity()) cells_.reserve(std::max(pos + 1, 2 * cells_.capacity()));
    // Most writes append the next cell: one step, not a fill.
    if (pos == cells_.size())
      cells_.push_back(Cell{kEmpty, {}});
    else
      cells_.resize(pos + 1, Cell{kEmpty, {}});
  }
  return cells_[pos];
}

AttrMap& EdgeAttrColumn::map_mut(std::size_t pos) {
  if (pos >= maps_.size()) {
    if (pos >= maps_.capacity()) maps_.reserve(std::max(pos + 1, 2 * maps_.capacity()));
    maps_.resize(pos + 1);
  }
  return maps_[pos];
}

void EdgeAttrColumn::assign(std::size_t pos, AttrMap&& attrs) {
  if (!full_ && !fits(attrs)) to_full(pos + 1);
  if (full_) {
    if (pos < maps_.size()) {
      const bool emptied = attrs.empty();
      maps_[pos] = std::move(attrs);
      if (emptied && pos + 1 == maps_.size()) trim();
    } else if (!attrs.empty()) {
      if (pos == maps_.size() && pos < maps_.capacity())
        maps_.push_back(std::move(attrs));
      else
        map_mut(pos) = std::move(attrs);
    }
    return;
  }
  if (attrs.empty()) {
    // The last cell never stays empty: a column left without a value holds
    // no position and takes any name again.
    if (pos < cells_.size()) {
      cells_[pos].kind = kEmpty;
      if (pos + 1 == cells_.size()) trim();
    }
    return;
  }
  const auto& [name, value] = *attrs.begin();
  if (cells_.empty()) name_as(name);  // else fits() found it the same
  cell_mut(pos) = cell_of(value);
  attrs.clear();  // taken: released while it is still in the cache
}

void EdgeAttrColumn::assign_copy(std::size_t pos, const EdgeAttrColumn& src, std::size_t from) {
  const bool named = !cells_.empty();
  if (src.full_ || full_ || src.empty_at(from) || (named && name_ != src.name_)) {
    assign(pos, AttrMap(*src.at(from)));
    return;
  }
  // A compact map into a compact column under the same name: the cell alone.
  if (!named) name_as(src.name_);
  cell_mut(pos) = src.cells_[from];
}

bool EdgeAttrColumn::merge(std::size_t pos, AttrMap&& given) {
  if (given.empty()) return false;
  if (!full_ && fits(given)) {
    const Cell fresh = cell_of(given.begin()->second);
    if (empty_at(pos)) {
      assign(pos, std::move(given));
      return true;
    }
    Cell& cell = cells_[pos];
    const bool changed = !vko_runtime::attr_values_identical(value_of(cell), given.begin()->second);
    cell = fresh;
    given.clear();
    return changed;
  }
  if (!full_) to_full(pos + 1);
  return merge_attrs(map_mut(pos), std::move(given));
}

void EdgeAttrColumn::overwrite(std::size_t pos, AttrMap&& given) {
  if (given.empty()) return;
  if (!full_ && fits(given)) {
    assign(pos, std::move(given));
    return;
  }
  if (!full_) to_full(pos + 1);
  AttrMap& map = map_mut(pos);
  for (auto& [k, v] : given) map.insert_or_assign(k, std::move(v));
}

std::uint64_t EdgeAttrColumn::fill_defaults(std::size_t count, const AttrMap& defaults) {
  if (defaults.empty() || count == 0) return 0;
  std::uint64_t added = 0;
  if (!full_ && fits(defaults)) {
    name_as(defaults.begin()->first);
    // Room first: no cell is made edge by edge.
    if (count > cells_.capacity()) cells_.reserve(count);
    if (count > cells_.size()) cells_.resize(count, Cell{kEmpty, {}});
    const Cell fresh = cell_of(defaults.begin()->second);
    for (std::size_t i = 0; i < count; ++i) {
      if (cells_[i].kind != kEmpty) continue;
      cells_[i] = fresh;
      ++added;
    }
    return added;
  }
  if (!full_) to_full(count);
  grow_handing_back(maps_, count);
  for (std::size_t i = 0; i < count; ++i) added += vko_classes::fill_defaults(map_mut(i), defaults);
  return added;
}

void EdgeAttrColumn::reserve(std::size_t edges, bool attributed) {
  if (!attributed) return;
  if (full_)
    grow_handing_back(maps_, edges);
  else
    grow_handing_back(cells_, edges);
}

void EdgeAttrColumn::reserve(std::size_t edges, const AttrMap& next) {
  if (next.empty()) return;
  if (!full_) {
    if (!fits(next))
      to_full(edges);
    else if (cells_.empty())
      name_as(next.begin()->first);  // so that writing `next` allocates no name
  }
  reserve(edges, true);
}

bool EdgeAttrColumn::keeps_compact(std::string_view name, const RoveVazir& value) const noexcept {
  return !full_ && scalar(value) && (cells_.empty() || name == name_);
}

void EdgeAttrColumn::reserve_value(std::size_t edges, std::string_view name) {
  if (cells_.empty()) name_as(name);  // so that writing the value allocates no name
  grow_handing_back(cells_, edges);
}

void EdgeAttrColumn::assign_value(std::size_t pos, const RoveVazir& value) { cell_mut(pos) = cell_of(value); }

bool EdgeAttrColumn::merge_value(std::size_t pos, const RoveVazir& value) {
  if (empty_at(pos)) {
    assign_value(pos, value);
    return true;
  }
  Cell& cell = cells_[pos];
  const bool changed = !vko_runtime::attr_values_identical(value_of(cell), value);
  cell = cell_of(value);
  return changed;
}

void EdgeAttrColumn::move_last(std::size_t last, std::size_t pos) noexcept {
  if (full_) {
    if (last < maps_.size()) {
      if (pos != last) maps_[pos] = std::move(maps_[last]);
      maps_.pop_back();
    } else if (pos < maps_.size()) {
      maps_[pos].clear();
    }
  } else {
    if (last < cells_.size()) {
      cells_[pos] = cells_[last];
      cells_.pop_back();
    } else if (pos < cells_.size()) {
      cells_[pos].kind = kEmpty;
    }
  }
  trim();
}

void EdgeAttrColumn::move_down(std::size_t from, std::size_t to) noexcept {
  if (from == to) return;
  if (full_) {
    if (from < maps_.size())
      maps_[to] = std::move(maps_[from]);
    else if (to < maps_.size())
      maps_[to].clear();  // past the column: an empty map
  } else {
    if (from < cells_.size())
      cells_[to] = cells_[from];
    else if (to < cells_.size())
      cells_[to].kind = kEmpty;
  }
}

namespace {

template <class Vec>
void cut_to(Vec& v, std::size_t count) noexcept {
  if (count < v.size()) v.erase(v.begin() + static_cast<std::ptrdiff_t>(count), v.end());
}

template <class Vec>
void shrink_when_sparse(Vec& v) noexcept {
  if (v.size() < v.capacity() / 4) {
    try {
      v.shrink_to_fit();
    } catch (...) {  // keeps the room it has
    }
  }
}

}  // namespace

void EdgeAttrColumn::truncate(std::size_t count) noexcept {
  if (full_)
    cut_to(maps_, count);
  else
    cut_to(cells_, count);
  trim();
  if (full_)
    shrink_when_sparse(maps_);
  else
    shrink_when_sparse(cells_);
}

void EdgeAttrColumn::clear() noexcept {
  maps_.clear();
  cells_.clear();
  trim();
}

bool EdgeAttrColumn::any() const noexcept {
  if (full_) return std::any_of(maps_.begin(), maps_.end(), [](const AttrMap& m) { return !m.empty(); });
  return std::any_of(cells_.begin(), cells_.end(), [](const Cell& c) { return c.kind != kEmpty; });
}

void EdgeAttrColumn::trim() noexcept {
  if (full_) {
    while (!maps_.empty() && maps_.back().empty()) maps_.pop_back();
    if (!maps_.empty()) return;
  } else {
    while (!cells_.empty() && cells_.back().kind == kEmpty) cells_.pop_back();
    if (!cells_.empty()) return;
  }
  // No position left: the next maps choose the form again.
  if (full_) std::vector<AttrMap>().swap(maps_);
  full_ = false;
  name_.clear();
}

}  // namespace vko_classes
