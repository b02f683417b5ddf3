#include "runtime/kept_blocks.hpp"

#include <mutex>
#include <new>

namespace vko_runtime {

namespace {

// The kept blocks, oldest first in the ring from `next`. Never destroyed: a
// graph freed at exit after this file's statics still gives its blocks back.
struct Shelf {
  static constexpr std::size_t kBlocks = 8;
  std::mutex mutex;
  void* block[kBlocks] = {};
  std::size_t bytes[kBlocks] = {};
  std::size_t next = 0;  // the slot given back first
  std::size_t total = 0;
};

Shelf& shelf() {
  static Shelf* const kept = new Shelf;
  return *kept;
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
      if (s.block[i] == nullptr) return;
      given_back[i] = s.block[i];
      given_bytes[i] = s.bytes[i];
      s.total -= s.bytes[i];
      s.block[i] = nullptr;
    };
    // An empty slot, else the one placed longest ago.
    std::size_t at = s.next;
    for (std::size_t i = 0; i < Shelf::kBlocks; ++i) {
      if (s.block[i] == nullptr) {
        at = i;
        break;
      }
    }
    give_back(at);
    s.block[at] = p;
    s.bytes[at] = bytes;
    s.total += bytes;
    s.next = (at + 1) % Shelf::kBlocks;
    // Then the oldest go until the kept blocks are within their bound.
    for (std::size_t k = 1; k < Shelf::kBlocks && s.total > kKeptTotal; ++k) give_back((at + k) % Shelf::kBlocks);
  }
  for (std::size_t i = 0; i < Shelf::kBlocks; ++i)
    if (given_back[i] != nullptr) ::operator delete(given_back[i], given_bytes[i]);
  return true;
}

}  // namespace vko_runtime
