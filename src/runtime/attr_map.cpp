// AttrMap: the sorted-array attribute map.
#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>

#include "runtime/attr_value.hpp"

namespace vko_runtime {

namespace {

using Entry = AttrMap::value_type;

// The low bit of a block address is free for the single-entry mark.
static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= 2 && alignof(Entry) >= 2);

}  // namespace

// Insertion keeps an entry already present, so the first of two equal names wins: {{"a", 1}, {"a",
// 2}} gives a = 1, the reverse of from_entries.
AttrMap::AttrMap(std::initializer_list<std::pair<const std::string, RoveVazir>> init) {
  reserve(init.size());
  for (const auto& entry : init) insert(value_type(entry.first, entry.second));
}

// Each entry is copied straight into its place in a block of the final size.
void AttrMap::copy_from(const AttrMap& other) {
  const size_type n = other.size();
  // A source whose block is reserved but holds no entries ends here too, and the copy stays null.
  if (n == 0) return;
  const Entry* src = other.data();
  if (n == 1) {
    void* raw = ::operator new(sizeof(Entry));
    try {
      new (raw) Entry(src[0]);
    } catch (...) {
      ::operator delete(raw);
      throw;
    }
    // The word is set only once the entry exists, so a throwing copy never leaves it pointing at
    // raw storage.
    bits_ = reinterpret_cast<std::uintptr_t>(raw) | kSingle;
    return;
  }
  AttrMap copy;
  copy.grow_to(n);
  Entry* d = copy.data();
  // The size counts the entries made so far, so a throwing copy leaves a
  // block that releases exactly those.
  for (size_type i = 0; i < n; ++i) {
    new (d + i) Entry(src[i]);
    copy.header()->size = static_cast<std::uint32_t>(i + 1);
  }
  swap(copy);
}

AttrMap AttrMap::from_entries(std::vector<value_type> entries) {
  // The sort must be stable: equal names keep their given order, so the last one given ends its
  // run. (a,1), (b,2), (a,3) sorts to (a,1), (a,3), (b,2); the loop skips (a,1) and the map
  // becomes a = 3, b = 2.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return std::string_view(a.first) < std::string_view(b.first);
  });
  AttrMap map;
  map.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // The last of a run of equal names wins.
    if (i + 1 < entries.size() && entries[i + 1].first == entries[i].first) continue;
    // Names arrive in ascending order, so each entry is appended without a search or a shift.
    map.insert_at(map.size(), std::move(entries[i]));
  }
  return map;
}

AttrMap& AttrMap::operator=(const AttrMap& other) {
  // The copy is complete before the old entries go, so a throwing copy leaves this map unchanged,
  // and `other` may be a map nested in one of this map's own values.
  if (this != &other) AttrMap(other).swap(*this);
  return *this;
}

void AttrMap::release() noexcept {
  if (bits_ == 0) return;
  Entry* d = data();
  const size_type n = size();
  for (size_type i = n; i > 0; --i) d[i - 1].~Entry();
  ::operator delete((bits_ & kSingle) ? static_cast<void*>(d) : static_cast<void*>(header()));
  bits_ = 0;
}

void AttrMap::clear() noexcept { release(); }

// `cap` must not be below the present size. The allocation comes before any entry is touched, so
// its failure leaves the map as it was. On an empty map the result is a block with size 0.
void AttrMap::grow_to(size_type cap) {
  if (cap > std::numeric_limits<std::uint32_t>::max())
    throw std::length_error("attribute map too large");
  const size_type n = size();
  void* raw = ::operator new(sizeof(Header) + cap * sizeof(Entry));
  Header* h = static_cast<Header*>(raw);
  h->size = static_cast<std::uint32_t>(n);
  h->cap = static_cast<std::uint32_t>(cap);
  Entry* fresh = reinterpret_cast<Entry*>(h + 1);
  if (bits_ != 0) {
    Entry* old = data();
    for (size_type i = 0; i < n; ++i) {
      new (fresh + i) Entry(std::move(old[i]));
      old[i].~Entry();
    }
    ::operator delete((bits_ & kSingle) ? static_cast<void*>(old) : static_cast<void*>(header()));
  }
  bits_ = reinterpret_cast<std::uintptr_t>(h);
}

// A single entry needs no reservation: the first insertion allocates just
// that entry.
void AttrMap::reserve(size_type n) {
  if (n > 1 && n > capacity()) grow_to(n);
}

// Narrows [lo, hi) to the first name not below `key`. With names a, c, e, the key d is compared
// with c, then e, and gives 2, the place where d belongs. An empty map gives 0 without reading the
// null data pointer.
AttrMap::size_type AttrMap::lower_index(std::string_view key) const noexcept {
  const Entry* d = data();
  size_type lo = 0, hi = size();
  while (lo < hi) {
    const size_type mid = lo + (hi - lo) / 2;
    if (std::string_view(d[mid].first) < key)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// Differs from lower_index only for a present name: with a, c, e, the key c gives 2 here and 1
// there.
AttrMap::size_type AttrMap::upper_index(std::string_view key) const noexcept {
  const Entry* d = data();
  size_type lo = 0, hi = size();
  while (lo < hi) {
    const size_type mid = lo + (hi - lo) / 2;
    if (key < std::string_view(d[mid].first))
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

AttrMap::iterator AttrMap::find(std::string_view key) noexcept {
  const size_type pos = lower_index(key);
  Entry* d = data();
  return pos < size() && std::string_view(d[pos].first) == key ? d + pos : end();
}

AttrMap::const_iterator AttrMap::find(std::string_view key) const noexcept {
  const size_type pos = lower_index(key);
  const Entry* d = data();
  return pos < size() && std::string_view(d[pos].first) == key ? d + pos : end();
}

RoveVazir& AttrMap::at(std::string_view key) {
  const auto it = find(key);
  if (it == end()) throw std::out_of_range("AttrMap::at");
  return it->second;
}

const RoveVazir& AttrMap::at(std::string_view key) const {
  const auto it = find(key);
  if (it == end()) throw std::out_of_range("AttrMap::at");
  return it->second;
}

RoveVazir& AttrMap::operator[](std::string_view key) { return try_emplace(key).first->second; }

// `pos` must come from lower_index or be the end of an ascending fill, since the order is not
// checked here.
AttrMap::iterator AttrMap::insert_at(size_type pos, value_type&& entry) {
  const size_type n = size();
  if (bits_ == 0) {
    // A lone entry gets a block of its own, without a header.
    void* raw = ::operator new(sizeof(Entry));
    Entry* d = new (raw) Entry(std::move(entry));
    bits_ = reinterpret_cast<std::uintptr_t>(raw) | kSingle;
    return d;
  }
  // Room first: everything below moves without throwing.
  if (n == capacity()) grow_to(n == 0 ? 1 : std::max<size_type>(2, n * 2));
  // Read after the growth, which moves the entries to another block.
  Entry* d = data();
  if (pos == n) {
    new (d + n) Entry(std::move(entry));
  } else {
    // The slot past the end is raw storage, so the last entry is constructed there and the others
    // are assigned. Putting b into a, c, d moves d to slot 3, c to slot 2, then assigns b to slot
    // 1.
    new (d + n) Entry(std::move(d[n - 1]));
    std::move_backward(d + pos, d + n - 1, d + n);
    d[pos] = std::move(entry);
  }
  // A lone entry's block has no header: its size is implied.
  if (!(bits_ & kSingle)) header()->size = static_cast<std::uint32_t>(n + 1);
  return d + pos;
}

std::pair<AttrMap::iterator, bool> AttrMap::insert(value_type&& entry) {
  const size_type pos = lower_index(entry.first);
  Entry* d = data();
  // A present name returns before the move, so the caller's entry keeps its contents.
  if (pos < size() && d[pos].first == entry.first) return {d + pos, false};
  return {insert_at(pos, std::move(entry)), true};
}

AttrMap::size_type AttrMap::erase(std::string_view key) {
  const auto it = find(key);
  if (it == end()) return 0;
  erase(it);
  return 1;
}

AttrMap::iterator AttrMap::erase(const_iterator pos) {
  if (bits_ & kSingle) {
    release();
    // Null equals end() of the map, which is now empty.
    return nullptr;
  }
  Entry* d = data();
  Entry* at = d + (pos - d);
  const size_type n = size();
  std::move(at + 1, d + n, at);
  d[n - 1].~Entry();
  // The block is kept even when the count falls to 1 or 0, so a map with a header does not go back
  // to the single-entry form here.
  header()->size = static_cast<std::uint32_t>(n - 1);
  return at;
}

bool operator==(const AttrMap& a, const AttrMap& b) { return attr_maps_equal(a, b); }

}  // namespace vko_runtime
