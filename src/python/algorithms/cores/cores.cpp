// Core numbers, the k-core family, k-trusses, onion layers and k-clique
// communities.
//
// Each call converts `k` first, then borrows the graph and takes its
// undirected simple store (the own store or a projection) and its
// compressed rows; the kernel runs with the lock released and the answer is
// written in the caller's node objects. core_number peels the store's own
// rows instead; only its self-loop scans run under the lock.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "algorithms/cores/cores.hpp"
#include "python/algorithms/cores/cores.hpp"
#include "python/bridge/graph_ref.hpp"
#include "python/bridge/results.hpp"
#include "python/classes/collector_hold.hpp"

namespace _vko::algorithms::cores {

namespace {

namespace vc = vko_algorithms::cores;
using bridge::extract_graph;
using bridge::GraphRef;
using bridge::NodeObjects;
using bridge::released;

// The store a call works on and its compressed rows.
struct CoreCall {
  GraphRef g;
  bridge::UndirectedRows store;
  std::shared_ptr<const vko_algorithms::CompressedRows> rows;

  vko_algorithms::RowView view() const noexcept { return rows->view(); }
};

py::Result<CoreCall> core_call(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(bridge::UndirectedRows store, g.undirected());
  VKO_TRY(auto rows, g.undirected_rows());
  return CoreCall{std::move(g), std::move(store), std::move(rows)};
}

// Each node's place in the byte order of the keys.
py::Result<std::vector<std::uint32_t>> key_rank(GraphRef& g) {
  VKO_TRY(auto order, g.canonical_order());
  std::vector<std::uint32_t> rank(order->size());
  for (std::size_t k = 0; k < order->size(); ++k) rank[(*order)[k]] = static_cast<std::uint32_t>(k);
  return rank;
}

py::Error self_loops_refused() {
  return error_to_py(ErrorKind::not_implemented, 
      "Input graph has self loops which is not permitted; Consider using "
      "G.remove_edges_from(pz.selfloop_edges(G)).");
}

template <class Scan>
py::PyResult core_number_with(py::Args& a, Scan&& has_self_loop) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (g.is_multigraph()) return bridge::multigraph_not_implemented();
  VKO_TRY(bridge::UndirectedRows store, g.undirected());
  if (has_self_loop(*store)) return self_loops_refused();
  // The peel reads the store's own rows: a first call makes no compressed copy.
  const std::vector<std::uint64_t> core =
      released([&] { return vc::core_numbers_without_loops(store->adjacency()); });
  VKO_TRY(NodeObjects objs, g.node_objects());
  VKO_TRY(py::Owned out, py::take(PyDict_New()));
  // The dict hashes each node object, and the objects lie anywhere in
  // memory: the one kAhead places on is fetched meanwhile.
  constexpr std::size_t kAhead = 16;
  for (std::size_t i = 0; i < core.size(); ++i) {
    if (i + kAhead < core.size()) __builtin_prefetch(objs.at(i + kAhead));
    VKO_TRY(py::Owned v, py::take(PyLong_FromUnsignedLongLong(core[i])));
    VKO_CHECK(py::check(PyDict_SetItem(out.get(), objs.at(i), v.get())));
  }
  return out;
}

}  // namespace

py::PyResult core_number(py::Args& a) {
  // The store flags its nodes with a self-loop: no row is searched.
  return core_number_with(a, [](const vko_classes::Graph& store) {
    const auto& loops = store.self_loop_flags();
    return std::any_of(loops.begin(), loops.end(), [](std::uint8_t f) { return f != 0; });
  });
}

// The same refusal found through each node's neighbour names.
py::PyResult core_number_selfloopscan_ab(py::Args& a) {
  return core_number_with(a, [](const vko_classes::Graph& store) {
    for (std::size_t i = 0; i < store.node_count(); ++i) {
      const std::string_view name = store.node_name(i);
      const auto nbrs = store.neighbors(name);
      if (!nbrs) continue;
      for (std::string_view w : *nbrs)
        if (w == name) return true;
    }
    return false;
  });
}

namespace {

template <vc::CoreKind kind>
py::PyResult selection_graph(py::Args& a) {
  std::optional<std::uint64_t> k;
  if constexpr (kind == vc::CoreKind::corona) {
    VKO_TRY(k, a.get<py::U64>(1));
  } else {
    VKO_TRY(k, a.opt<py::U64>(1));
  }
  VKO_TRY(CoreCall c, core_call(a));
  const vko_runtime::RuntimePolicy policy = c.g.runtime_policy();
  const vc::Selection s = released([&] { return vc::select_by_core(c.view(), kind, k); });
  return bridge::selection_graph_to_py(c.g, *c.store, policy, s.nodes, s.edges);
}

}  // namespace

py::PyResult k_truss(py::Args& a) {
  VKO_TRY(std::uint64_t k, a.get<py::U64>(1));
  VKO_TRY(CoreCall c, core_call(a));
  VKO_TRY(std::vector<std::uint32_t> rank, key_rank(c.g));
  const vc::Truss t = released([&] { return vc::k_truss(c.view(), rank, k); });
  VKO_TRY(NodeObjects objs, c.g.node_objects());
  CollectorPause pause;
  VKO_TRY(py::Owned nodes, py::take(PyList_New(static_cast<Py_ssize_t>(t.kept.nodes.size()))));
  for (std::size_t i = 0; i < t.kept.nodes.size(); ++i) {
    PyObject* o = objs.at(t.kept.nodes[i]);
    Py_INCREF(o);
    PyList_SetItem(nodes.get(), static_cast<Py_ssize_t>(i), o);
  }
  VKO_TRY(py::Owned edges, py::take(PyList_New(static_cast<Py_ssize_t>(t.kept.edges.size()))));
  for (std::size_t i = 0; i < t.kept.edges.size(); ++i) {
    const auto [u, v] = t.kept.edges[i];
    VKO_TRY(py::Owned pair, py::take(PyTuple_Pack(2, objs.at(u), objs.at(v))));
    PyList_SetItem(edges.get(), static_cast<Py_ssize_t>(i), pair.release());
  }
  VKO_TRY(py::Owned out, py::take(PyDict_New()));
  VKO_CHECK(py::check(PyDict_SetItemString(out.get(), "nodes", nodes.get())));
  VKO_CHECK(py::check(PyDict_SetItemString(out.get(), "edges", edges.get())));
  return out;
}

py::PyResult onion_layers(py::Args& a) {
  VKO_TRY(CoreCall c, core_call(a));
  const auto layers = released([&] { return vc::onion_layers(c.view()); });
  VKO_TRY(NodeObjects objs, c.g.node_objects());
  VKO_TRY(py::Owned out, py::take(PyDict_New()));
  for (const auto& [v, layer] : layers) {
    VKO_TRY(py::Owned value, py::take(PyLong_FromUnsignedLongLong(layer)));
    VKO_CHECK(py::check(PyDict_SetItem(out.get(), objs.at(v), value.get())));
  }
  return out;
}

py::PyResult k_clique_communities(py::Args& a) {
  VKO_TRY(std::uint64_t k, a.get<py::U64>(1));
  VKO_TRY(CoreCall c, core_call(a));
  VKO_TRY(std::vector<std::uint32_t> rank, key_rank(c.g));
  const auto communities = released([&] { return vc::k_clique_communities(c.view(), rank, k); });
  VKO_TRY(NodeObjects objs, c.g.node_objects());
  CollectorPause pause;
  VKO_TRY(py::Owned out, py::take(PyList_New(static_cast<Py_ssize_t>(communities.size()))));
  for (std::size_t i = 0; i < communities.size(); ++i) {
    VKO_TRY(py::Owned set, py::take(PyFrozenSet_New(nullptr)));
    for (std::uint32_t v : communities[i]) VKO_CHECK(py::check(PySet_Add(set.get(), objs.at(v))));
    PyList_SetItem(out.get(), static_cast<Py_ssize_t>(i), set.release());
  }
  return out;
}

// The template instances the module table names.
py::PyResult k_core_accel(py::Args& a) { return selection_graph<vc::CoreKind::core>(a); }
py::PyResult k_crust_accel(py::Args& a) { return selection_graph<vc::CoreKind::crust>(a); }
py::PyResult k_shell_accel(py::Args& a) { return selection_graph<vc::CoreKind::shell>(a); }
py::PyResult k_corona_accel(py::Args& a) { return selection_graph<vc::CoreKind::corona>(a); }

}  // namespace _vko::algorithms::cores
