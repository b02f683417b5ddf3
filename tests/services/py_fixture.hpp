// Embedded-interpreter helpers for the service tests.
#pragma once

#include <Python.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "python/binding/error.hpp"

namespace py = _vko::py;

namespace vko_test {

// Owned reference that releases itself.
class Obj {
 public:
  Obj() = default;
  explicit Obj(PyObject* p) : p_(p) {}
  Obj(const Obj&) = delete;
  Obj& operator=(const Obj&) = delete;
  Obj(Obj&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  Obj& operator=(Obj&& o) noexcept {
    if (this != &o) {
      Py_XDECREF(p_);
      p_ = o.p_;
      o.p_ = nullptr;
    }
    return *this;
  }
  ~Obj() { Py_XDECREF(p_); }
  PyObject* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  PyObject* p_ = nullptr;
};

// The globals of the test's namespace (the __main__ module's dict).
PyObject* globals();

// Runs statements in the shared namespace; fails the test on error.
void exec(const std::string& code);

// Makes plexanth.exception importable: the exception classes come from the
// project's stand-in package, and a minimal one is installed when it is not
// on the path.
void ensure_exception_package();

// Evaluates an expression in the shared namespace; fails the test on error.
Obj eval(const std::string& expr);

// Text of a Python str object.
std::string text_of(PyObject* s);

// Type name and message of the pending exception, cleared; "" when none.
std::string take_error();

// Puts the four graph classes into the shared namespace as Graph, DiGraph,
// MultiGraph and MultiDiGraph (once).
void install_graph_classes();

// Runs `code` in the shared namespace with C++ allocation `fail_at` (from 0)
// failing: the exception it raised ("" when none, cleared), and in
// `completed` whether no allocation failed. Only the run itself is under the
// planned failure.
std::string run_failing_at(const std::string& code, std::int64_t fail_at, bool& completed);

// Whether the expression is true in the shared namespace.
bool truth(const std::string& expr);

// Raises `e` and returns take_error().
inline std::string error_after(py::Error e) {
  std::move(e).restore();
  return take_error();
}

}  // namespace vko_test
