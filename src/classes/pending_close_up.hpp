// Entries of insertion-ordered maps that removals left marked in place, to
// be dropped together later: a run of removals then moves the entries that
// stay once, not once per removal.
//
//   PendingCloseUp   whether marked entries await closing up: a flag any
//                    reader tests without locking, and a mutex under which
//                    the first reader by position to find it set closes up,
//                    and readers by name read the marked maps (readers may
//                    run on many threads at once; the owner marks and
//                    closes up under exclusive access without it)
//   MarkedPositions  the marked entries counted by place, for readers by
//                    position while they are still in the map
//
// Up to kShiftedMarks marked entries close up in place, each moving the
// later entries down; past that the maps are rebuilt from the entries that
// stay, one pass for them all.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

namespace vko_classes {

inline constexpr std::size_t kShiftedMarks = 4;

class PendingCloseUp {
 public:
  PendingCloseUp() noexcept = default;
  // A copy or move carries the flag (the mutex is never shared).
  PendingCloseUp(const PendingCloseUp& o) noexcept : pending_(o.pending_.load(std::memory_order_acquire)) {}
  PendingCloseUp& operator=(const PendingCloseUp& o) noexcept {
    pending_.store(o.pending_.load(std::memory_order_acquire), std::memory_order_release);
    return *this;
  }

  bool pending() const noexcept { return pending_.load(std::memory_order_acquire); }
  // Exclusive access.
  void set(bool pending) noexcept { pending_.store(pending, std::memory_order_release); }
  // For a reader: runs `close_up` (which must not throw, and tells whether
  // it closed up) unless another reader did it meanwhile, and then clears
  // the flag. Locking fails only on a broken mutex (std::system_error),
  // which ends the process here, as at the locks other noexcept members take.
  template <class F>
  void close_up_for_readers(F&& close_up) const noexcept {
    std::lock_guard lock(mutex_);
    if (!pending_.load(std::memory_order_relaxed)) return;
    if (close_up()) pending_.store(false, std::memory_order_release);
  }
  // For a reader: runs `settle` (which may throw, changing nothing) unless
  // another reader did it meanwhile, and then clears the flag; an exception
  // leaves the flag set and is passed on.
  template <class F>
  void settle_for_readers(F&& settle) const {
    std::lock_guard lock(mutex_);
    if (!pending_.load(std::memory_order_relaxed)) return;
    settle();
    pending_.store(false, std::memory_order_release);
  }
  // For a reader of the maps as they lie, marked entries and all: runs
  // `read` under the mutex while entries are marked (a reader by position
  // may be closing them up on another thread), freely otherwise. What it
  // returns must not point into the maps.
  template <class F>
  decltype(auto) read_as_they_lie(F&& read) const noexcept {
    if (!pending()) return read();
    std::lock_guard lock(mutex_);
    return read();
  }

 private:
  mutable std::atomic<bool> pending_{false};
  mutable std::mutex mutex_;
};

// Which places of a map hold marked entries: how many are marked before a
// place, and the place of the n-th entry not marked. Up to kShiftedMarks
// marks are kept as a short sorted list, scanned; from the next mark on, a
// Fenwick tree over a power-of-two span of places answers each in O(log n)
// (places past the map's end count as not marked). Changed under exclusive
// access only.
class MarkedPositions {
 public:
  // Whether reads of places below `size` need no rebuild(): the list answers
  // for any place, the tree for those it spans.
  bool covers(std::size_t size) const noexcept { return tree_.empty() || size <= tree_.size(); }
  // Whether one more mark at a place below `size` needs no rebuild(): the
  // list has room, or the tree covers `size`.
  bool covers_new_mark(std::size_t size) const noexcept {
    return tree_.empty() ? count_ < kShiftedMarks : size <= tree_.size();
  }
  // Starts over as a tree with room for `size` places, those below `size`
  // for which `marked(place)` holds marked. May throw, leaving it as it was.
  template <class Marked>
  void rebuild(std::size_t size, Marked&& marked) {
    std::size_t span = 16;
    while (span < size) span *= 2;
    std::vector<std::uint32_t> tree(span, 0);
    std::size_t count = 0;
    for (std::size_t i = 0; i < size; ++i) {
      tree[i] = marked(i) ? 1 : 0;
      count += tree[i];
    }
    for (std::size_t i = 1; i <= span; ++i) {
      const std::size_t up = i + low_bit(i);
      if (up <= span) tree[up - 1] += tree[i - 1];
    }
    tree_ = std::move(tree);
    count_ = count;
  }
  void clear() noexcept {
    tree_.clear();
    count_ = 0;
  }
  // Marks `place`, which covers_new_mark() and which is not marked.
  void mark(std::size_t place) noexcept {
    if (tree_.empty()) {
      // A caller that skipped covers_new_mark() would write past the list.
      if (count_ >= kShiftedMarks) std::abort();
      std::size_t i = count_++;
      for (; i > 0 && few_[i - 1] > place; --i) few_[i] = few_[i - 1];
      few_[i] = place;
      return;
    }
    ++count_;
    for (std::size_t i = place + 1; i <= tree_.size(); i += low_bit(i)) ++tree_[i - 1];
  }
  // Marked places below `place`.
  std::size_t marked_before(std::size_t place) const noexcept {
    std::size_t sum = 0;
    if (tree_.empty()) {
      while (sum < count_ && few_[sum] < place) ++sum;
      return sum;
    }
    for (std::size_t i = place; i > 0; i -= low_bit(i)) sum += tree_[i - 1];
    return sum;
  }
  // The place of the entry not marked that has `n` such entries before it.
  std::size_t nth_unmarked(std::size_t n) const noexcept {
    std::size_t place = n;
    if (tree_.empty()) {
      for (std::size_t i = 0; i < count_ && few_[i] <= place; ++i) ++place;
      return place;
    }
    place = 0;
    std::size_t left = n + 1;
    for (std::size_t step = tree_.size(); step > 0; step /= 2) {
      if (place + step > tree_.size()) continue;
      const std::size_t unmarked = step - tree_[place + step - 1];
      if (unmarked < left) {
        place += step;
        left -= unmarked;
      }
    }
    return place;
  }

 private:
  static std::size_t low_bit(std::size_t i) noexcept { return i & (~i + 1); }
  std::array<std::size_t, kShiftedMarks> few_{};  // sorted, while tree_ is empty
  std::size_t count_ = 0;
  std::vector<std::uint32_t> tree_;
};

}  // namespace vko_classes
