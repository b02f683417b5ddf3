// Runs of new nodes without attributes, written once over the graph classes:
// each node placed as add_node places it, the run's add_node records filed
// together when the run closes. The pickle restore and add_nodes_from take
// their plain nodes this way. Included only by the insertion and state files.
#pragma once

#include <Python.h>

#include <algorithm>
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

// Places one node add_node would take as new without attributes, in its
// order: display object, node-key mirror entry, then the store node with its
// revision step (no record). A failed step takes back what this node had
// placed and is answered; nothing else is touched.
template <class T>
py::Status place_new_plain_node(T& g, std::string_view key, PyObject* obj) {
  const std::size_t displays = g.node_key_map.size();
  bool mirrored = false;
  py::Status status = py::success;
  try {
    if constexpr (requires { g.keep_display_object(key, obj, true); })
      g.keep_display_object(key, obj, true);
    else
      g.keep_display_object(key, obj);
    status = g.node_iter_mirror_insert(key);
    if (status) {
      mirrored = true;
      if constexpr (requires { g.inner.add_new_node_unrecorded(key); })
        g.inner.add_new_node_unrecorded(key);
      else
        g.inner.add_node_with_attrs_unrecorded(key, vko_runtime::AttrMap{});
      return py::success;
    }
  } catch (const std::bad_alloc&) {
    status = py::Error::no_memory();
  }
  if (g.node_key_map.size() != displays) take_back_plain_node(g, key, mirrored);
  return status;
}

// A run of new nodes without attributes. place() puts each in as add_node
// would (place_new_plain_node) but for its record; close() files the records
// of the nodes placed since the last close at once, in order, and moves the
// node counter on by the nodes that have their records. Until then no Python
// code may read the graph (the caller holds it borrowed); a caller that walks
// a Python iterator may run the iterator's code between places. Should the
// records fail to be filed, the nodes left without one are taken back and
// MemoryError is answered.
template <class T>
class PlainNodeRun {
 public:
  explicit PlainNodeRun(T& g) noexcept : g_(g) {}
  PlainNodeRun(const PlainNodeRun&) = delete;
  PlainNodeRun& operator=(const PlainNodeRun&) = delete;

  // Node `key`, not in the store, shown by `obj`.
  py::Status place(std::string_view key, PyObject* obj) {
    VKO_CHECK(place_new_plain_node(g_, key, obj));
    ++placed_;
    return py::success;
  }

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
          take_back_plain_node(g_, g_.inner.node_name(i), true);
        else
          take_back_plain_node(g_, g_.inner.node_key(i), true);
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
    VKO_TRY(py::Owned it, py::take(PyObject_GetIter(nodes)));
    PlainNodeRun<T> run(g);
    while (true) {
      py::Owned item = py::Owned::steal(PyIter_Next(it.get()));
      if (!item) {
        if (PyErr_Occurred()) return run.close(py::Error::raised());
        return run.close();
      }
      PyObject* node = item.get();
      if (plain && (PyLong_CheckExact(node) || PyUnicode_CheckExact(node))) {
        InlineKeyBuffer buf;
        std::optional<NodeKeyRef> key = canonical_node_key_in(node, buf);
        // A key this route cannot form goes the single way, which answers why.
        if (!key) PyErr_Clear();
        if (key && !g.inner.has_node(key->view())) {
          py::Status s = run.place(key->view(), node);
          if (!s) return run.close(std::move(s));
          placed(key->view());
          continue;
        }
      }
      VKO_CHECK(run.close());
      VKO_CHECK(single(node));
    }
  }
}

}  // namespace _vko
