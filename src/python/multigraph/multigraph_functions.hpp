// Module functions of the MultiGraph class's subsystem.
#pragma once

#include "python/binding/args.hpp"
#include "python/binding/error.hpp"

namespace _vko {

// multigraph_absorb_graph(mg, g) -> bool
py::PyResult multigraph_absorb_graph(py::Args& a);

}  // namespace _vko
