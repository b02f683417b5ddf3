// Bodies of the centrality family's module functions (registered in register.cpp).
#pragma once

#include "python/binding/binding.hpp"

namespace _vko::algorithms::centrality {

// betweenness.cpp
py::PyResult betweenness_centrality(py::Args& a);
// Argument 1 is a required sequence of source nodes, whereas betweenness_centrality refuses a k.
// Here normalized defaults to true and endpoints to false.
py::PyResult betweenness_centrality_sampled_accel(py::Args& a);
// Takes the graph, sources, targets and normalized, which defaults to false, unlike in the two
// functions above. There is no endpoints argument.
py::PyResult betweenness_centrality_subset_accel(py::Args& a);
// The weight name is required and comes before normalized, so a call written for the unweighted
// form cannot be reused with its fourth argument in place: that position would be read as the
// weight.
py::PyResult betweenness_centrality_subset_weighted_accel(py::Args& a);
// edge_betweenness.cpp
py::PyResult edge_betweenness_centrality(py::Args& a);
py::PyResult edge_betweenness_centrality_weighted(py::Args& a);
py::PyResult edge_betweenness_centrality_subset_accel(py::Args& a);
py::PyResult edge_betweenness_centrality_subset_weighted_accel(py::Args& a);
py::PyResult percolation_centrality_weighted(py::Args& a);
py::PyResult group_betweenness_centrality_accel(py::Args& a);
py::PyResult load_centrality(py::Args& a);
py::PyResult load_centrality_weighted(py::Args& a);
// closeness.cpp
py::PyResult closeness_centrality(py::Args& a);
py::PyResult harmonic_centrality(py::Args& a);
py::PyResult _closeness_centrality_arm(py::Args& a);
py::PyResult _harmonic_centrality_arm(py::Args& a);
py::PyResult degree_centrality(py::Args& a);
py::PyResult in_degree_centrality(py::Args& a);
py::PyResult out_degree_centrality(py::Args& a);
py::PyResult in_degree_centrality_kernel_ab(py::Args& a);
py::PyResult degree_centrality_directed_kernel_ab(py::Args& a);
py::PyResult local_reaching_centrality(py::Args& a);
py::PyResult global_reaching_centrality(py::Args& a);
py::PyResult voterank(py::Args& a);
py::PyResult group_degree_centrality(py::Args& a);
py::PyResult group_in_degree_centrality(py::Args& a);
py::PyResult group_out_degree_centrality(py::Args& a);
py::PyResult group_closeness_centrality_accel(py::Args& a);
py::PyResult dispersion_full_accel(py::Args& a);
py::PyResult dispersion_node_accel(py::Args& a);

}  // namespace _vko::algorithms::centrality
