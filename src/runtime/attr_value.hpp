// Attribute values of graphs, nodes and edges.
//
// `RoveVazir` is a tagged union of exactly five variants, in this order:
// Bool, Int (int64), Float (binary64), String (UTF-8) and Map (a nested
// `AttrMap`). Copies are deep. `AttrMap` maps attribute names to values and
// iterates in ascending byte order of the names ("B" < "a" < "aa" < "b").
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace vko_runtime {

class RoveVazir;
class JsonValue;

// Ordered by std::less<> on std::string, which compares the bytes as unsigned
// char: exactly the byte order of UTF-8 names. Heterogeneous lookup with
// std::string_view is enabled.
using AttrMap = std::map<std::string, RoveVazir, std::less<>>;

// Deepest nesting of Map values the system builds: a value holding a map
// counts 1, a map inside it 2, and so on. The JSON reader refuses deeper
// input; converters from other sources should refuse it as well, so that the
// recursive walks over values (copy, equality, text forms) stay shallow.
inline constexpr std::size_t kMaxAttrNestingDepth = 128;

namespace detail {

// Heap box that gives the recursive Map variant value semantics: copies are
// deep, moves steal the pointer. A moved-from box reads as an empty map.
class MapBox {
 public:
  MapBox();
  explicit MapBox(AttrMap map);
  MapBox(const MapBox& other);
  MapBox(MapBox&& other) noexcept = default;
  MapBox& operator=(const MapBox& other);
  MapBox& operator=(MapBox&& other) noexcept = default;
  ~MapBox();

  const AttrMap& get() const;
  AttrMap& get_mut();

 private:
  std::unique_ptr<AttrMap> ptr_;
};

}  // namespace detail

class RoveVazir {
 public:
  enum class Kind : std::uint8_t { Bool = 0, Int = 1, Float = 2, String = 3, Map = 4 };

  // Default value: Bool false (the first variant).
  RoveVazir() noexcept : v_(false) {}
  RoveVazir(bool b) noexcept : v_(b) {}  // NOLINT(google-explicit-constructor)
  template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> &&
             (std::is_signed_v<T> || sizeof(T) < sizeof(std::int64_t)))
  RoveVazir(T i) noexcept : v_(static_cast<std::int64_t>(i)) {}  // NOLINT
  RoveVazir(double f) noexcept : v_(f) {}                        // NOLINT
  RoveVazir(std::string s) noexcept : v_(std::move(s)) {}        // NOLINT
  RoveVazir(std::string_view s) : v_(std::string(s)) {}          // NOLINT
  RoveVazir(const char* s) : v_(std::string(s)) {}               // NOLINT
  RoveVazir(AttrMap m);                                          // NOLINT

  static RoveVazir from_bool(bool b) { return RoveVazir(b); }
  static RoveVazir from_int(std::int64_t i) { return RoveVazir(i); }
  static RoveVazir from_float(double f) { return RoveVazir(f); }
  static RoveVazir from_string(std::string s) { return RoveVazir(std::move(s)); }
  static RoveVazir from_map(AttrMap m);

  RoveVazir(const RoveVazir&) = default;
  RoveVazir(RoveVazir&&) noexcept = default;
  RoveVazir& operator=(const RoveVazir&) = default;
  RoveVazir& operator=(RoveVazir&&) noexcept = default;
  ~RoveVazir() = default;

  Kind kind() const noexcept { return static_cast<Kind>(v_.index()); }
  bool is_bool() const noexcept { return kind() == Kind::Bool; }
  bool is_int() const noexcept { return kind() == Kind::Int; }
  bool is_float() const noexcept { return kind() == Kind::Float; }
  bool is_string() const noexcept { return kind() == Kind::String; }
  bool is_map() const noexcept { return kind() == Kind::Map; }

  // Payload access: a pointer to the payload, or nullptr for another variant.
  const bool* if_bool() const noexcept { return std::get_if<0>(&v_); }
  const std::int64_t* if_int() const noexcept { return std::get_if<1>(&v_); }
  const double* if_float() const noexcept { return std::get_if<2>(&v_); }
  const std::string* if_string() const noexcept { return std::get_if<3>(&v_); }
  std::string* if_string() noexcept { return std::get_if<3>(&v_); }
  const AttrMap* if_map() const noexcept;
  AttrMap* if_map() noexcept;

  // Equality: different variants are never equal; Float uses IEEE equality
  // (NaN != NaN, 0.0 == -0.0); maps compare entry by entry in name order.
  friend bool operator==(const RoveVazir& a, const RoveVazir& b);

  // Reads text without failing: Int (optional sign, digits, in int64 range),
  // then Bool ("true"/"false", any ASCII case), then Float (decimal grammar,
  // inf/infinity/nan), else String. The whole text decides; nothing is trimmed.
  static RoveVazir parse_relaxed(std::string_view text);

  // Numeric reading: Bool 1/0, Int rounded to nearest, Float itself, String
  // through the decimal grammar (whole text), Map none.
  std::optional<double> as_f64() const;

  // Text form: "true"/"false", decimal integer, the plain decimal form of a
  // float, the string itself, or the compact JSON text of a map.
  std::string as_str() const;

  // Compact JSON text of this value (floats in JSON number form, non-finite
  // floats as null).
  std::string to_json() const;
  void append_json(std::string& out) const;

  // Reads the JSON form, trying the variants in order: true/false -> Bool; a
  // number without fraction or exponent that fits int64 -> Int ("-0" ->
  // Float -0.0); any other number -> Float; string -> String; object -> Map
  // (a repeated name keeps the last value). null and arrays fail with
  // "data did not match any variant of untagged enum RoveVazir at line L
  // column C". Nesting is limited to kJsonDefaultMaxDepth levels.
  static std::optional<RoveVazir> from_json(std::string_view text, std::string* error = nullptr);
  // The same over an already parsed tree; nullopt when it does not match.
  static std::optional<RoveVazir> from_json_value(const JsonValue& value);

 private:
  std::variant<bool, std::int64_t, double, std::string, detail::MapBox> v_;
};

// Compact JSON text of a map: {"name":value,...} in name order, no blanks.
std::string attr_map_to_json(const AttrMap& map);
void append_attr_map_json(std::string& out, const AttrMap& map);

// Reads an AttrMap from a JSON object; member values as RoveVazir::from_json.
std::optional<AttrMap> attr_map_from_json(std::string_view text, std::string* error = nullptr);

// Deep equality of two maps (same names in order, values equal).
bool attr_maps_equal(const AttrMap& a, const AttrMap& b);

}  // namespace vko_runtime
