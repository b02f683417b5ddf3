/*
 * Gives attribute values their nested-map storage, comparisons, text forms and JSON reading. A
 * value that holds a map owns it through a heap box, so copying, comparing and writing recurse
 * from value to map and back to value. Both comparisons share one pairwise walk over name-ordered
 * maps and differ only in the test applied to the values. JSON input is first parsed into a tree,
 * then converted member by member, and the collected entries are sorted into a map at the end. A
 * member that cannot be converted fails the whole read.
 */
#include "runtime/attr_value.hpp"

#include <bit>
#include <cmath>
#include <cstdint>

#include "runtime/json.hpp"
#include "runtime/number_text.hpp"

namespace vko_runtime {

namespace detail {

MapBox::MapBox() : ptr_(std::make_unique<AttrMap>()) {}
MapBox::MapBox(AttrMap map) : ptr_(std::make_unique<AttrMap>(std::move(map))) {}
// Reading through get() lets a moved-from box be copied: the copy gets an empty map of its own.
MapBox::MapBox(const MapBox& other) : ptr_(std::make_unique<AttrMap>(other.get())) {}
MapBox& MapBox::operator=(const MapBox& other) {
  // The new map is built before the old one is dropped, so a throwing copy changes nothing and
  // `other` may lie inside the map being replaced.
  if (this != &other) ptr_ = std::make_unique<AttrMap>(other.get());
  return *this;
}
MapBox::~MapBox() = default;

const AttrMap& MapBox::get() const {
  // Shared by all boxes without a map; being static, it outlives the reference returned.
  static const AttrMap kEmpty;
  return ptr_ ? *ptr_ : kEmpty;
}

AttrMap& MapBox::get_mut() {
  // The shared empty map must not be written to, so a moved-from box gets its own map here.
  if (!ptr_) ptr_ = std::make_unique<AttrMap>();
  return *ptr_;
}

}  // namespace detail

RoveVazir::RoveVazir(AttrMap m) : v_(detail::MapBox(std::move(m))) {}

RoveVazir RoveVazir::from_map(AttrMap m) { return RoveVazir(std::move(m)); }

const AttrMap* RoveVazir::if_map() const noexcept {
  // Index 4 is the position of MapBox in the variant and must stay equal to Kind::Map.
  const auto* box = std::get_if<4>(&v_);
  return box ? &box->get() : nullptr;
}

AttrMap* RoveVazir::if_map() noexcept {
  auto* box = std::get_if<4>(&v_);
  return box ? &box->get_mut() : nullptr;
}

bool operator==(const RoveVazir& a, const RoveVazir& b) {
  // With equal variants, the payload pointers below are non-null on both sides. Int 1 and Float
  // 1.0 differ already here.
  if (a.v_.index() != b.v_.index()) return false;
  switch (a.kind()) {
    case RoveVazir::Kind::Bool: return *a.if_bool() == *b.if_bool();
    case RoveVazir::Kind::Int: return *a.if_int() == *b.if_int();
    case RoveVazir::Kind::Float: return *a.if_float() == *b.if_float();
    case RoveVazir::Kind::String: return *a.if_string() == *b.if_string();
    case RoveVazir::Kind::Map: return attr_maps_equal(*a.if_map(), *b.if_map());
  }
  return false;
}

namespace {

// Two maps with the same names in the same order whose values pass `same`.
bool maps_match(const AttrMap& a, const AttrMap& b, bool (*same)(const RoveVazir&, const RoveVazir&)) {
  // Equal sizes let the loop test only `ia` against its end. As both maps are sorted by name, one
  // pass in step is enough: {a, b} against {a, c} stops at the second pair.
  if (a.size() != b.size()) return false;
  auto ib = b.begin();
  for (auto ia = a.begin(); ia != a.end(); ++ia, ++ib) {
    if (ia->first != ib->first || !same(ia->second, ib->second)) return false;
  }
  return true;
}

bool values_equal(const RoveVazir& a, const RoveVazir& b) { return a == b; }

}  // namespace

bool attr_maps_equal(const AttrMap& a, const AttrMap& b) { return maps_match(a, b, values_equal); }

// Only floats, and maps that may contain them, need more than ==. {x: 0.0} and {x: -0.0} are equal
// but not identical, so nested maps must take this path as well.
bool attr_values_identical(const RoveVazir& a, const RoveVazir& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case RoveVazir::Kind::Float: return floats_identical(*a.if_float(), *b.if_float());
    case RoveVazir::Kind::Map: return attr_maps_identical(*a.if_map(), *b.if_map());
    default: return a == b;
  }
}

bool attr_maps_identical(const AttrMap& a, const AttrMap& b) { return maps_match(a, b, attr_values_identical); }

namespace {

// Writes `value` only on a match. Folding covers just A to Z and does not depend on the locale.
bool is_bool_text(std::string_view t, bool& value) {
  auto eq = [&](std::string_view lower) {
    if (t.size() != lower.size()) return false;
    for (std::size_t i = 0; i < t.size(); ++i) {
      char c = t[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != lower[i]) return false;
    }
    return true;
  };
  if (eq("true")) {
    value = true;
    return true;
  }
  if (eq("false")) {
    value = false;
    return true;
  }
  return false;
}

}  // namespace

// The order decides the variant: text that reads as an integer must be caught before the decimal
// reader, which would turn it into a Float.
RoveVazir RoveVazir::parse_relaxed(std::string_view text) {
  if (auto i = parse_int64(text)) return RoveVazir(*i);
  bool b = false;
  if (is_bool_text(text, b)) return RoveVazir(b);
  if (auto f = parse_decimal(text)) return RoveVazir(*f);
  return RoveVazir(std::string(text));
}

std::optional<double> RoveVazir::as_f64() const {
  switch (kind()) {
    case Kind::Bool: return *if_bool() ? 1.0 : 0.0;
    // Beyond 2^53 not every integer has a double of its own: 9007199254740993 becomes
    // 9007199254740992.
    case Kind::Int: return static_cast<double>(*if_int());
    case Kind::Float: return *if_float();
    case Kind::String: return parse_decimal(*if_string());
    case Kind::Map: return std::nullopt;
  }
  return std::nullopt;
}

std::string RoveVazir::as_str() const {
  switch (kind()) {
    case Kind::Bool: return *if_bool() ? "true" : "false";
    case Kind::Int: {
      std::string s;
      append_decimal(s, *if_int());
      return s;
    }
    case Kind::Float: return plain_decimal(*if_float());
    // Returned raw, whereas append_json writes a string as a JSON string. For a map both give the
    // same text.
    case Kind::String: return *if_string();
    case Kind::Map: return attr_map_to_json(*if_map());
  }
  return {};
}

// Nested values append to the same buffer, so no temporary string is built per level.
void RoveVazir::append_json(std::string& out) const {
  switch (kind()) {
    case Kind::Bool: out += *if_bool() ? "true" : "false"; return;
    case Kind::Int: append_decimal(out, *if_int()); return;
    case Kind::Float: append_json_number(out, *if_float()); return;
    case Kind::String: append_json_string(out, *if_string()); return;
    case Kind::Map: append_attr_map_json(out, *if_map()); return;
  }
}

std::string RoveVazir::to_json() const {
  std::string s;
  append_json(s);
  return s;
}

void append_attr_map_json(std::string& out, const AttrMap& map) {
  out += '{';
  bool first = true;
  for (const auto& [name, value] : map) {
    // The comma goes before every member but the first: {a: 1, b: true} gives {"a":1,"b":true},
    // and an empty map gives {}.
    if (!first) out += ',';
    first = false;
    append_json_string(out, name);
    out += ':';
    value.append_json(out);
  }
  out += '}';
}

std::string attr_map_to_json(const AttrMap& map) {
  std::string s;
  append_attr_map_json(s, map);
  return s;
}

namespace {

constexpr const char* kNoVariant = "data did not match any variant of untagged enum RoveVazir";

}  // namespace

std::optional<RoveVazir> RoveVazir::from_json_value(const JsonValue& v) {
  switch (v.type) {
    case JsonValue::Type::Bool:
      return RoveVazir(v.boolean);
    case JsonValue::Type::Number: {
      // An int64 has no negative zero, so "-0" goes on to the float reading, which can keep the
      // sign. An integer for which as_i64 gives nothing falls through to it too.
      if (v.is_integer_literal() && v.text != "-0") {
        if (auto i = v.as_i64()) return RoveVazir(*i);
      }
      return RoveVazir(v.as_f64());
    }
    case JsonValue::Type::String:
      return RoveVazir(v.text);
    case JsonValue::Type::Object: {
      std::vector<AttrMap::value_type> entries;
      entries.reserve(v.members.size());
      for (const JsonMember& m : v.members) {
        auto value = from_json_value(m.value);
        // One unmatched member, however deep, rejects the whole object.
        if (!value) return std::nullopt;
        entries.emplace_back(m.key, std::move(*value));
      }
      return RoveVazir(AttrMap::from_entries(std::move(entries)));
    }
    case JsonValue::Type::Null:
    case JsonValue::Type::Array:
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<RoveVazir> RoveVazir::from_json(std::string_view text, std::string* error) {
  JsonValue root;
  JsonError err;
  if (!parse_json(text, root, err)) {
    if (error) *error = err.full();
    return std::nullopt;
  }
  auto value = from_json_value(root);
  // The position is the end of the whole root value, even when a nested member is what failed to
  // match.
  if (!value && error) *error = json_error_at(text, root.end, kNoVariant).full();
  return value;
}

std::optional<AttrMap> attr_map_from_json(std::string_view text, std::string* error) {
  JsonValue root;
  JsonError err;
  if (!parse_json(text, root, err)) {
    if (error) *error = err.full();
    return std::nullopt;
  }
  if (!root.is_object()) {
    if (error) {
      *error = json_error_at(text, root.begin + 1,
                             "invalid type: " + root.unexpected() + ", expected a map")
                   .full();
    }
    return std::nullopt;
  }
  std::vector<AttrMap::value_type> entries;
  entries.reserve(root.members.size());
  for (const JsonMember& m : root.members) {
    auto value = RoveVazir::from_json_value(m.value);
    if (!value) {
      // Located at the end of the top-level member's value, closer than from_json does. In
      // {"a":{"b":null}} that is the end of the inner object, not of the null.
      if (error) *error = json_error_at(text, m.value.end, kNoVariant).full();
      return std::nullopt;
    }
    entries.emplace_back(m.key, std::move(*value));
  }
  // Building the map once from all entries also settles repeated names: the last one counts.
  return AttrMap::from_entries(std::move(entries));
}

}  // namespace vko_runtime
