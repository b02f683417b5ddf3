// The stub-pairing and growth models and the native int-node builders.
//
// Every model runs with the lock released; the Python objects (the edge set
// of the set-order forms, the start graph's copy) are made with it held.
// A size past what a node index or memory holds is MemoryError, raised
// before anything is built.
#include "python/generators/random_models.hpp"

#include <cmath>
#include <limits>
#include <new>
#include <set>
#include <utility>
#include <vector>

#include "generators/lazy_int.hpp"
#include "generators/random_models.hpp"
#include "python/binding/exceptions.hpp"
#include "python/bridge/results.hpp"
#include "python/classes/collector_hold.hpp"
#include "python/classes/mirror_ops.hpp"
#include "python/generators/args.hpp"
#include "python/generators/generators.hpp"
#include "python/generators/int_objects.hpp"
#include "python/lib/registry.hpp"
#include "python/multidigraph/multidigraph_copy.hpp"
#include "runtime/number_text.hpp"

namespace _vko::generators {

namespace {

namespace vg = vko_generators;
using U64 = std::uint64_t;
using digraph::PyMultiDiGraph;
using vko_classes::IndexPair;

constexpr U64 kMaxI64 = static_cast<U64>(std::numeric_limits<std::int64_t>::max());

std::string decimal(U64 v) {
  std::string out;
  vko_runtime::append_decimal(out, v);
  return out;
}

// A new Graph of the nodes 0 .. nodes-1 (the lazy int range) and `edges` in
// order, for the caller's compatibility mode. Every caller's batch holds
// each pair once (cliques, trees): the store lays itself out from it.
py::PyResult int_graph_to_py(U64 nodes, std::vector<IndexPair> edges) {
  if (nodes > std::numeric_limits<vko_classes::NodeIndex>::max() - 1) return py::Error::no_memory();
  const vko_runtime::CompatibilityMode mode = resolved_compatibility_mode();
  vko_classes::Graph g = bridge::released(
      [&] { return vko_classes::Graph::with_int_edges(mode, static_cast<std::size_t>(nodes), std::move(edges)); });
  // The nodes are the int range by construction: no name is read back.
  return bridge::graph_store_to_py(std::move(g), true);
}

py::PyResult built_to_py(vg::IntGraphBuild built) {
  if (auto* text = std::get_if<std::string>(&built)) return error_to_py(ErrorKind::value, std::move(*text));
  auto& edges = std::get<vg::IntGraphEdges>(built);
  return int_graph_to_py(edges.nodes, std::move(edges.edges));
}

py::PyResult caveman_graph_native(py::Args& a) {
  VKO_TRY(U64 l, args::count(a, 0));
  VKO_TRY(U64 k, args::count(a, 1));
  return built_to_py(bridge::released([&] { return vg::caveman_edges(l, k); }));
}

py::PyResult full_rary_tree_native(py::Args& a) {
  VKO_TRY(U64 r, args::count(a, 0));
  VKO_TRY(U64 n, args::count(a, 1));
  return built_to_py(bridge::released([&] { return vg::full_rary_tree_native_edges(r, n); }));
}

py::PyResult random_lobster_graph_lazy_int(py::Args& a) {
  VKO_TRY(U64 n, args::count(a, 0));
  VKO_TRY(double p1, args::real(a, 1));
  VKO_TRY(double p2, args::real(a, 2));
  VKO_TRY(U64 seed, args::seed(a, 3));
  auto drawn = bridge::released([&] { return vg::random_lobster_edge_insertion_order(n, p1, p2, seed); });
  if (auto* e = std::get_if<vg::GenerationError>(&drawn)) return error_to_py(ErrorKind::value, vg::debug_text(*e));
  auto& lobster = std::get<vg::Lobster>(drawn);
  if (lobster.node_count > kMaxI64) return error_to_py(ErrorKind::value, "node count " + decimal(lobster.node_count) + " exceeds i64");
  return int_graph_to_py(lobster.node_count, std::move(lobster.edges));
}

// ---- random regular graphs ------------------------------------------------

py::PyResult random_regular_graph(py::Args& a) {
  VKO_TRY(U64 d, args::count(a, 0));
  VKO_TRY(U64 n, args::count(a, 1));
  VKO_TRY(U64 seed, args::seed(a, 2));
  vg::GraphGenerator gen(resolved_compatibility_mode());
  return graph_result_to_py(bridge::released([&] { return vg::random_regular_graph(gen, n, d, seed); }));
}

// The reference's edge set: the accepted pairs added in acceptance order to
// a new Python set of (u, v) tuples.
py::PyResult random_regular_edge_set(U64 d, U64 n, U64 seed) {
  U64 stubs;
  if (__builtin_mul_overflow(n, d, &stubs)) return error_to_py(ErrorKind::value, "n * d is too large");
  if (stubs > 0) {
    if (auto refusal = vg::regular_refusal(n, d)) return error_to_py(ErrorKind::value, std::move(*refusal));
  }
  std::vector<IndexPair> pairs =
      bridge::released([&] { return vg::random_regular_edge_insertion_order(n, d, seed); });
  // No caller code runs while the set fills (int hashes and compares only):
  // the collector would walk the tuples made so far again and again.
  CollectorHold hold;
  hold.pause();
  IntObjects ints;
  VKO_TRY(py::Owned set, py::take(PySet_New(nullptr)));
  for (const auto& [u, v] : pairs) {
    VKO_TRY(py::Owned tuple, py::take(PyTuple_New(2)));
    VKO_TRY(py::Owned pu, ints(u));
    VKO_TRY(py::Owned pv, ints(v));
    PyTuple_SetItem(tuple.get(), 0, pu.release());  // a new 2-tuple takes its items without failing
    PyTuple_SetItem(tuple.get(), 1, pv.release());
    // A tuple of two ints is in no reference cycle.
    PyObject_GC_UnTrack(tuple.get());
    VKO_CHECK(py::check(PySet_Add(set.get(), tuple.get())));
  }
  return set;
}

py::PyResult random_regular_edges_pyset(py::Args& a) {
  VKO_TRY(U64 d, args::count(a, 0));
  VKO_TRY(U64 n, args::count(a, 1));
  VKO_TRY(U64 seed, args::seed(a, 2));
  return random_regular_edge_set(d, n, seed);
}

py::PyResult random_regular_graph_pyset_order(py::Args& a) {
  VKO_TRY(U64 d, args::count(a, 0));
  VKO_TRY(U64 n, args::count(a, 1));
  VKO_TRY(U64 seed, args::seed(a, 2));
  if (n > kMaxI64) return error_to_py(ErrorKind::value, "n " + decimal(n) + " exceeds i64");
  VKO_TRY(py::Owned set, random_regular_edge_set(d, n, seed));
  // Reading the set runs no caller code; a collection would walk it whole.
  CollectorHold hold;
  hold.pause();
  std::vector<IndexPair> edges;
  edges.reserve(static_cast<std::size_t>(PySet_Size(set.get())));
  VKO_TRY(py::Owned it, py::take(PyObject_GetIter(set.get())));
  while (PyObject* raw = PyIter_Next(it.get())) {
    py::Owned item = py::Owned::steal(raw);
    if (!PyTuple_Check(item.get()) || PyTuple_Size(item.get()) != 2)
      return error_to_py(ErrorKind::type, py::cannot_convert(item.get(), "PyTuple"));
    VKO_TRY(U64 u, py::U64::convert(PyTuple_GetItem(item.get(), 0)));
    VKO_TRY(U64 v, py::U64::convert(PyTuple_GetItem(item.get(), 1)));
    for (U64 end : {u, v}) {
      if (end >= n)
        return error_to_py(ErrorKind::value, "random_regular_graph edge endpoint " + decimal(end) + " is outside 0.." +
                                      decimal(n));
    }
    edges.emplace_back(static_cast<vko_classes::NodeIndex>(u), static_cast<vko_classes::NodeIndex>(v));
  }
  if (PyErr_Occurred()) return py::Error::raised();
  // The set is read: it goes, and the collector is the caller's again
  // before the store fills without the lock.
  it.reset();
  set.reset();
  hold.resume();
  return int_graph_to_py(n, std::move(edges));
}

// ---- stochastic block model -----------------------------------------------

py::PyResult stochastic_block_model(py::Args& a) {
  VKO_TRY(std::vector<U64> sizes, a.get<py::SequenceOf<py::U64>>(0));
  // Each row of p converted as the outer iteration gives it.
  VKO_TRY(std::vector<std::vector<double>> p, a.get<py::SequenceEach<py::SequenceOf<py::Float>>>(1));
  VKO_TRY(U64 seed, args::seed_or(a, 2));
  const std::size_t k = sizes.size();
  if (p.size() != k) return error_to_py(ErrorKind::value, "'sizes' and 'p' do not match.");
  for (const auto& row : p) {
    if (row.size() != k) return error_to_py(ErrorKind::value, "'p' must be a square matrix.");
    for (double x : row) {
      if (!(x >= 0.0 && x <= 1.0)) return error_to_py(ErrorKind::value, "Entries of 'p' not in [0,1].");
    }
  }
  for (std::size_t i = 0; i < k; ++i) {
    for (std::size_t j = 0; j < k; ++j) {
      if (std::fabs(p[i][j] - p[j][i]) > 1e-8) return error_to_py(ErrorKind::value, "'p' must be symmetric.");
    }
  }
  vko_classes::Graph g = bridge::released([&] { return vg::stochastic_block_model(sizes, p, seed); });
  // Its nodes are "0" .. "N-1" in order: shown as ints without reading the
  // store back (which would file its waiting edge keys now).
  return bridge::graph_store_to_py(std::move(g), true);
}

// ---- scale-free directed multigraph ---------------------------------------

// The grown 3-cycle: the model runs first, with the lock released, so a
// refused call makes no object. Its nodes are 0 .. max(n, 3)-1 in order, so
// their int display objects are filed as one batch, none compared: the
// display map is made beforehand (a plain map, no object), and their keys'
// hashes and its table after the model, the lock still released.
py::PyResult grown_cycle_to_py(vg::GraphGenerator& gen, U64 n, const vg::ScaleFreeParams& params, U64 seed) {
  const auto count = static_cast<std::size_t>(std::max<U64>(std::min<U64>(n, vg::kMaxRandomNodes), 3));
  DisplayMap displays;
  DisplayMap::HashedSlots slots;
  auto result = bridge::released([&] {
    auto grown = vg::scale_free_graph(gen, n, params, seed, std::nullopt);
    if (auto* report = std::get_if<vg::MultiDiGraphReport>(&grown); report && report->graph.node_count() == count)
      slots = int_range_slots(displays, count);
    return grown;
  });
  if (auto* e = std::get_if<vg::GenerationError>(&result)) return error_to_py(ErrorKind::value, vg::debug_text(*e));
  VKO_TRY(PyMultiDiGraph out, PyMultiDiGraph::new_empty_with_mode(gen.mode));
  out.inner = std::move(std::get<vg::MultiDiGraphReport>(result).graph);
  if (slots.size() == count) {
    // The nodes are "0" .. "count-1" in order: each reads back from its int.
    out.node_key_map = std::move(displays);
    VKO_CHECK(file_int_range_displays(out.node_key_map, std::move(slots)));
  } else {
    const vko_classes::digraph::MultiDiGraph& made = out.inner;
    VKO_CHECK(file_int_displays(
        out.node_key_map, made.node_count(), [&](std::size_t i) -> std::string_view { return made.node_key(i); },
        std::nullopt));
  }
  ++out.nodes_seq;
  out.after_edge_change();
  return py::Class<PyMultiDiGraph>::create(std::move(out));
}

py::PyResult scale_free_graph(py::Args& a) {
  VKO_TRY(U64 n, args::count(a, 0));
  vg::ScaleFreeParams params;
  VKO_TRY(params.alpha, a.get_or<py::Float>(1, params.alpha));
  VKO_TRY(params.beta, a.get_or<py::Float>(2, params.beta));
  VKO_TRY(params.gamma, a.get_or<py::Float>(3, params.gamma));
  VKO_TRY(params.delta_in, a.get_or<py::Float>(4, params.delta_in));
  VKO_TRY(params.delta_out, a.get_or<py::Float>(5, params.delta_out));
  VKO_TRY(U64 seed, args::seed_or(a, 6));
  const vko_runtime::CompatibilityMode mode = resolved_compatibility_mode();
  vg::GraphGenerator gen(mode);
  if (!a.has(7)) return grown_cycle_to_py(gen, n, params, seed);
  // The result starts as a copy of the start graph (its nodes' display
  // objects, attribute dicts and edge keys with it).
  PyObject* start = a[7].get();
  if (!PyObject_TypeCheck(start, py::Class<PyMultiDiGraph>::type()))
    return error_to_py(ErrorKind::type, py::cannot_convert(start, "MultiDiGraph"));
  VKO_TRY(auto held, (py::Ref<PyMultiDiGraph>::take(a[7])));
  VKO_TRY(PyMultiDiGraph out, digraph::copy_multidigraph(*held, digraph::CopyKind::walk));
  VKO_CHECK(out.sync_attrs_to_inner(true));
  VKO_TRY(out.graph, py::take(PyDict_New()));
  // Pairs of the start graph that may show keys other than their internal
  // ones, with their key counts: the arcs the model appends to them get the
  // display keys add_edge would choose, not whatever their internal keys show.
  std::vector<std::pair<NamePair, std::size_t>> shown_pairs;
  if (out.has_remapped_int_key) {
    std::set<NamePair> seen;
    for (const auto& entry : out.edge_py_keys.values_container()) {
      NamePair pair(entry.first.lo.view(), entry.first.hi.view());
      if (seen.count(pair)) continue;
      const auto keys = out.inner.edge_keys_iter(pair.first, pair.second);
      const std::size_t kept = keys ? keys->size() : 0;
      seen.insert(pair);
      shown_pairs.emplace_back(std::move(pair), kept);
    }
  }
  std::optional<vko_classes::digraph::MultiDiGraph> initial(std::move(out.inner));
  auto result = bridge::released([&] { return vg::scale_free_graph(gen, n, params, seed, std::move(initial)); });
  if (auto* e = std::get_if<vg::GenerationError>(&result)) return error_to_py(ErrorKind::value, vg::debug_text(*e));
  out.inner = std::move(std::get<vg::MultiDiGraphReport>(result).graph);
  // The nodes the model added read back as ints (filed as one batch); the
  // start graph's keep their display objects.
  const vko_classes::digraph::MultiDiGraph& made = out.inner;
  VKO_CHECK(file_int_displays(
      out.node_key_map, made.node_count(), [&](std::size_t i) -> std::string_view { return made.node_key(i); },
      std::nullopt));
  for (const auto& [pair, kept] : shown_pairs) VKO_CHECK(out.show_appended_edge_keys(pair.first, pair.second, kept));
  ++out.nodes_seq;
  out.after_edge_change();
  return py::Class<PyMultiDiGraph>::create(std::move(out));
}

}  // namespace

py::Status register_random_models(PyObject* module) {
    return py::add_entries(module, {
        py::fn<&random_regular_graph>("random_regular_graph(d, n, seed)", "Random d-regular graph on 0 .. n-1."),
        py::fn<&random_regular_edges_pyset>("random_regular_edges_pyset(d, n, seed)",
                                            "The edge set of a random d-regular graph, as a set of pairs."),
        py::fn<&random_regular_graph_pyset_order>(
            "random_regular_graph_pyset_order(d, n, seed)",
            "Random d-regular graph on 0 .. n-1, edges in the order of its edge set."),
        py::fn<&stochastic_block_model>("stochastic_block_model(sizes, p, seed=None)",
                                        "Stochastic block model on 0 .. N-1."),
        py::fn<&scale_free_graph>(
            "scale_free_graph(n, alpha=0.41, beta=0.54, gamma=0.05, delta_in=0.2, delta_out=0.0, seed=None, "
            "initial_graph=None)",
            "Scale-free directed multigraph grown to n nodes."),
        py::fn<&caveman_graph_native>("caveman_graph_native(l, k)", "l disjoint k-cliques on 0 .. l*k-1."),
        py::fn<&full_rary_tree_native>("full_rary_tree_native(r, n)", "Full r-ary tree on 0 .. n-1."),
        py::fn<&random_lobster_graph_lazy_int>("random_lobster_graph_lazy_int(n, p1, p2, seed)",
                                               "Random lobster on 0 .. count-1."),
    });
}

}  // namespace _vko::generators
