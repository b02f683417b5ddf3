// Batch entry points of the Graph class. Until the class's object model is
// wired in, every batch declines and the callers take their per-item paths.
#include "python/lib/graph_batch.hpp"

namespace _vko {

py::Result<BatchOutcome> try_add_plain_edge_batch(PyGraph&, PyObject*) {
  return BatchOutcome::declined;
}

py::Result<BatchOutcome> try_add_attr_edge_batch(PyGraph&, PyObject*, PyObject*, bool) {
  return BatchOutcome::declined;
}

py::Result<BatchOutcome> try_add_edges_from_batch_impl(PyGraph&, PyObject*, bool) {
  return BatchOutcome::declined;
}

// The stage is bound by reference and not moved from, so the caller's rows stay intact after the
// empty result.
std::optional<FreshAttrEdgeBatch> into_batch(GraphExactIntAttrStage&&) { return std::nullopt; }

// Reports an error instead of declining, since a batch reaching this point could not be committed.
// `into_batch` above produces none.
py::Status add_fresh_exact_int_attr_edge_batch(PyGraph&, FreshAttrEdgeBatch) {
  return py::Error::panic("fresh edge batch committed before the graph class was wired in");
}

// Accepts an int, str or float, subclasses such as bool included, or a flat tuple of them. An
// empty tuple passes; a nested one does not. No Python error is left set.
bool is_plain_batch_node(PyObject* o) {
  auto scalar = [](PyObject* x) {
    const unsigned long flags = PyType_GetFlags(Py_TYPE(x));
    return (flags & (Py_TPFLAGS_LONG_SUBCLASS | Py_TPFLAGS_UNICODE_SUBCLASS)) != 0 ||
           PyFloat_Check(x);
  };
  if (scalar(o)) return true;
  if (!PyTuple_Check(o)) return false;
  const Py_ssize_t n = PyTuple_Size(o);
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = PyTuple_GetItem(o, i);
    if (!item || !scalar(item)) {
      if (!item) PyErr_Clear();
      return false;
    }
  }
  return true;
}

// False is this function's way to decline; no node has been added.
py::Result<bool> try_add_nodes_from_batch(PyGraph&, PyObject*) { return false; }

void describe_batch_methods(py::ClassBuilder<PyGraph>&) {}

}  // namespace _vko
