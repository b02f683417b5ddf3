// DiGraph: node and edge removal, clear and clear_edges. What the mirrors need
// of the store is read before it changes; held rows and the node-key mirror
// are patched after it changed, while the display keys they need still exist,
// and the mirrors are dropped last.
#include <utility>
#include <vector>

#include "python/bridge/errors.hpp"
#include "python/classes/iterate.hpp"
#include "python/classes/let_go.hpp"
#include "python/classes/mirror_ops.hpp"
#include "python/classes/row_key_drop.hpp"
#include "python/classes/store_swap.hpp"
#include "python/digraph/py_digraph.hpp"
#include "python/lib/py_text.hpp"

namespace _vko::digraph {

namespace {

py::Result<std::string> repr_of(PyObject* obj) {
  std::optional<std::string> r = repr_text(obj);
  if (!r) return py::Error::raised();
  return std::move(*r);
}

// Drops the row display keys of the edge u->v.
void drop_row_keys(PyDiGraph& g, std::string_view u, std::string_view v) {
  if (g.succ_py_keys.empty() && g.pred_py_keys.empty()) return;
  g.succ_py_keys.unordered_erase(NamePairView(u, v));
  g.pred_py_keys.unordered_erase(NamePairView(v, u));
}

// Notes the keys that the held rows of u (successors) and v (predecessors)
// lose with the edge u->v, read while the store still holds it.
py::Status note_edge_row_deletes(PyDiGraph& g, std::vector<RowDelete>& out, std::string_view u, std::string_view v) {
  if (RecordedRow* held = g.row_of(g.succ_row_cache, u)) VKO_CHECK(note_row_delete(out, held->dict, g.py_succ_key(u, v)));
  if (RecordedRow* held = g.row_of(g.pred_row_cache, v)) VKO_CHECK(note_row_delete(out, held->dict, g.py_pred_key(v, u)));
  return py::success;
}

// The edge u->v leaves the mirrors (the store has dropped it or never held
// it); nothing here allocates.
void forget_edge(PyDiGraph& g, std::string_view u, std::string_view v, const std::vector<RowDelete>& row_deletes) {
  g.edge_py_attrs.unordered_erase(NamePairView(u, v));
  apply_row_deletes(row_deletes);
  drop_row_keys(g, u, v);
}

// Removes a set of nodes from the store in one pass: the survivors keep
// their order, their rows and their edges' attributes; the revision moves on.
template <class Gone>
void remove_store_nodes(PyDiGraph& g, const Gone& gone) {
  if (gone.empty()) return;
  if (gone.size() == 1) {
    g.inner.remove_node(*gone.begin());
    return;
  }
  const std::size_t n = g.inner.node_count();
  std::vector<char> removed(n, 0);
  for (const std::string& x : gone)
    if (auto i = g.inner.node_index(x)) removed[*i] = 1;
  std::vector<std::size_t> keep;
  keep.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    if (!removed[i]) keep.push_back(i);
  // The rebuild lists every predecessor row by source index; rows kept in
  // another order are put back.
  std::vector<vko_classes::RowOrder> orders;
  const auto& preds = g.inner.pred_rows();
  for (std::size_t i : keep) {
    const auto& row = preds[i];
    bool sorted = true;
    std::size_t last = 0;
    bool first = true;
    for (auto p : row) {
      if (removed[p]) continue;
      if (!first && p < last) {
        sorted = false;
        break;
      }
      last = p;
      first = false;
    }
    if (sorted) continue;
    vko_classes::RowOrder order{std::string(g.inner.node_key(i)), {}};
    for (auto p : row)
      if (!removed[p]) order.order.emplace_back(g.inner.node_key(p));
    orders.push_back(std::move(order));
  }
  // The rebuild starts with a policy of the same mode; the graph's own (its
  // ledger) moves over once the rebuild stands, so a failed one loses nothing.
  PyDiGraph::Store rebuilt =
      g.inner.induced_subgraph_ordered(keep, vko_runtime::RuntimePolicy(g.inner.runtime_policy().mode));
  if (!orders.empty()) rebuilt.apply_row_orders(orders, true);
  rebuilt.runtime_policy_mut() = std::move(g.inner.runtime_policy_mut());
  auto old = replace_store(g.inner, std::move(rebuilt));
}

py::PyResult remove_edge_method(py::Self<PyDiGraph> self, py::Args& a) {
  PyDiGraph& g = *self;
  VKO_TRY(std::string u, PyDiGraph::node_key(a[0].get()));
  VKO_TRY(std::string v, PyDiGraph::node_key(a[1].get()));
  if (!g.inner.has_edge(u, v)) {
    VKO_TRY(std::string ru, repr_of(a[0].get()));
    VKO_TRY(std::string rv, repr_of(a[1].get()));
    return bridge::edge_not_in_graph(ru, rv);
  }
  std::vector<RowDelete> row_deletes;
  VKO_CHECK(note_edge_row_deletes(g, row_deletes, u, v));
  g.inner.remove_edge(u, v);
  forget_edge(g, u, v, row_deletes);
  g.bump_edges_seq();
  return py::none();
}

py::PyResult remove_node_method(py::Self<PyDiGraph> self, py::Args& a) {
  PyDiGraph& g = *self;
  VKO_TRY(std::string n, PyDiGraph::node_key(a[0].get()));
  if (!g.inner.has_node(n)) {
    VKO_TRY(std::string r, repr_of(a[0].get()));
    return bridge::node_not_in_graph(ErrorKind::general, r);
  }
  const std::vector<std::string_view> succ = *g.inner.successors(n);
  const std::vector<std::string_view> pred = *g.inner.predecessors(n);
  std::vector<std::string> succ_keys(succ.begin(), succ.end());
  std::vector<std::string> pred_keys(pred.begin(), pred.end());
  // What the mirrors need of the store is read while it numbers the node; the
  // mirrors change once it has let the node go, so a removal that fails
  // (MemoryError on a store sharing its parts) leaves them as they were.
  std::vector<RowDelete> row_deletes;
  for (const std::string& s : succ_keys)
    if (RecordedRow* held = g.row_of(g.pred_row_cache, s))
      VKO_CHECK(note_row_delete(row_deletes, held->dict, g.py_pred_key(s, n)));
  for (const std::string& p : pred_keys)
    if (RecordedRow* held = g.row_of(g.succ_row_cache, p))
      VKO_CHECK(note_row_delete(row_deletes, held->dict, g.py_succ_key(p, n)));
  py::Owned shown;
  if (g.node_iter_mirror_active()) {
    VKO_TRY(shown, g.py_node_key(n));
  }
  // The node's position, for the recorded rows.
  const bool rows = !g.succ_row_cache.empty() || !g.pred_row_cache.empty();
  const std::optional<std::size_t> at = rows ? g.inner.node_index(n) : std::nullopt;
  // Released after the counters, with room made now: the row display keys
  // that name the node, its edges' live dicts, its display object and dict.
  // Nothing has changed yet: a std::bad_alloc here becomes MemoryError.
  RowKeyDrop row_keys = RowKeyDrop::of_nodes(g.succ_py_keys, g.pred_py_keys, [&](std::string_view k) { return k == n; });
  LetGo let_go;
  if (!g.edge_py_attrs.empty()) let_go.make_room(succ_keys.size() + pred_keys.size());
  py::Owned display, dict;
  g.inner.remove_node(n);
  then_step_counters(
      [&] {
        // The recorded rows follow the store's numbering first (nothing there fails).
        if (at) {
          g.succ_row_cache.node_removed(*at);
          g.pred_row_cache.node_removed(*at);
        }
        for (const std::string& s : succ_keys) let_go.take(take_if_held(g.edge_py_attrs, NamePairView(n, s)));
        for (const std::string& p : pred_keys) let_go.take(take_if_held(g.edge_py_attrs, NamePairView(p, n)));
        apply_row_deletes(row_deletes);
        if (shown) g.node_iter_mirror_remove_key(shown.get());
        display = take_if_held(g.node_key_map, n);
        dict = take_if_held(g.node_py_attrs, n);
        row_keys.apply(g.succ_py_keys, g.pred_py_keys);
      },
      [&] {
        ++g.nodes_seq;
        if (!succ_keys.empty() || !pred_keys.empty()) g.bump_edges_seq();
      });
  return py::none();
}

py::PyResult remove_edges_from_method(py::Self<PyDiGraph> self, py::Args& a) {
  PyDiGraph& g = *self;
  std::vector<RowDelete> row_deletes;
  auto walk = [&]() -> py::Status {
    VKO_CHECK(for_each_item(a[0].get(), [&](PyObject* e) -> py::Status {
      if (!PyTuple_Check(e)) return error_to_py(ErrorKind::type, "each element must be a (u, v) tuple");
      if (PyTuple_Size(e) < 2) return py::success;
      VKO_TRY(std::string u, PyDiGraph::node_key(PyTuple_GetItem(e, 0)));
      VKO_TRY(std::string v, PyDiGraph::node_key(PyTuple_GetItem(e, 1)));
      row_deletes.clear();
      VKO_CHECK(note_edge_row_deletes(g, row_deletes, u, v));
      g.inner.remove_edge(u, v);
      forget_edge(g, u, v, row_deletes);
      return py::success;
    }));
    return py::success;
  };
  // Edges removed before a failing item stay removed: the counters step
  // however the walk ends.
  py::Status done = py::success;
  then_step_counters([&] { done = walk(); }, [&] { g.bump_edges_seq(); });
  VKO_CHECK(std::move(done));
  return py::none();
}

py::PyResult remove_nodes_from_method(py::Self<PyDiGraph> self, py::Args& a) {
  PyDiGraph& g = *self;
  // The whole argument is read before anything changes.
  vko_classes::OrderedSet<std::string, SeededHash, MirrorEqual> gone{0, SeededHash{draw_map_seed()}};
  {
    VKO_CHECK(for_each_item(a[0].get(), [&](PyObject* n) -> py::Status {
      VKO_TRY(std::string k, PyDiGraph::node_key(n));
      if (g.inner.has_node(k)) gone.insert(std::move(k));
      return py::success;
    }));
  }
  auto is_gone = [&](std::string_view k) { return gone.find(k) != gone.end(); };
  // The edge dicts that go with the nodes, dropped once the store let them go.
  std::vector<NamePair> doomed;
  if (!gone.empty() && !g.edge_py_attrs.empty()) {
    for (const auto& [key, d] : g.edge_py_attrs)
      if (is_gone(key.first) || is_gone(key.second)) doomed.push_back(key);
  }
  const bool dropped_dict = !doomed.empty();
  const std::size_t edges_before = g.inner.edge_count();
  // Display keys are read before the stores drop the nodes.
  const std::vector<std::string>& gone_keys = gone.values_container();
  VKO_TRY(std::vector<py::Owned> mirror_keys, mirror_displays(g.node_iter_mirror_active(), gone_keys.size(),
                                                              [&](std::size_t i) { return g.py_node_key(gone_keys[i]); }));
  std::vector<RowDelete> row_deletes;
  // The positions of the nodes that go, while the store still numbers them.
  std::vector<char> removed;
  if (!g.succ_row_cache.empty() || !g.pred_row_cache.empty()) {
    removed.assign(g.inner.node_count(), 0);
    for (const std::string& x : gone)
      if (auto i = g.inner.node_index(x)) removed[*i] = 1;
  }
  // The held rows of the nodes that stay lose the nodes that go: only a
  // neighbour's row can hold one.
  if (!removed.empty()) {
    for (const std::string& x : gone) {
      const auto succ = g.inner.successors(x);
      const auto pred = g.inner.predecessors(x);
      for (std::string_view s : succ.value())
        if (RecordedRow* held = is_gone(s) ? nullptr : g.row_of(g.pred_row_cache, s))
          VKO_CHECK(note_row_delete(row_deletes, held->dict, g.py_pred_key(s, x)));
      for (std::string_view p : pred.value())
        if (RecordedRow* held = is_gone(p) ? nullptr : g.row_of(g.succ_row_cache, p))
          VKO_CHECK(note_row_delete(row_deletes, held->dict, g.py_succ_key(p, x)));
    }
  }
  // Released after the counters, with room made now: the row display keys
  // that name the nodes, the edge dicts, their display objects and dicts.
  // Nothing has changed yet: a std::bad_alloc here becomes MemoryError.
  RowKeyDrop row_keys = RowKeyDrop::of_nodes(g.succ_py_keys, g.pred_py_keys, is_gone);
  LetGo let_go;
  let_go.make_room(doomed.size() + 2 * gone.size());
  remove_store_nodes(g, gone);
  then_step_counters(
      [&] {
        // The recorded rows follow the store's numbering first (nothing there fails).
        if (!removed.empty()) {
          g.succ_row_cache.nodes_removed(removed);
          g.pred_row_cache.nodes_removed(removed);
        }
        for (const NamePair& k : doomed) let_go.take(take_if_held(g.edge_py_attrs, k));
        for (const py::Owned& obj : mirror_keys) g.node_iter_mirror_remove_key(obj.get());
        apply_row_deletes(row_deletes);
        for (const std::string& x : gone) {
          let_go.take(take_if_held(g.node_key_map, x));
          let_go.take(take_if_held(g.node_py_attrs, x));
        }
        row_keys.apply(g.succ_py_keys, g.pred_py_keys);
      },
      [&] {
        ++g.nodes_seq;
        if (g.inner.edge_count() != edges_before || dropped_dict) g.bump_edges_seq();
      });
  return py::none();
}

py::PyResult clear_method(py::Self<PyDiGraph> self, py::Args&) {
  PyDiGraph& g = *self;
  // The new graph dict is made first: failing, it leaves the graph whole.
  VKO_TRY(py::Owned fresh, py::take(PyDict_New()));
  vko_runtime::RuntimePolicy policy = g.inner.runtime_policy();
  auto old_store = replace_store(g.inner, PyDiGraph::Store::with_runtime_policy(std::move(policy)));
  auto keys = std::exchange(g.node_key_map, {});
  g.lazy_int_node_stop = 0;
  auto na = std::exchange(g.node_py_attrs, new_mirror_map<std::string, py::Owned>());
  auto ea = std::exchange(g.edge_py_attrs, new_mirror_map<NamePair, py::Owned>());
  auto sk = std::exchange(g.succ_py_keys, new_mirror_map<NamePair, py::Owned>());
  auto pk = std::exchange(g.pred_py_keys, new_mirror_map<NamePair, py::Owned>());
  auto sr = std::exchange(g.succ_row_cache, {});
  auto pr = std::exchange(g.pred_row_cache, {});
  auto old_dict = std::exchange(g.graph_dict, std::move(fresh));
  node_key_mirror_clear(g.node_key_mirror);
  ++g.nodes_seq;
  g.bump_edges_seq();
  return py::none();
}

py::PyResult clear_edges_method(py::Self<PyDiGraph> self, py::Args&) {
  PyDiGraph& g = *self;
  // The held rows to empty are listed before the store changes (the list is
  // all that allocates), then emptied after it.
  std::vector<py::Owned> rows;
  for (RecordedRows* held : {&g.succ_row_cache, &g.pred_row_cache})
    held->for_each([&](std::size_t, const RecordedRow& row) { rows.push_back(row.dict); });
  g.inner.clear_edges();
  then_step_counters(
      [&] {
        auto ea = std::exchange(g.edge_py_attrs, new_mirror_map<NamePair, py::Owned>());
        auto sk = std::exchange(g.succ_py_keys, new_mirror_map<NamePair, py::Owned>());
        auto pk = std::exchange(g.pred_py_keys, new_mirror_map<NamePair, py::Owned>());
        for (const py::Owned& row : rows) PyDict_Clear(row.get());
      },
      [&] { g.bump_edges_seq(); });
  return py::none();
}

void describe_remove_methods(py::ClassBuilder<PyDiGraph>& c) {
  using py::Borrow;
  c.method<&remove_node_method, Borrow::Exclusive>("remove_node($self, n)", "Remove a node and its edges.")
      .method<&remove_nodes_from_method, Borrow::Exclusive>("remove_nodes_from($self, nodes)")
      .method<&remove_edge_method, Borrow::Exclusive>("remove_edge($self, u, v)", "Remove the edge u->v.")
      .method<&remove_edges_from_method, Borrow::Exclusive>("remove_edges_from($self, ebunch)")
      .method<&clear_method, Borrow::Exclusive>("clear($self)", "Remove every node, edge and graph attribute.")
      .method<&clear_edges_method, Borrow::Exclusive>("clear_edges($self)", "Remove every edge.");
}

const bool registered_digraph_remove = add_digraph_methods(&describe_remove_methods);

}  // namespace

}  // namespace _vko::digraph
