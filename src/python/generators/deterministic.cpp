// The deterministic generator functions and the report converters.
#include "python/binding/exceptions.hpp"
#include "python/bridge/results.hpp"
#include "python/generators/generators.hpp"

namespace _vko::generators {

using vko_generators::GenerationError;
using vko_generators::GenResult;
using vko_generators::GraphGenerator;
using vko_generators::GraphReport;

py::PyResult report_to_pygraph(GraphReport report) {
  // Only the graph member is moved from, so int_nodes can still be read in the same call, whatever
  // the order in which the arguments are evaluated.
  return bridge::graph_store_to_py(std::move(report.graph), report.int_nodes);
}

py::PyResult report_to_pydigraph(vko_generators::DiGraphReport report) {
  // Each node's dict is made when first asked for, as for an algorithm's result.
  return bridge::digraph_store_to_py(std::move(report.graph), false);
}

py::PyResult graph_result_to_py(GenResult<GraphReport> result) {
  // The error is handled before the std::get below, which would throw on a result holding an
  // error.
  if (auto* e = std::get_if<GenerationError>(&result)) return error_to_py(ErrorKind::value, vko_generators::debug_text(*e));
  return report_to_pygraph(std::move(std::get<GraphReport>(result)));
}

// The directed twin of graph_result_to_py; a failed result raises the same ValueError.
py::PyResult digraph_result_to_py(GenResult<vko_generators::DiGraphReport> result) {
  if (auto* e = std::get_if<GenerationError>(&result)) return error_to_py(ErrorKind::value, vko_generators::debug_text(*e));
  return report_to_pydigraph(std::move(std::get<vko_generators::DiGraphReport>(result)));
}

py::PyResult empty_graph(py::Args& a) {
  VKO_TRY(std::uint64_t n, a.get_or<py::U64>(0, 0));
  // Unlike the functions made by count_function, n may be omitted here; it is then 0 and the
  // generator is asked for a graph without nodes.
  return count_generator<&GraphGenerator::empty_graph>(n);
}

}  // namespace _vko::generators
