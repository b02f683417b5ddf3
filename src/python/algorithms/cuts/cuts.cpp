// cut_size, normalized_cut_size, volume, conductance, edge_expansion,
// node_expansion, mixing_expansion, boundary_expansion, edge_boundary and
// node_boundary.
//
// Every call converts its node bunches (sequences other than str) and the
// weight name in parameter order before the graph is looked at, borrows the
// graph, turns the items into canonical keys, picks its store and runs one
// kernel with the lock released. The direction-aware functions (cut sizes and
// boundaries) run on the simple store: a Graph's or DiGraph's own, a
// multigraph's first-edge projection, directed kernels for the directed
// classes. The volume and the ratios run on the undirected store. A weighted
// call brings the store up to the weights Python shows first.
#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "algorithms/cuts/cuts.hpp"
#include "python/algorithms/cuts/cuts.hpp"
#include "python/binding/binding.hpp"
#include "python/binding/exceptions.hpp"
#include "python/bridge/graph_ref.hpp"
#include "python/classes/collector_hold.hpp"
#include "python/lib/node_key.hpp"

namespace _vko::algorithms::cuts {

namespace {

namespace va = vko_algorithms;
using bridge::extract_graph;
using bridge::GraphRef;
using bridge::NodeObjects;
using bridge::released;
using vko_classes::NodeIndex;
using vko_classes::Graph;
using vko_classes::digraph::DiGraph;

// One call: the borrowed graph, its bunches resolved against the graph's
// node order (which every projection keeps) and the weight name.
struct CutCall {
  GraphRef g;
  va::Bunch s;
  std::optional<va::Bunch> t;
  std::optional<std::string_view> weight;
  std::optional<std::string> first_absent;  // of the first bunch: its first item that is no node
  va::OptionalBunch second() const { return t ? &*t : nullptr; }
};

// A bunch as passed: an exact list or tuple is read when it is resolved
// (nothing that could change it runs between its conversion and then), a
// tuple in place, a list in place or its items held; any other sequence is
// iterated once, when converted, its items held.
struct BunchArg {
  PyObject* in_place = nullptr;  // the exact list or tuple (the call's argument keeps it)
  std::vector<py::Owned> items;  // the items of any other sequence, or of the list
};

// Holds the items of `objects` (read from `arg`'s list) in `arg`.
void hold_items(BunchArg& arg, std::span<PyObject* const> objects) {
  arg.items.reserve(objects.size());
  for (PyObject* o : objects) arg.items.push_back(py::Owned::borrow(o));
}

// The node index of every item in order (kNoNode for an item that is no
// node): an exact int or str by the graph's node-index tables, every other
// item by its canonical key (errors pass in item order) and one batched
// lookup of those keys. Absent items form their keys too, for the text and
// the distinct count. An exact list or tuple of exact ints naming nodes (the
// common bunch) is answered by the int table in one pass over it.
py::Result<va::Bunch> resolve_items(const GraphRef& g, BunchArg& arg,
                                    std::optional<std::string>* first_absent = nullptr) {
  // (The item and answer arrays are written whole before they are read:
  // not filled first.)
  va::Bunch out;
  std::size_t count = 0, from = 0;  // the items before `from` are answered
  std::unique_ptr<PyObject*[]> held_objects;
  bool borrowed = false;  // items read from the list without a reference
  bool current = false;   // the node tables, once synced
  if (PyObject* seq = arg.in_place) {
    // Syncing the node tables can drop the last reference to an object they
    // kept, whose finaliser may change the list or the graph: the tables are
    // synced before the sequence is read. When they are current then, the
    // lookups below run no Python code for items that are no exact strs.
    current = g.sync_node_tables();
    count = static_cast<std::size_t>(PyList_CheckExact(seq) ? PyList_Size(seq) : PyTuple_Size(seq));
    out.items.resize(count);
    if (current) from = g.leading_int_node_indices(seq, out.items);
    if (from == count) return out;
  }
  const std::size_t rest = count - from;
  if (PyObject* seq = arg.in_place; seq && PyList_CheckExact(seq)) {
    // The items from `from` on: read in place when none is an exact str
    // (the lookups then run no Python code), otherwise held.
    held_objects.reset(new PyObject*[rest]);
    PyObject** const objects = held_objects.get();
    // (Each item's type is tested some items after it is read: the items lie
    // scattered, and are fetched meanwhile.)
    constexpr std::size_t kAhead = 16;
    bool str_met = false;
    for (std::size_t i = 0; i < rest; ++i) {
      objects[i] = PyList_GetItem(seq, static_cast<Py_ssize_t>(from + i));
      __builtin_prefetch(objects[i]);
      if (i >= kAhead) str_met |= PyUnicode_CheckExact(objects[i - kAhead]);
    }
    for (std::size_t i = rest - std::min(rest, kAhead); i < rest; ++i) str_met |= PyUnicode_CheckExact(objects[i]);
    borrowed = current && !str_met;
    if (!borrowed) hold_items(arg, std::span(objects, rest));
  } else if (PyObject* tuple = arg.in_place) {
    // A tuple holds its items for as long as the call's arguments hold it.
    held_objects.reset(new PyObject*[rest]);
    for (std::size_t i = 0; i < rest; ++i)
      held_objects[i] = PyTuple_GetItem(tuple, static_cast<Py_ssize_t>(from + i));
  } else {
    count = arg.items.size();
    out.items.resize(count);
    held_objects.reset(new PyObject*[count]);
    for (std::size_t i = 0; i < count; ++i) held_objects[i] = arg.items[i].get();
  }
  const std::span<PyObject* const> objects(held_objects.get(), count - from);
  std::unique_ptr<std::int64_t[]> tables(new std::int64_t[objects.size()]);
  g.table_node_indices(objects, std::span(tables.get(), objects.size()));
  // The items the tables answer take their index in one pass; the others
  // (no node, or not told by the tables) are keyed below.
  NodeIndex* const items = out.items.data() + from;
  bool keying = false;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    const std::int64_t t = tables[i];
    items[i] = t >= 0 ? static_cast<NodeIndex>(t) : va::kNoNode;
    keying |= t < 0;
  }
  if (!keying) return out;
  // Forming a key may run Python code, which may change the list: items read
  // in place are held from here on.
  if (borrowed) hold_items(arg, objects);
  std::vector<std::string> keys;
  std::vector<std::size_t> keyed;  // the item of each key
  for (std::size_t i = 0; i < objects.size(); ++i) {
    if (tables[i] >= 0) continue;
    InlineKeyBuffer buf;
    std::optional<NodeKeyRef> key = canonical_node_key_in(objects[i], buf);
    if (!key) return py::Error::raised();
    keys.push_back(std::move(*key).into_string());
    keyed.push_back(i);
  }
  const std::vector<std::string_view> views(keys.begin(), keys.end());
  std::vector<std::optional<std::size_t>> found(keys.size());
  g.node_indices(views, found);
  std::vector<std::string_view> absent;
  for (std::size_t k = 0; k < found.size(); ++k) {
    if (found[k]) items[keyed[k]] = static_cast<NodeIndex>(*found[k]);
    else absent.push_back(views[k]);
  }
  if (first_absent && !absent.empty()) *first_absent = std::string(absent.front());
  out.absent_distinct = va::count_distinct(std::move(absent));
  return out;
}

enum class Shape : std::uint8_t { one, two, two_weighted };

// Converts the bunches (and the weight) in parameter order; with
// `empty_divides`, an empty first bunch raises ZeroDivisionError before the
// graph is looked at.
py::Result<CutCall> cut_call(py::Args& a, Shape shape, bool empty_divides = false) {
  const auto exact_list_or_tuple = [](PyObject* o) { return o && (PyList_CheckExact(o) || PyTuple_CheckExact(o)); };
  VKO_TRY(auto obj, a.get<py::Object>(0));
  // The first bunch is read in place only when converting the second runs no
  // Python code (none, or an exact list or tuple).
  BunchArg first;
  if (exact_list_or_tuple(a[1].get()) && (shape == Shape::one || !a[2] || exact_list_or_tuple(a[2].get()))) {
    first.in_place = a[1].get();
  } else {
    VKO_TRY(first.items, a.get<py::Sequence>(1));
  }
  std::optional<BunchArg> second;
  std::optional<std::string_view> weight;
  if (shape != Shape::one) {
    VKO_TRY(auto items, a.opt<py::Sequence>(2));
    if (items) second = BunchArg{nullptr, std::move(*items)};
  }
  if (shape == Shape::two_weighted) {
    VKO_TRY(weight, a.opt<py::Str>(3));
  }
  const bool first_empty = first.in_place ? PyObject_Length(first.in_place) == 0 : first.items.empty();
  if (empty_divides && first_empty) return bridge::division_by_zero();
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  CutCall c{std::move(g), {}, std::nullopt, weight, std::nullopt};
  VKO_TRY(c.s, resolve_items(c.g, first, &c.first_absent));
  if (second) {
    VKO_TRY(c.t, resolve_items(c.g, *second));
  }
  if (weight) VKO_CHECK(c.g.edge_attrs_current());
  return c;
}

// Runs `kernel` on the simple store with the lock released: the directed
// store for the directed classes, else the undirected one.
template <class Kernel>
auto on_simple_store(CutCall& c, Kernel&& kernel) -> py::Result<decltype(kernel(std::declval<const Graph&>()))> {
  VKO_TRY(auto directed, c.g.digraph());
  if (directed) {
    const DiGraph& store = **directed;
    return released([&] { return kernel(store); });
  }
  VKO_TRY(auto undirected, c.g.undirected());
  const Graph& store = *undirected;
  return released([&] { return kernel(store); });
}

template <class Kernel>
auto on_undirected_store(CutCall& c, Kernel&& kernel) -> py::Result<decltype(kernel(std::declval<const Graph&>()))> {
  VKO_TRY(auto undirected, c.g.undirected());
  const Graph& store = *undirected;
  return released([&] { return kernel(store); });
}

template <class Store>
constexpr bool kDirected = std::is_same_v<Store, DiGraph>;

py::PyResult as_float(double v) { return py::take(PyFloat_FromDouble(v)); }

}  // namespace

py::PyResult cut_size(py::Args& a) {
  VKO_TRY(CutCall c, cut_call(a, Shape::two_weighted));
  VKO_TRY(double v, on_simple_store(c, [&](const auto& g) {
            if constexpr (kDirected<std::decay_t<decltype(g)>>)
              return va::cut_size_directed(g, c.s, c.second(), c.weight);
            else
              return va::cut_size(g, c.s, c.second(), c.weight);
          }));
  return as_float(v);
}

py::PyResult normalized_cut_size(py::Args& a) {
  std::optional<double> v;
  {
    VKO_TRY(CutCall c, cut_call(a, Shape::two_weighted));
      VKO_TRY(v, on_simple_store(c, [&](const auto& g) {
              if constexpr (kDirected<std::decay_t<decltype(g)>>)
                return va::normalized_cut_size_directed(g, c.s, c.second(), c.weight);
              else
                return va::normalized_cut_size(g, c.s, c.second(), c.weight);
            }));
  }  // the borrow is given back before a zero volume is reported
  if (!v) return bridge::division_by_zero();
  return as_float(*v);
}

py::PyResult volume(py::Args& a) {
  VKO_TRY(CutCall c, cut_call(a, Shape::one));
  VKO_TRY(std::uint64_t v, on_undirected_store(c, [&](const Graph& g) { return va::volume(g, c.s); }));
  return py::take(PyLong_FromUnsignedLongLong(v));
}

namespace {

// One of the ratios over the undirected store.
template <double (*Ratio)(const Graph&, const va::Bunch&)>
py::PyResult ratio(py::Args& a, bool empty_divides) {
  VKO_TRY(CutCall c, cut_call(a, Shape::one, empty_divides));
  VKO_TRY(double v, on_undirected_store(c, [&](const Graph& g) { return Ratio(g, c.s); }));
  return as_float(v);
}

}  // namespace

py::PyResult conductance(py::Args& a) { return ratio<&va::conductance>(a, false); }

py::PyResult edge_expansion(py::Args& a) { return ratio<&va::edge_expansion>(a, true); }

py::PyResult mixing_expansion(py::Args& a) { return ratio<&va::mixing_expansion>(a, false); }

py::PyResult boundary_expansion(py::Args& a) { return ratio<&va::boundary_expansion>(a, false); }

py::PyResult node_expansion(py::Args& a) {
  VKO_TRY(CutCall c, cut_call(a, Shape::one, true));
  if (c.first_absent) return bridge::node_not_in_graph(ErrorKind::general, *c.first_absent);
  VKO_TRY(double v, on_undirected_store(c, [&](const Graph& g) { return va::node_expansion(g, c.s); }));
  return as_float(v);
}

py::PyResult edge_boundary(py::Args& a) {
  VKO_TRY(CutCall c, cut_call(a, Shape::two));
  VKO_TRY(auto pairs, on_simple_store(c, [&](const auto& g) {
            if constexpr (kDirected<std::decay_t<decltype(g)>>)
              return va::edge_boundary_directed(g, c.s, c.second());
            else
              return va::edge_boundary(g, c.s, c.second());
          }));
  VKO_TRY(NodeObjects objs, c.g.node_objects());
  CollectorPause pause;  // a pass over many new tuples finds no cycle
  return bridge::index_pair_list(objs, pairs);
}

py::PyResult node_boundary(py::Args& a) {
  VKO_TRY(CutCall c, cut_call(a, Shape::two));
  VKO_TRY(auto nodes, on_simple_store(c, [&](const auto& g) {
            if constexpr (kDirected<std::decay_t<decltype(g)>>)
              return va::node_boundary_directed(g, c.s, c.second());
            else
              return va::node_boundary(g, c.s, c.second());
          }));
  VKO_TRY(NodeObjects objs, c.g.node_objects());
  return bridge::index_list(objs, nodes);
}

}  // namespace _vko::algorithms::cuts
