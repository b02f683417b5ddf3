// The plain-text fast readers: a whitespace-separated edge list (three fixed
// column layouts) and an adjacency list, parsed into token and edge tables
// that the Python layer turns into a new Graph. Nothing here raises for bad
// data: a text the readers do not serve exactly is declined (nullopt) and the
// caller runs its general reader.
//
// Both readers share the text toolkit's rules (text.hpp): lines end at LF,
// a "#" cuts the rest of its line wherever it stands, tokens are runs of
// non-White_Space characters taken verbatim (a "\r" is white space, so CRLF
// reads like LF; a byte order mark stays in the first token).
//
// Tokens stay views into the caller's text; node ids are 32-bit and follow
// first appearance (per line: left to right). A text with 2^32 - 1 or more
// distinct tokens (in the whole text or in one chunk) is declined rather than
// numbered with wrapped ids.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "readwrite/utf8.hpp"

namespace vko_readwrite::fast {

// The column layouts of the edge list (the mode texts, byte for byte).
//   data_true     third column absent or exactly "{}"; a fourth declines
//   data_false    third and later columns ignored
//   weight_float  third column absent or a decimal float (the weight); a
//                 fourth declines, a third outside the float grammar declines
enum class EdgelistMode : std::uint8_t { data_true, data_false, weight_float };
std::optional<EdgelistMode> edgelist_mode(std::string_view text) noexcept;

struct EdgelistRecord {
  std::uint32_t u;
  std::uint32_t v;
  bool weighted;
  double weight;  // when weighted
};

// One parsed piece of text: its distinct tokens by id, its edges in line order.
struct EdgelistTable {
  std::vector<std::string_view> tokens;
  std::vector<EdgelistRecord> edges;
};

// A whole text: the distinct tokens by id, and the edges in line order held
// as the runs of the chunks that parsed them (ids renumbered in place).
struct EdgelistParse {
  std::vector<std::string_view> tokens;
  std::vector<std::vector<EdgelistRecord>> runs;

  std::size_t edge_count() const noexcept {
    std::size_t n = 0;
    for (const auto& r : runs) n += r.size();
    return n;
  }
};

// Parses a whole number of lines; nullopt when a line declines. (One chunk of
// the parallel reader; the whole text for small inputs.)
std::optional<EdgelistTable> parse_edgelist_chunk(std::string_view text, EdgelistMode mode);

// The chunks [begin, end) a text of this size is cut into for `threads`
// workers: one below 2 x 64 KiB, else at most min(threads, size / 64 KiB, 16),
// every chunk but the last ending just after an LF, so no line is split.
std::vector<std::pair<std::size_t, std::size_t>> edgelist_chunks(std::string_view text, std::size_t threads);

// The whole text: chunks parsed in parallel on the shared pool (`threads`
// chunks at most; 0 means the pool's concurrency), then merged in chunk order
// so the ids and edges are those of a single pass.
std::optional<EdgelistParse> parse_edgelist(std::string_view text, EdgelistMode mode, std::size_t threads = 0);

// The adjacency list: each line is a node and then its neighbours (one edge
// per neighbour). A line that is empty once its comment is cut declines the
// whole text, except a line that starts with "#", which is skipped. The empty
// piece after a final LF is not a line (an empty text is one empty line).
struct AdjlistTable {
  std::vector<std::string_view> tokens;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
};
std::optional<AdjlistTable> parse_adjlist(std::string_view text);

// The whole file as bytes, or nullopt when it cannot be opened or read (a
// directory, a missing file) or is not valid UTF-8.
std::optional<std::string> read_utf8_file(const char* path);
using vko_readwrite::valid_utf8;

}  // namespace vko_readwrite::fast
