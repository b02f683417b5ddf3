// Reports of the format engine's readers -> new Python graphs.
//
// The report's store is rebuilt node by node and edge by edge into a fresh
// store that continues the report store's policy (so the new graph's records
// begin with the read's, followed by one record per node and per edge, as
// single insertions file them; the undirected store takes its edges by
// index in runs), filling the mirrors in the same step: every node
// displays as the str of its name and has a live dict, every edge gets its
// own when first asked for (made from the store, as for any edge added by
// index), the graph dict holds the report's graph attributes. Warnings are
// dropped. A store refusal while adding an edge raises RuntimeError
// "failed to import edge: {store text}"; nothing of the new graph survives.
//
// (The rebuild in node and edge order over a store with str display objects
// is what a generator's result would need too; it is kept here until a
// second user appears.)
#pragma once

#include "python/binding/binding.hpp"
#include "readwrite/engine.hpp"

namespace _vko::readwrite {

py::PyResult report_to_pygraph(vko_readwrite::ReadWriteReport report);
// The same for a read that left its graph in `rows` (the report's store
// empty, with the read's policy): the new graph is the one the report's
// store would have given.
py::PyResult rows_to_pygraph(vko_readwrite::ReadWriteReport report, vko_readwrite::EdgeRows rows);
py::PyResult di_report_to_pydigraph(vko_readwrite::DiReadWriteReport report);

}  // namespace _vko::readwrite
