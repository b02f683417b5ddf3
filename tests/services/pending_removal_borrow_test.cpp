// A graph with node removals pending, taken by the bridge for an algorithm:
// the store is renumbered when the borrow is taken, where a failed allocation
// becomes MemoryError, so the algorithms' noexcept readers allocate nothing.
#include <optional>
#include <string>

#include "../core/classes/alloc_fault.hpp"
#include "algorithms/basic/basic.hpp"
#include "py_fixture.hpp"
#include "python/bridge/class_hooks.hpp"
#include "python/bridge/graph_ref.hpp"
#include "python/digraph/py_digraph.hpp"
#include "python/graph/py_graph.hpp"
#include "python/lib/graph_class_hooks.hpp"

namespace {

using vko_classes::testing::AllocFault;
using vko_test::eval;
using vko_test::exec;
using vko_test::Obj;

class PendingRemovalBorrow : public ::testing::Test {
 protected:
  void SetUp() override {
    vko_test::install_graph_classes();
    _vko::register_graph_class(_vko::GraphClassKind::Graph,
                               _vko::bridge::with_graph_bridge_hooks(_vko::graph_class_hooks_for<_vko::PyGraph>()));
    _vko::register_graph_class(
        _vko::GraphClassKind::DiGraph,
        _vko::bridge::with_digraph_bridge_hooks(_vko::graph_class_hooks_for<_vko::digraph::PyDiGraph>()));
  }
  void TearDown() override {
    _vko::register_graph_class(_vko::GraphClassKind::Graph, _vko::GraphClassHooks{});
    _vko::register_graph_class(_vko::GraphClassKind::DiGraph, _vko::GraphClassHooks{});
  }
};

// Isolates through the store's rows; null for a failed borrow (its error
// cleared). Nothing may be allocated once the borrow is taken.
std::optional<std::size_t> isolates_after_borrow(PyObject* g, std::int64_t fail_at, bool& completed,
                                                 std::string& error) {
  std::optional<_vko::bridge::GraphRef> ref;
  {
    AllocFault fault(fail_at);
    auto taken = _vko::bridge::extract_graph(g);
    completed = !fault.fired();
    if (!taken.ok()) {
      error = vko_test::error_after(std::move(taken).error());
      return std::nullopt;
    }
    ref.emplace(std::move(*taken));
  }
  AllocFault every_first(0);
  std::size_t n = 0;
  if (auto* s = ref->digraph_store()) n = vko_algorithms::basic::number_of_isolates_directed(*s);
  else n = vko_algorithms::basic::number_of_isolates(*ref->graph_store());
  EXPECT_FALSE(every_first.fired()) << "an algorithm's reader allocated after the borrow";
  return n;
}

TEST_F(PendingRemovalBorrow, SettlesWhereTheBorrowIsTakenOrRaisesMemoryError) {
  for (const char* cls : {"Graph", "DiGraph"}) {
    int failures = 0;
    for (std::int64_t fail_at = 0;; ++fail_at) {
      ASSERT_LT(fail_at, 10000) << cls;
      // 'b' is not the last node: its removal is pending.
      exec(std::string("G = ") + cls + "()\nG.add_edges_from([('a', 'b'), ('b', 'c'), ('d', 'e')])\n"
           "G.add_node('f')\nG.remove_node('b')");
      Obj g = eval("G");
      bool completed = false;
      std::string error;
      const auto isolates = isolates_after_borrow(g.get(), fail_at, completed, error);
      const std::string where = std::string(cls) + " failing at allocation " + std::to_string(fail_at);
      if (!isolates) {
        ++failures;
        EXPECT_EQ(error.rfind("MemoryError", 0), 0u) << where << ": " << error;
        // The store is as the removal left it, and settles on the next borrow.
        EXPECT_TRUE(vko_test::truth("list(G) == ['a', 'c', 'd', 'e', 'f'] and G.number_of_edges() == 1")) << where;
        bool again = false;
        std::string none;
        EXPECT_EQ(isolates_after_borrow(g.get(), std::int64_t{1} << 40, again, none), std::optional<std::size_t>(3)) << where;
        continue;
      }
      EXPECT_EQ(*isolates, 3u) << where;  // a, c and f
      if (completed) break;
    }
    EXPECT_GT(failures, 0) << cls << ": settling at the borrow allocated nothing";
  }
}

}  // namespace
