// The fast edge-list parser in its three column layouts, a text below the
// chunked size: the whole-text entry against one chunk's parse.
#include "edgelist_tables.hpp"

FUZZ_ENTRY(edgelist_fast) {
  using namespace vko_readwrite::fast;
  const std::string_view text = vko_fuzz::text_of(data, size);
  for (EdgelistMode mode : vko_fuzz::kEdgelistModes) {
    vko_fuzz::check_same(parse_edgelist_chunk(text, mode), parse_edgelist(text, mode, 4), mode);
  }
  return 0;
}
