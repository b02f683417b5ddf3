// network_simplex_int: the integer network simplex on flat arrays, added to
// the module beside the other module-level services (no graph object).
#include "python/algorithms/min_cost_flow/network_simplex.hpp"

#include <string>
#include <vector>

#include "algorithms/min_cost_flow/min_cost_flow.hpp"
#include "python/binding/binding.hpp"
#include "python/bridge/graph_ref.hpp"

namespace _vko::network_simplex {

namespace {

namespace ns = vko_algorithms::network_simplex_int;
using bridge::released;

// An array argument: TypeError and OverflowError both name it.
template <class Item>
py::Result<std::vector<typename Item::type>> int_array(py::Args& a, std::size_t i, const char* name) {
  // A converted array returns at once, and an error other than OverflowError passes through
  // untouched; an overflow alone is rebuilt below with the argument's name in front.
  auto r = a.get<py::SequenceOf<Item>>(i);
  if (r) return r;
  py::Error e = std::move(r).error();
  if (!e.matches(PyExc_OverflowError)) return e;
  // The error goes back to the interpreter so that PyErr_Fetch can split it. The fetch clears the
  // indicator and hands over three references, which the Owned values release on every path.
  std::move(e).restore();
  PyObject *type = nullptr, *value = nullptr, *trace = nullptr;
  PyErr_Fetch(&type, &value, &trace);
  py::Owned t = py::Owned::steal(type), v = py::Owned::steal(value), tb = py::Owned::steal(trace);
  py::Owned text = py::Owned::steal(v ? PyObject_Str(v.get()) : nullptr);
  if (!text) return py::Error::raised();
  return error_to_py(ErrorKind::overflow, std::string("argument '") + name + "': " + py::str_to_text(text.get()));
}

// Turns a 128-bit value into a Python int without loss: directly when it fits 64 bits, otherwise
// through its decimal text.
py::PyResult exact_int(__int128 v) {
  if (v >= INT64_MIN && v <= INT64_MAX) return py::take(PyLong_FromLongLong(static_cast<long long>(v)));
  const bool negative = v < 0;
  // Negating the lowest value, -2^127, would overflow. Adding 1 first gives 2^127 - 1 after
  // negation, and the last 1 is added unsigned.
  unsigned __int128 u = negative ? static_cast<unsigned __int128>(-(v + 1)) + 1 : static_cast<unsigned __int128>(v);
  std::string digits;
  // Digits come out lowest first, with the sign last, and are reversed below. Zero took the 64-bit
  // path, so the text is never empty.
  while (u != 0) {
    digits.push_back(static_cast<char>('0' + static_cast<int>(u % 10)));
    u /= 10;
  }
  if (negative) digits.push_back('-');
  std::string text(digits.rbegin(), digits.rend());
  return py::take(PyLong_FromString(text.c_str(), nullptr, 10));
}

}  // namespace

py::PyResult network_simplex_int(py::Args& a) {
  VKO_TRY(auto demands, int_array<py::Int>(a, 0, "node_demands"));
  VKO_TRY(auto src, int_array<py::U64>(a, 1, "src"));
  VKO_TRY(auto tgt, int_array<py::U64>(a, 2, "tgt"));
  VKO_TRY(auto cap, int_array<py::Int>(a, 3, "cap"));
  VKO_TRY(auto wt, int_array<py::Int>(a, 4, "wt"));
  auto cap_inf_r = a.get<py::Int>(5);
  if (!cap_inf_r) {
    py::Error e = std::move(cap_inf_r).error();
    if (!e.matches(PyExc_OverflowError)) return e;
    PyErr_Clear();
    return error_to_py(ErrorKind::overflow, "argument 'cap_inf': int too large to convert to a signed 64-bit int");
  }
  const std::int64_t cap_inf = *cap_inf_r;
  // With cap_inf 100, capacities 100 and 250 become unbounded while 99 stays. This runs before
  // check_input, which therefore sees the replaced values.
  for (auto& c : cap)
    if (c >= cap_inf) c = ns::kUnbounded;
  if (auto bad = ns::check_input(demands, src, tgt, cap, wt)) {
    if (bad->kind == ns::InputError::Kind::overflow) return error_to_py(ErrorKind::overflow, bad->message);
    return error_to_py(ErrorKind::value, bad->message);
  }
  // The arrays are the call's own copies: the solve needs no lock.
  ns::Result r = released([&] { return ns::network_simplex_int(demands, src, tgt, cap, wt); });
  VKO_TRY(py::Owned status, py::take(PyLong_FromLong(r.status)));
  // The total can exceed 64 bits even though each input fits.
  VKO_TRY(py::Owned cost, exact_int(r.cost));
  VKO_TRY(py::Owned flows, py::take(PyList_New(static_cast<Py_ssize_t>(r.flows.size()))));
  for (std::size_t k = 0; k < r.flows.size(); ++k) {
    VKO_TRY(py::Owned f, py::take(PyLong_FromLongLong(r.flows[k])));
    // PyList_SetItem takes over the reference, hence the release.
    PyList_SetItem(flows.get(), static_cast<Py_ssize_t>(k), f.release());
  }
  // The status is returned as a number beside cost and flows, not raised as an exception.
  return py::take(PyTuple_Pack(3, status.get(), cost.get(), flows.get()));
}

}  // namespace _vko::network_simplex
