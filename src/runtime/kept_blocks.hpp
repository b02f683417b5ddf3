// KeptBlockAllocator: blocks of a table made again and again (a store's pair
// table made, freed with its graph and made again for the next graph) kept
// for the next request of their size.
//
// The C library hands the top of its heap back to the system once a few
// megabytes lie free there; a block asked for again then faults in page by
// page, each page zeroed (some microseconds a page on a virtual machine,
// about a millisecond a megabyte). A freed block from kKeptMin bytes up to
// kKeptMax is kept instead (kKeptTotal bytes at most in all, the oldest
// given back first) and handed to the next request of its size class, its
// pages in already. Larger blocks go as TableAllocator places them (huge
// pages); smaller ones to the heap. The directed multigraph keeps its pair
// tables, fill list and arc counts here.
#pragma once

#include <cstddef>
#include <new>

#include "runtime/table_allocator.hpp"

namespace vko_runtime {

inline constexpr std::size_t kKeptMin = std::size_t{128} << 10;
inline constexpr std::size_t kKeptMax = std::size_t{4} << 20;  // TableAllocator's huge pages from here
inline constexpr std::size_t kKeptTotal = std::size_t{8} << 20;
inline constexpr std::size_t kKeptClass = std::size_t{64} << 10;

// A kept block of exactly `bytes` (a size class), or null; never waits for
// another thread.
void* take_kept_block(std::size_t bytes) noexcept;
// Keeps `p`, a block of `bytes` (a size class) from operator new, when it
// can; false leaves it to the caller.
bool keep_block(void* p, std::size_t bytes) noexcept;
// Gives every kept block back to the heap (an allocation failed, or a test
// wants an empty shelf); the number given back.
std::size_t release_kept_blocks() noexcept;
// The number of blocks kept now.
std::size_t kept_block_count() noexcept;

template <class T>
struct KeptBlockAllocator {
  using value_type = T;
  KeptBlockAllocator() noexcept = default;
  template <class U>
  KeptBlockAllocator(const KeptBlockAllocator<U>&) noexcept {}  // NOLINT(google-explicit-constructor)

  // The size class of a block of n elements, or 0 when it is not kept.
  static std::size_t kept_bytes(std::size_t n) noexcept {
    if (n < kKeptMin / sizeof(T) || n >= kKeptMax / sizeof(T)) return 0;
    return (n * sizeof(T) + kKeptClass - 1) / kKeptClass * kKeptClass;
  }

  // A failed allocation gives the kept blocks back and tries once more.
  T* allocate(std::size_t n) {
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    const std::size_t bytes = kept_bytes(n);
    if (bytes != 0) {
      if (void* p = take_kept_block(bytes)) return static_cast<T*>(p);
    }
    try {
      return fresh(n, bytes);
    } catch (const std::bad_alloc&) {
      if (release_kept_blocks() == 0) throw;
    }
    return fresh(n, bytes);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    const std::size_t bytes = kept_bytes(n);
    if (bytes == 0) {
      TableAllocator<T>().deallocate(p, n);
    } else if (!keep_block(p, bytes)) {
      ::operator delete(p, bytes);
    }
  }
  template <class U>
  bool operator==(const KeptBlockAllocator<U>&) const noexcept {
    return true;
  }

 private:
  static T* fresh(std::size_t n, std::size_t bytes) {
    if (bytes == 0) return TableAllocator<T>().allocate(n);
    return static_cast<T*>(::operator new(bytes));
  }
};

}  // namespace vko_runtime
