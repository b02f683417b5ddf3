// The fast readers and dict exports the Python layer calls before its
// general paths (each answers None when it cannot serve a call exactly).
#pragma once

#include "python/binding/binding.hpp"

namespace _vko::readwrite {

py::Status register_fast_paths(PyObject* module);
py::Status register_dict_exports(PyObject* module);

}  // namespace _vko::readwrite
