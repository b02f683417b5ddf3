#include "classes/flat_rows.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace vko_classes {

namespace {

// Room of a row's first allocation: a small row then grows once or twice.
constexpr std::size_t kFirstRoom = 4;
// Waste below this many entries is never worth a compaction.
constexpr std::size_t kCompactFloor = 64;
constexpr std::size_t kMaxRow = std::numeric_limits<std::uint32_t>::max();

}  // namespace

FlatRows::FlatRows(std::initializer_list<std::initializer_list<std::uint32_t>> rows) {
  slots_.reserve(rows.size());
  for (const auto& row : rows) {
    slots_.push_back(Slot{items_.size(), static_cast<std::uint32_t>(row.size()),
                          static_cast<std::uint32_t>(row.size())});
    items_.insert(items_.end(), row.begin(), row.end());
    live_ += row.size();
  }
}

bool operator==(RowView a, RowView b) noexcept { return std::ranges::equal(a, b); }

namespace {

// Row by row, entry by entry.
template <class Rows>
bool same_rows(const FlatRows& a, const Rows& b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace

bool operator==(const FlatRows& a, const FlatRows& b) noexcept { return same_rows(a, b); }

bool operator==(const FlatRows& a, const std::vector<std::vector<std::uint32_t>>& b) noexcept {
  return same_rows(a, b);
}

std::size_t FlatRows::heap_bytes() const noexcept {
  return slots_.capacity() * sizeof(Slot) + items_.capacity() * sizeof(std::uint32_t);
}

// ---------------------------------------------------------------------------
// Rows

void FlatRows::reserve_rows(std::size_t n) {
  if (n > slots_.capacity()) slots_.reserve(std::max(n, slots_.capacity() * 2));
}

void FlatRows::push_row() {
  // An empty row starts at the end of the array: its first entries extend
  // the array where the row lies.
  slots_.push_back(Slot{items_.size(), 0, 0});
}

void FlatRows::add_rows(std::size_t n) { slots_.resize(slots_.size() + n, Slot{items_.size(), 0, 0}); }

void FlatRows::pop_row() noexcept {
  const Slot& s = slots_.back();
  waste_ += s.room;
  live_ -= s.size;
  slots_.pop_back();
}

void FlatRows::clear() noexcept {
  slots_.clear();
  items_.clear();
  live_ = 0;
  waste_ = 0;
}

void FlatRows::clear_entries() noexcept {
  for (Slot& s : slots_) s.size = 0;
  live_ = 0;
}

template <class KeepRow, class MapEntry>
void FlatRows::filter_rows(KeepRow keep_row, MapEntry entry) noexcept {
  std::uint32_t* items = items_.data();
  std::size_t out = 0;
  for (std::size_t r = 0; r < slots_.size(); ++r) {
    Slot s = slots_[r];
    if (!keep_row(r)) {
      waste_ += s.room;
      live_ -= s.size;
      continue;
    }
    std::uint32_t* row = items + s.offset;
    std::uint32_t w = 0;
    for (std::uint32_t k = 0; k < s.size; ++k) {
      const std::uint32_t v = entry(row[k]);
      if (v != kGone) row[w++] = v;
    }
    live_ -= s.size - w;
    s.size = w;
    slots_[out++] = s;
  }
  slots_.erase(slots_.begin() + static_cast<std::ptrdiff_t>(out), slots_.end());
}

void FlatRows::remove_index(std::uint32_t g) noexcept {
  if (g >= slots_.size()) return;
  filter_rows([g](std::size_t r) { return r != g; },
              [g](std::uint32_t v) { return v == g ? kGone : v > g ? v - 1 : v; });
}

void FlatRows::renumber(std::span<const std::uint32_t> to) noexcept {
  filter_rows([to](std::size_t r) { return to[r] != kGone; }, [to](std::uint32_t v) { return to[v]; });
}

void FlatRows::release_slack() noexcept {
  try {
    if (items_.capacity() > 4 * std::max(live_, kCompactFloor)) compact();
    if (slots_.capacity() > 4 * std::max(slots_.size(), kCompactFloor)) slots_.shrink_to_fit();
  } catch (...) {  // keeps the room it has
  }
}

// ---------------------------------------------------------------------------
// Entries

bool FlatRows::erase_value(std::size_t i, std::uint32_t v) noexcept {
  Slot& s = slots_[i];
  std::uint32_t* first = items_.data() + s.offset;
  std::uint32_t* last = first + s.size;
  std::uint32_t* at = std::find(first, last, v);
  if (at == last) return false;
  std::copy(at + 1, last, at);
  --s.size;
  --live_;
  return true;
}

void FlatRows::make_room(std::size_t i, std::size_t more) {
  Slot& s = slots_[i];
  const std::size_t need = std::size_t{s.size} + more;
  if (need > kMaxRow) throw std::length_error("FlatRows: row too long");
  const std::size_t want = std::min(kMaxRow, std::max({need, std::size_t{s.size} * 2, kFirstRoom}));
  if (want <= s.room) return;
  // A fresh layout keeps every other row's room (its own doubling is paid
  // for) and gives row i its new room.
  const auto keep_rooms = [&](std::size_t r) -> std::size_t {
    return r == i ? want - slots_[r].size : slots_[r].room - slots_[r].size;
  };
  // Spare for half the rooms laid out (rooms reserved ahead of their entries
  // count: rows reserved one by one then lay out afresh a logarithmic number
  // of times), and for at least as many entries as there are rows, so that
  // the walk over every row a fresh layout takes is paid for by the pushes it
  // allows.
  const std::size_t rooms = items_.size() - waste_;
  const std::size_t spare = std::max(rooms + want, slots_.size()) / 2;
  const bool last = s.offset + s.room == items_.size();
  const std::size_t at = items_.size();
  const std::size_t fits = at + (last ? want - s.room : want);
  const bool must_grow = fits > items_.capacity();
  // Moving the row would leave more waste than entries; an array that has
  // to grow (which copies it) with much waste is laid out afresh instead.
  // Either way everything is laid out afresh (the waste dropped), with
  // half as much again to spare.
  if ((!last && waste_ + s.room > std::max(live_, kCompactFloor)) || (must_grow && waste_ * 4 > rooms)) {
    relayout(keep_rooms, spare);
    return;
  }
  // Little waste: the array grows as it lies (one copy, no walk over the
  // rows, which matters while many rows are reserved one by one).
  if (must_grow) items_.reserve(fits + spare);
  if (last) {
    // The last row of the array grows where it lies.
    items_.resize(s.offset + want);
    s.room = static_cast<std::uint32_t>(want);
    return;
  }
  // Moves to the end; the old room becomes waste.
  items_.resize(at + want);
  std::copy_n(items_.data() + s.offset, s.size, items_.data() + at);
  waste_ += s.room;
  s.offset = at;
  s.room = static_cast<std::uint32_t>(want);
}

// ---------------------------------------------------------------------------
// Bulk layout

template <class Extra>
void FlatRows::relayout(Extra room_for, std::size_t spare) {
  std::size_t total = 0;
  for (std::size_t r = 0; r < slots_.size(); ++r) total += slots_[r].size + room_for(r);
  std::vector<std::uint32_t> fresh;
  fresh.reserve(total + spare);
  // Nothing below allocates: the store is either as it was or laid out anew.
  const std::uint32_t* old = items_.data();
  for (std::size_t r = 0; r < slots_.size(); ++r) {
    Slot& s = slots_[r];
    const std::size_t at = fresh.size();
    const std::size_t room = s.size + room_for(r);
    fresh.insert(fresh.end(), old + s.offset, old + s.offset + s.size);
    fresh.resize(at + room);
    s.offset = at;
    s.room = static_cast<std::uint32_t>(room);
  }
  items_ = std::move(fresh);
  waste_ = 0;
}

void FlatRows::reserve_entries(std::span<const std::uint32_t> extra) {
  const std::size_t n = std::min(extra.size(), slots_.size());
  bool short_of_room = false;
  for (std::size_t r = 0; r < n; ++r) {
    const Slot& s = slots_[r];
    if (std::size_t{s.size} + extra[r] > kMaxRow) throw std::length_error("FlatRows: row too long");
    short_of_room |= s.room - s.size < extra[r];
  }
  if (!short_of_room) return;
  relayout([&](std::size_t r) -> std::size_t { return r < n ? extra[r] : 0; });
}

void FlatRows::refill_transposed(const FlatRows& rows) noexcept {
  clear_entries();
  const std::size_t n = slots_.size();
  std::uint32_t* items = items_.data();
  for (std::size_t u = 0; u < rows.slots_.size(); ++u) {
    const Slot& s = rows.slots_[u];
    const std::uint32_t* row = rows.items_.data() + s.offset;
    for (std::uint32_t k = 0; k < s.size; ++k) {
      if (row[k] >= n) continue;
      Slot& t = slots_[row[k]];
      if (t.size == t.room) continue;
      items[t.offset + t.size++] = static_cast<std::uint32_t>(u);
      ++live_;
    }
  }
}

void FlatRows::compact() {
  relayout([](std::size_t) -> std::size_t { return 0; });
}

}  // namespace vko_classes
