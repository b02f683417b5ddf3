// The registration table of the flow family, in module order.
#include "python/algorithms/flow/register.hpp"

#include "python/algorithms/flow/flow.hpp"

namespace _vko::algorithms::flow {

// Passes the whole table to py::add_entries in one call and returns its status to the caller. The
// bodies read their arguments by position, so the names in each signature must keep the order of
// the indices in flow.cpp: g 0, source 1, sink 2, capacity 3, and for gomory_hu_tree_accel g 0,
// weight 1.
py::Status register_flow(PyObject* module) {
  return py::add_entries(module, {
      py::fn<&maximum_flow>("maximum_flow(g, source, sink, capacity=\"capacity\")",
                            "Return the maximum flow value and flow dictionary between source and sink."),
      py::fn<&maximum_flow_value>("maximum_flow_value(g, source, sink, capacity=\"capacity\")",
                                  "Return the maximum flow value between source and sink."),
      py::fn<&minimum_cut>("minimum_cut(g, source, sink, capacity=\"capacity\")",
                           "Return the minimum cut value and node partition between source and sink."),
      py::fn<&minimum_cut_value>("minimum_cut_value(g, source, sink, capacity=\"capacity\")",
                                 "Return the minimum cut value between source and sink."),
      py::fn<&gomory_hu_tree_accel>("gomory_hu_tree_accel(g, weight=\"weight\")", "Build Gomory-Hu tree."),
  });
}

}  // namespace _vko::algorithms::flow
