// The named and classic graph functions: each converts its arguments, runs
// its builder (generators/classic.hpp) with the lock released and wraps the
// store as a new strict Graph with an empty decision log; a builder's
// refusal is PlexanthError with its text, a size past what can be built
// MemoryError. Registered by the module before the other generators.
#pragma once

#include <Python.h>

#include "python/binding/binding.hpp"

namespace _vko::generators {

py::Status register_classic(PyObject* module);

}  // namespace _vko::generators
