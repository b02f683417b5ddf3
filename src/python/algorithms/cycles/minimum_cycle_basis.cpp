// minimum_cycle_basis: forest, components and the chord order with the lock
// held (the order is the interpreter's set iteration order), then the
// weighted search without it.
#include <cmath>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "algorithms/cycles/minimum_cycle_basis.hpp"
#include "python/algorithms/cycles/cycle_finding.hpp"
#include "python/bridge/graph_ref.hpp"
#include "python/lib/registry.hpp"

namespace _vko::algorithms::cycles {

namespace {

namespace vc = vko_algorithms::cycles;
using bridge::GraphRef;
using bridge::NodeObjects;
using vc::Index;

using Pairs = std::vector<std::pair<Index, Index>>;

// Computes a minimum weight cycle basis of an undirected simple graph. The entry function turns
// the edges into index pairs, and chord_order, with the interpreter lock held, fills real Python
// sets of node tuples to learn the order in which the chords are to be handled. The weights are
// then read and the core search runs with the lock released, taking that order as input. An edge
// is known throughout by its position in the pair list, so the pairs, the storage positions and
// the order must stay aligned.
std::uint64_t pair_key(Index u, Index v) {
  // The smaller index goes in the high half, so (7, 3) and (3, 7) both give 3 * 2^32 + 7. Keys
  // stay distinct as long as an index fits 32 bits.
  return (static_cast<std::uint64_t>(std::min(u, v)) << 32) | std::max(u, v);
}

// The chords of each component in the order a Python set of their (left,
// right) node tuples yields them, as edge positions.
py::Result<std::vector<std::size_t>> chord_order(const GraphRef& g, const NodeObjects& objs, std::size_t n,
                                                 const Pairs& pairs) {
  std::unordered_map<std::uint64_t, std::size_t> position;
  position.reserve(pairs.size());
  for (std::size_t p = 0; p < pairs.size(); ++p) position[pair_key(pairs[p].first, pairs[p].second)] = p;
  const auto tree = vc::spanning_forest_flags(n, pairs);
  // With no flag set, as when self-loops are the only edges, the test below skips the flags and
  // every edge counts as a chord.
  const bool any_tree = std::find(tree.begin(), tree.end(), 1) != tree.end();
  const auto comps = vc::pair_components(n, pairs);
  std::vector<Index> comp_of(n);
  for (std::size_t c = 0; c < comps.size(); ++c)
    for (Index x : comps[c]) comp_of[x] = static_cast<Index>(c);
  std::vector<std::vector<std::size_t>> chords(comps.size());
  for (std::size_t p = 0; p < pairs.size(); ++p)
    if (!(any_tree && tree[p])) chords[comp_of[pairs[p].first]].push_back(p);
  std::vector<std::size_t> order;
  for (const auto& list : chords) {
    if (list.empty()) continue;
    // The iteration order depends on the tuples' hashes and on the insertion history, so it is
    // read from a real set rather than worked out from the indices.
    VKO_TRY(py::Owned set, py::take(PySet_New(nullptr)));
    for (std::size_t p : list) {
      VKO_TRY(py::Owned t, py::take(PyTuple_Pack(2, objs.at(pairs[p].first), objs.at(pairs[p].second))));
      if (PySet_Add(set.get(), t.get()) < 0) return py::Error::raised();
    }
    VKO_TRY(py::Owned it, py::take(PyObject_GetIter(set.get())));
    while (PyObject* raw = PyIter_Next(it.get())) {
      py::Owned item = py::Owned::steal(raw);
      // The set yields tuples, not positions, so both ends go back through their node keys to
      // indices, and pair_key finds the edge.
      VKO_TRY(py::Owned a, py::take(PySequence_GetItem(item.get(), 0)));
      VKO_TRY(py::Owned b, py::take(PySequence_GetItem(item.get(), 1)));
      VKO_TRY(std::string ka, bridge::node_key_of(a.get()));
      VKO_TRY(std::string kb, bridge::node_key_of(b.get()));
      const auto ia = g.node_index(ka), ib = g.node_index(kb);
      if (!ia || !ib) continue;
      auto found = position.find(pair_key(static_cast<Index>(*ia), static_cast<Index>(*ib)));
      if (found != position.end()) order.push_back(found->second);
    }
    // PyIter_Next returns null both at the end and on failure; the error indicator tells them
    // apart.
    if (PyErr_Occurred()) return py::Error::raised();
  }
  return order;
}

py::Error negative_weights() {
  // If building the arguments fails, the exception already set by that failure is the one raised.
  if (py::Owned args = py::Owned::steal(Py_BuildValue("(ss)", "Contradictory paths found:", "negative weights?")))
    PyErr_SetObject(PyExc_ValueError, args.get());
  return py::Error::raised();
}

}  // namespace

py::PyResult minimum_cycle_basis(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto weight, a.opt<py::Str>(1));
  VKO_TRY(GraphRef g, bridge::extract_graph(obj.get()));
  if (g.is_directed()) return bridge::directed_not_implemented();
  if (g.is_multigraph()) return bridge::multigraph_not_implemented();
  if (weight) VKO_CHECK(g.edge_attrs_current());
  const vko_classes::Graph& store = *g.graph_store();
  const std::size_t n = store.node_count();
  // Edges in position order as node indices, with their storage positions.
  const auto& nodes = store.node_map();
  Pairs pairs;
  std::vector<std::size_t> storage;
  for (const auto& e : store.edges_ordered_borrowed()) {
    auto u = nodes.find(e.left), v = nodes.find(e.right);
    // A skipped edge is left out of both lists, so pairs[p] and storage[p] keep describing the
    // same edge.
    if (u == nodes.end() || v == nodes.end()) continue;
    pairs.emplace_back(static_cast<Index>(u - nodes.begin()), static_cast<Index>(v - nodes.begin()));
    storage.push_back(e.position);
  }
  VKO_TRY(NodeObjects objs, g.node_objects());
  VKO_TRY(std::vector<std::size_t> order, chord_order(g, objs, n, pairs));
  std::optional<std::string_view> name;
  if (weight) name = *weight;
  auto run = bridge::released([&]() -> std::optional<vc::MinimumCycleBasis> {
    std::vector<vc::WeightedPair> edges;
    edges.reserve(pairs.size());
    for (std::size_t p = 0; p < pairs.size(); ++p) {
      const double w = vc::cycle_weight(store, storage[p], name);
      // No Python exception can be set without the lock, so an empty result carries the negative
      // weight out and the error is raised afterwards.
      if (w < 0) return std::nullopt;
      edges.push_back({pairs[p].first, pairs[p].second, w});
    }
    return vc::minimum_cycle_basis_core_ordered(n, edges, &order);
  });
  if (!run) return negative_weights();
  return index_lists(objs, run->cycles);
}

}  // namespace _vko::algorithms::cycles
