#include "python/readwrite/io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "readwrite/utf8.hpp"
#include "runtime/number_text.hpp"

namespace _vko::readwrite {

namespace {

constexpr const char* kReadResultText = "file-like .read() must return str or bytes";

// UnicodeDecodeError "cannot decode file content: ..." for the fault.
py::Error decode_error(std::string_view bytes, vko_readwrite::Utf8Fault fault) {
  std::string reason = "cannot decode file content: ";
  std::string start;
  vko_runtime::append_decimal(start, static_cast<std::uint64_t>(fault.start));
  if (fault.length == 0) {
    reason += "incomplete utf-8 byte sequence from index " + start;
  } else {
    reason += "invalid utf-8 sequence of ";
    vko_runtime::append_decimal(reason, static_cast<std::uint64_t>(fault.length));
    reason += " bytes from index " + start;
  }
  const std::size_t end = fault.length == 0 ? bytes.size() : fault.start + fault.length;
  PyObject* exc = PyUnicodeDecodeError_Create("utf-8", bytes.data(), static_cast<Py_ssize_t>(bytes.size()),
                                              static_cast<Py_ssize_t>(fault.start), static_cast<Py_ssize_t>(end),
                                              reason.c_str());
  if (!exc) return py::Error::raised();
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exc)), exc);
  Py_DECREF(exc);
  return py::Error::raised();
}

// The attribute `name` of `obj`, or nothing when looking it up raised an
// ordinary exception (discarded). An exception outside Exception's tree
// (KeyboardInterrupt, SystemExit) is passed on.
py::Result<py::Owned> lookup_discarding(PyObject* obj, const char* name) {
  PyObject* attr = PyObject_GetAttrString(obj, name);
  if (attr) return py::Owned::steal(attr);
  if (!PyErr_ExceptionMatches(PyExc_Exception)) return py::Error::raised();
  PyErr_Clear();
  return py::Owned();
}

// pathlib.Path(target).<method>(args...)
py::PyResult call_on_path(PyObject* target, const char* method, PyObject* arg1, PyObject* arg2 = nullptr) {
  VKO_TRY(py::Owned pathlib, py::take(PyImport_ImportModule("pathlib")));
  VKO_TRY(py::Owned path_type, py::take(PyObject_GetAttrString(pathlib.get(), "Path")));
  VKO_TRY(py::Owned path, py::take(PyObject_CallFunctionObjArgs(path_type.get(), target, nullptr)));
  VKO_TRY(py::Owned bound, py::take(PyObject_GetAttrString(path.get(), method)));
  if (arg2) return py::take(PyObject_CallFunctionObjArgs(bound.get(), arg1, arg2, nullptr));
  return py::take(PyObject_CallFunctionObjArgs(bound.get(), arg1, nullptr));
}

// The bytes of a read() result that is not text, or nothing (no error set)
// when it is none of the accepted kinds.
std::optional<std::string> sequence_bytes(PyObject* result) {
  if (!PySequence_Check(result)) return std::nullopt;
  const Py_ssize_t n = PySequence_Size(result);
  if (n < 0) {
    PyErr_Clear();
    return std::nullopt;
  }
  std::string out;
  out.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = PySequence_GetItem(result, i);
    if (!item) {
      PyErr_Clear();
      return std::nullopt;
    }
    const long v = PyLong_AsLong(item);
    Py_DECREF(item);
    if (v == -1 && PyErr_Occurred()) {
      PyErr_Clear();
      return std::nullopt;
    }
    if (v < 0 || v > 255) return std::nullopt;
    out.push_back(static_cast<char>(v));
  }
  return out;
}

// The most one write() call is handed. Measured here: one call with a text of
// several MB into a new file costs the kernel 10-55 ms (copying into fresh
// page-cache memory), the same text in 1 MiB pieces 1-1.5 ms.
constexpr std::size_t kWritePiece = std::size_t{1} << 20;

// Runs `step` (a system call returning -1 with errno on failure) without the
// interpreter lock, keeping its errno. Opening a FIFO or writing into a full
// pipe or slow storage may block for as long as another thread of this
// process takes to read, and that thread needs the lock.
template <class Step>
long without_lock(Step step) {
  int err = 0;
  const long r = py::without_gil([&] {
    const long got = step();
    err = errno;
    return got;
  });
  errno = err;  // taking the lock back may have changed it
  return r;
}

// The same, as often as a signal interrupts it: each time the lock is taken
// back for the interpreter's signal handlers, whose exception ends the call
// (-1 with EINTR).
template <class Step>
long without_lock_retrying(Step step) {
  for (;;) {
    const long r = without_lock(step);
    if (r >= 0 || errno != EINTR) return r;
    if (PyErr_CheckSignals() < 0) {
      errno = EINTR;
      return -1;
    }
  }
}

// Writes all of `bytes` to the file at `path` (created or truncated). The
// text belongs to the caller and no Python object is touched while the lock
// is released.
py::Status write_file_natively(PyObject* path, std::string_view bytes) {
  VKO_TRY(py::Owned encoded, py::take(PyUnicode_EncodeFSDefault(path)));
  char* name = nullptr;
  Py_ssize_t len = 0;
  if (PyBytes_AsStringAndSize(encoded.get(), &name, &len) < 0) return py::Error::raised();
  if (std::strlen(name) != static_cast<std::size_t>(len)) return py::Error::value_error("embedded null byte");
  auto os_error = [&] {
    if (!PyErr_Occurred()) PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path);
    return py::Error::raised();
  };
  const long fd = without_lock_retrying([&] { return static_cast<long>(::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)); });
  if (fd < 0) return os_error();
  // Linux frees the descriptor even when close is interrupted: never retried.
  auto close_file = [&] { return without_lock([&] { return static_cast<long>(::close(static_cast<int>(fd))); }); };
  std::size_t done = 0;
  while (done < bytes.size()) {
    const long w = without_lock_retrying([&] {
      return static_cast<long>(::write(static_cast<int>(fd), bytes.data() + done, std::min(bytes.size() - done, kWritePiece)));
    });
    if (w < 0) {
      const int saved = errno;
      close_file();
      errno = saved;
      return os_error();
    }
    done += static_cast<std::size_t>(w);
  }
  if (close_file() != 0) return os_error();
  return py::success;
}

}  // namespace

py::Result<InputText> read_input(PyObject* source) {
  InputText in;
  VKO_TRY(py::Owned read, lookup_discarding(source, "read"));
  if (!read) {
    VKO_TRY(py::Owned utf8, py::take(PyUnicode_FromString("utf-8")));
    VKO_TRY(in.holder_, call_on_path(source, "read_text", utf8.get()));
    if (!PyUnicode_Check(in.holder_.get())) return py::Error::type_error(kReadResultText);
    Py_ssize_t n = 0;
    const char* p = PyUnicode_AsUTF8AndSize(in.holder_.get(), &n);
    if (!p) return py::Error::raised();
    in.view_ = {p, static_cast<std::size_t>(n)};
    return in;
  }
  VKO_TRY(py::Owned result, py::take(PyObject_CallNoArgs(read.get())));
  PyObject* r = result.get();
  if (PyUnicode_Check(r)) {
    Py_ssize_t n = 0;
    const char* p = PyUnicode_AsUTF8AndSize(r, &n);
    if (!p) {
      // Lone surrogates: no UTF-8 form.
      PyErr_Clear();
      return py::Error::type_error(kReadResultText);
    }
    in.holder_ = std::move(result);
    in.view_ = {p, static_cast<std::size_t>(n)};
    return in;
  }
  std::string_view bytes;
  if (PyBytes_Check(r)) {
    char* p = nullptr;
    Py_ssize_t n = 0;
    if (PyBytes_AsStringAndSize(r, &p, &n) < 0) return py::Error::raised();
    in.holder_ = std::move(result);
    bytes = {p, static_cast<std::size_t>(n)};
  } else if (PyByteArray_Check(r)) {
    // Mutable: copied, so that no one changes it while the engine reads.
    in.owned_.assign(PyByteArray_AsString(r), static_cast<std::size_t>(PyByteArray_Size(r)));
    bytes = in.owned_;
  } else {
    auto seq = sequence_bytes(r);
    if (!seq) return py::Error::type_error(kReadResultText);
    in.owned_ = std::move(*seq);
    bytes = in.owned_;
  }
  if (auto fault = vko_readwrite::first_utf8_fault(bytes)) return decode_error(bytes, *fault);
  in.in_owned_ = bytes.data() == in.owned_.data();
  in.view_ = bytes;
  return in;
}

py::Status write_output(PyObject* target, std::string_view text) {
  VKO_TRY(py::Owned as_str, py::take(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()))));
  VKO_TRY(py::Owned write, lookup_discarding(target, "write"));
  if (write) {
    // The bytes form is made only when the target refuses the str.
    PyObject* r = PyObject_CallFunctionObjArgs(write.get(), as_str.get(), nullptr);
    if (r) {
      Py_DECREF(r);
      return py::success;
    }
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) return py::Error::raised();
    PyErr_Clear();
    VKO_TRY(py::Owned as_bytes,
            py::take(PyBytes_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()))));
    VKO_TRY(py::Owned ignored, py::take(PyObject_CallFunctionObjArgs(write.get(), as_bytes.get(), nullptr)));
    return py::success;
  }
  VKO_TRY(py::Owned utf8, py::take(PyUnicode_FromString("utf-8")));
  VKO_TRY(py::Owned ignored, call_on_path(target, "write_text", as_str.get(), utf8.get()));
  return py::success;
}

py::Status write_output_bytes(PyObject* target, std::string_view text) {
  // The bytes object is made only for a target that takes one: a path is
  // written from the text itself.
  auto bytes_of_text = [&] {
    return py::take(PyBytes_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
  };
  VKO_TRY(py::Owned write, lookup_discarding(target, "write"));
  if (write) {
    VKO_TRY(py::Owned as_bytes, bytes_of_text());
    PyObject* r = PyObject_CallFunctionObjArgs(write.get(), as_bytes.get(), nullptr);
    if (r) {
      Py_DECREF(r);
      return py::success;
    }
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) return py::Error::raised();
    PyErr_Clear();
    VKO_TRY(py::Owned as_str,
            py::take(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()))));
    VKO_TRY(py::Owned ignored, py::take(PyObject_CallFunctionObjArgs(write.get(), as_str.get(), nullptr)));
    return py::success;
  }
  if (PyUnicode_Check(target)) return write_file_natively(target, text);
  VKO_TRY(py::Owned fspath, lookup_discarding(target, "__fspath__"));
  if (fspath) {
    PyObject* path = PyObject_CallNoArgs(fspath.get());
    if (path) {
      py::Owned held = py::Owned::steal(path);
      if (PyUnicode_Check(path)) return write_file_natively(path, text);
    } else if (PyErr_ExceptionMatches(PyExc_Exception)) {
      PyErr_Clear();
    } else {
      return py::Error::raised();
    }
  }
  VKO_TRY(py::Owned as_bytes, bytes_of_text());
  VKO_TRY(py::Owned ignored, call_on_path(target, "write_bytes", as_bytes.get()));
  return py::success;
}

py::Error rw_error_to_py(const vko_readwrite::ReadWriteError& error) {
  return py::Error::builtin(PyExc_OSError, error.message());
}

}  // namespace _vko::readwrite
