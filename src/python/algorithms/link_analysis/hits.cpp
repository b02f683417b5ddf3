// HITS with the reference defaults only: hubs and authorities over the
// graph's simple rows (a multigraph's parallel edges count once).
#include <cmath>
#include <cstdint>

#include "algorithms/link_analysis/link_analysis.hpp"
#include "python/algorithms/link_analysis/link_analysis.hpp"
#include "python/bridge/graph_ref.hpp"

namespace _vko::algorithms::link_analysis {

namespace ka = vko_algorithms;
using bridge::extract_graph;
using bridge::GraphRef;
using bridge::NodeObjects;
using bridge::released;

py::PyResult hits(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(std::uint64_t max_iter, a.get_or<py::U64>(1, ka::kHitsMaxIter));
  VKO_TRY(double tol, a.get_or<py::Float>(2, ka::kHitsTol));
  const bool nstart = a.has(3);
  VKO_TRY(bool normalized, a.get_or<py::Bool>(4, true));
  constexpr double kEpsilon = 2.220446049250313e-16;
  // The options are read only to be compared with the defaults, and a refusal comes before the
  // graph is borrowed. max_iter must match exactly, while tol may differ by up to kEpsilon.
  if (max_iter != ka::kHitsMaxIter || nstart || !normalized || std::fabs(tol - ka::kHitsTol) > kEpsilon)
    return error_to_py(ErrorKind::not_implemented, "quorbel_plexanth currently only supports default parameters for hits");
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(auto order, g.canonical_order());
  ka::HitsRun run;
  if (g.is_directed()) {
    VKO_TRY(bridge::DirectedRows d, g.directed_rows());
    auto csr = released([&] { return d->csr(); });
    if (!csr) return bridge::store_refused(csr.error());
    // rows refers into csr, so csr has to outlive the kernel run below, which reads its offsets
    // and sources with the lock released.
    const auto& rows = *csr;
    run = released([&] {
      return ka::hits_indexed(ka::successor_view(rows), ka::RowView{rows.pred_offsets, rows.pred_sources}, *order);
    });
  } else {
    VKO_TRY(auto rows, g.undirected_rows());
    // In an undirected graph a node's neighbours are both its successors and its predecessors, so
    // one view fills both parameters; the directed branch needs two separate ones.
    run = released([&] { return ka::hits_indexed(rows->view(), rows->view(), *order); });
  }
  VKO_TRY(NodeObjects objs, g.node_objects());
  VKO_TRY(py::Owned hubs, bridge::index_score_dict(objs, run.hubs));
  VKO_TRY(py::Owned authorities, bridge::index_score_dict(objs, run.authorities));
  // PyTuple_Pack takes references of its own, so both Owned dicts may let go on return. Hubs come
  // first.
  return py::take(PyTuple_Pack(2, hubs.get(), authorities.get()));
}

}  // namespace _vko::algorithms::link_analysis
