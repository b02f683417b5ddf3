// Coordinate lists of adjacency matrices for the Python layer's sparse and
// dense exports: row positions, column positions and, for the weighted
// members, weights (and a flag for the element type), as Python lists.
// Each member serves the Graph and DiGraph classes it can reproduce exactly
// and returns None otherwise; all run with the lock held and change nothing
// (pending live edge edits are written to the store before weights are read).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "algorithms/rows/coo.hpp"
#include "python/algorithms/spectral/spectral.hpp"
#include "python/bridge/array_lists.hpp"
#include "python/bridge/graph_ref.hpp"

namespace _vko::algorithms::spectral {

namespace {

namespace ka = vko_algorithms;
using bridge::extract_graph;
using bridge::GraphRef;

// A parameter without a default that takes a str or None.
py::Result<std::optional<std::string_view>> str_or_none(py::Args& a, std::size_t i) {
  if (a[i].get() == Py_None) return std::optional<std::string_view>();
  VKO_TRY(std::string_view s, a.get<py::Str>(i));
  return std::optional<std::string_view>(s);
}

// The canonical keys of a node sequence, iterated once.
py::Result<std::vector<std::string>> sequence_keys(PyObject* seq) {
  VKO_TRY(py::Owned it, py::take(PyObject_GetIter(seq)));
  return bridge::collect_node_keys(it.get());
}

// Position of each node index of the own store in `keys` (the item's index
// in the sequence), -1 for a node not named; `last` keeps a repeated key's
// last position, else its first.
std::vector<std::int64_t> positions_by_index(const GraphRef& g, const std::vector<std::string>& keys, bool last) {
  const std::vector<std::string_view> views(keys.begin(), keys.end());
  std::vector<std::optional<std::size_t>> found(keys.size());
  g.node_indices(views, found);
  std::vector<std::int64_t> pos(g.node_count(), -1);
  for (std::size_t p = 0; p < keys.size(); ++p) {
    const auto i = found[p];
    if (i && (last || pos[*i] < 0)) pos[*i] = static_cast<std::int64_t>(p);
  }
  return pos;
}

// The same for the emitters, which read an empty list as the node index: a
// sequence naming every node once in node order gives none.
std::vector<std::int64_t> emitter_positions(const GraphRef& g, const std::vector<std::string>& keys, bool last) {
  const std::size_t n = g.node_count();
  std::size_t same = 0;
  if (keys.size() == n)
    while (same < n && keys[same] == g.own_key(same)) ++same;
  if (same == n) return {};
  return positions_by_index(g, keys, last);
}

bool simple_class(const GraphRef& g) { return g.graph_store() || g.digraph_store(); }

// The entries of the own store for `req`; none when a weight declines.
py::Result<std::optional<ka::CooArrays>> entries(GraphRef& g, const ka::CooRequest& req) {
  if (req.weights != ka::CooWeights::none && req.name) VKO_CHECK(g.edge_attrs_current());
  if (const auto* s = g.graph_store()) return ka::coo_entries(*s, req);
  return ka::coo_entries(*g.digraph_store(), req);
}

py::PyResult answer(GraphRef& g, const ka::CooRequest& req, bool with_flag) {
  VKO_TRY(auto out, entries(g, req));
  if (!out) return py::none();
  return bridge::coo_tuple(*out, req.weights != ka::CooWeights::none, with_flag);
}

// The index members: none when some edge shows `absent` to Python (its
// live dict holds it, else its stored attributes do).
py::PyResult index_answer(GraphRef& g, std::optional<std::string_view> absent, const ka::CooRequest& req) {
  if (!simple_class(g)) return py::none();
  if (absent) {
    VKO_TRY(bool held, bridge::edge_shows_attr(g, *absent));
    if (held) return py::none();
  }
  return answer(g, req, false);
}

}  // namespace

py::PyResult adjacency_default_order_index_arrays(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto absent, a.opt<py::Str>(1));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  return index_answer(g, absent, {.order = ka::CooOrder::rows});
}

py::PyResult adjacency_index_arrays(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto nodelist, a.get<py::Object>(1));
  VKO_TRY(auto absent, a.opt<py::Str>(2));
  VKO_TRY(auto keys, sequence_keys(nodelist.get()));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  const auto pos = emitter_positions(g, keys, false);
  return index_answer(g, absent, {.order = ka::CooOrder::reference, .positions = pos});
}

py::PyResult adjacency_default_order_arrays(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto name, str_or_none(a, 1));
  VKO_TRY(double dflt, a.get_or<py::Float>(2, 1.0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (!simple_class(g)) return py::none();
  // A DiGraph's weighted entries come in edge-map order.
  const auto order = g.graph_store() ? ka::CooOrder::rows : ka::CooOrder::storage;
  return answer(g, {.order = order, .weights = ka::CooWeights::numeric, .name = name, .default_weight = dflt}, false);
}

py::PyResult adjacency_arrays(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto nodelist, a.get<py::Object>(1));
  VKO_TRY(auto name, str_or_none(a, 2));
  VKO_TRY(double dflt, a.get_or<py::Float>(3, 1.0));
  VKO_TRY(auto keys, sequence_keys(nodelist.get()));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (!simple_class(g)) return py::none();
  const auto pos = emitter_positions(g, keys, false);
  return answer(g,
                {.order = ka::CooOrder::reference,
                 .weights = ka::CooWeights::numeric,
                 .name = name,
                 .default_weight = dflt,
                 .positions = pos},
                false);
}

py::PyResult adjacency_default_order_typed_arrays(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(std::string_view name, a.get<py::Str>(1));
  VKO_TRY(double dflt, a.get_or<py::Float>(2, 1.0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (!simple_class(g)) return py::none();
  return answer(
      g, {.order = ka::CooOrder::storage, .weights = ka::CooWeights::typed, .name = name, .default_weight = dflt},
      true);
}

py::PyResult adjacency_nodelist_typed_arrays(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto nodelist, a.get<py::Object>(1));
  VKO_TRY(std::string_view name, a.get<py::Str>(2));
  VKO_TRY(double dflt, a.get_or<py::Float>(3, 1.0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(auto keys, sequence_keys(nodelist.get()));
  if (!simple_class(g)) return py::none();
  const auto pos = emitter_positions(g, keys, true);
  return answer(g,
                {.order = ka::CooOrder::storage,
                 .weights = ka::CooWeights::typed,
                 .name = name,
                 .default_weight = dflt,
                 .positions = pos},
                true);
}

py::PyResult biadjacency_coo(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto row_order, a.get<py::Object>(1));
  VKO_TRY(auto column_order, a.get<py::Object>(2));
  VKO_TRY(auto weight, a.opt<py::Str>(3));
  VKO_TRY(auto row_keys, sequence_keys(row_order.get()));
  VKO_TRY(auto col_keys, sequence_keys(column_order.get()));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  const vko_classes::Graph* store = g.graph_store();
  if (!store) return py::none();
  if (weight) VKO_CHECK(g.edge_attrs_current());
  const auto rows = positions_by_index(g, row_keys, false);
  const auto cols = positions_by_index(g, col_keys, false);
  auto out = ka::biadjacency_entries(*store, rows, cols, weight);
  if (!out) return py::none();
  return bridge::coo_tuple(*out, true, true);
}

}  // namespace _vko::algorithms::spectral
