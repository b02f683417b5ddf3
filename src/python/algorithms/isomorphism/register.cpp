// The registration table of the isomorphism family, in module order.
#include "python/algorithms/isomorphism/register.hpp"

#include "python/algorithms/isomorphism/isomorphism.hpp"
#include "python/binding/binding.hpp"

namespace _vko::algorithms::isomorphism {

// The six bodies share one calling shape, g1 at position 0 and g2 at position 1, which graph_pair
// reads. Their answers differ: the first four return a bool, vf2pp_isomorphism_accel a dict or
// None, and vf2pp_all_isomorphisms_accel a list of dicts that is empty when there is no mapping.
// Callers must not treat the last two alike.
py::Status register_isomorphism(PyObject* module) {
  return py::add_entries(module, {
      py::fn<&is_isomorphic>("is_isomorphic(g1, g2)", "Check if two graphs are isomorphic (VF2 algorithm)."),
      py::fn<&could_be_isomorphic>("could_be_isomorphic(g1, g2)",
                                   "Check if two graphs could be isomorphic (degree sequence heuristic)."),
      py::fn<&fast_could_be_isomorphic>("fast_could_be_isomorphic(g1, g2)",
                                        "Fast check if two graphs could be isomorphic (node/edge count + degree sequence)."),
      py::fn<&faster_could_be_isomorphic>("faster_could_be_isomorphic(g1, g2)",
                                          "Fastest isomorphism pre-check (order + size only)."),
      py::fn<&vf2pp_isomorphism_accel>("vf2pp_isomorphism_accel(g1, g2)", ""),
      py::fn<&vf2pp_all_isomorphisms_accel>("vf2pp_all_isomorphisms_accel(g1, g2)", ""),
  });
}

}  // namespace _vko::algorithms::isomorphism
