// The edge-list and adjacency-list functions of the module.
#include "python/readwrite/formats.hpp"

#include <optional>
#include <string>

#include "python/bridge/graph_ref.hpp"
#include "python/lib/conversions.hpp"
#include "python/lib/modes.hpp"
#include "python/readwrite/io.hpp"
#include "python/readwrite/report.hpp"

namespace _vko::readwrite {

namespace {

using vko_readwrite::EdgeListEngine;


// The part every engine reader shares: mode argument (str or None, checked
// before reading), input, mode resolved, `read` run on the engine and the
// text without the lock, its error raised or its report handed to `convert`.
template <class Read, class Convert>
py::PyResult run_graph_reader(py::Args& a, Read read, Convert convert) {
  VKO_TRY(auto mode_text, a.opt<py::Str>(1));
  VKO_TRY(InputText in, read_input(a[0].get()));
  VKO_TRY(auto mode, resolve_compatibility_mode(mode_text));
  EdgeListEngine engine(mode);
  auto result = py::without_gil([&] { return read(engine, in.view()); });
  if (auto* error = std::get_if<vko_readwrite::ReadWriteError>(&result)) return rw_error_to_py(*error);
  return convert(std::move(std::get<vko_readwrite::ReadWriteReport>(result)));
}

// The edges of a store in its reference order (Graph) or out-edge order
// (DiGraph), each as (left, right, map view).
template <class F>
void for_each_store_edge(const vko_classes::Graph& g, F&& fn) {
  for (const auto& e : g.edges_ordered_borrowed()) fn(e.left, e.right, g.edge_attrs_at(e.position));
}
template <class F>
void for_each_store_edge(const vko_classes::digraph::DiGraph& g, F&& fn) {
  for (const auto& e : g.edges_ordered_borrowed()) fn(e.left, e.right, vko_runtime::AttrMapRef(e.attrs));
}

}  // namespace

py::Error multigraph_refused(std::string_view function) {
  return error_to_py(ErrorKind::type, std::string(function) +
                               " does not support MultiGraph or MultiDiGraph without losing parallel edges");
}

py::Result<bridge::GraphRef> simple_graph_for(PyObject* g, std::string_view function) {
  VKO_TRY(bridge::GraphRef ref, bridge::extract_graph(g));
  if (ref.is_multigraph()) return multigraph_refused(function);
  return ref;
}

namespace {

// The writer's graph borrowed once live dicts edited from Python have
// reached the store (the text is made from the store's maps).
py::Result<bridge::GraphRef> synced_graph_for(PyObject* g, std::string_view function) {
  {
    VKO_TRY(bridge::GraphRef probe, simple_graph_for(g, function));
  }
  VKO_CHECK(bridge::sync_accel_attrs_if_available(g));
  return simple_graph_for(g, function);
}

}  // namespace

py::Result<WrittenGraph> written_graph_for(PyObject* g, std::string_view function) {
  VKO_TRY(bridge::GraphRef ref, synced_graph_for(g, function));
  VKO_TRY(py::Owned graph_dict, py::take(PyObject_GetAttrString(g, "graph")));
  VKO_TRY(vko_runtime::AttrMap graph_attrs, py_dict_to_attr_map(graph_dict.get()));
  return WrittenGraph{std::move(ref), std::move(graph_attrs)};
}

py::Status append_edge_attr_dict_repr(std::string& out, const vko_runtime::AttrMap& attrs) {
  if (attrs.empty()) {
    out += "{}";
    return py::success;
  }
  VKO_TRY(py::Owned dict, attr_map_to_pydict(attrs));
  VKO_TRY(py::Owned repr, py::take(PyObject_Repr(dict.get())));
  Py_ssize_t n = 0;
  const char* p = PyUnicode_AsUTF8AndSize(repr.get(), &n);
  if (!p) return py::Error::raised();
  out.append(p, static_cast<std::size_t>(n));
  return py::success;
}

template <class Store>
py::Status plexanth_edgelist(const Store& g, vko_readwrite::TextOut& text) {
  std::string& out = text.text();
  text.reserve(g.edge_count() * 16);
  std::optional<py::Error> failed;
  bool stopped = false;
  for_each_store_edge(g, [&](std::string_view left, std::string_view right, const vko_runtime::AttrMapRef& attrs) {
    if (failed || stopped) return;
    out.append(left);
    out.push_back(' ');
    out.append(right);
    out.push_back(' ');
    if (!attrs || attrs->empty()) {
      out += "{}";
    } else if (auto st = append_edge_attr_dict_repr(out, *attrs); !st) {
      failed.emplace(std::move(st).error());
      return;
    }
    out.push_back('\n');
    stopped = !text.spill();
  });
  if (failed) return std::move(*failed);
  if (!stopped) text.finish();
  return py::success;
}
template py::Status plexanth_edgelist(const vko_classes::Graph&, vko_readwrite::TextOut&);
template py::Status plexanth_edgelist(const vko_classes::digraph::DiGraph&, vko_readwrite::TextOut&);

// A reader that may leave its graph as rows (`read` given the engine, the
// text and the rows to fill): the new graph's store is filled from them
// when it did (the read built no store of its own), as the report
// conversion would fill it.
template <class Read>
py::PyResult run_rows_reader(py::Args& a, Read read) {
  vko_readwrite::EdgeRows rows;
  return run_graph_reader(
      a, [&](EdgeListEngine& e, std::string_view text) { return read(e, text, &rows); },
      [&](vko_readwrite::ReadWriteReport report) {
        if (rows.filled) return rows_to_pygraph(std::move(report), std::move(rows));
        return report_to_pygraph(std::move(report));
      });
}

// read_edgelist(path, mode=None)
py::PyResult read_edgelist(py::Args& a) {
  return run_rows_reader(a, [](EdgeListEngine& e, std::string_view text, vko_readwrite::EdgeRows* rows) {
    return e.read_edgelist_rows(text, rows);
  });
}

// read_adjlist(path, mode=None)
py::PyResult read_adjlist(py::Args& a) {
  return run_rows_reader(a, [](EdgeListEngine& e, std::string_view text, vko_readwrite::EdgeRows* rows) {
    return e.read_adjlist_rows(text, rows);
  });
}

// write_edgelist(g, path)
py::PyResult write_edgelist(py::Args& a) {
  PyObject* g = a[0].get();
  std::string text;
  {
    // The graph is borrowed while the text is made, with the lock held, and
    // no longer: the file is written after, so no other thread or signal
    // handler ever meets the borrow.
    VKO_TRY(bridge::GraphRef ref, synced_graph_for(g, "write_edgelist"));
    vko_readwrite::TextOut out(text);
    if (const auto* d = ref.digraph_store())
      VKO_CHECK(plexanth_edgelist(*d, out));
    else
      VKO_CHECK(plexanth_edgelist(*ref.graph_store(), out));
  }
  VKO_CHECK(write_output_bytes(a[1].get(), text));
  return py::none();
}

// write_adjlist(g, path, comments="#", delimiter=" ", encoding="utf-8")
py::PyResult write_adjlist(py::Args& a) {
  VKO_TRY(auto comments, a.opt<py::Str>(2));
  VKO_TRY(auto delimiter, a.opt<py::Str>(3));
  VKO_TRY(auto encoding, a.opt<py::Str>(4));
  if (comments.value_or("#") != "#" || delimiter.value_or(" ") != " " || encoding.value_or("utf-8") != "utf-8") {
    return error_to_py(ErrorKind::not_implemented, "quorbel_plexanth currently only supports default parameters for write_adjlist");
  }
  VKO_TRY(bridge::GraphRef ref, simple_graph_for(a[0].get(), "write_adjlist"));
  EdgeListEngine engine(vko_runtime::CompatibilityMode::hardened);
  auto result = py::without_gil([&] {
    if (const auto* d = ref.digraph_store()) return engine.write_digraph_adjlist(*d);
    return engine.write_adjlist(*ref.graph_store());
  });
  if (auto* error = std::get_if<vko_readwrite::ReadWriteError>(&result)) return rw_error_to_py(*error);
  VKO_CHECK(write_output(a[1].get(), std::get<std::string>(result)));
  return py::none();
}

}  // namespace _vko::readwrite
