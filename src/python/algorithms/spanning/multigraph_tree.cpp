// multigraph_minimum_spanning_tree: the minimum spanning forest of a
// MultiGraph over all its parallel edges, as a new MultiGraph that keeps the
// source's nodes, display objects, edge keys and attribute dicts. None when
// the graph is of another class or its data is outside what this path
// reproduces (row display keys, text, map or non-finite weights); the caller
// then computes the tree itself.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "python/algorithms/spanning/spanning.hpp"
#include "python/algorithms/spanning/spanning_common.hpp"
#include "python/lib/registry.hpp"
#include "python/multigraph/py_multigraph.hpp"

namespace _vko::algorithms::spanning {

namespace {

namespace va = vko_algorithms;
using bridge::GraphRef;

// The weight of one multiedge: no value 1.0, Bool 1 or 0, Int and Float
// numerically; none for text, maps and non-finite values.
std::optional<double> multiedge_weight(const vko_runtime::AttrMap* attrs, std::string_view name) {
  if (!attrs) return 1.0;
  const auto it = attrs->find(name);
  if (it == attrs->end()) return 1.0;
  const vko_runtime::RoveVazir& v = it->second;
  if (v.is_string() || v.is_map()) return std::nullopt;
  const std::optional<double> w = v.as_f64();
  if (!w || !std::isfinite(*w)) return std::nullopt;
  return w;
}

struct Candidate {
  std::uint32_t u = 0, v = 0;  // node positions
  std::uint64_t key = 0;
  double weight = 0.0;
  const vko_runtime::AttrMap* attrs = nullptr;
};

}  // namespace

py::PyResult multigraph_minimum_spanning_tree(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(std::string_view weight, a.get_or<py::Str>(1, "weight"));
  {
    VKO_TRY(GraphRef probe, bridge::extract_graph(obj.get()));
    if (probe.kind() != GraphClassKind::MultiGraph) return py::none();
  }
  VKO_TRY(GraphRef g, synced_graph(obj.get()));
  const PyMultiGraph& src = py::value_of<PyMultiGraph>(g.object());
  if (!src.adj_py_keys.empty()) return py::none();
  const vko_classes::MultiGraph& store = src.inner;
  const std::vector<std::string_view> names = store.nodes_ordered();

  // Every multiedge once, in the store's edge order; the stable sort on the
  // weight keeps that order among equal weights.
  std::vector<Candidate> candidates;
  for (const auto& e : store.edges_ordered_indices_borrowed()) {
    const std::optional<double> w = multiedge_weight(e.attrs, weight);
    if (!w) return py::none();
    candidates.push_back({static_cast<std::uint32_t>(e.left), static_cast<std::uint32_t>(e.right), e.key, *w, e.attrs});
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& x, const Candidate& y) { return x.weight < y.weight; });
  va::DisjointSets sets(names.size());
  std::vector<const Candidate*> accepted;
  for (const Candidate& c : candidates)
    if (sets.unite(c.u, c.v)) accepted.push_back(&c);

  VKO_TRY(PyMultiGraph out, PyMultiGraph::new_empty_with_policy(vko_runtime::RuntimePolicy::new_policy(store.mode())));
  VKO_TRY(out.graph, py::take(PyDict_Copy(src.graph.get())));
  out.has_remapped_int_key = src.has_remapped_int_key;
  for (std::string_view k : names) {
    const vko_runtime::AttrMap* stored = store.node_attrs(k);
    out.inner.add_node_with_attrs(k, stored ? *stored : vko_runtime::AttrMap{});
    if (PyObject* shown = src.node_key_map.get(k)) out.keep_display_object(k, shown);
    if (const auto it = src.node_py_attrs.find(k); it != src.node_py_attrs.end()) {
      VKO_TRY(py::Owned d, py::take(PyDict_Copy(it->second.get())));
      out.node_py_attrs.insert_or_assign(std::string(k), std::move(d));
    }
  }
  for (const Candidate* c : accepted) {
    std::string_view u = names[c->u], v = names[c->v];
    if (v < u) std::swap(u, v);
    auto added = out.inner.add_edge_impl(u, v, c->key, c->attrs ? *c->attrs : vko_runtime::AttrMap{});
    if (!added) return bridge::store_refused(added.error());
    const EdgeTriple t = PyMultiGraph::edge_key(u, v, c->key);
    if (const auto it = src.edge_py_attrs.find(t); it != src.edge_py_attrs.end()) {
      VKO_TRY(py::Owned d, py::take(PyDict_Copy(it->second.get())));
      out.edge_py_attrs.insert_or_assign(t, std::move(d));
    }
    VKO_TRY(py::Owned key, src.py_edge_key(u, v, c->key));
    out.remember_edge_key_object(u, v, c->key, key.get());
  }
  return py::Class<PyMultiGraph>::create(std::move(out));
}

}  // namespace _vko::algorithms::spanning
