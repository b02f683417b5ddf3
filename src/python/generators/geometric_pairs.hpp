// geometric_pairs_grid(positions, radius, p): the pairs of
// vko_generators::geometric_pairs as a list of (i, j) tuples; None for input
// the Python layer's own search serves (a non-finite coordinate, an empty or
// ragged point, a radius whose power overflows).
#pragma once

#include "python/binding/binding.hpp"

namespace _vko {

py::PyResult geometric_pairs_grid(py::Args& a);

}  // namespace _vko
