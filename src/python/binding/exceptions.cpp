#include "python/binding/exceptions.hpp"

namespace _vko {

namespace {
constexpr const char* kException = "plexanth.exception";
}  // namespace

py::ImportedException PlexanthException::record{kException, "PlexanthException"};
py::ImportedException PlexanthError::record{kException, "PlexanthError"};
py::ImportedException PlexanthPointlessConcept::record{kException, "PlexanthPointlessConcept"};
py::ImportedException PlexanthAlgorithmError::record{kException, "PlexanthAlgorithmError"};
py::ImportedException PlexanthUnfeasible::record{kException, "PlexanthUnfeasible"};
py::ImportedException PlexanthNoPath::record{kException, "PlexanthNoPath"};
py::ImportedException PlexanthNoCycle::record{kException, "PlexanthNoCycle"};
py::ImportedException PlexanthUnbounded::record{kException, "PlexanthUnbounded"};
py::ImportedException PlexanthNotImplemented::record{kException, "PlexanthNotImplemented"};
py::ImportedException NotAPartition::record{"plexanth.algorithms.community.quality", "NotAPartition"};
py::ImportedException NotATree::record{"plexanth.algorithms.tree.coding", "NotATree"};
py::ImportedException NodeNotFound::record{kException, "NodeNotFound"};
py::ImportedException HasACycle::record{kException, "HasACycle"};
py::ImportedException PowerIterationFailedConvergence::record{kException,
                                                              "PowerIterationFailedConvergence"};

std::span<const ExceptionBinding> imported_exceptions() noexcept {
    static const ExceptionBinding table[] = {
        {"PlexanthException", &PlexanthException::record},
        {"PlexanthError", &PlexanthError::record},
        {"PlexanthPointlessConcept", &PlexanthPointlessConcept::record},
        {"PlexanthAlgorithmError", &PlexanthAlgorithmError::record},
        {"PlexanthUnfeasible", &PlexanthUnfeasible::record},
        {"PlexanthNoPath", &PlexanthNoPath::record},
        {"PlexanthNoCycle", &PlexanthNoCycle::record},
        {"PlexanthUnbounded", &PlexanthUnbounded::record},
        {"PlexanthNotImplemented", &PlexanthNotImplemented::record},
        {"NotAPartition", &NotAPartition::record},
        {"NotATree", &NotATree::record},
        {"NodeNotFound", &NodeNotFound::record},
        {"HasACycle", &HasACycle::record},
        {"PowerIterationFailedConvergence", &PowerIterationFailedConvergence::record},
    };
    return table;
}

}  // namespace _vko
