// Shared pieces of the seeded models: the pair set, the directed store
// builder and the CPython set-pop order.
#include "generators/seeded.hpp"

#include <algorithm>
#include <array>
#include <bit>

#include "runtime/number_text.hpp"

namespace vko_generators {

std::string decimal(std::uint64_t value) {
  std::string out;
  vko_runtime::append_decimal(out, value);
  return out;
}

GenResult<CheckedCountAndProbability> validate_n_and_probability(GraphGenerator& gen, const char* name,
                                                                 std::uint64_t n, double p,
                                                                 std::uint64_t max_allowed) {
  VKO_GEN_TRY(c, gen.validate_n(name, n, max_allowed));
  VKO_GEN_TRY(q, gen.validate_probability(name, p));
  if (q.warning) c.warnings.push_back(std::move(*q.warning));
  return CheckedCountAndProbability{c.n, q.p, std::move(c.warnings)};
}

// ---- PairSet ---------------------------------------------------------------

PairSet::PairSet(std::uint64_t n, bool directed, std::size_t expected)
    : n_(static_cast<std::uint32_t>(n)), directed_(directed) {
  std::size_t size = 16;
  while (size < expected * 2) size <<= 1;
  slots_.assign(size, kEmpty);
}

std::size_t PairSet::slot_of(std::uint32_t key) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = home(key);
  std::size_t gone = slots_.size();
  while (slots_[i] != kEmpty) {
    if (slots_[i] == key) return i;
    if (slots_[i] == kGone && gone == slots_.size()) gone = i;
    i = (i + 1) & mask;
  }
  return gone != slots_.size() ? gone : i;
}

bool PairSet::insert_key(std::uint32_t key) {
  std::size_t i = slot_of(key);
  if (slots_[i] == key) return false;
  if (slots_[i] == kEmpty) {
    if ((used_ + 1) * 2 > slots_.size()) {
      grow();
      i = slot_of(key);
    }
    ++used_;
  }
  slots_[i] = key;
  return true;
}

void PairSet::insert_all(std::span<const vko_classes::IndexPair> pairs) {
  constexpr std::size_t kAhead = 16;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (i + kAhead < pairs.size()) {
      const auto [a, b] = pairs[i + kAhead];
      __builtin_prefetch(&slots_[home(key(a, b))], 1);
    }
    insert(pairs[i].first, pairs[i].second);
  }
}

void PairSet::erase(std::uint32_t u, std::uint32_t v) {
  const std::size_t i = slot_of(key(u, v));
  if (slots_[i] == key(u, v)) slots_[i] = kGone;
}

void PairSet::grow() {
  std::vector<std::uint32_t> old = std::move(slots_);
  // Tombstones are dropped: grow only when the members fill half.
  std::size_t members = 0;
  for (std::uint32_t key : old) members += key != kEmpty && key != kGone;
  std::size_t size = old.size();
  if ((members + 1) * 2 > size) size *= 2;
  slots_.assign(size, kEmpty);
  used_ = 0;
  for (std::uint32_t key : old) {
    if (key == kEmpty || key == kGone) continue;
    slots_[slot_of(key)] = key;
    ++used_;
  }
}

// ---- stores ----------------------------------------------------------------

vko_classes::digraph::DiGraph digraph_from_index_pairs(vko_runtime::CompatibilityMode mode, std::uint64_t n,
                                                       std::vector<vko_classes::IndexPair> edges) {
  return vko_classes::digraph::DiGraph::with_int_arcs(mode, static_cast<std::size_t>(n), std::move(edges));
}

// ---- CPython set-pop order -------------------------------------------------

namespace cpython_set_pop_order {

namespace {

// CPython's set probe over a table of mask + 1 slots, read through
// `empty(i)` (slot i holds no key) and `holds(i, key)` (slot i holds key).
constexpr std::size_t kLinearProbes = 9;
constexpr int kPerturbShift = 5;

// The slot the probe jumps to from slot i once its look found no place
// (`perturb` starts as the key and is shifted at each jump).
inline std::size_t next_probe(std::size_t i, std::uint64_t& perturb, std::size_t mask) {
  perturb >>= kPerturbShift;
  return static_cast<std::size_t>(5 * i + 1 + perturb) & mask;
}

template <class Empty, class Holds>
std::pair<std::size_t, bool> probe(std::size_t mask, std::uint64_t key, Empty&& empty, Holds&& holds) {
  std::size_t i = static_cast<std::size_t>(key) & mask;
  std::uint64_t perturb = key;
  while (true) {
    if (empty(i)) return {i, false};
    if (holds(i, key)) return {i, true};
    if (i + kLinearProbes <= mask) {
      for (std::size_t j = i + 1; j <= i + kLinearProbes; ++j) {
        if (empty(j)) return {j, false};
        if (holds(j, key)) return {j, true};
      }
    }
    i = next_probe(i, perturb, mask);
  }
}

}  // namespace

std::pair<std::size_t, bool> find_slot(const std::vector<std::uint64_t>& slots, std::size_t size, std::size_t mask,
                                       std::uint64_t key) {
  (void)size;
  return probe(
      mask, key, [&](std::size_t i) { return slots[i] == kEmptySlot; },
      [&](std::size_t i, std::uint64_t k) { return slots[i] == k; });
}

namespace {

// The table a set of `fill` keys moves to when the last insertion reached the
// fill limit (fill * 5 >= (size - 1) * 3); 0 while it stays.
std::size_t grown_size(std::size_t fill, std::size_t size) {
  if (fill * 5 < (size - 1) * 3) return 0;
  const std::size_t minused = fill <= 50000 ? fill * 4 : fill * 2;
  std::size_t grown = 8;
  while (grown <= minused) grown <<= 1;
  return grown;
}

// The pop order of distinct keys whose home slots (key & mask) in the table
// they end in are distinct, or false (that table past 64 slots, a key
// repeated, a shared home or a key that reads as an empty slot). Every key
// then sits at its home: each insertion and each refiling into that table
// starts at the key's home, and a home is only ever taken by the key whose
// home it is. So they pop in home order, with no table filled.
bool pop_order_at_homes(std::span<const std::uint64_t> keys, std::vector<std::uint64_t>& order) {
  constexpr std::size_t kMaxSlots = 64;
  std::size_t size = 8;
  for (std::size_t fill = 1; fill <= keys.size(); ++fill) {
    if (const std::size_t grown = grown_size(fill, size)) size = grown;
    if (size > kMaxSlots) return false;
  }
  std::uint64_t taken = 0;
  std::uint64_t at[kMaxSlots];
  for (std::uint64_t key : keys) {
    const std::size_t home = static_cast<std::size_t>(key) & (size - 1);
    if (key == kEmptySlot || ((taken >> home) & 1) != 0) return false;
    taken |= std::uint64_t{1} << home;
    at[home] = key;
  }
  order.clear();
  for (; taken != 0; taken &= taken - 1) order.push_back(at[std::countr_zero(taken)]);
  return true;
}

// The pop order of `keys` while the set's table stays within kMaxSlots
// slots, the slots in use kept as the bits of a few words beside the keys
// they hold (in `scratch`, whose places are read only where a bit is set): no
// table to clear or to scan. False (nothing ordered) when the table would
// grow past that or a key reads as an empty slot.
constexpr std::size_t kMaxSlots = 2048;
// The most keys a set holds before its table grows past kMaxSlots (at fill
// * 5 >= (kMaxSlots - 1) * 3): more keys go straight to the full table.
constexpr std::size_t kMaxKeys = ((kMaxSlots - 1) * 3 + 4) / 5 - 1;
constexpr std::size_t kWordBits = 64;
using SlotBits = std::array<std::uint64_t, kMaxSlots / kWordBits>;

bool pop_order_small(std::span<const std::uint64_t> keys, Scratch& scratch, std::vector<std::uint64_t>& order) {
  if (keys.size() > kMaxKeys) return false;
  // Only the words of the table in use are read: the first, to begin with.
  SlotBits used_bits;
  SlotBits moved_bits;
  used_bits[0] = 0;
  std::uint64_t* used = used_bits.data();
  std::uint64_t* moved = moved_bits.data();
  std::size_t size = 8;
  if (scratch.slots.size() < size) scratch.slots.resize(size);
  std::uint64_t* at = scratch.slots.data();
  std::size_t fill = 0;
  // Where `key` is or would go in the table (`in_use`, `held`) of mask + 1 slots.
  const auto find = [](const std::uint64_t* in_use, const std::uint64_t* held, std::size_t mask, std::uint64_t key) {
    return probe(
        mask, key, [&](std::size_t i) { return ((in_use[i / kWordBits] >> (i % kWordBits)) & 1) == 0; },
        [&](std::size_t i, std::uint64_t k) { return held[i] == k; });
  };
  const auto words = [](std::size_t slots) { return (slots + kWordBits - 1) / kWordBits; };
  for (const std::uint64_t key : keys) {
    if (key == kEmptySlot) return false;
    const auto [slot, found] = find(used, at, size - 1, key);
    if (found) continue;
    used[slot / kWordBits] |= std::uint64_t{1} << (slot % kWordBits);
    at[slot] = key;
    ++fill;
    const std::size_t grown = grown_size(fill, size);
    if (grown == 0) continue;
    if (grown > kMaxSlots) return false;
    // The keys go into the new table in slot order.
    if (scratch.spare.size() < grown) scratch.spare.resize(grown);
    std::uint64_t* to_keys = scratch.spare.data();
    std::fill_n(moved, words(grown), 0);
    for (std::size_t w = 0; w < words(size); ++w)
      for (std::uint64_t rest = used[w]; rest != 0; rest &= rest - 1) {
        const std::uint64_t old = at[w * kWordBits + static_cast<std::size_t>(std::countr_zero(rest))];
        const std::size_t to = find(moved, to_keys, grown - 1, old).first;
        moved[to / kWordBits] |= std::uint64_t{1} << (to % kWordBits);
        to_keys[to] = old;
      }
    std::swap(used, moved);
    scratch.slots.swap(scratch.spare);
    at = scratch.slots.data();
    size = grown;
  }
  order.clear();
  for (std::size_t w = 0; w < words(size); ++w)
    for (std::uint64_t rest = used[w]; rest != 0; rest &= rest - 1)
      order.push_back(at[w * kWordBits + static_cast<std::size_t>(std::countr_zero(rest))]);
  return true;
}

}  // namespace

void pop_order(std::span<const std::uint64_t> keys, Scratch& scratch, std::vector<std::uint64_t>& order) {
  if (pop_order_at_homes(keys, order) || pop_order_small(keys, scratch, order)) return;
  std::vector<std::uint64_t>& slots = scratch.slots;
  std::size_t size = 8;
  slots.assign(size, kEmptySlot);
  std::size_t fill = 0;
  for (std::uint64_t key : keys) {
    auto [slot, found] = find_slot(slots, size, size - 1, key);
    if (found) continue;
    slots[slot] = key;
    ++fill;
    const std::size_t grown = grown_size(fill, size);
    if (grown == 0) continue;
    std::vector<std::uint64_t>& table = scratch.spare;
    table.assign(grown, kEmptySlot);
    for (std::uint64_t old : slots) {
      if (old == kEmptySlot) continue;
      table[find_slot(table, grown, grown - 1, old).first] = old;
    }
    slots.swap(table);
    size = grown;
  }
  order.clear();
  for (std::uint64_t key : slots)
    if (key != kEmptySlot) order.push_back(key);
}

namespace {

// The slots in use of a table of distinct keys as bits: `near(i)` gives the
// bits of slot i and of at least the nine after it (while they lie in the
// table), low bit first; `each(f)` calls f(slot) for each slot in use in
// slot order. Tables of up to 128 slots keep them in registers, so that a
// probe does not wait on the store of the one before it.
struct OneWordSlots {  // up to 64 slots
  std::uint64_t bits = 0;
  std::uint64_t near(std::size_t i) const { return bits >> i; }
  void take(std::size_t at) { bits |= std::uint64_t{1} << at; }
  template <class F>
  void each(F&& f) const {
    for (std::uint64_t rest = bits; rest != 0; rest &= rest - 1) f(static_cast<std::size_t>(std::countr_zero(rest)));
  }
};

struct TwoWordSlots {  // 128 slots, in one 128-bit integer (a shift reads across both words)
  unsigned __int128 bits = 0;
  std::uint64_t near(std::size_t i) const { return static_cast<std::uint64_t>(bits >> i); }
  void take(std::size_t at) { bits |= static_cast<unsigned __int128>(1) << at; }
  template <class F>
  void each(F&& f) const {
    for (auto rest = static_cast<std::uint64_t>(bits); rest != 0; rest &= rest - 1)
      f(static_cast<std::size_t>(std::countr_zero(rest)));
    for (auto rest = static_cast<std::uint64_t>(bits >> 64); rest != 0; rest &= rest - 1)
      f(64 + static_cast<std::size_t>(std::countr_zero(rest)));
  }
};

struct WordSlots {  // more: words in the scratch, cleared first
  std::uint64_t* words;  // one more than the table's
  std::size_t size;
  WordSlots(std::uint64_t* words, std::size_t size) : words(words), size(size) {
    std::fill_n(words, (size + 63) / 64, 0);
  }
  std::uint64_t near(std::size_t i) const {
    const std::size_t bit = i % 64;
    return (words[i / 64] >> bit) | ((words[i / 64 + 1] << 1) << (63 - bit));
  }
  void take(std::size_t at) { words[at / 64] |= std::uint64_t{1} << (at % 64); }
  template <class F>
  void each(F&& f) const {
    for (std::size_t w = 0; w < (size + 63) / 64; ++w)
      for (std::uint64_t rest = words[w]; rest != 0; rest &= rest - 1)
        f(w * 64 + static_cast<std::size_t>(std::countr_zero(rest)));
  }
};

// One table of `mask` + 1 slots of a set of distinct short keys: the keys
// `moved` (an older table's, in its slot order) and then `keys` go in, and
// the table's keys are written to `to` in slot order.
template <class Used, class To>
void fill_table(Used used, std::size_t mask, std::uint16_t* slots, std::span<const std::uint16_t> moved,
                std::span<const std::uint32_t> keys, To* to) {
  // A key new to the table takes the first free slot of the probe's look
  // (the slot, then the nine after it while they lie in the table), whose
  // bits are read at once; else the probe jumps.
  const auto place = [&](std::uint32_t key) {
    constexpr std::uint64_t kLook = (std::uint64_t{1} << (kLinearProbes + 1)) - 1;
    std::size_t i = key & mask;
    std::uint64_t perturb = key;
    while (true) {
      const std::uint64_t look = 1 | (kLook & (0 - static_cast<std::uint64_t>(i + kLinearProbes <= mask)));
      if (const std::uint64_t free = ~used.near(i) & look) {
        const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(free));
        used.take(at);
        slots[at] = static_cast<std::uint16_t>(key);
        return;
      }
      i = next_probe(i, perturb, mask);
    }
  };
  for (const std::uint16_t key : moved) place(key);
  for (const std::uint32_t key : keys) place(key);
  std::size_t n = 0;
  used.each([&](std::size_t at) { to[n++] = slots[at]; });
}

template <class To>
void fill_table(ShortScratch& scratch, std::size_t size, std::span<const std::uint16_t> moved,
                std::span<const std::uint32_t> keys, To* to) {
  std::uint16_t* slots = scratch.slots.data();
  if (size <= 64)
    fill_table(OneWordSlots{}, size - 1, slots, moved, keys, to);
  else if (size == 128)
    fill_table(TwoWordSlots{}, size - 1, slots, moved, keys, to);
  else
    fill_table(WordSlots(scratch.used.data(), size), size - 1, slots, moved, keys, to);
}

}  // namespace

void pop_order_distinct(std::span<const std::uint32_t> keys, ShortScratch& scratch, std::vector<std::uint32_t>& order) {
  const std::size_t count = keys.size();
  if (scratch.planned != count) {
    // Every key is new to the table, so the fills at which it grows, and
    // the sizes it grows to, follow from the count alone.
    scratch.at_fill.clear();
    scratch.grown.clear();
    std::size_t size = 8;
    for (std::size_t fill = 1; fill <= count; ++fill) {
      if (const std::size_t grown = grown_size(fill, size)) {
        scratch.at_fill.push_back(fill);
        scratch.grown.push_back(grown);
        size = grown;
      }
    }
    scratch.planned = count;
  }
  const std::size_t last = scratch.grown.empty() ? 8 : scratch.grown.back();
  order.resize(count);
  // Keys whose homes in the last table are apart sit there at their homes
  // (see pop_order_at_homes): home order.
  if (scratch.slots.size() < std::max<std::size_t>(last, 64)) scratch.slots.resize(std::max<std::size_t>(last, 64));
  if (last <= 64) {
    std::uint64_t taken = 0;
    bool apart = true;
    for (const std::uint32_t key : keys) {
      const std::size_t home = key & (last - 1);
      apart &= ((taken >> home) & 1) == 0;
      taken |= std::uint64_t{1} << home;
      scratch.slots[home] = static_cast<std::uint16_t>(key);
    }
    if (apart) {
      std::size_t n = 0;
      for (; taken != 0; taken &= taken - 1) order[n++] = scratch.slots[static_cast<std::size_t>(std::countr_zero(taken))];
      return;
    }
  }
  // The tables one after another, each taking the keys of the one before
  // it in slot order, then the keys added until it grows. The slots in use
  // are bits: a probe ends at the first slot whose bit is clear (no key is
  // met twice), and only the bits are cleared.
  if (scratch.spare.size() < count) scratch.spare.resize(count);
  // A word past the table: a look near its end reads it, as it reads bits
  // past a smaller table, and uses none of them.
  if (scratch.used.size() < (last + 63) / 64 + 1) scratch.used.resize((last + 63) / 64 + 1);
  std::size_t size = 8;
  std::size_t moved = 0;
  std::size_t done = 0;
  for (std::size_t growth = 0; growth < scratch.at_fill.size(); ++growth) {
    const std::size_t end = scratch.at_fill[growth];
    fill_table(scratch, size, std::span(scratch.spare.data(), moved), keys.subspan(done, end - done),
               scratch.spare.data());
    moved = end;
    done = end;
    size = scratch.grown[growth];
  }
  fill_table(scratch, size, std::span(scratch.spare.data(), moved), keys.subspan(done), order.data());
}

std::vector<std::uint64_t> pop_order(std::span<const std::uint64_t> keys) {
  Scratch scratch;
  std::vector<std::uint64_t> order;
  pop_order(keys, scratch, order);
  return order;
}

}  // namespace cpython_set_pop_order

}  // namespace vko_generators
