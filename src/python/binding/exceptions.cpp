/*
 * Maps the library's own errors to the lazy errors of the Python layer. error_class() finds the
 * row for a kind, and error_to_py() turns it into an imported exception, a built-in one or the
 * out-of-memory error. Nothing is imported during this conversion: the result points at a shared
 * record whose cell stays null until the class is first loaded. imported_exceptions() lists the
 * same records by class name, so a class loaded through either path is cached for both.
 */
#include "python/binding/exceptions.hpp"

#include <variant>

namespace _vko {

namespace {

constexpr const char* kException = "plexanth.exception";

// The classes imported from the reference library, each read once per process.
py::ImportedException g_base{kException, "PlexanthException"};
py::ImportedException g_general{kException, "PlexanthError"};
py::ImportedException g_pointless_concept{kException, "PlexanthPointlessConcept"};
py::ImportedException g_algorithm_error{kException, "PlexanthAlgorithmError"};
py::ImportedException g_unfeasible{kException, "PlexanthUnfeasible"};
py::ImportedException g_no_path{kException, "PlexanthNoPath"};
py::ImportedException g_no_cycle{kException, "PlexanthNoCycle"};
py::ImportedException g_unbounded{kException, "PlexanthUnbounded"};
py::ImportedException g_not_implemented{kException, "PlexanthNotImplemented"};
// This class and the next live in modules of their own, so their first load imports those modules
// instead of the common one.
py::ImportedException g_not_a_partition{"plexanth.algorithms.community.quality", "NotAPartition"};
py::ImportedException g_not_a_tree{"plexanth.algorithms.tree.coding", "NotATree"};
py::ImportedException g_node_not_found{kException, "NodeNotFound"};
py::ImportedException g_has_a_cycle{kException, "HasACycle"};
py::ImportedException g_not_converged{kException, "PowerIterationFailedConvergence"};

// The class of a kind: an imported record, or a built-in class read at raise time
// (the interpreter's globals are not constants of this library).
struct ErrorClass {
    // One of the two members is set in each row, except in the memory row, where both are null.
    py::ImportedException* imported;
    PyObject* (*builtin)();
};

const ErrorClass& error_class(ErrorKind kind) {
    static const ErrorClass table[] = {
        /* base              */ {&g_base, nullptr},
        /* general           */ {&g_general, nullptr},
        /* pointless_concept */ {&g_pointless_concept, nullptr},
        /* algorithm_error   */ {&g_algorithm_error, nullptr},
        /* unfeasible        */ {&g_unfeasible, nullptr},
        /* no_path           */ {&g_no_path, nullptr},
        /* no_cycle          */ {&g_no_cycle, nullptr},
        /* unbounded         */ {&g_unbounded, nullptr},
        /* not_implemented   */ {&g_not_implemented, nullptr},
        /* not_a_partition   */ {&g_not_a_partition, nullptr},
        /* not_a_tree        */ {&g_not_a_tree, nullptr},
        /* node_not_found    */ {&g_node_not_found, nullptr},
        /* has_a_cycle       */ {&g_has_a_cycle, nullptr},
        /* not_converged     */ {&g_not_converged, nullptr},
        /* value             */ {nullptr, [] { return PyExc_ValueError; }},
        /* type              */ {nullptr, [] { return PyExc_TypeError; }},
        /* key               */ {nullptr, [] { return PyExc_KeyError; }},
        /* index             */ {nullptr, [] { return PyExc_IndexError; }},
        /* overflow          */ {nullptr, [] { return PyExc_OverflowError; }},
        /* runtime           */ {nullptr, [] { return PyExc_RuntimeError; }},
        /* attribute         */ {nullptr, [] { return PyExc_AttributeError; }},
        /* zero_division     */ {nullptr, [] { return PyExc_ZeroDivisionError; }},
        /* os                */ {nullptr, [] { return PyExc_OSError; }},
        /* memory            */ {nullptr, nullptr},
    };
    // Catches a missing or extra row, but not two swapped ones, which would raise the wrong class.
    // With 24 rows, memory must have the value 23; a kind inserted before it without a row breaks
    // the build.
    static_assert(std::size(table) == static_cast<std::size_t>(ErrorKind::memory) + 1,
                  "one row per error kind, in the order of the enum");
    return table[static_cast<std::size_t>(kind)];
}

}  // namespace

py::Error error_to_py(const vko_runtime::Error& error) {
    const ErrorClass& cls = error_class(error.kind());
    // Only the memory row has neither member; the error's text is not carried over.
    if (!cls.imported && !cls.builtin) return py::Error::no_memory();
    const auto& details = error.details();
    if (cls.imported) {
        // For an imported class an integer detail becomes the argument of the exception in place
        // of the text. Built-in classes ignore the details and get the text.
        if (const auto* count = std::get_if<std::int64_t>(&details))
            return py::Error::imported(*cls.imported, static_cast<long long>(*count));
        // Kept apart from the signed case: 9223372036854775808 (2^63) fits here but not in a long
        // long.
        if (const auto* count = std::get_if<std::uint64_t>(&details))
            return py::Error::imported_unsigned(*cls.imported, static_cast<unsigned long long>(*count));
        return py::Error::imported(*cls.imported, error.text());
    }
    // The built-in class is read at this call, whereas an imported one is not looked up until the
    // error is restored.
    return py::Error::builtin(cls.builtin(), error.text());
}

py::Error error_to_py(ErrorKind kind, std::string_view text) {
    return error_to_py(vko_runtime::Error(kind, std::string(text)));
}

std::span<const ExceptionBinding> imported_exceptions() noexcept {
    // Static, so the returned span stays valid after the call. The static_assert in error_class()
    // does not cover this table, so a new imported class must be added here as well.
    static const ExceptionBinding table[] = {
        {"PlexanthException", &g_base},
        {"PlexanthError", &g_general},
        {"PlexanthPointlessConcept", &g_pointless_concept},
        {"PlexanthAlgorithmError", &g_algorithm_error},
        {"PlexanthUnfeasible", &g_unfeasible},
        {"PlexanthNoPath", &g_no_path},
        {"PlexanthNoCycle", &g_no_cycle},
        {"PlexanthUnbounded", &g_unbounded},
        {"PlexanthNotImplemented", &g_not_implemented},
        {"NotAPartition", &g_not_a_partition},
        {"NotATree", &g_not_a_tree},
        {"NodeNotFound", &g_node_not_found},
        {"HasACycle", &g_has_a_cycle},
        {"PowerIterationFailedConvergence", &g_not_converged},
    };
    return table;
}

}  // namespace _vko
