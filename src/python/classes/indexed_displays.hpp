// The stored display objects of a graph's nodes by node index, for per-item
// edge insertion: one array read per existing endpoint instead of a key
// lookup in the display-object map. A small template over the class (its
// `inner` store, `node_key_map` and `nodes_seq`).
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "python/binding/ref.hpp"

namespace _vko {

class IndexedDisplays {
 public:
  // The node_key_map entries by node index (null where a node has none) for
  // an insertion that checks `count` endpoints. The vector is current while
  // its tag equals nodes_seq and it covers every node; when it is not, it is
  // built again once as many endpoints have been checked without it as the
  // graph has nodes. Null until then, or when there is no memory for it.
  template <class G>
  const std::vector<py::Owned>* for_reads(const G& g, std::size_t count) noexcept {
    const std::size_t n = g.inner.node_count();
    if (built_ && tag_ == g.nodes_seq && objs_.size() == n) return &objs_;
    reads_ += count;
    if (reads_ < n) return nullptr;
    reads_ = 0;
    built_ = false;
    objs_.clear();
    kinds_.clear();
    try {
      objs_.reserve(n);
      kinds_.reserve(n);
      append(g, 0);  // within the room; reading a key may settle the store
    } catch (const std::bad_alloc&) {
      objs_.clear();
      kinds_.clear();
      return nullptr;
    }
    tag_ = g.nodes_seq;
    built_ = true;
    return &objs_;
  }

  // After an insertion appended nodes to the store and moved nodes_seq from
  // `seq_before` (with `count_before` nodes then): extends a vector that was
  // current before with the new nodes' entries. The insertion is done by
  // then: a vector that cannot grow is dropped instead (built again later).
  template <class G>
  void extend(const G& g, std::uint64_t seq_before, std::size_t count_before) noexcept {
    if (!built_ || tag_ != seq_before || objs_.size() != count_before) return;
    try {
      append(g, count_before);
      tag_ = g.nodes_seq;
    } catch (const std::bad_alloc&) {
      built_ = false;
      objs_.clear();
      kinds_.clear();
    }
  }

  // Whether node `i`'s stored display object is known to show `obj` without
  // reading it: both are exact ints or both exact strs, which for one key
  // means equal. Only for an index into the vector for_reads returned.
  bool shows_plain(std::size_t i, PyObject* obj) const noexcept {
    const std::uint8_t kind = plain_kind(obj);
    return kind != 0 && i < kinds_.size() && kinds_[i] == kind;
  }

  int traverse(visitproc visit, void* arg) const {
    for (const py::Owned& obj : objs_) Py_VISIT(obj.get());
    return 0;
  }

 private:
  // Node i's key text in the store (the undirected and directed stores name
  // the accessor differently).
  template <class Store>
  static auto name_at(const Store& s, std::size_t i) {
    if constexpr (requires { s.node_name(i); })
      return s.node_name(i);
    else
      return s.node_key(i);
  }

  template <class G>
  void append(const G& g, std::size_t from) {
    const std::size_t n = g.inner.node_count();
    for (std::size_t i = from; i < n; ++i) {
      auto it = g.node_key_map.find(name_at(g.inner, i));
      objs_.push_back(it != g.node_key_map.end() ? it->second : py::Owned());
      kinds_.push_back(plain_kind(objs_.back().get()));
    }
  }

  // 1 for an exact int, 2 for an exact str, 0 for anything else (or none).
  static std::uint8_t plain_kind(PyObject* o) noexcept {
    if (!o) return 0;
    if (PyLong_CheckExact(o)) return 1;
    return PyUnicode_CheckExact(o) ? 2 : 0;
  }

  std::uint64_t tag_ = 0;
  std::uint64_t reads_ = 0;
  bool built_ = false;
  std::vector<py::Owned> objs_;
  std::vector<std::uint8_t> kinds_;  // plain_kind of each entry of objs_
};

}  // namespace _vko
