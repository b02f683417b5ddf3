// The Python side of the generators: each call builds one GraphGenerator for
// the caller's compatibility mode (thread override, else the process mode),
// runs one core method with the lock released (no Python object touched
// there), and turns the report into a new graph; a GenerationError becomes
// ValueError with its debug text, the report's warnings are dropped.
#pragma once

#include "generators/generator.hpp"
#include "python/binding/binding.hpp"
#include "python/bridge/graph_ref.hpp"
#include "python/lib/modes.hpp"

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

// One call of a method taking the node count: the mode read with the lock
// held, the store built without it.
template <vko_generators::GenResult<vko_generators::GraphReport> (vko_generators::GraphGenerator::*Method)(
    std::uint64_t)>
py::PyResult count_generator(std::uint64_t n) {
  vko_generators::GraphGenerator gen(resolved_compatibility_mode());
  return graph_result_to_py(bridge::released([&] { return (gen.*Method)(n); }));
}

// The functions whose one argument `n` is required: path_graph,
// star_graph, cycle_graph, complete_graph, circular_ladder_graph_native.
template <vko_generators::GenResult<vko_generators::GraphReport> (vko_generators::GraphGenerator::*Method)(
    std::uint64_t)>
py::PyResult count_function(py::Args& a) {
  VKO_TRY(std::uint64_t n, a.get<py::U64>(0));
  return count_generator<Method>(n);
}

// empty_graph(n=0).
py::PyResult empty_graph(py::Args& a);

// The seeded random generator functions (G(n, p), G(n, m), small worlds,
// preferential attachment, growing networks).
py::Status register_seeded(PyObject* module);

}  // namespace _vko::generators
