// The GML functions of the module (gml.cpp).
#pragma once

#include "python/binding/binding.hpp"

namespace _vko::readwrite {

py::PyResult read_gml(py::Args& a);
py::PyResult write_gml(py::Args& a);
py::PyResult write_gml_pz_int_noattr(py::Args& a);
py::PyResult write_gml_pz_int_edge_attrs(py::Args& a);

}  // namespace _vko::readwrite
