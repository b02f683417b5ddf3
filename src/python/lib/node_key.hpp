// Canonical node keys: the text under which every store knows a node.
//
// A str becomes "str:" + UTF-8 byte count + ":" + bytes; an int (bool and
// subclasses included) its decimal; an integral float its decimal (so 1, 1.0
// and True share "1"); other floats their repr; exact tuples their repr with
// bools shown as 0/1 at any depth; everything else its repr. All functions run
// with the interpreter lock held. A failing function leaves its Python error
// set and returns an empty optional (or -1 / nullptr where stated).
#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace _vko {

// Caller-provided scratch space for keys: 128 bytes of text and a length.
struct InlineKeyBuffer {
  static constexpr std::size_t kCapacity = 128;
  char bytes[kCapacity];
  std::uint32_t len = 0;

  std::string_view view() const { return {bytes, len}; }
};

// A key that either points into an InlineKeyBuffer or owns its text.
class NodeKeyRef {
 public:
  static NodeKeyRef borrowed(const InlineKeyBuffer& buf) { return NodeKeyRef(&buf); }
  static NodeKeyRef owned(std::string text) { return NodeKeyRef(std::move(text)); }

  std::string_view view() const { return buf_ ? buf_->view() : std::string_view(owned_); }
  bool is_borrowed() const { return buf_ != nullptr; }
  std::string into_string() && { return buf_ ? std::string(buf_->view()) : std::move(owned_); }

 private:
  explicit NodeKeyRef(const InlineKeyBuffer* buf) : buf_(buf) {}
  explicit NodeKeyRef(std::string text) : buf_(nullptr), owned_(std::move(text)) {}

  const InlineKeyBuffer* buf_;
  std::string owned_;
};

// The canonical key of any object.
std::optional<std::string> node_key_to_string(PyObject* obj);

// Same text as node_key_to_string; strings whose whole key fits 128 bytes and
// 64-bit ints are written into `buf` without allocating.
std::optional<NodeKeyRef> canonical_node_key_in(PyObject* obj, InlineKeyBuffer& buf);

// "str:" + decimal byte count + ":" + bytes, allocated once at its exact size.
std::string owned_canonical_str_key(std::string_view utf8);
// The same key appended to `out`.
void append_canonical_str_key(std::string& out, std::string_view utf8);

// A new str of the UTF-8 bytes `utf8` that also holds its UTF-8 form, so its
// key reads back from it without allocating (a display map asks a str for
// its bytes on every lookup); nullptr with the error set on failure.
PyObject* new_str_holding_utf8(std::string_view utf8);

// Key of a float-like object whose value is `x`.
std::optional<std::string> float_key_canonical(PyObject* obj, double x);

// The text int.__repr__ gives for `obj` (any int, also a subclass instance).
std::optional<std::string> exact_int_decimal(PyObject* obj);

// Writes the decimal of `v` into `buf` and returns a view of it.
std::string_view write_int_decimal(InlineKeyBuffer& buf, std::int64_t v);

// "(1, 2)"-style text of a non-empty tuple of exact ints/bools in int64 range;
// empty when the fast path does not apply. Never raises.
std::optional<std::string> exact_int_tuple_canonical(PyObject* tuple);

// The value an item spells in a tuple's key without a repr: an exact int in
// the signed 64-bit range, or a bool as 1 / 0 when `bools`; nothing for any
// other object. Never raises, and a caller's pending error stays.
std::optional<std::int64_t> int_item_value(PyObject* item, bool bools) noexcept;

// The same text for an exact tuple of exact ints in int64 range (bools too,
// as 1 and 0, when `bools`; "()" for the empty tuple) written into
// out[0, room): its length, or nothing when an item does not qualify or the
// text does not fit. Never raises.
std::optional<std::size_t> write_int_tuple_key(PyObject* tuple, bool bools, char* out, std::size_t room) noexcept;

// Rebuilds a tuple with every bool (at any depth of nested tuples) replaced by
// 0 or 1. Returns 1 and a new reference in *out when something was replaced,
// 0 when nothing was (and *out is null), -1 on error.
int tuple_with_bools_as_ints(PyObject* tuple, PyObject** out);

// Succeeds for objects that a dict accepts as a key; otherwise returns false
// with the error a dict lookup with that key raises.
bool require_hashable_node_key(PyObject* obj);

// hash(obj) as a dict computes it; on failure the error a dict lookup raises.
std::optional<std::int64_t> hash_key_as_dict_would(PyObject* obj);

namespace detail {
// Interned "__int__" and "__repr__" (created once, never released).
PyObject* interned_int_name();
PyObject* interned_repr_name();
}  // namespace detail

}  // namespace _vko
