// Whether a product factor's edge attributes can be read from its store: the
// live edge dicts Python holds decide (none handed out, or all clean and the
// store holding only bools, ints and floats).
#include <gtest/gtest.h>

#include <string>

#include "py_fixture.hpp"
#include "python/algorithms/operators/products.hpp"
#include "python/digraph/py_digraph.hpp"
#include "python/graph/py_graph.hpp"

namespace {

using vko_test::eval;
using vko_test::exec;

struct Readable {
  const char* cls;
  const char* script;  // run on `g`, which holds the edges 0-1 and 1-2 without attributes
  bool expected;
};

class ProductFactorReadable : public ::testing::TestWithParam<Readable> {
 protected:
  void SetUp() override { vko_test::install_graph_classes(); }
};

bool readable(PyObject* g) {
  if (PyObject_TypeCheck(g, _vko::graph_type())) {
    return _vko::algorithms::operators::product_factor_store_readable_undirected(_vko::py::value_of<_vko::PyGraph>(g));
  }
  return _vko::algorithms::operators::product_factor_store_readable_directed(_vko::py::value_of<_vko::digraph::PyDiGraph>(g));
}

TEST_P(ProductFactorReadable, FollowsTheLiveDicts) {
  const Readable& c = GetParam();
  exec((std::string("g = ") + c.cls + "()\ng.add_edges_from([(0, 1), (1, 2)])\n" + c.script).c_str());
  EXPECT_EQ(readable(eval("g").get()), c.expected) << c.cls << ": " << c.script;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProductFactorReadable,
    ::testing::Values(
        // no live edge dict: readable
        Readable{"Graph", "", true}, Readable{"DiGraph", "", true},
        // the dicts of keyword attributes stay live and clean: numbers only
        // are readable, one string or map anywhere is not
        Readable{"DiGraph", "g.add_edge(2, 3, w=1, f=2.5)", true},
        Readable{"DiGraph", "g.add_edge(2, 3, s='text')", false},
        Readable{"Graph", "g.add_edge(2, 3, w=1, f=2.5, b=True)", true},
        Readable{"Graph", "g.add_edge(2, 3, w=1)\ng.add_edge(3, 4, s='text')", false},
        Readable{"Graph", "g.add_edge(2, 3, w={'x': 1})", false},
        // a dict handed to Python may have changed since the store saw it
        Readable{"Graph", "g.add_edge(2, 3, w=1)\nx = g.get_edge_data(2, 3)", false}),
    // Named by position and class: the scripts hold newlines and quotes.
    [](const ::testing::TestParamInfo<Readable>& info) {
      return std::to_string(info.index) + "_" + info.param.cls;
    });

}  // namespace
