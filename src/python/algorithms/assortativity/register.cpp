/*
 * Publishes the mixing functions on a Python module through one table. Each entry ties a
 * function's address, given as a template argument, to a signature string and a docstring, and the
 * whole list goes to py::add_entries in a single call. The status of that call is handed straight
 * back, so the caller has to check it to learn that registration failed.
 */
#include "python/algorithms/assortativity/register.hpp"

#include "python/algorithms/assortativity/assortativity.hpp"
#include "python/binding/binding.hpp"

namespace _vko::algorithms::assortativity {

// Only node_degree_xy_accel has defaults in its signature text; the other entries take either the
// graph alone or the graph and a required attribute name.
py::Status register_assortativity(PyObject* module) {
  return py::add_entries(module, {
      py::fn<&node_degree_xy_accel>("node_degree_xy_accel(g, x=\"out\", y=\"in\", weight=None, nodes=None)",
                                    "Return (source_degree, target_degree) pairs for each edge."),
      py::fn<&degree_mixing_dict_accel>("degree_mixing_dict_accel(g)", "Return degree mixing dictionary."),
      py::fn<&attribute_mixing_dict_accel>("attribute_mixing_dict_accel(g, attribute)",
                                           "Return attribute mixing dictionary."),
      py::fn<&degree_assortativity_coefficient>("degree_assortativity_coefficient(g)",
                                                "Return the degree assortativity coefficient."),
      py::fn<&degree_assortativity_coefficient_directed>(
          "degree_assortativity_coefficient_directed(g)",
          "Degree assortativity of a DiGraph: out-degree of the source against in-degree of the target; "
          "None for the other classes."),
      py::fn<&numeric_assortativity_coefficient_accel>("numeric_assortativity_coefficient_accel(g, attribute)",
                                                       "Numeric assortativity coefficient for a scalar node attribute."),
      py::fn<&attribute_assortativity_accel>("attribute_assortativity_accel(g, attribute)",
                                             "Return attribute assortativity coefficient."),
      py::fn<&attribute_assortativity_coefficient_accel>("attribute_assortativity_coefficient_accel(g, attribute)",
                                             "Attribute assortativity coefficient."),
  });
}

}  // namespace _vko::algorithms::assortativity
