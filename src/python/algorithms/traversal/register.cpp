// The traversal family's registration: breadth-first functions, then
// depth-first ones and the edge walks.
#include "python/algorithms/traversal/register.hpp"

#include "python/algorithms/traversal/walk_common.hpp"

namespace _vko::algorithms::traversal {

py::Status register_traversal(PyObject* module) {
  VKO_CHECK(register_breadth_first(module));
  return register_depth_first(module);
}

}  // namespace _vko::algorithms::traversal
