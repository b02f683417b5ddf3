// Graph's fill of a new store's nodes in one pass (the templates declared in
// graph.hpp beside place_laid_out_edges): the generators that name their
// nodes in order and lay their edges out themselves (lattices, Kneser
// graphs) include this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "classes/graph.hpp"
#include "classes/graph_detail.hpp"

namespace vko_classes {

template <class Writer>
void Graph::fill_written_nodes(std::size_t n, Writer& writer) {
  if (!nodes_.empty() || !adj_.empty()) throw std::logic_error("nodes filled into a store that has nodes");
  graph_detail::file_written_names(nodes_, n, writer);
  adj_.add_rows(n);
  self_loops_.assign(n, 0);
  frame_.advance_revision(n);
}

template <class HashOf, class NameOf>
void Graph::fill_hashed_nodes(std::size_t n, HashOf&& hash_of, NameOf&& name_of) {
  if (!nodes_.empty() || !adj_.empty()) throw std::logic_error("nodes filled into a store that has nodes");
  graph_detail::reserve_new_names(nodes_, n);
  graph_detail::file_ahead(
      nodes_, n, [&](std::size_t i) -> std::uint64_t { return hash_of(i); },
      [&](std::size_t i, std::uint64_t h) {
        nodes_.try_emplace_hashed(h, std::string_view(name_of(i)));
        return true;
      });
  adj_.add_rows(n);
  self_loops_.assign(n, 0);
  frame_.advance_revision(n);
}

}  // namespace vko_classes
