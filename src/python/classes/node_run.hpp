// Runs of new nodes without attributes, written once over the graph classes:
// each node placed as add_node places it, the run's add_node records filed
// together when the run closes. The pickle restore and add_nodes_from take
// their plain nodes this way. Included only by the insertion and state files.
#pragma once

#include <Python.h>

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <new>
#include <optional>
#include <string_view>

#include "classes/store_common.hpp"
#include "python/binding/error.hpp"
#include "python/binding/ref.hpp"
#include "python/classes/iterate.hpp"
#include "python/lib/node_key.hpp"
#include "runtime/attr_value.hpp"
#include "runtime/policy.hpp"

namespace _vko {

// Takes back the node-key mirror entry (when `mirrored`) and the display
// object of the node `key`, the last one placed. Keeps a pending error.
template <class T>
void take_back_plain_node(T& g, std::string_view key, bool mirrored) {
  if (mirrored) {
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    py::PyResult shown = g.py_node_key(key);
    if (shown)
      g.node_iter_mirror_remove_key(shown->get());
    else
      PyErr_Clear();
    PyErr_Restore(type, value, tb);
  }
  g.node_key_map.unordered_erase(key);
}

// The display object `obj` of the new node `key`; `reads_back` when the key
// is the one `obj` gives back (an exact int in the 64-bit range or an exact
// str), which spares the map the check.
template <class T>
void keep_new_display(T& g, std::string_view key, PyObject* obj, bool reads_back,
                      std::optional<std::uint32_t> hash = std::nullopt) {
  if (reads_back && hash)
    g.node_key_map.emplace_reading_back_hashed(key, *hash, py::Owned::borrow(obj));
  else if (reads_back)
    g.node_key_map.emplace_reading_back(key, py::Owned::borrow(obj));
  else if constexpr (requires { g.keep_display_object(key, obj, true); })
    g.keep_display_object(key, obj, true);
  else
    g.keep_display_object(key, obj);
}

// Whether `obj`, an exact int or str, gives back the key canonical_node_key_in
// formed for it: an int outside the 64-bit range has a key of its own text.
inline bool plain_key_reads_back(PyObject* obj, const NodeKeyRef& key) noexcept {
  return PyUnicode_CheckExact(obj) || key.is_borrowed();
}

// Whether the class's store puts a new node in with one name lookup, telling
// whether the name was new.
template <class T>
inline constexpr bool adds_new_nodes_at_once = requires(T& g, std::string_view key) {
  { g.inner.add_new_node_unrecorded(key) } -> std::same_as<bool>;
};

// Places `key`, shown by `obj`, as add_node would place it as a new node
// without attributes (no record): the display object, the node-key mirror
// entry (when `mirror`, the mirror being in use) and the store node with its
// revision step. False, and nothing changed, when `key` is a node already. A
// failed step takes back what this node had placed and is answered.
// The hashes a walk that knows its keys ahead formed for one: the store's
// node_name_hash and the display map's key_hash.
struct KeyHashes {
  std::uint64_t store = 0;
  std::uint32_t display = 0;
};

template <class T>
py::Result<bool> place_new_plain_node(T& g, std::string_view key, PyObject* obj, bool reads_back, bool mirror,
                                      std::optional<KeyHashes> hash = std::nullopt) {
  const std::size_t displays = g.node_key_map.size();
  bool in_store = false;
  bool mirrored = false;
  py::Status status = py::success;
  try {
    if constexpr (adds_new_nodes_at_once<T>) {
      // The store first: its one lookup tells whether the node is new.
      bool added = false;
      if constexpr (requires { g.inner.add_new_node_unrecorded(key, std::uint64_t{0}); })
        added = hash ? g.inner.add_new_node_unrecorded(key, hash->store) : g.inner.add_new_node_unrecorded(key);
      else
        added = g.inner.add_new_node_unrecorded(key);
      if (!added) return false;
      in_store = true;
    } else if (g.inner.has_node(key)) {
      return false;
    }
    keep_new_display(g, key, obj, reads_back, hash ? std::optional<std::uint32_t>(hash->display) : std::nullopt);
    if (mirror) status = g.node_iter_mirror_insert(key);
    if (status) {
      mirrored = mirror;
      if constexpr (!adds_new_nodes_at_once<T>) {
        if constexpr (requires { g.inner.add_new_node_unrecorded(key); })
          g.inner.add_new_node_unrecorded(key);
        else
          g.inner.add_node_with_attrs_unrecorded(key, vko_runtime::AttrMap{});
      }
      return true;
    }
  } catch (const std::bad_alloc&) {
    status = py::Error::no_memory();
  }
  if (g.node_key_map.size() != displays) take_back_plain_node(g, key, mirrored);
  if (in_store) g.inner.take_back_new_nodes(1);
  return std::move(status).error();
}

// A run of new nodes without attributes. place() puts each new one in as
// add_node would (place_new_plain_node) but for its record; close() files the records
// of the nodes placed since the last close at once, in order, and moves the
// node counter on by the nodes that have their records. Until then no Python
// code may read the graph (the caller holds it borrowed); a caller that walks
// a Python iterator may run the iterator's code between places. Should the
// records fail to be filed, the nodes left without one are taken back and
// MemoryError is answered.
template <class T>
class PlainNodeRun {
 public:
  // The node-key mirror is asked once: it is set up only by code that reads
  // the graph, which no Python code may do while the run is open.
  explicit PlainNodeRun(T& g) : g_(g), mirror_(g.node_iter_mirror_active()) {}
  PlainNodeRun(const PlainNodeRun&) = delete;
  PlainNodeRun& operator=(const PlainNodeRun&) = delete;

  // Node `key`, shown by `obj` (`reads_back`: see keep_new_display), placed
  // when it is no node yet; whether it was.
  // `hash`, when given, holds the hashes of `key` (KeyHashes).
  py::Result<bool> place(std::string_view key, PyObject* obj, bool reads_back,
                         std::optional<KeyHashes> hash = std::nullopt) {
    VKO_TRY(bool placed, place_new_plain_node(g_, key, obj, reads_back, mirror_, hash));
    placed_ += placed;
    return placed;
  }
  // Counts `count` new nodes the caller placed in the store itself, the
  // newest ones, with no display entries (records filed by close).
  void took(std::size_t count) noexcept { placed_ += count; }

  // Files the open records; `status` (the walk's own outcome) is answered
  // unless filing failed.
  py::Status close(py::Status status = py::success) {
    const std::size_t taken = placed_;
    placed_ = 0;
    if (taken == 0) return status;
    // Records filed so far, those the ledger has retired included.
    auto filed = [&] {
      const auto& log = g_.inner.runtime_policy().decision_log;
      return log.retired_records + log.records.size();
    };
    const std::uint64_t filed_before = filed();
    std::size_t recorded = taken;
    try {
      g_.inner.runtime_policy_mut().record_decision_run(vko_classes::kAddNodeOp,
                                                        vko_classes::NewNodeRecords(taken));
    } catch (const std::bad_alloc&) {
      // The records go in node order (all of them or, one by one, a leading
      // part): the nodes after the last one filed go again, last first.
      recorded = static_cast<std::size_t>(std::min<std::uint64_t>(filed() - filed_before, taken));
      const std::size_t n = g_.inner.node_count();
      for (std::size_t i = n; i-- > n - (taken - recorded);) {
        if constexpr (requires { g_.inner.node_name(i); })
          take_back_plain_node(g_, g_.inner.node_name(i), mirror_);
        else
          take_back_plain_node(g_, g_.inner.node_key(i), mirror_);
      }
      g_.inner.take_back_new_nodes(taken - recorded);
      status = py::Error::no_memory();
    }
    if (recorded > 0) {
      g_.nodes_seq += recorded;
      if constexpr (requires { g_.after_nodes_seq_change(); }) {
        // A failure's pending error waits while the caches are dropped.
        PyObject *type, *value, *tb;
        PyErr_Fetch(&type, &value, &tb);
        g_.after_nodes_seq_change();
        PyErr_Restore(type, value, tb);
      }
    }
    return status;
  }

 private:
  T& g_;
  const bool mirror_;
  std::size_t placed_ = 0;
};

// Whether the class's store can take back its newest nodes, as a run whose
// records fail to be filed needs.
template <class T>
inline constexpr bool takes_node_runs = requires(T& g) { g.inner.take_back_new_nodes(std::size_t{0}); };

// Room for `extra` more nodes in the store and the display map.
template <class T>
void reserve_new_nodes(T& g, std::size_t extra) {
  g.node_key_map.reserve(g.node_key_map.size() + extra);
  if constexpr (requires { g.inner.reserve_capacity(extra, std::size_t{0}); })
    g.inner.reserve_capacity(extra, 0);
  else if constexpr (requires { g.inner.reserve_nodes(extra); })
    g.inner.reserve_nodes(extra);
}

// The values of an exact range whose bounds are within 64 bits, in order:
// start, step and count; none for any other range (an error only when its
// attributes cannot be read).
struct IntRange {
  std::int64_t start = 0;
  std::int64_t step = 1;
  std::uint64_t count = 0;

  // Value i (< count), in two's complement steps.
  std::int64_t at(std::uint64_t i) const noexcept {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(start) + i * static_cast<std::uint64_t>(step));
  }
};
inline py::Result<std::optional<IntRange>> int_range(PyObject* range) {
  std::int64_t v[3];
  const char* names[3] = {"start", "stop", "step"};
  for (int i = 0; i < 3; ++i) {
    VKO_TRY(py::Owned x, py::take(PyObject_GetAttrString(range, names[i])));
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(x.get(), &overflow);
    if (value == -1 && PyErr_Occurred()) return py::Error::raised();
    if (overflow != 0) return std::optional<IntRange>();
    v[i] = value;
  }
  const auto [start, stop, step] = v;
  IntRange r{start, step, 0};
  // The span and the step's size as unsigned words: neither overflows.
  if (step > 0 && stop > start)
    r.count = (static_cast<std::uint64_t>(stop) - static_cast<std::uint64_t>(start) - 1) / static_cast<std::uint64_t>(step) + 1;
  else if (step < 0 && stop < start)
    r.count = (static_cast<std::uint64_t>(start) - static_cast<std::uint64_t>(stop) - 1) / (0 - static_cast<std::uint64_t>(step)) + 1;
  return std::optional<IntRange>(r);
}

// Whether the class's store takes new names with their hashes, asking for
// their map slots ahead.
template <class T>
inline constexpr bool takes_hashed_names = requires(T& g, std::string_view key) {
  g.inner.prefetch_node_name(g.inner.node_name_hash(key));
};

// add_nodes_from's step for one item of a walk without attributes: an exact
// int or str that is no node yet goes into `run`; any other item closes the
// open run first and goes to `single(item)`. Whether it went the single way
// (so Python code may have run). An error closes the run.
template <class T, class Single, class Placed>
py::Result<bool> place_plain_item(PlainNodeRun<T>& run, PyObject* node, Single& single, Placed& placed) {
  if (PyLong_CheckExact(node) || PyUnicode_CheckExact(node)) {
    InlineKeyBuffer buf;
    std::optional<NodeKeyRef> key = canonical_node_key_in(node, buf);
    // A key this route cannot form goes the single way, which answers why.
    if (!key) PyErr_Clear();
    if (key) {
      py::Result<bool> s = run.place(key->view(), node, plain_key_reads_back(node, *key));
      if (!s) return run.close(std::move(s).error()).error();
      if (*s) {
        placed(key->view());
        return false;
      }
    }
  }
  VKO_CHECK(run.close());
  VKO_CHECK(single(node));
  return true;
}

// Keys of a walk that knows its nodes ahead: formed and hashed kAhead nodes
// ahead, their slots in the store's map and the display map asked for
// meanwhile, in a ring of twice that many.
template <class T>
class KeysAhead {
 public:
  static constexpr std::uint64_t kAhead = 8;
  explicit KeysAhead(T& g) : g_(g) {}
  InlineKeyBuffer& buffer(std::uint64_t i) noexcept { return keys_[i % kRing]; }
  const KeyHashes& hashes(std::uint64_t i) const noexcept { return hashes_[i % kRing]; }
  // Hashes `key`, node i's, and asks for its slots.
  void hash(std::uint64_t i, std::string_view key) noexcept {
    KeyHashes& h = hashes_[i % kRing];
    h = {g_.inner.node_name_hash(key), g_.node_key_map.key_hash(key)};
    g_.inner.prefetch_node_name(h.store);
    g_.node_key_map.prefetch(h.display);
  }

 private:
  static constexpr std::uint64_t kRing = 2 * kAhead;
  T& g_;
  InlineKeyBuffer keys_[kRing];
  KeyHashes hashes_[kRing];
};

// add_nodes_from's walk over an exact list or tuple without attributes: the
// keys of exact int and str items are formed ahead (KeysAhead), each item
// held until its turn. The items are met as the sequence's iterator meets
// them: the length and the item are read again at each turn, and the keys
// ahead are formed anew from there when the item differs from the one held
// (Python code, a single step's or a collected object's, changed the list)
// or after a single step.
template <class T, class Single, class Placed>
py::Status add_listed_nodes_ahead(T& g, PyObject* seq, Single& single, Placed& placed) {
  constexpr std::uint64_t kAhead = KeysAhead<T>::kAhead;
  const bool is_list = PyList_CheckExact(seq);
  auto size = [&] { return static_cast<std::uint64_t>(is_list ? PyList_Size(seq) : PyTuple_Size(seq)); };
  auto item_at = [&](std::uint64_t i) {
    return is_list ? PyList_GetItem(seq, static_cast<Py_ssize_t>(i)) : PyTuple_GetItem(seq, static_cast<Py_ssize_t>(i));
  };
  PlainNodeRun<T> run(g);
  KeysAhead<T> ahead(g);
  py::Owned held[2 * kAhead];
  bool keyed[2 * kAhead] = {};
  std::uint64_t formed = 0;  // items before this one have been formed
  // Forms item i of a sequence of `count` items.
  auto form = [&](std::uint64_t i, std::uint64_t count) {
    const std::size_t at = i % (2 * kAhead);
    keyed[at] = false;
    if (held[at]) {
      held[at] = py::Owned();  // may run a finaliser that changes the list
      count = size();
    }
    if (i >= count) return;
    PyObject* node = item_at(i);
    held[at] = py::Owned::borrow(node);
    if (!PyUnicode_CheckExact(node) && !PyLong_CheckExact(node)) return;
    InlineKeyBuffer& buf = ahead.buffer(i);
    std::optional<NodeKeyRef> key = canonical_node_key_in(node, buf);
    // Keys that do not fit the buffer, or cannot be formed, are formed at
    // the item's turn by the per-item step.
    if (!key) {
      PyErr_Clear();
      return;
    }
    if (!key->is_borrowed()) return;
    keyed[at] = true;
    ahead.hash(i, buf.view());
  };
  auto form_from = [&](std::uint64_t i) {
    const std::uint64_t count = size();
    for (formed = i; formed < i + kAhead; ++formed) form(formed, count);
  };
  form_from(0);
  for (std::uint64_t i = 0;; ++i) {
    const std::uint64_t count = size();
    if (i >= count) return run.close();
    const std::size_t at = i % (2 * kAhead);
    PyObject* node = item_at(i);
    if (node != held[at].get()) {
      form_from(i);
      --i;  // met again: letting go of the old items may have changed the list
      continue;
    }
    // The item stays held while it is placed: the slot is formed anew below.
    py::Owned item = std::move(held[at]);
    const bool was_keyed = keyed[at];
    form(formed++, count);
    bool went_single = false;
    if (was_keyed) {
      const std::string_view key = ahead.buffer(i).view();
      py::Result<bool> s = run.place(key, node, true, ahead.hashes(i));
      if (!s) return run.close(std::move(s).error());
      if (*s) {
        placed(key);
        continue;
      }
      VKO_CHECK(run.close());
      VKO_CHECK(single(node));
      went_single = true;
    } else {
      VKO_TRY(went_single, place_plain_item(run, node, single, placed));
    }
    if (went_single) form_from(i + 1);
  }
}

// add_nodes_from's walk over `nodes`: with no attributes given (`plain`), an
// exact int or str that is no node yet goes into a PlainNodeRun; any other
// item closes the open run first and goes to `single(item)` (the class's
// per-item step, which files its own record). An error of the iterator or of
// a step closes the run too, so every node that went in has its record.
// `placed(key)` is called with each node the run takes.
template <class T, class Single, class Placed>
py::Status add_nodes_walk(T& g, PyObject* nodes, bool plain, Single single, Placed placed) {
  if constexpr (!takes_node_runs<T>) {
    // A store that cannot take its newest nodes back files each node's record as it goes.
    (void)plain;
    (void)placed;
    return for_each_item(nodes, single);
  } else {
    // A list, tuple or range tells its length without running Python code:
    // room for that many new nodes is made once.
    if (plain && (PyList_CheckExact(nodes) || PyTuple_CheckExact(nodes) || PyRange_Check(nodes))) {
      const Py_ssize_t n = PyObject_Size(nodes);
      if (n < 0) {
        PyErr_Clear();  // a range too long to count: no room made ahead
      } else {
        try {
          reserve_new_nodes(g, static_cast<std::size_t>(n));
        } catch (const std::bad_alloc&) {
          return py::Error::no_memory();
        }
      }
    }
    if constexpr (takes_hashed_names<T>) {
      // A range within 64 bits is read by value: each node's key is formed
      // from its value some nodes ahead, its int object made as the range's
      // iterator makes it. A node already there goes the single way, as in
      // the walk below.
      std::optional<IntRange> range;
      if (plain && PyRange_Check(nodes)) {
        VKO_TRY(range, int_range(nodes));
      }
      if (range) {
        PlainNodeRun<T> run(g);
        KeysAhead<T> ahead(g);
        auto form = [&](std::uint64_t i) {
          InlineKeyBuffer& buf = ahead.buffer(i);
          ahead.hash(i, write_int_decimal(buf, range->at(i)));
        };
        for (std::uint64_t i = 0; i < KeysAhead<T>::kAhead && i < range->count; ++i) form(i);
        for (std::uint64_t i = 0; i < range->count; ++i) {
          if (i + KeysAhead<T>::kAhead < range->count) form(i + KeysAhead<T>::kAhead);
          const std::string_view key = ahead.buffer(i).view();
          py::PyResult node = py::take(PyLong_FromLongLong(range->at(i)));
          if (!node) return run.close(std::move(node).error());
          py::Result<bool> s = run.place(key, node->get(), true, ahead.hashes(i));
          if (!s) return run.close(std::move(s).error());
          if (*s) {
            placed(key);
            continue;
          }
          VKO_CHECK(run.close());
          VKO_CHECK(single(node->get()));
        }
        return run.close();
      }
      // Below some tens of thousands of nodes the maps' slots stay in the
      // cache, and forming keys ahead only adds to the cost of each item.
      constexpr std::size_t kAheadFrom = 32768;
      if (plain && (PyList_CheckExact(nodes) || PyTuple_CheckExact(nodes)) &&
          g.inner.node_count() + static_cast<std::size_t>(PyObject_Size(nodes)) >= kAheadFrom)
        return add_listed_nodes_ahead(g, nodes, single, placed);
    }
    VKO_TRY(py::Owned it, py::take(PyObject_GetIter(nodes)));
    PlainNodeRun<T> run(g);
    while (true) {
      py::Owned item = py::Owned::steal(PyIter_Next(it.get()));
      if (!item) {
        if (PyErr_Occurred()) return run.close(py::Error::raised());
        return run.close();
      }
      if (!plain) {
        VKO_CHECK(run.close());
        VKO_CHECK(single(item.get()));
        continue;
      }
      VKO_TRY(bool went_single, place_plain_item(run, item.get(), single, placed));
      (void)went_single;
    }
  }
}

}  // namespace _vko
