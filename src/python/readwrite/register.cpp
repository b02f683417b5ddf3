#include "python/binding/binding.hpp"
#include "python/digraph/digraph_functions.hpp"
#include "python/graph/graph_query_functions.hpp"
#include "python/multigraph/multigraph_functions.hpp"
#include "python/lib/registry.hpp"
#include "python/readwrite/fast_paths.hpp"
#include "python/readwrite/formats.hpp"
#include "python/readwrite/node_link.hpp"

namespace _vko::readwrite {

py::Status register_all(PyObject* module) {
    VKO_CHECK(register_fast_paths(module));
    VKO_CHECK(register_dict_exports(module));
    return py::add_entries(module, {
        py::fn<&read_edgelist>("read_edgelist(path, mode=None)",
                               "Read an edge list (left right [name=value;...]) into a new Graph."),
        py::fn<&write_edgelist>("write_edgelist(g, path)",
                                "Write each edge of a Graph or DiGraph as a line: the two node keys and the attribute dict."),
        py::fn<&read_adjlist>("read_adjlist(path, mode=None)",
                              "Read an adjacency list (a node and its neighbours per line) into a new Graph."),
        py::fn<&write_adjlist>("write_adjlist(g, path, comments=\"#\", delimiter=\" \", encoding=\"utf-8\")",
                               "Write a Graph or DiGraph as an adjacency list, one line per node."),
        py::fn<&node_link_data>("node_link_data(g)",
                                "The JSON graph document of a Graph or DiGraph as Python data."),
        py::fn<&node_link_graph>("node_link_graph(data, directed=False, multigraph=True, attrs=None, "
                                 "source=\"source\", target=\"target\", name=\"id\", key=\"key\", "
                                 "link=\"links\", mode=None)",
                                 "A new Graph or DiGraph from JSON graph document data."),
        py::fn<&read_json_graph>("read_json_graph(path, mode=None)",
                                 "A new Graph or DiGraph from a JSON graph document text."),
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
