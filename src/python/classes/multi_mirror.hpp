// Mirror types of the two multigraph classes: the edge triple that keys their
// edge mirrors, and the counter-tagged edge lists they cache. An undirected
// class stores the byte-smaller endpoint first, so (u, v) and (v, u) name one
// edge; a directed class stores (source, target) as given, so they differ.
#pragma once

#include <Python.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "python/binding/ref.hpp"
#include "python/classes/mirror.hpp"

namespace _vko {

// (first endpoint key, second endpoint key, internal key): one keyed edge.
struct EdgeTriple {
  std::string lo;
  std::string hi;
  std::uint64_t key = 0;
  bool operator==(const EdgeTriple&) const = default;
};

// Deliberately not noexcept: the standard unordered containers keyed by
// triples then keep each entry's hash beside it.
struct EdgeTripleHash {
  std::uint64_t seed = 0;
  std::size_t operator()(const EdgeTriple& t) const {
    // The seeded pair hash with the key folded in by one multiply: the key
    // only tells apart the few edges of one pair, and the pair hash is random.
    const SeededHash h{seed};
    return h(NamePairView(t.lo, t.hi)) ^ ((t.key + 1) * 0x9e3779b97f4a7c15ull);
  }
};

// Insertion-ordered open-addressing table: entries sit in one vector and the
// buckets keep a truncated hash beside each index, so a listing that makes
// every edge's dict appends without one allocation per entry and a probe
// seldom compares strings. Remove entries with `unordered_erase` (the last
// entry moves into the hole); `erase` shifts every later entry.
using EdgeTripleMap = vko_classes::OrderedMap<EdgeTriple, py::Owned, EdgeTripleHash>;

inline EdgeTripleMap new_triple_map() { return EdgeTripleMap(0, EdgeTripleHash{draw_map_seed()}); }

// Finds the objects of an edge mirror by triple for a walk over the edges,
// trying the entry after the last one found before hashing: a mirror filed by
// a walk in the same order answers each edge by one comparison, no triple
// built. The triple is given as the mirror stores it.
class MirrorCursor {
 public:
  explicit MirrorCursor(const EdgeTripleMap& map) : map_(map), entries_(map.values_container()) {}
  // The object of the edge, null when the mirror has none.
  PyObject* find(std::string_view first, std::string_view second, std::uint64_t key) {
    if (entries_.empty()) return nullptr;
    if (next_ < entries_.size()) {
      const auto& [t, obj] = entries_[next_];
      if (t.key == key && t.lo == first && t.hi == second) {
        ++next_;
        return obj.get();
      }
    }
    return seek(first, second, key);
  }

 private:
  // The lookup by triple; the cursor moves past the entry found.
  PyObject* seek(std::string_view first, std::string_view second, std::uint64_t key) {
    const auto it = map_.find(EdgeTriple{std::string(first), std::string(second), key});
    if (it == map_.end()) return nullptr;
    next_ = static_cast<std::size_t>(it - map_.begin()) + 1;
    return it->second.get();
  }

  const EdgeTripleMap& map_;
  const EdgeTripleMap::values_container_type& entries_;
  std::size_t next_ = 0;
};

// A list of edge tuples valid while both counters stand at its tags.
struct TaggedEdgeList {
  std::uint64_t nodes_tag = 0;
  std::uint64_t edges_tag = 0;
  bool keys = false;
  py::Owned list;
};

// (u, v[, key], value) tuples of one named attribute and default, valid
// while both counters stand at the tags.
struct NamedEdgeList {
  std::uint64_t nodes_tag = 0;
  std::uint64_t edges_tag = 0;
  bool keys = false;
  std::size_t live_dicts = 0;  // size of the live edge dict mirror when built
  std::string name;
  py::Owned fallback;
  py::Owned list;
};

}  // namespace _vko
