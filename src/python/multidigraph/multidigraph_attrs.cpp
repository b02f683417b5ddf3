// MultiDiGraph: synchronisation of the live dicts with the store and the bulk
// attribute setters.
#include "python/classes/multi_keys.hpp"
#include "python/multidigraph/multidigraph_sections.hpp"
#include "python/multidigraph/py_multidigraph.hpp"

namespace _vko::digraph {

namespace {

py::PyResult sync_attrs_method(py::Self<PyMultiDiGraph> self, py::Args&) {
  VKO_CHECK(self->sync_attrs_to_inner(true));
  return py::none();
}

py::PyResult sync_edge_attrs_method(py::Self<PyMultiDiGraph> self, py::Args&) {
  VKO_CHECK(self->sync_attrs_to_inner(false));
  return py::none();
}

}  // namespace

void describe_attr_methods(MultiDiGraphBuilder& c) {
  using py::Borrow;
  c.method<&sync_attrs_method, Borrow::Exclusive>("_vko_sync_attrs_to_inner($self)",
                                                  "Push the live attribute dicts into the store.")
      .method<&sync_edge_attrs_method, Borrow::Exclusive>("_vko_sync_edge_attrs_to_inner($self)",
                                                          "Push the dirty live arc dicts into the store.");
  multi_keys::describe_attr_setters(c);
}

}  // namespace _vko::digraph
