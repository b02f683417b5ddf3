/*
 * Cuts an XML document into events, and the inside of a tag into attributes, as views that stay
 * valid only while the document text does. Tokenizer::next steps over white space, reads text runs
 * itself and passes "<" and "&" to helpers, which move pos_ past what they consumed. open_ carries
 * the nesting from one call to the next, and the first error is latched. Attributes works apart
 * from the tokenizer, on the Event's attrs and tag_offset, so faults of attribute syntax show only
 * when a reader walks the attributes.
 */
#include <algorithm>
#include <array>
#include <cstring>

#include "readwrite/xml/xml.hpp"
#include "runtime/number_text.hpp"

namespace vko_readwrite::xml {

namespace {

inline bool is_quote(char c) noexcept { return c == '"' || c == '\''; }

// The bytes that end an element name in a start tag.
constexpr auto kEndsName = [] {
  std::array<bool, 256> t{};
  for (const char c : std::string_view(" \t\r\n>/<&\"'=")) t[static_cast<unsigned char>(c)] = true;
  return t;
}();

// The bytes that end a run of a start tag outside quoted values.
constexpr auto kEndsTagRun = [] {
  std::array<bool, 256> t{};
  for (const char c : std::string_view(">\"'")) t[static_cast<unsigned char>(c)] = true;
  return t;
}();

// The bytes that end an attribute name.
constexpr auto kEndsAttrName = [] {
  std::array<bool, 256> t{};
  for (const char c : std::string_view(" \t\r\n=\"'")) t[static_cast<unsigned char>(c)] = true;
  return t;
}();

std::string position_text(std::size_t p) {
  std::string out = "position ";
  vko_runtime::append_decimal(out, static_cast<std::uint64_t>(p));
  return out;
}

std::string_view trim_xml_space(std::string_view s) noexcept {
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && is_space(s[b])) ++b;
  while (e > b && is_space(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::size_t find_text(std::string_view doc, std::size_t from, std::string_view needle) noexcept {
  return doc.find(needle, from);
}

}  // namespace

std::string line_column(std::string_view doc, std::size_t offset) {
  // An offset past the end is taken as the end, which keeps the search inside the document.
  offset = std::min(offset, doc.size());
  std::size_t line = 1;
  std::size_t line_start = 0;
  const char* p = doc.data();
  const char* end = p + offset;
  while (const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
    ++line;
    p = static_cast<const char*>(nl) + 1;
    line_start = static_cast<std::size_t>(p - doc.data());
  }
  std::string out = " at line ";
  vko_runtime::append_decimal(out, static_cast<std::uint64_t>(line));
  out += " column ";
  vko_runtime::append_decimal(out, static_cast<std::uint64_t>(offset - line_start + 1));
  return out;
}

// ---- attributes ----

Attributes::Step Attributes::next(Attr& out, std::string& error) {
  const std::string_view a = area_;
  std::size_t p = pos_;
  while (p < a.size() && is_space(a[p])) ++p;
  if (p >= a.size()) {
    pos_ = a.size();
    return Step::done;
  }
  // Moving pos_ to the end makes later calls return done, not the error again, so the caller has
  // to act on the first error.
  auto refuse = [&](std::string text) {
    error = std::move(text);
    pos_ = a.size();
    return Step::error;
  };
  const std::size_t start = p;
  while (p < a.size() && !kEndsAttrName[static_cast<unsigned char>(a[p])]) ++p;
  const std::size_t name_end = p;
  // Catches an empty name (the area starts with "="), a name that runs to the end of the tag, and
  // a quote directly after the name. Past this point `name` has at least one byte.
  if (name_end == start || p >= a.size() || is_quote(a[p])) {
    return refuse(position_text(base_ + p) + ": attribute key must be directly followed by `=` or space");
  }
  while (p < a.size() && is_space(a[p])) ++p;
  if (p >= a.size() || a[p] != '=') {
    // Reports the end of the name, not p: white space may lie between them, as in `a b="1"`, where
    // p is already at b.
    return refuse(position_text(base_ + name_end) + ": attribute key must be directly followed by `=` or space");
  }
  ++p;
  while (p < a.size() && is_space(a[p])) ++p;
  if (p >= a.size()) return refuse(position_text(base_ + p) + ": `=` must be followed by an attribute value");
  const char q = a[p];
  if (!is_quote(q)) return refuse(position_text(base_ + p) + ": attribute value must be enclosed in `\"` or `'`");
  // Only the same quote character closes the value, so the other kind may appear inside it.
  const std::size_t close = a.find(q, p + 1);
  if (close == std::string_view::npos) {
    return refuse(position_text(base_ + p) + ": missing closing quote `" + std::string(1, q) + "` in attribute value");
  }
  const std::string_view name = a.substr(start, name_end - start);
  // base_ turns a place in the area into an offset from the tag's "<": in `<a b="1">` the area
  // starts at 2 and b is at 1 in it, so its position is 3.
  const std::size_t at = base_ + start;
  std::optional<std::size_t> previous;
  if (seen_count_ < kLinear) {
    for (std::size_t i = 0; i < seen_count_; ++i) {
      // Names of a tag mostly differ in length or first byte: no compare call.
      const std::string_view seen = seen_[i].first;
      // Reading the first bytes is allowed because empty names were refused above.
      if (seen.size() == name.size() && seen[0] == name[0] &&
          std::memcmp(seen.data(), name.data(), name.size()) == 0) {
        previous = seen_[i].second;
        break;
      }
    }
    if (!previous) seen_[seen_count_++] = {name, at};
    // Runs once, when the eighth name is stored: all eight go into the map, so from the ninth
    // attribute on the map alone knows every earlier name. seen_count_ then stays at kLinear and
    // keeps this branch closed.
    if (seen_count_ == kLinear) {
      for (const auto& [n, pos] : seen_) index_.emplace(n, pos);
    }
  } else {
    // emplace leaves an existing entry alone, so `it` still holds the position of the first
    // declaration.
    auto [it, inserted] = index_.emplace(name, at);
    if (!inserted) previous = it->second;
  }
  if (previous) {
    std::string text = position_text(at) + ": duplicated attribute, previous declaration at position ";
    vko_runtime::append_decimal(text, static_cast<std::uint64_t>(*previous));
    return refuse(std::move(text));
  }
  // `out` is written only after every check has passed; on an error it keeps its former content.
  out.name = name;
  out.value = a.substr(p + 1, close - p - 1);
  pos_ = close + 1;
  return Step::attr;
}

// ---- tokenizer ----

Tokenizer::Tokenizer(std::string_view document) noexcept : doc_(document) {
  // The mark is stepped over, not cut from doc_, so its three bytes still count in the columns of
  // errors on the first line.
  if (doc_.size() >= 3 && doc_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
}

// Returns false so that callers can write `return fail(...)`. Once failed_ is set, next() returns
// at once and error_ keeps the first description.
bool Tokenizer::fail(std::string what, std::size_t offset) {
  error_ = std::move(what) + line_column(doc_, offset);
  failed_ = true;
  return false;
}

// Loops only to step over white space; any other byte ends in an event or an error.
bool Tokenizer::next(Event& out) {
  if (failed_) return false;
  while (true) {
    // pos_ does not move here, so calling again after eof gives eof again.
    if (pos_ >= doc_.size()) {
      if (!open_.empty()) {
        return fail("unexpected end of document: element `" + std::string(open_.back()) + "` is not closed",
                    doc_.size());
      }
      out = Event{};
      out.kind = EventKind::eof;
      return true;
    }
    const char c = doc_[pos_];
    if (c == '<') return markup(out);
    if (c == '&') return text_or_reference(out);
    if (is_space(c)) {
      // White space is trimmed from a run: skip it here, and a run of
      // nothing else (the layout between tags) ends without a search.
      do {
        ++pos_;
      } while (pos_ < doc_.size() && is_space(doc_[pos_]));
      continue;
    }
    // A text run up to the next "<" or "&".
    const char* begin = doc_.data() + pos_;
    const std::size_t left = doc_.size() - pos_;
    const void* lt = std::memchr(begin, '<', left);
    const std::size_t run = lt ? static_cast<std::size_t>(static_cast<const char*>(lt) - begin) : left;
    // Searching for "&" only up to the "<" already found keeps the scan within this run; otherwise
    // a document with few references would be searched to its end for each run.
    const void* amp = std::memchr(begin, '&', run);
    const std::size_t stop = amp ? static_cast<std::size_t>(static_cast<const char*>(amp) - begin) : run;
    // Leading space is gone already, so this removes what trails. "x &amp; y" comes out as text
    // "x", reference "amp" and text "y", without the spaces around the reference.
    const std::string_view text = trim_xml_space({begin, stop});
    // Moves by the untrimmed length, which puts pos_ on the "<", the "&" or the end.
    pos_ += stop;
    if (text.empty()) continue;
    out = Event{};
    out.kind = EventKind::text;
    out.text = text;
    return true;
  }
}

bool Tokenizer::text_or_reference(Event& out) {
  // doc_[pos_] == '&'
  std::size_t j = pos_ + 1;
  while (j < doc_.size() && doc_[j] != ';' && doc_[j] != '&' && doc_[j] != '<') ++j;
  // Stopping at "<" or "&" keeps a stray "&" from taking in the markup after it. An empty name,
  // from "&;", is still handed out, and decode_graphml_entity_ref refuses it as unrecognized.
  if (j >= doc_.size() || doc_[j] != ';') return fail("reference without its closing `;`", pos_);
  out = Event{};
  out.kind = EventKind::reference;
  out.name = doc_.substr(pos_ + 1, j - pos_ - 1);
  pos_ = j + 1;
  return true;
}

// Finds the closing ">" without reading the declarations. Quoted literals are stepped over whole,
// so a ">" or "]" inside one does not count, and `subset` tells whether a ">" ends the doctype or
// just a declaration between "[" and "]". Sets pos_ only on success.
bool Tokenizer::skip_doctype(std::size_t start) {
  std::size_t p = start + 9;  // after "<!DOCTYPE"
  bool subset = false;
  while (p < doc_.size()) {
    const char c = doc_[p];
    if (is_quote(c)) {
      const std::size_t close = doc_.find(c, p + 1);
      if (close == std::string_view::npos) break;
      p = close + 1;
    } else if (subset && doc_.compare(p, 4, "<!--") == 0) {
      const std::size_t close = find_text(doc_, p + 4, "-->");
      if (close == std::string_view::npos) break;
      p = close + 3;
    } else if (c == '[' && !subset) {
      subset = true;
      ++p;
    } else if (c == ']' && subset) {
      subset = false;
      ++p;
    } else if (c == '>' && !subset) {
      pos_ = p + 1;
      return true;
    } else {
      ++p;
    }
  }
  // Each break above leads here too, and the error points at the start of the doctype, not at the
  // unclosed part.
  return fail("unclosed document type declaration", start);
}

bool Tokenizer::markup(Event& out) {
  const std::size_t start = pos_;
  const std::string_view rest = doc_.substr(start);
  // Clears the fields an earlier event left behind, since each branch below sets only those of its
  // own kind.
  out = Event{};
  if (rest.size() >= 2 && rest[1] == '?') {
    // The search starts after "<?", so the "?" of the opening cannot also serve as the closing
    // one: "<?>" is not complete. The comment branch starts after "<!--" for the same reason.
    const std::size_t close = find_text(doc_, start + 2, "?>");
    if (close == std::string_view::npos) return fail("unclosed processing instruction", start);
    const std::string_view body = doc_.substr(start + 2, close - start - 2);
    std::size_t n = 0;
    while (n < body.size() && !is_space(body[n])) ++n;
    // The target has to be exactly "xml"; "xml-stylesheet" is an instruction.
    out.kind = body.substr(0, n) == "xml" ? EventKind::declaration : EventKind::instruction;
    out.name = body.substr(0, n);
    out.text = body.substr(n);
    pos_ = close + 2;
    return true;
  }
  if (rest.size() >= 2 && rest[1] == '!') {
    if (rest.substr(0, 4) == "<!--") {
      const std::size_t close = find_text(doc_, start + 4, "-->");
      if (close == std::string_view::npos) return fail("unclosed comment", start);
      out.kind = EventKind::comment;
      out.text = doc_.substr(start + 4, close - start - 4);
      pos_ = close + 3;
      return true;
    }
    if (rest.substr(0, 9) == "<![CDATA[") {
      const std::size_t close = find_text(doc_, start + 9, "]]>");
      if (close == std::string_view::npos) return fail("unclosed CDATA section", start);
      out.kind = EventKind::cdata;
      out.text = doc_.substr(start + 9, close - start - 9);
      pos_ = close + 3;
      return true;
    }
    if (rest.substr(0, 9) == "<!DOCTYPE") {
      // skip_doctype has already moved pos_ or recorded the error, so neither is done here.
      if (!skip_doctype(start)) return false;
      out.kind = EventKind::doctype;
      return true;
    }
    return fail("unknown markup after `<!`", start);
  }
  if (rest.size() >= 2 && rest[1] == '/') {
    std::size_t p = start + 2;
    while (p < doc_.size() && !is_space(doc_[p]) && doc_[p] != '>') ++p;
    const std::string_view name = doc_.substr(start + 2, p - start - 2);
    while (p < doc_.size() && is_space(doc_[p])) ++p;
    if (p >= doc_.size()) return fail("unclosed end tag", start);
    if (doc_[p] != '>' || name.empty()) return fail("malformed end tag", start);
    if (open_.empty()) return fail("end tag `</" + std::string(name) + ">` without an open element", start);
    // Whole names are compared, prefix included and case-sensitively: "</b:x>" does not close
    // "<a:x>".
    if (open_.back() != name) {
      return fail("end tag `</" + std::string(name) + ">` does not close the open element `" +
                      std::string(open_.back()) + "`",
                  start);
    }
    open_.pop_back();
    out.kind = EventKind::end;
    out.name = name;
    pos_ = p + 1;
    return true;
  }
  std::size_t p = start + 1;
  while (p < doc_.size() && !kEndsName[static_cast<unsigned char>(doc_[p])]) ++p;
  const std::size_t name_end = p;
  // Also covers a "<" at the very end of the document and one followed by white space.
  if (name_end == start + 1) return fail("invalid element name", start);
  // The tag ends at the first ">" outside a quoted value.
  while (true) {
    while (p < doc_.size() && !kEndsTagRun[static_cast<unsigned char>(doc_[p])]) ++p;
    if (p >= doc_.size()) return fail("unclosed tag", start);
    if (doc_[p] == '>') break;
    // Jumps to the matching quote, so in `<a b="x>y">` the first ">" belongs to the value and the
    // second ends the tag.
    const std::size_t close = doc_.find(doc_[p], p + 1);
    if (close == std::string_view::npos) return fail("unclosed tag", start);
    p = close + 1;
  }
  const std::string_view name = doc_.substr(start + 1, name_end - start - 1);
  out.name = name;
  // Attributes adds this to its own positions so that they count from the "<".
  out.tag_offset = name_end - start;
  // The "/" is left out of attrs. The name is not put on open_, so no end event follows an empty
  // element and a reader has to close it on this one event.
  if (doc_[p - 1] == '/' && p - 1 >= name_end) {
    out.kind = EventKind::empty;
    out.attrs = doc_.substr(name_end, p - 1 - name_end);
  } else {
    out.kind = EventKind::start;
    out.attrs = doc_.substr(name_end, p - name_end);
    // Pushed only once the whole tag has been read; the matching end tag pops it.
    open_.push_back(name);
  }
  pos_ = p + 1;
  return true;
}

}  // namespace vko_readwrite::xml
