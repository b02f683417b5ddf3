#include "python/binding/binding.hpp"
#include "python/bridge/class_hooks.hpp"
#include "python/digraph/py_digraph.hpp"
#include "python/lib/graph_class_hooks.hpp"
#include "python/lib/registry.hpp"

namespace _vko::digraph {

py::Status register_digraph_classes(PyObject* module) {
    VKO_CHECK(py::add_entries(module, {
        py::cls<PyDiGraph>("DiGraph"),
    }));
    register_graph_class(GraphClassKind::DiGraph,
                         bridge::with_digraph_bridge_hooks(graph_class_hooks_for<PyDiGraph>()));
    return py::success;
}

}  // namespace _vko::digraph
