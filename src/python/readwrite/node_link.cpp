// node_link_data, node_link_graph and read_json_graph: simple graphs to and
// from the engine's JSON graph document (readwrite/json_graph.hpp), through
// Python's json module on the data side.
#include "python/readwrite/node_link.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "python/bridge/graph_ref.hpp"
#include "python/digraph/py_digraph.hpp"
#include "python/graph/py_graph.hpp"
#include "python/lib/conversions.hpp"
#include "python/lib/modes.hpp"
#include "python/readwrite/io.hpp"
#include "python/readwrite/report.hpp"
#include "readwrite/json_graph.hpp"

namespace _vko::readwrite {

namespace {

using vko_readwrite::EdgeListEngine;
using vko_readwrite::ReadWriteError;

// What a node-link text reads as: a report of either direction, a flag
// that is no boolean (its key), a multigraph payload, or an engine error.
struct NonBoolFlag {
  std::string_view key;
};
struct MultigraphPayload {};
using NodeLinkOutcome = std::variant<vko_readwrite::ReadWriteReport, vko_readwrite::DiReadWriteReport, NonBoolFlag,
                                     MultigraphPayload, ReadWriteError>;

template <class Report>
NodeLinkOutcome outcome_of(vko_readwrite::RwResult<Report> result) {
  if (auto* error = std::get_if<ReadWriteError>(&result)) return std::move(*error);
  return std::move(std::get<Report>(result));
}

// Which engine reader serves `text`: the top-level flags "multigraph"
// (tested first) and "directed" decide; text that is no JSON object goes to
// the undirected reader, which judges it.
// An undirected read leaves its graph in `rows` when it can.
NodeLinkOutcome parse_raw_node_link_json(std::string_view text, vko_runtime::CompatibilityMode mode,
                                         vko_readwrite::EdgeRows& rows) {
  using Flag = vko_readwrite::JsonTopLevelFlags::Flag;
  EdgeListEngine engine(mode);
  // Most texts name neither flag but as false: their skim can only lead here.
  if (vko_readwrite::json_flags_surely_unset(text))
    return outcome_of(vko_readwrite::read_json_graph_rows(engine, text, &rows));
  const vko_readwrite::JsonTopLevelFlags flags = vko_readwrite::json_top_level_flags(text);
  if (flags.is_object) {
    if (flags.multigraph == Flag::not_bool) return NonBoolFlag{"multigraph"};
    if (flags.multigraph == Flag::is_true) return MultigraphPayload{};
    if (flags.directed == Flag::not_bool) return NonBoolFlag{"directed"};
    if (flags.directed == Flag::is_true) return outcome_of(engine.read_digraph_json_graph(text));
  }
  return outcome_of(vko_readwrite::read_json_graph_rows(engine, text, &rows));
}

py::PyResult outcome_to_py(NodeLinkOutcome outcome, vko_readwrite::EdgeRows& rows, std::string_view function) {
  struct Visit {
    std::string_view function;
    vko_readwrite::EdgeRows& rows;
    py::PyResult operator()(vko_readwrite::ReadWriteReport& r) const {
      if (rows.filled) return rows_to_pygraph(std::move(r), std::move(rows));
      return report_to_pygraph(std::move(r));
    }
    py::PyResult operator()(vko_readwrite::DiReadWriteReport& r) const {
      return di_report_to_pydigraph(std::move(r));
    }
    py::PyResult operator()(const NonBoolFlag& f) const {
      return error_to_py(ErrorKind::type, std::string(function) + " expected `" + std::string(f.key) +
                                   "` to be a bool when present");
    }
    py::PyResult operator()(const MultigraphPayload&) const {
      return error_to_py(ErrorKind::type, std::string(function) +
                                   " does not support multigraph payloads without losing parallel edges");
    }
    py::PyResult operator()(const ReadWriteError& e) const { return rw_error_to_py(e); }
  };
  return std::visit(Visit{function, rows}, outcome);
}

py::Result<std::string_view> utf8_of(PyObject* str) {
  Py_ssize_t n = 0;
  const char* p = PyUnicode_AsUTF8AndSize(str, &n);
  if (!p) return py::Error::raised();
  return std::string_view(p, static_cast<std::size_t>(n));
}

// json.<name>(arg)
py::PyResult call_json(const char* name, PyObject* arg) {
  VKO_TRY(py::Owned json, py::take(PyImport_ImportModule("json")));
  VKO_TRY(py::Owned fn, py::take(PyObject_GetAttrString(json.get(), name)));
  return py::take(PyObject_CallFunctionObjArgs(fn.get(), arg, nullptr));
}

}  // namespace

// node_link_data(g)
py::PyResult node_link_data(py::Args& a) {
  PyObject* g = a[0].get();
  {
    VKO_TRY(bridge::GraphRef probe, bridge::extract_graph(g));
    if (probe.is_multigraph()) {
      return error_to_py(ErrorKind::type, 
          "node_link_data does not support MultiGraph or MultiDiGraph without losing parallel edges");
    }
  }
  // Live dicts edited from Python reach the store first (the text is made
  // from the store's maps).
  VKO_CHECK(bridge::sync_accel_attrs_if_available(g));
  VKO_TRY(bridge::GraphRef ref, bridge::extract_graph(g));
  const auto* d = ref.digraph_store();
  PyObject* graph_dict = d ? py::value_of<digraph::PyDiGraph>(ref.object()).attr_dict()
                           : py::value_of<PyGraph>(ref.object()).attr_dict();
  VKO_TRY(vko_runtime::AttrMap graph_attrs, py_dict_to_attr_map(graph_dict));
  EdgeListEngine engine(vko_runtime::CompatibilityMode::hardened);
  auto result = py::without_gil([&] {
    if (d) return engine.write_digraph_json_graph_with_graph_attrs(*d, graph_attrs);
    return engine.write_json_graph_with_graph_attrs(*ref.graph_store(), graph_attrs);
  });
  if (auto* error = std::get_if<ReadWriteError>(&result)) return rw_error_to_py(*error);
  const std::string& text = std::get<std::string>(result);
  VKO_TRY(py::Owned str, py::take(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()))));
  return call_json("loads", str.get());
}

// node_link_graph(data, directed=False, multigraph=True, attrs=None, source="source", target="target",
//                 name="id", key="key", link="links", mode=None)
py::PyResult node_link_graph(py::Args& a) {
  VKO_TRY(bool directed, a.get_or<py::Bool>(1, false));
  VKO_TRY(bool multigraph, a.get_or<py::Bool>(2, true));
  (void)directed;
  (void)multigraph;
  static constexpr std::string_view kDefaults[] = {"source", "target", "id", "key", "links"};
  bool defaults = !a[3];
  for (std::size_t i = 0; i < std::size(kDefaults); ++i) {
    VKO_TRY(std::string_view given, a.get_or<py::Str>(4 + i, kDefaults[i]));
    defaults = defaults && given == kDefaults[i];
  }
  VKO_TRY(auto mode_text, a.opt<py::Str>(9));
  if (!defaults) {
    return error_to_py(ErrorKind::not_implemented, 
        "quorbel_plexanth currently only supports default parameters for node_link_graph");
  }
  VKO_TRY(auto mode, resolve_compatibility_mode(mode_text));
  vko_readwrite::EdgeRows rows;
  std::optional<NodeLinkOutcome> outcome;
  {
    VKO_TRY(py::Owned text_obj, call_json("dumps", a[0].get()));
    if (!PyUnicode_Check(text_obj.get())) {
      return error_to_py(ErrorKind::type, "json.dumps did not return a str");
    }
    VKO_TRY(std::string_view text, utf8_of(text_obj.get()));
    // `text_obj` keeps the text alive while it is read without the lock.
    outcome = py::without_gil([&] { return parse_raw_node_link_json(text, mode, rows); });
  }
  // The text is gone before the graph is made (nothing read keeps a view of it).
  return outcome_to_py(std::move(*outcome), rows, "node_link_graph");
}

// read_json_graph(path, mode=None)
py::PyResult read_json_graph(py::Args& a) {
  VKO_TRY(auto mode_text, a.opt<py::Str>(1));
  vko_readwrite::EdgeRows rows;
  std::optional<NodeLinkOutcome> outcome;
  {
    VKO_TRY(InputText in, read_input(a[0].get()));
    VKO_TRY(auto mode, resolve_compatibility_mode(mode_text));
    outcome = py::without_gil([&] { return parse_raw_node_link_json(in.view(), mode, rows); });
  }
  // The text is gone before the graph is made (nothing read keeps a view of it).
  return outcome_to_py(std::move(*outcome), rows, "read_json_graph");
}

}  // namespace _vko::readwrite
