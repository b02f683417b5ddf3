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

// The entry of `name` in py_dict_to_attr_map(dict) (the whole dict converted),
// appended to `into`; whether there is one.
py::Result<bool> entry_of_converted(PyObject* dict, std::string_view name, std::vector<RoveVazir>& into) {
  VKO_TRY(AttrMap map, py_dict_to_attr_map(dict));
  const auto it = map.find(name);
  if (it == map.end()) return false;
  into.push_back(std::move(it->second));
  return true;
}

// The attribute's name as a str, interned: a dict key that is this very
// object has the name without its text being read.
struct Name {
  std::string_view text;
  py::Owned object;
};

// What a look through a live dict for `name` found (running no code): no
// entry; a value of a type converted without running code; or a dict that
// takes a conversion that may run code: `value` null for a key other than a
// str or without UTF-8 text (the dict converted whole), else the entry's
// value of another type. Names of str keys are their UTF-8 texts and the
// last key with the name counts.
enum class Seen : std::uint8_t { None, Plain, Other };
struct Entry {
  Seen seen = Seen::None;
  PyObject* value = nullptr;  // borrowed
};

Entry look_up(PyObject* dict, const Name& name) {
  PyObject* found = nullptr;
  Py_ssize_t pos = 0;
  PyObject *k, *v;
  while (PyDict_Next(dict, &pos, &k, &v)) {
    if (k == name.object.get()) {
      found = v;
      continue;
    }
    if (!PyUnicode_Check(k)) return {Seen::Other, nullptr};
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(k, &size);
    if (!text) {
      PyErr_Clear();
      return {Seen::Other, nullptr};
    }
    if (std::string_view(text, static_cast<std::size_t>(size)) == name.text) found = v;
  }
  if (!found) return {};
  PyTypeObject* tp = Py_TYPE(found);
  const bool plain = tp == &PyBool_Type || tp == &PyFloat_Type || tp == &PyLong_Type || tp == &PyUnicode_Type;
  return {plain ? Seen::Plain : Seen::Other, found};
}

// The value py_dict_to_attr_map(dict) stores under `name`, as `entry` (the
// look through `dict`, no code run since) found it, converting that value
// alone where it can, appended to `into`; whether there is one. `ran_code`
// is set when the conversion may have run Python code.
py::Result<bool> convert_entry(PyObject* dict, const Name& name, Entry entry, bool& ran_code,
                               std::vector<RoveVazir>& into) {
  switch (entry.seen) {
    case Seen::None:
      return false;
    case Seen::Plain: {
      VKO_TRY(RoveVazir value, py_value_to_cgse(entry.value));
      into.push_back(std::move(value));
      return true;
    }
    case Seen::Other:
      break;
  }
  ran_code = true;
  if (!entry.value) return entry_of_converted(dict, name.text, into);
  // One level down, as inside the dict (the conversion may run code that
  // edits the dict: the value is held meanwhile).
  const py::Owned held = py::Owned::borrow(entry.value);
  VKO_TRY(AttrMap map, py_single_attr_to_map(name.text, held.get()));
  into.push_back(std::move(map.begin()->second));
  return true;
}

// The nodes that have a live dict, in the order of their dicts' addresses
// (a radix sort; digits all equal are passed over).
std::vector<std::uint32_t> in_address_order(const std::vector<PyObject*>& live) {
  std::vector<std::uint32_t> order, spare;
  for (std::size_t i = 0; i < live.size(); ++i)
    if (live[i]) order.push_back(static_cast<std::uint32_t>(i));
  spare.resize(order.size());
  constexpr int kBits = 12;
  constexpr std::uintptr_t kMask = (std::uintptr_t{1} << kBits) - 1;
  for (int shift = 4; shift < 64; shift += kBits) {
    std::array<std::size_t, (std::size_t{1} << kBits) + 1> start{};
    auto digit = [&](std::uint32_t i) { return reinterpret_cast<std::uintptr_t>(live[i]) >> shift & kMask; };
    for (const std::uint32_t i : order) ++start[digit(i) + 1];
    if (std::find(start.begin(), start.end(), order.size()) != start.end()) continue;
    for (std::size_t d = 0; d + 1 < start.size(); ++d) start[d + 1] += start[d];
    for (const std::uint32_t i : order) spare[start[digit(i)]++] = i;
    order.swap(spare);
  }
  return order;
}

}  // namespace

py::Result<NodeAttributeValues> node_attribute_values(const GraphRef& g, const vko_classes::Graph& store,
                                                      std::string_view attribute) {
  const auto& nodes = store.node_map().values_container();
  const std::size_t n = nodes.size();
  NodeAttributeValues out;
  out.by_index.assign(n, nullptr);
  // Room for every node: the pointers into it stay put.
  out.converted.reserve(n);
  Name name{attribute, py::Owned()};
  VKO_TRY(name.object, py::take(PyUnicode_FromStringAndSize(attribute.data(), static_cast<Py_ssize_t>(attribute.size()))));
  {
    PyObject* interned = name.object.release();
    PyUnicode_InternInPlace(&interned);
    name.object = py::Owned::steal(interned);
  }
  // The live dicts lie apart in memory, in no relation to the node order:
  // they are looked through in the order of their addresses (a dict a few
  // ahead fetched meanwhile), which runs no code. The values of the nodes
  // before the first that takes a conversion that may run code are then
  // converted in that order too (a value a few ahead fetched meanwhile);
  // from that node on in node order (all of them when a value is refused),
  // and once a conversion may have run Python code, each later dict is
  // asked for and looked through again when its node comes.
  constexpr std::size_t kAhead = 8;
  std::vector<PyObject*> live(n);
  for (std::size_t i = 0; i < n; ++i) live[i] = g.live_node_dict(nodes[i].first);
  const std::vector<std::uint32_t> order = in_address_order(live);
  std::vector<Entry> entries(n);
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (k + kAhead < order.size()) __builtin_prefetch(live[order[k + kAhead]]);
    entries[order[k]] = look_up(live[order[k]], name);
  }
  std::size_t first_other = n;
  for (std::size_t i = 0; i < n && first_other == n; ++i)
    if (live[i] && entries[i].seen == Seen::Other) first_other = i;
  bool ran_code = false;
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (k + kAhead < order.size() && entries[order[k + kAhead]].value)
      __builtin_prefetch(entries[order[k + kAhead]].value);
    const std::uint32_t i = order[k];
    if (i >= first_other || entries[i].seen != Seen::Plain) continue;
    py::Result<bool> found = convert_entry(live[i], name, entries[i], ran_code, out.converted);
    if (!found) {
      // A value refused: all converted again in node order, so that the
      // error raised is the one of the first refused value in that order.
      std::move(found).error().restore();
      PyErr_Clear();
      out.converted.clear();
      std::fill(out.by_index.begin(), out.by_index.end(), nullptr);
      first_other = 0;
      break;
    }
    if (*found) out.by_index[i] = &out.converted.back();
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (ran_code) {
      live[i] = g.live_node_dict(nodes[i].first);
      if (live[i]) entries[i] = look_up(live[i], name);
    }
    if (live[i]) {
      if (i < first_other) continue;  // converted above, or without the name
      VKO_TRY(bool found, convert_entry(live[i], name, entries[i], ran_code, out.converted));
      if (found) out.by_index[i] = &out.converted.back();
      continue;
    }
    const vko_runtime::AttrMap& attrs = nodes[i].second;
    const auto it = attrs.find(attribute);
    if (it != attrs.end()) out.by_index[i] = &it->second;
  }
  return out;
}

}  // namespace _vko::bridge
