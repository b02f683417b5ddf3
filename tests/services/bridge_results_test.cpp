// Result graphs: stores turned into new Python Graph objects, standalone and
// from two operands held through the bridge.
#include "python/bridge/graph_ref.hpp"
#include "python/bridge/results.hpp"

#include "py_fixture.hpp"
#include "python/bridge/class_hooks.hpp"
#include "python/graph/py_graph.hpp"
#include "python/lib/graph_class_hooks.hpp"

namespace {

using vko_test::eval;
using vko_test::exec;
using vko_test::Obj;

// Checks the bridge in both directions: C++ stores converted to Python Graph objects, then helpers
// and projections called on graphs extracted from Python. The tests build their inputs by exec and
// eval in one shared globals dict, hand them to the bridge, and look at the outcome from Python or
// through the C++ object. The Graph type and its class hooks are set up before each test and the
// hooks are cleared after it, so the later fixture derives from this one to get the same setup.
class ResultGraphs : public ::testing::Test {
 protected:
  void SetUp() override {
    PyTypeObject* t = _vko::graph_type();
    ASSERT_NE(t, nullptr);
    PyDict_SetItemString(vko_test::globals(), "Graph", reinterpret_cast<PyObject*>(t));
    _vko::register_graph_class(_vko::GraphClassKind::Graph,
                               _vko::bridge::with_graph_bridge_hooks(_vko::graph_class_hooks_for<_vko::PyGraph>()));
  }
  // An empty set of hooks replaces the one from SetUp, so this fixture's registration does not
  // last beyond its test.
  void TearDown() override { _vko::register_graph_class(_vko::GraphClassKind::Graph, _vko::GraphClassHooks{}); }
};

// ASSERT_TRUE returns from this function only. After a failed conversion the calling test goes on,
// without the name having been bound by this call. The dict takes its own reference, so the object
// outlives r.
void bind(const char* name, py::PyResult r) {
  ASSERT_TRUE(r.ok()) << vko_test::error_after(std::move(r).error());
  PyDict_SetItemString(vko_test::globals(), name, r->get());
}

TEST_F(ResultGraphs, StandaloneDisplaysIntsForDecimalKeys) {
  vko_classes::Graph result(vko_runtime::CompatibilityMode::hardened);
  // "+7" and "007" are two texts of the int 7: the first becomes 7, the second stays the str
  // '007'. The twenty nines exceed the 64-bit range and stay a str, as do "-" and the empty text,
  // which have no digits.
  for (const char* key : {"0", "-5", "+7", "007", "1.5", "str:1:a", "99999999999999999999", "-", ""})
    result.add_node_with_attrs(key, {});
  ASSERT_TRUE(result.add_edge_with_attrs("0", "-5", {{"w", vko_runtime::RoveVazir(2.0)}}).ok());
  bind("r", _vko::bridge::accel_graph_to_py_standalone(result));
  exec(R"(
assert type(r) is Graph
assert r.mode == 'hardened', r.mode
assert r.number_of_nodes() == 9 and r.number_of_edges() == 1
assert r.get_edge_data(0, -5) == {'w': 2.0}, r.get_edge_data(0, -5)
)");
  // The object returned by eval is released after this line; the reference stays good because the
  // globals still hold "r".
  auto& g = _vko::py::value_of<_vko::PyGraph>(eval("r").get());
  // The repr tells the int 7 from the str '7', which their plain texts would not.
  auto shown = [&](std::string_view key) {
    auto o = g.py_node_key(key);
    Obj r(PyObject_Repr(o->get()));
    return vko_test::text_of(r.get());
  };
  // Each node goes under the key of the object it shows as, so the graph
  // finds it; of two texts of one int, the later one shows as its str.
  EXPECT_EQ(shown("0"), "0");
  EXPECT_EQ(shown("-5"), "-5");
  EXPECT_EQ(shown("7"), "7");
  EXPECT_EQ(shown("str:3:007"), "'007'");
  EXPECT_EQ(shown("str:3:1.5"), "'1.5'");
  // This input already had the form of a str key, yet it counts as plain text: its seven
  // characters are wrapped once more.
  EXPECT_EQ(shown("str:7:str:1:a"), "'str:1:a'");
  EXPECT_EQ(shown("str:20:99999999999999999999"), "'99999999999999999999'");
  EXPECT_EQ(shown("str:1:-"), "'-'");
  EXPECT_EQ(shown("str:0:"), "''");
  exec(R"(
assert list(r) == [0, -5, 7, '007', '1.5', 'str:1:a', '99999999999999999999', '-', ''], list(r)
assert all(n in r for n in r) and r.number_of_nodes() == 9
assert dict(r[0]) == {-5: {'w': 2.0}}
)");
}

TEST_F(ResultGraphs, BinaryTakesDisplayObjectsFromTheOperands) {
  exec(R"(
g1 = Graph()
g1.add_edge('a', 'b')
g2 = Graph()
g2.add_edge('b', 'x')
)");
  Obj g1 = eval("g1"), g2 = eval("g2");
  auto first = _vko::bridge::extract_graph(g1.get());
  auto second = _vko::bridge::extract_graph(g2.get());
  ASSERT_TRUE(first.ok() && second.ok());
  // Nodes a, b, x; b's row held as [x, a].
  vko_classes::Graph result(vko_runtime::CompatibilityMode::strict);
  result.add_node_with_attrs("str:1:a", {});
  result.add_node_with_attrs("str:1:b", {});
  result.add_node_with_attrs("str:1:x", {});
  // This edge goes in before a-b, but the Python graph must list b's neighbors as a, x, the order
  // in which a walk over nodes a, b, x meets the edges. The weight is not carried over either: the
  // binary conversion gives b-x an empty dict, whereas the standalone one above kept "w".
  ASSERT_TRUE(result.add_edge_with_attrs("str:1:b", "str:1:x", {{"w", vko_runtime::RoveVazir(1.0)}}).ok());
  ASSERT_TRUE(result.add_edge_with_attrs("str:1:a", "str:1:b", {}).ok());
  bind("u", _vko::bridge::accel_graph_to_py_binary(result, *first, *second));
  exec(R"(
assert type(u) is Graph
assert list(u.neighbors('b')) == ['a', 'x'], list(u.neighbors('b'))
assert u.get_edge_data('b', 'x') == {}
)");
  auto& g = _vko::py::value_of<_vko::PyGraph>(eval("u").get());
  // All three nodes have a dict straight after the conversion, while the one edge dict comes from
  // the get_edge_data call above.
  EXPECT_EQ(g.node_py_attrs.size(), 3u);
  // Each edge's dict is made when first asked for, and kept.
  EXPECT_EQ(g.edge_py_attrs.size(), 1u);
  exec(R"(
d = u['a']['b']
assert d == {} and u.get_edge_data('b', 'a') is d and u['b']['x'] is u.get_edge_data('x', 'b')
)");
  // Only a-b was added. The lookups with the ends swapped returned the same dict objects, so an
  // edge has one entry, not one per direction.
  EXPECT_EQ(g.edge_py_attrs.size(), 2u);
}

}  // namespace

namespace {

using _vko::bridge::extract_graph;

// The argument helpers and the weight-only copy, on the Graph class.
class BridgeHelpers : public ResultGraphs {};

std::string keys_text(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [a, b] : pairs) out += "(" + a + "," + b + ")";
  return out;
}

TEST_F(BridgeHelpers, EbunchPairsAndErrors) {
  exec("p = Graph()\np.add_edge('a', 'b')\np.add_edge('b', 'c')\ne = Graph()");
  Obj p = eval("p");
  auto g = extract_graph(p.get());
  ASSERT_TRUE(g.ok());
  auto all = _vko::bridge::extract_ebunch(*g, nullptr);
  ASSERT_TRUE(all.ok());
  // Without a given list the pairs are those not joined by an edge: a-b and b-c are edges, which
  // leaves a-c.
  EXPECT_EQ(keys_text(*all), "(str:1:a,str:1:c)");
  // A two-character str unpacks like a 2-tuple, into 'a' and 'b'. The nodes 1 and 2 are not in the
  // graph, so the pairs are not checked for membership.
  Obj two = eval("['ab', (1, 2)]");
  auto given = _vko::bridge::extract_ebunch(*g, two.get());
  ASSERT_TRUE(given.ok());
  EXPECT_EQ(keys_text(*given), "(str:1:a,str:1:b)(1,2)");
  // The valid first pair does not save the call: one item of the wrong length fails the whole
  // list.
  Obj bad = eval("[(1, 2), (2, 3, 4)]");
  EXPECT_EQ(vko_test::error_after(std::move(_vko::bridge::extract_ebunch(*g, bad.get())).error()),
            "ValueError: ebunch must contain 2-tuples");
  Obj ints = eval("[5]");
  EXPECT_EQ(vko_test::error_after(std::move(_vko::bridge::extract_ebunch(*g, ints.get())).error()),
            "TypeError: 'int' object is not iterable");
  // An iterator can be walked only once. The keys keep its order, and the repeated 1 stays.
  Obj it = eval("iter([1, 'a', 1])");
  auto keys = _vko::bridge::collect_node_keys(it.get());
  ASSERT_TRUE(keys.ok());
  EXPECT_EQ(*keys, (std::vector<std::string>{"1", "str:1:a", "1"}));
  // The generator fails after its first item. The error must come through as raised, not pass for
  // the end of the iteration with one key collected.
  exec("def _failing():\n    yield 1\n    raise KeyError('stop here')");
  Obj failing = eval("_failing()");
  EXPECT_EQ(vko_test::error_after(std::move(_vko::bridge::collect_node_keys(failing.get())).error()),
            "KeyError: 'stop here'");
  Obj empty = eval("e");
  auto ge = extract_graph(empty.get());
  ASSERT_TRUE(ge.ok());
  auto none = _vko::bridge::extract_ebunch(*ge, nullptr);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

TEST_F(BridgeHelpers, NodeTextsDictsAndDiscovery) {
  // Three nodes: the int 1 has key "1", the str '1' has key "str:1:1", and 2.0 goes under "2", the
  // key of the int it equals.
  exec("h = Graph()\nh.add_edge(1, '1')\nh.add_edge('1', 2.0)");
  Obj h = eval("h");
  auto g = extract_graph(h.get());
  ASSERT_TRUE(g.ok());
  EXPECT_EQ(vko_test::error_after(std::move(_vko::bridge::validate_node_str(*g, "str:1:x", "Source")).error()),
            "NodeNotFound: Source 'str:1:x' is not in G");
  EXPECT_TRUE(_vko::bridge::validate_node_str(*g, "1", "Source").ok());
  // Key "1" comes twice. As in any Python dict, the later 0.75 replaces 0.5 while 1 keeps its
  // first place.
  auto d = _vko::bridge::centrality_to_dict(*g, {{"1", 0.5}, {"str:1:1", 0.25}, {"1", 0.75}});
  ASSERT_TRUE(d.ok());
  PyDict_SetItemString(vko_test::globals(), "scores", d->get());
  exec("assert scores == {1: 0.75, '1': 0.25} and list(scores) == [1, '1'], scores");
  // The extra pair sets the source's display object outright. None cannot be mistaken for the
  // node's own object 1, so getting it back shows that the map was consulted.
  auto map = g->discovery_map({{"1", "str:1:1"}, {"str:1:1", "2"}}, std::pair<std::string, PyObject*>{"1", Py_None},
                              false);
  ASSERT_TRUE(map.ok());
  auto source = g->disp_or_node_key(*map, "1");
  EXPECT_EQ(source->get(), Py_None);
  auto two = g->disp_or_node_key(*map, "2");
  Obj r(PyObject_Repr(two->get()));
  EXPECT_EQ(vko_test::text_of(r.get()), "2.0");  // as it stands in the row of '1'
  EXPECT_EQ(g->graph_description(), "Graph with 3 nodes and 2 edges");
}

TEST_F(BridgeHelpers, WeightOnlyCopyReadsLiveValues) {
  exec(R"(
w = Graph()
w.add_edge('a', 'b', weight=1)
w.add_edge('b', 'c')
w._vko_edge_attr_dict_fast('a', 'b')['weight'] = 5
)");
  Obj w = eval("w");
  auto g = extract_graph(w.get());
  ASSERT_TRUE(g.ok());
  auto copy = g->dijkstra_weighted_undirected_projection("weight");
  ASSERT_TRUE(copy.ok());
  EXPECT_EQ((*copy)->edge_attrs("str:1:a", "str:1:b")->at("weight").as_str(), "5");
  // An edge without the attribute gets an empty map; no default weight is filled in.
  EXPECT_TRUE((*copy)->edge_attrs("str:1:b", "str:1:c")->empty());
  EXPECT_EQ((*copy)->node_name(2), "str:1:c");
  // The weighted projection brings the store up to the live dict first.
  auto store = g->weighted_undirected_projection("weight");
  ASSERT_TRUE(store.ok());
  EXPECT_EQ((*store)->edge_attrs("str:1:a", "str:1:b")->at("weight").as_str(), "5");
  // For an undirected graph the directed projection is an empty optional, not an error.
  auto directed = g->dijkstra_weighted_digraph_projection("weight");
  ASSERT_TRUE(directed.ok());
  EXPECT_FALSE(directed->has_value());
}

TEST_F(BridgeHelpers, WeightedProjectionWritesLiveEdgeDictsOnlyAsSoleHolder) {
  exec(R"(
s = Graph()
s.add_edge('a', 'b', weight=1)
s['a']['b']['weight'] = 5
)");
  Obj s = eval("s");
  auto& borrow = py::header_of(s.get()).borrow;
  auto g = extract_graph(s.get());
  ASSERT_TRUE(g.ok());
  {
    // Another call shares the graph: the store cannot be written.
    auto other = extract_graph(s.get());
    ASSERT_TRUE(other.ok());
    auto refused = g->weighted_undirected_projection("weight");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(vko_test::error_after(std::move(refused).error()), "RuntimeError: Already borrowed");
    // The refused call leaves the mark set, so the retry still knows that the live dicts are ahead
    // of the store.
    EXPECT_TRUE(g->edges_dirty());
  }
  auto store = g->weighted_undirected_projection("weight");
  ASSERT_TRUE(store.ok());
  EXPECT_EQ((*store)->edge_attrs("str:1:a", "str:1:b")->at("weight").as_str(), "5");
  EXPECT_FALSE(g->edges_dirty());
  // The call's shared borrow is back in force: a mutation is refused.
  EXPECT_FALSE(borrow.exclusively_held());
  EXPECT_FALSE(borrow.try_exclusive());
}

}  // namespace

namespace {

TEST_F(BridgeHelpers, LazyIntRangeKeysAndDescriptions) {
  // The range call adds nodes 0 to 4 without an object for each, and the self-loop then touches
  // only node 4.
  exec("z = Graph()\nz._fast_add_int_nodes_range_stop(5)\nz.add_edge(4, 4)");
  Obj z = eval("z");
  auto g = _vko::bridge::extract_graph(z.get());
  ASSERT_TRUE(g.ok());
  // "3" is a node of the range, so an int is made for it; "7" is no node and comes back as a str.
  // node_key gives null for "3" below, since no object is stored for it.
  auto three = g->py_node_key("3");
  auto seven = g->py_node_key("7");
  ASSERT_TRUE(three.ok() && seven.ok());
  EXPECT_TRUE(PyLong_Check(three->get()));
  EXPECT_TRUE(PyUnicode_Check(seven->get()));
  EXPECT_EQ(g->node_key("3"), nullptr);
  // The self-loop adds 2 to the degree of node 4, though it counts as a single edge.
  EXPECT_EQ(g->total_degree_sequence(), (std::vector<std::uint64_t>{0, 0, 0, 0, 2}));
  EXPECT_EQ(g->graph_description(), "Graph with 5 nodes and 1 edges");
  // Node dicts: none live yet, so one converted from the store; absent node: none.
  auto attrs = g->node_attrs_for("3");
  ASSERT_TRUE(attrs.ok() && *attrs);
  // An absent node is a successful call with a null result, so callers must test both the result
  // and the pointer.
  auto absent = g->node_attrs_for("9");
  ASSERT_TRUE(absent.ok());
  EXPECT_FALSE(*absent);
}

}  // namespace
