// Graph products that carry the factors' edge attributes. They take the
// structure-only products' passes (the walkers of the core product code) and
// add the attribute step: the Cartesian, lexicographic and corona products
// copy one factor edge's map into the result's store; the strong and tensor
// products, whose edge-by-edge edges pair a G value with an H value (a tuple,
// which the store cannot hold), put one new dict per product edge into the
// result's edge mirror. None where a call is not served; the Python layer
// then builds the product itself. The lock is held throughout.
#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "algorithms/operators/products.hpp"
#include "python/algorithms/operators/operators.hpp"
#include "python/algorithms/operators/direct_build.hpp"
#include "python/algorithms/operators/products.hpp"
#include "python/bridge/graph_ref.hpp"
#include "python/digraph/py_digraph.hpp"
#include "python/graph/graph_query_common.hpp"
#include "python/graph/py_graph.hpp"
#include "python/lib/conversions.hpp"

namespace _vko::algorithms::operators {

namespace {

namespace vo = vko_algorithms::operators;
using bridge::extract_graph;
using bridge::GraphRef;
using operators::NodeDisplays;
using vko_classes::IndexPair;
using vko_classes::digraph::DiGraph;
using vko_runtime::AttrMap;
using vko_runtime::AttrMapRef;

py::PyResult none() { return py::Owned::borrow(Py_None); }

// The attribute map a factor store holds for the edge (i, j) of its edge
// list, by node index; null when the store holds no such edge.
AttrMapRef factor_edge_attrs(const vko_classes::Graph& s, IndexPair e) {
  return s.edge_attrs_between(e.first, e.second);
}
AttrMapRef factor_edge_attrs(const DiGraph& s, IndexPair e) {
  const auto& map = s.edge_map();
  const auto it = map.find(e);
  if (it == map.end()) return AttrMapRef();
  return AttrMapRef(&s.edge_attrs_at(static_cast<std::size_t>(it - map.begin())));
}

// The map of every edge of a factor edge list, in list order.
template <class Store>
std::vector<AttrMapRef> factor_maps(const Store& s, std::span<const IndexPair> edges) {
  std::vector<AttrMapRef> out;
  out.reserve(edges.size());
  for (IndexPair e : edges) out.push_back(factor_edge_attrs(s, e));
  return out;
}

// Both factors of one class and both readable from their stores (g first).
template <class Py>
bool readable_pair(const GraphRef& g, const GraphRef& h) {
  if constexpr (std::is_same_v<Py, PyGraph>) {
    return product_factor_store_readable_undirected(py::value_of<PyGraph>(g.object())) &&
           product_factor_store_readable_undirected(py::value_of<PyGraph>(h.object()));
  } else {
    return product_factor_store_readable_directed(py::value_of<digraph::PyDiGraph>(g.object())) &&
           product_factor_store_readable_directed(py::value_of<digraph::PyDiGraph>(h.object()));
  }
}

// The one attribute name of all the factors' edges: empty optional inside
// when none carries one; nullopt when two or more names occur.
std::optional<std::optional<std::string_view>> one_name(std::span<const AttrMapRef> g_maps,
                                                        std::span<const AttrMapRef> h_maps) {
  std::optional<std::string_view> name;
  for (auto maps : {g_maps, h_maps}) {
    for (const AttrMapRef& m : maps) {
      if (!m) continue;
      for (const auto& entry : *m) {
        if (!name) {
          name = std::string_view(entry.first);
        } else if (*name != entry.first) {
          return std::nullopt;
        }
      }
    }
  }
  return name;
}

// The maps of a factor's edges (`maps`, in edge list order) as compact cells
// under `name` in `out`, by position in the list; false when some map is not
// {name: bool, int or float}.
bool stage_factor_cells(std::span<const AttrMapRef> maps, std::string_view name, vko_classes::EdgeAttrColumn& out) {
  out.reserve_value(maps.size(), name);
  for (std::size_t i = 0; i < maps.size(); ++i) {
    const AttrMapRef& m = maps[i];
    if (!m || m->empty()) continue;
    const auto& [key, value] = *m->begin();
    if (m->size() != 1 || std::string_view(key) != name || !out.keeps_compact(name, value)) return false;
    out.assign_value(i, value);
  }
  return true;
}

// The product graph from the node list `nodes` (positions of the walk) and
// the edges `walk` lists, each with a copy of the map of the factor edge it
// names; a pair listed again merges its map into the edge's.
template <class Py, class Store, class Walk>
py::PyResult store_attributed(const Store& gs, const Store& hs, NodeDisplays nodes, std::span<const IndexPair> eg,
                              std::span<const IndexPair> eh, std::size_t expected, Walk&& walk) {
  const auto g_maps = factor_maps(gs, eg);
  const auto h_maps = factor_maps(hs, eh);
  const auto map_of = [&](std::size_t ge, std::size_t he) {
    const AttrMapRef* m = ge != vo::kNoFactorEdge ? &g_maps[ge] : he != vo::kNoFactorEdge ? &h_maps[he] : nullptr;
    return m && *m ? AttrMap(**m) : AttrMap();
  };
  Store r = Store::with_runtime_policy(gs.runtime_policy());
  std::vector<std::string_view> keys;
  keys.reserve(nodes.size());
  for (const auto& n : nodes) keys.push_back(n.first);
  r.extend_nodes_unrecorded(std::span<const std::string_view>(keys));
  // A batch that cannot list a pair twice (no factor self-loop, every
  // product node its own key) goes in by node index: with nothing to merge
  // it stores, counts and records what the batch by name would.
  const auto loop = [](IndexPair e) { return e.first == e.second; };
  const bool distinct = r.node_count() == nodes.size() && std::ranges::none_of(eg, loop) &&
                        std::ranges::none_of(eh, loop);
  if constexpr (std::is_same_v<Store, vko_classes::Graph>) {
    // Factors whose maps are all empty or one bool, int or float under one
    // name: the product's edges take their factor edge's cell, no map made
    // per edge.
    const auto name = one_name(g_maps, h_maps);
    vko_classes::EdgeAttrColumn g_cells, h_cells;
    if (distinct && name && (!*name || (stage_factor_cells(g_maps, **name, g_cells) &&
                                        stage_factor_cells(h_maps, **name, h_cells)))) {
      std::vector<IndexPair> edges;
      vko_classes::EdgeAttrColumn staged;
      edges.reserve(expected);
      if (*name) staged.reserve_value(expected, **name);
      walk([&](IndexPair p, std::size_t ge, std::size_t he) {
        if (ge != vo::kNoFactorEdge) {
          if (!g_cells.empty_at(ge)) staged.assign_copy(edges.size(), g_cells, ge);
        } else if (he != vo::kNoFactorEdge && !h_cells.empty_at(he)) {
          staged.assign_copy(edges.size(), h_cells, he);
        }
        edges.push_back(p);
      });
      r.extend_existing_index_pairs_with_attrs_unrecorded(edges, staged);
      return operators::direct_build<Py>(std::move(r), gs.runtime_policy(), std::move(nodes), false);
    }
    if (distinct) {
      std::vector<vko_classes::IndexEdgeAttrs> edges;
      edges.reserve(expected);
      walk([&](IndexPair p, std::size_t ge, std::size_t he) {
        edges.push_back({p.first, p.second, map_of(ge, he)});
      });
      r.extend_existing_index_edges_with_attrs_unrecorded(std::move(edges));
      return operators::direct_build<Py>(std::move(r), gs.runtime_policy(), std::move(nodes), false);
    }
  }
  std::vector<vko_classes::NamedEdgeAttrs<std::string_view>> edges;
  edges.reserve(expected);
  walk([&](IndexPair p, std::size_t ge, std::size_t he) {
    edges.push_back({nodes[p.first].first, nodes[p.second].first, map_of(ge, he)});
  });
  r.extend_edges_with_attrs_unrecorded(std::move(edges));
  return operators::direct_build<Py>(std::move(r), gs.runtime_policy(), std::move(nodes), false);
}

template <class Py, class Store>
py::PyResult store_product(const GraphRef& g, const GraphRef& h, const Store& gs, const Store& hs,
                           vo::ProductKind kind) {
  if (!readable_pair<Py>(g, h)) return none();
  VKO_TRY(NodeDisplays nodes, product_node_table(g, h, gs, hs));
  const auto eg = vo::factor_edges(gs);
  const auto eh = vo::factor_edges(hs);
  const std::size_t ng = gs.node_count();
  const std::size_t nh = hs.node_count();
  const std::size_t expected = kind == vo::ProductKind::lexicographic ? eg.size() * nh * nh + eh.size() * ng
                                                                      : eg.size() * nh + eh.size() * ng;
  return store_attributed<Py>(gs, hs, std::move(nodes), eg, eh, expected, [&](auto&& f) {
    vo::walk_attributed_product(kind, ng, nh, eg, eh, std::is_same_v<Store, DiGraph>, f);
  });
}

template <vo::ProductKind kind>
py::PyResult store_product_fast(py::Args& a) {
  VKO_TRY(auto g_obj, a.get<py::Object>(0));
  VKO_TRY(auto h_obj, a.get<py::Object>(1));
  VKO_TRY(GraphRef g, extract_graph(g_obj.get()));
  VKO_TRY(GraphRef h, extract_graph(h_obj.get()));
  if (g.kind() != h.kind()) return none();
  if (g.kind() == GraphClassKind::Graph) {
    return store_product<PyGraph>(g, h, *g.graph_store(), *h.graph_store(), kind);
  }
  if (g.kind() == GraphClassKind::DiGraph) {
    return store_product<digraph::PyDiGraph>(g, h, *g.digraph_store(), *h.digraph_store(), kind);
  }
  return none();
}

}  // namespace

py::PyResult corona_product_edge_attrs_fast(py::Args& a) {
  VKO_TRY(auto g_obj, a.get<py::Object>(0));
  VKO_TRY(auto h_obj, a.get<py::Object>(1));
  VKO_TRY(GraphRef g, extract_graph(g_obj.get()));
  VKO_TRY(GraphRef h, extract_graph(h_obj.get()));
  if (g.kind() != GraphClassKind::Graph || h.kind() != GraphClassKind::Graph) return none();
  if (!py::value_of<PyGraph>(h.object()).edge_py_attrs.empty()) return none();
  const vko_classes::Graph& gs = *g.graph_store();
  const vko_classes::Graph& hs = *h.graph_store();
  VKO_TRY(NodeDisplays table, product_node_table(g, h, gs, hs));
  // G's nodes first, shown by G's own objects; a G key that is also a tuple
  // key keeps the tuple (the later entry wins in direct_build).
  const std::size_t ng = gs.node_count();
  const std::size_t nh = hs.node_count();
  NodeDisplays nodes;
  nodes.reserve(ng + table.size());
  for (std::size_t i = 0; i < ng; ++i) {
    VKO_TRY(py::Owned o, g.py_node_key(gs.node_name(i)));
    nodes.emplace_back(std::string(gs.node_name(i)), std::move(o));
  }
  for (auto& t : table) nodes.push_back(std::move(t));
  const auto eg = vo::factor_edges(gs);
  const auto eh = vo::factor_edges(hs);
  return store_attributed<PyGraph>(gs, hs, std::move(nodes), eg, eh, eg.size() + ng * (eh.size() + nh),
                                   [&](auto&& f) { vo::walk_corona(ng, nh, eg, eh, f); });
}

namespace {

// ---- strong and tensor: one dict per product edge in the mirror ------------

// The value the map holds under `name` as a new Python object; None when
// `m` is absent or holds no such value.
py::PyResult value_or_none(const AttrMapRef* m, std::string_view name) {
  if (m && *m) {
    const auto it = (*m)->find(name);
    if (it != (*m)->end()) return cgse_value_to_py(it->second);
  }
  return py::Owned::borrow(Py_None);
}

bool holds(const AttrMapRef* m, std::string_view name) { return m && *m && (*m)->contains(name); }

template <class Py, vo::ProductKind kind>
py::PyResult mirror_product(const GraphRef& g, const GraphRef& h, PyObject* g_obj, PyObject* h_obj) {
  using Store = std::remove_cvref_t<decltype(std::declval<Py&>().inner)>;
  constexpr bool directed = std::is_same_v<Py, digraph::PyDiGraph>;
  if (!readable_pair<Py>(g, h)) return none();
  const Store& gs = py::value_of<Py>(g.object()).inner;
  const Store& hs = py::value_of<Py>(h.object()).inner;
  const auto eg = vo::factor_edges(gs);
  const auto eh = vo::factor_edges(hs);
  const auto g_maps = factor_maps(gs, eg);
  const auto h_maps = factor_maps(hs, eh);
  const auto name = one_name(g_maps, h_maps);
  if (!name) return none();
  VKO_TRY(py::Owned product, graph_product_fast(g_obj, h_obj, kind));
  if (product.get() == Py_None) return product;
  VKO_TRY(NodeDisplays table, product_node_table(g, h, gs, hs));
  if (!py::Class<Py>::check(product.get())) {
    constexpr const char* what = kind == vo::ProductKind::strong ? "strong" : "tensor";
    const std::string text = std::string(what) + (directed ? " structure is not a DiGraph" : " structure is not a Graph");
    PyErr_SetString(PyExc_TypeError, text.c_str());
    return py::Error::raised();
  }
  VKO_TRY(py::RefMut<Py> out, py::RefMut<Py>::take(product.get()));
  py::Owned key;
  if (*name) {
    VKO_TRY(key, py::take(PyUnicode_FromStringAndSize((*name)->data(), static_cast<Py_ssize_t>((*name)->size()))));
  }
  // The dict of one listing: the single dict of the one factor edge named,
  // or the paired dict of a G edge and an H edge.
  const auto dict_of = [&](std::size_t ge, std::size_t he) -> py::PyResult {
    VKO_TRY(py::Owned d, py::take(PyDict_New()));
    if (!*name) return d;
    const std::string_view k = **name;
    const AttrMapRef* gm = ge != vo::kNoFactorEdge ? &g_maps[ge] : nullptr;
    const AttrMapRef* hm = he != vo::kNoFactorEdge ? &h_maps[he] : nullptr;
    py::Owned value;
    if (gm && hm) {
      if (!holds(gm, k) && !holds(hm, k)) return d;
      VKO_TRY(py::Owned gv, value_or_none(gm, k));
      VKO_TRY(py::Owned hv, value_or_none(hm, k));
      VKO_TRY(value, py::take(PyTuple_Pack(2, gv.get(), hv.get())));
    } else {
      const AttrMapRef* m = gm ? gm : hm;
      if (!holds(m, k)) return d;
      VKO_TRY(value, value_or_none(m, k));
    }
    if (PyDict_SetItem(d.get(), key.get(), value.get()) < 0) return py::Error::raised();
    return d;
  };
  CollectorPause pause;  // one dict per product edge
  out->edge_py_attrs.reserve(out->edge_py_attrs.size() + out->inner.edge_count());
  std::optional<py::Error> failed;
  vo::walk_attributed_product(kind, gs.node_count(), hs.node_count(), eg, eh, directed,
                              [&](IndexPair p, std::size_t ge, std::size_t he) {
                                if (failed) return;
                                auto d = dict_of(ge, he);
                                if (!d) {
                                  failed = std::move(d.error());
                                  return;
                                }
                                out->edge_py_attrs.insert_or_assign(
                                    Py::edge_key(table[p.first].first, table[p.second].first), std::move(*d));
                              });
  if (failed) return std::move(*failed);
  out->mark_edges_dirty();
  return product;
}

template <vo::ProductKind kind>
py::PyResult mirror_product_fast(py::Args& a) {
  VKO_TRY(auto g_obj, a.get<py::Object>(0));
  VKO_TRY(auto h_obj, a.get<py::Object>(1));
  VKO_TRY(GraphRef g, extract_graph(g_obj.get()));
  VKO_TRY(GraphRef h, extract_graph(h_obj.get()));
  if (g.kind() != h.kind()) return none();
  if (g.kind() == GraphClassKind::Graph) return mirror_product<PyGraph, kind>(g, h, g_obj.get(), h_obj.get());
  if (g.kind() == GraphClassKind::DiGraph) {
    return mirror_product<digraph::PyDiGraph, kind>(g, h, g_obj.get(), h_obj.get());
  }
  return none();
}

}  // namespace

// The template instances the module table names.
py::PyResult cartesian_product_edge_attrs_fast(py::Args& a) { return store_product_fast<vo::ProductKind::cartesian>(a); }
py::PyResult lexicographic_product_edge_attrs_fast(py::Args& a) { return store_product_fast<vo::ProductKind::lexicographic>(a); }
py::PyResult strong_product_edge_attrs_fast(py::Args& a) { return mirror_product_fast<vo::ProductKind::strong>(a); }
py::PyResult tensor_product_edge_attrs_fast(py::Args& a) { return mirror_product_fast<vo::ProductKind::tensor>(a); }

}  // namespace _vko::algorithms::operators
