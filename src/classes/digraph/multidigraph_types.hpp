// Records, keys and derived structures of the directed multigraph store.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "classes/copy_on_write.hpp"
#include "classes/digraph/di_csr.hpp"
#include "classes/digraph/multidigraph_keyset.hpp"
#include "classes/digraph/pair_positions.hpp"
#include "classes/store_common.hpp"

namespace vko_classes::digraph {

using vko_runtime::AttrMap;
using vko_runtime::CompatibilityMode;
using vko_runtime::DecisionAction;
using vko_runtime::EvidenceTerm;
using vko_runtime::RuntimePolicy;

// Ordered pair of node names (source, target); (u, v) and (v, u) differ.
struct DirectedEdgeKey {
  std::string source;
  std::string target;
};
// The same pair as borrowed texts: hashes and compares like DirectedEdgeKey,
// so a pair is found without copying its names.
struct DirectedEdgeKeyRef {
  std::string_view source;
  std::string_view target;
};

struct DirectedEdgeKeyHash {
  using is_transparent = void;
  // Feeds the source bytes, 0xff, the target bytes, 0xff.
  std::size_t operator()(const DirectedEdgeKeyRef& k) const noexcept;
  std::size_t operator()(const DirectedEdgeKey& k) const noexcept {
    return (*this)(DirectedEdgeKeyRef{k.source, k.target});
  }
};
struct DirectedEdgeKeyEq {
  using is_transparent = void;
  static bool same(std::string_view as, std::string_view at, std::string_view bs,
                   std::string_view bt) noexcept {
    return as == bs && at == bt;
  }
  bool operator()(const DirectedEdgeKey& a, const DirectedEdgeKey& b) const noexcept {
    return same(a.source, a.target, b.source, b.target);
  }
  bool operator()(const DirectedEdgeKey& a, const DirectedEdgeKeyRef& b) const noexcept {
    return same(a.source, a.target, b.source, b.target);
  }
  bool operator()(const DirectedEdgeKeyRef& a, const DirectedEdgeKey& b) const noexcept {
    return same(a.source, a.target, b.source, b.target);
  }
  bool operator()(const DirectedEdgeKeyRef& a, const DirectedEdgeKeyRef& b) const noexcept {
    return same(a.source, a.target, b.source, b.target);
  }
};

// One keyed edge, copied out of the store.
struct MultiDiEdgeSnapshot {
  std::string source;
  std::string target;
  std::uint64_t key = 0;
  AttrMap attrs;
};

// One keyed edge referring into the store; valid while the store is borrowed.
// Where an arc's attribute map lies: its pair's position in the pair map
// and its key's position among the pair's keys.
struct EdgeSlot {
  std::uint32_t pair = 0;
  std::uint32_t key = 0;
};

struct MultiDiEdgeRef {
  std::string_view source;
  std::string_view target;
  std::uint64_t key = 0;
  const AttrMap* attrs = nullptr;  // never null
};

// Bulk insertion items.
struct KeyedEdgeItem {
  std::string source;
  std::string target;
  std::uint64_t key = 0;
  AttrMap attrs;
};
// The same with borrowed names (valid for the call).
struct KeyedEdgeRef {
  std::string_view source;
  std::string_view target;
  std::uint64_t key = 0;
  AttrMap attrs;
};
struct FreshIndexEdgeItem {
  std::size_t source = 0;  // position in the name list
  std::size_t target = 0;
  std::uint64_t key = 0;
  AttrMap attrs;
};

// Compressed rows of the simple directed graph beneath a multigraph: one
// entry per distinct neighbour, in row order, whatever the number of keys
// between the two nodes. Same layout as the rows of a DiGraph, so every
// kernel over DiCsr reads them too.
using MultiDiCsr = DiCsr;

// Where ordered node-index pairs stand in the store's pair map.
struct EdgePairIndex {
  std::uint64_t revision = 0;  // store revision at which the table was exact
  CopyOnWrite<PairPositionTable> positions;  // shared by copies of the store
  // Whether, at that revision, each successor row lists exactly the pairs of
  // its node in the order of their positions. Stores filled by appending
  // pairs keep it so (a new pair goes last in the pair map and in its row);
  // a pair removed (swap-removed), a row reordered or rows filed in given
  // orders end it. False where not known: a rebuilt table says nothing.
  bool rows_in_position_order = false;
};

// Answer of MultiDiGraph::edge_pair_position.
struct EdgePairPosition {
  enum class Outcome : std::uint8_t { Found, Absent, Unknown };
  Outcome outcome = Outcome::Unknown;
  std::size_t position = 0;  // meaningful for Found only
  // For Found: whether the pair's first edge key is the key asked about, when the table
  // tells (none: read the pair).
  std::optional<bool> first_key_matches;

  static EdgePairPosition found(std::size_t p, std::optional<bool> first = std::nullopt) noexcept {
    return {Outcome::Found, p, first};
  }
  static EdgePairPosition absent() noexcept { return {Outcome::Absent, 0, std::nullopt}; }
  static EdgePairPosition unknown() noexcept { return {Outcome::Unknown, 0, std::nullopt}; }
};

using EdgeKeyResult = StoreResult<std::uint64_t>;

// Lazy walk over the neighbour names of one row, in row order.
class RowNameRange {
 public:
  template <class Row>
  explicit RowNameRange(const Row& row) noexcept
      : begin_(row.values_container().data()), end_(begin_ + row.values_container().size()) {}

  using Entry = std::pair<std::string, EdgeKeySet>;
  class iterator {
   public:
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    explicit iterator(const Entry* p) noexcept : p_(p) {}
    std::string_view operator*() const noexcept { return p_->first; }
    iterator& operator++() noexcept {
      ++p_;
      return *this;
    }
    iterator operator++(int) noexcept {
      iterator t = *this;
      ++p_;
      return t;
    }
    bool operator==(const iterator& o) const noexcept { return p_ == o.p_; }

   private:
    const Entry* p_ = nullptr;
  };
  iterator begin() const noexcept { return iterator(begin_); }
  iterator end() const noexcept { return iterator(end_); }
  std::size_t size() const noexcept { return static_cast<std::size_t>(end_ - begin_); }

 private:
  const Entry* begin_;
  const Entry* end_;
};

}  // namespace vko_classes::digraph
