// The Graph object's Python-side state, checked from inside: display objects,
// node order, adjacency overrides, live dicts against the store, dirty edges,
// held rows and the node-key mirror.
#include "python/classes/mirror_ops.hpp"
#include "python/graph/py_graph.hpp"

#include <optional>
#include <string>
#include <vector>

#include "py_fixture.hpp"

namespace {

using _vko::PyGraph;
using vko_test::eval;
using vko_test::exec;
using vko_test::Obj;

// The static initialiser runs once per process, however many tests call this, so the name Graph
// stays bound to one type for the Python snippets.
void install_class() {
  static bool done = [] {
    PyTypeObject* t = _vko::graph_type();
    EXPECT_NE(t, nullptr);
    PyDict_SetItemString(vko_test::globals(), "Graph", reinterpret_cast<PyObject*>(t));
    return true;
  }();
  (void)done;
}

// The value of the Graph held by the Python name `name` (kept alive by the namespace).
PyGraph& graph(const char* name) {
  install_class();
  Obj o = eval(name);
  EXPECT_TRUE(o && PyObject_TypeCheck(o.get(), _vko::graph_type()));
  return _vko::py::value_of<PyGraph>(o.get());
}

// Reads the order from the store's own node map, not from a Python-side mirror, so it shows what
// the store holds.
std::vector<std::string> node_order(const PyGraph& g) {
  std::vector<std::string> out;
  for (const auto& e : g.inner.node_map().values_container()) out.push_back(e.first);
  return out;
}

// Comparing reprs tells apart objects that Python calls equal: 1, 1.0 and True all print
// differently, and a key text shown as a str has quotes.
std::string repr_of(PyObject* o) {
  Obj r(PyObject_Repr(o));
  return vko_test::text_of(r.get());
}

std::string display(const PyGraph& g, std::string_view key) {
  auto r = g.py_node_key(key);
  EXPECT_TRUE(r.ok());
  return repr_of(r->get());
}

// Gives the neighbour v as the row of u shows it, which may differ from the object that v shows
// for itself.
std::string adj_display(const PyGraph& g, std::string_view u, std::string_view v) {
  auto r = g.py_adj_key(u, v);
  EXPECT_TRUE(r.ok());
  return repr_of(r->get());
}

// Looks only in the store, never in a live dict, so the sync tests can see whether a write has
// arrived. A missing attribute map and a missing name both give nullopt.
std::optional<vko_runtime::RoveVazir> stored_edge_attr(const PyGraph& g, std::string_view u, std::string_view v,
                                                       std::string_view name) {
  const vko_runtime::AttrMapRef m = g.inner.edge_attrs(u, v);
  if (!m) return std::nullopt;
  auto it = m->find(name);
  if (it == m->end()) return std::nullopt;
  return it->second;
}

// 1, 1.0 and True share the key "1", and the object that created the node stays its display. The
// edge gives 1.0 for a node already shown as 1, so one override is kept for the row of 0.
TEST(GraphObjectTest, FirstObjectDisplaysTheNode) {
  install_class();
  exec("g = Graph()\ng.add_node(1)\ng.add_node(1.0)\ng.add_node(True)\ng.add_edge(0, 1.0)\n");
  PyGraph& g = graph("g");
  EXPECT_EQ(node_order(g), (std::vector<std::string>{"1", "0"}));
  EXPECT_EQ(display(g, "1"), "1");
  // 0's row shows the neighbour as given; 1's row shows 0.
  EXPECT_EQ(adj_display(g, "0", "1"), "1.0");
  EXPECT_EQ(adj_display(g, "1", "0"), "0");
  EXPECT_EQ(g.adj_py_keys.size(), 1u);
  exec("g.add_node(None)\n");
  EXPECT_EQ(display(g, "None"), "None");
  EXPECT_EQ(g.node_key_map.size(), 3u);
}

// Sets the stop by hand on an empty graph, so the keys "0" to "4" display as ints with neither a
// node nor a stored object behind them. Other keys fall back to their text as a str.
TEST(GraphObjectTest, LazyIntRangeDisplaysInts) {
  install_class();
  exec("lz = Graph()\n");
  PyGraph& g = graph("lz");
  g.lazy_int_node_stop = 5;
  EXPECT_EQ(display(g, "3"), "3");
  EXPECT_EQ(display(g, "7"), "'7'");
  EXPECT_EQ(display(g, "-1"), "'-1'");
  EXPECT_EQ(display(g, "str:1:a"), "'str:1:a'");
  // Only an int's own decimal lies in the range: "+4" and "04" are no int's key.
  EXPECT_EQ(_vko::lazy_int_of("4", 5), std::optional<std::int64_t>(4));
  EXPECT_FALSE(_vko::lazy_int_of("+4", 5));
  EXPECT_FALSE(_vko::lazy_int_of("04", 5));
  EXPECT_FALSE(_vko::lazy_int_of("5", 5));
  EXPECT_FALSE(_vko::lazy_int_of("4", 0));
  EXPECT_FALSE(_vko::lazy_int_of("99999999999999999999", 5));
  EXPECT_FALSE(_vko::lazy_int_of("-", 5));
  // clear must reset the range as well: with the stop still at 5, the key "3" could show as the
  // int 3 instead of the 3.0 just added.
  exec("lz.clear()\nlz.add_node(3.0)\n");
  EXPECT_EQ(g.lazy_int_node_stop, 0);
  EXPECT_EQ(display(g, "3"), "3.0");
}

// The two names are ordered as text, not as numbers: "10" comes before "9" because '1' sorts
// before '9'. Both directions of an edge thus give the same pair and share one live dict entry.
TEST(GraphObjectTest, EdgeKeyOrder) {
  EXPECT_EQ(PyGraph::edge_key("str:1:b", "str:1:a"), (_vko::NamePair{"str:1:a", "str:1:b"}));
  EXPECT_EQ(PyGraph::edge_key("10", "9"), (_vko::NamePair{"10", "9"}));
  EXPECT_EQ(PyGraph::edge_key("ab", "a"), (_vko::NamePair{"a", "ab"}));
  EXPECT_EQ(PyGraph::edge_key("a", "a"), (_vko::NamePair{"a", "a"}));
}

// The second row repeats the first edge reversed and only adds its attribute, so two edges result.
// The tuple of four is no edge row and becomes a node itself, as does the string.
TEST(GraphObjectTest, ConstructorWalkKeepsInputOrder) {
  install_class();
  exec("w = Graph([(1, 2), (2, 1, {'w': 1}), (3, 4, 5, 6), (5, 6, {}), 'x'])\n");
  PyGraph& g = graph("w");
  EXPECT_EQ(node_order(g), (std::vector<std::string>{"1", "2", "(3, 4, 5, 6)", "5", "6", "str:1:x"}));
  EXPECT_EQ(g.inner.edge_count(), 2u);
  EXPECT_EQ(stored_edge_attr(g, "1", "2", "w"), vko_runtime::RoveVazir(std::int64_t{1}));
  EXPECT_EQ(g.edge_py_attrs.size(), 1u) << "an empty row dict makes no live dict";
  EXPECT_EQ(repr_of(g.edge_py_attrs.begin()->second.get()), "{'w': 1}");
}

// The __vko_incompatible argument makes the first call fail. Had it already recorded 1.0 as the
// display of "1", the later add_edge(1, 'b') would show 1.0.
TEST(GraphObjectTest, RefusedEdgeLeavesNoTrace) {
  install_class();
  exec("r = Graph()\n"
       "try:\n    r.add_edge(1.0, 'b', __vko_incompatible=1)\nexcept Exception:\n    pass\n"
       "r.add_edge(1, 'b')\n");
  PyGraph& g = graph("r");
  EXPECT_EQ(display(g, "1"), "1") << "the refused call recorded no display object";
  EXPECT_TRUE(g.adj_py_keys.empty());
  EXPECT_TRUE(g.edge_py_attrs.empty());
  EXPECT_EQ(g.inner.edge_count(), 1u);
}

// A lone surrogate cannot be encoded as UTF-8, so converting the attribute fails after the node
// True was given. The next add_node(1) must find no trace of True under the shared key "1".
TEST(GraphObjectTest, FailedNodeConversionLeavesNoDisplayObject) {
  install_class();
  exec("fn = Graph()\n"
       "try:\n    fn.add_node(True, bad='\\ud800')\nexcept UnicodeEncodeError:\n    pass\n"
       "fn.add_node(1)\n");
  PyGraph& g = graph("fn");
  EXPECT_EQ(display(g, "1"), "1");
  EXPECT_TRUE(g.node_py_attrs.empty());
}

// Follows one write from a live dict to the store. The dict handed out to Python is changed
// without the graph being told, so handing it out marks the edges dirty, and only a sync copies
// the value over.
TEST(GraphObjectTest, LiveDictsReachTheStoreThroughSync) {
  install_class();
  exec("s = Graph([(1, 2)])\ns.add_node(1, c=1)\nd = s._vko_edge_attr_dict_fast(1, 2)\nd['w'] = 5\n");
  PyGraph& g = graph("s");
  EXPECT_TRUE(g.edges_dirty.load());
  EXPECT_FALSE(stored_edge_attr(g, "1", "2", "w"));
  // The scalar setter changes the live dict of node 1. The edge sync that follows must not carry
  // that over, which the check on "c" further down relies on.
  exec("s._native_set_node_attribute_scalar({1: 'x'}, 'c')\ns._vko_sync_edge_attrs_to_inner()\n");
  EXPECT_EQ(stored_edge_attr(g, "1", "2", "w"), vko_runtime::RoveVazir(std::int64_t{5}));
  EXPECT_TRUE(g.edges_dirty.load()) << "Python still holds d: a later write must reach the store";
  exec("d['w'] = 6\ns._vko_sync_edge_attrs_to_inner()\n");
  EXPECT_EQ(stored_edge_attr(g, "1", "2", "w"), vko_runtime::RoveVazir(std::int64_t{6}));
  // With no holder left outside the graph, nobody can write to the dict unseen, so this sync can
  // clear the flag.
  exec("del d\ns._vko_sync_edge_attrs_to_inner()\n");
  EXPECT_FALSE(g.edges_dirty.load());
  EXPECT_EQ(g.inner.node_attrs("1")->at("c"), vko_runtime::RoveVazir(std::int64_t{1}))
      << "the edge sync leaves node dicts alone";
  // The revision is read before the first full sync. That sync carries 'x' over and raises it by
  // one; the second finds nothing changed and must not raise it again.
  const auto rev = g.inner.revision();
  exec("s._vko_sync_attrs_to_inner()\n");
  EXPECT_EQ(g.inner.node_attrs("1")->at("c"), vko_runtime::RoveVazir(std::string("x")));
  exec("s._vko_sync_attrs_to_inner()\n");
  EXPECT_EQ(g.inner.revision(), rev + 1) << "an unchanged sync leaves the revision";
}

// exposed_edges has two states: a set naming the edges whose dicts were handed out, or no value,
// which means that they are not known one by one. The steps below walk through the moves between
// the two.
TEST(GraphObjectTest, DirtyEdgeStates) {
  install_class();
  exec("ds = Graph()\n");
  PyGraph& g = graph("ds");
  EXPECT_FALSE(g.edges_dirty.load());
  ASSERT_TRUE(g.exposed_edges.value.has_value());
  EXPECT_TRUE(g.exposed_edges.value->empty());
  g.bump_edges_seq();
  EXPECT_TRUE(g.exposed_edges.value.has_value()) << "a clean graph keeps its set";
  // The same edge marked from both ends makes one entry, so the pair is stored without direction.
  g.mark_edge_exposed(2, 5);
  g.mark_edge_exposed(5, 2);
  ASSERT_TRUE(g.exposed_edges.value.has_value());
  EXPECT_EQ(g.exposed_edges.value->size(), 1u);
  // A general dirty mark names no edge, so the set is given up. Marking a single edge afterwards
  // must not bring it back, as a set of one would hide the others.
  g.mark_edges_dirty();
  EXPECT_FALSE(g.exposed_edges.value.has_value());
  g.mark_edge_exposed(1, 3);
  EXPECT_FALSE(g.exposed_edges.value.has_value());
  // A sync that leaves the graph clean starts a fresh set, and single edges can be recorded again.
  exec("ds._vko_sync_edge_attrs_to_inner()\n");
  EXPECT_FALSE(g.edges_dirty.load());
  g.mark_edge_exposed(1, 3);
  ASSERT_TRUE(g.exposed_edges.value.has_value());
  EXPECT_EQ(g.exposed_edges.value->size(), 1u);
  g.bump_nodes_seq();
  EXPECT_FALSE(g.exposed_edges.value.has_value());
}

TEST(GraphObjectTest, HeldRowsFollowMutations) {
  install_class();
  exec("h = Graph([(1, 2)])\nrow = {}\nkeys = {}\n");
  PyGraph& g = graph("h");
  Obj row = eval("row");
  Obj keys = eval("keys");
  // Registers two empty dicts as the held rows of node 1 although the edge to 2 exists. Rows are
  // updated change by change and not rebuilt, so 2 never appears in the expected texts.
  g.adj_row_py.emplace("1", _vko::py::Owned::borrow(row.get()));
  g.neighbor_key_rows.emplace("1", _vko::py::Owned::borrow(keys.get()));
  // The first call creates neighbour 3 as 3.0. The second finds the edge already there, so the row
  // keeps both the key 3.0 and the attributes.
  exec("h.add_edge(1, 3.0, w=1)\nh.add_edge(1, 3)\n");
  EXPECT_EQ(repr_of(row.get()), "{3.0: {'w': 1}}");
  EXPECT_EQ(repr_of(keys.get()), "{3.0: None}");
  // The row must hold the very dict that the graph hands out, or a write through the row would
  // miss the edge's attributes.
  EXPECT_EQ(eval("row[3.0] is h._vko_edge_attr_dict_fast(1, 3)").get(), Py_True);
  // The edge is removed with its ends swapped, and the row of 1 still has to lose its entry.
  exec("h.remove_edge(3, 1)\n");
  EXPECT_EQ(repr_of(row.get()), "{}");
  EXPECT_EQ(repr_of(keys.get()), "{}");
  exec("h.add_edge(1, 4)\nh.clear_edges()\n");
  EXPECT_EQ(repr_of(row.get()), "{}");
  EXPECT_EQ(g.adj_row_py.size(), 1u) << "clear_edges keeps the emptied rows";
  exec("h.add_edge(1, 5)\nh.clear()\n");
  EXPECT_EQ(repr_of(row.get()), "{5: {}}") << "clear releases rows without emptying them";
  EXPECT_TRUE(g.adj_row_py.empty());
}

// The mirror starts with 1 and 2, gains 'a' and the tuple, then loses 1 and the tuple.
// remove_nodes_from takes (1, 2) as one node, not as the nodes 1 and 2.
TEST(GraphObjectTest, NodeKeyMirrorFollowsInsertionAndRemoval) {
  install_class();
  exec("m = Graph([(1, 2)])\n");
  PyGraph& g = graph("m");
  auto mirror = g.node_iter_mirror_or_init();
  ASSERT_TRUE(mirror.ok());
  exec("m.add_edge(2, 'a')\nm.add_node((1, 2))\nm.remove_node(1)\nm.remove_nodes_from([(1, 2)])\n");
  EXPECT_EQ(repr_of(mirror->get()), "{2: None, 'a': None}");
  exec("m.clear()\n");
  EXPECT_EQ(repr_of(mirror->get()), "{}");
  auto again = g.node_iter_mirror_or_init();
  ASSERT_TRUE(again.ok());
  // clear empties the mirror in place, so a holder of the dict from before keeps seeing the
  // graph's nodes.
  EXPECT_EQ(again->get(), mirror->get());
}

// Node 1 has an attribute dict, two edges with live dicts and an override from the 1.0 in the
// first edge. Removing it must clear all of these, or a later node with the key "1" would inherit
// them.
TEST(GraphObjectTest, RemovalCleansEveryMirror) {
  install_class();
  exec("rm = Graph()\nrm.add_node(1, c=1)\nrm.add_edge(0, 1.0, w=1)\nrm.add_edge(1, 2, w=2)\n");
  PyGraph& g = graph("rm");
  EXPECT_EQ(g.adj_py_keys.size(), 1u);
  exec("rm.remove_node(1)\n");
  EXPECT_TRUE(g.adj_py_keys.empty());
  EXPECT_TRUE(g.edge_py_attrs.empty());
  EXPECT_EQ(g.node_py_attrs.find("1"), g.node_py_attrs.end());
  EXPECT_EQ(g.node_key_map.find("1"), g.node_key_map.end());
  EXPECT_EQ(node_order(g), (std::vector<std::string>{"0", "2"}));
  // Removes both ends of an edge in one call, so the edge's dict goes with the first and the
  // second must cope without it.
  exec("rm.add_edge(0, 2, w=3)\nrm.remove_nodes_from([0, 2])\n");
  EXPECT_TRUE(g.edge_py_attrs.empty());
  EXPECT_TRUE(g.node_key_map.empty());
  EXPECT_EQ(g.inner.node_count(), 0u);
}

TEST(GraphObjectTest, NodeAttributesFromIterablesAndSetters) {
  install_class();
  exec("na = Graph()\nna.add_nodes_from([1, (2, {'c': 'red'}), (3, 4)], color='blue')\n"
       "na._native_set_node_attributes_dict({1: {'x': 1}, 9: {'x': 2}})\n"
       "na._native_broadcast_node_attribute('b', 0)\n");
  PyGraph& g = graph("na");
  // The pair (3, 4) gives node 3, and its second item, not being a dict, adds nothing. The
  // setter's entry for 9 creates no node.
  EXPECT_EQ(node_order(g), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(repr_of(g.node_py_attrs.find("1")->second.get()), "{'color': 'blue', 'x': 1, 'b': 0}");
  // The shared color comes first and the node's own dict is laid over it, which sets the key order
  // here.
  EXPECT_EQ(repr_of(g.node_py_attrs.find("2")->second.get()), "{'color': 'blue', 'c': 'red', 'b': 0}");
  EXPECT_EQ(repr_of(g.node_py_attrs.find("3")->second.get()), "{'color': 'blue', 'b': 0}");
}

// Writes to the store directly, so no live dict knows of "w" or "k". The dict made by the next
// add_node or add_edge has to start from the stored values, or they would vanish from view; hence
// they come before the new keys.
TEST(GraphObjectTest, StoreOnlyAttributesJoinTheLiveDict) {
  install_class();
  exec("so = Graph([(1, 2)])\n");
  PyGraph& g = graph("so");
  g.inner.replace_node_attrs("1", vko_runtime::AttrMap{{"w", vko_runtime::RoveVazir(std::int64_t{1})}});
  g.inner.replace_edge_attrs("1", "2", vko_runtime::AttrMap{{"k", vko_runtime::RoveVazir(2.5)}});
  exec("so.add_node(1, color='red')\nso.add_edge(2, 1, z=1)\n");
  EXPECT_EQ(repr_of(g.node_py_attrs.find("1")->second.get()), "{'w': 1, 'color': 'red'}");
  EXPECT_EQ(repr_of(g.edge_py_attrs.begin()->second.get()), "{'k': 2.5, 'z': 1}");
}

// Checks that cached answers are reused while the graph stands still and dropped once it changes.
// The key tuple must be the same object on the second call, not merely an equal one.
TEST(GraphObjectTest, CachedLookups) {
  install_class();
  exec("cl = Graph(['a', 1])\n");
  PyGraph& g = graph("cl");
  auto vec = g.cached_node_key_vec();
  ASSERT_TRUE(vec.ok());
  EXPECT_EQ(repr_of(vec->get()), "('a', 1)");
  auto again = g.cached_node_key_vec();
  EXPECT_EQ(again->get(), vec->get());
  Obj a = eval("'a'");
  Obj two = eval("2");
  auto ia = g.cached_exact_string_node_index(a.get());
  ASSERT_TRUE(ia.ok() && ia->has_value());
  EXPECT_EQ(**ia, 0u);
  // An int given to the string lookup is no error: it answers with no index.
  auto i2 = g.cached_exact_string_node_index(two.get());
  ASSERT_TRUE(i2.ok());
  EXPECT_FALSE(i2->has_value());
  auto p = g.exact_str_node_is_present(two.get());
  ASSERT_TRUE(p.ok());
  EXPECT_FALSE(*p);
  exec("cl.add_node(2)\n");
  p = g.exact_str_node_is_present(two.get());
  ASSERT_TRUE(p.ok());
  EXPECT_TRUE(*p) << "the absent-int answer went stale with nodes_seq";
  // Draining moves the decision records into a Python list and leaves the log empty.
  auto drained = g.drain_decision_records();
  ASSERT_TRUE(drained.ok());
  EXPECT_GT(PyList_Size(drained->get()), 0);
  EXPECT_TRUE(g.inner.runtime_policy().decision_log.records.empty());
}

// Builds a source whose rows show node 1 in several forms, then absorbs it into an empty graph.
// Node order and each node's own display object must carry over.
TEST(GraphObjectTest, CopyCarriesDisplayObjectsAndFirstRowOverrides) {
  install_class();
  exec("src = Graph()\nsrc.add_node(1)\nsrc.add_edge(0, 1.0)\nsrc.add_edge(2.0, True)\n"
       "src.add_node(0, c=[1])\ncp = Graph()\ncp._vko_absorb_copy(src)\n");
  PyGraph& g = graph("cp");
  EXPECT_EQ(node_order(g), (std::vector<std::string>{"1", "0", "2"}));
  EXPECT_EQ(display(g, "2"), "2.0");
  // Node 1 comes first: its row's override (2 shown as given) is gone, 2's row shows True.
  EXPECT_EQ(adj_display(g, "1", "0"), "0");
  // In the source, the row of 0 was given 1.0 for node 1. The copy shows the node's own object, 1.
  EXPECT_EQ(adj_display(g, "0", "1"), "1");
  EXPECT_EQ(adj_display(g, "2", "1"), "1");
  // Three nodes came in, yet the counter stays at zero: absorbing a copy does not count as node
  // insertions.
  EXPECT_EQ(g.nodes_seq, 0u);
  // The copy needs a live dict of its own for each edge, or an attribute written on one graph
  // would show on the other.
  EXPECT_EQ(eval("cp._vko_edge_attr_dict_fast(0, 1) is not src._vko_edge_attr_dict_fast(0, 1)").get(), Py_True);
}

}  // namespace
