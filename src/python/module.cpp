// Placeholder entry point; replaced by the module frame.
#include <Python.h>

static PyModuleDef_Slot vko_slots[] = {{0, nullptr}};
static PyModuleDef vko_def = {PyModuleDef_HEAD_INIT, "_vko", nullptr, 0, nullptr, vko_slots,
                              nullptr, nullptr, nullptr};

extern "C" __attribute__((visibility("default"))) PyObject* PyInit__vko() {
    return PyModuleDef_Init(&vko_def);
}
