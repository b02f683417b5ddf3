// vko_runtime::PackedTexts: many short texts written one after another into
// one buffer and read back as views, for a batch of names that the receiving
// store copies anyway: no string (and often no allocation) of its own per
// name while the batch is made.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vko_runtime {

class PackedTexts {
 public:
  // Room for `count` texts of `bytes` bytes in all (a hint only).
  void reserve(std::size_t count, std::size_t bytes) {
    ends_.reserve(count);
    text_.reserve(bytes);
  }
  // The buffer the next text is appended to; end_text() closes it.
  std::string& buffer() noexcept { return text_; }
  void end_text() { ends_.push_back(text_.size()); }
  std::size_t size() const noexcept { return ends_.size(); }
  // The texts in order, valid until this changes or goes.
  std::vector<std::string_view> views() const {
    std::vector<std::string_view> out;
    out.reserve(ends_.size());
    std::size_t start = 0;
    for (const std::size_t end : ends_) {
      out.emplace_back(text_.data() + start, end - start);
      start = end;
    }
    return out;
  }

 private:
  std::string text_;
  std::vector<std::size_t> ends_;
};

}  // namespace vko_runtime
