// random_spanning_tree: one spanning tree of a Graph drawn with probability
// proportional to its weight (product or sum of its edges' weights).
//
// All randomness comes from Python's `random`: a new random.Random(seed), or
// the module's shared generator without a seed. The calls are fixed so that a
// seed gives the same tree draw for draw: one shuffle of the edge list, then
// one uniform(0.0, 1.0) per edge, all before the kernel runs.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "python/algorithms/spanning/spanning.hpp"
#include "python/algorithms/spanning/spanning_common.hpp"
#include "python/lib/registry.hpp"

namespace _vko::algorithms::spanning {

namespace {

namespace va = vko_algorithms;
using bridge::GraphRef;
using bridge::released;

// An edge of the shuffled list: a tuple of exactly two str.
struct StrPair {
  using type = va::NamePair;
  static py::Result<type> convert(PyObject* o) {
    if (!PyTuple_Check(o) || PyTuple_Size(o) != 2)
      return error_to_py(ErrorKind::type, "expected a tuple of two str in the shuffled edge list");
    VKO_TRY(std::string_view a, py::Str::convert(PyTuple_GetItem(o, 0)));
    VKO_TRY(std::string_view b, py::Str::convert(PyTuple_GetItem(o, 1)));
    return va::NamePair(std::string(a), std::string(b));
  }
};

// A KeyError naming `weight` unless every edge shows a value under it.
py::Status require_weight_everywhere(const GraphRef& g, std::string_view weight) {
  const vko_classes::Graph& store = *g.graph_store();
  for (const vko_classes::IndexPair& e : store.edges_ordered_indices()) {
    VKO_TRY(py::Owned value, g.edge_attr_value(store.node_name(e.first), store.node_name(e.second), weight));
    if (!value) return error_to_py(ErrorKind::key, std::string(weight));
  }
  return py::success;
}

struct ShuffledEdges {
  std::vector<va::NamePair> edges;
  std::vector<double> samples;
};

// The store's edges as (key, key) str tuples in reference order, shuffled
// once by `source`, read back, and one uniform(0.0, 1.0) sample per edge.
py::Result<ShuffledEdges> shuffled_spanning_edges_with_random(const vko_classes::Graph& store, PyObject* source) {
  const std::vector<vko_classes::IndexPair> order = store.edges_ordered_indices();
  VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(order.size()))));
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::string_view a = store.node_name(order[k].first), b = store.node_name(order[k].second);
    VKO_TRY(py::Owned ua, py::take(PyUnicode_FromStringAndSize(a.data(), static_cast<Py_ssize_t>(a.size()))));
    VKO_TRY(py::Owned ub, py::take(PyUnicode_FromStringAndSize(b.data(), static_cast<Py_ssize_t>(b.size()))));
    VKO_TRY(py::Owned pair, py::take(PyTuple_Pack(2, ua.get(), ub.get())));
    VKO_CHECK(py::check(PyList_SetItem(list.get(), static_cast<Py_ssize_t>(k), pair.release())));
  }
  VKO_TRY(py::Owned shuffled, py::take(PyObject_CallMethod(source, "shuffle", "(O)", list.get())));
  ShuffledEdges out;
  VKO_TRY(out.edges, py::SequenceOf<StrPair>::convert(list.get()));
  out.samples.reserve(out.edges.size());
  for (std::size_t k = 0; k < out.edges.size(); ++k) {
    VKO_TRY(py::Owned z, py::take(PyObject_CallMethod(source, "uniform", "(dd)", 0.0, 1.0)));
    VKO_TRY(double sample, py::Float::convert(z.get()));
    out.samples.push_back(sample);
  }
  return out;
}

}  // namespace

py::PyResult random_spanning_tree(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto weight, a.opt<py::Str>(1));
  VKO_TRY(bool multiplicative, a.get_or<py::Bool>(2, true));
  VKO_TRY(auto seed, a.opt<py::U64>(3));
  VKO_TRY(GraphRef g, synced_graph(obj.get()));
  VKO_CHECK(require_graph(g));
  const vko_classes::Graph& store = *g.graph_store();
  if (weight) VKO_CHECK(require_weight_everywhere(g, *weight));

  VKO_TRY(py::Owned module, py::take(PyImport_ImportModule("random")));
  py::Owned source = py::Owned::borrow(module.get());
  if (seed) {
    VKO_TRY(py::Owned cls, py::take(PyObject_GetAttrString(module.get(), "Random")));
    VKO_TRY(py::Owned s, py::take(PyLong_FromUnsignedLongLong(*seed)));
    VKO_TRY(source, py::take(PyObject_CallFunctionObjArgs(cls.get(), s.get(), nullptr)));
  }
  VKO_TRY(ShuffledEdges drawn, shuffled_spanning_edges_with_random(store, source.get()));

  va::RandomSpanningTreeResult r = released([&] {
    return va::random_spanning_tree_from_samples(store, weight, multiplicative, drawn.edges, drawn.samples);
  });
  if (!r.tree) {
    switch (r.error) {
      case va::RandomSpanningTreeError::division_by_zero:
        return bridge::division_by_zero();
      case va::RandomSpanningTreeError::missing_sample:
        return error_to_py(ErrorKind::algorithm_error, "missing random sample for spanning-tree draw");
      case va::RandomSpanningTreeError::assembly_failed:
        break;
    }
    return error_to_py(ErrorKind::algorithm_error, "failed to assemble a spanning tree");
  }
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const vko_classes::IndexPair& e : r.tree->edges_ordered_indices())
    pairs.emplace_back(r.tree->node_name(e.first), r.tree->node_name(e.second));
  return undirected_spanning_edges_to_pygraph(g, pairs);
}

}  // namespace _vko::algorithms::spanning
