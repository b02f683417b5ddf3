// Closeness, harmonic, reaching, VoteRank, degree, group and dispersion
// centralities: the graph borrowed, the kernel run on its simple store with
// the lock released (degree: written straight from the store with it held),
// the answer keyed by the caller's node objects.
#include "algorithms/centrality/closeness.hpp"

#include <span>
#include <string>
#include <vector>

#include "python/algorithms/centrality/register_closeness.hpp"
#include "python/bridge/graph_ref.hpp"

namespace _vko::algorithms::centrality {

namespace {

namespace ka = vko_algorithms;
using bridge::extract_graph;
using bridge::GraphRef;
using bridge::NodeObjects;
using bridge::released;

// {node object: score} in node order.
py::PyResult score_dict(const GraphRef& g, std::span<const double> scores) {
  VKO_TRY(NodeObjects objs, g.node_objects());
  VKO_TRY(py::Owned d, py::take(PyDict_New()));
  for (std::size_t i = 0; i < scores.size(); ++i) {
    VKO_TRY(py::Owned v, py::take(PyFloat_FromDouble(scores[i])));
    VKO_CHECK(py::check(PyDict_SetItem(d.get(), objs.at(i), v.get())));
  }
  return d;
}

// {node object: degree(i) times (or over) the scale} for i < n, in node
// order; {node: 1.0} for one node. Written with the lock held.
template <class Score>
py::PyResult degree_dict(const GraphRef& g, std::size_t n, Score&& score) {
  VKO_TRY(py::Owned d, py::take(PyDict_New()));
  if (n == 0) return d;
  VKO_TRY(NodeObjects objs, g.node_objects());
  for (std::size_t i = 0; i < n; ++i) {
    VKO_TRY(py::Owned v, py::take(PyFloat_FromDouble(n == 1 ? 1.0 : score(i))));
    VKO_CHECK(py::check(PyDict_SetItem(d.get(), objs.at(i), v.get())));
  }
  return d;
}

py::Result<ka::BitParArm> parse_arm(std::string_view text) {
  if (auto arm = ka::parse_bitpar_arm(text)) return *arm;
  return py::Error::value_error(ka::bitpar_arm_error_message(text));
}

// ---- closeness and harmonic ----

py::PyResult closeness_centrality(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (g.edge_count() == 0) return score_dict(g, std::vector<double>(g.node_count(), 0.0));
  if (g.is_directed()) {
    VKO_TRY(auto store, g.directed_rows());
    return score_dict(g, released([&] { return ka::closeness_centrality_directed(*store); }).scores);
  }
  VKO_TRY(auto store, g.undirected());
  return score_dict(g, released([&] {
                      return ka::closeness_centrality_generic_arm(*store, ka::BitParArm::Auto);
                    }).scores);
}

// Node keys in the iteration order of a Python set of the node objects.
py::Result<std::vector<std::string>> set_order_keys(const GraphRef& g) {
  VKO_TRY(NodeObjects objs, g.node_objects());
  VKO_TRY(py::Owned set, py::take(PySet_New(objs.tuple.get())));
  VKO_TRY(py::Owned it, py::take(PyObject_GetIter(set.get())));
  return bridge::collect_node_keys(it.get());
}

py::PyResult harmonic_centrality(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(auto sources, set_order_keys(g));
  if (g.is_directed()) {
    VKO_TRY(auto store, g.directed_rows());
    return score_dict(g, released([&] {
                        return ka::harmonic_centrality_directed_source_ordered(*store, sources);
                      }).scores);
  }
  VKO_TRY(auto store, g.undirected());
  return score_dict(
      g, released([&] { return ka::harmonic_centrality_source_ordered(*store, sources); }).scores);
}

template <ka::NodeScores (*Kernel)(const vko_classes::Graph&, ka::BitParArm)>
py::PyResult arm_count(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto arm_text, a.get<py::Str>(1));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (g.is_directed()) return bridge::directed_not_implemented();
  VKO_TRY(auto store, g.undirected());
  VKO_TRY(auto arm, parse_arm(arm_text));
  const std::size_t rows = released([&] { return Kernel(*store, arm).scores.size(); });
  return py::take(PyLong_FromSize_t(rows));
}

// ---- degree ----

py::PyResult degree_centrality(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (const vko_classes::Graph* store = g.graph_store()) {
    const std::size_t n = store->node_count();
    const auto& rows = store->adjacency();
    const auto& loops = store->self_loop_flags();
    const double s = n > 1 ? 1.0 / static_cast<double>(n - 1) : 0.0;
    return degree_dict(g, n, [&](std::size_t i) {
      return static_cast<double>(rows.row_size(i) + (loops[i] != 0 ? 1 : 0)) * s;
    });
  }
  if (const vko_classes::digraph::DiGraph* store = g.digraph_store()) {
    const std::size_t n = store->node_count();
    const auto& succ = store->succ_rows();
    const auto& pred = store->pred_rows();
    const double s = n > 1 ? 1.0 / static_cast<double>(n - 1) : 0.0;
    return degree_dict(g, n, [&](std::size_t i) {
      return static_cast<double>(succ.row_size(i) + pred.row_size(i)) * s;
    });
  }
  if (g.is_directed()) {
    VKO_TRY(auto store, g.directed_rows());
    return score_dict(g, released([&] { return ka::degree_centrality_directed(*store); }));
  }
  VKO_TRY(auto store, g.undirected());
  return score_dict(g, released([&] { return ka::degree_centrality(*store); }));
}

// The directed simple store, or PlexanthNotImplemented `text` for the
// undirected classes.
py::Result<bridge::DirectedRows> directed_only(GraphRef& g, const char* text) {
  if (!g.is_directed()) return PlexanthNotImplemented::new_err(text);
  return g.directed_rows();
}

template <bool kOut>
py::PyResult in_out_degree_centrality(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(auto store, directed_only(g, kOut ? "out_degree_centrality is not defined for undirected graphs."
                                            : "in_degree_centrality is not defined for undirected graphs."));
  const std::size_t n = store->node_count();
  const auto& rows = kOut ? store->succ_rows() : store->pred_rows();
  return degree_dict(g, n, [&](std::size_t i) {
    return static_cast<double>(rows.row_size(i)) / static_cast<double>(n - 1);
  });
}

py::PyResult in_degree_centrality_kernel_ab(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(auto store, directed_only(g, "in_degree_centrality is not defined for undirected graphs."));
  return score_dict(g, released([&] { return ka::in_degree_centrality(*store); }));
}

py::PyResult degree_centrality_directed_kernel_ab(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(auto store, directed_only(g, "degree_centrality_directed_kernel_ab requires a directed graph."));
  return score_dict(g, released([&] { return ka::degree_centrality_directed(*store); }));
}

}  // namespace

py::Status register_closeness(PyObject* module) {
  return py::add_entries(module, {
      py::fn<&closeness_centrality>("closeness_centrality(g)",
                                    "Return the closeness centrality for all nodes."),
      py::fn<&harmonic_centrality>("harmonic_centrality(g)",
                                   "Return the harmonic centrality for all nodes."),
      py::fn<&arm_count<&ka::closeness_centrality_generic_arm>>("_closeness_centrality_arm(g, arm)", ""),
      py::fn<&arm_count<&ka::harmonic_centrality_generic_arm>>("_harmonic_centrality_arm(g, arm)", ""),
      py::fn<&degree_centrality>("degree_centrality(g)", "Return the degree centrality for all nodes."),
      py::fn<&in_out_degree_centrality<false>>("in_degree_centrality(g)",
                                               "Return the in-degree centrality for all nodes."),
      py::fn<&in_out_degree_centrality<true>>("out_degree_centrality(g)",
                                              "Return the out-degree centrality for all nodes."),
      py::fn<&in_degree_centrality_kernel_ab>("in_degree_centrality_kernel_ab(g)",
                                              "Return the in-degree centrality through the core kernel."),
      py::fn<&degree_centrality_directed_kernel_ab>(
          "degree_centrality_directed_kernel_ab(g)",
          "Return the directed degree centrality through the core kernel."),
  });
}

}  // namespace _vko::algorithms::centrality
