// Katz and eigenvector centrality: borrow the graph, renumber its rows into
// canonical key order, iterate with the lock released, answer a dict keyed by
// the caller's node objects in node order.
//
// Multigraphs are measured on their simple projections (parallel edges count
// once); the directed classes on their successor rows, so a node collects
// from its predecessors.
#include <cstdint>
#include <optional>
#include <string_view>

#include "algorithms/centrality/power_iteration.hpp"
#include "python/algorithms/spectral/spectral.hpp"
#include "python/bridge/graph_ref.hpp"

namespace _vko::algorithms::spectral {

namespace {

namespace ka = vko_algorithms;
using bridge::extract_graph;
using bridge::GraphRef;
using bridge::NodeObjects;
using bridge::released;

// The graph's rows in its own direction, renumbered into canonical order
// (ascending within each row when `sorted`), then `kernel(rows)` run on
// them, all with the lock released.
template <class Kernel>
py::Result<ka::PowerIterationRun> run_on_canonical_rows(GraphRef& g, bool sorted, Kernel kernel) {
  VKO_TRY(auto order, g.canonical_order());
  if (g.is_directed()) {
    VKO_TRY(bridge::DirectedRows d, g.directed_rows());
    auto csr = released([&] { return d->csr(); });
    if (!csr) return bridge::store_refused(csr.error());
    return released([&] { return kernel(ka::canonical_rows(ka::successor_view(*csr), *order, sorted)); });
  }
  VKO_TRY(auto rows, g.undirected_rows());
  return released([&] { return kernel(ka::canonical_rows(rows->view(), *order, sorted)); });
}

py::PyResult scores_dict(const GraphRef& g, const ka::PowerIterationRun& run) {
  VKO_TRY(NodeObjects objs, g.node_objects());
  return bridge::index_score_dict(objs, run.scores);
}

}  // namespace

py::PyResult katz_centrality(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(auto run, run_on_canonical_rows(g, true, [](const ka::CanonicalRows& rows) {
            return ka::katz_power_iteration(rows);
          }));
  if (!run.converged) return error_to_py(ErrorKind::not_converged, ka::kKatzMaxIter);
  return scores_dict(g, run);
}

py::PyResult eigenvector_centrality(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(std::uint64_t max_iter, a.get_or<py::U64>(1, 100));
  VKO_TRY(double tol, a.get_or<py::Float>(2, 1.0e-6));
  VKO_TRY(auto nstart, a.opt<py::Object>(3));
  VKO_TRY(auto weight, a.opt<py::Str>(4));
  if ((nstart && nstart->get() != Py_None) || weight)
    return error_to_py(ErrorKind::not_implemented, 
        "quorbel_plexanth currently only supports nstart=None and weight=None for eigenvector_centrality");
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(auto run, run_on_canonical_rows(g, false, [&](const ka::CanonicalRows& rows) {
            return ka::eigenvector_power_iteration(rows, max_iter, tol);
          }));
  if (!run.converged) return error_to_py(ErrorKind::not_converged, max_iter);
  return scores_dict(g, run);
}

}  // namespace _vko::algorithms::spectral
