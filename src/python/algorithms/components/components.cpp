// Connected, weak, strong and attracting components, biconnectivity,
// articulation points and bridges, chain decomposition, condensation,
// aperiodicity, flow hierarchy and semiconnectivity.
//
// Every function borrows its graph, refuses the wrong class first (each with
// its own text), runs the kernel with the lock released and answers in the
// caller's node objects. Kernels that answer in node indices are read
// through the cached display-object tuple; the others answer in canonical
// keys.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "algorithms/components/components.hpp"
#include "python/algorithms/components/components.hpp"
#include "python/bridge/graph_ref.hpp"
#include "python/bridge/node_sets.hpp"
#include "python/bridge/results.hpp"
#include "python/digraph/py_digraph.hpp"

namespace _vko::algorithms::components {

namespace {

namespace kc = vko_algorithms;
using bridge::extract_graph;
using bridge::directed_not_implemented;
using bridge::GraphRef;
using bridge::NodeObjects;
using bridge::released;

// Target given to the log call in is_connected.
constexpr const char* kLogTarget = "quorbel_plexanth";

// Returns the bare error, not a result, so that it converts both to the PyResult of the module
// functions and to the store result of directed_store.
py::Error undirected_refused(const char* text) { return error_to_py(ErrorKind::not_implemented, text); }

// ---- answers in the caller's objects ----

// A new reference to the display object of node `i`.
py::PyResult object_at(const NodeObjects& objs, std::size_t i) {
  PyObject* o = objs.at(i);
  // A null entry is taken to mean that a Python exception is already set, so it is passed on and
  // no new one is made.
  if (!o) return py::Error::raised();
  return py::Owned::borrow(o);
}

// A list (or set) of the objects of `items`: node indices read from `objs`,
// or canonical keys looked up in the graph.
template <class Items>
py::PyResult objects_of(const GraphRef& g, const NodeObjects* objs, const Items& items, bool as_set) {
  // The choice is made at compile time because a span of indices cannot be formed from a list of
  // keys. Index lists wanted as sets leave here through the bridge helper; the rest go through the
  // loop below.
  if constexpr (std::is_same_v<Items, kc::PositionList>) {
    if (as_set) return bridge::node_set_in_order(*objs, std::span<const std::size_t>(items));
  }
  VKO_TRY(py::Owned out, py::take(as_set ? PySet_New(nullptr) : PyList_New(0)));
  for (const auto& item : items) {
    py::Owned o;
    // The element type decides the road: an integer is a position in `objs`, which must then not
    // be null, and anything else is a canonical key that the graph turns into its object. Callers
    // with keys may therefore pass a null `objs`.
    if constexpr (std::is_integral_v<std::decay_t<decltype(item)>>) {
      VKO_TRY(o, object_at(*objs, item));
    } else {
      VKO_TRY(o, g.py_node_key(item));
    }
    // Both calls take a reference of their own, so `o` can drop its reference at the end of the
    // turn. This differs from PyList_SetItem, which takes over the one it is given.
    VKO_CHECK(py::check(as_set ? PySet_Add(out.get(), o.get()) : PyList_Append(out.get(), o.get())));
  }
  return out;
}

// A list with one list (or set) per component.
template <class Components>
py::PyResult components_of(const GraphRef& g, const NodeObjects* objs, const Components& comps, bool as_sets) {
  // For index components wanted as sets, one helper call builds the whole answer. The lambda lends
  // it a view of each component, so `comps` has to stay alive until the call returns.
  if constexpr (std::is_same_v<Components, std::vector<kc::PositionList>>) {
    if (as_sets) {
      return bridge::node_sets_in_order(*objs, comps.size(),
                                        [&](std::size_t c) { return std::span<const std::size_t>(comps[c]); });
    }
  }
  // The list starts with empty slots that the loop fills in order. If a component fails to
  // convert, the early return drops the half-filled list, which Python frees correctly with slots
  // still empty.
  VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(comps.size()))));
  for (std::size_t c = 0; c < comps.size(); ++c) {
    VKO_TRY(py::Owned one, objects_of(g, objs, comps[c], as_sets));
    // PyList_SetItem takes over the reference, hence release(). The index stays below the size the
    // list was created with.
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(c), one.release());
  }
  return list;
}

// One set per component run, its nodes added in run order.
py::PyResult run_sets(const GraphRef& g, const kc::ComponentRuns& runs) {
  VKO_TRY(NodeObjects objs, g.node_objects());
  // Component c occupies order[starts[c]] up to, but not including, order[starts[c + 1]], so
  // `starts` needs one entry more than there are components. With starts = {0, 3, 5}, component 1
  // begins at order[3] and has 5 - 3 = 2 nodes.
  return bridge::node_sets_in_order(objs, runs.count(), [&](std::size_t c) {
    return std::span<const std::uint32_t>(runs.order.data() + runs.starts[c], runs.starts[c + 1] - runs.starts[c]);
  });
}

// Only for kernels that answer in canonical keys: the null passed as `objs` would be dereferenced
// if the components held indices.
template <class Components>
py::PyResult name_components(const GraphRef& g, const Components& comps, bool as_sets) {
  return components_of(g, nullptr, comps, as_sets);
}

// The counterpart for kernels that answer in node indices. The display objects are fetched here,
// after the kernel has finished, and a failure to get them ends the call before a list is made.
template <class Components>
py::PyResult index_components(const GraphRef& g, const Components& comps, bool as_sets) {
  VKO_TRY(NodeObjects objs, g.node_objects());
  return components_of(g, &objs, comps, as_sets);
}

// A list of 2-tuples: canonical key pairs, or index pairs read from `objs`.
template <class Pairs>
py::PyResult pairs_of(const GraphRef& g, const NodeObjects* objs, const Pairs& pairs) {
  VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(pairs.size()))));
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    py::Owned u, v;
    // Only the type of `first` is tested, so both halves of a pair must be of the same kind, two
    // indices or two keys.
    if constexpr (std::is_integral_v<std::decay_t<decltype(pairs[i].first)>>) {
      VKO_TRY(u, object_at(*objs, pairs[i].first));
      VKO_TRY(v, object_at(*objs, pairs[i].second));
    } else {
      VKO_TRY(u, g.py_node_key(pairs[i].first));
      VKO_TRY(v, g.py_node_key(pairs[i].second));
    }
    // PyTuple_Pack adds its own references to both objects, so `u` and `v` still release theirs.
    // The finished tuple is then handed over to the list slot.
    VKO_TRY(py::Owned t, py::take(PyTuple_Pack(2, u.get(), v.get())));
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), t.release());
  }
  return list;
}

// One list of pairs per component.
template <class Chains>
py::PyResult pair_lists(const GraphRef& g, const NodeObjects* objs, const Chains& chains) {
  // The outer list keeps the order of `chains`, and a component without pairs still gets its own
  // empty list, so positions in the answer match the kernel's component numbers.
  VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(chains.size()))));
  for (std::size_t c = 0; c < chains.size(); ++c) {
    VKO_TRY(py::Owned one, pairs_of(g, objs, chains[c]));
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(c), one.release());
  }
  return list;
}

// Besides plain counts, this makes the component numbers that the condensation functions store as
// dict values.
py::PyResult count(std::uint64_t n) { return py::take(PyLong_FromUnsignedLongLong(n)); }

// ---- store access ----

// Node names of a multigraph store in node order (borrowed from the store).
std::vector<std::string_view> multigraph_names(const kc::MultiGraph& m) { return m.nodes_ordered(); }
// The views point at text owned by the store, not at copies, so the vector is usable only while
// the store's nodes stay unchanged.
std::vector<std::string_view> multidigraph_names(const kc::MultiDiGraph& m) {
  std::vector<std::string_view> out;
  out.reserve(m.node_count());
  for (const auto& node : m.nodes()) out.emplace_back(node.first);
  return out;
}

// The compressed rows of a MultiDiGraph store (with the lock released).
py::Result<std::shared_ptr<const kc::DiCsr>> multidigraph_csr(const kc::MultiDiGraph& m) {
  // Only csr() runs with the lock released. Its error is turned into a Python one after released()
  // has returned, when the lock is held again.
  auto csr = released([&] { return m.csr(); });
  if (!csr) return bridge::store_refused(csr.error());
  return csr.value();
}

// The directed simple store of a graph of a directed class (its own, or a
// MultiDiGraph's projection); `refusal` for an undirected class.
py::Result<bridge::DirectedRows> directed_store(GraphRef& g, const char* refusal) {
  // The class test comes before directed_rows(), so an undirected graph gets the calling
  // function's own text and no store is prepared for it.
  if (!g.is_directed()) return undirected_refused(refusal);
  return g.directed_rows();
}

// ===========================================================================
// Connected components

}  // namespace

py::PyResult connected_components(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  // Later steps rely on this refusal: with directed classes gone, a null graph_store() means a
  // MultiGraph, which is why multigraph_store() is dereferenced below without a test.
  if (g.is_directed()) return directed_not_implemented();
  if (const kc::Graph* s = g.graph_store()) {
    // The rows are fetched before the lock is released because this step can fail with a Python
    // error, which has to be returned from here and not from inside the kernel lambda.
    VKO_TRY(auto rows, g.undirected_rows());
    const auto runs = released([&] { return kc::connected_component_runs(*s, rows->view()); });
    return run_sets(g, runs);
  }
  const kc::MultiGraph& m = *g.multigraph_store();
  // `rows` and `names` end with the lambda, so the result may refer to the name text held by the
  // store but not to these two locals.
  auto comps = released([&] {
    const auto rows = m.int_adjacency();
    const auto names = multigraph_names(m);
    return kc::multigraph_connected_components_borrowed(names, *rows);
  });
  return name_components(g, comps, true);
}

py::PyResult number_connected_components(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (g.is_directed()) return directed_not_implemented();
  if (const kc::Graph* s = g.graph_store()) {
    VKO_TRY(auto rows, g.undirected_rows());
    // Only the number is taken from the kernel's answer, so no node objects are looked up.
    return count(released([&] { return kc::number_connected_components(*s, rows->view()).count; }));
  }
  const kc::MultiGraph& m = *g.multigraph_store();
  return count(released([&] { return kc::multigraph_number_connected_components(*m.int_adjacency()); }));
}

py::PyResult node_connected_component(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto node, a.get<py::Node>(1));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (g.is_directed()) return directed_not_implemented();
  VKO_TRY(std::string key, bridge::node_key_of(node.get()));
  // Has to come before the store branches: the multigraph road dereferences node_index(key)
  // without a test, which is valid only for a node known to be in the graph.
  VKO_CHECK(bridge::validate_node(g, key, node.get(), "Node"));
  if (const kc::Graph* s = g.graph_store()) {
    auto names = released([&] { return kc::node_connected_component(*s, key); });
    return objects_of(g, nullptr, names, false);
  }
  const kc::MultiGraph& m = *g.multigraph_store();
  const std::size_t start = *g.node_index(key);
  // The kernel starts from a position but answers in names, so it needs the name list as well as
  // the adjacency, and the result goes through the key road with a null `objs`.
  auto names = released([&] {
    const auto rows = m.int_adjacency();
    const auto all = multigraph_names(m);
    return kc::multigraph_node_connected_component(start, all, *rows);
  });
  return objects_of(g, nullptr, names, false);
}

py::PyResult is_connected(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (g.is_directed()) return directed_not_implemented();
  // Connectivity has no answer for a graph without nodes, so that case gets its own error. The
  // class test stands first, so an empty directed graph is still refused for its class.
  if (g.node_count() == 0) return bridge::null_graph_connectivity();
  if (const kc::Graph* s = g.graph_store()) {
    // Logged before released() is entered, while the lock is still held.
    VKO_LOG(py::log::Level::Info, kLogTarget,
            "is_connected: nodes=" + std::to_string(s->node_count()) + " edges=" + std::to_string(s->edge_count()));
    VKO_TRY(auto rows, g.undirected_rows());
    return py::boolean(released([&] { return kc::is_connected(*s, rows->view()).connected; }));
  }
  const kc::MultiGraph& m = *g.multigraph_store();
  return py::boolean(released([&] { return kc::multigraph_is_connected(*m.int_adjacency()); }));
}

// ===========================================================================
// Weakly connected components

py::PyResult is_weakly_connected(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (!g.is_directed())
    return undirected_refused("is_weakly_connected is not defined for undirected graphs. Use is_connected instead.");
  // An empty undirected graph has already left with the text that points to is_connected; only an
  // empty directed one gets here.
  if (g.node_count() == 0) return bridge::null_graph_connectivity();
  // Undirected classes are out by now, so a null digraph_store() means a MultiDiGraph, whose
  // compressed rows are used below.
  if (const kc::DiGraph* s = g.digraph_store())
    return py::boolean(released([&] { return kc::is_weakly_connected(*s); }));
  VKO_TRY(auto csr, multidigraph_csr(*g.multidigraph_store()));
  return py::boolean(released([&] { return kc::multidigraph_is_weakly_connected(*csr); }));
}

py::PyResult weakly_connected_components(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (!g.is_directed())
    return undirected_refused(
        "weakly_connected_components is not defined for undirected graphs. Use connected_components instead.");
  if (const kc::DiGraph* s = g.digraph_store())
    return name_components(g, released([&] { return kc::weakly_connected_components(*s); }), false);
  const kc::MultiDiGraph& m = *g.multidigraph_store();
  VKO_TRY(auto csr, multidigraph_csr(m));
  // The compressed rows carry positions only, so the names are collected beside them to let the
  // kernel answer in keys. The components become lists here, whereas connected_components answers
  // with sets.
  auto comps = released([&] {
    const auto names = multidigraph_names(m);
    return kc::multidigraph_weakly_connected_components(names, *csr);
  });
  return name_components(g, comps, false);
}

py::PyResult number_weakly_connected_components(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (!g.is_directed())
    return undirected_refused("number_weakly_connected_components is not defined for undirected graphs.");
  if (const kc::DiGraph* s = g.digraph_store())
    return count(released([&] { return kc::number_weakly_connected_components(*s); }));
  VKO_TRY(auto csr, multidigraph_csr(*g.multidigraph_store()));
  return count(released([&] { return kc::multidigraph_number_weakly_connected_components(*csr); }));
}

// ===========================================================================
// Attracting components

py::PyResult attracting_components(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  // The simple projection is enough for a MultiDiGraph: an attracting component is a strongly
  // connected one that no edge leaves, and parallel edges change neither property.
  VKO_TRY(auto rows, directed_store(g, "attracting_components is not defined for undirected graphs."));
  return name_components(g, released([&] { return kc::attracting_components(*rows); }), false);
}

py::PyResult is_attracting_component(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto component, a.get<py::Object>(1));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(auto rows, directed_store(g, "is_attracting_component is not defined for undirected graphs."));
  // The component is iterated only after the graph's class has been accepted, so for an undirected
  // graph the refusal comes before any error from a non-iterable argument.
  VKO_TRY(py::Owned it, py::take(PyObject_GetIter(component.get())));
  // Iterating and reading Python nodes needs the lock, so the keys are gathered as C++ strings
  // first and the kernel then works on those alone.
  VKO_TRY(std::vector<std::string> keys, bridge::collect_node_keys(it.get()));
  return py::boolean(released([&] { return kc::is_attracting_component(*rows, keys); }));
}

py::PyResult number_attracting_components(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(auto rows, directed_store(g, "number_attracting_components is not defined for undirected graphs."));
  return count(released([&] { return kc::number_attracting_components(*rows); }));
}

// ===========================================================================
// Biconnectivity

py::PyResult is_biconnected(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (g.is_directed()) return directed_not_implemented();
  if (const kc::Graph* s = g.graph_store()) return py::boolean(released([&] { return kc::is_biconnected(*s); }));
  const kc::MultiGraph& m = *g.multigraph_store();
  return py::boolean(released([&] {
    const std::size_t n = m.node_count();
    // The size test comes first, so a graph of zero or one node answers false without its
    // adjacency being asked for.
    return n >= 2 && kc::multigraph_is_biconnected(n, *m.int_adjacency());
  }));
}

py::PyResult biconnected_components(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (g.is_directed()) return directed_not_implemented();
  // The two kernels answer in different forms: the one on the simple store gives names, the
  // adjacency one gives positions. Each result must go to its matching converter, name_components
  // here and index_components below.
  if (const kc::Graph* s = g.graph_store())
    return name_components(g, released([&] { return kc::biconnected_components(*s); }), false);
  const kc::MultiGraph& m = *g.multigraph_store();
  auto comps = released([&] { return kc::biconnected_components_from_adjacency(*m.int_adjacency()); });
  return index_components(g, comps, false);
}

py::PyResult biconnected_component_edges(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (g.is_directed()) return directed_not_implemented();
  // Both roads fill the same list of index pairs, so one conversion at the end serves both. It
  // holds no Python objects and can be assigned from kernels that run with the lock released.
  std::vector<std::vector<kc::PositionPair>> comps;
  if (const kc::Graph* s = g.graph_store()) {
    comps = released([&] { return kc::biconnected_component_edges_dfs(s->adjacency()); });
  } else {
    const kc::MultiGraph& m = *g.multigraph_store();
    comps = released([&] { return kc::biconnected_component_edges_dfs(*m.int_adjacency()); });
  }
  VKO_TRY(NodeObjects objs, g.node_objects());
  return pair_lists(g, &objs, comps);
}

// ===========================================================================
// Articulation points, bridges, local bridges, chains

py::PyResult articulation_points(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (g.is_directed()) return directed_not_implemented();
  if (const kc::Graph* s = g.graph_store()) {
    auto points = released([&] { return kc::articulation_points(*s).articulation_points; });
    return objects_of(g, nullptr, points, false);
  }
  const kc::MultiGraph& m = *g.multigraph_store();
  auto points = released([&] {
    const auto names = multigraph_names(m);
    // A graph without nodes is answered before the adjacency is read. The type is spelled out
    // because both returns of the lambda must deduce to the same type as the kernel's result.
    if (names.empty()) return kc::BorrowedNames{};
    return kc::multigraph_articulation_points(names, *m.int_adjacency());
  });
  return objects_of(g, nullptr, points, false);
}

py::PyResult bridges(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (g.is_directed()) return directed_not_implemented();
  VKO_TRY(auto store, g.undirected());
  // The bridges come back as pairs of canonical keys, which is what allows the null `objs` in the
  // conversion below.
  auto pairs = released([&] { return kc::bridges(*store).bridges; });
  return pairs_of(g, nullptr, pairs);
}

py::PyResult local_bridges_accel(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(auto store, g.undirected());
  auto pairs = released([&] { return kc::local_bridges_list(*store); });
  return pairs_of(g, nullptr, pairs);
}

py::PyResult chain_decomposition(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(auto store, g.undirected());
  // Owns the key text: the kernel receives only a view into this string, so it has to outlive the
  // released call. Without argument 1 it stays empty and the kernel gets nullopt.
  std::optional<std::string> root;
  if (a.has(1)) {
    VKO_TRY(root, bridge::node_key_of(a[1].get()));
  }
  auto chains = released([&] {
    return kc::chain_decomposition(*store, root ? std::optional<std::string_view>(*root) : std::nullopt);
  });
  return pair_lists(g, nullptr, chains);
}

// ===========================================================================
// Strongly connected components

py::PyResult number_strongly_connected_components(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (!g.is_directed())
    return undirected_refused("number_strongly_connected_components is not defined for undirected graphs.");
  if (const kc::DiGraph* s = g.digraph_store())
    return count(released([&] { return kc::number_strongly_connected_components(*s); }));
  // An empty MultiDiGraph has 0 components, answered without compressing any rows.
  if (g.node_count() == 0) return count(0);
  VKO_TRY(auto csr, multidigraph_csr(*g.multidigraph_store()));
  return count(released([&] { return kc::multidigraph_number_strongly_connected_components(*csr); }));
}

py::PyResult kosaraju_strongly_connected_components(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(auto rows,
          directed_store(g, "kosaraju_strongly_connected_components is not defined for undirected graphs."));
  // Answers with one set per component, made from canonical keys, while
  // strongly_connected_components below gets positions from its kernels and reads them through the
  // node objects.
  return name_components(g, released([&] { return kc::kosaraju_strongly_connected_components(*rows); }), true);
}

py::PyResult strongly_connected_components(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (!g.is_directed())
    return undirected_refused(
        "strongly_connected_components is not defined for undirected graphs. Use connected_components instead.");
  if (const kc::DiGraph* s = g.digraph_store())
    return index_components(g, released([&] { return kc::strongly_connected_component_indices_pz_ordered(*s); }),
                            true);
  VKO_TRY(auto csr, multidigraph_csr(*g.multidigraph_store()));
  // The simple and the compressed-row kernel both return positions, so the two roads share
  // index_components and give the same shape of answer.
  auto comps = released([&] { return kc::multidigraph_strongly_connected_component_indices_pz_ordered(*csr); });
  return index_components(g, comps, true);
}

py::PyResult is_strongly_connected(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (!g.is_directed())
    return undirected_refused("is_strongly_connected is not defined for undirected graphs. Use is_connected instead.");
  // Placed after the class test and before the choice of store, so it covers DiGraph and
  // MultiDiGraph alike and neither kernel is started for a graph without nodes.
  if (g.node_count() == 0) return bridge::null_graph_connectivity();
  if (const kc::DiGraph* s = g.digraph_store())
    return py::boolean(released([&] { return kc::digraph_is_strongly_connected(*s); }));
  VKO_TRY(auto csr, multidigraph_csr(*g.multidigraph_store()));
  return py::boolean(released([&] { return kc::multidigraph_is_strongly_connected(*csr); }));
}

namespace {

// ===========================================================================
// Condensation

constexpr const char* kCondensationRefusal = "condensation is not defined for undirected graphs.";

}  // namespace

py::PyResult condensation(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(auto rows, directed_store(g, kCondensationRefusal));
  auto built = released([&] { return kc::condensation(*rows); });
  if (!built) return bridge::store_refused(built.error());
  // Taken by reference so that the graph can be moved out further down instead of copied. The
  // mapping is read in the loop before that move.
  kc::Condensation& result = built.value();
  VKO_TRY(py::Owned mapping, py::take(PyDict_New()));
  // The mapping lists the input nodes in node order: entry i is node i.
  VKO_TRY(NodeObjects objs, g.node_objects());
  // Only the second half of an entry is used, the component number; the node comes from the
  // position. If entry 2 has second = 0, the object of node 2 is mapped to 0.
  for (std::size_t i = 0; i < result.mapping.size(); ++i) {
    VKO_TRY(py::Owned node, object_at(objs, i));
    VKO_TRY(py::Owned number, count(result.mapping[i].second));
    VKO_CHECK(py::check(PyDict_SetItem(mapping.get(), node.get(), number.get())));
  }
  VKO_TRY(py::Owned graph, bridge::accel_digraph_to_py(std::move(result.graph)));
  return py::take(PyTuple_Pack(2, graph.get(), mapping.get()));
}

// Unlike condensation, which returns a (graph, mapping) tuple, this returns the graph alone, with
// the mapping stored in its graph attributes and a set of members on each of its nodes.
py::PyResult condensation_pz_ordered(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (!g.is_directed()) return undirected_refused(kCondensationRefusal);
  // Declared empty because the two store classes call different overloads; one of the branches
  // always fills it before it is dereferenced.
  std::optional<kc::PzCondensation> built;
  if (const kc::DiGraph* s = g.digraph_store()) {
    built.emplace(released([&] { return kc::condensation_pz_ordered(*s); }));
  } else {
    const kc::MultiDiGraph& m = *g.multidigraph_store();
    VKO_TRY(auto csr, multidigraph_csr(m));
    built.emplace(released([&] { return kc::condensation_pz_ordered(m, *csr); }));
  }
  kc::PzCondensation& result = *built;
  VKO_TRY(NodeObjects objs, g.node_objects());
  VKO_TRY(py::Owned mapping, py::take(PyDict_New()));
  // Keeps the member sets until the result graph exists as a Python object, since they can be
  // attached to its nodes only then. Position c holds the set of component c.
  std::vector<py::Owned> members;
  members.reserve(result.components.size());
  for (std::size_t c = 0; c < result.components.size(); ++c) {
    VKO_TRY(py::Owned set, objects_of(g, &objs, result.components[c], true));
    VKO_TRY(py::Owned number, count(c));
    // The mapping is filled component by component, not in node order. With components {2, 0} and
    // {1}, the dict reads node 2: 0, node 0: 0, node 1: 1.
    for (const std::size_t i : result.components[c]) {
      VKO_TRY(py::Owned node, object_at(objs, i));
      VKO_CHECK(py::check(PyDict_SetItem(mapping.get(), node.get(), number.get())));
    }
    members.push_back(std::move(set));
  }
  VKO_TRY(py::Owned graph, bridge::accel_digraph_to_py(std::move(result.graph)));
  // This reference points into the Python object that `graph` owns, so `graph` must stay alive,
  // and must not be released, while `out` is in use.
  auto& out = py::value_of<digraph::PyDiGraph>(graph.get());
  for (std::size_t c = 0; c < members.size(); ++c) {
    // A condensed node is addressed by its component number in decimal, so component 0 is node
    // "0". The kernel's node names and this conversion have to stay in step, or the members would
    // not land on the right nodes.
    VKO_TRY(py::Owned attrs, out.materialize_node_py_attrs(std::to_string(c)));
    VKO_CHECK(py::check(PyDict_SetItemString(attrs.get(), "members", members[c].get())));
  }
  VKO_CHECK(py::check(PyDict_SetItemString(out.attr_dict(), "mapping", mapping.get())));
  return graph;
}

// ===========================================================================
// Aperiodicity, flow hierarchy, semiconnectivity

py::PyResult is_aperiodic(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  // Parallel edges add no new cycle lengths, and aperiodicity depends only on the common divisor
  // of those lengths, so the simple projection suffices. Cycles of length 2 and 3 in one strongly
  // connected graph give divisor 1.
  VKO_TRY(auto rows, directed_store(g, "is_aperiodic is not defined for undirected graphs."));
  return py::boolean(released([&] { return kc::is_aperiodic(*rows); }));
}

py::PyResult flow_hierarchy_accel(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  // Tested by hand because directed_store would raise the not-implemented kind, while this
  // function answers an undirected graph with the general one.
  if (!g.is_directed()) return error_to_py(ErrorKind::general, "flow_hierarchy requires a DiGraph");
  VKO_TRY(auto rows, g.directed_rows());
  return py::take(PyFloat_FromDouble(released([&] { return kc::flow_hierarchy_directed(*rows); })));
}

py::PyResult is_semiconnected(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  // Semiconnectivity asks whether every pair of nodes has a path in at least one direction. That
  // is pure reachability, so a MultiDiGraph can be judged by its simple projection.
  VKO_TRY(auto rows, directed_store(g, "is_semiconnected is not defined for undirected graphs."));
  return py::boolean(released([&] { return kc::is_semiconnected(*rows); }));
}

}  // namespace _vko::algorithms::components
