// The typed reader of the JSON records a store is written as: edge records,
// whole-graph snapshots and the format engine's graph document (readwrite/
// json_graph). It reads a parsed tree, moving texts out of it, and describes
// the first problem as the JSON reader would, with its position:
//   "invalid type: {found}, expected {what}", "missing field `{}`",
//   "duplicate field `{}`", "invalid length {position}, expected struct {Name}
//   with {n} elements", "unknown variant `{}`, expected `strict` or
//   `hardened`", "trailing characters" (an array form with too many values),
//   "data did not match any variant of untagged enum RoveVazir".
// A record is an object (members by exact name, other names skipped, a
// member given twice refused) or an array of its members in order (missing
// optional members at the end take their defaults).
#pragma once

#include <cstddef>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "classes/graph.hpp"
#include "runtime/json.hpp"

namespace vko_classes {

class SnapshotReader {
 public:
  struct Field {
    std::string_view name;
    bool required;
  };

  explicit SnapshotReader(std::string_view src) : src_(src) {}
  const vko_runtime::JsonError& error() const { return error_; }

  // `read_field(index, value)` reads the member of `fields` at `index`.
  template <class ReadField>
  bool read_struct(vko_runtime::JsonValue& v, std::string_view name, std::span<const Field> fields,
                   ReadField&& read_field) {
    const std::size_t n = fields.size();
    if (v.is_object()) {
      std::vector<bool> seen(n, false);
      for (vko_runtime::JsonMember& m : v.members) {
        std::size_t idx = 0;
        while (idx < n && fields[idx].name != m.key) ++idx;
        if (idx == n) continue;
        if (seen[idx]) return fail(m.key_end, "duplicate field `" + m.key + "`");
        seen[idx] = true;
        if (!read_field(idx, m.value)) return false;
      }
      for (std::size_t k = 0; k < n; ++k) {
        if (!seen[k] && fields[k].required) return fail(v.end, "missing field `" + std::string(fields[k].name) + "`");
      }
      return true;
    }
    if (v.is_array()) {
      const std::size_t given = v.items.size();
      for (std::size_t i = 0; i < given && i < n; ++i) {
        if (!read_field(i, v.items[i])) return false;
      }
      if (given > n) return fail(v.items[n].begin + 1, "trailing characters");
      for (std::size_t k = given; k < n; ++k) {
        if (fields[k].required) {
          return fail(v.end, "invalid length " + std::to_string(k) + ", expected struct " + std::string(name) +
                                 " with " + std::to_string(n) + " elements");
        }
      }
      return true;
    }
    return invalid_type(v, "struct " + std::string(name));
  }

  bool read_string(vko_runtime::JsonValue& v, std::string& out);
  bool read_names(vko_runtime::JsonValue& v, std::vector<std::string>& out);
  bool read_attrs(vko_runtime::JsonValue& v, vko_runtime::AttrMap& out);
  bool read_edge(vko_runtime::JsonValue& v, EdgeSnapshot& out);
  bool read_edges(vko_runtime::JsonValue& v, std::vector<EdgeSnapshot>& out);
  bool read_node_attrs(vko_runtime::JsonValue& v, std::map<std::string, vko_runtime::AttrMap>& out);
  // "strict" or "hardened", or the one-member object {"strict": null}.
  bool read_mode(vko_runtime::JsonValue& v, vko_runtime::CompatibilityMode& out);
  // true, false, or null for unset.
  bool read_optional_bool(vko_runtime::JsonValue& v, std::optional<bool>& out);

  bool invalid_type(const vko_runtime::JsonValue& v, std::string_view expected);
  bool fail(std::size_t offset, std::string message);

 private:
  std::string_view src_;
  vko_runtime::JsonError error_;
};

}  // namespace vko_classes
