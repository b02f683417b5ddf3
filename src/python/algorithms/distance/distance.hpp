// Bodies of the distance family's module functions (registered in register.cpp).
#pragma once

#include "python/binding/binding.hpp"

namespace _vko::algorithms::distance {

// Declares the functions that the distance registration table binds to Python names; they share
// one signature, so each can be a template argument of py::fn, and arguments are read by position
// inside the bodies.
py::PyResult eccentricity(py::Args& a);
py::PyResult diameter(py::Args& a);
py::PyResult radius(py::Args& a);
py::PyResult center(py::Args& a);
py::PyResult periphery(py::Args& a);
py::PyResult barycenter(py::Args& a);
// Returns the diameter alone, although the name speaks of measures.
py::PyResult distance_measures_arm(py::Args& a);
py::PyResult wiener_index(py::Args& a);
py::PyResult hyper_wiener_index_accel(py::Args& a);
py::PyResult hyper_wiener_index_weighted_accel(py::Args& a);
py::PyResult schultz_index_accel(py::Args& a);
py::PyResult gutman_index_accel(py::Args& a);
py::PyResult harmonic_diameter_accel(py::Args& a);
py::PyResult closeness_vitality(py::Args& a);
// Also accepts directed graphs, which the arm variant below rejects.
py::PyResult average_shortest_path_length(py::Args& a);
py::PyResult average_shortest_path_length_arm(py::Args& a);
py::PyResult efficiency(py::Args& a);
py::PyResult local_efficiency(py::Args& a);
py::PyResult global_efficiency(py::Args& a);

}  // namespace _vko::algorithms::distance
