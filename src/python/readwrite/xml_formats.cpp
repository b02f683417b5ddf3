// The GraphML and GEXF functions of the module.
//
// Readers: mode argument checked, input read, mode resolved, then the
// direction pre-scan and the matching reader, each run without the lock; the
// report becomes a new Graph (undirected or nothing declared) or DiGraph.
// Writers: the graph borrowed (live dict edits synced into the store first),
// multigraphs refused, G.graph converted, the engine (always hardened) run
// without the lock; the finished text goes to the target in one call, after
// the graph is let go.
#include <string>

#include "python/bridge/graph_ref.hpp"
#include "python/lib/conversions.hpp"
#include "python/lib/modes.hpp"
#include "python/readwrite/formats.hpp"
#include "python/readwrite/io.hpp"
#include "python/readwrite/report.hpp"

namespace _vko::readwrite {

namespace {

using vko_readwrite::EdgeListEngine;
using vko_readwrite::ReadWriteError;

template <auto Flag, auto ReadUndirected, auto ReadDirected>
py::PyResult run_xml_reader(py::Args& a) {
  VKO_TRY(auto mode_text, a.opt<py::Str>(1));
  VKO_TRY(InputText in, read_input(a[0].get()));
  VKO_TRY(auto mode, resolve_compatibility_mode(mode_text));
  EdgeListEngine engine(mode);
  const std::string_view text = in.view();
  auto flag = py::without_gil([&] { return (engine.*Flag)(text); });
  if (auto* error = std::get_if<ReadWriteError>(&flag)) return rw_error_to_py(*error);
  const auto& found = std::get<vko_readwrite::DirectionFlag>(flag);
  if (found.directed.value_or(false)) {
    auto result = py::without_gil([&] { return (engine.*ReadDirected)(text); });
    if (auto* error = std::get_if<ReadWriteError>(&result)) return rw_error_to_py(*error);
    return di_report_to_pydigraph(std::move(std::get<vko_readwrite::DiReadWriteReport>(result)));
  }
  vko_readwrite::EdgeRows rows;
  auto result = py::without_gil([&] { return (engine.*ReadUndirected)(text, &rows); });
  if (auto* error = std::get_if<ReadWriteError>(&result)) return rw_error_to_py(*error);
  auto& report = std::get<vko_readwrite::ReadWriteReport>(result);
  if (rows.filled) return rows_to_pygraph(std::move(report), std::move(rows));
  return report_to_pygraph(std::move(report));
}

// The GEXF document of `g`, made whole.
py::Result<std::string> write_gexf_content(PyObject* g) {
  VKO_TRY(WrittenGraph w, written_graph_for(g, "write_gexf"));
  EdgeListEngine engine(vko_runtime::CompatibilityMode::hardened);
  auto result = py::without_gil([&] {
    if (const auto* d = w.ref.digraph_store()) return engine.write_digraph_gexf_with_graph_attrs(*d, w.graph_attrs);
    return engine.write_gexf_with_graph_attrs(*w.ref.graph_store(), w.graph_attrs);
  });
  if (auto* error = std::get_if<ReadWriteError>(&result)) return rw_error_to_py(*error);
  return std::move(std::get<std::string>(result));
}

}  // namespace

// read_graphml(path, mode=None)
py::PyResult read_graphml(py::Args& a) {
  return run_xml_reader<&EdgeListEngine::graphml_directed_flag, &EdgeListEngine::read_graphml_rows,
                        &EdgeListEngine::read_digraph_graphml>(a);
}

// write_graphml(g, path)
py::PyResult write_graphml(py::Args& a) {
  std::string text;
  {
    VKO_TRY(WrittenGraph w, written_graph_for(a[0].get(), "write_graphml"));
    EdgeListEngine engine(vko_runtime::CompatibilityMode::hardened);
    auto result = py::without_gil([&] {
      if (const auto* d = w.ref.digraph_store())
        return engine.write_digraph_graphml_with_graph_attrs(*d, w.graph_attrs);
      return engine.write_graphml_with_graph_attrs(*w.ref.graph_store(), w.graph_attrs);
    });
    if (auto* error = std::get_if<ReadWriteError>(&result)) return rw_error_to_py(*error);
    text = std::move(std::get<std::string>(result));
  }
  VKO_CHECK(write_output(a[1].get(), text));
  return py::none();
}

// read_gexf(path, mode=None)
py::PyResult read_gexf(py::Args& a) {
  return run_xml_reader<&EdgeListEngine::gexf_directed_flag, &EdgeListEngine::read_gexf_rows,
                        &EdgeListEngine::read_digraph_gexf>(a);
}

// write_gexf(g, path)
py::PyResult write_gexf(py::Args& a) {
  VKO_TRY(std::string text, write_gexf_content(a[0].get()));
  VKO_CHECK(write_output(a[1].get(), text));
  return py::none();
}

// write_gexf_string_accel(g)
py::PyResult write_gexf_string_accel(py::Args& a) {
  VKO_TRY(std::string text, write_gexf_content(a[0].get()));
  return py::take(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

}  // namespace _vko::readwrite
