// The direct build of an operator's result: a store the operator filled
// (nodes and edges, in bulk batches where it chose them) becomes the store of
// a new Graph or DiGraph whose display map shows the nodes as the given
// objects. Called with the lock held.
#pragma once

#include <string>
#include <type_traits>
#include <string_view>
#include <utility>
#include <vector>

#include "algorithms/operators/operators.hpp"
#include "classes/graph.hpp"

#include "python/binding/binding.hpp"
#include "python/classes/store_thread.hpp"
#include "python/lib/node_key.hpp"
#include "runtime/policy.hpp"

namespace _vko::algorithms::operators {

// (canonical key, display object) per node; a later entry for a key replaces
// an earlier one.
using NodeDisplays = std::vector<std::pair<std::string, py::Owned>>;

// The key of node i of `store` (Graph names its keys, DiGraph keys them).
template <class Store>
std::string_view store_key(const Store& store, std::size_t i) {
  if constexpr (std::is_same_v<Store, vko_classes::Graph>) {
    return store.node_name(i);
  } else {
    return store.node_key(i);
  }
}

// From this many edges on, a result's edges go into its store on a second
// thread while this one makes the Python side (below, starting the thread
// costs more than the overlap gains).
inline constexpr std::size_t kThreadedPairs = 4096;

// Files `displays` into the display map of `out`, empty until now: as one
// batch, no key compared, when the keys are `distinct` (no object asked for
// its key either when every key `reads_back` from its object); else in turn,
// a later entry for a key replacing an earlier one.
template <class Py>
void file_displays(Py& out, NodeDisplays& displays, bool distinct, bool reads_back = false) {
  if (distinct) {
    std::vector<std::string_view> keys;
    std::vector<py::Owned> objs;
    keys.reserve(displays.size());
    objs.reserve(displays.size());
    for (auto& [key, obj] : displays) {
      keys.push_back(key);
      objs.push_back(std::move(obj));
    }
    if (reads_back)
      out.node_key_map.emplace_all_reading_back(keys, objs);
    else
      out.node_key_map.emplace_all(keys, objs);
    return;
  }
  out.node_key_map.reserve(displays.size());
  for (auto& [key, obj] : displays) out.node_key_map.insert_or_assign(std::move(key), std::move(obj));
}

// A new `Py` object (PyGraph or PyDiGraph) made with `policy`, its store
// replaced by `store`, its display map set from `displays`; with
// `node_dicts`, every node of `displays` also gets a new empty live dict.
template <class Py, class Store>
py::PyResult direct_build(Store store, const vko_runtime::RuntimePolicy& policy, NodeDisplays displays,
                          bool node_dicts) {
  VKO_TRY(Py out, Py::new_empty_with_policy(policy));
  out.inner = std::move(store);
  if (!node_dicts) {
    // The store holds one node per entry when the keys are distinct.
    file_displays(out, displays, out.inner.node_count() == displays.size());
    return py::Class<Py>::create(std::move(out));
  }
  out.node_key_map.reserve(displays.size());
  for (auto& [key, obj] : displays) {
    VKO_CHECK(out.materialize_node_py_attrs(key));
    out.node_key_map.insert_or_assign(std::move(key), std::move(obj));
  }
  return py::Class<Py>::create(std::move(out));
}

// direct_build without node dicts of a staged store (its nodes those of
// `displays`, its edges waiting): the edges go in beside the making of the
// object and its display map, which read `displays` alone. `reads_back`:
// every key of `displays` reads back from its object.
template <class Py, class Store>
py::PyResult direct_build_staged(vko_algorithms::operators::StagedResult<Store> r,
                                 const vko_runtime::RuntimePolicy& policy, NodeDisplays displays,
                                 bool reads_back = false) {
  const bool distinct = r.store.node_count() == displays.size();
  const auto place = [&r] { r.place(); };
  StorePart edges(r.pairs.size() >= kThreadedPairs, place);
  VKO_TRY(Py out, Py::new_empty_with_policy(policy));
  file_displays(out, displays, distinct, reads_back);
  edges.finish();
  out.inner = std::move(r.store);
  return py::Class<Py>::create(std::move(out));
}

// Index pairs over the edge positions, re-aimed at the store's nodes when two
// positions gave one key (the store kept the first).
template <class Store>
inline void aim_at_nodes(const Store& r, const NodeDisplays& nodes, std::vector<vko_classes::IndexPair>& pairs) {
  if (r.node_count() == nodes.size()) return;
  std::vector<vko_classes::NodeIndex> at(nodes.size());
  for (std::size_t p = 0; p < nodes.size(); ++p) at[p] = static_cast<vko_classes::NodeIndex>(*r.node_index(nodes[p].first));
  for (auto& [i, j] : pairs) {
    i = at[i];
    j = at[j];
  }
}

inline std::string str_key(std::string_view name) { return owned_canonical_str_key(name); }

// Shows the nodes of text names stored under their str keys (as
// append_canonical_str_key writes them; `keys` those keys by node index) as
// the strs of their names in the display map of `out`, empty until now.
template <class Py>
py::Status show_str_names(Py& out, std::span<const std::string_view> keys) {
  std::vector<py::Owned> shown;
  shown.reserve(keys.size());
  for (const std::string_view key : keys) {
    // "str:" + byte count + ":" + the name.
    const std::string_view name = key.substr(key.find(':', 4) + 1);
    VKO_TRY(py::Owned s, py::take(new_str_holding_utf8(name)));
    shown.push_back(std::move(s));
  }
  // Each key is "str:" + byte count + ":" + the bytes of its str, which were
  // decoded strictly from them and which it holds: it reads back from the str.
  out.node_key_map.emplace_all_reading_back(keys, shown);
  return py::success;
}

// A kernel store whose nodes are text names stored under their str keys, as
// a new graph on a fresh policy of its mode showing each node as the str of
// its name: what the standalone conversion makes of the store under the bare
// names (none of which is a decimal integer).
template <class Py, class Store>
py::PyResult str_named_result(Store r) {
  const vko_runtime::RuntimePolicy policy = vko_runtime::RuntimePolicy::new_policy(r.mode());
  r.set_runtime_policy(policy);
  VKO_TRY(Py out, Py::new_empty_with_policy(policy));
  std::vector<std::string_view> keys;
  keys.reserve(r.node_count());
  for (std::size_t i = 0; i < r.node_count(); ++i) keys.push_back(store_key(r, i));
  VKO_CHECK(show_str_names(out, keys));
  out.inner = std::move(r);
  return py::Class<Py>::create(std::move(out));
}

// The same of a staged store: its edges go in beside the making of the strs
// and the display map, which read the names alone.
template <class Py, class Store>
py::PyResult str_named_result(vko_algorithms::operators::StagedResult<Store> r) {
  const vko_runtime::RuntimePolicy policy = vko_runtime::RuntimePolicy::new_policy(r.store.mode());
  const auto place = [&r] { r.place(); };
  StorePart edges(r.pairs.size() >= kThreadedPairs, place);
  VKO_TRY(Py out, Py::new_empty_with_policy(policy));
  VKO_CHECK(show_str_names(out, r.names.views()));
  edges.finish();
  r.store.set_runtime_policy(policy);
  out.inner = std::move(r.store);
  return py::Class<Py>::create(std::move(out));
}

}  // namespace _vko::algorithms::operators
