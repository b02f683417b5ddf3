// MultiGraph: node index lookups for exact str and int endpoints, and the
// dicts get_edge_data handed out, found again by node indices.
#include <type_traits>
#include <utility>

#include "classes/store_common.hpp"
#include "python/classes/int_nodes.hpp"
#include "python/classes/object_helpers.hpp"
#include "python/lib/node_key.hpp"
#include "python/multigraph/py_multigraph.hpp"

namespace _vko {

namespace {

std::uint64_t index_pair(std::uint64_t i, std::uint64_t j) {
  return i < j ? (i << 32) | j : (j << 32) | i;
}

// Entries share the counters they were made at: once those moved, every
// entry is dead weight and all go at once, into `stale`, which the caller
// releases once done with `entries` (a finaliser may run Python code).
template <class Map>
void drop_stale(Map& entries, Map& stale, std::uint64_t nodes_seq, std::uint64_t edges_seq) {
  if (entries.empty()) return;
  const auto& any = entries.begin()->second;
  if (any.nodes_tag != nodes_seq || any.edges_tag != edges_seq) stale = std::exchange(entries, Map());
}

}  // namespace

int EdgeDataIndexCaches::traverse(visitproc visit, void* arg) const {
  for (const auto& [pair, e] : keydicts) Py_VISIT(e.dict.get());
  for (const auto& [triple, d] : edge_dicts) Py_VISIT(d.get());
  return 0;
}

py::Result<bool> PyMultiGraph::exact_str_node_is_present(PyObject* node) {
  if (!node_index_cache.index_dict) {
    VKO_TRY(node_index_cache, NodeIndexLookupCache::create());
  }
  VKO_CHECK(node_index_cache.sync(nodes_seq));
  const int known = PySet_Contains(node_index_cache.present.get(), node);
  if (known < 0) return py::Error::raised();
  if (known) return true;
  InlineKeyBuffer buf;
  std::optional<NodeKeyRef> key = canonical_node_key_in(node, buf);
  if (!key) return py::Error::raised();
  // Only presence is remembered: an absent node may come at any time.
  if (!inner.contains(key->view())) return false;
  VKO_CHECK(node_index_cache.mark_present(node));
  return true;
}

py::Result<std::optional<bool>> PyMultiGraph::cached_has_node(PyObject* node) {
  if (is_exact_int(node)) {
    VKO_TRY(const std::optional<bool> by_value, int_node_presence(*this, node));
    if (by_value) return by_value;
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(node, &overflow);
    if (overflow || v < 0) {
      PyErr_Clear();
    } else if (inner.node_index_matches_int(static_cast<std::size_t>(v))) {
      return std::optional<bool>(true);
    }
  }
  if (!is_exact_str_or_int(node)) return std::optional<bool>();
  VKO_TRY(bool present, exact_str_node_is_present(node));
  return std::optional<bool>(present);
}

py::Result<std::optional<std::uint64_t>> PyMultiGraph::cached_exact_string_node_index(PyObject* node) {
  if (!node_index_cache.index_dict) {
    VKO_TRY(node_index_cache, NodeIndexLookupCache::create());
  }
  if (is_exact_int(node)) {
    VKO_TRY(const std::int64_t i, int_node_index(*this, node));
    if (i >= 0) return std::optional<std::uint64_t>(static_cast<std::uint64_t>(i));
    if (i == NodeIndexLookupCache::kIntAbsent) return std::optional<std::uint64_t>();
  }
  VKO_TRY(auto cached, node_index_cache.get(nodes_seq, node));
  if (cached) return cached;
  InlineKeyBuffer buf;
  std::optional<NodeKeyRef> key = canonical_node_key_in(node, buf);
  if (!key) return py::Error::raised();
  const std::optional<std::size_t> index = inner.node_position(key->view());
  if (!index) return std::optional<std::uint64_t>();
  VKO_TRY(py::Owned display, py_node_key(key->view()));
  VKO_CHECK(node_index_cache.store_index(display.get(), *index));
  return std::optional<std::uint64_t>(*index);
}

py::Owned PyMultiGraph::cached_keyed_edge_attrs_by_index(std::uint64_t i, std::uint64_t j,
                                                          std::uint64_t k) const {
  if (!edge_data_caches || !edge_data_caches->edge_dicts_current(nodes_seq, edges_seq)) return py::Owned();
  const py::Owned* d = edge_data_caches->edge_dicts.find({index_pair(i, j), k});
  return d ? *d : py::Owned();
}

bool PyMultiGraph::cached_pair_by_index(std::uint64_t i, std::uint64_t j) const {
  // Current entries were recorded since the last change of the edges, for edges that
  // existed then.
  if (!edge_data_caches || !edge_data_caches->edge_dicts_current(nodes_seq, edges_seq)) return false;
  using Traits = EdgeDataIndexCaches::TripleKeyTraits;
  const std::uint64_t pair = index_pair(i, j);
  return edge_data_caches->edge_dicts.find_in_run(
             Traits::pair_hash(pair), [pair](const auto& key, const auto&) { return key.first == pair; }) != nullptr;
}

void PyMultiGraph::remember_keyed_edge_attrs_by_index(std::uint64_t i, std::uint64_t j, std::uint64_t k,
                                                      py::Owned dict) {
  if (!edge_data_caches) edge_data_caches = std::make_unique<EdgeDataIndexCaches>();
  EdgeDataIndexCaches& caches = *edge_data_caches;
  // Stale entries are released when this returns: a finaliser of one of their dicts
  // may run Python code that changes the graph and records again.
  decltype(caches.edge_dicts) stale;
  if (!caches.edge_dicts_current(nodes_seq, edges_seq)) {
    stale = std::exchange(caches.edge_dicts, {});
    caches.edge_dicts_nodes_tag = nodes_seq;
    caches.edge_dicts_edges_tag = edges_seq;
  }
  caches.edge_dicts.insert_or_assign({index_pair(i, j), k}, std::move(dict));
}

py::Owned PyMultiGraph::cached_keydict_by_index(std::uint64_t i, std::uint64_t j) const {
  if (!edge_data_caches) return py::Owned();
  const auto& dicts = edge_data_caches->keydicts;
  const auto it = dicts.find(index_pair(i, j));
  if (it == dicts.end()) return py::Owned();
  const EdgeDataIndexCaches::KeyDict& e = it->second;
  if (e.nodes_tag != nodes_seq || e.edges_tag != edges_seq || PyDict_Size(e.dict.get()) != e.size) {
    return py::Owned();
  }
  return e.dict;
}

void PyMultiGraph::remember_keydict_by_index(std::uint64_t i, std::uint64_t j, py::Owned dict) {
  if (!edge_data_caches) edge_data_caches = std::make_unique<EdgeDataIndexCaches>();
  auto& dicts = edge_data_caches->keydicts;
  std::remove_reference_t<decltype(dicts)> stale;
  drop_stale(dicts, stale, nodes_seq, edges_seq);
  const Py_ssize_t size = PyDict_Size(dict.get());
  auto previous = std::exchange(dicts[index_pair(i, j)],
                                EdgeDataIndexCaches::KeyDict{nodes_seq, edges_seq, size, std::move(dict)});
}

}  // namespace _vko
