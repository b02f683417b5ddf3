// The entry of the extension module: the module definition and the exec step that fills a
// new module object with its values, functions, classes, submodule and exception classes.
#include "python/binding/binding.hpp"
#include "python/bridge/class_hooks.hpp"
#include "python/bridge/register.hpp"
#include "python/generators/geometric_pairs.hpp"
#include "python/lib/ctor_input.hpp"
#include "python/lib/decision_records.hpp"
#include "python/lib/modes.hpp"
#include "python/lib/graph_class_hooks.hpp"
#include "python/digraph/py_digraph.hpp"
#include "python/generators/classic.hpp"
#include "python/graph/py_graph.hpp"
#include "python/multidigraph/py_multidigraph.hpp"
#include "python/multigraph/py_multigraph.hpp"
#include "python/lib/registry.hpp"
#include "python/algorithms/min_cost_flow/network_simplex.hpp"
#include "python/algorithms/triads/triads.hpp"
#include "python/views/view_common.hpp"

namespace _vko {

namespace {

// Publishes each imported exception class under its Python name. A class that cannot be obtained
// ends the loop with the Python error already raised, so the import fails instead of leaving a
// name out.
py::Status add_exception_classes(PyObject* module) {
    for (const ExceptionBinding& b : imported_exceptions()) {
        PyObject* cls = py::imported_class(*b.record);
        if (!cls) return py::Error::raised();
        VKO_CHECK(py::add_name(module, b.python_name, cls));
    }
    return py::success;
}

// Runs the whole setup in sequence and stops at the first step that fails, handing its error to
// exec_module. Names added before that point are not removed here. Moving a step changes the order
// of the module's dict.
py::Status exec_steps(PyObject* module) {
    VKO_CHECK(py::log::install());

    py::Owned version = py::Owned::steal(PyUnicode_FromString("0.2.1"));
    if (!version) return py::Error::raised();
    VKO_CHECK(py::add_name(module, "__version__", version.get()));

    // Module functions, in this order.
    VKO_CHECK(py::add_entries(module, {
        py::fn<&validate_ctor_edge_list>("validate_ctor_edge_list(data, is_multi)"),
        py::fn<&geometric_pairs_grid>("geometric_pairs_grid(positions, radius, p)",
                                      "Sorted pairs (i, j), i < j, of points within radius in the Minkowski "
                                      "p-distance, or None for input left to the caller's own search."),
        py::fn<&algorithms::triads::node_redundancy_overlaps>(
            "node_redundancy_overlaps(g)",
            "(overlap, degree) of every node of a Graph in node order, overlap counting the pairs of "
            "neighbours that share a neighbour other than the node; the redundancy coefficient is "
            "2 * overlap / (degree * (degree - 1)). None for the other graph classes."),
        py::fn<&network_simplex::network_simplex_int>(
            "network_simplex_int(node_demands, src, tgt, cap, wt, cap_inf)",
            "Solve a minimum-cost flow problem on integer arrays by the network simplex.\n\n"
            "Returns (status, cost, flows); status: 0 = optimal, 1 = infeasible, 2 = unbounded.\n"
            "A capacity at or above cap_inf stands for plus infinity."),
        py::fn<&set_compatibility_mode>("set_compatibility_mode(mode)"),
        py::fn<&get_compatibility_mode>("get_compatibility_mode()"),
        py::fn<&set_thread_compatibility_mode>("set_thread_compatibility_mode(mode)"),
        py::fn<&get_thread_compatibility_mode>("get_thread_compatibility_mode()"),
        py::fn<&decision_records>("decision_records(g)"),
        py::fn<&drain_decision_records>("drain_decision_records(g)"),
    }));
    // The undirected graph classes and the node iterator.
    VKO_CHECK(py::add_entries(module, {
        py::cls<PyGraph>("Graph"),
        py::cls<PyMultiGraph>("MultiGraph"),
        py::cls<views::NodeIterator>("NodeIterator"),
    }));
    // The hooks of each class are registered after the entries above have added Graph and
    // MultiGraph to the module. Each table is built for its class and then passed through the
    // matching bridge function, so the kind, the class and the bridge function must be changed
    // together.
    register_graph_class(GraphClassKind::Graph,
                         bridge::with_graph_bridge_hooks(graph_class_hooks_for<PyGraph>()));
    register_graph_class(GraphClassKind::MultiGraph,
                         bridge::with_multigraph_bridge_hooks(graph_class_hooks_for<PyMultiGraph>()));
    // The directed graph classes.
    VKO_CHECK(py::add_entries(module, {
        py::cls<digraph::PyDiGraph>("DiGraph"),
        py::cls<digraph::PyMultiDiGraph>("MultiDiGraph"),
    }));
    register_graph_class(GraphClassKind::DiGraph,
                         bridge::with_digraph_bridge_hooks(graph_class_hooks_for<digraph::PyDiGraph>()));
    register_graph_class(GraphClassKind::MultiDiGraph,
                         bridge::with_multidigraph_bridge_hooks(graph_class_hooks_for<digraph::PyMultiDiGraph>()));
    // Each folder's table, in this order (it is the order of the module's dict).
    VKO_CHECK(views::register_views(module));
    VKO_CHECK(algorithms::register_all(module));
    VKO_CHECK(bridge::register_bridge(module));
    // The generators are registered in two parts with the GraphML string writer between them, and
    // that writer is likewise apart from the other readwrite functions. Merging either pair would
    // reorder the module's dict.
    VKO_CHECK(generators::register_classic(module));
    VKO_CHECK(readwrite::register_graphml_string(module));
    VKO_CHECK(generators::register_all(module));
    VKO_CHECK(readwrite::register_all(module));
    VKO_CHECK(register_graph_functions(module));
    VKO_CHECK(digraph::register_digraph_functions(module));
    VKO_CHECK(register_multigraph_functions(module));
    VKO_CHECK(cgse::register_module(module));
    // The exception classes come last, so the status of this step is the result of the whole
    // setup.
    return add_exception_classes(module);
}

// Called by the interpreter through the exec slot, where 0 means success and -1 means failure with
// a Python error set. A C++ exception must not cross into the C caller, and because of noexcept
// one that escaped would terminate the process.
int exec_module(PyObject* module) noexcept {
    try {
        py::Status done = exec_steps(module);
        if (done) return 0;
        // Makes the carried error the current Python error, which the interpreter expects to find
        // alongside -1.
        std::move(done).error().restore();
    } catch (...) {
        // The call takes no argument and so depends on the exception being handled at this moment;
        // it has to stay inside the catch block.
        py::detail::translate_exception();
    }
    return -1;
}

// The interpreter reads the slots up to the zero entry, so a new slot goes before it.
PyModuleDef_Slot g_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&exec_module)},
    {0, nullptr},
};

// The size 0 declares no per-module state; multi-phase initialization rejects a negative size. The
// method table is null because exec_steps adds the functions. The interpreter keeps using this
// definition after the init call, hence its static storage.
PyModuleDef g_module = {
    PyModuleDef_HEAD_INIT,
    "_vko",
    "Module initialization \xe2\x80\x94 entry point when ``import quorbel_plexanth._vko`` runs.",
    0,
    nullptr,
    g_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

}  // namespace _vko

// The import system looks this function up by name, so the part after PyInit_ must match the last
// component of the module's import name, and C linkage keeps the symbol unmangled. It returns the
// prepared definition and not a finished module: the interpreter creates the module object from it
// and then runs exec_module.
extern "C" __attribute__((visibility("default"))) PyObject* PyInit__vko() {
    return PyModuleDef_Init(&_vko::g_module);
}
