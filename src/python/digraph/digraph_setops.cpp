// DiGraph: the set-operation and relabelling fast paths behind the Python
// layer's compose, disjoint_union, difference, symmetric_difference and
// relabel_nodes(copy=True). Each builds the result in bulk (one unrecorded
// store call for the nodes and one for the edges) or declines with None.
//
// A live dict is the authoritative side of a node or edge: where an operand
// has one, its conversion is what the result stores, so a result never starts
// with a store that lags behind the dicts it hands out.
#include <utility>
#include <vector>

#include "python/binding/binding.hpp"
#include "python/bridge/errors.hpp"
#include "python/digraph/py_digraph.hpp"
#include "python/lib/conversions.hpp"
#include "python/lib/node_key.hpp"

namespace _vko::digraph {

namespace {

using vko_classes::NamedEdgeAttrs;

// Borrowed live dict of node k, owned by g, or null when the node has none. The callers branch on
// that null: shown_attrs and shown_dict then fall back to the stored map. The empty() test skips
// hashing the key for a graph that has no live node dicts.
PyObject* live_node(const PyDiGraph& g, std::string_view k) {
  if (g.node_py_attrs.empty()) return nullptr;
  auto it = g.node_py_attrs.find(k);
  return it == g.node_py_attrs.end() ? nullptr : it->second.get();
}

// The edge counterpart of live_node, also borrowed. The pair is ordered, so u→v and v→u are
// separate entries and the arguments must come in tail, head order.
PyObject* live_edge(const PyDiGraph& g, std::string_view u, std::string_view v) {
  if (g.edge_py_attrs.empty()) return nullptr;
  auto it = g.edge_py_attrs.find(NamePairView(u, v));
  return it == g.edge_py_attrs.end() ? nullptr : it->second.get();
}

// The attributes of a node or edge as the graph shows them: the live dict
// converted, else a copy of the stored map.
py::Result<vko_runtime::AttrMap> shown_attrs(PyObject* live, const vko_runtime::AttrMap* stored) {
  // A dict that cannot be converted ends the whole operation: the error passes through VKO_TRY in
  // each caller and the half-built result is dropped.
  if (live) return py_dict_to_attr_map(live);
  return stored ? *stored : vko_runtime::AttrMap{};
}

// Python view of a part of a merge: the live dict, else the stored map as a dict.
py::PyResult shown_dict(PyObject* live, const vko_runtime::AttrMap* stored) {
  // This is a new reference to the operand's own dict, not a copy, so a caller may only read from
  // it. The stored-map branch below makes a fresh dict.
  if (live) return py::Owned::borrow(live);
  return attr_map_to_pydict(stored ? *stored : vko_runtime::AttrMap{});
}

// Builds a fresh dict from G's graph attributes and then H's, so H wins on a shared key: {name:
// 'a', x: 1} with {name: 'b'} gives {name: 'b', x: 1}. Neither operand's dict is changed, but the
// values are shared with them.
py::PyResult merged_graph_dict(const PyDiGraph& g, const PyDiGraph& h) {
  VKO_TRY(py::Owned d, py::take(PyDict_New()));
  VKO_CHECK(py::check(PyDict_Update(d.get(), g.graph_dict.get())));
  VKO_CHECK(py::check(PyDict_Update(d.get(), h.graph_dict.get())));
  return d;
}

// ---------------------------------------------------------------------------
// compose

py::PyResult compose_method(py::Self<PyDiGraph> self, py::Args& a) {
  VKO_TRY(py::Borrowed other, a.get<py::InstanceOf<PyDiGraph>>(0));
  // The borrow lasts until the method returns. Everything below depends on that, because the
  // batches hold string views into the operands' node keys.
  auto held = py::Ref<PyDiGraph>::take(other);
  if (!held) return bridge::argument_mutably_borrowed("other");
  const PyDiGraph& g = *self;
  const PyDiGraph& h = **held;
  // Entries in any of these four containers make the method decline, because the bulk path below
  // does not carry them into the result.
  if (!g.succ_py_keys.empty() || !g.pred_py_keys.empty() || !h.succ_py_keys.empty() || !h.pred_py_keys.empty())
    return py::none();
  // The mode comes from G alone; H's mode is not consulted.
  VKO_TRY(PyDiGraph out, PyDiGraph::new_empty_with_mode(g.inner.mode()));
  VKO_TRY(out.graph_dict, merged_graph_dict(g, h));
  // G goes in completely before H, which puts G's nodes first in the result and applies H's
  // attributes after G's for nodes and edges they share.
  for (const PyDiGraph* x : {&g, &h}) {
    const auto& nodes = x->inner.node_map().values_container();
    std::vector<std::pair<std::string_view, vko_runtime::AttrMap>> node_batch;
    node_batch.reserve(nodes.size());
    for (const auto& [k, stored] : nodes) {
      VKO_TRY(vko_runtime::AttrMap m, shown_attrs(live_node(*x, k), &stored));
      node_batch.emplace_back(k, std::move(m));
      // The first operand to show a key supplies its Python object, so a node in both graphs keeps
      // G's object. The lookup also avoids asking H for an object that would not be used.
      if (out.node_key_map.find(k) == out.node_key_map.end()) {
        VKO_TRY(py::Owned obj, x->py_node_key(k));
        out.node_key_map.emplace(k, std::move(obj));
      }
    }
    // Nodes are stored before this operand's edges, so both ends of each edge in the next batch
    // already exist.
    out.inner.extend_nodes_with_attrs_unrecorded(std::move(node_batch));
    std::vector<NamedEdgeAttrs<std::string_view>> edge_batch;
    edge_batch.reserve(x->inner.edge_count());
    const auto& rows = x->inner.succ_rows();
    const auto& edges = x->inner.edge_map();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // Row i lists the successors of the node at position i as positions in the same node
      // container, so nodes[i] and nodes[j] give the names of both ends.
      for (auto j : rows[i]) {
        const std::string_view u = nodes[i].first, v = nodes[j].first;
        auto it = edges.find(vko_classes::IndexPair(static_cast<vko_classes::NodeIndex>(i), j));
        VKO_TRY(vko_runtime::AttrMap m,
                shown_attrs(live_edge(*x, u, v), it == edges.end() ? nullptr : &it->second.get()));
        edge_batch.push_back({u, v, std::move(m)});
      }
    }
    out.inner.extend_edges_with_attrs_unrecorded(std::move(edge_batch));
  }
  // Live dicts where an operand has one, showing the merged attributes: G's
  // side, then H's over it.
  for (const PyDiGraph* x : {&g, &h}) {
    // This loop only picks the keys that need a Python dict: a node with a live dict in at least
    // one operand. A node with none in either gets no dict here, and its attributes stay in the
    // store alone.
    for (const auto& [k, d] : x->node_py_attrs) {
      // When the outer loop reaches H, keys already merged during G's turn are skipped. Their dict
      // already includes H's part.
      if (out.node_py_attrs.find(k) != out.node_py_attrs.end()) continue;
      VKO_TRY(py::Owned merged, py::take(PyDict_New()));
      // Both operands contribute even if only one has a live dict. With G's live {color: 'red'}
      // and H's stored {color: 'blue', w: 1}, the merged dict is {color: 'blue', w: 1}.
      for (const PyDiGraph* y : {&g, &h}) {
        // The key may come from the other operand, so an operand without the node is passed over.
        if (!y->inner.has_node(k)) continue;
        VKO_TRY(py::Owned part, shown_dict(live_node(*y, k), y->inner.node_attrs(k)));
        VKO_CHECK(py::check(PyDict_Update(merged.get(), part.get())));
      }
      out.node_py_attrs.emplace(k, std::move(merged));
    }
    // Edges follow the same scheme as nodes: one merged dict for each edge with a live dict on
    // either side, G's part first and H's over it.
    for (const auto& [k, d] : x->edge_py_attrs) {
      if (out.edge_py_attrs.find(k) != out.edge_py_attrs.end()) continue;
      VKO_TRY(py::Owned merged, py::take(PyDict_New()));
      for (const PyDiGraph* y : {&g, &h}) {
        if (!y->inner.has_edge(k.first, k.second)) continue;
        VKO_TRY(py::Owned part, shown_dict(live_edge(*y, k.first, k.second), y->inner.edge_attrs(k.first, k.second)));
        VKO_CHECK(py::check(PyDict_Update(merged.get(), part.get())));
      }
      out.edge_py_attrs.emplace(k, std::move(merged));
    }
  }
  return py::Class<PyDiGraph>::create(std::move(out));
}

// ---------------------------------------------------------------------------
// disjoint_union

py::PyResult disjoint_union_method(py::Self<PyDiGraph> self, py::Args& a) {
  VKO_TRY(py::Borrowed other, a.get<py::InstanceOf<PyDiGraph>>(0));
  auto held = py::Ref<PyDiGraph>::take(other);
  if (!held) return bridge::argument_mutably_borrowed("other");
  const PyDiGraph& g = *self;
  const PyDiGraph& h = **held;
  VKO_TRY(PyDiGraph out, PyDiGraph::new_empty_with_mode(g.inner.mode()));
  VKO_TRY(out.graph_dict, merged_graph_dict(g, h));
  // Number of nodes already placed, which is also the first label for the next operand. If G has 3
  // nodes they become 0, 1 and 2, and H's start at 3.
  std::size_t offset = 0;
  for (const PyDiGraph* x : {&g, &h}) {
    const auto& nodes = x->inner.node_map().values_container();
    // Owns the new key texts for this operand. Both batches hold views into these strings, so the
    // vector is filled before any view is taken and must outlive the two extend calls below.
    std::vector<std::string> keys;
    keys.reserve(nodes.size());
    std::vector<std::pair<std::string_view, vko_runtime::AttrMap>> node_batch;
    node_batch.reserve(nodes.size());
    for (std::size_t p = 0; p < nodes.size(); ++p) {
      InlineKeyBuffer buf;
      keys.emplace_back(write_int_decimal(buf, static_cast<std::int64_t>(offset + p)));
    }
    for (std::size_t p = 0; p < nodes.size(); ++p) {
      const std::string_view k = nodes[p].first;
      PyObject* live = live_node(*x, k);
      VKO_TRY(vko_runtime::AttrMap m, shown_attrs(live, &nodes[p].second));
      // Nodes are never merged here, so a live dict is simply copied. The copy is shallow: the
      // result has its own dict, but the values are shared with the operand.
      if (live) {
        VKO_TRY(py::Owned c, py::take(PyDict_Copy(live)));
        out.node_py_attrs.emplace(keys[p], std::move(c));
      }
      // The Python label and the key text are made from the same number, offset + p, so the
      // integer object and the store key always name the same node.
      VKO_TRY(py::Owned obj, py::take(PyLong_FromSize_t(offset + p)));
      out.node_key_map.emplace(keys[p], std::move(obj));
      node_batch.emplace_back(keys[p], std::move(m));
    }
    out.inner.extend_nodes_with_attrs_unrecorded(std::move(node_batch));
    std::vector<NamedEdgeAttrs<std::string_view>> edge_batch;
    edge_batch.reserve(x->inner.edge_count());
    const auto& rows = x->inner.succ_rows();
    const auto& edges = x->inner.edge_map();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      for (auto j : rows[i]) {
        // The live dict is looked up under the operand's old names, while the copy and the stored
        // edge go in under the new keys. Positions i and j tie the two together, since keys runs
        // parallel to nodes.
        PyObject* live = live_edge(*x, nodes[i].first, nodes[j].first);
        auto it = edges.find(vko_classes::IndexPair(static_cast<vko_classes::NodeIndex>(i), j));
        VKO_TRY(vko_runtime::AttrMap m, shown_attrs(live, it == edges.end() ? nullptr : &it->second.get()));
        if (live) {
          VKO_TRY(py::Owned c, py::take(PyDict_Copy(live)));
          out.edge_py_attrs.emplace(PyDiGraph::edge_key(keys[i], keys[j]), std::move(c));
        }
        edge_batch.push_back({keys[i], keys[j], std::move(m)});
      }
    }
    out.inner.extend_edges_with_attrs_unrecorded(std::move(edge_batch));
    // This must wait until the operand's edges are in. H's first label depends on it, and without
    // it H's nodes would take G's labels again.
    offset += nodes.size();
  }
  return py::Class<PyDiGraph>::create(std::move(out));
}

// ---------------------------------------------------------------------------
// difference and symmetric_difference

using IndexPairSet = vko_classes::OrderedSet<vko_classes::IndexPair, vko_classes::IndexPairHash>;

// H's edges as pairs of G's node indices; nothing when H has a node G lacks.
std::optional<std::vector<vko_classes::IndexPair>> edges_in_g(const PyDiGraph& g, const PyDiGraph& h) {
  std::vector<vko_classes::IndexPair> out;
  out.reserve(h.inner.edge_count());
  const auto& hn = h.inner.node_map().values_container();
  // Maps a node's position in H to its index in G, so that edges of the two graphs can be compared
  // as plain integer pairs. With G's nodes a, b, c and H's c, a it holds [2, 0], and H's edge c→a,
  // stored as (0, 1), becomes (2, 0).
  std::vector<vko_classes::NodeIndex> to_g(hn.size());
  for (std::size_t i = 0; i < hn.size(); ++i) {
    auto gi = g.inner.node_index(hn[i].first);
    if (!gi) return std::nullopt;
    to_g[i] = static_cast<vko_classes::NodeIndex>(*gi);
  }
  const auto& rows = h.inner.succ_rows();
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (auto j : rows[i]) out.emplace_back(to_g[i], to_g[j]);
  return out;
}

// Shared body of both methods. The result has G's nodes and the edges found only in G, plus those
// found only in H when symmetric is set. For G with 0→1, 1→2 and H with 1→2, 2→0, the difference
// is 0→1 and the symmetric difference is 0→1, 2→0. No graph, node or edge attributes are taken
// over from the operands.
py::PyResult difference_body(py::Self<PyDiGraph> self, py::Args& a, bool symmetric) {
  PyObject* other = a[0].get();
  // An argument of another type, or one that is mutably borrowed, gives None here, where compose
  // raises an error.
  if (!is_digraph(other)) return py::none();
  auto held = py::Ref<PyDiGraph>::take(other);
  if (!held) return py::none();
  const PyDiGraph& g = *self;
  const PyDiGraph& h = **held;
  if (!g.succ_py_keys.empty() || !g.pred_py_keys.empty() || !h.succ_py_keys.empty() || !h.pred_py_keys.empty())
    return py::none();
  std::optional<std::vector<vko_classes::IndexPair>> h_edges = edges_in_g(g, h);
  if (!h_edges) return py::none();
  // The set serves only for lookups. The h_edges vector stays in use because the symmetric step
  // walks it again in H's own edge order.
  IndexPairSet in_h(h_edges->begin(), h_edges->end());
  IndexPairSet in_g;
  const auto& rows = g.inner.succ_rows();
  if (symmetric)
    for (std::size_t i = 0; i < rows.size(); ++i)
      for (auto j : rows[i]) in_g.insert(vko_classes::IndexPair(static_cast<vko_classes::NodeIndex>(i), j));
  VKO_TRY(PyDiGraph out, PyDiGraph::new_empty_with_mode(g.inner.mode()));
  // The key objects and lazy_int_node_stop are taken over together, so the result resolves its
  // node keys from the same data as G.
  for (const auto& [k, obj] : g.node_key_map) out.node_key_map.emplace(k, obj);
  out.lazy_int_node_stop = g.lazy_int_node_stop;
  const auto& nodes = g.inner.node_map().values_container();
  std::vector<std::pair<std::string_view, vko_runtime::AttrMap>> node_batch;
  node_batch.reserve(nodes.size());
  for (const auto& entry : nodes) node_batch.emplace_back(entry.first, vko_runtime::AttrMap{});
  out.inner.extend_nodes_with_attrs_unrecorded(std::move(node_batch));
  std::vector<NamedEdgeAttrs<std::string_view>> edge_batch;
  // Both sides are pairs of G indices, so membership is an integer lookup and no names are
  // compared.
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (auto j : rows[i])
      if (in_h.find(vko_classes::IndexPair(static_cast<vko_classes::NodeIndex>(i), j)) == in_h.end())
        edge_batch.push_back({nodes[i].first, nodes[j].first, {}});
  // The pairs from H are already G indices, so G's node container names them. These edges follow
  // G's in the batch.
  if (symmetric)
    for (const auto& p : *h_edges)
      if (in_g.find(p) == in_g.end()) edge_batch.push_back({nodes[p.first].first, nodes[p.second].first, {}});
  // The count is read before the batch is moved away, because its size afterwards cannot be relied
  // on.
  const std::size_t m = edge_batch.size();
  out.inner.extend_edges_with_attrs_unrecorded(std::move(edge_batch));
  out.nodes_seq = nodes.size();
  out.edges_seq = m;
  return py::Class<PyDiGraph>::create(std::move(out));
}

py::PyResult difference_method(py::Self<PyDiGraph> self, py::Args& a) { return difference_body(self, a, false); }
py::PyResult symmetric_difference_method(py::Self<PyDiGraph> self, py::Args& a) {
  return difference_body(self, a, true);
}

// ---------------------------------------------------------------------------
// relabel

py::PyResult relabel_copy_method(py::Self<PyDiGraph> self, py::Args& a) {
  VKO_TRY(py::Borrowed mapping, a.get<py::Dict>(0));
  const PyDiGraph& g = *self;
  if (!g.succ_py_keys.empty() || !g.pred_py_keys.empty()) return py::none();
  const auto& nodes = g.inner.node_map().values_container();
  // The first pass settles the new key and Python object of every node before any result is built,
  // so declining or failing costs no clean-up. Both vectors run parallel to nodes.
  std::vector<std::string> new_keys;
  std::vector<py::Owned> shown;
  new_keys.reserve(nodes.size());
  shown.reserve(nodes.size());
  // Holds the final keys, mapped or not. A swap {a: b, b: a} passes, but {0: 1} on nodes 0 and 1
  // gives the same key twice and declines, since two nodes would merge into one.
  vko_classes::NameSet seen;
  for (const auto& [k, stored] : nodes) {
    VKO_TRY(py::Owned obj, g.py_node_key(k));
    PyObject* target = PyDict_GetItemWithError(mapping.get(), obj.get());
    // A null result means either that the node is not in the mapping or that the lookup raised,
    // for instance in a key's own comparison. Only the error state tells them apart.
    if (!target && PyErr_Occurred()) return py::Error::raised();
    if (target) {
      if (target == Py_None) return py::none();
      // The lookup returns a borrowed reference, and hashing the target can run Python code that
      // changes the mapping. Holding a reference keeps the object alive through that.
      py::Owned hold = py::Owned::borrow(target);
      if (!hash_key_as_dict_would(target)) return py::Error::raised();
      std::optional<std::string> nk = node_key_to_string(target);
      if (!nk) return py::Error::raised();
      if (!seen.insert(*nk).second) return py::none();
      new_keys.push_back(std::move(*nk));
      shown.push_back(std::move(hold));
    } else {
      if (!seen.insert(k).second) return py::none();
      new_keys.push_back(k);
      shown.push_back(std::move(obj));
    }
  }
  // The store is made straight from G's runtime policy, so the graph dict and the index cache are
  // set up separately in the next two steps.
  PyDiGraph out(PyDiGraph::Store::with_runtime_policy(g.inner.runtime_policy()));
  VKO_TRY(out.graph_dict, py::take(PyDict_Copy(g.graph_dict.get())));
  VKO_TRY(out.node_index_cache, NodeIndexLookupCache::create());
  std::vector<std::pair<std::string_view, vko_runtime::AttrMap>> node_batch;
  node_batch.reserve(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    PyObject* live = live_node(g, nodes[i].first);
    VKO_TRY(vko_runtime::AttrMap m, shown_attrs(live, &nodes[i].second));
    if (live) {
      VKO_TRY(py::Owned c, py::take(PyDict_Copy(live)));
      out.node_py_attrs.emplace(new_keys[i], std::move(c));
    }
    out.node_key_map.emplace(new_keys[i], shown[i]);
    // The batch views the strings in new_keys, which is not changed after the first pass, so the
    // views stay valid for the nodes here and the edges below.
    node_batch.emplace_back(new_keys[i], std::move(m));
  }
  out.inner.extend_nodes_with_attrs_unrecorded(std::move(node_batch));
  std::vector<NamedEdgeAttrs<std::string_view>> edge_batch;
  edge_batch.reserve(g.inner.edge_count());
  const auto& rows = g.inner.succ_rows();
  const auto& edges = g.inner.edge_map();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (auto j : rows[i]) {
      auto it = edges.find(vko_classes::IndexPair(static_cast<vko_classes::NodeIndex>(i), j));
      // The stored map is taken as it is, even for an edge with a live dict; the node loop above
      // converts the live dict instead.
      vko_runtime::AttrMap m = it == edges.end() ? vko_runtime::AttrMap{} : it->second.get();
      if (PyObject* live = live_edge(g, nodes[i].first, nodes[j].first)) {
        VKO_TRY(py::Owned c, py::take(PyDict_Copy(live)));
        out.edge_py_attrs.emplace(PyDiGraph::edge_key(new_keys[i], new_keys[j]), std::move(c));
      }
      edge_batch.push_back({new_keys[i], new_keys[j], std::move(m)});
    }
  }
  out.inner.extend_edges_with_attrs_unrecorded(std::move(edge_batch));
  // Edge dicts were copied, not converted: the flag says whether they may differ.
  out.edges_dirty.store(g.edges_dirty.load());
  return py::Class<PyDiGraph>::create(std::move(out));
}

void describe_setop_methods(py::ClassBuilder<PyDiGraph>& c) {
  c.method<&compose_method>("_native_compose($self, other)")
      .method<&disjoint_union_method>("_native_disjoint_union($self, other)")
      .method<&difference_method>("_native_difference($self, h)")
      .method<&symmetric_difference_method>("_native_symmetric_difference($self, h)")
      .method<&relabel_copy_method>("_native_relabel_copy($self, mapping)");
}

// Initializing this constant makes the registration call when the module's static data is set up;
// the value itself only gives the call a place to run.
const bool registered_digraph_setops = add_digraph_methods(&describe_setop_methods);

}  // namespace

}  // namespace _vko::digraph
