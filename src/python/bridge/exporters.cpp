// Exporters and attribute extractors: a graph's structure or one attribute
// handed to the Python layer in one call.
#include <span>
#include <tuple>

#include "algorithms/rows/exporters.hpp"
#include "python/bridge/module_functions.hpp"
#include "python/bridge/graph_ref.hpp"
#include "python/lib/conversions.hpp"

namespace _vko::bridge {

namespace {

namespace va = vko_algorithms;
using vko_classes::NodeIndex;

// The length is passed explicitly, so the view needs no terminating zero. Bytes that are not valid
// UTF-8 make the call fail with a Python error.
py::PyResult text(std::string_view s) {
  return py::take(PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size())));
}

}  // namespace

// (node, [(neighbour, attribute dict), ...]) per node, out-rows for a
// directed graph; the edge's live dict when it has one.
py::PyResult vko_to_pz_adjacency(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  // A pair has room for one attribute dict, which parallel edges would not fit. None tells the
  // caller so, while an empty graph gives an empty list.
  if (g.is_multigraph()) return py::none();
  VKO_TRY(NodeObjects objs, g.node_objects());
  const std::size_t n = g.node_count();
  // The slots start out null and PyList_SetItem takes over the reference it is given, hence the
  // release() calls. An early return drops the partly filled list, which Python allows.
  VKO_TRY(py::Owned out, py::take(PyList_New(static_cast<Py_ssize_t>(n))));
  for (std::size_t i = 0; i < n; ++i) {
    // With multigraphs ruled out, a null graph_store() is taken to mean that the directed store is
    // present; the choices below rely on it too. Rows hold node positions, which also index
    // `objs`.
    const std::span<const vko_classes::NodeIndex> row =
        g.graph_store() ? std::span<const vko_classes::NodeIndex>(g.graph_store()->adjacency()[i])
                        : g.digraph_store()->succ_rows()[i];
    const std::string_view u = g.graph_store() ? g.graph_store()->node_name(i) : g.digraph_store()->node_key(i);
    VKO_TRY(py::Owned items, py::take(PyList_New(static_cast<Py_ssize_t>(row.size()))));
    for (std::size_t k = 0; k < row.size(); ++k) {
      const std::string_view v = g.graph_store() ? g.graph_store()->node_name(row[k]) : g.digraph_store()->node_key(row[k]);
      VKO_TRY(py::Owned d, g.graph_store() ? g.edge_attrs_for_undirected(u, v) : g.edge_attrs_for_directed(u, v));
      // PyTuple_Pack adds its own references, so `d` and `objs` keep theirs and nothing is
      // released here.
      VKO_TRY(py::Owned pair, py::take(PyTuple_Pack(2, objs.at(row[k]), d.get())));
      PyList_SetItem(items.get(), static_cast<Py_ssize_t>(k), pair.release());
    }
    VKO_TRY(py::Owned entry, py::take(PyTuple_Pack(2, objs.at(i), items.get())));
    PyList_SetItem(out.get(), static_cast<Py_ssize_t>(i), entry.release());
  }
  return out;
}

py::PyResult to_dict_of_lists_accel(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(UndirectedRows rows, g.undirected());
  // The kernel works on rows and positions alone inside released(); Python objects are made only
  // after it returns. The other exporters that use released() keep this order.
  auto lists = released([&] { return va::to_dict_of_lists(*rows); });
  VKO_TRY(NodeObjects objs, g.node_objects());
  VKO_TRY(py::Owned out, py::take(PyDict_New()));
  for (std::size_t i = 0; i < lists.size(); ++i) {
    VKO_TRY(py::Owned list, index_list(objs, lists[i]));
    // PyDict_SetItem adds its own references, unlike PyList_SetItem, so a release() here would
    // leak the list. It hashes the node object, which can raise, so the result is checked.
    VKO_CHECK(py::check(PyDict_SetItem(out.get(), objs.at(i), list.get())));
  }
  return out;
}

py::PyResult generate_edgelist_accel(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  // Without a second argument the delimiter is a single space.
  VKO_TRY(std::string_view delimiter, a.get_or<py::Str>(1, " "));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(UndirectedRows rows, g.undirected());
  auto lines = released([&] { return va::generate_edgelist(*rows, delimiter); });
  VKO_TRY(py::Owned out, py::take(PyList_New(static_cast<Py_ssize_t>(lines.size()))));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    VKO_TRY(py::Owned s, text(lines[i]));
    PyList_SetItem(out.get(), static_cast<Py_ssize_t>(i), s.release());
  }
  return out;
}

py::PyResult graph_info_accel(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  // The text needs just two counts and the direction, so neither rows nor node objects are asked
  // for here.
  VKO_TRY(auto counts, g.simple_counts());
  return text(va::graph_info(counts.first, counts.second, g.is_directed()));
}

py::PyResult get_edge_attributes_accel(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(std::string_view name, a.get<py::Str>(1));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(UndirectedRows rows, g.undirected());
  // Values come back as text and are handed over as str, whatever type they had in the store;
  // get_edge_attributes_native below converts them to Python values instead.
  auto values = released([&] { return va::get_edge_attributes(*rows, name); });
  VKO_TRY(NodeObjects objs, g.node_objects());
  VKO_TRY(py::Owned out, py::take(PyDict_New()));
  for (const auto& [u, v, value] : values) {
    VKO_TRY(py::Owned key, py::take(PyTuple_Pack(2, objs.at(u), objs.at(v))));
    VKO_TRY(py::Owned s, text(value));
    VKO_CHECK(py::check(PyDict_SetItem(out.get(), key.get(), s.get())));
  }
  return out;
}

py::PyResult get_node_attributes_accel(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(std::string_view name, a.get<py::Str>(1));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(UndirectedRows rows, g.undirected());
  // As for edges, the values come out as str. Here the key is the node's display object alone,
  // found by its position.
  auto values = released([&] { return va::get_node_attributes(*rows, name); });
  VKO_TRY(NodeObjects objs, g.node_objects());
  VKO_TRY(py::Owned out, py::take(PyDict_New()));
  for (const auto& [u, value] : values) {
    VKO_TRY(py::Owned s, text(value));
    VKO_CHECK(py::check(PyDict_SetItem(out.get(), objs.at(u), s.get())));
  }
  return out;
}

py::PyResult get_edge_attributes_native(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(std::string_view name, a.get<py::Str>(1));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  const vko_classes::Graph* s = g.graph_store();
  // None means that no answer is given, unlike an empty dict, which means that no edge has the
  // attribute. It is returned when there is no undirected store, or when the edge dicts are marked
  // as changed and the store may be behind them.
  if (!s || g.edges_dirty()) return py::none();
  VKO_TRY(NodeObjects objs, g.node_objects());
  VKO_TRY(py::Owned out, py::take(PyDict_New()));
  vko_runtime::RoveVazir scratch;
  const auto& adj = s->adjacency();
  for (std::size_t u = 0; u < adj.size(); ++u) {
    for (NodeIndex v : adj[u]) {
      // An undirected edge stands in the rows of both its ends. The edge between positions 0 and 2
      // is kept at u = 0 and skipped at u = 2, so the key has the lower position first. A
      // self-loop has v equal to u and is kept at its one node.
      if (v < u) continue;
      // The result may point into `scratch`, which the next lookup reuses, so it must be converted
      // before the loop goes on.
      const vko_runtime::RoveVazir* stored = s->edge_attr_between(static_cast<NodeIndex>(u), v, name, scratch);
      if (!stored) continue;
      // One string or map value gives up the whole call: if the third edge holds a string, the two
      // entries already made are dropped and None is returned.
      if (stored->is_string() || stored->is_map()) return py::none();
      VKO_TRY(py::Owned value, cgse_value_to_py(*stored));
      VKO_TRY(py::Owned key, py::take(PyTuple_Pack(2, objs.at(u), objs.at(v))));
      VKO_CHECK(py::check(PyDict_SetItem(out.get(), key.get(), value.get())));
    }
  }
  return out;
}

}  // namespace _vko::bridge
