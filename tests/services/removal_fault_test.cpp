// Removals that run out of memory part way, for the four classes: a graph
// whose store shares its parts with a copy allocates to write, and every
// allocation of the call is made to fail in turn. A removal that failed
// before the store changed leaves the graph exactly as it was (key objects,
// live dicts and their unsaved edits, held rows, listings, decision records);
// one that failed after some of its store writes leaves listings that agree
// with the store; the copy is never touched.
#include <string>

#include "py_fixture.hpp"

namespace {

using vko_test::eval;
using vko_test::exec;
using vko_test::Obj;
using vko_test::run_failing_at;
using vko_test::truth;

void install_classes() {
  static bool done = [] {
    vko_test::install_graph_classes();
    exec(R"(
def build(cls):
    # Edges with key objects of their own, a live dict with an edit the store
    # has not seen, listings kept, and a copy sharing the store's parts.
    G = cls()
    if G.is_multigraph():
        for u, v, k in [('a', 'b', 'k1'), ('a', 'b', 'k2'), ('b', 'c', ('t', 1)), ('a', 'a', 'loop'), ('c', 'd', 'cd')]:
            G.add_edge(u, v, key=k, w=1)
    else:
        for u, v in [('a', 'b'), ('b', 'c'), ('a', 'a'), ('c', 'd')]:
            G.add_edge(u, v, w=1)
    live(G)['w'] = 5
    list(G), list(G.edges), list(G.degree)
    return G, G.copy()

def held_rows(G):
    # Rows the graph keeps and patches in place, held through iterators over them.
    if hasattr(G, '_native_neighbors_iter'):
        return [G._native_neighbors_iter(n) for n in 'bc']
    return [iter(G.successors(n)) for n in 'bc']

def row_lists(G):
    return [list(G.neighbors(n)) for n in 'bc']

def live(G):
    return G['a']['b']['k1'] if G.is_multigraph() else G['a']['b']

def state(G):
    edges = G.edges(keys=True, data=True) if G.is_multigraph() else G.edges(data=True)
    return repr((list(G.nodes(data=True)), list(edges), list(G.degree), G.decision_records()))

def counts(G):
    return G.number_of_nodes(), G.number_of_edges()

def agrees(G):
    return (len(list(G)), len(list(G.edges))) == counts(G) and len(list(G.degree)) == G.number_of_nodes()
)");
    return true;
  }();
  (void)done;
}

struct Removal {
  const char* what;
  const char* call;
};

// Runs `setup`, then `call` with its allocations failing one at a time, the
// first, the second, ... until a run needs no more: a run that raised raised
// MemoryError, and `check(where)` follows every run that met its failure.
// The number of runs that raised.
template <class Check>
int each_allocation_failing(const std::string& setup, const std::string& call, const std::string& what, Check&& check) {
  int failures = 0;
  for (std::int64_t fail_at = 0;; ++fail_at) {
    if (fail_at >= 100000) {
      ADD_FAILURE() << what << ": the call never ran out of allocations";
      return failures;
    }
    exec(setup);
    bool completed = false;
    const std::string error = run_failing_at(call, fail_at, completed);
    const std::string where = what + " failing at allocation " + std::to_string(fail_at);
    if (completed) {
      EXPECT_EQ(error, "") << where;
      return failures;
    }
    if (!error.empty()) {
      ++failures;
      EXPECT_EQ(error.rfind("MemoryError", 0), 0u) << where << ": " << error;
    }
    check(where);
  }
}

const Removal kRemovals[] = {
    {"remove_node", "G.remove_node('a')"},
    {"remove_node of a leaf", "G.remove_node('d')"},
    {"remove_nodes_from", "G.remove_nodes_from(['a', 'c'])"},
    {"remove_edge", "G.remove_edge('a', 'b', *(('k1',) if G.is_multigraph() else ()))"},
    {"remove_edges_from", "G.remove_edges_from([('c', 'd'), ('a', 'b'), ('b', 'c')])"},
    {"clear_edges", "G.clear_edges()"},
};

TEST(RemovalFaults, FailedRemovalsLeaveTheGraphWholeOrAgreeingWithItsStore) {
  vko_test::ensure_exception_package();
  install_classes();
  for (const char* cls : {"Graph", "DiGraph", "MultiGraph", "MultiDiGraph"}) {
    int failures = 0;  // calls that raised (some removals of some classes allocate nothing)
    for (const Removal& r : kRemovals) {
      const std::string setup = std::string("G, H = build(") + cls +
                                ")\nd, rows, rows_before = live(G), held_rows(G), row_lists(G)\n" +
                                "before, h_before, n_before = state(G), state(H), counts(G)\n" +
                                "seqs_before = G.nodes_seq, G.edges_seq";
      // A MultiGraph remove_node that changed nothing leaves its counters too
      // (the caches they key stay good).
      const bool keeps_counters = std::string(cls) == "MultiGraph" && std::string(r.what).rfind("remove_node", 0) == 0 &&
                                  std::string(r.what) != "remove_nodes_from";
      failures += each_allocation_failing(setup, r.call, std::string(cls) + " " + r.what, [&](const std::string& where) {
        EXPECT_TRUE(truth("state(H) == h_before")) << where;
        EXPECT_TRUE(truth("agrees(G)")) << where;
        if (truth("counts(G) == n_before")) {
          EXPECT_TRUE(truth("state(G) == before")) << where;
          EXPECT_TRUE(truth("live(G) is d")) << where;
          EXPECT_TRUE(truth("[list(r) for r in rows] == rows_before")) << where;
          if (keeps_counters) EXPECT_TRUE(truth("(G.nodes_seq, G.edges_seq) == seqs_before")) << where;
        }
      });
    }
    EXPECT_GT(failures, 0) << cls << ": no allocation of a removal failed it";
  }
}

// A node removal drops the objects the neighbours' rows show for the removed
// nodes (adjacency key overrides; row display keys in the directed classes)
// and, in the multigraph classes, the key dicts handed out for their pairs,
// with room made before the store changes:
// whichever allocation fails, every node the call took leaves none of them
// (nor its live dict) behind, and the nodes it kept keep theirs, the overrides
// in their order (pickling writes them in order).
TEST(RemovalFaults, RemovalsTakeTheirNodesPairMirrorsWhole) {
  vko_test::ensure_exception_package();
  install_classes();
  exec(R"(
def build_overridden(cls):
    # Rows that show 2.0, 3.0 and 1.0 for the int nodes 2, 3 and 1, h's row
    # 10.0, 11.0 and 12.0 for the int nodes 10, 11 and 12 (its overrides
    # among the others), and (in a multigraph) a key dict handed out for every
    # pair.
    G = cls()
    G.add_nodes_from([10, 11, 12])
    for u, v in [(1, 2), ('h', 10.0), (2.0, 3), ('h', 11.0), (3.0, 'x'), ('h', 12.0), (1.0, 'x'), (1, 2), ('x', 'y')]:
        G.add_edge(u, v)
    return with_marks_and_key_dicts(G)

long_names = ['a node whose name is long %d' % i for i in range(4)]

def build_long_named(cls):
    # Nodes whose names do not fit in a short string, in a ring.
    G = cls()
    for i, u in enumerate(long_names):
        G.add_edge(u, long_names[(i + 1) % len(long_names)])
    return with_marks_and_key_dicts(G)

def with_marks_and_key_dicts(G):
    for n in G:
        G.nodes[n]['mark'] = n
    pairs = [(u, v) for u, v in G.edges()] if G.is_multigraph() else []
    return G, {(u, v): G.get_edge_data(u, v) for u, v in pairs}, list(G), overrides(G)

def overrides(G):
    # The adjacency key overrides in their order (pickling writes them in
    # order), then the directed classes' row display keys (any order), each
    # as (map, row key text, neighbour key text).
    state = G.__getstate__()
    rows = sorted((name, o[0], o[1]) for name in ('succ_py_keys', 'pred_py_keys') for o in state.get(name, []))
    return [('adj', o[0], o[1]) for o in state.get('adj_py_keys', [])] + rows

def readded_nodes_are_bare(G, nodes):
    # A node that went, added again, has no attributes (none of its old live dict).
    gone = [n for n in nodes if n not in G]
    G.add_nodes_from(gone)
    return all(G.nodes[n] == {} for n in gone)

def key_text(n):
    # The name an override gives an int or str node.
    return str(n) if isinstance(n, int) else 'str:%d:%s' % (len(n.encode()), n)

def pair_mirrors_agree(G, kds, nodes, before):
    # The overrides of the nodes kept stay, in their order, the others go;
    # every key dict of a pair that went is emptied, every other one still
    # shows its keys.
    names = {key_text(n): n for n in nodes}
    if overrides(G) != [o for o in before if names[o[1]] in G and names[o[2]] in G]:
        return False
    return all((len(kd) > 0) == (u in G and v in G) for (u, v), kd in kds.items())
)");
  struct PairRemoval {
    const char* cls;
    const char* build;
    const char* call;
  };
  const PairRemoval removals[] = {
      {"Graph", "build_overridden", "G.remove_nodes_from([2, 3])"},
      {"Graph", "build_overridden", "G.remove_nodes_from([3])"},
      {"Graph", "build_overridden", "G.remove_node(3)"},
      {"Graph", "build_overridden", "G.remove_node('h')"},
      {"Graph", "build_overridden", "G.remove_nodes_from(['h'])"},
      {"MultiGraph", "build_overridden", "G.remove_nodes_from([2, 3])"},
      {"MultiGraph", "build_overridden", "G.remove_nodes_from([3])"},
      {"MultiGraph", "build_overridden", "G.remove_node(3)"},
      {"MultiGraph", "build_overridden", "G.remove_node('h')"},
      {"MultiGraph", "build_overridden", "G.remove_nodes_from(['h', 1])"},
      {"MultiDiGraph", "build_long_named", "G.remove_nodes_from(long_names[1:3])"},
      {"MultiDiGraph", "build_long_named", "G.remove_node(long_names[1])"},
      {"MultiDiGraph", "build_overridden", "G.remove_nodes_from([2, 3])"},
      {"MultiDiGraph", "build_overridden", "G.remove_node('h')"},
      {"MultiDiGraph", "build_overridden", "G.remove_nodes_from(['h', 1, 'x'])"},
      {"DiGraph", "build_overridden", "G.remove_nodes_from([2, 3])"},
      {"DiGraph", "build_overridden", "G.remove_node('h')"},
  };
  for (const PairRemoval& r : removals) {
    const std::string what = std::string(r.cls) + " " + r.call;
    auto check = [](const std::string& where) {
      EXPECT_TRUE(truth("agrees(G)")) << where;
      EXPECT_TRUE(truth("pair_mirrors_agree(G, kds, nodes, before)")) << where;
      EXPECT_TRUE(truth("readded_nodes_are_bare(G, nodes)")) << where;
    };
    const int failures = each_allocation_failing(std::string("G, kds, nodes, before = ") + r.build + "(" + r.cls + ")",
                                                 r.call, what, check);
    EXPECT_GT(failures, 0) << what << ": no allocation failed the removal";
    check(what + " with no allocation failing");  // the last run went through
  }
}

// Graph rows that cannot look up a removed node's key (its __hash__ raises)
// are let go whole, beside keys the readable rows lose, with room made for
// both before the store changes: whichever allocation fails, the removal
// either leaves the graph as it was or goes through, listing no removed node
// and every row built anew without it.
TEST(RemovalFaults, UnreadableHeldRowsGoWholeWhicheverAllocationFails) {
  vko_test::ensure_exception_package();
  install_classes();
  exec(R"(
class FlakyHashInt(int):
    failing = False

    def __hash__(self):
        if FlakyHashInt.failing:
            raise ValueError('no hash')
        return int.__hash__(self)

    __eq__ = int.__eq__

def build_flaky():
    # 1, 2 and 3 hold rows that cannot find 5 or 6; 7 and 8 rows that can find 4.
    f5, f6 = FlakyHashInt(5), FlakyHashInt(6)
    G = Graph([(1, f5), (1, f6), (2, f5), (3, f6), (3, 4), (7, 4), (1, 2), (f5, f6), (4, 8)])
    for n in list(G.nodes):
        G.nodes[n]['m'] = n
        list(G[n]), list(G.neighbors(n))
        for m in G[n]:
            G[n][m]['w'] = (n, m)
    return G, flaky_state(G)

def flaky_state(G):
    nodes = [n for n in range(1, 9) if n in G]
    return (list(G), list(G.nodes(data=True)), list(G.edges(data=True)), [list(G[n]) for n in nodes],
            [list(G.neighbors(n)) for n in nodes])

def flaky_whole(G, before, gone):
    # As it was, or without the nodes that went, rows included.
    if flaky_state(G) == before:
        return True
    nodes = [n for n in before[0] if n not in gone]
    return (not any(x in G for x in gone) and list(G) == nodes
            and all(not set(G[n]) & set(gone) and not set(G.neighbors(n)) & set(gone) for n in nodes))
)");
  struct FlakyRemoval {
    const char* call;
    const char* gone;
  };
  const FlakyRemoval removals[] = {
      {"G.remove_nodes_from([5, 6, 4])", "[5, 6, 4]"},
      {"G.remove_nodes_from([4, 5])", "[4, 5]"},
      {"G.remove_node(6)", "[6]"},
  };
  for (const FlakyRemoval& r : removals) {
    const std::string call = std::string("FlakyHashInt.failing = True\ntry:\n    ") + r.call +
                             "\nfinally:\n    FlakyHashInt.failing = False";
    const std::string whole = std::string("flaky_whole(G, before, ") + r.gone + ")";
    each_allocation_failing("G, before = build_flaky()", call, std::string("Graph ") + r.call,
                            [&](const std::string& where) { EXPECT_TRUE(truth(whole)) << where; });
    EXPECT_TRUE(truth(whole + " and flaky_state(G) != before")) << r.call << " with no allocation failing";
  }
}

}  // namespace
