// The fast edge-list parser above its chunked size. The first byte picks
// the column layout and the number of chunks (2 to 4); the rest is cut into
// that many pieces at line ends, and each piece is followed by a comment
// line long enough that the text cuts into about one chunk per piece. The chunks
// parsed on the pool and merged must give the single pass's table.
#include <tbb/global_control.h>

#include "edgelist_tables.hpp"

FUZZ_ENTRY(edgelist_chunked) {
  using namespace vko_readwrite::fast;
  if (size == 0) return 0;
  static tbb::global_control threads(tbb::global_control::max_allowed_parallelism, 2);
  const EdgelistMode mode = vko_fuzz::kEdgelistModes[data[0] % 3];
  const std::size_t count = 2 + (data[0] / 3) % 3;
  const std::string_view rest = vko_fuzz::text_of(data + 1, size - 1);
  constexpr std::size_t kSegment = 65536;
  std::string text;
  text.reserve(count * (kSegment + 4) + rest.size());
  std::size_t start = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t end = rest.size() * (i + 1) / count;
    if (i + 1 < count) {
      end = std::max(end, start);
      const std::size_t lf = rest.find('\n', end);
      end = lf == std::string_view::npos ? rest.size() : lf + 1;
    } else {
      end = rest.size();
    }
    const std::size_t before = text.size();
    text.append(rest.substr(start, end - start));
    start = end;
    text += "\n#";
    const std::size_t used = text.size() - before;
    if (used + 1 < kSegment + 64) text.append(kSegment + 64 - used - 1, '=');
    text += '\n';
  }
  vko_fuzz::check_same(parse_edgelist_chunk(text, mode), parse_edgelist(text, mode, count), mode);
  return 0;
}
