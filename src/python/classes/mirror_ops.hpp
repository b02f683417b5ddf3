// Operations on the Python-side mirrors that every graph class keeps the same
// way: the node-key mirror {display object: None} in node order, the cached
// tuple of display objects, the collector's walk over mirror maps, and the
// graph dict's "name". Interpreter lock held; no mutex is held while Python
// code runs.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "python/binding/error.hpp"
#include "python/binding/ref.hpp"
#include "python/classes/display_map.hpp"
#include "python/classes/mirror.hpp"
#include "python/lib/graph_classes.hpp"
#include "runtime/attr_value.hpp"

namespace _vko {

// Runs `mirrors`, the Python-side work that follows a store change, then
// `counters`. When `mirrors` fails part way (MemoryError), `counters` still
// runs before the failure goes on: what the store let go stays gone, and
// caches kept by the counters must not serve it.
template <class Mirrors, class Counters>
void then_step_counters(Mirrors&& mirrors, Counters&& counters) {
  try {
    mirrors();
  } catch (...) {
    counters();
    throw;
  }
  counters();
}

// The display object of node i (new reference).
using DisplayAt = FunctionRef<py::PyResult(std::size_t)>;

// The display objects of the `n` nodes a removal takes, read before the store
// lets them go while the node-key mirror is held (else none): dropping them
// from the mirror afterwards then allocates nothing.
py::Result<std::vector<py::Owned>> mirror_displays(bool mirror_held, std::size_t n, DisplayAt display_at);

// The mirror (new reference), built from the `n` nodes when absent; the last
// builder wins.
py::PyResult node_key_mirror_or_init(Guarded<py::Owned>& mirror, std::size_t n, DisplayAt display_at);
bool node_key_mirror_active(const Guarded<py::Owned>& mirror);
// The mirror dict (null when none is kept) and the display object an
// insertion enters in it, made by `display` only for a kept mirror.
py::Result<std::pair<py::Owned, py::Owned>> node_key_mirror_entry(Guarded<py::Owned>& mirror,
                                                                   FunctionRef<py::PyResult()> display);
// An iterator over the nodes as they show, given the mirror: the dict's own
// key iterator (a node added or removed while it runs makes the next step
// raise the dict's size-change error), unless the mirror holds fewer entries
// than the graph's `node_count` nodes. That happens when two nodes show under
// objects a dict takes for one key (3.0 and 3+0j are equal with one hash, yet
// keyed apart); the tuple `displays()` gives (every node in node order) is
// walked then.
py::PyResult node_listing_iter(PyObject* mirror, std::size_t node_count, FunctionRef<py::PyResult()> displays);
// node_listing_iter over graph `g`'s mirror and display tuple.
template <class G>
py::PyResult node_listing_iter(G& g) {
  VKO_TRY(py::Owned mirror, g.node_iter_mirror_or_init());
  return node_listing_iter(mirror.get(), g.inner.node_count(), [&g] { return g.cached_node_key_vec(); });
}
// Adds `display()` at the end unless present; nothing while there is no mirror.
// Never fails: a mirror that cannot take the entry is let go (emptied), and
// the next read builds it from the nodes the graph then holds.
py::Status node_key_mirror_insert(Guarded<py::Owned>& mirror, FunctionRef<py::PyResult()> display);
// Deletes `obj`; a missing key is ignored, and a key that cannot be looked
// up lets the whole mirror go (the next read builds it anew).
void node_key_mirror_remove(Guarded<py::Owned>& mirror, PyObject* obj);
// Empties the mirror, when one is held (our own dict: this cannot fail).
void node_key_mirror_clear(Guarded<py::Owned>& mirror);
// Lets the mirror go, emptied (an iterator over it ends): the next read
// builds it from the nodes the graph then holds.
void node_key_mirror_drop(Guarded<py::Owned>& mirror);

// The int k when `key` is k's own decimal (the key an int gives) and k lies
// in the lazy int range [0, lazy_int_stop): such a node shows as k without a
// stored display object. Nothing otherwise ("+4" and "04" are no int's key).
std::optional<std::int64_t> lazy_int_of(std::string_view key, std::int64_t lazy_int_stop) noexcept;
// The display object of a node without one stored: the int lazy_int_of gives,
// else the key text as a str.
py::PyResult unstored_node_display(std::string_view key, std::int64_t lazy_int_stop);
// Files in `displays`, as one batch, an int display object for each of the
// `n` node keys `key_at` gives that is a non-negative int's own decimal (no
// leading zero) below `stop`, of any length without one, and that has no
// display object yet. The room is made first: running out of memory leaves
// the map as it was. The keys must outlive the call.
py::Status file_int_displays(DisplayMap& displays, std::size_t n, FunctionRef<std::string_view(std::size_t)> key_at,
                             std::optional<std::int64_t> stop);
// The position table of the empty map `displays` for the keys "0" .. "n-1"
// in that order: it reads no object, so it may be made without the lock.
DisplayMap::HashedSlots int_range_slots(const DisplayMap& displays, std::size_t n);
// Files in the empty map `displays`, as one batch, the ints 0 .. n-1 as the
// display objects of the nodes "0" .. "n-1", under `slots`, the table
// int_range_slots(displays, n) made. Running out of memory leaves the map
// empty.
py::Status file_int_range_displays(DisplayMap& displays, DisplayMap::HashedSlots&& slots);
// The display object of node `key` held in `keys`, else unstored_node_display.
py::PyResult display_object_or_text(const DisplayMap& keys, std::string_view key, std::int64_t lazy_int_stop = 0);

// The display objects of all `n` nodes as a tuple, cached while `tag` stands
// (the tuple is held in the TaggedDict's `dict` field).
py::PyResult cached_display_tuple(Guarded<std::optional<TaggedDict>>& cache, std::uint64_t tag,
                                  std::size_t n, DisplayAt display_at);

// Deletes a key from a dict, ignoring a missing key and any error.
void discard_dict_key(PyObject* dict, PyObject* key);

// A held row's entry that a removal drops: the row dict and the key it shows,
// read before the store changes (reading may allocate), deleted after it (the
// deletes allocate nothing).
using RowDelete = std::pair<py::Owned, py::Owned>;
// Notes the delete of `key` from `row`. A key that could not be read fails
// the removal before anything changed (it is read while the store is whole).
[[nodiscard]] py::Status note_row_delete(std::vector<RowDelete>& out, const py::Owned& row, py::PyResult key);
void apply_row_deletes(const std::vector<RowDelete>& deletes);

// The text under "name" in a graph dict ("" when absent), and its setter
// (the value must be a str).
py::PyResult graph_dict_name(PyObject* graph_dict);
py::Status set_graph_dict_name(PyObject* graph_dict, PyObject* value);

// "{cls} with {n} nodes and {m} edges".
py::PyResult graph_str_text(std::string_view cls, std::size_t n, std::size_t m);
// "{cls}(name='{name}', nodes={n}, edges={m})", or without the name part when
// the graph dict's "name" is absent or empty.
py::PyResult graph_repr_text(std::string_view cls, PyObject* graph_dict, std::size_t n, std::size_t m);

// The value of one attribute as Python sees it (new reference; empty when
// absent): from the live dict when there is one (its lookup error is
// returned), else from the stored map. `key`: `name` as an exact str when the
// caller holds one (a walk asking many dicts), else it is made here.
py::Result<py::Owned> attr_value_of(PyObject* live, const vko_runtime::AttrMap* stored, std::string_view name,
                                    PyObject* key = nullptr);

// The live dict under `key` in `dicts` (new reference): the held one, else a
// new one built from `stored` (empty when null) and held from now on.
py::PyResult live_dict_of(MirrorMap<std::string, py::Owned>& dicts, std::string_view key,
                          const vko_runtime::AttrMap* stored);

// The attributes a node or edge carries into a graph built from another
// one: of its live dict when `live` is given (an empty dict carries none; a
// non-empty one is copied one level into `out`), else the stored map (may be
// null). Nothing when a name is reserved for incompatible metadata.
py::Result<std::optional<vko_runtime::AttrMap>> absorbed_attrs(PyObject* live, const vko_runtime::AttrMap* stored,
                                                               py::Owned& out);

// The nodes of the Graph `g` for a graph built from it, in store order: each node's
// display object into `keys`, its absorbed attributes into `batch`, a copy of its
// non-empty live dict into `dicts`. Attributes held only in the store are carried too;
// their live dicts are built from the store when first asked for. False when a node's
// attributes cannot be carried (nothing is to be built then).
template <class G, class Keys, class Dicts>
py::Result<bool> absorb_graph_nodes(const G& g, Keys& keys, Dicts& dicts,
                                    std::vector<std::pair<std::string_view, vko_runtime::AttrMap>>& batch) {
  const auto& nodes = g.inner.node_map().values_container();
  batch.reserve(nodes.size());
  for (const auto& [k, stored] : nodes) {
    VKO_TRY(py::Owned obj, g.py_node_key(k));
    keys.emplace(k, std::move(obj));
    auto it = g.node_py_attrs.find(k);
    py::Owned copy;
    VKO_TRY(auto m, absorbed_attrs(it == g.node_py_attrs.end() ? nullptr : it->second.get(), &stored, copy));
    if (!m) return false;
    if (copy) dicts.emplace(k, std::move(copy));
    batch.emplace_back(k, std::move(*m));
  }
  return true;
}

// Removes the entries whose key passes `drop`, keeping the order of the rest,
// and appends their values to `dropped`, for the caller to release once
// every map is whole. The kept entries are copied into a new map before it
// replaces the old one, and the room in `dropped` is made first (a failure to
// allocate leaves the map whole).
template <class Map, class Drop>
void erase_keys(Map& m, Drop&& drop, std::vector<py::Owned>& dropped) {
  if constexpr (std::is_same_v<Map, DisplayMap>) {
    m.erase_keys_if(drop, dropped);
  } else {
    if (m.empty()) return;
    const auto& entries = m.values_container();
    std::vector<std::uint8_t> gone(entries.size(), 0);
    std::size_t kept_count = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      gone[i] = drop(entries[i].first) ? 1 : 0;
      kept_count += gone[i] ? 0 : 1;
    }
    if (kept_count == entries.size()) return;
    dropped.reserve(dropped.size() + (entries.size() - kept_count));
    Map old = std::exchange(m, map_without(m, gone, kept_count));
    // The kept values are held by the new map too: letting the old one go
    // releases none of them.
    std::size_t i = 0;
    for (auto it = old.begin(); it != old.end(); ++it, ++i)
      if (gone[i]) dropped.push_back(std::move(it.value()));
  }
}

// Removes the entry at `it` of a map whose order no reader relies on (the
// last entry moves into its place) and hands its value over.
template <class Map, class It>
py::Owned take_entry(Map& m, It it) {
  if constexpr (std::is_same_v<Map, DisplayMap>) {
    return m.unordered_take(it);
  } else {
    py::Owned value = std::move(it.value());
    m.unordered_erase(it);
    return value;
  }
}

// Takes the value under `key` out of a map as take_entry does, unless the
// map is empty (an empty map is common and its lookup would still hash the
// key); an empty Owned when the key is absent.
template <class Map, class Key>
py::Owned take_if_held(Map& m, const Key& key) {
  if (m.empty()) return py::Owned();
  auto it = m.find(key);
  return it == m.end() ? py::Owned() : take_entry(m, it);
}

template <class Map>
int visit_values(const Map& m, visitproc visit, void* arg) {
  for (const auto& entry : m) Py_VISIT(entry.second.get());
  return 0;
}

template <class Map>
int visit_tagged(const Map& m, visitproc visit, void* arg) {
  for (const auto& entry : m) Py_VISIT(entry.second.dict.get());
  return 0;
}

}  // namespace _vko
