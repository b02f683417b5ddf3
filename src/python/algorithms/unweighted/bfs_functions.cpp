// Breadth-first path and length functions from one source, towards one
// target, between all pairs, the packed length matrix, the bidirectional
// search and the predecessor lists.
#include <cstring>
#include <unordered_map>

#include "algorithms/common/table_size.hpp"
#include "algorithms/traversal/traversal.hpp"
#include "algorithms/unweighted/unweighted.hpp"
#include "python/algorithms/unweighted/shortest.hpp"

namespace _vko::algorithms::unweighted {

namespace ka = vko_algorithms;
using bridge::extract_graph;
using bridge::GraphRef;
using bridge::NodeObjects;
using bridge::released;

namespace {

py::PyResult int_object(std::uint64_t v) { return py::take(PyLong_FromUnsignedLongLong(v)); }

// Hop counts repeat: one int object per distinct count (borrowed results).
class HopInts {
 public:
  // Fills the cache up to the requested count: at(3) on an empty cache makes 0, 1, 2 and 3, and a
  // later at(2) makes nothing. This suits small, dense hop counts; a single huge value would
  // create every int below it.
  py::Result<PyObject*> at(std::uint64_t hops) {
    while (ints_.size() <= hops) {
      VKO_TRY(py::Owned v, int_object(ints_.size()));
      ints_.push_back(std::move(v));
    }
    // Borrowed from ints_, so it is valid while this HopInts lives. Growth of the vector moves the
    // owners, not the Python objects.
    return ints_[hops].get();
  }

 private:
  std::vector<py::Owned> ints_;
};

// Derives the key and requires it to be a node of the graph, so the searches towards a target
// start from a known node.
py::Result<std::string> target_key(const GraphRef& g, PyObject* node) {
  VKO_TRY(std::string key, bridge::node_key_of(node));
  VKO_CHECK(bridge::validate_node_str(g, key, "Target"));
  return key;
}

// Rows (node, depth, parent) of a breadth-first search from `source`, in
// discovery order, over the store of the argument's own class. The keys are
// borrowed from the store, or from `owned` for the directed search.
struct DepthRows {
  // The views in rows may point into these strings, so owned must be complete before rows is
  // filled. Moving the struct keeps the vector's buffer and the views with it; a copy would still
  // refer to the original's strings.
  std::vector<ka::HopParentRow> owned;
  std::vector<ka::BorrowedHopParentRow> rows;
};

// Selects a search by what is filled in: d for the directed classes, the multigraph store next,
// and u for what remains. It runs with the lock released and so returns keys rather than Python
// objects.
DepthRows source_depth_rows(GraphRef& g, const bridge::UndirectedRows& u, const bridge::DirectedRows& d,
                            std::string_view source, ka::HopCutoff cutoff) {
  DepthRows out;
  if (d) {
    out.owned = ka::single_source_shortest_path_length_directed_with_parents(*d, source, cutoff);
    out.rows.reserve(out.owned.size());
    // Iterating by reference is required, because the views taken below must refer to the elements
    // of owned and not to a loop copy.
    for (const auto& r : out.owned) {
      std::optional<std::string_view> parent;
      if (r.parent) parent = *r.parent;
      out.rows.push_back({r.node, r.distance, parent});
    }
  } else if (const auto* m = g.multigraph_store()) {
    auto index = m->node_position(source);
    // A source that is not a node leaves the result empty, which the length function turns into an
    // empty dict.
    if (!index) return out;
    auto rows = m->int_adjacency();
    auto names = m->nodes_ordered();
    // This search works on node positions, and names translates them back to keys. The row without
    // a parent is the source.
    for (const auto& r : ka::multigraph_sssp_length_with_parents(names.size(), *index, cutoff, *rows)) {
      std::optional<std::string_view> parent;
      if (r.parent) parent = names[*r.parent];
      out.rows.push_back({names[r.node], r.depth, parent});
    }
  } else {
    out.rows = ka::single_source_shortest_path_length_with_parents_borrowed(*u, source, cutoff);
  }
  return out;
}

// The simple classes when every row shows a node as its own display object:
// rows by index, objects from the cached node tuple.
py::PyResult source_lengths_by_index(GraphRef& g, std::string_view key, PyObject* source, ka::HopCutoff cutoff) {
  // No parent lookup is needed on this path, because a node appears as the same object wherever it
  // is listed.
  VKO_TRY(SearchStore store, search_store(g));
  const auto rows = released([&] {
    return store.directed ? ka::single_source_shortest_path_length_directed_with_parents_index(*store.directed, key, cutoff)
                          : ka::single_source_shortest_path_length_with_parents_index(*store.undirected, key, cutoff);
  });
  VKO_TRY(NodeObjects objs, g.node_objects());
  VKO_TRY(py::Owned dict, py::take(PyDict_New()));
  HopInts ints;
  for (const auto& r : rows) {
    VKO_TRY(PyObject* v, ints.at(r.depth));
    // The row without a parent is the source and is keyed by the object the caller passed. For the
    // path 0-1-2 from 0 the dict is {0: 0, 1: 1, 2: 2}, with the first key being the caller's.
    VKO_CHECK(set_item(dict.get(), r.parent == ka::kNoParentIndex ? source : objs.at(r.node), v));
  }
  return dict;
}

}  // namespace

// ---- one source ----

py::PyResult single_source_shortest_path(py::Args& a) {
  // The Python arguments are read before the graph is extracted, so a malformed cutoff is reported
  // ahead of a wrong graph type.
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto source, a.get<py::Node>(1));
  VKO_TRY(auto cutoff, a.opt<py::U64>(2));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(std::string key, bridge::node_key_of(source.get()));
  std::vector<KeyPathRow> rows;
  VKO_TRY(SearchStore store, search_store(g));
  rows = released([&] {
    const auto& u = store.undirected;
    const auto& d = store.directed;
    // The directed side decides: the undirected store is dereferenced only when d is empty, so
    // search_store has to fill one of the two.
    return d ? ka::single_source_shortest_path_directed(*d, key, cutoff) : ka::single_source_shortest_path(*u, key, cutoff);
  });
  return emit_paths_dict_discovery(g, rows, key, source.get());
}

py::PyResult single_source_shortest_path_length(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto source, a.get<py::Node>(1));
  VKO_TRY(auto cutoff, a.opt<py::U64>(2));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(std::string key, bridge::node_key_of(source.get()));
  // The quick path needs both conditions. If a row may show a node as a different object, the key
  // depends on the parent through which the node was found, and the general path below keeps that
  // parent.
  if (g.rows_show_node_objects() && !g.is_multigraph()) return source_lengths_by_index(g, key, source.get(), cutoff);
  bridge::UndirectedRows u;
  bridge::DirectedRows d;
  // Prepares what source_depth_rows will dereference. A multigraph leaves both u and d empty, as
  // that function fetches its store from g itself.
  if (g.is_directed()) {
    VKO_TRY(auto rows, g.directed_rows());
    d = rows;
  } else if (!g.multigraph_store()) {
    VKO_TRY(auto rows, g.undirected());
    u = rows;
  }
  // The rows may borrow keys from u or d, so those handles have to outlive found, which their
  // place in this scope ensures.
  const DepthRows found = released([&] { return source_depth_rows(g, u, d, key, cutoff); });
  VKO_TRY(py::Owned dict, py::take(PyDict_New()));
  HopInts ints;
  for (const auto& r : found.rows) {
    py::Owned k;
    if (!r.parent) {
      k = py::Owned::borrow(source.get());
    } else {
      // Asks for the child as it is shown in the row of its parent, which can differ from the
      // node's own display object.
      VKO_TRY(py::Owned o, g.py_row_key(*r.parent, r.node, false));
      k = std::move(o);
    }
    VKO_TRY(PyObject* v, ints.at(r.distance));
    VKO_CHECK(set_item(dict.get(), k.get(), v));
  }
  return dict;
}

// ---- one target ----

namespace {

// Breadth-first tree edges (parent, child) from the target against the edge
// directions (along neighbours for the undirected classes).
py::Result<std::vector<std::pair<std::string, std::string>>> target_tree_edges(GraphRef& g, std::string_view key,
                                                                                ka::HopCutoff cutoff) {
  // In a pair the parent is the end nearer to the target: for a directed edge a to b and target b
  // the result is (b, a). The pairs own their strings and stay valid after the store handle is
  // gone.
  if (g.is_directed()) {
    VKO_TRY(auto d, g.directed_rows());
    return released([&] { return ka::bfs_edges_directed_reverse(*d, key, cutoff); });
  }
  VKO_TRY(auto u, g.undirected());
  return released([&] { return ka::bfs_edges(*u, key, cutoff); });
}

}  // namespace

// Builds paths outwards from the target by putting a child in front of its parent's path. For
// edges 0 to 1 to 2 and target 2, the tree edges are (2, 1) and (1, 0), giving [2], then [1, 2],
// then [0, 1, 2].
py::PyResult single_target_shortest_path(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto target, a.get<py::Node>(1));
  VKO_TRY(auto cutoff, a.opt<py::U64>(2));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(std::string key, target_key(g, target.get()));
  VKO_TRY(auto edges, target_tree_edges(g, key, cutoff));
  // Finished paths by key, kept so that children can extend them. They are stored in full, so a
  // chain of 4 nodes holds 1 + 2 + 3 + 4 = 10 keys.
  std::unordered_map<std::string, std::vector<std::string>> paths;
  VKO_TRY(py::Owned dict, py::take(PyDict_New()));
  // Writes a path to the dict and then remembers it. The Python list must be made first, because
  // the last step moves the path away.
  auto emit = [&](const std::string& node, std::vector<std::string> path) -> py::Status {
    VKO_TRY(py::Owned list, bridge::key_list(g, path));
    VKO_TRY(py::Owned k, g.py_node_key(node));
    VKO_CHECK(set_item(dict.get(), k.get(), list.get()));
    paths.insert_or_assign(node, std::move(path));
    return py::success;
  };
  // The target's one-node path is needed before the first edge, which has the target as its
  // parent.
  VKO_CHECK(emit(key, {key}));
  for (const auto& [parent, child] : edges) {
    std::vector<std::string> path{child};
    // Relies on breadth-first order, in which a parent is emitted before its children. With
    // another order this lookup would create an empty tail and cut the path short.
    const auto& tail = paths[parent];
    path.insert(path.end(), tail.begin(), tail.end());
    VKO_CHECK(emit(child, std::move(path)));
  }
  return dict;
}

// Shares the target check with single_target_shortest_path but needs hop counts alone, so it keeps
// no paths and fills the dict in the order of the kernel's rows.
py::PyResult single_target_shortest_path_length(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto target, a.get<py::Node>(1));
  VKO_TRY(auto cutoff, a.opt<py::U64>(2));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(std::string key, target_key(g, target.get()));
  std::vector<ka::HopRow> rows;
  VKO_TRY(SearchStore store, search_store(g));
  rows = released([&] {
    const auto& u = store.undirected;
    const auto& d = store.directed;
    return d ? ka::single_target_shortest_path_length_directed(*d, key, cutoff) : ka::single_target_shortest_path_length(*u, key, cutoff);
  });
  VKO_TRY(py::Owned dict, py::take(PyDict_New()));
  HopInts ints;
  for (const auto& [node, hops] : rows) {
    VKO_TRY(py::Owned k, g.py_node_key(node));
    VKO_TRY(PyObject* v, ints.at(hops));
    VKO_CHECK(set_item(dict.get(), k.get(), v));
  }
  return dict;
}

// ---- all pairs ----

py::PyResult all_pairs_shortest_path(py::Args& a) {
  // Runs one search per source and converts it before starting the next, so the C++ rows of a
  // single source are held at a time. The lock is released separately for each search.
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto cutoff, a.opt<py::U64>(1));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(SearchStore store, search_store(g));
  const auto& u = store.undirected;
  const auto& d = store.directed;
  // These are views of the node keys, so store has to stay alive through the loop.
  std::vector<std::string_view> names = d ? ka::node_keys(*d) : ka::node_keys(*u);
  VKO_TRY(py::Owned out, py::take(PyDict_New()));
  for (std::string_view k : names) {
    auto rows = released([&] {
      return d ? ka::single_source_shortest_path_directed(*d, k, cutoff) : ka::single_source_shortest_path(*u, k, cutoff);
    });
    // The same object serves as the outer key and as the source object handed to
    // emit_paths_dict_discovery.
    VKO_TRY(py::Owned start, g.py_node_key(k));
    VKO_TRY(py::Owned inner, emit_paths_dict_discovery(g, rows, k, start.get()));
    VKO_CHECK(set_item(out.get(), start.get(), inner.get()));
  }
  return out;
}

py::PyResult all_pairs_shortest_path_length(py::Args& a) {
  // Unlike the path version, this computes the complete table in one released block and builds the
  // dicts afterwards. Rows carry node indices, which avoids a key lookup per pair.
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto cutoff, a.opt<py::U64>(1));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  std::vector<ka::AllPairsHopRow> rows;
  VKO_TRY(SearchStore store, search_store(g));
  rows = released([&] {
    const auto& u = store.undirected;
    const auto& d = store.directed;
    return d ? ka::all_pairs_shortest_path_length_directed_indexed(*d, cutoff) : ka::all_pairs_shortest_path_length_indexed(*u, cutoff);
  });
  VKO_TRY(NodeObjects objs, g.node_objects());
  // One cache for all sources, so equal distances in different inner dicts share an int object.
  HopInts ints;
  VKO_TRY(py::Owned out, py::take(PyDict_New()));
  for (const auto& [source, targets] : rows) {
    VKO_TRY(py::Owned inner, py::take(PyDict_New()));
    for (const auto& [t, hops] : targets) {
      VKO_TRY(PyObject* v, ints.at(hops));
      VKO_CHECK(set_item(inner.get(), objs.at(t), v));
    }
    VKO_CHECK(set_item(out.get(), objs.at(source), inner.get()));
  }
  return out;
}

py::PyResult all_pairs_all_shortest_paths_accel(py::Args& a) {
  // Nests three levels: source, then target, then a list with one entry per shortest path. The
  // kernel returns everything before any Python object is made, so the full C++ table and the
  // Python result exist together for a while.
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  std::vector<ka::AllShortestPathsRow> rows;
  VKO_TRY(SearchStore store, search_store(g));
  rows = released([&] {
    const auto& u = store.undirected;
    const auto& d = store.directed;
    return d ? ka::all_pairs_all_shortest_paths_directed(*d) : ka::all_pairs_all_shortest_paths(*u);
  });
  VKO_TRY(NodeObjects objs, g.node_objects());
  VKO_TRY(py::Owned out, py::take(PyDict_New()));
  for (const auto& [source, targets] : rows) {
    VKO_TRY(py::Owned inner, py::take(PyDict_New()));
    for (const auto& [t, paths] : targets) {
      VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(paths.size()))));
      for (std::size_t i = 0; i < paths.size(); ++i) {
        VKO_TRY(py::Owned p, bridge::key_list(g, paths[i]));
        // The list takes over the reference, hence release. The list is new and the index is in
        // range, so the call has no reason to fail.
        PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), p.release());
      }
      VKO_CHECK(set_item(inner.get(), objs.at(t), list.get()));
    }
    VKO_CHECK(set_item(out.get(), objs.at(source), inner.get()));
  }
  return out;
}

// ---- packed length matrix ----

py::PyResult shortest_path_length_matrix(py::Args& a) {
  // Packs distances as native 32-bit integers into a bytes object with one entry per source and
  // node: 2 sources in a graph of 5 nodes make 10 entries, or 40 bytes. A reader has to know the
  // node count to divide it up.
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto sources, a.get<py::Object>(1));
  VKO_TRY(auto cutoff, a.opt<py::U64>(2));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(py::Owned it, py::take(PyObject_GetIter(sources.get())));
  VKO_TRY(std::vector<std::string> keys, bridge::collect_node_keys(it.get()));
  VKO_TRY(SearchStore store, search_store(g));
  const auto& u = store.undirected;
  const auto& d = store.directed;
  std::vector<std::size_t> indices;
  indices.reserve(keys.size());
  for (const auto& k : keys) {
    auto i = d ? d->node_index(k) : u->node_index(k);
    // The sources are resolved before the matrix is allocated, and the first one that is missing
    // is named in the error.
    if (!i) return error_to_py(ErrorKind::node_not_found, "Source " + k + " is not in G");
    indices.push_back(*i);
  }
  // Without sources there is nothing to search, and an empty bytes object is a complete answer.
  if (indices.empty()) return py::take(PyBytes_FromStringAndSize(nullptr, 0));
  // The searches write straight into the new bytes object, which no other
  // code sees before it is returned.
  const std::size_t n = d ? d->node_count() : u->node_count();
  // The element size is passed along because the byte count below multiplies the entry count by it
  // once more.
  const std::size_t entries = ka::checked_table_entries(indices.size(), n, sizeof(std::int32_t));
  // With a null source pointer Python leaves the buffer uninitialised, so the kernel must write
  // every entry, including those of unreachable nodes.
  VKO_TRY(py::Owned out, py::take(PyBytes_FromStringAndSize(
                             nullptr, static_cast<Py_ssize_t>(entries * sizeof(std::int32_t)))));
  // The pointer is fetched while the lock is still held. out owns the buffer and stays in scope
  // until the searches are done.
  const std::span<std::int32_t> matrix(reinterpret_cast<std::int32_t*>(PyBytes_AsString(out.get())), entries);
  released([&] {
    if (d) {
      ka::shortest_path_length_matrix_directed_into(*d, indices, cutoff, matrix);
    } else {
      ka::shortest_path_length_matrix_into(*u, indices, cutoff, matrix);
    }
  });
  return out;
}

// ---- bidirectional search ----

py::PyResult bidirectional_shortest_path(py::Args& a) {
  // Both ends are validated first, then the store of the graph's own class is searched. Rows come
  // back as node positions with an optional link to a neighbouring path node, and names turns
  // positions into keys for the object lookup.
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto source, a.get<py::Node>(1));
  VKO_TRY(auto target, a.get<py::Node>(2));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(auto ends, bridge::validated_node_keys(g, source.get(), target.get(), "Source", "Target"));
  const auto& [skey, tkey] = ends;
  std::optional<std::vector<ka::IndexPathEntry>> rows;
  std::vector<std::string_view> names;
  // Each branch must list names in the node order its search used, since rows refer to nodes by
  // position. The chain tests the other three classes, so the last branch is left for the
  // multidigraph.
  if (auto* s = g.graph_store()) {
    rows = released([&] { return ka::bidirectional_shortest_path_index_meta(*s, skey, tkey); });
    names = ka::node_keys(*s);
  } else if (auto* s = g.digraph_store()) {
    rows = released([&] { return ka::bidirectional_shortest_path_directed_index_meta(*s, skey, tkey); });
    names = ka::node_keys(*s);
  } else if (auto* s = g.multigraph_store()) {
    rows = released([&] { return ka::multigraph_bidirectional_path(*s, skey, tkey); });
    for (const auto& n : s->nodes_ordered()) names.push_back(n);
  } else {
    auto* m = g.multidigraph_store();
    rows = released([&] { return ka::multidigraph_bidirectional_path(*m, skey, tkey); });
    for (const auto& entry : m->nodes()) names.push_back(entry.first);
  }
  // An absent result means the ends are not connected, which becomes an error naming both keys and
  // not an empty list.
  if (!rows) return bridge::no_path_between(skey, tkey);
  // Vector indexing does no range check, so the node and parent positions are tested here before
  // names is indexed in the loop.
  if (auto fault = ka::check_path_rows(*rows, names.size()))
    return error_to_py(ErrorKind::runtime, fault->fault == ka::PathRowFault::node_out_of_bounds
                                        ? "internal bidirectional path index out of bounds"
                                        : "internal bidirectional parent index out of bounds");
  const auto n = static_cast<Py_ssize_t>(rows->size());
  VKO_TRY(py::Owned list, py::take(PyList_New(n)));
  for (Py_ssize_t i = 0; i < n; ++i) {
    const auto& row = (*rows)[static_cast<std::size_t>(i)];
    py::Owned o;
    // A row without a link is an end of the path: side picks the caller's target when set and the
    // caller's source otherwise.
    if (!row.link) {
      o = py::Owned::borrow(row.side ? target.get() : source.get());
    } else {
      // The key is looked up in the row of the linked node, and side goes along with it. The
      // forward search in single_source_shortest_path_length passes a constant false in that
      // place.
      VKO_TRY(py::Owned k, g.py_row_key(names[*row.link], names[row.node], row.side));
      o = std::move(k);
    }
    PyList_SetItem(list.get(), i, o.release());
  }
  return list;
}

// ---- predecessor lists ----

py::PyResult predecessor(py::Args& a) {
  // A directed graph is refused before the source is turned into a key, so it gets the
  // not-implemented error even if the source is absent too.
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto source, a.get<py::Node>(1));
  VKO_TRY(auto cutoff, a.opt<py::U64>(2));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (g.is_directed()) return bridge::directed_not_implemented();
  VKO_TRY(std::string key, bridge::node_key_of(source.get()));
  // A missing source is an error in this function, so the kernel starts from a node known to be in
  // the graph.
  VKO_CHECK(bridge::validate_node_str(g, key, "Source"));
  VKO_TRY(auto u, g.undirected());
  auto lists = released([&] { return ka::predecessor(*u, key, cutoff); });
  VKO_TRY(py::Owned dict, py::take(PyDict_New()));
  // A node can have several predecessors, so the value is a list even when it holds one. Keys
  // become display objects here, after the search has released its rows.
  for (const auto& [node, preds] : lists) {
    VKO_TRY(py::Owned list, bridge::key_list(g, preds));
    VKO_TRY(py::Owned k, g.py_node_key(node));
    VKO_CHECK(set_item(dict.get(), k.get(), list.get()));
  }
  return dict;
}

}  // namespace _vko::algorithms::unweighted
