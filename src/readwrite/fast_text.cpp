#include "readwrite/fast_text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "classes/store_common.hpp"
#include "readwrite/line_tokens.hpp"
#include "readwrite/text.hpp"
#include "readwrite/token_table.hpp"
#include "readwrite/utf8.hpp"
#include "runtime/number_text.hpp"
#include "runtime/worker_threads.hpp"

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

// The number of LF bytes of `text`: sixteen bytes at a time where SSE2 is
// there, else eight.
std::size_t count_lf(std::string_view text) noexcept {
  constexpr std::uint64_t kLow = 0x7F7F7F7F7F7F7F7FULL, kOnes = 0x0101010101010101ULL, kLf = kOnes * '\n';
  std::size_t n = 0, i = 0;
#if defined(__SSE2__)
  {
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    while (text.size() - i >= 16) {
      // Each byte lane counts its LFs (a compare gives -1) for at most 255
      // blocks, then the lanes are summed.
      const std::size_t blocks = std::min<std::size_t>((text.size() - i) / 16, 255);
      __m128i lanes = zero;
      for (std::size_t b = 0; b < blocks; ++b, i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(x, lf));
      }
      const __m128i sums = _mm_sad_epu8(lanes, zero);
      // Each half holds at most 255 * 8 = 2040: the low 32 bits carry it
      // (and the 32-bit move exists on every SSE2 target).
      n += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
           static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
    }
  }
#endif
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t x;
    std::memcpy(&x, text.data() + i, 8);
    x ^= kLf;  // an LF byte is now zero
    // The high bit of each byte that is not zero (exact for every byte: no
    // carry crosses a byte), turned into a 1 in each zero byte; the product
    // sums the eight bytes into the top one.
    const std::uint64_t nonzero = ((x & kLow) + kLow) | x;
    n += static_cast<std::size_t>(((~nonzero & ~kLow) >> 7) * kOnes >> 56);
  }
  for (; i < text.size(); ++i) n += text[i] == '\n';
  return n;
}

// One line of the edge list: its two node tokens and weight, as the mode
// reads them.
struct EdgeLine {
  std::string_view a, b;
  bool weighted = false;
  double weight = 0.0;
};
enum class LineRead : std::uint8_t { edge, skipped, declined };

// The line at `p` (before `end`) into `out`; `p` moves to the next line.
[[gnu::always_inline]] inline LineRead read_edge_line(const char*& p, const char* end, EdgelistMode mode, EdgeLine& out) {
  std::string_view tok[3];
  const std::size_t most = mode == EdgelistMode::data_false ? 2 : 3;
  const text::LineTokens line = text::line_tokens(p, end, tok, most);
  p = line.next;
  if (line.count < 2) return LineRead::skipped;  // fewer than two tokens
  out.a = tok[0];
  out.b = tok[1];
  out.weighted = false;
  if (mode == EdgelistMode::data_false || line.count == 2) return LineRead::edge;
  if (line.count > most) return LineRead::declined;
  if (mode == EdgelistMode::data_true) return tok[2] == "{}" ? LineRead::edge : LineRead::declined;
  const std::optional<double> w = vko_runtime::parse_decimal(tok[2]);
  if (!w) return LineRead::declined;
  out.weighted = true;
  out.weight = *w;
  return LineRead::edge;
}

// The lines of one chunk into `out`, interned a batch of lines at a time:
// each line's tokens get their look-up keys (a plain decimal its value, any
// other token its hash) and their table places are asked for as the line is
// read, and the batch is interned in line order once it is full, so the table
// reads of a batch overlap instead of waiting one after another. With
// `kMarkDecimals`, each token also notes, by id, whether the flat array took it
// (take_decimals()).
template <bool kMarkDecimals>
class EdgelistChunkParser {
 public:
  EdgelistChunkParser(EdgelistMode mode, std::size_t size_hint)
      : EdgelistChunkParser(mode, size_hint, vko_classes::draw_map_seed(), TokenTable::decimal_limit_for(size_hint)) {}
  // Parsers given one seed hash their tokens alike, and parsers given one
  // decimal limit send the same tokens to the flat array (take_keys()).
  EdgelistChunkParser(EdgelistMode mode, std::size_t size_hint, std::uint64_t seed, std::uint64_t decimal_limit)
      : mode_(mode), table_(std::min<std::size_t>(size_hint / 64, std::size_t{1} << 16), seed) {
    table_.number_decimals_below(decimal_limit);
  }

  // Room for the edges of `text` up front, so the list seldom moves while
  // filled: one a line, but not past one per eight bytes (three times the
  // text's size; a text of shorter lines grows past it once), since lines
  // that hold no edge (blank, a comment, one token) would take it all for
  // nothing. Only a hint: where the room is not there, the list grows as the
  // edges come.
  void reserve_for(std::string_view text) {
    try {
      out_.edges.reserve(std::min(count_lf(text) + 1, text.size() / 8 + 1));
    } catch (const std::bad_alloc&) {
    }
  }

  // The line at `at`, which moves to the next one; false declines the text.
  bool line(const char*& at, const char* end) {
    Pending& p = batch_[pending_];
    const LineRead read = read_edge_line(at, end, mode_, p);
    if (read != LineRead::edge) return read == LineRead::skipped;
    p.ka = table_.key(p.a, end);
    p.kb = table_.key(p.b, end);
    table_.prefetch(p.ka);
    table_.prefetch(p.kb);
    return ++pending_ < kBatch || flush();
  }

  // Interns the pending lines; false when the ids run out.
  bool flush() {
    for (std::size_t k = 0; k < pending_; ++k) {
      const Pending& p = batch_[k];
      const std::size_t before = out_.tokens.size();
      const std::uint32_t u = table_.intern(p.a, p.ka, out_.tokens);
      if (u == kNoId) return false;
      const std::uint32_t v = table_.intern(p.b, p.kb, out_.tokens);
      if (v == kNoId) return false;
      if constexpr (kMarkDecimals)
        if (out_.tokens.size() != before) {
          if (u >= before) decimals_.push_back(p.ka.decimal);
          if (v >= before && v != u) decimals_.push_back(p.kb.decimal);
        }
      out_.edges.push_back({u, v, p.weighted, p.weight});
    }
    pending_ = 0;
    return true;
  }

  // The whole text; false when a line declines or the ids run out.
  bool parse(std::string_view text) {
    const char* at = text.data();
    const char* const end = at + text.size();
    while (at < end)
      if (!line(at, end)) return false;
    return flush();
  }

  // The key of each token by id (TokenTable::take_keys) and the flat array
  // of decimal tokens; the parse is over after.
  std::vector<std::uint64_t> take_keys() noexcept { return table_.take_keys(); }
  std::vector<std::uint32_t> take_by_value() noexcept { return table_.take_by_value(); }
  // How many tokens were hashed (not numbered through the flat array).
  std::size_t hashed() const noexcept { return table_.slotted(); }
  // 1 for a token the flat array took, else 0, by id (kMarkDecimals).
  std::vector<std::uint8_t> take_decimals() noexcept { return std::move(decimals_); }
  EdgelistTable take() { return std::move(out_); }

 private:
  static constexpr std::size_t kBatch = 16;
  struct Pending : EdgeLine {
    TokenTable::Key ka, kb;
  };
  EdgelistMode mode_;
  TokenTable table_;
  EdgelistTable out_;
  std::array<Pending, kBatch> batch_{};
  std::size_t pending_ = 0;
  std::vector<std::uint8_t> decimals_;
};

// Several chunks: every distinct token of the text is numbered once, by
// first appearance over the whole text. Every chunk sends the same tokens to
// its flat array of decimal values (one limit for all), and hashes the others
// with one shared seed. Steps:
//   1. (per chunk) the single pass over the chunk, its decimal tokens marked
//      as they are interned; its other tokens grouped by the hash's top bits
//      (their partition), in chunk order within a group;
//   2. (per range of values) the first chunk whose flat array holds a value
//      marks that token as the text's first sighting: no hash, no table;
//      (per partition) the partition's hashed tokens interned, chunk after
//      chunk in text order, into a table of its own (small enough to stay in
//      cache): each gets its partition-local id, and the chunk that shows a
//      token first marks it;
//   3. (per chunk) the chunk's first sightings numbered in their order in the
//      chunk, after those of the chunks before it: exactly the ids of a
//      single pass; a decimal's id filed by its value;
//   4. (per chunk) the chunk's other tokens take those ids (a decimal by its
//      value) and its edges are renumbered through them.
// Only the chunks' distinct tokens cross between steps, so the numbering adds
// little to the chunks' own passes. Nullopt when a line declines or the ids
// run out.
constexpr unsigned kPartitionBits = 6;
constexpr std::size_t kPartitions = std::size_t{1} << kPartitionBits;
// Values looked at together in step 2.
constexpr std::size_t kValueBlock = std::size_t{1} << 14;

std::size_t partition_of(std::uint64_t h) noexcept { return static_cast<std::size_t>(h >> (64 - kPartitionBits)); }

// What a chunk-local token is, by id.
constexpr std::uint8_t kDecimal = 1;  // numbered through the flat array (its key is its value)
constexpr std::uint8_t kFirst = 2;    // this chunk shows it first in the text

struct ChunkScan {
  EdgelistTable table;                // tokens and edges by chunk-local id
  std::vector<std::uint64_t> keys;    // by chunk-local id: the value of a decimal, else the hash
  std::vector<std::uint32_t> by_value;  // chunk-local id + 1 of each decimal value; 0 for none
  // The hashed tokens grouped by partition, each with what interning it
  // reads (its view and TokenTable::head_of: a short token's text is read
  // only when it is new), so that step 2 reads its groups in order and
  // nothing by chunk-local id.
  struct Grouped {
    std::uint64_t hash;
    std::uint64_t head;
    std::string_view token;
    std::uint32_t local;  // chunk-local id
  };
  std::vector<Grouped> grouped;
  std::array<std::uint32_t, kPartitions + 1> start{};  // of each group in grouped
  // Partition-local id of each hashed token (step 2), then the id in the text
  // of every token (steps 3 and 4).
  std::unique_ptr<std::uint32_t[]> id;
  std::vector<std::uint8_t> kind;  // kDecimal | kFirst, by chunk-local id
  bool declined = false;
};

void scan_chunk(std::string_view text, EdgelistMode mode, std::uint64_t seed, std::uint64_t decimal_limit, ChunkScan& out) {
  std::size_t hashed = 0;
  {
    EdgelistChunkParser<true> parser(mode, text.size(), seed, decimal_limit);
    parser.reserve_for(text);
    out.declined = !parser.parse(text);
    if (out.declined) return;
    hashed = parser.hashed();
    out.keys = parser.take_keys();
    out.by_value = parser.take_by_value();
    out.kind = parser.take_decimals();
    out.table = parser.take();
  }
  const std::size_t n = out.keys.size();
  out.id.reset(new std::uint32_t[n]);
  if (hashed == 0) return;
  const auto is_hashed = [&](std::size_t k) { return out.kind[k] == 0; };
  std::array<std::uint32_t, kPartitions + 1> count{};
  for (std::size_t k = 0; k < n; ++k)
    if (is_hashed(k)) ++count[partition_of(out.keys[k]) + 1];
  for (std::size_t q = 0; q < kPartitions; ++q) count[q + 1] += count[q];
  out.start = count;
  // Ids follow first appearance: the heads are read in text order.
  out.grouped.resize(hashed);
  // Field by field: a Grouped built aside would be copied from narrower
  // stores than the wide loads that copy it.
  for (std::size_t k = 0; k < n; ++k) {
    if (!is_hashed(k)) continue;
    const std::string_view token = out.table.tokens[k];
    const std::uint64_t h = out.keys[k];
    ChunkScan::Grouped& g = out.grouped[count[partition_of(h)]++];
    g.hash = h;
    g.head = TokenTable::head_of(token);
    g.token = token;
    g.local = static_cast<std::uint32_t>(k);
  }
}

std::optional<EdgelistParse> parse_chunks(std::string_view text, EdgelistMode mode,
                                          const std::vector<std::pair<std::size_t, std::size_t>>& chunks) {
  const std::size_t count = chunks.size();
  const std::uint64_t seed = vko_classes::draw_map_seed();
  // One limit for every chunk, from the mean chunk: a chunk's flat array
  // stays within about the planned chunk's size, as in a single pass over it.
  // (A limit from the largest chunk would give every chunk an array that
  // large when one long line makes one chunk outgrow the rest.)
  std::size_t total = 0;
  for (const auto& c : chunks) total += c.second - c.first;
  const std::uint64_t decimal_limit = TokenTable::decimal_limit_for(total / std::max<std::size_t>(count, 1));
  std::vector<ChunkScan> scans(count);
  tbb::parallel_for(std::size_t{0}, count, [&](std::size_t c) {
    scan_chunk(text.substr(chunks[c].first, chunks[c].second - chunks[c].first), mode, seed, decimal_limit, scans[c]);
  });
  for (const ChunkScan& s : scans)
    if (s.declined) return std::nullopt;

  // Step 2, decimals: the first chunk holding a value marks it as the first
  // sighting (no branch on the entries: every other entry marks a dummy
  // byte).
  std::size_t values = 0;
  for (const ChunkScan& s : scans) values = std::max(values, s.by_value.size());
  const std::size_t value_blocks = (values + kValueBlock - 1) / kValueBlock;
  // decimal_firsts[b * count + c]: first sightings of value block b in chunk c.
  std::vector<std::uint32_t> decimal_firsts(value_blocks * count, 0);
  tbb::parallel_for(std::size_t{0}, value_blocks, [&](std::size_t b) {
    const std::size_t lo = b * kValueBlock, hi = std::min(values, lo + kValueBlock);
    std::vector<std::uint8_t> seen(hi - lo, 0);
    std::uint8_t dummy = 0;
    for (std::size_t c = 0; c < count; ++c) {
      ChunkScan& s = scans[c];
      const std::size_t stop = std::min(hi, s.by_value.size());
      const std::uint32_t* const held = s.by_value.data();
      std::uint8_t* const kind = s.kind.data();
      std::uint32_t firsts = 0;
      for (std::size_t v = lo; v < stop; ++v) {
        const std::uint32_t id1 = held[v];
        const std::uint8_t has = id1 != 0;
        const std::uint8_t first = has & (seen[v - lo] ^ 1);
        std::uint8_t* const at = first ? kind + (id1 - 1) : &dummy;
        *at |= kFirst;
        seen[v - lo] |= has;
        firsts += first;
      }
      decimal_firsts[b * count + c] = firsts;
    }
  });

  // Step 2, hashed tokens; firsts[q][c]: how many first sightings partition
  // q found in chunk c.
  bool any_hashed = false;
  for (const ChunkScan& s : scans) any_hashed = any_hashed || !s.grouped.empty();
  std::vector<std::vector<std::string_view>> seen(kPartitions);
  std::vector<std::vector<std::uint32_t>> firsts(kPartitions, std::vector<std::uint32_t>(count, 0));
  std::atomic<bool> spent{false};
  if (any_hashed)
    tbb::parallel_for(std::size_t{0}, kPartitions, [&](std::size_t q) {
      std::size_t expected = 0;
      for (const ChunkScan& s : scans) expected += s.start[q + 1] - s.start[q];
      if (expected == 0) return;
      TokenTable table(expected / 4, seed);
      std::vector<std::string_view>& names = seen[q];
      for (std::size_t c = 0; c < count; ++c) {
        ChunkScan& s = scans[c];
        for (std::size_t i = s.start[q]; i < s.start[q + 1]; ++i) {
          const ChunkScan::Grouped& t = s.grouped[i];
          const std::uint32_t k = t.local;
          const std::size_t before = names.size();
          const std::uint32_t id = table.intern(t.token, t.hash, t.head, names);
          if (id == kNoId) {
            spent = true;
            return;
          }
          s.id[k] = id;
          if (names.size() != before) {
            s.kind[k] = kFirst;
            ++firsts[q][c];
          }
        }
      }
    });
  if (spent) return std::nullopt;

  // Step 3: chunk c numbers its first sightings from base[c] on.
  std::vector<std::size_t> base(count + 1, 0);
  for (std::size_t c = 0; c < count; ++c) {
    base[c + 1] = base[c];
    for (std::size_t q = 0; q < kPartitions; ++q) base[c + 1] += firsts[q][c];
    for (std::size_t b = 0; b < value_blocks; ++b) base[c + 1] += decimal_firsts[b * count + c];
  }
  if (base[count] >= kNoId - 1) return std::nullopt;
  EdgelistParse out;
  out.tokens.resize(base[count]);
  std::vector<std::vector<std::uint32_t>> global(kPartitions);
  for (std::size_t q = 0; q < kPartitions; ++q) global[q].resize(seen[q].size());
  // The id in the text of each decimal value (written for the values some
  // chunk shows: only those are read).
  std::unique_ptr<std::uint32_t[]> by_value(new std::uint32_t[values]);
  tbb::parallel_for(std::size_t{0}, count, [&](std::size_t c) {
    ChunkScan& s = scans[c];
    auto next = static_cast<std::uint32_t>(base[c]);
    for (std::size_t k = 0; k < s.keys.size(); ++k) {
      const std::uint8_t kind = s.kind[k];
      if (!(kind & kFirst)) continue;
      if (kind & kDecimal)
        by_value[s.keys[k]] = next;
      else
        global[partition_of(s.keys[k])][s.id[k]] = next;
      s.id[k] = next;
      out.tokens[next] = s.table.tokens[k];
      ++next;
    }
  });
  // Step 4.
  tbb::parallel_for(std::size_t{0}, count, [&](std::size_t c) {
    ChunkScan& s = scans[c];
    for (std::size_t k = 0; k < s.keys.size(); ++k) {
      const std::uint8_t kind = s.kind[k];
      if (kind & kFirst) continue;
      s.id[k] = kind & kDecimal ? by_value[s.keys[k]] : global[partition_of(s.keys[k])][s.id[k]];
    }
    for (EdgelistRecord& e : s.table.edges) {
      e.u = s.id[e.u];
      e.v = s.id[e.v];
    }
    // The scan's tables go as soon as its edges are done.
    std::vector<std::string_view>().swap(s.table.tokens);
    std::vector<std::uint64_t>().swap(s.keys);
    std::vector<std::uint32_t>().swap(s.by_value);
    std::vector<ChunkScan::Grouped>().swap(s.grouped);
    s.id.reset();
    std::vector<std::uint8_t>().swap(s.kind);
  });
  out.runs.reserve(count);
  for (ChunkScan& s : scans) out.runs.push_back(std::move(s.table.edges));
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
  EdgelistChunkParser<false> parser(mode, text.size());
  parser.reserve_for(text);
  if (!parser.parse(text)) return std::nullopt;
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
  // An edge line takes four bytes with its LF: a chunk below 2^32 bytes
  // numbers its node tokens in 32 bits. (A larger one is read in one pass.)
  const bool small_chunks = std::all_of(chunks.begin(), chunks.end(),
                                        [](const auto& c) { return c.second - c.first < (std::size_t{1} << 32); });
  // The chunks go to the pool only where a thread's start cannot end the
  // process (see allocations_are_not_refused); the single pass gives the
  // same ids.
  if (chunks.size() > 1 && small_chunks && vko_runtime::allocations_are_not_refused()) {
    // Beside the edges, the chunked numbering holds each chunk's distinct
    // tokens (a token met in several chunks once in each) with their hashes
    // and ids until that chunk's edges are renumbered: where that room runs
    // out, the single pass, which holds every distinct token once, is read
    // instead.
    try {
      return parse_chunks(text, mode, chunks);
    } catch (const std::bad_alloc&) {
    }
  }
  std::optional<EdgelistTable> whole = parse_edgelist_chunk(text, mode);
  if (!whole) return std::nullopt;
  EdgelistParse out;
  out.tokens = std::move(whole->tokens);
  out.runs.push_back(std::move(whole->edges));
  return out;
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
