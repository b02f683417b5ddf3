/*
 * Keeps distinct 64-bit keys in insertion order, in an array inside the object until they outgrow
 * it and then in a heap block. Past a size limit a hash index joins the array and answers lookups.
 * Insertion and erasure change both together, so they hold the same keys.
 */
#include "classes/digraph/multidigraph_keyset.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace vko_classes::digraph {

namespace {
constexpr std::size_t kLinearKeyLimit = 16;
}

void EdgeKeySet::copy_spilled(const EdgeKeySet& other) {
  if (other.heap_) {
    heap_ = new std::uint64_t[other.capacity_];
    capacity_ = other.capacity_;
  }
  std::copy(other.begin(), other.end(), data());
  size_ = other.size_;
  if (other.index_) {
    try {
      index_ = std::make_unique<std::unordered_set<std::uint64_t>>(*other.index_);
    } catch (...) {
      // Frees the block made above, so a failed index copy leaves this set empty.
      release();
      throw;
    }
  }
}

EdgeKeySet::EdgeKeySet(EdgeKeySet&& other) noexcept
    : heap_(other.heap_),
      size_(other.size_),
      capacity_(other.capacity_),
      index_(std::move(other.index_)) {
  if (!heap_) std::copy(other.inline_, other.inline_ + size_, inline_);
  other.heap_ = nullptr;
  other.size_ = 0;
  other.capacity_ = kInline;
}

EdgeKeySet& EdgeKeySet::operator=(const EdgeKeySet& other) {
  if (this != &other) {
    // The copy is made first: if it throws, this set still has its old keys.
    EdgeKeySet copy(other);
    *this = std::move(copy);
  }
  return *this;
}

EdgeKeySet& EdgeKeySet::operator=(EdgeKeySet&& other) noexcept {
  if (this == &other) return *this;
  release();
  heap_ = other.heap_;
  size_ = other.size_;
  capacity_ = other.capacity_;
  if (!heap_) std::copy(other.inline_, other.inline_ + size_, inline_);
  index_ = std::move(other.index_);
  other.heap_ = nullptr;
  other.size_ = 0;
  other.capacity_ = kInline;
  return *this;
}

void EdgeKeySet::release() noexcept {
  delete[] heap_;
  heap_ = nullptr;
  size_ = 0;
  capacity_ = kInline;
  index_.reset();
}

bool EdgeKeySet::contains(std::uint64_t key) const {
  if (index_) return index_->count(key) != 0;
  return std::find(begin(), end(), key) != end();
}

bool EdgeKeySet::insert(std::uint64_t key) {
  if (contains(key)) return false;
  if (size_ == std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("edge key set is full");
  }
  // With 16 keys held, a 17th new key first builds the index from those 16 and is then added to it
  // below.
  if (!index_ && size_ >= kLinearKeyLimit) {
    auto index = std::make_unique<std::unordered_set<std::uint64_t>>();
    index->reserve(static_cast<std::size_t>(size_) * 2);
    index->insert(begin(), end());
    index_ = std::move(index);
  }
  if (index_) index_->insert(key);  // before the keys move: nothing to undo
  if (size_ == capacity_) {
    // Doubled in 64 bits, a capacity of 2^31 gives 2^32 instead of wrapping to 0, and the cap
    // brings it to 2^32 - 1.
    const std::uint64_t grown = std::min<std::uint64_t>(
        static_cast<std::uint64_t>(capacity_) * 2, std::numeric_limits<std::uint32_t>::max());
    std::uint64_t* bigger;
    try {
      bigger = new std::uint64_t[grown];
    } catch (...) {
      // The array never received the key, so leaving it in the index would make contains() report
      // it.
      if (index_) index_->erase(key);
      throw;
    }
    std::copy(begin(), end(), bigger);
    delete[] heap_;
    heap_ = bigger;
    capacity_ = static_cast<std::uint32_t>(grown);
  }
  data()[size_++] = key;
  return true;
}

bool EdgeKeySet::erase(std::uint64_t key) {
  std::uint64_t* first = data();
  std::uint64_t* last = first + size_;
  std::uint64_t* it = std::find(first, last, key);
  if (it == last) return false;
  // Shifting the later keys down keeps their order; an index, once built, stays even below 16
  // keys.
  std::copy(it + 1, last, it);
  --size_;
  if (index_) index_->erase(key);
  return true;
}

}  // namespace vko_classes::digraph
