// The mixing family's module functions: convert the arguments, borrow the
// graph, pick the simple store, read the named node attribute as Python shows
// it where one is read, run the kernel with the lock released and write the
// answer.
#include "python/algorithms/assortativity/assortativity.hpp"

#include <optional>
#include <string>
#include <variant>

#include "algorithms/assortativity/assortativity.hpp"
#include "python/bridge/graph_ref.hpp"
#include "python/bridge/node_values.hpp"

namespace _vko::algorithms::assortativity {

namespace {

namespace ka = vko_algorithms;
using bridge::extract_graph;
using bridge::GraphRef;
using bridge::released;

// The degree functions' store: the undirected simple store of Graph and
// MultiGraph, the directed one of DiGraph and MultiDiGraph.
using DegreeStore = std::variant<bridge::UndirectedRows, bridge::DirectedRows>;

py::Result<DegreeStore> degree_store(GraphRef& g) {
  if (g.is_directed()) {
    VKO_TRY(std::optional<bridge::DirectedRows> d, g.digraph());
    return DegreeStore(std::move(*d));
  }
  VKO_TRY(bridge::UndirectedRows u, g.undirected());
  return DegreeStore(std::move(u));
}

py::PyResult int_pair(std::uint64_t x, std::uint64_t y) {
  VKO_TRY(py::Owned a, py::take(PyLong_FromUnsignedLongLong(x)));
  VKO_TRY(py::Owned b, py::take(PyLong_FromUnsignedLongLong(y)));
  return py::take(PyTuple_Pack(2, a.get(), b.get()));
}

// The pairs as a list of tuples. Degrees repeat: a pair met again while it
// stays in a small direct-mapped cache takes the tuple made for it before
// (tuples cannot change, so equal pairs may share one).
py::PyResult pair_list(const std::vector<ka::DegreePair>& pairs) {
  VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(pairs.size()))));
  constexpr int kCacheBits = 12;
  std::vector<std::pair<ka::DegreePair, py::Owned>> cache(std::size_t{1} << kCacheBits);
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    const ka::DegreePair& p = pairs[k];
    auto& [key, tuple] = cache[ka::DegreePairHash{}(p) * 0x9e3779b97f4a7c15ULL >> (64 - kCacheBits)];
    if (!tuple || key != p) {
      VKO_TRY(py::Owned t, int_pair(p.first, p.second));
      key = p;
      tuple = std::move(t);
    }
    VKO_CHECK(py::check(
        PyList_SetItem(list.get(), static_cast<Py_ssize_t>(k), py::Owned::borrow(tuple.get()).release())));
  }
  return list;
}

py::PyResult degree_mixing_to_dict(const ka::DegreeMixing& mixing) {
  VKO_TRY(py::Owned d, py::take(PyDict_New()));
  for (const auto& [xy, count] : mixing) {
    VKO_TRY(py::Owned key, int_pair(xy.first, xy.second));
    VKO_TRY(py::Owned value, py::take(PyLong_FromUnsignedLongLong(count)));
    VKO_CHECK(py::check(PyDict_SetItem(d.get(), key.get(), value.get())));
  }
  return d;
}

py::PyResult attribute_mixing_to_dict(const ka::AttributeMixing& mixing) {
  std::vector<py::Owned> texts;
  texts.reserve(mixing.values.size());
  for (const std::string& v : mixing.values) {
    VKO_TRY(py::Owned t, py::take(PyUnicode_FromStringAndSize(v.data(), static_cast<Py_ssize_t>(v.size()))));
    texts.push_back(std::move(t));
  }
  const ka::PairCounts::Rows rows = mixing.counts.rows();
  VKO_TRY(py::Owned d, py::take(PyDict_New()));
  for (std::size_t i = 0; i + 1 < rows.offsets.size(); ++i)
    for (std::size_t e = rows.offsets[i]; e < rows.offsets[i + 1]; ++e) {
      const auto [j, count] = rows.entries[e];
      VKO_TRY(py::Owned key, py::take(PyTuple_Pack(2, texts[i].get(), texts[j].get())));
      VKO_TRY(py::Owned value, py::take(PyLong_FromUnsignedLongLong(count)));
      VKO_CHECK(py::check(PyDict_SetItem(d.get(), key.get(), value.get())));
    }
  return d;
}

// The undirected simple store of `g` and its nodes' values of the named
// attribute as Python shows them (live dict edits included), for the
// functions that read one (the attribute converted first).
struct AttributeCall {
  GraphRef g;
  bridge::UndirectedRows store;
  bridge::NodeAttributeValues values;
};

py::Result<AttributeCall> attribute_call(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(std::string_view attribute, a.get<py::Str>(1));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(bridge::UndirectedRows store, g.undirected());
  VKO_TRY(bridge::NodeAttributeValues values, bridge::node_attribute_values(g, *store, attribute));
  return AttributeCall{std::move(g), std::move(store), std::move(values)};
}

}  // namespace

py::PyResult node_degree_xy_accel(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(std::string_view x, a.get_or<py::Str>(1, "out"));
  VKO_TRY(std::string_view y, a.get_or<py::Str>(2, "in"));
  // Checked, then ignored: the pairs cover every edge, unweighted.
  VKO_TRY(auto weight, a.opt<py::Str>(3));
  VKO_TRY(auto nodes, a.opt<py::Sequence>(4));
  (void)weight;
  (void)nodes;
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(DegreeStore store, degree_store(g));
  std::vector<ka::DegreePair> pairs;
  if (const auto* u = std::get_if<bridge::UndirectedRows>(&store)) {
    pairs = released([&] { return ka::node_degree_xy(**u); });
  } else {
    const auto& d = std::get<bridge::DirectedRows>(store);
    pairs = released([&] { return ka::node_degree_xy_directed(*d, x, y); });
  }
  return pair_list(pairs);
}

py::PyResult degree_mixing_dict_accel(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(DegreeStore store, degree_store(g));
  ka::DegreeMixing mixing;
  if (const auto* u = std::get_if<bridge::UndirectedRows>(&store)) {
    mixing = released([&] { return ka::degree_mixing_dict(**u); });
  } else {
    const auto& d = std::get<bridge::DirectedRows>(store);
    mixing = released([&] { return ka::degree_mixing_dict_directed(*d); });
  }
  return degree_mixing_to_dict(mixing);
}

py::PyResult attribute_mixing_dict_accel(py::Args& a) {
  VKO_TRY(AttributeCall c, attribute_call(a));
  const ka::AttributeMixing mixing = released([&] { return ka::attribute_mixing_dict(*c.store, c.values.by_index); });
  return attribute_mixing_to_dict(mixing);
}

py::PyResult degree_assortativity_coefficient(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(bridge::UndirectedRows store, g.undirected());
  const double r = released([&] { return ka::degree_assortativity_coefficient(*store).coefficient; });
  return py::take(PyFloat_FromDouble(r));
}

py::PyResult degree_assortativity_coefficient_directed(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (g.kind() != GraphClassKind::DiGraph) return py::none();
  const auto* store = g.digraph_store();
  const double r = released([&] { return ka::degree_assortativity_coefficient_directed(*store).coefficient; });
  return py::take(PyFloat_FromDouble(r));
}

py::PyResult numeric_assortativity_coefficient_accel(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(std::string_view attribute, a.get<py::Str>(1));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(bridge::UndirectedRows store, g.undirected());
  VKO_TRY(const std::vector<std::optional<double>> numbers, bridge::node_attribute_numbers(g, *store, attribute));
  const double r = released([&] { return ka::numeric_assortativity_coefficient(*store, numbers); });
  return py::take(PyFloat_FromDouble(r));
}

py::PyResult attribute_assortativity_accel(py::Args& a) {
  VKO_TRY(AttributeCall c, attribute_call(a));
  const double r = released([&] { return ka::attribute_assortativity(*c.store, c.values.by_index); });
  return py::take(PyFloat_FromDouble(r));
}

py::PyResult attribute_assortativity_coefficient_accel(py::Args& a) { return attribute_assortativity_accel(a); }

}  // namespace _vko::algorithms::assortativity
