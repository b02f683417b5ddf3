// Large blocks in mappings of their own.
//
// A block of 256 KiB or more is mapped from the system on its own rather
// than taken from the heap: its pages cost memory only once written, and
// releasing it hands them all back at once. A store grown element by element
// thus leaves no freed older block in the heap (where the memory would stay
// with the process), and room reserved past the end costs nothing until used.
// Smaller blocks come from malloc. Without mappings (other systems) every
// block comes from malloc.
#pragma once

#include <cstddef>
#include <new>

namespace vko_classes {

// Whether a block of `bytes` is a mapping of its own.
bool block_is_mapping(std::size_t bytes) noexcept;
// A block of `bytes` (> 0); with `zeroed`, every byte zero. Throws
// std::bad_alloc.
void* allocate_block(std::size_t bytes, bool zeroed);
// Releases a block of allocate_block(bytes, ...).
void release_block(void* block, std::size_t bytes) noexcept;
// Hands the whole pages of bytes [from, to) of a mapped block back to the
// system (they read as zero again); does nothing for a heap block.
void discard_block_pages(void* block, std::size_t bytes, std::size_t from, std::size_t to) noexcept;

// A standard allocator over allocate_block, for the vectors a store grows
// element by element.
template <class T>
struct MappedAllocator {
  using value_type = T;

  MappedAllocator() noexcept = default;
  template <class U>
  MappedAllocator(const MappedAllocator<U>&) noexcept {}  // NOLINT: rebinding is implicit

  T* allocate(std::size_t n) {
    if (n == 0) return nullptr;
    if (n > static_cast<std::size_t>(-1) / 2 / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(allocate_block(n * sizeof(T), false));
  }
  void deallocate(T* p, std::size_t n) noexcept { release_block(p, n * sizeof(T)); }

  template <class U>
  friend bool operator==(const MappedAllocator&, const MappedAllocator<U>&) noexcept {
    return true;
  }
};

}  // namespace vko_classes
