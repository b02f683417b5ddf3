// The nested adjacency snapshots of the multigraph classes, {node:
// {neighbour: {key: live dict}}}: plain dicts of the caller's own, new at
// every level but the live dicts, which are the graph's.
//
// Each node's row is made once per state of the graph and kept as a template
// of its objects (neighbour, then each key and live dict) that never leaves
// this cache; a snapshot holds dicts made from the templates. The last
// snapshot handed out is kept, and the next read takes it back once nothing
// but this cache holds it: every row in it that nothing else holds and that
// still shows its template entry for entry (pointer compares) stays, the
// others are made anew. So a change a caller made to a snapshot never reaches
// a later reader, and a read costs one walk of pointer compares plus the
// copies of the rows a change of the graph or of the caller touched.
//
// The owner stamps the cache with its two mutation counters. A single edge
// change it reports (settle_snapshot) remakes only the rows of the edge's
// ends; any other change leaves the stamp behind, and the next read starts
// over from the store.
#pragma once

#include <Python.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

#include "python/binding/error.hpp"
#include "python/binding/ref.hpp"
#include "python/lib/graph_classes.hpp"

namespace _vko {

class SnapshotRows {
 public:
  SnapshotRows(std::uint64_t nodes_tag, std::uint64_t edges_tag) : nodes_tag_(nodes_tag), edges_tag_(edges_tag) {}

  bool current_for(std::uint64_t nodes_seq, std::uint64_t edges_seq) const noexcept {
    return nodes_tag_ == nodes_seq && edges_tag_ == edges_seq;
  }
  // After a change whose rows were all marked stale: current for the new counters.
  void restamp(std::uint64_t nodes_seq, std::uint64_t edges_seq) noexcept {
    nodes_tag_ = nodes_seq;
    edges_tag_ = edges_seq;
  }
  // The row of the node at `position` is remade at the next read (a node
  // appended since needs no mark). Releases nothing: the owner may be in the
  // middle of a change.
  void mark_stale(std::size_t position);

  // A snapshot over `nodes`, the tuple of the display objects in node order;
  // make_row(i) makes the template of the node at position i, a new dict
  // {neighbour: key dict}. The owner holds the graph exclusively.
  py::PyResult hand_out(PyObject* nodes, FunctionRef<py::PyResult(std::size_t)> make_row);

  int traverse(visitproc visit, void* arg) const;
  // Drops every reference (released after the fields are empty).
  void clear();

 private:
  // A row's objects in dict order: per neighbour the neighbour object, then
  // its key objects each followed by its live dict; `keys` holds the number
  // of keys per neighbour.
  struct RowTemplate {
    std::vector<py::Owned> objects;
    std::vector<Py_ssize_t> keys;
    bool made = false;
  };
  static py::Result<RowTemplate> template_of(PyObject* row);
  static bool row_unchanged(PyObject* row, const RowTemplate& pattern);
  py::Result<py::Owned> copy_of(std::size_t position) const;

  std::uint64_t nodes_tag_;
  std::uint64_t edges_tag_;
  std::vector<RowTemplate> templates_;  // by node position; not made: to be made
  std::vector<bool> stale_;             // by node position, beside templates_
  py::Owned handed_out_;              // the last snapshot, while it may serve again
};

// For an owner's single edge change, with `was_current` read before it: a
// cache current then stays current, the rows of the given positions marked
// stale (an unknown position marks nothing and leaves the cache stale). A
// cache already stale stays so; nothing is released here.
void settle_snapshot(const std::unique_ptr<SnapshotRows>& rows, bool was_current, std::uint64_t nodes_seq,
                     std::uint64_t edges_seq, std::initializer_list<std::optional<std::size_t>> touched);

inline bool snapshot_current(const std::unique_ptr<SnapshotRows>& rows, std::uint64_t nodes_seq,
                             std::uint64_t edges_seq) noexcept {
  return rows && rows->current_for(nodes_seq, edges_seq);
}

}  // namespace _vko
