#include "python/multidigraph/multidigraph_sections.hpp"
#include "python/multidigraph/py_multidigraph.hpp"

namespace _vko::digraph {

void describe_absorb_methods(MultiDiGraphBuilder&) {}

}  // namespace _vko::digraph
