/*
 * Binds the link-prediction bodies to their Python signatures and docstrings and adds them to the
 * given module in one call. The signature order matches the positions the bodies read: in
 * simrank_similarity_accel, importance_factor is argument 3 counted from 0, and the body reads it
 * with get_or(3, 0.9). The bodies state their own defaults, so a changed order or default has to
 * be changed in both places.
 */
#include "python/algorithms/link_prediction/register.hpp"

#include "python/algorithms/link_prediction/link_prediction.hpp"
#include "python/binding/binding.hpp"

namespace _vko::algorithms::link_prediction {

// Returns the status of add_entries unchanged, so a failure to add an entry reaches the caller.
py::Status register_link_prediction(PyObject* module) {
  // The two count functions list `ebunch` without a default because count_call fetches argument 1
  // as required. The scoring functions read a[1], where null stands for an absent ebunch and
  // selects the non-adjacent pairs.
  return py::add_entries(module, {
      py::fn<&jaccard_coefficient>("jaccard_coefficient(g, ebunch=None)",
                                   "Compute the Jaccard coefficient for all node pairs in ebunch.\n\n"
                                   "Matches `plexanth.jaccard_coefficient(G, ebunch)`."),
      py::fn<&adamic_adar_index>("adamic_adar_index(g, ebunch=None)",
                                 "Compute the Adamic-Adar index for all node pairs in ebunch.\n\n"
                                 "Matches `plexanth.adamic_adar_index(G, ebunch)`."),
      py::fn<&resource_allocation_index>("resource_allocation_index(g, ebunch=None)",
                                         "Compute the resource allocation index for all node pairs in ebunch.\n\n"
                                         "Matches `plexanth.resource_allocation_index(G, ebunch)`."),
      py::fn<&preferential_attachment>("preferential_attachment(g, ebunch=None)",
                                       "Compute the preferential attachment score for all node pairs in ebunch.\n\n"
                                       "Matches `plexanth.preferential_attachment(G, ebunch)`."),
      py::fn<&link_pred_jaccard_counts>(
          "link_pred_jaccard_counts(g, ebunch)",
          "For each pair (u, v) of ebunch, (u, v, common, union): the common neighbours of u and v other\n"
          "than u and v, and the size of the union of their neighbourhoods."),
      py::fn<&link_pred_common_neighbor_degrees>(
          "link_pred_common_neighbor_degrees(g, ebunch)",
          "For each pair (u, v) of ebunch, (u, v, degrees): the degrees of the common neighbours of u and v\n"
          "other than u and v, in the order of u's neighbours."),
      py::fn<&cn_soundarajan_hopcroft_accel>("cn_soundarajan_hopcroft_accel(g, ebunch=None, community=\"community\")",
                                             "CN Soundarajan-Hopcroft link prediction."),
      py::fn<&ra_index_soundarajan_hopcroft_accel>(
          "ra_index_soundarajan_hopcroft_accel(g, ebunch=None, community=\"community\")",
          "RA-index Soundarajan-Hopcroft link prediction."),
      py::fn<&simrank_similarity_accel>(
          "simrank_similarity_accel(g, source=None, target=None, importance_factor=0.9, max_iterations=100, "
          "tolerance=1e-4)",
          "SimRank similarity between all pairs."),
      py::fn<&graph_edit_distance_common_accel>("graph_edit_distance_common_accel(g1, g2, upper_bound=None)"),
  });
}

}  // namespace _vko::algorithms::link_prediction
