// Whether Python may still write a graph's live edge dicts behind the graph's
// back.
//
// A live edge dict handed to Python marks the graph's edges dirty, and the
// next sync pushes the live dicts into the store and lowers the mark. A dict
// Python kept from before that sync (`d = G[0][1]`, a held row, the last loop
// variable of `G.edges(data=True)`, a dict put in a node's dict) can be
// written afterwards without the graph hearing of it. So a sync lowers the
// mark only when no live edge dict is reachable from Python except by asking
// the graph again (which marks it anew); otherwise the dicts found held stay
// watched: the mark stands for them alone, and the next sync looks at them
// alone, until another mark or a sync that finds them let go.
//
// The census decides the way the cycle collector does: it counts the
// references the graph's own fields hold (the class's GC traverse), follows
// the plain containers among them (outer dicts, rows, key dicts, cached lists
// and tuples) a few levels down, and finds a dict held when its reference
// count exceeds what the graph accounts for, or when it sits in a followed
// container that does. Containers Python reaches without any edge mark (node
// dicts, the graph dict, a subclass's instance state, stored weight values)
// are counted but never followed, so an edge dict kept in one counts as held.
#pragma once

#include <Python.h>

#include <cstdint>
#include <type_traits>
#include <vector>

#include "python/binding/error.hpp"
#include "python/classes/edge_store_map.hpp"
#include "python/classes/flat_index_map.hpp"
#include "python/classes/watched_edges.hpp"
#include "python/lib/conversions.hpp"
#include "python/lib/plain_attr_dict.hpp"
#include "runtime/attr_value.hpp"

namespace _vko {

class PyGraph;
class PyMultiGraph;
namespace digraph {
class PyDiGraph;
class PyMultiDiGraph;
}  // namespace digraph

// Whether the store may lag behind the graph's live edge dicts: the dirty
// mark, unless it stands only for a few watched dicts (held by Python since
// the last sync) that all show what the store holds. The bridge asks this to
// decide whether what it built from the store may be kept.
bool edges_may_differ(const PyGraph& g);
bool edges_may_differ(const PyMultiGraph& g);
bool edges_may_differ(const digraph::PyDiGraph& g);
bool edges_may_differ(const digraph::PyMultiDiGraph& g);

// At most this many watched dicts are compared with the store by
// edges_may_differ; more count as differing.
inline constexpr std::size_t kWatchedCompared = 64;

// Whether some of `keys` names a live dict (in `edge_dicts`) for which
// `unchanged(key, dict)` does not hold (its edge gone, or it shows what the
// store holds).
template <class Key, class EdgeDicts, class Unchanged>
bool some_watched_dict_differs(const std::vector<Key>& keys, const EdgeDicts& edge_dicts, Unchanged&& unchanged) {
  for (const Key& k : keys) {
    auto it = edge_dicts.find(k);
    if (it != edge_dicts.end() && !unchanged(k, it->second.get())) return true;
  }
  return false;
}

class ReferenceCensus {
 public:
  // Marks `o` as an object whose contents are not followed.
  void leave_closed(PyObject* o);
  static int close_visit(PyObject* o, void* census);
  // Counts one reference the graph holds to `o` (a visitproc; arg: the census).
  static int count_visit(PyObject* o, void* census);
  // Follows the containers met so far, a few levels down, then finds those
  // referenced from outside the graph: what they hold is held too.
  void follow();
  // Whether `o` has references the census did not count, or sits in a
  // container Python holds.
  bool held(PyObject* o) const;

 private:
  struct Entry {
    std::uint32_t refs = 0;
    bool closed = false;
    bool followed = false;
    bool in_held = false;
  };
  static std::uint64_t key_of(PyObject* o) { return reinterpret_cast<std::uintptr_t>(o); }
  static int mark_visit(PyObject* o, void* census);
  void drain(visitproc visit);
  FlatIndexMap<std::uint64_t, Entry, IndexPairKeyTraits> entries_;
  std::vector<std::pair<PyObject*, int>> pending_;  // container, depth
  int depth_ = 0;
};

// The keys of `g`'s live edge dicts (`edge_dicts`: key -> owned dict) that
// Python holds, in the map's order. `closed_roots(close, census)` visits the graph's
// containers that Python reaches without an edge mark.
template <class G, class EdgeDicts, class ClosedRoots>
auto held_live_edge_dicts(G& g, const EdgeDicts& edge_dicts, ClosedRoots&& closed_roots)
    -> std::vector<std::decay_t<decltype(edge_dicts.begin()->first)>> {
  std::vector<std::decay_t<decltype(edge_dicts.begin()->first)>> held;
  if (edge_dicts.empty()) return held;
  ReferenceCensus census;
  for (const auto& entry : edge_dicts) census.leave_closed(entry.second.get());
  for (const auto& entry : g.node_py_attrs) census.leave_closed(entry.second.get());
  closed_roots(&ReferenceCensus::close_visit, static_cast<void*>(&census));
  g.traverse(&ReferenceCensus::count_visit, &census);
  census.follow();
  for (const auto& entry : edge_dicts) {
    if (census.held(entry.second.get())) held.push_back(entry.first);
  }
  return held;
}

// The watched live dicts (`keys`) converted for the store, but those `skip(key,
// dict)` leaves out (gone from the store, or showing what it holds; the
// `unchanged` of some_watched_dict_differs).
template <class Key, class EdgeDicts, class Skip>
py::Result<std::vector<std::pair<Key, vko_runtime::AttrMap>>> converted_watched_dicts(const std::vector<Key>& keys,
                                                                                     const EdgeDicts& edge_dicts,
                                                                                     Skip&& skip) {
  std::vector<std::pair<Key, vko_runtime::AttrMap>> out;
  for (const Key& k : keys) {
    auto it = edge_dicts.find(k);
    if (it == edge_dicts.end() || skip(k, it->second.get())) continue;
    const py::Owned d = it->second;
    VKO_TRY(vko_runtime::AttrMap m, edge_dict_to_store_map(d.get()));
    out.emplace_back(k, std::move(m));
  }
  return out;
}

// After a sync pushed live edge dicts into the store (`subset`: the keys it
// looked at, when not every dict): the keys of those Python may still hold.
// The whole map takes the census; a dict of `subset` is let go once it has no
// references but the ones `known(key, dict)` counts for certain (the live
// map's, an index cache's). `graph_size` (nodes and edges) prices the census.
template <class G, class Key, class EdgeDicts, class Known, class ClosedRoots>
std::vector<Key> still_held_edge_dicts(G& g, const EdgeDicts& edge_dicts, const std::vector<Key>* subset,
                                       std::size_t graph_size, Known&& known, ClosedRoots&& closed_roots) {
  if (!subset) {
    // No dict with a reference beyond the sure ones: nothing can be held, and
    // the census (a walk over everything the graph holds) is spared.
    for (const auto& entry : edge_dicts) {
      if (Py_REFCNT(entry.second.get()) > known(entry.first, entry.second.get()))
        return held_live_edge_dicts(g, edge_dicts, closed_roots);
    }
    return std::vector<Key>();
  }
  std::vector<Key> kept;
  for (const Key& k : *subset) {
    auto it = edge_dicts.find(k);
    if (it != edge_dicts.end() && Py_REFCNT(it->second.get()) > known(k, it->second.get())) kept.push_back(k);
  }
  // Caches may hold what is kept: when it is a large share of the graph the
  // census costs little more than the sync, and lets go what is no longer held.
  if (!kept.empty() && 4 * kept.size() >= graph_size) return held_live_edge_dicts(g, edge_dicts, closed_roots);
  return kept;
}

// Records what a sync left watched; true when nothing is (the dirty mark may
// be lowered).
template <class Key>
bool settle_watched_edges(WatchedEdges<Key>& w, std::vector<Key> held) {
  w.keys = std::move(held);
  w.only.store(!w.keys.empty());
  return w.keys.empty();
}

}  // namespace _vko
