// Advice that a large block about to be written whole take huge pages.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace vko_runtime {

// Asks for huge pages over the whole 2 MiB pages within [p, p + bytes):
// a block written through at once then takes a few page faults instead of
// one per small page (advice only: the memory works the same either way).
// Only pages wholly inside the range are advised, so nothing beyond it is
// made resident; blocks under 4 MiB are left alone. The advice stays with the
// address range after the block is freed: a heap range reused later for small
// blocks may still fault in 2 MiB at a time (bounded by what was advised).
inline void advise_huge_pages(const void* p, std::size_t bytes) noexcept {
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  if (bytes < 2 * kHuge) return;
  const auto start = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t first = (start + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t last = (start + bytes) & ~(kHuge - 1);
  if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

// The room of vector `v` from its present elements up to `n` elements (its
// capacity must reach `n`), about to be written at once, advised as above.
template <class Vec>
void advise_room_up_to(const Vec& v, std::size_t n) noexcept {
  if (n > v.size()) advise_huge_pages(v.data() + v.size(), (n - v.size()) * sizeof(*v.data()));
}

// Room for `n` elements in vector `v`, about to be filled to `n` at once.
template <class Vec>
void reserve_written_whole(Vec& v, std::size_t n) {
  v.reserve(n);
  advise_room_up_to(v, n);
}

}  // namespace vko_runtime
