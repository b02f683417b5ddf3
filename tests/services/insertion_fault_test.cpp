// Insertions that run out of memory part way: every C++ allocation of the
// call is made to fail in turn, with the decision ledger small, one record
// short of a growth of its storage, and at one. A single
// insertion either fails with the graph exactly as it was (nodes shown by
// their own objects, edges, counters, decision records) and then succeeds
// when called again, or succeeds whole. A batch keeps the items before the
// failing one, each whole.
#include <string>
#include <vector>

#include "py_fixture.hpp"

namespace {

using vko_test::exec;
using vko_test::run_failing_at;
using vko_test::truth;

std::string text(const std::string& expr) {
  vko_test::Obj r = vko_test::eval(expr);
  return r ? vko_test::text_of(r.get()) : "<error>";
}

void install_helpers() {
  static bool done = [] {
    vko_test::install_graph_classes();
    exec(R"(
def build(cls, records):
    # Int nodes past the cached small ints and a tuple node, so that a node
    # shown by its key text rather than its object is told apart; then
    # add_node records of a known node up to `records` (0: as built).
    G = cls()
    G.add_edge(233216, 'b', w=1)
    G.add_edge('b', ('t', 1))
    for _ in range(records - len(G.decision_records())):
        G.add_node('b')
    return G

def shown_by_objects(G):
    # Every node given as an int or tuple shows as one (not as its key text).
    return all(not isinstance(n, str) or n in ('b', 'a node name longer than 15') for n in G.nodes)

def nodes_of(G):
    return [(repr(n), type(n).__name__, d) for n, d in G.nodes(data=True)]

def edges_of(G):
    if G.is_multigraph():
        return [(repr(u), repr(v), repr(k), d) for u, v, k, d in G.edges(keys=True, data=True)]
    return [(repr(u), repr(v), d) for u, v, d in G.edges(data=True)]

def records_of(G):
    return [{k: v for k, v in r.items() if k != 'ts_unix_ms'} for r in G.decision_records()]

def shape(G):
    return repr((nodes_of(G), edges_of(G), [repr(d) for d in G.degree], G.number_of_nodes(), G.number_of_edges()))

def state(G):
    return {'nodes': nodes_of(G), 'edges': edges_of(G), 'degree': [repr(d) for d in G.degree],
            'counts': (G.number_of_nodes(), G.number_of_edges()), 'records': records_of(G),
            'nodes_seq': G.nodes_seq, 'edges_seq': G.edges_seq}

def differs(a, b):
    # What two states differ in ('' for nothing): for a list, its lengths and
    # the first items that differ.
    out = []
    for k in a:
        x, y = a[k], b[k]
        if x == y:
            continue
        if isinstance(x, list):
            i = next((i for i, (p, q) in enumerate(zip(x, y)) if p != q), min(len(x), len(y)))
            x, y = (len(x), x[i:i + 1]), (len(y), y[i:i + 1])
        out.append(f'{k}: {x!r:.600} != {y!r:.600}')
    return '; '.join(out)

def prefix_states(cls, records, method, items):
    # The shape and decision records after the first k items, and the shape
    # after them and the whole batch again (the multigraph classes add
    # keyless edges once more).
    kept, again = [], []
    for k in range(len(items) + 1):
        G = build(cls, records)
        getattr(G, method)(items[:k])
        kept.append((shape(G), records_of(G)))
        getattr(G, method)(items)
        again.append(shape(G))
    return kept, again

def kept_prefix(now, kept):
    # How many items a graph kept whose shape and records are `now`: the
    # first k with them (an item that changes no shape, such as an edge
    # given again, is told by its record); -1 for none.
    return next((k for k, p in enumerate(kept) if p == now), -1)
)");
    return true;
  }();
  (void)done;
}

struct Adder {
  const char* what;
  const char* call;  // one insertion; or a batch method whose items follow
  const char* items = nullptr;
};

// Node names 'a node name longer than 15' and ('long tuple node', 1) have key
// texts past 15 bytes: the edge mirrors keyed by them allocate.
const Adder kAdders[] = {
    {"add_node of a new node", "G.add_node(2048)"},
    {"add_node of a new node with attributes", "G.add_node(('n', 2), color=1)"},
    {"add_node of a known node with attributes", "G.add_node(233216, color=2)"},
    {"add_node of a new node with a long name", "G.add_node('a node name longer than 15', color=1)"},
    {"add_edge between new nodes", "G.add_edge(2048, ('n', 2))"},
    {"add_edge from a known node to a new one", "G.add_edge(233216, 4096, w=3)"},
    {"add_edge to a new node from a known one", "G.add_edge(4096, 'b')"},
    {"add_edge between known nodes", "G.add_edge(('t', 1), 233216)"},
    {"add_edge of an edge there", "G.add_edge(233216, 'b', w=2)"},
    {"add_edge of a parallel edge", "G.add_edge('b', ('t', 1), w=4)"},
    {"add_edge of a new self-loop", "G.add_edge(70000, 70000)"},
    {"add_edge between nodes with long names", "G.add_edge('a node name longer than 15', ('long tuple node', 1), w=1)"},
    {"add_edge from a long name to a known node", "G.add_edge('a node name longer than 15', 'b', key='k')"},
    {"add_edge with a new key object", "G.add_edge('b', 233216, key=('k', 1))"},
    {"add_edge between new int nodes with an int key", "G.add_edge(2048, 4096, key=0)"},
    {"add_edge from a known int node with a str key", "G.add_edge(233216, 70000, key='k')"},
    {"add_edge of a new int self-loop with an int key", "G.add_edge(70000, 70000, key=5)"},
    {"add_edges_from", "add_edges_from", "[(2048, 'b'), ('b', 4096, {'w': 1}), (233216, 'b'), (70000, ('t', 1))]"},
    {"add_edges_from as one list batch", "add_edges_from",
     "[(2048, 'b'), ('b', 4096), (233216, 'b'), (70000, ('t', 1)), (2048, 4096, {}), "
     "('a node name longer than 15', 5000), (5000, 5000), (6000, 233216), (2048, 'b')]"},
    {"add_edges_from as one list batch with dicts", "add_edges_from",
     "[(2048, 'b', {'w': 1}), ('b', 4096), (233216, 'b', {'w': 2}), (70000, ('t', 1), {'c': 'x'}), (2048, 4096, {}), "
     "('a node name longer than 15', 5000, {'w': 0.5}), (5000, 5000, {'loop': True}), ('b', ('t', 1), {'w': 5}), "
     "(2048, 'b', {'w': 3})]"},
    {"add_nodes_from", "add_nodes_from", "[(2048, {'c': 1}), 'b', ('n', 2, 3), ('a node name longer than 15', {'d': 2})]"},
    {"add_nodes_from as one list batch", "add_nodes_from",
     "[2048, 4096, ('n', 2, 3), 'b', 70000, 'a node name longer than 15', 5000, 233216, 6000]"},
    {"add_weighted_edges_from", "add_weighted_edges_from", "[(2048, 'b', 0.5), ('b', ('t', 1), 2.0), (70000, 4096, 1.0)]"},
    {"add_weighted_edges_from as one list batch", "add_weighted_edges_from",
     "[(2048, 'b', 0.5), ('b', 4096, 2.0), (4096, 2048, 1), (70000, 70000, 1.5), (2048, 'b', 4.0), "
     "(5000, 6000, True), ('a node name longer than 15', 'b', 0.25), (6000, 233216, 'heavy')]"},
};

// One case per class, ledger size and share of the adders (every
// kAdderShares-th from the case's own), so that the sweeps run side by side.
constexpr int kAdderShares = 3;
const int kRecordCounts[] = {0, 2047, 2048};
const char* const kClasses[] = {"Graph", "DiGraph", "MultiGraph", "MultiDiGraph"};

struct Sweep {
  const char* cls;
  int records;
  int share;
};

class InsertionFaults : public ::testing::TestWithParam<Sweep> {};

TEST_P(InsertionFaults, FailedInsertionsChangeNothingOrSucceedWhole) {
  vko_test::ensure_exception_package();
  install_helpers();
  const auto [cls, records, share] = GetParam();
  const std::string build = std::string("G = build(") + cls + ", " + std::to_string(records) + ")\n";
  // The graph every point starts from is built the same way each time: its
  // state is read once.
  exec(build + "before = state(G)");
  int failures = 0;
  for (std::size_t n = share; n < std::size(kAdders); n += kAdderShares) {
    const Adder& a = kAdders[n];
    const std::string call = a.items ? std::string("G.") + a.call + "(items)" : std::string(a.call);
    if (a.items) {
      exec(std::string("items = ") + a.items + "\nkept, again = prefix_states(" + cls + ", " + std::to_string(records) +
           ", '" + a.call + "', items)");
    }
    exec(build + call + "\nafter = state(G)");
    for (std::int64_t fail_at = 0;; ++fail_at) {
      ASSERT_LT(fail_at, 100000) << cls << " " << a.what;
      // Its listings read, as `before` read them (reading the records
      // changes nothing).
      exec(build + "shape(G)");
      bool completed = false;
      const std::string error = run_failing_at(call, fail_at, completed);
      const std::string where = std::string(cls) + " " + a.what + " with " + std::to_string(records) +
                                " records, failing at allocation " + std::to_string(fail_at);
      if (completed) {
        EXPECT_EQ(error, "") << where;
        EXPECT_EQ(text("differs(state(G), after)"), "") << where;
        break;
      }
      if (error.empty()) {
        EXPECT_EQ(text("differs(state(G), after)"), "") << where;
        continue;
      }
      ++failures;
      EXPECT_EQ(error.rfind("MemoryError", 0), 0u) << where << ": " << error;
      EXPECT_TRUE(truth("shown_by_objects(G)")) << where;
      if (a.items) {
        // The items before the failing one are in, each whole, each with
        // its records, and no other item has any.
        exec("now = (shape(G), records_of(G))\nk = kept_prefix(now, kept)");
        EXPECT_TRUE(truth("k >= 0")) << where;
        EXPECT_TRUE(truth("now[1][:len(before['records'])] == before['records']")) << where;
        exec(call);
        EXPECT_TRUE(truth("shape(G) == again[k]")) << where;
      } else {
        EXPECT_EQ(text("differs(state(G), before)"), "") << where;
        exec(call);
        EXPECT_EQ(text("differs(state(G), after)"), "") << where;
      }
    }
  }
  EXPECT_GT(failures, 0) << cls << ": no allocation of an insertion failed it";
}

std::vector<Sweep> sweeps() {
  std::vector<Sweep> out;
  for (const char* cls : kClasses)
    for (const int records : kRecordCounts)
      for (int share = 0; share < kAdderShares; ++share) out.push_back({cls, records, share});
  return out;
}

INSTANTIATE_TEST_SUITE_P(EveryClass, InsertionFaults, ::testing::ValuesIn(sweeps()),
                         [](const ::testing::TestParamInfo<Sweep>& info) {
                           const Sweep& s = info.param;
                           return std::string(s.cls) + "_records" + std::to_string(s.records) + "_adders" +
                                  std::to_string(s.share);
                         });

}  // namespace
