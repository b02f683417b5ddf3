// Result graphs: a core store a kernel built, turned into a new Python graph.
#include <charconv>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "python/bridge/graph_ref.hpp"
#include "python/bridge/results.hpp"
#include "python/classes/stored_dicts.hpp"
#include "python/digraph/py_digraph.hpp"
#include "python/classes/collector_hold.hpp"
#include "python/graph/py_graph.hpp"
#include "python/lib/conversions.hpp"
#include "python/lib/node_key.hpp"
#include "runtime/number_text.hpp"

namespace _vko::bridge {

namespace {

// The value of a decimal integer text in the signed 64-bit range: an
// optional sign, then one or more digits, nothing else.
std::optional<std::int64_t> decimal_int(std::string_view key) {
  std::string_view digits = key;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  // from_chars reads a leading '-' but not a '+'.
  std::string_view text = key.front() == '+' ? digits : key;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// An int for a decimal integer text, else a str of the key.
py::PyResult int_or_str(std::string_view key) {
  if (auto v = decimal_int(key)) return py::take(PyLong_FromLongLong(*v));
  return py::take(PyUnicode_FromStringAndSize(key.data(), static_cast<Py_ssize_t>(key.size())));
}

// The nodes of `store` under the names `keys` (moved out), with copies of
// their attribute maps, in node order.
template <class Store>
std::vector<std::pair<std::string, vko_runtime::AttrMap>> named_nodes(const Store& store,
                                                                      std::vector<std::string>& keys) {
  const auto& nodes = store.node_map().values_container();
  std::vector<std::pair<std::string, vko_runtime::AttrMap>> named;
  named.reserve(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) named.emplace_back(std::move(keys[i]), nodes[i].second);
  return named;
}

// The rows of `rows` that `built` holds in another order, each as the order
// it stands in `rows` (none when every row already matches).
std::vector<vko_classes::IndexRowOrder> row_orders(const vko_classes::FlatRows& rows,
                                                   const vko_classes::FlatRows& built) {
  std::vector<vko_classes::IndexRowOrder> orders;
  for (std::size_t u = 0; u < rows.size(); ++u)
    if (!(rows[u] == built[u])) orders.push_back({u, {rows[u].begin(), rows[u].end()}});
  return orders;
}

// The store `store` rebuilt under the names `keys` (one per node, distinct)
// on `policy`: nodes in order with their maps, edges in storage order with
// theirs, every row in its order; the rest follows from the new names as in
// any store holding them.
vko_classes::Graph renamed_store(const vko_classes::Graph& store, std::vector<std::string> keys,
                                 vko_runtime::RuntimePolicy policy) {
  vko_classes::Graph out = vko_classes::Graph::with_runtime_policy(policy);
  out.extend_nodes_with_attrs_unrecorded(named_nodes(store, keys));
  const auto& edges = store.edge_map().values_container();
  if (!store.any_edge_attrs()) {
    // No edge has a map to carry: the pairs alone, in storage order.
    std::vector<vko_classes::IndexPair> pairs;
    pairs.reserve(edges.size());
    for (const auto& e : edges) pairs.push_back(e.first);
    out.extend_existing_index_pairs_unrecorded(std::move(pairs));
  } else {
    std::vector<vko_classes::IndexEdgeAttrs> placed;
    placed.reserve(edges.size());
    for (std::size_t i = 0; i < edges.size(); ++i)
      placed.push_back({edges[i].first.first, edges[i].first.second, *store.edge_attrs_at(i)});
    out.extend_existing_index_edges_with_attrs_unrecorded(std::move(placed));
  }
  const std::vector<vko_classes::IndexRowOrder> orders = row_orders(store.adjacency(), out.adjacency());
  if (!orders.empty()) out.apply_row_orders(std::span<const vko_classes::IndexRowOrder>(orders));
  out.set_runtime_policy(std::move(policy));
  return out;
}

vko_classes::digraph::DiGraph renamed_store(const vko_classes::digraph::DiGraph& store,
                                            std::vector<std::string> keys, vko_runtime::RuntimePolicy policy) {
  auto out = vko_classes::digraph::DiGraph::with_runtime_policy(policy);
  out.extend_nodes_with_attrs_unrecorded(named_nodes(store, keys));
  std::vector<vko_classes::IndexEdgeAttrs> placed;
  placed.reserve(store.edge_count());
  for (const auto& [pair, attrs] : store.edge_map()) placed.push_back({pair.first, pair.second, attrs.get()});
  out.extend_existing_index_edges_with_attrs_unrecorded(std::move(placed));
  for (const bool pred : {false, true}) {
    const std::vector<vko_classes::IndexRowOrder> orders =
        pred ? row_orders(store.pred_rows(), out.pred_rows()) : row_orders(store.succ_rows(), out.succ_rows());
    if (!orders.empty()) out.apply_row_orders(std::span<const vko_classes::IndexRowOrder>(orders), pred);
  }
  out.set_runtime_policy(std::move(policy));
  return out;
}

template <class Store, class KeyOf>
py::Status show_under_own_keys_impl(Store& store, DisplayMap& displays, ShownAs shown, KeyOf key_of) {
  const std::size_t n = store.node_count();
  std::vector<std::string> keys;
  std::vector<py::Owned> objects;
  keys.reserve(n);
  objects.reserve(n);
  bool renamed = false;
  // The int keys that other decimal texts ("007", "+7") were renamed to.
  std::unordered_set<std::string> ints_taken;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string_view key = key_of(store, i);
    // An int's own text (the usual generated name) shows as the int, with no
    // rename.
    std::optional<std::int64_t> v = shown == ShownAs::int_or_str ? vko_runtime::int_own_decimal(key) : std::nullopt;
    if (!v && shown == ShownAs::int_or_str && (v = decimal_int(key))) {
      // Another decimal text goes under its int's key, unless a node already
      // has that key: then it shows as its str, so no two nodes share a key.
      std::string own = std::to_string(*v);
      if (store.has_node(own) || !ints_taken.insert(own).second) {
        v.reset();
      } else {
        VKO_TRY(py::Owned obj, py::take(PyLong_FromLongLong(*v)));
        objects.push_back(std::move(obj));
        keys.push_back(std::move(own));
        renamed = true;
        continue;
      }
    }
    if (v) {
      VKO_TRY(py::Owned obj, py::take(PyLong_FromLongLong(*v)));
      objects.push_back(std::move(obj));
      keys.emplace_back(key);
    } else {
      VKO_TRY(py::Owned obj, py::take(PyUnicode_FromStringAndSize(key.data(), static_cast<Py_ssize_t>(key.size()))));
      objects.push_back(std::move(obj));
      keys.push_back(owned_canonical_str_key(key));
      renamed = true;
    }
  }
  if (!renamed && displays.empty()) {
    // Every node an int under its own decimal, all distinct: one batch.
    displays.emplace_all_reading_back(keys, objects);
    return py::success;
  }
  displays.reserve(n);
  for (std::size_t i = 0; i < n; ++i) displays.emplace(keys[i], std::move(objects[i]));
  if (renamed) store = renamed_store(store, std::move(keys), store.runtime_policy());
  return py::success;
}

}  // namespace

py::Status show_under_own_keys(vko_classes::Graph& store, DisplayMap& displays, ShownAs shown) {
  return show_under_own_keys_impl(store, displays, shown,
                                  [](const vko_classes::Graph& s, std::size_t i) { return s.node_name(i); });
}

py::Status show_under_own_keys(vko_classes::digraph::DiGraph& store, DisplayMap& displays, ShownAs shown) {
  return show_under_own_keys_impl(store, displays, shown, [](const vko_classes::digraph::DiGraph& s, std::size_t i) {
    return s.node_key(i);
  });
}

py::PyResult graph_store_to_py(vko_classes::Graph store, bool int_nodes) {
  VKO_TRY(PyGraph out, PyGraph::new_empty_with_mode(store.mode()));
  out.inner = std::move(store);
  if (int_nodes || out.inner.nodes_are_contiguous_int_prefix()) {
    out.lazy_int_node_stop = static_cast<std::int64_t>(out.inner.node_count());
  } else {
    VKO_CHECK(show_under_own_keys(out.inner, out.node_key_map, ShownAs::int_or_str));
  }
  return py::Class<PyGraph>::create(std::move(out));
}

py::PyResult digraph_store_to_py(vko_classes::digraph::DiGraph store, bool node_dicts) {
  VKO_TRY(digraph::PyDiGraph out, digraph::PyDiGraph::new_empty_with_mode(store.mode()));
  out.inner = std::move(store);
  if (out.inner.names_waiting())
    out.lazy_int_node_stop = static_cast<std::int64_t>(out.inner.node_count());
  else
    VKO_CHECK(show_under_own_keys(out.inner, out.node_key_map, ShownAs::int_or_str));
  if (node_dicts) {
    // A new graph holds no dict yet: each node's is made from its map read
    // by index (no lookup in the store), the mirror sized once.
    const auto& nodes = out.inner.node_map().values_container();
    out.node_py_attrs.reserve(nodes.size());
    for (const auto& [key, attrs] : nodes) {
      VKO_TRY(py::Owned d, attrs.empty() ? py::take(PyDict_New()) : attr_map_to_pydict(attrs));
      out.node_py_attrs.insert_or_assign(key, std::move(d));
    }
  }
  return py::Class<digraph::PyDiGraph>::create(std::move(out));
}

py::PyResult accel_graph_to_py_standalone(const vko_classes::Graph& result) {
  return graph_store_to_py(result.clone_with_fresh_policy());
}

py::PyResult accel_graph_to_py_standalone(vko_classes::Graph&& result) {
  result.set_runtime_policy(vko_runtime::RuntimePolicy::new_policy(result.mode()));
  return graph_store_to_py(std::move(result));
}

py::PyResult accel_graph_keys_to_py(vko_classes::Graph result) {
  VKO_TRY(PyGraph out, PyGraph::new_empty_with_policy(result.runtime_policy()));
  out.inner = std::move(result);
  VKO_CHECK(show_under_own_keys(out.inner, out.node_key_map, ShownAs::str));
  return py::Class<PyGraph>::create(std::move(out));
}

py::PyResult accel_digraph_to_py(vko_classes::digraph::DiGraph result) {
  return digraph_store_to_py(std::move(result), false);
}

py::PyResult accel_graph_to_py_binary(const vko_classes::Graph& result, GraphRef& first, GraphRef& second) {
  // A dict per node: no collection is wanted meanwhile.
  CollectorPause pause;
  // The policy of the first operand's store as it stands now (a cached
  // projection may carry an older copy).
  VKO_TRY(PyGraph out, PyGraph::new_empty_with_policy(first.runtime_policy()));
  const std::size_t n = result.node_count();
  // The result's names are distinct: the display objects go into the map as
  // one batch, and every node is new, its add_node record filed with the
  // rest of the run below.
  std::vector<std::string_view> keys;
  std::vector<py::Owned> shown;
  keys.reserve(n);
  shown.reserve(n);
  // The first operand's display objects by index (simple classes): its nodes
  // come in its own order in every result, so each is first tried at the
  // index after the last one met, and looked up only when that misses. A
  // result holding few nodes next to the first operand's (a small
  // intersection) looks each one up instead of making every object of it.
  const std::size_t first_count = first.node_count();
  std::optional<NodeObjects> first_objects;
  if ((first.kind() == GraphClassKind::Graph || first.kind() == GraphClassKind::DiGraph) && n >= first_count / 4) {
    VKO_TRY(NodeObjects objs, first.node_objects());
    first_objects = std::move(objs);
  }
  std::size_t next = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string_view key = result.node_name(i);
    py::Owned obj;
    std::optional<std::size_t> in_first;
    if (first_objects) in_first = next < first_count && first.own_key(next) == key ? next : first.node_index(key);
    if (in_first) {
      obj = py::Owned::borrow(first_objects->at(*in_first));
      next = *in_first + 1;
    } else if (!first_objects && first.has_node(key)) {
      VKO_TRY(obj, first.py_node_key(key));
    } else if (second.has_node(key)) {
      VKO_TRY(obj, second.py_node_key(key));
    } else {
      VKO_TRY(obj, int_or_str(key));
    }
    keys.push_back(key);
    shown.push_back(std::move(obj));
    out.inner.add_new_node_unrecorded(key);
  }
  out.node_key_map.emplace_all(keys, shown);
  if (n) out.inner.runtime_policy_mut().record_decision_run(vko_classes::kAddNodeOp, vko_classes::NewNodeRecords(n));
  // Every node is new and bare: its live dict is a new empty one, no lookup
  // in the store or the mirror needed.
  out.node_py_attrs.reserve(n);
  for (const std::string_view key : keys) {
    VKO_TRY(py::Owned d, py::take(PyDict_New()));
    out.node_py_attrs.insert_or_assign(std::string(key), std::move(d));
  }
  // The new store numbers the nodes as `result` does: edges go in by index,
  // their add_edge records filed as runs. Each edge's live dict is made when
  // first asked for, as for any edge added by index. Only the rows are read:
  // edge keys the result left waiting stay so.
  const auto& adj = result.adjacency_keys_waiting();
  std::vector<vko_classes::IndexPair> pairs;
  pairs.reserve(result.edge_count());
  for (std::size_t u = 0; u < adj.size(); ++u) {
    for (vko_classes::NodeIndex v : adj[u]) {
      if (v >= u) pairs.emplace_back(static_cast<vko_classes::NodeIndex>(u), v);
    }
  }
  for (std::size_t at = 0; at < pairs.size();) {
    at += out.inner.add_new_index_pairs(std::span<const vko_classes::IndexPair>(pairs).subspan(at));
    if (at == pairs.size()) break;
    // An edge the run would not take: the single insertion refuses it (and
    // files the refusal) or takes it.
    const auto [u, v] = pairs[at];
    auto added = out.inner.add_edge_with_attrs_at(result.node_name(u), u, result.node_name(v), v, {});
    if (!added) return bridge::store_refused(added.error());
    ++at;
  }
  return py::Class<PyGraph>::create(std::move(out));
}

py::PyResult selection_graph_to_py(const GraphRef& source, const vko_classes::Graph& store,
                                   const vko_runtime::RuntimePolicy& policy,
                                   std::span<const std::uint32_t> nodes,
                                   std::span<const std::pair<std::uint32_t, std::uint32_t>> edges) {
  // The store's nodes and edges with their stored maps in one build (the
  // edges in the same walk order as `edges`), then the live dicts over them.
  VKO_TRY(PyGraph out, PyGraph::new_empty_with_policy(policy));
  const std::vector<std::size_t> order(nodes.begin(), nodes.end());
  out.inner = store.induced_subgraph_ordered(order, policy);
  // The display objects by index (the store keeps the source's node order),
  // filed into the new map as one batch: the selected keys differ.
  VKO_TRY(NodeObjects objs, source.node_objects());
  std::vector<std::string_view> keys;
  std::vector<py::Owned> shown;
  keys.reserve(nodes.size());
  shown.reserve(nodes.size());
  for (std::uint32_t i : nodes) {
    const std::string_view key = store.node_name(i);
    if (PyObject* live = source.live_node_dict(key)) {
      VKO_TRY(AttrMapWithMirror conv, py_dict_to_attr_map_with_mirror(live));
      out.inner.replace_node_attrs(key, std::move(conv.map));
      out.node_py_attrs.insert_or_assign(std::string(key), std::move(conv.mirror));
    }
    keys.push_back(key);
    shown.push_back(py::Owned::borrow(objs.at(i)));
  }
  out.node_key_map.emplace_all(keys, shown);
  if (source.kind() != GraphClassKind::Graph) return py::Class<PyGraph>::create(std::move(out));
  for (auto [u, v] : edges) {
    const std::string_view a = store.node_name(u);
    const std::string_view b = store.node_name(v);
    PyObject* live = source.live_edge_dict(a, b);
    if (!live) {
      if (PyErr_Occurred()) return py::Error::raised();
      continue;
    }
    VKO_TRY(AttrMapWithMirror conv, py_dict_to_attr_map_with_mirror(live));
    if (out.inner.refuses_edge(u == v, conv.map)) {
      // The store's own refusal, from the insertion it would have made.
      VKO_TRY(PyGraph trial, PyGraph::new_empty_with_policy(policy));
      auto added = trial.inner.add_edge_with_attrs(a, b, std::move(conv.map));
      return error_to_py(ErrorKind::general, added ? "edge refused" : added.error().message());
    }
    out.inner.replace_edge_attrs(a, b, std::move(conv.map));
    out.edge_py_attrs.insert_or_assign(PyGraph::edge_key(a, b), std::move(conv.mirror));
  }
  return py::Class<PyGraph>::create(std::move(out));
}

}  // namespace _vko::bridge
