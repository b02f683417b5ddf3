// FlatRows: one row of node indices per node, all rows in one array.
//
// Layout
//   items   every row's entries, in one vector; a row owns the stretch
//           items[offset, offset + room) and its entries are the first
//           `size` of them, in row order.
//   slots   per row {offset, size, room}, by row index (16 bytes a row).
//   waste   entries of items no row owns any more: the old room of a row
//           that moved, the room of a removed row.
//
// Appending to a row with room left writes in place. A full row at the end of
// the array grows in place; any other full row moves to the end with room for
// half as many entries again, and its old room becomes waste. When moving a
// row would leave waste past a quarter of the live entries, of the rows or of
// 64, whichever is largest, or the array has to grow with waste past an
// eighth of the rooms, the rows close up where they lie, in the order they
// lie, each keeping its room, the waste dropped, and the array keeps half as
// much again to spare (at least one entry per row). The array itself grows in
// place where it can (a large one in a mapping of its own): a store built
// edge by edge leaves no trail of older, smaller arrays behind. So a push
// costs amortised constant time, building costs no allocation per row, a copy
// is a few memcpys, and a row costs 16 bytes beside its entries. `compact()`
// lays the rows out afresh in index order, each fitted to its entries. A
// fresh layout (compact, reserve_entries) is one malloc block, as a copy is:
// it is exact, and a batch laid out after its staging is freed takes the
// memory the heap got back; the block moves into a mapping the first time it
// grows.
//
// Removing an entry keeps the order of the others. Row views (RowView) and
// mutable spans point into the array: any growth of any row, a compaction or
// a reserve invalidates them, as a reallocation does for a vector of rows.
//
// Row sizes and rooms are 32-bit: a row holds fewer than 2^32 entries (a
// larger one throws std::length_error); the array itself may be larger.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <span>
#include <utility>
#include <vector>

namespace vko_classes {

// A read view of one row: a span of its entries (begin, end, size, empty,
// operator[], data), comparable with another view or with a vector.
class RowView : public std::span<const std::uint32_t> {
 public:
  using std::span<const std::uint32_t>::span;
  RowView() noexcept = default;
  RowView(std::span<const std::uint32_t> s) noexcept  // NOLINT: a span is a view
      : std::span<const std::uint32_t>(s) {}

  // The entries, copied.
  std::vector<std::uint32_t> to_vector() const { return {begin(), end()}; }

  friend bool operator==(RowView a, RowView b) noexcept;
  friend bool operator==(RowView a, const std::vector<std::uint32_t>& b) noexcept {
    return a == RowView(b.data(), b.size());
  }
};

class FlatRows {
 public:
  using value_type = std::uint32_t;

  // Walks the rows in index order, yielding each one's view.
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = RowView;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = RowView;

    const_iterator() noexcept = default;
    const_iterator(const FlatRows* rows, std::size_t i) noexcept : rows_(rows), i_(i) {}
    RowView operator*() const noexcept { return (*rows_)[i_]; }
    const_iterator& operator++() noexcept {
      ++i_;
      return *this;
    }
    const_iterator operator++(int) noexcept {
      const_iterator old = *this;
      ++i_;
      return old;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) noexcept {
      return a.i_ == b.i_;
    }

   private:
    const FlatRows* rows_ = nullptr;
    std::size_t i_ = 0;
  };
  using iterator = const_iterator;

  // A row-source callable over these rows: row i, empty past the last row.
  struct Source {
    const FlatRows* rows;
    std::span<const std::uint32_t> operator()(std::size_t i) const noexcept {
      return i < rows->size() ? std::span<const std::uint32_t>((*rows)[i])
                              : std::span<const std::uint32_t>{};
    }
  };

  FlatRows() noexcept = default;
  // The given rows, laid out exactly in index order.
  FlatRows(std::initializer_list<std::initializer_list<std::uint32_t>> rows);
  FlatRows(const FlatRows&) = default;  // the arrays copied as they lie
  FlatRows(FlatRows&&) noexcept = default;
  FlatRows& operator=(const FlatRows&) = default;
  FlatRows& operator=(FlatRows&&) noexcept = default;

  // ---- reading ----------------------------------------------------------

  std::size_t size() const noexcept { return slots_.size(); }
  bool empty() const noexcept { return slots_.empty(); }
  // Entries over all rows.
  std::size_t entry_count() const noexcept { return live_; }
  // Entries of the array that no row owns (rooms left behind by moves).
  std::size_t waste() const noexcept { return waste_; }
  // Row i (i < size()).
  RowView operator[](std::size_t i) const noexcept {
    const Slot& s = slots_[i];
    return RowView(items_.data() + s.offset, s.size);
  }
  std::size_t row_size(std::size_t i) const noexcept { return slots_[i].size; }
  const_iterator begin() const noexcept { return {this, 0}; }
  const_iterator end() const noexcept { return {this, slots_.size()}; }
  Source source() const noexcept { return Source{this}; }
  // Where row i's record lies, for prefetching before its entries are read.
  const void* slot_address(std::size_t i) const noexcept { return slots_.data() + i; }
  // Bytes held (rows' records and the entry array, capacity included).
  std::size_t heap_bytes() const noexcept;

  // Same rows with the same entries in the same orders (layouts may differ).
  friend bool operator==(const FlatRows& a, const FlatRows& b) noexcept;
  friend bool operator==(const FlatRows& a,
                         const std::vector<std::vector<std::uint32_t>>& b) noexcept;

  // ---- rows -------------------------------------------------------------

  // Room for `n` rows in all (a hint; nothing else changes). Grows
  // geometrically, so a run of small requests stays amortised.
  void reserve_rows(std::size_t n);
  // Appends an empty row.
  void push_row();
  // Appends `n` empty rows.
  void add_rows(std::size_t n);
  // Removes the last row (its room becomes waste).
  void pop_row() noexcept;
  // Removes every row.
  void clear() noexcept;
  // Empties every row; each keeps its room.
  void clear_entries() noexcept;
  // Empties row i; it keeps its room.
  void clear_row(std::size_t i) noexcept {
    live_ -= slots_[i].size;
    slots_[i].size = 0;
  }
  // Removes many rows at once: row i stays, as row to[i], unless to[i] is
  // kGone, and the entries of the rows that stay are renumbered by `to`, an
  // entry v going when to[v] is kGone, the rest keeping their order. `to`
  // numbers the rows that stay densely in order and covers every entry.
  // Allocates nothing.
  static constexpr std::uint32_t kGone = UINT32_MAX;
  void renumber(std::span<const std::uint32_t> to) noexcept;
  // After removals: when the array (or the row records) holds more than four
  // times the places it needs, the rows are laid out afresh with exactly
  // their entries, if the memory for that can be had.
  void release_slack() noexcept;

  // ---- entries ----------------------------------------------------------

  // Appends `v` to row i. Allocates only when the row is full.
  void push(std::size_t i, std::uint32_t v) {
    Slot& s = slots_[i];
    if (s.size == s.room) make_room(i, 1);
    items_[slots_[i].offset + slots_[i].size++] = v;
    ++live_;
  }
  // Room for `more` entries beyond row i's present ones, so that as many
  // pushes to it allocate nothing.
  void reserve_row_entries(std::size_t i, std::size_t more) {
    const Slot& s = slots_[i];
    if (s.room - s.size < more) make_room(i, more);
  }
  // Removes the last entry of row i (which must not be empty).
  void pop(std::size_t i) noexcept {
    --slots_[i].size;
    --live_;
  }
  // Removes the first entry equal to `v` from row i, keeping the others in
  // order; false when the row lacks it.
  bool erase_value(std::size_t i, std::uint32_t v) noexcept;
  // Row i's entries, writable in place (for reordering).
  std::span<std::uint32_t> row_mut(std::size_t i) noexcept {
    const Slot& s = slots_[i];
    return {items_.data() + s.offset, s.size};
  }

  // ---- bulk layout ------------------------------------------------------

  // Makes room so that row i takes `extra[i]` more entries without
  // allocating (rows past extra.size() need none). When some row lacks it,
  // every row is laid out afresh, in index order, with exactly its entries
  // plus its extra.
  void reserve_entries(std::span<const std::uint32_t> extra);
  // Refills every row, in its present room, with the transpose of `rows`:
  // row v lists each u whose row in `rows` holds v, in ascending u (twice if
  // held twice). An entry whose row is full, or past the last row, is passed
  // over: rows sized as the transpose needs (a store's predecessor rows
  // against its successor rows) take every one.
  void refill_transposed(const FlatRows& rows) noexcept;
  // The rows of an undirected store (row u lists v exactly when row v lists
  // u; a self-loop once, in its own row; no entry twice) in the order a
  // rebuild by the copy walk over the rows in index order gives them: row u
  // lists first its neighbours below u, ascending, then its other entries
  // in their present order. Laid out as these rows are. Transposed in one
  // pass, which counts entries but does not compare them: rows whose counts
  // do not balance (or hold an entry past the last row) are rearranged row
  // by row instead, an entry past the last row counting as later; one-sided
  // rows whose counts happen to balance come out of the right sizes with
  // their earlier entries taken from the transpose (no store holds such
  // rows).
  FlatRows in_copy_walk_order() const;
  // Lays the rows out afresh in index order with exactly their entries.
  void compact();
  // Replaces every row by the `n` rows of an undirected store whose edges
  // went in as `edges` (index pairs, in order): row u lists, in the order of
  // `edges`, the other end of each pair at u (a pair (u, u) once). Laid out
  // in index order in one block, each row fitted to its entries. Every
  // index must be below `n`. Throws (std::bad_alloc, std::length_error for a
  // row too long) with the rows as they were.
  void assign_from_edges(std::size_t n, std::span<const std::pair<std::uint32_t, std::uint32_t>> edges);
  // The same for one side of a directed store whose arcs went in as `arcs`
  // (source, target): row u lists, in the order of `arcs`, the target of each
  // arc leaving u, or with `by_target` the source of each arc entering u.
  void assign_from_arcs(std::size_t n, std::span<const std::pair<std::uint32_t, std::uint32_t>> arcs,
                        bool by_target);
  // Replaces every row by sizes.size() rows of those sizes, laid out in
  // index order in one block, each fitted to its entries, and hands the
  // entries (zero), row after row, to the caller to write. Throws
  // std::bad_alloc with the rows as they were.
  std::span<std::uint32_t> assign_sized(std::span<const std::uint32_t> sizes);

 private:
  struct Slot {
    std::uint64_t offset = 0;
    std::uint32_t size = 0;
    std::uint32_t room = 0;
  };

  // The entry array: a vector of node indices kept by malloc and realloc, or
  // once large in a mapping of its own (flat_rows.cpp).
  class Entries {
   public:
    Entries() noexcept = default;
    // Holds exactly the entries copied, in a malloc block whatever its size:
    // copies are made and dropped often, and the heap reuses their memory.
    Entries(const Entries& other);
    Entries(Entries&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)),
          size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)),
          mapped_(std::exchange(other.mapped_, false)) {}
    Entries& operator=(const Entries& other);
    Entries& operator=(Entries&& other) noexcept;
    ~Entries();

    std::uint32_t* data() noexcept { return data_; }
    const std::uint32_t* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    std::size_t capacity() const noexcept { return capacity_; }
    std::uint32_t& operator[](std::size_t i) noexcept { return data_[i]; }
    void clear() noexcept { size_ = 0; }
    // Capacity for `n` entries, the entries kept; unchanged on failure.
    void reserve(std::size_t n);
    // Capacity for exactly `n` entries of an empty array, in one malloc
    // block whatever its size (a mapping of its own only once it grows).
    void reserve_block(std::size_t n);
    // `n` entries, new ones zero.
    void resize(std::size_t n);
    void append(const std::uint32_t* first, const std::uint32_t* last);

   private:
    std::uint32_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    bool mapped_ = false;  // data_ is a mapping of its own, else a malloc block
  };

  // Makes room for `more` entries in row i (out of line: the rare path).
  void make_room(std::size_t i, std::size_t more);
  // Drops the waste where the rows lie: every row but i slides down, in the
  // order they lie, keeping its room; row i goes to the end with `want` of
  // room. The array keeps capacity for `spare` more entries.
  void close_gaps(std::size_t i, std::size_t want, std::size_t spare);
  // Lays every row out afresh in index order: row r gets its size plus
  // room_for(r) of room.
  template <class Extra>
  void relayout(Extra room_for);
  // Drops the rows that `keep_row` refuses (their rooms become waste) and
  // maps the entries of the others through `entry` (kGone drops one).
  template <class KeepRow, class MapEntry>
  void filter_rows(KeepRow keep_row, MapEntry entry) noexcept;

  std::vector<Slot> slots_;
  Entries items_;
  std::size_t live_ = 0;   // entries over all rows
  std::size_t waste_ = 0;  // entries of items_ that no row owns
};

}  // namespace vko_classes
