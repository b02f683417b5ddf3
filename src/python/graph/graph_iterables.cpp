// Graph: insertion from iterables (add_nodes_from, add_edges_from,
// add_weighted_edges_from) and update.
#include <algorithm>
#include <exception>
#include <limits>
#include <new>
#include <optional>
#include <string>

#include "python/binding/exceptions.hpp"
#include "python/lib/conversions.hpp"
#include "python/classes/item_walk.hpp"
#include "python/classes/node_run.hpp"
#include "python/graph/py_graph.hpp"
#include "python/graph/graph_insert.hpp"
#include "python/graph/graph_batch_weighted.hpp"

namespace _vko {

namespace {

py::Result<py::Owned> iterate(PyObject* obj) { return py::take(PyObject_GetIter(obj)); }

// The next item (empty at the end), or the iterator's error.
py::Result<py::Owned> next_item(PyObject* it) {
  py::Owned item = py::Owned::steal(PyIter_Next(it));
  if (!item && PyErr_Occurred()) return py::Error::raised();
  return item;
}

py::Result<py::Owned> merged_dict(PyObject* first, PyObject* second) {
  VKO_TRY(py::Owned d, py::take(PyDict_New()));
  if (first) VKO_CHECK(py::check(PyDict_Update(d.get(), first)));
  if (second) VKO_CHECK(py::check(PyDict_Update(d.get(), second)));
  return d;
}

// dict.update(source) through the method, so that mappings and iterables of
// pairs are accepted exactly as the interpreter accepts them.
py::Status call_update(PyObject* d, PyObject* source) {
  py::Owned r = py::Owned::steal(PyObject_CallMethod(d, "update", "O", source));
  if (!r) return py::Error::raised();
  return py::success;
}

// add_nodes_from(range(n)) into a graph without nodes: the nodes show
// through the lazy int range (as the range's own ints would), so no int
// object or display entry is made for them; the store names them when first
// asked, and the records are filed as the walk files them. False when the
// graph or the range is any other.
py::Result<bool> add_int_range_into_empty(PyGraph& g, PyObject* nodes, bool logged) {
  if (logged || !PyRange_Check(nodes) || g.inner.node_count() != 0 || !g.node_key_map.empty() ||
      g.node_iter_mirror_active())
    return false;
  VKO_TRY(std::optional<IntRange> range, int_range(nodes));
  if (!range || range->count == 0 || range->start != 0 || range->step != 1 ||
      range->count >= std::numeric_limits<vko_classes::NodeIndex>::max())
    return false;
  const std::size_t n = static_cast<std::size_t>(range->count);
  try {
    if (!g.inner.append_int_nodes_unrecorded(n)) return false;
  } catch (const std::bad_alloc&) {
    return py::Error::no_memory();
  }
  g.lazy_int_node_stop = std::max(g.lazy_int_node_stop, static_cast<std::int64_t>(n));
  PlainNodeRun<PyGraph> run(g);
  run.took(n);
  VKO_CHECK(run.close());
  return true;
}

}  // namespace

py::Status PyGraph::add_nodes_from_body(PyObject* nodes, PyObject* attrs) {
  if (attrs && PyDict_Size(attrs) == 0) attrs = nullptr;
  const bool logged = added_nodes_logged();
  if (!attrs) {
    VKO_TRY(bool filled, add_int_range_into_empty(*this, nodes, logged));
    if (filled) {
      bump_nodes_seq();
      return py::success;
    }
  }
  VKO_CHECK(add_nodes_walk(
      *this, nodes, attrs == nullptr,
      [&](PyObject* item) -> py::Status {
        if (PyTuple_Check(item) && PyTuple_Size(item) == 2) {
          py::Owned n = py::Owned::borrow(PyTuple_GetItem(item, 0));
          py::Owned d = py::Owned::borrow(PyTuple_GetItem(item, 1));
          VKO_TRY(py::Owned merged, merged_dict(attrs, PyDict_Check(d.get()) ? d.get() : nullptr));
          return add_node(n.get(), merged.get());
        }
        return add_node(item, attrs);
      },
      [logged](std::string_view key) {
        if (logged) log_added_node(key);
      }));
  bump_nodes_seq();
  return py::success;
}

py::Status PyGraph::add_edges_from_body(PyObject* ebunch, PyObject* attrs) {
  const bool with_attrs = attrs && PyDict_Size(attrs) > 0;
  if (!with_attrs) {
    VKO_TRY(BatchOutcome plain, try_add_plain_edge_batch(*this, ebunch));
    if (plain == BatchOutcome::done) return py::success;
  }
  VKO_TRY(BatchOutcome attributed, try_add_attr_edge_batch(*this, ebunch, with_attrs ? attrs : nullptr, false));
  if (attributed == BatchOutcome::done) return py::success;

  VKO_TRY(py::Owned it, iterate(ebunch));
  while (true) {
    VKO_TRY(py::Owned item, next_item(it.get()));
    if (!item) break;
    if (!PyTuple_Check(item.get()))
      return error_to_py(ErrorKind::type, "each edge must be a tuple (u, v) or (u, v, attr_dict)");
    const Py_ssize_t n = PyTuple_Size(item.get());
    if (n != 2 && n != 3) return error_to_py(ErrorKind::value, "edge tuple must have 2 or 3 elements");
    py::Owned u = py::Owned::borrow(PyTuple_GetItem(item.get(), 0));
    py::Owned v = py::Owned::borrow(PyTuple_GetItem(item.get(), 1));
    if (n == 2) {
      if (with_attrs) {
        VKO_TRY(py::Owned d, merged_dict(attrs, nullptr));
        VKO_CHECK(add_edge(u.get(), v.get(), d.get()));
      } else {
        VKO_CHECK(add_edge(u.get(), v.get(), nullptr));
      }
      continue;
    }
    py::Owned d = py::Owned::borrow(PyTuple_GetItem(item.get(), 2));
    if (PyDict_Check(d.get())) {
      if (with_attrs) {
        VKO_TRY(py::Owned merged, merged_dict(attrs, d.get()));
        VKO_CHECK(add_edge(u.get(), v.get(), merged.get()));
      } else {
        VKO_CHECK(add_edge(u.get(), v.get(), d.get()));
      }
      continue;
    }
    VKO_CHECK(add_node(u.get(), nullptr));
    VKO_CHECK(add_node(v.get(), nullptr));
    VKO_TRY(py::Owned data, py::take(PyDict_New()));
    VKO_CHECK(call_update(data.get(), d.get()));
    if (with_attrs) {
      VKO_TRY(py::Owned merged, merged_dict(attrs, data.get()));
      VKO_CHECK(add_edge(u.get(), v.get(), merged.get()));
    } else {
      VKO_CHECK(add_edge(u.get(), v.get(), data.get()));
    }
  }
  bump_edges_seq();
  return py::success;
}

namespace {


py::PyResult add_nodes_from_method(py::Self<PyGraph> self, py::Args& a) {
  VKO_CHECK(self->add_nodes_from_body(a[0].get(), a.var_keywords().get()));
  return py::none();
}

py::PyResult add_edges_from_method(py::Self<PyGraph> self, py::Args& a) {
  VKO_CHECK(self->add_edges_from_body(a[0].get(), a.var_keywords().get()));
  return py::none();
}

py::PyResult add_weighted_edges_from_method(py::Self<PyGraph> self, py::Args& a) {
  VKO_TRY(std::string_view weight_text, a.get_or<py::Str>(1, "weight"));
  // The default name is one object for every call, so that the weight
  // column keeps one name for the edges of many calls.
  static PyObject* const default_name = [] {
    PyObject* name = PyUnicode_InternFromString("weight");
    if (!name) PyErr_Clear();  // each call then makes its own
    return name;
  }();
  py::Owned weight = a.has(1)         ? py::Owned::borrow(a[1].get())
                     : default_name ? py::Owned::borrow(default_name)
                                    : py::Owned::steal(PyUnicode_FromString("weight"));
  if (!weight) return py::Error::raised();
  (void)weight_text;
  // An exact str name with a UTF-8 text is stored under that text: each item
  // then goes in as one (name, value) pair, without a dict of its own.
  std::optional<std::string_view> name_text;
  if (PyUnicode_CheckExact(weight.get())) {
    Py_ssize_t size = 0;
    if (const char* text = PyUnicode_AsUTF8AndSize(weight.get(), &size))
      name_text.emplace(text, static_cast<std::size_t>(size));
    else
      PyErr_Clear();
  }
  if (name_text) {
    VKO_TRY(bool taken, try_add_weighted_edge_batch(*self, a[0].get(), weight.get(), *name_text));
    if (taken) return py::none();
  }
  VKO_CHECK(for_each_weighted_item(*self, a[0].get(), [&](PyObject* u, PyObject* v, PyObject* w) -> py::Status {
    if (name_text) return add_edge_with_value(*self, u, v, weight.get(), *name_text, w);
    VKO_TRY(py::Owned d, py::take(PyDict_New()));
    VKO_CHECK(py::check(PyDict_SetItem(d.get(), weight.get(), w)));
    // The dict is this call's own: a new edge keeps it as its live dict.
    return self->add_edge(u, v, d.get(), true);
  }));
  self->bump_edges_seq();
  return py::none();
}

py::PyResult update_method(py::Self<PyGraph> self, py::Args& a) {
  if (a.has(0)) VKO_CHECK(self->add_edges_from_body(a[0].get(), nullptr));
  if (a.has(1)) VKO_CHECK(self->add_nodes_from_body(a[1].get(), nullptr));
  return py::none();
}

void describe_iterable_methods(py::ClassBuilder<PyGraph>& c) {
  c.method<&add_nodes_from_method, py::Borrow::Exclusive>("add_nodes_from($self, nodes_for_adding, **attr)",
                                                          "Add nodes from an iterable.")
      .method<&add_edges_from_method, py::Borrow::Exclusive>("add_edges_from($self, ebunch_to_add, **attr)",
                                                             "Add edges from an iterable.")
      .method<&add_weighted_edges_from_method, py::Borrow::Exclusive>(
          "add_weighted_edges_from($self, ebunch_to_add, weight=\"weight\")",
          "Add (u, v, w) edges with w stored under `weight`.")
      .method<&update_method, py::Borrow::Exclusive>("update($self, edges=None, nodes=None)",
                                                     "Add edges, then nodes.");
}

const bool registered_graph_iterables = add_graph_methods(&describe_iterable_methods);

}  // namespace

}  // namespace _vko
