// Bodies of the triad family's module functions (registered in register.cpp;
// node_redundancy_overlaps with the module's own functions).
#pragma once

#include "python/binding/binding.hpp"

namespace _vko::algorithms::triads {

py::PyResult triad_type_accel(py::Args& a);
py::PyResult all_triads_accel(py::Args& a);
py::PyResult triadic_census_accel(py::Args& a);
py::PyResult reciprocity(py::Args& a);
py::PyResult overall_reciprocity(py::Args& a);
py::PyResult robins_alexander_counts(py::Args& a);
py::PyResult constraint_accel(py::Args& a);
py::PyResult constraint_directed_accel(py::Args& a);
py::PyResult local_constraint_accel(py::Args& a);
py::PyResult effective_size_accel(py::Args& a);
py::PyResult effective_size_directed_accel(py::Args& a);
py::PyResult node_redundancy_overlaps(py::Args& a);

}  // namespace _vko::algorithms::triads
