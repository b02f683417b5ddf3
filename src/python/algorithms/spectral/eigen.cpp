// The native halves of the eigenvalue, Laplacian spectrum and Fiedler-vector
// functions: each answers, or returns None so that the Python layer takes
// its own path. The matrix solvers run without the lock; the graph kernels
// are small and keep it.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "algorithms/linalg/dense.hpp"
#include "algorithms/linalg/spectra.hpp"
#include "python/algorithms/spectral/spectral.hpp"
#include "python/bridge/graph_ref.hpp"

namespace _vko::algorithms::spectral {

namespace {

namespace ka = vko_algorithms;
using bridge::extract_graph;
using bridge::GraphRef;
using bridge::released;

// PyList_SetItem takes over the reference it is given, which is why each float is released from
// its owner. If creating a float fails part way, the owned list goes with its unfilled slots,
// which a Python list tolerates on destruction.
py::PyResult float_list(const std::vector<double>& values) {
  VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(values.size()))));
  for (std::size_t i = 0; i < values.size(); ++i) {
    VKO_TRY(py::Owned v, py::take(PyFloat_FromDouble(values[i])));
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), v.release());
  }
  return list;
}

// The flat matrix and its order; none when the length is not n * n (a
// product past 64 bits included).
py::Result<std::optional<std::pair<std::vector<double>, std::uint64_t>>> square_matrix(py::Args& a) {
  using Matrix = std::optional<std::pair<std::vector<double>, std::uint64_t>>;
  VKO_TRY(auto matrix, a.get<py::SequenceOf<py::Float>>(0));
  VKO_TRY(std::uint64_t n, a.get<py::U64>(1));
  const auto size = ka::square_size(n);
  // A length mismatch is not an error here: n = 3 needs 9 values, so a matrix of 8 gives an empty
  // optional, which both eigenvalue functions turn into None.
  if (!size || *size != matrix.size()) return Matrix();
  return Matrix(std::pair(std::move(matrix), n));
}

}  // namespace

py::PyResult symmetric_eigvals_accel(py::Args& a) {
  VKO_TRY(auto m, square_matrix(a));
  if (!m) return py::none();
  // The lambda reads only the C++ vector copied out of the arguments, so no Python object is
  // touched while the lock is released.
  auto ev = released([&] { return ka::symmetric_eigvals(m->first, m->second); });
  if (!ev) return py::none();
  return float_list(*ev);
}

py::PyResult real_general_eigvals_accel(py::Args& a) {
  VKO_TRY(auto m, square_matrix(a));
  if (!m) return py::none();
  auto ev = released([&] { return ka::real_general_eigvals(m->first, m->second); });
  if (!ev) return py::none();
  // A complex eigenvalue such as 2+3i becomes the tuple (2.0, 3.0); a real one still gets a pair,
  // so the list has one shape throughout.
  VKO_TRY(py::Owned list, py::take(PyList_New(static_cast<Py_ssize_t>(ev->size()))));
  for (std::size_t i = 0; i < ev->size(); ++i) {
    VKO_TRY(py::Owned pair, py::take(Py_BuildValue("(dd)", (*ev)[i].first, (*ev)[i].second)));
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), pair.release());
  }
  return list;
}

py::PyResult unweighted_laplacian_spectrum_accel(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(std::optional<std::string_view> weight, a.opt<py::Str>(1));
  VKO_TRY(std::uint64_t max_n, a.get_or<py::U64>(2, 64));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  const vko_classes::Graph* store = g.graph_store();
  // Only the plain Graph class has this store; the other classes get None.
  if (!store) return py::none();
  if (weight) {
    // The kernel is given the store, while Python code may have put the weight into a live edge
    // dict, so those dicts are looked at first and a hit declines.
    VKO_TRY(bool held, bridge::live_edge_dict_holds(g, *weight));
    if (held) return py::none();
  }
  auto ev = ka::unweighted_laplacian_spectrum(*store, weight, max_n);
  if (!ev) return py::none();
  return float_list(*ev);
}

// Unlike the spectrum function, this takes no weight name and does not look into the live edge
// dicts, so it suits callers that want every edge counted alike.
py::PyResult fiedler_vector_unweighted_lanczos_accel(py::Args& a) {
  VKO_TRY(auto obj, a.get<py::Object>(0));
  VKO_TRY(std::uint64_t max_iter, a.get_or<py::U64>(1, 96));
  VKO_TRY(double tolerance, a.get_or<py::Float>(2, 1e-8));
  VKO_TRY(GraphRef g, extract_graph(obj.get()));
  const vko_classes::Graph* store = g.graph_store();
  if (!store) return py::none();
  auto y = ka::fiedler_vector_unweighted_lanczos(*store, max_iter, tolerance);
  if (!y) return py::none();
  return float_list(*y);
}

}  // namespace _vko::algorithms::spectral
