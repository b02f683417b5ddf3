// The registration table of the cuts family, in module order.
#include "python/algorithms/cuts/register.hpp"

#include "python/algorithms/cuts/cuts.hpp"

namespace _vko::algorithms::cuts {

// Passes the family's table to add_entries and returns its status as it is. The bodies read their
// arguments by position, so the parameter order in the signature texts has to agree with the
// indices used in cut_call.
py::Status register_cuts(PyObject* module) {
  // In cut_call the graph is argument 0, the first bunch 1, the second bunch 2 and the weight 3.
  // The parameters written with =None are the ones read there through a.opt, so they may be left
  // out.
  return py::add_entries(module, {
      py::fn<&cut_size>("cut_size(g, nbunch1, nbunch2=None, weight=None)",
                        "Return the size (or total weight) of the cut between two node sets."),
      py::fn<&normalized_cut_size>("normalized_cut_size(g, nbunch1, nbunch2=None, weight=None)",
                                   "Return the cut size divided by the volumes of both sets, summed."),
      py::fn<&volume>("volume(g, nodes)", "Return the sum of the degrees of the given nodes."),
      py::fn<&conductance>("conductance(g, nodes)", "Return the conductance of a node set."),
      py::fn<&edge_expansion>("edge_expansion(g, nodes)", "Return the edge expansion of a node set."),
      py::fn<&node_expansion>("node_expansion(g, nodes)", "Return the node expansion of a node set."),
      py::fn<&mixing_expansion>("mixing_expansion(g, nodes)", "Return the mixing expansion of a node set."),
      py::fn<&boundary_expansion>("boundary_expansion(g, nodes)",
                                  "Return the boundary expansion of a node set."),
      py::fn<&edge_boundary>("edge_boundary(g, nbunch1, nbunch2=None)",
                             "Return the edges joining a node set to the rest (or to a second set)."),
      py::fn<&node_boundary>("node_boundary(g, nbunch1, nbunch2=None)",
                             "Return the nodes outside a node set adjacent to it (and in a second set)."),
  });
}

}  // namespace _vko::algorithms::cuts
