// The node-link functions over the engine's JSON graph document.
#pragma once

#include "python/binding/binding.hpp"

namespace _vko::readwrite {

py::PyResult node_link_data(py::Args& a);
py::PyResult node_link_graph(py::Args& a);
py::PyResult read_json_graph(py::Args& a);

}  // namespace _vko::readwrite
