/*
 * Publishes the link-analysis bodies in a Python module through one table that pairs each with its
 * signature and help text, and returns the status of adding them.
 */
#include "python/algorithms/link_analysis/register.hpp"

#include "python/algorithms/link_analysis/link_analysis.hpp"
#include "python/binding/binding.hpp"

namespace _vko::algorithms::link_analysis {

// The defaults written here are repeated in the bodies and must change together with them:
// pagerank falls back to 0.85, 100, 1.0e-6 and "weight" in its own code, and hits refuses values
// that differ from its constants.
py::Status register_link_analysis(PyObject* module) {
  return py::add_entries(module, {
      py::fn<&pagerank>("pagerank(g, alpha=0.85, personalization=None, max_iter=100, tol=1.0e-6, nstart=None, "
                        "weight=\"weight\", dangling=None)",
                        "Compute the PageRank of each node.\n"
                        "\n"
                        "Parameters\n"
                        "----------\n"
                        "G : Graph or DiGraph\n"
                        "    The input graph. Undirected graphs are treated as directed\n"
                        "    with edges in both directions.\n"
                        "\n"
                        "Returns\n"
                        "-------\n"
                        "pagerank : dict\n"
                        "    Dictionary of nodes with PageRank as value."),
      py::fn<&hits>("hits(g, max_iter=100, tol=1.0e-8, nstart=None, normalized=True)",
                    "Return HITS hubs and authorities scores."),
      py::fn<&google_matrix_accel>("google_matrix_accel(g, alpha=0.85, weight=\"weight\")", "Google PageRank matrix."),
  });
}

}  // namespace _vko::algorithms::link_analysis
