// The MultiDiGraph method table: the sections of the class's files in a fixed
// order, then describers added with add_multidigraph_methods.
#include "python/classes/method_registry.hpp"
#include "python/multidigraph/multidigraph_batch.hpp"
#include "python/multidigraph/multidigraph_sections.hpp"
#include "python/multidigraph/py_multidigraph.hpp"

namespace _vko::digraph {

void PyMultiDiGraph::describe(py::ClassBuilder<PyMultiDiGraph>& c) {
  c.name("quorbel_plexanth._vko.MultiDiGraph")
      .doc("A directed multigraph whose nodes are hashable Python objects and whose parallel arcs "
           "are told apart by keys.")
      .flags(py::Subclassable | py::InstanceDict | py::WeakRefs)
      .constructor<&PyMultiDiGraph::create>("MultiDiGraph(incoming_graph_data=None, **attr)")
      .init_after_constructor();

  // ---- construction, mutation and attributes ----
  describe_object_methods(c);
  describe_insert_methods(c);
  describe_remove_methods(c);
  describe_batch_methods(c);
  describe_absorb_methods(c);
  describe_attr_methods(c);

  // ---- queries, degrees, edge lists ----
  describe_query_methods(c);
  describe_degree_methods(c);
  describe_edge_methods(c);
  // ---- copies, pickling, subgraphs, set operations, conversions ----
  describe_copy_methods(c);
  describe_pickle_methods(c);
  describe_subgraph_methods(c);
  describe_setop_methods(c);
  describe_convert_methods(c);
  // ---- view getters ----
  describe_view_methods(c);

  MethodDescribers<PyMultiDiGraph>::run(c);
}

}  // namespace _vko::digraph
