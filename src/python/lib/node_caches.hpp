// Python-level shortcuts kept next to a graph's store: node objects to their
// attribute dicts or indices, the cached nested adjacency dict, and the
// registered instance __dict__ of a Python subclass. The node-keyed caches
// follow the graph's nodes_seq counter and empty themselves (in place) when
// it moves, so stale contents are never returned. Interpreter lock held.
#pragma once

#include <Python.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "python/binding/error.hpp"
#include "python/binding/ref.hpp"

namespace _vko {

// Held by a node view: node object -> live attribute dict, and up to eight
// node objects per generation known not to be nodes.
struct NodeLookupCache {
  py::Owned node_dicts;
  py::Owned missing;
  std::uint64_t generation = 0;
  std::atomic<std::uint64_t> missing_count{0};

  static constexpr std::uint64_t kMaxMissingPerGeneration = 8;

  static py::Result<NodeLookupCache> create();

  NodeLookupCache() = default;
  NodeLookupCache(NodeLookupCache&& other) noexcept;

  // The node's cached dict (new reference), or nothing.
  py::Result<std::optional<py::Owned>> get(std::uint64_t current_generation, PyObject* node);
  py::Status insert_missing(PyObject* node);

  int traverse(visitproc visit, void* arg) const;
  void clear();
};

// The graph field node_index_lookup: node object -> node index, node objects
// known present, exact ints known absent.
struct NodeIndexLookupCache {
  static constexpr std::uint64_t kNoTag = ~std::uint64_t{0};

  py::Owned index_dict;
  py::Owned present;
  py::Owned absent_ints;
  std::uint64_t tag = kNoTag;

  static py::Result<NodeIndexLookupCache> create();

  // Empties the containers and adopts `nodes_seq` when the tag differs.
  py::Status sync(std::uint64_t nodes_seq);

  // After an insertion appended nodes to the store and moved nodes_seq from `seq_before` to
  // `seq_after`: a cache current at `seq_before` stays current, with `key` (the key of the
  // node appended at `index`, for each new node) in its int and str tables; `shown` are
  // objects that may be the new nodes' display objects (null ones are passed over), for the
  // str table to hold instead of strs of its own. Appending moves no node, so the indices
  // and presences it holds still hold; the ints it knew absent are forgotten. A cache that
  // was not current is left to the next sync. Raises nothing (a table it cannot keep
  // current is dropped).
  void extend_appended(std::uint64_t seq_before, std::uint64_t seq_after,
                       std::span<const std::pair<std::size_t, std::string_view>> appended,
                       std::span<PyObject* const> shown = {});

  // The cached index of `node`, after the tag check.
  py::Result<std::optional<std::uint64_t>> get(std::uint64_t nodes_seq, PyObject* node);

  // Membership answers from the two sets (after sync): true/false when
  // known, nothing otherwise.
  py::Result<std::optional<bool>> known_presence(PyObject* node) const;
  py::Status mark_present(PyObject* node);
  // Only objects of exact type int are remembered as absent.
  py::Status mark_absent(PyObject* node);
  py::Status store_index(PyObject* display, std::uint64_t index);

  // The index of an exact int node argument read from a table by value (after sync), for
  // graphs whose int nodes are looked up many times between node changes: the node's
  // index, kIntAbsent when no node has that int's key, kIntUnknown when the table cannot
  // tell (not built yet; a value beyond 64 bits, left to the general lookups, which form
  // its key and so raise for an int too long to print). The table is
  // built from the node keys (`name_at(i)` for i below `node_count`) once the lookups
  // since the last node change reach a sixteenth of the node count, kept through appends
  // (extend_appended), and dropped by the next sync that sees the tag move. (A lookup
  // without the table costs about as much as reading sixteen node keys into it: building
  // then bounds what any run of lookups between node changes pays to twice its cheapest.)
  static constexpr std::int64_t kIntAbsent = -1;
  static constexpr std::int64_t kIntUnknown = -2;
  template <class NameAt>
  std::int64_t int_index(PyObject* exact_int, std::size_t node_count, const NameAt& name_at) {
    if (!ints_built) {
      if (++int_lookups < node_count / 16 + 16) return kIntUnknown;
      build_int_slots(node_count, [](const void* f, std::size_t i) -> std::string_view {
        return (*static_cast<const NameAt*>(f))(i);
      }, &name_at);
    }
    return int_slot(exact_int);
  }

  // One cell of the str table (see str_index): a str (a reference held), the low half of
  // its hash and its node's index; an empty cell holds no str.
  struct StrSlot {
    py::Owned str;
    std::uint32_t hash = 0;
    std::uint32_t index = 0;
  };

  // Fills a str table: `add` is given each node whose key may be a str's (may_name_str), in
  // node order, with its stored display object.
  class StrTableBuilder {
   public:
    explicit StrTableBuilder(std::size_t node_count);
    static bool may_name_str(std::string_view key) noexcept {
      return key.size() >= 6 && key.compare(0, 4, "str:") == 0;
    }
    // Node `index` with key `key`; `shown` its stored display object (borrowed), or null.
    void add(std::size_t index, std::string_view key, PyObject* shown) {
      complete_ = file_str(cells_, filled_, index, key, std::span(&shown, 1)) && complete_;
    }

   private:
    friend struct NodeIndexLookupCache;
    std::vector<StrSlot> cells_;  // open addressing, linear probing; a power of two cells
    std::size_t filled_ = 0;
    bool complete_;
  };

  // The index of an exact str node argument read from a table of the nodes a str can name
  // (those whose key is a str's key), keyed by the str's own hash, which a str keeps once
  // computed: a lookup hashes no text and forms no key. The answers of int_index: the node's
  // index; kIntAbsent when no node has the str's key (the str has a UTF-8 form, so forming
  // its key would not have failed); kIntUnknown when the table cannot tell. Built like the
  // int table, once the str lookups since the last node change reach a quarter of the node
  // count, by `fill(builder)`, and kept through appends (extend_appended). Exact strs only:
  // no lookup or build runs Python code.
  template <class Fill>
  std::int64_t str_index(PyObject* exact_str, std::size_t node_count, const Fill& fill) {
    if (!strs_built) {
      if (++str_lookups < node_count / 4 + 16) return kIntUnknown;
      StrTableBuilder table(node_count);
      fill(table);
      install_str_slots(std::move(table));
    }
    return str_slot(exact_str);
  }

  // Counts the lookups of the exact ints among `items` at once, building the int table
  // when they reach its threshold (see int_index): a batch that would build the table
  // partway through builds it before its first lookup. After sync.
  template <class NameAt>
  void count_int_lookups(std::span<PyObject* const> items, std::size_t node_count, const NameAt& name_at) {
    if (ints_built) return;
    for (PyObject* n : items) int_lookups += Py_IS_TYPE(n, &PyLong_Type);
    if (int_lookups < node_count / 16 + 16) return;
    build_int_slots(node_count, [](const void* f, std::size_t i) -> std::string_view {
      return (*static_cast<const NameAt*>(f))(i);
    }, &name_at);
  }

  // known_index of every item of `items` into `out` (as long), the table reads of many
  // items fetched ahead together. Raises nothing.
  void known_indices(std::uint64_t nodes_seq, std::span<PyObject* const> items,
                     std::span<std::int64_t> out) const noexcept;

  // The node indices of the leading items of `seq`, an exact list or tuple read in place
  // (nothing may change it meanwhile; `out` as long as it), up to the first item that is no
  // exact int, or one no node below `node_count` has: how many items were answered. None
  // unless the cache is current for `nodes_seq` and its int table built and exact. Reads
  // the items' types and values only: runs no Python code. Raises nothing.
  std::size_t leading_int_indices(std::uint64_t nodes_seq, PyObject* seq, std::size_t node_count,
                                  std::span<std::uint32_t> out) const noexcept;

  // The answers of int_index and str_index from tables already built and current for
  // `nodes_seq`, without counting the lookup or building anything; kIntUnknown for any other
  // argument. Raises nothing.
  std::int64_t known_index(std::uint64_t nodes_seq, PyObject* node) const noexcept {
    if (tag != nodes_seq) return kIntUnknown;
    if (Py_IS_TYPE(node, &PyLong_Type)) return ints_built ? int_slot(node) : kIntUnknown;
    if (Py_IS_TYPE(node, &PyUnicode_Type)) return strs_built ? str_slot(node) : kIntUnknown;
    return kIntUnknown;
  }

  int traverse(visitproc visit, void* arg) const;
  void clear();

 private:
  std::vector<StrSlot> str_slots;  // a StrTableBuilder's cells
  std::size_t str_filled = 0;      // cells holding a str
  std::uint64_t str_lookups = 0;
  bool strs_built = false;
  bool strs_complete = false;

  // Files node `index` under key `key` (a str's key, or no entry) in `cells` (not empty),
  // held at most 70% full, with the first str of `shown` whose text is the key's, else a
  // str made from the text. False when the key's text makes no str (or its hash fails):
  // the table then cannot tell a str absent. May throw std::bad_alloc (growing `cells`),
  // leaving them as they were.
  static bool file_str(std::vector<StrSlot>& cells, std::size_t& filled, std::size_t index, std::string_view key,
                       std::span<PyObject* const> shown);

  void install_str_slots(StrTableBuilder&& table) noexcept;
  std::int64_t str_slot(PyObject* exact_str) const noexcept;

  // The int table in two parts. Slot v: 1 + the index of the node whose key is v's
  // decimal, 0 for none; the slots cover the non-negative values below their count (at
  // most about twice the node count). Every other node key that is the decimal of a 64-bit
  // int (negative, or past the slots) sits in `int_far`. Exact: its answers for 64-bit
  // values hold (not so for a graph too large for 32-bit indices).
  std::vector<std::uint32_t> int_slots;
  // Open addressing, linear probing, at most three quarters full; a power of two cells (or none).
  struct FarInt {
    std::int64_t value = 0;
    std::uint32_t index1 = 0;  // 1 + the node's index; 0 for an empty cell
  };
  std::vector<FarInt> int_far;
  std::size_t int_far_count = 0;
  std::uint64_t int_lookups = 0;
  bool ints_built = false;
  bool ints_exact = false;

  void build_int_slots(std::size_t node_count, std::string_view (*name_at)(const void*, std::size_t),
                       const void* context);
  // Files the appended node `index` (below UINT32_MAX - 1) under its key. May throw
  // std::bad_alloc (the table is then to be dropped).
  void file_appended_int(std::size_t index, std::string_view key);
  // The slots cover `count` values (more than now), taking over those int_far held.
  void grow_int_slots(std::size_t count);
  void file_far_int(std::int64_t value, std::uint32_t index1);
  std::int64_t int_slot(PyObject* exact_int) const noexcept;
  // The answer of int_slot for the int `v` (after the ints_exact test).
  std::int64_t int_value_slot(std::int64_t v) const noexcept;
  // The int table's staged read of `count` items (defined beside its two callers).
  template <class ItemAt, class Take>
  std::size_t staged_slot_walk(std::size_t count, const ItemAt& item_at, const Take& take) const noexcept;
  void drop_int_slots() noexcept;
  void drop_str_slots() noexcept;
};

// The cached nested adjacency dict of a graph.
struct DictOfDictsCache {
  std::vector<std::pair<py::Owned, py::Owned>> rows;  // (display object, row dict)
  std::uint64_t nodes_tag = 0;
  std::uint64_t edges_tag = 0;
  mutable std::mutex outer_mutex;
  py::Owned shared_outer;  // guarded by outer_mutex
  // The (u, v, dict) objects of the rows' edge-list walk (each undirected
  // edge once), three pointers an edge, borrowed from `rows`: filled by the
  // first walk that keeps it, and read only while the rows were never shared.
  std::vector<PyObject*> edge_walk;
  bool edge_walk_filled = false;

  bool valid_for(std::uint64_t nodes_seq, std::uint64_t edges_seq) const {
    return nodes_tag == nodes_seq && edges_tag == edges_seq;
  }
  int traverse(visitproc visit, void* arg) const;
  void clear();
  // The shared outer dict {display object: row}, built from the rows at
  // first demand and handed to every later caller (new reference).
  py::PyResult share();

 private:
  py::Result<py::Owned> outer_of_rows() const;
};

// The registered instance __dict__ of a graph subclass, and the two private
// override flags (the directed classes have a third, for their direction containers).
struct InstanceDictGc {
  PyObject** dict_slot = nullptr;
  py::Owned registered;
  mutable std::mutex guard_mutex;
  py::Owned guarded;  // guarded by guard_mutex
  bool private_nodes = false;
  bool private_adjacency = false;
  bool private_direction = false;  // directed classes only

  static constexpr const char* kPrivateNodeKey = "_vko_private_node_override";

  // Each answers nothing when there is no private node container.
  py::Result<std::optional<Py_ssize_t>> private_node_len() const;
  py::Result<std::optional<py::Owned>> private_node_iter() const;
  py::Result<std::optional<bool>> private_node_contains(PyObject* node) const;

  void clear();
  int traverse(visitproc visit, void* arg) const;

 private:
  // The override container (new reference), or nothing.
  py::Result<std::optional<py::Owned>> private_node_container() const;
};

}  // namespace _vko
