// The node side of a batch insertion, shared by the graph classes.
#include "python/classes/batch_nodes.hpp"

#include "python/classes/mirror.hpp"
#include "python/classes/row_prefetch.hpp"
#include "python/lib/conversions.hpp"
#include "python/lib/edge_key.hpp"
#include "python/lib/node_key.hpp"

#include <algorithm>
#include <charconv>

namespace _vko {

namespace {

// The decimal text of `v`, written in `buf`.
std::string_view decimal_text(std::int64_t v, char (&buf)[24]) noexcept {
  const char* end = std::to_chars(buf, buf + sizeof(buf), v).ptr;
  return {buf, static_cast<std::size_t>(end - buf)};
}

}  // namespace

std::string decimal_key(std::int64_t v) {
  char buf[24];
  return std::string(decimal_text(v, buf));
}

std::vector<std::string> decimal_keys(std::span<const std::int64_t> values) {
  std::vector<std::string> keys;
  keys.reserve(values.size());
  // Each text is made where it is kept, its place asked for 8 lines ahead.
  for (const std::int64_t v : values) {
    prefetch_for_write(keys.data() + keys.size());
    char buf[24];
    keys.emplace_back(decimal_text(v, buf));
  }
  return keys;
}

std::optional<FreshIntPairs> walk_fresh_int_pairs(PyObject* seq, bool is_list, std::size_t n,
                                                  const FunctionRef<bool(std::size_t, PyObject*)>* third) {
  FreshIntPairs b;
  b.pairs.reserve(n);
  IntIndex index(2 * n);
  // A new node is written out of line: most endpoints are met again, and
  // their path stays short.
  auto add_node = [&](PyObject* x, std::int64_t value, std::size_t at) __attribute__((noinline)) {
    b.range = b.range && static_cast<std::uint64_t>(value) == at;
    b.values.push_back(value);
    b.objects.push_back(py::Owned::borrow(x));
  };
  auto resolve = [&](PyObject* x, std::int64_t value) __attribute__((always_inline)) -> std::uint32_t {
    const auto [at, inserted] = index.try_emplace(value, b.values.size());
    if (inserted) add_node(x, value, at);
    // IntIndex holds numbers below 2^32 - 1.
    return static_cast<std::uint32_t>(at);
  };
  // The pairs are written in order into their reserved room: their places
  // are asked for 8 lines ahead of the writing.
  PairRowsAhead rows(seq, is_list, n, third != nullptr);
  for (std::size_t i = 0; i < n; ++i) {
    prefetch_for_write(b.pairs.data() + i);
    const PairRowsAhead::Pair row = rows.at(i);
    if (!row.u) return std::nullopt;
    // Weighted rows are unpacked by iteration elsewhere: a tuple subclass
    // goes there, as its own __iter__ decides what it holds.
    if (third && (row.subclass || !row.third || !(*third)(i, row.third))) return std::nullopt;
    auto u = exact_int(row.u);
    if (!u) return std::nullopt;
    auto v = exact_int(row.v);
    if (!v) return std::nullopt;
    const std::size_t nodes_before = b.values.size();
    const std::uint32_t iu = resolve(row.u, *u);
    const std::uint32_t iv = resolve(row.v, *v);
    if (b.values.size() != nodes_before) ++b.node_bumps;
    b.pairs.emplace_back(iu, iv);
  }
  return b;
}

BatchNodeCollector::BatchNodeCollector(FunctionRef<PyObject*(std::string_view)> stored_display,
                                       FunctionRef<bool(std::string_view)> store_has, bool store_empty,
                                       std::size_t expected)
    : stored_display_(stored_display),
      store_has_(store_has),
      store_empty_(store_empty),
      by_int_(expected) {}

void BatchNodeCollector::drop_lookups() noexcept {
  try {
    vko_classes::NameMap<std::uint32_t>().swap(by_key_);
    IntIndex(0).swap(by_int_);
    WordMap().swap(by_str_object_);
  } catch (...) {
    // Kept: only memory is at stake.
  }
}

void BatchNodeCollector::file_int_keys() {
  ints_only_ = false;
  by_key_.reserve(slots_.size());
  for (; unkeyed_from_ < slots_.size(); ++unkeyed_from_)
    by_key_.emplace(slots_[unkeyed_from_].key, static_cast<std::uint32_t>(unkeyed_from_));
}

std::uint32_t BatchNodeCollector::add(std::string key, PyObject* o, bool keyed) {
  const bool is_new = store_empty_ || !store_has_(key);
  const auto i = static_cast<std::uint32_t>(slots_.size());
  if (keyed) {
    by_key_.emplace(key, i);
    unkeyed_from_ = i + 1;
  }
  slots_.push_back({std::move(key), py::Owned::borrow(o), is_new});
  created_new_ = is_new;
  return i;
}

py::Result<std::optional<std::uint32_t>> BatchNodeCollector::by_text(PyObject* o, std::string_view key) {
  using Out = std::optional<std::uint32_t>;
  if (ints_only_ || unkeyed_from_ < slots_.size()) file_int_keys();
  const bool exact_str = PyUnicode_CheckExact(o);
  if (auto it = by_key_.find(key); it != by_key_.end()) {
    py::Owned first = slots_[it->second].obj;
    if (!exact_str && same_key_objs_conflict(first.get(), o)) return Out();
    return Out(it->second);
  }
  // First meeting in this batch: the graph's own display object decides.
  if (!exact_str) {
    if (PyObject* stored = stored_display_(key)) {
      py::Owned hold = py::Owned::borrow(stored);
      if (same_key_objs_conflict(hold.get(), o)) return Out();
    }
  }
  return Out(add(std::string(key), o));
}

py::Result<std::optional<std::uint32_t>> BatchNodeCollector::slot(PyObject* o) {
  using Out = std::optional<std::uint32_t>;
  created_new_ = false;
  if (PyLong_CheckExact(o)) {
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
    if (v == -1 && PyErr_Occurred()) return py::Error::raised();
    if (!overflow) {
      // A slot found by value was made by an exact int of that value.
      if (auto held = by_int_.find(v)) return Out(static_cast<std::uint32_t>(*held));
      InlineKeyBuffer buf;
      const std::string_view key = write_int_decimal(buf, v);
      if (ints_only_) {
        // Every slot so far is an exact int's, found by value: this key is
        // new to the batch, and only the graph's display object can refuse
        // it (as by_text would ask).
        if (PyObject* stored = stored_display_(key)) {
          py::Owned hold = py::Owned::borrow(stored);
          if (same_key_objs_conflict(hold.get(), o)) return Out();
        }
        const std::uint32_t s = add(std::string(key), o, false);
        by_int_.try_emplace(v, s);
        return Out(s);
      }
      VKO_TRY(Out s, by_text(o, key));
      if (s && PyLong_CheckExact(slots_[*s].obj.get())) by_int_.try_emplace(v, *s);
      return s;
    }
  } else if (PyUnicode_CheckExact(o)) {
    const auto id = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(o));
    if (auto it = by_str_object_.find(id); it != by_str_object_.end()) return Out(it->second);
    InlineKeyBuffer buf;
    std::optional<NodeKeyRef> k = canonical_node_key_in(o, buf);
    if (!k) return py::Error::raised();
    VKO_TRY(Out s, by_text(o, k->view()));
    // Only the slot's own object is known to stay alive (and so unique).
    if (s && slots_[*s].obj.get() == o) by_str_object_.emplace(id, *s);
    return s;
  }
  if (!is_plain_batch_node(o)) return Out();
  InlineKeyBuffer buf;
  std::optional<NodeKeyRef> k = canonical_node_key_in(o, buf);
  if (!k) return py::Error::raised();
  return by_text(o, k->view());
}

namespace {

bool usable_endpoint(PyObject* o) {
  if (o == Py_None) return false;
  if (PyObject_Hash(o) == -1 && PyErr_Occurred()) {
    PyErr_Clear();
    return false;
  }
  return true;
}

}  // namespace

std::optional<StagedRow> staged_row(PyObject* item) {
  if (!PyTuple_Check(item)) return std::nullopt;
  const Py_ssize_t n = PyTuple_Size(item);
  if (n != 2 && !(n == 3 && PyDict_Check(PyTuple_GetItem(item, 2)))) return std::nullopt;
  StagedRow r;
  r.u = PyTuple_GetItem(item, 0);
  r.v = PyTuple_GetItem(item, 1);
  r.data = n == 3 ? PyTuple_GetItem(item, 2) : nullptr;
  if (!usable_endpoint(r.u) || !usable_endpoint(r.v)) return std::nullopt;
  std::optional<std::string> ku = node_key_to_string(r.u);
  std::optional<std::string> kv = ku ? node_key_to_string(r.v) : std::nullopt;
  if (!ku || !kv) {
    PyErr_Clear();
    return std::nullopt;
  }
  r.ku = std::move(*ku);
  r.kv = std::move(*kv);
  return r;
}

std::optional<vko_runtime::AttrMap> batch_attr_map(PyObject* dict) {
  py::Result<vko_runtime::AttrMap> converted = py_dict_to_attr_map(dict);
  if (!converted) {
    PyErr_Clear();
    return std::nullopt;
  }
  if (vko_classes::has_incompatible_attr(*converted)) return std::nullopt;
  return std::move(*converted);
}

std::optional<IntStrKeyedRow> int_str_keyed_row(PyObject* row) {
  if (!PyTuple_Check(row)) return std::nullopt;
  const Py_ssize_t len = PyTuple_Size(row);
  if (len < 2 || len > 4) return std::nullopt;
  IntStrKeyedRow r;
  r.u = PyTuple_GetItem(row, 0);
  r.v = PyTuple_GetItem(row, 1);
  if (!PyLong_CheckExact(r.u) || !PyLong_CheckExact(r.v)) return std::nullopt;
  r.key = len >= 3 ? PyTuple_GetItem(row, 2) : nullptr;
  if (r.key && (!PyUnicode_CheckExact(r.key) || (len == 3 && PyUnicode_GetLength(r.key) == 0))) return std::nullopt;
  r.data = len == 4 ? PyTuple_GetItem(row, 3) : nullptr;
  if (r.data && !PyDict_Check(r.data)) return std::nullopt;
  return r;
}

py::Result<std::string> pair_key_id(std::uint64_t pair, PyObject* key) {
  std::optional<std::string> text = edge_key_lookup_string(key);
  if (!text) return py::Error::raised();
  std::string id(reinterpret_cast<const char*>(&pair), sizeof pair);
  id += *text;
  return id;
}

}  // namespace _vko
