// vko_generators: the pieces the seeded random models share.
//
// Every seeded model draws from one PythonRandom (runtime/python_random.hpp)
// built from the caller's seed, in the order the reference model draws from
// CPython's random.Random, so a seed gives the same edges, edge order and
// neighbour rows on every run. The models keep their working state on plain index
// lists and hand the store its edges in one bulk batch, in the order the
// reference inserts them one by one: rows, edge order and the records the
// caller sees are the same (the store's own records are replaced by the
// generator's policy when the report is finished).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "classes/digraph/digraph.hpp"
#include "classes/graph.hpp"
#include "generators/generator.hpp"
#include "runtime/python_random.hpp"

namespace vko_generators {

// Returns the GenerationError of a check at once; else binds its value.
#define VKO_GEN_TRY(var, expr)                                                     \
  auto var##_result = (expr);                                                      \
  if (auto* var##_error = std::get_if<GenerationError>(&var##_result))             \
    return std::move(*var##_error);                                                \
  auto& var = std::get<std::variant_alternative_t<0, decltype(var##_result)>>(var##_result)

// validate_n then validate_probability, the probability's warning after the
// node count's; the first error is returned.
struct CheckedCountAndProbability {
  std::uint64_t n;
  double p;
  std::vector<std::string> warnings;
};
GenResult<CheckedCountAndProbability> validate_n_and_probability(GraphGenerator& gen, const char* name,
                                                                 std::uint64_t n, double p,
                                                                 std::uint64_t max_allowed);

// Decimal text of an unsigned count, as the messages write it.
std::string decimal(std::uint64_t value);

// Set of node pairs of a graph on at most 65535 nodes (unordered pairs, or
// ordered ones when `directed`), each packed into 32 bits (u * n + v), by
// open addressing sized for `expected` members: 4 bytes a slot, at most
// half of the slots in use.
class PairSet {
 public:
  PairSet(std::uint64_t n, bool directed, std::size_t expected);
  // True when the pair was not there yet.
  bool insert(std::uint32_t u, std::uint32_t v) { return insert_key(key(u, v)); }
  // insert for each pair in order, each pair's home slot asked for some
  // pairs ahead.
  void insert_all(std::span<const vko_classes::IndexPair> pairs);
  bool contains(std::uint32_t u, std::uint32_t v) const { return slots_[slot_of(key(u, v))] == key(u, v); }
  // Asks for the home slot of (u, v) ahead of an insert or lookup. (Inlined
  // always: g++ finds a function whose only effect is a prefetch free of
  // effects and drops its calls.)
  [[gnu::always_inline]] void prefetch(std::uint32_t u, std::uint32_t v) const {
    __builtin_prefetch(&slots_[home(key(u, v))]);
  }
  void erase(std::uint32_t u, std::uint32_t v);

 private:
  static constexpr std::uint32_t kEmpty = ~std::uint32_t{0};
  static constexpr std::uint32_t kGone = kEmpty - 1;
  std::uint32_t key(std::uint32_t u, std::uint32_t v) const {
    if (!directed_ && v < u) std::swap(u, v);
    return u * n_ + v;
  }
  bool insert_key(std::uint32_t key);
  // Fibonacci hashing spreads the packed pairs over the table.
  std::size_t home(std::uint32_t key) const {
    return static_cast<std::size_t>((std::uint64_t{key} * 0x9E3779B97F4A7C15ULL) >> 24) & (slots_.size() - 1);
  }
  std::size_t slot_of(std::uint32_t key) const;
  void grow();
  std::uint32_t n_;
  bool directed_;
  std::vector<std::uint32_t> slots_;
  std::size_t used_ = 0;  // members and tombstones
};

// A DiGraph store on the nodes "0".."n-1" (in order) with the distinct index
// arcs `edges` added in list order, as inserting them one by one would leave
// it (names and arc keys filed when first needed: DiGraph::with_int_arcs).
vko_classes::digraph::DiGraph digraph_from_index_pairs(vko_runtime::CompatibilityMode mode, std::uint64_t n,
                                                       std::vector<vko_classes::IndexPair> edges);

// ---- small worlds ----------------------------------------------------------

// The ring lattice: for j = 1..half_k, for u = 0..n-1, the pair (u, (u+j) % n).
std::vector<vko_classes::IndexPair> ring_lattice_edges(std::uint64_t n, std::uint64_t half_k);

// Neighbour lists in insertion order, one per node.
using AdjacencyLists = std::vector<std::vector<vko_classes::NodeIndex>>;

// The Watts-Strogatz rewiring of the ring lattice, on its rows (each in
// insertion order): each lattice pair in list order draws random(); below p
// it draws targets (randbelow(n)) until one is neither u nor a neighbour,
// giving up after a redraw once u has n-1 neighbours.
vko_classes::FlatRows rewire_ring_lattice(std::uint64_t n, std::uint64_t half_k, vko_runtime::PythonRandom& rng,
                                          double p);

// The store of the rewired lattice (rewire_ring_lattice, then
// Graph::with_int_rows: the rows become the store's).
vko_classes::Graph watts_strogatz_graph_core(vko_runtime::CompatibilityMode mode, std::uint64_t n,
                                             std::uint64_t half_k, vko_runtime::PythonRandom& rng, double p);

// ---- CPython set-pop order -------------------------------------------------

namespace cpython_set_pop_order {

inline constexpr std::uint64_t kEmptySlot = ~std::uint64_t{0};

// CPython's set probe for a key that is its own hash: (slot, found) of the
// slot holding `key`, or of the empty slot where it would be put.
std::pair<std::size_t, bool> find_slot(const std::vector<std::uint64_t>& slots, std::size_t size, std::size_t mask,
                                       std::uint64_t key);

// The order in which set.pop() hands out the distinct keys `keys` added in
// that order to a new set (keys below 2^61 - 1).
std::vector<std::uint64_t> pop_order(std::span<const std::uint64_t> keys);
// The same into `order`, the tables kept in `scratch` for the next call: a
// model that pops a set at every step allocates nothing once they are grown.
struct Scratch {
  std::vector<std::uint64_t> slots, spare;
};
void pop_order(std::span<const std::uint64_t> keys, Scratch& scratch, std::vector<std::uint64_t>& order);
// The same for keys known to be distinct and below 65535 (a model's node
// numbers), kept in a table of 16-bit slots.
struct ShortScratch {
  // The tables a set of `planned` keys moves through: grown[i] slots once
  // its (i + 1)-th growth is due (at the fill at_fill[i]).
  std::size_t planned = ~std::size_t{0};
  std::vector<std::size_t> at_fill, grown;
  std::vector<std::uint16_t> slots, spare;
  std::vector<std::uint64_t> used;
};
void pop_order_distinct(std::span<const std::uint32_t> keys, ShortScratch& scratch, std::vector<std::uint32_t>& order);

}  // namespace cpython_set_pop_order

}  // namespace vko_generators
