// Starts an embedded interpreter with the test module registered, then runs the cases.
#include <string>

#include "test_module.hpp"

namespace vko_test {

::testing::AssertionResult run_py(const char* code) {
    // Each call runs in a new globals dict, so names defined by one script do not reach the next.
    // State held in imported modules does persist between calls.
    PyObject* builtins = PyImport_ImportModule("builtins");
    PyObject* globals = PyDict_New();
    PyObject* result = nullptr;
    // Any failure here leaves `result` null with a Python error pending, and is reported below
    // like a failure of the script.
    if (builtins && globals && PyDict_SetItemString(globals, "__builtins__", builtins) == 0) {
        result = PyObject_CallMethod(builtins, "exec", "sO", code, globals);
    }
    Py_XDECREF(globals);
    if (result) {
        Py_DECREF(result);
        Py_XDECREF(builtins);
        return ::testing::AssertionSuccess();
    }
    // Format the traceback with the traceback module.
    PyObject *type, *value, *tb;
    // Fetching clears the pending error, so the import and the calls below run with none set. It
    // also hands over three references, which are released at the end.
    PyErr_Fetch(&type, &value, &tb);
    PyErr_NormalizeException(&type, &value, &tb);
    std::string text = "Python raised:\n";
    PyObject* traceback = PyImport_ImportModule("traceback");
    // A null object cannot be passed for an "O" format, so a missing value or traceback goes in as
    // None.
    PyObject* lines = traceback ? PyObject_CallMethod(traceback, "format_exception", "OOO", type,
                                                      value ? value : Py_None, tb ? tb : Py_None)
                                : nullptr;
    PyObject* joined = lines ? PyUnicode_Join(PyUnicode_FromString(""), lines) : nullptr;
    if (joined) {
        text += PyUnicode_AsUTF8AndSize(joined, nullptr);
    } else {
        // A failure while formatting leaves an error of its own; it is cleared so that the next
        // script starts without one.
        PyErr_Clear();
        text += "<no traceback>";
    }
    Py_XDECREF(joined);
    Py_XDECREF(lines);
    Py_XDECREF(traceback);
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(tb);
    Py_XDECREF(builtins);
    return ::testing::AssertionFailure() << text;
}

}  // namespace vko_test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The table of built-in modules must be extended before the interpreter starts; the scripts
    // then import the module by this name.
    PyImport_AppendInittab("_vko_binding_test", &vko_test::init_test_module);
    Py_Initialize();
    return RUN_ALL_TESTS();
}
