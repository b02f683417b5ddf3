// What stands between a reader or writer of the file formats and its Python
// source or target argument, and how an engine error becomes an exception.
// All run with the interpreter lock held.
//
//   read_input          a source -> the whole input text (UTF-8)
//   write_output        a finished text -> a target, as str (bytes on TypeError)
//   write_output_bytes  the same, as bytes first (str on TypeError); a str
//                       or os.PathLike path is written natively
//   PathWriter          a text written to a path as it is made, piece by piece
//   rw_error_to_py      ReadWriteError -> OSError with its display text
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "python/binding/binding.hpp"
#include "readwrite/engine.hpp"
#include "readwrite/text_out.hpp"

namespace _vko::readwrite {

// Memory for a file's text read whole: from the allocator, or for a large
// text mapped afresh and asked for huge pages (a first write into fresh
// memory costs a page fault per page: for 90 MB, 4 KiB pages take several
// times the time of the read itself).
class FileBuffer {
 public:
  FileBuffer() = default;
  FileBuffer(FileBuffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), room_(std::exchange(other.room_, 0)) {}
  FileBuffer& operator=(FileBuffer&& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(room_, other.room_);
    return *this;
  }
  ~FileBuffer();

  // Room for `room` bytes (more than now), the first `keep` kept; false, and
  // left as it was, when memory is short.
  bool grow(std::size_t room, std::size_t keep) noexcept;
  char* data() const noexcept { return data_; }
  std::size_t room() const noexcept { return room_; }

 private:
  char* data_ = nullptr;
  std::size_t room_ = 0;
};

// The input text of one read: a view into an immutable Python object held
// here (a str's UTF-8 form, a bytes object), into a copy made here (a
// bytearray, a sequence of ints) or into a file's text read here. The view
// stays valid, also without the lock, while this lives.
class InputText {
 public:
  std::string_view view() const noexcept { return in_owned_ ? std::string_view(owned_) : view_; }

 private:
  friend py::Result<InputText> read_input(PyObject* source);
  py::Owned holder_;
  std::string owned_;
  FileBuffer file_;  // a file's text
  std::string_view view_;  // into holder_ or file_, unless in_owned_
  bool in_owned_ = false;    // (a view into owned_ would not survive a move)
};

// A source with a `read` attribute is a file object: read() must give a str,
// bytes-like data or a sequence of ints 0..255 (bytes are decoded as strict
// UTF-8). Any other source goes through pathlib.Path(source).read_text("utf-8"),
// which an exact str or a path of pathlib's own class stands in for by reading
// the file here, with the same text, the same errors and the same auditing
// event ("open" with the path, "r" and the open flags). Such a source never
// reaches pathlib's methods: a read_text patched onto Path or PosixPath is
// not called for it (only for a path object of another class).
py::Result<InputText> read_input(PyObject* source);

py::Status write_output(PyObject* target, std::string_view text);
py::Status write_output_bytes(PyObject* target, std::string_view text);

// A text written to the file at a path while it is made, for the targets
// known as paths without any of the caller's code running: an exact str, or
// a path of pathlib's own concrete class. It fails as write_output_bytes's
// road would, and never calls pathlib's methods: a write_bytes patched onto
// Path or PosixPath is not called for such a target. The writer puts its
// text into `text()` (with or without the interpreter lock); each filled
// piece goes to the file at once, which is opened (created or truncated)
// when the first piece is ready, so a writer that refuses its input before
// its first piece leaves the file untouched. Just before that open the
// auditing event of the file objects is raised ("open" with the path, "w"
// and the open flags); a hook that raises stops the writing, the file
// unopened. `finish()` then opens the file if no piece came, closes it, and
// raises what stopped the writing: OSError naming the file from the failed
// open, write or close, or the exception of an audit hook or of a signal
// handler that ran while a system call waited. Until then the interpreter
// lock is taken only for the event and for such handlers.
class PathWriter final : public vko_readwrite::PieceConsumer {
 public:
  // Not usable() (no error set) for any other target, for a name that does
  // not encode (the whole-text road raises that error), or while audit is out
  // of sys (the whole-text road's pathlib raises the open's event).
  explicit PathWriter(PyObject* target);
  PathWriter(const PathWriter&) = delete;
  PathWriter& operator=(const PathWriter&) = delete;
  ~PathWriter();

  bool usable() const noexcept { return static_cast<bool>(encoded_); }
  // Not usable, and an exception that must not be swallowed is set.
  bool interrupted() const noexcept { return interrupted_; }
  vko_readwrite::TextOut text() noexcept;
  bool take(std::string_view piece) override;
  py::Status finish();

  // The whole of `text` to the file at the str `path`, its name's encoding
  // errors raised.
  static py::Status write_whole(PyObject* path, std::string_view text);

 private:
  PathWriter() = default;
  py::Status set_name(PyObject* path);
  void close_quietly() noexcept;

  py::Owned path_;     // the str, named by OSError
  py::Owned encoded_;  // its file-system bytes
  const char* name_ = nullptr;  // their text, read without the lock
  std::string buffer_;
  int fd_ = -1;
  int failed_errno_ = 0;  // of the failed step
  bool raised_ = false;   // an audit hook's or a signal handler's exception is set
  bool interrupted_ = false;  // set while asking for the path
};

// What a writer did with its target: streamed its text into the file of a
// plain path (`streamed`), or made it whole for the caller's whole-text road;
// or refused the graph, before any of it was written.
struct StreamedWrite {
  std::optional<vko_readwrite::ReadWriteError> refused;
  bool streamed = false;
};

// Runs `write` (TextOut& -> its refusal) without the lock, into the file of
// `target` when PathWriter takes it, else into `whole`. The caller keeps
// what `write` reads (the graph borrowed) until this returns, after the
// file is closed.
template <class Write>
py::Result<StreamedWrite> write_streamed(PyObject* target, std::string& whole, Write write) {
  PathWriter file(target);
  if (file.interrupted()) return py::Error::raised();
  if (file.usable()) {
    vko_readwrite::TextOut out = file.text();
    StreamedWrite done{py::without_gil([&] { return write(out); }), true};
    if (!done.refused) VKO_CHECK(file.finish());
    return done;
  }
  vko_readwrite::TextOut out(whole);
  return StreamedWrite{py::without_gil([&] { return write(out); }), false};
}

py::Error rw_error_to_py(const vko_readwrite::ReadWriteError& error);

}  // namespace _vko::readwrite
