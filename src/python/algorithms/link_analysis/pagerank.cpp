// PageRank: the classic form only (no personalization, start vector or
// dangling distribution). Simple graphs run on their own rows; a multigraph
// on the rows of its endpoint pairs, each weighted by the sum of its parallel
// edges' weights.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "algorithms/rows/projections.hpp"
#include "algorithms/link_analysis/link_analysis.hpp"
#include "python/algorithms/link_analysis/link_analysis.hpp"
#include "python/bridge/graph_ref.hpp"

namespace _vko::algorithms::link_analysis {

namespace {

namespace ka = vko_algorithms;
using bridge::extract_graph;
using bridge::GraphRef;
using bridge::NodeObjects;
using bridge::released;

// The weighted form over a simple store's own weights.
template <class Store>
ka::PageRankOutcome weighted_run(const Store& store, std::string_view weight,
                                 const std::vector<vko_classes::NodeIndex>& order, const ka::PageRankParams& params) {
  // The lambda lets the store type choose the factory while rows stays const; in a template the
  // branch not taken is not instantiated, so a store needs to fit only its own factory. The
  // callers run this inside released(), so it must not touch Python objects.
  const ka::WeightedRows rows = [&] {
    if constexpr (std::is_same_v<Store, vko_classes::Graph>)
      return ka::WeightedRows::undirected(store, weight, ka::WeightRule::general);
    else
      return ka::WeightedRows::directed(store, weight, ka::WeightRule::general);
  }();
  return ka::pagerank_weighted(rows.view(), order, params);
}

// The weighted form over a multigraph's pair sums, or PlexanthError with the
// simple store's refusal of a pair.
py::Result<ka::PageRankOutcome> pair_sum_run(ka::Built<ka::PairSumRows> built,
                                             const std::vector<vko_classes::NodeIndex>& order,
                                             const ka::PageRankParams& params) {
  // The refusal is turned into an exception here, with the lock held, which is why building the
  // rows and running the kernel are two separate releases. built is taken by value, so the rows
  // live until the kernel returns.
  if (!built.ok()) return error_to_py(ErrorKind::general, built.error());
  const ka::PairSumRows& rows = built.value();
  return released([&] { return ka::pagerank_weighted(rows.view(), order, params); });
}

py::Result<ka::PageRankOutcome> run(GraphRef& g, std::optional<std::string_view> weight,
                                    const ka::PageRankParams& params) {
  // A multigraph needs current attributes even without a weight, because its cases below always go
  // through pair sums. An unweighted simple graph reads only its rows and skips the check.
  if (weight || g.is_multigraph()) VKO_CHECK(g.edge_attrs_current());
  VKO_TRY(auto order, g.canonical_order());
  switch (g.kind()) {
    case GraphClassKind::Graph: {
      if (weight) {
        const vko_classes::Graph* store = g.graph_store();
        return released([&] { return weighted_run(*store, *weight, *order, params); });
      }
      // No weight was named, so the rows alone are enough. The same view is passed twice because
      // each neighbour is both a successor and a predecessor.
      VKO_TRY(auto rows, g.undirected_rows());
      return released([&]() -> ka::PageRankOutcome {
        return ka::pagerank_unweighted_indexed(rows->view(), rows->view(), *order, params);
      });
    }
    case GraphClassKind::DiGraph: {
      VKO_TRY(bridge::DirectedRows d, g.directed_rows());
      if (weight) return released([&] { return weighted_run(*d, *weight, *order, params); });
      auto csr = released([&] { return d->csr(); });
      if (!csr) return bridge::store_refused(csr.error());
      const auto& rows = *csr;
      return released([&]() -> ka::PageRankOutcome {
        return ka::pagerank_unweighted_indexed(ka::successor_view(rows),
                                               ka::RowView{rows.pred_offsets, rows.pred_sources}, *order, params);
      });
    }
    case GraphClassKind::MultiGraph: {
      const vko_classes::MultiGraph* m = g.multigraph_store();
      // Two parallel edges of weight 2 and 3 reach the kernel as one pair of weight 5. The refusal
      // of a pair, if there is one, travels inside the result and is raised by pair_sum_run.
      return pair_sum_run(released([&] { return ka::multigraph_pair_sum_rows(*m, weight); }), *order, params);
    }
    case GraphClassKind::MultiDiGraph: {
      // The collapsed rows are kept for later calls on the unchanged graph;
      // the refusal is asked each time, of the policy as it is now.
      const vko_classes::digraph::MultiDiGraph* m = g.multidigraph_store();
      const std::optional<GraphMutationStamp> stamp = g.mutation_stamp();
      ka::MultiDiGraphState state{.edges_dirty = true};  // no stamp: rows of the call's own
      if (stamp) state = {stamp->instance_id, stamp->nodes_seq, stamp->edges_seq, g.edges_dirty()};
      std::shared_ptr<const ka::PairSumRows> rows;
      // The lambda hands back only the refusal and stores the rows through the captured pointer.
      // That shared pointer keeps them alive for the second release, where the kernel reads them.
      const std::optional<std::string> refused = released([&] {
        rows = ka::multidigraph_pair_rows_for_graph(*m, state, weight);
        return ka::directed_pair_refusal(m->runtime_policy(), *rows);
      });
      if (refused) return error_to_py(ErrorKind::general, *refused);
      return released([&] { return ka::pagerank_weighted(rows->view(), *order, params); });
    }
  }
  // Each case above returns, so this is reached only for a kind outside the four.
  return error_to_py(ErrorKind::general, "pagerank: unknown graph class");
}

}  // namespace

// Control runs from argument checks to the borrow, then through run(), which picks the rows by
// graph class, and last to the dict of scores. Unsupported options and a negative max_iter are
// refused before the graph is borrowed.
py::PyResult pagerank(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(double alpha, a.get_or<py::Float>(1, 0.85));
  const bool personalization = a.has(2);
  VKO_TRY(std::int64_t max_iter, a.get_or<py::Int>(3, 100));
  VKO_TRY(double tol, a.get_or<py::Float>(4, 1.0e-6));
  const bool nstart = a.has(5);
  // Three cases: an absent argument keeps "weight", an explicit None clears it and selects the
  // unweighted form, and a string names another attribute.
  std::optional<std::string_view> weight = "weight";
  if (a.has(6)) {
    if (a[6].is_none()) {
      weight.reset();
    } else {
      VKO_TRY(weight, a.get<py::Str>(6));
    }
  }
  const bool dangling = a.has(7);
  if (dangling || personalization || nstart)
    return error_to_py(ErrorKind::not_implemented, 
        "quorbel_plexanth pagerank does not yet support personalization, nstart, or dangling");
  // Must come before the cast to an unsigned count below: -1 would turn into 18446744073709551615
  // iterations. The error is the same one a run that fails to converge gives.
  if (max_iter < 0) return error_to_py(ErrorKind::not_converged, max_iter);
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_LOG(py::log::Level::Info, "_vko::algorithms", "pagerank: nodes=" + std::to_string(g.node_count()));
  const ka::PageRankParams params{static_cast<std::uint64_t>(max_iter), alpha, tol};
  VKO_TRY(ka::PageRankOutcome outcome, run(g, weight, params));
  // The outcome holds either this marker or a finished run, so it is tested before std::get, which
  // throws on the wrong alternative.
  if (std::holds_alternative<ka::NegativeWeight>(outcome))
    return error_to_py(ErrorKind::not_implemented, "quorbel_plexanth pagerank fast-path requires non-negative edge weights");
  const auto& scores = std::get<ka::PageRankRun>(outcome);
  // Scores that did not settle within max_iter are dropped, never returned as an approximate
  // answer.
  if (!scores.converged) return error_to_py(ErrorKind::not_converged, max_iter);
  VKO_TRY(NodeObjects objs, g.node_objects());
  return bridge::index_score_dict(objs, scores.scores);
}

}  // namespace _vko::algorithms::link_analysis
