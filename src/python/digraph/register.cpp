#include "python/binding/binding.hpp"
#include "python/lib/registry.hpp"

namespace _vko::digraph {

py::Status register_digraph_classes(PyObject* module) {
    return py::add_entries(module, {
        // py::cls<PyDiGraph>("DiGraph"),
    });
}

}  // namespace _vko::digraph
