// GEXF: not available yet. Every operation fails closed, so that the Python
// functions raise OSError with a plain text instead of returning nothing.
#include "readwrite/engine.hpp"

namespace vko_readwrite {

namespace {

ReadWriteError not_available(std::string_view operation) {
  return ReadWriteError::fail_closed(operation, "gexf is not supported by this build");
}

}  // namespace

RwResult<DirectionFlag> EdgeListEngine::gexf_directed_flag(std::string_view) { return not_available("read_gexf"); }
RwResult<ReadWriteReport> EdgeListEngine::read_gexf(std::string_view) { return not_available("read_gexf"); }
RwResult<DiReadWriteReport> EdgeListEngine::read_digraph_gexf(std::string_view) {
  return not_available("read_gexf");
}
RwResult<std::string> EdgeListEngine::write_gexf_with_graph_attrs(const vko_classes::Graph&, const AttrMap&) {
  return not_available("write_gexf");
}
RwResult<std::string> EdgeListEngine::write_digraph_gexf_with_graph_attrs(const vko_classes::digraph::DiGraph&,
                                                                         const AttrMap&) {
  return not_available("write_gexf");
}

}  // namespace vko_readwrite
