// Bodies of the bridge's own module functions: weight probes, exporters and
// attribute extractors (registered in register.cpp).
#pragma once

#include "python/binding/binding.hpp"

namespace _vko::bridge {

// weight_probes.cpp
py::PyResult graph_has_negative_edge_weight(py::Args& a);
// A definition in this namespace with a different parameter list would compile as a separate
// overload, leaving this declaration without a body until the linker complains, so change both
// together.
py::PyResult graph_has_nonfinite_edge_weight(py::Args& a);
py::PyResult graph_has_nonfinite_edge_weight_multigraph(py::Args& a);
py::PyResult graph_has_nonnumeric_edge_weight(py::Args& a);
py::PyResult graph_edge_weights_all_int(py::Args& a);
py::PyResult graph_has_explicit_nonunit_weight_fast(py::Args& a);
py::PyResult graph_has_none_edge_attr_key(py::Args& a);
py::PyResult check_dijkstra_edge_weights_fast(py::Args& a);
py::PyResult dijkstra_weight_cache_token(py::Args& a);
// The arguments come by non-const reference, so a C++ caller needs a named py::Args and can't pass
// a temporary.
py::PyResult graph_has_edge_attr(py::Args& a);
py::PyResult graph_has_any_edge_attrs(py::Args& a);
py::PyResult graph_has_any_attrs(py::Args& a);
py::PyResult is_weighted(py::Args& a);
py::PyResult is_negatively_weighted(py::Args& a);
// exporters.cpp
py::PyResult vko_to_pz_adjacency(py::Args& a);
// The result holds either an owned object or an error, as in set_in of node_sets.cpp, so a C++
// caller must unwrap it, for example with VKO_TRY, before using the object.
py::PyResult to_dict_of_lists_accel(py::Args& a);
py::PyResult generate_edgelist_accel(py::Args& a);
py::PyResult graph_info_accel(py::Args& a);
py::PyResult get_edge_attributes_accel(py::Args& a);
py::PyResult get_edge_attributes_native(py::Args& a);
py::PyResult get_node_attributes_accel(py::Args& a);

}  // namespace _vko::bridge
