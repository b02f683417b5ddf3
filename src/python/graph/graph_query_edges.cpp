// Graph: edge listings by source node, common neighbours and adjacency-list
// lines. Undirected edges are reported once by the seen rule: a source's mark
// is set only after its row has been walked, so a self-loop is reported and an
// edge between two listed sources comes from the first of them.
#include <new>
#include <string>
#include <vector>

#include "python/binding/binding.hpp"
#include "python/classes/stored_dicts.hpp"
#include "python/lib/conversions.hpp"
#include "python/lib/graph_classes.hpp"
#include "python/graph/graph_query_common.hpp"
#include "python/graph/graph_query_functions.hpp"
#include "python/lib/node_key.hpp"
#include "python/lib/py_text.hpp"

namespace _vko {

namespace {

using namespace graph_query;
using py::Borrow;

// The node indices of the nbunch elements that are nodes, in order, repeats kept.
py::Result<std::vector<std::size_t>> nbunch_sources(PyGraph& g, const std::vector<py::Owned>& nbunch) {
  std::vector<std::size_t> out;
  out.reserve(nbunch.size());
  for (const py::Owned& x : nbunch) {
    VKO_TRY(auto index, g.cached_exact_string_node_index(x.get()));
    if (index) out.push_back(static_cast<std::size_t>(*index));
  }
  return out;
}

}  // namespace

void graph_query::plan_fresh_edge_dicts(FreshEdgeDicts& fresh, PyGraph& g, std::vector<FreshEdgeDicts::Pair> walk) {
  fresh.plan(g.inner, g.inner.node_count(), false, std::move(walk));
  // The filing reads the node names, which nothing changes until it has ended.
  const auto& names = g.inner.node_map().values_container();
  fresh.file_alongside(g.edge_py_attrs, [&names](std::size_t i, std::size_t j) {
    return PyGraph::edge_key_view(names[i].first, names[j].first);
  });
}

// edges_nbunch_data(g, nbunch, with_data)
py::PyResult edges_nbunch_data(py::Args& a) {
  VKO_TRY(std::vector<py::Owned> nbunch, a.get<py::Sequence>(1));
  VKO_TRY(bool with_data, a.get<py::Bool>(2));
  VKO_TRY(py::Borrowed gobj, a.get<py::Object>(0));
  if (!is_graph(gobj.get())) return py::none();
  auto held = py::RefMut<PyGraph>::take(gobj);
  if (!held) return py::none();
  PyGraph& g = **held;
  VKO_TRY(std::vector<std::size_t> sources, nbunch_sources(g, nbunch));
  const auto& nodes = g.inner.node_map().values_container();
  const auto& adj = g.inner.adjacency();
  std::vector<bool> seen(nodes.size(), false);
  CollectorPause pause;
  struct Remembered {
    std::size_t i, j;
    py::Owned dict;
  };
  std::vector<Remembered> remembered;
  // A listing that covers a good part of the graph reads the display objects
  // by index from the tuple cached per node change.
  std::optional<NodeDisplays> displays;
  if (sources.size() * 4 >= nodes.size()) {
    VKO_TRY(displays, NodeDisplays::of(g));
  }
  auto display = [&](std::size_t i) -> py::PyResult {
    if (displays) return py::Owned::borrow(displays->node(i));
    return g.py_node_key(nodes[i].first);
  };
  VKO_TRY(py::Owned out, py::take(PyList_New(0)));
  StoredDictMaker make;
  if (with_data && g.no_edge_dicts() && g.inner.edge_count() > 0) {
    // No edge has a dict yet: every dict listed is made from the store in
    // walk order and filed meanwhile (FreshEdgeDicts), then the tuples.
    std::vector<FreshEdgeDicts::Pair> walk;
    for (std::size_t i : sources) {
      for (vko_classes::NodeIndex p : adj[i])
        if (!seen[p]) walk.emplace_back(static_cast<std::uint32_t>(i), p);
      seen[i] = true;
    }
    // A listing of a good part of the graph counts every edge as exposed at
    // once (as the all-data view does).
    if (displays && !walk.empty()) g.mark_edges_dirty();
    FreshEdgeDicts fresh;
    plan_fresh_edge_dicts(fresh, g, std::move(walk));
    py::Status made = fresh.make_all(make);
    for (std::size_t k = 0; made && k < fresh.size(); ++k) {
      const auto [i, j] = fresh.pair(k);
      if (!displays) g.mark_edge_exposed(i, j);
      py::PyResult u = display(i);
      py::PyResult v = u ? display(j) : py::PyResult(std::move(u).error());
      py::PyResult t = v ? py::take(PyTuple_Pack(3, u->get(), v->get(), fresh.dict(k))) : std::move(v);
      made = t ? py::check(PyList_Append(out.get(), t->get())) : py::Status(std::move(t).error());
    }
    fresh.finish();
    VKO_CHECK(std::move(made));
    return out;
  }
  for (std::size_t i : sources) {
    const std::string& un = nodes[i].first;
    VKO_TRY(py::Owned u, display(i));
    for (vko_classes::NodeIndex p : adj[i]) {
      if (seen[p]) continue;
      VKO_TRY(py::Owned v, display(p));
      py::Owned d;
      if (!with_data) {
        d = py::none();
      } else if (PyObject* cached = g.cached_edge_py_attrs_by_index(i, p)) {
        d = py::Owned::borrow(cached);
        g.mark_edge_exposed(i, p);
      } else if (auto live = g.edge_py_attrs.empty()
                                 ? g.edge_py_attrs.end()
                                 : g.edge_py_attrs.find(PyGraph::edge_key_view(un, nodes[p].first));
                 live != g.edge_py_attrs.end()) {
        d = live->second;
        g.mark_edge_exposed(i, p);
        remembered.push_back({i, p, d});
      } else {
        // The dict handed out is the edge's live dict from now on (made from
        // its weight column entry or its stored map), as every other road
        // hands it out.
        VKO_TRY(d, g.live_edge_dict_at(i, p, make, true));
        g.mark_edge_exposed(i, p);
      }
      VKO_TRY(py::Owned t, py::take(PyTuple_Pack(3, u.get(), v.get(), d.get())));
      VKO_CHECK(py::check(PyList_Append(out.get(), t.get())));
    }
    seen[i] = true;
  }
  for (const Remembered& r : remembered) g.remember_edge_py_attrs_by_index(r.i, r.j, r.dict.get());
  return out;
}

// edges_nbunch_count(g, nbunch)
py::PyResult edges_nbunch_count(py::Args& a) {
  VKO_TRY(std::vector<py::Owned> nbunch, a.get<py::Sequence>(1));
  VKO_TRY(py::Borrowed gobj, a.get<py::Object>(0));
  static constexpr const char* kNotAGraph = "expected Graph, DiGraph, MultiGraph, or MultiDiGraph";
  if (!is_graph(gobj.get())) {
    if (is_graph_instance(gobj.get())) return py::none();
    return error_to_py(ErrorKind::type, kNotAGraph);
  }
  auto held = py::Ref<PyGraph>::take(gobj);
  if (!held) return error_to_py(ErrorKind::type, kNotAGraph);
  PyGraph& g = **held;
  VKO_TRY(std::vector<std::size_t> sources, nbunch_sources(g, nbunch));
  const auto& adj = g.inner.adjacency();
  std::vector<bool> seen(adj.size(), false);
  std::size_t count = 0;
  for (std::size_t i : sources) {
    for (vko_classes::NodeIndex p : adj[i])
      if (!seen[p]) ++count;
    seen[i] = true;
  }
  return py::take(PyLong_FromSize_t(count));
}

namespace {

// The self-loops at call time, as (n, n) or (n, n, live dict); a plain
// iterator over that snapshot, unaffected by later changes of the graph.
py::PyResult selfloop_edges(py::Self<PyGraph> self, py::Args& a) {
  VKO_TRY(py::Borrowed data, a.get<py::Object>(0));
  if (!is_exact_bool(data.get())) return py::none();
  const bool with_data = data.get() == Py_True;
  PyGraph& g = *self;
  if (with_data && g.inner.edge_count() > 0) g.mark_edges_dirty();
  const auto& nodes = g.inner.node_map().values_container();
  VKO_TRY(py::Owned out, py::take(PyList_New(0)));
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (!has_index_edge(g, i, i)) continue;
    const std::string& key = nodes[i].first;
    VKO_TRY(py::Owned n, g.py_node_key(key));
    py::Owned t;
    if (with_data) {
      VKO_TRY(py::Owned d, g.materialize_edge_py_attrs(key, key));
      VKO_TRY(t, py::take(PyTuple_Pack(3, n.get(), n.get(), d.get())));
    } else {
      VKO_TRY(t, py::take(PyTuple_Pack(2, n.get(), n.get())));
    }
    VKO_CHECK(py::check(PyList_Append(out.get(), t.get())));
  }
  return py::take(PyObject_GetIter(out.get()));
}

py::PyResult common_neighbors(py::Self<PyGraph> self, py::Args& a) {
  VKO_TRY(py::Borrowed u, a.get<py::Node>(0));
  VKO_TRY(py::Borrowed v, a.get<py::Node>(1));
  PyGraph& g = *self;
  if (!g.adj_py_keys.empty()) return py::none();
  std::optional<std::string> uk = node_key_to_string(u.get());
  if (!uk) return py::Error::raised();
  auto iu = g.inner.node_index(*uk);
  if (!iu) return error_to_py(ErrorKind::general, "u is not in the graph.");
  std::optional<std::string> vk = node_key_to_string(v.get());
  if (!vk) return py::Error::raised();
  auto iv = g.inner.node_index(*vk);
  if (!iv) return error_to_py(ErrorKind::general, "v is not in the graph.");
  const auto& adj = g.inner.adjacency();
  const auto& ru = adj[*iu];
  const auto& rv = adj[*iv];
  const bool u_short = ru.size() <= rv.size();
  const auto& small = u_short ? ru : rv;
  const auto& other = u_short ? rv : ru;
  vko_classes::OrderedSet<vko_classes::NodeIndex, vko_classes::IndexHash> in_small;
  in_small.reserve(small.size());
  for (auto w : small) in_small.insert(w);
  VKO_TRY(py::Owned out, py::take(PySet_New(nullptr)));
  for (auto w : other) {
    if (w == *iu || w == *iv || !in_small.contains(w)) continue;
    VKO_TRY(py::Owned obj, g.py_node_key(g.inner.node_name(w)));
    VKO_CHECK(py::check(PySet_Add(out.get(), obj.get())));
  }
  return out;
}

// str(obj) as UTF-8, appended to `line`.
py::Status append_str(std::string& line, PyObject* obj) {
  VKO_TRY(py::Owned text, py::take(PyObject_Str(obj)));
  std::optional<std::string_view> utf8 = str_utf8(text.get());
  if (!utf8) return py::Error::raised();
  line.append(*utf8);
  return py::success;
}

py::PyResult generate_adjlist_lines(py::Self<PyGraph> self, py::Args& a) {
  VKO_TRY(std::string_view delimiter, a.get<py::Str>(0));
  PyGraph& g = *self;
  const auto& nodes = g.inner.node_map().values_container();
  const auto& adj = g.inner.adjacency();
  std::vector<bool> seen(nodes.size(), false);
  VKO_TRY(py::Owned out, py::take(PyList_New(0)));
  std::string line;
  VKO_TRY(NodeDisplays displays, NodeDisplays::of(g));
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    line.clear();
    VKO_CHECK(append_str(line, displays.node(i)));
    for (vko_classes::NodeIndex j : adj[i]) {
      if (seen[j]) continue;
      line.append(delimiter);
      VKO_TRY(py::Owned vo, displays.adj(g, i, j));
      VKO_CHECK(append_str(line, vo.get()));
    }
    seen[i] = true;
    VKO_TRY(py::Owned s, new_str(line));
    VKO_CHECK(py::check(PyList_Append(out.get(), s.get())));
  }
  return out;
}

py::PyResult adjlist_canonical_body_safe(py::Self<PyGraph> self, py::Args&) {
  return py::boolean(self->node_key_map.empty() && self->adj_py_keys.empty());
}

void describe_edge_listing_methods(py::ClassBuilder<PyGraph>& c) {
  c.method<&selfloop_edges, Borrow::Exclusive>("_native_selfloop_edges($self, data, default=None)")
      .method<&common_neighbors>("_native_common_neighbors($self, u, v)")
      .method<&generate_adjlist_lines>("_native_generate_adjlist_lines($self, delimiter)")
      .method<&adjlist_canonical_body_safe>("_native_adjlist_canonical_body_safe($self)");
}

const bool registered_graph_query_edges = add_graph_methods(&describe_edge_listing_methods);

}  // namespace

}  // namespace _vko
