// Mirror types of the two multigraph classes: the edge triple that keys their
// edge mirrors, and the counter-tagged edge lists they cache. An undirected
// class stores the byte-smaller endpoint first, so (u, v) and (v, u) name one
// edge; a directed class stores (source, target) as given, so they differ.
#pragma once

#include <Python.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "python/binding/ref.hpp"
#include "python/classes/mirror.hpp"

namespace _vko {

// A node key's text in 16 bytes: up to 15 bytes in place (the key of every int
// of up to 15 digits and of most short names), a longer text in a block of its
// own. An edge mirror entry holds two: 48 bytes with the key and the object,
// where two std::strings made it 80, so a first pass that files a live dict
// per edge touches little more memory than the dicts themselves.
class KeyText {
 public:
  KeyText() noexcept { raw_[kTag] = 0; }
  explicit KeyText(std::string_view s) { init(s); }
  explicit KeyText(const std::string& s) { init(s); }
  KeyText(const KeyText& o) { init(o.view()); }
  KeyText(KeyText&& o) noexcept { take(o); }
  KeyText& operator=(const KeyText& o) { return *this = KeyText(o); }
  KeyText& operator=(KeyText&& o) noexcept {
    if (this != &o) {
      release();
      take(o);
    }
    return *this;
  }
  KeyText& operator=(std::string_view s) { return *this = KeyText(s); }
  ~KeyText() { release(); }

  std::string_view view() const noexcept {
    if (!on_heap()) return std::string_view(raw_, static_cast<unsigned char>(raw_[kTag]));
    const char* p = nullptr;
    std::uint32_t n = 0;
    std::memcpy(&p, raw_, sizeof p);
    std::memcpy(&n, raw_ + sizeof p, sizeof n);
    return std::string_view(p, n);
  }
  operator std::string_view() const noexcept { return view(); }
  friend bool operator==(const KeyText& a, const KeyText& b) noexcept { return a.view() == b.view(); }
  friend bool operator==(const KeyText& a, std::string_view b) noexcept { return a.view() == b; }

 private:
  static constexpr std::size_t kTag = 15;  // the length in place, or kHeap
  static constexpr unsigned char kHeap = 0xFF;
  bool on_heap() const noexcept { return static_cast<unsigned char>(raw_[kTag]) == kHeap; }
  void init(std::string_view s) {
    if (s.size() < kTag + 1) {
      std::memcpy(raw_, s.data(), s.size());
      raw_[kTag] = static_cast<char>(s.size());
      return;
    }
    if (s.size() > UINT32_MAX) throw std::bad_alloc();
    char* p = static_cast<char*>(::operator new(s.size()));
    std::memcpy(p, s.data(), s.size());
    const auto n = static_cast<std::uint32_t>(s.size());
    std::memcpy(raw_, &p, sizeof p);
    std::memcpy(raw_ + sizeof p, &n, sizeof n);
    raw_[kTag] = static_cast<char>(kHeap);
  }
  void take(KeyText& o) noexcept {
    std::memcpy(raw_, o.raw_, sizeof raw_);
    o.raw_[kTag] = 0;
  }
  void release() noexcept {
    if (!on_heap()) return;
    char* p = nullptr;
    std::memcpy(&p, raw_, sizeof p);
    ::operator delete(p);
    raw_[kTag] = 0;
  }
  char raw_[16];
};

// (first endpoint key, second endpoint key, internal key): one keyed edge.
struct EdgeTriple {
  KeyText lo;
  KeyText hi;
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
    const auto it = map_.find(EdgeTriple{KeyText(first), KeyText(second), key});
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
