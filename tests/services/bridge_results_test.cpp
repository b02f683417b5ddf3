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

class ResultGraphs : public ::testing::Test {
 protected:
  void SetUp() override {
    PyTypeObject* t = _vko::graph_type();
    ASSERT_NE(t, nullptr);
    PyDict_SetItemString(vko_test::globals(), "Graph", reinterpret_cast<PyObject*>(t));
    _vko::register_graph_class(_vko::GraphClassKind::Graph,
                               _vko::bridge::with_graph_bridge_hooks(_vko::graph_class_hooks_for<_vko::PyGraph>()));
  }
  void TearDown() override { _vko::register_graph_class(_vko::GraphClassKind::Graph, _vko::GraphClassHooks{}); }
};

void bind(const char* name, py::PyResult r) {
  ASSERT_TRUE(r.ok()) << vko_test::error_after(std::move(r).error());
  PyDict_SetItemString(vko_test::globals(), name, r->get());
}

TEST_F(ResultGraphs, StandaloneDisplaysIntsForDecimalKeys) {
  vko_classes::Graph result(vko_runtime::CompatibilityMode::hardened);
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
  auto& g = _vko::py::value_of<_vko::PyGraph>(eval("r").get());
  auto shown = [&](std::string_view key) {
    auto o = g.py_node_key(key);
    Obj r(PyObject_Repr(o->get()));
    return vko_test::text_of(r.get());
  };
  EXPECT_EQ(shown("0"), "0");
  EXPECT_EQ(shown("-5"), "-5");
  EXPECT_EQ(shown("+7"), "7");
  EXPECT_EQ(shown("007"), "7");
  EXPECT_EQ(shown("1.5"), "'1.5'");
  EXPECT_EQ(shown("str:1:a"), "'str:1:a'");
  EXPECT_EQ(shown("99999999999999999999"), "'99999999999999999999'");
  EXPECT_EQ(shown("-"), "'-'");
  EXPECT_EQ(shown(""), "''");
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
  ASSERT_TRUE(result.add_edge_with_attrs("str:1:b", "str:1:x", {{"w", vko_runtime::RoveVazir(1.0)}}).ok());
  ASSERT_TRUE(result.add_edge_with_attrs("str:1:a", "str:1:b", {}).ok());
  bind("u", _vko::bridge::accel_graph_to_py_binary(result, *first, *second));
  exec(R"(
assert type(u) is Graph
assert list(u.neighbors('b')) == ['a', 'x'], list(u.neighbors('b'))
assert u.get_edge_data('b', 'x') == {}
)");
  auto& g = _vko::py::value_of<_vko::PyGraph>(eval("u").get());
  EXPECT_EQ(g.node_py_attrs.size(), 3u);
  EXPECT_EQ(g.edge_py_attrs.size(), 2u);
}

}  // namespace
