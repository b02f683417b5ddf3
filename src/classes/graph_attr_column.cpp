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

// Stores one attribute map per position in one of two forms. The compact form keeps a small cell
// holding at most one bool, int or float, with an optional string in a parallel vector, and both
// attribute names are held once for the whole column. The full form keeps a real map per position.
// Map writes test fits() first, settle the names, then grow and fill the cell; a map that does not
// fit makes to_full() rebuild the column. Positions past the stored end read as empty, and trim()
// brings a column without positions back to a nameless compact form.
constinit const AttrMap EdgeAttrColumn::kNone{};

namespace {

bool scalar(const RoveVazir& value) noexcept { return value.is_bool() || value.is_int() || value.is_float(); }

}  // namespace

// Packs a scalar into raw bytes, a bool in the first byte and an int or float by its exact bit
// pattern. A value of another type gives a kEmpty cell, so callers test scalar() beforehand.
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

// Reverses cell_of(), ignoring the text bit. A cell without a scalar lands in the default case and
// reads as a bool, so callers must check kScalarBits before relying on the result.
RoveVazir EdgeAttrColumn::value_of(const Cell& cell) noexcept {
  switch (cell.kind & kScalarBits) {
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

// Sorts a map's entries into at most one scalar and one string, whatever their order. {w: 1, s:
// "a"} fits, while {w: 1, h: 2} fails at the second scalar. The result points into `attrs`, which
// must outlive it unmodified.
EdgeAttrColumn::Split EdgeAttrColumn::split(const AttrMap& attrs) noexcept {
  Split parts;
  if (attrs.size() > 2) {
    parts.fitting = false;
    return parts;
  }
  for (const auto& entry : attrs) {
    if (scalar(entry.second) && !parts.scalar) {
      parts.scalar = &entry;
    } else if (entry.second.is_string() && !parts.text) {
      parts.text = &entry;
    } else {
      parts.fitting = false;
      return parts;
    }
  }
  return parts;
}

// Tells whether the map can be written without leaving the compact form. An empty map does in
// either form, because it needs no name.
bool EdgeAttrColumn::fits(const AttrMap& attrs) const noexcept {
  if (attrs.empty()) return true;
  const Split parts = split(attrs);
  if (!parts.fitting) return false;
  // A column without positions takes its names from the map, the scalar's
  // first: a string alone names nothing.
  if (cells_.empty()) return parts.scalar != nullptr;
  if (parts.scalar && std::string_view(parts.scalar->first) != name_) return false;
  if (!parts.text) return true;
  const std::string_view text(parts.text->first);
  // Without a text name yet, the column accepts a string under a new name, but not under the
  // scalar's name, since one name cannot mean both parts of a cell.
  return texted_ ? text == text_name_ : text != name_;
}

void EdgeAttrColumn::name_as(std::string_view name) {
  if (name != name_) name_.assign(name);
}

void EdgeAttrColumn::take_names_of(const EdgeAttrColumn& src) {
  // Copied before name_as() changes anything, so a failed allocation leaves the old names in
  // place.
  std::string text_name = src.text_name_;
  name_as(src.name_);
  text_name_.swap(text_name);
  texted_ = src.texted_;
  if (!texted_) texts_.clear();
}

void EdgeAttrColumn::name_for(const Split& parts) {
  if (cells_.empty()) {
    std::string text_name = parts.text ? parts.text->first : std::string();
    name_as(parts.scalar->first);
    text_name_.swap(text_name);
    texted_ = parts.text != nullptr;
    return;
  }
  if (!parts.text || texted_) return;
  std::vector<std::string> texts(cells_.size());
  // Gives the strings the same room as the cells, so that appending into space already made for
  // cells does not reallocate the strings.
  texts.reserve(cells_.capacity());
  text_name_.assign(parts.text->first);
  texts_.swap(texts);
  texted_ = true;
}

// Refers to a stored map in the full form, or to kNone for an empty position. In the compact form
// the entries are rebuilt from the shared names and the cell, so changes to the result do not
// reach the column.
AttrMapRef EdgeAttrColumn::at(std::size_t pos) const {
  if (full_) return AttrMapRef(pos < maps_.size() ? &maps_[pos] : &kNone);
  if (pos >= cells_.size() || cells_[pos].kind == kEmpty) return AttrMapRef(&kNone);
  const Cell& cell = cells_[pos];
  if ((cell.kind & kText) == 0) return AttrMapRef(name_, value_of(cell));
  if ((cell.kind & kScalarBits) == 0) return AttrMapRef(text_name_, RoveVazir(texts_[pos]));
  AttrMap both;
  both.reserve(2);
  both.insert_or_assign(name_, value_of(cell));
  both.insert_or_assign(text_name_, RoveVazir(texts_[pos]));
  return AttrMapRef(std::move(both));
}

// Returns a pointer into the stored map in the full form, but to `scratch` in the compact one.
// There the result lasts only until the caller reuses or destroys `scratch`.
const RoveVazir* EdgeAttrColumn::find(std::size_t pos, std::string_view name, RoveVazir& scratch) const {
  if (full_) {
    if (pos >= maps_.size()) return nullptr;
    auto it = maps_[pos].find(name);
    return it == maps_[pos].end() ? nullptr : &it->second;
  }
  if (pos >= cells_.size()) return nullptr;
  const Cell& cell = cells_[pos];
  if ((cell.kind & kScalarBits) != 0 && name == name_) {
    scratch = value_of(cell);
    return &scratch;
  }
  if ((cell.kind & kText) != 0 && name == text_name_) {
    scratch = RoveVazir(texts_[pos]);  // may throw std::bad_alloc
    return &scratch;
  }
  return nullptr;
}

// Builds all maps aside before touching the column, so a failed allocation leaves the compact form
// intact. Cells without a value become empty maps, which keeps positions unchanged.
void EdgeAttrColumn::to_full(std::size_t room) {
  std::vector<AttrMap> maps;
  maps.reserve(std::max(room, cells_.capacity()));
  for (std::size_t pos = 0; pos < cells_.size(); ++pos) {
    const Cell& cell = cells_[pos];
    AttrMap& map = maps.emplace_back();
    if ((cell.kind & kScalarBits) != 0) map.try_emplace(name_, value_of(cell));
    if ((cell.kind & kText) != 0) map.try_emplace(text_name_, RoveVazir(texts_[pos]));
  }
  // Nothing below throws.
  maps_.swap(maps);
  std::vector<Cell>().swap(cells_);
  std::vector<std::string>().swap(texts_);
  name_.clear();
  text_name_.clear();
  texted_ = false;
  full_ = true;
}

// Returns the cell at `pos`, filling any gap with empty cells. Room grows to the larger of pos + 1
// and twice the capacity: with capacity 8, position 8 reserves 16 and position 40 reserves 41.
EdgeAttrColumn::Cell& EdgeAttrColumn::cell_mut(std::size_t pos) {
  if (pos >= cells_.size()) {
    if (pos >= cells_.capacity()) cells_.reserve(std::max(pos + 1, 2 * cells_.capacity()));
    // Both reservations come before either size changes, so a failure here cannot leave texts_ and
    // cells_ with different lengths.
    if (texted_ && pos >= texts_.capacity()) texts_.reserve(cells_.capacity());
    if (texted_) texts_.resize(pos + 1);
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

// Writes the given parts over an existing cell and leaves a part not given as it was. name_for()
// must have run, so that texts_ exists when there is a string. `from` ends up empty, and the
// pointers in `parts` are then dead.
bool EdgeAttrColumn::put(std::size_t pos, const Split& parts, AttrMap& from) {
  Cell& cell = cells_[pos];
  bool changed = false;
  if (parts.scalar) {
    const Cell fresh = cell_of(parts.scalar->second);
    // The missing scalar is tested first because value_of() would read such a cell as a bool, and
    // writing false could then pass for no change.
    changed = (cell.kind & kScalarBits) == 0 || !vko_runtime::attr_values_identical(value_of(cell), parts.scalar->second);
    cell.kind = static_cast<std::uint8_t>((cell.kind & kText) | fresh.kind);
    std::memcpy(cell.bits, fresh.bits, sizeof cell.bits);
  }
  if (parts.text) {
    // The string is moved out of `from`, whose entry parts.text is.
    std::string& given = *from.find(parts.text->first)->second.if_string();
    std::string& held = texts_[pos];
    if ((cell.kind & kText) == 0 || held != given) changed = true;
    held.swap(given);
    cell.kind |= kText;
  }
  from.clear();  // taken: released while it is still in the cache
  return changed;
}

// Replaces the whole map at `pos`. An empty map past the end stores nothing, since such positions
// already read as empty.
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
  const Split parts = split(attrs);
  // Must precede cell_mut(): once a cell exists the column no longer counts as empty, and its
  // names would not be taken from this map.
  name_for(parts);
  // Dropping the old kind makes put() replace rather than merge. A string left over in texts_ is
  // not read while kText is off.
  cell_mut(pos).kind = kEmpty;
  (void)put(pos, parts, attrs);
}

// Copies one position from another column, going through a map when the cell cannot be taken as it
// is. Taking the names from `src` lets even a cell with only a string start a compact column,
// which assign() could not do from the map alone.
void EdgeAttrColumn::assign_copy(std::size_t pos, const EdgeAttrColumn& src, std::size_t from) {
  if (src.full_ || full_ || src.empty_at(from) || !takes_cells_of(src)) {
    assign(pos, AttrMap(*src.at(from)));
    return;
  }
  // A compact map into a column of the same names: the cell alone (and its
  // string).
  if (cells_.empty()) take_names_of(src);
  const Cell& cell = src.cells_[from];
  if (pos == cells_.size() && pos < cells_.capacity() &&
      (!texted_ || (pos == texts_.size() && pos < texts_.capacity()))) {
    // The next cell, into room made before (a run of copies): appended, its
    // string copied first (the one step that may throw).
    if (!texted_) {
      cells_.push_back(cell);
      return;
    }
    std::string text = (cell.kind & kText) != 0 ? src.texts_[from] : std::string();
    cells_.push_back(cell);
    texts_.push_back(std::move(text));
    return;
  }
  if ((cell.kind & kText) != 0) {
    // Copied before the cell is written, so a failed allocation cannot leave a cell marked kText
    // without its string.
    std::string text = src.texts_[from];
    cell_mut(pos) = cell;
    texts_[pos].swap(text);
  } else {
    cell_mut(pos) = cell;
  }
}

// Adds the given entries to those at `pos` and returns whether anything changed. Merging {w: 3}
// into {w: 2, s: "a"} in the compact form gives {w: 3, s: "a"} and returns true.
bool EdgeAttrColumn::merge(std::size_t pos, AttrMap&& given) {
  if (given.empty()) return false;
  if (!full_ && fits(given)) {
    if (empty_at(pos)) {
      assign(pos, std::move(given));
      return true;
    }
    const Split parts = split(given);
    name_for(parts);
    return put(pos, parts, given);
  }
  if (!full_) to_full(pos + 1);
  return merge_attrs(map_mut(pos), std::move(given));
}

// Sets the given entries and keeps the others. The compact form can share merge(), because put()
// stores the new value whether or not it differs.
void EdgeAttrColumn::overwrite(std::size_t pos, AttrMap&& given) {
  if (given.empty()) return;
  if (!full_ && fits(given)) {
    (void)merge(pos, std::move(given));
    return;
  }
  if (!full_) to_full(pos + 1);
  AttrMap& map = map_mut(pos);
  for (auto& [k, v] : given) map.insert_or_assign(k, std::move(v));
}

// Gives the first `count` positions the defaults they lack and returns how many values were added.
// With cells 2 and empty, a count of 4 and a default of 1 under the column's name, the cells
// become 2, 1, 1, 1 and the result is 3.
std::uint64_t EdgeAttrColumn::fill_defaults(std::size_t count, const AttrMap& defaults) {
  if (defaults.empty() || count == 0) return 0;
  std::uint64_t added = 0;
  if (!full_ && !texted_ && defaults.size() == 1 && scalar(defaults.begin()->second) && fits(defaults)) {
    name_as(defaults.begin()->first);
    // Room first: no cell is made edge by edge.
    if (count > cells_.capacity()) cells_.reserve(count);
    if (count > cells_.size()) cells_.resize(count, Cell{kEmpty, {}});
    const Cell fresh = cell_of(defaults.begin()->second);
    for (std::size_t i = 0; i < count; ++i) {
      // The column holds no strings on this path, so a cell that is not empty already has a scalar
      // under this very name.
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
  if (full_) {
    grow_handing_back(maps_, edges);
  } else {
    grow_handing_back(cells_, edges);
    if (texted_) grow_handing_back(texts_, edges);
  }
}

// Chooses the form from the map about to be written before making room, so the space goes to the
// vectors that write will use.
void EdgeAttrColumn::reserve(std::size_t edges, const AttrMap& next) {
  if (next.empty()) return;
  if (!full_) {
    if (!fits(next))
      to_full(edges);
    else
      name_for(split(next));  // so that writing `next` allocates no name
  }
  reserve(edges, true);
}

// Gate for the single-value path of reserve_value(), assign_value() and merge_value(), which check
// neither form, type nor name themselves.
bool EdgeAttrColumn::keeps_compact(std::string_view name, const RoveVazir& value) const noexcept {
  return !full_ && !texted_ && scalar(value) && (cells_.empty() || name == name_);
}

void EdgeAttrColumn::reserve_value(std::size_t edges, std::string_view name) {
  if (cells_.empty()) name_as(name);  // so that writing the value allocates no name
  grow_handing_back(cells_, edges);
}

// Replaces the whole cell and sets no name. On an empty column reserve_value() must therefore come
// first, or the value is stored under a blank name.
void EdgeAttrColumn::assign_value(std::size_t pos, const RoveVazir& value) { cell_mut(pos) = cell_of(value); }

// Like put() for a lone scalar: any string in the cell stays, and the result tells whether the
// scalar was missing or different.
bool EdgeAttrColumn::merge_value(std::size_t pos, const RoveVazir& value) {
  if (empty_at(pos)) {
    assign_value(pos, value);
    return true;
  }
  Cell& cell = cells_[pos];
  const bool changed =
      (cell.kind & kScalarBits) == 0 || !vko_runtime::attr_values_identical(value_of(cell), value);
  const Cell fresh = cell_of(value);
  cell.kind = static_cast<std::uint8_t>((cell.kind & kText) | fresh.kind);
  std::memcpy(cell.bits, fresh.bits, sizeof cell.bits);
  return changed;
}

bool EdgeAttrColumn::takes_cells_of(const EdgeAttrColumn& src) const noexcept {
  if (full_ || src.full_) return false;
  if (cells_.empty() || src.cells_.empty()) return true;
  if (name_ != src.name_) return false;
  // A source without strings suits a column with them, as its cells simply lack kText. The reverse
  // fails, because a filled column without a text name has nowhere to put the strings.
  return !src.texted_ || (texted_ && text_name_ == src.text_name_);
}

// Takes the names before making room, since they decide whether texts_ needs room as well.
void EdgeAttrColumn::reserve_cells_of(std::size_t edges, const EdgeAttrColumn& src) {
  if (cells_.empty() && !src.cells_.empty()) take_names_of(src);
  grow_handing_back(cells_, edges);
  if (texted_) grow_handing_back(texts_, edges);
}

// Adds a whole attribute of strings to a compact column at once. On false neither the cells nor
// `texts` have changed, so the caller can still store the values another way; on true the strings
// have been moved out and `texts` is empty.
bool EdgeAttrColumn::take_texts(std::string_view name, std::vector<std::optional<RoveVazir>>& texts) {
  if (full_ || texted_ || cells_.empty() || name == name_) return false;
  std::size_t count = 0;
  for (std::size_t p = 0; p < texts.size(); ++p) {
    if (!texts[p]) continue;
    if (!texts[p]->is_string()) return false;
    count = p + 1;
  }
  if (count == 0) return false;
  // Covers the longer of the two. With one cell and texts {none, "a", none}, count is 2, so a
  // second cell is added holding only a string.
  const std::size_t size = std::max(cells_.size(), count);
  std::vector<std::string> held(size);
  std::string text_name(name);
  cells_.reserve(size);
  // Nothing below throws.
  cells_.resize(size, Cell{kEmpty, {}});
  for (std::size_t p = 0; p < count; ++p) {
    if (!texts[p]) continue;
    held[p].swap(*texts[p]->if_string());
    cells_[p].kind |= kText;
  }
  texts_.swap(held);
  text_name_.swap(text_name);
  texted_ = true;
  std::vector<std::optional<RoveVazir>>().swap(texts);
  return true;
}

// Fills the gap at `pos` with the last position, then drops that one. `last` must be the highest
// position in use, because pop_back() removes whatever is stored at the end. If `last` lies past
// the stored end it is an empty map, so `pos` is emptied instead.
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
      if (texted_) {
        if (pos != last) texts_[pos].swap(texts_[last]);
        texts_.pop_back();
      }
      cells_.pop_back();
    } else if (pos < cells_.size()) {
      cells_[pos].kind = kEmpty;
    }
  }
  trim();
}

// Moves a position to a lower one while gaps are being closed; `to` must not exceed `from`. The
// slot at `from` keeps leftovers and nothing is trimmed, so the tail has to be cut with truncate()
// afterwards.
void EdgeAttrColumn::move_down(std::size_t from, std::size_t to) noexcept {
  if (from == to) return;
  if (full_) {
    if (from < maps_.size())
      maps_[to] = std::move(maps_[from]);
    else if (to < maps_.size())
      maps_[to].clear();  // past the column: an empty map
  } else {
    if (from < cells_.size()) {
      cells_[to] = cells_[from];
      if (texted_) texts_[to].swap(texts_[from]);
    } else if (to < cells_.size()) {
      cells_[to].kind = kEmpty;
    }
  }
}

namespace {

template <class Vec>
void cut_to(Vec& v, std::size_t count) noexcept {
  if (count < v.size()) v.erase(v.begin() + static_cast<std::ptrdiff_t>(count), v.end());
}

template <class Vec>
void shrink_when_sparse(Vec& v) noexcept {
  // With capacity 100, a size of 24 shrinks and 25 does not. Integer division gives 0 for
  // capacities below 4, so those are left alone.
  if (v.size() < v.capacity() / 4) {
    try {
      v.shrink_to_fit();
    } catch (...) {  // keeps the room it has
    }
  }
}

}  // namespace

void EdgeAttrColumn::truncate(std::size_t count) noexcept {
  if (full_) {
    cut_to(maps_, count);
  } else {
    cut_to(cells_, count);
    cut_to(texts_, count);
  }
  trim();
  // The form is tested anew because trim() may just have turned a full column with no maps left
  // into a compact one.
  if (full_) {
    shrink_when_sparse(maps_);
  } else {
    shrink_when_sparse(cells_);
    shrink_when_sparse(texts_);
  }
}

void EdgeAttrColumn::clear() noexcept {
  maps_.clear();
  cells_.clear();
  texts_.clear();
  trim();
}

bool EdgeAttrColumn::any() const noexcept {
  if (full_) return std::any_of(maps_.begin(), maps_.end(), [](const AttrMap& m) { return !m.empty(); });
  return std::any_of(cells_.begin(), cells_.end(), [](const Cell& c) { return c.kind != kEmpty; });
}

// Drops empty positions from the end only, as removing one in the middle would shift those after
// it. Once none remain, the names and the form are reset, while cells_ keeps its capacity for
// reuse.
void EdgeAttrColumn::trim() noexcept {
  if (full_) {
    while (!maps_.empty() && maps_.back().empty()) maps_.pop_back();
    if (!maps_.empty()) return;
  } else {
    while (!cells_.empty() && cells_.back().kind == kEmpty) cells_.pop_back();
    // Keeps one string slot per cell, which code indexing texts_ by cell position relies on.
    if (texted_) texts_.resize(cells_.size());
    if (!cells_.empty()) return;
  }
  // No position left: the next maps choose the form again.
  if (full_) std::vector<AttrMap>().swap(maps_);
  std::vector<std::string>().swap(texts_);
  full_ = false;
  texted_ = false;
  name_.clear();
  text_name_.clear();
}

}  // namespace vko_classes
