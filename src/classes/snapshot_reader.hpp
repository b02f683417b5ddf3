// The typed reader of the JSON records a store is written as: edge records,
// whole-graph snapshots and the format engine's graph document (readwrite/
// json_graph). It reads the records straight from the text in one pass,
// keeping only what they hold (attribute values are parsed whole, members of
// other names are checked and skipped), and describes the first problem in
// text order as the JSON reader would, with its position:
//   "invalid type: {found}, expected {what}", "missing field `{}`",
//   "duplicate field `{}`", "invalid length {position}, expected struct {Name}
//   with {n} elements", "unknown variant `{}`, expected `strict` or
//   `hardened`", "trailing characters" (after the text's value, or an array
//   form with too many values), "data did not match any variant of untagged
//   enum RoveVazir", and the parser's own syntax descriptions.
// A record is an object (members by exact name, other names skipped, a
// member given twice refused) or an array of its members in order (missing
// optional members at the end take their defaults).
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "classes/graph.hpp"
#include "runtime/json_parser.hpp"

namespace vko_classes {

class SnapshotReader : private vko_runtime::json_detail::Parser {
 public:
  struct Field {
    std::string_view name;
    bool required;
  };

  explicit SnapshotReader(std::string_view src)
      : Parser(src, vko_runtime::kJsonDefaultMaxDepth) {}
  using Parser::error;

  // The whole text as one record: `read_field(index, depth)` reads the
  // member of `fields` at `index` from the cursor; then only white space.
  template <class ReadField>
  bool read_text(std::string_view name, std::span<const Field> fields, ReadField&& read_field) {
    skip_ws();
    if (!read_struct(name, fields, 0, read_field)) return false;
    skip_ws();
    if (i_ < s_.size()) return fail_peek("trailing characters");
    return true;
  }

  // A record at the cursor, inside `depth` open containers.
  template <class ReadField>
  bool read_struct(std::string_view name, std::span<const Field> fields, std::size_t depth, ReadField&& read_field) {
    const std::size_t n = fields.size();
    if (!value_ahead()) return false;
    const char c = s_[i_];
    if (c != '{' && c != '[') return invalid_type_ahead("struct " + std::string(name));
    if (!enter(depth)) return false;
    ++depth;
    if (c == '{') {
      std::vector<bool> seen(n, false);
      const bool ok = for_each_member([&](const std::string& key, std::size_t key_end) {
        std::size_t idx = 0;
        while (idx < n && fields[idx].name != key) ++idx;
        if (idx == n) return skip_value(depth);
        if (seen[idx]) return fail_at(key_end, "duplicate field `" + key + "`");
        seen[idx] = true;
        return read_field(idx, depth);
      });
      if (!ok) return false;
      for (std::size_t k = 0; k < n; ++k) {
        if (!seen[k] && fields[k].required) return fail_at(i_, "missing field `" + std::string(fields[k].name) + "`");
      }
      return true;
    }
    std::size_t given = 0;
    const bool ok = for_each_element([&] {
      if (given == n) return fail_peek("trailing characters");
      return read_field(given++, depth);
    });
    if (!ok) return false;
    for (std::size_t k = given; k < n; ++k) {
      if (fields[k].required) {
        return fail_at(i_, "invalid length " + std::to_string(k) + ", expected struct " + std::string(name) +
                               " with " + std::to_string(n) + " elements");
      }
    }
    return true;
  }

  // Members and values, each at the cursor inside `depth` open containers.
  bool read_string(std::string& out);
  bool read_names(std::vector<std::string>& out, std::size_t depth);
  bool read_attrs(vko_runtime::AttrMap& out, std::size_t depth);
  bool read_edge(EdgeSnapshot& out, std::size_t depth);
  bool read_edges(std::vector<EdgeSnapshot>& out, std::size_t depth);
  // The sequence of edge records at the cursor, each handed to `fn(edge)`
  // (an EdgeSnapshot& it may move from) as soon as it is read, so no list of
  // them is kept; fn returns false to end the read.
  template <class Fn>
  bool read_edges_each(std::size_t depth, Fn&& fn) {
    if (!value_ahead()) return false;
    if (s_[i_] != '[') return invalid_type_ahead("a sequence");
    if (!enter(depth)) return false;
    EdgeSnapshot edge;
    return for_each_element([&] {
      edge = EdgeSnapshot{};
      return read_edge(edge, depth + 1) && fn(edge);
    });
  }
  bool read_node_attrs(std::map<std::string, vko_runtime::AttrMap>& out, std::size_t depth);
  // "strict" or "hardened", or the one-member object {"strict": null}.
  bool read_mode(vko_runtime::CompatibilityMode& out, std::size_t depth);
  // true, false, or null for unset.
  bool read_optional_bool(std::optional<bool>& out);
  // A well-formed value of any kind, kept nowhere.
  bool skip_value(std::size_t depth);
  // A well-formed value of any kind, into `out` without the elements or
  // members of containers.
  bool read_skimmed(vko_runtime::JsonValue& out, std::size_t depth);

  // The whole text as one value: when it is an object (`is_object`), each
  // member goes to `fn(key)`, which reads its value from the cursor; any
  // other value is skimmed. Then only white space.
  template <class Fn>
  bool read_text_object(bool& is_object, Fn&& fn) {
    is_object = false;
    if (!value_ahead()) return false;
    bool ok;
    if (s_[i_] == '{') {
      is_object = true;
      ok = enter(0) && for_each_member([&](const std::string& key, std::size_t) { return fn(key); });
    } else {
      ok = skip_value(0);
    }
    if (!ok) return false;
    skip_ws();
    if (i_ < s_.size()) return fail_peek("trailing characters");
    return true;
  }

 private:
  bool fail_at(std::size_t offset, std::string message);
  // White space, then false (EOF while parsing a value) at the end.
  bool value_ahead();
  // Opening a container inside `depth` open ones.
  bool enter(std::size_t depth);
  // "invalid type: {the value ahead}, expected {expected}": a scalar is read
  // for its description, a container described by its kind.
  bool invalid_type_ahead(const std::string& expected);

  // The members of the object at the cursor: `fn(key, key_end)` reads each
  // value. The members of an array: `fn()` reads each element.
  template <class Fn>
  bool for_each_member(Fn&& fn) {
    if (opens_empty('}')) return true;
    std::string key;
    return walk_members([&]() -> std::string& { return key; },
                        [&](std::size_t key_end) { return fn(key, key_end); });
  }
  template <class Fn>
  bool for_each_element(Fn&& fn) {
    if (opens_empty(']')) return true;
    return walk_elements(fn);
  }
};

}  // namespace vko_classes
