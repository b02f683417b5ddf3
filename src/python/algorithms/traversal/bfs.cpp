// Breadth-first functions: edges, trees, predecessor and successor lists,
// descendants at a distance, layers, and the beam, labelled and generic
// halves that the Python layer completes.
#include "python/algorithms/traversal/traversal.hpp"
#include "python/algorithms/traversal/walk_common.hpp"

namespace _vko::algorithms::traversal {

namespace va = vko_algorithms;

namespace {

using bridge::extract_graph;

// The breadth-first tree edges from `key` on the graph's own rows
// (predecessor rows when `reverse` on a directed class), lock released.
py::Result<KeyPairs> bfs_tree_edges(GraphRef& g, const std::string& key, bool reverse, DepthLimit limit) {
  // The stores are tried in turn, so the last line may dereference the multidigraph store: the
  // other three classes have been ruled out by then. The undirected branches ignore `reverse`,
  // since their edges have no direction.
  return bridge::released([&]() -> KeyPairs {
    if (const auto* s = g.graph_store()) return va::bfs_edges(*s, key, limit);
    if (const auto* s = g.digraph_store())
      return reverse ? va::bfs_edges_directed_reverse(*s, key, limit) : va::bfs_edges_directed(*s, key, limit);
    if (const auto* s = g.multigraph_store()) return va::multigraph_bfs_edges(*s, key, limit);
    return owned_pairs(va::multidigraph_bfs_edges_csr(*g.multidigraph_store(), key, reverse, limit));
  });
}

// (g, source, reverse=False, depth_limit=None, sort_neighbors=None), checked.
struct SourceCall {
  // The source is only borrowed from the call's arguments, so a SourceCall must not outlive them.
  // `key` is the name the kernels look up, while `source` is kept to show the caller's own object
  // in results.
  GraphRef g;
  py::Borrowed source;
  std::string key;
  bool reverse = false;
  DepthLimit limit;
};

// Functions without a reverse parameter have the depth limit one place earlier: bfs_edges reads it
// at index 3, bfs_predecessors at index 2. An error in any argument, or in finding the source's
// key, returns before a walk starts.
py::Result<SourceCall> source_call(py::Args& a, bool has_reverse) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto source, a.get<py::Node>(1));
  bool reverse = false;
  std::size_t next = 2;
  if (has_reverse) {
    VKO_TRY(reverse, a.get_or<py::Bool>(2, false));
    next = 3;
  }
  VKO_TRY(DepthLimit limit, a.opt<py::U64>(next));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(std::string key, member_key(g, source.get()));
  return SourceCall{std::move(g), source, std::move(key), reverse, limit};
}

}  // namespace

py::PyResult bfs_edges(py::Args& a) {
  VKO_TRY(SourceCall c, source_call(a, true));
  // The dereference of node_index needs a key that names a node of the graph, which is why
  // member_key has to run first in source_call.
  if (c.g.graph_store() || c.g.digraph_store()) {
    // Simple classes: the walk by node index, shown through the node objects.
    const std::size_t s = *c.g.node_index(c.key);
    va::IndexEdges edges = bridge::released([&] {
      if (const auto* st = c.g.graph_store()) return va::bfs_edge_indices(*st, s, c.limit);
      return va::bfs_edge_indices_directed(*c.g.digraph_store(), s, c.reverse, c.limit);
    });
    // The display gets the source's index together with the caller's object for it, since the walk
    // itself yields bare indices. It is built after the walk, with the lock held again, because it
    // handles Python objects.
    VKO_TRY(auto d, bridge::WalkDisplay::make(c.g, std::pair{s, c.source.get()}, c.reverse));
    return bridge::walk_pair_list(d, edges);
  }
  VKO_TRY(KeyPairs pairs, bfs_tree_edges(c.g, c.key, c.reverse, c.limit));
  // The multigraph classes walk by key instead, so the objects to show are worked out from the
  // finished pairs: discovery builds the map and display_pair_list reads it.
  VKO_TRY(auto map, discovery(c.g, pairs, c.key, c.source.get(), c.reverse));
  return display_pair_list(c.g, pairs, map);
}

py::PyResult bfs_tree(py::Args& a) {
  VKO_TRY(SourceCall c, source_call(a, true));
  KeyPairs pairs;
  if (const auto* s = c.g.multigraph_store()) {
    // The walk over the store's integer rows, node positions named in node order.
    pairs = bridge::released([&] {
      const std::vector<std::string_view> names = s->nodes_ordered();
      const auto rows = s->int_adjacency();
      // The kernel wants a position in `names`, not a key, so the source is found by a linear
      // scan. The scan would end at names.size() for an absent key, so it too relies on the key
      // from source_call.
      std::size_t pos = 0;
      while (pos < names.size() && names[pos] != c.key) ++pos;
      return va::bfs_edges_indexed(*rows, names, pos, c.limit);
    });
  } else {
    VKO_TRY(pairs, bfs_tree_edges(c.g, c.key, c.reverse, c.limit));
  }
  // The last argument is true only for a reversed walk on a directed class; on an undirected one
  // `reverse` has no effect on the walk and must not affect the tree either.
  return tree_digraph(c.g, pairs, c.key, c.source.get(), {}, c.reverse && c.g.is_directed());
}

py::PyResult bfs_predecessors(py::Args& a) {
  VKO_TRY(SourceCall c, source_call(a, false));
  VKO_TRY(va::PredecessorMap preds,
          on_simple_store<va::PredecessorMap>(
              c.g, [&](const va::Graph& s) { return va::bfs_predecessors(s, c.key, c.limit); },
              [&](const va::DiGraph& s) { return va::bfs_predecessors_directed(s, c.key, c.limit); }));
  KeyPairs pairs;
  pairs.reserve(preds.size());
  // The kernel yields (child, parent) but discovery takes (parent, child), so the pairs are
  // flipped here and flipped back on output. On the path a-b-c from a, (b, a), (c, b) become (a,
  // b), (b, c), and the list again holds (b, a), (c, b).
  for (const auto& [child, parent] : preds) pairs.emplace_back(parent, child);
  VKO_TRY(auto map, discovery(c.g, pairs, c.key, c.source.get()));
  VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(pairs.size()))));
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    VKO_TRY(py::Owned child, c.g.disp_or_node_key(map, pairs[i].second));
    VKO_TRY(py::Owned parent, c.g.disp_or_node_key(map, pairs[i].first));
    VKO_TRY(py::Owned t, py::take(PyTuple_Pack(2, child.get(), parent.get())));
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), t.release());
  }
  return list;
}

py::PyResult bfs_successors(py::Args& a) {
  VKO_TRY(SourceCall c, source_call(a, false));
  VKO_TRY(va::SuccessorMap succs,
          on_simple_store<va::SuccessorMap>(
              c.g, [&](const va::Graph& s) { return va::bfs_successors(s, c.key, c.limit); },
              [&](const va::DiGraph& s) { return va::bfs_successors_directed(s, c.key, c.limit); }));
  KeyPairs pairs;
  // The groups are flattened only to feed discovery: a: [b, c] and b: [d] give (a, b), (a, c), (b,
  // d). The result is built from `succs` again, which still has the grouping, so its list is sized
  // by parents, not by pairs.
  for (const auto& [parent, children] : succs)
    for (const auto& child : children) pairs.emplace_back(parent, child);
  VKO_TRY(auto map, discovery(c.g, pairs, c.key, c.source.get()));
  VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(succs.size()))));
  Py_ssize_t i = 0;
  for (const auto& [parent, children] : succs) {
    VKO_TRY(py::Owned p, c.g.disp_or_node_key(map, parent));
    VKO_TRY(py::Owned kids, py::take(PyList_New(static_cast<Py_ssize_t>(children.size()))));
    for (std::size_t k = 0; k < children.size(); ++k) {
      VKO_TRY(py::Owned o, c.g.disp_or_node_key(map, children[k]));
      PyList_SetItem(kids.get(), static_cast<Py_ssize_t>(k), o.release());
    }
    VKO_TRY(py::Owned t, py::take(PyTuple_Pack(2, p.get(), kids.get())));
    PyList_SetItem(list.get(), i++, t.release());
  }
  return list;
}

py::PyResult descendants_at_distance(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto source, a.get<py::Node>(1));
  VKO_TRY(std::uint64_t distance, a.get<py::U64>(2));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(std::string key, member_key(g, source.get()));
  VKO_TRY(KeyList ring, on_simple_store<KeyList>(
                            g, [&](const va::Graph& s) { return va::descendants_at_distance(s, key, distance); },
                            [&](const va::DiGraph& s) {
                              return va::descendants_at_distance_directed(s, key, distance);
                            }));
  // CPython lets PySet_Add fill a frozenset that no other code has seen yet, so the set must be
  // completed before it is returned.
  VKO_TRY(py::Owned set, py::take(PyFrozenSet_New(nullptr)));
  for (const auto& k : ring) {
    VKO_TRY(py::Owned o, g.py_node_key(k));
    VKO_CHECK(py::check(PySet_Add(set.get(), o.get())));
  }
  return set;
}

namespace {

// ---- layers ----

// The layers of a Graph or DiGraph by node index.
py::PyResult simple_layers(const GraphRef& g, const std::vector<std::string>& keys,
                           const vko_classes::NameMap<py::Owned>& source_objects) {
  // Each key must already be known to be in the graph, as the index is dereferenced unchecked;
  // bfs_layers tests has_node before it adds a key.
  std::vector<std::size_t> sources;
  sources.reserve(keys.size());
  for (const auto& k : keys) sources.push_back(*g.node_index(k));
  va::IndexLayers layers = bridge::released([&] {
    if (const auto* st = g.graph_store()) return va::bfs_layer_indices(*st, sources);
    return va::bfs_layer_indices_directed(*g.digraph_store(), sources);
  });
  // No single source is passed, since there may be several; the loop below shows sources through
  // `source_objects` itself.
  VKO_TRY(auto d, bridge::WalkDisplay::make(g, std::nullopt, false));
  VKO_TRY(py::Owned out, py::take(PyList_New(static_cast<Py_ssize_t>(layers.size()))));
  for (std::size_t l = 0; l < layers.size(); ++l) {
    const auto& layer = layers[l];
    VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(layer.size()))));
    for (std::size_t i = 0; i < layer.size(); ++i) {
      const auto [node, parent] = layer[i];
      PyObject* o = nullptr;
      // kNoIndex as parent marks a node the walk started from. Other nodes are shown by way of the
      // edge from their parent, and a source by the caller's object, with the graph's own as
      // fallback.
      if (parent != va::kNoIndex) {
        VKO_TRY(o, d.discover(parent, node));
      } else {
        auto it = source_objects.find(g.own_key(node));
        o = it != source_objects.end() ? it->second.get() : d.at(node);
      }
      // `o` is a borrowed pointer on each path, while PyList_SetItem takes over a reference, so
      // one is added first. Without it the list would later drop a reference it never owned.
      Py_INCREF(o);
      PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), o);
    }
    PyList_SetItem(out.get(), static_cast<Py_ssize_t>(l), list.release());
  }
  return out;
}

}  // namespace

py::PyResult bfs_layers(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto sources, a.get<py::Object>(1));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  // The argument is first tried as a single node. A tuple (1, 2) that is itself a node is
  // therefore one source, and only otherwise are 1 and 2 taken as two.
  VKO_TRY(std::string whole, bridge::node_key_of(sources.get()));
  // Key -> the caller's object for it (first in set order wins).
  vko_classes::NameMap<py::Owned> source_objects;
  std::vector<std::string> keys;
  if (g.has_node(whole)) {
    // The map copies the key, so this has to come before the next line moves `whole` away.
    source_objects.emplace(whole, py::Owned::borrow(sources.get()));
    keys.push_back(std::move(whole));
  } else {
    py::Owned iter = py::Owned::steal(PyObject_GetIter(sources.get()));
    if (!iter) {
      // An argument that is neither a node nor iterable is reported as a missing node, so Python's
      // own TypeError is cleared first. A missing member of an iterable is reported below with a
      // different error kind.
      PyErr_Clear();
      VKO_TRY(std::string text, bridge::node_not_in_graph_text(sources.get()));
      return error_to_py(ErrorKind::node_not_found, text);
    }
    VKO_TRY(py::Owned items, py::take(PySequence_List(iter.get())));
    // The set removes sources that are equal in Python, and its iteration order becomes the order
    // of the sources. An unhashable member fails here with Python's error.
    VKO_TRY(py::Owned set, py::take(PySet_New(items.get())));
    VKO_TRY(py::Owned members, py::take(PyObject_GetIter(set.get())));
    while (PyObject* raw = PyIter_Next(members.get())) {
      py::Owned member = py::Owned::steal(raw);
      VKO_TRY(std::string key, bridge::node_key_of(member.get()));
      if (!g.has_node(key)) {
        VKO_TRY(std::string text, bridge::node_not_in_graph_text(member.get()));
        return error_to_py(ErrorKind::general, text);
      }
      // Two members that differ in Python can still share a key. The first object is then kept for
      // display, though the key is added to `keys` each time. `member` is moved only when it is
      // stored, and `key` only after its last use.
      if (source_objects.find(key) == source_objects.end()) source_objects.emplace(key, std::move(member));
      keys.push_back(std::move(key));
    }
    // PyIter_Next returns null both at the end and on failure, so the pending error tells the two
    // apart.
    if (PyErr_Occurred()) return py::Error::raised();
  }
  if (g.graph_store() || g.digraph_store()) return simple_layers(g, keys, source_objects);
  // The views point into the strings of `keys`, which must stay unchanged until the walk is done.
  const std::vector<std::string_view> views(keys.begin(), keys.end());
  VKO_TRY(va::ParentLayers layers,
          on_simple_store<va::ParentLayers>(
              g, [&](const va::Graph& s) { return va::bfs_layers_multi_with_parents(s, views); },
              [&](const va::DiGraph& s) { return va::bfs_layers_directed_multi_with_parents(s, views); }));
  VKO_TRY(py::Owned out, py::take(PyList_New(static_cast<Py_ssize_t>(layers.size()))));
  for (std::size_t l = 0; l < layers.size(); ++l) {
    const auto& layer = layers[l];
    VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(layer.size()))));
    for (std::size_t i = 0; i < layer.size(); ++i) {
      py::Owned o;
      // The same choice as in simple_layers, by key: a node with a parent is shown as that
      // parent's row has it, a source as the caller gave it, and anything else as the graph's node
      // object.
      if (layer[i].parent) {
        VKO_TRY(o, g.py_row_key(*layer[i].parent, layer[i].node, false));
      } else if (auto it = source_objects.find(layer[i].node); it != source_objects.end()) {
        // Copying the owner leaves the map's entry intact and gives `o` a reference of its own,
        // which release() then hands to the list.
        o = it->second;
      } else {
        VKO_TRY(o, g.py_node_key(layer[i].node));
      }
      PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), o.release());
    }
    PyList_SetItem(out.get(), static_cast<Py_ssize_t>(l), list.release());
  }
  return out;
}

namespace {

// ---- beam, labelled and generic halves (undirected view, node objects) ----

py::Result<bridge::UndirectedRows> undirected_view(GraphRef& g) { return g.undirected(); }

}  // namespace

py::PyResult bfs_beam_edges_accel(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto source, a.get<py::Node>(1));
  VKO_TRY(std::uint64_t width, a.get_or<py::U64>(2, 100));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(auto rows, undirected_view(g));
  // Here the source is only turned into its key, not passed through member_key as in source_call,
  // so the kernel receives the name without a membership check in this function.
  VKO_TRY(std::string key, bridge::node_key_of(source.get()));
  KeyPairs pairs = bridge::released([&] { return va::bfs_beam_edges(*rows, key, width); });
  return node_pair_list(g, pairs);
}

py::PyResult bfs_labeled_edges_accel(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto source, a.get<py::Node>(1));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(auto rows, undirected_view(g));
  VKO_TRY(std::string key, bridge::node_key_of(source.get()));
  auto triples = bridge::released([&] { return va::bfs_labeled_edges(*rows, key); });
  VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(triples.size()))));
  for (std::size_t i = 0; i < triples.size(); ++i) {
    VKO_TRY(py::Owned u, g.py_node_key(triples[i].u));
    VKO_TRY(py::Owned v, g.py_node_key(triples[i].v));
    // The label comes as a view with a length, so the string is built from pointer and size
    // instead of relying on a terminating zero.
    const std::string_view text = va::bfs_edge_label_text(triples[i].label);
    VKO_TRY(py::Owned label,
            py::take(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()))));
    VKO_TRY(py::Owned t, py::take(PyTuple_Pack(3, u.get(), v.get(), label.get())));
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), t.release());
  }
  return list;
}

py::PyResult generic_bfs_edges_accel(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto source, a.get<py::Node>(1));
  // The limit is optional and sits at index 2, as there is no reverse parameter: the walk uses the
  // undirected rows even for directed classes.
  VKO_TRY(DepthLimit limit, a.opt<py::U64>(2));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(auto rows, undirected_view(g));
  VKO_TRY(std::string key, bridge::node_key_of(source.get()));
  KeyPairs pairs = bridge::released([&] { return va::generic_bfs_edges(*rows, key, limit); });
  // Nodes are shown without a discovery map, so neither the caller's source object nor the edges
  // walked are handed over for choosing the displayed objects.
  return node_pair_list(g, pairs);
}

}  // namespace _vko::algorithms::traversal
