// The live views of the two multigraph classes, written once over a kind
// record `MK` and included only by the files that instantiate them:
//
//   BasicMultiDegreeView<MK>        G.degree (and G.in_degree, G.out_degree)
//   BasicMultiAdjacencyLenView<MK>  len() of the graph's adjacency
//
// `MK` provides:
//
//   using Graph = ...;                   // the class's C++ value type
//   static constexpr const char* kDegreeView, kAdjacencyLenView;  // dotted names
//   static constexpr const char* kAdjacencyLenSignature;  // "Name(graph)"
//   // Degree of the node at store position `pos` / of the node with
//   // canonical key `key` (none when absent); `direction` 0 total, 1 in, 2 out.
//   static std::uint64_t degree_at(const Graph& g, std::size_t pos, std::uint8_t direction);
//   static std::optional<std::uint64_t> degree_of(const Graph& g, std::string_view key, std::uint8_t direction);
//
// and `Graph` has `inner.node_count()` and cached_node_key_vec() (the tuple
// of node display objects in node order, kept per nodes_seq).
#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "python/binding/binding.hpp"
#include "python/lib/edge_key.hpp"
#include "python/lib/node_key.hpp"
#include "python/views/view_common.hpp"

namespace _vko::views {

// ---------------------------------------------------------------------------
// Degree view: every parallel edge counts, a self-loop twice in the total.

template <class MK>
struct BasicMultiDegreeView {
  using Graph = typename MK::Graph;
  using Self = py::Self<BasicMultiDegreeView>;

  py::Owned graph;
  std::uint8_t direction = 0;  // 0 total, 1 in, 2 out

  static py::PyResult make(PyObject* graph, std::uint8_t direction) {
    return py::Class<BasicMultiDegreeView>::create(BasicMultiDegreeView{py::Owned::borrow(graph), direction});
  }

  int traverse(visitproc visit, void* arg) {
    Py_VISIT(graph.get());
    return 0;
  }

  static void describe(py::ClassBuilder<BasicMultiDegreeView>& c) {
    c.name(MK::kDegreeView)
        .template len<&len_slot>()
        .template iter<&iter_slot>()
        .slot(Py_mp_subscript, reinterpret_cast<void*>(&binary_slot<&getitem, py::Borrow::Shared>));
  }

 private:
  static py::Result<Py_ssize_t> len_slot(Self self) {
    VKO_TRY(auto g, share_graph<Graph>(self->graph.get()));
    return static_cast<Py_ssize_t>(g->inner.node_count());
  }

  // The degree of node n; KeyError(n) when n is no node. n is not hashed, so
  // an unhashable object is simply no node.
  static py::PyResult getitem(PyObject* self, PyObject* n) {
    BasicMultiDegreeView& v = py::value_of<BasicMultiDegreeView>(self);
    VKO_TRY(auto g, share_graph<Graph>(v.graph.get()));
    InlineKeyBuffer buf;
    std::optional<NodeKeyRef> key = canonical_node_key_in(n, buf);
    if (!key) return py::Error::raised();
    std::optional<std::uint64_t> d = MK::degree_of(*g, key->view(), v.direction);
    if (!d) return missing_key_error(n);
    return py::take(PyLong_FromUnsignedLongLong(*d));
  }

  // A snapshot of (node, degree) pairs in node order, with no guard.
  static py::PyResult iter_slot(Self self) {
    py::Owned list;
    {
      VKO_TRY(auto g, share_graph<Graph>(self->graph.get()));
      VKO_TRY(py::Owned nodes, g->cached_node_key_vec());
      const std::size_t n = g->inner.node_count();
      VKO_TRY(list, py::take(PyList_New(static_cast<Py_ssize_t>(n))));
      for (std::size_t i = 0; i < n; ++i) {
        VKO_TRY(py::Owned d, py::take(PyLong_FromUnsignedLongLong(MK::degree_at(*g, i, self->direction))));
        VKO_TRY(py::Owned t, py::take(PyTuple_Pack(2, PyTuple_GetItem(nodes.get(), static_cast<Py_ssize_t>(i)),
                                                   d.get())));
        PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), t.release());
      }
    }
    return NodeIterator::make(std::move(list));
  }
};

// ---------------------------------------------------------------------------
// Adjacency-length view: constructed from Python with the graph; answers
// len() and truth (the node count), 0 once the collector cleared it.

template <class MK>
struct BasicMultiAdjacencyLenView {
  using Graph = typename MK::Graph;
  using Self = py::Self<BasicMultiAdjacencyLenView>;

  py::Owned graph;  // empty once the collector has cleared the view

  static py::Result<BasicMultiAdjacencyLenView> create(py::Args& a) {
    VKO_TRY(py::Borrowed graph, a.get<py::InstanceOf<Graph>>(0));
    return BasicMultiAdjacencyLenView{py::Owned::borrow(graph)};
  }

  int traverse(visitproc visit, void* arg) {
    Py_VISIT(graph.get());
    return 0;
  }
  void clear() { py::Owned dropped = std::move(graph); }

  static void describe(py::ClassBuilder<BasicMultiAdjacencyLenView>& c) {
    c.name(MK::kAdjacencyLenView)
        .template constructor<&create>(MK::kAdjacencyLenSignature)
        .template len<&len_slot>();
  }

 private:
  static py::Result<Py_ssize_t> len_slot(Self self) {
    if (!self->graph) return 0;
    VKO_TRY(auto g, share_graph<Graph>(self->graph.get()));
    return static_cast<Py_ssize_t>(g->inner.node_count());
  }
};

}  // namespace _vko::views
