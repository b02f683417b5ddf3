// Preferential attachment: Barabasi-Albert grown from a star, and the
// Holme-Kim powerlaw cluster model whose targets leave their set in CPython's
// set.pop order.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include "classes/beside_thread.hpp"
#include "classes/decimal_order.hpp"
#include "classes/mapped_block.hpp"
#include "generators/marked_scan.hpp"
#include "generators/seeded.hpp"
#include "runtime/huge_pages.hpp"
#include "runtime/number_text.hpp"

namespace vko_generators {

using vko_runtime::PythonRandom;
using vko_runtime::draws_below;

using vko_classes::IndexPair;
using vko_classes::NodeIndex;
using vko_runtime::DecisionAction;

namespace {

// Draws uniform elements of the repeated-nodes list (each node once per
// edge end it carries) until `m` distinct nodes came up; they are left in
// `targets` in the order each was first drawn. `stamp` marks the members
// of the current step (stamp[x] == step). At least as many draws as members
// still missing are needed, so those are taken at once and the entries they
// land on asked for before they are read (the same draws, tested in the same
// order). The list gives its size(), where an entry lies (place(i), asked
// for ahead) and the node at a place (at(place)).
template <class List>
void draw_distinct(PythonRandom& rng, const List& repeated, std::uint64_t m, std::vector<std::uint32_t>& stamp,
                   std::uint32_t step, std::vector<NodeIndex>& targets) {
  constexpr std::size_t kBatch = 32;
  std::array<NodeIndex, kBatch> drawn;
  targets.clear();
  while (targets.size() < m) {
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(m - targets.size(), kBatch));
    rng.randbelow_fill(repeated.size(), std::span(drawn.data(), count));
    for (std::size_t i = 0; i < count; ++i) drawn[i] = repeated.place(drawn[i]);
    for (std::size_t i = 0; i < count; ++i) {
      drawn[i] = repeated.at(drawn[i]);
      __builtin_prefetch(&stamp[drawn[i]]);
    }
    for (std::size_t i = 0; i < count; ++i) {
      const NodeIndex x = drawn[i];
      if (stamp[x] == step) continue;
      stamp[x] = step;
      targets.push_back(x);
    }
  }
}

// A repeated-nodes list kept whole: an entry lies at its own index.
template <class Entry>
struct WholeList {
  const std::vector<Entry>& entries;
  std::size_t size() const { return entries.size(); }
  std::uint32_t place(std::uint32_t i) const {
    __builtin_prefetch(&entries[i]);
    return i;
  }
  NodeIndex at(std::uint32_t place) const { return entries[place]; }
};

// The Barabasi-Albert edges in insertion order: the star 0-1..m, then each
// new node s joined to m distinct nodes drawn from the repeated-nodes list,
// in ascending order.
std::vector<IndexPair> barabasi_albert_edges(NodeIndex count, NodeIndex k, std::uint64_t seed) {
  std::vector<IndexPair> edges;
  edges.reserve(std::size_t{k} + std::size_t{count - k - 1} * k);
  std::vector<NodeIndex> repeated;
  repeated.reserve(2 * edges.capacity());
  for (NodeIndex i = 1; i <= k; ++i) edges.emplace_back(0, i);
  repeated.insert(repeated.end(), k, 0);
  for (NodeIndex i = 1; i <= k; ++i) repeated.push_back(i);
  PythonRandom rng(seed);
  std::vector<std::uint32_t> stamp(count, 0);
  std::vector<NodeIndex> targets;
  targets.reserve(k);
  for (NodeIndex s = k + 1; s < count; ++s) {
    draw_distinct(rng, WholeList<NodeIndex>{repeated}, k, stamp, s, targets);
    std::sort(targets.begin(), targets.end());
    for (NodeIndex t : targets) edges.emplace_back(s, t);
    repeated.insert(repeated.end(), targets.begin(), targets.end());
    repeated.insert(repeated.end(), k, s);
  }
  return edges;
}

// A node index (or row position) of a model on fewer than 65535 nodes.
using ShortIndex = std::uint16_t;
static_assert(kMaxRandomNodes < 65535);

// The rows' array: a mapping of its own where the system has them and the
// array is large (growing it then moves no entries and holds no second
// copy), else a heap block.
class RowArray {
 public:
  RowArray() = default;
  RowArray(const RowArray&) = delete;
  RowArray& operator=(const RowArray&) = delete;
  ~RowArray() { release(); }
  ShortIndex* get() const noexcept { return data_; }
  // Room for `capacity` entries, the first `kept` kept; throws
  // std::bad_alloc with the array as it was.
  void grow(std::size_t capacity, std::size_t kept) {
    const std::size_t bytes = std::max<std::size_t>(capacity, 1) * sizeof(ShortIndex);
    if (!data_) mapped_ = vko_classes::can_map_blocks() && vko_classes::worth_mapping(bytes);
    if (mapped_) {
      data_ = static_cast<ShortIndex*>(data_ ? vko_classes::remap_block(data_, bytes_, bytes)
                                             : vko_classes::map_block(bytes));
      // Written through over the model: a few large pages, not a fault
      // every 2048 entries.
      vko_classes::advise_huge_block(data_, bytes);
    } else {
      auto* fresh = static_cast<ShortIndex*>(::operator new(bytes));
      if (kept) std::memcpy(fresh, data_, kept * sizeof(ShortIndex));
      ::operator delete(data_);
      data_ = fresh;
    }
    bytes_ = bytes;
  }

  // Frees the array (it may grow again from nothing).
  void release() noexcept {
    if (mapped_) vko_classes::unmap_block(data_, bytes_);
    else ::operator delete(data_);
    data_ = nullptr;
    bytes_ = 0;
    mapped_ = false;
  }

 private:
  ShortIndex* data_ = nullptr;
  std::size_t bytes_ = 0;
  bool mapped_ = false;
};

// The powerlaw model's repeated-nodes list: its first k nodes, then for each
// step s the k nodes s joined, in join order (a join repeated by a later pop
// too), and k times s. Only the joins are kept: an entry in the second half
// of a step's is that step's node, known from its index without a read, and
// the list the draws read at random is half as long.
class StepJoins {
 public:
  StepJoins(NodeIndex k, std::size_t planned_joins)
      : k_(k), per_step_(2 * k), by_step_(~std::uint64_t{0} / per_step_ + 1) {
    vko_runtime::reserve_written_whole(joins_, std::size_t{k} + planned_joins);
    for (NodeIndex i = 0; i < k; ++i) joins_.push_back(static_cast<ShortIndex>(i));
  }
  // Between steps (every step's k joins in).
  std::size_t size() const { return 2 * joins_.size() - k_; }
  void push_back(ShortIndex x) { joins_.push_back(x); }
  // A place in the joins, or kNode with the node, asked for. Which one a
  // draw lands on is not foreseen: both are worked out and one picked, and
  // a node's place in the joins (below their count) is read as well.
  std::uint32_t place(std::uint32_t i) const {
    if (i < k_) return i;
    const std::uint32_t j = i - k_;
    // j / (2k) by a multiply (exact for every 32-bit j).
    const auto step = static_cast<std::uint32_t>((static_cast<unsigned __int128>(by_step_) * j) >> 64);
    const std::uint32_t offset = j - step * per_step_;
    const std::uint32_t node = 0 - static_cast<std::uint32_t>(offset >= k_);  // all ones for a node
    const std::uint32_t place = ((kNode | (k_ + step)) & node) | ((k_ + step * k_ + offset) & ~node);
    __builtin_prefetch(&joins_[place & ~kNode]);
    return place;
  }
  NodeIndex at(std::uint32_t place) const {
    const std::uint32_t where = place & ~kNode;
    const std::uint32_t node = 0 - (place >> 31);  // all ones for a node
    return (where & node) | (joins_[where] & ~node);
  }

 private:
  // The list's indices stay far below it (kMaxRandomNodes squared, twice).
  static constexpr std::uint32_t kNode = std::uint32_t{1} << 31;
  static_assert(2 * std::uint64_t{kMaxRandomNodes} * kMaxRandomNodes < kNode);
  std::uint32_t k_;
  std::uint32_t per_step_;
  std::uint64_t by_step_;
  std::vector<ShortIndex> joins_;
};

// The model's rows, all in one array: each row has room of its own, and a
// row that outgrows it moves to the end of the array with twice the room.
// Appends reach one short header and the row's end; no row is an allocation
// of its own. When the array is full, the rows are closed up in place over
// the rooms moved rows left behind; only when that frees less than an eighth
// of it does the array grow, by a quarter.
class GrowingRows {
 public:
  // `entries` is the number the rows will hold; the array starts at twice
  // that, the rooms moved rows leave behind included (at 1.5 times, small k
  // closed the rows up once per call).
  explicit GrowingRows(std::size_t rows, std::size_t entries) : rows_(rows) { reallocate(2 * entries); }
  // Gives the (empty) row `row` room for `room` entries (at least two, and
  // below kLeft).
  void open(std::size_t row, std::uint32_t room) {
    rows_[row] = Row{claim(room), 0, static_cast<ShortIndex>(room)};
  }
  void push_back(std::size_t row, ShortIndex x) {
    Row& r = rows_[row];
    if (r.size == r.room) [[unlikely]]
      move_to_end(row);
    data_.get()[r.begin + r.size++] = x;
  }
  std::span<const ShortIndex> operator[](std::size_t row) const {
    const Row& r = rows_[row];
    return {data_.get() + r.begin, r.size};
  }
  const void* header(std::size_t row) const { return &rows_[row]; }
  // The place the next entry of `row` goes to, or its start (its header
  // asked for before).
  const void* end_of(std::size_t row) const { return data_.get() + rows_[row].begin + rows_[row].size; }
  const void* start_of(std::size_t row) const { return data_.get() + rows_[row].begin; }
  // Frees the rows (none may be read after).
  void release() {
    std::vector<Row>().swap(rows_);
    data_.release();
    used_ = capacity_ = 0;
  }
  // Whether the array is past what the nearer caches hold: rows read or
  // written at random are then worth asking for ahead.
  bool large() const { return capacity_ * sizeof(ShortIndex) > (std::size_t{1} << 20); }

 private:
  // Eight bytes: the headers of the rows a step reaches stay in the nearer
  // caches more often.
  struct Row {
    std::uint32_t begin = 0;
    ShortIndex size = 0;
    ShortIndex room = 0;
  };
  // Marks the start of a room its row left (a row index is below it).
  static constexpr ShortIndex kLeft = 0xFFFF;
  // A room is at most twice a row's length or the room a row opens with
  // (the model's k + 64 at most), so its length is below kLeft.
  static_assert(2 * kMaxRandomNodes + 64 < kLeft);
  // The start of `room` entries past the last row's room (their values
  // unset: a row writes an entry before it reads it).
  std::uint32_t claim(std::size_t room) {
    if (used_ + room > capacity_) [[unlikely]]
      close_up(room);
    const auto begin = static_cast<std::uint32_t>(used_);
    used_ += room;
    return begin;
  }
  // Moves every opened row down onto the end of the room before it, in the
  // order the rows lie, then grows the array if `room` and an eighth of it
  // do not fit past them. The rooms lie one after another from the start: a
  // room a row left starts with kLeft and its length (move_to_end), and each
  // opened row's first entry is set aside in its header (in place of its
  // start) for its index, so one walk over the rooms finds every row where
  // it lies.
  void close_up(std::size_t room) {
    ShortIndex* data = data_.get();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      Row& r = rows_[i];
      if (r.room == 0) continue;
      const std::uint32_t begin = r.begin;
      r.begin = r.size != 0 ? data[begin] : 0;  // an empty row's first place was never written
      data[begin] = static_cast<ShortIndex>(i);
    }
    std::size_t at = 0;
    for (std::size_t from = 0; from < used_;) {
      if (data[from] == kLeft) {
        from += data[from + 1];
        continue;
      }
      Row& r = rows_[data[from]];
      data[from] = static_cast<ShortIndex>(r.begin);
      std::memmove(data + at, data + from, r.size * sizeof(ShortIndex));
      r.begin = static_cast<std::uint32_t>(at);
      at += r.room;
      from += r.room;
    }
    used_ = at;
    if (used_ + room + capacity_ / 8 > capacity_) reallocate(capacity_ + capacity_ / 4 + room);
  }
  void reallocate(std::size_t capacity) {
    // Row offsets are 32-bit: the model's sizes keep the rooms far below.
    if (capacity > std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
    data_.grow(capacity, used_);
    capacity_ = capacity;
  }
  void move_to_end(std::size_t row) {
    Row& r = rows_[row];
    const std::uint32_t room = std::max<std::uint32_t>(4, 2 * r.room);
    const std::uint32_t begin = claim(room);
    ShortIndex* data = data_.get();
    std::copy_n(data + r.begin, r.size, data + begin);
    // The room left behind (rows never opened have none) is marked so, with
    // its length, for the next close-up.
    if (r.room != 0) {
      data[r.begin] = kLeft;
      data[r.begin + 1] = static_cast<ShortIndex>(r.room);
    }
    r.begin = begin;
    r.room = static_cast<ShortIndex>(room);
  }
  std::vector<Row> rows_;
  RowArray data_;
  std::size_t used_ = 0;      // entries up to the end of the last room
  std::size_t capacity_ = 0;
};

// The neighbours of the model's long rows as bits over all nodes, so that a
// triangle step over a hub tests the few nodes joined to the new node
// instead of reading the hub's whole row. A row has its bits once it is
// long enough that they take at most a few times its own bytes.
class HubBits {
 public:
  // Rows of at least `min_row` entries get bits, as long as all bits take
  // at most `budget` bytes.
  HubBits(std::size_t count, std::size_t min_row, std::size_t budget)
      : words_((count + 63) / 64), min_row_(min_row), left_(budget / (8 * words_)), bits_(count) {}
  // The bits of row x, `size` entries long, or null while it has none (a row
  // too short for bits is not looked up).
  const std::uint64_t* of(NodeIndex x, std::size_t size) const {
    return size >= min_row_ ? bits_[x].get() : nullptr;
  }
  // After `row`, the row of x, grew by its last entry.
  void grew(NodeIndex x, std::span<const ShortIndex> row) {
    // A row with bits is as long as that at least (rows only grow): a
    // shorter one is passed over without looking its bits up.
    if (row.size() < min_row_) return;
    if (std::uint64_t* bits = bits_[x].get()) {
      set(bits, row.back());
    } else if (left_ > 0) {
      make(x, row);
    }
  }
  // After `row`, the row of x, was written in x's own step.
  void opened(NodeIndex x, std::span<const ShortIndex> row) {
    if (row.size() >= min_row_ && left_ > 0) make(x, row);
  }
  static bool test(const std::uint64_t* bits, ShortIndex y) { return (bits[y / 64] >> (y % 64)) & 1; }

 private:
  void make(NodeIndex x, std::span<const ShortIndex> row) {
    bits_[x] = std::make_unique<std::uint64_t[]>(words_);
    --left_;
    for (const ShortIndex y : row) set(bits_[x].get(), y);
  }
  static void set(std::uint64_t* bits, ShortIndex y) { bits[y / 64] |= std::uint64_t{1} << (y % 64); }
  std::size_t words_;
  std::size_t min_row_;
  std::size_t left_;  // rows that may still get bits
  std::vector<std::unique_ptr<std::uint64_t[]>> bits_;
};

// The neighbourhood of a triangle step: the entries of a row whose nodes
// are not marked, in row order, with picked entries taken out. Hubs have
// long rows and few of their neighbours are joined to the new node, so only
// the positions left out are kept (ascending): listing writes nothing per
// entry, and a pick is a walk over those positions.
class NeighbourPicks {
 public:
  // By reading the row.
  void list(std::span<const ShortIndex> row, std::span<const ShortIndex> marks, NodeMarks& marked) {
    const std::size_t n = row.size();
    outs_ = 0;
    scan(row.data(), n, marks, marked);
    end_positions();
    size_ = n - outs_;
  }
  // From the row's bits: `marks` (each once) are the marked nodes, `owner`
  // the row's node and `head` the length of its start. A row lists first the
  // nodes its node joined in its own step (all older than it), then the
  // newer nodes that joined it, each at the end of its own step: that tail
  // is ascending, and a mark found there is placed by a search.
  void list(std::span<const ShortIndex> row, std::size_t head, NodeIndex owner, std::span<const ShortIndex> marks,
            const std::uint64_t* bits, NodeMarks& marked) {
    outs_ = 0;
    // Which marks the row holds is not foreseen: each is written and kept
    // when it is a newer one the row holds.
    if (newer_.size() < marks.size()) newer_.resize(marks.size());
    std::size_t newer = 0;
    bool older = false;
    for (const ShortIndex x : marks) {
      const bool held = HubBits::test(bits, x);
      older |= held & (x < owner);
      newer_[newer] = x;
      newer += held & (x >= owner);
    }
    if (older) scan(row.data(), head, marks, marked);
    room(newer);
    const std::size_t first = outs_;
    for (std::size_t i = 0; i < newer; ++i)
      out_[outs_++] = static_cast<std::uint32_t>(head + rank(row.subspan(head), newer_[i]));
    std::sort(out_.begin() + static_cast<std::ptrdiff_t>(first), out_.begin() + static_cast<std::ptrdiff_t>(outs_));
    end_positions();
    size_ = row.size() - outs_;
  }
  std::size_t size() const { return size_; }
  // The row position of the r-th entry still in (r < size()), then taken out.
  // The positions left out are ascending: each one at or before the place
  // sought moves it on by one, and once one lies past it none after it
  // can. While they are few all are compared, four at a time over the ends
  // kept past them, and moved up over the same groups (which ones move it is
  // no better foreseen than the draw). Past that the place is halved for
  // (out[j] - j never falls: the first `before` positions, those with
  // out[j] - j <= r, move it) and only the positions past it are moved.
  std::size_t take(std::size_t r) {
    const std::size_t before = outs_ <= kFewOuts ? count_moving_few(r) : count_moving(r);
    const std::size_t at = r + before;
    room(1);
    std::uint32_t* out = out_.data();
    if (outs_ <= kFewOuts) {
      for (std::size_t j = (outs_ + 3) / 4 * 4; j-- > 0;) {
        const std::uint32_t position = out[j];
        out[j + (position > at)] = position;
      }
    } else {
      std::memmove(out + before + 1, out + before, (outs_ - before) * sizeof(std::uint32_t));
    }
    out[before] = static_cast<std::uint32_t>(at);
    ++outs_;
    out[outs_ + kEnds - 1] = kEnd;
    --size_;
    return at;
  }

 private:
  // Places for `more` positions past those kept and the ends after them
  // (the array only grows).
  void room(std::size_t more) {
    if (out_.size() < outs_ + more + kEnds) out_.resize(outs_ + more + kEnds);
  }
  // Ends the positions kept with kEnds places past any row's.
  void end_positions() { std::fill_n(out_.begin() + static_cast<std::ptrdiff_t>(outs_), kEnds, kEnd); }
  static constexpr std::size_t kEnds = 4;
  static constexpr std::uint32_t kEnd = std::numeric_limits<std::uint32_t>::max();
  // Up to this many positions left out, take() compares them all.
  static constexpr std::size_t kFewOuts = 8;
  // The number of positions left out that move the place of the r-th entry
  // still in: all compared (outs_ <= kFewOuts), or halved for.
  std::size_t count_moving_few(std::size_t r) const {
    const std::uint32_t* out = out_.data();
    std::size_t at = r;
    for (std::size_t i = 0; i < outs_; i += 4)
      for (std::size_t j = i; j < i + 4; ++j) at += out[j] <= at;
    return at - r;
  }
  std::size_t count_moving(std::size_t r) const {
    const std::uint32_t* out = out_.data();
    std::size_t base = 0;
    std::size_t length = outs_;
    while (length > 1) {
      const std::size_t half = length / 2;
      const std::size_t j = base + half - 1;
      base += half & (0 - static_cast<std::size_t>(out[j] - j <= r));
      length -= half;
    }
    return base + (out[base] - base <= r);
  }
  // The place of `x` in the ascending `entries` (the number of entries
  // below it), halving without a branch: where x falls is not foreseen.
  static std::size_t rank(std::span<const ShortIndex> entries, ShortIndex x) {
    const ShortIndex* base = entries.data();
    std::size_t length = entries.size();
    if (length == 0) return 0;
    while (length > 1) {
      const std::size_t half = length / 2;
      base += half & (0 - static_cast<std::size_t>(base[half - 1] < x));
      length -= half;
    }
    return static_cast<std::size_t>(base - entries.data()) + (*base < x);
  }
  // Appends the positions of the marked entries among the first `n` of
  // `entries`; `marks` are the marked nodes in the order they were marked.
  [[gnu::always_inline]] void scan(const ShortIndex* entries, std::size_t n, std::span<const ShortIndex> marks,
                                   NodeMarks& marked) {
    room(n);
    const bool wide = wide_ && n >= 32;
    if (wide) marked.update_filters(marks);
    outs_ = marked_positions(entries, n, marked, out_.data(), outs_, wide);
  }

  std::vector<std::uint32_t> out_;  // positions left out, ascending: the first outs_
  std::size_t outs_ = 0;
  std::size_t size_ = 0;
  std::vector<ShortIndex> newer_;   // marks found past a row's start
  bool wide_ = wide_marked_scan_available();
};

// The most joins a step whose model leaves the rows to the store's fill:
// with one or two a step, laying them out from the edges costs no more than
// widening the model's rows, and the 16-bit rows and the edge list held
// together peak lower than the two copies of the rows.
constexpr NodeIndex kStoreFillsUpTo = 2;

// The fewest edges whose keys are made on a second thread beside the rows'
// lay-out. The model's rows are then held until both are done: about eight
// bytes an edge more at the peak (about 25 in all against 17), which the
// smaller graphs, whose fixed costs weigh more per edge and for which a
// thread saves little, are spared.
constexpr std::size_t kKeysBesideFrom = std::size_t{1} << 19;

// The Holme-Kim edges in insertion order (a pop repeating an earlier
// triangle join adds no edge) and, past kStoreFillsUpTo joins a step, the
// rows they lay out: the model keeps each row in the store's order, and
// laying them out again from the edges would miss the caches at every entry.
// With the rows, the edges are the store's keys (lower end first) and
// `flipped` their flags.
struct PowerlawGraph {
  std::vector<IndexPair> edges;
  std::optional<vko_classes::FlatRows> rows;
  std::vector<bool> flipped;
};

// Kept out of its one caller: inlined there, its step loop compiles to about
// a fortieth more instructions.
[[gnu::noinline]] PowerlawGraph powerlaw_cluster_graph_rows(NodeIndex count, NodeIndex k, double p,
                                                            std::uint64_t seed) {
  // The rows in 16 bits (the model takes at most 20000 nodes): the triangle
  // steps read hub rows over and over, half as many bytes. Row s starts with
  // the nodes s joined in its own step, in join order (head[s] of them):
  // the edges are read back from there once the model is done, so no edge
  // list is held beside the model's rows.
  const std::size_t planned_edges = std::size_t{count - k} * k;
  GrowingRows adj(count, 2 * planned_edges);
  std::vector<ShortIndex> head(count, 0);
  std::size_t edge_count = 0;
  {
    PythonRandom rng(seed);
    // A triangle step is tried when random() < p.
    const std::uint64_t triangle_below = draws_below(p);
    // The repeated-nodes list in 16 bits too: the draws read it at random.
    StepJoins repeated(k, planned_edges);
    std::vector<std::uint32_t> drawn(count, ~std::uint32_t{0});
    // The nodes joined to the new node s, the entries of its row in join
    // order (cleared once s is done). One byte a node, so the marks of a
    // hub's whole row stay in the nearest cache.
    NodeMarks joined(count);
    std::vector<NodeIndex> targets;
    std::vector<NodeIndex> queue;
    std::vector<ShortIndex> joined_now;
    cpython_set_pop_order::ShortScratch pop_scratch;
    NeighbourPicks neighbourhood;
    // A row's bits take count / 8 bytes: at most 2.5 times its own entries',
    // and all of them a quarter byte per edge.
    HubBits hubs(count, std::max<std::size_t>(256, count / 40), planned_edges / 4);
    for (NodeIndex s = k; s < count; ++s) {
      draw_distinct(rng, repeated, k, drawn, s, targets);
      cpython_set_pop_order::pop_order_distinct(targets, pop_scratch, queue);
      // The targets' rows are read and written at random: their headers are
      // asked for now, the first one's start once that has come.
      for (const NodeIndex x : queue) __builtin_prefetch(adj.header(x));
      std::size_t next = 0;
      // s joins at most k nodes and later nodes join it about as often: room
      // for both saves most rows a move (up to 64 more, for large k).
      adj.open(s, static_cast<std::uint32_t>(std::min<std::size_t>(2 * std::size_t{k}, std::size_t{k} + 64)));
      // Joins s to x (a join repeated by a later pop changes no row) and
      // counts the end in the repeated-nodes list. Within the step only s's
      // row is read after a join, so s goes into the rows of the nodes it
      // joins once the step is done.
      auto join = [&](NodeIndex x) __attribute__((always_inline)) {
        if (!joined.has(static_cast<ShortIndex>(x))) {
          joined.add(static_cast<ShortIndex>(x));
          adj.push_back(s, static_cast<ShortIndex>(x));
        }
        repeated.push_back(static_cast<ShortIndex>(x));
      };
      // A new target: joined, and the start of the next one's row asked for
      // (its neighbourhood is read from there if a triangle step comes).
      const bool ahead = adj.large();
      auto next_target = [&]() __attribute__((always_inline)) {
        const NodeIndex x = queue[next++];
        if (ahead && next < queue.size()) __builtin_prefetch(adj.start_of(queue[next]));
        join(x);
        return x;
      };
      NodeIndex target = next_target();
      // The neighbourhood of target (its neighbours that are neither s nor
      // joined to s, in row order) is listed once asked for (`listed`). A
      // triangle join changes no other node's standing and leaves target's row
      // as it was, so the listing stays right with the joined node taken out;
      // a new target lists its own.
      bool listed = false;
      for (NodeIndex joins = 1; joins < k; ++joins) {
        if (rng.random_is_below(triangle_below)) {
          // target's row does not hold s yet: its entries are the candidates.
          const std::span<const ShortIndex> row = adj[target];
          if (!listed) {
            // The nodes joined to s are the entries of its row. Testing them
            // against target's bits pays while they are few beside its row
            // (a large k joins hundreds: reading the row is then cheaper).
            const std::uint64_t* bits = hubs.of(target, row.size());
            if (bits && adj[s].size() * 8 < row.size())
              neighbourhood.list(row, head[target], target, adj[s], bits, joined);
            else
              neighbourhood.list(row, adj[s], joined);
            listed = true;
          }
          if (neighbourhood.size() > 0) {
            const std::size_t at = neighbourhood.take(static_cast<std::size_t>(rng.randbelow(neighbourhood.size())));
            join(row[at]);
            continue;
          }
        }
        target = next_target();
        listed = false;
      }
      // s into the rows of the nodes it joined (its own row, copied: a row
      // that grows may move the others): their headers, then their ends,
      // asked for before any is written.
      joined_now.assign(adj[s].begin(), adj[s].end());
      if (ahead) {
        for (const ShortIndex x : joined_now) __builtin_prefetch(adj.header(x));
        for (const ShortIndex x : joined_now) __builtin_prefetch(adj.end_of(x));
      }
      joined.clear(joined_now);
      for (const ShortIndex x : joined_now) {
        adj.push_back(x, static_cast<ShortIndex>(s));
        hubs.grew(x, adj[x]);
      }
      head[s] = static_cast<ShortIndex>(joined_now.size());
      edge_count += joined_now.size();
      hubs.opened(s, adj[s]);
    }
  }
  // The edges, step by step: the first head[s] entries of row s.
  PowerlawGraph graph;
  if (k <= kStoreFillsUpTo) {
    graph.edges.reserve(edge_count);
    for (NodeIndex s = k; s < count; ++s)
      for (const NodeIndex x : adj[s].first(head[s])) graph.edges.emplace_back(s, x);
    return graph;
  }
  // Each row in the order its edges went in, widened into rows that fit it,
  // laid out row after row.
  vko_classes::FlatRows& rows = graph.rows.emplace();
  auto lay_out_rows = [&] {
    std::vector<std::uint32_t> sizes(count);
    for (NodeIndex x = 0; x < count; ++x) sizes[x] = static_cast<std::uint32_t>(adj[x].size());
    std::uint32_t* entry = rows.assign_sized(sizes).data();
    for (NodeIndex x = 0; x < count; ++x) entry = std::copy(adj[x].begin(), adj[x].end(), entry);
  };
  // The keys (x, s), x joined by s and so below it, read back from the heads
  // of `source`'s rows (the model's or the laid-out ones), flagged where the
  // text of s comes first: x's text scaled to the length of s's (x has no
  // more digits) is then past s, so x is past s cut to x's length.
  auto make_keys = [&](const auto& source) {
    const std::vector<std::uint8_t> digits = vko_classes::decimal_digit_counts(count);
    vko_runtime::reserve_written_whole(graph.edges, edge_count);
    graph.edges.resize(edge_count);
    graph.flipped.assign(edge_count, false);
    IndexPair* keys = graph.edges.data();
    auto flag = graph.flipped.begin();
    std::array<NodeIndex, std::size(vko_classes::kPow10)> cut{};
    for (NodeIndex s = k; s < count; ++s) {
      cut[digits[s]] = s;
      for (int d = digits[s]; d > 1; --d) cut[d - 1] = cut[d] / 10;
      for (const NodeIndex x : source[s].first(head[s])) {
        *keys++ = IndexPair(x, s);
        *flag++ = x > cut[digits[x]];
      }
    }
  };
  // Over many edges the keys are read from the model's rows on a second
  // thread while this one lays the rows out (both only read the model's
  // rows); fewer edges have the model's rows freed before the keys are made
  // from the rows laid out.
  if (edge_count >= kKeysBesideFrom) {
    vko_classes::run_beside(true, [&] { make_keys(adj); }, lay_out_rows);
    adj.release();
  } else {
    lay_out_rows();
    adj.release();
    make_keys(rows);
  }
  return graph;
}

}  // namespace

GenResult<GraphReport> GraphGenerator::barabasi_albert_graph(std::uint64_t n, std::uint64_t m, std::uint64_t seed) {
  const char* name = "barabasi_albert_graph";
  VKO_GEN_TRY(c, validate_n(name, n, kMaxRandomNodes));
  if (m < 1 || m >= c.n)
    return GenerationError{name, "requires 1 <= m < n, got m=" + decimal(m) + ", n=" + decimal(c.n)};
  // The star files its record and starts the graph: hub 0, spokes 1..m.
  VKO_GEN_TRY(star, star_graph(m));
  for (auto& w : star.warnings) c.warnings.push_back(std::move(w));
  const auto count = static_cast<NodeIndex>(c.n);
  const auto k = static_cast<NodeIndex>(m);
  // Each new node joins distinct older ones: no edge comes twice.
  return bulk_int_graph(name, count, barabasi_albert_edges(count, k, seed),
                        "generated barabasi-albert graph with n=" + decimal(c.n) + ", m=" + decimal(m) +
                            ", seed=" + decimal(seed),
                        0.08, std::move(c.warnings), true);
}

GenResult<GraphReport> GraphGenerator::powerlaw_cluster_graph(std::uint64_t n, std::uint64_t m, double p,
                                                                std::uint64_t seed) {
  const char* name = "powerlaw_cluster_graph";
  VKO_GEN_TRY(c, validate_n_and_probability(*this, name, n, p, kMaxRandomNodes));
  if (m < 1 || m > c.n)
    return GenerationError{name, "requires 1 <= m <= n, got m=" + decimal(m) + ", n=" + decimal(c.n)};
  const auto count = static_cast<NodeIndex>(c.n);
  const auto k = static_cast<NodeIndex>(m);
  // A repeated join adds no edge: the list holds each pair once.
  PowerlawGraph graph = powerlaw_cluster_graph_rows(count, k, c.p, seed);
  std::string message = "generated powerlaw cluster graph with n=" + decimal(c.n) + ", m=" + decimal(m) +
                        ", p=" + vko_runtime::plain_decimal(c.p) + ", seed=" + decimal(seed);
  if (graph.rows)
    return bulk_int_graph(name, std::move(*graph.rows), std::move(graph.edges), std::move(graph.flipped),
                          std::move(message), 0.08, std::move(c.warnings));
  return bulk_int_graph(name, count, std::move(graph.edges), std::move(message), 0.08, std::move(c.warnings), true);
}

}  // namespace vko_generators
