// The Python side of the generators: each call builds one GraphGenerator for
// the caller's compatibility mode (thread override, else the process mode),
// runs one core method with the lock released (no Python object touched
// there), and turns the report into a new graph; a GenerationError becomes
// ValueError with its debug text, the report's warnings are dropped.
#pragma once

#include "generators/generator.hpp"
#include "python/binding/binding.hpp"

namespace _vko::generators {

// A new Graph around the report's store (policy and records kept): nodes
// "0".."n-1" read back as ints through the lazy int range, other decimal
// names as ints, the rest as strs; no attribute dict made up front.
py::PyResult report_to_pygraph(vko_generators::GraphReport report);
// A new DiGraph around the report's store: decimal names display as ints,
// every node starts with an empty attribute dict.
py::PyResult report_to_pydigraph(vko_generators::DiGraphReport report);

// The result of one core method: its graph, or ValueError with the debug
// text of its error.
py::PyResult graph_result_to_py(vko_generators::GenResult<vko_generators::GraphReport> result);
py::PyResult digraph_result_to_py(vko_generators::GenResult<vko_generators::DiGraphReport> result);

py::PyResult path_graph(py::Args& a);
py::PyResult star_graph(py::Args& a);
py::PyResult cycle_graph(py::Args& a);
py::PyResult empty_graph(py::Args& a);
py::PyResult complete_graph(py::Args& a);
py::PyResult circular_ladder_graph_native(py::Args& a);

}  // namespace _vko::generators
