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
#include "python/lib/graph_classes.hpp"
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

// One row entry of a walk: the row owner and the neighbour by node index and
// canonical key, and the keys of the arc pair in key order.
struct RowArcs {
  std::size_t owner;
  std::string_view owner_key;
  std::size_t other;
  std::string_view other_key;
  const vko_classes::digraph::EdgeKeySet* keys;
};

// Visits every entry of the successor rows (`pred`: predecessor rows) in
// node order and row order, with node indices from the compressed rows.
py::Status walk_rows(const PyMultiDiGraph& g, bool pred, FunctionRef<py::Status(const RowArcs&)> visit);

// The (u, v) tuples of every out-edge in walk order, the target shown as in
// the source's row: one new tuple per arc, nothing cached.
py::PyResult out_arc_pairs(PyMultiDiGraph& g);

// builtins.sum
py::PyResult builtins_sum();

// Marks every arc dirty when the graph has one: live dicts are handed out.
void mark_dirty_for_handout(PyMultiDiGraph& g);

}  // namespace _vko::digraph
