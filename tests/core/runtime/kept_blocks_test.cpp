// The blocks kept for the next request of their size: handed back by size
// class only, within their bounds in number and bytes, the oldest given back
// first, and safe to ask for and give back from many threads at once.
#include "runtime/kept_blocks.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <set>
#include <thread>
#include <vector>

#include "../classes/alloc_fault.hpp"

namespace vko_runtime {
namespace {

using Alloc = KeptBlockAllocator<std::uint64_t>;
constexpr std::size_t kWord = sizeof(std::uint64_t);

// Gives every kept block back, so that a case starts from an empty shelf
// whatever ran before it.
void drain() { release_kept_blocks(); }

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

// Past the bound in bytes (or in blocks) the oldest kept blocks go first,
// also when a block was taken from among them before (its slot is free
// again, but the blocks around it keep their age).
TEST(KeptBlocks, OldestGoFirst) {
  struct Case {
    std::size_t words;  // of each block
    int blocks;         // given back first
    int taken;          // this one (from 0; of the next size class) is then taken back, or -1
    int later;          // then this many more are given back
    std::vector<int> stay;
  };
  const std::size_t small = kKeptMin / kWord;
  const Case cases[] = {
      {(std::size_t{3} << 20) / kWord, 3, -1, 0, {1, 2}},       // 9 MiB given back, 8 kept at most
      {small, 10, -1, 0, {2, 3, 4, 5, 6, 7, 8, 9}},              // ten small blocks, eight slots
      {small, 8, 5, 2, {1, 2, 3, 4, 6, 7, 8, 9}},                // A-H kept, F taken, I and J: A goes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.blocks << " taken " << c.taken);
    drain();
    Alloc a;
    const auto words = [&](int i) { return i == c.taken ? c.words + kKeptClass / kWord : c.words; };
    std::vector<std::uint64_t*> blocks;
    for (int i = 0; i < c.blocks + c.later; ++i) blocks.push_back(a.allocate(words(i)));
    for (int i = 0; i < c.blocks; ++i) a.deallocate(blocks[i], words(i));
    if (c.taken >= 0) {
      void* p = take_kept_block(Alloc::kept_bytes(words(c.taken)));
      ASSERT_EQ(p, blocks[c.taken]);
      ::operator delete(p, Alloc::kept_bytes(words(c.taken)));
    }
    for (int i = c.blocks; i < c.blocks + c.later; ++i) a.deallocate(blocks[i], words(i));
    const std::size_t bytes = Alloc::kept_bytes(c.words);
    std::set<std::uint64_t*> taken;
    while (void* p = take_kept_block(bytes)) taken.insert(static_cast<std::uint64_t*>(p));
    std::set<std::uint64_t*> stay;
    for (int i : c.stay) stay.insert(blocks[i]);
    EXPECT_EQ(taken, stay);
    EXPECT_EQ(kept_block_count(), 0u);
    for (std::uint64_t* p : taken) ::operator delete(p, bytes);
  }
}

// An allocation that fails with blocks kept gives them all back and tries
// once more; with none kept the failure is the caller's.
TEST(KeptBlocks, FailedAllocationEmptiesTheShelf) {
  struct Case {
    std::size_t words;  // asked for while another class is kept
    bool kept;          // blocks kept when it fails
  };
  const Case cases[] = {
      {kKeptMin / kWord + kKeptClass / kWord, true},   // a kept size class
      {kKeptMin / kWord / 4, true},                    // below the kept range
      {kKeptMin / kWord + kKeptClass / kWord, false},  // nothing to give back: it throws
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.words << (c.kept ? " kept" : " none kept"));
    Alloc a;
    std::uint64_t* held = a.allocate(kKeptMin / kWord);
    vko_classes::testing::AllocFault fault(0);  // the next operator new fails
    EXPECT_EQ(kept_block_count(), 0u);
    if (c.kept) {
      a.deallocate(held, kKeptMin / kWord);
      ASSERT_EQ(kept_block_count(), 1u);
      std::uint64_t* p = a.allocate(c.words);
      EXPECT_TRUE(fault.fired());
      EXPECT_EQ(kept_block_count(), 0u);
      p[c.words - 1] = 1;
      a.deallocate(p, c.words);
    } else {
      EXPECT_THROW((void)a.allocate(c.words), std::bad_alloc);
      EXPECT_TRUE(fault.fired());
      a.deallocate(held, kKeptMin / kWord);
    }
    drain();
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
