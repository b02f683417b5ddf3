#include "classes/flat_rows.hpp"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <span>
#include <stdexcept>
#include <thread>
#include <vector>

#include "classes/copy_walk_rows.hpp"
#include "classes/mapped_block.hpp"
#include "runtime/huge_pages.hpp"
#include "runtime/worker_threads.hpp"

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
    items_.append(row.begin(), row.end());
    live_ += row.size();
  }
}

// ---------------------------------------------------------------------------
// The entry array

FlatRows::Entries::Entries(const Entries& other) {
  if (other.size_ == 0) return;
  data_ = static_cast<std::uint32_t*>(std::malloc(other.size_ * sizeof(std::uint32_t)));
  if (data_ == nullptr) throw std::bad_alloc();
  std::memcpy(data_, other.data_, other.size_ * sizeof(std::uint32_t));
  size_ = capacity_ = other.size_;
}

FlatRows::Entries& FlatRows::Entries::operator=(const Entries& other) {
  if (this != &other) *this = Entries(other);
  return *this;
}

namespace {

// A large array lives in a mapping of its own (where the system can grow one
// in place): growing it copies nothing and leaves no freed block behind in
// the heap, and its room past the entries costs no memory until it is
// written. Smaller arrays are kept by malloc and realloc.
bool mapped(std::size_t capacity) noexcept {
  return can_map_blocks() && worth_mapping(capacity * sizeof(std::uint32_t));
}

void release(std::uint32_t* data, std::size_t capacity, bool is_mapping) noexcept {
  if (is_mapping)
    unmap_block(data, capacity * sizeof(std::uint32_t));
  else
    std::free(data);
}

}  // namespace

FlatRows::Entries& FlatRows::Entries::operator=(Entries&& other) noexcept {
  if (this != &other) {
    release(data_, capacity_, mapped_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    mapped_ = std::exchange(other.mapped_, false);
  }
  return *this;
}

FlatRows::Entries::~Entries() { release(data_, capacity_, mapped_); }

void FlatRows::Entries::reserve(std::size_t n) {
  if (n <= capacity_) return;
  // Room for the page rounding below too.
  const std::size_t page = page_size();
  if (n > (std::numeric_limits<std::size_t>::max() - page) / sizeof(std::uint32_t)) throw std::bad_alloc();
  if (mapped(n)) {
    // Whole pages: the capacity counts every entry the mapping holds.
    const std::size_t bytes = (n * sizeof(std::uint32_t) + page - 1) / page * page;
    void* grown;
    if (mapped_) {
      // The old mapping stays as it was when this fails.
      grown = remap_block(data_, capacity_ * sizeof(std::uint32_t), bytes);
    } else {
      grown = map_block(bytes);
      if (size_ != 0) std::memcpy(grown, data_, size_ * sizeof(std::uint32_t));
      std::free(data_);
    }
    data_ = static_cast<std::uint32_t*>(grown);
    capacity_ = bytes / sizeof(std::uint32_t);
    mapped_ = true;
    return;
  }
  // realloc keeps the old block when it fails.
  void* grown = std::realloc(data_, n * sizeof(std::uint32_t));
  if (grown == nullptr) throw std::bad_alloc();
  data_ = static_cast<std::uint32_t*>(grown);
  capacity_ = n;
}

void FlatRows::Entries::reserve_block(std::size_t n) {
  if (n == 0 || data_ != nullptr) return reserve(n);
  if (n > std::numeric_limits<std::size_t>::max() / sizeof(std::uint32_t)) throw std::bad_alloc();
  data_ = static_cast<std::uint32_t*>(std::malloc(n * sizeof(std::uint32_t)));
  if (data_ == nullptr) throw std::bad_alloc();
  capacity_ = n;
  // An exact block is written whole (zeroed or copied into) at once.
  vko_runtime::advise_huge_pages(data_, n * sizeof(std::uint32_t));
}

void FlatRows::Entries::resize(std::size_t n) {
  if (n > capacity_) reserve(std::max(n, 2 * capacity_));
  if (n > size_) std::memset(data_ + size_, 0, (n - size_) * sizeof(std::uint32_t));
  size_ = n;
}

void FlatRows::Entries::append(const std::uint32_t* first, const std::uint32_t* last) {
  const auto k = static_cast<std::size_t>(last - first);
  if (k == 0) return;
  if (size_ + k > capacity_) reserve(std::max(size_ + k, 2 * capacity_));
  std::memcpy(data_ + size_, first, k * sizeof(std::uint32_t));
  size_ += k;
}

// ---------------------------------------------------------------------------
// Reading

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
  grow_handing_back(slots_, n);
  // Rows reserved for a batch have their records written at once.
  vko_runtime::advise_room_up_to(slots_, n);
}

void FlatRows::push_row() {
  // An empty row starts at the end of the array: its first entries extend
  // the array where the row lies.
  if (slots_.size() == slots_.capacity()) grow_handing_back(slots_, slots_.size() + 1);
  slots_.push_back(Slot{items_.size(), 0, 0});
}

void FlatRows::add_rows(std::size_t n) {
  reserve_rows(slots_.size() + n);
  slots_.resize(slots_.size() + n, Slot{items_.size(), 0, 0});
}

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
  const std::size_t want = std::min(kMaxRow, std::max({need, std::size_t{s.size} + s.size / 2, kFirstRoom}));
  if (want <= s.room) return;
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
  // Moving the row would leave waste past a quarter of the entries (or of
  // the rows, whose records a close-up walks); an array that has to grow
  // with waste past an eighth of its rooms drops it first (waste is resident
  // memory no row uses). Either way the rows close up (every other row keeps
  // its room: its own growth is paid for), with half as much again to spare.
  const std::size_t waste_floor = std::max({live_, slots_.size(), kCompactFloor});
  if ((!last && 4 * (waste_ + s.room) > waste_floor) || (must_grow && waste_ * 8 > rooms)) {
    close_gaps(i, want, spare);
    return;
  }
  // Little waste: the array grows as it lies (no walk over the rows, which
  // matters while many rows are reserved one by one).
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

void FlatRows::close_gaps(std::size_t i, std::size_t want, std::size_t spare) {
  const Slot& moved = slots_[i];
  const std::vector<std::uint32_t> held(items_.data() + moved.offset,
                                        items_.data() + moved.offset + moved.size);
  // The other rows that own room are found in the order they lie without a
  // sort: one bit per place of the array marks where a row starts, and the
  // row's first place holds its index meanwhile (its first entry waits in
  // its record's offset, which the close-up rewrites anyway).
  std::size_t end = want;
  for (std::size_t r = 0; r < slots_.size(); ++r) {
    if (r != i) end += slots_[r].room;
  }
  const std::size_t old_size = items_.size();
  std::vector<std::uint64_t> starts((old_size + 63) / 64, 0);
  items_.reserve(end + spare);
  // Nothing below allocates: the store is either as it was or closed up.
  // (Lengthening zeroes only places past every row.)
  std::uint32_t* items = items_.data();
  for (std::size_t r = 0; r < slots_.size(); ++r) {
    Slot& s = slots_[r];
    if (r == i || s.room == 0) continue;
    const std::uint64_t first = items[s.offset];
    starts[s.offset / 64] |= std::uint64_t{1} << (s.offset % 64);
    items[s.offset] = static_cast<std::uint32_t>(r);
    s.offset = first;
  }
  std::size_t at = 0;
  for (std::size_t w = 0; w < starts.size(); ++w) {
    for (std::uint64_t bits = starts[w]; bits != 0; bits &= bits - 1) {
      const std::size_t from = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
      Slot& s = slots_[items[from]];
      const auto first = static_cast<std::uint32_t>(s.offset);
      if (from != at) std::memmove(items + at, items + from, s.size * sizeof(std::uint32_t));
      items[at] = first;
      s.offset = at;
      at += s.room;
    }
  }
  if (end > old_size) {
    items_.resize(end);
    items = items_.data();
  }
  Slot& t = slots_[i];
  std::copy(held.begin(), held.end(), items + at);
  t.offset = at;
  t.room = static_cast<std::uint32_t>(want);
  if (end < old_size) items_.resize(end);
  // Rows without room start at the end, where their first entries go.
  for (Slot& s : slots_) {
    if (s.room == 0) s.offset = end;
  }
  waste_ = 0;
}

// ---------------------------------------------------------------------------
// Bulk layout

template <class Extra>
void FlatRows::relayout(Extra room_for) {
  std::size_t total = 0;
  for (std::size_t r = 0; r < slots_.size(); ++r) total += slots_[r].size + room_for(r);
  Entries fresh;
  fresh.reserve_block(total);
  // Nothing below allocates: the store is either as it was or laid out anew.
  // The array is zeroed whole, once, and each row's entries are copied to
  // its start (a fill and a copy per row cost a call or two each).
  fresh.resize(total);
  const std::uint32_t* old = items_.data();
  std::uint32_t* out = fresh.data();
  std::size_t at = 0;
  for (std::size_t r = 0; r < slots_.size(); ++r) {
    Slot& s = slots_[r];
    const std::size_t room = s.size + room_for(r);
    if (s.size != 0) std::memcpy(out + at, old + s.offset, s.size * sizeof(std::uint32_t));
    s.offset = at;
    s.room = static_cast<std::uint32_t>(room);
    at += room;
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
  // Rows keep the room they have where it covers their share of the batch.
  relayout([&](std::size_t r) -> std::size_t {
    const std::size_t spare = slots_[r].room - slots_[r].size;
    return r < n ? std::max<std::size_t>(extra[r], spare) : spare;
  });
}

namespace {

// Gives rows whose rooms are counted in `slots` their offsets, in index
// order, and `fresh` (empty) that many zero entries; returns the total.
template <class Slots, class Entries>
std::size_t place_rooms(Slots& slots, Entries& fresh) {
  std::size_t total = 0;
  for (auto& s : slots) {
    s.offset = total;
    total += s.room;
  }
  fresh.reserve_block(total);
  fresh.resize(total);
  return total;
}

// Whether a batch's pairs jump between far-apart rows: a few windows of the
// batch are read, and the rows they name are counted by blocks of 64 (a
// block's slots share a few cache lines). Pairs that keep to a few hundred
// streams of neighbouring rows (rings, ladders, lattices, hypercubes) hit
// blocks the cache already holds; random pairs touch a new block nearly
// every time.
bool rows_scattered(std::span<const std::pair<std::uint32_t, std::uint32_t>> edges) {
  constexpr std::size_t kWindow = 1024;  // pairs a window
  constexpr std::size_t kWindows = 4;
  constexpr std::size_t kSlots = 4096;  // twice a window's rows: probes stay short
  std::vector<std::uint32_t> table(kSlots);
  std::size_t distinct = 0;
  std::size_t seen = 0;
  const std::size_t room = edges.size() > kWindow ? edges.size() - kWindow : 0;
  for (std::size_t w = 0; w < kWindows; ++w) {
    const std::size_t start = room / (kWindows - 1) * w;
    const std::size_t stop = std::min(edges.size(), start + kWindow);
    std::fill(table.begin(), table.end(), 0);
    const auto file = [&](std::uint32_t row) {
      const std::uint32_t block = (row >> 6) + 1;  // 0 marks a free slot
      std::size_t at = (block * 0x9E3779B1u) >> 20;  // the top 12 bits
      while (table[at] != 0 && table[at] != block) at = (at + 1) & (kSlots - 1);
      if (table[at] == 0) {
        table[at] = block;
        ++distinct;
      }
    };
    for (std::size_t i = start; i < stop; ++i) {
      file(edges[i].first);
      file(edges[i].second);
    }
    seen += 2 * (stop - start);
  }
  return distinct * 8 > seen;
}

// Threads for filling rows of `total` entries: from 2^20 entries on, up
// to four (each reads every pair for its own rows), where second threads
// may be started.
std::size_t fill_workers(std::size_t total) {
  if (total < (std::size_t{1} << 20) || !vko_runtime::allocations_are_not_refused()) return 1;
  return std::clamp<std::size_t>(vko_runtime::processors_allowed(), 1, 4);
}

// Runs fill(first, stop) over the rows [0, n) cut into `workers` ranges of
// about equal rooms (`slots` placed, in index order), each on a thread of
// its own (the calling thread takes the first, and any a thread could not
// be started for). `fill` writes only its own rows and throws nothing.
template <class Slots, class Fill>
void fill_by_row_ranges(std::size_t workers, std::size_t total, const Slots& slots, Fill&& fill) {
  std::vector<std::uint32_t> cuts(workers + 1, static_cast<std::uint32_t>(slots.size()));
  cuts[0] = 0;
  for (std::size_t w = 1; w < workers; ++w) {
    const std::size_t share = total / workers * w;
    cuts[w] = static_cast<std::uint32_t>(
        std::partition_point(slots.begin(), slots.end(), [&](const auto& s) { return s.offset < share; }) -
        slots.begin());
  }
  std::vector<std::thread> threads;
  std::size_t started = 1;
  try {
    threads.reserve(workers - 1);
    for (; started < workers; ++started) threads.emplace_back([&, w = started] { fill(cuts[w], cuts[w + 1]); });
  } catch (...) {
    // No thread to be had: the rest is filled here.
  }
  fill(cuts[0], cuts[1]);
  for (std::size_t w = started; w < workers; ++w) fill(cuts[w], cuts[w + 1]);
  for (std::thread& t : threads) t.join();
}

}  // namespace

void FlatRows::assign_from_edges(std::size_t n, std::span<const std::pair<std::uint32_t, std::uint32_t>> edges) {
  // The rows' sizes are counted into their rooms, the offsets follow, and
  // each pair is written where its rows have got to: two passes over the
  // pairs, one over the rows, nothing moved.
  std::vector<Slot> slots;
  vko_runtime::reserve_written_whole(slots, n);
  slots.resize(n);
  // Pairs (l, r) with l < r throughout, in order of l or in order of r, put
  // every entry a row takes as an r before every one it takes as an l: their
  // rows are filled then in two passes, the r ends first, and the side in
  // order is written row after row.
  bool two_sided = true, by_left = true, by_right = true;
  std::uint32_t last_left = 0, last_right = 0;
  for (const auto& [l, r] : edges) {
    if (slots[l].room == kMaxRow || slots[r].room == kMaxRow) throw std::length_error("FlatRows: row too long");
    ++slots[l].room;
    if (l != r) ++slots[r].room;
    two_sided &= l < r;
    by_left &= l >= last_left;
    by_right &= r >= last_right;
    last_left = l;
    last_right = r;
  }
  Entries fresh;
  const std::size_t total = place_rooms(slots, fresh);
  std::uint32_t* items = fresh.data();
  const bool r_first = two_sided && (by_left || by_right);
  // Over many entries the rows are cut into ranges, each filled on a thread
  // of its own from all the pairs, in the same order: the same rows.
  // (Not where the pairs are staged by block of rows below: over many rows
  // at random, a thread's rows are still too many for its cache.)
  const bool many_rows = n >= (std::size_t{1} << 16) && edges.size() >= (std::size_t{1} << 16);
  const bool scattered = many_rows && rows_scattered(edges);
  if (const std::size_t workers = fill_workers(total); workers > 1 && !scattered) {
    fill_by_row_ranges(workers, total, slots, [&](std::uint32_t first, std::uint32_t stop) {
      const std::uint32_t width = stop - first;
      const auto put = [&](std::uint32_t row, std::uint32_t other) {
        if (row - first >= width) return;
        Slot& a = slots[row];
        items[a.offset + a.size++] = other;
      };
      if (r_first) {
        for (const auto& [l, r] : edges) put(r, l);
        for (const auto& [l, r] : edges) put(l, r);
      } else {
        for (const auto& [l, r] : edges) {
          put(l, r);
          if (l != r) put(r, l);
        }
      }
    });
    slots_ = std::move(slots);
    items_ = std::move(fresh);
    live_ = total;
    waste_ = 0;
    return;
  }
  // Two passes write straight to the rows: the staging below keeps rows
  // spread at random in cache, which two scattered passes do not (2-2.7x
  // slower over 2^21 rows).
  if (r_first && !scattered) {
    for (const auto& [l, r] : edges) {
      Slot& b = slots[r];
      items[b.offset + b.size++] = l;
    }
    for (const auto& [l, r] : edges) {
      Slot& a = slots[l];
      items[a.offset + a.size++] = r;
    }
    slots_ = std::move(slots);
    items_ = std::move(fresh);
    live_ = total;
    waste_ = 0;
    return;
  }
  // Over many rows each entry written straight to its row would miss the
  // cache: the entries then first go by block of rows (a few hundred write
  // streams) into the place their block takes, in order, and each block is
  // laid out within that place, which the cache holds. Without room for that
  // staging, or where the pairs keep to neighbouring rows, they are written
  // straight.
  constexpr unsigned kBlockBits = 9;  // at most 2^9 blocks
  const unsigned shift = static_cast<unsigned>(std::max<std::size_t>(std::bit_width(n), kBlockBits)) - kBlockBits;
  struct Entry {
    std::uint32_t row, other;
  };
  std::vector<Entry> staged;
  // (Below 2^16 rows their slots stay in cache and the straight writes are
  // the faster.)
  if (scattered) {
    try {
      staged.resize(total);
    } catch (const std::bad_alloc&) {
    }
  }
  if (staged.empty()) {
    for (const auto& [l, r] : edges) {
      Slot& a = slots[l];
      items[a.offset + a.size++] = r;
      if (l != r) {
        Slot& b = slots[r];
        items[b.offset + b.size++] = l;
      }
    }
  } else {
    const std::size_t blocks = ((n - 1) >> shift) + 1;
    const auto block_start = [&](std::size_t q) { return (q << shift) < n ? slots[q << shift].offset : total; };
    std::vector<std::size_t> fill(blocks);
    for (std::size_t q = 0; q < blocks; ++q) fill[q] = block_start(q);
    for (const auto& [l, r] : edges) {
      staged[fill[l >> shift]++] = Entry{l, r};
      if (l != r) staged[fill[r >> shift]++] = Entry{r, l};
    }
    for (std::size_t i = 0; i < total; ++i) {
      Slot& a = slots[staged[i].row];
      items[a.offset + a.size++] = staged[i].other;
    }
  }
  slots_ = std::move(slots);
  items_ = std::move(fresh);
  live_ = total;
  waste_ = 0;
}

void FlatRows::assign_from_arcs(std::size_t n, std::span<const std::pair<std::uint32_t, std::uint32_t>> arcs,
                                bool by_target) {
  // The rows are counted and filled through one 32-bit place per row (a
  // quarter of a slot: where arcs land at random over many rows, the cache
  // holds them), and the slots are written once, in order, at the end.
  if (arcs.size() > std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
  std::vector<std::uint32_t> next(n, 0);
  for (const auto& [source, target] : arcs) {
    std::uint32_t& count = next[by_target ? target : source];
    if (count == kMaxRow) throw std::length_error("FlatRows: row too long");
    ++count;
  }
  // Each row's count becomes where its first entry goes.
  std::uint32_t total = 0;
  for (std::uint32_t& at : next) {
    const std::uint32_t count = at;
    at = total;
    total += count;
  }
  Entries fresh;
  fresh.reserve_block(total);
  fresh.resize(total);
  std::vector<Slot> slots;
  slots.reserve(n);
  std::uint32_t* items = fresh.data();
  for (const auto& [source, target] : arcs) items[next[by_target ? target : source]++] = by_target ? source : target;
  // Each place now holds where its row ends, which is where the next begins.
  std::uint32_t begin = 0;
  for (const std::uint32_t end : next) {
    slots.push_back(Slot{begin, end - begin, end - begin});
    begin = end;
  }
  slots_ = std::move(slots);
  items_ = std::move(fresh);
  live_ = total;
  waste_ = 0;
}

std::span<std::uint32_t> FlatRows::assign_sized(std::span<const std::uint32_t> sizes) {
  std::vector<Slot> slots;
  vko_runtime::reserve_written_whole(slots, sizes.size());
  slots.resize(sizes.size());
  for (std::size_t r = 0; r < sizes.size(); ++r) slots[r].size = slots[r].room = sizes[r];
  Entries fresh;
  const std::size_t total = place_rooms(slots, fresh);
  slots_ = std::move(slots);
  items_ = std::move(fresh);
  live_ = total;
  waste_ = 0;
  return {items_.data(), total};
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

namespace {

// The pass of FlatRows::in_copy_walk_order, writing into `to`, a copy of
// `from`. False when some row's counts show it does not list its
// neighbours back (`to` then partly written over); entries are counted, not
// compared.
bool fill_copy_walk_order(const FlatRows& from, FlatRows& to) {
  // One pass in node order writes both parts of every row: each node's
  // later neighbours receive it as their next earlier neighbour (rows list
  // each neighbour once, on both sides), so no row is sorted.
  const std::size_t n = from.size();
  // Where each row's next entry goes and where it ends, side by side: the
  // writes into later rows land at random, one cache line each (fetching
  // them ahead of the pass measured slower: the extra reads of the rows cost
  // more than the waits they save).
  struct Fill {
    std::uint32_t* next;
    std::uint32_t* end;
  };
  // One more, past the rows, takes the writes that go nowhere.
  std::uint32_t sink[1] = {0};
  std::vector<Fill> fill(n + 1);
  for (std::size_t s = 0; s < n; ++s) {
    const std::span<std::uint32_t> row = to.row_mut(s);
    fill[s] = {row.data(), row.data() + row.size()};
  }
  fill[n] = {sink, sink + 1};
  // Whether an entry is earlier or later is a coin toss: each entry is
  // written to both of its places without a branch, a place it does not
  // belong to being the sink, and only the cursors it belongs to advance.
  for (std::size_t s = 0; s < n; ++s) {
    std::uint32_t* next = fill[s].next;
    std::uint32_t* const end = fill[s].end;
    for (const std::uint32_t t : from[s]) {
      // A row that does not list its neighbour back overflows one of the
      // two rows here or leaves one short (checked after the pass).
      if (t >= n) return false;
      // 0 or 1 each, chosen by arithmetic (a conditional would be compiled
      // into the branch this loop avoids).
      const std::size_t mine = t >= s;  // a later neighbour, or the node's own loop
      const std::size_t theirs = t > s;
      if ((static_cast<std::size_t>(next == end) & mine) != 0) return false;
      std::uint32_t* const spot[2] = {sink, next};
      *spot[mine] = t;
      next += mine;
      Fill& f = fill[n ^ ((t ^ n) & (0 - theirs))];
      if (f.next == f.end) return false;
      *f.next = static_cast<std::uint32_t>(s);
      f.next += theirs;
    }
    fill[s].next = next;
  }
  // Every row filled to its size: no row left an entry without its partner.
  for (std::size_t s = 0; s < n; ++s)
    if (fill[s].next != fill[s].end) return false;
  return true;
}

}  // namespace

FlatRows FlatRows::in_copy_walk_order() const {
  // The rows are copied as they lie (each keeps its place and room) and
  // every entry is written over.
  FlatRows to(*this);
  if (fill_copy_walk_order(*this, to)) return to;
  // Rows the pass refused (which no store holds) are rearranged one by one,
  // from their entries as they were: the same order where the pass would
  // have given one, and no read past the rows where not.
  std::vector<std::uint32_t> later;
  const auto place = [](std::uint32_t t) { return std::uint64_t{t}; };
  for (std::size_t s = 0; s < slots_.size(); ++s) {
    const std::span<const std::uint32_t> was = (*this)[s];
    const std::span<std::uint32_t> row = to.row_mut(s);
    std::copy(was.begin(), was.end(), row.begin());
    order_row_for_copy_walk(row, s, place, later);
  }
  return to;
}

void FlatRows::compact() {
  relayout([](std::size_t) -> std::size_t { return 0; });
}

}  // namespace vko_classes
