#include "python/binding/binding.hpp"
#include "python/digraph/digraph_functions.hpp"
#include "python/graph/graph_query_functions.hpp"
#include "python/multigraph/multigraph_functions.hpp"
#include "python/lib/registry.hpp"

namespace _vko::readwrite {

py::Status register_all(PyObject* module) {
    return py::add_entries(module, {
        // py::fn<&read_edgelist>("read_edgelist(...)", "..."),
        py::fn<&edges_nbunch_data>("edges_nbunch_data(g, nbunch, with_data)",
                                   "Edges at the listed nodes, each once, for a Graph."),
        py::fn<&edges_nbunch_count>("edges_nbunch_count(g, nbunch)",
                                    "The number of edges edges_nbunch_data lists."),
        py::fn<&digraph::digraph_absorb_graph_bidirected>("digraph_absorb_graph_bidirected(dg, g)",
                                                          "Fill a new DiGraph from a Graph, each edge as two arcs."),
        py::fn<&multigraph_absorb_graph>("multigraph_absorb_graph(mg, g)",
                                         "Fill a new MultiGraph from a Graph, every edge with the key 0."),
    });
}

}  // namespace _vko::readwrite
