// GraphRef: borrowing, store selection, the projection cache and the
// display-object and attribute-dict lookups.
#include "python/bridge/graph_ref.hpp"

#include <algorithm>
#include <atomic>
#include <new>
#include <numeric>

#include "algorithms/community/community.hpp"
#include "algorithms/rows/kernel_helpers.hpp"
#include "algorithms/rows/projections.hpp"
#include "classes/beside_thread.hpp"
#include "python/bridge/storage_positions.hpp"
#include "python/classes/stored_dicts.hpp"
#include "python/lib/conversions.hpp"

namespace _vko::bridge {

namespace {

using vko_classes::Graph;
using vko_classes::MultiGraph;
using vko_classes::NodeIndex;
using vko_classes::digraph::DiGraph;
using vko_classes::digraph::MultiDiGraph;

// A shared_ptr that refers to a store without owning it (the graph's own
// store, kept alive by the GraphRef's borrow).
template <class T>
std::shared_ptr<const T> unowned(const T* p) {
  // The aliasing constructor with an empty owner makes a pointer that is not null but has no
  // control block, so copies count nothing and the last one frees nothing. It is good only while
  // the GraphRef holds its borrow.
  return std::shared_ptr<const T>(std::shared_ptr<const void>{}, p);
}

// The exact type is compared first, so the walk over base classes runs only for other types;
// instances of subclasses are accepted too.
bool type_matches(PyObject* obj, PyTypeObject* type) {
  return Py_TYPE(obj) == type || PyType_IsSubtype(Py_TYPE(obj), type);
}

const char* class_name(GraphClassKind kind) {
  switch (kind) {
    case GraphClassKind::Graph: return "Graph";
    case GraphClassKind::DiGraph: return "DiGraph";
    case GraphClassKind::MultiGraph: return "MultiGraph";
    case GraphClassKind::MultiDiGraph: return "MultiDiGraph";
  }
  // Reached only when kind is none of the four cases above.
  return "Graph";
}

// A projection build that the store refused.
template <class T>
py::Result<std::shared_ptr<const T>> shared_or_error(vko_algorithms::Built<T> built) {
  // A refused build becomes a general Python error here, so the callers can pass the result on
  // without looking inside Built.
  if (!built.ok()) return error_to_py(ErrorKind::general, built.error());
  return std::shared_ptr<const T>(std::make_shared<T>(std::move(built.value())));
}

// Node names of a multigraph store, in node order.
std::vector<std::string_view> names_of(const MultiGraph& g) { return g.nodes_ordered(); }
// The views refer to strings owned by the store, so they hold only while the store stays
// unchanged, which the shared borrow provides for. This store is walked as a map of names to
// attributes, hence node.first.
std::vector<std::string_view> names_of(const MultiDiGraph& g) {
  std::vector<std::string_view> out;
  out.reserve(g.node_count());
  for (const auto& node : g.nodes()) out.emplace_back(node.first);
  return out;
}
// Entry i is the name of node i. The copy and row builders below depend on this when they turn
// index pairs back into names.
std::vector<std::string_view> names_of(const Graph& g) {
  std::vector<std::string_view> out;
  out.reserve(g.node_count());
  for (std::size_t i = 0; i < g.node_count(); ++i) out.push_back(g.node_name(i));
  return out;
}
std::vector<std::string_view> names_of(const DiGraph& g) {
  std::vector<std::string_view> out;
  out.reserve(g.node_count());
  for (std::size_t i = 0; i < g.node_count(); ++i) out.push_back(g.node_key(i));
  return out;
}

}  // namespace

// ---- borrowing ----

py::Result<GraphRef> extract_graph(PyObject* obj) {
  // The classes are tried in the order of kGraphClassOrder, and the first whose type matches and
  // whose shared borrow succeeds wins. An object that is not live, or whose borrow is refused, is
  // passed over like a type that does not match and ends in the type error below.
  for (GraphClassKind kind : kGraphClassOrder) {
    const GraphClassHooks* hooks = graph_class_hooks(kind);
    if (!hooks || !hooks->type || !hooks->store) continue;
    if (!type_matches(obj, hooks->type)) continue;
    py::ObjectHeader& h = py::header_of(obj);
    if (!h.live || !h.borrow.try_shared()) continue;
    // From here the ref owns the borrow just taken, so each return below, the out-of-memory one
    // included, releases it through the destructor.
    GraphRef ref(kind, hooks, obj);
    // A store with removals pending renumbers here, where a failure can still
    // be reported: the algorithms read it through noexcept paths and get it
    // settled (the borrow keeps it so).
    try {
      // Only the two simple stores are settled here; both multigraph kinds are returned as they
      // are.
      if (const Graph* s = ref.graph_store()) s->settle();
      else if (const DiGraph* s = ref.digraph_store()) s->settle();
    } catch (const std::bad_alloc&) {
      return py::Error::no_memory();
    }
    return ref;
  }
  return error_to_py(ErrorKind::type, "expected Graph, DiGraph, MultiGraph, or MultiDiGraph");
}

// The shared borrow must have been taken before this runs: the constructor does not take one, yet
// the destructor releases one. The strong reference to obj keeps the store behind store_ in
// existence.
GraphRef::GraphRef(GraphClassKind kind, const GraphClassHooks* hooks, PyObject* obj) noexcept
    : kind_(kind), hooks_(*hooks), obj_(py::Owned::borrow(obj)), store_(hooks->store(obj)) {}

// The borrow travels with obj_. The destructor does nothing for a ref without an object, so the
// moved-from ref has to be left with an empty obj_ for the borrow to be released just once.
GraphRef::GraphRef(GraphRef&& other) noexcept
    : kind_(other.kind_),
      hooks_(other.hooks_),
      obj_(std::move(other.obj_)),
      store_(other.store_),
      undirected_cell_(std::move(other.undirected_cell_)),
      directed_cell_(std::move(other.directed_cell_)),
      order_cell_(std::move(other.order_cell_)),
      rows_cell_(std::move(other.rows_cell_)) {}

GraphRef::~GraphRef() {
  if (!obj_) return;
  // Snapshots first: a kernel's last reference may free a large projection.
  undirected_cell_.reset();
  // For a MultiDiGraph both cells can be filled at once, because its undirected projection is made
  // from its directed one.
  directed_cell_.reset();
  order_cell_.reset();
  rows_cell_.reset();
  // The borrow flag lives in the object's header, so it is released before the reference is
  // dropped; in the other order the object could be gone by then.
  py::header_of(obj_.get()).borrow.release_shared();
  obj_.reset();
}

// The cast is valid because store_ came from the hooks of this same kind_. The four accessors
// return null for every other kind, so a call serves both as the test and as the access.
const Graph* GraphRef::graph_store() const noexcept {
  return kind_ == GraphClassKind::Graph ? static_cast<const Graph*>(store_) : nullptr;
}
const DiGraph* GraphRef::digraph_store() const noexcept {
  return kind_ == GraphClassKind::DiGraph ? static_cast<const DiGraph*>(store_) : nullptr;
}
const MultiGraph* GraphRef::multigraph_store() const noexcept {
  return kind_ == GraphClassKind::MultiGraph ? static_cast<const MultiGraph*>(store_) : nullptr;
}
const MultiDiGraph* GraphRef::multidigraph_store() const noexcept {
  return kind_ == GraphClassKind::MultiDiGraph ? static_cast<const MultiDiGraph*>(store_) : nullptr;
}

template <class F>
static decltype(auto) visit_store(const GraphRef& g, F&& f) {
  // At most one accessor gives a pointer, so the order of the tests does not matter, and the last
  // store is used without a test because kind_ has no fifth case. The callback must return the
  // same type for each store, which is why many callers spell out the return type.
  if (auto* s = g.graph_store()) return f(*s);
  if (auto* s = g.digraph_store()) return f(*s);
  if (auto* s = g.multigraph_store()) return f(*s);
  return f(*g.multidigraph_store());
}

const vko_runtime::RuntimePolicy& GraphRef::runtime_policy() const noexcept {
  // The written return type keeps this a reference into the store. A plain lambda would return the
  // policy by value, and the method would hand out a reference to a dead temporary.
  return visit_store(*this, [](const auto& s) -> const vko_runtime::RuntimePolicy& { return s.runtime_policy(); });
}

std::size_t GraphRef::node_count() const noexcept {
  return visit_store(*this, [](const auto& s) -> std::size_t { return s.node_count(); });
}

std::uint64_t GraphRef::edge_count() const noexcept {
  return visit_store(*this, [](const auto& s) -> std::uint64_t { return s.edge_count(); });
}

std::optional<std::size_t> GraphRef::node_index(std::string_view key) const {
  // MultiGraph offers this lookup as node_position, the other stores as node_index. The empty
  // optional means that the key is not a node.
  return visit_store(*this, [&](const auto& s) -> std::optional<std::size_t> {
    if constexpr (std::is_same_v<std::decay_t<decltype(s)>, MultiGraph>) return s.node_position(key);
    else return s.node_index(key);
  });
}

void GraphRef::node_indices(std::span<const std::string_view> keys,
                            std::span<std::optional<std::size_t>> out) const {
  // The Graph store looks a batch up in one pass; the others key by key.
  if (auto* s = graph_store()) return s->node_indices(keys, out);
  // out must have at least as many places as keys; out[i] answers keys[i], and an unknown key
  // gives an empty optional in its place.
  for (std::size_t i = 0; i < keys.size(); ++i) out[i] = node_index(keys[i]);
}

// ---- the projection cache ----

ProjectionCache* GraphRef::current_cache() {
  // Null tells the callers that this class keeps no cache. They then build what they need and
  // share it with no other call.
  if (!hooks_.projection_cache) return nullptr;
  std::shared_ptr<ProjectionCache>* slot = hooks_.projection_cache(obj_.get());
  if (!slot) return nullptr;
  // The cache is made on first use and left in the slot, so later calls on the same graph find it.
  // A new one is not yet filled, which sends it through the reset below.
  if (!*slot) *slot = std::make_shared<ProjectionCache>();
  ProjectionCache* cache = slot->get();
  const std::uint64_t revision =
      visit_store(*this, [](const auto& s) -> std::uint64_t { return s.revision(); });
  const std::size_t nodes = node_count();
  const std::uint64_t edges = edge_count();
  std::lock_guard lock(cache->mutex);
  // The entries belong to one state of the store, named by revision, node count and edge count
  // together. If they were built at revision 7 with 3 nodes and 2 edges, a call that sees revision
  // 8 empties everything, even though both counts are unchanged. A new kind of entry must be added
  // to this list, or it would outlive the state it was built from.
  if (!cache->filled || cache->revision != revision || cache->nodes != nodes || cache->edges != edges) {
    // A reset drops only the cache's own reference. A call that already holds a snapshot in one of
    // its cells goes on using it.
    cache->undirected.reset();
    cache->directed.reset();
    cache->canonical_order.reset();
    cache->undirected_rows.reset();
    cache->weighted_undirected.clear();
    cache->weighted_directed.clear();
    cache->dijkstra_undirected.clear();
    cache->dijkstra_directed.clear();
    cache->dijkstra_rows.clear();
    cache->modularity_degrees.clear();
    cache->node_dict_places = LiveDictPlaces{};
    cache->dicts_by_address.reset();
    cache->revision = revision;
    cache->nodes = nodes;
    cache->edges = edges;
    cache->filled = true;
  }
  // The mutex is free again on return, so callers lock it themselves for each look at an entry.
  // They call this before they lock, since it takes the same mutex.
  return cache;
}

template <class T, class Build>
py::Result<std::shared_ptr<const T>> GraphRef::cached(std::shared_ptr<const T> ProjectionCache::*slot,
                                                      std::shared_ptr<const T>& local, Build&& build) {
  // The lookup goes from this ref's own cell to the shared slot and then to the build. Once the
  // cell is filled, each later request through this ref returns the same object without touching
  // the cache.
  if (local) return local;
  ProjectionCache* cache = current_cache();
  if (cache) {
    std::lock_guard lock(cache->mutex);
    if (cache->*slot) return local = cache->*slot;
  }
  // The build runs with the mutex free, so other calls can use the cache during a long one. The
  // price is that two calls may build the same projection, which is settled when the slot is
  // looked at again below.
  VKO_TRY(std::shared_ptr<const T> built, build());
  if (cache) {
    std::lock_guard lock(cache->mutex);
    // Another call on this graph may have filled the slot meanwhile (both
    // built from the same revision, so either serves).
    if (cache->*slot) built = cache->*slot;
    else cache->*slot = built;
  }
  // The cell takes the object that ended up in the slot, so calls that built at the same time
  // still end with one shared snapshot.
  return local = std::move(built);
}

py::Result<UndirectedRows> GraphRef::undirected() {
  switch (kind_) {
    // A Graph needs no projection and hands out its own store. Later methods compare this pointer
    // with graph_store() to tell the store from a projection, so a copy here would turn off their
    // caching.
    case GraphClassKind::Graph:
      return unowned(graph_store());
    case GraphClassKind::DiGraph: {
      const DiGraph* d = digraph_store();
      // The build lambda captures by reference, which works because cached() runs it before
      // returning or not at all.
      return cached<Graph>(&ProjectionCache::undirected, undirected_cell_, [&]() -> py::Result<UndirectedRows> {
        return release_for(d->node_count() + d->edge_count(),
                           [&] { return std::make_shared<const Graph>(d->to_undirected()); });
      });
    }
    case GraphClassKind::MultiGraph: {
      const MultiGraph* m = multigraph_store();
      return cached<Graph>(&ProjectionCache::undirected, undirected_cell_, [&] {
        // The node and edge counts give release_for the size of the work; the conversion touches
        // the store alone and no Python object.
        auto built = release_for(m->node_count() + m->edge_count(),
                                 [&] { return vko_algorithms::multigraph_to_simple_graph(*m); });
        return shared_or_error(std::move(built));
      });
    }
    case GraphClassKind::MultiDiGraph: {
      // This kind goes in two steps, first to a simple DiGraph and then to an undirected Graph.
      // The directed result is kept in its own slot as well, and the local pointer holds it alive
      // while the second step reads d.
      VKO_TRY(DirectedRows directed, directed_rows());
      const DiGraph* d = directed.get();
      return cached<Graph>(&ProjectionCache::undirected, undirected_cell_, [&]() -> py::Result<UndirectedRows> {
        return release_for(d->node_count() + d->edge_count(),
                           [&] { return std::make_shared<const Graph>(d->to_undirected()); });
      });
    }
  }
  return unowned(graph_store());
}

py::Result<DirectedRows> GraphRef::directed_rows() {
  switch (kind_) {
    case GraphClassKind::DiGraph:
      // As with a Graph in undirected(), the ref's own store is returned, and dijkstra_rows()
      // recognises it by its address.
      return unowned(digraph_store());
    case GraphClassKind::MultiDiGraph: {
      const MultiDiGraph* m = multidigraph_store();
      return cached<DiGraph>(&ProjectionCache::directed, directed_cell_, [&] {
        auto built = release_for(m->node_count() + m->edge_count(),
                                 [&] { return vko_algorithms::multidigraph_to_simple_digraph(*m); });
        return shared_or_error(std::move(built));
      });
    }
    default:
      // The undirected kinds end here with an error. Callers that accept them go through
      // digraph(), which tests the direction first.
      return error_to_py(ErrorKind::general, graph_description() + " has no directed store");
  }
}

py::Result<std::optional<DirectedRows>> GraphRef::digraph() {
  // An undirected graph is no error here: the empty optional says that there is no directed view.
  if (!is_directed()) return std::optional<DirectedRows>();
  VKO_TRY(DirectedRows rows, directed_rows());
  return std::optional<DirectedRows>(std::move(rows));
}

py::Result<std::pair<std::uint64_t, std::uint64_t>> GraphRef::simple_counts() {
  // The counts are those of the projection, so parallel edges folded into one count once, while
  // edge_count() reads the graph's own store. For a multigraph the first call may therefore build
  // a whole projection.
  if (is_directed()) {
    VKO_TRY(DirectedRows rows, directed_rows());
    return std::pair<std::uint64_t, std::uint64_t>(rows->node_count(), rows->edge_count());
  }
  VKO_TRY(UndirectedRows rows, undirected());
  return std::pair<std::uint64_t, std::uint64_t>(rows->node_count(), rows->edge_count());
}

namespace {

// The entry of `map` for `weight`, built by `build` when absent.
template <class T, class Build>
py::Result<std::shared_ptr<const T>> weighted_entry(
    ProjectionCache* cache, std::unordered_map<std::string, std::shared_ptr<const T>> ProjectionCache::*map,
    std::string_view weight, Build&& build) {
  // A null cache means that nothing is looked up and nothing is kept, so each call builds anew.
  // Callers pass null when the result must not be shared.
  if (cache) {
    std::lock_guard lock(cache->mutex);
    auto& m = cache->*map;
    if (auto it = m.find(std::string(weight)); it != m.end()) return it->second;
  }
  // As in cached(), the mutex is not held during the build.
  VKO_TRY(std::shared_ptr<const T> built, build());
  if (cache) {
    std::lock_guard lock(cache->mutex);
    // try_emplace leaves an entry that another call filed in the meantime, and that entry is what
    // gets returned. A null result is filed like any other, so an answer of "nothing" is
    // remembered too.
    auto [it, fresh] = (cache->*map).try_emplace(std::string(weight), built);
    return it->second;
  }
  return built;
}

}  // namespace

py::Status GraphRef::edge_attrs_current() {
  // The dirty flag stands for edits made in live Python edge dicts that the store does not hold
  // yet. With the flag clear, or with no hook to write them back, there is nothing to do.
  if (!hooks_.sync_edge_attrs || !edges_dirty()) return py::success;
  // The write needs the graph whole, as the class's own synchronisation does:
  // this call's borrow becomes exclusive for it when no other call shares it.
  VKO_CHECK(py::with_sole_borrow(obj_.get(), [&]() -> py::Status {
    // A negative return means that the hook has set a Python exception, which is passed on as it
    // is.
    if (hooks_.sync_edge_attrs(obj_.get()) < 0) return py::Error::raised();
    return py::success;
  }));
  // Snapshots this call took before the write hold the old attributes.
  undirected_cell_.reset();
  // order_cell_ is left alone, because the canonical order is made from node names and a write of
  // edge attributes does not change those.
  directed_cell_.reset();
  rows_cell_.reset();
  return py::success;
}

py::Result<UndirectedRows> GraphRef::weighted_undirected_projection(std::string_view weight) {
  // The synchronisation comes before current_cache(), so that a revision raised by the write
  // empties the cache before a lookup, and old attributes are not found under this weight.
  VKO_CHECK(edge_attrs_current());
  if (const MultiGraph* m = multigraph_store()) {
    return weighted_entry<Graph>(current_cache(), &ProjectionCache::weighted_undirected, weight, [&] {
      auto built = release_for(m->node_count() + m->edge_count(), [&] {
        return vko_algorithms::multigraph_to_weighted_simple_graph(*m, weight);
      });
      return shared_or_error(std::move(built));
    });
  }
  // Only a MultiGraph has a projection for each weight name. The other kinds share the one from
  // undirected(), which does not depend on the name.
  return undirected();
}

py::Result<std::optional<DirectedRows>> GraphRef::weighted_digraph_projection(std::string_view weight) {
  // Undirected graphs leave before the synchronisation, so asking them for a directed view writes
  // nothing back.
  if (!is_directed()) return std::optional<DirectedRows>();
  VKO_CHECK(edge_attrs_current());
  if (const MultiDiGraph* m = multidigraph_store()) {
    VKO_TRY(auto rows, weighted_entry<DiGraph>(current_cache(), &ProjectionCache::weighted_directed, weight, [&] {
              auto built = release_for(m->node_count() + m->edge_count(), [&] {
                return vko_algorithms::multidigraph_to_weighted_simple_digraph(*m, weight);
              });
              return shared_or_error(std::move(built));
            }));
    return std::optional<DirectedRows>(std::move(rows));
  }
  // A DiGraph arrives here and gets its own store, by now in step with its live dicts.
  return digraph();
}

py::Result<vko_runtime::AttrMap> dijkstra_single_weight_attrs(std::string_view weight, py::Owned value) {
  vko_runtime::AttrMap attrs;
  // A null value means that the edge has no such attribute and gives an empty map. Python's None
  // is an object and goes through the conversion below.
  if (!value) return attrs;
  VKO_TRY(vko_runtime::RoveVazir v, py_value_to_cgse(value.get()));
  attrs.emplace(std::string(weight), std::move(v));
  return attrs;
}

namespace {

// The weight of edge (u, v) as Python shows it: the class's live value where
// it has a hook for it, else the store's; null where the edge has none.
template <class Store>
py::Result<py::Owned> shown_weight(const Store& s, const GraphClassHooks* hooks, PyObject* obj, std::string_view u,
                                   std::string_view v, std::string_view weight) {
  py::Owned value;
  if (hooks->edge_attr_py_value) {
    PyObject* out = nullptr;
    // Success with out still null means that the edge has no such attribute. Only a negative
    // return is an error.
    if (hooks->edge_attr_py_value(obj, u, v, weight, &out) < 0) return py::Error::raised();
    value = py::Owned::steal(out);
  } else if (const vko_runtime::AttrMapRef stored = s.edge_attrs(u, v)) {
    // An edge whose stored map lacks the name leaves value null, the same answer that the hook
    // gives.
    if (auto it = stored->find(weight); it != stored->end()) {
      VKO_TRY(value, cgse_value_to_py(it->second));
    }
  }
  return value;
}

// The weight-only copy of a simple store: same nodes and indices, the edges
// in reference order, each with at most the one weight attribute.
template <class Store>
py::Result<std::shared_ptr<const Store>> weight_only_copy(const Store& s, const GraphClassHooks* hooks, PyObject* obj,
                                                          std::string_view weight) {
  // The names are copied into strings because the new store takes them over and may outlive the
  // graph's borrow in the cache.
  std::vector<std::string> names;
  names.reserve(s.node_count());
  for (std::string_view n : names_of(s)) names.emplace_back(n);
  std::vector<vko_classes::IndexEdgeAttrs> edges;
  const auto pairs = s.edges_ordered_indices();
  edges.reserve(pairs.size());
  // The order of the pairs is kept, since the new store's rows follow the order in which its edges
  // are added. Results that depend on neighbour order would change with it.
  for (const auto& [i, j] : pairs) {
    // The weight is fetched as a Python object, so this loop runs as ordinary Python-side code and
    // is not wrapped in release_for.
    VKO_TRY(py::Owned value, shown_weight(s, hooks, obj, names[i], names[j], weight));
    VKO_TRY(vko_runtime::AttrMap attrs, dijkstra_single_weight_attrs(weight, std::move(value)));
    edges.push_back({i, j, std::move(attrs)});
  }
  auto copy = std::make_shared<Store>(s.mode());
  // Both vectors are given away here. The loop above reads names[i] for each edge, so the move
  // cannot come earlier.
  copy->extend_fresh_index_edges_with_attrs_unrecorded(std::move(names), std::move(edges));
  // Kernels read it with the lock released, through paths that cannot report
  // a failure: whatever it files when first read is filed here.
  copy->settle();
  return std::shared_ptr<const Store>(std::move(copy));
}

// The Dijkstra weight of an exact bool, float or int of 64 bits, as
// py_value_to_cgse and the Dijkstra rule read it (no Python code runs);
// nothing for any other value.
std::optional<vko_algorithms::TypedWeight> plain_dijkstra_weight(PyObject* w) {
  const std::optional<vko_runtime::RoveVazir> v = exact_number_to_cgse(w);
  if (!v) return std::nullopt;
  return vko_algorithms::dijkstra_weight(&*v);
}

// The Dijkstra weight of the edge at `position` read from its stored map,
// where Python shows the stored value (none: 1, integral; a bool, int or
// float as itself); nothing for a str or a map, whose shown value Python
// makes.
// (A Graph's value is read without making the map its compact column would
// make for the whole.)
template <class Store>
std::optional<vko_algorithms::TypedWeight> stored_dijkstra_weight(const Store& s, std::size_t position,
                                                                  std::string_view weight,
                                                                  vko_runtime::RoveVazir& scratch) {
  // Null stands for an edge without this attribute, until one of the branches below finds a value.
  const vko_runtime::RoveVazir* value = nullptr;
  if constexpr (std::is_same_v<Store, Graph>) {
    // The pointer may refer to scratch, so it must be used before scratch serves another read.
    value = s.edge_attr_at(position, weight, scratch);
  } else {
    // held keeps whatever edge_attrs_at returns, reference or handle, in scope while the map
    // behind it is read.
    decltype(auto) held = s.edge_attrs_at(position);
    const vko_runtime::AttrMap* stored = vko_runtime::attr_map_address(held);
    // The default iterator only fills the place when there is no map. It is never compared,
    // because the next line tests stored first.
    const auto it = stored ? stored->find(weight) : vko_runtime::AttrMap::const_iterator{};
    if (stored && it != stored->end()) value = &it->second;
  }
  // An absent value is a full answer, weight 1, while nullopt tells the caller to ask Python.
  // Mixing the two up would give string weights the value 1 or send plain edges down the slow
  // path.
  if (!value) return vko_algorithms::TypedWeight{};
  const auto kind = value->kind();
  if (kind == vko_runtime::RoveVazir::Kind::String || kind == vko_runtime::RoveVazir::Kind::Map) return std::nullopt;
  return vko_algorithms::dijkstra_weight(value);
}

// The Dijkstra-rule rows of the weight-only copy of a simple store, built
// without the copy: the weight of every edge as Python shows it, in the
// copy's edge order and so in its row order.
template <class Store>
py::Result<std::shared_ptr<const vko_algorithms::WeightedRows>> python_value_rows(const Store& s,
                                                                                  const GraphClassHooks* hooks,
                                                                                  PyObject* obj,
                                                                                  std::string_view weight) {
  const std::vector<std::string_view> names = names_of(s);
  const auto pairs = s.edges_ordered_indices();
  // typed[k] belongs to pairs[k]. The entries start at the default, weight 1 and integral, so an
  // edge without a value needs no write.
  std::vector<vko_algorithms::TypedWeight> typed(pairs.size());
  // Without live edge dicts an edge shows its stored value (or, in a Graph,
  // its column entry): both are read by the edge's storage position, no name
  // looked up. A stored bool, int or float reads back as itself.
  const bool stored_shown = hooks->has_live_edge_attrs && !hooks->has_live_edge_attrs(obj);
  // Only a Graph has its weights asked for through the column hook here; for a DiGraph the flag is
  // false whatever its hooks hold.
  const bool column = std::is_same_v<Store, Graph> && hooks->column_weight_at;
  // The storage positions of the edges (looked up one by one, they were most
  // of a first call).
  std::vector<std::uint32_t> positions;
  // The weights by storage position, read in storage order: the column's
  // entries and the stored maps lie in that order, so this pass reads them in
  // sequence, where edge order made each read a cache miss. It takes only
  // what reads without running Python code (`ready`); the loop below reads
  // the rest in edge order, as before.
  std::vector<vko_algorithms::TypedWeight> by_position;
  // A separate mark is needed because an unread entry of by_position looks just like a real weight
  // of 1.
  std::vector<std::uint8_t> ready;
  if (stored_shown || column) {
    // positions[k] is the storage place of edge k. With positions 2, 0, 1 and the weights 5, 7, 9
    // in storage order, the first pass reads 5, 7, 9 in sequence and the second hands the edges 9,
    // 5, 7.
    positions = storage_positions(s, pairs);
    const std::size_t count = s.edge_map().size();
    by_position.resize(count);
    ready.assign(count, 0);
    vko_runtime::RoveVazir scratch;
    for (std::size_t position = 0; position < count; ++position) {
      std::optional<vko_algorithms::TypedWeight> plain;
      PyObject* w = nullptr;
      // The hook's return value says whether the column answers for this position, and w says what
      // it holds. True with a null w is thus an edge known to have no such weight.
      if (column && hooks->column_weight_at(obj, position, weight, &w)) {
        // No value under `weight`: weight 1, integral.
        plain = w ? plain_dijkstra_weight(w) : vko_algorithms::TypedWeight{};
      } else if (stored_shown) {
        // Outside the column the stored map may be read only when no live dict can show something
        // else.
        plain = stored_dijkstra_weight(s, position, weight, scratch);
      }
      // The position stays unready and is left to the second loop, which may run Python code and
      // report its errors.
      if (!plain) continue;
      by_position[position] = *plain;
      ready[position] = 1;
    }
  }
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    const auto [i, j] = pairs[k];
    if (stored_shown || column) {
      // The 32-bit mark for no position is translated before widening, so that it is not taken for
      // an index into ready and by_position.
      const std::size_t position =
          positions[k] == vko_classes::SlotTable::kNone ? kNoEdge : static_cast<std::size_t>(positions[k]);
      if (position != kNoEdge) {
        if (ready[position]) {
          typed[k] = by_position[position];
          continue;
        }
        // An edge whose weight waits in the column has no live dict.
        PyObject* w = nullptr;
        // The column is asked again for a weight that the first pass could not read as a plain
        // number. An absent weight was already marked ready there, so this value needs the full
        // conversion, which can fail.
        if (column && hooks->column_weight_at(obj, position, weight, &w)) {
          VKO_TRY(vko_runtime::RoveVazir v, py_value_to_cgse(w));
          typed[k] = vko_algorithms::dijkstra_weight(&v);
          continue;
        }
      }
    }
    // What remains has no usable position, or has a value that neither the column nor the plain
    // stored read could give. Python's view of the edge is asked for by the names of its ends.
    VKO_TRY(py::Owned value, shown_weight(s, hooks, obj, names[i], names[j], weight));
    if (!value) continue;  // no value: weight 1, integral
    VKO_TRY(vko_runtime::RoveVazir v, py_value_to_cgse(value.get()));
    typed[k] = vko_algorithms::dijkstra_weight(&v);
  }
  // The last argument is true for a Graph and false for a DiGraph, telling the builder whether the
  // pairs are undirected.
  return std::make_shared<const vko_algorithms::WeightedRows>(vko_algorithms::WeightedRows::from_edges(
      s.node_count(), pairs, typed, !std::is_same_v<Store, DiGraph>));
}

}  // namespace

template <class Store>
static py::Result<std::shared_ptr<const Store>> dijkstra_copy(
    GraphRef& g, ProjectionCache* cache, std::unordered_map<std::string, std::shared_ptr<const Store>> ProjectionCache::*map,
    const Store& s, const GraphClassHooks* hooks, std::string_view weight) {
  // Live dicts may hold edits the store's revision does not show: no cache then.
  if (g.edges_dirty()) cache = nullptr;
  // The copy reads weights through Python objects, so it does not go through release_for as the
  // store conversions do.
  return weighted_entry<Store>(cache, map, weight, [&] { return weight_only_copy(s, hooks, g.object(), weight); });
}

py::Result<UndirectedRows> GraphRef::dijkstra_weighted_undirected_projection(std::string_view weight) {
  // A Graph's live dicts are read directly for the copy and not written back first, so this path
  // needs no sole borrow. The multigraph kinds take the other path, which synchronises.
  if (const Graph* s = graph_store())
    return dijkstra_copy<Graph>(*this, current_cache(), &ProjectionCache::dijkstra_undirected, *s, &hooks_, weight);
  return weighted_undirected_projection(weight);
}

py::Result<std::optional<DirectedRows>> GraphRef::dijkstra_weighted_digraph_projection(std::string_view weight) {
  if (const DiGraph* s = digraph_store()) {
    VKO_TRY(auto rows, dijkstra_copy<DiGraph>(*this, current_cache(), &ProjectionCache::dijkstra_directed, *s, &hooks_,
                                              weight));
    return std::optional<DirectedRows>(std::move(rows));
  }
  // Every kind but DiGraph ends here, and an undirected one gets the empty optional from the call.
  return weighted_digraph_projection(weight);
}

namespace {

// The cache key of a store's Dijkstra-rule rows of `weight`.
std::string dijkstra_rows_key(bool directed, std::string_view weight, vko_algorithms::RowSide side,
                              bool python_values) {
  // The key is the weight name, a zero byte, the side letter and an optional v. For the weight
  // cost, predecessor rows with Python values end in pv after the zero byte, and undirected rows
  // read from the store end in u. The side is ignored for undirected rows.
  std::string key(weight);
  key.push_back('\0');
  key.push_back(directed ? (side == vko_algorithms::RowSide::successors ? 's' : 'p') : 'u');
  if (python_values) key.push_back('v');
  return key;
}

}  // namespace

std::shared_ptr<const vko_algorithms::WeightedRows> GraphRef::kept_dijkstra_rows(const UndirectedRows& undirected,
                                                                                  std::string_view weight) {
  // Kept rows under these keys are looked up for the graph's own store only. Any other projection
  // gets null, even for the same weight name.
  if (undirected.get() != graph_store()) return nullptr;
  ProjectionCache* cache = current_cache();
  if (!cache) return nullptr;
  std::lock_guard lock(cache->mutex);
  // This only looks and never builds: it finds rows that an earlier dijkstra_rows() call filed for
  // this weight without Python values. Null means that the caller has to get them another way.
  auto it = cache->dijkstra_rows.find(dijkstra_rows_key(false, weight, vko_algorithms::RowSide::successors, false));
  return it == cache->dijkstra_rows.end() ? nullptr : it->second;
}

py::Result<std::shared_ptr<const vko_algorithms::WeightedRows>> GraphRef::dijkstra_rows(
    const UndirectedRows& undirected, const DirectedRows& directed, std::string_view weight,
    vko_algorithms::RowSide side, bool python_values) {
  using vko_algorithms::RowSide;
  using vko_algorithms::WeightedRows;
  using vko_algorithms::WeightRule;
  // Live edits do not show in the store's revision, so rows made from Python values while edits
  // are pending are neither taken from the cache nor filed in it.
  ProjectionCache* cache = python_values && edges_dirty() ? nullptr : current_cache();
  // The direction comes from which pointer is set, and one of the two must be. The composed key
  // takes the place of the weight name in weighted_entry, while the build below still uses the
  // plain name.
  const std::string key = dijkstra_rows_key(directed != nullptr, weight, side, python_values);
  return weighted_entry<WeightedRows>(cache, &ProjectionCache::dijkstra_rows, key,
                                      [&]() -> py::Result<std::shared_ptr<const WeightedRows>> {
    // The own store of a Graph or DiGraph stands for its weight-only copy.
    if (python_values && side == RowSide::successors) {
      // The address test makes sure that the rows describe this graph's own edges. A projection
      // passed in, or a request for predecessor rows, goes on to the general build below.
      if (const Graph* s = graph_store(); s && !directed && undirected.get() == s)
        return python_value_rows(*s, &hooks_, object(), weight);
      if (const DiGraph* s = digraph_store(); s && directed.get() == s)
        return python_value_rows(*s, &hooks_, object(), weight);
    }
    // Only the pointer that is set may be read, so the undirected one is left untouched when
    // directed is given.
    const std::uint64_t work = directed ? directed->node_count() + directed->edge_count()
                                        : undirected->node_count() + undirected->edge_count();
    return release_for(work, [&] {
      return std::make_shared<const WeightedRows>(
          directed ? WeightedRows::directed(*directed, weight, WeightRule::dijkstra, side)
                   : WeightedRows::undirected(*undirected, weight, WeightRule::dijkstra));
    });
  });
}

py::Result<std::shared_ptr<const std::vector<double>>> GraphRef::modularity_degrees(const UndirectedRows& undirected,
                                                                                     std::string_view weight) {
  using Degrees = std::vector<double>;
  // The entries are filed by weight name alone, so only the graph's own store may use them.
  // Another graph passed in under the same name would otherwise receive the wrong degrees.
  ProjectionCache* cache = undirected.get() == graph_store() ? current_cache() : nullptr;
  return weighted_entry<Degrees>(cache, &ProjectionCache::modularity_degrees, weight,
                                 [&]() -> py::Result<std::shared_ptr<const Degrees>> {
    return release_for(undirected->node_count() + undirected->edge_count(), [&] {
      std::optional<Degrees> k = vko_algorithms::modularity_degrees(*undirected, weight);
      // When the sum gives no result a null pointer is returned as a success, and weighted_entry
      // keeps that as well, so the walk is not repeated.
      return k ? std::make_shared<const Degrees>(std::move(*k)) : nullptr;
    });
  });
}

py::Result<std::shared_ptr<const std::vector<double>>> GraphRef::modularity_degrees(const UndirectedRows& undirected,
                                                                                     std::string_view weight,
                                                                                     FunctionRef<py::Status()> read) {
  using Degrees = std::vector<double>;
  // From this many edges the walk pays for a thread of its own.
  constexpr std::uint64_t kBesideEdges = std::uint64_t{1} << 16;
  // The same rule as in the overload above: degrees of anything but the graph's own store are not
  // shared.
  ProjectionCache* cache = undirected.get() == graph_store() ? current_cache() : nullptr;
  bool kept = false;
  if (cache) {
    std::lock_guard lock(cache->mutex);
    // This is only a look to choose the path; the entry itself is fetched again through
    // weighted_entry.
    kept = cache->modularity_degrees.contains(std::string(weight));
  }
  // Without a second thread the walk would run under the lock: the
  // communities are read first and the walk released as for any caller.
  if (kept || undirected->edge_count() < kBesideEdges || !vko_classes::beside_thread_allowed()) {
    // A graph of 65,535 edges takes this path, and one of 65,536 takes the path below if a second
    // thread is allowed and no entry is kept. A failed read returns before any walk starts.
    VKO_CHECK(read());
    return modularity_degrees(undirected, weight);
  }
  // The walk writes summed in one thread, and it is read only after run_beside has returned.
  std::optional<Degrees> summed;
  // The flag wakes the waiting side. wait(false) blocks only while the flag is still false, so a
  // walk that ends before the read does costs no wait.
  std::atomic<bool> done{false};
  py::Status read_status = py::success;
  vko_classes::run_beside(
      true,
      [&] {
        // The flag is set by a destructor so that it is set on every way out of the walk, an
        // exception included. Otherwise the other side would wait for ever.
        struct Mark {
          std::atomic<bool>& done;
          ~Mark() {
            done.store(true);
            done.notify_all();
          }
        } mark{done};
        summed = vko_algorithms::modularity_degrees(*undirected, weight);
      },
      [&] {
        // The status is kept and not acted on here, because the walk uses locals of this frame and
        // must end before the function can return.
        read_status = read();
        // The rest of the walk is waited for without the lock.
        py::without_gil([&] { done.wait(false); });
      });
  // A failed read is reported first, and the finished sum is then dropped without being filed.
  VKO_CHECK(std::move(read_status));
  // The build only wraps the finished sum. If another call has filed degrees for this weight in
  // the meantime, its entry is returned.
  return weighted_entry<Degrees>(cache, &ProjectionCache::modularity_degrees, weight,
                                 [&]() -> py::Result<std::shared_ptr<const Degrees>> {
    return summed ? std::make_shared<const Degrees>(std::move(*summed)) : nullptr;
  });
}

py::Result<std::shared_ptr<const vko_algorithms::CompressedRows>> GraphRef::undirected_rows() {
  using Rows = vko_algorithms::CompressedRows;
  // Testing the cell first saves asking for the undirected projection when this ref already has
  // the rows.
  if (rows_cell_) return rows_cell_;
  VKO_TRY(UndirectedRows store, undirected());
  return cached<Rows>(&ProjectionCache::undirected_rows, rows_cell_, [&]() -> py::Result<std::shared_ptr<const Rows>> {
    // store is held by a local pointer of this function, so the projection stays alive while its
    // rows are compressed.
    return release_for(store->node_count() + store->edge_count(),
                       [&] { return std::make_shared<const Rows>(vko_algorithms::compress_rows(*store)); });
  });
}

py::Result<std::shared_ptr<const std::vector<NodeIndex>>> GraphRef::canonical_order() {
  using Order = std::vector<NodeIndex>;
  return cached<Order>(&ProjectionCache::canonical_order, order_cell_, [&]() -> py::Result<std::shared_ptr<const Order>> {
    // Sorting costs more for each node than a plain walk, so the node count is scaled by 8 in the
    // size given to release_for.
    return release_for(node_count() * 8, [&] {
      std::vector<std::string_view> names =
          visit_store(*this, [](const auto& s) { return names_of(s); });
      auto order = std::make_shared<Order>(names.size());
      std::iota(order->begin(), order->end(), NodeIndex{0});
      // Indices are sorted, not names, so order[r] is the node at rank r. If the key puts the
      // names b, a, c in alphabetical order, the indices 0, 1, 2 become 1, 0, 2.
      vko_algorithms::sort_by_canonical_key(*order, [&](NodeIndex i) { return names[i]; });
      return std::shared_ptr<const Order>(std::move(order));
    });
  });
}

// ---- display objects ----

std::int64_t GraphRef::table_node_index(PyObject* n) const {
  // Without a table every object is answered with kTableUnknown, so the caller has to resolve it
  // by other means.
  return hooks_.table_node_index ? hooks_.table_node_index(obj_.get(), n) : kTableUnknown;
}

void GraphRef::table_node_indices(std::span<PyObject* const> items, std::span<std::int64_t> out) const {
  // out needs a place for each item, because only the start of out is passed to the hook and not
  // its length.
  if (hooks_.table_node_indices) return hooks_.table_node_indices(obj_.get(), items.data(), items.size(), out.data());
  for (std::size_t k = 0; k < items.size(); ++k) out[k] = table_node_index(items[k]);
}

std::size_t GraphRef::leading_int_node_indices(PyObject* seq, std::span<std::uint32_t> out) const {
  // Zero says that no leading item was resolved, so a class without this hook leaves the whole
  // sequence to the caller.
  return hooks_.leading_int_node_indices ? hooks_.leading_int_node_indices(obj_.get(), seq, out.data(), out.size()) : 0;
}

bool GraphRef::sync_node_tables() const {
  // False also covers a class that has no such hook.
  return hooks_.sync_node_tables && hooks_.sync_node_tables(obj_.get());
}

PyObject* GraphRef::node_key(std::string_view key) const {
  // The pointer is borrowed from the graph, and null means that there is no display object for
  // this key. py_node_key() turns it into an owned reference.
  return hooks_.node_key ? hooks_.node_key(obj_.get(), key) : nullptr;
}

py::PyResult GraphRef::py_node_key(std::string_view key) const {
  // There are three sources in order: the class's own hook, the stored display object, and a new
  // str made from the key. The first and the last already give a new reference, while the second
  // has to take one.
  if (hooks_.py_node_key) return py::take(hooks_.py_node_key(obj_.get(), key));
  if (PyObject* o = node_key(key)) return py::Owned::borrow(o);
  return py::take(PyUnicode_FromStringAndSize(key.data(), static_cast<Py_ssize_t>(key.size())));
}

py::Result<NodeObjects> GraphRef::node_objects() const {
  if (hooks_.node_objects) {
    VKO_TRY(py::Owned t, py::take(hooks_.node_objects(obj_.get())));
    // Callers index the tuple by store position: one object a node.
    if (!PyTuple_Check(t.get()) || static_cast<std::size_t>(PyTuple_Size(t.get())) < node_count())
      return error_to_py(ErrorKind::runtime, "node objects out of step with the graph's nodes");
    // A tuple longer than the node count passes the check, since only the positions below it are
    // used.
    return NodeObjects{std::move(t)};
  }
  // Without the hook the objects are made one by one, in the same node order that the store's
  // indices follow.
  std::vector<std::string_view> names = visit_store(*this, [](const auto& s) { return names_of(s); });
  VKO_TRY(py::Owned t, py::take(PyTuple_New(static_cast<Py_ssize_t>(names.size()))));
  for (std::size_t i = 0; i < names.size(); ++i) {
    VKO_TRY(py::Owned o, py_node_key(names[i]));
    // PyTuple_SetItem takes over the reference even when it fails, so release() is right in both
    // cases. A tuple left half filled is freed by its owner on the way out.
    if (PyTuple_SetItem(t.get(), static_cast<Py_ssize_t>(i), o.release()) < 0) return py::Error::raised();
  }
  return NodeObjects{std::move(t)};
}

py::PyResult GraphRef::py_row_key(std::string_view u, std::string_view v, bool reverse) const {
  // reverse is passed on only for directed kinds, since an undirected edge has no separate
  // incoming row.
  if (hooks_.py_row_key) return py::take(hooks_.py_row_key(obj_.get(), u, v, reverse && is_directed()));
  return py_node_key(v);
}

py::Result<GraphRef::DiscoveryMap> GraphRef::discovery_map(
    const std::vector<std::pair<std::string, std::string>>& pairs,
    std::optional<std::pair<std::string, PyObject*>> source, bool reverse) const {
  DiscoveryMap map;
  map.reserve(pairs.size() + 1);
  // The caller's own object for the source goes in first, so that it is shown and not the graph's
  // object for an equal key.
  if (source) map.insert_or_assign(source->first, py::Owned::borrow(source->second));
  for (const auto& [u, v] : pairs) {
    // An object already recorded for u stays. With source a and the pairs (a, b) and (b, c), a
    // keeps the source object, b keeps the object it got from row a, and c gets the one from row
    // b.
    if (map.find(u) == map.end()) {
      VKO_TRY(py::Owned o, py_node_key(u));
      map.emplace(u, std::move(o));
    }
    VKO_TRY(py::Owned o, py_row_key(u, v, reverse));
    // The right end is always assigned, so if v occurs in several pairs the object from the last
    // one is shown.
    map.insert_or_assign(v, std::move(o));
  }
  return map;
}

py::PyResult GraphRef::disp_or_node_key(const DiscoveryMap& map, std::string_view key) const {
  // The owned object in the map is copied out, so the result does not depend on the map's
  // lifetime.
  if (auto it = map.find(std::string(key)); it != map.end()) return it->second;
  return py_node_key(key);
}

bool GraphRef::has_row_keys(bool reverse) const {
  // Without the hook the answer is yes: row objects may differ from node objects, and the caller
  // has to ask for each one.
  return !hooks_.has_row_keys || hooks_.has_row_keys(obj_.get(), reverse && is_directed());
}

std::string_view GraphRef::own_key(std::size_t i) const {
  if (const Graph* s = graph_store()) return s->node_name(i);
  if (const DiGraph* s = digraph_store()) return s->node_key(i);
  // Only the simple stores are read by index here; both multigraph kinds give an empty view.
  return {};
}

py::Result<WalkDisplay> WalkDisplay::make(const GraphRef& g, std::optional<std::pair<std::size_t, PyObject*>> source,
                                          bool reverse) {
  VKO_TRY(NodeObjects objs, g.node_objects());
  WalkDisplay d(g, std::move(objs), reverse);
  if (source) {
    d.source_ = source->first;
    d.source_obj_ = source->second;
  }
  // shown_ gets its places only if the rows can show objects of their own. If it stays empty,
  // discover() answers from the node objects and makes nothing.
  if (g.has_row_keys(reverse)) d.shown_.assign(g.node_count(), nullptr);
  return d;
}

py::Result<PyObject*> WalkDisplay::discover(std::size_t p, std::size_t c) {
  if (shown_.empty()) return objs_.at(c);
  VKO_TRY(py::Owned o, g_->py_row_key(g_->own_key(p), g_->own_key(c), reverse_));
  shown_[c] = o.get();
  // shown_ holds plain pointers and held_ owns the objects behind them. When a node is discovered
  // again its older object stays in held_, so pointers returned earlier remain valid. The object
  // is moved away here, so the result is read from shown_.
  held_.push_back(std::move(o));
  return shown_[c];
}

py::PyResult walk_pair_list(WalkDisplay& d, const std::vector<std::pair<std::size_t, std::size_t>>& edges) {
  VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(edges.size()))));
  for (std::size_t i = 0; i < edges.size(); ++i) {
    // The left end is looked up before the right end is recorded, so a pair sees only what the
    // earlier pairs left behind. The order of edges therefore matters.
    PyObject* u = d.at(edges[i].first);
    VKO_TRY(PyObject* v, d.discover(edges[i].first, edges[i].second));
    // PyTuple_Pack takes references of its own, so u and v can be plain borrowed pointers.
    VKO_TRY(py::Owned t, py::take(PyTuple_Pack(2, u, v)));
    // The list takes over the tuple's reference; the index lies below the size the list was made
    // with.
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), t.release());
  }
  return list;
}

// ---- attribute dicts ----

py::PyResult GraphRef::live_or_store_edge_dict(PyObject* live, const vko_runtime::AttrMap* stored) const {
  // The live dict is the graph's own object, so an edit made by the caller reaches the graph. The
  // dicts made below are new, and edits to them stay with the caller.
  if (live) return py::Owned::borrow(live);
  // The callers have found the edge: no stored map is an empty one.
  if (!stored) return py::take(PyDict_New());
  return attr_map_to_pydict(*stored);
}

py::PyResult GraphRef::node_attrs_for(std::string_view key) const {
  if (PyObject* d = live_node_dict(key)) return py::Owned::borrow(d);
  const vko_runtime::AttrMap* stored = visit_store(*this, [&](const auto& s) -> const vko_runtime::AttrMap* {
    using S = std::decay_t<decltype(s)>;
    // The nodes of this store are read from its map directly; the other stores answer through
    // node_attrs.
    if constexpr (std::is_same_v<S, MultiDiGraph>) {
      auto it = s.nodes().find(key);
      return it == s.nodes().end() ? nullptr : &it->second;
    } else {
      return s.node_attrs(key);
    }
  });
  if (!stored) {
    // A null result without an error means that the key is not a node. A node that merely has no
    // stored map gets an empty dict, so callers can tell the two apart.
    if (!has_node(key)) return py::Owned();
    return py::take(PyDict_New());
  }
  return attr_map_to_pydict(*stored);
}

PyObject* GraphRef::live_node_dict(std::string_view key) const {
  // The pointer is borrowed; null means that the class has no live dict to offer and the store's
  // attributes apply.
  return hooks_.live_node_attrs ? hooks_.live_node_attrs(obj_.get(), key) : nullptr;
}

void GraphRef::live_node_dicts(std::span<const std::string_view> names, PyObject** out) {
  if (!hooks_.live_node_attrs_of) {
    for (std::size_t i = 0; i < names.size(); ++i) out[i] = live_node_dict(names[i]);
    return;
  }
  ProjectionCache* cache = current_cache();
  // Without a cache the batch is matched with no remembered places, so nothing is carried over to
  // the next call.
  if (!cache) return hooks_.live_node_attrs_of(obj_.get(), names.data(), names.size(), out, nullptr);
  // No Python code runs in the match, so the lock is held for it alone.
  std::lock_guard lock(cache->mutex);
  hooks_.live_node_attrs_of(obj_.get(), names.data(), names.size(), out, &cache->node_dict_places);
}

std::shared_ptr<const DictsByAddress> GraphRef::kept_dicts_by_address() {
  ProjectionCache* cache = current_cache();
  if (!cache) return nullptr;
  std::lock_guard lock(cache->mutex);
  // The caller gets a share of its own, so the map stays usable if the cache is emptied later.
  // Null means that none is kept for the current state.
  return cache->dicts_by_address;
}

void GraphRef::keep_dicts_by_address(std::shared_ptr<const DictsByAddress> sorted) {
  // current_cache() empties an outdated cache first, so the map is filed under the present
  // revision and is not wiped by the next call that finds the store unchanged.
  ProjectionCache* cache = current_cache();
  if (!cache) return;
  std::lock_guard lock(cache->mutex);
  cache->dicts_by_address = std::move(sorted);
}

PyObject* GraphRef::live_edge_dict(std::string_view u, std::string_view v, std::uint64_t key) const {
  return hooks_.live_edge_attrs ? hooks_.live_edge_attrs(obj_.get(), u, v, key) : nullptr;
}

bool GraphRef::column_weight_at(std::size_t position, std::string_view name, PyObject** w) const {
  *w = nullptr;
  // False means that the column does not answer for this position. True with a null w means that
  // it does and the edge has no value under the name.
  return hooks_.column_weight_at && hooks_.column_weight_at(obj_.get(), position, name, w);
}

py::Result<py::Owned> GraphRef::edge_attr_value(std::string_view u, std::string_view v, std::string_view name) const {
  if (hooks_.edge_attr_py_value) {
    PyObject* out = nullptr;
    if (hooks_.edge_attr_py_value(obj_.get(), u, v, name, &out) < 0) return py::Error::raised();
    return py::Owned::steal(out);
  }
  VKO_TRY(py::Owned d, own_edge_dict(u, v));
  // A null dict means that there is no such edge, and the answer is the same null as for an edge
  // without the attribute.
  if (!d) return py::Owned();
  VKO_TRY(py::Owned key, py::take(PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()))));
  PyObject* value = PyDict_GetItemWithError(d.get(), key.get());
  // PyDict_GetItemWithError gives null both for an absent key and for a failure; only a pending
  // exception tells them apart.
  if (!value && PyErr_Occurred()) return py::Error::raised();
  // The value is borrowed from d, which may be a temporary dict that dies on return, so a
  // reference is taken first.
  return py::Owned::borrow(value);
}

py::PyResult GraphRef::own_edge_dict(std::string_view u, std::string_view v) const {
  return visit_store(*this, [&](const auto& s) -> py::PyResult {
    using S = std::decay_t<decltype(s)>;
    if constexpr (std::is_same_v<S, Graph> || std::is_same_v<S, DiGraph>) {
      // An absent edge gives a null result and no error, and must be ruled out here, because
      // live_or_store_edge_dict() makes an empty dict when it finds no map.
      if (!s.has_edge(u, v)) return py::Owned();
      PyObject* live = live_edge_dict(u, v);
      if (!live && PyErr_Occurred()) return py::Error::raised();
      return live_or_store_edge_dict(live, vko_runtime::attr_map_address(s.edge_attrs(u, v)));
    } else {
      auto keys = s.edge_keys(u, v);
      if (!keys || keys->empty()) return py::Owned();
      // The first key stands for all parallel edges: with the keys 4 and 7 the dict of key 4 is
      // returned.
      const std::uint64_t k = keys->front();
      return live_or_store_edge_dict(live_edge_dict(u, v, k), s.edge_attrs(u, v, k));
    }
  });
}

py::PyResult GraphRef::edge_attrs_for_directed(std::string_view u, std::string_view v) const {
  // For undirected kinds both edge_attrs_for methods end in own_edge_dict(). Each hands over only
  // the kinds that the other handles itself, so the calls do not go round.
  if (is_directed()) return own_edge_dict(u, v);
  return edge_attrs_for_undirected(u, v);
}

py::PyResult GraphRef::edge_attrs_for_undirected(std::string_view u, std::string_view v) const {
  if (!is_directed()) return own_edge_dict(u, v);
  // Directed classes: the arc u -> v, then v -> u; a live dict of either
  // before a dict converted from the store.
  struct Arc {
    std::string_view from, to;
    std::uint64_t key;
    const vko_runtime::AttrMap* stored;
  };
  std::vector<Arc> arcs;
  // Both directions are collected before either is chosen. If u -> v has only stored attributes
  // and v -> u has a live dict, the live one is returned. For a self-loop the same arc is entered
  // twice, which does not change the answer.
  for (auto [a, b] : {std::pair{u, v}, std::pair{v, u}}) {
    if (const DiGraph* d = digraph_store()) {
      // The key 0 only fills the place, since a simple store has one edge for each ordered pair.
      if (d->has_edge(a, b)) arcs.push_back({a, b, 0, d->edge_attrs(a, b)});
    } else if (const MultiDiGraph* m = multidigraph_store()) {
      auto keys = m->edge_keys(a, b);
      if (keys && !keys->empty()) arcs.push_back({a, b, keys->front(), m->edge_attrs(a, b, keys->front())});
    }
  }
  // The live dicts of both arcs are tried before any stored map, hence two loops and not one.
  for (const Arc& arc : arcs)
    if (PyObject* live = live_edge_dict(arc.from, arc.to, arc.key)) return py::Owned::borrow(live);
  for (const Arc& arc : arcs)
    if (arc.stored) return attr_map_to_pydict(*arc.stored);
  // An arc was found but has neither a live dict nor a stored map, so it shows an empty dict. The
  // null result after this is kept for a pair with no arc either way.
  if (!arcs.empty()) return py::take(PyDict_New());
  return py::Owned();
}

// A class without the hook counts as clean, which lets its results be cached.
bool GraphRef::edges_dirty() const { return hooks_.edges_dirty && hooks_.edges_dirty(obj_.get()); }

std::optional<GraphMutationStamp> GraphRef::mutation_stamp() const {
  // An empty optional says that the class cannot report changes, which differs from a stamp that
  // has stayed the same.
  if (!hooks_.mutation_stamp) return std::nullopt;
  return hooks_.mutation_stamp(obj_.get());
}

std::string GraphRef::graph_description() const {
  return std::string(class_name(kind_)) + " with " + std::to_string(node_count()) + " nodes and " +
         std::to_string(edge_count()) + " edges";
}

std::vector<std::uint64_t> GraphRef::total_degree_sequence() const {
  // The overload for the store's own type is chosen here, so multigraph kinds are read directly
  // and no projection is built.
  return visit_store(*this, [](const auto& s) { return vko_algorithms::total_degree_sequence(s); });
}

}  // namespace _vko::bridge
