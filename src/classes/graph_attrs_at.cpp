// Graph: attribute writes by edge storage position.
#include "classes/graph.hpp"

namespace vko_classes {

bool Graph::replace_edge_attrs_at(std::size_t position, vko_runtime::AttrMap attrs) {
  settle_for_write();
  if (position >= edges_.size()) return false;
  if (vko_runtime::attr_maps_identical(*edge_attrs_.at(position), attrs)) return true;
  edge_attrs_.assign(position, std::move(attrs));
  frame_.advance_revision(1);
  return true;
}

}  // namespace vko_classes
