// Directed multigraph store: the weight column beside the pair map (see
// arc_weight_column.hpp and MultiDiGraph::PairStore).
#include <algorithm>
#include <cstring>
#include <new>

#include "classes/digraph/arc_weight_column.hpp"
#include "classes/digraph/multidigraph.hpp"
#include "classes/mapped_block.hpp"
#include "runtime/huge_pages.hpp"

namespace vko_classes::digraph {

using vko_runtime::AttrMap;
using vko_runtime::AttrMapRef;
using vko_runtime::RoveVazir;

// ---- the column ------------------------------------------------------------------------

void ArcWeightColumn::assign(std::size_t p, std::size_t k, std::string_view name, const RoveVazir& value) {
  // Pair positions and key indices stay below 2^32 (the maps' size type).
  if (p > UINT32_MAX || k > UINT32_MAX) throw std::bad_alloc();
  if (first_.size() == 0 && more_.size() == 0) name_.assign(name);  // no value held: any name
  // Room (and the name) first: writing the cell then cannot fail.
  if (k == 0) {
    first_.reserve_value(std::max(first_.size(), p + 1), name);
    first_.assign_value(p, value);
    return;
  }
  // A place whose arc's insertion fails is left with its cell empty:
  // places_every_arc counts every filled place as an arc without reading
  // its pair's key count.
  const std::optional<std::size_t> filed = more_place(p, k);
  more_.assign_value(filed ? *filed : file_place(p, k, name), value);
}

std::size_t ArcWeightColumn::file_place(std::size_t p, std::size_t k, std::string_view name) {
  if (places_ == kNoPlace) throw std::bad_alloc();
  const std::uint32_t place = places_;
  more_.reserve_value(std::size_t{place} + 1, name);
  Places& places = places_at_.own();  // copied first while another column shares them
  if (k == 1) {
    std::vector<std::uint32_t>& seconds = places.second_at;
    if (p >= seconds.size()) {
      grow_handing_back(seconds, p + 1);
      seconds.resize(p + 1, kNoPlace);
    }
    seconds[p] = place;
  } else {
    places.more_at.try_emplace(more_key(p, k), place);
  }
  ++places_;
  return place;
}

void ArcWeightColumn::assign_floats(std::string_view name, std::span<const EdgeSlot> slots,
                                    std::span<const double> values) {
  if (slots.empty()) return;
  // Every allocation comes first: the name, room for the cells, a place for
  // each arc past key 0 that has none. A failure there takes back the places
  // filed and the name, so no arc is written; the writes after it cannot fail.
  const bool renamed = first_.size() == 0 && more_.size() == 0;  // no value held: any name
  std::string old_name;
  const std::uint32_t places_before = places_;
  const std::size_t second_before = places_at_->second_at.size();
  if (renamed) old_name.swap(name_);
  // The places of the arcs past key 0, in slot order (found once).
  std::vector<std::uint32_t> places;
  std::optional<std::size_t> top_written;  // the last pair whose key 0 is written
  std::size_t last_place = 0;
  try {
    if (renamed) name_.assign(name);
    std::size_t top = 0;
    for (const EdgeSlot slot : slots) {
      top = std::max<std::size_t>(top, slot.pair);
      if (slot.key == 0) {
        top_written = std::max<std::size_t>(top_written.value_or(0), slot.pair);
        continue;
      }
      const std::optional<std::size_t> at = more_place(slot.pair, slot.key);
      places.push_back(static_cast<std::uint32_t>(at ? *at : file_place(slot.pair, slot.key, name)));
    }
    first_.reserve_value(std::max(first_.size(), top + 1), name);
    // A place filed before may lie past the cells kept (a cleared cell at the
    // end is trimmed, a copied column holds no spare room): room up to the
    // last place written, so no write below has to make any.
    if (!places.empty()) {
      last_place = *std::max_element(places.begin(), places.end());
      more_.reserve_value(std::max(more_.size(), last_place + 1), name);
    }
  } catch (...) {
    unfile_places(places_before, second_before);
    if (renamed) name_.swap(old_name);
    throw;
  }
  // Slots may come in any order of pairs (edge order): the cells of those
  // some steps ahead are asked for first.
  constexpr std::size_t kAhead = 16;
  std::size_t more = 0;
  // Both columns are compact (they keep a Float): each cell is written as
  // assign_value writes it, in one store. The columns end as long as those
  // writes leave them (up to the last cell written, empty cells between),
  // within the room made above.
  const auto grow = [](EdgeAttrColumn& c, std::size_t cells) noexcept {
    if (c.cells_.size() < cells) c.cells_.resize(cells, EdgeAttrColumn::Cell{EdgeAttrColumn::kEmpty, {}});
  };
  if (top_written) grow(first_, *top_written + 1);
  if (!places.empty()) grow(more_, last_place + 1);
  EdgeAttrColumn::Cell* const firsts = first_.cells_.data();
  EdgeAttrColumn::Cell* const mores = more_.cells_.data();
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (i + kAhead < slots.size()) __builtin_prefetch(firsts + slots[i + kAhead].pair, 1);
    EdgeAttrColumn::Cell& cell = slots[i].key == 0 ? firsts[slots[i].pair] : mores[places[more++]];
    cell.kind = EdgeAttrColumn::kFloat;
    std::memcpy(cell.bits, &values[i], sizeof(double));
  }
}

std::optional<std::size_t> ArcWeightColumn::first_float_change(std::size_t pairs, std::span<const FarPlace> far,
                                                               std::span<const EdgeSlot> slots,
                                                               std::span<const double> values) const {
  if (slots.size() != values.size()) return std::nullopt;
  const auto holds = [&](const EdgeAttrColumn& c, std::size_t at, double v) {
    if (at >= c.cells_.size() || c.cells_[at].kind != EdgeAttrColumn::kFloat) return false;
    double x;
    std::memcpy(&x, c.cells_[at].bits, sizeof x);
    return vko_runtime::floats_identical(x, v);
  };
  std::size_t i = 0;
  std::size_t changed = values.size();
  bool same = true;
  for_each_arc_cell(pairs, far, [&](std::size_t p, std::size_t k, bool in_more, std::size_t at)
                                    __attribute__((always_inline)) {
    same &= i < slots.size() && slots[i].pair == p && slots[i].key == k;
    if (same && changed == values.size() && !holds(in_more ? more_ : first_, at, values[i])) changed = i;
    ++i;
  });
  if (!same || i != slots.size()) return std::nullopt;
  return changed;
}

void ArcWeightColumn::assign_floats_by_pair(std::size_t pairs, std::span<const FarPlace> far,
                                            std::span<const double> values) {
  if (pairs == 0) return;
  make_room_for_arcs(pairs);
  EdgeAttrColumn::Cell* const firsts = first_.cells_.data();
  EdgeAttrColumn::Cell* const mores = more_.cells_.data();
  std::size_t i = 0;
  for_each_arc_cell(pairs, far, [&](std::size_t, std::size_t, bool in_more, std::size_t at) __attribute__((always_inline)) {
    EdgeAttrColumn::Cell& cell = in_more ? mores[at] : firsts[at];
    cell.kind = EdgeAttrColumn::kFloat;
    std::memcpy(cell.bits, &values[i++], sizeof(double));
  });
}

void ArcWeightColumn::make_room_for_arcs(std::size_t pairs) {
  if (pairs == 0) return;
  // Every arc gets a cell: the columns reach the last pair and the last place.
  first_.reserve_value(std::max(first_.size(), pairs), name_);
  if (places_ != 0) more_.reserve_value(std::max(more_.size(), std::size_t{places_}), name_);
  const auto grow = [](EdgeAttrColumn& c, std::size_t cells) noexcept {
    if (c.cells_.size() < cells) c.cells_.resize(cells, EdgeAttrColumn::Cell{EdgeAttrColumn::kEmpty, {}});
  };
  grow(first_, pairs);
  if (places_ != 0) grow(more_, places_);
}

std::shared_ptr<ArcWeightColumn> ArcWeightColumn::places_copy(std::size_t pairs) const {
  auto out = std::make_shared<ArcWeightColumn>();
  out->name_ = name_;
  out->places_at_ = places_at_;  // the same arcs: the places are shared, not copied
  out->places_ = places_;
  // Cells past the arcs (left by a failed insertion) go on after the arcs'
  // as they lie here.
  // The cells are written whole (below, then by rewrite_floats): megabytes
  // of them take huge pages.
  const auto shape = [&](EdgeAttrColumn& to, const EdgeAttrColumn& from, std::size_t cells) {
    if (cells == 0 && from.cells_.empty()) return;
    to.reserve_value(std::max(from.cells_.size(), cells), name_);
    vko_runtime::advise_room_up_to(to.cells_, std::max(from.cells_.size(), cells));
    to.cells_.resize(cells, EdgeAttrColumn::Cell{EdgeAttrColumn::kEmpty, {}});
    if (from.cells_.size() > cells) to.cells_.insert(to.cells_.end(), from.cells_.begin() + cells, from.cells_.end());
  };
  shape(out->first_, first_, pairs);
  shape(out->more_, more_, places_);
  return out;
}

void ArcWeightColumn::unfile_places(std::uint32_t places_before, std::size_t second_before) noexcept {
  // Nothing filed: the places may still be shared, and stay so.
  if (places_ == places_before && places_at_->second_at.size() <= second_before) return;
  // file_place made them this column's own, so own() copies nothing here.
  Places& places = places_at_.own();
  // Places are filed in turn: those of key index 2 on were appended last.
  while (!places.more_at.empty() && places.more_at.back().second >= places_before) places.more_at.pop_back();
  for (std::uint32_t& place : places.second_at)
    if (place != kNoPlace && place >= places_before) place = kNoPlace;
  if (places.second_at.size() > second_before) places.second_at.resize(second_before);
  places_ = places_before;
}

void ArcWeightColumn::clear_at(std::size_t p, std::size_t k) noexcept {
  // An empty map in the compact form is a cell's kind byte: nothing allocated.
  if (k == 0) {
    first_.assign(p, AttrMap());
    return;
  }
  if (const std::optional<std::size_t> at = more_place(p, k)) more_.assign(*at, AttrMap());
}

// ---- the pair map with the column ---------------------------------------------------------

ArcWeightColumn& MultiDiGraph::PairStore::own_column() {
  // The column's cells follow the pairs' positions: a fresh fill's pairs are
  // filed first.
  if (filing_.pending()) file_for_readers();
  if (!column_) {
    column_ = std::make_shared<ArcWeightColumn>();
  } else if (column_.use_count() > 1) {
    column_ = std::make_shared<ArcWeightColumn>(*column_);
  }
  gate_.set(true);
  return *column_;
}

void MultiDiGraph::PairStore::write_column_into_maps() const {
  if (!column_) return;
  const ArcWeightColumn& column = *column_;
  EdgeMap& map = map_.own();
  std::size_t p = 0;
  std::size_t k = 0;
  try {
    for (; p < map.size(); ++p) {
      PairKeyMap& keys = (map.begin() + static_cast<std::ptrdiff_t>(p)).value();
      for (k = 0; k < keys.size(); ++k) {
        const AttrMapRef attrs = column.at(p, k);
        if (!attrs->empty()) (keys.begin() + static_cast<std::ptrdiff_t>(k)).value() = AttrMap(*attrs);
      }
    }
  } catch (...) {
    // The maps written so far were empty: empty them again.
    for (std::size_t q = 0; q <= p && q < map.size(); ++q) {
      PairKeyMap& keys = (map.begin() + static_cast<std::ptrdiff_t>(q)).value();
      const std::size_t end = q == p ? k : keys.size();
      for (std::size_t j = 0; j < end && j < keys.size(); ++j) (keys.begin() + static_cast<std::ptrdiff_t>(j)).value().clear();
    }
    throw;
  }
}

void MultiDiGraph::PairStore::settle() {
  // The column's values go into the maps of every pair: a fresh fill's pairs
  // are filed first.
  if (filing_.pending()) file_for_readers();
  if (gate_.pending()) {
    write_column_into_maps();
    gate_.set(false);
  }
  column_.reset();
  maps_only_ = true;
}

void MultiDiGraph::PairStore::settle_for_readers() const {
  // The column stays: a reader of it on another thread may still hold it
  // (its values and the maps' now agree).
  gate_.settle_for_readers([this] { write_column_into_maps(); });
}

void MultiDiGraph::PairStore::restart_column() noexcept {
  column_.reset();
  maps_only_ = false;
  gate_.set(false);
}

AttrMapRef MultiDiGraph::arc_attrs_at(std::size_t p, std::size_t k) const {
  if (const ArcWeightColumn* column = edges_.live_column()) return column->at(p, k);
  const auto& pairs = edges_.raw().values_container();
  return AttrMapRef(&pairs[p].second.values_container()[k].second);
}

}  // namespace vko_classes::digraph
