#include "python/readwrite/io.hpp"

#include "python/binding/exceptions.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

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
// interpreter lock (released around it when held), keeping its errno.
// Opening a FIFO or writing into a full pipe or slow storage may block for as
// long as another thread of this process takes to read, and that thread
// needs the lock.
template <class Step>
long without_lock(Step step) {
  if (py::detail::t_detached) return step();
  int err = 0;
  const long r = py::without_gil([&] {
    const long got = step();
    err = errno;
    return got;
  });
  errno = err;  // taking the lock back may have changed it
  return r;
}

// Runs `f` holding the interpreter lock, taken for it when released.
template <class F>
auto locked(F f) {
  if (!py::detail::t_detached) return f();
  py::WithGil held;
  return f();
}

// Closes `fd`, given up after a failure, keeping errno. (Linux frees the
// descriptor even when close is interrupted: never retried.)
void close_keeping_errno(int fd) noexcept {
  const int saved = errno;
  without_lock([&] { return static_cast<long>(::close(fd)); });
  errno = saved;
}

// Runs the interpreter's signal handlers (taking the lock when released);
// whether one raised.
bool handler_raised() {
  return locked([] { return PyErr_CheckSignals() < 0; });
}

// A system call from a caller that holds the interpreter lock (released
// around it) or has released it, repeated as often as a signal interrupts
// it: each time the interpreter's signal handlers run (the lock taken for
// them), and a handler's exception ends the call (-1 with EINTR).
template <class Step>
long system_call(Step step) {
  for (;;) {
    const long r = without_lock(step);
    if (r >= 0 || errno != EINTR) return r;
    if (handler_raised()) {
      errno = EINTR;
      return -1;
    }
  }
}

// The concrete path class of pathlib (PosixPath here), when pathlib has been
// imported at all, or imported here when `import`. Nothing (an error set
// only by a failed import or lookup) when not found. A new reference: a
// module may hand out a fresh object on each lookup.
py::Owned pathlib_concrete_path_type(bool import) {
  PyObject* name = PyUnicode_InternFromString("pathlib");
  if (!name) return {};
  py::Owned module = py::Owned::steal(import ? PyImport_Import(name) : PyImport_GetModule(name));
  Py_DECREF(name);
  if (!module) return {};
  return py::Owned::steal(PyObject_GetAttrString(module.get(), "PosixPath"));
}

// The str naming the file of `target` when it is known as a path without any
// of the caller's code running: an exact str (as given, or with
// `pathlib_reading` as pathlib.Path reads it: "" is ".", a final "/" dropped),
// or a path of pathlib's own concrete class. Nothing for any other target, or
// when asking for the name raised (the error left set).
py::Owned native_path(PyObject* target, bool pathlib_reading) {
  py::Owned type;
  py::Owned made;
  if (PyUnicode_CheckExact(target)) {
    if (!pathlib_reading) return py::Owned::borrow(target);
    if (!(type = pathlib_concrete_path_type(true))) return {};
    made = py::Owned::steal(PyObject_CallFunctionObjArgs(type.get(), target, nullptr));
    if (!made) return {};
    target = made.get();
  } else {
    type = pathlib_concrete_path_type(false);
  }
  if (!type || reinterpret_cast<PyObject*>(Py_TYPE(target)) != type.get()) return {};
  py::Owned fspath = py::Owned::steal(PyOS_FSPath(target));
  if (fspath && PyUnicode_CheckExact(fspath.get())) return fspath;
  return {};
}

// After native_path or encode_name failed: true when the road through pathlib
// is to be taken (any Exception cleared there, to be met again on that road);
// false when an exception outside Exception's tree (a KeyboardInterrupt from
// a signal handler run inside __fspath__) is set, for the caller to raise.
bool passed_to_pathlib() {
  if (PyErr_Occurred() && !PyErr_ExceptionMatches(PyExc_Exception)) return false;
  PyErr_Clear();
  return true;
}

// How a path is opened here: as the interpreter's file objects open it for
// reading ("r") and for writing ("w").
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC;
constexpr int kWriteFlags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;

// Raises the auditing event "open" (path, mode, flags) that the interpreter's
// file objects raise before they open a file, through sys.audit (its C entry
// is outside the stable ABI): one call per file, next to nothing when no hook
// is installed. False, with the error set, when a hook refused the open. Needs
// the interpreter lock. (Should sys.audit go missing after audit_reachable
// said yes, the open is refused: RuntimeError.)
bool audit_open(PyObject* path, const char* mode, int flags) {
  // Held for the call: a hook may take it out of sys.
  const py::Owned audit = py::Owned::borrow(PySys_GetObject("audit"));
  if (!audit) {
    PyErr_SetString(PyExc_RuntimeError, "lost sys.audit");
    return false;
  }
  PyObject* const done = PyObject_CallFunction(audit.get(), "sOsi", "open", path, mode, flags);
  Py_XDECREF(done);
  return done != nullptr;
}

// Whether audit_open can raise the event: not when the caller's code took
// audit out of sys. Paths are then left to pathlib, whose file objects raise
// it from within the interpreter. Needs the interpreter lock.
bool audit_reachable() { return PySys_GetObject("audit") != nullptr; }

// The file-system name of the str `path`, held by `encoded`, as open() takes
// it: ValueError "embedded null byte" for a name holding one.
py::Result<const char*> encode_name(PyObject* path, py::Owned& encoded) {
  VKO_TRY(encoded, py::take(PyUnicode_EncodeFSDefault(path)));
  char* name = nullptr;
  Py_ssize_t len = 0;
  if (PyBytes_AsStringAndSize(encoded.get(), &name, &len) < 0) return py::Error::raised();
  if (std::strlen(name) != static_cast<std::size_t>(len)) return error_to_py(ErrorKind::value, "embedded null byte");
  return static_cast<const char*>(name);
}

// The text pathlib's read_text("utf-8") gives for the file `name` (the str
// `path`), read here in one copy: its bytes, strictly UTF-8 (a leading
// byte-order mark stays a character), with each "\r\n" and each lone "\r"
// made "\n", as a text-mode file object reads them. It fails as
// read_text does, in its order: the exception of an audit hook that refuses
// the open; OSError naming the file for a failed open or a directory; OSError
// for a failed read or close; the interpreter's own UnicodeDecodeError for
// the bytes (before the close); the exception of a signal handler that ran
// while a system call waited; MemoryError. Each system call runs without the
// lock.
py::Status read_file_text(PyObject* path, const char* name, FileBuffer& text, std::size_t& size) {
  // After system_call (errno EINTR: a signal handler's exception is set).
  const auto os_error = [](PyObject* file) {
    if (errno != EINTR) PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, file);
    return py::Error::raised();
  };
  if (!audit_open(path, "r", kReadFlags)) return py::Error::raised();
  const long opened = system_call([&] { return static_cast<long>(::open(name, kReadFlags)); });
  if (opened < 0) return os_error(path);
  const int fd = static_cast<int>(opened);
  struct stat st {};
  // (Other fstat failures are passed over, as the file objects do.)
  if (without_lock([&] { return static_cast<long>(::fstat(fd, &st)); }) == 0 && S_ISDIR(st.st_mode)) {
    close_keeping_errno(fd);
    errno = EISDIR;
    return os_error(path);
  }
  // Room for the whole file and one byte more, so that its end shows without
  // growing; grown by doubling when it grew meanwhile.
  size = 0;
  for (std::size_t room = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 8192;;) {
    if (size == text.room() && !text.grow(room, size)) {
      close_keeping_errno(fd);
      return py::Error::no_memory();
    }
    const long got =
        system_call([&] { return static_cast<long>(::read(fd, text.data() + size, text.room() - size)); });
    if (got < 0) {
      close_keeping_errno(fd);
      return os_error(nullptr);
    }
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
    room = 2 * text.room();
  }
  const std::string_view bytes(text.data(), size);
  if (vko_readwrite::first_utf8_fault(bytes)) {
    // The interpreter's own error, as read_text raises it (its decoder has
    // the last word).
    PyObject* const decoded = PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "strict");
    if (!decoded) {
      close_keeping_errno(fd);
      return py::Error::raised();
    }
    Py_DECREF(decoded);
  }
  // (Linux frees the descriptor even when close is interrupted: never retried.)
  if (without_lock([&] { return static_cast<long>(::close(fd)); }) != 0) {
    PyErr_SetFromErrno(PyExc_OSError);
    return py::Error::raised();
  }
  // Newlines: "\r\n" and a lone "\r" become "\n" ("\r" is no byte of any
  // longer UTF-8 sequence).
  char* const begin = text.data();
  char* from = static_cast<char*>(std::memchr(begin, '\r', size));
  if (!from) return py::success;
  char* to = from;
  const char* const end = begin + size;
  while (from != end) {
    if (*from == '\r') {
      *to++ = '\n';
      from += (from + 1 != end && from[1] == '\n') ? 2 : 1;
    } else {
      *to++ = *from++;
    }
  }
  size = static_cast<std::size_t>(to - begin);
  return py::success;
}

}  // namespace

PathWriter::PathWriter(PyObject* target) {
  // Without audit in sys the whole-text road takes the path (through pathlib).
  if (!audit_reachable()) return;
  const py::Owned path = native_path(target, false);
  if (path && set_name(path.get())) return;
  // An Exception here is met again, and raised, on the whole-text road.
  // Anything else (a KeyboardInterrupt from a signal handler run inside
  // __fspath__) stays set for the caller to raise (interrupted()).
  interrupted_ = !passed_to_pathlib();
  path_.reset();
  encoded_.reset();
}

PathWriter::~PathWriter() { close_quietly(); }

py::Status PathWriter::set_name(PyObject* path) {
  VKO_TRY(name_, encode_name(path, encoded_));
  path_ = py::Owned::borrow(path);
  return py::success;
}

vko_readwrite::TextOut PathWriter::text() noexcept { return vko_readwrite::TextOut(buffer_, *this, kWritePiece); }

bool PathWriter::take(std::string_view piece) {
  auto failed = [&] {
    // An interruption ends a call only when a handler raised.
    if (errno == EINTR) {
      raised_ = true;
    } else {
      failed_errno_ = errno;
    }
    return false;
  };
  if (fd_ < 0) {
    // The lock taken for the event; a hook's refusal stays set, as a signal
    // handler's exception does.
    if (!locked([&] { return audit_open(path_.get(), "w", kWriteFlags); })) {
      raised_ = true;
      return false;
    }
    const long fd = system_call([&] { return static_cast<long>(::open(name_, kWriteFlags, 0666)); });
    if (fd < 0) return failed();
    fd_ = static_cast<int>(fd);
  }
  std::size_t done = 0;
  while (done < piece.size()) {
    // A piece a little over the size goes in one call rather than two.
    const std::size_t left = piece.size() - done;
    const std::size_t size = left <= kWritePiece + kWritePiece / 4 ? left : kWritePiece;
    const long w = system_call([&] { return static_cast<long>(::write(fd_, piece.data() + done, size)); });
    if (w < 0) return failed();
    done += static_cast<std::size_t>(w);
    // A signal that arrives once some bytes went through ends the call
    // short instead of with EINTR: its handlers run before the next call,
    // which could wait as long as the reader does.
    if (static_cast<std::size_t>(w) < size && handler_raised()) {
      raised_ = true;
      return false;
    }
  }
  return true;
}

void PathWriter::close_quietly() noexcept {
  if (fd_ >= 0) close_keeping_errno(std::exchange(fd_, -1));
}

py::Status PathWriter::finish() {
  auto os_error = [&] {
    if (!raised_) {
      errno = failed_errno_;
      PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path_.get());
    }
    return py::Error::raised();
  };
  if (raised_ || failed_errno_ != 0) {
    close_quietly();
    return os_error();
  }
  // An empty text still creates or truncates the file.
  if (fd_ < 0 && !take({})) return os_error();
  const int fd = std::exchange(fd_, -1);
  if (without_lock([&] { return static_cast<long>(::close(fd)); }) != 0) {
    failed_errno_ = errno;
    return os_error();
  }
  return py::success;
}

py::Status PathWriter::write_whole(PyObject* path, std::string_view text) {
  PathWriter file;
  VKO_CHECK(file.set_name(path));
  if (!text.empty()) file.take(text);
  return file.finish();
}

namespace {

// From this size on a file's text is mapped: a whole number of huge pages.
constexpr std::size_t kMappedFrom = std::size_t{2} << 20;

}  // namespace

FileBuffer::~FileBuffer() {
  if (!data_) return;
  if (room_ >= kMappedFrom) {
    ::munmap(data_, room_);
  } else {
    std::free(data_);
  }
}

bool FileBuffer::grow(std::size_t room, std::size_t keep) noexcept {
  char* fresh = nullptr;
  if (room >= kMappedFrom) {
    room = (room + kMappedFrom - 1) & ~(kMappedFrom - 1);
    void* const mapped = ::mmap(nullptr, room, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return false;
    // (A hint: without it the text is read as well, only slower.)
    ::madvise(mapped, room, MADV_HUGEPAGE);
    fresh = static_cast<char*>(mapped);
  } else {
    fresh = static_cast<char*>(std::malloc(room));
    if (!fresh) return false;
  }
  if (keep) std::memcpy(fresh, data_, keep);
  FileBuffer old;
  old.data_ = std::exchange(data_, fresh);
  old.room_ = std::exchange(room_, room);
  return true;
}

py::Result<InputText> read_input(PyObject* source) {
  InputText in;
  VKO_TRY(py::Owned read, lookup_discarding(source, "read"));
  if (!read) {
    if (const py::Owned path = audit_reachable() ? native_path(source, true) : py::Owned()) {
      py::Owned encoded;
      py::Result<const char*> name = encode_name(path.get(), encoded);
      if (name) {
        std::size_t size = 0;
        VKO_CHECK(read_file_text(path.get(), *name, in.file_, size));
        in.view_ = {in.file_.data(), size};
        return in;
      }
      std::move(name).error().restore();
    }
    if (!passed_to_pathlib()) return py::Error::raised();
    VKO_TRY(py::Owned utf8, py::take(PyUnicode_FromString("utf-8")));
    VKO_TRY(in.holder_, call_on_path(source, "read_text", utf8.get()));
    if (!PyUnicode_Check(in.holder_.get())) return error_to_py(ErrorKind::type, kReadResultText);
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
      return error_to_py(ErrorKind::type, kReadResultText);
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
    if (!seq) return error_to_py(ErrorKind::type, kReadResultText);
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
  // (Without audit in sys, pathlib opens every path.)
  const bool native = audit_reachable();
  if (native && PyUnicode_Check(target)) return PathWriter::write_whole(target, text);
  py::Owned fspath;
  if (native) {
    VKO_TRY(fspath, lookup_discarding(target, "__fspath__"));
  }
  if (fspath) {
    PyObject* path = PyObject_CallNoArgs(fspath.get());
    if (path) {
      py::Owned held = py::Owned::steal(path);
      if (PyUnicode_Check(path)) return PathWriter::write_whole(path, text);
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
  return error_to_py(ErrorKind::os, error.message());
}

}  // namespace _vko::readwrite
