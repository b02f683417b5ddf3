// Graph: size, weighted size and weighted degrees.
//
// The Python layer defines the weighted degree of u as sum(row weights of u in
// row order) + the self-loop weight, and the weighted size as
// sum(degrees) / 2. The natives reproduce those sums from the store's
// attribute maps (py_sum.hpp) while the store is known to match the live edge
// dicts, correct only the edges whose dicts escaped to Python where the edges
// are known, and otherwise answer None so that the Python layer sums itself.
#include <string>
#include <vector>

#include "python/binding/binding.hpp"
#include "python/classes/nbunch.hpp"
#include "python/classes/weights.hpp"
#include "python/graph/graph_query_common.hpp"
#include "python/lib/node_key.hpp"
#include "python/lib/py_sum.hpp"

namespace _vko {

namespace {

using namespace graph_query;
using py::Borrow;
using vko_runtime::RoveVazir;

// ---------------------------------------------------------------------------
// Reading weights

Weight stored_weight_by_index(const PyGraph& g, std::size_t u, std::size_t v, std::string_view name) {
  vko_runtime::RoveVazir scratch;
  return stored_weight(g.inner.edge_attr_between(static_cast<vko_classes::NodeIndex>(u),
                                                 static_cast<vko_classes::NodeIndex>(v), name, scratch));
}


// Which edges may hold live values that differ from the store.
struct ReadScope {
  // Clean: the store can be read for every edge. Escaped: only the listed edges need their live
  // dict. All: the differing edges are unknown, so the fast paths give up.
  enum class Kind : std::uint8_t { Clean, Escaped, All } kind = Kind::Clean;
  std::vector<vko_classes::IndexPair> exposed;  // Escaped: a copy of the set
  vko_classes::OrderedSet<vko_classes::IndexPair, vko_classes::IndexPairHash> lookup;
};

// The set is copied out under its lock: Python code may run while the escaped
// values are read (dict lookups), and none of it can change the set while the
// graph stays borrowed.
ReadScope weighted_read_scope(const PyGraph& g) {
  ReadScope s;
  if (!g.edges_dirty.load()) return s;
  std::lock_guard lock(g.exposed_edges.mutex);
  // Dirty edges without a recorded set leave no way to tell which ones differ.
  if (!g.exposed_edges.value) {
    s.kind = ReadScope::Kind::All;
    return s;
  }
  s.kind = ReadScope::Kind::Escaped;
  for (const auto& p : *g.exposed_edges.value) {
    s.exposed.push_back(p);
    s.lookup.insert(p);
  }
  return s;
}

// The live weight of an escaped edge; nothing when not answerable.
std::optional<Weight> escaped_weight(const PyGraph& g, std::size_t i, std::size_t j, std::string_view name) {
  // Two cases end in nothing: the graph can't supply the live value, or the value is of a kind the
  // native sums don't handle.
  std::optional<py::Owned> v = g.escaped_edge_weight(i, j, name);
  if (!v) return std::nullopt;
  Weight w = live_weight(v->get());
  if (w.kind == Weight::Kind::Other) return std::nullopt;
  return w;
}




// ---------------------------------------------------------------------------
// Size

py::PyResult size_method(py::Self<PyGraph> self, py::Args& a) {
  // Visits each edge once, so a self-loop counts once, and an edge without the attribute counts as
  // 1.0. The result is a float even when it is just the edge count.
  VKO_TRY(auto weight, a.opt<py::Str>(0));
  PyGraph& g = *self;
  if (!weight) return py::take(PyFloat_FromDouble(static_cast<double>(g.inner.edge_count())));
  double total = 0.0;
  for (const vko_classes::BorrowedAttrEdge& e : g.inner.edges_ordered_borrowed()) {
    VKO_TRY(py::Owned v, g.edge_attr_py_value(e.left, e.right, *weight));
    if (!v) {
      total += 1.0;
      continue;
    }
    double x = PyFloat_AsDouble(v.get());
    // -1.0 is both a legal weight and the error return of the conversion, so the pending exception
    // decides.
    if (x == -1.0 && PyErr_Occurred()) return py::Error::raised();
    total += x;
  }
  return py::take(PyFloat_FromDouble(total));
}

// Integer weights only: exact addition lets one pass over the edges replace the sum over degrees.
// An edge of 3 beside a self-loop of 5 gives degrees 13 and 3, half of 16 is 8, and 3 + 5 is 8
// too. A float, an overflow or an unreadable live value gives None.
py::PyResult weighted_size_fast(py::Self<PyGraph> self, py::Args& a) {
  VKO_TRY(std::string_view weight, a.get<py::Str>(0));
  PyGraph& g = *self;
  ReadScope scope = weighted_read_scope(g);
  if (scope.kind == ReadScope::Kind::All) return py::none();
  PySum::Int total = 0;
  vko_runtime::RoveVazir scratch;
  for (std::size_t i = 0; i < g.inner.edge_count(); ++i) {
    Weight w = stored_weight(g.inner.edge_attr_at(i, weight, scratch));
    if (w.kind != Weight::Kind::Int || __builtin_add_overflow(total, w.i, &total)) return py::none();
  }
  // The first loop counted escaped edges at their stored value, so each is corrected by the
  // difference: stored 3 and live 7 adds 4. That is why the stored value has to be an int as well.
  for (const auto& p : scope.exposed) {
    // A recorded pair that no longer names an edge was not part of the first sum, so there is
    // nothing to correct and the whole answer is declined.
    if (g.inner.edge_map().find(p) == g.inner.edge_map().end()) return py::none();
    Weight s = stored_weight_by_index(g, p.first, p.second, weight);
    if (s.kind != Weight::Kind::Int) return py::none();
    auto l = escaped_weight(g, p.first, p.second, weight);
    if (!l || l->kind != Weight::Kind::Int) return py::none();
    if (__builtin_add_overflow(total, l->i - s.i, &total)) return py::none();
  }
  return py::take(PyFloat_FromDouble(static_cast<double>(total)));
}

// The two-level sum of the weighted size: one sum per node over its row, the
// self-loop weight added once more, the node totals summed, then halved.
// `value` gives the weight of row entry (u, position p, neighbour v).
template <class Value>
std::optional<double> two_level_size(const PyGraph& g, Value&& value) {
  // Grouping and order matter because float addition is not associative. For an edge of 0.5
  // between a and b and a self-loop of 2.0 on a, node a gives 0.5 + 2.0 + 2.0 = 4.5 and b gives
  // 0.5, so the size is 5.0 / 2 = 2.5.
  const auto& adj = g.inner.adjacency();
  PySum outer;
  for (std::size_t u = 0; u < adj.size(); ++u) {
    if (adj[u].empty()) {
      // Python's sum of an empty row is the int 0, so an isolated node must not turn the outer sum
      // into a float.
      outer.add_int(0);
      continue;
    }
    PySum node;
    std::optional<Weight> loop;
    for (vko_classes::NodeIndex v : adj[u]) {
      std::optional<Weight> w = value(u, v);
      if (!w || !add_weight(node, *w)) return std::nullopt;
      if (v == u) loop = w;
    }
    PyNumber total = result_of(node);
    // The second self-loop weight is added to the finished row sum, not fed into it, because the
    // rounding could otherwise differ from the Python expression.
    if (loop && !py_number_add(total, as_number(*loop))) return std::nullopt;
    if (total.is_float)
      outer.add_float(total.f);
    else
      outer.add_int(total.i);
    if (!outer.ok()) return std::nullopt;
  }
  if (outer.is_float()) return outer.float_total() * 0.5;
  // An int total is halved only if a double holds it exactly; otherwise the conversion would round
  // before the halving, and Python is left to do it.
  if (!PySum::exact_as_float(outer.int_total())) return std::nullopt;
  return static_cast<double>(outer.int_total()) * 0.5;
}

// Covers the float and mixed weights that `_weighted_size_fast` declines, at the price of walking
// rows and so reading a non-loop edge from both ends.
py::PyResult weighted_size_fast_float(py::Self<PyGraph> self, py::Args& a) {
  VKO_TRY(std::string_view weight, a.get<py::Str>(0));
  PyGraph& g = *self;
  ReadScope scope = weighted_read_scope(g);
  if (scope.kind == ReadScope::Kind::All) return py::none();
  // Tested once here so that a graph without escaped edges skips the set lookup for every row
  // entry.
  const bool escaped = !scope.lookup.empty();
  auto result = two_level_size(g, [&](std::size_t u, std::size_t v) -> std::optional<Weight> {
    if (escaped && scope.lookup.contains(index_pair(u, v))) return escaped_weight(g, u, v, weight);
    Weight w = stored_weight_by_index(g, u, v, weight);
    if (w.kind == Weight::Kind::Other) return std::nullopt;
    return w;
  });
  if (!result) return py::none();
  return py::take(PyFloat_FromDouble(*result));
}

// Neumaier's compensated sum, for the measuring probe.
struct Compensated {
  // `hi` is the running sum and `lo` gathers what rounding dropped from it. Adding 1e16, 1.0 and
  // -1e16 leaves hi at 0 and lo at 1, so the result is 1, where plain addition gives 0.
  double hi = 0.0, lo = 0.0;
  void add(double x) {
    const double t = hi + x;
    // Once the sum is infinite or NaN the correction is cleared, since inf - inf would turn an
    // infinite result into NaN.
    if (!std::isfinite(t)) {
      lo = 0.0;
    } else if (std::fabs(hi) >= std::fabs(x)) {
      // The lost bits are those of the smaller operand, so the larger one has to be the first in
      // the subtraction.
      lo += (hi - t) + x;
    } else {
      lo += (x - t) + hi;
    }
    hi = t;
  }
  double result() const { return hi + lo; }
};

// Walks the rows and does the compensated arithmetic but reads no weight, so its time leaves out
// the attribute lookups. The number returned depends on node indices and is not the graph's size.
py::PyResult probe_size_no_lookup(py::Self<PyGraph> self, py::Args& a) {
  VKO_TRY(std::string_view ignored, a.get<py::Str>(0));
  (void)ignored;
  PyGraph& g = *self;
  if (g.edges_dirty.load()) return py::none();
  const auto& adj = g.inner.adjacency();
  Compensated outer;
  for (std::size_t u = 0; u < adj.size(); ++u) {
    Compensated node;
    std::optional<double> loop;
    for (vko_classes::NodeIndex v : adj[u]) {
      const double x = static_cast<double>(v) + 0.5;
      node.add(x);
      if (v == u) loop = x;
    }
    double total = node.result();
    if (loop) total += *loop;
    outer.add(total);
  }
  return py::take(PyFloat_FromDouble(outer.result() * 0.5));
}

// The counterpart probe: it does look up the weights but adds them plainly as doubles, so its last
// digits may differ from the compensated size.
py::PyResult probe_size_no_compensation(py::Self<PyGraph> self, py::Args& a) {
  VKO_TRY(std::string_view weight, a.get<py::Str>(0));
  PyGraph& g = *self;
  if (g.edges_dirty.load()) return py::none();
  const auto& adj = g.inner.adjacency();
  double outer = 0.0;
  for (std::size_t u = 0; u < adj.size(); ++u) {
    double node = 0.0;
    std::optional<double> loop;
    for (vko_classes::NodeIndex v : adj[u]) {
      Weight w = stored_weight_by_index(g, u, v, weight);
      if (w.kind == Weight::Kind::Other) return py::none();
      const double x = w.kind == Weight::Kind::Float ? w.f : static_cast<double>(w.i);
      node += x;
      if (v == u) loop = x;
    }
    if (loop) node += *loop;
    outer += node;
  }
  return py::take(PyFloat_FromDouble(outer * 0.5));
}

// ---------------------------------------------------------------------------
// Weighted degrees

enum class Accumulator : std::uint8_t { Int, Float, Mixed };

// The weighted degree of node u from the store; nothing when the accumulator
// does not apply.
std::optional<PyNumber> store_degree(const PyGraph& g, std::size_t u, std::string_view weight, Accumulator acc) {
  const auto& row = g.inner.adjacency()[u];
  // An empty row gives the default number, whichever accumulator was asked for, so an isolated
  // node also appears as int 0 among float degrees.
  PyNumber zero;
  if (row.empty()) return zero;
  if (acc == Accumulator::Int) {
    PySum::Int total = 0;
    for (vko_classes::NodeIndex v : row) {
      Weight w = stored_weight_by_index(g, u, v, weight);
      if (w.kind != Weight::Kind::Int) return std::nullopt;
      // Integer addition is exact, so the self-loop can be doubled in place: weights 3 and loop 5
      // give 3 + 10 = 13.
      PySum::Int add = v == u ? w.i * 2 : w.i;
      if (__builtin_add_overflow(total, add, &total)) return std::nullopt;
    }
    // Only the final total has to fit 64 bits; partial sums may leave that range and return to it.
    if (total < INT64_MIN || total > INT64_MAX) return std::nullopt;
    PyNumber n;
    n.i = total;
    return n;
  }
  PySum sum;
  std::optional<Weight> loop;
  for (vko_classes::NodeIndex v : row) {
    Weight w = stored_weight_by_index(g, u, v, weight);
    // Float insists on float weights throughout the row, while Mixed leaves the decision to
    // add_weight.
    if (acc == Accumulator::Float && w.kind != Weight::Kind::Float) return std::nullopt;
    if (!add_weight(sum, w)) return std::nullopt;
    if (v == u) loop = w;
  }
  PyNumber total = result_of(sum);
  // As in the weighted size, the self-loop is added after the row sum is finished, to round the
  // way Python does.
  if (loop && !py_number_add(total, as_number(*loop))) return std::nullopt;
  if (!total.is_float && (total.i < INT64_MIN || total.i > INT64_MAX)) return std::nullopt;
  return total;
}

// The degree through builtins.sum over the Python values, then + the
// self-loop weight.
py::PyResult sum_path_degree(PyGraph& g, std::size_t u, std::string_view weight, PyObject* sum) {
  // The general path, for values the native sums refuse: it collects the Python objects in row
  // order and lets Python add them, so the result type and any exception are Python's own. A
  // missing weight becomes the int 1, both in the list and for the self-loop.
  const auto& nodes = g.inner.node_map().values_container();
  const std::string& un = nodes[u].first;
  VKO_TRY(py::Owned values, py::take(PyList_New(0)));
  bool has_loop = false;
  for (vko_classes::NodeIndex v : g.inner.adjacency()[u]) {
    VKO_TRY(py::Owned w, g.edge_attr_py_value(un, nodes[v].first, weight));
    if (!w) {
      VKO_TRY(w, py::take(PyLong_FromLong(1)));
    }
    VKO_CHECK(py::check(PyList_Append(values.get(), w.get())));
    if (v == u) has_loop = true;
  }
  VKO_TRY(py::Owned total, py::take(PyObject_CallFunctionObjArgs(sum, values.get(), nullptr)));
  if (has_loop) {
    VKO_TRY(py::Owned w, g.edge_attr_py_value(un, un, weight));
    if (!w) {
      VKO_TRY(w, py::take(PyLong_FromLong(1)));
    }
    // Added through the number protocol after the sum, so weights with their own addition keep
    // working.
    VKO_TRY(total, py::take(PyNumber_Add(total.get(), w.get())));
  }
  return total;
}

py::PyResult builtins_sum() {
  // The attribute is read at each request, so a replaced `builtins.sum` takes effect.
  VKO_TRY(py::Owned builtins, py::take(PyImport_ImportModule("builtins")));
  return py::take(PyObject_GetAttrString(builtins.get(), "sum"));
}

// Uses the Python sum for every node and needs no agreement between store and live dicts. The sum
// function is looked up once and reused for all rows.
py::PyResult weighted_degree(py::Self<PyGraph> self, py::Args& a) {
  VKO_TRY(std::string_view weight, a.get<py::Str>(0));
  PyGraph& g = *self;
  VKO_TRY(py::Owned sum, builtins_sum());
  const auto& nodes = g.inner.node_map().values_container();
  VKO_TRY(NodeDisplays displays, NodeDisplays::of(g));
  VKO_TRY(py::Owned out, py::take(PyList_New(0)));
  for (std::size_t u = 0; u < nodes.size(); ++u) {
    // The node object is held by its own reference because summing may run Python code before the
    // pair is built.
    py::Owned node = py::Owned::borrow(displays.node(u));
    VKO_TRY(py::Owned total, sum_path_degree(g, u, weight, sum.get()));
    VKO_TRY(py::Owned pair, py::take(PyTuple_Pack(2, node.get(), total.get())));
    VKO_CHECK(py::check(PyList_Append(out.get(), pair.get())));
  }
  return out;
}

// The text of an nbunch element for the invalid-node message.
py::PyResult weighted_degree_subset(py::Self<PyGraph> self, py::Args& a) {
  // The whole nbunch is resolved to indices first. The totals then come from one method for all
  // nodes: int sums, else float sums, else Python's. One all-int node and one all-float node
  // together therefore end up on the Python path.
  VKO_TRY(py::Borrowed nbunch, a.get<py::Object>(0));
  VKO_TRY(std::string_view weight, a.get<py::Str>(1));
  PyGraph& g = *self;
  std::vector<std::pair<py::Owned, std::size_t>> kept;
  VKO_TRY(py::Owned it, py::take(PyObject_GetIter(nbunch.get())));
  while (PyObject* raw = PyIter_Next(it.get())) {
    py::Owned e = py::Owned::steal(raw);
    VKO_CHECK(require_valid_nbunch_node(e.get()));
    std::optional<std::string> key = node_key_to_string(e.get());
    if (!key) return py::Error::raised();
    // Valid nodes that are not in the graph are skipped silently, and a node given twice is kept
    // twice.
    if (auto index = g.inner.node_index(*key)) kept.emplace_back(std::move(e), *index);
  }
  // The iterator returns null both at its end and on failure; only the pending exception tells
  // them apart.
  if (PyErr_Occurred()) return py::Error::raised();
  std::vector<py::Owned> totals;
  for (Accumulator acc : {Accumulator::Int, Accumulator::Float}) {
    // The store can't be relied on while edges are dirty, so both native attempts are passed over.
    if (g.edges_dirty.load()) break;
    totals.clear();
    for (const auto& [e, u] : kept) {
      auto n = store_degree(g, u, weight, acc);
      // Stopping early leaves fewer totals than nodes, which is the sign of failure tested below.
      if (!n) break;
      VKO_TRY(py::Owned obj, number_to_py(*n));
      totals.push_back(std::move(obj));
    }
    if (totals.size() == kept.size()) break;
    totals.clear();
  }
  if (totals.size() != kept.size() || kept.empty()) {
    totals.clear();
    if (!kept.empty()) {
      VKO_TRY(py::Owned sum, builtins_sum());
      for (const auto& [e, u] : kept) {
        VKO_TRY(py::Owned total, sum_path_degree(g, u, weight, sum.get()));
        totals.push_back(std::move(total));
      }
    }
  }
  // Pairs carry the element the caller passed, not the graph's own display object.
  VKO_TRY(py::Owned out, py::take(PyList_New(0)));
  for (std::size_t k = 0; k < kept.size(); ++k) {
    VKO_TRY(py::Owned pair, py::take(PyTuple_Pack(2, kept[k].first.get(), totals[k].get())));
    VKO_CHECK(py::check(PyList_Append(out.get(), pair.get())));
  }
  return out;
}

// Returns bare degrees in node index order, for the caller to match with the nodes. It is all or
// nothing: one node the accumulator can't handle discards the list and gives None.
py::PyResult degree_values(PyGraph& g, std::string_view weight, Accumulator acc) {
  if (g.edges_dirty.load()) return py::none();
  const std::size_t n = g.inner.node_count();
  VKO_TRY(py::Owned out, py::take(PyList_New(0)));
  for (std::size_t u = 0; u < n; ++u) {
    auto total = store_degree(g, u, weight, acc);
    if (!total) return py::none();
    VKO_TRY(py::Owned obj, number_to_py(*total));
    VKO_CHECK(py::check(PyList_Append(out.get(), obj.get())));
  }
  return out;
}

py::PyResult degree_int_values(py::Self<PyGraph> self, py::Args& a) {
  VKO_TRY(std::string_view weight, a.get<py::Str>(0));
  return degree_values(*self, weight, Accumulator::Int);
}

py::PyResult degree_float_values(py::Self<PyGraph> self, py::Args& a) {
  VKO_TRY(std::string_view weight, a.get<py::Str>(0));
  return degree_values(*self, weight, Accumulator::Float);
}

// Accepts rows that mix ints and floats, which the int and float variants both decline.
py::PyResult degree_mixed_values(py::Self<PyGraph> self, py::Args& a) {
  VKO_TRY(std::string_view weight, a.get<py::Str>(0));
  return degree_values(*self, weight, Accumulator::Mixed);
}

// Counts neighbours without reading weights, so dirty edge dicts don't matter here. Absent nodes
// are skipped, and each pair keeps the caller's element.
py::PyResult degree_pairs_subset(py::Self<PyGraph> self, py::Args& a) {
  VKO_TRY(py::Borrowed nbunch, a.get<py::Object>(0));
  PyGraph& g = *self;
  VKO_TRY(py::Owned it, py::take(PyObject_GetIter(nbunch.get())));
  VKO_TRY(py::Owned out, py::take(PyList_New(0)));
  while (PyObject* raw = PyIter_Next(it.get())) {
    py::Owned e = py::Owned::steal(raw);
    VKO_CHECK(require_valid_nbunch_node(e.get()));
    std::optional<std::size_t> index;
    // Exact str and int elements can use the graph's cached index lookup; other types take the
    // general key path, where both may raise.
    if (is_exact_str_or_int(e.get())) {
      VKO_TRY(auto found, g.cached_exact_string_node_index(e.get()));
      if (found) index = static_cast<std::size_t>(*found);
    } else {
      VKO_TRY(index, index_by_key(g, e.get()));
    }
    if (!index) continue;
    VKO_TRY(py::Owned d, py::take(PyLong_FromSize_t(g.inner.degree_by_index(*index))));
    VKO_TRY(py::Owned pair, py::take(PyTuple_Pack(2, e.get(), d.get())));
    VKO_CHECK(py::check(PyList_Append(out.get(), pair.get())));
  }
  if (PyErr_Occurred()) return py::Error::raised();
  return out;
}

void describe_degree_methods(py::ClassBuilder<PyGraph>& c) {
  c.method<&size_method>("size($self, weight=None)", "The number of edges, or the sum of an edge attribute.")
      .method<&weighted_size_fast>("_weighted_size_fast($self, weight)")
      .method<&weighted_size_fast_float>("_weighted_size_fast_float($self, weight)")
      .method<&probe_size_no_lookup>("_probe_size_no_lookup($self, _weight)")
      .method<&probe_size_no_compensation>("_probe_size_no_compensation($self, weight)")
      .method<&weighted_degree>("_native_weighted_degree($self, weight)")
      .method<&weighted_degree_subset>("_native_weighted_degree_subset($self, nbunch, weight)")
      .method<&degree_int_values>("_native_weighted_degree_int_values($self, weight)")
      .method<&degree_float_values>("_native_weighted_degree_float_values($self, weight)")
      .method<&degree_mixed_values>("_native_weighted_degree_mixed_values($self, weight)")
      .method<&degree_pairs_subset>("_native_degree_pairs_subset($self, nbunch)");
}

// Registration happens as a side effect of initialising this constant.
const bool registered_graph_degree = add_graph_methods(&describe_degree_methods);

}  // namespace

}  // namespace _vko
