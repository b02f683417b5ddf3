// Graph: synchronisation of the live attribute dicts into the store, the fast
// edge-dict accessor and the bulk attribute setters.
#include <string>
#include <vector>

#include "python/lib/node_key.hpp"
#include "python/lib/conversions.hpp"
#include "python/graph/graph_query_common.hpp"
#include "python/graph/graph_live_sync.hpp"
#include "python/classes/attr_setters.hpp"
#include "python/graph/py_graph.hpp"
#include "python/classes/live_sync.hpp"
#include "python/classes/held_dicts.hpp"

namespace _vko {

namespace {
using namespace attr_setters;

// sync_edges over many live dicts: every dict converted first (in the live
// map's order), then written at its edge's storage position.
py::Status sync_edges_by_position(PyGraph& g) {
  // Entry i of this list belongs to the i-th live dict in map order, so dicts and maps below must
  // keep that order with no entry skipped.
  const std::vector<std::uint32_t> at = live_edge_positions(g.inner, g.edge_py_attrs);
  std::vector<py::Owned> dicts;
  dicts.reserve(g.edge_py_attrs.size());
  for (const auto& entry : g.edge_py_attrs) dicts.push_back(entry.second);
  std::vector<vko_runtime::AttrMap> maps;
  maps.reserve(dicts.size());
  // The loop walks its own references, not the live map. A dict that fails to convert returns from
  // here, before any edge of the store has been written.
  for (const py::Owned& d : dicts) {
    VKO_TRY(vko_runtime::AttrMap m, edge_dict_to_store_map(d.get()));
    maps.push_back(std::move(m));
  }
  for (std::size_t i = 0; i < at.size(); ++i) {
    // A live dict whose edge has no position in the store is passed over, and its converted map is
    // dropped.
    if (at[i] != kNoEdgePosition) g.inner.replace_edge_attrs_at(at[i], std::move(maps[i]));
  }
  return py::success;
}

// Every live edge dict into the store by names.
py::Status sync_edges_by_name(PyGraph& g) {
  struct Row {
    NamePair key;
    vko_runtime::AttrMap attrs;
  };
  // Names and references are copied out so that the live map is not being iterated while the dicts
  // are converted.
  std::vector<std::pair<NamePair, py::Owned>> dicts;
  dicts.reserve(g.edge_py_attrs.size());
  for (const auto& entry : g.edge_py_attrs) dicts.emplace_back(entry.first, entry.second);
  std::vector<Row> rows;
  rows.reserve(dicts.size());
  for (auto& [key, d] : dicts) {
    VKO_TRY(vko_runtime::AttrMap m, edge_dict_to_store_map(d.get()));
    rows.push_back({std::move(key), std::move(m)});
  }
  // Writing starts only once every row has converted, so a conversion error leaves the store as it
  // was.
  for (Row& r : rows) g.inner.replace_edge_attrs(r.key.first, r.key.second, std::move(r.attrs));
  return py::success;
}

// Whether a watched dict's edge is gone or its dict shows what the store holds.
bool watched_unchanged(const PyGraph& g, const NamePair& k, PyObject* d) {
  // A missing edge counts as unchanged because there is nothing to write it to. The test comes
  // first so that attributes are not asked for an edge the store lacks.
  return !g.inner.has_edge(k.first, k.second) || live_dict_shows(d, g.inner.edge_attrs(k.first, k.second).get());
}

// The watched live dicts that differ from the store, into it by names.
py::Status sync_watched_edges(PyGraph& g) {
  // The predicate filters out dicts that already match, and the rest arrive converted, so the
  // writes below start after the last possible conversion error.
  VKO_TRY(auto rows, converted_watched_dicts(g.watched_edges.keys, g.edge_py_attrs, [&](const NamePair& k, PyObject* d) {
            return watched_unchanged(g, k, d);
          }));
  for (auto& [key, m] : rows) g.inner.replace_edge_attrs(key.first, key.second, std::move(m));
  return py::success;
}

// The exposed set after a sync that left dicts watched: their edges, or
// every edge when some cannot be named by index.
void expose_watched(PyGraph& g) {
  std::lock_guard lock(g.exposed_edges.mutex);
  auto& exposed = g.exposed_edges.value;
  // An empty optional stands for every edge, while an engaged one lists the exposed edges.
  // Starting from empty makes each early return fall back to the wider meaning.
  exposed.reset();
  if (!g.watched_edges.only.load()) return;
  exposed.emplace();
  for (const NamePair& key : g.watched_edges.keys) {
    auto i = g.inner.node_index(key.first);
    auto j = g.inner.node_index(key.second);
    if (!i || !j) {
      exposed.reset();
      return;
    }
    // The smaller index goes first because the edge is undirected: nodes 7 and 3 give the pair (3,
    // 7) whichever way round the key names them.
    exposed->insert(vko_classes::IndexPair(static_cast<vko_classes::NodeIndex>(std::min(*i, *j)),
                                           static_cast<vko_classes::NodeIndex>(std::max(*i, *j))));
  }
}

// The live edge dicts into the store (every one, or only the watched ones
// while the mark stands for them alone). The graph is clean afterwards unless
// Python still holds a live dict it may write without asking again; either
// way a new marking period starts (edges handed out from now on are marked
// afresh).
py::Status sync_edges(PyGraph& g) {
  // Read once, so that the write and the search for held dicts below cover the same set of edges
  // even though the marks are settled in between.
  const bool watch_only = g.watched_edges.only.load();
  if (watch_only) {
    VKO_CHECK(sync_watched_edges(g));
  } else {
    // Both routes store the same data; the choice weighs the number of live dicts against the
    // number of edges.
    const bool by_position = live_edges_by_position_pays(g.edge_py_attrs.size(), g.inner.edge_count());
    VKO_CHECK(by_position ? sync_edges_by_position(g) : sync_edges_by_name(g));
  }
  // Looks for dicts that something outside the graph still refers to. The first callback gives the
  // references the graph itself accounts for: one from edge_py_attrs, and a second when the index
  // cache holds the same dict. The second callback passes on the graph's other Python holders, so
  // that they can be visited too.
  auto held = still_held_edge_dicts(g, g.edge_py_attrs, watch_only ? &g.watched_edges.keys : nullptr,
                                    g.inner.node_count() + g.inner.edge_count(),
                                    [&](const NamePair& k, PyObject* d) -> Py_ssize_t {
                                      auto i = g.inner.node_index(k.first);
                                      auto j = g.inner.node_index(k.second);
                                      // Without both node indices there can be no cache lookup, so
                                      // just the live map's own reference is counted.
                                      if (!i || !j) return 1;
                                      const IndexedEdgeDict* e = g.edge_attrs_by_index.find(index_pair_key(*i, *j));
                                      return e && e->dict.get() == d ? 2 : 1;
                                    },
                                    [&](visitproc close, void* census) {
                                      close(g.graph_attrs.get(), census);
                                      if (g.instance_dict) g.instance_dict->traverse(close, census);
                                      g.weight_column.traverse(close, census);
                                    });
  const bool clean = settle_watched_edges(g.watched_edges, std::move(held));
  // Counts each sync that got through, clean or not; a conversion error has returned before this
  // point.
  ++g.edge_syncs;
  // While a dict is still held outside, the dirty flag stays set so that the next sync looks
  // again, and the exposed set is rebuilt from the watched edges.
  if (clean)
    g.edges_dirty.store(false);
  else
    expose_watched(g);
  return py::success;
}

// Tries the index cache first, then falls back to canonical names. The slow route creates the live
// dict if needed and, for exact str or int nodes, files it in the cache so that the next call for
// the same edge can take the short way.
py::PyResult edge_attr_dict_fast_method(py::Self<PyGraph> self, py::Args& a) {
  PyGraph& g = *self;
  PyObject* u = a[0].get();
  PyObject* v = a[1].get();
  const bool fast = is_exact_str_or_int(u) && is_exact_str_or_int(v);
  if (fast) {
    VKO_TRY(auto cached, graph_query::cached_exact_edge_dict(g, u, v));
    if (cached) return std::move(*cached);
  }
  VKO_TRY(std::string ku, canonical_key(u));
  VKO_TRY(std::string kv, canonical_key(v));
  // Besides answering None for a missing edge, this check makes the two node_index dereferences
  // below valid, since an edge implies both its nodes.
  if (!g.inner.has_edge(ku, kv)) return py::none();
  // The caller may write into the dict at any time after it is returned, so the edge is marked
  // before the dict is handed out.
  g.mark_edge_exposed(*g.inner.node_index(ku), *g.inner.node_index(kv));
  VKO_TRY(py::Owned d, g.materialize_edge_py_attrs(ku, kv));
  if (fast) {
    VKO_TRY(auto iu, g.cached_exact_string_node_index(u));
    VKO_TRY(auto iv, g.cached_exact_string_node_index(v));
    if (iu && iv) g.remember_edge_py_attrs_by_index(*iu, *iv, d.get());
  }
  return d;
}

}  // namespace

// A cheap test that may answer true without a real difference. A clean graph gives false at once;
// dicts are compared one by one only when the watched edges are the sole candidates and number at
// most kWatchedCompared.
bool edges_may_differ(const PyGraph& g) {
  if (!g.edges_dirty.load()) return false;
  const auto& w = g.watched_edges;
  if (!w.only.load() || w.keys.size() > kWatchedCompared) return true;
  return some_watched_dict_differs(w.keys, g.edge_py_attrs,
                                   [&](const NamePair& k, PyObject* d) { return watched_unchanged(g, k, d); });
}

// Nodes go first, and only on request; edges follow when marked dirty. Each half converts before
// it writes, but the halves are separate: if an edge dict fails to convert, the node attributes
// already written stay in the store.
py::Status PyGraph::sync_attrs_to_inner(bool nodes) {
  if (nodes) {
    std::vector<std::pair<std::string, py::Owned>> dicts;
    dicts.reserve(node_py_attrs.size());
    for (const auto& entry : node_py_attrs) dicts.emplace_back(entry.first, entry.second);
    std::vector<std::pair<std::string, vko_runtime::AttrMap>> maps;
    maps.reserve(dicts.size());
    for (auto& [key, d] : dicts) {
      VKO_TRY(vko_runtime::AttrMap m, py_dict_to_attr_map(d.get()));
      maps.emplace_back(std::move(key), std::move(m));
    }
    for (auto& [key, m] : maps) inner.replace_node_attrs(key, std::move(m));
  }
  if (edges_dirty.load()) VKO_CHECK(sync_edges(*this));
  return py::success;
}

namespace {

// ---------------------------------------------------------------------------
// Bulk setters

py::PyResult broadcast_node_attribute(py::Self<PyGraph> self, py::Args& a) {
  PyGraph& g = *self;
  VKO_TRY(py::Owned name, attr_setters::name_arg(a, 0));
  PyObject* value = a[1].get();
  std::vector<std::string> keys;
  // The keys are copied so that the loop does not iterate the store's node map while live dicts
  // are being made.
  keys.reserve(g.inner.node_count());
  for (const auto& entry : g.inner.node_map().values_container()) keys.push_back(entry.first);
  for (const std::string& k : keys) {
    // Makes the live dict if the node has none yet. An error part way leaves the value set on the
    // nodes already visited.
    VKO_TRY(py::Owned d, g.materialize_node_py_attrs(k));
    VKO_CHECK(attr_setters::set_in(d.get(), name.get(), value));
  }
  return py::none();
}

py::Status broadcast_edges(PyGraph& g, PyObject* name, PyObject* value) {
  // Equal sizes are taken to mean that every edge has its live dict. With 5 edges and 5 dicts the
  // value goes straight into the dicts; with 5 edges and 3 dicts the route below visits all 5
  // edges and makes the missing dicts.
  if (g.edge_py_attrs.size() == g.inner.edge_count()) {
    std::vector<py::Owned> dicts;
    dicts.reserve(g.edge_py_attrs.size());
    for (const auto& entry : g.edge_py_attrs) dicts.push_back(entry.second);
    for (const py::Owned& d : dicts) VKO_CHECK(attr_setters::set_in(d.get(), name, value));
    return py::success;
  }
  // The edge listing is borrowed from the store, so the names are copied into strings before any
  // dict is made.
  std::vector<std::pair<std::string, std::string>> edges;
  edges.reserve(g.inner.edge_count());
  for (const auto& e : g.inner.edges_ordered_borrowed()) edges.emplace_back(e.left, e.right);
  for (const auto& [u, v] : edges) {
    VKO_TRY(py::Owned d, g.materialize_edge_py_attrs(u, v));
    VKO_CHECK(attr_setters::set_in(d.get(), name, value));
  }
  return py::success;
}

py::PyResult broadcast_edge_attribute(py::Self<PyGraph> self, py::Args& a) {
  VKO_TRY(py::Owned name, attr_setters::name_arg(a, 0));
  py::Status done = broadcast_edges(*self, name.get(), a[1].get());
  // The mark comes before the status check on purpose: a broadcast that failed part way has
  // already changed some dicts, and these must still reach the store at the next sync.
  self->mark_edges_dirty();
  VKO_CHECK(std::move(done));
  return py::none();
}

// Methods that create or write live dicts ask for an exclusive borrow of the graph.
void describe_attr_methods(py::ClassBuilder<PyGraph>& c) {
  using py::Borrow;
  c.method<&live_sync::sync_attrs_method<PyGraph>>("_vko_sync_attrs_to_inner($self)",
                                                  "Write the live node and edge dicts into the store.")
      .method<&live_sync::sync_edge_attrs_method<PyGraph>>("_vko_sync_edge_attrs_to_inner($self)",
                                                          "Write the live edge dicts into the store.")
      .method<&edge_attr_dict_fast_method, Borrow::Exclusive>("_vko_edge_attr_dict_fast($self, u, v)",
                                                              "The live attribute dict of an edge, or None.")
      .method<&broadcast_node_attribute, Borrow::Exclusive>("_native_broadcast_node_attribute($self, name, value)")
      .method<&broadcast_edge_attribute, Borrow::Exclusive>("_native_broadcast_edge_attribute($self, name, value)")
      .method<&set_node_attribute_scalar<PyGraph>, Borrow::Exclusive>("_native_set_node_attribute_scalar($self, values, name)")
      .method<&set_edge_attribute_scalar<PyGraph>, Borrow::Exclusive>("_native_set_edge_attribute_scalar($self, values, name)")
      .method<&set_node_attributes_dict<PyGraph>, Borrow::Exclusive>("_native_set_node_attributes_dict($self, values)")
      .method<&set_edge_attributes_dict<PyGraph>, Borrow::Exclusive>("_native_set_edge_attributes_dict($self, values)");
}

// The variable exists for its initialiser, which hands the method table over during static
// initialisation without a call from elsewhere.
const bool registered_graph_attrs = add_graph_methods(&describe_attr_methods);

}  // namespace

}  // namespace _vko
