// Whether work may go to threads besides the calling one, and how many
// processors the process may use.
//
// Every place that starts a second thread asks here first: the index loops on
// the shared pool (algorithms/common/pool_ranges.hpp) and the scoped workers
// of the dense solvers (algorithms/common/scoped_workers.hpp); the store's row
// fill and the block model; the store fills that run through
// classes/beside_thread.hpp (the grids' name filing, the directed
// multigraph's fresh int fill, the hexagonal and triangular lattices' node
// adds, the powerlaw model's keys beside its rows, the stochastic copy's first
// read of its source's pair sources beside the new graph's frame); and
// classes/digraph/fresh_arc_feed.hpp, whose two detached helpers group the
// scale-free model's arcs and file its node map while the model runs, the
// fill taking over where they left off.
#pragma once

#include <cstddef>

namespace vko_runtime {

// Whether an allocation here fails only rarely, if ever: no limit on the
// address space or the data segment, and the kernel not set to refuse
// overcommitted memory. A new thread's first throw sets up thread-local state
// with an allocation the C library cannot report the failure of (it ends the
// process instead), and the thread pool's own allocator and thread start end
// the process too when memory runs out; so work goes to second threads (the
// pool's or scoped ones) only when this holds, and elsewhere runs on the
// calling thread, as on one core.
//
// The limits are read on every call (a process may set one at any time); the
// overcommit mode, which only the system's administrator changes, once.
bool allocations_are_not_refused() noexcept;

// The processors this process may run on (its affinity, not the machine's
// count), 4 when the count cannot be read.
std::size_t processors_allowed() noexcept;

}  // namespace vko_runtime
