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
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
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

// The entry key of a simple graph's table of live edge dicts, its two names
// written in place.
inline NamePair name_pair(NamePairView key) {
  return NamePair(std::piecewise_construct, std::forward_as_tuple(key.first), std::forward_as_tuple(key.second));
}

// The live dict recorded under the endpoint pair `key` in a simple graph's
// table, else one made by `make` from what `stored()` finds (a stored map or
// null) and recorded from then on (new reference). `likely_new`: the caller
// expects no recorded dict (a listing that makes every edge's dict, or a
// first look-up through a by-index cache that has none), so the pair is
// placed in one lookup.
template <class Stored>
py::PyResult live_pair_dict(MirrorMap<NamePair, py::Owned>& dicts, NamePairView key, Stored&& stored,
                            StoredDictMaker& make, bool likely_new = false) {
  if (likely_new) {
    auto [it, inserted] = dicts.try_emplace(name_pair(key));
    if (!inserted) return it->second;
    py::PyResult d = make(vko_runtime::attr_map_address(stored()));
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
  VKO_TRY(py::Owned d, make(vko_runtime::attr_map_address(stored())));
  dicts.insert(std::pair(name_pair(key), d));
  return d;
}

// The storage position of the edge `store` keeps under the index pair `at` in
// its edge map; kNoEdge when it has none. The hot lookup of every arc read by
// node indices: it starts on a cache line, so where its loop's branches fall
// does not move with the code linked before it (a loop branch across a 32-byte
// line costs some processors a third of the lookup's time). Never inlined: the
// alignment holds only for a body of its own.
inline constexpr std::size_t kNoEdge = static_cast<std::size_t>(-1);
template <class Store, class Pair>
[[gnu::noinline, gnu::aligned(64)]] std::size_t edge_position(const Store& store, const Pair& at) {
  const auto& edges = store.edge_map();
  auto it = edges.find(at);
  return it == edges.end() ? kNoEdge : static_cast<std::size_t>(it - edges.begin());
}

// The stored map of the edge at storage position `position` of `store`
// (kNoEdge: none).
template <class Store>
vko_runtime::AttrMapRef stored_edge_attrs_at(const Store& store, std::size_t position) {
  if (position == kNoEdge) return {};
  return vko_runtime::attr_map_ref(store.edge_attrs_at(position));
}

// live_pair_dict for the edge at storage position `position` of `store`
// (kNoEdge: no stored map), found by the caller.
template <class Store>
py::PyResult live_pair_dict_stored_at(MirrorMap<NamePair, py::Owned>& dicts, NamePairView key, const Store& store,
                                      std::size_t position, StoredDictMaker& make, bool likely_new = false) {
  return live_pair_dict(
      dicts, key, [&] { return stored_edge_attrs_at(store, position); }, make, likely_new);
}

// live_pair_dict for the edge `store` keeps under the index pair `at` in its
// edge map (no entry: no stored map), asked for only when the dict is made.
template <class Store, class Pair>
py::PyResult live_pair_dict_at(MirrorMap<NamePair, py::Owned>& dicts, NamePairView key, const Store& store,
                               const Pair& at, StoredDictMaker& make, bool likely_new = false) {
  return live_pair_dict(
      dicts, key, [&] { return stored_edge_attrs_at(store, edge_position(store, at)); }, make, likely_new);
}

// Whether this process may run on more than one core (its affinity mask
// where the system tells it, else the machine's core count): whether a second
// thread can overlap the interpreter thread's work.
bool spare_core();

// The live dicts of a listing that walks every edge of a graph's store while
// the graph's table of live edge dicts holds none yet, for every class. The
// walk is planned first: a simple graph finds each walk position's stored
// map by node indices (plan: per node, its edges' other endpoints beside
// their storage positions, gathered in one sequential pass over the store);
// a multigraph's walk meets its stored maps itself (plan_stored). The
// listing then makes every dict in walk order, and then its tuples (so the
// tuples lie side by side in memory, as later passes over them want); the
// dicts are filed in the table in walk order: on a second thread as they are
// made when the walk is long and the machine has a core to spare, else by
// finish().
//
// Filing runs no Python code and changes no reference count: the table takes
// over a reference made for it, and a key the table holds already leaves
// that reference to finish(), which releases it on the interpreter thread.
// Until finish() the listing changes neither the table nor what the key
// makers read. Every dict made is filed, also when the walk stops early: a
// dict handed out stays the edge's live dict.
class FreshEdgeDicts {
 public:
  using Pair = std::pair<std::uint32_t, std::uint32_t>;

  FreshEdgeDicts();
  // finish(), without its rethrow.
  ~FreshEdgeDicts();
  FreshEdgeDicts(const FreshEdgeDicts&) = delete;
  FreshEdgeDicts& operator=(const FreshEdgeDicts&) = delete;

  // Plans the walk `walk` (node index pairs in walk order) over the edges of
  // `store` (its edge map of node index pairs, the stored maps by storage
  // position); undirected: a pair is found from both ends.
  template <class Store>
  void plan(const Store& store, std::size_t node_count, bool directed, std::vector<Pair> walk) {
    const auto& entries = store.edge_map().values_container();
    Rows rows = rows_of(entries, node_count, directed);
    // Maps made in views: each is made when its dict is, from its storage
    // position.
    constexpr bool views = std::is_same_v<decltype(store.edge_attrs_at(0)), vko_runtime::AttrMapRef>;
    if constexpr (views)
      at_.assign(walk.size(), kNoPosition);
    else
      stored_.assign(walk.size(), nullptr);
    for (std::size_t k = 0; k < walk.size(); ++k) {
      const std::size_t at = rows.find(walk[k].first, walk[k].second);
      if (at >= entries.size()) continue;
      if constexpr (views)
        at_[k] = static_cast<std::uint32_t>(at);
      else
        stored_[k] = &store.edge_attrs_at(at);
    }
    walk_ = std::move(walk);
    if constexpr (views) {
      view_at_ = [&store](std::size_t at) { return store.edge_attrs_at(at); };
      fetch_at_ = [&store](std::size_t at, bool entries) { store.prefetch_edge_attrs_at(at, entries); };
      stored_.clear();
      plan_count(at_.size());
    } else {
      plan_stored(std::move(stored_));
    }
  }
  // Plans a walk of `stored.size()` positions whose stored maps the caller
  // has found (null: none stored); pair() and fetch_ahead() do not serve it.
  void plan_stored(std::vector<const vko_runtime::AttrMap*> stored) {
    stored_ = std::move(stored);
    plan_count(stored_.size());
  }
  bool planned() const noexcept { return planned_; }
  std::size_t size() const noexcept { return made_.size(); }
  // Walk position `k`'s edge has a live dict already: `d` (borrowed from the
  // table, which keeps it) stands for it, and nothing is made or filed for k.
  // After plan, before make_all.
  void hold(std::size_t k, PyObject* d) {
    if (held_.empty()) held_.assign(size(), nullptr);
    held_[k] = d;
  }
  const Pair& pair(std::size_t k) const noexcept { return walk_[k]; }

  // Files the dicts as they are made into `dicts` (an insertion-ordered
  // table of py::Owned values) under the key `key_at(k)` makes for walk
  // position k; a key the table holds already keeps its dict. `ahead(k)`
  // brings what key_at(k) will read into the cache. Both are copied and may
  // be called from another thread: they read only what nothing changes until
  // finish().
  template <class Map, class KeyAt, class Ahead>
  void file_each(Map& dicts, KeyAt key_at, Ahead ahead) {
    dicts.reserve(dicts.size() + size());
    start([this, &dicts, key_at, ahead] {
      std::size_t k = 0;
      for (std::size_t ready; (ready = await_made(k)) > k;) {
        for (; k < ready; ++k) {
          if (k + kAhead < ready) ahead(k + kAhead);
          if (!made_[k]) continue;  // held: the table has the edge's dict
          auto [it, inserted] = dicts.try_emplace(key_at(k));
          if (inserted) it.value() = py::Owned::steal(std::exchange(made_[k], nullptr));
        }
      }
    });
  }

  // file_each for a walk planned by node pairs, filed under the names
  // `key_of(i, j)` gives (a NamePairView).
  template <class KeyOf>
  void file_alongside(MirrorMap<NamePair, py::Owned>& dicts, KeyOf key_of) {
    file_each(
        dicts,
        [this, key_of](std::size_t k) {
          const NamePairView key = key_of(walk_[k].first, walk_[k].second);
          return name_pair(key);
        },
        [this, key_of](std::size_t k) {
          const NamePairView key = key_of(walk_[k].first, walk_[k].second);
          __builtin_prefetch(key.first.data());
          __builtin_prefetch(key.second.data());
        });
  }

  // Makes the dict of every walk position from its stored map (an empty
  // dict for none), in walk order; an error stops it (the dicts made so far
  // are filed all the same). Called once: no dict is made after it.
  py::Status make_all(StoredDictMaker& make);
  // The dict made for walk position `k` (borrowed: the table holds it).
  PyObject* dict(std::size_t k) const noexcept { return shown_[k]; }
  // Brings the dict and the node objects (from the node tuple `nodes`, by
  // index) of the walk position a few places after `k` into the cache.
  void fetch_ahead(std::size_t k, PyObject* nodes) const;

  // Files the dicts made and not filed yet (after the filing thread has
  // filed what it could), releases the references left over, and rethrows
  // what the filing threw.
  void finish();

 private:
  struct Background;
  // Per node, the other endpoints of its edges beside their storage positions.
  struct Rows {
    struct End {
      std::uint32_t other;
      std::uint32_t at;
      bool operator<(const End& o) const noexcept { return other < o.other; }
    };
    std::vector<std::size_t> start;
    std::vector<End> ends;
    // The storage position of edge (i, j); past every position when absent.
    std::size_t find(std::size_t i, std::size_t j) const noexcept;
  };
  static constexpr std::size_t kScan = 16;  // a longer row is searched by halves
  static constexpr std::size_t kAhead = 8;  // positions fetched ahead
  // Below this many dicts a thread costs more than it saves.
  static constexpr std::size_t kThreadMin = 4096;

  template <class Entries>
  static Rows rows_of(const Entries& entries, std::size_t node_count, bool directed) {
    Rows r;
    r.start.assign(node_count + 1, 0);
    auto both = [&](const auto& e) { return !directed && e.first.first != e.first.second; };
    auto fits = [&](const auto& e) { return e.first.first < node_count && e.first.second < node_count; };
    for (const auto& e : entries) {
      if (!fits(e)) continue;
      ++r.start[e.first.first + 1];
      if (both(e)) ++r.start[e.first.second + 1];
    }
    for (std::size_t i = 0; i < node_count; ++i) r.start[i + 1] += r.start[i];
    std::vector<std::size_t> fill(r.start.begin(), r.start.end() - 1);
    r.ends.resize(r.start[node_count]);
    for (std::size_t at = 0; at < entries.size(); ++at) {
      const auto& e = entries[at];
      if (!fits(e)) continue;
      const auto pos = static_cast<std::uint32_t>(at);
      r.ends[fill[e.first.first]++] = Rows::End{static_cast<std::uint32_t>(e.first.second), pos};
      if (both(e)) r.ends[fill[e.first.second]++] = Rows::End{static_cast<std::uint32_t>(e.first.first), pos};
    }
    for (std::size_t i = 0; i < node_count; ++i) {
      if (r.start[i + 1] - r.start[i] > kScan)
        std::sort(r.ends.begin() + r.start[i], r.ends.begin() + r.start[i + 1]);
    }
    return r;
  }

  // A walk of `count` positions planned.
  void plan_count(std::size_t count) {
    made_.assign(count, nullptr);
    shown_.assign(count, nullptr);
    planned_ = true;
  }
  // Runs `job` on a thread of its own when the walk is long and the machine
  // has a core to spare (else finish() runs it).
  void start(std::function<void()> job);
  // make_all's making, without the close.
  py::Status make_each(StoredDictMaker& make);
  // How many dicts are made once more than `k` are, or once no more will be.
  std::size_t await_made(std::size_t k) const;
  // No more dicts will be made: the filing may end.
  void close() noexcept;

  bool planned_ = false;
  std::vector<Pair> walk_;
  std::vector<const vko_runtime::AttrMap*> stored_;  // by walk position; null: none stored
  // A store whose maps are made in views: the storage position of each walk
  // position (kNoPosition: none stored) and the store's view of a position.
  static constexpr std::uint32_t kNoPosition = UINT32_MAX;
  std::vector<std::uint32_t> at_;
  std::function<vko_runtime::AttrMapRef(std::size_t)> view_at_;
  // Brings the place of a storage position (with `entries`, what it points
  // at) into the cache.
  std::function<void(std::size_t, bool)> fetch_at_;
  std::vector<PyObject*> held_;                      // by walk position: a held dict, or null (empty: none held)
  std::vector<PyObject*> made_;                      // the table's references, until filed (null: held)
  std::vector<PyObject*> shown_;                     // the same dicts, for the tuples
  std::size_t made_count_ = 0;                       // interpreter thread only
  std::unique_ptr<Background> background_;
};

// The arcs of a directed store's rows in walk order, as (source, target):
// rows by node index, each in row order; `in`: the rows list predecessors.
template <class Rows>
std::vector<FreshEdgeDicts::Pair> arc_walk(const Rows& rows, bool in) {
  std::size_t m = 0;
  for (const auto& row : rows) m += row.size();
  std::vector<FreshEdgeDicts::Pair> walk;
  walk.reserve(m);
  for (std::size_t p = 0; p < rows.size(); ++p) {
    for (auto q : rows[p]) {
      const auto a = static_cast<std::uint32_t>(p);
      const auto b = static_cast<std::uint32_t>(q);
      walk.emplace_back(in ? b : a, in ? a : b);
    }
  }
  return walk;
}

// Whether a listing of every edge's dict makes the missing ones through
// FreshEdgeDicts, holding the `held` dicts made before, rather than finding
// or making each by its endpoint names: while at most half of the `edges`
// hold one.
inline bool few_held_dicts(std::size_t held, std::size_t edges) noexcept { return held <= edges / 2; }

// Holds, for each arc of the walk `arc_walk(rows, in)` of a directed `store`
// that has a live dict in `dicts` (keyed by its endpoint names), that dict.
// The held arcs are grouped by row and each such row is walked once, its held
// dicts set by the other end's index in a scratch table: one pass over the
// nodes, the rows and the dicts, however many a hub's row holds.
template <class Store, class Rows>
void hold_live_arcs(FreshEdgeDicts& fresh, const MirrorMap<NamePair, py::Owned>& dicts, const Store& store,
                    const Rows& rows, bool in) {
  if (dicts.empty()) return;
  const std::size_t n = rows.size();
  struct Held {
    std::size_t other;
    PyObject* dict;
  };
  // by_row[first[p] .. first[p + 1]) holds row p's arcs (counting sort).
  std::vector<std::size_t> first(n + 1, 0);
  std::vector<std::pair<std::size_t, Held>> found;
  found.reserve(dicts.size());
  for (const auto& [names, d] : dicts) {
    const std::optional<std::size_t> s = store.node_index(names.first);
    const std::optional<std::size_t> t = s ? store.node_index(names.second) : std::nullopt;
    if (!t || *s >= n || *t >= n) continue;
    const std::size_t p = in ? *t : *s;
    found.push_back({p, Held{in ? *s : *t, d.get()}});
    ++first[p + 1];
  }
  for (std::size_t p = 0; p < n; ++p) first[p + 1] += first[p];
  std::vector<Held> by_row(found.size());
  {
    std::vector<std::size_t> next(first.begin(), first.end() - 1);
    for (const auto& [p, held] : found) by_row[next[p]++] = held;
  }
  std::vector<PyObject*> scratch(n, nullptr);
  std::size_t k = 0;  // walk position of row p's first arc
  for (std::size_t p = 0; p < n; ++p) {
    const std::size_t begin = first[p], end = first[p + 1];
    if (begin == end) {
      k += rows[p].size();
      continue;
    }
    for (std::size_t e = begin; e < end; ++e) scratch[by_row[e].other] = by_row[e].dict;
    for (auto other : rows[p]) {
      if (PyObject* d = scratch[static_cast<std::size_t>(other)]) fresh.hold(k, d);
      ++k;
    }
    for (std::size_t e = begin; e < end; ++e) scratch[by_row[e].other] = nullptr;
  }
}

// FreshEdgeDicts::file_alongside for a directed store's arcs, filed under
// their endpoint keys (`node_key(i)` only reads the store).
template <class Store>
void file_arcs_alongside(FreshEdgeDicts& fresh, MirrorMap<NamePair, py::Owned>& dicts, const Store& store) {
  fresh.file_alongside(dicts,
                       [&store](std::size_t i, std::size_t j) { return NamePairView(store.node_key(i), store.node_key(j)); });
}

// Makes every arc's dict of a directed `store` through `fresh` in the walk
// `arc_walk(rows, in)` when it has arcs and few of them have a live dict in
// `dicts` yet (few_held_dicts): those stand in place, the missing ones are
// made and filed meanwhile. Whether it did; if not, the caller finds or makes
// each dict by its endpoint names.
template <class Store, class Rows>
py::Result<bool> make_arc_dicts_if_few_held(FreshEdgeDicts& fresh, MirrorMap<NamePair, py::Owned>& dicts,
                                            const Store& store, const Rows& rows, bool in, StoredDictMaker& make) {
  const std::size_t m = store.edge_count();
  if (m == 0 || !few_held_dicts(dicts.size(), m)) return false;
  fresh.plan(store, store.node_count(), true, arc_walk(rows, in));
  hold_live_arcs(fresh, dicts, store, rows, in);
  file_arcs_alongside(fresh, dicts, store);
  VKO_CHECK(fresh.make_all(make));
  return true;
}

}  // namespace _vko
