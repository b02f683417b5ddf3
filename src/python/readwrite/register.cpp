// The tables of the reader, writer and export functions, in module order.
#include "python/binding/binding.hpp"
#include "python/lib/registry.hpp"
#include "python/readwrite/fast_paths.hpp"
#include "python/readwrite/formats.hpp"
#include "python/readwrite/node_link.hpp"
#include "python/readwrite/arrays.hpp"
#include "python/readwrite/gml.hpp"

namespace _vko::readwrite {

// Adds its one entry through a call of its own, because the tables written out in register_all do
// not list write_graphml_string_accel. A module setup that relies on those tables alone would not
// have the name. The status of add_entries is passed straight back, so the caller has to check it.
py::Status register_graphml_string(PyObject* module) {
    return py::add_entries(module, {
        py::fn<&write_graphml_string_accel>(
            "write_graphml_string_accel(g, prettyprint=True, infer_numeric_types=False, "
            "named_key_ids=False, edge_id_from_attribute=None)",
            "Return the GraphML document of a Graph or DiGraph as a str."),
    });
}

// Fills the module in four steps, and the first one that fails ends the run with its error;
// entries added before that are not taken out here, so the caller should treat the module as
// unusable. Each entry ties a C++ function to its Python signature and doc text. The parameter
// order in that text must match the positions the function reads: for read_graphml(path,
// mode=None) the reader takes the path from a[0] and the mode from position 1. Likewise, the
// weighted default-order entries have weight_attr second, while those with a nodelist have it
// third.
py::Status register_all(PyObject* module) {
    // Adjacency matrices as CSR byte buffers (and lists) and COO lists.
    VKO_CHECK(py::add_entries(module, {
        py::fn<&adjacency_csr_bytes_default_order_unweighted>(
            "adjacency_csr_bytes_default_order_unweighted(g, absent_weight_attr=None)",
            "CSR structure (indptr, indices) of a Graph or DiGraph as native int64 bytearrays."),
        py::fn<&adjacency_csr_bytes_multigraph_default_order_live_finite_checked>(
            "adjacency_csr_bytes_multigraph_default_order_live_finite_checked(g, weight_attr, default_weight)",
            "CSR of a MultiGraph with summed parallel weights: (indptr, indices, data, data_is_int64)."),
        py::fn<&adjacency_csr_bytes_multidigraph_default_order_live_finite_checked>(
            "adjacency_csr_bytes_multidigraph_default_order_live_finite_checked(g, weight_attr, default_weight)",
            "CSR of a MultiDiGraph with summed parallel weights: (indptr, indices, data, data_is_int64)."),
        py::fn<&adjacency_csr_multidigraph_default_order_live_finite_checked>(
            "adjacency_csr_multidigraph_default_order_live_finite_checked(g, weight_attr, default_weight)",
            "CSR of a MultiDiGraph with summed parallel weights as lists (indptr, indices, data)."),
        py::fn<&adjacency_arrays_multigraph>(
            "adjacency_arrays_multigraph(g, nodelist, weight_attr, default_weight)",
            "COO lists of a multigraph over a nodelist, weights read leniently from the store."),
        py::fn<&adjacency_arrays_multigraph_finite_checked>(
            "adjacency_arrays_multigraph_finite_checked(g, nodelist, weight_attr, default_weight)",
            "COO lists of a multigraph over a nodelist with finite stored weights."),
        py::fn<&adjacency_arrays_multigraph_live_finite_checked>(
            "adjacency_arrays_multigraph_live_finite_checked(g, nodelist, weight_attr, default_weight)",
            "COO lists of a multigraph over a nodelist with finite weights as Python sees them."),
        py::fn<&adjacency_arrays_multigraph_default_order_live_finite_checked>(
            "adjacency_arrays_multigraph_default_order_live_finite_checked(g, weight_attr, default_weight)",
            "COO lists of a multigraph in node order with finite weights as Python sees them."),
    }));
    // Runs after the matrix table and before the readers and writers, which keeps the entries in
    // module order. A failure here returns at once, so neither the dict exports nor the table
    // below are added.
    VKO_CHECK(register_fast_paths(module));
    // Works on the same module object as the steps around it, and its error likewise stops the
    // last table from being added.
    VKO_CHECK(register_dict_exports(module));
    // The last step needs no check of its own, since its status is the result of the whole
    // function. Some entries share one body, so a change to one reaches the other: read_graphml
    // and read_gexf both run run_xml_reader, which opens the input before it resolves the mode, so
    // an unreadable path is reported ahead of an unknown mode name. write_gexf and
    // write_gexf_string_accel both take their text from write_gexf_content; the first sends it to
    // the path and returns None, the second returns it as a str. The GraphML and GEXF writers
    // offer no mode because they run the engine as hardened.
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
        py::fn<&read_graphml>("read_graphml(path, mode=None)",
                              "Read a GraphML document into a new Graph or DiGraph (as its edgedefault declares)."),
        py::fn<&write_graphml>("write_graphml(g, path)", "Write a Graph or DiGraph as a GraphML document."),
        py::fn<&read_gexf>("read_gexf(path, mode=None)",
                           "Read a GEXF document into a new Graph or DiGraph (as its defaultedgetype declares)."),
        py::fn<&write_gexf>("write_gexf(g, path)", "Write a Graph or DiGraph as a GEXF 1.2draft document."),
        py::fn<&write_gexf_string_accel>("write_gexf_string_accel(g)",
                                         "A Graph or DiGraph as a GEXF 1.2draft document, returned as a str."),
        py::fn<&read_gml>("read_gml(path, label=\"label\", destringizer=None, mode=None)",
                          "Read a GML graph block into a new Graph, or a DiGraph when it declares directed 1."),
        py::fn<&write_gml>("write_gml(g, path)",
                           "Write a Graph or DiGraph as GML with its graph, node and edge attributes."),
        py::fn<&write_gml_pz_int_noattr>("write_gml_pz_int_noattr(g, path)",
                                         "Write a Graph of plain int nodes without attributes as GML, ids by "
                                         "position; False (nothing written) for any other graph."),
        py::fn<&write_gml_pz_int_edge_attrs>("write_gml_pz_int_edge_attrs(g, path)",
                                             "Write a Graph of plain int nodes and reference-form edge attributes "
                                             "as GML, ids by position; False (nothing written) otherwise."),
    });
}

}  // namespace _vko::readwrite
