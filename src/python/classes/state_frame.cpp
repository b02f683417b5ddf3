// The frame of a graph's pickling state shared by the graph classes.
#include "python/classes/state_frame.hpp"

#include "python/binding/exceptions.hpp"
#include "python/lib/conversions.hpp"
#include "python/lib/plain_attr_dict.hpp"
#include "python/lib/modes.hpp"
#include "python/lib/node_key.hpp"
#include "python/lib/policy_state.hpp"

namespace _vko {

py::Status set_item(PyObject* dict, const char* key, PyObject* value) {
  return py::check(PyDict_SetItemString(dict, key, value));
}

// An absent key is an empty optional, not an error, so callers such as restore_row_keys can treat
// a missing entry as nothing to restore.
py::Result<std::optional<py::Owned>> entry(PyObject* state, const char* key) {
  PyObject* v = PyDict_GetItemString(state, key);
  if (!v) {
    if (PyErr_Occurred()) return py::Error::raised();
    return std::optional<py::Owned>();
  }
  // The dict only lends the value; the added reference keeps it alive even if code run during the
  // restore drops it from the state.
  return std::optional<py::Owned>(py::Owned::borrow(v));
}

// An index past the end raises IndexError, which is how replay refuses an item with too few
// fields. `t` must be a tuple already, hence require_tuple first.
py::Result<PyObject*> tuple_item(PyObject* t, Py_ssize_t i) {
  PyObject* v = PyTuple_GetItem(t, i);
  if (!v) return py::Error::raised();
  return v;
}

py::Status require_tuple(PyObject* o) {
  if (!PyTuple_Check(o)) return error_to_py(ErrorKind::type, py::cannot_convert(o, "PyTuple"));
  return py::success;
}

py::Result<std::string> owned_text(PyObject* o) {
  VKO_TRY(std::string_view text, py::Str::convert(o));
  return std::string(text);
}

// Drops all entries. The size stays a power of two, so `& mask_` wraps a probe, and at least twice
// `expected`: 20 expected objects give 64 slots.
void IdentityIndex::reset(std::size_t expected) {
  std::size_t size = 16;
  while (size < 2 * expected) size *= 2;
  slots_.assign(size, Slot{});
  mask_ = size - 1;
  size_ = 0;
}

// Stores the bare address and takes no reference, so an object freed while listed could lend its
// address to another one.
bool IdentityIndex::insert(PyObject* o, std::size_t index) {
  if (2 * (size_ + 1) > slots_.size()) {
    // Grow at half full: every probe ends at an empty slot soon.
    std::vector<Slot> old = std::move(slots_);
    // With 16 slots the ninth insert gets here: reset(17) makes 64 slots, so the inserts below
    // cannot grow the table again.
    reset(old.size() + 1);
    for (const Slot& s : old)
      if (s.obj) insert(s.obj, s.index);
  }
  // Computed only after any growth, since growing changes the mask.
  std::size_t h = hash(o) & mask_;
  while (slots_[h].obj) {
    if (slots_[h].obj == o) return false;
    h = (h + 1) & mask_;
  }
  slots_[h] = Slot{o, index};
  ++size_;
  return true;
}

// When two nodes cannot be told apart, the answer is an empty index rather than an error: find()
// then knows no object, and plain_edge_item declines each item.
py::Result<DisplayIndex> DisplayIndex::of(py::Owned displays) {
  const Py_ssize_t n = PyTuple_Size(displays.get());
  if (n < 0) return py::Error::raised();
  DisplayIndex out;
  out.ids_ = IdentityIndex(static_cast<std::size_t>(n));
  // This table never grows: sized for n ints at half full at most, it keeps an empty slot to end
  // every probe.
  std::size_t size = 16;
  while (size < 2 * static_cast<std::size_t>(n)) size *= 2;
  out.ints_.assign(size, IntSlot{});
  out.int_mask_ = size - 1;
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* o = PyTuple_GetItem(displays.get(), i);
    if (!o) return py::Error::raised();
    // An object shown for two nodes cannot name either by identity.
    if (!out.ids_.insert(o, static_cast<std::size_t>(i))) return DisplayIndex();
    // Exact ints only: a bool or another int subclass is found by identity alone.
    if (!PyLong_CheckExact(o)) continue;
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
    // An int outside the long long range gets no slot by value. It stays in `ids_`, but find()
    // skips `ids_` for ints once `by_value_` is in use, and such an int then goes unfound.
    if (overflow || (v == -1 && PyErr_Occurred())) {
      PyErr_Clear();
      continue;
    }
    // The cast keeps distinct values distinct. A negative one becomes huge (-1 turns into 2^64 -
    // 1), so it fails the limit test below and the hash table stays.
    const auto key = static_cast<std::uint64_t>(v);
    std::size_t h = int_hash(key) & out.int_mask_;
    while (out.ints_[h].used && out.ints_[h].value != key) h = (h + 1) & out.int_mask_;
    // Equal ints display one node: a second one cannot be told apart.
    if (out.ints_[h].used) return DisplayIndex();
    out.ints_[h] = IntSlot{key, static_cast<std::size_t>(i), true};
  }
  // Small values: a plain array by value replaces the table (one read, no
  // probing).
  const std::size_t limit = 2 * static_cast<std::size_t>(n) + 64;
  // The bound on n lets every index fit 32 bits without meeting the kNoNode mark. For n = 100 the
  // limit is 264: ints 0 to 99 get the array, a single 264 keeps the table.
  bool small = n > 0 && static_cast<std::size_t>(n) < kNoNode;
  bool any = false;
  for (const IntSlot& s : out.ints_) {
    if (!s.used) continue;
    any = true;
    if (s.value >= limit) {
      small = false;
      break;
    }
  }
  if (small && any) {
    // Values that no node shows keep kNoNode, which find() reads as no node.
    out.by_value_.assign(limit, kNoNode);
    for (const IntSlot& s : out.ints_)
      if (s.used) out.by_value_[s.value] = static_cast<std::uint32_t>(s.index);
    // find() chooses its route by whether `by_value_` is empty, so the table is no longer read.
    out.ints_.clear();
    out.ints_.shrink_to_fit();
  }
  // Keeping the tuple keeps every object in `ids_` alive, and so its address unambiguous.
  out.displays_ = std::move(displays);
  return out;
}

// The node returned is borrowed from `item`, and its key may lie in `buf`, so both must outlive
// the result.
std::optional<std::pair<PyObject*, NodeKeyRef>> plain_node_item(PyObject* item, InlineKeyBuffer& buf) {
  PyObject* node = PyTuple_GetItem(item, 0);
  PyObject* attrs = PyTuple_GetItem(item, 1);
  if (!node || !attrs || !(PyLong_CheckExact(node) || PyUnicode_CheckExact(node)) || !PyDict_CheckExact(attrs) ||
      PyDict_Size(attrs) != 0) {
    // A tuple that is too short leaves an IndexError set; declining an item must leave none
    // behind.
    PyErr_Clear();
    return std::nullopt;
  }
  std::optional<NodeKeyRef> key = canonical_node_key_in(node, buf);
  if (!key) {
    // The single route raises the error itself.
    PyErr_Clear();
    return std::nullopt;
  }
  return std::pair<PyObject*, NodeKeyRef>(node, std::move(*key));
}

std::optional<PlainEdgeItem> plain_edge_item(PyObject* item, const DisplayIndex& shown) {
  auto exact = [](PyObject* o) { return o && (PyLong_CheckExact(o) || PyUnicode_CheckExact(o)); };
  PyObject* u = PyTuple_GetItem(item, 0);
  PyObject* v = PyTuple_GetItem(item, 1);
  PyObject* attrs = PyTuple_GetItem(item, 2);
  if (!exact(u) || !exact(v) || !attrs || !PyDict_CheckExact(attrs)) {
    PyErr_Clear();
    return std::nullopt;
  }
  const std::optional<std::size_t> iu = shown.find(u);
  // `v` is looked up only once `u` is known, so testing `iv` alone covers both endpoints.
  const std::optional<std::size_t> iv = iu ? shown.find(v) : std::nullopt;
  if (!iv) return std::nullopt;
  // An edge with an empty dict is complete here: an empty map has no order to lose.
  PlainEdgeItem out{*iu, *iv, {}, true};
  if (PyDict_Size(attrs) > 0) {
    std::optional<PlainAttrDict> plain = plain_attr_dict(attrs);
    if (!plain) return std::nullopt;
    out.attrs = std::move(plain->map);
    out.in_store_order = plain->in_store_order;
  }
  return out;
}

py::Error row_pair_error(std::size_t items) {
  return error_to_py(ErrorKind::type, "expected a (str, list of str) pair, got " + std::to_string(items) + " items");
}

// For stores whose rows are ordered by name. owned_text copies each name, since the strs gathered
// during reading may be released when the reader returns.
py::Result<std::vector<vko_classes::RowOrder>> state_row_orders(PyObject* rows_obj) {
  return read_row_orders<vko_classes::RowOrder>(rows_obj, owned_text);
}

py::Result<std::vector<StateRowKey>> state_row_keys(PyObject* keys_obj) {
  VKO_TRY(std::vector<py::Owned> items, py::Sequence::convert(keys_obj));
  std::vector<StateRowKey> keys;
  keys.reserve(items.size());
  for (const py::Owned& item : items) {
    VKO_TRY(std::vector<py::Owned> triple, py::Sequence::convert(item.get()));
    // Checked before the items are indexed below.
    if (triple.size() != 3)
      return error_to_py(ErrorKind::type, "expected a (str, str, object) triple, got " + std::to_string(triple.size()) +
                                   " items");
    StateRowKey k;
    VKO_TRY(k.u, owned_text(triple[0].get()));
    VKO_TRY(k.v, owned_text(triple[1].get()));
    // Takes a reference of its own, as `triple` goes away at the end of each round.
    k.obj = triple[2];
    keys.push_back(std::move(k));
  }
  return keys;
}

py::Result<vko_runtime::RuntimePolicy> state_policy(PyObject* state) {
  VKO_TRY(auto mode_entry, entry(state, "mode"));
  VKO_TRY(vko_runtime::CompatibilityMode mode, compatibility_mode_from_py(mode_entry ? mode_entry->get() : nullptr));
  return runtime_policy_from_state(state, mode);
}

py::PyResult state_text(std::string_view s) {
  return py::take(PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "replace"));
}

// The counterpart of state_policy. A failure after the first set_item leaves "mode" in `state`
// without its policy.
py::Status put_policy_state(PyObject* state, const vko_runtime::RuntimePolicy& policy,
                            vko_runtime::CompatibilityMode mode) {
  const bool hardened = mode == vko_runtime::CompatibilityMode::hardened;
  VKO_TRY(py::Owned mode_text, state_text(hardened ? "hardened" : "strict"));
  VKO_CHECK(set_item(state, "mode", mode_text.get()));
  VKO_TRY(std::string policy_json, runtime_policy_json(policy));
  VKO_TRY(py::Owned policy_text, state_text(policy_json));
  return set_item(state, "runtime_policy", policy_text.get());
}

// A live dict is handed out itself, not copied, so the state shares it with the graph. A null and
// an empty stored map both give a new empty dict.
py::PyResult state_attrs(PyObject* live, const vko_runtime::AttrMap* stored) {
  if (live) return py::Owned::borrow(live);
  if (stored && !stored->empty()) return attr_map_to_pydict(*stored);
  return py::take(PyDict_New());
}

// The list starts with null slots, which push fills in order; it is fit for other code only after
// finish.
py::Result<EdgesState> EdgesState::of(std::size_t count) {
  EdgesState out;
  out.count_ = static_cast<Py_ssize_t>(count);
  VKO_TRY(out.list_, py::take(PyList_New(out.count_)));
  return out;
}

py::PyResult EdgesState::finish() {
  // Deletes the unfilled tail: with 5 counted and 3 pushed, slots 3 and 4 go. With 7 pushed, `at_`
  // stopped at 5, the other two were appended and nothing is cut.
  if (at_ < count_) VKO_CHECK(py::check(PyList_SetSlice(list_.get(), at_, count_, nullptr)));
  count_ = at_;
  return std::move(list_);
}

py::PyResult row_keys_state(const MirrorMap<NamePair, py::Owned>& keys) {
  VKO_TRY(py::Owned list, py::take(PyList_New(0)));
  for (const auto& [k, obj] : keys) {
    VKO_TRY(py::Owned a, state_text(k.first));
    VKO_TRY(py::Owned b, state_text(k.second));
    // The tuple takes references of its own, so `a` and `b` can be released each round.
    VKO_TRY(py::Owned t, py::take(PyTuple_Pack(3, a.get(), b.get(), obj.get())));
    VKO_CHECK(py::check(PyList_Append(list.get(), t.get())));
  }
  return list;
}

py::Status restore_row_keys(PyObject* state, const char* name, MirrorMap<NamePair, py::Owned>& target,
                            RowHasEntry has_entry) {
  VKO_TRY(auto keys, entry(state, name));
  if (!keys) return py::success;
  VKO_TRY(std::vector<StateRowKey> list, state_row_keys(keys->get()));
  // A display key is taken only for an entry of the restored rows, under an
  // object that stands for the neighbour it shows: anything else would name
  // a pair that is no edge, show another node or an unhashable object.
  for (const StateRowKey& k : list) {
    // `k.u` is the node whose row it is, not always the tail of the arc: for predecessor rows the
    // callback asks for the edge from `k.v` to `k.u`.
    if (!has_entry(k.u, k.v))
      return error_to_py(ErrorKind::value, "adjacency display key for " + k.u + " -- " + k.v +
                                    ", which is not an edge of the graph");
    // Comes before the key is formed, so an unhashable object fails with the error a dict would
    // raise.
    if (!hash_key_as_dict_would(k.obj.get())) return py::Error::raised();
    std::optional<std::string> key = node_key_to_string(k.obj.get());
    if (!key) return py::Error::raised();
    if (*key != k.v)
      return error_to_py(ErrorKind::value, "adjacency display key for " + k.u + " -- " + k.v +
                                    " stands for another node");
  }
  // A second pass, so that a refused triple leaves `target` untouched. The names are moved only
  // now because the checks and their messages need them. If a pair is listed twice, the later
  // object wins.
  for (StateRowKey& k : list) target.insert_or_assign(NamePair(std::move(k.u), std::move(k.v)), std::move(k.obj));
  return py::success;
}

}  // namespace _vko
