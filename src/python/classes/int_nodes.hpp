// Exact int node arguments looked up by value: the int table of a graph's node-index cache
// (`NodeIndexLookupCache::int_index`), written once over the four graph classes. One array
// read answers membership and gives the node index, where the general road hashes the int
// into the cache's dict (or forms its key and searches the store). Exact strs have the
// cache's str table (`str_index`), searched by the str's own kept hash. Interpreter lock held;
// the caller holds a borrow of the graph.
#pragma once

#include <Python.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "python/binding/error.hpp"
#include "python/classes/node_displays.hpp"
#include "python/lib/node_caches.hpp"
#include "python/lib/node_key.hpp"

namespace _vko {

namespace int_nodes_detail {

template <class G>
NodeIndexLookupCache& index_cache(G& g) {
  if constexpr (requires { g.node_index_lookup; }) return g.node_index_lookup;
  else return g.node_index_cache;
}

// The canonical key of the node at index `i` (the index the class's lookups give).
template <class G>
std::string_view node_key_at(const G& g, std::size_t i) {
  if constexpr (requires { g.inner.node_name(i); }) {
    return g.inner.node_name(i);
  } else if constexpr (requires { g.inner.node_key(i); }) {
    return g.inner.node_key(i);
  } else if constexpr (requires { g.inner.storage().name_at(i); }) {
    return g.inner.storage().name_at(i).value_or(std::string_view{});
  } else {
    return g.inner.nodes().values_container()[i].first;
  }
}

// The store index of the node with canonical key `key` (the index node_key_at reads).
template <class G>
std::optional<std::size_t> store_node_index(const G& g, std::string_view key) {
  if constexpr (requires { g.inner.node_position(key); }) return g.inner.node_position(key);
  else return g.inner.node_index(key);
}

}  // namespace int_nodes_detail

// The node index of the exact int `n` by value, NodeIndexLookupCache::kIntAbsent when no
// node has its key, kIntUnknown when the table cannot tell (the caller takes its general
// road then). Syncs the cache to `g.nodes_seq` first.
template <class G>
py::Result<std::int64_t> int_node_index(G& g, PyObject* n) {
  NodeIndexLookupCache& cache = int_nodes_detail::index_cache(g);
  if (cache.tag != g.nodes_seq) VKO_CHECK(cache.sync(g.nodes_seq));
  return cache.int_index(n, g.inner.node_count(),
                         [&g](std::size_t i) { return int_nodes_detail::node_key_at(g, i); });
}

// The node index of the exact str `n` by the cache's str table (the answers of
// int_node_index). Syncs the cache to `g.nodes_seq` first.
template <class G>
py::Result<std::int64_t> str_node_index(G& g, PyObject* n) {
  NodeIndexLookupCache& cache = int_nodes_detail::index_cache(g);
  if (cache.tag != g.nodes_seq) VKO_CHECK(cache.sync(g.nodes_seq));
  const std::size_t count = g.inner.node_count();
  return cache.str_index(n, count, [&g, count](NodeIndexLookupCache::StrTableBuilder& table) {
    DisplayCursor cursor(g.node_key_map);
    for (std::size_t i = 0; i < count; ++i) {
      const std::string_view key = int_nodes_detail::node_key_at(g, i);
      if (NodeIndexLookupCache::StrTableBuilder::may_name_str(key)) table.add(i, key, cursor.take(key));
    }
  });
}

// The node index of an exact int or str from the cache's tables when they are
// built and current (the answers of int_node_index), for calls answered
// without the general road. Counts nothing, builds nothing, raises nothing.
template <class G>
std::int64_t known_node_index(const G& g, PyObject* n) noexcept {
  if constexpr (requires { g.node_index_lookup; }) return g.node_index_lookup.known_index(g.nodes_seq, n);
  else return g.node_index_cache.known_index(g.nodes_seq, n);
}

// The node index of the exact str or int `n` through the graph's node-index cache
// (synced to `nodes_seq`): an int by the int table once it is built, before that an int
// that names the node at its own index by one key comparison; any other object found once
// is answered from the cache's dict until the node set changes. None when `n` names no
// node. Any object may come here (an nbunch's items): its dict lookup may run its own
// `__hash__` and `__eq__`, and the dict keeps it until the next sync, so a sync may drop
// the last reference to it. A cache not made yet (the multigraph classes make theirs at first use) or emptied by the
// collector is made here.
template <class G>
py::Result<std::optional<std::size_t>> cached_exact_node_index(G& g, PyObject* n) {
  using Index = std::optional<std::size_t>;
  NodeIndexLookupCache& cache = int_nodes_detail::index_cache(g);
  if (!cache.index_dict) {
    VKO_TRY(cache, NodeIndexLookupCache::create());
  }
  if (PyLong_CheckExact(n)) {
    VKO_TRY(const std::int64_t i, int_node_index(g, n));
    // (An index past the store's nodes would name no node of it: the roads
    // below answer.)
    if (i >= 0 && static_cast<std::size_t>(i) < g.inner.node_count()) return Index(static_cast<std::size_t>(i));
    if (i == NodeIndexLookupCache::kIntAbsent) return Index();
    int overflow = 0;
    // (An exact int cannot make it fail.)
    const long long v = PyLong_AsLongLongAndOverflow(n, &overflow);
    if (!overflow && v >= 0 && g.inner.node_index_matches_int(static_cast<std::size_t>(v))) {
      return Index(static_cast<std::size_t>(v));
    }
  }
  VKO_TRY(auto cached, cache.get(g.nodes_seq, n));
  if (cached) return Index(static_cast<std::size_t>(*cached));
  InlineKeyBuffer buf;
  std::optional<NodeKeyRef> key = canonical_node_key_in(n, buf);
  if (!key) return py::Error::raised();
  Index index = int_nodes_detail::store_node_index(g, key->view());
  if (index) VKO_CHECK(cache.store_index(n, *index));
  return index;
}

// The node index of the exact str or int `n` for lookups that meet most nodes once as
// readily as a few nodes often (G[u][v] over many arcs): an int as cached_exact_node_index
// finds it, a str by the cache's str table once it is built (str_node_index), else by its
// key in the store. A str's entry in the cache's dict would not pay for itself there: the
// store finds its short key about as fast as the dict finds the object, and the first
// lookup of each node would fill the entry.
template <class G>
py::Result<std::optional<std::size_t>> exact_node_index_by_value(G& g, PyObject* n) {
  // Tables built and current answer as the roads below would, with nothing to count.
  if (const std::int64_t known = known_node_index(g, n); known != NodeIndexLookupCache::kIntUnknown)
    return known >= 0 ? std::optional<std::size_t>(static_cast<std::size_t>(known)) : std::optional<std::size_t>();
  if (PyLong_CheckExact(n)) return cached_exact_node_index(g, n);
  VKO_TRY(const std::int64_t by_table, str_node_index(g, n));
  if (by_table >= 0) return std::optional<std::size_t>(static_cast<std::size_t>(by_table));
  if (by_table == NodeIndexLookupCache::kIntAbsent) return std::optional<std::size_t>();
  InlineKeyBuffer buf;
  std::optional<NodeKeyRef> key = canonical_node_key_in(n, buf);
  if (!key) return py::Error::raised();
  return g.inner.node_index(key->view());
}

// Membership of `n` when it is an exact int the table answers; nothing otherwise.
template <class G>
py::Result<std::optional<bool>> int_node_presence(G& g, PyObject* n) {
  if (!PyLong_CheckExact(n)) return std::optional<bool>();
  VKO_TRY(const std::int64_t i, int_node_index(g, n));
  if (i == NodeIndexLookupCache::kIntUnknown) return std::optional<bool>();
  return std::optional<bool>(i >= 0);
}

// Membership of an exact str or int node through the graph's node-index cache (synced to
// `nodes_seq`): an int by the int table, a str by the str table, once built; otherwise an
// object found once is answered from the cache's present set until the node set changes,
// and an absent exact int is remembered too.
template <class G>
py::Result<bool> cached_exact_node_presence(G& g, PyObject* n) {
  const std::int64_t at = known_node_index(g, n);
  if (at != NodeIndexLookupCache::kIntUnknown) return at >= 0;
  NodeIndexLookupCache& cache = int_nodes_detail::index_cache(g);
  VKO_CHECK(cache.sync(g.nodes_seq));
  VKO_TRY(const std::optional<bool> by_value, int_node_presence(g, n));
  if (by_value) return *by_value;
  if (Py_IS_TYPE(n, &PyUnicode_Type)) {
    VKO_TRY(const std::int64_t i, str_node_index(g, n));
    if (i != NodeIndexLookupCache::kIntUnknown) return i >= 0;
  }
  VKO_TRY(std::optional<bool> known, cache.known_presence(n));
  if (known) return *known;
  InlineKeyBuffer buf;
  std::optional<NodeKeyRef> key = canonical_node_key_in(n, buf);
  if (!key) return py::Error::raised();
  if (!g.inner.node_index(key->view())) {
    VKO_CHECK(cache.mark_absent(n));
    return false;
  }
  VKO_CHECK(cache.mark_present(n));
  return true;
}

// The store index of an edge endpoint for per-item insertion without its key: an exact int
// by the int table, an exact str by the str table, once built (see int_node_index,
// str_node_index). The node's index, kIntAbsent when no node has the endpoint's key,
// kIntUnknown when the tables cannot tell (any other object). Raises nothing.
template <class G>
std::int64_t table_endpoint_index(G& g, PyObject* n) {
  const bool is_int = PyLong_CheckExact(n);
  if (!is_int && !PyUnicode_CheckExact(n)) return NodeIndexLookupCache::kIntUnknown;
  // Tables built and current answer at once (nothing to sync or count).
  py::Result<std::int64_t> by_value = known_node_index(g, n);
  if (*by_value == NodeIndexLookupCache::kIntUnknown) by_value = is_int ? int_node_index(g, n) : str_node_index(g, n);
  if (!by_value) {
    // The cache could not be synced: the store answers.
    std::move(by_value).error().restore();
    PyErr_Clear();
    return NodeIndexLookupCache::kIntUnknown;
  }
  // (The store is handed this index: one past its nodes would be no node of it.)
  if (*by_value >= 0 && static_cast<std::size_t>(*by_value) >= g.inner.node_count())
    return NodeIndexLookupCache::kIntUnknown;
  return *by_value;
}

// Syncs the node-index cache to `g.nodes_seq` and answers whether it is current after:
// false when the sync failed (its error cleared) or when a finaliser it ran changed the
// node set. While the cache stays current, table_endpoint_indices of items none of which
// is an exact str runs no Python code: the sync is skipped, the int table is built and read
// in plain memory (an exact int's value is read without an error), any other object is only
// type-tested, and no Python object is made or released. An exact str may raise and clear
// an error inside (one with no UTF-8 form), and the error's objects may start the
// collector. Raises nothing.
template <class G>
bool sync_node_index_tables(G& g) {
  NodeIndexLookupCache& cache = int_nodes_detail::index_cache(g);
  if (py::Status synced = cache.sync(g.nodes_seq); !synced) {
    std::move(synced).error().restore();
    PyErr_Clear();
    return false;
  }
  return cache.tag == g.nodes_seq;
}

// table_endpoint_index of every item of `items` into `out` (as long), for a list of many
// items: the int table is built before the first lookup when the batch's exact ints reach
// its threshold, and its reads are fetched ahead. An exact int the table does not answer
// yet has been counted towards it; such an int is left kIntUnknown. Raises nothing.
template <class G>
void table_endpoint_indices(G& g, std::span<PyObject* const> items, std::span<std::int64_t> out) {
  NodeIndexLookupCache& cache = int_nodes_detail::index_cache(g);
  if (cache.tag != g.nodes_seq) {
    if (py::Status synced = cache.sync(g.nodes_seq); !synced) {
      // The store answers.
      std::move(synced).error().restore();
      PyErr_Clear();
      std::fill(out.begin(), out.end(), NodeIndexLookupCache::kIntUnknown);
      return;
    }
  }
  const std::size_t count = g.inner.node_count();
  cache.count_int_lookups(items, count, [&g](std::size_t i) { return int_nodes_detail::node_key_at(g, i); });
  cache.known_indices(g.nodes_seq, items, out);
  // (A batch of ints the table answers has nothing left: a quick scan tells.)
  bool left = false;
  for (const std::int64_t x : out) left |= (x == NodeIndexLookupCache::kIntUnknown) | (x >= static_cast<std::int64_t>(count));
  if (!left) return;
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (out[k] == NodeIndexLookupCache::kIntUnknown && PyUnicode_CheckExact(items[k]))
      out[k] = table_endpoint_index(g, items[k]);
    // (The store is handed this index: one past its nodes would be no node of it.)
    else if (out[k] >= 0 && static_cast<std::size_t>(out[k]) >= count)
      out[k] = NodeIndexLookupCache::kIntUnknown;
  }
}

// The store index of an edge endpoint for per-item insertion, `key` being its canonical key:
// an exact int by table_endpoint_index; any other object, or an int the table cannot tell, by
// its key in the store (with the key formed, the store's lookup of a str costs about what the
// str table's does). Nothing for a node the store lacks.
template <class G>
std::optional<std::size_t> endpoint_node_index(G& g, PyObject* n, std::string_view key) {
  if (PyLong_CheckExact(n)) {
    const std::int64_t by_table = table_endpoint_index(g, n);
    if (by_table >= 0) return static_cast<std::size_t>(by_table);
    if (by_table == NodeIndexLookupCache::kIntAbsent) return std::nullopt;
  }
  return int_nodes_detail::store_node_index(g, key);
}

// An endpoint the tables were not asked about (beside table_endpoint_index's answers).
inline constexpr std::int64_t kEndpointNotAsked = -3;

// The same for an endpoint `by_table` answers for: table_endpoint_index's answer (an
// unknown one goes straight to the store), or kEndpointNotAsked.
template <class G>
std::optional<std::size_t> endpoint_node_index(G& g, PyObject* n, std::string_view key, std::int64_t by_table) {
  if (by_table == kEndpointNotAsked) return endpoint_node_index(g, n, key);
  if (by_table >= 0) return static_cast<std::size_t>(by_table);
  if (by_table == NodeIndexLookupCache::kIntAbsent) return std::nullopt;
  return int_nodes_detail::store_node_index(g, key);
}

// After a per-item insertion appended the nodes from index `count_before` on and moved
// nodes_seq from `seq_before`: the node-index cache, if it was current, stays so with the
// new nodes in its int and str tables (an append moves no node); `u` and `v`, the objects
// given for the endpoints, are offered as the new nodes' display objects. Raises nothing.
template <class G>
void extend_node_index_cache(G& g, std::uint64_t seq_before, std::size_t count_before, PyObject* u = nullptr,
                             PyObject* v = nullptr) {
  NodeIndexLookupCache& cache = int_nodes_detail::index_cache(g);
  if (cache.tag != seq_before) return;
  std::pair<std::size_t, std::string_view> appended[2];
  std::size_t n = 0;
  for (std::size_t i = count_before; i < g.inner.node_count() && n < 2; ++i)
    appended[n++] = {i, int_nodes_detail::node_key_at(g, i)};
  if (count_before + n != g.inner.node_count()) return;  // more than one edge's endpoints: left to the sync
  PyObject* const shown[2] = {u, v};
  cache.extend_appended(seq_before, g.nodes_seq, std::span(appended, n), shown);
}

}  // namespace _vko
