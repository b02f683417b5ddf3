// GEXF: the direction pre-scan and the three readers, then the writer's
// document read back.
#include "xml_reader.hpp"

FUZZ_ENTRY(gexf) {
  using E = vko_readwrite::EdgeListEngine;
  static const vko_fuzz::XmlFormat format{&E::gexf_directed_flag, &E::read_gexf, &E::read_gexf_rows,
                                          &E::read_digraph_gexf, &E::write_gexf_with_graph_attrs,
                                          &E::write_digraph_gexf_with_graph_attrs};
  vko_fuzz::xml_target(format, vko_fuzz::text_of(data, size));
  return 0;
}
