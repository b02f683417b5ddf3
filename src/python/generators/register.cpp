#include "python/binding/binding.hpp"
#include "python/generators/generators.hpp"
#include "python/lib/registry.hpp"

namespace _vko::generators {

py::Status register_all(PyObject* module) {
    return py::add_entries(module, {
        py::fn<&path_graph>("path_graph(n)", "Path graph on the nodes 0 .. n-1."),
        py::fn<&star_graph>("star_graph(n)", "Star graph: hub 0 and the spokes 1 .. n."),
        py::fn<&cycle_graph>("cycle_graph(n)", "Cycle graph on the nodes 0 .. n-1."),
        py::fn<&empty_graph>("empty_graph(n=0)", "Graph of the nodes 0 .. n-1 and no edge."),
        py::fn<&complete_graph>("complete_graph(n)", "Complete graph on the nodes 0 .. n-1."),
        py::fn<&circular_ladder_graph_native>("circular_ladder_graph_native(n)",
                                              "Circular ladder: two rings of n nodes joined by rungs."),
    });
}

}  // namespace _vko::generators
