#include "python/algorithms/shortest_paths/register.hpp"

namespace _vko::algorithms::shortest_paths {

py::Status register_shortest_paths(PyObject* module) {
  VKO_CHECK(register_dijkstra(module));
  return register_bellman_ford(module);
}

}  // namespace _vko::algorithms::shortest_paths
