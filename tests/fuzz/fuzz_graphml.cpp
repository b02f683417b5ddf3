// GraphML: the direction pre-scan and the three readers, then the writer's
// document read back.
#include "xml_reader.hpp"

FUZZ_ENTRY(graphml) {
  using E = vko_readwrite::EdgeListEngine;
  static const vko_fuzz::XmlFormat format{&E::graphml_directed_flag, &E::read_graphml, &E::read_graphml_rows,
                                          &E::read_digraph_graphml, &E::write_graphml_with_graph_attrs,
                                          &E::write_digraph_graphml_with_graph_attrs};
  vko_fuzz::xml_target(format, vko_fuzz::text_of(data, size));
  return 0;
}
