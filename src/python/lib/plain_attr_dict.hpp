// Attribute dicts of plain entries read in one walk: exact str names, values
// of exact type bool, float, str or int (within 64 signed bits). Such a walk
// runs no Python code, so the dict cannot change under it, and the store map
// it gives is the one py_dict_to_attr_map gives. Interpreter lock held.
#pragma once

#include <Python.h>

#include <optional>

#include "runtime/attr_value.hpp"

namespace _vko {

struct PlainAttrDict {
  vko_runtime::AttrMap map;
  // The names stand in byte order, as the store keeps them: a dict made from
  // the stored map equals this one in its order too.
  bool in_store_order = false;
};

// The dict's store map; nothing (no error set) when some entry is not plain,
// and the general conversion then decides.
std::optional<PlainAttrDict> plain_attr_dict(PyObject* dict);

// Whether the dict is plain and its store map would be identical to `stored`
// (vko_runtime::attr_maps_identical), told in place: no map is built and no
// Python code runs. False when it differs, and also when some entry is not
// plain (the general conversion then decides).
bool plain_dict_equals_map(PyObject* dict, const vko_runtime::AttrMap& stored);
// plain_dict_equals_map against `stored`, where null stands for no entries.
bool live_dict_shows(PyObject* dict, const vko_runtime::AttrMap* stored);

}  // namespace _vko
