// JSON form of GraphSnapshot and EdgeSnapshot.
#include <functional>
#include <initializer_list>

#include "classes/graph.hpp"
#include "runtime/json.hpp"

namespace vko_classes {

using vko_runtime::AttrMap;
using vko_runtime::CompatibilityMode;
using vko_runtime::JsonError;
using vko_runtime::JsonMember;
using vko_runtime::JsonValue;

std::string snapshot_to_json(const GraphSnapshot& snapshot) {
  std::string out;
  out += "{\"nodes\":[";
  for (std::size_t i = 0; i < snapshot.nodes.size(); ++i) {
    if (i) out += ',';
    vko_runtime::append_json_string(out, snapshot.nodes[i]);
  }
  out += "],\"edges\":[";
  for (std::size_t i = 0; i < snapshot.edges.size(); ++i) {
    const EdgeSnapshot& e = snapshot.edges[i];
    if (i) out += ',';
    out += "{\"left\":";
    vko_runtime::append_json_string(out, e.left);
    out += ",\"right\":";
    vko_runtime::append_json_string(out, e.right);
    out += ",\"attrs\":";
    vko_runtime::append_attr_map_json(out, e.attrs);
    out += '}';
  }
  out += "],\"node_attrs\":{";
  bool first = true;
  for (const auto& [name, attrs] : snapshot.node_attrs) {
    if (!first) out += ',';
    first = false;
    vko_runtime::append_json_string(out, name);
    out += ':';
    vko_runtime::append_attr_map_json(out, attrs);
  }
  out += "},\"mode\":";
  vko_runtime::append_json_string(out, vko_runtime::compatibility_mode_name(snapshot.mode));
  out += '}';
  return out;
}

namespace {

class SnapshotReader {
 public:
  explicit SnapshotReader(std::string_view src) : src_(src) {}
  const JsonError& error() const { return error_; }

  bool read_snapshot(const JsonValue& v, GraphSnapshot& out) {
    return read_struct(v, "GraphSnapshot", {"nodes", "edges", "node_attrs", "mode"}, {true, true, false, true},
                       [&](std::size_t i, const JsonValue& f) {
                         switch (i) {
                           case 0: return read_names(f, out.nodes);
                           case 1: return read_edges(f, out.edges);
                           case 2: return read_node_attrs(f, out.node_attrs);
                           default: return read_mode(f, out.mode);
                         }
                       });
  }

 private:
  bool fail(std::size_t offset, std::string message) {
    error_ = vko_runtime::json_error_at(src_, offset, std::move(message));
    return false;
  }

  bool invalid_type(const JsonValue& v, std::string_view expected) {
    return fail(v.begin + 1, "invalid type: " + v.unexpected() + ", expected " + std::string(expected));
  }

  // A struct as an object (fields by name, unknown names skipped) or as an
  // array of its fields in order.
  bool read_struct(const JsonValue& v, std::string_view name, std::initializer_list<std::string_view> fields,
                   std::initializer_list<bool> required,
                   const std::function<bool(std::size_t, const JsonValue&)>& read_field) {
    const std::size_t n = fields.size();
    if (v.is_object()) {
      std::vector<bool> seen(n, false);
      for (const JsonMember& m : v.members) {
        std::size_t idx = 0;
        while (idx < n && fields.begin()[idx] != m.key) ++idx;
        if (idx == n) continue;
        if (seen[idx]) return fail(m.key_end, "duplicate field `" + m.key + "`");
        seen[idx] = true;
        if (!read_field(idx, m.value)) return false;
      }
      for (std::size_t k = 0; k < n; ++k) {
        if (!seen[k] && required.begin()[k])
          return fail(v.end, "missing field `" + std::string(fields.begin()[k]) + "`");
      }
      return true;
    }
    if (v.is_array()) {
      std::size_t needed = n;
      while (needed > 0 && !required.begin()[needed - 1]) --needed;
      if (v.items.size() < needed || v.items.size() > n) {
        return fail(v.end, "invalid length " + std::to_string(v.items.size()) + ", expected struct " +
                               std::string(name) + " with " + std::to_string(n) + " elements");
      }
      for (std::size_t i = 0; i < v.items.size(); ++i) {
        if (!read_field(i, v.items[i])) return false;
      }
      return true;
    }
    return invalid_type(v, "struct " + std::string(name));
  }

  bool read_string(const JsonValue& v, std::string& out) {
    if (!v.is_string()) return invalid_type(v, "a string");
    out = v.text;
    return true;
  }

  bool read_names(const JsonValue& v, std::vector<std::string>& out) {
    if (!v.is_array()) return invalid_type(v, "a sequence");
    out.clear();
    out.reserve(v.items.size());
    for (const JsonValue& item : v.items) {
      if (!read_string(item, out.emplace_back())) return false;
    }
    return true;
  }

  bool read_attrs(const JsonValue& v, AttrMap& out) {
    if (!v.is_object()) return invalid_type(v, "a map");
    out.clear();
    for (const JsonMember& m : v.members) {
      auto value = vko_runtime::RoveVazir::from_json_value(m.value);
      if (!value) return fail(m.value.end, "data did not match any variant of untagged enum RoveVazir");
      out.insert_or_assign(m.key, std::move(*value));
    }
    return true;
  }

  bool read_edges(const JsonValue& v, std::vector<EdgeSnapshot>& out) {
    if (!v.is_array()) return invalid_type(v, "a sequence");
    out.clear();
    out.reserve(v.items.size());
    for (const JsonValue& item : v.items) {
      EdgeSnapshot& e = out.emplace_back();
      const bool ok = read_struct(item, "EdgeSnapshot", {"left", "right", "attrs"}, {true, true, true},
                                  [&](std::size_t i, const JsonValue& f) {
                                    switch (i) {
                                      case 0: return read_string(f, e.left);
                                      case 1: return read_string(f, e.right);
                                      default: return read_attrs(f, e.attrs);
                                    }
                                  });
      if (!ok) return false;
    }
    return true;
  }

  bool read_node_attrs(const JsonValue& v, std::map<std::string, AttrMap>& out) {
    if (!v.is_object()) return invalid_type(v, "a map");
    out.clear();
    for (const JsonMember& m : v.members) {
      AttrMap attrs;
      if (!read_attrs(m.value, attrs)) return false;
      out.insert_or_assign(m.key, std::move(attrs));
    }
    return true;
  }

  bool read_mode(const JsonValue& v, CompatibilityMode& out) {
    if (!v.is_string()) return invalid_type(v, "variant identifier");
    const auto mode = vko_runtime::compatibility_mode_from_name(v.text);
    if (!mode) return fail(v.end, "unknown variant `" + v.text + "`, expected `strict` or `hardened`");
    out = *mode;
    return true;
  }

  std::string_view src_;
  JsonError error_;
};

}  // namespace

std::optional<GraphSnapshot> snapshot_from_json(std::string_view text, std::string* error) {
  JsonValue root;
  JsonError parse_error;
  if (!vko_runtime::parse_json(text, root, parse_error)) {
    if (error) *error = parse_error.full();
    return std::nullopt;
  }
  SnapshotReader reader(text);
  GraphSnapshot snapshot;
  if (!reader.read_snapshot(root, snapshot)) {
    if (error) *error = reader.error().full();
    return std::nullopt;
  }
  return snapshot;
}

}  // namespace vko_classes
