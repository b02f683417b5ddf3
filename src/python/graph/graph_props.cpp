// Graph: the properties `name` and `graph`, copies taken over from another
// graph, instance-dict registration, the private override flags, and the
// lookups and copies shared with the query side.
#include <string>
#include <vector>

#include "python/bridge/errors.hpp"
#include "python/lib/node_key.hpp"
#include "python/lib/conversions.hpp"
#include "python/lib/decision_records.hpp"
#include "python/lib/plain_attr_dict.hpp"
#include "python/classes/copy_frame.hpp"
#include "python/classes/edge_store_map.hpp"
#include "python/classes/int_nodes.hpp"
#include "python/classes/live_dicts.hpp"
#include "python/classes/memory_order.hpp"
#include "python/classes/mirror_ops.hpp"
#include "python/classes/node_displays.hpp"
#include "python/graph/graph_live_sync.hpp"
#include "python/graph/py_graph.hpp"

namespace _vko {

// ---------------------------------------------------------------------------
// Copies and cached lookups

namespace {

// Writes each dict of `dicts` into the store (`stored(key)` reads a stored
// map, `replace(key, map)` writes one) and puts into `out` a one-level copy
// of each non-empty dict; an empty one is what the copy makes from its store
// at first need. One pass over the dicts: an empty dict over an empty stored
// map changes nothing, and with `any_stored` false no stored map is looked
// up for it.
template <class Dicts, class Stored, class Replace>
py::Status push_and_copy_dicts(const Dicts& dicts, Dicts& out, bool any_stored, Stored stored, Replace replace) {
  return for_each_live_dict(dicts, [&](const auto& key, const py::Owned& d) -> py::Status {
    if (PyDict_Size(d.get()) == 0) {
      if (!any_stored) return py::success;
      const vko_runtime::AttrMapRef held = stored(key);
      if (held && !held->empty()) replace(key, vko_runtime::AttrMap{});
      return py::success;
    }
    VKO_CHECK(push_live_dict(d.get(), vko_runtime::attr_map_address(stored(key)),
                             [&](vko_runtime::AttrMap m) { return replace(key, std::move(m)); }));
    VKO_TRY(py::Owned c, py::take(PyDict_Copy(d.get())));
    out.insert_or_assign(key, std::move(c));
    return py::success;
  });
}

template <class Entries>
bool any_nonempty_map(const Entries& entries) {
  for (const auto& entry : entries)
    if (!entry.second.empty()) return true;
  return false;
}

// push_and_copy_dicts for many live edge dicts: each written at its edge's
// storage position in `inner` (found by one walk over the edges) instead of
// by name. When every dict is copied, the copies go into a whole copy of the
// map (no key hashed again).
//
// A dict that plainly equals its stored map (plain_dict_equals_map) needs
// only its copy, and telling that runs no Python code: such dicts are taken
// first, in memory order (dicts_in_memory_order). The others follow in the
// map's order, each written and copied as the entry-by-entry sync does; once
// a conversion may have run Python code (which can edit any live dict), every
// later entry is taken afresh, so the result is the entry-by-entry sync's.
py::Status push_and_copy_edge_dicts_at(const MirrorMap<NamePair, py::Owned>& dicts,
                                       MirrorMap<NamePair, py::Owned>& out, vko_classes::Graph& inner) {
  const bool any_stored = inner.any_edge_attrs();
  if (!any_stored) {
    // No stored map holds anything: when no live dict does either, there is
    // nothing to write and nothing to copy (the copy makes its empty dicts at
    // first need), and no edge needs finding.
    const auto& entries = dicts.values_container();
    constexpr std::size_t kAhead = 8;
    bool all_empty = true;
    for (std::size_t i = 0; i < entries.size() && all_empty; ++i) {
      if (i + kAhead < entries.size()) __builtin_prefetch(entries[i + kAhead].second.get());
      all_empty = PyDict_Size(entries[i].second.get()) == 0;
    }
    if (all_empty) return py::success;
  }
  const std::vector<std::uint32_t> at = live_edge_positions(inner, dicts);
  std::vector<py::Owned> copies(at.size());  // by entry; none for an empty dict
  {
    const std::vector<DictAt> order = dicts_in_memory_order(dicts.values_container());
    // The stored maps lie in storage order: each is asked for some dicts
    // ahead (the edge, then its map).
    constexpr std::size_t kFar = 16;
    constexpr std::size_t kNear = 8;
    auto stored_at = [&](std::size_t k) {
      return k < order.size() && order[k].entry < at.size() ? at[order[k].entry] : kNoEdgePosition;
    };
    for (std::size_t k = 0; k < order.size(); ++k) {
      if (const std::uint32_t far = stored_at(k + kFar); far != kNoEdgePosition)
        inner.prefetch_edge_attrs_at(far, false);
      if (const std::uint32_t near = stored_at(k + kNear); near != kNoEdgePosition)
        inner.prefetch_edge_attrs_at(near, true);
      const std::uint32_t p = stored_at(k);
      PyObject* d = order[k].dict;
      if (p == kNoEdgePosition || PyDict_Size(d) == 0 || !plain_dict_equals_map(d, *inner.edge_attrs_at(p))) continue;
      VKO_TRY(copies[order[k].entry], py::take(PyDict_Copy(d)));
    }
  }
  bool all_copied = true;
  bool python_ran = false;
  // By index, each entry read afresh: the walk stays in bounds whatever a
  // conversion runs.
  for (std::size_t i = 0; i < at.size() && i < dicts.size(); ++i) {
    if (copies[i] && !python_ran) continue;
    // Found to differ above, and no Python code has run since.
    const bool known_to_differ = !copies[i] && !python_ran;
    copies[i].reset();
    const py::Owned d = dicts.values_container()[i].second;
    const std::uint32_t p = at[i];
    if (PyDict_Size(d.get()) == 0) {
      all_copied = false;
      if (any_stored && p != kNoEdgePosition && !inner.edge_attrs_empty_at(p))
        inner.replace_edge_attrs_at(p, vko_runtime::AttrMap{});
      continue;
    }
    if (p == kNoEdgePosition || known_to_differ || !plain_dict_equals_map(d.get(), *inner.edge_attrs_at(p))) {
      std::optional<PlainAttrDict> plain = plain_attr_dict(d.get());
      vko_runtime::AttrMap m;
      if (plain) {
        m = std::move(plain->map);
      } else {
        python_ran = true;
        VKO_TRY(m, py_dict_to_attr_map(d.get()));
      }
      VKO_CHECK(refuse_incompatible_edge_map(m));
      if (p != kNoEdgePosition) inner.replace_edge_attrs_at(p, std::move(m));
    }
    VKO_TRY(copies[i], py::take(PyDict_Copy(d.get())));
  }
  if (all_copied && copies.size() == dicts.size()) {
    out = dicts;
    std::size_t i = 0;
    for (auto it = out.begin(); it != out.end(); ++it, ++i) it.value() = std::move(copies[i]);
    return py::success;
  }
  for (std::size_t i = 0; i < copies.size(); ++i) {
    if (copies[i]) out.emplace(dicts.values_container()[i].first, std::move(copies[i]));
  }
  return py::success;
}

}  // namespace

py::Result<PyGraph> PyGraph::copy(const PyGraph& g) {
  vko_classes::Graph store = g.inner.clone_for_copy_walk();
  PyGraph out(std::move(store));
  VKO_TRY(out.graph_attrs, py::take(PyDict_Copy(g.graph_attrs.get())));
  VKO_TRY(out.node_index_lookup, NodeIndexLookupCache::create());
  out.lazy_int_node_stop = g.lazy_int_node_stop;
  // The map is copied whole: entries and hash slots, no key hashed again.
  out.node_key_map = g.node_key_map;
  // A copy is built by walking the rows in node order: each edge is met first in the
  // row of its earlier endpoint, so only the overrides of that row carry over.
  for (const auto& [key, obj] : g.adj_py_keys) {
    auto row = g.inner.node_index(key.first);
    auto nbr = g.inner.node_index(key.second);
    if (row && nbr && *row <= *nbr) out.adj_py_keys.emplace(key, obj);
  }
  // The new store takes what the live dicts hold: the node dicts always, the
  // edge dicts when they may hold unsynchronised edits (otherwise the store
  // holds it already and every edge dict but the empty ones is copied: an
  // empty dict stands over an empty stored map, and the copy makes an equal
  // one from its store at first need, as it does for the dirty road).
  vko_classes::Graph& inner = out.inner;
  if (!g.node_py_attrs.empty()) {
    VKO_CHECK(push_and_copy_dicts(
        g.node_py_attrs, out.node_py_attrs, any_nonempty_map(inner.node_map().values_container()),
        [&](const std::string& k) { return inner.node_attrs(k); },
        [&](const std::string& k, vko_runtime::AttrMap m) { inner.replace_node_attrs(k, std::move(m)); }));
  }
  // The store keeps the edges' positions (only rows are reordered), and the
  // column's weights equal what it holds: the column carries over, taken once
  // the walks below (which may run Python code that settles it) are done.
  if (!g.edges_dirty.load()) {
    VKO_CHECK(copy_dict_map_except(g.edge_py_attrs, out.edge_py_attrs, [](PyObject* d) { return PyDict_Size(d) == 0; }));
    VKO_TRY(out.weight_column, g.weight_column.copy());
    return out;
  }
  if (live_edges_by_position_pays(g.edge_py_attrs.size(), inner.edge_count())) {
    VKO_CHECK(push_and_copy_edge_dicts_at(g.edge_py_attrs, out.edge_py_attrs, inner));
  } else if (!g.edge_py_attrs.empty()) {
    VKO_CHECK(push_and_copy_dicts(
        g.edge_py_attrs, out.edge_py_attrs, inner.any_edge_attrs(),
        [&](const NamePair& k) { return inner.edge_attrs(k.first, k.second); },
        [&](const NamePair& k, vko_runtime::AttrMap m) -> py::Status {
          VKO_CHECK(refuse_incompatible_edge_map(m));
          inner.replace_edge_attrs(k.first, k.second, std::move(m));
          return py::success;
        }));
  }
  VKO_TRY(out.weight_column, g.weight_column.copy());
  return out;
}

py::PyResult PyGraph::cached_node_key_vec() {
  const auto& nodes = inner.node_map().values_container();
  // The stored display objects are met in turn (DisplayCursor).
  DisplayCursor cursor(node_key_map);
  return cached_display_tuple(node_key_vec_cache, nodes_seq, nodes.size(), [&](std::size_t i) -> py::PyResult {
    const std::string& name = nodes[i].first;
    if (PyObject* stored = cursor.take(name)) return py::Owned::borrow(stored);
    return unstored_display(name);
  });
}

py::Result<std::optional<std::uint64_t>> PyGraph::cached_exact_string_node_index(PyObject* node) {
  if (Py_IS_TYPE(node, &PyUnicode_Type)) {
    VKO_TRY(const std::int64_t i, str_node_index(*this, node));
    if (i >= 0) return std::optional<std::uint64_t>(static_cast<std::uint64_t>(i));
    if (i == NodeIndexLookupCache::kIntAbsent) return std::optional<std::uint64_t>();
  }
  return cached_exact_node_index(*this, node);
}

py::Result<bool> PyGraph::exact_str_node_is_present(PyObject* node) {
  return cached_exact_node_presence(*this, node);
}

py::PyResult PyGraph::drain_decision_records() {
  std::vector<vko_runtime::DecisionRecord> records = inner.runtime_policy_mut().drain_records();
  return decision_records_to_pylist(records);
}

namespace {

// ---------------------------------------------------------------------------
// Properties

py::PyResult name_getter(py::Self<PyGraph> self) { return graph_dict_name(self->graph_attrs.get()); }

py::Status name_setter(py::Self<PyGraph> self, py::Borrowed value) {
  return set_graph_dict_name(self->graph_attrs.get(), value.get());
}

py::PyResult graph_getter(py::Self<PyGraph> self) { return self->graph_attrs; }

py::PyResult absorb_copy_method(py::Self<PyGraph> self, py::Args& a) {
  VKO_TRY(py::Borrowed other, a.get<py::InstanceOf<PyGraph>>(0));
  auto held = py::Ref<PyGraph>::take(other);
  if (!held) return bridge::argument_mutably_borrowed("other");
  VKO_TRY(PyGraph copied, PyGraph::copy(**held));
  // The instance's own registration (its __dict__ and override flags) stays.
  copied.instance_dict = std::move(self->instance_dict);
  PyGraph old = std::exchange(*self, std::move(copied));
  return py::none();
}

py::PyResult register_gc_dict_method(py::Self<PyGraph> self, py::Args& a) {
  VKO_TRY(py::Borrowed dict, a.get<py::Dict>(0));
  InstanceDictGc& gc = *self->instance_dict;
  if (!gc.registered) gc.registered = py::Owned::borrow(dict);
  return py::none();
}

py::PyResult set_private_node_override(py::Self<PyGraph> self, py::Args&) {
  self->instance_dict->private_nodes = true;
  return py::none();
}

py::PyResult set_private_adj_override(py::Self<PyGraph> self, py::Args&) {
  self->instance_dict->private_adjacency = true;
  return py::none();
}

void describe_prop_methods(py::ClassBuilder<PyGraph>& c) {
  using py::Borrow;
  c.property<&name_getter, &name_setter>("name", "The graph's name (graph attribute \"name\").")
      .getter<&graph_getter>("graph", "The graph attribute dict.")
      .method<&absorb_copy_method, Borrow::Exclusive>("_vko_absorb_copy($self, other)",
                                                      "Take over a copy of another Graph.")
      .method<&register_gc_dict_method, Borrow::Exclusive>("_vko_register_gc_dict($self, dict)",
                                                           "Register the instance __dict__ with the collector.")
      .method<&set_private_node_override, Borrow::Exclusive>("_vko_set_private_node_override($self)")
      .method<&set_private_adj_override, Borrow::Exclusive>("_vko_set_private_adj_override($self)");
}

const bool registered_graph_props = add_graph_methods(&describe_prop_methods);

}  // namespace

}  // namespace _vko
