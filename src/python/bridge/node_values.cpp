// A node attribute read from the live dicts where they exist, else the store.
#include "python/bridge/node_values.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <functional>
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
// object has the name without its text being read. Dicts made alike share
// their key objects, so the last exact str keys whose texts were compared
// with the name are kept (held, so no other object takes their addresses)
// with the answer: such a key cannot change. Any of the kept places takes
// any key (the oldest one gives way): keys made one after another stand a
// fixed step apart, and a place picked by address could fall to two keys of
// every dict, each pushing the other out.
struct Name {
  std::string_view text;
  py::Owned object;

  // Whether the exact str `key` names the attribute; false with `readable`
  // cleared when its text cannot be read.
  bool names_it(PyObject* key, bool& readable) const {
    readable = true;
    for (const Known& known : known_)
      if (known.key.get() == key) return known.same;
    Py_ssize_t size = 0;
    const char* at = PyUnicode_AsUTF8AndSize(key, &size);
    if (!at) {
      PyErr_Clear();
      readable = false;
      return false;
    }
    const bool same = std::string_view(at, static_cast<std::size_t>(size)) == text;
    Known& known = known_[oldest_];
    oldest_ = (oldest_ + 1) % known_.size();
    known.key = py::Owned::borrow(key);
    known.same = same;
    return same;
  }

  struct Known {
    py::Owned key;
    bool same = false;
  };
  mutable std::array<Known, 8> known_{};
  mutable std::size_t oldest_ = 0;
};

// The values already converted that were exact bools, ints, floats and strs,
// by object: such an object cannot change, so the nodes holding one object
// share its converted value. Direct-mapped; each slot holds its object, so
// no other object can take its address while it stands there (a conversion
// may raise and clear an error inside, and the collector may then run any
// Python code).
class SharedConversions {
 public:
  // The place of the converted `v` (an exact bool, int, float or str) in
  // `into`, converted there when its slot holds another object.
  py::Result<std::uint32_t> get(PyObject* v, std::vector<RoveVazir>& into) {
    Slot& slot = slots_[(reinterpret_cast<std::uintptr_t>(v) >> 4) * 0x9e3779b97f4a7c15ULL >> (64 - kBits)];
    if (slot.object.get() == v) return slot.at;
    VKO_TRY(RoveVazir value, py_value_to_cgse(v));
    slot.object = py::Owned::borrow(v);
    slot.at = append(into, std::move(value));
    return slot.at;
  }

 private:
  static constexpr int kBits = 10;
  struct Slot {
    py::Owned object;
    std::uint32_t at = kNoEntry;
  };
  std::array<Slot, std::size_t{1} << kBits> slots_{};
};

// The value under `name` in `dict` as py_dict_to_attr_map names the keys
// (str keys by their UTF-8 texts, the last key with the name counting),
// found without running code: null when there is none. False when some key
// is not a str whose text can be read (its name would come from str(), which
// may run code or fail).
bool plain_lookup(PyObject* dict, const Name& name, PyObject*& value) {
  value = nullptr;
  Py_ssize_t pos = 0;
  PyObject *k, *v;
  while (PyDict_Next(dict, &pos, &k, &v)) {
    if (k == name.object.get()) {
      value = v;
      continue;
    }
    if (PyUnicode_CheckExact(k)) {
      bool readable = true;
      const bool same = name.names_it(k, readable);
      if (!readable) return false;
      if (same) value = v;
      continue;
    }
    if (!PyUnicode_Check(k)) return false;
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(k, &size);
    if (!text) {
      PyErr_Clear();
      return false;
    }
    if (std::string_view(text, static_cast<std::size_t>(size)) == name.text) value = v;
  }
  return true;
}

// The value py_dict_to_attr_map(dict) stores under `name`, converting that
// value alone, appended to `into` (or shared through `shared` while no code
// has run). Names of str keys are their UTF-8 texts and the last key with
// the name counts; a dict with any other key (whose name str() gives, which
// may run code or fail) is converted whole. `ran_code` is set when the
// conversion may have run Python code.
py::Result<std::uint32_t> live_entry(PyObject* dict, const Name& name, bool& ran_code, SharedConversions& shared,
                                     std::vector<RoveVazir>& into) {
  PyObject* found = nullptr;
  if (!plain_lookup(dict, name, found)) {
    ran_code = true;
    return entry_of_converted(dict, name.text, into);
  }
  if (!found) return kNoEntry;
  // The value is held while it is converted: even an exact value's
  // conversion may raise and clear an error inside, and the collector may
  // then run code that edits the dict.
  const py::Owned held = py::Owned::borrow(found);
  PyTypeObject* tp = Py_TYPE(found);
  if (tp == &PyBool_Type || tp == &PyFloat_Type || tp == &PyLong_Type || tp == &PyUnicode_Type) {
    if (!ran_code) return shared.get(found, into);
    VKO_TRY(RoveVazir value, py_value_to_cgse(found));
    return append(into, std::move(value));
  }
  // One level down, as inside the dict.
  ran_code = true;
  VKO_TRY(AttrMap map, py_single_attr_to_map(name.text, held.get()));
  return append(into, std::move(map.begin()->second));
}

// Fetches ahead for a dict to be read soon: the object at `far` nodes ahead,
// and at `near` nodes ahead (its object fetched by then) the table of its
// entries. Where a dict keeps that table is this interpreter's own layout
// (the word after the entry count and version tag), so the word is used as a
// hint only: a fetch of a wrong address does nothing, and nothing is read
// through it.
constexpr std::size_t kFarAhead = 16;
constexpr std::size_t kNearAhead = 8;
inline void fetch_dict(const PyObject* far, const PyObject* near) {
  if (far) __builtin_prefetch(far);
  if (near) {
    const auto table = reinterpret_cast<std::uintptr_t>(reinterpret_cast<void* const*>(near)[4]);
    __builtin_prefetch(reinterpret_cast<const void*>(table));
    __builtin_prefetch(reinterpret_cast<const void*>(table + 64));
  }
}

// From this many live dicts on, they are read in address order first.
constexpr std::size_t kAddressOrderFrom = 4096;

// Whether the dicts, in node order, mostly stand at rising or at falling
// addresses (they were made in node order, from fresh or from freed
// memory): at most one step in eight goes the other way.
bool mostly_in_address_order(std::span<PyObject* const> live) {
  std::size_t back = 0, steps = 0;
  PyObject* last = nullptr;
  for (PyObject* d : live) {
    if (!d) continue;
    if (last) {
      ++steps;
      back += std::less<PyObject*>()(d, last);
    }
    last = d;
  }
  return back * 8 <= steps || (steps - back) * 8 <= steps;
}

// The nodes with a live dict beside it, sorted by 24 bits of the dict's
// address above a cache line (two passes of 12 bits): nearby dicts come
// together. The order sorted for the same dicts before is taken again; a
// new one is kept by the caller once a read through it went through.
std::shared_ptr<const DictsByAddress> dicts_by_address(GraphRef& g, std::span<PyObject* const> live) {
  std::shared_ptr<const DictsByAddress> kept = g.kept_dicts_by_address();
  if (kept && std::ranges::equal(kept->by_node, live)) return kept;
  auto made = std::make_shared<DictsByAddress>();
  made->by_node.assign(live.begin(), live.end());
  auto& order = made->sorted;
  using Placed = std::pair<PyObject*, std::uint32_t>;
  for (std::size_t i = 0; i < live.size(); ++i)
    if (live[i]) order.emplace_back(live[i], static_cast<std::uint32_t>(i));
  std::vector<Placed> scratch(order.size());
  constexpr int kPass = 12;
  for (int shift = 6; shift < 6 + 2 * kPass; shift += kPass) {
    std::vector<std::uint32_t> count((std::size_t{1} << kPass) + 1, 0);
    auto bucket = [&](const Placed& p) {
      return (reinterpret_cast<std::uintptr_t>(p.first) >> shift) & ((std::uintptr_t{1} << kPass) - 1);
    };
    for (const Placed& p : order) ++count[bucket(p) + 1];
    for (std::size_t b = 1; b < count.size(); ++b) count[b] += count[b - 1];
    for (const Placed& p : order) scratch[count[bucket(p)]++] = p;
    order.swap(scratch);
  }
  return made;
}

// Numbers read along with the values found (read_in_address_order), by
// node: `read` is 1 where exact_number_as_f64 read `number` from the value.
struct FoundNumbers {
  std::vector<double> number;
  std::vector<std::uint8_t> read;
};

// The value under `name` in each live dict, the dicts read in the order of
// their addresses (dicts made one after another lie side by side, so a large
// graph read in node order would wait for each dict in turn): into `found`
// by node, null where the dict has none, each value held by `held`. Taken
// only when every dict reads as live_entry reads it without running code:
// str keys whose texts can be read, the value an exact bool, int, float or
// str. False when some dict needs more (the node-by-node read then runs from
// the start). With `numbers`: each value found that exact_number_as_f64
// reads, read while its object is at hand, by node.
bool read_in_address_order(const DictsByAddress& dicts, const Name& name, std::vector<py::Owned>& held,
                           std::vector<PyObject*>& found, FoundNumbers* numbers) {
  const auto& order = dicts.sorted;
  const std::size_t count = order.size();
  held.assign(count, py::Owned());
  if (numbers) {
    numbers->number.assign(dicts.by_node.size(), 0.0);
    numbers->read.assign(dicts.by_node.size(), 0);
  }
  for (std::size_t x = 0; x < count; ++x) {
    fetch_dict(x + kFarAhead < count ? order[x + kFarAhead].first : nullptr,
               x + kNearAhead < count ? order[x + kNearAhead].first : nullptr);
    PyObject* value = nullptr;
    bool plain = plain_lookup(order[x].first, name, value);
    if (plain && value) {
      PyTypeObject* tp = Py_TYPE(value);
      plain = tp == &PyBool_Type || tp == &PyFloat_Type || tp == &PyLong_Type || tp == &PyUnicode_Type;
    }
    if (!plain) {
      held.clear();
      return false;
    }
    if (!value) continue;
    held[x] = py::Owned::borrow(value);
    if (numbers) numbers->read[order[x].second] = exact_number_as_f64(value, numbers->number[order[x].second]);
  }
  found.assign(dicts.by_node.size(), nullptr);
  for (std::size_t x = 0; x < count; ++x) found[order[x].second] = held[x].get();
  return true;
}

// The place of each name's entry in `entries` (LiveDictPlaces::kNoPlace where
// none has it) into `at`; the number of names placed.
std::size_t match_places(std::span<const std::pair<std::string, py::Owned>> entries,
                         std::span<const std::string_view> names, std::uint32_t* at) {
  constexpr std::uint32_t kNone = LiveDictPlaces::kNoPlace;
  const std::size_t n = names.size();
  std::fill(at, at + n, kNone);
  // The entries that stand in the nodes' own order.
  std::size_t first = 0;
  while (first < n && first < entries.size() && std::string_view(entries[first].first) == names[first]) {
    at[first] = static_cast<std::uint32_t>(first);
    ++first;
  }
  if (first == n || first == entries.size()) return first;
  // The other entries in an open-addressing table by the hash of their
  // names (a cell: the hash's high half and the entry's place plus one, 0
  // while empty), at most half full.
  const auto hash = [](std::string_view s) -> std::uint64_t { return XXH3_64bits(s.data(), s.size()); };
  const std::size_t rest = entries.size() - first;
  struct Cell {
    std::uint32_t tag = 0;
    std::uint32_t at = 0;
  };
  std::vector<Cell> cells(std::bit_ceil(std::max<std::size_t>(2 * rest, 16)));
  const std::size_t mask = cells.size() - 1;
  constexpr std::size_t kAhead = 16;
  std::vector<std::uint64_t> hashes(std::max(rest, n - first));
  for (std::size_t k = 0; k < rest; ++k) hashes[k] = hash(entries[first + k].first);
  for (std::size_t k = 0; k < rest; ++k) {
    if (k + kAhead < rest) __builtin_prefetch(&cells[hashes[k + kAhead] & mask]);
    std::size_t c = hashes[k] & mask;
    while (cells[c].at != 0) c = (c + 1) & mask;
    cells[c] = {static_cast<std::uint32_t>(hashes[k] >> 32), static_cast<std::uint32_t>(first + k + 1)};
  }
  // The nodes after them: a first pass finds each name's first cell with
  // its tag and fetches that entry, a second one, kAhead nodes behind,
  // compares the names (a tag shared by another name: the probe goes on).
  const std::size_t count = n - first;
  for (std::size_t k = 0; k < count; ++k) hashes[k] = hash(names[first + k]);
  std::vector<std::uint32_t> candidate(count);
  auto find_from = [&](std::size_t c, std::uint64_t h, std::string_view name) -> std::uint32_t {
    const auto tag = static_cast<std::uint32_t>(h >> 32);
    for (; cells[c].at != 0; c = (c + 1) & mask)
      if (cells[c].tag == tag && entries[cells[c].at - 1].first == name) return cells[c].at - 1;
    return kNone;
  };
  std::size_t placed = first;
  for (std::size_t k = 0; k < count + kAhead; ++k) {
    if (k < count) {
      if (k + kAhead < count) __builtin_prefetch(&cells[hashes[k + kAhead] & mask]);
      const auto tag = static_cast<std::uint32_t>(hashes[k] >> 32);
      std::size_t c = hashes[k] & mask;
      while (cells[c].at != 0 && cells[c].tag != tag) c = (c + 1) & mask;
      candidate[k] = static_cast<std::uint32_t>(c);
      if (cells[c].at != 0) __builtin_prefetch(&entries[cells[c].at - 1]);
    }
    if (k < kAhead) continue;
    const std::size_t d = k - kAhead;
    const Cell& cell = cells[candidate[d]];
    if (cell.at == 0) continue;
    at[first + d] = entries[cell.at - 1].first == names[first + d]
                        ? cell.at - 1
                        : find_from((candidate[d] + 1) & mask, hashes[d], names[first + d]);
    placed += at[first + d] != kNone;
  }
  return placed;
}

// Whether every place of `places` still holds: as many entries as when they
// were found, each kept place naming its node. Then every entry has its node
// among the names (places of distinct names are distinct, and there are as
// many as entries), so a node without a place has no entry. Fills `out`.
bool places_hold(std::span<const std::pair<std::string, py::Owned>> entries, std::span<const std::string_view> names,
                 const LiveDictPlaces& places, PyObject** out) {
  const std::size_t n = names.size();
  if (places.at.size() != n || places.entries != entries.size()) return false;
  constexpr std::size_t kAhead = 16;
  for (std::size_t i = 0; i < n; ++i) {
    if (i + kAhead < n && places.at[i + kAhead] < entries.size()) {
      // Both ends of the entry: it may lie across two lines.
      const auto* entry = reinterpret_cast<const char*>(&entries[places.at[i + kAhead]]);
      __builtin_prefetch(entry);
      __builtin_prefetch(entry + sizeof(entries[0]) - 1);
    }
    const std::uint32_t p = places.at[i];
    if (p == LiveDictPlaces::kNoPlace) {
      out[i] = nullptr;
      continue;
    }
    if (p >= entries.size() || std::string_view(entries[p].first) != names[i]) return false;
    out[i] = entries[p].second.get();
  }
  return true;
}

}  // namespace

void dicts_by_name(std::span<const std::pair<std::string, py::Owned>> entries, std::span<const std::string_view> names,
                   PyObject** out, LiveDictPlaces* places) {
  if (places && places_hold(entries, names, *places, out)) return;
  const std::size_t n = names.size();
  std::vector<std::uint32_t> at(n);
  const std::size_t placed = match_places(entries, names, at.data());
  for (std::size_t i = 0; i < n; ++i) out[i] = at[i] == LiveDictPlaces::kNoPlace ? nullptr : entries[at[i]].second.get();
  if (!places) return;
  // Kept only when every entry found its node (see places_hold).
  if (placed == entries.size()) {
    places->at = std::move(at);
    places->entries = entries.size();
  } else {
    *places = LiveDictPlaces{};
  }
}

namespace {

// The live dict of each node of `store` (null where it has none) into
// `live`; the attribute's name, interned.
py::Result<Name> live_dicts_and_name(GraphRef& g, const vko_classes::Graph& store, std::string_view attribute,
                                     std::vector<PyObject*>& live) {
  const auto& nodes = store.node_map().values_container();
  const std::size_t n = nodes.size();
  live.assign(n, nullptr);
  {
    std::vector<std::string_view> names(n);
    for (std::size_t i = 0; i < n; ++i) names[i] = nodes[i].first;
    g.live_node_dicts(names, live.data());
  }
  Name name{attribute, py::Owned()};
  VKO_TRY(name.object, py::take(PyUnicode_FromStringAndSize(attribute.data(), static_cast<Py_ssize_t>(attribute.size()))));
  PyObject* interned = name.object.release();
  PyUnicode_InternInPlace(&interned);
  name.object = py::Owned::steal(interned);
  return name;
}

// Many dicts out of address order: their values read first, in address
// order, when that read needs no Python code (read_in_address_order); false
// when they are left to be read in node order.
bool read_ahead_by_address(GraphRef& g, std::span<PyObject* const> live, const Name& name,
                           std::vector<py::Owned>& held, std::vector<PyObject*>& found,
                           FoundNumbers* numbers = nullptr) {
  if (live.size() < kAddressOrderFrom || mostly_in_address_order(live)) return false;
  std::shared_ptr<const DictsByAddress> dicts = dicts_by_address(g, live);
  if (!read_in_address_order(*dicts, name, held, found, numbers)) return false;
  // An order the read could not go through is not kept (its 24 bytes a
  // node would be held for nothing).
  g.keep_dicts_by_address(std::move(dicts));
  return true;
}

// The fetch ahead of the dict of node i, read in node order (fetch_dict).
inline void fetch_ahead(std::span<PyObject* const> live, std::size_t i) {
  const std::size_t n = live.size();
  fetch_dict(i + kFarAhead < n ? live[i + kFarAhead] : nullptr, i + kNearAhead < n ? live[i + kNearAhead] : nullptr);
}

}  // namespace

py::Result<NodeAttributeValues> node_attribute_values(GraphRef& g, const vko_classes::Graph& store,
                                                      std::string_view attribute) {
  const auto& nodes = store.node_map().values_container();
  const std::size_t n = nodes.size();
  NodeAttributeValues out;
  out.by_index.assign(n, nullptr);
  // The live dicts first, then read a few nodes behind a fetch of the dict
  // and its entries (fetch_dict): the dicts lie apart in memory, and each
  // read would otherwise wait for its own. Once a conversion may have run
  // Python code, each dict is asked for again when its node comes (and no
  // dict read ahead is touched: it may be gone).
  std::vector<PyObject*> live;
  VKO_TRY(Name name, live_dicts_and_name(g, store, attribute, live));
  // The converted values' places by node (kNoEntry: none converted), turned
  // into pointers once `converted` has stopped growing.
  std::vector<std::uint32_t> at(n, kNoEntry);
  // Many dicts: their values read first, in address order, when that read
  // needs no Python code; only the conversions below then follow node order.
  std::vector<py::Owned> held;
  std::vector<PyObject*> found;
  const bool read_ahead = read_ahead_by_address(g, live, name, held, found);
  SharedConversions shared;
  constexpr std::size_t kFirstRoom = 64;
  out.converted.reserve(std::min(n, kFirstRoom));
  bool ran_code = false;
  for (std::size_t i = 0; i < n; ++i) {
    if (ran_code) live[i] = g.live_node_dict(nodes[i].first);
    else if (!read_ahead) fetch_ahead(live, i);
    if (live[i]) {
      // Each node adds at most one value: once the first room is used up,
      // room for all the nodes still to come, so the values move once.
      if (out.converted.size() == out.converted.capacity() && out.converted.size() >= kFirstRoom)
        out.converted.reserve(out.converted.size() + (n - i));
      if (!read_ahead) {
        VKO_TRY(at[i], live_entry(live[i], name, ran_code, shared, out.converted));
      } else if (found[i]) {
        VKO_TRY(at[i], shared.get(found[i], out.converted));
      }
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

py::Result<std::vector<std::optional<double>>> node_attribute_numbers(GraphRef& g, const vko_classes::Graph& store,
                                                                      std::string_view attribute) {
  const auto& nodes = store.node_map().values_container();
  const std::size_t n = nodes.size();
  std::vector<std::optional<double>> out(n);
  {
    // Every value an exact bool, float or int of 64 bits, in a dict with
    // str keys: each number taken straight from its object, and no Python
    // code runs. Any other value or key: all of them read as stored below
    // (nothing read so far has changed anything).
    std::vector<PyObject*> live;
    VKO_TRY(Name name, live_dicts_and_name(g, store, attribute, live));
    std::vector<py::Owned> held;
    std::vector<PyObject*> found;
    FoundNumbers numbers;
    const bool read_ahead = read_ahead_by_address(g, live, name, held, found, &numbers);
    bool plain = true;
    for (std::size_t i = 0; plain && i < n; ++i) {
      if (!live[i]) {
        const vko_runtime::AttrMap& attrs = nodes[i].second;
        const auto it = attrs.find(attribute);
        if (it != attrs.end()) out[i] = it->second.as_f64().value_or(0.0);
        continue;
      }
      if (read_ahead) {
        if (found[i]) {
          plain = numbers.read[i];
          out[i] = numbers.number[i];
        }
        continue;
      }
      PyObject* value = nullptr;
      fetch_ahead(live, i);
      plain = plain_lookup(live[i], name, value);
      if (plain && value) {
        double x = 0.0;
        plain = exact_number_as_f64(value, x);
        out[i] = x;
      }
    }
    if (plain) return out;
  }
  VKO_TRY(NodeAttributeValues values, node_attribute_values(g, store, attribute));
  for (std::size_t i = 0; i < n; ++i)
    out[i] = values.by_index[i] ? std::optional<double>(values.by_index[i]->as_f64().value_or(0.0)) : std::nullopt;
  return out;
}

}  // namespace _vko::bridge
