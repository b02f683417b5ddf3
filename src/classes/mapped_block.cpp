#include "classes/mapped_block.hpp"

#include <cstring>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vko_classes {

namespace {

#if defined(__linux__)
constexpr std::size_t kPage = 4096;
// Smaller blocks stay in the heap: a process holding many mid-sized graphs
// does not run into the system's limit on mappings.
constexpr std::size_t kMappedBytes = std::size_t{256} << 10;
// Before a block this large is mapped, the heap hands its free pages back to
// the system: a store laid out after its staging was freed would otherwise
// hold both (the heap keeps what was freed in its middle).
constexpr std::size_t kTrimBytes = std::size_t{256} << 10;
#endif

}  // namespace

bool block_is_mapping(std::size_t bytes) noexcept {
#if defined(__linux__)
  return bytes >= kMappedBytes;
#else
  (void)bytes;
  return false;
#endif
}

void* allocate_block(std::size_t bytes, bool zeroed) {
#if defined(__linux__)
  if (block_is_mapping(bytes)) {
#if defined(__GLIBC__)
    if (bytes >= kTrimBytes) malloc_trim(0);
#endif
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return p;
  }
#endif
  // Through operator new, as the standard containers' own blocks.
  void* p = ::operator new(bytes);
  if (zeroed) std::memset(p, 0, bytes);
  return p;
}

void release_block(void* block, std::size_t bytes) noexcept {
  if (block == nullptr) return;
#if defined(__linux__)
  if (block_is_mapping(bytes)) {
    munmap(block, bytes);
    return;
  }
#endif
  ::operator delete(block, bytes);
}

void discard_block_pages(void* block, std::size_t bytes, std::size_t from, std::size_t to) noexcept {
#if defined(__linux__)
  if (!block_is_mapping(bytes)) return;
  // A mapping starts on a page: the whole pages from the first one at or
  // past `from` up to the last one that ends by `to`.
  const std::size_t first = (from + kPage - 1) / kPage * kPage;
  const std::size_t last = to / kPage * kPage;
  if (last > first) madvise(static_cast<char*>(block) + first, last - first, MADV_DONTNEED);
#else
  (void)block, (void)bytes, (void)from, (void)to;
#endif
}

}  // namespace vko_classes
