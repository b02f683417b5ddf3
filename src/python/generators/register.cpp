#include "python/binding/binding.hpp"
#include "python/generators/generators.hpp"
#include "python/generators/random_models.hpp"
#include "python/lib/registry.hpp"

namespace _vko::generators {

py::Status register_all(PyObject* module) {
    using G = vko_generators::GraphGenerator;
    VKO_CHECK(register_random_models(module));
    return py::add_entries(module, {
        py::fn<&count_function<&G::path_graph>>("path_graph(n)", "Path graph on the nodes 0 .. n-1."),
        py::fn<&count_function<&G::star_graph>>("star_graph(n)", "Star graph: hub 0 and the spokes 1 .. n."),
        py::fn<&count_function<&G::cycle_graph>>("cycle_graph(n)", "Cycle graph on the nodes 0 .. n-1."),
        py::fn<&empty_graph>("empty_graph(n=0)", "Graph of the nodes 0 .. n-1 and no edge."),
        py::fn<&count_function<&G::complete_graph>>("complete_graph(n)", "Complete graph on the nodes 0 .. n-1."),
        py::fn<&count_function<&G::circular_ladder_graph>>(
            "circular_ladder_graph_native(n)", "Circular ladder: two rings of n nodes joined by rungs."),
    });
}

}  // namespace _vko::generators
