// What stands between a reader or writer of the file formats and its Python
// source or target argument, and how an engine error becomes an exception.
// All run with the interpreter lock held.
//
//   read_input          a source -> the whole input text (UTF-8)
//   write_output        a finished text -> a target, as str (bytes on TypeError)
//   write_output_bytes  the same, as bytes first (str on TypeError); a str
//                       or os.PathLike path is written natively
//   rw_error_to_py      ReadWriteError -> OSError with its display text
#pragma once

#include <string>
#include <string_view>

#include "python/binding/binding.hpp"
#include "readwrite/engine.hpp"

namespace _vko::readwrite {

// The input text of one read: a view into an immutable Python object held
// here (a str's UTF-8 form, a bytes object) or into a copy made here (a
// bytearray, a sequence of ints). The view stays valid, also without the
// lock, while this lives.
class InputText {
 public:
  std::string_view view() const noexcept { return in_owned_ ? std::string_view(owned_) : view_; }

 private:
  friend py::Result<InputText> read_input(PyObject* source);
  py::Owned holder_;
  std::string owned_;
  std::string_view view_;  // into holder_, unless in_owned_
  bool in_owned_ = false;    // (a view into owned_ would not survive a move)
};

// A source with a `read` attribute is a file object: read() must give a str,
// bytes-like data or a sequence of ints 0..255 (bytes are decoded as strict
// UTF-8). Any other source goes through pathlib.Path(source).read_text("utf-8").
py::Result<InputText> read_input(PyObject* source);

py::Status write_output(PyObject* target, std::string_view text);
py::Status write_output_bytes(PyObject* target, std::string_view text);

py::Error rw_error_to_py(const vko_readwrite::ReadWriteError& error);

}  // namespace _vko::readwrite
