// The int- and tuple-node lattices and Kneser graphs (see lattice.hpp).
#include "python/generators/lattice.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "classes/beside_thread.hpp"
#include "classes/graph.hpp"
#include "classes/tuple_key.hpp"
#include "generators/store_estimate.hpp"
#include "python/classes/collector_hold.hpp"
#include "python/classes/store_thread.hpp"
#include "python/generators/int_objects.hpp"
#include "python/graph/py_graph.hpp"
#include "python/lib/modes.hpp"
#include "runtime/huge_pages.hpp"

namespace _vko::generators {

using vko_classes::Graph;

namespace {

// The items of a node name these builders write: the decimal of an int, or
// the repr of a tuple of non-negative ints ("(1, 2)", "(3,)", "()"). False
// for a bare int.
bool name_items(std::string_view name, std::vector<std::uint64_t>& items) {
  items.clear();
  const char* p = name.data();
  const char* end = p + name.size();
  const bool tuple = p != end && *p == '(';
  if (tuple) ++p;
  while (p != end && *p != ')') {
    std::uint64_t v = 0;
    p = std::from_chars(p, end, v).ptr;
    items.push_back(v);
    while (p != end && (*p == ',' || *p == ' ')) ++p;
  }
  return tuple;
}

// Whether `items` form a lattice's pair of shared ints (pair_object).
bool shared_pair(const std::vector<std::uint64_t>& items) noexcept {
  return items.size() == 2 && items[0] < IntObjects::kShared && items[1] < IntObjects::kShared;
}

// The tuple (x, b) of `x` (the shared int of the first item, borrowed; null
// with the error raised when fetching it failed) and the shared int of b
// (below IntObjects::kShared), made whole in one call: a new reference, or
// null with the error raised. Untracked, as every tuple of ints made here: it
// is in no reference cycle, and left to the collector it would only make each
// collection while the lattice is built walk every tuple made so far (the
// collector drops such tuples on its first visit).
[[gnu::always_inline]] inline PyObject* pair_object(PyObject* x, std::uint64_t b, IntObjects& ints) {
  PyObject* const y = x ? ints.shared(b) : nullptr;
  PyObject* const t = y ? PyTuple_Pack(2, x, y) : nullptr;
  if (t != nullptr) PyObject_GC_UnTrack(t);
  return t;
}

// The tuple (a, b) of the shared ints of a and b (both below
// IntObjects::kShared), as above.
[[gnu::always_inline]] inline PyObject* pair_object(std::uint64_t a, std::uint64_t b, IntObjects& ints) {
  return pair_object(ints.shared(a), b, ints);
}

py::PyResult tuple_object(const std::vector<std::uint64_t>& items, IntObjects& ints) {
  if (shared_pair(items)) return py::take(pair_object(items[0], items[1], ints));
  VKO_TRY(py::Owned t, py::take(PyTuple_New(static_cast<Py_ssize_t>(items.size()))));
  for (std::size_t i = 0; i < items.size(); ++i) {
    PyObject* v = ints.new_ref(items[i]);
    if (v == nullptr || PyTuple_SetItem(t.get(), static_cast<Py_ssize_t>(i), v) != 0) return py::Error::raised();
  }
  PyObject_GC_UnTrack(t.get());
  return t;
}

// The row height of the hexagonal and triangular lattices, sqrt(3) / 2.
constexpr double kRowHeight = 0.8660254037844386;

using Position = std::pair<double, double> (*)(std::uint64_t i, std::uint64_t j);

// The items of nodes that are pairs, as make_shown asks them, from `walk`
// (whose next() gives the next node's pair); pair walks make their nodes by
// make_pairs where nothing else is made with them.
template <class Walk>
struct PairItems {
  Walk walk;

  std::pair<std::uint64_t, std::uint64_t> next() { return walk.next(); }
  bool operator()(std::size_t, std::vector<std::uint64_t>& items) {
    const auto [i, j] = walk.next();
    if (items.size() != 2) items.resize(2);
    items[0] = i;
    items[1] = j;
    return true;
  }
};

// The display objects of a graph's nodes in index order, made from their
// items alone (the store not read: it may still be in the making on another
// thread), and with positions the live dict {"pos": (x, y)} of each.
// Without positions, node i's key is hashed for the display map as its
// object is made (hashes[i]), so the map is filed without the store's names;
// no hashes when some key is too long to read back from its tuple.
struct ShownNodes {
  std::vector<py::Owned> nodes;
  std::vector<py::Owned> attrs;
  std::vector<std::uint32_t> hashes;
};

// The key texts of the nodes met in turn (see RunningTupleKey).
class ShownKeys {
 public:
  // The key of a node of `items`: a tuple's, or the bare int items[0]'s
  // unless `tuple`.
  std::string_view text(const std::vector<std::uint64_t>& items, bool tuple) {
    if (tuple) return tuples_.text(items);
    const char* end = std::to_chars(int_text_, int_text_ + sizeof int_text_, items.at(0)).ptr;
    return {int_text_, static_cast<std::size_t>(end - int_text_)};
  }

 private:
  vko_classes::RunningTupleKey tuples_;
  char int_text_[24];
};

// ShownNodes for `n` nodes: `items_of(i, out)` gives node i's items, asked in
// index order, and whether they form a tuple; (i, j) nodes go through
// `position` when given, else their keys are hashed for `map` when given.
// Stops early, with fewer objects, once `store` (the store's part being built
// meanwhile, when given) has failed.
template <class Items>
py::Status make_shown(std::size_t n, Items&& items_of, Position position, ShownNodes& out, const DisplayMap* map,
                      const StorePart* store = nullptr) {
  // Checked every this many nodes.
  constexpr std::size_t kFailureCheck = 4096;
  py::Owned pos_name;
  if (position) {
    VKO_TRY(pos_name, py::take(PyUnicode_InternFromString("pos")));
    out.attrs.reserve(n);
  }
  // Room asked for, not filled: a stop leaves the rest untouched.
  vko_runtime::reserve_written_whole(out.nodes, n);
  bool hashed = !position && map;
  if (hashed) out.hashes.reserve(n);
  std::vector<std::uint64_t> items;
  ShownKeys keys;
  IntObjects ints;
  for (std::size_t i = 0; i < n; ++i) {
    if (store && i % kFailureCheck == 0 && store->failed()) return py::success;
    const bool tuple = items_of(i, items);
    if (tuple && shared_pair(items)) {
      // A lattice's pair: no result wrapped around it on the way.
      PyObject* const node = pair_object(items[0], items[1], ints);
      if (node == nullptr) return py::Error::raised();
      out.nodes.push_back(py::Owned::steal(node));
    } else {
      VKO_TRY(py::Owned node, tuple ? tuple_object(items, ints) : ints(items.at(0)));
      out.nodes.push_back(std::move(node));
    }
    if (hashed) {
      // A key too long to read back from its tuple is kept as text: the
      // map is then filed from the store's names.
      const std::string_view key = keys.text(items, tuple);
      hashed = key.size() < DisplayMap::kTupleReadBack;
      if (hashed)
        out.hashes.push_back(map->key_hash(key));
      else
        std::vector<std::uint32_t>().swap(out.hashes);
    }
    if (position) {
      const auto [x, y] = position(items[0], items[1]);
      VKO_TRY(py::Owned xy, py::take(Py_BuildValue("(dd)", x, y)));
      VKO_TRY(py::Owned attrs, py::take(PyDict_New()));
      VKO_CHECK(py::check(PyDict_SetItem(attrs.get(), pos_name.get(), xy.get())));
      out.attrs.push_back(std::move(attrs));
    }
  }
  return py::success;
}

// make_shown for `n` pair nodes, without positions or hashes: node i is the
// tuple of the i-th pair of `items.next()`.
template <class Walk>
py::Status make_pairs(std::size_t n, PairItems<Walk>& items, ShownNodes& out, const StorePart* store) {
  // Checked every this many nodes.
  constexpr std::size_t kFailureCheck = 4096;
  // Written in place; a stop cuts the objects back to those made.
  vko_runtime::reserve_written_whole(out.nodes, n);
  out.nodes.resize(n);
  py::Owned* const made = out.nodes.data();
  std::size_t i = 0;
  const auto stop = [&](py::Status status) {
    out.nodes.resize(i);
    return status;
  };
  IntObjects ints;
  std::vector<std::uint64_t> wide;
  // The first item's object, kept while it repeats (along a row or column).
  std::uint64_t first = UINT64_MAX;
  PyObject* first_object = nullptr;
  for (; i < n; ++i) {
    if (store && i % kFailureCheck == 0 && store->failed()) return stop(py::success);
    const auto [a, b] = items.next();
    PyObject* node;
    if (a < IntObjects::kShared && b < IntObjects::kShared) {
      if (a != first) {
        first_object = ints.shared(a);
        if (first_object == nullptr) return stop(py::Error::raised());
        first = a;
      }
      node = pair_object(first_object, b, ints);
      if (node == nullptr) return stop(py::Error::raised());
    } else {
      wide.assign({a, b});
      py::PyResult wide_node = tuple_object(wide, ints);
      if (!wide_node) return stop(std::move(wide_node).error());
      node = (*std::move(wide_node)).release();
    }
    made[i] = py::Owned::steal(node);
  }
  return py::success;
}

// The display map and node dicts of the nodes named `names` (distinct; node
// i's object and dict the i-th of `shown`), the map sized once: the objects go
// in as one batch, read back from the objects (no text kept) when every name
// is short enough for its tuple to give it back.
struct ShownMaps {
  DisplayMap nodes;
  MirrorMap<std::string, py::Owned> attrs = new_mirror_map<std::string, py::Owned>();
};

// Whether `shown` holds the objects of all `n` nodes with the hash of each
// key: the display map is then filed by file_hashed, no name read.
bool hashed_whole(const ShownNodes& shown, std::size_t n) {
  return shown.nodes.size() == n && shown.hashes.size() == n;
}

void file_hashed(ShownNodes& shown, ShownMaps& out) {
  out.nodes.adopt_reading_back(shown.nodes, shown.hashes);
  std::vector<std::uint32_t>().swap(shown.hashes);
}

template <class Names>
void file_shown(const Names& names, ShownNodes& shown, ShownMaps& out) {
  const std::size_t n = names.size();
  if (shown.nodes.size() != n || (!shown.attrs.empty() && shown.attrs.size() != n))
    throw std::logic_error("lattice display objects do not match its nodes");
  if (shown.attrs.empty() && hashed_whole(shown, n)) return file_hashed(shown, out);
  bool read_back = true;
  for (std::size_t i = 0; i < n; ++i) {
    read_back = read_back && names[i].size() < DisplayMap::kTupleReadBack;
    if (!shown.attrs.empty()) out.attrs.insert_or_assign(std::string(names[i]), std::move(shown.attrs[i]));
  }
  if (read_back)
    out.nodes.emplace_all_reading_back(names, shown.nodes);
  else
    out.nodes.emplace_all(names, shown.nodes);
}

// The display map filed from keys written beside the store is the one the
// store's names give (checked in debug builds).
void assert_names_match([[maybe_unused]] const Graph& store, [[maybe_unused]] const DisplayMap& nodes) {
#ifndef NDEBUG
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (!nodes.key_at_is(i, store.node_name(i))) throw std::logic_error("lattice display key differs from its node");
#endif
}

// A new Graph around `store` (its policy and records kept) with the display
// map and node dicts `maps`, filed for the store's nodes.
py::PyResult wrap_shown(Graph store, ShownMaps maps) {
  if (maps.nodes.size() != store.node_count())
    throw std::logic_error("lattice display objects do not match its nodes");
  VKO_TRY(PyGraph out, PyGraph::new_empty_with_policy(store.runtime_policy()));
  out.inner = std::move(store);
  out.node_key_map = std::move(maps.nodes);
  out.node_py_attrs = std::move(maps.attrs);
  return py::Class<PyGraph>::create(std::move(out));
}

// A new Graph around `store` (its policy and records kept) showing node i as
// shown.nodes[i] under its name (the object's canonical key), with the node
// dicts of shown.attrs, into `maps` (empty; the map whose hashes `shown`
// holds, if any).
py::PyResult shown_graph_to_py(Graph store, ShownNodes shown, ShownMaps maps) {
  const std::size_t n = store.node_count();
  if (shown.attrs.empty() && hashed_whole(shown, n)) {
    file_hashed(shown, maps);
  } else {
    std::vector<std::string_view> names(n);
    for (std::size_t i = 0; i < n; ++i) names[i] = store.node_name(i);
    file_shown(std::span<const std::string_view>(names), shown, maps);
  }
  assert_names_match(store, maps.nodes);
  return wrap_shown(std::move(store), std::move(maps));
}

// A new Graph around `store` showing every node as the int or tuple of ints
// its name spells (see shown_graph_to_py).
py::PyResult tuple_graph_to_py(Graph store) {
  ShownMaps maps;
  ShownNodes shown;
  VKO_CHECK(make_shown(
      store.node_count(),
      [&](std::size_t i, std::vector<std::uint64_t>& items) { return name_items(store.node_name(i), items); }, nullptr,
      shown, &maps.nodes));
  return shown_graph_to_py(std::move(store), std::move(shown), std::move(maps));
}

// What a lattice's writer part (a thread of its own for a large lattice)
// writes while this thread makes the display objects and the store's part
// builds the store: with `map` (set before the parts start, read for its
// seed) the display hash of each node's key in index order (`shown`), none
// once a key too long to read back from its tuple is met; and for a store
// built from them, the keys in index order laid end to end in `text` (key i
// ends at ends[i]) with the store's hash of each. Keys are published in runs
// (`ready`, waited on by the store's part) and `ready` takes kDone once the
// writer is done, whether it wrote them all or failed. The store's part
// drops the hashes once its nodes are in; the keys go once both readers are
// done with them (release()), or at the latest once the store is finished
// (drop()).
struct NodeNames {
  static constexpr std::uint64_t kDone = std::uint64_t{1} << 63;
  // Keys published at a time.
  static constexpr std::size_t kRun = 4096;

  std::vector<char> text;
  std::vector<std::uint64_t> ends;
  std::vector<std::uint64_t> hashes;
  const DisplayMap* map = nullptr;
  std::vector<std::uint32_t> shown;
  // The display map's position table for the hashes `shown` once they are
  // all written (see fill_slots).
  DisplayMap::HashedSlots slots;
  std::atomic<std::uint64_t> ready{0};
  std::atomic<int> readers{2};

  PackedKeys keys() const noexcept { return {text.data(), ends}; }
  std::string_view key(std::size_t i) const noexcept { return keys()[i]; }

  // Room for the display hashes of `count` keys, when they are asked for.
  void reserve_shown(std::size_t count) {
    if (map) shown.reserve(count);
  }
  // The next node's key, for its display hash.
  void show(std::string_view key) noexcept {
    if (!map) return;
    if (key.size() >= DisplayMap::kTupleReadBack) {
      map = nullptr;
      std::vector<std::uint32_t>().swap(shown);
      return;
    }
    shown.push_back(map->key_hash(key));
  }
  // With the display hashes of all `count` nodes written, the display
  // map's position table for them: the making thread then files the map
  // without a walk of its own.
  void fill_slots(std::size_t count) {
    if (map && shown.size() == count) slots = map->hashed_slots(shown);
  }
  // The first `count` keys (and their hashes) are written.
  void publish(std::size_t count) noexcept {
    ready.store(count, std::memory_order_release);
    ready.notify_all();
  }

  // Marks the writer done when it goes out of scope, however it does.
  struct Done {
    NodeNames& names;
    ~Done() {
      names.ready.fetch_or(kDone, std::memory_order_acq_rel);
      names.ready.notify_all();
    }
  };
  // Waits for the writer, the lock released; true when it wrote all `count`
  // keys.
  bool wait(std::size_t count) {
    std::uint64_t now = ready.load(std::memory_order_acquire);
    if ((now & kDone) == 0) {
      py::AllowThreads unlocked;
      while ((now & kDone) == 0) {
        ready.wait(now, std::memory_order_acquire);
        now = ready.load(std::memory_order_acquire);
      }
    }
    return now == (kDone | count);
  }
  // For the store's part: waits (the lock not held) until the first `count`
  // keys are written; throws std::bad_alloc when the writer stopped short.
  void await(std::size_t count) const {
    std::uint64_t now = ready.load(std::memory_order_acquire);
    while ((now & ~kDone) < count) {
      if (now & kDone) throw std::bad_alloc();
      ready.wait(now, std::memory_order_acquire);
      now = ready.load(std::memory_order_acquire);
    }
  }
  // The store's part is done with the hashes.
  void drop_hashes() noexcept { std::vector<std::uint64_t>().swap(hashes); }
  // One reader is done with the keys: the last one drops them.
  void release() noexcept {
    if (readers.fetch_sub(1, std::memory_order_acq_rel) == 1) drop();
  }
  // Drops the keys and hashes, no part using them any more.
  void drop() noexcept {
    std::vector<char>().swap(text);
    std::vector<std::uint64_t>().swap(ends);
    std::vector<std::uint32_t>().swap(shown);
    slots = {};
    drop_hashes();
  }
};

// The display hashes of `count` nodes whose items `items_of` gives (as
// make_shown asks them) into `names` (keys not kept): a grid's writer part.
template <class Items>
void write_shown(NodeNames& names, std::size_t count, Items items_of) {
  names.reserve_shown(count);
  std::vector<std::uint64_t> items;
  ShownKeys keys;
  for (std::size_t i = 0; i < count && names.map; ++i) {
    const bool tuple = items_of(i, items);
    names.show(keys.text(items, tuple));
  }
}

// Lattices of at least this many nodes build their store on a second thread
// while this one makes the display objects; from kWriterNodes on, their keys
// are written on a third (below that the store's part writes them first: a
// third thread would cost more than it saves).
constexpr std::size_t kThreadedNodes = 4096;
constexpr std::size_t kWriterNodes = 32768;

// A new Graph of the store `build` fills into `g` (kept alive by the caller),
// showing its `count` nodes as `items_of` gives them (see make_shown). A
// large store is built on a second thread while this one makes the objects,
// stopping early should the store fail; a small one first, the lock released.
//
// `write` fills `known` (see NodeNames), on a third thread for a large
// lattice, else first in the store's part: the display hashes when asked for (known.map, set
// here when there are no positions) and perhaps the keys the store's part
// takes as they come. The display map is filed from the hashes, else from
// the keys, while the store may still be in the making; else from the
// store's names once it is done. A stop for the store's failure leaves fewer
// objects: finish() raises that failure.
//
// Below kWriterNodes a `write` that only hashes (a grid's) is asked for
// nothing (known.map stays unset): this thread hashes each key as it makes
// its object, beside the store.
template <class Items>
py::PyResult built_tuple_graph_to_py(Graph& g, std::size_t count, Items&& items_of, Position position,
                                     FunctionRef<void()> build, NodeNames& known, FunctionRef<void()> write,
                                     bool write_only_hashes = false) {
  // Made before the parts start, which read its seed.
  ShownMaps maps;
  const bool hash_here = write_only_hashes && !position && count < kWriterNodes;
  if (!position && !hash_here) known.map = &maps.nodes;
  // A writer that fails leaves fewer keys: the store's part then fails too
  // (NodeNames::await), and the display map goes without the hashes. A
  // writer of its own makes the display map's table too; in the store's
  // part that would only delay the store, and this thread files the map.
  const bool slots_ahead = count >= kWriterNodes;
  const auto writer = [&]() noexcept {
    const NodeNames::Done done{known};
    try {
      write();
      if (slots_ahead) known.fill_slots(count);
    } catch (...) {
      known.map = nullptr;
    }
  };
  StoreThread writing;
  const bool apart = count >= kWriterNodes && writing.start(writer);
  const auto store_part = [&] {
    if (!apart) writer();
    build();
  };
  StorePart store(count >= kThreadedNodes, store_part);
  ShownNodes shown;
  const auto make = [&]() -> py::Status {
    CollectorHold collector;
    collector.pause();
    if constexpr (requires { items_of.next(); })
      if (!position && !hash_here) return make_pairs(count, items_of, shown, &store);
    return make_shown(count, std::forward<Items>(items_of), position, shown, hash_here ? &maps.nodes : nullptr,
                      &store);
  };
  VKO_CHECK(make());
  // The writer is waited for whatever happens: the keys may go below.
  const bool all_keys = known.wait(count) && known.ends.size() == count;
  bool filed = false;
  if (shown.nodes.size() == count && !store.failed()) {
    if (hash_here && shown.hashes.size() == count) {
      maps.nodes.adopt_reading_back(shown.nodes, shown.hashes);
      filed = true;
    } else if (!position && known.map && known.slots.size() == count) {
      maps.nodes.adopt_reading_back(shown.nodes, std::move(known.slots));
      filed = true;
    } else if (!position && known.map && known.shown.size() == count) {
      maps.nodes.adopt_reading_back(shown.nodes, known.shown);
      filed = true;
    } else if (all_keys) {
      file_shown(known.keys(), shown, maps);
      filed = true;
    }
  }
  known.release();
  store.finish();
  // The store's part may have stopped before its release.
  known.drop();
  if (!filed) return shown_graph_to_py(std::move(g), std::move(shown), std::move(maps));
  assert_names_match(g, maps.nodes);
  return wrap_shown(std::move(g), std::move(maps));
}

// The lattice nodes "(i, j)", i < columns, j < rows, numbered in the order
// the first batch of edges meets them: column by column (place i * rows + j)
// or row by row (j * columns + i), with the nodes the lattice drops at the
// end left out and the later ones moved down. Dropping a node keeps the order
// of the other nodes, of the edges and within every row, so the store built
// without the dropped nodes and their edges is the one built whole and then
// pruned (each batch's record still counts the edges it made).
class PairNodes {
 public:
  static constexpr vko_classes::NodeIndex kDropped = UINT32_MAX;

  // `dropped`: the places of the nodes left out.
  PairNodes(std::uint64_t columns, std::uint64_t rows, bool by_column, const std::vector<std::uint64_t>& dropped)
      : columns_(columns), rows_(rows), by_column_(by_column), index_(columns * rows) {
    for (std::uint64_t p : dropped) index_[p] = kDropped;
    vko_classes::NodeIndex next = 0;
    for (vko_classes::NodeIndex& x : index_)
      if (x != kDropped) x = next++;
    kept_ = next;
  }

  std::size_t size() const { return kept_; }
  // Past every item of a node's place: the larger of the column and row
  // counts.
  std::uint64_t item_bound() const { return std::max(columns_, rows_); }
  vko_classes::NodeIndex operator()(std::uint64_t i, std::uint64_t j) const {
    return index_[by_column_ ? i * rows_ + j : j * columns_ + i];
  }
  // The keys "(i, j)" of the kept nodes in index order, with the store's
  // hash of each (and the display hash when asked for), into `out` (empty),
  // published in runs.
  void write_names(NodeNames& out) const {
    // Room for every key at its longest (both items of the most digits) and
    // for the writer's reach past the last one.
    std::size_t digits = 1;
    for (std::uint64_t v = std::max(columns_, rows_); v >= 10; v /= 10) ++digits;
    const std::size_t room = kept_ * (2 * digits + 4) + vko_classes::tuple_key_room(2);
    vko_runtime::reserve_written_whole(out.text, room);
    vko_runtime::reserve_written_whole(out.ends, kept_);
    vko_runtime::reserve_written_whole(out.hashes, kept_);
    out.text.resize(room);
    out.ends.resize(kept_);
    out.hashes.resize(kept_);
    out.reserve_shown(kept_);
    PlaceWalk walk(*this);
    char* const text = out.text.data();
    std::size_t at = 0;
    for (std::size_t i = 0; i < kept_; ++i) {
      const auto [x, y] = walk.next();
      const std::uint64_t items[2] = {x, y};
      char* const end = vko_classes::write_tuple_key_at(text + at, items);
      const std::string_view key(text + at, static_cast<std::size_t>(end - (text + at)));
      at += key.size();
      out.ends[i] = at;
      out.hashes[i] = Graph::node_name_hash(key);
      out.show(key);
      if ((i + 1) % NodeNames::kRun == 0) out.publish(i + 1);
    }
    out.publish(kept_);
  }
  // The kept nodes, in index order, into the empty store `g` under the keys
  // of `names` (write_names), whose hashes are dropped then and keys
  // released. The names are distinct and the store new: each goes in by its
  // hash, a run at a time as the writer publishes them.
  void add_nodes(Graph& g, NodeNames& names) const {
    std::vector<std::string_view> run;
    run.reserve(std::min(kept_, NodeNames::kRun));
    for (std::size_t have = 0; have < kept_;) {
      const std::size_t next = std::min(kept_, have + NodeNames::kRun);
      names.await(next);
      run.clear();
      for (std::size_t i = have; i < next; ++i) run.push_back(names.key(i));
      g.add_new_nodes_unrecorded(run, std::span<const std::uint64_t>(names.hashes).subspan(have, next - have));
      have = next;
    }
    names.drop_hashes();
    names.release();
  }
  // The items of the kept nodes for tuple_graph_to_py: (i, j), asked in
  // index order.
  auto items() const { return PairItems<PlaceWalk>{PlaceWalk(*this)}; }

  // The places (i, j) of the kept nodes in index order, one per call, the
  // places counted up (no division per node).
  class PlaceWalk {
   public:
    explicit PlaceWalk(const PairNodes& nodes) : nodes_(nodes) {}
    std::pair<std::uint64_t, std::uint64_t> next() {
      while (nodes_.index_[place_] == kDropped) step();
      const std::pair<std::uint64_t, std::uint64_t> at =
          nodes_.by_column_ ? std::pair{outer_, inner_} : std::pair{inner_, outer_};
      step();
      return at;
    }

   private:
    void step() {
      ++place_;
      if (++inner_ == (nodes_.by_column_ ? nodes_.rows_ : nodes_.columns_)) {
        inner_ = 0;
        ++outer_;
      }
    }

    const PairNodes& nodes_;
    std::size_t place_ = 0;
    std::uint64_t outer_ = 0, inner_ = 0;
  };

 private:
  std::uint64_t columns_, rows_;
  bool by_column_;
  std::vector<vko_classes::NodeIndex> index_;  // by place: the node's index, or kDropped
  std::size_t kept_ = 0;
};

// The batches of a lattice: the edges of all of them laid out as one batch in
// the lattice's own order, before the nodes are in and without reading a
// name (each key lower index first, its endpoint flag from the items of its
// ends, the rows filled from the keys), the edge keys left waiting; and the
// records and revision steps of the lattice built batch by batch (a record
// per non-empty batch, counting all its edges, dropped ones too) and of
// dropping the left-out nodes.
class LatticeBatches {
 public:
  LatticeBatches(Graph& g, const PairNodes& node) : g_(g), node_(node) {
    // The digit count of every item, read once per edge end.
    digits_ = vko_classes::decimal_digit_counts(node.item_bound());
  }

  void reserve(std::uint64_t edges) {
    vko_runtime::reserve_written_whole(keys_, edges);
    flipped_.reserve(edges);
  }
  // Adds the batch `make` writes (by push), of `count` edges (dropped ones
  // too).
  template <class Make>
  void add(std::uint64_t count, Make&& make) {
    make();
    counts_.push_back(count);
  }
  // Appends the edge (i, j)-(k, l) unless it meets a dropped node.
  void push(std::uint64_t i, std::uint64_t j, std::uint64_t k, std::uint64_t l) {
    const vko_classes::NodeIndex a = node_(i, j), b = node_(k, l);
    if (a == PairNodes::kDropped || b == PairNodes::kDropped) return;
    // The key's ends are named "(i, j)" and "(k, l)" (items below 2^32: the
    // lattice is within the store's limit).
    const auto c = [](std::uint64_t v) { return static_cast<std::uint32_t>(v); };
    const auto item_ordered = [this](std::uint32_t x, std::uint32_t y) {
      return vko_classes::decimal_text_ordered(x, y, digits_[x], digits_[y]);
    };
    const bool ordered = vko_classes::pair_key_ordered(c(i), c(j), c(k), c(l), item_ordered);
    // The key's lower end is the byte-smaller name unless flipped (the
    // names differ).
    keys_.emplace_back(std::min(a, b), std::max(a, b));
    flipped_.push_back(a < b ? !ordered : ordered);
  }
  // The rows of the kept nodes, from the keys in storage order.
  void lay_out() { rows_.assign_from_edges(node_.size(), keys_); }
  // Once the kept nodes are in: the laid-out edges, records and steps.
  void place(std::uint64_t dropped) {
    if (!g_.place_laid_out_edges(std::move(rows_), std::move(keys_), std::move(flipped_)))
      throw std::logic_error("lattice edges do not fit its store");
    for (std::uint64_t count : counts_)
      if (count > 0) g_.record_bulk_edge_summary(count, true);
    g_.advance_revision(dropped);
  }

 private:
  Graph& g_;
  const PairNodes& node_;
  std::vector<vko_classes::IndexPair> keys_;
  std::vector<bool> flipped_;
  vko_classes::FlatRows rows_;
  std::vector<std::uint64_t> counts_;
  std::vector<std::uint8_t> digits_;  // by item value
};

// The store's part of a lattice: `lay_out` lays the edges of `batches` out
// (touching nothing of `g`) while the kept nodes of `node` go into `g` under
// the keys of `names` as the writer publishes them, on a thread of their own
// where one can be had (else first); then the edges are placed, `dropped`
// the nodes left out. A failure in laying out wins over one in adding the
// nodes; either is thrown once both are done.
template <class LayOut>
void build_lattice(Graph& g, const PairNodes& node, NodeNames& names, LatticeBatches& batches,
                   std::uint64_t dropped, LayOut&& lay_out) {
  vko_classes::run_beside(node.size() >= kWriterNodes, [&] { node.add_nodes(g, names); }, lay_out);
  batches.place(dropped);
}

// Refuses a lattice whose node count the store could never hold, or that
// would not fit the memory the process may count on, before anything is
// allocated.
void require_lattice_size(std::uint64_t columns, std::uint64_t rows) {
  std::uint64_t nodes;
  if (__builtin_mul_overflow(columns, rows, &nodes) || nodes > (std::uint64_t{3} << 30)) throw std::bad_alloc();
  // At most three edges a node; each node an (i, j) tuple (and its position).
  vko_generators::require_store_fits_memory(nodes, 3 * nodes, 120);
}

// A new Graph of the lattice whose store `build` fills into `g` (kept alive
// by the caller, room for its nodes made): the kept nodes of `node`, or none
// when `empty`, as (i, j) tuples (through `position` when given). The writer
// part writes the keys into `names`.
py::PyResult lattice_to_py(Graph& g, const PairNodes& node, bool empty, Position position, FunctionRef<void()> build,
                           NodeNames& names) {
  const auto write = [&] {
    if (empty) return;
    node.write_names(names);
  };
  return built_tuple_graph_to_py(g, empty ? 0 : node.size(), node.items(), position, build, names, write);
}

// The places (x / n, x % n) of the nodes x = 0, 1, ... of a grid of n
// columns, one per call, counted up (no division per node).
struct RowWalk {
  std::uint64_t n, i = 0, j = 0;
  std::pair<std::uint64_t, std::uint64_t> next() {
    const std::pair<std::uint64_t, std::uint64_t> at{i, j};
    if (++j == n) {
      j = 0;
      ++i;
    }
    return at;
  }
};

// A new Graph of the grid whose store `build` fills into `g` (kept alive by
// the caller): its `count` nodes the pairs of a RowWalk of `n` columns (see
// built_tuple_graph_to_py), the tuples made here while the store is built.
py::PyResult grid_pairs_to_py(Graph& g, std::size_t count, std::uint64_t n, FunctionRef<void()> build) {
  NodeNames names;
  // The writer's part: the display hash of each key, the keys counted up.
  const auto write = [&] {
    names.reserve_shown(count);
    vko_classes::GridKeys keys(n);
    for (std::size_t i = 0; i < count && names.map; ++i, keys.advance()) names.show(keys.text());
  };
  return built_tuple_graph_to_py(g, count, PairItems<RowWalk>{RowWalk{n}}, nullptr, build, names, write, true);
}

}  // namespace

py::PyResult grid_graph_native(py::Args& a) {
  VKO_TRY(std::vector<std::uint64_t> dims, a.get<py::SequenceOf<py::U64>>(0));
  VKO_TRY(std::vector<bool> flags, a.get<py::SequenceOf<py::Bool>>(1));
  const auto periodic = std::make_unique<bool[]>(flags.size());
  for (std::size_t i = 0; i < flags.size(); ++i) periodic[i] = flags[i];
  const auto mode = resolved_compatibility_mode();
  const std::span<const bool> flag_span(periodic.get(), flags.size());
  // The node count as the store counts it. A large grid the store takes and
  // can hold (nodes, and edges, at most one per node and axis, within its
  // limit) is built on a second thread while this one makes the objects,
  // counted up from the lengths; any other goes the plain way (refused, or
  // too large, before any object is made).
  const std::size_t k = dims.size();
  std::uint64_t nodes = k == 0 ? 0 : dims[0];
  bool overflow = false;
  for (std::size_t t = 1; t < k && !overflow; ++t) overflow = __builtin_mul_overflow(dims[t], nodes, &nodes);
  std::uint64_t entries = 0;
  // Refused before any tuple is made when it would not fit memory (an edge
  // per node and axis at most).
  if (!overflow && k > 0 && k == flags.size() && !__builtin_mul_overflow(nodes, k, &entries))
    vko_generators::require_store_fits_memory(nodes, entries, 64 + 20 * static_cast<std::uint64_t>(k));
  if (k != flags.size() || k == 0 || overflow || nodes < kThreadedNodes ||
      __builtin_mul_overflow(nodes, k, &entries) || entries > (std::uint64_t{3} << 30)) {
    auto built = py::without_gil([&] { return Graph::grid_nd(mode, dims, flag_span); });
    if (!built) return error_to_py(ErrorKind::value, built.error().message());
    return tuple_graph_to_py(std::move(built).value());
  }
  // Node j's coordinates: the last one runs fastest, over the first length.
  // A walk of its own for each thread.
  const auto coordinates = [&dims, k] {
    return [&dims, k, coords = std::vector<std::uint64_t>(k, 0)](std::size_t,
                                                                 std::vector<std::uint64_t>& items) mutable {
      items.assign(coords.begin(), coords.end());
      for (std::size_t pos = k; pos-- > 0;) {
        if (++coords[pos] < dims[k - 1 - pos]) break;
        coords[pos] = 0;
      }
      return k > 1;
    };
  };
  Graph g(mode);
  const auto build = [&] {
    auto built = Graph::grid_nd(mode, dims, flag_span);
    // Both refusals were ruled out above.
    if (!built) throw std::logic_error(built.error().message());
    g = std::move(built).value();
  };
  // Two axes: node x is (x / dims[0], x % dims[0]), as in a grid of dims[0]
  // columns.
  if (k == 2) return grid_pairs_to_py(g, static_cast<std::size_t>(nodes), dims[0], build);
  NodeNames names;
  const auto write = [&] { write_shown(names, static_cast<std::size_t>(nodes), coordinates()); };
  return built_tuple_graph_to_py(g, static_cast<std::size_t>(nodes), coordinates(), nullptr, build, names, write,
                                 true);
}

py::PyResult grid_2d_graph_simple(py::Args& a) {
  VKO_TRY(std::uint64_t m, a.get<py::U64>(0));
  VKO_TRY(std::uint64_t n, a.get<py::U64>(1));
  const auto mode = resolved_compatibility_mode();
  // Node k is (k / n, k % n). A large grid the store can hold (nodes and
  // edges, under 2 per node, both within its limit) is built on a second
  // thread while this one makes the tuples; any other goes the plain way
  // (a grid too large is refused before any tuple is made).
  std::uint64_t nodes = 0;
  // Refused before any tuple is made when it would not fit memory.
  if (!__builtin_mul_overflow(m, n, &nodes)) vko_generators::require_store_fits_memory(nodes, 2 * nodes, 104);
  if (__builtin_mul_overflow(m, n, &nodes) || nodes < kThreadedNodes || nodes > (std::uint64_t{3} << 30) / 2)
    return tuple_graph_to_py(py::without_gil([&] { return Graph::grid_2d(mode, m, n); }));
  Graph g(mode);
  const auto build = [&] { g = Graph::grid_2d(mode, m, n); };
  return grid_pairs_to_py(g, static_cast<std::size_t>(nodes), n, build);
}

py::PyResult kneser_graph_native(py::Args& a) {
  VKO_TRY(std::uint64_t n, a.get<py::U64>(0));
  VKO_TRY(std::uint64_t k, a.get<py::U64>(1));
  const auto mode = resolved_compatibility_mode();
  return tuple_graph_to_py(py::without_gil([&] { return Graph::kneser(mode, n, k); }));
}

py::PyResult hexagonal_lattice_graph_simple(py::Args& a) {
  VKO_TRY(std::uint64_t m, a.get<py::U64>(0));
  VKO_TRY(std::uint64_t n, a.get<py::U64>(1));
  VKO_TRY(bool with_positions, a.get_or<py::Bool>(2, false));
  // Node rows 0..M+1 (M = 2m), columns 0..n.
  if (m > (UINT64_MAX - 2) / 2 || n == UINT64_MAX) throw std::bad_alloc();
  const std::uint64_t rows = 2 * m + 2, columns = n + 1;
  require_lattice_size(columns, rows);
  // The corners (0, M + 1) and (n, M + 1) or (n, 0) go once the edges are in.
  const auto mode = resolved_compatibility_mode();
  Graph g(mode);
  // The node places and the store's room for the nodes (its first large
  // allocation, so a lattice too large fails before any object is made), the
  // lock released. Room for the nodes only: the edges come as one batch with
  // rows laid out for it, their keys filed once first needed.
  const PairNodes node = py::without_gil([&] {
    PairNodes places(columns, rows, true, {rows - 1, n % 2 == 1 ? columns * rows - 1 : n * rows});
    g.reserve_capacity(places.size(), 0);
    return places;
  });
  // The node keys are written once, for the store and the display map,
  // while the store's part lays the edges out, then takes the keys.
  NodeNames names;
  const auto build = [&] {
    LatticeBatches batches(g, node);
    build_lattice(g, node, names, batches, 2, [&] {
      batches.reserve(columns * (rows - 1) + n * (rows / 2));
      batches.add(columns * (rows - 1), [&] {
        for (std::uint64_t i = 0; i < columns; ++i)
          for (std::uint64_t j = 0; j + 1 < rows; ++j) batches.push(i, j, i, j + 1);
      });
      batches.add(n * (rows / 2), [&] {
        for (std::uint64_t i = 0; i < n; ++i)
          for (std::uint64_t j = i % 2; j < rows; j += 2) batches.push(i, j, i + 1, j);
      });
      batches.lay_out();
    });
  };
  return lattice_to_py(g, node, false, with_positions ? +[](std::uint64_t i, std::uint64_t j) {
    const double x = static_cast<double>(i / 2) + (static_cast<double>(i) + 0.5) +
                     static_cast<double>(j % 2) * (static_cast<double>(i % 2) - 0.5);
    return std::pair{x, static_cast<double>(j) * kRowHeight};
  } : nullptr, build, names);
}

py::PyResult triangular_lattice_graph_simple(py::Args& a) {
  VKO_TRY(std::uint64_t m, a.get<py::U64>(0));
  VKO_TRY(std::uint64_t n, a.get<py::U64>(1));
  VKO_TRY(bool with_positions, a.get_or<py::Bool>(2, false));
  // Node rows 0..m, columns 0..N (N = ceil(n / 2)).
  if (m == UINT64_MAX) throw std::bad_alloc();
  const std::uint64_t cols = n / 2 + n % 2;  // N
  const std::uint64_t rows = m + 1, columns = cols + 1;
  require_lattice_size(columns, rows);
  const auto mode = resolved_compatibility_mode();
  // The lattice names its nodes through its edges: with no edge (m = n = 0),
  // it has none.
  const bool empty = cols == 0 && m == 0;
  Graph g(mode);
  // The node places and the store's room for the nodes only, as above.
  std::uint64_t dropped = 0;
  const PairNodes node = py::without_gil([&] {
    // With n odd, the nodes (N, j) of the odd rows go once the edges are in.
    std::vector<std::uint64_t> gone;
    if (n % 2 == 1)
      for (std::uint64_t j = 1; j <= m; j += 2) gone.push_back(j * columns + cols);
    dropped = gone.size();
    PairNodes places(columns, rows, false, gone);
    if (!empty) g.reserve_capacity(places.size(), 0);
    return places;
  });
  // The node keys are written once, for the store and the display map,
  // while the store's part lays the edges out, then takes the keys.
  NodeNames names;
  const auto build = [&] {
    if (empty) return;
    LatticeBatches batches(g, node);
    build_lattice(g, node, names, batches, dropped, [&] {
      batches.reserve(cols > 0 ? rows * cols + m * columns + m * cols : m);
      // The rows, then the rungs, then the diagonals of the odd rows and of the
      // even rows. With no column (n = 0) the rungs are the first batch.
      if (cols > 0) {
        batches.add(rows * cols, [&] {
          for (std::uint64_t j = 0; j < rows; ++j)
            for (std::uint64_t i = 0; i < cols; ++i) batches.push(i, j, i + 1, j);
        });
      }
      batches.add(m * columns, [&] {
        for (std::uint64_t j = 0; j < m; ++j)
          for (std::uint64_t i = 0; i < columns; ++i) batches.push(i, j, i, j + 1);
      });
      batches.add(m / 2 * cols, [&] {
        for (std::uint64_t j = 1; j < m; j += 2)
          for (std::uint64_t i = 0; i < cols; ++i) batches.push(i, j, i + 1, j + 1);
      });
      batches.add((m + 1) / 2 * cols, [&] {
        for (std::uint64_t j = 0; j < m; j += 2)
          for (std::uint64_t i = 0; i < cols; ++i) batches.push(i + 1, j, i, j + 1);
      });
      batches.lay_out();
    });
  };
  return lattice_to_py(g, node, empty, with_positions ? +[](std::uint64_t i, std::uint64_t j) {
    return std::pair{static_cast<double>(j % 2) * 0.5 + static_cast<double>(i), static_cast<double>(j) * kRowHeight};
  } : nullptr, build, names);
}

}  // namespace _vko::generators
