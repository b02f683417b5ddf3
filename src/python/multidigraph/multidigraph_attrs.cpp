// MultiDiGraph: synchronisation of the live dicts with the store and the bulk
// attribute setters.
#include "python/classes/multi_keys.hpp"
#include "python/multidigraph/multidigraph_sections.hpp"
#include "python/multidigraph/py_multidigraph.hpp"
#include "python/classes/live_sync.hpp"

namespace _vko::digraph {

namespace {

}  // namespace

void describe_attr_methods(MultiDiGraphBuilder& c) {
  using py::Borrow;
  c.method<&live_sync::sync_attrs_method<PyMultiDiGraph>>("_vko_sync_attrs_to_inner($self)",
                                                  "Push the live attribute dicts into the store.")
      .method<&live_sync::sync_edge_attrs_method<PyMultiDiGraph>>("_vko_sync_edge_attrs_to_inner($self)",
                                                          "Push the dirty live arc dicts into the store.");
  multi_keys::describe_attr_setters(c);
}

}  // namespace _vko::digraph
