// One side of the directed multigraph's compressed rows, built alone.
#include <gtest/gtest.h>

#include "multidigraph_test_util.hpp"

namespace {

using namespace mdg_test;
using vko_classes::digraph::MultiDiGraph;

using U32 = std::vector<std::uint32_t>;
using U64 = std::vector<std::uint64_t>;

// Copies the values out, so a result can be compared with a literal and outlives the temporary
// side it was read from.
U64 offsets(const MultiDiGraph::RowSide& s) { return U64(s.offsets.begin(), s.offsets.end()); }
U32 items(const MultiDiGraph::RowSide& s) { return U32(s.items.begin(), s.items.end()); }

// a ==> b (keys 0, 1), b --> a, a --> c, c --> c
MultiDiGraph fixture() {
  MultiDiGraph g = strict_store();
  // Nodes are numbered as they first appear: a is 0, b is 1, c is 2.
  add(g, "a", "b", 0);
  add(g, "a", "b", 1);
  add(g, "b", "a", 0);
  add(g, "a", "c", 0);
  add(g, "c", "c", 0);
  return g;
}

TEST(MultiDiGraphRowSide, EachSideAloneEqualsTheCompressedRowsSide) {
  const MultiDiGraph alone = fixture();
  const auto succ = alone.row_side(true);
  const auto pred = alone.row_side(false);
  ASSERT_FALSE(succ.error);
  ASSERT_FALSE(pred.error);
  // Row i spans items[offsets[i]] up to items[offsets[i+1]]. The two keys of a to b give one item,
  // so row a is {1, 2} and five edges leave four items.
  EXPECT_EQ(offsets(succ), (U64{0, 2, 3, 4}));
  EXPECT_EQ(items(succ), (U32{1, 2, 0, 2}));
  EXPECT_EQ(offsets(pred), (U64{0, 1, 2, 4}));
  EXPECT_EQ(items(pred), (U32{1, 0, 0, 2}));
  EXPECT_EQ(alone.row_side(true).keep, succ.keep);  // kept for the revision

  // A second store, so that csr() runs before any side has been built alone.
  const MultiDiGraph full = fixture();
  const auto csr = full.csr();
  ASSERT_TRUE(csr.ok());
  const auto from_full = full.row_side(false);
  EXPECT_EQ(from_full.keep, std::static_pointer_cast<const void>(csr.value()));
  EXPECT_EQ(offsets(from_full), offsets(pred));
  EXPECT_EQ(items(from_full), items(pred));

  const auto empty = strict_store().row_side(true);
  // One offset more than there are nodes, hence a single 0 here.
  EXPECT_EQ(offsets(empty), (U64{0}));
  EXPECT_TRUE(items(empty).empty());
}

TEST(MultiDiGraphRowSide, FollowsRevisionsAndRowOrders) {
  MultiDiGraph g = fixture();
  const auto first = g.row_side(true);
  ASSERT_TRUE(g.remove_edge("a", "c", 0));
  const auto second = g.row_side(true);
  // Holding the first side keeps its address from being reused, so the pointers can be compared.
  EXPECT_NE(second.keep, first.keep);
  EXPECT_EQ(items(second), (U32{1, 0, 2}));
  EXPECT_EQ(items(first), (U32{1, 2, 0, 2}));  // a held side is unchanged

  add(g, "a", "c", 0);
  const auto rev = g.revision();
  const auto before = items(g.row_side(true));
  const vko_classes::RowOrder order{"a", {"c", "b"}};
  g.apply_row_orders(std::span(&order, 1), false);
  // The reorder leaves the revision alone, so a side kept by revision only would still show the
  // old row.
  EXPECT_EQ(g.revision(), rev);
  EXPECT_EQ(before, (U32{1, 2, 0, 2}));
  EXPECT_EQ(items(g.row_side(true)), (U32{2, 1, 0, 2}));
}

}  // namespace
