// The deterministic generator functions and the report converters.
#include "python/bridge/graph_ref.hpp"
#include "python/bridge/results.hpp"
#include "python/generators/generators.hpp"
#include "python/lib/modes.hpp"

namespace _vko::generators {

using vko_generators::GenerationError;
using vko_generators::GenResult;
using vko_generators::GraphGenerator;
using vko_generators::GraphReport;

py::PyResult report_to_pygraph(GraphReport report) { return bridge::graph_store_to_py(std::move(report.graph)); }

py::PyResult report_to_pydigraph(vko_generators::DiGraphReport report) {
  return bridge::digraph_store_to_py(std::move(report.graph), true);
}

py::PyResult graph_result_to_py(GenResult<GraphReport> result) {
  if (auto* e = std::get_if<GenerationError>(&result)) return py::Error::value_error(vko_generators::debug_text(*e));
  return report_to_pygraph(std::move(std::get<GraphReport>(result)));
}

py::PyResult digraph_result_to_py(GenResult<vko_generators::DiGraphReport> result) {
  if (auto* e = std::get_if<GenerationError>(&result)) return py::Error::value_error(vko_generators::debug_text(*e));
  return report_to_pydigraph(std::move(std::get<vko_generators::DiGraphReport>(result)));
}

namespace {

// One call of a count-taking method: the mode read with the lock held, the
// store built without it.
template <GenResult<GraphReport> (GraphGenerator::*Method)(std::uint64_t)>
py::PyResult count_generator(std::uint64_t n) {
  GraphGenerator gen(resolved_compatibility_mode());
  return graph_result_to_py(bridge::released([&] { return (gen.*Method)(n); }));
}

}  // namespace

py::PyResult path_graph(py::Args& a) {
  VKO_TRY(std::uint64_t n, a.get<py::U64>(0));
  return count_generator<&GraphGenerator::path_graph>(n);
}

py::PyResult star_graph(py::Args& a) {
  VKO_TRY(std::uint64_t n, a.get<py::U64>(0));
  return count_generator<&GraphGenerator::star_graph>(n);
}

py::PyResult cycle_graph(py::Args& a) {
  VKO_TRY(std::uint64_t n, a.get<py::U64>(0));
  return count_generator<&GraphGenerator::cycle_graph>(n);
}

py::PyResult empty_graph(py::Args& a) {
  VKO_TRY(std::uint64_t n, a.get_or<py::U64>(0, 0));
  return count_generator<&GraphGenerator::empty_graph>(n);
}

py::PyResult complete_graph(py::Args& a) {
  VKO_TRY(std::uint64_t n, a.get<py::U64>(0));
  return count_generator<&GraphGenerator::complete_graph>(n);
}

py::PyResult circular_ladder_graph_native(py::Args& a) {
  VKO_TRY(std::uint64_t n, a.get<py::U64>(0));
  return count_generator<&GraphGenerator::circular_ladder_graph>(n);
}

}  // namespace _vko::generators
