// Operations on the Python-side mirrors shared by the graph classes.
#include "python/classes/mirror_ops.hpp"

#include "python/binding/args.hpp"
#include "classes/decimal_order.hpp"
#include "classes/store_common.hpp"
#include "python/lib/conversions.hpp"
#include "python/classes/collector_hold.hpp"
#include "runtime/number_text.hpp"

#include <string>
#include <string_view>
#include <utility>

namespace _vko {

// Returns the mirror, a dict with the nodes' display objects as keys and None as values, building
// it from `display_at` when there is none. The build runs outside the lock because making and
// hashing display objects may run Python code; if another call has filed a mirror meanwhile, this
// one replaces it. A failed build leaves the mirror as it was.
py::PyResult node_key_mirror_or_init(Guarded<py::Owned>& mirror, std::size_t n, DisplayAt display_at) {
  {
    std::lock_guard lock(mirror.mutex);
    if (mirror.value) return mirror.value;
  }
  VKO_TRY(py::Owned d, py::take(PyDict_New()));
  for (std::size_t i = 0; i < n; ++i) {
    VKO_TRY(py::Owned key, display_at(i));
    // Display objects that compare equal share one key, so the dict can end up shorter than `n`;
    // node_listing_iter checks for that.
    VKO_CHECK(py::check(PyDict_SetItem(d.get(), key.get(), Py_None)));
  }
  // Declared ahead of the locked block so that a replaced dict is released after the lock is let
  // go: its release may run finalisers.
  py::Owned old;
  {
    std::lock_guard lock(mirror.mutex);
    old = std::exchange(mirror.value, d);
  }
  return d;
}

// Iterates the mirror itself while it has one key per node. If two of three display objects are
// equal the dict has 2 keys, and the iterator comes from the `displays` tuple instead, which can
// show both.
py::PyResult node_listing_iter(PyObject* mirror, std::size_t node_count, FunctionRef<py::PyResult()> displays) {
  if (static_cast<std::size_t>(PyDict_Size(mirror)) == node_count) return py::take(PyObject_GetIter(mirror));
  VKO_TRY(py::Owned tuple, displays());
  return py::take(PyObject_GetIter(tuple.get()));
}

bool node_key_mirror_active(const Guarded<py::Owned>& mirror) {
  std::lock_guard lock(mirror.mutex);
  return static_cast<bool>(mirror.value);
}

// Gives the mirror and the new node's display object, or two empty references when no mirror
// exists, in which case `display` is not called. The mirror is held by its own reference, since
// `display` runs outside the lock and the mirror may be dropped meanwhile.
py::Result<std::pair<py::Owned, py::Owned>> node_key_mirror_entry(Guarded<py::Owned>& mirror,
                                                                   FunctionRef<py::PyResult()> display) {
  py::Owned held;
  {
    std::lock_guard lock(mirror.mutex);
    if (!mirror.value) return std::pair<py::Owned, py::Owned>();
    held = mirror.value;
  }
  VKO_TRY(py::Owned obj, display());
  return std::pair<py::Owned, py::Owned>(std::move(held), std::move(obj));
}

// Adds a node to the mirror if there is one. It reports success on every path, a failure costing
// the mirror and not the caller's change.
py::Status node_key_mirror_insert(Guarded<py::Owned>& mirror, FunctionRef<py::PyResult()> display) {
  auto entry = node_key_mirror_entry(mirror, display);
  if (entry && (!entry->first || PyDict_SetItem(entry->first.get(), entry->second.get(), Py_None) == 0))
    return py::success;
  // No room for the entry (or its display object): a mirror missing a node
  // would list the graph short, so it goes whole, to be built anew from the
  // store on the next read.
  PyErr_Clear();
  node_key_mirror_drop(mirror);
  return py::success;
}

// Takes `obj` out of the mirror. The deletion hashes and compares keys, which may run Python code,
// so it works on a held reference with the lock released.
void node_key_mirror_remove(Guarded<py::Owned>& mirror, PyObject* obj) {
  py::Owned held;
  {
    std::lock_guard lock(mirror.mutex);
    if (!mirror.value) return;
    held = mirror.value;
  }
  if (PyDict_DelItem(held.get(), obj) == 0) return;
  const bool missing = PyErr_ExceptionMatches(PyExc_KeyError);
  PyErr_Clear();
  // A key that is not there needs no repair: the mirror does not list the node.
  if (missing) return;
  // The key could not be looked up (its __hash__ or __eq__ raised): the
  // mirror would keep listing the node, so it goes whole, to be built anew
  // on the next read.
  py::Owned dropped;
  {
    std::lock_guard lock(mirror.mutex);
    // The failed lookup may have run code that replaced the mirror, so it is dropped only if it is
    // still the dict that failed. `dropped` outlives the lock, keeping finalisers out of it.
    if (mirror.value.get() == held.get()) dropped = std::exchange(mirror.value, py::Owned());
  }
}

// Empties the dict in place and keeps it as the mirror, so whoever holds it sees the nodes go and
// later inserts reach the same object.
void node_key_mirror_clear(Guarded<py::Owned>& mirror) {
  py::Owned held;
  {
    std::lock_guard lock(mirror.mutex);
    if (!mirror.value) return;
    held = mirror.value;
  }
  PyDict_Clear(held.get());
}

// Unlike node_key_mirror_clear this detaches the dict first, so the next read builds a new one.
// Emptying the old dict makes an iterator still walking it raise for the changed size, not list on
// from a dict that is no longer kept up.
void node_key_mirror_drop(Guarded<py::Owned>& mirror) {
  if (py::Owned held = mirror.take()) PyDict_Clear(held.get());
}

// Serves the cached tuple while both its tag and its length match, otherwise builds and files a
// new one. The tag must change whenever the nodes or their display objects do, or a stale listing
// of equal length is served.
py::PyResult cached_display_tuple(Guarded<std::optional<TaggedDict>>& cache, std::uint64_t tag,
                                  std::size_t n, DisplayAt display_at) {
  {
    std::lock_guard lock(cache.mutex);
    // A listing of another length is not this graph's, whatever its tag: it
    // is made anew rather than served with nodes missing.
    if (cache.value && cache.value->tag == tag && PyTuple_Size(cache.value->dict.get()) == static_cast<Py_ssize_t>(n))
      return cache.value->dict;
  }
  VKO_TRY(py::Owned t, py::take(PyTuple_New(static_cast<Py_ssize_t>(n))));
  // Each object's kind is read while it is in hand: a second pass over the
  // objects, scattered through the heap, would fetch every one of them again.
  bool all_atomic = true;
  for (std::size_t i = 0; i < n; ++i) {
    VKO_TRY(py::Owned obj, display_at(i));
    all_atomic = all_atomic && is_exact_str_or_int(obj.get());
    // PyTuple_SetItem takes over the reference even when it fails, hence the release. On an early
    // return the unfilled slots are null, which the tuple's destruction allows.
    if (PyTuple_SetItem(t.get(), static_cast<Py_ssize_t>(i), obj.release()) < 0) return py::Error::raised();
  }
  // Int and str nodes: out of the collector's watch now rather than after a walk.
  if (all_atomic) PyObject_GC_UnTrack(t.get());
  // Receives the replaced tuple so that its objects are released after the lock.
  std::optional<TaggedDict> old;
  {
    std::lock_guard lock(cache.mutex);
    old = std::exchange(cache.value, TaggedDict{tag, t});
  }
  return t;
}

// Collects the display objects of `n` nodes for a caller that will need them for the mirror.
// Without a mirror the result is empty whatever `n` is, so it must not be indexed then.
py::Result<std::vector<py::Owned>> mirror_displays(bool mirror_held, std::size_t n, DisplayAt display_at) {
  std::vector<py::Owned> shown;
  if (!mirror_held) return shown;
  shown.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    VKO_TRY(py::Owned obj, display_at(i));
    shown.push_back(std::move(obj));
  }
  return shown;
}

// Drops any error of the deletion, a raising __hash__ or __eq__ as well as a missing key.
void discard_dict_key(PyObject* dict, PyObject* key) {
  if (PyDict_DelItem(dict, key) < 0) PyErr_Clear();
}

// Notes a deletion with its own references to row and key. A failed `key` is passed on and leaves
// `out` unchanged, so the caller can stop before anything is deleted.
py::Status note_row_delete(std::vector<RowDelete>& out, const py::Owned& row, py::PyResult key) {
  VKO_TRY(py::Owned k, std::move(key));
  out.emplace_back(row, std::move(k));
  return py::success;
}

// Second step after note_row_delete. It reports nothing: an entry that cannot be deleted is
// skipped and the rest still go.
void apply_row_deletes(const std::vector<RowDelete>& deletes) {
  for (const auto& [row, key] : deletes) discard_dict_key(row.get(), key.get());
}

py::PyResult graph_dict_name(PyObject* graph_dict) {
  py::Owned attrs = py::Owned::borrow(graph_dict);
  PyObject* v = PyDict_GetItemString(attrs.get(), "name");
  if (!v) {
    if (PyErr_Occurred()) return py::Error::raised();
    return py::take(PyUnicode_FromString(""));
  }
  // The dict lends `v`, and `text` views its characters; the reference keeps both alive until the
  // new str is made.
  py::Owned hold = py::Owned::borrow(v);
  VKO_TRY(std::string_view text, py::Str::convert(hold.get()));
  return py::take(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

// Stores a newly made str rather than the caller's object. A refused value is reported under the
// argument name "value" and the dict stays as it was.
py::Status set_graph_dict_name(PyObject* graph_dict, PyObject* value) {
  auto text = py::Str::convert(value);
  if (!text) return std::move(text).error().for_argument("value");
  VKO_TRY(py::Owned s, py::take(PyUnicode_FromStringAndSize(text->data(), static_cast<Py_ssize_t>(text->size()))));
  py::Owned attrs = py::Owned::borrow(graph_dict);
  return py::check(PyDict_SetItemString(attrs.get(), "name", s.get()));
}

namespace {
// Bytes that are not valid UTF-8 become replacement characters, so odd key or name text does not
// raise here.
py::PyResult text_result(const std::string& text) {
  return py::take(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
}
}  // namespace

py::PyResult graph_str_text(std::string_view cls, std::size_t n, std::size_t m) {
  return text_result(std::string(cls) + " with " + std::to_string(n) + " nodes and " + std::to_string(m) + " edges");
}

// With the name "g", 3 nodes and 2 edges, class Graph reads Graph(name='g', nodes=3, edges=2); a
// missing or empty name leaves the name part out.
py::PyResult graph_repr_text(std::string_view cls, PyObject* graph_dict, std::size_t n, std::size_t m) {
  py::Owned attrs = py::Owned::borrow(graph_dict);
  std::string name;
  PyObject* v = PyDict_GetItemString(attrs.get(), "name");
  if (v) {
    py::Owned hold = py::Owned::borrow(v);
    VKO_TRY(std::string_view text, py::Str::convert(hold.get()));
    name = std::string(text);
  } else if (PyErr_Occurred()) {
    return py::Error::raised();
  }
  const std::string counts = "nodes=" + std::to_string(n) + ", edges=" + std::to_string(m) + ")";
  if (name.empty()) return text_result(std::string(cls) + "(" + counts);
  return text_result(std::string(cls) + "(name='" + name + "', " + counts);
}

// Looks in the live dict when there is one and does not fall back to the store, as the user may
// have deleted the key there. An empty result without an error means the attribute is absent;
// `key` may be null and is then made from `name`.
py::Result<py::Owned> attr_value_of(PyObject* live, const vko_runtime::AttrMap* stored, std::string_view name,
                                    PyObject* key) {
  if (live) {
    py::Owned d = py::Owned::borrow(live);
    // Declared outside the branch because `key` borrows from it until the lookup is done.
    py::Owned made;
    if (!key) {
      VKO_TRY(made, text_result(std::string(name)));
      key = made.get();
    }
    PyObject* val = PyDict_GetItemWithError(d.get(), key);
    if (!val) {
      if (PyErr_Occurred()) return py::Error::raised();
      return py::Owned();
    }
    return py::Owned::borrow(val);
  }
  if (!stored) return py::Owned();
  auto found = stored->find(name);
  if (found == stored->end()) return py::Owned();
  return cgse_value_to_py(found->second);
}

// Gives the filed dict itself, not a copy, so the caller's writes show in the table. A first
// request makes it from the stored map, or empty when `stored` is null, and files it.
py::PyResult live_dict_of(MirrorMap<std::string, py::Owned>& dicts, std::string_view key,
                          const vko_runtime::AttrMap* stored) {
  auto it = dicts.find(key);
  if (it != dicts.end()) return it->second;
  py::Owned d;
  if (stored) {
    VKO_TRY(d, attr_map_to_pydict(*stored));
  } else {
    VKO_TRY(d, py::take(PyDict_New()));
  }
  dicts.insert_or_assign(std::string(key), d);
  return d;
}

// An object counts as equal to itself without its __eq__ being asked, so one NaN object equals
// itself here.
py::Result<bool> py_equal(PyObject* a, PyObject* b) {
  int r = PyObject_RichCompareBool(a, b, Py_EQ);
  if (r < 0) return py::Error::raised();
  return r == 1;
}

// Compares in the store, without making Python objects, when neither side has a live dict.
// Otherwise a side lacking one is converted for the comparison and the result is not filed.
py::Result<bool> attrs_equal(PyObject* g_live, const vko_runtime::AttrMap& g_stored, PyObject* h_live,
                             const vko_runtime::AttrMap& h_stored) {
  if (!g_live && !h_live) return vko_runtime::attr_maps_equal(g_stored, h_stored);
  py::Owned a, b;
  if (g_live) {
    a = py::Owned::borrow(g_live);
  } else {
    VKO_TRY(a, attr_map_to_pydict(g_stored));
  }
  if (h_live) {
    b = py::Owned::borrow(h_live);
  } else {
    VKO_TRY(b, attr_map_to_pydict(h_stored));
  }
  return py_equal(a.get(), b.get());
}

// Has three outcomes: an error, an empty optional when an attribute is one the store's check calls
// incompatible, or the map to store. A live dict takes precedence over `stored`; with neither, the
// map is empty.
py::Result<std::optional<vko_runtime::AttrMap>> absorbed_attrs(PyObject* live, const vko_runtime::AttrMap* stored,
                                                               py::Owned& out) {
  using Attrs = std::optional<vko_runtime::AttrMap>;
  if (!live) {
    if (!stored) return Attrs(vko_runtime::AttrMap());
    if (vko_classes::has_incompatible_attr(*stored)) return Attrs();
    return Attrs(*stored);
  }
  if (PyDict_Size(live) == 0) return Attrs(vko_runtime::AttrMap());
  // Converts a copy, so that Python code run by the conversion cannot change the dict being
  // walked. The copy goes to `out`, and the caller decides when its values are let go.
  VKO_TRY(out, py::take(PyDict_Copy(live)));
  VKO_TRY(vko_runtime::AttrMap m, py_dict_to_attr_map(out.get()));
  if (vko_classes::has_incompatible_attr(m)) return Attrs();
  return Attrs(std::move(m));
}

// With a stop of 5 the key "3" gives 3, while "5" and "-1" give nothing; a stop of 0 or less turns
// the rule off.
std::optional<std::int64_t> lazy_int_of(std::string_view key, std::int64_t lazy_int_stop) noexcept {
  if (lazy_int_stop <= 0) return std::nullopt;
  const std::optional<std::int64_t> v = vko_runtime::int_own_decimal(key);
  if (!v || *v < 0 || *v >= lazy_int_stop) return std::nullopt;
  return v;
}

py::PyResult unstored_node_display(std::string_view key, std::int64_t lazy_int_stop) {
  if (const std::optional<std::int64_t> v = lazy_int_of(key, lazy_int_stop)) return py::take(PyLong_FromLongLong(*v));
  return py::take(PyUnicode_DecodeUTF8(key.data(), static_cast<Py_ssize_t>(key.size()), "replace"));
}

namespace {

// Digits only, without a leading zero: a non-negative int's own decimal.
bool nonnegative_int_key(std::string_view key) noexcept {
  if (key.empty() || (key.size() > 1 && key.front() == '0')) return false;
  for (const char c : key)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

// Files int objects for the keys that are non-negative decimals, skipping those with a display
// object already. Objects are all made before the first is filed, so a failure leaves `displays`
// unchanged. The views `key_at` returns must stay valid until then.
py::Status file_int_displays(DisplayMap& displays, std::size_t n, FunctionRef<std::string_view(std::size_t)> key_at,
                             std::optional<std::int64_t> stop) {
  std::vector<std::string_view> keys;
  std::vector<py::Owned> objs;
  keys.reserve(n);
  objs.reserve(n);
  bool past_64_bits = false;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string_view key = key_at(i);
    py::Owned obj;
    if (const std::optional<std::int64_t> v = vko_runtime::int_own_decimal(key)) {
      if (*v < 0 || (stop && *v >= *stop)) continue;
      if (!displays.empty() && displays.contains(key)) continue;
      VKO_TRY(obj, py::take(PyLong_FromLongLong(*v)));
    } else {
      // Past 64 bits: the interpreter reads the digits.
      if (stop || !nonnegative_int_key(key) || (!displays.empty() && displays.contains(key))) continue;
      // PyLong_FromString needs a terminated string, which a view does not promise.
      const std::string digits(key);
      VKO_TRY(obj, py::take(PyLong_FromString(digits.c_str(), nullptr, 10)));
      past_64_bits = true;
    }
    keys.push_back(key);
    objs.push_back(std::move(obj));
  }
  // An int in the signed 64-bit range, made from its key's own digits, reads
  // back as the key; a larger one is filed as it is read.
  if (past_64_bits) {
    displays.emplace_all(keys, objs);
  } else {
    displays.emplace_all_reading_back(keys, objs);
  }
  return py::success;
}

// Prepares the slots for the keys "0" to "n-1", hashing the counter's text instead of building
// strings. The hashes come from `displays` itself, so the slots are meant for that same map.
DisplayMap::HashedSlots int_range_slots(const DisplayMap& displays, std::size_t n) {
  std::vector<std::uint32_t> hashes(n);
  vko_classes::DecimalCounter key;
  for (std::size_t i = 0; i < n; ++i, key.advance()) hashes[i] = displays.key_hash(key.text());
  return displays.hashed_slots(hashes);
}

// Slot i belongs to the key text of i, so object i must be the int i. The objects are adopted
// after the last one is made; a failure before that files nothing.
py::Status file_int_range_displays(DisplayMap& displays, DisplayMap::HashedSlots&& slots) {
  const std::size_t n = slots.size();
  std::vector<py::Owned> objs(n);
  py::Owned* const made = objs.data();
  for (std::size_t i = 0; i < n; ++i) {
    // From a long: the interpreter makes an int below 2^30 the shortest way.
    PyObject* obj = PyLong_FromLong(static_cast<long>(i));
    if (obj == nullptr) return py::Error::raised();
    made[i] = py::Owned::steal(obj);
  }
  displays.adopt_reading_back(objs, std::move(slots));
  return py::success;
}

// A filed display object wins over the derived one. Without one and with a stop of 10, "7" shows
// as the int 7 and "12" as text. The result is a new reference either way.
py::PyResult display_object_or_text(const DisplayMap& keys, std::string_view key, std::int64_t lazy_int_stop) {
  if (PyObject* obj = keys.empty() ? nullptr : keys.get(key)) return py::Owned::borrow(obj);
  return unstored_node_display(key, lazy_int_stop);
}

}  // namespace _vko
