// What the live views of the graph classes share: the graph kind a view or
// iterator watches, the data selection of node and edge views, the snapshot
// iterators with their change guard, the cached collections.abc classes, the
// set-operator engine and small key and error helpers.
//
// A view holds a strong reference to its graph object and reads the graph
// afresh on every call. A graph class plugs into the shared pieces through a
// `GraphKind` record (its name and how to read its node counters under a
// shared borrow); the view classes of one graph class are written against
// that class's own object model.
//
// Borrowing: a view takes the binding layer's shared borrow of its graph to
// read it and the exclusive borrow for a step that creates live attribute
// dicts or writes the graph's caches. A refused borrow (another thread runs
// an algorithm on the graph with the interpreter lock released, or Python code
// a view call runs on the same graph, such as a finaliser run by a mutation)
// is the binding layer's borrow error, the RuntimeError the graph's own
// methods give; nothing is changed.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "python/binding/class.hpp"
#include "python/binding/error.hpp"
#include "python/binding/function.hpp"
#include "python/binding/ref.hpp"

namespace _vko::views {

// ---------------------------------------------------------------------------
// Graph kinds

struct GraphKind {
  const char* name;
  // The graph's nodes_seq and node count, read under a shared borrow.
  py::Status (*counters)(PyObject* graph, std::uint64_t& nodes_seq, std::size_t& node_count);
};

// The kind of the undirected simple graph class.
extern const GraphKind kGraphKind;

// A shared or exclusive borrow of a graph taken inside a view call; a refused
// borrow is the binding layer's borrow error.
template <class G>
py::Result<py::Ref<G>> share_graph(PyObject* graph) {
  return py::Ref<G>::take(py::Borrowed(graph));
}
template <class G>
py::Result<py::RefMut<G>> own_graph(PyObject* graph) {
  return py::RefMut<G>::take(py::Borrowed(graph));
}

// Runs `f(G&)` (returning a py::Result) under a borrow of `graph` of mode
// `M`, for hot slots of a view that holds the graph (no reference of its own
// is taken); a refused borrow is the borrow error, as share_graph gives it.
template <class G, py::Borrow M, class F>
auto with_graph(PyObject* graph, F&& f) noexcept -> decltype(f(std::declval<G&>())) {
  static_assert(M == py::Borrow::Shared || M == py::Borrow::Exclusive);
  try {
    py::ObjectHeader& h = py::header_of(graph);
    if constexpr (M == py::Borrow::Shared) {
      if (!h.borrow.try_shared()) return py::Error::already_mutably_borrowed();
    } else if (!h.borrow.try_exclusive()) {
      return py::Error::already_borrowed();
    }
    struct Release {
      py::ObjectHeader& h;
      ~Release() {
        if constexpr (M == py::Borrow::Shared)
          h.borrow.release_shared();
        else
          h.borrow.release_exclusive();
      }
    } release{h};
    return f(py::value_of<G>(graph));
  } catch (...) {
    py::detail::translate_exception();
    return py::Error::raised();
  }
}

// with_graph under a shared borrow, for slots that read nothing of the view
// but its fixed graph field.
template <class G, class F>
auto read_graph(PyObject* graph, F&& f) noexcept -> decltype(f(std::declval<G&>())) {
  return with_graph<G, py::Borrow::Shared>(graph, std::forward<F>(f));
}

// RuntimeError "view's graph reference was cleared by the garbage collector".
py::Error cleared_error();

// ---------------------------------------------------------------------------
// Raw type slots run under the binding layer's borrow of the view

template <py::PyResult (*F)(PyObject*, PyObject*), py::Borrow M>
PyObject* binary_slot(PyObject* self, PyObject* arg) noexcept {
  return py::detail::finish(py::detail::guarded(self, M, [&] { return F(self, arg); }));
}
template <py::PyResult (*F)(PyObject*, PyObject*, PyObject*), py::Borrow M>
PyObject* call_slot(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return py::detail::finish(py::detail::guarded(self, M, [&] { return F(self, args, kwargs); }));
}

// The optional arguments of a view call by position or keyword (null when
// absent), with the interpreter's TypeError for anything else. `None` counts
// as absent unless `keep_none`.
py::Status parse_call_args(PyObject* args, PyObject* kwargs, const char* fname,
                           std::initializer_list<const char*> names, PyObject** out, bool keep_none = false);

// A view-call argument that must be a bool (`fallback` when absent), with the
// binding layer's TypeError naming the argument otherwise.
py::Result<bool> bool_argument(PyObject* value, const char* name, bool fallback);

// ---------------------------------------------------------------------------
// Data selection

struct NodeViewData {
  enum class Kind : std::uint8_t { none, all, attr };
  Kind kind = Kind::none;
  py::Owned name;    // the attribute name (a str) for `attr`
  py::Owned fallback;  // the default object, or empty (None)

  bool is_none() const noexcept { return kind == Kind::none; }
  bool is_all() const noexcept { return kind == Kind::all; }
  // The value for a missing attribute (a new reference).
  py::Owned missing() const { return fallback ? fallback : py::Owned::borrow(Py_None); }
  int traverse(visitproc visit, void* arg) const {
    Py_VISIT(name.get());
    Py_VISIT(fallback.get());
    return 0;
  }
};

// `data` absent or None: none; an exact bool: False none, True all; a str:
// that attribute; anything else TypeError.
py::Result<NodeViewData> parse_data_param(PyObject* data);
// The same, with a non-None `fallback` attached to an attribute selection.
py::Result<NodeViewData> parse_data_with_default(PyObject* data, PyObject* fallback);

// The value under `sel.name` in `dict` (a new reference), the selection's
// default when missing or when the lookup raises (the error is dropped).
py::Owned attr_or_default(PyObject* dict, const NodeViewData& sel);

// ---------------------------------------------------------------------------
// Snapshot iterators

// The change guard of an iterator: the graph, its kind and the node count and
// nodes_seq read when the iterator was made.
struct IterGuard {
  const GraphKind* kind = nullptr;
  py::Owned graph;
  std::size_t expected_len = 0;
  std::uint64_t expected_seq = 0;
};

// The RuntimeError of a guard whose graph changed, or success.
py::Status check_guard(const IterGuard& g);

// Hands out a list of items once, in order; with a guard it raises the dict
// iterator's RuntimeError texts once the graph's node set has changed. The
// list is not changed, so one list may back several iterators.
template <class Tag>
struct SnapshotIterator {
  py::Owned items;  // a list
  Py_ssize_t cursor = 0;
  std::optional<IterGuard> guard;

  static py::PyResult make(py::Owned list, std::optional<IterGuard> guard = std::nullopt) {
    return py::Class<SnapshotIterator>::create(SnapshotIterator{std::move(list), 0, std::move(guard)});
  }

  int traverse(visitproc visit, void* arg) {
    Py_VISIT(items.get());
    if (guard) Py_VISIT(guard->graph.get());
    return 0;
  }

  static void describe(py::ClassBuilder<SnapshotIterator>& c) {
    c.name(Tag::kName)
        .template iter<&self_iter, py::Borrow::None>()
        .slot(Py_tp_iternext, reinterpret_cast<void*>(&next_slot))
        .template method<&length_hint>("__length_hint__($self)");
  }

 private:
  static py::PyResult self_iter(py::Self<SnapshotIterator> s) { return s.owned(); }
  static py::PyResult length_hint(py::Self<SnapshotIterator> s, py::Args&) {
    const Py_ssize_t n = PyList_Size(s->items.get());
    return py::take(PyLong_FromSsize_t(n > s->cursor ? n - s->cursor : 0));
  }
  // The step runs without the binding layer's wrapper: one borrow test of the
  // iterator and one counter read of the graph per item.
  static PyObject* next_slot(PyObject* self) noexcept {
    py::ObjectHeader& h = py::header_of(self);
    if (!h.borrow.try_exclusive()) {
      py::Error::already_borrowed().restore();
      return nullptr;
    }
    SnapshotIterator& it = py::value_of<SnapshotIterator>(self);
    PyObject* out = nullptr;
    if (it.cursor < PyList_Size(it.items.get())) {
      PyObject* item = PyList_GetItem(it.items.get(), it.cursor++);
      py::Status ok = it.guard ? check_guard(*it.guard) : py::Status(py::success);
      if (ok) {
        Py_INCREF(item);
        out = item;
      } else {
        std::move(ok).error().restore();
      }
    }
    h.borrow.release_exclusive();
    return out;
  }
};

// The iterator classes carry the package as their module: a class without one
// makes the interpreter warn when it is created, which fails the import under
// strict warning filters.
struct NodeViewIteratorTag {
  static constexpr const char* kName = "quorbel_plexanth.NodeViewIterator";
};
struct DiViewIteratorTag {
  static constexpr const char* kName = "quorbel_plexanth.DiViewIterator";
};
struct NodeIteratorTag {
  static constexpr const char* kName = "quorbel_plexanth.NodeIterator";
};
using NodeViewIterator = SnapshotIterator<NodeViewIteratorTag>;
using DiViewIterator = SnapshotIterator<DiViewIteratorTag>;
using NodeIterator = SnapshotIterator<NodeIteratorTag>;

// A guard over `graph` with its counters read now (shared borrow).
py::Result<IterGuard> make_guard(const GraphKind& kind, PyObject* graph);

// ---------------------------------------------------------------------------
// collections.abc classes

// "KeysView", "ItemsView" or "ValuesView" of collections.abc (borrowed),
// fetched at first use and kept for the life of the process.
py::Result<PyObject*> abc_view_type(std::string_view name);

// ---------------------------------------------------------------------------
// Set operators

enum class SetOp : std::uint8_t { Or, And, Xor, Sub };

// view OP other as a new set. `collect` gives the view's elements M (a new
// list). `m_first`: M is collected before `other` is iterated for every
// operator; otherwise only for | and ^, and after it for & and -.
py::PyResult view_set_op(SetOp op, const std::function<py::PyResult()>& collect, PyObject* other,
                         bool m_first);
// other - view: the elements of `other` not in M, in other's order.
py::PyResult view_reflected_difference(PyObject* m_list, PyObject* other);

// ---------------------------------------------------------------------------
// Node bunches

// The canonical keys of the items of `nbunch` (iter() error unchanged).
py::Result<std::vector<std::string>> nbunch_key_list(PyObject* nbunch);

}  // namespace _vko::views
