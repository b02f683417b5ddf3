/*
 * Fills the given Python module with the graph generator functions. Control first passes through
 * register_seeded and register_random_models, which add their own entries. A table of generators
 * that take no seed follows: classic families, grids, lattices and Kneser graphs. Generators that
 * need just a required n share the count_function wrapper, while the rest, such as empty_graph
 * with its optional n, have a wrapper each.
 */
#include "python/binding/binding.hpp"
#include "python/generators/generators.hpp"
#include "python/generators/lattice.hpp"
#include "python/generators/random_models.hpp"
#include "python/lib/registry.hpp"

namespace _vko::generators {

py::Status register_all(PyObject* module) {
    using G = vko_generators::GraphGenerator;
    // A failed status goes straight back to the caller, so no later group is added after a
    // failure.
    VKO_CHECK(register_seeded(module));
    VKO_CHECK(register_random_models(module));
    // The text before the parenthesis is the Python name and may differ from the C++ one:
    // circular_ladder_graph is offered as circular_ladder_graph_native.
    return py::add_entries(module, {
        py::fn<&count_function<&G::path_graph>>("path_graph(n)", "Path graph on the nodes 0 .. n-1."),
        py::fn<&count_function<&G::star_graph>>("star_graph(n)", "Star graph: hub 0 and the spokes 1 .. n."),
        py::fn<&count_function<&G::cycle_graph>>("cycle_graph(n)", "Cycle graph on the nodes 0 .. n-1."),
        py::fn<&empty_graph>("empty_graph(n=0)", "Graph of the nodes 0 .. n-1 and no edge."),
        py::fn<&count_function<&G::complete_graph>>("complete_graph(n)", "Complete graph on the nodes 0 .. n-1."),
        py::fn<&count_function<&G::circular_ladder_graph>>(
            "circular_ladder_graph_native(n)", "Circular ladder: two rings of n nodes joined by rungs."),
        // Lattices and Kneser graphs with int or tuple nodes.
        py::fn<&grid_graph_native>("grid_graph_native(dimensions, periodic)",
                                   "Grid of one path (cycle where periodic) per dimension."),
        py::fn<&grid_2d_graph_simple>("grid_2d_graph_simple(m, n)", "The m x n grid with (i, j) nodes."),
        py::fn<&kneser_graph_native>("kneser_graph_native(n, k)", "Kneser graph K(n, k) with tuple nodes."),
        py::fn<&hexagonal_lattice_graph_simple>("hexagonal_lattice_graph_simple(m, n, with_positions=False)",
                                                "Hexagonal lattice of m x n hexagons with (i, j) nodes."),
        py::fn<&triangular_lattice_graph_simple>("triangular_lattice_graph_simple(m, n, with_positions=False)",
                                                 "Triangular lattice of m x n triangles with (i, j) nodes."),
    });
}

}  // namespace _vko::generators
