// The GML functions of the module: read_gml, write_gml and the two integer
// fast paths, which answer False (nothing written) for a graph they cannot
// write exactly.
#include "python/readwrite/gml.hpp"

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "python/binding/exceptions.hpp"
#include "python/classes/mirror_ops.hpp"
#include "python/graph/py_graph.hpp"
#include "python/lib/conversions.hpp"
#include "python/lib/modes.hpp"
#include "python/readwrite/formats.hpp"
#include "python/readwrite/io.hpp"
#include "python/readwrite/report.hpp"
#include "readwrite/gml.hpp"

namespace _vko::readwrite {

namespace {

using vko_readwrite::EdgeListEngine;
using vko_readwrite::ReadWriteError;

py::Owned py_bool(bool value) { return py::Owned::borrow(value ? Py_True : Py_False); }

// Whether every node of a Graph is a plain int whose value its integer key
// names, and the Python side holds nothing the store does not: no graph
// entries, no live node dict, no node attributes in the store; `edges_clean`
// is the caller's test of the edge side.
bool int_fast_path_fits(const PyGraph& g, bool edges_clean) {
  if (PyDict_Size(g.graph_attrs.get()) != 0 || !g.node_py_attrs.empty() || !edges_clean) return false;
  // Names and maps by position; the display slots of the names some nodes
  // ahead are asked for meanwhile.
  const auto& entries = g.inner.node_map().values_container();
  const std::size_t n = entries.size();
  constexpr std::size_t kAhead = 8;
  for (std::size_t i = 0; i < kAhead && i < n; ++i) g.node_key_map.prefetch(g.node_key_map.key_hash(entries[i].first));
  for (std::size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) g.node_key_map.prefetch(g.node_key_map.key_hash(entries[i + kAhead].first));
    const std::string_view name = entries[i].first;
    const auto value = vko_readwrite::gml_integer_label(name);
    if (!value) return false;
    if (!entries[i].second.empty()) return false;
    // A node without a stored display object shows as a lazy int (an exact
    // int of its key's value) or as its key text.
    const auto it = g.node_key_map.find(name);
    if (it == g.node_key_map.end()) {
      if (lazy_int_of(name, g.lazy_int_node_stop)) continue;
      return false;
    }
    PyObject* obj = it->second.get();
    if (!PyLong_CheckExact(obj)) return false;
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(obj, &overflow);
    if (overflow != 0 || (v == -1 && PyErr_Occurred())) {
      PyErr_Clear();
      return false;
    }
    if (v != *value) return false;
  }
  return true;
}

}  // namespace

// read_gml(path, label="label", destringizer=None, mode=None)
py::PyResult read_gml(py::Args& a) {
  std::optional<std::string> label = std::string("label");
  if (a.has(1) && a[1].get() == Py_None) {
    label.reset();
  } else {
    VKO_TRY(auto given, a.opt<py::Str>(1));
    if (given) label = std::string(*given);
  }
  VKO_TRY(auto mode_text, a.opt<py::Str>(3));
  if (label != "label" || a.has(2)) {
    return error_to_py(ErrorKind::not_implemented, "quorbel_plexanth currently only supports default parameters for read_gml");
  }
  VKO_TRY(InputText in, read_input(a[0].get()));
  VKO_TRY(auto mode, resolve_compatibility_mode(mode_text));
  EdgeListEngine engine(mode);
  // The tokens (or a large text's stream) are gone before the graph is
  // made. An undirected read leaves rows when the store would have taken
  // all it read as it came; the new graph's store is filled from them.
  vko_readwrite::EdgeRows rows;
  auto result = py::without_gil([&] { return engine.read_declared_gml(in.view(), &rows); });
  if (auto* error = std::get_if<ReadWriteError>(&result)) return rw_error_to_py(*error);
  if (auto* report = std::get_if<vko_readwrite::DiReadWriteReport>(&result))
    return di_report_to_pydigraph(std::move(*report));
  auto& report = std::get<vko_readwrite::ReadWriteReport>(result);
  if (rows.filled) return rows_to_pygraph(std::move(report), std::move(rows));
  return report_to_pygraph(std::move(report));
}

// write_gml(g, path)
py::PyResult write_gml(py::Args& a) {
  std::string text;
  StreamedWrite done;
  {
    // The graph is borrowed while the text is made, and written when it is
    // streamed.
    VKO_TRY(WrittenGraph w, written_graph_for(a[0].get(), "write_gml"));
    EdgeListEngine engine(vko_runtime::CompatibilityMode::hardened);
    VKO_TRY(done, write_streamed(a[1].get(), text, [&](vko_readwrite::TextOut& out) {
      if (const auto* d = w.ref.digraph_store())
        return engine.write_gml_to(vko_readwrite::DiGraphRead(*d), w.graph_attrs, true, out);
      return engine.write_gml_to(vko_readwrite::GraphRead(*w.ref.graph_store()), w.graph_attrs, false, out);
    }));
  }
  if (done.refused) return rw_error_to_py(*done.refused);
  if (!done.streamed) VKO_CHECK(write_output_bytes(a[1].get(), text));
  return py::none();
}

// write_gml_pz_int_noattr(g, path)
py::PyResult write_gml_pz_int_noattr(py::Args& a) {
  std::string text;
  StreamedWrite done;
  {
    VKO_TRY(bridge::GraphRef ref, bridge::extract_graph(a[0].get()));
    if (ref.kind() != GraphClassKind::Graph) return py_bool(false);
    const PyGraph& g = py::value_of<PyGraph>(ref.object());
    if (!int_fast_path_fits(g, !g.edges_dirty.load()) || g.inner.any_edge_attrs()) return py_bool(false);
    EdgeListEngine engine(vko_runtime::CompatibilityMode::hardened);
    // The graph stays borrowed while the text is made without the lock, and
    // written when it is streamed.
    VKO_TRY(done, write_streamed(a[1].get(), text, [&](vko_readwrite::TextOut& out) {
      return engine.write_plexanth_int_noattr_gml_to(g.inner, out);
    }));
  }
  if (done.refused) return rw_error_to_py(*done.refused);
  if (!done.streamed) VKO_CHECK(write_output_bytes(a[1].get(), text));
  return py_bool(true);
}

// write_gml_pz_int_edge_attrs(g, path)
py::PyResult write_gml_pz_int_edge_attrs(py::Args& a) {
  std::string text;
  StreamedWrite done;
  {
    VKO_TRY(bridge::GraphRef ref, bridge::extract_graph(a[0].get()));
    if (ref.kind() != GraphClassKind::Graph) return py_bool(false);
    const PyGraph& g = py::value_of<PyGraph>(ref.object());
    if (!int_fast_path_fits(g, g.edge_py_attrs.empty())) return py_bool(false);
    EdgeListEngine engine(vko_runtime::CompatibilityMode::hardened);
    // The graph stays borrowed while the text is made without the lock, and
    // written when it is streamed.
    VKO_TRY(done, write_streamed(a[1].get(), text, [&](vko_readwrite::TextOut& out) {
      return engine.write_plexanth_int_edge_attrs_gml_to(g.inner, out);
    }));
  }
  if (done.refused) return py_bool(false);
  if (!done.streamed) VKO_CHECK(write_output_bytes(a[1].get(), text));
  return py_bool(true);
}

}  // namespace _vko::readwrite
