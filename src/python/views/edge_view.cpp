// EdgeView: G.edges of a Graph. Length, repr, iteration with the four data
// selections, calls with a node bunch and the set operators; item access and
// membership live in edge_view_access.cpp.
//
// Every listing walks the store's reference edge order: nodes in insertion
// order, each row in row order, an edge skipped when its other endpoint's row
// was walked already (so a self-loop comes once, and every other edge from
// its endpoint that comes first in node order). A node bunch only filters it.
// Tuples are built in one pass from node indices: the endpoint objects come
// from the node-object tuple the graph caches per nodes_seq, and only a graph
// with adjacency display overrides pays a lookup per edge.
#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "python/binding/binding.hpp"
#include "python/classes/stored_dicts.hpp"
#include "python/graph/graph_query_common.hpp"
#include "python/graph/py_graph.hpp"
#include "python/lib/conversions.hpp"
#include "python/views/graph_views.hpp"

namespace _vko::views {

namespace {

using py::Borrow;

EdgeView& view_of(PyObject* self) { return py::value_of<EdgeView>(self); }

// Which edges a walk keeps: all, or those with an endpoint in `keep`.
// The (outer, inner) node indices of the edges a listing keeps, in walk order.
using EdgePairs = std::vector<std::pair<std::size_t, std::size_t>>;

// Every edge, or (`edges`) only the listed ones.
struct EdgeFilter {
  const EdgePairs* edges = nullptr;
};

// Calls f(i, j) for every edge in reference order (each edge once, met from
// the row of its endpoint that comes first in node order); stops at the first
// error.
template <class F>
py::Status walk_edges(const PyGraph& g, EdgeFilter filter, F&& f) {
  if (filter.edges) {
    for (const auto& [i, j] : *filter.edges) VKO_CHECK(f(i, j));
    return py::success;
  }
  const auto& adj = g.inner.adjacency();
  std::vector<bool> walked(adj.size(), false);
  for (std::size_t i = 0; i < adj.size(); ++i) {
    for (vko_classes::NodeIndex j : adj[i]) {
      if (walked[j]) continue;
      VKO_CHECK(f(i, static_cast<std::size_t>(j)));
    }
    walked[i] = true;
  }
  return py::success;
}

// The edges with an endpoint among the nodes of `keys`, in the order the
// whole walk meets them, found from those nodes' rows alone: an edge {a, b}
// is met in the row of min(a, b), at b's place there.
EdgePairs bunch_edges(const PyGraph& g, const std::vector<std::string>& keys) {
  std::vector<std::size_t> bunch;
  for (const std::string& k : keys)
    if (auto i = g.inner.node_index(k)) bunch.push_back(*i);
  std::sort(bunch.begin(), bunch.end());
  bunch.erase(std::unique(bunch.begin(), bunch.end()), bunch.end());
  const auto& adj = g.inner.adjacency();
  auto in_bunch = [&](std::size_t x) { return std::binary_search(bunch.begin(), bunch.end(), x); };
  // (row node, place in its row, other end)
  std::vector<std::tuple<std::size_t, std::size_t, std::size_t>> met;
  for (std::size_t k : bunch) {
    const auto& row = adj[k];
    for (std::size_t place = 0; place < row.size(); ++place) {
      const auto j = static_cast<std::size_t>(row[place]);
      if (j >= k) {
        met.emplace_back(k, place, j);
      } else if (!in_bunch(j)) {
        // Met in j's row, at k's place there.
        const auto& other = adj[j];
        std::size_t at = 0;
        while (at < other.size() && static_cast<std::size_t>(other[at]) != k) ++at;
        met.emplace_back(j, at, k);
      }
    }
  }
  std::sort(met.begin(), met.end());
  EdgePairs out;
  out.reserve(met.size());
  for (const auto& [i, place, j] : met) out.emplace_back(i, j);
  return out;
}

// Endpoint objects of an edge by node index.
class Endpoints {
 public:
  static py::Result<Endpoints> of(PyGraph& g) {
    VKO_TRY(py::Owned nodes, g.cached_node_key_vec());
    return Endpoints(g, std::move(nodes));
  }
  PyObject* u(std::size_t i) const { return PyTuple_GetItem(nodes_.get(), static_cast<Py_ssize_t>(i)); }
  // The node objects by node index.
  PyObject* nodes() const { return nodes_.get(); }
  // The row key object of j in i's row (a new reference).
  py::PyResult v(std::size_t i, std::size_t j) const {
    if (g_->adj_py_keys.empty()) return py::Owned::borrow(u(j));
    return g_->py_adj_key(g_->inner.node_name(i), g_->inner.node_name(j));
  }

 private:
  Endpoints(PyGraph& g, py::Owned nodes) : g_(&g), nodes_(std::move(nodes)) {}
  PyGraph* g_;
  py::Owned nodes_;
};

// The live dict of edge (i, j), made from the store at first need.
py::PyResult live_edge_dict(PyGraph& g, std::size_t i, std::size_t j, StoredDictMaker& make) {
  if (!g.edge_attrs_by_index.empty()) {
    if (PyObject* d = g.cached_edge_py_attrs_by_index(i, j)) return py::Owned::borrow(d);
  }
  return g.live_edge_dict_at(i, j, make);
}

// Every edge dict may now be written from Python: the whole edge set counts as dirty.
void mark_all_edges_exposed(PyGraph& g) {
  g.mark_edges_dirty();
}

// The value of attribute `name` of the edge (i, j) as Python shows it (empty
// when absent), read by node index while no edge has a live dict: from its
// weight column entry, else from the store.
py::Result<py::Owned> edge_attr_value_at(const PyGraph& g, std::size_t i, std::size_t j, std::string_view name,
                                         PyObject* key, vko_runtime::RoveVazir& scratch) {
  if (!g.edge_py_attrs.empty())
    return g.edge_attr_py_value(g.inner.node_name(i), g.inner.node_name(j), name, key);
  if (auto position = g.column_position_between(i, j))
    return py::Owned::borrow(g.weight_column.value_for(*position, name));
  const vko_runtime::RoveVazir* value = g.inner.edge_attr_between(static_cast<vko_classes::NodeIndex>(i),
                                                                   static_cast<vko_classes::NodeIndex>(j), name, scratch);
  if (!value) return py::Owned();
  return cgse_value_to_py(*value);
}

// Where a listing puts its tuples, in order: a list, or a dict numbering
// them 0, 1, ... (the all-data cache).
class TupleSink {
 public:
  // `n`: the number of tuples to come, when known.
  static py::Result<TupleSink> open(bool numbered, std::optional<std::size_t> n) {
    TupleSink s;
    s.numbered_ = numbered;
    s.sized_ = !numbered && n.has_value();
    VKO_TRY(s.out_, py::take(numbered ? PyDict_New() : PyList_New(s.sized_ ? static_cast<Py_ssize_t>(*n) : 0)));
    return s;
  }
  py::Status put(py::Owned t) {
    const auto k = static_cast<Py_ssize_t>(count_++);
    if (numbered_) {
      VKO_TRY(py::Owned key, py::take(PyLong_FromSsize_t(k)));
      return py::check(PyDict_SetItem(out_.get(), key.get(), t.get()));
    }
    if (sized_) return py::check(PyList_SetItem(out_.get(), k, t.release()));
    return py::check(PyList_Append(out_.get(), t.get()));
  }
  py::Owned take() { return std::move(out_); }

 private:
  bool numbered_ = false;
  bool sized_ = false;
  std::size_t count_ = 0;
  py::Owned out_;
};

// An edge by node indices with the value a listing shows for it (owned).
struct NamedValue {
  std::size_t i, j;
  PyObject* x;
};
// Lets the values of a listing's entries go when it ends.
struct NamedValues {
  std::vector<NamedValue>& met;
  ~NamedValues() {
    for (const NamedValue& e : met) Py_DECREF(e.x);
  }
};

// The tuples of the kept edges by the selection, as a list, or `numbered`
// as a dict {0: t0, 1: t1, ...}. `all` data needs the graph held
// exclusively. A listing of every edge's dict on a graph that has handed out
// none makes the dicts through `fresh`, whose filing may still run when this
// returns: the caller finishes it before it runs code that could reach the
// graph again.
py::PyResult edge_tuples(PyGraph& g, const NodeViewData& sel, EdgeFilter filter, FreshEdgeDicts& fresh,
                         bool numbered) {
  VKO_TRY(Endpoints ends, Endpoints::of(g));
  const bool plain_v = g.adj_py_keys.empty();
  StoredDictMaker make;
  // The tuple of edge (i, j); `made`: its dict made for this listing (null: none).
  // The selected attribute's name, read once.
  std::string_view name;
  py::Owned key;
  if (!sel.is_none() && !sel.is_all()) {
    Py_ssize_t len = 0;
    const char* text = PyUnicode_AsUTF8AndSize(sel.name.get(), &len);
    if (!text) return py::Error::raised();
    name = std::string_view(text, static_cast<std::size_t>(len));
    // The name as the live dicts are asked for it, made once for the walk.
    VKO_TRY(key, py::take(PyUnicode_DecodeUTF8(text, len, "replace")));
  }
  vko_runtime::RoveVazir scratch;
  auto one = [&](std::size_t i, std::size_t j, PyObject* made) -> py::PyResult {
    PyObject* u = ends.u(i);
    py::Owned vo;
    PyObject* v = nullptr;
    if (plain_v) {
      v = ends.u(j);
    } else {
      VKO_TRY(vo, ends.v(i, j));
      v = vo.get();
    }
    if (sel.is_none()) return py::take(PyTuple_Pack(2, u, v));
    py::Owned x;
    if (made) {
      x = py::Owned::borrow(made);
    } else if (sel.is_all()) {
      VKO_TRY(x, live_edge_dict(g, i, j, make));
    } else {
      VKO_TRY(x, edge_attr_value_at(g, i, j, name, key.get(), scratch));
      if (!x) x = sel.missing();
    }
    return py::take(PyTuple_Pack(3, u, v, x.get()));
  };
  if (!sel.is_none() && !sel.is_all() && plain_v) {
    // One attribute of each edge: the values are read first, in walk order,
    // then the tuples are made while the node and value objects of the edges
    // some places on are fetched (they lie scattered through the heap).
    std::vector<NamedValue> met;
    met.reserve(filter.edges ? filter.edges->size() : g.inner.edge_count());
    NamedValues owned{met};
    VKO_CHECK(walk_edges(g, filter, [&](std::size_t i, std::size_t j) -> py::Status {
      VKO_TRY(py::Owned x, edge_attr_value_at(g, i, j, name, key.get(), scratch));
      if (!x) x = sel.missing();
      met.push_back(NamedValue{i, j, x.get()});
      static_cast<void>(x.release());  // held by `met` from now on
      return py::success;
    }));
    VKO_TRY(TupleSink out, TupleSink::open(numbered, met.size()));
    constexpr std::size_t kAhead = 8;
    for (std::size_t k = 0; k < met.size(); ++k) {
      if (k + kAhead < met.size()) {
        const NamedValue& next = met[k + kAhead];
        __builtin_prefetch(ends.u(next.i), 1);
        __builtin_prefetch(ends.u(next.j), 1);
        __builtin_prefetch(next.x, 1);
      }
      VKO_TRY(py::Owned t, py::take(PyTuple_Pack(3, ends.u(met[k].i), ends.u(met[k].j), met[k].x)));
      VKO_CHECK(out.put(std::move(t)));
    }
    return out.take();
  }
  if (!(sel.is_all() && !filter.edges && g.no_edge_dicts())) {
    VKO_TRY(TupleSink out, TupleSink::open(numbered, std::nullopt));
    VKO_CHECK(walk_edges(g, filter, [&](std::size_t i, std::size_t j) -> py::Status {
      VKO_TRY(py::Owned t, one(i, j, nullptr));
      return out.put(std::move(t));
    }));
    return out.take();
  }
  // Every edge's dict, made from the store in walk order and filed
  // meanwhile, then the tuples.
  std::vector<FreshEdgeDicts::Pair> walk;
  walk.reserve(g.inner.edge_count());
  VKO_CHECK(walk_edges(g, filter, [&](std::size_t i, std::size_t j) -> py::Status {
    walk.emplace_back(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j));
    return py::success;
  }));
  graph_query::plan_fresh_edge_dicts(fresh, g, std::move(walk));
  VKO_CHECK(fresh.make_all(make));
  VKO_TRY(TupleSink out, TupleSink::open(numbered, fresh.size()));
  for (std::size_t k = 0; k < fresh.size(); ++k) {
    fresh.fetch_ahead(k, ends.nodes());
    const auto [i, j] = fresh.pair(k);
    VKO_TRY(py::Owned t, one(i, j, fresh.dict(k)));
    VKO_CHECK(out.put(std::move(t)));
  }
  return out.take();
}

py::PyResult edge_tuples(PyGraph& g, const NodeViewData& sel, EdgeFilter filter) {
  FreshEdgeDicts fresh;
  py::PyResult out = edge_tuples(g, sel, filter, fresh, false);
  fresh.finish();
  return out;
}

// The (u, v) tuples of every edge: one list kept by the graph while both
// counters stay (display objects and row keys change only with them). The
// list is never handed out itself: iterators read it, set operators copy it.
py::PyResult plain_edge_tuples(PyGraph& g) {
  auto& cache = g.edge_pairs_cache;
  if (cache && cache->nodes_tag == g.nodes_seq && cache->edges_tag == g.edges_seq) return cache->dict;
  VKO_TRY(py::Owned list, edge_tuples(g, NodeViewData{}, {}));
  std::optional<EdgeIterCache> old = std::exchange(cache, EdgeIterCache{g.nodes_seq, g.edges_seq, list});
  return list;
}

py::Result<Py_ssize_t> len_slot(py::Self<EdgeView> self) {
  VKO_TRY(auto g, share_graph<PyGraph>(self->graph.get()));
  return static_cast<Py_ssize_t>(g->inner.edge_count());
}

py::PyResult repr_slot(py::Self<EdgeView> self) {
  VKO_TRY(auto g, share_graph<PyGraph>(self->graph.get()));
  return new_str("EdgeView(" + std::to_string(g->inner.edge_count()) + " edges)");
}

// All-data iteration: the values of the graph's cached dict {0: (u, v, d), ...},
// kept while both counters stay; a node change empties that dict in place, so
// a running iterator reports it as a changed dict.
py::PyResult iter_all_data(PyObject* graph) {
  VKO_TRY(auto g, own_graph<PyGraph>(graph));
  if (g->inner.edge_count() > 0) mark_all_edges_exposed(*g);
  auto& cache = g->edge_iter_cache;
  py::Owned dict;
  if (cache && cache->dict && cache->nodes_tag == g->nodes_seq && cache->edges_tag == g->edges_seq) {
    dict = cache->dict;
  } else {
    NodeViewData all;
    all.kind = NodeViewData::Kind::all;
    FreshEdgeDicts fresh;
    VKO_TRY(dict, edge_tuples(*g, all, {}, fresh, true));
    fresh.finish();
    std::optional<EdgeIterCache> old = std::exchange(cache, EdgeIterCache{g->nodes_seq, g->edges_seq, dict});
  }
  VKO_TRY(py::Owned values, py::take(PyObject_CallMethod(dict.get(), "values", nullptr)));
  return py::take(PyObject_GetIter(values.get()));
}

py::PyResult iter_slot(py::Self<EdgeView> self) {
  PyObject* graph = self->graph.get();
  // The snapshot is built whole before the first item is handed out.
  CollectorPause pause;
  if (self->data.is_all()) return iter_all_data(graph);
  py::Owned items;
  IterGuard guard;
  {
    VKO_TRY(auto g, share_graph<PyGraph>(graph));
    if (self->data.is_none()) {
      VKO_TRY(items, plain_edge_tuples(*g));
    } else {
      VKO_TRY(items, edge_tuples(*g, self->data, {}));
    }
    guard.kind = &kGraphKind;
    guard.graph = py::Owned::borrow(graph);
    guard.expected_len = g->inner.node_count();
    guard.expected_seq = g->nodes_seq;
  }
  return NodeViewIterator::make(std::move(items), std::move(guard));
}

// view(data=None, nbunch=None, default=None)
py::PyResult call(PyObject* self, PyObject* args, PyObject* kwargs) {
  PyObject* a[3];
  VKO_CHECK(parse_call_args(args, kwargs, "EdgeView.__call__", {"data", "nbunch", "default"}, a));
  PyObject* graph = view_of(self).graph.get();
  if (!a[1]) {
    VKO_TRY(NodeViewData sel, parse_data_with_default(a[0], a[2]));
    return EdgeView::make(graph, std::move(sel));
  }
  VKO_TRY(std::vector<std::string> keys, nbunch_key_list(a[1]));
  VKO_TRY(NodeViewData sel, parse_data_with_default(a[0], a[2]));
  if (keys.empty()) return py::take(PyList_New(0));
  // Taken once the caller's nbunch has been read: a generator runs with the
  // collector as the caller had it.
  CollectorPause pause;
  if (sel.is_all()) {
    VKO_TRY(auto g, own_graph<PyGraph>(graph));
    const EdgePairs edges = bunch_edges(*g, keys);
    for (const auto& [i, j] : edges) g->mark_edge_exposed(i, j);
    return edge_tuples(*g, sel, EdgeFilter{&edges});
  }
  VKO_TRY(auto g, share_graph<PyGraph>(graph));
  const EdgePairs edges = bunch_edges(*g, keys);
  return edge_tuples(*g, sel, EdgeFilter{&edges});
}

py::PyResult contains_spec_method(py::Self<EdgeView> self, py::Args& a) {
  VKO_TRY(py::Borrowed edge, a.get<py::Object>(0));
  VKO_TRY(bool r, edge_view_contains_spec(*self, edge.get()));
  return py::boolean(r);
}

py::Result<bool> contains_slot(py::Self<EdgeView> self, py::Borrowed e) {
  return edge_view_contains(*self, e.get());
}

py::PyResult getitem(PyObject* self, PyObject* key) { return edge_view_getitem(view_of(self), key); }

template <SetOp Op>
PyObject* number_slot(PyObject* a, PyObject* b) noexcept {
  const bool forward = py::Class<EdgeView>::check(a);
  if (!forward && !py::Class<EdgeView>::check(b)) Py_RETURN_NOTIMPLEMENTED;
  PyObject* self = forward ? a : b;
  PyObject* other = forward ? b : a;
  return py::detail::finish(py::detail::guarded(self, Borrow::Shared, [&]() -> py::PyResult {
    VKO_TRY(py::Owned m, collect_edge_tuples(view_of(self).graph.get()));
    if (!forward && Op == SetOp::Sub) return view_reflected_difference(m.get(), other);
    return view_set_op(Op, [&]() -> py::PyResult { return m; }, other, true);
  }));
}

}  // namespace

py::PyResult collect_edge_tuples(PyObject* graph) {
  CollectorPause pause;
  VKO_TRY(auto g, share_graph<PyGraph>(graph));
  VKO_TRY(py::Owned cached, plain_edge_tuples(*g));
  return py::take(PyList_GetSlice(cached.get(), 0, PyList_Size(cached.get())));
}

py::PyResult EdgeView::make(PyObject* graph, NodeViewData data) {
  py::Owned override_obj;
  {
    VKO_TRY(auto g, share_graph<PyGraph>(graph));
    if (g->instance_dict && g->instance_dict->private_adjacency) {
      VKO_TRY(auto entry, graph_query::registered_dict_entry(*g, "_vko_private_adj_override"));
      if (entry) override_obj = std::move(*entry);
    }
  }
  return py::Class<EdgeView>::create(EdgeView{std::move(data), py::Owned::borrow(graph), std::move(override_obj)});
}

int EdgeView::traverse(visitproc visit, void* arg) {
  Py_VISIT(graph.get());
  Py_VISIT(adj_override.get());
  return data.traverse(visit, arg);
}

void EdgeView::describe(py::ClassBuilder<EdgeView>& c) {
  c.name("quorbel_plexanth.EdgeView")
      .doc("A view of the graph's edges. Supports ``len``, ``in``, iteration, and ``[]``.")
      .len<&len_slot>()
      .repr<&repr_slot>()
      .iter<&iter_slot>()
      .contains<&contains_slot>()
      .slot(Py_mp_subscript, reinterpret_cast<void*>(&binary_slot<&getitem, Borrow::Shared>))
      .slot(Py_tp_call, reinterpret_cast<void*>(&call_slot<&call, Borrow::Shared>))
      .slot(Py_nb_or, reinterpret_cast<void*>(&number_slot<SetOp::Or>))
      .slot(Py_nb_and, reinterpret_cast<void*>(&number_slot<SetOp::And>))
      .slot(Py_nb_xor, reinterpret_cast<void*>(&number_slot<SetOp::Xor>))
      .slot(Py_nb_subtract, reinterpret_cast<void*>(&number_slot<SetOp::Sub>))
      .method<&contains_spec_method>("contains_edge_spec($self, edge)");
}

}  // namespace _vko::views
