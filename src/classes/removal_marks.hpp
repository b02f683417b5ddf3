// RemovalMarks: the nodes a store has removed while the renumbering that
// closes up their places waits (deferred removal, as Graph and DiGraph do it).
//
// A store that defers keeps the removed nodes in its node map and marks their
// positions here; a Fenwick tree over the marks turns a position of the
// unsettled map into the node's dense index in O(log n). The store runs its
// renumbering once for every node marked since the last one (settling), then
// resets the marks. Positions are those of the node map as it stands.
//
// Readers that answer from the unsettled store hold `mutex` while `due`, and a
// reader that settles holds it while it renumbers; `due` is read first without
// the lock (acquire), so a settled store costs readers one load.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace vko_classes {

struct RemovalMarks {
  // New index of a removed node in new_indices(), which is also the
  // FlatRows gone mark.
  static constexpr std::uint32_t kGone = UINT32_MAX;

  std::vector<std::uint8_t> removed;  // by position: 1 once removed
  std::vector<std::uint32_t> tree;    // Fenwick tree over `removed`
  std::size_t nodes = 0;              // marked nodes
  std::size_t edges = 0;              // edges that went with them (when the store counts them here)
  std::mutex mutex;                   // held by a reader that settles or reads unsettled
  bool names_lent = false;            // a reader handed out views of unsettled names
  std::atomic<bool> due{false};

  // Room for the marks of a node map of `n` positions, none marked; called
  // when nothing is due, before the first mark (the only step that allocates).
  void start(std::size_t n) {
    removed.assign(n, 0);
    tree.assign(n + 1, 0);
  }
  // Marked positions before `pos`.
  std::size_t removed_before(std::size_t pos) const noexcept {
    std::size_t sum = 0;
    for (std::size_t i = pos; i > 0; i -= i & (~i + 1)) sum += tree[i];
    return sum;
  }
  // Marks the (unmarked) position `pos`; allocates nothing.
  void mark(std::size_t pos) noexcept {
    removed[pos] = 1;
    for (std::size_t i = pos + 1; i < tree.size(); i += i & (~i + 1)) ++tree[i];
    ++nodes;
  }
  // Per position: kGone for a marked node, else its index once the marked
  // ones are gone.
  std::vector<std::uint32_t> new_indices() const {
    std::vector<std::uint32_t> to(removed.size());
    std::uint32_t next = 0;
    for (std::size_t i = 0; i < removed.size(); ++i) to[i] = removed[i] ? kGone : next++;
    return to;
  }
  // `found` (a position in the unsettled node map, none for an absent name)
  // unless that position is marked. While due.
  std::optional<std::size_t> unmarked(std::optional<std::size_t> found) const noexcept {
    if (found && removed[*found]) return std::nullopt;
    return found;
  }
  // A name lookup while the renumbering may be due: under the lock, `find()`
  // gives the name's position in the unsettled node map; `out` becomes the
  // node's dense index (`dense`) or that position, none for an absent or
  // marked node. False, `out` untouched, when nothing is due: the store
  // answers from its settled map.
  template <class Find>
  bool unsettled_lookup(Find&& find, bool dense, std::optional<std::size_t>& out) {
    std::lock_guard lock(mutex);
    if (!due.load(std::memory_order_relaxed)) return false;
    out = unmarked(find());
    if (out && dense) *out -= removed_before(*out);
    return true;
  }
  // Node count (or edge count, `count_edges`) while the renumbering may be
  // due; `stored()` reads the store's own count under the lock.
  template <class Stored>
  std::size_t pending_count(bool count_edges, Stored&& stored) {
    std::lock_guard lock(mutex);
    const bool now = due.load(std::memory_order_relaxed);
    return stored() - (now ? (count_edges ? edges : nodes) : 0);
  }
  // A reader's settling: `renumber()` runs under the lock when the
  // renumbering is still due, then the marks are reset.
  template <class Renumber>
  void settle_with(Renumber&& renumber) {
    std::lock_guard lock(mutex);
    if (!due.load(std::memory_order_relaxed)) return;
    renumber();
    reset();
  }
  // Back to nothing due (after the renumbering ran).
  void reset() noexcept {
    removed.clear();
    tree.clear();
    nodes = 0;
    edges = 0;
    names_lent = false;
    due.store(false, std::memory_order_release);
  }
};

}  // namespace vko_classes
