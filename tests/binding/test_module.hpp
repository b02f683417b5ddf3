#pragma once

#include <Python.h>

#include <gtest/gtest.h>

#include "python/binding/error.hpp"

namespace vko_test {

// The init function of the test-only module `_vko_binding_test`.
PyObject* init_test_module();

// Registers one body under two signature lines (refused).
_vko::py::Status register_same_body_twice(PyObject* module);

// Runs Python source in a fresh namespace; fails with the traceback when it raises.
::testing::AssertionResult run_py(const char* code);

}  // namespace vko_test
