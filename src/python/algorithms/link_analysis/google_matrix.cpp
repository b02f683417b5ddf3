// The dense Google matrix as a list of row lists, rows and columns in the
// graph's node order. Multigraphs are read through their simple projections,
// so a node pair weighs what its first parallel edge weighs.
#include <string>
#include <vector>

#include "algorithms/common/table_size.hpp"
#include "algorithms/link_analysis/link_analysis.hpp"
#include "python/algorithms/link_analysis/link_analysis.hpp"
#include "python/bridge/graph_ref.hpp"

namespace _vko::algorithms::link_analysis {

namespace ka = vko_algorithms;
using bridge::extract_graph;
using bridge::GraphRef;
using bridge::released;

// A float object and its list slot.
constexpr std::size_t kBytesPerListFloat = 32;

py::PyResult google_matrix_accel(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(double alpha, a.get_or<py::Float>(1, 0.85));
  VKO_TRY(std::string_view weight_arg, a.get_or<py::Str>(2, "weight"));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  const std::string weight(weight_arg);
  VKO_CHECK(g.edge_attrs_current());
  // The matrix and its n * n Python floats with their list slots: refuse
  // (MemoryError) what this machine cannot hold before any of it is made.
  ka::checked_table_entries(g.node_count(), g.node_count(), sizeof(double) + kBytesPerListFloat);
  std::vector<double> m;
  std::size_t n = 0;
  if (g.is_directed()) {
    VKO_TRY(bridge::DirectedRows d, g.directed_rows());
    n = d->node_count();
    m = released([&] { return ka::google_matrix_directed(*d, weight, alpha); });
  } else {
    VKO_TRY(bridge::UndirectedRows u, g.undirected());
    n = u->node_count();
    m = released([&] { return ka::google_matrix(*u, weight, alpha); });
  }
  VKO_TRY(py::Owned out, py::take(PyList_New(static_cast<Py_ssize_t>(n))));
  for (std::size_t i = 0; i < n; ++i) {
    VKO_TRY(py::Owned row, py::take(PyList_New(static_cast<Py_ssize_t>(n))));
    const double* values = m.data() + i * n;
    for (std::size_t k = 0; k < n; ++k) {
      PyObject* f = PyFloat_FromDouble(values[k]);
      if (!f) return py::Error::raised();
      PyList_SetItem(row.get(), static_cast<Py_ssize_t>(k), f);
    }
    PyList_SetItem(out.get(), static_cast<Py_ssize_t>(i), row.release());
  }
  return out;
}

}  // namespace _vko::algorithms::link_analysis
