// The blocks kept for the next request of their size: handed back by size
// class only, within their bounds in number and bytes, the oldest given back
// first, and safe to ask for and give back from many threads at once.
#include "runtime/kept_blocks.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <thread>
#include <vector>

namespace vko_runtime {
namespace {

using Alloc = KeptBlockAllocator<std::uint64_t>;
constexpr std::size_t kWord = sizeof(std::uint64_t);

// Takes every kept block, so that a case starts from an empty shelf
// whatever ran before it.
void drain() {
  for (std::size_t bytes = kKeptMin; bytes <= kKeptMax; bytes += kKeptClass) {
    while (void* p = take_kept_block(bytes)) ::operator delete(p, bytes);
  }
}

TEST(KeptBlocks, SizeClasses) {
  struct Case {
    std::size_t words;
    std::size_t bytes;  // 0: not kept
  };
  const Case cases[] = {
      {kKeptMin / kWord - 1, 0},                     // below the kept range: the heap's
      {kKeptMin / kWord, kKeptMin},                  // from the first class
      {kKeptMin / kWord + 1, kKeptMin + kKeptClass},  // a byte past a class: the next
      {kKeptMax / kWord - 1, kKeptMax},              // the last class
      {kKeptMax / kWord, 0},                         // huge pages' own
  };
  for (const Case& c : cases) EXPECT_EQ(Alloc::kept_bytes(c.words), c.bytes) << c.words;
}

// A block given back comes back to the next request of its class (any size
// in it), not to another class, and not twice.
TEST(KeptBlocks, SameClassTakesTheBlockBack) {
  const std::size_t n = 40000, same_class = 40100, other_class = 60000, small = 100;
  drain();
  Alloc a;
  std::uint64_t* p = a.allocate(n);
  p[n - 1] = 7;
  a.deallocate(p, n);
  std::uint64_t* other = a.allocate(other_class);
  EXPECT_NE(other, p);
  std::uint64_t* q = a.allocate(same_class);
  EXPECT_EQ(q, p);
  std::uint64_t* r = a.allocate(n);
  EXPECT_NE(r, p);
  a.deallocate(q, same_class);
  a.deallocate(r, n);
  a.deallocate(other, other_class);
  // Below the range nothing is kept.
  std::uint64_t* s = a.allocate(small);
  a.deallocate(s, small);
  EXPECT_EQ(take_kept_block(small * kWord), nullptr);
  drain();
}

// Past the bound in bytes (or in blocks) the oldest kept blocks go first.
TEST(KeptBlocks, OldestGoFirst) {
  struct Case {
    std::size_t words;  // of each block
    int blocks;
    int kept;  // the last `kept` given back stay
  };
  const Case cases[] = {
      {(std::size_t{3} << 20) / kWord, 3, 2},  // 9 MiB given back, 8 kept at most
      {kKeptMin / kWord, 10, 8},               // ten small blocks, eight slots
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blocks);
    drain();
    Alloc a;
    std::vector<std::uint64_t*> blocks;
    for (int i = 0; i < c.blocks; ++i) blocks.push_back(a.allocate(c.words));
    for (std::uint64_t* p : blocks) a.deallocate(p, c.words);
    std::set<std::uint64_t*> taken;
    while (void* p = take_kept_block(Alloc::kept_bytes(c.words))) taken.insert(static_cast<std::uint64_t*>(p));
    const std::set<std::uint64_t*> newest(blocks.end() - c.kept, blocks.end());
    EXPECT_EQ(taken, newest);
    for (std::uint64_t* p : taken) ::operator delete(p, Alloc::kept_bytes(c.words));
  }
}

// Vectors of three classes made, written, checked and freed on eight
// threads at once: every block holds what its owner wrote.
TEST(KeptBlocks, ManyThreads) {
  std::vector<std::thread> threads;
  std::vector<int> bad(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &bad] {
      for (int round = 0; round < 200; ++round) {
        const std::size_t n = (kKeptMin / kWord) * (1 + (round + t) % 3);
        std::vector<std::uint64_t, Alloc> v(n, static_cast<std::uint64_t>(t));
        for (std::size_t i = 0; i < n; i += 509) v[i] = t * 1000003u + i;
        for (std::size_t i = 0; i < n; ++i)
          bad[t] += v[i] != (i % 509 == 0 ? t * 1000003u + i : static_cast<std::uint64_t>(t));
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(bad[t], 0) << t;
}

}  // namespace
}  // namespace vko_runtime
