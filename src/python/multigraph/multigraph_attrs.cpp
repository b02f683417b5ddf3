// MultiGraph: the bulk attribute setters.
#include "python/classes/attr_setters.hpp"
#include "python/classes/multi_keys.hpp"
#include "python/lib/node_key.hpp"
#include "python/multigraph/py_multigraph.hpp"

namespace _vko {

namespace {

// Passes the class builder on to the setter describer in multi_keys; the constant below registers
// this function while static objects are initialised.
void describe_attr_methods(py::ClassBuilder<PyMultiGraph>& c) { multi_keys::describe_attr_setters(c); }

const bool registered_multigraph_attrs = add_multigraph_methods(&describe_attr_methods);

}  // namespace

}  // namespace _vko
