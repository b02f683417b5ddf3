// The algorithm families, one registration table each, called in module order.
#include "python/algorithms/assortativity/register.hpp"
#include "python/algorithms/basic/register.hpp"
#include "python/algorithms/centrality/register.hpp"
#include "python/algorithms/chordal/register.hpp"
#include "python/algorithms/cliques/register.hpp"
#include "python/algorithms/clustering/register.hpp"
#include "python/algorithms/colouring/register.hpp"
#include "python/algorithms/community/register.hpp"
#include "python/algorithms/components/register.hpp"
#include "python/algorithms/connectivity/register.hpp"
#include "python/algorithms/cores/register.hpp"
#include "python/algorithms/current_flow/register.hpp"
#include "python/algorithms/cuts/register.hpp"
#include "python/algorithms/cycles/register.hpp"
#include "python/algorithms/dag/register.hpp"
#include "python/algorithms/distance/register.hpp"
#include "python/algorithms/euler/register.hpp"
#include "python/algorithms/flow/register.hpp"
#include "python/algorithms/isomorphism/register.hpp"
#include "python/algorithms/link_analysis/register.hpp"
#include "python/algorithms/link_prediction/register.hpp"
#include "python/algorithms/matching/register.hpp"
#include "python/algorithms/min_cost_flow/register.hpp"
#include "python/algorithms/operators/register.hpp"
#include "python/algorithms/planarity/register.hpp"
#include "python/algorithms/shortest_paths/register.hpp"
#include "python/algorithms/spanning/register.hpp"
#include "python/algorithms/spectral/register.hpp"
#include "python/algorithms/traversal/register.hpp"
#include "python/algorithms/trees/register.hpp"
#include "python/algorithms/triads/register.hpp"
#include "python/algorithms/unweighted/register.hpp"
#include "python/binding/binding.hpp"
#include "python/lib/registry.hpp"

namespace _vko::algorithms {

// Fills one Python module by handing the same module object to each family's register function in
// turn, stopping at the first one that fails. The sequence of calls is the module order, while the
// includes above are alphabetical and say nothing about it. No state is kept here: what passes
// between the steps is the module itself and the status each call returns.
py::Status register_all(PyObject* module) {
    // VKO_CHECK returns a failed status to the caller at once, so the families below it are not
    // registered. Nothing here removes what earlier calls have already added, so a module whose
    // registration failed may be partly filled.
    VKO_CHECK(basic::register_basic(module));
    VKO_CHECK(traversal::register_traversal(module));
    VKO_CHECK(components::register_components(module));
    VKO_CHECK(dag::register_dag(module));
    VKO_CHECK(unweighted::register_unweighted(module));
    VKO_CHECK(shortest_paths::register_shortest_paths(module));
    VKO_CHECK(distance::register_distance(module));
    VKO_CHECK(centrality::register_centrality(module));
    VKO_CHECK(spectral::register_spectral(module));
    VKO_CHECK(link_analysis::register_link_analysis(module));
    VKO_CHECK(link_prediction::register_link_prediction(module));
    VKO_CHECK(flow::register_flow(module));
    VKO_CHECK(min_cost_flow::register_min_cost_flow(module));
    VKO_CHECK(current_flow::register_current_flow(module));
    VKO_CHECK(spanning::register_spanning(module));
    VKO_CHECK(trees::register_trees(module));
    VKO_CHECK(matching::register_matching(module));
    VKO_CHECK(cliques::register_cliques(module));
    VKO_CHECK(colouring::register_colouring(module));
    VKO_CHECK(cuts::register_cuts(module));
    VKO_CHECK(connectivity::register_connectivity(module));
    VKO_CHECK(clustering::register_clustering(module));
    VKO_CHECK(cores::register_cores(module));
    VKO_CHECK(triads::register_triads(module));
    VKO_CHECK(assortativity::register_assortativity(module));
    // Planarity is the 26th of 32 calls: if it fails, the 25 families before it have already run,
    // and the six from cycles to isomorphism are never reached.
    VKO_CHECK(planarity::register_planarity(module));
    VKO_CHECK(cycles::register_cycles(module));
    VKO_CHECK(operators::register_operators(module));
    VKO_CHECK(euler::register_euler(module));
    VKO_CHECK(chordal::register_chordal(module));
    VKO_CHECK(community::register_community(module));
    // The last family's status is returned directly and so becomes the result of the whole
    // registration. A new family needs its include and a checked call above this line, since a
    // statement after the return would never run.
    return isomorphism::register_isomorphism(module);
}

}  // namespace _vko::algorithms
