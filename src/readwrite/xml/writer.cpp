// The store walks of the XML writers.
#include "readwrite/xml/xml.hpp"

namespace vko_readwrite::xml {

std::vector<StoreEdge> store_edges(const vko_classes::Graph& g) {
  std::vector<StoreEdge> out;
  const auto edges = g.edges_ordered_borrowed();
  out.reserve(edges.size());
  for (const auto& e : edges) out.push_back(StoreEdge{e.left, e.right, g.edge_attrs_at(e.position)});
  return out;
}

std::vector<StoreEdge> store_edges(const vko_classes::digraph::DiGraph& g) {
  std::vector<StoreEdge> out;
  const auto edges = g.edges_ordered_borrowed();
  out.reserve(edges.size());
  for (const auto& e : edges) out.push_back(StoreEdge{e.left, e.right, vko_runtime::AttrMapRef(e.attrs)});
  return out;
}

}  // namespace vko_readwrite::xml
