// Test entry: one interpreter for the whole run.
#include "py_fixture.hpp"

#include "../core/classes/alloc_fault.hpp"
#include "python/digraph/py_digraph.hpp"
#include "python/graph/py_graph.hpp"
#include "python/multidigraph/py_multidigraph.hpp"
#include "python/multigraph/py_multigraph.hpp"

namespace vko_test {

// Both API calls return borrowed references, so the cached pointer is not released and stays
// usable while the interpreter keeps __main__. Because exec and eval share this one dict, names a
// test defines remain visible to later tests.
PyObject* globals() {
  static PyObject* g = [] {
    PyObject* main = PyImport_AddModule("__main__");
    return PyModule_GetDict(main);
  }();
  return g;
}

namespace {
std::string describe_and_clear() {
  std::string out = take_error();
  return out.empty() ? "<no error>" : out;
}
}  // namespace

// Compile and run errors become non-fatal test failures and the Python error is cleared, so the
// caller carries on with whatever names the code managed to define.
void exec(const std::string& code) {
  Obj compiled(Py_CompileString(code.c_str(), "<test>", Py_file_input));
  if (!compiled) {
    ADD_FAILURE() << "compile: " << describe_and_clear();
    return;
  }
  Obj r(PyEval_EvalCode(compiled.get(), globals(), globals()));
  if (!r) ADD_FAILURE() << "exec: " << describe_and_clear() << "\n" << code;
}

// The substitute modules are built only when the import fails. Both dotted names go into
// sys.modules, because a later import looks up the package and then the submodule there.
void ensure_exception_package() {
  exec(R"(
import sys, types
try:
    import plexanth.exception
except ImportError:
    _pkg = types.ModuleType('plexanth')
    _exc = types.ModuleType('plexanth.exception')
    class PlexanthException(Exception): pass
    class PlexanthError(PlexanthException): pass
    _exc.PlexanthException = PlexanthException
    _exc.PlexanthError = PlexanthError
    _pkg.exception = _exc
    sys.modules['plexanth'] = _pkg
    sys.modules['plexanth.exception'] = _exc
)");
}

// Returns an empty Obj after recording a failure, so callers that dereference the result need a
// null check first.
Obj eval(const std::string& expr) {
  Obj compiled(Py_CompileString(expr.c_str(), "<test>", Py_eval_input));
  if (!compiled) {
    ADD_FAILURE() << "compile: " << describe_and_clear() << " in " << expr;
    return Obj();
  }
  Obj r(PyEval_EvalCode(compiled.get(), globals(), globals()));
  if (!r) ADD_FAILURE() << "eval: " << describe_and_clear() << " in " << expr;
  return r;
}

// The UTF-8 buffer belongs to the string object, so it is copied. Passing the length keeps
// embedded zero bytes.
std::string text_of(PyObject* s) {
  Py_ssize_t n = 0;
  const char* p = PyUnicode_AsUTF8AndSize(s, &n);
  if (p == nullptr) {
    PyErr_Clear();
    return "<not text>";
  }
  return std::string(p, static_cast<std::size_t>(n));
}

std::string take_error() {
  if (!PyErr_Occurred()) return "";
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  // A fetched value may still be the raw constructor argument. Normalizing makes it an exception
  // instance, so str() gives the real message: KeyError('boom') becomes "KeyError: 'boom'", quotes
  // included.
  PyErr_NormalizeException(&type, &value, &tb);
  std::string out;
  Obj name(PyObject_GetAttrString(type, "__name__"));
  out = name ? text_of(name.get()) : "?";
  if (value != nullptr) {
    Obj msg(PyObject_Str(value));
    if (msg) out += ": " + text_of(msg.get());
  }
  // Drops an error raised while the name or message was being read.
  PyErr_Clear();
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(tb);
  return out;
}

void install_graph_classes() {
  static bool done = [] {
    const std::pair<const char*, PyTypeObject*> types[] = {
        {"Graph", _vko::graph_type()},
        {"DiGraph", py::Class<_vko::digraph::PyDiGraph>::type()},
        {"MultiGraph", py::Class<_vko::PyMultiGraph>::type()},
        {"MultiDiGraph", py::Class<_vko::digraph::PyMultiDiGraph>::type()},
    };
    for (const auto& [name, type] : types) {
      EXPECT_NE(type, nullptr) << name;
      PyDict_SetItemString(globals(), name, reinterpret_cast<PyObject*>(type));
    }
    return true;
  }();
  (void)done;
}

// Compilation comes before the fault is armed, so fail_at counts from the start of execution. On a
// compile error, completed is left unchanged.
std::string run_failing_at(const std::string& code, std::int64_t fail_at, bool& completed) {
  Obj compiled(Py_CompileString(code.c_str(), "<test>", Py_file_input));
  if (!compiled) return take_error();
  PyObject* result = nullptr;
  {
    // The fault must go out of scope before take_error runs, since formatting the error allocates
    // too.
    vko_classes::testing::AllocFault fault(fail_at);
    result = PyEval_EvalCode(compiled.get(), globals(), globals());
    completed = !fault.fired();
  }
  Obj r(result);
  return r ? std::string() : take_error();
}

// False also covers an expression that failed to evaluate, which eval has already reported.
bool truth(const std::string& expr) {
  Obj r = eval(expr);
  return r && PyObject_IsTrue(r.get()) == 1;
}

}  // namespace vko_test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  Py_InitializeEx(0);
  int rc = RUN_ALL_TESTS();
  // A failed shutdown turns a passing run into exit code 120, but does not replace the code of a
  // run that already failed.
  if (Py_FinalizeEx() < 0) rc = rc ? rc : 120;
  return rc;
}
