// Planarity: the left-right test, planar embeddings, Euler's bound and
// Kuratowski subgraphs.
//
// Every function reads the undirected simple store (a Graph's own, else the
// projection) and runs its kernel with the lock released; only the bound
// check of planarity_euler_reject and the result conversions hold the lock.
#include <optional>
#include <utility>

#include "algorithms/planarity/planarity.hpp"
#include "python/algorithms/planarity/planarity.hpp"
#include "python/bridge/graph_ref.hpp"
#include "python/bridge/results.hpp"
#include "python/classes/collector_hold.hpp"

namespace _vko::algorithms::planarity {

namespace {

using bridge::extract_graph;
using bridge::GraphRef;
using bridge::NodeObjects;
using bridge::released;

struct PlanarCall {
  GraphRef g;
  bridge::UndirectedRows store;
};

py::Result<PlanarCall> planar_call(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(bridge::UndirectedRows store, g.undirected());
  return PlanarCall{std::move(g), std::move(store)};
}

}  // namespace

py::PyResult is_planar_lr(py::Args& a) {
  VKO_TRY(PlanarCall c, planar_call(a));
  return py::boolean(released([&] { return vko_algorithms::is_planar_lr(*c.store); }));
}

// The exact test as well: Euler's bound is only its fast reject, and
// self-loops, which never cross, are left out of it.
py::PyResult is_planar(py::Args& a) { return is_planar_lr(a); }

py::PyResult planar_embedding_data(py::Args& a) {
  VKO_TRY(PlanarCall c, planar_call(a));
  const auto emb = released([&] { return vko_algorithms::planar_embedding_data(*c.store); });
  if (!emb) return py::none();
  VKO_TRY(NodeObjects objs, c.g.node_objects());
  CollectorPause pause;
  const std::size_t n = emb->offset.size() - 1;
  VKO_TRY(py::Owned out, py::take(PyList_New(static_cast<Py_ssize_t>(n))));
  for (std::size_t v = 0; v < n; ++v) {
    const std::uint32_t begin = emb->offset[v];
    const std::uint32_t end = emb->offset[v + 1];
    VKO_TRY(py::Owned row, py::take(PyList_New(static_cast<Py_ssize_t>(end - begin))));
    for (std::uint32_t s = begin; s < end; ++s) {
      PyObject* w = objs.at(emb->neighbours[s]);
      Py_INCREF(w);
      PyList_SetItem(row.get(), static_cast<Py_ssize_t>(s - begin), w);
    }
    VKO_TRY(py::Owned pair, py::take(PyTuple_Pack(2, objs.at(v), row.get())));
    PyList_SetItem(out.get(), static_cast<Py_ssize_t>(v), pair.release());
  }
  return out;
}

py::PyResult planarity_euler_reject(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (g.kind() != GraphClassKind::Graph) return py::none();
  const vko_classes::Graph& store = *g.graph_store();
  const std::size_t n = store.node_count();
  if (n < 3 || !vko_algorithms::exceeds_euler_bound(n, store.edge_count())) return py::boolean(false);
  for (std::uint8_t loop : store.self_loop_flags())
    if (loop) return py::boolean(false);
  return py::boolean(true);
}

py::PyResult kuratowski_subgraph(py::Args& a) {
  VKO_TRY(PlanarCall c, planar_call(a));
  const auto sub = released([&] { return vko_algorithms::kuratowski_subgraph(*c.store); });
  if (!sub) return py::none();
  return bridge::accel_graph_to_py_binary(*sub, c.g, c.g);
}

}  // namespace _vko::algorithms::planarity
