#include "readwrite/fast_text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "classes/store_common.hpp"
#include "readwrite/text.hpp"
#include "readwrite/token_table.hpp"
#include "readwrite/utf8.hpp"
#include "runtime/number_text.hpp"

namespace vko_readwrite::fast {

namespace {

// Ids run below this; a text that would need it declines.
constexpr std::uint32_t kNoId = kNoTokenId;
constexpr std::size_t kChunkBlock = 65536;
constexpr std::size_t kMaxChunks = 16;

// Calls fn(line) for each piece between LFs, the piece after the last LF
// included (empty or not); stops early when fn answers false.
template <class F>
bool each_lf_piece(std::string_view text, F&& fn) {
  std::size_t pos = 0;
  for (;;) {
    const void* nl = std::memchr(text.data() + pos, '\n', text.size() - pos);
    const std::size_t stop = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) : text.size();
    if (!fn(text.substr(pos, stop - pos))) return false;
    if (!nl) return true;
    pos = stop + 1;
  }
}

// The lines of one chunk into `out`, interned a batch of lines at a time:
// each line's tokens are hashed and their slots asked for as the line is
// read, and the batch is interned in line order once it is full, so the table
// reads of a batch overlap instead of waiting one after another.
class EdgelistChunkParser {
 public:
  EdgelistChunkParser(EdgelistMode mode, std::size_t size_hint)
      : mode_(mode), table_(std::min<std::size_t>(size_hint / 64, std::size_t{1} << 16)) {}

  // One line; false declines the text.
  bool line(std::string_view line) {
    text::Tokens tokens(text::cut_comment(line));
    Pending& p = batch_[pending_];
    std::string_view third, fourth;
    if (!tokens.next(p.a) || !tokens.next(p.b)) return true;  // fewer than two tokens: skipped
    p.weighted = false;
    if (mode_ != EdgelistMode::data_false && tokens.next(third)) {
      if (tokens.next(fourth)) return false;
      if (mode_ == EdgelistMode::data_true) {
        if (third != "{}") return false;
      } else {
        const std::optional<double> w = vko_runtime::parse_decimal(third);
        if (!w) return false;
        p.weighted = true;
        p.weight = *w;
      }
    }
    p.ha = table_.hash(p.a);
    p.hb = table_.hash(p.b);
    table_.prefetch(p.ha);
    table_.prefetch(p.hb);
    return ++pending_ < kBatch || flush();
  }

  // Interns the pending lines; false when the ids run out.
  bool flush() {
    for (std::size_t k = 0; k < pending_; ++k) {
      const Pending& p = batch_[k];
      const std::uint32_t u = table_.intern(p.a, p.ha, out_.tokens);
      if (u == kNoId) return false;
      const std::uint32_t v = table_.intern(p.b, p.hb, out_.tokens);
      if (v == kNoId) return false;
      out_.edges.push_back({u, v, p.weighted, p.weight});
    }
    pending_ = 0;
    return true;
  }

  EdgelistTable take() { return std::move(out_); }

 private:
  static constexpr std::size_t kBatch = 16;
  struct Pending {
    std::string_view a, b;
    std::uint64_t ha = 0, hb = 0;
    bool weighted = false;
    double weight = 0.0;
  };
  EdgelistMode mode_;
  TokenTable table_;
  EdgelistTable out_;
  std::array<Pending, kBatch> batch_{};
  std::size_t pending_ = 0;
};

// Joins chunk tables in order, numbering the tokens by first appearance over
// the whole text and renumbering every chunk's edges in place, in four steps:
//   1. (parallel, per chunk) hash the chunk's tokens with one shared seed and
//      sort their local ids by the hash's top bits (the token's partition);
//   2. (parallel, per partition) walk the partition's tokens in chunk order
//      and note, for each, where the text first shows it (chunk, local id);
//   3. (in order) number the first sightings: each chunk in order, local ids
//      in order, exactly as a single pass numbers them; a later sighting takes
//      its first sighting's id;
//   4. (parallel, per chunk) renumber the edges.
// Nullopt when the ids run out.
std::optional<EdgelistParse> merge_chunks(std::vector<std::optional<EdgelistTable>>& parts) {
  constexpr unsigned kPartitionBits = 6;
  constexpr std::size_t kPartitions = std::size_t{1} << kPartitionBits;
  const std::size_t chunks = parts.size();
  const std::uint64_t seed = vko_classes::draw_map_seed();
  auto partition_of = [](std::uint64_t h) { return static_cast<std::size_t>(h >> (64 - kPartitionBits)); };
  auto first_seen = [](std::size_t c, std::size_t l) { return (static_cast<std::uint64_t>(c) << 32) | l; };

  struct ChunkIndex {
    std::vector<std::uint64_t> hashes;
    std::vector<std::uint32_t> by_partition;           // local ids, grouped by partition
    std::array<std::uint32_t, kPartitions + 1> start{};  // of each group in by_partition
    std::vector<std::uint64_t> first;                  // first sighting of each local id
  };
  std::vector<ChunkIndex> index(chunks);
  const TokenTable hasher(0, seed);
  tbb::parallel_for(std::size_t{0}, chunks, [&](std::size_t c) {
    const std::vector<std::string_view>& tokens = parts[c]->tokens;
    ChunkIndex& ix = index[c];
    ix.hashes.resize(tokens.size());
    std::array<std::uint32_t, kPartitions + 1> count{};
    for (std::size_t l = 0; l < tokens.size(); ++l) {
      ix.hashes[l] = hasher.hash(tokens[l]);
      ++count[partition_of(ix.hashes[l]) + 1];
    }
    for (std::size_t q = 0; q < kPartitions; ++q) count[q + 1] += count[q];
    ix.start = count;
    ix.by_partition.resize(tokens.size());
    for (std::size_t l = 0; l < tokens.size(); ++l)
      ix.by_partition[count[partition_of(ix.hashes[l])]++] = static_cast<std::uint32_t>(l);
    ix.first.resize(tokens.size());
  });

  tbb::parallel_for(std::size_t{0}, kPartitions, [&](std::size_t q) {
    std::size_t expected = 0;
    for (const ChunkIndex& ix : index) expected += ix.start[q + 1] - ix.start[q];
    TokenTable table(expected / 2, seed);
    std::vector<std::string_view> seen;  // this partition's distinct tokens
    std::vector<std::uint64_t> seen_first;
    for (std::size_t c = 0; c < chunks; ++c) {
      ChunkIndex& ix = index[c];
      const std::vector<std::string_view>& tokens = parts[c]->tokens;
      for (std::size_t k = ix.start[q]; k < ix.start[q + 1]; ++k) {
        const std::uint32_t l = ix.by_partition[k];
        const std::uint32_t id = table.intern(tokens[l], ix.hashes[l], seen);
        if (id == seen_first.size()) seen_first.push_back(first_seen(c, l));  // (never kNoId: fewer than 2^32 per chunk)
        ix.first[l] = seen_first[id];
      }
    }
  });

  EdgelistParse out;
  std::vector<std::vector<std::uint32_t>> to_global(chunks);
  for (std::size_t c = 0; c < chunks; ++c) {
    ChunkIndex& ix = index[c];
    std::vector<std::uint32_t>& ids = to_global[c];
    ids.resize(ix.first.size());
    for (std::size_t l = 0; l < ids.size(); ++l) {
      const std::uint64_t f = ix.first[l];
      if (f == first_seen(c, l)) {
        if (out.tokens.size() >= kNoId - 1) return std::nullopt;
        ids[l] = static_cast<std::uint32_t>(out.tokens.size());
        out.tokens.push_back(parts[c]->tokens[l]);
      } else {
        ids[l] = to_global[f >> 32][f & 0xffffffffu];
      }
    }
    ix = ChunkIndex();  // its memory back before the next chunk's ids are made
  }
  tbb::parallel_for(std::size_t{0}, chunks, [&](std::size_t c) {
    const std::vector<std::uint32_t>& ids = to_global[c];
    for (EdgelistRecord& r : parts[c]->edges) {
      r.u = ids[r.u];
      r.v = ids[r.v];
    }
  });
  out.runs.reserve(chunks);
  for (auto& p : parts) out.runs.push_back(std::move(p->edges));
  return out;
}

}  // namespace

std::optional<EdgelistMode> edgelist_mode(std::string_view text) noexcept {
  if (text == "data_true") return EdgelistMode::data_true;
  if (text == "data_false") return EdgelistMode::data_false;
  if (text == "weight_float") return EdgelistMode::weight_float;
  return std::nullopt;
}

std::optional<EdgelistTable> parse_edgelist_chunk(std::string_view text, EdgelistMode mode) {
  EdgelistChunkParser parser(mode, text.size());
  const bool served = each_lf_piece(text, [&](std::string_view line) { return parser.line(line); });
  if (!served || !parser.flush()) return std::nullopt;
  return parser.take();
}

std::vector<std::pair<std::size_t, std::size_t>> edgelist_chunks(std::string_view text, std::size_t threads) {
  const std::size_t size = text.size();
  std::size_t count = 1;
  if (size >= kChunkBlock) count = std::min({std::max<std::size_t>(threads, 1), size / kChunkBlock, kMaxChunks});
  std::vector<std::pair<std::size_t, std::size_t>> chunks;
  const std::size_t target = size / count;
  std::size_t start = 0;
  while (chunks.size() + 1 < count) {
    const std::size_t probe = start + target;
    if (probe >= size) break;
    const void* nl = std::memchr(text.data() + probe, '\n', size - probe);
    if (!nl) break;
    const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) + 1;
    if (end >= size) break;
    chunks.emplace_back(start, end);
    start = end;
  }
  chunks.emplace_back(start, size);
  return chunks;
}

std::optional<EdgelistParse> parse_edgelist(std::string_view text, EdgelistMode mode, std::size_t threads) {
  if (threads == 0) threads = static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
  const auto chunks = edgelist_chunks(text, threads);
  if (chunks.size() == 1) {
    std::optional<EdgelistTable> whole = parse_edgelist_chunk(text, mode);
    if (!whole) return std::nullopt;
    EdgelistParse out;
    out.tokens = std::move(whole->tokens);
    out.runs.push_back(std::move(whole->edges));
    return out;
  }
  std::vector<std::optional<EdgelistTable>> parts(chunks.size());
  tbb::parallel_for(std::size_t{0}, chunks.size(), [&](std::size_t i) {
    parts[i] = parse_edgelist_chunk(text.substr(chunks[i].first, chunks[i].second - chunks[i].first), mode);
  });
  for (const auto& p : parts)
    if (!p) return std::nullopt;
  return merge_chunks(parts);
}

std::optional<AdjlistTable> parse_adjlist(std::string_view text) {
  AdjlistTable out;
  TokenTable table(std::min<std::size_t>(text.size() / 64, std::size_t{1} << 16));
  // The empty piece after a final LF is no line.
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  const bool served = each_lf_piece(text, [&](std::string_view line) {
    if (!line.empty() && line.front() == '#') return true;
    text::Tokens tokens(text::cut_comment(line));
    std::string_view token;
    if (!tokens.next(token)) return false;
    const std::uint32_t u = table.intern(token, out.tokens);
    if (u == kNoId) return false;
    while (tokens.next(token)) {
      const std::uint32_t v = table.intern(token, out.tokens);
      if (v == kNoId) return false;
      out.edges.emplace_back(u, v);
    }
    return true;
  });
  if (!served) return std::nullopt;
  return out;
}

std::optional<std::string> read_utf8_file(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string data;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) data.reserve(static_cast<std::size_t>(st.st_size));
  bool ok = true;
  try {
    char buf[1 << 16];
    for (;;) {
      const ssize_t got = ::read(fd, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        ok = false;
        break;
      }
      if (got == 0) break;
      data.append(buf, static_cast<std::size_t>(got));
    }
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  if (!ok || !valid_utf8(data)) return std::nullopt;
  return data;
}

}  // namespace vko_readwrite::fast
