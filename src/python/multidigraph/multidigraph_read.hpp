// MultiDiGraph read side: the helpers the read-side files share (an arc's
// live dict, display key and the value of one of its attributes).
#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "python/binding/error.hpp"
#include "python/binding/ref.hpp"
#include "python/multidigraph/py_multidigraph.hpp"

namespace _vko::digraph {

// The live dict of an edge (borrowed), null when it has none.
PyObject* edge_live_dict(const PyMultiDiGraph& g, std::string_view u, std::string_view v, std::uint64_t k);

// The value of attribute `name` of the edge u->v with internal key k, or
// `fallback`: the store while no live dict may differ from it, else the live
// dict (a failing lookup counts as missing); a map value comes from the
// edge's live dict, made when missing.
py::PyResult edge_value_or_default(PyMultiDiGraph& g, std::string_view u, std::string_view v, std::uint64_t k,
                                   PyObject* name, PyObject* fallback);

// The display key of an edge: the recorded object, else the int k.
py::PyResult shown_edge_key(const PyMultiDiGraph& g, std::string_view u, std::string_view v, std::uint64_t k);

// builtins.sum
py::PyResult builtins_sum();

// Marks every arc dirty when the graph has one: live dicts are handed out.
void mark_dirty_for_handout(PyMultiDiGraph& g);

}  // namespace _vko::digraph
