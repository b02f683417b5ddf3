#include "readwrite/fast_text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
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

// A chunk's reference to a token in its edges (the chunked read): a hashed
// token's chunk-local id with this bit set, else a decimal token's value. A
// chunk below 2^32 bytes holds at most 2^31 tokens (each takes a byte, and a
// separator but the last), so its ids stay below 2^31, as do the values below
// the chunks' decimal limit.
constexpr std::uint32_t kHashedRef = std::uint32_t{1} << 31;

// The lines of one chunk into `out`, interned a batch of lines at a time:
// each line's tokens get their look-up keys (a plain decimal its value, any
// other token its hash) and their table places are asked for as the line is
// read, and the batch is interned in line order once it is full, so the table
// reads of a batch overlap instead of waiting one after another.
//
// `kChunked`: one chunk of the chunked read. Its decimal tokens get no id
// here: a bit by value notes the values the chunk shows, the edges name them
// by value, and the chunk's first sightings are listed in order (take_fresh()),
// decimal and hashed alike, so that the numbering across chunks reads only
// these. A chunk thus writes a few bytes per new token where a table would
// write its view, key and id, and its bits stay in cache.
template <bool kChunked>
class EdgelistChunkParser {
 public:
  EdgelistChunkParser(EdgelistMode mode, std::size_t size_hint)
      : EdgelistChunkParser(mode, size_hint, vko_classes::draw_map_seed(), TokenTable::decimal_limit_for(size_hint)) {}
  // Parsers given one seed hash their tokens alike, and parsers given one
  // decimal limit take the same tokens by value.
  EdgelistChunkParser(EdgelistMode mode, std::size_t size_hint, std::uint64_t seed, std::uint64_t decimal_limit)
      : mode_(mode), table_(std::min<std::size_t>(size_hint / 64, std::size_t{1} << 16), seed) {
    if constexpr (kChunked) decimal_limit = std::min<std::uint64_t>(decimal_limit, kHashedRef);
    table_.number_decimals_below(decimal_limit);
    value_words_ = static_cast<std::size_t>((decimal_limit + 63) / 64);
  }

  // Room for the edges of `text` up front, so the list seldom moves while
  // filled: one a line, but not past one per eight bytes (three times the
  // text's size; a text of shorter lines grows past it once), since lines
  // that hold no edge (blank, a comment, one token) would take it all for
  // nothing. Only a hint: where the room is not there, the list grows as the
  // edges come. (A chunk's first sightings are at most two a line: their
  // list takes its room the same way.)
  void reserve_for(std::string_view text) {
    try {
      const std::size_t lines = std::min(count_lf(text) + 1, text.size() / 8 + 1);
      out_.edges.reserve(lines);
      if constexpr (kChunked) grow_fresh(2 * lines);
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
      std::uint32_t u, v;
      if constexpr (kChunked) {
        if (fresh_room_ - fresh_count_ < 2) grow_fresh(2 * fresh_room_);
        u = chunk_ref(p.a, p.ka);
        v = chunk_ref(p.b, p.kb);
      } else {
        u = table_.intern(p.a, p.ka, out_.tokens);
        v = table_.intern(p.b, p.kb, out_.tokens);
      }
      if (u == kNoId || v == kNoId) return false;
      out_.edges.push_back({u, v, p.weighted, p.weight});
    }
    pending_ = 0;
    return true;
  }

  // The whole text; false when a line declines or the ids run out.
  bool parse(std::string_view text) {
    text_ = text.data();
    const char* at = text.data();
    const char* const end = at + text.size();
    while (at < end)
      if (!line(at, end)) return false;
    return flush();
  }

  // A first sighting in the chunk: the reference its edges use, and where
  // the token starts in the chunk (read for a decimal only; its length is
  // its value's digit count).
  struct Fresh {
    std::uint32_t ref;
    std::uint32_t at;
  };
  // The hash of each hashed token by chunk-local id (TokenTable::take_keys);
  // the parse is over after.
  std::vector<std::uint64_t> take_keys() noexcept { return table_.take_keys(); }
  // Bit v of word v / 64: the chunk shows the decimal of value v (kChunked).
  std::vector<std::uint64_t> take_values() noexcept { return std::move(values_); }
  // The chunk's first sightings in the order it shows them (kChunked), and
  // how many there are.
  std::unique_ptr<Fresh[]> take_fresh(std::size_t& count) noexcept {
    count = fresh_count_;
    return std::move(fresh_);
  }
  EdgelistTable take() { return std::move(out_); }

 private:
  static constexpr std::size_t kBatch = 16;
  struct Pending : EdgeLine {
    TokenTable::Key ka, kb;
  };

  // The edges' reference to `token` (kChunked); kNoId when the ids run out.
  // The list of first sightings has room for this one: a decimal's entry is
  // written whether new or not and kept when new (whether a value is new
  // follows the text, and a guess at it would often miss).
  [[gnu::always_inline]] std::uint32_t chunk_ref(std::string_view token, TokenTable::Key k) {
    if (k.decimal) {
      const auto value = static_cast<std::uint32_t>(k.bits);
      const std::size_t word = value >> 6;
      if (word >= values_.size())
        values_.resize(std::min(value_words_, std::max({word + 1, 2 * values_.size(), std::size_t{64}})), 0);
      const std::uint64_t bits = values_[word];
      const std::uint64_t bit = std::uint64_t{1} << (value & 63);
      values_[word] = bits | bit;
      fresh_[fresh_count_] = {value, static_cast<std::uint32_t>(token.data() - text_)};
      fresh_count_ += (bits & bit) == 0;
      return value;
    }
    const std::size_t before = out_.tokens.size();
    const std::uint32_t id = table_.intern(token, k.bits, out_.tokens);
    if (id == kNoId) return kNoId;
    if (out_.tokens.size() != before) fresh_[fresh_count_++] = {kHashedRef | id, 0};
    return kHashedRef | id;
  }

  // Room for `room` first sightings (at least two more than held).
  void grow_fresh(std::size_t room) {
    room = std::max({room, fresh_count_ + 2, std::size_t{64}});
    std::unique_ptr<Fresh[]> next(new Fresh[room]);
    if (fresh_count_ != 0) std::memcpy(next.get(), fresh_.get(), fresh_count_ * sizeof(Fresh));
    fresh_ = std::move(next);
    fresh_room_ = room;
  }

  EdgelistMode mode_;
  TokenTable table_;
  EdgelistTable out_;
  std::array<Pending, kBatch> batch_{};
  std::size_t pending_ = 0;
  const char* text_ = nullptr;
  std::vector<std::uint64_t> values_;
  std::size_t value_words_ = 0;  // words of bits the decimal limit can reach
  std::unique_ptr<Fresh[]> fresh_;
  std::size_t fresh_count_ = 0, fresh_room_ = 0;
};

// Several chunks: every distinct token of the text is numbered once, by
// first appearance over the whole text. Every chunk takes the same tokens by
// value (one decimal limit for all) and hashes the others with one shared
// seed. Steps:
//   1. (per chunk) the single pass over the chunk: the values it shows as
//      bits, its hashed tokens interned into a table of its own, its first
//      sightings listed in order; its hashed tokens grouped by the hash's top
//      bits (their partition), in chunk order within a group;
//   2. (per range of values) each chunk's bits cut down to the values no
//      chunk before it shows: its first sightings of the text;
//      (per partition) the partition's hashed tokens interned, chunk after
//      chunk in text order, into a table of its own (small enough to stay in
//      cache): each gets its partition-local id, and the chunk that shows a
//      token first marks it;
//   3. (per chunk) the chunk's first sightings of the text numbered in their
//      order in the chunk, after those of the chunks before it: exactly the
//      ids of a single pass; a decimal's id filed by its value;
//   4. (per chunk) the chunk's other hashed tokens take those ids and its
//      edges are renumbered through them (a decimal by its value).
// Only the chunks' distinct tokens cross between steps, so the numbering adds
// little to the chunks' own passes. Nullopt when a line declines or the ids
// run out.
constexpr unsigned kPartitionBits = 6;
constexpr std::size_t kPartitions = std::size_t{1} << kPartitionBits;
// Words of value bits looked at together in step 2.
constexpr std::size_t kWordBlock = 1024;

std::size_t partition_of(std::uint64_t h) noexcept { return static_cast<std::size_t>(h >> (64 - kPartitionBits)); }

// The length of the canonical decimal text of `v`: from its bit width
// (log10(2) ~ 1233 / 4096) and one comparison, without a division per digit.
std::size_t decimal_digits(std::uint32_t v) noexcept {
  static constexpr std::uint32_t kPow10[] = {1,      10,      100,      1000,      10000,
                                             100000, 1000000, 10000000, 100000000, 1000000000};
  v |= 1;  // as many digits (no power of ten is odd but 1), and 0 has one
  const auto t = static_cast<std::size_t>((32 - std::countl_zero(v)) * 1233 >> 12);
  return t + (v >= kPow10[t]);
}

using ChunkParser = EdgelistChunkParser<true>;

struct ChunkScan {
  std::string_view text;              // the chunk
  EdgelistTable table;                // hashed tokens by chunk-local id; edges by reference (kHashedRef)
  std::vector<std::uint64_t> keys;    // hash of each hashed token, by chunk-local id
  std::vector<std::uint64_t> values;  // the values the chunk shows (step 1), then those it shows first (step 2)
  std::unique_ptr<ChunkParser::Fresh[]> fresh;  // the chunk's first sightings, in order
  std::size_t fresh_count = 0;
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
  // Partition-local id of each hashed token (step 2), then its id in the
  // text (steps 3 and 4).
  std::unique_ptr<std::uint32_t[]> id;
  std::vector<std::uint8_t> first;  // 1: this chunk shows the hashed token first in the text
  bool declined = false;
};

void scan_chunk(std::uint64_t seed, std::uint64_t decimal_limit, EdgelistMode mode, ChunkScan& out) {
  {
    ChunkParser parser(mode, out.text.size(), seed, decimal_limit);
    parser.reserve_for(out.text);
    out.declined = !parser.parse(out.text);
    if (out.declined) return;
    out.keys = parser.take_keys();
    out.values = parser.take_values();
    out.fresh = parser.take_fresh(out.fresh_count);
    out.table = parser.take();
  }
  const std::size_t n = out.keys.size();
  if (n == 0) return;
  out.id.reset(new std::uint32_t[n]);
  out.first.assign(n, 0);
  std::array<std::uint32_t, kPartitions + 1> count{};
  for (std::size_t k = 0; k < n; ++k) ++count[partition_of(out.keys[k]) + 1];
  for (std::size_t q = 0; q < kPartitions; ++q) count[q + 1] += count[q];
  out.start = count;
  // Ids follow first appearance: the heads are read in text order.
  out.grouped.resize(n);
  // Field by field: a Grouped built aside would be copied from narrower
  // stores than the wide loads that copy it.
  for (std::size_t k = 0; k < n; ++k) {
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
  // One limit for every chunk, from the mean chunk: a chunk's bits stay
  // within about the planned chunk's size, as a single pass's flat array.
  // (A limit from the largest chunk would give every chunk bits that many
  // when one long line makes one chunk outgrow the rest.)
  std::size_t total = 0;
  for (const auto& c : chunks) total += c.second - c.first;
  const std::uint64_t decimal_limit = TokenTable::decimal_limit_for(total / std::max<std::size_t>(count, 1));
  std::vector<ChunkScan> scans(count);
  for (std::size_t c = 0; c < count; ++c) scans[c].text = text.substr(chunks[c].first, chunks[c].second - chunks[c].first);
  tbb::parallel_for(std::size_t{0}, count, [&](std::size_t c) { scan_chunk(seed, decimal_limit, mode, scans[c]); });
  for (const ChunkScan& s : scans)
    if (s.declined) return std::nullopt;

  // Step 2, decimals: each chunk keeps the bits of the values no chunk
  // before it shows.
  std::size_t words = 0;
  for (const ChunkScan& s : scans) words = std::max(words, s.values.size());
  const std::size_t word_blocks = (words + kWordBlock - 1) / kWordBlock;
  // decimal_firsts[b * count + c]: first sightings of word block b in chunk c.
  std::vector<std::uint32_t> decimal_firsts(word_blocks * count, 0);
  tbb::parallel_for(std::size_t{0}, word_blocks, [&](std::size_t b) {
    const std::size_t lo = b * kWordBlock, hi = std::min(words, lo + kWordBlock);
    std::array<std::uint64_t, kWordBlock> seen{};
    for (std::size_t c = 0; c < count; ++c) {
      std::uint64_t* const bits = scans[c].values.data();
      const std::size_t stop = std::min(hi, scans[c].values.size());
      std::uint32_t firsts = 0;
      for (std::size_t w = lo; w < stop; ++w) {
        const std::uint64_t shown = bits[w];
        bits[w] = shown & ~seen[w - lo];
        seen[w - lo] |= shown;
        firsts += static_cast<std::uint32_t>(std::popcount(bits[w]));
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
            s.first[k] = 1;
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
    for (std::size_t b = 0; b < word_blocks; ++b) base[c + 1] += decimal_firsts[b * count + c];
  }
  if (base[count] >= kNoId - 1) return std::nullopt;
  EdgelistParse out;
  out.tokens.resize(base[count]);
  std::vector<std::vector<std::uint32_t>> global(kPartitions);
  for (std::size_t q = 0; q < kPartitions; ++q) global[q].resize(seen[q].size());
  // The id in the text of each decimal value (written for the values some
  // chunk shows: only those are read).
  std::unique_ptr<std::uint32_t[]> by_value(new std::uint32_t[words * 64]);
  tbb::parallel_for(std::size_t{0}, count, [&](std::size_t c) {
    ChunkScan& s = scans[c];
    auto next = static_cast<std::uint32_t>(base[c]);
    const std::uint64_t* const bits = s.values.data();
    for (std::size_t i = 0; i < s.fresh_count; ++i) {
      const ChunkParser::Fresh f = s.fresh[i];
      if (f.ref & kHashedRef) {
        const std::uint32_t k = f.ref & ~kHashedRef;
        if (!s.first[k]) continue;
        global[partition_of(s.keys[k])][s.id[k]] = next;
        s.id[k] = next;
        out.tokens[next] = s.table.tokens[k];
      } else {
        if (!(bits[f.ref >> 6] >> (f.ref & 63) & 1)) continue;
        by_value[f.ref] = next;
        out.tokens[next] = s.text.substr(f.at, decimal_digits(f.ref));
      }
      ++next;
    }
  });
  // Step 4.
  tbb::parallel_for(std::size_t{0}, count, [&](std::size_t c) {
    ChunkScan& s = scans[c];
    for (std::size_t k = 0; k < s.keys.size(); ++k)
      if (!s.first[k]) s.id[k] = global[partition_of(s.keys[k])][s.id[k]];
    const std::uint32_t* const ids = s.id.get();
    const std::uint32_t* const values = by_value.get();
    const auto id_of = [&](std::uint32_t ref) { return ref & kHashedRef ? ids[ref & ~kHashedRef] : values[ref]; };
    for (EdgelistRecord& e : s.table.edges) {
      e.u = id_of(e.u);
      e.v = id_of(e.v);
    }
    // The scan's tables go as soon as its edges are done.
    std::vector<std::string_view>().swap(s.table.tokens);
    std::vector<std::uint64_t>().swap(s.keys);
    std::vector<std::uint64_t>().swap(s.values);
    s.fresh.reset();
    std::vector<ChunkScan::Grouped>().swap(s.grouped);
    s.id.reset();
    std::vector<std::uint8_t>().swap(s.first);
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
