#include "python/binding/binding.hpp"
#include "python/lib/registry.hpp"

namespace _vko::generators {

py::Status register_all(PyObject* module) {
    return py::add_entries(module, {
        // py::fn<&empty_graph>("empty_graph(n=0, create_using=None)", "..."),
    });
}

}  // namespace _vko::generators
