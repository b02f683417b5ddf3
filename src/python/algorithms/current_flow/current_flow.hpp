// Bodies of the current flow family's module functions (registered in register.cpp).
#pragma once

#include "python/binding/binding.hpp"

namespace _vko::algorithms::current_flow {

// These entry points share one signature: the call's arguments come in as py::Args and a Python
// object or an error goes out as py::PyResult. That common shape lets the family's table pass
// their addresses to py::fn as template arguments.
py::PyResult current_flow_closeness_centrality_accel(py::Args& a);
py::PyResult current_flow_betweenness_centrality_accel(py::Args& a);
py::PyResult current_flow_pseudo_peripheral_node_accel(py::Args& a);
py::PyResult edge_current_flow_betweenness_centrality_accel(py::Args& a);
py::PyResult current_flow_betweenness_centrality_pz_ordered_accel(py::Args& a);
py::PyResult edge_current_flow_betweenness_centrality_pz_ordered_accel(py::Args& a);
py::PyResult communicability_betweenness_centrality_accel(py::Args& a);
py::PyResult subgraph_centrality_expdiag_accel(py::Args& a);
py::PyResult second_order_centrality_accel(py::Args& a);

}  // namespace _vko::algorithms::current_flow
