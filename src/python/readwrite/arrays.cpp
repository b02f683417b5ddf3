// Adjacency matrices for the Python layer's array builders: CSR as native
// byte buffers (the structure of a Graph or DiGraph; summed weights of a
// MultiGraph or MultiDiGraph, and one list form) and COO lists of
// multigraphs, one entry per parallel edge. Each is a fast path: it answers
// None, having changed nothing, when it cannot serve the call exactly.
//
// Every multigraph export reads the weight of each parallel edge through one
// resolver (EdgeWeights) by one of three rules: the store's value; the live
// dict Python holds for the edge, else the store's value; or, for a
// MultiDiGraph, the live dict only for the edges its dirty records name.
// A weight the resolver declines makes the whole call answer None; an
// error of a live dict lookup is raised. The edges reach the CSR and the
// COO builders through one stream per store kind.
//
// The byte buffers are bytearrays sized before they are written, written in
// place and shrunk once, which the Python layer views without a copy.
#include <Python.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "algorithms/common/pool_ranges.hpp"
#include "classes/digraph/arc_weight_column.hpp"
#include "classes/digraph/pair_layout.hpp"
#include "classes/prefetch_lines.hpp"
#include "python/bridge/array_lists.hpp"
#include "python/bridge/graph_ref.hpp"
#include "python/multidigraph/py_multidigraph.hpp"
#include "python/multigraph/py_multigraph.hpp"
#include "python/readwrite/arrays.hpp"
#include "readwrite/arrays.hpp"
#include "runtime/huge_pages.hpp"
#include "runtime/number_text.hpp"

namespace _vko::readwrite {

namespace {

namespace ra = vko_readwrite::arrays;
using bridge::extract_graph;
using bridge::GraphRef;
using digraph::PyMultiDiGraph;
using vko_runtime::AttrMap;

// ---- weights ----

// A resolved weight: none is a decline.
using Weight = py::Result<std::optional<double>>;

// Pairs enough to sum them on several threads.
constexpr std::size_t kSumPairsApartFrom = std::size_t{1} << 15;

// Live resolution of one edge: the value under `name` in the live dict
// (none: store resolution) through Python's float conversion, a str through
// the decimal grammar; absent from the dict gives the default unchecked.
Weight live_multigraph_weight(PyObject* live, const AttrMap* stored, PyObject* name_str, std::string_view name,
                              double dflt) {
  if (!live) return ra::store_weight(stored, name, dflt);
  PyObject* found = PyDict_GetItemWithError(live, name_str);
  if (!found) {
    if (PyErr_Occurred()) return py::Error::raised();
    return std::optional<double>(dflt);
  }
  const py::Owned value = py::Owned::borrow(found);
  double x = PyFloat_AsDouble(value.get());
  if (x == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    if (!PyUnicode_Check(value.get())) return std::optional<double>();
    Py_ssize_t n = 0;
    const char* text = PyUnicode_AsUTF8AndSize(value.get(), &n);
    if (!text) {
      PyErr_Clear();
      return std::optional<double>();
    }
    const auto parsed = vko_runtime::parse_decimal(std::string_view(text, static_cast<std::size_t>(n)));
    if (!parsed) return std::optional<double>();
    x = *parsed;
  }
  if (!std::isfinite(x)) return std::optional<double>();
  return std::optional<double>(x);
}

// (first, second, key) of an edge as its class's mirror files it, borrowed.
struct TripleView {
  std::string_view first;
  std::string_view second;
  std::uint64_t key;
  bool operator==(const TripleView&) const = default;
};

struct TripleViewHash {
  std::size_t operator()(const TripleView& t) const noexcept {
    return SeededHash{}(NamePairView(t.first, t.second)) ^ ((t.key + 1) * 0x9e3779b97f4a7c15ull);
  }
};

// Which rule an export reads weights by.
enum class WeightRule {
  store,          // the store's maps only
  live,           // the edge's live dict when it has one, else its map
  live_if_dirty,  // store while the edges-dirty flag is clear; else live
                  // (MultiGraph) or live for the edges the dirty set names
                  // (MultiDiGraph)
};

// The weight of each parallel edge of one call (see the file comment).
class EdgeWeights {
 public:
  static py::Result<EdgeWeights> make(const GraphRef& g, WeightRule rule, std::string_view name, double dflt) {
    EdgeWeights w(name, dflt);
    if (rule == WeightRule::store) return w;
    const bool multi_di = g.kind() == GraphClassKind::MultiDiGraph;
    const bool dirty = multi_di ? py::value_of<PyMultiDiGraph>(g.object()).edges_dirty.load()
                                : py::value_of<PyMultiGraph>(g.object()).edges_dirty.load();
    if (rule == WeightRule::live_if_dirty && !dirty) return w;
    VKO_TRY(w.name_str_, py::take(PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()))));
    if (!multi_di) {
      const auto& mg = py::value_of<PyMultiGraph>(g.object());
      // Entries clear_edges left for the next adder belong to no edge.
      if (!mg.edge_mirrors_stale) w.mirror_.emplace(mg.edge_py_attrs);
      return w;
    }
    auto& md = py::value_of<PyMultiDiGraph>(g.object());
    w.mirror_.emplace(md.edge_py_attrs);
    if (rule == WeightRule::live_if_dirty) {
      // The dirty set (index marks folded in) copied once, then tested by views.
      w.dirty_ = md.cloned_edge_dirty_keys();
      w.precise_ = w.dirty_.has_value();
      if (w.precise_) {
        w.views_.reserve(w.dirty_->size());
        for (const EdgeTriple& t : *w.dirty_) w.views_.insert({t.lo.view(), t.hi.view(), t.key});
      }
    }
    return w;
  }

  EdgeWeights(EdgeWeights&&) = default;
  // Whether every weight comes from the store (then the order the edges are
  // read in changes nothing but which decline comes first).
  bool store_only() const noexcept { return !mirror_; }
  std::string_view name() const noexcept { return name_; }
  double dflt() const noexcept { return dflt_; }
  [[gnu::always_inline]] std::optional<double> stored(const AttrMap* attrs) const {
    return ra::store_weight_inline(attrs, name_, dflt_);
  }
  // The same for arc (p, k) of a MultiDiGraph's weight column.
  std::optional<double> stored(const vko_classes::digraph::ArcWeightColumn& column, std::size_t p, std::size_t k) const {
    vko_runtime::RoveVazir scratch;
    return ra::store_weight(column.find(p, k, name_, scratch), dflt_);
  }

  // The weight of the edge that the mirror files as (first, second, key)
  // with the stored map `attrs`.
  Weight operator()(std::string_view first, std::string_view second, std::uint64_t key, const AttrMap* attrs) {
    if (!mirror_) return ra::store_weight_inline(attrs, name_, dflt_);
    if (precise_ && (views_.empty() || !views_.contains({first, second, key})))
      return ra::store_weight(attrs, name_, dflt_);
    PyObject* live = mirror_->find(first, second, key);
    const py::Owned hold = py::Owned::borrow(live);
    return live_multigraph_weight(live, attrs, name_str_.get(), name_, dflt_);
  }

 private:
  EdgeWeights(std::string_view name, double dflt) : name_(name), dflt_(dflt) {}

  std::string_view name_;
  double dflt_;
  py::Owned name_str_;
  std::optional<MirrorCursor> mirror_;  // none: every weight from the store
  bool precise_ = false;                // live only for the edges in views_
  std::optional<digraph::EdgeTripleSet> dirty_;
  std::unordered_set<TripleView, TripleViewHash> views_;
};

// Store resolution of a MultiDiGraph's arcs by (pair position, key index):
// from the weight column while it holds the arcs' values, by index, the
// name compared once per call; else from the arcs' maps.
class ArcStoreWeights {
 public:
  ArcStoreWeights(const vko_classes::digraph::MultiDiGraph& s, const EdgeWeights& weights)
      : weights_(weights), column_(s.weight_column()), pairs_(s.pair_structure().values_container()) {
    // Values under another name leave every arc without this one.
    other_name_ = column_ && column_->any() && column_->name() != weights.name();
    by_number_ = column_ && !other_name_ && column_->numbers_by_index();
  }
  std::optional<double> operator()(std::size_t p, std::size_t k) const {
    if (by_number_) {
      const std::optional<double> x = column_->number_at(p, k);
      if (!x) return weights_.dflt();
      if (!std::isfinite(*x)) return std::nullopt;
      return x;
    }
    if (other_name_) return weights_.dflt();
    if (column_) return weights_.stored(*column_, p, k);
    return weights_.stored(&pairs_[p].second.values_container()[k].second);
  }
  // Brings what reading pair p's first arc touches towards the cache.
  [[gnu::always_inline]] void prefetch(std::size_t p) const noexcept {
    if (column_)
      column_->prefetch_first(p);
    else
      __builtin_prefetch(&pairs_[p].second);
  }

 private:
  const EdgeWeights& weights_;
  const vko_classes::digraph::ArcWeightColumn* column_;
  const vko_classes::digraph::MultiDiGraph::EdgeMap::values_container_type& pairs_;
  bool other_name_ = false;
  bool by_number_ = false;
};

// ---- edge streams ----

// The node names of a MultiGraph by position, and a key of each that orders
// as the names do byte-wise: two endpoints are ordered by two reads of a
// small array instead of two reads of their names. Names that are all plain
// decimals of up to eight digits (the names of int nodes below 10^8: digits,
// no leading zero) are keyed by their values scaled to eight digits, the
// digit count breaking ties ("1" < "10" < "100" < "11" < "2"), with no sort.
// Other names are keyed by their place in the byte order: sorted by their
// first eight bytes (big-endian, zero-padded: unequal prefixes order as the
// names do), the full names only where those are equal.
struct NamesByPosition {
  std::vector<std::string_view> names;
  std::vector<std::uint32_t> rank;

  explicit NamesByPosition(const vko_classes::MultiGraph& s) {
    const auto& nodes = s.storage().node_slots().values_container();
    names.reserve(nodes.size());
    for (const auto& entry : nodes) names.emplace_back(entry.first);
    rank.resize(names.size());
    if (decimal_keys()) return;
    std::vector<Prefixed> order(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string_view name = names[i];
      unsigned char head[8] = {};
      std::memcpy(head, name.data(), std::min<std::size_t>(name.size(), sizeof head));
      std::uint64_t prefix = 0;
      for (const unsigned char byte : head) prefix = (prefix << 8) | byte;
      order[i] = {prefix, static_cast<std::uint32_t>(i)};
    }
    sort_by_prefix(order);
    // Names are distinct: those sharing a prefix are ordered by the rest.
    for (std::size_t from = 0; from < order.size();) {
      std::size_t to = from + 1;
      while (to < order.size() && order[to].prefix == order[from].prefix) ++to;
      if (to - from > 1)
        std::sort(order.begin() + static_cast<std::ptrdiff_t>(from), order.begin() + static_cast<std::ptrdiff_t>(to),
                  [this](const Prefixed& x, const Prefixed& y) { return names[x.at] < names[y.at]; });
      from = to;
    }
    for (std::size_t r = 0; r < order.size(); ++r) rank[order[r].at] = static_cast<std::uint32_t>(r);
  }

 private:
  struct Prefixed {
    std::uint64_t prefix;
    std::uint32_t at;
  };
  // Keys every name by its decimal value when all are plain decimals of up
  // to eight digits; false (the keys partly written) at the first other
  // name. Texts padded with zeros to eight digits order as the padded
  // values do; a text and its padded extensions ("1", "10", "100") pad alike
  // and order by length. Keys stay below 8 * 10^8, within 32 bits.
  bool decimal_keys() {
    static constexpr std::uint32_t kScale[9] = {0, 10000000, 1000000, 100000, 10000, 1000, 100, 10, 1};
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string_view name = names[i];
      const std::size_t digits = name.size();
      if (digits == 0 || digits > 8 || (digits > 1 && name[0] == '0')) return false;
      std::uint32_t value = 0;
      for (const char c : name) {
        const auto d = static_cast<std::uint32_t>(static_cast<unsigned char>(c)) - '0';
        if (d > 9) return false;
        value = value * 10 + d;
      }
      rank[i] = value * kScale[digits] * 8 + static_cast<std::uint32_t>(digits - 1);
    }
    return true;
  }
  // A stable sort by prefix, a byte at a time from the last (a byte that
  // every prefix shares, such as the padding of short names, costs no pass).
  static void sort_by_prefix(std::vector<Prefixed>& order) {
    std::array<std::array<std::uint32_t, 256>, 8> counts{};
    for (const Prefixed& item : order)
      for (std::size_t b = 0; b < 8; ++b) ++counts[b][(item.prefix >> (8 * b)) & 0xff];
    std::vector<Prefixed> moved(order.size());
    for (std::size_t b = 0; b < 8; ++b) {
      auto& count = counts[b];
      if (order.empty() || count[(order.front().prefix >> (8 * b)) & 0xff] == order.size()) continue;
      std::uint32_t at = 0;
      for (std::uint32_t& c : count) at += std::exchange(c, at);
      for (const Prefixed& item : order) moved[count[(item.prefix >> (8 * b)) & 0xff]++] = item;
      order.swap(moved);
    }
  }
};

// An emit's answer: a plain bool, or a Result<bool> whose error is kept in
// `failed` (and stops the walk).
[[gnu::always_inline]] inline bool goes_on(bool go, std::optional<py::Error>&) noexcept { return go; }
inline bool goes_on(py::Result<bool>&& go, std::optional<py::Error>& failed) {
  if (go) return *go;
  failed.emplace(std::move(go).error());
  return false;
}

// What the reference-order walk hands each edge: its id alone, or its key,
// map and the endpoints' names too.
enum class EdgeReads { ids, keyed };

// A pair as the reference-order walk reads it: the other end's position, a
// single key's id (kSeveralKeys for a pair of several) and its bucket, read
// only when asked for.
struct SeenPair {
  std::uint64_t other;
  vko_classes::multigraph_storage::EdgeId id;
  const vko_classes::multigraph_storage::CompactBucket* bucket;
};

// Each keyed edge of a MultiGraph once, in the store's reference order, the
// byte-smaller endpoint first, with node positions: as emit(lo, hi, edge id)
// for EdgeReads::ids, as emit(lo, hi, lo name, hi name, key, map, edge id)
// for EdgeReads::keyed (the names only when `named`, empty views otherwise;
// the map of a pair's single key null when it has none). emit answers false
// to stop (a plain bool, or a Result<bool> whose error ends the stream with
// it); the stream then answers false.
//
// Read from the pair places the store keeps per revision, front to back: a
// pair of one key has its id there, so an ids walk visits only the buckets
// of pairs of several keys. What an emit reads lies at random, so the walk
// tells of it some pairs ahead: ahead_end(position) of each pair's other
// end, ahead_id(id) of each edge id (a single key's far ahead, the keys' of
// a pair of several with its key list at hand). Without places (rows and
// buckets disagree) the pairs come from the walk with a lookup per row
// entry, on the same schedule.
template <EdgeReads reads, class Emit, class AheadId, class AheadEnd>
py::Result<bool> multigraph_edges(const vko_classes::MultiGraph& s, bool named, Emit&& emit, AheadId&& ahead_id,
                                  AheadEnd&& ahead_end) {
  using Places = vko_classes::ReferencePairPlaces;
  using Bucket = vko_classes::multigraph_storage::CompactBucket;
  constexpr std::size_t kFar = 24;
  constexpr std::size_t kNear = 12;
  constexpr std::size_t kClose = 4;
  const NamesByPosition by(s);
  const std::size_t n = by.rank.size();
  std::optional<py::Error> stopped_by;  // an emit's error
  bool disagree = false;
  // The `count` pairs: seen(k) for any k, first_of(k) (the emitting
  // position) for each k in turn.
  const auto walk = [&](std::size_t count, auto&& seen, auto&& first_of, auto&& ahead_bucket) -> bool {
    for (std::size_t k = 0; k < count; ++k) {
      if (k + kFar < count) {
        const SeenPair far = seen(k + kFar);
        if (far.other < n) __builtin_prefetch(&by.rank[far.other]);
        ahead_end(far.other);
        if (far.id != Places::kSeveralKeys) ahead_id(far.id);
        if (reads == EdgeReads::keyed || far.id == Places::kSeveralKeys) ahead_bucket(k + kFar);
      }
      if (k + kNear < count) {
        const SeenPair near = seen(k + kNear);
        if (near.id == Places::kSeveralKeys) near.bucket->prefetch_keys();
      }
      if (k + kClose < count) {
        const SeenPair close = seen(k + kClose);
        if (close.id == Places::kSeveralKeys)
          for (std::size_t i = 0; i < close.bucket->size(); ++i) ahead_id(close.bucket->id_at(i));
      }
      const SeenPair pair = seen(k);
      std::uint64_t lo = first_of(k);
      std::uint64_t hi = pair.other;
      if (lo >= n || hi >= n) {
        disagree = true;
        return false;
      }
      if (by.rank[hi] < by.rank[lo]) std::swap(lo, hi);
      const Bucket& bucket = *pair.bucket;
      if constexpr (reads == EdgeReads::ids) {
        if (pair.id != Places::kSeveralKeys) {
          if (!goes_on(emit(lo, hi, pair.id), stopped_by)) return false;
          continue;
        }
        for (std::size_t i = 0; i < bucket.size(); ++i)
          if (!goes_on(emit(lo, hi, bucket.id_at(i)), stopped_by)) return false;
      } else {
        const std::string_view lo_name = named ? by.names[lo] : std::string_view();
        const std::string_view hi_name = named ? by.names[hi] : std::string_view();
        if (pair.id != Places::kSeveralKeys) {
          const AttrMap& attrs = bucket.attrs_at(0);
          if (!goes_on(emit(lo, hi, lo_name, hi_name, bucket.key_at(0), attrs.empty() ? nullptr : &attrs,
                            bucket.id_at(0)),
                       stopped_by))
            return false;
          continue;
        }
        for (std::size_t i = 0; i < bucket.size(); ++i)
          if (!goes_on(emit(lo, hi, lo_name, hi_name, bucket.key_at(i), &bucket.attrs_at(i), bucket.id_at(i)),
                       stopped_by))
            return false;
      }
    }
    return true;
  };
  bool whole;
  const std::shared_ptr<const Places> places = s.reference_pair_places();
  std::optional<vko_classes::multigraph_storage::PlaceWalk> kept;
  if (places) kept = vko_classes::multigraph_storage::PlaceWalk::of(s.storage(), *places);
  if (kept) {
    whole = walk(
        kept->size(),
        [&](std::size_t k) __attribute__((always_inline)) {
          const Places::Pair& q = kept->pair(k);
          return SeenPair{q.other, q.id, &kept->bucket(k)};
        },
        [&](std::size_t k) __attribute__((always_inline)) { return kept->first(k); },
        [&](std::size_t k) __attribute__((always_inline)) { kept->prefetch_bucket(k); });
  } else {
    const std::vector<vko_classes::MgPairRef> pairs = s.storage().pairs_in_reference_order(nullptr);
    whole = walk(
        pairs.size(),
        [&](std::size_t k) {
          const vko_classes::MgPairRef& q = pairs[k];
          return SeenPair{q.second, q.single ? q.id : Places::kSeveralKeys, q.bucket};
        },
        [&](std::size_t k) -> std::uint64_t { return pairs[k].first; },
        [&](std::size_t k) { vko_classes::prefetch_record(pairs[k].bucket); });
  }
  if (disagree) return error_to_py(ErrorKind::runtime, "multigraph rows and pairs disagree");
  if (stopped_by) return std::move(*stopped_by);
  return whole;
}

// The pairs of a MultiGraph in the store's bucket order, by their places
// there, with node positions for their ends.
class BucketPairs {
 public:
  explicit BucketPairs(const vko_classes::MultiGraph& s)
      : store_(s.storage()),
        slot_is_position_(store_.slots_are_positions()),
        pos_(slot_is_position_ ? std::vector<std::uint64_t>() : store_.slot_positions()),
        buckets_(store_.buckets().values_container()) {}
  std::size_t size() const noexcept { return buckets_.size(); }

  // emit(place, p, q, bucket) for the places in [first, last); false when
  // emit answers false.
  template <class Emit>
  bool walk(std::size_t first, std::size_t last, Emit&& emit) const {
    // Each map lies apart from its bucket: a single key's entries, read by
    // most emits, are asked for some buckets ahead; a bucket of several keys
    // has its key list asked for as far ahead, the keys' entries half as far.
    constexpr std::size_t kAhead = 24;
    const auto prefetch_entries = [](const AttrMap& attrs) __attribute__((always_inline)) {
      if (attrs.empty()) return;
      vko_classes::prefetch_record(attrs.begin());
    };
    for (std::size_t at = first; at < last; ++at) {
      if (at + kAhead < last) {
        const auto& far = buckets_[at + kAhead].second;
        if (far.is_inline())
          prefetch_entries(far.attrs_at(0));
        else
          far.prefetch_keys();
      }
      if (at + kAhead / 2 < last) {
        const auto& near = buckets_[at + kAhead / 2].second;
        if (!near.is_inline())
          for (std::size_t i = 0; i < std::min<std::size_t>(near.size(), 4); ++i) prefetch_entries(near.attrs_at(i));
      }
      const auto& [pair, bucket] = buckets_[at];
      const auto [lo, hi] = store_.pair_ends(pair);
      if (!emit(at, slot_is_position_ ? lo : pos_[lo], slot_is_position_ ? hi : pos_[hi], bucket)) return false;
    }
    return true;
  }

 private:
  const vko_classes::MgSlabStorage& store_;
  bool slot_is_position_;
  std::vector<std::uint64_t> pos_;
  const vko_classes::MgSlabStorage::BucketMap::values_container_type& buckets_;
};

// Each pair of a MultiGraph once in the store's bucket order, as emit(p, q,
// bucket) with node positions; false when emit answers false.
template <class Emit>
bool multigraph_bucket_pairs(const vko_classes::MultiGraph& s, Emit&& emit) {
  const BucketPairs pairs(s);
  return pairs.walk(0, pairs.size(), [&](std::size_t, std::uint64_t p, std::uint64_t q,
                                         const vko_classes::multigraph_storage::CompactBucket& bucket) {
    return emit(p, q, bucket);
  });
}

// Where each node's row starts in node order, and past the last: a row has
// an entry per distinct neighbour, a row entry of the store.
std::vector<std::uint64_t> multigraph_row_starts(const vko_classes::MultiGraph& s) {
  const auto& store = s.storage();
  std::vector<std::uint64_t> start;
  start.reserve(store.node_count() + 1);
  std::uint64_t at = 0;
  start.push_back(at);
  for (const auto& entry : store.node_slots().values_container()) {
    at += store.row(entry.second).size();
    start.push_back(at);
  }
  return start;
}

// Each keyed edge of a MultiGraph once in the store's bucket order (each
// pair's keys in key order), as emit(p, q, map, edge id) with node positions.
template <class Emit>
bool multigraph_bucket_edges(const vko_classes::MultiGraph& s, Emit&& emit) {
  return multigraph_bucket_pairs(s, [&](std::uint64_t p, std::uint64_t q, const vko_classes::multigraph_storage::CompactBucket& bucket) {
    for (std::size_t i = 0; i < bucket.size(); ++i)
      if (!emit(p, q, &bucket.attrs_at(i), bucket.id_at(i))) return false;
    return true;
  });
}

// Each pair of a MultiDiGraph once: sources in node order, then the
// source's successor row; as emit(source, target, source name, target name,
// position of the pair in the edge map) with node positions. The target's
// name is handed out only when `named` (an empty view otherwise); ahead(k)
// is told of the pairs of a source a few sources before they are emitted,
// when the pair table gives them.
template <class Emit, class Ahead>
py::Result<bool> multidigraph_pairs(const vko_classes::digraph::MultiDiGraph& s, bool named, Emit&& emit,
                                    Ahead&& ahead) {
  const std::size_t n = s.node_count();
  // The successor positions in row order, when the store can give them.
  const auto side = s.row_side(true);
  const bool by_side = !side.error && side.offsets.size() == n + 1;
  // Pairs by their ends' positions (hash lookups by name otherwise).
  std::optional<vko_classes::digraph::PairsBySource> by_table;
  if (by_side) by_table = vko_classes::digraph::PairsBySource::of(s);
  if (by_table) by_table->sort_by_target();
  constexpr std::size_t kSourcesAhead = 2;
  for (std::size_t pu = 0; pu < n; ++pu) {
    if (by_table && pu + kSourcesAhead < n) {
      const std::size_t next = pu + kSourcesAhead;
      for (const auto& item : by_table->source(next)) ahead(item.second);
    }
    const std::string& u = s.node_key(pu);
    const auto* row = s.row_at(pu, u, true);
    if (!row) continue;
    const bool aligned = by_side && side.offsets[pu + 1] - side.offsets[pu] == row->size();
    if (!named && aligned && by_table) {
      // The row's targets by position alone: its entries are not read.
      for (std::size_t at = side.offsets[pu]; at < side.offsets[pu + 1]; ++at) {
        const std::size_t pv = side.items[at];
        const auto found = by_table->find(pu, pv);
        if (!found) continue;
        VKO_TRY(bool go, emit(pu, pv, u, std::string_view(), *found));
        if (!go) return false;
      }
      continue;
    }
    std::size_t at = aligned ? side.offsets[pu] : 0;
    for (const auto& entry : *row) {
      const std::string_view v = entry.first;
      const auto pv = aligned ? std::optional<std::size_t>(side.items[at++]) : s.node_index(v);
      if (!pv) continue;
      std::size_t k = 0;
      if (by_table) {
        const auto found = by_table->find(pu, *pv);
        if (!found) continue;
        k = *found;
      } else {
        const auto& pairs = s.pair_structure();
        const auto pair = pairs.find(vko_classes::digraph::DirectedEdgeKeyRef{u, v});
        if (pair == pairs.end()) continue;
        k = static_cast<std::size_t>(pair - pairs.begin());
      }
      VKO_TRY(bool go, emit(pu, *pv, u, v, k));
      if (!go) return false;
    }
  }
  return true;
}

// Each keyed edge of a MultiDiGraph once: the pairs as multidigraph_pairs
// gives them, then each pair's keys; as emit(source, target, source name,
// target name, key, map, 0) with node positions.
template <class Emit>
py::Result<bool> multidigraph_edges(const vko_classes::digraph::MultiDiGraph& s, Emit&& emit) {
  const auto& pairs = s.edges().values_container();
  return multidigraph_pairs(s, true, [&](std::uint64_t pu, std::uint64_t pv, std::string_view u, std::string_view v,
                                   std::size_t k) -> py::Result<bool> {
    for (const auto& [key, attrs] : pairs[k].second) {
      VKO_TRY(bool go, emit(pu, pv, u, v, key, &attrs, 0));
      if (!go) return false;
    }
    return true;
  }, [](std::size_t) {});
}

// ---- byte buffers ----

py::Error intp_range_error() { return error_to_py(ErrorKind::runtime, "CSR index exceeds platform intp range"); }

// A bytearray of `entries` 8-byte entries, written in place and shrunk once.
class EntryBuffer {
 public:
  static py::Result<EntryBuffer> make(std::uint64_t entries) {
    if (entries > static_cast<std::uint64_t>(PY_SSIZE_T_MAX) / 8) return py::Error::no_memory();
    VKO_TRY(py::Owned b, py::take(PyByteArray_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(entries * 8))));
    return EntryBuffer(std::move(b));
  }
  unsigned char* data() const noexcept { return reinterpret_cast<unsigned char*>(PyByteArray_AsString(obj_.get())); }
  // The bytearray holding the first `entries` entries.
  py::PyResult finish(std::size_t entries) {
    const auto bytes = static_cast<Py_ssize_t>(entries * 8);
    if (PyByteArray_Size(obj_.get()) != bytes && PyByteArray_Resize(obj_.get(), bytes) < 0)
      return py::Error::raised();
    return std::move(obj_);
  }

 private:
  explicit EntryBuffer(py::Owned obj) : obj_(std::move(obj)) {}
  py::Owned obj_;
};

// The three buffers of a weighted CSR export.
struct WeightedCsrBuffers {
  EntryBuffer indptr;
  EntryBuffer indices;
  EntryBuffer data;

  static py::Result<WeightedCsrBuffers> make(std::uint64_t n, std::uint64_t entries) {
    VKO_TRY(EntryBuffer indptr, EntryBuffer::make(n + 1));
    VKO_TRY(EntryBuffer indices, EntryBuffer::make(entries));
    VKO_TRY(EntryBuffer data, EntryBuffer::make(entries));
    return WeightedCsrBuffers{std::move(indptr), std::move(indices), std::move(data)};
  }
  // (indptr, indices, data, data_is_int64).
  py::PyResult finish(const ra::IntpWriter& ptr, const ra::IntpWriter& idx, const ra::CsrDataBytes& values) {
    return finish(ptr.count(), idx.count(), values.is_int64());
  }
  py::PyResult finish(std::size_t offsets, std::size_t entries, bool int64) {
    VKO_TRY(py::Owned a, indptr.finish(offsets));
    VKO_TRY(py::Owned b, indices.finish(entries));
    VKO_TRY(py::Owned c, data.finish(entries));
    return py::take(PyTuple_Pack(4, a.get(), b.get(), c.get(), int64 ? Py_True : Py_False));
  }
};

// The byte sink of the pair merger.
struct ByteSink {
  ra::IntpWriter indptr;
  ra::IntpWriter indices;
  ra::CsrDataBytes data;
  bool offset(std::uint64_t v) noexcept { return ra::append_csr_intp_bytes(indptr, v); }
  bool entry(std::uint64_t col, double w) noexcept {
    if (!ra::append_csr_intp_bytes(indices, col)) return false;
    data.push(w);
    return true;
  }
};

// The list sink of the pair merger (no range guard).
struct ListSink {
  std::vector<std::uint64_t> indptr;
  std::vector<std::uint64_t> indices;
  std::vector<double> data;
  bool offset(std::uint64_t v) {
    indptr.push_back(v);
    return true;
  }
  bool entry(std::uint64_t col, double w) {
    indices.push_back(col);
    data.push_back(w);
    return true;
  }
};

// The bytes of a MultiGraph's bucketed rows; None when not `served`.
py::PyResult csr_of_rows(const ra::MirroredRows& rows, bool served, std::size_t n) {
  if (!served) return py::none();
  VKO_TRY(WeightedCsrBuffers out, WeightedCsrBuffers::make(n, rows.entry_bound()));
  if (const auto written = rows.write_into(out.indptr.data(), out.indices.data(), out.data.data()))
    return out.finish(n + 1, written->entries, written->int64);
  ra::IntpWriter ptr(out.indptr.data());
  ra::IntpWriter idx(out.indices.data());
  ra::CsrDataBytes data(out.data.data());
  if (!rows.write(ptr, idx, data)) return intp_range_error();
  return out.finish(ptr, idx, data);
}

// The rows of a MultiDiGraph from the store alone, along its pair layout:
// one entry per pair, its arcs' weights summed in key order; false at the
// first declining weight. The pairs of a row have distinct targets, so
// nothing merges.
template <class Sink>
py::Result<bool> layout_rows(const vko_classes::digraph::PairLayout& layout, const ArcStoreWeights& stored,
                             Sink& sink) {
  // Pairs come by their sources, their places in the pair map at random:
  // the cells of those some steps ahead are asked for first.
  constexpr std::size_t kAhead = 16;
  const std::size_t pairs = layout.pair_count();
  if (!sink.offset(0)) return intp_range_error();
  for (std::size_t u = 0; u < layout.node_count(); ++u) {
    const std::size_t end = layout.pair_start[u + 1];
    for (std::size_t j = layout.pair_start[u]; j < end; ++j) {
      if (j + kAhead < pairs) stored.prefetch(layout.position[j + kAhead]);
      const std::size_t p = layout.position[j];
      const std::size_t keys = layout.arc_start[j + 1] - layout.arc_start[j];
      std::optional<double> x = stored(p, 0);
      if (!x) return false;
      double sum = *x;
      for (std::size_t k = 1; k < keys; ++k) {
        x = stored(p, k);
        if (!x) return false;
        sum = sum + *x;
      }
      if (!sink.entry(layout.target[j], sum)) return intp_range_error();
    }
    if (!sink.offset(end)) return intp_range_error();
  }
  return true;
}

// Feeds a MultiDiGraph's edges with their weights to a pair merger; false
// when a weight declined. A merger that stops fails the range guard.
template <class Sink>
py::Result<bool> merge_multidigraph(const GraphRef& g, EdgeWeights& weights, Sink& sink) {
  const auto& s = *g.multidigraph_store();
  ra::PairMerger<Sink> merger(sink);
  auto feed = [&](std::uint64_t pu, std::uint64_t pv, std::optional<double> w) -> py::Result<bool> {
    if (!w) return false;
    if (!merger.feed(pu, pv, *w)) return intp_range_error();
    return true;
  };
  bool served = false;
  if (weights.store_only()) {
    if (const auto layout = s.pair_layout()) return layout_rows(*layout, ArcStoreWeights(s, weights), sink);
  }
  if (weights.store_only()) {
    // From the store alone each pair's weights are read first, in the edge
    // map's order (the order they lie in memory), and summed in key order as
    // the merger sums them; a pair holding a declining weight declines when
    // it is reached, a pair without keys gives no entry.
    enum : std::uint8_t { summed, no_keys, declines };
    // The arcs' maps as the store shows them (from its weight column while
    // that holds them).
    const auto& pairs = s.pair_structure().values_container();
    const vko_classes::digraph::ArcWeightColumn* column = s.weight_column();
    const auto weight_at = [&](std::size_t k, std::size_t i) {
      return column ? weights.stored(*column, k, i) : weights.stored(&pairs[k].second.values_container()[i].second);
    };
    std::vector<double> sums(pairs.size());
    std::vector<std::uint8_t> state(pairs.size(), summed);
    for (std::size_t k = 0; k < pairs.size(); ++k) {
      const std::size_t keys = pairs[k].second.size();
      if (keys == 0) {
        state[k] = no_keys;
        continue;
      }
      auto x = weight_at(k, 0);
      double sum = x.value_or(0.0);
      for (std::size_t i = 1; x && i < keys; ++i) {
        x = weight_at(k, i);
        if (x) sum = sum + *x;
      }
      if (!x) state[k] = declines;
      sums[k] = sum;
    }
    VKO_TRY(served, multidigraph_pairs(s, false, [&](std::uint64_t pu, std::uint64_t pv, std::string_view, std::string_view,
                                              std::size_t k) -> py::Result<bool> {
      if (state[k] == no_keys) return true;
      return feed(pu, pv, state[k] == summed ? std::optional<double>(sums[k]) : std::nullopt);
    }, [&](std::size_t k) {
      __builtin_prefetch(&state[k]);
      __builtin_prefetch(&sums[k]);
    }));
  } else {
    VKO_TRY(served, multidigraph_edges(s, [&](std::uint64_t pu, std::uint64_t pv, std::string_view u,
                                              std::string_view v, std::uint64_t key, const AttrMap* attrs,
                                              std::uint64_t) -> py::Result<bool> {
      VKO_TRY(auto w, weights(u, v, key, attrs));
      return feed(pu, pv, w);
    }));
  }
  if (!served) return false;
  if (!merger.finish(s.node_count())) return intp_range_error();
  return true;
}

// The weight name and default of the multigraph exports, at `at` and `at + 1`.
struct WeightArgs {
  std::string_view name;
  double dflt;
};

py::Result<WeightArgs> weight_args(py::Args& a, std::size_t at) {
  VKO_TRY(std::string_view name, a.get<py::Str>(at));
  VKO_TRY(double dflt, a.get<py::Float>(at + 1));
  return WeightArgs{name, dflt};
}

// ---- COO ----

// Node row index: the canonical key of each nodelist item to the position of
// its first occurrence.
using NodeRowIndex = std::unordered_map<std::string, std::uint32_t, SeededHash, MirrorEqual>;

// Positions of a COO export are 32-bit: a position past it is refused.
py::Status check_u32_position(std::uint64_t position) {
  if (position >= UINT32_MAX) return error_to_py(ErrorKind::overflow, "nodelist holds more than 4294967295 nodes");
  return py::success;
}

py::Result<NodeRowIndex> nodelist_index_u32(PyObject* nodelist) {
  VKO_TRY(py::Owned it, py::take(PyObject_GetIter(nodelist)));
  NodeRowIndex index;
  for (std::uint64_t i = 0;; ++i) {
    py::Owned item = py::Owned::steal(PyIter_Next(it.get()));
    if (!item) {
      if (PyErr_Occurred()) return py::Error::raised();
      return index;
    }
    VKO_CHECK(check_u32_position(i));
    VKO_TRY(std::string key, bridge::node_key_of(item.get()));
    index.try_emplace(std::move(key), static_cast<std::uint32_t>(i));
  }
}

// Whether the nodelist names the MultiGraph's nodes exactly in node order.
// Errors are raised but one fetching an item past the last node.
py::Result<bool> nodelist_is_node_order(PyObject* nodelist, const vko_classes::MultiGraph& s) {
  VKO_TRY(py::Owned it, py::take(PyObject_GetIter(nodelist)));
  const std::size_t n = s.node_count();
  VKO_CHECK(check_u32_position(n == 0 ? 0 : n - 1));
  for (std::size_t i = 0; i < n; ++i) {
    py::Owned item = py::Owned::steal(PyIter_Next(it.get()));
    if (!item) {
      if (PyErr_Occurred()) return py::Error::raised();
      return false;
    }
    VKO_TRY(std::string key, bridge::node_key_of(item.get()));
    if (key != s.node_name(i)) return false;
  }
  py::Owned extra = py::Owned::steal(PyIter_Next(it.get()));
  if (extra) return false;
  if (PyErr_Occurred()) {
    PyErr_Clear();
    return false;
  }
  return true;
}

// Where COO entries go: positions of the store (default order) or of a nodelist.
struct CooPositions {
  const NodeRowIndex* index = nullptr;  // null: the store's positions
  std::optional<std::uint64_t> at(std::uint64_t position, std::string_view name) const {
    if (!index) return position;
    const auto it = index->find(name);
    if (it == index->end()) return std::nullopt;
    return it->second;
  }
  bool none() const noexcept { return index && index->empty(); }
};

// How a COO export weighs each entry.
struct CooWeighting {
  EdgeWeights* checked = nullptr;  // null: the lenient store reading
  std::optional<std::string_view> name;
  double dflt = 1.0;
};

// The int of each node position with the references the lists take of it,
// counted while they are filled and added in one step (see NodeInts).
struct CountedInt {
  PyObject* obj;
  std::uint64_t uses;
};

// The ints of the positions 0 .. n-1, made in ascending order (near values
// near each other in memory). The lists filled from them take references
// that are counted here, not taken one by one: an entry's int is then not
// touched as it is placed (the ints lie at random along the entries, and
// every reference taken had been a cache miss on a large graph). The counts
// are added to the ints when `settle` runs or the owner goes, before the
// lists can let go of an entry, so every entry placed holds its reference
// whichever way the call ends. The lock is held throughout and no code
// runs between the placing and the settling that could see an int (ints are
// not tracked by the collector).
class NodeInts {
 public:
  NodeInts() = default;
  NodeInts(const NodeInts&) = delete;
  NodeInts& operator=(const NodeInts&) = delete;
  ~NodeInts() { settle(); }

  py::Status make(std::size_t n) {
    ints_.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      PyObject* made = PyLong_FromSize_t(i);
      if (!made) return py::Error::raised();
      ints_.push_back({made, 0});
    }
    return py::success;
  }
  std::size_t size() const noexcept { return ints_.size(); }
  const CountedInt* at(std::size_t i) const noexcept { return &ints_[i]; }
  // The int of position i, one more reference counted for the entry it goes to.
  [[gnu::always_inline]] PyObject* take(std::size_t i) noexcept {
    CountedInt& c = ints_[i];
    ++c.uses;
    return c.obj;
  }
  // Each int given the references counted, and the one it was made with
  // let go.
  void settle() noexcept {
    for (CountedInt& c : ints_) {
      Py_SET_REFCNT(c.obj, Py_REFCNT(c.obj) + static_cast<Py_ssize_t>(c.uses));
      Py_DECREF(c.obj);
    }
    ints_.clear();
  }

 private:
  std::vector<CountedInt> ints_;
};

// A list of `length` items to be replaced one by one (PyList_SetItem), each
// None until then. Repeating a list of one None writes each item once; a
// list made by PyList_New takes zeroed memory whose fresh pages each fault
// twice, first read by the PyList_SetItem that then writes them.
py::PyResult list_to_fill(Py_ssize_t length) {
  VKO_TRY(py::Owned one, py::take(PyList_New(1)));
  PyList_SetItem(one.get(), 0, Py_NewRef(Py_None));
  return py::take(PySequence_Repeat(one.get(), length));
}

// The COO lists of a MultiGraph by store positions, the weights read before
// by edge id: the lists made with room for every entry and filled as the
// edges come (a mirrored pair and a run of equal weights share one float),
// then cut to the entries made (a self-loop makes one).
py::PyResult multigraph_coo_in_store_order(const vko_classes::MultiGraph& s, const std::vector<double>& weights) {
  const std::uint64_t room = 2 * s.edge_count();
  if (room > static_cast<std::uint64_t>(PY_SSIZE_T_MAX)) return py::Error::no_memory();
  const auto length = static_cast<Py_ssize_t>(room);
  VKO_TRY(py::Owned rows, list_to_fill(length));
  VKO_TRY(py::Owned cols, list_to_fill(length));
  VKO_TRY(py::Owned data, list_to_fill(length));
  // Made after the lists: its counts reach the ints before the lists go.
  NodeInts ints;
  VKO_CHECK(ints.make(s.node_count()));
  PyObject* const r = rows.get();
  PyObject* const c = cols.get();
  PyObject* const d = data.get();
  Py_ssize_t k = 0;
  // The float of the last entry, held by `data` (which takes each new one
  // over as it is made).
  PyObject* last = nullptr;
  std::uint64_t last_bits = 0;
  const auto put = [&](std::uint64_t a, std::uint64_t b, PyObject* w) __attribute__((always_inline)) {
    PyList_SetItem(r, k, ints.take(a));
    PyList_SetItem(c, k, ints.take(b));
    PyList_SetItem(d, k, w);
    ++k;
  };
  // Plain answers per edge (an error is rare): none, or the one to raise.
  std::optional<py::Error> failed;
  const auto emit = [&](std::uint64_t lo, std::uint64_t hi, std::uint64_t id) __attribute__((always_inline)) -> bool {
    if (id >= weights.size() || k + (lo != hi ? 2 : 1) > length) {
      failed.emplace(error_to_py(ErrorKind::runtime, "multigraph rows and pairs disagree"));
      return false;
    }
    const double w = weights[id];
    std::uint64_t bits;
    std::memcpy(&bits, &w, sizeof bits);
    if (!last || bits != last_bits) {
      PyObject* made = PyFloat_FromDouble(w);
      if (!made) {
        failed.emplace(py::Error::raised());
        return false;
      }
      put(lo, hi, made);
      last = made;
      last_bits = bits;
    } else {
      put(lo, hi, Py_NewRef(last));
    }
    if (lo != hi) put(hi, lo, Py_NewRef(last));
    return true;
  };
  // The edges in reference order. What a pair reads lies at random (its
  // other end's int and count, its weights): asked for some pairs ahead.
  const std::size_t n = ints.size();
  VKO_TRY(bool walked, multigraph_edges<EdgeReads::ids>(s, false, emit, [&](std::uint64_t id) __attribute__((always_inline)) {
    if (id < weights.size()) __builtin_prefetch(&weights[id]);
  }, [&](std::uint64_t end) __attribute__((always_inline)) {
    if (end < n) __builtin_prefetch(ints.at(end), 1);
  }));
  (void)walked;  // the walk stops only where `failed` is set
  if (failed) return std::move(*failed);
  ints.settle();
  for (PyObject* list : {r, c, d})
    if (k < length && PyList_SetSlice(list, k, length, nullptr) < 0) return py::Error::raised();
  return py::take(PyTuple_Pack(3, r, c, d));
}

// The COO lists of a multigraph; None when a weight declines.
py::PyResult coo_lists(const GraphRef& g, const CooPositions& where, const CooWeighting& how) {
  const bool undirected = g.kind() == GraphClassKind::MultiGraph;
  // From the store alone a MultiGraph's weights are read first in bucket
  // order (the order they lie in memory), by edge id; an edge's decline
  // counts only when the edge is emitted (`declined` marks the ids whose
  // weight declines, made when the first one does).
  std::vector<double> stored;
  std::vector<bool> declined;
  const bool by_id = undirected && (!how.checked || how.checked->store_only());
  if (by_id) {
    const auto& s = *g.multigraph_store();
    // Written through at once: on huge pages where the system gives them.
    stored.reserve(s.edge_id_bound());
    vko_runtime::advise_huge_pages(stored.data(), s.edge_id_bound() * sizeof(double));
    stored.resize(s.edge_id_bound());
    if (!how.checked) {
      multigraph_bucket_edges(s, [&](std::uint64_t, std::uint64_t, const AttrMap* attrs, std::uint64_t id) {
        stored[id] = ra::lenient_store_weight(attrs, how.name, how.dflt);
        return true;
      });
    } else {
      const EdgeWeights& checked = *how.checked;
      multigraph_bucket_edges(s, [&](std::uint64_t, std::uint64_t, const AttrMap* attrs, std::uint64_t id)
                                     __attribute__((always_inline)) {
        const std::optional<double> x = checked.stored(attrs);
        if (x) [[likely]] {
          stored[id] = *x;
          return true;
        }
        if (declined.empty()) declined.resize(stored.size());
        declined[id] = true;
        stored[id] = 0.0;
        return true;
      });
    }
  }
  if (by_id && !where.index) {
    // Every edge is emitted: one whose weight declines declines the call.
    if (!declined.empty()) return py::none();
    return multigraph_coo_in_store_order(*g.multigraph_store(), stored);
  }
  vko_algorithms::CooArrays out;
  const std::uint64_t room = undirected ? 2 * g.edge_count() : g.edge_count();
  out.rows.reserve(room);
  out.cols.reserve(room);
  out.data.reserve(room);
  auto emit = [&](std::uint64_t pu, std::uint64_t pv, std::string_view u, std::string_view v, std::uint64_t key,
                  const AttrMap* attrs, std::uint64_t id) -> py::Result<bool> {
    if (where.none()) return true;
    const auto iu = where.at(pu, u);
    if (!iu) return true;
    const auto iv = where.at(pv, v);
    if (!iv) return true;
    double w;
    if (by_id) {
      if (!declined.empty() && declined[id]) return false;
      w = stored[id];
    } else if (how.checked) {
      VKO_TRY(auto x, (*how.checked)(u, v, key, attrs));
      if (!x) return false;
      w = *x;
    } else {
      w = ra::lenient_store_weight(attrs, how.name, how.dflt);
    }
    out.rows.push_back(*iu);
    out.cols.push_back(*iv);
    out.data.push_back(w);
    if (undirected && *iu != *iv) {
      out.rows.push_back(*iv);
      out.cols.push_back(*iu);
      out.data.push_back(w);
    }
    return true;
  };
  bool served = false;
  if (undirected) {
    const bool named = where.index || (how.checked && !how.checked->store_only());
    // The stored weights of a pair, read by their edge ids.
    auto ahead_id = [&](std::uint64_t id) __attribute__((always_inline)) {
      if (by_id && id < stored.size()) __builtin_prefetch(&stored[id]);
    };
    VKO_TRY(served, multigraph_edges<EdgeReads::keyed>(*g.multigraph_store(), named, emit, ahead_id,
                                                       [](std::uint64_t) {}));
  } else {
    VKO_TRY(served, multidigraph_edges(*g.multidigraph_store(), emit));
  }
  if (!served) return py::none();
  return bridge::coo_tuple(out, true, false);
}

// The two nodelist members with a finiteness test.
py::PyResult checked_nodelist_coo(py::Args& a, WeightRule rule) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto nodelist, a.get<py::Object>(1));
  VKO_TRY(WeightArgs w, weight_args(a, 2));
  VKO_TRY(NodeRowIndex index, nodelist_index_u32(nodelist.get()));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (!g.is_multigraph()) return py::none();
  VKO_TRY(EdgeWeights weights, EdgeWeights::make(g, rule, w.name, w.dflt));
  return coo_lists(g, {.index = &index}, {.checked = &weights});
}

}  // namespace

py::PyResult adjacency_csr_bytes_default_order_unweighted(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto absent, a.opt<py::Str>(1));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (g.is_multigraph()) return py::none();
  if (absent) {
    VKO_TRY(bool shown, bridge::edge_shows_attr(g, *absent));
    if (shown) return py::none();
  }
  const auto* graph = g.graph_store();
  const auto* digraph = g.digraph_store();
  const std::uint64_t n = graph ? graph->node_count() : digraph->node_count();
  const std::uint64_t m = graph ? ra::csr_entry_count(*graph) : ra::csr_entry_count(*digraph);
  VKO_TRY(EntryBuffer indptr, EntryBuffer::make(n + 1));
  VKO_TRY(EntryBuffer indices, EntryBuffer::make(m));
  ra::IntpWriter ptr(indptr.data());
  ra::IntpWriter idx(indices.data());
  const bool written = graph ? ra::write_sorted_rows(*graph, ptr, idx) : ra::write_sorted_rows(*digraph, ptr, idx);
  if (!written) return intp_range_error();
  VKO_TRY(py::Owned p, indptr.finish(ptr.count()));
  VKO_TRY(py::Owned i, indices.finish(idx.count()));
  return py::take(PyTuple_Pack(2, p.get(), i.get()));
}

py::PyResult adjacency_csr_bytes_multigraph_default_order_live_finite_checked(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(WeightArgs w, weight_args(a, 1));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (g.kind() != GraphClassKind::MultiGraph) return py::none();
  VKO_TRY(EdgeWeights weights, EdgeWeights::make(g, WeightRule::live_if_dirty, w.name, w.dflt));
  const auto& s = *g.multigraph_store();
  // Equal columns of a row come from one pair, whose keys stay in key
  // order either way: from the store alone the pairs may come in any order,
  // each added once with its weights summed in key order (as the rows would
  // sum them); a row then has an entry per row entry of the store.
  if (weights.store_only()) {
    // The sum goes out by reference, the decline as the answer: an optional
    // handed back through the pair walk went through memory at every pair.
    const auto pair_sum = [&](const vko_classes::multigraph_storage::CompactBucket& bucket,
                              double& sum) __attribute__((always_inline)) {
      std::optional<double> x = weights.stored(&bucket.attrs_at(0));
      if (!x) return false;
      sum = *x;
      for (std::size_t i = 1; i < bucket.size(); ++i) {
        x = weights.stored(&bucket.attrs_at(i));
        if (!x) return false;
        sum = sum + *x;
      }
      return true;
    };
    const std::size_t n = s.node_count();
    if (n < (std::uint64_t{1} << 32)) {
      // The entries go straight to their rows' blocks in the output.
      std::vector<std::uint64_t> start = multigraph_row_starts(s);
      VKO_TRY(WeightedCsrBuffers out, WeightedCsrBuffers::make(n, start[n]));
      ra::RowBlocks blocks(std::move(start), out.indices.data(), out.data.data());
      // Each pair's sum and ends go to its place (ranges of pairs summed on
      // several threads), then to the rows' blocks: a declined weight
      // declines the call wherever it lies; a pair beyond the rows leaves
      // the rows to be counted from the pairs.
      const BucketPairs pairs(s);
      std::vector<std::uint64_t> ends(pairs.size());
      std::vector<double> sums(pairs.size());
      std::atomic<bool> declined{false};
      std::atomic<bool> outside{false};
      vko_algorithms::for_pool_ranges(pairs.size(), pairs.size() >= kSumPairsApartFrom, [&](std::size_t lo,
                                                                                          std::size_t hi) {
        pairs.walk(lo, hi, [&](std::size_t at, std::uint64_t p, std::uint64_t q,
                               const vko_classes::multigraph_storage::CompactBucket& bucket) {
          if (!pair_sum(bucket, sums[at])) {
            declined.store(true, std::memory_order_relaxed);
            return false;
          }
          if (p < n && q < n)
            ends[at] = p << 32 | q;
          else
            outside.store(true, std::memory_order_relaxed);
          return !declined.load(std::memory_order_relaxed);
        });
      }, 4096);
      if (declined.load()) return py::none();
      if (!outside.load()) {
        blocks.put_pairs(ends.data(), sums.data(), ends.size());
        if (const auto written = blocks.finish(out.indptr.data()))
          return out.finish(n + 1, written->entries, written->int64);
      }
    }
    // Rows that disagree with the pairs: rows counted from the pairs.
    ra::MirroredRows rows(n);
    rows.reserve(s.storage().buckets().size());
    const bool served = multigraph_bucket_pairs(s, [&](std::uint64_t p, std::uint64_t q,
                                                       const vko_classes::multigraph_storage::CompactBucket& bucket) {
      double sum;
      if (!pair_sum(bucket, sum)) return false;
      rows.add(p, q, sum);
      return true;
    });
    return csr_of_rows(rows, served, n);
  }
  ra::MirroredRows rows(s.node_count());
  rows.reserve(s.edge_count());
  VKO_TRY(bool served, multigraph_edges<EdgeReads::keyed>(s, true, [&](std::uint64_t lo, std::uint64_t hi, std::string_view u,
                                               std::string_view v, std::uint64_t key, const AttrMap* attrs,
                                               std::uint64_t) -> py::Result<bool> {
    VKO_TRY(auto x, weights(u, v, key, attrs));
    if (!x) return false;
    rows.add(lo, hi, *x);
    return true;
  }, [](std::uint64_t) {}, [](std::uint64_t) {}));
  return csr_of_rows(rows, served, s.node_count());
}

py::PyResult adjacency_csr_bytes_multidigraph_default_order_live_finite_checked(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(WeightArgs w, weight_args(a, 1));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (g.kind() != GraphClassKind::MultiDiGraph) return py::none();
  VKO_TRY(EdgeWeights weights, EdgeWeights::make(g, WeightRule::live_if_dirty, w.name, w.dflt));
  const auto& s = *g.multidigraph_store();
  VKO_TRY(WeightedCsrBuffers out, WeightedCsrBuffers::make(s.node_count(), s.edge_count()));
  ByteSink sink{ra::IntpWriter(out.indptr.data()), ra::IntpWriter(out.indices.data()),
                ra::CsrDataBytes(out.data.data())};
  VKO_TRY(bool served, merge_multidigraph(g, weights, sink));
  if (!served) return py::none();
  return out.finish(sink.indptr, sink.indices, sink.data);
}

py::PyResult adjacency_csr_multidigraph_default_order_live_finite_checked(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(WeightArgs w, weight_args(a, 1));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (g.kind() != GraphClassKind::MultiDiGraph) return py::none();
  VKO_TRY(EdgeWeights weights, EdgeWeights::make(g, WeightRule::live_if_dirty, w.name, w.dflt));
  ListSink sink;
  sink.indptr.reserve(g.node_count() + 1);
  sink.indices.reserve(g.edge_count());
  sink.data.reserve(g.edge_count());
  VKO_TRY(bool served, merge_multidigraph(g, weights, sink));
  if (!served) return py::none();
  std::vector<py::Owned> ints;
  VKO_TRY(py::Owned indptr, bridge::int_list(sink.indptr, ints));
  VKO_TRY(py::Owned indices, bridge::int_list(sink.indices, ints));
  VKO_TRY(py::Owned data, bridge::float_list(sink.data));
  return py::take(PyTuple_Pack(3, indptr.get(), indices.get(), data.get()));
}

py::PyResult adjacency_arrays_multigraph(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(auto nodelist, a.get<py::Object>(1));
  std::optional<std::string_view> name;
  if (a[2].get() != Py_None) {
    VKO_TRY(name, a.get<py::Str>(2));
  }
  VKO_TRY(double dflt, a.get<py::Float>(3));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (!g.is_multigraph()) return py::none();
  const CooWeighting lenient{.name = name, .dflt = dflt};
  if (const auto* s = g.multigraph_store()) {
    VKO_TRY(bool identity, nodelist_is_node_order(nodelist.get(), *s));
    if (identity) return coo_lists(g, {}, lenient);
  }
  VKO_TRY(NodeRowIndex index, nodelist_index_u32(nodelist.get()));
  return coo_lists(g, {.index = &index}, lenient);
}

py::PyResult adjacency_arrays_multigraph_finite_checked(py::Args& a) {
  return checked_nodelist_coo(a, WeightRule::store);
}

py::PyResult adjacency_arrays_multigraph_live_finite_checked(py::Args& a) {
  return checked_nodelist_coo(a, WeightRule::live);
}

py::PyResult adjacency_arrays_multigraph_default_order_live_finite_checked(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(WeightArgs w, weight_args(a, 1));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (!g.is_multigraph()) return py::none();
  VKO_TRY(EdgeWeights weights, EdgeWeights::make(g, WeightRule::live_if_dirty, w.name, w.dflt));
  return coo_lists(g, {}, {.checked = &weights});
}

}  // namespace _vko::readwrite
