/*
 * Decides whether graph insertions are admitted and turns them into ledger records, with helpers
 * for merging attributes and seeding maps. An edge first passes `refuse_edge`, which either lets
 * it through silently or records the refusal and returns an error. Nodes and batches are recorded
 * through the frame's policy, while the two run classes produce their evidence on demand, by
 * index. `StoreFrame` keeps a copy of the policy's mode beside the policy, so both must change
 * together.
 */
#include "classes/store_common.hpp"

#include <cmath>
#include <iterator>
#include <random>

namespace vko_classes {

using vko_runtime::AttrMap;
using vko_runtime::CompatibilityMode;
using vko_runtime::EvidenceTerm;
using vko_runtime::PolicyText;
using vko_runtime::RuntimePolicy;

std::uint64_t draw_map_seed() noexcept {
  static const std::uint64_t base = [] {
    std::random_device rd;
    return (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
  }();
  // Relaxed ordering is enough because only the uniqueness of each ticket matters. The multiplier
  // is odd and the mixing steps are invertible, so seeds repeat only after the counter wraps.
  static std::atomic<std::uint64_t> counter{0};
  // splitmix64 of base + counter
  std::uint64_t z = base + 0x9e3779b97f4a7c15ULL * (counter.fetch_add(1, std::memory_order_relaxed) + 1);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

std::string GraphError::message() const {
  std::string out;
  // The fixed text takes 28 characters, so 40 leaves slack and the appends need no regrowth.
  out.reserve(40 + operation.size() + reason.size());
  out += "operation `";
  out += operation;
  out += "` failed closed: ";
  out += reason;
  return out;
}

// ---------------------------------------------------------------------------
// StoreFrame

StoreFrame::StoreFrame(CompatibilityMode mode) : policy_(mode), mode_(mode) {}

// Reading `policy_.mode` here relies on `policy_` being declared before `mode_`, since members are
// initialized in declaration order.
StoreFrame::StoreFrame(RuntimePolicy policy) : policy_(std::move(policy)), mode_(policy_.mode) {}

StoreFrame StoreFrame::with_fresh_policy() const {
  StoreFrame fresh(mode_);
  fresh.revision_ = revision_;
  return fresh;
}

void StoreFrame::set_runtime_policy(RuntimePolicy policy) {
  // The mode is read before the policy is moved from.
  mode_ = policy.mode;
  policy_ = std::move(policy);
}

vko_runtime::DecisionAction StoreFrame::record_decision(PolicyText operation,
                                                        bool unknown_incompatible_feature,
                                                        std::vector<EvidenceTerm> evidence,
                                                        double incompatibility_probability) {
  return policy_.record_decision(std::move(operation), unknown_incompatible_feature,
                                 std::move(evidence), incompatibility_probability);
}

bool StoreFrame::allows(double p) const noexcept {
  const auto& loss = policy_.loss_matrix;
  // With A = 10, R = 5 and a validate cost of 1, p = 0.08 gives 0.8 against 1 and 4.6, so it is
  // allowed; p = 0.22 gives 2.2, above 1, and is refused.
  const double allow_loss = p * loss.allow_false_negative;
  // Comparisons with NaN are false, so an undecidable test refuses.
  return loss.validate_cost >= allow_loss &&
         (1.0 - p) * loss.reject_false_positive >= allow_loss;
}

vko_runtime::DecisionAction StoreFrame::record_add_node(bool existed, std::size_t attr_count) {
  auto evidence = add_node_evidence(existed, count_text(attr_count));
  return record_decision_terms(kAddNodeOp, false, std::span(evidence), kNodePrior);
}

double NewNodeRecords::probability(std::size_t) const noexcept { return kNodePrior; }

void NewNodeRecords::evidence(std::size_t, vko_runtime::EvidenceList& out) const {
  auto terms = add_node_evidence(false, vko_runtime::count_evidence(0));
  out.assign(std::make_move_iterator(terms.begin()), std::make_move_iterator(terms.end()));
}

double NewEdgeRecords::probability(std::size_t i) const noexcept {
  // The incompatible flag is fixed to false because a run holds admitted edges only, leaving 0.22
  // for a self-loop and 0.08 otherwise.
  return edge_probability(false, edges_[i].self_loop);
}

void NewEdgeRecords::evidence(std::size_t i, vko_runtime::EvidenceList& out) const {
  auto terms = add_edge_evidence(edges_[i].self_loop, edges_[i].attr_count, edges_[i].first_created,
                                 edges_[i].second_created, directed_);
  out.assign(std::make_move_iterator(terms.begin()), std::make_move_iterator(terms.end()));
}

std::optional<GraphError> StoreFrame::refuse_edge(bool incompatible, double p) {
  // An incompatible attribute refuses the edge whatever the loss matrix says.
  if (!incompatible && allows(p)) return std::nullopt;
  EvidenceTerm evidence[] = {flag_evidence("unknown_incompatible_feature", incompatible, 12.0)};
  record_decision_terms(kAddEdgeOp, incompatible, std::span(evidence), p);
  return fail_closed_add_edge();
}

vko_runtime::DecisionAction StoreFrame::record_batch(PolicyText operation,
                                                     PolicyText count_signal,
                                                     std::uint64_t count) {
  EvidenceTerm evidence[] = {EvidenceTerm{std::move(count_signal), count_text(count), -1.0}};
  return record_decision_terms(std::move(operation), false, std::span(evidence), 0.0);
}

// ---------------------------------------------------------------------------
// Recorded-insertion helpers

bool has_incompatible_attr(const AttrMap& attrs) {
  for (const auto& entry : attrs) {
    if (std::string_view(entry.first).starts_with(kIncompatiblePrefix)) return true;
  }
  return false;
}

bool merge_attrs(AttrMap& stored, AttrMap&& given) {
  bool changed = false;
  for (auto& [key, value] : given) {
    auto it = stored.find(key);
    if (it == stored.end()) {
      stored.emplace(key, std::move(value));
      changed = true;
    } else {
      // The comparison must precede the move below, which overwrites the stored value. Once a
      // change is known it is skipped, but the value is still replaced.
      if (!changed && !vko_runtime::attr_values_identical(it->second, value)) changed = true;
      it->second = std::move(value);
    }
  }
  return changed;
}

std::uint64_t fill_defaults(AttrMap& target, const AttrMap& defaults) {
  std::uint64_t added = 0;
  for (const auto& [key, value] : defaults) {
    // Existing values win: target {a:1} with defaults {a:9, b:2} gains only b, and 1 is returned.
    if (target.find(key) != target.end()) continue;
    target.emplace(key, value);
    ++added;
  }
  return added;
}

GraphError fail_closed_add_edge() {
  return GraphError{GraphErrorKind::FailClosed, kAddEdgeOp, std::string(kIncompatibleReason)};
}


}  // namespace vko_classes
