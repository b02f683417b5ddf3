// Insertion-ordered set of the edge keys of one row entry of a MultiDiGraph.
//
// Most entries hold one or two keys, so the first two live inside the object
// (no allocation); more spill to the heap. Small sets are searched linearly;
// past kLinearKeyLimit keys a hash index of the members sits beside the
// ordered keys. Removal shifts the later keys forward (order kept).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_set>

namespace vko_classes::digraph {

class EdgeKeySet {
 public:
  EdgeKeySet() noexcept = default;
  // A set whose keys sit inline copies and goes without a call (rows are
  // copied whole when a store is cloned).
  EdgeKeySet(const EdgeKeySet& other) {
    if (other.heap_ || other.index_) {
      copy_spilled(other);
    } else {
      size_ = other.size_;
      inline_[0] = other.inline_[0];
      inline_[1] = other.inline_[1];
    }
  }
  EdgeKeySet(EdgeKeySet&& other) noexcept;
  EdgeKeySet& operator=(const EdgeKeySet& other);
  EdgeKeySet& operator=(EdgeKeySet&& other) noexcept;
  ~EdgeKeySet() {
    if (heap_ || index_) release();
  }

  // Appends the key when absent; returns true when it was added.
  bool insert(std::uint64_t key);
  // Removes the key keeping the order of the others; true when it was held.
  bool erase(std::uint64_t key);
  bool contains(std::uint64_t key) const;
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  std::span<const std::uint64_t> keys() const noexcept { return {data(), size_}; }
  const std::uint64_t* begin() const noexcept { return data(); }
  const std::uint64_t* end() const noexcept { return data() + size_; }

 private:
  static constexpr std::uint32_t kInline = 2;

  const std::uint64_t* data() const noexcept { return heap_ ? heap_ : inline_; }
  std::uint64_t* data() noexcept { return heap_ ? heap_ : inline_; }
  void release() noexcept;
  // The copy constructor's part for keys on the heap or an index.
  void copy_spilled(const EdgeKeySet& other);

  std::uint64_t* heap_ = nullptr;  // null while the keys fit inline
  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = kInline;
  std::uint64_t inline_[kInline] = {0, 0};
  std::unique_ptr<std::unordered_set<std::uint64_t>> index_;
};

}  // namespace vko_classes::digraph
