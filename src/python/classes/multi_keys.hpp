// Edge keys and the per-item insertion walks of the two multigraph classes,
// written once over the class. A class `T` provides:
//   static node_key(obj), static edge_key(u, v, k) -> EdgeTriple,
//   edge_py_keys, has_remapped_int_key, nodes_seq, after_edge_change(),
//   inner.edge_attrs(u, v, k), pair_keys(u, v) (the pair's internal keys in
//   insertion order), py_edge_key(u, v, k), add_node(node, attrs) and
//   add_edge(u, v, key, attrs) -> the edge's key object.
// Included only by the multigraph classes' insertion, removal and attribute files.
#pragma once

#include <Python.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "python/binding/args.hpp"
#include "python/binding/error.hpp"
#include "python/binding/exceptions.hpp"
#include "python/binding/ref.hpp"
#include "python/classes/attr_setters.hpp"
#include "python/classes/edge_endpoints.hpp"
#include "python/classes/insertion_undo.hpp"
#include "python/classes/int_nodes.hpp"
#include "python/classes/multi_mirror.hpp"
#include "python/classes/node_run.hpp"
#include "python/classes/stored_dicts.hpp"
#include "python/classes/iterate.hpp"
#include "python/classes/unpack.hpp"
#include "python/lib/ctor_input.hpp"
#include "python/lib/edge_key.hpp"
#include "python/lib/graph_classes.hpp"
#include "python/lib/modes.hpp"
#include "python/lib/conversions.hpp"
#include "python/lib/node_key.hpp"

namespace _vko::multi_keys {

// Whether `key` converts (through __index__) to the non-negative int `k`; a
// conversion error counts as no and is cleared.
bool key_is_int(PyObject* key, std::uint64_t k);

// A new dict updated from `data` through dict.update; an empty Owned (the
// error cleared) when the update raised TypeError or ValueError, so that the
// caller reads `data` as a key. Other errors are returned.
py::Result<py::Owned> dict_from_update(PyObject* data);

// d.update(x) through a fresh dict's update method, so that any mapping or
// iterable of pairs is accepted; every error is returned.
py::Status update_through_dict(PyObject* d, PyObject* x);

// PlexanthError "Input is not a valid edge list".
py::Error edge_list_error();

// A TypeError of a constructor row becomes "Input is not a valid edge list".
py::Error not_an_edge_list(py::Error e);

// PlexanthError "The edge {u!r}-{v!r} is not in the graph" (repr's error when it fails).
py::Error edge_missing(PyObject* u, PyObject* v);
// PlexanthError "The node {n!r} is not in the graph."
py::Error node_missing(PyObject* n);

// Whether `obj` has the attribute; errors other than AttributeError are raised.
py::Result<bool> has_attribute(PyObject* obj, const char* name);

// A tuple whose endpoints and key are exact ints or strs and whose 4th item,
// if any, is an exact dict: a constructor row used as it stands.
bool exact_int_str_keyed_ctor_tuple(PyObject* item);

// Records the key object of edge `t` (as the class's edge_key makes it)
// unless the edge has one; the remapped-key flag is tested on `key` either way.
template <class T>
void remember_edge_key_object(T& g, EdgeTriple&& t, PyObject* key) {
  const std::uint64_t k = t.key;
  g.edge_py_keys.try_emplace(std::move(t), py::Owned::borrow(key));
  if (!g.has_remapped_int_key && !key_is_int(key, k)) g.has_remapped_int_key = true;
}

// The same for edge (u, v, k).
template <class T>
void remember_edge_key_object(T& g, std::string_view u, std::string_view v, std::uint64_t k, PyObject* key) {
  remember_edge_key_object(g, T::edge_key(u, v, k), key);
}

// The same with the int k when no key object is given; returns the object offered.
template <class T>
py::PyResult remember_edge_key(T& g, std::string_view u, std::string_view v, std::uint64_t k, PyObject* key) {
  if (!key) {
    // The int k shows its own internal key: the remapped-key flag stays as it is.
    VKO_TRY(py::Owned obj, py::take(PyLong_FromUnsignedLongLong(k)));
    g.edge_py_keys.try_emplace(T::edge_key(u, v, k), obj);
    return obj;
  }
  remember_edge_key_object(g, u, v, k, key);
  return py::Owned::borrow(key);
}

// The display key of edge (u, v, k): its key object, else the int k.
template <class T>
py::PyResult py_edge_key(const T& g, std::string_view u, std::string_view v, std::uint64_t k) {
  if (!g.edge_py_keys.empty()) {
    auto it = g.edge_py_keys.find(T::edge_key(u, v, k));
    if (it != g.edge_py_keys.end()) return it->second;
  }
  return py::take(PyLong_FromUnsignedLongLong(k));
}

// The internal key of the edge of u-v whose display key names the same key
// as `key` (1, 1.0 and True do; "1" does not); none when no edge does.
template <class T>
py::Result<std::optional<std::uint64_t>> resolve_internal_edge_key(const T& g, std::string_view u,
                                                                   std::string_view v, PyObject* key) {
  if (!g.has_remapped_int_key && PyLong_CheckExact(key)) {
    const unsigned long long k = PyLong_AsUnsignedLongLong(key);
    if (!(k == static_cast<unsigned long long>(-1) && PyErr_Occurred())) {
      if (g.inner.edge_attrs(u, v, k)) return std::optional<std::uint64_t>(k);
      return std::optional<std::uint64_t>();
    }
    PyErr_Clear();
  }
  std::optional<std::string> target = edge_key_lookup_string(key);
  if (!target) return py::Error::raised();
  for (std::uint64_t k : g.pair_keys(u, v)) {
    VKO_TRY(py::Owned shown, g.py_edge_key(u, v, k));
    std::optional<std::string> text = edge_key_lookup_string(shown.get());
    if (!text) return py::Error::raised();
    if (*text == *target) return std::optional<std::uint64_t>(k);
  }
  return std::optional<std::uint64_t>();
}

// The int values the display keys of the arcs `keys` of u -> v convert to
// (display keys that convert to no 64-bit int are skipped).
template <class T>
py::Result<std::unordered_set<long>> shown_key_values(const T& g, std::string_view u, std::string_view v,
                                                      std::span<const std::uint64_t> keys) {
  std::unordered_set<long> taken;
  for (std::uint64_t k : keys) {
    VKO_TRY(py::Owned shown, g.py_edge_key(u, v, k));
    const long value = PyLong_AsLong(shown.get());
    if (value == -1 && PyErr_Occurred()) {
      PyErr_Clear();
      continue;
    }
    taken.insert(value);
  }
  return taken;
}

// The automatic display key once some key is remapped: the smallest int from
// the pair's key count up that no edge of the pair shows.
template <class T>
py::Result<std::uint64_t> free_display_key(const T& g, std::string_view u, std::string_view v) {
  const std::vector<std::uint64_t> keys = g.pair_keys(u, v);
  VKO_TRY(std::unordered_set<long> taken, shown_key_values(g, u, v, keys));
  long candidate = static_cast<long>(keys.size());
  while (taken.count(candidate)) ++candidate;
  return static_cast<std::uint64_t>(candidate);
}

// For arcs the store appended to the pair u -> v behind its first `kept`
// keys without a key object: each records the display key the keyless
// add_edge would have chosen for it, arc by arc, once some key is remapped.
template <class T>
py::Status show_appended_keys(T& g, std::string_view u, std::string_view v, std::size_t kept) {
  const std::vector<std::uint64_t> keys = g.pair_keys(u, v);
  if (keys.size() <= kept) return py::success;
  VKO_TRY(std::unordered_set<long> taken, shown_key_values(g, u, v, std::span(keys).first(kept)));
  for (std::size_t j = kept; j < keys.size(); ++j) {
    long candidate = static_cast<long>(j);
    while (taken.count(candidate)) ++candidate;
    VKO_TRY(py::Owned shown, py::take(PyLong_FromLong(candidate)));
    remember_edge_key_object(g, u, v, keys[j], shown.get());
    taken.insert(candidate);
  }
  return py::success;
}

// What add_edge settles before anything changes: the canonical keys, the
// converted attributes and the arc the key object names, or the automatic
// display key once some key is remapped. The keys of ints and short strs are
// written into the request's own buffers, so a request stays where it is made.
struct EdgeRequest {
  EdgeRequest() = default;
  EdgeRequest(const EdgeRequest&) = delete;
  EdgeRequest& operator=(const EdgeRequest&) = delete;

  PyObject* key = nullptr;  // null: no key (None means no key)
  std::string_view ku;      // canonical keys of u and v (views of the buffers or texts below)
  std::string_view kv;
  vko_runtime::AttrMap attrs;
  bool with_attrs = false;
  std::optional<std::uint64_t> existing;  // the arc a given key names
  py::Owned candidate;                    // the automatic display key, when computed

  // For an edge given no key and no attributes whose endpoints' keys the
  // caller already has: `u` and `v` copied into the buffers. False, with
  // nothing set, when a key does not fit.
  bool set_known_keys(std::string_view u, std::string_view v) {
    if (u.size() > InlineKeyBuffer::kCapacity || v.size() > InlineKeyBuffer::kCapacity) return false;
    ku = copy_into(u_buf, u);
    kv = copy_into(v_buf, v);
    return true;
  }

 private:
  static std::string_view copy_into(InlineKeyBuffer& buf, std::string_view key) {
    std::copy(key.begin(), key.end(), buf.bytes);
    buf.len = static_cast<std::uint32_t>(key.size());
    return buf.view();
  }

  template <class T>
  friend py::Status admit_edge(T& g, EdgeRequest& r, PyObject* u, PyObject* v, PyObject* key, PyObject* attrs);
  // The canonical key of `obj` into `buf`, or into `text` when it does not fit.
  static py::Status set_node_key(PyObject* obj, InlineKeyBuffer& buf, std::string& text, std::string_view& key) {
    std::optional<NodeKeyRef> ref = canonical_node_key_in(obj, buf);
    if (!ref) return py::Error::raised();
    if (ref->is_borrowed()) {
      key = buf.view();
    } else {
      text = std::move(*ref).into_string();
      key = text;
    }
    return py::success;
  }
  InlineKeyBuffer u_buf;
  InlineKeyBuffer v_buf;
  std::string u_text;  // keys too long for the buffers
  std::string v_text;
};

// The key choice of admit_edge for a request without a key: once some key is
// remapped, the automatic display key.
template <class T>
py::Status choose_automatic_key(T& g, EdgeRequest& r) {
  if (!g.has_remapped_int_key) return py::success;
  VKO_TRY(std::uint64_t c, free_display_key(g, r.ku, r.kv));
  VKO_TRY(r.candidate, py::take(PyLong_FromUnsignedLongLong(c)));
  return py::success;
}

// Whether add_edge(u, v) is given no key and no attributes between exact ints
// that the node-index cache's int table tells, building nothing: then `req`
// (fresh) takes their keys (a placed node's name in the store, which is the
// decimal text the table matched; an absent node's decimal text) and `iu`,
// `iv` the places, none for an absent node. Such endpoints pass every check
// of admit_edge; the caller still chooses the key (choose_automatic_key).
template <class T>
[[gnu::always_inline]] inline bool int_endpoints_told(const T& g, PyObject* u, PyObject* v, PyObject* key,
                                                      PyObject* attrs, EdgeRequest& req, std::optional<std::size_t>& iu,
                                                      std::optional<std::size_t>& iv) {
  if ((key && key != Py_None) || (attrs && PyDict_Size(attrs) > 0)) return false;
  if (!PyLong_CheckExact(u) || !PyLong_CheckExact(v)) return false;
  const std::size_t count = g.inner.node_count();
  InlineKeyBuffer texts[2];
  std::string_view keys[2];
  std::optional<std::size_t> at[2];
  PyObject* ends[2] = {u, v};
  for (int i = 0; i < 2; ++i) {
    const std::int64_t found = known_node_index(g, ends[i]);
    if (found >= 0) {
      if (static_cast<std::size_t>(found) >= count) return false;
      at[i] = static_cast<std::size_t>(found);
      keys[i] = int_nodes_detail::node_key_at(g, *at[i]);
      if (keys[i].empty()) return false;
    } else if (found == NodeIndexLookupCache::kIntAbsent) {
      int overflow = 0;
      const long long value = PyLong_AsLongLongAndOverflow(ends[i], &overflow);
      if (overflow || (value == -1 && PyErr_Occurred())) {
        PyErr_Clear();
        return false;
      }
      keys[i] = write_int_decimal(texts[i], static_cast<std::int64_t>(value));
    } else {
      return false;
    }
  }
  if (!req.set_known_keys(keys[0], keys[1])) return false;
  iu = at[0];
  iv = at[1];
  return true;
}

// The checks of add_edge in their order: None and unhashable endpoints (v
// refused: u is added first), an unhashable key (u and v are added first),
// then the keys, the attributes and the key choice, none of which changes
// the graph. Fills `r`, which must be fresh.
template <class T>
py::Status admit_edge(T& g, EdgeRequest& r, PyObject* u, PyObject* v, PyObject* key, PyObject* attrs) {
  r.key = key == Py_None ? nullptr : key;
  VKO_CHECK(admit_edge_endpoints(u, v, [&] { return g.add_node(u, nullptr); }));
  if (r.key && PyObject_Hash(r.key) == -1 && PyErr_Occurred()) {
    PyErr_Clear();
    VKO_CHECK(g.add_node(u, nullptr));
    VKO_CHECK(g.add_node(v, nullptr));
    if (!hash_key_as_dict_would(r.key)) return py::Error::raised();
  }
  VKO_CHECK(r.set_node_key(u, r.u_buf, r.u_text, r.ku));
  VKO_CHECK(r.set_node_key(v, r.v_buf, r.v_text, r.kv));
  r.with_attrs = attrs && PyDict_Size(attrs) > 0;
  if (r.with_attrs) {
    VKO_TRY(r.attrs, py_dict_to_attr_map(attrs));
  }
  if (r.key) {
    VKO_TRY(r.existing, g.resolve_internal_edge_key(r.ku, r.kv, r.key));
    return py::success;
  }
  return choose_automatic_key(g, r);
}

// add_edge's admission with the int route: a keyless edge without attributes
// between exact ints that the node-index cache tells has its endpoints
// located (`iu`, `iv`) and passes every check (true); any other call goes
// through admit_edge (false), and locate_endpoints places its endpoints.
// (Inlined: add_edge's hot path.)
template <class T>
[[gnu::always_inline]] inline py::Result<bool> admit_or_locate_edge(T& g, EdgeRequest& r, PyObject* u, PyObject* v,
                                                                    PyObject* key, PyObject* attrs,
                                                                    std::optional<std::size_t>& iu,
                                                                    std::optional<std::size_t>& iv) {
  if (int_endpoints_told(g, u, v, key, attrs, r, iu, iv)) {
    VKO_CHECK(choose_automatic_key(g, r));
    return true;
  }
  VKO_CHECK(admit_edge(g, r, u, v, key, attrs));
  return false;
}

// The places of an admitted edge's endpoints for the store (none for a node
// it lacks), unless admit_or_locate_edge located them; nothing may change the
// store between this and the insertion.
template <class T>
void locate_endpoints(T& g, const EdgeRequest& r, PyObject* u, PyObject* v, bool located,
                      std::optional<std::size_t>& iu, std::optional<std::size_t>& iv) {
  if (located) return;
  iu = endpoint_node_index(g, u, r.ku);
  iv = r.kv == r.ku ? iu : endpoint_node_index(g, v, r.kv);
}

// The live dict of edge (u, v, k), made by `make` from what `stored()` finds
// (the stored map or null: an empty dict) when missing, and recorded; marks
// nothing. The store is asked only for a dict not yet made.
template <class T, class Stored>
py::PyResult ensure_edge_py_attrs(T& g, std::string_view u, std::string_view v, std::uint64_t k, Stored&& stored,
                                  StoredDictMaker& make) {
  // One lookup: the slot is taken first and given back if the dict cannot be made.
  auto [it, inserted] = g.edge_py_attrs.try_emplace(T::edge_key(u, v, k));
  if (!inserted) return it->second;
  py::PyResult d = make(stored());
  if (!d) {
    g.edge_py_attrs.unordered_erase(it);  // the last entry: nothing moves
    return d;
  }
  it.value() = *d;
  return d;
}

template <class T>
py::PyResult ensure_edge_py_attrs(T& g, std::string_view u, std::string_view v, std::uint64_t k) {
  StoredDictMaker make;
  return ensure_edge_py_attrs(g, u, v, k, [&] { return g.inner.edge_attrs(u, v, k); }, make);
}

// What add_edge on an edge that exists updates, taken before the store merges
// the new attributes in: the edge's live dict, made from its stored
// attributes as they stand when missing, so that the names it already has keep
// their places ahead of the new ones. Empty for a new edge or no attributes.
template <class T>
py::PyResult live_dict_before_merge(T& g, const EdgeRequest& r) {
  if (!r.existing || !r.with_attrs) return py::Owned();
  return g.ensure_edge_py_attrs(r.ku, r.kv, *r.existing);
}

// The internal key add_edge gives an admitted edge whose endpoints are
// located (`iu`, `iv`): the existing key, else the store's automatic key (0
// for a new endpoint's). Asked only where it is needed before the store
// takes the edge.
template <class T>
std::uint64_t new_edge_key(const T& g, const EdgeRequest& r, const std::optional<std::size_t>& iu,
                           const std::optional<std::size_t>& iv) {
  if (r.existing) return *r.existing;
  if (!iu || !iv) return 0;
  return g.inner.automatic_key(r.ku, r.kv);
}

// Whether the automatic key of a new edge from a node with `keys` keyed
// edges at it shows as one of the interpreter's cached small ints (made
// without allocating): a pair holds at most that many keys, and the
// automatic key steps past at most as many again.
inline bool automatic_key_is_small(std::uint64_t keys) noexcept { return keys <= 128; }

// `value` under `t` in an insertion-ordered triple map unless an entry is
// there already (it stays), noted in `undo` when added.
inline void record_triple(InsertionUndo& undo, EdgeTripleMap& map, EdgeTriple&& t, const py::Owned& value) {
  undo.reserve_note();
  if (map.try_emplace(std::move(t), value).second) undo.appended_entry(map);
}

// The live dict add_edge leaves on edge (u, v, k), made before the store
// takes the edge, each change noted in `undo`: the dict taken before the
// merge (`before`, see live_dict_before_merge), which takes the given
// attributes all or none; an existing edge's recorded one (made from the
// store when `wanted`); for a new edge given attributes a new dict, unless
// `from_store_when_lossless` and the store gives them back in their order;
// so too with `wanted` (a held key dict shows it). None otherwise: the first
// request makes the dict from the store.
template <class T>
py::PyResult prepared_edge_dict(T& g, InsertionUndo& undo, const EdgeRequest& r, std::uint64_t k, py::Owned before,
                                PyObject* attrs, bool from_store_when_lossless, bool wanted) {
  py::Owned live = std::move(before);
  if (live) {
    VKO_CHECK(undo.merge_dict(live.get(), attrs));
    return live;
  }
  if (r.existing) {
    if (wanted) return g.ensure_edge_py_attrs(r.ku, r.kv, k);
    return live;
  }
  if (!wanted && !(r.with_attrs && !(from_store_when_lossless && dict_rebuilds_from_store(attrs)))) return live;
  // A dict recorded at the triple already is the edge's and takes the attributes.
  if (!g.edge_py_attrs.empty()) {
    if (auto it = g.edge_py_attrs.find(T::edge_key(r.ku, r.kv, k)); it != g.edge_py_attrs.end()) {
      live = it->second;
      if (r.with_attrs) VKO_CHECK(undo.merge_dict(live.get(), attrs));
      return live;
    }
  }
  VKO_TRY(live, py::take(PyDict_New()));
  if (r.with_attrs) VKO_CHECK(py::check(PyDict_Update(live.get(), attrs)));  // no one else holds it yet
  record_triple(undo, g.edge_py_attrs, T::edge_key(r.ku, r.kv, k), live);
  return live;
}

// One row (a tuple of 2 to 4 items) through add_edge, with the global
// attributes `attrs` (may be null) under the row's own data: (u, v),
// (u, v, data or key), (u, v, key, data). The key object of the edge.
template <class T>
py::PyResult add_edge_row(T& g, PyObject* t, PyObject* attrs) {
  const Py_ssize_t n = PyTuple_Size(t);
  if (n < 2 || n > 4) return error_to_py(ErrorKind::value, "edge tuple must have 2, 3, or 4 elements");
  VKO_TRY(py::Owned d, py::take(PyDict_New()));
  if (attrs) VKO_CHECK(py::check(PyDict_Update(d.get(), attrs)));
  PyObject* key = nullptr;
  if (n == 3) {
    PyObject* x = PyTuple_GetItem(t, 2);
    if (PyDict_Check(x)) {
      VKO_CHECK(py::check(PyDict_Update(d.get(), x)));
    } else {
      VKO_TRY(py::Owned e, dict_from_update(x));
      if (e)
        VKO_CHECK(py::check(PyDict_Update(d.get(), e.get())));
      else
        key = x;
    }
  } else if (n == 4) {
    key = PyTuple_GetItem(t, 2);
    PyObject* x = PyTuple_GetItem(t, 3);
    if (PyDict_Check(x)) {
      VKO_CHECK(py::check(PyDict_Update(d.get(), x)));
    } else {
      VKO_CHECK(update_through_dict(d.get(), x));
    }
  }
  return g.add_edge(PyTuple_GetItem(t, 0), PyTuple_GetItem(t, 1), key, d.get());
}

// add_nodes_from: new plain nodes in runs (add_nodes_walk), (node, data)
// pairs and other nodes one add_node each; the node counter moves once more
// at the end.
template <class T>
py::Status add_nodes_from_body(T& g, PyObject* nodes, PyObject* attrs) {
  const bool plain = !attrs || PyDict_Size(attrs) == 0;
  VKO_CHECK(add_nodes_walk(
      g, nodes, plain,
      [&](PyObject* n) -> py::Status {
        if (PyTuple_Check(n) && PyTuple_Size(n) == 2) {
          VKO_TRY(py::Owned data, py::take(PyDict_New()));
          if (attrs) VKO_CHECK(py::check(PyDict_Update(data.get(), attrs)));
          if (PyDict_Check(PyTuple_GetItem(n, 1)))
            VKO_CHECK(py::check(PyDict_Update(data.get(), PyTuple_GetItem(n, 1))));
          return g.add_node(PyTuple_GetItem(n, 0), data.get());
        }
        return g.add_node(n, attrs);
      },
      [](std::string_view) {}));
  ++g.nodes_seq;
  return py::success;
}

// add_edges_from: one add_edge per tuple; the edge counter moves once more at the end.
template <class T>
py::Status add_edges_from_body(T& g, PyObject* ebunch, PyObject* attrs) {
  VKO_CHECK(for_each_item(ebunch, [&](PyObject* e) -> py::Status {
    if (!PyTuple_Check(e))
      return error_to_py(ErrorKind::type, "each edge must be a tuple (u, v), (u, v, data), or (u, v, key, data)");
    VKO_TRY(py::Owned key, add_edge_row(g, e, attrs));
    return py::success;
  }));
  g.after_edge_change();
  return py::success;
}

// add_weighted_edges_from(ebunch_to_add, weight="weight")
template <class T>
py::PyResult add_weighted_edges_from_method(py::Self<T> self, py::Args& a) {
  py::Owned weight;
  if (a.has(1)) {
    VKO_TRY(weight, attr_setters::name_arg(a, 1));
  } else {
    VKO_TRY(weight, py::take(PyUnicode_FromString("weight")));
  }
  T& g = *self;
  VKO_CHECK(for_each_item(a[0].get(), [&](PyObject* item) -> py::Status {
    py::Owned parts[3];
    VKO_CHECK(weighted_edge_triplet(item, parts));
    VKO_TRY(py::Owned d, py::take(PyDict_New()));
    VKO_CHECK(py::check(PyDict_SetItem(d.get(), weight.get(), parts[2].get())));
    VKO_TRY(py::Owned key, g.add_edge(parts[0].get(), parts[1].get(), nullptr, d.get()));
    return py::success;
  }));
  g.after_edge_change();
  return py::none();
}

template <class T>
py::PyResult add_node_method(py::Self<T> self, py::Args& a) {
  VKO_CHECK(self->add_node(a[0].get(), a.var_keywords().get()));
  return py::none();
}

template <class T>
py::PyResult add_edge_method(py::Self<T> self, py::Args& a) {
  return self->add_edge(a[0].get(), a[1].get(), a.has(2) ? a[2].get() : nullptr, a.var_keywords().get());
}

template <class T>
py::PyResult add_nodes_from_method(py::Self<T> self, py::Args& a) {
  VKO_CHECK(add_nodes_from_body(*self, a[0].get(), a.var_keywords().get()));
  return py::none();
}

template <class T>
py::PyResult add_edges_from_method(py::Self<T> self, py::Args& a) {
  VKO_CHECK(add_edges_from_body(*self, a[0].get(), a.var_keywords().get()));
  return py::none();
}

template <class T>
py::PyResult update_method(py::Self<T> self, py::Args& a) {
  if (a.has(0) && a[0].get() != Py_None) VKO_CHECK(add_edges_from_body(*self, a[0].get(), nullptr));
  if (a.has(1) && a[1].get() != Py_None) VKO_CHECK(add_nodes_from_body(*self, a[1].get(), nullptr));
  return py::none();
}

// The single insertions and the per-item bulk adders under their Python names.
template <class T>
void describe_insert_methods(py::ClassBuilder<T>& c) {
  using py::Borrow;
  c.template method<&add_node_method<T>, Borrow::Exclusive>("add_node($self, node_for_adding, **attr)",
                                                            "Add a node, updating its attributes.")
      .template method<&add_edge_method<T>, Borrow::Exclusive>(
          "add_edge($self, u_for_edge, v_for_edge, key=None, **attr)", "Add a keyed edge; returns its key.")
      .template method<&add_nodes_from_method<T>, Borrow::Exclusive>(
          "add_nodes_from($self, nodes_for_adding, **attr)", "Add nodes, updating their attributes.")
      .template method<&add_edges_from_method<T>, Borrow::Exclusive>("add_edges_from($self, ebunch_to_add, **attr)",
                                                                     "Add edges, updating their attributes.")
      .template method<&add_weighted_edges_from_method<T>, Borrow::Exclusive>(
          "add_weighted_edges_from($self, ebunch_to_add, weight=\"weight\")",
          "Add (u, v, w) edges with w under the attribute weight.")
      .template method<&update_method<T>, Borrow::Exclusive>("update($self, edges=None, nodes=None)",
                                                             "Add edges, then nodes.");
}

// remove_edges_from: tuples (u, v[, key, ...]); absent edges are skipped, any
// other error ends the walk; the edge counter moves once more at the end.
template <class T>
py::PyResult remove_edges_from_method(py::Self<T> self, py::Args& a) {
  T& g = *self;
  VKO_CHECK(for_each_item(a[0].get(), [&](PyObject* e) -> py::Status {
    if (!PyTuple_Check(e)) return error_to_py(ErrorKind::type, "each edge must be a tuple");
    const Py_ssize_t n = PyTuple_Size(e);
    if (n < 2) return error_to_py(ErrorKind::index, "tuple index out of range");
    PyObject* u = PyTuple_GetItem(e, 0);
    PyObject* v = PyTuple_GetItem(e, 1);
    VKO_TRY(std::string ku, T::node_key(u));
    VKO_TRY(std::string kv, T::node_key(v));
    if (!g.inner.has_edge(ku, kv)) return py::success;
    VKO_CHECK(g.remove_edge(u, v, n >= 3 ? PyTuple_GetItem(e, 2) : nullptr));
    return py::success;
  }));
  g.after_edge_change();
  return py::none();
}

// {(u, v, key): value}: entries whose key is not a 3-item sequence, or that
// name no edge, are passed over; the edge mirror is marked dirty once, also
// when an error ends the walk.
template <class T>
py::PyResult set_edge_attribute_scalar_multi(py::Self<T> self, py::Args& a) {
  T& g = *self;
  VKO_TRY(py::Borrowed values, a.get<py::Dict>(0));
  VKO_TRY(py::Owned name, attr_setters::name_arg(a, 1));
  py::Status walked = attr_setters::for_each_entry(values.get(), [&](PyObject* edge, PyObject* x) -> py::Status {
    const Py_ssize_t n = PyObject_Size(edge);
    if (n < 0) {
      PyErr_Clear();
      return py::success;
    }
    if (n != 3) return py::success;
    py::Owned parts[3];
    for (int i = 0; i < 3; ++i) {
      VKO_TRY(py::Owned index, py::take(PyLong_FromLong(i)));
      VKO_TRY(parts[i], py::take(PyObject_GetItem(edge, index.get())));
    }
    VKO_TRY(std::string ku, T::node_key(parts[0].get()));
    VKO_TRY(std::string kv, T::node_key(parts[1].get()));
    VKO_TRY(auto k, g.resolve_internal_edge_key(ku, kv, parts[2].get()));
    if (!k) return py::success;
    VKO_TRY(py::Owned d, g.ensure_edge_py_attrs(ku, kv, *k));
    return attr_setters::set_in(d.get(), name.get(), x);
  });
  g.mark_edges_dirty();
  VKO_CHECK(std::move(walked));
  return py::none();
}

// The three bulk attribute setters under their Python names.
template <class T>
void describe_attr_setters(py::ClassBuilder<T>& c) {
  using py::Borrow;
  c.template method<&attr_setters::set_node_attribute_scalar<T>, Borrow::Exclusive>(
       "_native_set_node_attribute_scalar($self, values, name)")
      .template method<&attr_setters::set_node_attributes_dict<T>, Borrow::Exclusive>(
          "_native_set_node_attributes_dict($self, values)")
      .template method<&set_edge_attribute_scalar_multi<T>, Borrow::Exclusive>(
          "_native_set_edge_attribute_scalar_multi($self, values, name)");
}

enum class PassEnd { done, failed };

// One pass of the constructor's row walk over a fresh iterator: a row that
// cannot be read, or an iterator error, fails the pass; an add_edge error
// ends the construction (a TypeError as the edge-list error).
template <class T>
py::Result<PassEnd> ctor_pass(T& g, PyObject* it) {
  while (true) {
    py::Owned item = py::Owned::steal(PyIter_Next(it));
    if (!item) {
      if (PyErr_Occurred()) {
        PyErr_Clear();
        return PassEnd::failed;
      }
      return PassEnd::done;
    }
    py::Owned row;
    if (exact_int_str_keyed_ctor_tuple(item.get())) {
      row = item;
    } else {
      py::PyResult sorted = normalize_ctor_edge_item(item.get(), true);
      if (!sorted) {
        PyErr_Clear();
        return PassEnd::failed;
      }
      row = std::move(*sorted);
    }
    py::PyResult added = add_edge_row(g, row.get(), nullptr);
    if (!added) return not_an_edge_list(std::move(added).error());
  }
}

// The constructor `T(incoming_graph_data=None, **attr)`. Graphs, dicts and
// graph-like objects come back empty (a graph's mode taken over) for the
// Python layer to fill; an edge list goes through `fast(g, materialized, rows)`
// (true: taken whole) and otherwise through the row walk, which restarts once
// on a strict-mode graph when a row cannot be read.
template <class T, class Fast>
py::Result<T> create_multigraph(py::Args& a, bool keyed_stage, Fast&& fast) {
  VKO_TRY(py::Owned attrs, py::take(PyDict_New()));
  PyObject* kw = a.var_keywords().get();
  if (kw) VKO_CHECK(py::check(PyDict_Update(attrs.get(), kw)));
  VKO_TRY(T g, T::new_empty_with_mode(resolved_compatibility_mode()));
  g.graph = attrs;
  if (!a.has(0) || a[0].get() == Py_None) return g;
  PyObject* data = a[0].get();
  if (auto mode = vko_graph_instance_mode(data)) {
    g.inner = typename T::Store(*mode);
    return g;
  }
  if (PyDict_Check(data)) return g;
  {
    py::Owned probe = py::Owned::steal(PyObject_GetAttrString(data, "is_multigraph"));
    if (!probe) {
      if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return py::Error::raised();
      PyErr_Clear();
    } else {
      VKO_TRY(bool has_nodes, has_attribute(data, "nodes"));
      if (has_nodes) {
        VKO_TRY(bool has_edges, has_attribute(data, "edges"));
        if (has_edges) return g;
      }
    }
  }
  VKO_TRY(auto materialized, materialize_iterator_edge_list(data, true, keyed_stage, false));
  py::Owned rows = materialized ? materialized->rows : py::Owned::borrow(data);
  VKO_TRY(bool taken, fast(g, materialized ? &*materialized : nullptr, rows.get()));
  if (taken) return g;
  // A probe: an input that cannot be iterated makes an empty graph.
  {
    py::Owned probe = py::Owned::steal(PyObject_GetIter(rows.get()));
    if (!probe) {
      PyErr_Clear();
      return g;
    }
  }
  // A one-shot iterator is read once, so that a second pass sees every row.
  if (PyIter_Check(rows.get())) {
    py::Owned listed = py::Owned::steal(PySequence_List(rows.get()));
    if (!listed) {
      PyErr_Clear();
    } else {
      rows = std::move(listed);
    }
  }
  for (int pass = 0; pass < 2; ++pass) {
    py::Owned it = py::Owned::steal(PyObject_GetIter(rows.get()));
    if (!it) {
      PyErr_Clear();
      return g;
    }
    VKO_TRY(PassEnd end, ctor_pass(g, it.get()));
    if (end == PassEnd::done) return g;
    if (pass == 0) {
      VKO_TRY(T fresh, T::new_empty_with_mode(vko_runtime::CompatibilityMode::strict));
      fresh.graph = attrs;
      g = std::move(fresh);
    }
  }
  return edge_list_error();
}

}  // namespace _vko::multi_keys
