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

// Writes a GraphSnapshot as one JSON object and reads it back from text. Writing appends straight
// into a single string in a fixed key order. Reading goes through SnapshotReader, whose methods
// share one cursor (i_) over the text (s_) and one stored error: snapshot_from_json hands
// read_text a callback that sends each field to its read method, and those call each other for
// nested values. Each method returns false on failure, and its callers pass that up at once, so
// the stored error describes where reading stopped. Nesting depth travels as an argument.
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

// Returns false so that a caller can record the error and give up in one return statement.
bool SnapshotReader::fail_at(std::size_t offset, std::string message) {
  error_ = vko_runtime::json_error_at(s_, offset, std::move(message));
  return false;
}

// Callers index s_[i_] directly afterwards, so this must come first: it skips whitespace and turns
// the end of the text into an error.
bool SnapshotReader::value_ahead() {
  skip_ws();
  if (i_ >= s_.size()) return fail_here("EOF while parsing a value");
  return true;
}

// Checks only, and counts nothing: the caller passes depth + 1 to nested values itself. With
// max_depth_ at 10, a container at depth 9 is let in and one at depth 10 is refused.
bool SnapshotReader::enter(std::size_t depth) {
  if (depth + 1 > max_depth_) return fail_peek("recursion limit exceeded");
  return true;
}

// Needs the cursor on an existing character, as value_ahead leaves it. Never returns true.
bool SnapshotReader::invalid_type_ahead(const std::string& expected) {
  const std::size_t begin = i_;
  std::string found;
  if (s_[i_] == '[') {
    found = "sequence";
  } else if (s_[i_] == '{') {
    found = "map";
  } else {
    // A scalar is really parsed, so a malformed one reports its own syntax error instead of a type
    // mismatch. Arrays and maps are named by their opening bracket alone.
    JsonValue scalar;
    if (!parse_value(scalar, 0)) return false;
    found = scalar.unexpected();
  }
  return fail_at(begin + 1, "invalid type: " + found + ", expected " + expected);
}

bool SnapshotReader::read_skimmed(JsonValue& out, std::size_t depth) {
  skim_ = true;
  const bool ok = parse_value(out, depth);
  // Cleared whether or not the parse succeeded, so that later values are not skimmed too.
  skim_ = false;
  return ok;
}

bool SnapshotReader::skip_value(std::size_t depth) {
  JsonValue ignored;
  return read_skimmed(ignored, depth);
}

bool SnapshotReader::read_string(std::string& out) {
  if (!value_ahead()) return false;
  if (s_[i_] != '"') return invalid_type_ahead("a string");
  return parse_string(out);
}

bool SnapshotReader::read_names(std::vector<std::string>& out, std::size_t depth) {
  if (!value_ahead()) return false;
  if (s_[i_] != '[') return invalid_type_ahead("a sequence");
  if (!enter(depth)) return false;
  out.clear();
  // The element is added before it is read, so a failure leaves an unfinished last name in out.
  return for_each_element([&] { return read_string(out.emplace_back()); });
}

bool SnapshotReader::read_attrs(AttrMap& out, std::size_t depth) {
  if (!value_ahead()) return false;
  if (s_[i_] != '{') return invalid_type_ahead("a map");
  if (!enter(depth)) return false;
  // Entries gather here first, so out keeps its old content if a member fails.
  std::vector<AttrMap::value_type> entries;
  const bool ok = for_each_member([&](const std::string& key, std::size_t) {
    JsonValue parsed;
    if (!parse_value(parsed, depth + 1)) return false;
    auto value = vko_runtime::RoveVazir::from_json_value(parsed);
    if (!value) return fail_here("data did not match any variant of untagged enum RoveVazir");
    entries.emplace_back(key, std::move(*value));
    return true;
  });
  if (!ok) return false;
  // A name given twice keeps its last value.
  out = AttrMap::from_entries(std::move(entries));
  return true;
}

bool SnapshotReader::read_edge(EdgeSnapshot& out, std::size_t depth) {
  static constexpr Field kFields[] = {{"left", true}, {"right", true}, {"attrs", true}};
  // The callback's index is the position in kFields, so the cases must follow the order of that
  // array. Only attrs can nest, so only it needs the inner depth.
  return read_struct("EdgeSnapshot", kFields, depth, [&](std::size_t i, std::size_t inner) {
    switch (i) {
      case 0: return read_string(out.left);
      case 1: return read_string(out.right);
      default: return read_attrs(out.attrs, inner);
    }
  });
}

bool SnapshotReader::read_edges(std::vector<EdgeSnapshot>& out, std::size_t depth) {
  out.clear();
  return read_edges_each(depth, [&](EdgeSnapshot& edge) {
    out.push_back(std::move(edge));
    return true;
  });
}

bool SnapshotReader::read_node_attrs(std::map<std::string, AttrMap>& out, std::size_t depth) {
  if (!value_ahead()) return false;
  if (s_[i_] != '{') return invalid_type_ahead("a map");
  if (!enter(depth)) return false;
  out.clear();
  return for_each_member([&](const std::string& key, std::size_t) {
    AttrMap attrs;
    if (!read_attrs(attrs, depth + 1)) return false;
    // A node given twice keeps its last map whole, with no merging: {"a":{"x":1},"a":{"y":2}}
    // leaves a with y only.
    out.insert_or_assign(key, std::move(attrs));
    return true;
  });
}

bool SnapshotReader::read_mode(CompatibilityMode& out, std::size_t depth) {
  if (!value_ahead()) return false;
  // Shared by both spellings of the mode; end is the offset an unknown name is reported at.
  auto variant = [&](const std::string& name, std::size_t end) {
    const auto mode = vko_runtime::compatibility_mode_from_name(name);
    if (!mode) return fail_at(end, "unknown variant `" + name + "`, expected `strict` or `hardened`");
    out = *mode;
    return true;
  };
  if (s_[i_] == '"') {
    std::string name;
    if (!parse_string(name)) return false;
    return variant(name, i_);
  }
  if (s_[i_] != '{') return invalid_type_ahead("variant identifier");
  // {"strict": null}: the variant named by the one member, its value null.
  const std::size_t begin = i_;
  JsonValue v;
  // The whole map is parsed before its name is looked at, so a syntax error anywhere in it is
  // reported ahead of an unknown variant.
  if (!parse_value(v, depth)) return false;
  // Refuses {} as well as a map with two members, such as {"strict":null,"hardened":null}.
  if (v.members.size() != 1) return fail_at(begin + 1, "invalid type: map, expected variant identifier");
  const JsonMember& m = v.members.front();
  // The name is checked before the value, so {"other":1} reports the unknown variant, not the
  // number.
  if (!variant(m.key, m.key_end)) return false;
  if (!m.value.is_null()) return fail_at(m.value.begin + 1, "invalid type: " + m.value.unexpected() + ", expected unit variant");
  return true;
}

bool SnapshotReader::read_optional_bool(std::optional<bool>& out) {
  if (!value_ahead()) return false;
  const char c = s_[i_];
  // The first letter only picks the candidates null, true and false; parse_value then still has to
  // accept the whole word.
  if (c != 'n' && c != 't' && c != 'f') return invalid_type_ahead("a boolean");
  JsonValue v;
  if (!parse_value(v, 0)) return false;
  if (v.is_null()) {
    out.reset();
  } else {
    out = v.boolean;
  }
  return true;
}

std::optional<GraphSnapshot> snapshot_from_json(std::string_view text, std::string* error) {
  // The callback's cases below follow this order. If node_attrs is never read, its map stays empty
  // as constructed.
  static constexpr SnapshotReader::Field kFields[] = {
      {"nodes", true}, {"edges", true}, {"node_attrs", false}, {"mode", true}};
  SnapshotReader reader(text);
  GraphSnapshot snapshot;
  const bool ok = reader.read_text("GraphSnapshot", kFields, [&](std::size_t i, std::size_t depth) {
    switch (i) {
      case 0: return reader.read_names(snapshot.nodes, depth);
      case 1: return reader.read_edges(snapshot.edges, depth);
      case 2: return reader.read_node_attrs(snapshot.node_attrs, depth);
      default: return reader.read_mode(snapshot.mode, depth);
    }
  });
  // A partly filled snapshot is dropped here and never reaches the caller. The message is written
  // only on failure, and only if the caller passed a place for it.
  if (!ok) {
    if (error) *error = reader.error().full();
    return std::nullopt;
  }
  return snapshot;
}

}  // namespace vko_classes
