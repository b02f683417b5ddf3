// Eulerian tests and tours, chordality, the cliques and treewidth of chordal
// graphs, and asteroidal triples.
#pragma once

#include <Python.h>

#include "python/binding/binding.hpp"

namespace _vko::algorithms::cycles {

py::Status register_cycles_euler_chordal(PyObject* module);

// euler.cpp
py::PyResult is_eulerian(py::Args& a);
py::PyResult has_eulerian_path(py::Args& a);
py::PyResult is_semieulerian(py::Args& a);
py::PyResult eulerian_circuit(py::Args& a);
py::PyResult eulerian_path(py::Args& a);
// chordal.cpp
py::PyResult is_chordal(py::Args& a);
py::PyResult chordal_graph_cliques(py::Args& a);
py::PyResult chordal_graph_treewidth(py::Args& a);
py::PyResult is_at_free_accel(py::Args& a);
py::PyResult find_asteroidal_triple_accel(py::Args& a);

}  // namespace _vko::algorithms::cycles
