#include "runtime/policy_json.hpp"

#include <array>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <limits>
#include <vector>

#include "runtime/json.hpp"
#include "runtime/number_text.hpp"

namespace vko_runtime {

// ---------------------------------------------------------------- writing

namespace {

// The member names written here are plain identifiers, which need no
// escape: quoted as they are.
void put_key(std::string& out, std::string_view key) {
  out += '"';
  out.append(key);
  out += "\":";
}

void append_evidence_term(std::string& out, const EvidenceTerm& t) {
  out += '{';
  put_key(out, "signal");
  append_json_string(out, t.signal.view());
  out += ',';
  put_key(out, "observed_value");
  append_json_string(out, t.observed_value.view());
  out += ',';
  put_key(out, "log_likelihood_ratio");
  append_json_number(out, t.log_likelihood_ratio);
  out += '}';
}

}  // namespace

void append_decision_record_json(std::string& out, const DecisionRecord& r) {
  out += '{';
  put_key(out, "ts_unix_ms");
  append_decimal_u128(out, r.ts_unix_ms);
  out += ',';
  put_key(out, "operation");
  append_json_string(out, r.operation.view());
  out += ',';
  put_key(out, "mode");
  append_json_string(out, compatibility_mode_name(r.mode));
  out += ',';
  put_key(out, "action");
  append_json_string(out, decision_action_name(r.action));
  out += ',';
  put_key(out, "incompatibility_probability");
  append_json_number(out, r.incompatibility_probability);
  out += ',';
  put_key(out, "rationale");
  append_json_string(out, r.rationale.view());
  out += ',';
  put_key(out, "evidence");
  out += '[';
  for (std::size_t i = 0; i < r.evidence.size(); ++i) {
    if (i > 0) out += ',';
    append_evidence_term(out, r.evidence[i]);
  }
  out += "]}";
}

void append_runtime_policy_json(std::string& out, const RuntimePolicy& p) {
  out += '{';
  put_key(out, "mode");
  append_json_string(out, compatibility_mode_name(p.mode));
  out += ',';
  put_key(out, "allowlist");
  out += '[';
  bool first = true;
  for (const std::string& s : p.allowlist) {
    if (!first) out += ',';
    first = false;
    append_json_string(out, s);
  }
  out += "],";
  put_key(out, "decision_log");
  out += '{';
  put_key(out, "records");
  out += '[';
  for (std::size_t i = 0; i < p.decision_log.records.size(); ++i) {
    if (i > 0) out += ',';
    append_decision_record_json(out, p.decision_log.records[i]);
  }
  out += "],";
  put_key(out, "retired_records");
  append_decimal(out, p.decision_log.retired_records);
  out += ',';
  put_key(out, "retained_capacity");
  append_decimal(out, p.decision_log.retained_capacity);
  out += "},";
  put_key(out, "posterior");
  out += '{';
  put_key(out, "incompatibility_probability");
  append_json_number(out, p.posterior.incompatibility_probability);
  out += ',';
  put_key(out, "confidence");
  append_json_number(out, p.posterior.confidence);
  out += ',';
  put_key(out, "observation_count");
  append_decimal(out, p.posterior.observation_count);
  out += "},";
  put_key(out, "loss_matrix");
  out += '{';
  put_key(out, "allow_false_negative");
  append_json_number(out, p.loss_matrix.allow_false_negative);
  out += ',';
  put_key(out, "validate_cost");
  append_json_number(out, p.loss_matrix.validate_cost);
  out += ',';
  put_key(out, "reject_false_positive");
  append_json_number(out, p.loss_matrix.reject_false_positive);
  out += "}}";
}

std::string runtime_policy_to_json(const RuntimePolicy& policy) {
  std::string s;
  append_runtime_policy_json(s, policy);
  return s;
}

// ---------------------------------------------------------------- reading

namespace {

class Reader {
 public:
  static constexpr std::size_t kMaxFields = 8;

  explicit Reader(std::string_view src) : src_(src) {}

  const JsonError& error() const { return error_; }

  bool fail(std::size_t offset, std::string message) {
    error_ = json_error_at(src_, offset, std::move(message));
    return false;
  }

  bool invalid_type(const JsonValue& v, std::string_view expected) {
    std::string msg = "invalid type: ";
    msg += v.unexpected();
    msg += ", expected ";
    msg += expected;
    return fail(v.begin + 1, std::move(msg));
  }

  // A struct given as an object (fields by name) or as an array (fields in
  // declaration order). Fields at index >= `required` may be absent and are
  // then left at their defaults. `read_field(i, value)` reads field i.
  bool read_struct(const JsonValue& v, std::string_view name,
                   std::initializer_list<std::string_view> fields, std::size_t required,
                   const std::function<bool(std::size_t, const JsonValue&)>& read_field) {
    const std::size_t n = fields.size();
    if (v.is_object()) {
      // Every struct read here has at most kMaxFields fields.
      std::array<bool, kMaxFields> seen{};
      if (n > kMaxFields) return fail(v.begin + 1, "struct " + std::string(name) + " has too many fields");
      for (const JsonMember& m : v.members) {
        std::size_t idx = n;
        std::size_t k = 0;
        for (std::string_view f : fields) {
          if (f == m.key) {
            idx = k;
            break;
          }
          ++k;
        }
        if (idx == n) continue;  // unknown member: skipped
        if (seen[idx]) return fail(m.key_end, "duplicate field `" + m.key + "`");
        seen[idx] = true;
        if (!read_field(idx, m.value)) return false;
      }
      std::size_t k = 0;
      for (std::string_view f : fields) {
        if (!seen[k] && k < required) {
          return fail(v.end, "missing field `" + std::string(f) + "`");
        }
        ++k;
      }
      return true;
    }
    if (v.is_array()) {
      if (v.items.size() < required || v.items.size() > n) {
        std::string msg = "invalid length ";
        append_decimal(msg, static_cast<std::uint64_t>(v.items.size()));
        msg += ", expected struct ";
        msg += name;
        msg += " with ";
        append_decimal(msg, static_cast<std::uint64_t>(n));
        msg += n == 1 ? " element" : " elements";
        return fail(v.end, std::move(msg));
      }
      for (std::size_t i = 0; i < v.items.size(); ++i) {
        if (!read_field(i, v.items[i])) return false;
      }
      return true;
    }
    return invalid_type(v, "struct " + std::string(name));
  }

  bool read_text(const JsonValue& v, PolicyText& out) {
    if (!v.is_string()) return invalid_type(v, "a string");
    out = PolicyText(v.text);
    return true;
  }

  // Finite numbers; null stands for a non-finite value (the writer's form).
  bool read_f64(const JsonValue& v, double& out) {
    if (v.is_null()) {
      out = std::numeric_limits<double>::quiet_NaN();
      return true;
    }
    if (!v.is_number()) return invalid_type(v, "f64");
    out = v.as_f64();
    return true;
  }

  bool read_u64(const JsonValue& v, std::uint64_t& out) {
    if (auto x = v.as_u64()) {
      out = *x;
      return true;
    }
    if (v.is_integer_literal()) {
      return fail(v.end, "invalid value: integer `" + v.text + "`, expected u64");
    }
    return invalid_type(v, "u64");
  }

  bool read_u128(const JsonValue& v, u128& out) {
    if (auto x = v.as_u128()) {
      out = *x;
      return true;
    }
    if (v.is_integer_literal()) {
      return fail(v.end, "invalid value: integer `" + v.text + "`, expected u128");
    }
    return invalid_type(v, "u128");
  }

  // A unit variant given by name, or as {"name": null}.
  template <class E>
  bool read_variant(const JsonValue& v, std::initializer_list<std::string_view> names,
                    std::optional<E> (*lookup)(std::string_view) noexcept, E& out) {
    auto unknown = [&](const std::string& name, std::size_t offset) {
      std::string msg = "unknown variant `" + name + "`, expected ";
      if (names.size() == 2) {
        msg += "`" + std::string(*names.begin()) + "` or `" + std::string(*(names.begin() + 1)) +
               "`";
      } else {
        msg += "one of ";
        bool first = true;
        for (std::string_view n : names) {
          if (!first) msg += ", ";
          first = false;
          msg += "`" + std::string(n) + "`";
        }
      }
      return fail(offset, std::move(msg));
    };
    if (v.is_string()) {
      auto e = lookup(v.text);
      if (!e) return unknown(v.text, v.end);
      out = *e;
      return true;
    }
    if (v.is_object()) {
      if (v.members.size() != 1) {
        return fail(v.begin + 1, "invalid value: map, expected map with a single key");
      }
      const JsonMember& m = v.members.front();
      auto e = lookup(m.key);
      if (!e) return unknown(m.key, m.key_end);
      if (!m.value.is_null()) return invalid_type(m.value, "unit variant");
      out = *e;
      return true;
    }
    return invalid_type(v, "variant identifier");
  }

  bool read_mode(const JsonValue& v, CompatibilityMode& out) {
    return read_variant<CompatibilityMode>(v, {"strict", "hardened"},
                                           &compatibility_mode_from_name, out);
  }

  bool read_action(const JsonValue& v, DecisionAction& out) {
    return read_variant<DecisionAction>(v, {"allow", "full_validate", "fail_closed"},
                                        &decision_action_from_name, out);
  }

  bool read_term(const JsonValue& v, EvidenceTerm& t) {
    return read_struct(v, "EvidenceTerm", {"signal", "observed_value", "log_likelihood_ratio"}, 3,
                       [&](std::size_t i, const JsonValue& f) {
                         switch (i) {
                           case 0: return read_text(f, t.signal);
                           case 1: return read_text(f, t.observed_value);
                           default: return read_f64(f, t.log_likelihood_ratio);
                         }
                       });
  }

  bool read_record(const JsonValue& v, DecisionRecord& r) {
    return read_struct(
        v, "DecisionRecord",
        {"ts_unix_ms", "operation", "mode", "action", "incompatibility_probability", "rationale",
         "evidence"},
        7, [&](std::size_t i, const JsonValue& f) {
          switch (i) {
            case 0: return read_u128(f, r.ts_unix_ms);
            case 1: return read_text(f, r.operation);
            case 2: return read_mode(f, r.mode);
            case 3: return read_action(f, r.action);
            case 4: return read_f64(f, r.incompatibility_probability);
            case 5: return read_text(f, r.rationale);
            default: {
              if (!f.is_array()) return invalid_type(f, "a sequence");
              r.evidence.clear();
              r.evidence.reserve(f.items.size());
              for (const JsonValue& item : f.items) {
                r.evidence.emplace_back();
                if (!read_term(item, r.evidence.back())) return false;
              }
              return true;
            }
          }
        });
  }

  bool read_ledger(const JsonValue& v, EvidenceLedger& l) {
    l.retired_records = 0;
    l.retained_capacity = EvidenceLedger::kDefaultRetainedCapacity;
    return read_struct(v, "EvidenceLedger", {"records", "retired_records", "retained_capacity"}, 1,
                       [&](std::size_t i, const JsonValue& f) {
                         switch (i) {
                           case 0: {
                             if (!f.is_array()) return invalid_type(f, "a sequence");
                             l.records.clear();
                             l.records.reserve(f.items.size());
                             for (const JsonValue& item : f.items) {
                               l.records.emplace_back();
                               if (!read_record(item, l.records.back())) return false;
                             }
                             return true;
                           }
                           case 1: return read_u64(f, l.retired_records);
                           default: return read_u64(f, l.retained_capacity);
                         }
                       });
  }

  bool read_posterior(const JsonValue& v, RuntimePolicyPosterior& p) {
    return read_struct(v, "RuntimePolicyPosterior",
                       {"incompatibility_probability", "confidence", "observation_count"}, 3,
                       [&](std::size_t i, const JsonValue& f) {
                         switch (i) {
                           case 0: return read_f64(f, p.incompatibility_probability);
                           case 1: return read_f64(f, p.confidence);
                           default: return read_u64(f, p.observation_count);
                         }
                       });
  }

  bool read_loss(const JsonValue& v, LossMatrix& m) {
    return read_struct(v, "LossMatrix",
                       {"allow_false_negative", "validate_cost", "reject_false_positive"}, 3,
                       [&](std::size_t i, const JsonValue& f) {
                         switch (i) {
                           case 0: return read_f64(f, m.allow_false_negative);
                           case 1: return read_f64(f, m.validate_cost);
                           default: return read_f64(f, m.reject_false_positive);
                         }
                       });
  }

  bool read_policy(const JsonValue& v, RuntimePolicy& p) {
    return read_struct(
        v, "RuntimePolicy", {"mode", "allowlist", "decision_log", "posterior", "loss_matrix"}, 5,
        [&](std::size_t i, const JsonValue& f) {
          switch (i) {
            case 0: return read_mode(f, p.mode);
            case 1: {
              if (!f.is_array()) return invalid_type(f, "a sequence");
              p.allowlist.clear();
              for (const JsonValue& item : f.items) {
                if (!item.is_string()) return invalid_type(item, "a string");
                p.allowlist.insert(item.text);
              }
              return true;
            }
            case 2: return read_ledger(f, p.decision_log);
            case 3: return read_posterior(f, p.posterior);
            default: return read_loss(f, p.loss_matrix);
          }
        });
  }

 private:
  std::string_view src_;
  JsonError error_;
};

}  // namespace

std::optional<RuntimePolicy> runtime_policy_from_json(std::string_view text, std::string* error) {
  JsonValue root;
  JsonError parse_error;
  if (!parse_json(text, root, parse_error)) {
    if (error) *error = parse_error.full();
    return std::nullopt;
  }
  Reader reader(text);
  RuntimePolicy policy(CompatibilityMode::strict);
  policy.allowlist.clear();
  if (!reader.read_policy(root, policy)) {
    if (error) *error = reader.error().full();
    return std::nullopt;
  }
  return policy;
}

}  // namespace vko_runtime
