/*
 * Turns a RuntimePolicy into JSON text and back. Writing appends to a string the caller owns, in
 * one fixed member order and with no whitespace. Reading first tries CompactReader, which expects
 * just that order and spacing; if it declines, the text is parsed into a JsonValue tree and Reader
 * walks it, taking members in any order and supplying the error messages. The writer's literals
 * and CompactReader's therefore belong together: a member order changed on one side alone still
 * reads back, but through the tree every time.
 */
#include "runtime/policy_json.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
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

// The fixed parts of a record (member names, quotes and separators) go out
// as whole literals.
void append_evidence_term(std::string& out, const EvidenceTerm& t) {
  out.append(R"({"signal":)");
  // The texts of a term are data and may hold quotes or other bytes that need escaping, so they go
  // through append_json_string, unlike the fixed names around them.
  append_json_string(out, t.signal.view());
  out.append(R"(,"observed_value":)");
  append_json_string(out, t.observed_value.view());
  out.append(R"(,"log_likelihood_ratio":)");
  append_json_number(out, t.log_likelihood_ratio);
  out += '}';
}

}  // namespace

// Appends one record without clearing `out`. append_runtime_policy_json calls this for its
// records, so a record has the same form alone and inside a ledger. CompactReader::record matches
// these names, separators and their order byte for byte.
void append_decision_record_json(std::string& out, const DecisionRecord& r) {
  out.append(R"({"ts_unix_ms":)");
  append_decimal_u128(out, r.ts_unix_ms);
  out.append(R"(,"operation":)");
  append_json_string(out, r.operation.view());
  out.append(R"(,"mode":)");
  append_json_string(out, compatibility_mode_name(r.mode));
  out.append(R"(,"action":)");
  append_json_string(out, decision_action_name(r.action));
  out.append(R"(,"incompatibility_probability":)");
  append_json_number(out, r.incompatibility_probability);
  out.append(R"(,"rationale":)");
  append_json_string(out, r.rationale.view());
  out.append(R"(,"evidence":[)");
  // The comma goes before every term but the first, so no trailing comma arises and a record
  // without evidence ends in `"evidence":[]}`.
  for (std::size_t i = 0; i < r.evidence.size(); ++i) {
    if (i > 0) out += ',';
    append_evidence_term(out, r.evidence[i]);
  }
  out += "]}";
}

// Appends the whole policy as one object. Object and array brackets are opened and closed by hand,
// so a member added here has to keep the comma before the next key and the closing brace of its
// own group in step.
void append_runtime_policy_json(std::string& out, const RuntimePolicy& p) {
  out += '{';
  put_key(out, "mode");
  append_json_string(out, compatibility_mode_name(p.mode));
  out += ',';
  put_key(out, "allowlist");
  out += '[';
  // The allowlist is walked without an index, so this flag takes the place of the `i > 0` test
  // used for records.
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
  // Room for the records at a typical length (a size hint only).
  out.reserve(out.size() + 512 + p.decision_log.records.size() * 320);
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
  // The first brace closes loss_matrix, the second the policy object opened at the top.
  out += "}}";
}

std::string runtime_policy_to_json(const RuntimePolicy& policy) {
  std::string s;
  append_runtime_policy_json(s, policy);
  return s;
}

// ---------------------------------------------------------------- reading

namespace {

// A text read back: the ones the store files as static texts (its
// rationale, which nearly every record has, and the observed values "true",
// "false" and the small counts) as those; any other as an owned copy.
PolicyText stored_text(std::string_view text) {
  // Only texts of up to two characters are searched for in the table, which spares longer ones the
  // linear search. A table entry of three or more characters would not be matched here and would
  // come back as an owned copy.
  if (text.size() <= 2) {
    const auto small = std::find(std::begin(kSmallCountTexts), std::end(kSmallCountTexts), text);
    // Hands over the table's own entry rather than `text`, because `text` views the input being
    // read, which need not live as long as the policy.
    if (small != std::end(kSmallCountTexts)) return PolicyText::from_static(*small);
  }
  if (text == "true") return PolicyText("true");
  if (text == "false") return PolicyText("false");
  if (text == kStoreDecisionRationale) return PolicyText::from_static(kStoreDecisionRationale);
  return PolicyText::copy_of(text);
}

// Walks a parsed tree from read_policy down to the single values. Each read function returns true
// once its output is filled, or false with error_ set, and callers return at once on false so that
// the first error is the one reported. An output may be half filled after a failure and has to be
// dropped, as runtime_policy_from_json does.
class Reader {
 public:
  // Sizes the `seen` array in read_struct. The widest struct read here is DecisionRecord with 7
  // fields; one with more than 8 would be refused in its object form until this is raised.
  static constexpr std::size_t kMaxFields = 8;

  explicit Reader(std::string_view src) : src_(src) {}

  const JsonError& error() const { return error_; }

  // Returns false in every case, so a caller can record the error and leave in a single statement.
  // The offset counts into src_, the original text, from which json_error_at works out the error.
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
      // Members are handled in the order of the text, not of the declaration, so the first bad
      // value in the text is the one reported. For an EvidenceTerm, the key `observed_value` is
      // found at k = 1, and read_field(1, value) fills that field.
      for (const JsonMember& m : v.members) {
        // n is one past the last valid index, so it can stand for "not found".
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
        // A known field given twice is an error rather than the last one winning. Unknown members
        // have already been skipped, so those may repeat.
        if (seen[idx]) return fail(m.key_end, "duplicate field `" + m.key + "`");
        seen[idx] = true;
        if (!read_field(idx, m.value)) return false;
      }
      // Absence can only be judged once all members have been seen. The first missing required
      // field in declaration order is named. A ledger has `required` = 1, so `{"records":[]}`
      // passes and `{}` fails on `records`.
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
      // The array form may leave off optional fields only at its end: a ledger takes 1 to 3 items,
      // and `[[],5]` sets retired_records to 5 and leaves the capacity at its default. The upper
      // bound matters because the callers' switches send any index past their cases to the last
      // field.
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
    // Signal and operation pass through stored_text here, while CompactReader copies them
    // outright. The characters are the same either way; only the way they are stored can differ.
    out = stored_text(v.text);
    return true;
  }

  // Finite numbers; null stands for a non-finite value (the writer's form).
  bool read_f64(const JsonValue& v, double& out) {
    if (v.is_null()) {
      // Null does not say which non-finite value was meant, so an infinity written as null comes
      // back as NaN.
      out = std::numeric_limits<double>::quiet_NaN();
      return true;
    }
    if (!v.is_number()) return invalid_type(v, "f64");
    out = v.as_f64();
    return true;
  }

  // Has three outcomes: a value that fits is stored, an integer literal that does not fit gets a
  // value error quoting it, and anything else gets a type error. 18446744073709551616, one more
  // than 64 bits can hold, is of the second kind.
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
    // `names` serves the message alone; `lookup` decides what is accepted, so the two must list
    // the same variants. Two names are joined by "or", as in "expected `strict` or `hardened`",
    // and other counts are listed after "one of".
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
      // The name is checked before the value, so `{"bogus":1}` is reported as an unknown variant
      // and `{"strict":1}` as a wrong type.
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

  // The case numbers are positions in the list of names passed along, so reordering that list
  // means renumbering the cases, and `default` takes the last field. The same holds for the other
  // callers of read_struct. Here `required` equals the number of fields, so none may be absent.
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
                // The term is added first and then filled in place. If it fails, the half-read
                // term stays in the vector, which does no harm because the failure travels up and
                // the whole policy is dropped.
                r.evidence.emplace_back();
                if (!read_term(item, r.evidence.back())) return false;
              }
              return true;
            }
          }
        });
  }

  bool read_ledger(const JsonValue& v, EvidenceLedger& l) {
    // These two fields may be absent, in which case read_struct does not touch them. They are set
    // first so that a missing field gives the default and not whatever the ledger held before.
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
                               // A fresh record for each item keeps the fields of one from
                               // carrying over into the next, and it joins the ledger only once it
                               // has been read completely.
                               DecisionRecord r;
                               if (!read_record(item, r)) return false;
                               l.records.push_back(std::move(r));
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
              // Drops any entries the policy started with, so the result holds what the JSON lists
              // and nothing else.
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
  // A view, not a copy: the text must outlive the reader. It is used only to place errors, since
  // the values come from the tree.
  std::string_view src_;
  // Has a meaning only after a read function has returned false.
  JsonError error_;
};

// The compact form the writer produces, read in one pass without building
// a tree: members in the writer's order, no whitespace, texts of printable
// ASCII without escapes. That is every text the writer makes, so a saved
// policy reads here. On anything else it answers false, having touched
// nothing the caller keeps, and the general reader decides: what it accepts
// and every error text stay the general reader's.
class CompactReader {
 public:
  explicit CompactReader(std::string_view src) : s_(src) {}

  // Collects everything in locals and assigns to `p` only after the last byte has matched. The
  // texts found are views into the input and are copied or looked up before they are needed beyond
  // it.
  bool read(RuntimePolicy& p) {
    std::string_view t;
    if (!word(R"({"mode":)") || !text(t)) return false;
    // Looked up right away because `t` is reused for the allowlist entries below.
    const std::optional<CompatibilityMode> mode = compatibility_mode_from_name(t);
    if (!mode) return false;
    RuntimePolicy::Allowlist allowlist;
    if (!word(R"(,"allowlist":[)")) return false;
    // The loop body expects at least one entry, so an empty list is tested for first. The closing
    // bracket is left in place, as the next literal begins with it. In `["a",]` the comma leads
    // into another text(), which fails on the bracket.
    if (!at(']')) {
      do {
        if (!text(t)) return false;
        allowlist.emplace(t);
      } while (next_is(','));
    }
    if (!word(R"(],"decision_log":{"records":[)")) return false;
    LedgerRecords records;
    if (!at(']')) {
      do {
        DecisionRecord r;
        if (!record(r)) return false;
        records.push_back(std::move(r));
      } while (next_is(','));
    }
    std::uint64_t retired = 0, capacity = 0, observations = 0;
    RuntimePolicyPosterior posterior;
    LossMatrix loss;
    // The `||` chain runs left to right and stops at the first mismatch, so its order is the order
    // of the text. The final test on i_ turns away anything after the closing braces, even a
    // newline, and leaves that to the general reader.
    if (!word(R"(],"retired_records":)") || !u64(retired) || !word(R"(,"retained_capacity":)") ||
        !u64(capacity) || !word(R"(},"posterior":{"incompatibility_probability":)") ||
        !f64(posterior.incompatibility_probability) || !word(R"(,"confidence":)") || !f64(posterior.confidence) ||
        !word(R"(,"observation_count":)") || !u64(observations) ||
        !word(R"(},"loss_matrix":{"allow_false_negative":)") || !f64(loss.allow_false_negative) ||
        !word(R"(,"validate_cost":)") || !f64(loss.validate_cost) || !word(R"(,"reject_false_positive":)") ||
        !f64(loss.reject_false_positive) || !word("}}") || i_ != s_.size())
      return false;
    posterior.observation_count = observations;
    // No check is left from here on, so `p` is either replaced as a whole or not touched.
    p.mode = *mode;
    p.allowlist = std::move(allowlist);
    p.decision_log.records = std::move(records);
    p.decision_log.retired_records = retired;
    p.decision_log.retained_capacity = capacity;
    p.posterior = posterior;
    p.loss_matrix = loss;
    return true;
  }

 private:
  std::string_view s_;
  // Position of the next unread byte. The larger steps do not restore it when they fail: number,
  // for one, may already have consumed a minus sign. A false from them therefore has to end the
  // whole read.
  std::size_t i_ = 0;

  // word and text run a few times per record: kept inline in the loops.
  [[gnu::always_inline]] bool word(std::string_view w) {
    // i_ never passes the end.
    if (s_.size() - i_ < w.size() || std::memcmp(s_.data() + i_, w.data(), w.size()) != 0) {
      // i_ has not moved, which lets f64 test for `null` and then read a number from the same
      // place.
      return false;
    }
    i_ += w.size();
    return true;
  }
  bool at(char c) const { return i_ < s_.size() && s_[i_] == c; }
  bool next_is(char c) {
    if (!at(c)) return false;
    ++i_;
    return true;
  }
  // Takes the bytes up to the first one that is not plain and then requires the closing quote
  // there, so a backslash or a non-ASCII byte makes it fail. Without escapes the raw bytes are the
  // value, and `out` can view the input directly. `"strict"` moves i_ by 8 and yields the 6
  // letters.
  [[gnu::always_inline]] bool text(std::string_view& out) {
    if (!next_is('"')) return false;
    const char* const first = s_.data() + i_;
    const char* const last = s_.data() + s_.size();
    const char* p = first;
    while (p != last && json_plain_byte(*p)) ++p;
    out = std::string_view(first, static_cast<std::size_t>(p - first));
    i_ += out.size();
    return next_is('"');
  }
  bool digits() {
    const std::size_t start = i_;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    return i_ != start;
  }
  // A number literal by the JSON grammar whose value is finite; `value` is
  // its nearest double.
  bool number(std::string_view& out, double& value) {
    const std::size_t start = i_;
    // The minus sign is optional, so the result is not looked at.
    next_is('-');
    if (next_is('0')) {
      // JSON allows no digit after a leading zero: `01` is turned away, while `0`, `-0` and `0.5`
      // go on.
      if (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') return false;
    } else if (!digits()) {
      return false;
    }
    if (next_is('.') && !digits()) return false;
    if (next_is('e') || next_is('E')) {
      // A minus is tried only when there was no plus, so at most one sign is taken and `1e+-5`
      // fails at digits().
      if (!next_is('+')) next_is('-');
      if (!digits()) return false;
    }
    out = s_.substr(start, i_ - start);
    const std::optional<double> d = parse_decimal(out);
    // A literal too large for a double, such as `1e999`, is left to the general reader, which then
    // words the error.
    if (!d || std::isinf(*d)) return false;
    value = *d;
    return true;
  }
  bool f64(double& out) {
    if (word("null")) {
      out = std::numeric_limits<double>::quiet_NaN();
      return true;
    }
    std::string_view lit;
    return number(lit, out);
  }
  // Plain decimal integers only; anything else is the general reader's.
  template <class U>
  bool unsigned_int(U& out) {
    // An integer without sign, fraction or exponent: its digits alone, none
    // past the range (the range check of a float is not needed).
    const std::size_t start = i_;
    if (!digits()) return false;
    const std::string_view lit = s_.substr(start, i_ - start);
    // Leaves `007`, `12.0` and `12e0` to the general reader; a single `0` passes. Without the look
    // at the next byte, the digits before a point would be taken for the whole number.
    if ((lit.size() > 1 && lit[0] == '0') || at('.') || at('e') || at('E')) return false;
    // All bits set is the largest value of an unsigned type, so the same code serves 64 and 128
    // bits.
    const U max = ~static_cast<U>(0);
    U v = 0;
    for (char c : lit) {
      const auto digit = static_cast<unsigned>(c - '0');
      // Tests before multiplying, since unsigned overflow would wrap silently. With 64 bits and v
      // = 1844674407370955161, a last digit of 5 gives the limit 1844674407370955161 and passes,
      // reaching the maximum; a 6 gives 1844674407370955160 and fails.
      if (v > (max - digit) / 10) return false;
      v = v * 10 + digit;
    }
    out = v;
    return true;
  }
  bool u64(std::uint64_t& out) { return unsigned_int(out); }
  bool term(EvidenceTerm& t) {
    std::string_view a, b;
    if (!word(R"({"signal":)") || !text(a) || !word(R"(,"observed_value":)") || !text(b) ||
        !word(R"(,"log_likelihood_ratio":)") || !f64(t.log_likelihood_ratio) || !next_is('}'))
      return false;
    // Copied only now that the whole term has matched, so a mismatch costs no copy. stored_text is
    // kept for the observed value, where its known texts turn up.
    t.signal = PolicyText::copy_of(a);
    t.observed_value = stored_text(b);
    return true;
  }
  // Reads what append_decision_record_json writes. On failure `r` may be partly filled; read()
  // passes a local record and drops it.
  bool record(DecisionRecord& r) {
    std::string_view operation, mode, action, rationale;
    if (!word(R"({"ts_unix_ms":)") || !unsigned_int(r.ts_unix_ms) || !word(R"(,"operation":)") ||
        !text(operation) || !word(R"(,"mode":)") || !text(mode) || !word(R"(,"action":)") || !text(action) ||
        !word(R"(,"incompatibility_probability":)") || !f64(r.incompatibility_probability) ||
        !word(R"(,"rationale":)") || !text(rationale) || !word(R"(,"evidence":[)"))
      return false;
    const std::optional<CompatibilityMode> m = compatibility_mode_from_name(mode);
    const std::optional<DecisionAction> a = decision_action_from_name(action);
    if (!m || !a) return false;
    r.mode = *m;
    r.action = *a;
    r.operation = PolicyText::copy_of(operation);
    r.rationale = stored_text(rationale);
    // Here the closing bracket is consumed on its own, at once for an empty list or after the last
    // term, unlike the lists in read(), where it is part of the next literal.
    if (!next_is(']')) {
      do {
        r.evidence.emplace_back();
        if (!term(r.evidence.back())) return false;
      } while (next_is(','));
      if (!next_is(']')) return false;
    }
    return next_is('}');
  }
};

}  // namespace

// Returns the policy, or nullopt with the message in `*error`. `error` may be null if the message
// is not wanted, and it is left unchanged on success, so callers should test the result and not
// the string.
std::optional<RuntimePolicy> runtime_policy_from_json(std::string_view text, std::string* error) {
  {
    // The mode given here is only a starting value that a successful read replaces. This policy
    // ends with its block; if the compact form does not match, the general path starts from a new
    // one.
    RuntimePolicy policy(CompatibilityMode::strict);
    if (CompactReader(text).read(policy)) return policy;
  }
  JsonValue root;
  JsonError parse_error;
  // Text that is not valid JSON fails here, before any field is looked at. Valid JSON of the wrong
  // shape fails below in read_policy, with the message taken from the reader.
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
