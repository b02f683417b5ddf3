// Row normalisation of edge weights (stochastic_graph): every weight divided
// by the total weight leaving its source. In place on a DiGraph or a
// MultiDiGraph, the normalised values written into the live edge dicts; or
// as a new MultiDiGraph whose store holds them, no dict made per edge.
// False / None where a call is not served (a weight that is not a number, a
// busy graph); the Python layer then normalises by itself. The lock is held
// throughout.
#include <algorithm>
#include <iterator>
#include <memory>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "classes/beside_thread.hpp"
#include "classes/digraph/arc_weight_column.hpp"
#include "classes/digraph/column_rewrite.hpp"
#include "classes/digraph/float_writes.hpp"
#include "classes/digraph/pair_layout.hpp"
#include "python/algorithms/operators/operators.hpp"
#include "python/bridge/graph_ref.hpp"
#include "python/digraph/py_digraph.hpp"
#include "python/classes/collector_hold.hpp"
#include "python/lib/conversions.hpp"
#include "python/multidigraph/py_multidigraph.hpp"
#include "runtime/table_allocator.hpp"

namespace _vko::algorithms::operators {

namespace {

using digraph::PyDiGraph;
using digraph::PyMultiDiGraph;
using vko_runtime::AttrMap;

// A scratch array of the call (megabytes at a time: fresh pages are slow to
// fault in one by one).
template <class T>
using Scratch = std::vector<T, vko_runtime::TableAllocator<T>>;

// A Python value as a weight: a bool as 1.0 or 0.0, an int or a float (or a
// subclass) through the float conversion; none for anything else, and for an
// int too large for a float.
std::optional<double> py_stochastic_numeric(PyObject* v) {
  if (Py_IS_TYPE(v, &PyBool_Type)) return v == Py_True ? 1.0 : 0.0;
  if (!PyLong_Check(v) && !PyFloat_Check(v)) return std::nullopt;
  const double d = PyFloat_AsDouble(v);
  if (d == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    return std::nullopt;
  }
  return d;
}

// A stored value as a weight: none for a String or a Map.
inline __attribute__((always_inline)) std::optional<double> stored_numeric(const vko_runtime::RoveVazir& v) {
  if (const double* f = v.if_float()) return *f;
  if (const bool* b = v.if_bool()) return *b ? 1.0 : 0.0;
  if (const std::int64_t* i = v.if_int()) return static_cast<double>(*i);
  return std::nullopt;
}

// The weight of an edge without a live dict, from its stored map: 1.0 when
// absent; none for a String or a Map.
std::optional<double> stored_weight(const AttrMap* attrs, std::string_view weight) {
  if (!attrs) return 1.0;
  const auto it = attrs->find(weight);
  if (it == attrs->end()) return 1.0;
  return stored_numeric(it->second);
}

// The weight an edge's live dict holds: 1.0 when absent; none when not a
// number; the lookup's own error raised.
py::Result<std::optional<double>> live_weight(PyObject* dict, PyObject* weight) {
  PyObject* v = PyDict_GetItemWithError(dict, weight);
  if (!v) {
    if (PyErr_Occurred()) return py::Error::raised();
    return std::optional<double>(1.0);
  }
  return py_stochastic_numeric(v);
}

// Whether a live dict holds only str keys and str, int, float or bool values
// (exactly those types).
bool plain_dict(PyObject* dict) {
  Py_ssize_t pos = 0;
  PyObject* k = nullptr;
  PyObject* v = nullptr;
  while (PyDict_Next(dict, &pos, &k, &v)) {
    if (!PyUnicode_CheckExact(k)) return false;
    if (!PyUnicode_CheckExact(v) && !PyLong_CheckExact(v) && !PyFloat_CheckExact(v) && !PyBool_Check(v)) {
      return false;
    }
  }
  return true;
}

// The out-weight sums of edges listed source by source (each source's edges
// together, as the stores list them): one plain IEEE sum per run of one
// source, in edge order, and each edge's normalised value.
class RowSums {
 public:
  void add(std::string_view source, double w) {
    if (sums_.empty() || source != last_) {
      sums_.push_back(0.0);
      last_ = source;
    }
    sums_.back() += w;
    weights_.push_back(w);
    run_.push_back(static_cast<std::uint32_t>(sums_.size() - 1));
  }
  std::size_t size() const { return weights_.size(); }
  // w / sum, 0.0 for a zero sum (a NaN sum divides).
  double normalised(std::size_t i) const {
    const double s = sums_[run_[i]];
    return s == 0.0 ? 0.0 : weights_[i] / s;
  }
  void reserve(std::size_t n) {
    weights_.reserve(n);
    run_.reserve(n);
  }

 private:
  std::string_view last_;
  std::vector<double> sums_;
  std::vector<double> weights_;
  std::vector<std::uint32_t> run_;
};

py::PyResult py_bool(bool b) { return py::Owned::borrow(b ? Py_True : Py_False); }
py::PyResult none() { return py::Owned::borrow(Py_None); }

// Whether a stored map given `weight` reads back, as a dict, as the dict
// made from the map before with `weight` then set: the name already there,
// or every name sorting before it (a dict made later lists the names in the
// map's order; a new dict item goes last).
bool stored_in_place(const AttrMap* attrs, std::string_view weight) {
  if (!attrs) return false;
  if (attrs->empty()) return true;
  return std::string_view(std::prev(attrs->end())->first) < weight || attrs->find(weight) != attrs->end();
}

// stored_weight and stored_in_place of one stored map with one lookup.
struct StoredRead {
  std::optional<double> weight;
  bool in_place = false;
};
inline __attribute__((always_inline)) StoredRead read_stored(const AttrMap& attrs, std::string_view weight) {
  if (attrs.size() == 1) {  // the common weighted edge: no search
    const auto& [name, value] = *attrs.begin();
    if (vko_classes::digraph::detail::same_name(name, weight)) return {stored_numeric(value), true};
    return {1.0, std::string_view(name) < weight};
  }
  const auto it = attrs.find(weight);
  if (it != attrs.end()) return {stored_numeric(it->second), true};
  return {1.0, attrs.empty() || std::string_view(std::prev(attrs.end())->first) < weight};
}

// read_stored of the map the weight column keeps for arc (p, k).
StoredRead read_column(const vko_classes::digraph::ArcWeightColumn& column, std::size_t p, std::size_t k,
                       std::string_view weight) {
  vko_runtime::RoveVazir scratch;
  if (const vko_runtime::RoveVazir* v = column.find(p, k, weight, scratch)) return {stored_numeric(*v), true};
  return {1.0, column.empty_at(p, k) || std::string_view(column.name()) < weight};
}

// The arcs a walk serves: where each stands in the store and its
// normalised value. The slots are `own`, or arrays another owner holds
// (borrow). No view into `own` is kept, so a move leaves slots() sound;
// copies are not made.
template <class Slot>
class SlotValues {
 public:
  std::vector<Slot> own;
  Scratch<double> values;

  SlotValues() = default;
  SlotValues(const SlotValues&) = delete;
  SlotValues& operator=(const SlotValues&) = delete;
  SlotValues(SlotValues&&) noexcept = default;
  SlotValues& operator=(SlotValues&&) noexcept = default;

  // Serves `slots` instead of `own`, held alive by `owner`.
  void borrow(std::span<const Slot> slots, std::shared_ptr<const void> owner) {
    borrowed_ = slots;
    owner_ = std::move(owner);
  }
  std::span<const Slot> slots() const { return owner_ ? borrowed_ : std::span<const Slot>(own); }

 private:
  std::shared_ptr<const void> owner_;
  std::span<const Slot> borrowed_;
};

// A DiGraph without live edge dicts, walked in the edge map's storage order:
// the normalised value of every arc by storage position. Served when each
// source's arcs stand in storage order as in its successor row (a store
// filled by insertions keeps them so), which makes the per-source sums taken
// in storage order the sums in edge order, and when every stored map takes
// the value in place (stored_in_place). `declined`: a weight is not a
// number. None when not served: the edge-order walk decides.
std::optional<Scratch<double>> storage_order_values(const vko_classes::digraph::DiGraph& s,
                                                        std::string_view weight, bool& declined) {
  const auto& arcs = s.edge_map().values_container();
  const vko_classes::digraph::IndexRows& succ = s.succ_rows();
  if (succ.entry_count() != arcs.size()) return std::nullopt;
  // Per source: the entry of its successor row its next arc must match, the
  // row's end and the sum so far, on one line.
  struct alignas(32) Source {
    const std::uint32_t* next;
    const std::uint32_t* end;
    double sum;
  };
  Scratch<Source> sources(succ.size());
  for (std::size_t u = 0; u < succ.size(); ++u) {
    const auto row = succ[u];
    sources[u] = {row.data(), row.data() + row.size(), 0.0};
  }
  Scratch<double> values(arcs.size());
  // The sources come at random: the records of the arcs' sources some steps
  // ahead are asked for first, their row entries half as far ahead (so that
  // the misses overlap). The maps lie in storage order.
  constexpr std::size_t kAhead = 16;
  for (std::size_t p = 0; p < arcs.size(); ++p) {
    if (p + kAhead < arcs.size()) __builtin_prefetch(&sources[arcs[p + kAhead].first.first]);
    if (p + kAhead / 2 < arcs.size()) __builtin_prefetch(sources[arcs[p + kAhead / 2].first.first].next);
    const auto [u, v] = arcs[p].first;
    Source& source = sources[u];
    if (source.next == source.end || *source.next != v) return std::nullopt;
    ++source.next;
    const StoredRead read = read_stored(arcs[p].second.get(), weight);
    if (!read.weight) {
      declined = true;
      return std::nullopt;
    }
    if (!read.in_place) return std::nullopt;
    source.sum += *read.weight;
    values[p] = *read.weight;
  }
  // w / sum, 0.0 for a zero sum (a NaN sum divides), as RowSums; the sums
  // alone, closer together.
  Scratch<double> sums(sources.size());
  for (std::size_t u = 0; u < sources.size(); ++u) sums[u] = sources[u].sum;
  for (std::size_t p = 0; p < arcs.size(); ++p) {
    if (p + kAhead < arcs.size()) __builtin_prefetch(&sums[arcs[p + kAhead].first.first]);
    const double sum = sums[arcs[p].first.first];
    values[p] = sum == 0.0 ? 0.0 : values[p] / sum;
  }
  return values;
}

// Whether the weight column may give every arc's normalised value in pair
// order: it holds the values under `weight` in its compact form (the pair
// sources are then asked for, column_road_sources).
bool column_road_open(const vko_classes::digraph::MultiDiGraph& s, std::string_view weight) {
  const vko_classes::digraph::ArcWeightColumn* column = s.weight_column();
  return column && column->any() && column->name() == weight && column->numbers_by_index();
}

// The source of every pair by pair position, when the weight column may
// give every arc's normalised value in pair order: column_road_open, and
// each successor row lists its pairs in the pair map's order (so the sums,
// taken in pair order, are taken in edge order). Null otherwise.
std::shared_ptr<const std::vector<std::uint32_t>> column_road_sources(const vko_classes::digraph::MultiDiGraph& s,
                                                                      std::string_view weight) {
  if (!column_road_open(s, weight)) return nullptr;
  bool rows_in_position_order = false;
  std::shared_ptr<const std::vector<std::uint32_t>> sources = s.kept_pair_sources(&rows_in_position_order);
  if (!sources || !rows_in_position_order || sources->size() != s.pair_structure().values_container().size())
    return nullptr;
  return sources;
}

// Every arc's normalised value written into the weight column of `s` (the
// store `sources` was read off, or a copy sharing its pair map) in one read
// and one write pass over the column: w / sum, 0.0 for a zero sum (a NaN
// sum divides), as RowSums; `sums` (zeros) holds one per node; `fresh`, when
// given, the column the values go into while it is shared (see
// MultiDiGraph::rewrite_weight_column). Whether a value changed; none when
// the column does not serve, nothing changed.
std::optional<bool> normalise_weight_column(vko_classes::digraph::MultiDiGraph& s, std::string_view weight,
                                            const std::vector<std::uint32_t>& sources, std::span<double> sums,
                                            std::shared_ptr<vko_classes::digraph::ArcWeightColumn> fresh = nullptr) {
  // Locals only: the column's writes (bytes) would make members and
  // referenced vectors be read again at every arc.
  const std::size_t n = sums.size();
  const std::size_t pairs = sources.size();
  const std::uint32_t* const source = sources.data();
  double* const sum = sums.data();
  // The sources come at random: the sums of those some pairs ahead are
  // asked for first.
  constexpr std::size_t kAhead = 16;
  const auto ask = [source, sum, n, pairs](std::size_t p) __attribute__((always_inline)) {
    if (p + kAhead < pairs && source[p + kAhead] < n) __builtin_prefetch(sum + source[p + kAhead]);
  };
  return s.rewrite_weight_column(
      weight,
      [ask, source, sum, n, pairs](std::size_t p, std::size_t, std::optional<double> w) __attribute__((always_inline)) {
        ask(p);
        if (p >= pairs || source[p] >= n) return false;  // a source that is no node
        sum[source[p]] += w.value_or(1.0);
        return true;
      },
      [ask, source, sum](std::size_t p, std::size_t, std::optional<double> w) __attribute__((always_inline)) {
        ask(p);
        const double total = sum[source[p]];
        return total == 0.0 ? 0.0 : w.value_or(1.0) / total;
      },
      std::move(fresh));
}

// The keyed arcs of a MultiDiGraph along its pair layout (edge order): each
// arc's slot and normalised value, the sums taken source by source in edge
// order. Stored values are read from the weight column by index while it
// holds them (the name compared once), else from the arcs' maps. With
// `in_place`, none when a stored map would not take the value in place
// (stored_in_place); none also when the store gives no layout. `declined`:
// a weight is not a number.
std::optional<SlotValues<vko_classes::digraph::EdgeSlot>> multi_storage_order_values(
    const vko_classes::digraph::MultiDiGraph& s, std::string_view weight, bool in_place, bool& declined) {
  const vko_classes::digraph::ArcWeightColumn* column = s.weight_column();
  // Values under another name leave every arc without `weight`.
  const bool other_name = column && column->any() && column->name() != weight;
  const bool by_number = column && !other_name && column->numbers_by_index();
  const auto& pairs = s.pair_structure().values_container();
  const auto read = [&](std::size_t p, std::size_t k) __attribute__((always_inline)) -> StoredRead {
    if (by_number) {
      const std::optional<double> x = column->number_at(p, k);
      return {x.value_or(1.0), true};
    }
    if (other_name) return {1.0, column->name() < weight || column->empty_at(p, k)};
    if (column) return read_column(*column, p, k, weight);
    return read_stored(pairs[p].second.values_container()[k].second, weight);
  };
  const auto fail = [&](const StoredRead& r) {
    if (!r.weight) declined = true;
    return !r.weight || (in_place && !r.in_place);
  };
  // While each successor row lists its pairs in the pair map's order (as
  // appending keeps them), the pair map's order gives every source's arcs
  // in edge order: the arcs are read and written in one flat pass each, no
  // layout built.
  bool rows_in_position_order = false;
  const std::shared_ptr<const std::vector<std::uint32_t>> sources = s.kept_pair_sources(&rows_in_position_order);
  if (sources && rows_in_position_order) {
    const std::size_t n = s.node_count();
    Scratch<double> sums(n, 0.0);
    SlotValues<vko_classes::digraph::EdgeSlot> out;
    const auto slots = std::make_shared<Scratch<vko_classes::digraph::EdgeSlot>>();
    slots->reserve(static_cast<std::size_t>(s.edge_count()));
    out.values.reserve(static_cast<std::size_t>(s.edge_count()));
    // The sources come at random: the sums of those some pairs ahead are
    // asked for first.
    constexpr std::size_t kAhead = 16;
    for (std::size_t p = 0; p < pairs.size(); ++p) {
      if (p + kAhead < pairs.size()) {
        // The pair entries are large: the key list's bounds of one some
        // pairs ahead are asked for too.
        __builtin_prefetch(&pairs[p + kAhead].second.values_container());
        if ((*sources)[p + kAhead] < n) __builtin_prefetch(&sums[(*sources)[p + kAhead]]);
      }
      const std::uint32_t u = (*sources)[p];
      if (u >= n) return std::nullopt;
      const std::size_t keys = pairs[p].second.size();
      for (std::size_t k = 0; k < keys; ++k) {
        const StoredRead r = read(p, k);
        if (fail(r)) return std::nullopt;
        sums[u] += *r.weight;
        slots->push_back({static_cast<std::uint32_t>(p), static_cast<std::uint32_t>(k)});
        out.values.push_back(*r.weight);
      }
    }
    // w / sum, 0.0 for a zero sum (a NaN sum divides), as RowSums.
    const Scratch<vko_classes::digraph::EdgeSlot>& arcs = *slots;
    for (std::size_t i = 0; i < arcs.size(); ++i) {
      if (i + kAhead < arcs.size()) __builtin_prefetch(&sums[(*sources)[arcs[i + kAhead].pair]]);
      const double sum = sums[(*sources)[arcs[i].pair]];
      out.values[i] = sum == 0.0 ? 0.0 : out.values[i] / sum;
    }
    out.borrow(arcs, slots);
    return out;
  }
  std::shared_ptr<const vko_classes::digraph::PairLayout> layout = s.pair_layout();
  if (!layout) return std::nullopt;
  const vko_classes::digraph::PairLayout& arcs = *layout;
  // Pairs come by their sources, their places in the store at random: what
  // reading those some steps ahead touches is asked for first.
  constexpr std::size_t kAhead = 16;
  const auto ask = [&](std::size_t p) __attribute__((always_inline)) {
    if (column)
      column->prefetch_first(p);
    else
      __builtin_prefetch(&pairs[p].second);
  };
  SlotValues<vko_classes::digraph::EdgeSlot> out;
  out.values.resize(arcs.arc_count());
  const std::size_t pair_count = arcs.pair_count();
  for (std::size_t u = 0; u < arcs.node_count(); ++u) {
    const std::size_t first = arcs.pair_start[u];
    const std::size_t end = arcs.pair_start[u + 1];
    double sum = 0.0;
    for (std::size_t j = first; j < end; ++j) {
      if (j + kAhead < pair_count) ask(arcs.position[j + kAhead]);
      const std::size_t p = arcs.position[j];
      for (std::size_t i = arcs.arc_start[j]; i < arcs.arc_start[j + 1]; ++i) {
        const StoredRead r = read(p, i - arcs.arc_start[j]);
        if (fail(r)) return std::nullopt;
        out.values[i] = *r.weight;
        sum += *r.weight;
      }
    }
    // w / sum, 0.0 for a zero sum (a NaN sum divides), as RowSums.
    for (std::size_t i = arcs.arc_start[first]; i < arcs.arc_start[end]; ++i)
      out.values[i] = sum == 0.0 ? 0.0 : out.values[i] / sum;
  }
  out.borrow(arcs.slots, std::move(layout));
  return out;
}

// ---- in place: what tells the two classes apart ------------------------------

struct DiGraphRecord {
  using Py = PyDiGraph;
  using Edge = vko_classes::BorrowedEdge;
  using Slot = std::uint32_t;
  static std::vector<Edge> edges(const Py& g, std::vector<Slot>& slots) { return g.inner.edges_ordered_borrowed(slots); }
  static std::string_view source(const Edge& e) { return e.left; }
  static const AttrMap* stored(const Edge& e) { return e.attrs; }
  static PyObject* live(const Py& g, const Edge& e) {
    const auto it = g.edge_py_attrs.find(NamePairView(e.left, e.right));
    return it == g.edge_py_attrs.end() ? nullptr : it->second.get();
  }
  static auto key(const Edge& e) { return Py::edge_key(e.left, e.right); }
  static void write_store(Py& g, std::string_view weight, std::span<const Slot> slots, std::span<const double> values) {
    g.inner.set_float_attr_at_positions(weight, slots, values);
  }
  static std::optional<bool> column_road(Py&, std::string_view) { return std::nullopt; }
  static std::optional<SlotValues<Slot>> storage_order(const Py::Store& s, std::string_view weight,
                                                       bool& declined) {
    std::optional<Scratch<double>> values = storage_order_values(s, weight, declined);
    if (!values) return std::nullopt;
    SlotValues<Slot> out;
    const auto slots = std::make_shared<Scratch<Slot>>(values->size());
    std::iota(slots->begin(), slots->end(), Slot{0});
    out.borrow(*slots, slots);
    out.values = std::move(*values);
    return out;
  }
  static void finish(Py& g) {
    g.mark_edges_dirty();
    g.bump_edges_seq(1);
  }
};

struct MultiDiGraphRecord {
  using Py = PyMultiDiGraph;
  using Edge = vko_classes::digraph::MultiDiEdgeRef;
  using Slot = vko_classes::digraph::EdgeSlot;
  static std::vector<Edge> edges(const Py& g, std::vector<Slot>& slots) { return g.inner.edges_ordered_borrowed(slots); }
  static std::string_view source(const Edge& e) { return e.source; }
  static const AttrMap* stored(const Edge& e) { return e.attrs; }
  static PyObject* live(const Py& g, const Edge& e) {
    const auto it = g.edge_py_attrs.find(PyMultiDiGraph::edge_key(e.source, e.target, e.key));
    return it == g.edge_py_attrs.end() ? nullptr : it->second.get();
  }
  static auto key(const Edge& e) { return Py::edge_key(e.source, e.target, e.key); }
  static void write_store(Py& g, std::string_view weight, std::span<const Slot> slots, std::span<const double> values) {
    g.inner.set_float_attr_at_slots(weight, slots, values);
  }
  // The values written straight into the weight column, when it serves.
  static std::optional<bool> column_road(Py& g, std::string_view weight) {
    const auto sources = column_road_sources(g.inner, weight);
    if (!sources) return std::nullopt;
    Scratch<double> sums(g.inner.node_count(), 0.0);
    // As in the edge-order walk, the graph is marked also when the write
    // fails (the column is written all or nothing).
    try {
      return normalise_weight_column(g.inner, weight, *sources, sums);
    } catch (...) {
      finish(g);
      throw;
    }
  }
  static std::optional<SlotValues<Slot>> storage_order(const Py::Store& s, std::string_view weight,
                                                       bool& declined) {
    return multi_storage_order_values(s, weight, true, declined);
  }
  static void finish(Py& g) {
    g.mark_edges_dirty();
    g.after_edge_change();
  }
};

template <class Record>
py::PyResult normalize_inplace(py::Args& a) {
  using Py = typename Record::Py;
  using Slot = typename Record::Slot;
  VKO_TRY(auto g_obj, a.get<py::Object>(0));
  VKO_TRY(std::string_view weight, a.get<py::Str>(1));
  if (!py::Class<Py>::check(g_obj.get())) return py_bool(false);
  if (py::header_of(g_obj.get()).borrow.held()) return py_bool(false);
  VKO_TRY(py::RefMut<Py> held, py::RefMut<Py>::take(g_obj.get()));
  Py& g = *held;
  if (g.edge_py_attrs.empty()) {
    if (Record::column_road(g, weight)) {
      Record::finish(g);
      return py_bool(true);
    }
    bool declined = false;
    std::optional<SlotValues<Slot>> served = Record::storage_order(g.inner, weight, declined);
    if (declined) return py_bool(false);
    if (served) {
      // As in the edge-order walk, the graph is marked also when the write
      // fails part way.
      try {
        Record::write_store(g, weight, served->slots(), served->values);
      } catch (...) {
        Record::finish(g);
        throw;
      }
      Record::finish(g);
      return py_bool(true);
    }
  }
  VKO_TRY(py::Owned name, py::take(PyUnicode_FromStringAndSize(weight.data(), static_cast<Py_ssize_t>(weight.size()))));
  std::vector<Slot> slots;
  const auto edges = Record::edges(g, slots);
  const bool any_live = !g.edge_py_attrs.empty();
  std::vector<PyObject*> live(any_live ? edges.size() : 0, nullptr);
  RowSums sums;
  sums.reserve(edges.size());
  for (std::size_t i = 0; i < edges.size(); ++i) {
    std::optional<double> w;
    if (PyObject* d = any_live ? (live[i] = Record::live(g, edges[i])) : nullptr) {
      VKO_TRY(w, live_weight(d, name.get()));
    } else {
      w = stored_weight(Record::stored(edges[i]), weight);
    }
    if (!w) return py_bool(false);
    sums.add(Record::source(edges[i]), *w);
  }
  // An edge without a live dict takes its value in the store, which its
  // dict is made from on demand; where the dict's item order would differ,
  // and for an edge with a live dict, the dict is written.
  std::vector<Slot> store_slots;
  std::vector<double> store_values;
  store_slots.reserve(edges.size());
  store_values.reserve(edges.size());
  const auto write_dicts = [&]() -> py::PyResult {
    // Dicts made here: no collection walks the graph meanwhile.
    CollectorPause pause;
    for (std::size_t i = 0; i < edges.size(); ++i) {
      py::Owned d;
      if (PyObject* l = any_live ? live[i] : nullptr) {
        d = py::Owned::borrow(l);
      } else if (const AttrMap* stored = Record::stored(edges[i]); stored_in_place(stored, weight)) {
        store_slots.push_back(slots[i]);
        store_values.push_back(sums.normalised(i));
        continue;
      } else {
        // The edge's live dict, made from its stored map.
        VKO_TRY(d, stored ? attr_map_to_pydict(*stored) : py::take(PyDict_New()));
        g.edge_py_attrs.insert_or_assign(Record::key(edges[i]), d);
      }
      VKO_TRY(py::Owned value, py::take(PyFloat_FromDouble(sums.normalised(i))));
      if (PyDict_SetItem(d.get(), name.get(), value.get()) < 0) return py::Error::raised();
    }
    return py_bool(true);
  };
  // The values gathered reach the store, and the graph is marked, also when
  // a dict write fails part way (the dicts written stay written). A store
  // write that fails raises MemoryError, unless a dict write failed first:
  // that error is the one raised.
  const auto flush = [&] {
    struct Mark {
      Py& g;
      ~Mark() { Record::finish(g); }
    } mark{g};
    Record::write_store(g, weight, store_slots, store_values);
  };
  const auto flush_after_failure = [&]() noexcept {
    try {
      flush();
    } catch (...) {
    }
  };
  std::optional<py::PyResult> written;
  try {
    written.emplace(write_dicts());
  } catch (...) {
    flush_after_failure();
    throw;
  }
  if (!*written) {
    flush_after_failure();
    return std::move(*written);
  }
  flush();
  return std::move(*written);
}

// ---- normalised copy of a MultiDiGraph ----------------------------------------

// The read pass over the source's keyed arcs: the weights, or none when a
// live dict is not plain or a weight is not a number.
py::Result<std::optional<RowSums>> copy_weights(const PyMultiDiGraph& g, PyObject* name, std::string_view weight,
                                                std::vector<vko_classes::digraph::EdgeSlot>& slots) {
  const auto edges = g.inner.edges_ordered_borrowed(slots);
  const bool any_live = !g.edge_py_attrs.empty();
  RowSums sums;
  sums.reserve(edges.size());
  for (const auto& e : edges) {
    std::optional<double> w;
    if (PyObject* d = any_live ? MultiDiGraphRecord::live(g, e) : nullptr) {
      if (!plain_dict(d)) return std::optional<RowSums>();
      VKO_TRY(w, live_weight(d, name));
    } else {
      w = stored_weight(e.attrs, weight);
    }
    if (!w) return std::optional<RowSums>();
    sums.add(e.source, *w);
  }
  return std::optional<RowSums>(std::move(sums));
}

// The new graph's parts that are not its store: the display objects, the
// graph dict and the display keys, as the source has them.
py::Result<PyMultiDiGraph> copy_frame(const PyMultiDiGraph& g, vko_runtime::RuntimePolicy policy) {
  VKO_TRY(PyMultiDiGraph out, PyMultiDiGraph::new_empty_with_policy(std::move(policy)));
  // Same nodes: the map's position table is shared until either graph
  // changes its nodes.
  out.node_key_map = DisplayMap::sharing_table(g.node_key_map);
  VKO_TRY(out.graph, py::take(PyDict_Copy(g.graph.get())));
  out.succ_py_keys = g.succ_py_keys;
  out.edge_py_keys = g.edge_py_keys;
  out.has_remapped_int_key = g.has_remapped_int_key;
  return out;
}

// The new graph around the normalised copy C of the source's store, in the
// frame copy_frame made for it (made here when none).
py::PyResult copy_around(const PyMultiDiGraph& g, PyMultiDiGraph::Store c,
                         std::optional<PyMultiDiGraph> frame = std::nullopt) {
  if (!frame) {
    VKO_TRY(PyMultiDiGraph made, copy_frame(g, c.runtime_policy()));
    frame.emplace(std::move(made));
  }
  PyMultiDiGraph& out = *frame;
  out.inner = std::move(c);
  // A node whose live dict and stored map are both empty gets no dict here:
  // one made on demand from the copy's store is the same empty dict. The
  // stored maps are read by position while the dicts follow node order.
  std::size_t at = 0;
  for (const auto& [key, d] : g.node_py_attrs) {
    const auto& nodes = out.inner.nodes().values_container();
    const bool bare = at < nodes.size() && nodes[at].first == key && nodes[at].second.empty();
    ++at;
    if (bare && PyDict_Size(d.get()) == 0) continue;
    VKO_TRY(AttrMap m, py_dict_to_attr_map(d.get()));
    out.inner.replace_node_attrs(key, std::move(m));
    VKO_TRY(py::Owned copy, py::take(PyDict_Copy(d.get())));
    out.node_py_attrs.insert_or_assign(key, std::move(copy));
  }
  return py::Class<PyMultiDiGraph>::create(std::move(out));
}

// Pairs from which the copy reads its source's pair sources on a second
// thread (measured: at 1e5 arcs the first call took longer with the thread
// than reading them here first).
constexpr std::size_t kThreadedPairs = std::size_t{1} << 18;

}  // namespace

py::PyResult stochastic_graph_copy_multidigraph(py::Args& a) {
  VKO_TRY(auto g_obj, a.get<py::Object>(0));
  VKO_TRY(std::string_view weight, a.get<py::Str>(1));
  if (!py::Class<PyMultiDiGraph>::check(g_obj.get())) return none();
  py::BorrowFlag& flag = py::header_of(g_obj.get()).borrow;
  if (flag.exclusively_held()) return none();
  VKO_TRY(bridge::GraphRef ref, bridge::extract_graph(g_obj.get()));
  const PyMultiDiGraph& g = py::value_of<PyMultiDiGraph>(g_obj.get());
  VKO_TRY(py::Owned name, py::take(PyUnicode_FromStringAndSize(weight.data(), static_cast<Py_ssize_t>(weight.size()))));
  // The copy takes every other attribute from the store: pending edits of
  // the live edge dicts go into it first. Another call sharing the graph
  // keeps a stale store as it is, and the copy is not made.
  const auto store_current = [&]() -> py::Result<bool> {
    if (!g.edges_dirty.load()) return true;
    if (!flag.try_sole_to_exclusive()) return false;
    flag.share_again();
    VKO_CHECK(ref.edge_attrs_current());
    return true;
  };
  // Without live edge dicts, a weight column that holds every weight gives
  // the copy's values straight into the copy's own column (its values are
  // numbers: nothing declines). The first time at a revision, the pair
  // sources are read off the pair table (tens of megabytes at a million
  // pairs) on a second thread, which then makes the column the values go
  // into, while this one makes what reads nothing of the source's store
  // (the new graph's frame and the sums).
  std::optional<PyMultiDiGraph> frame;
  if (g.edge_py_attrs.empty() && column_road_open(g.inner, weight) && g.inner.edge_pair_index_valid()) {
    VKO_TRY(bool current, store_current());
    if (!current) return none();
    PyMultiDiGraph::Store c = g.inner.clone_for_copy_walk();
    // Pending edits gone into the store may have put the column's values
    // into the maps.
    if (column_road_open(c, weight)) {
      const std::size_t pairs = c.pair_structure().values_container().size();
      std::shared_ptr<const std::vector<std::uint32_t>> sources;
      std::optional<py::Result<PyMultiDiGraph>> made;
      std::optional<Scratch<double>> sums;
      std::shared_ptr<vko_classes::digraph::ArcWeightColumn> fresh;
      // On one thread the sources come first: rows out of the pair map's
      // order give none, and then no sums or column are made for nothing.
      const bool beside = pairs >= kThreadedPairs && !g.inner.pair_sources_kept();
      if (!beside) sources = column_road_sources(g.inner, weight);
      // The column's cells (megabytes of fresh pages) are made after the
      // sources, by the thread that read them, and only when they serve.
      vko_classes::run_beside(
          beside,
          [&] {
            if (beside) sources = column_road_sources(g.inner, weight);
            if (sources) fresh = c.weight_column()->places_copy(pairs);
          },
          [&] {
            made.emplace(copy_frame(g, c.runtime_policy()));
            if (!beside && !sources) return;
            sums.emplace(g.inner.node_count(), 0.0);
          });
      VKO_TRY(PyMultiDiGraph made_frame, std::move(*made));
      frame.emplace(std::move(made_frame));
      if (sources) {
        const std::optional<bool> normalised = normalise_weight_column(c, weight, *sources, *sums, std::move(fresh));
        sums.reset();
        if (normalised) return copy_around(g, std::move(c), std::move(frame));
      }
    }
  }
  // Without live edge dicts the store's maps are walked in storage order
  // when that gives the sums in edge order; else in edge order.
  std::optional<SlotValues<vko_classes::digraph::EdgeSlot>> served;
  if (g.edge_py_attrs.empty()) {
    bool declined = false;
    served = multi_storage_order_values(g.inner, weight, false, declined);
    if (declined) return none();
  }
  if (!served) {
    served.emplace();
    VKO_TRY(std::optional<RowSums> sums, copy_weights(g, name.get(), weight, served->own));
    if (!sums) return none();
    served->values.resize(sums->size());
    for (std::size_t i = 0; i < sums->size(); ++i) served->values[i] = sums->normalised(i);
  }
  VKO_TRY(bool current, store_current());
  if (!current) return none();
  PyMultiDiGraph::Store c = g.inner.clone_for_copy_walk();
  if (c.edge_count() != served->slots().size()) return none();
  c.set_float_attr_at_slots(weight, served->slots(), served->values);
  return copy_around(g, std::move(c), std::move(frame));
}

// The template instances the module table names.
py::PyResult stochastic_graph_normalize_digraph_inplace(py::Args& a) { return normalize_inplace<DiGraphRecord>(a); }
py::PyResult stochastic_graph_normalize_multidigraph_inplace(py::Args& a) { return normalize_inplace<MultiDiGraphRecord>(a); }

}  // namespace _vko::algorithms::operators
