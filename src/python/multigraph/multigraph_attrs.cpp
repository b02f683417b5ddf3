// MultiGraph: the bulk attribute setters.
#include "python/classes/attr_setters.hpp"
#include "python/classes/multi_keys.hpp"
#include "python/lib/node_key.hpp"
#include "python/multigraph/py_multigraph.hpp"

namespace _vko {

namespace {

using namespace attr_setters;

void describe_attr_methods(py::ClassBuilder<PyMultiGraph>& c) {
  using py::Borrow;
  c.method<&set_node_attribute_scalar<PyMultiGraph>, Borrow::Exclusive>(
       "_native_set_node_attribute_scalar($self, values, name)")
      .method<&set_node_attributes_dict<PyMultiGraph>, Borrow::Exclusive>(
          "_native_set_node_attributes_dict($self, values)")
      .method<&multi_keys::set_edge_attribute_scalar_multi<PyMultiGraph>, Borrow::Exclusive>(
          "_native_set_edge_attribute_scalar_multi($self, values, name)");
}

const bool registered = add_multigraph_methods(&describe_attr_methods);

}  // namespace

}  // namespace _vko
