// The attributes of a MultiDiGraph's arcs kept without a map per arc.
//
// While every arc's attributes are none or one bool, int or float under one
// name (a weighted multigraph), the store keeps them here instead of in the
// arcs' maps, which stay empty: arc (pair position p, key index k) has its
// cell in `first` at p when k is 0 (most pairs hold one key), else in
// `more` at the place `more_at` files for (p, k). Both columns stay in
// their compact form (see EdgeAttrColumn): a value that would not keep it is
// written into the maps instead, once for every arc (MultiDiGraph::PairStore).
//
// The column is read only while the pair map keeps the layout it was written
// for: a change that moves pairs or keys (a removal) puts its values into
// the maps first. Copies of a store share one column; a write to a shared
// column copies it first. The places of the arcs past key 0 are a part of
// their own, shared by every column made from this one (its copies, and
// places_copy's columns, whose values change but whose arcs do not) until
// one of them files a place.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "classes/copy_on_write.hpp"
#include "classes/digraph/multidigraph_types.hpp"  // EdgeSlot
#include "classes/graph.hpp"                        // EdgeAttrColumn
#include "classes/store_common.hpp"

namespace vko_classes::digraph {

class ArcWeightColumn {
 public:
  // The map of arc (p, k): {name: value} or empty.
  vko_runtime::AttrMapRef at(std::size_t p, std::size_t k) const {
    if (k == 0) return first_.at(p);
    const std::optional<std::size_t> at = more_place(p, k);
    return at ? more_.at(*at) : first_.at(kNowhere);
  }
  // The value of `name` at arc (p, k), made in `scratch`; null when none.
  // Copying a kept text may throw std::bad_alloc.
  const vko_runtime::RoveVazir* find(std::size_t p, std::size_t k, std::string_view name,
                                     vko_runtime::RoveVazir& scratch) const {
    if (k == 0) return first_.find(p, name, scratch);
    const std::optional<std::size_t> at = more_place(p, k);
    return at ? more_.find(*at, name, scratch) : nullptr;
  }
  // Whether number_at reads every arc: the columns have kept their compact
  // form, where a value is a bool, an int or a float.
  bool numbers_by_index() const noexcept { return first_.compact() && more_.compact(); }
  // The value of arc (p, k) under name() as a number (a bool as 1.0 or 0.0,
  // an int as the nearest float), none for an empty map (numbers_by_index;
  // the caller has compared the name once).
  std::optional<double> number_at(std::size_t p, std::size_t k) const noexcept {
    if (k == 0) return first_.number_at(p);
    const std::optional<std::size_t> at = more_place(p, k);
    return at ? more_.number_at(*at) : std::nullopt;
  }
  // Brings the cell of arc (p, 0) towards the cache.
  [[gnu::always_inline]] void prefetch_first(std::size_t p) const noexcept { first_.prefetch(p, false); }
  bool empty_at(std::size_t p, std::size_t k) const noexcept {
    if (k == 0) return first_.empty_at(p);
    const std::optional<std::size_t> at = more_place(p, k);
    return !at || more_.empty_at(*at);
  }
  // Whether {name: value} can be an arc's map here.
  bool keeps(std::string_view name, const vko_runtime::RoveVazir& value) const noexcept {
    return first_.keeps_compact(name, value) && more_.keeps_compact(name, value);
  }
  // Sets the map of arc (p, k) to {name: value} (keeps(name, value)); a
  // failed allocation changes nothing.
  void assign(std::size_t p, std::size_t k, std::string_view name, const vko_runtime::RoveVazir& value);
  // Empties the map of arc (p, k) (taking back an assign; allocates nothing).
  void clear_at(std::size_t p, std::size_t k) noexcept;
  // The places filed so far, taken before an assign that take_back may
  // undo.
  struct PlaceMark {
    std::uint32_t places;
    std::size_t seconds;
  };
  PlaceMark place_mark() const noexcept { return {places_, places_at_->second_at.size()}; }
  // Takes back an assign of arc (p, k) made after `mark` whose arc did not
  // come to be (its insertion failed): the cell emptied when `written`, and
  // the place filed for the arc, if any, given up, so that no place is left
  // without an arc. Allocates nothing.
  void take_back(std::size_t p, std::size_t k, PlaceMark mark, bool written) noexcept {
    if (written) clear_at(p, k);
    unfile_places(mark.places, mark.seconds);
  }
  // Whether some arc has a value.
  bool any() const noexcept { return first_.any() || more_.any(); }
  // The one name of the values (empty before the first).
  const std::string& name() const noexcept { return name_; }
  // assign(slot.pair, slot.key, name, Float(values[i])) for each slot in
  // turn (keeps(name, a Float)), all or nothing: a failed allocation leaves
  // every arc as it was.
  void assign_floats(std::string_view name, std::span<const EdgeSlot> slots, std::span<const double> values);

  // ---- every arc by pair -----------------------------------------------------
  // The place in `more_` of an arc past key index 1.
  struct FarPlace {
    std::uint32_t pair;
    std::uint32_t key;
    std::uint32_t place;
  };
  // Whether every arc of a pair map of `pairs` pairs and `arcs` arcs, pair p
  // holding key_count(p) keys, has its cell here, in compact columns: each
  // arc past key 0 has a place, and every place is an arc's (a place left by
  // a failed insertion is not). `far` then holds the places of key indices 2
  // on, by pair and key index, for the walks below, which take the arcs by
  // pair position and then key index with no lookup.
  template <class KeyCount>
  bool places_every_arc(std::size_t pairs, std::uint64_t arcs, KeyCount key_count, std::vector<FarPlace>& far) const;
  // f(p, k, number) for every arc (p, k) in that order (number as number_at
  // gives it).
  template <class F>
  void for_each_arc_number(std::size_t pairs, std::span<const FarPlace> far, F&& f) const;
  // When `slots` lists every arc in that order: the index of the first arc
  // that does not hold exactly Float(values[i]) under name() (values.size()
  // when none); else none.
  std::optional<std::size_t> first_float_change(std::size_t pairs, std::span<const FarPlace> far,
                                                std::span<const EdgeSlot> slots, std::span<const double> values) const;
  // Sets the map of the i-th arc in that order to {name(): Float(values[i])},
  // one value per arc. Room is made first: a failed allocation changes
  // nothing.
  void assign_floats_by_pair(std::size_t pairs, std::span<const FarPlace> far, std::span<const double> values);

  // ---- every arc rewritten -------------------------------------------------
  // A column with this one's name and places for a pair map of `pairs`
  // pairs, its cells made empty for rewrite_floats to fill (cells past the
  // arcs copied).
  std::shared_ptr<ArcWeightColumn> places_copy(std::size_t pairs) const;
  // Room for a cell for every arc of a pair map of `pairs` pairs, as
  // places_copy leaves it; a failed allocation changes nothing.
  void make_room_for_arcs(std::size_t pairs);
  // For every arc (p, k) by pair and key index (after places_every_arc):
  // the Float value(p, k, w) written into its cell in `into` (this column
  // after make_room_for_arcs, or its places_copy), w the arc's number here
  // (as number_at gives it). Whether some arc did not hold exactly that
  // Float here.
  template <class Value>
  bool rewrite_floats(std::size_t pairs, std::span<const FarPlace> far, ArcWeightColumn& into, Value&& value) const;

 private:
  static constexpr std::size_t kNowhere = ~std::size_t{0};
  static std::uint64_t more_key(std::size_t p, std::size_t k) noexcept {
    return (static_cast<std::uint64_t>(p) << 32) | static_cast<std::uint64_t>(k);
  }
  static constexpr std::uint32_t kNoPlace = ~std::uint32_t{0};
  std::optional<std::size_t> more_place(std::size_t p, std::size_t k) const noexcept {
    const Places& places = *places_at_;
    if (k == 1) {
      const std::vector<std::uint32_t>& seconds = places.second_at;
      if (p >= seconds.size() || seconds[p] == kNoPlace) return std::nullopt;
      return seconds[p];
    }
    const auto& more_at = places.more_at;
    if (more_at.empty()) return std::nullopt;
    const auto it = more_at.find(more_key(p, k));
    if (it == more_at.end()) return std::nullopt;
    return it->second;
  }
  // Places of second keys were filed as the keys came, so they lie at random
  // along `more_`: the cell of one some pairs ahead is asked for first.
  static constexpr std::size_t kSecondsAhead = 16;
  // f(p, k, in_more, at) for every arc (p, k) by pair and key index (after
  // places_every_arc): its cell is first_ or more_ (in_more) at `at`. What
  // the walk reads is held in locals: a walk that writes cells (bytes) would
  // otherwise read the members again at every arc.
  template <class F>
  void for_each_arc_cell(std::size_t pairs, std::span<const FarPlace> far, F&& f) const {
    const std::uint32_t* const seconds = places_at_->second_at.data();
    const std::size_t second_count = places_at_->second_at.size();
    const Cells more = cells_of(more_);
    const FarPlace* next_far = far.data();
    const FarPlace* const far_end = next_far + far.size();
    for (std::size_t p = 0; p < pairs; ++p) {
      if (p + kSecondsAhead < second_count && seconds[p + kSecondsAhead] < more.size)
        __builtin_prefetch(more.data + seconds[p + kSecondsAhead]);
      f(p, std::size_t{0}, false, p);
      if (p >= second_count || seconds[p] == kNoPlace) continue;
      f(p, std::size_t{1}, true, std::size_t{seconds[p]});
      for (; next_far != far_end && next_far->pair == p; ++next_far)
        f(p, std::size_t{next_far->key}, true, std::size_t{next_far->place});
    }
  }
  // The cells of a compact column (none in the other forms, as number_at
  // reads none there).
  struct Cells {
    const EdgeAttrColumn::Cell* data;
    std::size_t size;
  };
  static Cells cells_of(const EdgeAttrColumn& c) noexcept {
    return c.compact() ? Cells{c.cells_.data(), c.cells_.size()} : Cells{nullptr, 0};
  }
  // EdgeAttrColumn::number_at of a compact column's cell at `at`.
  [[gnu::always_inline]] static std::optional<double> number_in(Cells cells, std::size_t at) noexcept {
    if (at >= cells.size) return std::nullopt;
    const EdgeAttrColumn::Cell& cell = cells.data[at];
    switch (cell.kind) {
      case EdgeAttrColumn::kFloat: {
        double f;
        std::memcpy(&f, cell.bits, sizeof f);
        return f;
      }
      case EdgeAttrColumn::kInt: {
        std::int64_t i;
        std::memcpy(&i, cell.bits, sizeof i);
        return static_cast<double>(i);
      }
      case EdgeAttrColumn::kBool:
        return cell.bits[0] != 0 ? 1.0 : 0.0;
      default:
        return std::nullopt;
    }
  }
  // Files a new place for arc (p, k), k > 0 (room made in `more_` first).
  std::size_t file_place(std::size_t p, std::size_t k, std::string_view name);
  // Takes back the places filed since places_ was `places_before` and
  // second_at held `second_before` entries (none of them written).
  void unfile_places(std::uint32_t places_before, std::size_t second_before) noexcept;

  std::string name_;
  EdgeAttrColumn first_;  // key index 0, by pair position
  EdgeAttrColumn more_;   // the other keys, by the places filed below
  // Places in `more_`: of key index 1 by pair position (most parallel arcs),
  // of the others by (p, k). Shared with the columns made from this one
  // until one of them files or takes back a place.
  struct Places {
    std::vector<std::uint32_t> second_at;
    OrderedMap<std::uint64_t, std::uint32_t, IndexHash> more_at;
  };
  CopyOnWrite<Places> places_at_;
  std::uint32_t places_ = 0;
};

template <class KeyCount>
bool ArcWeightColumn::places_every_arc(std::size_t pairs, std::uint64_t arcs, KeyCount key_count,
                                       std::vector<FarPlace>& far) const {
  far.clear();
  const std::vector<std::uint32_t>& seconds = places_at_->second_at;
  if (!numbers_by_index() || seconds.size() > pairs) return false;
  // A place that holds a value is an arc's: only an empty one may be left
  // over from a failed insertion.
  std::uint64_t filed = 0;
  for (std::size_t p = 0; p < seconds.size(); ++p) {
    if (p + kSecondsAhead < seconds.size() && seconds[p + kSecondsAhead] != kNoPlace)
      more_.prefetch(seconds[p + kSecondsAhead], false);
    if (seconds[p] == kNoPlace) continue;
    if (more_.empty_at(seconds[p]) && key_count(p) < 2) return false;
    ++filed;
  }
  far.reserve(places_at_->more_at.size());
  for (const auto& [at, place] : places_at_->more_at) {
    const auto p = static_cast<std::uint32_t>(at >> 32);
    const auto k = static_cast<std::uint32_t>(at);
    if (p >= pairs || k >= key_count(p)) return false;
    far.push_back({p, k, place});
  }
  filed += far.size();
  // Places are distinct arcs past key 0: as many as there are, they are all.
  if (pairs + filed != arcs) return false;
  std::sort(far.begin(), far.end(),
            [](const FarPlace& a, const FarPlace& b) { return a.pair != b.pair ? a.pair < b.pair : a.key < b.key; });
  return true;
}

template <class F>
void ArcWeightColumn::for_each_arc_number(std::size_t pairs, std::span<const FarPlace> far, F&& f) const {
  const Cells firsts = cells_of(first_);
  const Cells mores = cells_of(more_);
  for_each_arc_cell(pairs, far, [&](std::size_t p, std::size_t k, bool in_more, std::size_t at)
                                    __attribute__((always_inline)) { f(p, k, number_in(in_more ? mores : firsts, at)); });
}

template <class Value>
bool ArcWeightColumn::rewrite_floats(std::size_t pairs, std::span<const FarPlace> far, ArcWeightColumn& into,
                                     Value&& value) const {
  const Cells firsts = cells_of(first_);
  const Cells mores = cells_of(more_);
  EdgeAttrColumn::Cell* const firsts_into = into.first_.cells_.data();
  EdgeAttrColumn::Cell* const mores_into = into.more_.cells_.data();
  bool changed = false;
  for_each_arc_cell(pairs, far, [&](std::size_t p, std::size_t k, bool in_more, std::size_t at)
                                    __attribute__((always_inline)) {
    const Cells from = in_more ? mores : firsts;
    const double v = value(p, k, number_in(from, at));
    // Unchanged only where the cell holds exactly that Float.
    double held = 0.0;
    const bool was_float = at < from.size && from.data[at].kind == EdgeAttrColumn::kFloat;
    if (was_float) std::memcpy(&held, from.data[at].bits, sizeof held);
    changed |= !was_float || !vko_runtime::floats_identical(held, v);
    EdgeAttrColumn::Cell& cell = (in_more ? mores_into : firsts_into)[at];
    cell.kind = EdgeAttrColumn::kFloat;
    std::memcpy(cell.bits, &v, sizeof v);
  });
  return changed;
}

}  // namespace vko_classes::digraph
