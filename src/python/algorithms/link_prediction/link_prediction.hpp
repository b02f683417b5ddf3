// Bodies of the link-prediction family's module functions (registered in register.cpp).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "algorithms/link_prediction/link_prediction.hpp"
#include "python/binding/binding.hpp"
#include "python/bridge/graph_ref.hpp"

namespace _vko::algorithms::link_prediction {

py::PyResult jaccard_coefficient(py::Args& a);
py::PyResult adamic_adar_index(py::Args& a);
py::PyResult resource_allocation_index(py::Args& a);
py::PyResult preferential_attachment(py::Args& a);
py::PyResult link_pred_jaccard_counts(py::Args& a);
py::PyResult link_pred_common_neighbor_degrees(py::Args& a);
py::PyResult cn_soundarajan_hopcroft_accel(py::Args& a);
py::PyResult ra_index_soundarajan_hopcroft_accel(py::Args& a);
py::PyResult simrank_similarity_accel(py::Args& a);
py::PyResult graph_edit_distance_common_accel(py::Args& a);

// NodeNotFound "Node {key} not in G." for the first key of `keys` (u before
// v, pair by pair) that names no node of the graph; else the pairs resolved
// to node indices.
py::Result<std::vector<vko_algorithms::LinkPredictionPair>> validate_link_prediction_pairs(
    const bridge::GraphRef& g, const std::vector<std::pair<std::string, std::string>>& keys);

}  // namespace _vko::algorithms::link_prediction
