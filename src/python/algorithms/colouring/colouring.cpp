// The greedy colouring functions: the strategy text is read first, then the
// graph is borrowed, its simple store (undirected, or for the directed
// colouring the directed one) coloured with the lock released, and the
// result answered as a dict whose key order is the colouring order.
#include <memory>
#include <string>
#include <vector>

#include "algorithms/colouring/colouring.hpp"
#include "python/algorithms/colouring/colouring.hpp"
#include "python/bridge/graph_ref.hpp"
#include "python/classes/collector_hold.hpp"

namespace _vko::algorithms::colouring {

namespace {

namespace va = vko_algorithms;
using bridge::extract_graph;
using bridge::GraphRef;
using bridge::NodeObjects;
using bridge::released;

// {node object: colour} in colouring order.
py::PyResult colouring_dict(const GraphRef& g, const va::GreedyColoringResult& r) {
  VKO_TRY(NodeObjects objs, g.node_objects());
  CollectorPause pause;
  VKO_TRY(py::Owned out, py::take(PyDict_New()));
  for (const auto& [v, c] : r.coloring) {
    VKO_TRY(py::Owned colour, py::take(PyLong_FromUnsignedLongLong(c)));
    VKO_CHECK(py::check(PyDict_SetItem(out.get(), objs.at(v), colour.get())));
  }
  return out;
}

// The strategy text. A str that UTF-8 cannot encode (one holding a lone
// surrogate) names no strategy of the table: it is taken with its surrogates
// written as they are, and so colours as every other unknown text does.
py::Result<std::string> strategy_text(py::Args& a) {
  PyObject* given = a[1].get();
  if (given && PyUnicode_Check(given)) {
    Py_ssize_t size = 0;
    if (const char* text = PyUnicode_AsUTF8AndSize(given, &size)) return std::string(text, static_cast<std::size_t>(size));
    if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) return py::Error::raised();
    PyErr_Clear();
    VKO_TRY(py::Owned bytes, py::take(PyUnicode_AsEncodedString(given, "utf-8", "surrogatepass")));
    const char* text = PyBytes_AsString(bytes.get());
    if (!text) return py::Error::raised();
    return std::string(text, static_cast<std::size_t>(PyBytes_Size(bytes.get())));
  }
  VKO_TRY(std::string_view text, a.get_or<py::Str>(1, "largest_first"));
  return std::string(text);
}

}  // namespace

py::PyResult greedy_color(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(const std::string strategy, strategy_text(a));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  VKO_TRY(bridge::UndirectedRows store, g.undirected());
  std::shared_ptr<const std::vector<vko_classes::NodeIndex>> name_order;
  if (va::greedy_color_strategy_reads_names(strategy)) {
    VKO_TRY(name_order, g.canonical_order());
  }
  auto r = released([&] { return va::greedy_color_with_strategy(*store, strategy, name_order.get()); });
  return colouring_dict(g, r);
}

py::PyResult greedy_color_directed_accel(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  if (!g.is_directed()) return error_to_py(ErrorKind::general, "directed graph expected");
  VKO_TRY(bridge::DirectedRows store, g.directed_rows());
  auto r = released([&] { return va::greedy_color_directed_largest_first(*store); });
  return colouring_dict(g, r);
}

}  // namespace _vko::algorithms::colouring
