// The module functions of the bridge folder, in module order.
#include "python/bridge/register.hpp"

#include "python/bridge/module_functions.hpp"

namespace _vko::bridge {

// Hands the module one table of entries, each pairing a bridge function, fixed at compile time as
// a template argument, with a text giving its Python name and parameters. The functions take the
// graph as their first parameter, g; they probe weights and attributes or export adjacency, edge
// lists and attributes. The status of add_entries goes back unchanged, so the caller must check it
// to learn of a failed registration.
py::Status register_bridge(PyObject* module) {
  // The text repeats the name of the function beside it, so a rename has to change both. Defaults
  // are written in the text too: is_weighted(g) stands for weight="weight", while
  // graph_has_edge_attr lists weight_attr with no default.
  return py::add_entries(module, {
      py::fn<&graph_has_negative_edge_weight>("graph_has_negative_edge_weight(g, weight_attr)"),
      py::fn<&graph_has_nonfinite_edge_weight>("graph_has_nonfinite_edge_weight(g, weight_attr)"),
      py::fn<&graph_has_nonfinite_edge_weight_multigraph>("graph_has_nonfinite_edge_weight_multigraph(g, weight_attr)"),
      py::fn<&graph_has_nonnumeric_edge_weight>("graph_has_nonnumeric_edge_weight(g, weight_attr)"),
      py::fn<&graph_edge_weights_all_int>("graph_edge_weights_all_int(g, weight_attr)"),
      py::fn<&graph_has_explicit_nonunit_weight_fast>("graph_has_explicit_nonunit_weight_fast(g, weight_attr)"),
      py::fn<&graph_has_none_edge_attr_key>("graph_has_none_edge_attr_key(g)"),
      py::fn<&check_dijkstra_edge_weights_fast>(
          "check_dijkstra_edge_weights_fast(g, weight_attr, require_exact_string_nodes=False)"),
      py::fn<&dijkstra_weight_cache_token>("dijkstra_weight_cache_token(g)"),
      py::fn<&graph_has_edge_attr>("graph_has_edge_attr(g, weight_attr)"),
      py::fn<&graph_has_any_edge_attrs>("graph_has_any_edge_attrs(g)"),
      py::fn<&graph_has_any_attrs>("graph_has_any_attrs(g)"),
      py::fn<&is_weighted>("is_weighted(g, weight=\"weight\")"),
      py::fn<&is_negatively_weighted>("is_negatively_weighted(g, weight=\"weight\")"),
      py::fn<&vko_to_pz_adjacency>("vko_to_pz_adjacency(g)"),
      py::fn<&to_dict_of_lists_accel>("to_dict_of_lists_accel(g)"),
      py::fn<&generate_edgelist_accel>("generate_edgelist_accel(g, delimiter=\" \")"),
      py::fn<&graph_info_accel>("graph_info_accel(g)"),
      py::fn<&get_edge_attributes_accel>("get_edge_attributes_accel(g, name)"),
      py::fn<&get_edge_attributes_native>("get_edge_attributes_native(g, name)"),
      py::fn<&get_node_attributes_accel>("get_node_attributes_accel(g, name)"),
  });
}

}  // namespace _vko::bridge
