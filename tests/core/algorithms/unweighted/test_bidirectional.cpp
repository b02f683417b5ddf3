// Bidirectional breadth-first search: the simple-store kernels (key and index
// forms), the multigraph searches, and the check of path rows.
#include "uw_fixtures.hpp"

namespace vko_algorithms::testing {
namespace {

using Entry = KeyPathEntry;

// side tells which search supplied the link. With false, link is the node before this one on the
// path; with true, it is the next node towards the target. The source, and a target reached by the
// reverse side, have no link.
Entry en(std::string node, std::optional<std::string> link, bool side) {
  return Entry{std::move(node), std::move(link), side};
}

// edges and nodes build both an undirected and a directed graph, and each has its own expected
// rows. An empty optional means that no path is expected, whether an end is absent or just
// unreachable.
struct BidiCase {
  const char* name;
  std::vector<E> edges;
  Strings nodes;
  std::string s, t;
  std::optional<std::vector<Entry>> undirected;
  std::optional<std::vector<Entry>> directed;
};

TEST(UnweightedBidirectional, WorkedExamples) {
  const auto none = std::nullopt;
  // The side with the shorter fringe expands, and a tie goes to the forward side. On the chain
  // both fringes hold one node, so forward moves each time. In the square the reverse side reaches
  // 1 last, so the row of 1 carries the link to 3 and not the one back to 0.
  const std::vector<BidiCase> cases = {
      // 0 - 1 - 2 - 3 - 4: the forward side expands every time.
      {"chain", {{"0", "1"}, {"1", "2"}, {"2", "3"}, {"3", "4"}}, {}, "0", "4",
       std::vector<Entry>{en("0", none, false), en("1", "0", false), en("2", "1", false),
                          en("3", "2", false), en("4", "3", false)},
       std::vector<Entry>{en("0", none, false), en("1", "0", false), en("2", "1", false),
                          en("3", "2", false), en("4", "3", false)}},
      //   1
      //  / \      fringe [1, 2] is longer than [3]: the reverse side meets at 1
      // 0   3
      //  \ /
      //   2
      {"square", {{"0", "1"}, {"0", "2"}, {"1", "3"}, {"2", "3"}}, {}, "0", "3",
       std::vector<Entry>{en("0", none, false), en("1", "3", true), en("3", none, true)},
       std::vector<Entry>{en("0", none, false), en("1", "3", true), en("3", none, true)}},
      {"adjacent", {{"a", "b"}}, {}, "a", "b",
       std::vector<Entry>{en("a", none, false), en("b", "a", false)},
       std::vector<Entry>{en("a", none, false), en("b", "a", false)}},
      {"same node, isolated", {}, {"x"}, "x", "x", std::vector<Entry>{en("x", none, false)},
       std::vector<Entry>{en("x", none, false)}},
      {"absent source", {{"a", "b"}}, {}, "q", "b", none, none},
      {"absent target", {{"a", "b"}}, {}, "a", "q", none, none},
      {"self-loop only", {{"a", "a"}}, {"b"}, "a", "b", none, none},
      // b -> a only: reachable undirected, not along the arcs.
      {"against the arc", {{"b", "a"}}, {}, "a", "b",
       std::vector<Entry>{en("a", none, false), en("b", "a", false)}, none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Graph g = ugraph(c.edges, c.nodes);
    const DiGraph d = dgraph(c.edges, c.nodes);
    // Whole rows are compared, so a change in the tie rule or in the expansion order fails here
    // even if the path stays the same.
    EXPECT_EQ(bidirectional_shortest_path_meta(g, c.s, c.t), c.undirected);
    EXPECT_EQ(bidirectional_shortest_path_directed_meta(d, c.s, c.t), c.directed);
  }
}

// The key form is the index form with keys in place of indices.
template <class G, class Index, class Keyed>
void expect_forms_agree(const G& g, const std::string& s, const std::string& t, Index index,
                        Keyed keyed) {
  const auto rows = index(g, s, t);
  const auto keys = keyed(g, s, t);
  // A failed ASSERT returns from this helper alone, and the calling test goes on. It must come
  // before the dereferences below.
  ASSERT_EQ(rows.has_value(), keys.has_value());
  if (!rows) return;
  ASSERT_EQ(rows->size(), keys->size());
  // names is indexed by node position, which is how the index form refers to both nodes and links.
  const auto names = all_keys(g);
  for (std::size_t i = 0; i < rows->size(); ++i) {
    EXPECT_EQ(names[(*rows)[i].node], (*keys)[i].node);
    EXPECT_EQ((*rows)[i].side, (*keys)[i].side);
    // Both links must be present or both absent before either is read; the ends of a path may have
    // none.
    ASSERT_EQ((*rows)[i].link.has_value(), (*keys)[i].link.has_value());
    if ((*rows)[i].link) {
      EXPECT_EQ(names[*(*rows)[i].link], *(*keys)[i].link);
    }
  }
}

// names must list the nodes in the order of the store, as the position in a row is used directly
// as an index.
Path nodes_of_entries(const std::vector<IndexPathEntry>& rows, const Strings& names) {
  Path out;
  for (const auto& r : rows) out.push_back(names[r.node]);
  return out;
}

// On seeded random graphs every path found is a walk along the edges whose
// length is the plain breadth-first distance; the multigraph searches agree
// with the simple stores built from the same edges.
TEST(UnweightedBidirectional, RandomGraphsMatchBreadthFirstDistances) {
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    const int n = 30;
    const auto edges = random_int_edges(seed, n, 40);
    const Graph g = ugraph(edges, int_nodes(n));
    const DiGraph d = dgraph(edges, int_nodes(n));
    const MultiGraph mg = mgraph(edges, int_nodes(n));
    const MultiDiGraph md = mdgraph(edges, int_nodes(n));
    // The stores were given this same list before the edges, so it doubles as the table from
    // position to name.
    const Strings names = int_nodes(n);
    for (int si = 0; si < n; si += 3) {
      const std::string s = std::to_string(si);
      const auto ud = bfs_oracle(g, s);
      const auto dd = bfs_oracle(d, s);
      for (int ti = 0; ti < n; ti += 2) {
        const std::string t = std::to_string(ti);
        expect_forms_agree(g, s, t, bidirectional_shortest_path_index_meta,
                           bidirectional_shortest_path_meta);
        expect_forms_agree(d, s, t, bidirectional_shortest_path_directed_index_meta,
                           bidirectional_shortest_path_directed_meta);
        const auto up = bidirectional_shortest_path_index_meta(g, s, t);
        const auto dp = bidirectional_shortest_path_directed_index_meta(d, s, t);
        // A result is required exactly when the oracle reaches t. The pairs include si equal to
        // ti, where the path is a single row and the distance 0.
        ASSERT_EQ(up.has_value(), ud.count(t) == 1);
        ASSERT_EQ(dp.has_value(), dd.count(t) == 1);
        if (up) {
          const Path p = nodes_of_entries(*up, names);
          // The two searches meet somewhere in the middle, so the hop count shows that the first
          // meeting also gave a shortest path.
          EXPECT_EQ(p.size() - 1, ud.at(t));
          EXPECT_TRUE(is_walk(g, p));
          EXPECT_EQ(p.front(), s);
          EXPECT_EQ(p.back(), t);
        }
        if (dp) {
          const Path p = nodes_of_entries(*dp, names);
          EXPECT_EQ(p.size() - 1, dd.at(t));
          EXPECT_TRUE(is_walk(d, p));
        }
        // The multigraph stores hold the same nodes in the same order and
        // the same distinct neighbours in the same row order.
        EXPECT_EQ(multigraph_bidirectional_path(mg, s, t), up);
        EXPECT_EQ(multidigraph_bidirectional_path(md, s, t), dp);
      }
    }
  }
}

TEST(UnweightedBidirectional, MultigraphSearches) {
  // a -> b -> c with parallel arcs and a self-loop.
  const MultiDiGraph md =
      mdgraph({{"a", "b"}, {"a", "b"}, {"b", "b"}, {"b", "c"}, {"b", "c"}});
  // Positions follow first appearance in the arc list: a is 0, b is 1 and c is 2. The parallel
  // arcs and the loop on b must not add rows, so the path has exactly three.
  const auto forward = multidigraph_bidirectional_path(md, "a", "c");
  ASSERT_TRUE(forward);
  ASSERT_EQ(forward->size(), 3U);
  EXPECT_EQ((*forward)[0].node, 0U);
  EXPECT_EQ((*forward)[1].node, 1U);
  EXPECT_EQ((*forward)[2].node, 2U);
  EXPECT_FALSE(multidigraph_bidirectional_path(md, "c", "a"));
  EXPECT_FALSE(multidigraph_bidirectional_path(md, "a", "zz"));
  // A node paired with itself gives one row without a link, and its self-loop isn't walked.
  EXPECT_EQ(multidigraph_bidirectional_path(md, "b", "b"),
            (std::vector<IndexPathEntry>{{1, std::nullopt, false}}));

  const MultiGraph mg = mgraph({{"a", "b"}, {"a", "b"}, {"a", "b"}, {"b", "c"}}, {"x"});
  // The search runs against the order in which the edges were given, which an undirected store
  // must allow.
  const auto p = multigraph_bidirectional_path(mg, "c", "a");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->size(), 3U);
  EXPECT_FALSE(multigraph_bidirectional_path(mg, "a", "x"));
}

TEST(UnweightedBidirectional, PathRowCheck) {
  // Rows are checked against a node count, here 3, so valid positions are 0 to 2. The last row has
  // no link, which is accepted.
  const std::vector<IndexPathEntry> good{{0, std::nullopt, false}, {2, 0, false}, {1, std::nullopt, true}};
  EXPECT_EQ(check_path_rows(good, 3), std::nullopt);
  // The reported 1 is the index of the row and not the node: with a count of 2, row 1 holds node
  // 2, which is out of range.
  EXPECT_EQ(check_path_rows(good, 2), (PathRowError{1, PathRowFault::node_out_of_bounds}));
  const std::vector<IndexPathEntry> bad_parent{{0, std::nullopt, false}, {1, 7, false}};
  // Node 1 is in range here, but its link 7 isn't below 3, so the fault names the parent.
  EXPECT_EQ(check_path_rows(bad_parent, 3), (PathRowError{1, PathRowFault::parent_out_of_bounds}));
  // An empty path passes even with a count of 0, as there is no row to reject.
  EXPECT_EQ(check_path_rows({}, 0), std::nullopt);
}

}  // namespace
}  // namespace vko_algorithms::testing
