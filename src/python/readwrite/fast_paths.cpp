// The fast readers of plain edge lists and adjacency lists: a str path or
// text straight into a new strict-mode Graph whose nodes are the token texts
// as str. The text is read and cut into token and edge tables without the
// interpreter lock (readwrite/fast_text.hpp); Python objects are made after
// (an edge list's store meanwhile built on a second thread), one str per
// distinct node, one dict per node (adjacency list), one float per weighted
// pair (edge list). Anything these readers do not serve exactly
// (unreadable or non-UTF-8 input, a mode outside the three layouts, a line
// they decline) answers None with nothing created, so the Python layer runs
// its general reader.
#include "python/readwrite/fast_paths.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "python/graph/py_graph.hpp"
#include "python/classes/store_thread.hpp"
#include "python/lib/node_key.hpp"
#include "readwrite/fast_text.hpp"

namespace _vko::readwrite {

namespace {

namespace fast = vko_readwrite::fast;

// The str arguments of a call, checked in order: a non-str raises the
// binder's TypeError; a str without a UTF-8 form (a lone surrogate) is input
// these readers do not serve (nullopt, no error left set).
template <std::size_t N>
py::Result<std::optional<std::array<std::string_view, N>>> text_args(py::Args& a) {
  std::array<std::string_view, N> out{};
  bool served = true;
  for (std::size_t i = 0; i < N; ++i) {
    if (PyUnicode_Check(a[i].get())) {
      Py_ssize_t n = 0;
      const char* p = PyUnicode_AsUTF8AndSize(a[i].get(), &n);
      if (!p) {
        PyErr_Clear();
        served = false;
        continue;
      }
      out[i] = std::string_view(p, static_cast<std::size_t>(n));
    } else {
      VKO_TRY(out[i], a.get<py::Str>(i));
    }
  }
  if (!served) return std::optional<std::array<std::string_view, N>>();
  return std::optional(out);
}

// The file named by `path` (UTF-8 text) read without the lock.
std::optional<std::string> read_released(std::string_view path) {
  const std::string name(path);  // NUL-terminated; an inner NUL names no file
  if (name.find('\0') != std::string::npos) return std::nullopt;
  return py::without_gil([&] { return fast::read_utf8_file(name.c_str()); });
}

// A new strict-mode Graph with a str display object and a node dict per
// token, in token order; `names` receives the canonical keys.
py::Result<PyGraph> graph_with_str_nodes(const std::vector<std::string_view>& tokens, std::vector<std::string>& names) {
  VKO_TRY(PyGraph out, PyGraph::new_empty_with_mode(vko_runtime::CompatibilityMode::strict));
  names.reserve(tokens.size());
  std::vector<py::Owned> objs;
  objs.reserve(tokens.size());
  for (std::string_view token : tokens) {
    VKO_TRY(py::Owned obj, py::take(new_str_holding_utf8(token)));
    std::string key = owned_canonical_str_key(token);
    VKO_TRY(py::Owned dict, py::take(PyDict_New()));
    out.node_py_attrs.insert_or_assign(key, std::move(dict));
    objs.push_back(std::move(obj));
    names.push_back(std::move(key));
  }
  // Distinct keys, each the key of its str: filed as one batch.
  out.node_key_map.emplace_all_reading_back(names, objs);
  return out;
}

// Python's side of the weights of a new graph: for every edge the store
// holds a weight for, the float in the class's weight column, where the
// edge's dict {"weight": w} is made from it when asked for (so the graph
// shows what one dict per weighted pair would show, without the dicts).
// The store's edges and maps are those of `lines` when it holds as many
// edges as there were lines (no pair came twice): the weights are then read
// there, by line, and the store's edge keys may go on waiting.
py::Status python_weights(PyGraph& g, const vko_classes::EdgeAttrColumn& lines, std::size_t line_count) {
  VKO_TRY(py::Owned name, py::take(PyUnicode_FromString("weight")));
  const std::size_t count = g.inner.edge_count();
  const bool by_line = count == line_count;
  g.weight_column.reserve(count);
  vko_runtime::RoveVazir scratch;
  for (std::size_t p = 0; p < count; ++p) {
    const vko_runtime::RoveVazir* w =
        by_line ? lines.find(p, "weight", scratch) : g.inner.edge_attr_at(p, "weight", scratch);
    const double* value = w ? w->if_float() : nullptr;
    if (!value) continue;
    VKO_TRY(py::Owned obj, py::take(PyFloat_FromDouble(*value)));
    VKO_TRY(bool room, g.weight_column.make_room(p, name.get()));
    if (!room) return py::Error::panic("read_edgelist_simple: no weight column room in a new graph");
    g.weight_column.put(p, name.get(), obj.get());
  }
  return py::success;
}

// Texts of at least this many edges build their store on a second thread
// while this one makes the node objects.
constexpr std::size_t kThreadedEdges = std::size_t{1} << 14;

py::PyResult edgelist_graph(std::string_view content, std::string_view mode_text) {
  const std::optional<fast::EdgelistMode> mode = fast::edgelist_mode(mode_text);
  if (!mode) return py::none();
  auto table = py::without_gil([&] { return fast::parse_edgelist(content, *mode); });
  if (!table) return py::none();

  VKO_TRY(PyGraph out, PyGraph::new_empty_with_mode(vko_runtime::CompatibilityMode::strict));
  // The canonical keys first: the store takes one copy, the display map
  // the other.
  std::vector<std::string> names;
  names.reserve(table->tokens.size());
  for (std::string_view token : table->tokens) names.push_back(owned_canonical_str_key(token));
  std::vector<std::string> store_names(names);

  // Weights wait in a staged compact column of the store, nine bytes a line;
  // the store merges repeated pairs, the later line's weight winning. The
  // store's part reads the edge runs and touches no Python object.
  const std::size_t edge_count = table->edge_count();
  vko_classes::EdgeAttrColumn weights;
  bool any_weight = false;
  const auto build = [&] {
    std::vector<vko_classes::IndexEdgeAttrs> edges;
    edges.reserve(edge_count);
    // Each run goes once read, so that the store reuses its room.
    for (auto& run : table->runs) {
      for (const fast::EdgelistRecord& r : run) {
        if (r.weighted) {
          if (!any_weight) weights.reserve_value(edge_count, "weight");
          any_weight = true;
          weights.assign_value(edges.size(), vko_runtime::RoveVazir(r.weight));
        }
        edges.push_back({r.u, r.v, {}});
      }
      std::vector<fast::EdgelistRecord>().swap(run);
    }
    out.inner.extend_fresh_index_edges_with_attrs_unrecorded(std::move(store_names), std::move(edges),
                                                             any_weight ? &weights : nullptr);
  };
  StorePart store(edge_count >= kThreadedEdges, build);
  // One str a node beside the store's part; a failure here waits for that
  // part before the graph goes.
  std::vector<py::Owned> objs;
  objs.reserve(names.size());
  for (std::string_view token : table->tokens) {
    VKO_TRY(py::Owned obj, py::take(new_str_holding_utf8(token)));
    objs.push_back(std::move(obj));
  }
  // Distinct keys, each the key of its str: filed as one batch.
  out.node_key_map.emplace_all_reading_back(names, objs);
  store.finish();
  table.reset();  // the token views are done with; the content may go
  if (any_weight) VKO_CHECK(python_weights(out, weights, edge_count));
  return py::Class<PyGraph>::create(std::move(out));
}

py::PyResult read_edgelist_simple(py::Args& a) {
  VKO_TRY(auto args, text_args<2>(a));
  if (!args) return py::none();
  const std::optional<std::string> content = read_released((*args)[0]);
  if (!content) return py::none();
  return edgelist_graph(*content, (*args)[1]);
}

py::PyResult parse_edgelist_simple_text(py::Args& a) {
  VKO_TRY(auto args, text_args<2>(a));
  if (!args) return py::none();
  return edgelist_graph((*args)[0], (*args)[1]);
}

py::PyResult read_adjlist_simple(py::Args& a) {
  VKO_TRY(auto args, text_args<1>(a));
  if (!args) return py::none();
  const std::optional<std::string> content = read_released((*args)[0]);
  if (!content) return py::none();
  auto table = py::without_gil([&] { return fast::parse_adjlist(*content); });
  if (!table) return py::none();

  std::vector<std::string> names;
  VKO_TRY(PyGraph out, graph_with_str_nodes(table->tokens, names));
  std::vector<vko_classes::IndexPair> edges(table->edges.begin(), table->edges.end());
  table.reset();
  out.inner.extend_nodes_unrecorded(std::span<const std::string>(names));
  out.inner.extend_existing_index_pairs_unrecorded(std::move(edges));
  return py::Class<PyGraph>::create(std::move(out));
}

}  // namespace

py::Status register_fast_paths(PyObject* module) {
  return py::add_entries(module, {
      py::fn<&read_edgelist_simple>("read_edgelist_simple(path, mode)",
                                    "A new Graph from a plain edge-list file, or None when the file is not served."),
      py::fn<&parse_edgelist_simple_text>("parse_edgelist_simple_text(content, mode)",
                                          "A new Graph from plain edge-list text, or None when it is not served."),
      py::fn<&read_adjlist_simple>("read_adjlist_simple(path)",
                                   "A new Graph from a plain adjacency-list file, or None when it is not served."),
  });
}

}  // namespace _vko::readwrite
