// Large blocks that growth leaves behind, handed back to the system.
//
// A store grown element by element frees each older block as it moves into
// a larger one. Freed into the heap, such a block keeps its pages: the heap
// hands back only what lies at its top, so an edge-by-edge build would hold
// every older table and vector it outgrew. Two remedies, both local to the
// block at hand:
//   - a slot table grown entry by entry is a mapping of its own (map_block),
//     whose pages cost memory only once written and whose release hands them
//     all back; tables reserved for a batch come from the heap as usual;
//   - a large vector that grows hands its old buffer's pages back
//     (discard_pages) before the heap takes the buffer (grow_handing_back).
// Blocks freed any other way (a store destroyed or cleared) go back to the
// heap untouched, where the next store finds them ready. Without mappings
// (other systems) every block comes from the heap and nothing is handed back.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <type_traits>
#include <utility>

namespace vko_classes {

// The system's page size (read once; 4096 where it cannot be read).
std::size_t page_size() noexcept;
// Whether an outgrown block of `bytes` is large enough to hand back (a
// smaller one stays with the heap for the next small block).
bool worth_handing_back(std::size_t bytes) noexcept;
// Whether a table of `bytes` grown entry by entry is large enough to map on
// its own (smaller ones stay in the heap, so a process holding many
// mid-sized graphs does not run into the system's limit on mappings).
bool worth_mapping(std::size_t bytes) noexcept;
// A mapping of `bytes` (> 0), every byte zero; throws std::bad_alloc.
void* map_block(std::size_t bytes);
// Grows (or moves) a mapping of `old_bytes` to `bytes`, its contents kept
// and the rest zero; throws std::bad_alloc with the old mapping as it was.
void* remap_block(void* block, std::size_t old_bytes, std::size_t bytes);
void unmap_block(void* block, std::size_t bytes) noexcept;
// Asks for huge pages over the whole of a mapping from map_block about to
// be written through (advice only). The whole mapping, not only the whole
// 2 MiB pages within it: advice over a part splits the mapping, and
// remap_block must find it whole.
void advise_huge_block(void* block, std::size_t bytes) noexcept;
// Whether map_block is available here.
bool can_map_blocks() noexcept;
// Hands the whole pages within bytes [0, bytes) of `block` back to the
// system; whatever lies there is gone (it reads as zero if read again).
void discard_pages(void* block, std::size_t bytes) noexcept;

// Makes room in vector `v` for `need` elements (at least twice its
// capacity, as push_back would). An old buffer worth handing back is emptied
// and its pages discarded before the heap takes it (a std::vector<bool>,
// packed bits, just reserves). Throws std::bad_alloc with `v` as it was.
template <class Vec>
void grow_handing_back(Vec& v, std::size_t need) {
  if (need <= v.capacity()) return;
  using T = typename Vec::value_type;
  const std::size_t room = std::max(need, 2 * v.capacity());
  if constexpr (std::is_same_v<T, bool>) {
    v.reserve(room);
  } else {
    static_assert(std::is_nothrow_move_constructible_v<T>);
    const std::size_t old_bytes = v.capacity() * sizeof(T);
    if (!worth_handing_back(old_bytes)) {
      v.reserve(room);
      return;
    }
    Vec fresh;
    fresh.reserve(room);
    fresh.insert(fresh.end(), std::make_move_iterator(v.begin()), std::make_move_iterator(v.end()));
    v.clear();
    discard_pages(v.data(), old_bytes);
    v.swap(fresh);
  }
}

}  // namespace vko_classes
