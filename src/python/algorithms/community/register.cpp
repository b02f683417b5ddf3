// The registration table of the community family, in module order.
#include "python/algorithms/community/register.hpp"

#include "python/algorithms/community/community.hpp"

namespace _vko::algorithms::community {

py::Status register_community(PyObject* module) {
  // The bodies read their arguments by position, so the order in these texts must match the
  // indices used there. The order differs between functions: modularity reads resolution at 2 and
  // weight at 3, louvain_communities weight at 1 and resolution at 2. The defaults are repeated in
  // the bodies' get_or calls.
  return py::add_entries(module, {
      py::fn<&modularity>("modularity(g, communities, resolution=1.0, weight=\"weight\")",
                          "Modularity of a partition of the nodes into communities."),
      py::fn<&louvain_communities>(
          "louvain_communities(g, weight=\"weight\", resolution=1.0, threshold=1e-07, max_level=None, seed=None)",
          "Communities by multi-level modularity optimisation (Louvain)."),
      py::fn<&greedy_modularity_communities>("greedy_modularity_communities(g, resolution=1.0, weight=\"weight\")",
                                             "Communities by greedy agglomerative modularity maximisation."),
      py::fn<&label_propagation_communities>("label_propagation_communities(g)",
                                             "Communities by semi-synchronous label propagation."),
  });
}

}  // namespace _vko::algorithms::community
