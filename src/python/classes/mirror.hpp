// Python-side mirror machinery shared by the graph classes: seeded hash maps
// keyed by canonical node keys (or pairs of them, or packed node indices),
// counter-tagged dicts, lock-guarded values and the display-object rule.
// Everything here runs with the interpreter lock held.
#pragma once

#include <Python.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "classes/store_common.hpp"
#include "python/binding/error.hpp"
#include "python/binding/ref.hpp"

namespace _vko {

using NamePair = std::pair<std::string, std::string>;
using NamePairView = std::pair<std::string_view, std::string_view>;

// Hash of the mirror maps: XXH3 with a seed drawn for each map.
struct SeededHash {
  using is_transparent = void;
  std::uint64_t seed = 0;

  std::size_t operator()(std::string_view s) const noexcept {
    return static_cast<std::size_t>(XXH3_64bits_withSeed(s.data(), s.size(), seed));
  }
  std::size_t operator()(const NamePair& p) const noexcept {
    return (*this)(NamePairView(p.first, p.second));
  }
  std::size_t operator()(const NamePairView& p) const noexcept {
    const std::uint64_t h = XXH3_64bits_withSeed(p.first.data(), p.first.size(), seed);
    return static_cast<std::size_t>(XXH3_64bits_withSeed(p.second.data(), p.second.size(), h));
  }
  std::size_t operator()(std::uint64_t v) const noexcept {
    return static_cast<std::size_t>(XXH3_64bits_withSeed(&v, sizeof v, seed));
  }
};

struct MirrorEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
  template <class A, class B>
  bool operator()(const std::pair<A, B>& a, const std::pair<A, B>& b) const noexcept {
    return a == b;
  }
  bool operator()(const NamePair& a, const NamePairView& b) const noexcept {
    return std::string_view(a.first) == b.first && std::string_view(a.second) == b.second;
  }
  bool operator()(const NamePairView& a, const NamePair& b) const noexcept { return (*this)(b, a); }
  bool operator()(std::uint64_t a, std::uint64_t b) const noexcept { return a == b; }
};

using vko_classes::draw_map_seed;

template <class K, class V>
using MirrorMap = vko_classes::OrderedMap<K, V, SeededHash, MirrorEqual>;

template <class K, class V>
MirrorMap<K, V> new_mirror_map() {
  return MirrorMap<K, V>(0, SeededHash{draw_map_seed()});
}

// A copy of `m` without the entries flagged in `listed` (one flag per entry,
// in order), the `kept` others in order (may throw std::bad_alloc).
template <class Map>
Map map_without(const Map& m, const std::vector<std::uint8_t>& listed, std::size_t kept) {
  Map out(0, m.hash_function(), m.key_eq());
  out.reserve(kept);
  const auto& entries = m.values_container();
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (!listed[i]) out.insert(entries[i]);
  return out;
}

// Calls f(key, dict) for every entry of a table of live dicts, by index with
// the size read again at every step and the entry copied before f runs: f may
// run Python code that files dicts in this very table (a finaliser or a
// conversion hook that makes an edge's dict grows it) or drops some.
template <class Map, class F>
py::Status for_each_live_dict(const Map& dicts, F&& f) {
  for (std::size_t i = 0; i < dicts.size(); ++i) {
    const auto& entry = dicts.values_container()[i];
    const auto key = entry.first;
    const py::Owned d = entry.second;
    VKO_CHECK(f(key, d));
  }
  return py::success;
}

// A dict that counts only while `tag` equals a counter.
struct TaggedDict {
  std::uint64_t tag = 0;
  py::Owned dict;
};

// Display objects handed out one by one (each looked up by key) since the
// node change `tag`: once they are as many as the graph has nodes, building
// the node display tuple and reading it by index costs no more than the
// lookups did.
struct DisplayReads {
  std::uint64_t tag = 0;
  std::uint64_t count = 0;

  // Counts `reads` more at node change `nodes_tag`; whether the tuple of the
  // `nodes` nodes now pays for itself.
  bool tuple_pays(std::uint64_t nodes_tag, std::size_t reads, std::size_t nodes) noexcept {
    if (tag != nodes_tag) *this = {nodes_tag, 0};
    count += reads;
    return count >= nodes;
  }
};

// A value behind its own mutex. Moving moves the value (the source must not be
// in use); the lock is never held while Python code runs.
template <class T>
struct Guarded {
  mutable std::mutex mutex;
  T value{};

  Guarded() = default;
  Guarded(Guarded&& o) noexcept : value(std::move(o.value)) {}
  Guarded& operator=(Guarded&& o) noexcept {
    if (this != &o) {
      T old;
      {
        std::lock_guard lock(mutex);
        old = std::exchange(value, std::move(o.value));
      }
    }
    return *this;
  }
  // Takes the value out, leaving an empty one.
  T take() {
    std::lock_guard lock(mutex);
    return std::exchange(value, T{});
  }
};

struct AtomicFlag {
  std::atomic<bool> v{false};
  AtomicFlag() = default;
  AtomicFlag(AtomicFlag&& o) noexcept : v(o.v.load()) {}
  AtomicFlag& operator=(AtomicFlag&& o) noexcept {
    v.store(o.v.load());
    return *this;
  }
  bool load() const noexcept { return v.load(); }
  void store(bool b) noexcept { v.store(b); }
  bool exchange(bool b) noexcept { return v.exchange(b); }
};

// Whether two objects count as different display objects of one node: not
// the same object, and of different types or unequal (a failed comparison
// counts as different and its error is dropped).
bool display_objs_conflict(PyObject* a, PyObject* b) noexcept;

// display_objs_conflict for two objects known to share one canonical key:
// two exact ints (or two exact strs) of one key are equal, so they never
// conflict and no comparison runs.
bool same_key_objs_conflict(PyObject* a, PyObject* b) noexcept;

// Whether a node object's canonical key is safe to compute in bulk: an int,
// str or float (subclasses included), or a tuple whose items are all of
// those (not nested). Never raises.
bool is_plain_batch_node(PyObject* o);

// Whether the store gives back exactly this attribute dict: exact str keys
// in the store's byte order, values of exact str, bool, float or int in the signed 64-bit range. Such a
// dict need not be kept as a live dict. Never raises.
bool dict_rebuilds_from_store(PyObject* dict) noexcept;

}  // namespace _vko
