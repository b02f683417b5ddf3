#include "classes/mapped_block.hpp"

#include <cstdint>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace vko_classes {

namespace {

// Outgrown blocks from this size on are handed back; tables from the larger
// size on are mapped (a process holding many mid-sized graphs does not run
// into the system's limit on mappings).
constexpr std::size_t kHandBackBytes = std::size_t{64} << 10;
constexpr std::size_t kMapBytes = std::size_t{256} << 10;

}  // namespace

std::size_t page_size() noexcept {
  static const std::size_t size = [] {
#if defined(__linux__)
    const long system = sysconf(_SC_PAGESIZE);
    if (system > 0) return static_cast<std::size_t>(system);
#endif
    return std::size_t{4096};
  }();
  return size;
}

bool worth_handing_back(std::size_t bytes) noexcept { return bytes >= kHandBackBytes; }

bool worth_mapping(std::size_t bytes) noexcept { return bytes >= kMapBytes; }

bool can_map_blocks() noexcept {
#if defined(__linux__)
  return true;
#else
  return false;
#endif
}

void* map_block(std::size_t bytes) {
#if defined(__linux__)
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return p;
#else
  (void)bytes;
  throw std::bad_alloc();
#endif
}

void* remap_block(void* block, std::size_t old_bytes, std::size_t bytes) {
#if defined(__linux__)
  void* p = mremap(block, old_bytes, bytes, MREMAP_MAYMOVE);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return p;
#else
  (void)block, (void)old_bytes, (void)bytes;
  throw std::bad_alloc();
#endif
}

void unmap_block(void* block, std::size_t bytes) noexcept {
#if defined(__linux__)
  if (block != nullptr) munmap(block, bytes);
#else
  (void)block, (void)bytes;
#endif
}

void advise_huge_block(void* block, std::size_t bytes) noexcept {
#if defined(__linux__)
  (void)madvise(block, bytes, MADV_HUGEPAGE);
#else
  (void)block, (void)bytes;
#endif
}

void discard_pages(void* block, std::size_t bytes) noexcept {
#if defined(__linux__)
  // Inward to whole pages: the first page boundary at or past the start, the
  // last one at or before the end; nothing outside the block is touched.
  const std::uintptr_t page = page_size();
  const auto from = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t first = (from + page - 1) / page * page;
  const std::uintptr_t last = (from + bytes) / page * page;
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
#else
  (void)block, (void)bytes;
#endif
}

}  // namespace vko_classes
