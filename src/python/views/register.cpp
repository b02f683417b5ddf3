#include "python/binding/binding.hpp"
#include "python/lib/registry.hpp"

namespace _vko::views {

py::Status register_views(PyObject* module) {
    return py::add_entries(module, {
        // py::cls<PyNodeView>("NodeView"),
    });
}

}  // namespace _vko::views
