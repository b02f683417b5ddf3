/*
 * Checks how a registry orders its backends and how it answers requests, along with the trail a
 * request leaves behind. Two small builders make backends and requests with defaults for whatever
 * a case does not vary. A test registers backends, passes a request to resolve and gets a
 * DispatchResult holding either a decision or an error. The registry's policy carries over from
 * one resolve to the next, and failed requests add a record and an observation just as successful
 * ones do, so the tests that count them start from a fresh registry.
 */
#include "runtime/dispatch/backend_registry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace vko_dispatch {
namespace {

using A = DecisionAction;
using M = CompatibilityMode;

// The two flags fill the spec's mode pair in the order strict, hardened. Both default to true, so
// a backend serves either mode unless a case says otherwise.
BackendSpec spec(std::string name, std::uint32_t priority, bool strict = true,
                 bool hardened = true, FeatureSet features = {}) {
  return BackendSpec{std::move(name), std::move(features), priority, {strict, hardened}};
}

// With `unknown` set, resolve fails closed even at a risk of 0.0, as the first case of
// ResolveTable shows.
DispatchRequest request(std::string op, double risk, FeatureSet features = {},
                        std::optional<std::string> backend = std::nullopt,
                        bool unknown = false) {
  return DispatchRequest{std::move(op), std::move(backend), std::move(features), risk, unknown};
}

// The format engine's one backend.
BackendSpec native_edgelist() {
  return spec("native_edgelist", 100, true, true,
              {"read_adjlist", "read_edgelist", "read_gexf", "read_graphml", "read_json_graph",
               "read_pajek", "write_adjlist", "write_edgelist", "write_gexf", "write_graphml",
               "write_json_graph", "write_pajek"});
}

// The order is by priority, highest first, then by name: `a` and `c` share priority 10 and precede
// `b` with 5, although `b` was registered first.
TEST(BackendRegistry, KeepsBackendsSorted) {
  BackendRegistry reg(M::strict);
  reg.register_backend(spec("b", 5));
  reg.register_backend(spec("c", 10));
  reg.register_backend(spec("a", 10));
  // Same name and priority as the earlier `a`, but without strict mode. That difference lets the
  // checks below tell the two entries apart and see that the duplicate was added, not swapped in.
  BackendSpec second_a = spec("a", 10, false, true);
  reg.register_backend(second_a);
  std::vector<std::pair<std::string, std::uint32_t>> order;
  for (const auto& b : reg.backends()) order.emplace_back(b.name, b.priority);
  EXPECT_EQ(order, (std::vector<std::pair<std::string, std::uint32_t>>{
                       {"a", 10}, {"a", 10}, {"c", 10}, {"b", 5}}));
  // The duplicate goes directly after the first one.
  EXPECT_TRUE(reg.backends()[0].supports(M::strict));
  EXPECT_FALSE(reg.backends()[1].supports(M::strict));
  EXPECT_TRUE(reg.policy().decision_log.records.empty());
}

struct ResolveCase {
  const char* name;
  M mode;
  DispatchRequest req;
  // expected
  bool ok;
  // Compared with the filed record for failures too. It does not say whether a backend was found:
  // a missing backend is recorded as allow at risk 0.1 and as full_validate at 0.3.
  A action;
  // The backend's name when `ok` is true, otherwise the whole error message.
  const char* selected_or_message;
  const char* rationale;
  // The risk after clamping to 0..1, so 7.0 is recorded as 1.0 and -1.0 as 0.0. NaN is recorded as
  // 1.0.
  double recorded_probability;
};

TEST(BackendRegistry, ResolveTable) {
  const ResolveCase cases[] = {
      {"unknown feature, zero risk", M::strict, request("op", 0.0, {}, std::nullopt, true), false,
       A::fail_closed, "dispatch for `op` failed closed: unknown incompatible feature in dispatch request",
       "unknown_incompatible_feature", 0.0},
      {"NaN risk", M::hardened, request("op", std::nan("")), false, A::fail_closed,
       "dispatch for `op` failed closed: risk probability is NaN", "risk_probability_nan", 1.0},
      {"risk too high", M::strict, request("op", 0.6), false, A::fail_closed,
       "dispatch for `op` failed closed: risk probability exceeds allowed threshold",
       "risk_probability_too_high", 0.6},
      {"clamped risk", M::strict, request("op", 7.0), false, A::fail_closed,
       "dispatch for `op` failed closed: risk probability exceeds allowed threshold",
       "risk_probability_too_high", 1.0},
      {"medium risk validates", M::strict, request("op", 0.3), true, A::full_validate, "fast",
       "dispatch_selected", 0.3},
      {"empty features pick the first in mode", M::strict, request("op", -1.0), true, A::allow,
       "fast", "dispatch_selected", 0.0},
      {"first in mode skips unsupported", M::hardened, request("op", 0.1), true, A::allow, "slow",
       "dispatch_selected", 0.1},
      {"features filter", M::strict, request("op", 0.1, {"write"}), true, A::allow, "slow",
       "dispatch_selected", 0.1},
      {"requested by name", M::strict, request("op", 0.1, {}, "slow"), true, A::allow, "slow",
       "dispatch_selected", 0.1},
      {"requested but not in mode", M::hardened, request("op", 0.1, {}, "fast"), false, A::allow,
       "dispatch for `op` failed closed: requested backend unavailable under current compatibility mode",
       "requested_backend_unavailable", 0.1},
      {"requested unknown name", M::strict, request("op", 0.3, {}, "nope"), false,
       A::full_validate,
       "dispatch for `op` failed closed: requested backend unavailable under current compatibility mode",
       "requested_backend_unavailable", 0.3},
      {"no backend has the feature", M::strict, request("op", 0.1, {"teleport"}), false, A::allow,
       "no compatible backend available for `op`", "no_compatible_backend", 0.1},
  };
  for (const ResolveCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new registry for each case, so the single record and observation checked below belong to
    // this request. In strict mode both backends qualify and `fast` wins with 50 over 10; in
    // hardened mode `slow` is the one left.
    BackendRegistry reg(c.mode);
    reg.register_backend(spec("fast", 50, true, false, {"read"}));
    reg.register_backend(spec("slow", 10, true, true, {"read", "write"}));
    const DispatchResult res = reg.resolve(c.req);
    if (c.ok) {
      const auto* d = std::get_if<DispatchDecision>(&res);
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(d->selected_backend, c.selected_or_message);
      EXPECT_EQ(d->action, c.action);
      EXPECT_EQ(d->operation, "op");
      EXPECT_EQ(d->mode, c.mode);
      EXPECT_EQ(d->rationale, "deterministic backend priority selection");
    } else {
      const auto* e = std::get_if<DispatchError>(&res);
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->message(), c.selected_or_message);
      EXPECT_EQ(e->operation, "op");
    }
    // Exactly one record either way, and one observation.
    const auto& records = reg.policy().decision_log.records;
    ASSERT_EQ(records.size(), 1u);
    const vko_runtime::DecisionRecord& r = records[0];
    EXPECT_EQ(r.operation, "dispatch::op");
    EXPECT_EQ(r.action, c.action);
    EXPECT_EQ(r.rationale, c.rationale);
    EXPECT_EQ(r.mode, c.mode);
    EXPECT_EQ(r.incompatibility_probability, c.recorded_probability);
    EXPECT_EQ(reg.policy().posterior.observation_count, 1u);
    ASSERT_EQ(r.evidence.size(), 3u);
    EXPECT_EQ(r.evidence[0].signal, "requested_backend");
    EXPECT_EQ(r.evidence[0].observed_value,
              c.req.requested_backend ? c.req.requested_backend->c_str() : "none");
    EXPECT_EQ(r.evidence[0].log_likelihood_ratio, -1.0);
    EXPECT_EQ(r.evidence[1].signal, "required_feature_count");
    EXPECT_EQ(r.evidence[1].observed_value, std::to_string(c.req.required_features.size()));
    EXPECT_EQ(r.evidence[1].log_likelihood_ratio, -0.5);
    EXPECT_EQ(r.evidence[2].signal, "selected_backend");
    EXPECT_EQ(r.evidence[2].observed_value, c.ok ? c.selected_or_message : "none");
    EXPECT_EQ(r.evidence[2].log_likelihood_ratio, c.ok ? -2.0 : 4.0);
    const double q = c.recorded_probability;
    // This is three quarters of the larger of q and 1 - q. For q = 0.3 it gives (0.2 + 0.5) * 0.75
    // = 0.525, and for q = 0 or 1 it gives 0.75, so a clamped risk does not reach the cap of 1.0.
    EXPECT_EQ(reg.policy().posterior.confidence, std::min(1.0, (std::fabs(q - 0.5) + 0.5) * 0.75));
  }
}

// The same lack of a usable backend gives two kinds of error: naming the backend that is out of
// mode fails closed, while leaving the choice to the registry finds no compatible one. Both
// attempts are recorded.
TEST(BackendRegistry, NoCompatibleBackendWhenOnlyTheNamedOneIsOutOfMode) {
  BackendRegistry reg(M::hardened);
  reg.register_backend(spec("strict_only", 1, true, false));
  auto named = reg.resolve(request("read_x", 0.05, {}, "strict_only"));
  ASSERT_TRUE(std::holds_alternative<DispatchError>(named));
  EXPECT_EQ(std::get<DispatchError>(named).kind, DispatchError::Kind::FailClosed);
  auto unnamed = reg.resolve(request("read_x", 0.05));
  ASSERT_TRUE(std::holds_alternative<DispatchError>(unnamed));
  EXPECT_EQ(std::get<DispatchError>(unnamed).kind, DispatchError::Kind::NoCompatibleBackend);
  EXPECT_EQ(reg.policy().decision_log.records.size(), 2u);
  EXPECT_EQ(reg.policy().posterior.observation_count, 2u);
}

TEST(BackendRegistry, FormatEngineRequestsAreAllowed) {
  for (M mode : {M::strict, M::hardened}) {
    BackendRegistry reg(mode);
    reg.register_backend(native_edgelist());
    for (double risk : {0.03, 0.05, 0.08, 0.12}) {
      for (const char* op : {"read_edgelist", "write_graphml", "read_json_graph"}) {
        auto res = reg.resolve(request(op, risk, {op}));
        const auto* d = std::get_if<DispatchDecision>(&res);
        ASSERT_NE(d, nullptr) << op;
        EXPECT_EQ(d->action, A::allow);
        EXPECT_EQ(d->selected_backend, "native_edgelist");
      }
    }
    // Four risks times three operations, counted for this mode's registry alone.
    EXPECT_EQ(reg.policy().decision_log.records.size(), 12u);
  }
}

}  // namespace
}  // namespace vko_dispatch
