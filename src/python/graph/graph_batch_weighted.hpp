// Graph: the batch path of add_weighted_edges_from.
#pragma once

#include <Python.h>

#include <string_view>

#include "python/binding/error.hpp"

namespace _vko {

class PyGraph;

// add_weighted_edges_from without a per-item call: an exact list or tuple of at
// least 8 exact (u, v, w) tuples of plain batch nodes and plain weights
// (float, int within 64 bits, bool, str), on a graph without live edge dicts
// or handed-out rows. The same store records, orders, display objects, live
// dicts and counters as the per-item walk; false (nothing changed) when
// declined. `weight` is an exact str whose text is `weight_text`. A large
// batch runs the store's part on a second thread while this one writes the
// live dicts (or, on a new graph fed rows of exact ints, files the weight
// objects and display objects); both are done when the call returns.
py::Result<bool> try_add_weighted_edge_batch(PyGraph& g, PyObject* ebunch, PyObject* weight,
                                             std::string_view weight_text);

}  // namespace _vko
