// MultiDiGraph: the attributed node batch of an empty graph and the
// exact-int node path (the node batches shared with DiGraph).
#include "python/binding/binding.hpp"
#include "python/classes/node_batch.hpp"
#include "python/multidigraph/multidigraph_batch.hpp"
#include "python/multidigraph/py_multidigraph.hpp"

namespace _vko::digraph {

namespace {

// False means the batch was declined, so the caller must add the nodes another way; a failure
// inside the batch raises instead of giving False.
py::PyResult try_add_nodes_from_batch_method(py::Self<PyMultiDiGraph> self, py::Args& a) {
  PyMultiDiGraph& g = *self;
  // One entry in either map of row display keys is enough to decline, before the argument is
  // looked at.
  if (!g.succ_py_keys.empty() || !g.pred_py_keys.empty()) return py::boolean(false);
  VKO_TRY(bool done, node_batch::try_add_nodes_from_batch(g, a[0].get()));
  return py::boolean(done);
}

// Has no declined result: it returns None on success and raises on failure.
py::PyResult fast_add_int_nodes_method(py::Self<PyMultiDiGraph> self, py::Args& a) {
  VKO_CHECK(node_batch::fast_add_int_nodes(*self, a[0].get()));
  return py::none();
}

}  // namespace

void describe_node_batch_methods(MultiDiGraphBuilder& c) {
  using py::Borrow;
  // Both methods add nodes to the receiver, hence the exclusive borrow.
  c.method<&try_add_nodes_from_batch_method, Borrow::Exclusive>(
       "_try_add_nodes_from_batch($self, nodes_to_add)",
       "Add a list or tuple of nodes or (node, data) pairs to an empty graph in one step; False when declined.")
      .method<&fast_add_int_nodes_method, Borrow::Exclusive>("_fast_add_int_nodes($self, nodes)",
                                                             "Add an iterable of exact integer nodes.");
}

}  // namespace _vko::digraph
