// The (node, degree) tuples that the degree views of the graph classes iterate
// and show, built one way for all of them.
#pragma once

#include <Python.h>

#include <cstddef>
#include <optional>
#include <utility>

#include "python/binding/error.hpp"
#include "python/binding/ref.hpp"
#include "python/classes/collector_hold.hpp"

namespace _vko::views {

// (node, degree) tuples of every node in node order, as a new list: `nodes` is
// the graph's tuple of its `n` node objects, `degree_at(i)` the degree of node
// i. The node objects lie wherever they were made (the ints of an int graph are
// spread over the heap), so the one a few tuples on is fetched ahead. The
// collector rests meanwhile (each collection the allocations would start walks
// the list being filled), and the pairs of int and str nodes are left out of
// its watch, and then the list too (the caller keeps it to itself).
template <class DegreeAt>
py::PyResult node_degree_pairs(PyObject* nodes, std::size_t n, DegreeAt&& degree_at) {
  constexpr std::size_t kAhead = 8;
  CollectorPause pause;
  VKO_TRY(py::Owned out, py::take(PyList_New(static_cast<Py_ssize_t>(n))));
  bool all_atomic = true;
  for (std::size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) __builtin_prefetch(PyTuple_GetItem(nodes, static_cast<Py_ssize_t>(i + kAhead)), 1);
    VKO_TRY(py::Owned d, py::take(PyLong_FromSize_t(degree_at(i))));
    VKO_TRY(py::Owned t, py::take(PyTuple_Pack(2, PyTuple_GetItem(nodes, static_cast<Py_ssize_t>(i)), d.get())));
    all_atomic = untrack_if_atomic(t.get()) && all_atomic;
    PyList_SetItem(out.get(), static_cast<Py_ssize_t>(i), t.release());
  }
  // Iterators and texts only read the list.
  untrack_kept_list(out.get(), all_atomic);
  return out;
}

// The (node, degree) tuples of graph `g` kept in `cache` (a record with nodes_tag,
// edges_tag and list) while both of the graph's counters stand at its tags; otherwise
// made by node_degree_pairs with the degree function `make_degree_at()` gives, and kept.
// The list is never changed afterwards: iterators and texts read it directly, so
// iterating an unchanged graph again builds no tuples.
template <class Cache, class G, class MakeDegreeAt>
py::PyResult kept_degree_pairs(std::optional<Cache>& cache, G& g, MakeDegreeAt&& make_degree_at) {
  if (cache && cache->nodes_tag == g.nodes_seq && cache->edges_tag == g.edges_seq) return cache->list;
  VKO_TRY(py::Owned nodes, g.cached_node_key_vec());
  VKO_TRY(py::Owned list, node_degree_pairs(nodes.get(), g.inner.node_count(), make_degree_at()));
  Cache fresh{};
  fresh.nodes_tag = g.nodes_seq;
  fresh.edges_tag = g.edges_seq;
  fresh.list = list;
  auto old = std::exchange(cache, std::move(fresh));
  return list;
}

}  // namespace _vko::views
