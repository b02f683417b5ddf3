// Graph: recorded insertion of nodes and edges for owners that replay a
// saved graph whose endpoints they resolved already.
#include "classes/graph.hpp"
#include "classes/graph_detail.hpp"

#include <stdexcept>

namespace vko_classes {

using vko_runtime::AttrMap;
using graph_detail::grow_map;
using graph_detail::grow_vec;
using graph_detail::reserve_rows;
using graph_detail::edge_key;

bool Graph::add_new_index_edge_with_attrs(std::size_t left, std::size_t right, AttrMap& attrs) {
  settle_for_write();
  const std::size_t n = nodes_.size();
  if (left >= n || right >= n) return false;
  // Names are unique, so equal indices are exactly equal names.
  const bool self_loop = left == right;
  const bool incompatible = has_incompatible_attr(attrs);
  const double p = edge_probability(incompatible, self_loop);
  // A refusal is left to the named path, which records it.
  if (incompatible || !frame_.allows(p)) return false;
  const NodeIndex l = static_cast<NodeIndex>(left);
  const NodeIndex r = static_cast<NodeIndex>(right);
  // An existing edge is found, not changed (at most room is made).
  auto [pos, inserted] = emplace_edge(l, r, &attrs);
  if (!inserted) return false;
  frame_.advance_revision(1);
  const std::size_t attr_count = attrs.size();
  edge_attrs_.assign(pos, std::move(attrs));
  auto evidence = add_edge_evidence(self_loop, attr_count, false, false, false);
  frame_.record_decision_terms(kAddEdgeOp, false, std::span(evidence), p);
  return true;
}

bool Graph::add_new_node_unrecorded(std::string_view name) {
  return add_new_node_unrecorded(name, node_name_hash(name));
}

bool Graph::add_new_node_unrecorded(std::string_view name, std::uint64_t hash) {
  settle_for_write();
  grow_map(nodes_, 1);
  adj_.reserve_rows(adj_.size() + 1);
  grow_vec(self_loops_, 1);
  // The rows have room already: nothing can fail once the name is in.
  if (!nodes_.try_emplace_hashed(hash, name).second) return false;
  adj_.push_row();
  self_loops_.push_back(0);
  frame_.advance_revision(1);
  return true;
}

std::size_t Graph::add_new_nodes_unrecorded(std::span<const std::string_view> names,
                                            std::span<const std::uint64_t> hashes) {
  if (names.size() != hashes.size()) throw std::logic_error("node names and hashes out of step");
  settle_for_write();
  const std::size_t n = names.size();
  grow_map(nodes_, n);
  adj_.reserve_rows(adj_.size() + n);
  grow_vec(self_loops_, n);
  // The nodes in so far take their revision steps however the walk ends.
  struct Steps {
    StoreFrame& frame;
    std::size_t added = 0;
    ~Steps() { frame.advance_revision(added); }
  } steps{frame_};
  // The rows have room already: nothing can fail once a name is in.
  graph_detail::file_ahead(
      nodes_, n, [&](std::size_t i) { return hashes[i]; },
      [&](std::size_t i, std::uint64_t h) {
        if (nodes_.try_emplace_hashed(h, names[i]).second) {
          adj_.push_row();
          self_loops_.push_back(0);
          ++steps.added;
        }
        return true;
      });
  return steps.added;
}

void Graph::take_back_new_nodes(std::size_t count) noexcept {
  for (; count > 0 && !nodes_.empty(); --count) {
    nodes_.pop_back();
    adj_.pop_row();
    self_loops_.pop_back();
  }
}

namespace {

// The maps of add_new_index_edges, one per edge of the run, as AttrMaps.
struct GivenMaps {
  std::span<AttrMap> attrs;

  std::size_t size() const noexcept { return attrs.size(); }
  bool incompatible(std::size_t k) const { return has_incompatible_attr(attrs[k]); }
  bool empty(std::size_t k) const noexcept { return attrs[k].empty(); }
  std::uint32_t count(std::size_t k) const noexcept { return static_cast<std::uint32_t>(attrs[k].size()); }
  void prefetch(std::size_t) const noexcept {}
  // The map the column makes room for when the edge goes in (null: none).
  const AttrMap* next(std::size_t k) const noexcept { return attrs[k].empty() ? nullptr : &attrs[k]; }
  void reserve(EdgeAttrColumn& column, std::size_t edges, std::size_t k) const { column.reserve(edges, attrs[k]); }
  void write(EdgeAttrColumn& column, std::size_t pos, std::size_t k) const { column.assign(pos, std::move(attrs[k])); }
};

// No map for any edge of the run.
struct NoMaps {
  std::size_t count_;

  std::size_t size() const noexcept { return count_; }
  bool incompatible(std::size_t) const noexcept { return false; }
  bool empty(std::size_t) const noexcept { return true; }
  std::uint32_t count(std::size_t) const noexcept { return 0; }
  void prefetch(std::size_t) const noexcept {}
  const AttrMap* next(std::size_t) const noexcept { return nullptr; }
  void reserve(EdgeAttrColumn&, std::size_t, std::size_t) const noexcept {}
  void write(EdgeAttrColumn&, std::size_t, std::size_t) const noexcept {}
};

// The same maps as cells of a compact or texted column whose cells the
// store's column takes as they are (takes_cells_of): each write copies the
// cell (and a texted cell's string, which may throw std::bad_alloc).
struct StagedCells {
  const EdgeAttrColumn& staged;
  std::span<const std::uint32_t> positions;
  // Whether a name the cells are under is refused: a map under it (or
  // beside it, when texted) goes to the single insertion, which tells.
  bool incompatible_name;

  std::size_t size() const noexcept { return positions.size(); }
  bool incompatible(std::size_t k) const noexcept { return incompatible_name && !empty(k); }
  bool empty(std::size_t k) const noexcept { return staged.empty_at(positions[k]); }
  std::uint32_t count(std::size_t k) const noexcept { return static_cast<std::uint32_t>(staged.size_at(positions[k])); }
  // The cells lie in another order than the edges: the cell of edge k is
  // asked for some edges before it is read.
  [[gnu::always_inline]] void prefetch(std::size_t k) const noexcept {
    if (k < positions.size()) staged.prefetch(positions[k], false);
  }
  const AttrMap* next(std::size_t) const noexcept { return nullptr; }  // room made for the whole run
  void reserve(EdgeAttrColumn&, std::size_t, std::size_t) const noexcept {}
  void write(EdgeAttrColumn& column, std::size_t pos, std::size_t k) const {
    column.assign_copy(pos, staged, positions[k]);
  }
};

}  // namespace

std::size_t Graph::add_new_index_edges(std::span<const IndexPair> edges, std::span<AttrMap> attrs) {
  GivenMaps maps{attrs};
  return add_new_index_edges_impl(edges, maps);
}

std::size_t Graph::add_new_index_pairs(std::span<const IndexPair> edges) {
  NoMaps none{edges.size()};
  return add_new_index_edges_impl(edges, none);
}

std::size_t Graph::add_new_index_edges(std::span<const IndexPair> edges, const EdgeAttrColumn& staged,
                                       std::span<const std::uint32_t> positions) {
  settle_for_write();
  const std::size_t count = std::min(edges.size(), positions.size());
  std::size_t first = 0;
  while (first < count && staged.empty_at(positions[first])) ++first;
  if (first == count) {
    StagedCells none{staged, positions.first(count), false};
    return add_new_index_edges_impl(edges, none);
  }
  if (edge_attrs_.takes_cells_of(staged)) {
    // Room for every cell of the run at once, in the form they keep.
    edge_attrs_.reserve_cells_of(edges_.size() + count, staged);
    StagedCells cells{staged, positions.first(count), staged.names_start_with(kIncompatiblePrefix)};
    return add_new_index_edges_impl(edges, cells);
  }
  // Otherwise each edge's map is made, as the caller would have made it.
  std::vector<AttrMap> attrs(count);
  for (std::size_t k = 0; k < count; ++k)
    if (!staged.empty_at(positions[k])) attrs[k] = AttrMap(*staged.at(positions[k]));
  return add_new_index_edges(edges, std::span<AttrMap>(attrs));
}

template <class Maps>
std::size_t Graph::add_new_index_edges_impl(std::span<const IndexPair> edges, Maps& maps) {
  settle_for_write();
  const std::size_t n = nodes_.size();
  // The run ends before the first edge that names no node or that the policy
  // would refuse (the named path records the refusal).
  const bool edges_admitted = frame_.allows(edge_probability(false, false));
  const bool loops_admitted = frame_.allows(edge_probability(false, true));
  std::size_t count = 0;
  bool attributed = false;
  for (const std::size_t limit = std::min(edges.size(), maps.size()); count < limit; ++count) {
    const auto [l, r] = edges[count];
    if (l >= n || r >= n || maps.incompatible(count) || !(l == r ? loops_admitted : edges_admitted)) break;
    attributed = attributed || !maps.empty(count);
  }
  if (count == 0) return 0;
  const std::span<const IndexPair> run = edges.first(count);
  std::vector<NewEdgeFacts> added;
  added.reserve(count);
  if (!attributed && edges_.empty() && !(deferred_ && !deferred_->edge_keys.empty())) {
    // A store without edges takes a run of distinct pairs without maps
    // whole: the rows laid out once, the keys filed when first needed. The
    // facts are made first, so nothing can fail once the store has changed
    // but the records, as below.
    for (const auto& [l, r] : run) added.push_back(NewEdgeFacts{0, l == r});
    if (place_fresh_index_pairs(std::vector<IndexPair>(run.begin(), run.end()))) {
      frame_.advance_revision(count);
      frame_.runtime_policy_mut().record_decision_run(kAddEdgeOp, NewEdgeRecords(added, false));
      return count;
    }
    added.clear();  // a pair met twice: one by one below
  }
  grow_map(edges_, count);
  grow_vec(flipped_, count);
  edge_attrs_.reserve(edges_.size() + count, attributed);
  const std::size_t first = edges_.size();
  // Once placed, an edge's map, revision step and record cannot fail but
  // for the records.
  auto finish = [&] {
    // Edges placed by key carry no map (the run takes that road only then).
    for (std::size_t i = added.size(); first + i < edges_.size(); ++i)
      added.push_back(NewEdgeFacts{0, run[i].first == run[i].second});
    // One revision step and one add_edge record per edge, as
    // add_new_index_edge_with_attrs gives each.
    frame_.advance_revision(added.size());
    frame_.runtime_policy_mut().record_decision_run(kAddEdgeOp, NewEdgeRecords(added, false));
  };
  try {
    if (reserve_rows(adj_, run, [](const IndexPair& e) { return IndexEdge{e.first, e.second}; })) {
      // Every row and the endpoint pairs have room: the keys go in first (up
      // to the first edge that exists; the named path finds it) and are
      // linked afterwards in their storage order, as
      // extend_existing_index_pairs does. The maps follow in that order, each
      // written as its edge's insertion writes it (the column's form made for
      // it). Should writing one fail, the edges from it on go again.
      insert_reserved_edge_keys(run, true);
      link_new_edges_from(first);
      if (attributed) {
        try {
          constexpr std::size_t kAhead = 16;
          for (std::size_t i = 0; first + i < edges_.size(); ++i) {
            maps.prefetch(i + kAhead);
            const std::uint32_t attr_count = maps.count(i);
            if (!maps.empty(i)) {
              maps.reserve(edge_attrs_, first + i + 1, i);
              maps.write(edge_attrs_, first + i, i);
            }
            added.push_back(NewEdgeFacts{attr_count, run[i].first == run[i].second});
          }
        } catch (...) {
          take_back_new_edges(edges_.size() - first - added.size());
          throw;
        }
      }
    } else {
      // Each map is written with its edge: the column's form is made for it
      // when the edge goes in, and a later map may change that form.
      for (const auto& [l, r] : run) {
        const std::size_t i = edges_.size() - first;
        if (!emplace_edge(l, r, maps.next(i)).second) break;
        const std::uint32_t attr_count = maps.count(i);
        if (!maps.empty(i)) maps.write(edge_attrs_, first + i, i);
        added.push_back(NewEdgeFacts{attr_count, l == r});
      }
    }
  } catch (...) {
    // What stands is finished as a shorter run would have left it.
    finish();
    throw;
  }
  finish();
  return added.size();
}

}  // namespace vko_classes
