#include "python/algorithms/assortativity/register.hpp"
#include "python/algorithms/basic/register.hpp"
#include "python/algorithms/centrality/register_betweenness.hpp"
#include "python/algorithms/centrality/register_closeness.hpp"
#include "python/algorithms/centrality/register_edge_betweenness.hpp"
#include "python/algorithms/cliques/register.hpp"
#include "python/algorithms/clustering/register.hpp"
#include "python/algorithms/community/register.hpp"
#include "python/algorithms/components/register.hpp"
#include "python/algorithms/cores/register.hpp"
#include "python/algorithms/cycles/register_isomorphism.hpp"
#include "python/algorithms/connectivity/register.hpp"
#include "python/algorithms/current_flow/register.hpp"
#include "python/algorithms/cycles/register_planarity.hpp"
#include "python/algorithms/cycles/register_cycle_finding.hpp"
#include "python/algorithms/cycles/register_euler_chordal.hpp"
#include "python/algorithms/cuts/register.hpp"
#include "python/algorithms/dag/register.hpp"
#include "python/algorithms/distance/register.hpp"
#include "python/algorithms/flow/register.hpp"
#include "python/algorithms/graphml_string/register.hpp"
#include "python/algorithms/link_analysis/register.hpp"
#include "python/algorithms/link_prediction/register.hpp"
#include "python/algorithms/matching/register.hpp"
#include "python/algorithms/matching/register_colouring.hpp"
#include "python/algorithms/min_cost_flow/register.hpp"
#include "python/algorithms/operators/register.hpp"
#include "python/algorithms/operators/register_transforms.hpp"
#include "python/algorithms/shortest_paths/register.hpp"
#include "python/algorithms/spanning/register.hpp"
#include "python/algorithms/spectral/register.hpp"
#include "python/algorithms/traversal/register.hpp"
#include "python/algorithms/trees/register.hpp"
#include "python/algorithms/triads/register.hpp"
#include "python/algorithms/unweighted/register.hpp"
#include "python/binding/binding.hpp"
#include "python/bridge/register.hpp"
#include "python/generators/classic.hpp"
#include "python/lib/registry.hpp"

namespace _vko::algorithms {

py::Status register_all(PyObject* module) {
    VKO_CHECK(basic::register_basic(module));
    VKO_CHECK(traversal::register_traversal(module));
    VKO_CHECK(components::register_components(module));
    VKO_CHECK(dag::register_dag(module));
    VKO_CHECK(unweighted::register_unweighted(module));
    VKO_CHECK(shortest_paths::register_shortest_paths(module));
    VKO_CHECK(distance::register_distance(module));
    VKO_CHECK(centrality::register_betweenness(module));
    VKO_CHECK(centrality::register_edge_betweenness(module));
    VKO_CHECK(centrality::register_closeness(module));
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
    VKO_CHECK(matching::register_colouring(module));
    VKO_CHECK(cuts::register_cuts(module));
    VKO_CHECK(connectivity::register_connectivity(module));
    VKO_CHECK(connectivity::register_disjoint_paths(module));
    VKO_CHECK(connectivity::register_stoer_wagner(module));
    VKO_CHECK(clustering::register_clustering(module));
    VKO_CHECK(cores::register_cores(module));
    VKO_CHECK(triads::register_triads(module));
    VKO_CHECK(assortativity::register_assortativity(module));
    VKO_CHECK(cycles::register_cycles_planarity(module));
    VKO_CHECK(cycles::register_cycles_cycle_finding(module));
    VKO_CHECK(operators::register_operators(module));
    VKO_CHECK(operators::register_transforms(module));
    VKO_CHECK(cycles::register_cycles_euler_chordal(module));
    VKO_CHECK(community::register_community(module));
    VKO_CHECK(cycles::register_cycles_isomorphism(module));
    VKO_CHECK(bridge::register_weight_probes(module));
    VKO_CHECK(bridge::register_exporters(module));
    VKO_CHECK(generators::register_classic(module));
    VKO_CHECK(graphml_string::register_graphml_string(module));
    return py::add_entries(module, {
        // py::fn<&shortest_path>("shortest_path(g, source=None, target=None, weight=None, method=\"dijkstra\")", "..."),
    });
}

}  // namespace _vko::algorithms
