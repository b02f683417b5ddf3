// Where a writer puts its text: into one string that keeps it whole, or into
// a bounded buffer handed to a consumer piece by piece as it fills, so that a
// text of any length costs the writer one piece of memory.
//
// The writer appends to `text()` and calls `spill()` where a piece may end
// (after a line or a block); the buffer is handed on once it holds `piece`
// bytes, and cleared. `finish()` hands on the rest. Both answer false once the
// consumer has refused a piece: the writer then stops, and the consumer keeps
// the reason. A writer that refuses its input does so before its first
// spill, so a consumer never sees part of a text that was refused.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace vko_readwrite {

class PieceConsumer {
 public:
  // Takes one piece (never empty); false: no more pieces are wanted.
  virtual bool take(std::string_view piece) = 0;

 protected:
  ~PieceConsumer() = default;
};

class TextOut {
 public:
  // The whole text is kept in `whole`.
  explicit TextOut(std::string& whole) noexcept : buf_(whole) {}
  // Pieces of at least `piece` bytes (but the last) go to `consumer`;
  // `buffer` is the room they are made in.
  TextOut(std::string& buffer, PieceConsumer& consumer, std::size_t piece) noexcept
      : buf_(buffer), consumer_(&consumer), piece_(piece) {}

  std::string& text() noexcept { return buf_; }
  bool streaming() const noexcept { return consumer_ != nullptr; }

  // Room for a whole text of about `estimate` bytes; a streamed text asks
  // for one piece and a little over.
  void reserve(std::size_t estimate) {
    buf_.reserve(consumer_ ? piece_ + piece_ / 8 : estimate);
  }
  bool spill() { return consumer_ == nullptr || (buf_.size() < piece_ && !stopped_) || hand_on(); }
  bool finish() { return consumer_ == nullptr || (buf_.empty() && !stopped_) || hand_on(); }

 private:
  bool hand_on() {
    if (!stopped_) stopped_ = !consumer_->take(buf_);
    buf_.clear();
    return !stopped_;
  }

  std::string& buf_;
  PieceConsumer* consumer_ = nullptr;
  std::size_t piece_ = 0;
  bool stopped_ = false;
};

// Room for a whole text of `base` bytes and, for each term {count, bytes},
// `count` pieces of about that many bytes; at most 1 GiB (a longer text
// grows as it goes).
inline std::size_t text_room(std::size_t base, std::initializer_list<std::pair<std::size_t, std::size_t>> terms) {
  constexpr std::size_t kCap = std::size_t{1} << 30;
  std::size_t total = base;
  for (const auto& [count, bytes] : terms) {
    if (bytes != 0 && count > kCap / bytes) return kCap;
    total += count * bytes;
  }
  return total < kCap ? total : kCap;
}

// The whole text of `write` (TextOut& -> its refusal, an optional): the
// refusal, or the text, as a `Result` made from either.
template <class Result, class Write>
Result whole_text(Write write) {
  std::string out;
  TextOut text(out);
  if (auto refused = write(text)) return std::move(*refused);
  return out;
}

}  // namespace vko_readwrite
