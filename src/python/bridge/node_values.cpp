// A node attribute read from the live dicts where they exist, else the store.
#include "python/bridge/node_values.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "python/bridge/graph_ref.hpp"
#include "python/lib/conversions.hpp"

namespace _vko::bridge {

namespace {

using vko_runtime::AttrMap;
using vko_runtime::RoveVazir;

// Where a live dict's value went: its place in the converted values, or
// kNoEntry when the dict holds none.
constexpr std::uint32_t kNoEntry = 0xffffffffU;

std::uint32_t append(std::vector<RoveVazir>& into, RoveVazir value) {
  into.push_back(std::move(value));
  return static_cast<std::uint32_t>(into.size() - 1);
}

// The entry of `name` in py_dict_to_attr_map(dict) (the whole dict converted),
// appended to `into`.
py::Result<std::uint32_t> entry_of_converted(PyObject* dict, std::string_view name, std::vector<RoveVazir>& into) {
  VKO_TRY(AttrMap map, py_dict_to_attr_map(dict));
  const auto it = map.find(name);
  if (it == map.end()) return kNoEntry;
  return append(into, std::move(it->second));
}

// The attribute's name as a str, interned: a dict key that is this very
// object has the name without its text being read.
struct Name {
  std::string_view text;
  py::Owned object;
};

// The values already converted that were exact bools, ints, floats and strs,
// by object: such an object cannot change, so the nodes holding one object
// share its converted value. Direct-mapped, holding no references: valid
// while no Python code runs (no object is freed, so none takes another's
// address).
class SharedConversions {
 public:
  // The place of the converted `v` (an exact bool, int, float or str) in
  // `into`, converted there when its slot holds another object.
  py::Result<std::uint32_t> get(PyObject* v, std::vector<RoveVazir>& into) {
    Slot& slot = slots_[(reinterpret_cast<std::uintptr_t>(v) >> 4) * 0x9e3779b97f4a7c15ULL >> (64 - kBits)];
    if (slot.object == v) return slot.at;
    VKO_TRY(RoveVazir value, py_value_to_cgse(v));
    slot.object = v;
    slot.at = append(into, std::move(value));
    return slot.at;
  }

 private:
  static constexpr int kBits = 10;
  struct Slot {
    PyObject* object = nullptr;
    std::uint32_t at = kNoEntry;
  };
  std::array<Slot, std::size_t{1} << kBits> slots_{};
};

// The value py_dict_to_attr_map(dict) stores under `name`, converting that
// value alone, appended to `into` (or shared through `shared` while no code
// has run). Names of str keys are their UTF-8 texts and the last key with
// the name counts; a dict with any other key (whose name str() gives, which
// may run code or fail) is converted whole. `ran_code` is set when the
// conversion may have run Python code.
py::Result<std::uint32_t> live_entry(PyObject* dict, const Name& name, bool& ran_code, SharedConversions& shared,
                                     std::vector<RoveVazir>& into) {
  PyObject* found = nullptr;
  Py_ssize_t pos = 0;
  PyObject *k, *v;
  while (PyDict_Next(dict, &pos, &k, &v)) {
    if (k == name.object.get()) {
      found = v;
      continue;
    }
    if (!PyUnicode_Check(k)) {
      ran_code = true;
      return entry_of_converted(dict, name.text, into);
    }
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(k, &size);
    if (!text) {
      PyErr_Clear();
      ran_code = true;
      return entry_of_converted(dict, name.text, into);
    }
    if (std::string_view(text, static_cast<std::size_t>(size)) == name.text) found = v;
  }
  if (!found) return kNoEntry;
  PyTypeObject* tp = Py_TYPE(found);
  if (tp == &PyBool_Type || tp == &PyFloat_Type || tp == &PyLong_Type || tp == &PyUnicode_Type) {
    // Converted without running code.
    if (!ran_code) return shared.get(found, into);
    VKO_TRY(RoveVazir value, py_value_to_cgse(found));
    return append(into, std::move(value));
  }
  // One level down, as inside the dict (the conversion may run code that
  // edits the dict: the value is held meanwhile).
  ran_code = true;
  const py::Owned held = py::Owned::borrow(found);
  VKO_TRY(AttrMap map, py_single_attr_to_map(name.text, held.get()));
  return append(into, std::move(map.begin()->second));
}

}  // namespace

py::Result<NodeAttributeValues> node_attribute_values(const GraphRef& g, const vko_classes::Graph& store,
                                                      std::string_view attribute) {
  const auto& nodes = store.node_map().values_container();
  const std::size_t n = nodes.size();
  NodeAttributeValues out;
  out.by_index.assign(n, nullptr);
  // The live dicts first, then read a few nodes behind a fetch of the dict
  // itself: the dicts lie apart in memory, and each read would otherwise
  // wait for its own. Once a conversion may have run Python code, each dict
  // is asked for again when its node comes.
  std::vector<PyObject*> live(n);
  for (std::size_t i = 0; i < n; ++i) live[i] = g.live_node_dict(nodes[i].first);
  Name name{attribute, py::Owned()};
  VKO_TRY(name.object, py::take(PyUnicode_FromStringAndSize(attribute.data(), static_cast<Py_ssize_t>(attribute.size()))));
  {
    PyObject* interned = name.object.release();
    PyUnicode_InternInPlace(&interned);
    name.object = py::Owned::steal(interned);
  }
  // The converted values' places by node (kNoEntry: none converted), turned
  // into pointers once `converted` has stopped growing.
  std::vector<std::uint32_t> at(n, kNoEntry);
  SharedConversions shared;
  constexpr std::size_t kFirstRoom = 64;
  out.converted.reserve(std::min(n, kFirstRoom));
  constexpr std::size_t kAhead = 8;
  bool ran_code = false;
  for (std::size_t i = 0; i < n; ++i) {
    if (ran_code) live[i] = g.live_node_dict(nodes[i].first);
    else if (i + kAhead < n && live[i + kAhead]) __builtin_prefetch(live[i + kAhead]);
    if (live[i]) {
      // Each node adds at most one value: once the first room is used up,
      // room for all the nodes still to come, so the values move once.
      if (out.converted.size() == out.converted.capacity() && out.converted.size() >= kFirstRoom)
        out.converted.reserve(out.converted.size() + (n - i));
      VKO_TRY(at[i], live_entry(live[i], name, ran_code, shared, out.converted));
      continue;
    }
    const vko_runtime::AttrMap& attrs = nodes[i].second;
    const auto it = attrs.find(attribute);
    if (it != attrs.end()) out.by_index[i] = &it->second;
  }
  for (std::size_t i = 0; i < n; ++i)
    if (at[i] != kNoEntry) out.by_index[i] = &out.converted[at[i]];
  return out;
}

}  // namespace _vko::bridge
