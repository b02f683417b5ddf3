// DiGraph: the bulk attribute setters.
#include "python/classes/attr_setters.hpp"
#include "python/digraph/py_digraph.hpp"

namespace _vko::attr_setters {
// A DiGraph raises the error of len() of an edge key.
template <>
inline constexpr bool raises_edge_key_len_error<digraph::PyDiGraph> = true;
}  // namespace _vko::attr_setters

namespace _vko::digraph {

namespace {

using namespace attr_setters;

void describe_attr_methods(py::ClassBuilder<PyDiGraph>& c) {
  using py::Borrow;
  c.method<&set_node_attribute_scalar<PyDiGraph>, Borrow::Exclusive>(
       "_native_set_node_attribute_scalar($self, values, name)")
      .method<&set_edge_attribute_scalar<PyDiGraph>, Borrow::Exclusive>(
          "_native_set_edge_attribute_scalar($self, values, name)")
      .method<&set_node_attributes_dict<PyDiGraph>, Borrow::Exclusive>("_native_set_node_attributes_dict($self, values)")
      .method<&set_edge_attributes_dict<PyDiGraph>, Borrow::Exclusive>("_native_set_edge_attributes_dict($self, values)");
}

const bool registered_digraph_attrs = add_digraph_methods(&describe_attr_methods);

}  // namespace

}  // namespace _vko::digraph
