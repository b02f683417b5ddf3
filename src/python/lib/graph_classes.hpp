// The table through which the module services reach the four graph classes.
//
// Mode lookup, decision records and attribute conversion must recognise
// Graph, DiGraph, MultiGraph and MultiDiGraph instances (subclasses included)
// and read the runtime policy of their stores. Each graph class fills its
// entry once its class object exists; until then no object is recognised as
// that class. Everything here runs with the interpreter lock held.
#pragma once

#include <Python.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "runtime/policy.hpp"

namespace _vko {

// Where each node of one store found its live dict among a class's node dict
// entries when live_node_attrs_of last matched them (kNoPlace: none), kept
// only when every one of the `entries` was matched; a later match checks
// each place by name before it trusts it.
struct LiveDictPlaces {
  static constexpr std::uint32_t kNoPlace = 0xffffffffU;
  std::vector<std::uint32_t> at;
  std::size_t entries = 0;
};

// A non-owning reference to a callable, valid for the duration of one call.
template <class Sig>
class FunctionRef;

template <class R, class... Args>
class FunctionRef<R(Args...)> {
 public:
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef>)
  FunctionRef(F&& f) noexcept  // NOLINT(google-explicit-constructor)
      : obj_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* o, Args... a) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<Args>(a)...);
        }) {}

  R operator()(Args... a) const { return call_(obj_, std::forward<Args>(a)...); }

 private:
  void* obj_;
  R (*call_)(void*, Args...);
};

// The cache of projections the algorithm bridge keeps with a graph object
// (src/python/bridge/graph_ref.hpp).
struct ProjectionCache;

enum class GraphClassKind : std::uint8_t { Graph = 0, DiGraph = 1, MultiGraph = 2, MultiDiGraph = 3 };

// What tells one state of a graph object from another for caches kept
// outside the object: an instance id never given to another object, and the
// object's node and edge mutation counters.
struct GraphMutationStamp {
  std::uint64_t instance_id = 0;
  std::uint64_t nodes_seq = 0;
  std::uint64_t edges_seq = 0;
};

struct GraphClassHooks {
  // The class object (instances of subclasses match too).
  PyTypeObject* type = nullptr;
  // Runs `visit` on the store's runtime policy while holding a shared borrow
  // of `self`. Returns false, without calling `visit`, when `self` is
  // exclusively borrowed at that moment.
  bool (*read_policy)(PyObject* self,
                      FunctionRef<void(const vko_runtime::RuntimePolicy&)> visit) = nullptr;
  // Runs `visit` on the store's runtime policy while holding an exclusive
  // borrow of `self`. Returns false, without calling `visit`, when `self` is
  // borrowed in any way at that moment.
  bool (*write_policy)(PyObject* self,
                       FunctionRef<void(vko_runtime::RuntimePolicy&)> visit) = nullptr;

  // ---- the algorithm bridge (src/python/bridge/graph_ref.hpp) ----
  // Called with the lock held on an instance of the class whose shared borrow
  // the caller holds. A class is reachable from algorithm functions once
  // `store` is filled; the others may stay null where noted.
  //
  // The core store, by kind: vko_classes::Graph, digraph::DiGraph,
  // vko_classes::MultiGraph, digraph::MultiDiGraph.
  const void* (*store)(PyObject* self) = nullptr;
  // The slot of the projection cache kept with the object (the bridge fills
  // it at first use). Null: projections are built for each call.
  std::shared_ptr<ProjectionCache>* (*projection_cache)(PyObject* self) = nullptr;
  // New reference to the object that displays node `key` (the class's own
  // py_node_key); null with an error set.
  PyObject* (*py_node_key)(PyObject* self, std::string_view key) = nullptr;
  // The stored display object of `key` (borrowed), null when none is stored.
  PyObject* (*node_key)(PyObject* self, std::string_view key) = nullptr;
  // The node index of the exact int or str `n` by the node-index tables of
  // the object (built once enough lookups ask, kept until the node set
  // changes): the index, -1 when no node has its key, -2 when the tables
  // cannot tell (any other object). Raises nothing. Null hook: always -2.
  std::int64_t (*table_node_index)(PyObject* self, PyObject* n) = nullptr;
  // table_node_index of the `count` objects at `items` into `out`, for a list
  // of many: the tables may be built before the first lookup and their reads
  // are fetched ahead. Null hook: one table_node_index per item.
  void (*table_node_indices)(PyObject* self, PyObject* const* items, std::size_t count, std::int64_t* out) = nullptr;
  // The node indices of the leading items of `seq`, an exact list or tuple of
  // `count` items read in place, by the object's int table while it is
  // current and built, up to the first item it does not answer with a node
  // (no exact int, or no node's): how many were answered, into `out`. Runs
  // no Python code; raises nothing. Null hook: none answered.
  std::size_t (*leading_int_node_indices)(PyObject* self, PyObject* seq, std::uint32_t* out, std::size_t count) = nullptr;
  // Brings the object's node-index tables up to its node set and answers
  // whether they are current afterwards (false when the sync failed, its
  // error cleared). A sync may drop the last reference to an object the
  // tables kept, whose finaliser may run any Python code, the graph's own
  // methods included. While they stay current, table_node_indices of items
  // none of which is an exact str runs no Python code: it syncs nothing,
  // makes no Python object and drops no reference (so items it is handed may
  // be borrowed from a list). An exact str may not keep that promise (one
  // with no UTF-8 form raises an error inside, whose objects may start the
  // collector). Raises nothing. Null hook: always false.
  bool (*sync_node_tables)(PyObject* self) = nullptr;
  // New reference to the object under which `v` stands in `u`'s adjacency
  // row (successor row; predecessor row when `pred`); null with an error set.
  PyObject* (*py_row_key)(PyObject* self, std::string_view u, std::string_view v, bool pred) = nullptr;
  // Whether some row (predecessor rows when `pred`) holds an object of its own
  // for a neighbour; when false py_row_key gives the node object. Null hook:
  // assume it may.
  bool (*has_row_keys)(PyObject* self, bool pred) = nullptr;
  // New reference to a tuple of the display objects in node order; null with
  // an error set. Null hook: py_node_key per node.
  PyObject* (*node_objects)(PyObject* self) = nullptr;
  // The live attribute dict of a node (borrowed), null when none exists yet.
  PyObject* (*live_node_attrs)(PyObject* self, std::string_view key) = nullptr;
  // live_node_attrs of the `count` nodes named at `names`, in that order, into
  // `out`, for many nodes at once: through `places` when it still holds (may
  // be null), else the dicts standing in the nodes' order are matched in one
  // pass and the others through one table for the call (`places` then
  // refilled). Null hook: live_node_attrs per node.
  void (*live_node_attrs_of)(PyObject* self, const std::string_view* names, std::size_t count, PyObject** out,
                             LiveDictPlaces* places) = nullptr;
  // The live attribute dict of an edge (borrowed), null when none exists yet.
  // Simple classes ignore `key`; the undirected ones accept u, v in any order.
  // A class that keeps some edges' attributes in another form makes the dict
  // here (for a hand-out to Python): null with an error set when that fails.
  PyObject* (*live_edge_attrs)(PyObject* self, std::string_view u, std::string_view v,
                               std::uint64_t key) = nullptr;
  // Whether the edge at storage `position` keeps the caller's weight object
  // in place of its live dict (then it has no live dict): *w (borrowed) is
  // that object when it stands under `name`, else null. Makes nothing. Null
  // hook: no edge keeps one.
  bool (*column_weight_at)(PyObject* self, std::size_t position, std::string_view name, PyObject** w) = nullptr;
  // Whether live edge dicts may hold edits the store has not seen. Null: never.
  bool (*edges_dirty)(PyObject* self) = nullptr;
  // Whether any edge has a live attribute dict (else every edge shows its
  // stored values, or a Graph's column entry). Null: not known, ask per edge.
  bool (*has_live_edge_attrs)(PyObject* self) = nullptr;
  // The value Python sees for attribute `name` of the edge u-v (u -> v for a
  // directed class): the live dict's entry, else the stored value converted.
  // Returns 0 with *out a new reference, or null when there is none; -1 with
  // an error set. Null hook: weight-only copies read the store.
  int (*edge_attr_py_value)(PyObject* self, std::string_view u, std::string_view v, std::string_view name,
                            PyObject** out) = nullptr;
  // Writes every live edge dict into the store (the edge-only synchronisation;
  // the caller holds the exclusive borrow). 0 on success, the graph clean;
  // -1 with an error set, the store as it was. Null: nothing to write.
  int (*sync_edge_attrs)(PyObject* self) = nullptr;
  // Whether any node has a live attribute dict (whose edits reach the store
  // only through the class's synchronisation). Null: never.
  bool (*has_live_node_attrs)(PyObject* self) = nullptr;
  // The object's mutation stamp. Null: the class keeps none, and caches
  // outside the object are not used for it.
  GraphMutationStamp (*mutation_stamp)(PyObject* self) = nullptr;
};

// Installs (or replaces) the hooks of one class.
void register_graph_class(GraphClassKind kind, const GraphClassHooks& hooks);

// The hooks of one class, or null while the class has not registered.
const GraphClassHooks* graph_class_hooks(GraphClassKind kind);

// The order in which mode lookup and decision records test the classes.
inline constexpr std::array<GraphClassKind, 4> kGraphClassOrder = {
    GraphClassKind::Graph, GraphClassKind::DiGraph, GraphClassKind::MultiGraph,
    GraphClassKind::MultiDiGraph};

// True when `obj` is an instance of one of the registered graph classes.
bool is_graph_instance(PyObject* obj);

// The compatibility mode of a graph's store; empty when `obj` is not a graph
// or is exclusively borrowed right now.
std::optional<vko_runtime::CompatibilityMode> vko_graph_instance_mode(PyObject* obj);

}  // namespace _vko
