#include "python/readwrite/report.hpp"

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>
#include <string>
#include <vector>

#include "python/binding/exceptions.hpp"
#include "python/digraph/py_digraph.hpp"
#include "python/classes/collector_hold.hpp"
#include "python/graph/py_graph.hpp"
#include "python/classes/stored_dicts.hpp"
#include "python/lib/conversions.hpp"
#include "python/lib/node_key.hpp"
#include "python/bridge/storage_positions.hpp"
#include "readwrite/store_fill.hpp"

namespace _vko::readwrite {

namespace {

std::string_view name_at(const vko_classes::Graph& g, std::size_t i) { return g.node_name(i); }
std::string_view name_at(const vko_classes::digraph::DiGraph& g, std::size_t i) { return g.node_key(i); }

// A new node of `g` without attributes, its record left to the caller's run.
void add_bare_node(vko_classes::Graph& g, std::string_view key) { g.add_new_node_unrecorded(key); }
void add_bare_node(vko_classes::digraph::DiGraph& g, std::string_view key) {
  (void)g.add_node_with_attrs_unrecorded(key, {});
}
// Room for `n` nodes, so the map does not grow while they go in.
void reserve_nodes(vko_classes::Graph& g, std::size_t n) { g.reserve_capacity(n, 0); }
void reserve_nodes(vko_classes::digraph::DiGraph&, std::size_t) {}
// Asks for the map slot of a node added a few steps on.
void prefetch_node(const vko_classes::Graph& g, std::string_view key) {
  g.prefetch_node_name(vko_classes::Graph::node_name_hash(key));
}
void prefetch_node(const vko_classes::digraph::DiGraph&, std::string_view) {}

// Step 2 for both classes: every report node, in order, shown as the str of
// its name under its canonical key (returned by index) and added to the new
// store. A node with attributes gets its live dict now; a node without
// gets it when first asked for, as any node added by key. The new store
// numbers its nodes as the report's. The add_node records of consecutive
// nodes without attributes go in as one run, each as the single insertion
// files it.
template <class Py, class NameAt, class AttrsAt>
py::Result<std::vector<std::string>> fill_nodes(Py& out, std::size_t n, NameAt name_at, AttrsAt attrs_at) {
  std::vector<std::string> keys;
  keys.reserve(n);
  std::size_t bare = 0, with_attrs = 0;  // nodes placed whose records wait
  auto file_bare = [&] {
    if (bare)
      out.inner.runtime_policy_mut().record_decision_run(vko_classes::kAddNodeOp, vko_classes::NewNodeRecords(bare));
    bare = 0;
  };
  std::vector<py::Owned> objs;
  objs.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::string_view name = name_at(i);
    VKO_TRY(py::Owned obj, py::take(new_str_holding_utf8(name)));
    objs.push_back(std::move(obj));
    keys.push_back(owned_canonical_str_key(name));
  }
  reserve_nodes(out.inner, n);
  constexpr std::size_t kAhead = 8;
  for (std::size_t i = 0; i < std::min(n, kAhead); ++i) prefetch_node(out.inner, keys[i]);
  for (std::size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) prefetch_node(out.inner, keys[i + kAhead]);
    const vko_runtime::AttrMap& attrs = attrs_at(i);
    if (attrs.empty()) {
      add_bare_node(out.inner, keys[i]);
      ++bare;
    } else {
      file_bare();
      out.inner.add_node_with_attrs(keys[i], attrs);
      ++with_attrs;
    }
  }
  file_bare();
  // The store's names are distinct, and each key is its str's: filed as one batch.
  out.node_key_map.emplace_all_reading_back(keys, objs);
  if (with_attrs == 0) return keys;
  // The live dicts of the nodes with attributes, from their maps in the new
  // store, read by index when the new store numbers its nodes as the
  // report's (no key lookups).
  out.node_py_attrs.reserve(with_attrs);
  const auto& placed = out.inner.node_map().values_container();
  const bool by_index = placed.size() == n && out.node_py_attrs.empty();
  // One str object per attribute name for all the dicts.
  StoredDictMaker make;
  for (std::size_t i = 0; i < n; ++i) {
    if (attrs_at(i).empty()) continue;
    if (!by_index) {
      VKO_CHECK(out.materialize_node_py_attrs(keys[i]));
      continue;
    }
    VKO_TRY(py::Owned d, make(&placed[i].second));
    out.node_py_attrs.insert_or_assign(keys[i], std::move(d));
  }
  return keys;
}

template <class Py, class Store>
py::Result<std::vector<std::string>> fill_nodes(Py& out, const Store& src) {
  const auto& entries = src.node_map().values_container();
  return fill_nodes(
      out, src.node_count(), [&](std::size_t i) { return name_at(src, i); },
      [&](std::size_t i) -> const vko_runtime::AttrMap& { return entries[i].second; });
}

// maps[k] = a copy of the map at storage position positions[k] (`at`), the
// reads asked for some steps ahead (`prefetch`); the copies are made in
// order, so they lie in memory as the new store takes them.
template <class At, class Prefetch>
void copy_maps_at(std::span<const std::uint32_t> positions, std::vector<vko_runtime::AttrMap>& maps, At at,
                  Prefetch prefetch) {
  constexpr std::size_t kAhead = 8;
  constexpr std::uint32_t kNone = vko_classes::SlotTable::kNone;  // no edge: no map
  for (std::size_t k = 0; k < positions.size(); ++k) {
    if (k + kAhead < positions.size() && positions[k + kAhead] != kNone) prefetch(positions[k + kAhead]);
    if (positions[k] == kNone) continue;
    const vko_runtime::AttrMapRef m = at(positions[k]);
    if (m && !m->empty()) maps[k] = *m;
  }
}

// The edges `pairs` (indices of the new store's nodes, whose keys are
// `keys`) in order: by index in runs where the store takes them so
// (run(from): how many from `from` on it took), else by the single insertion
// of the edge with the map take_map(at), which refuses the edge (and files
// the refusal) or takes it.
template <class Run, class TakeMap>
py::Status add_edges_in_order(PyGraph& out, std::span<const vko_classes::IndexPair> pairs,
                              const std::vector<std::string>& keys, Run run, TakeMap take_map) {
  for (std::size_t at = 0; at < pairs.size();) {
    at += run(at);
    if (at == pairs.size()) break;
    // An edge the run would not take: the single insertion refuses it (and
    // files the refusal) or takes it.
    const auto [u, v] = pairs[at];
    auto added = out.inner.add_edge_with_attrs_at(keys[u], u, keys[v], v, take_map(at));
    if (!added) return error_to_py(ErrorKind::runtime, "failed to import edge: " + added.error().message());
    ++at;
  }
  // Each edge's live dict is made from its stored map when first asked for
  // (the class's accessor records it then), as for any edge added by index.
  return py::success;
}

// The same with the maps `maps` (as long as `pairs`).
py::Status add_edges_in_order(PyGraph& out, std::span<const vko_classes::IndexPair> pairs,
                              std::span<vko_runtime::AttrMap> maps, const std::vector<std::string>& keys) {
  return add_edges_in_order(
      out, pairs, keys, [&](std::size_t at) { return out.inner.add_new_index_edges(pairs.subspan(at), maps.subspan(at)); },
      [&](std::size_t at) { return std::move(maps[at]); });
}

// Step 3, undirected: the edges in the report's reference order, by index
// (every edge joins two nodes already there, as the single insertions find
// them), their add_edge records filed as runs.
py::Status fill_edges(PyGraph& out, const vko_classes::Graph& src, const std::vector<std::string>& keys) {
  std::vector<vko_classes::IndexPair> pairs = src.edges_ordered_indices();
  std::vector<vko_runtime::AttrMap> maps(pairs.size());
  if (src.any_edge_attrs()) {
    // Every pair is an edge of `src`, so every position is found.
    const std::vector<std::uint32_t> positions = bridge::storage_positions(src, pairs);
    copy_maps_at(
        positions, maps, [&](std::size_t p) { return src.edge_attrs_at(p); },
        [&](std::size_t p) { src.prefetch_edge_attrs_at(p, true); });
  }
  return add_edges_in_order(out, pairs, maps, keys);
}

// Step 3, directed: the out-edges in order, each by index where the store
// takes it so (the named insertion otherwise, which refuses it). One walk
// gives each edge's map and storage position, whose key is its index pair.
// Each edge's live dict is made from its stored map when first asked for, as
// for any edge added by index.
py::Status fill_edges(digraph::PyDiGraph& out, const vko_classes::digraph::DiGraph& src,
                      const std::vector<std::string>& keys) {
  std::vector<std::uint32_t> positions;
  const auto edges = src.edges_ordered_borrowed(positions);
  const auto& slots = src.edge_map().values_container();
  for (std::size_t e = 0; e < edges.size(); ++e) {
    const auto [u, v] = slots[positions[e]].first;
    vko_runtime::AttrMap attrs = edges[e].attrs ? *edges[e].attrs : vko_runtime::AttrMap{};
    if (!out.inner.add_index_edge_with_attrs(u, v, attrs)) {
      auto added = out.inner.add_edge_with_attrs_at(keys[u], u, keys[v], v, std::move(attrs));
      if (!added) return error_to_py(ErrorKind::runtime, "failed to import edge: " + added.error().message());
    }
  }
  return py::success;
}

py::Owned& graph_dict_of(PyGraph& g) { return g.graph_attrs; }
py::Owned& graph_dict_of(digraph::PyDiGraph& g) { return g.graph_dict; }

// One body for both classes: `Py` is PyGraph or PyDiGraph, `Report` its report.
template <class Py, class Report>
py::PyResult rebuild(Report report) {
  const auto& src = report.graph;
  // A dict per node and per edge: no collection is wanted meanwhile.
  CollectorPause pause;
  VKO_TRY(Py out, Py::new_empty_with_policy(src.runtime_policy()));
  VKO_TRY(const std::vector<std::string> keys, fill_nodes(out, src));
  VKO_CHECK(fill_edges(out, src, keys));
  VKO_TRY(graph_dict_of(out), attr_map_to_pydict(report.graph_attrs));
  return py::Class<Py>::create(std::move(out));
}

}  // namespace

py::PyResult rows_to_pygraph(vko_readwrite::ReadWriteReport report, vko_readwrite::EdgeRows rows) {
  CollectorPause pause;
  VKO_TRY(PyGraph out, PyGraph::new_empty_with_policy(report.graph.runtime_policy()));
  static const vko_runtime::AttrMap kNoAttrs;
  VKO_TRY(const std::vector<std::string> keys,
          fill_nodes(
              out, rows.names.size(), [&](std::size_t i) { return rows.names[i]; },
              [&](std::size_t i) -> const vko_runtime::AttrMap& {
                return rows.node_attrs.empty() ? kNoAttrs : rows.node_attrs[i];
              }));
  const std::span<const std::uint32_t> positions(rows.positions);
  if (!rows.ids.empty()) {
    // Ids held apart from the column: each edge's whole map is made once, in
    // the new store's order, and moved in.
    std::vector<vko_runtime::AttrMap> maps(positions.size());
    constexpr std::size_t kAhead = 8;
    for (std::size_t k = 0; k < positions.size(); ++k) {
      if (k + kAhead < positions.size()) {
        const std::uint32_t ahead = positions[k + kAhead];
        rows.attrs.prefetch(ahead, true);
        if (ahead < rows.ids.size()) __builtin_prefetch(&rows.ids[ahead]);
      }
      maps[k] = rows.take_edge_map(positions[k]);
    }
    VKO_CHECK(add_edges_in_order(out, rows.pairs, maps, keys));
  } else {
    // The edges' maps stay in the read's column: the store copies them from
    // there by position.
    VKO_CHECK(add_edges_in_order(
        out, rows.pairs, keys,
        [&](std::size_t at) {
          return out.inner.add_new_index_edges(std::span(rows.pairs).subspan(at), rows.attrs, positions.subspan(at));
        },
        [&](std::size_t at) {
          return rows.attrs.empty_at(positions[at]) ? vko_runtime::AttrMap()
                                                    : vko_runtime::AttrMap(*rows.attrs.at(positions[at]));
        }));
  }
  VKO_TRY(out.graph_attrs, attr_map_to_pydict(report.graph_attrs));
  return py::Class<PyGraph>::create(std::move(out));
}

py::PyResult report_to_pygraph(vko_readwrite::ReadWriteReport report) {
  return rebuild<PyGraph>(std::move(report));
}

py::PyResult di_report_to_pydigraph(vko_readwrite::DiReadWriteReport report) {
  return rebuild<digraph::PyDiGraph>(std::move(report));
}

}  // namespace _vko::readwrite
