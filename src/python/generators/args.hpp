// The argument readers of the generator functions, one per kind of
// parameter, each converting or raising the binding layer's standard text
// ("argument '{name}': ..." TypeError with the conversion error as cause;
// OverflowError unchanged for a negative count or one of 2^64 or more):
//
//   count  n, m, d, k, tries: int, bool or an __index__ object read as an
//          unsigned 64-bit integer; float and None refused.
//   real   p: anything the interpreter's float conversion takes.
//   seed   a count; where the signature's default is None, an omitted seed
//          and None are both 0 (the binding counts None there as absent).
//   flag   directed: a Python bool (or NumPy's bool); None and int refused.
//
// Parameters that are accepted and never read (create_using) have no reader.
#pragma once

#include <cstddef>
#include <cstdint>

#include "python/binding/binding.hpp"

namespace _vko::generators::args {

inline py::Result<std::uint64_t> count(const py::Args& a, std::size_t i) { return a.get<py::U64>(i); }
inline py::Result<std::uint64_t> count_or(const py::Args& a, std::size_t i, std::uint64_t fallback) {
    return a.get_or<py::U64>(i, fallback);
}
inline py::Result<double> real(const py::Args& a, std::size_t i) { return a.get<py::Float>(i); }
// A required seed.
inline py::Result<std::uint64_t> seed(const py::Args& a, std::size_t i) { return a.get<py::U64>(i); }
// A seed with a default (0 for `seed=None`).
inline py::Result<std::uint64_t> seed_or(const py::Args& a, std::size_t i, std::uint64_t fallback = 0) {
    return a.get_or<py::U64>(i, fallback);
}
inline py::Result<bool> flag_or(const py::Args& a, std::size_t i, bool fallback) {
    return a.get_or<py::Bool>(i, fallback);
}

}  // namespace _vko::generators::args
