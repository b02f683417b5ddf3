// DegreeView: G.degree of a Graph. Unweighted degrees read from the store:
// the length of the node's adjacency row, plus one for a self-loop (which
// stands once in its row), so a self-loop counts 2.
#include <string>
#include <vector>

#include "python/binding/binding.hpp"
#include "python/classes/object_helpers.hpp"
#include "python/graph/py_graph.hpp"
#include "python/bridge/errors.hpp"
#include "python/lib/node_key.hpp"
#include "python/lib/py_text.hpp"
#include "python/views/degree_pairs.hpp"
#include "python/views/graph_views.hpp"

namespace _vko::views {

namespace {

using py::Borrow;

// A self-loop stands once in its node's own row; the store flags the nodes
// that carry one.
std::size_t degree_at(const PyGraph& g, std::size_t i) {
  return g.inner.adjacency()[i].size() + g.inner.self_loop_flags()[i];
}

py::Error node_not_found(PyObject* n) {
  std::optional<std::string> text = repr_text(n);
  if (!text) return py::Error::raised();
  return bridge::node_not_in_graph(ErrorKind::node_not_found, *text);
}

py::Result<Py_ssize_t> len_slot(py::Self<DegreeView> self) {
  VKO_TRY(auto g, share_graph<PyGraph>(self->graph.get()));
  return static_cast<Py_ssize_t>(g->inner.node_count());
}

// The node index of `n`; exact str through the node-index cache, str and
// int keys formed without allocation.
py::Result<std::optional<std::size_t>> index_of(PyGraph& g, PyObject* n) {
  if (is_exact_str(n)) {
    VKO_TRY(auto i, g.cached_exact_string_node_index(n));
    if (!i) return std::optional<std::size_t>();
    return std::optional<std::size_t>(static_cast<std::size_t>(*i));
  }
  InlineKeyBuffer buf;
  std::optional<NodeKeyRef> key = canonical_node_key_in(n, buf);
  if (!key) return py::Error::raised();
  return g.inner.node_index(key->view());
}

py::PyResult getitem(PyObject* self, PyObject* n) {
  VKO_TRY(auto g, share_graph<PyGraph>(py::value_of<DegreeView>(self).graph.get()));
  VKO_TRY(auto i, index_of(*g, n));
  if (!i) return node_not_found(n);
  return py::take(PyLong_FromSize_t(degree_at(*g, *i)));
}

// (node, degree) tuples of every node in node order, from the row lengths
// and the store's self-loop flags.
py::PyResult degree_pairs(PyGraph& g) {
  VKO_TRY(py::Owned nodes, g.cached_node_key_vec());
  return node_degree_pairs(nodes.get(), g.inner.node_count(), [&](std::size_t i) { return degree_at(g, i); });
}

py::PyResult iter_slot(py::Self<DegreeView> self) {
  py::Owned pairs;
  {
    VKO_TRY(auto g, share_graph<PyGraph>(self->graph.get()));
    VKO_TRY(pairs, degree_pairs(*g));
  }
  return NodeViewIterator::make(std::move(pairs));
}

py::PyResult repr_slot(py::Self<DegreeView> self) {
  py::Owned dict;
  {
    VKO_TRY(auto g, share_graph<PyGraph>(self->graph.get()));
    VKO_TRY(py::Owned pairs, degree_pairs(*g));
    VKO_TRY(dict, py::take(PyDict_New()));
    const Py_ssize_t n = PyList_Size(pairs.get());
    for (Py_ssize_t i = 0; i < n; ++i) {
      PyObject* t = PyList_GetItem(pairs.get(), i);
      VKO_CHECK(py::check(PyDict_SetItem(dict.get(), PyTuple_GetItem(t, 0), PyTuple_GetItem(t, 1))));
    }
  }
  VKO_TRY(py::Owned text, py::take(PyObject_Repr(dict.get())));
  return py::take(PyUnicode_FromFormat("DegreeView(%U)", text.get()));
}

// view(nbunch=None, weight=None); `weight` is accepted and never read.
py::PyResult call(PyObject* self, PyObject* args, PyObject* kwargs) {
  PyObject* a[2];
  VKO_CHECK(parse_call_args(args, kwargs, "DegreeView.__call__", {"nbunch", "weight"}, a));
  if (!a[0]) return py::Owned::borrow(self);
  PyObject* nbunch = a[0];
  // The borrow stays while the caller's iterable runs.
  VKO_TRY(auto g, share_graph<PyGraph>(py::value_of<DegreeView>(self).graph.get()));
  {
    InlineKeyBuffer buf;
    std::optional<NodeKeyRef> key = canonical_node_key_in(nbunch, buf);
    if (key) {
      if (auto i = g->inner.node_index(key->view())) return py::take(PyLong_FromSize_t(degree_at(*g, *i)));
    } else {
      PyErr_Clear();
    }
  }
  py::Owned it = py::Owned::steal(PyObject_GetIter(nbunch));
  if (!it) {
    PyErr_Clear();
    return node_not_found(nbunch);
  }
  VKO_TRY(py::Owned nodes, g->cached_node_key_vec());
  VKO_TRY(py::Owned out, py::take(PyList_New(0)));
  while (PyObject* x = PyIter_Next(it.get())) {
    py::Owned item = py::Owned::steal(x);
    std::optional<std::string> key = node_key_to_string(x);
    if (!key) return py::Error::raised();
    auto i = g->inner.node_index(*key);
    if (!i) return node_not_found(x);
    VKO_TRY(py::Owned d, py::take(PyLong_FromSize_t(degree_at(*g, *i))));
    VKO_TRY(py::Owned t, py::take(PyTuple_Pack(2, PyTuple_GetItem(nodes.get(), static_cast<Py_ssize_t>(*i)), d.get())));
    VKO_CHECK(py::check(PyList_Append(out.get(), t.get())));
  }
  if (PyErr_Occurred()) return py::Error::raised();
  return out;
}

}  // namespace

py::PyResult DegreeView::make(PyObject* graph) {
  return py::Class<DegreeView>::create(DegreeView{py::Owned::borrow(graph)});
}

int DegreeView::traverse(visitproc visit, void* arg) {
  Py_VISIT(graph.get());
  return 0;
}

void DegreeView::describe(py::ClassBuilder<DegreeView>& c) {
  c.name("quorbel_plexanth.DegreeView")
      .doc("A view of node degrees. Supports ``len``, ``in``, iteration, and ``[n]``.")
      .len<&len_slot>()
      .iter<&iter_slot>()
      .repr<&repr_slot>()
      .slot(Py_mp_subscript, reinterpret_cast<void*>(&binary_slot<&getitem, Borrow::Shared>))
      .slot(Py_tp_call, reinterpret_cast<void*>(&call_slot<&call, Borrow::Shared>));
}

}  // namespace _vko::views
