// Attribute values of graphs, nodes and edges.
//
// `RoveVazir` is a tagged union of exactly five variants, in this order:
// Bool, Int (int64), Float (binary64), String (UTF-8) and Map (a nested
// `AttrMap`). Copies are deep. `AttrMap` maps attribute names to values and
// iterates in ascending byte order of the names ("B" < "a" < "aa" < "b").
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace vko_runtime {

class RoveVazir;
class JsonValue;

// The attribute map: names to values, kept as one sorted array of entries in
// a single allocation (none while empty). The map object is one word: null
// while empty; for a single entry it points at that entry, allocated alone
// and marked by the word's low bit; otherwise it points at a block that
// starts with the size and capacity and goes on with the entries. A one-entry
// map (a weighted edge) thus costs one word and one 72-byte allocation. Names are ordered by std::string_view comparison, which compares
// the bytes as unsigned char: exactly the byte order of UTF-8 names.
//
// The interface is the subset of std::map that the code base uses: lookups
// by anything convertible to std::string_view, ordered iteration over
// (name, value) pairs, insertion that keeps a present name in its place.
// Unlike std::map, inserting or erasing invalidates iterators and references
// into the map. Copies are deep; a moved-from map is empty.
class AttrMap {
 public:
  using key_type = std::string;
  using mapped_type = RoveVazir;
  using value_type = std::pair<std::string, RoveVazir>;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = value_type&;
  using const_reference = const value_type&;
  using iterator = value_type*;
  using const_iterator = const value_type*;

  AttrMap() noexcept = default;
  AttrMap(std::initializer_list<std::pair<const std::string, RoveVazir>> init);
  template <class InputIt>
  AttrMap(InputIt first, InputIt last) {
    insert(first, last);
  }
  // An empty map copies without a call (most stored maps are empty).
  AttrMap(const AttrMap& other) {
    if (other.bits_ != 0) copy_from(other);
  }
  // A map of the given entries in any order; of entries with the same name
  // the last one counts (as inserting them one by one with insert_or_assign
  // would give). Sorting once keeps a large unordered input at n log n, where
  // single insertions into the array would move n / 2 entries each.
  static AttrMap from_entries(std::vector<value_type> entries);
  AttrMap(AttrMap&& other) noexcept : bits_(std::exchange(other.bits_, 0)) {}
  AttrMap& operator=(const AttrMap& other);
  AttrMap& operator=(AttrMap&& other) noexcept {
    AttrMap(std::move(other)).swap(*this);
    return *this;
  }
  // An empty map goes without a call, as it copies (a store drops many).
  ~AttrMap() {
    if (bits_ != 0) release();
  }

  void swap(AttrMap& other) noexcept { std::swap(bits_, other.bits_); }

  iterator begin() noexcept { return data(); }
  iterator end() noexcept;
  const_iterator begin() const noexcept { return data(); }
  const_iterator end() const noexcept;
  const_iterator cbegin() const noexcept { return data(); }
  const_iterator cend() const noexcept { return end(); }
  size_type size() const noexcept {
    return bits_ == 0 ? 0 : (bits_ & kSingle) ? 1 : header()->size;
  }
  bool empty() const noexcept { return bits_ == 0 || (!(bits_ & kSingle) && header()->size == 0); }
  void clear() noexcept;
  // Room for `n` entries in all (one allocation).
  void reserve(size_type n);

  // Lookups: the entry of `key`, or end().
  iterator find(std::string_view key) noexcept;
  const_iterator find(std::string_view key) const noexcept;
  size_type count(std::string_view key) const noexcept { return contains(key) ? 1 : 0; }
  bool contains(std::string_view key) const noexcept;
  // The first entry whose name is not below (lower_bound) or is above
  // (upper_bound) `key`.
  iterator lower_bound(std::string_view key) noexcept;
  const_iterator lower_bound(std::string_view key) const noexcept;
  iterator upper_bound(std::string_view key) noexcept;
  const_iterator upper_bound(std::string_view key) const noexcept;
  // The value of `key`; std::out_of_range when absent.
  RoveVazir& at(std::string_view key);
  const RoveVazir& at(std::string_view key) const;
  // The value of `key`, inserting Bool false when absent.
  RoveVazir& operator[](std::string_view key);

  // Insertion without replacement: (entry, whether it was inserted).
  std::pair<iterator, bool> insert(value_type&& entry);
  std::pair<iterator, bool> insert(const value_type& entry);
  // Any pair convertible to an entry (a std::map entry, a pair of a view and
  // a value).
  template <class P>
    requires(!std::is_same_v<std::remove_cvref_t<P>, value_type>)
  std::pair<iterator, bool> insert(P&& entry);
  template <class InputIt>
  void insert(InputIt first, InputIt last);
  template <class... Args>
  std::pair<iterator, bool> emplace(Args&&... args);
  template <class K, class... Args>
  std::pair<iterator, bool> try_emplace(K&& key, Args&&... args);
  // Inserts `key` or replaces its value; (entry, whether it was inserted).
  template <class K, class M>
  std::pair<iterator, bool> insert_or_assign(K&& key, M&& value);

  // Erasure keeps the order of the remaining entries.
  size_type erase(std::string_view key);
  iterator erase(const_iterator pos);

  friend bool operator==(const AttrMap& a, const AttrMap& b);

 private:
  friend class AttrMapRef;

  size_type lower_index(std::string_view key) const noexcept;
  size_type upper_index(std::string_view key) const noexcept;
  // Fills this empty map with copies of the entries of `other`.
  void copy_from(const AttrMap& other);
  // Moves `entry` in at position `pos` (shifting the later entries up).
  iterator insert_at(size_type pos, value_type&& entry);
  // Moves the entries into a block with room for `cap` entries.
  void grow_to(size_type cap);
  void release() noexcept;

  // Size and capacity at the start of a block of two or more entries; the
  // entries follow it.
  struct Header {
    std::uint32_t size;
    std::uint32_t cap;
  };
  static constexpr std::uintptr_t kSingle = 1;

  Header* header() const noexcept { return reinterpret_cast<Header*>(bits_); }
  value_type* data() const noexcept {
    if (bits_ & kSingle) return reinterpret_cast<value_type*>(bits_ & ~kSingle);
    return bits_ == 0 ? nullptr : reinterpret_cast<value_type*>(header() + 1);
  }
  size_type capacity() const noexcept {
    return bits_ == 0 ? 0 : (bits_ & kSingle) ? 1 : header()->cap;
  }

  // 0, a single entry | kSingle, or a Header*.
  std::uintptr_t bits_ = 0;
};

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

// ---------------------------------------------------------------------------
// AttrMap members that need the complete entry type

inline AttrMap::iterator AttrMap::end() noexcept { return data() + size(); }
inline AttrMap::const_iterator AttrMap::end() const noexcept { return data() + size(); }
inline bool AttrMap::contains(std::string_view key) const noexcept { return find(key) != end(); }
inline AttrMap::iterator AttrMap::lower_bound(std::string_view key) noexcept {
  return data() + lower_index(key);
}
inline AttrMap::const_iterator AttrMap::lower_bound(std::string_view key) const noexcept {
  return data() + lower_index(key);
}
inline AttrMap::iterator AttrMap::upper_bound(std::string_view key) noexcept {
  return data() + upper_index(key);
}
inline AttrMap::const_iterator AttrMap::upper_bound(std::string_view key) const noexcept {
  return data() + upper_index(key);
}
inline std::pair<AttrMap::iterator, bool> AttrMap::insert(const value_type& entry) {
  return insert(value_type(entry));
}
template <class P>
  requires(!std::is_same_v<std::remove_cvref_t<P>, AttrMap::value_type>)
std::pair<AttrMap::iterator, bool> AttrMap::insert(P&& entry) {
  return insert(value_type(std::forward<P>(entry)));
}
template <class InputIt>
void AttrMap::insert(InputIt first, InputIt last) {
  for (; first != last; ++first) insert(value_type(*first));
}
template <class... Args>
std::pair<AttrMap::iterator, bool> AttrMap::emplace(Args&&... args) {
  return insert(value_type(std::forward<Args>(args)...));
}

template <class K, class... Args>
std::pair<AttrMap::iterator, bool> AttrMap::try_emplace(K&& key, Args&&... args) {
  const std::string_view k(key);
  const size_type pos = lower_index(k);
  value_type* d = data();
  if (pos < size() && std::string_view(d[pos].first) == k) return {d + pos, false};
  return {insert_at(pos, value_type(std::forward<K>(key), RoveVazir(std::forward<Args>(args)...))),
          true};
}

template <class K, class M>
std::pair<AttrMap::iterator, bool> AttrMap::insert_or_assign(K&& key, M&& value) {
  const std::string_view k(key);
  const size_type pos = lower_index(k);
  value_type* d = data();
  if (pos < size() && std::string_view(d[pos].first) == k) {
    d[pos].second = std::forward<M>(value);
    return {d + pos, false};
  }
  return {insert_at(pos, value_type(std::forward<K>(key), std::forward<M>(value))), true};
}

// A read view of an attribute map, used like a pointer to a const AttrMap:
// either the address of a map held elsewhere (null: no map), or a map made
// in the view itself, for a store that keeps such maps in a compact form (a
// one-entry map without an allocation of its own). A map made in the view
// lives as long as the view: keep the view, not a reference to *view, while
// the map is read. Copies and moves of a view that holds its own map hold
// their own copy of it.
class AttrMapRef {
 public:
  AttrMapRef() noexcept = default;
  AttrMapRef(const AttrMap* map) noexcept : map_(map) {}  // NOLINT(google-explicit-constructor)
  // The map {name: value}, held here.
  AttrMapRef(std::string_view name, RoveVazir value) : entry_(std::in_place, std::string(name), std::move(value)) {
    bind();
  }
  // The map `map`, held here.
  explicit AttrMapRef(AttrMap map) noexcept : own_(std::move(map)) { map_ = &own_; }
  AttrMapRef(const AttrMapRef& other) : map_(other.map_), entry_(other.entry_) { rebind(other); }
  AttrMapRef(AttrMapRef&& other) noexcept : map_(other.map_), entry_(std::move(other.entry_)) { rebind(std::move(other)); }
  AttrMapRef& operator=(const AttrMapRef& other) {
    if (this != &other) {
      AttrMapRef copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  AttrMapRef& operator=(AttrMapRef&& other) noexcept {
    if (this != &other) {
      drop_own();
      entry_ = std::move(other.entry_);
      map_ = other.map_;
      rebind(std::move(other));
    }
    return *this;
  }
  ~AttrMapRef() { drop_own(); }

  explicit operator bool() const noexcept { return map_ != nullptr; }
  friend bool operator==(const AttrMapRef& ref, std::nullptr_t) noexcept { return ref.map_ == nullptr; }
  const AttrMap& operator*() const noexcept { return *map_; }
  const AttrMap* operator->() const noexcept { return map_; }
  const AttrMap* get() const noexcept { return map_; }

 private:
  void bind() noexcept {
    own_.bits_ = reinterpret_cast<std::uintptr_t>(&*entry_) | AttrMap::kSingle;
    map_ = &own_;
  }
  // A single entry in own_ belongs to entry_; a map of its own own_ releases.
  void drop_own() noexcept {
    if (entry_)
      own_.bits_ = 0;
    else
      AttrMap().swap(own_);
  }
  // After copying `other`'s members: a map other held itself is held here.
  void rebind(const AttrMapRef& other) {
    if (other.map_ != &other.own_) return;
    if (entry_) {
      bind();
    } else {
      own_ = other.own_;
      map_ = &own_;
    }
  }
  void rebind(AttrMapRef&& other) noexcept {
    if (other.map_ != &other.own_) return;
    if (entry_) {
      bind();
    } else {
      own_.swap(other.own_);
      map_ = &own_;
      other.map_ = nullptr;
    }
  }

  const AttrMap* map_ = nullptr;
  std::optional<AttrMap::value_type> entry_;
  // A single entry: entry_'s, while map_ points here; without entry_, a map
  // of the view's own.
  AttrMap own_;
};

// The map a store's read gave, as an address, for code shared by stores
// that hand out maps, addresses of maps or views (null: none).
inline const AttrMap* attr_map_address(const AttrMap& map) noexcept { return &map; }
inline const AttrMap* attr_map_address(const AttrMap* map) noexcept { return map; }
inline const AttrMap* attr_map_address(const AttrMapRef& ref) noexcept { return ref.get(); }
// The same as a view.
inline AttrMapRef attr_map_ref(const AttrMap& map) noexcept { return AttrMapRef(&map); }
inline AttrMapRef attr_map_ref(AttrMapRef ref) noexcept { return ref; }

// Compact JSON text of a map: {"name":value,...} in name order, no blanks.
std::string attr_map_to_json(const AttrMap& map);
void append_attr_map_json(std::string& out, const AttrMap& map);

// Reads an AttrMap from a JSON object; member values as RoveVazir::from_json.
std::optional<AttrMap> attr_map_from_json(std::string_view text, std::string* error = nullptr);

// Deep equality of two maps (same names in order, values equal).
bool attr_maps_equal(const AttrMap& a, const AttrMap& b);
// Whether two floats are the same value: equal, with the same bits (0.0 and
// -0.0 differ; a NaN equals nothing, itself included).
inline bool floats_identical(double x, double y) noexcept {
  return x == y && std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
}
// Whether b holds exactly what a holds: equal, and equal floats with the same
// bits (0.0 and -0.0 differ; a NaN, equal to nothing, always differs); maps
// entry by entry so. A write of b over a changes nothing then: the test every
// store's merge and replacement asks before it reports a change.
bool attr_values_identical(const RoveVazir& a, const RoveVazir& b);
bool attr_maps_identical(const AttrMap& a, const AttrMap& b);

}  // namespace vko_runtime
