// One cycle of a graph (node-order and row-order searches, keyed multigraph
// walks), fundamental cycle bases, girth and elementary circuits.
#include "python/algorithms/cycles/cycle_finding.hpp"

#include <string_view>
#include <unordered_map>
#include <vector>

#include "algorithms/cycles/cycle_finding.hpp"
#include "python/bridge/graph_ref.hpp"
#include "python/lib/registry.hpp"
#include "python/multidigraph/py_multidigraph.hpp"
#include "python/multigraph/py_multigraph.hpp"

namespace _vko::algorithms::cycles {

namespace {

namespace vc = vko_algorithms::cycles;
using bridge::extract_graph;
using bridge::GraphRef;
using bridge::NodeObjects;
using vc::Index;


// The simple rows a search walks: the undirected store's, or the directed
// store's successor rows (a MultiDiGraph through its projection). `keep`
// holds what the view points into.
struct SimpleRows {
  // The pointer is type-erased so that one struct can own either a directed store's CSR or the
  // undirected rows. It must live as long as the view is in use.
  std::shared_ptr<const void> keep;
  vko_algorithms::RowView view;
};

// Chooses the rows by the graph's direction. Callers keep the returned struct in a local until
// their search has ended, because the view alone owns nothing.
py::Result<SimpleRows> simple_rows(GraphRef& g) {
  if (g.is_directed()) {
    VKO_TRY(bridge::DirectedRows store, g.directed_rows());
    // The CSR is requested with the lock released. A refusal comes back as a value and becomes a
    // Python error only on the next line, when the lock is held again.
    auto csr = bridge::released([&] { return store->csr(); });
    if (!csr) return bridge::store_refused(csr.error());
    return SimpleRows{csr.value(), vko_algorithms::successor_view(*csr)};
  }
  VKO_TRY(auto rows, g.undirected_rows());
  return SimpleRows{rows, rows->view()};
}

// Keeps the tail and head of the steps, in their order, and drops the keys, which mean nothing for
// simple rows.
std::vector<vko_classes::IndexPair> step_pairs(const std::vector<vc::CycleStep>& steps) {
  std::vector<vko_classes::IndexPair> pairs;
  pairs.reserve(steps.size());
  for (const auto& e : steps) pairs.emplace_back(e.tail, e.head);
  return pairs;
}


// Keyed rows of a multigraph store: per node in node order, each neighbour
// (successor) in row order with every key of the pair in insertion order.
template <class Store, class Neighbours, class Keys>
vc::KeyedRows keyed_rows(const std::vector<std::string_view>& names, Neighbours&& neighbours, Keys&& keys) {
  // The map's keys are views into the strings behind `names`, so no text is copied, and those
  // strings must outlive this call. A node's position in `names` becomes its index.
  std::unordered_map<std::string_view, Index> at;
  at.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) at.emplace(names[i], static_cast<Index>(i));
  vc::KeyedRows rows;
  rows.offsets.reserve(names.size() + 1);
  // Row i spans offsets[i] to offsets[i + 1], so n nodes need n + 1 offsets. With nodes a and b
  // joined by undirected edges with keys 0 and 1, the entries are (1,0), (1,1), (0,0), (0,1) and
  // the offsets 0, 2, 4.
  rows.offsets.push_back(0);
  for (std::string_view u : names) {
    for (std::string_view v : neighbours(u)) {
      auto it = at.find(v);
      // A neighbour that isn't in `names` has no index and is left out of the row.
      if (it == at.end()) continue;
      for (std::uint64_t k : keys(u, v)) rows.entries.emplace_back(it->second, k);
    }
    rows.offsets.push_back(rows.entries.size());
  }
  return rows;
}

// Turns steps into a list of (tail, head, key) tuples. The step indices are used both in `names`
// and in the node objects, so the two must have the same node order.
template <class PyClass>
py::PyResult keyed_steps(const GraphRef& g, const PyClass& cls, const std::vector<std::string_view>& names,
                         const std::vector<vc::CycleStep>& steps) {
  VKO_TRY(NodeObjects objs, g.node_objects());
  VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(steps.size()))));
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const auto& e = steps[i];
    // The key object is made before the tuple, so a failure here leaves no unfinished tuple to
    // release. The partly filled list is released by its owner.
    VKO_TRY(py::Owned key, cls.py_edge_key(names[e.tail], names[e.head], e.key));
    PyObject* t = PyTuple_New(3);
    if (!t) return py::Error::raised();
    PyObject* u = objs.at(e.tail);
    PyObject* v = objs.at(e.head);
    // PyTuple_SetItem takes over a reference. The node objects are borrowed from `objs` and need
    // one of their own, while the key's owner gives its reference up through release().
    Py_INCREF(u);
    Py_INCREF(v);
    PyTuple_SetItem(t, 0, u);
    PyTuple_SetItem(t, 1, v);
    PyTuple_SetItem(t, 2, key.release());
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), t);
  }
  return list;
}

}  // namespace

py::PyResult index_lists(const bridge::NodeObjects& objs, const std::vector<std::vector<vko_algorithms::cycles::Index>>& lists) {
  VKO_TRY(py::Owned out, py::take(PyList_New(static_cast<Py_ssize_t>(lists.size()))));
  for (std::size_t i = 0; i < lists.size(); ++i) {
    VKO_TRY(py::Owned list, bridge::index_list(objs, lists[i]));
    // PyList_SetItem takes over the inner list's reference, hence the release().
    PyList_SetItem(out.get(), static_cast<Py_ssize_t>(i), list.release());
  }
  return out;
}

// ---- one cycle ----

py::PyResult find_cycle(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(SimpleRows rows, simple_rows(g));
  const bool directed = g.is_directed();
  // The sorted rows are local to this lambda, and the result holds indices rather than views, so
  // nothing refers to them afterwards.
  auto cycle = bridge::released([&] {
    const auto sorted = vc::sorted_rows(rows.view);
    return directed ? vc::find_cycle_directed(sorted.view()) : vc::find_cycle_undirected(sorted.view());
  });
  // No cycle is an exception here, whereas find_cycle_simple and find_cycle_multigraph_simple
  // return None.
  if (!cycle) return error_to_py(ErrorKind::no_cycle, "No cycle found.");
  std::vector<vko_classes::IndexPair> pairs;
  pairs.reserve(cycle->size() - 1);
  // Neighbouring indices become edges and no closing edge is added, so the sequence must already
  // end on its starting node: 2, 0, 1, 2 gives (2,0), (0,1), (1,2).
  for (std::size_t i = 0; i + 1 < cycle->size(); ++i) pairs.emplace_back((*cycle)[i], (*cycle)[i + 1]);
  VKO_TRY(NodeObjects objs, g.node_objects());
  return bridge::index_pair_list(objs, pairs);
}

py::PyResult find_cycle_simple(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(SimpleRows rows, simple_rows(g));
  const bool undirected = !g.is_directed();
  // Unlike find_cycle, this walks the rows in the order the store gives them, without sorting.
  auto steps = bridge::released([&] { return vc::find_cycle_in_rows(rows.view, undirected); });
  if (!steps) return py::none();
  VKO_TRY(NodeObjects objs, g.node_objects());
  return bridge::index_pair_list(objs, step_pairs(*steps));
}

py::PyResult find_cycle_multigraph_simple(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (const auto* m = g.multigraph_store()) {
    // The index space of the search: steps come back as positions in this list, and keyed_steps
    // looks up the edge keys through the same names.
    const std::vector<std::string_view> names = m->nodes_ordered();
    auto steps = bridge::released([&] {
      const auto rows = keyed_rows<vko_classes::MultiGraph>(
          names, [&](std::string_view u) { return m->neighbors(u).value_or(std::vector<std::string_view>{}); },
          [&](std::string_view u, std::string_view v) { return m->edge_keys_vec(u, v); });
      // The flag says that the rows are undirected; the MultiDiGraph branch passes false.
      return vc::find_cycle_in_keyed_rows(rows, true);
    });
    if (!steps) return py::none();
    return keyed_steps(g, py::value_of<PyMultiGraph>(g.object()), names, *steps);
  }
  if (const auto* m = g.multidigraph_store()) {
    std::vector<std::string_view> names;
    names.reserve(m->node_count());
    for (const auto& node : m->nodes()) names.emplace_back(node.first);
    auto steps = bridge::released([&] {
      const auto rows = keyed_rows<vko_classes::digraph::MultiDiGraph>(
          names, [&](std::string_view u) { return m->successors(u).value_or(std::vector<std::string_view>{}); },
          [&](std::string_view u, std::string_view v) {
            // A pair without keys yields an empty list and so adds no entries to the row.
            return m->edge_keys(u, v).value_or(std::vector<std::uint64_t>{});
          });
      return vc::find_cycle_in_keyed_rows(rows, false);
    });
    if (!steps) return py::none();
    return keyed_steps(g, py::value_of<digraph::PyMultiDiGraph>(g.object()), names, *steps);
  }
  // A graph with neither multigraph store gets None, the same answer as a multigraph without a
  // cycle.
  return py::none();
}

// ---- cycle bases and girth ----

py::PyResult cycle_basis(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  // Direction is checked before the root is read, so a directed graph gets this error whatever
  // root was passed.
  if (g.is_directed()) return bridge::directed_not_implemented();
  VKO_TRY(auto root_obj, a.opt<py::Object>(1));
  std::optional<Index> root;  // a root that is no node is ignored
  if (root_obj) {
    // An object that can't be turned into a key is still an error; only a valid key that names no
    // node leaves the root unset.
    VKO_TRY(std::string key, bridge::node_key_of(root_obj->get()));
    if (auto at = g.node_index(key)) root = static_cast<Index>(*at);
  }
  VKO_TRY(auto rows, g.undirected_rows());
  auto cycles = bridge::released([&] { return vc::cycle_basis(rows->view(), root); });
  VKO_TRY(NodeObjects objs, g.node_objects());
  return index_lists(objs, cycles);
}

py::PyResult girth(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (g.is_directed()) return bridge::directed_not_implemented();
  if (g.is_multigraph()) return bridge::multigraph_not_implemented();
  VKO_TRY(bridge::UndirectedRows store, g.undirected());
  VKO_TRY(auto rows, g.undirected_rows());
  // This is a reference into the store, so `store` has to stay alive until the search below has
  // finished.
  const std::vector<std::uint8_t>& loops = store->self_loop_flags();
  auto best = bridge::released([&] { return vc::girth(rows->view(), loops); });
  // An absent result becomes None rather than a number.
  if (!best) return py::none();
  return py::take(PyLong_FromUnsignedLongLong(*best));
}

// ---- elementary circuits ----

py::PyResult simple_cycles(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (!g.is_directed())
    return error_to_py(ErrorKind::general, "simple_cycles is not defined for undirected graphs. Use cycle_basis instead.");
  VKO_TRY(SimpleRows rows, simple_rows(g));
  VKO_TRY(auto order, g.canonical_order());
  auto cycles = bridge::released([&] {
    std::vector<Index> rank(order->size());
    // Inverts the canonical order, from position to node into node to position. An order of 2, 0,
    // 1 gives rank[2] = 0, rank[0] = 1 and rank[1] = 2. This relies on the order naming each node
    // index once.
    for (std::size_t i = 0; i < order->size(); ++i) rank[(*order)[i]] = static_cast<Index>(i);
    const auto sorted = vc::sorted_rows(rows.view);
    return vc::simple_cycles(sorted.view(), rank);
  });
  VKO_TRY(NodeObjects objs, g.node_objects());
  return index_lists(objs, cycles);
}

}  // namespace _vko::algorithms::cycles
