// Live attribute dicts made from stored attribute maps, the same for every
// graph class. A stored map lists its names in byte order; a dict whose
// caller-given order differs is kept as a live dict from its insertion on, so
// a dict made here shows the order the caller gave.
#pragma once

#include <Python.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "python/binding/error.hpp"
#include "python/binding/ref.hpp"
#include "python/classes/mirror.hpp"
#include "runtime/attr_value.hpp"

namespace _vko {

// Makes one dict per stored map (an empty dict for none). A maker used for
// many dicts gives them one str object per attribute name, as dicts written
// from one literal share theirs: a listing that makes a dict per edge then
// pays for the values only.
class StoredDictMaker {
 public:
  py::PyResult operator()(const vko_runtime::AttrMap* stored);

 private:
  // The name's str object (borrowed from the maker), made at its first use.
  PyObject* name_str(std::string_view name);

  static constexpr std::size_t kMaxNames = 16;
  std::vector<std::pair<std::string, py::Owned>> names_;
};

// The live dict recorded under the endpoint pair `key` in a simple graph's
// table, else one made by `make` from what `stored()` finds (a stored map or
// null) and recorded from then on (new reference). `likely_new`: the caller
// expects no recorded dict (a listing that makes every edge's dict), so the
// pair is placed in one lookup.
template <class Stored>
py::PyResult live_pair_dict(MirrorMap<NamePair, py::Owned>& dicts, NamePairView key, Stored&& stored,
                            StoredDictMaker& make, bool likely_new = false) {
  if (likely_new) {
    auto [it, inserted] = dicts.try_emplace(NamePair(std::string(key.first), std::string(key.second)));
    if (!inserted) return it->second;
    py::PyResult d = make(stored());
    if (!d) {
      dicts.erase(it);  // the last entry: nothing moves
      return d;
    }
    it.value() = *d;
    return d;
  }
  if (!dicts.empty()) {
    auto it = dicts.find(key);
    if (it != dicts.end()) return it->second;
  }
  VKO_TRY(py::Owned d, make(stored()));
  dicts.insert(std::pair(NamePair(std::string(key.first), std::string(key.second)), d));
  return d;
}

// live_pair_dict for the edge the store keeps under the index pair `at` in
// `edges` (its values read through `.get()`; no entry: no stored map).
template <class EdgeMap, class Pair>
py::PyResult live_pair_dict_at(MirrorMap<NamePair, py::Owned>& dicts, NamePairView key, const EdgeMap& edges,
                               const Pair& at, StoredDictMaker& make, bool likely_new = false) {
  auto stored = [&]() -> const vko_runtime::AttrMap* {
    auto it = edges.find(at);
    return it == edges.end() ? nullptr : &it->second.get();
  };
  return live_pair_dict(dicts, key, stored, make, likely_new);
}

// The dicts of every edge of a simple graph's store, made from the stored
// maps in storage order (one sequential pass, where a walk in listing order
// would look each edge up at random) and found again by node indices: per
// node, its edges' other endpoints beside their dicts.
class StoredEdgeDicts {
 public:
  // `edges`: the store's map of node index pairs to stored maps (its values
  // read through `.get()`); undirected: each pair is found from both ends.
  template <class EdgeMap>
  static py::Result<StoredEdgeDicts> make_all(const EdgeMap& edges, std::size_t node_count, bool directed,
                                              StoredDictMaker& make) {
    StoredEdgeDicts out;
    const auto& entries = edges.values_container();
    out.start_.assign(node_count + 1, 0);
    for (const auto& e : entries) {
      ++out.start_[e.first.first + 1];
      if (!directed && e.first.first != e.first.second) ++out.start_[e.first.second + 1];
    }
    for (std::size_t i = 0; i < node_count; ++i) out.start_[i + 1] += out.start_[i];
    std::vector<std::size_t> fill(out.start_.begin(), out.start_.end() - 1);
    out.ends_.resize(out.start_[node_count]);
    out.dicts_.reserve(entries.size());
    for (const auto& e : entries) {
      VKO_TRY(py::Owned d, make(&e.second.get()));
      const Entry a{static_cast<std::uint64_t>(e.first.second), d.get()};
      out.ends_[fill[e.first.first]++] = a;
      if (!directed && e.first.first != e.first.second)
        out.ends_[fill[e.first.second]++] = Entry{static_cast<std::uint64_t>(e.first.first), d.get()};
      out.dicts_.push_back(std::move(d));
    }
    // A long row is searched by halves.
    for (std::size_t i = 0; i < node_count; ++i) {
      if (out.start_[i + 1] - out.start_[i] > kScan)
        std::sort(out.ends_.begin() + out.start_[i], out.ends_.begin() + out.start_[i + 1]);
    }
    return out;
  }

  // The dict of edge (i, j) (borrowed), null when the store has no such edge.
  PyObject* at(std::size_t i, std::size_t j) const {
    if (i + 1 >= start_.size()) return nullptr;
    const auto first = ends_.begin() + start_[i];
    const auto last = ends_.begin() + start_[i + 1];
    if (last - first > static_cast<std::ptrdiff_t>(kScan)) {
      auto it = std::lower_bound(first, last, Entry{j, nullptr});
      return it != last && it->other == j ? it->dict : nullptr;
    }
    for (auto it = first; it != last; ++it)
      if (it->other == j) return it->dict;
    return nullptr;
  }

 private:
  struct Entry {
    std::uint64_t other = 0;
    PyObject* dict = nullptr;
    bool operator<(const Entry& o) const noexcept { return other < o.other; }
  };
  static constexpr std::size_t kScan = 16;
  std::vector<std::size_t> start_;
  std::vector<Entry> ends_;
  std::vector<py::Owned> dicts_;
};

// The dicts a listing hands out while a simple graph's table holds none yet,
// filed afterwards in walk order by one tight pass: the table's scattered
// bucket reads then overlap one another, where filing one per tuple waits for
// each in turn. A walk that must file a dict of its own first files what is
// pending, so the table keeps walk order.
//
// A listing that knows every dict before it builds its tuples may have them
// filed on a second thread meanwhile (`file_in_background`): filing runs no
// Python code and changes no reference count (a pair the table holds already
// leaves its dict here, released by the interpreter thread).
class PendingPairDicts {
 public:
  PendingPairDicts();
  // Waits for a filing still running.
  ~PendingPairDicts();
  PendingPairDicts(const PendingPairDicts&) = delete;
  PendingPairDicts& operator=(const PendingPairDicts&) = delete;

  void reserve(std::size_t n) { made_.reserve(n); }

  // Edge (i, j)'s dict `d` (borrowed), to be filed under its endpoint names.
  void add(std::size_t i, std::size_t j, PyObject* d) { made_.push_back(Made{i, j, py::Owned::borrow(d)}); }

  // Files every pending dict under the names `key_of(i, j)` gives (a
  // NamePairView); a pair the table already holds keeps its dict. Waits for
  // a filing started in the background first (and rethrows its failure).
  template <class KeyOf>
  void file(MirrorMap<NamePair, py::Owned>& dicts, KeyOf&& key_of) {
    wait();
    file_made(dicts, key_of, made_);
    made_.clear();
  }

  // file() on a second thread when there are many dicts and the machine has
  // a core to spare (else here, at once). Until file() or the destructor has
  // waited for it, the caller changes neither `dicts` nor what `key_of`
  // reads; `key_of` is copied and must stay callable from another thread.
  template <class KeyOf>
  void file_in_background(MirrorMap<NamePair, py::Owned>& dicts, KeyOf key_of) {
    if (made_.size() < kBackgroundMin || !start_ready()) return file(dicts, key_of);
    filing_ = std::move(made_);
    made_.clear();
    start([this, &dicts, key_of] { file_made(dicts, key_of, filing_); });
  }

 private:
  struct Made {
    std::size_t i, j;
    py::Owned d;
  };
  struct Background;
  // Below this many dicts a thread costs more than it saves.
  static constexpr std::size_t kBackgroundMin = 4096;

  // The names are read a few entries ahead, so their scattered reads overlap
  // the filing of the entries before them.
  template <class KeyOf>
  static void file_made(MirrorMap<NamePair, py::Owned>& dicts, KeyOf& key_of, std::vector<Made>& made) {
    if (made.empty()) return;
    constexpr std::size_t kAhead = 8;
    dicts.reserve(dicts.size() + made.size());
    for (std::size_t k = 0; k < made.size(); ++k) {
      if (k + kAhead < made.size()) {
        const NamePairView ahead = key_of(made[k + kAhead].i, made[k + kAhead].j);
        __builtin_prefetch(ahead.first.data());
        __builtin_prefetch(ahead.second.data());
      }
      Made& m = made[k];
      const NamePairView key = key_of(m.i, m.j);
      dicts.try_emplace(NamePair(std::string(key.first), std::string(key.second)), std::move(m.d));
    }
  }

  // Whether a background filing can be started (none is running; a spare core).
  bool start_ready() const;
  // Runs `job` on a thread of its own, or here when no thread can be had.
  void start(std::function<void()> job);
  // Waits for the background filing, releases the dicts it left and
  // rethrows what it threw.
  void wait();

  std::vector<Made> made_;
  std::vector<Made> filing_;  // the background filing's, until wait()
  std::unique_ptr<Background> background_;
};

// Files the dicts `pending` holds under their arcs' endpoint names in a
// directed store (its `node_key(i)` only reads, so a second thread may call
// it); `background`: through file_in_background.
template <class Store>
void file_arc_dicts(MirrorMap<NamePair, py::Owned>& dicts, const Store& store, PendingPairDicts& pending,
                    bool background) {
  auto key_of = [&store](std::size_t i, std::size_t j) { return NamePairView(store.node_key(i), store.node_key(j)); };
  if (background) {
    pending.file_in_background(dicts, key_of);
  } else {
    pending.file(dicts, key_of);
  }
}

// An edge of a listing walk, in walk order: its dict made ahead (null: none)
// and the display object the tuple shows for its other end (borrowed). A
// listing first gathers its edges in one tight pass, whose scattered reads
// overlap, then builds the tuples while `fetch_ahead` brings the objects of
// an edge a few places on into the cache.
struct AheadEdge {
  std::size_t i, j;
  PyObject* made;
  PyObject* v;
};

inline void fetch_ahead(const std::vector<AheadEdge>& edges, std::size_t k) {
  constexpr std::size_t kAhead = 8;
  if (k + kAhead >= edges.size()) return;
  const AheadEdge& e = edges[k + kAhead];
  if (e.made) __builtin_prefetch(e.made, 1);
  if (e.v) __builtin_prefetch(e.v, 1);
}

}  // namespace _vko
