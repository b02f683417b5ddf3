// The binary heap of every Dijkstra-style search, and its entry.
//
// `DijkstraState` is (cost, push sequence, node). The heap pops the entry that
// sorts first: smaller cost first; when the costs are equal, or when either is
// NaN (an unordered comparison counts as equal), the smaller sequence first.
// The node is never compared. Searches number their pushes, so for finite and
// infinite costs the order is total and the pop order does not depend on the
// heap's arrangement. With NaN costs it does, so the sift rules are fixed:
//   push: the new entry rises while it sorts strictly before its parent;
//   pop:  the last entry moves to the root, sinks to the bottom along the
//         child that sorts first (the right child unless the left one sorts
//         strictly first), then rises while it sorts strictly before its
//         parent.
// The heap keeps stale entries (no decrease-key); searches skip them on pop.
// Generic over the node type; other weighted searches (betweenness passes,
// A*) can use it as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace vko_algorithms {

template <class Node>
struct DijkstraState {
  double cost = 0.0;
  std::uint64_t seq = 0;
  Node node{};
};

// Whether `a` pops before `b`.
template <class Node>
inline bool dijkstra_sorts_before(const DijkstraState<Node>& a,
                                  const DijkstraState<Node>& b) noexcept {
  if (a.cost < b.cost) return true;
  if (a.cost > b.cost) return false;
  return a.seq < b.seq;  // equal or unordered costs
}

template <class Node>
class DijkstraHeap {
 public:
  using Entry = DijkstraState<Node>;

  bool empty() const noexcept { return data_.empty(); }
  std::size_t size() const noexcept { return data_.size(); }
  void reserve(std::size_t n) { data_.reserve(n); }
  void clear() noexcept { data_.clear(); }

  void push(double cost, std::uint64_t seq, Node node) {
    data_.push_back(Entry{cost, seq, std::move(node)});
    sift_up(data_.size() - 1);
  }

  // The entry that pops next (the heap must not be empty).
  const Entry& top() const noexcept { return data_.front(); }

  // The entry that sorts first, or none when the heap is empty.
  std::optional<Entry> pop() {
    if (data_.empty()) return std::nullopt;
    Entry item = std::move(data_.back());
    data_.pop_back();
    if (!data_.empty()) {
      std::swap(item, data_[0]);
      sift_down_to_bottom();
    }
    return item;
  }

 private:
  void sift_up(std::size_t pos) {
    Entry moving = std::move(data_[pos]);
    while (pos > 0) {
      std::size_t parent = (pos - 1) / 2;
      if (!dijkstra_sorts_before(moving, data_[parent])) break;
      data_[pos] = std::move(data_[parent]);
      pos = parent;
    }
    data_[pos] = std::move(moving);
  }

  void sift_down_to_bottom() {
    const std::size_t end = data_.size();
    std::size_t pos = 0;
    Entry moving = std::move(data_[0]);
    std::size_t child = 1;
    while (end >= 2 && child <= end - 2) {
      if (!dijkstra_sorts_before(data_[child], data_[child + 1])) ++child;
      data_[pos] = std::move(data_[child]);
      pos = child;
      child = 2 * pos + 1;
    }
    if (child == end - 1) {
      data_[pos] = std::move(data_[child]);
      pos = child;
    }
    data_[pos] = std::move(moving);
    sift_up(pos);
  }

  std::vector<Entry> data_;
};

}  // namespace vko_algorithms
