// Work spread over scoped threads of the solver's own (not the shared pool),
// for the dense solvers whose every index costs a large and predictable
// amount: current-flow betweenness (one source per index) and
// communicability betweenness (one node per index); and a team of threads
// that wait for each other, for the rows of a Gauss-Jordan elimination.
//
//   * Fewer than kScopedWorkersMinIndices indices, or second threads not to
//     be started here (vko_runtime::allocations_are_not_refused): the
//     calling thread runs them in order.
//   * Otherwise W = min(T, n) threads, T = the processors this process may
//     run on (its CPU affinity; 4 when that cannot be read), started one
//     after another and joined in start order; the calling thread does no
//     index itself. Each thread takes the next index not yet taken, in
//     increasing order, until none is left: a thread slowed by other work on
//     its core takes fewer, so the run ends about when the others do.
//
// Every index's result is stored in its own slot, so what the solver then
// folds (in index order) never depends on W or on timing.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <new>
#include <optional>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/worker_threads.hpp"

namespace vko_algorithms::scoped_workers {

inline constexpr std::size_t kScopedWorkersMinIndices = 24;

// The processors this process may run on, 4 when the count cannot be read.
std::size_t available_processors() noexcept;

struct IndexRange {
  std::size_t start = 0;
  std::size_t end = 0;  // exclusive; start >= end is empty
};

// W = min(processors, n) contiguous ranges covering [0, n) in order. Without
// `cost` worker k gets [k * chunk, min((k + 1) * chunk, n)), chunk = ceil(n / W)
// (trailing ranges may be empty). With `cost` (one non-negative entry per
// index) each range ends at the first index where the running cost reaches
// k + 1 W-ths of the total, so uneven indices still give every worker an
// even share.
std::vector<IndexRange> worker_ranges(std::size_t n, std::size_t processors,
                                      std::span<const double> cost = {});

enum class Failure { worker_panicked, spawn_failed };

// Runs `step(i, scratch)` for every i in [0, n) and stores its result in
// slots[i] (`slots` must hold n entries); each thread (the calling thread on
// the serial path) has one default-made `Scratch` for all its indices. Serial
// below kScopedWorkersMinIndices or where second threads are not to be
// started, else on min(available_processors(), n) scoped threads that take
// the indices in turn.
// A worker that throws makes the run fail once every thread is joined:
// std::bad_alloc is thrown again, anything else is Failure::worker_panicked.
// A thread that cannot be started fails the run once the ones already started
// are joined: for want of memory std::bad_alloc, else Failure::spawn_failed.
// Below kScopedWorkersMinIndices exceptions pass unchanged; a run kept on
// the calling thread only for want of second threads fails as the threads
// would.
template <class Item, class Scratch, class Step>
std::optional<Failure> run_indexed(std::size_t n, std::span<Item> slots, Step&& step) {
  const bool few = n < kScopedWorkersMinIndices;
  if (few || !vko_runtime::allocations_are_not_refused()) {
    Scratch scratch;
    if (few) {
      for (std::size_t i = 0; i < n; ++i) slots[i] = step(i, scratch);
      return std::nullopt;
    }
    try {
      for (std::size_t i = 0; i < n; ++i) slots[i] = step(i, scratch);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (...) {
      return Failure::worker_panicked;
    }
    return std::nullopt;
  }
  const std::size_t workers = std::min(available_processors(), n);
  struct Outcome {
    std::vector<std::pair<std::size_t, Item>> rows;
    std::exception_ptr error;
  };
  std::vector<Outcome> outcomes(workers);
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> threads;
  threads.reserve(workers);
  bool spawn_failed = false;
  bool spawn_out_of_memory = false;
  for (std::size_t k = 0; k < workers; ++k) {
    try {
      threads.emplace_back([&, k] {
        Outcome& out = outcomes[k];
        try {
          Scratch scratch;
          for (std::size_t i = next.fetch_add(1, std::memory_order_relaxed); i < n;
               i = next.fetch_add(1, std::memory_order_relaxed))
            out.rows.emplace_back(i, step(i, scratch));
        } catch (...) {
          out.error = std::current_exception();
        }
      });
    } catch (const std::bad_alloc&) {
      spawn_out_of_memory = true;
      break;
    } catch (...) {
      spawn_failed = true;
      break;
    }
  }
  // No exception leaves before every started thread is joined.
  for (std::thread& t : threads) t.join();
  if (spawn_out_of_memory) throw std::bad_alloc();
  if (spawn_failed) return Failure::spawn_failed;
  std::optional<Failure> failure;
  for (Outcome& out : outcomes) {
    if (!out.error) continue;
    try {
      std::rethrow_exception(out.error);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (...) {
      failure = Failure::worker_panicked;
    }
  }
  if (failure) return failure;
  for (Outcome& out : outcomes)
    for (auto& [i, item] : out.rows) slots[i] = std::move(item);
  return std::nullopt;
}

// Runs member(k) for k in [0, members) at once: the calling thread is member
// 0, scoped threads the others. Nobody starts unless every thread could be
// started (and second threads may be started here at all): false then, and
// the caller does the work alone. Members must not throw (they may wait for
// each other at barriers).
template <class Member>
bool run_team(std::size_t members, Member&& member) {
  if (members > 1 && !vko_runtime::allocations_are_not_refused()) return false;
  enum : int { kWait, kGo, kAbort };
  std::atomic<int> state{kWait};
  std::vector<std::thread> threads;
  bool started = true;
  try {
    threads.reserve(members > 0 ? members - 1 : 0);
    for (std::size_t k = 1; k < members; ++k) {
      threads.emplace_back([&, k] {
        state.wait(kWait);
        if (state.load() == kGo) member(k);
      });
    }
  } catch (...) {
    // No thread to be had (none left, or no memory for one).
    started = false;
  }
  state.store(started ? kGo : kAbort);
  state.notify_all();
  if (started) member(std::size_t{0});
  for (std::thread& t : threads) t.join();
  return started;
}

}  // namespace vko_algorithms::scoped_workers
