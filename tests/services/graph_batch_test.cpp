// Graph batch insertion against single insertion: the same rows must give the
// same store (node order, rows, edge order, attributes), the same display
// objects and the same visible attribute dicts.
#include "python/graph/graph_batch.hpp"

#include <string>
#include <vector>

#include "py_fixture.hpp"
#include "python/lib/ctor_input.hpp"
#include "python/graph/py_graph.hpp"

namespace {

using _vko::BatchOutcome;
using _vko::PyGraph;
using vko_test::eval;
using vko_test::Obj;

// googletest runs SetUp once, before the first test of the whole program, so the exception package
// is in place by the time a graph call has to raise an error.
class BatchEnv : public ::testing::Environment {
 public:
  void SetUp() override {
    vko_test::ensure_exception_package();
  }
};
// googletest takes ownership of the environment and deletes it itself, so this new has no matching
// delete. Registering it while statics are initialised puts it in place before the test run
// starts.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new BatchEnv);

// The batched and the single graph of a comparison both come from here, so they start in the same
// mode with the same counters. The graph is moved out of the result, and each call gives a
// separate one.
PyGraph empty_graph() {
  auto g = PyGraph::new_empty_with_mode(vko_runtime::CompatibilityMode::strict);
  EXPECT_TRUE(g.ok());
  return std::move(*g);
}

// The type is compared first because Python holds 1, 1.0 and True equal: equality alone would miss
// a batch that stored 1.0 where single insertion stored 1. A comparison that raises counts as
// different, and its exception is cleared so that it does not leak into the next Python call.
bool same_display(PyObject* a, PyObject* b) {
  if (Py_TYPE(a) != Py_TYPE(b)) return false;
  const int eq = PyObject_RichCompareBool(a, b, Py_EQ);
  if (eq < 0) PyErr_Clear();
  return eq == 1;
}

// Dict equality ignores key order and accepts 1 for 1.0, so this checks what an attribute dict
// holds, not how it was built up.
bool same_dict(PyObject* a, PyObject* b) {
  const int eq = PyObject_RichCompareBool(a, b, Py_EQ);
  if (eq < 0) PyErr_Clear();
  return eq == 1;
}

// Compares the stores first and the Python-side objects after, since the later loops use the keys
// of a to look things up in b. The graphs are not const because the materialize calls need mutable
// ones. A failed ASSERT leaves only this helper, and the calling test goes on to its counter
// checks.
void expect_same_graph(PyGraph& a, PyGraph& b) {
  const auto sa = a.inner.snapshot();
  const auto sb = b.inner.snapshot();
  EXPECT_EQ(sa.nodes, sb.nodes);
  EXPECT_TRUE(sa.edges == sb.edges);
  EXPECT_TRUE(sa.node_attrs == sb.node_attrs);
  EXPECT_EQ(a.inner.adjacency(), b.inner.adjacency());
  EXPECT_EQ(a.inner.endpoint_pairs(), b.inner.endpoint_pairs());
  // Only the number of adjacency overrides is compared here, not which rows hold them or which
  // objects they show.
  EXPECT_EQ(a.adj_py_keys.size(), b.adj_py_keys.size());
  for (const std::string& key : sa.nodes) {
    auto da = a.py_node_key(key);
    auto db = b.py_node_key(key);
    ASSERT_TRUE(da.ok() && db.ok());
    EXPECT_TRUE(same_display(da->get(), db->get())) << key;
    auto na = a.materialize_node_py_attrs(key);
    auto nb = b.materialize_node_py_attrs(key);
    ASSERT_TRUE(na.ok() && nb.ok());
    EXPECT_TRUE(same_dict(na->get(), nb->get())) << key;
  }
  for (const auto& e : sa.edges) {
    auto ea = a.materialize_edge_py_attrs(e.left, e.right);
    auto eb = b.materialize_edge_py_attrs(e.left, e.right);
    ASSERT_TRUE(ea.ok() && eb.ok());
    EXPECT_TRUE(same_dict(ea->get(), eb->get())) << e.left << " -- " << e.right;
  }
}

// Single insertion of every row of a list, as a per-edge loop does it.
void add_rows_one_by_one(PyGraph& g, PyObject* rows) {
  const Py_ssize_t n = PyList_Size(rows);
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* row = PyList_GetItem(rows, i);
    // PyTuple_GetItem and PyList_GetItem return borrowed references, so nothing is released here
    // and the list must outlive the loop. A row of two passes null, which keeps "no dict given"
    // apart from an empty dict given as the third item.
    PyObject* attrs = PyTuple_Size(row) == 3 ? PyTuple_GetItem(row, 2) : nullptr;
    auto done = g.add_edge(PyTuple_GetItem(row, 0), PyTuple_GetItem(row, 1), attrs);
    ASSERT_TRUE(done.ok()) << vko_test::error_after(std::move(done).error());
  }
}

// The inputs are kept as Python source rather than objects, so listing the cases needs no
// interpreter. The test body evaluates them.
struct EdgeCase {
  const char* name;
  const char* prefill;  // Python list of nodes added first, or ""
  const char* rows;     // Python expression of a list of rows
  // The fresh int range counts nodes_seq once per node, not once per row
  // that brought a node.
  bool seq_per_node = false;
};

class EdgeBatchMatchesSingle : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(EdgeBatchMatchesSingle, SameGraph) {
  const EdgeCase& c = GetParam();
  Obj rows = eval(c.rows);
  ASSERT_TRUE(rows);
  PyGraph batched = empty_graph();
  PyGraph single = empty_graph();
  if (*c.prefill) {
    Obj nodes = eval(c.prefill);
    // Both graphs get the prefilled nodes through add_node, so the only difference between them is
    // how the edges go in.
    for (PyGraph* g : {&batched, &single}) {
      for (Py_ssize_t i = 0; i < PyList_Size(nodes.get()); ++i)
        ASSERT_TRUE(g->add_node(PyList_GetItem(nodes.get(), i), nullptr).ok());
    }
  }
  auto outcome = _vko::try_add_edges_from_batch_impl(batched, rows.get(), false);
  ASSERT_TRUE(outcome.ok()) << vko_test::error_after(std::move(outcome).error());
  // A declined batch is also an ok result, so ok() alone would not show that the batch path took
  // the rows.
  ASSERT_TRUE(*outcome == BatchOutcome::done);
  add_rows_one_by_one(single, rows.get());
  expect_same_graph(batched, single);
  if (c.seq_per_node) {
    // In fresh_int_range the rows bring nodes 0 to 4. Only four rows bring a new node, as (0, 1)
    // brings two at once, yet nodes_seq must be 5. The lazy range must then end at 5, one past the
    // last node.
    EXPECT_EQ(batched.nodes_seq, batched.inner.node_count());
    EXPECT_EQ(batched.lazy_int_node_stop, static_cast<std::int64_t>(batched.inner.node_count()));
  } else {
    EXPECT_EQ(batched.nodes_seq, single.nodes_seq);
  }
  // The offset is exactly one however many rows a case has, so a change in how either path counts
  // edges shows up here.
  EXPECT_EQ(batched.edges_seq, single.edges_seq + 1);
}

// Every strategy and path, with self-loops, repeated and reversed edges.
INSTANTIATE_TEST_SUITE_P(
    Paths, EdgeBatchMatchesSingle,
    ::testing::Values(
        EdgeCase{"fresh_int_range", "", "[(0, 1), (1, 2), (2, 0), (2, 2), (1, 0), (3, 1), (4, 3), (4, 4)]", true},
        EdgeCase{"int_prefix", "list(range(6))", "[(5, 0), (0, 5), (1, 1), (2, 3), (3, 4), (4, 5), (0, 1), (1, 0)]"},
        EdgeCase{"general_ints", "[7, 3]", "[(3, 9), (9, 3), (1, 0), (2**70, 1), (-4, -4), (0, 7), (8, 2), (2, 8)]"},
        EdgeCase{"general_mixed", "['b']", "[('a', 'b'), ('b', 'c', {}), (1.5, (1, 2)), ((1, 2), 'a'), ('c', 'c'), ('é', 'a'), (3, 'a'), ('b', 'a')]"},
        EdgeCase{"fresh_exact_int", "", "[(i, (i * 3) % 10, {'w': i, 'k': 'v'} if i % 2 else {'w': i}) for i in range(10)]"},
        EdgeCase{"fresh_exact_int_merged", "", "[(0, 1, {'a': 1}), (1, 0, {'b': 2, 'a': 3})] + [(i, i + 1, {'w': i}) for i in range(1, 9)]"},
        EdgeCase{"existing_exact_int", "list(range(10))", "[(i, 9 - i, {'w': i, 'x': 1.5}) for i in range(5)] + [(7, 7, {}), (8, 6, {'t': True}), (5, 5, {'s': 's'})]"},
        EdgeCase{"existing_int_label", "[-3, 10, 4, 8, 2, 6, 7, 1, 0]", "[(-3, 10, {'a': 1, 'b': 2}), (10, 4, {'a': 2}), (8, 2, {}), (6, 7, {'c': 'd'}), (1, 0, {}), (0, -3, {}), (2, 2, {'w': 0}), (7, 8, {'z': 1})]"},
        EdgeCase{"fresh_plain_nodes", "", "[('a', 'b', {'w': 1, 'v': 2}), ('b', 'c', {'w': 2}), (0.5, 'a', {}), ((1, 2), (1, 2), {'w': 3}), ('c', 'd', {'w': 4}), ('d', 'a', {'w': 5}), ('e', 'e', {}), (7, 'e', {'w': 7})]"},
        EdgeCase{"general_attrs", "['z', 3]", "[('a', 'z', {'w': 1}), ('z', 'a', {'v': 2}), ('a', 3), (3, 4, {'w': 1, 'u': 2}), (4, 4), ('a', 'b', {'w': 9}), ('b', 'a'), (3, 'z', {})]"}),
    [](const auto& info) { return std::string(info.param.name); });

struct NodeCase {
  const char* name;
  const char* items;
};

class NodeBatchMatchesSingle : public ::testing::TestWithParam<NodeCase> {};

// The node counterpart of the edge comparison, always from empty graphs. Unlike there, both
// counters must match single insertion exactly.
TEST_P(NodeBatchMatchesSingle, SameGraph) {
  const NodeCase& c = GetParam();
  Obj items = eval(c.items);
  ASSERT_TRUE(items);
  PyGraph batched = empty_graph();
  PyGraph single = empty_graph();
  auto done = _vko::try_add_nodes_from_batch(batched, items.get());
  ASSERT_TRUE(done.ok()) << vko_test::error_after(std::move(done).error());
  // The call can succeed and still answer false, so the flag is checked as well as the result.
  ASSERT_TRUE(*done);
  for (Py_ssize_t i = 0; i < PyList_Size(items.get()); ++i) {
    PyObject* item = PyList_GetItem(items.get(), i);
    PyObject* node = item;
    PyObject* attrs = nullptr;
    // Only a pair whose second item is a dict is split into node and attributes. In the mixed
    // case, (3, 4) therefore goes in whole as one tuple node.
    if (PyTuple_Check(item) && PyTuple_Size(item) == 2 && PyDict_Check(PyTuple_GetItem(item, 1))) {
      node = PyTuple_GetItem(item, 0);
      attrs = PyTuple_GetItem(item, 1);
    }
    ASSERT_TRUE(single.add_node(node, attrs).ok());
  }
  expect_same_graph(batched, single);
  EXPECT_EQ(batched.nodes_seq, single.nodes_seq);
  EXPECT_EQ(batched.edges_seq, single.edges_seq);
}

INSTANTIATE_TEST_SUITE_P(
    Items, NodeBatchMatchesSingle,
    ::testing::Values(
        NodeCase{"ints_with_dicts", "[(i, {'w': i}) for i in range(8)]"},
        NodeCase{"mixed", "[(0, {'w': 0}), 1, (2, {}), (3, 4), 's', 5.5, (6, {'b': 1, 'a': 2}), (7, {'w': 7.5, 't': True})]"},
        NodeCase{"strings", "['n%d' % i for i in range(9, 0, -1)]"}),
    [](const auto& info) { return std::string(info.param.name); });

// A batch that gives up must do so before it touches the graph. The first batch repeats one row
// eight times, leaving two nodes, one edge and one live dict to compare against.
TEST(GraphBatch, DeclineLeavesEveryFieldUnchanged) {
  PyGraph g = empty_graph();
  Obj first = eval("[('a', 'b', {'w': 1, 'v': 2})] * 8");
  ASSERT_TRUE(*_vko::try_add_edges_from_batch_impl(g, first.get(), false) == BatchOutcome::done);
  const auto snapshot = g.inner.snapshot();
  const auto seqs = std::pair{g.nodes_seq, g.edges_seq};
  const std::size_t records = g.inner.runtime_policy().decision_log.records.size();
  // The list node in the last of these eight rows is unhashable, so the seven good rows before it,
  // which name new nodes and an attribute, must leave nothing behind.
  Obj rows = eval("[('a', 'c'), ('c', 'd', {'w': 1}), ('x', 'y')] * 2 + [(1, 2), (2, [3])]");
  auto outcome = _vko::try_add_edges_from_batch_impl(g, rows.get(), false);
  // Declining is an ordinary outcome, not an error.
  ASSERT_TRUE(outcome.ok());
  EXPECT_TRUE(*outcome == BatchOutcome::declined);
  EXPECT_TRUE(g.inner.snapshot().nodes == snapshot.nodes);
  EXPECT_EQ(g.inner.edge_count(), snapshot.edges.size());
  EXPECT_EQ(std::pair(g.nodes_seq, g.edges_seq), seqs);
  EXPECT_EQ(g.inner.runtime_policy().decision_log.records.size(), records);
  EXPECT_EQ(g.node_key_map.size(), 2u);
  EXPECT_EQ(g.edge_py_attrs.size(), 1u);
}

// Eight rows (i, i + 1) bring nodes 0 to 8, so the exclusive stop is 9. The display ints follow
// from that range, which is why the key map stays empty while the store still has the name of each
// node.
TEST(GraphBatch, FreshIntRangeStoresNoDisplayObject) {
  PyGraph g = empty_graph();
  Obj rows = eval("[(i, i + 1) for i in range(8)]");
  ASSERT_TRUE(*_vko::try_add_edges_from_batch_impl(g, rows.get(), false) == BatchOutcome::done);
  EXPECT_EQ(g.lazy_int_node_stop, 9);
  EXPECT_TRUE(g.node_key_map.empty());
  EXPECT_EQ(g.inner.node_count(), 9u);
  EXPECT_EQ(g.inner.node_name(8), "8");
}

// Rows with even i carry two attributes and rows with odd i carry one. Only the four two-attribute
// dicts (i = 0, 2, 4, 6) get a live Python dict; the others are held by the store alone. The node
// batch follows the same rule.
TEST(GraphBatch, SmallDictsLiveInTheStoreAlone) {
  PyGraph g = empty_graph();
  Obj rows = eval("[(i, i + 1, {'w': i} if i % 2 else {'w': i, 'v': 1}) for i in range(8)]");
  ASSERT_TRUE(*_vko::try_add_edges_from_batch_impl(g, rows.get(), false) == BatchOutcome::done);
  EXPECT_EQ(g.edge_py_attrs.size(), 4u);
  Obj nodes = eval("[(i, {'w': i} if i % 2 else {'w': i, 'v': 1}) for i in range(8)]");
  PyGraph h = empty_graph();
  ASSERT_TRUE(*_vko::try_add_nodes_from_batch(h, nodes.get()));
  EXPECT_EQ(h.node_py_attrs.size(), 4u);
}

TEST(GraphBatch, IntoBatchNumbersNodesInOrderOfFirstAppearance) {
  _vko::GraphExactIntAttrStage stage;
  for (std::int64_t i = 0; i < 8; ++i) {
    _vko::GraphExactIntAttrRow row;
    // PyLong_FromLongLong returns a new reference, and steal hands it to the row, which then owns
    // it.
    row.u_obj = py::Owned::steal(PyLong_FromLongLong(10 - i));
    row.v_obj = py::Owned::steal(PyLong_FromLongLong(9 - i));
    row.u = 10 - i;
    row.v = 9 - i;
    stage.rows.push_back(std::move(row));
  }
  auto batch = _vko::into_batch(std::move(stage));
  ASSERT_TRUE(batch.has_value());
  ASSERT_EQ(batch->node_keys.size(), 9u);
  EXPECT_EQ(batch->node_keys.front(), "10");
  EXPECT_EQ(batch->node_keys.back(), "2");
  // Nine nodes but eight bumps: the first row brings both 10 and 9, and counts once, like each
  // later row with its single new node.
  EXPECT_EQ(batch->node_bumps, 8u);
  // Row 3 joins 7 and 6. First appearances run 10, 9, 8, 7, 6, so their positions are 3 and 4.
  EXPECT_EQ(batch->rows[3].left, 3u);
  EXPECT_EQ(batch->rows[3].right, 4u);

  // Seven rows give no batch where eight did, which is why the inputs above have at least eight
  // rows.
  _vko::GraphExactIntAttrStage small;
  small.rows.resize(7);
  EXPECT_FALSE(_vko::into_batch(std::move(small)).has_value());
}

}  // namespace
