// DiGraph store: int nodes whose names, and arcs whose keys, are filed when
// first needed (with_int_arcs, add_distinct_arcs_unrecorded), against the
// same nodes and arcs filed at once by name; every reader first on a store
// still waiting, then seeded runs of edits, removals and copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "alloc_fault.hpp"
#include "digraph_fixtures.hpp"

namespace vko_classes::digraph::testing {
namespace {

using vko_classes::testing::throws_failing_at;

// Node i gets the decimal text of i, so position and name agree: for n = 3 the list is "0", "1",
// "2". named_twin relies on this to match the int nodes of with_int_arcs.
Names decimal_names(std::size_t n) {
  Names out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(std::to_string(i));
  return out;
}

// Distinct arcs over n nodes in a seeded order, self-loops included.
Pairs distinct_arcs(std::size_t n, std::size_t want, unsigned seed) {
  // The result can be shorter than want, since at most 4 * want pairs are drawn and n nodes have
  // just n * n ordered pairs. For n = 1 and want = 3, twelve draws all give {0, 0} and one arc
  // comes back. Tests must therefore use arcs.size(), not the number they asked for.
  Pairs out;
  // With n = 0, n - 1 would wrap to the largest size_t and the distribution would be given a range
  // of nodes that do not exist.
  if (n == 0) return out;
  std::mt19937 rng(seed);
  std::uniform_int_distribution<NodeIndex> pick(0, static_cast<NodeIndex>(n - 1));
  std::set<IndexPair> seen;
  for (std::size_t tries = 0; out.size() < want && tries < 4 * want; ++tries) {
    const IndexPair a{pick(rng), pick(rng)};
    // The set only tells whether a pair is new. The list keeps the order of drawing, so the rows
    // built from it are not sorted by index.
    if (seen.insert(a).second) out.push_back(a);
  }
  return out;
}

// The same store filed by name at once.
DiGraph named_twin(std::size_t n, const Pairs& arcs) {
  DiGraph g(CompatibilityMode::strict);
  const Names names = decimal_names(n);
  // The views point into names, so names must stay alive and unchanged until the batch call
  // returns.
  std::vector<std::string_view> views(names.begin(), names.end());
  g.extend_index_edges_unrecorded(std::span<const std::string_view>(views), std::span<const IndexPair>(arcs));
  return g;
}

Names operations(const DiGraph& g) {
  Names out;
  // The text is copied into owned strings, so the list can be compared after the records it came
  // from have changed.
  for (const auto& r : records(g)) out.emplace_back(r.operation.view());
  return out;
}

Names row_names(const DiGraph& g, bool pred) {
  Names out;
  // Each row becomes one string led by its own node's name: if node 0 has successors 2 and 1 in
  // that order, the text is "0:2,1,". Comparing these strings checks the neighbours, their order
  // and the name of the row's owner together.
  const IndexRows& rows = pred ? g.pred_rows() : g.succ_rows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::string row = std::string(g.node_key(i)) + ":";
    for (NodeIndex v : rows[i]) row += std::string(g.node_key(v)) + ",";
    out.push_back(std::move(row));
  }
  return out;
}

// Everything a reader can see, filing whatever waits.
void expect_same_store(const DiGraph& got, const DiGraph& want) {
  // A failed ASSERT here leaves this helper and not the calling test, so the caller carries on
  // with its next statement. The counts come first to keep a gross mismatch from printing long
  // lists.
  ASSERT_EQ(got.node_count(), want.node_count());
  ASSERT_EQ(got.edge_count(), want.edge_count());
  EXPECT_EQ(got.revision(), want.revision());
  EXPECT_EQ(operations(got), operations(want));
  EXPECT_EQ(node_keys(got), node_keys(want));
  EXPECT_EQ(row_names(got, false), row_names(want, false));
  EXPECT_EQ(row_names(got, true), row_names(want, true));
  EXPECT_EQ(stored_edges(got), stored_edges(want));
  EXPECT_EQ(out_edges(got), out_edges(want));
  expect_consistent(got);
}

// Keys around the int nodes: each one, its neighbours past the end, and
// texts that name no int node however they parse.
Names probe_keys(std::size_t n) {
  // "01" and "+1" would parse to 1 under a lenient parser, though node 1 is named "1".
  // 18446744073709551616 is 2^64, which a wrapping 64-bit parser would turn into 0. The loop below
  // adds "0" to n + 1, of which the last two name no node.
  Names out = {"-1", "+1", "01", "00", "1 ", " 1", "", "x", "1e1", "18446744073709551616", "99999999999999999999"};
  for (std::size_t i = 0; i < n + 2; ++i) out.push_back(std::to_string(i));
  return out;
}

// One reader asked first, on a store whose names and keys both wait.
struct FirstReader {
  // The name goes into the failure trace, to tell which reader met the waiting store.
  const char* name;
  bool names_after;  // whether the names still wait after it
  bool keys_after;   // whether the arc keys still wait after it
  // Returns every answer as one string, so that two stores can be compared with one EXPECT_EQ. It
  // is a plain function pointer, hence the lambdas in the table capture nothing. Readers that walk
  // the store by index ignore keys.
  std::string (*read)(const DiGraph& g, const Names& keys);
};

// An absent node gives "none" and a held node with an empty row gives "", so the two cases cannot
// pass for each other.
std::string join(const std::optional<std::vector<std::string_view>>& row) {
  if (!row) return "none";
  std::string out;
  for (std::string_view k : *row) out += std::string(k) + ",";
  return out;
}

// The rows run from readers that leave both names and keys waiting, through those that file the
// names alone, to those that file both. No row has the keys filed while the names still wait. A
// new reader needs its two flags set to what it leaves behind, because the test checks them
// exactly.
const FirstReader kFirstReaders[] = {
    {"counts", true, true,
     [](const DiGraph& g, const Names&) {
       return std::to_string(g.node_count()) + "/" + std::to_string(g.edge_count()) + "/" +
              std::to_string(g.revision());
     }},
    {"node_index", true, true,
     [](const DiGraph& g, const Names& keys) {
       std::string out;
       // 777777 stands for "no such node"; it lies above every index these tests use, the largest
       // store here having 1234 nodes.
       for (const auto& k : keys) out += std::to_string(g.node_index(k).value_or(777777)) + ",";
       return out;
     }},
    {"has_node", true, true,
     [](const DiGraph& g, const Names& keys) {
       std::string out;
       for (const auto& k : keys) out += g.has_node(k) ? "1" : "0";
       return out;
     }},
    {"node_index_matches_int", true, true,
     [](const DiGraph& g, const Names&) {
       std::string out;
       // Goes two past the last node, so the answer for an index out of range is compared too.
       for (std::size_t i = 0; i < g.node_count() + 2; ++i) out += g.node_index_matches_int(i) ? "1" : "0";
       return out;
     }},
    {"successors", false, true,
     [](const DiGraph& g, const Names& keys) {
       std::string out;
       for (const auto& k : keys) out += join(g.successors(k)) + ";";
       return out;
     }},
    {"predecessors", false, true,
     [](const DiGraph& g, const Names& keys) {
       std::string out;
       for (const auto& k : keys) out += join(g.predecessors(k)) + ";";
       return out;
     }},
    {"node_key", false, true,
     [](const DiGraph& g, const Names&) {
       std::string out;
       // The extra turn asks for the index just past the last node, where there is no name to
       // give.
       for (std::size_t i = 0; i < g.node_count() + 1; ++i) out += std::string(g.node_key(i)) + ",";
       return out;
     }},
    {"rows", false, true,
     [](const DiGraph& g, const Names&) {
       return std::to_string(g.succ_rows().entry_count()) + "/" + std::to_string(g.pred_rows().entry_count()) +
              "/" + std::to_string(g.succ_rows().size());
     }},
    {"degrees", false, true,
     [](const DiGraph& g, const Names& keys) {
       std::string out;
       for (const auto& k : keys)
         out += std::to_string(g.out_degree(k)) + "." + std::to_string(g.in_degree(k)) + "." +
                std::to_string(g.degree(k)) + ",";
       return out;
     }},
    {"node_attrs", false, true,
     [](const DiGraph& g, const Names& keys) {
       std::string out;
       for (const auto& k : keys) out += g.node_attrs(k) ? "1" : "0";
       return out;
     }},
    {"has_edge", false, false,
     [](const DiGraph& g, const Names& keys) {
       // Asks for every ordered pair of probe keys. With n = 1234 there are 11 + 1236 = 1247 keys,
       // hence 1555009 lookups for one answer string; a longer probe list makes this grow by the
       // square.
       std::string out;
       for (const auto& s : keys)
         for (const auto& t : keys) out += g.has_edge(s, t) ? "1" : "0";
       return out;
     }},
    {"edge_map", false, false,
     [](const DiGraph& g, const Names&) {
       std::string out;
       // The text follows the order in which the map yields its arcs, so two stores with the same
       // arcs in a different storage order would differ here. A "*" marks an arc that carries
       // attributes.
       for (const auto& [key, attrs] : g.edge_map())
         out += std::to_string(key.first) + ">" + std::to_string(key.second) + (attrs.empty() ? "," : "*,");
       return out;
     }},
    {"edges_ordered", false, false,
     [](const DiGraph& g, const Names&) {
       std::string out;
       for (const auto& e : g.edges_ordered()) out += e.left + ">" + e.right + ",";
       return out;
     }},
    {"scans", false, false,
     [](const DiGraph& g, const Names&) {
       return std::string(g.edges_carry_attrs() ? "1" : "0") + (g.edge_weights_all_int("w") ? "1" : "0") +
              (g.all_edge_attr_values_scalar() ? "1" : "0");
     }},
    {"csr", false, false,
     [](const DiGraph& g, const Names&) {
       const DiCsrResult csr = g.csr();
       return std::string(csr ? "csr" : "none");
     }},
    {"copy", false, false,
     [](const DiGraph& g, const Names&) {
       // Copying files the source's names and keys first, as the two false flags of this row say.
       // The size of the copy's edge map is asked as well as its edge count, since the two come
       // from different calls.
       const DiGraph c = g.clone_with_fresh_policy();
       return std::to_string(c.node_count()) + "/" + std::to_string(c.edge_count()) + "/" +
              std::to_string(c.revision()) + "/" + std::to_string(c.edge_map().size());
     }},
    {"reversed", false, false,
     [](const DiGraph& g, const Names&) {
       // The arcs are read from the reversed store, while the flags in this row speak of the
       // source g.
       const DiGraph r = g.reversed();
       std::string out;
       for (const auto& e : r.edges_ordered()) out += e.left + ">" + e.right + ",";
       return out;
     }},
    {"to_undirected", false, false,
     [](const DiGraph& g, const Names&) {
       const Graph u = g.to_undirected();
       return std::to_string(u.node_count()) + "/" + std::to_string(u.edge_count());
     }},
};

// Node counts around the digit changes (the names' byte order departs from
// the indices' order), few and many arcs (row by row and laid out at once in
// the named twin): each reader first gives the named store's answer, leaves
// what it need not file waiting, and the store is then the named one.
TEST(DiGraphIntNames, EachReaderFirstAnswersAsNamedStore) {
  // At n = 11 the name "10" sorts before "2" by bytes though its index is larger; 9 and 10 nodes
  // stand on either side of that change. With n = 1 or 2 the larger arc requests cannot be met in
  // full, so these stores hold at most 1 or 4 arcs.
  for (std::size_t n : {1u, 2u, 9u, 10u, 11u, 101u, 1234u}) {
    for (std::size_t m : {std::size_t{0}, std::size_t{3}, 3 * n + 70}) {
      const Pairs arcs = distinct_arcs(n, m, static_cast<unsigned>(n * 7 + m));
      const DiGraph want = named_twin(n, arcs);
      const Names keys = probe_keys(n);
      for (const FirstReader& r : kFirstReaders) {
        SCOPED_TRACE(std::string(r.name) + " n=" + std::to_string(n) + " m=" + std::to_string(arcs.size()));
        // Each reader needs a fresh store: expect_same_store files everything, so a shared one
        // would have nothing left waiting for the second reader.
        const DiGraph lazy = DiGraph::with_int_arcs(CompatibilityMode::strict, n, arcs);
        ASSERT_TRUE(lazy.names_waiting());
        // Without arcs there are no keys to file, so the flag is false from the start. The same
        // term guards the check after the read.
        ASSERT_EQ(lazy.arc_keys_waiting(), !arcs.empty());
        EXPECT_EQ(r.read(lazy, keys), r.read(want, keys));
        // The flags must be read before expect_same_store, which would clear both of them.
        EXPECT_EQ(lazy.names_waiting(), r.names_after);
        EXPECT_EQ(lazy.arc_keys_waiting(), r.keys_after && !arcs.empty());
        expect_same_store(lazy, want);
      }
    }
  }
}

// The first mutation on a store whose names and keys wait, then all of it.
TEST(DiGraphIntNames, FirstEditAnswersAsNamedStore) {
  using Edit = void (*)(DiGraph&);
  // Each edit is run on the lazy store and on its twin, so it must depend on nothing but the store
  // it is given. An ASSERT inside a lambda leaves that lambda alone; the comparison after it still
  // runs.
  const std::pair<const char*, Edit> edits[] = {
      {"add_node new", [](DiGraph& g) { g.add_node_with_attrs("x", {}); }},
      {"add_node held", [](DiGraph& g) { g.add_node_with_attrs("3", {{"c", RoveVazir(std::int64_t{1})}}); }},
      {"add_edge held", [](DiGraph& g) { ASSERT_TRUE(g.add_edge_with_attrs("4", "2", {}).ok()); }},
      {"add_edge new end", [](DiGraph& g) { ASSERT_TRUE(g.add_edge_with_attrs("4", "y", {}).ok()); }},
      {"add_index_edge", [](DiGraph& g) {
         AttrMap a;
         g.add_index_edge_with_attrs(5, 6, a);
       }},
      {"remove_node first", [](DiGraph& g) { g.remove_node("0"); }},
      {"remove_node last", [](DiGraph& g) { g.remove_node(std::to_string(g.node_count() - 1)); }},
      {"remove_node absent", [](DiGraph& g) { g.remove_node("05"); }},
      {"remove_edge", [](DiGraph& g) {
         // An arc's indices can be turned into keys with to_string because node i is still named i
         // at this point. After a node removal the indices shift and this would pick other nodes.
         const auto e = g.edges_ordered_indices();
         if (!e.empty()) g.remove_edge(std::to_string(e[0].first), std::to_string(e[0].second));
       }},
      {"clear_edges", [](DiGraph& g) { g.clear_edges(); }},
      {"replace_edge_attrs", [](DiGraph& g) {
         const auto e = g.edges_ordered_indices();
         // back() needs at least one arc. The test asks for 4 * n arcs with n of 12 or more, and
         // the first draw is always kept, so the list is not empty.
         g.replace_edge_attrs(std::to_string(e.back().first), std::to_string(e.back().second),
                              {{"w", RoveVazir(std::int64_t{2})}});
       }},
      {"edge defaults", [](DiGraph& g) { g.apply_edge_defaults({{"w", RoveVazir(1.5)}}); }},
      {"extend_nodes", [](DiGraph& g) {
         // "3" is held and "z" is new. "12" is new in the store of 12 nodes, whose last name is
         // "11", but held in the store of 120.
         const Names more = {"3", "z", "12"};
         g.extend_nodes_unrecorded(std::span<const std::string>(more));
       }},
      {"index batch", [](DiGraph& g) {
         // With no names given, the indices refer to nodes the store already has. The batch holds
         // both directions of one pair and a self-loop, and the seeded arcs may contain some of
         // them already.
         const Pairs more = {{1, 2}, {2, 1}, {0, 0}};
         g.extend_index_edges_unrecorded(std::span<const std::string_view>(), std::span<const IndexPair>(more));
       }},
      {"row orders", [](DiGraph& g) {
         // The lists are fixed while the arcs are seeded, so a listed node need not be in the row
         // it is meant to order. The same lists are applied to successor rows and then to
         // predecessor rows.
         const std::vector<IndexRowOrder> orders = {{0, {5, 4, 3}}, {3, {0, 1}}};
         g.apply_row_orders(std::span<const IndexRowOrder>(orders), false);
         g.apply_row_orders(std::span<const IndexRowOrder>(orders), true);
       }},
      {"pred copy-walk order", [](DiGraph& g) { g.reorder_pred_rows_for_pz_copy_walk(); }},
      {"reserve", [](DiGraph& g) { g.reserve_capacity(10, 10); }},
  };
  for (std::size_t n : {12u, 120u}) {
    const Pairs arcs = distinct_arcs(n, 4 * n, static_cast<unsigned>(n));
    for (const auto& [name, edit] : edits) {
      SCOPED_TRACE(std::string(name) + " n=" + std::to_string(n));
      DiGraph lazy = DiGraph::with_int_arcs(CompatibilityMode::strict, n, arcs);
      DiGraph want = named_twin(n, arcs);
      // The edit comes before any comparison, so that it is the first call to meet the waiting
      // names and keys.
      edit(lazy);
      edit(want);
      expect_same_store(lazy, want);
    }
  }
}

// One draw in twenty gives "07", which looks like node 7 but is not its name, and one gives "k1",
// which can become a node and be removed again later. The rest are decimals from 0 to n + 1, so
// the two highest name no node at the start.
std::string pick_key(std::mt19937& rng, std::size_t n) {
  const int r = std::uniform_int_distribution<int>(0, 19)(rng);
  if (r == 0) return "07";
  if (r == 1) return "k" + std::to_string(r);
  return std::to_string(std::uniform_int_distribution<std::size_t>(0, n + 1)(rng));
}

// Seeded runs of edits, removals, lookups and copies, each on a fresh lazy
// store and on its named twin, with the unsettled readers compared at every
// step: copies and their later edits too.
TEST(DiGraphIntNames, SeededRunsMatchNamedTwin) {
  for (unsigned seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    // Sizes run from 5 to 27 nodes. Seed 7 gives n = 12 and a request for 12 + 2 = 14 arcs; seed
    // 15 gives 20 nodes and no arcs.
    const std::size_t n = 5 + seed % 23;
    const Pairs arcs = distinct_arcs(n, (seed % 3) * n + seed % 5, seed);
    DiGraph lazy = DiGraph::with_int_arcs(CompatibilityMode::strict, n, arcs);
    DiGraph want = named_twin(n, arcs);
    // Pairs of a lazy store's copy and its twin's copy. They are kept until the end of the run, so
    // an edit of the original that leaked into an earlier copy would show in the last comparison.
    std::vector<std::pair<DiGraph, DiGraph>> copies;
    for (int step = 0; step < 40; ++step) {
      // Ops 10 and 11 fall to the default case and change nothing; such a step just repeats the
      // comparisons below.
      const int op = std::uniform_int_distribution<int>(0, 11)(rng);
      const std::string a = pick_key(rng, n);
      const std::string b = pick_key(rng, n);
      SCOPED_TRACE("step " + std::to_string(step) + " op " + std::to_string(op) + " " + a + " " + b);
      switch (op) {
        case 0:
        case 1:
          ASSERT_EQ(lazy.remove_node(a), want.remove_node(a));
          break;
        case 2:
          ASSERT_EQ(lazy.add_edge_with_attrs(a, b, {}).ok(), want.add_edge_with_attrs(a, b, {}).ok());
          break;
        case 3:
          ASSERT_EQ(lazy.remove_edge(a, b), want.remove_edge(a, b));
          break;
        case 4:
          lazy.add_node_with_attrs(a, {{"c", RoveVazir(std::int64_t{step})}});
          want.add_node_with_attrs(a, {{"c", RoveVazir(std::int64_t{step})}});
          break;
        case 5:
          // The copy is taken in whatever state of filing the lazy store has reached by this step.
          copies.emplace_back(lazy.clone_with_fresh_policy(), want.clone_with_fresh_policy());
          break;
        case 6:
          if (!copies.empty()) {
            // The newest copy alone is edited. Removing a and then adding an arc into a makes that
            // node anew, so both removal and creation run on the copy while its original stays as
            // it is.
            auto& [lc, wc] = copies.back();
            ASSERT_EQ(lc.remove_node(a), wc.remove_node(a));
            ASSERT_EQ(lc.add_edge_with_attrs(b, a, {}).ok(), wc.add_edge_with_attrs(b, a, {}).ok());
          }
          break;
        case 7:
          ASSERT_EQ(join(lazy.successors(a)), join(want.successors(a)));
          ASSERT_EQ(join(lazy.predecessors(b)), join(want.predecessors(b)));
          break;
        case 8:
          ASSERT_EQ(lazy.has_edge(a, b), want.has_edge(a, b));
          break;
        case 9:
          ASSERT_EQ(lazy.out_degree(a), want.out_degree(a));
          // If the store has n nodes or fewer, the index equals its node count, one past the last
          // node; if it has grown beyond n, index n is a real node.
          ASSERT_EQ(lazy.node_key(std::min(n, lazy.node_count())), want.node_key(std::min(n, want.node_count())));
          break;
        default:
          break;
      }
      // These five readers are ones that file neither names nor keys, as kFirstReaders states.
      // Asking a settling reader here would end the waiting at the first step, and later edits
      // would no longer meet it.
      ASSERT_EQ(lazy.node_count(), want.node_count());
      ASSERT_EQ(lazy.edge_count(), want.edge_count());
      ASSERT_EQ(lazy.node_index(a), want.node_index(a));
      ASSERT_EQ(lazy.has_node(b), want.has_node(b));
      ASSERT_EQ(lazy.revision(), want.revision());
    }
    // The full comparison files whatever still waits, so it has to come after the last step.
    expect_same_store(lazy, want);
    for (const auto& [lc, wc] : copies) expect_same_store(lc, wc);
  }
}

// Readers on several threads meet a store whose names and keys wait: all
// agree with the named store, and the names and keys are filed once.
TEST(DiGraphIntNames, FiledUnderSharedAccess) {
  const std::size_t n = 3000;
  const Pairs arcs = distinct_arcs(n, 20000, 5);
  const DiGraph want = named_twin(n, arcs);
  for (int attempt = 0; attempt < 10; ++attempt) {
    // Filing happens once in a store's life, so each attempt needs a new store for the threads to
    // meet unfiled.
    const DiGraph lazy = DiGraph::with_int_arcs(CompatibilityMode::strict, n, arcs);
    // Each thread appends to its own string and the vector is not resized while they run, so the
    // results need no lock.
    std::vector<std::string> seen(4);
    std::vector<std::thread> readers;
    for (std::size_t t = 0; t < seen.size(); ++t) {
      // t is captured by value because the loop changes it while threads run. The rest is captured
      // by reference and outlives the threads, which are joined before this scope ends.
      readers.emplace_back([&, t] {
        for (std::size_t i = 0; i < n; i += 7) {
          // Even threads walk up from node 0 and odd ones down from the last: at i = 0 thread 1
          // asks for "2999". Different threads thus ask for different nodes while the filing is
          // under way.
          const std::string k = std::to_string(t % 2 ? n - 1 - i : i);
          std::string line = k + ":" + std::to_string(lazy.node_index(k).value_or(99999)) + ":" +
                             std::to_string(lazy.edge_count());
          if (t == 0) line += join(lazy.successors(k));
          if (t == 1) line += std::to_string(lazy.out_degree(k)) + std::string(lazy.node_key(i));
          if (t == 2) line += lazy.has_edge(k, "0") ? "e" : "-";
          // This thread needs the arc keys while threads 0 and 1 need the names, so both kinds of
          // filing are asked for at the same time.
          if (t == 3) line += lazy.edge_map().size() == arcs.size() ? "m" : "?";
          seen[t] += line + ";";
        }
      });
    }
    for (auto& th : readers) th.join();
    std::vector<std::string> wanted(4);
    for (std::size_t t = 0; t < wanted.size(); ++t) {
      for (std::size_t i = 0; i < n; i += 7) {
        const std::string k = std::to_string(t % 2 ? n - 1 - i : i);
        // The second k is the expected index: node k is named k, so its index reads the same as
        // its name.
        std::string line = k + ":" + k + ":" + std::to_string(arcs.size());
        if (t == 0) line += join(want.successors(k));
        if (t == 1) line += std::to_string(want.out_degree(k)) + std::string(want.node_key(i));
        if (t == 2) line += want.has_edge(k, "0") ? "e" : "-";
        if (t == 3) line += "m";
        wanted[t] += line + ";";
      }
    }
    // Assertions wait until the threads are joined; the threads themselves only build text.
    for (std::size_t t = 0; t < seen.size(); ++t) ASSERT_EQ(seen[t], wanted[t]) << "thread " << t;
    expect_same_store(lazy, want);
  }
}

// Distinct arcs handed to a store of named nodes: the index batch's store,
// revision and record; refused (nothing changed) on a store holding an arc
// or for an index past the nodes.
TEST(DiGraphIntNames, DistinctArcsOnNamedNodes) {
  // Here names and indices disagree: "10" is node 3 and "9" is node 4. Reading a name as an index
  // would give wrong arcs.
  const Names names = {"b", "a", "c", "10", "9"};
  const std::vector<std::string_view> views(names.begin(), names.end());
  const Pairs arcs = {{0, 1}, {1, 0}, {4, 4}, {3, 2}, {2, 0}};
  DiGraph got(CompatibilityMode::strict);
  DiGraph want(CompatibilityMode::strict);
  for (DiGraph* g : {&got, &want}) g->extend_nodes_unrecorded(std::span<const std::string_view>(views));
  ASSERT_TRUE(got.add_distinct_arcs_unrecorded(arcs));
  want.extend_index_edges_unrecorded(std::span<const std::string_view>(), std::span<const IndexPair>(arcs));
  // The nodes came with their names, so the arc keys are the only thing left to file.
  EXPECT_FALSE(got.names_waiting());
  EXPECT_TRUE(got.arc_keys_waiting());
  EXPECT_EQ(got.edge_count(), arcs.size());
  // "b" is node 0 and its one arc {0, 1} ends at node 1, "a". This read leaves the keys waiting,
  // so the refusal below is met in the waiting state.
  EXPECT_EQ(join(got.successors("b")), "a,");
  EXPECT_FALSE(got.add_distinct_arcs_unrecorded({{1, 2}}));  // arcs waiting already
  // This comparison also files the keys, which puts the store in the other state for the next
  // refusal.
  expect_same_store(got, want);
  EXPECT_FALSE(got.add_distinct_arcs_unrecorded({{1, 2}}));  // arcs held
  DiGraph bare(CompatibilityMode::strict);
  bare.extend_nodes_unrecorded(std::span<const std::string_view>(views));
  const std::uint64_t revision = bare.revision();
  // Five nodes have indices 0 to 4, so {1, 5} is out of range. The valid {0, 1} stands before it
  // to show that a refused batch leaves none of its arcs behind.
  EXPECT_FALSE(bare.add_distinct_arcs_unrecorded({{0, 1}, {1, 5}}));
  EXPECT_EQ(bare.revision(), revision);
  EXPECT_EQ(bare.edge_count(), 0u);
  // An empty batch is accepted, yet it leaves the revision where it was.
  EXPECT_TRUE(bare.add_distinct_arcs_unrecorded({}));
  EXPECT_EQ(bare.revision(), revision);
  expect_consistent(bare);
}

// Filing the names or the keys fails for memory: the store is as it was (or
// has filed one of them), and reads on as the named store.
TEST(DiGraphIntNames, FailedFilingLeavesStoreReadable) {
  const std::size_t n = 40;
  const Pairs arcs = distinct_arcs(n, 150, 9);
  const DiGraph want = named_twin(n, arcs);
  for (int reader = 0; reader < 3; ++reader) {
    bool completed = false;
    // Moves the failing point on by one each time, with a new store, until the action runs to its
    // end and sets completed.
    for (std::int64_t fail_at = 0; !completed; ++fail_at) {
      // Stops the search if the action never completes; otherwise the loop would have no end.
      ASSERT_LT(fail_at, 200);
      SCOPED_TRACE("reader " + std::to_string(reader) + " fail_at " + std::to_string(fail_at));
      DiGraph lazy = DiGraph::with_int_arcs(CompatibilityMode::strict, n, arcs);
      throws_failing_at(
          fail_at,
          [&] {
            // Three ways in: settle files everything, node_key needs the names, and remove_node is
            // an edit that must file before it changes the store.
            if (reader == 0) lazy.settle();
            if (reader == 1) (void)lazy.node_key(3);
            if (reader == 2) lazy.remove_node("7");
          },
          completed);
      // A removal that went through no longer matches want, so it is checked against a copy with
      // the same node removed. Revision and records are not compared on this path.
      if (reader == 2 && completed) {
        DiGraph w = want.clone_with_fresh_policy();
        w.remove_node("7");
        lazy.set_runtime_policy(vko_runtime::RuntimePolicy::new_policy(CompatibilityMode::strict));
        EXPECT_EQ(node_keys(lazy), node_keys(w));
        EXPECT_EQ(stored_edges(lazy), stored_edges(w));
        continue;
      }
      if (!completed) {
        // After a failure the counts must be whole, also for the removal: node "7" is still there.
        // The comparison that follows then files the rest, with memory available again.
        EXPECT_EQ(lazy.node_count(), n);
        EXPECT_EQ(lazy.edge_count(), arcs.size());
      }
      expect_same_store(lazy, want);
    }
  }
}

}  // namespace
}  // namespace vko_classes::digraph::testing
