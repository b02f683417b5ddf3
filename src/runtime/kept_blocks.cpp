#include "runtime/kept_blocks.hpp"

#include <cstdint>
#include <mutex>
#include <new>

namespace vko_runtime {

namespace {

// The kept blocks, each stamped with the order it was kept in. Never
// destroyed: a graph freed at exit after this file's statics still gives its
// blocks back.
struct Shelf {
  static constexpr std::size_t kBlocks = 8;
  std::mutex mutex;
  void* block[kBlocks] = {};
  std::size_t bytes[kBlocks] = {};
  std::uint64_t stamp[kBlocks] = {};
  std::uint64_t kept = 0;  // blocks kept so far: the next stamp
  std::size_t total = 0;
};

Shelf& shelf() {
  static Shelf* const kept = new Shelf;
  return *kept;
}

// The slot kept longest ago other than `except`, or kBlocks when none is.
std::size_t oldest(const Shelf& s, std::size_t except) noexcept {
  std::size_t at = Shelf::kBlocks;
  for (std::size_t i = 0; i < Shelf::kBlocks; ++i) {
    if (i == except || s.block[i] == nullptr) continue;
    if (at == Shelf::kBlocks || s.stamp[i] < s.stamp[at]) at = i;
  }
  return at;
}

}  // namespace

void* take_kept_block(std::size_t bytes) noexcept {
  Shelf& s = shelf();
  std::unique_lock lock(s.mutex, std::try_to_lock);
  if (!lock) return nullptr;
  for (std::size_t i = 0; i < Shelf::kBlocks; ++i) {
    if (s.block[i] == nullptr || s.bytes[i] != bytes) continue;
    void* p = s.block[i];
    s.block[i] = nullptr;
    s.total -= bytes;
    return p;
  }
  return nullptr;
}

bool keep_block(void* p, std::size_t bytes) noexcept {
  if (bytes > kKeptTotal) return false;
  Shelf& s = shelf();
  void* given_back[Shelf::kBlocks] = {};
  std::size_t given_bytes[Shelf::kBlocks] = {};
  {
    std::unique_lock lock(s.mutex, std::try_to_lock);
    if (!lock) return false;
    const auto give_back = [&](std::size_t i) {
      given_back[i] = s.block[i];
      given_bytes[i] = s.bytes[i];
      s.total -= s.bytes[i];
      s.block[i] = nullptr;
    };
    // An empty slot, else the one kept longest ago.
    std::size_t at = Shelf::kBlocks;
    for (std::size_t i = 0; i < Shelf::kBlocks && at == Shelf::kBlocks; ++i)
      if (s.block[i] == nullptr) at = i;
    if (at == Shelf::kBlocks) {
      at = oldest(s, Shelf::kBlocks);
      give_back(at);
    }
    s.block[at] = p;
    s.bytes[at] = bytes;
    s.stamp[at] = s.kept++;
    s.total += bytes;
    // Then the oldest go until the kept blocks are within their bound.
    while (s.total > kKeptTotal) give_back(oldest(s, at));
  }
  for (std::size_t i = 0; i < Shelf::kBlocks; ++i)
    if (given_back[i] != nullptr) ::operator delete(given_back[i], given_bytes[i]);
  return true;
}

std::size_t release_kept_blocks() noexcept {
  Shelf& s = shelf();
  void* given_back[Shelf::kBlocks] = {};
  std::size_t given_bytes[Shelf::kBlocks] = {};
  std::size_t count = 0;
  {
    std::lock_guard lock(s.mutex);
    for (std::size_t i = 0; i < Shelf::kBlocks; ++i) {
      if (s.block[i] == nullptr) continue;
      given_back[count] = s.block[i];
      given_bytes[count++] = s.bytes[i];
      s.block[i] = nullptr;
    }
    s.total = 0;
  }
  for (std::size_t i = 0; i < count; ++i) ::operator delete(given_back[i], given_bytes[i]);
  return count;
}

std::size_t kept_block_count() noexcept {
  Shelf& s = shelf();
  std::lock_guard lock(s.mutex);
  std::size_t count = 0;
  for (const void* p : s.block) count += p != nullptr;
  return count;
}

}  // namespace vko_runtime
