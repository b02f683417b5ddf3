// The left-right planarity test, the embedding read from its state, and the
// edge-deletion Kuratowski subgraph.
#include "algorithms/planarity/planarity.hpp"

#include <algorithm>
#include <cassert>
#include <string>
#include <utility>

namespace vko_algorithms {

namespace {

constexpr std::uint32_t kNone = LrState::kNone;

// Loopless edges of a simple store: every edge but the self-loops.
std::uint64_t loopless_edges(const vko_classes::Graph& g) {
  const auto& loops = g.self_loop_flags();
  std::uint64_t count = 0;
  for (std::uint8_t f : loops) count += f;
  return g.edge_count() - count;
}

// Stable ascending sort of `items` by key[item]: insertion sort for the
// short rows most nodes have, the library's stable sort beyond.
template <class Key>
void stable_sort_by(std::uint32_t* first, std::uint32_t* last, const Key& key) {
  if (last - first <= 16) {
    for (std::uint32_t* i = first + 1; i < last; ++i) {
      const std::uint32_t x = *i;
      const auto kx = key[x];
      std::uint32_t* j = i;
      // The strict comparison keeps equal keys in their given order, as std::stable_sort does for
      // the longer rows. Ties must fall the same way in both branches, because they decide the
      // embedding.
      while (j > first && key[*(j - 1)] > kx) {
        *j = *(j - 1);
        --j;
      }
      *j = x;
    }
    return;
  }
  std::stable_sort(first, last, [&](std::uint32_t a, std::uint32_t b) { return key[a] < key[b]; });
}

}  // namespace

// Counts each row without self-loops, sums the counts into offsets, then places both half-edges of
// a pair together so that each can record the other as its twin. For the triangle 0-1, 0-2, 1-2
// walked in that order, offset is {0, 2, 4, 6}, target {1, 2, 0, 2, 0, 1} and twin {2, 4, 0, 5, 1,
// 3}.
PlanarRows planar_rows(const vko_classes::Graph& g) {
  const auto& adj = g.adjacency();
  PlanarRows r;
  r.n = g.node_count();
  r.offset.assign(r.n + 1, 0);
  for (std::size_t u = 0; u < r.n; ++u) {
    std::uint32_t deg = 0;
    for (std::uint32_t v : adj[u]) deg += (v != u);
    r.offset[u + 1] = r.offset[u] + deg;
  }
  r.target.resize(r.offset[r.n]);
  r.twin.resize(r.offset[r.n]);
  std::vector<std::uint32_t> fill(r.offset.begin(), r.offset.end() - 1);
  // Row u takes its smaller neighbours as their rows are walked, then its
  // larger ones in its own row order: the reference edge order.
  for (std::size_t u = 0; u < r.n; ++u) {
    for (std::uint32_t v : adj[u]) {
      // A pair stands in both rows and is taken from its smaller end only; the equal case drops
      // self-loops, which the degree count left out too.
      if (v <= u) continue;
      const std::uint32_t su = fill[u]++;
      const std::uint32_t sv = fill[v]++;
      r.target[su] = v;
      r.target[sv] = static_cast<std::uint32_t>(u);
      r.twin[su] = sv;
      r.twin[sv] = su;
    }
  }
  return r;
}

LrState::LrState(PlanarRows rows) : rows_(std::move(rows)) {
  const std::size_t n = rows_.n;
  const std::size_t m = rows_.edge_count();
  // -1 marks a node no search has reached, which leaves 0 free as the height of a root.
  height_.assign(n, -1);
  parent_edge_.assign(n, kNone);
  out_len_.assign(n, 0);
  cursor_.assign(n, 0);
  slot_edge_.assign(rows_.target.size(), kNone);
  out_.resize(rows_.target.size());
  edge_source_.resize(m);
  edge_target_.resize(m);
  edge_slot_.resize(m);
  lowpt_.resize(m);
  lowpt2_.resize(m);
  nesting_depth_.assign(m, 0);
  ref_.assign(m, kNone);
  side_.assign(m, 1);
  lowpt_edge_.assign(m, kNone);
  stack_bottom_.assign(m, kNone);
  test_resumed_.assign(m, 0);
}

// Depth-first search from `root`, whose height must already be set. On a new tree edge, v goes
// back on the stack under its child without advancing cursor_, so v later meets the same slot
// again and finishes that edge once the child's subtree has settled its return heights.
void LrState::orient(std::uint32_t root) {
  std::vector<std::uint32_t> stack{root};
  while (!stack.empty()) {
    const std::uint32_t v = stack.back();
    stack.pop_back();
    const std::uint32_t e = parent_edge_[v];
    const std::uint32_t begin = rows_.offset[v];
    const std::uint32_t deg = rows_.offset[v + 1] - begin;
    while (cursor_[v] < deg) {
      const std::uint32_t s = begin + cursor_[v];
      const std::uint32_t w = rows_.target[s];
      std::uint32_t k = slot_edge_[s];
      if (k != kNone) {
        // Oriented before: from the other end (skip), or the tree edge into
        // w whose subtree is now finished.
        if (edge_source_[k] != v) {
          ++cursor_[v];
          continue;
        }
      } else {
        k = static_cast<std::uint32_t>(edges_++);
        slot_edge_[s] = k;
        // Both slots get the id, so the head's row sees the pair as oriented and does not take it
        // again in the other direction.
        slot_edge_[rows_.twin[s]] = k;
        edge_source_[k] = v;
        edge_target_[k] = w;
        edge_slot_[k] = s;
        // The tail's own height stands for "no return below v" until a back edge or a finished
        // subtree lowers it.
        lowpt_[k] = height_[v];
        lowpt2_[k] = height_[v];
        out_[begin + out_len_[v]++] = k;
        if (height_[w] == -1) {
          parent_edge_[w] = k;
          height_[w] = height_[v] + 1;
          stack.push_back(v);
          stack.push_back(w);
          break;
        }
        lowpt_[k] = height_[w];
      }
      // Finish k: its nesting depth, and its return heights passed up to e.
      nesting_depth_[k] = 2 * lowpt_[k] + (lowpt2_[k] < height_[v] ? 1 : 0);
      // Keeps in e the two lowest distinct return heights met so far. With e at (3, 3) and k at
      // (1, 2), e becomes (1, 2); a later k at (1, 4) leaves it unchanged.
      if (e != kNone) {
        if (lowpt_[k] < lowpt_[e]) {
          lowpt2_[e] = std::min(lowpt_[e], lowpt2_[k]);
          lowpt_[e] = lowpt_[k];
        } else if (lowpt_[k] > lowpt_[e]) {
          lowpt2_[e] = std::min(lowpt2_[e], lowpt_[k]);
        } else {
          lowpt2_[e] = std::min(lowpt2_[e], lowpt2_[k]);
        }
      }
      ++cursor_[v];
    }
  }
}

// A depth is twice the lowest return height, plus one when a second return also lies below the
// tail. At height 4, returns (1, 4) give 2 and (1, 2) give 3, so the edge with the single return
// comes first. `embedding` sorts again once the depths carry signs.
void LrState::sort_out_edges() {
  for (std::uint32_t v = 0; v < rows_.n; ++v) {
    std::uint32_t* first = out_.data() + out_begin(v);
    stable_sort_by(first, first + out_len_[v], nesting_depth_);
  }
}

// At least one side must be non-empty, since kNone would index past lowpt_. Comparing the low ends
// is enough, as each is the lowest return of its interval.
std::int64_t LrState::lowest(const ConflictPair& p) const noexcept {
  if (p.left.empty()) return lowpt_[p.right.low];
  if (p.right.empty()) return lowpt_[p.left.low];
  return std::min(lowpt_[p.left.low], lowpt_[p.right.low]);
}

// Merges the returns of ei with those of the out-edges of the same node handled before it. The
// first loop gathers what was pushed since ei began into p.right; the second moves earlier returns
// that conflict with ei into p.left. False means that no assignment of sides works.
bool LrState::add_constraints(std::uint32_t ei, std::uint32_t e) {
  ConflictPair p;
  do {
    ConflictPair q = conflict_stack_.back();
    conflict_stack_.pop_back();
    // All returns of ei must share one side, so a pair with both sides filled cannot be merged; a
    // pair filled only on the left is turned over first.
    if (!q.left.empty()) {
      if (!q.right.empty()) return false;
      q.swap_sides();
    }
    // Returns above e's lowest one join p.right, linked through ref_ from the old low end to the
    // new high end. Those that reach only as low as e does are tied to e's lowest return edge
    // instead and leave the stack.
    if (lowpt_[q.right.low] > lowpt_[e]) {
      if (p.right.empty()) {
        p.right.high = q.right.high;
      } else {
        ref_[p.right.low] = q.right.high;
      }
      p.right.low = q.right.low;
    } else {
      ref_[q.right.low] = lowpt_edge_[e];
    }
  } while (conflict_stack_.size() != stack_bottom_[ei]);

  while (!conflict_stack_.empty() &&
         (conflicting(conflict_stack_.back().left, ei) || conflicting(conflict_stack_.back().right, ei))) {
    ConflictPair q = conflict_stack_.back();
    conflict_stack_.pop_back();
    // Turns the pair so that the conflicting interval is on the left. If the right still conflicts
    // after the swap, both sides do, and the graph is not planar.
    if (conflicting(q.right, ei)) q.swap_sides();
    if (conflicting(q.right, ei)) return false;
    if (p.right.low != kNone) ref_[p.right.low] = q.right.high;
    if (q.right.low != kNone) p.right.low = q.right.low;
    if (p.left.empty()) {
      p.left.high = q.left.high;
    } else {
      ref_[p.left.low] = q.left.high;
    }
    p.left.low = q.left.low;
  }
  if (!p.left.empty() || !p.right.empty()) conflict_stack_.push_back(p);
  return true;
}

// Runs when every out-edge of e's head is done, and takes off the stack the back edges that end at
// e's tail u, as they constrain nothing further up.
void LrState::remove_back_edges(std::uint32_t e) {
  const std::uint32_t u = edge_source_[e];
  // A pair whose lowest return is u itself ends there entirely and can go as a whole; its left
  // side is recorded first.
  while (!conflict_stack_.empty() && lowest(conflict_stack_.back()) == height_[u]) {
    const ConflictPair p = conflict_stack_.back();
    conflict_stack_.pop_back();
    if (p.left.low != kNone) side_[p.left.low] = -1;
  }
  if (!conflict_stack_.empty()) {
    ConflictPair p = conflict_stack_.back();
    conflict_stack_.pop_back();
    while (p.left.high != kNone && edge_target_[p.left.high] == u) p.left.high = ref_[p.left.high];
    // The interval has run empty, but its low edge still needs a side: it is set opposite to the
    // low edge of the other interval.
    if (p.left.high == kNone && p.left.low != kNone) {
      ref_[p.left.low] = p.right.low;
      side_[p.left.low] = -1;
      p.left.low = kNone;
    }
    while (p.right.high != kNone && edge_target_[p.right.high] == u) p.right.high = ref_[p.right.high];
    if (p.right.high == kNone && p.right.low != kNone) {
      ref_[p.right.low] = p.left.low;
      side_[p.right.low] = -1;
      p.right.low = kNone;
    }
    conflict_stack_.push_back(p);
  }
  // e goes with its highest remaining return edge, so ref_ takes whichever top of the two
  // intervals has the larger lowpt_: 2 on the left against 1 on the right picks the left.
  if (lowpt_[e] < height_[u] && !conflict_stack_.empty()) {
    const std::uint32_t hl = conflict_stack_.back().left.high;
    const std::uint32_t hr = conflict_stack_.back().right.high;
    ref_[e] = (hl != kNone && (hr == kNone || lowpt_[hl] > lowpt_[hr])) ? hl : hr;
  }
}

// Repeats the walk of `orient` over the sorted out-edges, with the same trick of pushing v back
// under its child. test_resumed_ tells the return to a tree edge from its first visit, so its
// stack bottom is not overwritten.
bool LrState::test(std::uint32_t root) {
  std::vector<std::uint32_t> stack{root};
  while (!stack.empty()) {
    const std::uint32_t v = stack.back();
    stack.pop_back();
    const std::uint32_t e = parent_edge_[v];
    const std::uint32_t* out = out_.data() + out_begin(v);
    bool closing = true;
    while (cursor_[v] < out_len_[v]) {
      const std::uint32_t ei = out[cursor_[v]];
      if (!test_resumed_[ei]) {
        // The stack size is the mark: whatever lies above it when ei is finished came from ei.
        stack_bottom_[ei] = static_cast<std::uint32_t>(conflict_stack_.size());
        const std::uint32_t w = edge_target_[ei];
        if (ei == parent_edge_[w]) {
          stack.push_back(v);
          stack.push_back(w);
          test_resumed_[ei] = 1;
          closing = false;
          break;
        }
        lowpt_edge_[ei] = ei;
        conflict_stack_.push_back(ConflictPair{Interval{}, Interval{ei, ei}});
      }
      // At a root the height is 0 and no return is lower, so this is never entered there and
      // add_constraints gets a real parent edge.
      if (lowpt_[ei] < height_[v]) {
        if (ei == out[0]) {
          if (e != kNone) lowpt_edge_[e] = lowpt_edge_[ei];
        } else if (!add_constraints(ei, e)) {
          return false;
        }
      }
      ++cursor_[v];
    }
    // Skipped while v only waits for a child; trimming before all out-edges are merged would drop
    // constraints still needed.
    if (closing && e != kNone) remove_back_edges(e);
  }
  return true;
}

bool LrState::run() {
  // Each node still unreached starts a new component, so an isolated node becomes a root as well.
  for (std::uint32_t a = 0; a < rows_.n; ++a) {
    if (height_[a] != -1) continue;
    height_[a] = 0;
    roots_.push_back(a);
    orient(a);
  }
  sort_out_edges();
  // The testing pass walks the out-edge lists with the same cursors.
  std::fill(cursor_.begin(), cursor_.end(), 0);
  for (std::uint32_t r : roots_)
    if (!test(r)) return false;
  return true;
}

namespace {

// A rotation system over half-edges (the slots of the rows): cw and ccw
// successors per half-edge, and per node its leftmost half-edge and count.
struct EmbeddingBuilder {
  std::vector<std::uint32_t> cw, ccw;
  std::vector<std::uint32_t> leftmost, count;

  EmbeddingBuilder(std::size_t n, std::size_t slots)
      : cw(slots, kNone), ccw(slots, kNone), leftmost(n, kNone), count(n, 0) {}

  void add_first_edge(std::uint32_t v, std::uint32_t s) {
    assert(count[v] == 0);
    cw[s] = s;
    ccw[s] = s;
    leftmost[v] = s;
    count[v] = 1;
  }
  // s goes immediately counter-clockwise of r; after the leftmost one it
  // becomes the new leftmost.
  void add_cw_of(std::uint32_t v, std::uint32_t s, std::uint32_t r) {
    assert(count[v] > 0 && r != kNone && cw[r] != kNone);
    // Read before any link changes. In a ring of one, x is r itself, and the four writes leave r
    // and s as each other's neighbour both ways.
    const std::uint32_t x = ccw[r];
    cw[s] = r;
    ccw[s] = x;
    cw[x] = s;
    ccw[r] = s;
    if (r == leftmost[v]) leftmost[v] = s;
    ++count[v];
  }
  // s goes immediately clockwise of r.
  void add_ccw_of(std::uint32_t v, std::uint32_t s, std::uint32_t r) {
    assert(count[v] > 0 && r != kNone && cw[r] != kNone);
    const std::uint32_t x = cw[r];
    cw[s] = x;
    ccw[s] = r;
    cw[r] = s;
    ccw[x] = s;
    ++count[v];
  }
};

}  // namespace

// Turns the relative sides into a rotation at each node: out-edges first, then the half-edges at
// the heads. It overwrites ref_, side_ and nesting_depth_, and a second call would multiply the
// signs in again, so call it once.
std::vector<std::uint32_t> LrState::embedding() {
  const std::size_t n = rows_.n;
  const std::size_t m = edges_;
  // Absolute sides: follow each edge's reference chain, then fold the sides
  // back down it; a followed reference is cleared, so every chain stops at
  // an edge already resolved.
  std::vector<std::uint32_t> chain;
  for (std::uint32_t k = 0; k < m; ++k) {
    chain.assign(1, k);
    while (ref_[chain.back()] != kNone) {
      const std::uint32_t x = chain.back();
      chain.push_back(ref_[x]);
      ref_[x] = kNone;
    }
    // Starts at the last but one, as the end of the chain is already absolute. Sides {-1, -1, 1}
    // become {1, -1, 1}.
    for (std::size_t i = chain.size() - 1; i-- > 0;)
      side_[chain[i]] = static_cast<std::int8_t>(side_[chain[i]] * side_[chain[i + 1]]);
    // Left edges get negative depths and so sort before the right ones, deepest first: depths 2,
    // 3, 4 with sides 1, -1, -1 give the order -4, -3, 2.
    nesting_depth_[k] *= side_[k];
  }
  sort_out_edges();

  EmbeddingBuilder b(n, rows_.target.size());
  for (std::uint32_t v = 0; v < n; ++v) {
    const std::uint32_t* out = out_.data() + out_begin(v);
    for (std::uint32_t i = 0; i < out_len_[v]; ++i) {
      if (i == 0) {
        b.add_first_edge(v, edge_slot_[out[0]]);
      } else {
        b.add_ccw_of(v, edge_slot_[out[i]], edge_slot_[out[i - 1]]);
      }
    }
  }

  // Completion: the half-edges at the heads, by a walk of each tree. The
  // references are half-edges at the node they belong to.
  std::vector<std::uint32_t> left_ref(n, kNone), right_ref(n, kNone);
  std::fill(cursor_.begin(), cursor_.end(), 0);
  std::vector<std::uint32_t> stack;
  for (std::uint32_t r : roots_) {
    stack.assign(1, r);
    while (!stack.empty()) {
      const std::uint32_t v = stack.back();
      stack.pop_back();
      const std::uint32_t* out = out_.data() + out_begin(v);
      while (cursor_[v] < out_len_[v]) {
        // The cursor moves on before the descent, unlike in the earlier passes, because nothing is
        // left to do for k on return.
        const std::uint32_t k = out[cursor_[v]++];
        const std::uint32_t w = edge_target_[k];
        const std::uint32_t at_head = rows_.twin[edge_slot_[k]];
        if (k == parent_edge_[w]) {
          // The half-edge to the parent goes ahead of the out-edges already placed and becomes the
          // leftmost, where the rotation starts.
          if (b.count[w] > 0) {
            b.add_cw_of(w, at_head, b.leftmost[w]);
          } else {
            b.add_first_edge(w, at_head);
          }
          // Back edges into v from this subtree are placed beside this tree edge, so both
          // references restart here with each child.
          left_ref[v] = edge_slot_[k];
          right_ref[v] = edge_slot_[k];
          stack.push_back(v);
          stack.push_back(w);
          break;
        }
        // w is an ancestor on the current walk, so its references are set. On the right, each new
        // half-edge goes directly next to the tree edge, inside the earlier ones; on the left, the
        // reference moves along and each goes outside the last.
        if (side_[k] == 1) {
          b.add_ccw_of(w, at_head, right_ref[w]);
        } else {
          b.add_cw_of(w, at_head, left_ref[w]);
          left_ref[w] = at_head;
        }
      }
    }
  }

  // Rotations: clockwise from each node's leftmost neighbour.
  std::vector<std::uint32_t> out(rows_.target.size());
  for (std::uint32_t v = 0; v < n; ++v) {
    // An isolated node has no leftmost half-edge to start from, and its row stays empty.
    if (b.count[v] == 0) continue;
    std::uint32_t at = rows_.offset[v];
    const std::uint32_t start = b.leftmost[v];
    std::uint32_t s = start;
    do {
      assert(at < rows_.offset[v + 1]);
      out[at++] = rows_.target[s];
      s = b.cw[s];
    } while (s != start);
    assert(at == rows_.offset[v + 1]);
  }
  return out;
}

bool is_planar_lr(const vko_classes::Graph& g) {
  const std::size_t n = g.node_count();
  // Also keeps the bound below away from tiny graphs, for which it does not hold.
  if (n < 5) return true;
  // K5 fails here with 10 edges against 9; K3,3 has 9 against 12 and needs the full test.
  if (exceeds_euler_bound(n, loopless_edges(g))) return false;
  LrState state(planar_rows(g));
  return state.run();
}

std::optional<PlanarEmbedding> planar_embedding_data(const vko_classes::Graph& g) {
  const std::size_t n = g.node_count();
  // With two nodes and one edge the bound would read 1 > 0 and reject a planar graph, hence the
  // guard.
  if (n > 2 && exceeds_euler_bound(n, loopless_edges(g))) return std::nullopt;
  LrState state(planar_rows(g));
  if (!state.run()) return std::nullopt;
  PlanarEmbedding out;
  out.neighbours = state.embedding();
  out.offset = state.rows().offset;
  return out;
}

std::optional<vko_classes::Graph> kuratowski_subgraph(const vko_classes::Graph& g) {
  if (is_planar_lr(g)) return std::nullopt;
  vko_classes::Graph work = g.clone();
  vko_classes::Graph result(g.mode());
  std::vector<std::string> names;
  names.reserve(work.node_count());
  for (std::size_t i = 0; i < work.node_count(); ++i) names.emplace_back(work.node_name(i));
  std::vector<std::string> snapshot;
  for (const std::string& u : names) {
    // The row is copied because the loop below removes and re-adds edges of that same row.
    snapshot.clear();
    if (auto nbrs = work.neighbors(u)) {
      for (std::string_view v : *nbrs) snapshot.emplace_back(v);
    }
    for (const std::string& v : snapshot) {
      if (!work.has_edge(u, v)) continue;
      // A removal that leaves the copy non-planar stands, so `work` is non-planar before each
      // step. Self-loops go this way too, since the test ignores them. An edge put back is still
      // essential when met from its other end, as the copy has only shrunk.
      work.remove_edge(u, v);
      if (!is_planar_lr(work)) continue;
      (void)work.add_edge_with_attrs(u, v, {});
      (void)result.add_edge_with_attrs(u, v, {});
    }
  }
  return result;
}

}  // namespace vko_algorithms
