// Graph products: the text-named tensor and Cartesian products, the product
// node table of 2-tuple nodes, and the fast paths that build a product with
// tuple nodes straight into a new graph object (None where they do not serve
// the arguments; the Python layer then builds the product itself).
//
// The fast paths make the node table under the lock (tuples, their keys);
// the passes over node indices and the result store then run without it.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "algorithms/operators/products.hpp"
#include "python/algorithms/operators/operators.hpp"
#include "python/algorithms/operators/direct_build.hpp"
#include "python/algorithms/operators/products.hpp"
#include "python/bridge/graph_ref.hpp"
#include "python/bridge/results.hpp"
#include "python/classes/store_thread.hpp"
#include "python/digraph/py_digraph.hpp"
#include "python/graph/py_graph.hpp"
#include "python/lib/node_key.hpp"
#include "python/multidigraph/py_multidigraph.hpp"
#include "python/multigraph/py_multigraph.hpp"

namespace _vko::algorithms::operators {

namespace vo = vko_algorithms::operators;
using bridge::extract_graph;
using bridge::GraphRef;
using bridge::released;
using operators::NodeDisplays;
using vko_classes::IndexPair;

namespace {

// The text an item contributes to its tuple's key when the key needs no
// repr: the decimal of an exact int in the signed 64-bit range, or 0 / 1 of a
// bool (a tuple key writes bools as ints); none for any other object.
struct ItemDecimal {
  char text[24];
  std::uint8_t size = 0;
  bool some = false;
  // The item is an exact int (no bool), so the tuple reads its key back.
  bool reads_back = false;
};

ItemDecimal item_decimal(PyObject* o) noexcept {
  ItemDecimal d;
  const std::optional<std::int64_t> v = int_item_value(o, true);
  if (!v) return d;
  d.size = static_cast<std::uint8_t>(std::to_chars(d.text, d.text + sizeof d.text, *v).ptr - d.text);
  d.some = true;
  d.reads_back = !Py_IS_TYPE(o, &PyBool_Type);
  return d;
}

// A tuple of exact strs and ints is in no reference cycle: the collector
// would drop it on its first visit, after walking it once.
bool atomic_item(PyObject* o) noexcept { return Py_IS_TYPE(o, &PyLong_Type) || Py_IS_TYPE(o, &PyUnicode_Type); }

// The node objects of a factor in node order, each with its decimal.
struct FactorItems {
  std::vector<py::Owned> objs;
  std::vector<ItemDecimal> decimals;
};

py::Result<FactorItems> factor_items(const GraphRef& g, std::span<const std::string_view> keys) {
  FactorItems out;
  out.objs.reserve(keys.size());
  out.decimals.reserve(keys.size());
  for (auto k : keys) {
    VKO_TRY(py::Owned o, g.py_node_key(k));
    out.decimals.push_back(item_decimal(o.get()));
    out.objs.push_back(std::move(o));
  }
  return out;
}

// The key "(a, b)" of a pair of items with decimals: the text the tuple's
// key writer gives, spelled here from the decimals each factor item got once
// (the keys are wanted before the tuples exist, and go to the store while
// the tuples are made).
std::string pair_key(const ItemDecimal& a, const ItemDecimal& b) {
  std::string key;
  key.reserve(4u + a.size + b.size);
  key += '(';
  key.append(a.text, a.size);
  key += ", ";
  key.append(b.text, b.size);
  key += ')';
  return key;
}

// The new tuple (a, b), out of the collector's watch when it can be.
py::PyResult pair_tuple(PyObject* a, PyObject* b) {
  VKO_TRY(py::Owned t, py::take(PyTuple_Pack(2, a, b)));
  if (atomic_item(a) && atomic_item(b)) PyObject_GC_UnTrack(t.get());
  return t;
}

// Appends the pair (a, b) to `out`: a pair of two items with decimals has
// the key "(a, b)" of their decimals (no tuple is asked for it); any other
// pair the key of its tuple.
py::Status add_pair(ProductTable& out, PyObject* a, const ItemDecimal& da, PyObject* b, const ItemDecimal& db) {
  VKO_TRY(py::Owned t, pair_tuple(a, b));
  if (da.some && db.some) {
    out.reads_back = out.reads_back && da.reads_back && db.reads_back;
    out.nodes.emplace_back(pair_key(da, db), std::move(t));
    return py::success;
  }
  std::optional<std::string> key = node_key_to_string(t.get());
  if (!key) return py::Error::raised();
  out.reads_back = false;
  out.nodes.emplace_back(std::move(*key), std::move(t));
  return py::success;
}

// The table of two factors' items, G's outer.
py::Result<ProductTable> tuple_table(const FactorItems& g, const FactorItems& h) {
  ProductTable out;
  out.reads_back = true;
  out.nodes.reserve(g.objs.size() * h.objs.size());
  for (std::size_t i = 0; i < g.objs.size(); ++i) {
    for (std::size_t j = 0; j < h.objs.size(); ++j)
      VKO_CHECK(add_pair(out, g.objs[i].get(), g.decimals[i], h.objs[j].get(), h.decimals[j]));
  }
  return out;
}

// Whether every item has a decimal and no two share one: then every pair
// has a key of its own, known without its tuple.
bool distinct_decimals(const FactorItems& f) {
  std::vector<std::string_view> texts;
  texts.reserve(f.decimals.size());
  for (const ItemDecimal& d : f.decimals) {
    if (!d.some) return false;
    texts.emplace_back(d.text, d.size);
  }
  std::sort(texts.begin(), texts.end());
  return std::adjacent_find(texts.begin(), texts.end()) == texts.end();
}

}  // namespace

py::Result<ProductTable> product_table(const GraphRef& g, const GraphRef& h, std::span<const std::string_view> g_keys,
                                       std::span<const std::string_view> h_keys) {
  VKO_TRY(FactorItems gi, factor_items(g, g_keys));
  VKO_TRY(FactorItems hi, factor_items(h, h_keys));
  return tuple_table(gi, hi);
}

py::Result<ProductTable> index_pair_table(const bridge::NodeObjects& objs, std::size_t count,
                                          std::span<const IndexPair> pairs) {
  std::vector<ItemDecimal> decimals;
  decimals.reserve(count);
  for (std::size_t i = 0; i < count; ++i) decimals.push_back(item_decimal(objs.at(i)));
  ProductTable out;
  out.reads_back = true;
  out.nodes.reserve(pairs.size());
  for (auto [u, v] : pairs) VKO_CHECK(add_pair(out, objs.at(u), decimals[u], objs.at(v), decimals[v]));
  return out;
}

py::Result<NodeDisplays> product_node_tuples(const GraphRef& g, const GraphRef& h,
                                             std::span<const std::string_view> g_keys,
                                             std::span<const std::string_view> h_keys) {
  VKO_TRY(ProductTable t, product_table(g, h, g_keys, h_keys));
  return std::move(t.nodes);
}

namespace {

template <class Store>
std::vector<std::string_view> node_keys(const Store& s) {
  std::vector<std::string_view> out;
  out.reserve(s.node_count());
  for (std::size_t i = 0; i < s.node_count(); ++i) {
    if constexpr (std::is_same_v<Store, vko_classes::Graph>) {
      out.push_back(s.node_name(i));
    } else {
      out.push_back(s.node_key(i));
    }
  }
  return out;
}

// A new store on `policy` holding the nodes of `nodes` in order, its edges
// `pairs` (positions in `nodes`, aimed at the store's nodes) waiting; run
// without the lock. `distinct_arcs`: a directed store's pairs come once each
// (while every position is a node of its own).
template <class Store>
vo::StagedResult<Store> staged_store(const vko_runtime::RuntimePolicy& policy, const NodeDisplays& nodes,
                                     std::vector<IndexPair> pairs, bool distinct_arcs = false) {
  vo::StagedResult<Store> r(Store::with_runtime_policy(policy));
  std::vector<std::string_view> keys;
  keys.reserve(nodes.size());
  for (const auto& n : nodes) keys.push_back(n.first);
  r.store.extend_nodes_unrecorded(std::span<const std::string_view>(keys));
  r.distinct = distinct_arcs && r.store.node_count() == nodes.size();
  operators::aim_at_nodes(r.store, nodes, pairs);
  r.pairs = std::move(pairs);
  return r;
}

}  // namespace

py::Result<NodeDisplays> product_node_table(const GraphRef& g, const GraphRef& h, const vko_classes::Graph& gs,
                                            const vko_classes::Graph& hs) {
  return product_node_tuples(g, h, node_keys(gs), node_keys(hs));
}

py::Result<NodeDisplays> product_node_table(const GraphRef& g, const GraphRef& h,
                                            const vko_classes::digraph::DiGraph& gs,
                                            const vko_classes::digraph::DiGraph& hs) {
  return product_node_tuples(g, h, node_keys(gs), node_keys(hs));
}

namespace {

// From this many product nodes on, a product whose keys are known before
// its tuples has its store made on a second thread (below, starting the
// thread costs more than the overlap gains).
constexpr std::size_t kThreadedNodes = 1024;

// The tuple-node product of two stores: the node table, then `pairs(g, h)`
// and the result store without the lock.
template <class Py, class Store, class Pairs>
py::PyResult tuple_product(const GraphRef& g, const GraphRef& h, const Store& gs, const Store& hs, Pairs&& pairs,
                           bool distinct_arcs = false) {
  VKO_TRY(FactorItems gi, factor_items(g, node_keys(gs)));
  VKO_TRY(FactorItems hi, factor_items(h, node_keys(hs)));
  if (!distinct_decimals(gi) || !distinct_decimals(hi)) {
    VKO_TRY(ProductTable table, tuple_table(gi, hi));
    NodeDisplays& nodes = table.nodes;
    auto r = released([&] { return staged_store<Store>(gs.runtime_policy(), nodes, pairs(gs, hs), distinct_arcs); });
    return operators::direct_build_staged<Py>(std::move(r), gs.runtime_policy(), std::move(nodes), table.reads_back);
  }
  // Every key is "(a, b)" of the items' decimals, each of its own: the
  // store takes the keys, then the edges of the passes, on a second thread
  // while this one makes the tuples and the display map (which read the
  // keys alone).
  const std::size_t ng = gi.objs.size(), nh = hi.objs.size();
  NodeDisplays nodes;
  nodes.reserve(ng * nh);
  bool reads_back = true;
  for (std::size_t i = 0; i < ng; ++i) {
    for (std::size_t j = 0; j < nh; ++j) {
      reads_back = reads_back && gi.decimals[i].reads_back && hi.decimals[j].reads_back;
      nodes.emplace_back(pair_key(gi.decimals[i], hi.decimals[j]), py::Owned());
    }
  }
  std::vector<IndexPair> edges = released([&] { return pairs(gs, hs); });
  std::optional<vo::StagedResult<Store>> r;
  const auto store_part = [&] {
    r.emplace(staged_store<Store>(gs.runtime_policy(), nodes, std::move(edges), distinct_arcs));
    r->place();
  };
  StorePart store(nodes.size() >= kThreadedNodes, store_part);
  for (std::size_t i = 0; i < ng; ++i) {
    for (std::size_t j = 0; j < nh; ++j) {
      VKO_TRY(nodes[i * nh + j].second, pair_tuple(gi.objs[i].get(), hi.objs[j].get()));
    }
  }
  VKO_TRY(Py out, Py::new_empty_with_policy(gs.runtime_policy()));
  operators::file_displays(out, nodes, true, reads_back);
  store.finish();
  out.inner = std::move(r->store);
  return py::Class<Py>::create(std::move(out));
}

py::PyResult none() { return py::Owned::borrow(Py_None); }

}  // namespace

// ---- keyed Cartesian product of two multigraphs ------------------------------

namespace {

// The keyed product edges of one direction: G's keyed edges by H nodes, then
// H's keyed edges (outer) by G nodes, as (left, right, key) positions.
struct KeyedPair {
  std::uint32_t left;
  std::uint32_t right;
  std::uint64_t key;
};

template <class Edge>
std::vector<KeyedPair> keyed_cartesian_pairs(std::span<const std::string_view> g_keys,
                                             std::span<const std::string_view> h_keys,
                                             const std::vector<Edge>& eg, const std::vector<Edge>& eh) {
  const auto positions = [](std::span<const std::string_view> keys) {
    std::unordered_map<std::string_view, std::uint32_t> at;
    at.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) at.emplace(keys[i], static_cast<std::uint32_t>(i));
    return at;
  };
  const auto gp = positions(g_keys);
  const auto hp = positions(h_keys);
  const auto ends = [](const auto& e) {
    if constexpr (requires { e.source; }) {
      return std::pair<std::string_view, std::string_view>(e.source, e.target);
    } else {
      return std::pair<std::string_view, std::string_view>(e.left, e.right);
    }
  };
  const std::size_t nh = h_keys.size();
  const std::size_t ng = g_keys.size();
  std::vector<KeyedPair> out;
  out.reserve(nh * eg.size() + ng * eh.size());
  for (const auto& e : eg) {
    auto [a, b] = ends(e);
    const std::size_t u = gp.at(a), v = gp.at(b);
    for (std::size_t h = 0; h < nh; ++h) {
      out.push_back({static_cast<std::uint32_t>(u * nh + h), static_cast<std::uint32_t>(v * nh + h), e.key});
    }
  }
  for (const auto& e : eh) {
    auto [a, b] = ends(e);
    const std::size_t x = hp.at(a), y = hp.at(b);
    for (std::size_t g = 0; g < ng; ++g) {
      out.push_back({static_cast<std::uint32_t>(g * nh + x), static_cast<std::uint32_t>(g * nh + y), e.key});
    }
  }
  return out;
}

template <class Store>
std::vector<std::string_view> multi_node_keys(const Store& s) {
  if constexpr (std::is_same_v<Store, vko_classes::MultiGraph>) {
    return s.nodes_ordered();
  } else {
    std::vector<std::string_view> out;
    out.reserve(s.node_count());
    for (std::size_t i = 0; i < s.node_count(); ++i) out.push_back(s.node_key(i));
    return out;
  }
}

template <class Py>
bool plainly_keyed(const GraphRef& g) {
  return !py::value_of<Py>(g.object()).has_remapped_int_key;
}

template <class Py, class Store>
py::PyResult keyed_product(const GraphRef& g, const GraphRef& h, const Store& gs, const Store& hs) {
  const auto g_keys = multi_node_keys(gs);
  const auto h_keys = multi_node_keys(hs);
  VKO_TRY(NodeDisplays nodes, product_node_tuples(g, h, g_keys, h_keys));
  Store r = released([&] {
    const auto pairs = keyed_cartesian_pairs(g_keys, h_keys, gs.edges_ordered_borrowed(), hs.edges_ordered_borrowed());
    Store out = Store::with_runtime_policy(gs.runtime_policy());
    std::vector<std::pair<std::string_view, vko_runtime::AttrMap>> keys;
    keys.reserve(nodes.size());
    for (const auto& n : nodes) keys.emplace_back(n.first, vko_runtime::AttrMap());
    out.extend_nodes_with_attrs_unrecorded(std::move(keys));
    if constexpr (std::is_same_v<Store, vko_classes::MultiGraph>) {
      std::vector<vko_classes::KeyedEdgeAttrs<std::string_view>> edges;
      edges.reserve(pairs.size());
      for (auto [l, rr, k] : pairs) edges.push_back({nodes[l].first, nodes[rr].first, k, {}});
      out.extend_keyed_edges_with_attrs_unrecorded(std::move(edges));
    } else {
      std::vector<vko_classes::digraph::KeyedEdgeRef> edges;
      edges.reserve(pairs.size());
      for (auto [l, rr, k] : pairs) edges.push_back({nodes[l].first, nodes[rr].first, k, {}});
      out.extend_keyed_edges_with_attrs_unrecorded(std::move(edges));
    }
    return out;
  });
  return operators::direct_build<Py>(std::move(r), gs.runtime_policy(), std::move(nodes), false);
}

}  // namespace

py::PyResult keyed_cartesian_product(const GraphRef& g, const GraphRef& h) {
  if (const vko_classes::MultiGraph* gs = g.multigraph_store()) {
    if (!plainly_keyed<PyMultiGraph>(g) || !plainly_keyed<PyMultiGraph>(h)) return none();
    if (g.has_row_keys(false) || h.has_row_keys(false)) return none();
    return keyed_product<PyMultiGraph>(g, h, *gs, *h.multigraph_store());
  }
  using digraph::PyMultiDiGraph;
  if (!plainly_keyed<PyMultiDiGraph>(g) || !plainly_keyed<PyMultiDiGraph>(h)) return none();
  if (g.has_row_keys(false) || g.has_row_keys(true) || h.has_row_keys(false) || h.has_row_keys(true)) return none();
  return keyed_product<PyMultiDiGraph>(g, h, *g.multidigraph_store(), *h.multidigraph_store());
}

py::PyResult graph_product_fast(PyObject* g_obj, PyObject* h_obj, vo::ProductKind kind) {
  VKO_TRY(GraphRef g, extract_graph(g_obj));
  VKO_TRY(GraphRef h, extract_graph(h_obj));
  if (g.is_directed() != h.is_directed()) return none();
  if (kind == vo::ProductKind::cartesian && g.is_multigraph() && h.is_multigraph()) {
    return keyed_cartesian_product(g, h);
  }
  const auto pairs = [kind](const auto& a, const auto& b) { return vo::product_pairs(kind, a, b); };
  if (!g.is_directed()) {
    VKO_TRY(bridge::UndirectedRows gs, g.undirected());
    VKO_TRY(bridge::UndirectedRows hs, h.undirected());
    return tuple_product<PyGraph>(g, h, *gs, *hs, pairs);
  }
  VKO_TRY(bridge::DirectedRows gs, g.directed_rows());
  VKO_TRY(bridge::DirectedRows hs, h.directed_rows());
  return tuple_product<digraph::PyDiGraph>(g, h, *gs, *hs, pairs, vo::product_arcs_distinct(kind, *gs, *hs));
}

namespace {

bool plain_numbers(const vko_runtime::AttrMap& attrs) {
  for (const auto& [name, value] : attrs) {
    if (value.is_string() || value.is_map()) return false;
  }
  return true;
}

template <class Py>
bool readable_factor(const Py& g) {
  if (g.edge_py_attrs.empty()) return true;
  if (g.edges_dirty.load()) return false;
  for (const auto& e : g.inner.edges_ordered_borrowed()) {
    if constexpr (std::is_same_v<Py, PyGraph>) {
      if (!plain_numbers(*g.inner.edge_attrs_at(e.position))) return false;
    } else {
      if (!plain_numbers(*e.attrs)) return false;
    }
  }
  return true;
}

}  // namespace

bool product_factor_store_readable_undirected(const PyGraph& g) { return readable_factor(g); }
bool product_factor_store_readable_directed(const digraph::PyDiGraph& g) { return readable_factor(g); }

namespace {

// ---- text-named products ----------------------------------------------------

template <vo::ProductKind kind>
py::PyResult named_product(py::Args& a, const char* mixed_text) {
  VKO_TRY(auto g_obj, a.get<py::Object>(0));
  VKO_TRY(auto h_obj, a.get<py::Object>(1));
  VKO_TRY(GraphRef g, extract_graph(g_obj.get()));
  VKO_TRY(GraphRef h, extract_graph(h_obj.get()));
  if (g.is_directed() != h.is_directed()) return error_to_py(ErrorKind::general, mixed_text);
  if (g.is_directed()) {
    VKO_TRY(bridge::DirectedRows gs, g.directed_rows());
    VKO_TRY(bridge::DirectedRows hs, h.directed_rows());
    auto r = released([&] { return vo::text_named_product(kind, *gs, *hs, append_canonical_str_key); });
    return operators::str_named_result<digraph::PyDiGraph>(std::move(r));
  }
  VKO_TRY(bridge::UndirectedRows gs, g.undirected());
  VKO_TRY(bridge::UndirectedRows hs, h.undirected());
  auto r = released([&] { return vo::text_named_product(kind, *gs, *hs, append_canonical_str_key); });
  return operators::str_named_result<PyGraph>(std::move(r));
}

}  // namespace

py::PyResult tensor_product(py::Args& a) {
  return named_product<vo::ProductKind::tensor>(
      a, "tensor_product requires both graphs to be of the same type (both directed or both undirected)");
}

py::PyResult cartesian_product(py::Args& a) {
  return named_product<vo::ProductKind::cartesian>(
      a, "cartesian_product requires both graphs to be of the same type (both directed or both undirected)");
}

namespace {

template <vo::ProductKind kind>
py::PyResult product_fast(py::Args& a) {
  VKO_TRY(auto g_obj, a.get<py::Object>(0));
  VKO_TRY(auto h_obj, a.get<py::Object>(1));
  return graph_product_fast(g_obj.get(), h_obj.get(), kind);
}

// ---- corona, rooted, modular, Mycielski ------------------------------------

// Both arguments borrowed (g first) and seen as undirected simple stores;
// none when `serves(g, h)` turns their classes down.
struct UndirectedPair {
  GraphRef g;
  GraphRef h;
  bridge::UndirectedRows gs;
  bridge::UndirectedRows hs;
};

template <class Serves>
py::Result<std::optional<UndirectedPair>> undirected_pair(py::Args& a, Serves&& serves) {
  VKO_TRY(auto g_obj, a.get<py::Object>(0));
  VKO_TRY(auto h_obj, a.get<py::Object>(1));
  VKO_TRY(GraphRef g, extract_graph(g_obj.get()));
  VKO_TRY(GraphRef h, extract_graph(h_obj.get()));
  if (!serves(g, h)) return std::optional<UndirectedPair>();
  VKO_TRY(bridge::UndirectedRows gs, g.undirected());
  VKO_TRY(bridge::UndirectedRows hs, h.undirected());
  return std::optional<UndirectedPair>(UndirectedPair{std::move(g), std::move(h), std::move(gs), std::move(hs)});
}

bool both_undirected(const GraphRef& g, const GraphRef& h) { return !g.is_directed() && !h.is_directed(); }

}  // namespace

py::PyResult corona_product_fast(py::Args& a) {
  VKO_TRY(auto call, undirected_pair(a, [](const GraphRef& g, const GraphRef& h) {
            return g.kind() == GraphClassKind::Graph && h.kind() == GraphClassKind::Graph;
          }));
  if (!call) return none();
  const GraphRef& g = call->g;
  const GraphRef& h = call->h;
  const bridge::UndirectedRows& gs = call->gs;
  const bridge::UndirectedRows& hs = call->hs;
  const auto g_keys = node_keys(*gs);
  const auto h_keys = node_keys(*hs);
  VKO_TRY(NodeDisplays table, product_node_tuples(g, h, g_keys, h_keys));
  // G's nodes first, shown by g's objects; a G key that is also a tuple key
  // keeps the tuple (the later entry wins in direct_build).
  NodeDisplays nodes;
  nodes.reserve(g_keys.size() + table.size());
  for (auto k : g_keys) {
    VKO_TRY(py::Owned o, g.py_node_key(k));
    nodes.emplace_back(std::string(k), std::move(o));
  }
  for (auto& t : table) nodes.push_back(std::move(t));
  auto r = released([&] {
    return staged_store<vko_classes::Graph>(gs->runtime_policy(), nodes, vo::corona_pairs(*gs, *hs));
  });
  return operators::direct_build_staged<PyGraph>(std::move(r), gs->runtime_policy(), std::move(nodes));
}

py::PyResult rooted_product_fast(py::Args& a) {
  VKO_TRY(auto root, a.get<py::Object>(2));
  VKO_TRY(auto call, undirected_pair(a, both_undirected));
  if (!call) return none();
  const bridge::UndirectedRows& hs = call->hs;
  std::optional<std::string> root_key = node_key_to_string(root.get());
  if (!root_key) return py::Error::raised();
  std::optional<std::size_t> r;
  for (std::size_t j = 0; j < hs->node_count() && !r; ++j) {
    if (hs->node_name(j) == *root_key) r = j;
  }
  if (!r) return none();
  return tuple_product<PyGraph>(call->g, call->h, *call->gs, *hs,
                                [&](const auto& x, const auto& y) { return vo::rooted_pairs(x, y, *r); });
}

py::PyResult modular_product_fast(py::Args& a) {
  VKO_TRY(auto call, undirected_pair(a, both_undirected));
  if (!call) return none();
  return tuple_product<PyGraph>(call->g, call->h, *call->gs, *call->hs,
                                [](const auto& x, const auto& y) { return vo::modular_pairs(x, y); });
}

py::PyResult mycielskian_step_fast(py::Args& a) {
  VKO_TRY(auto m_obj, a.get<py::Object>(0));
  auto ref = extract_graph(m_obj.get());
  if (!ref) {
    PyErr_Clear();
    return none();
  }
  const vko_classes::Graph* s = ref->graph_store();
  if (ref->kind() != GraphClassKind::Graph || !s) return none();
  const std::size_t n = s->node_count();
  NodeDisplays nodes;
  nodes.reserve(2 * n + 1);
  for (std::size_t k = 0; k <= 2 * n; ++k) {
    VKO_TRY(py::Owned i, py::take(PyLong_FromSize_t(k)));
    nodes.emplace_back(std::to_string(k), std::move(i));
  }
  auto r = released([&] {
    return staged_store<vko_classes::Graph>(s->runtime_policy(), nodes, vo::mycielski_pairs(*s));
  });
  return operators::direct_build_staged<PyGraph>(std::move(r), s->runtime_policy(), std::move(nodes));
}

// The template instances the module table names.
py::PyResult cartesian_product_fast(py::Args& a) { return product_fast<vo::ProductKind::cartesian>(a); }
py::PyResult tensor_product_fast(py::Args& a) { return product_fast<vo::ProductKind::tensor>(a); }
py::PyResult strong_product_fast(py::Args& a) { return product_fast<vo::ProductKind::strong>(a); }
py::PyResult lexicographic_product_fast(py::Args& a) { return product_fast<vo::ProductKind::lexicographic>(a); }

}  // namespace _vko::algorithms::operators
