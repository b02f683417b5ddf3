#include <string>

#include "python/binding/binding.hpp"
#include "python/lib/registry.hpp"

namespace _vko::cgse {

py::Status register_module(PyObject* parent) {
    // A bare name, not entered in sys.modules: reachable only as the parent's attribute.
    py::Owned sub = py::Owned::steal(PyModule_New("cgse"));
    if (!sub) return py::Error::raised();
    VKO_CHECK(py::add_entries(sub.get(), {
        // py::cls<PyTieBreakPolicy>("TieBreakPolicy"),
    }));
    // Added under the last dotted component of its name.
    const char* full = PyModule_GetName(sub.get());
    if (!full) return py::Error::raised();
    std::string name(full);
    return py::add_name(parent, name.substr(name.rfind('.') + 1).c_str(), sub.get());
}

}  // namespace _vko::cgse
