// Constructor input of the graph classes: one-pass materialisation of
// iterator inputs, row normalisation, and the edge-list check that the
// Python layer calls before handing data to a constructor.
#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "python/binding/args.hpp"
#include "python/binding/error.hpp"
#include "python/binding/ref.hpp"
#include "runtime/attr_value.hpp"

namespace _vko {

// One (int, int, dict) row whose endpoints are exact 64-bit ints and whose
// attributes survive the store unchanged.
struct GraphExactIntAttrRow {
  py::Owned u_obj;
  py::Owned v_obj;
  std::int64_t u = 0;
  std::int64_t v = 0;
  vko_runtime::AttrMap attrs;
  py::Owned mirror;  // the copied attribute dict, kept only with 2+ entries
};

struct UnorderedIntPairHash {
  std::size_t operator()(const std::pair<std::int64_t, std::int64_t>& p) const noexcept;
};

// Exact-int rows in input order; each unordered endpoint pair at most once.
struct GraphExactIntAttrStage {
  std::vector<GraphExactIntAttrRow> rows;
  std::unordered_set<std::pair<std::int64_t, std::int64_t>, UnorderedIntPairHash> pairs;
};

struct PairHash {
  std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& p) const noexcept;
};
struct PairTextHash {
  std::size_t operator()(
      const std::pair<std::pair<std::uint64_t, std::uint64_t>, std::string>& k) const noexcept;
};

// One live attribute dict of the directed multigraph constructor: one per
// distinct (source, target, key).
struct KeyedMirrorRecord {
  py::Owned attrs;  // a new dict
  py::Owned key;    // the caller's key object
  std::uint64_t source = 0;
  std::uint64_t target = 0;
  std::uint64_t internal_key = 0;
};

struct KeyedStagedEdge {
  std::uint64_t source = 0;
  std::uint64_t target = 0;
  std::uint64_t internal_key = 0;
  vko_runtime::AttrMap attrs;
};

// Staging of (int, int, str[, dict]) rows for the directed multigraph
// constructor: node numbering in first-seen order, internal edge keys and
// live attribute dicts, built while the input is read.
struct MultiDiGraphExactIntStrKeyedStage {
  using NodePair = std::pair<std::uint64_t, std::uint64_t>;

  std::unordered_map<std::int64_t, std::uint64_t> node_index;
  std::vector<std::string> node_texts;
  std::vector<py::Owned> node_objects;
  std::unordered_map<NodePair, std::unordered_set<std::uint64_t>, PairHash> keys_in_use;
  // (pair, key lookup text) -> (internal key, mirror position)
  std::unordered_map<std::pair<NodePair, std::string>, std::pair<std::uint64_t, std::size_t>,
                     PairTextHash>
      lookup;
  std::vector<KeyedStagedEdge> edges;
  std::vector<KeyedMirrorRecord> mirrors;
  bool first_mode_flag = false;
  bool second_mode_flag = false;

  // Whether a row has the one shape the stage takes. Never raises.
  static bool accepts(PyObject* row);
};

// What a keyed stage of 8 or more staged edges becomes; the directed
// multigraph constructor consumes it.
struct MultiDiGraphExactIntStrKeyedBatch {
  std::vector<std::string> node_texts;
  std::vector<py::Owned> node_objects;
  std::vector<KeyedStagedEdge> edges;
  std::vector<KeyedMirrorRecord> mirrors;
};

struct MaterializedIteratorEdgeList {
  // The exact-int stage when it survived the walk with at least 8 rows; the
  // Graph constructor turns it into its fresh attributed batch.
  std::optional<GraphExactIntAttrStage> exact_int_stage;
  std::optional<MultiDiGraphExactIntStrKeyedBatch> keyed_batch;
  // The normalised rows in input order: a list, an iterator over that list,
  // or a chain over the untouched iterator.
  py::Owned rows;
};

// Minimum number of staged rows for a batch.
inline constexpr std::size_t kMinStagedBatchRows = 8;

// Empty when `data` is not an iterator (it is then left untouched).
py::Result<std::optional<MaterializedIteratorEdgeList>> materialize_iterator_edge_list(
    PyObject* data, bool is_multi, bool keyed, bool exact_int);

// (u, v), (u, v, d) and for multigraphs (u, v, key), (u, v, key, d); d is a
// new dict holding a copy of the row's attribute mapping.
py::PyResult normalize_ctor_edge_item(PyObject* row, bool is_multi);

// Whether a directed multigraph constructor may stream an iterator whose
// first row is `first`. Never raises.
bool ctor_tuple_can_stream(PyObject* first);

// validate_ctor_edge_list(data, is_multi) -> (valid, needs_tuple_conversion, endpoints_ok)
py::PyResult validate_ctor_edge_list(py::Args& a);

}  // namespace _vko
