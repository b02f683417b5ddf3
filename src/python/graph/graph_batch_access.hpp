// What the batch paths read and write of a Graph object, in one place: the
// store, the display objects, the Python-side mirrors and the counters.
// Internal to the batch translation units.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "classes/graph.hpp"
#include "python/binding/error.hpp"
#include "python/binding/ref.hpp"
#include "python/graph/graph_batch_rows.hpp"

namespace _vko {
class PyGraph;
}

namespace _vko::batch {

vko_classes::Graph& store(PyGraph& g);

// Some adjacency row dict was handed out (full rows or keys-only rows).
bool has_cached_rows(const PyGraph& g);
// No node or edge, and node_key_map, adj_py_keys, node_py_attrs,
// edge_py_attrs and the row caches all empty.
bool is_pristine(PyGraph& g);
bool display_map_empty(const PyGraph& g);
bool adj_keys_empty(const PyGraph& g);
bool node_dicts_empty(const PyGraph& g);
bool edge_dicts_empty(const PyGraph& g);
std::int64_t lazy_int_node_stop(const PyGraph& g);
void raise_lazy_int_node_stop(PyGraph& g, std::int64_t stop);

// The stored display object of a key (borrowed), null when there is none.
PyObject* stored_display(const PyGraph& g, std::string_view key);
// Every stored display object until `visit` answers false; false then.
bool all_stored_displays(const PyGraph& g, FunctionRef<bool(std::string_view, PyObject*)> visit);
// Stores `obj` as the display object of `key` unless one is stored already.
void keep_display(PyGraph& g, std::string_view key, PyObject* obj);
// Lets the display object of `key` go, and its node-mirror entry `obj` when
// that mirror exists (for a node a batch takes back; allocates nothing).
void drop_display(PyGraph& g, std::string_view key, PyObject* obj);
// Room for `extra` more display objects.
void reserve_displays(PyGraph& g, std::size_t extra);
// Adds a new node to the node-key mirror when that mirror exists.
py::Status node_mirror_insert(PyGraph& g, std::string_view key);
// Whether the node-key mirror exists.
bool node_mirror_held(const PyGraph& g);

// The live dict of a node: the one held, or a new one built from the store's
// attributes and held from now on.
py::PyResult node_live_dict(PyGraph& g, std::string_view key);
// The same for an edge.
py::PyResult edge_live_dict(PyGraph& g, std::string_view u, std::string_view v);
// Whether the edge has a live dict already (one Python may hold), or may
// have one (a weight column is kept).
bool edge_live_dict_held(const PyGraph& g, std::string_view u, std::string_view v);
// Lets the edge's live dict go (one edge_live_dict made, that no one holds).
void drop_edge_live_dict(PyGraph& g, std::string_view u, std::string_view v);
// Installs `dict` as the live dict of the edge (lo, hi) (keys in edge order).
void set_edge_live_dict(PyGraph& g, std::string lo, std::string hi, py::Owned dict);
// Patches the cached rows of u after the edge u-v was added.
py::Status cached_adj_set_edge(PyGraph& g, std::string_view u, std::string_view v);

// Counters raised directly by a commit (the caches keyed by them stay).
void raise_counters(PyGraph& g, std::uint64_t nodes, std::uint64_t edges);
void bump_nodes_seq(PyGraph& g);
void bump_edges_seq(PyGraph& g);

// Shared by the batch translation units.
// One "extend_nodes_with_attrs_unrecorded" decision for `count` nodes that a
// batch appended itself, with the revision raised by `count`.
void record_node_batch(vko_classes::Graph& s, std::uint64_t count);
// No stored display object differs from the plain int its key spells (and no
// adjacency display override exists).
bool int_prefix_display_keys_are_plain_ints(PyGraph& g);
// The nodes 0 .. stop-1 as nodes of the lazy int range.
py::Status fast_add_int_nodes_range_stop(PyGraph& g, std::int64_t stop);

}  // namespace _vko::batch
