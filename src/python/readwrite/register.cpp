#include "python/binding/binding.hpp"
#include "python/lib/registry.hpp"

namespace _vko::readwrite {

py::Status register_all(PyObject* module) {
    return py::add_entries(module, {
        // py::fn<&read_edgelist>("read_edgelist(...)", "..."),
    });
}

}  // namespace _vko::readwrite
