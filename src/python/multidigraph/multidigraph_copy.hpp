// MultiDiGraph copies, shared by the copy methods, to_directed and the
// conversions.
#pragma once

#include "python/binding/error.hpp"
#include "python/multidigraph/py_multidigraph.hpp"

namespace _vko::digraph {

enum class CopyKind {
  walk,       // copy(): predecessor rows in successor-walk order, no predecessor
              // display keys, node dicts written into the store, graph dict copied
  deep_walk,  // __deepcopy__: as walk, predecessor display keys kept
  native,     // _native_copy: as walk, node dicts not written, no pending dirty arcs of a clean source
  verbatim,   // __copy__: rows and both display key maps as they are, the graph dict shared
};

// A new graph copied from `g` (whose index-keyed dirty marks move into its
// pending set).
py::Result<PyMultiDiGraph> copy_multidigraph(PyMultiDiGraph& g, CopyKind kind);

}  // namespace _vko::digraph
