// Module functions of the Graph read side, registered by their subsystem's
// table: edge listings by source node.
#pragma once

#include "python/binding/args.hpp"
#include "python/binding/error.hpp"

namespace _vko {

// edges_nbunch_data(g, nbunch, with_data): [(u, v, dict or None)] for the
// edges at the listed nodes, or None when g is no Graph or is borrowed.
py::PyResult edges_nbunch_data(py::Args& a);
// edges_nbunch_count(g, nbunch): the length of that list without building it;
// None for the other graph classes.
py::PyResult edges_nbunch_count(py::Args& a);

}  // namespace _vko
