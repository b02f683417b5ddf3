// The link predictors: one preamble (attribute sync, borrow, class refusals,
// pairs read and checked), the kernel with the lock released (the two count
// functions keep it), and one writer of the (u, v, value) tuples from node
// indices.
#include <span>

#include "algorithms/rows/kernel_helpers.hpp"
#include "algorithms/common/table_size.hpp"
#include "python/algorithms/link_prediction/link_prediction.hpp"

namespace _vko::algorithms::link_prediction {

namespace {

namespace ka = vko_algorithms;
using bridge::extract_graph;
using bridge::GraphRef;
using bridge::NodeObjects;
using bridge::released;
using Pairs = std::vector<ka::LinkPredictionPair>;

// What one listed pair costs at least: its index pairs and score here, and
// the result's tuple, float and list slot.
constexpr std::size_t kBytesPerPair = 128;

// One predictor call after its preamble.
struct PredictorCall {
  GraphRef g;
  const vko_classes::Graph* store;
  Pairs pairs;
  bool distinct;  // every pair of non-adjacent nodes once (no ebunch given)
};

// Pushes pending attribute edits, borrows `obj`, refuses every class but
// Graph (multigraphs first), then reads the pairs: `ebunch` (null: absent,
// every pair of distinct non-adjacent nodes; None: refused as not iterable)
// and checks them.
py::Result<PredictorCall> predictor_call(PyObject* obj, PyObject* ebunch) {
  VKO_CHECK(bridge::sync_accel_attrs_if_available(obj));
  VKO_TRY(GraphRef g, extract_graph(obj));
  if (g.is_multigraph()) return bridge::multigraph_not_implemented();
  if (g.is_directed()) return bridge::directed_not_implemented();
  if (ebunch == Py_None) {  // the count functions' required ebunch: not iterable
    VKO_TRY(py::Owned it, py::take(PyObject_GetIter(ebunch)));
  }
  const vko_classes::Graph* store = g.graph_store();
  Pairs pairs;
  if (!ebunch) {
    // Each pair ends as a (u, v, score) tuple: refuse, before listing them,
    // what the machine's memory cannot hold.
    ka::checked_table_entries(ka::non_adjacent_pair_count(*store), 1, kBytesPerPair);
    const std::vector<vko_classes::IndexPair> all = ka::non_adjacent_pairs(*store);
    pairs.reserve(all.size());
    for (auto [u, v] : all) pairs.push_back({u, v, true});
  } else {
    VKO_TRY(auto keys, bridge::extract_ebunch(g, ebunch));
    VKO_TRY(pairs, validate_link_prediction_pairs(g, keys));
  }
  return PredictorCall{std::move(g), store, std::move(pairs), ebunch == nullptr};
}

// The count functions: `ebunch` is required, and None is refused as Python
// refuses to iterate it (after the class refusals).
py::Result<PredictorCall> count_call(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto ebunch, a.get<py::Object>(1));
  return predictor_call(obj.get(), ebunch.get());
}

// Sets item `k` of the new tuple `t` to the new reference `item`.
py::Status set_item(PyObject* t, Py_ssize_t k, PyObject* item) {
  if (!item) return py::Error::raised();
  return py::check(PyTuple_SetItem(t, k, item));
}

// A list of (u, v, ...) tuples of `width` items, u and v the display objects
// of pair p and the rest set by fill(p, tuple).
template <class Fill>
py::PyResult pair_tuples(const PredictorCall& call, Py_ssize_t width, Fill&& fill) {
  VKO_TRY(NodeObjects objs, call.g.node_objects());
  const std::size_t n = call.pairs.size();
  VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(n))));
  for (std::size_t p = 0; p < n; ++p) {
    const ka::LinkPredictionPair& pair = call.pairs[p];
    PyObject* u = objs.at(pair.u);
    PyObject* v = objs.at(pair.v);
    if (!u || !v) return py::Error::raised();
    PyObject* t = PyTuple_New(width);
    VKO_CHECK(py::check(PyList_SetItem(list.get(), static_cast<Py_ssize_t>(p), t)));
    if (!t) return py::Error::raised();
    Py_INCREF(u);
    Py_INCREF(v);
    PyTuple_SetItem(t, 0, u);
    PyTuple_SetItem(t, 1, v);
    VKO_CHECK(fill(p, t));
  }
  return list;
}

py::PyResult score_tuples(const PredictorCall& call, const std::vector<double>& scores) {
  return pair_tuples(call, 3, [&](std::size_t p, PyObject* t) { return set_item(t, 2, PyFloat_FromDouble(scores[p])); });
}

py::PyResult scoring(py::Args& a, ka::LinkPredictor predictor) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  PyObject* ebunch = a[1].get();
  VKO_TRY(PredictorCall call, predictor_call(obj.get(), ebunch));
  auto scores = released([&] { return ka::link_prediction_scores(*call.store, predictor, call.pairs, call.distinct); });
  return score_tuples(call, scores);
}

template <auto Kernel>
py::PyResult community_scoring(py::Args& a) {
  VKO_TRY(std::string_view community, a.get_or<py::Str>(2, "community"));
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(PredictorCall call, predictor_call(obj.get(), a[1].get()));
  auto scores = released([&] { return Kernel(*call.store, call.pairs, community, call.distinct); });
  return score_tuples(call, scores);
}

}  // namespace

py::Result<std::vector<ka::LinkPredictionPair>> validate_link_prediction_pairs(
    const GraphRef& g, const std::vector<std::pair<std::string, std::string>>& keys) {
  Pairs out;
  out.reserve(keys.size());
  for (const auto& [u, v] : keys) {
    const auto iu = g.node_index(u);
    if (!iu) return error_to_py(ErrorKind::node_not_found, "Node " + u + " not in G.");
    const auto iv = g.node_index(v);
    if (!iv) return error_to_py(ErrorKind::node_not_found, "Node " + v + " not in G.");
    out.push_back({static_cast<vko_classes::NodeIndex>(*iu), static_cast<vko_classes::NodeIndex>(*iv), true});
  }
  return out;
}

py::PyResult jaccard_coefficient(py::Args& a) { return scoring(a, ka::LinkPredictor::jaccard); }
py::PyResult adamic_adar_index(py::Args& a) { return scoring(a, ka::LinkPredictor::adamic_adar); }
py::PyResult resource_allocation_index(py::Args& a) { return scoring(a, ka::LinkPredictor::resource_allocation); }
py::PyResult preferential_attachment(py::Args& a) { return scoring(a, ka::LinkPredictor::preferential_attachment); }

py::PyResult link_pred_jaccard_counts(py::Args& a) {
  VKO_TRY(PredictorCall call, count_call(a));
  const std::vector<ka::JaccardCounts> counts = ka::link_pred_jaccard_counts(*call.store, call.pairs);
  return pair_tuples(call, 4, [&](std::size_t p, PyObject* t) -> py::Status {
    VKO_CHECK(set_item(t, 2, PyLong_FromUnsignedLongLong(counts[p].common)));
    return set_item(t, 3, PyLong_FromUnsignedLongLong(counts[p].all));
  });
}

py::PyResult link_pred_common_neighbor_degrees(py::Args& a) {
  VKO_TRY(PredictorCall call, count_call(a));
  const ka::CommonNeighborDegrees d = ka::link_pred_common_neighbor_degrees(*call.store, call.pairs);
  return pair_tuples(call, 3, [&](std::size_t p, PyObject* t) -> py::Status {
    const std::size_t lo = d.offsets[p], hi = d.offsets[p + 1];
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(hi - lo));
    VKO_CHECK(set_item(t, 2, list));
    for (std::size_t k = lo; k < hi; ++k) {
      PyObject* x = PyLong_FromUnsignedLongLong(d.degrees[k]);
      if (!x) return py::Error::raised();
      PyList_SetItem(list, static_cast<Py_ssize_t>(k - lo), x);
    }
    return py::success;
  });
}

py::PyResult cn_soundarajan_hopcroft_accel(py::Args& a) {
  return community_scoring<&ka::cn_soundarajan_hopcroft>(a);
}
py::PyResult ra_index_soundarajan_hopcroft_accel(py::Args& a) {
  return community_scoring<&ka::ra_index_soundarajan_hopcroft>(a);
}

}  // namespace _vko::algorithms::link_prediction
