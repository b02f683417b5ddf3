// Lowest common ancestors: Tarjan's offline walk over a rooted tree (an
// explicit stack, a union-find with union by size and path compression), and
// the DAG answer from ancestor sets computed once per node and call.
#include <algorithm>
#include <unordered_set>

#include "algorithms/trees/trees.hpp"

namespace vko_algorithms {

namespace {

// Union-find over node indices: union by size, full path compression
// (iterative: the second pass points every entry passed at the root).
class TreeLcaUnionFind {
 public:
  explicit TreeLcaUnionFind(std::size_t n) : parent_(n), size_(n, 1) {
    for (std::size_t i = 0; i < n; ++i) parent_[i] = static_cast<std::uint32_t>(i);
  }
  std::uint32_t find(std::uint32_t x) {
    std::uint32_t r = x;
    while (parent_[r] != r) r = parent_[r];
    while (parent_[x] != r) {
      const std::uint32_t next = parent_[x];
      parent_[x] = r;
      x = next;
    }
    return r;
  }
  // Unites the sets of the representatives rx and rp; equal sizes keep rx.
  void unite(std::uint32_t rx, std::uint32_t rp) {
    if (size_[rx] < size_[rp]) std::swap(rx, rp);
    parent_[rp] = rx;
    size_[rx] += size_[rp];
  }

 private:
  std::vector<std::uint32_t> parent_;
  std::vector<std::uint64_t> size_;
};

std::uint64_t pair_code(std::uint32_t a, std::uint32_t b) { return (std::uint64_t{a} << 32) | b; }

}  // namespace

std::vector<LcaEntry> tree_all_pairs_lowest_common_ancestor(
    const vko_classes::digraph::DiCsr& csr, std::optional<std::uint32_t> root,
    const std::optional<std::vector<std::pair<std::uint32_t, std::uint32_t>>>& pairs) {
  std::vector<LcaEntry> out;
  const std::size_t n = csr.node_count();
  if (n == 0 || !root) return out;

  // Post-order of the nodes reached from the root.
  std::vector<std::uint8_t> visited(n, 0);
  std::vector<std::uint32_t> post;
  struct Frame {
    std::uint32_t node;
    std::size_t cursor;
  };
  std::vector<Frame> stack{{*root, 0}};
  visited[*root] = 1;
  while (!stack.empty()) {
    Frame& top = stack.back();
    const auto succ = csr.successors(top.node);
    while (top.cursor < succ.size() && visited[succ[top.cursor]]) ++top.cursor;
    if (top.cursor < succ.size()) {
      const std::uint32_t c = succ[top.cursor++];
      visited[c] = 1;
      stack.push_back({c, 0});
    } else {
      post.push_back(top.node);
      stack.pop_back();
    }
  }

  // Requested pairs: the set of ordered pairs and each node's partners.
  std::unordered_set<std::uint64_t> asked;
  std::vector<std::vector<std::uint32_t>> partners;
  if (pairs) {
    partners.resize(n);
    asked.reserve(pairs->size());
    for (const auto& [a, b] : *pairs) {
      if (!asked.insert(pair_code(a, b)).second) continue;
      auto& pa = partners[a];
      if (std::find(pa.begin(), pa.end(), b) == pa.end()) pa.push_back(b);
      auto& pb = partners[b];
      if (std::find(pb.begin(), pb.end(), a) == pb.end()) pb.push_back(a);
    }
  }

  TreeLcaUnionFind uf(n);
  std::vector<std::uint32_t> ancestor(n);
  for (std::size_t i = 0; i < n; ++i) ancestor[i] = static_cast<std::uint32_t>(i);
  std::vector<std::uint8_t> black(n, 0);
  // Without pairs: the black nodes in index order, kept sorted as they come.
  std::vector<std::uint32_t> blacks;
  for (std::uint32_t p : post) {
    black[p] = 1;
    if (!pairs) {
      blacks.insert(std::upper_bound(blacks.begin(), blacks.end(), p), p);
      out.reserve(out.size() + blacks.size());
      for (std::uint32_t l : blacks) out.push_back({l, p, ancestor[uf.find(l)]});
    } else {
      for (std::uint32_t q : partners[p]) {
        if (!black[q]) continue;
        if (asked.count(pair_code(p, q))) out.push_back({p, q, ancestor[uf.find(q)]});
        if (q != p && asked.count(pair_code(q, p))) out.push_back({q, p, ancestor[uf.find(q)]});
      }
    }
    if (p != *root) {
      const auto pred = csr.predecessors(p);
      if (!pred.empty()) {
        const std::uint32_t x = pred.front();
        const std::uint32_t rx = uf.find(x), rp = uf.find(p);
        if (rx != rp) uf.unite(rx, rp);
        ancestor[uf.find(x)] = x;
      }
    }
  }
  return out;
}

std::vector<LcaEntry> all_pairs_lowest_common_ancestor(
    const vko_classes::digraph::DiCsr& csr,
    std::span<const std::optional<std::pair<std::uint32_t, std::uint32_t>>> pairs) {
  std::vector<LcaEntry> out;
  const std::size_t n = csr.node_count();
  if (n == 0) return out;
  // Ancestor sets (the node itself included), sorted by index, made on demand.
  std::vector<std::optional<std::vector<std::uint32_t>>> cache(n);
  std::vector<std::uint32_t> seen(n, 0);  // stamp of the walk that entered a node
  std::uint32_t stamp = 0;
  std::vector<std::uint32_t> stack;
  auto ancestors = [&](std::uint32_t x) -> const std::vector<std::uint32_t>& {
    auto& slot = cache[x];
    if (slot) return *slot;
    ++stamp;
    std::vector<std::uint32_t> set{x};
    seen[x] = stamp;
    stack.assign(1, x);
    while (!stack.empty()) {
      const std::uint32_t v = stack.back();
      stack.pop_back();
      for (std::uint32_t p : csr.predecessors(v)) {
        if (seen[p] == stamp) continue;
        seen[p] = stamp;
        set.push_back(p);
        stack.push_back(p);
      }
    }
    std::sort(set.begin(), set.end());
    slot = std::move(set);
    return *slot;
  };
  // covered[c] == mark: c is a proper ancestor of another common ancestor.
  std::vector<std::uint32_t> covered(n, 0);
  std::uint32_t mark = 0;
  std::vector<std::uint32_t> common;
  for (const auto& pair : pairs) {
    if (!pair) continue;
    const auto [a, b] = *pair;
    const auto& aa = ancestors(a);
    const auto& ab = ancestors(b);
    common.clear();
    std::set_intersection(aa.begin(), aa.end(), ab.begin(), ab.end(), std::back_inserter(common));
    if (common.empty()) continue;
    ++mark;
    for (std::uint32_t d : common) {
      for (std::uint32_t c : ancestors(d)) {
        if (c != d) covered[c] = mark;
      }
    }
    // Candidates in index order; a later one wins only with a larger set.
    std::optional<std::uint32_t> choice;
    std::size_t best = 0;
    for (std::uint32_t c : common) {
      if (covered[c] == mark) continue;
      const std::size_t size = ancestors(c).size();
      if (!choice || size > best) {
        choice = c;
        best = size;
      }
    }
    if (choice) out.push_back({a, b, *choice});
  }
  return out;
}

}  // namespace vko_algorithms
