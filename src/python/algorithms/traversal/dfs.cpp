// Depth-first functions: edges, trees, node orders, successor and
// predecessor dicts, and the breadth-first and depth-first edge walks.
#include "python/algorithms/traversal/traversal.hpp"
#include "python/algorithms/traversal/walk_common.hpp"
#include "runtime/cgse/witness.hpp"

namespace _vko::algorithms::traversal {

namespace va = vko_algorithms;

namespace {

using bridge::extract_graph;

// (g, source=None, depth_limit=None, sort_neighbors=None), checked; no key
// without a source.
struct DfsCall {
  GraphRef g;
  PyObject* source = nullptr;
  std::optional<std::string> key;
  DepthLimit limit;
};

py::Result<DfsCall> dfs_call(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  py::Borrowed source = a[1];
  VKO_TRY(DepthLimit limit, a.opt<py::U64>(2));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  std::optional<std::string> key;
  if (source) {
    VKO_TRY(std::string k, member_key(g, source.get()));
    key = std::move(k);
  }
  return DfsCall{std::move(g), source.get(), std::move(key), limit};
}

// Tree edges and preorder of a Graph or DiGraph by node index, and the
// display of their nodes (discoveries recorded).
struct SimpleDfs {
  va::IndexDfs walk;
  bridge::WalkDisplay display;
};

py::Result<SimpleDfs> simple_dfs(DfsCall& c) {
  std::optional<std::size_t> s;
  if (c.key) s = *c.g.node_index(*c.key);
  va::IndexDfs walk = bridge::released([&] {
    if (const auto* st = c.g.graph_store()) return va::dfs_indices(*st, s, c.limit);
    return va::dfs_indices_directed(*c.g.digraph_store(), s, c.limit);
  });
  std::optional<std::pair<std::size_t, PyObject*>> seed;
  if (s) seed.emplace(*s, c.source);
  VKO_TRY(auto d, bridge::WalkDisplay::make(c.g, seed, false));
  return SimpleDfs{std::move(walk), std::move(d)};
}

bool is_simple(const GraphRef& g) { return g.graph_store() || g.digraph_store(); }

}  // namespace

py::PyResult dfs_edges(py::Args& a) {
  VKO_TRY(DfsCall c, dfs_call(a));
  if (is_simple(c.g)) {
    VKO_TRY(SimpleDfs r, simple_dfs(c));
    return bridge::walk_pair_list(r.display, r.walk.edges);
  }
  VKO_TRY(KeyPairs pairs, dfs_edges_canonical(c.g, c.key, c.limit));
  VKO_TRY(auto map, discovery(c.g, pairs, c.key, c.source));
  return display_pair_list(c.g, pairs, map);
}

py::PyResult dfs_tree(py::Args& a) {
  VKO_TRY(DfsCall c, dfs_call(a));
  VKO_TRY(KeyPairs pairs, dfs_edges_canonical(c.g, c.key, c.limit));
  std::vector<std::string_view> roots;
  if (!c.key) roots = node_list(c.g);
  return tree_digraph(c.g, pairs, c.key, c.source, roots, false);
}

namespace {

// The preorder or postorder, shown through the discovery map of the edge
// sequence of the same walk.
template <bool Pre>
py::PyResult dfs_node_order(py::Args& a) {
  VKO_TRY(DfsCall c, dfs_call(a));
  // With a source the order and the display are two walks, each filing its
  // witness; while witnesses are collected they run as such.
  if (Pre && is_simple(c.g) && !(c.key && vko_cgse::witness_collection_active())) {
    VKO_TRY(SimpleDfs r, simple_dfs(c));
    for (const auto& [p, ch] : r.walk.edges) VKO_CHECK(r.display.discover(p, ch));
    const auto& order = r.walk.preorder;
    VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(order.size()))));
    for (std::size_t i = 0; i < order.size(); ++i) {
      PyObject* o = r.display.at(order[i]);
      Py_INCREF(o);
      PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), o);
    }
    return list;
  }
  std::vector<std::string_view> roots;
  if (!c.key) {
    roots = node_list(c.g);
    if (roots.empty()) return py::take(PyList_New(0));
  }
  const DepthLimit limit = c.limit;
  const auto& key = c.key;
  VKO_TRY(KeyList order,
          on_simple_store<KeyList>(
              c.g,
              [&](const va::Graph& s) -> KeyList {
                if (Pre) return key ? va::dfs_preorder_nodes(s, *key, limit)
                                    : va::dfs_forest_undirected(s, roots, limit).preorder;
                return key ? va::dfs_postorder_nodes(s, *key, limit)
                           : va::dfs_postorder_forest_undirected(s, roots, limit);
              },
              [&](const va::DiGraph& s) -> KeyList {
                if (Pre) return key ? va::dfs_preorder_nodes_directed(s, *key, limit)
                                    : va::dfs_forest_directed(s, roots, limit).preorder;
                return key ? va::dfs_postorder_nodes_directed(s, *key, limit)
                           : va::dfs_postorder_forest_directed(s, roots, limit);
              }));
  VKO_TRY(KeyPairs pairs, dfs_edges_canonical(c.g, c.key, c.limit));
  VKO_TRY(auto map, discovery(c.g, pairs, c.key, c.source));
  return display_list(c.g, order, map);
}

}  // namespace

py::PyResult dfs_successors(py::Args& a) {
  VKO_TRY(DfsCall c, dfs_call(a));
  VKO_TRY(KeyPairs pairs, dfs_edges_canonical(c.g, c.key, c.limit));
  VKO_TRY(auto map, discovery(c.g, pairs, c.key, c.source));
  // Parents in order of their first pair, each with its children in order.
  std::vector<std::pair<std::string_view, py::Owned>> groups;
  std::unordered_map<std::string_view, std::size_t> group_of;
  group_of.reserve(pairs.size());
  for (const auto& [u, v] : pairs) {
    VKO_TRY(py::Owned child, c.g.disp_or_node_key(map, v));
    auto [it, fresh] = group_of.try_emplace(u, groups.size());
    if (fresh) {
      VKO_TRY(py::Owned list, py::take(PyList_New(0)));
      groups.emplace_back(u, std::move(list));
    }
    VKO_CHECK(py::check(PyList_Append(groups[it->second].second.get(), child.get())));
  }
  VKO_TRY(py::Owned dict, py::take(PyDict_New()));
  for (const auto& [parent, children] : groups) {
    VKO_TRY(py::Owned p, c.g.disp_or_node_key(map, parent));
    VKO_CHECK(py::check(PyDict_SetItem(dict.get(), p.get(), children.get())));
  }
  return dict;
}

py::PyResult dfs_predecessors(py::Args& a) {
  VKO_TRY(DfsCall c, dfs_call(a));
  VKO_TRY(py::Owned dict, py::take(PyDict_New()));
  std::vector<std::string_view> roots;
  if (!c.key) {
    roots = node_list(c.g);
    if (roots.empty()) return dict;
  }
  const DepthLimit limit = c.limit;
  const auto& key = c.key;
  // (child, parent) in the walk's order.
  VKO_TRY(KeyPairs links,
          on_simple_store<KeyPairs>(
              c.g,
              [&](const va::Graph& s) -> KeyPairs {
                if (key) {
                  auto m = va::dfs_predecessors(s, *key, limit);
                  return KeyPairs(m.begin(), m.end());
                }
                KeyPairs out;
                for (auto& [p, ch] : va::dfs_forest_undirected(s, roots, limit).edges) out.emplace_back(ch, p);
                return out;
              },
              [&](const va::DiGraph& s) -> KeyPairs {
                if (key) {
                  auto m = va::dfs_predecessors_directed(s, *key, limit);
                  return KeyPairs(m.begin(), m.end());
                }
                KeyPairs out;
                for (auto& [p, ch] : va::dfs_forest_directed(s, roots, limit).edges) out.emplace_back(ch, p);
                return out;
              }));
  for (const auto& [child, parent] : links) {
    VKO_TRY(py::Owned k, c.g.py_node_key(child));
    VKO_TRY(py::Owned v, c.g.py_node_key(parent));
    VKO_CHECK(py::check(PyDict_SetItem(dict.get(), k.get(), v.get())));
  }
  return dict;
}

namespace {

// ---- edge walks ----

template <bool Breadth>
py::PyResult edge_walk(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto source, a.get<py::Node>(1));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(std::string key, bridge::node_key_of(source.get()));
  VKO_TRY(KeyPairs pairs, on_simple_store<KeyPairs>(
                              g,
                              [&](const va::Graph& s) {
                                return Breadth ? va::edge_bfs(s, key) : va::edge_dfs(s, key);
                              },
                              [&](const va::DiGraph& s) {
                                return Breadth ? va::edge_bfs_directed(s, key) : va::edge_dfs_directed(s, key);
                              }));
  return node_pair_list(g, pairs);
}

}  // namespace

// The template instances the module table names.
py::PyResult dfs_preorder_nodes(py::Args& a) { return dfs_node_order<true>(a); }
py::PyResult dfs_postorder_nodes(py::Args& a) { return dfs_node_order<false>(a); }
py::PyResult edge_bfs(py::Args& a) { return edge_walk<true>(a); }
py::PyResult edge_dfs(py::Args& a) { return edge_walk<false>(a); }

}  // namespace _vko::algorithms::traversal
