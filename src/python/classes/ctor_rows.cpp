#include "python/classes/ctor_rows.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "python/classes/batch_nodes.hpp"
#include "python/classes/row_prefetch.hpp"
#include "python/lib/conversions.hpp"
#include "python/lib/edge_key.hpp"
#include "python/lib/node_key.hpp"

namespace _vko {

py::Result<bool> read_ctor_rows(PyObject* list, bool directed, bool lookup_text_keys, CtorRows& out) {
  if (!PyList_Check(list) && !PyTuple_Check(list)) return false;
  const bool is_list = PyList_Check(list);
  auto length = [&] { return is_list ? PyList_Size(list) : PyTuple_Size(list); };
  const auto rows_hint = static_cast<std::size_t>(length());
  // Nodes are numbered in order of first appearance; an endpoint met again
  // is found by value. A new node's value is kept, and the texts are
  // written once every row is read, into a vector of their exact size.
  IntIndex numbers(2 * rows_hint);
  std::vector<std::int64_t> values;  // by node number
  // An exact int endpoint's number; kNoNode for a value past 64 signed bits.
  // (A plain word: an optional comes back through memory, and reading it
  // whole right after its two parts were written stalls every call.)
  constexpr std::uint32_t kNoNode = 0xffffffffu;  // never a number: IntIndex stays below it
  // A new node is written out of line: most endpoints are met again, and
  // their path stays short.
  auto add_node = [&](long long value, PyObject* o) __attribute__((noinline)) {
    values.push_back(value);
    out.node_objects.push_back(py::Owned::borrow(o));
  };
  auto node = [&](PyObject* o) __attribute__((always_inline)) -> std::uint32_t {
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(o, &overflow);
    if (overflow || (value == -1 && PyErr_Occurred())) {
      PyErr_Clear();
      return kNoNode;
    }
    const auto [number, added] = numbers.try_emplace(value, values.size());
    if (added) add_node(value, o);
    return static_cast<std::uint32_t>(number);
  };
  // The pair is written where it is kept (a 32-byte pair built on the stack
  // and copied in is read back whole right after its parts were written,
  // which stalls every row); the 16-byte row is built in registers.
  auto push_pair = [&](std::uint32_t iu, std::uint32_t iv) {
    PairGroupRow& pair = out.pairs.emplace_back();
    pair.a = directed ? iu : std::min(iu, iv);
    pair.b = directed ? iv : std::max(iu, iv);
  };
  // Pairs are only grouped when some row has a key, so they are written
  // from the first keyed row on: a batch without keys writes none. Both
  // arrays have room for the rows (for as many as the list held at first):
  // the places of later rows are asked for 8 lines ahead of their writing.
  auto add_row = [&](std::uint32_t iu, std::uint32_t iv) -> CtorRow& {
    prefetch_for_write(out.rows.data() + out.rows.size());
    if (out.any_key) {
      prefetch_for_write(out.pairs.data() + out.pairs.size());
      push_pair(iu, iv);
    }
    return out.rows.emplace_back(CtorRow{iu, iv, py::Owned()});
  };
  // At the first keyed row (the last row read): the pairs of the rows so
  // far, that row's included.
  auto first_key = [&]() __attribute__((noinline)) {
    out.pairs.reserve(std::max(rows_hint, out.rows.size()));
    for (const CtorRow& r : out.rows) push_pair(r.u, r.v);
    out.any_key = true;
  };
  out.rows.reserve(rows_hint);
  // Each key is held by its row from when the row is read (its object is at
  // hand then): a row's data may run code that drops the list's hold on it.
  auto item = [&](Py_ssize_t i) { return is_list ? PyList_GetItem(list, i) : PyTuple_GetItem(list, i); };
  // The leading run of (int, int) and (int, int, str key) rows runs no
  // Python code, so its rows are read ahead once each; the first other row
  // (or a key without UTF-8 text) ends it, and the general loop below takes
  // that row again.
  Py_ssize_t i = 0;
  {
    PairRowsAhead ahead(list, is_list, rows_hint, true);
    for (; static_cast<std::size_t>(i) < rows_hint; ++i) {
      const PairRowsAhead::Pair row = ahead.at(static_cast<std::size_t>(i));
      if (!row.u || !PyLong_CheckExact(row.u) || !PyLong_CheckExact(row.v)) break;
      const char* text = nullptr;
      Py_ssize_t size = 0;
      if (row.third) {
        if (!PyUnicode_CheckExact(row.third)) break;
        text = PyUnicode_AsUTF8AndSize(row.third, &size);
        if (!text) {
          PyErr_Clear();
          break;
        }
        if (size == 0) break;  // not a key of this stage
      }
      const std::uint32_t iu = node(row.u);
      if (iu == kNoNode) return false;
      const std::uint32_t iv = node(row.v);
      if (iv == kNoNode) return false;
      CtorRow& r = add_row(iu, iv);
      if (row.third) {
        r.key = py::Owned::borrow(row.third);
        if (!out.any_key) first_key();
        out.pairs.back().set_text(text, static_cast<std::size_t>(size));
      }
    }
  }
  for (; i < length(); ++i) {
    const auto n = static_cast<std::size_t>(length());
    prefetch_rows_ahead(list, is_list, n, static_cast<std::size_t>(i), 3);
    std::optional<IntStrKeyedRow> row = int_str_keyed_row(item(i));
    if (!row) return false;
    const std::uint32_t iu = node(row->u);
    if (iu == kNoNode) return false;
    const std::uint32_t iv = node(row->v);
    if (iv == kNoNode) return false;
    CtorRow& r = add_row(iu, iv);
    if (row->key) {
      r.key = py::Owned::borrow(row->key);
      if (!out.any_key) first_key();
      PairGroupRow& pair = out.pairs.back();
      Py_ssize_t size = 0;
      if (const char* text = PyUnicode_AsUTF8AndSize(row->key, &size)) {
        pair.set_text(text, static_cast<std::size_t>(size));
      } else {
        PyErr_Clear();
        if (!lookup_text_keys) return false;
        std::optional<std::string> lookup = edge_key_lookup_string(row->key);
        if (!lookup) return py::Error::raised();
        std::string& kept = out.other_texts.emplace_back("\xff");
        kept += *lookup;
        pair.set_text(kept.data(), kept.size());
      }
    }
    if (row->data) {
      const py::Owned data = py::Owned::borrow(row->data);
      CtorRowData& d = out.row_data.emplace_back();
      d.row = out.rows.size() - 1;
      VKO_TRY(d.data, py::take(PyDict_New()));
      VKO_CHECK(py::check(PyDict_Update(d.data.get(), data.get())));
      VKO_TRY(d.attrs, py_dict_to_attr_map(data.get()));
    }
  }
  out.node_texts = decimal_keys(values);
  return true;
}

}  // namespace _vko
