// Breadth-first layers from one or several sources, and the distance ring.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "algorithms/traversal/index_walk.hpp"
#include "algorithms/traversal/traversal.hpp"

namespace vko_algorithms {

namespace iw = index_walk;

namespace {

// Splits a breadth-first search into layers of nodes at equal distance. The public functions
// resolve sources and pick rows, then one of three builders prepares the first layer and
// layer_walk expands it, handing finished layers to the builder's callback for conversion. Builder
// and walk share the visited flags: sources are flagged before the walk starts, and later nodes
// when first met, so a node lands in one layer with the parent that reached it first. This
// constant marks a node without a parent.
constexpr std::size_t kNoParent = std::numeric_limits<std::size_t>::max();

// The parent is stored at discovery, since by the time a layer is reported the rows that led to it
// have already been scanned.
struct LayerItem {
  std::size_t node;
  std::size_t parent;  // kNoParent in the first layer
};

// Walks the layers that follow `layer` (whose nodes the caller has flagged):
// on_layer(layer) is called for each non-empty layer in order, the first
// included, and stops the walk by returning false.
template <class Rows, class OnLayer>
void layer_walk(iw::VisitedFlags& visited, std::vector<LayerItem> layer, const Rows& rows,
                OnLayer&& on_layer) {
  std::vector<LayerItem> next;
  while (!layer.empty()) {
    // The callback runs before the layer is expanded, so stopping here also saves scanning the
    // rows of the last layer wanted.
    if (!on_layer(layer)) return;
    next.clear();
    for (const LayerItem& item : layer) {
      for (const auto entry : rows(item.node)) {
        const std::size_t v = static_cast<std::size_t>(entry);
        // The range test must come first, because claim may be given only indices the flags cover;
        // entries beyond them are skipped. claim succeeds once per node, which keeps repeated
        // entries out of `next`.
        if (v < visited.size() && visited.claim(v)) next.push_back({v, item.node});
      }
    }
    // Swapping keeps both buffers' capacity for later layers; the old layer is cleared at the top
    // of the next round.
    layer.swap(next);
  }
}

// Layers of keys from one source, stopping after layer `last` (inclusive).
template <class Rows, class Keys>
KeyLayers key_layers(std::size_t n, std::optional<std::size_t> source, const Rows& rows,
                     const Keys& keys, std::uint64_t last) {
  KeyLayers out;
  // An unknown source gives no layers at all, while a known one gives at least the layer holding
  // itself.
  if (!source) return out;
  iw::VisitedFlags visited(n);
  visited.set(*source);
  std::uint64_t depth = 0;
  layer_walk(visited, {{*source, kNoParent}}, rows, [&](const std::vector<LayerItem>& layer) {
    KeyList keys_of_layer;
    keys_of_layer.reserve(layer.size());
    for (const LayerItem& item : layer) keys_of_layer.emplace_back(keys(item.node));
    out.push_back(std::move(keys_of_layer));
    // The old depth is compared, after the layer has been stored. With `last` = 2 the tests are 0
    // < 2, 1 < 2 and 2 < 2, so three layers are kept; with `last` = 0 just the source's layer is.
    return depth++ < last;
  });
  return out;
}

// All sources form one first layer, so a node's layer is its distance from the nearest source.
// Keys the lookup does not find are dropped.
template <class Rows, class Keys, class Lookup>
ParentLayers parent_layers(std::size_t n, std::span<const std::string_view> sources,
                           const Rows& rows, const Keys& keys, const Lookup& lookup) {
  ParentLayers out;
  iw::VisitedFlags visited(n);
  std::vector<LayerItem> first;
  for (const std::string_view key : sources) {
    const std::optional<std::size_t> s = lookup(key);
    // claim also removes duplicates: a source listed twice enters the first layer once, at its
    // first position.
    if (s && visited.claim(*s)) first.push_back({*s, kNoParent});
  }
  layer_walk(visited, std::move(first), rows, [&](const std::vector<LayerItem>& layer) {
    std::vector<LayerEntry> entries;
    entries.reserve(layer.size());
    for (const LayerItem& item : layer) {
      std::optional<std::string> parent;
      // The marker must never reach `keys`, as it is not a node index. First-layer nodes therefore
      // leave the parent empty.
      if (item.parent != kNoParent) parent.emplace(keys(item.parent));
      entries.push_back({std::string(keys(item.node)), std::move(parent)});
    }
    out.push_back(std::move(entries));
    return true;
  });
  return out;
}

// The counterpart of parent_layers for callers who already hold indices, so a range test takes the
// place of the key lookup.
template <class Rows>
IndexLayers index_layers(std::size_t n, std::span<const std::size_t> sources, const Rows& rows) {
  IndexLayers out;
  iw::VisitedFlags visited(n);
  std::vector<LayerItem> first;
  for (const std::size_t s : sources) {
    if (s < n && visited.claim(s)) first.push_back({s, kNoParent});
  }
  layer_walk(visited, std::move(first), rows, [&](const std::vector<LayerItem>& layer) {
    std::vector<IndexEdge> entries;
    entries.reserve(layer.size());
    // The parent is passed on unchanged, so first-layer entries carry kNoParent itself and readers
    // must test for it before using it as an index.
    for (const LayerItem& item : layer) entries.emplace_back(item.node, item.parent);
    out.push_back(std::move(entries));
    return true;
  });
  return out;
}

// Taking the layers by value lets the wanted one be moved out. A distance past the last layer
// gives an empty list: a path of 3 nodes walked from its end has layers 0 to 2, so distance 5
// finds nothing. An unknown source, with no layers, is covered by the same test.
KeyList ring_of(KeyLayers layers, std::uint64_t distance) {
  if (distance >= layers.size()) return {};
  return std::move(layers[static_cast<std::size_t>(distance)]);
}

}  // namespace

KeyLayers bfs_layers(const Graph& graph, std::string_view source) {
  return key_layers(graph.node_count(), graph.node_index(source),
                    iw::vector_rows(graph.adjacency()),
                    [&](std::size_t i) { return graph.node_name(i); }, iw::kNoLimit);
}

KeyLayers bfs_layers_directed(const DiGraph& graph, std::string_view source) {
  return key_layers(graph.node_count(), graph.node_index(source),
                    iw::vector_rows(graph.succ_rows()),
                    [&](std::size_t i) { return graph.node_key(i); }, iw::kNoLimit);
}

ParentLayers bfs_layers_multi_with_parents(const Graph& graph,
                                           std::span<const std::string_view> sources) {
  return parent_layers(
      graph.node_count(), sources, iw::vector_rows(graph.adjacency()),
      [&](std::size_t i) { return graph.node_name(i); },
      [&](std::string_view key) { return graph.node_index(key); });
}

ParentLayers bfs_layers_directed_multi_with_parents(const DiGraph& graph,
                                                    std::span<const std::string_view> sources) {
  const auto keys = [&](std::size_t i) { return graph.node_key(i); };
  const auto lookup = [&](std::string_view key) { return graph.node_index(key); };
  const auto csr = graph.csr();
  // Both branches differ just in how successor rows are stored; keys, lookup and node count are
  // shared, so either yields layers over the same indices.
  if (csr) {
    return parent_layers(graph.node_count(), sources, iw::CsrRows{csr.value().get(), false}, keys,
                         lookup);
  }
  return parent_layers(graph.node_count(), sources, iw::vector_rows(graph.succ_rows()), keys,
                       lookup);
}

// The distance is used twice: as the last layer to build, which ends the search early, and as the
// layer to take. Distance 0 returns the source alone.
KeyList descendants_at_distance(const Graph& graph, std::string_view source,
                                std::uint64_t distance) {
  return ring_of(key_layers(graph.node_count(), graph.node_index(source),
                            iw::vector_rows(graph.adjacency()),
                            [&](std::size_t i) { return graph.node_name(i); }, distance),
                 distance);
}

KeyList descendants_at_distance_directed(const DiGraph& graph, std::string_view source,
                                         std::uint64_t distance) {
  return ring_of(key_layers(graph.node_count(), graph.node_index(source),
                            iw::vector_rows(graph.succ_rows()),
                            [&](std::size_t i) { return graph.node_key(i); }, distance),
                 distance);
}

IndexLayers bfs_layer_indices(const Graph& graph, std::span<const std::size_t> sources) {
  return index_layers(graph.node_count(), sources, iw::vector_rows(graph.adjacency()));
}

IndexLayers bfs_layer_indices_directed(const DiGraph& graph,
                                       std::span<const std::size_t> sources) {
  const auto csr = graph.csr();
  if (csr) return index_layers(graph.node_count(), sources, iw::CsrRows{csr.value().get(), false});
  return index_layers(graph.node_count(), sources, iw::vector_rows(graph.succ_rows()));
}

}  // namespace vko_algorithms
