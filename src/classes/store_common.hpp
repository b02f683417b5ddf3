// Building blocks shared by the four graph stores (Graph, MultiGraph, DiGraph,
// MultiDiGraph).
//
// What lives here, and the contract each piece keeps:
//
//   GraphError, StoreResult<T>
//       The stores' only error: kind FailClosed, an operation name (static
//       text) and a reason. `message()` gives "operation `{op}` failed closed:
//       {reason}". StoreResult<T> carries either a T (or nothing, for void) or
//       a GraphError.
//
//   saturating_add, advance_revision
//       Revision counters only grow and stop at UINT64_MAX instead of wrapping.
//
//   NameHash / NameEqual / IndexPairHash
//       XXH3-based hashes: node-name texts (transparent: std::string,
//       std::string_view and const char* look up the same entries) and pairs of
//       node indices or slots (any unsigned integer width).
//
//   OrderedMap<K, V, H, E>, OrderedSet<K, H, E>, NameMap<V>, NameSet,
//   shift_erase, swap_erase
//       Insertion-ordered hash containers backed by a std::vector, so an
//       entry's position is an index (`nth(i)`, `values_container()[i]`).
//       shift_erase keeps the order of the remaining entries (O(n));
//       swap_erase moves the last entry into the freed place (O(1)).
//       Sizes are limited to 2^32 - 2 entries (32-bit bucket indices); going
//       past that throws std::length_error.
//
//   RevisionCache<Entry>
//       A revision-keyed cache cell: a shared pointer to a read-write lock with
//       a poisoned mark around an optional Entry. Readers holding shared access
//       to a store fill it lazily. A holder that throws while holding the write
//       lock poisons it; a poisoned cell is neither read nor written any more.
//       Copying a cell gives a NEW EMPTY cell (a copied store never shares or
//       inherits cached data); moving transfers the cell.
//
//   RevisionAnswer
//       One yes/no fact about a store's content kept with the revision it was
//       found at, in one atomic word (no lock, no allocation). A copy starts
//       without it; a move carries it.
//
//   StoreFrame
//       The runtime policy together with its compatibility mode, and the
//       revision counter. `record_decision` runs the policy's decision step and
//       appends one record to its ledger (literal names are referenced,
//       runtime std::string names are owned by the record); `allows` evaluates the decision rule
//       without recording anything.
//
//   Recorded-insertion helpers (all four stores use them)
//       kIncompatiblePrefix, has_incompatible_attr, the prior probabilities,
//       merge_attrs (the change test) and the fixed texts of the refusal.
#pragma once

#include <array>
#include <atomic>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <tsl/ordered_map.h>
#include <tsl/ordered_set.h>
#include <xxhash.h>

#include "runtime/attr_value.hpp"
#include "runtime/policy.hpp"

namespace vko_classes {

// ---------------------------------------------------------------------------
// Errors

enum class GraphErrorKind : std::uint8_t { FailClosed };

struct GraphError {
  GraphErrorKind kind = GraphErrorKind::FailClosed;
  std::string_view operation;  // static text, e.g. "add_edge"
  std::string reason;

  // "operation `{operation}` failed closed: {reason}"
  std::string message() const;

  friend bool operator==(const GraphError&, const GraphError&) = default;
};

// Either a value or a GraphError. `StoreResult<void>` is success or error.
template <class T>
class StoreResult {
 public:
  StoreResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  StoreResult(GraphError error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const noexcept { return v_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const GraphError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, GraphError> v_;
};

template <>
class StoreResult<void> {
 public:
  StoreResult() = default;
  StoreResult(GraphError error) : err_(std::move(error)) {}

  bool ok() const noexcept { return !err_.has_value(); }
  explicit operator bool() const noexcept { return ok(); }
  const GraphError& error() const { return *err_; }

 private:
  std::optional<GraphError> err_;
};

// ---------------------------------------------------------------------------
// Revision arithmetic

constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
  const std::uint64_t s = a + b;
  return s < a ? std::numeric_limits<std::uint64_t>::max() : s;
}

constexpr void advance_revision(std::uint64_t& revision, std::uint64_t by = 1) noexcept {
  revision = saturating_add(revision, by);
}

// The first eight bytes of a name as a big-endian number, short names padded
// with zero bytes: where two prefixes differ they order the names byte-wise,
// so full names need comparing only on equal prefixes.
inline std::uint64_t name_prefix(std::string_view name) noexcept {
  std::uint64_t p = 0;
  for (std::size_t i = 0; i < 8; ++i)
    p = (p << 8) | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0u);
  return p;
}

// ---------------------------------------------------------------------------
// Hashes

struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept {
    return static_cast<std::size_t>(XXH3_64bits(s.data(), s.size()));
  }
};

struct NameEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
};

// Hash of a pair of unsigned integers (node indices, slots). Both halves are
// packed into one buffer without padding and hashed in one XXH3 call.
struct IndexPairHash {
  template <class A, class B>
  std::size_t operator()(const std::pair<A, B>& p) const noexcept {
    static_assert(std::is_unsigned_v<A> && std::is_unsigned_v<B>);
    unsigned char buf[sizeof(A) + sizeof(B)];
    std::memcpy(buf, &p.first, sizeof(A));
    std::memcpy(buf + sizeof(A), &p.second, sizeof(B));
    return static_cast<std::size_t>(XXH3_64bits(buf, sizeof(buf)));
  }
};

// Hash of one unsigned integer (keys of maps keyed by an index or slot).
struct IndexHash {
  template <class A>
  std::size_t operator()(A v) const noexcept {
    static_assert(std::is_unsigned_v<A>);
    return static_cast<std::size_t>(XXH3_64bits(&v, sizeof(A)));
  }
};

// A new seed for one map (a process-wide random base mixed with a counter).
std::uint64_t draw_map_seed() noexcept;

// IndexHash with a seed drawn for each map, for keys a caller chooses: they
// cannot be aimed at one bucket.
struct SeededIndexHash {
  std::uint64_t seed = 0;
  std::size_t operator()(std::uint64_t v) const noexcept {
    return static_cast<std::size_t>(XXH3_64bits_withSeed(&v, sizeof v, seed));
  }
};

// ---------------------------------------------------------------------------
// Insertion-ordered containers

template <class K, class V, class Hash, class Equal = std::equal_to<K>>
using OrderedMap = tsl::ordered_map<K, V, Hash, Equal, std::allocator<std::pair<K, V>>,
                                    std::vector<std::pair<K, V>>, std::uint32_t>;

template <class K, class Hash, class Equal = std::equal_to<K>>
using OrderedSet =
    tsl::ordered_set<K, Hash, Equal, std::allocator<K>, std::vector<K>, std::uint32_t>;

template <class V>
using NameMap = OrderedMap<std::string, V, NameHash, NameEqual>;

using NameSet = OrderedSet<std::string, NameHash, NameEqual>;

// Removes the entry at `it`; later entries move one place forward (order kept).
template <class Map, class It>
auto shift_erase(Map& m, It it) {
  return m.erase(it);
}

// Removes the entry at `it`; the last entry moves into its place.
template <class Map, class It>
auto swap_erase(Map& m, It it) {
  return m.unordered_erase(it);
}

// ---------------------------------------------------------------------------
// One fact kept for one revision

class RevisionAnswer {
 public:
  RevisionAnswer() noexcept = default;
  RevisionAnswer(const RevisionAnswer&) noexcept {}
  RevisionAnswer& operator=(const RevisionAnswer& other) noexcept {
    if (this != &other) word_.store(0, std::memory_order_relaxed);
    return *this;
  }
  // A move takes the answer: the moved-from store keeps none.
  RevisionAnswer(RevisionAnswer&& other) noexcept : word_(other.word_.exchange(0, std::memory_order_relaxed)) {}
  RevisionAnswer& operator=(RevisionAnswer&& other) noexcept {
    if (this != &other) word_.store(other.word_.exchange(0, std::memory_order_relaxed), std::memory_order_relaxed);
    return *this;
  }

  // The answer found at `revision`, if that is the one kept.
  std::optional<bool> at(std::uint64_t revision) const noexcept {
    const std::uint64_t w = word_.load(std::memory_order_relaxed);
    if (w == 0 || (w - 1) >> 1 != revision) return std::nullopt;
    return ((w - 1) & 1) != 0;
  }
  // Keeps `answer` for `revision`; a revision of 2^63 or more (a saturated
  // counter tells no two states apart) is not kept.
  void keep(std::uint64_t revision, bool answer) const noexcept {
    if (revision >> 63 != 0) return;
    word_.store(((revision << 1) | std::uint64_t{answer}) + 1, std::memory_order_relaxed);
  }
  void forget() const noexcept { word_.store(0, std::memory_order_relaxed); }
  // The answer kept for `revision`, else `compute()`, kept for it.
  template <class F>
  bool get(std::uint64_t revision, F compute) const {
    if (const std::optional<bool> kept = at(revision)) return *kept;
    const bool answer = compute();
    keep(revision, answer);
    return answer;
  }

 private:
  mutable std::atomic<std::uint64_t> word_{0};  // 0: none; else (revision * 2 + answer) + 1
};

// ---------------------------------------------------------------------------
// Revision-keyed cache cell

template <class Entry>
class RevisionCache {
  struct Cell {
    mutable std::shared_mutex mutex;
    bool poisoned = false;  // guarded by mutex
    std::optional<Entry> entry;
    // Whether the cell holds an entry and is not poisoned, set at the end of
    // every write: a mutation asks it on each call without taking the lock.
    std::atomic<bool> filled{false};
  };

 public:
  RevisionCache() : cell_(std::make_shared<Cell>()) {}
  // A copy is a fresh, empty, unpoisoned cell of its own.
  RevisionCache(const RevisionCache&) : RevisionCache() {}
  RevisionCache& operator=(const RevisionCache& other) {
    if (this != &other) cell_ = std::make_shared<Cell>();
    return *this;
  }
  RevisionCache(RevisionCache&&) noexcept = default;
  RevisionCache& operator=(RevisionCache&&) noexcept = default;

  // Under the read lock: when the cell is not poisoned and holds an entry,
  // returns f(entry) (f returns an optional; nullopt means "not usable").
  // Otherwise returns an empty optional of f's result type.
  template <class F>
  auto read(F&& f) const -> std::invoke_result_t<F, const Entry&> {
    using R = std::invoke_result_t<F, const Entry&>;
    if (!cell_) return R{};
    std::shared_lock lock(cell_->mutex);
    if (cell_->poisoned || !cell_->entry) return R{};
    return std::forward<F>(f)(*cell_->entry);
  }

  // Under the write lock: when the cell is not poisoned, calls f(optional
  // entry&) to update it and returns true. If f throws, the cell is marked
  // poisoned and the exception propagates. A poisoned cell is left alone and
  // false is returned.
  template <class F>
  bool write(F&& f) const {
    if (!cell_) return false;
    std::unique_lock lock(cell_->mutex);
    if (cell_->poisoned) return false;
    try {
      std::forward<F>(f)(cell_->entry);
    } catch (...) {
      cell_->poisoned = true;
      cell_->filled.store(false, std::memory_order_release);
      throw;
    }
    cell_->filled.store(cell_->entry.has_value(), std::memory_order_release);
    return true;
  }

  // Replaces the entry (no-op on a poisoned cell).
  bool store(Entry e) const {
    return write([&](std::optional<Entry>& slot) { slot = std::move(e); });
  }

  // Drops the entry (no-op on a poisoned cell).
  bool clear() const {
    return write([](std::optional<Entry>& slot) { slot.reset(); });
  }

  bool poisoned() const {
    if (!cell_) return false;
    std::shared_lock lock(cell_->mutex);
    return cell_->poisoned;
  }

  bool has_entry() const { return cell_ && cell_->filled.load(std::memory_order_acquire); }

 private:
  std::shared_ptr<Cell> cell_;
};

// ---------------------------------------------------------------------------
// Store frame: policy + mode kept together, revision counter, decisions

class StoreFrame {
 public:
  explicit StoreFrame(vko_runtime::CompatibilityMode mode);
  explicit StoreFrame(vko_runtime::RuntimePolicy policy);

  StoreFrame(const StoreFrame&) = default;             // policy copied whole
  StoreFrame& operator=(const StoreFrame&) = default;
  StoreFrame(StoreFrame&&) noexcept = default;
  StoreFrame& operator=(StoreFrame&&) noexcept = default;

  // Same mode and revision, but the mode's default policy (empty ledger).
  StoreFrame with_fresh_policy() const;

  vko_runtime::CompatibilityMode mode() const noexcept { return mode_; }
  const vko_runtime::RuntimePolicy& runtime_policy() const noexcept { return policy_; }
  // Direct access for ledger draining and the like; replacing the policy must
  // go through set_runtime_policy so the mode follows.
  vko_runtime::RuntimePolicy& runtime_policy_mut() noexcept { return policy_; }
  void set_runtime_policy(vko_runtime::RuntimePolicy policy);

  std::uint64_t revision() const noexcept { return revision_; }
  void advance_revision(std::uint64_t by = 1) noexcept {
    vko_classes::advance_revision(revision_, by);
  }
  void set_revision(std::uint64_t revision) noexcept { revision_ = revision; }

  // The decision step on this frame's policy: decides, updates the posterior
  // and appends one record to the ledger. A literal `operation` is referenced
  // without copying; runtime text (std::string) is owned by the record.
  vko_runtime::DecisionAction record_decision(vko_runtime::PolicyText operation,
                                              bool unknown_incompatible_feature,
                                              std::vector<vko_runtime::EvidenceTerm> evidence,
                                              double incompatibility_probability);
  // The same with the terms moved out of `evidence` (up to four are held in
  // the record, no allocation): the insertion paths pass a local array.
  vko_runtime::DecisionAction record_decision_terms(vko_runtime::PolicyText operation,
                                                    bool unknown_incompatible_feature,
                                                    std::span<vko_runtime::EvidenceTerm> evidence,
                                                    double incompatibility_probability) {
    return policy_.record_decision_terms(std::move(operation), unknown_incompatible_feature,
                                         evidence, incompatibility_probability);
  }

  // Makes the next record (at most four evidence terms, its counts made by
  // count_text) file without allocating; files nothing. A recorded insertion
  // calls it before its change, so that once the change is made its record
  // cannot fail for memory.
  // With `records` (at most two), the same for that many records filed one
  // after the other (a change told by two summary records, record_batch).
  void make_record_ready(std::size_t records = 1) { policy_.decision_log.make_ready(records); }
  // The text of a count in a record's evidence, in the room make_record_ready made.
  vko_runtime::PolicyText count_text(std::uint64_t count) { return policy_.decision_log.count_texts.text(count); }

  // The allow test of the recorded insertions against this policy's loss
  // matrix: validate_cost >= p*A and (1-p)*R >= p*A. NaN anywhere -> false.
  bool allows(double p) const noexcept;

  // Steps of the recorded insertions shared by the four stores.
  //
  // The add_node record: evidence node_preexisting, attrs_count.
  vko_runtime::DecisionAction record_add_node(bool existed, std::size_t attr_count);
  // The admission of a recorded edge with probability `p` (edge_probability):
  // refused for an incompatible attribute or when the policy does not allow
  // it; a refusal is recorded (evidence unknown_incompatible_feature) and
  // returned as the error, an admitted edge records nothing here.
  std::optional<GraphError> refuse_edge(bool incompatible, double p);
  // The summary record of an unrecorded batch: one count (llr -1.0), its
  // text in the room make_record_ready made when there is some.
  vko_runtime::DecisionAction record_batch(vko_runtime::PolicyText operation,
                                           vko_runtime::PolicyText count_signal,
                                           std::uint64_t count);

 private:
  vko_runtime::RuntimePolicy policy_;
  std::uint64_t revision_ = 0;
  vko_runtime::CompatibilityMode mode_;
};

// What a run of insertion steps must put back should it fail part way,
// taken before the run (which then renumbers nothing): the node and edge
// counts, and a copy of the map of each edge that the run may change.
struct StepMark {
  std::size_t nodes = 0;
  std::size_t edges = 0;
  std::vector<std::pair<std::size_t, vko_runtime::AttrMap>> maps;  // (storage position, map)
};

// The endpoints an edge insertion appended, counted as they come, taken
// back (the store's take_back_new_nodes) unless the insertion keeps them: an
// edge that cannot be had leaves no endpoint behind.
template <class Store>
class NewEndpoints {
 public:
  explicit NewEndpoints(Store& store) noexcept : store_(store) {}
  NewEndpoints(const NewEndpoints&) = delete;
  NewEndpoints& operator=(const NewEndpoints&) = delete;
  ~NewEndpoints() {
    if (count_ > 0) store_.take_back_new_nodes(count_);
  }
  void added() noexcept { ++count_; }
  // The edge is in: the endpoints stay. How many there are.
  std::size_t keep() noexcept { return std::exchange(count_, 0); }

 private:
  Store& store_;
  std::size_t count_ = 0;
};

// Raises the frame's revision when a mutation is left by an exception (an
// allocation failed part-way): what it changed so far stays, and caches keyed
// by the old revision must not be served for the new content.
class RevisionOnUnwind {
 public:
  explicit RevisionOnUnwind(StoreFrame& frame) noexcept
      : frame_(frame), exceptions_(std::uncaught_exceptions()) {}
  RevisionOnUnwind(const RevisionOnUnwind&) = delete;
  RevisionOnUnwind& operator=(const RevisionOnUnwind&) = delete;
  ~RevisionOnUnwind() {
    if (std::uncaught_exceptions() > exceptions_) frame_.advance_revision();
  }

 private:
  StoreFrame& frame_;
  int exceptions_;
};

// Whether `name` is the decimal text of `value`: the key of the int node `value`.
inline bool name_is_decimal_of(std::string_view name, std::uint64_t value) noexcept {
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  return name == std::string_view(buf, static_cast<std::size_t>(res.ptr - buf));
}

// ---------------------------------------------------------------------------
// Recorded insertions: constants and helpers shared by the four stores

inline constexpr std::string_view kIncompatiblePrefix = "__vko_incompatible";
inline constexpr double kEdgePrior = 0.08;
inline constexpr double kSelfLoopPrior = 0.22;
inline constexpr double kIncompatiblePrior = 1.0;
inline constexpr double kNodePrior = 0.0;
// Arrays, so they pass as PolicyText literals (referenced, never copied).
inline constexpr char kAddEdgeOp[] = "add_edge";
inline constexpr char kAddNodeOp[] = "add_node";
inline constexpr std::string_view kIncompatibleReason = "incompatible edge metadata";

// True when some attribute name starts with the reserved prefix.
bool has_incompatible_attr(const vko_runtime::AttrMap& attrs);

// Merges `given` into `stored`: every given key is inserted, replacing the
// stored value. Returns true when that changed something: `given` is not
// empty and some key was new or held a value not identical to the given one
// (vko_runtime::attr_values_identical: 0.0 over -0.0 changes the map).
bool merge_attrs(vko_runtime::AttrMap& stored, vko_runtime::AttrMap&& given);
// Adds every entry of `defaults` whose name `target` lacks; returns how many
// were added.
std::uint64_t fill_defaults(vko_runtime::AttrMap& target, const vko_runtime::AttrMap& defaults);

// The refusal returned by a recorded edge insertion.
GraphError fail_closed_add_edge();

// The probability of a recorded edge insertion: the incompatible prior for
// an incompatible attribute, else the self-loop or the edge prior.
constexpr double edge_probability(bool incompatible, bool self_loop) noexcept {
  return incompatible ? kIncompatiblePrior : (self_loop ? kSelfLoopPrior : kEdgePrior);
}

// Evidence terms: a flag observed as "true"/"false", and a count observed as
// its decimal text. A literal signal is referenced; runtime text is owned.
inline vko_runtime::EvidenceTerm flag_evidence(vko_runtime::PolicyText signal, bool value,
                                               double llr) {
  return vko_runtime::EvidenceTerm{
      std::move(signal), value ? vko_runtime::PolicyText("true") : vko_runtime::PolicyText("false"),
      llr};
}
inline vko_runtime::EvidenceTerm count_evidence_term(vko_runtime::PolicyText signal,
                                                     std::uint64_t count, double llr) {
  return vko_runtime::EvidenceTerm{std::move(signal), vko_runtime::count_evidence(count), llr};
}

// The evidence of an add_node record, its attrs_count the text `attr_count`.
inline std::array<vko_runtime::EvidenceTerm, 2> add_node_evidence(bool existed, vko_runtime::PolicyText attr_count) {
  return {flag_evidence("node_preexisting", existed, -3.0),
          vko_runtime::EvidenceTerm{"attrs_count", std::move(attr_count), -1.0}};
}
// The evidence of an admitted add_edge record, its edge_attr_count the text
// `attr_count`; the directed stores name the endpoints source and target,
// the undirected ones left and right.
inline std::array<vko_runtime::EvidenceTerm, 4> add_edge_evidence(bool self_loop, vko_runtime::PolicyText attr_count,
                                                                  bool first_created, bool second_created,
                                                                  bool directed) {
  return {flag_evidence("self_loop", self_loop, -0.5), vko_runtime::EvidenceTerm{"edge_attr_count", std::move(attr_count), -2.0},
          flag_evidence(directed ? vko_runtime::PolicyText("source_autocreated")
                                 : vko_runtime::PolicyText("left_autocreated"),
                        first_created, -1.25),
          flag_evidence(directed ? vko_runtime::PolicyText("target_autocreated")
                                 : vko_runtime::PolicyText("right_autocreated"),
                        second_created, -1.25)};
}
inline std::array<vko_runtime::EvidenceTerm, 4> add_edge_evidence(bool self_loop, std::size_t attr_count,
                                                                  bool first_created, bool second_created,
                                                                  bool directed) {
  return add_edge_evidence(self_loop, vko_runtime::count_evidence(attr_count), first_created, second_created,
                           directed);
}

// The add_node records of `count` nodes a restore appended without
// attributes, one per node in order: what add_node_with_attrs files for a
// new node without attributes. File them with
// RuntimePolicy::record_decision_run(kAddNodeOp, ...).
class NewNodeRecords final : public vko_runtime::DecisionRun {
 public:
  explicit NewNodeRecords(std::size_t count) noexcept : count_(count) {}
  std::size_t size() const noexcept override { return count_; }
  double probability(std::size_t) const noexcept override;
  std::size_t evidence_count(std::size_t) const noexcept override { return 2; }
  void evidence(std::size_t i, vko_runtime::EvidenceList& out) const override;
  bool repeats_previous(std::size_t) const noexcept override { return true; }

 private:
  std::size_t count_;
};

// What the add_edge record of an admitted edge insertion depends on (a new
// edge between existing nodes creates no endpoint).
struct NewEdgeFacts {
  std::uint32_t attr_count = 0;
  bool self_loop = false;
  bool first_created = false;
  bool second_created = false;
};
// The add_edge records of admitted edge insertions, one per insertion in
// order, as the recorded insertions file them. File them with
// RuntimePolicy::record_decision_run(kAddEdgeOp, ...).
class NewEdgeRecords final : public vko_runtime::DecisionRun {
 public:
  NewEdgeRecords(std::span<const NewEdgeFacts> edges, bool directed) noexcept : edges_(edges), directed_(directed) {}
  std::size_t size() const noexcept override { return edges_.size(); }
  double probability(std::size_t i) const noexcept override;
  std::size_t evidence_count(std::size_t) const noexcept override { return 4; }
  void evidence(std::size_t i, vko_runtime::EvidenceList& out) const override;
  bool repeats_previous(std::size_t i) const noexcept override {
    const NewEdgeFacts& a = edges_[i];
    const NewEdgeFacts& b = edges_[i - 1];
    return a.self_loop == b.self_loop && a.attr_count == b.attr_count && a.first_created == b.first_created &&
           a.second_created == b.second_created;
  }

 private:
  std::span<const NewEdgeFacts> edges_;
  bool directed_;
};

}  // namespace vko_classes
