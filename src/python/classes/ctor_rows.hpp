// The first pass of the multigraph constructors' exact int / str keyed stage:
// a list or tuple of (int, int), (int, int, str key) and (int, int, str key,
// dict) rows read where they stand, their nodes numbered in order of first
// appearance and their pairs noted for grouping (see pair_groups.hpp).
// Included only by the two constructors.
#pragma once

#include <Python.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "python/binding/error.hpp"
#include "python/binding/ref.hpp"
#include "python/classes/pair_groups.hpp"
#include "runtime/attr_value.hpp"

namespace _vko {

// A row as read: 16 bytes, so that reading, staging and freeing a large
// batch touch little memory; the few rows with data keep it beside them.
struct CtorRow {
  std::uint32_t u = 0;  // node numbers as given
  std::uint32_t v = 0;
  py::Owned key;  // null for (u, v); taken while the row is read, its object then at hand
};
static_assert(sizeof(CtorRow) == 16, "a row is two numbers and a key hold");

// The data of one row that has some.
struct CtorRowData {
  std::size_t row = 0;  // the row's place in `CtorRows::rows`
  py::Owned data;       // a new dict updated from the row's data
  vko_runtime::AttrMap attrs;
};

struct CtorRows {
  std::vector<std::string> node_texts;  // canonical keys by node number
  std::vector<py::Owned> node_objects;  // the first object of each node
  std::vector<CtorRow> rows;
  std::vector<CtorRowData> row_data;  // the rows with data, in row order
  std::vector<PairGroupRow> pairs;  // parallel to rows when some row has a key, else empty
  bool any_key = false;
  // The texts of str keys without a UTF-8 form (their lookup texts behind a
  // byte no UTF-8 text holds), when the caller takes them.
  std::deque<std::string> other_texts;

  // The data of row `i`, or null when it has none, for rows asked in
  // increasing order; `cursor` starts at 0 and moves past each row served.
  CtorRowData* data_of(std::size_t i, std::size_t& cursor) noexcept {
    if (cursor == row_data.size() || row_data[cursor].row != i) return nullptr;
    return &row_data[cursor++];
  }
};

// Reads `list` (a list or tuple) into `out`; false (no error set) when some
// row is not of the stage's shape, a node does not fit 64 signed bits, or
// a str key has no UTF-8 text and `lookup_text_keys` is off (with it, such
// keys name one edge when their lookup texts are equal). A row's data is read when the row is: a list
// changed by code that reading data runs is read at its current length.
// Pairs are (u, v) with `directed`, smaller number first otherwise, ready for
// group_pair_rows.
// On false or an error, `out` is only partly filled and is to be discarded.
py::Result<bool> read_ctor_rows(PyObject* list, bool directed, bool lookup_text_keys, CtorRows& out);

}  // namespace _vko
