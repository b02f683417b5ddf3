// Bodies of the triangle family's module functions (registered in register.cpp).
#pragma once

#include "python/binding/binding.hpp"
#include "python/bridge/graph_ref.hpp"

namespace _vko::algorithms::clustering {

py::PyResult triangles(py::Args& a);
py::PyResult clustering(py::Args& a);
py::PyResult clustering_accel(py::Args& a);
py::PyResult average_clustering(py::Args& a);
py::PyResult average_clustering_accel(py::Args& a);
py::PyResult transitivity(py::Args& a);
py::PyResult transitivity_accel(py::Args& a);
py::PyResult approx_average_clustering(py::Args& a);
py::PyResult all_triangles(py::Args& a);

}  // namespace _vko::algorithms::clustering
