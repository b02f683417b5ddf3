// MultiDiGraph: copies and the reversed graph. The store is cloned natively;
// only the live dicts are touched from Python. A copy of a graph whose live
// arc dicts may differ from its store carries them together with the dirty
// records, so the next sync of the copy writes them into its store.
#include <utility>

#include "python/classes/copy_frame.hpp"
#include "python/classes/edge_store_map.hpp"
#include "python/classes/collector_hold.hpp"
#include "python/lib/conversions.hpp"
#include "python/multidigraph/multidigraph_copy.hpp"
#include "python/multidigraph/multidigraph_read.hpp"
#include "python/multidigraph/multidigraph_sections.hpp"

namespace _vko::digraph {

namespace {

void carry_dirty_records(PyMultiDiGraph& g, PyMultiDiGraph& out, bool keep_pending) {
  const bool dirty = g.edges_dirty.load();
  std::optional<EdgeTripleSet> pending = g.cloned_edge_dirty_keys();
  if (!keep_pending && !dirty) pending = EdgeTripleSet();
  std::lock_guard lock(out.pending_edge_dirty.mutex);
  out.pending_edge_dirty.value = std::move(pending);
  out.edges_dirty.store(dirty);
}

}  // namespace

py::Result<PyMultiDiGraph> copy_multidigraph(PyMultiDiGraph& g, CopyKind kind) {
  // One dict copy per live dict: the collector would walk them as they come.
  CollectorPause pause;
  const bool verbatim = kind == CopyKind::verbatim;
  // Predecessor rows as a rebuild by walking the successor rows lists them
  // (but for a verbatim copy), put so on their first read.
  PyMultiDiGraph out(verbatim ? g.inner.clone_with_fresh_policy() : g.inner.clone_for_copy_walk());
  VKO_TRY(out.node_index_cache, NodeIndexLookupCache::create());
  if (verbatim) {
    out.graph = g.graph;
  } else {
    VKO_TRY(out.graph, py::take(PyDict_Copy(g.graph.get())));
  }
  // Row display keys as whole maps: no key hashed again.
  out.succ_py_keys = g.succ_py_keys;
  if (verbatim || kind == CopyKind::deep_walk) out.pred_py_keys = g.pred_py_keys;
  bool no_stored_node_attrs = !g.node_py_attrs.empty();
  if (no_stored_node_attrs) {
    for (const auto& node : g.inner.nodes()) {
      if (!node.second.empty()) {
        no_stored_node_attrs = false;
        break;
      }
    }
  }
  // Without any stored edge attribute, an empty live dict is what the copy's
  // store gives back (a verbatim copy keeps every dict as the source has it).
  VKO_CHECK(copy_multi_mirrors(g, out, kind == CopyKind::walk || kind == CopyKind::deep_walk,
                               !verbatim && !g.inner.edges_may_carry_attrs(), no_stored_node_attrs));
  carry_dirty_records(g, out, kind != CopyKind::native);
  return out;
}

namespace {

template <CopyKind K>
py::PyResult copy_method(py::Self<PyMultiDiGraph> self, py::Args&) {
  VKO_TRY(PyMultiDiGraph out, copy_multidigraph(*self, K));
  return py::Class<PyMultiDiGraph>::create(std::move(out));
}

py::PyResult to_directed_method(py::Self<PyMultiDiGraph> self, py::Args& a) {
  return copy_method<CopyKind::walk>(self, a);
}

py::PyResult native_deepcopy_method(py::Self<PyMultiDiGraph> self, py::Args& a) {
  py::Owned memo = a.has(0) && a[0].get() != Py_None ? py::Owned::borrow(a[0].get()) : py::Owned::steal(PyDict_New());
  if (!memo) return py::Error::raised();
  VKO_TRY(PyMultiDiGraph out, copy_multidigraph(*self, CopyKind::verbatim));
  VKO_CHECK(deepcopy_multi_dicts(out, memo.get()));
  return py::Class<PyMultiDiGraph>::create(std::move(out));
}

// Every arc turned around, keys, attributes and display keys kept. Arc dicts
// with edits the store has not seen are written into the new store; dicts
// the store rebuilds exactly are left to be rebuilt; the others are carried.
py::PyResult reverse_method(py::Self<PyMultiDiGraph> self, py::Args&) {
  PyMultiDiGraph& g = *self;
  const bool dirty = g.edges_dirty.load();
  g.drain_pending_edge_dirty();
  std::optional<EdgeTripleSet> pending;
  if (dirty) pending = g.cloned_edge_dirty_keys();
  PyMultiDiGraph out(g.inner.reversed());
  VKO_TRY(out.node_index_cache, NodeIndexLookupCache::create());
  for (const auto& node : out.inner.nodes()) {
    VKO_TRY(py::Owned shown, g.py_node_key(node.first));
    out.keep_display_object(node.first, shown.get());
  }
  for (const auto& [pair, obj] : g.succ_py_keys) out.pred_py_keys.emplace(pair, obj);
  VKO_TRY(out.graph, py::take(PyDict_Copy(g.graph.get())));
  out.has_remapped_int_key = g.has_remapped_int_key;
  for (const auto& [key, d] : g.node_py_attrs) {
    VKO_TRY(py::Owned c, py::take(PyDict_Copy(d.get())));
    VKO_TRY(vko_runtime::AttrMap m, py_dict_to_attr_map(c.get()));
    out.inner.replace_node_attrs(key, std::move(m));
    out.node_py_attrs.insert_or_assign(key, std::move(c));
  }
  for (const auto& [t, obj] : g.edge_py_keys) out.remember_edge_key_object(t.hi, t.lo, t.key, obj.get());
  for (const auto& [t, d] : g.edge_py_attrs) {
    const bool unsynced = dirty && (!pending || pending->count(t));
    if (!unsynced && dict_rebuilds_from_store(d.get())) continue;
    VKO_TRY(py::Owned c, py::take(PyDict_Copy(d.get())));
    if (unsynced) {
      VKO_TRY(vko_runtime::AttrMap m, edge_dict_to_store_map(c.get()));
      out.inner.replace_edge_attrs(t.hi, t.lo, t.key, std::move(m));
    }
    out.edge_py_attrs.insert_or_assign(PyMultiDiGraph::edge_key(t.hi, t.lo, t.key), std::move(c));
  }
  return py::Class<PyMultiDiGraph>::create(std::move(out));
}

}  // namespace

void describe_copy_methods(MultiDiGraphBuilder& c) {
  c.method<&copy_method<CopyKind::walk>>("copy($self)", "A copy with one-level copies of the attribute dicts.")
      .method<&copy_method<CopyKind::verbatim>>("__copy__($self)")
      .method<&copy_method<CopyKind::deep_walk>>("__deepcopy__($self, _memo=None)")
      .method<&copy_method<CopyKind::native>>("_native_copy($self)")
      .method<&native_deepcopy_method>("_native_deepcopy($self, memo=None)")
      .method<&to_directed_method>("to_directed($self)", "A copy (the graph is directed already).")
      .method<&reverse_method>("reverse($self)", "A new graph with every arc turned around.");
}

}  // namespace _vko::digraph
