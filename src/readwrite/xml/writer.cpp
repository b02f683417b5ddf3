// The store walks of the XML writers.
#include "readwrite/xml/xml.hpp"

namespace vko_readwrite::xml {

std::vector<StoreEdge> store_edges(const vko_classes::Graph& g) {
  std::vector<StoreEdge> out;
  const auto edges = g.edges_ordered_borrowed();
  out.reserve(edges.size());
  // The maps stand by storage position, which reference order visits out
  // of order: each is asked for some edges ahead.
  constexpr std::size_t kAhead = 16;
  for (std::size_t k = 0; k < edges.size(); ++k) {
    if (k + kAhead < edges.size()) g.prefetch_edge_attrs_at(edges[k + kAhead].position, false);
    out.push_back(StoreEdge{edges[k].left, edges[k].right, g.edge_attrs_at(edges[k].position)});
  }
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
