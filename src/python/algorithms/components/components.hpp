// Bodies of the components family's module functions (registered in register.cpp).
#pragma once

#include "python/binding/binding.hpp"

namespace _vko::algorithms::components {

// Declares the Python-callable bodies for graph component, biconnectivity and condensation
// queries. Each one takes the call's arguments through a mutable py::Args and hands back a
// py::PyResult, which carries either the Python result or an error. The shared signature is what
// lets the registration table pass every function to the same py::fn template by address. A new
// function therefore needs this exact shape, a declaration here and an entry in that table before
// Python can call it.
py::PyResult connected_components(py::Args& a);
py::PyResult number_connected_components(py::Args& a);
py::PyResult node_connected_component(py::Args& a);
py::PyResult is_connected(py::Args& a);
py::PyResult is_weakly_connected(py::Args& a);
py::PyResult weakly_connected_components(py::Args& a);
py::PyResult number_weakly_connected_components(py::Args& a);
py::PyResult attracting_components(py::Args& a);
py::PyResult is_attracting_component(py::Args& a);
py::PyResult number_attracting_components(py::Args& a);
py::PyResult is_biconnected(py::Args& a);
py::PyResult biconnected_components(py::Args& a);
py::PyResult biconnected_component_edges(py::Args& a);
py::PyResult articulation_points(py::Args& a);
py::PyResult bridges(py::Args& a);
py::PyResult local_bridges_accel(py::Args& a);
py::PyResult chain_decomposition(py::Args& a);
py::PyResult number_strongly_connected_components(py::Args& a);
py::PyResult kosaraju_strongly_connected_components(py::Args& a);
py::PyResult strongly_connected_components(py::Args& a);
py::PyResult is_strongly_connected(py::Args& a);
py::PyResult condensation(py::Args& a);
py::PyResult condensation_pz_ordered(py::Args& a);
py::PyResult is_aperiodic(py::Args& a);
py::PyResult flow_hierarchy_accel(py::Args& a);
py::PyResult is_semiconnected(py::Args& a);

}  // namespace _vko::algorithms::components
