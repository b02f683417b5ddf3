// Isomorphism: the exact test, the invariant pre-checks and the mappings.
#pragma once

#include "python/binding/binding.hpp"

namespace _vko::algorithms::isomorphism {

py::PyResult is_isomorphic(py::Args& a);
py::PyResult could_be_isomorphic(py::Args& a);
py::PyResult fast_could_be_isomorphic(py::Args& a);
py::PyResult faster_could_be_isomorphic(py::Args& a);
py::PyResult vf2pp_isomorphism_accel(py::Args& a);
py::PyResult vf2pp_all_isomorphisms_accel(py::Args& a);

}  // namespace _vko::algorithms::isomorphism
