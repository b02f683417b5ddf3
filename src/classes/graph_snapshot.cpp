// JSON form of GraphSnapshot and EdgeSnapshot.
#include "classes/graph.hpp"
#include "classes/snapshot_reader.hpp"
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

bool SnapshotReader::fail(std::size_t offset, std::string message) {
  error_ = vko_runtime::json_error_at(src_, offset, std::move(message));
  return false;
}

bool SnapshotReader::invalid_type(const JsonValue& v, std::string_view expected) {
  return fail(v.begin + 1, "invalid type: " + v.unexpected() + ", expected " + std::string(expected));
}

bool SnapshotReader::read_string(JsonValue& v, std::string& out) {
  if (!v.is_string()) return invalid_type(v, "a string");
  out = std::move(v.text);
  return true;
}

bool SnapshotReader::read_names(JsonValue& v, std::vector<std::string>& out) {
  if (!v.is_array()) return invalid_type(v, "a sequence");
  out.clear();
  out.reserve(v.items.size());
  for (JsonValue& item : v.items) {
    if (!read_string(item, out.emplace_back())) return false;
  }
  return true;
}

bool SnapshotReader::read_attrs(JsonValue& v, AttrMap& out) {
  if (!v.is_object()) return invalid_type(v, "a map");
  std::vector<AttrMap::value_type> entries;
  entries.reserve(v.members.size());
  for (JsonMember& m : v.members) {
    auto value = vko_runtime::RoveVazir::from_json_value(m.value);
    if (!value) return fail(m.value.end, "data did not match any variant of untagged enum RoveVazir");
    entries.emplace_back(std::move(m.key), std::move(*value));
  }
  // A name given twice keeps its last value.
  out = AttrMap::from_entries(std::move(entries));
  return true;
}

bool SnapshotReader::read_edge(JsonValue& v, EdgeSnapshot& out) {
  static constexpr Field kFields[] = {{"left", true}, {"right", true}, {"attrs", true}};
  return read_struct(v, "EdgeSnapshot", kFields, [&](std::size_t i, JsonValue& f) {
    switch (i) {
      case 0: return read_string(f, out.left);
      case 1: return read_string(f, out.right);
      default: return read_attrs(f, out.attrs);
    }
  });
}

bool SnapshotReader::read_edges(JsonValue& v, std::vector<EdgeSnapshot>& out) {
  if (!v.is_array()) return invalid_type(v, "a sequence");
  out.clear();
  out.reserve(v.items.size());
  for (JsonValue& item : v.items) {
    if (!read_edge(item, out.emplace_back())) return false;
    item = JsonValue{};  // what was not moved out goes now
  }
  return true;
}

bool SnapshotReader::read_node_attrs(JsonValue& v, std::map<std::string, AttrMap>& out) {
  if (!v.is_object()) return invalid_type(v, "a map");
  out.clear();
  for (JsonMember& m : v.members) {
    AttrMap attrs;
    if (!read_attrs(m.value, attrs)) return false;
    out.insert_or_assign(std::move(m.key), std::move(attrs));
  }
  return true;
}

bool SnapshotReader::read_mode(JsonValue& v, CompatibilityMode& out) {
  auto variant = [&](const std::string& name, std::size_t end) {
    const auto mode = vko_runtime::compatibility_mode_from_name(name);
    if (!mode) return fail(end, "unknown variant `" + name + "`, expected `strict` or `hardened`");
    out = *mode;
    return true;
  };
  if (v.is_string()) return variant(v.text, v.end);
  if (v.is_object() && v.members.size() == 1) {
    const JsonMember& m = v.members.front();
    if (!variant(m.key, m.key_end)) return false;
    if (!m.value.is_null()) return invalid_type(m.value, "unit variant");
    return true;
  }
  return invalid_type(v, "variant identifier");
}

bool SnapshotReader::read_optional_bool(JsonValue& v, std::optional<bool>& out) {
  if (v.is_null()) {
    out.reset();
    return true;
  }
  if (!v.is_bool()) return invalid_type(v, "a boolean");
  out = v.boolean;
  return true;
}

std::optional<GraphSnapshot> snapshot_from_json(std::string_view text, std::string* error) {
  JsonValue root;
  JsonError parse_error;
  if (!vko_runtime::parse_json(text, root, parse_error)) {
    if (error) *error = parse_error.full();
    return std::nullopt;
  }
  static constexpr SnapshotReader::Field kFields[] = {
      {"nodes", true}, {"edges", true}, {"node_attrs", false}, {"mode", true}};
  SnapshotReader reader(text);
  GraphSnapshot snapshot;
  const bool ok = reader.read_struct(root, "GraphSnapshot", kFields, [&](std::size_t i, JsonValue& f) {
    switch (i) {
      case 0: return reader.read_names(f, snapshot.nodes);
      case 1: return reader.read_edges(f, snapshot.edges);
      case 2: return reader.read_node_attrs(f, snapshot.node_attrs);
      default: return reader.read_mode(f, snapshot.mode);
    }
  });
  if (!ok) {
    if (error) *error = reader.error().full();
    return std::nullopt;
  }
  return snapshot;
}

}  // namespace vko_classes
